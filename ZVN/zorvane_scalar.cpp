// Oracle scalar storage formats; see zorvane_scalar.h.
#include "ZVN/zorvane_scalar.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zvn_scalar {

namespace {

using u128 = unsigned __int128;

// The first value too large for the 96-bit mantissa that ora_decimal splits into hi and lo.
// parse_decimal_digits and decode_number both compare with it, so they accept the same range.
const u128 k_two_pow_96 = static_cast<u128>(1) << 96;

// The bytes are widened to uint32_t before the shift; as plain int, a first byte of 0x80 or more
// would be shifted into the sign bit. The caller must have checked that four bytes are there.
uint32_t be32(const uint8_t* b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// Correctly rounded double of the digit text s read as "s0s1.s2s3..." times
// 100^e: the decimal point stands after the first two characters.
double digits_to_double(const std::string& s, int e) {
    // The number is put together as text and converted once, so there is no rounding from
    // multiplying by powers of ten. "012345" with e = 1 becomes "01.2345e2", which is 123.45.
    std::string t;
    t.reserve(s.size() + 16);
    if (s.size() > 2) {
        t.append(s, 0, 2);
        t.push_back('.');
        t.append(s, 2, std::string::npos);
    } else {
        t = s.empty() ? std::string("0") : s;
    }
    t.push_back('e');
    char buf[16];
    // One step of a base-100 exponent is two decimal places, hence twice e.
    auto r = std::to_chars(buf, buf + sizeof buf, 2 * e);
    t.append(buf, r.ptr);
    double d = 0.0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), d);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves d unchanged when the value does not fit a double
        d = (2 * e > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return d;
}

}  // namespace

// Leading zeros are accepted. `out` is written only after the whole text has passed, so a failed
// call leaves it as it was.
bool parse_decimal_digits(const std::string& digits, ora_decimal& out) {
    if (digits.empty()) return false;
    u128 v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Testing after every digit keeps v below 2^96 before the next multiplication by ten, so a
        // text of any length cannot wrap round in 128 bits.
        if (v >= k_two_pow_96) return false;
    }
    out.lo = static_cast<uint64_t>(v);
    out.hi = static_cast<uint32_t>(v >> 64);
    out.scale = 0;
    out.negative = false;
    return true;
}

std::string decimal_to_string(const ora_decimal& d) {
    u128 v = (static_cast<u128>(d.hi) << 64) | d.lo;
    std::string s;
    // Digits come off the low end and go in at the front. The test stands at the end of the loop
    // so that a zero mantissa still gives "0".
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    // Zeros are added until one digit stands before the point: mantissa 5 with scale 2 goes from
    // "5" to "005" and then "0.05". The sign comes after this, or the zeros would land in front of
    // it.
    if (d.scale > 0) {
        while (s.size() <= d.scale) s.insert(s.begin(), '0');
        s.insert(s.end() - d.scale, '.');
    }
    if (d.negative) s.insert(s.begin(), '-');
    return s;
}

// The first byte holds sign and exponent, each later byte one base-100 digit. The loop builds the
// digit text and the integer value side by side; the exponent then decides whether that integer
// can be returned exactly or the text goes to digits_to_double.
decode_status decode_number(const uint8_t* b, size_t n, ora_number& out) {
    out = ora_number{};
    if (b == nullptr || n == 0 || n > 22) return decode_status::damaged;

    // The stored zero: 0x80 alone or followed only by zero bytes.
    if (b[0] == 0x80) {
        // A 0x80 with a non-zero byte somewhere after it is not the stored zero and goes on below
        // as a positive number.
        bool all_zero = true;
        for (size_t i = 1; i < n; ++i) all_zero = all_zero && b[i] == 0;
        if (all_zero) {
            out.kind = number_kind::zero;
            return decode_status::ok;
        }
    }
    if (n == 1) return decode_status::damaged;  // a sign byte without digits (the infinities)

    const bool negative = b[0] < 0x80;
    size_t last = n;
    // 0x66 is 102, which would decode to the digit -1 and be refused below, so it has to be
    // dropped before the loop.
    if (negative && b[n - 1] == 0x66) --last;  // terminator of short negative numbers
    if (last < 2) return decode_status::damaged;

    // The digit text, and for positive numbers its value as an integer while it stays
    // below 2^96 (what parse_decimal_digits gives for the same text).
    std::string& s = out.digits;
    s.resize(2 * (last - 1));
    // In 64 bits while the value stays below 10^16 (most numbers), in 128 after that.
    u128 v = 0;
    uint64_t v64 = 0;
    bool small = true;
    bool fits = true;
    for (size_t i = 1; i < last; ++i) {
        // A digit d is stored as d + 1 in positive numbers and as 101 - d in negative ones: 23 is
        // the byte 24 or the byte 78.
        int digit = negative ? 101 - int(b[i]) : int(b[i]) - 1;
        if (digit < 0 || digit > 99) {
            // The digit text is already partly filled here, so the result is reset before the
            // failure is reported.
            out = ora_number{};
            return decode_status::damaged;
        }
        s[2 * (i - 1)] = static_cast<char>('0' + digit / 10);
        s[2 * (i - 1) + 1] = static_cast<char>('0' + digit % 10);
        if (small) {
            v64 = v64 * 100 + static_cast<unsigned>(digit);
            // Before each step v64 is below 10^16, so v64 * 100 + 99 stays near 10^18 and fits 64
            // bits. The value handed to v already includes the current digit.
            if (v64 >= 10000000000000000ULL) {
                small = false;
                v = v64;
            }
        } else if (fits) {
            v = v * 100 + static_cast<unsigned>(digit);
            // Once the value reaches 2^96, v is no longer updated and must not be used; the digit
            // text still gets its remaining digits.
            fits = v < k_two_pow_96;
        }
    }
    if (small) v = v64;
    // Positive exponents count up from 0xC1 (0), so 0xC2 is 1 and 0xC0 is -1. Negative numbers run
    // the other way from 0x3E (0), so 0x3D is -1. The narrowing to eight signed bits makes the
    // wrapped sums come out as small signed values.
    const int e = negative ? static_cast<int8_t>(static_cast<uint8_t>(b[0] - 62))
                           : static_cast<int8_t>(static_cast<uint8_t>(b[0] + 63));
    out.exponent = e;

    if (!negative) {
        // Digits behind the decimal point: "012345" with e = 1 has 6 - 2 - 2 = 2, so mantissa
        // 12345 means 123.45. A negative scale means trailing zeros that are not stored, as in
        // "01" with e = 3 for 1000000, and such a value becomes a double.
        long scale = static_cast<long>(s.size()) - 2L * e - 2L;
        if (fits && e >= 0 && scale >= 0 && scale <= 28) {
            ora_decimal dec;
            dec.lo = static_cast<uint64_t>(v);
            dec.hi = static_cast<uint32_t>(v >> 64);
            dec.negative = false;
            dec.scale = static_cast<uint8_t>(scale);
            out.kind = number_kind::decimal;
            out.dec = dec;
            return decode_status::ok;
        }
        out.kind = number_kind::real;
        out.real = digits_to_double(s, e);
        return decode_status::ok;
    }
    out.kind = number_kind::real;
    // The stored exponent of a negative number has the opposite sign, so it is turned round here.
    // Bytes 3D 64 4E 66 give "0123" and -1, read as 01.23e2, hence -123.
    out.real = -digits_to_double(s, -e);
    return decode_status::ok;
}

bool decode_small_decimal(const uint8_t* b, size_t n, ora_decimal& out) {
    // Positive (the first byte above 0x80, the stored zero aside) and a whole exponent
    // e >= 0: bytes C1 and up.
    if (b == nullptr || n < 2 || n > 9 || b[0] < 0xC1) return false;
    // Eight digit pairs stay below 10^16, so 64 bits are enough without an overflow test and the
    // high part is zero.
    uint64_t v = 0;
    for (size_t i = 1; i < n; ++i) {
        const int digit = int(b[i]) - 1;
        if (digit < 0 || digit > 99) return false;
        v = v * 100 + static_cast<unsigned>(digit);
    }
    const int e = static_cast<int8_t>(static_cast<uint8_t>(b[0] + 63));
    // The scale of the digit text "d0d1.d2d3..." times 100^e, as decode_number counts it.
    const long scale = 2L * static_cast<long>(n - 1) - 2L * e - 2L;
    // The same limits as in decode_number. `out` has not been touched yet, so the caller can go on
    // to decode_number after a false.
    if (e < 0 || scale < 0 || scale > 28) return false;
    out.lo = v;
    out.hi = 0;
    out.scale = static_cast<uint8_t>(scale);
    out.negative = false;
    return true;
}

decode_status decode_ieee754(const uint8_t* b, size_t n, ora_ieee& out) {
    out = ora_ieee{};
    if (b == nullptr || (n != 4 && n != 8)) return decode_status::damaged;
    if (b[0] == 0x80) {
        bool all_zero = true;
        for (size_t i = 1; i < n; ++i) all_zero = all_zero && b[i] == 0;
        if (all_zero) {
            out.kind = ieee_kind::zero;
            return decode_status::ok;
        }
    }
    // Oracle flips the sign bit of positive values and inverts all bits of
    // negative ones, so that the bytes sort like the numbers.
    const bool positive = (b[0] & 0x80) != 0;
    uint8_t v[8];
    // The stored float bytes BF 80 00 00 have the top bit set and become 3F 80 00 00, which is
    // 1.0. The bytes 40 7F FF FF have it clear and invert to BF 80 00 00, which is -1.0.
    for (size_t i = 0; i < n; ++i) v[i] = positive ? b[i] : static_cast<uint8_t>(~b[i]);
    if (positive) v[0] &= 0x7F;
    else v[0] |= 0x80;
    out.kind = ieee_kind::real;
    if (n == 8) {
        uint64_t bits = 0;
        for (size_t i = 0; i < 8; ++i) bits = (bits << 8) | v[i];
        double d;
        // The bits are assembled by shifts, so the machine's byte order does not matter, and
        // memcpy reinterprets them without breaking the aliasing rules.
        std::memcpy(&d, &bits, sizeof d);
        out.real = d;
    } else {
        uint32_t bits = be32(v);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        out.real = static_cast<double>(f);
    }
    return decode_status::ok;
}

int days_in_month(int year, int month) {
    static const int k_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Zero days for an impossible month makes any day from 1 up too large for a caller that
    // compares with it.
    if (month < 1 || month > 12) return 0;
    if (month == 2) {
        // Year 0 is treated as year 1, so its February has 28 days although 0 is divisible by 400.
        int y = year == 0 ? 1 : year;
        bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return leap ? 29 : 28;
    }
    return k_days[month - 1];
}

namespace {

// Time byte: the stored value is the field plus one; a zero or "negative"
// byte reads as 0.
int time_field(uint8_t byte) { return static_cast<int8_t>(byte) <= 0 ? 0 : int(byte) - 1; }

date_status fill_date(const uint8_t* b, bool with_time, ora_datetime& out) {
    out = ora_datetime{};
    // Century and year of the century are each stored with 100 added: bytes 120 and 124 give 2024.
    out.year = (static_cast<uint8_t>(b[0] - 100)) * 100 + static_cast<uint8_t>(b[1] - 100);
    out.month = b[2];
    out.day = b[3];
    if (with_time) {
        out.hour = time_field(b[4]);
        out.minute = time_field(b[5]);
        out.second = time_field(b[6]);
    }
    // Impossible fields are tested before the year range, so a value with both faults counts as
    // damaged. A result of out_of_range therefore has usable fields in `out`.
    if (out.month < 1 || out.month > 12 || out.day < 1 || out.day > days_in_month(out.year, out.month) ||
        out.hour > 23 || out.minute > 59 || out.second > 59)
        return date_status::damaged;
    if (out.year < 100 || out.year > 9999) return date_status::out_of_range;
    return date_status::ok;
}

}  // namespace

date_status decode_date(const uint8_t* b, size_t n, ora_datetime& out) {
    out = ora_datetime{};
    if (b == nullptr) return date_status::damaged;
    if (n == 7) return fill_date(b, true, out);
    if (n == 4) return fill_date(b, false, out);
    return date_status::damaged;
}

date_status decode_timestamp(const uint8_t* b, size_t n, ora_datetime& out) {
    out = ora_datetime{};
    if (b == nullptr || n < 7 || n > 254) return date_status::damaged;
    date_status st = fill_date(b, true, out);
    // An out_of_range year does not stop here: the fraction is still read and the status is
    // returned at the end.
    if (st == date_status::damaged) return st;
    if (n > 9) {
        uint8_t ns[4] = {0, 0, 0, 0};
        // With ten bytes the fourth byte of the fraction is absent and counts as zero.
        for (size_t i = 0; i < 4 && 7 + i < n; ++i) ns[i] = b[7 + i];
        uint32_t nanos = be32(ns);
        if (nanos > 999999999u) return date_status::damaged;
        out.milliseconds = static_cast<int>(nanos / 1000000u);
        // Both fields come from the whole fraction, so they must not be added: 123456789
        // nanoseconds give 123 milliseconds and 123456 microseconds.
        out.microseconds = static_cast<int>(nanos / 1000u);
    }
    return st;
}

std::string decode_interval(const uint8_t* b, size_t n) {
    char buf[64];
    if (b != nullptr && n == 11) {
        // The four-byte fields are stored with 2^31 added and the one-byte fields with 60, so
        // 0x7FFFFFFF days is -1 and an hour byte of 58 is -2.
        int64_t days = static_cast<int64_t>(be32(b)) - 0x80000000LL;
        int hours = int(b[4]) - 60;
        int minutes = int(b[5]) - 60;
        int seconds = int(b[6]) - 60;
        int64_t micros = (static_cast<int64_t>(be32(b + 7)) - 0x80000000LL) / 1000;
        // Each field carries its own sign. One negative field puts a single minus in front, and
        // the magnitudes are printed after it. The fraction is cut to microseconds first, so a
        // smaller negative rest gives no sign.
        bool neg = days < 0 || hours < 0 || minutes < 0 || seconds < 0 || micros < 0;
        auto abs64 = [](int64_t v) { return v < 0 ? -v : v; };
        std::snprintf(buf, sizeof buf, "%s%lld %02d:%02d:%02d.%06lld", neg ? "-" : "",
                      static_cast<long long>(abs64(days)), static_cast<int>(abs64(hours)),
                      static_cast<int>(abs64(minutes)), static_cast<int>(abs64(seconds)),
                      static_cast<long long>(abs64(micros)));
        return buf;
    }
    if (b != nullptr && n == 5) {
        int64_t years = static_cast<int64_t>(be32(b)) - 0x80000000LL;
        int months = int(b[4]) - 60;
        bool neg = years < 0 || months < 0;
        std::snprintf(buf, sizeof buf, "%s%lld-%02d", neg ? "-" : "+",
                      static_cast<long long>(years < 0 ? -years : years), months < 0 ? -months : months);
        return buf;
    }
    return "INTER";
}

std::u16string utf16be_text(const uint8_t* b, size_t n) {
    std::u16string out;
    if (b == nullptr) return out;
    out.reserve(n / 2);
    for (size_t i = 0; i + 1 < n; i += 2) {
        char16_t c = static_cast<char16_t>((uint16_t(b[i]) << 8) | b[i + 1]);
        // Text ends at the first zero unit. Other units are copied unchanged, so surrogate pairs
        // stay as two units.
        if (c == 0) break;
        out.push_back(c);
    }
    return out;
}

std::u16string utf16le_text(const uint8_t* b, size_t n) {
    std::u16string out;
    if (b == nullptr) return out;
    out.reserve(n / 2);
    for (size_t i = 0; i + 1 < n; i += 2) {
        char16_t c = static_cast<char16_t>((uint16_t(b[i + 1]) << 8) | b[i]);
        if (c == 0) break;
        out.push_back(c);
    }
    return out;
}

bool is_ascii(const uint8_t* b, size_t n) {
    // Eight bytes at a time, then the rest.
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // memcpy allows any alignment of b, and the mask is the same in every byte, so the
        // machine's byte order does not matter.
        uint64_t w;
        std::memcpy(&w, b + i, sizeof w);
        if ((w & 0x8080808080808080ULL) != 0) return false;
    }
    for (; i < n; ++i)
        if (b[i] >= 0x80) return false;
    return true;
}

size_t until_nul(const uint8_t* b, size_t n) {
    // memchr must not be given a null pointer, even for a length of zero.
    if (b == nullptr) return 0;
    const void* z = std::memchr(b, 0, n);
    return z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - b) : n;
}

}  // namespace zvn_scalar
