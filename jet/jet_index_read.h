// Reading index B-trees: node pages (0x03) and leaf pages (0x04) with their entry-end
// mask, prefix compression and tail pointer, walked from the root into the leaf entries
// in key order. Index pages come from outside the program, so every page is checked
// (type, owner, bounds, loops) and a damaged tree is a 3049, never a crash or a hang.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/jet_file.h"
#include "jet/jet_format.h"
#include "jet/jet_tdef.h"

namespace jet {

// One entry of a leaf page: the encoded key columns and the data row they index.
struct index_leaf_entry {
  std::vector<uint8_t> key;
  uint32_t data_page = 0;
  uint8_t data_row = 0;
  uint32_t row_ptr() const { return (data_page << 8) | data_row; }
  friend bool operator==(const index_leaf_entry&, const index_leaf_entry&) = default;
};

// Every leaf entry of the index whose root is `first_page`, in tree order (children of a
// node in entry order, then its tail child). `owner`: the TDEF page of the table the
// index belongs to; every page of the tree must name it (0: not checked).
std::vector<index_leaf_entry> read_index_entries(file& f, const format& fmt, uint32_t first_page, uint32_t owner = 0);

// The entries of one index page as stored, with the shared prefix put back: whole
// entries including their row pointer (and child page on node pages). `page_no` names
// the page in errors.
std::vector<std::vector<uint8_t>> decode_index_page(const format& fmt, std::span<const uint8_t> page, uint32_t page_no);

namespace index_page_type {
inline constexpr uint8_t node = 0x03;
inline constexpr uint8_t leaf = 0x04;
}  // namespace index_page_type

// What a key needs to know of one column of a physical index.
struct index_key_column {
  const column_def* column = nullptr;  // into the table definition it was made from
  bool ascending = true;
};

// The key columns of `ri`, in key order. 3049 when a column number is not in the table.
std::vector<index_key_column> index_key_columns(const table_def& t, const real_index_def& ri);

}  // namespace jet
