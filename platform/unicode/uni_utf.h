// Writing one code point as UTF-8 or as UTF-16, and UTF-16 text as UTF-8. The readers of UTF-8
// of each caller differ (how they treat broken input is their own rule); how a valid code point
// is laid out, and what a lone surrogate becomes, do not, so they are written once, here.
#pragma once

#include <string>
#include <string_view>

// Appends c (at most U+10FFFF, not a surrogate) as one to four UTF-8 bytes.
inline void uni_append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Appends c as one UTF-16 code unit, or as a surrogate pair above U+FFFF.
inline void uni_append_utf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

// Appends UTF-16 text as UTF-8: a surrogate pair becomes its one code point, a lone surrogate
// U+FFFD (as Windows converts it), or, when strict, ends the conversion with false, out then
// holding what came before it.
inline bool uni_append_utf16_as_utf8(std::string& out, std::u16string_view in, bool strict = false) {
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
        ++i;
      } else {
        if (strict) return false;
        c = 0xFFFD;
      }
    }
    uni_append_utf8(out, c);
  }
  return true;
}
