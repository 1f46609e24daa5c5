// The filter-expression language of node sets: TExprParser (scanner and parser, FilterScanner.cpp and
// FilterParser.cpp) reads a filter text once into a tree of expression nodes; TFilterExpr (FilterExpr.cpp)
// type-checks nothing itself but lays the tree out as one flat, little-endian byte buffer, the compiled
// expression that FilterEval.h evaluates for each node. The node set (TNodeSet.SetFilter /
// SetContentFilter) owns one parser per filter text. The language is described in docs/filter-language.md.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Exceptions.h"
#include "core/Variant.h"
#include "engine/OXNExcept.h"
#include "engine/OXNTypes.h"

namespace kv {

class OXNClassInfo;


// TFilterExpr.FOptions.
using TFilterOptions = uint8_t;
inline constexpr TFilterOptions foCaseInsensitive = 0x01, foNoPartialCompare = 0x02;

// TExprParser.FParserOptions; the node set passes poExtSyntax only.
using TParserOptions = uint8_t;
inline constexpr TParserOptions poExtSyntax = 0x01, poAggregate = 0x02, poDefaultExpr = 0x04,
                                poFieldNameGiven = 0x10, poFieldDepend = 0x20;

enum class TExprNodeKind : uint8_t { enField, enConst, enOperator, enFunc };
// How a node's value varies: with the node, as an aggregate over all nodes, or not at all.
enum class TExprScopeKind : uint8_t { skField = 0, skAgg = 1, skConst = 2 };

// Operator codes of the compiled buffer.
enum TCANOperator : uint32_t {
  coNOTDEFINED = 0, coISBLANK = 1, coNOTBLANK = 2, coEQ = 3, coNE = 4, coGT = 5, coLT = 6, coGE = 7, coLE = 8,
  coNOT = 9, coAND = 10, coOR = 11, coFIELD2 = 13, coCONST2 = 14, coADD = 16, coSUB = 17, coMUL = 18,
  coDIV = 19, coLIKE = 30, coIN = 31, coFUNC2 = 35, coLISTELEM2 = 36, coASSIGN = 37
};

// Node classes of the compiled buffer.
enum TNodeClass : uint32_t {
  nodeUNARY = 1, nodeBINARY = 2, nodeCOMPARE = 3, nodeFIELD = 4, nodeCONST = 5, nodeFUNC = 10, nodeLISTELEM = 11
};

// Compiled buffer layout: a 10-byte header (version 2, whole size low 16 bits, 0xFFFF, node-area start 10,
// literal-area start), then the node area, then the literal area. A node is its class (u32), its
// operator (u32) and its operands as u16 words; node operands are offsets from the node-area start,
// data operands offsets from the literal-area start. Offsets that do not fit 16 bits are refused.
inline constexpr uint16_t kFilterExprVersion = 2;
inline constexpr uint16_t kFilterExprHeaderSize = 10;
inline constexpr size_t kFilterNodeHeaderSize = 8;
using TExprData = std::vector<uint8_t>;

// One node of the parse tree; all nodes of a compilation belong to their TFilterExpr.
struct TExprNode {
  TExprNodeKind FKind = TExprNodeKind::enConst;
  TCANOperator FOperator = coNOTDEFINED;
  bool FPartial = false;           // prefix-comparison request (never set by the parser)
  bool FNumericLit = false;        // a constant written as an unquoted number
  Variant FData;                   // field name, constant value (a literal keeps its text), function name
  TExprNode* FLeft = nullptr;
  TExprNode* FRight = nullptr;
  TFieldType FDataType = 0;        // type id of the class registry (0: not known)
  int FDataSize = 0;
  int FFieldIndex = -1;            // fields: index in the class
  std::vector<TExprNode*> FArgs;   // function arguments, IN list items
  TExprScopeKind FScopeKind = TExprScopeKind::skField;
};

// Builds expression nodes and writes the compiled buffer.
class TFilterExpr {
 public:
  // ClassInfo supplies the fields (none: every field name is unknown). DepFields, when given with
  // poFieldDepend, gets the index of every field the expression reads set to true.
  TFilterExpr(const OXNClassInfo* classInfo, TFilterOptions options, TParserOptions parseOptions,
              std::string fieldName, std::vector<bool>* depFields);
  TFilterExpr(const TFilterExpr&) = delete;
  TFilterExpr& operator=(const TFilterExpr&) = delete;

  // A new node. A field node looks its field up at once ("Field '%s' not found") and takes its type
  // and size.
  TExprNode* NewNode(TExprNodeKind kind, TCANOperator op, const Variant& data, TExprNode* left, TExprNode* right);
  // An operator node over a field node and a constant of the field's type.
  TExprNode* NewCompareNode(const std::string& fieldName, TCANOperator op, const Variant& value);
  // Writes the buffer for the tree below Root.
  TExprData GetFilterData(TExprNode* root);

  TFilterOptions Options() const { return FOptions; }
  TParserOptions ParserOptions() const { return FParserOptions; }
  const OXNClassInfo* ClassInfo() const { return FClassInfo; }

 private:
  uint16_t PutNode(TNodeClass nodeClass, TCANOperator op, int opCount);
  void SetNodeOp(uint16_t node, int index, size_t value);
  uint16_t PutData(const void* data, size_t size);
  uint16_t PutExprNode(TExprNode* node, TCANOperator parentOp);
  uint16_t PutFieldNode(TExprNode* node);
  uint16_t PutConstNode(TFieldType type, const void* data, size_t size);
  uint16_t PutConstant(TExprNode* node);
  uint16_t PutCompareNode(TExprNode* node, bool caseInsensitive, size_t partialLength, const std::string& value);
  uint16_t PutListElems(const std::vector<TExprNode*>& items, TCANOperator parentOp);

  const OXNClassInfo* FClassInfo;
  TFilterOptions FOptions;
  TParserOptions FParserOptions;
  std::string FFieldName;
  std::vector<bool>* FDependentFields;
  std::vector<std::unique_ptr<TExprNode>> FNodes;  // every node made, freed together
  std::vector<uint8_t> FNodeArea;
  std::vector<uint8_t> FLiteralArea;
};

enum class TExprToken : uint8_t {
  etEnd, etSymbol, etName, etLiteral, etLParen, etRParen, etEQ, etNE, etGE, etLE, etGT, etLT, etADD, etSUB,
  etMUL, etDIV, etComma, etLIKE, etIS, etIN, etISNULL, etISNOTNULL
};

// Compiles one filter text. Compile errors raise EDatabaseError with the texts of the language
// description; a constant that does not convert to its field's type raises EConvertError.
class TExprParser {
 public:
  // ClassInfo: the class whose fields the text names (the node set's class filter).
  TExprParser(const OXNClassInfo* classInfo, std::string_view text, TFilterOptions options,
              TParserOptions parserOptions = poExtSyntax, std::string_view fieldName = {},
              std::vector<bool>* depFields = nullptr);
  TExprParser(const TExprParser&) = delete;
  TExprParser& operator=(const TExprParser&) = delete;

  // Replaces the builder and compiles Text into FilterData.
  void SetExprParams(std::string_view text, TFilterOptions options, TParserOptions parserOptions,
                     std::string_view fieldName);

  const TExprData& FilterData() const { return FFilterData; }
  int DataSize() const { return FDataSize; }
  const std::string& Text() const { return FText; }
  const OXNClassInfo* ClassInfo() const { return FClassInfo; }

 private:
  // Scanner (FilterScanner.cpp).
  void NextToken();
  void SkipBlanks(size_t& p) const;
  bool NextTokenIsLParen() const;
  bool LiteralQuoteEnds(size_t afterQuote) const;
  std::string TokenName() const;
  bool TokenSymbolIs(std::string_view s) const;

  // Parser (FilterParser.cpp).
  TExprNode* ParseExpr();
  TExprNode* ParseExpr2();
  TExprNode* ParseExpr3();
  TExprNode* ParseExpr4();
  TExprNode* ParseExpr5();
  TExprNode* ParseExpr6();
  TExprNode* ParseExpr7();
  TExprNode* ParseFunction();
  void ParseList(std::vector<TExprNode*>& items, bool dateItems, TFieldType itemType);
  void TypeCheckArithOp(TExprNode* node);
  void CheckDefaultExpr(TExprNode* root);

  char FDecimalSeparator;
  std::unique_ptr<TFilterExpr> FFilter;
  const OXNClassInfo* FClassInfo;
  std::string FText;
  size_t FSourcePtr = 0;
  size_t FTokenPtr = 0;
  std::string FTokenString;
  std::string FStrTrue = "True";
  std::string FStrFalse = "False";
  TExprToken FToken = TExprToken::etEnd;
  TExprToken FPrevToken = TExprToken::etEnd;
  TExprData FFilterData;
  bool FNumericLit = false;
  int FDataSize = 0;
  TParserOptions FParserOptions = 0;
  std::string FFieldName;
  std::vector<bool>* FDependentFields;
  int FDepth = 0;
};

// Type groups of the checks: numeric = Integer, Double, Currency, Int64, Word, SmallInt, enum (not
// Cardinal); date-time = DateTime, Date, Time.
bool IsNumericType(TFieldType t);
bool IsTemporalType(TFieldType t);

// A readable rendering of a compiled buffer, one expression in prefix form, for tests and diagnostics:
// AND(EQ(Rok#1, Integer:2011), CMP_EQ[ci,3](Nazwa#0, AnsiString:'KOW')). Raises OXNFilterError on a
// damaged buffer.
std::string DumpFilterData(const TExprData& data);

}  // namespace kv
