// Values across the engine's boundary (see dao_values.h).
#include "platform/dao/dao_values.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/calendar/cal_civil.h"
#include "platform/unicode/uni_case.h"
#include "platform/unicode/uni_utf.h"

namespace dao_values {

using dao_store::column;
using dao_store::value;
using namespace dao_store;

// Converts between the caller's VARIANTs and the store's typed values, with the text forms of
// numbers, dates, currency amounts and GUIDs that this needs. On the way in, the VARIANT is first
// reduced to an integer, a real or a currency amount, and the column type then decides on range,
// rounding and length; a refusal is returned as DAO's error number. On the way out, the kind of
// the stored value picks the VARIANT type. Smaller readers serve collection indexes, names, sizes
// and flags. No state is kept between calls.
std::u16string widen(const std::string& s) {
  // UTF-8 to UTF-16; invalid bytes become U+FFFD.
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    char32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c >> 5) == 6) {
      // The lead byte gives the length and the top bits, and each later byte adds six: C3 A9
      // starts as 3 and becomes (3 << 6) | 29 hex, which is U+00E9.
      cp = c & 0x1F;
      n = 2;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c >> 3) == 30) {
      cp = c & 0x07;
      n = 4;
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // A sequence cut short is one bad byte; the bytes after it still decode.
    if (i + n > s.size()) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    bool ok = true;
    for (size_t k = 1; k < n; ++k) {
      unsigned char cc = s[i + k];
      // Continuation bytes have the form 10xxxxxx, so their top two bits read as 2.
      if ((cc >> 6) != 2) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Surrogate values and anything above U+10FFFF are no characters, even when the bytes are well
    // formed. Only the lead byte is skipped, so the bytes E2 41 42 give U+FFFD, "A" and "B".
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    uni_append_utf16(out, cp);
    i += n;
  }
  return out;
}

std::string narrow_utf8(const std::u16string& s) {
  std::string out;
  uni_append_utf16_as_utf8(out, s);
  return out;
}

// The length comes from the BSTR's own prefix, so embedded zero characters survive; a null BSTR
// reads as empty text.
std::u16string bstr_text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

namespace {

// Widens unit by unit, which is right only for ASCII; the texts built in this namespace are ASCII.
std::u16string ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string trim(const std::u16string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == u' ' || s[a] == u'\t')) ++a;
  while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t')) --b;
  return s.substr(a, b - a);
}

// A number read from a VARIANT: an integer, a real or a currency amount.
struct number {
  enum kind { none, integer, real, money } k = none;
  int64_t i = 0;
  double d = 0;
  int64_t cy = 0;
  // Currency is counted in ten-thousandths, so cy = 12345 reads as 1.2345.
  double as_double() const { return k == integer ? double(i) : k == money ? double(cy) / 10000.0 : d; }
};

// Tries an integer first and then a real, each of which must use up the whole text. "12" is an
// integer, "1.5" and "1e3" are reals, and "12x" is refused. The decimal separator is a point
// whatever the locale, because std::from_chars ignores locales.
bool parse_number(const std::u16string& text, number& n) {
  std::u16string t = trim(text);
  if (t.empty() || t.size() > 400) return false;
  std::string a;
  for (char16_t c : t) {
    if (c > 127) return false;
    a += char(c);
  }
  // std::from_chars accepts a minus sign but no plus.
  if (a[0] == '+') a.erase(0, 1);
  const char* b = a.data();
  const char* e = b + a.size();
  int64_t iv;
  auto r = std::from_chars(b, e, iv);
  // An integer too large for 64 bits fails here and is read again as a real: 9223372036854775808
  // comes out as a double.
  if (r.ec == std::errc() && r.ptr == e) {
    n.k = number::integer;
    n.i = iv;
    return true;
  }
  double dv;
  auto r2 = std::from_chars(b, e, dv, std::chars_format::general);
  // std::from_chars also reads "inf" and "nan", which must not pass as numbers.
  if (r2.ec == std::errc() && r2.ptr == e && std::isfinite(dv)) {
    n.k = number::real;
    n.d = dv;
    return true;
  }
  return false;
}

double decimal_to_double(const DECIMAL& d) {
  // The mantissa has 96 bits: Hi32 counts units of 2 to the 64th. With Lo64 = 12345 and scale 2
  // the result is 123.45; a double keeps only about 15 to 17 digits of it.
  double m = double(d.Hi32) * 18446744073709551616.0 + double(d.Lo64);
  m /= std::pow(10.0, d.scale);
  return (d.sign & DECIMAL_NEG) ? -m : m;
}

// Reduces a VARIANT to one of the three number forms and returns false for types that hold no
// number, VT_EMPTY and VT_NULL among them. A refusal may still have set the kind in n, so callers
// must go by the result.
bool get_number(const VARIANT& v, number& n) {
  switch (v.vt) {
    case VT_I1:
      n.k = number::integer;
      n.i = v.cVal;
      return true;
    case VT_UI1:
      n.k = number::integer;
      n.i = v.bVal;
      return true;
    case VT_I2:
      n.k = number::integer;
      n.i = v.iVal;
      return true;
    case VT_UI2:
      n.k = number::integer;
      n.i = v.uiVal;
      return true;
    case VT_I4:
      n.k = number::integer;
      n.i = v.lVal;
      return true;
    case VT_INT:
      n.k = number::integer;
      n.i = v.intVal;
      return true;
    case VT_UI4:
      n.k = number::integer;
      n.i = v.ulVal;
      return true;
    case VT_UINT:
      n.k = number::integer;
      n.i = v.uintVal;
      return true;
    case VT_I8:
      n.k = number::integer;
      n.i = v.llVal;
      return true;
    case VT_UI8:
      // Values above INT64_MAX do not fit the integer form and go on as reals, at a double's
      // precision.
      if (v.ullVal <= uint64_t(INT64_MAX)) {
        n.k = number::integer;
        n.i = int64_t(v.ullVal);
      } else {
        n.k = number::real;
        n.d = double(v.ullVal);
      }
      return true;
    case VT_BOOL:
      n.k = number::integer;
      // Automation's True is -1, so that is the number a Boolean turns into.
      n.i = v.boolVal ? -1 : 0;
      return true;
    case VT_R4:
      n.k = number::real;
      n.d = v.fltVal;
      return std::isfinite(n.d);
    case VT_R8:
      n.k = number::real;
      n.d = v.dblVal;
      return std::isfinite(n.d);
    case VT_DATE:
      n.k = number::real;
      n.d = v.date;
      return std::isfinite(n.d);
    case VT_CY:
      n.k = number::money;
      n.cy = v.cyVal.int64;
      return true;
    case VT_DECIMAL: {
      // Whole decimals that fit 64 bits stay exact; those with a scale or a larger mantissa go
      // through a double.
      if (v.decVal.Hi32 == 0 && v.decVal.scale == 0 && v.decVal.Lo64 <= uint64_t(INT64_MAX)) {
        n.k = number::integer;
        n.i = (v.decVal.sign & DECIMAL_NEG) ? -int64_t(v.decVal.Lo64) : int64_t(v.decVal.Lo64);
      } else {
        n.k = number::real;
        n.d = decimal_to_double(v.decVal);
      }
      return true;
    }
    case VT_BSTR: return parse_number(bstr_text(v.bstrVal), n);
    default: return false;
  }
}

// An integer of the range [lo, hi]; reals are rounded half to even.
bool get_integer(const VARIANT& v, int64_t lo, int64_t hi, int64_t& out) {
  number n;
  if (!get_number(v, n)) return false;
  // Integers are compared directly and never pass through a double, so large 64-bit ones keep
  // their last digits.
  double d;
  switch (n.k) {
    case number::integer:
      if (n.i < lo || n.i > hi) return false;
      out = n.i;
      return true;
    case number::money: d = double(n.cy) / 10000.0; break;
    default: d = n.d; break;
  }
  // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4. Rounding comes before the range
  // test, so 255.4 still fits a byte column while 255.5 becomes 256 and does not.
  d = std::nearbyint(d);
  if (!(d >= double(lo) && d <= double(hi))) return false;
  // INT64_MAX as a double rounds up to 2 to the 63rd, so that value passes the test above, and
  // casting it to int64_t would be undefined.
  if (d >= 9223372036854775807.0) return false;
  out = int64_t(d);
  return out >= lo && out <= hi;
}


bool get_bytes(const VARIANT& v, std::vector<uint8_t>& out) {
  if ((v.vt == (VT_ARRAY | VT_UI1) || v.vt == VT_BLOB) && v.parray) {
    SAFEARRAY* sa = v.parray;
    // The copy below treats the data as one run of bytes, which holds only for one dimension of
    // one-byte elements.
    if (sa->cDims != 1 || sa->cbElements != 1) return false;
    const uint8_t* p = static_cast<const uint8_t*>(sa->pvData);
    out.assign(p, p + sa->rgsabound[0].cElements);
    return true;
  }
  if (v.vt == VT_BSTR) {
    std::u16string s = bstr_text(v.bstrVal);
    out.clear();
    // Text becomes its UTF-16 units, low byte first: "A" gives 41 00, so n units make 2n bytes.
    for (char16_t c : s) {
      out.push_back(uint8_t(c & 0xFF));
      out.push_back(uint8_t(c >> 8));
    }
    return true;
  }
  return false;
}

// "yyyy-mm-dd", "yyyy-mm-dd hh:mm[:ss]" or "hh:mm[:ss]" to an OLE date.
bool parse_iso_date(const std::u16string& text, double& out) {
  std::u16string t = trim(text);
  std::string a;
  for (char16_t c : t) {
    if (c > 127) return false;
    a += char(c);
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  size_t pos = 0;
  // Reads one to maxd digits at pos and moves past them, returning false if there is none. Short
  // forms such as "2024-3-5" are therefore accepted.
  auto num = [&](int& v, size_t maxd) {
    size_t st = pos;
    v = 0;
    while (pos < a.size() && pos - st < maxd && a[pos] >= '0' && a[pos] <= '9') v = v * 10 + (a[pos++] - '0');
    return pos > st;
  };
  // A hyphen anywhere means that a date is expected; without one the text is read as a time alone.
  bool has_date = a.find('-') != std::string::npos;
  if (has_date) {
    if (!num(y, 4) || pos >= a.size() || a[pos++] != '-' || !num(mo, 2) || pos >= a.size() || a[pos++] != '-' ||
        !num(d, 2))
      return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || y < 100 || y > 9999) return false;
    // Days beyond the end of a month show up in the round trip: 2023-02-30 comes back as 2 March
    // and is refused.
    const cal_date c = cal_civil_from_days(cal_days_from_civil(y, mo, d));
    if (c.year != y || c.month != mo || c.day != d) return false;
    while (pos < a.size() && a[pos] == ' ') ++pos;
  }
  if (pos < a.size()) {
    if (!num(h, 2) || pos >= a.size() || a[pos++] != ':' || !num(mi, 2)) return false;
    if (pos < a.size() && a[pos] == ':') {
      ++pos;
      if (!num(s, 2)) return false;
    }
    if (pos != a.size() || h > 23 || mi > 59 || s > 59) return false;
  }
  double days = has_date ? double(cal_days_from_civil(y, mo, d) - cal_ole_epoch) : 0.0;
  double frac = (h * 3600 + mi * 60 + s) / 86400.0;
  // In an OLE date the fraction is the time of day and counts away from zero on negative days.
  // 06:00 on 1899-12-29 is day -1 and 0.25, stored as -1.25 and not -0.75.
  out = days >= 0 ? days + frac : days - frac;
  return true;
}

std::u16string date_text(double ole) {
  double days = std::floor(ole);
  // The whole part is cut toward zero, the reverse of the rule in parse_iso_date: -1.25 splits
  // into day -1 and 0.25, which is 06:00 on 1899-12-29.
  double frac = std::fabs(ole - (ole < 0 ? std::ceil(ole) : days));
  if (ole < 0) days = std::ceil(ole);
  int64_t secs = std::llround(frac * 86400.0);
  if (secs >= 86400) {
    secs -= 86400;
    days += ole < 0 ? -1 : 1;
  }
  const cal_date c = cal_civil_from_days(int64_t(days) + cal_ole_epoch);
  const int y = int(c.year);
  const unsigned m = unsigned(c.month), d = unsigned(c.day);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", y, m, d, int(secs / 3600), int(secs / 60 % 60),
                int(secs % 60));
  return ascii16(buf);
}

std::u16string double_text(double d) {
  char buf[64];
  // Without a precision, std::to_chars writes the shortest text that reads back as the same
  // double, so 0.1 gives "0.1".
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return ascii16(std::string(buf, r.ptr));
}

std::u16string currency_text(int64_t cy) {
  bool neg = cy < 0;
  // Negating in unsigned arithmetic also works for INT64_MIN, whose positive counterpart does not
  // fit int64_t.
  uint64_t u = neg ? uint64_t(0) - uint64_t(cy) : uint64_t(cy);
  std::string s = std::to_string(u / 10000);
  uint64_t f = u % 10000;
  if (f) {
    char buf[8];
    // Padded to four digits so that leading zeros count, then stripped of trailing ones: an amount
    // of 500 has the fraction "0500", cut to "05", and reads "0.05". An amount of -12500 reads
    // "-1.25".
    std::snprintf(buf, sizeof buf, "%04u", unsigned(f));
    std::string fs(buf);
    while (!fs.empty() && fs.back() == '0') fs.pop_back();
    s += "." + fs;
  }
  return ascii16((neg ? "-" : "") + s);
}

std::u16string number_text(const number& n) {
  switch (n.k) {
    case number::integer: return ascii16(std::to_string(n.i));
    case number::money: return currency_text(n.cy);
    default: return double_text(n.d);
  }
}

bool dao_parse_guid(const std::u16string& text, jet::guid& g) {
  std::u16string t = trim(text);
  // Only the braced form is accepted: 32 digits, four hyphens and two braces make 38 characters.
  // The target is written after all checks, so a refusal leaves it alone.
  if (t.size() != 38 || t[0] != u'{' || t[37] != u'}') return false;
  std::string hex;
  for (size_t i = 1; i < 37; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (t[i] != u'-') return false;
      continue;
    }
    char16_t c = t[i];
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
    hex += char(c);
  }
  // Bytes are stored in the order the text shows them; dao_guid_text prints them in that order
  // too, so a GUID survives the trip both ways.
  for (size_t i = 0; i < 16; ++i) g.b[i] = uint8_t(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
  return true;
}

std::u16string dao_guid_text(const jet::guid& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.b[0],
                g.b[1], g.b[2], g.b[3], g.b[4], g.b[5], g.b[6], g.b[7], g.b[8], g.b[9], g.b[10], g.b[11], g.b[12],
                g.b[13], g.b[14], g.b[15]);
  return ascii16(buf);
}

}  // namespace

// Returns 0 with the converted value in out, or DAO's number with out untouched: 3421 when the
// value does not suit the column type, 3163 when it is too long. Empty and Null both become null
// before the type is looked at, and whether the column is required is not checked here.
int to_column(const VARIANT& v, const column& c, value& out) {
  if (v.vt == VT_EMPTY || v.vt == VT_NULL) {
    out = value::null();
    return 0;
  }
  // The pairs that nearly every row brings, taken as the general cases below take them.
  if (v.vt == VT_R8 && c.type == ft_double) {
    if (!std::isfinite(v.dblVal)) return 3421;
    out = value::from_double(v.dblVal);
    return 0;
  }
  if (v.vt == VT_I4 && c.type == ft_long) {
    out = value::from_int32(int32_t(v.lVal));
    return 0;
  }
  int64_t i;
  number n;
  switch (c.type) {
    case ft_boolean: {
      // The words come first because get_number reads text only as digits. Other text must then be
      // a number: "0" is false, "2" is true and "maybe" is refused.
      if (v.vt == VT_BSTR) {
        std::u16string t = trim(bstr_text(v.bstrVal));
        for (auto w : {u"true", u"yes", u"on"})
          if (uni_equal_no_case(t, w)) {
            out = value::from_bool(true);
            return 0;
          }
        for (auto w : {u"false", u"no", u"off"})
          if (uni_equal_no_case(t, w)) {
            out = value::from_bool(false);
            return 0;
          }
      }
      if (!get_number(v, n)) return 3421;
      out = value::from_bool(n.as_double() != 0);
      return 0;
    }
    case ft_byte:
      if (!get_integer(v, 0, 255, i)) return 3421;
      out = value::from_byte(uint8_t(i));
      return 0;
    case ft_integer:
      if (!get_integer(v, INT16_MIN, INT16_MAX, i)) return 3421;
      out = value::from_int16(int16_t(i));
      return 0;
    case ft_long:
      if (!get_integer(v, INT32_MIN, INT32_MAX, i)) return 3421;
      out = value::from_int32(int32_t(i));
      return 0;
    case ft_bigint:
      if (!get_integer(v, INT64_MIN, INT64_MAX, i)) return 3421;
      out = value::from_int64(i);
      return 0;
    case ft_currency: {
      if (!get_number(v, n)) return 3421;
      if (n.k == number::money) {
        out = value::from_currency(n.cy);
        return 0;
      }
      if (n.k == number::integer) {
        // Tested before scaling, as the multiplication by 10000 could overflow; the largest whole
        // amount is 922337203685477.
        if (n.i > INT64_MAX / 10000 || n.i < INT64_MIN / 10000) return 3421;
        out = value::from_currency(n.i * 10000);
        return 0;
      }
      // Reals are rounded to four decimals: 1.23456 becomes 12345.6 and then 12346, which is
      // 1.2346.
      double d = std::nearbyint(n.d * 10000.0);
      // The cast to int64_t below is defined only inside this range.
      if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18)) return 3421;
      out = value::from_currency(int64_t(d));
      return 0;
    }
    case ft_single: {
      if (!get_number(v, n)) return 3421;
      double d = n.as_double();
      // Refused here, since a float cannot hold a magnitude beyond FLT_MAX.
      if (std::fabs(d) > FLT_MAX) return 3421;
      out = value::from_single(float(d));
      return 0;
    }
    case ft_double:
    case ft_float:
    case ft_numeric:
      if (!get_number(v, n)) return 3421;
      out = value::from_double(n.as_double());
      return 0;
    case ft_decimal: {
      if (!get_number(v, n)) return 3421;
      jet::decimal dec;
      // Copied part by part to keep all digits and the scale; the number read above may have gone
      // through a double.
      if (v.vt == VT_DECIMAL) {
        dec.negative = (v.decVal.sign & DECIMAL_NEG) != 0;
        dec.hi = v.decVal.Hi32;
        dec.lo = v.decVal.Lo64;
        dec.scale = v.decVal.scale;
      } else {
        // The lower bound leaves out INT64_MIN, which could not be negated two lines below.
        if (!get_integer(v, INT64_MIN + 1, INT64_MAX, i)) return 3421;
        dec.negative = i < 0;
        dec.lo = uint64_t(i < 0 ? -i : i);
      }
      out = value::from_decimal(dec);
      return 0;
    }
    case ft_date:
    case ft_time: {
      double d;
      if (v.vt == VT_DATE) d = v.date;
      else if (v.vt == VT_BSTR) {
        // Text is tried as a date or time first and then as a plain day count. "45000" fails the
        // first, because a colon must follow at most two digits of the hour, and is then read as
        // day 45000.
        if (!parse_iso_date(bstr_text(v.bstrVal), d)) {
          if (!get_number(v, n)) return 3421;
          d = n.as_double();
        }
      } else {
        if (!get_number(v, n)) return 3421;
        d = n.as_double();
      }
      // The calendar of Access: years 100 to 9999.
      if (!cal_ole_date_in_range(d)) return 3421;
      out = value::from_datetime(d);
      return 0;
    }
    case ft_text:
    case ft_memo:
    case ft_char: {
      if (v.vt == VT_BSTR) {
        // The characters straight from the BSTR into the value's own storage.
        const size_t len = v.bstrVal ? SysStringLen(v.bstrVal) : 0;
        // Length is counted in UTF-16 units, so a character outside the basic plane counts as two.
        // Memo columns and columns of size 0 have no limit here.
        if ((c.type == ft_text || c.type == ft_char) && c.size > 0 && len > size_t(c.size)) return 3163;
        out.assign_text(std::u16string_view(len ? v.bstrVal : u"", len));
        return 0;
      }
      std::u16string t;
      // Booleans and dates are handled before get_number, which would accept both and give "-1" or
      // a day count as the text.
      if (v.vt == VT_BOOL) t = v.boolVal ? u"True" : u"False";
      else if (v.vt == VT_DATE) t = date_text(v.date);
      else if (get_number(v, n)) t = number_text(n);
      else return 3421;
      if ((c.type == ft_text || c.type == ft_char) && c.size > 0 && t.size() > size_t(c.size)) return 3163;
      out = value::from_text(std::move(t));
      return 0;
    }
    case ft_binary:
    case ft_long_binary:
    case ft_varbinary: {
      std::vector<uint8_t> b;
      if (!get_bytes(v, b)) return 3421;
      // The limit is in bytes, and text brings two per unit: three characters are 6 bytes and do
      // not fit a column of size 5. Long binary has no limit here.
      if (c.type != ft_long_binary && c.size > 0 && b.size() > size_t(c.size)) return 3163;
      out = value::from_binary(std::move(b));
      return 0;
    }
    case ft_guid: {
      jet::guid g;
      if (v.vt != VT_BSTR || !dao_parse_guid(bstr_text(v.bstrVal), g)) return 3421;
      out = value::from_guid(g);
      return 0;
    }
    default: return 3421;
  }
}

// Fills a VARIANT from a stored value. The target is initialised, not cleared, so whatever it held
// before is not released; the caller must pass one that owns nothing. Strings and arrays are newly
// allocated and belong to the caller, who frees them with VariantClear.
void to_variant(const value& v, VARIANT* out) {
  VariantInit(out);
  switch (v.kind()) {
    case jet::value_kind::null: out->vt = VT_NULL; break;
    case jet::value_kind::boolean:
      out->vt = VT_BOOL;
      out->boolVal = v.as_bool() ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case jet::value_kind::byte:
      out->vt = VT_UI1;
      out->bVal = uint8_t(v.as_int());
      break;
    case jet::value_kind::int16:
      out->vt = VT_I2;
      out->iVal = int16_t(v.as_int());
      break;
    case jet::value_kind::int32:
      out->vt = VT_I4;
      out->lVal = int32_t(v.as_int());
      break;
    case jet::value_kind::int64:
      out->vt = VT_I8;
      out->llVal = v.as_int();
      break;
    case jet::value_kind::currency:
      out->vt = VT_CY;
      out->cyVal.int64 = v.as_int();
      break;
    case jet::value_kind::single:
      out->vt = VT_R4;
      out->fltVal = v.as_single();
      break;
    case jet::value_kind::dbl:
      out->vt = VT_R8;
      out->dblVal = v.as_double();
      break;
    case jet::value_kind::datetime:
      out->vt = VT_DATE;
      out->date = v.as_double();
      break;
    case jet::value_kind::text:
      out->vt = VT_BSTR;
      out->bstrVal = SysAllocStringLen(v.as_text().data(), UINT(v.as_text().size()));
      break;
    case jet::value_kind::binary: {
      const auto& b = v.as_binary();
      SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, ULONG(b.size()));
      // The type is set to an array only once there is one, so a failed allocation yields Null and
      // not an array with a null pointer.
      if (!sa) {
        out->vt = VT_NULL;
        break;
      }
      // An empty value still gives an array, of zero elements, and the copy is skipped because its
      // pointers may be null.
      if (!b.empty()) std::memcpy(sa->pvData, b.data(), b.size());
      out->vt = VT_ARRAY | VT_UI1;
      out->parray = sa;
      break;
    }
    case jet::value_kind::guid: {
      std::u16string t = dao_guid_text(v.as_guid());
      out->vt = VT_BSTR;
      out->bstrVal = SysAllocStringLen(t.data(), UINT(t.size()));
      break;
    }
    case jet::value_kind::decimal: {
      const jet::decimal& d = v.as_decimal();
      // A DECIMAL has 32 high bits and a scale of at most 28. Anything beyond that is returned as
      // a double, with fewer digits but the right magnitude.
      if (d.hi > 0xFFFFFFFFu || d.scale > 28) {
        double m = (double(d.hi) * 18446744073709551616.0 + double(d.lo)) / std::pow(10.0, d.scale);
        out->vt = VT_R8;
        out->dblVal = d.negative ? -m : m;
        break;
      }
      // The DECIMAL lies over the whole VARIANT, its reserved word on top of vt. Its parts are set
      // one by one and the type last, because assigning a whole DECIMAL after vt would overwrite
      // the type.
      out->decVal.Hi32 = ULONG(d.hi);
      out->decVal.Lo64 = d.lo;
      out->decVal.scale = d.scale;
      out->decVal.sign = d.negative ? DECIMAL_NEG : 0;
      out->vt = VT_DECIMAL;
      break;
    }
  }
}

// Writes a default value as expression text. Strings are taken as they stand, without quotes
// added, and dates are put between number signs: 1.5 becomes #1899-12-31 12:00:00#. Empty and Null
// give empty text and still succeed; types that hold no number return false.
bool default_text(const VARIANT& v, std::u16string& out) {
  number n;
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: out.clear(); return true;
    case VT_BSTR: out = bstr_text(v.bstrVal); return true;
    case VT_BOOL: out = v.boolVal ? u"True" : u"False"; return true;
    case VT_DATE: out = u"#" + date_text(v.date) + u"#"; return true;
    default:
      if (!get_number(v, n)) return false;
      out = number_text(n);
      return true;
  }
}

// Accepts integer types only. The collections try this first and a name second, so the text "3"
// looks for an item called 3 and not for the fourth item.
bool variant_index(const VARIANT& v, long& index) {
  switch (v.vt) {
    case VT_I1: index = v.cVal; return true;
    case VT_UI1: index = v.bVal; return true;
    case VT_I2: index = v.iVal; return true;
    case VT_UI2: index = v.uiVal; return true;
    case VT_I4: index = v.lVal; return true;
    case VT_INT: index = v.intVal; return true;
    case VT_UI4: index = long(v.ulVal); return true;
    case VT_UINT: index = long(v.uintVal); return true;
    case VT_I8: index = long(v.llVal); return true;
    default: return false;
  }
}

bool variant_text(const VARIANT& v, std::u16string& out) {
  if (v.vt != VT_BSTR) return false;
  out = bstr_text(v.bstrVal);
  return true;
}

// Goes through get_integer, so numeric text and reals work as well: "10" gives 10 and 2.5 gives 2.
// On failure out keeps its value, and CreateField takes that as a missing argument.
bool variant_long(const VARIANT& v, long& out) {
  if (v.vt == VT_EMPTY) return false;
  int64_t i;
  if (!get_integer(v, INT32_MIN, INT32_MAX, i)) return false;
  out = long(i);
  return true;
}

// Non-zero numbers count as true. Text must read as a number, so "1" is true, while the word
// "True" returns false and leaves out unchanged.
bool variant_bool(const VARIANT& v, bool& out) {
  if (v.vt == VT_BOOL) {
    out = v.boolVal != 0;
    return true;
  }
  number n;
  if (!get_number(v, n)) return false;
  out = n.as_double() != 0;
  return true;
}

}  // namespace dao_values
