// Operations on the interpreter's values: conversions (the Variant rules, so scripts convert as the form
// engine's variants do), the operators' full rules, comparisons, and the host-boundary conversions.
// The virtual machine inlines only the integer and real fast cases and comes here for everything else.
#include <cmath>
#include <limits>

#include "core/Formats.h"
#include "core/Text.h"
#include "script/ScriptCode.h"

namespace kv::script {

// Releases a heap value by its kind, casting to the concrete type so that type's destructor runs;
// a kind not listed here is left alone.
void FreeHeap(THeap* h) {
  switch (h->Kind) {
    case tStr: delete static_cast<TStrObj*>(h); break;
    case tArr: delete static_cast<TArrObj*>(h); break;
    case tObj: delete static_cast<TObjRef*>(h); break;
    case tExc: delete static_cast<TExcObj*>(h); break;
    default: break;
  }
}

thread_local int64_t* t_Steps = nullptr;

// Throws a TFault carrying the message and the script-visible class name, so callers such as
// CastFault and NotApplicable never return.
void Fault(std::string message, std::string scriptClass) {
  throw TFault{std::move(message), std::move(scriptClass)};
}

// Counts characters lazily: a negative Chars means the count is not known yet, so the first call
// charges the text's byte length and caches the UTF-8 length. Later calls return the cache.
// Arith's concatenation may set Chars directly.
int64_t TStrObj::CharCount() {
  if (Chars < 0) {
    ChargeBytes(Text.size());
    Chars = static_cast<int64_t>(Utf8Length(Text));
  }
  return Chars;
}

// Returns the 1-based index-th character and faults outside 1..CharCount. A per-string seek cache
// (SeekChar, SeekByte) remembers the last position looked up.
std::string CharAt(TStrObj* s, int64_t index) {
  const int64_t n = s->CharCount();
  if (index < 1 || index > n)
    Fault("Index out of bounds: " + std::to_string(index) + " (1.." + std::to_string(n) + ")", "ERangeError");
  const std::string& t = s->Text;
  // When the character count equals the byte count, every character is one byte, so the byte at
  // index-1 is the answer. For example, "abc" at index 2 gives "b", and the seek cache is not
  // touched.
  if (n == static_cast<int64_t>(t.size())) return std::string(1, t[index - 1]);
  // The cache only moves forward; a lookup before the cached character restarts from the
  // beginning. A left-to-right scan therefore decodes each byte about once.
  if (index - 1 < s->SeekChar) {
    s->SeekChar = 0;
    s->SeekByte = 0;
  }
  // decoding from the last position looked up, with the foundation's reading of malformed bytes
  const std::string_view from = std::string_view(t).substr(s->SeekByte);
  // Measures the bytes of the characters between the cached position and the target. With the
  // cache at character 3 and byte 5, index 6 skips the byte length of 2 characters read from byte
  // 5.
  const size_t skip = Utf8Copy(from, 0, static_cast<size_t>(index - 1 - s->SeekChar)).size();
  ChargeBytes(skip);
  s->SeekChar = index - 1;
  s->SeekByte += skip;
  return Utf8Copy(std::string_view(t).substr(s->SeekByte), 0, 1);
}

// Names used in fault messages; an object reports its class's name when it has a class, and an
// exception reports its script class.
std::string TypeName(const TValue& v) {
  switch (v.Tag) {
    case tEmpty: return "Empty";
    case tNull: return "Null";
    case tNil: return "nil";
    case tBool: return "Boolean";
    case tInt: return "Integer";
    case tReal: return "Double";
    case tStr: return "String";
    case tArr: return "Array";
    case tObj: return v.O()->Class ? v.O()->Class->Name() : "Object";
    case tExc: return v.E()->ClassName;
  }
  return "?";
}

// Nesting depth of arrays, with 0 for any non-array; FromVariantAt uses it to keep each array's
// Depth.
int ArrayDepth(const TValue& v) { return v.Tag == tArr ? v.A()->Depth : 0; }

// ---- boundary conversions ----

Variant ToVariant(const TValue& v) {
  // Converts a value for the host. Nil and object references become an empty variant (ToScript
  // keeps them instead), and an exception becomes its message text.
  switch (v.Tag) {
    case tEmpty: case tNil: case tObj: return Variant();
    case tNull: return Variant::Null();
    case tBool: return Variant(v.B);
    case tInt:
      // Integers that fit 32 bits become a 32-bit variant and the rest 64-bit. For example, 5
      // gives an Integer and 2147483648 gives an Int64.
      if (v.I >= std::numeric_limits<int32_t>::min() && v.I <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(v.I));
      return Variant(static_cast<int64_t>(v.I));
    case tReal: return Variant(v.D);
    case tStr: ChargeBytes(v.Text().size()); return Variant(v.Text());
    case tArr: {
      // Each array level charges its own item count before converting its items recursively.
      ChargeItems(v.A()->Items.size());
      std::vector<Variant> items;
      items.reserve(v.A()->Items.size());
      for (const TValue& x : v.A()->Items) items.push_back(ToVariant(x));
      return Variant::Array(std::move(items));
    }
    case tExc: return Variant(v.E()->Message);
  }
  return Variant();
}

// Builds a script value from a variant; depth counts the nesting from FromVariant's 0 and faults
// at MaxArrayDepth before building a deeper level.
static TValue FromVariantAt(const Variant& v, int depth) {
  switch (v.VType()) {
    case varEmpty: return TValue();
    case varNull: return TValue::Of(tNull);
    case varBoolean: return TValue::Bool(v.AsBoolean());
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64:
      return TValue::Int(v.RawInt());
    case varUInt64: {
      const uint64_t u = static_cast<uint64_t>(v.RawInt());
      // An unsigned value above the Int64 maximum cannot be a script integer, so it becomes a
      // Double. For example, 2^63 becomes 9.223372036854776e18 and may lose exactness.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return TValue::Real(static_cast<double>(u));
      return TValue::Int(static_cast<int64_t>(u));
    }
    case varSingle: case varDouble: case varDate: return TValue::Real(v.RawDouble());
    // Currency is read through AsDouble rather than as raw double bits.
    case varCurrency: return TValue::Real(v.AsDouble());
    default: break;
  }
  // Strings and arrays are tested after the switch, since their variant types are not among its
  // cases.
  if (v.IsString()) return TValue::Str(v.AsString());
  if (v.IsArray()) {
    if (depth >= MaxArrayDepth) Fault("Arrays nested too deeply");
    TValue r;
    auto* a = new TArrObj();
    r.Tag = tArr;
    r.H = a;
    a->Items.reserve(v.Items().size());
    for (const Variant& x : v.Items()) {
      a->Items.push_back(FromVariantAt(x, depth + 1));
      // An array's Depth is one more than its deepest item. An array of integer arrays gets 2 and
      // a flat array gets 1; an empty array keeps the Depth it was created with.
      a->Depth = std::max(a->Depth, 1 + ArrayDepth(a->Items.back()));
    }
    return r;
  }
  // Every remaining variant type faults as a type cast error.
  Fault("Unsupported variant type " + Variant::TypeName(v.VType()), "EVariantTypeCastError");
}

TValue FromVariant(const Variant& v) { return FromVariantAt(v, 0); }

// Nil and object references are turned into script variants directly, since ToVariant would drop
// them; everything else goes through ToVariant.
TScriptVariant ToScript(const TValue& v) {
  if (v.Tag == tNil) return TScriptVariant::Nil();
  if (v.Tag == tObj) return TScriptVariant::Object(v.O()->Ptr, v.O()->Class);
  return TScriptVariant(ToVariant(v));
}

// An object variant with a null pointer becomes nil; any other object variant gets a new TObjRef
// wrapping its pointer and class.
TValue FromScript(const TScriptVariant& v) {
  if (v.IsObject()) {
    if (v.ObjectPtr() == nullptr) return TValue::Of(tNil);
    TValue r;
    r.Tag = tObj;
    r.H = new TObjRef(v.ObjectPtr(), v.ObjectClass());
    return r;
  }
  return FromVariant(v.AsVariant());
}

// ---- scalar conversions (the Variant rules) ----

[[noreturn]] static void CastFault(const TValue& v, const char* to) {
  Fault("Could not convert variant of type (" + TypeName(v) + ") into type (" + to + ")", "EVariantTypeCastError");
}

// Runs a Variant conversion, turning its class-library errors into script faults of the same class.
template <class F>
static auto ViaVariant(const TValue& v, F f) {
  try {
    return f(ToVariant(v));
  } catch (const EVariantTypeCastError& e) {
    Fault(e.Message(), "EVariantTypeCastError");
  } catch (const EVariantError& e) {
    Fault(e.Message(), "EVariantOverflowError");
  } catch (const EConvertError& e) {
    Fault(e.Message(), "EConvertError");
  }
}

// Depends on the tag enum placing the scalar kinds at or before tStr. Null counts as scalar here;
// nil does not.
static bool IsScalar(const TValue& v) { return v.Tag <= tStr && v.Tag != tNil; }

// True converts to -1 and False to 0, as variants do. Strings and Null go through
// Variant::AsInt64, which decides whether they convert.
int64_t ToInt(const TValue& v) {
  switch (v.Tag) {
    case tInt: return v.I;
    case tEmpty: return 0;
    case tBool: return v.B ? -1 : 0;
    case tReal: {
      // For example, 2.5 rounds to 2 and 3.5 rounds to 4.
      const double r = std::nearbyint(v.D);  // halves to even, as variants convert
      // The test is written negated so that NaN also faults. 2^63 is excluded because it does not
      // fit an int64.
      if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        Fault("Overflow while converting variant of type (Double) into type (Int64)", "EVariantOverflowError");
      return static_cast<int64_t>(r);
    }
    default:
      if (!IsScalar(v)) CastFault(v, "Integer");
      return ViaVariant(v, [](const Variant& x) { return x.AsInt64(); });
  }
}

// Uses the same mapping as ToInt but keeps fractions: True gives -1.0, Empty gives 0.0, and
// strings go through Variant::AsDouble.
double ToReal(const TValue& v) {
  switch (v.Tag) {
    case tInt: return static_cast<double>(v.I);
    case tReal: return v.D;
    case tEmpty: return 0;
    case tBool: return v.B ? -1 : 0;
    default:
      if (!IsScalar(v)) CastFault(v, "Double");
      return ViaVariant(v, [](const Variant& x) { return x.AsDouble(); });
  }
}

// Any nonzero number is True, including NaN, because NaN != 0 holds. Strings and Null are decided
// by Variant::AsBoolean.
bool ToBool(const TValue& v) {
  switch (v.Tag) {
    case tBool: return v.B;
    case tInt: return v.I != 0;
    case tReal: return v.D != 0;
    case tEmpty: return false;
    default:
      if (!IsScalar(v)) CastFault(v, "Boolean");
      return ViaVariant(v, [](const Variant& x) { return x.AsBoolean(); });
  }
}

// Has no Variant path: Null, nil, arrays, objects and exceptions all fault instead of converting.
std::string ToText(const TValue& v) {
  switch (v.Tag) {
    case tStr: return v.Text();
    case tInt: return IntToStr(v.I);
    case tReal: return FloatToStr(v.D);
    case tEmpty: return {};
    case tBool: return v.B ? "True" : "False";
    default: CastFault(v, "String");
  }
}

// Each array default is a new empty TArrObj, so two defaults never share storage; vtAny gives
// Empty.
TValue DefaultOf(TVarType t) {
  switch (t) {
    case vtInt: return TValue::Int(0);
    case vtReal: return TValue::Real(0);
    case vtStr: return TValue::Str({});
    case vtBool: return TValue::Bool(false);
    case vtArr:
    case vtOpenArr: {
      TValue r;
      r.Tag = tArr;
      r.H = new TArrObj();
      return r;
    }
    case vtAny: return TValue();
  }
  return TValue();
}

// Sets an array's lower bound with copy-on-write. When the array is shared (RefCount 2 or more),
// the items are charged and copied, v switches to the copy with RefCount 1, and the other holders
// keep their old bound.
void RebaseArray(TValue& v, int64_t low) {
  if (v.A()->Low == low) return;
  if (v.H->RefCount > 1) {
    ChargeItems(v.A()->Items.size());
    auto* copy = new TArrObj(*v.A());
    copy->RefCount = 1;
    TValue c;
    c.Tag = tArr;
    c.H = copy;
    v = std::move(c);
  }
  v.A()->Low = low;
}

// Converts v in place to the static type. Empty becomes a new empty array for either array type,
// an open-array parameter is rebased to 0, and anything else faults.
void ConvertTo(TValue& v, TVarType type) {
  if (HasType(v, type)) return;
  switch (type) {
    case vtAny: return;
    case vtInt: v.SetInt(ToInt(v)); return;
    case vtReal: v.SetReal(ToReal(v)); return;
    case vtStr: v.SetStr(ToText(v)); return;
    case vtBool: v.SetBool(ToBool(v)); return;
    case vtArr:
    case vtOpenArr:
      if (v.Tag == tEmpty) {
        v = DefaultOf(vtArr);
        return;
      }
      if (type == vtOpenArr && v.Tag == tArr) {
        RebaseArray(v, 0);
        return;
      }
      Fault("Incompatible types: '" + TypeName(v) + "' and 'Array'", "EVariantTypeCastError");
  }
}

// ---- operators ----

const char* OpName(TOp op) {
  switch (op) {
    case OP_ADD: case OP_ADDK: return "+";
    case OP_SUB: case OP_SUBK: return "-";
    case OP_MUL: case OP_MULK: return "*";
    case OP_DIV: case OP_DIVK: return "/";
    case OP_IDIV: case OP_IDIVK: return "div";
    case OP_MOD: case OP_MODK: return "mod";
    case OP_AND: return "and";
    case OP_OR: return "or";
    case OP_XOR: return "xor";
    case OP_SHL: return "shl";
    case OP_SHR: return "shr";
    case OP_NEG: return "-";
    case OP_NOT: return "not";
    case OP_EQ: case OP_JEQ: case OP_JEQK: return "=";
    case OP_NE: return "<>";
    case OP_LT: case OP_JLT: case OP_JLTK: return "<";
    case OP_LE: case OP_JLE: case OP_JLEK: return "<=";
    case OP_GT: case OP_JGTK: return ">";
    case OP_GE: case OP_JGEK: return ">=";
    case OP_IN: return "in";
    default: return "?";
  }
}

[[noreturn]] static void NotApplicable(TOp op, const TValue& a, const TValue& b) {
  Fault(std::string("Operator '") + OpName(op) + "' not applicable to '" + TypeName(a) + "' and '" + TypeName(b) + "'",
        "EVariantInvalidOpError");
}

// A text used as a number in arithmetic, as variants do: an integer when it reads as one.
static TValue TextNumber(const TValue& s) {
  ChargeBytes(s.Text().size());
  if (auto i = TryStrToInt64(s.Text())) return TValue::Int(*i);
  if (auto d = TryStrToFloat(s.Text())) return TValue::Real(*d);
  Fault("Could not convert variant of type (UnicodeString) into type (Double)", "EVariantTypeCastError");
}

// a and b are passed only so a fault can name both operands; booleans, Null, nil and references
// fault here.
static TValue AsOperand(TOp op, const TValue& v, const TValue& a, const TValue& b) {
  switch (v.Tag) {
    case tInt: case tReal: return v;
    case tEmpty: return TValue::Int(0);
    case tStr: return TextNumber(v);
    default: NotApplicable(op, a, b);
  }
}

// Whether counts of characters add up when B is appended: not when B starts with a continuation byte, which
// could complete a truncated character at the end of the text before it.
bool JoinsCleanly(const TValue& b) {
  return b.Tag != tStr || b.Text().empty() || (static_cast<unsigned char>(b.Text()[0]) & 0xC0) != 0x80;
}

// Checks MaxTextBytes before charging or allocating, so oversized joins fault without building the
// text.
static std::string Concat(const std::string& a, const std::string& b) {
  if (a.size() + b.size() > MaxTextBytes) Fault("Text too long", "EOutOfMemory");
  ChargeBytes(a.size() + b.size());
  std::string s;
  s.reserve(a.size() + b.size());
  s += a;
  s += b;
  return s;
}

void Arith(TOp op, TValue& r, const TValue& a0, const TValue& b0) {
  // Maps each K form to its plain operator by offset, which requires both ranges to list the
  // operators in the same order.
  if (op >= OP_ADDK && op <= OP_MODK) op = static_cast<TOp>(op - OP_ADDK + OP_ADD);
  // Null with any scalar yields Null, even for and, shl or div. Null beside an array, object or
  // exception faults instead.
  if (a0.Tag == tNull || b0.Tag == tNull) {
    const bool ok = [&] {
      for (const TValue* v : {&a0, &b0})
        if (!(v->Tag == tNull || v->Tag == tEmpty || v->IsNumber() || v->Tag == tStr || v->Tag == tBool)) return false;
      return true;
    }();
    if (!ok) NotApplicable(op, a0, b0);
    r = TValue::Of(tNull);  // Null propagates, as with variants
    return;
  }
  // Logical operators need both operands Boolean or both Integer; mixed kinds, including True and
  // 1, fault.
  if (op == OP_AND || op == OP_OR || op == OP_XOR) {
    if (a0.Tag == tBool && b0.Tag == tBool) {
      const bool v = op == OP_AND ? (a0.B && b0.B) : op == OP_OR ? (a0.B || b0.B) : (a0.B != b0.B);
      r.SetBool(v);
      return;
    }
    if (a0.Tag == tInt && b0.Tag == tInt) {
      const int64_t v = op == OP_AND ? (a0.I & b0.I) : op == OP_OR ? (a0.I | b0.I) : (a0.I ^ b0.I);
      r.SetInt(v);
      return;
    }
    NotApplicable(op, a0, b0);
  }
  if (op == OP_SHL || op == OP_SHR) {
    if (a0.Tag != tInt || b0.Tag != tInt) NotApplicable(op, a0, b0);
    const uint64_t x = static_cast<uint64_t>(a0.I);
    // The count is masked to 0..63, so 1 shl 64 gives 1. The shift is unsigned, so -1 shr 60 gives
    // 15.
    const unsigned n = static_cast<unsigned>(b0.I) & 63;
    r.SetInt(static_cast<int64_t>(op == OP_SHL ? x << n : x >> n));
    return;
  }
  if (op == OP_ADD) {
    if (a0.Tag == tStr && (b0.Tag == tStr || b0.Tag == tEmpty)) {
      // the count stays known when the left one is (Length of a growing text stays cheap)
      const int64_t ca = JoinsCleanly(b0) ? a0.S()->Chars : -1;
      const int64_t cb = ca >= 0 && b0.Tag == tStr ? b0.S()->CharCount() : 0;
      r.SetStr(b0.Tag == tStr ? Concat(a0.Text(), b0.Text()) : a0.Text());
      if (ca >= 0) r.S()->Chars = ca + cb;
      return;
    }
    if (b0.Tag == tStr && a0.Tag == tEmpty) {
      r.SetStr(b0.Text());
      return;
    }
  }
  // Past this point Empty counts as 0 and texts are parsed, so '2' + 3 gives 5 while 'a' + 3
  // faults.
  const TValue a = AsOperand(op, a0, a0, b0);
  const TValue b = AsOperand(op, b0, a0, b0);
  // '/' always yields a Double, so 6 / 3 gives 2.0; a zero divisor faults even for real operands.
  if (op == OP_DIV) {
    const double y = b.Num();
    if (y == 0) Fault("Floating point division by zero", "EZeroDivide");
    r.SetReal(a.Num() / y);
    return;
  }
  if (a.Tag == tInt && b.Tag == tInt) {
    int64_t v = 0;
    switch (op) {
      case OP_ADD:
        if (__builtin_add_overflow(a.I, b.I, &v)) Fault("Integer overflow", "EIntOverflow");
        break;
      case OP_SUB:
        if (__builtin_sub_overflow(a.I, b.I, &v)) Fault("Integer overflow", "EIntOverflow");
        break;
      case OP_MUL:
        if (__builtin_mul_overflow(a.I, b.I, &v)) Fault("Integer overflow", "EIntOverflow");
        break;
      // For example, -7 div 2 gives -3 and -7 mod 2 gives -1.
      case OP_IDIV:
      case OP_MOD:
        if (b.I == 0) Fault("Division by zero", "EDivByZero");
        // A divisor of -1 is handled apart because int64 minimum / -1 overflows in C++. Anything
        // mod -1 is 0, and x div -1 is -x unless x is the minimum.
        if (b.I == -1) v = op == OP_MOD ? 0 : (a.I == std::numeric_limits<int64_t>::min() ? (Fault("Integer overflow", "EIntOverflow"), 0) : -a.I);
        else v = op == OP_IDIV ? a.I / b.I : a.I % b.I;  // truncation and the dividend's sign, as Pascal
        break;
      default: NotApplicable(op, a0, b0);
    }
    r.SetInt(v);
    return;
  }
  // div and mod reject reals, so 7.0 div 2 faults, and so does '7.5' mod 2 once the text has
  // become a Double.
  if (op == OP_IDIV || op == OP_MOD) NotApplicable(op, a0, b0);
  const double x = a.Num(), y = b.Num();
  switch (op) {
    case OP_ADD: r.SetReal(x + y); return;
    case OP_SUB: r.SetReal(x - y); return;
    case OP_MUL: r.SetReal(x * y); return;
    default: NotApplicable(op, a0, b0);
  }
}

// Negates numbers, treating Empty as 0 and passing Null through. A text is negated by value, so
// '-3' gives 3; the int64 minimum faults.
void Negate(TValue& r, const TValue& a) {
  switch (a.Tag) {
    case tInt:
      if (a.I == std::numeric_limits<int64_t>::min()) Fault("Integer overflow", "EIntOverflow");
      r.SetInt(-a.I);
      return;
    case tReal: r.SetReal(-a.D); return;
    case tEmpty: r.SetInt(0); return;
    case tNull: r = TValue::Of(tNull); return;
    case tStr: {
      const TValue n = TextNumber(a);
      Negate(r, n);
      return;
    }
    default: Fault("Operator '-' not applicable to '" + TypeName(a) + "'", "EVariantInvalidOpError");
  }
}

// On integers 'not' is bitwise, so not 5 gives -6; Null passes through and all other kinds fault.
void LogicalNot(TValue& r, const TValue& a) {
  switch (a.Tag) {
    case tBool: r.SetBool(!a.B); return;
    case tInt: r.SetInt(~a.I); return;
    case tNull: r = TValue::Of(tNull); return;
    default: Fault("Operator 'not' not applicable to '" + TypeName(a) + "'", "EVariantInvalidOpError");
  }
}

// -1, 0, 1 for ordered values; 2 for values that are only unequal (a text that is no number against a
// number, NaN).
static int Order(TOp op, const TValue& a, const TValue& b) {
  if (a.Tag == tInt && b.Tag == tInt) return a.I < b.I ? -1 : (a.I > b.I ? 1 : 0);
  if (a.IsNumber() && b.IsNumber()) {
    const double x = a.Num(), y = b.Num();
    // NaN is neither less, greater nor equal, so it yields 2.
    return x < y ? -1 : (x > y ? 1 : (x == y ? 0 : 2));
  }
  if (a.Tag == tStr && b.Tag == tStr) {
    ChargeBytes(std::min(a.Text().size(), b.Text().size()));
    const int c = a.Text().compare(b.Text());  // by character codes (UTF-8 keeps the code point order)
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if ((a.Tag == tStr && b.IsNumber()) || (a.IsNumber() && b.Tag == tStr)) {
    // a text against a number: by value when the text reads as a number, else only unequal
    const TValue& s = a.Tag == tStr ? a : b;
    ChargeBytes(s.Text().size());
    const auto d = TryStrToFloat(s.Text());
    // For example, 'abc' against 1 gives 2, so '=' is false, '<>' is true and '<' is false.
    if (!d) return 2;
    const double x = a.Tag == tStr ? *d : a.Num(), y = b.Tag == tStr ? *d : b.Num();
    return x < y ? -1 : (x > y ? 1 : (x == y ? 0 : 2));
  }
  const bool noneA = a.Tag == tEmpty || a.Tag == tNull, noneB = b.Tag == tEmpty || b.Tag == tNull;
  // A text against Empty reaches here, so Empty sorts before 'x'; Null and Empty compare equal.
  if (noneA || noneB) return noneA && noneB ? 0 : (noneA ? -1 : 1);  // empty and null sort first
  if (a.Tag == tBool && b.Tag == tBool) return a.B == b.B ? 0 : (a.B ? 1 : -1);
  // References compare only for equality. Objects and nil compare by pointer (nil equals an object
  // whose pointer is null), exceptions by identity, and arrays item by item.
  const bool refA = a.Tag == tNil || a.Tag == tObj || a.Tag == tExc || a.Tag == tArr;
  const bool refB = b.Tag == tNil || b.Tag == tObj || b.Tag == tExc || b.Tag == tArr;
  if (refA || refB) {
    if (op != OP_EQ && op != OP_NE && op != OP_JEQ && op != OP_JEQK) NotApplicable(op, a, b);
    auto ptr = [](const TValue& v) -> const void* {
      return v.Tag == tObj ? v.O()->Ptr : v.Tag == tExc ? static_cast<const void*>(v.H) : nullptr;
    };
    if ((a.Tag == tNil || a.Tag == tObj) && (b.Tag == tNil || b.Tag == tObj)) return ptr(a) == ptr(b) ? 0 : 2;
    if (a.Tag == tExc && b.Tag == tExc) return a.H == b.H ? 0 : 2;
    if (a.Tag == tArr && b.Tag == tArr) {
      const auto &x = a.A()->Items, &y = b.A()->Items;
      if (x.size() != y.size()) return 2;
      ChargeItems(x.size());
      for (size_t i = 0; i < x.size(); ++i)
        if (Order(OP_EQ, x[i], y[i]) != 0) return 2;
      return 0;
    }
    return 2;
  }
  // empty, null, and mixed kinds: the variant comparison
  switch (VarCompareValue(ToVariant(a), ToVariant(b))) {
    // Covers pairs such as a Boolean against a number; any relationship other than these three
    // counts as only unequal.
    case TVariantRelationship::vrEqual: return 0;
    case TVariantRelationship::vrLessThan: return -1;
    case TVariantRelationship::vrGreaterThan: return 1;
    default: return 2;
  }
}

// A result of 2 makes every ordering test false and only '<>' true.
bool Compare(TOp op, const TValue& a, const TValue& b) {
  const int c = Order(op, a, b);
  switch (op) {
    case OP_EQ: case OP_JEQ: case OP_JEQK: return c == 0;
    case OP_NE: return c != 0;
    case OP_LT: case OP_JLT: case OP_JLTK: return c == -1;
    case OP_LE: case OP_JLE: case OP_JLEK: return c == -1 || c == 0;
    case OP_GT: case OP_JGTK: return c == 1;
    case OP_GE: case OP_JGEK: return c == 1 || c == 0;
    default: return false;
  }
}

// Membership uses Order's equality, so 1 in ['1'] is true because the text reads as a number. A
// NaN is never found, and every item in the array is charged before the scan.
bool InArray(const TValue& item, const TValue& arr) {
  if (arr.Tag != tArr) Fault("Operator 'in' needs an array on its right, not '" + TypeName(arr) + "'",
                             "EVariantInvalidOpError");
  ChargeItems(arr.A()->Items.size());
  for (const TValue& x : arr.A()->Items)
    if (Order(OP_EQ, item, x) == 0) return true;
  return false;
}

}  // namespace kv::script
