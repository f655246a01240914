// The automation stand-in against the platform's recorded behaviour: number conversions with
// half-to-even rounding and overflow, decimal and currency texts, the OLE date calendar, the
// date text reader, BSTR and SAFEARRAY life, and VariantChangeType.
#include <gtest/gtest.h>

#include "common/comma_locale.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>

#include "platform/oleaut/oleaut.h"

namespace {

// Runs the automation functions against fixed figures, mostly as tables of input, expected status
// and expected value walked by one loop. Small builders make UTF-16 text, decimals and calendar
// fields, and small readers turn results back into narrow text, so expectations can be plain
// literals. The widening here is unit by unit, so it is right for ASCII input only. Ownership
// follows the automation rules: a test frees the strings, arrays and variants it receives, and
// several tests check exactly who owns what after a copy, a clear or a failed call. The last test
// repeats a few conversions under a comma-radix locale.
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Reads the length from the string's prefix, not up to a zero, so embedded zeros are kept and a
// null string gives empty text. Units are cut to one byte, which is exact for ASCII only. The
// caller still owns b.
std::string A(BSTR b) {
  std::string s;
  for (UINT i = 0; i < SysStringLen(b); ++i) s += static_cast<char>(b[i]);
  return s;
}

// The value is (hi * 2^64 + lo) / 10^scale, with the sign held apart from the 96-bit mantissa.
// dec(150, 0, 2, false) is therefore 1.50, and a negative zero can be built too.
DECIMAL dec(unsigned long long lo, unsigned hi, int scale, bool neg) {
  DECIMAL d{};
  d.Lo64 = lo;
  d.Hi32 = hi;
  d.scale = static_cast<BYTE>(scale);
  d.sign = neg ? DECIMAL_NEG : 0;
  return d;
}

std::string dec_text(const DECIMAL& d) {
  BSTR b = nullptr;
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
  // returns one. b starts null, so a failure that stores nothing yields empty text and the
  // caller's comparison fails as well.
  EXPECT_EQ(VarBstrFromDec(&d, 1033, 0, &b), S_OK);
  std::string s = A(b);
  SysFreeString(b);
  return s;
}

// Currency is an integer count of ten-thousandths, so 15000 stands for 1.5.
std::string cy_text(long long v) {
  CY cy;
  cy.int64 = v;
  BSTR b = nullptr;
  EXPECT_EQ(VarBstrFromCy(cy, 1033, 0, &b), S_OK);
  std::string s = A(b);
  SysFreeString(b);
  return s;
}

TEST(OleAutLayout, WindowsSizesAndOverlay) {
  EXPECT_EQ(sizeof(VARIANT), 24u);
  EXPECT_EQ(sizeof(DECIMAL), 16u);
  EXPECT_EQ(sizeof(CY), 8u);
  VARIANT v;
  VariantInit(&v);
  // The decimal covers the variant from its first byte, so this assignment also overwrites the
  // type tag. The tag has to be set afterwards; in the other order it would be reset to the
  // decimal's zero reserved word.
  v.decVal = dec(150, 0, 2, false);
  v.vt = VT_DECIMAL;
  // The type tag is the decimal's reserved word; the rest is untouched.
  EXPECT_EQ(v.decVal.wReserved, VT_DECIMAL);
  EXPECT_EQ(v.decVal.scale, 2);
  EXPECT_EQ(v.decVal.Lo64, 150u);
  // Values other than the decimal start after the tag and three reserved words, four times two
  // bytes.
  EXPECT_EQ(offsetof(VARIANT, lVal), 8u);
}

TEST(OleAutNumbers, I4FromR8RoundsHalfToEvenAndOverflows) {
  // Rounding comes before the range check. 2147483647.5 is a tie that goes to the even 2147483648,
  // one above the maximum, and overflows; -2147483648.5 is a tie that goes to the even -2147483648
  // and still fits.
  struct Case {
    double in;
    HRESULT hr;
    LONG out;
  } cases[] = {
      {-0.5, S_OK, 0},
      {0.5, S_OK, 0},
      {0.6, S_OK, 1},
      {1.5, S_OK, 2},
      {2.5, S_OK, 2},
      {-1.5, S_OK, -2},
      {-2.5, S_OK, -2},
      {2147483647.0, S_OK, 2147483647},
      {2147483647.5, DISP_E_OVERFLOW, 0},
      {-2147483648.0, S_OK, INT32_MIN},
      {-2147483648.5, S_OK, INT32_MIN},
      {-2147483649.0, DISP_E_OVERFLOW, 0},
      {std::nan(""), DISP_E_OVERFLOW, 0},
      {INFINITY, DISP_E_OVERFLOW, 0},
  };
  for (const Case& c : cases) {
    // A marker value: a call that fails must leave the output as it was, so overflow rows expect
    // 12345 back.
    LONG out = 12345;
    EXPECT_EQ(VarI4FromR8(c.in, &out), c.hr) << c.in;
    EXPECT_EQ(out, c.hr == S_OK ? c.out : 12345) << c.in;
  }
}

TEST(OleAutNumbers, SixtyFourBitFromFloat) {
  LONGLONG i = 0;
  EXPECT_EQ(VarI8FromR8(9007199254740993.0, &i), S_OK);  // rounds to 2^53 as a double
  EXPECT_EQ(i, 9007199254740992LL);
  // The signed limit is 2^63 - 1, about 9.22e18, so this is just past it.
  EXPECT_EQ(VarI8FromR8(9.3e18, &i), DISP_E_OVERFLOW);
  EXPECT_EQ(VarI8FromR8(-9223372036854775808.0, &i), S_OK);
  EXPECT_EQ(i, INT64_MIN);
  ULONGLONG u = 0;
  // -0.4 rounds to zero before the sign matters and is accepted, while -1.0 is still negative
  // after rounding and is refused.
  EXPECT_EQ(VarUI8FromR8(-0.4, &u), S_OK);
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(VarUI8FromR8(-1.0, &u), DISP_E_OVERFLOW);
  // The unsigned limit is 2^64 - 1, about 1.845e19, which lies between this value and the next one
  // tried.
  EXPECT_EQ(VarUI8FromR8(1.8e19, &u), S_OK);
  EXPECT_EQ(VarUI8FromR8(1.9e19, &u), DISP_E_OVERFLOW);
  EXPECT_EQ(VarI8FromR4(2.5f, &i), S_OK);
  EXPECT_EQ(i, 2);
}

TEST(OleAutDecimal, TextForms) {
  // Trailing zeros of the fraction are dropped: mantissa 150 at scale 2 is 1.50 and prints as 1.5.
  // Zeros of a whole number stay, as the 100 below shows.
  EXPECT_EQ(dec_text(dec(150, 0, 2, false)), "1.5");
  EXPECT_EQ(dec_text(dec(1, 0, 10, false)), "0.0000000001");
  // All 96 mantissa bits set gives 2^96 - 1, the largest decimal, with 29 digits. At scale 28 the
  // point falls after the first of them.
  EXPECT_EQ(dec_text(dec(~0ull, 0xFFFFFFFFu, 0, false)), "79228162514264337593543950335");
  EXPECT_EQ(dec_text(dec(~0ull, 0xFFFFFFFFu, 28, true)), "-7.9228162514264337593543950335");
  // Zero prints without sign or decimals even when the decimal carries both.
  EXPECT_EQ(dec_text(dec(0, 0, 5, true)), "0");
  EXPECT_EQ(dec_text(dec(100, 0, 0, false)), "100");
  EXPECT_EQ(dec_text(dec(12, 0, 1, true)), "-1.2");
}

TEST(OleAutDecimal, ParseRoundTrip) {
  // Digits past the 28th decimal are rounded half to even, so 1.5e-28 and 2.5e-28 both become
  // 2e-28. The mantissa limit can cost one more decimal: 7.92281625142643375935439503355 at 28
  // decimals needs a mantissa ending in 950336, one above the maximum, so 27 are kept and 5033.55
  // at the end rounds to 5034.
  struct Case {
    const char* in;
    HRESULT hr;
    const char* out;
  } cases[] = {
      {"1.5", S_OK, "1.5"},
      {"  -1,234.50 ", S_OK, "-1234.5"},
      {".25", S_OK, "0.25"},
      {"1e3", S_OK, "1000"},
      {"1.5E-3", S_OK, "0.0015"},
      {"79228162514264337593543950335", S_OK, "79228162514264337593543950335"},
      {"79228162514264337593543950336", DISP_E_OVERFLOW, ""},
      {"0.00000000000000000000000000015", S_OK, "0.0000000000000000000000000002"},
      {"0.00000000000000000000000000025", S_OK, "0.0000000000000000000000000002"},
      {"1.23456789012345678901234567891", S_OK, "1.2345678901234567890123456789"},
      {"7.92281625142643375935439503355", S_OK, "7.922816251426433759354395034"},
      {"0.000000000000000000000000000001", S_OK, "0"},
      {"abc", DISP_E_TYPEMISMATCH, ""},
      {"1.5x", DISP_E_TYPEMISMATCH, ""},
      {"", DISP_E_TYPEMISMATCH, ""},
      {"1e", DISP_E_TYPEMISMATCH, ""},
  };
  for (const Case& c : cases) {
    DECIMAL d{};
    std::u16string w = W(c.in);
    EXPECT_EQ(VarDecFromStr(w.c_str(), 1033, 0, &d), c.hr) << c.in;
    if (c.hr == S_OK) {
      // The comparison goes through text, which hides trailing zeros, so the scale chosen by the
      // reader is not fixed here beyond its upper limit.
      EXPECT_EQ(dec_text(d), c.out) << c.in;
      EXPECT_LE(d.scale, 28);
    }
  }
}

TEST(OleAutDecimal, IntegerAndFloatConversions) {
  DECIMAL d;
  // d carries over to the next two conversions: the same value fits the unsigned type and
  // overflows the signed one.
  EXPECT_EQ(VarDecFromUI8(UINT64_MAX, &d), S_OK);
  EXPECT_EQ(dec_text(d), "18446744073709551615");
  ULONGLONG u = 0;
  EXPECT_EQ(VarUI8FromDec(&d, &u), S_OK);
  EXPECT_EQ(u, UINT64_MAX);
  LONGLONG i = 0;
  EXPECT_EQ(VarI8FromDec(&d, &i), DISP_E_OVERFLOW);
  // The magnitude here is 2^63, which a signed 64-bit integer cannot hold, so plain negation of
  // the input would overflow.
  EXPECT_EQ(VarDecFromI8(INT64_MIN, &d), S_OK);
  EXPECT_EQ(dec_text(d), "-9223372036854775808");
  DECIMAL half = dec(25, 0, 1, false);  // 2.5
  LONG l = 0;
  EXPECT_EQ(VarI4FromDec(&half, &l), S_OK);
  EXPECT_EQ(l, 2);
  DECIMAL big = dec(300, 0, 0, false);
  CHAR c = 0;
  EXPECT_EQ(VarI1FromDec(&big, &c), DISP_E_OVERFLOW);
  double r = 0;
  EXPECT_EQ(VarR8FromDec(&half, &r), S_OK);
  EXPECT_EQ(r, 2.5);
  // A double enters as 15 significant digits. That removes the binary tail of 0.1 and cuts one
  // third to fifteen threes.
  EXPECT_EQ(VarDecFromR8(0.1, &d), S_OK);
  EXPECT_EQ(dec_text(d), "0.1");
  EXPECT_EQ(VarDecFromR8(1.0 / 3.0, &d), S_OK);
  EXPECT_EQ(dec_text(d), "0.333333333333333");
  // The largest decimal is about 7.9e28.
  EXPECT_EQ(VarDecFromR8(1e30, &d), DISP_E_OVERFLOW);
}

// A decimal becomes the double nearest to its value, the same whether its mantissa and
// scale allow a direct division or not.
TEST(OleAutDecimal, DoubleIsTheNearestToTheValue) {
  struct row {
    DECIMAL d;
    double expected;
  };
  // From 2^53 up, neighbouring doubles are 2 apart, so 2^53 + 1 lies exactly between two of them.
  // The scales 22 and 23 in the table straddle another limit: 10^22 is the largest power of ten
  // that a double holds exactly, so one division gives the nearest result up to there but not
  // surely beyond.
  const unsigned long long p53 = 1ull << 53;
  const row rows[] = {
      {dec(0, 0, 5, true), 0.0},
      {dec(12345, 0, 2, false), 123.45},
      {dec(12345, 0, 2, true), -123.45},
      {dec(p53 - 1, 0, 0, false), 9007199254740991.0},
      {dec(p53 + 1, 0, 0, false), 9007199254740992.0},  // halfway: to even
      {dec(1, 0, 22, false), 1e-22},
      {dec(1, 0, 23, false), 1e-23},
      {dec(7, 0, 28, false), 7e-28},
      {dec(0, 1, 0, false), 18446744073709551616.0},
      {dec(123456789012345ull, 0, 10, false), 12345.6789012345},
  };
  for (const row& r : rows) {
    // Starts away from zero so that the zero row proves a value was stored.
    double v = 1;
    EXPECT_EQ(VarR8FromDec(&r.d, &v), S_OK);
    EXPECT_EQ(v, r.expected) << dec_text(r.d);
    // 0.0 and -0.0 compare equal, so the sign bit needs its own check: a negative decimal zero
    // must give a positive double zero.
    EXPECT_FALSE(std::signbit(v) != std::signbit(r.expected)) << dec_text(r.d);
  }
}

TEST(OleAutCurrency, TextAndConversions) {
  EXPECT_EQ(cy_text(15000), "1.5");
  EXPECT_EQ(cy_text(9), "0.0009");
  EXPECT_EQ(cy_text(0), "0");
  EXPECT_EQ(cy_text(-15000), "-1.5");
  // The most negative amount has no positive counterpart in 64 bits, so its digits cannot come
  // from simply negating the integer.
  EXPECT_EQ(cy_text(INT64_MIN), "-922337203685477.5808");
  CY cy;
  std::u16string w = u"1.23456";
  EXPECT_EQ(VarCyFromStr(w.c_str(), 1033, 0, &cy), S_OK);
  // 1.23456 is 12345.6 ten-thousandths, which rounds to 12346.
  EXPECT_EQ(cy.int64, 12346);
  w = u"922337203685478";
  // The largest amount is 922337203685477.5807, so this whole number is the first one too large.
  // The integer conversion at the end of the test meets the same limit.
  EXPECT_EQ(VarCyFromStr(w.c_str(), 1033, 0, &cy), DISP_E_OVERFLOW);
  cy.int64 = -10000;  // -1.0000
  LONGLONG i = 0;
  EXPECT_EQ(VarI8FromCy(cy, &i), S_OK);
  EXPECT_EQ(i, -1);
  cy.int64 = 25000;
  LONG l = 0;
  EXPECT_EQ(VarI4FromCy(cy, &l), S_OK);
  EXPECT_EQ(l, 2);
  double r = 0;
  EXPECT_EQ(VarR8FromCy(cy, &r), S_OK);
  EXPECT_EQ(r, 2.5);
  EXPECT_EQ(VarCyFromI8(922337203685478LL, &cy), DISP_E_OVERFLOW);
}

// Leaves the weekday and milliseconds zero. The parts are not checked, so impossible dates can be
// built for the refusal cases.
SYSTEMTIME st(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(m);
  t.wDay = static_cast<WORD>(d);
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(mi);
  t.wSecond = static_cast<WORD>(s);
  return t;
}

TEST(OleAutDate, SystemTimeToVariantTimeFigures) {
  // Days count from 1899-12-30. Before that the fraction still counts forward within the day:
  // 1899-12-29 06:00 is day -1 with a quarter day, written -1.25 and not -0.75. Years 0 and 29 are
  // taken as 2000 and 2029, and 90 as 1990. An all-zero date with a time gives the time alone, so
  // 06:00 is 0.25.
  struct Case {
    SYSTEMTIME in;
    INT ok;
    double out;
  } cases[] = {
      {st(1980, 1, 1), 1, 29221.0}, {st(90, 1, 1), 1, 32874.0},      {st(2003, 1, 15), 1, 37636.0},
      {st(0, 1, 1), 1, 36526.0},    {st(29, 1, 1), 1, 47119.0},      {st(9999, 1, 1), 1, 2958101.0},
      {st(1899, 12, 30), 1, 0.0},   {st(1899, 12, 29, 6), 1, -1.25}, {st(2000, 1, 1, 12), 1, 36526.5},
      {st(2003, 2, 0), 1, 37652.0},  // day 0: Jan 31
      {st(2003, 13, 1), 0, 0},      {st(2003, 1, 32), 0, 0},         {st(10000, 1, 1), 0, 0},
      {st(0, 0, 0, 6), 1, 0.25},
  };
  for (const Case& c : cases) {
    double v = -99;
    EXPECT_EQ(SystemTimeToVariantTime(&c.in, &v), c.ok) << c.in.wYear << "-" << c.in.wMonth;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.out) << c.in.wYear << "-" << c.in.wMonth << "-" << c.in.wDay;
    }
  }
  SYSTEMTIME t = st(2003, 1, 15, 10, 30, 0);
  t.wMilliseconds = 999;  // not carried
  double v;
  ASSERT_TRUE(SystemTimeToVariantTime(&t, &v));
  // The 999 milliseconds would add about 0.0000116 of a day, far more than this comparison
  // tolerates.
  EXPECT_DOUBLE_EQ(v, 37636.0 + 10.5 / 24);
}

TEST(OleAutDate, VariantTimeToSystemTimeRoundTrip) {
  SYSTEMTIME t;
  ASSERT_TRUE(VariantTimeToSystemTime(37636.4375, &t));
  EXPECT_EQ(t.wYear, 2003);
  EXPECT_EQ(t.wMonth, 1);
  EXPECT_EQ(t.wDay, 15);
  EXPECT_EQ(t.wHour, 10);
  EXPECT_EQ(t.wMinute, 30);
  EXPECT_EQ(t.wDayOfWeek, 3);  // a Wednesday
  // The whole part selects December 29 and the size of the fraction, 0.25, gives 06:00.
  ASSERT_TRUE(VariantTimeToSystemTime(-1.25, &t));
  EXPECT_EQ(t.wYear, 1899);
  EXPECT_EQ(t.wDay, 29);
  EXPECT_EQ(t.wHour, 6);
  // 23:59:59.9 rounds to the next day.
  ASSERT_TRUE(VariantTimeToSystemTime(37636.0 + 86399.9 / 86400, &t));
  EXPECT_EQ(t.wDay, 16);
  EXPECT_EQ(t.wHour, 0);
  ASSERT_TRUE(VariantTimeToSystemTime(2958465.5, &t));
  EXPECT_EQ(t.wYear, 9999);
  EXPECT_EQ(t.wMonth, 12);
  EXPECT_EQ(t.wDay, 31);
  // Day 2958465 is 9999-12-31 and day -657434 is 0100-01-01. These two calls step one day outside
  // each end.
  EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &t));
  EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &t));
  EXPECT_FALSE(VariantTimeToSystemTime(std::nan(""), &t));
  // Both ends of the range and the days around zero must come back exactly. The earliest has year
  // 100, just above the two-digit years that would be moved to another century.
  for (double d : {-657434.0, -1.0, 0.0, 1.0, 36526.0, 2958465.0}) {
    ASSERT_TRUE(VariantTimeToSystemTime(d, &t)) << d;
    double back;
    ASSERT_TRUE(SystemTimeToVariantTime(&t, &back)) << d;
    EXPECT_EQ(back, d);
  }
}

TEST(OleAutDate, DateTextReader) {
  const double jan15 = 37636.0;
  // With slashes or dashes the order is month, day, year, unless a four-digit year comes first. 12
  // AM is hour 0, so 12:30 AM is half an hour, and an hour of 13 cannot take PM. A time alone
  // gives just the fraction of a day. Text left over after a valid date makes the whole reading
  // fail.
  struct Case {
    const char* in;
    bool ok;
    double out;
  } cases[] = {
      {"1/15/2003", true, jan15},
      {"01/15/03", true, jan15},
      {"1-15-2003", true, jan15},
      {"12/31/2003", true, jan15 + 350},
      {"1/15/2003 10:30 PM", true, jan15 + 22.5 / 24},
      {"1/15/2003 12:30 AM", true, jan15 + 0.5 / 24},
      {"1/15/2003 12:30 PM", true, jan15 + 12.5 / 24},
      {"1/15/2003 10:30:15", true, jan15 + (10 * 3600 + 30 * 60 + 15) / 86400.0},
      {"2003/01/15 10:30", true, jan15 + 10.5 / 24},
      {"2003-01-15 10:30", true, jan15 + 10.5 / 24},
      {"15-JAN-03", true, jan15},
      {"15-jan-2003", true, jan15},
      {"15 January 2003", true, jan15},
      {"Jan 15, 2003", true, jan15},
      {"2004-02-29", true, 38046.0},
      {"10:30", true, 10.5 / 24},
      {"2003-02-29", false, 0},
      {"2/29/2003", false, 0},
      {"2003-01-15 10:61", false, 0},
      {"2003-01-15 24:00", false, 0},
      {"13/1/2003", false, 0},
      {"1/32/2003", false, 0},
      {"1/15/10000", false, 0},
      {"15-XYZ-03", false, 0},
      {"1/15/2003 13:00 PM", false, 0},
      {"abc", false, 0},
      {"", false, 0},
      {"2003/01/15 10:30 extra", false, 0},
  };
  for (const Case& c : cases) {
    DATE d = -1;
    std::u16string w = W(c.in);
    HRESULT hr = VarDateFromStr(w.c_str(), 1033, 0, &d);
    if (c.ok) {
      EXPECT_EQ(hr, S_OK) << c.in;
      // The tolerance is about 0.09 milliseconds, enough for rounding in the fraction and far
      // below one second.
      EXPECT_NEAR(d, c.out, 1e-9) << c.in;
    } else {
      EXPECT_EQ(hr, DISP_E_TYPEMISMATCH) << c.in;
    }
  }
}

TEST(OleAutBstr, LengthPrefixAndEmbeddedZero) {
  const char16_t text[] = {u'a', 0, u'b'};
  // The explicit length is what carries the text past its zero; the plain allocation further down
  // stops there.
  BSTR b = SysAllocStringLen(text, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  // The terminator sits after the counted units and is not part of the length.
  EXPECT_EQ(b[3], 0);
  BSTR c = SysAllocString(b);  // up to the first zero
  EXPECT_EQ(SysStringLen(c), 1u);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  // A null source with length zero gives a real empty string, which is distinct from a null one
  // although both report length 0.
  BSTR e = SysAllocStringLen(nullptr, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(SysStringLen(e), 0u);
  // The string is passed by address because it may move; other copies of the old pointer must not
  // be used afterwards.
  EXPECT_TRUE(SysReAllocStringLen(&e, u"xyz", 3));
  EXPECT_EQ(SysStringLen(e), 3u);
  SysFreeString(b);
  SysFreeString(c);
  SysFreeString(e);
  SysFreeString(nullptr);
}

// A string set again keeps its place while the new text fits and the string is not far
// larger than the text; the text, its length and its terminator are always the new ones.
TEST(OleAutBstr, ReAllocRefillsInPlaceWhenTheTextFits) {
  BSTR b = SysAllocStringLen(u"abcdefghijklmnopqrstuvwxyz", 26);
  ASSERT_NE(b, nullptr);
  BSTR at = b;
  EXPECT_TRUE(SysReAllocStringLen(&b, u"xyz", 3));
  EXPECT_EQ(b, at);
  EXPECT_EQ(SysStringLen(b), 3u);
  // Four units are compared so that the new terminator is covered as well, not just the three
  // letters.
  EXPECT_EQ(std::u16string(b, 4), std::u16string(u"xyz\0", 4));
  // A part of the string itself.
  EXPECT_TRUE(SysReAllocStringLen(&b, b + 1, 2));
  // Source and target overlap here, so the text has to be moved as memmove does: taking two units
  // from the second one turns xyz into yz.
  EXPECT_EQ(b, at);
  EXPECT_EQ(std::u16string(b, 3), std::u16string(u"yz\0", 3));
  // No text given: that many zero characters.
  EXPECT_TRUE(SysReAllocStringLen(&b, nullptr, 5));
  EXPECT_EQ(SysStringLen(b), 5u);
  // The loop runs to 5 inclusive to cover the terminator after the five units.
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(b[i], 0);
  EXPECT_TRUE(SysReAllocStringLen(&b, u"", 0));
  EXPECT_EQ(SysStringLen(b), 0u);
  EXPECT_EQ(b[0], 0);
  // Longer than the room: a new string with the text.
  const std::u16string longer(100, u'q');
  EXPECT_TRUE(SysReAllocStringLen(&b, longer.data(), 100));
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), longer);
  EXPECT_EQ(b[100], 0);
  // A large string refilled with a short text is not kept.
  const std::u16string large(10000, u'L');
  EXPECT_TRUE(SysReAllocStringLen(&b, large.data(), 10000));
  // Taken again because the two growing calls may have moved the string.
  at = b;
  EXPECT_TRUE(SysReAllocStringLen(&b, u"s", 1));
  EXPECT_NE(b, at);
  EXPECT_EQ(std::u16string(b, 2), std::u16string(u"s\0", 2));
  // Byte-length strings of an odd count still end in a whole zero character.
  BSTR odd = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  // Three bytes of text end in the middle of a unit. Byte 3 fills that unit, and the terminator is
  // the whole unit after it, so six bytes are needed.
  EXPECT_EQ(reinterpret_cast<const char*>(odd)[3], 0);
  EXPECT_EQ(odd[2], 0);
  SysFreeString(odd);
  SysFreeString(b);
}

TEST(OleAutSafeArray, BoundsLocksAndCopies) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 4);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayGetDim(a), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(a), 1u);
  LONG lo = -1, hi = -1;
  EXPECT_EQ(SafeArrayGetLBound(a, 1, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &hi), S_OK);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 3);
  // Dimensions count from 1, so a vector has no dimension 2.
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &lo), DISP_E_BADINDEX);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  auto* bytes = static_cast<uint8_t*>(data);
  EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);  // zero-filled
  bytes[2] = 0xAB;
  // Access holds a lock, and destroying is refused while it lasts. The refusal leaves the array
  // whole, which is why it can be copied below.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
  // The lock was already given back, so a second release is an error and does not push the count
  // below zero.
  EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
  SAFEARRAY* b = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &b), S_OK);
  // The mark written before the copy shows that the contents were copied, not just the bounds.
  EXPECT_EQ(static_cast<uint8_t*>(b->pvData)[2], 0xAB);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(b, &vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  EXPECT_EQ(SafeArrayDestroy(b), S_OK);

  // A bound is a count followed by a lower index: {2, 0} covers 0 to 1 and {3, 1} covers 1 to 3.
  SAFEARRAYBOUND two[2] = {{2, 0}, {3, 1}};
  SAFEARRAY* m = SafeArrayCreate(VT_I4, 2, two);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(SafeArrayGetUBound(m, 1, &hi), S_OK);
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(SafeArrayGetUBound(m, 2, &hi), S_OK);
  EXPECT_EQ(hi, 3);
  EXPECT_EQ(SafeArrayDestroy(m), S_OK);
  EXPECT_EQ(SafeArrayCreateVector(VT_DISPATCH, 0, 1), nullptr);
  SAFEARRAY* empty = SafeArrayCreateVector(VT_UI1, 0, 0);
  ASSERT_NE(empty, nullptr);
  // Even without elements the data pointer is set. The upper bound is lower + count - 1, here -1.
  EXPECT_NE(empty->pvData, nullptr);
  EXPECT_EQ(SafeArrayGetUBound(empty, 1, &hi), S_OK);
  EXPECT_EQ(hi, -1);
  SafeArrayDestroy(empty);
}

TEST(OleAutSafeArray, TextElementsAreCopiedAndFreed) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(a, nullptr);
  // The array takes over this string and frees it when destroyed. Element 0 stays null, so copying
  // and destroying meet a null string too.
  static_cast<BSTR*>(a->pvData)[1] = SysAllocString(u"hello");
  SAFEARRAY* b = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &b), S_OK);
  BSTR copied = static_cast<BSTR*>(b->pvData)[1];
  // Both arrays free their own elements, so a shared pointer would be freed twice.
  EXPECT_NE(copied, static_cast<BSTR*>(a->pvData)[1]);
  EXPECT_EQ(A(copied), "hello");
  SafeArrayDestroy(a);
  SafeArrayDestroy(b);
}

// Reports its lifetime through the caller's counter, which must outlive it: up on construction,
// down on destruction. It starts with one reference that belongs to whoever created it, and the
// protected destructor leaves Release as the way to end it.
class Counted : public IUnknown {
 public:
  explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because refs_ no longer exists after the delete.
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  ~Counted() override { --*alive_; }

 private:
  int* alive_;
  ULONG refs_ = 1;
};

TEST(OleAutVariant, CopyAndClearOwnTheirData) {
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_BSTR;
  a.bstrVal = SysAllocString(u"text");
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_NE(a.bstrVal, b.bstrVal);
  EXPECT_EQ(A(b.bstrVal), "text");
  EXPECT_EQ(VariantClear(&a), S_OK);
  // The tag is reset along with the release, so clearing again would find nothing to free.
  EXPECT_EQ(a.vt, VT_EMPTY);
  // Copying over a value releases what it held.
  VARIANT arr;
  VariantInit(&arr);
  arr.vt = VT_ARRAY | VT_UI1;
  arr.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
  // b still holds the copied text here, which must be freed before the array takes its place.
  ASSERT_EQ(VariantCopy(&b, &arr), S_OK);
  EXPECT_NE(b.parray, arr.parray);
  // A byte array relabelled as VT_BLOB or as an interface type stays an array.
  arr.vt = VT_BLOB;
  VARIANT c;
  VariantInit(&c);
  ASSERT_EQ(VariantCopy(&c, &arr), S_OK);
  EXPECT_NE(c.parray, arr.parray);
  VariantClear(&c);
  arr.vt = VT_DISPATCH;
  // The tag now claims an interface pointer while the payload is an array. This mark tells the two
  // apart; without it a copy would treat the array as an object and count a reference on it.
  arr.wReserved1 = OA_ARRAY_PAYLOAD;
  ASSERT_EQ(VariantCopy(&c, &arr), S_OK);
  // The mark has to travel with the copy, or the clear that follows would release an array as an
  // interface.
  EXPECT_TRUE(oa_holds_array(&c));
  VariantClear(&c);
  VariantClear(&arr);
  VariantClear(&b);

  int alive = 0;
  VARIANT u;
  VariantInit(&u);
  u.vt = VT_UNKNOWN;
  // The variant takes over the object's first reference, so the test does not release it itself.
  u.punkVal = new Counted(&alive);
  VARIANT u2;
  VariantInit(&u2);
  ASSERT_EQ(VariantCopy(&u2, &u), S_OK);
  // The copy added a reference to the same object, so clearing one variant leaves it alive and
  // clearing the other ends it.
  VariantClear(&u);
  EXPECT_EQ(alive, 1);
  VariantClear(&u2);
  EXPECT_EQ(alive, 0);
}

// v is a bitwise copy that is only borrowed and is not cleared here. Whoever passes a variant that
// owns data must still clear its own.
std::string change_to_text(VARIANT v) {
  VARIANT out;
  VariantInit(&out);
  HRESULT hr = VariantChangeType(&out, &v, 0, VT_BSTR);
  EXPECT_EQ(hr, S_OK);
  std::string s = A(out.bstrVal);
  VariantClear(&out);
  return s;
}

TEST(OleAutVariant, ChangeTypeToText) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = -42;
  EXPECT_EQ(change_to_text(v), "-42");
  v.vt = VT_R8;
  v.dblVal = 1.5;
  EXPECT_EQ(change_to_text(v), "1.5");
  // The sum is 0.30000000000000004 as a double; text with 15 significant digits gives 0.3.
  v.dblVal = 0.1 + 0.2;
  EXPECT_EQ(change_to_text(v), "0.3");
  v.dblVal = 1e20;
  EXPECT_EQ(change_to_text(v), "1E+20");
  v.vt = VT_R4;
  // Widened to a double this is about 0.10000000149, so the text has to be limited to the
  // precision of a float.
  v.fltVal = 0.1f;
  EXPECT_EQ(change_to_text(v), "0.1");
  v.vt = VT_BOOL;
  v.boolVal = VARIANT_TRUE;
  EXPECT_EQ(change_to_text(v), "-1");
  v.vt = VT_CY;
  v.cyVal.int64 = 15000;
  EXPECT_EQ(change_to_text(v), "1.5");
  v.vt = VT_UI8;
  v.ullVal = UINT64_MAX;
  EXPECT_EQ(change_to_text(v), "18446744073709551615");
  // Resetting without a clear is enough because v held only plain numbers. An empty variant
  // converts to empty text.
  VariantInit(&v);
  EXPECT_EQ(change_to_text(v), "");
}

TEST(OleAutVariant, ChangeTypeBetweenNumbersAndFromText) {
  // Values pass through double for both sides of the table. Currency results are compared as raw
  // ten-thousandths, so 5 becomes 50000, and a true boolean is -1.
  struct Case {
    VARTYPE from;
    double value;
    VARTYPE to;
    HRESULT hr;
    double out;
  } cases[] = {
      {VT_R8, 2.5, VT_I2, S_OK, 2},
      {VT_R8, 3.5, VT_I4, S_OK, 4},
      {VT_R8, 40000, VT_I2, DISP_E_OVERFLOW, 0},
      {VT_R8, -1, VT_UI4, DISP_E_OVERFLOW, 0},
      {VT_R8, 3e9, VT_UI4, S_OK, 3e9},
      {VT_I4, 300, VT_UI1, DISP_E_OVERFLOW, 0},
      {VT_I4, 7, VT_BOOL, S_OK, -1},
      {VT_I4, 0, VT_BOOL, S_OK, 0},
      {VT_I4, 5, VT_CY, S_OK, 50000},
      {VT_R8, 1.23456, VT_CY, S_OK, 12346},
      {VT_I4, 5, VT_R4, S_OK, 5},
      {VT_R8, 1e300, VT_R4, DISP_E_OVERFLOW, 0},
  };
  for (const Case& c : cases) {
    VARIANT v, out;
    VariantInit(&v);
    VariantInit(&out);
    v.vt = c.from;
    if (c.from == VT_R8) v.dblVal = c.value;
    else v.lVal = static_cast<LONG>(c.value);
    HRESULT hr = VariantChangeType(&out, &v, 0, c.to);
    EXPECT_EQ(hr, c.hr) << c.from << "->" << c.to << " " << c.value;
    if (hr != S_OK) continue;
    EXPECT_EQ(out.vt, c.to);
    double got = 0;
    switch (c.to) {
      case VT_I2: got = out.iVal; break;
      case VT_I4: got = out.lVal; break;
      case VT_UI4: got = out.ulVal; break;
      case VT_BOOL: got = out.boolVal; break;
      case VT_CY: got = static_cast<double>(out.cyVal.int64); break;
      case VT_R4: got = out.fltVal; break;
    }
    EXPECT_EQ(got, c.out) << c.from << "->" << c.to << " " << c.value;
  }

  struct TextCase {
    const char* in;
    VARTYPE to;
    HRESULT hr;
    double out;
  } texts[] = {
      {"1,234", VT_I4, S_OK, 1234},
      {" 12 ", VT_I2, S_OK, 12},
      {"1.5", VT_I4, S_OK, 2},
      {"2.5", VT_I4, S_OK, 2},
      {"abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"99999", VT_I2, DISP_E_OVERFLOW, 0},
      {"1.5", VT_R8, S_OK, 1.5},
      {"true", VT_BOOL, S_OK, -1},
      {"0", VT_BOOL, S_OK, 0},
      {"1e400", VT_R8, DISP_E_OVERFLOW, 0},
      {"1/15/2003", VT_DATE, S_OK, 37636},
  };
  for (const TextCase& c : texts) {
    std::u16string w = W(c.in);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(w.c_str());
    // Source and target are the same variant, so the text must be read before it is replaced and
    // may be freed only once the conversion has succeeded.
    HRESULT hr = VariantChangeType(&v, &v, 0, c.to);  // in place
    EXPECT_EQ(hr, c.hr) << c.in;
    if (hr == S_OK) {
      // Dates share the last branch with doubles, since both are stored as a double at the same
      // place.
      double got = c.to == VT_I4 ? v.lVal : c.to == VT_I2 ? v.iVal : c.to == VT_BOOL ? v.boolVal : v.dblVal;
      EXPECT_EQ(got, c.out) << c.in;
    } else {
      EXPECT_EQ(v.vt, VT_BSTR) << c.in;  // unchanged after a failure
    }
    VariantClear(&v);
  }
}

TEST(OleAutVariant, ChangeTypeRefusals) {
  VARIANT v, out;
  VariantInit(&v);
  VariantInit(&out);
  v.vt = VT_NULL;
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_I4), DISP_E_TYPEMISMATCH);
  v.vt = VT_I4;
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_NULL), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
  // Converting to VT_EMPTY is allowed and simply empties the target, unlike VT_NULL above.
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_EMPTY), S_OK);
  EXPECT_EQ(out.vt, VT_EMPTY);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = SafeArrayCreateVector(VT_UI1, 0, 1);
  // The refusal leaves the array with v, which must still be cleared.
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  VariantClear(&v);
}

// A comma-radix locale must not change any number text or reading.
TEST(OleAutLocale, NumbersIgnoreTheProcessLocale) {
  // Under such a locale the C library would write 1.5 as 1,5 and stop reading 2.25 at the point,
  // giving 2. The guard must stay in scope for the rest of the test.
  scoped_comma_locale comma;
  if (!comma.ok()) GTEST_SKIP() << "could not generate the de_DE.UTF-8 locale with localedef";

  EXPECT_EQ(dec_text(dec(150, 0, 2, false)), "1.5");
  EXPECT_EQ(cy_text(15000), "1.5");
  DECIMAL d;
  EXPECT_EQ(VarDecFromStr(u"2.25", 1033, 0, &d), S_OK);
  EXPECT_EQ(dec_text(d), "2.25");
  double r = 0;
  EXPECT_EQ(VarR8FromDec(&d, &r), S_OK);
  EXPECT_EQ(r, 2.25);
  EXPECT_EQ(VarDecFromR8(0.5, &d), S_OK);
  EXPECT_EQ(dec_text(d), "0.5");
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = 1.5;
  EXPECT_EQ(change_to_text(v), "1.5");
  DATE dt = 0;
  // The half second is kept: it is about 0.0000058 of a day, well above the tolerance below.
  EXPECT_EQ(VarDateFromStr(u"1/15/2003 10:30:15.5", 1033, 0, &dt), S_OK);
  EXPECT_NEAR(dt, 37636.0 + (10 * 3600 + 30 * 60 + 15.5) / 86400.0, 1e-9);
}

}  // namespace
