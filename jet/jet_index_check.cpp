// Index check: the leaf chain read in order against the rows, and each row's key
// looked up from the root, so that both the chain and the tree are proved.
#include "jet/jet_index_check.h"

#include <algorithm>
#include <map>

#include "jet/jet_database.h"
#include "jet/jet_error.h"
#include "jet/jet_index_key.h"
#include "jet/jet_index_maint.h"
#include "jet/jet_index_read.h"
#include "jet/jet_index_tree.h"
#include "jet/jet_index_write.h"
#include "jet/jet_page.h"
#include "jet/jet_rows.h"
#include "jet/jet_text.h"
#include "jet/jet_usage_map.h"
#include "jet/jet_bytes.h"

namespace jet {

namespace {

// The live rows as indexes point at them: a row that grew and moved keeps its first
// place, which holds the pointer to where it went. Each page is decoded once.
template <class F>
void for_each_live_row(file& f, const table_def& def, F fn) {
  for (uint32_t pg : read_usage_map(f, def.owned_map)) {
    auto p = f.read(pg);
    if ((*p)[0] != 0x01) continue;
    auto info = decode_data_page(f.fmt(), *p, pg);
    if (info.owner != def.page) continue;
    for (size_t r = 0; r < info.rows.size(); ++r) {
      const row_slot& slot = info.rows[r];
      if (slot.deleted()) continue;
      const uint32_t ptr = make_row_ptr(pg, uint8_t(r));
      std::vector<value> vals;
      bool whole = true;
      try {
        vals = slot.lookup() ? read_row_values(f, def, ptr)
                             : decode_row(f, def, std::span<const uint8_t>(p->data() + slot.start, slot.size()));
      } catch (const error& e) {
        if (e.number() != errnum::bad_field_type) throw;
        whole = false;  // a field the engine does not read: only the key fields are decoded
      }
      fn(ptr, whole ? &vals : nullptr);
    }
  }
}

std::string hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

// One index of a table, with the keys of its rows.
struct index_rows {
  size_t k = 0;
  std::string name;
  std::vector<index_key_column> cols;
  bool keyable = true;
  struct row {
    std::vector<uint8_t> key;
    uint32_t ptr;
    bool exact;  // false: a text character without a known code (the key is not compared)
  };
  std::vector<row> rows;
};

void check_one(file& f, const table_def& def, index_rows& ix, index_check_report& rep) {
  const real_index_def& r = def.real_indexes[ix.k];
  auto problem = [&](const std::string& what) { rep.problems.push_back(ix.name + ": " + what); };
  auto leaf = read_index_entries(f, f.fmt(), r.first_page, def.page);
  rep.entries += leaf.size();
  for (size_t i = 1; i < leaf.size(); ++i) {
    const auto& a = leaf[i - 1];
    const auto& b = leaf[i];
    if (!(a.key < b.key || (a.key == b.key && a.row_ptr() < b.row_ptr()))) {
      problem("entries out of key order at entry " + std::to_string(i));
      break;
    }
  }
  auto& rows = ix.rows;
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.ptr < b.ptr; });
  size_t bad = 0;
  for (const auto& e : leaf) {
    auto it =
        std::lower_bound(rows.begin(), rows.end(), e.row_ptr(), [](const auto& x, uint32_t p) { return x.ptr < p; });
    if (it == rows.end() || it->ptr != e.row_ptr()) {
      if (bad++ < 3) problem("entry points at row " + std::to_string(e.row_ptr()) + ", which is not a live row");
    } else if (it->exact && it->key != e.key) {
      if (bad++ < 3)
        problem("entry of row " + std::to_string(e.row_ptr()) + " holds key " + hex(e.key) + ", the row's key is " +
                hex(it->key));
    }
  }
  if (leaf.size() != rows.size())
    problem(std::to_string(leaf.size()) + " entries for " + std::to_string(rows.size()) + " rows");
  // Each row through the tree, from the root.
  index_tree tree(f, def.page, r.first_page, []() -> uint32_t { throw error(errnum::read_only, "read only"); });
  size_t missing = 0;
  for (const auto& row : rows)
    if (row.exact && !tree.find(row.key, row.ptr) && missing++ < 3)
      problem("row " + std::to_string(row.ptr) + " is not found by its key");
}

void check_table(database& db, const table_view& tv, index_check_report& rep) {
  file& f = db.pages();
  const table_def& def = tv.def;
  std::vector<index_rows> list;
  for (size_t k = 0; k < def.real_indexes.size(); ++k) {
    ++rep.indexes;
    index_rows ix;
    ix.k = k;
    ix.name = to_utf8(tv.info.name) + " index " + std::to_string(k);
    for (const auto& l : def.indexes)
      if (l.real_index == k) {
        ix.name = to_utf8(tv.info.name) + "." + to_utf8(l.name);
        break;
      }
    try {
      ix.cols = index_key_columns(def, def.real_indexes[k]);
      for (const auto& c : ix.cols)
        if (!column_indexable(f.fmt(), *c.column) ||
            (uint8_t(c.column->type) == 0x0A &&
             text_order_of(f.fmt(), *c.column, f.header().code_page) == text_order::unknown))
          ix.keyable = false;
    } catch (const error& e) {
      rep.problems.push_back(ix.name + ": " + e.what());
      continue;
    }
    if (!ix.keyable) {
      rep.skipped.push_back(ix.name + ": a field whose keys this engine does not make");
      continue;
    }
    list.push_back(std::move(ix));
  }
  if (list.empty()) return;
  for_each_live_row(f, def, [&](uint32_t ptr, const std::vector<value>* vals) {
    for (auto& ix : list) {
      if (!vals) {
        auto k = index_key_of_stored_row(f, def, ix.cols, ptr);
        ix.rows.push_back({std::move(k.key), ptr, k.exact});
        continue;
      }
      bool all_null = true;
      for (const auto& c : ix.cols) {
        size_t i = 0;
        while (i < def.columns.size() && &def.columns[i] != c.column) ++i;
        if (i < vals->size() && (!(*vals)[i].is_null() || c.column->type == col_type::boolean)) all_null = false;
      }
      // Access leaves out only the rows whose key fields are all null.
      if (all_null && def.real_indexes[ix.k].ignore_nulls()) continue;
      auto k = index_key_of_row(f.fmt(), def, ix.cols, *vals, f.header().code_page);
      ix.rows.push_back({std::move(k.key), ptr, k.exact});
    }
  });
  for (auto& ix : list) {
    try {
      check_one(f, def, ix, rep);
    } catch (const error& e) {
      rep.problems.push_back(ix.name + ": " + e.what());
    }
  }
}

// A relationship's logical index on either table names the other table's, which must
// name it back: the referencing side (2) and the referenced side (1) by page and number.
void check_relation_links(const std::map<uint32_t, table_view>& by_page, index_check_report& rep) {
  for (const auto& [page, tv] : by_page)
    for (const auto& l : tv.def.indexes) {
      if (l.rel_table_type != 1 && l.rel_table_type != 2) continue;
      const std::string what = to_utf8(tv.info.name) + "." + to_utf8(l.name) + ": ";
      if (l.real_index >= tv.def.real_indexes.size()) {
        rep.problems.push_back(what + "stands on no index of its table");
        continue;
      }
      auto other = by_page.find(l.rel_table_page);
      if (other == by_page.end()) {
        rep.problems.push_back(what + "names the table at page " + std::to_string(l.rel_table_page) +
                               ", which is none");
        continue;
      }
      bool back = false;
      for (const auto& m : other->second.def.indexes)
        if (int64_t(m.number) == l.rel_index)
          back = m.rel_table_type == 3 - l.rel_table_type && m.rel_table_page == page &&
                 m.rel_index == int64_t(l.number);
      if (!back)
        rep.problems.push_back(what + "the index it names on " + to_utf8(other->second.info.name) +
                               " does not name it back");
    }
}

}  // namespace

index_check_report check_indexes(database& db) {
  index_check_report rep;
  std::map<uint32_t, table_view> by_page;
  for (const auto& info : db.tables()) {
    if (info.is_linked() || info.page == 0) continue;
    table_view tv;
    try {
      tv = db.open_table(info);
    } catch (const error& e) {
      rep.problems.push_back(to_utf8(info.name) + ": " + e.what());
      continue;
    }
    by_page[info.page] = tv;
    try {
      check_table(db, tv, rep);
    } catch (const error& e) {
      rep.problems.push_back(to_utf8(info.name) + ": " + e.what());
    }
  }
  check_relation_links(by_page, rep);
  return rep;
}

}  // namespace jet
