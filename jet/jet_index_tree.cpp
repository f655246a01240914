// Index pages changed in place: decoded into whole entries when first touched, written
// back with the shared prefix of the page left out of every entry after the first.
#include "jet/jet_index_tree.h"

#include <algorithm>
#include <cstring>

#include "jet/jet_bytes.h"
#include "jet/jet_error.h"
#include "jet/jet_file.h"

namespace jet {

namespace {

constexpr uint8_t leaf_type = 0x04;
constexpr uint8_t node_type = 0x03;
constexpr size_t kept_nodes = 512;  // decoded pages kept per tree (a few MB)

uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Most significant byte first, so that comparing entries byte by byte also puts row pointers in
// numeric order.
void append_be32(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v >> 24));
  b.push_back(uint8_t(v >> 16));
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}


// Orders entries as unsigned bytes; when one is the beginning of the other the shorter comes
// first, so 05 sorts before 05 00.
bool less(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
  int c = std::memcmp(a, b, std::min(an, bn));
  return c < 0 || (c == 0 && an < bn);
}

// The prefix every entry of a page shares with its first: the page holds its length in
// one byte.
template <class N>
size_t shared_prefix(const N& n) {
  if (n.count() < 2) return 0;
  // Entries are sorted, so whatever the first and last have in common, those between them have
  // too; comparing these two is enough.
  const size_t last = n.count() - 1, m = std::min(n.size(0), n.size(last));
  const uint8_t *a = n.data(0), *b = n.data(last);
  size_t i = 0;
  while (i < m && a[i] == b[i]) ++i;
  return std::min<size_t>(i, 255);
}

}  // namespace

std::vector<uint8_t> empty_index_leaf(const format& fmt, uint32_t owner) {
  std::vector<uint8_t> pg(fmt.page_size, 0);
  pg[0] = leaf_type;
  pg[1] = 0x01;
  // The free byte count: with no entries, the whole entry area. store() keeps the same field up to
  // date.
  put_u16(&pg[2], uint16_t(fmt.page_size - fmt.ix_first_entry));
  put_u32(&pg[4], owner);
  return pg;
}

// Binary search that gives count() when every entry is below the target. With `node_key` the child
// page is cut off, leaving key and row pointer, the same form as a target; load() has made sure
// that a node entry is long enough for the cut.
size_t index_tree::node::lower_bound(const std::vector<uint8_t>& target, bool node_key) const {
  size_t lo = 0, hi = count();
  const size_t cut = node_key ? 4 : 0;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (less(data(mid), size(mid) - cut, target.data(), target.size())) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

void index_tree::node::insert(size_t i, const uint8_t* p, size_t n) {
  const size_t at = start(i);
  buf.insert(buf.begin() + long(at), p, p + n);
  // The new end starts out as the entry's start, then the loop moves it and all later ends by n.
  // With ends 5, 10, inserting 3 bytes at 1 gives 5, 5, 10 and then 5, 8, 13.
  ends.insert(ends.begin() + long(i), uint32_t(at));
  for (size_t k = i; k < ends.size(); ++k) ends[k] += uint32_t(n);
}

void index_tree::node::replace(size_t i, const std::vector<uint8_t>& e) {
  const size_t at = start(i), old = size(i);
  buf.erase(buf.begin() + long(at), buf.begin() + long(at + old));
  buf.insert(buf.begin() + long(at), e.begin(), e.end());
  // Signed, as the new entry may be shorter than the old one and the later ends then move back.
  const int64_t d = int64_t(e.size()) - int64_t(old);
  for (size_t k = i; k < ends.size(); ++k) ends[k] = uint32_t(int64_t(ends[k]) + d);
}

void index_tree::node::move_tail(size_t k, node& to) {
  const size_t at = start(k);
  const uint32_t base = uint32_t(to.buf.size());
  to.buf.insert(to.buf.end(), buf.begin() + long(at), buf.end());
  // Ends are rebased from this buffer to the other. With ends 4, 9, 15 and k = 1, an empty `to`
  // receives 5, 11 and this node keeps 4.
  for (size_t i = k; i < ends.size(); ++i) to.ends.push_back(base + ends[i] - uint32_t(at));
  buf.resize(at);
  ends.resize(k);
}

index_tree::index_tree(file& f, uint32_t owner, uint32_t root, std::function<uint32_t()> allocate)
    : f_(f), fmt_(f.fmt()), owner_(owner), root_(root), allocate_(std::move(allocate)) {}

// The reference stays good while other pages are loaded, since map elements do not move, but not
// past trim(), which may erase the node. Callers therefore trim only when done with their nodes.
index_tree::node& index_tree::load(uint32_t page) {
  for (size_t i = 0; i < hot_slots; ++i)
    if (hot_node_[i] && hot_page_[i] == page) {
      hot_node_[i]->used = ++clock_;
      return *hot_node_[i];
    }
  auto remember = [&](node& n) -> node& {
    hot_page_[hot_next_] = page;
    hot_node_[hot_next_] = &n;
    hot_next_ = (hot_next_ + 1) % hot_slots;
    return n;
  };
  auto it = nodes_.find(page);
  if (it != nodes_.end()) {
    it->second.used = ++clock_;
    return remember(it->second);
  }
  if (page == 0 || page >= f_.page_count()) fail_damaged("index page " + std::to_string(page));
  auto p = f_.read(page);
  const uint8_t* d = p->data();
  if (d[0] != leaf_type && d[0] != node_type) fail_damaged("index page type at page " + std::to_string(page));
  // Built aside and put in the map only once every entry has passed its checks, so a page that
  // fails leaves nothing half decoded behind.
  node n;
  n.leaf = d[0] == leaf_type;
  n.prev = get_u32(d + fmt_.ix_prev_page);
  n.next = get_u32(d + fmt_.ix_next_page);
  n.tail = get_u32(d + fmt_.ix_tail_page);
  // Entries end where the mask has a bit; each after the first starts with the first's prefix.
  const uint8_t prefix = d[fmt_.ix_prefix_len];
  const uint32_t room = fmt_.page_size - fmt_.ix_first_entry;
  const uint8_t* base = d + fmt_.ix_first_entry;
  n.buf.reserve(2 * room);
  uint32_t from = 0;
  // A bit's number is the offset just past an entry, counted from the first entry. Bits 9 and 15
  // mean a first entry of bytes 0 to 8 and a second of the prefix plus bytes 9 to 14.
  for (uint32_t bit = 1; bit <= room; ++bit) {
    const uint32_t byte = fmt_.ix_bitmap + bit / 8;
    if (byte >= fmt_.ix_first_entry) break;
    if (!(d[byte] & (1u << (bit % 8)))) continue;
    if (n.count()) {
      if (prefix > n.size(0)) fail_damaged("index page prefix at page " + std::to_string(page));
      const size_t at = n.buf.size();
      // The buffer grows before its address is taken, because resizing may move it.
      n.buf.resize(at + prefix);
      std::memcpy(n.buf.data() + at, n.buf.data(), prefix);
    }
    n.buf.insert(n.buf.end(), base + from, base + bit);
    n.ends.push_back(uint32_t(n.buf.size()));
    // A leaf entry ends in a 4-byte row pointer, a node entry in a row pointer and a child page.
    // Code that takes 4 off a node entry's size relies on this check.
    if (n.size(n.count() - 1) < (n.leaf ? 4u : 8u)) fail_damaged("index entry at page " + std::to_string(page));
    from = bit;
  }
  n.used = ++clock_;
  return remember(nodes_.emplace(page, std::move(n)).first->second);
}

void index_tree::store(uint32_t page, node& n) {
  auto m = f_.write(page);
  uint8_t* d = m->data();
  // The mask is only ever added to below, so bits left from the former entries have to go first.
  std::memset(d, 0, fmt_.page_size);
  d[0] = n.leaf ? leaf_type : node_type;
  d[1] = 0x01;
  put_u32(d + 4, owner_);
  put_u32(d + fmt_.ix_prev_page, n.prev);
  put_u32(d + fmt_.ix_next_page, n.next);
  put_u32(d + fmt_.ix_tail_page, n.tail);
  const size_t prefix = shared_prefix(n);
  d[fmt_.ix_prefix_len] = uint8_t(prefix);
  size_t pos = 0;
  for (size_t i = 0; i < n.count(); ++i) {
    size_t skip = i ? prefix : 0;
    std::memcpy(d + fmt_.ix_first_entry + pos, n.data(i) + skip, n.size(i) - skip);
    pos += n.size(i) - skip;
    // Set after `pos` has moved, so it marks the entry's end. Two 12-byte entries sharing 8 bytes
    // end at 12 and 16: bit 4 of mask byte 1 and bit 0 of byte 2.
    d[fmt_.ix_bitmap + pos / 8] |= uint8_t(1u << (pos % 8));
  }
  put_u16(d + 2, uint16_t(fmt_.page_size - fmt_.ix_first_entry - pos));
  n.dirty = false;
}

// Counts bytes as store() will write them: three 20-byte entries sharing 12 take 60 - 2 * 12 = 36.
// A node may be too large in memory for a while, but must pass this before it is stored.
bool index_tree::fits(const node& n) const {
  size_t size = n.buf.size();
  if (n.count() > 1) size -= (n.count() - 1) * shared_prefix(n);
  return size <= fmt_.page_size - fmt_.ix_first_entry;
}

uint32_t index_tree::descend(const std::vector<uint8_t>& target, std::vector<step>& path) {
  uint32_t page = root_;
  for (int depth = 0;; ++depth) {
    if (depth > 32) fail_damaged("index tree depth");
    node& n = load(page);
    if (n.leaf) return page;
    // An entry holds the largest key below its child, so the first one not below the target leads
    // to the right child.
    const size_t i = n.lower_bound(target, true);
    long slot;
    uint32_t child;
    if (i < n.count()) {
      slot = long(i);
      child = be32(n.data(i) + n.size(i) - 4);
    } else if (n.tail) {
      slot = -1;
      child = n.tail;
    } else if (n.count()) {
      // The target is past everything and there is no tail: it goes into the last child, and
      // refresh_parent() then raises this entry.
      slot = long(n.count() - 1);
      child = be32(n.data(slot) + n.size(slot) - 4);
    } else {
      fail_damaged("empty index node at page " + std::to_string(page));
    }
    path.push_back({page, slot});
    page = child;
  }
}

std::vector<uint8_t> index_tree::parent_entry(uint32_t child) {
  // The child's largest entry: in the tail of a node that has one.
  uint32_t page = child;
  std::vector<uint8_t> key;
  for (int depth = 0;; ++depth) {
    if (depth > 32) fail_damaged("index tree depth");
    node& c = load(page);
    // The tail child has no entry in its node, so the largest key has to be looked for further
    // down.
    if (!c.leaf && c.tail) {
      page = c.tail;
      continue;
    }
    if (!c.count()) fail_damaged("empty index page " + std::to_string(page));
    const size_t last = c.count() - 1;
    // A leaf entry is taken whole; a node entry loses its own child page, and `child` is appended
    // in its place.
    key.assign(c.data(last), c.data(last) + c.size(last) - (c.leaf ? 0 : 4));
    break;
  }
  append_be32(key, child);
  return key;
}

void index_tree::refresh_parent(uint32_t page, std::vector<step>& path) {
  while (!path.empty()) {
    step s = path.back();
    // A tail child has no key in its parent that could have gone stale.
    if (s.slot < 0) return;
    node& p = load(s.page);
    const size_t i = size_t(s.slot);
    if (i >= p.count()) return;
    auto e = parent_entry(page);
    if (e.size() == p.size(i) && std::equal(e.begin(), e.end(), p.data(i))) return;
    p.replace(i, e);
    p.dirty = true;
    // Only a change to a node's last entry can change what the level above says of that node.
    if (i + 1 != p.count()) return;
    page = s.page;
    path.pop_back();
  }
}

// `path` must hold the steps from the root to the parent of `page`; they are used up as the split
// moves upwards. Nothing here trims, so the node references stay good throughout.
void index_tree::split(uint32_t page, std::vector<step>& path, bool appended) {
  node& n = load(page);
  if (n.count() < 2) throw error(errnum::not_supported, "An index key is too long for an index page.");
  // Rows added in key order leave full pages behind; otherwise the page halves.
  size_t k = n.count() - 1;
  // `k` is the first entry to move right, kept between 1 and count - 1 so that neither side is
  // empty. Four 10-byte entries have half = 20: k stops at 2, two entries each.
  if (!appended) {
    const size_t half = n.buf.size() / 2;
    k = 1;
    while (k + 1 < n.count() && n.ends[k] <= half) ++k;
  }
  node right;
  right.leaf = n.leaf;
  n.move_tail(k, right);
  right.dirty = n.dirty = true;

  if (page == root_) {
    // The root keeps its page: both halves move to new pages below it.
    uint32_t lp = allocate_(), rp = allocate_();
    // Left at 0 if not yet measured, since counting up from there would give a wrong depth.
    if (levels_) ++levels_;
    added_.add(lp);
    added_.add(rp);
    node left;
    left.leaf = n.leaf;
    left.buf = std::move(n.buf);
    left.ends = std::move(n.ends);
    left.next = rp;
    left.dirty = true;
    left.used = right.used = ++clock_;
    right.prev = lp;
    // The tail child comes after all entries, so it goes with the right half; the left half has
    // none.
    right.tail = n.tail;
    nodes_[lp] = std::move(left);
    nodes_[rp] = std::move(right);
    node& r = load(page);
    r.leaf = false;
    r.prev = r.next = 0;
    r.tail = rp;
    r.buf.clear();
    r.ends.clear();
    // Both halves are in the map by now, so this reads the left one from memory and not from its
    // new page, which has not been stored yet.
    auto e = parent_entry(lp);
    r.insert(0, e.data(), e.size());
    r.dirty = true;
    return;
  }
  uint32_t rp = allocate_();
  added_.add(rp);
  right.prev = page;
  right.next = n.next;
  right.tail = n.tail;
  right.used = ++clock_;
  n.tail = 0;
  const uint32_t old_next = n.next;
  n.next = rp;
  nodes_[rp] = std::move(right);
  // The leaf chain is checked in both directions when read, so the page after the split must point
  // back to the new one.
  if (old_next) {
    node& nx = load(old_next);
    nx.prev = rp;
    nx.dirty = true;
  }
  if (path.empty()) fail_damaged("index tree path");
  step s = path.back();
  path.pop_back();
  node& p = load(s.page);
  bool at_end;
  if (s.slot < 0) {
    // The split page was the tail: the new page takes that place, and the old one gets an ordinary
    // entry at the end.
    p.tail = rp;
    auto e = parent_entry(page);
    p.insert(p.count(), e.data(), e.size());
    at_end = true;
  } else {
    const size_t i = size_t(s.slot);
    auto le = parent_entry(page);
    auto re = parent_entry(rp);
    // The old page now ends at a smaller key. If page 7 reached 40 and splits at 20, its entry 40
    // becomes 20, and an entry 40 for the new page follows.
    p.replace(i, le);
    p.insert(i + 1, re.data(), re.size());
    at_end = i + 2 == p.count();
  }
  p.dirty = true;
  if (!fits(p)) split(s.page, path, at_end && p.next == 0);
}

void index_tree::insert(const std::vector<uint8_t>& key, uint32_t row_ptr) {
  std::vector<uint8_t> target = key;
  target.push_back(uint8_t(row_ptr >> 24));
  target.push_back(uint8_t(row_ptr >> 16));
  target.push_back(uint8_t(row_ptr >> 8));
  target.push_back(uint8_t(row_ptr));
  // Checked before anything changes. At a quarter of the entry area at most, four entries always
  // fit a leaf, so one that overflows has enough entries to split.
  if (target.size() > (fmt_.page_size - fmt_.ix_first_entry) / 4)
    throw error(errnum::not_supported, "An index key is too long for an index page.");
  std::vector<step> path;
  uint32_t leaf = descend(target, path);
  node& n = load(leaf);
  const size_t pos = n.lower_bound(target, false);
  if (pos < n.count() && n.size(pos) == target.size() && std::equal(target.begin(), target.end(), n.data(pos))) return;
  const bool at_end = pos == n.count();
  // Past the end of the last leaf means larger than every entry in the tree, which is what
  // contains() needs for its shortcut.
  if (at_end && n.next == 0) {
    last_ = target;
    last_known_ = true;
  }
  n.insert(pos, target.data(), target.size());
  n.dirty = true;
  if (at_end) {
    // A copy, because refresh_parent() removes steps that split() may still need.
    auto up = path;
    refresh_parent(leaf, up);
  }
  if (!fits(n)) split(leaf, path, at_end && n.next == 0);
  trim();
}

bool index_tree::contains(const std::vector<uint8_t>& key) {
  std::vector<uint8_t> target = key;
  // Row pointer 0 is the lowest possible, so the search lands on the first entry with this key,
  // whichever row it belongs to.
  target.insert(target.end(), 4, 0);
  if (last_known_ && less(last_.data(), last_.size(), target.data(), target.size())) return false;
  std::vector<step> path;
  uint32_t page = descend(target, path);
  // If the leaf has nothing at or after the target, the first candidate is in a following leaf;
  // the hop limit also ends a looping chain.
  for (int hops = 0; page && hops < 4; ++hops) {
    node& n = load(page);
    const size_t pos = n.lower_bound(target, false);
    if (pos < n.count()) {
      // The length has to match too, or a longer key beginning with the same bytes would count as
      // equal.
      bool hit = n.size(pos) == key.size() + 4 && std::equal(key.begin(), key.end(), n.data(pos));
      trim();
      return hit;
    }
    page = n.next;
  }
  trim();
  return false;
}

bool index_tree::find(const std::vector<uint8_t>& key, uint32_t row_ptr) {
  std::vector<uint8_t> target = key;
  append_be32(target, row_ptr);
  std::vector<step> path;
  node& n = load(descend(target, path));
  const size_t pos = n.lower_bound(target, false);
  bool hit = pos < n.count() && n.size(pos) == target.size() && std::equal(target.begin(), target.end(), n.data(pos));
  trim();
  return hit;
}

uint32_t index_tree::pages_an_insert_may_take() {
  if (!levels_) {
    // Every leaf lies as deep as any other: the way down to any key measures the tree.
    std::vector<step> path;
    // The path holds the nodes above the leaf, hence the 1 added. A lone root leaf gives one level
    // and an answer of 2; a root above leaves gives 3.
    descend(std::vector<uint8_t>(1, 0), path);
    levels_ = uint32_t(path.size()) + 1;
    trim();
  }
  return levels_ + 1;
}

void index_tree::flush() {
  for (auto& [page, n] : nodes_)
    if (n.dirty) store(page, n);
}

// Waits for twice the kept number and then drops to it, so the sort is not repeated on every call:
// at 1025 pages the 513 least recently used go.
void index_tree::trim() {
  if (nodes_.size() <= 2 * kept_nodes) return;
  std::vector<std::pair<uint64_t, uint32_t>> age;
  for (auto& [page, n] : nodes_) age.emplace_back(n.used, page);
  std::sort(age.begin(), age.end());
  // These point into the map and would dangle once their nodes are erased.
  std::fill(std::begin(hot_node_), std::end(hot_node_), nullptr);
  for (size_t i = 0; i + kept_nodes < age.size(); ++i) {
    auto it = nodes_.find(age[i].second);
    // The decoded node is the only place its changes exist, so it is stored before it is dropped.
    if (it->second.dirty) store(it->first, it->second);
    nodes_.erase(it);
  }
}

}  // namespace jet
