// Decoded Oracle scalars as field values; see zorvane_rowval.h.
#include "ZVN/zorvane_rowval.h"

#include <cmath>
#include <cstdio>

#include "TK/tk_utils.h"

namespace zvn_rowval {

// Turns decoded Oracle NUMBERs, dates and byte strings into OLE variants. The from_ functions
// return a new value and the set_ functions write the same result into one that exists, so the
// switches of from_number and set_number must change together, while both date forms share
// make_date. For an integer column, set_integer is the short way; when it returns false, the
// number goes through from_number and to_integer_type, which converts it or raises. No state is
// kept between calls.
ole_variant from_number(const zvn_scalar::ora_number& num) {
    switch (num.kind) {
    case zvn_scalar::number_kind::zero:
        return ole_variant(static_cast<int>(0));
    case zvn_scalar::number_kind::decimal: {
        DECIMAL dec{};
        dec.scale = num.dec.scale;
        dec.sign = num.dec.negative ? DECIMAL_NEG : 0;
        dec.Hi32 = num.dec.hi;
        dec.Lo64 = num.dec.lo;
        return ole_variant(dec);
    }
    case zvn_scalar::number_kind::real:
        break;
    }
    // The real kind leaves the switch by its break, so this return also ends the path of a kind
    // that no case lists.
    return ole_variant(num.real);
}

void set_number(ole_variant& out, const zvn_scalar::ora_number& num) {
    switch (num.kind) {
    case zvn_scalar::number_kind::zero:
        out.set_i4(0);
        return;
    case zvn_scalar::number_kind::decimal: {
        DECIMAL dec{};
        dec.scale = num.dec.scale;
        dec.sign = num.dec.negative ? DECIMAL_NEG : 0;
        dec.Hi32 = num.dec.hi;
        dec.Lo64 = num.dec.lo;
        out.set_decimal(dec);
        return;
    }
    case zvn_scalar::number_kind::real:
        break;
    }
    out.set_r8(num.real);
}

bool set_integer(ole_variant& out, const zvn_scalar::ora_number& num, VARTYPE vt) {
    uint64_t v = 0;
    if (num.kind == zvn_scalar::number_kind::decimal) {
        // A scale other than 0 is refused even if the value is whole: 50 with scale 1 is 5, but
        // takes the longer way. A non-zero hi means at least 2^64, beyond every type here.
        if (num.dec.scale != 0 || num.dec.hi != 0 || num.dec.negative) return false;
        v = num.dec.lo;
    } else if (num.kind != zvn_scalar::number_kind::zero) {
        return false;
    }
    // v is unsigned and the sign is already excluded, so only upper limits need a test. The stored
    // zero arrives as v = 0 and passes them all. For VT_I2, 32767 is set and 32768 returns false.
    switch (vt) {
    case VT_I1:
        if (v > 127) return false;
        out.set_i1(static_cast<signed char>(v));
        return true;
    case VT_I2:
        if (v > 32767) return false;
        out.set_i2(static_cast<int16_t>(v));
        return true;
    case VT_I4:
        if (v > 2147483647u) return false;
        out.set_i4(static_cast<int32_t>(v));
        return true;
    case VT_I8:
        if (v > 9223372036854775807ull) return false;
        out.set_i8(static_cast<int64_t>(v));
        return true;
    default:
        return false;
    }
}

namespace {

// The nearest integer, halves away from zero, as change_type rounds doubles.
bool fits(double d, double lo, double hi) {
    if (std::isnan(d)) return false;
    // Rounding comes before the range test, so for VT_I2 32767.4 becomes 32767 and fits, while
    // 32767.5 becomes 32768 and does not.
    const double r = std::round(d);
    return r >= lo && r <= hi;
}

}  // namespace

ole_variant to_integer_type(ole_variant value, VARTYPE vt) {
    const VARTYPE from = value.get_type();
    if (from == VT_R8) {
        const double d = value.to_double();
        bool ok = true;
        switch (vt) {
        case VT_I2:
            ok = fits(d, -32768.0, 32767.0);
            break;
        case VT_I4:
            ok = fits(d, -2147483648.0, 2147483647.0);
            break;
        case VT_I8:
            // 2^63 itself is out of range; every double below it fits.
            ok = !std::isnan(d) && std::round(d) >= -9223372036854775808.0 &&
                 std::round(d) < 9223372036854775808.0;
            break;
        default:
            break;  // VT_I1 leaves a double as it is
        }
        if (!ok) throw ole_cast_exception();
    }
    if (vt == VT_I8) {
        // The decimal is converted first so that an overflow raises here, before to_i8 reads the
        // result. A double was range-checked above and goes to to_i8 directly.
        if (from == VT_DECIMAL) value.change_type(VT_I8);  // raises on overflow
        return ole_variant(static_cast<long long>(value.to_i8()));
    }
    value.change_type(vt);
    return value;
}

namespace {

// The date's fields as the OLE date type holds them; see from_date.
ole_date make_date(zvn_scalar::date_status status, zvn_scalar::ora_datetime d, date_note& note,
                   bool& none);

}  // namespace

ole_variant from_date(zvn_scalar::date_status status, zvn_scalar::ora_datetime d, date_note& note) {
    bool none = false;
    const ole_date date = make_date(status, d, note, none);
    if (none) return ole_variant();
    return ole_variant(date);
}

// The date is built before out is touched, so a date error leaves the old value in place.
void set_date(ole_variant& out, zvn_scalar::date_status status, zvn_scalar::ora_datetime d,
              date_note& note) {
    bool none = false;
    const ole_date date = make_date(status, d, note, none);
    if (none) out.set_empty();
    else out.set_date_value(date);
}

namespace {

// Takes d by value because a two-digit year is rewritten in it. With none set, the returned date
// is only a placeholder and the callers give an empty value instead.
ole_date make_date(zvn_scalar::date_status status, zvn_scalar::ora_datetime d, date_note& note,
                   bool& none) {
    note = date_note::none;
    if (status == zvn_scalar::date_status::out_of_range) {
        if (d.year > 9999) {
            note = date_note::past_9999;
            none = true;
            return ole_date();
        }
        // Years 0-99 mean what SystemTimeToVariantTime makes of them; the fields are
        // given that year, so that the date and its text agree.
        d.year += d.year < 30 ? 2000 : 1900;
        // Tested after the year is shifted, since the length of February depends on it: 29
        // February of year 24 becomes 2024 and passes, that of year 23 becomes 2023 and raises.
        if (d.day > zvn_scalar::days_in_month(d.year, d.month))
            throw tk_exception("Can't read record. Date error.", 0);
        note = date_note::two_digit_year;
    } else if (status != zvn_scalar::date_status::ok) {
        throw tk_exception("Can't read record. Date error.", 0);
    }
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(d.year);
    st.wMonth = static_cast<WORD>(d.month);
    st.wDay = static_cast<WORD>(d.day);
    st.wHour = static_cast<WORD>(d.hour);
    st.wMinute = static_cast<WORD>(d.minute);
    st.wSecond = static_cast<WORD>(d.second);
    st.wMilliseconds = static_cast<WORD>(d.milliseconds);
    ole_date date(st);
    // SYSTEMTIME holds nothing finer than milliseconds, so the microseconds are set on the
    // finished date; without this line they would be lost.
    date.microseconds = d.microseconds;
    return date;
}

}  // namespace

ole_variant from_bytes(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return ole_variant();
    return ole_variant(static_cast<uint32_t>(bytes.size()), bytes.data());
}

}  // namespace zvn_rowval
