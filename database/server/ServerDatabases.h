// The database server's registry of open databases (TDatabases): one page-file store per open database,
// shared by every connection that opened it and counted by its users, closed 30 minutes after its last
// user left (so that clients that reconnect do not reopen the page file), at once when it is taken
// offline, detached or dropped, and all at the server's end. Each store calls the server back through a
// host of its own (IStorageHost), which answers for the connection whose request the calling thread serves.
// Used by the server (server/Server.h).
//
// Thread safety: every member function is thread-safe (one lock for the list).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/DateUtils.h"
#include "core/ThreadSafety.h"
#include "storage/StorageTree.h"

namespace kv {

class OXNServer;

class TDatabases {
 public:
  explicit TDatabases(OXNServer& server) : FServer(server) {}
  ~TDatabases();
  TDatabases(const TDatabases&) = delete;
  TDatabases& operator=(const TDatabases&) = delete;

  // The open store of Name with one more user; a store not open yet is opened from Path (the storage's
  // open error passes on).
  std::shared_ptr<TStorageTree> Open(const std::string& name, const std::string& path);
  // One user less for Name; the store drops the locks of the calling connection.
  void Close(const std::string& name);
  // Frees the stores nobody has used for more than 30 whole minutes before Now.
  void CloseUnusedDatabases(TDateTime now);
  // Frees the store of Name when nobody uses it; nothing otherwise.
  void ReleaseNow(const std::string& name);
  // Frees every store; one still in use raises OXNException "TDatabases.CloseAllDatabases: some databases
  // are still active: " + its name (the stores after it in the list stay).
  void CloseAllDatabases();
  bool IsInUse(const std::string& name) const;
  bool IsOpened(const std::string& name) const;
  int Count() const;
  int RefCount(const std::string& name) const;
  // The open stores (for statistics).
  std::vector<std::shared_ptr<TStorageTree>> Stores() const;

 private:
  struct TDatabase {
    std::string Name;
    std::shared_ptr<TStorageTree> Store;
    int RefCount = 0;
    TDateTime LastTimeUsed = 0;
  };

  OXNServer& FServer;
  mutable TMutex FLock;
  std::vector<TDatabase> FList KV_GUARDED_BY(FLock);
};

}  // namespace kv
