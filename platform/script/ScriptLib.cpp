// Standard library of the form-script language: conversions, texts, numbers, dates and variants, all on the
// interpreter's own values and registered from the one table at the end. Texts count characters, not bytes;
// numbers and dates are written and read with the program's formats (decimal comma, yyyy-MM-dd).
#include "script/ScriptLib.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/Clock.h"
#include "core/DateUtils.h"
#include "core/Formats.h"
#include "core/Text.h"

namespace kv::script {
namespace {

// ---- helpers ----

const std::string& Str(const TValue& v, std::string& buf) {
  // Returns the value's own text when it is a string and converts into buf otherwise. The
  // reference is valid only while both v and buf live.
  if (v.Tag == tStr) return v.Text();
  buf = ToText(v);
  return buf;
}

// Always a copy, for callers that keep or change the text.
std::string Text(const TValue& v) { return v.Tag == tStr ? v.Text() : ToText(v); }

// A routine that scans a whole text charges it to the step budget.
const std::string& Scanned(const std::string& s) {
  // Charges the text's byte count before use, so routines that walk long texts cost in proportion
  // to their size.
  ChargeBytes(s.size());
  return s;
}

// Strings use their stored character count; any other value is converted to text and its UTF-8
// characters are counted.
int64_t CharLength(const TValue& v) {
  if (v.Tag == tStr) return v.S()->CharCount();
  return static_cast<int64_t>(Utf8Length(ToText(v)));
}

// Characters [start, start+count) of a text, 0-based, clipped to the text.
std::string Slice(const std::string& s, int64_t start, int64_t count) {
  // A negative start eats into count: start -2, count 5 becomes start 0, count 3. The ASCII path
  // slices bytes, and substr clips a count past the end.
  if (start < 0) {
    count += start;
    start = 0;
  }
  if (count <= 0) return {};
  if (IsAscii(Scanned(s))) {
    if (start >= static_cast<int64_t>(s.size())) return {};
    return s.substr(static_cast<size_t>(start), static_cast<size_t>(count));
  }
  return Utf8Copy(s, static_cast<size_t>(start), static_cast<size_t>(count));
}

// Raises EOutOfMemory before a text larger than MaxTextBytes is built.
void CheckTextSize(size_t n) {
  if (n > MaxTextBytes) Fault("Text too long", "EOutOfMemory");
}

void AppendCharCode(std::string& out, int64_t cp) {
  if (cp < 0 || cp > 0x10FFFF) Fault("Character code out of range: " + std::to_string(cp), "ERangeError");
  AppendUtf8(out, static_cast<char32_t>(cp));
}

// The lead byte gives the number of continuation bytes n, and 0x3F >> n keeps its payload bits.
// For "é" (C3 A9): C3 & 0x1F = 3, then (3 << 6) | 0x29 = 233. The loop stops early on a cut-off
// text.
int64_t FirstCodePoint(const std::string& s) {
  if (s.empty()) Fault("Ord of an empty text", "ERangeError");
  const unsigned char c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return c;
  int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  int64_t cp = c & (0x3F >> n);
  for (int i = 1; i <= n && i < static_cast<int>(s.size()); ++i) cp = (cp << 6) | (s[i] & 0x3F);
  return cp;
}

double Num(const TValue& v) { return ToReal(v); }

// The rounding is whatever ToInt does to a Real value; Round depends on it.
int64_t RoundHalfEven(double d) {
  TValue v = TValue::Real(d);
  return ToInt(v);
}

int64_t TruncToInt(double d) {
  // The negated comparison also rejects NaN, which fails both tests, so only reals strictly inside
  // the int64 range reach the cast.
  if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) Fault("Invalid floating point operation", "EInvalidOp");
  return static_cast<int64_t>(d);
}

// Copy on write: a shared array (RefCount > 1) is replaced in v by a private copy, charged by item
// count, before the caller changes it. Holders of the old array keep it unchanged. The copy's
// RefCount is reset because copying the object copies the source's count.
TArrObj* MutableArray(TValue& v) {
  if (v.Tag != tArr) Fault("Array expected, not '" + TypeName(v) + "'", "EVariantTypeCastError");
  if (v.H->RefCount > 1) {
    ChargeItems(v.A()->Items.size());
    TValue copy = DefaultOf(vtArr);
    *copy.A() = TArrObj(*v.A());
    copy.A()->RefCount = 1;
    v = std::move(copy);
  }
  return v.A();
}

// ---- conversions ----

void IntToStrFn(TValue* r, int) { r[0].SetStr(IntToStr(ToInt(r[1]))); }

// Every routine takes r[0] as its result slot and r[1] onward as its arguments; the int is the
// number of arguments given.
void StrToIntFn(TValue* r, int) {
  std::string buf;
  const std::string& s = Str(r[1], buf);
  auto v = TryStrToInt64(s);
  if (!v) Fault("'" + s + "' is not a valid integer value", "EConvertError");
  r[0].SetInt(*v);
}

// The default in r[2] is converted only when parsing fails.
void StrToIntDefFn(TValue* r, int) {
  std::string buf;
  auto v = TryStrToInt64(Str(r[1], buf));
  r[0].SetInt(v ? *v : ToInt(r[2]));
}

void FloatToStrFn(TValue* r, int) { r[0].SetStr(FloatToStr(Num(r[1]))); }

void StrToFloatFn(TValue* r, int) {
  std::string buf;
  const std::string& s = Str(r[1], buf);
  auto v = TryStrToFloat(s);
  if (!v) Fault("'" + s + "' is not a valid floating point value", "EConvertError");
  r[0].SetReal(*v);
}

void StrToFloatDefFn(TValue* r, int) {
  std::string buf;
  auto v = TryStrToFloat(Str(r[1], buf));
  r[0].SetReal(v ? *v : Num(r[2]));
}

void FormatFloatFn(TValue* r, int) { r[0].SetStr(FormatFloat(Text(r[1]), Num(r[2]))); }

// Works on the uint64 bits, so negatives print all 16 digits (-1 gives FFFFFFFFFFFFFFFF). The
// do-while makes 0 give "0". Zeros pad up to the width, capped at 32, and a smaller width never
// truncates: IntToHex(255, 4) gives 00FF.
void IntToHexFn(TValue* r, int) {
  static const char digits[] = "0123456789ABCDEF";
  uint64_t v = static_cast<uint64_t>(ToInt(r[1]));
  std::string s;
  do {
    s.insert(s.begin(), digits[v & 15]);
    v >>= 4;
  } while (v);
  const int64_t width = std::min<int64_t>(ToInt(r[2]), 32);
  if (static_cast<int64_t>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  r[0].SetStr(std::move(s));
}

// Empty and Null give '' rather than going through ToText.
void VarToStrFn(TValue* r, int) {
  if (r[1].Tag == tEmpty || r[1].Tag == tNull) r[0].SetStr({});
  else r[0].SetStr(ToText(r[1]));
}

// ---- texts ----

void CopyFn(TValue* r, int n) {
  // With no count the routine reads to the end of the text or array.
  const int64_t count = n >= 3 ? ToInt(r[3]) : std::numeric_limits<int64_t>::max() / 2;
  const int64_t index = ToInt(r[2]);
  // For arrays, index is taken against Low and clamped to the first item. With Low 0, Copy(A, 2,
  // 3) on 10 items returns items 2 to 4. The result keeps the element type and depth.
  if (r[1].Tag == tArr) {  // dynamic-array copy: index counts from the array's low bound
    const TArrObj* a = r[1].A();
    TValue out = DefaultOf(vtArr);
    out.A()->ElemType = a->ElemType;
    out.A()->Depth = a->Depth;
    int64_t from = std::max<int64_t>(0, index - a->Low);
    const int64_t size = static_cast<int64_t>(a->Items.size());
    for (int64_t i = from; i < size && i - from < count; ++i) out.A()->Items.push_back(a->Items[static_cast<size_t>(i)]);
    r[0] = std::move(out);
    return;
  }
  std::string buf;
  const std::string& s = Str(r[1], buf);
  // Copy('abcdef', 2, 3) becomes Slice(s, 1, 3), which is "bcd".
  r[0].SetStr(Slice(s, std::max<int64_t>(index, 1) - 1, count));  // an index below 1 reads from 1
}

// Arrays give their item count, Empty gives 0, and anything else its character count as text.
void LengthFn(TValue* r, int) {
  if (r[1].Tag == tArr) r[0].SetInt(static_cast<int64_t>(r[1].A()->Items.size()));
  else if (r[1].Tag == tEmpty) r[0].SetInt(0);
  else r[0].SetInt(CharLength(r[1]));
}

// Returns the 1-based character position of the first match, or 0 for no match, an empty Sub or an
// Offset below 1. With Offset, the first Offset-1 characters fix the byte start of the search:
// Pos('b', 'abcb', 3) starts at byte 2, finds byte 3 and returns 4.
void PosFn(TValue* r, int n) {
  std::string b1, b2;
  const std::string& sub = Str(r[1], b1);
  const std::string& s = Str(r[2], b2);
  size_t from = 0;
  if (n >= 3) {  // Pos(Sub, S, Offset): start at character Offset
    const int64_t off = ToInt(r[3]);
    if (off < 1) {
      r[0].SetInt(0);
      return;
    }
    const std::string head = Slice(s, 0, off - 1);
    from = head.size();
  }
  if (sub.empty()) {
    r[0].SetInt(0);
    return;
  }
  const size_t at = Scanned(s).find(sub, from);
  if (at == std::string::npos) r[0].SetInt(0);
  else r[0].SetInt(static_cast<int64_t>(Utf8Length(std::string_view(s).substr(0, at))) + 1);
}

void TrimFn(TValue* r, int) { r[0].SetStr(Trim(Scanned(Text(r[1])))); }

// Bytes up to ' ' (space and control characters) are stripped. Compared unsigned, UTF-8 bytes
// never are.
void TrimLeftFn(TValue* r, int) {
  std::string s = Scanned(Text(r[1]));
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  r[0].SetStr(s.substr(i));
}

void TrimRightFn(TValue* r, int) {
  std::string s = Scanned(Text(r[1]));
  size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  s.resize(n);
  r[0].SetStr(std::move(s));
}

void UpperCaseFn(TValue* r, int) { r[0].SetStr(UpperCaseAscii(Scanned(Text(r[1])))); }

// Only ASCII letters change; the bytes of other characters pass through as they are.
void LowerCaseFn(TValue* r, int) {
  std::string s = Scanned(Text(r[1]));
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  r[0].SetStr(std::move(s));
}

void AnsiUpperCaseFn(TValue* r, int) { r[0].SetStr(AnsiUpperCase(Scanned(Text(r[1])))); }
void AnsiLowerCaseFn(TValue* r, int) { r[0].SetStr(AnsiLowerCase(Scanned(Text(r[1])))); }
void CompareStrFn(TValue* r, int) { r[0].SetInt(CompareStr(Scanned(Text(r[1])), Text(r[2]))); }
// Both sides are upper-cased by ASCII rules before the ordinary comparison, so 'a' and 'B' compare
// as 'A' and 'B'.
void CompareTextFn(TValue* r, int) {
  r[0].SetInt(CompareStr(UpperCaseAscii(Scanned(Text(r[1]))), UpperCaseAscii(Scanned(Text(r[2])))));
}
void SameTextFn(TValue* r, int) { r[0].SetBool(SameTextAscii(Scanned(Text(r[1])), Text(r[2]))); }
void AnsiCompareStrFn(TValue* r, int) { r[0].SetInt(AnsiCompareStr(Scanned(Text(r[1])), Scanned(Text(r[2])))); }
void AnsiCompareTextFn(TValue* r, int) { r[0].SetInt(AnsiCompareText(Scanned(Text(r[1])), Scanned(Text(r[2])))); }

// Repeats the first character of r[1], whole even when multibyte, so StringOfChar('é', 3) is 6
// bytes. The size check counts at least one byte per repeat, so a huge n faults even for an empty
// text.
void StringOfCharFn(TValue* r, int) {
  const std::string c = Text(r[1]);
  const int64_t n = ToInt(r[2]);
  if (n <= 0) {
    r[0].SetStr({});
    return;
  }
  const std::string one = Slice(c, 0, 1);
  CheckTextSize(static_cast<size_t>(n) * std::max<size_t>(1, one.size()));
  std::string s;
  s.reserve(static_cast<size_t>(n) * one.size());
  for (int64_t i = 0; i < n; ++i) s += one;
  r[0].SetStr(std::move(s));
}

void ChrFn(TValue* r, int) {
  std::string s;
  AppendCharCode(s, ToInt(r[1]));
  r[0].SetStr(std::move(s));
}

// A string gives its first code point, and an empty one faults. Bool gives 0 or 1, Int passes
// through, and every other type faults.
void OrdFn(TValue* r, int) {
  switch (r[1].Tag) {
    case tStr: r[0].SetInt(FirstCodePoint(r[1].Text())); return;
    case tBool: r[0].SetInt(r[1].B ? 1 : 0); return;
    case tInt: r[0].SetInt(r[1].I); return;
    default: Fault("Ordinal value expected, not '" + TypeName(r[1]) + "'", "EVariantTypeCastError");
  }
}

// Delete(var S, Index, Count)
void DeleteFn(TValue* r, int) {
  // r[1] is written back (Ref1 in the table) and always ends as a string. An out-of-range index or
  // a count of 0 or less keeps the text. Delete('abcdef', 2, 3) joins 'a' and 'ef'.
  const std::string s = Scanned(Text(r[1]));
  const int64_t index = ToInt(r[2]), count = ToInt(r[3]);
  const int64_t len = static_cast<int64_t>(Utf8Length(s));
  if (index < 1 || index > len || count <= 0) {
    r[1].SetStr(s);
    return;
  }
  r[1].SetStr(Slice(s, 0, index - 1) + Slice(s, index - 1 + count, len));
}

// Insert(Source, var S, Index)
void InsertFn(TValue* r, int) {
  // Index is clamped to 1 through length+1, so 0 inserts at the front and a large index appends:
  // Insert('X', 'abc', 2) gives 'aXbc'.
  const std::string src = Text(r[1]);
  const std::string s = Scanned(Text(r[2]));
  const int64_t len = static_cast<int64_t>(Utf8Length(s));
  const int64_t index = std::clamp<int64_t>(ToInt(r[3]), 1, len + 1);
  CheckTextSize(s.size() + src.size());
  r[2].SetStr(Slice(s, 0, index - 1) + src + Slice(s, index - 1, len));
}

// ---- arrays ----

void LowFn(TValue* r, int) {
  if (r[1].Tag == tArr) r[0].SetInt(r[1].A()->Low);
  else if (r[1].Tag == tStr) r[0].SetInt(1);
  else Fault("Array expected, not '" + TypeName(r[1]) + "'", "EVariantTypeCastError");
}

void HighFn(TValue* r, int) {
  // An empty array gives Low - 1, so a for loop from Low to High runs no times.
  if (r[1].Tag == tArr) r[0].SetInt(r[1].A()->Low + static_cast<int64_t>(r[1].A()->Items.size()) - 1);
  else if (r[1].Tag == tStr) r[0].SetInt(r[1].S()->CharCount());
  else Fault("Array expected, not '" + TypeName(r[1]) + "'", "EVariantTypeCastError");
}

// SetLength(var A, N): new items take the element type's default; texts are padded with blanks.
void SetLengthFn(TValue* r, int) {
  // A text is cut to n characters or padded with blanks. An Empty variable becomes a new array,
  // and MutableArray detaches a shared one before the resize, so other holders keep the old
  // length. The charge is the size change in either direction.
  const int64_t n = ToInt(r[2]);
  if (n < 0) Fault("Negative length: " + std::to_string(n), "ERangeError");
  if (r[1].Tag == tStr) {
    const std::string s = Scanned(r[1].Text());
    const int64_t len = r[1].S()->CharCount();
    CheckTextSize(s.size() + static_cast<size_t>(std::max<int64_t>(0, n - len)));
    r[1].SetStr(n <= len ? Slice(s, 0, n) : s + std::string(static_cast<size_t>(n - len), ' '));
    return;
  }
  if (r[1].Tag == tEmpty) r[1] = DefaultOf(vtArr);
  if (n > MaxArrayItems) Fault("Array too large", "EOutOfMemory");
  TArrObj* a = MutableArray(r[1]);
  ChargeItems(static_cast<size_t>(std::abs(n - static_cast<int64_t>(a->Items.size()))));
  a->Items.resize(static_cast<size_t>(n), DefaultOf(a->ElemType));
}

// ---- numbers ----

void RoundFn(TValue* r, int) {
  // Integers pass through unchanged.
  if (r[1].Tag == tInt) r[0].SetInt(r[1].I);
  else r[0].SetInt(RoundHalfEven(Num(r[1])));  // halves to even, as the class library's Round
}

void TruncFn(TValue* r, int) {
  if (r[1].Tag == tInt) r[0].SetInt(r[1].I);
  else r[0].SetInt(TruncToInt(Num(r[1])));
}

// The result stays Real, truncated toward zero; Frac keeps the sign, so Frac(-2.5) is -0.5.
void IntFn(TValue* r, int) { r[0].SetReal(std::trunc(Num(r[1]))); }

void FracFn(TValue* r, int) {
  const double d = Num(r[1]);
  r[0].SetReal(d - std::trunc(d));
}

void AbsFn(TValue* r, int) {
  if (r[1].Tag == tInt) {
    // The lowest int64 has no positive counterpart.
    if (r[1].I == std::numeric_limits<int64_t>::min()) Fault("Integer overflow", "EIntOverflow");
    r[0].SetInt(r[1].I < 0 ? -r[1].I : r[1].I);
  } else {
    r[0].SetReal(std::fabs(Num(r[1])));
  }
}

// Two Ints give an Int; any other mix gives a Real. On a tie the first argument is returned.
void MinMax(TValue* r, bool max) {
  if (r[1].Tag == tInt && r[2].Tag == tInt) {
    r[0].SetInt(max ? std::max(r[1].I, r[2].I) : std::min(r[1].I, r[2].I));
  } else {
    const double a = Num(r[1]), b = Num(r[2]);
    r[0].SetReal(max ? (a < b ? b : a) : (b < a ? b : a));
  }
}
void MinFn(TValue* r, int) { MinMax(r, false); }
void MaxFn(TValue* r, int) { MinMax(r, true); }

void SqrFn(TValue* r, int) {
  if (r[1].Tag == tInt) {
    int64_t v;
    // The compiler builtin reports a square that does not fit in 64 bits.
    if (__builtin_mul_overflow(r[1].I, r[1].I, &v)) Fault("Integer overflow", "EIntOverflow");
    r[0].SetInt(v);
  } else {
    const double d = Num(r[1]);
    r[0].SetReal(d * d);
  }
}

void SqrtFn(TValue* r, int) {
  const double d = Num(r[1]);
  if (d < 0) Fault("Invalid floating point operation", "EInvalidOp");
  r[0].SetReal(std::sqrt(d));
}

void PowerFn(TValue* r, int) {
  // Always Real. A NaN result faults, as pow gives for a negative base with a fractional exponent:
  // Power(-8, 0.5).
  const double v = std::pow(Num(r[1]), Num(r[2]));
  if (std::isnan(v)) Fault("Invalid floating point operation", "EInvalidOp");
  r[0].SetReal(v);
}

// The bit test also holds for negatives: -3 & 1 is 1.
void OddFn(TValue* r, int) { r[0].SetBool((ToInt(r[1]) & 1) != 0); }

// ---- dates ----

void NowFn(TValue* r, int) { r[0].SetReal(Now()); }
void DateFn(TValue* r, int) { r[0].SetReal(Today()); }

void EncodeDateFn(TValue* r, int) {
  TDateTime d;
  const int64_t y = ToInt(r[1]), m = ToInt(r[2]), day = ToInt(r[3]);
  // The range test runs before the int casts, so a huge int64 cannot wrap into a valid-looking
  // int. TryEncodeDate then rejects dates such as February 30.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || day < 1 || day > 31 ||
      !TryEncodeDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(day), d))
    Fault("Invalid argument to date encode", "EConvertError");
  r[0].SetReal(d);
}

// DecodeDate(Date, var Year, var Month, var Day)
void DecodeDateFn(TValue* r, int) {
  const double d = Num(r[1]);
  // Values outside this open interval fault before DecodeDate is called. Year, month and day go
  // back through r[2] to r[4], which the table marks by reference.
  if (!(d > -693594.0 && d < 2958466.0)) Fault("Invalid argument to date decode", "EConvertError");
  int y, m, day;
  DecodeDate(d, y, m, day);
  r[2].SetInt(y);
  r[3].SetInt(m);
  r[4].SetInt(day);
}

void DateToStrFn(TValue* r, int) { r[0].SetStr(DateToStr(Num(r[1]))); }

void StrToDateFn(TValue* r, int) {
  std::string buf;
  const std::string& s = Str(r[1], buf);
  auto d = TryStrToDate(s);
  if (!d) Fault("'" + s + "' is not a valid date", "EConvertError");
  r[0].SetReal(*d);
}

void FormatDateTimeFn(TValue* r, int) { r[0].SetStr(FormatDateTime(Text(r[1]), Num(r[2]))); }

// ---- variants and objects ----

void VarIsEmptyFn(TValue* r, int) { r[0].SetBool(r[1].Tag == tEmpty); }
void VarIsNullFn(TValue* r, int) { r[0].SetBool(r[1].Tag == tNull); }

void AssignedFn(TValue* r, int) {
  const TTag t = r[1].Tag;
  // Only nil, Empty, Null and an object with a null pointer count as unassigned; 0 and '' count as
  // assigned.
  r[0].SetBool(!(t == tNil || t == tEmpty || t == tNull || (t == tObj && r[1].O()->Ptr == nullptr)));
}

void NullFn(TValue* r, int) { r[0] = TValue::Of(tNull); }
// r[0] is left as Release leaves it.
void UnassignedFn(TValue* r, int) { r[0].Release(); }

// The value takes the new object as its handle, with class name "Exception" and the argument as
// its message text.
void NewExceptionFn(TValue* r, int) {
  auto* e = new TExcObj();
  e->ClassName = "Exception";
  e->Message = Text(r[1]);
  TValue v;
  v.Tag = tExc;
  v.H = e;
  r[0] = std::move(v);
}

// inc and dec are listed for name lookup and argument checks only; the compiler emits their code
// in place, so a call that reaches here at run time faults.
void StatementOnly(TValue*, int) { Fault("Statement routine called as a function"); }

// The library, in one table. Names are lower case; the compiler looks them up after the script's own
// names and the host's.
constexpr uint32_t Ref1 = 1u << 0, Ref2 = 1u << 1, Ref3 = 1u << 2, Ref4 = 1u << 3;
// One row per routine. The two numbers match the argument counts each routine reads (copy and pos
// take 2 or 3), and a Ref mask sets bit i-1 for each argument i that is written back.
const TBuiltin kBuiltins[] = {
    {"inttostr", 1, 1, vtStr, 0, IntToStrFn},
    {"strtoint", 1, 1, vtInt, 0, StrToIntFn},
    {"strtointdef", 2, 2, vtInt, 0, StrToIntDefFn},
    {"floattostr", 1, 1, vtStr, 0, FloatToStrFn},
    {"strtofloat", 1, 1, vtReal, 0, StrToFloatFn},
    {"strtofloatdef", 2, 2, vtReal, 0, StrToFloatDefFn},
    {"formatfloat", 2, 2, vtStr, 0, FormatFloatFn},
    {"inttohex", 2, 2, vtStr, 0, IntToHexFn},
    {"vartostr", 1, 1, vtStr, 0, VarToStrFn},
    {"copy", 2, 3, vtAny, 0, CopyFn},
    {"length", 1, 1, vtInt, 0, LengthFn},
    {"pos", 2, 3, vtInt, 0, PosFn},
    {"trim", 1, 1, vtStr, 0, TrimFn},
    {"trimleft", 1, 1, vtStr, 0, TrimLeftFn},
    {"trimright", 1, 1, vtStr, 0, TrimRightFn},
    {"uppercase", 1, 1, vtStr, 0, UpperCaseFn},
    {"lowercase", 1, 1, vtStr, 0, LowerCaseFn},
    {"ansiuppercase", 1, 1, vtStr, 0, AnsiUpperCaseFn},
    {"ansilowercase", 1, 1, vtStr, 0, AnsiLowerCaseFn},
    {"comparestr", 2, 2, vtInt, 0, CompareStrFn},
    {"comparetext", 2, 2, vtInt, 0, CompareTextFn},
    {"sametext", 2, 2, vtBool, 0, SameTextFn},
    {"ansicomparestr", 2, 2, vtInt, 0, AnsiCompareStrFn},
    {"ansicomparetext", 2, 2, vtInt, 0, AnsiCompareTextFn},
    {"stringofchar", 2, 2, vtStr, 0, StringOfCharFn},
    {"chr", 1, 1, vtStr, 0, ChrFn},
    {"ord", 1, 1, vtInt, 0, OrdFn},
    {"delete", 3, 3, vtAny, Ref1, DeleteFn},
    {"insert", 3, 3, vtAny, Ref2, InsertFn},
    {"low", 1, 1, vtInt, 0, LowFn},
    {"high", 1, 1, vtInt, 0, HighFn},
    {"setlength", 2, 2, vtAny, Ref1, SetLengthFn},
    {"round", 1, 1, vtInt, 0, RoundFn},
    {"trunc", 1, 1, vtInt, 0, TruncFn},
    {"int", 1, 1, vtReal, 0, IntFn},
    {"frac", 1, 1, vtReal, 0, FracFn},
    {"abs", 1, 1, vtAny, 0, AbsFn},
    {"min", 2, 2, vtAny, 0, MinFn},
    {"max", 2, 2, vtAny, 0, MaxFn},
    {"sqr", 1, 1, vtAny, 0, SqrFn},
    {"sqrt", 1, 1, vtReal, 0, SqrtFn},
    {"power", 2, 2, vtReal, 0, PowerFn},
    {"odd", 1, 1, vtBool, 0, OddFn},
    {"now", 0, 0, vtReal, 0, NowFn},
    {"date", 0, 0, vtReal, 0, DateFn},
    {"encodedate", 3, 3, vtReal, 0, EncodeDateFn},
    {"decodedate", 4, 4, vtAny, Ref2 | Ref3 | Ref4, DecodeDateFn},
    {"datetostr", 1, 1, vtStr, 0, DateToStrFn},
    {"strtodate", 1, 1, vtReal, 0, StrToDateFn},
    {"formatdatetime", 2, 2, vtStr, 0, FormatDateTimeFn},
    {"varisempty", 1, 1, vtBool, 0, VarIsEmptyFn},
    {"varisnull", 1, 1, vtBool, 0, VarIsNullFn},
    {"assigned", 1, 1, vtBool, 0, AssignedFn},
    {"null", 0, 0, vtAny, 0, NullFn},
    {"unassigned", 0, 0, vtAny, 0, UnassignedFn},
    {"inc", 1, 2, vtAny, Ref1, StatementOnly},  // compiled in place: x := x + n
    {"dec", 1, 2, vtAny, Ref1, StatementOnly},
    {"exception.create", 1, 1, vtAny, 0, NewExceptionFn},  // not an identifier: reached only as Exception.Create
};

// Built on first use and never freed, so it stays valid while the program exits. Keys view the
// table's own literal names, and a repeated name would keep its first row.
const std::unordered_map<std::string_view, int>& Index() {
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::string_view, int>();
    for (size_t i = 0; i < std::size(kBuiltins); ++i) m->emplace(kBuiltins[i].Name, static_cast<int>(i));
    return m;
  }();
  return *index;
}

}  // namespace

// The key must be lower case, as the table names are; -1 means no such routine.
int FindBuiltin(std::string_view key) {
  auto it = Index().find(key);
  return it == Index().end() ? -1 : it->second;
}

// No bounds check: index must come from FindBuiltin or NewExceptionBuiltin.
const TBuiltin& Builtin(int index) { return kBuiltins[index]; }

int NewExceptionBuiltin() {
  // Looked up once and cached on the first call.
  static const int index = FindBuiltin("exception.create");
  return index;
}

}  // namespace kv::script
