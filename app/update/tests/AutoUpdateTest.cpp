// The update engine against a fake server: a signed manifest and its files are fetched, checked,
// dated and handed to the updater; a tampered manifest, a wrong key, a traversal entry and a wrong hash
// are refused; the fallback address serves when the first fails; an abort ends without a question.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/update/AutoUpdate.h"
#include "app/update/tests/FakeUpdateServer.h"
#include "app/update/tests/UpdateReleaseFixture.h"
#include "app/update/tests/UpdateTestKey.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class AutoUpdateTest : public TUpdateReleaseTest {
 public:
  AutoUpdateTest() : TUpdateReleaseTest("kv_autoupdate") {}

  const std::string Base2 = "https://mirror.example/kv/";
  std::vector<std::string> Questions;
  bool Retry = false;
  struct TLaunch {
    std::string Path;
    std::vector<std::string> Arguments;
    bool Wait;
  };
  std::vector<TLaunch> Launches;
  TGuiQueue Gui;

  void SetUp() override {
    TUpdateReleaseTest::SetUp();
    Write(Program + "/forms/PIT36.oxr", "same form");
    Write(Program + "/stary.dll", "obsolete");
    SetFileLocalDate(Program + "/forms/PIT36.oxr", New);
    Manifest.Ver = "2026.2";
    Manifest.ObsoleteFiles = "stary.dll";
    Add("", "kvmain", "new program", true);
    Add("forms\\", "PIT37.oxr", "new form", false);
    Add("forms\\", "PIT36.oxr", "same form", false);
  }
  std::unique_ptr<TAutoupdate> Engine() {
    TAutoupdateServices services;
    services.NewClient = [this] { return std::make_unique<TFakeClient>(Server); };
    services.AskRetry = [this](const std::string& caption, const std::string& text) {
      EXPECT_EQ(caption, kUpdateErrorCaption);
      Questions.push_back(text);
      return Retry;
    };
    services.Launch = [this](const std::string& path, const std::vector<std::string>& arguments, bool wait) {
      Launches.push_back({path, arguments, wait});
      return true;
    };
    services.Dispatch = Gui.Dispatcher();
    auto engine = std::make_unique<TAutoupdate>(std::move(services), Program, Download, Key.PublicHex);
    engine->SetUrl(Base.substr(0, Base.size() - 1));
    return engine;
  }
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(AutoUpdateTest, NewerFilesAreFetchedCheckedDatedAndHandedOver) {
  Publish(Base, Key);
  auto engine = Engine();
  EXPECT_EQ(engine->Url(), Base);
  ASSERT_TRUE(engine->OpenUpdateServer(false));
  EXPECT_TRUE(Questions.empty());
  EXPECT_EQ(engine->Ver, "2026.2");
  ASSERT_EQ(engine->ModifiedFiles().size(), 2u);
  EXPECT_EQ(engine->ModifiedFiles()[0].Name, "kvmain");
  EXPECT_EQ(engine->ModifiedFiles()[1].Name, "PIT37.oxr");
  EXPECT_TRUE(engine->UpdateAvailable(true));
  EXPECT_EQ(engine->ObsoleteFiles(), std::vector<std::string>{"stary.dll"});
  int count = 0;
  int64_t bytes = 0;
  engine->GetUpdateSize(count, bytes);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(bytes, 11 + 8);

  std::vector<int64_t> progress;
  engine->OnFileDownload = [&] { progress.push_back(engine->BytesLoaded); };
  ASSERT_TRUE(engine->PerformUpdate(false));
  EXPECT_TRUE(engine->UpdateDone);
  EXPECT_EQ(progress, (std::vector<int64_t>{5, 11, 15, 19}));
  EXPECT_EQ(engine->BytesRemaining, 0);
  EXPECT_EQ(engine->BytesLoaded, 19);
  EXPECT_EQ(Read(Download + "/kvmain"), "new program");
  EXPECT_EQ(Read(Download + "/forms/PIT37.oxr"), "new form");
  EXPECT_FALSE(fs::exists(Download + "/forms/PIT36.oxr"));
  EXPECT_NEAR(FileLocalDate(Download + "/forms/PIT37.oxr"), New, 1.0 / 86400000.0);
  EXPECT_FALSE(fs::exists(Program + "/stary.dll"));
  EXPECT_EQ(fs::status(Download).permissions() & fs::perms::all, fs::perms::owner_all);
  // The program itself needs a restart: nothing was started yet; the restart starts the updater
  // without waiting, with NeedsRestart set.
  EXPECT_TRUE(Launches.empty());
  ASSERT_TRUE(engine->PerformRestart(true, ""));
  ASSERT_EQ(Launches.size(), 1u);
  EXPECT_EQ(Launches[0].Path, Program + "/" + kUpdaterFileName);
  EXPECT_FALSE(Launches[0].Wait);
  const std::vector<std::string>& a = Launches[0].Arguments;
  ASSERT_EQ(a.size(), 6u);
  EXPECT_EQ(a[0], std::to_string(::getpid()));
  EXPECT_EQ(a[2], "-1");
  EXPECT_EQ(a[3], "-1");
  EXPECT_EQ(a[4], Download + "/");
  EXPECT_EQ(a[5], "NO_SERVICE");
}

TEST_F(AutoUpdateTest, WithoutARestartTheUpdaterIsStartedAndAwaited) {
  Manifest.GetFile(0).NeedRestart = false;
  Publish(Base, Key);
  auto engine = Engine();
  ASSERT_TRUE(engine->OpenUpdateServer(true));
  ASSERT_TRUE(engine->PerformUpdate(true));
  ASSERT_EQ(Launches.size(), 1u);
  EXPECT_TRUE(Launches[0].Wait);
  EXPECT_EQ(Launches[0].Arguments[3], "0");
  EXPECT_FALSE(engine->PerformRestart(true, ""));
}

TEST_F(AutoUpdateTest, RefusedManifestsAskToRetryAndLeaveNothingSelected) {
  TUpdateTestKey other;
  const struct {
    const char* what;
    std::function<void(AutoUpdateTest&)> spoil;
  } cases[] = {
      {"tampered", [](AutoUpdateTest& t) { t.Server.Files[t.Base + "update.ucf"].back() ^= 1; }},
      {"wrong key", [&other](AutoUpdateTest& t) { t.Publish(t.Base, other); }},
      {"no signature", [](AutoUpdateTest& t) { t.Server.Files.erase(t.Base + "update.ucf.sig"); }},
      {"traversal",
       [](AutoUpdateTest& t) {
         t.Manifest.GetFile(1).Path = "..\\..\\";
         t.Publish(t.Base, t.Key);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Publish(Base, Key);
    c.spoil(*this);
    Questions.clear();
    auto engine = Engine();
    EXPECT_FALSE(engine->OpenUpdateServer(false));
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0], kManifestRetryText);
    EXPECT_FALSE(engine->Opened);
    EXPECT_FALSE(engine->UpdateAvailable(false));
    Questions.clear();
    EXPECT_FALSE(engine->OpenUpdateServer(true));  // silent: no question
    EXPECT_TRUE(Questions.empty());
    Manifest.GetFile(1).Path = "forms\\";
  }
}

TEST_F(AutoUpdateTest, FallbackAddressServesWhenTheFirstFailsAndIsSwapped) {
  Publish(Base2, Key);  // nothing at the first address: 404
  auto engine = Engine();
  engine->Url2 = Base2;
  ASSERT_TRUE(engine->OpenUpdateServer(false));
  EXPECT_EQ(engine->Url(), Base2);
  EXPECT_EQ(engine->Url2, Base);
  EXPECT_TRUE(Questions.empty());

  // A signature that fails at the fallback is refused there too.
  TUpdateTestKey other;
  Publish(Base2, other);
  auto second = Engine();
  second->Url2 = Base2;
  EXPECT_FALSE(second->OpenUpdateServer(true));
}

TEST_F(AutoUpdateTest, WrongHashTakesTheRetryPathAndCancelRemovesTheDownload) {
  Publish(Base, Key);
  Server.Files[RemoteAddress(Base, "forms\\", "PIT37.oxr")] = Text("bad form");  // same size, other bytes
  auto engine = Engine();
  ASSERT_TRUE(engine->OpenUpdateServer(false));
  EXPECT_FALSE(engine->PerformUpdate(false));
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], FileRetryText("PIT37.oxr"));
  EXPECT_TRUE(engine->Aborted);
  EXPECT_FALSE(engine->UpdateDone);
  EXPECT_FALSE(fs::exists(Download + "/forms/PIT37.oxr"));
  EXPECT_FALSE(fs::exists(Download + "/kvmain"));
  EXPECT_TRUE(Launches.empty());
  EXPECT_EQ(Read(Program + "/forms/PIT37.oxr"), "old form");

  // Retry fetches the file again; a mended server completes the update.
  Questions.clear();
  Retry = true;
  int gets = 0;
  Server.OnGet = [&] {
    if (++gets == 3) Server.Files[RemoteAddress(Base, "forms\\", "PIT37.oxr")] = Text("new form");
  };
  EXPECT_TRUE(engine->PerformUpdate(false));
  EXPECT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Read(Download + "/forms/PIT37.oxr"), "new form");
}

TEST_F(AutoUpdateTest, AbortEndsWithoutAQuestion) {
  Publish(Base, Key);
  auto engine = Engine();
  ASSERT_TRUE(engine->OpenUpdateServer(false));
  Server.OnGet = [&] { engine->AbortUpdate(); };
  EXPECT_FALSE(engine->PerformUpdate(false));
  EXPECT_TRUE(Questions.empty());
  EXPECT_TRUE(engine->Aborted);
  EXPECT_FALSE(fs::exists(Download + "/kvmain"));

  auto second = Engine();
  Server.OnGet = [&] { second->AbortUpdate(); };
  EXPECT_FALSE(second->OpenUpdateServer(false));
  EXPECT_TRUE(Questions.empty());
}

TEST_F(AutoUpdateTest, ArchivesNeedAnUnpacker) {
  Manifest.GetFile(1).FileName = "PIT37.oxr.7z";
  Server.Files[RemoteAddress(Base, "forms\\", "PIT37.oxr.7z")] = Text("new form");
  Publish(Base, Key);
  auto engine = Engine();
  ASSERT_TRUE(engine->OpenUpdateServer(false));
  ASSERT_EQ(engine->ModifiedFiles().size(), 2u);
  EXPECT_TRUE(engine->ModifiedFiles()[1].Is7zipped);
  EXPECT_EQ(engine->ModifiedFiles()[1].Name, "PIT37.oxr");
  EXPECT_THROW(engine->PerformUpdate(true), Exception);
}

// ---- Background work ------------------------------------------------------------------------------------------

TEST_F(AutoUpdateTest, ABackgroundCheckReportsOnTheGuiThreadAndSwapsTheSavedManifestFromItsOwn) {
  Publish(Base, Key);
  auto engine = Engine();
  engine->ManifestCopy = (Root / "update.ucf").string();
  const std::thread::id gui = std::this_thread::get_id();
  std::thread::id savedOn, reportedOn;
  engine->OnManifestSaved = [&] { savedOn = std::this_thread::get_id(); };
  int reports = 0;
  engine->OnThreadedUpdateCheckDone = [&] {
    ++reports;
    reportedOn = std::this_thread::get_id();
    EXPECT_FALSE(engine->ThreadedCheckInProgress());
  };
  engine->ThreadedUpdateCheck();
  EXPECT_TRUE(engine->ThreadedCheckInProgress());
  EXPECT_THROW(engine->ThreadedUpdate(), Exception);  // one background job at a time
  ASSERT_EQ(Gui.Pump(), 1);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(reportedOn, gui);
  EXPECT_NE(savedOn, gui);
  EXPECT_NE(savedOn, std::thread::id());
  EXPECT_TRUE(engine->Opened);
  EXPECT_EQ(engine->ModifiedFiles().size(), 2u);
  EXPECT_TRUE(engine->UpdateAvailable(true));
  EXPECT_TRUE(Questions.empty());
  EXPECT_TRUE(Launches.empty());  // a check downloads nothing
  EXPECT_FALSE(fs::exists(Download + "/kvmain"));
  TAUFile saved;
  saved.LoadFromFile(engine->ManifestCopy);
  EXPECT_EQ(saved.FileCount(), 3);
}

TEST_F(AutoUpdateTest, ABackgroundDownloadOffersARestartOnlyWhenItCompletedAndAFileNeedsOne) {
  const struct {
    const char* What;
    bool ProgramNeedsRestart;
    bool WrongHash;
    std::vector<std::string> Events;
    size_t Launches;
  } cases[] = {
      {"a restart", true, false, {"need restart", "done"}, 0},
      {"no restart: the updater copies at once", false, false, {"done"}, 1},
      {"a failed download", true, true, {"done"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(Download);
    Launches.clear();
    Manifest.GetFile(0).NeedRestart = c.ProgramNeedsRestart;
    Publish(Base, Key);
    Server.Files[RemoteAddress(Base, "forms\\", "PIT37.oxr")] = Text(c.WrongHash ? "bad form" : "new form");
    auto engine = Engine();
    std::vector<std::string> events;
    int progress = 0;
    engine->OnFileDownload = [&] { ++progress; };
    engine->OnThreadedUpdateNeedRestart = [&] { events.push_back("need restart"); };
    engine->OnThreadedUpdateDone = [&] { events.push_back("done"); };
    engine->OnThreadedUpdateCheckDone = [&] { events.push_back("check done"); };
    engine->ThreadedUpdate();
    ASSERT_EQ(Gui.Pump(), 1);
    EXPECT_EQ(events, c.Events);
    EXPECT_EQ(Launches.size(), c.Launches);
    EXPECT_TRUE(Questions.empty());  // silent
    EXPECT_EQ(progress, 0);          // no progress events off the GUI thread
    EXPECT_EQ(fs::exists(Download + "/kvmain"), !c.WrongHash);
  }
}

TEST_F(AutoUpdateTest, DestroyingTheEngineDuringABackgroundDownloadEndsAndReportsNothing) {
  Publish(Base, Key);
  Server.Stall = RemoteAddress(Base, "", "kvmain");
  auto engine = Engine();
  bool reported = false;
  engine->OnThreadedUpdateDone = [&] { reported = true; };
  engine->ThreadedUpdate();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Server.Stalled && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(Server.Stalled);
  const auto start = std::chrono::steady_clock::now();
  engine.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(Gui.Pump(std::chrono::milliseconds(50)), 0);
  EXPECT_FALSE(reported);
  EXPECT_TRUE(Launches.empty());
  EXPECT_FALSE(fs::exists(Download + "/kvmain"));
}

TEST_F(AutoUpdateTest, AReportQueuedForAnEngineThatIsGoneDoesNothing) {
  Publish(Base, Key);
  auto engine = Engine();
  bool reported = false;
  engine->OnThreadedUpdateCheckDone = [&] { reported = true; };
  engine->ThreadedUpdateCheck();
  // The report is queued; the engine goes before the GUI thread runs it.
  ASSERT_TRUE(Gui.WaitQueued());
  engine.reset();
  EXPECT_EQ(Gui.Pump(), 1);
  EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace kv
