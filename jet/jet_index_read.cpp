// Index B-tree reader. A node entry is the last key of its child (with that entry's row
// pointer) followed by the child's page, big-endian; the rightmost child of a node may
// instead be in the page's tail field, so that appending at the end of the index does
// not have to rewrite the parent's last key. Walking the tree (rather than the leaf
// chain alone) visits every leaf the root reaches, and the sibling links are checked
// against that walk.
#include "jet/jet_index_read.h"

#include <string>

#include "jet/jet_bytes.h"
#include "jet/jet_error.h"

namespace jet {

namespace {

// Deeper than any tree of a 2 GB file with the smallest useful entries; stops a chain of
// nodes built to make the walk slow.
constexpr int max_tree_depth = 24;

uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

[[noreturn]] void damaged(uint32_t page, const char* what) {
  fail_damaged(std::string("index page ") + std::to_string(page) + ": " + what);
}

}  // namespace

std::vector<std::vector<uint8_t>> decode_index_page(const format& fmt, std::span<const uint8_t> p, uint32_t page_no) {
  if (p.size() < fmt.page_size || fmt.ix_first_entry >= fmt.page_size) damaged(page_no, "short page");
  std::vector<std::vector<uint8_t>> out;
  const uint32_t room = fmt.page_size - fmt.ix_first_entry;
  // One byte: Jet 3 pages keep other bits in the byte after it.
  const uint8_t prefix = p[fmt.ix_prefix_len];
  const uint8_t* entries = p.data() + fmt.ix_first_entry;
  uint32_t start = 0;
  for (uint32_t bit = 1; bit <= room; ++bit) {
    const uint32_t byte = fmt.ix_bitmap + bit / 8;
    if (byte >= fmt.ix_first_entry) break;
    if (!(p[byte] & (1u << (bit % 8)))) continue;
    std::vector<uint8_t> e;
    if (!out.empty()) {
      e.reserve(prefix + (bit - start));
      e.assign(out.front().begin(), out.front().begin() + prefix);
    } else if (bit < prefix) {
      damaged(page_no, "shared prefix longer than the first entry");
    }
    e.insert(e.end(), entries + start, entries + bit);
    out.push_back(std::move(e));
    start = bit;
  }
  return out;
}

std::vector<index_leaf_entry> read_index_entries(file& f, const format& fmt, uint32_t first_page, uint32_t owner) {
  const uint32_t pages = f.page_count();
  std::vector<bool> seen(pages, false);
  std::vector<index_leaf_entry> out;

  struct pending {
    uint32_t page;
    int depth;
  };
  std::vector<pending> stack{{first_page, 0}};
  uint32_t prev_leaf = 0;  // the leaf before this one in tree order, for the sibling check
  uint32_t prev_next = 0;  // what that leaf gave as its next page
  while (!stack.empty()) {
    const pending at = stack.back();
    stack.pop_back();
    if (at.page == 0 || at.page >= pages) damaged(at.page, "outside the file");
    if (at.depth > max_tree_depth) damaged(at.page, "tree too deep");
    if (seen[at.page]) damaged(at.page, "reached twice (a loop in the tree)");
    seen[at.page] = true;

    page_ref ref = f.read(at.page);
    const page_data& p = *ref;
    if (p.size() < fmt.page_size) damaged(at.page, "short page");
    const uint8_t type = p[0];
    if (type != index_page_type::node && type != index_page_type::leaf) damaged(at.page, "not an index page");
    if (owner && get_u32(p.data() + fmt.dp_owner) != owner) damaged(at.page, "belongs to another table");
    auto ents = decode_index_page(fmt, p, at.page);

    if (type == index_page_type::node) {
      std::vector<uint32_t> children;
      children.reserve(ents.size() + 1);
      for (const auto& e : ents) {
        if (e.size() < 8) damaged(at.page, "node entry too short");
        children.push_back(be32(e.data() + e.size() - 4));
      }
      const uint32_t tail = get_u32(p.data() + fmt.ix_tail_page);
      if (tail) children.push_back(tail);
      if (children.empty()) damaged(at.page, "node without children");
      for (size_t i = children.size(); i-- > 0;) stack.push_back({children[i], at.depth + 1});
      continue;
    }

    // A leaf: it must follow the previous leaf in the sibling chain both ways.
    const uint32_t prev = get_u32(p.data() + fmt.ix_prev_page);
    const uint32_t next = get_u32(p.data() + fmt.ix_next_page);
    if (prev != prev_leaf || (prev_leaf && prev_next != at.page))
      damaged(at.page, "leaf chain does not match the tree");
    prev_leaf = at.page;
    prev_next = next;
    out.reserve(out.size() + ents.size());
    for (auto& e : ents) {
      if (e.size() < 4) damaged(at.page, "leaf entry too short");
      index_leaf_entry x;
      const size_t n = e.size();
      x.data_page = (uint32_t(e[n - 4]) << 16) | (uint32_t(e[n - 3]) << 8) | e[n - 2];
      x.data_row = e[n - 1];
      e.resize(n - 4);
      x.key = std::move(e);
      out.push_back(std::move(x));
    }
  }
  if (prev_next != 0) damaged(prev_leaf, "last leaf has a next page");
  return out;
}

std::vector<index_key_column> index_key_columns(const table_def& t, const real_index_def& ri) {
  std::vector<index_key_column> out;
  out.reserve(ri.columns.size());
  for (const auto& ic : ri.columns) {
    const column_def* col = nullptr;
    for (const auto& c : t.columns)
      if (c.col_num == ic.col_num) col = &c;
    if (!col)
      fail_damaged("index of the table on page " + std::to_string(t.page) + " names column " +
                   std::to_string(ic.col_num) + ", which it does not have");
    out.push_back({col, ic.ascending});
  }
  return out;
}

}  // namespace jet
