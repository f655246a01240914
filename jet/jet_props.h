// Properties of objects and of their columns, as MSysObjects.LvProp keeps them
// ("MR2\0" / "KKD\0", then a name list and one block per object and per column).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jet/jet_format.h"
#include "jet/jet_value.h"

namespace jet {

struct property {
  std::u16string name;
  uint8_t type = 0;  // column type code of the value (1 Boolean, 4 Long, 10 Text, ...)
  bool ddl = false;  // set by DDL (cannot be removed in Access's user interface)
  value v;
};

struct property_map {
  std::u16string object;  // empty for the object itself; else a column's name
  std::vector<property> items;
  const property* find(std::u16string_view name) const;  // case-insensitive
};

struct object_properties {
  property_map own;                                            // of the table/query itself
  std::vector<property_map> columns;                           // one per column that has properties
  const property_map* column(std::u16string_view name) const;  // case-insensitive
};

// Decodes a property blob. An empty blob gives no properties; a damaged one 3049.
object_properties decode_properties(const format& fmt, std::span<const uint8_t> blob, uint16_t code_page);

// The value of a property as the text DAO would show ("Yes"/"No" for Boolean, digits for
// numbers, the text itself).
std::u16string property_text(const property& p);

}  // namespace jet
