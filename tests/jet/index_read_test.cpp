// The index reader on every index Access wrote in the samples (node and leaf levels, Jet 3,
// Jet 4, ACE), and on damaged trees, which must give 3049 and never crash or hang.
#include <gtest/gtest.h>

#include "fixtures/testdata.h"

#include <algorithm>
#include <functional>

#include "jet/index_samples.h"
#include "jet/jet_bytes.h"
#include "jet/jet_index_read.h"
#include "jet/jet_page.h"
#include "jet/jet_rows.h"
#include "jet/jet_text.h"

namespace {

using namespace jet;
using jet_test::access_samples;
using jet_test::open_sample;

bool entry_less(const index_leaf_entry& a, const index_leaf_entry& b) {
  if (a.key != b.key) return a.key < b.key;
  return a.row_ptr() < b.row_ptr();
}

// Every index of every table: the entries are in key order, point at live rows, and an
// index that keeps nulls holds one entry per row.
TEST(index_reader, reads_every_index_access_wrote) {
  ZV_NEED_TESTDATA("access");
  size_t indexes = 0, multi_level = 0, entries = 0;
  for (const auto& name : access_samples()) {
    auto db = open_sample(name);
    if (!db) continue;
    SCOPED_TRACE(name);
    file& f = db->pages();
    for (const auto& t : db->tables()) {
      if (t.is_linked()) continue;
      table_def def;
      try {
        def = read_tdef(f, t.page);
      } catch (const error&) {
        continue;  // a table the reader itself refuses is covered by the reader's tests
      }
      const size_t rows = table_row_pointers(f, def).size();
      for (const auto& ri : def.real_indexes) {
        SCOPED_TRACE(jet::to_utf8(t.name));
        auto got = read_index_entries(f, f.fmt(), ri.first_page, def.page);
        ++indexes;
        entries += got.size();
        if ((*f.read(ri.first_page))[0] == index_page_type::node) ++multi_level;
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), entry_less));
        if (!ri.ignore_nulls()) {
          EXPECT_EQ(got.size(), rows);
        }
        for (const auto& e : got) {
          auto r = read_row(f, e.row_ptr());
          EXPECT_FALSE(r.raw & row_flag::deleted) << e.data_page << ":" << int(e.data_row);
        }
        EXPECT_NO_THROW(index_key_columns(def, ri));
      }
    }
  }
  EXPECT_GT(indexes, 500u);
  EXPECT_GT(multi_level, 5u);
  EXPECT_GT(entries, 20000u);
}

// A sample index with node pages above its leaves, in memory, to damage.
struct big_index {
  std::vector<uint8_t> bytes;
  uint32_t root = 0, owner = 0, page_size = 0;
  const format* fmt = nullptr;
};

big_index load_big_index(const std::string& sample) {
  big_index b;
  auto db = open_sample(sample);
  auto t = db->open_table(u"Table1");
  for (const auto& ri : t.def.real_indexes)
    if ((*db->pages().read(ri.first_page))[0] == index_page_type::node) b.root = ri.first_page;
  b.owner = t.def.page;
  b.fmt = &db->fmt();
  b.page_size = b.fmt->page_size;
  b.bytes = jet_test::sample_bytes(sample);
  return b;
}

TEST(index_reader, damaged_trees_are_refused) {
  ZV_NEED_TESTDATA("access");
  for (const char* sample :
       {"jackcess_compIndexTestV1997.mdb", "jackcess_compIndexTestV2000.mdb", "jackcess_compIndexTestV2010.accdb"}) {
    SCOPED_TRACE(sample);
    const big_index base = load_big_index(sample);
    ASSERT_NE(base.root, 0u);
    const format& F = *base.fmt;
    auto at = [&](std::vector<uint8_t>& b, uint32_t page) { return b.data() + size_t(page) * base.page_size; };
    // The child page of the root's first entry (the last 4 bytes of the entry, big-endian).
    auto first_child_field = [&](std::vector<uint8_t>& b) {
      uint8_t* p = at(b, base.root);
      uint32_t end = 1;
      while (!(p[F.ix_bitmap + end / 8] & (1u << (end % 8)))) ++end;
      return p + F.ix_first_entry + end - 4;
    };
    auto put_be32 = [](uint8_t* p, uint32_t v) {
      p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
    };
    auto be32 = [](const uint8_t* p) {
      return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };

    struct damage {
      const char* what;
      std::function<void(std::vector<uint8_t>&)> apply;
    };
    const std::vector<damage> cases = {
        {"root is a data page", [&](auto& b) { at(b, base.root)[0] = 0x01; }},
        {"root of another table", [&](auto& b) { put_u32(at(b, base.root) + F.dp_owner, base.owner + 1); }},
        {"child is the root (loop)", [&](auto& b) { put_be32(first_child_field(b), base.root); }},
        {"child past the end",
         [&](auto& b) { put_be32(first_child_field(b), uint32_t(b.size() / base.page_size) + 5); }},
        {"child is page 0", [&](auto& b) { put_be32(first_child_field(b), 0); }},
        {"prefix longer than the first entry", [&](auto& b) { put_u16(at(b, base.root) + F.ix_prefix_len, 0xFFFF); }},
        {"leaf of another table", [&](auto& b) { put_u32(at(b, be32(first_child_field(b))) + F.dp_owner, 3); }},
        {"leaf chain broken", [&](auto& b) { put_u32(at(b, be32(first_child_field(b))) + F.ix_next_page, 0); }},
        {"leaf entries without a row pointer",
         [&](auto& b) {
           uint8_t* leaf = at(b, be32(first_child_field(b)));
           std::fill(leaf + F.ix_bitmap, leaf + F.ix_first_entry, 0);
           leaf[F.ix_bitmap] = 0x04;  // one 2-byte entry
           put_u16(leaf + F.ix_prefix_len, 0);
         }},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<uint8_t> b = base.bytes;
      c.apply(b);
      auto f = file::from_memory(std::move(b), {});
      try {
        read_index_entries(*f, f->fmt(), base.root, base.owner);
        ADD_FAILURE() << "no error";
      } catch (const error& e) {
        EXPECT_EQ(e.number(), errnum::not_a_database);
      }
    }
    // The undamaged copy reads, and an unknown owner (0) is not checked.
    auto f = file::from_memory(base.bytes, {});
    EXPECT_GT(read_index_entries(*f, f->fmt(), base.root, base.owner).size(), 100u);
    EXPECT_EQ(read_index_entries(*f, f->fmt(), base.root, 0).size(),
              read_index_entries(*f, f->fmt(), base.root, base.owner).size());
  }
}

}  // namespace
