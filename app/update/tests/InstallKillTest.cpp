// The update engine and the updater together (the updater run in the test's process as the program
// would start it), killed before every step of a download, an unpacking, the hand-over and the install, in a
// clean program folder and beside stale files an earlier install left: at its next start the program
// finishes or rolls back the journal the updater left, and finds one whole release, runnable, with the
// updater present and no file of the install left over (none of the stale ones put back); its next update
// installs the new release whole. Installed files keep the release's dates and the modes they should
// have, so a later release dated before the moment of an install is still offered.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/update/ArchiveUnpacker.h"
#include "app/update/AutoUpdate.h"
#include "app/update/InstallJournal.h"
#include "app/update/tests/FakeUpdateServer.h"
#include "app/update/tests/TestArchive.h"
#include "app/update/tests/UpdateReleaseFixture.h"
#include "updater/UlvendorCore.h"
#include "updater/tests/KillRounds.h"
#include "updater/tests/StaleFiles.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class InstallKillTest : public TUpdateReleaseTest {
 public:
  // The rounds run in memory where the system has it: a kill test is about the order of the steps, and a
  // sync there costs nothing.
  InstallKillTest()
      : TUpdateReleaseTest("kv_installkill",
                           ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path()) {}

  // The old release: the program, the updater and a form dated Old, and a file the new release makes
  // obsolete. The new release, published: program, updater, the form as an archive, a help page in a new
  // folder.
  void SetUp() override {
    TUpdateReleaseTest::SetUp();
    OldRelease();
    Manifest.ObsoleteFiles = "stary.dll";
    Add("", "kvmain", "new program", false);
    Add("", kUpdaterFileName, "new updater", false);
    const std::string archive = (Root / "PIT37.oxr.7z").string();
    // Stored, not compressed: a decoder's dictionary would cost every round more than the rest.
    Write7z(archive, {{"PIT37.oxr", AE_IFREG, "new form"}}, "7zip:compression=copy");
    std::ifstream in(archive, std::ios::binary);
    Add("forms\\", "PIT37.oxr.7z", {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, false);
    Add("html\\", "pomoc.html", "new page", false);
    Publish(Base, Key);
  }
  void OldRelease() {
    fs::remove_all(Program);
    fs::remove_all(Download);
    fs::create_directories(Program + "/forms");
    for (const auto& [name, content] : std::map<std::string, std::string>{{"/kvmain", "old program"},
                                                                          {"/Ulvendor", "old updater"},
                                                                          {"/forms/PIT37.oxr", "old form"},
                                                                          {"/stary.dll", "obsolete"}}) {
      Write(Program + name, content);
      SetFileLocalDate(Program + name, Old);
    }
    ::chmod((Program + "/kvmain").c_str(), 0755);
    ::chmod((Program + "/Ulvendor").c_str(), 0755);
    Stale.Plant(Program);
  }
  // Install files an earlier install left beside the targets of the release (names under the program
  // folder), planted by OldRelease: kept old files of a replaced and a removed file, staged files of a
  // replaced and a removed one.
  ulv::TStaleFiles Stale;
  static ulv::TStaleFiles StaleBesideTargets() {
    return {{{"/forms/.PIT37.oxr.ulv-old", "stale form"},
             {"/.stary.dll.ulv-old", "stale obsolete"},
             {"/.kvmain.ulv-new", "stale program"},
             {"/.stary.dll.ulv-new", "stale staged"}}};
  }
  bool StillStale(const std::string& name) const { return Stale.StillStale(Program, name); }
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The engine with the program's unpacker and the updater run here; step runs before every step of both.
  std::unique_ptr<TAutoupdate> Engine(std::function<void()> step = {}) {
    TAutoupdateServices services;
    services.NewClient = [this] { return std::make_unique<TFakeClient>(Server); };
    services.Unpack = &Unpack7z;
    services.Step = step;
    services.Launch = [this, step](const std::string&, const std::vector<std::string>& arguments, bool) {
      ulv::TRunOptions options;
      options.InstallFolder = Program + "/";
      options.KnownDownloadFolder = Download + "/";
      options.SettleMs = 1;
      options.Restart = false;
      options.Step = ulv::TKillRounds::AsStepHook(step);
      std::string errors;
      return TUpdaterRun{true, true, ulv::Run(arguments, options, errors)};
    };
    auto engine = std::make_unique<TAutoupdate>(std::move(services), Program, Download, Key.PublicHex);
    engine->SetUrl(Base);
    return engine;
  }
  // "old" or "new" when the program folder holds one whole release with both programs runnable, else
  // what it holds (planted stale files that still hold what was planted aside).
  std::string Held() const {
    const bool isNew = Read(Program + "/kvmain") == "new program";
    const std::map<std::string, std::string> release =
        isNew ? std::map<std::string, std::string>{{"/kvmain", "new program"},
                                                   {"/Ulvendor", "new updater"},
                                                   {"/forms/PIT37.oxr", "new form"},
                                                   {"/html/pomoc.html", "new page"}}
              : std::map<std::string, std::string>{{"/kvmain", "old program"},
                                                   {"/Ulvendor", "old updater"},
                                                   {"/forms/PIT37.oxr", "old form"},
                                                   {"/stary.dll", "obsolete"}};
    std::map<std::string, std::string> held;
    for (const auto& e : fs::recursive_directory_iterator(Program)) {
      const std::string name = e.path().string().substr(Program.size());
      if (!e.is_directory() && !StillStale(name)) held[name] = Read(e.path().string());
    }
    if (held != release || (!isNew && fs::exists(Program + "/html"))) {
      std::string listing = "mixed:\n";
      for (const auto& [name, content] : held) listing += name + " = " + content + "\n";
      return listing;
    }
    for (const char* program : {"/kvmain", "/Ulvendor"}) {
      struct stat st {};
      if (::stat((Program + program).c_str(), &st) != 0 || (st.st_mode & 0777) != 0755)
        return std::string(program) + " is not runnable";
    }
    return isNew ? "new" : "old";
  }
};

TEST_F(InstallKillTest, AnUpdateKilledAtAnyStepLeavesOneWholeReleaseAndTheNextOneInstallsTheNew) {
  // The release is fetched and compared once; each round's worker downloads and applies it from there.
  std::function<void()> kill;
  auto killed = Engine([&kill] { kill(); });
  ASSERT_TRUE(killed->OpenUpdateServer(true));
  ulv::TKillRounds rounds([&](int step) {
    kill = ulv::TKillRounds::KillBefore(step);
    return killed->PerformUpdate(true) ? 0 : 1;
  });
  auto next = Engine();
  ASSERT_TRUE(next->OpenUpdateServer(true));
  int kills = 0, old = 0, finished = 0;
  for (const bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "beside stale files" : "a clean program folder");
    Stale = stale ? StaleBesideTargets() : ulv::TStaleFiles{};
    for (int step = 1; step < 1000; ++step) {
      OldRelease();
      const int status = rounds.Run(step);
      if (!ulv::TKillRounds::Killed(status)) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;  // the last round ran through
        break;
      }
      ++kills;
      SCOPED_TRACE("killed before step " + std::to_string(step));
      // The program's next start.
      const TInstallRecovery recovery = FinishInterruptedInstall(Program).State;
      ASSERT_NE(recovery, TInstallRecovery::Busy);
      const std::string held = Held();
      ASSERT_TRUE(held == "old" || held == "new") << held;
      (held == "old" ? old : finished)++;
      for (const auto& e : fs::recursive_directory_iterator(Program)) {
        const std::string name = e.path().filename().string();
        if (StillStale(e.path().string().substr(Program.size()))) continue;
        ASSERT_TRUE(name.find(".ulv") == std::string::npos && name.rfind(".ulvendor", 0) != 0) << name;
      }
      // Its next update (the release as compared with the old one; every few rounds: the update is the
      // same from any whole old release).
      if (held == "old" && step % 4 == 0) {
        ASSERT_TRUE(next->PerformUpdate(true)) << next->LastError;
        ASSERT_EQ(Held(), "new");
      }
      // The new release's files carry its date, and none of the stale files is left beside them.
      if (Held() == "new") {
        EXPECT_NEAR(FileLocalDate(Program + "/forms/PIT37.oxr"), New, 1.0 / 86400000.0);
        EXPECT_EQ(Stale.Left(Program), "");
      }
    }
  }
  EXPECT_GE(kills, 100);
  EXPECT_GT(old, 0);
  EXPECT_GT(finished, 0);
}

TEST_F(InstallKillTest, InstalledFilesKeepTheReleasesDatesAndModesSoALaterReleaseIsOffered) {
  // Release 2 dated two hours ago and release 3 half an hour ago, both before the install.
  const std::string probe = (Root / "now").string();
  Write(probe, "");
  const TDateTime now = FileLocalDate(probe);
  for (int i = 0; i < Manifest.FileCount(); ++i) Manifest.GetFile(i).ModificationDate = now - 2.0 / 24;
  TAUItem& tool = Add("", "kvtool", "a new program", false);
  tool.SetParam(kExecutableParam, "-1");
  tool.ModificationDate = now - 2.0 / 24;
  Publish(Base, Key);
  auto engine = Engine();
  ASSERT_TRUE(engine->OpenUpdateServer(true));
  ASSERT_TRUE(engine->PerformUpdate(true)) << engine->LastError;
  EXPECT_NEAR(FileLocalDate(Program + "/kvmain"), now - 2.0 / 24, 1.0 / 86400000.0);
  EXPECT_NEAR(FileLocalDate(Program + "/forms/PIT37.oxr"), now - 2.0 / 24, 1.0 / 86400000.0);
  const struct {
    const char* Name;
    unsigned Mode;
  } modes[] = {{"/kvmain", 0755}, {"/Ulvendor", 0755}, {"/kvtool", 0755}, {"/forms/PIT37.oxr", 0644},
               {"/html/pomoc.html", 0644}};
  for (const auto& m : modes)
    EXPECT_EQ(static_cast<unsigned>(fs::status(Program + m.Name).permissions() & fs::perms::all), m.Mode) << m.Name;

  TAUItem& form = *Manifest.GetFile("html\\", "pomoc.html");
  form.ModificationDate = now - 0.5 / 24;
  Publish(Base, Key);
  ASSERT_TRUE(engine->OpenUpdateServer(true));
  ASSERT_EQ(engine->ModifiedFiles().size(), 1u);
  EXPECT_EQ(engine->ModifiedFiles()[0].Name, "pomoc.html");
}

}  // namespace
}  // namespace kv
