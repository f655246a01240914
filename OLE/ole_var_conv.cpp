// ole_variant's readings and conversions: numeric readings, text forms and byte access of
// the field value, change_type, from_string and from_wstring.
//
// Text forms by type (to_string): integers in decimal; VT_R4 "%.6e", VT_R8 "%.16e"; VT_CY and
// VT_DECIMAL in the en-US decimal form with "." as the point; VT_DATE as ole_date prints it
// with microseconds; VT_BSTR as ANSI text; VT_BOOL "1" or "0"; a byte array "0x" and two
// upper-case hexadecimal digits per byte (at most 120,000,000 bytes); other types "".
// Numbers never pass through the process locale.
#include "OLE/ole_var.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>

#include "OLE/ole_trace.h"
#include "TK/tk_utils.h"
#include "platform/win/win_codepage.h"
#include "platform/win/win_error.h"

namespace {

// Arrays longer than this print (and convert) only their first bytes.
constexpr uint32_t max_printed_bytes = 120000000;

// Scientific form with `precision` digits after the point: 0.5 with 6 gives "5.000000e-01".
// std::to_chars ignores the locale and writes no terminating zero, so the string is built up to
// r.ptr. With 16 digits the longest result has 24 characters, well inside the buffer.
std::string float_text(double v, int precision) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
  return std::string(buf, r.ptr);
}

// The atol reading with the 32-bit long of the platform: blanks, an optional sign, decimal
// digits up to the first other character; saturated to the range (0 without digits).
int64_t read_integer(const char* s, int64_t lo, int64_t hi) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  // The sign is taken off first and applied after the digits, so the loop handles only a
  // non-negative number.
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  __int128 v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    // The 128-bit accumulator is capped at 2^70 after each digit. The next multiplication by ten
    // therefore cannot overflow, and a capped value still lies beyond every int64_t limit, so the
    // checks below saturate it however many digits follow.
    v = v * 10 + (*s - '0');
    if (v > (static_cast<__int128>(1) << 70)) v = static_cast<__int128>(1) << 70;
  }
  if (neg) v = -v;
  // With the 32-bit limits "99999999999" gives 2147483647 and "-99999999999" gives -2147483648.
  if (v < lo) return lo;
  if (v > hi) return hi;
  return static_cast<int64_t>(v);
}

// The scanf "%u" reading: like strtoul, a minus sign negates modulo the width.
uint64_t read_unsigned(const char* s, bool narrow32) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  uint64_t v = 0;
  bool over = false;
  for (; *s >= '0' && *s <= '9'; ++s) {
    if (v > (UINT64_MAX - 9) / 10) over = true;
    if (!over) v = v * 10 + static_cast<uint64_t>(*s - '0');
  }
  if (over) v = UINT64_MAX;
  // Negation wraps modulo 2^64: "-1" becomes 18446744073709551615, and the 32-bit reading then
  // keeps the low half, 4294967295. A number that ran over stays at UINT64_MAX whatever its sign.
  if (neg && !over) v = 0 - v;
  // The 32-bit reading cuts and does not saturate: "4294967296" gives 0.
  return narrow32 ? static_cast<uint32_t>(v) : v;
}

// The atof reading, locale-independent.
double read_double(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  // std::from_chars rejects a leading plus, so the sign is consumed here. It is applied at the
  // return, which also gives the out-of-range results their sign: "-1e400" ends as -HUGE_VAL.
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  double v = 0;
  auto r = std::from_chars(s, s + std::strlen(s), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves v untouched; atof gives HUGE_VAL or 0
    bool tiny = false;
    for (const char* p = s; p < r.ptr; ++p)
      if (*p == 'e' || *p == 'E') tiny = p[1] == '-';
    v = tiny ? 0.0 : HUGE_VAL;
  } else if (r.ec != std::errc()) {
    // Text that does not start with a number reads as 0, without an error to the caller.
    v = 0;
  }
  return neg ? -v : v;
}

// A comma counts as a decimal point, not as a grouping mark: "1,5" becomes "1.5", but "1,234.5"
// becomes "1.234.5". Works on its own copy of the text.
std::string replace_commas(std::string s) {
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

int hex_value(int c) {
  static const char upper[] = "0123456789ABCDEF";
  static const char lower[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i)
    if (c == upper[i] || c == lower[i]) return i;
  return 0;  // not a hexadecimal digit
}

}  // namespace

// ---- numeric readings -----------------------------------------------------------------------

double ole_variant::to_double() const {
  // Strict reading: a type without a case here, such as text, a date or a byte array, raises an
  // assertion, where to_i8 and to_long return 0. 64-bit integers above 2^53 may lose low digits in
  // the double.
  OLE_TRACE(1, "ole_variant::to_double(%08X)", src.vt);
  switch (src.vt) {
    case VT_EMPTY:
    case VT_NULL: return 0;
    case VT_I1: return static_cast<signed char>(src.cVal);
    case VT_UI1: return src.bVal;
    case VT_I2: return src.iVal;
    case VT_UI2: return src.uiVal;
    case VT_I4: return src.lVal;
    case VT_UI4: return src.ulVal;
    // For VT_I8 and VT_UI8 src has just the tag, so the number must come from hyper_value or
    // uhyper_value; reading src here would not give it.
    case VT_I8: return static_cast<double>(hyper_value);
    case VT_UI8: return static_cast<double>(uhyper_value);
    case VT_R4: return src.fltVal;
    case VT_R8: return src.dblVal;
    case VT_CY: {
      double res = 0;
      HRESULT hr = VarR8FromCy(src.cyVal, &res);
      OLE_TRACE(1, "from CURRECY: res=%lg, hr=%08X", res, static_cast<unsigned>(hr));
      return res;
    }
    case VT_DECIMAL: {
      double res = 0;
      HRESULT hr = VarR8FromDec(&src.decVal, &res);
      if (FAILED(hr)) res = 0;
      OLE_TRACE(1, "from DECIMAL: res=%lg, hr=%08X", res, static_cast<unsigned>(hr));
      return res;
    }
    // True means exactly VARIANT_TRUE (-1). Any other stored number, even 1, reads as 0; the other
    // readings and to_string use the same test.
    case VT_BOOL: return src.boolVal == VARIANT_TRUE ? 1 : 0;
    default: throw tk_mail_assertion("ole_var", 940);
  }
}

float ole_variant::to_float() const {
  // Takes the same types as to_double and raises an assertion for the rest. Integers with more
  // than 24 significant bits are rounded to a nearby float.
  OLE_TRACE(1, "ole_variant::to_float(%08X)", src.vt);
  switch (src.vt) {
    case VT_EMPTY:
    case VT_NULL: return 0;
    case VT_I1: return static_cast<signed char>(src.cVal);
    case VT_UI1: return src.bVal;
    case VT_I2: return src.iVal;
    case VT_UI2: return src.uiVal;
    case VT_I4: return static_cast<float>(src.lVal);
    case VT_UI4: return static_cast<float>(src.ulVal);
    case VT_I8: return static_cast<float>(hyper_value);
    case VT_UI8: return static_cast<float>(uhyper_value);
    case VT_R4: return src.fltVal;
    case VT_R8: {
      // C++ leaves the cast of a finite double beyond the float range undefined, so the range is
      // tested before the cast: 1e39 gives HUGE_VALF and -1e39 gives -HUGE_VALF. Infinities and
      // NaN skip the test and go through the cast.
      double d = src.dblVal;
      // IEEE narrowing: beyond the float range is an infinity.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return d > 0 ? HUGE_VALF : -HUGE_VALF;
      return static_cast<float>(d);
    }
    case VT_CY: {
      float res = 0;
      HRESULT hr = VarR4FromCy(src.cyVal, &res);
      OLE_TRACE(1, "from CURRECY: res=%f, hr=%08X", static_cast<double>(res),
                static_cast<unsigned>(hr));
      return res;
    }
    case VT_DECIMAL: {
      float res = 0;
      HRESULT hr = VarR4FromDec(&src.decVal, &res);
      if (FAILED(hr)) res = 0;
      OLE_TRACE(1, "from DECIMAL: res=%f, hr=%08X", static_cast<double>(res),
                static_cast<unsigned>(hr));
      return res;
    }
    case VT_BOOL: return src.boolVal == VARIANT_TRUE ? 1.0f : 0.0f;
    default: throw tk_mail_assertion("ole_var", 800);
  }
}

namespace {
// Nearest integer, halves away from zero; a value outside the 64-bit range (or NaN) cannot be
// read as an integer.
int64_t round_to_i8(double d) {
  // 2.5 gives 3 and -2.5 gives -3.
  double r = std::round(d);
  // The upper bound is exclusive because 2^63 is a double but not an int64_t, while INT64_MAX
  // itself has no exact double. The condition is written as a negation so that NaN, for which both
  // comparisons are false, also throws.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) throw ole_cast_exception();
  return static_cast<int64_t>(r);
}

// Drops the fraction: 2.9 gives 2 and -2.9 gives -2. The range is tested after the cut, so
// 2147483647.9 is still accepted; NaN fails the negated test and throws.
int32_t truncate_to_i4(double d) {
  double t = std::trunc(d);
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) throw ole_cast_exception();
  return static_cast<int32_t>(t);
}
}  // namespace

// Floating values are rounded here, while to_long truncates them: 2.5 reads as 3 here and as 2
// there. Both throw ole_cast_exception when the result does not fit. Types without a case, text
// among them, read as 0, so a 0 does not prove that the value was a number.
int64_t ole_variant::to_i8() const {
  OLE_TRACE(1, "ole_variant::to_i8(%08X)", src.vt);
  switch (src.vt) {
    case VT_EMPTY:
    case VT_NULL: return 0;
    case VT_I1: return static_cast<signed char>(src.cVal);
    case VT_UI1: return src.bVal;
    case VT_I2: return src.iVal;
    case VT_UI2: return src.uiVal;
    case VT_I4: return src.lVal;
    case VT_UI4: return src.ulVal;
    case VT_I8: return hyper_value;
    // Keeps the bits: an unsigned value of 2^63 or more comes out negative.
    case VT_UI8: return static_cast<int64_t>(uhyper_value);
    case VT_R4:
      OLE_TRACE(1, "from FLOAT: src.fltVal=%f", static_cast<double>(src.fltVal));
      return round_to_i8(src.fltVal);
    case VT_R8:
      OLE_TRACE(1, "from DOUBLE: src.dblVal=%f", src.dblVal);
      return round_to_i8(src.dblVal);
    case VT_CY: {
      LONGLONG res = 0;
      HRESULT hr = VarI8FromCy(src.cyVal, &res);
      OLE_TRACE(1, "from CURRECY: res=%" PRId64 ", hr=%08X", static_cast<int64_t>(res),
                static_cast<unsigned>(hr));
      return res;
    }
    case VT_DECIMAL: {
      LONGLONG res = 0;
      HRESULT hr = VarI8FromDec(&src.decVal, &res);
      if (FAILED(hr)) res = 0;
      OLE_TRACE(1, "from DECIMAL: res=%" PRId64 ", hr=%08X", static_cast<int64_t>(res),
                static_cast<unsigned>(hr));
      return res;
    }
    case VT_BOOL: return src.boolVal == VARIANT_TRUE ? 1 : 0;
    default: return 0;
  }
}

// Integers wider than 32 bits are cut to their low half without an error, whereas a floating value
// out of range throws. Types without a case read as 0.
int32_t ole_variant::to_long() const {
  OLE_TRACE(1, "ole_variant::to_long(vt=%08X)", src.vt);
  switch (src.vt) {
    case VT_EMPTY:
    case VT_NULL: return 0;
    case VT_I1: return static_cast<signed char>(src.cVal);
    case VT_UI1: return src.bVal;
    case VT_I2: return src.iVal;
    case VT_UI2: return src.uiVal;
    case VT_I4: return src.lVal;
    // Values above 2147483647 turn negative: 4294967295 reads as -1.
    case VT_UI4: return static_cast<int32_t>(src.ulVal);
    // The low 32 bits are kept: 4294967296 reads as 0 and 4294967297 as 1.
    case VT_I8: return static_cast<int32_t>(static_cast<uint32_t>(hyper_value));
    case VT_UI8: return static_cast<int32_t>(static_cast<uint32_t>(uhyper_value));
    case VT_R4: return truncate_to_i4(src.fltVal);
    case VT_R8: return truncate_to_i4(src.dblVal);
    case VT_CY: {
      LONG res = 0;
      HRESULT hr = VarI4FromCy(src.cyVal, &res);
      OLE_TRACE(1, "from CURRECY: res=%d, hr=%08X", res, static_cast<unsigned>(hr));
      return res;
    }
    case VT_DECIMAL: {
      LONG res = 0;
      HRESULT hr = VarI4FromDec(&src.decVal, &res);
      if (FAILED(hr)) res = 0;
      OLE_TRACE(1, "from DECIMAL: res=%d, hr=%08X", res, static_cast<unsigned>(hr));
      return res;
    }
    case VT_BOOL:
      OLE_TRACE(1, "src.boolVal=%d", src.boolVal);
      return src.boolVal == VARIANT_TRUE ? 1 : 0;
    default: return 0;
  }
}

// ---- text forms -----------------------------------------------------------------------------

namespace {
// How many bytes of an array its text forms show: none unless it has one dimension.
uint32_t printed_byte_count(const SAFEARRAY* a) {
  // The text forms read pvData as one run of bytes, which fits a single dimension. A null array or
  // one with more dimensions counts as 0 and prints as empty text.
  if (a == nullptr || a->cDims != 1) return 0;
  return std::min(ole_variant::get_safe_array_size(a), max_printed_bytes);
}
}  // namespace

// The switch handles the scalar types and text; byte arrays have several type numbers and are
// therefore tested after it. A failed conversion gives "", just as an unlisted type does, so the
// caller cannot tell the two apart.
std::string ole_variant::to_string() const {
  OLE_TRACE(1, "ole_variant::to_string (vt=%08X)", src.vt);
  switch (src.vt) {
    case VT_I1: return std::to_string(static_cast<signed char>(src.cVal));
    case VT_I2: return std::to_string(src.iVal);
    case VT_UI1: return std::to_string(src.bVal);
    case VT_UI2: return std::to_string(src.uiVal);
    case VT_I4: return std::to_string(src.lVal);
    case VT_UI4: return std::to_string(src.ulVal);
    case VT_UINT: return std::to_string(src.uintVal);
    case VT_I8: return std::to_string(hyper_value);
    case VT_UI8: return std::to_string(uhyper_value);
    case VT_R4: return float_text(src.fltVal, 6);
    // 16 digits after the point make 17 significant digits, enough for a finite double to be read
    // back unchanged by from_string: 0.1 prints as "1.0000000000000001e-01".
    case VT_R8: return float_text(src.dblVal, 16);
    case VT_CY: {
      OLE_TRACE(1, "Converting VT_CY");
      // The conversion goes into a separate VARIANT because this method is const and src must keep
      // its currency. The string in tmp is owned here and is freed before the return.
      VARIANT tmp;
      VariantInit(&tmp);
      if (FAILED(VariantChangeType(&tmp, &src, 0, VT_BSTR))) return "";
      std::string out;
      bool ok = tk_unicode_to_ansi3(tmp.bstrVal == nullptr ? u"" : tmp.bstrVal, out);
      VariantClear(&tmp);
      return ok ? replace_commas(out) : std::string();
    }
    case VT_DECIMAL: {
      OLE_TRACE(1, "Converting VT_DECIMAL");
      BSTR b = nullptr;
      if (FAILED(VarBstrFromDec(&src.decVal, LOCALE_EN_US, 0, &b))) return "";
      std::string out;
      bool ok = tk_unicode_to_ansi3(b == nullptr ? u"" : b, out);
      // Freed before the result is tested, so the failure path below does not leak the string.
      SysFreeString(b);
      if (!ok) {
        OLE_TRACE(1, "tk_unicode_to_ansi after VarBstrFromDec failed");
        return "";
      }
      return replace_commas(out);
    }
    case VT_DATE: {
      OLE_TRACE(1, "Converting VT_DATE");
      // A date that was put directly into src has no parsed form in date_value. It is derived into
      // a local here because the method is const; change_type stores the derived form in
      // date_value instead.
      ole_date derived;
      if (date_value.type == ole_date::type_none && date_from_ole(src.date, derived))
        return derived.to_string(6);
      return date_value.to_string(6);
    }
    case VT_BSTR: {
      OLE_TRACE(1, "Processing VT_BSTR");
      if (src.bstrVal == nullptr || src.bstrVal[0] == 0) return "";
      std::string out;
      if (!tk_unicode_to_ansi3(src.bstrVal, out)) return "";
      return out;
    }
    case VT_BOOL:
      OLE_TRACE(1, "to_string - bool: %d", src.boolVal);
      OLE_TRACE(1, "Mapping BOOL like ANSI!");
      return src.boolVal == VARIANT_TRUE ? "1" : "0";
    default: break;
  }
  if (is_byte_array_type(src.vt)) {
    OLE_TRACE(1, "Converting VT_ARRAY/VT_BLOB");
    uint32_t n = printed_byte_count(src.parray);
    if (n == 0) return "";
    OLE_TRACE(1, "len=%d", static_cast<int>(n));
    return "0x" + tk_bytes_to_hex(src.parray->pvData, n);
  }
  return "";
}

std::u16string ole_variant::to_wstring() const {
  OLE_TRACE(1, "ole_variant::to_wstring (vt=%08X)", src.vt);
  // Text is returned without going through to_string, since the ANSI code page would lose
  // characters it does not contain.
  if (src.vt == VT_BSTR) return src.bstrVal == nullptr ? u"" : std::u16string(src.bstrVal);
  if (is_byte_array_type(src.vt)) {
    uint32_t n = printed_byte_count(src.parray);
    if (n == 0) return u"";
    return u"0x" + tk_bytes_to_whex(src.parray->pvData, n);
  }
  // The numeric and boolean forms are plain ASCII, which is the same in the ANSI code page and in
  // UTF-8, so the narrow result can be read as UTF-8.
  return tk_utf8_to_wstring(to_string());
}

// ---- bytes ----------------------------------------------------------------------------------

uint32_t ole_variant::get_bytes(uint8_t*& bytes) const {
  OLE_TRACE(1, "ole_variant::get_bytes1(%d)", src.vt);
  if (src.vt == VT_EMPTY || src.vt == VT_NULL) {
    OLE_TRACE(1, "OLE_Variant is empty");
    return 0;
  }
  if (src.vt == VT_BSTR) {
    OLE_WTRACE(1, u"Processing VT_BSTR: '%s'", src.bstrVal == nullptr ? u"" : src.bstrVal);
    OLE_TRACE(1, "n_unicode=%d", static_cast<int>(SysStringLen(src.bstrVal)));
    OLE_TRACE(1, "Right before tk_unicode_to_ansi");
    std::string out;
    // Checked before anything is allocated: when 0 is returned there is no buffer for the caller
    // to free.
    if (src.bstrVal == nullptr || !tk_unicode_to_ansi3(src.bstrVal, out) || out.empty()) return 0;
    OLE_TRACE(1, "Right before return");
    auto* buf = new uint8_t[out.size()];
    std::memcpy(buf, out.data(), out.size());
    bytes = buf;
    return static_cast<uint32_t>(out.size());
  }
  if (is_byte_array_type(src.vt)) {
    OLE_TRACE(1, "Processing binary");
    // The full element count, not the capped one of the text forms: arrays above max_printed_bytes
    // are returned whole here.
    uint32_t n = get_safe_array_size(src.parray);
    OLE_TRACE(1, "data_length=%d", static_cast<int>(n));
    OLE_TRACE(1, "ole_variant::get_bytes - step #1");
    if (n == 0) return 0;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(src.parray, &data))) return 0;
    // The access lock is given back at once, and the pointer outlives it because it refers to the
    // array's own storage. It becomes invalid as soon as the value is changed or destroyed, so a
    // caller that needs the bytes longer should use copy_bytes.
    SafeArrayUnaccessData(src.parray);
    bytes = static_cast<uint8_t*>(data);
    OLE_TRACE(1, "ole_variant::get_bytes - just before the end");
    return n;
  }
  throw tk_mail_assertion("ole_var", 1229);
}

std::vector<uint8_t> ole_variant::copy_bytes() const {
  uint8_t* p = nullptr;
  uint32_t n = get_bytes(p);
  if (n == 0 || p == nullptr) return {};
  std::vector<uint8_t> out(p, p + n);
  // get_bytes allocates a buffer just for text. For a byte array p points into the value's own
  // array, and deleting it would corrupt that array.
  if (src.vt == VT_BSTR) delete[] p;
  return out;
}

// ---- conversions ----------------------------------------------------------------------------

std::vector<uint8_t> ole_variant::convert_to_byte_array() const {
  OLE_TRACE(1, "convert_to_byte_array(%d)", src.vt);
  std::vector<uint8_t> out;
  auto put = [&](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  switch (src.vt) {
    case VT_I1:
    case VT_UI1: put(&src.bVal, 1); break;
    case VT_I2:
    case VT_BOOL:
    case VT_UI2: put(&src.iVal, 2); break;
    case VT_I4:
    case VT_R4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT: put(&src.lVal, 4); break;
    case VT_R8:
    case VT_CY: put(&src.dblVal, 8); break;
    case VT_I8: put(&hyper_value, 8); break;
    case VT_UI8: put(&uhyper_value, 8); break;
    case VT_DECIMAL: {
      DECIMAL d;
      std::memcpy(&d, &src.decVal, sizeof d);
      // wReserved of a DECIMAL lies over the type tag of the VARIANT, so the record starts with
      // the tag. The fields add up to 2 + 1 + 1 + 4 + 8 = 16 bytes.
      d.wReserved = VT_DECIMAL;
      put(&d.wReserved, 2);
      put(&d.scale, 1);
      put(&d.sign, 1);
      put(&d.Hi32, 4);
      put(&d.Lo64, 8);
      break;
    }
    case VT_DATE: {
      // The 32-byte record of date_value, padding bytes zero.
      const ole_date& d = date_value;
      // Fields are written one by one, with three explicit zeros after the one-byte flag, so that
      // no undefined padding reaches the output: 4 + 4 + 1 + 3 + 4 + 16 = 32 bytes.
      uint8_t pad[3] = {0, 0, 0};
      put(&d.type, 4);
      put(&d.timezone, 4);
      put(&d.short_date, 1);
      put(pad, 3);
      put(&d.microseconds, 4);
      const WORD words[8] = {d.src.wYear, d.src.wMonth,  d.src.wDayOfWeek, d.src.wDay,
                             d.src.wHour, d.src.wMinute, d.src.wSecond,    d.src.wMilliseconds};
      put(words, sizeof words);
      break;
    }
    case VT_BSTR: {
      OLE_TRACE(1, "VT_BSTR->binary");
      std::string text;
      if (src.bstrVal != nullptr && tk_unicode_to_ansi3(src.bstrVal, text)) {
        OLE_TRACE(1, "char_buf=%s", text.c_str());
        put(text.data(), text.size());
      }
      break;
    }
    default: throw ole_cast_exception();
  }
  return out;
}

// The steps are tried in order and the first that matches decides, so moving one changes the
// results. An unsupported pair either throws or returns quietly with the value unchanged,
// depending on the step: text to VT_I8 throws in step 6, text to VT_I4 stays text in step 7.
// Callers that rely on the new type must look at get_type() afterwards. Most steps compute the
// result before they touch src, so a throw leaves the old value in place.
void ole_variant::change_type(VARTYPE new_type) {
  const VARTYPE old = src.vt;
  OLE_TRACE(1, "ole_variant::change_type(old=%d,new=%d)", old, new_type);

  // 1. Synonyms of a byte array.
  if ((old == VT_BYTE_ARRAY && (new_type == VT_BLOB || new_type == VT_DISPATCH)) ||
      (new_type == VT_BYTE_ARRAY && (old == VT_BLOB || old == VT_DISPATCH))) {
    // VT_DISPATCH is accepted as a synonym only when it really carries an array; a true interface
    // pointer must not be relabelled as one.
    if (old == VT_DISPATCH && !oa_holds_array(&src)) throw ole_cast_exception();
    OLE_TRACE(1, "Replace by synonym");
    // Just the tag changes. The same array stays in src and is still owned by it, so nothing is
    // copied or freed.
    src.vt = new_type;
    // An array under an interface's type number stays known as an array.
    src.wReserved1 = new_type == VT_DISPATCH ? OA_ARRAY_PAYLOAD : 0;
    return;
  }
  // 2. Nothing to change.
  if (old == new_type || old == VT_EMPTY || old == VT_NULL ||
      (is_byte_array_type(old) && is_byte_array_type(new_type))) {
    OLE_TRACE(1, "Type cannot be changed");
    return;
  }
  // 3. Text to boolean.
  if (old == VT_BSTR && new_type == VT_BOOL) {
    // Only these six words are accepted, in any case. "1" and "0" throw here, although from_string
    // reads them as booleans.
    std::string s = to_string();
    VARIANT_BOOL b;
    if (tk_string::compare_no_case(s, "yes") || tk_string::compare_no_case(s, "t") ||
        tk_string::compare_no_case(s, "true"))
      b = VARIANT_TRUE;
    else if (tk_string::compare_no_case(s, "no") || tk_string::compare_no_case(s, "f") ||
             tk_string::compare_no_case(s, "false"))
      b = VARIANT_FALSE;
    else throw ole_cast_exception();
    // The string must be released before boolVal is written: both share the union's storage, and
    // writing first would damage the pointer to be freed.
    clear();
    src.vt = VT_BOOL;
    src.boolVal = b;
    return;
  }
  // 4. From a 64-bit integer.
  if (old == VT_I8 || old == VT_UI8) {
    const bool is_signed = old == VT_I8;
    // Both kinds are handled as one bit pattern, so narrowing to an integer type simply keeps the
    // low bits: 300 becomes 44 as VT_UI1 and 70000 becomes 4464 as VT_UI2.
    const uint64_t bits = is_signed ? static_cast<uint64_t>(hyper_value) : uhyper_value;
    // The result is built apart from src, so a throw below leaves the value as it was.
    VARIANT out;
    VariantInit(&out);
    switch (new_type) {
      case VT_I1:
      case VT_UI1: out.bVal = static_cast<BYTE>(bits); break;
      case VT_I2:
      case VT_UI2: out.uiVal = static_cast<USHORT>(bits); break;
      // Tests all 64 bits; a cut to 16 bits first would turn 65536 into false.
      case VT_BOOL: out.boolVal = bits != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
      case VT_I4:
      case VT_UI4:
      case VT_INT:
      case VT_UINT: out.ulVal = static_cast<ULONG>(bits); break;
      case VT_R4:
        out.fltVal = is_signed ? static_cast<float>(hyper_value) : static_cast<float>(uhyper_value);
        break;
      case VT_R8:
        out.dblVal = is_signed ? static_cast<double>(hyper_value)
                               : static_cast<double>(uhyper_value);
        break;
      case VT_CY:
        if (is_signed) {
          if (FAILED(VarCyFromI8(hyper_value, &out.cyVal))) throw ole_cast_exception();
        } else {
          // A currency is a 64-bit count of ten-thousandths, so 5 is stored as 50000. The largest
          // whole number that can be scaled without overflow is 922337203685477; anything above
          // throws.
          if (uhyper_value > static_cast<uint64_t>(INT64_MAX / 10000)) throw ole_cast_exception();
          out.cyVal.int64 = static_cast<LONGLONG>(uhyper_value) * 10000;
        }
        break;
      case VT_DECIMAL: {
        OLE_TRACE(1, is_signed ? "VT_I8->VT_DECIMAL" : "VT_UI8->VT_DECIMAL");
        DECIMAL d;
        HRESULT hr = is_signed ? VarDecFromI8(hyper_value, &d) : VarDecFromUI8(uhyper_value, &d);
        if (FAILED(hr)) throw ole_cast_exception();
        // This assignment also overwrites the type tag, which shares storage with the DECIMAL's
        // first field. The tag is therefore set after the switch.
        out.decVal = d;
        break;
      }
      case VT_BSTR: {
        OLE_TRACE(1, "ole_variant::operator = (const BSTR)");
        std::string s = is_signed ? std::to_string(hyper_value) : std::to_string(uhyper_value);
        // Decimal digits and the minus sign are ASCII, so widening each character is a complete
        // conversion.
        std::u16string w(s.begin(), s.end());
        out.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
        if (out.bstrVal == nullptr) throw tk_mail_assertion("ole_var", 1463);
        break;
      }
      // The bits are carried over to the other member: -1 becomes 18446744073709551615, and the
      // reverse step gives -1 again. src receives just the new tag.
      case VT_UI8: uhyper_value = static_cast<uint64_t>(hyper_value); break;
      case VT_I8: hyper_value = static_cast<int64_t>(uhyper_value); break;
      default: throw ole_cast_exception();
    }
    out.vt = new_type;
    // Plain copying is enough because a 64-bit value holds nothing in src to release. Ownership of
    // a new string passes from out to src, so out must not be cleared.
    std::memcpy(&src, &out, sizeof out);
    return;
  }
  // 5. From a date: only its text.
  if (old == VT_DATE) {
    if (new_type != VT_BSTR) throw ole_cast_exception();
    // Fills in the parsed form when just the OLE date was set, since the text is made from
    // date_value.
    if (date_value.type == ole_date::type_none) date_from_ole(src.date, date_value);
    attach_wstring(date_value.to_wstring(6));
    return;
  }
  // 6. To a 64-bit integer.
  if (new_type == VT_I8 || new_type == VT_UI8) {
    const bool to_signed = new_type == VT_I8;
    // Carries the result for both targets. An unsigned result passes through as its bit pattern
    // and is cast back at the end, which loses nothing.
    int64_t v = 0;
    switch (old) {
      case VT_I1: v = static_cast<signed char>(src.cVal); break;
      case VT_I2: v = src.iVal; break;
      // The stored number is taken, so true becomes -1 here, while to_i8 reads it as 1.
      case VT_BOOL: v = src.boolVal; break;
      case VT_I4: v = src.lVal; break;
      case VT_INT: v = src.intVal; break;
      case VT_UI1: v = src.bVal; break;
      case VT_UI2: v = src.uiVal; break;
      case VT_UI4: v = src.ulVal; break;
      case VT_UINT: v = src.uintVal; break;
      case VT_R4:
      case VT_R8: {
        double d = old == VT_R4 ? src.fltVal : src.dblVal;
        const char* what = old == VT_R4 ? "FLOAT" : "DOUBLE";
        HRESULT hr;
        if (to_signed) {
          LONGLONG res = 0;
          hr = old == VT_R4 ? VarI8FromR4(src.fltVal, &res) : VarI8FromR8(d, &res);
          OLE_TRACE(1, "from %s: res=%" PRId64 ", hr=%08X", what, static_cast<int64_t>(res),
                    static_cast<unsigned>(hr));
          v = res;
        } else {
          ULONGLONG res = 0;
          hr = old == VT_R4 ? VarUI8FromR4(src.fltVal, &res) : VarUI8FromR8(d, &res);
          OLE_TRACE(1, "from %s: res=%" PRIu64 ", hr=%08X", what, static_cast<uint64_t>(res),
                    static_cast<unsigned>(hr));
          v = static_cast<int64_t>(res);
        }
        break;
      }
      case VT_CY: v = to_i8(); break;
      case VT_DECIMAL: {
        OLE_TRACE(1, to_signed ? "VT_DECIMAL->VT_I8" : "VT_DECIMAL->VT_UI8");
        HRESULT hr;
        if (to_signed) {
          LONGLONG res = 0;
          hr = VarI8FromDec(&src.decVal, &res);
          v = res;
        } else {
          ULONGLONG res = 0;
          hr = VarUI8FromDec(&src.decVal, &res);
          v = static_cast<int64_t>(res);
        }
        // A decimal that does not fit the target throws before src is changed.
        if (FAILED(hr)) throw ole_cast_exception();
        break;
      }
      default: throw ole_cast_exception();
    }
    // v has to be complete by now, because clear() zeroes src. The number then goes into its own
    // member, and src keeps just the tag.
    clear();
    src.vt = new_type;
    if (to_signed) hyper_value = v;
    else uhyper_value = static_cast<uint64_t>(v);
    return;
  }
  // 7. To a 32- or 16-bit integer.
  if (new_type == VT_I4 || new_type == VT_UI4 || new_type == VT_I2 || new_type == VT_UI2) {
    VARIANT out;
    VariantInit(&out);
    if (old == VT_R4 || old == VT_R8) {
      // 2.5 becomes 3 and -2.5 becomes -3, unlike to_long, which truncates.
      double r = std::round(old == VT_R4 ? src.fltVal : src.dblVal);  // halves away from zero
      int64_t v;
      if (new_type == VT_UI4) {
        // The test is on the rounded number, so -0.4 is accepted and gives 0, while -0.5 rounds to
        // -1 and throws. NaN fails the negated test.
        if (!(r >= 0 && r <= 4294967295.0)) throw ole_cast_exception();
        v = static_cast<int64_t>(r);
        out.ulVal = static_cast<ULONG>(v);
      } else {
        // VT_I2 and VT_UI2 are also checked against the 32-bit range and then cut: 70000.0 becomes
        // 4464, and 3e9 throws.
        if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw ole_cast_exception();
        v = static_cast<int64_t>(r);
        if (new_type == VT_I4) out.lVal = static_cast<LONG>(v);
        else out.uiVal = static_cast<USHORT>(static_cast<uint32_t>(v));  // cut to 16 bits
      }
    } else if (old == VT_DECIMAL) {
      // Unlike the floating branch, each decimal conversion checks the range of its own target, so
      // a decimal 70000 does not become a VT_I2 but throws.
      HRESULT hr = E_FAIL;
      switch (new_type) {
        case VT_I4:
          OLE_TRACE(1, "VT_DECIMAL->VT_I4");
          // The text is built only while tracing is on, which spares normal runs an extra
          // conversion.
          if (ole_tracing(1)) OLE_TRACE(1, "to_string()=%s", to_string().c_str());
          hr = VarI4FromDec(&src.decVal, &out.lVal);
          break;
        case VT_UI4:
          OLE_TRACE(1, "VT_DECIMAL->VT_UI4");
          hr = VarUI4FromDec(&src.decVal, &out.ulVal);
          break;
        case VT_I2:
          OLE_TRACE(1, "VT_DECIMAL->VT_I2");
          hr = VarI2FromDec(&src.decVal, &out.iVal);
          break;
        case VT_UI2:
          OLE_TRACE(1, "VT_DECIMAL->VT_UI2");
          hr = VarUI2FromDec(&src.decVal, &out.uiVal);
          break;
      }
      if (FAILED(hr)) throw ole_cast_exception();
    } else {
      return;  // other types stay as they are
    }
    out.vt = new_type;
    // out is complete before the old content is dropped, and it holds plain numbers, so the copy
    // leaves nothing to free.
    clear();
    std::memcpy(&src, &out, sizeof out);
    return;
  }
  // 8. To an 8-bit signed integer: only from a decimal.
  if (new_type == VT_I1) {
    // Any other source returns quietly with its type unchanged.
    if (old != VT_DECIMAL) return;
    OLE_TRACE(1, "VT_DECIMAL->VT_I1");
    CHAR c = 0;
    if (FAILED(VarI1FromDec(&src.decVal, &c))) throw ole_cast_exception();
    clear();
    src.vt = VT_I1;
    src.cVal = c;
    return;
  }
  // 9. To a date: only from text.
  if (new_type == VT_DATE) {
    if (old != VT_BSTR) throw ole_cast_exception();
    ole_date d(to_string());
    // The text is parsed into a separate date first, so an unreadable one throws with the original
    // text still in the value.
    if (!d.is_valid()) throw ole_cast_exception();
    set_date(d);
    return;
  }
  // 10. From a byte array: only to text.
  if (is_byte_array_type(old)) {
    OLE_TRACE(1, "src.vt is binary, a_type=%d", new_type);
    if (new_type != VT_BSTR) return;
    // Without a one-dimensional array there is nothing to read as text, and the value stays a byte
    // array.
    if (src.parray == nullptr || src.parray->cDims != 1) return;
    uint32_t n = get_safe_array_size(src.parray);
    if (n > max_printed_bytes) n = max_printed_bytes;
    std::u16string text;
    if (n > 0) {
      const char* bytes = static_cast<const char*>(src.parray->pvData);
      // The bytes are taken as ANSI characters up to the first zero byte: 41 42 00 43 becomes
      // "AB". This differs from to_string, which would print the same array as "0x41420043". An
      // empty array gives an empty text.
      size_t len = 0;
      while (len < n && bytes[len] != 0) ++len;
      text = tk_ansi_to_wstring(std::string_view(bytes, len));
      OLE_TRACE(1, "ole_variant::operator = (const BSTR)");
    }
    attach_wstring(text);  // releases the array
    return;
  }
  // 11. To a byte array.
  if (is_byte_array_type(new_type)) {
    OLE_TRACE(1, "a_type is binary, src.vt=%d", old);
    // The bytes are copied out before attach_binary replaces the content they come from. Empty
    // text yields no bytes, and attach_binary then leaves the value as the text it was.
    std::vector<uint8_t> bytes = convert_to_byte_array();
    attach_binary(bytes);
    return;
  }
  // 12. Everything else through the platform.
  if (FAILED(VariantChangeType(&src, &src, 0, new_type))) {
    OLE_TRACE(1, "VariantChangeType failed");
    OLE_TRACE(1, "to_string()=%s", to_string().c_str());
    throw ole_cast_exception();
  }
}

namespace {

// The hexadecimal reading of a byte-array text (narrow or wide).
template <class Char>
ole_variant hex_reading(const std::basic_string<Char>& text, VARTYPE type) {
  OLE_TRACE(1, "GOT BLOB");
  ole_variant res;
  // from_string has already returned for empty text, but from_wstring calls this directly, so the
  // case is needed here.
  if (text.empty()) {
    OLE_TRACE(1, "Empty BLOB");
    return res;
  }
  size_t len = text.size();
  // Two digits make one byte, so an odd length cannot be read; the result is VT_EMPTY and no
  // exception is raised.
  if (len % 2 != 0) {
    OLE_TRACE(2, "Incorrect BLOB (size is odd)");
    return res;
  }
  // Reading text[1] is within bounds because the length is even and not zero. Both "0x" and "\x"
  // are accepted as prefix.
  bool prefix = (text[0] == '0' || text[0] == '\\') && (text[1] == 'x' || text[1] == 'X');
  if (prefix) OLE_TRACE(1, "b_prefix=true");
  // The prefix takes the place of one byte: "0x0AFF" has 6 characters and gives 6 / 2 - 1 = 2
  // bytes, as does "0AFF" with 4 / 2.
  size_t count = prefix ? len / 2 - 1 : len / 2;
  OLE_TRACE(1, "Got BLOB size: %d", static_cast<int>(count));
  if (count > UINT32_MAX) throw tk_mail_assertion("ole_var", 1348);
  res.allocate_safe_array(static_cast<uint32_t>(count));
  auto* out = static_cast<uint8_t*>(res.src.parray->pvData);
  size_t at = 0;
  for (size_t i = prefix ? 2 : 0; i + 1 < len && at < count; i += 2) {
    // A zero character ends the reading early. The array keeps its full length, and the bytes not
    // reached stay zero as allocated.
    if (text[i] == 0 || text[i + 1] == 0) break;
    // The first digit gives the high four bits: "2F" is 2 * 16 + 15 = 47. A character that is not
    // a digit counts as 0, so "G1" gives 1.
    out[at++] = static_cast<uint8_t>((hex_value(static_cast<int>(text[i])) << 4) |
                                     hex_value(static_cast<int>(text[i + 1])));
  }
  // The array was made with type 8209; a request for VT_BLOB changes just its tag.
  res.change_type(type);
  if (ole_tracing(1)) OLE_TRACE(1, "Before return: res=%s", res.to_string().c_str());
  return res;
}

}  // namespace

// Unreadable text ends differently by type: integers and floating types give 0, currency, dates
// and odd-length hexadecimal text give VT_EMPTY, a decimal falls back to VT_R8, and types left to
// the platform throw. Callers should therefore check the type of the result, not just catch the
// exception.
ole_variant ole_variant::from_string(const std::string& text, VARTYPE type) {
  OLE_TRACE(1, "ole_variant::from_string('%s', 0x%08X)", text.c_str(), type);
  if (text.empty() && type != VT_BSTR) return ole_variant();
  const char* s = text.c_str();
  switch (type) {
    // The number is first saturated to 32 bits and then cut to the target width: "300" gives 44,
    // and "99999999999" becomes 2147483647, whose low byte is -1 as a signed char. The other 8-
    // and 16-bit cases work the same way.
    case VT_I1: return ole_variant(static_cast<char>(read_integer(s, INT32_MIN, INT32_MAX)));
    case VT_UI1:
      return ole_variant(static_cast<unsigned char>(read_integer(s, INT32_MIN, INT32_MAX)));
    case VT_I2: return ole_variant(static_cast<short>(read_integer(s, INT32_MIN, INT32_MAX)));
    case VT_UI2:
      return ole_variant(static_cast<unsigned short>(read_integer(s, INT32_MIN, INT32_MAX)));
    case VT_I4: return ole_variant(static_cast<int>(read_integer(s, INT32_MIN, INT32_MAX)));
    case VT_UI4: return ole_variant(static_cast<unsigned int>(read_unsigned(s, true)));
    case VT_I8: return ole_variant(static_cast<long long>(read_integer(s, INT64_MIN, INT64_MAX)));
    case VT_UI8: return ole_variant(static_cast<unsigned long long>(read_unsigned(s, false)));
    case VT_R4: return ole_variant(static_cast<float>(read_double(replace_commas(text).c_str())));
    case VT_R8: return ole_variant(read_double(replace_commas(text).c_str()));
    case VT_CY: {
      OLE_TRACE(1, "GOT VT_CY");
      std::u16string w = tk_ansi_to_wstring(replace_commas(text));
      CY cy;
      // The fixed en-US locale makes the point the decimal sign, which is why commas were replaced
      // beforehand.
      HRESULT hr = VarCyFromStr(w.c_str(), LOCALE_EN_US, 0, &cy);
      if (FAILED(hr)) {
        OLE_TRACE(2, "VarCyFromStr failed: %08X", static_cast<unsigned>(hr));
        return ole_variant();
      }
      return ole_variant(cy);
    }
    case VT_DECIMAL: {
      OLE_TRACE(1, "GOT VT_DECIMAL");
      std::string pointed = replace_commas(text);
      std::u16string w = tk_ansi_to_wstring(pointed);
      DECIMAL d;
      HRESULT hr = VarDecFromStr(w.c_str(), LOCALE_EN_US, 0, &d);
      if (FAILED(hr)) {
        OLE_TRACE(2, "ERROR: VarDecFromStr for '%s' failed (hr=%08X)", pointed.c_str(),
                  static_cast<unsigned>(hr));
        // Text outside the decimal range is kept as a double, so the result is VT_R8 and not the
        // requested type: "1e30" is too large for a DECIMAL. Text without a number arrives here
        // too and gives 0.
        return ole_variant(read_double(pointed.c_str()));
      }
      return ole_variant(d);
    }
    case VT_DATE: {
      OLE_TRACE(1, "GOT VT_DATE");
      ole_date d(text);
      if (!d.is_valid()) return ole_variant();
      return ole_variant(d);
    }
    case VT_BOOL: {
      OLE_TRACE(1, "ole_variant::from_string(VT_BOOL, '%s')", s);
      // The words are compared whole and without regard to case. Other text is read as an integer,
      // so "2" and "-1" are true, while "abc" has no digits and is false.
      for (const char* t : {"1", "yes", "t", "true"})
        if (tk_string::compare_no_case(text, t)) return ole_variant(true);
      for (const char* f : {"0", "no", "f", "false"})
        if (tk_string::compare_no_case(text, f)) return ole_variant(false);
      return ole_variant(read_integer(s, INT32_MIN, INT32_MAX) != 0);
    }
    case VT_BYTE_ARRAY:
    case VT_BLOB: return hex_reading(text, type);
    default: break;
  }
  OLE_TRACE(1, "default processing");
  // The remaining types start as a text value that the platform converts in place. The 64-bit
  // types must not come this way, because their number belongs in hyper_value or uhyper_value and
  // not in src.
  ole_variant res(text);
  OLE_TRACE(1, "Right before VariantChangeType");
  HRESULT hr = VariantChangeType(&res.src, &res.src, 0, type);
  OLE_TRACE(1, "Right after VariantChangeType");
  if (FAILED(hr)) throw ole_type_exception();
  OLE_TRACE(1, "VariantChangeType succeeded");
  return res;
}

ole_variant ole_variant::from_wstring(const std::u16string& text, VARTYPE type) {
  OLE_WTRACE(1, u"ole_variant::from_wstring(%s,%d)", text.c_str(), static_cast<int>(type));
  // Byte arrays and text are handled from the wide form directly: hexadecimal digits need no
  // conversion, and text would lose characters missing from the ANSI code page. Other types go
  // through the narrow reading, so both entry points follow the same rules for them.
  if (type == VT_BLOB || type == VT_BYTE_ARRAY) return hex_reading(text, type);
  if (type == VT_BSTR) return ole_variant(text.c_str());
  OLE_TRACE(1, "=== RIGHT BEFORE W2A_EX ===");
  return from_string(tk_wstring_to_ansi(text, -1), type);
}
