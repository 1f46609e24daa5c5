// TOXNApp (unit DBApp): the program's one application object. It starts the in-process database server,
// opens the client root space (the configuration database) and the master database, owns the list of
// explorer windows, decides whether the program may close, switches the windows to a new application model
// and gives every part of the program the settings node, the master database, the application model and
// the definitions database. It is the program's IOXNApp and IWSApplication. Qt-free: the windows are
// reached through IAppShell and IAppView, which kvmain implements with Qt (tests with fakes).
//
// Lifecycle: created once by start-up; Start runs the start-up steps and leaves Created() true, or shows
// the failure's box and leaves the data folder as it found it; the event loop runs; the last explorer
// window that goes ends the loop (IAppShell::Quit); destroyed once after the loop. GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/CloseRules.h"
#include "app/core/UpdateSchedule.h"
#include "app/update/AutoUpdate.h"
#include "core/AppHost.h"
#include "core/ScopedInstall.h"
#include "workspaces/RootSpace.h"
#include "workspaces/Services.h"

namespace kv {

class OXNServer;
class TBaseDBTree;
class TRegistryDataMod;
class TSQLQuery;

// One explorer window as the application object drives it.
class IAppView {
 public:
  virtual ~IAppView() = default;
  virtual void SetDatabase(TBaseDBTree* database) = 0;
  virtual void SetAppModel(OXNAppModel model) = 0;
  // Empties the trees and templates and unbinds the database.
  virtual void Clear() = 0;
  // Shows the window and brings it to the foreground.
  virtual void ShowAndActivate() = 0;
  // Asks the window to close (its close query may refuse).
  virtual void RequestClose() = 0;
  virtual void SetViewEnabled(bool enabled) = 0;
  virtual bool ViewFocused() const = 0;
  // Stores the detail-view state of the window's tree.
  virtual void SaveDetailViewState() = 0;
};

// What the application object asks of the windowing side.
class IAppShell {
 public:
  virtual ~IAppShell() = default;
  // A new explorer window with no owner and its own taskbar entry; it lives until it calls ViewDestroyed.
  virtual IAppView* CreateViewWindow() = 0;
  // The process-wide list of open database windows.
  virtual IDBWindowList& DBWindows() = 0;
  // Lets the event loop run what is pending.
  virtual void ProcessMessages() = 0;
  // Ends the event loop (the program).
  virtual void Quit() = 0;
  // The system message box with the error icon.
  virtual void ShowErrorBox(const std::string& text, const std::string& caption) = 0;
  // The system message box with the information icon.
  virtual void ShowInfoBox(const std::string& text, const std::string& caption) = 0;
  // The question box with the question icon and Yes/No buttons: true for Yes.
  virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
  // Shows the update window over the engine, truly modal, owned by owner (nullptr: none), and returns once
  // it closed.
  virtual void ShowUpdateWindow(TAutoupdate& engine, IAppView* owner) = 0;
};

// How the application object starts.
struct TAppOptions {
  // The class of the master database's root workspace.
  const TWorkSpaceClass* MasterSpaceClass = nullptr;
  // Run the update schedule at start (UpdateAtStart).
  bool HandleAutoUpdate = true;
  // Makes the update engine on its first use (the program: its HTTPS client, unpacker, launcher, the
  // update settings and the GUI thread's dispatcher); empty: the program has no updates.
  std::function<std::unique_ptr<TAutoupdate>()> NewAutoUpdate;
  // The data folder, with a trailing "/" (empty: VXLib::AppDocumentsFolder).
  std::string DataFolder;
  // The program folder, where Start first finishes or rolls back an install the updater left unfinished
  // (empty: none is looked for).
  std::string ProgramFolder;
  // The per-user values (nullptr: none are written).
  TRegistryDataMod* Registry = nullptr;
  // Starts the in-process server over the data folder; empty: the local-only server of the program.
  std::function<std::unique_ptr<OXNServer>(const std::string& dataFolder)> StartServer;
};

class TOXNApp : public IOXNApp, public IWSApplication {
 public:
  static constexpr const char* kServerCaption = "Nie można uruchomić serwera";
  static constexpr const char* kServerText =
      "Nie można uruchomić serwera lokalnego, sprawdź czy masz uprawnienia do zapisu w katalogu programu. (";
  static constexpr const char* kDatabaseCaption = "Nie można otworzyć bazy danych";
  static constexpr const char* kDatabaseText =
      "Nie można otworzyć bazy danych, sprawdź czy masz uprawnienia do zapisu w katalogu programu. (";
  // A failure of the master database or of the first window that the root space did not show itself.
  static constexpr const char* kMasterDBText = "Wystąpił błąd podczas otwierania bazy danych: ";
  static constexpr const char* kStartCaption = "Nie można uruchomić programu";
  static constexpr const char* kUpdatesNotConfiguredCaption = "Automatyczna aktualizacja programu";
  static constexpr const char* kUpdatesNotConfiguredText =
      "Aktualizacja programu nie jest skonfigurowana: brak adresu serwera aktualizacji lub klucza podpisu "
      "(plik update.conf w katalogu programu).";
  static constexpr const char* kStartText = "Wystąpił błąd podczas startu programu, proszę przeinstalować program.";
  // The settings store of the data folder cannot be opened (OpenSettingsStore).
  static constexpr const char* kSettingsCaption = "Nie można otworzyć ustawień programu";
  // The start-up step before the windows' services, which keep their state in the settings store: opens
  // the store (VXLib::SettingsDB, the file VXLib::SettingsDBFile in the data folder). When the data folder
  // is no folder, the store's file is there but is no database (damaged, or no plain file), or the store
  // does not open for another reason, shows the box kSettingsCaption naming the folder or the file and
  // answers false; what it found is left as it was (nothing is written, moved or removed).
  static bool OpenSettingsStore(IAppShell& shell);

  TOXNApp(IAppShell& shell, TAppOptions options);
  // Frees the root space (and the master database), then the server; nothing is raised.
  ~TOXNApp() override;
  TOXNApp(const TOXNApp&) = delete;
  TOXNApp& operator=(const TOXNApp&) = delete;

  // The start-up steps: an install the updater left unfinished in the program folder is finished or rolled
  // back (a failure shows its box, captioned "Błąd aktualizacji"); the data folder becomes the current
  // folder; the process-wide reference is set; the
  // server starts; the root space opens; the master database opens and the first explorer window shows.
  // A failure of the server or the root space shows its box with the error caught, undoes what this start
  // made in the data folder and leaves Created() false; so does any other failure, with the box "Nie można
  // uruchomić programu". A failure to open the master database that the root space shows itself is not
  // shown again; any other error of opening it or of the first window is shown once (kMasterDBText with
  // the error); either way the program runs on, with a window without a database where one was made.
  void Start();
  bool Created() const { return FCreated; }

  // ---- Explorer windows -----------------------------------------------------------------------------------
  // Opens one more explorer window on the master database.
  void CreateView();
  // An explorer window is being destroyed: it leaves the list; with the last one the detail-view state is
  // stored, every database window closes (forced) and the program ends; the window is cleared.
  void ViewDestroyed(IAppView* view);
  // The close query of an explorer window: true when other explorer windows remain, else CanCloseApp(false).
  bool CanCloseMe(IAppView* view);
  void CloseAllViews(bool force, bool afterDBFailure);
  void ClearAllViews();
  int ViewCount() const { return static_cast<int>(FViews.size()); }
  IAppView* GetView(int index) const { return FViews.at(static_cast<size_t>(index)); }
  IAppView* FocusedView() const;
  void DisableAllViews();
  void EnableAllViews();

  // ---- Closing and the application model ----------------------------------------------------------------
  bool CanCloseApp(bool dontAskUser) override;
  void CloseAllDBForms(bool force, bool afterDBFailure) override;
  // When every database window agrees to close: they close, the views are cleared and each view (last
  // first) takes the new database and model. Otherwise nothing changes.
  void SwitchAppModel(OXNAppModel model, TBaseDBTree* masterDB);

  // ---- What the program reads ------------------------------------------------------------------------------
  TWSClientRootSpace* RootWorkSpace() override { return FRoot.get(); }
  OXNClientSettings* SettingsNode() const;
  TBaseDBTree* MasterDB() const;
  const TWorkSpaceClass* MasterSpaceClass() const { return FOptions.MasterSpaceClass; }
  OXNAppModel GetAppModel() override;
  OXNAppModel AppModel() const;
  TSQLiteDatabase* GetDefsDatabase() override;
  void CloseDefsDatabase() override;
  // A new query on the definitions database, already open on its first row; raises when the definitions
  // database cannot be opened. The caller owns it.
  std::unique_ptr<TSQLQuery> QueryDefs(const std::string& sql);
  std::string UserID() const;
  TFormsDisplayQuality FormsDisplayQuality() const;
  bool HandleAutoUpdate() const { return FOptions.HandleAutoUpdate; }
  // The time of the last update check, kept in the settings node (0 without a root space).
  TDateTime LastAutoUpdateCheck() const;
  void SetLastAutoUpdateCheck(TDateTime time);

  // ---- Local storage and the per-user values -----------------------------------------------------------------
  std::string LocalStoragePath() const override { return FLocalStoragePath; }
  // Also writes "LocalStoragePath" (a non-empty path with a trailing "/").
  void SetLocalStoragePath(const std::string& path);
  bool UseCustomStoragePath() const { return FUseCustomStoragePath; }
  void SetUseCustomStoragePath(bool value);
  // "FirstRun" (default true); true while no "LocalDB.oxn" is found in LocalStoragePath, which turns it false.
  bool FirstRun();
  void SetFirstRun(bool value);

  // ---- Update handling -------------------------------------------------------------------------------------
  // At start, when the object was created: the failure an updater left in the download folder after the
  // program had ended (its box, captioned "Błąd aktualizacji"), the scheduled check when update handling
  // is on, the local update manifest, and the obsolete marks of the form catalogue's definitions (when it
  // exists).
  void UpdateAtStart();
  // Without an update engine (none configured) a manual check shows the box kUpdatesNotConfigured and a
  // scheduled one does nothing. While background work runs: the box "Zaplanowana aktualizacja w tle" only. Manual: the update window
  // (owned by owner), the after-update steps when it updated, the engine cleared in any case. Scheduled
  // (when due at now by the update mode): a background download (the settings' automatic download) or a
  // background check, and LastAutoUpdateCheck := now. A scheduled check that cannot start stays silent.
  void CheckAutoUpdate(bool manual, IAppView* owner = nullptr);
  void CheckAutoUpdate(bool manual, IAppView* owner, TDateTime now);
  // The update engine, made on first use (nullptr when the program has none).
  TAutoupdate* AutoUpdate();
  // Whether a scheduled check is due at now by the settings node's update mode and the last check (false
  // without a root space).
  bool AutoUpdateCheckDue(TDateTime now) const;
  // Reloads "update.ucf" of the data folder; a missing or unreadable file leaves none, silently.
  void OpenLocalUpdateFile();
  const TLocalUpdateManifest& LocalUpdateFile() const { return FLocalUpdateFile; }
  std::function<void()> OnUpdateDone;
  // No splash window exists: nothing is shown.
  void SetSplashText(const std::string& /*text*/) {}

 private:
  void StartServer();
  void OpenRootSpace();
  // Removes what this start made in the data folder (files and folders that were not there before).
  void UndoDataFolder() noexcept;
  void FreeData() noexcept;
  // No downloaded file needs a restart: OnUpdateDone. Else, when every window may close, the updater
  // starts (it waits for this program) and the windows close; otherwise the box "Automatyczny restart"
  // and OnUpdateDone.
  void AfterUpdate(TAutoupdate& engine);
  // The update window over the engine, then the after-update steps when it updated.
  void RunUpdateWindow(TAutoupdate& engine, IAppView* owner);
  void OnThreadedCheckDone();
  void OnThreadedUpdateNeedRestart();
  void OnThreadedUpdateDone();

  IAppShell& FShell;
  TAppOptions FOptions;
  bool FCreated = false;
  std::string FLocalStoragePath;
  bool FUseCustomStoragePath = false;
  std::vector<std::string> FDataFolderBefore;
  std::vector<IAppView*> FViews;
  std::unique_ptr<OXNServer> FServer;
  std::unique_ptr<TWSClientRootSpace> FRoot;
  TLocalUpdateManifest FLocalUpdateFile;
  std::unique_ptr<TAutoupdate> FAutoUpdate;
  TScopedInstall<IOXNApp*> FAppInstall;
  TScopedInstall<IWSApplication*> FWSAppInstall;
};

}  // namespace kv
