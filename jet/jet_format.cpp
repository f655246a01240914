// The table of format constants for every version an Access file may carry.
#include "jet/jet_format.h"

namespace jet {

namespace {

// Evaluated at compile time. The empty braces on f zero the struct first, so a field added to it
// but forgotten here reads as 0, false or null.
constexpr format make_jet3() {
  format f{};
  f.version = jet_version::jet3;
  f.version_byte = 0;
  f.name = "JET3";
  f.signature = "Standard Jet DB";
  f.page_size = 2048;
  f.unicode = false;
  f.is_ace = false;
  f.header_mask_offset = 0x18;
  f.header_mask_len = 126;
  f.hdr_sort_order = 0x3A;
  f.hdr_code_page = 0x3C;
  f.hdr_db_key = 0x3E;
  // The 20 password bytes from 0x42 end at 0x56, where hdr_engine_word begins.
  f.hdr_password = 0x42;
  f.hdr_password_len = 20;
  // A 0 here marks an absent field, not byte 0 of the page: test has_creation_date before using
  // the offset.
  f.hdr_creation_date = 0;
  f.dp_free_space = 2;
  f.dp_owner = 4;
  f.dp_row_count = 8;
  f.dp_row_table = 10;
  f.max_row_size = 2012;
  f.max_lval_row = 2032;
  f.max_rows_per_page = 255;
  f.td_len = 8;
  f.td_row_count = 12;
  f.td_autonumber = 16;
  f.td_autonum_flag = 0;
  f.td_complex_auto = 0;
  f.td_table_type = 20;
  f.td_max_cols = 21;
  f.td_num_var_cols = 23;
  f.td_num_cols = 25;
  f.td_num_idx = 27;
  f.td_num_real_idx = 31;
  f.td_owned_map = 35;
  f.td_free_map = 39;
  f.td_start = 43;
  // Column descriptors start after these counters: with 3 physical indexes, at td_start + 3 * 8 =
  // 67.
  f.td_real_idx_counter = 8;
  f.col_size = 18;
  f.col_type = 0;
  f.col_num = 1;
  f.col_var_index = 3;
  f.col_num2 = 5;
  f.col_sort_order = 9;
  // Byte 11 is also col_precision, so the column's type decides how it is read.
  f.col_code_page = 11;
  f.col_precision = 11;
  f.col_scale = 12;
  f.col_complex_id = 0;
  f.col_flags = 13;
  f.col_ext_flags = 0;
  f.col_fixed_offset = 14;
  f.col_length = 16;
  f.name_len_size = 1;
  f.ri_size = 39;
  f.ri_cols = 0;
  // Ten 3-byte column pairs from ri_cols fill bytes 0-29, which puts this field at 30.
  f.ri_usage_map = 30;
  f.ri_first_page = 34;
  f.ri_flags = 38;
  f.ri_flag_always = 0x00;
  f.max_indexes = 32;
  f.li_size = 20;
  f.li_start = 0;
  f.umap_bitmap_len = 128;
  f.umap_ref_count = 33;
  f.ix_prev_page = 8;
  f.ix_next_page = 12;
  f.ix_tail_page = 16;
  f.ix_prefix_len = 20;
  f.ix_bitmap = 22;
  // The 226 bytes from ix_bitmap to here give 1808 bits, enough for one bit per byte of the 1800
  // that remain in the page.
  f.ix_first_entry = 0xF8;
  f.text_char_size = 1;
  f.has_compression = false;
  f.has_sort_version = false;
  f.has_password_mask = false;
  f.has_creation_date = false;
  f.has_hdr_word_38 = true;
  f.hdr_engine_word = 0x56;
  f.hdr_engine_word_value = 0x251E;
  f.has_hdr_version_text = false;
  // 256 two-byte words from 0x600 end at 0x800, exactly the page size.
  f.hdr_tail = 0x600;
  f.dp_header = 10;
  f.row_count_size = 1;
  // One-byte offsets reach only 255, yet a row may have 2012 bytes. Offset 700 is stored as 188,
  // and the jump table supplies the 2 * 256.
  f.has_jump_table = true;
  f.tdef_free_tag = true;
  f.has_td_magic = false;
  f.td_magic = 0;
  f.has_autonum_flag = false;
  f.has_complex_auto = false;
  f.ri_counter_rows = 4;
  f.has_col_magic = false;
  f.col_magic = 0;
  f.has_col_word_7 = true;
  f.col_word_7 = 7;
  f.col_sort_order_len = 2;
  f.has_col_code_page = true;
  f.has_col_complex_id = false;
  f.has_col_ext_flags = false;
  f.has_ri_magic = false;
  f.has_li_magic = false;
  f.prop_signature = "KKD";
  f.engine_columns_by_name = false;
  f.has_complex = false;
  f.has_bigint = false;
  f.has_ext_datetime = false;
  f.general_sort_v1 = false;
  f.max_file_size = 1ull << 30;
  return f;
}

// Jet 4 and ACE share these offsets and sizes; `v` selects the signature, the engine word and the
// capability flags. The >= tests rely on jet_version values ascending from older to newer.
constexpr format make_jet4(jet_version v, const char* name) {
  format f{};
  f.version = v;
  f.version_byte = static_cast<uint8_t>(v);
  f.name = name;
  // Must be set before the signature, the engine word and the complex-column flags below, which
  // read it.
  f.is_ace = v >= jet_version::ace12;
  f.signature = f.is_ace ? "Standard ACE DB" : "Standard Jet DB";
  f.page_size = 4096;
  f.unicode = true;
  f.header_mask_offset = 0x18;
  // The mask covers 0x18 up to 0x98, so the version text at 0x98 lies just outside it.
  f.header_mask_len = 128;
  f.hdr_sort_order = 0x6E;
  f.hdr_code_page = 0x3C;
  f.hdr_db_key = 0x3E;
  f.hdr_password = 0x42;
  f.hdr_password_len = 40;
  f.hdr_creation_date = 0x72;
  f.dp_free_space = 2;
  f.dp_owner = 4;
  f.dp_row_count = 12;
  f.dp_row_table = 14;
  f.max_row_size = 4060;
  f.max_lval_row = 4076;
  f.max_rows_per_page = 255;
  f.td_len = 8;
  f.td_row_count = 16;
  f.td_autonumber = 20;
  f.td_autonum_flag = 24;
  f.td_complex_auto = 28;
  f.td_table_type = 40;
  f.td_max_cols = 41;
  f.td_num_var_cols = 43;
  f.td_num_cols = 45;
  f.td_num_idx = 47;
  f.td_num_real_idx = 51;
  f.td_owned_map = 55;
  f.td_free_map = 59;
  f.td_start = 63;
  f.td_real_idx_counter = 12;
  f.col_size = 25;
  f.col_type = 0;
  f.col_num = 5;
  f.col_var_index = 7;
  f.col_num2 = 9;
  f.col_sort_order = 11;
  f.col_code_page = 0;
  f.col_precision = 11;
  f.col_scale = 12;
  // Bytes 11-14 hold the sort order, precision and scale, or complex id, depending on the column's
  // type.
  f.col_complex_id = 11;
  f.col_flags = 15;
  f.col_ext_flags = 16;
  f.col_fixed_offset = 21;
  f.col_length = 23;
  f.name_len_size = 2;
  f.ri_size = 52;
  f.ri_cols = 4;
  f.ri_usage_map = 34;
  f.ri_first_page = 38;
  f.ri_flags = 46;
  f.ri_flag_always = 0x80;
  f.max_indexes = 32;
  f.li_size = 28;
  // Positions inside the entry are added to this: the index type is at 4 + 19 = 23.
  f.li_start = 4;
  f.umap_bitmap_len = 64;
  f.umap_ref_count = 17;
  f.ix_prev_page = 12;
  f.ix_next_page = 16;
  f.ix_tail_page = 20;
  f.ix_prefix_len = 24;
  f.ix_bitmap = 27;
  f.ix_first_entry = 0x1E0;
  f.text_char_size = 2;
  f.has_compression = true;
  f.has_sort_version = true;
  f.has_password_mask = true;
  f.has_creation_date = true;
  f.has_hdr_word_38 = false;
  f.hdr_engine_word = 0x6A;
  f.hdr_engine_word_value = f.is_ace ? 0x11A6 : 0x261C;
  f.has_hdr_version_text = true;
  f.hdr_tail = 0xE00;
  f.dp_header = 14;
  f.row_count_size = 2;
  f.has_jump_table = false;
  f.tdef_free_tag = false;
  f.has_td_magic = true;
  f.td_magic = 12;
  f.has_autonum_flag = true;
  f.has_complex_auto = f.is_ace;
  f.ri_counter_rows = 4;
  f.has_col_magic = true;
  f.col_magic = 1;
  f.has_col_word_7 = false;
  f.col_word_7 = 0;
  f.col_sort_order_len = 4;
  f.has_col_code_page = false;
  f.has_col_complex_id = f.is_ace;
  f.has_col_ext_flags = true;
  f.has_ri_magic = true;
  f.has_li_magic = true;
  f.prop_signature = "MR2";
  f.engine_columns_by_name = true;
  f.has_complex = f.is_ace;
  f.has_bigint = v >= jet_version::ace16;
  f.has_ext_datetime = v >= jet_version::ace17;
  // ACE15, for example, gets this flag but neither of the two above.
  f.general_sort_v1 = v >= jet_version::ace14;
  // The ull suffix matters: 2 << 30 does not fit a 32-bit int. At 4096 bytes a page this allows
  // 524288 pages, as many as Jet 3's limit.
  f.max_file_size = 2ull << 30;
  return f;
}

// Indexed by version byte, so the order must match jet_version: ace14 is 3 and sits fourth. A new
// version goes at the end with the next value.
constexpr format formats[] = {
    make_jet3(),
    make_jet4(jet_version::jet4, "JET4"),
    make_jet4(jet_version::ace12, "ACE12"),
    make_jet4(jet_version::ace14, "ACE14"),
    make_jet4(jet_version::ace15, "ACE15"),
    make_jet4(jet_version::ace16, "ACE16"),
    make_jet4(jet_version::ace17, "ACE17"),
};

}  // namespace

// The pointer refers to the static table, so it stays valid for the whole run and the caller must
// not free it.
const format* format_for_version(uint8_t version_byte) {
  // With seven entries, bytes 0-6 pass and 7 or more give nullptr, which callers must check before
  // use.
  if (version_byte >= sizeof(formats) / sizeof(formats[0])) return nullptr;
  return &formats[version_byte];
}

}  // namespace jet
