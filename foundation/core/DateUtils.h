// TDateTime: a double counting days since 1899-12-30 (the fraction is the time of day; 0 means no date),
// and the calendar arithmetic on it. Used wherever the program stores or computes dates.
#pragma once

#include <cstdint>

namespace kv {

using TDateTime = double;
using TDate = double;
using TTime = double;

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);
bool IsValidDate(int year, int month, int day);
// Raises EConvertError "Invalid argument to date encode" for an impossible date (years 1-9999).
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
// Raises EConvertError "Invalid argument to time encode" for an impossible time.
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
// The value is first rounded to whole milliseconds; a value before 0001-01-01 (or not finite) decodes
// to 0, 0, 0.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);
// The whole-day part, truncated toward zero as the class library does (DateOf(-1.25) is -1, the day
// 1899-12-29, whose time of day 06:00 is held as the fraction beyond it).
TDateTime DateOf(TDateTime value);
// The fraction (TimeOf(-1.25) is -0.25; its magnitude is the time of day).
TDateTime TimeOf(TDateTime value);
// Moves by whole months keeping the time of day; the day is clipped to the new month's length.
// Raises "Invalid argument to date encode" beyond the years 1-9999.
TDateTime IncMonth(TDateTime value, int months);
// First and last day of the month of Value: 00:00:00.000 of the first day, 23:59:59.999 of the last
// (as the class library's StartOfTheMonth and EndOfTheMonth).
TDateTime StartOfTheMonth(TDateTime value);
TDateTime EndOfTheMonth(TDateTime value);

}  // namespace kv
