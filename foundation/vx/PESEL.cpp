// PESEL check digit, century decoding and birth-date check.
#include "vx/PESEL.h"

#include "vx/IdentifierDigits.h"

namespace kv {

// The coded month with the century offset: 81-92 the 1800s, 1-12 the 1900s, 21-32 the 2000s,
// 41-52 the 2100s, 61-72 the 2200s.
struct TDecodedMonth {
  int Century;  // added to the two-digit year; -1 when the code fits no century
  int Month;
};

TDecodedMonth DecodeMonth(int coded) {
  if (coded >= 81 && coded <= 92) return {1800, coded - 80};
  if (coded >= 1 && coded <= 12) return {1900, coded};
  if (coded >= 21 && coded <= 32) return {2000, coded - 20};
  if (coded >= 41 && coded <= 52) return {2100, coded - 40};
  if (coded >= 61 && coded <= 72) return {2200, coded - 60};
  return {-1, coded};
}

void TPESEL::SetPESELStr(std::string_view text) {
  FPESELStr = std::string(text);
  if (Utf8Length(text) != 11) {
    FIsValid = false;
    return;
  }
  ReadIdentifierDigits(text, FPESEL.data());
  FIsValid = IsChecksumValid() && IsMonthValid() && IsDayValid();
}

int TPESEL::GetYear() const {
  int year = 10 * FPESEL[0] + FPESEL[1];
  TDecodedMonth m = DecodeMonth(10 * FPESEL[2] + FPESEL[3]);
  // A code outside every century leaves the two-digit year as it stands.
  return m.Century < 0 ? year : m.Century + year;
}

int TPESEL::GetMonth() const { return DecodeMonth(10 * FPESEL[2] + FPESEL[3]).Month; }

int TPESEL::GetDay() const { return 10 * FPESEL[4] + FPESEL[5]; }

bool TPESEL::IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool TPESEL::IsChecksumValid() const {
  static constexpr int kWeights[10] = {1, 3, 7, 9, 1, 3, 7, 9, 1, 3};
  int sum = 0;
  for (int i = 0; i < 10; ++i) sum += kWeights[i] * FPESEL[i];
  return (10 - sum % 10) % 10 == FPESEL[10];
}

bool TPESEL::IsMonthValid() const {
  int month = GetMonth();
  return month >= 1 && month <= 12;
}

bool TPESEL::IsDayValid() const {
  int day = GetDay();
  if (day < 1) return false;
  switch (GetMonth()) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
      return day <= 31;
    case 4: case 6: case 9: case 11:
      return day <= 30;
    default:
      return day <= (IsLeapYear(GetYear()) ? 29 : 28);
  }
}

TDateTime TPESEL::BirthDate() const { return EncodeDate(GetYear(), GetMonth(), GetDay()); }

}  // namespace kv
