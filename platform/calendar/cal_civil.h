// The civil calendar: days since 1970-01-01 of a proleptic Gregorian date, and the date of a
// day, for every year (negative ones too). The OLE date functions, the DAO values and the
// file engine's clock all count days with it; it includes nothing else, so any layer may.
#pragma once

#include <cstdint>

// Days from 1970-01-01 to year-month-day (month 1-12; a day past the month's end counts on
// into the next).
constexpr int64_t cal_days_from_civil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct cal_date {
  int64_t year;
  int month;  // 1-12
  int day;    // 1-31
};

// The date `days` days after 1970-01-01.
constexpr cal_date cal_civil_from_days(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = int(doy - (153 * mp + 2) / 5 + 1);
  const int month = int(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2), month, day};
}

// Day 0 of OLE dates, 1899-12-30, in days from 1970-01-01.
inline constexpr int64_t cal_ole_epoch = cal_days_from_civil(1899, 12, 30);

// The OLE dates a date value may hold: from 0100-01-01 up to the first day after 9999-12-31
// (not included). A NaN or an infinity is outside too.
inline constexpr double cal_ole_date_min = double(cal_days_from_civil(100, 1, 1) - cal_ole_epoch);
inline constexpr double cal_ole_date_end = double(cal_days_from_civil(10000, 1, 1) - cal_ole_epoch);
constexpr bool cal_ole_date_in_range(double d) { return d >= cal_ole_date_min && d < cal_ole_date_end; }

static_assert(cal_days_from_civil(1970, 1, 1) == 0);
static_assert(cal_ole_date_min == -657434.0 && cal_ole_date_end == 2958466.0);
static_assert(cal_ole_epoch == -25569);
static_assert(cal_civil_from_days(-25569).year == 1899 && cal_civil_from_days(-25569).day == 30);
