// TAutoUpdateForm (unit AutoUpdateFrm): the window that walks the user through one update over the update
// engine TAutoupdate: start, connecting, the files to download (obligatory, and the optional and obsolete
// ones to tick), the release's licence terms, the download with its progress and cancel, and the end
// (done with or without a restart, nothing to do, or failed with the engine's cause beneath). The program's shell shows it truly modal
// for the application object's manual check and after a background check; tests drive it headless.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include <functional>
#include <string>

#include "app/update/AutoUpdate.h"
#include "dbforms/OXNFrm.h"

namespace kv {

class TAutoUpdateForm : public OXNForm {
 public:
  static constexpr const char* kCaption = "Automatyczna aktualizacja programu";
  static constexpr const char* kEmptyListCaption = "Lista jest pusta";
  static constexpr const char* kEmptyListText =
      "Nie zaznaczono żadnego pliku do pobrania, czy anulować aktualizację?";

  // No database; owner nullptr: the active window. newsUrl: the release-news page of the "Co nowego?" links.
  TAutoUpdateForm(QWidget* owner, std::string newsUrl);
  ~TAutoUpdateForm() override;

  // Binds the engine (not owned) and becomes its progress handler; begins on the file list when the engine
  // was opened already (a background check), else on the start page.
  void SetAutoupdate(TAutoupdate* engine);
  TAutoupdate* Autoupdate() const { return FAutoupdate; }
  bool AutoRestart() const { return FAutoRestart; }
  void SetAutoRestart(bool value) { FAutoRestart = value; }
  // The user chose "Uruchom ponownie".
  bool Restart() const { return FRestart; }

  // The window's questions: Yes/No, true for Yes; warning: the warning icon with No as the default (else
  // the question icon). Tests answer for the user.
  std::function<bool(const std::string& text, const std::string& caption, bool warning)> Ask;

  // ---- The user's actions -----------------------------------------------------------------------------------------
  void btnStartClick();
  void btnDownloadClick();
  void btnAcceptEULAClick();
  void btnCancelUpdateButtonClick();
  void btnDownloadCancelButtonClick();
  void btnDoneClick();
  void btnManualRestartClick();
  // A row of ObsoleteFilesList was ticked or unticked.
  void ObsoleteFilesListChange(QTreeWidgetItem* item);

  // ---- The pages and controls (read by tests and the demo) ------------------------------------------------
  QStackedWidget* Pages = nullptr;
  QWidget *tsStart, *tsConnecting, *tsUpdateContent, *tsEULA, *tsDownloading, *tsDone, *tsNoUpdate, *tsUpdateFailed;
  QPushButton *btnStart, *btnDownload, *btnCancelUpdateButton, *btnAcceptEULA, *btnCancelEULA,
      *btnDownloadCancelButton, *btnDone, *btnManualRestart, *btnNoUpdate, *btnUpdateFailed;
  QLabel *lblTotalSize, *FileLabel, *lblRestart, *lblRestartChoose;
  // The cause of a failure beneath the failure page's text (hidden when there is none).
  QLabel* lblFailureCause = nullptr;
  QTabWidget* FilesTabs = nullptr;
  QTreeWidget *FilesList, *ObsoleteFilesList;
  QTextEdit* txtEULA = nullptr;
  QProgressBar *FileProgress, *TotalProgress;

 private:
  void BuildPages();
  void ShowPage(QWidget* page);
  void ShowUpdateContent();
  void StartDownload();
  void ShowDone();
  void ShowFailed();
  void Progress();
  // Enables "Pobierz" when a file is selected; the size label in the given wording.
  void UpdateSelection(const char* sizeWording);

  TAutoupdate* FAutoupdate = nullptr;
  bool FAutoRestart = true;
  bool FRestart = false;
  bool FFilling = false;
  std::string FNewsUrl;
};

}  // namespace kv
