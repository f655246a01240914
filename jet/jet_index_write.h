// Index pages built in bulk: sorted entries (key bytes + row pointer) laid out on leaf
// pages, with node pages above them when one leaf is not enough. The writer rebuilds
// the indexes it owns (those of its catalog) this way when the database closes.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "jet/jet_format.h"

namespace jet {

struct index_entry {
  std::vector<uint8_t> key;  // encoded key columns
  uint32_t row_ptr = 0;      // page << 8 | row of the data row
};

// Key encodings of single columns (ascending).
void append_long_key(int32_t v, std::vector<uint8_t>& out);

// Sorts `entries` by key then row and writes them into index pages for the table whose
// definition is on `owner`. `first_leaf` is a page already reserved for the index;
// further pages come from `allocate`. Calls `write` for every page; returns the root
// page and fills `used` with every page of the index.
uint32_t build_index_pages(const format& fmt, std::vector<index_entry> entries, uint32_t owner, uint32_t first_leaf,
                           const std::function<uint32_t()>& allocate,
                           const std::function<void(uint32_t, std::vector<uint8_t>&)>& write,
                           std::vector<uint32_t>& used);

}  // namespace jet
