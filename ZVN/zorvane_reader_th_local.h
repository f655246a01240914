// What the row decoders' own files share among themselves: positions as numbers for
// traces, a plain stream seek and the narrow text of a name for messages.
#pragma once

#include <cstdint>
#include <cstring>
#include <istream>
#include <string>

#include "TK/tk_utils.h"
#include "ZVN/zorvane_input.h"

namespace zvn_th {

inline constexpr const char* k_src = "zorvane_reader_th";

inline int64_t tell(std::istream& s) { return static_cast<int64_t>(s.tellg()); }
inline int64_t tell(const zvn_input& in) { return in.pos; }

// 64-bit trace arguments.
inline long long LL(int64_t v) { return static_cast<long long>(v); }
inline long long LL(uint64_t v) { return static_cast<long long>(v); }

inline void seek(std::istream& s, int64_t pos) {
    s.clear();
    s.seekg(static_cast<std::streamoff>(pos), std::ios::beg);
}

// Wide text as narrow text of the system code page, for messages.
inline std::string to_ansi(const std::u16string& w) {
    try {
        return tk_wstring_to_ansi(w, -1);
    } catch (...) {
        return std::string();
    }
}

}  // namespace zvn_th

// Whether two texts are equal (a field mostly keeps its name from row to row: this runs
// for every value).
inline bool zvn_same_text(const std::u16string& a, const std::u16string& b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    // Column names are short: unit by unit without a call.
    if (n <= 16) {
        const char16_t* x = a.data();
        const char16_t* y = b.data();
        for (std::size_t i = 0; i < n; ++i)
            if (x[i] != y[i]) return false;
        return true;
    }
    return std::memcmp(a.data(), b.data(), n * sizeof(char16_t)) == 0;
}
