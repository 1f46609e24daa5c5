// Compiled form of a script: register bytecode per routine (TProto) and the program's tables (TCode).
// Written by the compiler, run by the virtual machine. A routine's frame is a window of registers: R[0] is
// Result, R[1..n] the parameters, then locals and temporaries. A call places its arguments right after the
// register that receives the result, so the callee's frame starts there and nothing is copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/ScriptValue.h"

namespace kv::script {

// Operands: A, B, C registers (16 bits), K a small immediate, J a signed 32-bit jump offset or index
// (in place of B and C). "+JMP": the instruction is followed by a JMP whose target it takes or skips.
enum TOp : uint8_t {
  OP_MOVE,       // A B        R[A] := R[B]
  OP_LOADK,      // A J        R[A] := Consts[J]
  OP_LOADI,      // A J        R[A] := J
  OP_LOADBOOL,   // A B        R[A] := B <> 0
  OP_LOADEMPTY,  // A          R[A] := unassigned
  OP_LOADNIL,    // A          R[A] := nil
  OP_GETG,       // A J        R[A] := G[J]
  OP_SETG,       // A J        G[J] := R[A] (converted to the global's type)
  OP_GETGI,      // A B C K    R[A] := G[B][R[C]..R[C+K-1]]
  OP_SETGI,      // A B C K    G[A][R[B]..R[B+K-1]] := R[C]
  OP_INDEX,      // A B C K    R[A] := R[B][R[C]..R[C+K-1]]
  OP_SETINDEX,   // A B C K    R[A][R[B]..R[B+K-1]] := R[C]
  OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_IDIV, OP_MOD,        // A B C K   R[A] := R[B] op R[C]
  OP_ADDK, OP_SUBK, OP_MULK, OP_DIVK, OP_IDIVK, OP_MODK,  // A B C K   R[A] := R[B] op Consts[C]
                                                          //   K: the declared type R[A] converts to, or 0
  OP_AND, OP_OR, OP_XOR, OP_SHL, OP_SHR,                  // A B C   Boolean or bitwise
  OP_NEG,        // A B        R[A] := -R[B]
  OP_NOT,        // A B        R[A] := not R[B]
  OP_EQ, OP_NE, OP_LT, OP_LE, OP_GT, OP_GE,  // A B C   R[A] := R[B] op R[C]
  OP_IN,         // A B C      R[A] := R[B] in R[C]
  OP_IS,         // A B C      R[A] := R[B] is Classes[C]
  OP_JMP,        // J
  OP_JT,         // A J        jump when R[A] is true
  OP_JF,         // A J        jump when R[A] is false
  OP_JAND,       // A J        jump when R[A] is the Boolean False (short-circuit of "and")
  OP_JOR,        // A J        jump when R[A] is the Boolean True (short-circuit of "or")
  OP_JEQ, OP_JLT, OP_JLE,                        // A B K +JMP   jump when (R[A] op R[B]) = K
  OP_JEQK, OP_JLTK, OP_JLEK, OP_JGTK, OP_JGEK,   // A B K +JMP   jump when (R[A] op Consts[B]) = K
  OP_FORPREP,    // A B K +JMP   R[A] from, R[A+1] limit; K: downto; B: the variable's register or NoReg;
                 //              jumps out when the loop does not run, else R[A+1] := the count of steps left
  OP_FORLOOP,    // A B K +JMP   steps R[A] and counts R[A+1] down; jumps back while steps are left
  OP_CONV,       // A K        R[A] := R[A] converted to type K
  OP_REBASE,     // A B        when R[A] and R[B] hold arrays, R[A] counts from R[B]'s low bound; R[B] := unassigned
  OP_CALL,       // A J        call routine J: result R[A], arguments R[A+1..]
  OP_CALLB,      // A B C      call standard routine B with C arguments
  OP_CALLH,      // A B C      call host function B with C arguments
  OP_GETX,       // A B C K    R[A] := unresolved name Consts[B] with K indexes R[A+1..A+K]; C: host slot
  OP_SETX,       // A B C K    unresolved name Consts[B] with K indexes R[A+1..A+K] := R[A]; C: host slot
  OP_GETM,       // A B C K    R[A] := R[A].Consts[B] with args R[A+1..]; K: count | KParens | KBrackets;
                 //            C: cache slot
  OP_SETM,       // A B C K    R[A].Consts[B][R[A+1..A+n]] := R[A+n+1], n = K
  OP_MKARR,      // A B C      R[A] := [R[B] .. R[B+C-1]]
  OP_TRY,        // A J K      push a handler at pc+J; K: 1 finally; the exception goes to R[A]
  OP_ENDTRY,     //            pop the handler
  OP_ENDFIN,     // A          re-raise the exception in R[A], if any
  OP_RAISE,      // A          raise R[A]
  OP_EXCIS,      // A B C      R[A] := exception R[B] matches the class named Consts[C]
  OP_RETURN,
  OP__COUNT
};

inline constexpr uint16_t NoReg = 0xFFFF;
inline constexpr uint8_t KParens = 0x40;
inline constexpr uint8_t KBrackets = 0x80;
inline constexpr uint8_t KCountMask = 0x3F;

struct TInstr {
  uint8_t Op;
  uint8_t K;
  uint16_t A;
  uint32_t BC;
  uint16_t B() const { return static_cast<uint16_t>(BC & 0xFFFF); }
  uint16_t C() const { return static_cast<uint16_t>(BC >> 16); }
  int32_t J() const { return static_cast<int32_t>(BC); }

  static TInstr ABC(TOp op, int a, int b, int c, int k = 0) {
    return TInstr{static_cast<uint8_t>(op), static_cast<uint8_t>(k), static_cast<uint16_t>(a),
                  static_cast<uint32_t>(static_cast<uint16_t>(b)) | (static_cast<uint32_t>(static_cast<uint16_t>(c)) << 16)};
  }
  static TInstr AJ(TOp op, int a, int32_t j, int k = 0) {
    return TInstr{static_cast<uint8_t>(op), static_cast<uint8_t>(k), static_cast<uint16_t>(a), static_cast<uint32_t>(j)};
  }
};
static_assert(sizeof(TInstr) == 8);

struct TPos {
  int Line;
  int Col;
};

struct TMemberCache {
  const TScriptClass* Class = nullptr;
  const TScriptMember* Member = nullptr;
};

struct TProto {
  std::string Name;  // as declared ("<main>" for the main block)
  bool IsFunction = false;
  int NumParams = 0;
  int NumRequired = 0;               // parameters without a default value
  std::vector<TVarType> ParamTypes;  // of R[1..NumParams]
  std::vector<TValue> Defaults;      // default values of the parameters from NumRequired on
  uint64_t ByRefMask = 0;            // bit i: parameter i+1 is var (parameters past 64 are never released)
  std::vector<TValue> Init;          // R[0] (Result) and the locals after the parameters; parameters unused
  std::vector<TInstr> Code;
  std::vector<TPos> Pos;             // of each instruction
  std::vector<TValue> Consts;
  std::vector<TMemberCache> Caches;  // per member access site, filled as the program runs
  std::vector<void*> HostSlots;      // per unresolved-name site: the host's own (TScriptName::Site)
  int MaxRegs = 1;
};

struct TGlobal {
  std::string Name;
  TVarType Type = vtAny;
  TValue Init;
};

struct TCode {
  std::vector<std::unique_ptr<TProto>> Protos;
  std::unordered_map<std::string, int> Routines;  // lower-case name -> proto
  int MainProto = -1;
  std::vector<TGlobal> Globals;
  std::unordered_map<std::string, int> GlobalIndex;  // lower-case name -> global
  std::vector<const TScriptAdapter::TFunction*> HostFuncs;
  std::vector<const TScriptClass*> Classes;
};

// Compiles a source against the host adapter. Raises EScriptError with the first error's position.
std::unique_ptr<TCode> CompileSource(std::string_view source, const TScriptAdapter& adapter);

}  // namespace kv::script

namespace kv::script {

// The operators' full rules (the machine inlines the integer and real cases and calls these for the rest;
// the compiler folds constants with them). Faults are raised with Fault().
void Arith(TOp op, TValue& r, const TValue& a, const TValue& b);  // OP_ADD .. OP_MOD, OP_AND .. OP_SHR
bool Compare(TOp op, const TValue& a, const TValue& b);           // OP_EQ .. OP_GE
void Negate(TValue& r, const TValue& a);
void LogicalNot(TValue& r, const TValue& a);
bool InArray(const TValue& item, const TValue& arr);
const char* OpName(TOp op);

// Nesting of arrays inside arrays is capped so that freeing, comparing and converting them stays shallow.
inline constexpr int MaxArrayDepth = 500;
int ArrayDepth(const TValue& v);

}  // namespace kv::script
