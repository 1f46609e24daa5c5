// Compiler of the form-script language, second half: expressions. Values go into a target register; a
// variable's register is written only by the last instruction of its expression, so `x := y + x` and the
// like read the old value. Conditions compile to compare-and-jump code with short-circuit "and"/"or" when
// both sides are Boolean by declaration; otherwise "and"/"or" decide at run time (Boolean or bitwise).
#include "script/ScriptCompiler.h"
#include "script/ScriptLib.h"

namespace kv::script {

// Reports whether key names a built-in type and, when it does, stores that type in vt; Resolve
// tries it only after script symbols, true/false and every kind of host name.
bool IsBuiltinTypeName(const std::string& key, TVarType& vt);

namespace {

// Maps a constant's run-time tag to the static type TypeOf gives it; any other tag, such as nil or
// empty, gives vtAny.
TVarType TagType(const TValue& v) {
  switch (v.Tag) {
    case tInt: return vtInt;
    case tReal: return vtReal;
    case tStr: return vtStr;
    case tBool: return vtBool;
    case tArr: return vtArr;
    default: return vtAny;
  }
}

// The six relational tokens; TypeOf types them as Boolean, and CondJump sends them to CompareJump
// instead of evaluating them into a register.
bool IsComparison(TTok k) {
  return k == TTok::Eq || k == TTok::NotEq || k == TTok::Less || k == TTok::Greater || k == TTok::LessEq ||
         k == TTok::GreaterEq;
}

// Maps an operator token to its opcode; OP__COUNT marks a token with no direct opcode (in, is,
// ...), which TryConst reads as "cannot fold" and BinaryTo never reaches for those tokens.
TOp ArithOp(TTok k) {
  switch (k) {
    case TTok::Plus: return OP_ADD;
    case TTok::Minus: return OP_SUB;
    case TTok::Star: return OP_MUL;
    case TTok::Slash: return OP_DIV;
    case TTok::KwDiv: return OP_IDIV;
    case TTok::KwMod: return OP_MOD;
    case TTok::KwAnd: return OP_AND;
    case TTok::KwOr: return OP_OR;
    case TTok::KwXor: return OP_XOR;
    case TTok::KwShl: return OP_SHL;
    case TTok::KwShr: return OP_SHR;
    case TTok::Eq: return OP_EQ;
    case TTok::NotEq: return OP_NE;
    case TTok::Less: return OP_LT;
    case TTok::LessEq: return OP_LE;
    case TTok::Greater: return OP_GT;
    case TTok::GreaterEq: return OP_GE;
    default: return OP__COUNT;
  }
}

// Integer or real; TypeOf gives vtReal when the two are mixed.
bool Numeric(TVarType t) { return t == vtInt || t == vtReal; }

}  // namespace

// Locals are searched first, so a local hides a global with the same key; nullptr when neither map
// holds it.
const TSym* TCompiler::LookupSym(const std::string& key) const {
  if (auto it = FLocals.find(key); it != FLocals.end()) return &it->second;
  if (auto it = FGlobals.find(key); it != FGlobals.end()) return &it->second;
  return nullptr;
}

// The order of the tests sets precedence: script symbols, then true/false, host constants, host
// functions, host classes, built-in type names, built-in routines and last the name exception. A
// script symbol called true therefore wins over the Boolean constant. Only one result field is
// filled for each kind.
TResolved TCompiler::Resolve(const std::string& key) const {
  TResolved r;
  if ((r.S = LookupSym(key))) {
    r.Kind = TResolved::Sym;
  } else if (key == "true" || key == "false") {
    r.Kind = TResolved::BoolConst;
    r.Bool = key == "true";
  } else if ((r.HostValue = FAdapter.FindConstant(key))) {
    r.Kind = TResolved::HostConst;
  } else if ((r.HostFn = FAdapter.FindFunction(key))) {
    r.Kind = TResolved::HostFunc;
  } else if ((r.Class = FAdapter.FindClass(key))) {
    r.Kind = TResolved::HostClass;
  } else if (IsBuiltinTypeName(key, r.VT)) {
    r.Kind = TResolved::BuiltinType;
  } else if ((r.BuiltinIndex = FindBuiltin(key)) >= 0) {
    r.Kind = TResolved::Builtin;
  } else if (key == "exception") {
    r.Kind = TResolved::ExceptionClass;
  }
  // Unresolved is the default kind: NameTo and IndexTo turn it into a run-time host lookup, while
  // CallTo and CheckLValue reject it.
  return r;
}

// The static type of an expression (vtAny when only the run time knows).
TVarType TCompiler::TypeOf(const TExpr& e) const {
  // Only reads the symbol tables and emits nothing, so callers can ask for a type before or
  // between emitting code.
  switch (e.Kind) {
    case TExprKind::Int: return vtInt;
    case TExprKind::Real: return vtReal;
    case TExprKind::Str: return vtStr;
    case TExprKind::SetCons: return vtArr;
    case TExprKind::Index: {  // a character of a text variable (array items may be of any kind)
      std::vector<const TExpr*> idx;
      const TExpr* v = IndexedVar(e, idx);
      // Only a single index on a variable is typed: s[3] with s declared as a string gives vtStr,
      // while s[1, 2], a[i][j] or an index on a call gives vtAny.
      if (!v || idx.size() != 1) return vtAny;
      const TResolved r = Resolve(v->Key);
      const bool var = r.Kind == TResolved::Sym && (r.S->Kind == TSym::LocalVar || r.S->Kind == TSym::GlobalVar);
      return var && r.S->VT == vtStr ? vtStr : vtAny;
    }
    case TExprKind::Name:
    case TExprKind::Call: {
      // A call takes the type of the name it calls; a call through anything other than a name has
      // no static type.
      const TExpr& n = e.Kind == TExprKind::Call ? *e.Left : e;
      if (n.Kind != TExprKind::Name) return vtAny;
      const TResolved r = Resolve(n.Key);
      switch (r.Kind) {
        case TResolved::Sym:
          if (r.S->Kind == TSym::Const) return TagType(r.S->Value);
          // A routine name, alone or called, gives the routine's declared result type; the
          // symbol's Index is the proto index into FRoutines.
          if (r.S->Kind == TSym::Routine) return FRoutines[r.S->Index].ResultType;
          if (r.S->Kind == TSym::Type) return r.S->TypeInfo.VT;
          return r.S->VT;
        case TResolved::BoolConst: return vtBool;
        case TResolved::Builtin: return Builtin(r.BuiltinIndex).Result;
        // A built-in type name alone is not a value; only as a cast such as Integer(x) does it
        // give that type.
        case TResolved::BuiltinType: return e.Kind == TExprKind::Call ? r.VT : vtAny;
        default: return vtAny;
      }
    }
    case TExprKind::Unary: {
      const TVarType t = TypeOf(*e.Left);
      // "not" keeps Boolean (logical) and integer (bitwise) operands; unary plus and minus keep a
      // numeric type; anything else is left to the run time.
      if (e.Op == TTok::KwNot) return t == vtBool || t == vtInt ? t : vtAny;
      return Numeric(t) ? t : vtAny;
    }
    case TExprKind::Binary: {
      // Comparisons, in and is give a Boolean whatever their operands are.
      if (IsComparison(e.Op) || e.Op == TTok::KwIn || e.Op == TTok::KwIs) return vtBool;
      const TVarType a = TypeOf(*e.Left), b = TypeOf(*e.Right);
      switch (e.Op) {
        case TTok::Plus:
          // Two strings concatenate; any other plus uses the numeric rule below: Int+Int gives
          // vtInt, Int+Real gives vtReal, Str+Int gives vtAny.
          if (a == vtStr && b == vtStr) return vtStr;
          [[fallthrough]];
        case TTok::Minus:
        case TTok::Star:
          if (a == vtInt && b == vtInt) return vtInt;
          return Numeric(a) && Numeric(b) ? vtReal : vtAny;
        // Division is real even for two integers: 7 / 2 gives vtReal, while 7 div 2 gives vtInt.
        case TTok::Slash: return Numeric(a) && Numeric(b) ? vtReal : vtAny;
        case TTok::KwDiv:
        case TTok::KwMod:
        case TTok::KwShl:
        case TTok::KwShr: return a == vtInt && b == vtInt ? vtInt : vtAny;
        case TTok::KwAnd:
        case TTok::KwOr:
        // Typed only when both sides agree: Boolean with Boolean gives Boolean, integer with
        // integer gives integer, Boolean with integer gives vtAny.
        case TTok::KwXor: return a == b && (a == vtBool || a == vtInt) ? a : vtAny;
        default: return vtAny;
      }
    }
    default: return vtAny;
  }
}

// Folds a constant expression (literals, constants, operators on them).
bool TCompiler::TryConst(const TExpr& e, TValue& out) {
  // Returns false for anything it cannot fold. A TFault raised by the run-time operations while
  // folding becomes a compile error at this expression, so an invalid constant expression fails at
  // compile time instead of being emitted.
  switch (e.Kind) {
    case TExprKind::Int: out = TValue::Int(e.Int); return true;
    case TExprKind::Real: out = TValue::Real(e.Real); return true;
    case TExprKind::Str: out = TValue::Str(e.Str); return true;
    case TExprKind::Nil: out = TValue::Of(tNil); return true;
    case TExprKind::Name: {
      const TResolved r = Resolve(e.Key);
      if (r.Kind == TResolved::Sym && r.S->Kind == TSym::Const) {
        out = r.S->Value;
        return true;
      }
      if (r.Kind == TResolved::BoolConst) {
        out = TValue::Bool(r.Bool);
        return true;
      }
      // Host constants that hold objects are not folded; NameTo still loads them as values.
      if (r.Kind == TResolved::HostConst && !r.HostValue->IsObject()) {
        out = FromScript(*r.HostValue);
        return true;
      }
      return false;
    }
    case TExprKind::Unary: {
      TValue a;
      if (!TryConst(*e.Left, a)) return false;
      try {
        if (e.Op == TTok::Minus) Negate(out, a);
        else if (e.Op == TTok::KwNot) LogicalNot(out, a);
        else if (a.IsNumber()) out = a;
        else return false;
      } catch (const TFault& f) {
        ErrorAt(f.Message, e);
      }
      return true;
    }
    case TExprKind::Binary: {
      const TOp op = ArithOp(e.Op);
      // Operators without an opcode, such as in and is, never fold.
      if (op == OP__COUNT) return false;
      TValue a, b;
      if (!TryConst(*e.Left, a) || !TryConst(*e.Right, b)) return false;
      // Operations on nil are left to the run time rather than folded.
      if (a.Tag == tNil || b.Tag == tNil) return false;
      try {
        // Relies on OP_EQ..OP_GE being the contiguous comparison opcodes: 2 < 3 folds to Boolean
        // true, while 2 + 3 goes through Arith and folds to 5.
        if (op >= OP_EQ && op <= OP_GE) out = TValue::Bool(Compare(op, a, b));
        else Arith(op, out, a, b);
      } catch (const TFault& f) {
        ErrorAt(f.Message, e);
      }
      return true;
    }
    default: return false;
  }
}

void TCompiler::LoadConst(const TValue& v, int target) {
  // Integers that fit in 32 bits go inline in LOADI's J operand, and Boolean, nil and empty have
  // their own loads; everything else goes through the constant table with LOADK. For example,
  // 100000 uses LOADI, while 5000000000 and any real or string use LOADK.
  switch (v.Tag) {
    case tInt:
      if (v.I >= INT32_MIN && v.I <= INT32_MAX) {
        Emit(TInstr::AJ(OP_LOADI, target, static_cast<int32_t>(v.I)));
        return;
      }
      break;
    case tBool: Emit(TInstr::ABC(OP_LOADBOOL, target, v.B ? 1 : 0, 0)); return;
    case tNil: Emit(TInstr::AJ(OP_LOADNIL, target, 0)); return;
    case tEmpty: Emit(TInstr::AJ(OP_LOADEMPTY, target, 0)); return;
    default: break;
  }
  Emit(TInstr::AJ(OP_LOADK, target, Const(v)));
}

// Returns the register that holds the value: a local variable is used in place with no move,
// otherwise a new temporary that stays allocated until the caller restores FFreeReg. Callers must
// not write into the returned register, since it may be a variable.
int TCompiler::ExprAny(const TExpr& e) {
  if (e.Kind == TExprKind::Name) {
    const TResolved r = Resolve(e.Key);
    if (r.Kind == TResolved::Sym && r.S->Kind == TSym::LocalVar) return r.S->Index;
  }
  const int t = Alloc();
  ExprTo(e, t);
  return t;
}

// The register a call-like instruction works in: the target itself when it is the newest temporary (so the
// arguments can follow it), else a fresh one.
int TCompiler::CallBase(int target) {
  // target >= FVarRegs keeps a variable's register from becoming a call frame, so the variable is
  // written only by the final MOVE. With FVarRegs 3 and FFreeReg 5, target 4 is used as it is,
  // while target 1 gets new register 5.
  if (target == FFreeReg - 1 && target >= FVarRegs) return target;
  return Alloc();
}

// The caller allocates target; restoring FFreeReg at the end frees every temporary the expression
// took, so the caller's register layout is unchanged.
void TCompiler::ExprTo(const TExpr& e, int target) {
  const int saved = FFreeReg;
  SetPos(e.Line, e.Col);
  switch (e.Kind) {
    case TExprKind::Int: LoadConst(TValue::Int(e.Int), target); break;
    case TExprKind::Real: LoadConst(TValue::Real(e.Real), target); break;
    case TExprKind::Str: LoadConst(TValue::Str(e.Str), target); break;
    case TExprKind::Nil: LoadConst(TValue::Of(tNil), target); break;
    case TExprKind::Name: NameTo(e, target); break;
    case TExprKind::Index: IndexTo(e, target); break;
    case TExprKind::Member: MemberTo(e, target); break;
    case TExprKind::Call: CallTo(e, target); break;
    case TExprKind::Unary:
    case TExprKind::Binary: {
      TValue v;
      // Folding comes first, so 2 * 3 or -5 emits a single load instead of operator code.
      if (TryConst(e, v)) {
        SetPos(e.Line, e.Col);
        LoadConst(v, target);
      } else if (e.Kind == TExprKind::Unary) {
        UnaryTo(e, target);
      } else {
        BinaryTo(e, target);
      }
      break;
    }
    case TExprKind::SetCons: SetConsTo(e, target); break;
    // Ranges are valid only inside set constructors and are handled there; ErrorAt does not
    // return, so the cases never fall through.
    case TExprKind::Range: ErrorAt("Range not allowed here", e);
    case TExprKind::ArrayConst: ErrorAt("Array constant not allowed here", e);
  }
  FFreeReg = saved;
}

void TCompiler::NameTo(const TExpr& e, int target) {
  static const std::vector<TExprPtr> none;
  const TResolved r = Resolve(e.Key);
  switch (r.Kind) {
    case TResolved::Sym:
      switch (r.S->Kind) {
        case TSym::LocalVar:
          // A local already in the target register emits nothing.
          if (r.S->Index != target) Emit(TInstr::ABC(OP_MOVE, target, r.S->Index, 0));
          return;
        case TSym::GlobalVar: Emit(TInstr::AJ(OP_GETG, target, r.S->Index)); return;
        case TSym::Const: LoadConst(r.S->Value, target); return;
        // A routine named without arguments is called with none.
        case TSym::Routine: RoutineCall(e, r.S->Index, none, target); return;
        case TSym::Type: ErrorAt("Type name '" + e.Str + "' used as a value", e);
      }
      return;
    case TResolved::BoolConst: LoadConst(TValue::Bool(r.Bool), target); return;
    case TResolved::HostConst: LoadConst(FromScript(*r.HostValue), target); return;
    case TResolved::HostFunc: HostCall(e, r.HostFn, none, target); return;
    case TResolved::Builtin:
      // Inc and Dec have no value; they are compiled only as statements.
      if (e.Key == "inc" || e.Key == "dec") ErrorAt("'" + e.Str + "' is a statement", e);
      BuiltinCall(e, r.BuiltinIndex, none, target);
      return;
    case TResolved::HostClass:
    case TResolved::BuiltinType:
    case TResolved::ExceptionClass: ErrorAt("Type name '" + e.Str + "' used as a value", e);
    case TResolved::Unresolved:
      // Inside a routine (FRI set), a 'result' that did not resolve to a symbol is rejected
      // instead of being sent to the host; in the main body it goes to the host like any other
      // name.
      if (e.Key == "result" && FRI) ErrorAt("'Result' is only available in functions", e);
      // The host gets the name through the constant table, a fresh host slot for this site and an
      // index count of 0.
      Emit(TInstr::ABC(OP_GETX, target, K16(TValue::Str(e.Str)), HostSlot(), 0));
      return;
  }
}

void TCompiler::Args(const std::vector<TExprPtr>& args, size_t first, size_t count) {
  // Each register is allocated before its argument is evaluated, and ExprTo frees only what it
  // took itself, so the arguments land in consecutive registers right after the call base.
  for (size_t i = 0; i < count; ++i) {
    const int r = Alloc();
    ExprTo(*args[first + i], r);
  }
}

// Index values in consecutive registers; a single index that is a local variable stays in its own register.
int TCompiler::IndexRegs(const std::vector<const TExpr*>& idx) {
  // One index: a local is used in place and nothing is copied.
  if (idx.size() == 1) return ExprAny(*idx[0]);
  const int first = FFreeReg;
  // Each register is allocated before its index is evaluated, so the indexes run first, first+1,
  // ... with no gaps.
  for (const TExpr* x : idx) ExprTo(*x, Alloc());
  return first;
}

void TCompiler::IndexTo(const TExpr& e, int target) {
  const int n = static_cast<int>(e.Args.size());
  // The index count has to fit the count field of the C operand.
  if (n > KCountMask) ErrorAt("Too many indexes", e);
  if (e.Left->Kind == TExprKind::Name) {
    const TResolved r = Resolve(e.Left->Key);
    if (r.Kind == TResolved::Unresolved) {
      // an unresolved name with indexes goes to the host as it stands ("K[3]" -> "K" indexed by 3)
      const int base = CallBase(target);
      Args(e.Args, 0, e.Args.size());
      SetPos(e.Line, e.Col);
      Emit(TInstr::ABC(OP_GETX, base, K16(TValue::Str(e.Left->Str)), HostSlot(), n));
      if (base != target) Emit(TInstr::ABC(OP_MOVE, target, base, 0));
      return;
    }
    std::vector<const TExpr*> idx;
    for (auto& a : e.Args) idx.push_back(a.get());
    // A global is indexed in place by its global index with GETGI, so it is not loaded into a
    // register first.
    if (r.Kind == TResolved::Sym && r.S->Kind == TSym::GlobalVar) {
      const int first = IndexRegs(idx);
      SetPos(e.Line, e.Col);
      Emit(TInstr::ABC(OP_GETGI, target, r.S->Index, first, n));
      return;
    }
  }
  // The general case, including chains such as a[i][j] and indexes on calls: evaluate the
  // container (a local stays in place), then the indexes.
  const int b = ExprAny(*e.Left);
  std::vector<const TExpr*> idx;
  for (auto& a : e.Args) idx.push_back(a.get());
  const int first = IndexRegs(idx);
  SetPos(e.Line, e.Col);
  Emit(TInstr::ABC(OP_INDEX, target, b, first, n));
}

void TCompiler::MemberTo(const TExpr& e, int target) {
  // Exception.Create(...) compiles to the built-in that makes a new exception, passing the
  // arguments unchanged.
  if (e.Left->Kind == TExprKind::Name && e.Key == "create" && Resolve(e.Left->Key).Kind == TResolved::ExceptionClass) {
    BuiltinCall(e, NewExceptionBuiltin(), e.Args, target);
    return;
  }
  const int n = static_cast<int>(e.Args.size());
  if (n > KCountMask) ErrorAt("Too many arguments", e);
  const int base = CallBase(target);
  ExprTo(*e.Left, base);
  Args(e.Args, 0, e.Args.size());
  SetPos(e.Line, e.Col);
  // Every member site gets its own cache entry in the proto, and its number must fit in 16 bits.
  const int slot = static_cast<int>(FP->Caches.size());
  if (slot >= 0xFFFF) ErrorAt("Routine too complex", e);
  FP->Caches.emplace_back();
  // Packs the argument count with flags that record whether the member was written with
  // parentheses or with brackets.
  const int k = n | (e.Parens ? KParens : 0) | (e.Brackets ? KBrackets : 0);
  // The object is in base and the arguments follow it; the result replaces the object in base.
  Emit(TInstr::ABC(OP_GETM, base, K16(TValue::Str(e.Str)), slot, k));
  if (base != target) Emit(TInstr::ABC(OP_MOVE, target, base, 0));
}

void TCompiler::CallTo(const TExpr& e, int target) {
  // Only a plain name can be called.
  if (e.Left->Kind != TExprKind::Name) ErrorAt("Routine name expected", e);
  const TExpr& n = *e.Left;
  const TResolved r = Resolve(n.Key);
  switch (r.Kind) {
    case TResolved::Sym:
      if (r.S->Kind == TSym::Routine) return RoutineCall(n, r.S->Index, e.Args, target);
      if (r.S->Kind == TSym::Type) return TypeCast(n, r, e.Args, target);
      // ErrorAt does not return, so this does not fall into the Builtin case.
      ErrorAt("'" + n.Str + "' is not a routine", n);
    case TResolved::Builtin:
      if (n.Key == "inc" || n.Key == "dec") ErrorAt("'" + n.Str + "' is a statement", n);
      return BuiltinCall(n, r.BuiltinIndex, e.Args, target);
    case TResolved::HostFunc: return HostCall(n, r.HostFn, e.Args, target);
    case TResolved::BuiltinType:
    case TResolved::HostClass: return TypeCast(n, r, e.Args, target);
    // Unlike a bare or indexed name, an unresolved name called with parentheses does not go to the
    // host: it is a compile error.
    case TResolved::Unresolved: ErrorAt("Undeclared identifier '" + n.Str + "'", n);
    default: ErrorAt("'" + n.Str + "' is not a routine", n);
  }
}

// Accepts a variable name, or an index chain whose base name is a variable; constants, routines,
// members, calls and unresolved names all fail. For example, a[i] passes, while obj.F fails.
void TCompiler::CheckLValue(const TExpr& e) {
  std::vector<const TExpr*> idx;
  const TExpr* v = e.Kind == TExprKind::Name ? &e : IndexedVar(e, idx);
  if (v) {
    const TResolved r = Resolve(v->Key);
    if (r.Kind == TResolved::Sym && (r.S->Kind == TSym::LocalVar || r.S->Kind == TSym::GlobalVar)) return;
  }
  ErrorAt("Variable required", e);
}

// For A[i][j] and A[i, j]: the name A, with the index expressions in order; nullptr for anything else.
const TExpr* TCompiler::IndexedVar(const TExpr& e, std::vector<const TExpr*>& indexes) const {
  // A[i][j] is Index(Index(A, [i]), [j]), so the walk collects the [j] group first; reading the
  // groups in reverse gives i, j. A[i, j] is a single group holding i and j.
  std::vector<const TExpr*> groups;
  const TExpr* x = &e;
  while (x->Kind == TExprKind::Index) {
    groups.push_back(x);
    x = x->Left.get();
  }
  if (groups.empty() || x->Kind != TExprKind::Name) return nullptr;
  for (auto it = groups.rbegin(); it != groups.rend(); ++it)
    for (auto& a : (*it)->Args) indexes.push_back(a.get());
  return x;
}

void TCompiler::RoutineCall(const TExpr& at, int proto, const std::vector<TExprPtr>& args, int target) {
  const TRoutineInfo& ri = FRoutines[proto];
  const size_t n = ri.ParamTypes.size();
  if (args.size() > n) ErrorAt("Too many actual parameters", at);
  // Arguments may be left out only when the first omitted parameter has a default. For f(a; b = 1;
  // c = 2) called with one argument, Defaults[1] is checked.
  if (args.size() < n && !ri.Defaults[args.size()]) ErrorAt("Not enough actual parameters", at);
  const int saved = FFreeReg;
  // A var open-array argument counts from 0 inside the routine; its value as passed is kept below the
  // callee's frame, so that the items written back count from the caller's low bound again.
  std::vector<std::pair<int, int>> rebases;  // (argument register, register of the value passed)
  // One spare register for each var open-array argument, allocated before CallBase so that it lies
  // below the call frame.
  for (size_t i = 0; i < args.size(); ++i)
    if (ri.ByRef[i] && ri.OpenArray[i]) rebases.emplace_back(0, Alloc());
  const int base = CallBase(target);
  // j walks rebases in the same order in which the spare registers were allocated.
  for (size_t i = 0, j = 0; i < n; ++i) {
    const int r = Alloc();
    if (i < args.size()) {
      // A var parameter needs a variable argument; its current value is copied into the frame and
      // written back after the call.
      if (ri.ByRef[i]) CheckLValue(*args[i]);
      ExprTo(*args[i], r);
      if (ri.ByRef[i] && ri.OpenArray[i]) {
        rebases[j].first = r;
        Emit(TInstr::ABC(OP_MOVE, rebases[j++].second, r, 0));
      }
    } else {
      TValue v;
      // A missing argument is filled with its default, folded to a constant.
      TryConst(*ri.Defaults[i], v);
      LoadConst(v, r);
    }
  }
  SetPos(at.Line, at.Col);
  // The arguments are in base+1 .. base+n and the proto index is in J; the result comes back in
  // base.
  Emit(TInstr::AJ(OP_CALL, base, proto));
  // REBASE runs for each var open-array argument after the call, pairing its frame register with
  // the value saved before the call.
  for (const auto& [arg, passed] : rebases) Emit(TInstr::ABC(OP_REBASE, arg, passed, 0));
  for (size_t i = 0; i < args.size(); ++i)
    if (ri.ByRef[i]) StoreFromReg(*args[i], base + 1 + static_cast<int>(i), ri.ParamTypes[i]);
  if (base != target) Emit(TInstr::ABC(OP_MOVE, target, base, 0));
  // Restoring FFreeReg also frees the spare registers kept for rebasing.
  FFreeReg = saved;
}

void TCompiler::BuiltinCall(const TExpr& at, int index, const std::vector<TExprPtr>& args, int target) {
  const TBuiltin& b = Builtin(index);
  const int n = static_cast<int>(args.size());
  if (n < b.MinArgs) ErrorAt("Not enough actual parameters", at);
  if (n > b.MaxArgs) ErrorAt("Too many actual parameters", at);
  const int saved = FFreeReg;
  const int base = CallBase(target);
  for (int i = 0; i < n; ++i) {
    // Bit i of ByRefMask marks argument i as a variable that is written back; a mask of 1 means
    // only the first argument.
    if (b.ByRefMask & (1u << i)) CheckLValue(*args[i]);
    ExprTo(*args[i], Alloc());
  }
  SetPos(at.Line, at.Col);
  // The argument count goes in C; the result comes back in base.
  Emit(TInstr::ABC(OP_CALLB, base, index, n));
  for (int i = 0; i < n; ++i)
    if (b.ByRefMask & (1u << i)) StoreFromReg(*const_cast<TExpr*>(args[i].get()), base + 1 + i, vtAny);
  if (base != target) Emit(TInstr::ABC(OP_MOVE, target, base, 0));
  FFreeReg = saved;
}

void TCompiler::HostCall(const TExpr& at, const TScriptAdapter::TFunction* f, const std::vector<TExprPtr>& args,
                         int target) {
  const int n = static_cast<int>(args.size());
  // A negative Arity skips the count checks, so any number of arguments is accepted.
  if (f->Arity >= 0 && n < f->Arity) ErrorAt("Not enough actual parameters", at);
  if (f->Arity >= 0 && n > f->Arity) ErrorAt("Too many actual parameters", at);
  // The argument count has to fit in 16 bits.
  if (n > 0xFFFF) ErrorAt("Too many actual parameters", at);
  const int saved = FFreeReg;
  const int base = CallBase(target);
  Args(args, 0, args.size());
  SetPos(at.Line, at.Col);
  // The function's index in the code's host-function table, which must also fit in 16 bits.
  const int h = HostFunc(f);
  if (h > 0xFFFF) ErrorAt("Too many host functions", at);
  Emit(TInstr::ABC(OP_CALLH, base, h, n));
  if (base != target) Emit(TInstr::ABC(OP_MOVE, target, base, 0));
  FFreeReg = saved;
}

// Integer(x), String(x), Boolean(x) ... convert like an assignment; Char(n) is the character n;
// a host class or a script type leaves the value as it is.
void TCompiler::TypeCast(const TExpr& at, const TResolved& r, const std::vector<TExprPtr>& args, int target) {
  if (args.size() != 1) ErrorAt("Type cast needs one value", at);
  // Char(65) with a non-string argument calls chr, while Char('A') with a string argument is an
  // ordinary cast.
  if (r.Kind == TResolved::BuiltinType && (at.Key == "char" || at.Key == "widechar" || at.Key == "ansichar") &&
      TypeOf(*args[0]) != vtStr) {
    BuiltinCall(at, FindBuiltin("chr"), args, target);
    return;
  }
  ExprTo(*args[0], target);
  // The target type is the built-in type, or a script type symbol's VT; a host class gives vtAny,
  // so no conversion is made.
  const TVarType vt = r.Kind == TResolved::BuiltinType ? r.VT
                      : r.Kind == TResolved::Sym    ? r.S->TypeInfo.VT
                                                    : vtAny;
  // CONV is skipped when the static type already matches, as in Integer(5).
  if (vt != vtAny && TypeOf(*args[0]) != vt) {
    SetPos(at.Line, at.Col);
    Emit(TInstr::ABC(OP_CONV, target, 0, 0, vt));
  }
}

void TCompiler::IncDec(const TExpr& at, const std::vector<TExprPtr>& args, bool inc) {
  if (args.empty()) ErrorAt("Not enough actual parameters", at);
  if (args.size() > 2) ErrorAt("Too many actual parameters", at);
  TExpr& v = *const_cast<TExpr*>(args[0].get());
  CheckLValue(v);
  const int saved = FFreeReg;
  // For a local this is the variable's own register; otherwise it is a temporary holding the
  // current value of the global or indexed item.
  const int r = ExprAny(v);
  const TResolved res = v.Kind == TExprKind::Name ? Resolve(v.Key) : TResolved();
  const bool local = res.Kind == TResolved::Sym && res.S->Kind == TSym::LocalVar;
  // A local is updated in place; anything else is computed into a temporary and stored back.
  const int t = local ? r : Alloc();
  SetPos(at.Line, at.Col);
  if (args.size() == 2) {
    // Inc(x, n) adds the evaluated step n; without a step, a constant 1 is used below.
    const int c = ExprAny(*args[1]);
    SetPos(at.Line, at.Col);
    Emit(TInstr::ABC(inc ? OP_ADD : OP_SUB, t, r, c));
  } else {
    Emit(TInstr::ABC(inc ? OP_ADDK : OP_SUBK, t, r, K16(TValue::Int(1))));
  }
  if (local) {
    // A local declared with a type other than integer or any (a real, for example) is converted
    // back to its declared type after the add.
    if (res.S->VT != vtAny && res.S->VT != vtInt) Emit(TInstr::ABC(OP_CONV, t, 0, 0, res.S->VT));
  } else {
    StoreFromReg(v, t, vtAny);
  }
  FFreeReg = saved;
}

void TCompiler::UnaryTo(const TExpr& e, int target) {
  // Unary plus is its operand unchanged.
  if (e.Op == TTok::Plus) {
    ExprTo(*e.Left, target);
    return;
  }
  const int b = ExprAny(*e.Left);
  SetPos(e.Line, e.Col);
  // Minus gives NEG; every other unary operator reaching here (not) gives NOT.
  Emit(TInstr::ABC(e.Op == TTok::Minus ? OP_NEG : OP_NOT, target, b, 0));
}

void TCompiler::SetConsTo(const TExpr& e, int target) {
  // The elements fill consecutive registers from first, and MKARR builds an array of that count:
  // [1, x, 3] uses three registers.
  const int first = FFreeReg;
  for (auto& a : e.Args) {
    if (a->Kind == TExprKind::Range) ErrorAt("Range not allowed here", *a);
    ExprTo(*a, Alloc());
  }
  SetPos(e.Line, e.Col);
  Emit(TInstr::ABC(OP_MKARR, target, first, static_cast<int>(e.Args.size())));
}

void TCompiler::BinaryTo(const TExpr& e, int target) {
  const TTok op = e.Op;
  // Decided only from static types; operands typed vtAny take the run-time path below.
  const bool boolOperands = TypeOf(*e.Left) == vtBool && TypeOf(*e.Right) == vtBool;
  const bool constSet = op == TTok::KwIn && e.Right->Kind == TExprKind::SetCons;
  // CondJump jumps to the "no" list when the expression is false; falling through loads true and
  // jumps over the load of false, where the "no" list lands.
  if (((op == TTok::KwAnd || op == TTok::KwOr) && boolOperands) || constSet) {
    // a Boolean value through jumps
    std::vector<int> no;
    CondJump(e, false, no);
    Emit(TInstr::ABC(OP_LOADBOOL, target, 1, 0));
    const int end = EmitJmp();
    PatchHere(no);
    Emit(TInstr::ABC(OP_LOADBOOL, target, 0, 0));
    PatchTo(end, Here());
    return;
  }
  if (op == TTok::KwAnd || op == TTok::KwOr) {
    // decided at run time: short-circuit when the left side is a Boolean, bitwise for integers
    const int t = CallBase(target);
    ExprTo(*e.Left, t);
    SetPos(e.Line, e.Col);
    const int skip = Emit(TInstr::AJ(op == TTok::KwAnd ? OP_JAND : OP_JOR, t, 0));
    const int c = ExprAny(*e.Right);
    SetPos(e.Line, e.Col);
    Emit(TInstr::ABC(op == TTok::KwAnd ? OP_AND : OP_OR, t, t, c));
    // The skipped path lands after the combine, so t holds either the left value alone or the
    // combined result.
    PatchTo(skip, Here());
    if (t != target) Emit(TInstr::ABC(OP_MOVE, target, t, 0));
    return;
  }
  if (op == TTok::KwIs) {
    const TExpr& cls = *e.Right;
    const TResolved r = cls.Kind == TExprKind::Name ? Resolve(cls.Key) : TResolved();
    // The right side of "is" must name a host class; its class index goes in C.
    if (r.Kind != TResolved::HostClass) ErrorAt("Class name expected", cls);
    const int b = ExprAny(*e.Left);
    SetPos(e.Line, e.Col);
    Emit(TInstr::ABC(OP_IS, target, b, ClassIndex(r.Class)));
    return;
  }
  const TOp o = op == TTok::KwIn ? OP_IN : ArithOp(op);
  const int b = ExprAny(*e.Left);
  TValue k;
  // Relies on the K forms following OP_ADDK in the same order as OP_ADD..OP_MOD. A constant
  // integer, real or string on the right goes into the constant table: x * 2 becomes MULK.
  if (o >= OP_ADD && o <= OP_MOD && TryConst(*e.Right, k) && (k.Tag == tInt || k.Tag == tReal || k.Tag == tStr)) {
    SetPos(e.Line, e.Col);
    Emit(TInstr::ABC(static_cast<TOp>(o - OP_ADD + OP_ADDK), target, b, K16(k)));
    return;
  }
  const int c = ExprAny(*e.Right);
  SetPos(e.Line, e.Col);
  Emit(TInstr::ABC(o, target, b, c));
}

// ---- conditions ----

void TCompiler::CondJump(const TExpr& e, bool jumpWhen, std::vector<int>& jumps) {
  // Appends to jumps the jumps to be patched to the place reached when e equals jumpWhen;
  // otherwise control falls through.
  const int saved = FFreeReg;
  TValue v;
  // A constant condition emits either one unconditional jump or nothing, so while True has no
  // test.
  if ((e.Kind == TExprKind::Name || e.Kind == TExprKind::Binary || e.Kind == TExprKind::Unary) && TryConst(e, v) &&
      v.Tag == tBool) {
    if (v.B == jumpWhen) jumps.push_back(EmitJmp());
    return;
  }
  if (e.Kind == TExprKind::Binary) {
    if (IsComparison(e.Op)) return CompareJump(e, jumpWhen, jumps);
    if (e.Op == TTok::KwIn && e.Right->Kind == TExprKind::SetCons) return InJump(e, jumpWhen, jumps);
    const bool both = TypeOf(*e.Left) == vtBool && TypeOf(*e.Right) == vtBool;
    if (both && (e.Op == TTok::KwAnd || e.Op == TTok::KwOr)) {
      const bool isAnd = e.Op == TTok::KwAnd;
      if (jumpWhen != isAnd) {  // and->false or or->true: either side decides
        CondJump(*e.Left, jumpWhen, jumps);
        CondJump(*e.Right, jumpWhen, jumps);
      } else {
        std::vector<int> skip;
        CondJump(*e.Left, !jumpWhen, skip);
        CondJump(*e.Right, jumpWhen, jumps);
        PatchHere(skip);
      }
      return;
    }
  }
  // "not" on a Boolean flips the sense of the inner test and emits no code of its own.
  if (e.Kind == TExprKind::Unary && e.Op == TTok::KwNot && TypeOf(*e.Left) == vtBool)
    return CondJump(*e.Left, !jumpWhen, jumps);
  // Any other condition is evaluated into a register and tested with JT or JF.
  const int r = ExprAny(e);
  SetPos(e.Line, e.Col);
  jumps.push_back(Emit(TInstr::AJ(jumpWhen ? OP_JT : OP_JF, r, 0)));
  FFreeReg = saved;
}

void TCompiler::CompareJump(const TExpr& e, bool jumpWhen, std::vector<int>& jumps) {
  const int saved = FFreeReg;
  TTok op = e.Op;
  const TExpr* l = e.Left.get();
  const TExpr* r = e.Right.get();
  TValue k;
  auto usable = [](const TValue& v) { return v.Tag == tInt || v.Tag == tReal || v.Tag == tStr || v.Tag == tBool; };
  // A constant on the right is preferred; a usable constant on the left is swapped there and the
  // operator is mirrored.
  bool constant = TryConst(*r, k) && usable(k);
  if (!constant && TryConst(*l, k) && usable(k)) {
    std::swap(l, r);
    constant = true;
    switch (op) {  // mirror: 5 < x is x > 5
      case TTok::Less: op = TTok::Greater; break;
      case TTok::Greater: op = TTok::Less; break;
      case TTok::LessEq: op = TTok::GreaterEq; break;
      case TTok::GreaterEq: op = TTok::LessEq; break;
      default: break;
    }
  }
  // <> uses the equality instruction with the sense inverted.
  const int sense = (op == TTok::NotEq) ? !jumpWhen : jumpWhen;
  if (constant) {
    const int a = ExprAny(*l);
    TOp o = OP_JEQK;
    switch (op) {
      case TTok::Less: o = OP_JLTK; break;
      case TTok::LessEq: o = OP_JLEK; break;
      case TTok::Greater: o = OP_JGTK; break;
      case TTok::GreaterEq: o = OP_JGEK; break;
      default: break;
    }
    SetPos(e.Line, e.Col);
    // The comparison instruction carries the sense in its last operand, and the jump that follows
    // is the one recorded in jumps.
    Emit(TInstr::ABC(o, a, K16(k), 0, sense));
  } else {
    int a = ExprAny(*l);
    int b = ExprAny(*r);
    TOp o = OP_JEQ;
    switch (op) {
      case TTok::Less: o = OP_JLT; break;
      case TTok::LessEq: o = OP_JLE; break;
      // > and >= reuse JLT and JLE with the operands swapped: a > b is tested as b < a.
      case TTok::Greater: o = OP_JLT; std::swap(a, b); break;
      case TTok::GreaterEq: o = OP_JLE; std::swap(a, b); break;
      default: break;
    }
    SetPos(e.Line, e.Col);
    Emit(TInstr::ABC(o, a, b, 0, sense));
  }
  jumps.push_back(EmitJmp());
  FFreeReg = saved;
}

// x in [a, b..c] as comparisons; elements must be constants.
void TCompiler::InJump(const TExpr& e, bool jumpWhen, std::vector<int>& jumps) {
  const int saved = FFreeReg;
  const TExpr& set = *e.Right;
  bool allConst = true;
  for (auto& el : set.Args) {
    TValue v;
    if (el->Kind == TExprKind::Range) {
      // Range bounds must be constant even when other elements are not; a non-constant single
      // element only moves the test to run time.
      if (!TryConst(*el->Left, v)) ErrorAt("Constant expression expected", *el->Left);
      if (!TryConst(*el->Right, v)) ErrorAt("Constant expression expected", *el->Right);
    } else if (!TryConst(*el, v)) {
      allConst = false;
    }
  }
  if (!allConst) {  // the set as an array value, searched at run time
    // The result register is allocated before the operand and the set, so it stays below them.
    const int r = Alloc();
    const int a = ExprAny(*e.Left);
    const int s = Alloc();
    SetConsTo(set, s);
    SetPos(e.Line, e.Col);
    Emit(TInstr::ABC(OP_IN, r, a, s));
    jumps.push_back(Emit(TInstr::AJ(jumpWhen ? OP_JT : OP_JF, r, 0)));
    FFreeReg = saved;
    return;
  }
  // Each element gets its own test paired with a jump; the jumps that mean "in the set" are
  // gathered in hit.
  const int a = ExprAny(*e.Left);
  std::vector<int> hit;
  SetPos(e.Line, e.Col);
  for (auto& el : set.Args) {
    TValue lo, hi;
    if (el->Kind == TExprKind::Range) {
      TryConst(*el->Left, lo);
      TryConst(*el->Right, hi);
      // For a range, the first pair leaves this element when x is below lo, and the second pair
      // hits when x is at most hi. For x in [1, 5..9] with x = 7: 7 is not 1, not below 5 and at
      // most 9, so it hits.
      Emit(TInstr::ABC(OP_JLTK, a, K16(lo), 0, 1));
      const int skip = EmitJmp();
      Emit(TInstr::ABC(OP_JLEK, a, K16(hi), 0, 1));
      hit.push_back(EmitJmp());
      PatchTo(skip, Here());
    } else {
      TryConst(*el, lo);
      Emit(TInstr::ABC(OP_JEQK, a, K16(lo), 0, 1));
      hit.push_back(EmitJmp());
    }
  }
  // When jumping on "in", the hits are the jumps; otherwise falling past every element is the
  // jump, and the hits land just after it to continue.
  if (jumpWhen) {
    jumps.insert(jumps.end(), hit.begin(), hit.end());
  } else {
    jumps.push_back(EmitJmp());
    PatchHere(hit);
  }
  FFreeReg = saved;
}

}  // namespace kv::script
