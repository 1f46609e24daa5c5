// TFilterExpr: expression nodes and the writer of the compiled filter buffer (layout in FilterExpr.h and
// docs/filter-language.md).
#include "nodesets/FilterExpr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Formats.h"
#include "core/Text.h"
#include "engine/OXNClassInfo.h"
#include "nodesets/FilterEval.h"

namespace kv {

// True for the integer, floating, currency and enum field types, so ftEnum counts as numeric here.
bool IsNumericType(TFieldType t) {
  return t == ftInteger || t == ftDouble || t == ftCurrency || t == ftInt64 || t == ftWord || t == ftSmallInt ||
         t == ftEnum;
}

// True only for the three date and time field types.
bool IsTemporalType(TFieldType t) { return t == ftDateTime || t == ftDate || t == ftTime; }

namespace {

// Writes V low byte first; there is no bounds check, so Pos + 1 must already lie inside Buf.
void PutU16(std::vector<uint8_t>& buf, size_t pos, uint16_t v) {
  buf[pos] = static_cast<uint8_t>(v);
  buf[pos + 1] = static_cast<uint8_t>(v >> 8);
}

// Four bytes, low byte first: 0x01020304 is stored as 04 03 02 01.
void PutU32(std::vector<uint8_t>& buf, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) buf[pos + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offsets and sizes are 16-bit words; a text that needs more is refused rather than cut.
uint16_t Word16(size_t value) {
  // 65535 passes; 65536 raises, and the exception unwinds whatever buffer is being written.
  if (value > 0xFFFF) throw EDatabaseError("Filter expression too large");
  return static_cast<uint16_t>(value);
}

// A literal's text read as a number with the decimal comma, truncated toward zero.
int32_t ConstInteger(const Variant& v) {
  // Values that are not strings are read with AsDouble; truncation goes toward zero, so -2.7 gives
  // -2.
  double d = v.IsString() ? StrToFloat(v.AsString()) : v.AsDouble();
  d = std::trunc(d);
  // Written as a negated range test so that NaN, for which every comparison is false, also raises.
  if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()))
    throw EConvertError("'" + VarToStr(v) + "' is not a valid integer value");
  return static_cast<int32_t>(d);
}

// A non-string value passes through AsDateTime. Date and Time constants use their own parser; a
// DateTime constant tries a full date and time first, then a date alone.
TDateTime ConstDateTime(const Variant& v, TFieldType type) {
  if (!v.IsString()) return v.AsDateTime();
  const std::string s = v.AsString();
  if (type == ftDate) return StrToDate(s);
  if (type == ftTime) return StrToTime(s);
  if (auto dt = TryStrToDateTime(s)) return *dt;
  if (auto d = TryStrToDate(s)) return *d;
  return StrToDateTime(s);  // raises the date-and-time conversion error
}

}  // namespace

// DepFields may be null; NewNode writes to it only when poFieldDepend is set.
TFilterExpr::TFilterExpr(const OXNClassInfo* classInfo, TFilterOptions options, TParserOptions parseOptions,
                         std::string fieldName, std::vector<bool>* depFields)
    : FClassInfo(classInfo),
      FOptions(options),
      FParserOptions(parseOptions),
      FFieldName(std::move(fieldName)),
      FDependentFields(depFields) {}

// FNodes owns every parse node; the raw pointers returned and linked as Left and Right stay valid
// as long as this TFilterExpr lives.
TExprNode* TFilterExpr::NewNode(TExprNodeKind kind, TCANOperator op, const Variant& data, TExprNode* left,
                                TExprNode* right) {
  // Every parse node writes at least one buffer node of ten bytes or more: a tree that cannot fit the
  // 16-bit offsets is refused before its recursive layout.
  if (FNodes.size() >= 0xFFFF / 10) throw EDatabaseError("Filter expression too large");
  auto node = std::make_unique<TExprNode>();
  node->FKind = kind;
  node->FOperator = op;
  node->FData = data;
  node->FLeft = left;
  node->FRight = right;
  if (kind == TExprNodeKind::enField) {
    const std::string name = data.AsString();
    // A missing class info or an empty name also ends in the not-found error.
    const OXNObjectFieldDef* def = FClassInfo && !name.empty() ? FClassInfo->GetFieldDef(name) : nullptr;
    if (!def) throw EDatabaseError("Field '" + name + "' not found");
    node->FData = Variant(def->Name);  // an alias names the same published property
    node->FFieldIndex = def->Index;
    node->FDataType = def->FieldType;
    node->FDataSize = def->FieldLen;
    if ((FParserOptions & poFieldDepend) && FDependentFields) {
      // Grows the vector to fit the index, with the new entries false: index 7 with size 3 resizes
      // to 8.
      if (FDependentFields->size() <= static_cast<size_t>(def->Index)) FDependentFields->resize(def->Index + 1);
      (*FDependentFields)[def->Index] = true;
    }
  }
  FNodes.push_back(std::move(node));
  return FNodes.back().get();
}

TExprNode* TFilterExpr::NewCompareNode(const std::string& fieldName, TCANOperator op, const Variant& value) {
  TExprNode* field = NewNode(TExprNodeKind::enField, coNOTDEFINED, Variant(fieldName), nullptr, nullptr);
  TExprNode* constant = NewNode(TExprNodeKind::enConst, coNOTDEFINED, value, nullptr, nullptr);
  // The constant takes the field's type and size, so PutConstant encodes it as the field's type:
  // "12" against an ftInteger field becomes a 4-byte integer.
  constant->FDataType = field->FDataType;
  constant->FDataSize = field->FDataSize;
  TExprNode* result = NewNode(TExprNodeKind::enOperator, op, Variant(), field, constant);
  result->FDataType = ftBoolean;
  return result;
}

// ---- buffer writing --------------------------------------------------------------------------------

uint16_t TFilterExpr::PutNode(TNodeClass nodeClass, TCANOperator op, int opCount) {
  // Appends a zero-filled header plus two bytes per operand. Operands not set later read as 0. The
  // returned value is an offset, not a pointer, because later appends may reallocate FNodeArea.
  const size_t pos = FNodeArea.size();
  FNodeArea.resize(pos + kFilterNodeHeaderSize + 2 * static_cast<size_t>(opCount), 0);
  PutU32(FNodeArea, pos, nodeClass);
  PutU32(FNodeArea, pos + 4, op);
  return Word16(pos);
}

// Operand Index sits at Node + header + 2 * Index; Value must fit 16 bits.
void TFilterExpr::SetNodeOp(uint16_t node, int index, size_t value) {
  PutU16(FNodeArea, node + kFilterNodeHeaderSize + 2 * static_cast<size_t>(index), Word16(value));
}

// Returns an offset into the literal area, not the node area. The memcpy is skipped for size 0
// because a null constant passes a null Data.
uint16_t TFilterExpr::PutData(const void* data, size_t size) {
  const size_t pos = FLiteralArea.size();
  FLiteralArea.resize(pos + size);
  if (size) std::memcpy(FLiteralArea.data() + pos, data, size);
  return Word16(pos);
}

uint16_t TFilterExpr::PutConstNode(TFieldType type, const void* data, size_t size) {
  // Three operands: field type, byte size, and literal offset. A null constant has size 0.
  const uint16_t node = PutNode(nodeCONST, coCONST2, 3);
  SetNodeOp(node, 0, type);
  SetNodeOp(node, 1, size);
  SetNodeOp(node, 2, PutData(data, size));
  return node;
}

uint16_t TFilterExpr::PutFieldNode(TExprNode* node) {
  // Operand 0 holds the field index and operand 1 holds the literal offset of the name, stored
  // with its terminating NUL.
  const uint16_t result = PutNode(nodeFIELD, coFIELD2, 2);
  const std::string name = node->FData.AsString();
  SetNodeOp(result, 0, static_cast<size_t>(node->FFieldIndex));
  SetNodeOp(result, 1, PutData(name.c_str(), name.size() + 1));
  return result;
}

// Constants by the type they received while parsing; a null constant keeps its type with no data.
uint16_t TFilterExpr::PutConstant(TExprNode* node) {
  const Variant& v = node->FData;
  const TFieldType type = node->FDataType;
  // Keeps the node's type with size 0, so the null is typed.
  if (v.IsEmptyOrNull()) return PutConstNode(type, nullptr, 0);
  switch (type) {
    // The truncated int32 is stored as four little-endian bytes; a negative value wraps through
    // uint32, so -1 is FF FF FF FF.
    case ftInteger: case ftWord: case ftSmallInt: case ftEnum: {
      uint8_t b[4];
      const uint32_t i = static_cast<uint32_t>(ConstInteger(v));
      for (int k = 0; k < 4; ++k) b[k] = static_cast<uint8_t>(i >> (8 * k));
      return PutConstNode(type, b, 4);
    }
    // Currency is stored under the ftDouble type code; string text is read with StrToFloat.
    case ftDouble: case ftCurrency: {
      const double d = v.IsString() ? StrToFloat(v.AsString()) : v.AsDouble();
      uint8_t b[8];
      std::memcpy(b, &d, 8);  // little-endian hosts only (x86-64, arm64)
      return PutConstNode(ftDouble, b, 8);
    }
    case ftBoolean: {
      // Two bytes: the first is 1 or 0 and the second is 0.
      const uint8_t b[2] = {static_cast<uint8_t>(v.AsBoolean() ? 1 : 0), 0};
      return PutConstNode(ftBoolean, b, 2);
    }
    case ftDateTime: {
      // Stored as a double of milliseconds since 0001-01-01.
      const double ms = FilterEval::DateTimeToMSecs(ConstDateTime(v, type));
      uint8_t b[8];
      std::memcpy(b, &ms, 8);
      return PutConstNode(ftDateTime, b, 8);
    }
    case ftDate: case ftTime: {
      const TDateTime dt = ConstDateTime(v, type);
      // A day number for Date or milliseconds since midnight for Time, in four bytes, and the type
      // is kept.
      const uint32_t i = static_cast<uint32_t>(type == ftDate ? FilterEval::DateToDayNumber(dt)
                                                              : FilterEval::TimeToMSecs(dt));
      uint8_t b[4];
      for (int k = 0; k < 4; ++k) b[k] = static_cast<uint8_t>(i >> (8 * k));
      return PutConstNode(type, b, 4);
    }
    case ftAnsiString: {
      const std::string s = VarToStr(v);
      // The size counts the NUL: "abc" takes 4 bytes.
      return PutConstNode(ftAnsiString, s.c_str(), s.size() + 1);
    }
    default:
      // Any other type raises, including ftInt64.
      throw EDatabaseError("Constant is not correct type " + VarToStr(v));
  }
}

uint16_t TFilterExpr::PutCompareNode(TExprNode* node, bool caseInsensitive, size_t partialLength,
                                     const std::string& value) {
  // Four operands: case flag, partial length, left expression, and the string constant. Child
  // nodes are appended after their parent, so children follow parents in the node area.
  const uint16_t result = PutNode(nodeCOMPARE, node->FOperator, 4);
  SetNodeOp(result, 0, caseInsensitive ? 1 : 0);
  SetNodeOp(result, 1, partialLength);
  SetNodeOp(result, 2, PutExprNode(node->FLeft, node->FOperator));
  SetNodeOp(result, 3, PutConstNode(ftAnsiString, value.c_str(), value.size() + 1));
  return result;
}

// One list element per item, chained through the second operand (0 ends the chain).
uint16_t TFilterExpr::PutListElems(const std::vector<TExprNode*>& items, TCANOperator parentOp) {
  // An empty list returns 0. With three items, e1.op1 = e2, e2.op1 = e3, and e3.op1 stays 0 from
  // the zero fill.
  uint16_t first = 0, prev = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const uint16_t elem = PutNode(nodeLISTELEM, coLISTELEM2, 2);
    if (i == 0) first = elem;
    else SetNodeOp(prev, 1, elem);
    SetNodeOp(elem, 0, PutExprNode(items[i], parentOp));
    prev = elem;
  }
  return first;
}

// Recursive writer. ParentOp tells a field whether it stands alone as a condition; coNOTDEFINED is
// the root call from GetFilterData, so a filter that is only a Boolean field is wrapped too.
uint16_t TFilterExpr::PutExprNode(TExprNode* node, TCANOperator parentOp) {
  switch (node->FKind) {
    case TExprNodeKind::enField: {
      // A bare Boolean field as a condition means "the field is true".
      if ((parentOp == coOR || parentOp == coNOT || parentOp == coAND || parentOp == coNOTDEFINED) &&
          node->FDataType == ftBoolean) {
        // Written as "field <> false": a binary node whose right side is a Boolean constant of
        // zero bytes.
        const uint16_t result = PutNode(nodeBINARY, coNE, 2);
        SetNodeOp(result, 0, PutFieldNode(node));
        const uint8_t boolFalse[2] = {0, 0};
        SetNodeOp(result, 1, PutConstNode(ftBoolean, boolFalse, 2));
        return result;
      }
      return PutFieldNode(node);
    }
    case TExprNodeKind::enConst:
      return PutConstant(node);
    // The function name goes in the literal area. With no arguments, operand 1 stays 0.
    case TExprNodeKind::enFunc: {
      const uint16_t result = PutNode(nodeFUNC, coFUNC2, 2);
      const std::string name = node->FData.AsString();
      SetNodeOp(result, 0, PutData(name.c_str(), name.size() + 1));
      SetNodeOp(result, 1, PutListElems(node->FArgs, coFUNC2));
      return result;
    }
    case TExprNodeKind::enOperator:
      break;
  }
  switch (node->FOperator) {
    case coISBLANK: case coNOTBLANK: case coNOT: {
      const uint16_t result = PutNode(nodeUNARY, node->FOperator, 1);
      SetNodeOp(result, 0, PutExprNode(node->FLeft, node->FOperator));
      return result;
    }
    // The left expression comes first, then the chain of list elements built from FArgs.
    case coIN: {
      const uint16_t result = PutNode(nodeBINARY, coIN, 2);
      SetNodeOp(result, 0, PutExprNode(node->FLeft, coIN));
      SetNodeOp(result, 1, PutListElems(node->FArgs, coIN));
      return result;
    }
    // These fall through to the binary handling below; any other operator raises.
    case coEQ: case coNE: case coGT: case coLT: case coGE: case coLE: case coAND: case coOR: case coADD:
    case coSUB: case coMUL: case coDIV: case coLIKE: case coASSIGN:
      break;
    default:
      throw EDatabaseError("Incorrectly formed filter expression");
  }
  // A constant written first: the field goes left and the comparison turns round.
  if (node->FOperator >= coEQ && node->FOperator <= coLE && node->FRight->FKind == TExprNodeKind::enField &&
      node->FLeft->FKind != TExprNodeKind::enField) {
    // This changes the parse tree itself, so a later GetFilterData sees the turned node. For
    // example, 5 < Qty becomes Qty > 5, while = and <> keep their operator.
    std::swap(node->FLeft, node->FRight);
    switch (node->FOperator) {
      case coGT: node->FOperator = coLT; break;
      case coLT: node->FOperator = coGT; break;
      case coGE: node->FOperator = coLE; break;
      case coLE: node->FOperator = coGE; break;
      default: break;
    }
  }
  TExprNode* left = node->FLeft;
  TExprNode* right = node->FRight;
  // Special forms apply only when a field is compared with a constant by =, <> or LIKE.
  if (left->FKind == TExprNodeKind::enField && right->FKind == TExprNodeKind::enConst &&
      (node->FOperator == coEQ || node->FOperator == coNE || node->FOperator == coLIKE)) {
    if (right->FData.IsEmptyOrNull()) {
      if (node->FOperator == coLIKE) throw EDatabaseError("NULL only allowed with '=' and '<>'");
      // Field = NULL is written as ISBLANK(Field), and Field <> NULL as NOTBLANK(Field).
      const TCANOperator op = node->FOperator == coEQ ? coISBLANK : coNOTBLANK;
      const uint16_t result = PutNode(nodeUNARY, op, 1);
      SetNodeOp(result, 0, PutExprNode(left, op));
      return result;
    }
    // A string gets a compare node only when it is case-insensitive or partial; an empty string,
    // or one needing neither, takes the plain binary node below.
    if (right->FDataType == ftAnsiString) {
      std::string s = VarToStr(right->FData);
      const bool ci = (FOptions & foCaseInsensitive) != 0;
      if (!s.empty()) {
        // LIKE keeps its star: the mask matcher reads it, and cutting the field's text to the length
        // of a shortened mask would test the wrong characters ("K*i*").
        if (node->FOperator == coLIKE) {
          // A case-sensitive LIKE falls through to the plain binary node.
          if (ci) return PutCompareNode(node, true, 0, s);
        } else {
          size_t partial = 0;
          // "Kow*" becomes "Kow" with partial 3, since Utf8Length counts characters. A lone "*"
          // has length 1 and stays whole.
          if (!(FOptions & foNoPartialCompare) && Utf8Length(s) > 1 && s.back() == '*') {
            s.pop_back();
            partial = Utf8Length(s);
          }
          if (ci || partial > 0) return PutCompareNode(node, ci, partial, s);
        }
      }
    }
  }
  // A general binary node: both sides are written with this operator as their parent.
  const uint16_t result = PutNode(nodeBINARY, node->FOperator, 2);
  SetNodeOp(result, 0, PutExprNode(left, node->FOperator));
  SetNodeOp(result, 1, PutExprNode(right, node->FOperator));
  return result;
}

// Each call clears both areas and rebuilds the buffer: the header, then the node area, then the
// literal area. With a node area of 40 bytes and 12 literal bytes, literals start at header + 40
// and the total is header + 52.
TExprData TFilterExpr::GetFilterData(TExprNode* root) {
  FNodeArea.clear();
  FLiteralArea.clear();
  PutExprNode(root, coNOTDEFINED);
  const size_t literalStart = kFilterExprHeaderSize + FNodeArea.size();
  TExprData data(literalStart + FLiteralArea.size());
  PutU16(data, 0, kFilterExprVersion);
  // Unlike the literal start, the total is not checked by Word16; it is cut to 16 bits.
  PutU16(data, 2, static_cast<uint16_t>(literalStart + FLiteralArea.size()));  // low 16 bits
  PutU16(data, 4, 0xFFFF);
  PutU16(data, 6, kFilterExprHeaderSize);
  PutU16(data, 8, Word16(literalStart));
  std::copy(FNodeArea.begin(), FNodeArea.end(), data.begin() + kFilterExprHeaderSize);
  std::copy(FLiteralArea.begin(), FLiteralArea.end(), data.begin() + static_cast<std::ptrdiff_t>(literalStart));
  return data;
}

}  // namespace kv
