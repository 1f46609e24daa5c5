// The server probe, the server workspace and the database workspace (ServerSpaces.h).
#include "workspaces/ServerSpaces.h"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <utility>

#include "core/Dispatcher.h"
#include "core/Warnings.h"
#include "engine/Node.h"
#include "engine/OXNExcept.h"
#include "nodesets/DBTree.h"
#include "nodesets/DBTreeBackends.h"
#include "server/ClientConnection.h"
#include "server/Socket.h"
#include "workspaces/ConfigClasses.h"
#include "workspaces/RootSpace.h"
#include "workspaces/Services.h"

namespace kv {

// One process-wide options object, made on first call and kept to the end; it is written on the
// GUI thread, and each later connection or probe start reads it.
TWSNetworkOptions& WSNetworkOptions() {
  static TWSNetworkOptions options;
  return options;
}

std::unique_ptr<TClientConnection> NewWSConnection() {
  auto connection = std::make_unique<TClientConnection>();
  // The ports and the open timeout are taken when the connection is made, so a later change of the
  // options leaves this connection as it is.
  connection->SetPorts(WSNetworkOptions().RequestPort, WSNetworkOptions().EventsPort);
  connection->SetOpenTimeout(WSNetworkOptions().OpenTimeoutMs);
  return connection;
}

// ---- the probe ---------------------------------------------------------------------------------------------------

namespace {
// The thread wakes every 100 ms to check Stopping and to count towards the check interval.
constexpr int kTimerPeriodMs = 100;
// A probe waits at most 3 s for its reply; Stop cuts that wait short through Wake.
constexpr int kReplyWaitMs = 3000;
}  // namespace

// What the thread shares with its owner and with the work it queues for the GUI thread. Receiver is read
// and cleared on the GUI thread only (queued work runs there, and so does Stop).
struct TWSServerHelperThread::TLink {
  IServerProbeReceiver* Receiver;
  mutable TMutex Lock;
  std::condition_variable Changed;
  // Set by Stop and never cleared in this file; every loop turn and every wait on Changed checks
  // it.
  bool Stopping KV_GUARDED_BY(Lock) = false;
  std::string ServerName KV_GUARDED_BY(Lock);
  // The last state the thread saw, starting down, so a first probe that finds the server down
  // reports nothing.
  bool Running KV_GUARDED_BY(Lock) = false;
  TWakeup Wake;  // ends a wait for a reply
};

// The link is shared with the thread and with each piece of queued work, so a report still waiting
// in the dispatcher after this object is destroyed touches only the link.
TWSServerHelperThread::TWSServerHelperThread(IServerProbeReceiver* receiver, int checkIntervalMs, bool askServerName)
    : FLink(std::make_shared<TLink>()),
      FCheckInterval(checkIntervalMs),
      FAskServerName(askServerName),
      FOptions(WSNetworkOptions()) {
  FLink->Receiver = receiver;
}

TWSServerHelperThread::~TWSServerHelperThread() { Stop(); }

void TWSServerHelperThread::Start() {
  // A second Start while the thread exists does nothing.
  if (FThread.joinable()) return;
  // The thread's own copy: the process-wide options may change on the GUI thread while it runs.
  FOptions = WSNetworkOptions();
  // The link and the options are copied into the thread, but it still reads the interval and the
  // ask flag through this, so this object must outlive the thread; Stop's join keeps that true.
  FThread = std::thread([this, link = FLink, options = FOptions] { Execute(link, options); });
}

void TWSServerHelperThread::Stop() {
  {
    // Stopping is set under the lock so a waiter cannot miss it between checking its predicate and
    // starting to wait.
    TMutexLock lock(FLink->Lock);
    FLink->Stopping = true;
  }
  FLink->Changed.notify_all();
  // Wake ends a reply wait inside Probe, which does not watch Changed.
  FLink->Wake.Signal();
  if (FThread.joinable()) FThread.join();
  // Cleared only after the join; work already queued to the GUI thread checks Receiver and then
  // does nothing.
  FLink->Receiver = nullptr;
}

void TWSServerHelperThread::SetServerName(const std::string& name) {
  TMutexLock lock(FLink->Lock);
  FLink->ServerName = name;
}

std::string TWSServerHelperThread::ServerName() const {
  TMutexLock lock(FLink->Lock);
  return FLink->ServerName;
}

bool TWSServerHelperThread::Running() const {
  TMutexLock lock(FLink->Lock);
  return FLink->Running;
}

bool TWSServerHelperThread::Probe(const std::string& host, uint16_t port, int timeoutMs, TWakeup* wake) {
  // An empty name, e.g. no server node above the entry, counts as down without any lookup.
  if (host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // The port goes to the resolver as text in getaddrinfo's service argument; on failure no list
  // exists, so nothing has to be freed.
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  // Only the first address the resolver returns is tried.
  TSocket socket(::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  // Connecting the UDP socket fixes its peer, so send needs no address and recv takes datagrams
  // from that peer only.
  if (!socket.Valid() || ::connect(socket.Fd(), found->ai_addr, found->ai_addrlen) != 0) return false;
  const std::array<uint8_t, 4> datagram = ProbeDatagram();
  if (::send(socket.Fd(), datagram.data(), datagram.size(), 0) != static_cast<ssize_t>(datagram.size())) return false;
  if (!WaitReadable(socket, timeoutMs, wake)) return false;
  // The buffer is larger than the expected reply, so a longer datagram copies more than 4 bytes
  // and fails the size test below.
  uint8_t reply[8];
  // MSG_DONTWAIT keeps recv from blocking even if no datagram is queued after the wait.
  const ssize_t n = ::recv(socket.Fd(), reply, sizeof reply, MSG_DONTWAIT);
  // Up only for a 4-byte reply equal to the datagram sent.
  return n == 4 && std::memcmp(reply, datagram.data(), 4) == 0;
}

void TWSServerHelperThread::Execute(std::shared_ptr<TLink> link, TWSNetworkOptions options) {
  // Example with a 1000 ms interval: the first turn adds 100 to 1000 and probes at once; then the
  // count restarts at 0 and reaches 1000 after ten 100 ms waits, so probes are about one second
  // apart plus the time each probe takes.
  int sinceLastProbe = FCheckInterval;  // the first probe at once
  for (;;) {
    {
      TMutexLock lock(link->Lock);
      if (link->Stopping) return;
    }
    sinceLastProbe += kTimerPeriodMs;
    if (sinceLastProbe >= FCheckInterval) {
      sinceLastProbe = 0;
      if (FAskServerName) {
        // The name is the receiver's, read on the GUI thread; the wait ends with Stop.
        struct TAsk {
          bool Done = false;
          std::string Name;
        };
        // The answer lives in a shared object because the queued work may still run after this
        // thread has stopped waiting and returned.
        auto ask = std::make_shared<TAsk>();
        Dispatcher().Queue([link, ask] {
          std::string name;
          try {
            // Stop may already have cleared the receiver; the name then stays empty and the probe
            // reports down.
            if (link->Receiver) name = link->Receiver->ProbeServerName();
          } catch (...) {
            // May swallow: no server above the entry (GetParent raises) means nothing to probe, which the
            // probe reports as down; it asks every second, so the failed question is not reported again.
          }
          {
            // Done and the name are set under the lock, so the waiting thread's predicate sees
            // both together.
            TMutexLock lock(link->Lock);
            ask->Name = std::move(name);
            ask->Done = true;
          }
          link->Changed.notify_all();
        });
        TMutexLock lock(link->Lock);
        // Waits with no timeout, ending only on the GUI thread's answer or on Stopping.
        link->Changed.wait(lock.Native(), [&]() KV_REQUIRES(link->Lock) { return ask->Done || link->Stopping; });
        if (link->Stopping) return;
        // Stored while the lock is still held; the block below reads it back as the host.
        link->ServerName = ask->Name;
      }
      std::string host;
      const uint16_t port = options.ProbePort;
      {
        TMutexLock lock(link->Lock);
        host = link->ServerName;
      }
      bool up = false;
      try {
        // The probe runs without the lock, so SetServerName, Running and Stop are not held up
        // during the reply wait of up to 3 s.
        up = Probe(host, port, kReplyWaitMs, &link->Wake);
      } catch (...) {
        // May swallow: any failure counts as down, and down is what the probe reports (once per change).
        up = false;
      }
      bool changed = false;
      {
        TMutexLock lock(link->Lock);
        // A Stop during the probe ends the thread before it can report.
        if (link->Stopping) return;
        // Only a change is reported: results down, up, up, down send two reports.
        if (up != link->Running) {
          link->Running = up;
          changed = true;
        }
      }
      if (changed) {
        // The report carries this probe's result, not whatever Running holds when the GUI thread
        // gets to it.
        Dispatcher().Queue([link, up] {
          if (link->Receiver) link->Receiver->ProbeStateChanged(up);
        });
      }
    }
    TMutexLock lock(link->Lock);
    // Waits one timer period and returns early when Stop notifies.
    link->Changed.wait_for(lock.Native(), std::chrono::milliseconds(kTimerPeriodMs), [&]() KV_REQUIRES(link->Lock) {
      return link->Stopping;
    });
  }
}

// ---- the server workspace -------------------------------------------------------------------------------------------

TWSServer::TWSServer(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name, true) {}

TWSServer::~TWSServer() {
  RemoveObservers();
  // Reset here, before the base parts are destroyed: the probe's destructor stops the thread,
  // which reaches GetServerName through this object until it is joined.
  FHelper.reset();
}

void TWSServer::DoOpen(const TGUID& parentID) {
  GetSection(parentID, "Databases", &OXNCDatabases::StaticClass());
  FObservers.Clear();
  // Reopening replaces the probe, and the old one's destructor stops it; the new one probes every
  // 1000 ms and asks this workspace for the host before each probe, so a changed server entry is
  // picked up at the next probe.
  FHelper = std::make_unique<TWSServerHelperThread>(this, 1000, true);
  FHelper->Start();
}

// With the probe gone, IsRunning is false until the next open.
void TWSServer::DoClose() { FHelper.reset(); }

std::string TWSServer::GetServerName() {
  // Without a parent there is no entry to look up; the probe treats the empty name as down.
  if (ParentID().IsEmpty()) return {};
  TNode* server = GetParent(&OXNCServer::StaticClass(), true);
  // A missing server node also gives an empty name.
  return server ? static_cast<OXNCServer*>(server)->FHost : std::string();
}

// Down when no probe exists: before the first open or after a close.
bool TWSServer::IsRunning() const { return FHelper && FHelper->Running(); }

TRegistration TWSServer::AddObserver(IServerObserver* observer, uint32_t data) {
  return FObservers.Add({observer, data});
}

void TWSServer::RemoveObserver(IServerObserver* observer) {
  const int index = GetObserverIndex(observer);
  // An observer that is not in the list is ignored.
  if (index >= 0) FObservers.Erase(static_cast<size_t>(index));
}

int TWSServer::GetObserverIndex(IServerObserver* observer) const {
  return FObservers.FindIf([observer](const TObserverRecord<IServerObserver>& r) { return r.Observer == observer; });
}

void TWSServer::SendNotification() {
  // Every observer gets the same state, read once before the loop.
  const bool running = IsRunning();
  const auto observers = FObservers.Items();  // an observer may leave while told
  for (const auto& record : observers) record.Observer->ServerStateChanged(this, running, record.Data);
}

// The probe's value is not used; SendNotification reads Running from the probe, which the thread
// set before queueing this report.
void TWSServer::ProbeStateChanged(bool /*running*/) { SendNotification(); }

// ---- the database workspace ------------------------------------------------------------------------------------------

namespace {
// nullptr until a class is installed; CreateRootWorkSpace then opens nothing.
const TWorkSpaceClass* gRootWorkSpaceClass = nullptr;

OXNAppModel AppModelInForce() {
  IWSApplication* app = WSApplication();
  // Without an application object the model counts as single local, so Connect takes the server
  // from the server entry above the database.
  return app ? app->GetAppModel() : amSingleLocal;
}

TWSClientRootSpace* RootSpace() {
  IWSApplication* app = WSApplication();
  return app ? app->RootWorkSpace() : nullptr;
}
}  // namespace

namespace {
const TWorkSpaceClass* ExchangeRootWorkSpaceClass(const TWorkSpaceClass* spaceClass) noexcept {
  // std::exchange stores the new class and returns the one it replaces.
  return std::exchange(gRootWorkSpaceClass, spaceClass);
}
}  // namespace

TScopedInstall<const TWorkSpaceClass*> TWSDatabase::InstallRootWorkSpaceClass(const TWorkSpaceClass* spaceClass) {
  return TScopedInstall<const TWorkSpaceClass*>(&ExchangeRootWorkSpaceClass, spaceClass);
}
const TWorkSpaceClass* TWSDatabase::RootWorkSpaceClass() { return gRootWorkSpaceClass; }

TWSDatabase::TWSDatabase(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name, true) {}

TWSDatabase::~TWSDatabase() {
  RemoveObservers();
  // The handle never raises (a refused release is reported through the warnings channel).
  ReleaseRootWorkSpace();
  // With false, the connection's closed handler is cleared before closing, so this never calls
  // ConnectionClosed on an object being destroyed.
  FreeDatabase(false);
  // A connection retired by an unexpected close is freed only here or at the next Connect.
  FRetiredConnection.reset();
}

void TWSDatabase::DoOpen(const TGUID& /*parentID*/) {
  FObservers.Clear();
  // A fresh open starts outside any disconnect handling, so the Connect below is not skipped.
  FProcessingUnexpectedDisconnect = false;
  FDatabaseState = dsDisconnected;
  Connect();
}

TWorkSpaceRef TWSDatabase::CreateRootWorkSpace() {
  // With no installed class, or with FDatabase null after a failed Connect, the handle is empty.
  if (!gRootWorkSpaceClass || !FDatabase) return {};
  return FDatabase->OpenNewWorkSpace(*gRootWorkSpaceClass, nullptr);
}

void TWSDatabase::ReleaseRootWorkSpace() { FRootWorkSpace.Reset(); }

void TWSDatabase::ConnectFailed(TDatabaseErrorKind kind, const std::string& where, const std::string& text) {
  FLastError = {kind, text};
  // Example: where "\"Sales\" on db1" and text "refused" give "TWSDatabase.Connect (\"Sales\" on
  // db1): refused"; an empty where drops the parentheses.
  Warning("TWSDatabase.Connect" + (where.empty() ? std::string() : " (" + where + ")") + ": " + text);
}

void TWSDatabase::Connect() {
  // The flag stops an observer that reacts to the disconnect notices from reconnecting while
  // ConnectionClosed is still tearing down.
  if (FDatabaseState == dsConnected || FProcessingUnexpectedDisconnect) return;
  // The retired connection's handler has finished by now, since Connect returns early while that
  // handler runs.
  FRetiredConnection.reset();
  // dsUnavailable during the attempt; it stays so unless a branch below reaches dsConnected.
  FDatabaseState = dsUnavailable;
  FLastError = {};
  std::string where;  // the database and its server, for the warnings
  try {
    auto* entry = static_cast<OXNCDatabase*>(GetParent(&OXNCDatabase::StaticClass(), true));
    where = "\"" + entry->FName + "\"";
    // A local database entry opens a file; any other entry is reached through a server.
    if (auto* local = dynamic_cast<OXNCLocalDatabase*>(entry)) {
      FLocal = true;
      auto tree = std::make_unique<TServerDBTree>();
      try {
        tree->OpenLocalDatabase(local->FDBFilePath);
      } catch (const std::exception& e) {
        ConnectFailed(TDatabaseErrorKind::OpenFailed, where, e.what());
        return;
      }
      // The tree is kept only after the file opened, so a failed open leaves no tree behind.
      FLocalTree = std::move(tree);
      // FDatabase points into FLocalTree; FreeDatabase clears both.
      FDatabase = FLocalTree.get();
      FDatabaseState = dsConnected;
      FRootWorkSpace = CreateRootWorkSpace();
      SendNotification();
      return;
    }
    FLocal = false;
    std::string server, user, password;
    // In this model every database is on the root space's server and uses its login; otherwise the
    // server entry above supplies host, user and password.
    if (AppModelInForce() == amSingleServerMultiDatabase) {
      TWSClientRootSpace* root = RootSpace();
      if (!root) {
        ConnectFailed(TDatabaseErrorKind::Other, where, "no root space to take the server from.");
        return;
      }
      server = root->ServerName();
      user = root->UserName();
      password = root->Password();
    } else {
      auto* serverEntry = static_cast<OXNCServer*>(GetParent(&OXNCServer::StaticClass(), true));
      auto* serverSpace = dynamic_cast<TWSServer*>(Tree()->GetSpaceByParent(serverEntry->ID()));
      // The server workspace's probe must already report the server up; otherwise no connection is
      // tried.
      if (!serverSpace || !serverSpace->IsRunning()) {
        ConnectFailed(TDatabaseErrorKind::NoServer, where, "server \"" + serverEntry->FHost + "\" does not answer.");
        return;
      }
      server = serverEntry->FHost;
      user = serverEntry->FUser;
      password = serverEntry->PlainPassword();
    }
    where += " on " + server;
    std::unique_ptr<TClientConnection> connection = NewWSConnection();
    try {
      connection->Open(server);
    } catch (const std::exception& e) {
      connection.reset();
      ConnectFailed(TDatabaseErrorKind::NoServer, where, e.what());
      // After a failed open in this model the root space is asked to make its helper thread.
      if (AppModelInForce() == amSingleServerMultiDatabase) {
        if (TWSClientRootSpace* root = RootSpace()) root->CreateHelperThread();
      }
      return;
    }
    try {
      connection->Login(user, password);
    } catch (const std::exception& e) {
      FDatabase = nullptr;
      // The exception's type tells a refused login from any other failure; the connection is freed
      // when Connect returns.
      ConnectFailed(dynamic_cast<const OXNLoginFailedException*>(&e) ? TDatabaseErrorKind::LoginFailed
                                                                     : TDatabaseErrorKind::NoServer,
                    where, e.what());
      return;
    }
    try {
      FDatabase = connection->OpenDatabase(entry->FName, false, 1);
    } catch (const std::exception& e) {
      FDatabase = nullptr;
      // An unknown database name gets its own kind; any other failure counts as an open failure.
      ConnectFailed(dynamic_cast<const OXNUnknownDatabaseException*>(&e) ? TDatabaseErrorKind::NoDatabase
                                                                         : TDatabaseErrorKind::OpenFailed,
                    where, e.what());
      return;
    }
    // The connection is kept only once login and open have both succeeded.
    FConnection = std::move(connection);
    // When the server drops the connection this runs ConnectionClosed on this workspace;
    // FreeDatabase clears the handler before a deliberate close.
    FConnection->SetOnConnectionClosed([this](TClientConnection&) {
      TWSDatabase* self = this;
      self->ConnectionClosed();
    });
    FDatabaseState = dsConnected;
    // The state changes first, so the root workspace and the observers see dsConnected, and a
    // failure after this point keeps the connection.
    FRootWorkSpace = CreateRootWorkSpace();
    SendNotification();
  } catch (const std::exception& e) {
    // No error leaves Connect: the state tells, LastError keeps why. A half-made connection goes.
    if (FDatabaseState != dsConnected) {
      // Frees whatever the attempt had already stored; the state stays dsUnavailable.
      FDatabase = nullptr;
      FLocalTree.reset();
      FConnection.reset();
      ConnectFailed(TDatabaseErrorKind::Other, where, e.what());
    } else {
      // Connected, but its root workspace or an observer failed: the database stays open.
      Warning("TWSDatabase.Connect (" + where + "): " + e.what());
    }
  }
}

void TWSDatabase::ConnectionClosed() {
  // Only a connected workspace reacts; in any other state the notice is ignored.
  if (FDatabaseState != dsConnected) return;
  FDatabaseState = dsUnexpectedlyDisconnected;
  FProcessingUnexpectedDisconnect = true;
  // The database's listeners hear of the close before the workspace's own observers.
  if (FDatabase) FDatabase->SendDBClosedNotification(true);
  // Observers first see dsUnexpectedlyDisconnected, then dsDisconnected once the database is
  // freed.
  SendNotification();
  ReleaseRootWorkSpace();
  // With true, the connection is kept in FRetiredConnection instead of being destroyed, because
  // this code runs inside that connection's own closed handler.
  FreeDatabase(true);
  FDatabaseState = dsDisconnected;
  SendNotification();
  FProcessingUnexpectedDisconnect = false;
  // In this model the root space is asked to make its helper thread after the loss.
  if (AppModelInForce() == amSingleServerMultiDatabase) {
    if (TWSClientRootSpace* root = RootSpace()) root->CreateHelperThread();
  }
}

void TWSDatabase::Disconnect() {
  // A deliberate disconnect tells the database's listeners and the observers, with state
  // dsDisconnecting, before anything is freed.
  if (FDatabaseState == dsConnected) {
    FDatabaseState = dsDisconnecting;
    if (FDatabase) FDatabase->SendDBClosedNotification(false);
    SendNotification();
  }
  // Any other state has nothing to free, e.g. dsUnavailable or dsDisconnected;
  // dsUnexpectedlyDisconnected is met only while ConnectionClosed's first notice runs.
  if (FDatabaseState != dsDisconnecting && FDatabaseState != dsUnexpectedlyDisconnected) return;
  ReleaseRootWorkSpace();
  FreeDatabase(false);
  FDatabaseState = dsDisconnected;
  SendNotification();
}

void TWSDatabase::FreeDatabase(bool retireConnection) {
  // Cleared first; for a local database it points into FLocalTree, which is freed just below.
  FDatabase = nullptr;
  if (FLocalTree) {
    FLocalTree.reset();
    return;
  }
  // Without a connection (a failed Connect, or one already freed) there is nothing to do, so a
  // second call does nothing.
  if (!FConnection) return;
  // A retired connection's handler is the one running; a failed connection never calls it again.
  if (!retireConnection) FConnection->SetOnConnectionClosed({});
  try {
    // Logout is tried only when the close succeeded; either way the connection is freed below.
    FConnection->CloseDatabase();
    try {
      FConnection->Logout();
    } catch (...) {
      // May swallow: best-effort cleanup (also from the destructor); logging out of a dead connection
      // fails, and the connection is freed either way.
    }
  } catch (...) {
    // May swallow: best-effort cleanup (also from the destructor); closing on a dead connection fails,
    // the logout is skipped and the connection is freed either way.
  }
  if (retireConnection) {
    // Kept alive until the next Connect or the destructor, because the handler that called this is
    // still running.
    FRetiredConnection = std::move(FConnection);
  } else {
    FConnection.reset();
  }
}

TRegistration TWSDatabase::AddObserver(IDatabaseObserver* observer, uint32_t data) {
  // Data is handed back unchanged with every notice.
  return FObservers.Add({observer, data});
}

void TWSDatabase::RemoveObserver(IDatabaseObserver* observer) {
  const int index = GetObserverIndex(observer);
  if (index >= 0) FObservers.Erase(static_cast<size_t>(index));
}

int TWSDatabase::GetObserverIndex(IDatabaseObserver* observer) const {
  return FObservers.FindIf([observer](const TObserverRecord<IDatabaseObserver>& r) { return r.Observer == observer; });
}

void TWSDatabase::SendNotification() {
  const auto observers = FObservers.Items();  // an observer may leave while told
  // Reverse order, unlike TWSServer's list order; the state is read again for each observer, so a
  // change made by one observer is what the observers after it get.
  for (auto it = observers.rbegin(); it != observers.rend(); ++it)
    it->Observer->DatabaseStateChanged(this, FDatabaseState, it->Data);
}

}  // namespace kv
