// The updater with one file operation failing (a folder that cannot be listed, EIO or ENOSPC in one open,
// write, sync, link, rename, unlink or folder made or removed), through the install's step hook: at every
// step of an install (also one begun beside stale files an earlier install left), and of the recovery of an
// install stopped at any step (also one stopped while it was being undone), the run ends with one whole
// release, old or new, and its status says which; what it could not finish stays in the journal and the
// next run finishes it. Then the failures that once left a mixed folder or a false success, by name, the
// stale files an install once took for its own, and the order that makes each removal last.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "updater/UlvendorCore.h"
#include "updater/tests/UlvendorFixture.h"

namespace ulv {
namespace {

namespace fs = std::filesystem;

const char* OpName(TFileOp op) {
  static const char* const names[] = {"list", "open", "write", "sync", "link", "rename", "unlink", "mkdir", "rmdir"};
  return names[static_cast<int>(op)];
}

// A folder cannot be read, a write finds the disk full, anything else an input/output error.
int ErrorOf(TFileOp op) { return op == TFileOp::List ? EACCES : op == TFileOp::Write ? ENOSPC : EIO; }

using TFileFault = TFault<TFileOp>;
using UlvendorFault = UlvendorRelease;

TEST_F(UlvendorFault, EachFailingFileOperationOfAnInstallEndsInOneWholeReleaseWithItsStatus) {
  std::set<TFileOp> failed;
  int rolledBack = 0, warned = 0;
  // Also beside stale files: the install removes them first, and never takes one for its own.
  for (const bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "beside stale files" : "a clean program folder");
    Stale = stale ? StaleBesideTargets() : TStaleFiles{};
    for (int n = 1; n < 1000; ++n) {
      Release();
      const auto seen = std::make_shared<TSeen<TFileOp>>();
      const int status = RunOnce(FailAt<TFileOp>(n, seen, ErrorOf));
      if (!seen->Failed) {
        ASSERT_EQ(status, 0) << Errors;  // the last round ran through
        ASSERT_EQ(Held(), "new");
        ASSERT_EQ(StaleLeft(), "");
        break;
      }
      SCOPED_TRACE("step " + std::to_string(n) + ": " + seen->Trace(OpName(seen->Kind)));
      failed.insert(seen->Kind);
      const std::string cause = std::strerror(seen->Error);
      if (status == 0) {
        // The new release is in place; its clean-up failed, which is a warning (the journal stays unless
        // it was its sync that failed).
        ++warned;
        ASSERT_EQ(Held(true), "new");
        ASSERT_EQ(StaleLeft(), "");
        ASSERT_EQ(Errors.rfind(std::string(kCleanUpFailed) + "\n", 0), 0u) << Errors;
      } else {
        // Nothing of the release is installed, and nothing of the install is left (a stale file the
        // install did not come to stays as it was).
        ++rolledBack;
        ASSERT_EQ(status, 1);
        ASSERT_EQ(Held(), "old");
        ASSERT_EQ(StrayFiles(), "");
        ASSERT_EQ(Errors.rfind(std::string(kCopyFailed) + "\n", 0), 0u) << Errors;
        ASSERT_EQ(Read(Download + "kvmain"), "new program");
      }
      ASSERT_NE(Errors.find(cause), std::string::npos) << Errors;
      // The next run finishes what is left and installs what the download folder still holds.
      ASSERT_EQ(RunOnce({}), 0) << Errors;
      ASSERT_EQ(Errors, "");
      ASSERT_EQ(Held(), "new");
      ASSERT_EQ(StrayFiles(), "");
      ASSERT_EQ(StaleLeft(), "");
    }
  }
  EXPECT_GT(rolledBack, 60);
  EXPECT_GT(warned, 0);
  EXPECT_EQ(failed, (std::set<TFileOp>{TFileOp::List, TFileOp::Open, TFileOp::Write, TFileOp::Sync, TFileOp::Link,
                                      TFileOp::Rename, TFileOp::Unlink, TFileOp::MakeFolder}));
}

TEST_F(UlvendorFault, EachFailingFileOperationOfARecoveryEndsWholeOrLeavesItsJournalForTheNextRun) {
  std::set<TFileOp> failed;
  int rounds = 0, undone = 0, kept = 0;
  SweepRecoveries(
      [&](int n) {
        const auto seen = std::make_shared<TSeen<TFileOp>>();
        std::string message;
        try {
          Recover(Install, FailAt<TFileOp>(n, seen, ErrorOf));
        } catch (const UpdaterError& e) {
          message = e.what();
        }
        if (!seen->Failed) {
          EXPECT_EQ(message, "");
          return false;
        }
        ++rounds;
        SCOPED_TRACE(seen->Trace(OpName(seen->Kind)));
        failed.insert(seen->Kind);
        if (!message.empty()) {
          EXPECT_NE(message.find(std::strerror(seen->Error)), std::string::npos) << message;
          if (JournalKept()) {
            ++kept;  // for the next run
            return true;
          }
        }
        // Ended whole: a committed install whose rename failed undone, or the last sync failed after the
        // journal was removed, or no failure stopped it.
        const std::string held = Held();
        EXPECT_TRUE(held == "old" || held == "new") << held;
        EXPECT_EQ(StrayFiles(), "");
        undone += !message.empty() && held == "old";
        return true;
      },
      [&] { ASSERT_NO_THROW(Recover(Install)); });
  EXPECT_GT(rounds, 200);
  EXPECT_GT(undone, 0);
  EXPECT_GT(kept, 0);
  EXPECT_EQ(failed, (std::set<TFileOp>{TFileOp::Open, TFileOp::Sync, TFileOp::Link, TFileOp::Rename, TFileOp::Unlink,
                                      TFileOp::RemoveFolder}));
}

TEST_F(UlvendorFault, FailuresThatLeftAMixedFolderOrReportedASuccess) {
  const struct {
    const char* What;
    std::vector<TFileFault> Faults;
    bool NeedsRestart;
    int Status;
    std::vector<std::string> Said;  // each found in the run's messages
    const char* Held;               // the release seen, the install's own files aside
    bool JournalKept;
  } cases[] = {
      {"a download sub-folder that cannot be listed stops the install",
       {{TFileOp::List, "update/lib", 1, EACCES}}, false, 1, {kCopyFailed, "update/lib: Permission denied"}, "old",
       false},
      {"so does the download folder itself",
       {{TFileOp::List, "data/update", 1, EACCES}}, false, 1, {kCopyFailed, "update: Permission denied"}, "old",
       false},
      {"a rename back that fails keeps its old file and the journal",
       {{TFileOp::Rename, "forms/.PIT40.oxr.ulv-new"}, {TFileOp::Rename, "forms/.PIT37.oxr.ulv-old"}}, false, 1,
       {kCopyFailed, "forms/PIT40.oxr: Input/output error\n", "forms/PIT37.oxr: Input/output error"}, "mixed", true},
      {"a kept old file that cannot be removed is a warning of an installed release",
       {{TFileOp::Unlink, ".Ulvendor.ulv-old"}}, false, 0, {kCleanUpFailed, ".Ulvendor.ulv-old: Input/output error"},
       "new", true},
      {"the first unlink failing and then a write, with a second try",
       {{TFileOp::Unlink, ""}, {TFileOp::Write, "", 13, ENOSPC}}, true, 0, {kCleanUpFailed, "Input/output error"},
       "new", true},
      {"a second try finishes the first one's rollback before it installs",
       {{TFileOp::Rename, ".kvmain.ulv-new"}, {TFileOp::Unlink, "forms/PIT40.oxr"}, {TFileOp::Write, ".kvmain.ulv-new", 2, ENOSPC}},
       true, 1, {kUpdateFailed, ".kvmain.ulv-new: No space left on device"}, "old", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Release();
    TRunOptions options = Options();
    options.Step = Failing(c.Faults);
    Errors.clear();
    EXPECT_EQ(ulv::Run(Arguments(Ended, c.NeedsRestart), options, Errors), c.Status) << Errors;
    for (const std::string& said : c.Said) EXPECT_NE(Errors.find(said), std::string::npos) << Errors;
    const std::string held = Held(true);
    EXPECT_EQ(held.substr(0, 5), c.Held) << held;
    EXPECT_EQ(JournalKept(), c.JournalKept);
    if (!c.JournalKept) {
      EXPECT_EQ(StrayFiles(), "");
      EXPECT_EQ(Read(Download + "kvmain"), "new program");  // kept for another try
    }
    if (c.Held == std::string("mixed")) {
      // The form that could not go back keeps its old copy, and the next run puts it back.
      EXPECT_EQ(Read(Install + "forms/.PIT37.oxr.ulv-old"), "old form");
      ASSERT_NO_THROW(Recover(Install));
      EXPECT_EQ(Held(), "old");
    }
    // The next run ends with the new release whole.
    EXPECT_EQ(RunOnce({}), 0) << Errors;
    EXPECT_EQ(Held(), "new");
    EXPECT_EQ(StrayFiles(), "");
  }

  // A damaged journal says which file it is and what the user can do; nothing is changed.
  Release();
  Write(Install + kJournalName, "KALVOR-INSTALL-JOURNAL 1\nstate maybe\nend 0\n");
  EXPECT_EQ(RunOnce({}), 1);
  EXPECT_EQ(Errors.rfind(std::string(kRecoverFailed) + "\n" + Install + kJournalName + ": uszkodzony dziennik", 0), 0u)
      << Errors;
  EXPECT_NE(Errors.find(".ulv-old"), std::string::npos) << Errors;
  EXPECT_NE(Errors.find("usuń ten plik dziennika"), std::string::npos) << Errors;
  EXPECT_EQ(Held(true), "old");
  EXPECT_TRUE(JournalKept());
}

TEST_F(UlvendorFault, AStaleFileBesideATargetIsNeverTakenForTheInstallsOwn) {
  // Left by an install whose damaged journal the user removed, or by a clean-up whose removal in a
  // sub-folder a power cut undid. The release's renames run Ulvendor, forms/PIT37.oxr, forms/PIT40.oxr,
  // html/pomoc.html, kvmain, lib/libkv.so, then the removal of stary.dll.
  const std::vector<TFileFault> none;
  const std::vector<TFileFault> beforeAnyRename = {{TFileOp::Write, ".kvmain.ulv-new", 1, ENOSPC}};
  const std::vector<TFileFault> afterTheFirstRename = {{TFileOp::Rename, ".kvmain.ulv-new"}};
  const struct {
    const char* What;
    TStaleFiles Stale;
    std::vector<TFileFault> Faults;
  } cases[] = {
      {"a kept old file of a replaced file, the install failing before any rename",
       {{{"forms/.PIT37.oxr.ulv-old", "stale form"}}}, beforeAnyRename},
      {"a kept old file of a replaced file, the install failing after its first rename",
       {{{"forms/.PIT37.oxr.ulv-old", "stale form"}}}, afterTheFirstRename},
      {"a kept old file of a new file, the install failing after its first rename",
       {{{"forms/.PIT40.oxr.ulv-old", "stale form 40"}}}, afterTheFirstRename},
      {"a kept old file of a removed file", {{{".stary.dll.ulv-old", "stale obsolete"}}}, none},
      {"a kept old file of a removed file, the install failing after its first rename",
       {{{".stary.dll.ulv-old", "stale obsolete"}}}, afterTheFirstRename},
      {"a staged file beside a removed file", {{{".stary.dll.ulv-new", "stale staged"}}}, none},
      {"a staged file beside a removed file, the install failing after its first rename",
       {{{".stary.dll.ulv-new", "stale staged"}}}, afterTheFirstRename},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Stale = c.Stale;
    Release();
    const bool fails = !c.Faults.empty();
    EXPECT_EQ(RunOnce(Failing(c.Faults)), fails ? 1 : 0) << Errors;
    // One whole release, the one the status says, and neither the stale file nor anything of the install.
    EXPECT_EQ(Held(), fails ? "old" : "new");
    EXPECT_EQ(StaleLeft(), "");
    EXPECT_EQ(StrayFiles(), "");
    EXPECT_FALSE(JournalKept());
    if (fails) {
      EXPECT_EQ(Errors.rfind(std::string(kCopyFailed) + "\n", 0), 0u) << Errors;
      EXPECT_EQ(RunOnce({}), 0) << Errors;
      EXPECT_EQ(Held(), "new");
    }
  }

  // One that cannot be removed refuses the install, named, before anything is changed.
  Stale = {};
  Release();
  std::filesystem::create_directories(Install + ".kvmain.ulv-old");
  Write(Install + ".kvmain.ulv-old/inside", "in the way");
  EXPECT_EQ(RunOnce({}), 1);
  EXPECT_EQ(Errors.rfind(std::string(kCopyFailed) + "\n" + Install + ".kvmain.ulv-old: ", 0), 0u) << Errors;
  EXPECT_FALSE(JournalKept());
  EXPECT_EQ(Read(Install + "kvmain"), "old program");
  EXPECT_EQ(Read(Download + "kvmain"), "new program");
  std::filesystem::remove_all(Install + ".kvmain.ulv-old");
  EXPECT_EQ(Held(), "old");
  EXPECT_EQ(RunOnce({}), 0) << Errors;
  EXPECT_EQ(Held(), "new");
}

// Every file an install or a recovery removes is removed for good before its journal moves on: the
// folder it was removed from is synced before the journal is next written or removed, so no power cut
// brings back a file that a later recovery could take for the install's own.
TEST_F(UlvendorFault, EachRemovalIsSyncedInItsFolderBeforeTheJournalMovesOn) {
  struct TOp {
    TFileOp Kind;
    std::string Path;
  };
  // The removals of the trace whose folder is not synced between them and the journal's next change.
  const auto unsynced = [this](const std::vector<TOp>& trace) {
    std::string out;
    for (size_t i = 0; i < trace.size(); ++i) {
      const std::string& path = trace[i].Path;
      const bool journal = path == Install + kJournalName || path == Install + kJournalTempName;
      if (trace[i].Kind != TFileOp::Unlink || journal) continue;
      const std::string folder = path.substr(0, path.rfind('/') + 1);
      for (size_t j = i + 1; j < trace.size(); ++j) {
        if (trace[j].Kind == TFileOp::Sync && trace[j].Path == folder) break;
        const bool moves = (trace[j].Kind == TFileOp::Rename && trace[j].Path == Install + kJournalTempName) ||
                           (trace[j].Kind == TFileOp::Unlink && trace[j].Path == Install + kJournalName);
        if (moves) {
          out += path + "\n";
          break;
        }
      }
    }
    return out;
  };
  std::vector<TOp> trace;
  const TStepHook record = [&trace](TFileOp op, const std::string& path) {
    trace.push_back({op, path});
    return 0;
  };
  // An install beside stale files, through its clean-up.
  Stale = StaleBesideTargets();
  Release();
  ASSERT_EQ(RunOnce(record), 0) << Errors;
  ASSERT_EQ(Held(), "new");
  EXPECT_EQ(unsynced(trace), "");
  // The recovery of an install stopped before its clean-up.
  Stale = {};
  ASSERT_TRUE(Stopped([](TFileOp op, const std::string& path) {
    if (op == TFileOp::Unlink && PathEndsWith(path, kBackupSuffix)) throw TStopped{};
    return 0;
  }));
  trace.clear();
  ASSERT_TRUE(Recover(Install, record));
  ASSERT_EQ(Held(), "new");
  EXPECT_EQ(unsynced(trace), "");
}

}  // namespace
}  // namespace ulv
