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
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);
// The whole-day part (toward negative infinity for dates before 1899-12-30, as the class library does).
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);
TDateTime IncMonth(TDateTime value, int months);
// First and last day of the month of Value.
TDateTime StartOfTheMonth(TDateTime value);
TDateTime EndOfTheMonth(TDateTime value);

}  // namespace kv
