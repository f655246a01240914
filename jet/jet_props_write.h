// The prop_entry blob of an object (MSysObjects.LvProp): the properties of the object
// itself and of its columns (Required, AllowZeroLength, DefaultValue, Format,
// Description, ...), in the "MR2" form of Jet 4 and ACE or the "KKD" form of Jet 3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/jet_format.h"

namespace jet {

// Property data types as the blob stores them (the column type codes).
namespace proptype {
inline constexpr uint8_t boolean = 0x01, integer = 0x03, long_int = 0x04, text = 0x0A, memo = 0x0C, binary = 0x09;
}

struct prop_entry {
  std::u16string name;
  uint8_t type = proptype::text;
  bool ddl = false;            // set by the engine's own definition calls
  std::vector<uint8_t> value;  // stored bytes (text: UTF-16LE)

  static prop_entry boolean(std::u16string n, bool v, bool ddl);
  static prop_entry text(std::u16string n, const std::u16string& v, uint8_t type, bool ddl);
};

struct prop_group {
  std::u16string name;  // empty: the object itself; else a column name
  std::vector<prop_entry> props;
};

// The blob in the format's form ("MR2" and UCS-2 text, or "KKD" and code-page text);
// empty when no group has a prop_entry.
std::vector<uint8_t> build_property_blob(const format& fmt, const std::vector<prop_group>& groups);

}  // namespace jet
