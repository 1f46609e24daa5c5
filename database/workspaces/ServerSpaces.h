// The server and database workspaces of the two multi-database application models, and the server probe.
// The tree view shows the configured servers and databases of the configuration database "ldb.oxn"
// (ConfigClasses.h); each server entry gets a TWSServer, which watches whether the server answers, and each
// database entry (on a server, or a local database file) a TWSDatabase, which connects to it, opens it and
// reports its connection state. Both are published: the configuration tree hands them out per parent node
// and counts their references. TWSServerHelperThread probes a server over UDP every check interval and
// reports each change between up and down once; the root space uses it to wait for its own server.
//
// Database workspace states and what makes each transition:
//
//     dsDisconnected (opened) --Connect--> dsUnavailable --connected--> dsConnected
//     dsConnected --Disconnect--> dsDisconnecting --> dsDisconnected
//     dsConnected --the server drops the connection--> dsUnexpectedlyDisconnected --> dsDisconnected
//     a failed Connect stays dsUnavailable until the next Connect; it keeps why (LastError) and reports it
//     through the warnings channel (core/Warnings.h)
//
// The workspace opened on a connected database is made by CreateRootWorkSpace, by default of the class set
// with InstallRootWorkSpaceClass (the domain's root workspace), and released when the database disconnects.
// Observers register with AddObserver and stay until their TRegistration handle goes (core/Registration.h).
// Threading: GUI thread; the probe thread reaches its receiver only through work queued to the GUI thread
// (core/Dispatcher.h), and Stop never waits for the GUI thread. The probe reads its own copy of the network
// options, taken when it starts, so a later change of WSNetworkOptions never races with it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Registration.h"
#include "core/ScopedInstall.h"
#include "core/ThreadSafety.h"
#include "server/Protocol.h"
#include "workspaces/WorkSpace.h"

namespace kv {

class TClientConnection;
class TServerDBTree;
class TWakeup;
class TWSServer;
class TWSDatabase;

// Where the workspaces of this library reach servers: the protocol's ports unless set (tests use ephemeral
// ports), and how long a connection waits for its greeting. The process-wide object is read and written on
// the GUI thread; the probe works on a copy.
struct TWSNetworkOptions {
  uint16_t RequestPort = OXNProtocol::kRequestPort;
  uint16_t EventsPort = OXNProtocol::kEventsPort;
  uint16_t ProbePort = OXNProtocol::kProbePort;
  int OpenTimeoutMs = 10000;
};
TWSNetworkOptions& WSNetworkOptions();
// A new client connection with the options' ports.
std::unique_ptr<TClientConnection> NewWSConnection();

// Who hears a probe's reports, on the GUI thread.
class IServerProbeReceiver {
 public:
  virtual ~IServerProbeReceiver() = default;
  // The server to probe, asked before each probe when the probe was made to ask.
  virtual std::string ProbeServerName() { return {}; }
  virtual void ProbeStateChanged(bool running) = 0;
};

class TWSServerHelperThread {
 public:
  // Probes every CheckInterval ms (the first probe at once); with AskServerName it asks Receiver for the
  // server's name before each probe, otherwise it probes the name set with SetServerName. Not started.
  TWSServerHelperThread(IServerProbeReceiver* receiver, int checkIntervalMs, bool askServerName);
  // Stop.
  ~TWSServerHelperThread();
  TWSServerHelperThread(const TWSServerHelperThread&) = delete;
  TWSServerHelperThread& operator=(const TWSServerHelperThread&) = delete;

  void Start();
  // Ends the thread (within the 100 ms timer period, also while it waits for a reply or for the GUI
  // thread) and drops reports still queued. GUI thread.
  void Stop();
  void SetServerName(const std::string& name);
  std::string ServerName() const;
  // The last known state.
  bool Running() const;

  // The options the thread probes with: a copy of WSNetworkOptions taken by Start (before the first Start,
  // the copy taken when the probe was made).
  const TWSNetworkOptions& Options() const { return FOptions; }

  // One probe of Host:Port: the 32-bit integer 1 sent as one datagram; up when exactly 4 bytes holding 1
  // come back within TimeoutMs. Wake ends the wait early (down).
  static bool Probe(const std::string& host, uint16_t port, int timeoutMs, TWakeup* wake);

 private:
  struct TLink;
  void Execute(std::shared_ptr<TLink> link, TWSNetworkOptions options);

  std::shared_ptr<TLink> FLink;
  int FCheckInterval;
  bool FAskServerName;
  TWSNetworkOptions FOptions;
  std::thread FThread;
};

class IServerObserver {
 public:
  virtual ~IServerObserver() = default;
  virtual void ServerStateChanged(TWSServer* server, bool running, uint32_t data) = 0;
};

class IDatabaseObserver;

enum TDatabaseState {
  dsUnavailable,
  dsConnecting,
  dsConnected,
  dsDisconnecting,
  dsDisconnected,
  dsUnexpectedlyDisconnected
};

class IDatabaseObserver {
 public:
  virtual ~IDatabaseObserver() = default;
  virtual void DatabaseStateChanged(TWSDatabase* database, TDatabaseState state, uint32_t data) = 0;
};

// Why the last Connect of a database workspace failed.
enum class TDatabaseErrorKind {
  None,         // connected, or no attempt yet
  NoServer,     // the server does not answer (its workspace reports it down, or the connection fails)
  LoginFailed,  // the server refused the user and password
  NoDatabase,   // the server has no database of the entry's name
  OpenFailed,   // the database could not be opened (a local file, or the server's refusal)
  Other         // anything else (no root space, a broken configuration entry)
};

struct TDatabaseError {
  TDatabaseErrorKind Kind = TDatabaseErrorKind::None;
  // The failure's message as raised (never a password), for the windows.
  std::string Text;
};

template <class TObserver>
struct TObserverRecord {
  TObserver* Observer;
  uint32_t Data;
};

class TWSServer : public TWorkSpace, public IServerProbeReceiver {
  KV_WORKSPACE_CLASS(TWSServer, false)

 public:
  TWSServer(TBaseDBTree* tree, const std::string& name);
  // Removes the observers and stops the probe.
  ~TWSServer() override;

  // Host of the first OXNCServer from the parent node up; empty without a parent.
  std::string GetServerName();
  bool IsRunning() const;
  int GetStateIconIndex() override { return IsRunning() ? 76 : 75; }

  // Observer hears every state change with Data until the handle goes (or RemoveObserver).
  TRegistration AddObserver(IServerObserver* observer, uint32_t data);
  void RemoveObserver(IServerObserver* observer);
  IServerObserver* GetObserver(int index) const { return FObservers.At(static_cast<size_t>(index)).Observer; }
  int GetObserverIndex(IServerObserver* observer) const;
  int ObserverCount() const { return static_cast<int>(FObservers.Size()); }
  void RemoveObservers() { FObservers.Clear(); }
  // Every observer in list order with (this, running, its data).
  void SendNotification();

 protected:
  // Makes the entry's section "Databases" and starts the probe (1000 ms).
  void DoOpen(const TGUID& parentID) override;
  void DoClose() override;

 private:
  // The probe's questions and reports (IServerProbeReceiver).
  std::string ProbeServerName() override { return GetServerName(); }
  void ProbeStateChanged(bool running) override;

  std::unique_ptr<TWSServerHelperThread> FHelper;
  TRegistry<TObserverRecord<IServerObserver>> FObservers;
};

class TWSDatabase : public TWorkSpace {
  KV_WORKSPACE_CLASS(TWSDatabase, false)

 public:
  TWSDatabase(TBaseDBTree* tree, const std::string& name);
  // Removes the observers, releases the root workspace, frees the local tree or closes the database on
  // the server and logs out (errors ignored).
  ~TWSDatabase() override;

  // The class of the workspace opened on every connected database (nullptr: none is opened), installed
  // for the scope's life.
  [[nodiscard]] static TScopedInstall<const TWorkSpaceClass*> InstallRootWorkSpaceClass(
      const TWorkSpaceClass* spaceClass);
  static const TWorkSpaceClass* RootWorkSpaceClass();

  // Nothing when connected or while an unexpected disconnection is handled. No failure leaves Connect: the
  // state stays dsUnavailable, LastError keeps why, and the warnings channel gets it with its source.
  void Connect();
  // Why the last Connect failed; Kind None after a connection.
  const TDatabaseError& LastError() const { return FLastError; }
  void Disconnect();
  TDatabaseState DatabaseState() const { return FDatabaseState; }
  TBaseDBTree* Database() const { return FDatabase; }
  IWorkSpace* RootWorkSpace() const { return FRootWorkSpace.Get(); }
  bool Local() const { return FLocal; }
  TClientConnection* Connection() const { return FConnection.get(); }
  bool IsDatabaseSpaceOf(const TBaseDBTree* tree) const override { return tree != nullptr && tree == FDatabase; }

  // Observer hears every state change with Data until the handle goes (or RemoveObserver).
  TRegistration AddObserver(IDatabaseObserver* observer, uint32_t data);
  void RemoveObserver(IDatabaseObserver* observer);
  IDatabaseObserver* GetObserver(int index) const { return FObservers.At(static_cast<size_t>(index)).Observer; }
  int GetObserverIndex(IDatabaseObserver* observer) const;
  int ObserverCount() const { return static_cast<int>(FObservers.Size()); }
  void RemoveObservers() { FObservers.Clear(); }
  // Every observer from the last to the first with (this, state, its data).
  void SendNotification();

 protected:
  // Observers, not processing, dsDisconnected, then Connect.
  void DoOpen(const TGUID& parentID) override;
  // The workspace opened on the connected database: one of RootWorkSpaceClass, opened; an empty handle
  // when no class is set.
  virtual TWorkSpaceRef CreateRootWorkSpace();

 private:
  // Keeps the failure of Connect and reports it through the warnings channel.
  void ConnectFailed(TDatabaseErrorKind kind, const std::string& where, const std::string& text);
  void ConnectionClosed();
  void ReleaseRootWorkSpace();
  // Gives the database back: the local tree freed, or the database closed on the server, the user logged
  // out and the connection freed (kept until the next change when its own notice is running).
  void FreeDatabase(bool retireConnection);

  std::unique_ptr<TClientConnection> FConnection;
  std::unique_ptr<TClientConnection> FRetiredConnection;
  std::unique_ptr<TServerDBTree> FLocalTree;
  TBaseDBTree* FDatabase = nullptr;
  TWorkSpaceRef FRootWorkSpace;
  TRegistry<TObserverRecord<IDatabaseObserver>> FObservers;
  TDatabaseError FLastError;
  TDatabaseState FDatabaseState = dsDisconnected;
  bool FProcessingUnexpectedDisconnect = false;
  bool FLocal = false;
};

}  // namespace kv
