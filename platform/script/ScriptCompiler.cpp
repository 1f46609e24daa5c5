// Compiler of the form-script language, first half: declarations (two passes, so routines and globals may be
// used before the line that declares them), statements and the bytecode emission helpers.
#include "script/ScriptCompiler.h"

#include <optional>
#include <unordered_set>

#include "script/ScriptLib.h"

namespace kv::script {
namespace {

// Built-in type names and what they are.
bool BuiltinType(const std::string& key, TVarType& vt) {
  // Keys are lower case, as lookups go by a name's Key. The many width and flavour aliases
  // collapse onto the four value types and vtAny, so "byte" and "uint64" both give vtInt.
  static const std::unordered_map<std::string, TVarType> types = {
      {"integer", vtInt}, {"int64", vtInt}, {"longint", vtInt}, {"cardinal", vtInt}, {"longword", vtInt},
      {"word", vtInt}, {"byte", vtInt}, {"smallint", vtInt}, {"shortint", vtInt}, {"uint64", vtInt},
      {"nativeint", vtInt},
      {"real", vtReal}, {"double", vtReal}, {"extended", vtReal}, {"single", vtReal}, {"currency", vtReal},
      {"tdatetime", vtReal}, {"tdate", vtReal}, {"ttime", vtReal}, {"comp", vtReal},
      {"string", vtStr}, {"ansistring", vtStr}, {"widestring", vtStr}, {"unicodestring", vtStr},
      {"shortstring", vtStr}, {"char", vtStr}, {"ansichar", vtStr}, {"widechar", vtStr},
      {"boolean", vtBool}, {"bytebool", vtBool}, {"wordbool", vtBool}, {"longbool", vtBool},
      {"variant", vtAny}, {"olevariant", vtAny}, {"tobject", vtAny}, {"pointer", vtAny},
  };
  // On a miss VT is left untouched and only false is reported.
  auto it = types.find(key);
  if (it == types.end()) return false;
  vt = it->second;
  return true;
}

}  // namespace

// Lets code outside this file recognise built-in type names through the same table.
bool IsBuiltinTypeName(const std::string& key, TVarType& vt) { return BuiltinType(key, vt); }

// Instructions one routine may have.
constexpr size_t MaxRoutineCode = size_t{1} << 18;

// Always throws, so no statement after a call to it runs. The position comes from an AST node or
// the current SetPos.
void TCompiler::Error(const std::string& msg, int line, int col) { throw EScriptError(msg, line, col); }

// ---- emission ----

int TCompiler::Emit(TInstr i) {
  // finally parts are compiled again at each Break, Continue and Exit that leaves them, which nested finally
  // parts can multiply: the size of a routine is capped
  if (FP->Code.size() >= MaxRoutineCode) Error("Routine too complex", FLine, FCol);
  // Pos grows in step with Code, so every instruction index maps to the source position last set
  // by SetPos. The returned index is what PatchTo later fills.
  FP->Code.push_back(i);
  FP->Pos.push_back(TPos{FLine, FCol});
  return static_cast<int>(FP->Code.size()) - 1;
}

// Emits an unconditional jump with offset 0 as a placeholder, to be filled by PatchTo or PatchHere
// once the target is known.
int TCompiler::EmitJmp() { return Emit(TInstr::AJ(OP_JMP, 0, 0)); }

// Offsets count from the instruction after the jump. A jump at 10 to 15 stores 4; a jump at 20
// back to 5 stores -16, kept as its two's-complement bits in BC and read back by J().
void TCompiler::PatchTo(int jmp, int target) { FP->Code[jmp].BC = static_cast<uint32_t>(target - (jmp + 1)); }

// Points every pending jump at the next instruction to be emitted and empties the list so it can
// be reused.
void TCompiler::PatchHere(std::vector<int>& jumps) {
  for (int j : jumps) PatchTo(j, Here());
  jumps.clear();
}

// Shares one constant slot per distinct value within the routine. The key starts with the tag
// byte, so an integer and a real with the same bits get different keys.
int TCompiler::Const(const TValue& v) {
  std::string key;
  key += static_cast<char>(v.Tag);
  switch (v.Tag) {
    case tInt: case tReal: case tBool: key.append(reinterpret_cast<const char*>(&v.I), sizeof v.I); break;
    case tStr: key += v.Text(); break;
    default: key.clear(); break;  // arrays and the rest are not shared
  }
  // An empty key (arrays and other tags) means the value always gets a fresh slot.
  if (!key.empty()) {
    auto it = FConstIndex.find(key);
    if (it != FConstIndex.end()) return it->second;
  }
  FP->Consts.push_back(v);
  const int k = static_cast<int>(FP->Consts.size()) - 1;
  if (!key.empty()) FConstIndex.emplace(std::move(key), k);
  return k;
}

// A constant index for a 16-bit operand.
int TCompiler::K16(const TValue& v) {
  // Used for constants that go into a 16-bit B or C operand, where an index above 0xFFFF cannot be
  // encoded.
  const int k = Const(v);
  if (k > 0xFFFF) Error("Routine too complex", FLine, FCol);
  return k;
}

// Registers are handed out as a stack: Stmt and StoreFromReg reset FFreeReg afterwards, so MaxRegs
// records the high-water mark the frame needs. The 0xFF00 ceiling keeps every register below
// NoReg.
int TCompiler::Alloc(int n) {
  const int r = FFreeReg;
  FFreeReg += n;
  if (FFreeReg > FP->MaxRegs) FP->MaxRegs = FFreeReg;
  if (FFreeReg >= 0xFF00) Error("Routine too complex", FLine, FCol);
  return r;
}

int TCompiler::HostSlot() {
  // Once the slot count reaches NoReg, NoReg itself is returned instead of a new slot.
  if (FP->HostSlots.size() >= NoReg) return NoReg;
  FP->HostSlots.push_back(nullptr);
  return static_cast<int>(FP->HostSlots.size() - 1);
}

int TCompiler::HostFunc(const TScriptAdapter::TFunction* f) {
  // Host functions and classes get one index each for the whole program, reused by every call
  // site. These maps are not reset per routine.
  auto [it, added] = FHostFuncIndex.emplace(f, static_cast<int>(FCode.HostFuncs.size()));
  if (added) FCode.HostFuncs.push_back(f);
  return it->second;
}

int TCompiler::ClassIndex(const TScriptClass* c) {
  auto [it, added] = FClassIndex.emplace(c, static_cast<int>(FCode.Classes.size()));
  if (added) FCode.Classes.push_back(c);
  return it->second;
}

// ---- declarations ----

TTypeInfo TCompiler::ResolveType(const TTypeRef& t) {
  TTypeInfo info;
  if (!t.IsArray) {
    info.Name = t.Name;
    TVarType vt;
    // A declared type symbol is checked first, so it comes before built-in names and host classes
    // with the same key.
    if (const TSym* s = LookupSym(t.Key); s && s->Kind == TSym::Type) return s->TypeInfo;
    if (BuiltinType(t.Key, vt)) {
      info.VT = vt;
      info.Default = DefaultOf(vt);
      return info;
    }
    if (const TScriptClass* c = FAdapter.FindClass(t.Key)) {
      info.Class = c;
      info.Default = TValue::Of(tNil);
      return info;
    }
    // The name exception is accepted as a type with a nil default and no class of its own.
    if (t.Key == "exception") {
      info.Default = TValue::Of(tNil);
      return info;
    }
    Error("Undeclared type '" + t.Name + "'", t.Line, t.Col);
  }
  // Element types resolve recursively, and the whole array default is built here from the
  // element's default.
  const TTypeInfo elem = ResolveType(*t.Elem);
  info.VT = vtArr;
  info.Name = "array of " + elem.Name;
  info.Default = ArrayValue(t, 0, elem, 1);
  return info;
}

// The starting value of an array type: every item the element's default (arrays of arrays for several ranges).
TValue TCompiler::ArrayValue(const TTypeRef& t, size_t dim, const TTypeInfo& elem, int depth) {
  // Depth counts one per dimension built, so a type with more than MaxArrayDepth ranges is
  // refused.
  if (depth > MaxArrayDepth) Error("Array type nested too deeply", t.Line, t.Col);
  TValue r = DefaultOf(vtArr);
  TArrObj* a = r.A();
  // Past the last range, or with no ranges at all, the array is empty and only its element type is
  // set.
  if (dim >= t.Ranges.size()) {  // open or dynamic: empty
    a->ElemType = elem.VT;
    return r;
  }
  TValue lo, hi;
  if (!TryConst(*t.Ranges[dim].first, lo) || lo.Tag != tInt)
    ErrorAt("Constant integer expected", *t.Ranges[dim].first);
  if (!TryConst(*t.Ranges[dim].second, hi) || hi.Tag != tInt)
    ErrorAt("Constant integer expected", *t.Ranges[dim].second);
  if (hi.I < lo.I) ErrorAt("Upper bound less than lower bound", *t.Ranges[dim].second);
  // The span is checked before adding 1. For array[1..10], hi - lo = 9, giving n = 10 items with
  // Low = 1.
  if (hi.I - lo.I >= MaxArrayItems) ErrorAt("Array too large", *t.Ranges[dim].second);
  const int64_t n = hi.I - lo.I + 1;
  a->Low = lo.I;
  const bool last = dim + 1 == t.Ranges.size();
  // For several ranges each item is the default of the next dimension, built first. For
  // array[1..3, 0..1] of Integer the inner call adds 2 to FDeclaredItems, then this one adds 3,
  // giving three rows of two integers.
  TValue item = last ? elem.Default : ArrayValue(t, dim + 1, elem, depth + 1);
  a->ElemType = last ? elem.VT : vtArr;
  a->Depth = 1 + ArrayDepth(item);
  FDeclaredItems += n;  // rows of several dimensions share one default until written
  if (FDeclaredItems > MaxDeclaredItems) Error("Arrays too large", t.Line, t.Col);
  a->Items.assign(static_cast<size_t>(n), item);  // items share the default until written (copy on write)
  return r;
}

// The value of a constant declaration or an initialised variable, converted to its type.
TValue TCompiler::ConstValue(const TExpr& e, const TTypeInfo* type) {
  // An array constant takes its shape from the declared type's default. A fixed array requires
  // exactly as many elements as it has items; an open or dynamic one (no items) takes any count.
  if (e.Kind == TExprKind::ArrayConst) {
    if (!type || type->VT != vtArr) ErrorAt("Array constant needs an array type", e);
    TValue r = type->Default;
    TArrObj* proto = r.A();
    const bool open = proto->Items.empty();
    if (!open && proto->Items.size() != e.Args.size())
      ErrorAt("Number of elements (" + std::to_string(e.Args.size()) + ") differs from declaration (" +
                  std::to_string(proto->Items.size()) + ")",
              e);
    std::vector<TValue> items;
    for (size_t i = 0; i < e.Args.size(); ++i) {
      const TExpr& x = *e.Args[i];
      // A nested constant fills one row. It needs a fixed outer array whose item is itself an
      // array, and that item serves as the row's type, so the row's size is checked in turn.
      if (x.Kind == TExprKind::ArrayConst) {
        if (open || proto->Items[i].Tag != tArr) ErrorAt("Too many dimensions in array constant", x);
        TTypeInfo row;
        row.VT = vtArr;
        row.Default = proto->Items[i];
        items.push_back(ConstValue(x, &row));
      } else {
        // Each scalar element must fold to a constant and is converted to the element type. A
        // conversion fault becomes a compile error at that element.
        TValue v;
        if (!TryConst(x, v)) ErrorAt("Constant expression expected", x);
        try {
          ConvertTo(v, proto->ElemType);
        } catch (const TFault& f) {
          ErrorAt(f.Message, x);
        }
        items.push_back(std::move(v));
      }
    }
    // The result is a fresh array carrying the declared low bound, element type and depth, holding
    // the converted items.
    TValue out = DefaultOf(vtArr);
    out.A()->Low = proto->Low;
    out.A()->ElemType = proto->ElemType;
    out.A()->Depth = proto->Depth;
    out.A()->Items = std::move(items);
    return out;
  }
  // Without a type, as for an untyped constant, the folded value keeps its own type.
  TValue v;
  if (!TryConst(e, v)) ErrorAt("Constant expression expected", e);
  if (type) {
    try {
      ConvertTo(v, type->VT);
    } catch (const TFault& f) {
      ErrorAt(f.Message, e);
    }
  }
  return v;
}

void TCompiler::Declare(std::vector<TDecl>& decls, bool global) {
  // Global and local declarations go into separate tables. A key already in the chosen table is
  // reported as redeclared.
  auto& table = global ? FGlobals : FLocals;
  auto add = [&](const TDeclName& n, TSym s) {
    if (table.count(n.Key)) Error("Identifier redeclared: '" + n.Name + "'", n.Line, n.Col);
    table.emplace(n.Key, std::move(s));
  };
  for (TDecl& d : decls) {
    switch (d.Kind) {
      case TDecl::Const: {
        TSym s{TSym::Const};
        // A typed constant is converted to its type and records that type's VT. An untyped one
        // leaves VT at its default.
        if (d.ConstDecl.Type) {
          const TTypeInfo t = ResolveType(*d.ConstDecl.Type);
          s.Value = ConstValue(*d.ConstDecl.Value, &t);
          s.VT = t.VT;
        } else {
          s.Value = ConstValue(*d.ConstDecl.Value, nullptr);
        }
        add(d.ConstDecl.Name, std::move(s));
        break;
      }
      case TDecl::Type: {
        TSym s{TSym::Type};
        s.TypeInfo = ResolveType(*d.TypeDecl.Type);
        // The alias takes the declared name, so messages and "array of" names show it rather than
        // the underlying type.
        s.TypeInfo.Name = d.TypeDecl.Name.Name;
        add(d.TypeDecl.Name, std::move(s));
        break;
      }
      case TDecl::Var: {
        const TTypeInfo t = ResolveType(*d.VarDecl.Type);
        // The initial value is computed once and given to every name of this declaration.
        TValue init = d.VarDecl.Init ? ConstValue(*d.VarDecl.Init, &t) : t.Default;
        for (const TDeclName& n : d.VarDecl.Names) {
          TSym s{global ? TSym::GlobalVar : TSym::LocalVar};
          s.VT = t.VT;
          if (global) {
            s.Index = static_cast<int>(FCode.Globals.size());
            // Global indexes go into 16-bit operands (GETGI and SETGI take them in B or A), so the
            // count stops below 0xFFFF.
            if (s.Index >= 0xFFFF) Error("Too many global variables", n.Line, n.Col);
            FCode.Globals.push_back(TGlobal{n.Name, t.VT, init});
            FCode.GlobalIndex.emplace(n.Key, s.Index);
          } else {
            // Locals are declared before the body is compiled, so their registers follow the
            // parameters and FVarRegs marks where temporaries begin. StoreFromReg relies on that
            // boundary.
            s.Index = Alloc();
            FVarRegs = FFreeReg;
            FP->Init.resize(FFreeReg);
            FP->Init[s.Index] = init;
          }
          add(n, std::move(s));
        }
        break;
      }
      // Routines are registered during this pass, but their bodies are compiled only after all
      // declarations.
      case TDecl::Routine: DeclareRoutine(*d.RoutineDecl); break;
    }
  }
}

void TCompiler::DeclareRoutine(TRoutine& r) {
  auto it = FGlobals.find(r.Name.Key);
  // A second declaration of a routine pairs a forward declaration with its body. Only one may have
  // a body, and the parameter count and function-or-procedure kind must match. Parameter types
  // stay those of the first declaration.
  if (it != FGlobals.end()) {
    if (it->second.Kind != TSym::Routine) Error("Identifier redeclared: '" + r.Name.Name + "'", r.Name.Line, r.Name.Col);
    TRoutineInfo& ri = FRoutines[it->second.Index];
    if (ri.Body && r.Body) Error("Identifier redeclared: '" + r.Name.Name + "'", r.Name.Line, r.Name.Col);
    if (ri.Decl->Params.size() != r.Params.size() || ri.Decl->IsFunction != r.IsFunction)
      Error("Declaration of '" + r.Name.Name + "' differs from previous declaration", r.Name.Line, r.Name.Col);
    if (r.Body) ri.Body = &r;
    return;
  }
  // The proto index doubles as the index into FRoutines, since both grow together here. The main
  // block's proto is appended only after all routines.
  const int index = static_cast<int>(FCode.Protos.size());
  auto p = std::make_unique<TProto>();
  p->Name = r.Name.Name;
  p->IsFunction = r.IsFunction;
  p->NumParams = static_cast<int>(r.Params.size());
  TRoutineInfo ri;
  ri.Decl = &r;
  ri.Body = r.Body ? &r : nullptr;
  bool defaults = false;
  for (TParam& prm : r.Params) {
    TTypeInfo t;
    if (prm.Type) t = ResolveType(*prm.Type);
    ri.ParamTypes.push_back(t.VT);
    ri.ByRef.push_back(prm.ByRef);
    // An array type without bounds (fixed arrays always have items) makes an open-array parameter.
    ri.OpenArray.push_back(t.VT == vtArr && t.Default.A()->Items.empty());
    // Bit i marks parameter i+1 as var. From the 65th parameter on, bit 63 is set whatever the
    // parameter is: parameter 70 gives min(69, 63) = 63.
    if (prm.ByRef || ri.ByRef.size() > 64) p->ByRefMask |= uint64_t{1} << std::min<size_t>(ri.ByRef.size() - 1, 63);
    if (prm.Default) {
      if (prm.ByRef) Error("Default value not allowed for a var parameter", prm.Name.Line, prm.Name.Col);
      TValue v;
      if (!TryConst(*prm.Default, v)) ErrorAt("Constant expression expected", *prm.Default);
      // NumRequired is fixed at the first parameter with a default. For (a, b, c = 1, d = 2) it is
      // 2, and Defaults holds 1 and 2 in order.
      if (!defaults) p->NumRequired = static_cast<int>(ri.ByRef.size()) - 1;
      p->Defaults.push_back(std::move(v));
      defaults = true;
    } else if (defaults) {
      Error("Default value required for '" + prm.Name.Name + "'", prm.Name.Line, prm.Name.Col);
    }
    ri.Defaults.push_back(prm.Default.get());
  }
  if (r.ResultType) {
    ri.Result = ResolveType(*r.ResultType);
    ri.ResultType = ri.Result.VT;
  }
  // With no defaults, all parameters are required.
  if (!defaults) p->NumRequired = p->NumParams;
  p->ParamTypes = ri.ParamTypes;
  // Only the proto records open-array parameters as vtOpenArr. FRoutines keeps vtArr, which
  // CompileRoutine gives the parameter's local symbol.
  for (size_t i = 0; i < ri.OpenArray.size(); ++i)
    if (ri.OpenArray[i]) p->ParamTypes[i] = vtOpenArr;
  FCode.Protos.push_back(std::move(p));
  FCode.Routines.emplace(r.Name.Key, index);
  FRoutines.push_back(std::move(ri));
  TSym s{TSym::Routine};
  s.Index = index;
  s.VT = FRoutines.back().ResultType;
  FGlobals.emplace(r.Name.Key, std::move(s));
}

void TCompiler::Module(TModule& m) {
  // Each unit in uses must be one of the standard names here or one the host adapter reports.
  for (const TDeclName& u : m.Uses) {
    static const std::unordered_set<std::string> standard = {"system", "sysutils", "math", "dateutils",
                                                            "strutils", "variants", "classes"};
    if (!standard.count(u.Key) && !FAdapter.HasUnit(u.Key))
      Error("Unit '" + u.Name + "' not found", u.Line, u.Col);
  }
  // First pass: every global, constant, type and routine signature is entered before any body is
  // compiled, so a body may use names declared below it.
  Declare(m.Decls, true);
  // A forward declaration that never received a body is an error before anything is compiled.
  for (size_t i = 0; i < FRoutines.size(); ++i) {
    if (!FRoutines[i].Body) {
      const TDeclName& n = FRoutines[i].Decl->Name;
      Error("Unsatisfied forward declaration: '" + n.Name + "'", n.Line, n.Col);
    }
  }
  // Second pass: bodies are compiled in declaration order, and the main block last.
  for (size_t i = 0; i < FRoutines.size(); ++i) CompileRoutine(static_cast<int>(i));
  if (m.Main) CompileMain(*m.Main);
}

// Resets per-routine state. R[0] is Result and R[1..NumParams] are the parameters, so allocation
// starts after them. Constants are pooled per proto, hence FConstIndex is cleared.
void TCompiler::Begin(TProto* p, const TRoutineInfo* ri) {
  FP = p;
  FRI = ri;
  FLocals.clear();
  FConstIndex.clear();
  FLoops.clear();
  FTries.clear();
  FExceptRegs.clear();
  FFreeReg = 1 + p->NumParams;
  FVarRegs = FFreeReg;
  p->MaxRegs = FFreeReg;
  p->Init.assign(FFreeReg, TValue());
}

// A trailing RETURN ends a body that falls off its end. Init is cut back to the variable
// registers, so temporaries get no starting value.
void TCompiler::Finish() {
  Emit(TInstr::AJ(OP_RETURN, 0, 0));
  FP->Init.resize(FVarRegs);
}

void TCompiler::CompileRoutine(int proto) {
  const TRoutineInfo& ri = FRoutines[proto];
  TRoutine& r = *ri.Body;
  TProto* p = FCode.Protos[proto].get();
  Begin(p, &ri);
  SetPos(r.Name.Line, r.Name.Col);
  // A function's Result starts at its type's default; a procedure's R[0] is left unassigned.
  p->Init[0] = r.IsFunction ? ri.Result.Default : TValue();
  for (size_t i = 0; i < r.Params.size(); ++i) {
    const TDeclName& n = r.Params[i].Name;
    // Parameter names must be distinct. Locals declared later are checked against them by Declare,
    // since they share FLocals.
    if (FLocals.count(n.Key)) Error("Identifier redeclared: '" + n.Name + "'", n.Line, n.Col);
    TSym s{TSym::LocalVar};
    s.Index = 1 + static_cast<int>(i);
    s.VT = ri.ParamTypes[i];
    FLocals.emplace(n.Key, std::move(s));
  }
  // Result names register 0 and sits in FLocals, so a local named result is reported as
  // redeclared.
  if (r.IsFunction) {
    TSym s{TSym::LocalVar};
    s.Index = 0;
    s.VT = ri.ResultType;
    FLocals.emplace("result", s);
  }
  Declare(r.Decls, false);
  Stmt(*r.Body);
  Finish();
}

void TCompiler::CompileMain(TStmt& body) {
  auto p = std::make_unique<TProto>();
  p->Name = "<main>";
  // The main block has no routine info (FRI stays null), which is how Exit with a value is refused
  // there.
  FCode.MainProto = static_cast<int>(FCode.Protos.size());
  FCode.Protos.push_back(std::move(p));
  Begin(FCode.Protos.back().get(), nullptr);
  SetPos(body.Line, body.Col);
  Stmt(body);
  Finish();
}

// ---- statements ----

void TCompiler::Stmts(std::vector<TStmtPtr>& list) {
  for (auto& s : list) Stmt(*s);
}

void TCompiler::Stmt(TStmt& s) {
  // Each statement starts and ends with the same free register, so the next statement reuses its
  // temporaries.
  const int saved = FFreeReg;
  SetPos(s.Line, s.Col);
  switch (s.Kind) {
    case TStmtKind::Empty: break;
    case TStmtKind::Compound: Stmts(s.Body); break;
    case TStmtKind::Assign: Assign(*s.Target, *s.Expr); break;
    case TStmtKind::Call: CallStmt(s); break;
    case TStmtKind::If: IfStmt(s); break;
    case TStmtKind::Case: CaseStmt(s); break;
    case TStmtKind::For: ForStmt(s); break;
    case TStmtKind::While: WhileStmt(s); break;
    case TStmtKind::Repeat: RepeatStmt(s); break;
    case TStmtKind::Try: TryStmt(s); break;
    case TStmtKind::Raise: RaiseStmt(s); break;
    case TStmtKind::Break:
    case TStmtKind::Continue: {
      // Break and Continue first leave the try blocks opened inside the innermost loop, running
      // their finally parts. They then record a jump that the loop patches to its end or its
      // continue point.
      if (FLoops.empty()) Error("BREAK or CONTINUE outside of loop", s.Line, s.Col);
      UnwindTries(FLoops.back().TryDepth);
      // The position is set again because inlined finally parts change it.
      SetPos(s.Line, s.Col);
      const int j = EmitJmp();
      (s.Kind == TStmtKind::Break ? FLoops.back().Breaks : FLoops.back().Continues).push_back(j);
      break;
    }
    case TStmtKind::Exit:
      // Exit with a value stores it in R[0], converted when its static type differs from the
      // declared result type, then leaves every open try block before returning.
      if (s.Expr) {
        if (!FRI || !FRI->Body->IsFunction) Error("Exit with a value is only allowed in a function", s.Line, s.Col);
        ExprTo(*s.Expr, 0);
        if (FRI->ResultType != vtAny && TypeOf(*s.Expr) != FRI->ResultType)
          Emit(TInstr::ABC(OP_CONV, 0, 0, 0, FRI->ResultType));
      }
      UnwindTries(0);
      SetPos(s.Line, s.Col);
      Emit(TInstr::AJ(OP_RETURN, 0, 0));
      break;
  }
  FFreeReg = saved;
}

// Leaves the try blocks entered since depth DownTo: pops their handlers and runs their finally parts.
void TCompiler::UnwindTries(size_t downTo) {
  // Works from the innermost try outwards; an except block only needs its handler popped.
  for (size_t i = FTries.size(); i > downTo; --i) {
    const TTry t = FTries[i - 1];
    Emit(TInstr::AJ(OP_ENDTRY, 0, 0));
    if (t.IsFinally) {
      // While the finally part compiles, this try and those inside it are removed from FTries, so
      // a Break or Exit in the finally part unwinds only the outer ones. They are restored
      // afterwards.
      std::vector<TTry> saved(FTries.begin() + static_cast<long>(i - 1), FTries.end());
      FTries.resize(i - 1);
      Stmts(*const_cast<std::vector<TStmtPtr>*>(t.FinallyBody));
      FTries.insert(FTries.end(), saved.begin(), saved.end());
    }
  }
}

void TCompiler::Assign(TExpr& target, TExpr& value) {
  // A local target takes the value straight into its register, saving a move. Other targets
  // compute into a scratch register and go through StoreFromReg.
  if (target.Kind == TExprKind::Name) {
    const TResolved r = Resolve(target.Key);
    const TSym* s = r.Kind == TResolved::Sym ? r.S : nullptr;
    // inside a function, its own name on the left is its Result
    if (s && s->Kind == TSym::Routine && FRI && FRI->Body->IsFunction && FP == FCode.Protos[s->Index].get())
      s = LookupSym("result");
    if (s && s->Kind == TSym::LocalVar) {
      ExprTo(value, s->Index);
      if (s->VT != vtAny && TypeOf(value) != s->VT) {
        SetPos(target.Line, target.Col);
        ConvertReg(s->Index, s->VT);
      }
      return;
    }
  }
  const int r = ExprAny(value);
  StoreFromReg(target, r, TypeOf(value));
}

// Converts register Reg to a declared type. When the value was just computed into Reg by an arithmetic
// instruction, that instruction converts its own result (its K operand) and no CONV is needed.
void TCompiler::ConvertReg(int reg, TVarType type) {
  if (!FP->Code.empty()) {
    TInstr& last = FP->Code.back();
    // OP_ADD through OP_MODK covers both the register and the constant forms, and an instruction
    // whose K is already set keeps it. For example, x := a / b with x Integer emits DIV with K =
    // vtInt instead of DIV followed by CONV.
    if (last.Op >= OP_ADD && last.Op <= OP_MODK && last.A == reg && last.K == 0) {
      last.K = type;
      return;
    }
  }
  Emit(TInstr::ABC(OP_CONV, reg, 0, 0, type));
}

// Stores register Reg (holding a value of static type Type) into an assignable expression.
void TCompiler::StoreFromReg(TExpr& target, int reg, TVarType type) {
  SetPos(target.Line, target.Col);
  const int saved = FFreeReg;
  std::vector<const TExpr*> idx;
  if (target.Kind == TExprKind::Name) {
    const TResolved r = Resolve(target.Key);
    const TSym* s = r.Kind == TResolved::Sym ? r.S : nullptr;
    if (s && s->Kind == TSym::Routine && FRI && FRI->Body->IsFunction && FP == FCode.Protos[s->Index].get())
      s = LookupSym("result");
    if (s && s->Kind == TSym::LocalVar) {
      // The conversion works in place. For r := i, with r Real and i Integer, i's register is
      // copied to a temporary, converted there, then moved into r.
      if (s->VT != vtAny && type != s->VT) {
        if (reg < FVarRegs) {  // never convert another variable in place
          const int t = Alloc();
          Emit(TInstr::ABC(OP_MOVE, t, reg, 0));
          reg = t;
        }
        Emit(TInstr::ABC(OP_CONV, reg, 0, 0, s->VT));
      }
      if (reg != s->Index) Emit(TInstr::ABC(OP_MOVE, s->Index, reg, 0));
    } else if (s && s->Kind == TSym::GlobalVar) {
      // SETG converts to the global's declared type itself, so no CONV is emitted.
      Emit(TInstr::AJ(OP_SETG, reg, s->Index));
    } else if (r.Kind == TResolved::Unresolved) {
      // Inside a routine an unresolved Result is refused. In the main block, FRI is null and it
      // falls through to the host like any other name.
      if (target.Key == "result" && FRI) ErrorAt("'Result' is only available in functions", target);
      // The value is copied to a fresh register because SETX reads it from A, with any indexes in
      // the registers after it.
      const int base = Alloc();
      Emit(TInstr::ABC(OP_MOVE, base, reg, 0));
      Emit(TInstr::ABC(OP_SETX, base, K16(TValue::Str(target.Str)), HostSlot(), 0));
    } else {
      ErrorAt("Left side cannot be assigned to", target);
    }
  } else if (const TExpr* var = IndexedVar(target, idx)) {
    const TResolved r = Resolve(var->Key);
    // Index counts share K with flag bits, so at most KCountMask indexes fit.
    if (idx.size() > KCountMask) ErrorAt("Too many indexes", target);
    if (r.Kind == TResolved::Unresolved) {
      if (idx.size() != 1) ErrorAt("Only one index allowed for '" + var->Str + "'", target);
      // Host names take one index: base holds the value and base+1 the index, matching SETX's
      // layout.
      const int base = Alloc(2);
      Emit(TInstr::ABC(OP_MOVE, base, reg, 0));
      ExprTo(*idx[0], base + 1);
      SetPos(target.Line, target.Col);
      Emit(TInstr::ABC(OP_SETX, base, K16(TValue::Str(var->Str)), HostSlot(), 1));
    } else {
      if (r.Kind != TResolved::Sym || (r.S->Kind != TSym::LocalVar && r.S->Kind != TSym::GlobalVar))
        ErrorAt("Left side cannot be assigned to", target);
      // The indexes go to consecutive registers starting at first, K of them.
      const int first = IndexRegs(idx);
      SetPos(target.Line, target.Col);
      const int k = static_cast<int>(idx.size());
      if (r.S->Kind == TSym::LocalVar)
        Emit(TInstr::ABC(OP_SETINDEX, r.S->Index, first, reg, k));
      else
        Emit(TInstr::ABC(OP_SETGI, r.S->Index, first, reg, k));
    }
  } else if (target.Kind == TExprKind::Member && !target.Parens) {
    // Builds the SETM frame: base is the object, base+1..base+n the indexes, base+n+1 the value. A
    // member with parentheses is a call and cannot be assigned.
    const int n = static_cast<int>(target.Args.size());
    if (n > KCountMask) ErrorAt("Too many indexes", target);
    const int base = Alloc(n + 2);
    // FFreeReg is moved before each part, so that part's temporaries start just past its own slot
    // and cannot overwrite a slot already filled.
    FFreeReg = base + 1;
    ExprTo(*target.Left, base);
    for (int i = 0; i < n; ++i) {
      FFreeReg = base + 1 + i;
      Alloc();
      ExprTo(*target.Args[i], base + 1 + i);
    }
    FFreeReg = base + n + 2;
    SetPos(target.Line, target.Col);
    Emit(TInstr::ABC(OP_MOVE, base + n + 1, reg, 0));
    // Each assignment site gets its own member cache slot, filled at run time. Its index must fit
    // the 16-bit C operand.
    const int slot = static_cast<int>(FP->Caches.size());
    FP->Caches.emplace_back();
    if (slot >= 0xFFFF) ErrorAt("Routine too complex", target);
    Emit(TInstr::ABC(OP_SETM, base, K16(TValue::Str(target.Str)), slot, n));
  } else {
    ErrorAt("Left side cannot be assigned to", target);
  }
  FFreeReg = saved;
}

void TCompiler::CallStmt(TStmt& s) {
  const TExpr& e = *s.Expr;
  const TExpr* callee = e.Kind == TExprKind::Call ? e.Left.get() : &e;
  if (callee->Kind == TExprKind::Name) {
    const TResolved r = Resolve(callee->Key);
    // inc and dec are compiled by IncDec, with or without parentheses.
    if (r.Kind == TResolved::Builtin && (callee->Key == "inc" || callee->Key == "dec")) {
      static const std::vector<TExprPtr> none;
      IncDec(e, e.Kind == TExprKind::Call ? e.Args : none, callee->Key == "inc");
      return;
    }
    // Only calls make statements: routines, host functions and built-ins by name, or member
    // accesses. A plain variable or other expression is refused.
    const bool callable = r.Kind == TResolved::HostFunc || r.Kind == TResolved::Builtin ||
                          (r.Kind == TResolved::Sym && r.S->Kind == TSym::Routine);
    if (!callable) {
      if (r.Kind == TResolved::Unresolved) ErrorAt("Undeclared identifier '" + callee->Str + "'", *callee);
      ErrorAt("Statement expected, but expression found", e);
    }
  } else if (e.Kind != TExprKind::Member) {
    ErrorAt("Statement expected, but expression found", e);
  }
  // The call's result lands in a scratch register and is then discarded.
  const int t = Alloc();
  ExprTo(e, t);
}

void TCompiler::IfStmt(TStmt& s) {
  std::vector<int> otherwise;
  // The jumps collected in otherwise are taken when the condition is false. Without an else they
  // lead past the then part.
  CondJump(*s.Expr, false, otherwise);
  if (s.Then) Stmt(*s.Then);
  if (s.Else) {
    const int end = EmitJmp();
    PatchHere(otherwise);
    Stmt(*s.Else);
    PatchTo(end, Here());
  } else {
    PatchHere(otherwise);
  }
}

void TCompiler::CaseStmt(TStmt& s) {
  // The selector is evaluated once. Each arm's labels are tried in order, and the first arm with a
  // match wins.
  const int sel = ExprAny(*s.Expr);
  std::vector<int> ends;
  for (TCaseArm& arm : s.Arms) {
    std::vector<int> match;
    for (auto& label : arm.Labels) {
      SetPos(label->Line, label->Col);
      if (label->Kind == TExprKind::Range) {
        TValue lo, hi;
        if (!TryConst(*label->Left, lo)) ErrorAt("Constant expression expected", *label->Left);
        if (!TryConst(*label->Right, hi)) ErrorAt("Constant expression expected", *label->Right);
        // in range: not (sel < lo) and not (sel > hi)
        Emit(TInstr::ABC(OP_JLTK, sel, K16(lo), 0, 1));
        // Trace with label 1..9. Selector 5 is not below 1, so the skip jump is passed over, and 5
        // <= 9 takes the match jump. Selector 12 fails the second test and lands where skip
        // points, at the next label.
        const int skip = EmitJmp();
        Emit(TInstr::ABC(OP_JLEK, sel, K16(hi), 0, 1));
        match.push_back(EmitJmp());
        PatchTo(skip, Here());
      } else {
        TValue v;
        if (!TryConst(*label, v)) ErrorAt("Constant expression expected", *label);
        // A single value matches by equality through the jump after it.
        Emit(TInstr::ABC(OP_JEQK, sel, K16(v), 0, 1));
        match.push_back(EmitJmp());
      }
    }
    // No label matched: jump over the body to the next arm's tests. The else part follows the last
    // arm.
    const int next = EmitJmp();
    PatchHere(match);
    if (arm.Body) Stmt(*arm.Body);
    ends.push_back(EmitJmp());
    PatchTo(next, Here());
  }
  if (s.HasElse) Stmts(s.ElseBody);
  PatchHere(ends);
}

void TCompiler::LoopBody(TStmt& body, TLoop& loop) {
  // Records how many try blocks were open on entry, so Break and Continue unwind only those opened
  // inside this loop. The loop is moved back out so the caller keeps its collected jumps.
  loop.TryDepth = FTries.size();
  FLoops.push_back(std::move(loop));
  Stmt(body);
  loop = std::move(FLoops.back());
  FLoops.pop_back();
}

void TCompiler::ForStmt(TStmt& s) {
  const TExpr& v = *s.Target;
  const TResolved r = Resolve(v.Key);
  if (r.Kind != TResolved::Sym || (r.S->Kind != TSym::LocalVar && r.S->Kind != TSym::GlobalVar))
    ErrorAt(r.Kind == TResolved::Unresolved ? "Undeclared identifier '" + v.Str + "'"
                                            : "For loop control variable must be a variable",
            v);
  // The control variable must be an integer or untyped.
  if (r.S->VT != vtInt && r.S->VT != vtAny) ErrorAt("For loop control variable must be of ordinal type", v);
  const bool local = r.S->Kind == TSym::LocalVar;
  // base and base+1 hold the start and the limit, each evaluated once before the loop.
  const int base = Alloc(2);
  ExprTo(*s.From, base);
  ExprTo(*s.To, base + 1);
  SetPos(s.Line, s.Col);
  // A local control variable is written by FORPREP and FORLOOP through B. A global one gets NoReg
  // and is stored from base by a SETG at the top of each pass.
  const int varReg = local ? r.S->Index : NoReg;
  Emit(TInstr::ABC(OP_FORPREP, base, varReg, 0, s.Down ? 1 : 0));
  const int exit = EmitJmp();
  const int body = Here();
  if (!local) Emit(TInstr::AJ(OP_SETG, base, r.S->Index));
  TLoop loop;
  if (s.Then) LoopBody(*s.Then, loop);
  // Continue lands on FORLOOP, which steps and counts. The JMP after it goes back to the body
  // while steps are left.
  PatchHere(loop.Continues);
  SetPos(s.Line, s.Col);
  Emit(TInstr::ABC(OP_FORLOOP, base, varReg, 0, s.Down ? 1 : 0));
  PatchTo(EmitJmp(), body);
  // The exit jump after FORPREP and every Break lead past the loop.
  PatchTo(exit, Here());
  PatchHere(loop.Breaks);
}

void TCompiler::WhileStmt(TStmt& s) {
  // The condition is tested at the top, and Continue and the closing jump both return there.
  const int start = Here();
  std::vector<int> exits;
  CondJump(*s.Expr, false, exits);
  TLoop loop;
  if (s.Then) LoopBody(*s.Then, loop);
  for (int j : loop.Continues) PatchTo(j, start);
  SetPos(s.Line, s.Col);
  PatchTo(EmitJmp(), start);
  PatchHere(exits);
  PatchHere(loop.Breaks);
}

void TCompiler::RepeatStmt(TStmt& s) {
  const int start = Here();
  TLoop loop;
  // The repeat body is a statement list, so it is wrapped in a temporary compound statement for
  // LoopBody and moved back into the tree afterwards.
  TStmt body;
  body.Kind = TStmtKind::Compound;
  body.Line = s.Line;
  body.Col = s.Col;
  body.Body = std::move(s.Body);
  LoopBody(body, loop);
  s.Body = std::move(body.Body);
  // Continue goes to the until test, and the loop goes back to start while the condition is false.
  PatchHere(loop.Continues);
  std::vector<int> again;
  CondJump(*s.Expr, false, again);
  for (int j : again) PatchTo(j, start);
  PatchHere(loop.Breaks);
}

// try .. except: TRY exc -> handler; body; ENDTRY; JMP end; handler: the "on" clauses (EXCIS + JF each),
// else part or bare statements, or a re-raise when nothing matched.
// try .. finally: TRY exc -> fin; body; ENDTRY; LOADEMPTY exc; fin: finally part; ENDFIN exc.
void TCompiler::TryStmt(TStmt& s) {
  // exc receives the exception. The try is on FTries only while its body compiles, so an Exit, or
  // a Break or Continue leaving it, runs this finally part and pops its handler.
  const int exc = Alloc();
  const int tryAt = Emit(TInstr::AJ(OP_TRY, exc, 0, s.IsFinally ? 1 : 0));
  FTries.push_back(TTry{s.IsFinally, &s.Finally, exc});
  Stmts(s.Body);
  FTries.pop_back();
  SetPos(s.Line, s.Col);
  Emit(TInstr::AJ(OP_ENDTRY, 0, 0));
  if (s.IsFinally) {
    // On the normal path exc is cleared, so ENDFIN re-raises nothing. TRY's target is the finally
    // part, which both paths share.
    Emit(TInstr::AJ(OP_LOADEMPTY, exc, 0));
    PatchTo(tryAt, Here());
    Stmts(s.Finally);
    SetPos(s.Line, s.Col);
    Emit(TInstr::AJ(OP_ENDFIN, exc, 0));
    return;
  }
  // Normal completion jumps past the handlers.
  std::vector<int> ends{EmitJmp()};
  PatchTo(tryAt, Here());
  // FExceptRegs lets a bare raise anywhere in the except part re-raise this exception.
  FExceptRegs.push_back(exc);
  if (!s.Handlers.empty()) {
    for (THandler& h : s.Handlers) {
      SetPos(h.Line, h.Col);
      const int t = Alloc();
      // Each on clause tests the exception against its class name, and JF skips to the next
      // clause. The test register is given back at once.
      Emit(TInstr::ABC(OP_EXCIS, t, exc, K16(TValue::Str(h.ClassKey))));
      Emit(TInstr::AJ(OP_JF, t, 0));
      // next is the JF just emitted, later patched to the next clause.
      const int next = Here() - 1;
      FFreeReg = t;
      // the handler's variable names the exception register for the handler's statement only
      std::optional<TSym> shadowed;
      if (!h.VarKey.empty()) {
        if (auto it = FLocals.find(h.VarKey); it != FLocals.end()) shadowed = it->second;
        TSym v{TSym::LocalVar};
        v.Index = exc;
        FLocals.insert_or_assign(h.VarKey, v);
      }
      if (h.Body) Stmt(*h.Body);
      if (!h.VarKey.empty()) {
        if (shadowed) FLocals.insert_or_assign(h.VarKey, *shadowed);
        else FLocals.erase(h.VarKey);
      }
      ends.push_back(EmitJmp());
      PatchTo(next, Here());
    }
    if (s.HasElse) {
      Stmts(s.ElseBody);
    } else {
      SetPos(s.Line, s.Col);
      // No clause matched and there is no else part, so the exception is raised again.
      Emit(TInstr::AJ(OP_RAISE, exc, 0));
    }
  } else {
    // Without on clauses, the bare statements handle every exception.
    Stmts(s.ExceptBody);
  }
  FExceptRegs.pop_back();
  PatchHere(ends);
}

void TCompiler::RaiseStmt(TStmt& s) {
  if (!s.Expr) {
    // A bare raise needs an enclosing except part and raises its exception again, the innermost
    // one when except parts are nested.
    if (FExceptRegs.empty()) Error("Re-raising an exception is only allowed in an exception handler", s.Line, s.Col);
    Emit(TInstr::AJ(OP_RAISE, FExceptRegs.back(), 0));
    return;
  }
  const int r = ExprAny(*s.Expr);
  SetPos(s.Line, s.Col);
  Emit(TInstr::AJ(OP_RAISE, r, 0));
}

// ---- entry ----

std::unique_ptr<TCode> CompileSource(std::string_view source, const TScriptAdapter& adapter) {
  // Lexing, parsing and compiling each raise EScriptError on their first error, so no TCode is
  // returned when any stage fails.
  const std::vector<TToken> tokens = Tokenize(source);
  std::unique_ptr<TModule> module = Parse(tokens);
  auto code = std::make_unique<TCode>();
  TCompiler(adapter, *code).Module(*module);
  return code;
}

}  // namespace kv::script
