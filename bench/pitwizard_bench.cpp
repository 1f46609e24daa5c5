// The PIT wizard's answer store against plain SQLite: saving and loading one rich answer set (about 300
// rows) in a store that holds 10,000 sets, beside plain SQLite replacing the same rows of one set in one
// transaction and reading them back, in a table of 10,000 sets' rows with the same file settings
// (synchronous off, as the store opens its file). The two take turns in pairs (bench/Paired.h); each
// turn's result is the row count of the set read back.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "core/Guid.h"
#include "pitwizard/core/PITAnswerStore.h"
#include "pitwizard/core/PITRecords.h"

namespace {
namespace fs = std::filesystem;
using namespace kv::pit;
using kv::TSQLQuery;

constexpr int64_t kSets = 10000;

// A rich answer set: both persons, incomes, twelve months of every advance, children, reliefs, donations.
TPITAnswers Rich() {
  TPITAnswers a;
  a.SposobOpodatkowania = TSposobOpodatkowania::Wspolnie;
  a.Osoba[Podatnik] = kv::StringToGUID("{11111111-2222-3333-4444-555555555555}");
  a.Osoba[Malzonek] = kv::StringToGUID("{AAAAAAAA-2222-3333-4444-555555555555}");
  a.DodatkoweInformacje = "Uwagi";
  for (int o = 0; o < 2; ++o) {
    auto pit = std::make_unique<TPIT_11>();
    pit->FNazwa = "Pracodawca", pit->FPrzychodPraca = 50000 + o, pit->FKosztyPraca = 1400;
    a.Dochody[o].push_back(std::move(pit));
    auto firma = std::make_unique<TDziałalnośćWszystko>();
    firma->FNazwa = "Sklep", firma->FPrzychod = 90000, firma->FKoszty = 40000;
    a.Dochody[o].push_back(std::move(firma));
    auto rehab = std::make_unique<TUlgaRehabilitacyjna>();
    rehab->FLeki[1] = 150;
    a.Rehabilitacja[o].push_back(std::move(rehab));
    for (int f = 0; f < RodzinaZaliczekCount; ++f)
      for (int m = 0; m < 12; ++m) a.Zaliczki[o][f][m] = 100 + f + m;
    for (int k = 0; k < SkladkaZUSCount; ++k) a.ZUS[o][k] = 300 + k;
    for (int m = 0; m < 12; ++m) a.Internet[o][m] = 60;
  }
  for (const char* imie : {"Ala", "Ola", "Ela"}) {
    auto d = std::make_unique<TDziecko>();
    d->FImie = imie, d->FPodatnikOdliczenie = 1112.04;
    a.Dzieci.push_back(std::move(d));
  }
  auto krew = std::make_unique<TDarowiznaKrew>();
  krew->FKrewPodatnik = 0.45;
  a.Darowizny.push_back(std::move(krew));
  a.UlgaInternetowa = a.UlgaProrodzinna = a.UlgaDarowizny = a.UlgaRehabilitacyjna = true;
  return a;
}

struct TRow {
  std::string Path, Value;
};

// Plain SQLite: the rows of every set in one table; a save deletes the set's rows and inserts them again.
struct PlainSQLite {
  sqlite3* DB = nullptr;
  sqlite3_stmt *Insert = nullptr, *Delete = nullptr, *Select = nullptr;
  explicit PlainSQLite(const std::string& file) {
    sqlite3_open(file.c_str(), &DB);
    sqlite3_exec(DB, "PRAGMA synchronous = 0; CREATE TABLE kdb (SetID INTEGER, Path TEXT, Value TEXT, "
                     "PRIMARY KEY (SetID, Path))",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(DB, "INSERT INTO kdb (SetID, Path, Value) VALUES (?, ?, ?)", -1, &Insert, nullptr);
    sqlite3_prepare_v2(DB, "DELETE FROM kdb WHERE SetID = ?", -1, &Delete, nullptr);
    sqlite3_prepare_v2(DB, "SELECT Path, Value FROM kdb WHERE SetID = ?", -1, &Select, nullptr);
  }
  ~PlainSQLite() {
    sqlite3_finalize(Insert);
    sqlite3_finalize(Delete);
    sqlite3_finalize(Select);
    sqlite3_close(DB);
  }
  void Save(int64_t id, const std::vector<TRow>& rows) {
    sqlite3_exec(DB, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_bind_int64(Delete, 1, id);
    sqlite3_step(Delete);
    sqlite3_reset(Delete);
    for (const TRow& r : rows) {
      sqlite3_bind_int64(Insert, 1, id);
      sqlite3_bind_text(Insert, 2, r.Path.data(), static_cast<int>(r.Path.size()), SQLITE_STATIC);
      sqlite3_bind_text(Insert, 3, r.Value.data(), static_cast<int>(r.Value.size()), SQLITE_STATIC);
      sqlite3_step(Insert);
      sqlite3_reset(Insert);
    }
    sqlite3_exec(DB, "COMMIT", nullptr, nullptr, nullptr);
  }
  size_t Load(int64_t id) {
    std::vector<TRow> rows;
    sqlite3_bind_int64(Select, 1, id);
    while (sqlite3_step(Select) == SQLITE_ROW)
      rows.push_back({reinterpret_cast<const char*>(sqlite3_column_text(Select, 0)),
                      reinterpret_cast<const char*>(sqlite3_column_text(Select, 1))});
    sqlite3_reset(Select);
    return rows.size();
  }
};

// The rows of one answer set in the store, below its number.
size_t StoreRows(TPITAnswerStore& store, int64_t id) {
  size_t n = 0;
  const std::string prefix = std::to_string(id) + "\\";
  TSQLQuery q = store.Kdb().Select("SELECT Path FROM cfg");
  for (bool row = !q.Eof(); row; row = q.Next())
    if (q.AsString(0).rfind(prefix, 0) == 0) ++n;
  return n;
}

void BM_AnswerSetSaveAndLoadIn10kSets_VsSQLite(benchmark::State& state) {
  RegisterPITRecords();
  const fs::path folder = fs::temp_directory_path() / "kv_pitwizard_bench";
  fs::remove_all(folder);
  fs::create_directories(folder);
  {
    const TPITAnswers answers = Rich();
    TPITAnswerStore store(folder.string() + "/");
    PlainSQLite plain((folder / "plain.db").string());
    int64_t id = 0;
    for (int64_t i = 0; i < kSets; ++i) {
      id = 0;
      store.Save(answers, id);
    }
    const int64_t set = kSets / 2;
    std::vector<TRow> rows;
    const std::string prefix = std::to_string(set) + "\\";
    TSQLQuery q = store.Kdb().Select("SELECT Path FROM cfg");
    for (bool row = !q.Eof(); row; row = q.Next()) {
      const std::string path = q.AsString(0);
      if (path.rfind(prefix, 0) == 0) rows.push_back({path.substr(prefix.size()), "1234.56"});
    }
    for (int64_t i = 1; i <= kSets; ++i) plain.Save(i, rows);
    state.counters["rows"] = static_cast<double>(rows.size());
    TPITAnswers loaded;
    kv::bench::RunPaired(
        state, {"SQLite rows of one set", "synchronous=OFF (the store's own setting)"},
        kv::bench::Side(
            [&] {
              int64_t n = set;
              store.Save(answers, n);
              store.Load(set, loaded);
            },
            [&] { return StoreRows(store, set); }),
        kv::bench::Side(
            [&] {
              plain.Save(set, rows);
              plain.Load(set);
            },
            [&] { return plain.Load(set); }));
  }
  fs::remove_all(folder);
}

BENCHMARK(BM_AnswerSetSaveAndLoadIn10kSets_VsSQLite)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
