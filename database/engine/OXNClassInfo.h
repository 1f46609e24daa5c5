// The class registry (OXNClassInfos) and its entries (OXNClassInfo): per persistent class its numeric
// class id, SQL table name and one field definition (OXNObjectFieldDef) per published property, with
// storage key, captions, default and the flags that decide what is saved. Built once per class from the
// class's reflection data (OXNClass) and its hooks. The process-wide registries are made at engine
// start-up (Engine.h); registration is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Currency.h"
#include "core/ScopedInstall.h"
#include "engine/OXNClass.h"
#include "engine/OXNTypes.h"

namespace kv {

class TVXAnsiStrings;

struct OXNObjectFieldDef {
  std::string Name;
  std::string Alias;            // storage key, empty when none
  std::string DisplayName;
  std::string Category;
  std::string AutoCompleteSet;
  int Index = 0;
  TFieldType FieldType = 0;
  int FieldLen = 0;
  std::string FieldTypeName;    // as declared
  const OXNPropInfo* PropInfo = nullptr;
  TPropValueKind ValueKind = TPropValueKind::Int32;  // the property's kind (a copy kept for fast reads)
  int FieldTypeDefIndex = -1;
  bool DontSave = false;
  bool ReadOnly = false;
  bool Calculated = false;
  ptrdiff_t Offset = -1;        // the plain member the getter reads, -1 when none (or an index specifier)
  bool HasDefaultVal = false;
  std::string DefaultString;
  // The default of a scalar field in the field's own representation (one 8-byte slot).
  union {
    int32_t DefaultInteger;
    uint32_t DefaultCardinal;
    double DefaultDouble;
    int64_t DefaultCurrency;  // scaled
    double DefaultDateTime;
    double DefaultDate;
    double DefaultTime;
    uint16_t DefaultWord;
    int16_t DefaultSmallInt;
    bool DefaultBoolean;
    int64_t DefaultInt64;
    uint64_t DefaultRaw = 0;
  };

  // The storage key: the alias when set, else the name.
  const std::string& StorageKey() const { return Alias.empty() ? Name : Alias; }
};

// Heterogeneous hashing so look-ups by std::string_view allocate nothing.
struct TStringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct TNotificationPath {
  const OXNClass* ParentClass = nullptr;
};

class OXNClassInfo {
 public:
  // Builds the entry: field definitions from the class's properties, then the class hooks.
  // Raises "OXNTypes.GetType: type not found." for a property of an unregistered type.
  OXNClassInfo(const OXNClass& cls, int32_t classID, std::string sqlTableName, const OXNTypes& types);
  OXNClassInfo(const OXNClassInfo&) = delete;
  OXNClassInfo& operator=(const OXNClassInfo&) = delete;

  const std::string& SQLTableName() const { return FSQLTableName; }
  const OXNClass& Class() const { return *FClass; }
  const std::string& ClassName() const { return FClass->ClassName(); }
  int32_t ClassID() const { return FClassID; }
  int PropCount() const { return static_cast<int>(FFieldDefs.size()); }
  int FieldCount() const { return PropCount(); }
  const std::vector<OXNObjectFieldDef>& FieldDefs() const { return FFieldDefs; }
  bool HasCalculatedFields() const { return FHasCalculatedFields; }
  // Whether every property a record carries (with WithCalculated, calculated ones too) is a plain member
  // of a kind a record carries unchanged (OXNObject::PlainFieldsCopyable); fixed when the entry is built.
  bool PlainFields(bool withCalculated) const { return FPlainFields[withCalculated ? 1 : 0]; }

  // By name or alias (exact case); nullptr when absent; an empty name raises
  // "OXNClassInfo.GetFieldDef: nazwa właściwości nie może być pusta.".
  const OXNObjectFieldDef* GetFieldDef(std::string_view name) const;
  const OXNObjectFieldDef& GetFieldDef(int index) const { return FFieldDefs[static_cast<size_t>(index)]; }
  int GetFieldDefIndex(std::string_view name) const;
  std::string GetAlias(std::string_view name) const;

  void AddAlias(std::string_view name, std::string_view alias);
  void AddAliasAndDesc(std::string_view name, std::string_view alias, std::string_view desc);
  void AddDesc(std::string_view name, std::string_view desc);

  void SetDefValInteger(std::string_view name, int32_t value);
  void SetDefValWord(std::string_view name, uint16_t value);
  void SetDefValBoolean(std::string_view name, bool value);
  void SetDefValDouble(std::string_view name, double value);
  void SetDefValString(std::string_view name, std::string_view value);

  TNotificationPath& AddNotificationPath();
  int NotificationPathsCount() const { return static_cast<int>(FNotificationPaths.size()); }
  // Raises kv::Exception "OXNClassInfo.GetNotificationPath: indeks poza zakresem." past the end.
  TNotificationPath& GetNotificationPath(int index);

  // Reflection queries over the property list.
  const OXNPropInfo& GetPropInfo(std::string_view propName) const;
  const OXNPropInfo& GetPropInfo(int propIndex) const;
  int GetPropIndex(std::string_view propName) const;
  const std::string& GetPropName(int propIndex) const;
  TPropValueKind GetPropKind(int propIndex) const;
  const std::string& GetPropType(int propIndex) const;
  void GetPropNames(TVXAnsiStrings& names) const;

 private:
  OXNObjectFieldDef& FindForDefault(std::string_view name);
  OXNObjectFieldDef* Find(std::string_view name);

  std::string FSQLTableName;
  const OXNClass* FClass;
  int32_t FClassID;
  std::vector<OXNObjectFieldDef> FFieldDefs;
  std::unordered_map<std::string, int, TStringHash, std::equal_to<>> FByKey;  // names and aliases to indexes
  bool FHasCalculatedFields = false;
  bool FPlainFields[2] = {false, false};  // without and with calculated properties
  std::vector<TNotificationPath> FNotificationPaths;
};

class OXNClassInfos {
 public:
  explicit OXNClassInfos(const OXNTypes& types) : FTypes(types) {}
  OXNClassInfos(const OXNClassInfos&) = delete;
  OXNClassInfos& operator=(const OXNClassInfos&) = delete;

  // Registers a class. Refuses a class already registered or a non-zero id already used:
  // "OXNClassInfos.Add: klasa '<name>' jest już zarejestrowana lub ClassID nie jest unikalny.".
  OXNClassInfo& Add(const OXNClass& cls, int32_t classID, std::string_view sqlTableName = {});
  // The entry of exactly that class; with AddIfNotFound an unregistered class is registered with id 0.
  OXNClassInfo& GetClassInfo(const OXNClass& cls, bool addIfNotFound);
  OXNClassInfo& GetClassInfo(std::string_view name);
  OXNClassInfo& GetClassInfo(int32_t id);
  const OXNClass& GetClass(std::string_view name) { return GetClassInfo(name).Class(); }
  const OXNClass& GetClass(int32_t id) { return GetClassInfo(id).Class(); }
  OXNClassInfo* FindClassInfo(const OXNClass& cls) const;
  // The class registered with that id (id > 0), or nullptr.
  OXNClassInfo* FindClassInfo(int32_t id) const;
  int Count() const;

 private:
  OXNClassInfo& AddLocked(const OXNClass& cls, int32_t classID, std::string_view sqlTableName) KV_REQUIRES(FLock);

  const OXNTypes& FTypes;
  mutable TSharedMutex FLock;
  std::vector<std::unique_ptr<OXNClassInfo>> FInfos KV_GUARDED_BY(FLock);
  std::unordered_map<const OXNClass*, OXNClassInfo*> FByClass KV_GUARDED_BY(FLock);
  std::unordered_map<int32_t, OXNClassInfo*> FByID KV_GUARDED_BY(FLock);
};

// The process-wide registries (made and freed by the engine's start-up and shut-down, Engine.h, which
// install them for the engine's run; tests and tools may install their own).
// Raise OXNException when the engine is not started.
OXNTypes& GetOXNTypes();
OXNClassInfos& GetOXNClassInfos();
[[nodiscard]] TScopedInstall<OXNTypes*> InstallOXNTypes(OXNTypes* types);
[[nodiscard]] TScopedInstall<OXNClassInfos*> InstallOXNClassInfos(OXNClassInfos* classInfos);

}  // namespace kv
