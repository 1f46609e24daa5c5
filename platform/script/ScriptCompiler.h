// Compiler of the form-script language: syntax tree to register bytecode (ScriptCode.h). Internal to the
// interpreter; ScriptCompiler.cpp holds declarations and statements, ScriptCompilerExpr.cpp expressions.
// Names resolve, in order: the routine's locals, the script's globals, constants and routines, the host
// adapter's constants, functions and classes, the built-in types, the standard library; what is left goes
// to the program's unresolved-name handlers at run time.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "script/ScriptAst.h"
#include "script/ScriptCode.h"

namespace kv::script {

struct TTypeInfo {
  TVarType VT = vtAny;
  TValue Default;                     // the value a variable of the type starts with
  std::string Name;                   // for messages
  const TScriptClass* Class = nullptr;  // a host class named as a type
};

struct TSym {
  enum TKind : uint8_t { LocalVar, Const, GlobalVar, Routine, Type } Kind;
  explicit TSym(TKind kind) : Kind(kind) {}
  int Index = 0;  // register, global or routine (proto) index
  TVarType VT = vtAny;
  TValue Value;   // constants
  TTypeInfo TypeInfo;  // Type symbols
};

struct TRoutineInfo {
  TRoutine* Decl = nullptr;  // the first heading seen
  TRoutine* Body = nullptr;  // the declaration with the body
  std::vector<TVarType> ParamTypes;
  std::vector<bool> ByRef;
  std::vector<bool> OpenArray;  // the parameter is an open array (`array of T`): it counts from 0
  std::vector<const TExpr*> Defaults;  // default values (nullptr: none)
  TVarType ResultType = vtAny;
  TTypeInfo Result;
};

// What a name stands for.
struct TResolved {
  enum TKind : uint8_t {
    Unresolved, Sym, HostFunc, HostConst, HostClass, BuiltinType, Builtin, BoolConst, ExceptionClass,
  } Kind = Unresolved;
  const TSym* S = nullptr;
  const TScriptAdapter::TFunction* HostFn = nullptr;
  const TScriptVariant* HostValue = nullptr;
  const TScriptClass* Class = nullptr;
  TVarType VT = vtAny;
  int BuiltinIndex = -1;
  bool Bool = false;
};

class TCompiler {
 public:
  TCompiler(const TScriptAdapter& adapter, TCode& code) : FAdapter(adapter), FCode(code) {}
  void Module(TModule& m);

 private:
  struct TLoop {
    std::vector<int> Breaks;
    std::vector<int> Continues;
    size_t TryDepth = 0;
  };
  struct TTry {
    bool IsFinally = false;
    const std::vector<TStmtPtr>* FinallyBody = nullptr;
    int ExcReg = 0;
  };

  const TScriptAdapter& FAdapter;
  TCode& FCode;
  std::unordered_map<std::string, TSym> FGlobals;
  std::vector<TRoutineInfo> FRoutines;  // by proto index
  std::unordered_map<const void*, int> FHostFuncIndex;
  std::unordered_map<const TScriptClass*, int> FClassIndex;
  std::unordered_map<std::string, int> FConstIndex;
  int64_t FDeclaredItems = 0;

  // the routine being compiled
  TProto* FP = nullptr;
  const TRoutineInfo* FRI = nullptr;
  std::unordered_map<std::string, TSym> FLocals;
  int FVarRegs = 1;  // registers below hold variables
  int FFreeReg = 1;
  std::vector<TLoop> FLoops;
  std::vector<TTry> FTries;
  std::vector<int> FExceptRegs;  // exception registers of the enclosing except handlers
  int FLine = 0;
  int FCol = 0;

  // ScriptCompiler.cpp: declarations, statements, emission
  [[noreturn]] void Error(const std::string& msg, int line, int col);
  [[noreturn]] void ErrorAt(const std::string& msg, const TExpr& e) { Error(msg, e.Line, e.Col); }
  void Declare(std::vector<TDecl>& decls, bool global);
  void DeclareRoutine(TRoutine& r);
  TTypeInfo ResolveType(const TTypeRef& t);
  TValue ArrayValue(const TTypeRef& t, size_t dim, const TTypeInfo& elem, int depth);
  TValue ConstValue(const TExpr& e, const TTypeInfo* type);
  void CompileRoutine(int proto);
  void CompileMain(TStmt& body);
  void Begin(TProto* p, const TRoutineInfo* ri);
  void Finish();

  void Stmt(TStmt& s);
  void Stmts(std::vector<TStmtPtr>& list);
  void Assign(TExpr& target, TExpr& value);
  void StoreFromReg(TExpr& target, int reg, TVarType type);
  void ConvertReg(int reg, TVarType type);
  void CallStmt(TStmt& s);
  void IfStmt(TStmt& s);
  void CaseStmt(TStmt& s);
  void ForStmt(TStmt& s);
  void WhileStmt(TStmt& s);
  void RepeatStmt(TStmt& s);
  void TryStmt(TStmt& s);
  void RaiseStmt(TStmt& s);
  void UnwindTries(size_t downTo);
  void LoopBody(TStmt& body, TLoop& loop);

  int Emit(TInstr i);
  int EmitJmp();
  void PatchTo(int jmp, int target);
  void PatchHere(std::vector<int>& jumps);
  int Here() const { return static_cast<int>(FP->Code.size()); }
  int Const(const TValue& v);
  int K16(const TValue& v);
  int Alloc(int n = 1);
  // A new host slot of the routine for one unresolved-name site (NoReg when the routine has no more).
  int HostSlot();
  void SetPos(int line, int col) {
    FLine = line;
    FCol = col;
  }
  int HostFunc(const TScriptAdapter::TFunction* f);
  int ClassIndex(const TScriptClass* c);

  // ScriptCompilerExpr.cpp: expressions
  TResolved Resolve(const std::string& key) const;
  const TSym* LookupSym(const std::string& key) const;
  TVarType TypeOf(const TExpr& e) const;
  bool TryConst(const TExpr& e, TValue& out);
  void ExprTo(const TExpr& e, int target);
  int ExprAny(const TExpr& e);
  void LoadConst(const TValue& v, int target);
  void NameTo(const TExpr& e, int target);
  void IndexTo(const TExpr& e, int target);
  void MemberTo(const TExpr& e, int target);
  void CallTo(const TExpr& e, int target);
  void BinaryTo(const TExpr& e, int target);
  void UnaryTo(const TExpr& e, int target);
  void SetConsTo(const TExpr& e, int target);
  void CondJump(const TExpr& e, bool jumpWhen, std::vector<int>& jumps);
  void InJump(const TExpr& e, bool jumpWhen, std::vector<int>& jumps);
  void CompareJump(const TExpr& e, bool jumpWhen, std::vector<int>& jumps);
  int CallBase(int target);
  void Args(const std::vector<TExprPtr>& args, size_t first, size_t count);
  int IndexRegs(const std::vector<const TExpr*>& idx);
  void RoutineCall(const TExpr& at, int proto, const std::vector<TExprPtr>& args, int target);
  void BuiltinCall(const TExpr& at, int index, const std::vector<TExprPtr>& args, int target);
  void HostCall(const TExpr& at, const TScriptAdapter::TFunction* f, const std::vector<TExprPtr>& args,
                int target);
  void TypeCast(const TExpr& at, const TResolved& r, const std::vector<TExprPtr>& args, int target);
  void CheckLValue(const TExpr& e);
  void IncDec(const TExpr& at, const std::vector<TExprPtr>& args, bool inc);
  const TExpr* IndexedVar(const TExpr& e, std::vector<const TExpr*>& indexes) const;
};

}  // namespace kv::script
