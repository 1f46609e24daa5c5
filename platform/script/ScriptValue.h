// The interpreter's lean value: a 16-byte tagged union of empty, null, nil, Boolean, 64-bit integer, real, and
// reference-counted text, array, object reference and exception. Used by the compiler (constants), the virtual
// machine and the standard library; converted to and from TScriptVariant only at the host boundary.
// Arrays and texts are values: they are shared on copy and copied before a write when shared.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "script/Script.h"

namespace kv::script {

// Order matters: tags from tStr on own a reference-counted block.
enum TTag : uint8_t { tEmpty, tNull, tNil, tBool, tInt, tReal, tStr, tArr, tObj, tExc };

// Declared types of variables, parameters, results and array elements; assignments convert to them.
// vtOpenArr is the machine's type of an open-array parameter (`array of T`): an array counting from 0; the
// argument is converted to it on entry. The compiler's symbols never carry it.
enum TVarType : uint8_t { vtAny, vtInt, vtReal, vtStr, vtBool, vtArr, vtOpenArr };

struct THeap {
  int32_t RefCount = 1;
  TTag Kind;
  explicit THeap(TTag kind) : Kind(kind) {}
};

void FreeHeap(THeap* h);

class TValue {
 public:
  TTag Tag = tEmpty;
  union {
    int64_t I;
    double D;
    bool B;
    THeap* H;
  };

  TValue() : I(0) {}
  TValue(const TValue& o) : Tag(o.Tag), I(o.I) {
    if (Tag >= tStr) ++H->RefCount;
  }
  TValue(TValue&& o) noexcept : Tag(o.Tag), I(o.I) { o.Tag = tEmpty; }
  TValue& operator=(const TValue& o) {
    if (o.Tag >= tStr) ++o.H->RefCount;
    if (Tag >= tStr) Release();  // the test inline: a plain value is overwritten without a call
    Tag = o.Tag;
    I = o.I;
    return *this;
  }
  TValue& operator=(TValue&& o) noexcept {
    if (this != &o) {
      if (Tag >= tStr) Release();
      Tag = o.Tag;
      I = o.I;
      o.Tag = tEmpty;
    }
    return *this;
  }
  ~TValue() { Release(); }

  static TValue Int(int64_t v) {
    TValue r;
    r.Tag = tInt;
    r.I = v;
    return r;
  }
  static TValue Real(double v) {
    TValue r;
    r.Tag = tReal;
    r.D = v;
    return r;
  }
  static TValue Bool(bool v) {
    TValue r;
    r.Tag = tBool;
    r.I = 0;
    r.B = v;
    return r;
  }
  static TValue Str(std::string text);
  static TValue Of(TTag simple) {  // tEmpty, tNull, tNil
    TValue r;
    r.Tag = simple;
    return r;
  }

  void Release() {
    if (Tag >= tStr && --H->RefCount == 0) FreeHeap(H);
    Tag = tEmpty;
  }
  void SetInt(int64_t v) {
    if (Tag >= tStr) Release();
    Tag = tInt;
    I = v;
  }
  void SetReal(double v) {
    if (Tag >= tStr) Release();
    Tag = tReal;
    D = v;
  }
  void SetBool(bool v) {
    if (Tag >= tStr) Release();
    Tag = tBool;
    I = 0;
    B = v;
  }
  void SetStr(std::string text);

  bool IsNumber() const { return Tag == tInt || Tag == tReal; }
  double Num() const { return Tag == tInt ? static_cast<double>(I) : D; }
  struct TStrObj* S() const { return reinterpret_cast<struct TStrObj*>(H); }
  struct TArrObj* A() const { return reinterpret_cast<struct TArrObj*>(H); }
  struct TObjRef* O() const { return reinterpret_cast<struct TObjRef*>(H); }
  struct TExcObj* E() const { return reinterpret_cast<struct TExcObj*>(H); }
  const std::string& Text() const;
};

struct TStrObj : THeap {
  std::string Text;
  int64_t Chars = -1;     // character count, -1 until asked
  int64_t SeekChar = 0;   // the last character position looked up (0-based) and its byte offset, so that
  size_t SeekByte = 0;    // reading a non-ASCII text character by character scans it once
  explicit TStrObj(std::string text) : THeap(tStr), Text(std::move(text)), Chars(Text.empty() ? 0 : -1) {}
  int64_t CharCount();  // scans once (charged), then cached
  bool Ascii() { return CharCount() == static_cast<int64_t>(Text.size()); }
};

struct TArrObj : THeap {
  int64_t Low = 0;
  TVarType ElemType = vtAny;
  int Depth = 1;  // 1 + the deepest array held (an upper bound: it does not shrink)
  std::vector<TValue> Items;
  TArrObj() : THeap(tArr) {}
};

struct TObjRef : THeap {
  void* Ptr;
  const TScriptClass* Class;
  TObjRef(void* ptr, const TScriptClass* cls) : THeap(tObj), Ptr(ptr), Class(cls) {}
};

// An exception the script holds: in `on E: X do`, or raised by the script. Error is the C++
// exception, re-raised unchanged by `raise;` so host errors keep their class.
struct TExcObj : THeap {
  std::string ClassName;
  std::string Message;
  std::exception_ptr Error;
  TExcObj() : THeap(tExc) {}
};

inline TValue TValue::Str(std::string text) {
  TValue r;
  r.Tag = tStr;
  r.H = new TStrObj(std::move(text));
  return r;
}
inline void TValue::SetStr(std::string text) {
  THeap* h = new TStrObj(std::move(text));
  Release();
  Tag = tStr;
  H = h;
}
inline const std::string& TValue::Text() const { return S()->Text; }

// A run-time fault inside the machine or the standard library; the machine adds the position and turns it
// into EScriptError. ScriptClass is the class name scripts see in `on E: X do`.
struct TFault {
  std::string Message;
  std::string ScriptClass = "EScriptError";
};
[[noreturn]] void Fault(std::string message, std::string scriptClass = "EScriptError");

// The step budget of the running program. Work that grows with the size of a value (copying or scanning a
// text, copying an array) is charged to it as well, so a loop whose iterations grow costlier still stops
// within the budget, and the memory one call can allocate is bounded by it: one step per 16 bytes of text or
// per array item.
extern thread_local int64_t* t_Steps;
inline void ChargeBytes(size_t n) {
  if (t_Steps) *t_Steps -= static_cast<int64_t>(n >> 4);
}
inline void ChargeItems(size_t n) {
  if (t_Steps) *t_Steps -= static_cast<int64_t>(n);
}

// Limits on what one value may grow to, so a script cannot exhaust memory by doubling a text in a loop.
inline constexpr size_t MaxTextBytes = 64u << 20;
inline constexpr int64_t MaxArrayItems = 4 << 20;
// Items of all arrays a source declares (they are built when it compiles).
inline constexpr int64_t MaxDeclaredItems = 1 << 20;

// Conversions shared by the machine and the library (Variant rules; faults carry the class-library class).
Variant ToVariant(const TValue& v);
TValue FromVariant(const Variant& v);
TScriptVariant ToScript(const TValue& v);
TValue FromScript(const TScriptVariant& v);
std::string TypeName(const TValue& v);
std::string ToText(const TValue& v);  // the text of a value as assignment to a String gives it
int64_t ToInt(const TValue& v);
double ToReal(const TValue& v);
bool ToBool(const TValue& v);
// Converts V in place to the declared type (no-op when it already has it). To vtOpenArr an array keeps
// its items and counts from 0 (a copy when it is shared).
void ConvertTo(TValue& v, TVarType type);
inline bool HasType(const TValue& v, TVarType t) {
  switch (t) {
    case vtAny: return true;
    case vtInt: return v.Tag == tInt;
    case vtReal: return v.Tag == tReal;
    case vtStr: return v.Tag == tStr;
    case vtBool: return v.Tag == tBool;
    case vtArr: return v.Tag == tArr;
    case vtOpenArr: return v.Tag == tArr && v.A()->Low == 0;
  }
  return false;
}
// Makes the array in V count from low: V takes an unshared copy unless it holds the only reference.
// REQUIRES: V holds an array.
void RebaseArray(TValue& v, int64_t low);
// The default value of a declared type (0, 0.0, '', False, empty).
TValue DefaultOf(TVarType t);

bool JoinsCleanly(const TValue& appended);

// A text value's Nth character (1-based), Unicode-aware; raises ERangeError out of range.
std::string CharAt(TStrObj* s, int64_t index);

}  // namespace kv::script
