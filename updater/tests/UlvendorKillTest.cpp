// The updater killed at every step of an install (each file staged, written piece by piece, synced,
// renamed, the journal written and removed, the downloads deleted): after its next start every round holds
// one whole release, old or new, with a runnable program, the updater present and no file of the install
// left in the program folder, and the run that follows installs the new release.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "updater/UlvendorCore.h"
#include "updater/tests/KillRounds.h"
#include "updater/tests/UlvendorFixture.h"

namespace ulv {
namespace {

namespace fs = std::filesystem;

class UlvendorKill : public UlvendorFolders {
 public:
  // The rounds run in memory where the system has it: a kill test is about the order of the steps, and
  // a sync there costs nothing.
  UlvendorKill() {
    if (::access("/dev/shm", W_OK) != 0) return;
    Root = fs::path("/dev/shm") / ("kv_ulvendor_kill_" + std::to_string(::getpid()));
    Install = (Root / "program").string() + "/";
    Download = (Root / "data" / "update").string() + "/";
  }
  // A library larger than the updater's copy buffer, so that it is written in pieces.
  const std::string NewLibrary = std::string(200 * 1024, 'L');

  // The old release in the program folder, the new one in the download folder.
  void Release() {
    SetUp();
    Write(Install + "Ulvendor", "old updater");
    Write(Install + "stary.dll", "obsolete");
    Write(Install + "lib/libkv.so", "old library");
    ::chmod((Install + "kvmain").c_str(), 0755);
    ::chmod((Install + "Ulvendor").c_str(), 0755);
    Write(Download + "kvmain", "new program");
    Write(Download + "Ulvendor", "new updater");
    ::chmod((Download + "Ulvendor").c_str(), 0755);
    Write(Download + "forms/PIT37.oxr", "new form");
    Write(Download + "forms/PIT40.oxr", "new form 40");
    Write(Download + "html/pomoc.html", "new page");
    Write(Download + "lib/libkv.so", NewLibrary);
    Write(Download + kRemoveListName, "stary.dll\n");
  }
  // "old" or "new" when the program folder holds one whole release, else what it holds.
  std::string Held() const {
    const std::map<std::string, std::string> oldRelease = {{"kvmain", "old program"},
                                                           {"Ulvendor", "old updater"},
                                                           {"forms/PIT37.oxr", "old form"},
                                                           {"lib/libkv.so", "old library"},
                                                           {"stary.dll", "obsolete"}};
    const std::map<std::string, std::string> newRelease = {{"kvmain", "new program"},
                                                           {"Ulvendor", "new updater"},
                                                           {"forms/PIT37.oxr", "new form"},
                                                           {"forms/PIT40.oxr", "new form 40"},
                                                           {"html/pomoc.html", "new page"},
                                                           {"lib/libkv.so", NewLibrary}};
    std::map<std::string, std::string> held;
    for (const auto& e : fs::recursive_directory_iterator(Install))
      if (!e.is_directory()) held[e.path().string().substr(Install.size())] = Read(e.path().string());
    const bool isNew = held == newRelease;
    if (!isNew && (held != oldRelease || fs::exists(Install + "html"))) return "mixed:\n" + Listing(Install);
    for (const char* program : {"kvmain", "Ulvendor"}) {
      struct stat st {};
      if (::stat((Install + program).c_str(), &st) != 0 || (st.st_mode & 0777) != 0755)
        return std::string(program) + " is not runnable";
    }
    return isNew ? "new" : "old";
  }
  std::vector<std::string> Arguments(pid_t ended) const {
    return {std::to_string(ended), Install + "kvmain", "0", "-1", Download, "NO_SERVICE"};
  }
};

TEST_F(UlvendorKill, AKilledInstallIsFinishedOrRolledBackByTheNextRun) {
  const pid_t ended = EndedProcess();
  TKillRounds rounds([&](int step) {
    TRunOptions options = Options();
    options.Step = TKillRounds::KillBefore(step);
    std::string errors;
    return ulv::Run(Arguments(ended), options, errors);
  });
  int kills = 0, rolledBack = 0, finished = 0;
  for (int step = 1; step < 1000; ++step) {
    Release();
    const int status = rounds.Run(step);
    if (!TKillRounds::Killed(status)) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;  // the last round ran through
      break;
    }
    ++kills;
    SCOPED_TRACE("killed before step " + std::to_string(step));
    // The next start of the updater first finishes or rolls back what the journal says.
    Recover(Install);
    const std::string held = Held();
    ASSERT_TRUE(held == "old" || held == "new") << held;
    (held == "old" ? rolledBack : finished)++;
    ASSERT_EQ(StrayFiles(), "");
    // Then it installs what the download folder still holds: the new release (every few rounds: the
    // install is the same from any whole release).
    if (step % 4 != 0) continue;
    Errors.clear();
    ASSERT_EQ(ulv::Run(Arguments(ended), Options(), Errors), 0) << Errors;
    ASSERT_EQ(Held(), "new");
    ASSERT_EQ(StrayFiles(), "");
  }
  EXPECT_GE(kills, 50);
  EXPECT_GT(rolledBack, 0);
  EXPECT_GT(finished, 0);
}

}  // namespace
}  // namespace ulv
