// Usage maps as the writer builds them: the set of pages a table, a long-value column
// or an index owns, and the 69-byte map row that records it (inline, or a reference
// to bitmap pages when the pages do not fit one inline window).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "jet/jet_format.h"

namespace jet {

// Page numbers, kept as ascending runs so that a table of a million rows costs a few
// entries, not one per page. Pages are added in increasing order (the usual case) or
// anywhere (merged).
class page_set {
 public:
  void add(uint32_t page);
  bool empty() const { return runs_.empty(); }
  uint32_t first() const { return runs_.front().first; }
  uint32_t last() const { return runs_.back().first + runs_.back().count - 1; }
  uint64_t count() const;
  bool contains(uint32_t page) const;
  template <class F>
  void for_each(F f) const {
    for (const auto& r : runs_)
      for (uint32_t i = 0; i < r.count; ++i) f(r.first + i);
  }
  void clear() { runs_.clear(); }

 private:
  struct run {
    uint32_t first;
    uint32_t count;
  };
  std::vector<run> runs_;
};

// Bitmap pages a reference map needs are asked for through this callback (it returns
// a new page number and the page's bytes are then filled by write_bitmap_page).
struct map_page_sink {
  std::function<uint32_t()> allocate;
  std::function<void(uint32_t page, const std::vector<uint8_t>& bytes)> write;
};

// The bytes of a usage-map row for `pages` (row length = 5 + the format's inline bitmap).
// `set_means_free`: the database's free-page map, whose bits are 1 for pages NOT in
// the set up to `limit` (pages past `limit` are marked free as well).
// `row_len`: the length of the row to fill (an existing map row may be longer than the
// format's usual one); 0 for the usual length.
std::vector<uint8_t> build_usage_map(const format& fmt, const page_set& pages, map_page_sink& sink,
                                     bool set_means_free = false, uint32_t limit = 0, uint32_t row_len = 0);

// The row length of every usage map of the format.
inline uint32_t usage_map_row_len(const format& fmt) { return 5 + fmt.umap_bitmap_len; }

}  // namespace jet
