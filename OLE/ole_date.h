// ole_date: the system's date-time value. It knows whether it is a full date-time, a date
// alone or a time alone, keeps the fraction of a second to the microsecond, parses the date
// texts that dumps, default values and Access data bring, and prints the fixed forms
// "%04d-%02d-%02d %02d:%02d:%02d" (with ".%06d" or ".%03d"), "%04d-%02d-%02d" and, for a
// time, "0000-00-00 %02d:%02d:%02d" (narrow) or "%02d:%02d:%02d" (wide).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/oleaut/oleaut.h"
#include "platform/win/win_types.h"

class ole_date {
 public:
  enum date_type : int32_t {
    type_none = 0,  // not a valid date
    type_date_time = 1,
    type_date = 2,  // "pure" date
    type_time = 3,  // "pure" time
  };

  // type 0; src left all zeros.
  ole_date();
  // A date-time, refined to a date or a time when the other half is zero.
  explicit ole_date(const SYSTEMTIME& st);
  // Parses a text in the ANSI code page (see the accepted forms in ole_date.cpp).
  explicit ole_date(const char* text);
  explicit ole_date(const std::string& text);
  // The wide text converted to the ANSI code page, then parsed.
  explicit ole_date(const char16_t* text);
  explicit ole_date(const std::u16string& text);

  // Becomes what ole_date() makes, without its trace line (for values reset row after row).
  void reset() {
    type = type_none;
    timezone = 0;
    short_date = 1;
    microseconds = 0;
    std::memset(&src, 0, sizeof src);
  }

  // type 0 is invalid; a time (day, month and year 0) checks minutes and seconds only.
  bool is_valid() const;
  // All date fields 0: a time; else all time fields 0: a date.
  void refine_type();
  // Reads "ss[.fraction]" into the second, milliseconds and microseconds; a fraction that
  // rounds to a whole second carries into the minute, hour and (for a date) the day.
  void process_milliseconds(const char* rest);
  // Tries the text forms in order; true when one gave a valid date.
  bool import_from_string(const char* text);

  // precision 0: no fraction; 6: microseconds; any other: milliseconds.
  std::string to_string(int precision = 6) const;
  std::u16string to_wstring(int precision = 6) const;

  // The OLE date of src (SystemTimeToVariantTime); false when the platform refuses it.
  bool to_variant_time(double& out) const;

  int32_t type;
  int32_t timezone;    // whole hours; always 0 in this system
  uint8_t short_date;  // set by every constructor: a midnight date-time prints as a date
  int32_t microseconds;
  SYSTEMTIME src;

 private:
  void init();
  void parse(const char* text);
  // Adds one second, carrying up to the hour and, for types 1 and 2, into the date.
  void carry_second();
};

static_assert(sizeof(ole_date) == 32, "ole_date is the 32-byte record of its byte image");

// Gregorian leap year; the year 0 counts as the year 1.
bool is_leap_year(int year);
// Days of a month (1-12) in a year.
int ole_days_in_month(int year, int month);
