// The registry of open databases and the host through which each store calls the server back
// (ServerDatabases.h).
#include "server/ServerDatabases.h"

#include <cmath>

#include "core/Clock.h"
#include "engine/OXNExcept.h"
#include "server/Server.h"
#include "server/ServerConnection.h"

namespace kv {

namespace {

// What a store asks of the server, answered for the connection whose request the calling thread serves
// (none: an in-process caller, which holds nothing and whose changes every connection hears of).
class TDatabaseHost : public IStorageHost {
 public:
  explicit TDatabaseHost(OXNServer& server) : FServer(server) {}
  void SetStore(std::weak_ptr<TStorageTree> store) { FStore = std::move(store); }

  uint32_t CurrentConnectionID() override {
    TServerConnection* c = CurrentConnection();
    return c != nullptr ? c->ConnectionID() : 0;
  }
  void ConnectionNames(uint32_t connectionID, std::string& userName, std::string& systemName) override {
    FServer.ConnectionNames(connectionID, userName, systemName);
  }
  bool IsNodeHeld(const TGUID& id) override {
    TServerConnection* c = CurrentConnection();
    return c != nullptr && c->IsLoaded(id) >= 0;
  }
  void NodeLoaded(const TGUID& id, uint32_t version) override {
    if (TServerConnection* c = CurrentConnection()) c->AddLoadedNode(id, version);
  }
  void NodesForgotten(const std::vector<TGUID>& ids) override {
    if (TServerConnection* c = CurrentConnection()) c->RemoveLoadedNodes(ids);
  }
  OXNCompressionLevel CompressionLevel() override {
    TServerConnection* c = CurrentConnection();
    return c != nullptr ? c->CompressionLevel() : crlNone;
  }
  void BroadcastLocks(const std::vector<TGUID>& locked, const std::vector<std::string>& descs,
                      const std::vector<TGUID>& unlocked) override {
    if (std::shared_ptr<TStorageTree> store = FStore.lock()) FServer.BroadcastLocks(store, locked, descs, unlocked);
  }
  void BroadcastUpdate(const TStorageUpdateEvent& event) override {
    if (std::shared_ptr<TStorageTree> store = FStore.lock()) FServer.BroadcastUpdate(store, event);
  }

 private:
  OXNServer& FServer;
  std::weak_ptr<TStorageTree> FStore;
};

// Whole minutes from Then to Now, as a calendar counts them.
int64_t MinutesBetween(TDateTime now, TDateTime then) {
  return static_cast<int64_t>(std::floor(std::fabs(now - then) * 1440.0 + 1e-7));
}

}  // namespace

TDatabases::~TDatabases() {
  std::vector<TDatabase> list;
  {
    TMutexLock lock(FLock);
    list.swap(FList);
  }
}

std::shared_ptr<TStorageTree> TDatabases::Open(const std::string& name, const std::string& path) {
  TMutexLock lock(FLock);
  for (TDatabase& entry : FList) {
    if (entry.Name == name) {
      ++entry.RefCount;
      entry.LastTimeUsed = Now();
      return entry.Store;
    }
  }
  auto host = std::make_shared<TDatabaseHost>(FServer);
  // The host lives as long as the store (connections' queued events may keep a store after its entry), and
  // no longer: its weak reference to the store would otherwise keep the deleter, and with it the host.
  std::shared_ptr<TStorageTree> store(new TStorageTree(name, path, host.get()),
                                      [host](TStorageTree* s) mutable {
                                        delete s;
                                        host.reset();
                                      });
  host->SetStore(store);
  FList.push_back({name, store, 1, Now()});
  return store;
}

void TDatabases::Close(const std::string& name) {
  std::vector<std::shared_ptr<TStorageTree>> stores;
  {
    TMutexLock lock(FLock);
    for (TDatabase& entry : FList) {
      if (entry.Name != name) continue;
      if (entry.RefCount > 0) --entry.RefCount;
      entry.LastTimeUsed = Now();
      stores.push_back(entry.Store);
    }
  }
  // Outside the registry's lock: the store broadcasts the locks it drops.
  for (const auto& store : stores) store->RemoveConnectionLocks();
}

void TDatabases::CloseUnusedDatabases(TDateTime now) {
  std::vector<TDatabase> closed;
  TMutexLock lock(FLock);
  for (size_t i = FList.size(); i-- > 0;) {
    const TDatabase& entry = FList[i];
    if (entry.RefCount == 0 && (MinutesBetween(now, entry.LastTimeUsed) > 30 || std::fabs(now - entry.LastTimeUsed) >= 1)) {
      closed.push_back(std::move(FList[i]));
      FList.erase(FList.begin() + static_cast<ptrdiff_t>(i));
    }
  }
}

void TDatabases::ReleaseNow(const std::string& name) {
  std::vector<TDatabase> closed;
  TMutexLock lock(FLock);
  for (size_t i = 0; i < FList.size(); ++i) {
    if (FList[i].Name != name) continue;
    if (FList[i].RefCount == 0) {
      closed.push_back(std::move(FList[i]));
      FList.erase(FList.begin() + static_cast<ptrdiff_t>(i));
    }
    return;
  }
}

void TDatabases::CloseAllDatabases() {
  std::vector<TDatabase> closed;
  TMutexLock lock(FLock);
  for (size_t i = FList.size(); i-- > 0;) {
    if (FList[i].RefCount > 0) {
      throw OXNException("TDatabases.CloseAllDatabases: some databases are still active: " + FList[i].Name);
    }
    closed.push_back(std::move(FList[i]));
    FList.erase(FList.begin() + static_cast<ptrdiff_t>(i));
  }
}

bool TDatabases::IsInUse(const std::string& name) const {
  TMutexLock lock(FLock);
  for (const TDatabase& entry : FList) {
    if (entry.Name == name) return entry.RefCount > 0;
  }
  return false;
}

bool TDatabases::IsOpened(const std::string& name) const {
  TMutexLock lock(FLock);
  for (const TDatabase& entry : FList) {
    if (entry.Name == name) return true;
  }
  return false;
}

int TDatabases::Count() const {
  TMutexLock lock(FLock);
  return static_cast<int>(FList.size());
}

int TDatabases::RefCount(const std::string& name) const {
  TMutexLock lock(FLock);
  for (const TDatabase& entry : FList) {
    if (entry.Name == name) return entry.RefCount;
  }
  return 0;
}

std::vector<std::shared_ptr<TStorageTree>> TDatabases::Stores() const {
  std::vector<std::shared_ptr<TStorageTree>> stores;
  TMutexLock lock(FLock);
  for (const TDatabase& entry : FList) stores.push_back(entry.Store);
  return stores;
}

}  // namespace kv
