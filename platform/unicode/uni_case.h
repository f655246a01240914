// Locale-independent comparison of names without regard to case.
//
// Every layer that asks "is this the same name" (the generic model, validators, the
// Access catalog, the wizard's lists) calls these functions, so all agree. They use
// simple Unicode case folding (one code point to one code point), never the process
// locale. This layer depends on nothing else in the tree.
#pragma once

#include <string>
#include <string_view>

// The simple case folding of one code point; code points without a folding come back
// unchanged (so does anything outside the Unicode range).
char32_t uni_fold(char32_t c);

// Compares two UTF-16 texts code point by code point after folding. Surrogate pairs are
// decoded; a lone surrogate counts as its own code unit value. Returns <0, 0 or >0.
int uni_compare_no_case(std::u16string_view a, std::u16string_view b);
bool uni_equal_no_case(std::u16string_view a, std::u16string_view b);

// The same for UTF-8 texts; an invalid byte counts as the code point U+DC00 + byte, so
// different invalid bytes never compare equal to each other or to valid text.
int uni_compare_no_case_utf8(std::string_view a, std::string_view b);
bool uni_equal_no_case_utf8(std::string_view a, std::string_view b);

// The folded form of a whole text (surrogate pairs kept as pairs), for use as a map key.
std::u16string uni_fold_string(std::u16string_view s);

// Ordering object for ordered containers keyed by names.
struct uni_less_no_case {
  bool operator()(std::u16string_view a, std::u16string_view b) const { return uni_compare_no_case(a, b) < 0; }
};
