// Tests of the writer: a new database's catalog against the engine-made sample, name
// and value rules with DAO's error numbers, rows of every type read back by the
// engine's own reader, long values in each of their three forms, deleted tables, and a
// file that is still whole after a failed run.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "fixtures/testdata.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>

#include "jet/jet_bytes.h"
#include "jet/jet_database.h"
#include "jet/jet_error.h"
#include "jet/jet_file.h"
#include "jet/jet_index_key.h"
#include "jet/jet_index_read.h"
#include "jet/jet_index_write.h"
#include "jet/jet_text.h"
#include "jet/jet_text_write.h"
#include "jet/jet_usage_map.h"
#include "jet/jet_writer.h"
#include "jet/writer_test_util.h"

using namespace jet;
using jet_test::temp_path;

namespace {

constexpr double fixed_now = 45000.5;  // 2023-03-15 12:00

create_options opts(uint8_t version) {
  create_options o;
  o.version_byte = version;
  o.clock = [] { return fixed_now; };
  return o;
}

int error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const error& e) {
    return e.number();
  }
  return 0;
}

field_spec fld(std::u16string name, field_type t, uint32_t size = 0) {
  field_spec f;
  f.name = std::move(name);
  f.type = t;
  f.size = size;
  return f;
}

std::string sample(const char* name) { return std::string(ZV_TESTDATA) + "/access/" + name; }

class writer_versions : public ::testing::TestWithParam<uint8_t> {};

// A new empty database holds the engine's catalog: the same objects with the same ids,
// parents, types and flags, the same access entries, the same system-table columns
// and indexes as the database the engine itself made.
TEST_P(writer_versions, empty_database_matches_engine_catalog) {
  ZV_NEED_TESTDATA("access");
  temp_path p(GetParam() == 1 ? "empty.mdb" : "empty.accdb");
  database_writer::create(p.str(), opts(GetParam()))->close();

  auto mine = database::open(p.str(), {});
  auto ref = database::open(sample("jackcess_adox_jet4.mdb"), {true, false, {}});
  EXPECT_EQ(mine->pages().header().version_byte, GetParam());
  EXPECT_EQ(mine->pages().header().code_page, 1252);
  EXPECT_EQ(mine->pages().header().sort_order, 0x0409);
  EXPECT_DOUBLE_EQ(mine->pages().header().creation_date, fixed_now);

  const auto& a = mine->catalog();
  const auto& b = ref->catalog();
  // ACE adds its complex-data tables after the engine's objects (checked below).
  ASSERT_EQ(a.size(), GetParam() == 1 ? b.size() : b.size() + 10);
  for (size_t i = 0; i < b.size(); ++i) {
    SCOPED_TRACE(to_utf8(b[i].name));
    EXPECT_EQ(a[i].name, b[i].name);
    EXPECT_EQ(a[i].id, b[i].id);
    EXPECT_EQ(a[i].parent_id, b[i].parent_id);
    EXPECT_EQ(a[i].type, b[i].type);
    EXPECT_EQ(a[i].flags, b[i].flags);
    EXPECT_EQ(a[i].row_ptr, b[i].row_ptr);
  }
  for (const auto& t : ref->tables()) {
    SCOPED_TRACE(to_utf8(t.name));
    auto tv_ref = ref->open_table(t);
    auto tv = mine->open_table(t.name);
    EXPECT_EQ(tv.info.attributes, tv_ref.info.attributes);
    EXPECT_EQ(tv.def.page, tv_ref.def.page);
    EXPECT_EQ(tv.def.table_type, tv_ref.def.table_type);
    ASSERT_EQ(tv.def.columns.size(), tv_ref.def.columns.size());
    for (size_t c = 0; c < tv.def.columns.size(); ++c) {
      const auto& x = tv.def.columns[c];
      const auto& y = tv_ref.def.columns[c];
      EXPECT_EQ(x.name, y.name);
      EXPECT_EQ(x.type, y.type);
      EXPECT_EQ(x.col_num, y.col_num);
      EXPECT_EQ(x.var_index, y.var_index);
      EXPECT_EQ(x.flags, y.flags);
      EXPECT_EQ(x.length, y.length);
      if (x.is_fixed()) {
        EXPECT_EQ(x.fixed_offset, y.fixed_offset);
      }
      EXPECT_EQ(x.lv_owned_map, y.lv_owned_map);
      EXPECT_EQ(x.lv_free_map, y.lv_free_map);
    }
    EXPECT_EQ(tv.def.owned_map, tv_ref.def.owned_map);
    EXPECT_EQ(tv.def.free_map, tv_ref.def.free_map);
    ASSERT_EQ(tv.def.real_indexes.size(), tv_ref.def.real_indexes.size());
    for (size_t k = 0; k < tv.def.real_indexes.size(); ++k) {
      EXPECT_EQ(tv.def.real_indexes[k].flags, tv_ref.def.real_indexes[k].flags);
      EXPECT_EQ(tv.def.real_indexes[k].first_page, tv_ref.def.real_indexes[k].first_page);
      EXPECT_EQ(tv.def.real_indexes[k].usage_map, tv_ref.def.real_indexes[k].usage_map);
      EXPECT_EQ(tv.def.real_indexes[k].columns.size(), tv_ref.def.real_indexes[k].columns.size());
    }
    ASSERT_EQ(tv.indexes.size(), tv_ref.indexes.size());
    for (size_t k = 0; k < tv.indexes.size(); ++k) {
      EXPECT_EQ(tv.indexes[k].name, tv_ref.indexes[k].name);
      EXPECT_EQ(tv.indexes[k].primary, tv_ref.indexes[k].primary);
      EXPECT_EQ(tv.indexes[k].unique, tv_ref.indexes[k].unique);
      EXPECT_EQ(tv.indexes[k].fields, tv_ref.indexes[k].fields);
    }
    // The rows themselves (ACEs: every entry; objects: all but the dates).
    std::vector<std::vector<value>> ra, rb;
    auto ca = mine->rows(tv);
    auto cb = ref->rows(tv_ref);
    std::vector<value> row;
    while (ca.next(row)) ra.push_back(row);
    while (cb.next(row)) rb.push_back(row);
    // The engine's rows come first (ACE adds rows for its further tables after them).
    if (GetParam() == 1) {
      ASSERT_EQ(ra.size(), rb.size());
    } else {
      ASSERT_GE(ra.size(), rb.size());
    }
    for (size_t r = 0; r < rb.size(); ++r)
      for (size_t c = 0; c < ra[r].size(); ++c)
        if (tv.def.columns[c].type != col_type::datetime) {
          EXPECT_EQ(ra[r][c], rb[r][c]) << "row " << r << " col " << c;
        }
  }
  if (GetParam() != 2) return;
  // ACE's complex-data tables as an ACE-made file holds them.
  auto ace = database::open(sample("jackcess_empty2007.accdb"), {true, false, {}});
  for (size_t i = b.size(); i < a.size(); ++i) {
    SCOPED_TRACE(to_utf8(a[i].name));
    const catalog_entry* e = ace->find_object(a[i].name, object_type::local_table);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(a[i].flags, e->flags);
    EXPECT_EQ(a[i].parent_id, e->parent_id);
    auto x = mine->open_table(a[i].name);
    auto y = ace->open_table(a[i].name);
    EXPECT_TRUE(x.info.is_system());
    EXPECT_EQ(x.def.table_type, y.def.table_type);
    ASSERT_EQ(x.def.columns.size(), y.def.columns.size());
    for (size_t c = 0; c < x.def.columns.size(); ++c) {
      EXPECT_EQ(x.def.columns[c].name, y.def.columns[c].name);
      EXPECT_EQ(x.def.columns[c].type, y.def.columns[c].type);
      EXPECT_EQ(x.def.columns[c].flags, y.def.columns[c].flags);
      EXPECT_EQ(x.def.columns[c].ext_flags, y.def.columns[c].ext_flags);
      EXPECT_EQ(x.def.columns[c].length, y.def.columns[c].length);
      EXPECT_EQ(x.def.columns[c].precision, y.def.columns[c].precision);
    }
    ASSERT_EQ(x.indexes.size(), y.indexes.size());
    for (size_t k = 0; k < x.indexes.size(); ++k) {
      EXPECT_EQ(x.indexes[k].name, y.indexes[k].name);
      EXPECT_EQ(x.indexes[k].primary, y.indexes[k].primary);
      EXPECT_EQ(x.indexes[k].unique, y.indexes[k].unique);
      EXPECT_EQ(x.indexes[k].fields, y.indexes[k].fields);
    }
  }
}

// Page 0 and the catalog pages sit where the engine puts them, and the whole empty
// file is as long as the engine's.
TEST_P(writer_versions, empty_database_page_layout) {
  temp_path p("layout.db");
  database_writer::create(p.str(), opts(GetParam()))->close();
  auto f = file::open(p.str(), {true, false, {}});
  if (GetParam() == 1) {
    EXPECT_EQ(f->page_count(), 16u);
  } else {
    EXPECT_GT(f->page_count(), 16u);  // ACE's complex-data tables follow
  }
  const uint8_t expected_types[16] = {0, 1, 2, 2, 2, 2, 1, 4, 4, 4, 4, 4, 4, 4, 1, 1};
  for (uint32_t n = 0; n < 16; ++n) EXPECT_EQ((*f->read(n))[0], expected_types[n]) << "page " << n;
  auto free_pages = read_usage_map(*f, make_row_ptr(1, 0));
  // Every page of the file is in use; the map marks the rest of its window free.
  for (uint32_t pg : free_pages) EXPECT_GE(pg, 16u);
}

// Every writable type, nulls, extremes, and long values inline, on one page and chained,
// read back by the engine's reader.
TEST_P(writer_versions, rows_of_every_type_read_back) {
  temp_path p("types.db");
  std::vector<field_spec> fs = {
      fld(u"id", field_type::long_int),     fld(u"flag", field_type::boolean), fld(u"b", field_type::byte),
      fld(u"i", field_type::integer),       fld(u"l", field_type::long_int),   fld(u"cy", field_type::currency),
      fld(u"s", field_type::single),        fld(u"d", field_type::dbl),        fld(u"dt", field_type::datetime),
      fld(u"bin", field_type::binary, 255), fld(u"t", field_type::text, 255),  fld(u"ole", field_type::long_binary),
      fld(u"m", field_type::memo),
  };
  fs[0].auto_increment = true;
  fs[0].required = true;
  fs[10].allow_zero_length = true;
  fs[12].allow_zero_length = true;
  std::vector<std::vector<value>> rows;
  auto text_of = [](size_t n, char16_t c) { return std::u16string(n, c); };
  bytes big(3 * 4096 + 17);
  for (size_t k = 0; k < big.size(); ++k) big[k] = uint8_t(k * 7);
  rows.push_back({value(), value::from_bool(true), value::from_byte(255), value::from_int16(-32768),
                  value::from_int32(std::numeric_limits<int32_t>::min()),
                  value::from_currency(std::numeric_limits<int64_t>::max()),
                  value::from_single(std::numeric_limits<float>::max()),
                  value::from_double(std::numeric_limits<double>::denorm_min()), value::from_datetime(-657434.0),
                  value::from_binary(bytes(255, 0xAB)), value::from_text(u"Gr\u00FC\u00DFe \U0001F600 \u4E2D\u6587"),
                  value::from_binary(bytes{1, 2, 3}), value::from_text(u"short memo")});
  rows.push_back({value(), value::from_bool(false), value::from_byte(0), value::from_int16(32767),
                  value::from_int32(std::numeric_limits<int32_t>::max()),
                  value::from_currency(std::numeric_limits<int64_t>::min()), value::from_single(-1.5f),
                  value::from_double(-std::numeric_limits<double>::max()), value::from_datetime(2958465.999988426),
                  value::from_binary(bytes{}), value::from_text(u""), value::from_binary(bytes(2000, 0x5A)),
                  value::from_text(text_of(3000, u'\u00E9'))});
  rows.push_back({value(), value(), value(), value(), value(), value(), value(), value(), value(), value(), value(),
                  value::from_binary(big), value::from_text(text_of(70000, u'\u0416'))});
  {
    auto db = database_writer::create(p.str(), opts(GetParam()));
    auto& t = db->create_table(u"AllTypes", fs);
    for (const auto& r : rows) t.append(r);
    EXPECT_EQ(t.row_count(), 3u);
    db->close();
  }
  auto db = database::open(p.str(), {});
  auto tv = db->open_table(u"AllTypes");
  ASSERT_EQ(tv.fields.size(), fs.size());
  for (size_t c = 0; c < fs.size(); ++c) {
    EXPECT_EQ(tv.fields[c].name, fs[c].name);
    EXPECT_EQ(tv.fields[c].dao_type, int(fs[c].type));
  }
  EXPECT_TRUE(tv.fields[0].autonumber);
  EXPECT_TRUE(tv.fields[0].required);
  EXPECT_EQ(tv.fields[10].size, 255u);
  EXPECT_EQ(tv.def.row_count, 3u);
  auto cur = db->rows(tv);
  std::vector<value> got;
  for (size_t r = 0; r < rows.size(); ++r) {
    ASSERT_TRUE(cur.next(got)) << r;
    EXPECT_EQ(got[0], value::from_int32(int32_t(r + 1)));  // numbered by the engine
    for (size_t c = 1; c < fs.size(); ++c) {
      value want = rows[r][c];
      if (c == 1 && want.is_null()) want = value::from_bool(false);  // Yes/No is never null
      EXPECT_EQ(got[c], want) << "row " << r << " field " << to_utf8(fs[c].name);
    }
  }
  EXPECT_FALSE(cur.next(got));
}

INSTANTIATE_TEST_SUITE_P(jet4_and_ace, writer_versions, ::testing::Values(uint8_t(1), uint8_t(2)));

// Rows are packed into the page cache's own buffer while a data page is open: a cache too
// small for the run writes that page back (and marks it clean) many times before it is
// full. The file must be the same byte for byte as with a cache that never writes back
// early, and every row must read back, memos inline, in a long-value row and chained.
TEST(writer_cache, small_cache_writes_the_same_file) {
  const std::vector<field_spec> fs = {fld(u"n", field_type::long_int), fld(u"t", field_type::text, 100),
                                      fld(u"m", field_type::memo)};
  auto memo = [](int r) {
    const size_t len = r % 97 == 0 ? 9000 : r % 5 == 0 ? 300 : size_t(1 + r % 40);
    return std::u16string(len, char16_t(u'a' + r % 26));
  };
  constexpr int rows = 3000;
  for (uint8_t version : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
    SCOPED_TRACE(int(version));
    temp_path big(version == 2 ? "cache_big.accdb" : "cache_big.mdb");
    temp_path small(version == 2 ? "cache_small.accdb" : "cache_small.mdb");
    for (const temp_path* p : {&big, &small}) {
      create_options o = opts(version);
      o.cache_pages = p == &small ? 64 : 1 << 20;
      auto db = database_writer::create(p->str(), o);
      auto& t = db->create_table(u"T", fs);
      for (int r = 0; r < rows; ++r)
        t.append(std::vector<value>{value::from_int32(r), value::from_text(std::u16string(size_t(1 + r % 90), u'x')),
                                    value::from_text(memo(r))});
      db->close();
    }
    auto bytes_of = [](const temp_path& p) {
      std::ifstream in(p.str(), std::ios::binary);
      return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<char> a = bytes_of(big), b = bytes_of(small);
    ASSERT_GT(a.size(), size_t(64) * (version == 0 ? 2048 : 4096));
    EXPECT_TRUE(a == b);
    auto db = database::open(small.str(), {});
    auto tv = db->open_table(u"T");
    auto cur = db->rows(tv);
    std::vector<value> got;
    for (int r = 0; r < rows; ++r) {
      ASSERT_TRUE(cur.next(got)) << r;
      EXPECT_EQ(got[0], value::from_int32(r));
      EXPECT_EQ(got[2], value::from_text(memo(r))) << r;
    }
    EXPECT_FALSE(cur.next(got));
  }
}

// Appending to a file whose pages are scrambled (a Jet 4 key in the header): full data
// pages go back to the file in batches while the run goes on, each scrambled on its own.
// Unscrambled again, every page must be the same as that of the plain file given the same
// rows, and the rows must read back through the key.
TEST(writer_cache, appends_to_a_scrambled_file_as_to_a_plain_one) {
  const std::vector<field_spec> fs = {fld(u"n", field_type::long_int), fld(u"t", field_type::text, 200)};
  temp_path plain("scramble_plain.mdb"), scrambled("scramble_key.mdb");
  {
    auto db = database_writer::create(plain.str(), opts(1));
    db->create_table(u"T", fs);
    db->close();
  }
  auto bytes_of = [](const temp_path& p) {
    std::ifstream in(p.str(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  auto write_bytes = [](const temp_path& p, const std::vector<uint8_t>& b) {
    std::ofstream out(p.str(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  };
  const uint32_t key = 0x2468ACE1;
  auto rc4_pages = [&](std::vector<uint8_t>& b) {
    for (uint32_t page = 1; size_t(page + 1) * 4096 <= b.size(); ++page) {
      uint8_t k[4];
      put_u32(k, key ^ page);
      rc4_apply(k, std::span<uint8_t>(b.data() + size_t(page) * 4096, 4096));
    }
  };
  {
    std::vector<uint8_t> b = bytes_of(plain);
    const format* fmt = nullptr;
    header_info h = decode_header(std::span<const uint8_t>(b.data(), 4096), fmt);
    ASSERT_NE(fmt, nullptr);
    h.db_key = key;
    // encode_header masks the header fields again, so they are unmasked first.
    const uint8_t mask_key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    rc4_apply(mask_key, std::span<uint8_t>(b.data() + fmt->header_mask_offset, fmt->header_mask_len));
    encode_header(*fmt, h, std::span<uint8_t>(b.data(), 4096));
    rc4_pages(b);
    write_bytes(scrambled, b);
  }
  constexpr int rows = 6000;  // some 200 data pages
  for (const temp_path* p : {&plain, &scrambled}) {
    auto db = database_writer::open(p->str(), {}, [] { return fixed_now; });
    auto& t = db->table(u"T");
    for (int r = 0; r < rows; ++r)
      t.append(std::vector<value>{value::from_int32(r), value::from_text(std::u16string(size_t(60 + r % 120), u'a'))});
    db->close();
  }
  std::vector<uint8_t> a = bytes_of(plain), b = bytes_of(scrambled);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GT(a.size(), size_t(150) * 4096);
  rc4_pages(b);
  EXPECT_TRUE(std::equal(a.begin() + 4096, a.end(), b.begin() + 4096));
  auto db = database::open(scrambled.str(), {});
  EXPECT_EQ(db->pages().header().db_key, key);
  auto tv = db->open_table(u"T");
  auto cur = db->rows(tv);
  std::vector<value> got;
  for (int r = 0; r < rows; ++r) {
    ASSERT_TRUE(cur.next(got)) << r;
    EXPECT_EQ(got[0], value::from_int32(r));
    EXPECT_EQ(got[1], value::from_text(std::u16string(size_t(60 + r % 120), u'a'))) << r;
  }
  EXPECT_FALSE(cur.next(got));
}


// Text compression against its definition: FF FE and one byte a character when there are
// three or more characters, none zero and none above U+00FF; else UCS-2. Lengths around the
// widths the encoder works in (4, 8, 16 characters), with the one character that spoils
// compression at every place.
TEST(writer_text, compression_as_defined) {
  auto plain = [](std::u16string_view s, bool compress) {
    bool ok = compress && s.size() >= 3;
    for (char16_t c : s) ok = ok && c != 0 && c <= 0xFF;
    std::vector<uint8_t> out;
    if (ok) {
      out = {0xFF, 0xFE};
      for (char16_t c : s) out.push_back(uint8_t(c));
    } else {
      for (char16_t c : s) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
      }
    }
    return out;
  };
  for (size_t n : {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40}) {
    std::u16string base;
    for (size_t i = 0; i < n; ++i) base.push_back(char16_t(u'a' + i % 26 + (i % 5 == 4 ? 0x7E : 0)));  // up to U+00FF
    std::vector<std::u16string> cases = {base};
    for (size_t at = 0; at < n; ++at)
      for (char16_t spoil : {char16_t(0), char16_t(0x100), char16_t(0xFF01), char16_t(0xD800)}) {
        std::u16string t = base;
        t[at] = spoil;
        cases.push_back(t);
      }
    for (const std::u16string& t : cases)
      for (bool compress : {true, false}) {
        std::vector<uint8_t> got = {0x55};  // what the output held before stays
        encode_text(t, compress, got);
        std::vector<uint8_t> want = {0x55};
        const std::vector<uint8_t> body = plain(t, compress);
        want.insert(want.end(), body.begin(), body.end());
        EXPECT_EQ(got, want) << "length " << n << (compress ? ", compressed" : "");
        EXPECT_EQ(encoded_text_size(t, compress), body.size());
      }
  }
}

// Jet 3 text through the code page, eight characters at a time where it can: lengths
// around that width, with a character the code page maps, lacks or keeps at every place.
TEST(writer_text, code_page_text_at_every_place) {
  const std::u16string base = u"abcdefghij\u00E9klmnopqrstuvwxyz0123456789";
  struct {
    std::u16string put;
    std::vector<uint8_t> want;
    bool lost;
  } spoilers[] = {
      {u"\u20AC", {0x80}, false}, {u"\u0081", {0x81}, false},   {u"\u0178", {0x9F}, false},
      {u"\u00A0", {0xA0}, false}, {u"\u0416", {'?'}, true},     {u"\u0080", {'?'}, true},
      {u"\u009E", {'?'}, true},   {u"\U0001F600", {'?'}, true}, {std::u16string(1, u'\0'), {0}, false},
  };
  for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 24, 33}) {
    const std::u16string text = base.substr(0, n);
    for (const auto& sp : spoilers)
      for (size_t at = 0; at <= n; ++at) {
        std::u16string t = text;
        t.insert(at, sp.put);
        std::vector<uint8_t> want = {0x55};  // what the output held before stays
        for (size_t k = 0; k < n; ++k) {
          if (k == at) want.insert(want.end(), sp.want.begin(), sp.want.end());
          want.push_back(uint8_t(text[k]));
        }
        if (at == n) want.insert(want.end(), sp.want.begin(), sp.want.end());
        std::vector<uint8_t> got = {0x55};
        bool lost = false;
        encode_cp1252(t, got, &lost);
        EXPECT_EQ(got, want) << "length " << n << ", at " << at;
        EXPECT_EQ(lost, sp.lost) << "length " << n << ", at " << at;
      }
  }
}

TEST(writer_names, refused_with_dao_numbers) {
  temp_path p("names.mdb");
  auto db = database_writer::create(p.str(), opts(1));
  std::vector<field_spec> one = {fld(u"a", field_type::long_int)};
  db->create_table(u"Orders", one);
  struct {
    std::u16string table;
    std::vector<field_spec> fields;
    int number;
  } cases[] = {
      {u"ORDERS", one, errnum::table_exists},
      {u"msysobjects", one, errnum::table_exists},
      {std::u16string(65, u'x'), one, errnum::bad_name},
      {u"", one, errnum::bad_name},
      {u"a\tb", one, errnum::bad_name},
      {u"a.b", one, errnum::bad_name},
      {u" lead", one, errnum::bad_name},
      {u"T", {fld(u"a", field_type::long_int), fld(u"A", field_type::text, 5)}, errnum::duplicate_field},
      {u"T", {fld(u"x\x01", field_type::long_int)}, errnum::bad_name},
      {u"T", {}, errnum::no_fields},
      {u"T", std::vector<field_spec>(256, fld(u"f", field_type::byte)), errnum::too_many_fields},
      {u"T", {fld(u"t", field_type::text, 256)}, errnum::bad_field_type},
      {u"T", {fld(u"t", field_type::text, 0)}, errnum::bad_field_type},
      {u"T", {fld(u"t", field_type(13))}, errnum::bad_field_type},
  };
  for (auto& c : cases) {
    if (c.number == errnum::too_many_fields)
      for (size_t i = 0; i < c.fields.size(); ++i) c.fields[i].name = u"f" + from_utf8(std::to_string(i));
    EXPECT_EQ(error_of([&] { db->create_table(c.table, c.fields); }), c.number) << to_utf8(c.table);
  }
  EXPECT_EQ(db->table_names().size(), 1u);
  // 64 characters and 255 fields are still fine.
  std::vector<field_spec> many;
  for (int i = 0; i < 255; ++i) many.push_back(fld(u"f" + from_utf8(std::to_string(i)), field_type::byte));
  EXPECT_EQ(error_of([&] { db->create_table(std::u16string(64, u'n'), many); }), 0);
  db->close();
  EXPECT_EQ(error_of([&] { db->create_table(u"late", one); }), errnum::object_closed);
  auto rd = database::open(p.str(), {});
  EXPECT_EQ(rd->open_table(std::u16string(64, u'n')).fields.size(), 255u);
}

TEST(writer_values, checked_against_their_field) {
  temp_path p("values.mdb");
  auto db = database_writer::create(p.str(), opts(1));
  std::vector<field_spec> fs = {fld(u"req", field_type::long_int),  fld(u"t", field_type::text, 5),
                                fld(u"nz", field_type::memo),       fld(u"b", field_type::byte),
                                fld(u"bin", field_type::binary, 4), fld(u"big", field_type::text, 255),
                                fld(u"d", field_type::datetime)};
  fs[0].required = true;
  for (int i = 0; i < 20; ++i) fs.push_back(fld(u"w" + from_utf8(std::to_string(i)), field_type::text, 255));
  auto& t = db->create_table(u"V", fs);
  t.begin_row();
  EXPECT_EQ(error_of([&] { t.set(0, value::from_text(u"12x")); }), errnum::cannot_convert);
  EXPECT_EQ(error_of([&] { t.set(3, value::from_int32(256)); }), errnum::cannot_convert);
  EXPECT_EQ(error_of([&] { t.set(3, value::from_int32(-1)); }), errnum::cannot_convert);
  EXPECT_EQ(error_of([&] { t.set(6, value::from_text(u"soon")); }), errnum::cannot_convert);
  EXPECT_EQ(error_of([&] { t.set(1, value::from_text(u"123456")); }), errnum::field_too_small);
  EXPECT_EQ(error_of([&] { t.set(4, value::from_binary(bytes(5))); }), errnum::field_too_small);
  EXPECT_EQ(error_of([&] { t.set(3, value::from_text(u" 42 ")); }), 0);  // text that is a number
  EXPECT_EQ(error_of([&] { t.set(1, value::from_text(u"12345")); }), 0);
  // Uncompressible text fills the row: past the limit, 3047 and the field stays null.
  int too_large = 0;
  for (size_t i = 7; i < fs.size(); ++i) {
    int e = error_of([&] { t.set(i, value::from_text(std::u16string(255, u'\u4E00'))); });
    if (e) {
      too_large = e;
      break;
    }
  }
  EXPECT_EQ(too_large, errnum::record_too_large);
  EXPECT_EQ(error_of([&] { t.commit(); }), errnum::required_field);
  t.set(0, value::from_int32(1));
  t.set(2, value::from_text(u""));
  EXPECT_EQ(error_of([&] { t.commit(); }), errnum::zero_length);
  t.set(2, value());
  EXPECT_EQ(error_of([&] { t.commit(); }), 0);
  EXPECT_EQ(t.row_count(), 1u);
  EXPECT_EQ(error_of([&] { t.commit(); }), errnum::no_current_record);
  // A whole-row append that fails part-way leaves no pending row behind.
  std::vector<value> bad(fs.size());
  bad[0] = value::from_int32(2);
  bad[3] = value::from_int32(999);
  EXPECT_EQ(error_of([&] { t.append(bad); }), errnum::cannot_convert);
  EXPECT_EQ(error_of([&] { t.commit(); }), errnum::no_current_record);
  EXPECT_EQ(error_of([&] { t.append(std::vector<value>(2)); }), errnum::invalid_operation);
  EXPECT_EQ(t.row_count(), 1u);
  EXPECT_EQ(error_of([&] { db->table(u"nope"); }), errnum::item_not_found);
  EXPECT_EQ(&db->table(u"v"), &t);
  EXPECT_EQ(t.field_index(u"NZ"), 2u);
  db->close();
  auto rd = database::open(p.str(), {});
  auto tv = rd->open_table(u"V");
  auto cur = rd->rows(tv);
  std::vector<value> row;
  ASSERT_TRUE(cur.next(row));
  EXPECT_EQ(row[0], value::from_int32(1));
  EXPECT_EQ(row[1], value::from_text(u"12345"));
  EXPECT_EQ(row[3], value::from_byte(42));
  EXPECT_FALSE(cur.next(row));
}

TEST(writer_properties, defaults_and_field_properties_are_stored) {
  temp_path p("props.mdb");
  std::vector<field_spec> fs = {fld(u"name", field_type::text, 40), fld(u"when", field_type::datetime),
                                fld(u"n", field_type::long_int)};
  fs[0].default_value = u"\"abc\"";
  fs[0].allow_zero_length = true;
  fs[0].description = u"Customer name";
  fs[1].default_value = u"Now()";
  fs[1].format = u"Short Date";
  fs[2].required = true;
  fs[2].default_value = u"0";
  {
    auto db = database_writer::create(p.str(), opts(1));
    db->create_table(u"P", fs);
    db->close();
  }
  auto rd = database::open(p.str(), {});
  auto tv = rd->open_table(u"P");
  EXPECT_EQ(tv.fields[0].default_value, u"\"abc\"");
  EXPECT_TRUE(tv.fields[0].allow_zero_length);
  EXPECT_FALSE(tv.fields[0].required);
  EXPECT_EQ(tv.fields[0].description, u"Customer name");
  EXPECT_EQ(tv.fields[1].default_value, u"Now()");
  EXPECT_EQ(tv.fields[1].format, u"Short Date");
  EXPECT_TRUE(tv.fields[2].required);
  EXPECT_EQ(tv.fields[2].default_value, u"0");
}

TEST(writer_tables, deleted_table_is_gone_and_its_pages_freed) {
  temp_path p("delete.mdb");
  std::vector<uint32_t> dropped_pages;
  {
    auto db = database_writer::create(p.str(), opts(1));
    std::vector<field_spec> fs = {fld(u"a", field_type::long_int), fld(u"m", field_type::memo)};
    auto& gone = db->create_table(u"Gone", fs);
    for (int i = 0; i < 2000; ++i)
      gone.append(std::vector<value>{value::from_int32(i), value::from_text(std::u16string(100, u'q'))});
    auto& kept = db->create_table(u"Kept", fs);
    kept.append(std::vector<value>{value::from_int32(7), value()});
    db->delete_table(u"GONE");
    EXPECT_EQ(error_of([&] { db->delete_table(u"Gone"); }), errnum::item_not_found);
    // The name is free again.
    db->create_table(u"Gone", {fld(u"x", field_type::byte)});
    db->close();
  }
  auto rd = database::open(p.str(), {});
  auto tv = rd->open_table(u"Gone");
  EXPECT_EQ(tv.fields.size(), 1u);
  EXPECT_EQ(tv.def.row_count, 0u);
  auto kept = rd->open_table(u"Kept");
  EXPECT_EQ(kept.def.row_count, 1u);
  auto free_pages = read_usage_map(rd->pages(), make_row_ptr(1, 0));
  size_t in_file = 0;
  for (uint32_t pg : free_pages) in_file += pg < rd->pages().page_count();
  EXPECT_GT(in_file, 20u);  // the deleted table's data pages
}

// An error in the middle of a run leaves a database that closes whole and reads.
TEST(writer_tables, file_is_whole_after_a_failed_run) {
  temp_path p("failed.mdb");
  {
    auto db = database_writer::create(p.str(), opts(1));
    auto& t = db->create_table(u"T", {fld(u"a", field_type::long_int), fld(u"s", field_type::text, 3)});
    try {
      for (int i = 0;; ++i)
        t.append(std::vector<value>{value::from_int32(i), value::from_text(i < 500 ? u"ok" : u"long")});
    } catch (const error& e) {
      EXPECT_EQ(e.number(), errnum::field_too_small);
    }
    // The database goes out of scope without close(): its destructor closes it.
  }
  auto rd = database::open(p.str(), {});
  auto tv = rd->open_table(u"T");
  EXPECT_EQ(tv.def.row_count, 500u);
  auto cur = rd->rows(tv);
  std::vector<value> row;
  size_t n = 0;
  while (cur.next(row)) ++n;
  EXPECT_EQ(n, 500u);
}

TEST(writer_tables, create_refuses_existing_file_and_bad_folder) {
  temp_path p("exists.mdb");
  database_writer::create(p.str(), opts(1))->close();
  EXPECT_EQ(error_of([&] { database_writer::create(p.str(), opts(1)); }), errnum::database_exists);
  EXPECT_EQ(error_of([&] { database_writer::create("/nonexistent-dir/x.mdb", opts(1)); }), errnum::bad_path);
  temp_path q("v3.mdb");
  EXPECT_EQ(error_of([&] { database_writer::create(q.str(), opts(3)); }), errnum::invalid_operation);
}

}  // namespace

namespace {

// Every entry of the index whose root is `root`, in order, walking node pages down to
// the leaves; checks the page types, the owner and the leaf chain on the way.
std::vector<std::vector<uint8_t>> index_entries(file& f, uint32_t root, uint32_t owner) {
  const format& F = f.fmt();
  std::vector<std::vector<uint8_t>> out;
  std::vector<uint32_t> level = {root};
  while (true) {
    auto first = f.read(level.front());
    if ((*first)[0] == 0x04) break;
    EXPECT_EQ((*first)[0], 0x03);
    std::vector<uint32_t> below;
    for (uint32_t pg : level) {
      auto p = f.read(pg);
      EXPECT_EQ(get_u32(p->data() + 4), owner);
      for (const auto& e : decode_index_page(F, *p, pg)) {
        const size_t n = e.size();
        below.push_back((uint32_t(e[n - 4]) << 24) | (uint32_t(e[n - 3]) << 16) | (uint32_t(e[n - 2]) << 8) | e[n - 1]);
      }
      uint32_t tail = get_u32(p->data() + F.ix_tail_page);
      if (tail) below.push_back(tail);
    }
    level = below;
  }
  uint32_t prev = 0;
  for (size_t i = 0; i < level.size(); ++i) {
    auto p = f.read(level[i]);
    EXPECT_EQ((*p)[0], 0x04);
    EXPECT_EQ(get_u32(p->data() + F.ix_prev_page), prev);
    EXPECT_EQ(get_u32(p->data() + F.ix_next_page), i + 1 < level.size() ? level[i + 1] : 0);
    prev = level[i];
    for (auto& e : decode_index_page(F, *p, level[i])) out.push_back(std::move(e));
  }
  return out;
}

// Hundreds of tables: the catalog indexes grow past one leaf page, with node pages
// above, and still list every object once, in key order.
TEST(writer_catalog, indexes_of_a_large_catalog) {
  temp_path p("many.mdb");
  const int tables = 400;
  {
    auto db = database_writer::create(p.str(), opts(1));
    for (int i = 0; i < tables; ++i)
      db->create_table(u"Table_with_a_long_name_" + from_utf8(std::to_string(i)), {fld(u"a", field_type::long_int)});
    db->close();
  }
  auto rd = database::open(p.str(), {});
  EXPECT_EQ(rd->catalog().size(), size_t(8 + tables));
  auto objects = rd->open_table(u"MSysObjects");
  ASSERT_EQ(objects.def.real_indexes.size(), 2u);
  for (const auto& ri : objects.def.real_indexes) {
    auto entries = index_entries(rd->pages(), ri.first_page, 2);
    EXPECT_EQ(entries.size(), size_t(8 + tables));
    for (size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1], entries[i]);
  }
  auto aces = rd->open_table(u"MSysACEs");
  EXPECT_EQ(index_entries(rd->pages(), aces.def.real_indexes[0].first_page, 3).size(), size_t(16 + 3 * tables));
  if (jet_test::have_tool("mdb-tables")) {
    std::string list = jet_test::run("mdb-tables -1 " + jet_test::sh_quote(p.str()));
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), tables);
  }
}

// An existing database: its tables take more rows; indexed tables are refused with an
// engine error instead of leaving their indexes stale.
TEST(writer_existing, appends_and_refuses_what_it_cannot_keep_consistent) {
  ZV_NEED_TESTDATA("access");
  temp_path p("again.mdb");
  {
    auto db = database_writer::create(p.str(), opts(1));
    auto& t = db->create_table(u"T", {fld(u"n", field_type::long_int), fld(u"m", field_type::memo)});
    t.append(std::vector<value>{value::from_int32(1), value::from_text(std::u16string(5000, u'a'))});
    db->close();
  }
  for (int round = 2; round <= 3; ++round) {
    auto db = database_writer::open(p.str());
    EXPECT_EQ(db->table_names(), std::vector<std::u16string>{u"T"});
    auto& t = db->table(u"t");
    for (int k = 0; k < 700; ++k)
      t.append(std::vector<value>{value::from_int32(round), value::from_text(std::u16string(size_t(k + 1), u'b'))});
    db->close();
  }
  auto rd = database::open(p.str(), {});
  auto tv = rd->open_table(u"T");
  EXPECT_EQ(tv.def.row_count, 1401u);
  auto cur = rd->rows(tv);
  std::vector<value> row;
  size_t n = 0;
  while (cur.next(row)) ++n;
  EXPECT_EQ(n, 1401u);
  // No page the tables use is listed as free.
  auto free_pages = read_usage_map(rd->pages(), make_row_ptr(1, 0));
  auto owned = read_usage_map(rd->pages(), tv.def.owned_map);
  for (uint32_t pg : owned) EXPECT_FALSE(std::binary_search(free_pages.begin(), free_pages.end(), pg)) << pg;

  temp_path q("indexed.mdb");
  std::filesystem::copy_file(sample("jackcess_indexTestV2000.mdb"), q.str());
  auto db = database_writer::open(q.str());
  EXPECT_EQ(error_of([&] { db->table(u"Table1"); }), 0);  // its indexes are kept up to date
  db->close();
  EXPECT_EQ(error_of([&] { database_writer::open(sample("no-such-file.mdb")); }), errnum::file_not_found);
}

}  // namespace

namespace {

// Every catalog object is in both MSysObjects indexes once, and every access entry in
// the MSysACEs index.
void expect_catalog_indexes_whole(const std::string& path) {
  auto rd = database::open(path, {true, false, {}});
  auto objects = rd->open_table(u"MSysObjects");
  for (const auto& ri : objects.def.real_indexes)
    EXPECT_EQ(index_entries(rd->pages(), ri.first_page, 2).size(), rd->catalog().size());
  auto aces = rd->open_table(u"MSysACEs");
  auto cur = rd->rows(aces);
  std::vector<value> row;
  size_t n = 0;
  while (cur.next(row)) ++n;
  EXPECT_EQ(index_entries(rd->pages(), aces.def.real_indexes[0].first_page, 3).size(), n);
}

struct existing_case {
  const char* sample;    // nullptr: a database of our own
  const char16_t* drop;  // a table to delete, or nullptr
};

class writer_existing_catalog : public ::testing::TestWithParam<existing_case> {};

// Tables created in and deleted from an existing database (Access-made or our own):
// the catalog rows, access entries and catalog indexes follow, and both readers see it.
TEST_P(writer_existing_catalog, tables_created_and_deleted) {
  const existing_case& c = GetParam();
  if (c.sample) ZV_NEED_TESTDATA("access");
  temp_path p(c.sample ? c.sample : "own.mdb");
  if (c.sample) {
    std::filesystem::copy_file(sample(c.sample), p.str());
  } else {
    auto db = database_writer::create(p.str(), opts(1));
    db->create_table(u"First", {fld(u"a", field_type::long_int)}).append(std::vector<value>{value::from_int32(5)});
    db->close();
  }
  size_t before = database::open(p.str(), {true, false, {}})->catalog().size();
  {
    auto db = database_writer::open(p.str());
    if (c.drop) db->delete_table(c.drop);
    auto& t = db->create_table(u"Added", {fld(u"n", field_type::long_int), fld(u"s", field_type::text, 20)});
    for (int i = 0; i < 300; ++i)
      t.append(std::vector<value>{value::from_int32(i), value::from_text(u"v" + from_utf8(std::to_string(i)))});
    EXPECT_EQ(error_of([&] { db->create_table(u"ADDED", {fld(u"x", field_type::byte)}); }), errnum::table_exists);
    if (c.drop) db->create_table(c.drop, {fld(u"again", field_type::byte)});  // the name is free again
    db->close();
  }
  auto rd = database::open(p.str(), {});
  EXPECT_EQ(rd->catalog().size(), before + (c.drop ? 1 : 1));
  auto tv = rd->open_table(u"Added");
  EXPECT_EQ(tv.def.row_count, 300u);
  // Text columns take the file's sort order.
  EXPECT_EQ(tv.def.columns[1].sort_version, rd->pages().header().sort_version);
  if (c.drop) {
    EXPECT_EQ(rd->open_table(c.drop).fields.size(), 1u);
  }
  rd.reset();
  expect_catalog_indexes_whole(p.str());
  if (jet_test::have_tool("mdb-export")) {
    std::string out = jet_test::run("mdb-export " + jet_test::sh_quote(p.str()) + " Added");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 301);
    EXPECT_NE(out.find("299,\"v299\""), std::string::npos);
  }
  if (jet_test::have_tool("node")) {
    std::string cmd =
        "node -e 'let M=require(process.argv[1]); if (M.default) M=M.default; "
        "const r=new M(require(\"fs\").readFileSync(process.argv[2])); "
        "console.log(r.getTable(\"Added\").getData().length)' " +
        jet_test::sh_quote(zvtest::mdb_reader_module()) + " " + jet_test::sh_quote(p.str());
    EXPECT_EQ(jet_test::run(cmd), "300\n");
  }
}

INSTANTIATE_TEST_SUITE_P(samples, writer_existing_catalog,
                         ::testing::Values(existing_case{nullptr, u"First"}, existing_case{nullptr, nullptr},
                                           existing_case{"jackcess_empty.mdb", nullptr},
                                           existing_case{"jackcess_empty2007.accdb", nullptr},
                                           existing_case{"jackcess_testV2000.mdb", u"Table1"},
                                           existing_case{"jackcess_test2V2010.accdb", u"MSP_PROJECTS"}),
                         // Names must not depend on addresses, or CTest cannot find the cases again.
                         [](const ::testing::TestParamInfo<existing_case>& info) {
                           return "case" + std::to_string(info.index);
                         });

}  // namespace

namespace {

// The catalog name keys the writer makes are the ones Access wrote: every name of the
// ParentIdName index of every sample, in the General order of its file (Access 97's in
// Jet 3 files).
TEST(writer_text_keys, match_the_catalog_keys_of_access_files) {
  ZV_NEED_TESTDATA("access");
  size_t checked = 0, checked_2010 = 0, checked_97 = 0, not_keyable = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(ZV_TESTDATA) + "/access")) {
    std::string path = entry.path().string();
    if (path.size() < 4 || (path.substr(path.size() - 4) != ".mdb" && path.substr(path.size() - 6) != ".accdb"))
      continue;
    std::unique_ptr<database> db;
    try {
      db = database::open(path, {true, false, {}});
    } catch (const error&) {
      continue;  // password-protected samples
    }
    SCOPED_TRACE(path);
    auto objects = db->open_table(u"MSysObjects");
    const real_index_def* by_name = nullptr;
    for (const auto& ri : objects.def.real_indexes)
      if (ri.columns.size() == 2) by_name = &ri;
    ASSERT_NE(by_name, nullptr);
    const column_def* name_col = objects.def.find_column(u"Name");
    ASSERT_NE(name_col, nullptr);
    const text_order order = text_order_of(db->fmt(), *name_col);
    ASSERT_NE(order, text_order::unknown);
    std::map<uint32_t, const catalog_entry*> by_ptr;
    for (const auto& e : db->catalog()) by_ptr[e.row_ptr] = &e;
    for (const auto& ie : read_index_entries(db->pages(), db->pages().fmt(), by_name->first_page, objects.def.page)) {
      auto it = by_ptr.find(ie.row_ptr());
      if (it == by_ptr.end()) continue;  // a row the catalog reaches through an overflow pointer
      const catalog_entry& e = *it->second;
      if (!text_key_exact(e.name, order)) {
        ++not_keyable;
        continue;
      }
      std::vector<uint8_t> want;
      append_long_key(e.parent_id, want);
      append_text_key(want, e.name, order);
      EXPECT_EQ(ie.key, want) << to_utf8(e.name);
      ++(order == text_order::general_2010 ? checked_2010 : order == text_order::general_97 ? checked_97 : checked);
    }
  }
  EXPECT_GT(checked, 500u);
  EXPECT_GT(checked_2010, 20u);
  EXPECT_EQ(not_keyable, 0u);
  EXPECT_GT(checked_97, 100u);
}

// A new Jet 3 database holds what the catalog of every Access 97 file holds but its
// user's objects: the same objects (ids, parents, types, flags; a table's id is its
// definition page), system tables (columns and their layout, indexes) and access
// entries (less those of the workgroup user who made the file).
TEST(writer_jet3, empty_database_has_the_catalog_of_access97_files) {
  ZV_NEED_TESTDATA("access");
  temp_path p("empty97.mdb");
  database_writer::create(p.str(), opts(0))->close();
  auto mine = database::open(p.str(), {});
  EXPECT_EQ(std::string(mine->pages().fmt().name), "JET3");
  EXPECT_EQ(mine->pages().header().code_page, 1252);
  EXPECT_EQ(mine->pages().header().sort_order, 0x0409);
  for (const char* name :
       {"jackcess_testV1997.mdb", "jackcess_compIndexTestV1997.mdb", "jackcess_queryTestV1997.mdb"}) {
    SCOPED_TRACE(name);
    auto ref = database::open(sample(name), {true, false, {}});
    ASSERT_EQ(mine->catalog().size(), 18u);
    std::map<int64_t, int64_t> id_in_ref;  // our object id -> the Access file's
    for (const auto& e : mine->catalog()) {
      SCOPED_TRACE(to_utf8(e.name));
      const catalog_entry* r = nullptr;
      for (const auto& x : ref->catalog())
        if (x.name == e.name && x.parent_id == e.parent_id) r = &x;
      ASSERT_NE(r, nullptr);
      id_in_ref[e.id] = r->id;
      if (e.type == object_type::local_table && e.id > 5) {
        EXPECT_EQ(uint32_t(e.id), mine->table(e.name).page);
      } else {
        EXPECT_EQ(e.id, r->id);
      }
      EXPECT_EQ(e.type, r->type);
      EXPECT_EQ(e.flags, r->flags);
      if (e.type != object_type::local_table) continue;
      auto a = mine->open_table(e.name), b = ref->open_table(e.name);
      EXPECT_EQ(a.def.table_type, b.def.table_type);
      ASSERT_EQ(a.def.columns.size(), b.def.columns.size());
      for (size_t c = 0; c < a.def.columns.size(); ++c) {
        const auto& x = a.def.columns[c];
        const auto& y = b.def.columns[c];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.col_num, y.col_num);
        EXPECT_EQ(x.var_index, y.var_index);
        EXPECT_EQ(x.flags, y.flags);
        EXPECT_EQ(x.length, y.length);
        EXPECT_EQ(x.code_page, y.code_page);
        if (x.is_fixed()) {
          EXPECT_EQ(x.fixed_offset, y.fixed_offset);
        }
      }
      ASSERT_EQ(a.def.real_indexes.size(), b.def.real_indexes.size());
      for (size_t k = 0; k < a.def.real_indexes.size(); ++k)
        EXPECT_EQ(a.def.real_indexes[k].flags, b.def.real_indexes[k].flags);
      ASSERT_EQ(a.indexes.size(), b.indexes.size());
      for (size_t k = 0; k < a.indexes.size(); ++k) {
        EXPECT_EQ(a.indexes[k].name, b.indexes[k].name);
        EXPECT_EQ(a.indexes[k].primary, b.indexes[k].primary);
        EXPECT_EQ(a.indexes[k].unique, b.indexes[k].unique);
        EXPECT_EQ(a.indexes[k].fields, b.indexes[k].fields);
      }
    }
    // Every access entry of the new file is one of the Access 97 file's.
    auto rows_of = [](database& db) {
      std::vector<std::vector<value>> out;
      auto tv = db.open_table(u"MSysACEs");
      auto cur = db.rows(tv);
      std::vector<value> row;
      while (cur.next(row)) out.push_back(row);
      return out;
    };
    auto ours = rows_of(*mine), theirs = rows_of(*ref);
    EXPECT_EQ(ours.size(), 16u + 2 + 6 * 3 + 2 * 2);
    for (auto r : ours) {
      r[0] = value::from_int32(int32_t(id_in_ref.at(r[0].as_int())));
      EXPECT_NE(std::find(theirs.begin(), theirs.end(), r), theirs.end()) << r[0].as_int();
    }
  }
}

// Jet 3 text is code-page text: what 1252 cannot hold is stored as '?', the row is
// kept, and each field counts the committed values that lost characters (a cancelled
// row, a null or a value within the code page does not count).
TEST(writer_jet3, text_outside_the_code_page_is_stored_as_question_marks_and_counted) {
  temp_path p("lossy97.mdb");
  std::vector<field_spec> fs = {fld(u"t", field_type::text, 20), fld(u"m", field_type::memo),
                                fld(u"n", field_type::long_int)};
  fs[0].allow_zero_length = fs[1].allow_zero_length = true;
  struct {
    value t, m;
    std::u16string stored_t, stored_m;
  } rows[] = {
      {value::from_text(u"\u0416x\u20AC"), value::from_text(u"plain \u00E9"), u"?x\u20AC", u"plain \u00E9"},
      {value::from_text(u"caf\u00E9"), value::from_text(u"\u4E2D\u6587 " + std::u16string(3000, u'a')), u"caf\u00E9",
       u"?? " + std::u16string(3000, u'a')},
      {value(), value::from_text(u"\U0001F600"), u"", u"?"},
  };
  {
    auto db = database_writer::create(p.str(), opts(0));
    auto& t = db->create_table(u"Texts", fs);
    for (const auto& r : rows) t.append(std::vector<value>{r.t, r.m, value::from_int32(1)});
    t.begin_row();
    t.set(0, value::from_text(u"\u0416"));
    t.cancel();
    EXPECT_EQ(t.replaced_text(), (std::vector<uint64_t>{1, 2, 0}));
    db->close();
  }
  auto db = database::open(p.str(), {});
  auto tv = db->open_table(u"Texts");
  auto cur = db->rows(tv);
  std::vector<value> got;
  for (const auto& r : rows) {
    ASSERT_TRUE(cur.next(got));
    EXPECT_EQ(got[0], r.t.is_null() ? value() : value::from_text(r.stored_t));
    EXPECT_EQ(got[1], value::from_text(r.stored_m));
  }
  EXPECT_FALSE(cur.next(got));
}

}  // namespace

namespace {

std::vector<char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// A damaged catalog index in an existing file is found before anything changes: the
// new table is refused with 3049 and the file stays as it was.
TEST(writer_existing, damaged_catalog_index_is_refused_before_any_change) {
  temp_path p("damaged.mdb");
  {
    auto db = database_writer::create(p.str(), opts(1));
    db->create_table(u"T", {fld(u"a", field_type::long_int)});
    db->close();
  }
  {
    std::fstream io(p.str(), std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(7 * 4096);
    io.put(char(0x99));  // the ParentIdName leaf is no index page any more
  }
  auto before = file_bytes(p.str());
  auto db = database_writer::open(p.str());
  EXPECT_EQ(error_of([&] { db->create_table(u"U", {fld(u"x", field_type::byte)}); }), errnum::not_a_database);
  db->close();
  EXPECT_EQ(file_bytes(p.str()), before);
}

}  // namespace

namespace {

// A Jet 3 file that reaches its size limit refuses the row with the clear error of the
// other versions, and closes whole with every row committed before.
TEST(writer_jet3, full_file_refuses_rows_and_stays_whole) {
  temp_path p("full97.mdb");
  constexpr uint64_t limit = 8u << 20;
  uint64_t committed = 0;
  {
    auto db = database_writer::create(p.str(), opts(0));
    db->set_size_limit(limit);
    auto& t = db->create_table(u"T", {fld(u"n", field_type::long_int), fld(u"m", field_type::memo)});
    std::string message;
    for (int r = 0; r < 100000 && message.empty(); ++r) {
      try {
        t.append(std::vector<value>{value::from_int32(r), value::from_text(std::u16string(1500, u'x'))});
        ++committed;
      } catch (const error& e) {
        EXPECT_EQ(e.number(), errnum::disk_io);
        message = e.what();
      }
    }
    EXPECT_EQ(message, "The database has reached the largest size the format allows.");
    EXPECT_GT(committed, 1000u);
    db->close();
  }
  EXPECT_LE(std::filesystem::file_size(p.str()), limit);
  auto db = database::open(p.str(), {});
  auto tv = db->open_table(u"T");
  EXPECT_EQ(tv.def.row_count, committed);
  auto cur = db->rows(tv);
  std::vector<value> row;
  uint64_t n = 0;
  while (cur.next(row)) EXPECT_EQ(row[0], value::from_int32(int32_t(n++)));
  EXPECT_EQ(n, committed);
}

}  // namespace
