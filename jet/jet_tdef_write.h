// Table definitions (TDEF) as the writer lays them out: the definition of a new table
// from its columns and indexes, split over as many definition pages as it needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/jet_format.h"

namespace jet {

// Column type codes as the file stores them.
namespace coltype {
inline constexpr uint8_t boolean = 0x01, byte = 0x02, integer = 0x03, long_int = 0x04, currency = 0x05, single = 0x06,
                         dbl = 0x07, datetime = 0x08, binary = 0x09, text = 0x0A, ole = 0x0B, memo = 0x0C, guid = 0x0F,
                         numeric = 0x10;
}

// Column flags: fixed length, may be null / updatable, auto-increment long. Engine-made
// system tables also carry 0x10 on every column and 0x20 on their SID/Owner columns.
namespace colflag {
inline constexpr uint8_t fixed = 0x01, nullable = 0x02, auto_long = 0x04, system = 0x10, sid = 0x20;
}
inline constexpr uint8_t colext_compressed = 0x01;

struct tdef_column {
  std::u16string name;
  uint8_t type = 0;
  uint16_t col_num = 0;       // physical number: row order and null-mask bit
  uint16_t var_index = 0;     // var columns: position in the offset table; fixed: var columns before it
  uint16_t fixed_offset = 0;  // fixed columns: offset in the fixed area
  uint16_t length = 0;        // bytes (text: 2 per character); 0 for memo / OLE
  uint8_t flags = 0;
  uint8_t ext_flags = 0;
  uint8_t precision = 0;  // Decimal only (in place of the sort order)
  uint8_t scale = 0;
  uint32_t owned_map = 0;  // memo / OLE: row pointers of the long-value page maps
  uint32_t free_map = 0;
};

struct tdef_index {
  std::u16string name;
  std::vector<uint16_t> columns;  // col_num of each key column
  std::vector<uint8_t> order;     // per key column: 0x01 ascending, 0x02 descending; empty: all ascending
  uint32_t usage_map = 0;         // row pointer of the index's page map
  uint32_t first_page = 0;        // root page
  uint8_t flags = 0;              // 0x01 unique, 0x02 ignore nulls, 0x08 required, 0x80 always
  uint8_t index_type = 0;         // 1 primary key, 2 foreign key, 0 other
  // A relationship's index: 1 on the referenced table, 2 on the referencing one; the
  // other table's definition page and logical index number.
  uint8_t rel_table_type = 0;
  int32_t rel_index = -1;
  uint32_t rel_table_page = 0;
  // A relationship's index: what changes to the referenced row do to the referencing
  // rows (updates: 1 cascade; deletes: 1 cascade, 2 set null), as its attributes say.
  uint8_t cascade_updates = 0, cascade_deletes = 0;
  // The logical index number; -1: the same as the physical one (no shared entry came
  // before it). Fixed once given, since the other side of a relationship refers to it.
  int32_t number = -1;
  uint16_t uses = 0;  // an entry of tdef_table::shared: the physical index it stands on
};

struct tdef_table {
  bool system = false;
  uint8_t sort_version = 0;  // of the columns' General sort order: 0 legacy, 1 Access 2010+
  uint32_t row_count = 0;
  uint32_t next_autonumber = 0;
  uint16_t max_cols = 0;
  uint32_t owned_map = 0;
  uint32_t free_map = 0;
  // The engine writes its own tables' column descriptors sorted by name, each with
  // ordinal position 0 (so that their fields list alphabetically). Access writes a
  // user table's descriptors in column order, each with its ordinal position (DAO's
  // Field.OrdinalPosition, the order Access shows and SELECT * returns).
  bool engine_layout = false;
  std::vector<tdef_column> columns;  // any order
  std::vector<tdef_index> indexes;   // in physical-number order
  // Logical indexes without a B-tree of their own: the referenced side of a relationship
  // points at the table's unique index over the related columns, as Access does it.
  std::vector<tdef_index> shared;
};

// True for the column types stored in the fixed area of a row.
bool is_fixed_type(uint8_t type);
// The fixed-area size of a fixed type (Boolean: 0, it lives in the null mask).
uint16_t fixed_type_size(uint8_t type);

// Assigns col_num, var_index and fixed_offset in the given order; a column is variable
// when its flags lack colflag::fixed.
void lay_out_columns(std::vector<tdef_column>& cols);

// The whole definition as one buffer, starting with the 8-byte header of its first page.
std::vector<uint8_t> build_tdef(const format& fmt, const tdef_table& t);

// Splits a definition buffer into pages: `pages` are the page numbers to use (the first
// is the table's). Each continuation page has its own 8-byte header.
std::vector<std::vector<uint8_t>> split_tdef(const format& fmt, const std::vector<uint8_t>& def,
                                             const std::vector<uint32_t>& pages);
// How many pages a definition of this size needs.
uint32_t tdef_page_count(const format& fmt, size_t def_size);

}  // namespace jet
