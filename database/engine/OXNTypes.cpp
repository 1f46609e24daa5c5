// The type registry with its built-in types and enumerations.
#include "engine/OXNTypes.h"

#include <mutex>

#include "engine/OXNExcept.h"

namespace kv {
namespace {

// Folds only ASCII A to Z; every other byte, UTF-8 sequences included, is copied unchanged. Every
// name is stored and looked up through this function.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// One built-in enumeration: pairs of identifier and description, where a value's number is its
// position in the list.
struct TBuiltInEnum {
  const char* Name;
  std::vector<std::pair<const char*, const char*>> Values;  // identifier, description
};

// A function-local static, built once on the first call and shared by every registry.
const std::vector<TBuiltInEnum>& BuiltInEnums() {
  static const std::vector<TBuiltInEnum> enums = {
      {"OXNAppModel",
       {{"amSingleLocal", "Lokalna baza danych"},
        {"amSingleServerSingleDatabase", "Jeden serwer, jedna baza danych"},
        {"amSingleServerMultiDatabase", "Jeden serwer, wiele baz danych"},
        {"amMultiServer", "Wiele serwerów, wiele baz danych"}}},
      {"OXNCompressionLevel",
       {{"crlNone", "Bez kompresji"}, {"crlFast", "Szybka (zalecane)"}, {"crlNormal", "Normalna"},
        {"crlMax", "Maksymalna"}}},
      {"OXNSBackupMode",
       {{"bmNone", "Nie wykonuj"}, {"bmDaily", "Codziennie"}, {"bmWeekly", "Co tydzień"},
        {"bmMonthly", "Co miesiąc"}}},
      {"OXNSDailyBackupMode",
       {{"bmDailyOnceAt", "Raz dziennie o godzinie"}, {"bmDailyEveryHour", "Co godzinę(y)"},
        {"bmDailyEveryMinute", "Co minutę(y)"}}},
      {"TFormsDisplayQuality",
       {{"dqLow", "Niska"}, {"dqMedium", "Średnia"}, {"dqHigh", "Wysoka"}, {"dqVeryHigh", "Bardzo wysoka"}}},
      {"TAutoUpdateMode",
       {{"acEveryRun", "Automatycznie przy każdym uruchomieniu"},
        {"acAutomaticDaily", "Automatycznie raz dziennie"},
        {"acAutomaticEveryTwoDays", "Automatycznie co dwa dni"},
        {"acAutomaticEveryThreeDays", "Automatycznie co trzy dni"},
        {"acAutomaticEveryWeek", "Automatycznie co tydzień"},
        {"acAutomaticEveryMonth", "Automatycznie co miesiąc"},
        {"acManual", "Manualnie"}}},
  };
  return enums;
}

}  // namespace

// Returns false only for the listed codes (numeric, boolean, date and time, VID, word, string,
// enum and the others named here); any other code gives true, including codes with no named
// constant. For example, ftNodeRef (6) and ftGUID (9) both give true.
bool IsObjectType(TFieldType code) {
  switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 10: case 11: case 12: case 13: case 14:
    case 20: case 25: case 36:
      return false;
    default:
      return true;
  }
}

// ---- OXNEnumInfo -----------------------------------------------------------

void OXNEnumInfo::AddDesc(uint16_t value, std::string desc, bool showInCombo) {
  // No duplicate check: the look-ups scan in insertion order, so the first entry with a given
  // value or description wins.
  FEnumDescriptions.push_back({value, std::move(desc), showInCombo});
}

const std::string& OXNEnumInfo::GetDesc(uint16_t value) const {
  for (const TEnumEntry& e : FEnumDescriptions)
    if (e.Value == value) return e.Desc;
  throw OXNException("OXNEnumInfo.GetDesc: value not found.");
}

uint16_t OXNEnumInfo::GetValueByDesc(std::string_view desc) const {
  for (const TEnumEntry& e : FEnumDescriptions)
    if (e.Desc == desc) return e.Value;
  throw OXNException("OXNEnumInfo.GetDesc: value not found.");
}

// Returns the entry's position in the description list, not its value, or -1. The two agree for
// the built-in enumerations, which number their values from 0 in list order.
int OXNEnumInfo::GetIndex(uint16_t value) const {
  for (size_t i = 0; i < FEnumDescriptions.size(); ++i)
    if (FEnumDescriptions[i].Value == value) return static_cast<int>(i);
  return -1;
}

// The value indexes the identifier list directly. For OXNAppModel, 2 gives
// "amSingleServerMultiDatabase", while 9 is past the four identifiers and gives "9".
std::string OXNEnumInfo::IdentifierOf(uint16_t value) const {
  if (value < FIdentifiers.size()) return FIdentifiers[value];
  return std::to_string(value);
}

// The match is exact and case-sensitive; the position returned is the value.
int OXNEnumInfo::ValueOfIdentifier(std::string_view identifier) const {
  for (size_t i = 0; i < FIdentifiers.size(); ++i)
    if (FIdentifiers[i] == identifier) return static_cast<int>(i);
  return -1;
}

// ---- OXNTypes ----------------------------------------------------------------

OXNTypes::OXNTypes() {
  // FTypes holds pointers, so growth never moves an OXNTypeDef, and references already handed out
  // stay valid.
  FTypes.reserve(50);
  // kSizes and kNames are parallel arrays: the loop indexes kSizes by kNames' size, so both must
  // keep the same order and length. For example, i = 4 registers ftAnsiString as "ansistring" with
  // size 0.
  static constexpr std::pair<TFieldType, int> kSizes[] = {{ftInteger, 4}, {ftWord, 2},      {ftSmallInt, 2},
                                                          {ftCardinal, 4}, {ftAnsiString, 0}, {ftDouble, 8},
                                                          {ftBoolean, 1}, {ftCurrency, 8},  {ftDateTime, 8},
                                                          {ftDate, 8},    {ftTime, 8},      {ftInt64, 8}};
  static constexpr const char* kNames[] = {"Integer", "Word",     "SmallInt", "Cardinal", "AnsiString", "Double",
                                           "Boolean", "Currency", "TDateTime", "TDate",   "TTime",      "Int64"};
  for (size_t i = 0; i < std::size(kNames); ++i) AddType(kSizes[i].first, kNames[i], kSizes[i].second);
  AddType(ftNodeRef, "OXNNodeRef", 0);
  AddType(ftGUID, "OXNGUID", 0);
  AddType(ftNodeRefCollection, "TNodeRefCollection", 0);
  AddType(ftGUIDCollection, "TGUIDCollection", 0);
  AddType(ftStringList, "OXNStringList", 0);
  AddType(ftBLOB, "OXNBLOB", 0);
  AddType(ftParams, "OXNParams", 0);
  AddType(ftEmbedded, "OXNDataTree", 0);  // its property class is registered with the embedded objects
  for (const TBuiltInEnum& e : BuiltInEnums()) {
    std::vector<std::string> ids;
    for (const auto& [id, desc] : e.Values) ids.emplace_back(id);
    // Identifiers are copied in list order, the same order the values are numbered below, so
    // IdentifierOf and the descriptions agree.
    OXNEnumInfo& info = AddEnum(e.Name, std::move(ids));
    uint16_t value = 0;
    // For OXNCompressionLevel, crlNone gets 0 and crlMax gets 3.
    for (const auto& [id, desc] : e.Values) info.AddDesc(value++, desc, true);
  }
}

OXNTypes::~OXNTypes() { Clear(); }

// The entry is built before the write lock is taken, so the lock covers only the push_back.
// IndexOfLocked returns the first match, so a later entry with an already registered name is never
// found by name.
void OXNTypes::AddType(TFieldType code, std::string_view name, int len) {
  auto def = std::make_unique<OXNTypeDef>();
  def->DBType = code;
  def->DBTypeName = Lower(name);
  def->DBTypeLen = len;
  TSharedWriteLock lock(FLock);
  FTypes.push_back(std::move(def));
}

void OXNTypes::AddDBProp(std::string_view name, const OXNClass& propClass) {
  auto def = std::make_unique<OXNTypeDef>();
  def->DBType = ftEmbedded;
  def->DBTypeName = Lower(name);
  def->DBTypeClass = &propClass;
  TSharedWriteLock lock(FLock);
  // The built-in "OXNDataTree" entry learns its class when the class registers it.
  for (auto& t : FTypes) {
    // Only an unclaimed embedded entry with the same lowered name is bound, and the new definition
    // is then dropped. After that, a second registration of the name appends an entry that name
    // look-ups never reach.
    if (t->DBType == ftEmbedded && t->DBTypeName == def->DBTypeName && t->DBTypeClass == nullptr) {
      t->DBTypeClass = &propClass;
      return;
    }
  }
  FTypes.push_back(std::move(def));
}

OXNEnumInfo& OXNTypes::AddEnum(std::string_view name, std::vector<std::string> identifiers) {
  auto def = std::make_unique<OXNTypeDef>();
  def->DBType = ftEnum;
  def->DBTypeName = Lower(name);
  def->DBTypeLen = 2;
  def->DBEnumInfo = std::make_unique<OXNEnumInfo>(std::move(identifiers));
  // The OXNEnumInfo has its own allocation, so it stays put when the unique_ptr moves into FTypes;
  // the reference stays valid until Clear.
  OXNEnumInfo& info = *def->DBEnumInfo;
  TSharedWriteLock lock(FLock);
  FTypes.push_back(std::move(def));
  // The caller fills the returned table after the lock is released, with no registry lock held.
  return info;
}

void OXNTypes::AddTNode(std::string_view name) { AddType(ftNodeClass, name, 0); }

// The caller must hold the lock and pass a name that is already lowered.
int OXNTypes::IndexOfLocked(const std::string& lower) const {
  for (size_t i = 0; i < FTypes.size(); ++i)
    if (FTypes[i]->DBTypeName == lower) return static_cast<int>(i);
  return -1;
}

int OXNTypes::IndexOfType(std::string_view name) const {
  const std::string lower = Lower(name);
  TSharedReadLock lock(FLock);
  return IndexOfLocked(lower);
}

const OXNTypeDef& OXNTypes::GetType(std::string_view name) const {
  const std::string lower = Lower(name);
  TSharedReadLock lock(FLock);
  const int i = IndexOfLocked(lower);
  if (i < 0) throw OXNException("OXNTypes.GetType: type not found.");
  // Entries are never removed, so the reference stays valid after the read lock is released.
  return *FTypes[static_cast<size_t>(i)];
}

// The index must lie in 0..Count()-1; it is not checked.
const OXNTypeDef& OXNTypes::GetType(int index) const {
  TSharedReadLock lock(FLock);
  return *FTypes[static_cast<size_t>(index)];
}

OXNEnumInfo& OXNTypes::GetEnumInfo(std::string_view name) const {
  const std::string lower = Lower(name);
  TSharedReadLock lock(FLock);
  const int i = IndexOfLocked(lower);
  if (i < 0) throw OXNException("OXNTypes.GetEnumInfo: type not found.");
  const OXNTypeDef& def = *FTypes[static_cast<size_t>(i)];
  // Entries from AddType, AddDBProp and AddTNode have no table, and neither does an enumeration
  // after Clear.
  if (!def.DBEnumInfo) throw OXNException("OXNTypes.GetEnumInfo: type is not an enum.");
  return *def.DBEnumInfo;
}

int OXNTypes::Count() const {
  TSharedReadLock lock(FLock);
  return static_cast<int>(FTypes.size());
}

// Destroys every enumeration table but keeps the entries: Count does not change, and references
// from AddEnum or GetEnumInfo no longer point to a live table.
void OXNTypes::Clear() {
  TSharedWriteLock lock(FLock);
  for (auto& t : FTypes) t->DBEnumInfo.reset();
}

}  // namespace kv
