// REGON check digits of the 9- and 14-digit forms.
#include "vx/REGON.h"

#include "vx/IdentifierDigits.h"

namespace kv {

// Weighted sum mod 11 of the first N digits, with a remainder of 10 counted as 0.
template <size_t N>
int CheckDigit(const std::array<int, 14>& digits, const int (&weights)[N]) {
  int sum = 0;
  for (size_t i = 0; i < N; ++i) sum += weights[i] * digits[i];
  int r = sum % 11;
  return r == 10 ? 0 : r;
}

void TREGON::SetREGONStr(std::string_view text) {
  FREGONStr = std::string(text);
  size_t length = Utf8Length(text);
  if (length != 9 && length != 14) {
    FIsValid = false;
    return;
  }
  FRegonLength = static_cast<int>(length);
  ReadIdentifierDigits(text, FREGON.data());
  FIsValid = Validate();
}

bool TREGON::IsChecksum9Valid() const {
  static constexpr int kWeights[8] = {8, 9, 2, 3, 4, 5, 6, 7};
  return CheckDigit(FREGON, kWeights) == FREGON[8];
}

bool TREGON::IsChecksum14Valid() const {
  static constexpr int kWeights[13] = {2, 4, 8, 5, 0, 9, 7, 3, 6, 1, 2, 4, 8};
  return CheckDigit(FREGON, kWeights) == FREGON[13];
}

bool TREGON::Validate() const {
  if (FRegonLength == 9) return IsChecksum9Valid();
  if (FRegonLength == 14) return IsChecksum9Valid() && IsChecksum14Valid();
  return false;
}

}  // namespace kv
