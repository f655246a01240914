// Test files in another sort order: an Access-written file whose text columns are
// changed in place to declare another language's sort order, as a file made with that
// order holds it (the keys stay those of General, which is what the engine must not trust).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "jet/jet_database.h"
#include "jet/jet_format.h"

namespace jet_test {

// Sets the sort order of every text column of the file's user tables to `lcid`.
inline void set_text_sort_order(const std::string& path, uint16_t lcid) {
  using namespace jet;
  std::vector<std::pair<long, uint16_t>> patches;
  {
    auto db = database::open(path, {});
    const format& F = db->fmt();
    for (const auto& info : db->tables()) {
      if (info.is_system() || info.is_linked() || info.page == 0) continue;
      auto tv = db->open_table(info);
      if (tv.def.pages.size() != 1) continue;
      size_t off = F.td_start + tv.def.real_indexes.size() * F.td_real_idx_counter;
      auto page = db->pages().read(info.page);
      for (size_t c = 0; c < tv.def.columns.size(); ++c, off += F.col_size)
        if ((*page)[off + F.col_type] == 0x0A)
          patches.emplace_back(long(info.page) * F.page_size + long(off + F.col_sort_order), lcid);
    }
  }
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  for (const auto& [at, v] : patches) {
    f.seekp(at);
    char b[2] = {char(v & 0xFF), char(v >> 8)};
    f.write(b, 2);
  }
}

}  // namespace jet_test
