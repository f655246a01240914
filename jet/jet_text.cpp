// Text codecs of the file formats and the engine's name comparison.
#include "jet/jet_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/unicode/uni_case.h"
#include "platform/unicode/uni_utf.h"

namespace jet {

namespace {

// Windows-1252 0x80-0x9F; the undefined bytes map to the C1 controls as Windows does.
constexpr char16_t cp1252_high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::u16string decode_ucs2(std::span<const uint8_t> b) {
  std::u16string out;
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    out.reserve(b.size());
    bool compressed = true;
    size_t i = 2;
    while (i < b.size()) {
      if (b[i] == 0) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        out.push_back(b[i]);
        ++i;
      } else {
        if (i + 1 >= b.size()) break;
        out.push_back(static_cast<char16_t>(b[i] | (b[i + 1] << 8)));
        i += 2;
      }
    }
    return out;
  }
  out.resize(b.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
  return out;
}

std::u16string decode_code_page(std::span<const uint8_t> b, uint16_t /*code_page*/) {
  std::u16string out(b.size(), u'\0');
  for (size_t i = 0; i < b.size(); ++i) {
    uint8_t c = b[i];
    out[i] = (c >= 0x80 && c < 0xA0) ? cp1252_high[c - 0x80] : c;
  }
  return out;
}

std::u16string decode_text(const format& fmt, std::span<const uint8_t> b, uint16_t code_page) {
  return fmt.unicode ? decode_ucs2(b) : decode_code_page(b, code_page);
}

bool encode_compressed(std::u16string_view s, std::vector<uint8_t>& out) {
  for (char16_t c : s)
    if (c == 0 || c > 0xFF) return false;
  out.push_back(0xFF);
  out.push_back(0xFE);
  for (char16_t c : s) out.push_back(static_cast<uint8_t>(c));
  return true;
}

void encode_ucs2(std::u16string_view s, std::vector<uint8_t>& out) {
  for (char16_t c : s) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
}

void encode_cp1252(std::u16string_view s, std::vector<uint8_t>& out, bool* lossy) {
  // One byte a character at most: the room first, the bytes written in place.
  const size_t at = out.size();
  const size_t n = s.size();
  out.resize(at + n);
  uint8_t* const base = out.data() + at;
  uint8_t* p = base;
  size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    // The eight characters from `k`, narrowed into `b`, when the code page keeps them all as
    // they are (below U+0080, and U+00A0-U+00FF): no high byte, and not in U+0080-U+009F.
    auto kept8 = [&](size_t k, __m128i& b) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + k));
      const __m128i low =
          _mm_cmpeq_epi16(_mm_and_si128(w, _mm_set1_epi16(static_cast<short>(0xFF00))), _mm_setzero_si128());
      const __m128i c1 =
          _mm_cmpeq_epi16(_mm_and_si128(w, _mm_set1_epi16(static_cast<short>(0xFFE0))), _mm_set1_epi16(0x0080));
      b = _mm_packus_epi16(w, w);
      return _mm_movemask_epi8(_mm_andnot_si128(c1, low)) == 0xFFFF;
    };
    __m128i b;
    bool all = true;  // no character stopped the eights
    for (; i + 8 <= n; i += 8) {
      if (!kept8(i, b)) {
        all = false;
        break;
      }
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), b);
      p += 8;
    }
    // The last few as the last eight, over bytes already written the same, when those eight
    // are kept and every character so far took one byte in its own place.
    if (all && i < n && n >= 8 && p == base + i && kept8(n - 8, b)) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(base + n - 8), b);
      p = base + n;
      i = n;
    }
    if (i == n) break;
#endif
    const char16_t c = s[i];
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      *p++ = static_cast<uint8_t>(c);
      ++i;
      continue;
    }
    int found = -1;
    for (int k = 0; k < 32; ++k)
      if (cp1252_high[k] == c) found = k;
    if (found >= 0) {
      *p++ = static_cast<uint8_t>(0x80 + found);
      ++i;
      continue;
    }
    // One '?' per character, as Windows converts: a surrogate pair is one character.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
    *p++ = '?';
    ++i;
    if (lossy) *lossy = true;
  }
  out.resize(at + size_t(p - base));
}

bool names_equal(std::u16string_view a, std::u16string_view b) { return uni_equal_no_case(a, b); }

int names_compare(std::u16string_view a, std::u16string_view b) { return uni_compare_no_case(a, b); }

std::string to_utf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  uni_append_utf16_as_utf8(out, s);
  return out;
}

std::u16string from_utf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len > 1) {
      if (i + len > s.size()) {
        len = 1;
      } else {
        uint32_t v = c & (0x7F >> len);
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
          uint8_t d = static_cast<uint8_t>(s[i + k]);
          if ((d & 0xC0) != 0x80) ok = false;
          v = (v << 6) | (d & 0x3F);
        }
        if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) cp = v;
        else len = 1;
      }
    }
    uni_append_utf16(out, cp);
    i += len;
  }
  return out;
}

}  // namespace jet
