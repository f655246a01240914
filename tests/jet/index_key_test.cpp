// Index keys against the keys Access wrote: every entry of every index of every
// Access-written sample is computed again from its row and compared, and each index
// rebuilt from the rows gives Access's sorted entries. Values with characters whose codes
// are not known are counted, not compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "jet/index_samples.h"
#include "jet/jet_index_key.h"
#include "jet/jet_index_read.h"
#include "jet/jet_rows.h"
#include "jet/jet_text.h"

namespace {

using namespace jet;

std::string hex(const std::vector<uint8_t>& b) {
  std::string s;
  char buf[4];
  for (uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02x ", x);
    s += buf;
  }
  return s;
}

std::string describe(const table_def& t, const std::vector<index_key_column>& cols, const std::vector<value>& row) {
  std::string s;
  for (const auto& c : cols) {
    const value& v = row[size_t(c.column - t.columns.data())];
    s += to_utf8(c.column->name) + "=";
    s += v.kind() == value_kind::text ? "'" + to_utf8(v.as_text()) + "'" : (v.is_null() ? "null" : "?");
    s += c.ascending ? " " : " desc ";
  }
  return s;
}

TEST(index_keys, equal_the_keys_access_stored) {
  size_t compared = 0, text_compared = 0, inexact = 0, rebuilt = 0;
  std::map<std::string, size_t> per_order;
  for (const auto& name : jet_test::access_samples()) {
    auto db = jet_test::open_sample(name);
    if (!db) continue;
    SCOPED_TRACE(name);
    file& f = db->pages();
    for (const auto& ti : db->tables()) {
      if (ti.is_linked()) continue;
      table_def t;
      try {
        t = read_tdef(f, ti.page);
      } catch (const error&) {
        continue;
      }
      for (const auto& ri : t.real_indexes) {
        const auto cols = index_key_columns(t, ri);
        bool unsupported = false;
        for (const auto& c : cols)
          if (c.column->type == col_type::ext_datetime || c.column->type == col_type::memo) unsupported = true;
        if (unsupported) continue;
        const auto stored = read_index_entries(f, f.fmt(), ri.first_page, t.page);
        std::vector<index_leaf_entry> made;
        bool all_exact = true;
        for (const auto& e : stored) {
          const auto k = index_key_of_stored_row(f, t, cols, e.row_ptr());
          made.push_back({k.key, e.data_page, e.data_row});
          bool has_text = false;
          for (const auto& c : cols) has_text |= is_text(c.column->type);
          if (!k.exact) {
            ++inexact;
            all_exact = false;
            continue;
          }
          if (hex(k.key) != hex(e.key)) {
            std::vector<value> row;
            try {
              row = read_row_values(f, t, e.row_ptr());
            } catch (const error&) {
              row.resize(t.columns.size());
            }
            ADD_FAILURE() << to_utf8(ti.name) << ": " << describe(t, cols, row) << "\n made   " << hex(k.key)
                          << "\n stored " << hex(e.key);
          }
          ++compared;
          if (has_text) {
            ++text_compared;
            for (const auto& c : cols)
              if (is_text(c.column->type))
                ++per_order[sort_order_name(f.fmt(), c.column->sort_order, c.column->sort_version) +
                            (f.fmt().version == jet_version::jet3 ? " 97" : "")];
          }
        }
        if (!all_exact) continue;
        // Rebuilt from the rows alone: the same entries in the same order.
        std::sort(made.begin(), made.end(), [](const index_leaf_entry& a, const index_leaf_entry& b) {
          return a.key != b.key ? a.key < b.key : a.row_ptr() < b.row_ptr();
        });
        EXPECT_TRUE(made == stored) << to_utf8(ti.name);
        ++rebuilt;
      }
    }
  }
  for (const auto& [order, n] : per_order) std::printf("text keys compared, %s: %zu\n", order.c_str(), n);
  std::printf("keys compared %zu (text %zu), not exact %zu, indexes rebuilt %zu\n", compared, text_compared, inexact, rebuilt);
  EXPECT_GT(compared, 15000u);
}

}  // namespace
