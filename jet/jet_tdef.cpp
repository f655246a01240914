// Decoding of table definitions: the TDEF page chain, columns, indexes, usage-map pointers.
#include "jet/jet_tdef.h"

#include <algorithm>
#include <set>

#include "jet/jet_bytes.h"
#include "jet/jet_error.h"
#include "jet/jet_text.h"

namespace jet {

// Scans in `columns` order and returns the first match, or null when there is none. The pointer
// refers into `columns`, so it lasts only until that vector is resized or destroyed.
const column_def* table_def::find_column(std::u16string_view name) const {
  for (const auto& c : columns)
    if (names_equal(c.name, name)) return &c;
  return nullptr;
}

// Joins the chain into one buffer. The first page stays whole, so the format's offsets still count
// from the page start; later pages lose their 8-byte header, so records run on across page ends.
// Three pages of 4096 bytes give 4096 + 2 * 4088 = 12272 bytes. `pages`, when given, receives the
// page numbers in chain order.
std::vector<uint8_t> read_tdef_buffer(file& f, uint32_t page, std::vector<uint32_t>* pages) {
  const format& fmt = f.fmt();
  std::vector<uint8_t> buf;
  std::set<uint32_t> seen;
  uint32_t next = page;
  bool first = true;
  while (first || next != 0) {
    // Zero ends a chain, but as the starting page it is an error; `first` lets it reach this
    // check.
    if (next == 0 || next >= f.page_count())
      fail_damaged("table definition page " + std::to_string(next) + " is outside the file");
    if (!seen.insert(next).second)
      fail_damaged("table definition pages of page " + std::to_string(page) + " form a loop");
    page_ref p = f.read(next);
    const page_data& d = *p;
    if (d[0] != 0x02) fail_damaged("page " + std::to_string(next) + " is not a table definition");
    if (pages) pages->push_back(next);
    if (first) buf.insert(buf.end(), d.begin(), d.end());
    else buf.insert(buf.end(), d.begin() + 8, d.end());
    first = false;
    next = get_u32(d.data() + 4);
    if (buf.size() > (64u << 20)) fail_damaged("table definition of page " + std::to_string(page) + " is too long");
  }
  (void)fmt;
  return buf;
}

namespace {

// The length prefix counts bytes, not characters. `pos` moves past prefix and text, so repeated
// calls read consecutive names.
std::u16string read_name(const format& fmt, const byte_view& v, uint64_t& pos) {
  uint32_t len = fmt.name_len_size == 1 ? v.u8(pos) : v.u16(pos);
  pos += fmt.name_len_size;
  auto raw = v.sub(pos, len);
  pos += len;
  return decode_text(fmt, raw, 1252);
}

}  // namespace

// The sections have no directory: each starts where the last one ended, so `pos` must pass through
// them in this order, and a wrong record size shifts everything after it.
table_def decode_tdef(const format& fmt, std::span<const uint8_t> span, uint32_t page) {
  byte_view v(span, "a table definition");
  table_def t;
  t.page = page;
  const uint32_t tdef_len = v.u32(fmt.td_len);
  (void)tdef_len;  // not trusted: the chain's length is what bounds the reads
  t.row_count = v.u32(fmt.td_row_count);
  t.next_autonumber = v.u32(fmt.td_autonumber);
  if (fmt.has_complex_auto) t.complex_autonumber = v.u32(fmt.td_complex_auto);
  t.table_type = v.u8(fmt.td_table_type);
  t.max_cols = v.u16(fmt.td_max_cols);
  t.num_var_cols = v.u16(fmt.td_num_var_cols);
  const uint32_t num_cols = v.u16(fmt.td_num_cols);
  const uint32_t num_idx = v.u32(fmt.td_num_idx);
  const uint32_t num_real_idx = v.u32(fmt.td_num_real_idx);
  t.owned_map = v.u32(fmt.td_owned_map);
  t.free_map = v.u32(fmt.td_free_map);
  // The counts size the vectors below, so they are bounded before anything is allocated.
  if (num_idx > 1000 || num_real_idx > 1000 || num_cols > 4096)
    fail_damaged("table definition of page " + std::to_string(page) + " has impossible counts");

  uint64_t pos = fmt.td_start + static_cast<uint64_t>(num_real_idx) * fmt.td_real_idx_counter;

  t.columns.resize(num_cols);
  for (uint32_t i = 0; i < num_cols; ++i) {
    column_def& c = t.columns[i];
    auto d = v.sub(pos, fmt.col_size);
    byte_view cv(d, "a column definition");
    c.type = static_cast<col_type>(cv.u8(fmt.col_type));
    c.col_num = cv.u16(fmt.col_num);
    c.var_index = cv.u16(fmt.col_var_index);
    c.col_num2 = cv.u16(fmt.col_num2);
    c.flags = cv.u8(fmt.col_flags);
    if (fmt.has_col_ext_flags) c.ext_flags = cv.u8(fmt.col_ext_flags);
    c.fixed_offset = cv.u16(fmt.col_fixed_offset);
    c.length = cv.u16(fmt.col_length);
    // These fields are read only for the types that use them; other columns keep the defaults.
    if (c.type == col_type::numeric) {
      c.precision = cv.u8(fmt.col_precision);
      c.scale = cv.u8(fmt.col_scale);
    } else if (c.type == col_type::complex && fmt.has_col_complex_id) {
      c.complex_id = cv.u32(fmt.col_complex_id);
    } else if (is_text(c.type)) {
      c.sort_order = cv.u16(fmt.col_sort_order);
      if (fmt.unicode) c.sort_version = cv.u8(fmt.col_sort_order + 3);
      if (fmt.has_col_code_page) c.code_page = cv.u16(fmt.col_code_page);
    }
    pos += fmt.col_size;
  }
  // Names follow the whole block of column records, in record order, so they must be read before
  // the sort below.
  for (auto& c : t.columns) c.name = read_name(fmt, v, pos);

  t.real_indexes.resize(num_real_idx);
  for (auto& ri : t.real_indexes) {
    byte_view rv(v.sub(pos, fmt.ri_size), "an index definition");
    // Ten slots of 3 bytes: slot 2 has its column number at `ri_cols` + 6 and its order byte at +
    // 8. An unused slot (0xFFFF) is skipped without ending the scan.
    for (int k = 0; k < 10; ++k) {
      uint16_t cn = rv.u16(fmt.ri_cols + 3 * k);
      uint8_t order = rv.u8(fmt.ri_cols + 3 * k + 2);
      if (cn != 0xFFFF) ri.columns.push_back(index_column{cn, order == 0x01});
    }
    ri.usage_map = rv.u32(fmt.ri_usage_map);
    ri.first_page = rv.u32(fmt.ri_first_page);
    ri.flags = rv.u8(fmt.ri_flags);
    pos += fmt.ri_size;
  }

  t.indexes.resize(num_idx);
  for (auto& ix : t.indexes) {
    byte_view lv(v.sub(pos, fmt.li_size), "an index definition");
    const uint32_t b = fmt.li_start;
    ix.number = lv.u32(b);
    ix.real_index = lv.u32(b + 4);
    ix.rel_table_type = lv.u8(b + 8);
    // Signed, so a stored 0xFFFFFFFF becomes -1.
    ix.rel_index = static_cast<int32_t>(lv.u32(b + 9));
    ix.rel_table_page = lv.u32(b + 13);
    ix.cascade_updates = lv.u8(b + 17);
    ix.cascade_deletes = lv.u8(b + 18);
    ix.index_type = lv.u8(b + 19);
    pos += fmt.li_size;
  }
  for (auto& ix : t.indexes) ix.name = read_name(fmt, v, pos);

  // The usage maps of memo/OLE columns, until FF FF.
  for (int guard = 0; guard < 4096 && pos + 2 <= v.size(); ++guard) {
    uint16_t cn = v.u16(pos);
    if (cn == 0xFFFF) break;
    // An entry cut short ends the list without an error, and columns not yet reached keep their
    // default map pointers.
    if (pos + 10 > v.size()) break;
    uint32_t owned = v.u32(pos + 2), freem = v.u32(pos + 6);
    // Matched by stored number, since `columns` is still in file order here. An entry for an
    // unknown column is passed over.
    for (auto& c : t.columns)
      if (c.col_num == cn) {
        c.lv_owned_map = owned;
        c.lv_free_map = freem;
      }
    pos += 10;
  }

  // Numbers may have gaps: columns 0, 1 and 3 end up at positions 0, 1 and 2, so a position is not
  // a `col_num`. Equal numbers keep their file order.
  std::stable_sort(t.columns.begin(), t.columns.end(),
                   [](const column_def& a, const column_def& b) { return a.col_num < b.col_num; });
  return t;
}

table_def read_tdef(file& f, uint32_t page) {
  std::vector<uint32_t> pages;
  auto buf = read_tdef_buffer(f, page, &pages);
  table_def t = decode_tdef(f.fmt(), buf, page);
  t.pages = std::move(pages);
  return t;
}

}  // namespace jet
