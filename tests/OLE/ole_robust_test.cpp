// Random texts through every reader of the value layer: each either gives a value or raises
// one of the layer's exceptions; none crashes (the sanitizer build runs this too).
#include <gtest/gtest.h>

#include <random>

#include "OLE/ole_var.h"

namespace {

std::string random_text(std::mt19937& rng) {
  static const char alphabet[] = "0123456789-/.:, APMapmJANFEBDECxyz\\eE+";
  std::uniform_int_distribution<int> len(0, 28);
  std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
  std::string s;
  for (int n = len(rng); n > 0; --n) s += alphabet[pick(rng)];
  return s;
}

TEST(OleRobustness, RandomTextsGiveValuesOrTheLayersExceptions) {
  std::mt19937 rng(20240305);
  const VARTYPE types[] = {VT_DATE, VT_DECIMAL, VT_CY,   VT_R8, VT_R4,  VT_I4,         VT_UI4,
                           VT_I8,   VT_UI8,     VT_BOOL, VT_I1, VT_INT, VT_BYTE_ARRAY, VT_BLOB};
  const VARTYPE targets[] = {VT_BOOL, VT_DATE, VT_R8, VT_DECIMAL, VT_CY, VT_I8, VT_UI8, VT_I4, VT_BYTE_ARRAY, VT_UI1};
  int dates = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = random_text(rng);
    ole_date d(text);
    if (d.is_valid()) {
      ++dates;
      EXPECT_FALSE(d.to_string().empty()) << text;
    }
    for (VARTYPE t : types) {
      try {
        ole_variant v = ole_variant::from_string(text, t);
        (void)v.to_string();
        (void)v.to_wstring();
      } catch (const ole_type_exception&) {
      }
    }
    for (VARTYPE t : targets) {
      ole_variant v(text);
      try {
        v.change_type(t);
        (void)v.to_string();
      } catch (const ole_cast_exception&) {
      }
    }
  }
  EXPECT_GT(dates, 0);
}

}  // namespace
