// Parser of the form-script language: tokens to the syntax tree (ScriptAst.h), recursive descent with one
// token of look-ahead. Each function carries its grammar rule; docs/script-language.md has the whole grammar.
#include <algorithm>

#include "script/ScriptAst.h"

namespace kv::script {
namespace {

// Recursive-descent parser over a token vector it does not own. Cur() reads FTok[0] straight away,
// so the vector must hold at least one token. The loop ends are written on the assumption that the
// last token is the Eof that Script() checks for.
class TParser {
 public:
  // Only a reference is kept, so the token vector must outlive the parser; Parse() satisfies this
  // by using a temporary parser.
  explicit TParser(const std::vector<TToken>& tokens) : FTok(tokens) {}

  // script -> [ ("unit" | "program") ident ";" ] [ "interface" ] { uses | decl }
  //           [ "implementation" { uses | decl } ] [ [ "begin" stmtlist ] "end" "." ] EOF
  std::unique_ptr<TModule> Script() {
    // All declarations, from both the interface and the implementation part, are appended to this
    // one module.
    auto m = std::make_unique<TModule>();
    if (Is(TTok::KwUnit) || Is(TTok::KwProgram)) {
      Next();
      // The unit or program name is checked for syntax only; the returned name is not stored
      // anywhere.
      Ident("Identifier expected");
      Expect(TTok::Semicolon, "';' expected");
    }
    // "interface" is optional, and both parts go through the same Sections() call with top-level
    // rules.
    Accept(TTok::KwInterface);
    Sections(*m);
    if (Accept(TTok::KwImplementation)) Sections(*m);
    // The main block is built like a compound statement positioned at "begin", with its statement
    // list at level 1.
    if (Is(TTok::KwBegin)) {
      const TToken& b = Next();
      auto s = NewStmt(TStmtKind::Compound, b);
      StmtList(s->Body, 1);
      Expect(TTok::KwEnd, "'end' expected");
      m->Main = std::move(s);
      Expect(TTok::Dot, "'.' expected");
    } else if (Accept(TTok::KwEnd)) {
      Expect(TTok::Dot, "'.' expected");
    }
    // Any token left before Eof is an error. A reserved word reports "Not supported", and anything
    // else (e.g. a stray "x" after "end.") reports "Declaration expected".
    if (!Is(TTok::Eof)) Error(Cur().Kind == TTok::KwReserved ? "Not supported" : "Declaration expected");
    return m;
  }

 private:
  const std::vector<TToken>& FTok;
  // Next() never moves FPos past the last index, so FPos is always in range.
  size_t FPos = 0;

  const TToken& Cur() const { return FTok[FPos]; }
  // The look-ahead is clamped to the final token, so peeking past the end returns that token
  // rather than reading out of range.
  const TToken& PeekTok(size_t n = 1) const { return FTok[std::min(FPos + n, FTok.size() - 1)]; }
  bool Is(TTok k) const { return Cur().Kind == k; }
  // Returns the current token and then advances, except at the last token. At the end, repeated
  // calls keep returning the final token, so loops can stop on an Eof check. The returned
  // reference stays valid because the vector is never modified.
  const TToken& Next() {
    const TToken& t = FTok[FPos];
    if (FPos + 1 < FTok.size()) ++FPos;
    return t;
  }
  // Consumes the token only when it matches, so optional syntax can be tried without backtracking.
  bool Accept(TTok k) {
    if (!Is(k)) return false;
    Next();
    return true;
  }
  // Errors carry the token's own line and column plus TokenNear text for it. Being [[noreturn]], a
  // call in a switch case ends that case.
  [[noreturn]] void Error(const std::string& msg) { ErrorAt(msg, Cur()); }
  [[noreturn]] void ErrorAt(const std::string& msg, const TToken& t) {
    throw EScriptError(msg + " " + TokenNear(t), t.Line, t.Col);
  }
  // Returns the consumed token so callers can position a node at it.
  const TToken& Expect(TTok k, const char* msg) {
    if (!Is(k)) Error(msg);
    return Next();
  }
  // Matches an identifier token by its Key. This is how the contextual words "forward",
  // "external", "on" and "out" are recognised without being keywords.
  bool IsIdent(std::string_view key) const { return Is(TTok::Ident) && Cur().Key == key; }
  // A reserved word in an identifier position reports "Not supported" instead of the caller's
  // message.
  TDeclName Ident(const char* msg) {
    if (!Is(TTok::Ident)) Error(Cur().Kind == TTok::KwReserved ? "Not supported" : msg);
    const TToken& t = Next();
    return TDeclName{t.Text, t.Key, t.Line, t.Col};
  }

  // Only the kind and the position are set here; callers fill in the payload and the children.
  TExprPtr NewExpr(TExprKind k, const TToken& at) {
    auto e = std::make_unique<TExpr>();
    e->Kind = k;
    e->Line = at.Line;
    e->Col = at.Col;
    return e;
  }
  TStmtPtr NewStmt(TStmtKind k, const TToken& at) {
    auto s = std::make_unique<TStmt>();
    s->Kind = k;
    s->Line = at.Line;
    s->Col = at.Col;
    return s;
  }
  // Every node's depth is checked here, so none of the recursive passes over the tree can run deep.
  void CheckDepth(TExpr& e, const TToken& at) {
    int d = 0;
    if (e.Left) d = std::max(d, e.Left->Depth);
    if (e.Right) d = std::max(d, e.Right->Depth);
    for (auto& a : e.Args) d = std::max(d, a->Depth);
    e.Depth = d + 1;
    if (e.Depth > MaxNesting) ErrorAt("Expression nested too deeply", at);
  }
  // Statement levels are bounded separately from expression depth.
  void CheckNesting(int level) {
    if (level > MaxNesting) Error("Statements nested too deeply");
  }

  // Sections of declarations at the top level.
  void Sections(TModule& m) {
    // Repeats until the token is neither "uses" nor the start of a declaration. That token is left
    // for Script() to handle.
    for (;;) {
      if (Is(TTok::KwUses)) {
        Uses(m);
      } else if (!Decl(m.Decls, true)) {
        return;
      }
    }
  }

  // uses -> "uses" ident { "," ident } ";"
  void Uses(TModule& m) {
    // Skips the "uses" keyword.
    Next();
    do {
      // For a dotted name such as "A.B", only the first identifier is recorded; the loop below
      // consumes the rest.
      m.Uses.push_back(Ident("Unit name expected"));
      while (Accept(TTok::Dot)) Ident("Unit name expected");  // dotted unit names
    } while (Accept(TTok::Comma));
    Expect(TTok::Semicolon, "';' expected");
  }

  // decl -> varsection | constsection | typesection | routine
  bool Decl(std::vector<TDecl>& out, bool topLevel) {
    // Returns false without consuming anything when no declaration starts here, which ends the
    // callers' loops. Each section keeps taking entries while the next token is an identifier.
    if (Is(TTok::KwVar)) {
      Next();
      // varsection -> "var" vardecl { vardecl }
      do VarDecl(out);
      while (Is(TTok::Ident));
      return true;
    }
    if (Is(TTok::KwConst)) {
      Next();
      // constsection -> "const" constdecl { constdecl }
      do ConstDecl(out);
      while (Is(TTok::Ident));
      return true;
    }
    if (Is(TTok::KwType)) {
      Next();
      // typesection -> "type" ident "=" type ";" { ident "=" type ";" }
      do {
        // The kind is set, the three sub-records are left empty and there is no routine.
        TDecl d{TDecl::Type, {}, {}, {}, nullptr};
        d.TypeDecl.Name = Ident("Identifier expected");
        Expect(TTok::Eq, "'=' expected");
        d.TypeDecl.Type = Type();
        Expect(TTok::Semicolon, "';' expected");
        out.push_back(std::move(d));
      } while (Is(TTok::Ident));
      return true;
    }
    if (Is(TTok::KwProcedure) || Is(TTok::KwFunction)) {
      // With topLevel false (inside a routine), a procedure or function heading is rejected.
      if (!topLevel) Error("Nested routines are not supported");
      TDecl d{TDecl::Routine, {}, {}, {}, Routine()};
      out.push_back(std::move(d));
      return true;
    }
    return false;
  }

  // vardecl -> identlist ":" type [ "=" ( expr | arrayconst ) ] ";"
  void VarDecl(std::vector<TDecl>& out) {
    // Every name in "a, b: T" shares one declaration record.
    TDecl d{TDecl::Var, {}, {}, {}, nullptr};
    do d.VarDecl.Names.push_back(Ident("Identifier expected"));
    while (Accept(TTok::Comma));
    Expect(TTok::Colon, "':' expected");
    d.VarDecl.Type = Type();
    if (Accept(TTok::Eq)) {
      // "a, b: Integer = 1" is rejected; an initializer needs exactly one name.
      if (d.VarDecl.Names.size() != 1) Error("Only one variable can be initialized");
      // The declared type picks the initializer form: a parenthesised list for arrays, a plain
      // expression otherwise.
      d.VarDecl.Init = d.VarDecl.Type->IsArray ? ArrayConst() : Expr();
    }
    Expect(TTok::Semicolon, "';' expected");
    out.push_back(std::move(d));
  }

  // constdecl -> ident [ ":" type ] "=" ( expr | arrayconst ) ";"
  void ConstDecl(std::vector<TDecl>& out) {
    TDecl d{TDecl::Const, {}, {}, {}, nullptr};
    d.ConstDecl.Name = Ident("Identifier expected");
    if (Accept(TTok::Colon)) d.ConstDecl.Type = Type();
    Expect(TTok::Eq, "'=' expected");
    // An untyped constant has a null Type, so its value is always parsed as an expression.
    d.ConstDecl.Value = d.ConstDecl.Type && d.ConstDecl.Type->IsArray ? ArrayConst() : Expr();
    Expect(TTok::Semicolon, "';' expected");
    out.push_back(std::move(d));
  }

  // arrayconst -> "(" ( arrayconst | expr ) { "," ( arrayconst | expr ) } ")"
  TExprPtr ArrayConst(int level = 1) {
    // level counts the nesting of rows and is checked before any element is parsed.
    const TToken& at = Expect(TTok::LParen, "'(' expected");
    auto e = NewExpr(TExprKind::ArrayConst, at);
    if (level > MaxNesting) ErrorAt("Expression nested too deeply", at);
    do {
      // a nested "(" starts a row of a multi-dimensional constant only when another "(" or a list follows
      if (Is(TTok::LParen) && IsNestedRow())
        e->Args.push_back(ArrayConst(level + 1));
      else
        e->Args.push_back(Expr());
    } while (Accept(TTok::Comma));
    Expect(TTok::RParen, "')' expected");
    // The depth is computed after all rows and elements are attached.
    CheckDepth(*e, at);
    return e;
  }
  // At "(": a row of a multi-dimensional constant when a "," stands at that parenthesis level (a row of one
  // element is therefore read as a parenthesised value).
  bool IsNestedRow() const {
    // Scans ahead without consuming anything, counting parentheses and brackets as one level.
    // Example at the inner "(" of "((1,2),(3,4))": the comma after 1 is at level 1, so the result
    // is true. In "((1+2)*3, 4)" the inner ")" brings the level to 0 first, so the result is false
    // and Expr reads "(1+2)*3".
    int level = 0;
    for (size_t i = FPos; i < FTok.size(); ++i) {
      const TTok k = FTok[i].Kind;
      if (k == TTok::LParen || k == TTok::LBracket) {
        ++level;
      } else if (k == TTok::RParen || k == TTok::RBracket) {
        if (--level == 0) return false;
      } else if (k == TTok::Comma && level == 1) {
        return true;
      } else if (k == TTok::Eof) {
        return false;
      }
    }
    return false;
  }

  // type -> ident | "array" [ "[" range { "," range } "]" ] "of" type
  // range -> expr ".." expr
  TTypeRefPtr Type(int level = 1) {
    // The position is taken before anything is consumed. The pointer is shared because one
    // parameter type is reused for several names.
    auto t = std::make_shared<TTypeRef>();
    t->Line = Cur().Line;
    t->Col = Cur().Col;
    // level counts the "array of" nesting; "array of array of Integer" reaches level 3 at Integer.
    if (level > MaxNesting) Error("Type nested too deeply");
    if (Accept(TTok::KwArray)) {
      t->IsArray = true;
      if (Accept(TTok::LBracket)) {
        do {
          // Bounds use SimpleExpr, so a relational operator never becomes part of a bound, and
          // ".." separates the two bounds.
          auto lo = SimpleExpr();
          Expect(TTok::DotDot, "'..' expected");
          auto hi = SimpleExpr();
          t->Ranges.emplace_back(std::move(lo), std::move(hi));
        } while (Accept(TTok::Comma));
        Expect(TTok::RBracket, "']' expected");
      }
      Expect(TTok::KwOf, "'of' expected");
      t->Elem = Type(level + 1);
      return t;
    }
    // A reserved word as a type reports "Not supported" rather than "Type expected".
    if (Is(TTok::KwReserved)) Error("Not supported");
    const TDeclName n = Ident("Type expected");
    t->Name = n.Name;
    t->Key = n.Key;
    return t;
  }

  // routine -> ( "procedure" ident [ params ] | "function" ident [ params ] ":" type ) ";"
  //            ( "forward" ";" | body ";" )
  // body -> { varsection | constsection | typesection } compound
  std::unique_ptr<TRoutine> Routine() {
    auto r = std::make_unique<TRoutine>();
    // The heading keyword is consumed here, and it alone decides IsFunction.
    r->IsFunction = Next().Kind == TTok::KwFunction;
    r->Name = Ident("Identifier expected");
    // "Name.Method" headings are rejected as soon as the dot follows the name.
    if (Is(TTok::Dot)) Error("Methods are not supported");
    if (Is(TTok::LParen)) Params(*r);
    if (r->IsFunction) {
      Expect(TTok::Colon, "':' expected");
      r->ResultType = Type();
    }
    Expect(TTok::Semicolon, "';' expected");
    // "external" is recognised by its Key and refused outright.
    if (IsIdent("external")) Error("External routines are not allowed");
    // A forward heading returns with no Decls and no Body.
    if (IsIdent("forward")) {
      Next();
      Expect(TTok::Semicolon, "';' expected");
      return r;
    }
    // a routine heading in the interface part has no body
    if (Is(TTok::KwProcedure) || Is(TTok::KwFunction) || Is(TTok::KwImplementation) || Is(TTok::KwEnd) ||
        Is(TTok::KwUses) || Is(TTok::Eof))
      return r;
    // Local var, const and type sections are appended to r->Decls. The loop body is empty because
    // Decl does the work, and nested routines are refused.
    while (Decl(r->Decls, false)) {
    }
    // With Compound(1), the statements of the body start at level 2.
    r->Body = Compound(1);
    Expect(TTok::Semicolon, "';' expected");
    return r;
  }

  // params -> "(" [ param { ";" param } ] ")"
  // param -> [ "var" | "const" | "out" ] identlist [ ":" type ] [ "=" expr ]
  void Params(TRoutine& r) {
    // Consumes "("; an empty "()" yields no parameters.
    Next();
    if (Accept(TTok::RParen)) return;
    do {
      bool byRef = false;
      // var and out mark a reference parameter, and const leaves it by value. "out" counts as a
      // mode only when another identifier follows, so in "out: Integer" it is the parameter's
      // name.
      if (Accept(TTok::KwVar)) byRef = true;
      else if (Accept(TTok::KwConst)) byRef = false;
      else if (IsIdent("out") && PeekTok().Kind == TTok::Ident) {
        Next();
        byRef = true;
      }
      std::vector<TDeclName> names;
      do names.push_back(Ident("Identifier expected"));
      while (Accept(TTok::Comma));
      // With no ": type", the type stays null for every name in the group.
      TTypeRefPtr type;
      if (Accept(TTok::Colon)) type = Type();
      TExprPtr def;
      if (Accept(TTok::Eq)) {
        // A default is allowed only for a single name, so "a, b: Integer = 0" is rejected.
        if (names.size() != 1) Error("Only one parameter can have a default value");
        def = Expr();
      }
      for (auto& n : names) {
        TParam p;
        p.Name = n;
        p.Type = type;
        p.ByRef = byRef;
        // def is non-null only when there is one name, so it is moved at most once.
        if (def) p.Default = std::move(def);
        r.Params.push_back(std::move(p));
      }
    } while (Accept(TTok::Semicolon));
    Expect(TTok::RParen, "')' expected");
  }

  // compound -> "begin" stmtlist "end"
  TStmtPtr Compound(int level) {
    // The compound node is positioned at "begin", and its statements are one level deeper.
    const TToken& b = Expect(TTok::KwBegin, "'begin' expected");
    auto s = NewStmt(TStmtKind::Compound, b);
    StmtList(s->Body, level + 1);
    Expect(TTok::KwEnd, "'end' expected");
    return s;
  }

  // stmtlist -> stmt { ";" stmt }
  void StmtList(std::vector<TStmtPtr>& out, int level) {
    // The level is checked on entry and again by each Stmt.
    CheckNesting(level);
    for (;;) {
      auto s = Stmt(level);
      // Empty statements are dropped, so "begin ; ; end" produces an empty body.
      if (s->Kind != TStmtKind::Empty) out.push_back(std::move(s));
      // Without a ";", the list must end at one of the closing tokens below. In "a := 1 b := 2"
      // the parser stops at "b" and reports "';' expected".
      if (Accept(TTok::Semicolon)) continue;
      // two statements in a row: the separator is what is missing
      if (!Is(TTok::KwEnd) && !Is(TTok::KwUntil) && !Is(TTok::KwExcept) && !Is(TTok::KwFinally) &&
          !Is(TTok::KwElse) && !Is(TTok::Eof) && !Is(TTok::RParen) && !Is(TTok::Dot))
        Error("';' expected");
      break;
    }
  }

  // stmt -> [ simple | compound | if | case | for | while | repeat | try | raise
  //          | "break" | "continue" | exit ]
  TStmtPtr Stmt(int level) {
    // Only this function reports a bad statement start. Tokens it does not recognise become an
    // Empty statement without being consumed, so the caller sees the terminator.
    CheckNesting(level);
    // The reference stays valid after Next() because the vector is unchanged; it positions the
    // nodes below.
    const TToken& t = Cur();
    switch (t.Kind) {
      // The same level is passed on because Compound adds one for its list.
      case TTok::KwBegin: return Compound(level);
      case TTok::KwIf: return If(level);
      case TTok::KwCase: return Case(level);
      case TTok::KwFor: return For(level);
      case TTok::KwWhile: {
        // while -> "while" expr "do" stmt
        Next();
        auto s = NewStmt(TStmtKind::While, t);
        s->Expr = Expr();
        Expect(TTok::KwDo, "'do' expected");
        s->Then = Stmt(level + 1);
        return s;
      }
      case TTok::KwRepeat: {
        // repeat -> "repeat" stmtlist "until" expr
        Next();
        auto s = NewStmt(TStmtKind::Repeat, t);
        StmtList(s->Body, level + 1);
        Expect(TTok::KwUntil, "'until' expected");
        s->Expr = Expr();
        return s;
      }
      case TTok::KwTry: return Try(level);
      case TTok::KwRaise: {
        // raise -> "raise" [ expr ]
        Next();
        auto s = NewStmt(TStmtKind::Raise, t);
        // Expr stays null when the next token closes the statement, as in "raise;" or "raise end".
        if (!Is(TTok::Semicolon) && !Is(TTok::KwEnd) && !Is(TTok::KwElse) && !Is(TTok::KwExcept) &&
            !Is(TTok::KwFinally) && !Is(TTok::KwUntil))
          s->Expr = Expr();
        return s;
      }
      case TTok::KwBreak: Next(); return NewStmt(TStmtKind::Break, t);
      case TTok::KwContinue: Next(); return NewStmt(TStmtKind::Continue, t);
      case TTok::KwExit: {
        // exit -> "exit" [ "(" [ expr ] ")" ]
        Next();
        auto s = NewStmt(TStmtKind::Exit, t);
        // "exit", "exit()" and "exit(x)" are all accepted; Expr is set only in the last form.
        if (Accept(TTok::LParen)) {
          if (!Is(TTok::RParen)) s->Expr = Expr();
          Expect(TTok::RParen, "')' expected");
        }
        return s;
      }
      // Assignments and calls both begin with a designator, which may be a parenthesised
      // expression.
      case TTok::Ident:
      case TTok::LParen:
        return Simple();
      case TTok::KwReserved: Error("Not supported");
      // Consumes nothing, so the caller decides whether the next token is a valid terminator.
      default: return NewStmt(TStmtKind::Empty, t);
    }
  }

  // simple -> designator [ ":=" expr ]
  TStmtPtr Simple() {
    const TToken& t = Cur();
    auto target = Designator();
    // The node is created at ":=" and then repositioned to the start of the target.
    if (Is(TTok::Assign)) {
      const TToken& a = Next();
      auto s = NewStmt(TStmtKind::Assign, a);
      s->Line = t.Line;
      s->Col = t.Col;
      s->Target = std::move(target);
      s->Expr = Expr();
      return s;
    }
    // A statement like "x = 1" reports the missing ":=" instead of becoming a call followed by a
    // separator error.
    if (Is(TTok::Eq)) Error("':=' expected");
    // Any designator that is not assigned becomes a call statement, including a bare name with no
    // parentheses.
    auto s = NewStmt(TStmtKind::Call, t);
    s->Expr = std::move(target);
    return s;
  }

  // if -> "if" expr "then" stmt [ "else" stmt ]
  TStmtPtr If(int level) {
    const TToken& t = Next();
    auto s = NewStmt(TStmtKind::If, t);
    s->Expr = Expr();
    Expect(TTok::KwThen, "'then' expected");
    s->Then = Stmt(level + 1);
    // The inner Stmt tries to accept "else" first, so in "if a then if b then x else y" the else
    // belongs to the inner if.
    if (Accept(TTok::KwElse)) s->Else = Stmt(level + 1);
    return s;
  }

  // case -> "case" expr "of" arm { ";" arm } [ ";" ] [ "else" stmtlist ] "end"
  // arm -> label { "," label } ":" stmt
  // label -> expr [ ".." expr ]
  TStmtPtr Case(int level) {
    const TToken& t = Next();
    auto s = NewStmt(TStmtKind::Case, t);
    s->Expr = Expr();
    Expect(TTok::KwOf, "'of' expected");
    // Arms are read until "else" or "end". A ";" after the last arm is allowed because the loop
    // condition is tested again after it.
    while (!Is(TTok::KwElse) && !Is(TTok::KwEnd)) {
      TCaseArm arm;
      do {
        const TToken& lt = Cur();
        auto lo = Expr();
        // A label may be a range, "1..5", stored as a Range node positioned at its first token.
        if (Accept(TTok::DotDot)) {
          auto r = NewExpr(TExprKind::Range, lt);
          r->Left = std::move(lo);
          r->Right = Expr();
          CheckDepth(*r, lt);
          lo = std::move(r);
        }
        arm.Labels.push_back(std::move(lo));
      } while (Accept(TTok::Comma));
      Expect(TTok::Colon, "':' expected");
      arm.Body = Stmt(level + 1);
      s->Arms.push_back(std::move(arm));
      // Without a ";", no further arm may follow, so the next token must be "else" or "end".
      if (!Accept(TTok::Semicolon)) break;
    }
    if (Accept(TTok::KwElse)) {
      // HasElse distinguishes an empty else list from having no else at all.
      s->HasElse = true;
      StmtList(s->ElseBody, level + 1);
    }
    Expect(TTok::KwEnd, "'end' expected");
    return s;
  }

  // for -> "for" ident ":=" expr ( "to" | "downto" ) expr "do" stmt
  TStmtPtr For(int level) {
    const TToken& t = Next();
    auto s = NewStmt(TStmtKind::For, t);
    const TToken& v = Cur();
    const TDeclName n = Ident("Identifier expected");
    // The loop variable must be a plain identifier; it is wrapped as a Name expression so it can
    // serve as the target.
    s->Target = NewExpr(TExprKind::Name, v);
    s->Target->Str = n.Name;
    s->Target->Key = n.Key;
    Expect(TTok::Assign, "':=' expected");
    s->From = Expr();
    if (Accept(TTok::KwDownto)) s->Down = true;
    else Expect(TTok::KwTo, "'to' or 'downto' expected");
    s->To = Expr();
    Expect(TTok::KwDo, "'do' expected");
    s->Then = Stmt(level + 1);
    return s;
  }

  // try -> "try" stmtlist ( "except" handlers | "finally" stmtlist ) "end"
  // handlers -> { "on" [ ident ":" ] ident "do" stmt [ ";" ] } [ "else" stmtlist ] | stmtlist
  TStmtPtr Try(int level) {
    const TToken& t = Next();
    auto s = NewStmt(TStmtKind::Try, t);
    StmtList(s->Body, level + 1);
    if (Accept(TTok::KwFinally)) {
      s->IsFinally = true;
      StmtList(s->Finally, level + 1);
    } else {
      Expect(TTok::KwExcept, "'except' or 'finally' expected");
      // The handler form is chosen only when the first token after "except" is the word "on".
      // Otherwise a plain statement list is parsed.
      if (IsIdent("on")) {
        while (IsIdent("on")) {
          const TToken& on = Next();
          THandler h;
          h.Line = on.Line;
          h.Col = on.Col;
          // The first identifier is the class unless a ":" follows. In "on E: Exception do", E
          // becomes the variable and Exception the class.
          TDeclName first = Ident("Identifier expected");
          if (Accept(TTok::Colon)) {
            h.VarName = first.Name;
            h.VarKey = first.Key;
            first = Ident("Exception class expected");
          }
          h.ClassName = first.Name;
          h.ClassKey = first.Key;
          Expect(TTok::KwDo, "'do' expected");
          h.Body = Stmt(level + 1);
          s->Handlers.push_back(std::move(h));
          // The ";" after each handler is optional.
          Accept(TTok::Semicolon);
        }
        if (Accept(TTok::KwElse)) {
          s->HasElse = true;
          StmtList(s->ElseBody, level + 1);
        }
      } else {
        StmtList(s->ExceptBody, level + 1);
      }
    }
    Expect(TTok::KwEnd, "'end' expected");
    return s;
  }

  // expr -> simpleexpr [ relop simpleexpr ]
  // relop -> "=" | "<>" | "<" | ">" | "<=" | ">=" | "in" | "is"
  TExprPtr Expr(int level = 1) {
    // At most one relational operator is parsed, so "a = b = c" stops after "a = b" and leaves the
    // second "=" for the caller.
    if (level > MaxNesting) Error("Expression nested too deeply");
    auto left = SimpleExpr(level);
    const TTok k = Cur().Kind;
    if (k == TTok::Eq || k == TTok::NotEq || k == TTok::Less || k == TTok::Greater || k == TTok::LessEq ||
        k == TTok::GreaterEq || k == TTok::KwIn || k == TTok::KwIs) {
      const TToken& op = Next();
      // Relational operators bind loosest, below the additive ones in SimpleExpr and the
      // multiplicative ones in Term.
      left = Binary(op, std::move(left), SimpleExpr(level));
    }
    return left;
  }

  // The node sits at the operator token, and Op keeps that token's kind.
  TExprPtr Binary(const TToken& op, TExprPtr l, TExprPtr r) {
    auto e = NewExpr(TExprKind::Binary, op);
    e->Op = op.Kind;
    e->Left = std::move(l);
    e->Right = std::move(r);
    CheckDepth(*e, op);
    return e;
  }

  // simpleexpr -> term { ( "+" | "-" | "or" | "xor" ) term }
  TExprPtr SimpleExpr(int level = 1) {
    auto left = Term(level);
    // The loop builds left-associative trees: "a - b - c" becomes (a - b) - c.
    while (Is(TTok::Plus) || Is(TTok::Minus) || Is(TTok::KwOr) || Is(TTok::KwXor)) {
      const TToken& op = Next();
      left = Binary(op, std::move(left), Term(level));
    }
    return left;
  }

  // term -> factor { ( "*" | "/" | "div" | "mod" | "and" | "shl" | "shr" ) factor }
  TExprPtr Term(int level) {
    auto left = Factor(level);
    // The loop binds tighter than SimpleExpr: "a + b * c" becomes a + (b * c).
    while (Is(TTok::Star) || Is(TTok::Slash) || Is(TTok::KwDiv) || Is(TTok::KwMod) || Is(TTok::KwAnd) ||
           Is(TTok::KwShl) || Is(TTok::KwShr)) {
      const TToken& op = Next();
      left = Binary(op, std::move(left), Factor(level));
    }
    return left;
  }

  // factor -> number | string | "nil" | "(" expr ")" | ( "not" | "-" | "+" ) factor | setcons | designator
  // setcons -> "[" [ elem { "," elem } ] "]"
  // elem -> expr [ ".." expr ]
  TExprPtr Factor(int level) {
    // level grows through unary operators, sets and parentheses. Long operator chains are bounded
    // by CheckDepth in Binary instead.
    if (level > MaxNesting) Error("Expression nested too deeply");
    const TToken& t = Cur();
    switch (t.Kind) {
      case TTok::Int: {
        Next();
        auto e = NewExpr(TExprKind::Int, t);
        e->Int = t.Int;
        return e;
      }
      case TTok::Real: {
        Next();
        auto e = NewExpr(TExprKind::Real, t);
        e->Real = t.Real;
        return e;
      }
      case TTok::String: {
        Next();
        auto e = NewExpr(TExprKind::Str, t);
        e->Str = t.Text;
        return e;
      }
      case TTok::KwNil: Next(); return NewExpr(TExprKind::Nil, t);
      // A unary operator applies to a single factor, so "-a * b" parses as (-a) * b.
      case TTok::KwNot:
      case TTok::Minus:
      case TTok::Plus: {
        Next();
        auto e = NewExpr(TExprKind::Unary, t);
        e->Op = t.Kind;
        e->Left = Factor(level + 1);
        CheckDepth(*e, t);
        return e;
      }
      // "[]" gives an empty set. "[1, 3..5]" gives two Args: an Int and a Range.
      case TTok::LBracket: {
        Next();
        auto e = NewExpr(TExprKind::SetCons, t);
        if (!Is(TTok::RBracket)) {
          do {
            const TToken& et = Cur();
            auto lo = Expr(level + 1);
            if (Accept(TTok::DotDot)) {
              auto r = NewExpr(TExprKind::Range, et);
              r->Left = std::move(lo);
              r->Right = Expr(level + 1);
              CheckDepth(*r, et);
              lo = std::move(r);
            }
            e->Args.push_back(std::move(lo));
          } while (Accept(TTok::Comma));
        }
        Expect(TTok::RBracket, "']' expected");
        CheckDepth(*e, t);
        return e;
      }
      case TTok::LParen:
      case TTok::Ident:
        return Designator(level);
      case TTok::KwReserved: Error("Not supported");
      default: Error("Expression expected");
    }
  }

  // designator -> ( ident | "(" expr ")" ) { "." name | "[" exprlist "]" | "(" [ exprlist ] ")" }
  TExprPtr Designator(int level = 1) {
    const TToken& t = Cur();
    TExprPtr e;
    // Parentheses leave no node of their own; the inner expression becomes e, and suffixes may
    // follow, as in "(a).b".
    if (Accept(TTok::LParen)) {
      e = Expr(level + 1);
      Expect(TTok::RParen, "')' expected");
    } else {
      if (!Is(TTok::Ident)) Error(Is(TTok::KwReserved) ? "Not supported" : "Identifier expected");
      Next();
      e = NewExpr(TExprKind::Name, t);
      e->Str = t.Text;
      e->Key = t.Key;
    }
    for (;;) {
      const TToken& p = Cur();
      if (Accept(TTok::Dot)) {
        // member names may be keywords ("Obj.End", "Obj.Type")
        const TToken& n = Cur();
        // Any identifier, or any token with a non-empty Key, is accepted as a member name; tokens
        // without a Key are rejected.
        if (n.Kind == TTok::Eof || (n.Key.empty() && n.Kind != TTok::Ident)) Error("Identifier expected");
        Next();
        auto m = NewExpr(TExprKind::Member, n);
        m->Str = n.Text;
        m->Key = n.Key;
        m->Left = std::move(e);
        // Arguments after a member stay in the Member node with Parens or Brackets set, so
        // "Obj.M()" is one Member node with no Args.
        if (Is(TTok::LParen)) {
          Next();
          m->Parens = true;
          ExprList(m->Args, TTok::RParen, level);
        } else if (Is(TTok::LBracket)) {
          Next();
          m->Brackets = true;
          ExprList(m->Args, TTok::RBracket, level);
          // Empty brackets are rejected, while empty parentheses are allowed.
          if (m->Args.empty()) Error("Expression expected");
        }
        CheckDepth(*m, n);
        e = std::move(m);
      } else if (Accept(TTok::LBracket)) {
        // An index on a non-member is positioned at its "[".
        auto x = NewExpr(TExprKind::Index, p);
        x->Left = std::move(e);
        ExprList(x->Args, TTok::RBracket, level);
        if (x->Args.empty()) Error("Expression expected");
        CheckDepth(*x, p);
        e = std::move(x);
      } else if (Is(TTok::LParen)) {
        Next();
        // A call is repositioned to the start of its callee rather than its "(".
        auto c = NewExpr(TExprKind::Call, p);
        c->Line = e->Line;
        c->Col = e->Col;
        c->Left = std::move(e);
        c->Parens = true;
        ExprList(c->Args, TTok::RParen, level);
        CheckDepth(*c, p);
        e = std::move(c);
      } else if (Is(TTok::Caret) || Is(TTok::At)) {
        Error("Pointers are not supported");
      } else {
        return e;
      }
    }
  }

  // exprlist -> expr { "," expr }, up to the closing bracket (which is consumed)
  void ExprList(std::vector<TExprPtr>& out, TTok close, int level) {
    // An immediately closing bracket yields an empty list. Each argument starts one expression
    // level deeper.
    if (Accept(close)) return;
    do out.push_back(Expr(level + 1));
    while (Accept(TTok::Comma));
    Expect(close, close == TTok::RParen ? "')' expected" : "']' expected");
  }
};

}  // namespace

// Stops at the first error by throwing EScriptError; there is no error recovery.
std::unique_ptr<TModule> Parse(const std::vector<TToken>& tokens) { return TParser(tokens).Script(); }

}  // namespace kv::script
