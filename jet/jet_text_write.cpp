// Unicode compression of text values and General-order sort keys of names.
#include "jet/jet_text_write.h"
#include "jet/jet_text.h"

#include <bit>
#include <cstring>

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

// The low bytes of the characters (all below U+0100) to `p`, four at a time where the
// machine is little-endian.
void narrow_to(const char16_t* s, size_t n, uint8_t* p) {
  size_t i = 0;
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

// Codes of the General (legacy, Jet 4 / ACE 12) sort order, as index entries of
// engine-written files hold them. Upper and lower case share a code.
constexpr uint8_t letter_code[26] = {
    0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59, 0x5B, 0x5C, 0x5E, 0x60,  // a-m
    0x62, 0x64, 0x66, 0x68, 0x69, 0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x78,  // n-z
};
constexpr uint8_t digit_code_0 = 0x36;  // '0'; each further digit adds 2
constexpr uint8_t underscore_code[2] = {0x2B, 0x03};
constexpr uint8_t blank_code[2] = {0x07, 0x02};
// The same for the General order of Access 2010 and later: two bytes per character.
constexpr uint8_t letter_code_2010[26] = {
    0x02, 0x09, 0x0A, 0x1A, 0x21, 0x23, 0x25, 0x2C, 0x32, 0x35, 0x36, 0x48, 0x51,  // a-m
    0x70, 0x7C, 0x7E, 0x89, 0x8A, 0x91, 0x99, 0x9F, 0xA2, 0xA4, 0xA6, 0xA7, 0xA9,  // n-z
};
constexpr uint8_t letter_group_2010 = 0x0E;
constexpr uint8_t digit_group_2010 = 0x0D;
constexpr uint8_t digit_code_2010[10] = {0x17, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21};
constexpr uint8_t underscore_code_2010[2] = {0x07, 0x44};
constexpr uint8_t blank_code_2010[2] = {0x07, 0x02};
constexpr uint8_t end_of_codes = 0x01;
constexpr uint8_t key_terminator = 0x00;
constexpr uint8_t key_value_follows = 0x7F;

bool known_char(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_' || c == u' ';
}

}  // namespace

void encode_text(std::u16string_view s, bool compress, std::vector<uint8_t>& out) {
  const size_t at = out.size();
  const size_t n = s.size();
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
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  if (s.size() > 255) s = s.substr(0, 255);
  out.push_back(key_value_follows);
  if (general_2010) {
    for (char16_t c : s) {
      if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
      if (c >= u'a' && c <= u'z') {
        out.push_back(letter_group_2010);
        out.push_back(letter_code_2010[c - u'a']);
      } else if (c >= u'0' && c <= u'9') {
        out.push_back(digit_group_2010);
        out.push_back(digit_code_2010[c - u'0']);
      } else if (c == u'_') {
        out.insert(out.end(), underscore_code_2010, underscore_code_2010 + 2);
      } else if (c == u' ') {
        out.insert(out.end(), blank_code_2010, blank_code_2010 + 2);
      }
    }
    out.push_back(end_of_codes);
    out.push_back(key_terminator);
    return;
  }
  for (char16_t c : s) {
    if (c >= u'a' && c <= u'z') out.push_back(letter_code[c - u'a']);
    else if (c >= u'A' && c <= u'Z') out.push_back(letter_code[c - u'A']);
    else if (c >= u'0' && c <= u'9') out.push_back(uint8_t(digit_code_0 + 2 * (c - u'0')));
    else if (c == u'_') out.insert(out.end(), underscore_code, underscore_code + 2);
    else if (c == u' ') out.insert(out.end(), blank_code, blank_code + 2);
    // Characters without a known code are left out of the key: entries stay sorted
    // and unique by their row pointer, but such names are not found by key lookup.
  }
  out.push_back(end_of_codes);
  out.push_back(key_terminator);
}

bool text_key_exact(std::u16string_view s) {
  for (char16_t c : s)
    if (!known_char(c)) return false;
  return true;
}

extern const uint8_t general97_code[256];

void append_text_key97(std::u16string_view s, std::vector<uint8_t>& out) {
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  if (s.size() > 255) s = s.substr(0, 255);
  std::vector<uint8_t> bytes;
  bool lossy = false;
  encode_cp1252(s, bytes, &lossy);
  out.push_back(key_value_follows);
  for (uint8_t b : bytes)
    if (general97_code[b]) out.push_back(general97_code[b]);
  out.push_back(key_terminator);
}

bool text_key_exact97(std::u16string_view s) {
  std::vector<uint8_t> bytes;
  bool lossy = false;
  encode_cp1252(s, bytes, &lossy);
  if (lossy) return false;
  for (uint8_t b : bytes)
    if (!general97_code[b]) return false;
  return true;
}

}  // namespace jet
