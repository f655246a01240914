// The one error type of the Access file engine. Every failure carries the DAO error
// number that the engine's callers map to their own codes, and an English text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace jet {

// DAO's own error numbers, so that callers keyed on 0x10000 + number keep working.
namespace errnum {
inline constexpr int table_exists = 3010;  // "Table '|' already exists."
inline constexpr int duplicate_relation = 3012;
inline constexpr int duplicate_key = 3022;   // duplicate value in a unique index
inline constexpr int file_not_found = 3024;  // "Could not find file '|'."
inline constexpr int read_only = 3027;       // "Cannot update. Database or object is read-only."
inline constexpr int secured = 3029;
inline constexpr int bad_password = 3031;  // "Not a valid password."
inline constexpr int bad_path = 3044;
inline constexpr int file_in_use = 3045;       // "Could not use '|'; file already in use."
inline constexpr int record_too_large = 3047;  // "Record is too large."
inline constexpr int not_a_database = 3049;    // damaged or not a database
inline constexpr int file_locked = 3051;
inline constexpr int bad_file_name = 3055;
inline constexpr int null_in_index = 3058;  // "Index or primary key cannot contain a Null value."
inline constexpr int syntax_error = 3075;
inline constexpr int bad_name = 3125;  // "'|' is not a valid name."
inline constexpr int sql_syntax = 3131;
inline constexpr int field_too_small = 3163;  // value too long for the field
inline constexpr int autonumber_update = 3164;
inline constexpr int no_unique_index = 3173;  // no unique index on the referenced fields
inline constexpr int too_many_fields = 3190;  // "Too many fields defined."
inline constexpr int duplicate_field = 3191;  // "Cannot define field more than once."
inline constexpr int related_record = 3201;
inline constexpr int database_exists = 3204;
inline constexpr int table_in_use = 3211;
inline constexpr int invalid_operation = 3219;
inline constexpr int bad_field_type = 3259;  // "Invalid field data type."
inline constexpr int no_fields = 3264;
inline constexpr int item_not_found = 3265;      // "Item not found in this collection."
inline constexpr int property_not_found = 3270;  // "Property not found."
inline constexpr int index_exists = 3283;
inline constexpr int index_already = 3284;
inline constexpr int required_field = 3314;       // "Field '|' cannot contain a Null value..."
inline constexpr int zero_length = 3315;          // "Field '|' cannot be a zero-length string."
inline constexpr int unrecognized_format = 3343;  // "Unrecognized database format '|'."
inline constexpr int relation_no_index = 3367;
inline constexpr int relation_fields = 3368;
inline constexpr int object_closed = 3420;   // "Object invalid or no longer set."
inline constexpr int cannot_convert = 3421;  // "Data type conversion error."
inline constexpr int no_current_record = 3021;
inline constexpr int too_many_indexes = 3626;
inline constexpr int not_supported = 3251;  // "Operation is not supported for this type of object."
inline constexpr int disk_io = 3043;        // "Disk or network error."
inline constexpr int disk_full = 3026;      // "Not enough space on disk."; any failed write
}  // namespace errnum

class error : public std::runtime_error {
 public:
  error(int number, const std::string& text) : std::runtime_error(text), number_(number) {}
  // DAO's error number (3049, 3265, ...).
  int number() const noexcept { return number_; }
  const char* text() const noexcept { return what(); }

 private:
  int number_;
};

// DAO's standard English text for a number ("Item not found in this collection.");
// "|" in DAO's texts is filled with `subject` when one is given.
std::string error_text(int number, const std::string& subject = std::string());

// Throws error(number, error_text(number, subject)).
[[noreturn]] void fail(int number, const std::string& subject = std::string());

// A structure of the file is damaged: 3049 with a text naming what and where.
[[noreturn]] void fail_damaged(const std::string& what);

}  // namespace jet
