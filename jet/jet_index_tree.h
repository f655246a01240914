// One index B-tree kept up to date in the file: entries inserted one at a time into
// their leaf, pages split as they fill, node entries above kept equal to the last entry
// of each child. Pages are written with prefix compression. The root stays on its page
// (a root that splits moves its halves down), so the table definition never changes.
// A few decoded pages are kept; the rest live in the file's page cache.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "jet/jet_format.h"
#include "jet/jet_map_write.h"

namespace jet {

class file;

// An empty leaf page for an index of the table defined on `owner`.
std::vector<uint8_t> empty_index_leaf(const format& fmt, uint32_t owner);

class index_tree {
 public:
  // `root`: the index's first page (an existing tree, or an empty leaf). `pages` collects
  // the pages the tree adds; `allocate` gives new pages.
  index_tree(file& f, uint32_t owner, uint32_t root, std::function<uint32_t()> allocate);

  // Inserts key + row pointer. Entries equal in both are not added twice.
  void insert(const std::vector<uint8_t>& key, uint32_t row_ptr);
  // Whether an entry with exactly this key exists.
  bool contains(const std::vector<uint8_t>& key);
  // Whether the entry key + row pointer exists, found by descending from the root.
  bool find(const std::vector<uint8_t>& key, uint32_t row_ptr);
  // The most pages one insert can add: a split at every level, and two for the root.
  uint32_t pages_an_insert_may_take();

  // Writes every changed page into the file's cache.
  void flush();
  uint32_t root() const { return root_; }
  // The pages added since the tree was opened.
  const page_set& added_pages() const { return added_; }

 private:
  // A decoded page: its entries back to back, prefix restored, with the end of each.
  struct node {
    bool leaf = true;
    uint32_t prev = 0, next = 0, tail = 0;
    std::vector<uint8_t> buf;
    std::vector<uint32_t> ends;
    bool dirty = false;
    uint64_t used = 0;  // for dropping the least recently used

    size_t count() const { return ends.size(); }
    size_t start(size_t i) const { return i ? ends[i - 1] : 0; }
    const uint8_t* data(size_t i) const { return buf.data() + start(i); }
    size_t size(size_t i) const { return ends[i] - start(i); }
    std::vector<uint8_t> entry(size_t i) const { return {data(i), data(i) + size(i)}; }
    // The first entry at or after `target` (whole entries; `node_key`: without the
    // 4-byte child pointer).
    size_t lower_bound(const std::vector<uint8_t>& target, bool node_key) const;
    void insert(size_t i, const uint8_t* p, size_t n);
    void replace(size_t i, const std::vector<uint8_t>& e);
    // Moves entries from `k` on to the end of `to`.
    void move_tail(size_t k, node& to);
  };
  struct step {
    uint32_t page;
    long slot;  // entry followed; -1: the tail
  };

  node& load(uint32_t page);
  void store(uint32_t page, node& n);
  bool fits(const node& n) const;
  // The leaf where `target` (key + row pointer) belongs, and the path down to it.
  uint32_t descend(const std::vector<uint8_t>& target, std::vector<step>& path);
  void split(uint32_t page, std::vector<step>& path, bool appended);
  // After the last entry of `page` changed: the parents' entries that point at it.
  void refresh_parent(uint32_t page, std::vector<step>& path);
  std::vector<uint8_t> parent_entry(uint32_t child);
  void trim();

  file& f_;
  const format& fmt_;
  uint32_t owner_;
  uint32_t root_;
  std::function<uint32_t()> allocate_;
  std::map<uint32_t, node> nodes_;
  // The pages used last (the root and the leaf an append goes to), found without the map.
  static constexpr size_t hot_slots = 4;
  uint32_t hot_page_[hot_slots] = {};
  node* hot_node_[hot_slots] = {};
  size_t hot_next_ = 0;
  page_set added_;
  uint64_t clock_ = 0;
  // The largest entry, once an insert at the end of the last leaf has shown it: a key
  // past it is new without a walk (rows appended in key order).
  std::vector<uint8_t> last_;
  bool last_known_ = false;
  // Levels from the root to the leaves (0: not yet measured); only a root split adds one.
  uint32_t levels_ = 0;
};

}  // namespace jet
