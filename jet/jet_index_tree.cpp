// Index pages changed in place: decoded into whole entries when first touched, written
// back with the shared prefix of the page left out of every entry after the first.
#include "jet/jet_index_tree.h"

#include <algorithm>
#include <cstring>

#include "jet/jet_bytes.h"
#include "jet/jet_error.h"
#include "jet/jet_file.h"
#include "jet/jet_index_read.h"

namespace jet {

namespace {

constexpr uint8_t leaf_type = 0x04;
constexpr uint8_t node_type = 0x03;
constexpr size_t kept_nodes = 48;   // decoded pages kept per tree

uint32_t be32_tail(const std::vector<uint8_t>& e) {
  size_t n = e.size();
  return (uint32_t(e[n - 4]) << 24) | (uint32_t(e[n - 3]) << 16) | (uint32_t(e[n - 2]) << 8) | e[n - 1];
}

void append_be32(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v >> 24));
  b.push_back(uint8_t(v >> 16));
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

size_t common_prefix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t n = std::min(a.size(), b.size()), i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The prefix every entry of a page shares with its first: the page holds its length in
// one byte.
template <class N>
size_t shared_prefix(const N& n) {
  if (n.ents.size() < 2) return 0;
  return std::min<size_t>(common_prefix(n.ents.front(), n.ents.back()), 255);
}

// A node entry without its child pointer, compared with a leaf entry (key + row).
bool node_before(const std::vector<uint8_t>& e, const std::vector<uint8_t>& target) {
  return std::lexicographical_compare(e.begin(), e.end() - 4, target.begin(), target.end());
}

}  // namespace

std::vector<uint8_t> empty_index_leaf(const format& fmt, uint32_t owner) {
  std::vector<uint8_t> pg(fmt.page_size, 0);
  pg[0] = leaf_type;
  pg[1] = 0x01;
  put_u16(&pg[2], uint16_t(fmt.page_size - fmt.ix_first_entry));
  put_u32(&pg[4], owner);
  return pg;
}

index_tree::index_tree(file& f, uint32_t owner, uint32_t root, std::function<uint32_t()> allocate)
    : f_(f), fmt_(f.fmt()), owner_(owner), root_(root), allocate_(std::move(allocate)) {}

index_tree::node& index_tree::load(uint32_t page) {
  auto it = nodes_.find(page);
  if (it != nodes_.end()) {
    it->second.used = ++clock_;
    return it->second;
  }
  if (page == 0 || page >= f_.page_count()) fail_damaged("index page " + std::to_string(page));
  auto p = f_.read(page);
  const uint8_t* d = p->data();
  if (d[0] != leaf_type && d[0] != node_type) fail_damaged("index page type at page " + std::to_string(page));
  node n;
  n.leaf = d[0] == leaf_type;
  n.prev = get_u32(d + fmt_.ix_prev_page);
  n.next = get_u32(d + fmt_.ix_next_page);
  n.tail = get_u32(d + fmt_.ix_tail_page);
  n.ents = decode_index_page(fmt_, *p, page);
  for (const auto& e : n.ents) {
    if (e.size() < (n.leaf ? 4u : 8u)) fail_damaged("index entry at page " + std::to_string(page));
    n.bytes += e.size();
  }
  n.used = ++clock_;
  return nodes_.emplace(page, std::move(n)).first->second;
}

void index_tree::store(uint32_t page, node& n) {
  auto m = f_.write(page);
  uint8_t* d = m->data();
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
  for (size_t i = 0; i < n.ents.size(); ++i) {
    const auto& e = n.ents[i];
    size_t skip = i ? prefix : 0;
    std::memcpy(d + fmt_.ix_first_entry + pos, e.data() + skip, e.size() - skip);
    pos += e.size() - skip;
    d[fmt_.ix_bitmap + pos / 8] |= uint8_t(1u << (pos % 8));
  }
  put_u16(d + 2, uint16_t(fmt_.page_size - fmt_.ix_first_entry - pos));
  n.dirty = false;
}

bool index_tree::fits(const node& n) const {
  size_t size = n.bytes;
  if (n.ents.size() > 1) size -= (n.ents.size() - 1) * shared_prefix(n);
  return size <= fmt_.page_size - fmt_.ix_first_entry;
}

uint32_t index_tree::descend(const std::vector<uint8_t>& target, std::vector<step>& path) {
  uint32_t page = root_;
  for (int depth = 0;; ++depth) {
    if (depth > 32) fail_damaged("index tree depth");
    node& n = load(page);
    if (n.leaf) return page;
    auto it = std::lower_bound(n.ents.begin(), n.ents.end(), target, node_before);
    long slot;
    uint32_t child;
    if (it != n.ents.end()) {
      slot = long(it - n.ents.begin());
      child = be32_tail(*it);
    } else if (n.tail) {
      slot = -1;
      child = n.tail;
    } else if (!n.ents.empty()) {
      slot = long(n.ents.size() - 1);
      child = be32_tail(n.ents.back());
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
    if (!c.leaf && c.tail) {
      page = c.tail;
      continue;
    }
    if (c.ents.empty()) fail_damaged("empty index page " + std::to_string(page));
    const auto& last = c.ents.back();
    key.assign(last.begin(), c.leaf ? last.end() : last.end() - 4);
    break;
  }
  append_be32(key, child);
  return key;
}

void index_tree::refresh_parent(uint32_t page, std::vector<step>& path) {
  while (!path.empty()) {
    step s = path.back();
    if (s.slot < 0) return;
    node& p = load(s.page);
    if (size_t(s.slot) >= p.ents.size()) return;
    auto e = parent_entry(page);
    auto& old = p.ents[size_t(s.slot)];
    if (old == e) return;
    p.bytes = p.bytes - old.size() + e.size();
    old = std::move(e);
    p.dirty = true;
    if (size_t(s.slot) + 1 != p.ents.size()) return;
    page = s.page;
    path.pop_back();
  }
}

void index_tree::split(uint32_t page, std::vector<step>& path, bool appended) {
  node& n = load(page);
  if (n.ents.size() < 2) throw error(errnum::not_supported, "An index key is too long for an index page.");
  // Rows added in key order leave full pages behind; otherwise the page halves.
  size_t k = n.ents.size() - 1;
  if (!appended) {
    size_t half = n.bytes / 2, acc = 0;
    k = 0;
    while (k + 1 < n.ents.size() && acc + n.ents[k].size() <= half) acc += n.ents[k++].size();
    if (k == 0) k = 1;
  }
  node right;
  right.leaf = n.leaf;
  right.ents.assign(std::make_move_iterator(n.ents.begin() + long(k)), std::make_move_iterator(n.ents.end()));
  n.ents.resize(k);
  for (const auto& e : right.ents) right.bytes += e.size();
  n.bytes -= right.bytes;
  right.dirty = n.dirty = true;

  if (page == root_) {
    // The root keeps its page: both halves move to new pages below it.
    uint32_t lp = allocate_(), rp = allocate_();
    added_.add(lp);
    added_.add(rp);
    node left;
    left.leaf = n.leaf;
    left.ents = std::move(n.ents);
    left.bytes = n.bytes;
    left.next = rp;
    left.dirty = true;
    right.prev = lp;
    right.tail = n.tail;
    nodes_[lp] = std::move(left);
    nodes_[rp] = std::move(right);
    node& r = load(page);
    r.leaf = false;
    r.prev = r.next = 0;
    r.tail = rp;
    r.ents.clear();
    r.ents.push_back(parent_entry(lp));
    r.bytes = r.ents.back().size();
    r.dirty = true;
    return;
  }
  uint32_t rp = allocate_();
  added_.add(rp);
  right.prev = page;
  right.next = n.next;
  right.tail = n.tail;
  n.tail = 0;
  const uint32_t old_next = n.next;
  n.next = rp;
  nodes_[rp] = std::move(right);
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
    p.tail = rp;
    p.ents.push_back(parent_entry(page));
    p.bytes += p.ents.back().size();
    at_end = true;
  } else {
    size_t i = size_t(s.slot);
    auto le = parent_entry(page);
    auto re = parent_entry(rp);
    p.bytes = p.bytes - p.ents[i].size() + le.size() + re.size();
    p.ents[i] = std::move(le);
    p.ents.insert(p.ents.begin() + long(i) + 1, std::move(re));
    at_end = i + 2 == p.ents.size();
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
  if (target.size() > (fmt_.page_size - fmt_.ix_first_entry) / 4)
    throw error(errnum::not_supported, "An index key is too long for an index page.");
  std::vector<step> path;
  uint32_t leaf = descend(target, path);
  node& n = load(leaf);
  auto pos = std::lower_bound(n.ents.begin(), n.ents.end(), target);
  if (pos != n.ents.end() && *pos == target) return;
  const bool at_end = pos == n.ents.end();
  n.bytes += target.size();
  n.ents.insert(pos, std::move(target));
  n.dirty = true;
  if (at_end) {
    auto up = path;
    refresh_parent(leaf, up);
  }
  if (!fits(n)) split(leaf, path, at_end && n.next == 0);
  trim();
}

bool index_tree::contains(const std::vector<uint8_t>& key) {
  std::vector<uint8_t> target = key;
  target.insert(target.end(), 4, 0);
  std::vector<step> path;
  uint32_t page = descend(target, path);
  for (int hops = 0; page && hops < 4; ++hops) {
    node& n = load(page);
    auto pos = std::lower_bound(n.ents.begin(), n.ents.end(), target);
    if (pos != n.ents.end()) {
      bool hit = pos->size() == key.size() + 4 && std::equal(key.begin(), key.end(), pos->begin());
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
  bool hit = std::binary_search(n.ents.begin(), n.ents.end(), target);
  trim();
  return hit;
}

void index_tree::flush() {
  for (auto& [page, n] : nodes_)
    if (n.dirty) store(page, n);
}

void index_tree::trim() {
  if (nodes_.size() <= 2 * kept_nodes) return;
  std::vector<std::pair<uint64_t, uint32_t>> age;
  for (auto& [page, n] : nodes_) age.emplace_back(n.used, page);
  std::sort(age.begin(), age.end());
  for (size_t i = 0; i + kept_nodes < age.size(); ++i) {
    auto it = nodes_.find(age[i].second);
    if (it->second.dirty) store(it->first, it->second);
    nodes_.erase(it);
  }
}

}  // namespace jet
