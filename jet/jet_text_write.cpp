// Unicode compression of text values; the writer-facing form of text index keys.
#include "jet/jet_text_write.h"
#include "jet/jet_text.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jet/jet_index_key.h"

namespace jet {

namespace {

// Whether a text can be kept one byte a character: three or more characters, none zero and
// none above U+00FF. Four characters at a time as the 16-bit lanes of a 64-bit word (the lanes
// keep each character's bits whatever the byte order): a high byte set in any lane, and any
// zero lane by the usual borrow test, which is exact for "some lane is zero".
bool compressible(std::u16string_view s) {
  const size_t n = s.size();
  if (n < 3) return false;
  constexpr uint64_t lane_low = 0x0001000100010001u, lane_top = 0x8000800080008000u, lane_high = 0xFF00FF00FF00FF00u;
  uint64_t high = 0, zero = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Eight characters at a time: a lane with a high byte, or a zero lane, makes it fail.
  const __m128i none = _mm_setzero_si128();
  const __m128i high_bytes = _mm_set1_epi16(static_cast<short>(0xFF00));
  __m128i bad = none;
  for (; i + 8 <= n; i += 8) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_and_si128(w, high_bytes), _mm_cmpeq_epi16(w, none)));
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, none)) != 0xFFFF) return false;
#endif
  for (; i + 4 <= n; i += 4) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, sizeof w);
    high |= w & lane_high;
    zero |= (w - lane_low) & ~w & lane_top;
  }
  for (; i < n; ++i) {
    high |= unsigned(s[i]) & 0xFF00u;
    zero |= unsigned(s[i] == 0);
  }
  return !high && !zero;
}

// The low bytes of the characters (all below U+0100) to `p`, sixteen at a time with SSE2,
// else four at a time where the machine is little-endian.
void narrow_to(const char16_t* s, size_t n, uint8_t* p) {
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen at a time: packing with unsigned saturation keeps values up to 0xFF as they are.
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(a, b));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 4 <= n; i += 4) {
      uint64_t w;
      std::memcpy(&w, s + i, sizeof w);
      const uint32_t b = uint32_t((w & 0xFF) | ((w >> 8) & 0xFF00) | ((w >> 16) & 0xFF0000) | ((w >> 24) & 0xFF000000));
      std::memcpy(p + i, &b, sizeof b);
    }
  }
  for (; i < n; ++i) p[i] = uint8_t(s[i]);
}

#if defined(__SSE2__)
// The low bytes of the characters to `p`, and whether the text can be kept one byte a
// character (see compressible), in one pass of sixteen characters at a time; n >= 16. The
// last block may overlap the one before it: it stores the same bytes again.
bool narrow_checked(const char16_t* s, size_t n, uint8_t* p) {
  const __m128i none = _mm_setzero_si128();
  const __m128i high_bytes = _mm_set1_epi16(static_cast<short>(0xFF00));
  __m128i bad = none;
  for (size_t i = 0;; i += 16) {
    if (i + 16 > n) i = n - 16;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
    const __m128i zero = _mm_or_si128(_mm_cmpeq_epi16(a, none), _mm_cmpeq_epi16(b, none));
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_and_si128(_mm_or_si128(a, b), high_bytes), zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(a, b));
    if (i + 16 == n) break;
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, none)) == 0xFFFF;
}
#endif

}  // namespace

void encode_text(std::u16string_view s, bool compress, std::vector<uint8_t>& out) {
  const size_t at = out.size();
  const size_t n = s.size();
#if defined(__SSE2__)
  // The usual text of sixteen characters or more: narrowed while it is tested, and
  // written again in full below in the rare case that it cannot be compressed.
  if (compress && n >= 16) {
    out.resize(at + 2 + n);
    uint8_t* p = out.data() + at;
    if (narrow_checked(s.data(), n, p + 2)) {
      p[0] = 0xFF;
      p[1] = 0xFE;
      return;
    }
    compress = false;
  }
#endif
  if (compress && compressible(s)) {
    out.resize(at + 2 + n);
    uint8_t* p = out.data() + at;
    p[0] = 0xFF;
    p[1] = 0xFE;
    narrow_to(s.data(), n, p + 2);
    return;
  }
  out.resize(at + 2 * n);
  uint8_t* p = out.data() + at;
  if constexpr (std::endian::native == std::endian::little) {
    if (n) std::memcpy(p, s.data(), 2 * n);  // the characters' own bytes, low byte first
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    p[2 * i] = uint8_t(s[i]);
    p[2 * i + 1] = uint8_t(s[i] >> 8);
  }
}

size_t encoded_text_size(std::u16string_view s, bool compress) {
  if (compress && compressible(s)) return 2 + s.size();
  return 2 * s.size();
}

void append_text_key(std::u16string_view s, std::vector<uint8_t>& out, bool general_2010) {
  append_text_key(out, s, general_2010 ? text_order::general_2010 : text_order::general_legacy);
}

bool text_key_exact(std::u16string_view s) {
  return text_key_exact(s, text_order::general_legacy) && text_key_exact(s, text_order::general_2010);
}

}  // namespace jet
