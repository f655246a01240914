// The engine's own value of one field: what a row holds and what a row is built from.
// Independent of OLE/VARIANT; the DAO layer converts at its boundary.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jet {

using bytes = std::vector<uint8_t>;

// A GUID in its text byte order: {00112233-4455-6677-8899-AABBCCDDEEFF} is b = 00 11 ... FF.
struct guid {
  std::array<uint8_t, 16> b{};
  bool operator==(const guid&) const = default;
};

// A GUID as a file stores it (its first three groups little-endian), in text byte order.
inline guid guid_from_stored(const uint8_t* p) {
  static constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  guid g;
  for (int i = 0; i < 16; ++i) g.b[i] = p[order[i]];
  return g;
}

// A fixed-point decimal as Access keeps it: a sign, a 128-bit unsigned magnitude
// (hi:lo) and the scale (digits after the point) of its column.
struct decimal {
  bool negative = false;
  uint64_t hi = 0;
  uint64_t lo = 0;
  uint8_t scale = 0;
  uint8_t precision = 0;
  bool operator==(const decimal&) const = default;
};

enum class value_kind : uint8_t {
  null,
  boolean,
  byte,
  int16,
  int32,
  int64,     // ACE Large Number
  currency,  // int64 count of 1/10000
  single,
  dbl,
  datetime,  // OLE date: days since 1899-12-30, fraction = time of day
  text,
  binary,
  guid,
  decimal,
};

class value {
 public:
  value() = default;
  static value null() { return value(); }
  static value from_bool(bool b) {
    value v(value_kind::boolean);
    v.n_.i = b ? 1 : 0;
    return v;
  }
  static value from_byte(uint8_t x) {
    value v(value_kind::byte);
    v.n_.i = x;
    return v;
  }
  static value from_int16(int16_t x) {
    value v(value_kind::int16);
    v.n_.i = x;
    return v;
  }
  static value from_int32(int32_t x) {
    value v(value_kind::int32);
    v.n_.i = x;
    return v;
  }
  static value from_int64(int64_t x) {
    value v(value_kind::int64);
    v.n_.i = x;
    return v;
  }
  // `scaled` is the amount times 10000.
  static value from_currency(int64_t scaled) {
    value v(value_kind::currency);
    v.n_.i = scaled;
    return v;
  }
  static value from_single(float x) {
    value v(value_kind::single);
    v.n_.f = x;
    return v;
  }
  static value from_double(double x) {
    value v(value_kind::dbl);
    v.n_.d = x;
    return v;
  }
  static value from_datetime(double ole) {
    value v(value_kind::datetime);
    v.n_.d = ole;
    return v;
  }
  static value from_text(std::u16string s) {
    value v(value_kind::text);
    v.s_ = std::move(s);
    return v;
  }
  static value from_binary(bytes b) {
    value v(value_kind::binary);
    v.b_ = std::move(b);
    return v;
  }
  static value from_guid(const guid& g) {
    value v(value_kind::guid);
    v.b_.assign(g.b.begin(), g.b.end());
    return v;
  }
  static value from_decimal(const decimal& d) {
    value v(value_kind::decimal);
    v.dec_ = d;
    return v;
  }

  value_kind kind() const { return kind_; }
  bool is_null() const { return kind_ == value_kind::null; }

  // As `*this = from_text(std::u16string(s))` and `*this = value()`, but keeping the storage
  // the value already has: a value refilled row after row allocates nothing once its text fits.
  void assign_text(std::u16string_view s) {
    kind_ = value_kind::text;
    n_.i = 0;
    s_.assign(s.data(), s.size());
    b_.clear();
    dec_ = {};
  }
  void reset() {
    kind_ = value_kind::null;
    n_.i = 0;
    s_.clear();
    b_.clear();
    dec_ = {};
  }
  // As `*this = from_double(x)` or `from_datetime(x)` (k dbl or datetime) and
  // `*this = from_int32(x)` (k int32), keeping the storage, as assign_text does. A null
  // value holds nothing beside its kind (every way to one clears the rest), so only another
  // kind is cleared first.
  void assign_real(value_kind k, double x) {
    if (kind_ != value_kind::null) reset();
    kind_ = k;
    n_.d = x;
  }
  void assign_int(value_kind k, int64_t x) {
    if (kind_ != value_kind::null) reset();
    kind_ = k;
    n_.i = x;
  }

  // Accessors for the stored kind; they do not convert (as_int is the exception: it gives
  // any integer kind, boolean, byte and currency's raw count).
  bool as_bool() const { return n_.i != 0; }
  int64_t as_int() const { return n_.i; }
  float as_single() const { return n_.f; }
  double as_double() const { return n_.d; }  // dbl and datetime
  const std::u16string& as_text() const { return s_; }
  const bytes& as_binary() const { return b_; }
  guid as_guid() const {
    guid g;
    for (size_t i = 0; i < 16 && i < b_.size(); ++i) g.b[i] = b_[i];
    return g;
  }
  const decimal& as_decimal() const { return dec_; }

  bool operator==(const value& o) const;

 private:
  explicit value(value_kind k) : kind_(k) {}
  value_kind kind_ = value_kind::null;
  union num {
    int64_t i;
    float f;
    double d;
  } n_{0};
  std::u16string s_;
  bytes b_;
  decimal dec_{};
};

inline bool value::operator==(const value& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case value_kind::null: return true;
    case value_kind::single: return n_.f == o.n_.f;
    case value_kind::dbl:
    case value_kind::datetime: return n_.d == o.n_.d;
    case value_kind::text: return s_ == o.s_;
    case value_kind::binary:
    case value_kind::guid: return b_ == o.b_;
    case value_kind::decimal: return dec_ == o.dec_;
    default: return n_.i == o.n_.i;
  }
}

// "{00112233-4455-6677-8899-AABBCCDDEEFF}", as DAO shows a GUID.
std::u16string guid_text(const guid& g);
// The decimal's digits with `scale` of them after the point ("-123.4500").
std::u16string decimal_text(const decimal& d);
// The decimal as the nearest double.
double decimal_to_double(const decimal& d);

}  // namespace jet
