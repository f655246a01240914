// ole_variant: the typed value of one field everywhere in the system. It wraps an OLE VARIANT
// (type tag and data) and keeps beside it what the VARIANT cannot carry reliably: the value of
// a 64-bit integer (VT_I8 in hyper_value, VT_UI8 in uhyper_value; src holds only the tag) and
// the parsed form of a date (VT_DATE keeps both the OLE date in src and date_value).
//
// Byte arrays are one-dimensional SAFEARRAYs of VT_UI1 with lower bound 0, tagged
// VT_ARRAY | VT_UI1 (8209) or VT_BLOB (65); both are treated alike. Narrow text given to the
// value is UTF-8; narrow text it produces is in the ANSI code page. Conversions raise
// ole_cast_exception (level 0) or ole_type_exception (level 1), see ole_misc.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "OLE/ole_date.h"
#include "OLE/ole_misc.h"
#include "platform/oleaut/oleaut.h"

// VT_ARRAY | VT_UI1: a byte array.
inline constexpr VARTYPE VT_BYTE_ARRAY = VT_ARRAY | VT_UI1;

class ole_variant {
 public:
  ole_variant();
  explicit ole_variant(const SYSTEMTIME& st);
  explicit ole_variant(const ole_date& date);
  explicit ole_variant(const DECIMAL& dec);
  explicit ole_variant(const CY& cy);
  // Narrow text is UTF-8 (an embedded zero byte counts too for std::string).
  ole_variant(const char* text);
  ole_variant(const std::string& text);
  // Wide text: all code units of a u16string; a zero-terminated text (or a BSTR) up to its
  // first zero character.
  ole_variant(const std::u16string& text);
  ole_variant(const char16_t* text);
  ole_variant(char v);                // VT_I1
  ole_variant(signed char v);         // VT_I1
  ole_variant(unsigned char v);       // VT_UI1
  ole_variant(short v);               // VT_I2
  ole_variant(unsigned short v);      // VT_UI2
  ole_variant(int v);                 // VT_I4
  ole_variant(unsigned int v);        // VT_UI4
  ole_variant(long v);                // VT_I8 (64-bit here)
  ole_variant(unsigned long v);       // VT_UI8
  ole_variant(long long v);           // VT_I8
  ole_variant(unsigned long long v);  // VT_UI8
  ole_variant(float v);               // VT_R4
  ole_variant(double v);              // VT_R8
  ole_variant(bool v);                // VT_BOOL, -1 or 0
  // A byte array holding a copy of the bytes; a count of 0 gives VT_EMPTY, a null pointer
  // with a count above 0 is an internal error.
  ole_variant(uint32_t arr_size, const uint8_t* that);
  explicit ole_variant(const std::vector<uint8_t>& bytes);

  ole_variant(const ole_variant& that);
  ole_variant(ole_variant&& that) noexcept;
  ole_variant& operator=(const ole_variant& that);
  ole_variant& operator=(ole_variant&& that) noexcept;
  ole_variant& operator=(const char* text);
  ole_variant& operator=(const std::string& text);
  ole_variant& operator=(const std::u16string& text);
  ole_variant& operator=(const char16_t* text);
  // An empty vector leaves the value as it was.
  ole_variant& operator=(const std::vector<uint8_t>& bytes);

  virtual ~ole_variant();

  // Narrow text form in the ANSI code page (see ole_var.cpp for each type's form).
  virtual std::string to_string() const;
  // Wide text form: text as held, byte arrays as "0x..", others from to_string().
  virtual std::u16string to_wstring() const;

  VARTYPE get_type() const;

  // ---- numeric readings (the 64-bit types from hyper_value / uhyper_value)
  double to_double() const;
  float to_float() const;
  int64_t to_i8() const;
  int32_t to_long() const;

  // ---- bytes
  // Text: a new buffer in the ANSI code page that the caller frees with delete[]; byte array:
  // the array's own storage, valid while the value holds it. Returns the byte count; 0 leaves
  // `bytes` untouched. Other types (except EMPTY and NULL) are an internal error.
  uint32_t get_bytes(uint8_t*& bytes) const;
  // The same bytes as a copy (empty for EMPTY and NULL).
  std::vector<uint8_t> copy_bytes() const;

  // A fresh byte array of `count` zero bytes (type 8209); the old content is released.
  void allocate_safe_array(uint32_t count);
  // A byte array holding the bytes; an empty vector leaves the value unchanged.
  void attach_binary(const std::vector<uint8_t>& bytes);
  void attach_binary(const uint8_t* bytes, uint32_t count);
  // Elements of a one-dimensional array (0 for other dimensions or an empty range).
  static uint32_t get_safe_array_size(const SAFEARRAY* that);
  // True for 8209, 65 (and 70, VT_BLOB_OBJECT).
  static bool is_byte_array_type(VARTYPE vt);
  bool is_byte_array() const { return is_byte_array_type(src.vt); }

  // ---- text setters
  // UTF-8 text (all its bytes); on a failed conversion the value is an empty VT_BSTR.
  void attach_string(const char* text);
  void attach_string(const std::string& text);
  // All code units of the text.
  void attach_wstring(const std::u16string& text);
  void attach_wstring(const char16_t* text, size_t length);

  // ---- in-place setters
  // For decoders that refill the values of a record row after row: the value becomes exactly
  // what the matching constructor makes (ole_variant(), (int), (double), (long long),
  // (const DECIMAL&), (const ole_date&), (const std::u16string&)), without a temporary moved in.
  void set_empty() { reset_to(VT_EMPTY); }
  void set_i1(signed char v) {
    reset_to(VT_I1);
    src.cVal = static_cast<CHAR>(v);
  }
  void set_i2(int16_t v) {
    reset_to(VT_I2);
    src.iVal = v;
  }
  void set_i4(int32_t v) {
    reset_to(VT_I4);
    src.lVal = v;
  }
  void set_r8(double v) {
    reset_to(VT_R8);
    src.dblVal = v;
  }
  void set_i8(int64_t v) {
    reset_to(VT_I8);
    hyper_value = v;
  }
  void set_decimal(const DECIMAL& dec) {
    reset_to(VT_EMPTY);
    std::memcpy(&src.decVal, &dec, sizeof(DECIMAL));
    src.vt = VT_DECIMAL;
  }
  void set_date_value(const ole_date& date);
  // What ole_variant(text) makes; the string the value holds is refilled when the text fits.
  void set_wstring(const char16_t* text, size_t length) {
    if (src.vt != VT_BSTR) clear();
    hyper_value = 0;
    uhyper_value = 0;
    date_value.reset();
    attach_wstring(text, length);
  }
  void set_wstring(const std::u16string& text) { set_wstring(text.data(), text.size()); }

  // ---- conversions
  // Converts the value in place to another type; raises ole_cast_exception.
  void change_type(VARTYPE new_type);
  // A new value of the type from narrow text; raises ole_type_exception where the platform
  // cannot convert the text.
  static ole_variant from_string(const std::string& text, VARTYPE type);
  static ole_variant from_wstring(const std::u16string& text, VARTYPE type);
  // The bytes of the value as change_type to a byte array stores them.
  std::vector<uint8_t> convert_to_byte_array() const;

  int64_t hyper_value;
  uint64_t uhyper_value;
  ole_date date_value;
  VARIANT src;

 private:
  void initialize();
  void init_i8(int64_t v);
  void init_ui8(uint64_t v);
  void copy_from(const ole_variant& that, bool assignment);
  // Releases what src holds and leaves it VT_EMPTY (all its bytes zero, as VariantClear
  // leaves it); a number or a date holds nothing, and most values are those.
  void clear() {
    if (holds_resource()) release();
    else std::memset(&src, 0, sizeof src);
  }
  // A string, an array or an object that VariantClear would free.
  bool holds_resource() const {
    const VARTYPE vt = src.vt;
    if ((vt & VT_BYREF) != 0) return false;
    return vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH || oa_holds_array(&src);
  }
  void release();
  // Releases what src holds; the value is then a fresh one of the type with all data zero.
  void reset_to(VARTYPE vt) {
    clear();
    hyper_value = 0;
    uhyper_value = 0;
    date_value.reset();
    src.vt = vt;
  }
  // src becomes an OLE date made from date_value.
  void sync_date();
  // Releases what src holds and leaves it a VT_BSTR without a string, to be filled.
  void begin_bstr();
  void set_bstr(BSTR b);
  void set_date(const ole_date& d);
  // A date set from outside has only its OLE form: the parsed form is derived from it.
  static bool date_from_ole(DATE d, ole_date& out);
};
