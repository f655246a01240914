// Text as the writer stores it: the Jet 4 Unicode compression of text values, and the
// sort keys of text in the "General" (legacy) order that index entries hold.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace jet {

// Appends `s` as a Jet 4 text value. With `compress` and when every character is
// U+0001-U+00FF (and at least 3 of them), writes the FF FE marker and one byte per
// character; otherwise plain UTF-16LE. Both forms are read by every reader.
void encode_text(std::u16string_view s, bool compress, std::vector<uint8_t>& out);

// The stored size of encode_text, without building it.
size_t encoded_text_size(std::u16string_view s, bool compress);

// Appends the index key of a text column value (ascending): flag 0x7F, the character
// codes of the sort order, the end-of-codes byte and the terminator. Trailing blanks do
// not count and at most 255 characters are keyed. `general_2010`: the two-byte codes of
// the "General" order of Access 2010 and later (sort version 1); otherwise the one-byte
// codes of the legacy General order (Jet 4, ACE 12).
void append_text_key(std::u16string_view s, std::vector<uint8_t>& out, bool general_2010 = false);

// Appends the index key of a text value (ascending) in the General order of Access 97
// (Jet 3): flag 0x7F, one code per character of code page 1252, the terminator.
// Trailing blanks do not count and at most 255 characters are keyed. Characters that
// sort by more than one code (accents, ligatures) are left out, as in append_text_key.
void append_text_key97(std::u16string_view s, std::vector<uint8_t>& out);
bool text_key_exact97(std::u16string_view s);

// Whether every character of `s` has a known code (ASCII letters, digits, blank and
// underscore). Other characters are left out of keys, which are then approximate.
bool text_key_exact(std::u16string_view s);

}  // namespace jet
