// Reading the digits of a Polish identifier (NIP, PESEL, REGON): shared by the three records.
#pragma once

#include <string>
#include <string_view>

#include "core/Exceptions.h"
#include "core/Text.h"

namespace kv {

// Each character is read as a number by itself, as the class library reads an integer text; the digits
// read before a bad character stay in Digits. A character that is no digit raises EConvertError.
inline void ReadIdentifierDigits(std::string_view text, int* digits) {
  for (size_t i = 0, n = Utf8Length(text); i < n; ++i) {
    std::string ch = Utf8Copy(text, i, 1);
    if (ch.size() != 1 || ch[0] < '0' || ch[0] > '9') throw EConvertError("'" + ch + "' is not a valid integer value");
    digits[i] = ch[0] - '0';
  }
}

}  // namespace kv
