// Index check: the leaf chain read in order against the rows, and each row's key
// looked up from the root, so that both the chain and the tree are proved.
#include "jet/jet_index_check.h"

#include <algorithm>

#include "jet/jet_database.h"
#include "jet/jet_error.h"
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

// The key of a row for an index; false when a field's type has no key of ours.
bool row_key(const table_def& def, const real_index_def& r, const std::vector<value>& row, bool g2010,
             std::vector<uint8_t>& key, bool& all_null) {
  key.clear();
  all_null = true;
  for (const auto& ic : r.columns) {
    size_t c = 0;
    while (c < def.columns.size() && def.columns[c].col_num != ic.col_num) ++c;
    if (c == def.columns.size() || c >= row.size()) return false;
    const uint8_t type = uint8_t(def.columns[c].type);
    if (!indexable_column(type, def.columns[c].length)) return false;
    if (!row[c].is_null() || type == 0x01) all_null = false;
    append_index_key(type, row[c], ic.ascending, g2010, key);
  }
  return true;
}

// The live rows as indexes point at them: a row that grew and moved keeps its first
// place, which holds the pointer to where it went.
std::vector<uint32_t> live_rows(file& f, const table_def& def) {
  std::vector<uint32_t> out;
  for (uint32_t pg : read_usage_map(f, def.owned_map)) {
    auto p = f.read(pg);
    if ((*p)[0] != 0x01) continue;
    auto info = decode_data_page(f.fmt(), *p, pg);
    if (info.owner != def.page) continue;
    for (size_t r = 0; r < info.rows.size(); ++r)
      if (!info.rows[r].deleted()) out.push_back(make_row_ptr(pg, uint8_t(r)));
  }
  return out;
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

void check_one(database& db, const table_view& tv, size_t k, index_check_report& rep) {
  file& f = db.pages();
  const table_def& def = tv.def;
  const real_index_def& r = def.real_indexes[k];
  std::string name = to_utf8(tv.info.name) + " index " + std::to_string(k);
  for (const auto& l : def.indexes)
    if (l.real_index == k) {
      name = to_utf8(tv.info.name) + "." + to_utf8(l.name);
      break;
    }
  bool g2010 = false;
  for (const auto& c : def.columns)
    if (c.sort_version >= 1) g2010 = true;
  // Keys of every live row.
  std::vector<std::pair<std::vector<uint8_t>, uint32_t>> rows;
  bool keyable = true;
  for (uint32_t ptr : live_rows(f, def)) {
    auto vals = read_row_values(f, def, ptr);
    std::vector<uint8_t> key;
    bool all_null = false;
    if (!row_key(def, r, vals, g2010, key, all_null)) {
      keyable = false;
      break;
    }
    if (all_null && r.ignore_nulls()) continue;  // Access leaves out only all-null keys
    rows.emplace_back(std::move(key), ptr);
  }
  if (!keyable) {
    rep.skipped.push_back(name + ": a field whose keys this engine does not make");
    return;
  }
  auto leaf = read_index_entries(f, f.fmt(), r.first_page, def.page);
  std::vector<index_entry> entries;
  entries.reserve(leaf.size());
  for (auto& e : leaf) entries.push_back({std::move(e.key), e.row_ptr()});
  rep.entries += entries.size();
  auto problem = [&](const std::string& what) { rep.problems.push_back(name + ": " + what); };
  for (size_t i = 1; i < entries.size(); ++i) {
    const auto& a = entries[i - 1];
    const auto& b = entries[i];
    if (!(a.key < b.key || (a.key == b.key && a.row_ptr < b.row_ptr))) {
      problem("entries out of key order at entry " + std::to_string(i));
      break;
    }
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  size_t bad = 0;
  for (const auto& e : entries) {
    auto it = std::lower_bound(rows.begin(), rows.end(), e.row_ptr,
                               [](const auto& x, uint32_t p) { return x.second < p; });
    if (it == rows.end() || it->second != e.row_ptr) {
      if (bad++ < 3) problem("entry points at row " + std::to_string(e.row_ptr) + ", which is not a live row");
    } else if (it->first != e.key) {
      if (bad++ < 3)
        problem("entry of row " + std::to_string(e.row_ptr) + " holds key " + hex(e.key) + ", the row's key is " +
                hex(it->first));
    }
  }
  if (entries.size() != rows.size())
    problem(std::to_string(entries.size()) + " entries for " + std::to_string(rows.size()) + " rows");
  // Each row through the tree.
  index_tree tree(f, def.page, r.first_page, []() -> uint32_t { throw error(errnum::read_only, "read only"); });
  size_t missing = 0;
  for (const auto& [key, ptr] : rows)
    if (!tree.find(key, ptr) && missing++ < 3) problem("row " + std::to_string(ptr) + " is not found by its key");
}

}  // namespace

index_check_report check_indexes(database& db) {
  index_check_report rep;
  for (const auto& info : db.tables()) {
    if (info.is_linked() || info.page == 0) continue;
    table_view tv;
    try {
      tv = db.open_table(info);
    } catch (const error& e) {
      rep.problems.push_back(to_utf8(info.name) + ": " + e.what());
      continue;
    }
    for (size_t k = 0; k < tv.def.real_indexes.size(); ++k) {
      ++rep.indexes;
      try {
        check_one(db, tv, k, rep);
      } catch (const error& e) {
        rep.problems.push_back(to_utf8(info.name) + " index " + std::to_string(k) + ": " + e.what());
      }
    }
  }
  return rep;
}

}  // namespace jet
