// SDO_GEOMETRY collection, parsing and WKT text; see zorvane_sdo.h.
#include "ZVN/zorvane_sdo.h"

#include <charconv>

#include "ZVN/zorvane_scalar.h"

namespace {

// "%.2f" in the C locale, whatever the process locale is.
void append_fixed2(std::string& out, double v) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  if (r.ec == std::errc()) out.append(buf, r.ptr);
  else out.append("0.00");
}

double number_as_double(const zvn_scalar::ora_number& num) {
  switch (num.kind) {
    case zvn_scalar::number_kind::zero:
      return 0.0;
    case zvn_scalar::number_kind::real:
      return num.real;
    case zvn_scalar::number_kind::decimal: {
      const std::string text = zvn_scalar::decimal_to_string(num.dec);
      double d = 0.0;
      std::from_chars(text.data(), text.data() + text.size(), d);
      return d;
    }
  }
  return 0.0;
}

}  // namespace

sdo_geometry::sdo_geometry() { clean(); }

void sdo_geometry::clean() {
  gtype = 0;
  srid = 0;
  elem_info.clear();
  ordinates.clear();
}

std::string sdo_geometry::to_wkt_str() const {
  std::string coords;
  const size_t n = ordinates.size();
  for (size_t k = 0; k < n; ++k) {
    append_fixed2(coords, ordinates[k]);
    if (k + 1 == n) break;
    if (gtype == 2006 && k % 4 == 3) coords += "), (";
    else if (k % 2 == 1) coords += (gtype == 2005) ? "), (" : ",";
    coords += ' ';
  }

  const bool three_elems = elem_info.size() == 3;
  switch (gtype) {
    case 2001:
      return "POINT (" + coords + ")";
    case 2002:
      if (three_elems && elem_info[2] == 2) return "CIRCULARSTRING (" + coords + ")";
      return "LINESTRING (" + coords + ")";
    case 2003:
      if (three_elems && elem_info[2] == 4 && n == 6) {
        // A circle through three points: close it with the point opposite the
        // first one and the first point again.
        std::string s = "CURVEPOLYGON (CIRCULARSTRING (" + coords + ", ";
        append_fixed2(s, 2 * ordinates[0] - ordinates[2]);
        s += ' ';
        append_fixed2(s, ordinates[3]);
        s += ", ";
        append_fixed2(s, ordinates[0]);
        s += ' ';
        append_fixed2(s, ordinates[1]);
        return s + "))";
      }
      if (three_elems && elem_info[2] == 3 && n == 4) {
        // The optimised rectangle: two corners give all five points.
        const double x0 = ordinates[0], y0 = ordinates[1], x1 = ordinates[2], y1 = ordinates[3];
        const double pts[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
        std::string s = "POLYGON ((";
        for (int i = 0; i < 5; ++i) {
          append_fixed2(s, pts[i][0]);
          s += ' ';
          append_fixed2(s, pts[i][1]);
          if (i < 4) s += ',';
        }
        return s + "))";
      }
      return "POLYGON ((" + coords + "))";
    case 2005:
      return "MULTIPOINT ((" + coords + "))";
    case 2006:
      return "MULTILINESTRING ((" + coords + "))";
    default:
      return "POINT(0 0)";
  }
}

namespace zvn_sdo {

num_result read_prefixed_number(const uint8_t* b, size_t n, size_t& pos, double& out) {
  if (pos >= n) return num_result::damaged;
  const uint8_t len = b[pos];
  if (len == 0xFF) {
    ++pos;
    return num_result::null;
  }
  if (len == 0 || len > 22 || n - pos - 1 < len) return num_result::damaged;
  zvn_scalar::ora_number num;
  if (zvn_scalar::decode_number(b + pos + 1, len, num) != zvn_scalar::decode_status::ok)
    return num_result::damaged;
  pos += 1 + len;
  out = number_as_double(num);
  return num_result::value;
}

namespace {

// Reads `count` length-prefixed numbers from b[pos]; NULL elements are left out.
bool read_numbers(const uint8_t* b, size_t n, size_t& pos, size_t count, std::vector<double>& target) {
  for (size_t i = 0; i < count; ++i) {
    double v = 0;
    switch (read_prefixed_number(b, n, pos, v)) {
      case num_result::value:
        target.push_back(v);
        break;
      case num_result::null:
        break;
      case num_result::damaged:
        return false;
    }
  }
  return true;
}

}  // namespace

bool read_classic_image(const uint8_t* image, size_t n, sdo_geometry& g) {
  g.clean();
  size_t pos = 7;
  double gtype = 0;
  if (read_prefixed_number(image, n, pos, gtype) == num_result::damaged) return false;
  if (gtype < -2147483648.0 || gtype > 2147483647.0) return false;
  g.gtype = static_cast<int32_t>(gtype);

  size_t count = 2;
  if (n < 26) {
    pos = 12;
  } else if (n >= 40) {
    pos = 20;
    if (pos >= n) return false;
    const size_t k = image[pos++];
    if (!read_numbers(image, n, pos, k, g.elem_info)) return false;
    const size_t t = pos;
    if (t + 3 >= n) return false;
    pos = image[t + 3] == 0xFE ? t + 11 : t + 7;
    if (pos >= n) return false;
    count = image[pos++];
  }
  return read_numbers(image, n, pos, count, g.ordinates);
}

bool read_num_array(const uint8_t* b, size_t n, std::vector<double>& target) {
  if (b == nullptr || n < 3) return false;
  size_t i = b[2] == 0xFE ? 7 : 1;
  if (i >= n) return false;
  size_t pos = i + 1 + b[i];
  if (b[2] != 0xFE) {
    if (pos >= n) return false;
    pos = pos + 1 + b[pos];
  }
  if (pos + 1 >= n) return false;
  size_t c = b[pos + 1];
  size_t start = pos + 2;
  if (c == 0xFE) {
    // 256 elements or more: a big-endian 32-bit count follows.
    if (pos + 5 >= n) return false;
    c = (static_cast<size_t>(b[pos + 2]) << 24) | (static_cast<size_t>(b[pos + 3]) << 16) |
        (static_cast<size_t>(b[pos + 4]) << 8) | static_cast<size_t>(b[pos + 5]);
    start = pos + 6;
  }
  return read_numbers(b, n, start, c, target);
}

}  // namespace zvn_sdo
