// Index keys as Access stores them in index entries: per column a flag byte (value or
// null, ascending or descending) and the value's bytes in an order whose unsigned byte
// comparison is the column's sort order; descending columns invert those bytes. A key of
// several columns is the keys of its columns one after the other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/jet_format.h"
#include "jet/jet_index_read.h"
#include "jet/jet_tdef.h"
#include "jet/jet_value.h"

namespace jet {

// The text orders whose codes this engine knows.
enum class text_order : uint8_t {
  general_97,      // Jet 3 "General" (sort order 1033, code page 1252)
  general_legacy,  // Jet 4 / ACE 12 "General" (1033, version 0)
  general_2010,    // ACE 14+ "General" (1033, version 1)
  unknown,         // any other declared order: its keys cannot be made here
};

// The order of a text column of a file of `fmt`, from its sort order, version and (Jet 3)
// code page; `db_code_page` stands for a code page of 0.
text_order text_order_of(const format& fmt, uint16_t sort_order, uint8_t sort_version, uint16_t code_page,
                         uint16_t db_code_page = 1252);
text_order text_order_of(const format& fmt, const column_def& c, uint16_t db_code_page = 1252);

// Whether keys of text in the declared sort order can be made exactly: the General orders
// above; any other order (another language's LCID) cannot, and callers that would have
// to add to such an index refuse instead.
bool sort_order_keyable(const format& fmt, uint16_t sort_order, uint8_t sort_version, uint16_t code_page = 0,
                        uint16_t db_code_page = 1252);

// A name for a declared sort order in messages: "General", "General (legacy)" or
// "sort order 1049 version 0".
std::string sort_order_name(const format& fmt, uint16_t sort_order, uint8_t sort_version);

// Whether every character of `s` (as far as it is keyed) has a known code in `order`, so
// that append_text_key gives Access's own key for it.
bool text_key_exact(std::u16string_view s, text_order order);

// Whether a column of this type and size may be put into an index this engine makes:
// not memo, OLE, binary, complex, nor text over 255 characters.
bool column_indexable(const format& fmt, const column_def& c);

// Appends the key of one text value: flag, codes of `order`, terminators. Trailing blanks
// do not count and at most 255 characters are keyed. Characters without a known code are
// left out (text_key_exact says whether that happened).
void append_text_key(std::vector<uint8_t>& out, std::u16string_view s, text_order order, bool ascending = true);

// Appends the key of one column value (null included). `order` is used for text columns.
// An extended date (ACE 17) is given as its stored bytes, a binary value. 3259 for a
// column type that no index holds.
void append_column_key(std::vector<uint8_t>& out, const format& fmt, const column_def& c, const value& v,
                       bool ascending, text_order order);

// The key of a row for the index whose key columns are `cols` (from index_key_columns of
// `t`); `values` in the order of t.columns. `exact` is false when a text value holds a
// character without a known code, or a text column's sort order cannot be keyed.
struct index_key_result {
  std::vector<uint8_t> key;
  bool exact = true;
};
index_key_result index_key_of_row(const format& fmt, const table_def& t, const std::vector<index_key_column>& cols,
                                  const std::vector<value>& values, uint16_t db_code_page = 1252);

// The same for the stored row at `row_ptr` (an overflowed row is followed); only the key
// columns are decoded, so a row with columns this engine does not read still keys.
index_key_result index_key_of_stored_row(file& f, const table_def& t, const std::vector<index_key_column>& cols,
                                         uint32_t row_ptr);

}  // namespace jet
