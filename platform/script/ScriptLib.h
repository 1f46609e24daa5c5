// The standard library of the form-script language (IntToStr, Copy, Round, EncodeDate, ...): routines that
// work on the interpreter's own values, registered from one table. The compiler resolves calls to them by
// name (after the script's and the host's names); the virtual machine calls them through OP_CALLB.
#pragma once

#include <cstdint>
#include <string_view>

#include "script/ScriptValue.h"

namespace kv::script {

// R[0] receives the result, R[1..N] are the arguments; a by-reference argument is written back into its
// slot and the compiler stores it into the variable passed. Faults are raised with Fault().
using TBuiltinFn = void (*)(TValue* r, int n);

struct TBuiltin {
  const char* Name;
  int MinArgs;
  int MaxArgs;
  TVarType Result;      // static type of the result (vtAny when it depends on the arguments)
  uint32_t ByRefMask;   // bit i: argument i+1 is passed by reference
  TBuiltinFn Fn;
};

// The routine of that lower-case name, or -1.
int FindBuiltin(std::string_view key);
const TBuiltin& Builtin(int index);

// Index of the routine behind `Exception.Create(Message)`.
int NewExceptionBuiltin();

}  // namespace kv::script
