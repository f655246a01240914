// Decoded Oracle scalars (zorvane_scalar.h) as field values: the OLE value types
// the row decoders hand out, and the change of a NUMBER to a column's integer type.
#pragma once

#include <string>
#include <vector>

#include "OLE/ole_var.h"
#include "ZVN/zorvane_scalar.h"

namespace zvn_rowval {

// VT_I4 0 for the stored zero, VT_DECIMAL for exact values, VT_R8 otherwise.
ole_variant from_number(const zvn_scalar::ora_number& num);

// The same value set into `out` (a field being refilled), with no temporary.
void set_number(ole_variant& out, const zvn_scalar::ora_number& num);

// An integer column's value set into `out` when the NUMBER is one that the type holds
// exactly (the stored zero, or a whole positive decimal in the type's range): what
// to_integer_type(from_number(num), vt) gives. False, with `out` untouched, for any
// other number, which takes that way.
bool set_integer(ole_variant& out, const zvn_scalar::ora_number& num, VARTYPE vt);

// A NUMBER's value changed to an integer column's type (VT_I1, VT_I2, VT_I4, VT_I8).
// A value that the type cannot hold raises ole_cast_exception (level 0); it never
// wraps around or reads as 0.
ole_variant to_integer_type(ole_variant value, VARTYPE vt);

// How a date was taken when its fields could not stand as they are.
enum class date_note {
    none,
    two_digit_year,  // a year below 100, read as 2000-2029 (0-29) or 1930-1999 (30-99)
    past_9999,       // a year above 9999 (every date before the year 1 too): NULL
};

// VT_DATE from decoded fields. A year below 100 is read as a two-digit year, as the
// OLE date conversion reads it, and a year above 9999 gives NULL; `note` says which
// happened. Damaged fields raise the level-0 "Can't read record. Date error.".
ole_variant from_date(zvn_scalar::date_status status, zvn_scalar::ora_datetime d, date_note& note);

// The same date set into `out`.
void set_date(ole_variant& out, zvn_scalar::date_status status, zvn_scalar::ora_datetime d,
              date_note& note);

// A byte array (VT_ARRAY | VT_UI1); no bytes give an empty value.
ole_variant from_bytes(const std::vector<uint8_t>& bytes);

}  // namespace zvn_rowval
