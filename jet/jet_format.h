// The format constants of Jet 3, Jet 4 and ACE in one table, chosen once from the
// version byte when a file is opened or created. Readers and writers take sizes,
// offsets and layout choices from here and do not branch on the version. A field that
// only some versions have comes with a "has_" flag; its offset means nothing without it.
#pragma once

#include <cstdint>

namespace jet {

enum class jet_version : uint8_t { jet3 = 0, jet4 = 1, ace12 = 2, ace14 = 3, ace15 = 4, ace16 = 5, ace17 = 6 };

struct format {
  jet_version version;
  uint8_t version_byte;   // page 0, offset 0x14
  const char* name;       // "JET3", "JET4", "ACE12", ...
  const char* signature;  // "Standard Jet DB" / "Standard ACE DB"
  uint32_t page_size;     // 2048 / 4096
  bool unicode;           // text in UCS-2 (Jet 4, ACE) or in the code page (Jet 3)
  bool is_ace;

  // text
  uint32_t text_char_size;  // bytes per character of a Text column's length: 1 / 2
  bool has_compression;     // the "compressed Unicode" form of text and memo (Jet 4+)

  // page 0
  uint32_t header_mask_offset;  // 0x18
  uint32_t header_mask_len;     // 126 / 128 bytes XORed with the RC4 keystream
  uint32_t hdr_sort_order;      // Jet 3: 0x3A (2 bytes); Jet 4: 0x6E (LCID 2, 0, version 1)
  bool has_sort_version;        // the sort order carries a version byte (Jet 4+)
  uint32_t hdr_code_page;       // 0x3C
  uint32_t hdr_db_key;          // 0x3E
  uint32_t hdr_password;        // 0x42
  uint32_t hdr_password_len;    // 20 / 40
  bool has_password_mask;       // the password field is XORed with the creation date (Jet 4+)
  bool has_creation_date;
  uint32_t hdr_creation_date;  // 0x72
  bool has_hdr_word_38;        // Jet 3: 01 00 at 0x38
  uint32_t hdr_engine_word;    // a word of the writing engine's build, after the password: 0x56 / 0x6A
  // Its value as each engine writes it: every Access 97 file holds Jet 3.5's, the
  // engine-made Jet 4 file Jet 4.0's, every ACE-written file ACE's.
  uint32_t hdr_engine_word_value;
  bool has_hdr_version_text;  // 54 06 00 00 "4.0" at 0x98 (Jet 4+)
  uint32_t hdr_tail;          // 256 words near the end of page 0: 0x600 / 0xE00

  // data pages (also usage-map and long-value pages)
  uint32_t dp_free_space;      // 2
  uint32_t dp_owner;           // 4 ("LVAL" on long-value pages)
  uint32_t dp_row_count;       // 8 / 12
  uint32_t dp_row_table;       // 10 / 14: first entry of the row-offset table
  uint32_t dp_header;          // 10 / 14: bytes before the row-offset table
  uint32_t max_row_size;       // 2012 / 4060
  uint32_t max_lval_row;       // largest long-value row: 2032 / 4076
  uint32_t max_rows_per_page;  // 255

  // rows
  uint32_t row_count_size;  // 1 / 2: column count, variable count and offsets
  bool has_jump_table;      // Jet 3: a byte per 256 bytes of row locates the offsets' high part

  // table definition (offsets in the definition buffer that starts with the page header)
  bool tdef_free_tag;      // Jet 3 keeps "VC" where Jet 4 keeps the free space (bytes 2-3)
  uint32_t td_len;         // 8
  bool has_td_magic;       // Jet 4: a constant word after the length
  uint32_t td_magic;       // 12
  uint32_t td_row_count;   // 12 / 16
  uint32_t td_autonumber;  // 16 / 20
  bool has_autonum_flag;
  uint32_t td_autonum_flag;      // 24
  bool has_complex_auto;         // ACE: complex-column autonumber
  uint32_t td_complex_auto;      // 28
  uint32_t td_table_type;        // 20 / 40
  uint32_t td_max_cols;          // 21 / 41
  uint32_t td_num_var_cols;      // 23 / 43
  uint32_t td_num_cols;          // 25 / 45
  uint32_t td_num_idx;           // 27 / 47
  uint32_t td_num_real_idx;      // 31 / 51
  uint32_t td_owned_map;         // 35 / 55
  uint32_t td_free_map;          // 39 / 59
  uint32_t td_start;             // 43 / 63: the variable part begins
  uint32_t td_real_idx_counter;  // 8 / 12 bytes per physical index, before the columns
  uint32_t ri_counter_rows;      // 4: the row count in each of them

  // column descriptor
  uint32_t col_size;            // 18 / 25
  uint32_t col_type;            // 0
  bool has_col_magic;           // Jet 4: a constant word at 1
  uint32_t col_magic;           // 1
  uint32_t col_num;             // 1 / 5
  uint32_t col_var_index;       // 3 / 7
  uint32_t col_num2;            // 5 / 9
  bool has_col_word_7;          // Jet 3: 01 00 at 7
  uint32_t col_word_7;          // 7
  uint32_t col_sort_order;      // 9 / 11 (Jet 4: 4 bytes LCID,0,version)
  uint32_t col_sort_order_len;  // 2 / 4
  bool has_col_code_page;       // Jet 3: the text's code page
  uint32_t col_code_page;       // 11
  uint32_t col_precision;       // 11
  uint32_t col_scale;           // 12
  bool has_col_complex_id;      // ACE
  uint32_t col_complex_id;      // 11
  uint32_t col_flags;           // 13 / 15
  bool has_col_ext_flags;       // Jet 4+
  uint32_t col_ext_flags;       // 16
  uint32_t col_fixed_offset;    // 14 / 21
  uint32_t col_length;          // 16 / 23

  uint32_t name_len_size;  // 1 / 2: length prefix of names in a definition
  // The Jet 4 engine writes its own tables' descriptors sorted by name; Jet 3 keeps
  // them in column order.
  bool engine_columns_by_name;

  // physical index definition
  uint32_t ri_size;        // 39 / 52
  bool has_ri_magic;       // Jet 4: a constant word first
  uint32_t ri_cols;        // 0 / 4: ten (u16 column, u8 order) pairs
  uint32_t ri_usage_map;   // 30 / 34
  uint32_t ri_first_page;  // 34 / 38
  uint32_t ri_flags;       // 38 / 46
  uint8_t ri_flag_always;  // 0x00 / 0x80: set in the flags of every index
  uint32_t max_indexes;    // 32 indexes in one table definition

  // logical index definition
  uint32_t li_size;   // 20 / 28
  bool has_li_magic;  // Jet 4: a constant word first
  uint32_t li_start;  // 0 / 4: index number begins here; the rest follows
  // relative to li_start: number 0, real index 4, rel table type 8, rel index 9,
  // rel table page 13, cascade updates 17, cascade deletes 18, index type 19

  // usage maps
  uint32_t umap_bitmap_len;  // 128 / 64 bytes of an inline map
  uint32_t umap_ref_count;   // 33 / 17 page pointers of a reference map

  // index pages
  uint32_t ix_prev_page;    // 8 / 12
  uint32_t ix_next_page;    // 12 / 16
  uint32_t ix_tail_page;    // 16 / 20
  uint32_t ix_prefix_len;   // 20 / 24: one byte, the length of the shared prefix
  uint32_t ix_bitmap;       // 22 / 27
  uint32_t ix_first_entry;  // 0xF8 / 0x1E0

  // property blobs
  const char* prop_signature;  // "KKD" / "MR2"

  // what the version can hold
  bool has_complex;        // ACE12+: complex columns
  bool has_bigint;         // ACE16+
  bool has_ext_datetime;   // ACE17
  bool general_sort_v1;    // ACE14+ write the 2010 "General" sort order
  uint64_t max_file_size;  // 1 GB / 2 GB
};

// The format for a version byte (0 Jet 3, 1 Jet 4, 2-6 ACE); nullptr for any other byte.
const format* format_for_version(uint8_t version_byte);

}  // namespace jet
