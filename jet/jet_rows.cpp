// Row layout: Jet 4 keeps 2-byte counts and offsets at the end of a row, Jet 3 1-byte
// ones with a jump table for rows past 256 bytes.
#include "jet/jet_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "jet/jet_bytes.h"
#include "jet/jet_error.h"
#include "jet/jet_lval.h"
#include "jet/jet_page.h"
#include "jet/jet_text.h"
#include "jet/jet_usage_map.h"
#include "platform/calendar/cal_civil.h"

namespace jet {

namespace {

// Completes the phrase "a row ...", so `what` has to start with a verb. It never returns, so the
// checks that call it need no return of their own.
[[noreturn]] void bad_row(const char* what) { fail_damaged(std::string("a row ") + what); }

// Offsets of the variable fields (row_var + 1 entries, the last being the end of the
// variable data), relative to the row start.
std::vector<uint32_t> var_offsets(const format& fmt, std::span<const uint8_t> row, uint32_t bsz, uint32_t& row_var) {
  const int64_t len = static_cast<int64_t>(row.size());
  std::vector<uint32_t> off;
  if (!fmt.has_jump_table) {
    // Reads backwards from the row's end: null mask, 2-byte count, then the offsets with off[0]
    // nearest the count. In a 30-byte row with a 1-byte mask and 2 variable columns, the count is
    // at 27, off[0] at 25, off[1] at 23 and the end offset at 21.
    int64_t p = len - bsz - 2;
    if (p < 2) bad_row("is too short for its variable columns");
    row_var = get_u16(row.data() + p);
    int64_t first = p - 2 - 2 * static_cast<int64_t>(row_var);
    if (first < 2) bad_row("has more variable columns than it can hold");
    off.resize(row_var + 1);
    for (uint32_t i = 0; i <= row_var; ++i) off[i] = get_u16(row.data() + (p - 2 - 2 * static_cast<int64_t>(i)));
    return off;
  }
  const int64_t last = len - 1;
  if (last - bsz < 1) bad_row("is too short for its variable columns");
  row_var = row[static_cast<size_t>(last - bsz)];
  // One jump byte per 256 bytes of row, placed just before the count. For 600 bytes, a 1-byte mask
  // and 3 variable columns: 2 jumps, count at 598, jumps at 597 and 596, off[0] at 595 and the end
  // offset at 592.
  int64_t num_jumps = (len - 1) / 256;
  int64_t col_ptr = last - bsz - num_jumps - 1;
  if (col_ptr - static_cast<int64_t>(row_var) < 1) bad_row("has more variable columns than it can hold");
  // The variable data ends where the offset table starts. If that point lies below the last
  // 256-byte step, the last jump byte takes up space but applies to no offset. With 515 bytes, a
  // 1-byte mask and 3 variable columns there are 2 jumps, but the data ends at 507, so one is
  // used. `col_ptr` keeps its value, since the unused byte is still there.
  if ((col_ptr - static_cast<int64_t>(row_var)) / 256 < num_jumps) --num_jumps;
  int64_t jumps_used = 0;
  off.resize(row_var + 1);
  for (uint32_t i = 0; i <= row_var; ++i) {
    // Each jump byte names the first offset index whose high part grows by one. With jumps 1 and
    // 3, off[0] is its byte alone, off[1] and off[2] add 256, and off[3] adds 512. A loop rather
    // than a single test, because a field longer than 256 bytes can put several jumps on the same
    // index.
    while (jumps_used < num_jumps && static_cast<int64_t>(i) == row[static_cast<size_t>(last - bsz - jumps_used - 1)])
      ++jumps_used;
    int64_t at = col_ptr - i;
    if (at < 1) bad_row("has a damaged variable-offset table");
    off[i] = static_cast<uint32_t>(row[static_cast<size_t>(at)] + jumps_used * 256);
  }
  return off;
}

// Date/Time Extended keeps "days since 0001-01-01:time in 100 ns units:precision" in
// ASCII digits; given as the exact text "YYYY-MM-DD hh:mm:ss.fffffff" (the raw text when it
// does not have that form).
std::u16string ext_datetime_text(std::span<const uint8_t> d) {
  std::u16string raw;
  for (uint8_t ch : d) {
    if (ch == 0) break;
    raw.push_back(ch);
  }
  auto number = [&](size_t from, size_t to, uint64_t& out) {
    // An empty part is refused, and so is one over 19 digits: 19 nines still fit in 64 bits, so
    // the sum below cannot overflow.
    if (from >= to || to > raw.size() || to - from > 19) return false;
    out = 0;
    for (size_t i = from; i < to; ++i) {
      if (raw[i] < u'0' || raw[i] > u'9') return false;
      out = out * 10 + (raw[i] - u'0');
    }
    return true;
  };
  size_t c1 = raw.find(u':'), c2 = c1 == std::u16string::npos ? c1 : raw.find(u':', c1 + 1);
  uint64_t days = 0, ticks = 0;
  // Day 3652058 is 9999-12-31 and 864000000000 units make 24 hours, so anything past these limits
  // comes back as raw text. The part after the second colon is not checked.
  if (c2 == std::u16string::npos || !number(0, c1, days) || !number(c1 + 1, c2, ticks) || days > 3652058 ||
      ticks >= 864000000000ull)
    return raw;
  // The stored count has 0001-01-01 as day 0; adding that date's own day number moves it to the
  // calendar functions' day zero. "1:36000000000:7" becomes 0001-01-02 01:00:00.0000000.
  const cal_date date = cal_civil_from_days(static_cast<int64_t>(days) + cal_days_from_civil(1, 1, 1));
  const int64_t year = date.year, month = date.month, day = date.day;
  const uint64_t secs = ticks / 10000000, frac = ticks % 10000000;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02llu:%02llu:%02llu.%07llu", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day),
                static_cast<unsigned long long>(secs / 3600), static_cast<unsigned long long>(secs / 60 % 60),
                static_cast<unsigned long long>(secs % 60), static_cast<unsigned long long>(frac));
  return std::u16string(buf, buf + std::strlen(buf));
}

}  // namespace

std::vector<field_span> split_row(const format& fmt, const table_def& t, std::span<const uint8_t> row) {
  const uint32_t count_size = fmt.row_count_size;
  if (row.size() < count_size + 1) bad_row("is too short");
  // The column count as of when the row was written, which can differ from the table's. It sets
  // the mask size, and columns numbered at or past it count as null.
  const uint32_t row_cols = count_size == 2 ? get_u16(row.data()) : row[0];
  const uint32_t bsz = (row_cols + 7) / 8;
  if (row.size() < count_size + bsz) bad_row("is shorter than its null mask");
  const uint8_t* mask = row.data() + row.size() - bsz;

  uint32_t row_var = 0;
  std::vector<uint32_t> off;
  uint32_t var_area_end = static_cast<uint32_t>(row.size() - bsz);
  // Rows of a table without variable columns carry no count or offset table, so looking for one
  // would misread fixed data.
  if (t.num_var_cols > 0) {
    off = var_offsets(fmt, row, bsz, row_var);
    // Takes off the count and the row_var + 1 offsets. For the 2-byte layout with 30 bytes, a
    // 1-byte mask and 2 variable columns: 30 - 1 - (2 + 6) = 21.
    var_area_end = static_cast<uint32_t>(row.size() - bsz - (count_size + count_size * (row_var + 1)));
  }

  std::vector<field_span> out(t.columns.size());
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const column_def& c = t.columns[i];
    field_span& s = out[i];
    const bool in_row = c.col_num < row_cols;
    const bool not_null = in_row && (mask[c.col_num / 8] & (1u << (c.col_num % 8)));
    // The mask bit is the value itself here, not a null flag, so this must come before the null
    // test.
    if (c.type == col_type::boolean) {
      s.present = not_null;
      continue;
    }
    if (!not_null) continue;
    if (c.is_fixed()) {
      uint32_t size = fixed_size(c.type);
      if (size == 0) size = c.length;
      // Fixed offsets count from the end of the column count, variable offsets from the row start.
      // The sum is 64-bit so that a large offset cannot wrap past the check below.
      uint64_t start = count_size + static_cast<uint64_t>(c.fixed_offset);
      if (start + size > row.size() - bsz) continue;  // a column added after the row was written
      s.present = true;
      s.offset = static_cast<uint32_t>(start);
      s.length = size;
    } else {
      if (c.var_index >= row_var) continue;
      uint32_t a = off[c.var_index], b = off[c.var_index + 1];
      // Equal offsets are valid: the field is present with length 0, which is distinct from null.
      if (a > b || b > var_area_end + 0u || a < count_size) bad_row("has a variable field outside the row");
      s.present = true;
      s.offset = a;
      s.length = b - a;
    }
  }
  return out;
}

namespace {

// A value that is a 16-byte OLE DECIMAL (reserved 2, scale 1, sign 1, high 4, low 8), as
// calculated columns keep numbers that need more digits than their type.
value from_ole_decimal(col_type t, std::span<const uint8_t> d) {
  decimal x;
  x.scale = d[2];
  x.negative = (d[3] & 0x80) != 0;
  x.hi = get_u32(d.data() + 4);
  x.lo = get_u64(d.data() + 8);
  // A numeric keeps its digits exactly; the other types go through floating point below.
  if (t == col_type::numeric) return value::from_decimal(x);
  long double v = static_cast<long double>(x.hi) * 18446744073709551616.0L + static_cast<long double>(x.lo);
  // The scale byte can hold up to 255; the bound of 40 limits the work whatever it says.
  for (int i = 0; i < x.scale && i < 40; ++i) v /= 10;
  if (x.negative) v = -v;
  // The cast truncates, so half a unit is added away from zero first: 1.23456 gives 12345.6, then
  // 12346.1, stored as 12346.
  if (t == col_type::currency) return value::from_currency(static_cast<int64_t>(v * 10000.0L + (v < 0 ? -0.5L : 0.5L)));
  if (t == col_type::single) return value::from_single(static_cast<float>(v));
  return value::from_double(static_cast<double>(v));
}

value decode_bytes(file& f, const column_def& c, std::span<const uint8_t> d, bool calculated);

// Calculated columns (ACE14+) wrap their result: 16 bytes, a 4-byte length, the result
// in the column type's usual form (or as an OLE DECIMAL), padding. Long results are
// wrapped inside a long value.
value decode_calculated(file& f, const column_def& c, std::span<const uint8_t> d) {
  std::vector<uint8_t> lv;
  if (!c.is_fixed() && c.length == 0) {
    // `d` will point into `lv`, which is why `lv` is declared outside this block.
    lv = read_long_value(f, d);
    d = lv;
  }
  if (d.size() < 20) bad_row("has a calculated field shorter than its wrapper");
  uint32_t len = get_u32(d.data() + 16);
  if (len > d.size() - 20) bad_row("has a calculated field longer than its wrapper");
  std::span<const uint8_t> payload = d.subspan(20, len);
  if (len == 0) return value::null();  // the expression gave Null
  // The result is stored in the form of the expression's result type.
  column_def r = c;
  if (c.calc_result_type) r.type = static_cast<col_type>(c.calc_result_type);
  // Handled here because decode_bytes has no case for booleans and would report an unknown type.
  if (r.type == col_type::boolean) return value::from_bool(!payload.empty() && payload[0] != 0);
  // The length tells the two forms apart: in their usual form these types take 4, 8 or 17 bytes,
  // never 16.
  if (len == 16 && (r.type == col_type::numeric || r.type == col_type::dbl || r.type == col_type::single ||
                    r.type == col_type::currency))
    return from_ole_decimal(r.type, payload);
  return decode_bytes(f, r, payload, true);
}

}  // namespace

std::optional<value> decode_fixed_value(col_type t, std::span<const uint8_t> d, const char* too_short) {
  auto need = [&](size_t n) {
    if (d.size() < n) fail_damaged(too_short);
  };
  switch (t) {
    case col_type::byte: need(1); return value::from_byte(d[0]);
    case col_type::int16: need(2); return value::from_int16(static_cast<int16_t>(get_u16(d.data())));
    case col_type::int32: need(4); return value::from_int32(static_cast<int32_t>(get_u32(d.data())));
    case col_type::currency: need(8); return value::from_currency(static_cast<int64_t>(get_u64(d.data())));
    case col_type::single: need(4); return value::from_single(get_f32(d.data()));
    case col_type::dbl: need(8); return value::from_double(get_f64(d.data()));
    case col_type::datetime: need(8); return value::from_datetime(get_f64(d.data()));
    case col_type::guid: need(16); return value::from_guid(guid_from_stored(d.data()));
    // Covers types that need the file or the column definition, and also boolean and bigint; the
    // caller has to handle them.
    default: return std::nullopt;
  }
}

value decode_field(file& f, const column_def& c, std::span<const uint8_t> row, const field_span& s) {
  // Comes before the null test, since an absent boolean means False, not Null.
  if (c.type == col_type::boolean) return value::from_bool(s.present);
  if (!s.present) return value::null();
  if (static_cast<uint64_t>(s.offset) + s.length > row.size()) bad_row("has a field outside the row");
  std::span<const uint8_t> d = row.subspan(s.offset, s.length);
  if (c.is_calculated()) return decode_calculated(f, c, d);
  return decode_bytes(f, c, d, false);
}

namespace {

value decode_bytes(file& f, const column_def& c, std::span<const uint8_t> d, bool calculated) {
  // A calculated result may be shorter than its type (a Yes/No result in one byte).
  uint8_t widened[8] = {0};
  // Sign-extends a short result, low byte first: the single byte FF in a 4-byte integer becomes FF
  // FF FF FF, or -1, while 05 stays 5. Types wider than 8 bytes, such as GUIDs, are left alone and
  // fail the length check. `widened` sits at function level because `d` points to it afterwards.
  if (calculated && fixed_size(c.type) > 0 && fixed_size(c.type) <= 8 && d.size() > 0 &&
      d.size() < fixed_size(c.type)) {
    std::memset(widened, (d.back() & 0x80) ? 0xFF : 0x00, sizeof widened);
    std::memcpy(widened, d.data(), d.size());
    d = std::span<const uint8_t>(widened, fixed_size(c.type));
  }
  static const char* const too_short = "a row has a field shorter than its type";
  if (std::optional<value> v = decode_fixed_value(c.type, d, too_short)) return std::move(*v);
  auto need = [&](size_t n) {
    if (d.size() < n) fail_damaged(too_short);
  };
  switch (c.type) {
    case col_type::bigint: need(8); return value::from_int64(static_cast<int64_t>(get_u64(d.data())));
    case col_type::numeric: {
      need(17);
      decimal x;
      x.negative = (d[0] & 0x80) != 0;
      uint32_t w[4];
      // Four 32-bit words follow the sign byte, the most significant first. Words 0, 0, 0, 12345
      // with a column scale of 2 mean 123.45; unlike an OLE DECIMAL, the field does not store its
      // own scale.
      for (int k = 0; k < 4; ++k) w[k] = get_u32(d.data() + 1 + 4 * k);
      x.hi = (static_cast<uint64_t>(w[0]) << 32) | w[1];
      x.lo = (static_cast<uint64_t>(w[2]) << 32) | w[3];
      x.scale = c.scale;
      x.precision = c.precision;
      return value::from_decimal(x);
    }
    case col_type::binary:
    case col_type::unknown_11: return value::from_binary(bytes(d.begin(), d.end()));
    case col_type::text: return value::from_text(f.text(d, c.code_page));
    case col_type::memo: {
      // decode_calculated has already fetched any long value and removed the wrapper, so these
      // bytes are the text and not a reference to it.
      if (calculated) return value::from_text(f.text(d, c.code_page));
      auto lv = read_long_value(f, d);
      return value::from_text(f.text(lv, c.code_page));
    }
    case col_type::ole:
      if (calculated) return value::from_binary(bytes(d.begin(), d.end()));
      return value::from_binary(read_long_value(f, d));
    case col_type::ext_datetime: return value::from_text(ext_datetime_text(d));
    case col_type::complex:
      // Only a non-null field gets here, so rows where this column is null still decode; otherwise
      // the whole row fails.
      throw error(errnum::bad_field_type,
                  "Field '" + to_utf8(c.name) +
                      "' is an attachment or multi-valued field, which this engine does not read.");
    default: break;
  }
  throw error(errnum::bad_field_type, "Field '" + to_utf8(c.name) + "' has the unknown data type " +
                                          std::to_string(static_cast<int>(c.type)) + ".");
}

}  // namespace

std::vector<value> decode_row(file& f, const table_def& t, std::span<const uint8_t> row) {
  auto spans = split_row(f.fmt(), t, row);
  std::vector<value> out;
  out.reserve(spans.size());
  // Relies on split_row returning one span per column in the same order. An exception from any
  // field abandons the row.
  for (size_t i = 0; i < spans.size(); ++i) out.push_back(decode_field(f, t.columns[i], row, spans[i]));
  return out;
}

namespace {

// Live row pointers of one data page of table `t`; overflow pointers resolved. `info`
// receives the page's rows (empty when the page is not one of the table's data pages).
void page_rows(file& f, const table_def& t, uint32_t page_no, std::vector<uint32_t>& out, page_ref& p,
               data_page_info& info) {
  // Cleared first so that the early returns leave no rows of an earlier page behind. `out` is only
  // appended to, which lets table_row_pointers gather all pages in one list.
  info = data_page_info();
  p = f.read(page_no);
  if ((*p)[0] != 0x01) return;  // the map may list pages since reused
  data_page_info di = decode_data_page(f.fmt(), *p, page_no);
  if (di.owner != t.page) return;
  info = std::move(di);
  for (size_t r = 0; r < info.rows.size(); ++r) {
    const row_slot& s = info.rows[r];
    // Skipping overflow targets here keeps a moved row from being listed twice, since its lookup
    // slot already supplies the target's pointer.
    if (s.deleted()) continue;  // deleted rows, and the targets of overflow pointers
    if (s.lookup()) {
      // The slot holds only the pointer to where the grown row went.
      if (s.size() < 4) fail_damaged("an overflow row is too short");
      out.push_back(get_u32(p->data() + s.start));
      continue;
    }
    out.push_back(make_row_ptr(page_no, static_cast<uint8_t>(r)));
  }
}

}  // namespace

std::vector<uint32_t> table_row_pointers(file& f, const table_def& t) {
  std::vector<uint32_t> out;
  page_ref page;
  data_page_info info;
  for (uint32_t p : read_usage_map(f, t.owned_map)) page_rows(f, t, p, out, page, info);
  return out;
}

// The page list is read once, so pages the table gains later are not visited.
row_cursor::row_cursor(file& f, const table_def& t) : f_(f), t_(t), pages_(read_usage_map(f, t.owned_map)) {}

bool row_cursor::load_page() {
  while (page_index_ < pages_.size()) {
    // page_rows appends, so the previous page's pointers must go first. The loop passes over pages
    // that yield no rows; false means the page list is used up.
    rows_.clear();
    row_index_ = 0;
    page_no_ = pages_[page_index_++];
    page_rows(f_, t_, page_no_, rows_, page_, info_);
    if (!rows_.empty()) return true;
  }
  return false;
}

bool row_cursor::next(std::vector<value>& out) {
  if (row_index_ >= rows_.size() && !load_page()) return false;
  current_ = rows_[row_index_++];
  const uint32_t r = row_ptr_row(current_);
  // An overflow pointer usually leads to another page, whose bytes are not at hand, so it takes
  // the slower path below. The index is tested before the slot is looked at.
  if (row_ptr_page(current_) == page_no_ && r < info_.rows.size() && !info_.rows[r].lookup()) {
    // On the page in hand, whose row offsets were checked when it was loaded.
    const row_slot& s = info_.rows[r];
    // `page_` holds the page between calls, so its rows are decoded without reading it again.
    out = decode_row(f_, t_, std::span<const uint8_t>(page_->data() + s.start, s.size()));
    return true;
  }
  out = read_row_values(f_, t_, current_);
  return true;
}

std::vector<value> read_row_values(file& f, const table_def& t, uint32_t ptr) {
  // The row returned by read_live_row is a temporary that lasts until decode_row has finished, so
  // the span over its bytes stays valid throughout.
  return decode_row(f, t, read_live_row(f, ptr).bytes);
}

}  // namespace jet
