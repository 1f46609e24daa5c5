// The settings store against plain SQLite: 10,000 SetInteger calls on three-component paths, each commit
// by itself and all in one transaction, beside as many INSERT OR REPLACE statements with bound parameters
// into a plain two-column table with the same file settings (synchronous off). Each benchmark times both
// side by side and reports the store's time over SQLite's as "ratio".
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "sql/SQLStorageParams.h"
#include "vx/VXLib.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kValues = 10000;

std::vector<std::string> Paths() {
  std::vector<std::string> paths;
  for (int i = 0; i < kValues; ++i)
    paths.push_back("Okno" + std::to_string(i / 100) + "\\Kolumny\\Szerokosc" + std::to_string(i % 100));
  return paths;
}

struct Folder {
  fs::path Path = fs::temp_directory_path() / "kv_settings_bench";
  Folder() {
    fs::remove_all(Path);
    fs::create_directories(Path);
    Override = kv::VXLib::InstallFolderOverride(kv::VXLib::TFolderKind::DataFolder, Path.string() + "/");
  }
  ~Folder() {
    Override.Reset();
    fs::remove_all(Path);
  }
  kv::TScopedInstall<std::string> Override;
};

// Plain SQLite: one prepared INSERT OR REPLACE, bound and run per value.
struct PlainSQLite {
  sqlite3* DB = nullptr;
  sqlite3_stmt* Insert = nullptr;
  explicit PlainSQLite(const std::string& file) {
    sqlite3_open(file.c_str(), &DB);
    sqlite3_exec(DB, "PRAGMA synchronous = 0; CREATE TABLE kv (Path TEXT PRIMARY KEY, IV INTEGER)", nullptr,
                 nullptr, nullptr);
    sqlite3_prepare_v2(DB, "INSERT OR REPLACE INTO kv (Path, IV) VALUES (?, ?)", -1, &Insert, nullptr);
  }
  ~PlainSQLite() {
    sqlite3_finalize(Insert);
    sqlite3_close(DB);
  }
  void Run(const std::vector<std::string>& paths, int64_t base, bool oneTransaction) {
    if (oneTransaction) sqlite3_exec(DB, "BEGIN", nullptr, nullptr, nullptr);
    for (size_t i = 0; i < paths.size(); ++i) {
      sqlite3_bind_text(Insert, 1, paths[i].data(), static_cast<int>(paths[i].size()), SQLITE_STATIC);
      sqlite3_bind_int64(Insert, 2, base + static_cast<int64_t>(i));
      sqlite3_step(Insert);
      sqlite3_reset(Insert);
    }
    if (oneTransaction) sqlite3_exec(DB, "COMMIT", nullptr, nullptr, nullptr);
  }
};

void SetInteger(benchmark::State& state, bool oneTransaction) {
  Folder folder;
  const std::vector<std::string> paths = Paths();
  kv::TSQLParamsOxnara store("cfg");
  PlainSQLite plain(folder.Path.string() + "/plain.db");
  // The paths exist before timing starts; every round writes new values.
  int64_t base = 0;
  for (size_t i = 0; i < paths.size(); ++i) store.SetInteger(paths[i], base + static_cast<int64_t>(i));
  plain.Run(paths, base, true);
  double storeSeconds = 0, sqliteSeconds = 0;
  for (auto _ : state) {
    base += kValues;
    const auto t0 = Clock::now();
    if (oneTransaction) store.StartTransaction();
    for (size_t i = 0; i < paths.size(); ++i) store.SetInteger(paths[i], base + static_cast<int64_t>(i));
    if (oneTransaction) store.Commit();
    const auto t1 = Clock::now();
    plain.Run(paths, base, oneTransaction);
    const auto t2 = Clock::now();
    const double s = std::chrono::duration<double>(t1 - t0).count();
    storeSeconds += s;
    sqliteSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(s);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
  state.counters["sqlite_ms"] = sqliteSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio"] = storeSeconds / sqliteSeconds;
}

void BM_SetInteger10k_EachCommitted(benchmark::State& state) { SetInteger(state, false); }
void BM_SetInteger10k_OneTransaction(benchmark::State& state) { SetInteger(state, true); }

BENCHMARK(BM_SetInteger10k_EachCommitted)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SetInteger10k_OneTransaction)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace
