// The page-file storage under the power-cut model (StoragePowerCut.h): a hundred updates, each saved,
// checkpointed every few KiB, with a close and a reopen halfway, recorded on an in-memory disk; at every
// sync boundary the disk is rebuilt as a power cut may leave it (later writes lost, kept, torn, or kept
// but the first page of each file; the folder as its last sync left it), and the database must open
// without damage holding every save acknowledged before the cut; so must a new database created beside a
// stray log, and saves in the checked form over a log committed in the framed form. The model itself must
// catch a storage that leaves out one sync.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/StorageTree.h"
#include "storage/tests/StorageCheck.h"
#include "storage/tests/StoragePowerCut.h"
#include "storage/tests/StorageWorkload.h"

namespace kv {
namespace {

using StoragePowerCut::TCutManner;
using StoragePowerCut::TPowerCutDisk;
using StorageWorkload::Apply;
using StorageWorkload::Digest;
using StorageWorkload::TNodeSpec;

constexpr const char* kPageFile = "pc/books.oxn";
constexpr uint32_t kMeta = 9;  // a root whose record every update rewrites

// The database on Disk as the workload runs it: saved by the caller, checkpointed every few KiB of frames.
std::unique_ptr<TStorageTree> OpenOn(IStorageIO& disk) {
  auto tree = std::make_unique<TStorageTree>("books", kPageFile, nullptr, &disk);
  tree->SetSaveInterval(0);
  tree->SetCheckpointBytes(6 << 10);
  return tree;
}

// Saves updates on Disk, each one saved and then marked with the number of saves acknowledged; States[k]
// is the state after k of them (0: the new database). Roots 1-3 and the meta node come first; then nodes
// are added under the roots and under their children (with references to the roots), rewritten, moved and
// deleted at random, with an update of a dozen large records every 20th (a frame that passes the bound
// alone). The database is closed and opened again halfway.
void RunWorkload(TPowerCutDisk& disk, int saves, std::vector<std::string>& states) {
  std::unique_ptr<TStorageTree> tree = OpenOn(disk);
  if (::testing::Test::HasFatalFailure()) return;
  states = {Digest(*tree)};
  disk.Mark(0);
  std::mt19937 rng(51);
  std::map<uint32_t, uint32_t> parentOf;  // the nodes below the roots
  const std::vector<uint32_t> roots = {1, 2, 3};
  uint32_t next = 100;
  auto pick = [&](const std::vector<uint32_t>& from) { return from[rng() % from.size()]; };
  auto level = [&](int depth) {
    std::vector<uint32_t> at;
    for (const auto& [n, parent] : parentOf)
      if ((depth == 1) == (std::find(roots.begin(), roots.end(), parent) != roots.end())) at.push_back(n);
    return at;
  };
  auto add = [&](std::vector<TNodeSpec>& update, size_t count, size_t blob) {
    std::vector<uint32_t> parents = level(1);
    parents.insert(parents.end(), roots.begin(), roots.end());
    for (size_t i = 0; i < count; ++i) {
      const uint32_t parent = pick(parents), n = next++;
      update.push_back({n, parent, rng() % 3 == 0 ? std::vector<uint32_t>{pick(roots)} : std::vector<uint32_t>{},
                        false, blob != 0 ? blob + rng() % 900 : rng() % 400});
      parentOf[n] = parent;
    }
  };
  for (int save = 1; save <= saves; ++save) {
    if (save == saves / 2) {
      tree.reset();
      tree = OpenOn(disk);
    }
    std::vector<TNodeSpec> update = {{kMeta, 0, {}, false, size_t(16 + save % 50)}};
    const std::vector<uint32_t> first = level(1), second = level(2);
    const uint32_t kind = rng() % 20;
    if (save == 1) {
      for (uint32_t root : roots) update.push_back({root, 0});
    } else if (save % 20 == 0) {
      add(update, 12, 600);
    } else if (kind < 5 || first.size() < 4) {
      add(update, 1 + rng() % 3, 0);
    } else if (kind < 10) {
      for (int i = 0; i < 2; ++i) {
        const uint32_t n = pick(!second.empty() && rng() % 2 == 0 ? second : first);
        update.push_back({n, parentOf[n], {}, false, rng() % 800});
      }
    } else if (kind < 13) {
      // A child moves to another child of a root, or a child of a root (with its own) to another root.
      if (!second.empty() && first.size() > 1 && rng() % 2 == 0) {
        const uint32_t n = pick(second);
        parentOf[n] = pick(first);
        update.push_back({n, parentOf[n]});
      } else {
        const uint32_t n = pick(first);
        parentOf[n] = pick(roots);
        update.push_back({n, parentOf[n]});
      }
    } else {
      const uint32_t n = !second.empty() && rng() % 2 != 0 ? pick(second) : pick(first);
      update.push_back({n, parentOf[n], {}, true});
      for (uint32_t child : second)
        if (parentOf[child] == n) parentOf.erase(child);
      parentOf.erase(n);
    }
    Apply(*tree, update);
    if (::testing::Test::HasFatalFailure()) return;
    tree->Save();
    disk.Mark(save);
    states.push_back(Digest(*tree));
  }
}

// What a rebuilt disk opens as: the state it holds, or why it cannot be opened or read or why its page
// file is unsound. Sound: the page files already found sound.
struct TOutcome {
  std::string State, Problem;
};
TOutcome OpenRebuilt(TPowerCutDisk& disk, std::set<size_t>& sound) {
  TOutcome outcome;
  try {
    {
      std::unique_ptr<TStorageTree> tree = OpenOn(disk);
      outcome.State = Digest(*tree);
    }
    std::vector<uint8_t> pageFile = disk.FileBytes(kPageFile);
    const size_t fingerprint =
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(pageFile.data()), pageFile.size()));
    if (sound.count(fingerprint) == 0) {
      const std::string ownership = StorageCheck::CheckPageOwnership(std::move(pageFile));
      if (!ownership.empty()) outcome.Problem = "pages owned wrongly: " + ownership;
      if (ownership.empty()) sound.insert(fingerprint);
    }
  } catch (const std::exception& e) {
    outcome.Problem = e.what();
  }
  return outcome;
}

// Opens every disk the model rebuilds: "" when each opens without damage holding the state of the saves
// acknowledged before its cut (or of one more, in flight), else the first few failures and their count.
// Disks alike (a cut often leaves what the one before it left) are opened once; Opened receives how many
// were. With EveryTear, each cut is torn at 512 B and at 4 KiB both (for a short record whose few cuts
// matter each).
std::string CheckEveryCut(const TPowerCutDisk& disk, const std::vector<std::string>& states, size_t* opened,
                          bool everyTear = false) {
  std::string failures;
  size_t failed = 0;
  *opened = 0;
  std::unordered_map<size_t, TOutcome> outcomes;  // by the disk's fingerprint
  std::set<size_t> sound;
  // Every cut with its later writes lost, kept, and kept but the first page; torn, in turn at 512 B and at
  // 4 KiB.
  std::vector<TCutManner> always = {TCutManner::Lost, TCutManner::Kept, TCutManner::WithoutFirstPage};
  std::vector<TCutManner> inTurn = {TCutManner::Torn512, TCutManner::Torn4096};
  if (everyTear) {
    always.insert(always.end(), inTurn.begin(), inTurn.end());
    inTurn.clear();
  }
  disk.ForEachCut(always, inTurn, 7, [&](TPowerCutDisk& cut, int64_t mark, const std::string& what) {
    const size_t acknowledged = size_t(std::max<int64_t>(mark, 0));
    auto [at, fresh] = outcomes.try_emplace(cut.Fingerprint());
    if (fresh) {
      at->second = OpenRebuilt(cut, sound);
      ++*opened;
    }
    const TOutcome& outcome = at->second;
    std::string problem = outcome.Problem;
    if (problem.empty() && outcome.State != states[acknowledged] &&
        (acknowledged + 1 >= states.size() || outcome.State != states[acknowledged + 1])) {
      const auto found = std::find(states.begin(), states.end(), outcome.State);
      problem = found == states.end() ? "holds the state of no save"
                                      : "holds the state after save " + std::to_string(found - states.begin());
    }
    if (problem.empty()) return;
    if (++failed <= 6) failures += what + ", " + std::to_string(acknowledged) + " saves acknowledged: " + problem + "\n";
  });
  if (failed > 6) failures += "... " + std::to_string(failed) + " disks in all\n";
  return failures;
}

TEST(StoragePowerCutTest, EveryAcknowledgedSaveSurvivesEveryPowerCutAtEverySyncBoundary) {
  TPowerCutDisk disk;
  std::vector<std::string> states;
  RunWorkload(disk, 100, states);
  ASSERT_FALSE(HasFatalFailure());
  size_t opened = 0;
  EXPECT_EQ(CheckEveryCut(disk, states, &opened), "");
  RecordProperty("DisksOpened", int(opened));
}

// A database deleted by hand left its log with a generation pending; a new database is created beside it
// and saved. Wherever the power goes, the new database opens with its acknowledged saves and never with
// the stray log's: the log set aside before the new page file is published, or still in place for the next
// creation to set aside.
TEST(StoragePowerCutTest, ANewDatabaseBesideAStrayLogNeverTakesItsSaves) {
  std::vector<uint8_t> stray;
  {
    TPowerCutDisk other;
    std::unique_ptr<TStorageTree> tree = OpenOn(other);
    tree->SetCheckpointBytes(uint64_t(1) << 30);
    for (uint32_t n = 1; n <= 6; ++n) {
      Apply(*tree, {{n, uint32_t(n == 1 ? 0 : 1), {}, false, 700}});
      tree->Save();
    }
    stray = other.FileBytes("pc/books.log");  // its frames synced, the tree not closed
    ASSERT_GT(stray.size(), 6u * kStoragePageSize);
  }
  TPowerCutDisk disk;
  {
    std::unique_ptr<IStorageFile> log;
    bool created = false;
    ASSERT_EQ(disk.Open("pc/books.log", kStorageOpenCreate, &log, &created), 0);
    ASSERT_EQ(log->PWrite(stray.data(), stray.size(), 0), 0);
    ASSERT_EQ(log->Sync(false), 0);
    ASSERT_EQ(disk.SyncDirectory("pc"), 0);
  }
  std::vector<std::string> states;
  RunWorkload(disk, 24, states);
  ASSERT_FALSE(HasFatalFailure());
  size_t opened = 0;
  EXPECT_EQ(CheckEveryCut(disk, states, &opened), "");
  RecordProperty("DisksOpened", int(opened));
}

// Saves on Disk in the checked form over a log committed in the framed form; States as RunWorkload's. Three
// saves are kept as frames and checkpointed; then saves are written checked, the first of them over the
// framed header: with the checkpoint bound set to 0, and a generation begun over the checked log between
// them; or, with NoSaltLeft, because the generation that took the largest salt (the page file's mark set one
// below it first) was the last. The database is closed and opened again before the last save.
void RunCheckedOverFramed(TPowerCutDisk& disk, bool noSaltLeft, std::vector<std::string>& states) {
  std::unique_ptr<TStorageTree> tree = OpenOn(disk);
  if (noSaltLeft) {
    tree.reset();
    StorageWorkload::SetMarkBelowTheLargestSalt(disk, kPageFile);
    if (::testing::Test::HasFatalFailure()) return;
    tree = OpenOn(disk);
  }
  const uint64_t checked = noSaltLeft ? uint64_t(1) << 30 : 0;  // the bound of the checked saves
  tree->SetCheckpointBytes(uint64_t(1) << 30);
  states = {Digest(*tree)};
  disk.Mark(0);
  const std::vector<std::vector<TNodeSpec>> updates = {
      {{1, 0}, {2, 0}},
      {{10, 1, {}, false, 700}, {11, 1, {2}}},
      {{12, 2, {}, false, 300}, {10, 1, {}, false, 40}},
      {{13, 1, {1}, false, 900}, {11, 2}},  // the first checked save, over the framed header
      {{14, 2}, {12, 2, {}, true}},
      {{15, 1, {}, false, 500}},            // a generation over the checked log, or checked again
      {{16, 2}, {13, 1, {}, false, 20}},    // with the bound at 0, over the framed header again
      {{17, 1, {2}}, {14, 2, {}, true}},    // after the reopen
  };
  for (size_t save = 1; save <= updates.size(); ++save) {
    if (save == 4 || save == 7) tree->SetCheckpointBytes(checked);
    if (save == 6) tree->SetCheckpointBytes(uint64_t(1) << 30);
    if (save == 8) {
      tree.reset();
      tree = OpenOn(disk);
      tree->SetCheckpointBytes(checked);
    }
    Apply(*tree, updates[save - 1]);
    if (::testing::Test::HasFatalFailure()) return;
    tree->Save();
    const bool framed = save <= 3 || (save == 6 && !noSaltLeft);
    ASSERT_EQ(disk.FileBytes("pc/books.log").at(0), framed ? 4 : 2) << "save " << save;
    if (save == 3 || save == 6) tree->Checkpoint();
    disk.Mark(int64_t(save));
    states.push_back(Digest(*tree));
  }
}

// A save in the checked form over a log committed in the framed form writes its data at offset 14, inside
// the 42 bytes of the framed header. Wherever the power goes, on either road to that save, the database
// opens with every acknowledged save.
TEST(StoragePowerCutTest, CheckedSavesOverACommittedFramedLogSurviveEveryPowerCut) {
  for (const bool noSaltLeft : {false, true}) {
    SCOPED_TRACE(noSaltLeft ? "no salt left" : "the checkpoint bound set to 0");
    TPowerCutDisk disk;
    std::vector<std::string> states;
    RunCheckedOverFramed(disk, noSaltLeft, states);
    ASSERT_FALSE(HasFatalFailure());
    size_t opened = 0;
    EXPECT_EQ(CheckEveryCut(disk, states, &opened, true), "");
    RecordProperty(noSaltLeft ? "DisksOpened, no salt left" : "DisksOpened, bound 0", int(opened));
  }
}

TEST(StoragePowerCutTest, TheModelCatchesAStorageThatLeavesOutOneSync) {
  struct TCase {
    const char* File;
    int Sync;
    const char* What;
  };
  for (const TCase& c : {TCase{".oxn", 1, "the first checkpoint's sync of the page file"},
                         TCase{".log", 4, "the sync of a save's frame"}}) {
    SCOPED_TRACE(c.What);
    TPowerCutDisk disk;
    disk.DropSync(c.File, c.Sync);
    std::vector<std::string> states;
    RunWorkload(disk, 16, states);
    ASSERT_FALSE(HasFatalFailure());
    size_t opened = 0;
    EXPECT_NE(CheckEveryCut(disk, states, &opened), "");
  }
}

}  // namespace
}  // namespace kv
