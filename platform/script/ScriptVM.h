// Virtual machine of the form-script language: runs the register bytecode of ScriptCode.h for one program.
// Script calls never recurse on the C++ stack (frames live in FFrames); only a host function that calls back
// into the program nests a run, and that nesting is capped. Owned by TScriptProgram.
//
// Invariants:
// 1. FFrames.back() is the running routine; its registers are FStack[Base .. Base+MaxRegs).
// 2. A handler (FHandlers) belongs to the frame that pushed it and is popped by ENDTRY, by the frame's return
//    or when an exception reaches it; a run only considers the handlers of its own frames.
// 3. FStack may be reallocated by a call or a nested run: register pointers are re-read after either.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include "script/ScriptCode.h"

namespace kv::script {

class TVM {
 public:
  TVM(TCode& code, TScriptProgram& program);

  // Runs routine Proto with the given arguments (converted to the parameter types) and returns its Result.
  TValue Invoke(int proto, std::vector<TValue> args);

  std::vector<TValue> Globals;
  bool Running() const { return FNesting > 0; }

 private:
  struct TFrame {
    TProto* P = nullptr;
    const TInstr* PC = nullptr;
    size_t Base = 0;
    bool Entry = false;  // the first frame of a run: its return ends the run
  };
  struct THandler {
    size_t Frame;
    const TInstr* Target;
    uint16_t ExcReg;
  };

  TCode& FCode;
  TScriptProgram& FProgram;
  std::vector<TValue> FStack;
  std::vector<TFrame> FFrames;
  std::vector<THandler> FHandlers;
  size_t FHighWater = 0;
  int64_t FSteps = 0;
  size_t FMaxFrames = 0;
  int FNesting = 0;

  void Run(size_t entry);
  void Grow(size_t need);
  TPos PosOf(const TFrame& f) const;
  [[noreturn]] void StepFault(const TInstr* pc);
  [[noreturn]] void RecursionFault(const TInstr* pc);
  bool Catch(size_t entry, std::exception_ptr& ep);

  void GetX(TValue* R, TInstr I, const TValue* K, TProto* P);
  void SetX(TValue* R, TInstr I, const TValue* K, TProto* P);
  void GetMember(TValue* R, TInstr I, TProto* P);
  void SetMember(TValue* R, TInstr I, TProto* P);
  void CallHost(TValue* R, TInstr I);
};

// R[A] := Base[Idx[0]]..[Idx[N-1]] (arrays and texts).
void IndexValue(TValue& out, const TValue& base, const TValue* idx, int n);
// Target[Idx[0]]..[Idx[N-1]] := V, copying shared arrays and texts first.
void SetIndexValue(TValue& target, const TValue* idx, int n, const TValue& v);

}  // namespace kv::script
