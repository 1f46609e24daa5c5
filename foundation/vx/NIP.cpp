// NIP separators and check digit.
#include "vx/NIP.h"

#include "vx/IdentifierDigits.h"

namespace kv {

// Removes "-" and spaces byte by byte, then counts UTF-8 characters, so "123-456-32-18" gives ten
// digits to read.
void TNIP::SetNIPStr(std::string_view text) {
  FNIPStr.clear();
  for (char c : text)
    if (c != '-' && c != ' ') FNIPStr += c;
  if (Utf8Length(FNIPStr) != 10) {
    FIsValid = false;
    return;
  }
  ReadIdentifierDigits(FNIPStr, FNIP.data());
  FIsValid = IsChecksumValid();
}

bool TNIP::IsChecksumValid() const {
  // For 1234563218 the sum is 6+10+21+8+15+24+15+12+7 = 118, and 118 % 11 = 8 matches the last
  // digit.
  static constexpr int kWeights[9] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += kWeights[i] * FNIP[i];
  return sum % 11 == FNIP[9];
}

}  // namespace kv
