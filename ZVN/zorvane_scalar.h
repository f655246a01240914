// Oracle's storage formats of scalar values, decoded from bytes in memory:
// NUMBER, BINARY_FLOAT/BINARY_DOUBLE, DATE, TIMESTAMP and the two INTERVAL
// kinds, plus UTF-16 byte-order helpers for long text. Pure functions: they
// know nothing of streams, records or OLE values; the row decoders
// (zorvane_reader_th) read the bytes and wrap the results. Every function
// checks its input length and reports damaged bytes by its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zvn_scalar {

// A 96-bit unsigned mantissa with a decimal scale, the shape of an OLE DECIMAL.
struct ora_decimal {
    uint64_t lo = 0;    // low 64 bits of the mantissa
    uint32_t hi = 0;    // high 32 bits of the mantissa
    uint8_t scale = 0;  // 0..28
    bool negative = false;
};

enum class number_kind {
    zero,     // the stored zero: an integer 0
    decimal,  // exact value in `dec`
    real,     // a double in `real`
};

struct ora_number {
    number_kind kind = number_kind::zero;
    ora_decimal dec;
    double real = 0.0;
    std::string digits;  // the base-100 digits printed two by two ("012345")
    int exponent = 0;    // e for positive numbers, k for negative ones
};

enum class decode_status {
    ok,
    damaged,  // the bytes are not a value of this kind
};

// Oracle NUMBER of n bytes (1..22). Positive numbers whose digit text parses
// as a DECIMAL with a scale of 0..28 come back as `decimal`; all others as a
// double computed from the digit text (never clamped).
decode_status decode_number(const uint8_t* b, size_t n, ora_number& out);

// The common case of decode_number without its digit text: a positive NUMBER of at most
// eight digit pairs that is a `decimal` there gives that decimal here (true); any other
// bytes give false, and decode_number decides.
bool decode_small_decimal(const uint8_t* b, size_t n, ora_decimal& out);

// Parse a text of decimal digits as an unsigned 96-bit integer, as the OLE
// decimal parser does for plain digit strings: fails (false) on an empty
// text, a non-digit, or a value of 2^96 or more.
bool parse_decimal_digits(const std::string& digits, ora_decimal& out);

// Text of a decimal, "123.45", "-0.5", locale independent.
std::string decimal_to_string(const ora_decimal& d);

enum class ieee_kind { zero, real };
struct ora_ieee {
    ieee_kind kind = ieee_kind::zero;
    double real = 0.0;
};

// BINARY_FLOAT (4 bytes) or BINARY_DOUBLE (8 bytes): big-endian IEEE 754 with
// the sign bit flipped for positive values and every bit inverted for
// negative ones. Any other length is damaged.
decode_status decode_ieee754(const uint8_t* b, size_t n, ora_ieee& out);

struct ora_datetime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
    int microseconds = 0;  // the full fraction; milliseconds is its truncation
};

enum class date_status {
    ok,
    out_of_range,  // a year outside 100..9999, which an OLE date cannot hold
    damaged,       // wrong length or impossible month/day/time fields
};

// DATE of 7 bytes (date and time) or 4 bytes (date only).
date_status decode_date(const uint8_t* b, size_t n, ora_datetime& out);

// TIMESTAMP of 7..254 bytes; bytes 7..10 (when present) hold nanoseconds.
date_status decode_timestamp(const uint8_t* b, size_t n, ora_datetime& out);

// INTERVAL DAY TO SECOND of 11 bytes: "%d %02d:%02d:%02d.%06d" with one sign
// in front ("-1 02:03:04.500000"). INTERVAL YEAR TO MONTH of 5 bytes:
// "+Y-MM" / "-Y-MM". Other lengths give the placeholder text "INTER".
std::string decode_interval(const uint8_t* b, size_t n);

// Days in a month of the Gregorian calendar.
int days_in_month(int year, int month);

// UTF-16 code units from bytes, up to the first zero unit; an odd last byte
// is dropped.
std::u16string utf16be_text(const uint8_t* b, size_t n);
std::u16string utf16le_text(const uint8_t* b, size_t n);

// Length of the bytes up to the first zero byte (at most n).
size_t until_nul(const uint8_t* b, size_t n);
// Whether all n bytes are below 0x80.
bool is_ascii(const uint8_t* b, size_t n);

}  // namespace zvn_scalar
