// TWSClientRootSpace: the root space of the program. It owns the client's configuration database
// "ldb.oxn" (opened in this process, in the data folder) with its sections and its settings node
// "Settings", and the master database every window works on, which it opens by the application model of
// the settings: the local file "LocalDB.oxn" (amSingleLocal), one database on one server through a client
// connection (amSingleServerSingleDatabase), or the configuration database itself, under which the user
// reaches configured servers and databases (the two multi-database models; ServerSpaces.h). It opens the
// read-only definitions database "cdb/defs.db" of the program folder on demand, and after the configuration
// window it reopens the master database when the user changed where the data lives.
//
// The application object makes one root space at start-up, sets its events, opens it (Open: configuration
// database and settings; a failure passes to the caller) and then calls OpenMasterDB with the domain's
// master workspace class. Failures of opening the master database are shown through the user interface
// (Services.h) and leave the program running without one.
//
// States: created --Open--> opened (configuration, settings) --OpenMasterDB--> master database open or
// not --CloseMasterDB / configuration change / lost server--> closed and reopened --destroyed at the end.
// Threading: GUI thread; the server probe (ServerSpaces.h) reports back through the dispatcher.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/DateUtils.h"
#include "engine/DataPacket.h"
#include "workspaces/ConfigClasses.h"
#include "workspaces/Services.h"
#include "workspaces/WorkSpace.h"

namespace kv {

class TClientConnection;
class TServerDBTree;
class TSQLiteDatabase;
class IServerProbeReceiver;
class TWSServerHelperThread;

// What the configuration window's aftermath does.
enum class TConfigDecision { Nothing, ApplyCompression, Reopen };

// The settings the decision compares, before and after the window.
struct TConfigSnapshot {
  OXNAppModel AppModel = amSingleLocal;
  std::string ServerName;
  std::string DatabaseName;
  std::string User;
  std::string Password;
  OXNCompressionLevel CompressionLevel = crlNone;
};

// The decision after the configuration window: a changed application model reopens; in the single-database
// server model a changed server, database, user or password reopens; in the multi-database server model a
// changed server, user or password; otherwise with a master database open a changed compression level is
// applied (nothing else), and without one the master database is opened.
TConfigDecision DecideConfigChange(OXNAppModel modelInForce, const TConfigSnapshot& before,
                                   const TConfigSnapshot& after, bool databaseOpen);

class TWSClientRootSpace : public TWorkSpace {
  KV_WORKSPACE_CLASS(TWSClientRootSpace, true)

 public:
  // Tree and Name are not used: the root space makes its own tree when it opens.
  explicit TWSClientRootSpace(TBaseDBTree* tree = nullptr, const std::string& name = {});
  // Stops the probe, closes the master database, frees the settings node set, the configuration database
  // and the definitions database.
  ~TWSClientRootSpace() override;

  // ---- The master database -----------------------------------------------------------------------------
  // Opens the master database by the application model; MasterSpaceClass is remembered the first time
  // (nullptr keeps the remembered one). Failures are shown and leave no master database.
  void OpenMasterDB(const TWorkSpaceClass* masterSpaceClass);
  void CloseMasterDB(bool synchronizing);
  bool DatabaseOpened() const { return FMasterDB != nullptr; }
  TBaseDBTree* MasterDB() const { return FMasterDB; }
  IWorkSpace* MasterSpace() const { return FMasterSpace.Get(); }
  const TWorkSpaceClass* MasterSpaceClass() const { return FMasterSpaceClass; }
  void SetOnDatabaseOpened(std::function<void()> handler) { FOnDatabaseOpened = std::move(handler); }
  void SetOnDatabaseClosed(std::function<void()> handler) { FOnDatabaseClosed = std::move(handler); }
  // The client connection of the single-database server model, nullptr otherwise.
  TClientConnection* Connection() const { return FConnection.get(); }

  // ---- Configuration ---------------------------------------------------------------------------------------
  // The configuration window and what follows it (DecideConfigChange).
  void ShowConfigForm(bool showVATOnly);
  OXNCompressionLevel CompressionLevel() const { return FCompressionLevel; }
  // Stores the level; in the single-database server model also sends it to the connection.
  void SetCompressionLevel(OXNCompressionLevel value);
  TServerDBTree* LocalDB() const { return FLDB.get(); }
  OXNClientSettings* SettingsNode() const { return FSettingsNode; }
  OXNAppModel AppModel() const { return FAppModel; }
  // Read from the settings node at each call; the password unsealed (ConfigClasses.h).
  std::string ServerName() const;
  std::string DatabaseName() const;
  std::string UserName() const;
  std::string Password() const;
  TFormsDisplayQuality FormsQuality() const;
  TAutoUpdateMode AutoUpdateMode() const;
  bool AutoUpdateAutoDownload() const;
  TDateTime GetLastAutoUpdate() const;
  // Sets LastAutoUpdateCheck through the settings node set and applies at once.
  void SetLastAutoUpdate(TDateTime time);

  // ---- Definitions database ----------------------------------------------------------------------------------
  // The program folder's "cdb/defs.db", opened read-only on first use; nullptr when it is missing or cannot
  // be opened (the next call tries again).
  TSQLiteDatabase* GetDefsDatabase();
  void CloseDefsDatabase();

  // ---- The server probe ---------------------------------------------------------------------------------------
  // Starts the probe of the configured server unless one runs; when the server answers, ServerBack runs.
  void CreateHelperThread();
  bool HelperRunning() const { return FHelper != nullptr; }
  // The probe saw the server come up: the probe is stopped; in the single-database server model the master
  // database is opened again when none is open; in the multi-database server model every database
  // workspace of the configuration tree connects.
  void ServerBack();

 protected:
  // Opens "ldb.oxn", makes its sections and the settings node, and takes the application model.
  void DoOpen() override;

 private:
  void OpenLocalMaster();
  void OpenServerMaster();
  // The master workspace of the remembered class on the master database, opened.
  void CreateMasterSpace();
  void ReleaseMasterSpace();
  // The server side closed the connection: the master database closes, the probe starts.
  void ConnectionClosed();
  // Takes the connection out; a connection whose own notice is running is kept until the next change.
  void DropConnection(bool retire);
  void ShowStop(const std::string& header, const std::string& message);
  TConfigSnapshot Snapshot() const;
  const OXNClientSettings& Settings() const;

  TBaseDBTree* FMasterDB = nullptr;
  TWorkSpaceRef FMasterSpace;
  std::function<void()> FOnDatabaseOpened, FOnDatabaseClosed;
  OXNCompressionLevel FCompressionLevel = crlNone;
  const TWorkSpaceClass* FMasterSpaceClass = nullptr;
  std::unique_ptr<TServerDBTree> FLDB;
  std::unique_ptr<TNodeSet> FSettingsNodeSet;
  OXNClientSettings* FSettingsNode = nullptr;
  TGUID FSettingsID;
  std::unique_ptr<TServerDBTree> FLocalDB;
  TBaseDBTree* FDatabase = nullptr;
  std::unique_ptr<TClientConnection> FConnection;
  std::unique_ptr<TClientConnection> FRetiredConnection;
  OXNAppModel FAppModel = amSingleLocal;
  std::unique_ptr<TSQLiteDatabase> FDefsDatabase;
  // The probe's receiver outlives the probe, which a report may drop.
  std::unique_ptr<IServerProbeReceiver> FProbeReceiver;
  std::unique_ptr<TWSServerHelperThread> FHelper;
};

}  // namespace kv
