// Exact money arithmetic: an amount times a rate or a percentage, a share of an amount, an amount divided
// by a factor, each rounded half away from zero to the places the caller asks (2: grosze; 0: whole złote;
// 4: the currency's own precision). The amounts are whole ten-thousandths (Currency) and the product and
// its rounding are done in integers, so a half-grosz share is always a half. Used by the VAT split, the
// split of undocumented sales and the payroll (domain), and the invoice amounts in złote (forms).
#pragma once

#include <cstdint>

#include "core/Currency.h"

namespace kv::Money {

// A rate (a percentage or a factor) is taken as an exact decimal: the nearest millionth.
inline constexpr int64_t RateScale = 1'000'000;
// The largest rate or divisor taken (in either sign); a larger one raises.
inline constexpr double MaxRate = 1e9;

// A floating amount as whole ten-thousandths: the nearest, halves away from zero. Raises for a value that is
// not finite or lies beyond the range of Currency.
Currency FromAmount(double amount);

// The amount rounded to Places decimals (0..4).
Currency Round(Currency amount, int places);
// Amount x Percent / 100.
Currency Percent(Currency amount, double percent, int places);
// Amount x Factor (an amount in a foreign currency at its exchange rate).
Currency Times(Currency amount, double factor, int places);
// Amount x Part / Whole (the share of Amount that Part is of Whole); a Whole of 0 raises.
Currency Share(Currency amount, Currency part, Currency whole, int places);
// Amount / Divisor (a net amount from its gross: Divide(gross, 1.23, 2)); a divisor of 0 raises.
Currency Divide(Currency amount, double divisor, int places);

// The same for amounts held as doubles: the amount is taken to whole ten-thousandths first and the result
// given back as a double. An amount that is not finite or beyond the range of Currency is computed in
// floating point and given back unrounded, as the amount itself is.
double Round(double amount, int places);
double Percent(double amount, double percent, int places);
double Times(double amount, double factor, int places);

}  // namespace kv::Money
