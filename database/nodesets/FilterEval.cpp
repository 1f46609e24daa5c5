// The evaluator of compiled filter buffers, the LIKE mask matcher and the readable dump of a buffer
// (FilterEval.h); the node set's filters call it for every node an expression tests.
#include "nodesets/FilterEval.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/Clock.h"
#include "core/Formats.h"
#include "core/Text.h"

namespace kv::FilterEval {

namespace {

// Milliseconds per day, used to turn day fractions into milliseconds and back, e.g. 0.5 days is
// 43200000.
constexpr int64_t kMSecsPerDay = 86400000;
constexpr int32_t kDateDelta = 693594;  // day number of 1899-12-30

// Every damage or unsupported-construct error goes through here, so all messages carry the same
// prefix and the function never returns.
[[noreturn]] void Fail(const char* text) { throw OXNFilterError(std::string("TNodeSet.ParseFilter: ") + text); }

// Bounds-checked reads of one compiled buffer.
class TReader {
 public:
  // Rejects a buffer shorter than the header or of another version before any offset is read; the
  // node area starts at the 16-bit offset at byte 6 and the literal area at the one at byte 8, and
  // the literal area must lie between the node area and the end.
  explicit TReader(const TExprData& data) : FData(data) {
    if (data.size() < kFilterExprHeaderSize || U16(0) != kFilterExprVersion) Fail("damaged filter data.");
    FNodeStart = U16(6);
    FLiteralStart = U16(8);
    if (FNodeStart < kFilterExprHeaderSize || FLiteralStart < FNodeStart || FLiteralStart > data.size())
      Fail("damaged filter data.");
  }
  // Little-endian 16-bit read, bounds-checked first.
  uint16_t U16(size_t pos) const {
    Need(pos, 2);
    return static_cast<uint16_t>(FData[pos] | (FData[pos + 1] << 8));
  }
  // Little-endian 32-bit read, assembled from the highest byte down.
  uint32_t U32(size_t pos) const {
    Need(pos, 4);
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | FData[pos + i];
    return v;
  }
  // Turns a node offset relative to the node area into an absolute position, but only when the
  // whole node header lies before the literal area.
  size_t Node(size_t offset) const {
    if (FNodeStart + offset + kFilterNodeHeaderSize > FLiteralStart) Fail("damaged filter data.");
    return FNodeStart + offset;
  }
  // The class and the operator are the first two 32-bit words of a node header; operands follow
  // the header as 16-bit words.
  uint32_t Class(size_t node) const { return U32(node); }
  uint32_t Op(size_t node) const { return U32(node + 4); }
  uint16_t Operand(size_t node, int i) const { return U16(node + kFilterNodeHeaderSize + 2 * i); }
  // A node operand: the writer puts every node before its operands, so an operand that does not lie
  // behind its node (a loop) marks a damaged buffer. 0 stays 0 (no list).
  size_t Child(size_t node, int i) const {
    const size_t offset = Operand(node, i);
    // Requiring each operand offset to be larger than its node's own offset makes every walk move
    // strictly forward, so recursion and list walks always end.
    if (offset != 0 && offset <= node - FNodeStart) Fail("damaged filter data.");
    return offset;
  }
  // Literal offsets are relative to the literal area; the check keeps all SIZE bytes inside the
  // buffer.
  const uint8_t* Literal(size_t offset, size_t size) const {
    Need(FLiteralStart + offset, size);
    return FData.data() + FLiteralStart + offset;
  }
  // Reads a NUL-terminated text from the literal area; a text with no NUL before the buffer's end
  // counts as damage rather than running to the end.
  std::string_view CString(size_t offset) const {
    const size_t start = FLiteralStart + offset;
    Need(start, 1);
    const void* end = std::memchr(FData.data() + start, 0, FData.size() - start);
    if (!end) Fail("damaged filter data.");
    const char* begin = reinterpret_cast<const char*>(FData.data() + start);
    return std::string_view(begin, static_cast<size_t>(static_cast<const char*>(end) - begin));
  }

 private:
  // Written as SIZE > length - POS, not POS + SIZE > length, so a huge SIZE cannot wrap around and
  // pass.
  void Need(size_t pos, size_t size) const {
    if (pos > FData.size() || size > FData.size() - pos) Fail("damaged filter data.");
  }
  const TExprData& FData;
  size_t FNodeStart = 0;
  size_t FLiteralStart = 0;
};

// Little-endian signed 32-bit value from raw literal bytes, with no bounds check of its own;
// callers check the size first.
int32_t I32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<int32_t>(v);
}
// An 8-byte double copied in the host's byte order.
double F64(const uint8_t* p) {
  double d;
  std::memcpy(&d, p, 8);
  return d;
}

// A constant node's operands are its field type, its literal size and its literal offset; size 0
// gives Null whatever the type, before the literal is touched.
Variant DecodeConst(const TReader& r, size_t node) {
  const TFieldType type = static_cast<TFieldType>(r.Operand(node, 0));
  const size_t size = r.Operand(node, 1);
  if (size == 0) return Variant::Null();
  const uint8_t* p = r.Literal(r.Operand(node, 2), size);
  auto need = [&](size_t n) {
    if (size < n) Fail("damaged filter data.");
  };
  switch (type) {
    // All integer-like types are stored as 4 bytes and come back as a 32-bit integer Variant.
    case ftInteger: case ftWord: case ftSmallInt: case ftEnum: need(4); return Variant(I32(p));
    case ftDouble: case ftCurrency: need(8); return Variant(F64(p));
    case ftBoolean: need(2); return Variant((p[0] | p[1]) != 0);
    // Date-times are stored as milliseconds in a double and go through MSecsToDateTime; dates are
    // day numbers; times are milliseconds of the day, so 43200000 becomes 0.5.
    case ftDateTime: need(8); return Variant::Date(MSecsToDateTime(F64(p)));
    case ftDate: need(4); return Variant::Date(DayNumberToDate(I32(p)));
    case ftTime: need(4); return Variant::Date(static_cast<double>(I32(p)) / kMSecsPerDay);
    // Texts are read up to their NUL, not by the stored size.
    case ftAnsiString: return Variant(std::string(r.CString(r.Operand(node, 2))));
    default: Fail("unknown field type.");
  }
}

Variant FieldValue(const OXNObject& obj, int index, std::string_view name) {
  // INDEX is only a hint: it is used when it is in range and names the same field, otherwise the
  // field is looked up by name.
  if (index < 0 || index >= obj.FieldCount() || obj.GetFieldDef(index).Name != name) {
    index = obj.GetFieldIndex(name);
    if (index < 0) return obj.GetFieldValue(name);  // raises the object's "unknown property" error
  }
  // Enumerations compare by their values, not by the identifiers GetFieldValue reads.
  if (obj.GetFieldDef(index).FieldType == ftEnum) return Variant(static_cast<int32_t>(obj.GetEnum(index)));
  return obj.GetFieldValue(index);
}

// Integer kinds for arithmetic: ordinals other than booleans and unsigned 64-bit values.
bool IsIntKind(const Variant& v) { return v.IsOrdinal() && v.VType() != varBoolean && v.VType() != varUInt64; }

// Null on either side gives Null; string + string concatenates; every division is done in doubles,
// so 7 / 2 gives 3.5, and a zero divisor raises.
Variant Arith(TCANOperator op, const Variant& a, const Variant& b) {
  if (a.IsEmptyOrNull() || b.IsEmptyOrNull()) return Variant::Null();
  if (op == coADD && a.IsString() && b.IsString()) return Variant(a.AsString() + b.AsString());
  const bool aDate = a.VType() == varDate, bDate = b.VType() == varDate;
  if (op == coDIV) {
    const double y = b.AsDouble();
    if (y == 0) throw OXNFilterError("Floating point division by zero");
    return Variant(a.AsDouble() / y);
  }
  // Date arithmetic: date + x stays a date, date - date is a plain number of days, date - number
  // is a date, and a product is a plain number.
  if (aDate || bDate) {
    const double x = a.AsDateTime(), y = b.AsDateTime();
    if (op == coADD) return Variant::Date(x + y);
    if (op == coSUB) return aDate && bDate ? Variant(x - y) : Variant::Date(x - y);
    return Variant(x * y);
  }
  const bool aCur = a.VType() == varCurrency, bCur = b.VType() == varCurrency;
  // Currency is used when one side is currency and the other currency or an integer kind, for +
  // and - only; a product involving currency goes on to the later branches.
  if ((aCur || bCur) && (aCur || IsIntKind(a)) && (bCur || IsIntKind(b)) && op != coMUL) {
    const Currency x = a.AsCurrency(), y = b.AsCurrency();
    return Variant(op == coADD ? x + y : x - y);
  }
  // Two integer kinds add, subtract and multiply in 64 bits; anything else falls back to doubles.
  if (IsIntKind(a) && IsIntKind(b)) {
    const int64_t x = a.AsInt64(), y = b.AsInt64();
    return Variant(op == coADD ? x + y : op == coSUB ? x - y : x * y);
  }
  const double x = a.AsDouble(), y = b.AsDouble();
  return Variant(op == coADD ? x + y : op == coSUB ? x - y : x * y);
}

bool Truth(const Variant& v) { return v.AsBoolean(); }

// Changes only ASCII letters, so bytes of multi-byte UTF-8 characters stay as they are.
std::string AsciiCase(std::string s, bool upper) {
  for (char& c : s) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// Strips bytes up to 32, i.e. blanks and control characters, from the chosen sides.
std::string TrimSide(const std::string& s, bool left, bool right) {
  size_t b = 0, e = s.size();
  if (left) while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  if (right) while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// SUBSTRING(text, start[, length]); a start written "2,3" (no blank after the comma) holds the length.
Variant Substring(const std::vector<Variant>& args) {
  // Fewer than two arguments is an error, but a Null text or start gives Null.
  if (args.size() < 2) Fail("missing parameter.");
  if (args[0].IsEmptyOrNull() || args[1].IsEmptyOrNull()) return Variant::Null();
  const std::string text = VarToStr(args[0]);
  const std::string startText = VarToStr(args[1]);
  int64_t start, length = 0;
  const size_t comma = startText.find(',');
  if (comma != std::string::npos) {
    // For SUBSTRING('abcdef', '2,3') the start text splits into start 2 and length 3, and Utf8Copy
    // is asked for 3 from zero-based position 1.
    start = LenientStrToInt(startText.substr(0, comma));
    length = LenientStrToInt(startText.substr(comma + 1));
  } else {
    start = args[1].AsInt64();
    if (args.size() > 2 && !args[2].IsEmptyOrNull()) length = args[2].AsInt64();
  }
  // Starts below 1 are taken as 1; length 0 means up to the end, and a negative length gives an
  // empty text.
  if (start < 1) start = 1;
  if (length < 0) return Variant(std::string());
  return Variant(Utf8Copy(text, static_cast<size_t>(start - 1), length == 0 ? std::string::npos : length));
}

// Expects NAME in upper case (the caller upper-cases it); GETDATE and SUBSTRING are handled before
// the argument checks because they take none or check their own.
Variant CallFunction(const std::string& name, const std::vector<Variant>& args) {
  if (name == "GETDATE") return Variant::Date(Now());
  if (name == "SUBSTRING") return Substring(args);
  if (args.empty()) {
    if (name == "DATE" || name == "TIME") Fail("missing parameter.");
    Fail("invalid function.");
  }
  const Variant& a = args[0];
  const bool isKnown = name == "UPPER" || name == "LOWER" || name == "TRIM" || name == "TRIMLEFT" ||
                       name == "TRIMRIGHT" || name == "YEAR" || name == "MONTH" || name == "DAY" || name == "HOUR" ||
                       name == "MINUTE" || name == "SECOND" || name == "DATE" || name == "TIME";
  // The name is checked before the Null test, so an unknown function fails even when its argument
  // is Null.
  if (!isKnown) Fail("invalid function.");
  if (a.IsEmptyOrNull()) return Variant::Null();
  if (name == "UPPER" || name == "LOWER") return Variant(AsciiCase(VarToStr(a), name == "UPPER"));
  if (name == "TRIM") return Variant(TrimSide(VarToStr(a), true, true));
  if (name == "TRIMLEFT") return Variant(TrimSide(VarToStr(a), true, false));
  if (name == "TRIMRIGHT") return Variant(TrimSide(VarToStr(a), false, true));
  if (name == "DATE" || name == "TIME") {
    // A second argument is a format: the text is parsed with it as the short date or time format.
    if (args.size() > 1 && !args[1].IsEmptyOrNull()) {
      // A private copy of the settings: the program's own formats stay as they are.
      TFormatSettings fs = FormatSettings();
      if (name == "DATE") {
        fs.ShortDateFormat = VarToStr(args[1]);
        return Variant::Date(StrToDate(VarToStr(a), fs));
      }
      fs.ShortTimeFormat = VarToStr(args[1]);
      return Variant::Date(StrToTime(VarToStr(a), fs));
    }
    const TDateTime dt = a.AsDateTime();
    if (name == "DATE") {
      // Whole days beyond the 32-bit range (a far date computed in the filter) stay a whole number.
      const double days = DateOf(dt);
      // DATE without a format returns the whole days as a 32-bit integer when they fit, and as a
      // double otherwise.
      if (days >= std::numeric_limits<int32_t>::min() && days <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(days));
      return Variant(days);
    }
    return Variant::Date(TimeOf(dt));
  }
  // Both the date and the time parts are decoded, and the name picks one; by the known-name check
  // above, the last case can only be SECOND.
  const TDateTime dt = a.AsDateTime();
  int y, m, d, h, n, s, ms;
  DecodeDate(dt, y, m, d);
  DecodeTime(dt, h, n, s, ms);
  if (name == "YEAR") return Variant(static_cast<int32_t>(y));
  if (name == "MONTH") return Variant(static_cast<int32_t>(m));
  if (name == "DAY") return Variant(static_cast<int32_t>(d));
  if (name == "HOUR") return Variant(static_cast<int32_t>(h));
  if (name == "MINUTE") return Variant(static_cast<int32_t>(n));
  return Variant(static_cast<int32_t>(s));
}

class TEvaluator {
 public:
  TEvaluator(const TExprData& data, const OXNObject& obj) : FReader(data), FObj(obj) {}

  // The values of a list-element chain.
  std::vector<Variant> List(size_t first) {
    std::vector<Variant> items;
    if (first == 0) return items;
    size_t offset = first;
    for (;;) {
      const size_t node = FReader.Node(offset);
      if (FReader.Class(node) != nodeLISTELEM || FReader.Op(node) != coLISTELEM2)
        Fail("operator not supported");
      items.push_back(Eval(FReader.Child(node, 0)));
      offset = FReader.Child(node, 1);
      if (offset == 0) return items;
    }
  }

  Variant Eval(size_t offset) {
    // Counts nesting depth and stops at 6553 levels, so a deep buffer fails with a filter error
    // instead of exhausting the stack.
    if (++FDepth > 0xFFFF / 10) Fail("damaged filter data.");
    Variant v = EvalNode(FReader.Node(offset));
    --FDepth;
    return v;
  }

 private:
  Variant EvalNode(size_t node) {
    const uint32_t cls = FReader.Class(node);
    const auto op = static_cast<TCANOperator>(FReader.Op(node));
    switch (cls) {
      case nodeFIELD:
        if (op != coFIELD2) Fail("unknown operator.");
        // Operand 0 is the field index hint and operand 1 the literal offset of the field name.
        return FieldValue(FObj, FReader.Operand(node, 0), FReader.CString(FReader.Operand(node, 1)));
      case nodeCONST:
        if (op != coCONST2) Fail("unknown operator.");
        return DecodeConst(FReader, node);
      case nodeUNARY: {
        const Variant v = Eval(FReader.Child(node, 0));
        if (op == coISBLANK) return Variant(v.IsEmptyOrNull());
        if (op == coNOTBLANK) return Variant(!v.IsEmptyOrNull());
        // NOT keeps Null as Null; ISBLANK and NOTBLANK always give a boolean.
        if (op == coNOT) return v.IsEmptyOrNull() ? Variant::Null() : Variant(!Truth(v));
        Fail("operator not supported.");
      }
      case nodeBINARY:
        return Binary(node, op);
      case nodeCOMPARE:
        return Compare(node, op);
      case nodeFUNC: {
        if (op != coFUNC2) Fail("operator not supported");
        const std::string name(FReader.CString(FReader.Operand(node, 0)));
        return CallFunction(UpperCaseAscii(name), List(FReader.Child(node, 1)));
      }
      case nodeLISTELEM: {
        if (op != coLISTELEM2) Fail("operator not supported");
        // A list element met as a value is evaluated from its own offset, recovered by subtracting
        // the node area's start; a single element gives its text (Null stays Null), several give
        // an array.
        std::vector<Variant> items = List(static_cast<size_t>(node - FReader.Node(0)));
        if (items.size() == 1) return items[0].IsEmptyOrNull() ? items[0] : Variant(VarToStr(items[0]));
        return Variant::Array(std::move(items));
      }
      default:
        Fail("unknown operator.");
    }
  }

  Variant Binary(size_t node, TCANOperator op) {
    if (op == coIN) {
      // The list is evaluated even when the left side is Null, so its errors are still raised;
      // Null items never match.
      const Variant left = Eval(FReader.Child(node, 0));
      const std::vector<Variant> items = List(FReader.Child(node, 1));
      if (left.IsEmptyOrNull()) return Variant(false);
      for (const Variant& item : items)
        if (!item.IsEmptyOrNull() && VarCompareValue(left, item) == TVariantRelationship::vrEqual)
          return Variant(true);
      return Variant(false);
    }
    const Variant a = Eval(FReader.Child(node, 0));
    const Variant b = Eval(FReader.Child(node, 1));
    const bool anyNull = a.IsEmptyOrNull() || b.IsEmptyOrNull();
    switch (op) {
      case coEQ: case coNE: case coGT: case coLT: case coGE: case coLE: {
        // A comparison with a Null side is false, not Null, so NOT(x = Null) is true.
        if (anyNull) return Variant(false);
        const TVariantRelationship rel = VarCompareValue(a, b);
        using R = TVariantRelationship;
        switch (op) {
          case coEQ: return Variant(rel == R::vrEqual);
          case coNE: return Variant(rel != R::vrEqual);
          case coGT: return Variant(rel == R::vrGreaterThan);
          case coLT: return Variant(rel == R::vrLessThan);
          case coGE: return Variant(rel == R::vrGreaterThan || rel == R::vrEqual);
          default: return Variant(rel == R::vrLessThan || rel == R::vrEqual);
        }
      }
      case coAND: case coOR:
        // AND and OR with a Null side are likewise false, whatever the other side is.
        if (anyNull) return Variant(false);
        return Variant(op == coAND ? Truth(a) && Truth(b) : Truth(a) || Truth(b));
      case coADD: case coSUB: case coMUL: case coDIV:
        return Arith(op, a, b);
      case coLIKE:
        if (anyNull) return Variant(false);
        return Variant(MatchesMask(VarToStr(a), VarToStr(b)));
      default:
        Fail("operator not supported.");
    }
  }

  Variant Compare(size_t node, TCANOperator op) {
    // Operand 0 is the case-insensitive flag, operand 1 the partial length (0 means whole texts),
    // and operands 2 and 3 the two sides.
    const bool caseInsensitive = FReader.Operand(node, 0) != 0;
    const size_t partial = FReader.Operand(node, 1);
    const Variant a = Eval(FReader.Child(node, 2));
    const Variant b = Eval(FReader.Child(node, 3));
    // Both sides are evaluated before the operator is checked, so their errors come first.
    if (op != coEQ && op != coNE && op != coLIKE) Fail("operator not supported.");
    if (a.IsEmptyOrNull() || b.IsEmptyOrNull()) return Variant(false);
    std::string x = VarToStr(a), y = VarToStr(b);
    if (caseInsensitive) {
      x = AnsiUpperCase(x);
      y = AnsiUpperCase(y);
    }
    // With partial 3, "Hamburg" = "Hamm" compares "Ham" with "Ham" and is true.
    if (partial) {
      x = Utf8Copy(x, 0, partial);
      y = Utf8Copy(y, 0, partial);
    }
    if (op == coLIKE) return Variant(MatchesMask(x, y));
    return Variant((x == y) == (op == coEQ));
  }

  TReader FReader;
  const OXNObject& FObj;
  int FDepth = 0;
};

// UTF-8 to code points (a malformed byte stands for itself).
std::u32string Decode(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte alone fixes the sequence length; a multi-byte lead with too few bytes left is
    // taken as a single code point.
    const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (n == 1 || i + n > s.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    // For the bytes C3 A9 the lead keeps its low 5 bits (3) and the continuation adds 6 bits
    // (0x29), giving 0xE9.
    char32_t cp = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Whether C matches the set starting after "[" at M[P]; P moves past "]". False with P unchanged when
// the set is not closed.
bool MatchSet(const std::u32string& m, size_t& p, char32_t c, bool& closed) {
  size_t q = p;
  bool negate = false;
  // A leading "!" negates the set, and the first character after "[" or "!" may be "]" as a plain
  // member.
  if (q < m.size() && m[q] == U'!') {
    negate = true;
    ++q;
  }
  bool hit = false;
  bool first = true;
  while (q < m.size() && (m[q] != U']' || first)) {
    first = false;
    // "a-z" is a range only when the character after "-" is not "]"; in "[a-]" the "-" is a plain
    // member.
    if (q + 2 < m.size() && m[q + 1] == U'-' && m[q + 2] != U']') {
      if (c >= m[q] && c <= m[q + 2]) hit = true;
      q += 3;
    } else {
      if (c == m[q]) hit = true;
      ++q;
    }
  }
  // CLOSED is false when the mask ends before "]", which the caller then treats as a literal "[".
  closed = q < m.size();
  if (!closed) return false;
  p = q + 1;
  return hit != negate;
}

}  // namespace

// Case-insensitive via AnsiUpperCase on both sides, then compared by code point: "*" any run, "?"
// one character, "[...]" a set.
bool MatchesMask(std::string_view text, std::string_view mask) {
  const std::u32string t = Decode(AnsiUpperCase(text));
  const std::u32string m = Decode(AnsiUpperCase(mask));
  size_t ti = 0, mi = 0;
  size_t starM = std::u32string::npos, starT = 0;
  while (ti < t.size()) {
    // A star records the mask position after it and the text position it starts to absorb; on a
    // later mismatch matching restarts there with the star taking one more character.
    if (mi < m.size() && m[mi] == U'*') {
      starM = ++mi;
      starT = ti;
      continue;
    }
    if (mi < m.size()) {
      if (m[mi] == U'?') {
        ++mi;
        ++ti;
        continue;
      }
      if (m[mi] == U'[') {
        size_t p = mi + 1;
        bool closed = false;
        const bool hit = MatchSet(m, p, t[ti], closed);
        if (!closed) {
          // An unclosed "[" only matches a literal "[" in the text.
          if (t[ti] == U'[') {
            ++mi;
            ++ti;
            continue;
          }
        } else if (hit) {
          mi = p;
          ++ti;
          continue;
        }
      } else if (m[mi] == t[ti]) {
        ++mi;
        ++ti;
        continue;
      }
    }
    // For "abc" against "a*c": after "A", the star is recorded; "C" fails against "B", the star
    // takes "B", and "C" then matches, reaching the end of both.
    if (starM == std::u32string::npos) return false;
    mi = starM;
    ti = ++starT;
  }
  while (mi < m.size() && m[mi] == U'*') ++mi;
  return mi == m.size();
}

// Evaluates from the first node, which is the root of the expression.
Variant ParseFilter(const TExprData& data, const OXNObject& node) { return EvaluateFilterNode(data, node, 0); }

Variant EvaluateFilterNode(const TExprData& data, const OXNObject& node, size_t nodeOffset) {
  // A new evaluator per call, so the depth count starts from zero each time.
  TEvaluator e(data, node);
  return e.Eval(nodeOffset);
}

bool Accepts(const TExprData& data, const OXNObject& node) {
  const Variant v = ParseFilter(data, node);
  // Null counts as not accepted, as does false.
  return !v.IsEmptyOrNull() && v.AsBoolean();
}

// ---- date encodings -----------------------------------------------------------------------------

int32_t DateToDayNumber(TDateTime value) {
  // Rounds to whole milliseconds, then divides with truncation: 1.5 gives 129600000 ms, 1 day, day
  // number 693595.
  const auto ms = static_cast<int64_t>(std::llround(value * kMSecsPerDay));
  return static_cast<int32_t>(kDateDelta + ms / kMSecsPerDay);
}

TDateTime DayNumberToDate(int32_t dayNumber) { return static_cast<double>(dayNumber - kDateDelta); }

int32_t TimeToMSecs(TDateTime value) {
  const auto ms = static_cast<int64_t>(std::llround(value * kMSecsPerDay));
  // Milliseconds of the day, taken from the absolute value so negative date-times give a positive
  // time; 1.5 gives 43200000.
  return static_cast<int32_t>((ms < 0 ? -ms : ms) % kMSecsPerDay);
}

double DateTimeToMSecs(TDateTime value) {
  // Counts from day number 1: 1.5 becomes 693594 days of milliseconds plus 43200000.
  return static_cast<double>(DateToDayNumber(value) - 1) * kMSecsPerDay + TimeToMSecs(value);
}

TDateTime MSecsToDateTime(double msecs) {
  const auto total = static_cast<int64_t>(std::llround(msecs));
  // Inverse of DateTimeToMSecs: 693594 days plus 43200000 ms gives 1 + 0.5 = 1.5.
  const double days = static_cast<double>(total / kMSecsPerDay + 1 - kDateDelta);
  const double frac = static_cast<double>(total % kMSecsPerDay) / kMSecsPerDay;
  // For negative dates the time fraction is subtracted, since their fraction is added to the
  // magnitude.
  return days < 0 ? days - frac : days + frac;
}

}  // namespace kv::FilterEval

// ---- dump ---------------------------------------------------------------------------------------

namespace kv {

namespace {

const char* OpName(uint32_t op) {
  switch (op) {
    case coISBLANK: return "ISNULL";
    case coNOTBLANK: return "NOTNULL";
    case coEQ: return "EQ";
    case coNE: return "NE";
    case coGT: return "GT";
    case coLT: return "LT";
    case coGE: return "GE";
    case coLE: return "LE";
    case coNOT: return "NOT";
    case coAND: return "AND";
    case coOR: return "OR";
    case coADD: return "ADD";
    case coSUB: return "SUB";
    case coMUL: return "MUL";
    case coDIV: return "DIV";
    case coLIKE: return "LIKE";
    case coIN: return "IN";
    case coASSIGN: return "ASSIGN";
    // Operators without a name, and names not listed, print as "?".
    default: return "?";
  }
}

const char* TypeName(TFieldType t) {
  switch (t) {
    case ftInteger: return "Integer";
    case ftWord: return "Word";
    case ftSmallInt: return "SmallInt";
    case ftEnum: return "Enum";
    case ftDouble: return "Double";
    case ftCurrency: return "Currency";
    case ftBoolean: return "Boolean";
    case ftDateTime: return "DateTime";
    case ftDate: return "Date";
    case ftTime: return "Time";
    case ftAnsiString: return "AnsiString";
    default: return "Unknown";
  }
}

class TDumper {
 public:
  explicit TDumper(const TExprData& data) : FData(data) {}

  // Prints a node and its operands as nested text; it reads the node and literal offsets from the
  // header itself on every call.
  std::string Dump(size_t offset) {
    const TExprData& d = FData;
    auto u16 = [&](size_t pos) {
      if (pos + 2 > d.size()) throw OXNFilterError("TNodeSet.ParseFilter: damaged filter data.");
      return static_cast<size_t>(d[pos] | (d[pos + 1] << 8));
    };
    auto u32 = [&](size_t pos) { return static_cast<uint32_t>(u16(pos) | (u16(pos + 2) << 16)); };
    const size_t nodeStart = u16(6), literalStart = u16(8);
    const size_t node = nodeStart + offset;
    // Same checks as the evaluator: the node header must fit before the literal area, and nesting
    // stops at 6553 levels.
    if (node + kFilterNodeHeaderSize > literalStart || ++FDepth > 0xFFFF / 10)
      throw OXNFilterError("TNodeSet.ParseFilter: damaged filter data.");
    const uint32_t cls = u32(node), op = u32(node + 4);
    auto operand = [&](int i) { return u16(node + kFilterNodeHeaderSize + 2 * i); };
    auto child = [&](int i) {
      const size_t c = operand(i);
      // Unlike the evaluator's Child, 0 is also rejected here, so callers only use it for operands
      // that must be present.
      if (c <= offset) throw OXNFilterError("TNodeSet.ParseFilter: damaged filter data.");
      return c;
    };
    // Stops at a NUL or at the buffer's end, whichever comes first.
    auto cstr = [&](size_t off) {
      std::string s;
      for (size_t p = literalStart + off; p < d.size() && d[p]; ++p) s += static_cast<char>(d[p]);
      return s;
    };
    std::string out;
    switch (cls) {
      case nodeFIELD:
        out = cstr(operand(1)) + "#" + std::to_string(operand(0));
        break;
      case nodeCONST: {
        const auto type = static_cast<TFieldType>(operand(0));
        if (operand(1) == 0) {
          out = std::string("NULL:") + TypeName(type);
          break;
        }
        // Constants are decoded by the evaluator's reader, which also checks the header and
        // version.
        const Variant v = FilterEval::DecodeConst(FilterEval::TReader(d), node);
        std::string text;
        switch (type) {
          case ftBoolean: text = v.AsBoolean() ? "True" : "False"; break;
          case ftDouble: case ftCurrency: text = FloatToStr(v.AsDouble()); break;
          case ftDate: text = DateToStr(v.AsDateTime()); break;
          case ftTime: text = TimeToStr(v.AsDateTime()); break;
          case ftDateTime: text = FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", v.AsDateTime()); break;
          case ftAnsiString: {
            text = "'";
            // Quotes are doubled, so O'Neil prints as 'O''Neil'.
            for (char c : v.AsString()) text += c == '\'' ? std::string("''") : std::string(1, c);
            text += "'";
            break;
          }
          default: text = VarToStr(v);
        }
        out = std::string(TypeName(type)) + ":" + text;
        break;
      }
      case nodeUNARY:
        out = std::string(OpName(op)) + "(" + Dump(child(0)) + ")";
        break;
      case nodeBINARY:
        out = std::string(OpName(op)) + "(" + Dump(child(0)) + ", " +
              (op == coIN ? List(child(1)) : Dump(child(1))) + ")";
        break;
      case nodeCOMPARE:
        // Prints ci or cs for the case flag and then the partial length, e.g. EQ[ci,3](...).
        out = std::string(OpName(op)) + "[" + (operand(0) ? "ci" : "cs") + "," + std::to_string(operand(1)) + "](" +
              Dump(child(2)) + ", " + Dump(child(3)) + ")";
        break;
      case nodeFUNC: {
        const std::string args = operand(1) ? List(child(1)) : "[]";
        // The argument list's brackets are cut off; a call without arguments uses "[]", which
        // leaves an empty text.
        out = cstr(operand(0)) + "(" + args.substr(1, args.size() - 2) + ")";
        break;
      }
      case nodeLISTELEM:
        out = List(offset);
        break;
      default:
        throw OXNFilterError("TNodeSet.ParseFilter: unknown operator.");
    }
    --FDepth;
    return out;
  }

 private:
  std::string List(size_t first) {
    std::string out = "[";
    size_t offset = first;
    for (size_t n = 0;; ++n) {
      // Reads the node area's start from the header again, then an element's value at node + 8 and
      // its next element at node + 10.
      const size_t node = static_cast<size_t>(FData.at(6) | (FData.at(7) << 8)) + offset;
      if (node + 12 > FData.size()) throw OXNFilterError("TNodeSet.ParseFilter: damaged filter data.");
      const size_t value = static_cast<size_t>(FData[node + 8] | (FData[node + 9] << 8));
      const size_t next = static_cast<size_t>(FData[node + 10] | (FData[node + 11] << 8));
      // The value and any next element must lie behind the current element, so the chain always
      // ends.
      if (value <= offset || (next != 0 && next <= offset))
        throw OXNFilterError("TNodeSet.ParseFilter: damaged filter data.");
      if (n) out += ", ";
      out += Dump(value);
      offset = next;
      if (offset == 0) break;
    }
    return out + "]";
  }

  const TExprData& FData;
  int FDepth = 0;
};

}  // namespace

std::string DumpFilterData(const TExprData& data) {
  // Only the header's length is checked here; the rest is checked as Dump walks the nodes.
  if (data.size() < kFilterExprHeaderSize) throw OXNFilterError("TNodeSet.ParseFilter: damaged filter data.");
  TDumper dumper(data);
  return dumper.Dump(0);
}

}  // namespace kv
