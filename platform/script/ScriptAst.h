// Syntax tree of the form-script language: what the parser builds and the compiler reads.
// Depth is capped by the parser (MaxNesting), so the recursive passes over the tree stay shallow.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/ScriptLexer.h"
#include "script/ScriptValue.h"

namespace kv::script {

// Deepest nesting of expressions and statements a source may have (a compile error beyond).
inline constexpr int MaxNesting = 400;

struct TExpr;
struct TStmt;
struct TTypeRef;
using TExprPtr = std::unique_ptr<TExpr>;
using TStmtPtr = std::unique_ptr<TStmt>;
using TTypeRefPtr = std::shared_ptr<TTypeRef>;

enum class TExprKind : uint8_t {
  Int, Real, Str, Nil,
  Name,     // Str: spelling, Key: lower case
  Index,    // Left[Args]
  Member,   // Left.Str, with (Args) when Parens or [Args] when Brackets
  Call,     // Left(Args), Left a Name
  Unary,    // Op Left
  Binary,   // Left Op Right
  SetCons,  // [Args]; an element may be a Range
  Range,    // Left..Right, only inside SetCons and case labels
  ArrayConst,  // (Args): the value of a typed array constant or initialised array variable
};

struct TExpr {
  TExprKind Kind;
  int Line = 0;
  int Col = 0;
  int Depth = 1;
  TTok Op = TTok::Eof;
  bool Parens = false;
  bool Brackets = false;
  int64_t Int = 0;
  double Real = 0;
  std::string Str;
  std::string Key;
  TExprPtr Left;
  TExprPtr Right;
  std::vector<TExprPtr> Args;
};

// A declared type: a simple type by name, an array with ranges, an open or dynamic array (no ranges).
struct TTypeRef {
  int Line = 0;
  int Col = 0;
  std::string Name;  // as written, for a named type
  std::string Key;
  bool IsArray = false;
  std::vector<std::pair<TExprPtr, TExprPtr>> Ranges;  // empty: open or dynamic
  TTypeRefPtr Elem;
};

enum class TStmtKind : uint8_t {
  Empty, Assign, Call, Compound, If, Case, For, While, Repeat, Try, Raise, Break, Continue, Exit,
};

struct TCaseArm {
  std::vector<TExprPtr> Labels;  // constants or Ranges
  TStmtPtr Body;
};

struct THandler {
  int Line = 0;
  int Col = 0;
  std::string VarName, VarKey;      // empty: `on X do` without a variable
  std::string ClassName, ClassKey;  // the exception class matched
  TStmtPtr Body;
};

struct TStmt {
  TStmtKind Kind;
  int Line = 0;
  int Col = 0;
  TExprPtr Target;  // Assign, For (a Name)
  TExprPtr Expr;    // value, condition, call, raised value, Exit value
  TExprPtr From, To;
  bool Down = false;
  std::vector<TStmtPtr> Body;  // Compound, Repeat, Try
  TStmtPtr Then, Else;         // If; the body of While and For in Then
  std::vector<TCaseArm> Arms;
  std::vector<TStmtPtr> ElseBody;  // case else, except else
  bool HasElse = false;
  std::vector<THandler> Handlers;
  std::vector<TStmtPtr> ExceptBody;  // bare statements of an except block
  bool IsFinally = false;
  std::vector<TStmtPtr> Finally;
};

struct TDeclName {
  std::string Name, Key;
  int Line = 0, Col = 0;
};

struct TVarDecl {
  std::vector<TDeclName> Names;
  TTypeRefPtr Type;
  TExprPtr Init;
};

struct TConstDecl {
  TDeclName Name;
  TTypeRefPtr Type;  // typed constant, may be null
  TExprPtr Value;
};

struct TTypeDecl {
  TDeclName Name;
  TTypeRefPtr Type;
};

struct TParam {
  TDeclName Name;
  TTypeRefPtr Type;  // null: untyped (any value)
  bool ByRef = false;
  TExprPtr Default;
};

struct TRoutine;

// One declaration, in source order (constants and types may use the ones before them).
struct TDecl {
  enum TKind : uint8_t { Var, Const, Type, Routine } Kind;
  TVarDecl VarDecl;
  TConstDecl ConstDecl;
  TTypeDecl TypeDecl;
  std::unique_ptr<TRoutine> RoutineDecl;
};

struct TRoutine {
  TDeclName Name;
  bool IsFunction = false;
  std::vector<TParam> Params;
  TTypeRefPtr ResultType;
  std::vector<TDecl> Decls;  // local var, const and type declarations
  TStmtPtr Body;             // null: a forward declaration
};

struct TModule {
  std::vector<TDeclName> Uses;
  std::vector<TDecl> Decls;
  TStmtPtr Main;  // the main block, or null
};

// Parses the tokens into a module. Raises EScriptError with the position of the first error.
std::unique_ptr<TModule> Parse(const std::vector<TToken>& tokens);

}  // namespace kv::script
