// Calendar arithmetic on TDateTime, with the class library's conventions: a value is split into whole
// milliseconds first (so 23:59:59.9996 is already the next day), and a value before 1899-12-30 holds
// its time of day as a positive fraction beyond the day (-1.25 is 1899-12-29 06:00).
#include "core/DateUtils.h"

#include <cmath>

#include "core/Exceptions.h"

namespace kv {
namespace {

constexpr int64_t kMSecsPerDay = 86400000;
// Days from 0001-01-01 (day 1) to 1899-12-30 (day 0 of TDateTime).
constexpr int64_t kDateDelta = 693594;
// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kUnixDelta = -25569;

// The class library's time stamp: Date counts days from 0001-01-01 as day 1, Time the milliseconds
// of the day. The value is rounded to whole milliseconds; the day is truncated toward zero and the time
// is the absolute remainder, which is how negative values keep a positive time of day.
struct TTimeStamp {
  int64_t Date = 0;
  int64_t Time = 0;
};

bool DateTimeToTimeStamp(TDateTime value, TTimeStamp& ts) {
  // Far beyond year 9999 either way: no calendar date, and the cast below would overflow.
  if (!std::isfinite(value) || std::fabs(value) > 1e8) return false;
  // In extended precision, as the class library multiplies: a double product loses the millisecond
  // halves of dates far from 1899.
  const int64_t ms = std::llround(static_cast<long double>(value) * kMSecsPerDay);
  const int64_t abs = ms < 0 ? -ms : ms;
  const int64_t days = abs / kMSecsPerDay;
  ts.Time = abs % kMSecsPerDay;
  ts.Date = kDateDelta + (ms < 0 ? -days : days);
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// A date and a time of day joined as the class library joins them: before 1899-12-30 the time is
// subtracted, so that it still reads as a positive time of that day.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInAMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (!IsValidDate(year, month, day)) return false;
  out = static_cast<TDateTime>(DaysFromCivil(year, month, day) - kUnixDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result)) throw EConvertError("Invalid argument to date encode");
  return result;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
  out = static_cast<TDateTime>(hour * 3600000 + min * 60000 + sec * 1000 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime result;
  if (!TryEncodeTime(hour, min, sec, msec, result)) throw EConvertError("Invalid argument to time encode");
  return result;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  TTimeStamp ts;
  // Before 0001-01-01 there is no date: all three are 0, as in the class library.
  if (!DateTimeToTimeStamp(value, ts) || ts.Date <= 0) {
    year = month = day = 0;
    return;
  }
  CivilFromDays(ts.Date - kDateDelta + kUnixDelta, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  TTimeStamp ts;
  if (!DateTimeToTimeStamp(value, ts)) ts.Time = 0;
  int64_t t = ts.Time;
  hour = static_cast<int>(t / 3600000);
  t %= 3600000;
  min = static_cast<int>(t / 60000);
  t %= 60000;
  sec = static_cast<int>(t / 1000);
  msec = static_cast<int>(t % 1000);
}

int YearOf(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return y;
}

int MonthOf(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return m;
}

int DayOf(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return d;
}

int DayOfWeek(TDateTime value) {
  TTimeStamp ts;
  if (!DateTimeToTimeStamp(value, ts)) ts.Date = kDateDelta;
  // Day 1 (0001-01-01) was a Monday; a floor modulo keeps 1-7 before it too.
  const int64_t r = ts.Date % 7;
  return static_cast<int>((r < 0 ? r + 7 : r) + 1);
}

TDateTime DateOf(TDateTime value) { return std::trunc(value); }

TDateTime TimeOf(TDateTime value) { return value - std::trunc(value); }

TDateTime IncMonth(TDateTime value, int months) {
  int year, month, day;
  DecodeDate(value, year, month, day);
  // Month arithmetic on a single count avoids the sign cases of the year carry.
  const int64_t total = static_cast<int64_t>(year) * 12 + (month - 1) + months;
  int64_t newYear = total / 12;
  int64_t newMonth = total % 12;
  if (newMonth < 0) {
    newMonth += 12;
    --newYear;
  }
  if (newYear < 1 || newYear > 9999) throw EConvertError("Invalid argument to date encode");
  const int y = static_cast<int>(newYear), m = static_cast<int>(newMonth) + 1;
  const int d = day > DaysInAMonth(y, m) ? DaysInAMonth(y, m) : day;
  // The time of day carries over unchanged (the class library's ReplaceTime).
  return ComposeDateTime(EncodeDate(y, m, d), std::fabs(TimeOf(value)));
}

TDateTime StartOfTheMonth(TDateTime value) {
  int year, month, day;
  DecodeDate(value, year, month, day);
  return EncodeDate(year, month, 1);
}

TDateTime EndOfTheMonth(TDateTime value) {
  int year, month, day;
  DecodeDate(value, year, month, day);
  return ComposeDateTime(EncodeDate(year, month, DaysInAMonth(year, month)), EncodeTime(23, 59, 59, 999));
}

}  // namespace kv
