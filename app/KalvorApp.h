// TKalvorApplication: the windowing side of the application object (app/core/DBApp.h) in the program
// kvmain: it makes the main windows (TKVXPViewForm) and serves them as their IOXNViewHost, answers the
// closing rules over the process-wide list of database windows, ends the event loop, shows the system
// error box, and wakes on a second start of the program (the single-instance socket): the program comes
// to the front and opens one more explorer window. Also the Polish texts of Qt's own dialogs and menus
// (TPolishTranslations) and the start probe the start test and the benchmark read (KALVOR_START_PROBE:
// the explorer windows shown and the error boxes).
#pragma once

#include <QTranslator>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "app/core/DBApp.h"
#include "windows/OXNViewHost.h"
#include "windows/core/LocalStoragePathCore.h"

class QMessageBox;
class QSocketNotifier;

namespace kv {

class TOXNViewForm;
class TSingleInstance;

// Qt's standard dialog and button texts ("&Yes", "Cancel", "&Retry", ...) in Polish (app/core/StandardTexts.h).
class TPolishTranslator : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }
};

// Every text Qt itself shows in Polish, installed for the object's life: Qt's own translation "qtbase_pl"
// from Qt's translations folder (the file dialogs, the edits' context menus, the standard buttons), and
// above it the program's standard texts (TPolishTranslator), which win where both have a text. Made once by
// kvmain before any window exists.
class TPolishTranslations {
 public:
  TPolishTranslations();
  ~TPolishTranslations();
  TPolishTranslations(const TPolishTranslations&) = delete;
  TPolishTranslations& operator=(const TPolishTranslations&) = delete;
  // Whether Qt's own translation was found and installed (without it Qt's texts stay English).
  bool QtTextsLoaded() const { return FQtLoaded; }

 private:
  QTranslator FQt;
  TPolishTranslator FProgram;
  bool FQtLoaded = false;
};

// The open database windows (OXNFormsList) as the closing rules see them.
class TQtDBWindowList : public IDBWindowList {
 public:
  std::vector<TWindow> Windows() const override;
  bool Listed(TWindow window) const override;
  bool CanBeClosed(TWindow window, bool dontAskUser) override;
  void BringToFront(TWindow window) override;
  TWindow ActiveWindow() const override;
  void Activate(TWindow window) override;
  void RequestClose(TWindow window, bool force, bool dbFailure) override;
  void Remove(TWindow window) override;
};

class TKalvorApplication : public IAppShell, public IOXNViewHost, public IStoragePathSettings {
 public:
  TKalvorApplication();
  ~TKalvorApplication() override;
  TKalvorApplication(const TKalvorApplication&) = delete;
  TKalvorApplication& operator=(const TKalvorApplication&) = delete;

  // The application object this side serves (set once it exists; nullptr before and after).
  void SetApp(TOXNApp* app) { FApp = app; }
  TOXNApp* App() const { return FApp; }
  // For every wake of a second start that the instance accepts: WakeUp.
  void WatchSecondStarts(TSingleInstance& instance);
  // A second start's wake: the program's explorer windows are restored when minimised and raised, one more
  // opens (when an application object is set), and the window the user is to work in is raised and
  // activated: a truly modal window when one is open (the explorer windows wait for it), else the new
  // explorer window, else the first one.
  void WakeUp();
  // Destroys the explorer windows still open (after the event loop, before the application object goes).
  void DestroyViews();

  // ---- IAppShell -------------------------------------------------------------------------------------------
  IAppView* CreateViewWindow() override;
  IDBWindowList& DBWindows() override { return FDBWindows; }
  void ProcessMessages() override;
  void Quit() override;
  void ShowErrorBox(const std::string& text, const std::string& caption) override;
  void ShowInfoBox(const std::string& text, const std::string& caption) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  // A TAutoUpdateForm over the engine, shown truly modal and freed once it closed.
  void ShowUpdateWindow(TAutoupdate& engine, IAppView* owner) override;
  // The update engine's retry question (error icon, Retry/Cancel): true for Retry.
  static bool AskRetry(const std::string& caption, const std::string& text);
  // Queues a call on the event loop of the GUI thread (safe from any thread).
  static TGuiDispatcher GuiDispatcher();

  // ---- IOXNViewHost ----------------------------------------------------------------------------------------
  void CreateView() override;
  void ViewDestroyed(TOXNViewForm& view) override;
  bool CanCloseMe(TOXNViewForm& view) override;
  void CheckAutoUpdate(TOXNViewForm& view) override;
  void ShowConfigForm() override;
  bool DatabaseOpened() const override;
  std::string DatabaseName() const override;
  std::string ServerName() const override;
  std::string LocalStoragePath() const override;
  IStoragePathSettings& StoragePathSettings() override { return *this; }
  TOXNBrandingLinks BrandingLinks() const override;
  std::string FileVersion() const override;
  std::string DedicatedOrganisation() const override { return {}; }
  std::string DataFolder() const override;
  TSQLParamsOxnara& SettingsStore() override;
  TAutoComplete* AutoComplete() override;

  // ---- IStoragePathSettings ----------------------------------------------------------------------------------
  bool UseCustomStoragePath() const override;
  void SetStoragePath(const std::string& path, bool useCustom) override;

 private:
  class TViewAdapter;
  // KALVOR_START_PROBE: after an explorer window is shown, its picture goes to "<folder>/explorer-<n>.png"
  // (unless the value is "-") and "kvmain: explorer <n> shown after <ms> ms" to the standard output; with
  // KALVOR_START_PROBE_QUIT=1 the program then closes its windows as the user would.
  void Probe(TOXNViewForm* form);
  // KALVOR_START_PROBE and an error box: the box is shown, its picture goes to "<folder>/box-<n>.png"
  // (unless the value is "-"), "kvmain: box <n>: <caption>: <text>" to the standard output, and the box
  // closes without waiting for the user. False (nothing done) without the probe.
  bool ProbeBox(QMessageBox& box);

  TOXNApp* FApp = nullptr;
  TQtDBWindowList FDBWindows;
  std::map<TOXNViewForm*, std::unique_ptr<TViewAdapter>> FViews;
  QSocketNotifier* FWakeNotifier = nullptr;
  int FShownViews = 0;
  int FShownBoxes = 0;
};

}  // namespace kv
