// The updater killed at every step of an install (each file staged, written piece by piece, synced,
// renamed, the journal written and removed, the downloads deleted), in a clean program folder and beside
// stale files an earlier install left: after its next start every round holds one whole release, old or new,
// with a runnable program, the updater present and no file of the install left in the program folder (none
// of the stale ones put back), and the run that follows installs the new release.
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

using UlvendorKill = UlvendorRelease;

TEST_F(UlvendorKill, AKilledInstallIsFinishedOrRolledBackByTheNextRun) {
  const pid_t ended = EndedProcess();
  TKillRounds rounds([&](int step) {
    TRunOptions options = Options();
    options.Step = TKillRounds::AsStepHook(TKillRounds::KillBefore(step));
    std::string errors;
    return ulv::Run(Arguments(ended), options, errors);
  });
  int kills = 0, rolledBack = 0, finished = 0;
  // Also beside stale files an earlier install left: a recovery never puts one of them back.
  for (const bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "beside stale files" : "a clean program folder");
    Stale = stale ? StaleBesideTargets() : TStaleFiles{};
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
      if (held == "new") {
        ASSERT_EQ(StaleLeft(), "");
      }
      // Then it installs what the download folder still holds: the new release (every few rounds: the
      // install is the same from any whole release).
      if (step % 4 != 0) continue;
      Errors.clear();
      ASSERT_EQ(ulv::Run(Arguments(ended), Options(), Errors), 0) << Errors;
      ASSERT_EQ(Held(), "new");
      ASSERT_EQ(StrayFiles(), "");
      ASSERT_EQ(StaleLeft(), "");
    }
  }
  EXPECT_GE(kills, 100);
  EXPECT_GT(rolledBack, 0);
  EXPECT_GT(finished, 0);
}

}  // namespace
}  // namespace ulv
