// TDataStartup: the data side of the program's start-up, in the order the application object runs it:
// the in-process database server (local access only, over the data folder), then the root space (the
// configuration database "ldb.oxn" with its settings), then the master database by the application model
// with the domain's master workspace class. Shut-down runs the other way. No window is involved: the
// messages of failures go through the user-interface service (Services.h). The engine runs already (the
// program's start-up registers the node classes and starts it first).
#pragma once

#include <memory>

#include "workspaces/RootSpace.h"

namespace kv {

class OXNServer;

class TDataStartup {
 public:
  // Starts the server and opens the root space; a failure of either passes to the caller (nothing is left
  // running). A failure to open the master database is shown and leaves the program without one.
  explicit TDataStartup(const TWorkSpaceClass* masterSpaceClass);
  // Closes the root space (and the master database), then stops the server.
  ~TDataStartup();
  TDataStartup(const TDataStartup&) = delete;
  TDataStartup& operator=(const TDataStartup&) = delete;

  OXNServer& Server() { return *FServer; }
  TWSClientRootSpace& RootSpace() { return *FRoot; }

 private:
  std::unique_ptr<OXNServer> FServer;
  std::unique_ptr<TWSClientRootSpace> FRoot;
};

}  // namespace kv
