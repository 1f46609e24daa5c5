// The settings store against plain SQLite: 10,000 SetInteger calls on three-component paths, each commit
// by itself and all in one transaction, beside as many upserts (INSERT ... ON CONFLICT DO UPDATE, the row
// updated in place as the store updates by ID) with bound parameters into a plain two-column table with the
// same file settings (synchronous off, as the store opens its file). The two take turns in pairs
// (bench/Paired.h); the ratio is the median of the per-pair ratios.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLib.h"

namespace {
namespace fs = std::filesystem;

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

// Plain SQLite: one prepared upsert (the row updated in place by its path), bound and run per value.
struct PlainSQLite {
  sqlite3* DB = nullptr;
  sqlite3_stmt* Upsert = nullptr;
  sqlite3_stmt* Select = nullptr;
  explicit PlainSQLite(const std::string& file) {
    sqlite3_open(file.c_str(), &DB);
    sqlite3_exec(DB, "PRAGMA synchronous = 0; CREATE TABLE kv (Path TEXT PRIMARY KEY, IV INTEGER)", nullptr,
                 nullptr, nullptr);
    sqlite3_prepare_v2(DB, "INSERT INTO kv (Path, IV) VALUES (?, ?) ON CONFLICT (Path) DO UPDATE SET IV = excluded.IV",
                       -1, &Upsert, nullptr);
    sqlite3_prepare_v2(DB, "SELECT IV FROM kv WHERE Path = ?", -1, &Select, nullptr);
  }
  ~PlainSQLite() {
    sqlite3_finalize(Upsert);
    sqlite3_finalize(Select);
    sqlite3_close(DB);
  }
  void Run(const std::vector<std::string>& paths, int64_t base, bool oneTransaction) {
    if (oneTransaction) sqlite3_exec(DB, "BEGIN", nullptr, nullptr, nullptr);
    for (size_t i = 0; i < paths.size(); ++i) {
      sqlite3_bind_text(Upsert, 1, paths[i].data(), static_cast<int>(paths[i].size()), SQLITE_STATIC);
      sqlite3_bind_int64(Upsert, 2, base + static_cast<int64_t>(i));
      sqlite3_step(Upsert);
      sqlite3_reset(Upsert);
    }
    if (oneTransaction) sqlite3_exec(DB, "COMMIT", nullptr, nullptr, nullptr);
  }
  std::vector<int64_t> Values(const std::vector<std::string>& paths) {
    std::vector<int64_t> values;
    for (const std::string& path : paths) {
      sqlite3_bind_text(Select, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
      values.push_back(sqlite3_step(Select) == SQLITE_ROW ? sqlite3_column_int64(Select, 0) : -1);
      sqlite3_reset(Select);
    }
    return values;
  }
};

// The store and SQLite in pairs, each turn writing the next round of values; the values read back after
// each turn are compared.
void SetInteger(benchmark::State& state, bool oneTransaction) {
  Folder folder;
  const std::vector<std::string> paths = Paths();
  kv::TSQLParamsOxnara store("cfg");
  PlainSQLite plain(folder.Path.string() + "/plain.db");
  // The paths exist before the pairs; every turn writes new values.
  for (size_t i = 0; i < paths.size(); ++i) store.SetInteger(paths[i], static_cast<int64_t>(i));
  plain.Run(paths, 0, true);
  int64_t storeBase = 0, plainBase = 0;
  kv::bench::RunPaired(
      state, {"SQLite upsert", "synchronous=OFF (the store's own setting)"},
      kv::bench::Side(
          [&] {
            storeBase += kValues;
            if (oneTransaction) store.StartTransaction();
            for (size_t i = 0; i < paths.size(); ++i) store.SetInteger(paths[i], storeBase + static_cast<int64_t>(i));
            if (oneTransaction) store.Commit();
          },
          [&] {
            std::vector<int64_t> values;
            for (const std::string& path : paths) values.push_back(store.GetInteger(path, -1));
            return values;
          }),
      kv::bench::Side([&] { plain.Run(paths, plainBase += kValues, oneTransaction); },
                      [&] { return plain.Values(paths); }));
}

void BM_SetInteger10k_EachCommitted_VsSQLite(benchmark::State& state) { SetInteger(state, false); }
void BM_SetInteger10k_OneTransaction_VsSQLite(benchmark::State& state) { SetInteger(state, true); }

BENCHMARK(BM_SetInteger10k_EachCommitted_VsSQLite)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetInteger10k_OneTransaction_VsSQLite)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
