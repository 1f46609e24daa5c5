// VXLib rounding, tax scale, amount words, month names and identifier checks.
#include "vx/VXLibNumbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Exceptions.h"
#include "core/Formats.h"
#include "vx/NIP.h"
#include "vx/PESEL.h"
#include "vx/REGON.h"
#include "vx/liczby.h"

namespace kv::VXLib {

namespace {

// Trunc to 64 bits is defined only inside (-2^63 - 1, 2^63).
bool FitsInt64(long double q) { return q < 0x1p63L && q > -0x1p63L - 1.0L; }

// Half of the currency's unit, a ten-thousandth.
constexpr long double kCurrencyHalfUnit = 0.00005L;

long double PowerOfTen(int exponent) {
  long double p = 1.0L;
  for (int i = 0; i < exponent; ++i) p *= 10.0L;
  return p;
}

// One bracket: tax = Fixed + Rate * (Base - From) for Base up to Limit (inclusive).
struct TPITBracket {
  long double Limit;
  long double Fixed;
  long double Rate;
  long double From;
};

struct TPITScale {
  int FirstYear;
  int LastYear;
  long double Reduction;  // the yearly tax-reducing amount, already subtracted in the brackets
  TPITBracket Brackets[3];
  int BracketCount;
};

constexpr long double kAbove = std::numeric_limits<long double>::infinity();

// The first bracket's Fixed is minus the reduction.
const TPITScale kPITScales[] = {
    {2003, 2006, 530.08L,
     {{37024.0L, -530.08L, 0.19L, 0.0L}, {74048.0L, 6504.48L, 0.30L, 37024.0L}, {kAbove, 17611.68L, 0.40L, 74048.0L}},
     3},
    {2007, 2007, 572.54L,
     {{43405.0L, -572.54L, 0.19L, 0.0L}, {85528.0L, 7674.41L, 0.30L, 43405.0L}, {kAbove, 20311.31L, 0.40L, 85528.0L}},
     3},
    {2008, 2008, 586.85L,
     {{44490.0L, -586.85L, 0.19L, 0.0L}, {85528.0L, 7866.25L, 0.30L, 44490.0L}, {kAbove, 20177.65L, 0.40L, 85528.0L}},
     3},
    {2009, 2012, 556.02L, {{85528.0L, -556.02L, 0.18L, 0.0L}, {kAbove, 14839.02L, 0.32L, 85528.0L}}, 2},
};

const TPITScale* FindPITScale(int year) {
  for (const TPITScale& scale : kPITScales)
    if (year >= scale.FirstYear && year <= scale.LastYear) return &scale;
  return nullptr;
}

double ScaleTax(const TPITScale& scale, bool applyReduction, double base) {
  long double b = base;
  long double tax = 0.0L;
  for (int i = 0; i < scale.BracketCount; ++i) {
    const TPITBracket& br = scale.Brackets[i];
    if (b <= br.Limit || i == scale.BracketCount - 1) {
      tax = br.Rate * (b - br.From) + br.Fixed;
      break;
    }
  }
  if (!applyReduction) tax += scale.Reduction;
  if (tax < 0.0L) tax = 0.0L;
  return static_cast<double>(tax);
}

}  // namespace

double RoundDecimal(int8_t digit, bool truncate, long double value) {
  // The quotient by a step of 10^-n is taken as a product by 10^n, which is exact for a double's 53 bits
  // (10^3 and below) or rounded once: 1/100 has no binary image, and dividing by one puts an error of up
  // to a grosz into the quotient of the largest amounts.
  const long double step = PowerOfTen(digit < 0 ? -digit : digit);
  long double q = digit < 0 ? value * step : value / step;
  if (truncate) {
    // The cut forgives a shortfall of 2^-50 of the value: a decimal multiple held a hair below (34.3 is
    // 34.2999...) or left so by an operation on it is that multiple. The shortfall forgiven is never more
    // than half a ten-thousandth of the value (the currency's unit), so that of amounts the currency holds
    // only the multiple itself is taken as the multiple, at any size: a large amount held exactly is never
    // cut upward, and one held a ten-thousandth below is cut.
    const long double halfUnit = digit < 0 ? kCurrencyHalfUnit * step : kCurrencyHalfUnit / step;
    q += std::copysign(std::min(std::fabs(q) * 0x1p-50L, halfUnit), q);
  } else {
    q = q >= 0.0L ? q + 0.5000000001L : q - 0.5000000001L;
  }
  if (!FitsInt64(q)) return static_cast<double>(value);
  const long double whole = static_cast<long double>(static_cast<int64_t>(q));
  return static_cast<double>(digit < 0 ? whole / step : whole * step);
}

int64_t RoundToInt(bool truncate, long double value) {
  long double q = value;
  if (!truncate) q = q >= 0.0L ? q + 0.51L : q - 0.51L;
  if (std::isnan(q)) return 0;
  if (!FitsInt64(q)) return q > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(q);
}

int FractionDigits(double value) {
  if (!std::isfinite(value)) return 0;
  // The magnitude: a minus sign in the text is no decimal place.
  std::string text = FloatToStr(std::fabs(value - std::trunc(value)));
  size_t e = text.find_first_of("Ee");
  if (e == std::string::npos) return text.size() < 2 ? 0 : static_cast<int>(text.size() - 2);
  // Below 0.0001 the text has an exponent ("1,5E-5"): count the places it stands for.
  size_t sep = text.find(FormatSettings().DecimalSeparator);
  int mantissaPlaces = sep == std::string::npos || sep > e ? 0 : static_cast<int>(e - sep - 1);
  int exponent = std::stoi(text.substr(e + 1));
  return std::max(0, mantissaPlaces - exponent);
}

bool HasPITScale(int year) { return FindPITScale(year) != nullptr; }

double PITScaleTax(int year, bool applyReduction, double base) {
  const TPITScale* scale = FindPITScale(year);
  return scale ? ScaleTax(*scale, applyReduction, base) : 0.0;
}

double PITScaleTaxChecked(int year, bool applyReduction, double base) {
  const TPITScale* scale = FindPITScale(year);
  if (!scale) throw Exception("VXLib.PITScaleTax: brak skali podatkowej dla roku " + std::to_string(year));
  return ScaleTax(*scale, applyReduction, base);
}

std::string NumberToWords(int8_t digit, bool truncate, long double value) {
  // Rounding is symmetric about zero, so the magnitude is spelled and the sign marked once in front.
  long double magnitude = std::fabs(value);
  double whole = std::trunc(RoundDecimal(digit, truncate, magnitude));
  if (!(whole <= std::numeric_limits<int32_t>::max()))
    throw EConvertError("VXLib.NumberToWords: wartość " + FloatToStr(static_cast<double>(value)) +
                        " poza zakresem");
  std::string text = liczby::LiczbaSlownie(static_cast<int32_t>(whole));
  // The fraction comes from the value itself, not the rounded one (12.999 gives 'trzynaście i 100/100').
  long double fraction = magnitude - std::trunc(magnitude);
  long long hundredths = 0;
  if (fraction != 0.0L) {
    hundredths = std::llrint(fraction * 100.0L);  // halves to even
    text += " i " + std::to_string(hundredths) + "/100";
  }
  if (value < 0.0L && (whole != 0.0 || hundredths != 0)) text.insert(0, "minus ");
  return text;
}

std::string AmountToWords(double value) { return NumberToWords(-2, false, value); }

std::string AmountToDigitWords(double value) {
  static const char* const kDigits[10] = {"zer*", "jed*", "dwa*", "trz*", "czt*",
                                          "pie*", "sze*", "sie*", "osi*", "dzi*"};
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  std::string text = FormatFloat("0.00", value, fs);
  std::string out;
  for (char c : text) {
    if (c == ',')
      out += "zł*";
    else if (c >= '0' && c <= '9')
      out += kDigits[c - '0'];
  }
  return out + "gr";
}

std::string PolishMonthName(int month) {
  static const char* const kNames[12] = {"Styczeń", "Luty",     "Marzec",   "Kwiecień",    "Maj",      "Czerwiec",
                                         "Lipiec",  "Sierpień", "Wrzesień", "Październik", "Listopad", "Grudzień"};
  return month >= 1 && month <= 12 ? kNames[month - 1] : "";
}

std::string RomanMonth(int month) {
  static const char* const kRoman[12] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};
  return month >= 1 && month <= 12 ? kRoman[month - 1] : "";
}

bool CheckNIP(std::string_view text) {
  TNIP nip;
  nip.SetNIPStr(text);
  return nip.FIsValid;
}

bool CheckREGON(std::string_view text) {
  TREGON regon;
  regon.SetREGONStr(text);
  return regon.FIsValid;
}

bool CheckPESEL(std::string_view text) {
  TPESEL pesel;
  pesel.SetPESELStr(text);
  return pesel.FIsValid;
}

}  // namespace kv::VXLib
