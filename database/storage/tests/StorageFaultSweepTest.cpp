// The every-write fault sweep of the page-file storage: a workload of updates (adds, changes, moves,
// deletes) and its saves runs once for every write and sync it makes, with that write or sync failing, or
// with the process "dying" right after it; each time, reopening the files (with recovery) must give
// exactly the state of the last save that completed, or of the one in progress, never anything between.
// It runs with the checkpoint bound at 0 (each save writes the page file as a checked transaction), with
// the saves kept in the log as frames until an explicit checkpoint, with a bound each frame passes (each
// save a frame, then the page file), and with checked saves over a log committed in the framed form (the
// bound at 0, or no salt left). A second sweep creates a database beside a stray log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "storage/StorageIO.h"
#include "storage/StorageTree.h"
#include "storage/tests/StorageCheck.h"
#include "storage/tests/StorageWorkload.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

using StorageWorkload::Apply;
using StorageWorkload::Digest;
using TSweepNode = StorageWorkload::TNodeSpec;

// The base state, saved before the sweep: roots 1 and 2, children 10-14 of 1, 20 of 2; 12 refers to 20.
void BaseState(TStorageTree& tree) {
  std::vector<TSweepNode> nodes = {{1, 0}, {2, 0}, {20, 2}};
  for (uint32_t n = 10; n <= 14; ++n) nodes.push_back({n, 1, n == 12 ? std::vector<uint32_t>{20} : std::vector<uint32_t>{}});
  Apply(tree, nodes);
}

// The workload: three updates (new nodes over several list pages and a new root; a record grown over
// pages, a move, a reference changed; deletions that shrink a children list). With SaveEach each is saved
// (a frame of the log each) and a checkpoint follows; without, one save ends them. Saved counts the saves
// that returned; AfterSave runs after each.
void Workload(TStorageTree& tree, bool saveEach, int& saved, const std::function<void()>& afterSave = {}) {
  auto save = [&] {
    tree.Save();
    ++saved;
    if (afterSave) afterSave();
  };
  std::vector<TSweepNode> adds = {{3, 0}};
  for (uint32_t n = 100; n < 120; ++n) adds.push_back({n, 1});
  Apply(tree, adds);
  if (saveEach) save();
  Apply(tree, {{10, 1, {}, false, 1500}, {11, 2}, {12, 1, {100}}});
  if (saveEach) save();
  std::vector<TSweepNode> deletes = {{20, 2, {}, true}, {14, 1, {}, true}};
  for (uint32_t n = 101; n < 111; ++n) deletes.push_back({n, 1, {}, true});
  Apply(tree, deletes);
  save();
  if (saveEach) tree.Checkpoint();
}

class StorageFaultSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("kv-storage-sweep-" + std::to_string(::getpid()));
    fs::remove_all(FDir);
    fs::create_directories(FDir / "base");
    {
      TStorageTree tree("sweep", (FDir / "base" / "sweep.oxn").string());
      tree.SetSaveInterval(0);
      BaseState(tree);
    }
    FBaseState = ReopenedState();
    ASSERT_FALSE(HasFatalFailure());
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::string Path(const char* folder) const { return (FDir / folder / "sweep.oxn").string(); }
  // The work folder holds a fresh copy of the files of From (the saved base files).
  void ResetWork(const char* from = "base") {
    fs::remove_all(FDir / "work");
    fs::copy(FDir / from, FDir / "work");
  }
  // Opens the files of Folder as a restarted process would (recovery included) and describes them; the
  // page ownership check runs on them too.
  std::string ReopenedState(const char* folder = "base") {
    TStorageTree tree("sweep", Path(folder));
    tree.SetSaveInterval(0);
    EXPECT_EQ(StorageCheck::CheckPageOwnership(Path(folder)), "") << folder;
    return Digest(tree);
  }

  fs::path FDir;
  std::string FBaseState;
};

TEST_F(StorageFaultSweepTest, EveryFailedOrLastWriteLeavesTheStateOfACompleteSave) {
  // Where the workload begins: the base files; or, for the checked saves over a log committed in the
  // framed form, those files as a process left them that died after a save kept as a frame and its
  // checkpoint (with no salt left: the page file's mark set one below the largest salt first).
  enum TStart { kBase, kFramed, kLastSalt };
  struct TMode {
    const char* Name;
    uint64_t CheckpointBytes;
    bool SaveEach;
    TStart Start = kBase;
  };
  for (const TMode& mode :
       {TMode{"bound 0", 0, false}, TMode{"frames, then a checkpoint", uint64_t(1) << 30, true},
        TMode{"each frame passes the bound", 1, true},
        TMode{"bound 0, over a log committed in the framed form", 0, false, kFramed},
        TMode{"no salt left, over a log committed in the framed form", uint64_t(1) << 30, false, kLastSalt}}) {
    SCOPED_TRACE(mode.Name);
    auto open = [&](IStorageIO* io) {
      auto tree = std::make_unique<TStorageTree>("sweep", Path("work"), nullptr, io);
      tree->SetSaveInterval(0);
      tree->SetCheckpointBytes(mode.CheckpointBytes);
      return tree;
    };
    const char* from = "base";
    if (mode.Start != kBase) {
      from = "start";
      ResetWork();
      if (mode.Start == kLastSalt) StorageWorkload::SetMarkBelowTheLargestSalt(GetPosixStorageIO(), Path("work"));
      ASSERT_FALSE(HasFatalFailure());
      {
        auto tree = open(nullptr);
        tree->SetCheckpointBytes(uint64_t(1) << 30);
        Apply(*tree, {{4, 0, {}, false, 600}});
        tree->Save();
        tree->Checkpoint();
        fs::remove_all(FDir / from);
        fs::copy(FDir / "work", FDir / from);  // the files as a process that died now left them
      }
      std::ifstream log(FDir / from / "sweep.log", std::ios::binary);
      ASSERT_EQ(log.get(), 4) << "the log committed in the framed form";
      ASSERT_EQ(log.get(), 1);
    }
    // The state after each save (States[0]: before the workload), read on the open tree.
    std::vector<std::string> states;
    ResetWork(from);
    {
      auto tree = open(nullptr);
      states.push_back(Digest(*tree));
      int saved = 0;
      Workload(*tree, mode.SaveEach, saved, [&] {
        states.push_back(Digest(*tree));
        if (mode.Start != kBase) {
          std::ifstream log(FDir / "work" / "sweep.log", std::ios::binary);
          EXPECT_EQ(log.get(), 2) << "the save took the checked form";
        }
      });
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ReopenedState("work"), states.back());
    ASSERT_NE(states.back(), FBaseState);

    // The run without faults: how many writes and syncs the workload makes.
    TFaultStorageIO io;
    ResetWork(from);
    int64_t writes = 0, syncs = 0;
    {
      auto tree = open(&io);
      io.Reset();
      int saved = 0;
      Workload(*tree, mode.SaveEach, saved);
      writes = io.Writes();
      syncs = io.Syncs();
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ReopenedState("work"), states.back());
    ASSERT_GE(writes, 3);
    RecordProperty(std::string("Writes, ") + mode.Name, int(writes));
    RecordProperty(std::string("Syncs, ") + mode.Name, int(syncs));

    enum TFault { kFailWrite, kFailSync, kCrash };
    struct TCase {
      TFault Fault;
      int64_t Count;
    };
    std::vector<TCase> cases;
    for (int64_t n = 1; n <= writes; ++n) cases.push_back({kFailWrite, n});
    for (int64_t n = 1; n <= syncs; ++n) cases.push_back({kFailSync, n});
    for (int64_t n = 0; n <= writes; ++n) cases.push_back({kCrash, n});
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Fault == kFailWrite  ? "failed write "
                               : c.Fault == kFailSync ? "failed sync "
                                                      : "crash after write ") +
                   std::to_string(c.Count));
      ResetWork(from);
      io.Reset();
      bool failed = false;
      int saved = 0;
      {
        auto tree = open(&io);
        io.Reset();
        if (c.Fault == kFailWrite) io.FailWriteAt(c.Count);
        if (c.Fault == kFailSync) io.FailSyncAt(c.Count);
        if (c.Fault == kCrash) io.CrashAfterWrites(c.Count);
        try {
          Workload(*tree, mode.SaveEach, saved);
        } catch (const EStorageIOError&) {
          failed = true;
        }
        ASSERT_FALSE(HasFatalFailure());
        // A process that dies after a failure: nothing more reaches the disk, not even the close's save.
        if (failed && c.Fault != kCrash) io.CrashAfterWrites(io.Writes());
      }
      EXPECT_TRUE(failed || c.Fault == kCrash);
      // The last save that returned is durable; the one that failed (or was cut off) may be too.
      const std::string& last = states[size_t(saved)];
      const std::string& next = states[std::min(size_t(saved) + 1, states.size() - 1)];
      std::string state;
      try {
        state = ReopenedState("work");
      } catch (const OXNException& e) {
        ADD_FAILURE() << "saves returned: " << saved << "; the files do not open: " << e.what();
        continue;
      }
      EXPECT_TRUE(state == last || state == next) << "saves returned: " << saved << "\n" << state;
      // Recovery leaves a file that saves and reopens as it is.
      EXPECT_EQ(ReopenedState("work"), state);
    }
  }
}

// A database created beside the pending log of one deleted by hand, then saved twice, with each write and
// sync of the creation and the saves failing, or the process dying after it: the reopened database holds
// the state of a save that completed (or of the one in progress) and nothing of the stray log's, whose
// bytes stay whole, set aside or still in place for the next creation to set aside.
TEST_F(StorageFaultSweepTest, ACreationBesideAStrayLogFailingAnywhereNeverTakesItsSaves) {
  fs::create_directories(FDir / "stray");
  const std::string strayLog = (FDir / "stray" / "sweep.log").string();
  {
    TFaultStorageIO io;
    TStorageTree tree("sweep", Path("stray"), nullptr, &io);
    tree.SetSaveInterval(0);
    tree.SetCheckpointBytes(uint64_t(1) << 30);
    BaseState(tree);
    tree.Save();
    io.CrashAfterWrites(io.Writes());  // dies with its frames pending
  }
  std::ifstream in(strayLog, std::ios::binary);
  const std::string stray((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(stray.size(), 1000u);
  const std::string workLog = (FDir / "work" / "sweep.log").string();
  auto prepare = [&] {
    fs::remove_all(FDir / "work");
    fs::create_directories(FDir / "work");
    fs::copy_file(strayLog, workLog);
  };
  auto open = [&](IStorageIO* io) {
    auto tree = std::make_unique<TStorageTree>("sweep", Path("work"), nullptr, io);
    tree->SetSaveInterval(0);
    tree->SetCheckpointBytes(uint64_t(1) << 30);
    return tree;
  };
  auto run = [&](IStorageIO* io, std::vector<std::string>* states, int& saved) {
    auto tree = open(io);
    if (states) states->push_back(Digest(*tree));
    Apply(*tree, {{1, 0}, {5, 1, {}, false, 900}});
    tree->Save();
    ++saved;
    if (states) states->push_back(Digest(*tree));
    Apply(*tree, {{6, 1}, {5, 1, {}, true}});
    tree->Save();
    ++saved;
    if (states) states->push_back(Digest(*tree));
  };
  // The states after the creation and after each save; the writes and syncs they take.
  std::vector<std::string> states;
  TFaultStorageIO io;
  prepare();
  int saved = 0;
  run(&io, &states, saved);
  const int64_t writes = io.Writes(), syncs = io.Syncs();
  ASSERT_GE(writes, 3);
  auto strayKept = [&] {
    for (const std::string& name : {workLog, workLog + ".1"}) {
      std::ifstream log(name, std::ios::binary);
      if (std::string((std::istreambuf_iterator<char>(log)), {}) == stray) return true;
    }
    return false;
  };
  enum TFault { kFailWrite, kFailSync, kCrash };
  for (TFault fault : {kFailWrite, kFailSync, kCrash}) {
    for (int64_t n = fault == kCrash ? 0 : 1; n <= (fault == kFailSync ? syncs : writes); ++n) {
      SCOPED_TRACE(std::string(fault == kFailWrite ? "failed write " : fault == kFailSync ? "failed sync " : "crash after write ") +
                   std::to_string(n));
      prepare();
      io.Reset();
      if (fault == kFailWrite) io.FailWriteAt(n);
      if (fault == kFailSync) io.FailSyncAt(n);
      if (fault == kCrash) io.CrashAfterWrites(n);
      saved = 0;
      try {
        run(&io, nullptr, saved);
      } catch (const OXNException&) {
      }
      if (!io.Crashed()) io.CrashAfterWrites(io.Writes());
      EXPECT_TRUE(strayKept()) << "the stray log's bytes are lost";
      const std::string state = ReopenedState("work");
      const size_t last = size_t(std::max(saved, 0));
      EXPECT_TRUE(state == states[last] || state == states[std::min(last + 1, states.size() - 1)])
          << "saves returned: " << saved << "\n" << state;
      EXPECT_TRUE(strayKept()) << "the reopen lost the stray log's bytes";
    }
  }
}

}  // namespace
}  // namespace kv
