// Variant: one dynamically typed value whose kinds keep their OLE codes (empty, null, the integer kinds,
// single, double, currency, date, boolean, 8-bit and wide strings, arrays of variants).
// The data tree, filters, form scripts, parameter blocks and form fields all carry values in it.
// Strings of both kinds hold UTF-8 in memory; the kind only says what the value was made from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Currency.h"
#include "core/DateUtils.h"

namespace kv {

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100;   // 8-bit string
inline constexpr TVarType varUString = 0x0102;  // wide string
inline constexpr TVarType varArray = 0x2000;    // flag: varArray | varVariant for our arrays

class Variant {
 public:
  Variant() = default;  // empty
  Variant(bool v) : FType(varBoolean) { FData.b = v; }
  Variant(int8_t v) : FType(varShortInt) { FData.i = v; }
  Variant(uint8_t v) : FType(varByte) { FData.i = v; }
  Variant(int16_t v) : FType(varSmallint) { FData.i = v; }
  Variant(uint16_t v) : FType(varWord) { FData.i = v; }
  Variant(int32_t v) : FType(varInteger) { FData.i = v; }
  Variant(uint32_t v) : FType(varLongWord) { FData.i = v; }
  Variant(int64_t v) : FType(varInt64) { FData.i = v; }
  Variant(long long v) : FType(varInt64) { FData.i = v; }
  Variant(uint64_t v) : FType(varUInt64) { FData.u = v; }
  Variant(float v) : FType(varSingle) { FData.d = v; }
  Variant(double v) : FType(varDouble) { FData.d = v; }
  Variant(Currency v) : FType(varCurrency) { FData.i = v.Value; }
  // Texts are wide strings (varUString), as string literals are in the class library.
  Variant(std::string v) : FType(varUString), FStr(std::move(v)) {}
  Variant(std::string_view v) : FType(varUString), FStr(v) {}
  Variant(const char* v) : FType(varUString), FStr(v) {}

  static Variant Null();
  static Variant Date(TDateTime v);
  static Variant AnsiString(std::string v);  // varString
  static Variant Array(std::vector<Variant> items);

  TVarType VType() const { return FType; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsNull() const { return FType == varNull; }
  bool IsEmptyOrNull() const { return FType == varEmpty || FType == varNull; }
  bool IsArray() const { return (FType & varArray) != 0; }
  bool IsString() const { return FType == varString || FType == varUString || FType == varOleStr; }
  bool IsOrdinal() const;  // integer kinds and boolean
  bool IsFloat() const { return FType == varSingle || FType == varDouble || FType == varCurrency || FType == varDate; }
  bool IsNumeric() const;  // integer kinds, single, double, currency

  // Conversions as the class library does them. Null raises EVariantTypeCastError
  // "Could not convert variant of type (Null) into type (Integer)"; empty reads as 0, "" or false;
  // texts are read with the program's number and date formats, booleans as "True"/"False" or numbers;
  // floating values convert to integers rounding halves to even; true converts to -1.
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  std::string AsString() const;  // UTF-8

  // Items of an array value (empty for other kinds).
  const std::vector<Variant>& Items() const;
  std::vector<Variant>& MutableItems();  // copies the array first when it is shared

  // The raw scalar data (the 8 data bytes of the OLE image): integers, double, scaled currency, date, boolean.
  int64_t RawInt() const { return FData.i; }
  double RawDouble() const { return FData.d; }

  // Kind names as the class library prints them: "Empty", "Null", "Integer", "Double", "String", "UnicodeString"...
  static std::string TypeName(TVarType type);

  // Same kind and value (strings byte for byte); numbers of different kinds compare by value.
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  TVarType FType = varEmpty;
  union {
    int64_t i;
    uint64_t u;
    double d;
    bool b;
  } FData{0};
  std::string FStr;
  std::shared_ptr<std::vector<Variant>> FArray;

  [[noreturn]] void CastError(TVarType to) const;
};

// The text of V, empty for empty and null (never raises for them).
std::string VarToStr(const Variant& v);

enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
// Compares two values by magnitude: empty and null sort before everything else; two texts by the Polish
// collation with case distinguished; a number and a text, or two numbers, by value (a text that is no
// number makes the pair vrNotEqual); dates and booleans as numbers.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
// -1, 0, 1 by VarCompareValue (vrNotEqual orders the text representations).
int VarCompare(const Variant& a, const Variant& b);

}  // namespace kv
