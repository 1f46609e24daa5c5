// The aggregators over the domain fixture's books, each beside its peer in one run (bench/Paired.h).
//
// (1) The VAT return of a month with its six earlier months: TVATAggregator.OpenMonth (July, earlier months,
//     VAT-date filter) and Calc over books of 20,000 documents a month (240,000 in the year; the opening
//     loads 140,000 and the filter keeps July's 20,000), beside SQLite 3 summing the same rows with GROUP BY
//     over an index on the VAT date. Cold: our node cache and SQLite's connection are opened afresh before
//     each turn (the operating system's file cache stays warm for both); warm: both opened once. Compared:
//     net and VAT at 23 % and 8 % of both registers, in grosze. Aim: warm within 2x of SQLite.
// (2) The tax-book year: TKPiRAggregator.OpenYear and Calc over 100,000 and over 1,000,000 entries (the
//     books in the node cache), beside a plain C++ pass summing the same amounts by month and column from a
//     vector. Compared: the year's and each month's revenue and costs in grosze. Time should grow linearly
//     (the counter ns_per_doc of the two lines); peak_rss_mb is the process's peak resident memory after the
//     run (the books of the line included).
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "aggregation/KPiRAggregator.h"
#include "aggregation/VATAggregator.h"
#include "bench/Paired.h"
#include "domain/Dokument.h"
#include "domain/Ewidencje.h"
#include "domain/KV3DBClasses.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"

namespace kv {
namespace {

constexpr int kYear = 2026;

struct TEngineOnce {
  TEngineScope Engine;
  TEngineOnce() { RegisterDBTypes(nullptr); }
};

void StartEngine() { static TEngineOnce engine; }

double PeakRssMB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

// A page file of the fixture's books with Documents documents, and its node cache.
struct TBooks {
  std::filesystem::path Dir;
  std::string Path;
  std::unique_ptr<TServerDBTree> Tree;

  explicit TBooks(int documents) {
    StartEngine();
    Dir = std::filesystem::temp_directory_path() /
          ("kv-aggregation-bench-" + std::to_string(::getpid()) + "-" + std::to_string(documents));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    Path = (Dir / "books.oxn").string();
    TDomainFixtureOptions options;
    options.Documents = documents;
    options.Year = kYear;
    WriteDomainFixture(Path, options);
    Reopen();
  }
  ~TBooks() {
    Tree.reset();
    std::filesystem::remove_all(Dir);
  }
  void Reopen() {
    Tree.reset();
    Tree = std::make_unique<TServerDBTree>(Dir.string());
    Tree->OpenLocalDatabase(Path);
  }
  // Every document of the year, loaded into the node cache, in the months' order.
  std::vector<TDokumentVAT*> Documents() {
    std::vector<TDokumentVAT*> docs;
    for (int m = 1; m <= 12; ++m) {
      TNode* month = Tree->GetNode(DomainFixtureID(100 + static_cast<uint32_t>(m)), false, false);
      TNode* section = Tree->GetNode(month, "Dokumenty", false, false);
      for (int i = 0; i < section->ChildCount(); ++i) docs.push_back(static_cast<TDokumentVAT*>(section->GetChild(i)));
    }
    return docs;
  }
};

// ---- (1) the VAT return of July with six earlier months, beside SQLite ----------------------------------------

constexpr int kVATDocumentsAMonth = 20000;
constexpr int kVATMonth = 7;

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

struct TVATBooks {
  TBooks Books{12 * kVATDocumentsAMonth};
  std::string SQLitePath;
  sqlite3* Db = nullptr;

  TVATBooks() {
    SQLitePath = (Books.Dir / "books.sqlite").string();
    sqlite3_open(SQLitePath.c_str(), &Db);
    Check(sqlite3_exec(Db,
                       "CREATE TABLE d(id INTEGER PRIMARY KEY, month INT, datavat REAL, reg INT, typ INT, "
                       "n23 REAL, v23 REAL, n8 REAL, v8 REAL); CREATE INDEX d_datavat ON d(datavat);",
                       nullptr, nullptr, nullptr),
          Db, "schema");
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO d(month, datavat, reg, typ, n23, v23, n8, v8) VALUES (?,?,?,?,?,?,?,?)", -1,
                       &insert, nullptr);
    for (TDokumentVAT* doc : Books.Documents()) {
      sqlite3_bind_int(insert, 1, doc->GetMiesiac());
      sqlite3_bind_double(insert, 2, doc->FDataVAT);
      sqlite3_bind_int(insert, 3, doc->FRejestrVATRef.ID() == DomainFixtureID(20) ? 0 : 1);
      sqlite3_bind_int(insert, 4, static_cast<int>(doc->FTypDokumentuVAT));
      sqlite3_bind_double(insert, 5, doc->FNetto[0]);
      sqlite3_bind_double(insert, 6, doc->FVAT[0]);
      sqlite3_bind_double(insert, 7, doc->FNetto[2]);
      sqlite3_bind_double(insert, 8, doc->FVAT[2]);
      Check(sqlite3_step(insert), Db, "insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
    Books.Reopen();  // the node cache starts cold
  }
  ~TVATBooks() { sqlite3_close(Db); }
  void ReopenSQLite() {
    sqlite3_close(Db);
    sqlite3_open(SQLitePath.c_str(), &Db);
  }
};

TVATBooks& VATBooks() {
  static TVATBooks books;
  return books;
}

using TVATFigures = std::array<double, 8>;  // per register (Sprzedaż, Zakup): net and VAT at 23 %, at 8 %

TVATFigures OurVAT(TBaseDBTree& tree) {
  TVATAggregator a(tree);
  a.OpenMonth(DomainFixtureID(1), kYear, kVATMonth, true, true);
  a.Calc();
  TVATFigures f{};
  const char* directions[2] = {"Sprzedaż\\", "Zakup\\"};
  const TGUID registers[2] = {DomainFixtureID(20), DomainFixtureID(21)};
  for (int r = 0; r < 2; ++r) {
    const std::string reg = std::string(directions[r]) + GUIDToString(registers[r]) + "\\";
    const TDataTree& t = *a.DataTree();
    auto get = [&](const std::string& path) {
      const Variant v = t.Get(reg + path);
      return v.IsEmptyOrNull() ? 0.0 : v.AsDouble();
    };
    f[static_cast<size_t>(4 * r)] = get("23\\Netto");
    f[static_cast<size_t>(4 * r + 1)] = get("23\\VAT");
    f[static_cast<size_t>(4 * r + 2)] = get("8\\Netto");
    f[static_cast<size_t>(4 * r + 3)] = get("8\\VAT");
  }
  return f;
}

TVATFigures SQLiteVAT(sqlite3* db) {
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT reg, SUM(n23), SUM(v23), SUM(n8), SUM(v8) FROM d "
                     "WHERE month BETWEEN 1 AND ? AND typ = 0 AND datavat >= ? AND datavat < ? GROUP BY reg",
                     -1, &q, nullptr);
  sqlite3_bind_int(q, 1, kVATMonth);
  sqlite3_bind_double(q, 2, EncodeDate(kYear, kVATMonth, 1));
  sqlite3_bind_double(q, 3, EncodeDate(kYear, kVATMonth + 1, 1));
  TVATFigures f{};
  while (sqlite3_step(q) == SQLITE_ROW) {
    const int r = sqlite3_column_int(q, 0);
    for (int c = 0; c < 4; ++c) f[static_cast<size_t>(4 * r + c)] = sqlite3_column_double(q, c + 1);
  }
  sqlite3_finalize(q);
  return f;
}

void VATMonth(benchmark::State& state, bool cold) {
  TVATBooks& books = VATBooks();
  TVATFigures ours{}, peer{};
  bench::RunPaired(
      state, {"SQLite 3 GROUP BY", cold ? "page file reopened, OS cache warm" : "in memory"},
      bench::Side([&] { ours = OurVAT(*books.Books.Tree); }, [&] { return bench::Grosze(ours); },
                  [&] {
                    if (cold) books.Books.Reopen();
                  }),
      bench::Side([&] { peer = SQLiteVAT(books.Db); }, [&] { return bench::Grosze(peer); },
                  [&] {
                    if (cold) books.ReopenSQLite();
                  }));
  state.counters["documents_a_month"] = kVATDocumentsAMonth;
}

void BM_VATMonthWithSixEarlier_Cold_VsSQLite(benchmark::State& state) { VATMonth(state, true); }
void BM_VATMonthWithSixEarlier_Warm_VsSQLite(benchmark::State& state) { VATMonth(state, false); }
BENCHMARK(BM_VATMonthWithSixEarlier_Cold_VsSQLite)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VATMonthWithSixEarlier_Warm_VsSQLite)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- (2) the tax-book year, beside a plain pass ------------------------------------------------------------------

struct TEntry {
  uint8_t Month, Column, Column2;
  double Amount, Amount2;
};

using TYearFigures = std::array<double, 26>;  // the year's revenue and costs, then each month's

void Book(TYearFigures& f, int month, int column, double amount) {
  if (column == 7 || column == 8) {
    f[0] += amount;
    f[static_cast<size_t>(2 * month)] += amount;
  } else if (column >= 10 && column <= 14) {
    f[1] += amount;
    f[static_cast<size_t>(2 * month + 1)] += amount;
  }
}

TYearFigures PlainYear(const std::vector<TEntry>& entries) {
  TYearFigures f{};
  for (const TEntry& e : entries) {
    Book(f, e.Month, e.Column, e.Amount);
    Book(f, e.Month, e.Column2, e.Amount2);
  }
  return f;
}

TYearFigures OurYear(TBaseDBTree& tree) {
  TKPiRAggregator a(tree);
  a.OpenYear(DomainFixtureID(1), kYear, false);
  a.Calc();
  const TDataTree& t = *a.DataTree();
  auto get = [&](const std::string& path) {
    const Variant v = t.Get(path);
    return v.IsEmptyOrNull() ? 0.0 : v.AsDouble();
  };
  TYearFigures f{};
  f[0] = get("All\\K_9");
  f[1] = get("All\\Koszty");
  for (int m = 1; m <= 12; ++m) {
    const std::string month = "Lata\\R_" + std::to_string(kYear) + "\\Miesiace\\M_" + std::to_string(m) + "\\";
    f[static_cast<size_t>(2 * m)] = get(month + "K_9");
    f[static_cast<size_t>(2 * m + 1)] = get(month + "Koszty");
  }
  return f;
}

void TaxBookYear(benchmark::State& state) {
  const int documents = static_cast<int>(state.range(0));
  auto books = std::make_unique<TBooks>(documents);
  std::vector<TEntry> entries;
  for (TDokumentVAT* doc : books->Documents())
    if (auto* e = dynamic_cast<TDokumentKPiR*>(doc))
      entries.push_back({static_cast<uint8_t>(e->GetMiesiac()), static_cast<uint8_t>(e->FKolumna),
                         static_cast<uint8_t>(e->FKolumna2), e->FWartosc, e->FWartosc2});
  TYearFigures ours{}, peer{};
  bench::RunPaired(
      state, {"plain C++ pass over a vector", "in memory"},
      bench::Side([&] { ours = OurYear(*books->Tree); }, [&] { return bench::Grosze(ours); }),
      bench::Side([&] { peer = PlainYear(entries); }, [&] { return bench::Grosze(peer); }));
  state.counters["documents"] = documents;
  state.counters["ns_per_doc"] = state.counters["ours_ms"] * 1e6 / documents;
  state.counters["peak_rss_mb"] = PeakRssMB();
}
BENCHMARK(TaxBookYear)->Name("BM_TaxBookYear_VsPlain")->Arg(100000)->Arg(1000000)->Iterations(5)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv
