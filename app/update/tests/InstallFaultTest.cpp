// The program's recovery at its start with one file operation failing (EIO, or ENOSPC in a write), over
// the journals the updater leaves when it is stopped at any step of an install (also while it undoes one
// whose rename failed): each start ends with one whole release, old or new, and says so (a committed install
// undone, a clean-up left for the next start), or keeps the journal and raises; the next start ends whole.
// Once the clean-up has begun, a committed install is never undone. Then the failures that once left a
// mixed folder, by name.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "app/update/InstallJournal.h"
#include "updater/tests/FaultSteps.h"
#include "updater/tests/UlvendorFixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ulv::TFileOp;

const char* OpName(TInstallFileOp op) {
  static const char* const names[] = {"list", "open", "write", "sync", "link", "rename", "unlink", "mkdir", "rmdir"};
  return names[static_cast<int>(op)];
}

int ErrorOf(TInstallFileOp op) { return op == TInstallFileOp::Write ? ENOSPC : EIO; }

class InstallFaultTest : public ulv::UlvendorRelease {
 public:
  // A start's recovery: what it answered, or the message it raised.
  struct TStart {
    TInstallRecoveryResult Result;
    std::string Error;
  };
  TStart Start(const TInstallStepHook& step = {}) {
    try {
      return {FinishInterruptedInstall(Install, step), {}};
    } catch (const EInstallJournalError& e) {
      return {{}, e.what()};
    }
  }
  // An updater hook that stops the install before the first operation op on a path ending in end.
  static ulv::TStepHook StopBefore(TFileOp op, std::string end) {
    return [op, end](TFileOp at, const std::string& path) {
      if (at == op && ulv::PathEndsWith(path, end)) throw ulv::TStopped{};
      return 0;
    };
  }
};

TEST_F(InstallFaultTest, EachFailingFileOperationOfTheRecoveryAtStartEndsWholeOrKeepsTheJournalForTheNextStart) {
  std::set<TInstallFileOp> failed;
  int rounds = 0, undone = 0, warned = 0, kept = 0;
  SweepRecoveries(
      [&](int n) {
        const auto seen = std::make_shared<ulv::TSeen<TInstallFileOp>>();
        const TStart start = Start(ulv::FailAt<TInstallFileOp>(n, seen, ErrorOf));
        if (!seen->Failed) {
          EXPECT_EQ(start.Error, "");
          EXPECT_EQ(start.Result.Message, "");
          return false;
        }
        ++rounds;
        SCOPED_TRACE(seen->Trace(OpName(seen->Kind)));
        failed.insert(seen->Kind);
        const std::string cause = std::strerror(seen->Error);
        if (!start.Error.empty()) {
          // Kept for the next start (or the last sync failed, after the journal was removed).
          EXPECT_EQ(start.Error.rfind(kInstallRecoveryError, 0), 0u) << start.Error;
          EXPECT_NE(start.Error.find(cause), std::string::npos) << start.Error;
          kept += JournalKept();
        } else if (start.Result.State == TInstallRecovery::RolledBack) {
          EXPECT_EQ(Held(), "old");
          EXPECT_EQ(StrayFiles(), "");
          if (!start.Result.Message.empty()) {
            // A committed install undone because a rename failed: said with its cause.
            ++undone;
            EXPECT_EQ(start.Result.Message.rfind(kInstallRecoveryError, 0), 0u);
            EXPECT_NE(start.Result.Message.find(cause), std::string::npos);
            EXPECT_NE(start.Result.Message.find(kInstallRolledBack), std::string::npos);
          }
        } else {
          // The new release is whole; its clean-up failed and is left for the next start.
          ++warned;
          EXPECT_EQ(start.Result.State, TInstallRecovery::Finished);
          EXPECT_EQ(Held(true), "new");
          EXPECT_EQ(start.Result.Message.rfind(kInstallCleanUpFailed, 0), 0u) << start.Result.Message;
          EXPECT_NE(start.Result.Message.find(cause), std::string::npos);
        }
        return true;
      },
      [&] {
        // The next start ends whatever is left, without a word.
        const TStart next = Start();
        EXPECT_EQ(next.Error, "");
        EXPECT_EQ(next.Result.Message, "");
      });
  EXPECT_GT(rounds, 200);
  EXPECT_GT(undone, 0);
  EXPECT_GT(warned, 0);
  EXPECT_GT(kept, 0);
  EXPECT_EQ(failed, (std::set<TInstallFileOp>{TInstallFileOp::Open, TInstallFileOp::Sync, TInstallFileOp::Link,
                                             TInstallFileOp::Rename, TInstallFileOp::Unlink,
                                             TInstallFileOp::RemoveFolder}));
}

TEST_F(InstallFaultTest, AKeptOldFileThatCannotBeRemovedAtStartLeavesTheNewReleaseAndSaysSo) {
  // The updater was stopped before its first removal of a kept old file: every rename is made.
  ASSERT_TRUE(Stopped(StopBefore(TFileOp::Unlink, ".Ulvendor.ulv-old")));
  const TStart start = Start(ulv::Failing<TInstallFileOp>({{TInstallFileOp::Unlink, ".Ulvendor.ulv-old"}}));
  EXPECT_EQ(start.Error, "");
  EXPECT_EQ(start.Result.State, TInstallRecovery::Finished);
  EXPECT_EQ(start.Result.Message, std::string(kInstallCleanUpFailed) + Install +
                                     ".Ulvendor.ulv-old: Input/output error\n" + kInstallCleanUpAdvice + Install +
                                     kInstallJournalName);
  EXPECT_EQ(Held(true), "new");
  EXPECT_TRUE(JournalKept());
  // The next start finishes the clean-up.
  const TStart next = Start();
  EXPECT_EQ(next.Result.State, TInstallRecovery::Finished);
  EXPECT_EQ(next.Result.Message, "");
  EXPECT_EQ(Held(), "new");
  EXPECT_EQ(StrayFiles(), "");
}

TEST_F(InstallFaultTest, ARenameBackThatFailsAtStartKeepsItsOldFileAndTheJournalForTheNextStart) {
  // The updater was stopped before it put the new PIT40 in place; at the start that rename fails, and so
  // does the rename that puts the old PIT37 back.
  ASSERT_TRUE(Stopped(StopBefore(TFileOp::Rename, "forms/.PIT40.oxr.ulv-new")));
  const TStart start = Start(ulv::Failing<TInstallFileOp>(
      {{TInstallFileOp::Rename, "forms/.PIT40.oxr.ulv-new"}, {TInstallFileOp::Rename, "forms/.PIT37.oxr.ulv-old"}}));
  EXPECT_EQ(start.Error, std::string(kInstallRecoveryError) + Install + "forms/PIT40.oxr: Input/output error\n" +
                             Install + "forms/PIT37.oxr: Input/output error");
  EXPECT_EQ(Read(Install + "forms/.PIT37.oxr.ulv-old"), "old form");
  EXPECT_EQ(Read(Install + kInstallJournalName).find("\nstate rollback\n"), 24u);
  // The next start finishes the rollback: the old release, not a finished install over a mixed folder.
  const TStart next = Start();
  EXPECT_EQ(next.Error, "");
  EXPECT_EQ(next.Result.State, TInstallRecovery::RolledBack);
  EXPECT_EQ(Held(), "old");
  EXPECT_EQ(StrayFiles(), "");
}

TEST_F(InstallFaultTest, ADamagedJournalNamesItsFileAndWhatTheUserCanDoAndChangesNothing) {
  Release();
  Write(Install + ".kvmain.ulv-old", "old program");
  Write(Install + kInstallJournalName, "KALVOR-INSTALL-JOURNAL 1\nstate commit\nP 1 kvmain\nend 7\n");
  const TStart start = Start();
  EXPECT_EQ(start.Error, std::string(kInstallRecoveryError) + Install + kInstallJournalName + ": " + kInstallJournalDamaged);
  EXPECT_EQ(Read(Install + ".kvmain.ulv-old"), "old program");
  EXPECT_EQ(Held(true), "old");
  EXPECT_TRUE(JournalKept());
}

}  // namespace
}  // namespace kv
