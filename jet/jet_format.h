// The format constants of Jet 3, Jet 4 and ACE in one table, chosen once from the
// version byte when a file is opened or created. Readers and writers take sizes and
// offsets from here and do not branch on the version.
#pragma once

#include <cstdint>

namespace jet {

enum class jet_version : uint8_t { jet3 = 0, jet4 = 1, ace12 = 2, ace14 = 3, ace15 = 4, ace16 = 5, ace17 = 6 };

struct format {
  jet_version version;
  uint8_t version_byte;      // page 0, offset 0x14
  const char* name;          // "JET3", "JET4", "ACE12", ...
  const char* signature;     // "Standard Jet DB" / "Standard ACE DB"
  uint32_t page_size;        // 2048 / 4096
  bool unicode;              // text in UCS-2 (Jet 4, ACE) or in the code page (Jet 3)
  bool is_ace;

  // page 0
  uint32_t header_mask_offset;  // 0x18
  uint32_t header_mask_len;     // 126 / 128 bytes XORed with the RC4 keystream
  uint32_t hdr_sort_order;      // Jet 3: 0x3A (2 bytes); Jet 4: 0x6E (LCID 2, 0, version 1)
  uint32_t hdr_code_page;       // 0x3C
  uint32_t hdr_db_key;          // 0x3E
  uint32_t hdr_password;        // 0x42
  uint32_t hdr_password_len;    // 20 / 40
  uint32_t hdr_creation_date;   // 0x72 (Jet 4 only; 0 = none)

  // data pages (also usage-map and long-value pages)
  uint32_t dp_free_space;   // 2
  uint32_t dp_owner;        // 4 ("LVAL" on long-value pages)
  uint32_t dp_row_count;    // 8 / 12
  uint32_t dp_row_table;    // 10 / 14: first entry of the row-offset table
  uint32_t max_row_size;    // 2012 / 4060
  uint32_t max_lval_row;    // largest long-value row: 2032 / 4076
  uint32_t max_rows_per_page;  // 255

  // table definition (offsets in the definition buffer that starts with the page header)
  uint32_t td_len;          // 8
  uint32_t td_row_count;    // 12 / 16
  uint32_t td_autonumber;   // 16 / 20
  uint32_t td_autonum_flag; // 0 / 24 (0 = none)
  uint32_t td_complex_auto; // 0 / 28 (ACE: complex-column autonumber; 0 = none)
  uint32_t td_table_type;   // 20 / 40
  uint32_t td_max_cols;     // 21 / 41
  uint32_t td_num_var_cols; // 23 / 43
  uint32_t td_num_cols;     // 25 / 45
  uint32_t td_num_idx;      // 27 / 47
  uint32_t td_num_real_idx; // 31 / 51
  uint32_t td_owned_map;    // 35 / 55
  uint32_t td_free_map;     // 39 / 59
  uint32_t td_start;        // 43 / 63: the variable part begins
  uint32_t td_real_idx_counter;  // 8 / 12 bytes per physical index, before the columns

  // column descriptor
  uint32_t col_size;        // 18 / 25
  uint32_t col_type;        // 0
  uint32_t col_num;         // 1 / 5
  uint32_t col_var_index;   // 3 / 7
  uint32_t col_num2;        // 5 / 9
  uint32_t col_sort_order;  // 9 / 11 (Jet 4: 4 bytes LCID,0,version)
  uint32_t col_code_page;   // 11 / 0 (Jet 3 only)
  uint32_t col_precision;   // 11
  uint32_t col_scale;       // 12
  uint32_t col_complex_id;  // 0 / 11 (ACE)
  uint32_t col_flags;       // 13 / 15
  uint32_t col_ext_flags;   // 0 / 16 (Jet 4+; 0 = none)
  uint32_t col_fixed_offset;// 14 / 21
  uint32_t col_length;      // 16 / 23

  uint32_t name_len_size;   // 1 / 2: length prefix of names in a definition

  // physical index definition
  uint32_t ri_size;         // 39 / 52
  uint32_t ri_cols;         // 0 / 4: ten (u16 column, u8 order) pairs
  uint32_t ri_usage_map;    // 30 / 34
  uint32_t ri_first_page;   // 34 / 38
  uint32_t ri_flags;        // 38 / 46
  uint8_t ri_flag_always;   // 0x00 / 0x80: set in the flags of every index
  uint32_t max_indexes;     // 32 indexes in one table definition

  // logical index definition
  uint32_t li_size;         // 20 / 28
  uint32_t li_start;        // 0 / 4: index number begins here; the rest follows
  // relative to li_start: number 0, real index 4, rel table type 8, rel index 9,
  // rel table page 13, cascade updates 17, cascade deletes 18, index type 19

  // usage maps
  uint32_t umap_bitmap_len;  // 128 / 64 bytes of an inline map
  uint32_t umap_ref_count;   // 33 / 17 page pointers of a reference map

  // index pages
  uint32_t ix_prev_page;     // 8 / 12
  uint32_t ix_next_page;     // 12 / 16
  uint32_t ix_tail_page;     // 16 / 20
  uint32_t ix_prefix_len;    // 20 / 24: one byte, the length of the shared prefix
  uint32_t ix_bitmap;        // 22 / 27
  uint32_t ix_first_entry;   // 0xF8 / 0x1E0

  // what the version can hold
  bool has_complex;          // ACE12+: complex columns
  bool has_bigint;           // ACE16+
  bool has_ext_datetime;     // ACE17
  bool general_sort_v1;      // ACE14+ write the 2010 "General" sort order
  uint64_t max_file_size;    // 1 GB / 2 GB
};

// The format for a version byte (0 Jet 3, 1 Jet 4, 2-6 ACE); nullptr for any other byte.
const format* format_for_version(uint8_t version_byte);

}  // namespace jet
