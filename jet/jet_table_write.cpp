// Rows of a table being written: values converted and checked against their column,
// packed in the row layout of the format (Jet 4's two-byte offsets, or Jet 3's one-byte
// offsets with their jump table), placed on data pages from the end of the page down;
// memo and OLE values inline, in one long-value row, or chained over long-value pages.
#include "jet/jet_table_write.h"

#include "jet/jet_index_maint.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "jet/jet_bytes.h"
#include "jet/jet_lval.h"
#include "jet/jet_text.h"
#include "jet/jet_text_write.h"
#include "platform/calendar/cal_civil.h"

namespace jet {

namespace {

constexpr uint8_t data_page_type = 0x01;
constexpr uint32_t max_inline_long_value = 64;
constexpr uint32_t lval_chunk_header = 4;  // next-row pointer of a chained row
constexpr uint32_t max_long_value = 0x3FFFFFFF;
constexpr char lval_marker[4] = {'L', 'V', 'A', 'L'};
constexpr uint32_t min_free_for_map = 64;  // a page with less room is not listed as free

// Pages kept back for what closing the database writes (catalog rows and indexes,
// definitions, usage maps), so that a database that reached the format's size limit
// still closes whole.
constexpr uint64_t pages_kept_for_close = 2048;

[[noreturn]] void convert_error() { fail(errnum::cannot_convert); }

bool is_long(uint8_t t) { return t == coltype::memo || t == coltype::ole; }
bool is_textual(uint8_t t) { return t == coltype::text || t == coltype::memo; }

// Integer content of a numeric value (rounded for floating kinds), or false.
bool to_integer(const value& v, int64_t& out) {
  switch (v.kind()) {
    case value_kind::boolean: out = v.as_bool() ? -1 : 0; return true;
    case value_kind::byte:
    case value_kind::int16:
    case value_kind::int32:
    case value_kind::int64: out = v.as_int(); return true;
    case value_kind::currency: {
      // Banker's rounding of the scaled amount, as a VARIANT conversion does.
      int64_t q = v.as_int() / 10000, r = v.as_int() % 10000;
      if (r > 5000 || (r == 5000 && (q & 1))) ++q;
      else if (r < -5000 || (r == -5000 && (q & 1))) --q;
      out = q;
      return true;
    }
    case value_kind::single:
    case value_kind::dbl:
    case value_kind::datetime: {
      double d = v.kind() == value_kind::single ? double(v.as_single()) : v.as_double();
      if (!std::isfinite(d)) return false;
      d = std::nearbyint(d);
      if (d < -9.2e18 || d > 9.2e18) return false;
      out = int64_t(d);
      return true;
    }
    case value_kind::text: {
      std::string s = to_utf8(v.as_text());
      size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
      if (b == std::string::npos) return false;
      const char* p = s.data() + b;
      const char* end = s.data() + e + 1;
      auto r = std::from_chars(p, end, out);
      if (r.ec == std::errc() && r.ptr == end) return true;
      double d;
      auto r2 = std::from_chars(p, end, d);
      if (r2.ec != std::errc() || r2.ptr != end || !std::isfinite(d)) return false;
      d = std::nearbyint(d);
      if (d < -9.2e18 || d > 9.2e18) return false;
      out = int64_t(d);
      return true;
    }
    default: return false;
  }
}

bool to_real(const value& v, double& out) {
  switch (v.kind()) {
    case value_kind::single: out = v.as_single(); return true;
    case value_kind::dbl:
    case value_kind::datetime: out = v.as_double(); return true;
    case value_kind::currency: out = double(v.as_int()) / 10000.0; return true;
    case value_kind::boolean:
    case value_kind::byte:
    case value_kind::int16:
    case value_kind::int32:
    case value_kind::int64: {
      int64_t i;
      to_integer(v, i);
      out = double(i);
      return true;
    }
    case value_kind::text: {
      std::string s = to_utf8(v.as_text());
      size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
      if (b == std::string::npos) return false;
      auto r = std::from_chars(s.data() + b, s.data() + e + 1, out);
      return r.ec == std::errc() && r.ptr == s.data() + e + 1;
    }
    default: return false;
  }
}

std::u16string to_text(const value& v) {
  char buf[64];
  switch (v.kind()) {
    case value_kind::text: return v.as_text();
    case value_kind::boolean: return v.as_bool() ? u"True" : u"False";
    case value_kind::byte:
    case value_kind::int16:
    case value_kind::int32:
    case value_kind::int64: {
      auto r = std::to_chars(buf, buf + sizeof buf, v.as_int());
      return from_utf8(std::string_view(buf, size_t(r.ptr - buf)));
    }
    case value_kind::single:
    case value_kind::dbl: {
      double d = v.kind() == value_kind::single ? double(v.as_single()) : v.as_double();
      auto r = v.kind() == value_kind::single ? std::to_chars(buf, buf + sizeof buf, v.as_single())
                                              : std::to_chars(buf, buf + sizeof buf, d);
      return from_utf8(std::string_view(buf, size_t(r.ptr - buf)));
    }
    case value_kind::currency: {
      int64_t x = v.as_int();
      bool neg = x < 0;
      uint64_t u = neg ? 0 - uint64_t(x) : uint64_t(x);
      std::string s = std::to_string(u / 10000);
      uint64_t frac = u % 10000;
      if (frac) {
        std::string f = std::to_string(frac + 10000).substr(1);
        while (!f.empty() && f.back() == '0') f.pop_back();
        s += "." + f;
      }
      return from_utf8((neg ? "-" : "") + s);
    }
    default: convert_error();
  }
}

}  // namespace

table_writer::impl::impl(file& file_, std::u16string name_, std::vector<field_spec> specs_,
                         std::vector<tdef_column> cols_, bool system_)
    : f(file_), fmt(file_.fmt()), name(std::move(name_)), specs(std::move(specs_)), cols(std::move(cols_)),
      system(system_) {
  max_cols = uint16_t(cols.size());
  for (const auto& c : cols) {
    if (is_fixed_type(c.type)) {
      if (c.type != coltype::boolean)
        fixed_len = std::max<uint32_t>(fixed_len, c.fixed_offset + fixed_type_size(c.type));
    } else {
      num_var = std::max<uint16_t>(num_var, uint16_t(c.var_index + 1));
    }
  }
  fixed.assign(fixed_len, 0);
  present.assign(cols.size(), 0);
  data.resize(cols.size());
  var_size.assign(cols.size(), 0);
  lv_inline.assign(cols.size(), 0);
  lv.resize(cols.size());
  lossy.assign(cols.size(), 0);
  replaced.assign(cols.size(), 0);
  lvfield.resize(cols.size());
}

void table_writer::impl::check_room(uint64_t pages) const {
  if (system) return;
  if ((uint64_t(f.page_count()) + pages + pages_kept_for_close) * fmt.page_size > f.size_limit())
    throw error(errnum::disk_io, "The database has reached the largest size the format allows.");
}

uint32_t table_writer::impl::row_size(uint32_t var_bytes) const {
  const uint32_t cs = fmt.row_count_size;
  uint32_t n = cs + fixed_len + var_bytes + (max_cols + 7) / 8;
  // The end offset, the offsets and their count.
  if (num_var) n += cs + cs * num_var + cs;
  if (num_var && fmt.has_jump_table) n += jump_count(n);
  return n;
}

uint32_t table_writer::impl::jump_count(uint32_t len_without) {
  // One byte per 256 bytes of the whole row, the jump table included.
  if (len_without == 0) return 0;
  uint32_t j = 0;
  while ((len_without + j - 1) / 256 != j) j = (len_without + j - 1) / 256;
  return j;
}

void table_writer::impl::prepare() {
  row_checks = false;
  autonumbers = false;
  mask_in_order = true;
  var_cols.clear();
  mask_bit.assign(cols.size(), 0);
  for (size_t i = 0; i < cols.size(); ++i) {
    const tdef_column& c = cols[i];
    const field_spec& s = specs[i];
    if (s.required || (is_textual(c.type) && !s.allow_zero_length)) row_checks = true;
    if (s.auto_increment && c.type == coltype::long_int) autonumbers = true;
    if (!is_fixed_type(c.type)) var_cols.push_back(uint16_t(i));
    mask_bit[i] = c.col_num;
    if (c.col_num != i) mask_in_order = false;
  }
  const uint32_t cs = fmt.row_count_size;
  row_size_base = cs + fixed_len + (max_cols + 7) / 8 + (num_var ? cs + cs * num_var + cs : 0);
  prepared = true;
}

void table_writer::impl::begin_row() {
  if (!prepared) prepare();
  std::fill(fixed.begin(), fixed.end(), 0);
  std::fill(present.begin(), present.end(), 0);
  // Only variable-length columns ever hold data.
  for (uint16_t i : var_cols) {
    if (var_size[i] || !data[i].empty()) {
      data[i].clear();
      var_size[i] = 0;
    }
  }
  var_total = 0;
  if (row_lossy) {
    std::fill(lossy.begin(), lossy.end(), 0);
    row_lossy = false;
  }
  pending = true;
}

void table_writer::impl::take_var(size_t col, uint32_t add) {
  const uint32_t total = var_total - var_size[col] + add;
  const uint32_t size = fmt.has_jump_table ? row_size(total) : row_size_base + total;
  if (size > fmt.max_row_size) {
    // The field is left null, as the engine leaves it.
    data[col].clear();
    var_total -= var_size[col];
    var_size[col] = 0;
    present[col] = 0;
    fail(errnum::record_too_large);
  }
  var_total = total;
  var_size[col] = add;
  present[col] = 1;
}

void table_writer::impl::set(size_t col, const value& v) {
  if (!pending) fail(errnum::no_current_record);
  if (col >= cols.size()) fail(errnum::item_not_found);
  const tdef_column& c = cols[col];
  // A value of the column's own kind is stored as it is: the usual case, taken before the
  // conversions and checks of every other kind.
  uint8_t* fx = fixed.data() + c.fixed_offset;
  const value_kind k = v.kind();
  switch (c.type) {
    case coltype::boolean:
      if (k != value_kind::boolean) break;
      lossy[col] = 0;
      present[col] = v.as_int() != 0;
      return;
    case coltype::byte:
      if (k != value_kind::byte) break;
      lossy[col] = 0;
      fx[0] = uint8_t(v.as_int());
      present[col] = 1;
      return;
    case coltype::integer:
      if (k != value_kind::int16) break;
      lossy[col] = 0;
      put_u16(fx, uint16_t(int16_t(v.as_int())));
      present[col] = 1;
      return;
    case coltype::long_int:
      if (k != value_kind::int32) break;
      lossy[col] = 0;
      put_u32(fx, uint32_t(int32_t(v.as_int())));
      present[col] = 1;
      return;
    case coltype::currency:
      if (k != value_kind::currency) break;
      lossy[col] = 0;
      put_u64(fx, uint64_t(v.as_int()));
      present[col] = 1;
      return;
    case coltype::dbl:
      if (k != value_kind::dbl) break;
      lossy[col] = 0;
      put_f64(fx, v.as_double());
      present[col] = 1;
      return;
    case coltype::datetime: {
      if (k != value_kind::datetime) break;
      const double d = v.as_double();
      if (!cal_ole_date_in_range(d)) break;
      lossy[col] = 0;
      put_f64(fx, d);
      present[col] = 1;
      return;
    }
    case coltype::text: {
      if (k != value_kind::text) break;
      lossy[col] = 0;
      const std::u16string& s = v.as_text();
      // More characters than the column holds (length / char size), without a division.
      if (uint64_t(s.size()) * fmt.text_char_size > c.length) fail(errnum::field_too_small);
      lvtmp.clear();
      if (fmt.unicode) {
        encode_text(s, (c.ext_flags & colext_compressed) != 0, lvtmp);
      } else {
        // The code page of the file: what it lacks is stored as '?', and counted.
        bool lost = false;
        encode_cp1252(s, lvtmp, &lost);
        lossy[col] = lost;
        if (lost) row_lossy = true;
      }
      data[col].swap(lvtmp);
      take_var(col, uint32_t(data[col].size()));
      return;
    }
    default: break;
  }
  set_general(col, v);
}

void table_writer::impl::set_general(size_t col, const value& v) {
  const tdef_column& c = cols[col];
  lossy[col] = 0;
  if (v.is_null()) {
    if (c.type == coltype::boolean) {
      present[col] = 0;
      return;
    }
    var_total -= var_size[col];
    var_size[col] = 0;
    data[col].clear();
    present[col] = 0;
    return;
  }
  uint8_t* fx = fixed.data() + c.fixed_offset;
  switch (c.type) {
    case coltype::boolean: {
      int64_t i;
      if (!to_integer(v, i)) convert_error();
      present[col] = i != 0;
      return;
    }
    case coltype::byte: {
      int64_t i;
      if (!to_integer(v, i) || i < 0 || i > 255) convert_error();
      fx[0] = uint8_t(i);
      break;
    }
    case coltype::integer: {
      int64_t i;
      if (!to_integer(v, i) || i < INT16_MIN || i > INT16_MAX) convert_error();
      put_u16(fx, uint16_t(int16_t(i)));
      break;
    }
    case coltype::long_int: {
      int64_t i;
      if (!to_integer(v, i) || i < INT32_MIN || i > INT32_MAX) convert_error();
      put_u32(fx, uint32_t(int32_t(i)));
      break;
    }
    case coltype::currency: {
      int64_t scaled;
      if (v.kind() == value_kind::currency) {
        scaled = v.as_int();
      } else if (v.kind() == value_kind::byte || v.kind() == value_kind::int16 || v.kind() == value_kind::int32 ||
                 v.kind() == value_kind::int64 || v.kind() == value_kind::boolean) {
        int64_t i;
        to_integer(v, i);
        if (i > INT64_MAX / 10000 || i < INT64_MIN / 10000) convert_error();
        scaled = i * 10000;
      } else {
        double d;
        if (!to_real(v, d) || !std::isfinite(d)) convert_error();
        d = std::nearbyint(d * 10000.0);
        if (d < -9.2233720368547e18 || d > 9.2233720368547e18) convert_error();
        scaled = int64_t(d);
      }
      put_u64(fx, uint64_t(scaled));
      break;
    }
    case coltype::single: {
      double d;
      if (!to_real(v, d)) convert_error();
      if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max())) convert_error();
      put_f32(fx, float(d));
      break;
    }
    case coltype::dbl:
    case coltype::datetime: {
      double d;
      if (!to_real(v, d)) convert_error();
      if (c.type == coltype::datetime && !cal_ole_date_in_range(d)) convert_error();
      put_f64(fx, d);
      break;
    }
    case coltype::text:
    case coltype::memo: {
      std::u16string converted;
      if (v.kind() != value_kind::text) converted = to_text(v);
      const std::u16string& s = v.kind() == value_kind::text ? v.as_text() : converted;
      if (c.type == coltype::text && s.size() > c.length / fmt.text_char_size) fail(errnum::field_too_small);
      lvtmp.clear();
      if (fmt.unicode) {
        bool comp = (c.ext_flags & colext_compressed) != 0;
        if (c.type == coltype::memo && s.size() > 1024) comp = false;
        encode_text(s, comp, lvtmp);
      } else {
        // The code page of the file: what it lacks is stored as '?', and counted.
        bool lost = false;
        encode_cp1252(s, lvtmp, &lost);
        lossy[col] = lost;
        if (lost) row_lossy = true;
      }
      if (lvtmp.size() > max_long_value) fail(errnum::field_too_small);
      data[col].swap(lvtmp);
      break;
    }
    case coltype::binary:
    case coltype::ole: {
      lvtmp.clear();
      if (v.kind() == value_kind::binary || v.kind() == value_kind::guid) {
        lvtmp.assign(v.as_binary().begin(), v.as_binary().end());
      } else if (v.kind() == value_kind::text) {
        encode_ucs2(v.as_text(), lvtmp);
      } else {
        convert_error();
      }
      if (c.type == coltype::binary && lvtmp.size() > c.length) fail(errnum::field_too_small);
      if (lvtmp.size() > max_long_value) fail(errnum::field_too_small);
      data[col].swap(lvtmp);
      break;
    }
    default: convert_error();
  }
  if (!is_fixed_type(c.type)) {
    uint32_t add = uint32_t(data[col].size());
    if (is_long(c.type)) {
      uint32_t inl = add <= max_inline_long_value ? add : 0;
      // Inline only while the row stays within the limit; else a long-value row.
      if (inl && row_size(var_total - var_size[col] + lval_ref_size + inl) > fmt.max_row_size) inl = 0;
      lv_inline[col] = inl || add == 0;
      add = lval_ref_size + (lv_inline[col] ? add : 0);
    }
    take_var(col, add);
    return;
  }
  present[col] = 1;
}

void table_writer::impl::open_data_page() {
  if (reserved_page) {
    page_no = reserved_page;
    reserved_page = 0;
    page_hold = f.write(page_no);
    std::fill(page_hold->begin(), page_hold->end(), 0);
  } else {
    check_room(1);
    page_no = f.append_page();
    page_hold = f.write(page_no);  // a new page: zeros already
  }
  page = page_hold->data();
  pages.add(page_no);
  page[0] = data_page_type;
  page[1] = 0x01;
  put_u32(&page[fmt.dp_owner], tdef_pages.at(0));
  page_rows = 0;
  page_low = fmt.page_size;
  page_open = true;
}

void table_writer::impl::flush_data_page() {
  if (!page_open) return;
  put_u16(&page[fmt.dp_free_space], uint16_t(page_low - (fmt.dp_header + 2 * page_rows)));
  put_u16(&page[fmt.dp_row_count], page_rows);
  // The rows went straight into the cache's buffer, which a write-back since may have
  // marked clean: marked changed again.
  auto m = f.write(page_no);
  if (m != page_hold) {
    std::memcpy(m->data(), page, fmt.page_size);
    page_hold = m;
    page = m->data();
  }
}

void table_writer::impl::open_lval_page(lval_pages& p) {
  check_room(1);
  uint32_t n = f.append_page();
  p.pages.add(n);
  start_lval_page(p, n);
}

void table_writer::impl::start_lval_page(lval_pages& p, uint32_t page_no) {
  p.buf.assign(fmt.page_size, 0);
  p.buf[0] = data_page_type;
  p.buf[1] = 0x01;
  std::memcpy(&p.buf[fmt.dp_owner], lval_marker, 4);
  p.page_no = page_no;
  p.rows = 0;
  p.low = fmt.page_size;
  p.open = true;
}

void table_writer::impl::flush_lval_page(lval_pages& p) {
  if (!p.open) return;
  put_u16(&p.buf[fmt.dp_free_space], uint16_t(p.low - (fmt.dp_header + 2 * p.rows)));
  put_u16(&p.buf[fmt.dp_row_count], p.rows);
  auto m = f.write(p.page_no);
  std::memcpy(m->data(), p.buf.data(), fmt.page_size);
}

// Places one long-value row of `n` bytes (after `data`, `room_needed` bytes in all) on
// the column's current long-value page or a new one; returns its row pointer.
uint32_t table_writer::impl::lval_row(lval_pages& p, const uint8_t* bytes, size_t n, uint32_t room_needed) {
  auto room = [&]() -> uint32_t {
    uint32_t used = fmt.dp_header + 2 * (p.rows + 1);
    return p.low > used ? p.low - used : 0;
  };
  if (!p.open || room() < room_needed || p.rows >= fmt.max_rows_per_page) {
    if (p.open) flush_lval_page(p);
    open_lval_page(p);
  }
  p.low -= room_needed;
  if (room_needed > n) std::memcpy(&p.buf[p.low], lvtmp.data(), room_needed - n);
  if (n) std::memcpy(&p.buf[p.low + room_needed - n], bytes, n);
  put_u16(&p.buf[fmt.dp_row_table + 2 * p.rows], uint16_t(p.low));
  return make_row_ptr(p.page_no, uint8_t(p.rows++));
}

void table_writer::impl::store_long_value(size_t col, std::vector<uint8_t>& field) {
  const std::vector<uint8_t>& d = data[col];
  field.assign(lval_ref_size, 0);
  const uint32_t len = uint32_t(d.size());
  if (lv_inline[col]) {
    put_u32(&field[0], len | 0x80000000u);
    field.insert(field.end(), d.begin(), d.end());
    return;
  }
  lval_pages& p = lv[col];
  const uint32_t max_row = fmt.max_lval_row;
  if (len <= max_row) {
    lvtmp.clear();
    uint32_t ptr = lval_row(p, d.data(), len, len);
    put_u32(&field[0], len | 0x40000000u);
    put_u32(&field[4], ptr);
    return;
  }
  // A chain: every chunk on a page of its own, each row pointing at the next.
  const uint32_t chunk = max_row - lval_chunk_header;
  size_t nchunks = (len + chunk - 1) / chunk;
  std::vector<uint32_t> at(nchunks);
  check_room(nchunks);
  if (p.open) flush_lval_page(p);
  p.open = false;
  for (size_t k = 0; k < nchunks; ++k) {
    at[k] = f.append_page();
    p.pages.add(at[k]);
  }
  for (size_t k = 0; k < nchunks; ++k) {
    start_lval_page(p, at[k]);
    size_t off = k * chunk;
    size_t n = std::min<size_t>(chunk, len - off);
    lvtmp.assign(4, 0);
    if (k + 1 < nchunks) put_u32(lvtmp.data(), make_row_ptr(at[k + 1], 0));
    lval_row(p, d.data() + off, n, uint32_t(n + 4));
    if (k + 1 < nchunks) flush_lval_page(p);
  }
  put_u32(&field[0], len);
  put_u32(&field[4], make_row_ptr(at[0], 0));
}

uint32_t table_writer::impl::commit() {
  if (!pending) fail(errnum::no_current_record);
  // Checks first, so that a refused row leaves nothing behind.
  for (size_t i = 0; row_checks && i < cols.size(); ++i) {
    const tdef_column& c = cols[i];
    const field_spec& s = specs[i];
    if (!present[i] && c.type != coltype::boolean) {
      if (s.auto_increment) continue;
      if (s.required) fail(errnum::required_field, to_utf8(s.name));
    }
    if (present[i] && is_textual(c.type) && !s.allow_zero_length && data[i].empty())
      fail(errnum::zero_length, to_utf8(s.name));
  }
  if (rows >= 0xFFFFFFFFull) fail(errnum::disk_io);
  const uint32_t autonumber_before = last_autonumber;
  size_t numbered = cols.size();
  for (size_t i = 0; autonumbers && i < cols.size(); ++i) {
    if (specs[i].auto_increment && cols[i].type == coltype::long_int) {
      uint8_t* fx = fixed.data() + cols[i].fixed_offset;
      if (!present[i]) {
        ++last_autonumber;
        put_u32(fx, last_autonumber);
        present[i] = 1;
        numbered = i;
      } else {
        int32_t v = int32_t(get_u32(fx));
        if (v > 0 && uint32_t(v) > last_autonumber) last_autonumber = uint32_t(v);
      }
    }
  }
  if (maint) {
    // A row an index refuses takes no number and leaves nothing behind.
    try {
      maint->check(*this);
      // The index entries must not fail for want of room once the row is written: the
      // row and every entry land together, or neither does.
      check_room(maint->pages_an_add_may_take() + 1);
    } catch (...) {
      last_autonumber = autonumber_before;
      if (numbered < cols.size()) present[numbered] = 0;
      throw;
    }
  }
  // Long values first (their own pages), so that nothing can fail once the row is being
  // packed; then the row's length, its place on the page, and the row packed there:
  // count, fixed area, variable data, end offset, offsets (last first), [jump table,]
  // count, mask.
  const uint32_t cs = fmt.row_count_size;
  const uint32_t mask_len = (max_cols + 7) / 8;
  uint32_t at = cs + fixed_len;
  if (num_var) {
    // The column at each place of the offset table (0xFFFF: none, e.g. a deleted column).
    if (var_column.size() != num_var) {
      var_column.assign(num_var, 0xFFFF);
      for (size_t i = 0; i < cols.size(); ++i)
        if (!is_fixed_type(cols[i].type) && cols[i].var_index < num_var) var_column[cols[i].var_index] = uint16_t(i);
      var_offset.assign(num_var + 1, 0);
    }
    for (uint16_t vi = 0; vi < num_var; ++vi) {
      uint16_t ci = var_column[vi];
      if (ci == 0xFFFF || !present[ci]) continue;
      if (is_long(cols[ci].type)) {
        store_long_value(ci, lvfield[ci]);
        at += uint32_t(lvfield[ci].size());
      } else {
        at += uint32_t(data[ci].size());
      }
    }
  }
  uint32_t tail = 0, jumps = 0;
  if (num_var) {
    if (cs == 2) {
      tail = 2 + 2 * num_var + 2;
    } else {
      jumps = jump_count(at + num_var + 1 + 1 + mask_len);
      tail = num_var + 1 + jumps + 1;
    }
  }
  const uint32_t len = at + tail + mask_len;
  if (len > fmt.max_row_size) fail(errnum::record_too_large);
  if (!page_open || page_rows >= fmt.max_rows_per_page || page_low < fmt.dp_header + 2 * (page_rows + 1u) + len) {
    if (page_open) {
      // The full page is finished: let go of it, so that the cache can write it soon and
      // reuse its buffer.
      flush_data_page();
      page_hold.reset();
      page = nullptr;
      page_open = false;
      f.done_with(page_no);
    }
    open_data_page();
  }
  uint8_t* r = page + (page_low - len);
  if (cs == 2) put_u16(r, max_cols);
  else r[0] = uint8_t(max_cols);
  if (fixed_len) std::memcpy(r + cs, fixed.data(), fixed_len);
  if (num_var) {
    std::vector<uint16_t>& offs = var_offset;
    uint32_t w = cs + fixed_len;
    for (uint16_t vi = 0; vi < num_var; ++vi) {
      offs[vi] = uint16_t(w);
      uint16_t ci = var_column[vi];
      if (ci == 0xFFFF || !present[ci]) continue;
      const std::vector<uint8_t>& b = is_long(cols[ci].type) ? lvfield[ci] : data[ci];
      if (!b.empty()) std::memcpy(r + w, b.data(), b.size());
      w += uint32_t(b.size());
    }
    offs[num_var] = uint16_t(at);
    if (cs == 2) {
      put_u16(r + at, uint16_t(at));
      for (int vi = num_var - 1, k = 0; vi >= 0; --vi, ++k) put_u16(r + at + 2 + 2 * k, offs[vi]);
      put_u16(r + at + 2 + 2 * num_var, num_var);
    } else {
      // One-byte offsets, the end first; the jump table then says, for each 256-byte
      // step of the row, at which offset the high part grows.
      for (uint32_t k = 0; k <= num_var; ++k) r[at + k] = uint8_t(offs[num_var - k]);
      // A last jump the offsets never reach is counted but not used.
      const uint32_t used = at / 256 < jumps ? jumps - 1 : jumps;
      uint8_t* jt = r + at + num_var + 1;
      for (uint32_t j = 0; j < jumps; ++j) {
        uint32_t first = 0xFF;
        if (j < used)
          for (uint32_t k = 0; k <= num_var; ++k)
            if (offs[k] >= 256 * (j + 1)) {
              first = k;
              break;
            }
        jt[jumps - 1 - j] = uint8_t(first);
      }
      r[at + num_var + 1 + jumps] = uint8_t(num_var);
    }
  }
  uint8_t* mask = r + at + tail;
  std::memset(mask, 0, mask_len);
  size_t m = 0;
  if (mask_in_order) {
    // Eight flags (bytes of 0 or 1) to the eight bits of a byte with one multiplication:
    // each byte's bit lands in its own place of the top byte.
    if constexpr (std::endian::native == std::endian::little) {
      for (; m + 8 <= cols.size(); m += 8) {
        uint64_t w;
        std::memcpy(&w, present.data() + m, sizeof w);
        mask[m / 8] = uint8_t((w * 0x0102040810204080ull) >> 56);
      }
    }
  }
  for (; m < cols.size(); ++m) mask[mask_bit[m] / 8] |= uint8_t(present[m] << (mask_bit[m] % 8));
  page_low -= len;
  put_u16(&page[fmt.dp_row_table + 2 * page_rows], uint16_t(page_low));
  uint32_t ptr = make_row_ptr(page_no, uint8_t(page_rows++));
  ++rows;
  for (size_t i = 0; row_lossy && i < cols.size(); ++i)
    if (lossy[i] && present[i]) ++replaced[i];
  pending = false;
  if (maint) maint->add(ptr);
  return ptr;
}

uint32_t table_writer::impl::append_row(const std::vector<value>& row) {
  begin_row();
  for (size_t c = 0; c < row.size(); ++c) set(c, row[c]);
  return commit();
}

void table_writer::impl::flush_pages() {
  flush_data_page();
  for (auto& p : lv) flush_lval_page(p);
  if (maint) maint->flush();
}

tdef_table table_writer::impl::definition() const {
  tdef_table t;
  t.system = system;
  t.engine_layout = engine_made;
  t.sort_version = sort_version;
  t.row_count = uint32_t(rows);
  t.next_autonumber = last_autonumber;
  t.max_cols = max_cols;
  t.owned_map = owned_map;
  t.free_map = free_map;
  t.columns = cols;
  t.indexes = indexes;
  t.shared = shared;
  return t;
}

// The public face.

table_writer::table_writer(std::unique_ptr<impl> p) : p_(std::move(p)) {}
table_writer::~table_writer() = default;
const std::u16string& table_writer::name() const { return p_->name; }
const std::vector<field_spec>& table_writer::fields() const { return p_->specs; }
uint64_t table_writer::row_count() const { return p_->rows; }
const std::vector<uint64_t>& table_writer::replaced_text() const { return p_->replaced; }
void table_writer::begin_row() {
  if (!p_->f.is_open()) fail(errnum::object_closed);
  p_->begin_row();
}
void table_writer::set(size_t field, const value& v) { p_->set(field, v); }
size_t table_writer::field_index(std::u16string_view n) const {
  for (size_t i = 0; i < p_->specs.size(); ++i)
    if (names_equal(p_->specs[i].name, n)) return i;
  fail(errnum::item_not_found);
}
void table_writer::commit() {
  if (!p_->f.is_open()) fail(errnum::object_closed);
  p_->commit();
}
void table_writer::cancel() { p_->pending = false; }
void table_writer::append(std::span<const value> row) {
  if (row.size() != p_->specs.size()) fail(errnum::invalid_operation);
  begin_row();
  // A row that fails part-way is dropped, so a later commit cannot write half of it.
  try {
    for (size_t i = 0; i < row.size(); ++i) p_->set(i, row[i]);
    p_->commit();
  } catch (...) {
    p_->pending = false;
    throw;
  }
}

}  // namespace jet
