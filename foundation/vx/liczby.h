// liczby: a whole number spelled in Polish words ("dwa tysiące sto pięć"), for amounts in words on
// invoices, transfer forms and declarations. VXLib.NumberToWords and the form scripts build on it.
#pragma once

#include <cstdint>
#include <string>

namespace kv::liczby {

// The Polish words of Value, lower case, one space between words: 0 'zero', 1000 'jeden tysiąc',
// 22000 'dwadzieścia dwa tysiące', -7 'minus siedem'. Every 32-bit value is spelled, the lowest
// (-2147483648) too: 'minus dwa miliardy ... sześćset czterdzieści osiem'.
std::string LiczbaSlownie(int32_t value);

}  // namespace kv::liczby
