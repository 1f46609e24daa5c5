// OXNServer: the database server. It keeps its configuration database "moxn" (the registered databases,
// the users, the backups; server/ServerClasses.h), accepts clients on the three channels of the protocol
// (server/Protocol.h: requests, pushed events, the UDP liveness probe), logs them in, opens the registered
// databases for them through the registry of open databases (server/ServerDatabases.h), answers every
// request by dispatching on its code, pushes each client the changes and locks of the nodes it holds
// (server/ServerConnection.h), and administers the registered databases. Node work is the page store's
// (storage/StorageTree.h). The application makes one server, local-access-only: then no port is listened
// on and broadcasting does nothing.
// Split: Server.cpp (life, configuration database, login, opening), ServerAdmin.cpp (database and user
// administration, backups), ServerDispatch.cpp (the request handlers), ServerNetwork.cpp (listeners and
// the per-client threads).
//
// Design notes
// ============
// Threads: a listener thread per channel (requests, events) and the UDP responder; per client a request
// thread (greeting, then one request and one reply at a time, with the client as the thread's current
// connection) and an event thread (binding, then building and sending that client's events); the timer
// thread (1000 ms) closes databases nobody has used for 30 minutes and makes the scheduled backups.
// Safety:
//  1. Every request but Login, CloseDatabase, Disconnect and Logout needs a logged-in connection (reply 104);
//     user and database administration needs an administrator (reply 112). Opening a database file by path
//     is for in-process callers only.
//  2. Passwords are salted PBKDF2 hashes (core/Passwords.h), compared in constant time, never logged.
//  3. Connection IDs are random: the ID in the greeting is the token that binds the event channel, once,
//     from the request channel's address.
//  4. Names and paths from clients stay inside the database folder: a name is one path element, a path is
//     relative, without "..", and never the configuration database itself.
//  5. The channels listen on the loopback address unless the options name another.
//  6. What one peer can make the server hold is bounded (TServerOptions). Once a request's first byte has
//     arrived its header and body have read deadlines; a connection logs in within LoginWait; before login
//     a message is at most 64 KiB; connections are capped in all and per address (refused before the
//     greeting), and so are event channels waiting for their binding; a reply the client does not take
//     within ReplyWait closes it; a listener out of descriptors backs off instead of spinning. Nor can a
//     peer grow the log: refusals and the closes it causes are recorded at most once an interval per
//     address and kind, with the count of those left out (server/PeerWarnings.h). A connection's event queue and the wait of an event's write are bounded
//     (server/ServerConnection.h, invariant 5), and so are the system name (kMaxSystemName characters),
//     names and paths (no zero byte); failed logins are throttled per address (server/LoginThrottle.h), so
//     that guessing peers never hold up the logins from clean addresses.
// Failures: a request whose handler fails is answered with its failure reply and recorded through the
// warnings channel (core/Warnings.h) with the request's name, the error's message and the peer (connection
// ID and address), never the login data; a password the request carries is masked in the record. The
// timer's failures (a database that did not close, a scheduled backup that failed) are retried at the next
// tick and reported once until the work succeeds again.
// Locks, in order: FConfigCS (the configuration database and its node sets, whose node cache is not
// thread-safe) -> the registry of open databases -> TConnections -> a connection's own locks
// (server/ServerConnection.h, invariant 4).
//
// Thread safety: every public member function is thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/DateUtils.h"
#include "core/Guid.h"
#include "core/ThreadSafety.h"
#include "core/Warnings.h"
#include "engine/OXNMessage.h"
#include "core/Passwords.h"
#include "server/LoginThrottle.h"
#include "server/PeerWarnings.h"
#include "server/Protocol.h"
#include "server/Socket.h"

namespace kv {

class OXNSServer;
class TDatabases;
class TConnections;
class TNode;
class TNodeSet;
class TServerConnection;
class TServerDBTree;
class TStorageTree;
struct TStorageUpdateEvent;

struct TServerOptions {
  // No listener at all: the server serves this process only.
  bool LocalAccessOnly = true;
  // The address the channels listen on: the loopback address unless the network is configured ("0.0.0.0",
  // "::", or one interface's address).
  std::string BindAddress = "127.0.0.1";
  // 0: an ephemeral port (tests); RequestPort() and the others tell the port bound.
  uint16_t RequestPort = OXNProtocol::kRequestPort;
  uint16_t EventsPort = OXNProtocol::kEventsPort;
  uint16_t ProbePort = OXNProtocol::kProbePort;
  // The program's data folder, where "moxn" is kept and databases go by default (empty: the program's data
  // folder, VXLib::AppDocumentsFolder).
  std::string DataFolder;
  // PBKDF2 iterations of new password hashes (tests lower it).
  uint32_t PasswordIterations = OXNPasswords::kDefaultIterations;
  // The timer's period; zero: no timer thread (tests call Tick).
  std::chrono::milliseconds TimerPeriod{1000};
  // How long a request channel waits for a request before it checks that the client's event channel is
  // bound and alive (closing the connection otherwise).
  std::chrono::milliseconds RequestWait{1000};
  // How long a new event channel may take to send its connection ID.
  std::chrono::milliseconds BindWait{5000};

  // ---- What one peer can make the server hold: read deadlines, the login wait, connection caps ----------
  // Once a request's first byte has arrived, the rest of its header must arrive within HeaderWait, and its
  // body within BodyWait plus its length at BodyMinRate bytes a second (16 KiB/s: 1 s more for each
  // 16 KiB); a peer that misses either is closed and recorded.
  std::chrono::milliseconds HeaderWait{1000};
  std::chrono::milliseconds BodyWait{1000};
  uint32_t BodyMinRate = 16 * 1024;
  // A connection that has not logged in within LoginWait of its greeting (or of its logout) is closed.
  std::chrono::milliseconds LoginWait{5000};
  // A client that takes no byte of its reply (or greeting) for ReplyWait is closed and recorded.
  std::chrono::milliseconds ReplyWait{30000};
  // Connections past these are refused with a closed socket and no greeting: in all, and from one
  // address. Event channels that wait for their binding are capped the same way, apart from connections.
  int MaxConnections = 256;
  int MaxConnectionsPerAddress = 64;

  // ---- What a peer can make the server hold: event queues, system names, failed logins ----
  // A connection's event queue: at most this many items and bytes; a client that falls behind further is
  // disconnected (server/ServerConnection.h, invariant 5).
  size_t EventQueueItems = 4096;
  size_t EventQueueBytes = size_t{32} << 20;
  // How long one event's write may wait for the client to take it before the client is disconnected.
  std::chrono::milliseconds EventWriteWait{30000};
  // The event socket's send buffer (0: the system's own).
  int EventSendBuffer = 0;
  // Failed logins per address: the growing delay, the suspect addresses' hash slots (server/LoginThrottle.h).
  TLoginThrottleOptions LoginThrottle;
  // Waits a throttled login's delay (empty: the server's own wait, which its stop ends early). Tests count.
  std::function<void(std::chrono::milliseconds)> LoginPause;
  // What peers did (refused past a cap, closed for a stall, a missed login or damaged framing) is recorded
  // at most once an interval per address and kind, with the count of those left out (server/PeerWarnings.h).
  TPeerWarningsOptions PeerWarnings;
};

class OXNServer {
 public:
  // The longest system name (Login's third parameter) in characters; the client sends its host name cut
  // to this length.
  static constexpr size_t kMaxSystemName = 16;

  // Opens (or creates) the configuration database, creates its missing section nodes and, unless
  // local-access-only, starts the listeners; then the timer. Any failure raises OXNInternalErrorException
  // "OXNServer.Create: internal server error." (the listeners' errors appended).
  explicit OXNServer(TServerOptions options);
  // Stops the listeners and every client's threads, then closes the configuration database and the open
  // databases.
  ~OXNServer();
  OXNServer(const OXNServer&) = delete;
  OXNServer& operator=(const OXNServer&) = delete;

  const TServerOptions& Options() const { return FOptions; }
  bool LocalAccessOnly() const { return FOptions.LocalAccessOnly; }
  // The folder of databases created or attached without a path (ends with "/").
  const std::string& DefaultDBPath() const { return FDefaultDBPath; }
  // The ports bound (0 when local-access-only).
  uint16_t RequestPort() const { return FRequestPort; }
  uint16_t EventsPort() const { return FEventsPort; }
  uint16_t ProbePort() const { return FProbePort; }

  // ---- Clients (the request channel's server calls these; tests make socket-less connections) -----------
  // A new connection with a fresh random ID (the thread's current connection is left alone).
  std::shared_ptr<TServerConnection> Connect(const std::string& remoteIP);
  // Logs the connection out, stops its event delivery and forgets it.
  void Disconnect(TServerConnection& connection);
  // The reply to one request of the thread's current connection (CurrentConnection,
  // server/ServerConnection.h). Every failure is a reply; nothing raises.
  OXNMessagePtr ProcessMessage(OXNMessage& request);
  int ConnectionsCount() const;
  // The connection with the ID (null when none).
  std::shared_ptr<TServerConnection> GetConnection(uint32_t connectionID) const;
  // Distinct client addresses connected (several connections from one computer count once).
  int CurrentClients() const { return FCurrentClients.load(); }
  // Two threads a connection and the server's own four.
  int ThreadsCount() const { return 2 * ConnectionsCount() + 4; }
  // Bytes the open databases' page caches hold.
  uint64_t CacheSize() const;
  // Not measured: 0.
  uint64_t MemoryUsed() const { return 0; }
  // Fired after every connect and disconnect, in the thread that made the change.
  void SetOnStatsChanged(std::function<void()> handler);
  // The user and system name of a connection (empty for none).
  void ConnectionNames(uint32_t connectionID, std::string& userName, std::string& systemName) const;

  // ---- The current connection's session -------------------------------------------------------------------
  // False for an unknown user or a wrong password; OXNException for a system name past kMaxSystemName.
  bool Login(const std::string& user, const std::string& password, const std::string& systemName);
  void Logout();
  void OpenDatabase(const std::string& name);
  void OpenLocalDatabase(const std::string& path);
  void CloseDatabase();

  // ---- Databases (in-process callers; the request handlers check the caller first) ---------------------
  // The store of a registered database, with one more user. OXNDatabaseNotFoundException "OXNServer.
  // GetDatabase: database not registered.", OXNDatabaseIsOfflineException "...: database is offline.",
  // OXNFileNotFoundException "...: database file not found." (unless SkipFileCheck).
  // DatabaseID receives the database's configuration node's ID.
  std::shared_ptr<TStorageTree> GetDatabase(const std::string& name, bool skipFileCheck, TGUID* databaseID = nullptr);
  std::shared_ptr<TStorageTree> GetLocalDatabase(const std::string& path);
  void ReleaseDatabase(const std::string& name);
  bool IsOpened(const std::string& name) const;
  bool IsInUse(const std::string& name) const;
  int OpenDatabasesCount() const;
  // Empty Path: DefaultDBPath + Name; the extension becomes ".oxn".
  void CreateDatabase(const std::string& name, const std::string& path);
  void AttachDatabase(const std::string& name, const std::string& path);
  void DetachDatabase(const std::string& name);
  void TakeDatabaseOffline(const std::string& name);
  void BringDatabaseOnline(const std::string& name);
  void DropDatabase(const std::string& name);
  std::vector<std::string> ListDatabases();
  // The registered path of a database ("" when not registered).
  std::string DatabasePath(const std::string& name);
  void AddUser(const std::string& name, const std::string& password, bool administrator = false);
  void RemoveUser(const std::string& name);
  // A zlib stream of the page file as its last save left it.
  void BackupDatabase(const std::string& name, const std::string& backupFileName);
  // Takes the database offline, inflates the backup into a new file beside the page file, checks that it
  // opens, and only then puts it in the page file's place; on any failure the page file stays as it was and
  // the error passes on. The database comes online again either way.
  void RestoreDatabase(const std::string& name, const std::string& backupFileName);

  // Backs up every registered database whose schedule asks for it now (OXNSDatabase::BackupDue) into its
  // scheduled backup file, and records the time in its LastBackupDate. A failing backup is skipped and tried
  // again at the next call.
  void ProcessScheduledBackups();

  // ---- Timer and events ---------------------------------------------------------------------------------
  // The timer's tick: closes the databases nobody has used for 30 minutes, makes the scheduled backups
  // (by the clock seam's Now) and records the peers' warnings left out in an interval that has passed.
  void Tick();
  // Called by a store after a change, in the thread of the connection that made it: every other logged-in
  // connection with that store open is queued the change. Nothing when local-access-only.
  void BroadcastUpdate(const std::shared_ptr<TStorageTree>& store, const TStorageUpdateEvent& event);
  void BroadcastLocks(const std::shared_ptr<TStorageTree>& store, const std::vector<TGUID>& locked,
                      const std::vector<std::string>& descs, const std::vector<TGUID>& unlocked);
  // Queues the current connection the locks held now in its open database (network access only).
  void SendLocks();

 private:
  // Server.cpp
  void OpenConfiguration();
  void CloseConfiguration();
  TNode* FindDatabaseNode(const std::string& name) KV_REQUIRES(FConfigCS);
  TNode* FindUserNode(const std::string& name) KV_REQUIRES(FConfigCS);
  TServerConnection& RequireConnection(const char* source) const;
  // ServerAdmin.cpp
  std::string DatabaseFilePath(const std::string& name, const std::string& path) const;
  void TakeOfflineLocked(const std::string& name) KV_REQUIRES(FConfigCS);
  void BringOnlineLocked(const std::string& name) KV_REQUIRES(FConfigCS);
  // ServerDispatch.cpp
  OXNMessagePtr Dispatch(uint8_t code, OXNMessage& request, TServerConnection& connection);
  // Client-given names and paths (safety note 4): the database file path for a create or attach request.
  std::string ConfinedPath(const std::string& name, const std::string& path) const;
  // ServerNetwork.cpp
  void StartNetwork();
  void StopNetwork();
  void AcceptRequests();
  void AcceptEvents();
  void AnswerProbes();
  void ServeRequests(std::shared_ptr<TServerConnection> connection);
  void ServeEvents(TSocket socket, const std::string& address);
  // Whether a new connection from Address is within the caps. A refusal is recorded when it is the first of
  // its burst (until one is admitted again) and its address had no refusal recorded within the interval
  // of FPeerWarnings; the others are counted there.
  bool AdmitConnection(const std::string& address);
  // The same for an event channel waiting for its binding; an admitted one counts until ReleaseBinding.
  bool AdmitBinding(const std::string& address);
  void ReleaseBinding(const std::string& address);
  // Records a refusal of a burst whose record state is Told (see AdmitConnection).
  void RecordRefusal(std::atomic<bool>& told, const std::string& address, std::string_view kind,
                     const std::string& text);
  // Records why the server closed a peer's request channel (source "OXNTCPServer.Execute", the peer
  // appended), bounded per address and kind of text.
  void PeerWarning(const TServerConnection& connection, const std::string& text);
  void AcceptExhausted(const char* channel, int error);
  void StartWorker(std::function<void()> work);
  void JoinFinishedWorkers();
  void RunTimer();

  TServerOptions FOptions;
  std::string FDataFolder;
  std::string FDefaultDBPath;
  std::string FConfigFileName;

  mutable TMutex FConfigCS KV_ACQUIRED_BEFORE(FConnectLock);
  std::unique_ptr<TServerDBTree> FServerDB KV_PT_GUARDED_BY(FConfigCS);
  OXNSServer* FServerNode KV_GUARDED_BY(FConfigCS) = nullptr;
  TNode* FDatabasesNode KV_GUARDED_BY(FConfigCS) = nullptr;
  TNode* FUsersNode KV_GUARDED_BY(FConfigCS) = nullptr;
  TNode* FBackupsNode KV_GUARDED_BY(FConfigCS) = nullptr;
  std::unique_ptr<TNodeSet> FDatabasesSet KV_PT_GUARDED_BY(FConfigCS);
  std::unique_ptr<TNodeSet> FUsersSet KV_PT_GUARDED_BY(FConfigCS);
  std::unique_ptr<TNodeSet> FBackupsSet KV_PT_GUARDED_BY(FConfigCS);
  // The hash a login of an unknown user is checked against, so that it takes as long as a known one's.
  std::string FDummyHash;
  // Failed logins per address (made in the constructor; its default pause waits on FStopWake).
  std::unique_ptr<TLoginThrottle> FLoginThrottle;

  std::unique_ptr<TDatabases> FDatabases;
  std::unique_ptr<TConnections> FConnections;
  TMutex FConnectLock;  // serialises Connect and Disconnect
  std::atomic<int> FCurrentClients{0};
  TMutex FStatsCS;
  std::function<void()> FOnStatsChanged KV_GUARDED_BY(FStatsCS);

  // The network (ServerNetwork.cpp).
  std::atomic<bool> FStopping{false};
  TWakeup FStopWake;
  TSocket FRequestListener, FEventsListener, FProbeSocket;
  uint16_t FRequestPort = 0, FEventsPort = 0, FProbePort = 0;
  std::vector<std::thread> FListenerThreads;
  struct TWorker {
    std::thread Thread;
    std::atomic<bool> Done{false};
  };
  TMutex FWorkersCS;
  std::list<TWorker> FWorkers KV_GUARDED_BY(FWorkersCS);
  // Event channels waiting for their binding, by address, and their sum.
  TMutex FBindingsCS;
  std::map<std::string, int> FBindings KV_GUARDED_BY(FBindingsCS);
  int FBindingsCount KV_GUARDED_BY(FBindingsCS) = 0;
  // Whether the refusals of the current burst past the caps (connections, bindings) had a record.
  std::atomic<bool> FRefusalsTold{false};
  std::atomic<bool> FBindingRefusalsTold{false};
  // What peers did, bounded per address and kind (refusals, closes for a stall, a missed login or framing).
  TPeerWarnings FPeerWarnings;

  TMutex FTimerCS;
  std::condition_variable FTimerWake;
  bool FTimerStop KV_GUARDED_BY(FTimerCS) = false;
  std::thread FTimerThread;
  // The timer's failures, each reported once until the work succeeds again (core/Warnings.h).
  TRepeatedWarning FTickWarning;
  TRepeatedWarning FBackupWarning;
};

// The process's current server (the last made by CreateServer; null when none).
OXNServer* CurrentServer();

namespace OXN {
// Makes the server and makes it the process's current server.
OXNServer& CreateServer(bool localAccessOnly);
OXNServer& CreateServer(TServerOptions options);
// Frees the current server.
void FreeServer();
}  // namespace OXN

}  // namespace kv
