// VXLib numbers: rounding in extended precision, the PIT scale by year, Polish number and amount words,
// month names and the identifier checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <vector>

#include "core/Exceptions.h"
#include "vx/VXLibNumbers.h"
#include "vx/liczby.h"

namespace kv {
namespace {

TEST(VXLibNumbersTest, RoundDecimal) {
  struct Case {
    int digit;
    bool truncate;
    double value;
    double expected;
  } cases[] = {
      // Halves stored a hair below the half still go up, thanks to the bias.
      {-2, false, 1.005, 1.01},     {-2, false, 2.675, 2.68},     {-2, false, -0.125, -0.13},
      {-2, false, -2.675, -2.68},   {-2, false, 0.285, 0.29},     {-2, false, 1.115, 1.12},
      {-2, false, 10.235, 10.24},   {-2, false, 1.004999, 1.0},   {-2, false, 0.0, 0.0},
      {-2, true, 2.679, 2.67},      {-2, true, -2.679, -2.67},    {-2, true, 2.6751, 2.67},
      {0, false, 2.5, 3.0},         {0, false, -2.5, -3.0},       {0, false, 2.4999, 2.0},
      {0, true, 2.99, 2.0},         {-3, false, 1.0005, 1.001},   {1, false, 15.0, 20.0},
      {2, false, 149.99, 100.0},    {2, false, 150.0, 200.0},
      // The bias covers only a representation error below 1e-10 of the step: this double is 12345678.904999999.
      {-2, false, 12345678.905, 12345678.90},
      // The cut keeps a decimal held a hair below itself (2.67 is 2.6699999999999999) at any size, and
      // still cuts what is truly below.
      {-2, true, 2.67, 2.67},       {-2, true, -2.67, -2.67},     {-1, true, 3430.0 / 100, 34.3},
      {-2, true, 0.29, 0.29},       {-2, true, 123456789.07, 123456789.07},
      {0, true, 2.9999999999999996, 3.0},  {-2, true, 2.6799999, 2.67},  {-2, true, 0.0099999999, 0.0},
      // Large amounts held exactly are never cut upward, and one a ten-thousandth below a whole złoty is cut.
      {-2, true, 2e13, 2e13},       {-2, true, 1e14, 1e14},       {-2, true, 9e14, 9e14},
      {-2, true, -9e14, -9e14},     {0, true, 0x1p50, 0x1p50},    {0, true, 200000000000.9999, 2e11},
      {0, true, -200000000000.9999, -2e11},   {-2, true, 922337203685477.5807, 922337203685477.62},
      {0, true, 922337203685477.5807, 922337203685477.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VXLib::RoundDecimal(c.digit, c.truncate, c.value), c.expected)
        << c.digit << " " << c.truncate << " " << std::setprecision(20) << c.value;
}

// Cutting an amount in groszy at the grosz keeps it (every seventh amount up to 100 000 zł), and 1 % of a
// whole tax cut to ten groszy is the tax's tens of złoty in ten groszy (3 430 zł gives 34.30, 3 449 zł
// 34.40) for every tax up to 2 000 000 zł.
TEST(VXLibNumbersTest, RoundDecimalCutsDecimalAmountsWithoutLosingAGrosz) {
  int wrong = 0;
  for (int64_t grosze = 0; grosze <= 10000000; grosze += 7) {
    const double amount = static_cast<double>(grosze) / 100;
    if (VXLib::RoundDecimal(-2, true, amount) != amount) ++wrong;
    if (VXLib::RoundDecimal(-2, true, -amount) != -amount) ++wrong;
  }
  for (int64_t tax = 0; tax <= 2000000; ++tax)
    if (VXLib::RoundDecimal(-1, true, static_cast<double>(tax) / 100) != static_cast<double>(tax / 10) / 10) ++wrong;
  EXPECT_EQ(wrong, 0);
}

// The cut at every size the currency holds, up to its largest amount (922 337 203 685 477 zł): amounts in
// whole quarters of a złoty (held exactly by a double at every such size) cut to the grosz stay, cut to
// ten groszy or to the złoty lose their fraction and nothing more; an amount a ten-thousandth below a
// whole złoty (while a double tells the two apart, up to 2^38 zł) is cut to the złoty and the grosz below.
TEST(VXLibNumbersTest, RoundDecimalNeverCutsAnAmountTheCurrencyHoldsUpward) {
  std::vector<int64_t> sizes = {20000000000000, 100000000000000, 900000000000000, 922337203685477 - 300};
  for (int bits = 0; bits <= 49; ++bits) sizes.push_back(int64_t{1} << bits);
  int wrong = 0;
  for (const int64_t size : sizes) {
    for (int64_t quarters = std::max<int64_t>(0, size * 4 - 1000); quarters <= size * 4 + 1000; ++quarters) {
      const int64_t grosze = quarters * 25;
      for (const double sign : {1.0, -1.0}) {
        const double amount = sign * static_cast<double>(quarters) / 4;
        if (VXLib::RoundDecimal(-2, true, amount) != amount) ++wrong;
        const long double tenGroszy = grosze / 10;  // beyond a double's 53 bits at the largest sizes
        if (VXLib::RoundDecimal(-1, true, amount) != sign * static_cast<double>(tenGroszy / 10)) ++wrong;
        if (VXLib::RoundDecimal(0, true, amount) != sign * static_cast<double>(quarters / 4)) ++wrong;
      }
    }
  }
  for (int bits = 0; bits <= 38; ++bits) {
    for (int64_t zloty = int64_t{1} << bits, i = 0; i < 100; ++zloty, ++i) {
      const double below = static_cast<double>(zloty * 10000 - 1) / 10000;
      if (VXLib::RoundDecimal(0, true, below) != static_cast<double>(zloty - 1)) ++wrong;
      if (VXLib::RoundDecimal(-2, true, below) != static_cast<double>(zloty * 100 - 1) / 100) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(VXLibNumbersTest, RoundDecimalBeyondTheIntegerRangeKeepsTheValue) {
  // Such values have no digits at the asked precision; the cut to 64 bits must not run.
  EXPECT_EQ(VXLib::RoundDecimal(-2, false, 1e300), 1e300);
  EXPECT_EQ(VXLib::RoundDecimal(-2, true, -1e18), -1e18);
  EXPECT_TRUE(std::isnan(VXLib::RoundDecimal(-2, false, std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(VXLib::RoundDecimal(-2, false, 9e16), 9e16);  // 9e18 hundredths still fit
}

TEST(VXLibNumbersTest, RoundToInt) {
  struct Case {
    bool truncate;
    long double value;
    int64_t expected;
  } cases[] = {
      {false, 0.5L, 1},  {false, 0.48L, 0},  {false, -1.6L, -2}, {true, 1.99L, 1},  {false, 0.49L, 1},
      {false, -0.49L, -1}, {false, -0.48L, 0}, {true, -1.99L, -1}, {false, 0.0L, 0}, {false, 1e15L, 1000000000000000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VXLib::RoundToInt(c.truncate, c.value), c.expected) << c.truncate << " " << double(c.value);
  EXPECT_EQ(VXLib::RoundToInt(false, 1e30L), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(VXLib::RoundToInt(false, -1e30L), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(VXLib::RoundToInt(false, std::numeric_limits<long double>::quiet_NaN()), 0);
}

TEST(VXLibNumbersTest, FractionDigits) {
  struct Case {
    double value;
    int expected;
  } cases[] = {
      {0.25, 2}, {0.0, 0}, {12.0, 0}, {1.5, 1}, {3.125, 3}, {-0.25, 2}, {-7.5, 1}, {0.0001, 4}, {0.00001, 5},
      {0.000015, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(VXLib::FractionDigits(c.value), c.expected) << c.value;
}

TEST(VXLibNumbersTest, PITScaleTaxBrackets) {
  struct Case {
    int year;
    bool reduction;
    double base;
    double expected;
  } cases[] = {
      {2008, true, 44490, 7866.25},        {2008, false, 44490, 8453.10},    {2008, true, 44490.01, 7866.253},
      {2008, true, 85528, 20177.65},       {2008, true, 85528.01, 20177.654}, {2008, true, 100000, 25966.45},
      {2003, true, 37024, 6504.48},        {2003, true, 37024.01, 6504.483},  {2006, true, 74048, 17611.68},
      {2006, true, 74048.01, 17611.684},   {2005, false, 2000, 380},          {2004, true, 2000, 0},
      {2007, true, 43405, 7674.41},        {2007, true, 43405.01, 7674.413},  {2007, true, 85528, 20311.31},
      {2007, true, 85528.01, 20311.314},   {2007, false, 1000, 190},          {2009, true, 85528, 14839.02},
      {2009, true, 85528.01, 14839.0232},  {2012, false, 85528, 15395.04},    {2010, true, 3000, 0},
      {2010, false, 3000, 540},            {2011, true, 100000, 19470.06},    {2012, true, 0, 0},
      {2013, true, 100000, 0},             {2002, true, 100000, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(VXLib::PITScaleTax(c.year, c.reduction, c.base), c.expected, 1e-9)
        << c.year << " " << c.reduction << " " << c.base;
}

TEST(VXLibNumbersTest, PITScaleTaxTellsAYearWithoutScale) {
  for (int year = 2003; year <= 2012; ++year) EXPECT_TRUE(VXLib::HasPITScale(year)) << year;
  for (int year : {0, 2002, 2013, 2024}) EXPECT_FALSE(VXLib::HasPITScale(year)) << year;
  EXPECT_DOUBLE_EQ(VXLib::PITScaleTaxChecked(2008, true, 44490), 7866.25);
  EXPECT_EQ(VXLib::PITScaleTaxChecked(2010, true, 3000), 0.0);
  try {
    VXLib::PITScaleTaxChecked(2013, true, 100000);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "VXLib.PITScaleTax: brak skali podatkowej dla roku 2013");
  }
}

TEST(VXLibNumbersTest, LiczbaSlownie) {
  struct Case {
    int32_t value;
    const char* words;
  } cases[] = {
      {0, "zero"},
      {1, "jeden"},
      {11, "jedenaście"},
      {19, "dziewiętnaście"},
      {21, "dwadzieścia jeden"},
      {100, "sto"},
      {215, "dwieście piętnaście"},
      {999, "dziewięćset dziewięćdziesiąt dziewięć"},
      {1000, "jeden tysiąc"},
      {1001, "jeden tysiąc jeden"},
      {2000, "dwa tysiące"},
      {5000, "pięć tysięcy"},
      {12000, "dwanaście tysięcy"},
      {14000, "czternaście tysięcy"},
      {22000, "dwadzieścia dwa tysiące"},
      {101000, "sto jeden tysięcy"},
      {1000000, "jeden milion"},
      {3000001, "trzy miliony jeden"},
      {25000000, "dwadzieścia pięć milionów"},
      {1000000000, "jeden miliard"},
      {2000001000, "dwa miliardy jeden tysiąc"},
      {2147483647,
       "dwa miliardy sto czterdzieści siedem milionów czterysta osiemdziesiąt trzy tysiące sześćset czterdzieści "
       "siedem"},
      {-7, "minus siedem"},
      {-1000, "minus jeden tysiąc"},
      {-2147483647,
       "minus dwa miliardy sto czterdzieści siedem milionów czterysta osiemdziesiąt trzy tysiące sześćset "
       "czterdzieści siedem"},
      {std::numeric_limits<int32_t>::min(),
       "minus dwa miliardy sto czterdzieści siedem milionów czterysta osiemdziesiąt trzy tysiące sześćset "
       "czterdzieści osiem"},
  };
  for (const Case& c : cases) EXPECT_EQ(liczby::LiczbaSlownie(c.value), c.words) << c.value;
}

TEST(VXLibNumbersTest, NumberToWords) {
  struct Case {
    int digit;
    bool truncate;
    double value;
    const char* words;
  } cases[] = {
      {-2, false, 125.5, "sto dwadzieścia pięć i 50/100"},
      {-2, false, 12.999, "trzynaście i 100/100"},  // the fraction comes from the unrounded value
      {-2, false, 1000, "jeden tysiąc"},
      {-2, false, 0.05, "zero i 5/100"},
      {-2, false, 1.29, "jeden i 29/100"},
      {-2, true, 12.999, "dwanaście i 100/100"},
      {0, false, 125.5, "sto dwadzieścia sześć i 50/100"},
      {-2, false, 2147483647, "dwa miliardy sto czterdzieści siedem milionów czterysta osiemdziesiąt trzy "
                              "tysiące sześćset czterdzieści siedem"},
      // Negative amounts: the sign once, in front; the hundredths never negative.
      {-2, false, -50.5, "minus pięćdziesiąt i 50/100"},
      {-2, false, -7, "minus siedem"},
      {-2, false, -0.3, "minus zero i 30/100"},
      {-2, false, -0.001, "zero i 0/100"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VXLib::NumberToWords(c.digit, c.truncate, c.value), c.words) << c.value;
  EXPECT_EQ(VXLib::AmountToWords(125.5), "sto dwadzieścia pięć i 50/100");
  EXPECT_EQ(VXLib::AmountToWords(-1234.56), "minus jeden tysiąc dwieście trzydzieści cztery i 56/100");
}

TEST(VXLibNumbersTest, NumberToWordsOutOfRangeRaises) {
  for (double v : {2147483648.0, -2147483648.0, 1e12, -1e300, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THROW(VXLib::NumberToWords(-2, false, v), EConvertError) << v;
  EXPECT_THROW(VXLib::AmountToWords(2147483647.996), EConvertError);  // rounds up past the range
  EXPECT_EQ(VXLib::NumberToWords(-2, true, 2147483647.996).substr(0, 12), "dwa miliardy");
}

TEST(VXLibNumbersTest, AmountToDigitWords) {
  struct Case {
    double value;
    const char* words;
  } cases[] = {
      {0, "zer*zł*zer*zer*gr"},
      {120.05, "jed*dwa*zer*zł*zer*pie*gr"},
      {-120.05, "jed*dwa*zer*zł*zer*pie*gr"},
      {1234567.89, "jed*dwa*trz*czt*pie*sze*sie*zł*osi*dzi*gr"},
      {0.125, "zer*zł*jed*trz*gr"},  // halves away from zero
      {9.999, "jed*zer*zł*zer*zer*gr"},
  };
  for (const Case& c : cases) EXPECT_EQ(VXLib::AmountToDigitWords(c.value), c.words) << c.value;
}

TEST(VXLibNumbersTest, MonthNames) {
  const char* polish[] = {"Styczeń", "Luty",     "Marzec",   "Kwiecień",    "Maj",      "Czerwiec",
                          "Lipiec",  "Sierpień", "Wrzesień", "Październik", "Listopad", "Grudzień"};
  const char* roman[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(VXLib::PolishMonthName(m), polish[m - 1]);
    EXPECT_EQ(VXLib::RomanMonth(m), roman[m - 1]);
  }
  for (int m : {0, 13, -1}) {
    EXPECT_EQ(VXLib::PolishMonthName(m), "");
    EXPECT_EQ(VXLib::RomanMonth(m), "");
  }
}

TEST(VXLibNumbersTest, IdentifierChecks) {
  EXPECT_TRUE(VXLib::CheckNIP("123-456-32-18"));
  EXPECT_FALSE(VXLib::CheckNIP("123-456-32-19"));
  EXPECT_TRUE(VXLib::CheckREGON("123456785"));
  EXPECT_FALSE(VXLib::CheckREGON("1234567850"));
  EXPECT_TRUE(VXLib::CheckPESEL("02270803624"));
  EXPECT_FALSE(VXLib::CheckPESEL("02270803628"));
  EXPECT_THROW(VXLib::CheckPESEL("0227080362a"), EConvertError);
  EXPECT_THROW(VXLib::CheckNIP("123456321O"), EConvertError);
}

}  // namespace
}  // namespace kv
