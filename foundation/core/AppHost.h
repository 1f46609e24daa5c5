// The application object as the foundation sees it: the program's start-up makes it and installs it here;
// before that and after shut-down there is none. The SQLite connections read its local storage path and
// the auto-complete dictionaries choose their file name by whether it exists. Tests install a fake.
#pragma once

#include <string>

#include "core/ScopedInstall.h"

namespace kv {

class IOXNApp {
 public:
  virtual ~IOXNApp() = default;
  // The folder of the local tree database, with a final "/".
  virtual std::string LocalStoragePath() const = 0;
};

// The installed application object, nullptr when there is none. The caller keeps it alive while installed.
IOXNApp* OXNApp();
[[nodiscard]] TScopedInstall<IOXNApp*> InstallOXNApp(IOXNApp* app);

}  // namespace kv
