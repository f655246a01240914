// change_type, from_string and from_wstring: the ordered conversion rules and their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TK/tk_utils.h"
#include "ole_test_util.h"
#include "platform/win/win_codepage.h"

namespace {

// Converts a copy and returns it. The variant is taken by value, so a case table entry or a shared
// local such as cy or t keeps its own type for the checks that follow. An exception from
// change_type passes straight through, which is what the EXPECT_THROW lines rely on.
ole_variant changed(ole_variant v, VARTYPE to) {
  v.change_type(to);
  return v;
}

TEST(OleChangeType, SixtyFourBitSources) {
  ole_variant cy = changed(ole_variant(5LL), VT_CY);
  ASSERT_EQ(cy.get_type(), VT_CY);
  // Currency is a 64-bit integer counting ten-thousandths, so 5 is stored as 50000, and going back
  // to VT_I8 divides the scale out again.
  EXPECT_EQ(cy.src.cyVal.int64, 50000);
  ole_variant back = changed(cy, VT_I8);
  EXPECT_EQ(back.get_type(), VT_I8);
  EXPECT_EQ(back.hyper_value, 5);
  ole_variant dec = changed(ole_variant(18446744073709551615ULL), VT_DECIMAL);
  ASSERT_EQ(dec.get_type(), VT_DECIMAL);
  EXPECT_EQ(dec.to_string(), "18446744073709551615");

  // Narrowing keeps the low bits and never refuses: 0x1234567890 ends in byte 0x90, which reads as
  // 144 unsigned and -112 signed. VT_BOOL instead looks at the whole value, since 65536 has
  // sixteen zero low bits and still gives true.
  struct Case {
    long long v;
    VARTYPE to;
    const char* text;
  } cases[] = {
      {0x1234567890LL, VT_UI1, "144"},
      {0x1234567890LL, VT_I1, "-112"},
      {0x12345678FFFFLL, VT_I2, "-1"},
      {0x12345678FFFFLL, VT_UI2, "65535"},
      {0x1FFFFFFFFLL, VT_I4, "-1"},
      {0x1FFFFFFFFLL, VT_UI4, "4294967295"},
      {-7, VT_R8, "-7.0000000000000000e+00"},
      {-7, VT_BSTR, "-7"},
      {1, VT_BOOL, "1"},
      {65536, VT_BOOL, "1"},
      {0, VT_BOOL, "0"},  // non-zero is true
      {-1, VT_UI8, "18446744073709551615"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(changed(ole_variant(c.v), c.to).to_string(), c.text) << c.v << "->" << c.to;
  }
  EXPECT_EQ(changed(ole_variant(18446744073709551615ULL), VT_I8).hyper_value, -1);
  // The largest unsigned 64-bit value has no exact double, so the nearest one, 2 to the 64th, is
  // expected.
  EXPECT_EQ(changed(ole_variant(18446744073709551615ULL), VT_R8).to_double(), 18446744073709551616.0);
  // Out of the currency range: a cast failure instead of a wrapped value.
  EXPECT_THROW(changed(ole_variant(std::numeric_limits<long long>::max()), VT_CY), ole_cast_exception);
  EXPECT_THROW(changed(ole_variant(18446744073709551615ULL), VT_CY), ole_cast_exception);
  EXPECT_THROW(changed(ole_variant(5LL), VT_DATE), ole_cast_exception);
}

TEST(OleChangeType, TextToBoolean) {
  EXPECT_EQ(changed(ole_variant("TRUE"), VT_BOOL).src.boolVal, VARIANT_TRUE);
  EXPECT_EQ(changed(ole_variant("t"), VT_BOOL).src.boolVal, VARIANT_TRUE);
  EXPECT_EQ(changed(ole_variant("Yes"), VT_BOOL).src.boolVal, VARIANT_TRUE);
  EXPECT_EQ(changed(ole_variant("No"), VT_BOOL).src.boolVal, VARIANT_FALSE);
  EXPECT_EQ(changed(ole_variant("F"), VT_BOOL).src.boolVal, VARIANT_FALSE);
  // Only words are accepted by change_type; the digit is refused here, although from_string reads
  // the same "1" as true.
  EXPECT_THROW(changed(ole_variant("1"), VT_BOOL), ole_cast_exception);
}

TEST(OleChangeType, FloatsAndDecimalsToIntegers) {
  // Halves move away from zero for these targets: 2.5 gives 3 and -2.5 gives -3. The VT_I8 target
  // further down follows a different rule, so the two must not be merged.
  EXPECT_EQ(changed(ole_variant(2.5), VT_I2).to_string(), "3");
  EXPECT_EQ(changed(ole_variant(-2.5), VT_I2).to_string(), "-3");
  EXPECT_EQ(changed(ole_variant(2.5f), VT_I4).to_string(), "3");
  EXPECT_EQ(changed(ole_variant(3e9), VT_UI4).to_string(), "3000000000");
  EXPECT_EQ(changed(ole_variant(70000.0), VT_I2).to_string(), "4464");  // cut to 16 bits
  // The 32-bit targets are range checked and throw, unlike the 70000.0 case, which fits 32 bits
  // and then loses its upper half (70000 - 65536 = 4464).
  EXPECT_THROW(changed(ole_variant(1e10), VT_I4), ole_cast_exception);
  EXPECT_THROW(changed(ole_variant(-1.0), VT_UI4), ole_cast_exception);
  EXPECT_THROW(changed(ole_variant(std::nan("")), VT_I4), ole_cast_exception);
  // The make_dec arguments are the low 64 bits, the high 32 bits, the scale and the sign, so this
  // is 2.5. A decimal gives 2 where the double above gave 3.
  EXPECT_EQ(changed(ole_variant(make_dec(25, 0, 1, false)), VT_I4).to_string(), "2");
  EXPECT_EQ(changed(ole_variant(make_dec(127, 0, 0, true)), VT_I1).to_string(), "-127");
  EXPECT_THROW(changed(ole_variant(make_dec(129, 0, 0, true)), VT_I1), ole_cast_exception);
  // A decimal outside the 16-bit range is refused, whereas the double 70000.0 was cut to 4464.
  EXPECT_THROW(changed(ole_variant(make_dec(70000, 0, 0, false)), VT_I2), ole_cast_exception);
  EXPECT_EQ(changed(ole_variant(make_dec(1234, 0, 2, true)), VT_I8).hyper_value, -12);
  // A high part of 1 puts the value above 2 to the 64th, beyond what VT_UI8 can hold.
  EXPECT_THROW(changed(ole_variant(make_dec(~0ull, 1, 0, false)), VT_UI8), ole_cast_exception);
  EXPECT_EQ(changed(ole_variant(2.5), VT_I8).hyper_value, 2);     // the platform rounds to even
  EXPECT_EQ(changed(ole_variant(-1e300), VT_I8).hyper_value, 0);  // failure read as 0
  // The short is sign-extended before being read as unsigned, giving 2 to the 64th minus 3.
  EXPECT_EQ(changed(ole_variant(static_cast<short>(-3)), VT_UI8).uhyper_value, 18446744073709551613ULL);
  // VARIANT_TRUE is -1, and that stored number is what gets widened.
  EXPECT_EQ(changed(ole_variant(true), VT_I8).hyper_value, -1);
  EXPECT_EQ(changed(ole_variant(make_cy(25000)), VT_I8).hyper_value, 2);
  // Types the integer rules do not name stay as they are.
  ole_variant text = changed(ole_variant("42"), VT_I4);
  // No exception is raised for such a pair, so a caller has to look at get_type to learn whether
  // the value was converted.
  EXPECT_EQ(text.get_type(), VT_BSTR);
  EXPECT_EQ(changed(ole_variant(static_cast<short>(5)), VT_I4).get_type(), VT_I2);
  EXPECT_EQ(changed(ole_variant(5), VT_I1).get_type(), VT_I4);
  // The same kind of text that stays unchanged for VT_I4 is refused for VT_I8.
  EXPECT_THROW(changed(ole_variant("42"), VT_I8), ole_cast_exception);
}

TEST(OleChangeType, Dates) {
  ole_variant d = changed(ole_variant("2003-01-15"), VT_DATE);
  ASSERT_EQ(d.get_type(), VT_DATE);
  SYSTEMTIME st{};
  st.wYear = 2003;
  st.wMonth = 1;
  st.wDay = 15;
  double expect = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&st, &expect));
  // The expected number comes from the platform's own conversion of midnight on that day, so
  // src.date has to match it exactly, while date_value carries the same date in its own form.
  EXPECT_EQ(d.src.date, expect);
  EXPECT_EQ(d.date_value.to_string(), "2003-01-15");
  EXPECT_THROW(changed(ole_variant("abc"), VT_DATE), ole_cast_exception);
  // An integer is not taken as a day count.
  EXPECT_THROW(changed(ole_variant(5), VT_DATE), ole_cast_exception);
  ole_variant t(ole_date("10:30"));
  ole_variant text = changed(t, VT_BSTR);
  EXPECT_EQ(text.to_wstring(), u"10:30:00");  // a time has no date part
  EXPECT_EQ(changed(ole_variant(ole_date("2003-01-15 10:30:00")), VT_BSTR).to_string(), "2003-01-15 10:30:00");
  EXPECT_THROW(changed(t, VT_R8), ole_cast_exception);
}

TEST(OleChangeType, ByteArrays) {
  const uint8_t raw[] = {'A', 'B', 0, 'C'};
  ole_variant a(4u, raw);
  EXPECT_EQ(changed(a, VT_I4).get_type(), VT_BYTE_ARRAY);
  ole_variant t = changed(a, VT_BSTR);
  EXPECT_EQ(t.get_type(), VT_BSTR);
  EXPECT_EQ(t.to_string(), "AB");  // up to the first zero byte
  ole_variant none;
  // This makes an array with no elements, which differs from an empty variant: it still converts,
  // and becomes an empty text.
  none.allocate_safe_array(0);
  ole_variant e = changed(none, VT_BSTR);
  EXPECT_EQ(e.get_type(), VT_BSTR);
  EXPECT_EQ(e.to_string(), "");
  ole_variant blob = changed(a, VT_BLOB);
  EXPECT_EQ(blob.get_type(), VT_BLOB);
  EXPECT_EQ(changed(blob, VT_BYTE_ARRAY).get_type(), VT_BYTE_ARRAY);
  EXPECT_EQ(changed(blob, VT_BLOB_OBJECT).get_type(), VT_BLOB);  // both binary: unchanged
  // An empty text gives no bytes and stays text.
  EXPECT_EQ(changed(ole_variant(""), VT_BYTE_ARRAY).get_type(), VT_BSTR);
  EXPECT_EQ(changed(ole_variant(), VT_BYTE_ARRAY).get_type(), VT_EMPTY);
}

// After this relabelling the type number alone no longer tells an array from an interface pointer,
// so copying and assigning have to distinguish them by other means. Calling AddRef on array memory
// would jump through bytes that are not a method table.
TEST(OleChangeType, ArrayUnderTheDispatchNumberStaysAnArray) {
  const uint8_t raw[] = {1, 2};
  ole_variant a(2u, raw);
  a.change_type(VT_DISPATCH);
  EXPECT_EQ(a.get_type(), VT_DISPATCH);
  ole_variant copy(a);  // copied as an array, not AddRef'd as an interface
  ole_variant assigned;
  assigned = a;
  copy.change_type(VT_BYTE_ARRAY);
  EXPECT_EQ(copy.to_string(), "0x0102");
  EXPECT_EQ(assigned.get_type(), VT_DISPATCH);
  // Different pointers show that assignment made its own array, so neither variant depends on the
  // lifetime of the other's storage.
  EXPECT_NE(assigned.src.parray, a.src.parray);
  // A real interface value is never relabelled as an array.
  ole_variant d;
  // Only the type number is set and no array is allocated, so there are no bytes to relabel and
  // the change must throw.
  d.src.vt = VT_DISPATCH;
  EXPECT_THROW(d.change_type(VT_BYTE_ARRAY), ole_cast_exception);
}

// Images are the value's memory in little-endian order: 0x0102 becomes 02 01. A boolean takes two
// bytes, currency is its scaled integer, and text gives one byte per character here. A decimal is
// the whole 16-byte structure, whose first two bytes hold 14, the number of VT_DECIMAL, followed
// by scale, sign, high part and low part.
TEST(OleChangeType, ToByteArrayImages) {
  struct Case {
    const char* name;
    ole_variant v;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"I1", ole_variant(static_cast<char>(-2)), {0xFE}},
      {"I2", ole_variant(static_cast<short>(0x0102)), {0x02, 0x01}},
      {"BOOL", ole_variant(true), {0xFF, 0xFF}},
      {"I4", ole_variant(0x01020304), {0x04, 0x03, 0x02, 0x01}},
      {"R4", ole_variant(1.0f), {0x00, 0x00, 0x80, 0x3F}},
      {"R8", ole_variant(1.0), {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"CY", ole_variant(make_cy(1)), {1, 0, 0, 0, 0, 0, 0, 0}},
      {"DECIMAL", ole_variant(make_dec(150, 7, 2, true)), {14, 0, 2, 0x80, 7, 0, 0, 0, 150, 0, 0, 0, 0, 0, 0, 0}},
      {"BSTR", ole_variant("AB"), {'A', 'B'}},
  };
  for (const auto& c : cases) {
    ole_variant v = changed(c.v, VT_BYTE_ARRAY);
    EXPECT_EQ(v.get_type(), VT_BYTE_ARRAY) << c.name;
    EXPECT_EQ(bytes_of(v), c.bytes) << c.name;
  }
  // The 64-bit integers' own rule comes first and knows no byte array; their image is the
  // 8 bytes of the value.
  EXPECT_THROW(changed(ole_variant(0x0102030405060708LL), VT_BYTE_ARRAY), ole_cast_exception);
  EXPECT_EQ(ole_variant(0x0102030405060708LL).convert_to_byte_array(), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(ole_variant(18446744073709551614ULL).convert_to_byte_array(),
            (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // A date only changes to text (its rule comes first); its byte image is the 32-byte record.
  ole_variant date(ole_date("2003-01-15 10:30:15.25"));
  EXPECT_THROW(changed(date, VT_BLOB), ole_cast_exception);
  std::vector<uint8_t> img = date.convert_to_byte_array();
  // The offsets below are tied to the layout of this record, so reordering or resizing its fields
  // changes the image. The fraction .25 appears as 250000 microseconds, which fits in the three
  // bytes that are combined.
  ASSERT_EQ(img.size(), 32u);
  EXPECT_EQ(img[0], 1);                                       // type: date-time
  EXPECT_EQ(img[8], 1);                                       // short_date
  EXPECT_EQ(img[12] | img[13] << 8 | img[14] << 16, 250000);  // microseconds
  EXPECT_EQ(img[16] | img[17] << 8, 2003);
  EXPECT_EQ(img[24] | img[25] << 8, 10);  // hour
  EXPECT_EQ(img[26] | img[27] << 8, 30);  // minute
  ole_variant odd;
  odd.src.vt = VT_ERROR;
  EXPECT_THROW(odd.change_type(VT_BYTE_ARRAY), ole_cast_exception);
}

TEST(OleChangeType, PlatformConversions) {
  EXPECT_EQ(changed(ole_variant(7), VT_R8).to_double(), 7.0);
  EXPECT_EQ(changed(ole_variant("12.5"), VT_R8).to_double(), 12.5);
  // The platform treats the comma as a thousands separator here, while from_string reads "1,5" as
  // 1.5.
  EXPECT_EQ(changed(ole_variant("1,234.5"), VT_DECIMAL).to_string(), "1234.5");
  EXPECT_EQ(changed(ole_variant(1.5), VT_BSTR).to_string(), "1.5");
  EXPECT_EQ(changed(ole_variant(make_cy(15000)), VT_R8).to_double(), 1.5);
  // Text made by the platform shows the stored -1, not the "1" that to_string prints for a
  // boolean.
  EXPECT_EQ(changed(ole_variant(true), VT_BSTR).to_string(), "-1");
  EXPECT_THROW(changed(ole_variant("abc"), VT_R8), ole_cast_exception);
  EXPECT_THROW(changed(ole_variant(5), VT_NULL), ole_cast_exception);
  // Empty and NULL values never change.
  EXPECT_EQ(changed(ole_variant(), VT_I4).get_type(), VT_EMPTY);
  ole_variant n;
  n.src.vt = VT_NULL;
  EXPECT_EQ(changed(n, VT_BSTR).get_type(), VT_NULL);
}

TEST(OleFromString, Numbers) {
  struct Case {
    const char* text;
    VARTYPE type;
    // Kept apart from the requested type because unreadable text can change it: "abc" gives a
    // VT_R8 zero when a decimal is asked for, and VT_EMPTY for currency.
    VARTYPE got;
    const char* printed;
  } cases[] = {
      {"  -12abc", VT_I4, VT_I4, "-12"},
      {"abc", VT_I4, VT_I4, "0"},
      {"3000000000", VT_I4, VT_I4, "2147483647"},
      {"70000", VT_I2, VT_I2, "4464"},
      {"300", VT_UI1, VT_UI1, "44"},
      {"-1", VT_UI4, VT_UI4, "4294967295"},
      {"x", VT_UI4, VT_UI4, "0"},
      {"9007199254740993", VT_I8, VT_I8, "9007199254740993"},
      {"18446744073709551615", VT_UI8, VT_UI8, "18446744073709551615"},
      {"1,5", VT_R8, VT_R8, "1.5000000000000000e+00"},
      {"1.5", VT_R4, VT_R4, "1.500000e+00"},
      {" 2.5e3xyz", VT_R8, VT_R8, "2.5000000000000000e+03"},
      {"1,5", VT_DECIMAL, VT_DECIMAL, "1.5"},
      {"abc", VT_DECIMAL, VT_R8, "0.0000000000000000e+00"},
      {"1,5", VT_CY, VT_CY, "1.5"},
      {"abc", VT_CY, VT_EMPTY, ""},
      {"", VT_I4, VT_EMPTY, ""},
      {"", VT_BSTR, VT_BSTR, ""},
      {"42", VT_INT, VT_INT, ""},  // through the platform; VT_INT prints as ""
      {"2003-01-15", VT_DATE, VT_DATE, "2003-01-15"},
      {"not a date", VT_DATE, VT_EMPTY, ""},
      {"text", VT_BSTR, VT_BSTR, "text"},
  };
  // Integer reading stops at the first character that does not fit, and each width overflows in
  // its own way: 3000000000 is held at 2147483647 for VT_I4, while 300 wraps to 44 for VT_UI1. The
  // value 9007199254740993 is 2 to the 53rd plus 1, which would lose its last digit if it passed
  // through a double.
  for (const auto& c : cases) {
    ole_variant v = ole_variant::from_string(c.text, c.type);
    EXPECT_EQ(v.get_type(), c.got) << c.text << " as " << c.type;
    EXPECT_EQ(v.to_string(), c.printed) << c.text << " as " << c.type;
  }
  // The field is read directly because the printed form of VT_INT is empty and could not reveal a
  // wrong value.
  EXPECT_EQ(ole_variant::from_string("42", VT_INT).src.intVal, 42);
  // Refusals here are ole_type_exception, whereas change_type throws ole_cast_exception.
  EXPECT_THROW(ole_variant::from_string("x", VT_NULL), ole_type_exception);
  EXPECT_THROW(ole_variant::from_string("x", VT_INT), ole_type_exception);
}

TEST(OleFromString, Booleans) {
  struct Case {
    const char* text;
    bool value;
  } cases[] = {
      {"1", true},  {"YES", true}, {"t", true},  {"True", true},   {"2", true},  {"-5", true},
      {"0", false}, {"no", false}, {"F", false}, {"false", false}, {"x", false},
  };
  // Any non-zero number counts as true, even -5, and an unknown word such as "x" is false rather
  // than an error.
  for (const auto& c : cases) {
    ole_variant v = ole_variant::from_string(c.text, VT_BOOL);
    EXPECT_EQ(v.get_type(), VT_BOOL) << c.text;
    EXPECT_EQ(v.src.boolVal, c.value ? VARIANT_TRUE : VARIANT_FALSE) << c.text;
  }
}

TEST(OleFromString, HexReading) {
  struct Case {
    const char* text;
    VARTYPE type;
    VARTYPE got;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"0x0aFF", VT_BYTE_ARRAY, VT_BYTE_ARRAY, {0x0A, 0xFF}},
      {"0aFF", VT_BYTE_ARRAY, VT_BYTE_ARRAY, {0x0A, 0xFF}},
      {"\\X0aFF", VT_BYTE_ARRAY, VT_BYTE_ARRAY, {0x0A, 0xFF}},
      {"0x0aFF", VT_BLOB, VT_BLOB, {0x0A, 0xFF}},
      {"0x", VT_BYTE_ARRAY, VT_BYTE_ARRAY, {}},  // an array of no bytes, not EMPTY
      {"abc", VT_BYTE_ARRAY, VT_EMPTY, {}},      // odd length
      {"", VT_BYTE_ARRAY, VT_EMPTY, {}},
      {"zz01", VT_BYTE_ARRAY, VT_BYTE_ARRAY, {0x00, 0x01}},
  };
  for (const auto& c : cases) {
    ole_variant v = ole_variant::from_string(c.text, c.type);
    EXPECT_EQ(v.get_type(), c.got) << c.text;
    // An EMPTY result holds no array, so src.parray must not be read for it.
    if (c.got != VT_EMPTY) {
      EXPECT_EQ(ole_variant::get_safe_array_size(v.src.parray), c.bytes.size()) << c.text;
      EXPECT_EQ(bytes_of(v), c.bytes) << c.text;
    }
    // Widening one character at a time is enough because the table holds plain ASCII; both readers
    // must then agree on type and bytes.
    std::u16string w(c.text, c.text + std::char_traits<char>::length(c.text));
    ole_variant wv = ole_variant::from_wstring(w, c.type);
    EXPECT_EQ(wv.get_type(), c.got) << c.text;
    EXPECT_EQ(wv.to_string(), v.to_string()) << c.text;
  }
  // A zero character ends the reading; the rest stays zero.
  std::string with_zero(
      "0x01\0"
      "002",
      8);
  // Six characters follow the prefix, so three bytes are allocated, and only 01 is filled before
  // the zero. The literal is in two pieces because "\0002" would be read as one octal escape
  // followed by 2, and the explicit length keeps the embedded zero in the string.
  EXPECT_EQ(ole_variant::from_string(with_zero, VT_BYTE_ARRAY).to_string(), "0x010000");
}

TEST(OleFromWstring, TextAndOtherTypes) {
  ole_variant t = ole_variant::from_wstring(u"\u4E2D\u6587", VT_BSTR);
  EXPECT_EQ(t.get_type(), VT_BSTR);
  EXPECT_EQ(t.to_wstring(), u"\u4E2D\u6587");  // kept though not in the ANSI code page
  {
    // Code page 1252 has no such character, so a detour through ANSI text would lose it.
    win_scoped_acp acp(1252);
    EXPECT_EQ(ole_variant::from_wstring(u"\u4E2D", VT_BSTR).to_wstring(), u"\u4E2D");
  }
  // The length of 4 passes the zero and the "c" in, yet the resulting text ends before them.
  EXPECT_EQ(ole_variant::from_wstring(std::u16string(u"ab\0c", 4), VT_BSTR).to_wstring(), u"ab");
  EXPECT_EQ(ole_variant::from_wstring(u"42", VT_I4).to_string(), "42");
  EXPECT_EQ(ole_variant::from_wstring(u"1,5", VT_DECIMAL).to_string(), "1.5");
  EXPECT_EQ(ole_variant::from_wstring(u"", VT_I4).get_type(), VT_EMPTY);
}

}  // namespace
