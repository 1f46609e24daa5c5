// The data side of the program's start-up (DataStartup.h).
#include "workspaces/DataStartup.h"

#include "server/Server.h"
#include "vx/VXLib.h"

namespace kv {

// The server is created before the root space opens, and OpenMasterDB runs only after Open. If a
// later step throws, the members already built are destroyed in reverse order.
TDataStartup::TDataStartup(const TWorkSpaceClass* masterSpaceClass) {
  TServerOptions options;
  options.LocalAccessOnly = true;
  options.DataFolder = VXLib::AppDocumentsFolder();
  FServer = std::make_unique<OXNServer>(options);
  FRoot = std::make_unique<TWSClientRootSpace>();
  FRoot->Open();
  FRoot->OpenMasterDB(masterSpaceClass);
}

TDataStartup::~TDataStartup() {
  // The explicit resets fix the order, root space before server, independent of the order the
  // members are declared.
  FRoot.reset();
  FServer.reset();
}

}  // namespace kv
