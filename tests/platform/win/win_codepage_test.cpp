// Code pages: every page the dump character sets reach, Windows' behaviour on undefined
// bytes, the ANSI setting and the Win32 calling forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win/win_codepage.h"
#include "platform/win/win_error.h"

namespace {

// Checks conversion between code-page bytes and UTF-16 in both directions. A table gives each page
// a letter A and one character of its own script; A has its own bytes because page 20277 places it
// at 0xC1. Further tests send all 256 byte values through single-byte pages and back, and fix the
// replacement characters, the ANSI setting and the size and error rules of the Win32 calls. The
// string helpers replace their output, so one variable can serve several conversions.
struct page_case {
  UINT cp;
  const char* a_bytes;  // "A" in the page
  char16_t native;      // a character of the page's own script
  const char* native_bytes;
};

// The code pages that the dump character-set table can yield, plus UTF-8.
const page_case k_pages[] = {
    {720, "A", 0x0627, "\x9F"},       {866, "A", 0x0416, "\x86"},       {874, "A", 0x0E01, "\xA1"},
    {932, "A", 0x3042, "\x82\xA0"},   {950, "A", 0x4E2D, "\xA4\xA4"},   {1250, "A", 0x0160, "\x8A"},
    {1251, "A", 0x0416, "\xC6"},      {1252, "A", 0x20AC, "\x80"},      {1253, "A", 0x03A9, "\xD9"},
    {1254, "A", 0x011F, "\xF0"},      {1255, "A", 0x05D0, "\xE0"},      {1256, "A", 0x0627, "\xC7"},
    {1257, "A", 0x0105, "\xE0"},      {1258, "A", 0x20AB, "\xFE"},      {10000, "A", 0x00C4, "\x80"},
    {20127, "A", u'~', "~"},          {20277, "\xC1", 0x00C6, "\x7B"},  {20866, "A", 0x0416, "\xF6"},
    {20932, "A", 0x3042, "\xA4\xA2"}, {21866, "A", 0x0404, "\xB4"},     {28591, "A", 0x00E9, "\xE9"},
    {28592, "A", 0x0160, "\xA9"},     {28593, "A", 0x011C, "\xD8"},     {28594, "A", 0x0101, "\xE0"},
    {28595, "A", 0x0416, "\xB6"},     {28596, "A", 0x0627, "\xC7"},     {28597, "A", 0x03A9, "\xD9"},
    {28599, "A", 0x011F, "\xF0"},     {28603, "A", 0x0160, "\xD0"},     {28605, "A", 0x20AC, "\xA4"},
    {38598, "A", 0x05D0, "\xE0"},     {51949, "A", 0xD55C, "\xC7\xD1"}, {54936, "A", 0x4E2D, "\xD6\xD0"},
    {65001, "A", 0x00E9, "\xC3\xA9"},
};

TEST(WinCodePage, EveryReachablePageBothWays) {
  for (const auto& c : k_pages) {
    SCOPED_TRACE(c.cp);
    ASSERT_TRUE(IsValidCodePage(c.cp));
    // Both characters go through in one string, so a multi-byte character must also be split
    // correctly from the letter before it.
    std::string bytes = std::string(c.a_bytes) + c.native_bytes;
    std::u16string wide = std::u16string(u"A") + c.native;
    std::u16string w;
    ASSERT_TRUE(win_mb_to_wide(c.cp, bytes, w));
    EXPECT_EQ(w, wide);
    std::string b;
    // Starts true so that a conversion without replacements has to clear it.
    bool used = true;
    ASSERT_TRUE(win_wide_to_mb(c.cp, wide, b, &used));
    EXPECT_EQ(b, bytes);
    EXPECT_FALSE(used);
  }
}

TEST(WinCodePage, All256BytesOf1252RoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::u16string w;
  ASSERT_TRUE(win_mb_to_wide(1252, all, w));
  // One unit for each byte is what lets the checks below use the byte value as the index.
  ASSERT_EQ(w.size(), 256u);
  // Windows maps the five undefined bytes to the C1 controls of the same value.
  for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(w[b], b);
  EXPECT_EQ(w[0x80], 0x20AC);
  EXPECT_EQ(w[0x9F], 0x0178);
  std::string back;
  ASSERT_TRUE(win_wide_to_mb(1252, w, back));
  EXPECT_EQ(back, all);
}

TEST(WinCodePage, SingleByteWindowsPagesRoundTripEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Bytes that a page leaves undefined must still map to characters distinct from the others, or
  // the way back would give a different byte.
  for (UINT cp : {720u, 874u, 1250u, 1251u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u, 28593u}) {
    SCOPED_TRACE(cp);
    std::u16string w;
    ASSERT_TRUE(win_mb_to_wide(cp, all, w));
    std::string back;
    ASSERT_TRUE(win_wide_to_mb(cp, w, back));
    EXPECT_EQ(back, all);
  }
}

TEST(WinCodePage, UnmappableBecomesQuestionMark) {
  std::string b;
  bool used = false;
  ASSERT_TRUE(win_wide_to_mb(1252, u"a\u4E2Db\U0001F600c", b, &used));
  // The emoji is a surrogate pair but one character, so it yields a single question mark.
  EXPECT_EQ(b, "a?b?c");
  EXPECT_TRUE(used);
  ASSERT_TRUE(win_wide_to_mb(932, u"x\u0416\u00C5y", b, &used));
  // Page 932 has the Cyrillic letter, as two bytes, but not the A with ring. The text from the
  // earlier call is gone.
  EXPECT_EQ(b, "x\x84\x47?y");
}

TEST(WinCodePage, Utf8Edges) {
  std::string b;
  ASSERT_TRUE(win_wide_to_mb(CP_UTF8, std::u16string(u"a") + char16_t(0xD800) + u"b", b));
  // A lone surrogate becomes U+FFFD. The expected literal is split because b is a hex digit and
  // would otherwise be read as part of the escape before it.
  EXPECT_EQ(b,
            "a\xEF\xBF\xBD"
            "b");
  ASSERT_TRUE(win_wide_to_mb(CP_UTF8, u"\U0001F600", b));
  EXPECT_EQ(b, "\xF0\x9F\x98\x80");
  std::u16string w;
  ASSERT_TRUE(win_mb_to_wide(CP_UTF8,
                             "a\xFF"
                             "b\xE4\xB8",
                             w));
  // The cut three-byte sequence at the end gives one replacement character, not one for each of
  // its two bytes.
  EXPECT_EQ(w, u"a\uFFFDb\uFFFD");
  ASSERT_TRUE(win_mb_to_wide(CP_UTF8, "\xED\xA0\x80", w));  // encoded surrogate is invalid
  // Only the absence of the surrogate is required; how many replacement characters appear is left
  // open.
  EXPECT_EQ(w.find(char16_t(0xD800)), std::u16string::npos);
}

TEST(WinCodePage, InvalidMultiByteInputDoesNotFail) {
  std::u16string w;
  ASSERT_TRUE(win_mb_to_wide(932, "A\x82", w));  // cut double-byte character
  EXPECT_EQ(w.substr(0, 1), u"A");
  // The cut lead byte must yield exactly one unit, whose value is not fixed here.
  EXPECT_EQ(w.size(), 2u);
}

TEST(WinCodePage, WindowsOwnMappingsWhereGlibcDiffers) {
  // 932: single bytes that Shift_JIS leaves out map to U+0080 and private use.
  std::u16string w;
  ASSERT_TRUE(win_mb_to_wide(932, "\x80\xA0\xFD\xFE\xFF\xB1", w));
  // The last byte, 0xB1, is an ordinary half-width katakana and shows that normal mapping goes on
  // after the special ones.
  EXPECT_EQ(w, u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3\uFF71");
  std::string b;
  ASSERT_TRUE(win_wide_to_mb(932, w, b));
  EXPECT_EQ(b, "\x80\xA0\xFD\xFE\xFF\xB1");
  // 10000: the Mac Roman increment sign and the Apple logo.
  ASSERT_TRUE(win_mb_to_wide(10000, "\xC6\xF0", w));
  EXPECT_EQ(w, u"\u2206\uF8FF");
  ASSERT_TRUE(win_wide_to_mb(10000, w, b));
  EXPECT_EQ(b, "\xC6\xF0");
  // 720 has no glibc converter: our own table.
  ASSERT_TRUE(win_mb_to_wide(720, "\x82\xE0\x80", w));
  EXPECT_EQ(w, u"\u00E9\u0636\u0080");
}

TEST(WinCodePage, AnsiSetting) {
  UINT before = win_get_acp();
  {
    // The inner block ends this object's life, which puts the earlier page back. CP_ACP is looked
    // up at the time of the call, so it follows the setting.
    win_scoped_acp acp(1252);
    EXPECT_EQ(GetACP(), 1252u);
    std::u16string w;
    ASSERT_TRUE(win_mb_to_wide(CP_ACP, "\xC4", w));
    EXPECT_EQ(w, u"\u00C4");
  }
  EXPECT_EQ(win_get_acp(), before);
  // A refused page must leave the current setting in place.
  EXPECT_FALSE(win_set_acp(12345));
  EXPECT_EQ(win_get_acp(), before);
}

TEST(WinCodePage, UnknownPageFailsWithParameterError) {
  std::u16string w;
  // Cleared first so that the code checked below can only come from this call.
  SetLastError(0);
  EXPECT_FALSE(win_mb_to_wide(4242, "x", w));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(IsValidCodePage(4242));
}

TEST(WinCodePage, Win32CallingForms) {
  // Asking the size first, then converting, with the terminator counted.
  int n = MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, nullptr, 0);
  // With length -1 the terminator is converted and counted: h, the accented letter and the zero
  // make 3 units from 4 bytes.
  EXPECT_EQ(n, 3);
  char16_t buf[8];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, buf, 8), 3);
  EXPECT_EQ(std::u16string(buf), u"h\u00E9");
  SetLastError(0);
  // An explicit length of 5 adds no terminator, yet five units still do not fit into two.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "hello", 5, buf, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // MB_PRECOMPOSED is accepted for UTF-8 and GB18030 alike.
  EXPECT_EQ(MultiByteToWideChar(54936, MB_PRECOMPOSED, "\xD6\xD0", 2, buf, 8), 1);
  // The flag turns an invalid byte into a failure, where the default is a replacement character.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, buf, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

  char out[8];
  BOOL used = FALSE;
  // Two units in give two bytes out and no terminator, so the result is read by its length.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u00E9\u4E2D", 2, out, 8, nullptr, &used), 2);
  EXPECT_EQ(std::string(out, 2), "\xE9?");
  EXPECT_TRUE(used);
  // Three UTF-8 bytes and the terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u4E2D", -1, nullptr, 0, nullptr, nullptr), 4);
}

}  // namespace
