// Oracle column types of a dump table: the Oracle type codes, the column descriptor
// t_orcale_ftd (a generic field descriptor plus the Oracle type and the column's
// character-set id) and the mappings from native type numbers and Oracle types to
// value types. The classic DDL type rules live with the table (zorvane_table).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UDB/udb_db.h"

// Oracle type of a column (0..22).
enum ora_type_code : int32_t {
    ora_unknown = 0,
    ora_number = 1,
    ora_char = 2,
    ora_nchar = 3,
    ora_varchar2 = 4,
    ora_nvarchar2 = 5,
    ora_blob = 6,
    ora_bfile = 7,
    ora_clob = 8,  // also NCLOB
    ora_raw = 9,
    ora_long_raw = 10,
    ora_date = 11,
    ora_float = 12,  // also BINARY_FLOAT and BINARY_DOUBLE in Data Pump metadata
    ora_long = 13,
    ora_rowid = 14,
    ora_interval = 15,
    ora_timestamp = 16,  // all variants
    ora_key = 17,
    ora_xmltype = 18,
    ora_sdo_geometry = 19,
    ora_nested_table = 20,
    ora_varray = 21,
    ora_user_defined = 22,
};

// Hints a dump column carries in dw_reserved.
constexpr int32_t zv_hint_trusted_date = 1;
constexpr int32_t zv_hint_sdo_geometry = 2;
constexpr int32_t zv_hint_fixed_char = 4;
constexpr int32_t zv_hint_with_time_zone = 0x10;
constexpr int32_t zv_hint_default_now = 9;

// Oracle character-set id of the national UTF-16 set.
constexpr uint16_t zv_charset_utf16 = 2000;

// Column descriptor of a dump table. The writer sees only the t_ftd part.
struct t_orcale_ftd : public t_ftd {
    int32_t ora_type = ora_unknown;
    uint16_t charset_id = 0;

    t_orcale_ftd(int32_t size, int32_t ora_type, const std::u16string& name, VARTYPE vartype,
                 bool not_null, const ole_variant& default_value = ole_variant());

    // Native type number (Data Pump metadata, classic column-description block) and
    // character-set id to an Oracle type code; 0 for an unknown number.
    static int32_t native2oratype(int32_t native_type, uint16_t charset_id);
    // Oracle type code with length, precision, scale and charset id to a value type.
    static VARTYPE ora2oletype(int32_t ora_type, int32_t length, int32_t precision, int32_t scale,
                               uint16_t charset_id);

    // CLOB, or a 4000-character CHAR/NCHAR/VARCHAR2/NVARCHAR2 column.
    bool is_long_text() const;
    // BLOB, CLOB, LONG RAW, LONG, XMLTYPE, SDO_GEOMETRY, nested table, VARRAY.
    bool is_lob_or_complex() const;
};

// Classic DDL type text (e.g. "NUMBER(10, 2)", "VARCHAR2(30 BYTE)") to Oracle type,
// size, value type, precision and scale; false when the text is malformed. Precision
// and scale come in as the caller's values and are changed only where a rule says so.
bool zorvane_get_type(const std::string& type_text, int32_t& size, VARTYPE& vartype, uint32_t& scale,
                      uint32_t& precision, int32_t& ora_type);

// The numbers between the first '(' and the first ')' of a type text; false when there
// are no such parentheses. A piece "*" reads as 20; a negative piece stays negative.
bool zorvane_get_typesize(const std::string& type_text, std::vector<int32_t>& sizes);
