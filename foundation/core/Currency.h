// Money as the program stores it: a signed 64-bit count of ten-thousandths.
// Used by the variant, the data tree, parameter blocks, node packets and every domain amount.
#pragma once

#include <cmath>
#include <compare>
#include <cstdint>

namespace kv {

struct Currency {
  static constexpr int64_t Scale = 10000;

  int64_t Value = 0;  // the amount x 10 000

  constexpr Currency() = default;
  static constexpr Currency FromScaled(int64_t scaled) {
    Currency c;
    c.Value = scaled;
    return c;
  }
  static constexpr Currency FromInt(int64_t units) { return FromScaled(units * Scale); }
  // The nearest ten-thousandth, halves to even (as a floating value is stored into a currency).
  static Currency FromDouble(double value) { return FromScaled(static_cast<int64_t>(std::nearbyint(value * Scale))); }

  constexpr double ToDouble() const { return static_cast<double>(Value) / Scale; }

  constexpr auto operator<=>(const Currency&) const = default;
  constexpr Currency operator-() const { return FromScaled(-Value); }
  constexpr Currency operator+(Currency o) const { return FromScaled(Value + o.Value); }
  constexpr Currency operator-(Currency o) const { return FromScaled(Value - o.Value); }
  constexpr Currency operator*(int64_t n) const { return FromScaled(Value * n); }
  constexpr Currency& operator+=(Currency o) { Value += o.Value; return *this; }
  constexpr Currency& operator-=(Currency o) { Value -= o.Value; return *this; }
};

}  // namespace kv
