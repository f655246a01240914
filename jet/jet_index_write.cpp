// Leaf and node pages of an index: header, entry-end bitmap, entries with the page's
// shared prefix left out; the last child of each level's rightmost node goes in its tail field.
#include "jet/jet_index_write.h"

#include <algorithm>

#include "jet/jet_bytes.h"

namespace jet {

namespace {

constexpr uint8_t leaf_page_type = 0x04;
constexpr uint8_t node_page_type = 0x03;
constexpr uint8_t key_value_follows = 0x7F;

struct built_page {
  uint32_t page;
  std::vector<std::vector<uint8_t>> entries;  // whole entries as stored
  std::vector<uint8_t> last_key;              // last entry's key + row pointer (for the parent)
};

void put_be24(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v >> 16));
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void put_be32(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v >> 24));
  put_be24(b, v);
}

std::vector<uint8_t> page_bytes(const format& fmt, uint8_t type, uint32_t owner, uint32_t prev, uint32_t next,
                                uint32_t tail, const std::vector<std::vector<uint8_t>>& entries) {
  std::vector<uint8_t> pg(fmt.page_size, 0);
  pg[0] = type;
  pg[1] = 0x01;
  put_u32(&pg[4], owner);
  put_u32(&pg[fmt.ix_prev_page], prev);
  put_u32(&pg[fmt.ix_next_page], next);
  put_u32(&pg[fmt.ix_tail_page], tail);
  // Every entry after the first leaves out the prefix it shares with the first (and so
  // with the last, the entries being sorted); the page keeps its length in one byte.
  size_t prefix = 0;
  if (entries.size() > 1) {
    const auto& a = entries.front();
    const auto& b = entries.back();
    const size_t m = std::min<size_t>({a.size(), b.size(), 255});
    while (prefix < m && a[prefix] == b[prefix]) ++prefix;
  }
  pg[fmt.ix_prefix_len] = uint8_t(prefix);
  size_t pos = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const size_t skip = i ? prefix : 0;
    std::copy(e.begin() + long(skip), e.end(), pg.begin() + fmt.ix_first_entry + pos);
    pos += e.size() - skip;
    pg[fmt.ix_bitmap + pos / 8] |= uint8_t(1u << (pos % 8));
  }
  put_u16(&pg[2], uint16_t(fmt.page_size - fmt.ix_first_entry - pos));
  return pg;
}

}  // namespace

void append_long_key(int32_t v, std::vector<uint8_t>& out) {
  uint32_t u = uint32_t(v) ^ 0x80000000u;
  out.push_back(key_value_follows);
  put_be32(out, u);
}

uint32_t build_index_pages(const format& fmt, std::vector<index_entry> entries, uint32_t owner, uint32_t first_leaf,
                           const std::function<uint32_t()>& allocate,
                           const std::function<void(uint32_t, std::vector<uint8_t>&)>& write,
                           std::vector<uint32_t>& used) {
  std::sort(entries.begin(), entries.end(), [](const index_entry& a, const index_entry& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.row_ptr < b.row_ptr;
  });
  const size_t room = fmt.page_size - fmt.ix_first_entry;
  used.clear();

  // Leaves.
  std::vector<built_page> level;
  level.push_back({first_leaf, {}, {}});
  size_t fill = 0;
  for (const auto& e : entries) {
    std::vector<uint8_t> stored = e.key;
    put_be24(stored, e.row_ptr >> 8);
    stored.push_back(uint8_t(e.row_ptr));
    if (fill + stored.size() > room && !level.back().entries.empty()) {
      level.push_back({allocate(), {}, {}});
      fill = 0;
    }
    fill += stored.size();
    level.back().last_key = stored;
    level.back().entries.push_back(std::move(stored));
  }
  uint8_t type = leaf_page_type;
  while (true) {
    bool top = level.size() == 1;
    for (size_t i = 0; i < level.size(); ++i) {
      uint32_t prev = i ? level[i - 1].page : 0;
      uint32_t next = i + 1 < level.size() ? level[i + 1].page : 0;
      uint32_t tail = 0;
      auto& ents = level[i].entries;
      if (type == node_page_type && i + 1 == level.size() && !ents.empty()) {
        // The rightmost child of the level is recorded as the tail, not as an entry.
        std::vector<uint8_t> last = ents.back();
        tail = (uint32_t(last[last.size() - 4]) << 24) | (uint32_t(last[last.size() - 3]) << 16) |
               (uint32_t(last[last.size() - 2]) << 8) | last[last.size() - 1];
        ents.pop_back();
      }
      auto pg = page_bytes(fmt, type, owner, prev, next, tail, ents);
      write(level[i].page, pg);
      used.push_back(level[i].page);
    }
    if (top) return level[0].page;
    // Node level above: one entry per child = the child's last key + the child page.
    std::vector<built_page> up;
    up.push_back({allocate(), {}, {}});
    fill = 0;
    for (const auto& child : level) {
      std::vector<uint8_t> stored = child.last_key;
      put_be32(stored, child.page);
      if (fill + stored.size() > room && !up.back().entries.empty()) {
        up.push_back({allocate(), {}, {}});
        fill = 0;
      }
      fill += stored.size();
      up.back().last_key = child.last_key;
      up.back().entries.push_back(std::move(stored));
    }
    level.swap(up);
    type = node_page_type;
  }
}

}  // namespace jet
