// The expression evaluator of numeric form fields: a table of texts with their codes and results, and the
// texts that raise.
#include "documents/core/MathExpression.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Exceptions.h"

namespace kv {
namespace {

using namespace MathExpression;

struct TCase {
  const char* Text;
  uint16_t Code;
  const char* Result;  // on mxOK
};

// Each row: what a user types, the code and the value text.
const TCase kCases[] = {
    {"2*(-3)", mxOK, "-6"},
    {"2*-3", mxNotANumber, ""},  // the minus is a token of its own
    {"-5+3", mxOK, "-2"},        // a leading sign gets a 0 before it
    {"5--3", mxOK, "8"},
    {"2(3)", mxOK, "2"},  // no implied multiplication
    {"sqrt(16)+abs(-2)", mxOK, "6"},
    {"ln(0)", mxDomain, ""},
    {"sqrt(0-1)", mxDomain, ""},
    {"foo(1)", mxUnknownFunction, ""},
    {"1/0", mxDivisionByZero, ""},
    {"(-8)^0,5", mxNegative, ""},
    {"4!", mxOK, "24"},
    {"(0-3)!", mxNegative, ""},
    {"(2+3", mxBrackets, ""},
    {"2+3)", mxBrackets, ""},
    {"", mxEmpty, ""},
    {"   ", mxEmpty, ""},
    {"2.5*2", mxOK, "5"},
    {"10/3", mxOK, "3,33333333333333"},
    {"1200*12", mxOK, "14400"},
    {"(350+125,50)/2", mxOK, "237,75"},
    {"2^3^2", mxOK, "64"},  // chains of one level run from left to right
    {"12/2/3", mxOK, "2"},
    {"8/2*4", mxOK, "16"},
    {"10-2+3", mxOK, "11"},
    {"2**3", mxOK, "8"},
    {"9:3", mxOK, "3"},
    {"2^(0-1)", mxOK, "0,5"},
    {"((1+2)*(3+4))", mxOK, "21"},
    {"pi", mxOK, "3,14159265358979"},
    {"2pi", mxOK, "23,14159265358979"},  // the constant's text joins the digits before it
    {"e", mxOK, "2,71828182845905"},
    {"cos(0)", mxOK, "1"},
    // Factorials: 0! is 1, the whole part counts, and a product past the range of numbers is an error.
    {"0!", mxOK, "1"},
    {"1!", mxOK, "1"},
    {"3,7!", mxOK, "6"},
    {"13!", mxOK, "6227020800"},  // past 32 bits
    {"20!", mxOK, "2,43290200817664E18"},
    {"171!", mxOverflow, ""},
    {"10^400", mxOverflow, ""},
};

TEST(MathExpressionTest, EvaluatesTheTableOfTexts) {
  for (const TCase& c : kCases) {
    std::string result = "stale";
    EXPECT_EQ(Evaluate(c.Text, result), c.Code) << '"' << c.Text << '"';
    EXPECT_EQ(result, c.Code == mxOK ? c.Result : "") << '"' << c.Text << '"';
  }
}

TEST(MathExpressionTest, TextsThatAreNoExpressionRaise) {
  std::string result;
  EXPECT_THROW(Evaluate("()", result), Exception);            // an empty operand
  EXPECT_THROW(Evaluate("1,2,3+1", result), EConvertError);   // looks like a number, is none
  EXPECT_THROW(Evaluate("(0-8)^1,5", result), Exception);     // a negative base to a fraction above 1
}

}  // namespace
}  // namespace kv
