// The page-file storage (TStorageTree) side by side with SQLite 3: random-GUID inserts of ~500-byte nodes
// under 1,000 parents in updates of 1,000, then loads of random nodes by ID, cold (file pages dropped from
// the OS cache) and warm. SQLite runs in WAL mode with a 1 GiB page cache, the records as rows of columns
// (id, parent, name, number, text) keyed by the GUID with a parent index, the same transaction sizes. Each
// side does its own per-row work as a program would: ours writes the nodes of an update into one update
// packet, SQLite binds each row's columns. The two take turns in pairs (bench/Paired.h), the inserts at
// equal durability in two modes: EachSaved saves (durable in the redo log) after every update against SQLite
// synchronous=FULL; SaveInterval leaves the saving to the storage's thread once a second (the program's
// setting: its page files open with that interval) against SQLite synchronous=OFF. After each insert turn
// 1,000 of the nodes are read back from each side and compared; each load turn must find every node.
// KV_STORAGE_BENCH_NODES sets the node count (default 200,000; the figures behind the storage's caching
// decisions were taken at 1,000,000); KV_STORAGE_BENCH_DIR the folder (default the temp folder).
// BM_PageIndex_* compare the two ways of indexing the storage's working sets of pages.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/Paired.h"
#include "engine/DataPacket.h"
#include "engine/OXNMessage.h"
#include "engine/OXNParams.h"
#include "storage/StorageIO.h"
#include "storage/StorageTree.h"
#include "storage/VXPages.h"

namespace {

namespace fs = std::filesystem;
using namespace kv;

constexpr int kParents = 1000;
constexpr int kUpdateSize = 1000;
constexpr int kLoads = 100000;

int64_t NodeCount() {
  const char* env = std::getenv("KV_STORAGE_BENCH_NODES");
  return env != nullptr ? std::atoll(env) : 200000;
}

fs::path BenchDir(const char* name) {
  const char* env = std::getenv("KV_STORAGE_BENCH_DIR");
  fs::path dir = fs::path(env != nullptr ? env : fs::temp_directory_path().string()) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Bytes this process caused to be written to the storage layer (/proc/self/io write_bytes).
int64_t WrittenBytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "write_bytes:") return value;
  }
  return 0;
}

void DropFromCache(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Counts the bytes written to the page file and to the log, and the syncs.
class TCountingStorageIO : public IStorageIO {
 public:
  class TFile : public IStorageFile {
   public:
    TFile(std::unique_ptr<IStorageFile> base, std::atomic<int64_t>& bytes, std::atomic<int64_t>& syncs)
        : FBase(std::move(base)), FBytes(bytes), FSyncs(syncs) {}
    int PRead(void* buffer, size_t size, uint64_t offset, size_t* got) override {
      return FBase->PRead(buffer, size, offset, got);
    }
    int PWrite(const void* buffer, size_t size, uint64_t offset) override {
      FBytes += int64_t(size);
      return FBase->PWrite(buffer, size, offset);
    }
    int Sync(bool dataOnly) override {
      ++FSyncs;
      return FBase->Sync(dataOnly);
    }
    int Truncate(uint64_t size) override { return FBase->Truncate(size); }
    int GetSize(uint64_t* size) override { return FBase->GetSize(size); }
    bool IsUnbuffered() const override { return FBase->IsUnbuffered(); }
    const std::string& FileName() const override { return FBase->FileName(); }

   private:
    std::unique_ptr<IStorageFile> FBase;
    std::atomic<int64_t>& FBytes;
    std::atomic<int64_t>& FSyncs;
  };

  int Open(const std::string& fileName, uint32_t flags, std::unique_ptr<IStorageFile>* file, bool* created) override {
    std::unique_ptr<IStorageFile> base;
    int rc = GetPosixStorageIO().Open(fileName, flags, &base, created);
    if (rc == 0) {
      bool log = fileName.size() > 4 && fileName.compare(fileName.size() - 4, 4, ".log") == 0;
      *file = std::make_unique<TFile>(std::move(base), log ? LogBytes : PageFileBytes, Syncs);
    }
    return rc;
  }
  int SyncDirectory(const std::string& dirName) override { return GetPosixStorageIO().SyncDirectory(dirName); }
  int DeleteFile(const std::string& fileName) override { return GetPosixStorageIO().DeleteFile(fileName); }
  int RenameFile(const std::string& fromName, const std::string& toName) override {
    return GetPosixStorageIO().RenameFile(fromName, toName);
  }
  int GetVolumeInfo(const std::string& path, TStorageVolumeInfo* info) override {
    return GetPosixStorageIO().GetVolumeInfo(path, info);
  }

  std::atomic<int64_t> PageFileBytes{0}, LogBytes{0}, Syncs{0};
};

TGUID RandomGuid(std::mt19937_64& rng) {
  TGUID id;
  uint64_t a = rng(), b = rng();
  std::memcpy(static_cast<void*>(&id), &a, 8);
  std::memcpy(reinterpret_cast<uint8_t*>(&id) + 8, &b, 8);
  return id;
}

struct TWorkload {
  std::vector<TGUID> Parents;
  std::vector<TGUID> Nodes;
  std::vector<int> ParentOf;
  std::vector<TGUID> LoadOrder;
  std::string Payload = std::string(400, 'p');
};

const TWorkload& Workload() {
  static TWorkload w = [] {
    TWorkload w;
    std::mt19937_64 rng(42);
    for (int i = 0; i < kParents; ++i) w.Parents.push_back(RandomGuid(rng));
    int64_t n = NodeCount();
    for (int64_t i = 0; i < n; ++i) {
      w.Nodes.push_back(RandomGuid(rng));
      w.ParentOf.push_back(int(rng() % kParents));
    }
    for (int i = 0; i < kLoads; ++i) w.LoadOrder.push_back(w.Nodes[rng() % w.Nodes.size()]);
    return w;
  }();
  return w;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A node's key ("n17"), built by appending: GCC 12 warns (-Wrestrict, a known false positive) on
// "n" + std::string once it inlines the insert.
std::string NumberedKey(int64_t n) {
  std::string key = "n";
  key += std::to_string(n);
  return key;
}

void WriteNode(TDataPacket& packet, const TGUID& id, const TGUID& parent, int64_t n, const std::string& payload) {
  packet.BeginNode(id, NumberedKey(n));
  std::memcpy(reinterpret_cast<uint8_t*>(packet.GetCurrentNode()) + offsetof(OXNNodeHeader, Parent), &parent, 16);
  packet.WriteInteger("Numer", int32_t(n));
  packet.WriteAnsiString("Tresc", payload);
  packet.EndNode();
}

// The durability both sides' inserts run at (see the top of the file).
enum class TDurability { EachSaved, SaveInterval };

// A node read back after the inserts: its number and the length of its text.
struct TReadBack {
  int64_t Numer = -1;
  int64_t TrescLength = -1;
  bool operator==(const TReadBack&) const = default;
};

// The nodes compared after each insert turn: the first 1,000 of the load order.
constexpr size_t kReadBack = 1000;

// Our side: the page file in a folder of its own.
struct TOursStore {
  fs::path Dir = BenchDir("kv-storage-bench");
  std::string Path = (Dir / "bench.oxn").string();
  TCountingStorageIO IO;
  ~TOursStore() { fs::remove_all(Dir); }

  // All the nodes, one update of 1,000 after another; closing saves the rest.
  void Insert(TDurability durability, benchmark::State& state) {
    const TWorkload& w = Workload();
    TStorageTree tree("bench", Path, nullptr, &IO);
    if (durability == TDurability::EachSaved) tree.SetSaveInterval(0);
    auto apply = [&](TDataPacket& packet) {
      OXNParams params;
      OXN::AddDataPacket(params, "DataPacket", packet);
      if (tree.ApplyUpdates(params)->Code() != 0) state.SkipWithError("update failed");
      if (durability == TDurability::EachSaved) tree.Save();
    };
    TDataPacket parents;
    for (int i = 0; i < kParents; ++i) WriteNode(parents, w.Parents[i], TGUID{}, i, w.Payload);
    apply(parents);
    for (size_t i = 0; i < w.Nodes.size(); i += kUpdateSize) {
      TDataPacket packet(1 << 20);
      for (size_t j = i; j < std::min(w.Nodes.size(), i + kUpdateSize); ++j)
        WriteNode(packet, w.Nodes[j], w.Parents[w.ParentOf[j]], int64_t(j), w.Payload);
      apply(packet);
    }
  }

  std::vector<TReadBack> ReadBack() {
    const TWorkload& w = Workload();
    TStorageTree tree("bench", Path);
    tree.SetSaveInterval(0);
    std::vector<TReadBack> out;
    OXNParams none;
    for (size_t i = 0; i < kReadBack && i < w.LoadOrder.size(); ++i) {
      TReadBack node;
      OXNMessagePtr reply = tree.LoadNodes({w.LoadOrder[i]}, none, true);
      TDataPacket packet;
      if (reply->Code() == 0) OXN::GetDataPacket(reply->Params(), "Nodes", packet);
      if (packet.OpenFirstNode() != nullptr) {
        bool found = false;
        node.Numer = packet.ReadInteger("Numer", found);
        node.TrescLength = static_cast<int64_t>(packet.ReadAnsiString("Tresc", found).size());
      }
      out.push_back(node);
    }
    return out;
  }
};

void Check(int rc, sqlite3* db, benchmark::State& state) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) state.SkipWithError(sqlite3_errmsg(db));
}

// The peer: an SQLite file in a folder of its own.
struct TSQLiteStore {
  fs::path Dir = BenchDir("kv-sqlite-bench");
  std::string Path = (Dir / "bench.db").string();
  ~TSQLiteStore() { fs::remove_all(Dir); }

  void Insert(TDurability durability, benchmark::State& state) {
    const TWorkload& w = Workload();
    sqlite3* db = nullptr;
    sqlite3_open(Path.c_str(), &db);
    const std::string setup = std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=") +
                              (durability == TDurability::EachSaved ? "FULL" : "OFF") +
                              "; PRAGMA cache_size=-1048576;"
                              "CREATE TABLE nodes(id BLOB PRIMARY KEY, parent BLOB, name TEXT, numer INTEGER,"
                              " tresc TEXT);"
                              "CREATE INDEX nodes_parent ON nodes(parent);";
    Check(sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr), db, state);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO nodes(id, parent, name, numer, tresc) VALUES(?, ?, ?, ?, ?)", -1, &insert,
                       nullptr);
    auto row = [&](const TGUID& id, const TGUID* parent, int64_t n) {
      const std::string name = NumberedKey(n);
      sqlite3_bind_blob(insert, 1, &id, 16, SQLITE_STATIC);
      if (parent != nullptr) {
        sqlite3_bind_blob(insert, 2, parent, 16, SQLITE_STATIC);
      } else {
        sqlite3_bind_null(insert, 2);
      }
      sqlite3_bind_text(insert, 3, name.data(), int(name.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 4, n);
      sqlite3_bind_text(insert, 5, w.Payload.data(), int(w.Payload.size()), SQLITE_STATIC);
      Check(sqlite3_step(insert), db, state);
      sqlite3_reset(insert);
    };
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kParents; ++i) row(w.Parents[i], nullptr, i);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, state);
    for (size_t i = 0; i < w.Nodes.size(); i += kUpdateSize) {
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      for (size_t j = i; j < std::min(w.Nodes.size(), i + kUpdateSize); ++j)
        row(w.Nodes[j], &w.Parents[w.ParentOf[j]], int64_t(j));
      Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, state);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }

  std::vector<TReadBack> ReadBack() {
    const TWorkload& w = Workload();
    sqlite3* db = nullptr;
    sqlite3_open(Path.c_str(), &db);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT numer, length(tresc) FROM nodes WHERE id = ?", -1, &select, nullptr);
    std::vector<TReadBack> out;
    for (size_t i = 0; i < kReadBack && i < w.LoadOrder.size(); ++i) {
      TReadBack node;
      sqlite3_bind_blob(select, 1, &w.LoadOrder[i], 16, SQLITE_STATIC);
      if (sqlite3_step(select) == SQLITE_ROW) node = {sqlite3_column_int64(select, 0), sqlite3_column_int64(select, 1)};
      sqlite3_reset(select);
      out.push_back(node);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return out;
  }
};

// Fresh files for each turn; the bytes each side wrote per node and our syncs (medians over the turns).
void RunInserts(benchmark::State& state, TDurability durability) {
  const double nodes = double(Workload().Nodes.size());
  TOursStore ours;
  TSQLiteStore peer;
  std::vector<double> oursWritten, peerWritten, oursSyncs;
  int64_t written = 0;
  auto start = [&](const std::string& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    written = WrittenBytes();
  };
  bench::RunPaired(
      state,
      {"SQLite 3, WAL",
       durability == TDurability::EachSaved ? bench::kDurabilitySaved : bench::kDurabilitySaveInterval},
      bench::Side([&] { ours.Insert(durability, state); },
                  [&] {
                    oursWritten.push_back(double(WrittenBytes() - written) / nodes);
                    oursSyncs.push_back(double(ours.IO.Syncs.exchange(0)));
                    return ours.ReadBack();
                  },
                  [&] { start(ours.Dir.string()); }),
      bench::Side([&] { peer.Insert(durability, state); },
                  [&] {
                    peerWritten.push_back(double(WrittenBytes() - written) / nodes);
                    return peer.ReadBack();
                  },
                  [&] { start(peer.Dir.string()); }));
  state.counters["nodes"] = nodes;
  state.counters["ours_written_bytes_per_node"] = bench::Median(oursWritten);
  state.counters["peer_written_bytes_per_node"] = bench::Median(peerWritten);
  state.counters["ours_syncs"] = bench::Median(oursSyncs);
}

void BM_Insert_EachSaved_VsSQLiteFull(benchmark::State& state) { RunInserts(state, TDurability::EachSaved); }
void BM_Insert_SaveInterval_VsSQLiteOff(benchmark::State& state) { RunInserts(state, TDurability::SaveInterval); }

// Loads of 100,000 random nodes by ID from the files the inserts wrote (once, before the pairs). Cold: each
// turn opens its file after dropping it from the OS cache; warm: the file open and read through once before
// the pairs. Each turn must find every node.
void RunLoads(benchmark::State& state, bool cold) {
  const TWorkload& w = Workload();
  TOursStore ours;
  TSQLiteStore peer;
  ours.Insert(TDurability::SaveInterval, state);
  peer.Insert(TDurability::SaveInterval, state);
  std::unique_ptr<TStorageTree> tree;
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  auto openOurs = [&] {
    tree.reset();
    if (cold) DropFromCache(ours.Path);
    tree = std::make_unique<TStorageTree>("bench", ours.Path);
    tree->SetSaveInterval(0);
  };
  auto openPeer = [&] {
    sqlite3_finalize(select);
    sqlite3_close(db);
    if (cold) DropFromCache(peer.Path);
    sqlite3_open(peer.Path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA cache_size=-1048576;", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "SELECT numer, tresc FROM nodes WHERE id = ?", -1, &select, nullptr);
  };
  int64_t oursFound = 0, peerFound = 0;
  auto loadOurs = [&] {
    oursFound = 0;
    OXNParams none;
    for (const TGUID& id : w.LoadOrder) oursFound += tree->LoadNodes({id}, none, false)->Code() == 0;
  };
  auto loadPeer = [&] {
    peerFound = 0;
    for (const TGUID& id : w.LoadOrder) {
      sqlite3_bind_blob(select, 1, &id, 16, SQLITE_STATIC);
      if (sqlite3_step(select) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_int64(select, 0));
        benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
        ++peerFound;
      }
      sqlite3_reset(select);
    }
  };
  if (!cold) {
    openOurs();
    openPeer();
    loadOurs();
    loadPeer();
  }
  bench::RunPaired(state, {"SQLite 3, WAL", "reads only"},
                   bench::Side(loadOurs, [&] { return oursFound; },
                               [&] {
                                 if (cold) openOurs();
                               }),
                   bench::Side(loadPeer, [&] { return peerFound; },
                               [&] {
                                 if (cold) openPeer();
                               }));
  if (oursFound != int64_t(w.LoadOrder.size())) state.SkipWithError("not every node was found");
  tree.reset();
  sqlite3_finalize(select);
  sqlite3_close(db);
  state.counters["loads"] = double(w.LoadOrder.size());
}

void BM_Load100k_Cold_VsSQLite(benchmark::State& state) { RunLoads(state, true); }
void BM_Load100k_Warm_VsSQLite(benchmark::State& state) { RunLoads(state, false); }

// The disk's own limit: the bytes the page file and the log must hold for the same inserts (about 1,018
// bytes of page images a node in each, measured on the insert benchmarks), written in the benchmark's
// update sizes with an fdatasync after each write, the log rewritten in place and the page file appended
// to. Its insert_s is the floor the storage's insert time is compared with.
void BM_DiskLimit(benchmark::State& state) {
  const TWorkload& w = Workload();
  constexpr size_t kBytesPerNode = 1018;
  fs::path dir = BenchDir("kv-disk-bench");
  std::vector<uint8_t> chunk(kBytesPerNode * kUpdateSize, 0x5a);
  for (auto _ : state) {
    int pageFile = ::open((dir / "pages.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    int log = ::open((dir / "log.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    auto start = std::chrono::steady_clock::now();
    uint64_t pos = 0, bytes = 0;
    for (size_t i = 0; i < w.Nodes.size(); i += kUpdateSize) {
      if (::pwrite(log, chunk.data(), chunk.size(), 0) != ssize_t(chunk.size()) || ::fdatasync(log) != 0 ||
          ::pwrite(pageFile, chunk.data(), chunk.size(), off_t(pos)) != ssize_t(chunk.size()) ||
          ::fdatasync(pageFile) != 0) {
        state.SkipWithError("write failed");
        break;
      }
      pos += chunk.size();
      bytes += 2 * chunk.size();
    }
    double seconds = Seconds(start);
    ::close(pageFile);
    ::close(log);
    state.counters["insert_s"] = seconds;
    state.counters["MB_per_s"] = double(bytes) / 1e6 / seconds;
    state.counters["written_bytes_per_node"] = double(bytes) / double(w.Nodes.size());
  }
  fs::remove_all(dir);
}

// The storage's working sets of pages by page number (the update's pages, the unsaved pages): the indexed
// page set (256 buckets of 16, as the page sets of the format notes), a node-based hash map and the
// storage's own TStoragePageTable. Arg: the pages in the set (4,000: one update of the insert benchmark; 400,000: the pages a save
// finds after a second of such updates). Each iteration stores the pages in random number order, then looks
// each up once and copies it out; the time is per page.
std::vector<uint32_t> PageNumbers(int64_t count) {
  std::vector<uint32_t> numbers(static_cast<size_t>(count));
  for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = uint32_t(259 + i * 3);
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937_64(7));
  return numbers;
}

void BM_PageIndex_PageSet(benchmark::State& state) {
  const std::vector<uint32_t> numbers = PageNumbers(state.range(0));
  TPage page, out;
  for (auto _ : state) {
    TPageSet set(256, 16, ptKeepType);
    for (uint32_t n : numbers) {
      page.SetPageNumber(n);
      set.UpdatePage(page);
    }
    for (uint32_t n : numbers) {
      set.GetPageByNumber(n, out);
      benchmark::DoNotOptimize(out.Page());
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PageIndex_HashMap(benchmark::State& state) {
  const std::vector<uint32_t> numbers = PageNumbers(state.range(0));
  TStoragePage page, out;
  for (auto _ : state) {
    std::unordered_map<uint32_t, TStoragePage> set;
    for (uint32_t n : numbers) {
      page.SetPageNumber(n);
      set[n] = page;
    }
    for (uint32_t n : numbers) {
      out = set.find(n)->second;
      benchmark::DoNotOptimize(out.Bytes.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PageIndex_Table(benchmark::State& state) {
  const std::vector<uint32_t> numbers = PageNumbers(state.range(0));
  TStoragePage page, out;
  for (auto _ : state) {
    TStoragePageTable set;
    for (uint32_t n : numbers) {
      page.SetPageNumber(n);
      set.Put(n, page);
    }
    for (uint32_t n : numbers) {
      out = *set.Find(n);
      benchmark::DoNotOptimize(out.Bytes.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_PageIndex_PageSet)->Arg(4000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageIndex_HashMap)->Arg(4000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageIndex_Table)->Arg(4000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskLimit)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Insert_EachSaved_VsSQLiteFull)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Insert_SaveInterval_VsSQLiteOff)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Load100k_Cold_VsSQLite)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Load100k_Warm_VsSQLite)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
