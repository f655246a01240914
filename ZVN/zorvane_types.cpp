// Oracle column types (see zorvane_types.h).
#include "ZVN/zorvane_types.h"

#include <charconv>
#include <vector>

#include "ZVN/zorvane_base.h"
#include "ZVN/zorvane_stream.h"

t_orcale_ftd::t_orcale_ftd(int32_t size, int32_t ora_type_, const std::u16string& name, VARTYPE vartype,
                           bool not_null, const ole_variant& default_value)
    : t_ftd(size, name, vartype, not_null, false, default_value, 0), ora_type(ora_type_) {
    ZVN_TRACE(1, "t_orcale_ftd::ctor");
}

// The character set matters only for the character codes of the first two groups, where UTF-16
// selects the national type; all other codes ignore it. A code not listed gives ora_unknown and no
// error, so callers have to be ready for it.
int32_t t_orcale_ftd::native2oratype(int32_t native_type, uint16_t charset_id) {
    ZVN_TRACE(1, "t_orcale_ftd::native2oratype(%d)", native_type);
    const bool national = charset_id == zv_charset_utf16;
    switch (native_type) {
    case 1:
    case 5:
    case 9:
    case 97:
        return national ? ora_nvarchar2 : ora_varchar2;
    case 96:
        return national ? ora_nchar : ora_char;
    case 2:
    case 3:
    case 68:
        return ora_number;
    case 4:
    case 100:
    case 101:
        return ora_float;
    case 8:
        return ora_long;
    case 11:
    case 69:
        return ora_rowid;
    case 12:
    case 184:
        return ora_date;
    case 23:
        return ora_raw;
    case 24:
        return ora_long_raw;
    case 58:
        return ora_xmltype;
    case 112:
    case 115:
        return ora_clob;
    case 113:
        return ora_blob;
    case 114:
        return ora_bfile;
    case 121:
        return ora_user_defined;
    case 122:
        return ora_nested_table;
    case 123:
        return ora_varray;
    // These eight codes become one type, so whatever sets them apart is not visible in the result.
    case 180:
    case 181:
    case 185:
    case 186:
    case 187:
    case 188:
    case 231:
    case 232:
        return ora_timestamp;
    case 182:
    case 183:
        return ora_interval;
    default:
        return ora_unknown;
    }
}

// Chooses the value type in which a column's data is held. Only numbers look at precision and
// scale, and only XMLTYPE looks at the character set; the length is just traced.
VARTYPE t_orcale_ftd::ora2oletype(int32_t ora_type, int32_t length, int32_t precision, int32_t scale,
                                  uint16_t charset_id) {
    ZVN_TRACE(1, "t_orcale_ftd::ora2oletype(type=%d,s=%d,p=%d)", ora_type, scale, precision);
    ZVN_TRACE(1, "length=%d", length);
    switch (ora_type) {
    case ora_number:
        // A negative scale still means whole numbers.
        if (scale > 0) return VT_DECIMAL;
        // No precision means any number may come, hence a double. Otherwise the smallest integer
        // that holds the digits is taken: 99 fits VT_I1, 9999 fits VT_I2 and 999999999 fits VT_I4.
        // So precision 10 gives VT_I8 with scale 0, but VT_DECIMAL with scale 2, as the scale was
        // tested first.
        if (precision <= 0) return VT_R8;
        if (precision <= 2) return VT_I1;
        if (precision <= 4) return VT_I2;
        if (precision <= 9) return VT_I4;
        if (precision <= 20) return VT_I8;
        return VT_R8;
    case ora_blob:
    case ora_bfile:
    case ora_raw:
    case ora_long_raw:
    case ora_rowid:
    case ora_nested_table:
    case ora_varray:
    case ora_user_defined:
        return VT_BLOB;
    case ora_date:
    case ora_timestamp:
        return VT_DATE;
    case ora_float:
        return VT_R8;
    case ora_xmltype:
        // Without a character set the content cannot be read as text, so it is kept as bytes.
        return charset_id != 0 ? VT_BSTR : VT_BLOB;
    case ora_char:
    case ora_nchar:
    case ora_varchar2:
    case ora_nvarchar2:
    case ora_clob:
    case ora_long:
    case ora_interval:
    case ora_key:
    case ora_sdo_geometry:
        return VT_BSTR;
    default:
        return VT_NULL;
    }
}

// A CLOB counts whatever its size; the character types count only at exactly 4000, so
// VARCHAR2(4000) is long text and VARCHAR2(3999) is not.
bool t_orcale_ftd::is_long_text() const {
    if (ora_type == ora_clob) return true;
    return size == 4000 && (ora_type == ora_char || ora_type == ora_nchar || ora_type == ora_varchar2 ||
                            ora_type == ora_nvarchar2);
}

// The value type does not settle this: BFILE, RAW, ROWID and user-defined columns are VT_BLOB in
// ora2oletype as well, yet give false here.
bool t_orcale_ftd::is_lob_or_complex() const {
    switch (ora_type) {
    case ora_blob:
    case ora_clob:
    case ora_long_raw:
    case ora_long:
    case ora_xmltype:
    case ora_sdo_geometry:
    case ora_nested_table:
    case ora_varray:
        return true;
    default:
        return false;
    }
}

namespace {

// Decimal integer at the start of a piece, leading white space skipped, the rest
// ignored; 0 when there are no digits. Values beyond 32 bits are clamped.
int32_t leading_int(const std::string& piece) {
    std::size_t i = 0;
    while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t' || piece[i] == '\n' ||
                                piece[i] == '\r' || piece[i] == '\v' || piece[i] == '\f'))
        ++i;
    bool neg = false;
    if (i < piece.size() && (piece[i] == '-' || piece[i] == '+')) {
        neg = piece[i] == '-';
        ++i;
    }
    int64_t v = 0;
    for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
        v = v * 10 + (piece[i] - '0');
        // Clamping after each digit keeps v small enough that the next multiplication by ten
        // cannot overflow, however many digits follow. A negative number therefore stops at
        // -2147483647.
        if (v > INT32_MAX) v = INT32_MAX;
    }
    return static_cast<int32_t>(neg ? -v : v);
}

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

}  // namespace

// Lists the numbers between the first opening and the first closing parenthesis: "NUMBER(10,2)"
// gives 10 and 2. A text without parentheses returns false with the list emptied, while "()"
// returns true with a single 0, since there is always one piece.
bool zorvane_get_typesize(const std::string& type_text, std::vector<int32_t>& sizes) {
    ZVN_TRACE(1, "zorvane_table::get_typesize(%s)", type_text.c_str());
    sizes.clear();
    const std::size_t open = type_text.find('(');
    const std::size_t close = type_text.find(')');
    if (open == std::string::npos || close == std::string::npos || open > close) {
        ZVN_TRACE(2, "Formatting error in oracletype");
        return false;
    }
    std::string inner = type_text.substr(open + 1, close - open - 1);
    trim_spaces(inner);
    std::size_t b = 0;
    for (;;) {
        std::size_t comma = inner.find(',', b);
        std::string piece = inner.substr(b, comma == std::string::npos ? std::string::npos : comma - b);
        // A star stands for a precision of 20, the largest that zorvane_get_type still maps to
        // VT_I8, so NUMBER(*,0) becomes a whole number column.
        if (piece == "*") piece = "20";
        sizes.push_back(leading_int(piece));
        if (comma == std::string::npos) break;
        b = comma + 1;
    }
    ZVN_TRACE(1, "zorvane_table::get_typesize - END");
    return true;
}

// Finds the type by looking for known names inside the upper-cased text, so the order of the tests
// is part of the rule: a name has to be tested before any shorter name it contains. The result is
// false only when a type that needs a single size does not have one; a name that matches nothing
// counts as user-defined.
bool zorvane_get_type(const std::string& type_text_in, int32_t& size, VARTYPE& vartype, uint32_t& scale,
                      uint32_t& precision, int32_t& ora_type) {
    ZVN_TRACE(1, "zorvane_table::get_type(type='%s',scale=%d,prec=%d)", type_text_in.c_str(),
              static_cast<int>(scale), static_cast<int>(precision));
    std::string t = type_text_in;
    for (char& c : t)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::vector<int32_t> sizes;
    // The result is ignored on purpose: types such as DATE have no parentheses, and the empty list
    // then shows as a count of 0.
    zorvane_get_typesize(t, sizes);
    const std::size_t count = sizes.size();

    // Requires exactly one size and leaves all outputs untouched when it fails. "VARCHAR2(20
    // CHAR)" passes with 20, because leading_int ignores what follows the digits.
    auto sized = [&](int32_t code, VARTYPE vt) {
        if (count != 1) {
            ZVN_TRACE(2, "Failed to get the data type size '%s'", t.c_str());
            return false;
        }
        size = sizes[0];
        vartype = vt;
        ora_type = code;
        return true;
    };
    auto plain = [&](int32_t sz, int32_t code, VARTYPE vt) {
        size = sz;
        vartype = vt;
        ora_type = code;
        return true;
    };

    // NVARCHAR2 contains VARCHAR2, VARCHAR and CHAR, so it comes first; tested later, it would be
    // taken for one of those. NCHAR stands before CHAR for the same reason.
    if (contains(t, "NVARCHAR2")) {
        ZVN_TRACE(1, "Processing NVARCHAR2");
        return sized(ora_nvarchar2, VT_BSTR);
    }
    if (contains(t, "VARCHAR2")) {
        ZVN_TRACE(1, "Processing VARCHAR2");
        return sized(ora_varchar2, VT_BSTR);
    }
    if (contains(t, "VARCHAR")) {
        // No rule of its own: read like VARCHAR2.
        ZVN_TRACE(1, "Processing VARCHAR2");
        return sized(ora_varchar2, VT_BSTR);
    }
    if (contains(t, "NCHAR")) {
        ZVN_TRACE(1, "Processing NCHAR");
        return sized(ora_nchar, VT_BSTR);
    }
    if (contains(t, "CHAR")) return sized(ora_char, VT_BSTR);
    if (contains(t, "DATE")) {
        ZVN_TRACE(1, "Processing DATE: %s", t.c_str());
        return plain(8, ora_date, VT_DATE);
    }
    if (contains(t, "NUMBER")) {
        ZVN_TRACE(1, "Processing NUMBER");
        ZVN_TRACE(1, "count_sizes=%d", static_cast<int>(count));
        ora_type = ora_number;
        size = 8;
        // Plain NUMBER has no declared limits and becomes a double; precision 0 and scale 0 tell
        // later code that none were given.
        if (count == 0) {
            precision = 0;
            scale = 0;
            vartype = VT_R8;
            return true;
        }
        const int32_t p = sizes[0] < 0 ? 0 : sizes[0];
        if (count >= 2 && sizes[1] > 0) {
            precision = static_cast<uint32_t>(p);
            scale = static_cast<uint32_t>(sizes[1]);
            vartype = VT_DECIMAL;
            ZVN_TRACE(1, "precision=%d, scale=%d", p, sizes[1]);
            return true;
        }
        // One value, a second value of 0, or a negative scale: whole numbers.
        precision = static_cast<uint32_t>(p);
        scale = 0;
        ZVN_TRACE(1, "precision=%d", p);
        // The same steps as in ora2oletype, with the byte size added: NUMBER(5) is not below 5 but
        // below 10, so it gets size 4 and VT_I4. A written precision of 0 ends in VT_I1 here,
        // since a missing one was handled above.
        if (p < 3) {
            size = 1;
            vartype = VT_I1;
        } else if (p < 5) {
            size = 2;
            vartype = VT_I2;
        } else if (p < 10) {
            size = 4;
            vartype = VT_I4;
        } else if (p <= 20) {
            size = 8;
            vartype = VT_I8;
        } else {
            size = 8;
            vartype = VT_R8;
        }
        return true;
    }
    if (contains(t, "FLOAT")) return plain(4, ora_float, VT_R8);
    // Has to come before both LONG and RAW, as the text contains each of them.
    if (contains(t, "LONG RAW")) return plain(0, ora_long_raw, VT_BLOB);
    if (contains(t, "LONG")) return plain(0, ora_long, VT_BSTR);
    if (contains(t, "CLOB")) return plain(0, ora_clob, VT_BSTR);  // NCLOB contains CLOB
    if (contains(t, "BLOB")) return plain(0, ora_blob, VT_BLOB);
    if (contains(t, "BFILE")) return plain(0, ora_bfile, VT_BLOB);
    if (contains(t, "ROWID")) return sized(ora_rowid, VT_BLOB);
    if (contains(t, "RAW")) return sized(ora_raw, VT_BLOB);
    if (contains(t, "TIMESTAMP")) {
        ZVN_TRACE(1, "Processing TIMESTAMP: %s", t.c_str());
        // TIMESTAMP(6) sets the scale to 6. Without a number the scale keeps the value the caller
        // passed in, so it should be set before the call.
        if (count == 1) {
            scale = sizes[0] < 0 ? 0u : static_cast<uint32_t>(sizes[0]);
            ZVN_TRACE(1, "Got scale: %d", static_cast<int>(scale));
        }
        return plain(0, ora_timestamp, VT_DATE);
    }
    if (contains(t, "KEY")) return plain(0, ora_key, VT_BSTR);
    if (contains(t, "XMLTYPE")) return plain(0, ora_xmltype, VT_BSTR);
    if (contains(t, "SDO_GEOMETRY")) return plain(0, ora_sdo_geometry, VT_BSTR);
    // Object types have names of their own choosing, so an unknown name is no error; its data is
    // kept as bytes.
    return plain(0, ora_user_defined, VT_BLOB);
}
