// Text as the writer stores it: the Jet 4 Unicode compression of text values.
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

// The index key of a text value (ascending) in the General order of the files the writer
// makes: `general_2010` for sort version 1, else the legacy one. The same keys as
// jet_index_key.h's append_text_key, in the argument order of the writer's callers.
void append_text_key(std::u16string_view s, std::vector<uint8_t>& out, bool general_2010 = false);

// Whether every character of `s` has a known code in both of those orders.
bool text_key_exact(std::u16string_view s);

}  // namespace jet
