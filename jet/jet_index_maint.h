// The indexes of one table kept up to date as rows are appended: each row's key for
// every index, the checks a unique or required index makes before the row is written,
// and the entries added once it is. Also the encoding of one column value as a key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jet/jet_format.h"
#include "jet/jet_index_tree.h"
#include "jet/jet_table_write.h"
#include "jet/jet_value.h"

namespace jet {

struct column_def;

// Appends the key of one column value of a column of `type` (the file's type code);
// text in the General order of the writer's files (`general_2010`: sort version 1).
void append_index_key(const format& fmt, uint8_t type, const value& v, bool ascending, bool general_2010,
                      std::vector<uint8_t>& out);

// Whether a column of this type and stored length may be in an index: not memo, OLE
// or binary, and text of at most 255 characters.
bool indexable_column(uint8_t type, uint16_t length);

// The value of column `col` of the pending row.
value pending_value(const table_writer::impl& t, size_t col);

class table_indexes {
 public:
  struct one {
    size_t def = 0;            // place in the table's index definitions
    std::vector<size_t> cols;  // key columns: places in the table's columns
    std::vector<bool> ascending;
    bool unique = false, required = false, ignore_nulls = false;
    std::unique_ptr<index_tree> tree;
    std::vector<uint8_t> key;  // the pending row's key
    bool has_null = false;
    bool skip = false;   // ignore-nulls index and a null key column
    bool fresh = false;  // made since the file was opened (its map is new)
  };
  std::vector<one> list;
  // Set when appending must be refused (the reason, for the engine error).
  std::string refusal;

  // The keys of the pending row, and the checks: 3058 for a null in a required index,
  // 3022 for a key a unique index already holds.
  void check(const table_writer::impl& t);
  // The most pages adding the keys computed by check() can take, so that room for them is
  // made sure of before the row is written.
  uint64_t pages_an_add_may_take();
  // Adds the keys computed by check() for the row just written.
  void add(uint32_t row_ptr);
  void flush();
  // Every page the indexes added.
  page_set added_pages() const;
};

}  // namespace jet
