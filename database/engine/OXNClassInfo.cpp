// Class entries and the class registry.
#include "engine/OXNClassInfo.h"

#include <atomic>
#include <mutex>

#include "core/Text.h"
#include "engine/OXNExcept.h"
#include "vx/VXAnsiStrings.h"

namespace kv {

namespace {

// Whether a property of the field type, held in a plain member of the kind, comes out of a record as it
// went in (or as its default when it equals it): LoadFields stores it into the member as SaveFields read it.
bool PlainKindCarried(TFieldType fieldType, TPropValueKind kind) {
  // For example, a ftInteger field held in an Int32 or UInt32 member qualifies, while ftInteger in
  // an Int64 member, or any field type not listed, does not.
  switch (fieldType) {
    case ftInteger: case ftCardinal: return kind == TPropValueKind::Int32 || kind == TPropValueKind::UInt32;
    case ftBoolean: return kind == TPropValueKind::Bool;
    case ftWord: case ftEnum: return kind == TPropValueKind::UInt16 || kind == TPropValueKind::Enum16;
    case ftSmallInt: return kind == TPropValueKind::Int16;
    case ftInt64: return kind == TPropValueKind::Int64;
    case ftDouble: return kind == TPropValueKind::Double;
    case ftAnsiString: return kind == TPropValueKind::String;
    default: return false;
  }
}

}  // namespace

// ---- OXNClassInfo --------------------------------------------------------------------------------

OXNClassInfo::OXNClassInfo(const OXNClass& cls, int32_t classID, std::string sqlTableName, const OXNTypes& types)
    : FSQLTableName(sqlTableName.empty() ? cls.ClassName() : std::move(sqlTableName)),
      FClass(&cls),
      FClassID(classID) {
  const auto& props = cls.Properties();
  FFieldDefs.reserve(props.size());
  // One field definition per published property, in the class's order, so each definition's
  // position in FFieldDefs equals its property's Index.
  for (const OXNPropInfo* p : props) {
    OXNObjectFieldDef def;
    def.Name = p->Name;
    def.Index = p->Index;
    def.FieldTypeName = p->TypeName;
    const int typeIndex = types.IndexOfType(p->TypeName);
    // Every declared type name must be registered in Types, or building the class entry fails
    // here.
    if (typeIndex < 0) throw OXNException("OXNTypes.GetType: type not found.");
    const OXNTypeDef& type = types.GetType(typeIndex);
    def.FieldType = type.DBType;
    def.FieldLen = type.DBTypeLen;
    def.FieldTypeDefIndex = typeIndex;
    def.PropInfo = p;
    def.ValueKind = p->ValueKind;
    // Index-specifier properties share one accessor pair across a family, so they get no direct
    // offset even when a member offset was recorded.
    const bool readsMember = p->MemberOffset >= 0;
    def.Offset = readsMember && !p->HasIndexSpecifier ? p->MemberOffset : -1;
    const bool objectValued = IsObjectType(def.FieldType);
    // A property is saved only when stored and either writable or an object-valued plain member.
    // For example, a stored property with a setter is saved, a NotStored property with a setter is
    // Calculated, and a getter-only scalar is neither saved nor calculated.
    def.DontSave = !((p->HasSetter || (objectValued && readsMember)) && p->Stored);
    // Object-valued fields are always read-only here, even when a setter exists.
    def.ReadOnly = !p->HasSetter || objectValued;
    def.Calculated = p->HasSetter && def.DontSave;
    if (def.Calculated) FHasCalculatedFields = true;
    FFieldDefs.push_back(std::move(def));
  }
  // FByKey starts with property names only; AddAlias and AddAliasAndDesc later add storage keys to
  // the same map.
  for (size_t i = 0; i < FFieldDefs.size(); ++i) FByKey.emplace(FFieldDefs[i].Name, static_cast<int>(i));
  // Slot 0 covers saved fields only and slot 1 also covers calculated ones. A slot is plain only
  // when every field in it is a directly addressed member whose kind LoadFields can carry back.
  for (const bool withCalculated : {false, true}) {
    bool plain = true;
    for (const OXNObjectFieldDef& def : FFieldDefs) {
      if (def.DontSave && !(withCalculated && def.Calculated)) continue;
      // An offset of 0 counts as not plain, as does -1.
      if (def.Offset <= 0 || !PlainKindCarried(def.FieldType, def.ValueKind)) plain = false;
    }
    FPlainFields[withCalculated ? 1 : 0] = plain;
  }
  // Hooks run last, because alias, caption and default setters look fields up through FByKey,
  // which must already hold every name.
  cls.RunHooks(*this);
}

// Because FByKey holds both names and aliases, a lookup by either finds the same definition.
OXNObjectFieldDef* OXNClassInfo::Find(std::string_view name) {
  auto it = FByKey.find(name);
  return it == FByKey.end() ? nullptr : &FFieldDefs[static_cast<size_t>(it->second)];
}

const OXNObjectFieldDef* OXNClassInfo::GetFieldDef(std::string_view name) const {
  // An empty name is rejected outright, whereas an unknown name returns nullptr.
  if (name.empty()) throw OXNException("OXNClassInfo.GetFieldDef: nazwa właściwości nie może być pusta.");
  return const_cast<OXNClassInfo*>(this)->Find(name);
}

int OXNClassInfo::GetFieldDefIndex(std::string_view name) const {
  auto it = FByKey.find(name);
  return it == FByKey.end() ? -1 : it->second;
}

// The search matches property names only, not aliases, and returns an empty string both for a
// missing property and for one without an alias.
std::string OXNClassInfo::GetAlias(std::string_view name) const {
  for (const auto& d : FFieldDefs)
    if (d.Name == name) return d.Alias;
  return {};
}

namespace {
constexpr const char* kAliasTooHigh = "OXNClassInfo.AddAlias: jednoznakowy alias nie może być większy niż 127";
// A one-character alias whose first byte is above 127 is refused, whether it is a single byte or a
// multi-byte UTF-8 character.
bool OneCharAboveAscii(std::string_view alias) {
  // One character: a single byte, or one multi-byte UTF-8 character (its code is above 127).
  return !alias.empty() && Utf8Length(alias) == 1 && static_cast<unsigned char>(alias[0]) > 127;
}
}  // namespace

void OXNClassInfo::AddAlias(std::string_view name, std::string_view alias) {
  OXNObjectFieldDef* def = Find(name);
  if (!def) throw OXNException("OXNClassInfo.AddAlias: property not found.");
  if (!def->Alias.empty()) throw OXNException("OXNClassInfo.AddAlias: property has alias already.");
  // The alias may clash neither with an existing alias nor with any property name, since both live
  // in FByKey.
  if (FByKey.contains(alias))
    throw OXNException(
        "OXNClassInfo.AddAlias: alias has been defined or alias is equal to the name of one of the properties: " +
        ClassName() + ".\"" + std::string(alias) + "\"");
  if (OneCharAboveAscii(alias)) throw OXNException(kAliasTooHigh);
  def->Alias = alias;
  // The alias maps to def->Index, which is also the definition's position in FFieldDefs.
  FByKey.emplace(def->Alias, def->Index);
}

void OXNClassInfo::AddAliasAndDesc(std::string_view name, std::string_view alias, std::string_view desc) {
  OXNObjectFieldDef* def = Find(name);
  if (!def) throw OXNException("OXNClassInfo.AddAliasAndDesc: property not found.");
  if (!def->Alias.empty()) throw OXNException("OXNClassInfo.AddAliasAndDesc: property has alias already.");
  // An empty alias skips the clash check and, below, is not stored or keyed, so only the caption
  // is applied.
  if (!alias.empty() && FByKey.contains(alias))
    throw OXNException(
        "OXNClassInfo.AddAliasAndDesc: alias has been defined or alias is equal to the name of one of the "
        "properties: " +
        ClassName() + ".\"" + std::string(alias) + "\"");
  if (OneCharAboveAscii(alias)) throw OXNException(kAliasTooHigh);
  if (!alias.empty()) {
    def->Alias = alias;
    FByKey.emplace(def->Alias, def->Index);
  }
  // "caption[:category[:auto-complete set]]"
  const size_t c1 = desc.find(':');
  if (c1 == std::string_view::npos) {
    def->DisplayName = desc;
    return;
  }
  def->DisplayName = desc.substr(0, c1);
  const std::string_view rest = desc.substr(c1 + 1);
  const size_t c2 = rest.find(':');
  if (c2 == std::string_view::npos) {
    def->Category = rest;
  } else {
    def->Category = rest.substr(0, c2);
    def->AutoCompleteSet = rest.substr(c2 + 1);
  }
}

void OXNClassInfo::AddDesc(std::string_view name, std::string_view desc) {
  OXNObjectFieldDef* def = Find(name);
  if (!def) throw OXNException("OXNClassInfo.AddDesc: właściwość nie istnieje.");
  // Unlike AddAliasAndDesc, the whole text becomes the caption, with no colon splitting.
  def->DisplayName = desc;
}

OXNObjectFieldDef& OXNClassInfo::FindForDefault(std::string_view name) {
  OXNObjectFieldDef* def = Find(name);
  if (!def) throw OXNException("OXNClassInfo.SetDefVal: prop not found.");
  // DefaultRaw is zeroed before the caller writes one typed default, so setting a default twice
  // keeps only the last one.
  def->HasDefaultVal = true;
  def->DefaultRaw = 0;
  return *def;
}

void OXNClassInfo::SetDefValInteger(std::string_view name, int32_t value) { FindForDefault(name).DefaultInteger = value; }
void OXNClassInfo::SetDefValWord(std::string_view name, uint16_t value) { FindForDefault(name).DefaultWord = value; }
void OXNClassInfo::SetDefValBoolean(std::string_view name, bool value) { FindForDefault(name).DefaultBoolean = value; }
void OXNClassInfo::SetDefValDouble(std::string_view name, double value) { FindForDefault(name).DefaultDouble = value; }
void OXNClassInfo::SetDefValString(std::string_view name, std::string_view value) {
  FindForDefault(name).DefaultString = value;
}

TNotificationPath& OXNClassInfo::AddNotificationPath() {
  FNotificationPaths.emplace_back();
  return FNotificationPaths.back();
}

TNotificationPath& OXNClassInfo::GetNotificationPath(int index) {
  // The index is checked against NotificationPathsCount, and anything outside 0 to count-1 throws.
  if (index < 0 || index >= NotificationPathsCount())
    throw Exception("OXNClassInfo.GetNotificationPath: indeks poza zakresem.");
  return FNotificationPaths[static_cast<size_t>(index)];
}

const OXNPropInfo& OXNClassInfo::GetPropInfo(std::string_view propName) const {
  // This is a linear search by property name over the class's full list. Aliases are not
  // recognised here.
  for (const OXNPropInfo* p : FClass->Properties())
    if (p->Name == propName) return *p;
  throw OXNException("OXNClassInfo.GetPropInfo: nieznana właściwość.");
}

const OXNPropInfo& OXNClassInfo::GetPropInfo(int propIndex) const {
  const auto& props = FClass->Properties();
  // The index is the property's Index, meaning its position in the full, inherited-first list.
  if (propIndex < 0 || propIndex >= static_cast<int>(props.size()))
    throw OXNException("OXNClassInfo.GetPropInfo: indeks poza zakresem.");
  return *props[static_cast<size_t>(propIndex)];
}

int OXNClassInfo::GetPropIndex(std::string_view propName) const {
  for (const OXNPropInfo* p : FClass->Properties())
    if (p->Name == propName) return p->Index;
  throw OXNException("OXNClassInfo.GetPropInfo: niezdefiniowana właściwość.");
}

const std::string& OXNClassInfo::GetPropName(int propIndex) const { return GetPropInfo(propIndex).Name; }
TPropValueKind OXNClassInfo::GetPropKind(int propIndex) const { return GetPropInfo(propIndex).ValueKind; }
const std::string& OXNClassInfo::GetPropType(int propIndex) const { return GetPropInfo(propIndex).TypeName; }

void OXNClassInfo::GetPropNames(TVXAnsiStrings& names) const {
  for (const OXNPropInfo* p : FClass->Properties()) names.Add(p->Name);
}

// ---- OXNClassInfos ----------------------------------------------------------------------------------

OXNClassInfo& OXNClassInfos::AddLocked(const OXNClass& cls, int32_t classID, std::string_view sqlTableName) {
  // The class may be registered only once. Nonzero IDs must be unique, while any number of classes
  // may use ID 0, which is never put into FByID.
  if (FByClass.count(&cls) || (classID != 0 && FByID.count(classID)))
    throw OXNException("OXNClassInfos.Add: klasa '" + cls.ClassName() +
                       "' jest już zarejestrowana lub ClassID nie jest unikalny.");
  // The entry is built, hooks included, before anything is inserted. If the constructor throws,
  // the registry is left unchanged.
  auto info = std::make_unique<OXNClassInfo>(cls, classID, std::string(sqlTableName), FTypes);
  OXNClassInfo& ref = *info;
  FInfos.push_back(std::move(info));
  FByClass.emplace(&cls, &ref);
  if (classID != 0) FByID.emplace(classID, &ref);
  return ref;
}

OXNClassInfo& OXNClassInfos::Add(const OXNClass& cls, int32_t classID, std::string_view sqlTableName) {
  TSharedWriteLock lock(FLock);
  return AddLocked(cls, classID, sqlTableName);
}

OXNClassInfo* OXNClassInfos::FindClassInfo(const OXNClass& cls) const {
  TSharedReadLock lock(FLock);
  auto it = FByClass.find(&cls);
  return it == FByClass.end() ? nullptr : it->second;
}

OXNClassInfo* OXNClassInfos::FindClassInfo(int32_t id) const {
  TSharedReadLock lock(FLock);
  auto it = FByID.find(id);
  return it == FByID.end() ? nullptr : it->second;
}

OXNClassInfo& OXNClassInfos::GetClassInfo(const OXNClass& cls, bool addIfNotFound) {
  // The first check runs under the read lock. On a miss the write lock is taken and the check
  // repeated before adding.
  if (OXNClassInfo* info = FindClassInfo(cls)) return *info;
  if (!addIfNotFound)
    throw OXNException("OXNClassInfos.GetClassInfo: class '" + cls.ClassName() + "'  not found.");
  TSharedWriteLock lock(FLock);
  auto it = FByClass.find(&cls);  // another thread may have registered it meanwhile
  if (it != FByClass.end()) return *it->second;
  // A class added on demand gets ID 0 and its class name as the SQL table name.
  return AddLocked(cls, 0, {});
}

OXNClassInfo& OXNClassInfos::GetClassInfo(std::string_view name) {
  TSharedReadLock lock(FLock);
  for (const auto& info : FInfos)
    if (info->ClassName() == name) return *info;
  throw OXNException("OXNClassInfos.GetClassInfo: class " + std::string(name) + " not found");
}

OXNClassInfo& OXNClassInfos::GetClassInfo(int32_t id) {
  TSharedReadLock lock(FLock);
  // A positive ID is found through the map. ID 0 returns the first registered class with ID 0, and
  // a negative ID always throws.
  if (id > 0) {
    auto it = FByID.find(id);
    if (it != FByID.end()) return *it->second;
  } else if (id == 0) {
    for (const auto& info : FInfos)
      if (info->ClassID() == 0) return *info;
  }
  throw OXNException("OXNClassInfos.GetClassInfo: class not found, ID: " + std::to_string(id));
}

int OXNClassInfos::Count() const {
  TSharedReadLock lock(FLock);
  return static_cast<int>(FInfos.size());
}

// ---- the process-wide registries ----------------------------------------------------------------------

namespace {
// These hold the current process-wide registries; the getters throw while no registry is
// installed.
std::atomic<OXNTypes*> gTypes{nullptr};
std::atomic<OXNClassInfos*> gClassInfos{nullptr};
}  // namespace

OXNTypes& GetOXNTypes() {
  OXNTypes* t = gTypes.load(std::memory_order_acquire);
  if (!t) throw OXNException("OXNTypes: the engine is not started.");
  return *t;
}

OXNClassInfos& GetOXNClassInfos() {
  OXNClassInfos* c = gClassInfos.load(std::memory_order_acquire);
  if (!c) throw OXNException("OXNClassInfos: the engine is not started.");
  return *c;
}

namespace {
// The exchange returns the pointer it replaces, with acquire-release ordering so readers using the
// acquire loads above see a fully built registry.
OXNTypes* ExchangeTypes(OXNTypes* types) noexcept { return gTypes.exchange(types, std::memory_order_acq_rel); }
OXNClassInfos* ExchangeClassInfos(OXNClassInfos* classInfos) noexcept {
  return gClassInfos.exchange(classInfos, std::memory_order_acq_rel);
}
}  // namespace

// Each install passes TScopedInstall the matching exchange function and the new registry.
TScopedInstall<OXNTypes*> InstallOXNTypes(OXNTypes* types) { return TScopedInstall<OXNTypes*>(&ExchangeTypes, types); }
TScopedInstall<OXNClassInfos*> InstallOXNClassInfos(OXNClassInfos* classInfos) {
  return TScopedInstall<OXNClassInfos*>(&ExchangeClassInfos, classInfos);
}

}  // namespace kv
