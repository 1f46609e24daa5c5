// VXLib, numbers and texts: rounding of amounts, the annual PIT scale by year, Polish amount words,
// month names and the NIP, REGON and PESEL checks. Part of the maker's utility unit; include vx/VXLib.h.
// Ledgers, aggregators, payroll, the form scripts' host functions and the form rendering call it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::VXLib {

// Value rounded to a multiple of 10^Digit (Digit -2: grosze, 0: whole units), halves away from zero;
// with Truncate cut toward zero instead. Computed in 80-bit extended precision with the bias 0.5000000001,
// so that a decimal half stored a hair below the half (1.005) still rounds up: (-2, false, 1.005) = 1.01.
// The cut likewise takes a value short of the next multiple by at most 2^-50 of its size (a few units in
// the last place of a double), and never by more than half a ten-thousandth (the currency's unit), as that
// multiple, so a decimal held a hair below is kept: (-2, true, 2.67) = 2.67, (-1, true, 3430.0 / 100) =
// 34.3, while (-2, true, 2.679) = 2.67; an amount the currency holds is never cut upward, at any size:
// (0, true, 200000000000.9999) = 200000000000.
// A value too large to round (|Value / 10^Digit| beyond the 64-bit range, or not finite) has no digits
// at that precision and comes back unchanged.
double RoundDecimal(int8_t digit, bool truncate, long double value);

// Value to a whole number with the bias 0.51: fractions from about 0.49 move away from zero (pixel and
// layout sizes); with Truncate cut toward zero. Saturates at the 64-bit range; NaN gives 0.
int64_t RoundToInt(bool truncate, long double value);

// The number of decimal places of Value's fractional part as the program writes it (shortest text,
// 15 significant digits): 0.25 gives 2, 1.5 gives 1, a whole number 0. The sign plays no part.
int FractionDigits(double value);

// The annual personal income tax on Base by the progressive scale of Year (the scales of 2003-2012), in
// currency units, never below 0. The scale's amounts have the yearly tax-reducing amount subtracted;
// with ApplyReduction false it is added back. Bracket limits belong to the lower bracket.
//
// A year without a scale gives 0, which looks like a real tax. PITScaleTax keeps that contract for the
// form scripts' IncomeTax function (stored form scripts rely on it). Code that computes a tax it books or
// files (the payroll's income-tax operation, the PIT wizard, new callers) uses PITScaleTaxChecked, or asks
// HasPITScale first.
double PITScaleTax(int year, bool applyReduction, double base);
bool HasPITScale(int year);
// As PITScaleTax; a year without a scale raises Exception "VXLib.PITScaleTax: brak skali podatkowej dla
// roku N".
double PITScaleTaxChecked(int year, bool applyReduction, double base);

// The Polish words of the whole part of RoundDecimal(Digit, Truncate, Value), then " i NN/100" with the
// hundredths of Value's own fractional part (rounded, halves to even) when it has one: 125.5 gives
// 'sto dwadzieścia pięć i 50/100', 12.999 'trzynaście i 100/100'. A negative amount is spelled by its
// magnitude with "minus " in front ('minus pięćdziesiąt i 50/100'), unless the text would show no value
// at all. A whole part beyond ±2147483647 (or a value that is not finite) raises EConvertError.
std::string NumberToWords(int8_t digit, bool truncate, long double value);
// NumberToWords(-2, false, Value): the amount in words on invoices, transfers and declarations.
std::string AmountToWords(double value);
// The amount digit by digit for payment forms: 120.05 gives 'jed*dwa*zer*zł*zer*pie*gr' (two decimals,
// halves away from zero; the sign is dropped).
std::string AmountToDigitWords(double value);

// "Styczeń" ... "Grudzień" for 1-12, empty otherwise.
std::string PolishMonthName(int month);
// "I" ... "XII" for 1-12, empty otherwise.
std::string RomanMonth(int month);

// The validity of the identifier (see TNIP, TREGON, TPESEL); a non-digit where a digit must stand raises
// EConvertError "'x' is not a valid integer value".
bool CheckNIP(std::string_view text);
bool CheckREGON(std::string_view text);
bool CheckPESEL(std::string_view text);

}  // namespace kv::VXLib
