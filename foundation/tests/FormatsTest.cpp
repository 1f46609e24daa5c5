// The program's number and date texts: the fixed settings, the class library's float formats and
// patterns, strict and lenient reading, date and time texts. Expected texts were taken from Free Pascal's
// class library set to the program's settings, except where noted as the Delphi behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/Clock.h"
#include "core/Exceptions.h"
#include "core/Formats.h"

namespace kv {
namespace {

using FF = TFloatFormat;

template <typename F>
std::string ConvertErrorOf(F&& f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return "(no error)";
}

// ---------------------------------------------------------------------------------------------------
// Settings

TEST(FormatSettings, ProgramValuesAreInForceWithoutAnyLocale) {
  const TFormatSettings& fs = FormatSettings();
  EXPECT_EQ(fs.DecimalSeparator, ',');
  EXPECT_EQ(fs.ThousandSeparator, ' ');
  EXPECT_EQ(fs.ShortDateFormat, "yyyy-MM-dd");
  EXPECT_EQ(fs.DateSeparator, '-');
  EXPECT_EQ(fs.TimeSeparator, ':');
  EXPECT_EQ(fs.CurrencyString, "");
  EXPECT_EQ(fs.LongMonthNames[0], "styczeń");
  EXPECT_EQ(fs.LongMonthNames[9], "październik");
  EXPECT_EQ(fs.ShortMonthNames[9], "paź");
  EXPECT_EQ(fs.LongDayNames[0], "niedziela");
  EXPECT_EQ(fs.ShortDayNames[3], "śr.");
}

TEST(FormatSettings, FillGivesTheProgramValuesOverThePolishDefaults) {
  TFormatSettings fs;
  fs.DecimalSeparator = '.';
  fs.CurrencyString = "EUR";
  fs.LongMonthNames[2] = "March";
  FillFormatSettings(fs);
  EXPECT_EQ(fs.DecimalSeparator, ',');
  EXPECT_EQ(fs.ThousandSeparator, ' ');
  EXPECT_EQ(fs.ShortDateFormat, "yyyy-MM-dd");
  EXPECT_EQ(fs.DateSeparator, '-');
  EXPECT_EQ(fs.CurrencyString, "");
  EXPECT_EQ(fs.LongMonthNames[2], "marzec");
  EXPECT_EQ(fs.LongDateFormat, "d MMMM yyyy");
  EXPECT_EQ(fs.LongTimeFormat, "HH:mm:ss");

  // Callers change single members afterwards (the XML writers use a decimal point).
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = '\0';
  EXPECT_EQ(FloatToStrF(1234.5, FF::ffNumber, 15, 2, fs), "1234.50");
  EXPECT_EQ(FloatToStr(0.25, fs), "0.25");
  ApplyFormatSettings();
  EXPECT_EQ(FloatToStr(0.25), "0,25");
}

// ---------------------------------------------------------------------------------------------------
// Numbers to text

TEST(FloatToStr, ShortestTextWithFifteenDigits) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.5, "1,5"},
      {100, "100"},
      {-1234.5, "-1234,5"},
      {12345.678, "12345,678"},
      {0.1, "0,1"},
      {0.1 + 0.2, "0,3"},
      {1.0 / 3, "0,333333333333333"},
      {2.0 / 3, "0,666666666666667"},
      {0.0001, "0,0001"},
      {0.00001, "0,00001"},  // the smallest value in fixed notation
      {0.000001, "1E-6"},
      {-1.25e-10, "-1,25E-10"},
      {1e-300, "1E-300"},
      {123456789012345, "123456789012345"},
      {1234567890123456, "1,23456789012346E15"},  // more integer digits than the precision
      {999999999999999.9, "1E15"},                // rounds up into the exponent form
      {1e20, "1E20"},
      {2.384185791015625e-7, "2,38418579101563E-7"},  // an exact tie rounds away from zero
      {0.0, "0"},
      {-0.0, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(FloatToStr(-std::numeric_limits<double>::infinity()), "-INF");
}

TEST(FloatToStrF, AllFormatsWithTheProgramSeparators) {
  struct Case {
    double value;
    FF format;
    int precision, digits;
    const char* text;
  } cases[] = {
      // Halves away from zero on the decimal image: 2.675 and 1.005 are stored just below the half.
      {2.675, FF::ffFixed, 15, 2, "2,68"},
      {1.005, FF::ffFixed, 15, 2, "1,01"},
      // The rule sees the image as the class library holds it: here 0.10499999999999950 with the carried
      // zero dropped, so the nines reach the end and the value, below the half, still goes up.
      {0.1049999999999995, FF::ffFixed, 15, 2, "0,11"},
      {0.125, FF::ffFixed, 15, 2, "0,13"},
      {0.5, FF::ffFixed, 15, 0, "1"},
      {2.5, FF::ffFixed, 15, 0, "3"},
      {1234.5678, FF::ffFixed, 15, 0, "1235"},
      {-0.001, FF::ffFixed, 15, 2, "0,00"},  // no "-0,00"
      // The object model's number text: thousands separators, Precision decimals.
      {1234.5, FF::ffNumber, 15, 2, "1 234,50"},
      {1234567.5, FF::ffNumber, 15, 2, "1 234 567,50"},
      {-1234567.5, FF::ffNumber, 15, 2, "-1 234 567,50"},
      {-123.5, FF::ffNumber, 15, 2, "-123,50"},
      {999.5, FF::ffNumber, 15, 0, "1 000"},
      {-0.001, FF::ffNumber, 15, 2, "0,00"},
      // The program's currency format 3 with an empty currency string keeps its blank.
      {1234.5, FF::ffCurrency, 15, 2, "1 234,50 "},
      {-1234.5, FF::ffCurrency, 15, 2, "-1 234,50 "},
      {-0.001, FF::ffCurrency, 15, 2, "0,00 "},
      {12.3456, FF::ffGeneral, 4, 0, "12,35"},
      {12345.6, FF::ffGeneral, 4, 0, "1,235E4"},
      {0.000012345, FF::ffGeneral, 3, 0, "0,0000123"},
      {1234.5, FF::ffExponent, 4, 0, "1,235E+3"},
      {-1234.5, FF::ffExponent, 4, 4, "-1,235E+0003"},
      {0.00012345, FF::ffExponent, 3, 2, "1,23E-04"},
      {0.0, FF::ffExponent, 5, 2, "0,0000E+00"},
      // Delphi: Precision digits in all formats (Free Pascal ignores it in the fixed formats and writes
      // ten digits for the exponent format).
      {1234.5, FF::ffExponent, 15, 2, "1,23450000000000E+03"},
      {1234.5678, FF::ffFixed, 6, 4, "1234,5700"},
      {1e20, FF::ffFixed, 15, 2, "1E20"},
      {123456789012345.6, FF::ffNumber, 15, 2, "123 456 789 012 346,00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits), c.text)
        << c.value << " format " << static_cast<int>(c.format) << " " << c.precision << "/" << c.digits;
}

TEST(FloatToStrF, CurrencyPlacementFollowsTheSettings) {
  TFormatSettings fs;
  FillFormatSettings(fs);
  fs.CurrencyString = "zł";
  EXPECT_EQ(FloatToStrF(1234.5, FF::ffCurrency, 15, 2, fs), "1 234,50 zł");
  EXPECT_EQ(FloatToStrF(-1234.5, FF::ffCurrency, 15, 2, fs), "-1 234,50 zł");
  fs.NegCurrFormat = 0;
  EXPECT_EQ(FloatToStrF(-5, FF::ffCurrency, 15, 2, fs), "(zł5,00)");
  fs.CurrencyFormat = 0;
  EXPECT_EQ(FloatToStrF(5, FF::ffCurrency, 15, -1, fs), "zł5,00");  // -1: CurrencyDecimals
}

TEST(FormatFloat, PatternsAsTheClassLibraryFormatsThem) {
  struct Case {
    const char* pattern;
    double value;
    const char* text;
  } cases[] = {
      {"0.00", 0.125, "0,13"},
      {"0.00", -0.125, "-0,13"},
      {"0.00", 0.375, "0,38"},
      // Patterns work on the extended image: these two stay below the half (FloatToStrF rounds them up).
      {"0.00", 2.675, "2,67"},
      {"0.00", 1.005, "1,00"},
      {"0.00", 0.001, "0,00"},
      {"0.00", -0.001, "-0,00"},  // the sign of a value that rounds to zero stays, as in the class library
      {"0", -0.4, "-0"},
      {"0", 0.5, "1"},
      {"0", 1.5, "2"},
      {"0", 2.5, "3"},
      // The object model's currency text.
      {"###,###,###,##0.00", 1234567.891, "1 234 567,89"},
      {"###,###,###,##0.00", -1234567.891, "-1 234 567,89"},
      {"###,###,###,##0.00", 0, "0,00"},
      {"###,###,###,##0.00", 0.5, "0,50"},
      {"###,###,###,##0.00", 999.995, "1 000,00"},
      {"###,###,###,##0.00", 123456789012.345, "123 456 789 012,35"},
      {"#", 0, ""},
      {"#.##", 0.5, ",5"},
      {"#.##", 12, "12"},
      {"#,##0", 1234567, "1 234 567"},
      {"#,##0", -999, "-999"},
      {"#,##0.###", 1234.5, "1 234,5"},
      {"000000", 42, "000042"},
      {"0000.0000", 3.14159, "0003,1416"},
      {"0.##########", 0.1, "0,1"},
      {"0.000000000000000000", 0.1, "0,100000000000000010"},
      {"0.0000000000", -152357502361.82635, "-152357502361,8263600000"},  // an image ending in its own zero
      {"0%", 0.5, "1%"},
      {"0.0E+00", 12345, "1,2E+04"},
      {"0.00E-0", 0.00012345, "1,23E-4"},
      {"0.###E+00", 1234.5, "1,235E+03"},
      {"0.00E+00", -0.5, "-5,00E-01"},
      {"00.0e-000", 98765.4321, "98,8e003"},
      {"\"Kwota: \"#,##0.00\" zł\"", 1500.5, "Kwota: 1 500,50 zł"},
      {"'x'0", 7, "x7"},
      {"0.00;(0.00)", -3.456, "(3,46)"},
      {"0.00;(0.00);\"zero\"", 0, "zero"},
      {"0.00;(0.00);\"zero\"", 0.001, "0,00"},  // the section is chosen by the value, not the rounded text
      {"0.00;;\"zero\"", 0, "zero"},
      // Delphi: an empty section uses the first one (Free Pascal falls back to FloatToStr here).
      {"\"x\"0.0;;\"zero\"", -2.25, "-x2,3"},
      {"0.00;(0.00);\"zero\";ignored", -1, "(1,00)"},
      // Beyond 18 integer digits, and with no pattern, FloatToStr's text.
      {"#,##0.00", 1e17, "1E17"},
      {"0.00", 1e20, "1E20"},
      {"", 1.5, "1,5"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.pattern, c.value), c.text) << c.pattern << " " << c.value;
  EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::infinity()), "INF");
}

TEST(FormatFloat, SeparatorsComeFromTheSettings) {
  TFormatSettings fs;
  FillFormatSettings(fs);
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = ',';
  EXPECT_EQ(FormatFloat("#,##0.00", 1234567.5, fs), "1,234,567.50");
  fs.ThousandSeparator = '\0';
  EXPECT_EQ(FormatFloat("#,##0.00", 1234567.5, fs), "1234567.50");
}

TEST(CurrencyText, ExactDigitsOfTheAmount) {
  const Currency c = Currency::FromScaled(12345678);  // 1234,5678
  EXPECT_EQ(CurrToStr(c), "1234,5678");
  EXPECT_EQ(CurrToStrF(c, FF::ffNumber, 2), "1 234,57");
  EXPECT_EQ(CurrToStrF(c, FF::ffFixed, 0), "1235");
  EXPECT_EQ(CurrToStrF(c, FF::ffCurrency, 2), "1 234,57 ");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(-12345000)), "-1234,5");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(-1)), "-0,0001");
  EXPECT_EQ(CurrToStrF(Currency::FromScaled(-1), FF::ffFixed, 2), "0,00");
  EXPECT_EQ(CurrToStrF(Currency::FromScaled(1250), FF::ffFixed, 2), "0,13");
  // The currency digits are exact: 1.4999 is below the half, whatever the double image would suggest.
  EXPECT_EQ(CurrToStrF(Currency::FromScaled(14999), FF::ffFixed, 0), "1");
  EXPECT_EQ(CurrToStr(Currency{}), "0");
  const Currency min = Currency::FromScaled(std::numeric_limits<int64_t>::min());
  EXPECT_EQ(CurrToStr(min), "-922337203685477,5808");
  EXPECT_EQ(CurrToStrF(min, FF::ffNumber, 2), "-922 337 203 685 477,58");
  EXPECT_EQ(FormatCurr("0.00", Currency::FromScaled(26750)), "2,68");
  EXPECT_EQ(FormatCurr("0.00", Currency::FromScaled(10050)), "1,01");
  EXPECT_EQ(FormatCurr("###,###,###,##0.00", Currency::FromScaled(9223372036854775807)), "922 337 203 685 477,58");
  EXPECT_EQ(FormatCurr("0.00;(0.00);-", Currency{}), "-");
  EXPECT_EQ(FormatCurr("0.00;(0.00)", Currency::FromScaled(-34560)), "(3,46)");
}

TEST(IntToStr, FullRange) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

// ---------------------------------------------------------------------------------------------------
// Strict reading

TEST(StrToFloat, StrictSyntax) {
  struct Case {
    const char* text;
    double value;
  } valid[] = {{"1,5", 1.5},
               {" 1,5 ", 1.5},
               {",5", 0.5},
               {"5,", 5},
               {"+1,5", 1.5},
               {"-,5", -0.5},
               {"1e3", 1000},
               {"1,5E-2", 0.015},
               {"-12", -12},
               {"0,1", 0.1},
               {"1e-400", 0},
               {"007", 7},
               {"1234567890123456789012", 1.234567890123456789012e21}};
  for (const auto& c : valid) {
    auto v = TryStrToFloat(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
  for (const char* bad : {"", " ", "1.5", "1 000", ",", "e5", "1,5e", "1e+", "--1", "1,5,0", "1e400", "INF", "NAN",
                          "$10", "1,5 x", "0x10", "1e3,5"})
    EXPECT_FALSE(TryStrToFloat(bad).has_value()) << bad;
  EXPECT_EQ(ConvertErrorOf([] { StrToFloat("1.5"); }), "'1.5' is not a valid floating point value");
  EXPECT_EQ(StrToFloatDef("x", -1), -1);

  TFormatSettings fs;
  FillFormatSettings(fs);
  fs.DecimalSeparator = '.';
  EXPECT_EQ(StrToFloat("1.5", fs), 1.5);
  EXPECT_FALSE(TryStrToFloat("1,5", fs));
}

TEST(StrToFloat, ReadsBackWhatFloatToStrWrites) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-20, 20);
  for (int i = 0; i < 2000; ++i) {
    const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
    const double back = StrToFloat(FloatToStr(v));
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << FloatToStr(v);
  }
}

TEST(StrToCurr, ExactDecimalReading) {
  struct Case {
    const char* text;
    int64_t scaled;
  } valid[] = {
      {"1234,5678", 12345678},
      {"-0,0001", -1},
      {"0,00005", 0},  // halves to even, as a value is stored into a currency
      {"0,00015", 2},
      {"0,000151", 2},
      {"-0,00025", -2},
      {"1,5E2", 1500000},
      {"12345E-4", 12345},
      {"922337203685477,5807", 9223372036854775807},
      {"-922337203685477,5808", std::numeric_limits<int64_t>::min()},
      {"0,1", 1000},  // exact, not through a binary fraction
      {"000000000000000000000001", 10000},
  };
  for (const auto& c : valid) {
    auto v = TryStrToCurr(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(v->Value, c.scaled) << c.text;
  }
  for (const char* bad : {"", "1.5", "922337203685477,5808", "-922337203685477,5809", "1e20", "x"})
    EXPECT_FALSE(TryStrToCurr(bad).has_value()) << bad;
  EXPECT_EQ(ConvertErrorOf([] { StrToCurr("abc"); }), "'abc' is not a valid floating point value");
}

TEST(StrToInt, ClassLibrarySyntax) {
  struct Case {
    const char* text;
    int32_t value;
  } valid[] = {{"12", 12},
               {" 12", 12},
               {"+12", 12},
               {"-12", -12},
               {"$1F", 31},
               {"0x1F", 31},
               {"x1f", 31},
               {"-$10", -16},
               {"007", 7},
               {"2147483647", INT32_MAX},
               {"-2147483648", INT32_MIN},
               {"$FFFFFFFF", -1}};
  for (const auto& c : valid) {
    auto v = TryStrToInt(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
  for (const char* bad : {"", "12 ", "1.5", "1e3", "--1", "+-1", "2147483648", "-2147483649", "$100000000", "$", "0x",
                          "12a", "99999999999999999999"})
    EXPECT_FALSE(TryStrToInt(bad).has_value()) << bad;
  EXPECT_EQ(ConvertErrorOf([] { StrToInt("12 "); }), "'12 ' is not a valid integer value");
  EXPECT_EQ(StrToIntDef("x", 7), 7);

  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_FALSE(TryStrToInt64("9223372036854775808"));
  EXPECT_EQ(ConvertErrorOf([] { StrToInt64("1,0"); }), "'1,0' is not a valid integer value");
}

// ---------------------------------------------------------------------------------------------------
// Lenient reading

TEST(LenientStrToFloat, ReadsTypedAmountsInEitherConvention) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {" -1 234,5", -1234.5},
      {"1 234,50 zł", 1234.5},  // a blank after the decimal comma does not make it grouping
      {"12,50 zł", 12.5},
      {"12,5", 12.5},
      {"12.5", 12.5},
      {"1,234.5", 1234.5},
      {"1.234,5", 1234.5},
      {"1.234.567,89", 1234567.89},
      {"1,234,567.89", 1234567.89},
      {"1.234.567", 1234567},
      {"1,234,567", 1234567},
      {"1,2,3.4.5", 12345},  // no mark is a single last one: all grouping
      {"(12,5)", 12.5},      // brackets do not make a negative
      {"--5", 5},
      {"- -5", 5},
      {"+-5", -5},
      {"x-5", -5},
      {"5-", 5},  // a minus after the first digit is dropped
      {",5", 0.5},
      {"-,5", -0.5},
      {"5,", 5},
      {"1e5", 15},  // letters are dropped
      {"", 0},
      {"   ", 0},
      {"abc", 0},
      {"-", 0},
      {",", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LenientStrToFloat(c.text), c.value) << '"' << c.text << '"';
}

TEST(LenientStrToFloat, OtherSettingsSwapAsTheTextShows) {
  TFormatSettings fs;
  FillFormatSettings(fs);
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  EXPECT_EQ(LenientStrToFloat("1.234", fs), 1234);  // the named thousands separator alone is grouping
  EXPECT_EQ(LenientStrToFloat(".5", fs), 0.5);      // ... unless it leads the number
  EXPECT_EQ(LenientStrToFloat("1,234.5", fs), 1234.5);
  EXPECT_EQ(LenientStrToFloat("1.234,5", fs), 1234.5);
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = ',';
  EXPECT_EQ(LenientStrToFloat("12,5", fs), 125);  // these settings name ',' the thousands separator
  EXPECT_EQ(LenientStrToFloat("1,234", fs), 1234);
  EXPECT_EQ(LenientStrToFloat("12.5", fs), 12.5);
  EXPECT_EQ(LenientStrToFloat("1.234,5", fs), 1234.5);
}

TEST(LenientStrToFloat, HugeTextsSaturateWithoutFailing) {
  const std::string huge(5000, '9');
  EXPECT_EQ(LenientStrToFloat(huge), std::numeric_limits<double>::max());
  EXPECT_EQ(LenientStrToFloat("-" + huge), -std::numeric_limits<double>::max());
  EXPECT_EQ(LenientStrToFloat("0," + std::string(5000, '0') + "1"), 0);
  EXPECT_EQ(LenientStrToInt(huge), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(LenientStrToInt("-" + huge), std::numeric_limits<int64_t>::min());
}

TEST(LenientStrToInt, TruncatesTowardZero) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {{"12,9", 12},
               {"-12,9", -12},
               {" (3) ", 3},
               {"", 0},
               {"1 234", 1234},
               {"1.234.567", 1234567},
               {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
               {"9007199254740993", 9007199254740993}};  // exact beyond the double's 53 bits
  for (const auto& c : cases) EXPECT_EQ(LenientStrToInt(c.text), c.value) << '"' << c.text << '"';
}

// ---------------------------------------------------------------------------------------------------
// Dates and times

class DateTextTest : public ::testing::Test {
 protected:
  // "Today" is 2026-06-15 10:00 for the current year and the two-digit year window (1976-2075).
  TManualClock FClock{EncodeDate(2026, 6, 15) + EncodeTime(10, 0, 0, 0)};
  TScopedInstall<IClock*> FOverride = InstallClock(&FClock);
};

TEST_F(DateTextTest, ProgramFormats) {
  const TDateTime v = EncodeDate(2024, 2, 29) + EncodeTime(12, 30, 5, 0);
  EXPECT_EQ(DateToStr(v), "2024-02-29");
  EXPECT_EQ(TimeToStr(v), "12:30:05");
  EXPECT_EQ(DateTimeToStr(v), "2024-02-29 12:30:05");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 2, 29)), "2024-02-29");  // midnight: the date alone
  // Milliseconds alone do not make a time worth showing.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 2, 29) + EncodeTime(0, 0, 0, 5)), "2024-02-29");
  EXPECT_EQ(DateTimeToStr(0.5), "1899-12-30 12:00:00");
  EXPECT_EQ(DateTimeToStr(-1.25), "1899-12-29 06:00:00");
  EXPECT_EQ(DateTimeToStr(-0.25), "1899-12-30 06:00:00");
}

TEST_F(DateTextTest, FormatPatterns) {
  const TDateTime v = EncodeDate(2024, 2, 29) + EncodeTime(18, 5, 9, 123);
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"dddd, d mmmm yyyy (ddd, mmm)", "czwartek, 29 luty 2024 (czw., lut)"},
      {"yyyy-mm-dd hh:nn:ss.zzz", "2024-02-29 18:05:09.123"},
      {"d m yy h n s z", "29 2 24 18 5 9 123"},
      {"M MM MMM MMMM", "2 02 lut luty"},
      {"Mm dD", "02 29"},  // a run is a run whatever the case
      {"yyy y", "2024 24"},
      {"hh:mm", "18:05"},  // m right after the hour is the minute
      {"h 'x' m", "18 x 5"},
      {"mm:ss", "02:09"},  // ... but not before seconds
      {"hhh:nnn:sss", "18:05:09"},
      {"zz z", "123 123"},
      {"h:nn am/pm", "6:05 pm"},
      {"h:nn AM/PM", "6:05 PM"},
      {"h a/p", "6 p"},
      {"h ampm", "6 "},                 // the program's PM string is empty
      {"h \"am/pm\" n", "18 am/pm 5"},  // a quoted marker does not switch to the 12-hour clock
      {"c", "2024-02-29 18:05:09"},
      {"ddddd dddddd", "2024-02-29 29 luty 2024"},
      {"t tt", "18:05 18:05:09"},
      {"yyyy/mm/dd", "2024-02-29"},  // "/" is the date separator
      {"\"lit\" 'x' b q", "lit x b q"},
      {"'unterminated", "unterminated"},
      {"", "2024-02-29 18:05:09"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, v), c.text) << c.format;
  EXPECT_EQ(FormatDateTime("hh:nn:ss AM/PM", EncodeDate(2024, 2, 29)), "12:00:00 AM");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", EncodeDate(1, 1, 1)), "0001-01-01");
  EXPECT_EQ(FormatDateTime("d.m.yyyy", 2), "1.1.1900");
  // Rounded to the millisecond first: the date moves on with the time.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz dddd", EncodeDate(2024, 2, 29) + 0.9999999999),
            "2024-03-01 00:00:00.000 piątek");
}

TEST_F(DateTextTest, ReadingDates) {
  struct Case {
    const char* text;
    int y, m, d;
  } valid[] = {
      {"2024-02-29", 2024, 2, 29},  {" 2024-02-29 ", 2024, 2, 29},   {"2024-2-9", 2024, 2, 9},
      {"2024-02-29-", 2024, 2, 29}, {"2024 - 02 - 29", 2024, 2, 29}, {"2-9", 2026, 2, 9},  // this year
      {"24-2-9", 2024, 2, 9},       {"99-1-1", 1999, 1, 1},          {"76-1-1", 1976, 1, 1},
      {"75-1-1", 2075, 1, 1},       {"0001-01-01", 1, 1, 1},         {"02024-1-1", 2024, 1, 1},
      {"024-1-1", 24, 1, 1},  // three digits are a year as written
  };
  for (const auto& c : valid) {
    auto v = TryStrToDate(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, EncodeDate(c.y, c.m, c.d)) << c.text;
  }
  for (const char* bad : {"", "12", "2024/02/29", "2024-02-30", "2023-02-29", "20240-1-1", "2024-02-29 12:00",
                          "-2024-1-1", "2024--1", "0000-01-01", "2024-13-01", "x"})
    EXPECT_FALSE(TryStrToDate(bad).has_value()) << bad;
  EXPECT_EQ(ConvertErrorOf([] { StrToDate("2024-02-30"); }), "'2024-02-30' is not a valid date");
}

TEST_F(DateTextTest, ReadingTimes) {
  struct Case {
    const char* text;
    int h, n, s, ms;
  } valid[] = {{"12", 12, 0, 0, 0},
               {"12:30", 12, 30, 0, 0},
               {" 12:30 ", 12, 30, 0, 0},
               {"1:2:3", 1, 2, 3, 0},
               {"12:30:15,5", 12, 30, 15, 5},  // the digits after the comma are milliseconds
               {"12:30:15,123", 12, 30, 15, 123},
               {"9 pm", 21, 0, 0, 0},
               {"9 PM", 21, 0, 0, 0},
               {"12:30 AM", 0, 30, 0, 0},
               {"12 am", 0, 0, 0, 0},
               {"AM 12:30", 0, 30, 0, 0}};
  for (const auto& c : valid) {
    auto v = TryStrToTime(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, EncodeTime(c.h, c.n, c.s, c.ms)) << c.text;
  }
  for (const char* bad : {"", "24:00", "12:60", "12:30:15.5", "0 am", "13 pm", "12:30:15:10", "1 2", "12:"})
    EXPECT_FALSE(TryStrToTime(bad).has_value()) << bad;
  EXPECT_EQ(ConvertErrorOf([] { StrToTime("25:00"); }), "'25:00' is not a valid time");
}

TEST_F(DateTextTest, ReadingDatesWithTimes) {
  EXPECT_EQ(StrToDateTime("2024-02-29 12:30"), EncodeDate(2024, 2, 29) + EncodeTime(12, 30, 0, 0));
  EXPECT_EQ(StrToDateTime("2024-02-29  23:59:59,999"), EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 59, 999));
  EXPECT_EQ(StrToDateTime("2024-02-29"), EncodeDate(2024, 2, 29));
  EXPECT_EQ(StrToDateTime(" 12:30 "), EncodeTime(12, 30, 0, 0));  // a time alone
  EXPECT_EQ(StrToDateTime("1899-12-29 06:00"), -1.25);            // the time of a day before 1899-12-30
  for (const char* bad : {"2024-02-29T12:30", "2024-02-29 12:30xyz", "2024-02-30 12:00", "x", ""})
    EXPECT_FALSE(TryStrToDateTime(bad).has_value()) << bad;
  EXPECT_EQ(ConvertErrorOf([] { StrToDateTime("x"); }), "'x' is not a valid date and time");
}

TEST_F(DateTextTest, WrittenDatesReadBack) {
  int step = 0;
  for (TDateTime day = EncodeDate(1, 1, 1); day <= EncodeDate(9999, 12, 31); day += 997, ++step) {
    const int second = step * 7919 % 86400;  // whole seconds survive the text
    const TDateTime time = EncodeTime(second / 3600, second / 60 % 60, second % 60, 0);
    const TDateTime v = day >= 0 ? day + time : day - time;
    EXPECT_EQ(StrToDateTime(DateTimeToStr(v)), v) << DateTimeToStr(v);
    EXPECT_EQ(StrToDate(DateToStr(v)), day) << DateToStr(v);
  }
}

}  // namespace
}  // namespace kv
