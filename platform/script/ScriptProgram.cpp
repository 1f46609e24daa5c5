// The interpreter's public face (Script.h): programs, the host adapter and its classes, the boundary values
// and the script error. Compiling goes to ScriptCompiler, running to ScriptVM.
#include <algorithm>

#include "script/Script.h"
#include "script/ScriptCode.h"
#include "script/ScriptVM.h"

namespace kv {
namespace {

// Only ASCII A–Z is folded; other bytes, including UTF-8 sequences, pass through unchanged. All
// the name lookups below key on this form.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string Positioned(const std::string& text, int line, int column, bool positioned) {
  if (!positioned || line <= 0) return text;
  return std::to_string(line) + ":" + std::to_string(column) + ": " + text;
}

// Argument conversion failures are raised with script class EConvertError and no position.
[[noreturn]] void ArgError(const std::string& message) {
  // line 0: the machine adds the position of the call when the error reaches it
  throw EScriptError(message, 0, 0, "EConvertError", false, false);
}

// Object values are refused before any conversion. Failures from the Variant conversion are
// rethrown as EConvertError with their message.
template <class F>
auto ReadArg(const TScriptVariant& v, const char* to, F f) {
  if (v.IsObject()) ArgError(std::string("Could not convert an object into type (") + to + ")");
  try {
    return f(v.AsVariant());
  } catch (const EScriptError&) {
    throw;
  } catch (const Exception& e) {
    ArgError(e.Message());
  }
}

}  // namespace

// The exception message carries the position prefix, while FText keeps the bare text.
EScriptError::EScriptError(std::string text, int line, int column, std::string scriptClass, bool fatal,
                           bool positioned)
    : Exception(Positioned(text, line, column, positioned)),
      FText(std::move(text)),
      FScriptClass(std::move(scriptClass)),
      FLine(line),
      FColumn(column),
      FFatal(fatal) {}

TScriptVariant TScriptVariant::Object(void* object, const TScriptClass* cls) {
  TScriptVariant v;
  v.FIsObject = true;
  v.FObject = object;
  // A null object never keeps a class.
  v.FClass = object ? cls : nullptr;
  return v;
}

// ---- arguments ----

int32_t TScriptArgs::Int(size_t i) const {
  // Every typed getter shares one path: refuse objects, convert through the Variant, and report
  // failures as EConvertError.
  return ReadArg(FItems[i], "Integer", [](const Variant& v) { return v.AsInteger(); });
}
int64_t TScriptArgs::Int64(size_t i) const {
  return ReadArg(FItems[i], "Int64", [](const Variant& v) { return v.AsInt64(); });
}
double TScriptArgs::Double(size_t i) const {
  return ReadArg(FItems[i], "Double", [](const Variant& v) { return v.AsDouble(); });
}
bool TScriptArgs::Bool(size_t i) const {
  return ReadArg(FItems[i], "Boolean", [](const Variant& v) { return v.AsBoolean(); });
}
std::string TScriptArgs::Str(size_t i) const {
  return ReadArg(FItems[i], "String", [](const Variant& v) { return v.AsString(); });
}
TDateTime TScriptArgs::Date(size_t i) const {
  return ReadArg(FItems[i], "Date", [](const Variant& v) { return v.AsDateTime(); });
}
// Objects give their pointer, and empty or null values give nullptr. Any other value is an error
// naming its type.
void* TScriptArgs::ObjectPtr(size_t i) const {
  const TScriptVariant& v = FItems[i];
  if (v.IsObject()) return v.ObjectPtr();
  if (v.AsVariant().IsEmptyOrNull()) return nullptr;
  ArgError("Object expected, not a value of type (" + Variant::TypeName(v.AsVariant().VType()) + ")");
}

// ---- classes and the adapter ----

bool TScriptClass::InheritsFrom(const TScriptClass* other) const noexcept {
  // The walk starts at this class, so a class inherits from itself; a null other matches nothing
  // and yields false.
  for (const TScriptClass* c = this; c; c = c->FParent)
    if (c == other) return true;
  return false;
}

TScriptClass& TScriptClass::AddMethod(std::string_view name, int arity, TScriptMethod fn) {
  // The key is the lowercased name, and the original spelling is kept for display. A later member
  // with the same name, method or property, replaces the earlier one in this class.
  FMembers[Lower(name)] = TScriptMember{std::string(name), TScriptMemberKind::Method, arity, std::move(fn), {}, {}};
  return *this;
}

TScriptClass& TScriptClass::AddProperty(std::string_view name, TScriptGetter getter, TScriptSetter setter) {
  // A plain property is an indexed property with zero indexes.
  return AddIndexedProperty(name, 0, std::move(getter), std::move(setter));
}

TScriptClass& TScriptClass::AddIndexedProperty(std::string_view name, int indexes, TScriptGetter getter,
                                               TScriptSetter setter) {
  // The index count is clamped to 0..2, so 5 becomes 2 and -1 becomes 0.
  FMembers[Lower(name)] = TScriptMember{std::string(name), TScriptMemberKind::Property, std::clamp(indexes, 0, 2),
                                        {}, std::move(getter), std::move(setter)};
  return *this;
}

const TScriptMember* TScriptClass::FindMember(std::string_view name) const {
  const std::string key = Lower(name);
  // The nearest class wins, so a member of a subclass hides a parent member with the same name.
  for (const TScriptClass* c = this; c; c = c->FParent) {
    auto it = c->FMembers.find(key);
    if (it != c->FMembers.end()) return &it->second;
  }
  return nullptr;
}

void TScriptAdapter::AddUnit(std::string_view name) { FUnits[Lower(name)] = true; }

void TScriptAdapter::AddFunction(std::string_view name, int arity, TScriptFunction fn) {
  // Registering the same name again, in any letter case, replaces the earlier function.
  FFunctions[Lower(name)] = std::make_unique<TFunction>(TFunction{std::string(name), arity, std::move(fn)});
}

void TScriptAdapter::AddConstant(std::string_view name, TScriptVariant value) {
  FConstants[Lower(name)] = std::move(value);
}

TScriptClass& TScriptAdapter::AddClass(std::string_view name, const TScriptClass* parent) {
  auto& slot = FClasses[Lower(name)];
  // An existing class is returned unchanged, so the parent passed on a later call is ignored.
  if (!slot) slot = std::make_unique<TScriptClass>(std::string(name), parent);
  return *slot;
}

bool TScriptAdapter::HasUnit(std::string_view name) const { return FUnits.count(Lower(name)) != 0; }

const TScriptAdapter::TFunction* TScriptAdapter::FindFunction(std::string_view name) const {
  auto it = FFunctions.find(Lower(name));
  return it == FFunctions.end() ? nullptr : it->second.get();
}

const TScriptVariant* TScriptAdapter::FindConstant(std::string_view name) const {
  auto it = FConstants.find(Lower(name));
  return it == FConstants.end() ? nullptr : &it->second;
}

const TScriptClass* TScriptAdapter::FindClass(std::string_view name) const {
  auto it = FClasses.find(Lower(name));
  return it == FClasses.end() ? nullptr : it->second.get();
}

TScriptAdapter& ScriptGlobalAdapter() {
  // One process-wide adapter, constructed on first use.
  static TScriptAdapter adapter;
  return adapter;
}

std::string TScriptName::FullName() const {
  std::string full(Identifier);
  // The index text from VarToStr is appended with no separator; an object index adds nothing.
  if (Indexed && !Index.IsObject()) full += VarToStr(Index.AsVariant());
  return full;
}

// ---- programs ----

TScriptProgram::TScriptProgram(const TScriptAdapter* adapter) : FAdapter(adapter) {}

// Defaulted here, where the includes above fully declare the code and VM types.
TScriptProgram::~TScriptProgram() = default;

void TScriptProgram::Compile(std::string_view source) {
  // The program refuses to recompile while its machine is running.
  if (FVM && FVM->Running())
    throw EScriptError("A running program cannot be compiled again", 0, 0, "EScriptError", false, false);
  // Both are dropped before compiling. If CompileSource throws, the program is left with no code,
  // and Call and Run report it as not compiled.
  FVM.reset();
  FCode.reset();
  auto code = script::CompileSource(source, *FAdapter);
  FCode = std::move(code);
  FVM = std::make_unique<script::TVM>(*FCode, *this);
}

bool TScriptProgram::FunctionExists(std::string_view name) const {
  // Returns false before any compile; the name matches in any letter case.
  return FCode && FCode->Routines.count(Lower(name)) != 0;
}

TScriptVariant TScriptProgram::Call(std::string_view name, std::span<const TScriptVariant> args) {
  if (!FCode) throw EScriptError("The program is not compiled", 0, 0, "EScriptError", false, false);
  auto it = FCode->Routines.find(Lower(name));
  if (it == FCode->Routines.end())
    throw EScriptError("Unknown function '" + std::string(name) + "'", 0, 0, "EScriptError", false, false);
  const script::TProto& p = *FCode->Protos[static_cast<size_t>(it->second)];
  // The argument count must lie between the required and the declared number of parameters.
  if (args.size() > static_cast<size_t>(p.NumParams) || args.size() < static_cast<size_t>(p.NumRequired))
    throw EScriptError("Wrong number of arguments for '" + p.Name + "': " + std::to_string(args.size()) +
                           " given, " + std::to_string(p.NumParams) + " declared",
                       0, 0, "EScriptError", false, false);
  std::vector<script::TValue> values;
  values.reserve(static_cast<size_t>(p.NumParams));
  for (const TScriptVariant& a : args) values.push_back(script::FromScript(a));
  for (size_t i = args.size(); i < static_cast<size_t>(p.NumParams); ++i)
    values.push_back(p.Defaults[i - static_cast<size_t>(p.NumRequired)]);
  const script::TValue result = FVM->Invoke(it->second, std::move(values));
  // A procedure always returns an empty variant, whatever the machine produced.
  if (!p.IsFunction) return TScriptVariant();
  return script::ToScript(result);
}

void TScriptProgram::Run() {
  if (!FCode) throw EScriptError("The program is not compiled", 0, 0, "EScriptError", false, false);
  // A program with no main block (MainProto below 0) does nothing when run.
  if (FCode->MainProto >= 0) FVM->Invoke(FCode->MainProto, {});
}

TScriptVariant TScriptProgram::GetGlobal(std::string_view name) const {
  if (FCode) {
    auto it = FCode->GlobalIndex.find(Lower(name));
    if (it != FCode->GlobalIndex.end()) return script::ToScript(FVM->Globals[static_cast<size_t>(it->second)]);
  }
  // Unknown names and uncompiled programs give the same error.
  throw EScriptError("Unknown global '" + std::string(name) + "'", 0, 0, "EScriptError", false, false);
}

void TScriptProgram::SetGlobal(std::string_view name, const TScriptVariant& value) {
  if (FCode) {
    auto it = FCode->GlobalIndex.find(Lower(name));
    if (it != FCode->GlobalIndex.end()) {
      script::TValue v = script::FromScript(value);
      try {
        // The value is converted to the global's declared type first, so a failed conversion
        // leaves the global unchanged and is reported with the fault's script class.
        script::ConvertTo(v, FCode->Globals[static_cast<size_t>(it->second)].Type);
      } catch (const script::TFault& f) {
        throw EScriptError(f.Message, 0, 0, f.ScriptClass, false, false);
      }
      FVM->Globals[static_cast<size_t>(it->second)] = std::move(v);
      return;
    }
  }
  throw EScriptError("Unknown global '" + std::string(name) + "'", 0, 0, "EScriptError", false, false);
}

}  // namespace kv
