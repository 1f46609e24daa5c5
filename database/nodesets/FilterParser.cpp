// TExprParser's parser: recursive descent over the filter grammar, building expression nodes with their
// types and scopes, then handing the tree to TFilterExpr for the compiled buffer.
#include <array>

#include "core/Formats.h"
#include "core/Text.h"
#include "nodesets/FilterExpr.h"

namespace kv {

namespace {

// Nesting deeper than this is refused before the recursion can exhaust the stack.
constexpr int kMaxNesting = 256;

// The names ParseExpr7 may read as function calls, and only when extended syntax is on and a "("
// follows the name; so a field named Year still reads as a field when no parenthesis comes after
// it.
constexpr std::array<const char*, 20> kFunctions = {
    "SUM", "AVG", "MIN", "MAX", "COUNT", "YEAR", "MONTH", "DAY", "HOUR", "MINUTE",
    "SECOND", "GETDATE", "DATE", "TIME", "UPPER", "LOWER", "SUBSTRING", "TRIM", "TRIMLEFT", "TRIMRIGHT"};

// Upper-cases the name once and compares it with each entry, so "year" and "Year" both match
// "YEAR".
bool IsFunctionName(std::string_view name) {
  const std::string upper = UpperCaseAscii(name);
  for (const char* f : kFunctions)
    if (upper == f) return true;
  return false;
}

// Expects the upper-cased name that ParseFunction builds, including "COUNT(*)", which
// ParseFunction gives to COUNT followed by "*"; these names make a function node aggregate-scoped.
bool IsAggregateName(std::string_view name) {
  return name == "SUM" || name == "AVG" || name == "MIN" || name == "MAX" || name == "COUNT" || name == "COUNT(*)";
}

// Combines the scopes of an operator's operands.
void GetScopeKind(TExprNode* root, TExprNode* left, TExprNode* right) {
  // A node with no operands keeps the scope it was made with.
  if (!left && !right) return;
  // A unary operator such as NOT, IN or IS NULL takes its one operand's scope unchanged.
  if (!right) {
    root->FScopeKind = left->FScopeKind;
    return;
  }
  using S = TExprScopeKind;
  // A per-node value and an aggregate may not meet in one operator: "Amount > SUM(Amount)" raises
  // here.
  if ((left->FScopeKind == S::skField && right->FScopeKind == S::skAgg) ||
      (left->FScopeKind == S::skAgg && right->FScopeKind == S::skField))
    throw EDatabaseError("Operation cannot mix aggregate value with record-varying value");
  // Otherwise two constants stay constant, an aggregate beside a constant or another aggregate is
  // aggregate, and the rest is per-node: "Year = 2011" is field-scoped and "SUM(x) > 10" is
  // aggregate.
  if (left->FScopeKind == S::skConst && right->FScopeKind == S::skConst) root->FScopeKind = S::skConst;
  else if (left->FScopeKind == S::skAgg || right->FScopeKind == S::skAgg) root->FScopeKind = S::skAgg;
  else root->FScopeKind = S::skField;
}

}  // namespace

// The decimal separator is read from the format settings once, here, and the scanner uses it to
// end numbers; an empty text still gets a builder but is left uncompiled, with an empty
// FilterData.
TExprParser::TExprParser(const OXNClassInfo* classInfo, std::string_view text, TFilterOptions options,
                         TParserOptions parserOptions, std::string_view fieldName, std::vector<bool>* depFields)
    : FDecimalSeparator(FormatSettings().DecimalSeparator), FClassInfo(classInfo), FDependentFields(depFields) {
  FFilter = std::make_unique<TFilterExpr>(classInfo, options, parserOptions, std::string(fieldName), depFields);
  if (!text.empty()) SetExprParams(text, options, parserOptions, fieldName);
}

void TExprParser::SetExprParams(std::string_view text, TFilterOptions options, TParserOptions parserOptions,
                                std::string_view fieldName) {
  // Each compile gets a new builder, so the nodes of the previous text are freed with the old one
  // and a tree never mixes two compilations.
  FFilter = std::make_unique<TFilterExpr>(FClassInfo, options, parserOptions, std::string(fieldName),
                                          FDependentFields);
  FFilterData.clear();
  FDataSize = 0;
  FParserOptions = parserOptions;
  FFieldName = std::string(fieldName);
  FText = std::string(text);
  // All scanner state is reset before NextToken reads the first token, so parsing starts on it.
  FSourcePtr = FTokenPtr = 0;
  FToken = FPrevToken = TExprToken::etEnd;
  FDepth = 0;
  NextToken();
  TExprNode* root = ParseExpr();
  // ParseExpr stops at the first token it cannot use; anything left over, as in "A = 1 B", is an
  // error.
  if (FToken != TExprToken::etEnd) throw EDatabaseError("Filter expression incorrectly terminated");
  // The aggregate option and the root's scope must agree both ways: an aggregate text must be
  // aggregate-scoped, and a filter must not be.
  if ((FParserOptions & poAggregate) && root->FScopeKind != TExprScopeKind::skAgg)
    throw EDatabaseError("Expression is not an aggregate expression");
  if (!(FParserOptions & poAggregate) && root->FScopeKind == TExprScopeKind::skAgg)
    throw EDatabaseError("Aggregate expressions not allowed in filters");
  // A default expression is compiled as it stands unless a field name is given; then it is
  // type-checked against that field and wrapped as ASSIGN(field, expression).
  if (FParserOptions & poDefaultExpr) {
    if (FParserOptions & poFieldNameGiven) {
      CheckDefaultExpr(root);
      root = FFilter->NewNode(TExprNodeKind::enOperator, coASSIGN, Variant(),
                              FFilter->NewNode(TExprNodeKind::enField, coNOTDEFINED, Variant(FFieldName), nullptr,
                                               nullptr),
                              root);
    }
  } else if (!(FParserOptions & poAggregate) && root->FDataType != ftBoolean) {
    // A plain filter must yield a boolean: "Year" alone or "Year + 1" is refused here.
    throw EDatabaseError("Incorrectly formed filter expression");
  }
  // FilterData and DataSize are set only after every check passes; a throw leaves them as cleared
  // above.
  FFilterData = FFilter->GetFilterData(root);
  FDataSize = static_cast<int>(FFilterData.size());
}

// A default expression must give a value the named field can take.
void TExprParser::CheckDefaultExpr(TExprNode* root) {
  // The field node is made through NewNode, so an unknown field name raises there before any type
  // check.
  const TExprNode* field =
      FFilter->NewNode(TExprNodeKind::enField, coNOTDEFINED, Variant(FFieldName), nullptr, nullptr);
  const TFieldType f = field->FDataType, r = root->FDataType;
  // A bare constant simply takes the field's type and size, so '2011-03-01' as the default of a
  // date field is accepted here.
  if (root->FKind == TExprNodeKind::enConst) {
    root->FDataType = f;
    root->FDataSize = field->FDataSize;
    return;
  }
  // Any other expression must fall in the field's type group: numeric with numeric, string with
  // string, date-time with date-time, boolean with boolean.
  const bool ok = (IsNumericType(f) && IsNumericType(r)) || (f == ftAnsiString && r == ftAnsiString) ||
                  (IsTemporalType(f) && IsTemporalType(r)) || (f == ftBoolean && r == ftBoolean);
  if (!ok) throw EDatabaseError("Type mismatch in expression");
}

// expression -> conjunction {OR conjunction}
TExprNode* TExprParser::ParseExpr() {
  // Every parenthesis, function argument and IN item passes through ParseExpr, so counting depth
  // here bounds the recursion; SetExprParams sets the count back to zero for each text.
  if (++FDepth > kMaxNesting) throw EDatabaseError("Filter expression too complex");
  TExprNode* result = ParseExpr2();
  // OR binds loosest and groups to the left: "a OR b OR c" becomes OR(OR(a, b), c).
  while (TokenSymbolIs("OR")) {
    NextToken();
    TExprNode* right = ParseExpr2();
    result = FFilter->NewNode(TExprNodeKind::enOperator, coOR, Variant(), result, right);
    GetScopeKind(result, result->FLeft, right);
    result->FDataType = ftBoolean;
  }
  --FDepth;
  return result;
}

// conjunction -> negation {AND negation}
TExprNode* TExprParser::ParseExpr2() {
  TExprNode* result = ParseExpr3();
  // AND binds tighter than OR, so "a OR b AND c" becomes OR(a, AND(b, c)).
  while (TokenSymbolIs("AND")) {
    NextToken();
    TExprNode* right = ParseExpr3();
    result = FFilter->NewNode(TExprNodeKind::enOperator, coAND, Variant(), result, right);
    GetScopeKind(result, result->FLeft, right);
    result->FDataType = ftBoolean;
  }
  return result;
}

// negation -> [NOT] comparison
TExprNode* TExprParser::ParseExpr3() {
  // NOT covers one comparison, not a conjunction: "NOT a = 1 AND b = 2" is AND(NOT(a = 1), b = 2).
  if (TokenSymbolIs("NOT")) {
    NextToken();
    TExprNode* operand = ParseExpr4();
    TExprNode* result = FFilter->NewNode(TExprNodeKind::enOperator, coNOT, Variant(), operand, nullptr);
    result->FDataType = ftBoolean;
    GetScopeKind(result, operand, nullptr);
    return result;
  }
  return ParseExpr4();
}

// comparison -> sum [("=" | "<>" | "<" | ">" | "<=" | ">=" | LIKE) sum | IS NULL | IS NOT NULL
//                    | IN "(" expression {"," expression} ")"]
TExprNode* TExprParser::ParseExpr4() {
  // At most one comparison operator is taken at this level, so in "a = b = c" the second "=" is
  // left over and reported by the caller.
  TExprNode* left = ParseExpr5();
  TCANOperator op;
  switch (FToken) {
    case TExprToken::etEQ: op = coEQ; break;
    case TExprToken::etNE: op = coNE; break;
    case TExprToken::etLT: op = coLT; break;
    case TExprToken::etGT: op = coGT; break;
    case TExprToken::etLE: op = coLE; break;
    case TExprToken::etGE: op = coGE; break;
    case TExprToken::etLIKE: op = coLIKE; break;
    case TExprToken::etIN: op = coIN; break;
    case TExprToken::etISNULL: op = coISBLANK; break;
    case TExprToken::etISNOTNULL: op = coNOTBLANK; break;
    default: return left;
  }
  // Steps past the operator; IS NULL and IS NOT NULL arrive from the scanner as one token each.
  NextToken();
  if (op == coIN) {
    if (FToken != TExprToken::etLParen) throw EDatabaseError("'(' expected but " + TokenName() + " found");
    NextToken();
    // "IN ()" is refused before any item is parsed.
    if (FToken == TExprToken::etRParen) throw EDatabaseError("IN predicate list may not be empty");
    TExprNode* result = FFilter->NewNode(TExprNodeKind::enOperator, coIN, Variant(), left, nullptr);
    result->FDataType = ftBoolean;
    // When the left side is date-time, each constant item takes its type, so a text such as
    // '2011-03-01' is read as a date.
    ParseList(result->FArgs, IsTemporalType(left->FDataType), left->FDataType);
    // ParseList stops on the ")"; this steps past it.
    NextToken();
    GetScopeKind(result, left, nullptr);
    return result;
  }
  // IS NULL and IS NOT NULL have no right operand.
  TExprNode* right = (op == coISBLANK || op == coNOTBLANK) ? nullptr : ParseExpr5();
  TExprNode* result = FFilter->NewNode(TExprNodeKind::enOperator, op, Variant(), left, right);
  if (right) {
    // A constant compared with a field takes the field's type and size on either side, so "Year =
    // '2011'" compares as the field's type.
    if (left->FKind == TExprNodeKind::enField && right->FKind == TExprNodeKind::enConst) {
      right->FDataType = left->FDataType;
      right->FDataSize = left->FDataSize;
    } else if (right->FKind == TExprNodeKind::enField && left->FKind == TExprNodeKind::enConst) {
      left->FDataType = right->FDataType;
      left->FDataSize = right->FDataSize;
    }
  }
  // A BLOB may only be matched with LIKE, with a constant pattern read as a string; any other
  // operator with a BLOB on either side is a type mismatch.
  if (left->FDataType == ftBLOB && op == coLIKE) {
    if (right->FKind == TExprNodeKind::enConst) right->FDataType = ftAnsiString;
  } else if (left->FDataType == ftBLOB || (right && right->FDataType == ftBLOB)) {
    throw EDatabaseError("Type mismatch in expression");
  }
  result->FDataType = ftBoolean;
  if (right) {
    // A string compared with a date-time value that is not a field is read as that type as well,
    // as in GETDATE() > '2011-03-01'.
    if (IsTemporalType(left->FDataType) && right->FDataType == ftAnsiString) right->FDataType = left->FDataType;
    else if (IsTemporalType(right->FDataType) && left->FDataType == ftAnsiString) left->FDataType = right->FDataType;
  }
  GetScopeKind(result, left, right);
  return result;
}

// The items of an IN list or of a function's arguments, up to (not past) the closing ")".
void TExprParser::ParseList(std::vector<TExprNode*>& items, bool dateItems, TFieldType itemType) {
  // Each item is a full expression, so items may hold OR, comparisons or nested calls.
  for (;;) {
    TExprNode* item = ParseExpr();
    // Only constants are retyped; a field or computed item keeps its own type.
    if (dateItems && item->FKind == TExprNodeKind::enConst) item->FDataType = itemType;
    items.push_back(item);
    // End of text before ")" gives "')' expected but nothing found", because TokenName renders an
    // empty token as nothing.
    if (FToken == TExprToken::etEnd) throw EDatabaseError("')' expected but " + TokenName() + " found");
    if (FToken == TExprToken::etRParen) return;
    if (FToken != TExprToken::etComma) throw EDatabaseError("')' or ',' expected but " + TokenName() + " found");
    NextToken();
  }
}

// sum -> term {("+" | "-") term}
TExprNode* TExprParser::ParseExpr5() {
  TExprNode* result = ParseExpr6();
  // + and - bind tighter than comparisons and group to the left: "a - b - c" is SUB(SUB(a, b), c).
  while (FToken == TExprToken::etADD || FToken == TExprToken::etSUB) {
    // Without poExtSyntax any arithmetic is refused.
    if (!(FParserOptions & poExtSyntax)) throw EDatabaseError("Arithmetic in filter expressions not supported");
    const TCANOperator op = FToken == TExprToken::etADD ? coADD : coSUB;
    NextToken();
    TExprNode* right = ParseExpr6();
    result = FFilter->NewNode(TExprNodeKind::enOperator, op, Variant(), result, right);
    TypeCheckArithOp(result);
    GetScopeKind(result, result->FLeft, right);
  }
  return result;
}

// term -> primary {("*" | "/") primary}
TExprNode* TExprParser::ParseExpr6() {
  TExprNode* result = ParseExpr7();
  // * and / bind tighter than + and -: "a + b * c" is ADD(a, MUL(b, c)).
  while (FToken == TExprToken::etMUL || FToken == TExprToken::etDIV) {
    if (!(FParserOptions & poExtSyntax)) throw EDatabaseError("Arithmetic in filter expressions not supported");
    const TCANOperator op = FToken == TExprToken::etMUL ? coMUL : coDIV;
    NextToken();
    TExprNode* right = ParseExpr7();
    result = FFilter->NewNode(TExprNodeKind::enOperator, op, Variant(), result, right);
    TypeCheckArithOp(result);
    GetScopeKind(result, result->FLeft, right);
  }
  return result;
}

// primary -> function "(" [expression {"," expression}] ")" | NULL | True | False | name | [name]
//            | literal | "(" expression ")"
TExprNode* TExprParser::ParseExpr7() {
  TExprNode* result;
  switch (FToken) {
    case TExprToken::etSymbol:
      // A symbol that is not a known function, or has no "(" after it, falls to the cases below
      // and, failing them, becomes a field reference.
      if ((FParserOptions & poExtSyntax) && IsFunctionName(FTokenString) && NextTokenIsLParen()) {
        result = ParseFunction();
      } else if (TokenSymbolIs("NULL")) {
        result = FFilter->NewNode(TExprNodeKind::enConst, coNOTDEFINED, Variant::Null(), nullptr, nullptr);
        result->FScopeKind = TExprScopeKind::skConst;
      } else if (TokenSymbolIs(FStrTrue) || TokenSymbolIs(FStrFalse)) {
        const int32_t value = TokenSymbolIs(FStrTrue) ? 1 : 0;
        result = FFilter->NewNode(TExprNodeKind::enConst, coNOTDEFINED, Variant(value), nullptr, nullptr);
        result->FDataType = ftBoolean;
        result->FScopeKind = TExprScopeKind::skConst;
      } else {
        // Any other symbol is a field; NewNode looks it up at once, so an unknown name raises
        // there.
        result = FFilter->NewNode(TExprNodeKind::enField, coFIELD2, Variant(FTokenString), nullptr, nullptr);
      }
      break;
    // A bracketed name is always a field, even when it spells a keyword or a function, as in
    // [Year].
    case TExprToken::etName:
      result = FFilter->NewNode(TExprNodeKind::enField, coFIELD2, Variant(FTokenString), nullptr, nullptr);
      break;
    case TExprToken::etLiteral:
      // The literal keeps its text: the type it meets decides how it is read (2011-03-01 as a date).
      result = FFilter->NewNode(TExprNodeKind::enConst, coNOTDEFINED, Variant(FTokenString), nullptr, nullptr);
      // An unquoted number is typed double until a comparison or default retypes it; a quoted text
      // is a string.
      result->FDataType = FNumericLit ? ftDouble : ftAnsiString;
      result->FNumericLit = FNumericLit;
      result->FScopeKind = TExprScopeKind::skConst;
      break;
    // Parentheses only group: the inner tree comes back without a node of its own.
    case TExprToken::etLParen:
      NextToken();
      result = ParseExpr();
      if (FToken != TExprToken::etRParen) throw EDatabaseError("')' expected but " + TokenName() + " found");
      break;
    default:
      throw EDatabaseError("Expression expected but " + TokenName() + " found");
  }
  // Every case ends on the last token of its primary (the ")" for groups and functions), so one
  // NextToken moves past it.
  NextToken();
  return result;
}

// On the function's name; returns on its closing ")".
TExprNode* TExprParser::ParseFunction() {
  // Upper-cased so that the type and scope choices below compare against fixed upper-case names.
  std::string name = UpperCaseAscii(FTokenString);
  // ParseExpr7 has already seen the "(" through NextTokenIsLParen; the second NextToken reads the
  // first token inside.
  NextToken();  // "("
  NextToken();
  std::vector<TExprNode*> args;
  // COUNT(*) needs "*" directly followed by ")"; it then counts as a function of its own with no
  // arguments.
  if (name == "COUNT" && FToken == TExprToken::etMUL) {
    name = "COUNT(*)";
    NextToken();
    if (FToken != TExprToken::etRParen) throw EDatabaseError("')' expected but " + TokenName() + " found");
  } else if (FToken != TExprToken::etRParen) {
    ParseList(args, false, 0);
  }
  TExprNode* result = FFilter->NewNode(TExprNodeKind::enFunc, coFUNC2, Variant(name), nullptr, nullptr);
  result->FArgs = std::move(args);
  // Only GETDATE and COUNT(*) may have no arguments; this also makes sure FArgs[0] exists wherever
  // it is read below.
  if (result->FArgs.empty() && name != "GETDATE" && name != "COUNT(*)")
    throw EDatabaseError("Type mismatch in expression");
  // SUM and AVG give double, MIN and MAX their first argument's type, counts and date parts
  // integer, GETDATE date-time, DATE date, TIME time and the rest string; argument types are not
  // checked here.
  if (name == "SUM" || name == "AVG") result->FDataType = ftDouble;
  else if (name == "MIN" || name == "MAX") result->FDataType = result->FArgs[0]->FDataType;
  else if (name == "COUNT" || name == "COUNT(*)") result->FDataType = ftInteger;
  else if (name == "YEAR" || name == "MONTH" || name == "DAY" || name == "HOUR" || name == "MINUTE" ||
           name == "SECOND")
    result->FDataType = ftInteger;
  else if (name == "GETDATE") result->FDataType = ftDateTime;
  else if (name == "DATE") result->FDataType = ftDate;
  else if (name == "TIME") result->FDataType = ftTime;
  else result->FDataType = ftAnsiString;
  // Aggregates are aggregate-scoped whatever their arguments, GETDATE is constant, and any other
  // function takes the scope of its first argument only.
  if (IsAggregateName(name)) result->FScopeKind = TExprScopeKind::skAgg;
  else if (name == "GETDATE") result->FScopeKind = TExprScopeKind::skConst;
  else result->FScopeKind = result->FArgs[0]->FScopeKind;
  return result;
}

// Chooses the result type of +, -, * or / from the operand types; the rules are tried in order and
// the first one that matches wins.
void TExprParser::TypeCheckArithOp(TExprNode* node) {
  TExprNode* l = node->FLeft;
  TExprNode* r = node->FRight;
  const TCANOperator op = node->FOperator;
  // Two numbers give double even when both are integers: "Year + 1" is double.
  if (IsNumericType(l->FDataType) && IsNumericType(r->FDataType)) {
    node->FDataType = ftDouble;
  } else if (l->FDataType == ftAnsiString && r->FDataType == ftAnsiString && op == coADD) {
    node->FDataType = ftAnsiString;
  } else if (IsTemporalType(l->FDataType) && IsNumericType(r->FDataType) && op == coADD) {
    node->FDataType = ftDateTime;
  } else if (IsTemporalType(l->FDataType) && IsNumericType(r->FDataType) && op == coSUB) {
    node->FDataType = l->FDataType;
  } else if (IsTemporalType(l->FDataType) && IsTemporalType(r->FDataType) && op == coSUB) {
    node->FDataType = ftDouble;
  } else if (l->FDataType == ftAnsiString && IsTemporalType(r->FDataType) && op == coSUB) {
    l->FDataType = r->FDataType;
    node->FDataType = ftDouble;
  } else if (l->FDataType == ftAnsiString && IsNumericType(r->FDataType) && l->FKind == TExprNodeKind::enConst) {
    l->FDataType = ftDateTime;
    node->FDataType = ftDateTime;
  } else {
    throw EDatabaseError("Type mismatch in expression");
  }
}

}  // namespace kv
