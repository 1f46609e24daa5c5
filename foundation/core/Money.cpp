// Exact money arithmetic (Money.h): 128-bit products and quotients rounded half away from zero.
#include "core/Money.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/Exceptions.h"

namespace kv::Money {

namespace {

using Wide = __int128;

// 10^(4 - places): the ten-thousandths in one unit of the last place kept.
int64_t StepOf(int places) {
  static constexpr int64_t kSteps[] = {10000, 1000, 100, 10, 1};
  if (places < 0 || places > 4)
    throw Exception("Money: liczba miejsc po przecinku " + std::to_string(places) + " spoza zakresu 0..4.");
  return kSteps[places];
}

// Num / Den rounded half away from zero, in 64 bits: both fit and Den is not 0.
int64_t RoundedQuotient64(int64_t num, int64_t den) {
  const bool negative = (num < 0) != (den < 0);
  if (num < 0) num = -num;
  if (den < 0) den = -den;
  int64_t q = num / den;
  if (num % den >= den - num % den) ++q;
  return negative ? -q : q;
}

bool Fits64(Wide v) { return v > std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max(); }

// Num / Den rounded half away from zero; Den is not 0. The 64-bit division serves the amounts of everyday
// books (a product below 9.2 x 10^18), the 128-bit one the rest.
Wide RoundedQuotient(Wide num, Wide den) {
  if (Fits64(num) && Fits64(den)) return RoundedQuotient64(static_cast<int64_t>(num), static_cast<int64_t>(den));
  const bool negative = (num < 0) != (den < 0);
  if (num < 0) num = -num;
  if (den < 0) den = -den;
  Wide q = num / den;
  if (2 * (num % den) >= den) ++q;
  return negative ? -q : q;
}

// The quotient in units of Step, back as ten-thousandths; raises when it leaves the range of Currency.
Currency Scaled(Wide units, int64_t step) {
  const Wide value = units * step;
  if (value > std::numeric_limits<int64_t>::max() || value < std::numeric_limits<int64_t>::min())
    throw Exception("Money: wynik poza zakresem kwot.");
  return Currency::FromScaled(static_cast<int64_t>(value));
}

int64_t RateOf(double rate) {
  if (!std::isfinite(rate) || std::fabs(rate) > MaxRate)
    throw Exception("Money: stawka " + std::to_string(rate) + " spoza zakresu.");
  return std::llround(rate * RateScale);
}

// The largest magnitude taken as an amount: below 2^63 ten-thousandths with room for the rounding.
constexpr double kMaxScaled = 9.2e18;

bool InRange(double amount) { return std::isfinite(amount) && std::fabs(amount * Currency::Scale) < kMaxScaled; }

}  // namespace

Currency FromAmount(double amount) {
  if (!InRange(amount)) throw Exception("Money: kwota " + std::to_string(amount) + " spoza zakresu.");
  return Currency::FromScaled(static_cast<int64_t>(std::round(amount * Currency::Scale)));
}

Currency Round(Currency amount, int places) {
  const int64_t step = StepOf(places);
  return Scaled(RoundedQuotient(amount.Value, step), step);
}

Currency Percent(Currency amount, double percent, int places) {
  const int64_t step = StepOf(places);
  return Scaled(RoundedQuotient(Wide(amount.Value) * RateOf(percent), Wide(100) * RateScale * step), step);
}

Currency Times(Currency amount, double factor, int places) {
  const int64_t step = StepOf(places);
  return Scaled(RoundedQuotient(Wide(amount.Value) * RateOf(factor), Wide(RateScale) * step), step);
}

Currency Share(Currency amount, Currency part, Currency whole, int places) {
  const int64_t step = StepOf(places);
  if (whole.Value == 0) throw Exception("Money: udział w całości równej 0.");
  return Scaled(RoundedQuotient(Wide(amount.Value) * part.Value, Wide(whole.Value) * step), step);
}

Currency Divide(Currency amount, double divisor, int places) {
  const int64_t step = StepOf(places);
  const int64_t d = RateOf(divisor);
  if (d == 0) throw Exception("Money: dzielenie kwoty przez 0.");
  return Scaled(RoundedQuotient(Wide(amount.Value) * RateScale, Wide(d) * step), step);
}

double Round(double amount, int places) {
  StepOf(places);
  if (!InRange(amount)) return amount;
  return Round(FromAmount(amount), places).ToDouble();
}

double Percent(double amount, double percent, int places) {
  StepOf(places);
  if (!InRange(amount)) return amount * percent / 100;
  return Percent(FromAmount(amount), percent, places).ToDouble();
}

double Times(double amount, double factor, int places) {
  StepOf(places);
  if (!InRange(amount)) return amount * factor;
  return Times(FromAmount(amount), factor, places).ToDouble();
}

}  // namespace kv::Money
