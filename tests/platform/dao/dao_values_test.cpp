// Text reaching the engine as narrow UTF-8 is widened without losing what follows a bad byte.
#include <gtest/gtest.h>

#include "platform/dao/dao_values.h"

TEST(DaoValues, WidenReplacesOnlyTheBadBytes) {
  struct c {
    const char* in;
    std::u16string out;
  };
  for (const c& k : {c{"plain", u"plain"}, c{"\xC3\xA4\xF0\x9F\x98\x80", u"\u00E4\U0001F600"},
                     c{"ab\xE2x", u"ab\uFFFDx"},  // cut-short sequence, then more text
                     c{"ab\xE2", u"ab\uFFFD"},    // cut short at the end
                     c{"\xFFz", u"\uFFFDz"}, c{"\xED\xA0\x80q", u"\uFFFD\uFFFD\uFFFDq"}}) {  // an encoded surrogate
    EXPECT_EQ(dao_values::widen(k.in), k.out) << k.in;
  }
}
