// The type registry (OXNTypes): the name of every type a published property may have, mapped to its
// field type code and fixed size; enumerations carry their Polish description tables (OXNEnumInfo).
// The class registry, the object model, parameter blocks and node packets share these codes.
// Thread-safe: registration takes a write lock, look-ups a read lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ThreadSafety.h"

namespace kv {

class OXNClass;

// Field type codes, shared by the registries, parameter blocks and node packets.
using TFieldType = uint8_t;
inline constexpr TFieldType ftInteger = 1, ftCardinal = 2, ftDouble = 3, ftBoolean = 4, ftCurrency = 5,
                            ftNodeRef = 6, ftDateTime = 7, ftVID = 8, ftGUID = 9, ftInt64 = 10, ftDate = 11,
                            ftTime = 12, ftWord = 13, ftSmallInt = 14, ftAnsiString = 20, ftNodeClass = 21,
                            ftNodeRefCollection = 22, ftGUIDCollection = 23, ftStringList = 24, ftBLOB = 27,
                            ftVIDCollection = 29, ftParams = 30, ftMemBuffer = 31, ftPageSet = 32,
                            ftDataPacket = 33, ftEmbedded = 35, ftEnum = 36;

// Codes whose properties hold a field object rather than a plain value.
bool IsObjectType(TFieldType code);

struct TEnumEntry {
  uint16_t Value = 0;
  std::string Desc;
  bool ShowInCombo = true;
};

// An enumeration's values with their identifiers and Polish descriptions.
class OXNEnumInfo {
 public:
  explicit OXNEnumInfo(std::vector<std::string> identifiers = {}) : FIdentifiers(std::move(identifiers)) {}

  void AddDesc(uint16_t value, std::string desc, bool showInCombo = true);
  int Count() const { return static_cast<int>(FEnumDescriptions.size()); }
  // REQUIRES: index < Count() (unchecked, as callers iterate).
  const TEnumEntry& GetEnumEntry(int index) const { return FEnumDescriptions[static_cast<size_t>(index)]; }
  const std::string& GetDescByIndex(int index) const { return GetEnumEntry(index).Desc; }
  uint16_t GetValueByIndex(int index) const { return GetEnumEntry(index).Value; }
  // "OXNEnumInfo.GetDesc: value not found." when no entry has the value (or the description).
  const std::string& GetDesc(uint16_t value) const;
  uint16_t GetValueByDesc(std::string_view desc) const;
  int GetIndex(uint16_t value) const;
  void Clear() { FEnumDescriptions.clear(); }

  // The value identifiers ("amSingleLocal", ...), in value order: the enumeration's type description.
  const std::vector<std::string>& Identifiers() const { return FIdentifiers; }
  // The identifier of a value, or its decimal text when it has none; and back (-1 when unknown).
  std::string IdentifierOf(uint16_t value) const;
  int ValueOfIdentifier(std::string_view identifier) const;

 private:
  std::vector<TEnumEntry> FEnumDescriptions;
  std::vector<std::string> FIdentifiers;
};

struct OXNTypeDef {
  TFieldType DBType = 0;
  std::string DBTypeName;   // lower case
  int DBTypeLen = 0;
  const OXNClass* DBTypeClass = nullptr;        // code 35: the embedded-object property class
  std::unique_ptr<OXNEnumInfo> DBEnumInfo;      // code 36: the description table
};

class OXNTypes {
 public:
  OXNTypes();  // registers the built-in types and enumerations
  ~OXNTypes();
  OXNTypes(const OXNTypes&) = delete;
  OXNTypes& operator=(const OXNTypes&) = delete;

  void AddType(TFieldType code, std::string_view name, int len);
  void AddDBProp(std::string_view name, const OXNClass& propClass);
  // Registers an enumeration (code 36, size 2) and returns its new, empty description table.
  OXNEnumInfo& AddEnum(std::string_view name, std::vector<std::string> identifiers = {});
  void AddTNode(std::string_view name);

  // The entry of the name (any letter case); "OXNTypes.GetType: type not found." when absent.
  // The entry stays valid for the registry's lifetime.
  const OXNTypeDef& GetType(std::string_view name) const;
  const OXNTypeDef& GetType(int index) const;
  int IndexOfType(std::string_view name) const;
  // "OXNTypes.GetEnumInfo: type not found." / "OXNTypes.GetEnumInfo: type is not an enum."
  OXNEnumInfo& GetEnumInfo(std::string_view name) const;
  int Count() const;
  void Clear();

 private:
  int IndexOfLocked(const std::string& lower) const KV_REQUIRES_SHARED(FLock);
  mutable TSharedMutex FLock;
  std::vector<std::unique_ptr<OXNTypeDef>> FTypes KV_GUARDED_BY(FLock);
};

}  // namespace kv
