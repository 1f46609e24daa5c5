// Tests of the program's Qt-free rules: one instance for each user, the seeding of the data folder, the
// first-run values, the closing rules over fake database windows, the application object's start-up over a
// fake windowing side, and the program's registrations behind a started application object.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "app/core/CloseRules.h"
#include "app/core/DBApp.h"
#include "app/core/DataSeeding.h"
#include "app/core/ProgramRegistration.h"
#include "app/core/RegistryDataModule.h"
#include "app/core/SingleInstance.h"
#include "app/core/StandardTexts.h"
#include "app/core/VXCustomization.h"
#include "app/update/InstallJournal.h"
#include "app/update/tests/FakeUpdateServer.h"
#include "app/update/tests/UpdateTestKey.h"
#include "aggregation/AggregatorRegistry.h"
#include "catalogue/FormReports.h"
#include "core/Exceptions.h"
#include "definitions/FormDefinition.h"
#include "domain/Dokument.h"
#include "domain/Ewidencje.h"
#include "domain/Klient.h"
#include "domain/fixture/DomainFixture.h"
#include "filled/FormBuilder.h"
#include "lists/ListSpaces.h"
#include "nodesets/NodeSet.h"
#include "server/Server.h"
#include "sql/SQLite.h"
#include "workspaces/ServerSpaces.h"
#include "workspaces/tests/WorkSpaceFixture.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed at the end.
class TFolder {
 public:
  explicit TFolder(const std::string& tag)
      : FPath(fs::temp_directory_path() / ("kv-app-" + std::to_string(::getpid()) + "-" + tag)) {
    fs::remove_all(FPath);
    fs::create_directories(FPath);
  }
  ~TFolder() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  std::string Str() const { return FPath.string() + "/"; }
  fs::path Path() const { return FPath; }
  std::string Sub(const std::string& name) const {
    fs::create_directories(FPath / name);
    return (FPath / name).string() + "/";
  }

 private:
  fs::path FPath;
};

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits up to Timeout for the listening socket to report a wake and takes it.
bool WaitForWake(TSingleInstance& instance, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (instance.AcceptWake()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// ---- One instance for each user -------------------------------------------------------------------------------

TEST(SingleInstanceTest, ASecondStartFindsTheLockTakenAndWakesTheFirst) {
  TFolder folder("single");
  TSingleInstance first(folder.Str(), "/opt/kalvor/kvmain");
  ASSERT_TRUE(first.Acquire());
  EXPECT_GE(first.ListenHandle(), 0);

  TSingleInstance second(folder.Str(), "/opt/kalvor/kvmain");
  EXPECT_FALSE(second.Acquire());
  EXPECT_TRUE(second.WakeRunning());
  EXPECT_TRUE(WaitForWake(first, std::chrono::seconds(1)));
}

// A running program that takes no connections (it hangs) keeps no later start waiting: once its queue of
// waiting starts is full, each further start gives up at its deadline and ends. The starts run in a child
// process, so a start that waits for good shows as a child that does not end.
TEST(SingleInstanceTest, StartsEndWhenTheRunningProgramTakesNoWakes) {
  TFolder folder("hung");
  TSingleInstance first(folder.Str(), "/opt/kalvor/kvmain");
  ASSERT_TRUE(first.Acquire());
  constexpr int kStarts = 20;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int woken = 0;
    for (int i = 0; i < kStarts; ++i) {
      TSingleInstance later(folder.Str(), "/opt/kalvor/kvmain");
      if (!later.Acquire() && later.WakeRunning(std::chrono::milliseconds(50))) ++woken;
    }
    ::_exit(woken);
  }
  int status = 0;
  pid_t ended = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended != child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the starts wait for the running program for good";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_GE(WEXITSTATUS(status), 1);        // the queued ones are sent
  EXPECT_LT(WEXITSTATUS(status), kStarts);  // the others give up
  EXPECT_TRUE(WaitForWake(first, std::chrono::seconds(1)));  // the program, awake again, takes what waits
}

TEST(SingleInstanceTest, AnotherInstallationIsNotWokenAndItsStartEndsAllTheSame) {
  TFolder folder("other");
  TSingleInstance first(folder.Str(), "/opt/kalvor/kvmain");
  ASSERT_TRUE(first.Acquire());
  TSingleInstance other(folder.Str(), "/home/jan/kalvor-test/kvmain");
  EXPECT_FALSE(other.Acquire());
  other.WakeRunning();
  EXPECT_FALSE(WaitForWake(first, std::chrono::milliseconds(300)));
}

TEST(SingleInstanceTest, TheLockOfAProgramThatCrashedIsRecovered) {
  TFolder folder("stale");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The crashed program: it takes the lock and dies without any clean-up.
    auto* crashed = new TSingleInstance(folder.Str(), "/opt/kalvor/kvmain");
    ::_exit(crashed->Acquire() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(fs::exists(folder.Path() / "KALVOR_LUMORET.sock"));  // left behind

  TSingleInstance next(folder.Str(), "/opt/kalvor/kvmain");
  ASSERT_TRUE(next.Acquire());
  TSingleInstance second(folder.Str(), "/opt/kalvor/kvmain");
  EXPECT_FALSE(second.Acquire());
  EXPECT_TRUE(second.WakeRunning());
  EXPECT_TRUE(WaitForWake(next, std::chrono::seconds(1)));
}

// A folder of another user: "/" for an ordinary user; for root, a folder given to nobody.
std::string ForeignFolder(TFolder& folder) {
  if (::getuid() != 0) return "/";
  const std::string path = folder.Sub("foreign");
  EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  return path;
}

// The lock lives only in a folder of the user's own: another user's folder or a link is passed over for the
// next candidate (a missing one is made, private), and without one the start is refused with the reasons.
TEST(SingleInstanceTest, OnlyAFolderOfTheUsersOwnHoldsTheLock) {
  TFolder folder("owned");
  const std::string foreign = ForeignFolder(folder);
  const std::string own = folder.Sub("own");
  const std::string link = (folder.Path() / "link").string();
  fs::create_directory_symlink(own, link);
  const std::string missing = (folder.Path() / "kalvor-new").string();
  struct TCase {
    const char* name;
    std::vector<std::string> candidates;
    std::string chosen;
    std::vector<std::string> reasons;
  };
  const std::vector<TCase> cases = {
      {"the first is the user's", {own, foreign}, own, {}},
      {"another user's folder is passed over", {foreign, own}, own, {"katalog należy do innego użytkownika"}},
      {"a link is passed over", {link, own}, own, {"to dowiązanie, nie katalog"}},
      {"a missing one is made", {foreign, missing}, missing + "/", {"katalog należy do innego użytkownika"}},
      {"none is the user's", {foreign, link}, "",
       {"katalog należy do innego użytkownika", "to dowiązanie, nie katalog"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reasons;
    EXPECT_EQ(TSingleInstance::ChooseRuntimeFolder(c.candidates, reasons), c.chosen);
    for (const std::string& reason : c.reasons) EXPECT_NE(reasons.find(reason), std::string::npos) << reasons;
    if (c.reasons.empty()) {
      EXPECT_EQ(reasons, "");
    }
  }
  struct stat made {};
  ASSERT_EQ(::stat(missing.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0700u);

  // A start over another user's folder neither takes a lock nor wakes anything: it is refused, saying why.
  TSingleInstance refused(foreign, "/opt/kalvor/kvmain");
  EXPECT_FALSE(refused.Acquire());
  EXPECT_TRUE(refused.Refused());
  const std::string named = foreign.size() > 1 ? foreign.substr(0, foreign.size() - 1) : foreign;  // no "/"
  EXPECT_NE(refused.RefusalText().find(named + ": "), std::string::npos) << refused.RefusalText();
  EXPECT_NE(refused.RefusalText().find("katalog należy do innego użytkownika"), std::string::npos);
  EXPECT_FALSE(refused.WakeRunning(std::chrono::milliseconds(50)));
  EXPECT_FALSE(fs::exists(fs::path(foreign) / "KALVOR_LUMORET.lock"));
}

// The wake carries the second start's startup notification id, so the first may come to the front; an id
// that is no plain text of a sane length is not passed on.
TEST(SingleInstanceTest, AWakeCarriesTheStartupIdOfTheSecondStart) {
  TFolder folder("startup");
  TSingleInstance first(folder.Str(), "/opt/kalvor/kvmain");
  ASSERT_TRUE(first.Acquire());
  TSingleInstance second(folder.Str(), "/opt/kalvor/kvmain");
  for (const auto& [sent, received] : std::vector<std::pair<std::string, std::string>>{
           {"kvmain-12-host-kvmain-0_TIME345", "kvmain-12-host-kvmain-0_TIME345"},
           {"", ""},
           {"two\nlines", ""},
           {std::string(300, 'x'), ""}}) {
    SCOPED_TRACE(sent);
    ASSERT_TRUE(second.WakeRunning(std::chrono::milliseconds(800), sent));
    ASSERT_TRUE(WaitForWake(first, std::chrono::seconds(1)));
    EXPECT_EQ(first.WakeStartupId(), received);
  }
}

TEST(SingleInstanceTest, AnotherUserDoesNotWakeTheProgram) {
  if (::getuid() != 0) GTEST_SKIP() << "needs to become another user";
  TFolder folder("user");
  TSingleInstance first(folder.Str(), "/opt/kalvor/kvmain");
  ASSERT_TRUE(first.Acquire());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setuid(65534) != 0) ::_exit(2);
    TSingleInstance intruder(folder.Str(), "/opt/kalvor/kvmain");
    // Neither the lock (a folder of another user) nor the socket (the owner's only) is the intruder's.
    const bool took = intruder.Acquire();
    const bool woke = intruder.WakeRunning(std::chrono::milliseconds(200));
    ::_exit(took || woke || !intruder.Refused() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(WaitForWake(first, std::chrono::milliseconds(200)));
}

// ---- Seeding of the data folder -------------------------------------------------------------------------------

TEST(DataSeedingTest, FilesMoveIntoTheDataFolderOnlyWhereItLacksThem) {
  struct TCase {
    const char* Name;
    std::set<std::string> InProgram, InCommon, InData;
    // Where each file's content comes from afterwards in the data folder ("program", "common", "data"),
    // and what stays in the sources.
    std::map<std::string, std::string> DataHas;
    std::set<std::string> ProgramKeeps, CommonKeeps;
  };
  const std::vector<TCase> cases = {
      {"program settings move", {"ini.xml", "update.ucf"}, {}, {}, {{"ini.xml", "program"}, {"update.ucf", "program"}}, {}, {}},
      {"common settings move", {}, {"quorin.xml", "mfdocks.ini"}, {}, {{"quorin.xml", "common"}, {"mfdocks.ini", "common"}}, {}, {}},
      {"the program folder wins over the common one", {"ini.xml"}, {"ini.xml"}, {}, {{"ini.xml", "program"}}, {}, {"ini.xml"}},
      {"an existing ldb.oxn is kept", {"ldb.oxn", "LocalDB.oxn"}, {}, {"ldb.oxn"}, {{"ldb.oxn", "data"}, {"LocalDB.oxn", "program"}}, {"ldb.oxn"}, {}},
      {"databases from the common folder", {}, {"moxn.oxn", "LocalDB.oxn"}, {"moxn.oxn"}, {{"moxn.oxn", "data"}, {"LocalDB.oxn", "common"}}, {}, {"moxn.oxn"}},
      {"unlisted files stay", {"help_pit.chm", "kvmain"}, {"other.db"}, {}, {}, {"help_pit.chm", "kvmain"}, {"other.db"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFolder root("seed");
    const std::string program = root.Sub("program"), common = root.Sub("common"), data = root.Sub("data");
    for (const auto& name : c.InProgram) WriteFile(program + name, "program");
    for (const auto& name : c.InCommon) WriteFile(common + name, "common");
    for (const auto& name : c.InData) WriteFile(data + name, "data");
    SeedDataFolder(program, common, data);
    std::set<std::string> dataFiles;
    for (const auto& entry : fs::directory_iterator(data)) dataFiles.insert(entry.path().filename().string());
    std::set<std::string> expected;
    for (const auto& [name, from] : c.DataHas) {
      expected.insert(name);
      EXPECT_EQ(ReadFile(data + name), from) << name;
    }
    EXPECT_EQ(dataFiles, expected);
    std::set<std::string> programLeft, commonLeft;
    for (const auto& entry : fs::directory_iterator(program)) programLeft.insert(entry.path().filename().string());
    for (const auto& entry : fs::directory_iterator(common)) commonLeft.insert(entry.path().filename().string());
    EXPECT_EQ(programLeft, c.ProgramKeeps);
    EXPECT_EQ(commonLeft, c.CommonKeeps);
  }
}

// ---- The first run --------------------------------------------------------------------------------------------

TEST(FirstRunTest, TheFirstRunWritesTheStoragePathThenTheFlagsAndALaterRunWritesNothing) {
  TFolder root("firstrun");
  const std::string program = root.Sub("program"), config = root.Sub("config");
  TRegistryDataMod registry(config);
  DBApp::RunFirstRunStep(registry, program, "/home/jan/.local/share/Kalvor");
  EXPECT_EQ(registry.ReadString("LocalStoragePath"), "/home/jan/.local/share/Kalvor/");
  EXPECT_EQ(registry.ReadString("UseCustomStoragePath"), "false");
  EXPECT_FALSE(registry.ReadBool("FirstRun", true));
  EXPECT_EQ(ReadFile(registry.FilePath()),
            "[Software\\Kalvor]\nFirstRun=false\nLocalStoragePath=/home/jan/.local/share/Kalvor/\n"
            "UseCustomStoragePath=false\n");

  registry.WriteString("LocalStoragePath", "/elsewhere/");
  DBApp::RunFirstRunStep(registry, program, "/home/jan/.local/share/Kalvor/");
  EXPECT_EQ(registry.ReadString("LocalStoragePath"), "/elsewhere/");  // not a first run: nothing written
}

TEST(FirstRunTest, ADatabaseInTheProgramFolderEndsTheFirstRunWithoutWritingTheStoragePath) {
  for (const char* file : {"LocalDB.oxn", "moxn.oxn"}) {
    SCOPED_TRACE(file);
    TFolder root("firstrun-db");
    const std::string program = root.Sub("program"), config = root.Sub("config");
    WriteFile(program + file, "x");
    TRegistryDataMod registry(config);
    DBApp::RunFirstRunStep(registry, program, "/data/");
    EXPECT_FALSE(registry.ReadBool("FirstRun", true));
    EXPECT_EQ(registry.ReadString("LocalStoragePath"), std::nullopt);
    EXPECT_EQ(registry.ReadString("UseCustomStoragePath"), std::nullopt);
  }
}

// ---- Standard texts and branding --------------------------------------------------------------------------------

TEST(StandardTextsTest, TheStandardTextsArePolish) {
  EXPECT_EQ(StandardTexts().size(), 17u);
  EXPECT_EQ(PolishStandardText("&Yes"), "Tak");
  EXPECT_EQ(PolishStandardText("&No"), "Nie");
  EXPECT_EQ(PolishStandardText("Cancel"), "Anuluj");
  EXPECT_EQ(PolishStandardText("&Retry"), "&Ponów");
  EXPECT_EQ(PolishStandardText("N&o to All"), "Ni&o na wszystko");
  EXPECT_EQ(PolishStandardText("OK"), std::nullopt);
}

TEST(BrandingTest, TheDistributorHasANameASiteAndAContact) {
  const TVXCustomization& b = VXCustomization();
  EXPECT_EQ(&b, &VXCustomization());
  EXPECT_FALSE(b.NazwaDostawcy().empty());
  EXPECT_EQ(b.UrlDostawcy().rfind("https://", 0), 0u);
  EXPECT_FALSE(b.AnchorDostawcy().empty());
  EXPECT_TRUE(b.UrlDostawcy2().empty());  // no second site: the status bar shows one link
  EXPECT_NE(b.EmailDostawcy().find('@'), std::string::npos);
}

// ---- Closing rules ----------------------------------------------------------------------------------------------

// Database windows that answer as told and record what they were asked.
class TFakeWindows : public IDBWindowList {
 public:
  struct TWindowState {
    bool Modified = false;
    bool UserAgrees = true;  // the answer when asked with the user's help
    bool Closes = true;
    std::string Name;
  };
  std::vector<TWindowState> States;
  std::vector<int> Listed_;
  std::vector<std::string> Log;
  int Active = -1;

  int Add(TWindowState state) {
    States.push_back(state);
    Listed_.push_back(static_cast<int>(States.size()) - 1);
    return Listed_.back();
  }
  static TWindow W(int i) { return reinterpret_cast<TWindow>(static_cast<intptr_t>(i + 1)); }
  static int I(TWindow w) { return static_cast<int>(reinterpret_cast<intptr_t>(w)) - 1; }

  std::vector<TWindow> Windows() const override {
    std::vector<TWindow> out;
    for (int i : Listed_) out.push_back(W(i));
    return out;
  }
  bool Listed(TWindow w) const override { return std::find(Listed_.begin(), Listed_.end(), I(w)) != Listed_.end(); }
  bool CanBeClosed(TWindow w, bool dontAskUser) override {
    const TWindowState& s = States[I(w)];
    Log.push_back((dontAskUser ? "quiet " : "ask ") + s.Name);
    return dontAskUser ? !s.Modified : (!s.Modified || s.UserAgrees);
  }
  void BringToFront(TWindow w) override { Active = I(w); }
  TWindow ActiveWindow() const override { return Active < 0 ? nullptr : W(Active); }
  void Activate(TWindow w) override {
    Active = I(w);
    Log.push_back("activate " + States[I(w)].Name);
  }
  void RequestClose(TWindow w, bool force, bool dbFailure) override {
    const TWindowState& s = States[I(w)];
    Log.push_back("close " + s.Name + (force ? " forced" : "") + (dbFailure ? " failure" : ""));
    if (force || s.Closes) Remove(w);
  }
  void Remove(TWindow w) override { Listed_.erase(std::remove(Listed_.begin(), Listed_.end(), I(w)), Listed_.end()); }
};

TEST(CloseRulesTest, AnUnmodifiedFirstWindowDoesNotSpeakForAModifiedOneAndTheUserIsAsked) {
  TFakeWindows w;
  w.Add({false, true, true, "first"});
  w.Add({true, false, true, "second"});
  w.Active = 0;
  EXPECT_FALSE(CanCloseApp(w, false));
  EXPECT_EQ(w.Log, (std::vector<std::string>{"quiet second", "quiet first", "ask first", "ask second", "activate first"}));
  w.Log.clear();
  EXPECT_FALSE(CanCloseApp(w, true));  // quietly: the modified window refuses
  EXPECT_EQ(w.Log, (std::vector<std::string>{"quiet second", "quiet first"}));
  // Closing all of them refuses as a whole: nothing is closed.
  w.Log.clear();
  CloseAllDBForms(w, false, false);
  EXPECT_EQ(w.Listed_.size(), 2u);
}

TEST(CloseRulesTest, TheAnswersOfEveryWindowCount) {
  struct TCase {
    std::vector<bool> Modified;
    std::vector<bool> UserAgrees;
    bool Expected;
  };
  const std::vector<TCase> cases = {
      {{}, {}, true},
      {{false, false}, {true, true}, true},
      {{true, false}, {true, true}, true},     // the user agrees to drop the changes
      {{false, true, false}, {true, false, true}, false},
      {{true, true}, {true, false}, false},
  };
  for (const TCase& c : cases) {
    TFakeWindows w;
    for (size_t i = 0; i < c.Modified.size(); ++i)
      w.Add({c.Modified[i], c.UserAgrees[i], true, "w" + std::to_string(i)});
    EXPECT_EQ(CanCloseApp(w, false), c.Expected) << ::testing::PrintToString(c.Modified);
  }
}

TEST(CloseRulesTest, ClosingAllClosesLastFirstAndDropsEvenWindowsThatStayOpen) {
  TFakeWindows w;
  w.Add({false, true, true, "a"});
  w.Add({false, true, false, "b"});  // refuses to close
  w.Add({true, true, true, "c"});
  CloseAllDBForms(w, true, true);
  EXPECT_EQ(w.Log, (std::vector<std::string>{"close c forced failure", "close b forced failure", "close a forced failure"}));
  EXPECT_TRUE(w.Listed_.empty());

  TFakeWindows x;
  x.Add({false, true, true, "a"});
  x.Add({false, true, false, "b"});
  CloseAllDBForms(x, false, false);
  EXPECT_EQ(x.Log, (std::vector<std::string>{"quiet b", "quiet a", "close b", "close a"}));
  EXPECT_TRUE(x.Listed_.empty());
}

// ---- The application object -------------------------------------------------------------------------------------

class TFakeView : public IAppView {
 public:
  explicit TFakeView(std::vector<std::string>& log) : FLog(log) {}
  TBaseDBTree* Database = nullptr;
  std::string RefuseDatabase;  // SetDatabase raises with this text
  void SetDatabase(TBaseDBTree* database) override {
    if (!RefuseDatabase.empty() && database) throw kv::Exception(RefuseDatabase);
    Database = database;
    FLog.push_back(database ? "database" : "no database");
  }
  void SetAppModel(OXNAppModel) override { FLog.push_back("model"); }
  void Clear() override {
    Database = nullptr;
    FLog.push_back("clear");
  }
  void ShowAndActivate() override { FLog.push_back("show"); }
  void RequestClose() override { FLog.push_back("close"); }
  void SetViewEnabled(bool) override {}
  bool ViewFocused() const override { return false; }
  void SaveDetailViewState() override { FLog.push_back("save state"); }

 private:
  std::vector<std::string>& FLog;
};

class TFakeShell : public IAppShell {
 public:
  std::vector<std::unique_ptr<TFakeView>> Views;
  std::vector<std::string> Log;
  std::vector<std::string> Boxes;
  TFakeWindows Windows;
  int Quits = 0;
  std::string ViewsRefuseDatabase;  // the views' SetDatabase raises with this text
  IAppView* CreateViewWindow() override {
    Views.push_back(std::make_unique<TFakeView>(Log));
    Views.back()->RefuseDatabase = ViewsRefuseDatabase;
    Log.push_back("view");
    return Views.back().get();
  }
  IDBWindowList& DBWindows() override { return Windows; }
  void ProcessMessages() override {}
  void Quit() override { ++Quits; }
  void ShowErrorBox(const std::string& text, const std::string& caption) override { Boxes.push_back(caption + ": " + text); }
  void ShowInfoBox(const std::string& text, const std::string& caption) override {
    Infos.push_back(caption + ": " + text);
  }
  bool AskYesNo(const std::string& text, const std::string& caption) override {
    Questions.push_back(caption + ": " + text);
    return Answer;
  }
  void ShowUpdateWindow(TAutoupdate& engine, IAppView* owner) override {
    ++UpdateWindows;
    if (UpdateWindow) UpdateWindow(engine, owner);
  }
  std::vector<std::string> Infos, Questions;
  bool Answer = true;
  int UpdateWindows = 0;
  // What the user does in the update window.
  std::function<void(TAutoupdate&, IAppView*)> UpdateWindow;
};

class AppObjectTest : public WorkSpaceFixture {
 protected:
  TAppOptions Options() {
    TAppOptions options;
    options.MasterSpaceClass = &TMasterSpace::StaticSpaceClass();
    options.DataFolder = (FDir / "data").string() + "/";
    options.StartServer = [](const std::string& folder) {
      TServerOptions server;
      server.LocalAccessOnly = true;
      server.DataFolder = folder;
      server.TimerPeriod = std::chrono::milliseconds(0);
      return std::make_unique<OXNServer>(server);
    };
    return options;
  }
  std::set<std::string> DataFiles() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(FDir / "data")) names.insert(entry.path().filename().string());
    return names;
  }
  fs::path FSavedCwd = fs::current_path();
  void TearDown() override {
    fs::current_path(FSavedCwd);
    WorkSpaceFixture::TearDown();
  }
};

TEST_F(AppObjectTest, AStartOpensTheConfigurationAndTheLocalDatabaseAndShowsOneExplorerWindow) {
  TFakeShell shell;
  {
    TOXNApp app(shell, Options());
    app.Start();
    ASSERT_TRUE(app.Created());
    EXPECT_EQ(OXNApp(), &app);
    EXPECT_EQ(WSApplication(), &app);
    ASSERT_EQ(app.ViewCount(), 1);
    EXPECT_NE(app.MasterDB(), nullptr);
    EXPECT_EQ(shell.Views[0]->Database, app.MasterDB());
    EXPECT_EQ(fs::current_path(), FDir / "data");
    EXPECT_TRUE(shell.Boxes.empty());
    EXPECT_TRUE(app.CanCloseMe(app.GetView(0)));

    // A second window (the wake of a second start): closing one of two never asks the database windows.
    app.CreateView();
    shell.Windows.Add({true, false, true, "editor"});
    EXPECT_TRUE(app.CanCloseMe(app.GetView(0)));
    EXPECT_TRUE(shell.Windows.Log.empty());
    app.ViewDestroyed(app.GetView(0));
    EXPECT_EQ(shell.Quits, 0);
    // The only window with an unsaved editor: the user refuses and every window stays.
    EXPECT_FALSE(app.CanCloseMe(app.GetView(0)));
    shell.Windows.Log.clear();
    shell.Log.clear();
    // The last window goes: its state is saved, the database windows close (forced), the program ends.
    app.ViewDestroyed(app.GetView(0));
    EXPECT_EQ(shell.Quits, 1);
    EXPECT_EQ(shell.Windows.Log, (std::vector<std::string>{"close editor forced"}));
    EXPECT_EQ(shell.Log, (std::vector<std::string>{"save state", "clear"}));
  }
  EXPECT_EQ(OXNApp(), nullptr);
  EXPECT_TRUE(DataFiles().count("ldb.oxn"));
  EXPECT_TRUE(DataFiles().count("LocalDB.oxn"));
}

TEST_F(AppObjectTest, AStartLoadsTheLocalUpdateManifestAndTheScheduleReadsTheSettings) {
  {
    TAUFile manifest;
    TAUItem& item = manifest.GetNewFile();
    item.Path = "forms\\";
    item.FileName = "PIT-37.oxr";
    manifest.SaveToFile(DataFile("update.ucf"));
  }
  TFakeShell shell;
  {
    TOXNApp app(shell, Options());
    app.Start();
    ASSERT_TRUE(app.Created());
    ASSERT_TRUE(app.LocalUpdateFile().Available());
    EXPECT_EQ(app.LocalUpdateFile().FileInfo(0)->FileName, "PIT-37.oxr");

    const TDateTime last = EncodeDate(2026, 3, 1) + 0.5;
    app.SetLastAutoUpdateCheck(last);
    EXPECT_TRUE(app.AutoUpdateCheckDue(last));  // every run, the settings' default
    app.SettingsNode()->FAutoUpdateMode = TAutoUpdateMode::acAutomaticDaily;
    EXPECT_FALSE(app.AutoUpdateCheckDue(last + 23.0 / 24.0));
    EXPECT_TRUE(app.AutoUpdateCheckDue(last + 1.0));

    // A damaged manifest is dropped without a message.
    WriteFile(DataFile("update.ucf"), "damaged");
    app.OpenLocalUpdateFile();
    EXPECT_FALSE(app.LocalUpdateFile().Available());
    EXPECT_TRUE(shell.Boxes.empty());
  }
}

TEST_F(AppObjectTest, AFailedServerShowsItsBoxAndLeavesTheDataFolderForTheNextStart) {
  WriteFile(DataFile("ini.xml"), "kept");
  TFakeShell shell;
  {
    TAppOptions options = Options();
    options.StartServer = [](const std::string& folder) -> std::unique_ptr<OXNServer> {
      WriteFile(folder + "moxn.oxn", "half");  // what a server that failed part-way leaves
      fs::create_directories(folder + "moxn");
      errno = EACCES;
      throw kv::Exception("bind");
    };
    TOXNApp app(shell, options);
    app.Start();
    EXPECT_FALSE(app.Created());
    EXPECT_EQ(app.ViewCount(), 0);
    EXPECT_EQ(app.RootWorkSpace(), nullptr);
  }
  EXPECT_EQ(shell.Boxes, (std::vector<std::string>{
                             "Nie można uruchomić serwera: Nie można uruchomić serwera lokalnego, sprawdź czy masz "
                             "uprawnienia do zapisu w katalogu programu. (bind)"}));
  EXPECT_EQ(DataFiles(), (std::set<std::string>{"ini.xml"}));
  EXPECT_TRUE(shell.Views.empty());

  TFakeShell next;
  TOXNApp app(next, Options());
  app.Start();
  EXPECT_TRUE(app.Created());
  EXPECT_TRUE(next.Boxes.empty());
}

TEST_F(AppObjectTest, AConfigurationThatCannotBeOpenedShowsItsBoxAndKeepsWhatWasThere) {
  fs::create_directories(FDir / "data" / "ldb.oxn");  // a folder where the configuration file should be
  TFakeShell shell;
  {
    TOXNApp app(shell, Options());
    app.Start();
    EXPECT_FALSE(app.Created());
  }
  ASSERT_EQ(shell.Boxes.size(), 1u);
  EXPECT_EQ(shell.Boxes[0].rfind("Nie można otworzyć bazy danych: Nie można otworzyć bazy danych, sprawdź czy masz "
                                 "uprawnienia do zapisu w katalogu programu. (", 0), 0u) << shell.Boxes[0];
  EXPECT_EQ(DataFiles(), (std::set<std::string>{"ldb.oxn"}));
  EXPECT_TRUE(fs::is_directory(FDir / "data" / "ldb.oxn"));
}

// A failure of the master database or of the first window is shown once: by the root space where it knows
// it, else by the application object with the error caught; the program runs on either way.
TEST_F(AppObjectTest, AFailureOfTheMasterDatabaseOrTheFirstWindowIsShownOnce) {
  struct TCase {
    const char* name;
    bool localDatabaseIsAFolder;
    std::string refuse;
    std::vector<std::string> boxes;
    size_t rootSpaceBoxes;
  };
  const std::vector<TCase> cases = {
      {"the window refuses the database", false, "Brak szablonu drzewa.",
       {"Nie można otworzyć bazy danych: Wystąpił błąd podczas otwierania bazy danych: Brak szablonu drzewa."}, 0},
      {"the local database cannot be opened: the root space's box only", true, "", {}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(FDir / "data");
    fs::create_directories(FDir / "data");
    if (c.localDatabaseIsAFolder) fs::create_directories(FDir / "data" / "LocalDB.oxn");
    UI().Shown.clear();
    TFakeShell shell;
    shell.ViewsRefuseDatabase = c.refuse;
    {
      TOXNApp app(shell, Options());
      app.Start();
      EXPECT_TRUE(app.Created());
      EXPECT_EQ(app.ViewCount(), 1);
      EXPECT_EQ(shell.Boxes, c.boxes);
      EXPECT_EQ(UI().Shown.size(), c.rootSpaceBoxes);
      EXPECT_EQ(shell.Views.at(0)->Database, nullptr);
      EXPECT_EQ(std::count(shell.Log.begin(), shell.Log.end(), "show"), 1);
    }
    fs::current_path(FSavedCwd);
  }
}

TEST_F(AppObjectTest, SwitchingTheModelClearsTheViewsAndGivesThemTheNewDatabaseOnlyWhenTheWindowsAgree) {
  TFakeShell shell;
  TOXNApp app(shell, Options());
  app.Start();
  ASSERT_TRUE(app.Created());
  shell.Log.clear();
  shell.Windows.Add({true, false, true, "editor"});
  app.SwitchAppModel(amSingleLocal, nullptr);
  EXPECT_TRUE(shell.Log.empty());
  EXPECT_NE(shell.Views[0]->Database, nullptr);

  shell.Windows.States[0].UserAgrees = true;
  app.SwitchAppModel(amSingleLocal, nullptr);
  EXPECT_EQ(shell.Log, (std::vector<std::string>{"clear", "no database", "model"}));
  EXPECT_TRUE(shell.Windows.Listed_.empty());
}

TEST_F(AppObjectTest, QueryDefsAnswersAnOpenQueryOnTheDefinitionsDatabaseAndRaisesWithoutOne) {
  TFakeShell shell;
  TOXNApp app(shell, Options());
  app.Start();
  ASSERT_TRUE(app.Created());
  EXPECT_THROW(app.QueryDefs("SELECT 1"), kv::Exception);  // no "cdb/defs.db" in the program folder

  {
    TSQLiteDatabase defs((FDir / "program" / "cdb" / "defs.db").string());
    defs.Exec("CREATE TABLE kraje (nazwa TEXT, kod TEXT, metoda INTEGER);"
              "INSERT INTO kraje VALUES ('Niemcy', 'DE', 1), ('Czechy', 'CZ', 2)");
  }
  std::unique_ptr<TSQLQuery> query = app.QueryDefs("SELECT kod FROM kraje ORDER BY nazwa");
  ASSERT_FALSE(query->Eof());
  EXPECT_EQ(query->AsString(0), "CZ");
  ASSERT_TRUE(query->Next());
  EXPECT_EQ(query->AsString(0), "DE");
  query.reset();
  app.CloseDefsDatabase();
}

// ---- The program's registrations ---------------------------------------------------------------------------------

// A node of class C stored under Parent in the tree, filled by Fill; the node cache's stored node.
template <class C, class F>
C& StoredIn(TBaseDBTree& tree, TNode& parent, const std::string& key, F fill) {
  std::unique_ptr<TNodeSet> set = TNodeSet::CreateChildren(&tree, &parent);
  C* node = TNode::New<C>(*set, nullptr, key, &parent);
  fill(*node);
  const TGUID id = node->ID();
  set->ApplyUpdates(true);
  return dynamic_cast<C&>(*tree.GetNode(id, false, false));
}

// The program started over the domain fixture's books as its local database: the domain's figures come from
// the real aggregators, the declaration builders are found by name, the look-up windows the domain names
// reach the windowing side, and every connected database opens the domain's root workspace.
TEST_F(AppObjectTest, AStartedProgramAnswersTheDomainsFiguresThroughTheRealAggregators) {
  OXNFormReports catalogue;
  std::vector<std::string> windowClasses;
  std::optional<TProgramRegistration> registration;
  registration.emplace(catalogue, [&](const std::string& name) { windowClasses.push_back(name); });
  EXPECT_EQ(FormReports(), &catalogue);
  EXPECT_EQ(TWSDatabase::RootWorkSpaceClass(), &TWSRoot::StaticSpaceClass());
  EXPECT_EQ(windowClasses.size(), 8u);
  EXPECT_NE(std::find(windowClasses.begin(), windowClasses.end(), "TUSLookUpForm"), windowClasses.end());

  TDomainFixtureOptions fixture;
  fixture.Documents = 120;
  const TDomainFixtureFigures figures = WriteDomainFixture(DataFile("LocalDB.oxn"), fixture);
  TFakeShell shell;
  TAppOptions options = Options();
  options.MasterSpaceClass = &TWSRoot::StaticSpaceClass();
  {
    TOXNApp app(shell, options);
    app.Start();
    ASSERT_TRUE(app.Created());
    ASSERT_NE(app.MasterDB(), nullptr);
    TBaseDBTree& books = *app.MasterDB();

    // The year's figures: from the company aggregator wherever the aggregation library has one.
    auto* year = dynamic_cast<TRok*>(books.GetNode(DomainFixtureID(11), false, false));
    ASSERT_NE(year, nullptr);
    if (DomainAggregatorMakers().MakeFirmaAggregator) {
      EXPECT_NEAR(year->GetPrzychody(), figures.PrzychodyRok, 0.005);
      EXPECT_NEAR(year->GetKoszty(), figures.KosztyRok, 0.005);
    } else {
      EXPECT_THROW(year->GetPrzychody(), OXNException);
    }

    // The split of an undocumented sale by the month's purchases (those of March and of February whose VAT
    // date falls in March) goes through the VAT aggregator.
    auto& firm = dynamic_cast<TKlient&>(*books.GetNode(DomainFixtureID(1), false, false));
    TNode& registers = *books.GetNode(&firm, "Ewidencje/VAT/RejestryVAT", false, false);
    auto& purchases = StoredIn<TRejestrVAT>(books, registers, "Zakup struktury", [](TRejestrVAT& r) {
      r.FNazwa = "Zakup struktury";
      r.FTyp = TTypVAT::tvZakup;
    });
    auto& undocumented = StoredIn<TRejestrVAT>(books, registers, "Nieudokumentowana", [&](TRejestrVAT& r) {
      r.FNazwa = "Nieudokumentowana";
      r.FTyp = TTypVAT::tvSprzedazNieudokumentowana;
      r.FRejestrVATStrukturyRef.LoadID(purchases.ID());
    });
    auto documents = [&](int month) -> TNode& {
      return *books.GetNode(books.GetNode(DomainFixtureID(100 + month), false, false), "Dokumenty", false, false);
    };
    int key = 0;
    auto entry = [&](int month, TDateTime dataVAT, auto fill) {
      StoredIn<TDokumentKPiR>(books, documents(month), "s" + std::to_string(++key), [&](TDokumentKPiR& d) {
        d.FData = dataVAT - 3;
        d.FDataVAT = dataVAT;
        fill(d);
      });
    };
    auto purchase = [&](int month, TDateTime dataVAT, auto fill) {
      entry(month, dataVAT, [&](TDokumentKPiR& d) {
        d.FRejestrVATRef.LoadID(purchases.ID());
        d.FTypDokumentu = TTypDokumentu::tdZakup;
        fill(d);
      });
    };
    purchase(3, EncodeDate(2026, 3, 10), [](TDokumentKPiR& d) {
      d.FNetto[0] = 100;
      d.FVAT[0] = 23;
    });
    purchase(2, EncodeDate(2026, 3, 1), [](TDokumentKPiR& d) { d.FNetto0 = 100; });
    purchase(3, EncodeDate(2026, 4, 1), [](TDokumentKPiR& d) { d.FNetto[2] = 1000; });  // VAT date in April
    TGUID saleID;
    entry(3, EncodeDate(2026, 3, 23), [&](TDokumentKPiR& d) {
      d.FTypDokumentu = TTypDokumentu::tdSprzedazNieudokumentowana;
      d.FRejestrVATRef.LoadID(undocumented.ID());
      d.FSprzedazNieudokumentowana = 1000;
      saleID = d.ID();
    });
    auto& sale = dynamic_cast<TDokumentKPiR&>(*books.GetNode(saleID, false, false));
    TStrukturaZakupu split;
    sale.PrzeliczVATNaleznyStrukturaZakupu(split);
    EXPECT_DOUBLE_EQ(split.Brutto[0], 551.57);
    EXPECT_DOUBLE_EQ(split.Netto[0], 448.43);
    EXPECT_NEAR(split.VAT[0], 103.14, 1e-9);
    EXPECT_DOUBLE_EQ(split.Netto0, 448.43);
    EXPECT_EQ(split.Brutto[2], 0);

    // The VAT return's builder is found by its name and made on the program's books.
    const TFormBuilderClass* vat7 = FormBuilders().Get(TFormBuilders::BuilderClassName("VAT7_12"));
    ASSERT_NE(vat7, nullptr);
    EXPECT_NE(vat7->Create(&books), nullptr);
  }
  registration.reset();
  EXPECT_EQ(FormReports(), nullptr);
  EXPECT_EQ(TWSDatabase::RootWorkSpaceClass(), nullptr);
  EXPECT_FALSE(DomainAggregators().MakeVATAggregator);
}

// ---- The application object's update schedule ----------------------------------------------------------------

// A release on a fake update server: the program file "kvmain" is newer and needs a restart.
class AppUpdateTest : public AppObjectTest {
 protected:
  const std::string Base = "https://u.example/kv/";
  TUpdateTestKey Key;
  TFakeServer Server;
  TGuiQueue Gui;
  struct TLaunch {
    std::vector<std::string> Arguments;
    bool Wait;
  };
  std::vector<TLaunch> Launches;
  int UpdatesDone = 0;

  void SetUp() override {
    AppObjectTest::SetUp();
    const std::string program = (FDir / "program").string();
    WriteFile(program + "/kvmain", "old program");
    SetFileLocalDate(program + "/kvmain", 46000.5);
    TAUFile manifest;
    TAUItem& item = manifest.GetNewFile();
    item.FileName = "kvmain";
    item.ModificationDate = 46010.5;
    item.Size = 11;
    item.NeedRestart = true;
    WriteFile(program + "/hash.tmp", "new program");
    item.SetParam(kHashParam, FileSha256(program + "/hash.tmp"));
    fs::remove(program + "/hash.tmp");
    Server.Files[Base + "kvmain"] = Text("new program");
    TMemoryStream out;
    manifest.Save(out);
    Server.Files[Base + "update.ucf"] = out.Bytes();
    Server.Files[Base + "update.ucf.sig"] = Key.Sign(out.Bytes());
  }
  TAppOptions UpdateOptions() {
    TAppOptions options = Options();
    options.HandleAutoUpdate = false;
    options.NewAutoUpdate = [this] {
      TAutoupdateServices services;
      services.NewClient = [this] { return std::make_unique<TFakeClient>(Server); };
      services.Launch = [this](const std::string&, const std::vector<std::string>& arguments, bool wait) {
        Launches.push_back({arguments, wait});
        return TUpdaterRun{true, wait, 0};
      };
      services.Dispatch = Gui.Dispatcher();
      auto engine = std::make_unique<TAutoupdate>(std::move(services), (FDir / "program").string(),
                                                  (FDir / "data" / "update").string(), Key.PublicHex);
      engine->SetUrl(Base);
      return engine;
    };
    return options;
  }
  // Launches of the updater that wait for this program to end (a restart).
  int Restarts() const {
    return static_cast<int>(std::count_if(Launches.begin(), Launches.end(),
                                          [](const TLaunch& l) { return !l.Wait && l.Arguments[3] == "-1"; }));
  }
};

TEST_F(AppUpdateTest, ADueScheduledCheckRunsInTheBackgroundAndItsUpdateRestartsTheProgram) {
  TFakeShell shell;
  TOXNApp app(shell, UpdateOptions());
  app.Start();
  ASSERT_TRUE(app.Created());
  app.OnUpdateDone = [this] { ++UpdatesDone; };
  app.SettingsNode()->FAutoUpdateMode = TAutoUpdateMode::acAutomaticDaily;
  const TDateTime last = EncodeDate(2026, 3, 1) + 0.5;
  app.SetLastAutoUpdateCheck(last);

  app.CheckAutoUpdate(false, nullptr, last + (23 * 60 + 59) / 1440.0);  // 23 h 59 min: not due
  EXPECT_TRUE(Server.Requests.empty());
  ASSERT_NE(app.AutoUpdate(), nullptr);
  EXPECT_FALSE(app.AutoUpdate()->ThreadedCheckInProgress());

  app.CheckAutoUpdate(false, nullptr, last + 1.0);  // 24 h: due
  EXPECT_TRUE(app.AutoUpdate()->ThreadedCheckInProgress());
  EXPECT_DOUBLE_EQ(app.LastAutoUpdateCheck(), last + 1.0);  // the moment of starting
  // A manual check meanwhile only says that one runs.
  app.CheckAutoUpdate(true, app.GetView(0));
  EXPECT_EQ(shell.Infos, std::vector<std::string>{std::string(kBackgroundCheckCaption) + ": " + kBackgroundCheckText});
  EXPECT_EQ(shell.UpdateWindows, 0);

  // The check's end on the GUI thread opens the window on the found files; the user downloads.
  shell.UpdateWindow = [](TAutoupdate& engine, IAppView* owner) {
    EXPECT_EQ(owner, nullptr);
    ASSERT_TRUE(engine.Opened);
    ASSERT_TRUE(engine.PerformUpdate(false));
  };
  ASSERT_EQ(Gui.Pump(), 1);
  EXPECT_EQ(shell.UpdateWindows, 1);
  EXPECT_EQ(Restarts(), 1);
  EXPECT_EQ(shell.Log.back(), "close");  // every window may close: the program ends for the updater
  EXPECT_EQ(UpdatesDone, 0);
  EXPECT_FALSE(app.AutoUpdate()->Opened);  // cleared
  // The fetched manifest was saved and swapped in as the local one by the background thread.
  ASSERT_TRUE(app.LocalUpdateFile().Available());
  EXPECT_EQ(app.LocalUpdateFile().FileInfo("kvmain")->Size, 11);
}

TEST_F(AppUpdateTest, AManualUpdateThatCannotRestartSaysSoAndRescansTheDefinitions) {
  TFakeShell shell;
  TOXNApp app(shell, UpdateOptions());
  app.Start();
  ASSERT_TRUE(app.Created());
  app.OnUpdateDone = [this] { ++UpdatesDone; };
  shell.Windows.Add({true, false, true, "editor"});  // an unsaved editor that the user keeps open
  shell.UpdateWindow = [&](TAutoupdate& engine, IAppView* owner) {
    EXPECT_EQ(owner, app.GetView(0));
    ASSERT_TRUE(engine.OpenUpdateServer(false));
    ASSERT_TRUE(engine.PerformUpdate(false));
  };
  app.CheckAutoUpdate(true, app.GetView(0));
  EXPECT_EQ(shell.UpdateWindows, 1);
  EXPECT_EQ(Restarts(), 0);
  EXPECT_EQ(shell.Boxes, std::vector<std::string>{std::string(kAutoRestartCaption) + ": " + kAutoRestartText});
  EXPECT_EQ(UpdatesDone, 1);
  EXPECT_FALSE(app.AutoUpdate()->Opened);

  // A window that fails (the updater missing, say) leaves the engine cleared all the same.
  shell.UpdateWindow = [](TAutoupdate& engine, IAppView*) {
    ASSERT_TRUE(engine.OpenUpdateServer(true));
    throw kv::Exception(kUpdaterMissingError);
  };
  EXPECT_THROW(app.CheckAutoUpdate(true, nullptr), kv::Exception);
  EXPECT_FALSE(app.AutoUpdate()->Opened);
}

TEST_F(AppUpdateTest, ABackgroundDownloadAsksBeforeItRestarts) {
  const struct {
    const char* What;
    bool Yes;
    bool EditorOpen;
    int Restarts;
    size_t Boxes;
  } cases[] = {
      {"no", false, false, 0, 0},
      {"yes", true, false, 1, 0},
      {"yes, but an editor stays open", true, true, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(FDir / "data" / "update");
    Launches.clear();
    TFakeShell shell;
    TOXNApp app(shell, UpdateOptions());
    app.Start();
    ASSERT_TRUE(app.Created());
    app.SettingsNode()->FAutoUpdateAutoDownload = true;  // every run, downloading at once
    if (c.EditorOpen) shell.Windows.Add({true, false, true, "editor"});
    shell.Answer = c.Yes;
    app.CheckAutoUpdate(false, nullptr, EncodeDate(2026, 3, 1));
    ASSERT_EQ(Gui.Pump(), 1);
    EXPECT_EQ(shell.Questions,
              std::vector<std::string>{std::string(kRestartQuestionCaption) + ": " + kRestartQuestionText});
    EXPECT_EQ(shell.UpdateWindows, 0);
    EXPECT_EQ(Restarts(), c.Restarts);
    EXPECT_EQ(shell.Boxes.size(), c.Boxes);
    EXPECT_FALSE(app.AutoUpdate()->ThreadedCheckInProgress());
    EXPECT_FALSE(app.AutoUpdate()->Opened);
  }
}

TEST_F(AppUpdateTest, WithoutUpdateSettingsAManualCheckSaysSoAndAScheduledOneDoesNothing) {
  TFakeShell shell;
  TAppOptions options = Options();
  options.HandleAutoUpdate = true;
  options.NewAutoUpdate = [] { return std::unique_ptr<TAutoupdate>(); };
  TOXNApp app(shell, options);
  app.Start();
  ASSERT_TRUE(app.Created());
  EXPECT_TRUE(shell.Infos.empty());
  app.CheckAutoUpdate(true, nullptr);
  EXPECT_EQ(shell.Infos, std::vector<std::string>{std::string(TOXNApp::kUpdatesNotConfiguredCaption) + ": " +
                                                  TOXNApp::kUpdatesNotConfiguredText});
}

TEST_F(AppUpdateTest, AtStartAnInstallLeftUnfinishedIsFinishedAndAFailedUpdatersMessageIsShown) {
  // The updater was killed after it committed the install of "kvmain"; after the program had ended, an
  // earlier run left its failure in the download folder.
  const std::string program = (FDir / "program").string() + "/";
  WriteFile(program + ".kvmain" + kStagedFileSuffix, "new program");
  WriteFile(program + kInstallJournalName, "KALVOR-INSTALL-JOURNAL 1\nstate commit\nP 1 kvmain\nend 1\n");
  fs::create_directories(FDir / "data" / "update");
  WriteFile((FDir / "data" / "update").string() + "/" + kUpdaterResultName,
            "status 1\nUlvendor: błąd podczas aktualizacji plików.\nkvmain: Permission denied\n");
  TAppOptions options = Options();
  options.ProgramFolder = program;
  {
    TFakeShell shell;
    TOXNApp app(shell, options);
    app.Start();
    ASSERT_TRUE(app.Created());
    EXPECT_EQ(ReadFile(program + "kvmain"), "new program");
    EXPECT_FALSE(fs::exists(program + kInstallJournalName));
    EXPECT_FALSE(fs::exists(program + ".kvmain" + kStagedFileSuffix));
    EXPECT_EQ(shell.Boxes, std::vector<std::string>{std::string(kUpdaterFailureCaption) +
                                                    ": Ulvendor: błąd podczas aktualizacji plików.\nkvmain: "
                                                    "Permission denied"});
    EXPECT_FALSE(fs::exists((FDir / "data" / "update").string() + "/" + kUpdaterResultName));
  }

  // A journal that cannot be read is reported with its name and what the user can do, and kept for the
  // next start; the program starts.
  WriteFile(program + kInstallJournalName, "KALVOR-INSTALL-JOURNAL 1\nstate maybe\n");
  TFakeShell second;
  TOXNApp again(second, options);
  again.Start();
  EXPECT_TRUE(again.Created());
  ASSERT_EQ(second.Boxes.size(), 1u) << second.Boxes.back();
  EXPECT_EQ(second.Boxes[0], std::string(kUpdaterFailureCaption) + ": " + kInstallRecoveryError + program +
                                 kInstallJournalName + ": " + kInstallJournalDamaged);
  EXPECT_TRUE(fs::exists(program + kInstallJournalName));
}

TEST_F(AppUpdateTest, AtStartACleanUpThatFailsEveryTimeIsShownWithWhatTheUserCanRemoveAndTheProgramStarts) {
  // The updater was killed after every rename of its install; a kept old file cannot be removed (a folder
  // stands in its place), at this start or any later one.
  const std::string program = (FDir / "program").string() + "/";
  fs::create_directories(program + "forms");
  fs::create_directories(program + ".kvmain" + kBackupFileSuffix);
  WriteFile(program + "kvmain", "new program");
  WriteFile(program + "forms/PIT37.oxr", "new form");
  WriteFile(program + "forms/.PIT37.oxr" + kBackupFileSuffix, "old form");
  WriteFile(program + ".kvmain" + kBackupFileSuffix + "/inside", "in the way");
  WriteFile(program + kInstallJournalName,
            "KALVOR-INSTALL-JOURNAL 1\nstate commit\nP 1 kvmain\nP 1 forms/PIT37.oxr\nend 2\n");
  TAppOptions options = Options();
  options.ProgramFolder = program;
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    TFakeShell shell;
    TOXNApp app(shell, options);
    app.Start();
    EXPECT_TRUE(app.Created());
    // The new release stays, the journal stays for the next start, and the box says which file could not
    // be removed and that the user may remove it, the other old files and the journal, which it names.
    EXPECT_EQ(ReadFile(program + "kvmain"), "new program");
    EXPECT_EQ(ReadFile(program + "forms/PIT37.oxr"), "new form");
    EXPECT_TRUE(fs::exists(program + kInstallJournalName));
    ASSERT_EQ(shell.Boxes.size(), 1u);
    const std::string& box = shell.Boxes[0];
    EXPECT_EQ(box.rfind(std::string(kUpdaterFailureCaption) + ": " + kInstallCleanUpFailed + program + ".kvmain" +
                            kBackupFileSuffix + ": Is a directory\n",
                        0),
              0u)
        << box;
    EXPECT_NE(box.find("Nowa wersja programu jest zainstalowana i działa"), std::string::npos) << box;
    EXPECT_NE(box.find("usuń ręcznie podany wyżej plik"), std::string::npos) << box;
    EXPECT_NE(box.find("\".<nazwa>.ulv-old\""), std::string::npos) << box;
    const std::string journal = "Plik dziennika: " + program + kInstallJournalName;
    EXPECT_EQ(box.find(journal), box.size() - journal.size()) << box;
    EXPECT_EQ(box, std::string(kUpdaterFailureCaption) + ": " + kInstallCleanUpFailed + program + ".kvmain" +
                       kBackupFileSuffix + ": Is a directory\n" + kInstallCleanUpAdvice + program +
                       kInstallJournalName);
  }
  // The user does so; the next start is silent, on the new release.
  fs::remove_all(program + ".kvmain" + kBackupFileSuffix);
  fs::remove(program + "forms/.PIT37.oxr" + kBackupFileSuffix);
  fs::remove(program + kInstallJournalName);
  TFakeShell shell;
  TOXNApp app(shell, options);
  app.Start();
  EXPECT_TRUE(app.Created());
  EXPECT_TRUE(shell.Boxes.empty());
  EXPECT_EQ(ReadFile(program + "kvmain"), "new program");
}

TEST_F(AppUpdateTest, AtStartTheLocalManifestsObsoleteEntriesClearTheCurrentMarkOfTheirDefinitions) {
  const std::string forms = (FDir / "program" / "forms").string() + "/";
  fs::create_directories(forms);
  for (const auto& [file, id] : {std::pair{"pit36.oxr", "PIT36_1"}, std::pair{"pit37.oxr", "PIT37_1"}}) {
    OXNFormDefinition definition;
    definition.Header.ReportID = id;
    definition.Header.FamilyID = std::string(id).substr(0, 5);
    definition.Header.ReportVersion = 1;
    definition.Header.ReportCategory = "TEST";
    definition.SaveToFile(forms + file);
  }
  OXNFormReports catalogue;
  catalogue.SetFormsFolder(forms);
  catalogue.ScanReports();
  TScopedInstall<OXNFormReports*> install = InstallFormReports(&catalogue);
  ASSERT_TRUE(catalogue.Get("PIT36_1") && catalogue.Get("PIT36_1")->IsCurrent);
  TAUFile local;
  for (const char* name : {"pit36.oxr", "pit37.oxr"}) {
    TAUItem& item = local.GetNewFile();
    item.Path = "forms\\";
    item.FileName = name;
    item.SetObsolete(std::string(name) == "pit36.oxr");
  }
  local.SaveToFile(DataFile("update.ucf"));

  TFakeShell shell;
  TOXNApp app(shell, Options());
  app.Start();
  ASSERT_TRUE(app.Created());
  EXPECT_FALSE(catalogue.Get("PIT36_1")->IsCurrent);
  EXPECT_TRUE(catalogue.Get("PIT37_1")->IsCurrent);
}

}  // namespace
}  // namespace kv::test
