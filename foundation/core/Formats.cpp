// Number texts with the program's fixed formats, reproducing the class library's conversions digit for
// digit (FloatToStr, FloatToStrF, FormatFloat, CurrToStr, StrToFloat, StrToInt ...), and the lenient
// reader of typed amounts. Date and time texts are in FormatsDateTime.cpp.
//
// How a double becomes digits. The class library never rounds the exact binary value directly: it first
// takes a decimal image of the value and rounds that image again, halves away from zero. For a Double the
// image holds 17 significant digits (the exact value rounded halves-to-even); FormatFloat works on the
// extended value and takes 21 digits, rounded to 17. When an image is cut shorter, a digit 4 followed
// only by nines up to the image's last two digits is taken as a half that the binary value missed:
// 2.675 is stored as 2.67499999999999982236..., its Double image is 2.6749999999999998, and FloatToStrF
// writes "2,68"; FormatFloat's image 2.6749999999999998224 has no such run and writes "2,67".
// The count of digits an image holds decides where that rule looks, so it is kept exactly: an image of a
// value with few digits holds just those (integer digits included); a longer one holds the full width,
// unless rounding carried into its last digits, which are then dropped.
#include "core/Formats.h"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/Exceptions.h"

namespace kv {
namespace {

// ---------------------------------------------------------------------------------------------------
// Settings

TFormatSettings& GlobalSettings() {
  static TFormatSettings settings = [] {
    TFormatSettings s;
    FillFormatSettings(s);
    return s;
  }();
  return settings;
}

constexpr const char* kLongMonthNames[12] = {"styczeń", "luty",     "marzec",   "kwiecień",    "maj",      "czerwiec",
                                             "lipiec",  "sierpień", "wrzesień", "październik", "listopad", "grudzień"};
constexpr const char* kShortMonthNames[12] = {"sty", "lut", "mar", "kwi", "maj", "cze",
                                              "lip", "sie", "wrz", "paź", "lis", "gru"};
constexpr const char* kLongDayNames[7] = {"niedziela", "poniedziałek", "wtorek", "środa",
                                          "czwartek",  "piątek",       "sobota"};
constexpr const char* kShortDayNames[7] = {"niedz.", "pon.", "wt.", "śr.", "czw.", "pt.", "sob."};

// ---------------------------------------------------------------------------------------------------
// Decimal images

struct TDigits {
  uint8_t D[48] = {};  // digit values, most significant first
  int N = 0;           // digits held
  int Exp = 0;         // digits before the decimal point: the value is 0.D[0]D[1]... x 10^Exp
};

// Number of digits a decimal image of A (> 0, finite) holds before any rounding: the integer digits of an
// integer (trailing zeros included), otherwise the significant digits up to the last non-zero one.
// INT_MAX when there are more than 40. Exp10 is the exact decimal exponent of A's leading digit.
int ExactDigitCount(double a, int exp10) {
  int e;
  const double m = std::frexp(a, &e);
  uint64_t mant = static_cast<uint64_t>(std::ldexp(m, 53));
  int binExp = e - 53;
  const int tz = std::countr_zero(mant);
  mant >>= tz;
  binExp += tz;
  if (binExp >= 0) return exp10 + 1;
  // A = mant * 5^k / 10^k with mant odd: the digits are those of mant * 5^k, which ends in an odd digit.
  const int k = -binExp;
  if (k > 30) return INT_MAX;  // 5^31 alone has 22 digits: longer than any image we take
  unsigned __int128 x = mant;
  for (int i = 0; i < k; ++i) x *= 5;
  int count = 0;
  while (x != 0) {
    x /= 10;
    ++count;
  }
  return count;
}

// Writes A in scientific notation with Digits significant digits ("d.ddde+XX"), correctly rounded
// halves-to-even; returns the length.
int PrintScientific(char* buf, size_t size, double a, int digits) {
  const auto res = std::to_chars(buf, buf + size - 1, a, std::chars_format::scientific, digits - 1);
  *res.ptr = '\0';
  return static_cast<int>(res.ptr - buf);
}

// Parses a scientific text into digits and the decimal exponent of the first digit.
int ParseScientific(const char* buf, uint8_t* digits, int count) {
  const char* p = buf;
  for (int i = 0; i < count; ++i) {
    if (*p == '.') ++p;
    digits[i] = static_cast<uint8_t>(*p++ - '0');
  }
  while (*p != 'e') ++p;
  return std::atoi(p + 1);
}

// Whether the K-digit text Rounded of A (> 0) lies above A, i.e. the rounding went up.
bool RoundedUp(double a, int k, const char* rounded) {
  // 41 correctly rounded digits hold A's truncation to K digits unless the rounding at 41 carried into
  // them, which leaves zeros behind; only then does it take the slow exact way.
  char longer[80];
  PrintScientific(longer, sizeof longer, a, 41);
  const int kept = k + 1;  // the digits and the point
  if (std::strncmp(longer, rounded, kept) != 0 || std::strcmp(std::strchr(longer, 'e'), std::strchr(rounded, 'e')) != 0)
    return true;
  bool tailIsZero = true;
  for (const char* p = longer + kept; *p != 'e'; ++p) tailIsZero &= *p == '0';
  if (!tailIsZero) return false;
  // printf honours the rounding mode: the truncated digits tell.
  const int previous = std::fegetround();
  std::fesetround(FE_TOWARDZERO);
  char trunc[80];
  std::snprintf(trunc, sizeof trunc, "%.*e", k - 1, a);
  std::fesetround(previous);
  char plain[80];
  std::snprintf(plain, sizeof plain, "%.*e", k - 1, a);
  return std::strcmp(trunc, plain) != 0;
}

// The image of A (> 0, finite) with K significant digits (K <= 40), rounded halves-to-even from the exact
// value, holding as many digits as the class library's image would (see the file comment).
TDigits MakeImage(double a, int k) {
  TDigits img;
  char buf[80];
  PrintScientific(buf, sizeof buf, a, k);
  const int exp10 = ParseScientific(buf, img.D, k);
  img.Exp = exp10 + 1;
  const int count = ExactDigitCount(a, exp10);
  if (count <= k) {
    img.N = count;
    return img;
  }
  img.N = k;
  // An image ending in zero: the value's own digit, or nines carried over (then they are not held).
  if (img.D[k - 1] == 0 && RoundedUp(a, k, buf)) {
    while (img.N > 1 && img.D[img.N - 1] == 0) --img.N;
  }
  return img;
}

// Rounds the image to Keep digits (Keep < N), halves away from zero; Aggressive applies the rule for a 4
// followed by nines. Returns 1 when the rounding carried into a new leading digit (Exp grows by it).
int RoundDigits(TDigits& img, int keep, bool aggressive) {
  const int n = img.N;
  img.N = keep;
  int round = img.D[keep];
  if (aggressive && round == 4 && keep < n - 3 && img.D[n - 2] >= 8) {
    int i = n - 2;
    do {
      --i;
    } while (i != keep && img.D[i] == 9);
    if (i == keep) round = 9;
  }
  if (round < 5) return 0;
  for (int i = keep - 1; i >= 0; --i) {
    if (++img.D[i] < 10) {
      img.N = i + 1;
      return 0;
    }
  }
  img.D[0] = 1;
  img.N = 1;
  return 1;
}

// The exact digits of a currency amount (Value / 10000).
TDigits CurrencyImage(Currency value) {
  TDigits img;
  uint64_t v = value.Value < 0 ? 0 - static_cast<uint64_t>(value.Value) : static_cast<uint64_t>(value.Value);
  if (v == 0) return img;
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  const int len = static_cast<int>(res.ptr - buf);
  for (int i = 0; i < len; ++i) img.D[i] = static_cast<uint8_t>(buf[i] - '0');
  img.N = len;
  img.Exp = len - 4;
  // Trailing zeros of the fraction are not digits of the amount; the integer's are.
  while (img.N > std::max(img.Exp, 1) && img.D[img.N - 1] == 0) --img.N;
  return img;
}

bool IsZeroImage(const TDigits& img) {
  for (int i = 0; i < img.N; ++i)
    if (img.D[i] != 0) return false;
  return true;
}

void AppendExponent(std::string& r, int exponent, bool plus, int minDigits) {
  if (exponent < 0)
    r += '-';
  else if (plus)
    r += '+';
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, exponent < 0 ? -exponent : exponent);
  const int len = static_cast<int>(res.ptr - buf);
  if (len < minDigits) r.append(minDigits - len, '0');
  r.append(buf, res.ptr);
}

// The general format of a non-zero image: Precision significant digits, fixed notation when the value has
// at most Precision integer digits and is at least 0.00001, trailing zeros dropped.
std::string GeneralFromImage(bool negative, TDigits img, int precision, int expDigits, bool aggressive,
                             const TFormatSettings& fs) {
  if (img.N > precision) img.Exp += RoundDigits(img, precision, aggressive);
  int n = img.N;
  while (n > 1 && img.D[n - 1] == 0) --n;
  std::string r;
  if (negative) r += '-';
  const int e = img.Exp - 1;
  if (e < precision && e >= -5) {
    if (img.Exp <= 0) {
      r += '0';
      r += fs.DecimalSeparator;
      r.append(-img.Exp, '0');
      for (int i = 0; i < n; ++i) r += static_cast<char>('0' + img.D[i]);
    } else {
      for (int i = 0; i < img.Exp; ++i) r += i < n ? static_cast<char>('0' + img.D[i]) : '0';
      if (n > img.Exp) {
        r += fs.DecimalSeparator;
        for (int i = img.Exp; i < n; ++i) r += static_cast<char>('0' + img.D[i]);
      }
    }
  } else {
    r += static_cast<char>('0' + img.D[0]);
    if (n > 1) {
      r += fs.DecimalSeparator;
      for (int i = 1; i < n; ++i) r += static_cast<char>('0' + img.D[i]);
    }
    r += 'E';
    AppendExponent(r, e, false, expDigits);
  }
  return r;
}

std::string ExponentFromImage(bool negative, TDigits img, int precision, int expDigits, bool aggressive,
                              const TFormatSettings& fs) {
  const bool zero = img.N == 0;
  if (!zero && img.N > precision) img.Exp += RoundDigits(img, precision, aggressive);
  std::string r;
  if (negative && !zero) r += '-';
  r += zero ? '0' : static_cast<char>('0' + img.D[0]);
  r += fs.DecimalSeparator;
  for (int i = 1; i < precision; ++i) r += i < img.N ? static_cast<char>('0' + img.D[i]) : '0';
  r += 'E';
  AppendExponent(r, zero ? 0 : img.Exp - 1, true, std::max(expDigits, 1));
  return r;
}

void AppendGrouped(std::string& r, std::string_view intPart, char thousands) {
  const size_t len = intPart.size();
  for (size_t i = 0; i < len; ++i) {
    r += intPart[i];
    const size_t left = len - 1 - i;
    if (thousands != '\0' && left > 0 && left % 3 == 0) r += thousands;
  }
}

std::string ApplyCurrencyFormat(const std::string& amount, bool negative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 0:
        return c + amount;
      case 1:
        return amount + c;
      case 2:
        return c + ' ' + amount;
      default:
        return amount + ' ' + c;
    }
  }
  switch (fs.NegCurrFormat) {
    case 0:
      return '(' + c + amount + ')';
    case 1:
      return '-' + c + amount;
    case 2:
      return c + '-' + amount;
    case 3:
      return c + amount + '-';
    case 4:
      return '(' + amount + c + ')';
    case 5:
      return '-' + amount + c;
    case 6:
      return amount + '-' + c;
    case 7:
      return amount + c + '-';
    case 9:
      return '-' + c + ' ' + amount;
    case 10:
      return amount + ' ' + c + '-';
    case 11:
      return c + ' ' + amount + '-';
    case 12:
      return c + ' ' + '-' + amount;
    case 13:
      return amount + '-' + ' ' + c;
    case 14:
      return '(' + c + ' ' + amount + ')';
    case 15:
      return '(' + amount + ' ' + c + ')';
    default:
      return '-' + amount + ' ' + c;
  }
}

// ffFixed, ffNumber and ffCurrency: the image rounded to Precision significant digits but no further
// than Digits decimals. Returns false when the value has more than Precision integer digits (the caller
// then uses the general format, as the class library does).
bool FixedFromImage(bool negative, TDigits img, TFloatFormat format, int precision, int digits, bool aggressive,
                    const TFormatSettings& fs, std::string& out) {
  if (img.N > 0) {
    const int cut = std::min(precision, img.Exp + digits);
    if (cut < 0)
      img.N = 0;
    else if (cut < img.N)
      img.Exp += RoundDigits(img, cut, aggressive);
  }
  if (IsZeroImage(img)) {
    img.N = 0;
    img.Exp = 0;
    negative = false;  // no "-0,00"
  } else if (img.Exp > precision) {
    return false;
  }
  std::string intPart;
  if (img.Exp <= 0)
    intPart = "0";
  else
    for (int i = 0; i < img.Exp; ++i) intPart += i < img.N ? static_cast<char>('0' + img.D[i]) : '0';
  std::string amount;
  if (format == TFloatFormat::ffFixed)
    amount = intPart;
  else
    AppendGrouped(amount, intPart, fs.ThousandSeparator);
  if (digits > 0) {
    amount += fs.DecimalSeparator;
    for (int i = 0; i < digits; ++i) {
      const int idx = img.Exp + i;
      amount += idx >= 0 && idx < img.N ? static_cast<char>('0' + img.D[idx]) : '0';
    }
  }
  if (format == TFloatFormat::ffCurrency)
    out = ApplyCurrencyFormat(amount, negative, fs);
  else
    out = negative ? '-' + amount : amount;
  return true;
}

int ClampPrecision(int precision) { return std::clamp(precision, 2, 18); }

std::string SpecialText(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

// ---------------------------------------------------------------------------------------------------
// FormatFloat

// The class library's decimal record: Digits is a zero-terminated digit string ('0'-'9'), rounded to
// Precision digits but no further than Decimals places.
struct TFloatRec {
  int Exponent = 0;
  bool Negative = false;
  char Digits[20] = {};
};

TFloatRec FloatToDecimal(double value, int precision, int decimals) {
  TFloatRec rec;
  if (value == 0) return rec;
  rec.Negative = value < 0;
  TDigits img = MakeImage(std::fabs(value), 21);
  if (img.N > 17) img.Exp += RoundDigits(img, 17, true);
  constexpr int kLen = 19;
  std::memset(rec.Digits, '0', kLen);
  rec.Digits[kLen] = '\0';
  for (int i = 0; i < img.N; ++i) rec.Digits[i] = static_cast<char>('0' + img.D[i]);
  rec.Exponent = img.Exp;
  int n = decimals + rec.Exponent < precision ? decimals + rec.Exponent : precision;
  if (n >= kLen) n = kLen - 1;
  if (n == 0) {
    if (rec.Digits[0] >= '5') {
      rec.Digits[0] = '1';
      rec.Digits[1] = '\0';
      ++rec.Exponent;
    } else {
      rec.Digits[0] = '\0';
    }
  } else if (n > 0) {
    if (rec.Digits[n] >= '5') {
      do {
        rec.Digits[n] = '\0';
        --n;
        ++rec.Digits[n];
      } while (n != 0 && rec.Digits[n] > '9');
      if (rec.Digits[0] > '9') {
        rec.Digits[0] = '1';
        ++rec.Exponent;
      }
    } else {
      rec.Digits[n] = '0';
      while (n > -1 && rec.Digits[n] == '0') {
        rec.Digits[n] = '\0';
        --n;
      }
    }
  } else {
    rec.Digits[0] = '\0';
  }
  return rec;
}

// The pattern formatter, step for step as the class library's: the section is analysed for its digit
// placeholders, then the pattern is walked and each placeholder takes the next digit.
class TFloatPattern {
 public:
  TFloatPattern(std::string_view section, const TFormatSettings& fs) : FSection(section), FFs(fs) { Analyze(); }

  bool IsScientific() const { return FScientific; }
  int RequestedDigits() const { return FRequestedDigits; }
  int DecimalPos() const { return FDecimalPos; }

  std::string Format(const TFloatRec& rec, bool writeMinus, bool valueIsZero) {
    FRec = rec;
    FDistToDecimal = FDecimalPos - 1;
    if (FScientific) {
      FPadZeroes = 0;
    } else {
      FPadZeroes = FRec.Exponent - (FDecimalPos - 1);
      if (FPadZeroes >= 0) FDistToDecimal = FRec.Exponent;
    }
    FAvailable = static_cast<int>(std::strlen(FRec.Digits)) - 1;
    FCurrent = 0;
    FOut.clear();
    if (FRec.Negative && writeMinus) FOut += '-';
    const int len = static_cast<int>(FSection.size());
    bool inLiteral = false;
    char quote = ' ';
    for (int i = 0; i < len; ++i) {
      char c = FSection[i];
      if (c == '"' || c == '\'') {
        if (inLiteral)
          inLiteral = c != quote;
        else {
          inLiteral = true;
          quote = c;
        }
      } else if (inLiteral) {
        FOut += c;
      } else {
        switch (c) {
          case '0':
          case '#':
            CopyDigit();
            break;
          case '.':
          case ',':
            break;  // placed by WriteDigit
          case 'e':
          case 'E':
            FOut += c;
            if (FScientific) {
              ++i;
              if (i < len) {
                c = FSection[i];
                if (c == '+' || c == '-') {
                  AppendExponent(FOut, valueIsZero ? 0 : FRec.Exponent - FDecimalPos + 1, c == '+', FExpSize);
                  while (i + 1 < len && FSection[i + 1] == '0') ++i;
                }
              }
            } else if (i + 1 < len) {
              ++i;
              FOut += FSection[i];
            }
            break;
          default:
            FOut += c;
        }
      }
    }
    return FOut;
  }

 private:
  void Analyze() {
    const int len = static_cast<int>(FSection.size());
    bool inQuote = false;
    char quote = 0;
    int firstDigit = INT_MAX, lastDigit = 0;
    for (int i = 0; i < len; ++i) {
      const char c = FSection[i];
      if (c == '"' || c == '\'') {
        if (inQuote)
          inQuote = c != quote;
        else {
          inQuote = true;
          quote = c;
        }
        continue;
      }
      if (inQuote) continue;
      switch (c) {
        case '.':
          if (FDecimalPos == 0) FDecimalPos = FRequestedDigits + 1;
          break;
        case ',':
          FThousandSep = FFs.ThousandSeparator != '\0';
          break;
        case 'e':
        case 'E':
          ++i;
          if (i < len - 1) {
            FScientific = FSection[i] == '-' || FSection[i] == '+';
            if (FScientific)
              while (i < len - 1 && FSection[i + 1] == '0') {
                ++FExpSize;
                ++i;
              }
            if (FExpSize > 4) FExpSize = 4;
          }
          break;
        case '#':
          ++FRequestedDigits;
          break;
        case '0':
          if (FRequestedDigits < firstDigit) firstDigit = FRequestedDigits + 1;
          ++FRequestedDigits;
          lastDigit = FRequestedDigits + 1;
          break;
        default:
          break;
      }
    }
    if (FDecimalPos == 0) FDecimalPos = FRequestedDigits + 1;
    FLastDigit = std::min(FDecimalPos - lastDigit, 0);
    FFirstDigit = firstDigit == INT_MAX ? 0 : std::max(FDecimalPos - firstDigit, 0);
  }

  void WriteDigit(char digit) {
    if (digit == '\0') return;
    --FDistToDecimal;
    if (FDistToDecimal == -1) {
      FOut += FFs.DecimalSeparator;
      FOut += digit;
    } else {
      FOut += digit;
      if (FThousandSep && FDistToDecimal % 3 == 0 && FDistToDecimal > 1) FOut += FFs.ThousandSeparator;
    }
  }

  char GetDigit() {
    if (FCurrent <= FAvailable) return FRec.Digits[FCurrent++];
    if (FDistToDecimal <= FLastDigit) {
      --FDistToDecimal;
      return '\0';
    }
    return '0';
  }

  void CopyDigit() {
    if (FPadZeroes == 0) {
      WriteDigit(GetDigit());
    } else if (FPadZeroes < 0) {
      ++FPadZeroes;
      if (FDistToDecimal <= FFirstDigit)
        WriteDigit('0');
      else
        --FDistToDecimal;
    } else {
      while (FPadZeroes > 0) {
        WriteDigit(GetDigit());
        --FPadZeroes;
      }
      WriteDigit(GetDigit());
    }
  }

  std::string_view FSection;
  const TFormatSettings& FFs;
  bool FThousandSep = false;
  bool FScientific = false;
  int FDecimalPos = 0;
  int FFirstDigit = 0;
  int FLastDigit = 0;
  int FRequestedDigits = 0;
  int FExpSize = 0;
  TFloatRec FRec;
  int FAvailable = -1;
  int FCurrent = 0;
  int FPadZeroes = 0;
  int FDistToDecimal = 0;
  std::string FOut;
};

// Splits the pattern into up to three sections at the semicolons outside quotes.
int SplitSections(std::string_view format, std::string_view sections[3]) {
  int count = 0;
  size_t start = 0;
  bool inQuote = false;
  char quote = 0;
  for (size_t i = 0; i < format.size() && count < 2; ++i) {
    const char c = format[i];
    if (c == '"' || c == '\'') {
      if (inQuote)
        inQuote = c != quote;
      else {
        inQuote = true;
        quote = c;
      }
    } else if (c == ';' && !inQuote) {
      sections[count++] = format.substr(start, i - start);
      start = i + 1;
    }
  }
  std::string_view last = format.substr(start);
  if (count == 2) {  // a fourth section and beyond are ignored
    inQuote = false;
    for (size_t i = 0; i < last.size(); ++i) {
      const char c = last[i];
      if (c == '"' || c == '\'') {
        if (inQuote)
          inQuote = c != quote;
        else {
          inQuote = true;
          quote = c;
        }
      } else if (c == ';' && !inQuote) {
        last = last.substr(0, i);
        break;
      }
    }
  }
  sections[count++] = last;
  return count;
}

// ---------------------------------------------------------------------------------------------------
// Strict number reading

struct TNumberText {
  bool Negative = false;
  std::string_view IntDigits;
  std::string_view FracDigits;
  int64_t Exponent = 0;  // saturated at +-1,000,000
};

// Blanks, an optional sign, digits with at most one decimal separator (at least one digit), an optional
// exponent with at least one digit, blanks.
bool ScanNumberText(std::string_view s, char decimalSeparator, TNumberText& out) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  if (i < n && (s[i] == '+' || s[i] == '-')) out.Negative = s[i++] == '-';
  size_t start = i;
  while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
  out.IntDigits = s.substr(start, i - start);
  if (i < n && s[i] == decimalSeparator) {
    start = ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    out.FracDigits = s.substr(start, i - start);
  }
  if (out.IntDigits.empty() && out.FracDigits.empty()) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negExp = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negExp = s[i++] == '-';
    start = i;
    int64_t e = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
      if (e < 1000000) e = e * 10 + (s[i] - '0');
      ++i;
    }
    if (i == start) return false;
    out.Exponent = negExp ? -e : e;
  }
  while (i < n && s[i] == ' ') ++i;
  return i == n;
}

// Digits (with an optional '.') to a double, correctly rounded; out-of-range magnitudes saturate to
// infinity (Overflow set) or zero.
double DigitsToDouble(std::string_view intDigits, std::string_view fracDigits, int64_t exponent, bool& overflow) {
  overflow = false;
  // Where the first significant digit sits, to tell overflow from underflow before parsing.
  size_t lead = 0;
  while (lead < intDigits.size() && intDigits[lead] == '0') ++lead;
  int64_t magnitude;
  if (lead < intDigits.size()) {
    magnitude = static_cast<int64_t>(intDigits.size() - lead) + exponent;
  } else {
    size_t f = 0;
    while (f < fracDigits.size() && fracDigits[f] == '0') ++f;
    if (f == fracDigits.size()) return 0.0;
    magnitude = -static_cast<int64_t>(f) + exponent;
  }
  if (magnitude > 310) {
    overflow = true;
    return std::numeric_limits<double>::infinity();
  }
  if (magnitude < -400) return 0.0;
  std::string text;
  text.reserve(intDigits.size() + fracDigits.size() + 16);
  text.append(intDigits.empty() ? std::string_view("0") : intDigits);
  if (!fracDigits.empty()) {
    text += '.';
    text.append(fracDigits);
  }
  if (exponent != 0) {
    text += 'e';
    text += std::to_string(exponent);
  }
  double value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    if (magnitude > 0) {
      overflow = true;
      return std::numeric_limits<double>::infinity();
    }
    return 0.0;
  }
  return value;
}

// An integer in the class library's Val syntax: leading blanks, a sign, decimal digits or hexadecimal
// after "$", "x" or "0x"; nothing after. Hexadecimal fills the full width (so "$FFFFFFFF" is -1).
template <typename T>
std::optional<T> ParseInteger(std::string_view s) {
  using U = std::make_unsigned_t<T>;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < n && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  const size_t start = i;
  U value = 0;
  if (hex) {
    for (; i < n; ++i) {
      const char c = s[i];
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return std::nullopt;
      if (value > (std::numeric_limits<U>::max() >> 4)) return std::nullopt;
      value = static_cast<U>((value << 4) | static_cast<U>(d));
    }
    if (i == start) return std::nullopt;
    const T result = static_cast<T>(value);
    return negative ? static_cast<T>(0 - static_cast<U>(result)) : result;
  }
  const U limit = negative ? static_cast<U>(std::numeric_limits<T>::max()) + 1 : std::numeric_limits<T>::max();
  for (; i < n; ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return std::nullopt;
    const U d = static_cast<U>(c - '0');
    if (value > (limit - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  if (i == start) return std::nullopt;
  return negative ? static_cast<T>(0 - value) : static_cast<T>(value);
}

std::string Quoted(std::string_view text) {
  std::string r = "'";
  r.append(text);
  r += '\'';
  return r;
}

// ---------------------------------------------------------------------------------------------------
// Lenient reading

// The lenient reading rule, as implemented:
//  1. Sign: every '-' before the first digit flips the sign; blanks, '(' and '+' there are skipped
//     (and so is anything else: it is dropped in step 3).
//  2. The decimal point: the two marks ',' and '.' can each be the decimal point (the settings'
//     DecimalSeparator and the other one). When both occur, the one occurring last is the decimal
//     point if it occurs once ("1.234,5", "1,234.5"); when only one kind occurs, a single one is the
//     decimal point ("12,5", "12.5") and several are grouping ("1.234.567"). A mark that the settings
//     name as the thousands separator is grouping when it is the only kind and does not lead the text
//     (with DecimalSeparator ',' and ThousandSeparator '.': "1.234" is 1234, ".5" is 0.5). Blanks are
//     never the decimal point, so a typed "12,50 zł" stays 12.5.
//  3. Every character but digits and the decimal point is dropped; a missing integer or fraction part
//     reads 0; no digits at all read 0.
struct TLenientNumber {
  bool Negative = false;
  std::string IntDigits;
  std::string FracDigits;
};

TLenientNumber LenientRead(std::string_view text, const TFormatSettings& fs) {
  TLenientNumber r;
  const char ds = fs.DecimalSeparator;
  const char other = ds == '.' ? ',' : '.';
  size_t firstDigit = text.size();
  size_t firstSignificant = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      firstDigit = i;
      break;
    }
    if (c == '-') r.Negative = !r.Negative;
    if (firstSignificant == text.size() && c != ' ' && c != '(' && c != '+' && c != '-') firstSignificant = i;
  }
  if (firstSignificant > firstDigit) firstSignificant = firstDigit;
  size_t countDs = 0, countOther = 0, lastDs = 0, lastOther = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ds) {
      ++countDs;
      lastDs = i;
    } else if (text[i] == other) {
      ++countOther;
      lastOther = i;
    }
  }
  size_t point = std::string_view::npos;
  if (countDs > 0 && countOther > 0) {
    if (lastDs > lastOther && countDs == 1) point = lastDs;
    if (lastOther > lastDs && countOther == 1) point = lastOther;
  } else if (countDs == 1) {
    point = lastDs;
  } else if (countOther == 1) {
    if (other != fs.ThousandSeparator || lastOther == firstSignificant) point = lastOther;
  }
  for (size_t i = firstDigit; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') continue;
    (point != std::string_view::npos && i > point ? r.FracDigits : r.IntDigits) += c;
  }
  return r;
}

}  // namespace

// -----------------------------------------------------------------------------------------------------
// Settings

const TFormatSettings& FormatSettings() { return GlobalSettings(); }

void ApplyFormatSettings() { FillFormatSettings(GlobalSettings()); }

void FillFormatSettings(TFormatSettings& settings) {
  // The Polish defaults ...
  settings = TFormatSettings{};
  settings.CurrencyString = "zł";
  settings.CurrencyFormat = 3;
  settings.NegCurrFormat = 8;
  settings.CurrencyDecimals = 2;
  settings.DecimalSeparator = ',';
  settings.ThousandSeparator = ' ';
  settings.DateSeparator = '.';
  settings.TimeSeparator = ':';
  settings.ListSeparator = ';';
  settings.ShortDateFormat = "dd.MM.yyyy";
  settings.LongDateFormat = "d MMMM yyyy";
  settings.ShortTimeFormat = "HH:mm";
  settings.LongTimeFormat = "HH:mm:ss";
  settings.TimeAMString.clear();
  settings.TimePMString.clear();
  for (int i = 0; i < 12; ++i) {
    settings.ShortMonthNames[i] = kShortMonthNames[i];
    settings.LongMonthNames[i] = kLongMonthNames[i];
  }
  for (int i = 0; i < 7; ++i) {
    settings.ShortDayNames[i] = kShortDayNames[i];
    settings.LongDayNames[i] = kLongDayNames[i];
  }
  settings.TwoDigitYearCenturyWindow = 50;
  // ... then the program's own values.
  settings.DecimalSeparator = ',';
  settings.ThousandSeparator = ' ';
  settings.ShortDateFormat = "yyyy-MM-dd";
  settings.DateSeparator = '-';
  settings.CurrencyString.clear();
}

// -----------------------------------------------------------------------------------------------------
// Numbers to text

std::string FloatToStr(double value, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return SpecialText(value);
  if (value == 0) return "0";
  return GeneralFromImage(value < 0, MakeImage(std::fabs(value), 17), 15, 0, true, fs);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return SpecialText(value);
  precision = ClampPrecision(precision);
  const bool negative = std::signbit(value);
  const double a = std::fabs(value);
  const TDigits img = a == 0 ? TDigits{} : MakeImage(a, std::max(17, precision));
  switch (format) {
    case TFloatFormat::ffGeneral:
      if (a == 0) return "0";
      return GeneralFromImage(negative, img, precision, std::clamp(digits, 0, 4), true, fs);
    case TFloatFormat::ffExponent:
      return ExponentFromImage(negative, img, precision, std::clamp(digits, 0, 4), true, fs);
    default: {
      if (digits < 0)
        digits = format == TFloatFormat::ffCurrency ? fs.CurrencyDecimals : 2;
      else if (digits > 18)
        digits = 18;
      std::string r;
      if (FixedFromImage(negative, img, format, precision, digits, true, fs, r)) return r;
      return GeneralFromImage(negative, img, precision, std::clamp(digits, 0, 4), true, fs);
    }
  }
}

std::string FormatFloat(std::string_view format, double value, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return SpecialText(value);
  std::string_view sections[3];
  const int count = SplitSections(format, sections);
  int s = value > 0 ? 0 : value < 0 ? 1 : 2;
  // A missing or empty section falls back to the first (with a minus sign for negative values).
  if (s >= count || sections[s].empty()) s = 0;
  const std::string_view section = sections[s];
  auto general = [&] {
    if (value == 0) return std::string("0");
    return GeneralFromImage(value < 0, MakeImage(std::fabs(value), 21), 15, 0, true, fs);
  };
  if (section.empty()) return general();
  TFloatPattern pattern(section, fs);
  TFloatRec rec;
  if (pattern.IsScientific())
    rec = FloatToDecimal(value, pattern.RequestedDigits(), 9999);
  else
    rec = FloatToDecimal(value, 18, pattern.RequestedDigits() - pattern.DecimalPos() + 1);
  if (rec.Exponent >= 18 && !pattern.IsScientific()) return general();
  return pattern.Format(rec, s == 0, value == 0);
}

std::string CurrToStr(Currency value, const TFormatSettings& fs) {
  if (value.Value == 0) return "0";
  return GeneralFromImage(value.Value < 0, CurrencyImage(value), 19, 0, false, fs);
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& fs) {
  const bool negative = value.Value < 0;
  const TDigits img = CurrencyImage(value);
  switch (format) {
    case TFloatFormat::ffGeneral:
      if (value.Value == 0) return "0";
      return GeneralFromImage(negative, img, 19, std::clamp(digits, 0, 4), false, fs);
    case TFloatFormat::ffExponent:
      return ExponentFromImage(negative, img, 19, std::clamp(digits, 0, 4), false, fs);
    default: {
      if (digits < 0)
        digits = format == TFloatFormat::ffCurrency ? fs.CurrencyDecimals : 2;
      else if (digits > 18)
        digits = 18;
      std::string r;
      FixedFromImage(negative, img, format, 19, digits, false, fs, r);  // 19 digits always hold a currency
      return r;
    }
  }
}

std::string FormatCurr(std::string_view format, Currency value, const TFormatSettings& fs) {
  std::string_view sections[3];
  const int count = SplitSections(format, sections);
  int s = value.Value > 0 ? 0 : value.Value < 0 ? 1 : 2;
  if (s >= count || sections[s].empty()) s = 0;
  const std::string_view section = sections[s];
  if (section.empty()) return CurrToStr(value, fs);
  TFloatPattern pattern(section, fs);
  // The exact digits, rounded halves away from zero like FloatToDecimal does.
  TDigits img = CurrencyImage(value);
  const int precision = pattern.IsScientific() ? pattern.RequestedDigits() : 18;
  const int decimals = pattern.IsScientific() ? 9999 : pattern.RequestedDigits() - pattern.DecimalPos() + 1;
  if (img.N > 0) {
    const int cut = std::min(std::min(precision, 18), decimals + img.Exp);
    if (cut < 0)
      img.N = 0;
    else if (cut < img.N)
      img.Exp += RoundDigits(img, cut, false);
  }
  while (img.N > 0 && img.D[img.N - 1] == 0) --img.N;
  TFloatRec rec;
  if (img.N > 0) {
    rec.Negative = value.Value < 0;
    rec.Exponent = img.Exp;
    for (int i = 0; i < img.N && i < 19; ++i) rec.Digits[i] = static_cast<char>('0' + img.D[i]);
  } else if (value.Value != 0) {
    rec.Negative = value.Value < 0;  // rounded away entirely: the sign stays, as with FormatFloat
    rec.Exponent = img.Exp;
  }
  if (rec.Exponent >= 18 && !pattern.IsScientific()) return CurrToStr(value, fs);
  return pattern.Format(rec, s == 0, value.Value == 0);
}

std::string IntToStr(int64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

// -----------------------------------------------------------------------------------------------------
// Text to numbers

std::optional<double> TryStrToFloat(std::string_view text, const TFormatSettings& fs) {
  TNumberText t;
  if (!ScanNumberText(text, fs.DecimalSeparator, t)) return std::nullopt;
  bool overflow;
  const double v = DigitsToDouble(t.IntDigits, t.FracDigits, t.Exponent, overflow);
  if (overflow) return std::nullopt;
  return t.Negative ? -v : v;
}

double StrToFloat(std::string_view text, const TFormatSettings& fs) {
  if (auto v = TryStrToFloat(text, fs)) return *v;
  throw EConvertError(Quoted(text) + " is not a valid floating point value");
}

double StrToFloatDef(std::string_view text, double def, const TFormatSettings& fs) {
  return TryStrToFloat(text, fs).value_or(def);
}

std::optional<Currency> TryStrToCurr(std::string_view text, const TFormatSettings& fs) {
  TNumberText t;
  if (!ScanNumberText(text, fs.DecimalSeparator, t)) return std::nullopt;
  // Exactly in decimal: the digits with the point moved four places right, rounded halves to even
  // (as the class library's store into a currency rounds).
  std::string digits(t.IntDigits);
  digits.append(t.FracDigits);
  const size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) return Currency{};
  const int64_t point = static_cast<int64_t>(t.IntDigits.size()) + t.Exponent + 4 - static_cast<int64_t>(lead);
  digits.erase(0, lead);
  if (point > 19) return std::nullopt;
  unsigned __int128 scaled = 0;
  for (int64_t i = 0; i < point; ++i)
    scaled = scaled * 10 + (i < static_cast<int64_t>(digits.size()) ? digits[i] - '0' : 0);
  // The rest decides the rounding: above a half, a half, or below.
  if (point >= 0 && point < static_cast<int64_t>(digits.size())) {
    const char first = digits[point];
    const bool rest = digits.find_first_not_of('0', point + 1) != std::string::npos;
    if (first > '5' || (first == '5' && (rest || (scaled & 1) != 0))) ++scaled;
  }
  const unsigned __int128 limit = static_cast<unsigned __int128>(INT64_MAX) + (t.Negative ? 1 : 0);
  if (scaled > limit) return std::nullopt;
  const int64_t v = t.Negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(scaled)) : static_cast<int64_t>(scaled);
  return Currency::FromScaled(v);
}

Currency StrToCurr(std::string_view text, const TFormatSettings& fs) {
  if (auto v = TryStrToCurr(text, fs)) return *v;
  throw EConvertError(Quoted(text) + " is not a valid floating point value");
}

std::optional<int32_t> TryStrToInt(std::string_view text) { return ParseInteger<int32_t>(text); }

int32_t StrToInt(std::string_view text) {
  if (auto v = TryStrToInt(text)) return *v;
  throw EConvertError(Quoted(text) + " is not a valid integer value");
}

int32_t StrToIntDef(std::string_view text, int32_t def) { return TryStrToInt(text).value_or(def); }

std::optional<int64_t> TryStrToInt64(std::string_view text) { return ParseInteger<int64_t>(text); }

int64_t StrToInt64(std::string_view text) {
  if (auto v = TryStrToInt64(text)) return *v;
  throw EConvertError(Quoted(text) + " is not a valid integer value");
}

double LenientStrToFloat(std::string_view text, const TFormatSettings& fs) {
  const TLenientNumber r = LenientRead(text, fs);
  bool overflow;
  double v = DigitsToDouble(r.IntDigits, r.FracDigits, 0, overflow);
  if (overflow) v = std::numeric_limits<double>::max();
  return r.Negative && v != 0 ? -v : v;
}

int64_t LenientStrToInt(std::string_view text, const TFormatSettings& fs) {
  const TLenientNumber r = LenientRead(text, fs);
  const uint64_t limit = r.Negative ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX);
  uint64_t v = 0;
  for (char c : r.IntDigits) {
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (limit - d) / 10) {
      v = limit;
      break;
    }
    v = v * 10 + d;
  }
  return r.Negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

}  // namespace kv
