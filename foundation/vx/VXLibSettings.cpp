// VXLib, the settings database singleton.
#include "vx/VXLibSettings.h"

#include <memory>

#include "sql/SQLStorageParams.h"

namespace kv::VXLib {

namespace {
std::unique_ptr<TSettingsDatabase>& Instance() {
  static std::unique_ptr<TSettingsDatabase> instance;
  return instance;
}
}  // namespace

TSettingsDatabase& SettingsDB() {
  auto& instance = Instance();
  if (!instance) instance = std::make_unique<TSettingsDatabase>("cfg");
  return *instance;
}

void FreeSettingsDB() { Instance().reset(); }

}  // namespace kv::VXLib
