// The application object (DBApp.h).
#include "app/core/DBApp.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/core/RegistryDataModule.h"
#include "app/update/InstallJournal.h"
#include "catalogue/FormReports.h"
#include "core/Clock.h"
#include "core/Exceptions.h"
#include "core/Warnings.h"
#include "server/Server.h"
#include "sql/SQLite.h"
#include "vx/VXLib.h"
#include "vx/VXLibSettings.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// The start-up failure that has shown its box already.
struct TStartFailed {};

// Lists the entry names directly inside the folder, sorted so that UndoDataFolder can look names
// up with binary_search; a folder that cannot be read, or an error partway through, gives the
// names gathered so far (none when it cannot be opened).
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path().filename().string());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// What a file that is no database, or a damaged one, makes SQLite answer (its primary result codes).
bool NoDatabase(const ESQLError& e) {
  // SQLite's extended result codes keep the primary code in the low byte, so SQLITE_CORRUPT_VTAB
  // (267) masks to 267 & 0xff = 11 = SQLITE_CORRUPT and counts as damaged too.
  const int code = e.Code() & 0xff;
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

}  // namespace

// The checks run from the outside in: the folder that is a file, then the store's path that is no
// plain file, then the open itself, so each box names the first thing that is wrong.
bool TOXNApp::OpenSettingsStore(IAppShell& shell) {
  // The advice of a box whose file start-up leaves alone.
  static constexpr const char* kLeftAsFound =
      " Program nie zmienia tego pliku: przenieś go w inne miejsce lub zmień jego nazwę i uruchom program "
      "ponownie.";
  const std::string file = VXLib::SettingsDBFile();
  const fs::path folder = fs::path(file).parent_path();
  const std::string damaged = "Plik ustawień programu " + file + " jest uszkodzony lub nie jest bazą danych.";
  std::error_code ec;
  // The error code is reused and never read: a status that cannot be taken counts as not existing,
  // so the code goes on to try the open, whose own error is then reported.
  const fs::file_status folderStatus = fs::status(folder, ec);
  const fs::file_status fileStatus = fs::status(file, ec);
  std::string text;
  if (fs::exists(folderStatus) && !fs::is_directory(folderStatus)) {
    text = "Katalog danych programu " + folder.string() + " jest plikiem, a nie katalogiem." + kLeftAsFound;
  } else if (fs::exists(fileStatus) && !fs::is_regular_file(fileStatus)) {
    // A folder (or another non-file) where the store's file belongs: SQLite would only say it cannot open it.
    text = damaged + kLeftAsFound;
  } else {
    std::string reason;
    try {
      // Called for its effect of opening the store; any failure lands in the handlers below.
      VXLib::SettingsDB();
      return true;
    } catch (const ESQLError& e) {
      // Only a file that is no database, or a damaged one, gets the "left as found" advice; any
      // other error keeps text empty and gets the permissions box with SQLite's or the exception's
      // message.
      if (NoDatabase(e)) text = damaged + kLeftAsFound;
      reason = e.what();
    } catch (...) {
      reason = CurrentExceptionMessage();
    }
    if (text.empty())
      text = "Nie można otworzyć pliku ustawień programu " + file +
             ", sprawdź czy masz uprawnienia do zapisu w katalogu danych programu. (" + reason + ")";
  }
  shell.ShowErrorBox(text, kSettingsCaption);
  return false;
}

// The path is normalized to end in "/", e.g. "/home/u/dane" becomes "/home/u/dane/", so names such
// as "update.ucf" can be appended directly; an empty path stays empty.
TOXNApp::TOXNApp(IAppShell& shell, TAppOptions options) : FShell(shell), FOptions(std::move(options)) {
  FLocalStoragePath = FOptions.DataFolder.empty() ? DBApp::ReadLocalStoragePath() : FOptions.DataFolder;
  if (!FLocalStoragePath.empty() && FLocalStoragePath.back() != '/') FLocalStoragePath += '/';
  FUseCustomStoragePath = DBApp::ReadUseCustomStoragePath();
}

TOXNApp::~TOXNApp() {
  // The engine goes first: its background thread (if any) is stopped and joined, and nothing of it
  // reaches this object afterwards.
  FAutoUpdate.reset();
  FreeData();
}

// The root space is freed before the server; a destructor that throws is answered by releasing the
// pointer, so the object is left allocated and FreeData keeps its noexcept promise. FViews only
// forgets the window pointers; it does not destroy the windows.
void TOXNApp::FreeData() noexcept {
  try {
    FRoot.reset();
  } catch (...) {
    FRoot.release();  // a root space that cannot be freed is left to the end of the process
  }
  FViews.clear();
  try {
    FServer.reset();
  } catch (...) {
    FServer.release();
  }
}

// FCreated is cleared first so that a repeated Start that fails leaves Created() false;
// UpdateAtStart runs only after a start that reached the end of the outer try.
void TOXNApp::Start() {
  FCreated = false;
  if (!FOptions.ProgramFolder.empty()) {
    try {
      const TInstallRecoveryResult recovery = FinishInterruptedInstall(FOptions.ProgramFolder);
      if (!recovery.Message.empty()) FShell.ShowErrorBox(recovery.Message, kUpdaterFailureCaption);
    } catch (const std::exception& e) {
      FShell.ShowErrorBox(e.what(), kUpdaterFailureCaption);
    }
  }
  try {
    std::error_code ec;
    fs::current_path(FLocalStoragePath, ec);
    // This exception is caught by the general handler below, which shows kStartText with this
    // message.
    if (ec) throw kv::Exception("Nie można przejść do katalogu " + FLocalStoragePath);
    FAppInstall = InstallOXNApp(this);
    FWSAppInstall = InstallWSApplication(this);
    // The snapshot is taken before the server and root space may write anything, so UndoDataFolder
    // removes only entries this start created.
    FDataFolderBefore = FolderEntries(FLocalStoragePath);
    StartServer();
    OpenRootSpace();
    SetSplashText("Pobieram dane ...");
    try {
      FRoot->OpenMasterDB(FOptions.MasterSpaceClass);
      CreateView();
    } catch (...) {
      // The root space shows the failures of the master database it knows and raises none of them; what
      // does come here (the first window refusing the database, an error the root space did not expect)
      // has not been shown. The program runs on, as without a master database.
      FShell.ShowErrorBox(kMasterDBText + CurrentExceptionMessage(), kDatabaseCaption);
    }
    // Set even when the master database or the first window failed: the program then runs without
    // a master database.
    FCreated = true;
  } catch (const TStartFailed&) {
  } catch (...) {
    FShell.ShowErrorBox(std::string(kStartText) + " (" + CurrentExceptionMessage() + ")", kStartCaption);
  }
  if (FCreated)
    UpdateAtStart();
}

// A StartServer option replaces the built-in local-only OXNServer over the data folder.
void TOXNApp::StartServer() {
  try {
    if (FOptions.StartServer) {
      FServer = FOptions.StartServer(FLocalStoragePath);
    } else {
      TServerOptions options;
      options.LocalAccessOnly = true;
      options.DataFolder = FLocalStoragePath;
      FServer = std::make_unique<OXNServer>(options);
    }
  } catch (...) {
    const std::string reason = CurrentExceptionMessage();
    FreeData();
    UndoDataFolder();
    // kServerText ends with "(", so the reason followed by ")" closes the parenthesis; the cleanup
    // runs before the box, so the folder is already restored while the user reads it.
    FShell.ShowErrorBox(kServerText + reason + ")", kServerCaption);
    throw TStartFailed{};
  }
}

void TOXNApp::OpenRootSpace() {
  FRoot = std::make_unique<TWSClientRootSpace>();
  // The callbacks capture this, and the opened-database one checks FRoot, which FreeData may have
  // reset.
  FRoot->SetOnDatabaseOpened([this] {
    if (FRoot) SwitchAppModel(FRoot->AppModel(), FRoot->MasterDB());
  });
  FRoot->SetOnDatabaseClosed([this] { ClearAllViews(); });
  try {
    FRoot->Open();
  } catch (...) {
    const std::string reason = CurrentExceptionMessage();
    FreeData();
    UndoDataFolder();
    FShell.ShowErrorBox(kDatabaseText + reason + ")", kDatabaseCaption);
    throw TStartFailed{};
  }
}

void TOXNApp::UndoDataFolder() noexcept {
  // A half-made configuration or database file would make the next start fail too.
  for (const std::string& name : FolderEntries(FLocalStoragePath)) {
    if (std::binary_search(FDataFolderBefore.begin(), FDataFolderBefore.end(), name)) continue;
    std::error_code ec;
    fs::remove_all(fs::path(FLocalStoragePath) / name, ec);
  }
}

// ---- Explorer windows -----------------------------------------------------------------------------------------

void TOXNApp::CreateView() {
  // The window is listed before its database and model are set, so a throwing setter still leaves
  // it known to the object; it is shown either way and the error goes on to Start's
  // master-database handler.
  IAppView* view = FShell.CreateViewWindow();
  FViews.push_back(view);
  try {
    if (TBaseDBTree* db = MasterDB()) view->SetDatabase(db);
    view->SetAppModel(AppModel());
  } catch (...) {
    view->ShowAndActivate();
    throw;
  }
  view->ShowAndActivate();
}

// The window leaves the list first, so FViews.empty() means it was the last; only then is its
// detail-view state saved, every database window is force-closed and the loop ends. Clear runs for
// every destroyed window.
void TOXNApp::ViewDestroyed(IAppView* view) {
  const auto it = std::find(FViews.begin(), FViews.end(), view);
  if (it != FViews.end()) FViews.erase(it);
  if (FViews.empty()) {
    view->SaveDetailViewState();
    CloseAllDBForms(true, false);
    FShell.Quit();
  }
  view->Clear();
}

// Closing one of several explorer windows needs no question; only the last one runs the full
// closing rules with the user asked.
bool TOXNApp::CanCloseMe(IAppView* /*view*/) { return FViews.size() > 1 || CanCloseApp(false); }

void TOXNApp::CloseAllViews(bool force, bool afterDBFailure) {
  if (!force && !CanCloseApp(false)) return;
  CloseAllDBForms(force, afterDBFailure);
  // A copy is walked because RequestClose may destroy the window, and ViewDestroyed then erases it
  // from FViews; the find skips windows already gone.
  const std::vector<IAppView*> views = FViews;
  for (auto it = views.rbegin(); it != views.rend(); ++it)
    if (std::find(FViews.begin(), FViews.end(), *it) != FViews.end()) (*it)->RequestClose();
}

void TOXNApp::ClearAllViews() {
  for (auto it = FViews.rbegin(); it != FViews.rend(); ++it) (*it)->Clear();
  FShell.ProcessMessages();
}

IAppView* TOXNApp::FocusedView() const {
  for (IAppView* view : FViews)
    if (view->ViewFocused()) return view;
  return nullptr;
}

void TOXNApp::DisableAllViews() {
  for (IAppView* view : FViews) view->SetViewEnabled(false);
}

void TOXNApp::EnableAllViews() {
  for (IAppView* view : FViews) view->SetViewEnabled(true);
}

// ---- Closing and the application model --------------------------------------------------------------------------

bool TOXNApp::CanCloseApp(bool dontAskUser) { return kv::CanCloseApp(FShell.DBWindows(), dontAskUser); }

void TOXNApp::CloseAllDBForms(bool force, bool afterDBFailure) {
  kv::CloseAllDBForms(FShell.DBWindows(), force, afterDBFailure);
}

void TOXNApp::SwitchAppModel(OXNAppModel model, TBaseDBTree* masterDB) {
  // The user is asked first; CloseAllDBForms(false, …) runs the rules again before closing, and
  // the views take the new database only after everything is closed and cleared.
  if (!CanCloseApp(false)) return;
  CloseAllDBForms(false, false);
  ClearAllViews();
  for (auto it = FViews.rbegin(); it != FViews.rend(); ++it) {
    (*it)->SetDatabase(masterDB);
    (*it)->SetAppModel(model);
  }
}

// ---- What the program reads --------------------------------------------------------------------------------------

OXNClientSettings* TOXNApp::SettingsNode() const { return FRoot ? FRoot->SettingsNode() : nullptr; }
TBaseDBTree* TOXNApp::MasterDB() const { return FRoot ? FRoot->MasterDB() : nullptr; }
OXNAppModel TOXNApp::GetAppModel() { return AppModel(); }
// Without a root space, the model falls back to amSingleLocal.
OXNAppModel TOXNApp::AppModel() const { return FRoot ? FRoot->AppModel() : amSingleLocal; }
TSQLiteDatabase* TOXNApp::GetDefsDatabase() { return FRoot ? FRoot->GetDefsDatabase() : nullptr; }

void TOXNApp::CloseDefsDatabase() {
  if (FRoot) FRoot->CloseDefsDatabase();
}

std::unique_ptr<TSQLQuery> TOXNApp::QueryDefs(const std::string& sql) {
  TSQLiteDatabase* defs = GetDefsDatabase();
  if (defs == nullptr) throw kv::Exception("Nie można otworzyć bazy definicji.");
  auto query = std::make_unique<TSQLQuery>(*defs, sql);
  query->Open();
  return query;
}

std::string TOXNApp::UserID() const { return FRoot && FRoot->SettingsNode() ? FRoot->UserName() : std::string(); }

TFormsDisplayQuality TOXNApp::FormsDisplayQuality() const {
  return FRoot && FRoot->SettingsNode() ? FRoot->FormsQuality() : TFormsDisplayQuality{};
}

TDateTime TOXNApp::LastAutoUpdateCheck() const {
  return FRoot && FRoot->SettingsNode() ? FRoot->GetLastAutoUpdate() : TDateTime{};
}

void TOXNApp::SetLastAutoUpdateCheck(TDateTime time) {
  if (FRoot && FRoot->SettingsNode()) FRoot->SetLastAutoUpdate(time);
}

bool TOXNApp::AutoUpdateCheckDue(TDateTime now) const {
  if (!FRoot || !FRoot->SettingsNode()) return false;
  return kv::AutoUpdateCheckDue(FRoot->AutoUpdateMode(), FRoot->GetLastAutoUpdate(), now);
}

void TOXNApp::UpdateAtStart() {
  const TUpdaterResult result = TakeUpdaterResult(FLocalStoragePath + "update/");
  // Only a result the updater left with a non-zero status is shown; e.g. Status 3 with no message
  // gives kUpdaterStatusText followed by "3.".
  if (result.Found && result.Status != 0)
    FShell.ShowErrorBox(result.Message.empty() ? kUpdaterStatusText + std::to_string(result.Status) + "."
                                               : result.Message,
                        kUpdaterFailureCaption);
  if (HandleAutoUpdate()) CheckAutoUpdate(false);
  OpenLocalUpdateFile();
  // The manifest is reopened first, so the catalogue's obsolete marks are computed against the
  // current "update.ucf".
  if (OXNFormReports* catalogue = FormReports()) catalogue->UpdateReportsObsoleteFlag(&FLocalUpdateFile);
}

TAutoupdate* TOXNApp::AutoUpdate() {
  // Made lazily; a factory that returns nullptr leaves FAutoUpdate empty, so every later call
  // tries the factory again.
  if (!FAutoUpdate && FOptions.NewAutoUpdate) {
    FAutoUpdate = FOptions.NewAutoUpdate();
    if (FAutoUpdate) {
      FAutoUpdate->ManifestCopy = FLocalStoragePath + "update.ucf";
      // On the background thread after a background check: the local manifest is an immutable snapshot
      // swapped under a lock, never changed under a reader.
      const std::string copy = FAutoUpdate->ManifestCopy;
      TLocalUpdateManifest* local = &FLocalUpdateFile;
      // The callback captures the manifest's address and a copy of the path, not this, so it
      // reloads the same file whatever later happens to ManifestCopy.
      FAutoUpdate->OnManifestSaved = [local, copy] { local->Open(copy); };
    }
  }
  return FAutoUpdate.get();
}

void TOXNApp::CheckAutoUpdate(bool manual, IAppView* owner) { CheckAutoUpdate(manual, owner, Now()); }

void TOXNApp::CheckAutoUpdate(bool manual, IAppView* owner, TDateTime now) {
  if (manual) {
    TAutoupdate* engine = AutoUpdate();
    if (!engine) {
      FShell.ShowInfoBox(kUpdatesNotConfiguredText, kUpdatesNotConfiguredCaption);
      return;
    }
    if (engine->ThreadedCheckInProgress()) {
      FShell.ShowInfoBox(kBackgroundCheckText, kBackgroundCheckCaption);
      return;
    }
    RunUpdateWindow(*engine, owner);
    return;
  }
  // A scheduled check does not make the engine just to ask whether background work is running;
  // with no engine yet there can be none.
  if (FAutoUpdate && FAutoUpdate->ThreadedCheckInProgress()) {
    FShell.ShowInfoBox(kBackgroundCheckText, kBackgroundCheckCaption);
    return;
  }
  if (!AutoUpdateCheckDue(now)) return;
  try {
    TAutoupdate* engine = AutoUpdate();
    if (!engine) return;
    // Automatic download runs the full background update with restart handling; otherwise only a
    // background check, whose result may open the update window.
    if (FRoot->AutoUpdateAutoDownload()) {
      engine->OnThreadedUpdateNeedRestart = [this] { OnThreadedUpdateNeedRestart(); };
      engine->OnThreadedUpdateDone = [this] { OnThreadedUpdateDone(); };
      engine->ThreadedUpdate();
    } else {
      engine->OnThreadedUpdateCheckDone = [this] { OnThreadedCheckDone(); };
      engine->ThreadedUpdateCheck();
    }
    // Reached only when the start did not throw, so a check that could not start is not recorded
    // and is due again next time.
    SetLastAutoUpdateCheck(now);
  } catch (const std::exception&) {
    // A scheduled check that cannot start (no download folder, say) is not the user's concern.
  }
}

// engine.Clear runs on both the normal and the exception path, so the next check starts from a
// cleared engine.
void TOXNApp::RunUpdateWindow(TAutoupdate& engine, IAppView* owner) {
  try {
    FShell.ShowUpdateWindow(engine, owner);
    if (engine.UpdateDone) AfterUpdate(engine);
  } catch (...) {
    engine.Clear();
    throw;
  }
  engine.Clear();
}

void TOXNApp::AfterUpdate(TAutoupdate& engine) {
  // The restart path needs every database window to agree; PerformRestart goes before
  // CloseAllViews(false, …), which runs the closing rules once more.
  if (!engine.RestartNeeded()) {
    if (OnUpdateDone) OnUpdateDone();
    return;
  }
  if (CanCloseApp(false)) {
    engine.PerformRestart(true, "");
    CloseAllViews(false, false);
    return;
  }
  FShell.ShowErrorBox(kAutoRestartText, kAutoRestartCaption);
  if (OnUpdateDone) OnUpdateDone();
}

void TOXNApp::OnThreadedCheckDone() {
  // Safe to dereference only because this handler is set after AutoUpdate() returned an engine.
  TAutoupdate& engine = *FAutoUpdate;
  if (engine.UpdateAvailable(true)) {
    RunUpdateWindow(engine, nullptr);
    return;
  }
  engine.Clear();
}

void TOXNApp::OnThreadedUpdateNeedRestart() {
  // A "No" leaves the downloaded update in place and shows nothing more.
  if (!FShell.AskYesNo(kRestartQuestionText, kRestartQuestionCaption)) return;
  if (CanCloseApp(false)) {
    FAutoUpdate->PerformRestart(true, "");
    CloseAllViews(false, false);
  } else {
    FShell.ShowErrorBox(kAutoRestartText, kAutoRestartCaption);
  }
}

void TOXNApp::OnThreadedUpdateDone() { FAutoUpdate->Clear(); }

void TOXNApp::OpenLocalUpdateFile() { FLocalUpdateFile.Open(FLocalStoragePath + "update.ucf"); }

// ---- Local storage and the per-user values -------------------------------------------------------------------------

void TOXNApp::SetLocalStoragePath(const std::string& path) {
  FLocalStoragePath = path;
  if (!FLocalStoragePath.empty() && FLocalStoragePath.back() != '/') FLocalStoragePath += '/';
  if (FOptions.Registry) DBApp::WriteLocalStoragePath(*FOptions.Registry, path);
}

void TOXNApp::SetUseCustomStoragePath(bool value) {
  FUseCustomStoragePath = value;
  if (FOptions.Registry) DBApp::WriteUseCustomStoragePath(*FOptions.Registry, value);
}

bool TOXNApp::FirstRun() {
  // Without a registry there is nowhere to keep the flag, so the answer is false.
  if (FOptions.Registry == nullptr) return false;
  if (!FOptions.Registry->ReadBool("FirstRun", true)) return false;
  std::error_code ec;
  // An existing "LocalDB.oxn" shows the program has run before, so the stored flag is turned false
  // and stays false; an error while checking counts as absent.
  if (fs::exists(FLocalStoragePath + "LocalDB.oxn", ec)) {
    SetFirstRun(false);
    return false;
  }
  return true;
}

void TOXNApp::SetFirstRun(bool value) {
  if (FOptions.Registry) DBApp::WriteFirstRun(*FOptions.Registry, value);
}

}  // namespace kv
