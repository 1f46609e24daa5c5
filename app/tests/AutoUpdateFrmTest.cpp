// The update window over an update engine whose server is a fake: its pages and flows from start to the
// end page, the optional and obsolete files' tab, an empty selection, the licence terms, the download's
// progress and cancel, nothing to update and a failed check. With KALVOR_UPDATE_DEMO=<folder> every page
// is also rendered to "<folder>/update-<page>.png".
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/AutoUpdateFrm.h"
#include "app/KalvorApp.h"
#include "app/update/InstallJournal.h"
#include "app/update/tests/FakeUpdateServer.h"
#include "app/update/tests/UpdateReleaseFixture.h"
#include "app/update/tests/UpdateTestKey.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The fixture builds on TUpdateReleaseTest and uses its Program, Download, Base, Key, Manifest and
// Server; every engine and window here talks only to the fake server.
class AutoUpdateFrmTest : public TUpdateReleaseTest {
 public:
  AutoUpdateFrmTest() : TUpdateReleaseTest("kv_updatefrm") {}

  // Captions of every question asked, from both the engine's retry prompt and the window's own, in
  // the order they were asked.
  std::vector<std::string> Questions;
  std::vector<bool> Answers;  // the user's answers, in order; "No" once they run out
  std::string UpdaterResult;  // what the updater leaves in the download folder; empty: it succeeds

  void Add(const std::string& path, const std::string& name, const std::string& description,
           const std::string& content, bool restart, bool obsolete = false) {
    TAUItem& item = TUpdateReleaseTest::Add(path, name, content, restart);
    item.Description = description;
    item.SetObsolete(obsolete);
  }
  void Publish() { TUpdateReleaseTest::Publish(Base, Key); }
  // Each client the engine creates is a fake bound to Server, so every download passes through
  // Server.OnGet, and the engine checks manifests against Key's public key.
  std::unique_ptr<TAutoupdate> Engine() {
    TAutoupdateServices services;
    services.NewClient = [this] { return std::make_unique<TFakeClient>(Server); };
    services.AskRetry = [this](const std::string& caption, const std::string&) { return Answer(caption); };
    // The launched updater is simulated: with UpdaterResult set, it leaves that text in the
    // download folder under kUpdaterResultName and reports 1 as its last value; otherwise it
    // reports 0.
    services.Launch = [this](const std::string&, const std::vector<std::string>&, bool) {
      if (!UpdaterResult.empty()) Write(Download + "/" + kUpdaterResultName, UpdaterResult);
      return TUpdaterRun{true, true, UpdaterResult.empty() ? 0 : 1};
    };
    auto engine = std::make_unique<TAutoupdate>(std::move(services), Program, Download, Key.PublicHex);
    engine->SetUrl(Base);
    return engine;
  }
  // Answers are used from the front, one per question; once none are left, every question gets No.
  bool Answer(const std::string& caption) {
    Questions.push_back(caption);
    if (Answers.empty()) return false;
    const bool answer = Answers.front();
    Answers.erase(Answers.begin());
    return answer;
  }
  std::unique_ptr<TAutoUpdateForm> Window(TAutoupdate& engine) {
    // The window has no parent and is shown at once, since the tests check its visibility and the
    // page on view after each step.
    auto window = std::make_unique<TAutoUpdateForm>(nullptr, "https://www.kalvor.pl/");
    window->Ask = [this](const std::string&, const std::string& caption, bool) { return Answer(caption); };
    window->SetAutoupdate(&engine);
    window->show();
    return window;
  }
  // Gives one string per top-level row, with columns 0 to 2 joined by " | ", for example "Program
  // | 0,01 | kvmain": description, size in kB with a decimal comma, then file name.
  static std::vector<std::string> Rows(QTreeWidget* list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = list->topLevelItem(i);
      rows.push_back((item->text(0) + " | " + item->text(1) + " | " + item->text(2)).toStdString());
    }
    return rows;
  }
  // Without KALVOR_UPDATE_DEMO, or with it empty, nothing is rendered; pending events are
  // processed first so the grabbed image shows the page as it is now.
  static void Render(TAutoUpdateForm& window, const std::string& page) {
    const char* folder = std::getenv("KALVOR_UPDATE_DEMO");
    if (folder == nullptr || *folder == '\0') return;
    fs::create_directories(folder);
    QApplication::processEvents();
    window.grab().save(QString::fromStdString(std::string(folder) + "/update-" + page + ".png"), "PNG");
  }
};

TEST_F(AutoUpdateFrmTest, FromStartThroughTheLicenceAndTheDownloadToARestart) {
  Add("", "kvmain", "Program", "new program", true);
  Add("forms\\", "PIT37.oxr", "", "new form", false);
  Manifest.EULA = "Warunki licencji wydania 2026.2";
  Publish();
  auto engine = Engine();
  auto window = Window(*engine);
  EXPECT_EQ(window->windowTitle().toStdString(), TAutoUpdateForm::kCaption);
  EXPECT_EQ(window->size(), QSize(627, 321));
  EXPECT_EQ(window->Pages->currentWidget(), window->tsStart);
  EXPECT_TRUE(window->btnStart->isDefault());
  // Automatic restart is on by default, and this decides the end page's layout checked below.
  EXPECT_TRUE(window->AutoRestart());
  Render(*window, "start");

  // With the engine not yet opened, the start button checks the server and moves on to the list of
  // files.
  window->btnStart->click();
  ASSERT_EQ(window->Pages->currentWidget(), window->tsUpdateContent);
  // A file without a description is listed under its file name.
  EXPECT_EQ(Rows(window->FilesList),
            (std::vector<std::string>{"Program | 0,01 | kvmain", "PIT37.oxr | 0,01 | PIT37.oxr"}));
  EXPECT_EQ(window->ObsoleteFilesList->topLevelItemCount(), 0);
  EXPECT_EQ(window->FilesTabs->currentWidget(), window->FilesList);
  EXPECT_EQ(window->lblTotalSize->text().toStdString(), "Łączny rozmiar plików do pobrania: 0,02 kB");
  EXPECT_TRUE(window->btnDownload->isEnabled());
  // The download button carries needsElevation here, where kvmain is published as needing a
  // restart.
  EXPECT_TRUE(window->btnDownload->property("needsElevation").toBool());
  Render(*window, "content");

  window->btnDownload->click();
  ASSERT_EQ(window->Pages->currentWidget(), window->tsEULA);
  EXPECT_EQ(window->txtEULA->toPlainText().toStdString(), "Warunki licencji wydania 2026.2");
  EXPECT_TRUE(fs::is_empty(Download));  // nothing fetched before the terms are accepted
  Render(*window, "eula");

  std::vector<std::string> shown;
  // Each fetch records the page on view at that moment; both files are fetched with the
  // downloading page up, and the second fetch also renders that page mid-download.
  Server.OnGet = [&] {
    shown.push_back(window->Pages->currentWidget() == window->tsDownloading ? "downloading" : "other");
    if (shown.size() == 2) Render(*window, "downloading");
  };
  window->btnAcceptEULA->click();
  EXPECT_EQ(shown, (std::vector<std::string>{"downloading", "downloading"}));
  EXPECT_EQ(window->FileLabel->text().toStdString(), "PIT37.oxr");
  // After the last file, the overall progress bar stops one step short of its maximum.
  EXPECT_EQ(window->TotalProgress->value(), window->TotalProgress->maximum() - 1);
  ASSERT_EQ(window->Pages->currentWidget(), window->tsDone);
  EXPECT_TRUE(engine->UpdateDone);
  // With automatic restart on, only the plain restart notice shows, while the choice label and the
  // manual restart button stay hidden.
  EXPECT_TRUE(window->lblRestart->isVisibleTo(window.get()));
  EXPECT_FALSE(window->lblRestartChoose->isVisibleTo(window.get()));
  EXPECT_FALSE(window->btnManualRestart->isVisibleTo(window.get()));
  EXPECT_EQ(window->btnDone->text().toStdString(), "Uruchom ponownie");
  EXPECT_TRUE(window->btnDone->property("needsElevation").toBool());
  Render(*window, "done");
  // The done button closes the window with Restart set, and the whole flow asked no question.
  window->btnDone->click();
  EXPECT_TRUE(window->Restart());
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(Questions.empty());
}

TEST_F(AutoUpdateFrmTest, TheEndPageWithoutARestartOrWithTheChoiceOfOne) {
  // The same flow runs twice, with and without a file needing a restart; the manifest and the
  // download folder are reset each round so the rounds share no files.
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "a restart, chosen by the user" : "no restart");
    Manifest.Clear();
    Add("forms\\", "PIT37.oxr", "Formularz", "new form", restart);
    Publish();
    fs::remove_all(Download);
    auto engine = Engine();
    ASSERT_TRUE(engine->OpenUpdateServer(false));
    auto window = Window(*engine);  // opened already: the file list at once
    // With automatic restart off, a file needing a restart leaves the choice to the user: the
    // choice label and the manual restart button appear, and the done button still reads Uruchom
    // ponownie.
    window->SetAutoRestart(false);
    ASSERT_EQ(window->Pages->currentWidget(), window->tsUpdateContent);
    window->btnDownload->click();
    ASSERT_EQ(window->Pages->currentWidget(), window->tsDone);
    EXPECT_EQ(window->btnDone->text().toStdString(), restart ? "Uruchom ponownie" : "OK");
    EXPECT_EQ(window->btnDone->property("needsElevation").toBool(), restart);
    EXPECT_FALSE(window->lblRestart->isVisibleTo(window.get()));
    EXPECT_EQ(window->lblRestartChoose->isVisibleTo(window.get()), restart);
    EXPECT_EQ(window->btnManualRestart->isVisibleTo(window.get()), restart);
    if (restart) {
      Render(*window, "done-choose");
      // The manual restart button closes the window without Restart being set.
      window->btnManualRestart->click();
      EXPECT_FALSE(window->Restart());
      EXPECT_FALSE(window->isVisible());
    }
  }
}

TEST_F(AutoUpdateFrmTest, OptionalAndObsoleteFilesAreTickedOnTheirOwnTab) {
  // Only an obsolete file missing here: listed, not selected.
  Add("forms\\", "PIT36.oxr", "Stary formularz", "obsolete form", false, true);
  Publish();
  auto engine = Engine();
  ASSERT_TRUE(engine->OpenUpdateServer(false));
  auto window = Window(*engine);
  ASSERT_EQ(window->Pages->currentWidget(), window->tsUpdateContent);
  // When the only file is obsolete, the obsolete tab is the one brought forward.
  EXPECT_EQ(window->FilesTabs->currentWidget(), window->ObsoleteFilesList);
  ASSERT_EQ(window->ObsoleteFilesList->topLevelItemCount(), 1);
  QTreeWidgetItem* row = window->ObsoleteFilesList->topLevelItem(0);
  EXPECT_EQ(row->checkState(0), Qt::Unchecked);
  // An unticked optional file selects nothing, so the download button is off.
  EXPECT_FALSE(window->btnDownload->isEnabled());
  Render(*window, "optional");
  // Ticking the row sets DoOptionalUpdate on the engine's first modified file and enables download
  // again; the size label here lacks the words "do pobrania".
  row->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(engine->ModifiedFiles()[0].DoOptionalUpdate);
  EXPECT_TRUE(window->btnDownload->isEnabled());
  EXPECT_EQ(window->lblTotalSize->text().toStdString(), "Łączny rozmiar plików: 0,01 kB");
  row->setCheckState(0, Qt::Unchecked);  // the last ticked row: nothing is selected any more
  EXPECT_FALSE(window->btnDownload->isEnabled());
  EXPECT_EQ(window->lblTotalSize->text().toStdString(), "Łączny rozmiar plików: 0,00 kB");

  // "Pobierz" with nothing selected asks; No stays, Yes closes without downloading anything.
  window->btnDownloadClick();
  // The call above goes straight to btnDownloadClick because a disabled button ignores click();
  // the one question gets No, since no answer is queued, and the content page stays.
  EXPECT_EQ(Questions, std::vector<std::string>{TAutoUpdateForm::kEmptyListCaption});
  EXPECT_EQ(window->Pages->currentWidget(), window->tsUpdateContent);
  Answers = {true};
  window->btnDownloadClick();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(fs::is_empty(Download));

  // An obsolete file that exists here stays selected for download while its row is unticked; ticking
  // changes only the optional mark.
  Write(Program + "/forms/PIT36.oxr", "here");
  SetFileLocalDate(Program + "/forms/PIT36.oxr", Old);
  ASSERT_TRUE(engine->OpenUpdateServer(false));
  auto second = Window(*engine);
  // The row starts unticked, yet DoUpdate is set, so download is enabled without any tick.
  EXPECT_EQ(second->ObsoleteFilesList->topLevelItem(0)->checkState(0), Qt::Unchecked);
  EXPECT_TRUE(engine->ModifiedFiles()[0].DoUpdate);
  EXPECT_TRUE(second->btnDownload->isEnabled());
  // Ticking and then unticking clears only DoOptionalUpdate; DoUpdate stays set.
  second->ObsoleteFilesList->topLevelItem(0)->setCheckState(0, Qt::Checked);
  second->ObsoleteFilesList->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  EXPECT_TRUE(engine->ModifiedFiles()[0].DoUpdate);
  EXPECT_FALSE(engine->ModifiedFiles()[0].DoOptionalUpdate);
  EXPECT_TRUE(second->btnDownload->isEnabled());
}

TEST_F(AutoUpdateFrmTest, CancellingTheDownloadAsksThenClosesAndDeletesWhatCame) {
  Add("", "kvmain", "Program", "new program", true);
  Add("forms\\", "PIT37.oxr", "Formularz", "new form", false);
  Publish();
  auto engine = Engine();
  ASSERT_TRUE(engine->OpenUpdateServer(false));
  auto window = Window(*engine);
  int gets = 0;
  // The user clicks "Anuluj" during the second file: No first (the download goes on), then Yes.
  Server.OnGet = [&] {
    // Only the second fetch acts, so the first file has already been fetched when the cancel is
    // asked.
    if (++gets != 2) return;
    // The first click finds no queued answer and gets No, so the button stays enabled and the
    // download goes on.
    window->btnDownloadCancelButton->click();
    EXPECT_TRUE(window->btnDownloadCancelButton->isEnabled());
    Answers = {true};
    // The second click is answered Yes and disables the button.
    window->btnDownloadCancelButton->click();
    EXPECT_FALSE(window->btnDownloadCancelButton->isEnabled());
  };
  window->btnDownload->click();
  EXPECT_EQ(Questions, (std::vector<std::string>{kAbortCaption, kAbortCaption}));
  EXPECT_TRUE(engine->Aborted);
  EXPECT_FALSE(window->isVisible());
  // Both files are gone from the download folder, including the one fetched before the cancel.
  EXPECT_FALSE(fs::exists(Download + "/kvmain"));
  EXPECT_FALSE(fs::exists(Download + "/forms/PIT37.oxr"));
}

TEST_F(AutoUpdateFrmTest, NothingToUpdateAndAFailedCheckHaveTheirPages) {
  Add("forms\\", "PIT37.oxr", "Formularz", "new form", false);
  // The local form is dated New, and the start then lands on the no-update page.
  SetFileLocalDate(Program + "/forms/PIT37.oxr", New);
  Publish();
  auto engine = Engine();
  auto window = Window(*engine);
  window->btnStart->click();
  EXPECT_EQ(window->Pages->currentWidget(), window->tsNoUpdate);
  EXPECT_TRUE(window->btnNoUpdate->isDefault());
  Render(*window, "noupdate");
  window->btnNoUpdate->click();
  EXPECT_FALSE(window->isVisible());

  Server.Files.clear();  // the server has no manifest: the retry question, cancelled
  // The same engine serves three windows in turn; this one finds no manifest on the server.
  auto failed = Window(*engine);
  failed->btnStart->click();
  // The retry question gets No because no answers are queued, and the failure page shows the HTTP
  // status line after kCauseText.
  EXPECT_EQ(Questions, std::vector<std::string>{kUpdateErrorCaption});
  EXPECT_EQ(failed->Pages->currentWidget(), failed->tsUpdateFailed);
  EXPECT_EQ(failed->lblFailureCause->text().toStdString(), std::string(kCauseText) + "HTTP/1.1 404 Not Found");
  failed->btnUpdateFailed->click();
  EXPECT_FALSE(failed->isVisible());

  // A manifest of another signer: the failure page says why.
  TUpdateTestKey other;
  // The manifest is republished under another key while the engine still holds Key's public key,
  // so its signature is refused.
  TUpdateReleaseTest::Publish(Base, other);
  auto refused = Window(*engine);
  refused->btnStart->click();
  ASSERT_EQ(refused->Pages->currentWidget(), refused->tsUpdateFailed);
  EXPECT_EQ(refused->lblFailureCause->text().toStdString(), std::string(kCauseText) + kUCFSignatureError);
  EXPECT_TRUE(refused->lblFailureCause->isVisibleTo(refused.get()));
}

TEST_F(AutoUpdateFrmTest, AnInstallThatFailsShowsTheFailurePageWithTheUpdatersMessage) {
  Add("forms\\", "PIT37.oxr", "Formularz", "new form", false);
  Publish();
  // The first line of the updater's text is its status; the cause shown later is the text after
  // that line, without the final newline.
  UpdaterResult = "status 1\nUlvendor: występił błąd podczas aktualizacji plików.\n" + Program +
                  "/forms/.PIT37.oxr.ulv-new: Permission denied\n";
  auto engine = Engine();
  auto window = Window(*engine);
  window->btnStart->click();
  ASSERT_EQ(window->Pages->currentWidget(), window->tsUpdateContent);
  window->btnDownload->click();
  ASSERT_EQ(window->Pages->currentWidget(), window->tsUpdateFailed);
  EXPECT_FALSE(engine->UpdateDone);
  EXPECT_EQ(window->lblFailureCause->text().toStdString(),
            std::string(kCauseText) + "Ulvendor: występił błąd podczas aktualizacji plików.\n" + Program +
                "/forms/.PIT37.oxr.ulv-new: Permission denied");
  // The focus check is skipped when the window is not the active one.
  EXPECT_TRUE(window->btnUpdateFailed->hasFocus() || !window->isActiveWindow());
  // A failed install leaves the download folder empty.
  EXPECT_TRUE(fs::is_empty(Download));
  Render(*window, "failed");
  window->btnUpdateFailed->click();
  EXPECT_FALSE(window->isVisible());
}

// ---- The program's side: the window shown truly modal, the dispatcher of background work ------------------------

TEST_F(AutoUpdateFrmTest, TheProgramShowsTheWindowTrulyModalAndFreesIt) {
  auto engine = Engine();
  TKalvorApplication shell;
  QPointer<OXNForm> shown;
  // The modal hook stands in for the modal run: it receives the form, checks that it is the update
  // window for this engine, modal and on its start page, then closes it.
  TScopedInstall<OXNForm::TModalHook> hook = OXNForm::InstallModalHook([&](OXNForm& form) {
    shown = &form;
    auto* window = dynamic_cast<TAutoUpdateForm*>(&form);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Autoupdate(), engine.get());
    EXPECT_EQ(OXNForm::ModalForm(), &form);
    EXPECT_EQ(window->Pages->currentWidget(), window->tsStart);
    window->close();
  });
  shell.ShowUpdateWindow(*engine, nullptr);
  EXPECT_TRUE(shown.isNull());  // freed once it closed
  EXPECT_FALSE(engine->OnFileDownload);  // and no longer the engine's progress handler
}

TEST_F(AutoUpdateFrmTest, TheDispatcherRunsACallFromAnotherThreadOnTheGuiThread) {
  // The worker only queues the call, because join finishes before any events are processed, so
  // ranOn is still the default id; events are then processed for up to 5000 ms until the call runs
  // on the test's own thread.
  const TGuiDispatcher dispatch = TKalvorApplication::GuiDispatcher();
  const std::thread::id gui = std::this_thread::get_id();
  std::atomic<bool> queued{false};
  std::thread::id ranOn;
  std::thread worker([&] {
    dispatch([&] { ranOn = std::this_thread::get_id(); });
    queued = true;
  });
  worker.join();
  EXPECT_TRUE(queued);
  EXPECT_EQ(ranOn, std::thread::id());  // queued, not run by the worker
  QElapsedTimer timer;
  timer.start();
  while (ranOn == std::thread::id() && timer.elapsed() < 5000) QApplication::processEvents();
  EXPECT_EQ(ranOn, gui);
}

}  // namespace
}  // namespace kv
