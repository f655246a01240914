// Index keys against the keys Access wrote: every entry of every index of every
// Access-written sample is computed again from its row and compared, and each index
// rebuilt from the rows gives Access's sorted entries. Values with characters whose codes
// are not known are counted, not compared.
#include <gtest/gtest.h>

#include "fixtures/testdata.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "jet/index_samples.h"
#include "jet/jet_index_key.h"
#include "jet/jet_index_read.h"
#include "jet/jet_rows.h"
#include "jet/jet_text.h"
#include "jet/jet_writer.h"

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
  ZV_NEED_TESTDATA("access");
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
          if (c.column->type == col_type::memo) unsupported = true;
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
            if (++inexact <= 10) {
              std::vector<value> row;
              try {
                row = read_row_values(f, t, e.row_ptr());
                std::printf("not exact: %s\n", describe(t, cols, row).c_str());
              } catch (const error&) {
              }
            }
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
        // Rebuilt from the entries' rows: the same entries in the same order.
        std::sort(made.begin(), made.end(), [](const index_leaf_entry& a, const index_leaf_entry& b) {
          return a.key != b.key ? a.key < b.key : a.row_ptr() < b.row_ptr();
        });
        EXPECT_TRUE(made == stored) << to_utf8(ti.name);
        // And from the table's own rows (an index that ignores nulls leaves out the rows
        // whose key columns are all null): the same keys.
        std::vector<std::vector<uint8_t>> from_rows, in_index;
        for (uint32_t ptr : table_row_pointers(f, t)) {
          auto k = index_key_of_stored_row(f, t, cols, ptr);
          bool all_null = true;
          for (const auto& c : cols) {
            // A null column is its flag byte alone; a value's key is longer.
            const auto part = index_key_of_stored_row(f, t, {c}, ptr).key;
            all_null &= part.size() == 1;
          }
          if (ri.ignore_nulls() && all_null) continue;
          from_rows.push_back(std::move(k.key));
        }
        for (const auto& e : stored) in_index.push_back(e.key);
        std::sort(from_rows.begin(), from_rows.end());
        EXPECT_TRUE(from_rows == in_index)
            << to_utf8(ti.name) << ": " << from_rows.size() << " rows, " << in_index.size() << " entries";
        ++rebuilt;
      }
    }
  }
  for (const auto& [order, n] : per_order) std::printf("text keys compared, %s: %zu\n", order.c_str(), n);
  std::printf("keys compared %zu (text %zu), not exact %zu, indexes rebuilt %zu\n", compared, text_compared, inexact,
              rebuilt);
  EXPECT_GT(compared, 15000u);
}

}  // namespace

namespace {

using namespace jet;

std::vector<uint8_t> text_key(std::u16string_view s, text_order o, bool asc = true) {
  std::vector<uint8_t> k;
  append_text_key(k, s, o, asc);
  return k;
}

// What the samples do not show: blanks at the end and text past 255 characters do not
// count, a descending key is the inverted ascending one with its own end byte, nulls
// sort first ascending and last descending.
TEST(index_keys, text_edges) {
  for (text_order o : {text_order::general_97, text_order::general_legacy, text_order::general_2010}) {
    SCOPED_TRACE(int(o));
    EXPECT_EQ(text_key(u"Name  ", o), text_key(u"Name", o));
    std::u16string long_a(300, u'a'), long_b = std::u16string(255, u'a') + u"zzz";
    EXPECT_EQ(text_key(long_a, o), text_key(long_b, o));
    EXPECT_LT(text_key(u"ab", o), text_key(u"b", o));
    EXPECT_LT(text_key(u"b", o, false), text_key(u"ab", o, false));
    auto asc = text_key(u"Déjà vu", o), desc = text_key(u"Déjà vu", o, false);
    ASSERT_GE(desc.size(), asc.size());
    EXPECT_EQ(desc[0], 0x80);
    if (o != text_order::general_97) {
      // inverted codes, the inverted end byte, then the end byte itself
      ASSERT_EQ(desc.size(), asc.size() + 1);
      for (size_t i = 1; i + 1 < asc.size(); ++i) EXPECT_EQ(desc[i], uint8_t(~asc[i])) << i;
      EXPECT_EQ(desc[desc.size() - 2], 0xFF);
      EXPECT_EQ(desc.back(), 0x00);
    }
  }
  const format& jet4 = *format_for_version(1);
  column_def text_col;
  text_col.type = col_type::text;
  std::vector<uint8_t> k;
  append_column_key(k, jet4, text_col, value::null(), true, text_order::general_legacy);
  append_column_key(k, jet4, text_col, value::null(), false, text_order::general_legacy);
  EXPECT_EQ(k, (std::vector<uint8_t>{0x00, 0xFF}));
}

// Every code unit of the BMP, with or without codes, beside letters and beside kana and a
// control character, makes a well-formed key in every order.
TEST(index_keys, every_code_unit_keys) {
  for (text_order o : {text_order::general_97, text_order::general_legacy, text_order::general_2010}) {
    for (uint32_t c = 1; c <= 0xFFFF; ++c) {
      const char16_t s[] = {u'a', char16_t(c), u'\u304B', u'\u0001', char16_t(c)};
      const auto k = text_key(std::u16string_view(s, 5), o);
      ASSERT_GE(k.size(), 2u);
      ASSERT_EQ(k.front(), 0x7F);
      ASSERT_EQ(k.back(), 0x00) << std::hex << c;
    }
  }
}

// Which declared orders can be keyed, and which characters have codes.
TEST(index_keys, keyable_orders_and_characters) {
  const format& jet3 = *format_for_version(0);
  const format& jet4 = *format_for_version(1);
  const format& ace = *format_for_version(3);
  struct order_case {
    const format* fmt;
    uint16_t lcid;
    uint8_t version;
    uint16_t code_page;
    text_order want;
  };
  const order_case orders[] = {
      {&jet3, 1033, 0, 1252, text_order::general_97}, {&jet3, 1033, 0, 0, text_order::general_97},
      {&jet3, 1033, 0, 1251, text_order::unknown},    {&jet4, 1033, 0, 0, text_order::general_legacy},
      {&ace, 1033, 1, 0, text_order::general_2010},   {&jet4, 1049, 0, 0, text_order::unknown},
      {&ace, 1033, 2, 0, text_order::unknown},
  };
  for (const auto& c : orders) {
    EXPECT_EQ(text_order_of(*c.fmt, c.lcid, c.version, c.code_page), c.want) << c.lcid << " " << int(c.version);
    EXPECT_EQ(sort_order_keyable(*c.fmt, c.lcid, c.version, c.code_page), c.want != text_order::unknown);
  }
  EXPECT_EQ(sort_order_name(jet4, 1033, 0), "General (legacy)");
  EXPECT_EQ(sort_order_name(ace, 1049, 0), "sort order 1049 version 0");

  struct char_case {
    std::u16string_view s;
    bool legacy, v2010, v97;
  };
  const char_case chars[] = {
      {u"DEF$_AQERROR", true, true, true},
      {u"EXP_SD_2368-15_05_04", true, true, true},
      {u"~!@#%^&*()[]{}<>|\\/'\"`;:,.?+=", true, true, true},
      {u"\u00C4rger \u00E9t\u00E9 \u0160\u0107", true, true, true},  // Latin-1 and Extended-A
      {u"\u041C\u0438\u0440", true, true, true},                     // Cyrillic (Jet 3 leaves it out)
      {u"\u05E9\u05DC\u05D5\u05DD", true, true, true},               // Hebrew letters
      {u"\u05E9\u05B8\u05DC", false, false, true},                   // Hebrew points: not keyed yet
      {u"\u0633\u0644\u0627\u0645", true, true, true},               // Arabic
      {u"\u6F22\u5B57", true, true, true},                           // CJK ideographs
      {u"\u3400\u9FBB", false, true, true},                          // Extension A and Unicode 4.1 ideographs
      {u"\uD55C\uAE00", true, true, true},                           // Hangul
      {u"\u3072\u3089\u304C\u306A", true, true, true},               // hiragana
      {u"\u304D\u3087\u30AB\u30CA", true, true, true},               // small kana, katakana
      {u"\u304B\u0001", true, true, true},                           // kana with a control character
      {u"\u30FC\u309D\u3005", false, false, true},                   // prolonged-sound and iteration marks
      {u"\u01C4", false, false, true},                               // a digraph with a caron: not keyed yet
      {u"\u0E44\u0E17\u0E22 \u10E5\u10D0", true, true, true},        // Thai, Georgian
      {u"\u1F00\u03BB\u1F75\u03B8\u03B5\u1FB3", true, true, true},   // polytonic Greek (the older order leaves it out)
      {u"\u0928\u092E\u0938\u094D\u0924\u0947", false, true, true},  // the older order keys the virama after the text
      {u"\u0EB2", true, false, true},                                // Lao vowels of the newer order: unclear, left out
      {u"\u0E4C", false, false, true},                               // the thanthakhat: unclear, left out
  };
  for (const auto& c : chars) {
    EXPECT_EQ(text_key_exact(c.s, text_order::general_legacy), c.legacy) << to_utf8(std::u16string(c.s));
    EXPECT_EQ(text_key_exact(c.s, text_order::general_2010), c.v2010) << to_utf8(std::u16string(c.s));
    EXPECT_EQ(text_key_exact(c.s, text_order::general_97), c.v97) << to_utf8(std::u16string(c.s));
  }
  EXPECT_FALSE(text_key_exact(u"a", text_order::unknown));
}

// Keys of scripts beyond Latin, Greek and Cyrillic, as the published tabulations give the
// codes: final letter forms share their letter's code, a run of codes carries past FF
// skipping 00 and 01 and past the codes the order leaves unused, letters with hamza key
// as the base letter with an accent.
TEST(index_keys, codes_of_other_scripts) {
  struct key_case {
    std::u16string_view s;
    text_order order;
    std::vector<uint8_t> key;
  };
  const key_case cases[] = {
      {u"\u05E9\u05DC\u05D5\u05DD",
       text_order::general_legacy,
       {0x7F, 0x79, 0xA8, 0x79, 0x9F, 0x79, 0x99, 0x79, 0xA0, 0x01, 0x00}},
      {u"\u05DD\u05DE", text_order::general_legacy, {0x7F, 0x79, 0xA0, 0x79, 0xA0, 0x01, 0x00}},
      {u"\u05E9\u05DC\u05D5\u05DD",
       text_order::general_2010,
       {0x7F, 0x28, 0x1B, 0x28, 0x0E, 0x28, 0x07, 0x28, 0x0F, 0x01, 0x00}},
      {u"\u06A7\u06A8", text_order::general_legacy, {0x7F, 0x79, 0xFF, 0x7A, 0x02, 0x01, 0x00}},
      {u"\u0621\u0627", text_order::general_legacy, {0x7F, 0x79, 0xAA, 0x79, 0xAB, 0x01, 0x02, 0x08, 0x00}},
      {u"\u0621\u0627", text_order::general_2010, {0x7F, 0x29, 0x02, 0x29, 0x0B, 0x01, 0x00}},
      {u"\u0640\u0628", text_order::general_2010, {0x7F, 0x29, 0x0E, 0x01, 0x00}},
      // the first and last ideographs, and one past a code the order skips
      {u"\u4E00\u4E01\u9FA5", text_order::general_legacy, {0x7F, 0x9F, 0x02, 0x9F, 0x06, 0xF1, 0xB4, 0x01, 0x00}},
      // Hangul: the first and last syllables, and the one after the first skip
      {u"\uAC00\uAE4C\uD7A3", text_order::general_legacy, {0x7F, 0x81, 0x03, 0x83, 0x54, 0xAD, 0xC0, 0x01, 0x00}},
      // Vietnamese: letters with a tone mark on top of another accent have one accent code
      {u"Vi\u1EC7t", text_order::general_legacy, {0x7F, 0x71, 0x59, 0x51, 0x6D, 0x01, 0x02, 0x02, 0x6A, 0x00}},
      {u"Vi\u1EC7t",
       text_order::general_2010,
       {0x7F, 0x0E, 0xA2, 0x0E, 0x32, 0x0E, 0x21, 0x0E, 0x99, 0x01, 0x02, 0x02, 0x6A, 0x00}},
      // curly quotes and the euro sign
      {u"\u201C\u20AC\u201D", text_order::general_legacy, {0x7F, 0x2B, 0x3B, 0x35, 0xA1, 0x2B, 0x3C, 0x01, 0x00}},
      {u"\u201C\u20AC\u201D", text_order::general_2010, {0x7F, 0x07, 0x7D, 0x07, 0xA9, 0x07, 0x7E, 0x01, 0x00}},
      // letterlike symbols and arrows: the numero sign, the trade mark sign, a right arrow
      {u"\u2116\u2122\u2192",
       text_order::general_legacy,
       {0x7F, 0x63, 0x02, 0x6E, 0x04, 0x34, 0x82, 0x01, 0x02, 0x02, 0x03, 0x00}},
      {u"\u2116\u2122\u2192",
       text_order::general_2010,
       {0x7F, 0x0E, 0x71, 0x0E, 0x9C, 0x09, 0xDB, 0x01, 0x02, 0x02, 0x03, 0x00}},
      // a dash goes to the part for control characters; a zero-width joiner is left out
      {u"a\u2013b\u200D",
       text_order::general_2010,
       {0x7F, 0x0E, 0x02, 0x0E, 0x09, 0x01, 0x01, 0x01, 0x01, 0x80, 0x0B, 0x06, 0x89, 0x00}},
      // Cyrillic beyond Russian (Ukrainian, Kazakh) and Armenian
      {u"\u0490\u0430\u049B",
       text_order::general_legacy,
       {0x7F, 0x79, 0x32, 0x79, 0x2F, 0x79, 0x40, 0x01, 0x03, 0x02, 0x17, 0x00}},
      {u"\u0540\u0561\u0575", text_order::general_legacy, {0x7F, 0x79, 0x7D, 0x79, 0x6E, 0x79, 0x82, 0x01, 0x00}},
      {u"\u0490\u0430\u049B", text_order::general_2010, {0x7F, 0x10, 0x0C, 0x10, 0x02, 0x10, 0x30, 0x01, 0x00}},
      {u"\u0540\u0561\u0575", text_order::general_2010, {0x7F, 0x11, 0x12, 0x11, 0x03, 0x11, 0x17, 0x01, 0x00}},
      // Latin Extended-B: a hooked letter is its base letter with an accent, a digraph two letters
      {u"\u01A1\u01F3", text_order::general_legacy, {0x7F, 0x64, 0x4F, 0x78, 0x01, 0x52, 0x00}},
      {u"\u0219\u01F3", text_order::general_2010, {0x7F, 0x0E, 0x91, 0x0E, 0x1A, 0x0E, 0xA9, 0x01, 0x5B, 0x00}},
      // the newer order keys U+00FC as U and E, a C1 control in place with an accent, and
      // leaves the soft hyphen out
      {u"\u00FC\u00A7", text_order::general_2010, {0x7F, 0x0E, 0x9F, 0x0E, 0x21, 0x0A, 0x06, 0x01, 0x00}},
      {u"a\u0085\u00AD", text_order::general_2010, {0x7F, 0x0E, 0x02, 0x0C, 0xFA, 0x01, 0x02, 0x22, 0x00}},
      // kana: a voiced one keys as its plain kana with an accent, and the key gets the
      // (empty) part for kana flags with its suffix
      {u"\u304B\u304C",
       text_order::general_legacy,
       {0x7F, 0x7F, 0x0A, 0x7F, 0x0A, 0x01, 0x02, 0x03, 0x01, 0x01, 0xFF, 0x02, 0x80, 0xFF, 0x80, 0x00}},
      // Japanese punctuation: the ideographic full stop and comma, corner brackets
      {u"\u300C\u3001\u3002\u300D",
       text_order::general_legacy,
       {0x7F, 0x2B, 0x59, 0x1B, 0x03, 0x1D, 0x02, 0x2B, 0x5B, 0x01, 0x00}},
      {u"\u300C\u3001\u3002\u300D",
       text_order::general_2010,
       {0x7F, 0x07, 0x9B, 0x07, 0x31, 0x07, 0x34, 0x07, 0x9D, 0x01, 0x00}},
      // circles, squares and stars
      {u"\u25CB\u25CF\u25A0\u25A1\u2605\u2606",
       text_order::general_legacy,
       {0x7F, 0x34, 0x70, 0x34, 0x70, 0x34, 0x63, 0x34, 0x63, 0x34, 0xD9, 0x34, 0xD8, 0x01, 0x03, 0x07, 0x03, 0x04,
        0x00}},
      {u"\u25CB\u25CF\u25A0\u25A1\u2605\u2606",
       text_order::general_2010,
       {0x7F, 0x09, 0xC9, 0x09, 0xC9, 0x09, 0xBC, 0x09, 0xBC, 0x0A, 0x35, 0x0A, 0x34, 0x01, 0x03, 0x07, 0x03, 0x04,
        0x00}},
      // a circled digit and a parenthesized ideograph
      {u"\u2460\u3231", text_order::general_legacy, {0x7F, 0x38, 0xB9, 0xAB, 0x01, 0xEE, 0x00}},
      {u"\u2460\u3231", text_order::general_2010, {0x7F, 0x0D, 0x19, 0xFD, 0xFF, 0x3C, 0x21, 0x01, 0x00}},
      // a small kana sets its flag (two bits, under the common top bit) in the kana part;
      // trailing plain kana leave theirs out
      {u"\u3041\u00E9",
       text_order::general_legacy,
       {0x7F, 0x7F, 0x02, 0x51, 0x01, 0x02, 0x0E, 0x01, 0x01, 0xA0, 0xFF, 0x02, 0x80, 0xFF, 0x80, 0x00}},
      {u"\u3041\u00E9",
       text_order::general_2010,
       {0x7F, 0x7F, 0x02, 0x0E, 0x21, 0x01, 0x02, 0x0E, 0x01, 0x01, 0xA0, 0xFF, 0x02, 0x80, 0xFF, 0x80, 0x00}},
      {u"\u30AB\u30C3\u30D7\u30A1\u30A2",
       text_order::general_legacy,
       {0x7F, 0x7F, 0x0A, 0x7F, 0x1C, 0x7F, 0x2C, 0x7F, 0x02, 0x7F, 0x02, 0x01, 0x02,
        0x02, 0x04, 0x01, 0x01, 0xBB, 0xA0, 0xFF, 0x02, 0x80, 0xFF, 0x80, 0x00}},
      // kana and a control character: the kana part, one more byte, then the control part
      {u"\u304B\u0001",
       text_order::general_legacy,
       {0x7F, 0x7F, 0x0A, 0x01, 0x01, 0x01, 0xFF, 0x02, 0x80, 0xFF, 0x80, 0xFF, 0x01, 0x80, 0x0B, 0x06, 0x03, 0x00}},
      // Hangul of the newer order: the first and last syllables, one keyed with an accent,
      // and one past the codes the order gives the jamo
      {u"\uAC00\uB2E4\uB2E5\uD7A3",
       text_order::general_2010,
       {0x7F, 0xC0, 0x03, 0xC7, 0x08, 0xC7, 0x0A, 0xEC, 0x98, 0x01, 0x02, 0x03, 0x00}},
      {u"\u0001\u304B",
       text_order::general_2010,
       {0x7F, 0x7F, 0x0A, 0x01, 0x01, 0x01, 0xFF, 0x02, 0x80, 0xFF, 0x80, 0xFF, 0x01, 0x80, 0x07, 0x06, 0x03, 0x00}},
      // Thai keys its letters with an accent each; Devanagari (a conjunct with the virama)
      // and Georgian (the old capitals apart from today's letters) in place
      {u"\u0E44\u0E17\u0E22",
       text_order::general_2010,
       {0x7F, 0x3C, 0x06, 0x3C, 0x8B, 0x3C, 0xCD, 0x01, 0x03, 0x03, 0x03, 0x00}},
      {u"\u0928\u092E\u0938\u094D\u0924\u0947",
       text_order::general_2010,
       {0x7F, 0x32, 0x9F, 0x32, 0xB3, 0x32, 0xD3, 0x32, 0xFC, 0x32, 0x8F, 0x32, 0xF0, 0x01, 0x00}},
      {u"\u10E5\u10D0\u10A0", text_order::general_2010, {0x7F, 0x12, 0x19, 0x12, 0x01, 0x12, 0x65, 0x01, 0x00}},
      {u"\u0E44\u0E17\u0E22",
       text_order::general_legacy,
       {0x7F, 0x7C, 0x97, 0x7D, 0x1E, 0x7D, 0x60, 0x01, 0x03, 0x03, 0x03, 0x00}},
      {u"\u092D\u093E\u0930\u0924",
       text_order::general_legacy,
       {0x7F, 0x7A, 0x57, 0x7A, 0x65, 0x7A, 0x5A, 0x7A, 0x4E, 0x01, 0x00}},
      {u"\u092D\u093E\u0930\u0924",
       text_order::general_2010,
       {0x7F, 0x32, 0xAF, 0x32, 0xDA, 0x32, 0xBB, 0x32, 0x8F, 0x01, 0x00}},
      // the older order keys the old Georgian capitals as today's letters, and Myanmar's
      // digits with an accent
      {u"\u10E5\u10D0\u10A0", text_order::general_legacy, {0x7F, 0x7E, 0x09, 0x7D, 0xEF, 0x7D, 0xEF, 0x01, 0x00}},
      {u"\u1000\u1040", text_order::general_legacy, {0x7F, 0x7D, 0xC0, 0x37, 0x0E, 0x01, 0x02, 0x46, 0x00}},
      // polytonic Greek: the base letter in place, breathing, accent and iota subscript as accents
      {u"\u1F00\u03BB\u1F75\u03B8\u03B5\u1FB3", text_order::general_2010, {0x7F, 0x0F, 0x02, 0x0F, 0x16, 0x0F, 0x0E,
                                                                           0x0F, 0x10, 0x0F, 0x0A, 0x0F, 0x02, 0x01,
                                                                           0x48, 0x02, 0x05, 0x02, 0x02, 0x92, 0x00}},
      // Arabic presentation forms key as their letters (alef, lam), a small comma just before the comma
      {u"\uFE8D\uFEDF", text_order::general_legacy, {0x7F, 0x79, 0xAB, 0x79, 0xC5, 0x01, 0x08, 0x08, 0x00}},
      {u"\uFE8D\uFEDF\uFE50", text_order::general_2010, {0x7F, 0x29, 0x0B, 0x29, 0xA7, 0x07, 0x2E, 0x01, 0x00}},
      // mathematical operators and technical symbols, some with an accent
      {u"\u2200\u221E\u2264\u2318",
       text_order::general_legacy,
       {0x7F, 0x33, 0x0E, 0x49, 0x2D, 0x33, 0x6B, 0x33, 0xFE, 0x01, 0x00}},
      {u"\u2200\u221E\u2264\u2318",
       text_order::general_2010,
       {0x7F, 0x08, 0x21, 0x0D, 0xFF, 0x08, 0x7E, 0x09, 0x1A, 0x01, 0x02, 0x7F, 0x00}},
      // a compatibility ideograph keys as the ideograph it stands for (U+F900 as U+8C48), a
      // ligature as its letters, a Hebrew presentation form as its letter with an accent
      {u"\uF900\uFB01\uFE35", text_order::general_legacy, {0x7F, 0xF1, 0xB5, 0x53, 0x59, 0x15, 0x02, 0x01, 0x00}},
      {u"\uF900\uFB01\uFB2A",
       text_order::general_2010,
       {0x7F, 0xFD, 0xFF, 0x7B, 0x30, 0x0E, 0x23, 0x0E, 0x32, 0x28, 0x1B, 0x01, 0x02, 0x02, 0x34, 0x00}},
      // ideographs of the newer order: four-byte codes, Extension A after the last unified one
      {u"\u4E00\u9FBB\u3400\u4DB5",
       text_order::general_2010,
       {0x7F, 0xFD, 0xFF, 0x3C, 0x6A, 0xFD, 0xFF, 0x8E, 0xC9, 0xFD, 0xFF, 0x8F, 0x02, 0xFD, 0xFF, 0xA8, 0xE9, 0x01,
        0x00}},
      // a Kangxi radical and a supplement form key as their ideographs, other supplement forms
      // and the description characters have codes of their own
      {u"\u2F00\u2E9F\u2EA0\u2FF0",
       text_order::general_2010,
       {0x7F, 0xFD, 0xFF, 0x3C, 0x6A, 0xFD, 0xFF, 0x5A, 0x73, 0xA6, 0x21, 0x0C, 0xA2, 0x01, 0x00}},
      // dingbats: a star out of code-point order, a sans-serif circled digit as its digit
      {u"\u2701\u272A\u2780", text_order::general_2010, {0x7F, 0x0A, 0x93, 0x0A, 0xBE, 0x0D, 0x19, 0x01, 0x00}},
      // CJK compatibility: a squared katakana word has a code of its own, units key as letters
      {u"\u3300\u3380\u33A1",
       text_order::general_2010,
       {0x7F, 0xA3, 0xA8, 0x0E, 0x7E, 0x0E, 0x02, 0x0E, 0x51, 0x0D, 0x1A, 0x01, 0x00}},
      // the legacy order: dingbats, radicals without weight, squared words and units of their own
      {u"\u2701\u272A", text_order::general_legacy, {0x7F, 0x35, 0x39, 0x35, 0x64, 0x01, 0x00}},
      {u"\u2F00\u3300\u3380", text_order::general_legacy, {0x7F, 0x7F, 0xA8, 0x67, 0x03, 0x01, 0x00}},
      // Cherokee: the first and last syllables
      {u"\u13A0\u13F4", text_order::general_2010, {0x7F, 0x47, 0x03, 0x47, 0x57, 0x01, 0x00}},
      // Hangul jamo: an initial, a vowel and a final, as the compatibility jamo key
      {u"\u1100\u1161\u11A8", text_order::general_2010, {0x7F, 0xC0, 0x02, 0xED, 0xA0, 0xC0, 0x02, 0x01, 0x00}},
      {u"\u1100\u1161\u11A8", text_order::general_legacy, {0x7F, 0x81, 0x02, 0x9A, 0xD6, 0x81, 0x02, 0x01, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_key(c.s, c.order), c.key) << to_utf8(std::u16string(c.s)) << " " << int(c.order);
    EXPECT_TRUE(text_key_exact(c.s, c.order));
  }
  // Neither order tells widths apart: halfwidth katakana, Hangul and signs key as their
  // full-width characters.
  for (text_order o : {text_order::general_legacy, text_order::general_2010}) {
    EXPECT_EQ(text_key(u"\uFF76\uFF6F\uFF8C\uFF9D", o), text_key(u"\u30AB\u30C3\u30D5\u30F3", o)) << int(o);
    EXPECT_EQ(text_key(u"\uFFA1\uFFE6", o), text_key(u"\u3131\u20A9", o)) << int(o);
  }
}

}  // namespace

namespace {

using namespace jet;

// Tables named with characters beyond letters, digits and blanks, as real dumps hold them,
// are found by name through the catalog's ParentIdName index of a file the writer made:
// the key of (parent, name) leads to the table's own catalog row. Done for a new file and
// again after appending a table to it.
TEST(index_keys, catalog_finds_every_table_by_name) {
  const std::vector<std::u16string> names = {u"DEF$_AQERROR",
                                             u"APEX$_WS_FILES",
                                             u"EXP_SD_2368-15_05_04",
                                             u"ORDERS#2",
                                             u"Pr\u00FCfung",
                                             u"T'quote",
                                             u"\u53D7\u6CE8\u660E\u7D30",
                                             u"\u3072\u3089\u304C\u306A\u30AB\u30C3\u30D7",
                                             u"\uD55C\uAE00\uD45C"};
  const std::vector<std::u16string> later = {u"SYS_EXPORT$-1"};
  for (uint8_t version : {uint8_t(1), uint8_t(2)}) {
    SCOPED_TRACE(int(version));
    const std::string path = ::testing::TempDir() + "catalog_keys_" + std::to_string(version) + ".mdb";
    std::remove(path.c_str());
    create_options o;
    o.version_byte = version;
    o.clock = [] { return 45000.5; };
    {
      auto w = database_writer::create(path, o);
      field_spec f;
      f.name = u"ID";
      f.type = field_type::long_int;
      for (const auto& n : names) w->create_table(n, {f});
      w->close();
    }
    {
      auto w = database_writer::open(path);
      field_spec f;
      f.name = u"ID";
      f.type = field_type::long_int;
      for (const auto& n : later) w->create_table(n, {f});
      // A name with a character whose key cannot be made as Access does (the prolonged
      // sound mark) is refused, table and relationship alike; the file stays as it was.
      try {
        w->create_table(u"\u30C7\u30FC\u30BF", {f});
        ADD_FAILURE() << "the name was not refused";
      } catch (const error& e) {
        EXPECT_EQ(e.number(), 3125);
        EXPECT_NE(std::string(e.what()).find("cannot make as Access does"), std::string::npos) << e.what();
      }
      relation_spec r;
      r.name = u"\u30EB\u30FC\u30EB";
      r.table = later[0];
      r.foreign_table = later[0];
      r.fields = {{u"ID", u"ID"}};
      try {
        w->create_relation(r);
        ADD_FAILURE() << "the relationship's name was not refused";
      } catch (const error& e) {
        EXPECT_EQ(e.number(), 3125) << e.what();
      }
      w->close();
    }
    auto db = database::open(path, {true, false, {}});
    auto objects = db->open_table(u"MSysObjects");
    const real_index_def* by_name = nullptr;
    for (const auto& ri : objects.def.real_indexes)
      if (ri.columns.size() == 2) by_name = &ri;
    ASSERT_NE(by_name, nullptr);
    const auto entries = read_index_entries(db->pages(), db->fmt(), by_name->first_page, objects.def.page);
    const text_order order = text_order_of(db->fmt(), *objects.def.find_column(u"Name"));
    std::vector<std::u16string> all = names;
    all.insert(all.end(), later.begin(), later.end());
    for (const auto& n : all) {
      const catalog_entry* e = db->find_object(n, object_type::local_table);
      ASSERT_NE(e, nullptr) << to_utf8(n);
      std::vector<uint8_t> key;
      append_column_key(key, db->fmt(), *objects.def.find_column(u"ParentId"), value::from_int32(e->parent_id), true,
                        order);
      append_text_key(key, n, order);
      auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                 [](const index_leaf_entry& x, const std::vector<uint8_t>& k) { return x.key < k; });
      ASSERT_TRUE(it != entries.end() && it->key == key) << to_utf8(n);
      EXPECT_EQ(it->row_ptr(), e->row_ptr) << to_utf8(n);
    }
  }
}

}  // namespace
