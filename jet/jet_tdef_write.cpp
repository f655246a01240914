// Table definition pages: header, row counts, column descriptors and names, index
// definitions, the long-value column map list, and the split over pages.
#include "jet/jet_tdef_write.h"

#include <algorithm>
#include <numeric>

#include "jet/jet_bytes.h"
#include "jet/jet_text.h"
#include "platform/unicode/uni_case.h"

namespace jet {

namespace {

// Values of fields without a known meaning, as engine-made files hold them.
constexpr uint32_t tdef_magic = 1625;         // after tdef_len, and in every column descriptor
constexpr uint32_t index_magic = 1923;        // first word of a physical index definition
constexpr uint8_t autonumber_flag_value = 1;  // TDEF +24 in every engine-made table
constexpr uint8_t table_type_user = 0x4E;
constexpr uint8_t table_type_system = 0x53;
constexpr uint8_t logical_cascade_default = 4;                       // both cascade bytes of a non-relation index
constexpr uint8_t sort_order_general[4] = {0x09, 0x04, 0x00, 0x00};  // LCID 0x0409, legacy
constexpr uint16_t column_code_page = 1252;                          // Jet 3: the code page of every column
constexpr uint16_t column_word_7 = 1;                                // Jet 3: a word of every column descriptor
constexpr uint8_t tdef_free_tag[2] = {'V', 'C'};                     // Jet 3: in place of the free space
constexpr uint8_t tdef_page_type = 0x02;

// A name as definitions hold it: UCS-2 after a 2-byte length (Jet 4), or code-page
// bytes after a 1-byte length (Jet 3).
void put_name(const format& fmt, std::vector<uint8_t>& b, const std::u16string& s) {
  size_t at = b.size();
  if (fmt.unicode) {
    b.resize(at + 2 + 2 * s.size());
    put_u16(&b[at], uint16_t(2 * s.size()));
    for (size_t i = 0; i < s.size(); ++i) put_u16(&b[at + 2 + 2 * i], s[i]);
    return;
  }
  std::vector<uint8_t> bytes;
  encode_cp1252(s, bytes);
  b.push_back(uint8_t(bytes.size()));
  b.insert(b.end(), bytes.begin(), bytes.end());
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
  size_t at = b.size();
  b.resize(at + 4);
  put_u32(&b[at], v);
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
  size_t at = b.size();
  b.resize(at + 2);
  put_u16(&b[at], v);
}

}  // namespace

bool is_fixed_type(uint8_t type) {
  return type != coltype::binary && type != coltype::text && type != coltype::ole && type != coltype::memo;
}

uint16_t fixed_type_size(uint8_t type) {
  switch (type) {
    case coltype::boolean: return 0;
    case coltype::byte: return 1;
    case coltype::integer: return 2;
    case coltype::long_int:
    case coltype::single: return 4;
    case coltype::guid: return 16;
    case coltype::numeric: return 17;
    default: return 8;  // currency, double, date/time
  }
}

void lay_out_columns(std::vector<tdef_column>& cols) {
  uint16_t fixed_off = 0, var_count = 0;
  for (size_t i = 0; i < cols.size(); ++i) {
    tdef_column& c = cols[i];
    c.col_num = uint16_t(i);
    c.var_index = var_count;
    if (c.flags & colflag::fixed) {
      c.fixed_offset = c.type == coltype::boolean ? 0 : fixed_off;
      fixed_off = uint16_t(fixed_off + fixed_type_size(c.type));
      if (c.length == 0) c.length = c.type == coltype::boolean ? 1 : fixed_type_size(c.type);
    } else {
      c.fixed_offset = 0;
      ++var_count;
    }
  }
}

std::vector<uint8_t> build_tdef(const format& fmt, const tdef_table& t) {
  std::vector<uint8_t> b(fmt.td_start, 0);
  b[0] = tdef_page_type;
  b[1] = 0x01;
  if (fmt.has_td_magic) put_u32(&b[fmt.td_magic], tdef_magic);
  put_u32(&b[fmt.td_row_count], t.row_count);
  put_u32(&b[fmt.td_autonumber], t.next_autonumber);
  if (fmt.has_autonum_flag) b[fmt.td_autonum_flag] = autonumber_flag_value;
  b[fmt.td_table_type] = t.system ? table_type_system : table_type_user;
  uint16_t nvar = 0;
  for (const auto& c : t.columns)
    if (!(c.flags & colflag::fixed)) ++nvar;
  put_u16(&b[fmt.td_max_cols], std::max<uint16_t>(t.max_cols, uint16_t(t.columns.size())));
  put_u16(&b[fmt.td_num_var_cols], nvar);
  put_u16(&b[fmt.td_num_cols], uint16_t(t.columns.size()));
  put_u32(&b[fmt.td_num_idx], uint32_t(t.indexes.size() + t.shared.size()));
  put_u32(&b[fmt.td_num_real_idx], uint32_t(t.indexes.size()));
  put_u32(&b[fmt.td_owned_map], t.owned_map);
  put_u32(&b[fmt.td_free_map], t.free_map);

  // Per physical index: its row count among words of unknown meaning (zero).
  for (size_t i = 0; i < t.indexes.size(); ++i) {
    size_t at = b.size();
    b.resize(at + fmt.td_real_idx_counter, 0);
    put_u32(&b[at + fmt.ri_counter_rows], t.row_count);
  }

  // Column descriptors and names: the engine's tables in name order, user tables in
  // column order (see engine_layout).
  std::vector<size_t> order(t.columns.size());
  std::iota(order.begin(), order.end(), 0);
  std::vector<size_t> by_name(t.columns.size());
  std::iota(by_name.begin(), by_name.end(), 0);
  std::stable_sort(by_name.begin(), by_name.end(),
                   [&](size_t a, size_t c) { return uni_compare_no_case(t.columns[a].name, t.columns[c].name) < 0; });
  if (t.engine_layout && fmt.engine_columns_by_name) {
    order = by_name;
  } else {
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t c) { return t.columns[a].col_num < t.columns[c].col_num; });
  }
  for (size_t i : order) {
    const tdef_column& c = t.columns[i];
    size_t at = b.size();
    b.resize(at + fmt.col_size, 0);
    uint8_t* d = &b[at];
    d[fmt.col_type] = c.type;
    if (fmt.has_col_magic) put_u32(d + fmt.col_magic, tdef_magic);
    if (fmt.has_col_word_7) put_u16(d + fmt.col_word_7, column_word_7);
    put_u16(d + fmt.col_num, c.col_num);
    put_u16(d + fmt.col_var_index, c.var_index);
    put_u16(d + fmt.col_num2, t.engine_layout ? 0 : c.col_num);
    if (c.type == coltype::numeric) {
      d[fmt.col_precision] = c.precision;
      d[fmt.col_scale] = c.scale;
    } else {
      std::copy(sort_order_general, sort_order_general + fmt.col_sort_order_len, d + fmt.col_sort_order);
      if (fmt.has_sort_version) d[fmt.col_sort_order + 3] = t.sort_version;
      if (fmt.has_col_code_page) put_u16(d + fmt.col_code_page, column_code_page);
    }
    d[fmt.col_flags] = c.flags;
    if (fmt.has_col_ext_flags) d[fmt.col_ext_flags] = c.ext_flags;
    put_u16(d + fmt.col_fixed_offset, c.fixed_offset);
    put_u16(d + fmt.col_length, c.length);
  }
  for (size_t i : order) put_name(fmt, b, t.columns[i].name);

  // Physical index definitions.
  for (const auto& ix : t.indexes) {
    size_t at = b.size();
    b.resize(at + fmt.ri_size, 0);
    uint8_t* d = &b[at];
    if (fmt.has_ri_magic) put_u32(d, index_magic);
    for (int k = 0; k < 10; ++k) {
      uint8_t* slot = d + fmt.ri_cols + 3 * k;
      if (size_t(k) < ix.columns.size()) {
        put_u16(slot, ix.columns[k]);
        slot[2] = size_t(k) < ix.order.size() ? ix.order[k] : 0x01;
      } else {
        put_u16(slot, 0xFFFF);
        slot[2] = 0x00;
      }
    }
    put_u32(d + fmt.ri_usage_map, ix.usage_map);
    put_u32(d + fmt.ri_first_page, ix.first_page);
    d[fmt.ri_flags] = uint8_t(ix.flags | fmt.ri_flag_always);
  }
  // Logical index definitions and names, in name order: one per physical index (with
  // its number unless given another), then those that share a physical index.
  struct logical {
    const tdef_index* ix;
    uint32_t number, physical;
  };
  std::vector<logical> lis;
  for (size_t i = 0; i < t.indexes.size(); ++i) {
    const tdef_index& ix = t.indexes[i];
    lis.push_back({&ix, ix.number < 0 ? uint32_t(i) : uint32_t(ix.number), uint32_t(i)});
  }
  for (const auto& ix : t.shared)
    lis.push_back({&ix, uint32_t(ix.number < 0 ? lis.size() : size_t(ix.number)), ix.uses});
  std::stable_sort(lis.begin(), lis.end(),
                   [](const logical& a, const logical& c) { return uni_compare_no_case(a.ix->name, c.ix->name) < 0; });
  for (const auto& li : lis) {
    size_t at = b.size();
    b.resize(at + fmt.li_size, 0);
    uint8_t* d = &b[at];
    if (fmt.has_li_magic) put_u32(d, tdef_magic);
    uint8_t* l = d + fmt.li_start;
    put_u32(l + 0, li.number);
    put_u32(l + 4, li.physical);
    const tdef_index& ix = *li.ix;
    l[8] = ix.rel_table_type;
    put_u32(l + 9, uint32_t(ix.rel_index));
    put_u32(l + 13, ix.rel_table_page);
    l[17] = ix.rel_table_type ? ix.cascade_updates : logical_cascade_default;
    l[18] = ix.rel_table_type ? ix.cascade_deletes : logical_cascade_default;
    l[19] = ix.index_type;
  }
  for (const auto& li : lis) put_name(fmt, b, li.ix->name);

  // Long-value columns: their two page maps (the engine lists its own by name).
  for (size_t i : t.engine_layout ? by_name : order) {
    const tdef_column& c = t.columns[i];
    if (c.type != coltype::memo && c.type != coltype::ole) continue;
    put16(b, c.col_num);
    put32(b, c.owned_map);
    put32(b, c.free_map);
  }
  put16(b, 0xFFFF);
  put_u32(&b[fmt.td_len], uint32_t(b.size()));
  return b;
}

uint32_t tdef_page_count(const format& fmt, size_t def_size) {
  const size_t ps = fmt.page_size;
  if (def_size <= ps) return 1;
  return uint32_t(1 + (def_size - ps + (ps - 8) - 1) / (ps - 8));
}

std::vector<std::vector<uint8_t>> split_tdef(const format& fmt, const std::vector<uint8_t>& def,
                                             const std::vector<uint32_t>& pages) {
  const size_t ps = fmt.page_size;
  std::vector<std::vector<uint8_t>> out;
  size_t pos = 0;
  for (size_t k = 0; k < pages.size(); ++k) {
    std::vector<uint8_t> pg(ps, 0);
    size_t used;
    if (k == 0) {
      used = std::min(ps, def.size());
      std::copy(def.begin(), def.begin() + used, pg.begin());
      pos = used;
    } else {
      size_t n = std::min(ps - 8, def.size() - pos);
      std::copy(def.begin() + pos, def.begin() + pos + n, pg.begin() + 8);
      pos += n;
      used = 8 + n;
    }
    pg[0] = tdef_page_type;
    pg[1] = 0x01;
    // Free space as engine-made definitions give it: page size - length - 8.
    if (fmt.tdef_free_tag) std::copy(tdef_free_tag, tdef_free_tag + 2, &pg[2]);
    else put_u16(&pg[2], uint16_t(ps >= used + 8 ? ps - used - 8 : 0));
    put_u32(&pg[4], k + 1 < pages.size() ? pages[k + 1] : 0);
    out.push_back(std::move(pg));
  }
  return out;
}

}  // namespace jet
