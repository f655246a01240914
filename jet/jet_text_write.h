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

}  // namespace jet
