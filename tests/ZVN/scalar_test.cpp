// Oracle scalar storage formats decoded from bytes: NUMBER, binary floats,
// DATE, TIMESTAMP, INTERVAL and the UTF-16 helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ZVN/zorvane_scalar.h"

using namespace zvn_scalar;
using bytes = std::vector<uint8_t>;

namespace {

// Checks how stored Oracle scalar bytes turn into values and which byte strings are refused. Each
// table of named vectors goes through a parameterised fixture: one case at a time reaches the test
// body, which checks the status, where the decoder gives one, before it reads any decoded field.
// Plain tests beside the tables cover length limits, damaged bytes and a cross-check of two NUMBER
// decoders over generated input. The tests share no state, so their order does not matter. A
// case's name becomes part of its test name, so within one table it must be unique and hold only
// letters, digits and underscores.
struct number_case {
    const char* name;
    bytes in;
    number_kind kind;
    std::string decimal;  // expected text of a decimal
    // Compared only when kind is real; the zero and decimal rows carry a plain 0 here that nothing
    // reads.
    double real;          // expected double
};

// The instantiated tests run under the suite name Vectors/NumberDecode, so the plain
// TEST(NumberDecode, ...) cases below, which use another fixture class, do not clash with them.
class NumberDecode : public ::testing::TestWithParam<number_case> {};

TEST_P(NumberDecode, GivesKindAndValue) {
    const auto& c = GetParam();
    ora_number n;
    ASSERT_EQ(decode_number(c.in.data(), c.in.size(), n), decode_status::ok);
    ASSERT_EQ(n.kind, c.kind);
    // The text comparison also fixes the scale: 12.50 must keep its trailing zero. For kind zero
    // there is no value to compare, the kind is the whole result.
    if (c.kind == number_kind::decimal) {
        EXPECT_EQ(decimal_to_string(n.dec), c.decimal);
    } else if (c.kind == number_kind::real) {
        EXPECT_DOUBLE_EQ(n.real, c.real);
    }
}

// Each byte 0x64 is 100 and stands for the digit pair 99, so 19 of them give 38 digits. That is
// far above 2^96 - 1, which has 29 digits, so the vector expects a double instead of a decimal.
bytes thirty_eight_nines() {
    bytes b{0xD3};
    for (int i = 0; i < 19; ++i) b.push_back(0x64);
    return b;
}

// Positive numbers store an exponent byte and then base-100 digits plus one: in d123_45 the bytes
// 0x02, 0x18, 0x2E are 1, 23, 45, and 0xC2 puts the point after the second pair, giving 123.45.
// Negative ones store 101 minus the digit and end in 0x66, so 0x60 in minus_five is 101 - 96 = 5.
// The expected kind matters as much as the value: the negative rows, the one below 1 and those
// with unstored trailing zeros, such as 100, must come back as real.
INSTANTIATE_TEST_SUITE_P(
    Vectors, NumberDecode,
    ::testing::Values(
        number_case{"zero", {0x80}, number_kind::zero, "", 0},
        number_case{"zero_padded", {0x80, 0x00, 0x00}, number_kind::zero, "", 0},
        number_case{"one", {0xC1, 0x02}, number_kind::decimal, "1", 0},
        number_case{"hundred_short_digits", {0xC2, 0x02}, number_kind::real, "", 100.0},
        number_case{"half", {0xC0, 0x33}, number_kind::real, "", 0.5},
        number_case{"d123_45", {0xC2, 0x02, 0x18, 0x2E}, number_kind::decimal, "123.45", 0},
        number_case{"d12_50", {0xC1, 0x0D, 0x33}, number_kind::decimal, "12.50", 0},
        number_case{"minus_one", {0x3E, 0x64, 0x66}, number_kind::real, "", -1.0},
        number_case{"minus_five", {0x3E, 0x60, 0x66}, number_kind::real, "", -5.0},
        number_case{"minus_123_45", {0x3D, 0x64, 0x4E, 0x38, 0x66}, number_kind::real, "", -123.45},
        number_case{"twentythree_digits",
                    {0xCC, 0x02, 0x18, 0x2E, 0x44, 0x5A, 0x02, 0x18, 0x2E, 0x44, 0x5A, 0x02, 0x18},
                    number_kind::decimal,
                    "12345678901234567890123",
                    0},
        number_case{"int64_max",
                    {0xCA, 0x0A, 0x17, 0x22, 0x49, 0x04, 0x45, 0x37, 0x4E, 0x3B, 0x08},
                    number_kind::decimal,
                    "9223372036854775807",
                    0},
        number_case{"gtype_2001", {0xC2, 0x15, 0x02}, number_kind::decimal, "2001", 0},
        // Large values whose trailing zero digits are not stored keep their
        // magnitude (no clamp to 0).
        number_case{"ten_pow_20", {0xCB, 0x02}, number_kind::real, "", 1e20},
        number_case{"ten_pow_19", {0xCA, 0x0B}, number_kind::real, "", 1e19},
        number_case{"thirty_eight_nines", thirty_eight_nines(), number_kind::real, "",
                    9.9999999999999999999999999999999999999e37},
        number_case{"minus_big", {0x35, 0x5B, 0x66}, number_kind::real, "", -1e19}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NumberDecode, NegativeOfTwentyDigitsHasNoTerminator) {
    // -1234567890123456789012345678901234567890 (20 base-100 digits) has no 0x66.
    bytes b{static_cast<uint8_t>(62 - 19)};
    const int digits[20] = {12, 34, 56, 78, 90, 12, 34, 56, 78, 90,
                            12, 34, 56, 78, 90, 12, 34, 56, 78, 90};
    // Digits are stored as complements, so 12 becomes 89 and 90 becomes 11.
    for (int d : digits) b.push_back(static_cast<uint8_t>(101 - d));
    ora_number n;
    ASSERT_EQ(decode_number(b.data(), b.size(), n), decode_status::ok);
    // Two decimal digits per stored pair, 20 * 2 = 40. A decoder that took the last byte for a
    // terminator would lose a pair here.
    EXPECT_EQ(n.digits.size(), 40u);
    EXPECT_EQ(n.kind, number_kind::real);
    // The ratio is compared because neighbouring doubles near 1e39 lie about 1e23 apart, so an
    // absolute tolerance of 1e-15 would demand exact equality.
    EXPECT_NEAR(n.real / -1.2345678901234567890e39, 1.0, 1e-15);
}

TEST(NumberDecode, DamagedBytesAreReported) {
    const bytes cases[] = {
        {},               // empty
        {0xC1},           // sign byte only (Oracle's infinity form)
        {0xC1, 0x00},     // digit byte 0 gives digit -1
        {0xC1, 0x66},     // digit 101
        {0x3E, 0x66},     // a negative number of only its terminator
        bytes(23, 0xC1),  // more than 22 bytes
    };
    // The empty case passes size 0, possibly with a null data pointer, so the length has to be
    // checked before the first byte is read.
    for (const auto& c : cases) {
        ora_number n;
        EXPECT_EQ(decode_number(c.data(), c.size(), n), decode_status::damaged) << c.size();
    }
}

// The short way agrees with decode_number wherever it answers: over the vectors above and
// every short byte string a generator draws (signs, exponents, digit bytes in and out of range).
TEST(NumberDecode, SmallDecimalAgreesWithTheFullDecoder) {
    std::vector<bytes> cases = {{0x80},
                                {0xC1, 0x02},
                                {0xC2, 0x02},
                                {0xC0, 0x33},
                                {0xC2, 0x02, 0x18, 0x2E},
                                {0xC1, 0x0D, 0x33},
                                {0x3E, 0x64, 0x66},
                                {0xC1, 0x00},
                                {0xC1, 0x65},
                                {0xC1, 0x66},
                                {0xFF, 0x02},
                                {0xCE, 0x02, 0x02},
                                {0xC1},
                                {}};
    // A fixed seed makes every run draw the same strings, so a failure can be repeated. The
    // unsigned arithmetic wraps modulo 2^32 by definition, and the middle bits are returned
    // because the low bits of such a generator repeat quickly.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (int i = 0; i < 200000; ++i) {
        // Lengths run from 1 to 10 bytes, so up to nine digit pairs, one more than the short
        // decoder has to take.
        bytes b(1 + next() % 10);
        // Every third string gets any first byte at all; the rest get 0xC0 to 0xD7, around and
        // above the exponent of small positive numbers, so that many of them decode.
        b[0] = static_cast<uint8_t>(i % 3 == 0 ? next() : 0xC0 + next() % 24);
        // Every fifth string gets free digit bytes, many of them invalid. The others get 1 to 100,
        // which are the valid pairs 0 to 99.
        for (std::size_t k = 1; k < b.size(); ++k)
            b[k] = static_cast<uint8_t>(i % 5 == 0 ? next() : 1 + next() % 100);
        cases.push_back(b);
    }
    int taken = 0;
    for (const bytes& b : cases) {
        ora_decimal d;
        ora_number n;
        const decode_status st = decode_number(b.data(), b.size(), n);
        // A false result means only that the short way declines, not that the bytes are damaged.
        // The bound of 9 below is one exponent byte plus eight pairs: a decimal that short must
        // not be declined.
        if (!decode_small_decimal(b.data(), b.size(), d)) {
            // Only numbers of up to eight digit pairs may be left to the full decoder
            // while being decimals there; the others are simply not small.
            if (st == decode_status::ok && n.kind == number_kind::decimal)
                EXPECT_TRUE(b.size() > 9) << decimal_to_string(n.dec);
            continue;
        }
        ++taken;
        // Once the short way has answered, the full decoder must accept the same bytes as a
        // decimal; an answer for damaged input would fail here.
        ASSERT_EQ(st, decode_status::ok);
        ASSERT_EQ(n.kind, number_kind::decimal);
        // The raw fields are compared, not the text or value, so 12.5 with scale 1 and 12.50 with
        // scale 2 would count as different.
        EXPECT_EQ(d.lo, n.dec.lo);
        EXPECT_EQ(d.hi, n.dec.hi);
        EXPECT_EQ(d.scale, n.dec.scale);
        EXPECT_EQ(d.negative, n.dec.negative);
    }
    // Ensures the field comparisons ran on a large sample; without it, a generator change that
    // seldom drew small decimals would go unnoticed.
    EXPECT_GT(taken, 10000);
}

TEST(DecimalDigits, BoundaryAtTwoPow96) {
    ora_decimal d;
    EXPECT_TRUE(parse_decimal_digits("79228162514264337593543950335", d));  // 2^96 - 1
    EXPECT_EQ(decimal_to_string(d), "79228162514264337593543950335");
    // One above the largest 96-bit value has to be refused, not wrapped round to 0.
    EXPECT_FALSE(parse_decimal_digits("79228162514264337593543950336", d));
    // The same d is used again, so the text 12 also shows that parsing starts afresh and drops
    // leading zeros.
    EXPECT_TRUE(parse_decimal_digits("000012", d));
    EXPECT_EQ(decimal_to_string(d), "12");
    // No digits at all is a failure, not zero.
    EXPECT_FALSE(parse_decimal_digits("", d));
    EXPECT_FALSE(parse_decimal_digits("1a", d));
}

struct ieee_case {
    const char* name;
    bytes in;
    ieee_kind kind;
    double value;
};

class IeeeDecode : public ::testing::TestWithParam<ieee_case> {};

TEST_P(IeeeDecode, GivesValue) {
    const auto& c = GetParam();
    ora_ieee v;
    ASSERT_EQ(decode_ieee754(c.in.data(), c.in.size(), v), decode_status::ok);
    ASSERT_EQ(v.kind, c.kind);
    // NaN is unequal to itself, so it needs its own check. Other values are compared exactly,
    // since widening a float to double loses nothing.
    if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(v.real));
    else EXPECT_EQ(v.real, c.value);
}

// The stored form sorts bytewise: positive values have the sign bit flipped, negative ones have
// all bits inverted. So 1.5f, 3F C0 00 00, is stored as BF C0 00 00, and -1.5f, BF C0 00 00, as 40
// 3F FF FF. Stored zero is expected with a kind of its own.
INSTANTIATE_TEST_SUITE_P(
    Vectors, IeeeDecode,
    ::testing::Values(
        ieee_case{"float_1_5", {0xBF, 0xC0, 0x00, 0x00}, ieee_kind::real, 1.5},
        ieee_case{"double_1_5", {0xBF, 0xF8, 0, 0, 0, 0, 0, 0}, ieee_kind::real, 1.5},
        ieee_case{"stored_zero", {0x80, 0x00, 0x00, 0x00}, ieee_kind::zero, 0.0},
        ieee_case{"double_0_1", {0xBF, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}, ieee_kind::real, 0.1},
        ieee_case{"double_2", {0xC0, 0, 0, 0, 0, 0, 0, 0}, ieee_kind::real, 2.0},
        ieee_case{"float_minus_1_5", {0x40, 0x3F, 0xFF, 0xFF}, ieee_kind::real, -1.5},
        ieee_case{
            "double_minus_1_5", {0x40, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ieee_kind::real, -1.5},
        ieee_case{"float_inf",
                  {0xFF, 0x80, 0x00, 0x00},
                  ieee_kind::real,
                  std::numeric_limits<double>::infinity()},
        ieee_case{"float_minus_inf",
                  {0x00, 0x7F, 0xFF, 0xFF},
                  ieee_kind::real,
                  -std::numeric_limits<double>::infinity()},
        ieee_case{"double_nan", {0xFF, 0xF8, 0, 0, 0, 0, 0, 0}, ieee_kind::real, std::nan("")},
        ieee_case{"float_smallest_subnormal",
                  {0x80, 0x00, 0x00, 0x01},
                  ieee_kind::real,
                  1.401298464324817e-45}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IeeeDecode, OnlyFourAndEightBytes) {
    for (size_t n : {0u, 1u, 3u, 5u, 7u, 9u}) {
        // The filler is an ordinary leading byte, so the length alone is the reason for refusal.
        bytes b(n, 0xBF);
        ora_ieee v;
        EXPECT_EQ(decode_ieee754(b.data(), b.size(), v), decode_status::damaged) << n;
    }
}

struct date_case {
    const char* name;
    bytes in;
    bool timestamp;
    date_status status;
    ora_datetime expect;
};

class DateDecode : public ::testing::TestWithParam<date_case> {};

TEST_P(DateDecode, GivesFields) {
    const auto& c = GetParam();
    ora_datetime d;
    // The decoder must come from the case, because the length does not tell the types apart: both
    // accept 7 bytes.
    date_status st = c.timestamp ? decode_timestamp(c.in.data(), c.in.size(), d)
                                 : decode_date(c.in.data(), c.in.size(), d);
    ASSERT_EQ(st, c.status);
    // The status already matched, so this leaves only the cases meant to fail, whose expected
    // fields are empty.
    if (st != date_status::ok) return;
    EXPECT_EQ(d.year, c.expect.year);
    EXPECT_EQ(d.month, c.expect.month);
    EXPECT_EQ(d.day, c.expect.day);
    EXPECT_EQ(d.hour, c.expect.hour);
    EXPECT_EQ(d.minute, c.expect.minute);
    EXPECT_EQ(d.second, c.expect.second);
    // Both fields count the whole fraction and are not parts to be added: 0x075BCD15 is 123456789
    // ns, which gives 123 milliseconds and 123456 microseconds.
    EXPECT_EQ(d.milliseconds, c.expect.milliseconds);
    EXPECT_EQ(d.microseconds, c.expect.microseconds);
}

// Century and year are stored plus 100, and hour, minute and second plus 1: 0x77, 0xC7 is 19 and
// 99, and 0x18 is hour 23. Well-formed dates outside the years 100 to 9999 are out_of_range, while
// an impossible month, day, hour or length is damaged. Callers can thus tell an unsupported date
// from broken bytes.
INSTANTIATE_TEST_SUITE_P(
    Vectors, DateDecode,
    ::testing::Values(
        date_case{"end_of_1999",
                  {0x77, 0xC7, 0x0C, 0x1F, 0x18, 0x3C, 0x3C},
                  false,
                  date_status::ok,
                  {1999, 12, 31, 23, 59, 59, 0, 0}},
        date_case{"pure_date_leap",
                  {0x78, 0x7C, 0x02, 0x1D},
                  false,
                  date_status::ok,
                  {2024, 2, 29, 0, 0, 0, 0, 0}},
        date_case{"year_100",
                  {0x65, 0x64, 0x01, 0x01, 0x01, 0x01, 0x01},
                  false,
                  date_status::ok,
                  {100, 1, 1, 0, 0, 0, 0, 0}},
        date_case{"zero_time_bytes_read_as_zero",
                  {0x78, 0x7C, 0x01, 0x01, 0x00, 0x80, 0x01},
                  false,
                  date_status::ok,
                  {2024, 1, 1, 0, 0, 0, 0, 0}},
        // 4712 BC: the century byte is below 100.
        date_case{
            "bc_date", {0x35, 0x58, 0x01, 0x01, 0x01, 0x01, 0x01}, false, date_status::out_of_range, {}},
        date_case{
            "year_1", {0x64, 0x65, 0x01, 0x01, 0x01, 0x01, 0x01}, false, date_status::out_of_range, {}},
        date_case{"year_10000",
                  {0xC8, 0x64, 0x01, 0x01, 0x01, 0x01, 0x01},
                  false,
                  date_status::out_of_range,
                  {}},
        date_case{
            "month_13", {0x78, 0x7C, 0x0D, 0x01, 0x01, 0x01, 0x01}, false, date_status::damaged, {}},
        date_case{"feb_30", {0x78, 0x7C, 0x02, 0x1E}, false, date_status::damaged, {}},
        date_case{"day_0", {0x78, 0x7C, 0x02, 0x00}, false, date_status::damaged, {}},
        date_case{
            "hour_24", {0x78, 0x7C, 0x01, 0x01, 0x19, 0x01, 0x01}, false, date_status::damaged, {}},
        date_case{"length_5", {0x78, 0x7C, 0x01, 0x01, 0x01}, false, date_status::damaged, {}},
        date_case{"ts_nanos",
                  {0x78, 0x7C, 0x02, 0x1D, 0x0D, 0x1F, 0x3B, 0x07, 0x5B, 0xCD, 0x15},
                  true,
                  date_status::ok,
                  {2024, 2, 29, 12, 30, 58, 123, 123456}},
        date_case{"ts_no_fraction",
                  {0x78, 0x7C, 0x02, 0x1D, 0x0D, 0x1F, 0x3B},
                  true,
                  date_status::ok,
                  {2024, 2, 29, 12, 30, 58, 0, 0}},
        // Bytes past the length count as zero: 07 5B CD -> 0x075BCD00 ns.
        date_case{"ts_short_fraction",
                  {0x78, 0x7C, 0x02, 0x1D, 0x0D, 0x1F, 0x3B, 0x07, 0x5B, 0xCD},
                  true,
                  date_status::ok,
                  {2024, 2, 29, 12, 30, 58, 123, 123456}},
        date_case{"ts_too_short", {0x78, 0x7C, 0x02, 0x1D}, true, date_status::damaged, {}},
        date_case{"ts_nanos_too_big",
                  {0x78, 0x7C, 0x02, 0x1D, 0x0D, 0x1F, 0x3B, 0xFF, 0xFF, 0xFF, 0xFF},
                  true,
                  date_status::damaged,
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DateDecode, TimestampLengthLimits) {
    // Filling with 1 gives January 1st at 00:00:00, since the time bytes are stored plus 1. Only
    // the length passed in then decides between the two results.
    bytes b(255, 0x01);
    b[0] = 0x78;
    b[1] = 0x7C;
    ora_datetime d;
    EXPECT_EQ(decode_timestamp(b.data(), 255, d), date_status::damaged);
    EXPECT_EQ(decode_timestamp(b.data(), 254, d), date_status::ok);
    // The four fraction bytes are 16843009 ns, so 16843 microseconds; the 243 bytes after them
    // must not change the value.
    EXPECT_EQ(d.microseconds, 0x01010101 / 1000);
}

struct interval_case {
    const char* name;
    bytes in;
    const char* text;
};

class IntervalDecode : public ::testing::TestWithParam<interval_case> {};

TEST_P(IntervalDecode, GivesText) {
    const auto& c = GetParam();
    EXPECT_EQ(decode_interval(c.in.data(), c.in.size()), c.text);
}

// The length picks the form: 11 bytes for day to second, 5 for year to month, and anything else
// gives the text INTER. The leading four bytes are offset by 0x80000000 and the small fields by
// 60, so 0x3E is 2 hours. In a negative interval every field is negative, 0x3A being -2, yet the
// sign is printed once. Only year to month shows a plus sign.
INSTANTIATE_TEST_SUITE_P(
    Vectors, IntervalDecode,
    ::testing::Values(interval_case{"day_to_second",
                                    {0x80, 0, 0, 0x01, 0x3E, 0x3F, 0x40, 0x9D, 0xCD, 0x65, 0x00},
                                    "1 02:03:04.500000"},
                      interval_case{"negative_day_to_second",
                                    {0x7F, 0xFF, 0xFF, 0xFF, 0x3A, 0x39, 0x38, 0x62, 0x32, 0x9B, 0x00},
                                    "-1 02:03:04.500000"},
                      interval_case{"zero_day_to_second",
                                    {0x80, 0, 0, 0, 0x3C, 0x3C, 0x3C, 0x80, 0, 0, 0},
                                    "0 00:00:00.000000"},
                      interval_case{"year_to_month", {0x80, 0, 0, 0x02, 0x3F}, "+2-03"},
                      interval_case{"negative_year_to_month", {0x7F, 0xFF, 0xFF, 0xFE, 0x39}, "-2-03"},
                      interval_case{"other_length", {0x80, 0, 0}, "INTER"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf16Text, ByteOrdersAndZeroUnit) {
    // The letter after the zero unit must not appear in the text, which shows that decoding stops
    // there.
    const bytes be{0x00, 0x68, 0x00, 0x69, 0x00, 0x00, 0x00, 0x41};
    const bytes le{0x68, 0x00, 0x69, 0x00, 0x41};
    EXPECT_EQ(utf16be_text(be.data(), be.size()), u"hi");
    EXPECT_EQ(utf16le_text(le.data(), le.size()), u"hi");  // odd last byte dropped
    // until_nul counts single bytes, not UTF-16 units: the big-endian text starts with a zero
    // byte, and the little-endian one has its first zero at index 1.
    EXPECT_EQ(until_nul(be.data(), be.size()), 0u);
    EXPECT_EQ(until_nul(le.data(), le.size()), 1u);
}

}  // namespace
