// Reading rows: the data pages a table owns, the rows on them, and each row's fields
// decoded into values (fixed area, variable-offset table, null mask, long values).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jet/jet_file.h"
#include "jet/jet_page.h"
#include "jet/jet_tdef.h"
#include "jet/jet_value.h"

namespace jet {

// Where each field of one row lies: (offset, length) in the row bytes, or null.
struct field_span {
  bool present = false;  // not null
  uint32_t offset = 0;
  uint32_t length = 0;
};

// Splits a row into its fields, in the order of t.columns. Throws 3049 when an offset
// lies outside the row. Boolean fields are present when true, with length 0.
std::vector<field_span> split_row(const format& fmt, const table_def& t, std::span<const uint8_t> row);

// The value of a fixed-width type (byte, integer, long, currency, single, double, date,
// GUID) in its stored form; nullopt for the other types. Fails as damaged data, saying
// `too_short`, when the bytes are fewer than the type needs. Rows and property values
// store these types alike.
std::optional<value> decode_fixed_value(col_type t, std::span<const uint8_t> d, const char* too_short);

// The value of one field. Complex (attachment, multi-value) columns give 3259.
value decode_field(file& f, const column_def& c, std::span<const uint8_t> row, const field_span& s);

// Decodes a whole row into values, in the order of t.columns.
std::vector<value> decode_row(file& f, const table_def& t, std::span<const uint8_t> row);

// The row pointers of the live rows of a table, in page and row order. Overflow rows are
// followed to their target (the pointer returned is the target's).
std::vector<uint32_t> table_row_pointers(file& f, const table_def& t);

// Reads the rows of a table one after the other without holding them all. It keeps its
// own copy of the definition; the file (its database) must outlive it.
class row_cursor {
 public:
  row_cursor(file& f, const table_def& t);
  // The next live row's values; false at the end.
  bool next(std::vector<value>& out);
  // The row pointer of the row that next() returned last.
  uint32_t current() const { return current_; }

 private:
  bool load_page();
  file& f_;
  table_def t_;  // a copy: the cursor does not depend on the caller keeping the definition
  std::vector<uint32_t> pages_;
  size_t page_index_ = 0;
  std::vector<uint32_t> rows_;  // pointers of the current page's rows
  size_t row_index_ = 0;
  uint32_t page_no_ = 0;  // the current page, kept to read its rows in place
  page_ref page_;
  data_page_info info_;
  uint32_t current_ = 0;
};

// Values of the row at `ptr` (following an overflow pointer).
std::vector<value> read_row_values(file& f, const table_def& t, uint32_t ptr);

}  // namespace jet
