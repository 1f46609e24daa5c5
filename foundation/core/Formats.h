// The program's fixed number and date formats and the conversions between numbers, dates and text.
// Decimal comma, space as thousands separator, dates yyyy-MM-dd: never the machine's locale.
// Every library formats and parses through these routines (Variant, data tree, object model, forms, reports).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Currency.h"
#include "core/DateUtils.h"

namespace kv {

struct TFormatSettings {
  std::string CurrencyString;        // "" in the program
  uint8_t CurrencyFormat = 3;        // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 8;         // the class library's negative currency formats 0-15
  uint8_t CurrencyDecimals = 2;
  char DecimalSeparator = ',';
  char ThousandSeparator = ' ';
  char DateSeparator = '-';
  char TimeSeparator = ':';
  char ListSeparator = ';';
  std::string ShortDateFormat = "yyyy-MM-dd";
  std::string LongDateFormat = "d MMMM yyyy";
  std::string ShortTimeFormat = "HH:mm";
  std::string LongTimeFormat = "HH:mm:ss";
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortMonthNames[12];
  std::string LongMonthNames[12];
  std::string ShortDayNames[7];   // Sunday first
  std::string LongDayNames[7];    // Sunday first
  uint16_t TwoDigitYearCenturyWindow = 50;
};

// The program-wide settings (set once at start-up by ApplyFormatSettings, read by every call below
// that is given no settings of its own).
const TFormatSettings& FormatSettings();
void ApplyFormatSettings();
// Fills Settings with the Polish defaults and then the program's separators, date format and currency string.
void FillFormatSettings(TFormatSettings& settings);

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Shortest text with 15 significant digits ("1,5", "1E20", "0,0001").
std::string FloatToStr(double value, const TFormatSettings& fs = FormatSettings());
// Precision significant digits (2-18), Digits decimals (or the minimum exponent digits, 0-4, for
// ffGeneral and ffExponent). ffFixed, ffNumber and ffCurrency round to Precision digits but no further
// than Digits decimals, and fall back to ffGeneral when the value has more than Precision integer digits.
// ffCurrency places the CurrencyString by CurrencyFormat / NegCurrFormat (the program's empty currency
// string still leaves the blank of format 3: "1 234,50 "). Results that round to zero carry no minus sign.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs = FormatSettings());
// Pattern formatting: sections "pos;neg;zero" (an empty or missing section uses the first), '0' and '#'
// placeholders, '.' decimal point, ',' thousands separators, "E+"/"E-"/"e+"/"e-" exponents, quoted
// literals; halves away from zero of the value's decimal image ("0.00": 0.125 gives "0,13"; 2.675,
// stored a hair below, gives "2,67", where FloatToStrF gives "2,68"). A value with 18 or more integer
// digits, and an empty pattern, give FloatToStr's text.
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& fs = FormatSettings());
// The same patterns on the exact digits of a currency amount.
std::string FormatCurr(std::string_view format, Currency value, const TFormatSettings& fs = FormatSettings());
// Every digit of the amount, trailing zeros dropped ("1234,5").
std::string CurrToStr(Currency value, const TFormatSettings& fs = FormatSettings());
std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& fs = FormatSettings());
std::string IntToStr(int64_t value);

// Strict readers: optional blanks around, an optional sign, digits with the decimal separator,
// an optional exponent; no thousands separators; a value beyond the double range is not valid.
// Currency is read exactly, rounded to ten-thousandths halves to even. Integers take leading blanks,
// a sign and decimal or hexadecimal digits and nothing after; out of range is not valid.
// The Str... forms raise EConvertError ("'x' is not a valid floating point value",
// "'x' is not a valid integer value").
std::optional<double> TryStrToFloat(std::string_view text, const TFormatSettings& fs = FormatSettings());
double StrToFloat(std::string_view text, const TFormatSettings& fs = FormatSettings());
double StrToFloatDef(std::string_view text, double def, const TFormatSettings& fs = FormatSettings());
std::optional<Currency> TryStrToCurr(std::string_view text, const TFormatSettings& fs = FormatSettings());
Currency StrToCurr(std::string_view text, const TFormatSettings& fs = FormatSettings());
std::optional<int32_t> TryStrToInt(std::string_view text);  // decimal, or hexadecimal with "$" or "0x"
int32_t StrToInt(std::string_view text);
int32_t StrToIntDef(std::string_view text, int32_t def);
std::optional<int64_t> TryStrToInt64(std::string_view text);
int64_t StrToInt64(std::string_view text);

// The lenient number reader for typed-in amounts (" -1 234,5", "(12.5)", "1.234,5"): each "-" before
// the first digit flips the sign, blanks, "(" and "+" before it are skipped; of the marks "," and "."
// the decimal point is the one written last when both occur and it occurs once, or a single one when
// only one kind occurs ("12.5" and "12,5" are 12.5, "1.234.567" and "1,234,567" are 1234567); blanks
// are never the decimal point; every other character but digits and the decimal point is dropped; an
// empty result reads 0. Never raises; a huge digit string saturates to the largest double.
// (The exact rule is written beside the implementation.)
double LenientStrToFloat(std::string_view text, const TFormatSettings& fs = FormatSettings());
// The same reading truncated toward zero (saturated to the 64-bit range).
int64_t LenientStrToInt(std::string_view text, const TFormatSettings& fs = FormatSettings());

// Dates and times with the program's formats ("yyyy-MM-dd", "HH:mm:ss").
std::string DateToStr(TDateTime value, const TFormatSettings& fs = FormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& fs = FormatSettings());
// Date, then the time unless it is midnight (as the class library writes a date and time).
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs = FormatSettings());
// Format patterns of the class library: d dd ddd dddd ddddd dddddd m mm mmm mmmm (m right after an hour
// is the minute; M as m) yy yyyy h hh n nn s ss z zzz t tt c am/pm a/p ampm, "/" the date separator,
// ":" the time separator, quoted literals; any other character is copied. An empty format is "c".
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs = FormatSettings());
// Readers in the order of the short date format (year, month, day for "yyyy-MM-dd"; "2024-2-9" too);
// blanks may stand around the numbers and separators; a missing year is the current one (kv::Today());
// two-digit years fall in the hundred years from TwoDigitYearCenturyWindow years ago. Times are
// "h[:m[:s[,ms]]]" with an optional AM/PM. A date and time is a date, blanks and a time.
// The Str... forms raise EConvertError ("'x' is not a valid date", "'x' is not a valid time",
// "'x' is not a valid date and time").
std::optional<TDateTime> TryStrToDate(std::string_view text, const TFormatSettings& fs = FormatSettings());
TDateTime StrToDate(std::string_view text, const TFormatSettings& fs = FormatSettings());
std::optional<TDateTime> TryStrToTime(std::string_view text, const TFormatSettings& fs = FormatSettings());
TDateTime StrToTime(std::string_view text, const TFormatSettings& fs = FormatSettings());
std::optional<TDateTime> TryStrToDateTime(std::string_view text, const TFormatSettings& fs = FormatSettings());
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& fs = FormatSettings());

}  // namespace kv
