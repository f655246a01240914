// Case folding and case-insensitive comparison of names, independent of the locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "platform/unicode/uni_case.h"

namespace {

struct fold_case {
  char32_t from;
  char32_t to;
};

TEST(UniFold, SimpleFoldingOfCommonScripts) {
  const fold_case cases[] = {
      {U'A', U'a'},         {U'Z', U'z'}, {U'a', U'a'}, {U'0', U'0'}, {0x00C4, 0x00E4},  // Ä -> ä
      {0x00E4, 0x00E4},                                                                  // ä stays
      {0x03A9, 0x03C9},                                                                  // Ω -> ω
      {0x03A3, 0x03C3},                                                                  // Σ -> σ
      {0x03C2, 0x03C3},                                                                  // final ς -> σ
      {0x0416, 0x0436},                                                                  // Ж -> ж
      {0x0531, 0x0561},                                                                  // Armenian Ա -> ա
      {0x00B5, 0x03BC},                                                                  // micro sign -> μ
      {0x212A, U'k'},                                                                    // Kelvin sign
      {0x1E9E, 0x00DF},                                                                  // capital sharp s -> ß
      {0x00DF, 0x00DF},                                                                  // ß has no simple folding
      {0x0130, 0x0130},    // dotted capital I has no simple folding
      {0x10400, 0x10428},  // Deseret, outside the BMP
      {0x4E2D, 0x4E2D},    // CJK has no case
      {0x110000, 0x110000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uni_fold(c.from), c.to) << std::hex << static_cast<unsigned>(c.from);
  }
}

struct cmp_case {
  std::u16string a;
  std::u16string b;
  int sign;
};

int sign_of(int v) { return (v > 0) - (v < 0); }

TEST(UniCompare, TableOfPairs) {
  const cmp_case cases[] = {
      {u"ORDERS", u"orders", 0},
      {u"\u00C4rger", u"\u00E4RGER", 0},
      {u"\u03A9mega", u"\u03C9MEGA", 0},
      {u"\u041C\u043E\u0441\u043A\u0432\u0430", u"\u043C\u041E\u0421\u041A\u0412\u0410", 0},
      {u"", u"", 0},
      {u"a", u"", 1},
      {u"", u"a", -1},
      {u"abc", u"ABD", -1},
      {u"ABD", u"abc", 1},
      {u"Stra\u00DFe", u"STRASSE", 1},  // simple folding: ß is not "ss"
      {u"\U00010400x", u"\U00010428X", 0},
      {u"\xD800", u"\xD800", 0},  // a lone surrogate equals itself
      {u"\xD800", u"\U00010000", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign_of(uni_compare_no_case(c.a, c.b)), c.sign);
    EXPECT_EQ(uni_equal_no_case(c.a, c.b), c.sign == 0);
  }
}

TEST(UniCompare, IndependentOfTheCLocale) {
  const char* old = std::getenv("LANG");
  std::string saved = old ? old : "";
  setenv("LANG", "C", 1);
  std::setlocale(LC_ALL, "C");
  EXPECT_TRUE(uni_equal_no_case(u"\u00C4", u"\u00E4"));
  EXPECT_TRUE(uni_equal_no_case(u"\u03A9", u"\u03C9"));
  EXPECT_TRUE(uni_equal_no_case_utf8("\xC3\x84", "\xC3\xA4"));
  EXPECT_TRUE(uni_equal_no_case_utf8("\xCE\xA9", "\xCF\x89"));
  if (old) setenv("LANG", saved.c_str(), 1);
  else unsetenv("LANG");
}

TEST(UniCompare, Utf8InvalidBytesAreDistinct) {
  EXPECT_TRUE(uni_equal_no_case_utf8("ABC", "abc"));
  EXPECT_FALSE(uni_equal_no_case_utf8("\xFF", "\xFE"));
  EXPECT_FALSE(uni_equal_no_case_utf8("\xC3", "\xC3\xA4"));
  EXPECT_TRUE(uni_equal_no_case_utf8("\xC3", "\xC3"));
}

TEST(UniFoldString, KeepsPairsAndLength) {
  EXPECT_EQ(uni_fold_string(u"AB\u00C4\U00010400"), u"ab\u00E4\U00010428");
  uni_less_no_case less;
  EXPECT_FALSE(less(u"abc", u"ABC"));
  EXPECT_TRUE(less(u"abc", u"ABD"));
}

}  // namespace
