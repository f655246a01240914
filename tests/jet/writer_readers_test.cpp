// The writer's files read by the two independent readers: mdbtools (mdb-ver,
// mdb-schema, mdb-prop, mdb-export) and npm's mdb-reader. One table of every writable
// type and 10,000 rows (non-ASCII text, with surrogate pairs where the file holds
// Unicode and within code page 1252 in Jet 3, 1 MB memo and OLE values, nulls, extreme
// numbers and dates), for Jet 3, Jet 4 and ACE; then reopened, appended to and read again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "fixtures/testdata.h"
#include "support/test_support.h"
#include "jet/jet_bytes.h"
#include "jet/jet_database.h"
#include "jet/jet_error.h"
#include "jet/jet_text.h"
#include "jet/jet_usage_map.h"
#include "jet/jet_writer.h"
#include "jet/writer_test_util.h"

using namespace jet;
using namespace jet_test;

namespace {

// Rows 9000 and 9001 carry big values in cell(), so fewer than 9002 rows would lose the second big
// OLE and the second big memo.
constexpr int row_total = 10000;
constexpr int appended = 100;
constexpr size_t one_mb = 1 << 20;

// The values index the vector from fields(), the columns of a CSV row and the fields of an
// mdb-reader line alike, so this order must match the list in fields(). c_count stays last to give
// the number of columns.
enum col { c_id, c_flag, c_b, c_i, c_l, c_cy, c_s, c_d, c_dt, c_bin, c_t, c_t1, c_ole, c_m, c_count };

std::vector<field_spec> fields() {
  auto f = [](const char16_t* n, field_type t, uint32_t size = 0) {
    field_spec s;
    s.name = n;
    s.type = t;
    s.size = size;
    return s;
  };
  std::vector<field_spec> v = {
      f(u"id", field_type::long_int),     f(u"flag", field_type::boolean), f(u"b", field_type::byte),
      f(u"i", field_type::integer),       f(u"l", field_type::long_int),   f(u"cy", field_type::currency),
      f(u"s", field_type::single),        f(u"d", field_type::dbl),        f(u"dt", field_type::datetime),
      f(u"bin", field_type::binary, 16),  f(u"t", field_type::text, 100),  f(u"t1", field_type::text, 1),
      f(u"ole", field_type::long_binary), f(u"m", field_type::memo),
  };
  // The writer numbers the rows itself: append_rows never sets this field, and the checks expect
  // the row's index plus one.
  v[c_id].auto_increment = true;
  v[c_id].required = true;
  v[c_id].description = u"Row number";
  // cell() gives this field an empty text, distinct from null, in rows such as 1 and 11.
  v[c_t].allow_zero_length = true;
  // The inner quotes are part of the stored default, and mdb-prop is expected to print them back.
  // Defaults are tested as properties only: append_rows sets each field but the id, so a null
  // stays null and is not replaced.
  v[c_t].default_value = u"\"none\"";
  v[c_t].format = u">";
  // cell() has no null case for this field, so the required flag is met in each row.
  v[c_t1].required = true;
  v[c_i].default_value = u"0";
  v[c_dt].default_value = u"Now()";
  v[c_dt].format = u"Short Date";
  v[c_m].description = u"Notes \u00E9";
  v[c_m].allow_zero_length = true;
  return v;
}

// The row number shifts the pattern, so the big values of rows 10 and 9000 differ. Within one
// value the bytes repeat every 2048, as 2048 * 31 / 8 is a multiple of 256.
bytes big_bytes(int r) {
  bytes b(one_mb);
  for (size_t k = 0; k < b.size(); ++k) b[k] = uint8_t((k * 31 + r) >> 3);
  return b;
}

// Jet 3 files keep text in code page 1252: their values stay within it.
bool code_page_text = false;

std::u16string big_text(int r) {
  // 1 MB of UTF-16: mixed scripts, surrogate pairs included (Jet 3: 1 MB of 1252).
  const std::u16string piece = code_page_text ? u"Stra\u00DFe \u20AC \u0152uvre text "
                                              : u"Stra\u00DFe \U0001F600 \u4E2D\u6587 text ";
  // The running number after each piece (row plus length so far) makes the stretches of text
  // differ, so chunks joined in the wrong order show up in the comparison.
  std::u16string s;
  while (s.size() < one_mb / 2) s += piece + from_utf8(std::to_string(r + s.size()));
  s.resize(code_page_text ? one_mb : one_mb / 2);
  // The cut can fall between the halves of a surrogate pair. A high half left alone at the end has
  // no valid UTF-8 form, so it gives way to a plain letter.
  if (s.back() >= 0xD800 && s.back() <= 0xDBFF) s.back() = u'x';
  return s;
}

// The value of field c in row r (r counts from 0; appended rows continue the count).
value cell(int r, int c) {
  // The value depends on r, c and code_page_text alone, so writer and checks call this separately
  // and need no stored copy of the rows. In each case the single-row extremes and big values are
  // tested before the general rule.
  switch (c) {
    // Null stands for "assigned by the writer"; the checks compare the id with the row number
    // before they look at this value.
    case c_id: return value();
    case c_flag: return value::from_bool(r % 2);
    case c_b: return r % 7 == 0 ? value() : value::from_byte(uint8_t(r % 256));
    case c_i:
      // Multiples of 5 take the limits of the type: row 5 holds 32767 and row 10 holds -32768.
      // Other rows spread over the range, row 1 giving 37 - 32768 = -32731.
      return r % 5 == 0 ? value::from_int16(r % 2 ? 32767 : -32768)
                        : value::from_int16(int16_t((r * 37) % 65536 - 32768));
    case c_l:
      if (r == 1) return value::from_int32(std::numeric_limits<int32_t>::min());
      if (r == 2) return value::from_int32(std::numeric_limits<int32_t>::max());
      // The product is formed in 64 bits and the result fits 32: the last appended row, 10099,
      // gives 1057658171 - 500000000 = 557658171.
      return value::from_int32(int32_t(int64_t(r) * 104729 - 500000000));
    case c_cy:
      // Currency is an integer count of ten-thousandths, so this is 999999999999.9999 and row 4 is
      // its negative.
      if (r == 3) return value::from_currency(int64_t(999999999999) * 10000 + 9999);
      if (r == 4) return value::from_currency(-int64_t(999999999999) * 10000 - 9999);
      // Subtracting 2^40 gives both signs: the values are negative up to row 8906 and positive
      // from row 8907.
      return value::from_currency(int64_t(r) * 123456789 - (int64_t(1) << 40));
    case c_s: return r % 11 == 0 ? value() : value::from_single(float(r) * 0.25f - 100.0f);
    case c_d:
      if (r == 5) return value::from_double(1.7976931348623157e308);
      if (r == 6) return value::from_double(-2.2250738585072014e-308);
      return value::from_double(r * 1.25 - 3000.5);
    case c_dt:
      if (r == 7) return value::from_datetime(-657434.0);                    // 0100-01-01
      if (r == 8) return value::from_datetime(2958465.0 + 86399.0 / 86400);  // 9999-12-31 23:59:59
      if (r == 9) return value();
      return value::from_datetime(36526.0 + r + double((r * 17) % 86400) / 86400.0);
    case c_bin: {
      if (r % 13 == 0) return value();
      // Lengths run from 0 to 16, the declared size of the field. Row 17 gives a value of no bytes
      // that is not null.
      bytes b(size_t(r % 17));
      for (size_t k = 0; k < b.size(); ++k) b[k] = uint8_t(r + k);
      return value::from_binary(b);
    }
    case c_t:
      // The order of the tests decides rows that match several: row 81 is null although 81 % 10 is
      // 1, and row 21 is empty although it divides by 3.
      if (r % 9 == 0) return value();
      if (r % 10 == 1) return value::from_text(u"");
      if (r % 3 == 0) return value::from_text(u"row " + from_utf8(std::to_string(r)));
      if (code_page_text)
        return value::from_text(u"Zeile " + from_utf8(std::to_string(r)) + u" \u00E4\u00F6\u00FC \u20AC \u0153 \u2122");
      return value::from_text(u"Zeile " + from_utf8(std::to_string(r)) +
                              u" \u00E4\u00F6\u00FC \u20AC \U0001F600 \u4E2D\u6587");
    case c_t1: return value::from_text(r % 3 ? u"x" : u"\u00E9");
    case c_ole:
      // This must come before the null rule, since 9000 divides by 4 and would otherwise be null.
      if (r == 10 || r == 9000) return value::from_binary(big_bytes(r));
      if (r % 4 == 0) return value();
      {
        bytes b(size_t((r * 13) % 300));
        for (size_t k = 0; k < b.size(); ++k) b[k] = uint8_t(k ^ r);
        return value::from_binary(b);
      }
    case c_m:
      // Tested before the null rule for the same reason: 9001 % 4 is 1.
      if (r == 11 || r == 9001) return value::from_text(big_text(r));
      if (r % 4 == 1) return value();
      return value::from_text(
          std::u16string(size_t((r * 7) % 500), (code_page_text ? u"abc\u00E9\u00FE" : u"abc\u00E9\u0416")[r % 5]));
  }
  return value();
}

// Appends rows from up to but not including to. Each row goes through begin_row, one set per field
// and commit. Fields start at 1 because field 0 is the automatic number.
void append_rows(table_writer& t, int from, int to) {
  for (int r = from; r < to; ++r) {
    t.begin_row();
    for (int c = 1; c < c_count; ++c) t.set(size_t(c), cell(r, c));
    t.commit();
  }
}

// Upper case, to match the hex that node_script writes and the text expected from mdb-export.
std::string hex(const bytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  s.reserve(2 * b.size());
  for (uint8_t x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

// The civil date and time of an OLE date, as "%Y-%m-%d %H:%M:%S".
std::string ole_text(double ole) {
  double day = std::floor(ole);
  double frac = std::fabs(ole - day);
  // In an OLE date the fraction counts forward from the day even when the day is negative, so the
  // day is cut toward zero: -1.25 is day -1 at 06:00, where floor would give day -2.
  if (ole < 0) {
    day = std::ceil(ole);
    frac = std::fabs(ole - day);
  }
  // Rounding is needed because a time such as 86399/86400 has no exact binary form and truncation
  // could lose a second.
  int64_t secs = int64_t(std::llround(frac * 86400.0));
  int64_t z = int64_t(day) + 693594 + 306 - 1;  // days since 0000-03-01
  // civil_from_days on days since 1970-01-01
  int64_t days = int64_t(day) - 25569;
  // Shifts the count to start at 0000-03-01, so that the leap day ends the year and 400-year eras
  // of 146097 days divide evenly. For 36526 this gives 730425: era 4, day of era 146037, year of
  // era 399, day of year 306.
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned doe = unsigned(days - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = int64_t(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. Day of year 306 gives mp 10, hence day 1 and month 1.
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next civil year: 1999 from the step above becomes 2000, so
  // 36526 reads 2000-01-01.
  y += m <= 2;
  (void)z;
  char buf[64];
  snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", (long long)y, m, d, (long long)(secs / 3600),
           (long long)(secs / 60 % 60), (long long)(secs % 60));
  return buf;
}

// Prints exactly, without passing through floating point: -12345 becomes "-1.2345" and 5 becomes
// "0.0005".
std::string cy_text(int64_t scaled) {
  bool neg = scaled < 0;
  // Negated as unsigned, because negating the smallest int64_t as signed would overflow.
  uint64_t u = neg ? 0 - uint64_t(scaled) : uint64_t(scaled);
  char buf[64];
  snprintf(buf, sizeof buf, "%s%llu.%04llu", neg ? "-" : "", (unsigned long long)(u / 10000),
           (unsigned long long)(u % 10000));
  return buf;
}

// The tolerance is relative to want, so a want of zero accepts only an exact match, as in row 400
// of the single field.
bool near(long double got, long double want, long double rel) {
  if (got == want) return true;
  return std::fabs(got - want) <= rel * std::fabs(want);
}

// Compares one exported field with the value written; big values may be cut by
// mdb-export, so those compare as a prefix of at least 64 KB.
void expect_export(const csv_field& f, const value& v, int c, int r, int64_t id) {
  SCOPED_TRACE("row " + std::to_string(r) + " field " + std::to_string(c));
  // Must precede the null test: cell() gives null for the id, while the export holds a number.
  if (c == c_id) {
    EXPECT_EQ(f.text, std::to_string(id));
    return;
  }
  // A null is exported as an empty field without quotes.
  if (v.is_null() && c != c_flag) {
    EXPECT_TRUE(f.text.empty() && !f.quoted) << f.text.substr(0, 40);
    return;
  }
  switch (c) {
    case c_flag: EXPECT_EQ(f.text, v.as_bool() ? "1" : "0"); break;
    case c_b:
    case c_i:
    case c_l: EXPECT_EQ(f.text, std::to_string(v.as_int())); break;
    case c_cy:
      // Both sides are parsed from decimal text, so a different count of trailing zeros in the
      // export does not matter.
      EXPECT_TRUE(
          near(std::strtold(f.text.c_str(), nullptr), std::strtold(cy_text(v.as_int()).c_str(), nullptr), 1e-15L))
          << f.text;
      break;
    case c_s: EXPECT_TRUE(near(std::strtold(f.text.c_str(), nullptr), v.as_single(), 1e-6L)) << f.text; break;
    case c_d: EXPECT_TRUE(near(std::strtold(f.text.c_str(), nullptr), v.as_double(), 1e-14L)) << f.text; break;
    case c_dt:
      // mdbtools prints neither the year 100 nor 9999 (it shows "1900-01-00");
      // mdb-reader checks those.
      if (v.as_double() >= 61 && v.as_double() < 2958465) {
        EXPECT_EQ(f.text, ole_text(v.as_double()));
      } else {
        EXPECT_FALSE(f.text.empty());
      }
      break;
    case c_bin:
    case c_ole: {
      // The cut applies to row 250, for example: its 12 bytes start at 250, the seventh wraps to
      // 0, and only six are expected.
      bytes b = v.as_binary();
      // mdb-export ends a Binary (not an OLE) value at its first zero byte.
      if (c == c_bin) b.resize(size_t(std::find(b.begin(), b.end(), 0) - b.begin()));
      std::string want = hex(b);
      // Only the big values pass 200000 hex digits; the others have at most 299 bytes, or 598
      // digits, and must match in full.
      if (want.size() > 200000 && f.text.size() >= 65536 && f.text.size() < want.size())
        EXPECT_EQ(want.compare(0, f.text.size(), f.text), 0);
      else EXPECT_EQ(f.text, want);
      break;
    }
    default: {
      // mdbtools reads text as UCS-2: each half of a surrogate pair comes out as '?', as
      // it does for Access-made files.
      std::u16string t = v.as_text();
      // Works on UTF-16 units before the conversion, so one pair becomes two question marks rather
      // than one.
      for (auto& ch : t)
        if (ch >= 0xD800 && ch <= 0xDFFF) ch = u'?';
      std::string want = to_utf8(t);
      // mdb-export writes an empty text like a null one.
      if (!want.empty()) {
        EXPECT_TRUE(f.quoted);
      }
      if (want.size() > 200000 && f.text.size() >= 65536 && f.text.size() < want.size())
        EXPECT_EQ(want.compare(0, f.text.size(), f.text), 0);
      else EXPECT_EQ(f.text, want);
    }
  }
}

// What node's mdb-reader reads, as one line per row: fields separated by tabs; text
// as UTF-8 escaped as JSON, binary as hex, dates as ISO text, numbers as JSON.
const char* node_script = R"JS(
const fs = require('fs');
let M = require(process.argv[2]); if (M.default) M = M.default;
const r = new M(fs.readFileSync(process.argv[3]));
const t = r.getTable(process.argv[4]);
const out = [];
out.push(JSON.stringify(t.getColumnNames()));
out.push(String(t.rowCount));
for (const row of t.getData()) {
  const f = [];
  for (const k of t.getColumnNames()) {
    const v = row[k];
    if (v === null || v === undefined) f.push('N');
    else if (Buffer.isBuffer(v)) f.push('B' + v.toString('hex').toUpperCase());
    else if (v instanceof Date) f.push('D' + v.toISOString());
    else f.push('V' + JSON.stringify(v));
  }
  out.push(f.join('\t'));
}
fs.writeFileSync(process.argv[5], out.join('\n') + '\n');
)JS";

// Builds what JSON.stringify gives for the test texts: quotes, backslashes and control characters
// are escaped, and other characters stay as raw UTF-8.
std::string json_string(const std::string& utf8) {
  std::string o = "\"";
  for (unsigned char ch : utf8) {
    if (ch == '"') o += "\\\"";
    else if (ch == '\\') o += "\\\\";
    else if (ch < 0x20) {
      char b[8];
      snprintf(b, sizeof b, "\\u%04x", ch);
      o += b;
    } else o += char(ch);
  }
  return o + "\"";
}

// The parameter is the version byte given to the writer: 0 for Jet 3, 1 for Jet 4, 2 for ACE. The
// three check methods each read a closed file from disk and compare it with cell(), so they need
// no state from the writing step.
class writer_readers : public ::testing::TestWithParam<uint8_t> {
 protected:
  void SetUp() override {
    if (!have_tool("mdb-export") || !have_tool("node")) GTEST_SKIP() << "mdbtools or node is not installed";
    // cell() and big_text() read this global, so it must be set before the first row is written
    // and stay the same until the last check.
    code_page_text = GetParam() == 0;
  }
  // The flag outlives the fixture object, so it is put back for the tests that run later in the
  // same process.
  void TearDown() override { code_page_text = false; }
  std::string ext() const { return GetParam() == 2 ? ".accdb" : ".mdb"; }

  void check_mdbtools(const std::string& path, int rows) {
    std::string q = sh_quote(path);
    EXPECT_EQ(run("mdb-ver " + q), GetParam() == 0 ? "JET3\n" : GetParam() == 1 ? "JET4\n" : "ACE12\n");
    std::string schema = run("mdb-schema " + q + " 2>/dev/null");
    // Each line is searched for on its own, so neither the order of the columns nor the rest of
    // the schema is checked here. A comma right after the type shows that no NOT NULL follows.
    for (const char* line : {"[id]\t\t\tLong Integer NOT NULL", "[flag]\t\t\tBoolean NOT NULL", "[b]\t\t\tByte,",
                             "[i]\t\t\tInteger,", "[cy]\t\t\tCurrency,", "[s]\t\t\tSingle,", "[d]\t\t\tDouble,",
                             "[dt]\t\t\tDateTime,", "[bin]\t\t\tBinary,", "[t]\t\t\tText (100),",
                             "[t1]\t\t\tText (1) NOT NULL,", "[ole]\t\t\tOLE (255),", "[m]\t\t\tMemo/Hyperlink (255)"})
      EXPECT_NE(schema.find(line), std::string::npos) << line << "\n" << schema;
    std::string props = run("mdb-prop " + q + " Everything 2>/dev/null");
    for (const char* want : {"name: id\n\tRequired: yes\n", "\tDescription: Row number\n", "\tDefaultValue: \"none\"\n",
                             "\tFormat: >\n", "\tAllowZeroLength: yes\n", "\tDefaultValue: Now()\n",
                             "\tFormat: Short Date\n", "\tDescription: Notes \xC3\xA9\n", "\tDefaultValue: 0\n"})
      EXPECT_NE(props.find(want), std::string::npos) << want << "\n" << props;

    std::string out = run("mdb-export -b hex -T '%Y-%m-%d %H:%M:%S' " + q + " Everything");
    auto csv = parse_csv(out);
    // The extra row is the header, which is why data row r is read from csv[r + 1].
    ASSERT_EQ(csv.size(), size_t(rows + 1));
    ASSERT_EQ(csv[0].size(), size_t(c_count));
    for (int r = 0; r < rows; ++r) {
      const auto& row = csv[size_t(r + 1)];
      ASSERT_EQ(row.size(), size_t(c_count)) << r;
      for (int c = 0; c < c_count; ++c) expect_export(row[size_t(c)], cell(r, c), c, r, r + 1);
      // Stops at the first bad row instead of reporting thousands. HasFailure covers the whole
      // test, so a failure in an earlier check also ends this loop after one row.
      if (::testing::Test::HasFailure()) return;
    }
  }

  void check_mdb_reader(const std::string& path, int rows) {
    // The script's stream is a temporary in its own statement, so the file is flushed and closed
    // before node starts.
    temp_path js("read.js"), outp("read.out");
    { std::ofstream(js.str()) << node_script; }
    int st = 0;
    // The rows come back through a file; standard output and errors are captured but not compared,
    // and success is judged by the exit status.
    run("node " + sh_quote(js.str()) + " " + sh_quote(zvtest::mdb_reader_module()) + " " + sh_quote(path) +
            " Everything " + sh_quote(outp.str()) + " 2>&1",
        &st);
    ASSERT_EQ(st, 0);
    std::ifstream in(outp.str());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "[\"id\",\"flag\",\"b\",\"i\",\"l\",\"cy\",\"s\",\"d\",\"dt\",\"bin\",\"t\",\"t1\",\"ole\",\"m\"]");
    std::getline(in, line);
    EXPECT_EQ(line, std::to_string(rows));
    for (int r = 0; r < rows; ++r) {
      ASSERT_TRUE(bool(std::getline(in, line))) << r;
      std::vector<std::string> f;
      size_t a = 0;
      // Splitting on raw tabs and reading by line work because JSON.stringify escapes tabs and
      // line breaks inside text.
      while (true) {
        size_t b = line.find('\t', a);
        f.push_back(line.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) break;
        a = b + 1;
      }
      ASSERT_EQ(f.size(), size_t(c_count)) << r;
      for (int c = 0; c < c_count; ++c) {
        SCOPED_TRACE("row " + std::to_string(r) + " field " + std::to_string(c));
        value v = cell(r, c);
        const std::string& g = f[size_t(c)];
        if (c == c_id) {
          EXPECT_EQ(g, "V" + std::to_string(r + 1));
          continue;
        }
        if (c == c_flag) {
          EXPECT_EQ(g, v.as_bool() ? "Vtrue" : "Vfalse");
          continue;
        }
        // Here null has its own mark, N, so an empty text ("V" and two quotes) or an empty binary
        // ("B") is told apart from null, which the CSV check cannot do for text.
        if (v.is_null()) {
          EXPECT_EQ(g, "N");
          continue;
        }
        switch (c) {
          case c_b:
          case c_i:
          case c_l: EXPECT_EQ(g, "V" + std::to_string(v.as_int())); break;
          case c_cy:
            EXPECT_EQ(g, "V\"" + cy_text(v.as_int()) + "\"");
            break;  // mdb-reader gives currency as exact text
          case c_s: EXPECT_TRUE(near(std::strtold(g.c_str() + 1, nullptr), v.as_single(), 1e-7L)) << g; break;
          case c_d: EXPECT_TRUE(near(std::strtold(g.c_str() + 1, nullptr), v.as_double(), 1e-15L)) << g; break;
          case c_dt: {
            std::string want = ole_text(v.as_double());
            // Turns the blank between date and time into the T of ISO text. The 20 characters
            // compared are the D mark and the 19 of date and time; milliseconds and the zone are
            // left out, as in D2000-01-01T00:00:00 for row 0.
            want[10] = 'T';
            EXPECT_EQ(g.substr(0, 20), "D" + want) << g;
            break;
          }
          case c_bin:
          case c_ole: EXPECT_EQ(g, "B" + hex(v.as_binary())); break;
          default: EXPECT_EQ(g, "V" + json_string(to_utf8(v.as_text()))); break;
        }
      }
      if (::testing::Test::HasFailure()) return;
    }
  }

  // Reads the file back through this project's own reader and compares exactly, without the
  // tolerances the text output of the other tools needs.
  void check_jet(const std::string& path, int rows) {
    auto db = database::open(path, {});
    // The free-page map lists no page of the file: nothing was deleted.
    for (uint32_t pg : read_usage_map(db->pages(), make_row_ptr(1, 0))) ASSERT_GE(pg, db->pages().page_count());
    auto tv = db->open_table(u"Everything");
    EXPECT_EQ(tv.def.row_count, uint32_t(rows));
    auto cur = db->rows(tv);
    std::vector<value> got;
    for (int r = 0; r < rows; ++r) {
      ASSERT_TRUE(cur.next(got)) << r;
      EXPECT_EQ(got[c_id], value::from_int32(r + 1));
      for (int c = 1; c < c_count; ++c) {
        value want = cell(r, c);
        if (c == c_flag && want.is_null()) want = value::from_bool(false);
        ASSERT_EQ(got[size_t(c)], want) << "row " << r << " field " << c;
      }
    }
    // The cursor must end here: a surplus row would pass the loop above unnoticed.
    EXPECT_FALSE(cur.next(got));
  }
};

TEST_P(writer_readers, ten_thousand_rows_of_every_type) {
  temp_path p("everything" + ext());
  {
    create_options o;
    o.version_byte = GetParam();
    // The writer lives in its own block and is closed before the checks, which open the same path
    // anew.
    auto db = database_writer::create(p.str(), o);
    auto& t = db->create_table(u"Everything", fields());
    append_rows(t, 0, row_total);
    db->close();
  }
  check_jet(p.str(), row_total);
  check_mdbtools(p.str(), row_total);
  check_mdb_reader(p.str(), row_total);

  // Reopened: appended to, then read again by all three.
  {
    auto db = database_writer::open(p.str());
    // The table was created as "Everything"; the lower-case name also tests that lookup ignores
    // case.
    auto& t = db->table(u"everything");
    EXPECT_EQ(t.row_count(), uint64_t(row_total));
    // Starting at row_total keeps cell() and the automatic number in step: the first appended row
    // must get id 10001, so the counter has to survive closing and reopening.
    append_rows(t, row_total, row_total + appended);
    db->close();
  }
  check_jet(p.str(), row_total + appended);
  check_mdbtools(p.str(), row_total + appended);
  check_mdb_reader(p.str(), row_total + appended);
}

INSTANTIATE_TEST_SUITE_P(every_version, writer_readers, ::testing::Values(uint8_t(0), uint8_t(1), uint8_t(2)));

}  // namespace

namespace {

// Rows appended to the tables without indexes of files Access 97 wrote (one of them
// with overflow rows) stay readable, old and new, by jet/, mdbtools and mdb-reader.
class access97_append : public ::testing::TestWithParam<std::pair<const char*, const char16_t*>> {};

TEST_P(access97_append, rows_appended_are_read_by_every_reader) {
  ZV_NEED_TESTDATA("access");
  if (!have_tool("mdb-export") || !have_tool("node")) GTEST_SKIP() << "mdbtools or node is not installed";
  const auto [file, table] = GetParam();
  temp_path p(std::string("append_") + file);
  // Rows are appended to a copy, so the test data stays as it was.
  std::filesystem::copy_file(std::string(ZV_TESTDATA) + "/access/" + file, p.str());
  const std::string tname = to_utf8(table);
  // Runs mdb-export anew at each call, so the same lambda gives the state before and after the
  // append. The result includes the header row.
  auto exported = [&] { return parse_csv(run("mdb-export " + sh_quote(p.str()) + " " + sh_quote(tname))); };
  const auto before = exported();
  ASSERT_FALSE(before.empty());
  constexpr int added = 300;
  auto text_for = [](int r, size_t c, uint32_t size) {
    std::u16string s = u"neu \u00E9 " + from_utf8(std::to_string(r) + "/" + std::to_string(c));
    // Cut to the field's declared size, since the tables' fields may be shorter than the text. The
    // checks call the same function and so expect the same cut.
    if (s.size() > size) s.resize(size);
    return s;
  };
  std::vector<field_spec> fs;
  {
    auto db = database_writer::open(p.str());
    auto& t = db->table(table);
    // Kept outside the block because the checks need the field sizes after the writer is gone.
    fs = t.fields();
    for (int r = 0; r < added; ++r) {
      t.begin_row();
      for (size_t c = 0; c < fs.size(); ++c) {
        // The test can only fill text fields, so a sample table with another type stops it here.
        ASSERT_EQ(fs[c].type, field_type::text);
        t.set(c, value::from_text(text_for(r, c, fs[c].size)));
      }
      t.commit();
    }
    db->close();
  }
  // jet/: the old rows as they were, then the new ones.
  auto db = database::open(p.str(), {});
  auto tv = db->open_table(table);
  auto cur = db->rows(tv);
  std::vector<value> row;
  size_t n = 0;
  while (cur.next(row)) {
    // before counts the header too, so there are before.size() - 1 old rows. With 10 old rows
    // before.size() is 11, and n = 10 is new row 0.
    if (n + 1 >= before.size()) {
      int r = int(n + 1 - before.size());
      for (size_t c = 0; c < fs.size(); ++c) EXPECT_EQ(row[c], value::from_text(text_for(r, c, fs[c].size))) << n;
    }
    ++n;
  }
  EXPECT_EQ(n, before.size() - 1 + added);
  // mdbtools: every old row unchanged, the new rows after them.
  const auto after = exported();
  ASSERT_EQ(after.size(), before.size() + added);
  // Starts at 0, so the header with the column names is compared as well.
  for (size_t i = 0; i < before.size(); ++i)
    for (size_t c = 0; c < before[i].size(); ++c) EXPECT_EQ(after[i][c].text, before[i][c].text) << i;
  for (int r = 0; r < added; ++r)
    for (size_t c = 0; c < fs.size(); ++c)
      EXPECT_EQ(after[before.size() + size_t(r)][c].text, to_utf8(text_for(r, c, fs[c].size)));
  // mdb-reader: the row count and the last row.
  temp_path js("count.js");
  {
    std::ofstream(js.str())
        << "let M = require(process.argv[2]); if (M.default) M = M.default;\n"
           "const t = new M(require('fs').readFileSync(process.argv[3])).getTable(process.argv[4]);\n"
           "const d = t.getData(); console.log(t.rowCount, d.length, JSON.stringify(Object.values(d[d.length - 1])));\n";
  }
  std::string want_last = "[";
  for (size_t c = 0; c < fs.size(); ++c)
    want_last += (c ? "," : "") + json_string(to_utf8(text_for(added - 1, c, fs[c].size)));
  want_last += "]";
  const std::string total = std::to_string(before.size() - 1 + added);
  // The whole output must match, with errors merged in, so even a warning from node fails the
  // test. The total appears twice: once as the table's stored row count and once as the number of
  // rows read.
  EXPECT_EQ(run("node " + sh_quote(js.str()) + " " + sh_quote(zvtest::mdb_reader_module()) + " " + sh_quote(p.str()) +
                " " + sh_quote(tname) + " 2>&1"),
            total + " " + total + " " + want_last + "\n");
}

INSTANTIATE_TEST_SUITE_P(samples, access97_append,
                         ::testing::Values(std::make_pair("jackcess_overflowTestV1997.mdb", u"Table1"),
                                           std::make_pair("jackcess_queryTestV1997.mdb", u"Table1"),
                                           std::make_pair("jackcess_queryTestV1997.mdb", u"Table3")));

}  // namespace

namespace {

// Jet 3 rows keep one-byte field offsets and a jump table for each 256 bytes of row:
// rows of every length up to the limit, with fields null, empty and full on either side
// of each step, read alike by jet/, mdbtools and mdb-reader.
TEST(jet3_rows, every_length_across_the_jump_steps) {
  if (!have_tool("mdb-export") || !have_tool("node")) GTEST_SKIP() << "mdbtools or node is not installed";
  temp_path p("jumps97.mdb");
  constexpr size_t ncols = 8;
  std::vector<field_spec> fs;
  for (size_t c = 0; c < ncols; ++c) {
    field_spec f;
    f.name = u"c" + from_utf8(std::to_string(c));
    f.type = field_type::text;
    f.size = 255;
    f.allow_zero_length = true;
    fs.push_back(f);
  }
  // Row r: field c holds (r * 7 + c * 31) % 256 characters, null every fifth.
  auto cell97 = [](int r, size_t c) {
    // Each row has one or two nulls among its eight fields, and their place moves with r, so nulls
    // occur in every column, the first and last included.
    if ((r + int(c)) % 5 == 0) return value();
    // Lengths stay below the field size of 255, and each column has its own letter, so swapped
    // fields are noticed. Row 0 holds 713 characters in all, past two steps of 256; row 67 has an
    // empty field 1, since 469 + 31 = 500.
    return value::from_text(std::u16string(size_t((r * 7 + int(c) * 31) % 250), char16_t(u'a' + c)));
  };
  constexpr int rows = 400;
  {
    create_options o;
    o.version_byte = 0;
    auto db = database_writer::create(p.str(), o);
    auto& t = db->create_table(u"Jumps", fs);
    for (int r = 0; r < rows; ++r) {
      t.begin_row();
      for (size_t c = 0; c < ncols; ++c) t.set(c, cell97(r, c));
      t.commit();
    }
    db->close();
  }
  auto db = database::open(p.str(), {});
  auto tv = db->open_table(u"Jumps");
  auto cur = db->rows(tv);
  std::vector<value> row;
  for (int r = 0; r < rows; ++r) {
    ASSERT_TRUE(cur.next(row)) << r;
    for (size_t c = 0; c < ncols; ++c) ASSERT_EQ(row[c], cell97(r, c)) << r << "/" << c;
  }
  auto csv = parse_csv(run("mdb-export " + sh_quote(p.str()) + " Jumps"));
  ASSERT_EQ(csv.size(), size_t(rows + 1));
  for (int r = 0; r < rows; ++r)
    for (size_t c = 0; c < ncols; ++c) {
      value v = cell97(r, c);
      // Null and empty text look the same in the CSV, so both compare as empty here; the
      // mdb-reader check below separates them.
      ASSERT_EQ(csv[size_t(r + 1)][c].text, v.is_null() ? "" : to_utf8(v.as_text())) << r << "/" << c;
    }
  temp_path js("jumps.js");
  {
    std::ofstream(js.str())
        << "let M = require(process.argv[2]); if (M.default) M = M.default;\n"
           "const t = new M(require('fs').readFileSync(process.argv[3])).getTable('Jumps');\n"
           "for (const r of t.getData()) console.log(t.getColumnNames().map(k => r[k] === null ? 'N' : r[k].length).join(' '));\n";
  }
  std::string want;
  for (int r = 0; r < rows; ++r) {
    for (size_t c = 0; c < ncols; ++c) {
      value v = cell97(r, c);
      // Null is N and empty text is 0. Only lengths are compared with mdb-reader, since the
      // contents were already checked by the two readers above.
      want += (c ? " " : "") + (v.is_null() ? std::string("N") : std::to_string(v.as_text().size()));
    }
    want += "\n";
  }
  EXPECT_EQ(run("node " + sh_quote(js.str()) + " " + sh_quote(zvtest::mdb_reader_module()) + " " + sh_quote(p.str()) +
                " 2>&1"),
            want);
}

}  // namespace
