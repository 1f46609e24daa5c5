// The database server's life, its configuration database, login and the current connection's databases
// (Server.h).
#include "server/Server.h"

#include <poll.h>

#include <filesystem>

#include "core/Clock.h"
#include "core/Text.h"
#include "core/Warnings.h"
#include "engine/OXNExcept.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "server/ServerClasses.h"
#include "server/ServerConnection.h"
#include "server/ServerDatabases.h"
#include "vx/VXLib.h"

namespace kv {

namespace {

// The pointer CurrentServer reads from any thread, kept atomic for that reason. gServer below owns
// the object that OXN::CreateServer made.
std::atomic<OXNServer*> gCurrentServer{nullptr};
std::unique_ptr<OXNServer> gServer;

// Appends a slash unless the path already ends with one: "data" gives "data/", and an empty path
// stays empty.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace

// ---- Life -----------------------------------------------------------------------------------------------------

OXNServer::OXNServer(TServerOptions options) : FOptions(std::move(options)), FPeerWarnings(FOptions.PeerWarnings) {
  // Any failure from here stops the network and closes the configuration database, then surfaces
  // as OXNInternalErrorException carrying the original message.
  try {
    FDataFolder = WithSlash(FOptions.DataFolder.empty() ? VXLib::AppDocumentsFolder() : FOptions.DataFolder);
    std::filesystem::create_directories(FDataFolder);
    FDatabases = std::make_unique<TDatabases>(*this);
    FConnections = std::make_unique<TConnections>();
    // Hashed with the same iteration count as real passwords, so a login for an unknown user takes
    // as long as one for a known user.
    FDummyHash = OXNPasswords::HashPassword("", FOptions.PasswordIterations);
    TLoginThrottle::TPause pause = FOptions.LoginPause;
    if (!pause) {
      pause = [this](std::chrono::milliseconds delay) {
        // The default pause waits on FStopWake's descriptor. The login delay therefore ends early
        // once that descriptor becomes readable, rather than always running its full length.
        pollfd stop = {FStopWake.Fd(), POLLIN, 0};
        ::poll(&stop, 1, static_cast<int>(delay.count()));
      };
    }
    FLoginThrottle = std::make_unique<TLoginThrottle>(FOptions.LoginThrottle, std::move(pause));
    OpenConfiguration();
    if (!FOptions.LocalAccessOnly) StartNetwork();
    // A zero TimerPeriod starts no timer, so Tick, with its database closing, backups and peer
    // warning flush, never runs by itself.
    if (FOptions.TimerPeriod.count() > 0) FTimerThread = std::thread([this] { RunTimer(); });
  } catch (const std::exception& e) {
    StopNetwork();
    CloseConfiguration();
    throw OXNInternalErrorException(std::string("OXNServer.Create: internal server error. (") + e.what() + ")");
  }
}

OXNServer::~OXNServer() {
  {
    // The timer stops first, so no Tick runs while the network, connections and databases are torn
    // down.
    TMutexLock lock(FTimerCS);
    FTimerStop = true;
  }
  FTimerWake.notify_all();
  if (FTimerThread.joinable()) FTimerThread.join();
  StopNetwork();
  // Connections made without sockets (tests) leave with the server.
  for (const auto& connection : FConnections->Snapshot()) Disconnect(*connection);
  CloseConfiguration();
  try {
    FDatabases->CloseAllDatabases();
  } catch (const std::exception&) {
    // A database an in-process caller still uses: the registry frees it all the same.
  }
  FDatabases.reset();
  OXNServer* self = this;
  // Clears the process pointer only if it still points at this server, so a newer server stays
  // current.
  gCurrentServer.compare_exchange_strong(self, nullptr);
}

void OXNServer::RunTimer() {
  TMutexLock lock(FTimerCS);
  // Ticks are scheduled from the previous deadline rather than from a tick's end, so they do not
  // drift. After a tick longer than the period the next wait times out at once.
  auto next = std::chrono::steady_clock::now() + FOptions.TimerPeriod;
  while (!FTimerStop) {
    // A notify or spurious wake returns no_timeout and loops to check FTimerStop and wait again
    // for the same deadline.
    if (FTimerWake.wait_until(lock.Native(), next) != std::cv_status::timeout || FTimerStop) continue;
    next += FOptions.TimerPeriod;
    // The timer lock is dropped during Tick, so the destructor can set FTimerStop meanwhile.
    lock.Unlock();
    try {
      Tick();
      // Clearing after a good tick lets the next failure be reported again.
      FTickWarning.Clear();
    } catch (const std::exception& e) {
      // A store that failed to close is tried again at the next tick: reported once, not at every tick.
      FTickWarning.Report("OXNServer.Tick", e.what());
    }
    lock.Lock();
  }
}

void OXNServer::Tick() {
  // Unused databases close first, then scheduled backups run, then the peer warnings of quiet keys
  // are written.
  FDatabases->CloseUnusedDatabases(Now());
  ProcessScheduledBackups();
  FPeerWarnings.Flush();
}

// ---- Configuration database --------------------------------------------------------------------------------

void OXNServer::OpenConfiguration() {
  TMutexLock lock(FConfigCS);
  FConfigFileName = FDataFolder + "moxn.oxn";
  FServerDB = std::make_unique<TServerDBTree>(FDataFolder);
  FServerDB->OpenLocalDatabase(FConfigFileName);
  // The root "Server" node must have the server class. Without it there are no sections to look
  // up, so construction fails.
  FServerNode = dynamic_cast<OXNSServer*>(FServerDB->GetRootSectionNode("Server", &OXNSServer::StaticClass()));
  if (FServerNode == nullptr) throw OXNException("OXNServer.Create: the node \"Server\" is not a server node.");
  FDefaultDBPath = WithSlash(FDataFolder + FServerNode->FDefaultDBPath);
  FDatabasesNode = FServerDB->GetSectionNode(FServerNode, "Databases", &OXNSDatabases::StaticClass());
  FUsersNode = FServerDB->GetSectionNode(FServerNode, "Users", &OXNSUsers::StaticClass());
  FBackupsNode = FServerDB->GetSectionNode(FServerNode, "Backups", &OXNSBackups::StaticClass());
  TNode* replication = FServerDB->GetSectionNode(FServerNode, "Replication", &OXNSReplication::StaticClass());
  FServerDB->GetSectionNode(FServerNode, "Logs", &OXNSLogs::StaticClass());
  // Looked up by class under the Replication node. Its result is not kept.
  FServerDB->GetSectionNode(replication, "RemoteServers", &OXNSRemoteServers::StaticClass());
  FDatabasesSet = TNodeSet::CreateChildren(FServerDB.get(), FDatabasesNode, &OXNSDatabase::StaticClass());
  FUsersSet = TNodeSet::CreateChildren(FServerDB.get(), FUsersNode, &OXNSUser::StaticClass());
  FBackupsSet = TNodeSet::CreateChildren(FServerDB.get(), FBackupsNode, &OXNSBackup::StaticClass());
}

void OXNServer::CloseConfiguration() {
  TMutexLock lock(FConfigCS);
  // The node sets go before FServerDB, the tree they were built over, and the node pointers are
  // cleared with them.
  FDatabasesSet.reset();
  FUsersSet.reset();
  FBackupsSet.reset();
  FServerNode = nullptr;
  FDatabasesNode = FUsersNode = FBackupsNode = nullptr;
  FServerDB.reset();
}

TNode* OXNServer::FindDatabaseNode(const std::string& name) {
  // A linear search of the visible children that returns the first name match, or null. Both
  // callers hold FConfigCS around it.
  for (int i = 0; i < FDatabasesSet->Count(); ++i) {
    auto* node = dynamic_cast<OXNSDatabase*>(FDatabasesSet->GetVisibleNode(i));
    if (node != nullptr && node->FName == name) return node;
  }
  return nullptr;
}

TNode* OXNServer::FindUserNode(const std::string& name) {
  for (int i = 0; i < FUsersSet->Count(); ++i) {
    auto* node = dynamic_cast<OXNSUser*>(FUsersSet->GetVisibleNode(i));
    if (node != nullptr && node->FName == name) return node;
  }
  return nullptr;
}

// ---- Clients -------------------------------------------------------------------------------------------------

std::shared_ptr<TServerConnection> OXNServer::Connect(const std::string& remoteIP) {
  std::shared_ptr<TServerConnection> connection;
  {
    TMutexLock lock(FConnectLock);
    // A random, unused, non-zero ID: the token that binds the event channel (safety note 3).
    uint32_t id = 0;
    while (id == 0 || FConnections->IDInUse(id)) id = OXNPasswords::RandomUInt32();
    // FCurrentClients counts distinct addresses. It rises only when no other connection comes from
    // this address.
    const bool newAddress = !FConnections->AddressInUse(remoteIP, nullptr);
    connection = std::make_shared<TServerConnection>(id, remoteIP);
    connection->SetEventLimits(
        {FOptions.EventQueueItems, FOptions.EventQueueBytes, FOptions.EventWriteWait, FOptions.EventSendBuffer});
    FConnections->Add(connection);
    if (newAddress) ++FCurrentClients;
  }
  // The stats handler runs outside FConnectLock, under FStatsCS, which SetOnStatsChanged also
  // takes.
  TMutexLock stats(FStatsCS);
  if (FOnStatsChanged) FOnStatsChanged();
  return connection;
}

void OXNServer::Disconnect(TServerConnection& connection) {
  {
    TMutexLock lock(FConnectLock);
    // A connection already removed returns here, so a second Disconnect changes nothing.
    if (!FConnections->Get(connection.ConnectionID())) return;
    // The address stops counting only when no connection besides this one still uses it.
    if (!FConnections->AddressInUse(connection.RemoteIP(), &connection)) --FCurrentClients;
    // Makes this connection current, so Logout and CloseDatabase act on it whichever thread
    // disconnects it.
    TCurrentConnectionScope scope(&connection);
    try {
      Logout();
    } catch (const std::exception&) {
      // The connection goes all the same; its store dropped its locks or will at its close.
    }
    connection.Close();
    FConnections->Remove(connection);
  }
  TMutexLock stats(FStatsCS);
  if (FOnStatsChanged) FOnStatsChanged();
}

int OXNServer::ConnectionsCount() const { return FConnections->Count(); }

std::shared_ptr<TServerConnection> OXNServer::GetConnection(uint32_t connectionID) const {
  return FConnections->Get(connectionID);
}

uint64_t OXNServer::CacheSize() const {
  uint64_t size = 0;
  // The sum of the cache sizes of the stores currently open.
  for (const auto& store : FDatabases->Stores()) size += store->GetCacheSize();
  return size;
}

void OXNServer::SetOnStatsChanged(std::function<void()> handler) {
  TMutexLock stats(FStatsCS);
  FOnStatsChanged = std::move(handler);
}

void OXNServer::ConnectionNames(uint32_t connectionID, std::string& userName, std::string& systemName) const {
  userName.clear();
  systemName.clear();
  // ID 0 and unknown IDs both leave the names empty.
  if (connectionID == 0) return;
  if (std::shared_ptr<TServerConnection> c = FConnections->Get(connectionID)) {
    userName = c->UserName();
    systemName = c->SystemName();
  }
}

TServerConnection& OXNServer::RequireConnection(const char* source) const {
  TServerConnection* connection = CurrentConnection();
  if (connection == nullptr) throw OXNException(std::string(source) + ": no connection.");
  return *connection;
}

// ---- The current connection's session ---------------------------------------------------------------------

bool OXNServer::Login(const std::string& user, const std::string& password, const std::string& systemName) {
  TServerConnection& connection = RequireConnection("OXNServer.Login");
  // Any earlier login ends first, so a failed attempt leaves the connection logged out.
  Logout();
  // The system name goes into every lock and lock event of the connection: a client sends at most
  // kMaxSystemName characters (its host name, cut), and a longer one is refused before any hash work.
  if (Utf8Length(systemName) > kMaxSystemName) {
    throw OXNException("OXNServer.Login: nazwa systemu jest dłuższa niż " + std::to_string(kMaxSystemName) +
                       " znaków.");
  }
  // A guessing address waits its delay and its turn; a clean one goes straight on.
  const std::string& address = connection.RemoteIP();
  // The turn is held until Login returns, covering the lookup, the hash and the throttle's
  // verdict.
  TLoginThrottle::TTurn turn(*FLoginThrottle, address);
  std::string stored = FDummyHash;
  TGUID userID;
  bool found = false, administrator = false;
  {
    TMutexLock lock(FConfigCS);
    if (auto* node = dynamic_cast<OXNSUser*>(FindUserNode(user))) {
      stored = node->FPassword;
      userID = node->ID();
      administrator = node->FAdministrator;
      found = true;
    }
  }
  // Outside the lock: a hash takes its time. An unknown user is checked against the dummy hash, so that
  // both take as long.
  const bool matches = OXNPasswords::VerifyPassword(password, stored);
  // An unknown user and a wrong password both count as a failure for the address, and neither says
  // which.
  if (!found || !matches) {
    FLoginThrottle->Failed(address);
    return false;
  }
  FLoginThrottle->Succeeded(address);
  if (!OXNPasswords::IsHashed(stored)) {
    // A password an older configuration database kept in the clear is replaced by its hash.
    const std::string hash = OXNPasswords::HashPassword(password, FOptions.PasswordIterations);
    TMutexLock lock(FConfigCS);
    try {
      // The user is looked up again because the configuration lock was released during the hash.
      if (TNode* node = FindUserNode(user)) {
        FUsersSet->BeginEdit(node)->SetAnsiString("Password", hash);
        FUsersSet->ApplyUpdates(true);
      }
    } catch (const std::exception& e) {
      FUsersSet->CancelUpdates(true);  // tried again at the next login
      // The message names no password, stored or given.
      Warning("OXNServer.Login", std::string("hasła zapisanego jawnie nie zastąpiono skrótem: ") + e.what());
    }
  }
  connection.SetLogin(user, systemName, userID, administrator);
  return true;
}

void OXNServer::Logout() {
  TServerConnection& connection = RequireConnection("OXNServer.Logout");
  if (!connection.LoggedIn()) return;
  // The database closes before the login is cleared.
  CloseDatabase();
  connection.ClearLogin();
}

void OXNServer::OpenDatabase(const std::string& name) {
  TServerConnection& connection = RequireConnection("OXNServer.OpenDatabase");
  // Any open database closes first. The locks held in the new one are then sent to this
  // connection.
  CloseDatabase();
  TGUID databaseID;
  std::shared_ptr<TStorageTree> store = GetDatabase(name, true, &databaseID);
  connection.SetDatabase(std::move(store), name, databaseID);
  SendLocks();
}

void OXNServer::OpenLocalDatabase(const std::string& path) {
  TServerConnection& connection = RequireConnection("OXNServer.OpenLocalDatabase");
  CloseDatabase();
  // The path serves as both the registry name and the file. The database gets an empty GUID and no
  // lock snapshot.
  connection.SetDatabase(GetLocalDatabase(path), path, TGUID());
}

void OXNServer::CloseDatabase() {
  TServerConnection& connection = RequireConnection("OXNServer.CloseDatabase");
  if (!connection.Database()) return;
  // The name is kept in a local string before ClearDatabase, then used to release the registry's
  // hold on the database.
  const std::string name = connection.DatabaseName();
  connection.ClearDatabase();
  FDatabases->Close(name);
}

// ---- Open databases ------------------------------------------------------------------------------------------

std::shared_ptr<TStorageTree> OXNServer::GetDatabase(const std::string& name, bool skipFileCheck,
                                                     TGUID* databaseID) {
  TMutexLock lock(FConfigCS);
  auto* node = dynamic_cast<OXNSDatabase*>(FindDatabaseNode(name));
  if (node == nullptr) throw OXNDatabaseNotFoundException("OXNServer.GetDatabase: database not registered.");
  if (node->FOffLine) throw OXNDatabaseIsOfflineException("OXNServer.GetDatabase: database is offline.");
  // OpenDatabase passes true and skips this check.
  if (!skipFileCheck && !std::filesystem::exists(node->FPath)) {
    throw OXNFileNotFoundException("OXNServer.GetDatabase: database file not found.");
  }
  if (databaseID != nullptr) *databaseID = node->ID();
  // Under the configuration lock, so that an offline or detach waits for the open rather than miss it.
  return FDatabases->Open(name, node->FPath);
}

std::shared_ptr<TStorageTree> OXNServer::GetLocalDatabase(const std::string& path) {
  return FDatabases->Open(path, path);
}

void OXNServer::ReleaseDatabase(const std::string& name) { FDatabases->Close(name); }

bool OXNServer::IsOpened(const std::string& name) const { return FDatabases->IsOpened(name); }

bool OXNServer::IsInUse(const std::string& name) const { return FDatabases->IsInUse(name); }

int OXNServer::OpenDatabasesCount() const { return FDatabases->Count(); }

// ---- Broadcasting ---------------------------------------------------------------------------------------------

void OXNServer::BroadcastUpdate(const std::shared_ptr<TStorageTree>& store, const TStorageUpdateEvent& event) {
  if (FOptions.LocalAccessOnly) return;
  // One item is shared by every receiving connection. Unlocked nodes also go out as a separate
  // lock event.
  auto item = std::make_shared<TUpdateItem>();
  item->Store = store;
  item->Event = event;
  std::shared_ptr<TLockItem> unlocks;
  if (!event.UnlockedNodes.empty()) {
    unlocks = std::make_shared<TLockItem>();
    unlocks->Unlocked = event.UnlockedNodes;
  }
  TServerConnection* current = CurrentConnection();
  FConnections->ForEach([&](TServerConnection& c) {
    // The connection that made the change and connections on other stores are skipped.
    if (&c == current || !c.HasDatabase(store.get())) return;
    c.SendUpdateEvent(item);
    if (unlocks) c.SendLockEvent(unlocks);
  });
}

void OXNServer::BroadcastLocks(const std::shared_ptr<TStorageTree>& store, const std::vector<TGUID>& locked,
                               const std::vector<std::string>& descs, const std::vector<TGUID>& unlocked) {
  if (FOptions.LocalAccessOnly) return;
  auto item = std::make_shared<TLockItem>();
  item->Locked = locked;
  item->Descs = descs;
  item->Unlocked = unlocked;
  TServerConnection* current = CurrentConnection();
  FConnections->ForEach([&](TServerConnection& c) {
    // The same selection as BroadcastUpdate: every connection on the store except the current one.
    if (&c != current && c.HasDatabase(store.get())) c.SendLockEvent(item);
  });
}

void OXNServer::SendLocks() {
  if (FOptions.LocalAccessOnly) return;
  TServerConnection* connection = CurrentConnection();
  if (connection == nullptr) return;
  std::shared_ptr<TStorageTree> store = connection->Database();
  if (!store) return;
  auto item = std::make_shared<TLockItem>();
  store->GetLocks(item->Locked, item->Descs);
  // Sends the store's current locks only when there are any.
  if (!item->Locked.empty()) connection->SendLockEvent(std::move(item));
}

// ---- The process's server -----------------------------------------------------------------------------------

OXNServer* CurrentServer() { return gCurrentServer.load(); }

OXNServer& OXN::CreateServer(bool localAccessOnly) {
  TServerOptions options;
  options.LocalAccessOnly = localAccessOnly;
  return CreateServer(std::move(options));
}

OXNServer& OXN::CreateServer(TServerOptions options) {
  // Any previous server is destroyed first, so only one exists at a time. If construction throws,
  // gServer stays empty and no server is current.
  FreeServer();
  gServer = std::make_unique<OXNServer>(std::move(options));
  gCurrentServer = gServer.get();
  return *gServer;
}

void OXN::FreeServer() {
  // The pointer is cleared before destruction, so CurrentServer stops returning a server that is
  // being torn down.
  gCurrentServer = nullptr;
  gServer.reset();
}

}  // namespace kv
