// Variant conversions and comparison, following the class library's rules with the program's formats.
#include "core/Variant.h"

#include <cmath>
#include <limits>

#include "core/Exceptions.h"
#include "core/Formats.h"
#include "core/Text.h"

namespace kv {
namespace {

// A function-local static shared by every variant without an array, so Items() can hand out a
// reference without allocating anything.
const std::vector<Variant>& EmptyItems() {
  static const std::vector<Variant> empty;
  return empty;
}

// Halves to even, as the floating-point unit rounds when a variant becomes an integer.
bool RoundToInt64(double d, int64_t& out) {
  // NaN must be rejected here: both range comparisons below are false for NaN, so it would
  // otherwise pass the range check.
  if (!std::isfinite(d)) return false;
  // nearbyint follows the current rounding mode, which by default is round-to-nearest-even, so 2.5
  // gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(d);
  // The bounds are -2^63 and 2^63. The upper one is exclusive because 2^63 does not fit in
  // int64_t, while -2^63 does.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
  out = static_cast<int64_t>(r);
  return true;
}

std::optional<bool> BoolFromText(std::string_view s) {
  // Surrounding spaces and control bytes are dropped and case is ignored, so " true " gives true.
  // Anything else, such as "1", gives nullopt, and callers then try the text as a number.
  const std::string t = Trim(s);
  if (SameTextAscii(t, "True")) return true;
  if (SameTextAscii(t, "False")) return false;
  return std::nullopt;
}

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.FType = varNull;
  return v;
}

Variant Variant::Date(TDateTime value) {
  Variant v;
  v.FType = varDate;
  v.FData.d = value;
  return v;
}

// Built through the string constructor, after which the type tag is overridden to varString.
Variant Variant::AnsiString(std::string value) {
  Variant v(std::move(value));
  v.FType = varString;
  return v;
}

Variant Variant::Array(std::vector<Variant> items) {
  Variant v;
  // varArray | varVariant makes TypeName report "Array Variant". The items sit behind a
  // shared_ptr, so copies of this variant share one vector until MutableItems separates them.
  v.FType = varArray | varVariant;
  v.FArray = std::make_shared<std::vector<Variant>>(std::move(items));
  return v;
}

bool Variant::IsOrdinal() const {
  switch (FType) {
    // varBoolean and varUInt64 count as ordinal here. IsNumeric drops Boolean, and the integer
    // paths of == and the comparisons drop UInt64.
    case varSmallint: case varInteger: case varBoolean: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64: case varUInt64:
      return true;
    default:
      return false;
  }
}

bool Variant::IsNumeric() const {
  return (IsOrdinal() && FType != varBoolean) || FType == varSingle || FType == varDouble || FType == varCurrency;
}

const std::vector<Variant>& Variant::Items() const { return FArray ? *FArray : EmptyItems(); }

std::vector<Variant>& Variant::MutableItems() {
  // On a variant holding no array, the variant itself is turned into an empty array of variants,
  // so its type changes.
  if (!FArray) {
    FType = varArray | varVariant;
    FArray = std::make_shared<std::vector<Variant>>();
  } else if (FArray.use_count() > 1) {
    FArray = std::make_shared<std::vector<Variant>>(*FArray);
  }
  return *FArray;
}

std::string Variant::TypeName(TVarType type) {
  // The array flag is stripped and the rest named recursively, e.g. varArray | varVariant gives
  // "Array Variant". Unknown codes are printed as $ followed by hex digits.
  if (type & varArray) return "Array " + TypeName(type & ~varArray);
  switch (type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varUInt64: return "UInt64";
    case varString: return "String";
    case varUString: return "UnicodeString";
    default: {
      char buf[8];
      std::snprintf(buf, sizeof buf, "$%04X", type);
      return buf;
    }
  }
}

void Variant::CastError(TVarType to) const {
  throw EVariantTypeCastError("Could not convert variant of type (" + TypeName(FType) + ") into type (" +
                              TypeName(to) + ")");
}

int64_t Variant::AsInt64() const {
  switch (FType) {
    case varEmpty: return 0;
    // True gives -1 (all bits set) and false gives 0, the same mapping AsDouble uses.
    case varBoolean: return FData.b ? -1 : 0;
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord: case varInt64:
      return FData.i;
    case varUInt64:
      // Reinterpreted, not range-checked: values above INT64_MAX come out negative.
      return static_cast<int64_t>(FData.u);
    case varSingle: case varDouble: case varDate: {
      int64_t r;
      if (!RoundToInt64(FData.d, r))
        throw EVariantError("Overflow while converting variant of type (" + TypeName(FType) + ") into type (Int64)");
      return r;
    }
    case varCurrency: {
      // Whole units, halves to even.
      const int64_t q = FData.i / Currency::Scale, rem = FData.i % Currency::Scale;
      const int64_t half = Currency::Scale / 2;
      if (rem > half || (rem == half && (q & 1))) return q + 1;
      if (rem < -half || (rem == -half && (q & 1))) return q - 1;
      return q;
    }
    case varString: case varUString: case varOleStr: {
      // Strings are tried as an integer, then as a float rounded half-even ("2.5" gives 2), then
      // as True/False. CastError throws, so control never falls into the default case.
      if (auto i = TryStrToInt64(FStr)) return *i;
      if (auto d = TryStrToFloat(FStr)) {
        int64_t r;
        if (RoundToInt64(*d, r)) return r;
      }
      if (auto b = BoolFromText(FStr)) return *b ? -1 : 0;
      CastError(varInt64);
    }
    default:
      CastError(varInt64);
  }
}

int32_t Variant::AsInteger() const {
  const int64_t v = [&] {
    try {
      return AsInt64();
    } catch (const EVariantTypeCastError&) {
      CastError(varInteger);
    }
  }();
  // Only float and string sources are range-checked. For example, "3000000000" throws overflow,
  // while the same value held as varInt64 is truncated.
  if (IsFloat() || IsString()) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
      throw EVariantError("Overflow while converting variant of type (" + TypeName(FType) + ") into type (Integer)");
  }
  return static_cast<int32_t>(v);  // wider integer kinds are cut to their low 32 bits
}

double Variant::AsDouble() const {
  switch (FType) {
    case varEmpty: return 0;
    case varBoolean: return FData.b ? -1 : 0;
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord: case varInt64:
      return static_cast<double>(FData.i);
    case varUInt64: return static_cast<double>(FData.u);
    case varSingle: case varDouble: case varDate: return FData.d;
    case varCurrency: return static_cast<double>(FData.i) / Currency::Scale;
    case varString: case varUString: case varOleStr: {
      // Strings parse only as floats here, then fall back to True/False (-1 or 0).
      if (auto d = TryStrToFloat(FStr)) return *d;
      if (auto b = BoolFromText(FStr)) return *b ? -1 : 0;
      CastError(varDouble);
    }
    default:
      CastError(varDouble);
  }
}

Currency Variant::AsCurrency() const {
  switch (FType) {
    // Integer kinds convert exactly. Every other kind goes through AsDouble, so Empty gives 0 and
    // Boolean true gives -1.
    case varCurrency: return Currency::FromScaled(FData.i);
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord: case varInt64:
      return Currency::FromInt(FData.i);
    case varString: case varUString: case varOleStr:
      if (auto c = TryStrToCurr(FStr)) return *c;
      CastError(varCurrency);
    default: {
      double d;
      try {
        d = AsDouble();
      } catch (const EVariantTypeCastError&) {
        CastError(varCurrency);
      }
      // NaN, infinity and magnitudes at or above this bound throw an overflow error before
      // FromDouble is ever reached.
      if (!std::isfinite(d) || std::fabs(d) >= 922337203685477.0)
        throw EVariantError("Overflow while converting variant of type (" + TypeName(FType) + ") into type (Currency)");
      return Currency::FromDouble(d);
    }
  }
}

TDateTime Variant::AsDateTime() const {
  switch (FType) {
    case varString: case varUString: case varOleStr:
      // Text is tried as a date-time first, then as a plain number taken as the serial value.
      // Other kinds use their AsDouble value, so Integer 1 becomes serial 1.0.
      if (auto d = TryStrToDateTime(FStr)) return *d;
      if (auto f = TryStrToFloat(FStr)) return *f;
      CastError(varDate);
    default:
      try {
        return AsDouble();
      } catch (const EVariantTypeCastError&) {
        CastError(varDate);
      }
  }
}

bool Variant::AsBoolean() const {
  switch (FType) {
    case varEmpty: return false;
    case varBoolean: return FData.b;
    case varString: case varUString: case varOleStr:
      // Text is read as True/False before it is read as a number, so "0" gives false and " TRUE "
      // gives true.
      if (auto b = BoolFromText(FStr)) return *b;
      if (auto d = TryStrToFloat(FStr)) return *d != 0;
      CastError(varBoolean);
    default:
      try {
        return AsDouble() != 0;
      } catch (const EVariantTypeCastError&) {
        CastError(varBoolean);
      }
  }
}

std::string Variant::AsString() const {
  switch (FType) {
    case varEmpty: return {};
    case varBoolean: return FData.b ? "True" : "False";
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord: case varInt64:
      return IntToStr(FData.i);
    case varUInt64: return std::to_string(FData.u);
    // Single is shown with 7 significant digits, so digits beyond single precision are not
    // printed.
    case varSingle: return FloatToStrF(FData.d, TFloatFormat::ffGeneral, 7, 0);
    case varDouble: return FloatToStr(FData.d);
    case varCurrency: return CurrToStr(Currency::FromScaled(FData.i));
    case varDate: return DateTimeToStr(FData.d);
    case varString: case varUString: case varOleStr: return FStr;
    default:
      // Null and arrays land here, and the error names UnicodeString as the target.
      CastError(varUString);
  }
}

// Empty and Null give "" instead of the cast error AsString raises for Null.
std::string VarToStr(const Variant& v) { return v.IsEmptyOrNull() ? std::string() : v.AsString(); }

bool operator==(const Variant& a, const Variant& b) {
  // Empty equals only Empty, and Null equals only Null. VarCompareValue, by contrast, treats the
  // two as equal.
  if (a.IsEmptyOrNull() || b.IsEmptyOrNull()) return a.FType == b.FType;
  // Strings are compared byte for byte here, not with the Polish collator used by VarCompareValue.
  if (a.IsString() && b.IsString()) return a.FStr == b.FStr;
  if (a.IsArray() || b.IsArray()) return a.IsArray() && b.IsArray() && a.Items() == b.Items();
  // A string never equals a number, so "1" == 1 is false.
  if (a.IsString() || b.IsString()) return false;
  if (a.FType == varCurrency && b.FType == varCurrency) return a.FData.i == b.FData.i;
  // Integer kinds are compared as int64 so values above 2^53 keep their precision. UInt64, floats
  // and Date are compared as doubles.
  const bool aInt = a.IsOrdinal() && a.FType != varUInt64, bInt = b.IsOrdinal() && b.FType != varUInt64;
  if (aInt && bInt) return a.AsInt64() == b.AsInt64();
  return a.AsDouble() == b.AsDouble();
}

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  using R = TVariantRelationship;
  const bool aNone = a.IsEmptyOrNull(), bNone = b.IsEmptyOrNull();
  // Empty and Null order before every other value and equal each other.
  if (aNone || bNone) {
    if (aNone && bNone) return R::vrEqual;
    return aNone ? R::vrLessThan : R::vrGreaterThan;
  }
  if (a.IsArray() || b.IsArray()) return R::vrNotEqual;
  auto order = [](int c) { return c < 0 ? R::vrLessThan : (c > 0 ? R::vrGreaterThan : R::vrEqual); };
  // Case-sensitive Polish collation (AnsiCompareStr).
  if (a.IsString() && b.IsString()) return order(AnsiCompareStr(a.AsString(), b.AsString()));
  double x, y;
  if (a.IsString() || b.IsString()) {
    const Variant& s = a.IsString() ? a : b;
    // The string side is parsed as a float and the other side taken as a double. "10" against 9
    // gives greater, while "abc" against 9 gives vrNotEqual.
    auto d = TryStrToFloat(s.AsString());
    if (!d) return R::vrNotEqual;
    x = a.IsString() ? *d : a.AsDouble();
    y = b.IsString() ? *d : b.AsDouble();
  } else if (a.VType() == varCurrency && b.VType() == varCurrency) {
    return order(a.RawInt() < b.RawInt() ? -1 : (a.RawInt() > b.RawInt() ? 1 : 0));
  } else if (a.IsOrdinal() && b.IsOrdinal() && a.VType() != varUInt64 && b.VType() != varUInt64) {
    const int64_t p = a.AsInt64(), q = b.AsInt64();
    return order(p < q ? -1 : (p > q ? 1 : 0));
  } else {
    x = a.AsDouble();
    y = b.AsDouble();
  }
  // NaN on either side leaves the pair unordered.
  if (std::isnan(x) || std::isnan(y)) return R::vrNotEqual;
  return order(x < y ? -1 : (x > y ? 1 : 0));
}

int VarCompare(const Variant& a, const Variant& b) {
  switch (VarCompareValue(a, b)) {
    case TVariantRelationship::vrEqual: return 0;
    case TVariantRelationship::vrLessThan: return -1;
    case TVariantRelationship::vrGreaterThan: return 1;
    case TVariantRelationship::vrNotEqual: break;
  }
  // Unordered pairs (a text that is no number against a number): order by kind, then by text.
  if (a.IsString() != b.IsString()) return a.IsString() ? 1 : -1;
  if (a.IsArray() || b.IsArray()) {
    if (a.IsArray() != b.IsArray()) return a.IsArray() ? 1 : -1;
    const size_t p = a.Items().size(), q = b.Items().size();
    return p < q ? -1 : (p > q ? 1 : 0);
  }
  return CompareStr(VarToStr(a), VarToStr(b));
}

}  // namespace kv
