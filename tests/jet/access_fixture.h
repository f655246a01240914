// The database the comparison with Access-written files uses: a user table with a field
// of every writable type (defaults, required, auto-increment, Format, Description) and
// rows holding compressed and uncompressed text and memos inline, on one long-value row
// and chained over pages.
#pragma once

#include <string>
#include <vector>

#include "jet/jet_writer.h"

namespace jet_test {

inline jet::field_spec all_types_field(std::u16string name, jet::field_type t, uint32_t size = 0) {
  jet::field_spec f;
  f.name = std::move(name);
  f.type = t;
  f.size = size;
  return f;
}

inline std::vector<jet::field_spec> all_types_fields() {
  using jet::field_type;
  std::vector<jet::field_spec> fs = {
      all_types_field(u"ID", field_type::long_int),    all_types_field(u"Flag", field_type::boolean),
      all_types_field(u"Small", field_type::byte),     all_types_field(u"Count", field_type::integer),
      all_types_field(u"Total", field_type::long_int), all_types_field(u"Price", field_type::currency),
      all_types_field(u"Ratio", field_type::single),   all_types_field(u"Measure", field_type::dbl),
      all_types_field(u"When", field_type::datetime),  all_types_field(u"Raw", field_type::binary, 16),
      all_types_field(u"Title", field_type::text, 50), all_types_field(u"Picture", field_type::long_binary),
      all_types_field(u"Notes", field_type::memo),
  };
  fs[0].auto_increment = true;
  fs[3].default_value = u"0";
  fs[3].required = true;
  fs[5].format = u"Currency";
  fs[8].default_value = u"Now()";
  fs[8].format = u"General Date";
  fs[10].description = u"The title";
  fs[10].allow_zero_length = true;
  fs[10].default_value = u"\"none\"";
  fs[12].allow_zero_length = true;
  return fs;
}

// Creates `path` (version byte 0, 1 or 2) with the table "Items".
inline void make_all_types(const std::string& path, uint8_t version, double now = 45000.5) {
  jet::create_options o;
  o.version_byte = version;
  o.clock = [now] { return now; };
  auto db = jet::database_writer::create(path, o);
  auto& t = db->create_table(u"Items", all_types_fields());
  std::u16string long_text, chained;
  for (int i = 0; i < 150; ++i) long_text += u"memo text ";  // past 1024 characters: one long-value row
  for (int i = 0; i < 1500; ++i) chained += u"chained \u00e9\u4e2d ";
  std::vector<uint8_t> pic(5000);
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = uint8_t(i * 7);
  using jet::value;
  for (int r = 0; r < 3; ++r) {
    t.begin_row();
    t.set(1, value::from_bool(r != 1));
    t.set(2, value::from_byte(uint8_t(r)));
    t.set(3, value::from_int16(int16_t(-r)));
    t.set(4, value::from_int32(100000 * r));
    t.set(5, value::from_currency(-123450 * r));
    t.set(6, value::from_single(1.5f * float(r)));
    t.set(7, value::from_double(3.25 * r));
    t.set(8, value::from_datetime(45000.25 + r));
    t.set(9, value::from_binary({1, 2, 3, uint8_t(r)}));
    t.set(10, value::from_text(r == 2 ? u"\u00fcnicode \u4e2d" : u"plain text"));
    if (r == 2) t.set(11, value::from_binary(pic));
    t.set(12, value::from_text(r == 0 ? u"short memo" : r == 1 ? long_text : chained));
    t.commit();
  }
  db->close();
}

}  // namespace jet_test
