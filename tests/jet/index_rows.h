// Tables, indexes and rows shared by the index tests: every indexable type, text of
// many scripts, numbers of both signs, dates on both sides of 1900 and 2100.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "jet/jet_database.h"
#include "jet/jet_error.h"
#include "jet/jet_index_check.h"
#include "jet/jet_text.h"
#include "jet/jet_writer.h"

namespace jet_test {

using namespace jet;

// Gives the number of the jet error that f throws, or 0 when f returns normally, so a test can
// compare one value for both success and refusal. Exceptions of other types are not caught here
// and reach the test framework.
inline int error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const error& e) {
    return e.number();
  }
  return 0;
}

inline std::string report_text(const index_check_report& r) {
  std::string s;
  for (const auto& p : r.problems) s += p + "\n";
  return s;
}

inline index_check_report check_file(const std::string& path) {
  auto db = database::open(path, {});
  return check_indexes(*db);
}

// The order is a contract: row_of fills its values by position, and tests overwrite row[0] as Id
// and row[1] as Name. A field moved or added here needs the same change there.
inline std::vector<field_spec> all_types() {
  auto f = [](const char16_t* n, field_type t, uint32_t size = 0) {
    field_spec s;
    s.name = n;
    s.type = t;
    s.size = size;
    return s;
  };
  return {f(u"Id", field_type::long_int),   f(u"Name", field_type::text, 60),  f(u"Amount", field_type::dbl),
          f(u"When", field_type::datetime), f(u"Price", field_type::currency), f(u"Small", field_type::integer),
          f(u"Tiny", field_type::byte),     f(u"Ratio", field_type::single),   f(u"Flag", field_type::boolean),
          f(u"Notes", field_type::memo)};
}

inline std::vector<index_spec> all_indexes() {
  auto ix = [](const char16_t* n, std::vector<std::u16string> cols, bool unique = false) {
    index_spec s;
    s.name = n;
    s.fields = std::move(cols);
    s.unique = unique;
    return s;
  };
  index_spec pk = ix(u"PrimaryKey", {u"Id"});
  pk.primary = true;
  index_spec desc = ix(u"ByWhenDesc", {u"When", u"Id"});
  // One flag for each entry of fields: When runs downwards while Id, within equal dates, runs
  // upwards.
  desc.descending = {true, false};
  return {pk,
          ix(u"ByName", {u"Name", u"Id"}, true),
          ix(u"ByAmount", {u"Amount"}),
          desc,
          ix(u"ByPrice", {u"Price"}),
          ix(u"BySmall", {u"Small", u"Tiny"}),
          ix(u"ByRatio", {u"Ratio"}),
          ix(u"ByFlag", {u"Flag"})};
}

// Text of many scripts, cases and accents; the row number keeps every name distinct.
inline std::u16string name_of(uint32_t i) {
  static const std::u16string words[] = {u"alpha",    u"Alpha", u"ÄRGER",      u"été",    u"Ωμέγα", u"Кириллица",
                                         u"漢字かな", u"±§€¤",  u"mIxEd CaSe", u"  lead", u"zz"};
  return words[i % 11] + u" " + from_utf8(std::to_string(i));
}

inline std::vector<value> row_of(uint32_t i) {
  const double sign = i % 2 ? -1.0 : 1.0;
  // Dates from before 1900 to after 2100.
  const double when = -20000.0 + double(i % 90000) * 1.37 + 0.25;
  // 1000003 is prime, so Ids stay distinct until i * 7919 overflows 32 bits, beyond row 542000.
  // They also arrive out of order: row 1 gives -492081, row 126 gives 497794, and row 127 wraps to
  // -494290. Small, Tiny and Flag repeat on purpose of their modulus, and Ratio is null in each
  // thirteenth row, row 0 included.
  return {value::from_int32(int32_t(i * 7919 % 1000003) - 500000),
          value::from_text(name_of(i)),
          value::from_double(sign * double(i) / 8.0),
          value::from_datetime(when),
          value::from_currency(int64_t(sign * double(i) * 10000.0 + 1234)),
          value::from_int16(int16_t(i % 60000 - 30000)),
          value::from_byte(uint8_t(i % 256)),
          i % 13 ? value::from_single(float(sign * double(i) * 0.5)) : value::null(),
          value::from_bool(i % 3 == 0),
          value::from_text(u"note")};
}

}  // namespace jet_test
