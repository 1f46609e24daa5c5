// VXLib, the settings database singleton.
#include "vx/VXLibSettings.h"

#include <memory>

#include "sql/SQLStorageParams.h"
#include "vx/VXLibSystem.h"

namespace kv::VXLib {

namespace {
constexpr const char* kSettingsDBName = "cfg";  // the store adds ".db"

// A function-local static, so SettingsDB and FreeSettingsDB share one pointer that is made on
// first call, whatever order the static objects are set up in.
std::unique_ptr<TSettingsDatabase>& Instance() {
  static std::unique_ptr<TSettingsDatabase> instance;
  return instance;
}
}  // namespace

TSettingsDatabase& SettingsDB() {
  auto& instance = Instance();
  // Opens the store lazily. After FreeSettingsDB resets the pointer, the next call opens a fresh
  // store.
  if (!instance) instance = std::make_unique<TSettingsDatabase>(kSettingsDBName);
  return *instance;
}

void FreeSettingsDB() { Instance().reset(); }

// Built from the same base name the store is opened with, adding the extension the store itself
// adds.
std::string SettingsDBFile() { return AppDocumentsFolder() + kSettingsDBName + ".db"; }

}  // namespace kv::VXLib
