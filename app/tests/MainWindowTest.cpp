// The main window over the domain fixture's books, served by the program's own host without an application
// object: its tree, the two help pages, the distributor's web-page action and the hidden actions; a second
// window has the same tree and pages; a second start's wake brings the program's window to the front.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <QTextBrowser>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/KVXPViewFrm.h"
#include "app/KalvorApp.h"
#include "app/core/SingleInstance.h"
#include "app/core/VXCustomization.h"
#include "bridge/QtBridge.h"
#include "domain/Ewidencje.h"
#include "domain/KV3DBClasses.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"
#include "node/FormNode.h"
#include "reports/model/ArchiveNodes.h"
#include "explorer/OXNStringTree.h"
#include "explorer/core/OXNTreeCore.h"
#include "nodesets/DBTreeBackends.h"
#include "vx/VXLib.h"
#include "vx/VXLibSettings.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("kv-mainwindow-" + std::to_string(::getpid()));
    fs::remove_all(FDir);
    fs::create_directories(FDir / "data");
    FDataFolder = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, (FDir / "data").string() + "/");
    FProgramFolder = VXLib::InstallFolderOverride(VXLib::TFolderKind::ProgramFolder, KALVOR_PROGRAM_FOLDER "/");
    FEngine = std::make_unique<TEngineScope>();
    RegisterDBTypes(nullptr);
    RegisterFormNodeClass();
    RegisterArchiveNodeClasses();
    TDomainFixtureOptions options;
    options.Documents = 0;
    WriteDomainFixture((FDir / "books.oxn").string(), options);
    FTree = std::make_unique<TServerDBTree>(FDir.string());
    FTree->OpenLocalDatabase((FDir / "books.oxn").string());
    FTree->GetRootSectionNode("OtherForms", &TForms::StaticClass());  // as the master workspace makes it
    FErrors = UIBridge::InstallErrorHandler([this](QWidget*, const std::string& message) { Errors.push_back(message); });
  }
  void TearDown() override {
    EXPECT_TRUE(Errors.empty()) << Errors.front();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FTree.reset();
    VXLib::FreeSettingsDB();
    FEngine.reset();
    FProgramFolder.Reset();
    FDataFolder.Reset();
    fs::remove_all(FDir);
  }
  // A main window of the host on the books, shown.
  std::unique_ptr<TKVXPViewForm> Open() {
    auto form = std::make_unique<TKVXPViewForm>(FHost);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->OpenUrl = [this](const std::string& url) { Opened.push_back(url); };
    form->SetAppModel(amSingleLocal);
    form->SetDatabase(FTree.get());
    form->show();
    QApplication::processEvents();
    return form;
  }

  fs::path FDir;
  TScopedInstall<std::string> FDataFolder, FProgramFolder;
  std::unique_ptr<TEngineScope> FEngine;
  std::unique_ptr<TServerDBTree> FTree;
  TKalvorApplication FHost;
  std::vector<std::string> Opened;
  std::vector<std::string> Errors;
  TScopedInstall<UIBridge::TErrorHandler> FErrors;
};

void ExpectTheProgramsWindow(TKVXPViewForm& form) {
  EXPECT_EQ(form.AppName(), "Kalvor PIT 2026");
  EXPECT_TRUE(form.windowTitle().startsWith("Kalvor PIT 2026")) << form.windowTitle().toStdString();
  EXPECT_EQ(form.actAbout->text(), QString::fromUtf8("O programie Kalvor PIT 2026"));
  EXPECT_TRUE(form.actKreatorPIT->isVisible());
  for (QAction* hidden : {form.actFolders, form.actSetPath, form.GoBack, form.GoForward, form.GoUp, form.actNewWindow,
                          form.actPrint})
    EXPECT_FALSE(hidden->isVisible()) << hidden->text().toStdString();
  EXPECT_EQ(form.actWebPage->text().toStdString(), VXCustomization().AnchorDostawcy());
  EXPECT_TRUE(form.wbDokumentacja->source().toLocalFile().endsWith("html/PITKrokPoKroku.html"));
  EXPECT_TRUE(form.wbAsystent->source().toLocalFile().endsWith("html/Asystent_PIT.html"));
  EXPECT_TRUE(form.wbDokumentacja->toPlainText().contains(QString::fromUtf8("Zeznanie PIT krok po kroku")));
  explorer::TOXNTreeCore& core = form.tvTree->Core();
  ASSERT_EQ(core.Root().Children.size(), 1u);
  EXPECT_EQ(core.GetText(*core.Root().Children.front(), 0), "Zeznania roczne PIT");
  ASSERT_NE(core.Focused(), nullptr);
  EXPECT_EQ(core.GetText(*core.Focused(), 0), "Podatnicy");
}

TEST_F(MainWindowTest, TheWindowShowsTheTaxpayersAndBothHelpPagesAndASecondWindowTheSame) {
  std::unique_ptr<TKVXPViewForm> first = Open();
  ExpectTheProgramsWindow(*first);
  if (const char* keep = std::getenv("KALVOR_KEEP_MAIN_PICTURE")) first->grab().save(QString::fromUtf8(keep));
  first->actWebPage->trigger();
  EXPECT_EQ(Opened, (std::vector<std::string>{VXCustomization().UrlDostawcy()}));

  std::unique_ptr<TKVXPViewForm> second = Open();
  ExpectTheProgramsWindow(*second);
  second.reset();
  first.reset();
}

// F1 and "Pomoc" in the menu "Pomoc" open the main window's page of the program folder's help.
TEST_F(MainWindowTest, F1AndTheHelpMenuOpenTheMainWindowsHelpPage) {
  std::vector<QUrl> pages;
  auto opener = UIBridge::InstallHelpPageOpener([&pages](const QUrl& page) { pages.push_back(page); });
  std::unique_ptr<TKVXPViewForm> form = Open();
  form->activateWindow();
  QTest::keyClick(form.get(), Qt::Key_F1);
  ASSERT_NE(form->mnuHelp, nullptr);
  for (QAction* action : form->mnuHelp->actions())
    if (action->text() == QString::fromUtf8("&Pomoc")) action->trigger();
  const QUrl page = QUrl::fromLocalFile(QString::fromUtf8(KALVOR_PROGRAM_FOLDER "/help/okno_glowne.html"));
  EXPECT_EQ(pages, (std::vector<QUrl>{page, page}));
}

// Runs the event loop until the condition holds or two seconds pass; answers the condition.
template <class F>
bool ProcessUntil(F condition) {
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return condition();
}

// A second start's wake, through the single-instance socket: the minimised window comes back and to the
// front, active; while a modal window is open, that window takes the focus above it.
TEST_F(MainWindowTest, ASecondStartBringsTheProgramsWindowToTheFront) {
  fs::create_directories(FDir / "run");
  TSingleInstance instance((FDir / "run").string(), "/opt/kalvor/kvmain");
  ASSERT_TRUE(instance.Acquire());
  FHost.WatchSecondStarts(instance);
  std::unique_ptr<TKVXPViewForm> window = Open();
  window->showMinimized();
  QWidget other;  // another window of the desktop has the focus
  other.show();
  other.activateWindow();
  ASSERT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == &other; }));

  TSingleInstance second((FDir / "run").string(), "/opt/kalvor/kvmain");
  ASSERT_FALSE(second.Acquire());
  ASSERT_TRUE(second.WakeRunning(std::chrono::milliseconds(800), "kvmain-1234-TIME5678"));
  EXPECT_TRUE(ProcessUntil([&] { return !window->isMinimized() && QApplication::activeWindow() == window.get(); }));
  EXPECT_EQ(instance.WakeStartupId(), "kvmain-1234-TIME5678");

  QDialog modal(window.get());
  modal.setWindowModality(Qt::WindowModal);  // the other window may still take the focus
  modal.show();
  other.activateWindow();
  ASSERT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == &other; }));
  ASSERT_TRUE(second.WakeRunning());
  EXPECT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == &modal; }));
  modal.close();
  FHost.DestroyViews();
}

}  // namespace
}  // namespace kv::test
