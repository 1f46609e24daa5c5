// The form-script interpreter's public face: compiled programs, the host library they call into (functions,
// constants, classes with methods and properties) and the values that cross between them.
// The form engine compiles each form definition's script into a TScriptProgram and calls its functions;
// scripts reach fields and context values through the program's unresolved-name handlers.
// The language is described in docs/script-language.md; the pieces live in Script*.cpp (lexer, parser,
// compiler, virtual machine, standard library). Not thread-safe: a program runs on the thread that owns it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Exceptions.h"
#include "core/Variant.h"

namespace kv {

// An error of the script itself: a compile error, a run-time fault (division by zero, an unknown name, a bad
// index, a conversion), an exception the script raised, or the step budget / recursion limit. Errors that the
// host raises inside its own functions are not wrapped: they keep their class and message.
// Message(): "line:col: text near 'token'" for compile errors, "line:col: text" for run-time faults and
// the limits, the script's own text for `raise Exception.Create(text)`.
class EScriptError : public Exception {
 public:
  EScriptError(std::string text, int line, int column, std::string scriptClass = "EScriptError", bool fatal = false,
               bool positioned = true);
  int Line() const noexcept { return FLine; }
  int Column() const noexcept { return FColumn; }
  const std::string& Text() const noexcept { return FText; }            // the message without its position
  const std::string& ScriptClass() const noexcept { return FScriptClass; }  // what `on E: X do` matches
  bool Fatal() const noexcept { return FFatal; }  // the step budget or recursion limit: scripts cannot catch it

 private:
  std::string FText;
  std::string FScriptClass;
  int FLine;
  int FColumn;
  bool FFatal;
};

class TScriptClass;
class TScriptProgram;

// A value at the host boundary: a Variant, or an object reference (non-owning) of a registered host class,
// or nil. The interpreter converts to its own lean values inside; the host sees only these.
class TScriptVariant {
 public:
  TScriptVariant() = default;
  TScriptVariant(const Variant& v) : FValue(v) {}
  TScriptVariant(Variant&& v) : FValue(std::move(v)) {}
  template <class T>
    requires(std::is_constructible_v<Variant, T> && !std::is_same_v<std::decay_t<T>, Variant> &&
             !std::is_same_v<std::decay_t<T>, TScriptVariant>)
  TScriptVariant(T&& v) : FValue(std::forward<T>(v)) {}

  // REQUIRES: Class is registered with the adapter of the program the value goes to (its members are
  // looked up there) and outlives the value; Object stays valid while the script may use it.
  static TScriptVariant Object(void* object, const TScriptClass* cls);
  static TScriptVariant Nil() { return Object(nullptr, nullptr); }

  bool IsObject() const noexcept { return FIsObject; }  // nil included
  bool IsNil() const noexcept { return FIsObject && FObject == nullptr; }
  void* ObjectPtr() const noexcept { return FObject; }
  const TScriptClass* ObjectClass() const noexcept { return FClass; }
  template <class T>
  T* As() const noexcept { return static_cast<T*>(FObject); }

  // The Variant; empty for objects.
  const Variant& AsVariant() const noexcept { return FValue; }
  operator const Variant&() const noexcept { return FValue; }

 private:
  Variant FValue;
  void* FObject = nullptr;
  const TScriptClass* FClass = nullptr;
  bool FIsObject = false;
};

// Arguments of a host function, method or indexed property. The typed readers convert like Variant and
// raise EScriptError (class EConvertError) when a value does not convert, so the script sees the fault.
class TScriptArgs {
 public:
  TScriptArgs(std::span<const TScriptVariant> items, TScriptProgram* program) : FItems(items), FProgram(program) {}
  size_t Count() const noexcept { return FItems.size(); }
  const TScriptVariant& operator[](size_t i) const { return FItems[i]; }
  int32_t Int(size_t i) const;
  int64_t Int64(size_t i) const;
  double Double(size_t i) const;
  bool Bool(size_t i) const;
  std::string Str(size_t i) const;
  TDateTime Date(size_t i) const;
  void* ObjectPtr(size_t i) const;  // nil gives nullptr; a non-object raises
  template <class T>
  T* Object(size_t i) const { return static_cast<T*>(ObjectPtr(i)); }
  TScriptProgram& Program() const { return *FProgram; }  // the program running the call

 private:
  std::span<const TScriptVariant> FItems;
  TScriptProgram* FProgram;
};

using TScriptFunction = std::function<TScriptVariant(const TScriptArgs& args)>;
using TScriptMethod = std::function<TScriptVariant(void* self, const TScriptArgs& args)>;
using TScriptGetter = std::function<TScriptVariant(void* self, const TScriptArgs& index)>;
using TScriptSetter = std::function<void(void* self, const TScriptArgs& index, const TScriptVariant& value)>;

enum class TScriptMemberKind : uint8_t { Method, Property };

struct TScriptMember {
  std::string Name;
  TScriptMemberKind Kind;
  int Arity;  // methods: argument count, -1 for any; properties: index count (0, 1 or 2)
  TScriptMethod Method;
  TScriptGetter Getter;  // empty: write-only
  TScriptSetter Setter;  // empty: read-only
};

// A host class: named members that scripts call on objects of the class (names are case-insensitive).
class TScriptClass {
 public:
  TScriptClass(std::string name, const TScriptClass* parent) : FName(std::move(name)), FParent(parent) {}
  TScriptClass(const TScriptClass&) = delete;
  TScriptClass& operator=(const TScriptClass&) = delete;

  const std::string& Name() const noexcept { return FName; }
  const TScriptClass* Parent() const noexcept { return FParent; }
  bool InheritsFrom(const TScriptClass* other) const noexcept;

  TScriptClass& AddMethod(std::string_view name, int arity, TScriptMethod fn);
  // A property without index (Indexes 0) or with one or two (`Obj.Values['X']`, `Obj.ValueIndex['X', 3]`).
  TScriptClass& AddProperty(std::string_view name, TScriptGetter getter, TScriptSetter setter = {});
  TScriptClass& AddIndexedProperty(std::string_view name, int indexes, TScriptGetter getter,
                                   TScriptSetter setter = {});
  // Searches this class and then its parents.
  const TScriptMember* FindMember(std::string_view name) const;

 private:
  std::string FName;
  const TScriptClass* FParent;
  std::unordered_map<std::string, TScriptMember> FMembers;  // by lower-case name
};

// A host library: units scripts may name in `uses`, functions, constants and classes. Programs resolve these
// names when they compile, after their own declarations and before the standard library.
// The adapter must outlive every program compiled against it; register before compiling.
class TScriptAdapter {
 public:
  struct TFunction {
    std::string Name;
    int Arity;  // -1: any number of arguments
    TScriptFunction Fn;
  };

  TScriptAdapter() = default;
  TScriptAdapter(const TScriptAdapter&) = delete;
  TScriptAdapter& operator=(const TScriptAdapter&) = delete;

  void AddUnit(std::string_view name);
  void AddFunction(std::string_view name, int arity, TScriptFunction fn);
  void AddConstant(std::string_view name, TScriptVariant value);
  // Parent: a class registered before (or nullptr). Registering a name again replaces nothing and returns the
  // class already there.
  TScriptClass& AddClass(std::string_view name, const TScriptClass* parent = nullptr);

  bool HasUnit(std::string_view name) const;
  const TFunction* FindFunction(std::string_view name) const;
  const TScriptVariant* FindConstant(std::string_view name) const;
  const TScriptClass* FindClass(std::string_view name) const;

 private:
  std::unordered_map<std::string, bool> FUnits;
  std::unordered_map<std::string, std::unique_ptr<TFunction>> FFunctions;
  std::unordered_map<std::string, TScriptVariant> FConstants;
  std::unordered_map<std::string, std::unique_ptr<TScriptClass>> FClasses;
};

// The process-wide adapter the form engine registers its host unit with at start-up (main thread).
TScriptAdapter& ScriptGlobalAdapter();

// A name the program could not resolve, as its handlers see it. `K[3]` arrives as Identifier "K", Indexed,
// Index 3: FullName() is then "K3" (the identifier followed by the index's text). A handler that resolves the
// indexed name sets IndexUsed; when it does not, the program applies the index to the value read (and an
// assignment fails). A name written with no index, or with two or more, arrives not Indexed (for a read, the
// program then indexes the value returned).
struct TScriptName {
  std::string_view Identifier;  // as the source spells it (valid during the handler's call)
  bool Indexed = false;
  TScriptVariant Index;
  bool IndexUsed = false;  // set by the handler
  // The slot of this place of the source (one per read or assignment of an unresolved name, the same on
  // every run), in which the handler may keep what it resolved the name to; the program never reads it. It
  // starts as nullptr and lives as long as the compiled program; what it points to is the handler's to own.
  // nullptr when the place has none (a routine with more than 65,534 such places).
  void** Site = nullptr;
  std::string FullName() const;
};

// Return true when the handler resolved the name (Done); false leaves it unresolved (a script error).
using TScriptGetValue = std::function<bool(TScriptProgram& sender, TScriptName& name, TScriptVariant& value)>;
using TScriptSetValue =
    std::function<bool(TScriptProgram& sender, TScriptName& name, const TScriptVariant& value)>;

namespace script {
struct TCode;
class TVM;
}  // namespace script

// A compiled script. Globals keep their values between calls; two programs compiled from one source share
// nothing. Calls may nest (a host function may call back into the program).
class TScriptProgram {
 public:
  // Limits that stop a runaway script with a fatal EScriptError (scripts cannot catch it). A step is one loop
  // iteration or one call of a script routine; copying, scanning or making texts and arrays is charged too
  // (a step per 16 bytes or per item). The budget is counted afresh by every call from the host (0: unlimited).
  static constexpr int64_t DefaultMaxSteps = 50'000'000;
  static constexpr int DefaultMaxRecursion = 1000;

  explicit TScriptProgram(const TScriptAdapter* adapter = &ScriptGlobalAdapter());
  ~TScriptProgram();
  TScriptProgram(const TScriptProgram&) = delete;
  TScriptProgram& operator=(const TScriptProgram&) = delete;

  int64_t MaxSteps = DefaultMaxSteps;
  int MaxRecursion = DefaultMaxRecursion;  // script routine frames alive at once
  TScriptGetValue OnGetValue;
  TScriptSetValue OnSetValue;
  // What the host keeps with the program (the form engine: the form it runs for), for its host functions
  // to find through TScriptArgs::Program(); the program never reads it.
  void* HostData = nullptr;

  // Compiles Source, replacing any earlier program and its globals. Raises EScriptError with the position
  // of the first error; the program is then empty. REQUIRES: the program is not running (a host function
  // called from it may not compile it again; that raises EScriptError).
  void Compile(std::string_view source);
  bool Compiled() const noexcept { return FCode != nullptr; }

  // Whether the program defines a function or procedure of that name (case-insensitive).
  bool FunctionExists(std::string_view name) const;
  // Calls a routine; the result of a procedure is empty. Raises EScriptError for script faults and an
  // unknown routine or wrong argument count; host exceptions pass through unchanged.
  TScriptVariant Call(std::string_view name, std::span<const TScriptVariant> args = {});
  TScriptVariant Call(std::string_view name, std::initializer_list<TScriptVariant> args) {
    return Call(name, std::span<const TScriptVariant>(args.begin(), args.size()));
  }
  // Runs the main block (`begin ... end.`), when the source has one.
  void Run();

  // Globals by name (for tests and the host's inspection); raises EScriptError for an unknown name.
  TScriptVariant GetGlobal(std::string_view name) const;
  void SetGlobal(std::string_view name, const TScriptVariant& value);

  const TScriptAdapter& Adapter() const noexcept { return *FAdapter; }

 private:
  const TScriptAdapter* FAdapter;
  std::unique_ptr<script::TCode> FCode;
  std::unique_ptr<script::TVM> FVM;
};

}  // namespace kv
