// NIP separators and check digit.
#include "vx/NIP.h"

#include "core/Exceptions.h"
#include "core/Text.h"

namespace kv {

namespace {

// Each character is read as a number by itself, as the class library reads an integer text; the digits
// read before a bad character stay in Digits.
void ReadDigits(std::string_view text, int* digits) {
  for (size_t i = 0, n = Utf8Length(text); i < n; ++i) {
    std::string ch = Utf8Copy(text, i, 1);
    if (ch.size() != 1 || ch[0] < '0' || ch[0] > '9') throw EConvertError("'" + ch + "' is not a valid integer value");
    digits[i] = ch[0] - '0';
  }
}

}  // namespace

void TNIP::SetNIPStr(std::string_view text) {
  FNIPStr.clear();
  for (char c : text)
    if (c != '-' && c != ' ') FNIPStr += c;
  if (Utf8Length(FNIPStr) != 10) {
    FIsValid = false;
    return;
  }
  ReadDigits(FNIPStr, FNIP.data());
  FIsValid = IsChecksumValid();
}

bool TNIP::IsChecksumValid() const {
  static constexpr int kWeights[9] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += kWeights[i] * FNIP[i];
  return sum % 11 == FNIP[9];
}

}  // namespace kv
