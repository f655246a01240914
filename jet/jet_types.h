// Column types as the file stores them, their sizes, and the DAO field types they show as.
#pragma once

#include <cstdint>

namespace jet {

enum class col_type : uint8_t {
  boolean = 0x01,
  byte = 0x02,
  int16 = 0x03,
  int32 = 0x04,
  currency = 0x05,
  single = 0x06,
  dbl = 0x07,
  datetime = 0x08,
  binary = 0x09,
  text = 0x0A,
  ole = 0x0B,
  memo = 0x0C,
  guid = 0x0F,
  numeric = 0x10,
  unknown_11 = 0x11,    // MSysAccessObjects.Data: opaque fixed bytes
  complex = 0x12,       // ACE attachment / multi-value / version history
  bigint = 0x13,        // ACE16+ Large Number
  ext_datetime = 0x14,  // ACE17 Date/Time Extended
};

// Column flag bits (descriptor byte "flags").
namespace col_flag {
inline constexpr uint8_t fixed = 0x01;
inline constexpr uint8_t nullable = 0x02;
inline constexpr uint8_t autonumber = 0x04;
inline constexpr uint8_t replication = 0x10;
inline constexpr uint8_t autonumber_guid = 0x40;
inline constexpr uint8_t hyperlink = 0x80;
}  // namespace col_flag

namespace col_ext_flag {
inline constexpr uint8_t compressed_unicode = 0x01;
inline constexpr uint8_t calculated = 0xC0;
}  // namespace col_ext_flag

// Bytes a fixed column takes in a row (0 for Boolean, which lives in the null mask,
// and for variable-length types).
inline uint32_t fixed_size(col_type t) {
  switch (t) {
    case col_type::byte: return 1;
    case col_type::int16: return 2;
    case col_type::int32: return 4;
    case col_type::currency: return 8;
    case col_type::single: return 4;
    case col_type::dbl: return 8;
    case col_type::datetime: return 8;
    case col_type::guid: return 16;
    case col_type::numeric: return 17;
    case col_type::unknown_11: return 3992;
    case col_type::complex: return 4;
    case col_type::bigint: return 8;
    case col_type::ext_datetime: return 42;
    default: return 0;
  }
}

inline bool is_long_value(col_type t) { return t == col_type::ole || t == col_type::memo; }
inline bool is_text(col_type t) { return t == col_type::text || t == col_type::memo; }
inline bool is_variable(col_type t) { return t == col_type::binary || t == col_type::text || is_long_value(t); }

// DAO's field type for a column type (dbBoolean 1 ... dbMemo 12, dbGUID 15,
// dbBigInt 16, dbDecimal 20, dbAttachment 101, dbComplex* 102+ reported as 101).
inline int dao_field_type(col_type t) {
  switch (t) {
    case col_type::boolean: return 1;
    case col_type::byte: return 2;
    case col_type::int16: return 3;
    case col_type::int32: return 4;
    case col_type::currency: return 5;
    case col_type::single: return 6;
    case col_type::dbl: return 7;
    case col_type::datetime: return 8;
    case col_type::binary: return 9;
    case col_type::text: return 10;
    case col_type::ole: return 11;
    case col_type::memo: return 12;
    case col_type::guid: return 15;
    case col_type::bigint: return 16;
    case col_type::numeric: return 20;
    case col_type::complex: return 101;
    case col_type::ext_datetime: return 8;
    default: return 0;
  }
}

// The type name mdb-schema prints, for messages and tests ("Long Integer", "Text", ...).
const char* col_type_name(col_type t);

}  // namespace jet
