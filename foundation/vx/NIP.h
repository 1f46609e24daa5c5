// TNIP: the Polish tax identification number (NIP), ten digits with a weighted check digit.
// A plain value filled by assigning its text; VXLib.CheckNIP, the form scripts' host functions, the PIT
// wizard's input checks and the sending window of electronic filing use it.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kv {

struct TNIP {
  bool FIsValid = false;
  std::string FNIPStr;        // the assigned text without its "-" and spaces
  std::array<int, 10> FNIP{};  // the digits

  // Fills the record from Text ("123-456-32-18" and "123 456 32 18" read as their ten digits) and sets
  // FIsValid. A text of another length is invalid and its digits are not read. A non-digit among ten
  // characters raises EConvertError "'x' is not a valid integer value"; the digits before it are kept
  // and FIsValid keeps its previous value.
  void SetNIPStr(std::string_view text);

  // The weighted sum mod 11 equals the last digit (a remainder of 10 never does).
  bool IsChecksumValid() const;
};

}  // namespace kv
