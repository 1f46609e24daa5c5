// OXNObject: the base of every persistent object (tree nodes and the objects kept inside them). Its
// stored state is its published properties, reached by name, storage key or index through typed
// accessors, converted to and from text, and compared field by field. OXNField is the base of the field
// objects (collections, parameter blocks, node references, buffers) that object-valued properties hold:
// a change inside one counts as a change of its owner's property.
// Used by the whole engine, node sets, filters, data links, the inspector and the form scripts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Currency.h"
#include "core/DateUtils.h"
#include "core/Guid.h"
#include "core/Object.h"
#include "core/Variant.h"
#include "engine/OXNClass.h"
#include "engine/OXNClassInfo.h"

namespace kv {

class IDBTree;
class TDataPacket;
class TGUIDCollection;
class TNodeRefCollection;
class OXNNodeRef;
class OXNParams;
class TMemBuffer;

class OXNObject : public TObject {
 public:
  using inherited = TObject;
  static const OXNClass& StaticClass();
  virtual const OXNClass& ClassType() const { return StaticClass(); }

  // Looks the class entry up (registering the class with id 0 when AddClassIfNotFound).
  explicit OXNObject(IDBTree* tree = nullptr, const OXNClass& cls = StaticClass(), bool addClassIfNotFound = true);
  ~OXNObject() override = default;
  OXNObject(const OXNObject&) = delete;
  OXNObject& operator=(const OXNObject&) = delete;

  // Class hooks (run once per class when it is registered; see OXNClass::RunHooks).
  static void DefineAliases(OXNClassInfo&) {}
  static void DefineDefaults(OXNClassInfo&) {}
  static void DefineNotificationPaths(OXNClassInfo&) {}

  // Edit protocol hooks: a node begins an edit and tells its node set; the base does nothing.
  virtual void BeginEdit(bool saveBlobs);
  virtual void FieldChanged(const std::string& fieldName);

  // ---- records: the published properties into and out of a node packet's current record ----
  // Class hooks around the fields: a class writes here what is not a published property.
  virtual void SaveExtraData(TDataPacket& packet, bool withCalculated);
  virtual void LoadExtraData(TDataPacket& packet);
  virtual void BeforeSaveFields();
  // Reloads fields and extra data from the opened record, with Reading set (cleared also on failure).
  virtual void RefreshContent(TDataPacket& packet);
  // Fills the published properties from the opened record (or opened embedded object): absent fields
  // take their default (or zero); setters run with Reading set, so no edit opens.
  void LoadFields(TDataPacket& packet, bool withCalculated);
  // Appends every property that differs from its default (or zero) under its storage key.
  void SaveFields(TDataPacket& packet, bool withCalculated, bool checkRefs, bool withBLOBs);
  // Whether CopyPlainFields can copy Source's properties: Source is of this object's class and every
  // property SaveFields would write (with WithCalculated) is a plain member of a kind a record carries
  // unchanged - whole numbers, Booleans, enumerations, doubles (not dates or amounts) and texts.
  bool PlainFieldsCopyable(const OXNObject& source, bool withCalculated) const;
  // Source's published properties as SaveFields into a record and LoadFields out of it would give them,
  // copied member to member (Source's BeforeSaveFields runs first; a text takes the form the record's code
  // page gives it). REQUIRES: PlainFieldsCopyable(source, withCalculated).
  void CopyPlainFields(OXNObject& source, bool withCalculated);
  // The edit snapshot of an object whose properties are plain members (PlainFieldsCopyable(*this, true)),
  // kept as member bytes rather than a record. SavePlainImage writes the stored properties at Out, which
  // holds PlainImageSize() bytes (the caller runs BeforeSaveFields before both, as SaveFields does); LoadPlainImage gives every property what
  // LoadFields with calculated properties gives it from the record SaveFields without them writes - the
  // defaults' forms, texts in the record's code page, calculated properties their defaults - and returns
  // the bytes it read ("OXNObject.LoadPlainImage: snapshot too short." past Len).
  size_t PlainImageSize() const;
  void SavePlainImage(uint8_t* out) const;
  size_t LoadPlainImage(const uint8_t* image, size_t len);

  virtual size_t InstanceSize() const { return sizeof(OXNObject); }
  void SetTree(IDBTree* tree) { FTree = tree; }

  const OXNClassInfo& DBClassInfo() const { return *FClassInfo; }
  const std::vector<OXNObjectFieldDef>& FieldDefs() const { return FClassInfo->FieldDefs(); }
  int FieldCount() const { return FClassInfo->FieldCount(); }
  IDBTree* Tree() const { return FTree; }
  bool Reading() const { return FReading; }
  void SetReading(bool reading) { FReading = reading; }

  // Field look-up by name or storage key (exact case). An empty name raises
  // "OXNObject.GetFieldIndex: property name can't be empty AnsiString.".
  int GetFieldIndex(std::string_view name) const;
  bool FieldExists(std::string_view name) const;
  const OXNObjectFieldDef& GetFieldDef(std::string_view name) const;  // "TNode.GetFieldDef: pole nie istnieje."
  const OXNObjectFieldDef& GetFieldDef(int index) const { return FClassInfo->GetFieldDef(index); }
  TFieldType GetFieldType(int index) const;
  TFieldType GetFieldType(std::string_view name) const;

  // Typed accessors. Gets by index of member-backed scalars read the member; the others, and every
  // set, go through the property's getter and setter. REQUIRES for gets by index: index < FieldCount.
  int32_t GetInteger(std::string_view name) const;
  // Inline fast path for member-backed Integer fields: node sets, indexes and filters read by index.
  int32_t GetInteger(int index) const {
    const OXNObjectFieldDef& def = FClassInfo->GetFieldDef(index);
    if (def.Offset > 0 && def.ValueKind == TPropValueKind::Int32) return ReadMember<int32_t>(def.Offset);
    return GetIntegerSlow(def);
  }
  void SetInteger(std::string_view name, int32_t value);
  void SetInteger(int index, int32_t value);
  uint32_t GetCardinal(std::string_view name) const { return static_cast<uint32_t>(GetInteger(name)); }
  uint32_t GetCardinal(int index) const { return static_cast<uint32_t>(GetInteger(index)); }
  void SetCardinal(std::string_view name, uint32_t value) { SetInteger(name, static_cast<int32_t>(value)); }
  void SetCardinal(int index, uint32_t value) { SetInteger(index, static_cast<int32_t>(value)); }
  bool GetBoolean(std::string_view name) const { return GetInteger(name) != 0; }
  bool GetBoolean(int index) const { return GetInteger(index) != 0; }
  void SetBoolean(std::string_view name, bool value) { SetInteger(name, value ? 1 : 0); }
  void SetBoolean(int index, bool value) { SetInteger(index, value ? 1 : 0); }
  uint16_t GetWord(std::string_view name) const;
  uint16_t GetWord(int index) const;
  void SetWord(std::string_view name, uint16_t value);
  void SetWord(int index, uint16_t value);
  int16_t GetSmallInt(std::string_view name) const;
  int16_t GetSmallInt(int index) const;
  void SetSmallInt(std::string_view name, int16_t value);
  void SetSmallInt(int index, int16_t value);
  uint16_t GetEnum(std::string_view name) const;
  uint16_t GetEnum(int index) const;
  void SetEnum(std::string_view name, uint16_t value);
  void SetEnum(int index, uint16_t value);
  double GetDouble(std::string_view name) const;
  double GetDouble(int index) const {
    const OXNObjectFieldDef& def = FClassInfo->GetFieldDef(index);
    if (def.Offset > 0 && def.ValueKind == TPropValueKind::Double) return ReadMember<double>(def.Offset);
    return GetDoubleSlow(def);
  }
  void SetDouble(std::string_view name, double value);
  void SetDouble(int index, double value);
  TDateTime GetDateTime(std::string_view name) const;
  TDateTime GetDateTime(int index) const { return GetDouble(index); }
  void SetDateTime(std::string_view name, TDateTime value) { SetDouble(name, value); }
  void SetDateTime(int index, TDateTime value) { SetDouble(index, value); }
  TDate GetDate(std::string_view name) const;
  TDate GetDate(int index) const { return GetDouble(index); }
  void SetDate(std::string_view name, TDate value) { SetDouble(name, value); }
  void SetDate(int index, TDate value) { SetDouble(index, value); }
  TTime GetTime(std::string_view name) const;
  TTime GetTime(int index) const { return GetDouble(index); }
  void SetTime(std::string_view name, TTime value) { SetDouble(name, value); }
  void SetTime(int index, TTime value) { SetDouble(index, value); }
  Currency GetCurrency(std::string_view name) const;
  Currency GetCurrency(int index) const;
  void SetCurrency(std::string_view name, Currency value) { SetDouble(name, value.ToDouble()); }
  void SetCurrency(int index, Currency value) { SetDouble(index, value.ToDouble()); }
  int64_t GetInt64(std::string_view name) const;
  int64_t GetInt64(int index) const;
  void SetInt64(std::string_view name, int64_t value);
  void SetInt64(int index, int64_t value);
  std::string GetAnsiString(std::string_view name) const;
  std::string GetAnsiString(int index) const;
  void SetAnsiString(std::string_view name, const std::string& value);
  void SetAnsiString(int index, const std::string& value);
  TGUIDCollection& GetGUIDCollection(std::string_view name) const;
  TGUIDCollection& GetGUIDCollection(int index) const;
  TNodeRefCollection& GetNodeRefCollection(std::string_view name) const;
  TNodeRefCollection& GetNodeRefCollection(int index) const;
  // The field object of an object-valued property (any code), or raises as GetObject.
  OXNField& GetFieldObject(int index) const;
  TGUID GetNodeRef(std::string_view name) const;
  TGUID GetNodeRef(int index) const;
  OXNNodeRef& GetNodeRefObject(std::string_view name) const;
  OXNNodeRef& GetNodeRefObject(int index) const;
  // Through the reference's own setter, which opens the edit and reports the change.
  void SetNodeRef(std::string_view name, const TGUID& id);
  void SetNodeRef(int index, const TGUID& id);
  void SetNodeRefObject(std::string_view name, const OXNNodeRef& ref);
  void SetNodeRefObject(int index, const OXNNodeRef& ref);
  OXNParams& GetParams(std::string_view name) const;
  OXNParams& GetParams(int index) const;
  TMemBuffer& GetBLOB(std::string_view name) const;
  TMemBuffer& GetBLOB(int index) const;
  // The embedded object (code 35) of a property.
  OXNObject& GetObject(std::string_view name) const;
  OXNObject& GetObject(int index) const;
  Variant GetVariant(std::string_view name) const;
  Variant GetVariant(int index) const;
  void SetVariant(std::string_view name, const Variant& value);
  void SetVariant(int index, const Variant& value);

  // Any property as a variant, by its published name only (never the storage key); an enumeration
  // reads as its identifier. A name not found raises "OXNObject.GetFieldValue: nieznana właściwość ...".
  Variant GetFieldValue(std::string_view publishedName) const;
  Variant GetFieldValue(int index) const;
  void SetFieldValue(std::string_view publishedName, const Variant& value);
  void SetFieldValue(int index, const Variant& value);

  // Text conversion with the program's formats (Precision: decimals of Double fields).
  std::string GetAsAnsiString(std::string_view name, int16_t precision = 2) const;
  std::string GetAsAnsiString(int index, int16_t precision = 2) const;
  void SetAsAnsiString(std::string_view name, std::string_view text);
  void SetAsAnsiString(int index, std::string_view text);

  // Compares one property of two objects by its type code.
  bool IsFieldEqual(const OXNObject& other, std::string_view fieldName) const;

 protected:
  // The standard setter: begins the edit, assigns and reports the change under the property's name.
  template <typename T>
  void SetField(T& member, const T& value, const std::string& name) {
    BeginEdit(true);
    member = value;
    FieldChanged(name);
  }

 private:
  friend void detail::StandardSetterBegin(OXNObject&);
  friend void detail::StandardSetterEnd(OXNObject&, const std::string&);

  // Index of Name for an accessor, raising that accessor's "not found" text.
  int IndexFor(std::string_view name, const char* notFound) const;
  const OXNObjectFieldDef& DefFor(int index, const char* outOfRange) const;
  template <typename T>
  T ReadMember(ptrdiff_t offset) const {
    T v;
    std::memcpy(&v, reinterpret_cast<const char*>(this) + offset, sizeof v);
    return v;
  }
  int32_t GetIntegerSlow(const OXNObjectFieldDef& def) const;
  double GetDoubleSlow(const OXNObjectFieldDef& def) const;
  int64_t ReadOrdinal(const OXNObjectFieldDef& def, const char* accessor) const;
  void StoreOrdinal(const OXNObjectFieldDef& def, int64_t value);
  void StoreFloat(const OXNObjectFieldDef& def, double value);
  template <typename T>
  void WriteMember(ptrdiff_t offset, const T& v) {
    std::memcpy(reinterpret_cast<char*>(this) + offset, &v, sizeof v);
  }
  double ReadFloat(const OXNObjectFieldDef& def, const char* accessor) const;
  void WriteOrdinal(const OXNObjectFieldDef& def, int64_t value, const char* accessor);
  void WriteFloat(const OXNObjectFieldDef& def, double value, const char* accessor);

  const OXNClassInfo* FClassInfo;
  IDBTree* FTree;
  bool FReading = false;
};

// The base of the field objects of object-valued properties. The owner is the object whose member the
// field is (none for fields made for the wire or pools); the field definition is found on first need.
class OXNField : public TObject {
 public:
  explicit OXNField(OXNObject* owner = nullptr) : FOwner(owner) {}
  OXNField(const OXNField&) = delete;
  OXNField& operator=(const OXNField&) = delete;

  OXNObject* Owner() const { return FOwner; }
  // The owner's field definition of the property holding this field; nullptr without owner.
  const OXNObjectFieldDef* PropInfo() const;
  void SetPropInfo(const OXNObjectFieldDef* def) { FPropInfo = def; }
  IDBTree* Tree() const { return FOwner ? FOwner->Tree() : nullptr; }

  // Field objects bracket every change of their content with these.
  void BeginEdit();
  void FieldChanged();

 private:
  OXNObject* FOwner;
  mutable const OXNObjectFieldDef* FPropInfo = nullptr;
};

}  // namespace kv
