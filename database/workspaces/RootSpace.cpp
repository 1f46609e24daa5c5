// The root space (RootSpace.h): the configuration database, the master database by application model,
// the configuration window's aftermath, the definitions database and the server probe.
#include "workspaces/RootSpace.h"

#include <unistd.h>

#include "core/Warnings.h"
#include "engine/Node.h"
#include "engine/OXNExcept.h"
#include "nodesets/DBTree.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "server/ClientConnection.h"
#include "sql/SQLite.h"
#include "vx/VXLib.h"
#include "workspaces/ServerSpaces.h"

namespace kv {

// The checks run in a fixed order: model change, then the per-model server, login or database
// change, then whether a master database is open, then compression. For example, in
// amSingleServerMultiDatabase with only DatabaseName changed, an open database gives Nothing and a
// closed one gives Reopen. In amSingleLocal and amMultiServer, server and login changes never
// reopen on their own.
TConfigDecision DecideConfigChange(OXNAppModel modelInForce, const TConfigSnapshot& before,
                                   const TConfigSnapshot& after, bool databaseOpen) {
  if (after.AppModel != modelInForce) return TConfigDecision::Reopen;
  const bool server = before.ServerName != after.ServerName;
  // The passwords compared are the unsealed ones from Snapshot. Sealing draws a random nonce each
  // time, so the same password sealed again would compare as changed if the sealed texts were
  // used.
  const bool login = before.User != after.User || before.Password != after.Password;
  if (modelInForce == amSingleServerSingleDatabase && (server || login || before.DatabaseName != after.DatabaseName))
    return TConfigDecision::Reopen;
  if (modelInForce == amSingleServerMultiDatabase && (server || login)) return TConfigDecision::Reopen;
  if (!databaseOpen) return TConfigDecision::Reopen;
  return before.CompressionLevel != after.CompressionLevel ? TConfigDecision::ApplyCompression
                                                           : TConfigDecision::Nothing;
}

// The probe's reports: the server coming up means the server is back; going down changes nothing.
namespace {
// Only a "running" report does anything. The receiver is held in FProbeReceiver, apart from the
// probe, because ServerBack resets FHelper while this report is still running.
class TRootProbeReceiver final : public IServerProbeReceiver {
 public:
  explicit TRootProbeReceiver(TWSClientRootSpace& root) : FRoot(root) {}
  void ProbeStateChanged(bool running) override {
    if (running) FRoot.ServerBack();
  }

 private:
  TWSClientRootSpace& FRoot;
};

}  // namespace

// Both arguments are ignored and the base gets a null tree. DoOpen sets the real tree later.
TWSClientRootSpace::TWSClientRootSpace(TBaseDBTree* /*tree*/, const std::string& /*name*/)
    : TWorkSpace(static_cast<TBaseDBTree*>(nullptr), std::string()) {}

// Teardown runs outward: the probe first, then the master database and its workspace, the
// connections and the settings node set. The workspace closes and the tree is unset before the
// configuration and definitions databases are freed, so no node set or workspace outlives its
// tree.
TWSClientRootSpace::~TWSClientRootSpace() {
  FHelper.reset();
  try {
    CloseMasterDB(false);
  } catch (const std::exception& e) {
    Warning(std::string("TWSClientRootSpace.Destroy: closing the master database: ") + e.what());
  } catch (...) {
    // May swallow: a destructor does not raise; what could not close goes with the trees below.
  }
  // This runs again because CloseMasterDB may have thrown before it released the master workspace.
  FMasterSpace.Reset();
  FRetiredConnection.reset();
  FSettingsNode = nullptr;
  FSettingsNodeSet.reset();
  try {
    Close();
  } catch (const std::exception& e) {
    Warning(std::string("TWSClientRootSpace.Destroy: closing the workspace: ") + e.what());
  } catch (...) {
    // May swallow: a destructor does not raise; the node sets go with the workspace.
  }
  // The tree is detached before FLDB frees it, so the workspace never points at a freed tree.
  SetTree(nullptr);
  FLDB.reset();
  FDefsDatabase.reset();
}

// ---- opening ----------------------------------------------------------------------------------------------------

void TWSClientRootSpace::DoOpen() {
  // The tree is opened through a local pointer. If OpenLocalDatabase throws, the new tree is
  // freed, FLDB keeps its old value, and the exception passes to Open's caller.
  auto ldb = std::make_unique<TServerDBTree>(VXLib::AppDocumentsFolder());
  ldb->OpenLocalDatabase(VXLib::AppDocumentsFolder() + "ldb.oxn");
  FLDB = std::move(ldb);
  SetTree(FLDB.get());
  GetSection("Servers", &OXNCServers::StaticClass());
  GetSection("LocalDatabases", &OXNCLocalDatabases::StaticClass());
  GetSection("Databases", &OXNCDatabases::StaticClass());
  FSettingsNodeSet = std::make_unique<TNodeSet>(FLDB.get(), &OXNClientSettings::StaticClass());
  FSettingsNodeSet->SetContextString("TWSClientRootSpace.FSettingsNodeSet");
  // Add looks the node up by name and gives null when it is absent. A missing settings node is
  // then created, applied and fetched again by its ID.
  TNode* settings = FSettingsNodeSet->Add(std::string("Settings"));
  if (!settings) {
    const TGUID id =
        TNode::Create(OXNClientSettings::StaticClass(), *FSettingsNodeSet, nullptr, "Settings", nullptr)->ID();
    FSettingsNodeSet->ApplyUpdates(true);
    settings = FSettingsNodeSet->Get(id);
  }
  // A node named "Settings" of another class fails this cast, and the open throws.
  FSettingsNode = dynamic_cast<OXNClientSettings*>(settings);
  if (!FSettingsNode) throw EWSException("TWSClientRootSpace.Open: węzeł \"Settings\" nie jest węzłem ustawień.");
  // The ID is kept because the held node changes across edits. SetLastAutoUpdate and
  // ShowConfigForm fetch it again by this ID.
  FSettingsID = FSettingsNode->ID();
  // The model is read only here. A model changed in the settings takes effect through
  // ShowConfigForm's reopen, or at the next start.
  FAppModel = FSettingsNode->FAppModel;
}

const OXNClientSettings& TWSClientRootSpace::Settings() const {
  if (!FSettingsNode) throw EWSException("TWSClientRootSpace: workspace closed.");
  // The set's held instance: the cache's node, or the set's copy while it is edited.
  return *FSettingsNode;
}

std::string TWSClientRootSpace::ServerName() const { return Settings().FServerName; }
std::string TWSClientRootSpace::DatabaseName() const { return Settings().FDatabaseName; }
std::string TWSClientRootSpace::UserName() const { return Settings().FUser; }
std::string TWSClientRootSpace::Password() const { return Settings().PlainPassword(); }
TFormsDisplayQuality TWSClientRootSpace::FormsQuality() const { return Settings().FFormsDisplayQuality; }
TAutoUpdateMode TWSClientRootSpace::AutoUpdateMode() const { return Settings().FAutoUpdateMode; }
bool TWSClientRootSpace::AutoUpdateAutoDownload() const { return Settings().FAutoUpdateAutoDownload; }
TDateTime TWSClientRootSpace::GetLastAutoUpdate() const { return Settings().FLastAutoUpdateCheck; }

void TWSClientRootSpace::SetLastAutoUpdate(TDateTime time) {
  // BeginEdit gives the instance to change. FSettingsNode may point at it until the apply below.
  FSettingsNodeSet->BeginEdit(FSettingsNode)->SetFieldValue("LastAutoUpdateCheck", Variant::Date(time));
  // The apply frees the edited copy: the set holds the stored node again.
  FSettingsNodeSet->ApplyUpdates(true);
  FSettingsNode = static_cast<OXNClientSettings*>(FSettingsNodeSet->Get(FSettingsID));
}

// ---- the master database ---------------------------------------------------------------------------------------------

void TWSClientRootSpace::ShowStop(const std::string& header, const std::string& message) {
  WSUserInterface().ShowInfo(nullptr, header, message, TInfoButtons::OK, ipStop, true);
}

// Any open master database is closed first, so a repeated call reopens. The class is taken only
// while none is remembered, which is how ShowConfigForm and ServerBack reuse it by passing
// nullptr. The opened event fires only when a master database results, so a shown failure fires
// nothing.
void TWSClientRootSpace::OpenMasterDB(const TWorkSpaceClass* masterSpaceClass) {
  CloseMasterDB(false);
  if (!FMasterSpaceClass) FMasterSpaceClass = masterSpaceClass;
  switch (FAppModel) {
    case amSingleLocal:
      OpenLocalMaster();
      break;
    case amSingleServerSingleDatabase:
      OpenServerMaster();
      break;
    case amSingleServerMultiDatabase:
    case amMultiServer:
      // The multi-database models use the configuration database as the master, and they make no
      // master workspace.
      FMasterDB = FLDB.get();
      break;
  }
  if (FMasterDB && FOnDatabaseOpened) FOnDatabaseOpened();
}

void TWSClientRootSpace::CreateMasterSpace() {
  // Without a remembered class the master database stays open with no master workspace.
  if (!FMasterSpaceClass) return;
  FMasterSpace = FMasterDB->OpenNewWorkSpace(*FMasterSpaceClass, nullptr);
}

void TWSClientRootSpace::ReleaseMasterSpace() { FMasterSpace.Reset(); }

// A failure while building the tree, opening the file or making the workspace is not rethrown. The
// message is shown and all three members are cleared.
void TWSClientRootSpace::OpenLocalMaster() {
  try {
    auto local = std::make_unique<TServerDBTree>(VXLib::AppDocumentsFolder());
    local->OpenLocalDatabase(VXLib::AppDocumentsFolder() + "LocalDB.oxn");
    FLocalDB = std::move(local);
    FMasterDB = FLocalDB.get();
    CreateMasterSpace();
  } catch (const std::exception&) {
    // A workspace that opened before the failure goes before its tree.
    FMasterSpace.Reset();
    FMasterDB = nullptr;
    FLocalDB.reset();
    WSUserInterface().ShowInfo(nullptr, "Nie można otworzyć lokalnej bazy danych",
                               "Wystąpił błąd podczas otwierania lokalnej bazy danych, sprawdź ustawienia programu.",
                               TInfoButtons::OK, ipExclamation, true);
  }
}

// The steps are: connect, log in, open the database (offering to create it when it is unknown),
// then adopt it. Until the adoption the connection is owned locally, so each early return frees
// it. Only an unreachable or obsolete server starts the probe, which reopens through ServerBack
// when the server answers.
void TWSClientRootSpace::OpenServerMaster() {
  const std::string server = ServerName();
  const std::string database = DatabaseName();
  // A connection retired by ConnectionClosed is freed here, once its close handler is no longer
  // running.
  FRetiredConnection.reset();
  std::unique_ptr<TClientConnection> connection = NewWSConnection();
  try {
    connection->Open(server);
  } catch (const OXNObsoleteServerException&) {
    ShowStop("Serwer jest przestarzały.", "Serwer " + server + " jest zbyt stary, proszę zainstalować nowszą wersję.");
    connection.reset();
    CreateHelperThread();
    return;
  } catch (const std::exception&) {
    ShowStop("Serwer nie dostępny.",
             "Nie można nawiązać połączenia z serwerem " + server + ", sprawdź ustawienia programu.");
    connection.reset();
    CreateHelperThread();
    return;
  }
  try {
    connection->Login(UserName(), Password());
  } catch (const OXNException&) {
    ShowStop("Błąd uwierzytelniania.",
             "Wpisana kombinacja nazwy użytkownika i hasła jest nieprawidłowa, sprawdź ustawienia programu.");
    return;
  }
  TBaseDBTree* opened = nullptr;
  try {
    opened = connection->OpenDatabase(database, false, 2);
  } catch (const OXNUnknownDatabaseException&) {
    const std::string question = "Baza danych \"" + database + "\" nie istnieje na serwerze \"" + server +
                                 "\".<br>Czy chcesz aby program założył nową bazę danych pod tą nazwą?";
    // Declining returns with no master database, and the connection is freed.
    if (WSUserInterface().ShowInfo(nullptr, "Zła nazwa bazy danych.", question, TInfoButtons::YesNo, ipHelp, true) !=
        TDialogResult::drYes)
      return;
    try {
      connection->CreateDatabase(database, std::string());
      opened = connection->OpenDatabase(database, false, 0);
      WSUserInterface().ShowInfo(nullptr, "Utworzono bazę danych.", "Utworzono nową bazę danych.", TInfoButtons::OK,
                                 ipInformation, true);
    } catch (const std::exception&) {
      ShowStop("Błąd tworzenia bazy danych.", "Nie udało się utworzyć bazy danych.");
      return;
    }
  } catch (const std::exception&) {
    ShowStop("Błąd otwierania bazy danych.", "Nie udało się otworzyć bazy danych.");
    return;
  }
  // The level comes from the stored settings, not from FCompressionLevel.
  connection->SetCompressionLevel(Settings().CompressionLevel());
  // Once a database is open the probe is no longer needed.
  FHelper.reset();
  FConnection = std::move(connection);
  // When the server side closes, this handler calls ConnectionClosed.
  FConnection->SetOnConnectionClosed([this](TClientConnection&) {
    TWSClientRootSpace* self = this;
    self->ConnectionClosed();
  });
  FDatabase = opened;
  FMasterDB = opened;
  CreateMasterSpace();
}

// The guard makes a close after CloseMasterDB do nothing. The connection is retired, not freed,
// because this call runs inside that connection's own handler. The probe then waits for the server
// to come back.
void TWSClientRootSpace::ConnectionClosed() {
  if (!FMasterDB) return;
  // The connection's own notice is running: the connection is kept until the next change.
  FMasterDB->SendDBClosedNotification(true);
  ReleaseMasterSpace();
  if (FOnDatabaseClosed) FOnDatabaseClosed();
  FDatabase = nullptr;
  FMasterDB = nullptr;
  DropConnection(true);
  CreateHelperThread();
}

// With retire true, the connection moves to FRetiredConnection and is freed at the next
// OpenServerMaster. With retire false, it is freed at once.
void TWSClientRootSpace::DropConnection(bool retire) {
  if (!FConnection) return;
  // A retired connection's handler is the one running; a failed connection never calls it again.
  if (!retire) FConnection->SetOnConnectionClosed({});
  try {
    FConnection->CloseDatabase();
  } catch (...) {
    // May swallow: best-effort cleanup; closing on a connection the server dropped fails, and the
    // connection goes either way.
  }
  try {
    FConnection->Logout();
  } catch (...) {
    // May swallow: best-effort cleanup, as above.
  }
  if (retire) {
    FRetiredConnection = std::move(FConnection);
  } else {
    FConnection.reset();
  }
}

// The branch must match the model the database was opened under. For that reason ShowConfigForm
// changes FAppModel only after this call. In the multi-database models FLDB is the configuration
// database, so it is only unset here, never freed.
void TWSClientRootSpace::CloseMasterDB(bool /*synchronizing*/) {
  if (!FMasterDB) return;
  switch (FAppModel) {
    case amSingleLocal:
      FMasterDB->SendDBClosedNotification(true);
      if (FOnDatabaseClosed) FOnDatabaseClosed();
      ReleaseMasterSpace();
      FMasterDB = nullptr;
      FLocalDB.reset();
      break;
    case amSingleServerSingleDatabase:
      FMasterDB->SendDBClosedNotification(true);
      ReleaseMasterSpace();
      if (FOnDatabaseClosed) FOnDatabaseClosed();
      FDatabase = nullptr;
      FMasterDB = nullptr;
      DropConnection(false);
      break;
    case amSingleServerMultiDatabase:
    case amMultiServer:
      if (FOnDatabaseClosed) FOnDatabaseClosed();
      FMasterDB = nullptr;
      break;
  }
  FMasterSpace.Reset();
}

void TWSClientRootSpace::SetCompressionLevel(OXNCompressionLevel value) {
  // The level is stored in every model and read back by CompressionLevel. Only the single-database
  // server model passes it on.
  FCompressionLevel = value;
  if (FAppModel == amSingleServerSingleDatabase && FConnection) FConnection->SetCompressionLevel(value);
}

// ---- configuration -----------------------------------------------------------------------------------------------------

TConfigSnapshot TWSClientRootSpace::Snapshot() const {
  const OXNClientSettings& s = Settings();
  return {s.FAppModel, s.FServerName, s.FDatabaseName, s.FUser, s.PlainPassword(), s.CompressionLevel()};
}

void TWSClientRootSpace::ShowConfigForm(bool showVATOnly) {
  // The before and after snapshots bracket the window, and DecideConfigChange compares them.
  const TConfigSnapshot before = Snapshot();
  WSUserInterface().ShowConfigForm(*FLDB, *FSettingsNode, showVATOnly);
  // The window applied the settings node: the set holds the stored node again.
  FSettingsNode = static_cast<OXNClientSettings*>(FSettingsNodeSet->Get(FSettingsID));
  const TConfigSnapshot after = Snapshot();
  switch (DecideConfigChange(FAppModel, before, after, DatabaseOpened())) {
    case TConfigDecision::Nothing:
      return;
    case TConfigDecision::ApplyCompression:
      SetCompressionLevel(after.CompressionLevel);
      return;
    case TConfigDecision::Reopen:
      break;
  }
  IWSApplication* app = WSApplication();
  // When the application refuses to close its windows, the new settings stay stored but FAppModel
  // keeps its old value until the next start.
  if (app && !app->CanCloseApp(false)) {
    WSUserInterface().ShowErrorBox("Nie można przełączyć źródła danych, zmiana nastąpi po ponownym uruchomieniu programu.",
                                   "Nie można przełączyć źródła danych");
    return;
  }
  if (app) app->CloseAllDBForms(true, false);
  // This closes under the old model, before FAppModel takes the new one.
  CloseMasterDB(false);
  FAppModel = after.AppModel;
  OpenMasterDB(nullptr);
}

// ---- the definitions database --------------------------------------------------------------------------------------------

TSQLiteDatabase* TWSClientRootSpace::GetDefsDatabase() {
  // Only a successful open is cached. A missing or failing file gives nullptr and is tried again
  // at the next call.
  if (FDefsDatabase) return FDefsDatabase.get();
  const std::string file = VXLib::ProgramFolder() + "cdb/defs.db";
  // SQLite would make a missing file: a missing definitions database is none.
  if (::access(file.c_str(), R_OK) != 0) return nullptr;
  try {
    auto db = std::make_unique<TSQLiteDatabase>(file);
    // With query_only on, this connection refuses writes.
    db->Exec("PRAGMA query_only = ON");
    FDefsDatabase = std::move(db);
  } catch (const std::exception& e) {
    Warning("TWSClientRootSpace.GetDefsDatabase: " + file + ": " + e.what());
    return nullptr;
  }
  return FDefsDatabase.get();
}

void TWSClientRootSpace::CloseDefsDatabase() { FDefsDatabase.reset(); }

// ---- the server probe ----------------------------------------------------------------------------------------------------

void TWSClientRootSpace::CreateHelperThread() {
  // At most one probe runs. The receiver is made once and reused by every later probe.
  if (FHelper) return;
  if (!FProbeReceiver) FProbeReceiver = std::make_unique<TRootProbeReceiver>(*this);
  FHelper = std::make_unique<TWSServerHelperThread>(FProbeReceiver.get(), 1000, false);
  FHelper->SetServerName(ServerName());
  FHelper->Start();
}

void TWSClientRootSpace::ServerBack() {
  // The probe is freed from inside its own report, which is why the receiver lives in
  // FProbeReceiver. If the reopen fails on an unreachable server, OpenServerMaster starts a new
  // probe. In the other models the probe only stops.
  FHelper.reset();
  if (FAppModel == amSingleServerSingleDatabase) {
    if (!DatabaseOpened()) OpenMasterDB(nullptr);
  } else if (FAppModel == amSingleServerMultiDatabase) {
    // Every workspace of the configuration tree that is a database workspace is asked to connect.
    // Other workspaces are skipped.
    for (int i = 0; i < FLDB->WorkSpacesCount(); ++i) {
      if (auto* database = dynamic_cast<TWSDatabase*>(FLDB->GetWorkSpace(i))) database->Connect();
    }
  }
}

}  // namespace kv
