// TPESEL: the Polish personal identification number (PESEL) with its check digit and coded birth date.
// A plain value filled by assigning its text; VXLib.CheckPESEL, the form scripts' host functions and the
// PIT wizard's input checks use it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/DateUtils.h"

namespace kv {

struct TPESEL {
  std::array<int, 11> FPESEL{};  // the digits in text order
  bool FIsValid = false;
  std::string FPESELStr;  // the text as assigned

  // Fills the record from Text and sets FIsValid (11 digits, right check digit, month 1-12 after the
  // century offset, day within the month). A text of any other length is invalid and its digits are not
  // read. A non-digit in an 11-character text raises EConvertError "'x' is not a valid integer value";
  // the digits before it are kept and FIsValid keeps its previous value.
  void SetPESELStr(std::string_view text);

  // The birth date coded in the number (the century taken from the month offset 80, 0, 20, 40 or 60).
  // Raises EConvertError when the coded date is impossible (or nothing valid was assigned).
  TDateTime BirthDate() const;

  // Decoded parts of the number.
  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  static bool IsLeapYear(int year);
  bool IsChecksumValid() const;
  bool IsMonthValid() const;
  bool IsDayValid() const;
};

}  // namespace kv
