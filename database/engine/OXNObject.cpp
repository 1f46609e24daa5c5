// Typed access to published properties, their text conversion and comparison.
#include "engine/OXNObject.h"

#include <cmath>
#include <limits>

#include "core/Formats.h"
#include "engine/GUIDCollection.h"
#include "engine/MemBuffer.h"
#include "engine/NodeRef.h"
#include "engine/OXNExcept.h"
#include "engine/OXNParams.h"

namespace kv {

// ---- the class descriptor of the root ----------------------------------------------------------------

const OXNClass& OXNObject::StaticClass() {
  // Built once, on the first call, as a function-local static, so every caller shares one
  // descriptor. The lambda is the factory that makes a bare OXNObject for a given tree.
  static const OXNClass cls("OXNObject", nullptr, [](IDBTree* t) -> OXNObject* { return new OXNObject(t); },
                            nullptr, nullptr, nullptr, nullptr, false);
  return cls;
}

// The class entry is resolved once and only its address is kept. Every look-up in this file then
// goes through FClassInfo.
OXNObject::OXNObject(IDBTree* tree, const OXNClass& cls, bool addClassIfNotFound)
    : FClassInfo(&GetOXNClassInfos().GetClassInfo(cls, addClassIfNotFound)), FTree(tree) {}

// The base hooks do nothing. SetField and OXNField call them around every change, so a subclass
// that overrides them sees each assignment bracketed by BeginEdit(true) and FieldChanged(name).
void OXNObject::BeginEdit(bool) {}
void OXNObject::FieldChanged(const std::string&) {}

namespace detail {
// These wrappers let setter code outside the class bracket an assignment the same way SetField
// does: BeginEdit(true) before the store, FieldChanged(name) after it.
void StandardSetterBegin(OXNObject& obj) { obj.BeginEdit(true); }
void StandardSetterEnd(OXNObject& obj, const std::string& name) { obj.FieldChanged(name); }
}  // namespace detail

// ---- look-up ---------------------------------------------------------------------------------------------

int OXNObject::GetFieldIndex(std::string_view name) const {
  // An empty name raises instead of returning -1. FieldExists and every by-name accessor built on
  // IndexFor therefore also raise on an empty name rather than reporting "not found".
  if (name.empty()) throw OXNException("OXNObject.GetFieldIndex: property name can't be empty AnsiString.");
  return FClassInfo->GetFieldDefIndex(name);
}

bool OXNObject::FieldExists(std::string_view name) const { return GetFieldIndex(name) >= 0; }

// A null definition from the class entry becomes an exception, so the returned reference is never
// null.
const OXNObjectFieldDef& OXNObject::GetFieldDef(std::string_view name) const {
  const OXNObjectFieldDef* def = FClassInfo->GetFieldDef(name);
  if (!def) throw OXNException("TNode.GetFieldDef: pole nie istnieje.");
  return *def;
}

TFieldType OXNObject::GetFieldType(int index) const {
  // The by-index GetFieldDef does no range check of its own, so the bounds are checked here first.
  if (index < 0 || index >= FieldCount()) throw OXNException("TNode.GetFieldType: indeks poza zakresem");
  return GetFieldDef(index).FieldType;
}

TFieldType OXNObject::GetFieldType(std::string_view name) const {
  const int i = GetFieldIndex(name);
  if (i < 0) throw OXNException("TNode.GetFieldDef: pole " + std::string(name) + " nie istnieje");
  return GetFieldDef(i).FieldType;
}

// This is shared by the by-name accessors. Each one passes its own not-found text, so the message
// names the accessor that failed. An empty name still raises GetFieldIndex's message first.
int OXNObject::IndexFor(std::string_view name, const char* notFound) const {
  const int i = GetFieldIndex(name);
  if (i < 0) throw OXNException(notFound);
  return i;
}

// This range-checks and then resolves the definition. Setters always use it. Several by-index
// getters (GetWord, GetSmallInt, GetEnum, GetInt64) call GetFieldDef directly and rely on the
// header's precondition that index < FieldCount.
const OXNObjectFieldDef& OXNObject::DefFor(int index, const char* outOfRange) const {
  if (index < 0 || index >= FieldCount()) throw OXNException(outOfRange);
  return GetFieldDef(index);
}

// ---- raw reads and writes by the property's kind -----------------------------------------------------------

namespace {
// It is marked noreturn so callers can use it as a one-line guard with no return path after it.
[[noreturn]] void WrongKind(const char* accessor, const OXNObjectFieldDef& def) {
  throw OXNException(std::string(accessor) + ": pole " + def.Name + " ma inny typ.");
}
// These are the kinds read and written as int64 through GetOrd/SetOrd. Bool and Enum16 are
// included, so GetInteger on a Boolean or enumeration field succeeds. Double, Currency, String,
// Variant and Object are rejected.
bool IsOrdinalKind(TPropValueKind k) {
  switch (k) {
    case TPropValueKind::Int32: case TPropValueKind::UInt32: case TPropValueKind::Int16: case TPropValueKind::UInt16:
    case TPropValueKind::Bool: case TPropValueKind::Enum16: case TPropValueKind::Int64:
      return true;
    default:
      return false;
  }
}
// Double and Currency share the GetFloat/SetFloat pair, so both are accepted by the float readers
// and writers.
bool IsFloatKind(TPropValueKind k) { return k == TPropValueKind::Double || k == TPropValueKind::Currency; }
}  // namespace

// An Offset above zero means the property is a plain member at that byte offset from this object.
// It is read directly and widened per kind: an Int16 holding -1 reads as -1, a UInt16 holding
// 65535 reads as 65535. Any other case falls through to the getter.
int64_t OXNObject::ReadOrdinal(const OXNObjectFieldDef& def, const char* accessor) const {
  if (def.Offset > 0) {
    switch (def.ValueKind) {
      case TPropValueKind::Int32: return ReadMember<int32_t>(def.Offset);
      case TPropValueKind::UInt32: return ReadMember<uint32_t>(def.Offset);
      case TPropValueKind::Int16: return ReadMember<int16_t>(def.Offset);
      case TPropValueKind::UInt16: case TPropValueKind::Enum16: return ReadMember<uint16_t>(def.Offset);
      case TPropValueKind::Bool: return ReadMember<bool>(def.Offset) ? 1 : 0;
      case TPropValueKind::Int64: return ReadMember<int64_t>(def.Offset);
      default: break;
    }
  }
  // The kind check runs only after the member path misses, so getter-backed properties are
  // validated before GetOrd is called.
  if (!IsOrdinalKind(def.ValueKind)) WrongKind(accessor, def);
  return def.PropInfo->GetOrd(*this);
}

// A member-backed Currency is stored as its scaled int64. It is turned into a Currency and then
// into a double, so this float read also serves amounts.
double OXNObject::ReadFloat(const OXNObjectFieldDef& def, const char* accessor) const {
  if (def.Offset > 0) {
    if (def.ValueKind == TPropValueKind::Double) return ReadMember<double>(def.Offset);
    if (def.ValueKind == TPropValueKind::Currency) return Currency::FromScaled(ReadMember<int64_t>(def.Offset)).ToDouble();
  }
  if (!IsFloatKind(def.ValueKind)) WrongKind(accessor, def);
  return def.PropInfo->GetFloat(*this);
}

// Writes never touch the member directly. They always call the property's setter, so the setter's
// own edit bracket and change report run. The kind is checked against the PropInfo's kind, and a
// missing SetOrd means read-only.
void OXNObject::WriteOrdinal(const OXNObjectFieldDef& def, int64_t value, const char* accessor) {
  const OXNPropInfo& p = *def.PropInfo;
  if (!IsOrdinalKind(p.ValueKind)) WrongKind(accessor, def);
  if (!p.SetOrd) throw OXNException(std::string(accessor) + ": pole " + def.Name + " jest tylko do odczytu.");
  p.SetOrd(*this, value);
}

// This mirrors WriteOrdinal for Double and Currency properties. A property without SetFloat raises
// the read-only text.
void OXNObject::WriteFloat(const OXNObjectFieldDef& def, double value, const char* accessor) {
  const OXNPropInfo& p = *def.PropInfo;
  if (!IsFloatKind(p.ValueKind)) WrongKind(accessor, def);
  if (!p.SetFloat) throw OXNException(std::string(accessor) + ": pole " + def.Name + " jest tylko do odczytu.");
  p.SetFloat(*this, value);
}

// ---- typed accessors ------------------------------------------------------------------------------------------

int32_t OXNObject::GetInteger(std::string_view name) const {
  // The name resolves to an index, which then takes the inline member fast path declared in the
  // header.
  return GetInteger(IndexFor(name, "TNode.GetInteger: pole nie istnieje"));
}
// This is reached for getter-backed fields and for ordinal kinds other than Int32. The int64 is
// cut to 32 bits: an Int64 holding 4294967301 (2^32 + 5) gives 5, and a UInt32 holding 0xFFFFFFFF
// gives -1.
int32_t OXNObject::GetIntegerSlow(const OXNObjectFieldDef& def) const {
  return static_cast<int32_t>(ReadOrdinal(def, "TNode.GetInteger"));
}
void OXNObject::SetInteger(std::string_view name, int32_t value) {
  SetInteger(IndexFor(name, "TNode.SetInteger: pole nie istnieje"), value);
}
// The range is checked by DefFor. The value is widened to int64 here and narrowed again only by
// the property's setter.
void OXNObject::SetInteger(int index, int32_t value) {
  WriteOrdinal(DefFor(index, "TNode.SetInteger: indeks poza zakresem"), value, "TNode.SetInteger");
}

uint16_t OXNObject::GetWord(std::string_view name) const {
  return GetWord(IndexFor(name, "TNode.GetWord: pole nie istnieje."));
}
// Only the low 16 bits survive the cast: an Int32 field holding 70000 reads as 4464 (70000 -
// 65536).
uint16_t OXNObject::GetWord(int index) const {
  return static_cast<uint16_t>(ReadOrdinal(GetFieldDef(index), "TNode.GetWord"));
}
void OXNObject::SetWord(std::string_view name, uint16_t value) {
  SetWord(IndexFor(name, "TNode.SetWord: pole nie istnieje."), value);
}
void OXNObject::SetWord(int index, uint16_t value) {
  WriteOrdinal(DefFor(index, "TNode.SetWord: indeks poza zakresem."), value, "TNode.SetWord");
}

int16_t OXNObject::GetSmallInt(std::string_view name) const {
  return GetSmallInt(IndexFor(name, "TNode.GetSmallInt: pole nie istnieje."));
}
// The low 16 bits are read as signed: a field holding 40000 reads as -25536.
int16_t OXNObject::GetSmallInt(int index) const {
  return static_cast<int16_t>(ReadOrdinal(GetFieldDef(index), "TNode.GetSmallInt"));
}
void OXNObject::SetSmallInt(std::string_view name, int16_t value) {
  SetSmallInt(IndexFor(name, "TNode.SetSmallInt: pole nie istnieje."), value);
}
void OXNObject::SetSmallInt(int index, int16_t value) {
  WriteOrdinal(DefFor(index, "TNode.SetSmallInt: indeks poza zakresem."), value, "TNode.SetSmallInt");
}

uint16_t OXNObject::GetEnum(std::string_view name) const {
  return GetEnum(IndexFor(name, "TNode.GetEnum: pole nie istnieje."));
}
// This gives the enumeration's ordinal. GetFieldValue gives its identifier, and GetAsAnsiString
// gives its description.
uint16_t OXNObject::GetEnum(int index) const {
  return static_cast<uint16_t>(ReadOrdinal(GetFieldDef(index), "TNode.GetEnum"));
}
void OXNObject::SetEnum(std::string_view name, uint16_t value) {
  SetEnum(IndexFor(name, "TNode.SetEnum: pole nie istnieje."), value);
}
void OXNObject::SetEnum(int index, uint16_t value) {
  WriteOrdinal(DefFor(index, "TNode.SetEnum: indeks poza zakresem."), value, "TNode.SetEnum");
}

double OXNObject::GetDouble(std::string_view name) const {
  return GetDouble(IndexFor(name, "TNode.GetDouble: pole nie istnieje"));
}
// This is reached when the field is not a member-backed Double. Member Currency and getter-backed
// float kinds both come back as a double through ReadFloat.
double OXNObject::GetDoubleSlow(const OXNObjectFieldDef& def) const { return ReadFloat(def, "TNode.GetDouble"); }
void OXNObject::SetDouble(std::string_view name, double value) {
  SetDouble(IndexFor(name, "TNode.SetDouble: pole nie istnieje"), value);
}
// WriteFloat accepts Currency too, so SetDouble on an amount field goes through its SetFloat
// setter.
void OXNObject::SetDouble(int index, double value) {
  WriteFloat(DefFor(index, "TNode.SetDouble: indeks poza zakresem"), value, "TNode.SetDouble");
}

// Dates and times are plain doubles. No date-specific check is made, so any float-kind field reads
// here.
TDateTime OXNObject::GetDateTime(std::string_view name) const {
  return GetDouble(IndexFor(name, "TNode.GetDateTime: pole nie istnieje"));
}
// Unlike its neighbours, GetDate builds its not-found text itself and quotes the name.
TDate OXNObject::GetDate(std::string_view name) const {
  const int i = GetFieldIndex(name);
  if (i < 0) throw OXNException("TNode.GetDate: field \"" + std::string(name) + "\" not found");
  return GetDouble(i);
}
TTime OXNObject::GetTime(std::string_view name) const {
  return GetDouble(IndexFor(name, "TNode.GetTime: pole nie istnieje"));
}

Currency OXNObject::GetCurrency(std::string_view name) const {
  return GetCurrency(IndexFor(name, "TNode.GetCurrency: pole nie istnieje."));
}
// A member-backed Currency is rebuilt exactly from its scaled integer, avoiding a round trip
// through double. Every other case reads the float value and rounds it.
Currency OXNObject::GetCurrency(int index) const {
  const OXNObjectFieldDef& def = GetFieldDef(index);
  // This path tests the PropInfo's kind, where the inline fast paths test the definition's own
  // ValueKind.
  if (def.Offset > 0 && def.PropInfo->ValueKind == TPropValueKind::Currency)
    return Currency::FromScaled(ReadMember<int64_t>(def.Offset));
  // The property's floating value x 10 000, halves to even.
  return Currency::FromDouble(ReadFloat(def, "TNode.GetCurrency"));
}

int64_t OXNObject::GetInt64(std::string_view name) const {
  return GetInt64(IndexFor(name, "TNode.GetInt64: pole nie istnieje"));
}
// This has no narrowing, so it is the widest ordinal read. A Bool reads as 0 or 1, and an
// enumeration as its ordinal.
int64_t OXNObject::GetInt64(int index) const { return ReadOrdinal(GetFieldDef(index), "TNode.GetInt64"); }
void OXNObject::SetInt64(std::string_view name, int64_t value) {
  SetInt64(IndexFor(name, "TNode.SetInt64: pole nie istnieje"), value);
}
void OXNObject::SetInt64(int index, int64_t value) {
  WriteOrdinal(DefFor(index, "TNode.SetInt64: indeks poza zakresem"), value, "TNode.SetInt64");
}

// The not-found text includes the property name.
std::string OXNObject::GetAnsiString(std::string_view name) const {
  const int i = GetFieldIndex(name);
  if (i < 0) throw OXNException("TNode.GetAnsiString: pole " + std::string(name) + " nie istnieje");
  return GetAnsiString(i);
}
// The kind is checked before the member path, because that path treats the bytes at Offset as a
// std::string object. The result is returned by value.
std::string OXNObject::GetAnsiString(int index) const {
  const OXNObjectFieldDef& def = GetFieldDef(index);
  if (def.PropInfo->ValueKind != TPropValueKind::String) WrongKind("TNode.GetAnsiString", def);
  if (def.Offset > 0) return *reinterpret_cast<const std::string*>(reinterpret_cast<const char*>(this) + def.Offset);
  return def.PropInfo->GetStr(*this);
}
void OXNObject::SetAnsiString(std::string_view name, const std::string& value) {
  SetAnsiString(IndexFor(name, "TNode.SetAnsiString: pole nie istnieje"), value);
}
// Assignment always goes through SetStr. A property without one raises the read-only text.
void OXNObject::SetAnsiString(int index, const std::string& value) {
  const OXNObjectFieldDef& def = DefFor(index, "TNode.SetAnsiString: indeks poza zakresem");
  if (def.PropInfo->ValueKind != TPropValueKind::String) WrongKind("TNode.SetAnsiString", def);
  if (!def.PropInfo->SetStr) throw OXNException("TNode.SetAnsiString: pole " + def.Name + " jest tylko do odczytu.");
  def.PropInfo->SetStr(*this, value);
}

// This accepts any property that exposes GetObject. On first access it stamps the field with this
// definition, so a later OXNField::FieldChanged reports this property's name without the offset
// search.
OXNField& OXNObject::GetFieldObject(int index) const {
  const OXNObjectFieldDef& def = DefFor(index, "TNode.GetObject: indeks poza zakresem.");
  if (!def.PropInfo->GetObject) WrongKind("TNode.GetObject", def);
  OXNField* f = def.PropInfo->GetObject(*this);
  // The stamp happens only when PropInfo() finds nothing. That call may already have located the
  // definition by member offset.
  if (!f->PropInfo()) f->SetPropInfo(&def);
  return *f;
}

TGUIDCollection& OXNObject::GetGUIDCollection(std::string_view name) const {
  return GetGUIDCollection(IndexFor(name, "TNode.GetGUIDCollection: pole nie istnieje."));
}
TGUIDCollection& OXNObject::GetGUIDCollection(int index) const {
  const OXNObjectFieldDef& def = DefFor(index, "TNode.GetGUIDCollection: indeks poza zakresem.");
  // The dynamic_cast turns a property holding some other field object into the wrong-kind error. A
  // property with no GetObject raises the same error.
  auto* c = def.PropInfo->GetObject ? dynamic_cast<TGUIDCollection*>(def.PropInfo->GetObject(*this)) : nullptr;
  if (!c) WrongKind("TNode.GetGUIDCollection", def);
  return *c;
}

TNodeRefCollection& OXNObject::GetNodeRefCollection(std::string_view name) const {
  return GetNodeRefCollection(IndexFor(name, "TNode.GetNodeRefCollection: pole nie istnieje."));
}
TNodeRefCollection& OXNObject::GetNodeRefCollection(int index) const {
  const OXNObjectFieldDef& def = DefFor(index, "TNode.GetNodeRefCollection: indeks poza zakresem.");
  // The same pattern as GetGUIDCollection, with the node-reference collection type.
  auto* c = def.PropInfo->GetObject ? dynamic_cast<TNodeRefCollection*>(def.PropInfo->GetObject(*this)) : nullptr;
  if (!c) WrongKind("TNode.GetNodeRefCollection", def);
  return *c;
}

Variant OXNObject::GetVariant(std::string_view name) const {
  return GetVariant(IndexFor(name, "TNode.GetVariant: pole nie istnieje."));
}
Variant OXNObject::GetVariant(int index) const {
  const OXNObjectFieldDef& def = DefFor(index, "TNode.GetVariant: indeks poza zakresem.");
  // Only Variant-kind properties are accepted. Other kinds raise wrong-kind rather than being
  // converted; GetFieldValue is the converting path.
  if (def.PropInfo->ValueKind != TPropValueKind::Variant) WrongKind("TNode.GetVariant", def);
  return def.PropInfo->GetVar(*this);
}
void OXNObject::SetVariant(std::string_view name, const Variant& value) {
  SetVariant(IndexFor(name, "TNode.SetVariant: pole nie istnieje."), value);
}
void OXNObject::SetVariant(int index, const Variant& value) {
  const OXNObjectFieldDef& def = DefFor(index, "TNode.SetVariant: indeks poza zakresem.");
  if (def.PropInfo->ValueKind != TPropValueKind::Variant) WrongKind("TNode.SetVariant", def);
  if (!def.PropInfo->SetVar) throw OXNException("TNode.SetVariant: pole " + def.Name + " jest tylko do odczytu.");
  def.PropInfo->SetVar(*this, value);
}

// ---- variant access through the reflection layer ----------------------------------------------------------

namespace {
// This does a linear scan comparing published names only, never storage keys. It returns the
// definition's own Index rather than its position in the scan. An unknown name raises with the
// operation's name in the text.
int PublishedIndex(const OXNClassInfo& info, std::string_view name, const char* op) {
  for (const auto& d : info.FieldDefs())
    if (d.Name == name) return d.Index;
  throw OXNException(std::string("OXNObject.") + op + ": nieznana właściwość " + std::string(name) + ".");
}
}  // namespace

Variant OXNObject::GetFieldValue(std::string_view publishedName) const {
  return GetFieldValue(PublishedIndex(*FClassInfo, publishedName, "GetFieldValue"));
}

// Unlike the typed getters, this always reads through the property's getters, never the member.
// Each kind becomes a variant of its own width, so a UInt16 stays unsigned and a Bool becomes a
// Boolean variant.
Variant OXNObject::GetFieldValue(int index) const {
  const OXNObjectFieldDef& def = DefFor(index, "TNode.GetFieldValue: indeks poza zakresem.");
  const OXNPropInfo& p = *def.PropInfo;
  switch (p.ValueKind) {
    case TPropValueKind::Int32: return Variant(static_cast<int32_t>(p.GetOrd(*this)));
    case TPropValueKind::UInt32: return Variant(static_cast<uint32_t>(p.GetOrd(*this)));
    case TPropValueKind::Int16: return Variant(static_cast<int16_t>(p.GetOrd(*this)));
    case TPropValueKind::UInt16: return Variant(static_cast<uint16_t>(p.GetOrd(*this)));
    case TPropValueKind::Bool: return Variant(p.GetOrd(*this) != 0);
    case TPropValueKind::Int64: return Variant(p.GetOrd(*this));
    case TPropValueKind::Enum16: {
      // Strings are preferred: an enumeration reads as its identifier.
      const auto value = static_cast<uint16_t>(p.GetOrd(*this));
      // The enumeration's type is found by its type name. If there is no such type, or it has no
      // enumeration info, the plain number is returned instead.
      const int t = GetOXNTypes().IndexOfType(def.FieldTypeName);
      const OXNTypeDef* type = t >= 0 ? &GetOXNTypes().GetType(t) : nullptr;
      if (type && type->DBEnumInfo) return Variant(type->DBEnumInfo->IdentifierOf(value));
      return Variant(value);
    }
    case TPropValueKind::Double:
      // Double properties whose field type is a date, time or date-time become date variants;
      // other doubles stay plain numbers.
      if (def.FieldType == ftDateTime || def.FieldType == ftDate || def.FieldType == ftTime)
        return Variant::Date(p.GetFloat(*this));
      return Variant(p.GetFloat(*this));
    // The amount is rounded from the float getter, even for member-backed Currency fields.
    case TPropValueKind::Currency: return Variant(Currency::FromDouble(p.GetFloat(*this)));
    case TPropValueKind::String: return Variant(p.GetStr(*this));
    case TPropValueKind::Variant: return p.GetVar(*this);
    case TPropValueKind::Object: break;
  }
  // This is reached for Object properties and for any kind the switch does not return from.
  throw OXNException("OXNObject.GetFieldValue: pole " + def.Name + " nie ma wartości prostej.");
}

void OXNObject::SetFieldValue(std::string_view publishedName, const Variant& value) {
  SetFieldValue(PublishedIndex(*FClassInfo, publishedName, "SetFieldValue"), value);
}

void OXNObject::SetFieldValue(int index, const Variant& value) {
  const OXNObjectFieldDef& def = DefFor(index, "TNode.SetFieldValue: indeks poza zakresem.");
  const OXNPropInfo& p = *def.PropInfo;
  // HasSetter is the only read-only test here. Each branch then calls the setter of its own kind.
  if (!p.HasSetter) throw OXNException("OXNObject.SetFieldValue: pole " + def.Name + " jest tylko do odczytu.");
  switch (p.ValueKind) {
    case TPropValueKind::Enum16: {
      // A string is looked up as an identifier, and an unknown one raises EConvertError rather
      // than OXNException. A number is passed through AsInteger with no range check here.
      if (value.IsString()) {
        const OXNEnumInfo& e = GetOXNTypes().GetEnumInfo(def.FieldTypeName);
        const int v = e.ValueOfIdentifier(value.AsString());
        if (v < 0) throw EConvertError("Invalid enumeration name '" + value.AsString() + "'");
        p.SetOrd(*this, v);
      } else {
        p.SetOrd(*this, value.AsInteger());
      }
      return;
    }
    case TPropValueKind::Bool: p.SetOrd(*this, value.AsBoolean() ? 1 : 0); return;
    case TPropValueKind::Int32: case TPropValueKind::UInt32: case TPropValueKind::Int16: case TPropValueKind::UInt16:
    case TPropValueKind::Int64:
      // Every integer kind is set from AsInt64, so the property's setter does any narrowing.
      p.SetOrd(*this, value.AsInt64());
      return;
    // A date variant arrives here as its double through AsDouble.
    case TPropValueKind::Double: case TPropValueKind::Currency: p.SetFloat(*this, value.AsDouble()); return;
    case TPropValueKind::String: p.SetStr(*this, value.AsString()); return;
    case TPropValueKind::Variant: p.SetVar(*this, value); return;
    case TPropValueKind::Object: break;
  }
  throw OXNException("OXNObject.SetFieldValue: pole " + def.Name + " nie ma wartości prostej.");
}

// ---- text conversion ------------------------------------------------------------------------------------------

std::string OXNObject::GetAsAnsiString(std::string_view name, int16_t precision) const {
  const int i = GetFieldIndex(name);
  if (i < 0) throw OXNException("OXNObject.GetAsAnsiString: field \"" + std::string(name) + "\" not found.");
  return GetAsAnsiString(i, precision);
}

std::string OXNObject::GetAsAnsiString(int index, int16_t precision) const {
  const OXNObjectFieldDef& def = DefFor(index, "TNode.GetAsAnsiString: indeks poza zakresem.");
  // Only the low seven bits of the type code choose the branch. IsFieldEqual, by contrast,
  // switches on the full code.
  switch (def.FieldType & 0x7F) {
    // SmallInt goes through GetInteger too, which reads it via the slow path.
    case ftInteger: case ftSmallInt: return IntToStr(GetInteger(index));
    case ftWord: return IntToStr(GetWord(index));
    case ftCardinal: return IntToStr(GetCardinal(index));
    case ftInt64: return IntToStr(GetInt64(index));
    // The number format uses 15 significant digits and Precision decimals, which defaults to 2.
    case ftDouble: return FloatToStrF(GetDouble(index), TFloatFormat::ffNumber, 15, precision);
    // The "1"/"0" form matches SetAsAnsiString, which treats only "1" as true.
    case ftBoolean: return GetBoolean(index) ? "1" : "0";
    case ftCurrency: return FormatCurr("###,###,###,##0.00", GetCurrency(index));
    case ftDateTime: {
      const double v = GetDouble(index);
      // Values below 1 give empty text, so both 0 and 0.5 render as "".
      return v >= 1 ? DateTimeToStr(v) : std::string();
    }
    case ftDate: {
      const double v = GetDouble(index);
      return v >= 1 ? DateToStr(v) : std::string();
    }
    case ftTime: {
      const double v = GetDouble(index);
      // Only exactly 0 gives empty text for a time. A value of 0.5 renders through TimeToStr.
      return v != 0 ? TimeToStr(v) : std::string();
    }
    case ftAnsiString: return GetAnsiString(index);
    case ftNodeRef: return GUIDToString(GetNodeRef(index));
    // Both collection codes are read through GetGUIDCollection. The GUIDs are joined with CRLF and
    // no trailing separator: two entries give "A\r\nB", and an empty collection gives "".
    case ftNodeRefCollection: case ftGUIDCollection: {
      std::string out;
      const TGUIDCollection& c = GetGUIDCollection(index);
      for (const TGUID& g : c.ToVector()) {
        if (!out.empty()) out += "\r\n";
        out += GUIDToString(g);
      }
      return out;
    }
    case ftEnum: {
      // The enumeration renders as its description, which SetAsAnsiString maps back with
      // GetValueByDesc.
      const OXNEnumInfo& e = GetOXNTypes().GetEnumInfo(def.FieldTypeName);
      return e.GetDesc(GetEnum(index));
    }
    // Codes with no text form, such as blobs, parameters and embedded objects, give empty text.
    default: return {};
  }
}

void OXNObject::SetAsAnsiString(std::string_view name, std::string_view text) {
  SetAsAnsiString(IndexFor(name, "TNode.SetAsAnsiString: pole nie istnieje."), text);
}

void OXNObject::SetAsAnsiString(int index, std::string_view text) {
  const OXNObjectFieldDef& def = DefFor(index, "TNode.SetAsAnsiString: indeks poza zakresem.");
  // Any std::exception raised by the parsing or by the setter is replaced by one generic
  // conversion error, so the original message is lost.
  try {
    switch (def.FieldType & 0x7F) {
      // The text is parsed leniently and then cut by the cast: "70000" stored into a Word field
      // becomes 4464.
      case ftInteger: SetInteger(index, static_cast<int32_t>(LenientStrToInt(text))); break;
      case ftWord: SetWord(index, static_cast<uint16_t>(LenientStrToInt(text))); break;
      case ftSmallInt: SetSmallInt(index, static_cast<int16_t>(LenientStrToInt(text))); break;
      // Cardinal and Int64 both take the strict 64-bit parse and go through SetInt64.
      case ftCardinal: case ftInt64: SetInt64(index, StrToInt64(text)); break;
      case ftDouble: SetDouble(index, LenientStrToFloat(text)); break;
      // Only the exact text "1" is true. "true", " 1" and "" all store false.
      case ftBoolean: SetBoolean(index, text == "1"); break;
      case ftCurrency: SetCurrency(index, StrToCurr(text)); break;
      case ftDateTime: SetDouble(index, StrToDateTime(text)); break;
      case ftDate: SetDouble(index, StrToDate(text)); break;
      case ftTime: SetDouble(index, StrToTime(text)); break;
      case ftAnsiString: SetAnsiString(index, std::string(text)); break;
      case ftNodeRef: SetNodeRef(index, StringToGUID(text)); break;
      case ftEnum: SetEnum(index, GetOXNTypes().GetEnumInfo(def.FieldTypeName).GetValueByDesc(text)); break;
      // Codes without a branch are ignored silently. Collections render as text but cannot be set
      // from it.
      default: break;
    }
  } catch (const std::exception&) {
    throw OXNException("OXNObject.SetAsAnsiString: błąd konwersji.");
  }
}

// ---- comparison ------------------------------------------------------------------------------------------------

bool OXNObject::IsFieldEqual(const OXNObject& other, std::string_view fieldName) const {
  const std::string quoted = "\"" + std::string(fieldName) + "\"";
  // Each object resolves the name against its own class, so the two indexes may differ. The type
  // codes must match exactly.
  const int a = FClassInfo->GetFieldDefIndex(fieldName), b = other.FClassInfo->GetFieldDefIndex(fieldName);
  if (a < 0 || b < 0) throw OXNException("OXNObject.IsFieldEqual: pole " + quoted + " nie istnieje.");
  const OXNObjectFieldDef &da = GetFieldDef(a), &db = other.GetFieldDef(b);
  if (da.FieldType != db.FieldType) throw OXNException("OXNObject.IsFieldEqual: typy pól " + quoted + " są różne.");
  switch (da.FieldType) {
    case ftInteger: case ftCardinal: case ftBoolean: case ftWord: case ftSmallInt: case ftEnum: case ftInt64:
      // All ordinal codes are compared as int64, so Booleans compare as 0 and 1 and enumerations
      // by ordinal.
      return GetInt64(a) == other.GetInt64(b);
    // Comparison is exact double equality: 0.1 + 0.2 does not equal 0.3, and a NaN never equals
    // anything.
    case ftDouble: case ftDateTime: case ftDate: case ftTime: return GetDouble(a) == other.GetDouble(b);
    case ftCurrency: return GetCurrency(a) == other.GetCurrency(b);
    case ftAnsiString: return GetAnsiString(a) == other.GetAnsiString(b);
    case ftNodeRef: return GetNodeRef(a) == other.GetNodeRef(b);
    // Codes with structured content raise instead of comparing.
    case ftNodeRefCollection: case ftGUIDCollection: case ftStringList: case ftBLOB: case ftParams: case 34:
    case ftEmbedded:
      throw OXNException("OXNObject.IsFieldEqual: field " + quoted + ": unsupported type.");
    // Any other code returns false rather than raising.
    default: return false;
  }
}

namespace {
// This gives null when the property has no GetObject. A dynamic_cast of null stays null, so
// callers report wrong-kind.
OXNField* FieldObjectOf(const OXNObject& obj, const OXNObjectFieldDef& def) {
  return def.PropInfo->GetObject ? def.PropInfo->GetObject(obj) : nullptr;
}
}  // namespace

// ---- accessors of object-valued properties ----------------------------------------------------------------

namespace {
// Getters and setters share this helper. A set therefore changes the reference object in place
// rather than replacing it.
OXNNodeRef& NodeRefOf(const OXNObject& obj, const OXNObjectFieldDef& def, const char* accessor) {
  auto* ref = dynamic_cast<OXNNodeRef*>(FieldObjectOf(obj, def));
  if (!ref) throw OXNException(std::string(accessor) + ": pole " + def.Name + " ma inny typ.");
  return *ref;
}
}  // namespace

OXNObject& OXNObject::GetObject(std::string_view name) const {
  return GetObject(IndexFor(name, "TNode.GetObject: pole nie istnieje."));
}

OXNObject& OXNObject::GetObject(int index) const {
  const OXNObjectFieldDef& def = DefFor(index, "TNode.GetObject: indeks poza zakresem.");
  // Embedded objects come from the separate GetEmbedded hook, not the GetObject hook that field
  // objects use.
  if (!def.PropInfo->GetEmbedded) throw OXNException("TNode.GetObject: pole " + def.Name + " ma inny typ.");
  return *def.PropInfo->GetEmbedded(*this);
}

TGUID OXNObject::GetNodeRef(std::string_view name) const {
  return GetNodeRef(IndexFor(name, "TNode.GetNodeRef: pole nie istnieje"));
}
TGUID OXNObject::GetNodeRef(int index) const {
  // Returns a copy of the reference's ID.
  return NodeRefOf(*this, DefFor(index, "TNode.GetNodeRef: indeks poza zakresem"), "TNode.GetNodeRef").ID();
}
OXNNodeRef& OXNObject::GetNodeRefObject(std::string_view name) const {
  return GetNodeRefObject(IndexFor(name, "TNode.GetNodeRef: pole nie istnieje"));
}
// This raises GetNodeRef's texts, not texts of its own.
OXNNodeRef& OXNObject::GetNodeRefObject(int index) const {
  return NodeRefOf(*this, DefFor(index, "TNode.GetNodeRef: indeks poza zakresem"), "TNode.GetNodeRef");
}
void OXNObject::SetNodeRef(std::string_view name, const TGUID& id) {
  SetNodeRef(IndexFor(name, "TNode.SetNodeRef: pole nie istnieje."), id);
}
void OXNObject::SetNodeRef(int index, const TGUID& id) {
  // The change goes through the reference's SetID rather than a property setter of this object.
  NodeRefOf(*this, DefFor(index, "TNode.SetNodeRef: indeks poza zakresem."), "TNode.SetNodeRef").SetID(id);
}
void OXNObject::SetNodeRefObject(std::string_view name, const OXNNodeRef& ref) {
  SetNodeRefObject(IndexFor(name, "TNode.SetNodeRefObject: pole nie istnieje."), ref);
}
void OXNObject::SetNodeRefObject(int index, const OXNNodeRef& ref) {
  // Only the ID is taken from the given reference; the reference object itself is not replaced.
  NodeRefOf(*this, DefFor(index, "TNode.SetNodeRefObject: indeks poza zakresem."), "TNode.SetNodeRefObject")
      .SetID(ref.ID());
}

OXNParams& OXNObject::GetParams(std::string_view name) const {
  return GetParams(IndexFor(name, "TNode.GetParams: pole nie istnieje."));
}
OXNParams& OXNObject::GetParams(int index) const {
  const OXNObjectFieldDef& def = DefFor(index, "TNode.GetParams: indeks poza zakresem.");
  // A property holding another kind of field object, or none at all, raises wrong-kind.
  auto* params = dynamic_cast<OXNParams*>(FieldObjectOf(*this, def));
  if (!params) throw OXNException("TNode.GetParams: pole " + def.Name + " ma inny typ.");
  return *params;
}

TMemBuffer& OXNObject::GetBLOB(std::string_view name) const {
  return GetBLOB(IndexFor(name, "TNode.GetBLOB: pole nie istnieje."));
}
TMemBuffer& OXNObject::GetBLOB(int index) const {
  const OXNObjectFieldDef& def = DefFor(index, "TNode.GetBLOB: indeks poza zakresem.");
  // The same check as GetParams, with the buffer type.
  auto* buffer = dynamic_cast<TMemBuffer*>(FieldObjectOf(*this, def));
  if (!buffer) throw OXNException("TNode.GetBLOB: pole " + def.Name + " ma inny typ.");
  return *buffer;
}

// ---- OXNField -------------------------------------------------------------------------------------------------

const OXNObjectFieldDef* OXNField::PropInfo() const {
  // The search is lazy. The field's byte offset inside its owner is matched against each
  // Object-kind definition's MemberOffset; a field at owner + 64 matches the definition whose
  // MemberOffset is 64. A hit is cached in the mutable FPropInfo. With no match the result stays
  // null and the search repeats on the next call.
  if (!FPropInfo && FOwner) {
    // The field is a member of its owner: its definition is the one whose member lies at our address.
    const ptrdiff_t offset = reinterpret_cast<const char*>(this) - reinterpret_cast<const char*>(FOwner);
    for (const auto& def : FOwner->FieldDefs())
      if (def.PropInfo->MemberOffset == offset && def.PropInfo->ValueKind == TPropValueKind::Object) {
        FPropInfo = &def;
        break;
      }
  }
  return FPropInfo;
}

void OXNField::BeginEdit() {
  // This forwards to the owner with saveBlobs set. A field with no owner does nothing.
  if (FOwner) FOwner->BeginEdit(true);
}

void OXNField::FieldChanged() {
  if (!FOwner) return;
  const OXNObjectFieldDef* def = PropInfo();
  // The change is reported under the property's name, or under an empty name when no definition is
  // found.
  FOwner->FieldChanged(def ? def->Name : std::string());
}

}  // namespace kv
