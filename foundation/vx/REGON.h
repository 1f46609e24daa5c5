// TREGON: the Polish business register number (REGON), 9 digits or 14 digits (a local unit's number
// led by its firm's nine), each with its own weighted check digit.
// A plain value filled by assigning its text; VXLib.CheckREGON and the form scripts' host functions use it.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kv {

struct TREGON {
  std::array<int, 14> FREGON{};  // the digits (the first nine for a 9-digit number)
  bool FIsValid = false;
  std::string FREGONStr;  // the text as assigned
  int FRegonLength = 0;   // 9 or 14: the length of the text whose digits were read

  // Fills the record from Text and sets FIsValid. A text of neither 9 nor 14 characters is invalid and
  // its digits are not read. A 14-digit number is valid only when its first nine digits pass their own
  // check as well. A non-digit raises EConvertError "'x' is not a valid integer value"; the digits before
  // it are kept and FIsValid keeps its previous value.
  void SetREGONStr(std::string_view text);

  bool IsChecksum9Valid() const;
  bool IsChecksum14Valid() const;
  bool Validate() const;
};

}  // namespace kv
