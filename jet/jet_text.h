// Text as the file stores it: Jet 4 UCS-2 with the optional "compressed Unicode" form
// (FF FE, then one byte per character, 00 switching to two), and Jet 3 code-page bytes.
// Also the engine's one case-insensitive name comparison.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jet/jet_format.h"

namespace jet {

// UCS-2 little-endian, or the compressed form when it starts with FF FE. An odd last
// byte of plain UCS-2 is dropped.
std::u16string decode_ucs2(std::span<const uint8_t> b);

// Code-page bytes (Jet 3). 1252 has its own table; other code pages are read as 1252,
// whose ASCII half they share.
std::u16string decode_code_page(std::span<const uint8_t> b, uint16_t code_page);

// Text of a column or name in the file's text form.
std::u16string decode_text(const format& fmt, std::span<const uint8_t> b, uint16_t code_page);

// The compressed form of `s` when every character is 0x01-0xFF (FF FE + one byte each);
// false when it cannot be compressed that way.
bool encode_compressed(std::u16string_view s, std::vector<uint8_t>& out);
// Plain UCS-2 little-endian.
void encode_ucs2(std::u16string_view s, std::vector<uint8_t>& out);
// Code page 1252 bytes; a character 1252 lacks (a surrogate pair is one) becomes '?' and
// sets *lossy.
void encode_cp1252(std::u16string_view s, std::vector<uint8_t>& out, bool* lossy = nullptr);

// The one comparison of object and field names: simple Unicode case folding,
// independent of the locale (platform/unicode).
bool names_equal(std::u16string_view a, std::u16string_view b);
int names_compare(std::u16string_view a, std::u16string_view b);

// UTF-16 to UTF-8 and back, for paths, messages and tests. Lone surrogates become U+FFFD.
std::string to_utf8(std::u16string_view s);
std::u16string from_utf8(std::string_view s);

}  // namespace jet
