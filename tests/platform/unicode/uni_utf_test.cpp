// UTF-16 to UTF-8: pairs join, lone surrogates become U+FFFD or stop a strict conversion.
#include <gtest/gtest.h>

#include "platform/unicode/uni_utf.h"

TEST(UniUtf16ToUtf8, PairsAndLoneSurrogates) {
  struct row {
    std::u16string in;
    std::string lenient;  // what a lenient conversion gives
    std::string strict;   // what a strict one leaves before it stops
    bool strict_ok;
  };
  const row rows[] = {
      {u"", "", "", true},
      {u"A\u00e9\u20ac", "A\xc3\xa9\xe2\x82\xac", "A\xc3\xa9\xe2\x82\xac", true},
      {u"\xd83d\xde00", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", true},     // a pair: one code point
      {u"a\xd83d", "a\xef\xbf\xbd", "a", false},                           // high at the end
      {u"a\xde00z", "a\xef\xbf\xbdz", "a", false},                         // low alone
      {u"\xde00\xd83d", "\xef\xbf\xbd\xef\xbf\xbd", "", false},            // pair reversed
      {u"\xd83d\xd83d\xde00", "\xef\xbf\xbd\xf0\x9f\x98\x80", "", false},  // high, then a pair
  };
  for (const row& r : rows) {
    std::string out = "x";
    EXPECT_TRUE(uni_append_utf16_as_utf8(out, r.in));
    EXPECT_EQ(out, "x" + r.lenient);
    std::string s;
    EXPECT_EQ(uni_append_utf16_as_utf8(s, r.in, true), r.strict_ok);
    EXPECT_EQ(s, r.strict);
  }
}
