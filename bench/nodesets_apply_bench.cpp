// Applying and editing in node sets, side by side with SQLite 3.
// BM_Apply10k_* / BM_EditApply10k_*: one node set holds the 10,000 children of a folder, and 20 other
// children sets of the same folder (each with a counting observer) are registered on the same cache. Every
// node is edited (BeginEdit - lock and clone - and one field write) and the set applies all of them in one
// ApplyUpdates (unlocking); the other 20 sets hear of the 10,000 updated nodes and flush them to their
// observers. EditApply10k times the edits and the apply, the same work as SQLite's; ApplyAloneAfterUntimedEdits10k
// times the apply alone (its edits made untimed before it), beside SQLite's whole work. Beside them the same rows
// in SQLite (keyed by the GUID, with a parent index; WAL, a 256 MB page cache) take 10,000 UPDATEs of the
// same field in one transaction. The two take turns in pairs (bench/Paired.h) at equal durability, in two
// modes: EachSaved saves (durable in the redo log) after every apply against SQLite synchronous=FULL; SaveInterval
// leaves the saving to the storage's thread once a second, as the program opens its page files, against
// SQLite synchronous=OFF. Each turn's 10,000 amounts are compared between the tree and SQLite's rows.
// BM_NodeSet_EditFlush: a set of 20,000 visible nodes with one observer; N nodes are edited one by one (one
// field each) and the pending changes are flushed (forced) after every edit; per_edit shows how far from
// linear.
// KV_NODESETS_BENCH_DIR sets the folder of the page file and the SQLite file (default the temp folder).
//
// Figures of the rework of the apply path (Release, under other builds' load; each side run by itself,
// SQLite at synchronous=NORMAL, medians of 15 repetitions; "before" is the build before the rework):
//   Apply10k      before: ratio 2.11 and 2.02 (node set 68.3 / 59.7 ms, SQLite 32.6 / 28.4 ms)
//                 after:  ratio 1.02 and 0.97 (node set 33.3 / 26.1 ms, SQLite 32.7 / 26.8 ms)
//   EditApply10k  before: ratio 4.01 and 4.01;  after: ratio 2.61 and 2.58
//   EditFlush per_edit     before: 7.1 / 6.9 us (10,000 edits);  after: 5.2 / 5.1 us
// What the apply gained by: the other sets share one notice of the updated nodes (nodesets/UpdatedNodes.h),
// the applying set takes the cache's nodes for all its clones in one pass, the storage reads each record
// and its references straight from the update packet, keeps record pages among its clean pages, looks the
// nodes up under one hold of its locks and keeps its lock table in a flat array. The paired figures at
// equal durability are in docs/benchmarks.md.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchPageFile.h"
#include "bench/Paired.h"
#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/Node.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNParams.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetNotifier.h"
#include "storage/StorageTree.h"

namespace kv {

namespace {

namespace fs = std::filesystem;

constexpr int kApplyNodes = 10000;  // children of the applied folder
constexpr int kOtherSets = 20;      // further sets holding the same children
constexpr int kEditNodes = 20000;   // children of the folder edited one by one
constexpr int32_t kFolderClassID = 9811;
constexpr int32_t kDocClassID = 9812;
constexpr uint32_t kApplyFolder = 1;
constexpr uint32_t kEditFolder = 2;
constexpr uint32_t kApplyFirst = 100;
constexpr uint32_t kEditFirst = 100000;

TGUID BenchID(uint32_t n) { return bench::BenchID(n, 0xC3); }

fs::path BenchDir() {
  const char* env = std::getenv("KV_NODESETS_BENCH_DIR");
  fs::path dir = fs::path(env ? env : fs::temp_directory_path().string()) /
                 ("kv-nodesets-apply-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Counts what one flush after another tells it.
class TCountingObserver : public IObserver {
 public:
  bool ObservesNode(const TGUID& /*nodeID*/) override { return false; }
  const TGUID* ObservedNodeID() override { return nullptr; }
  void ObservedNodeUpdated() override {}
  void ObservedNodeDeleted() override {}
  void NodesUpdated(TNodeSet* /*nodeSet*/, void* /*data*/, const std::vector<TGUID>& added,
                    const std::vector<TGUID>& updated, const std::vector<TGUID>& deleted) override {
    ++Flushes;
    Updated += static_cast<int64_t>(updated.size());
    Other += static_cast<int64_t>(added.size() + deleted.size());
  }
  void NodeSetRefreshed(TNodeSet* /*nodeSet*/, void* /*data*/, TRefreshReason /*reason*/) override { ++Refreshes; }

  void Reset() { Flushes = Updated = Other = Refreshes = 0; }

  int64_t Flushes = 0, Updated = 0, Other = 0, Refreshes = 0;
};

// One engine, one page file with the two folders, one SQLite file with the same rows.
struct TBenchWorld {
  TBenchWorld() {
    GetOXNClassInfos().Add(TBenchFolder::StaticClass(), kFolderClassID);
    GetOXNClassInfos().Add(TBenchDoc::StaticClass(), kDocClassID);
    WritePageFile();
    WriteSQLite();
    Tree = std::make_unique<TServerDBTree>(Dir.string());
    Tree->OpenLocalDatabase((Dir / "bench.oxn").string());
  }
  ~TBenchWorld() {
    Tree.reset();
    if (Db) sqlite3_close(Db);
    fs::remove_all(Dir);
  }

  static std::string Name(int i) { return "Kontrahent " + std::to_string(i); }

  void WritePageFile() {
    TStorageTree storage("bench", (Dir / "bench.oxn").string());
    storage.SetSaveInterval(0);
    auto apply = [&](TDataPacket& packet) { bench::ApplyPacket(storage, packet); };
    auto node = bench::BeginNodeRecord;
    TDataPacket packet;
    node(packet, BenchID(kApplyFolder), {}, kFolderClassID, "Kontrahenci");
    packet.EndNode();
    node(packet, BenchID(kEditFolder), {}, kFolderClassID, "Rejestr");
    packet.EndNode();
    apply(packet);
    auto children = [&](uint32_t folder, uint32_t first, int count) {
      for (int i = 0; i < count; ++i) {
        node(packet, BenchID(first + static_cast<uint32_t>(i)), BenchID(folder), kDocClassID, bench::NumberedKey("k", static_cast<uint64_t>(i)));
        packet.WriteAnsiString("N", Name(i));
        packet.WriteDouble("K", i);
        packet.EndNode();
        if ((i + 1) % 1000 == 0) apply(packet);
      }
    };
    children(kApplyFolder, kApplyFirst, kApplyNodes);
    children(kEditFolder, kEditFirst, kEditNodes);
  }

  void Exec(const char* sql) { bench::SQLiteExec(Db, sql); }

  void WriteSQLite() {
    if (sqlite3_open((Dir / "bench.sqlite").c_str(), &Db) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-262144;");
    Exec("CREATE TABLE docs (id BLOB PRIMARY KEY, parent BLOB, nazwa TEXT, kwota REAL)");
    Exec("CREATE INDEX docs_parent ON docs(parent)");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO docs VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    auto children = [&](uint32_t folder, uint32_t first, int count) {
      const TGUID parent = BenchID(folder);
      for (int i = 0; i < count; ++i) {
        const TGUID id = BenchID(first + static_cast<uint32_t>(i));
        const std::string name = Name(i);
        sqlite3_bind_blob(insert, 1, &id, sizeof id, SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 2, &parent, sizeof parent, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 4, i);
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("sqlite insert");
        sqlite3_reset(insert);
      }
    };
    children(kApplyFolder, kApplyFirst, kApplyNodes);
    children(kEditFolder, kEditFirst, kEditNodes);
    sqlite3_finalize(insert);
    Exec("COMMIT");
    // The rows in SQLite's page cache, as the nodes are in the tree's cache.
    Exec("SELECT count(*), sum(kwota) FROM docs");
  }

  TEngineScope Engine;
  fs::path Dir = BenchDir();
  sqlite3* Db = nullptr;
  std::unique_ptr<TServerDBTree> Tree;
};

TBenchWorld& World() {
  static TBenchWorld world;
  return world;
}

// The applied set and the 20 sets beside it, each of the latter with a counting observer.
struct TApplyScene {
  explicit TApplyScene(TBenchWorld& world) {
    Edited = TNodeSet::CreateChildren(world.Tree.get(), BenchID(kApplyFolder));
    Observers.resize(kOtherSets);
    for (int i = 0; i < kOtherSets; ++i) {
      Others.push_back(TNodeSet::CreateChildren(world.Tree.get(), BenchID(kApplyFolder)));
      Registrations.push_back(Others.back()->Notifier().AddObserver(&Observers[static_cast<size_t>(i)], nullptr));
    }
  }
  ~TApplyScene() {
    Registrations.clear();
    Edited.reset();
    Others.clear();
  }

  bool Loaded() const {
    if (Edited->Count() != kApplyNodes) return false;
    for (const auto& set : Others)
      if (set->Count() != kApplyNodes) return false;
    return true;
  }

  // One field of every node of the applied set (BeginEdit: lock and clone; then the write).
  void EditAll(double delta) {
    for (int i = 0; i < kApplyNodes; ++i) {
      TNode* node = Edited->BeginEdit(Edited->GetVisibleNode(i));
      node->SetDouble("Kwota", i + delta);
    }
    for (TCountingObserver& observer : Observers) observer.Reset();
  }

  // Every other set heard of every node updated, and nothing else.
  bool NoticesArrived() const {
    for (const TCountingObserver& observer : Observers)
      if (observer.Updated != kApplyNodes || observer.Other != 0) return false;
    return true;
  }

  std::unique_ptr<TNodeSet> Edited;
  std::vector<std::unique_ptr<TNodeSet>> Others;
  std::vector<TCountingObserver> Observers;
  std::vector<TRegistration> Registrations;
};

void CheckApplied(benchmark::State& state, TApplyScene& scene) {
  if (!scene.NoticesArrived()) state.SkipWithError("the other sets did not hear of every update");
  if (scene.Edited->Modified()) state.SkipWithError("changes left after the apply");
}

// The SQLite side: 10,000 UPDATEs of one field in one transaction; false when not every row changed.
class TSQLiteUpdate {
 public:
  explicit TSQLiteUpdate(TBenchWorld& world) : FWorld(world) {
    sqlite3_prepare_v2(world.Db, "UPDATE docs SET kwota = ? WHERE id = ?", -1, &FUpdate, nullptr);
  }
  ~TSQLiteUpdate() { sqlite3_finalize(FUpdate); }
  TSQLiteUpdate(const TSQLiteUpdate&) = delete;
  TSQLiteUpdate& operator=(const TSQLiteUpdate&) = delete;

  bool Run(double delta) {
    FWorld.Exec("BEGIN");
    int changed = 0;
    for (int i = 0; i < kApplyNodes; ++i) {
      const TGUID id = BenchID(kApplyFirst + static_cast<uint32_t>(i));
      sqlite3_bind_double(FUpdate, 1, i + delta);
      sqlite3_bind_blob(FUpdate, 2, &id, sizeof id, SQLITE_STATIC);
      if (sqlite3_step(FUpdate) == SQLITE_DONE) changed += sqlite3_changes(FWorld.Db);
      sqlite3_reset(FUpdate);
    }
    FWorld.Exec("COMMIT");
    return changed == kApplyNodes;
  }

 private:
  TBenchWorld& FWorld;
  sqlite3_stmt* FUpdate = nullptr;
};

// The durability both sides run at: ours saving (durable in the redo log) after every apply against SQLite with
// synchronous=FULL, or ours with its save interval (the saver thread writes the unsaved pages once a second,
// as the program opens its page files) against SQLite with synchronous=OFF.
enum class TDurability { EachApplySaved, SaveInterval };

// Both sides in pairs (bench/Paired.h). WithEdits: our turn includes the edits, else they come before it
// (not timed). Compared after each turn: the amounts of the 10,000 nodes as the tree holds them and as
// SQLite's rows hold them.
void RunVsSQLite(benchmark::State& state, bool withEdits, TDurability durability) {
  TBenchWorld& world = World();
  TApplyScene scene(world);
  if (!scene.Loaded()) state.SkipWithError("wrong count");
  TSQLiteUpdate update(world);
  TStorageTree& storage = *world.Tree->Storage();
  const bool eachSaved = durability == TDurability::EachApplySaved;
  storage.SetSaveInterval(eachSaved ? 0 : 1000);
  world.Exec(eachSaved ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  const double start = withEdits ? 0.125 : 0.375;
  double oursDelta = start, peerDelta = start;
  bool updated = true;
  auto amounts = [](auto amountOf) {
    std::vector<double> out;
    for (int i = 0; i < kApplyNodes; ++i)
      out.push_back(amountOf(BenchID(kApplyFirst + static_cast<uint32_t>(i))));
    return out;
  };
  auto oursRun = [&] {
    if (withEdits) scene.EditAll(oursDelta);
    scene.Edited->ApplyUpdates(true);
    if (eachSaved) storage.Save();
  };
  auto oursResult = [&] {
    CheckApplied(state, scene);
    return amounts(
        [&](const TGUID& id) { return static_cast<TBenchDoc*>(world.Tree->GetNode(id, false, false))->FKwota; });
  };
  auto oursPrepare = [&] {
    oursDelta += 1;
    if (!withEdits) scene.EditAll(oursDelta);
  };
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(world.Db, "SELECT kwota FROM docs WHERE id = ?", -1, &select, nullptr);
  auto peerResult = [&] {
    if (!updated) state.SkipWithError("wrong count");
    return amounts([&](const TGUID& id) {
      sqlite3_bind_blob(select, 1, &id, sizeof id, SQLITE_STATIC);
      const double amount = sqlite3_step(select) == SQLITE_ROW ? sqlite3_column_double(select, 0) : -1;
      sqlite3_reset(select);
      return amount;
    });
  };
  bench::RunPaired(
      state,
      {withEdits ? "SQLite 10,000 UPDATEs in one transaction, WAL"
                 : "SQLite 10,000 UPDATEs in one transaction, WAL, the whole work (ours: the apply alone, its "
                   "10,000 edits made untimed before it)",
       eachSaved ? bench::kDurabilitySaved : bench::kDurabilitySaveInterval},
      bench::Side(oursRun, oursResult, oursPrepare),
      bench::Side([&] { updated = update.Run(peerDelta); }, peerResult, [&] { peerDelta += 1; }));
  sqlite3_finalize(select);
  storage.SetSaveInterval(1000);
  world.Exec("PRAGMA synchronous=NORMAL");
}

// The apply alone, its edits made before it untimed, beside SQLite's whole UPDATE: not equal work (the
// EditApply rows are), named for what it times, to show the apply's share.
void BM_ApplyAloneAfterUntimedEdits10k_EachSaved_VsSQLiteFull(benchmark::State& state) {
  RunVsSQLite(state, false, TDurability::EachApplySaved);
}
void BM_ApplyAloneAfterUntimedEdits10k_SaveInterval_VsSQLiteOff(benchmark::State& state) {
  RunVsSQLite(state, false, TDurability::SaveInterval);
}
void BM_EditApply10k_EachSaved_VsSQLiteFull(benchmark::State& state) {
  RunVsSQLite(state, true, TDurability::EachApplySaved);
}
void BM_EditApply10k_SaveInterval_VsSQLiteOff(benchmark::State& state) {
  RunVsSQLite(state, true, TDurability::SaveInterval);
}

// N edits of one field each in a set of 20,000 visible nodes, each followed by a flush to the observer.
void BM_NodeSet_EditFlush(benchmark::State& state) {
  TBenchWorld& world = World();
  const int count = static_cast<int>(state.range(0));
  auto set = TNodeSet::CreateChildren(world.Tree.get(), BenchID(kEditFolder));
  if (set->Count() != kEditNodes) state.SkipWithError("wrong count");
  TCountingObserver observer;
  const TRegistration registration = set->Notifier().AddObserver(&observer, nullptr);
  double delta = 0.5;
  for (auto _ : state) {
    delta += 1;
    for (int i = 0; i < count; ++i) {
      TNode* node = set->BeginEdit(set->GetVisibleNode(i));
      node->SetDouble("Kwota", i + delta);
      set->Notifier().SendPendingChanges(true);
    }
    state.PauseTiming();
    // Two flushes reach the observer per edit: the edit's own, and the forced one, which goes out empty.
    if (observer.Updated != count || observer.Flushes != 2 * count) state.SkipWithError("not every edit was flushed");
    set->CancelUpdates(true);
    observer.Reset();
    state.ResumeTiming();
  }
  set->Notifier().RemoveObserver(&observer);
  // Time per edit: constant when editing stays linear.
  state.counters["per_edit"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace
}  // namespace kv

BENCHMARK(kv::BM_ApplyAloneAfterUntimedEdits10k_EachSaved_VsSQLiteFull)
    ->Iterations(11)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(kv::BM_ApplyAloneAfterUntimedEdits10k_SaveInterval_VsSQLiteOff)
    ->Iterations(11)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(kv::BM_EditApply10k_EachSaved_VsSQLiteFull)->Iterations(11)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(kv::BM_EditApply10k_SaveInterval_VsSQLiteOff)
    ->Iterations(11)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(kv::BM_NodeSet_EditFlush)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
