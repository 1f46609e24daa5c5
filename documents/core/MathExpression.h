// MathExpression: evaluates the arithmetic a user types into a numeric form field ("1200*12",
// "(350+125,50)/2") into decimal text with the program's number format (decimal comma). Works on text
// throughout: each intermediate result is written back as text with 15 significant digits. Used by the
// numeric field editor and in-place editing of the form page view (documents/). No Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Formats.h"

namespace kv::MathExpression {

// The number format the evaluator reads and writes, and in-place editing reads numbers with: the program's
// settings with the decimal comma and no thousands separator.
const TFormatSettings& NumberFormat();

// Result codes of Evaluate.
inline constexpr uint16_t mxOK = 0;
inline constexpr uint16_t mxBrackets = 1;         // round brackets do not pair up
inline constexpr uint16_t mxEmpty = 2;            // empty expression
inline constexpr uint16_t mxUnknownFunction = 3;  // unrecognised function name
inline constexpr uint16_t mxDomain = 4;           // ln x <= 0, sqrt x < 0, tan where cos x = 0, ctg where sin x = 0
inline constexpr uint16_t mxDivisionByZero = 5;
inline constexpr uint16_t mxNegative = 6;         // factorial of a negative number, negative base ^ (0 < x < 1)
inline constexpr uint16_t mxNotANumber = 7;       // an operand is not a number
inline constexpr uint16_t mxOverflow = 8;         // a result beyond the range of numbers (171!, 1E300*1E300)

// Evaluates text; on mxOK result holds the value's text ("3,33333333333333" for 10/3), else it is empty.
// Functions (radians): ln sin cos tan ctg abs sqrt; constants pi and e (lower case); operators + - * / ^ !
// (also ":" for "/" and "**" for "^"); a point reads as the decimal comma. Operators bind by levels:
// functions, factorial, power, division, multiplication, subtraction, addition, each level's chain from
// left to right (2^3^2 is 64). There is no implied multiplication: "2(3)" is 2.
// Raises kv::Exception "Invalid expression" for an empty bracketed operand ("()"), EConvertError for a
// token that looks like a number but is none ("1,2,3"), and kv::Exception "Invalid floating point
// operation" for a negative base raised to a fraction other than 0 < x < 1. Callers treat every non-zero
// code and every exception alike ("Nieprawidłowe wyrażenie.").
uint16_t Evaluate(std::string_view text, std::string& result);

}  // namespace kv::MathExpression
