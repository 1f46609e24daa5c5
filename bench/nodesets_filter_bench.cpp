// Node-set filters side by side with SQLite 3: 200,000 documents of a class with a date field DataVAT (dates
// spread over 2008-2013) and a few other fields, held in one node set, refiltered with the date-range filter
// "(DataVAT >= 2011-03-01) and (DataVAT <= 2011-03-31)"; beside it SQLite 3 (in memory) runs the same WHERE
// on a REAL column of 200,000 rows with an index on it, collecting the matching IDs. The two take turns in
// pairs (bench/Paired.h) and each turn's matching documents are compared. The page file is written and
// loaded once, before the pairs. KV_FILTER_BENCH_DOCS sets the document count (default 200,000).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchPageFile.h"
#include "bench/Paired.h"
#include "core/DateUtils.h"
#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNParams.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "storage/StorageTree.h"

namespace {

namespace fs = std::filesystem;
using namespace kv;

constexpr const char* kFilter = "(DataVAT >= 2011-03-01) and (DataVAT <= 2011-03-31)";
constexpr int32_t kFolderClassID = 9801;
constexpr int32_t kDocClassID = 9802;

class TBenchDok : public TNode {
  OXN_CLASS(TBenchDok, TNode)

 public:
  std::string FNazwa;
  TDate FDataVAT = 0;
  Currency FKwota;
  int32_t FRok = 0;
  bool FZaplacony = false;
  static void DeclareProperties(OXNProperties<TBenchDok>& p) {
    p.Member("Nazwa", &TBenchDok::FNazwa).Alias("N");
    p.Member("DataVAT", &TBenchDok::FDataVAT).As("TDate").Alias("D");
    p.Member("Kwota", &TBenchDok::FKwota).Alias("K");
    p.Member("Rok", &TBenchDok::FRok).Alias("R");
    p.Member("Zaplacony", &TBenchDok::FZaplacony).Alias("Z");
  }
};

int DocCount() {
  const char* env = std::getenv("KV_FILTER_BENCH_DOCS");
  return env != nullptr ? std::atoi(env) : 200000;
}

TGUID DocID(uint32_t n) {
  TGUID id;
  id.D1 = n * 0x9E3779B1u;
  id.D2 = static_cast<uint16_t>(n);
  id.D3 = static_cast<uint16_t>(n >> 16);
  id.D4[7] = 0xB7;
  return id;
}

struct TDocRow {
  std::string Nazwa;
  TDate DataVAT;
  int64_t Kwota;  // scaled
  int32_t Rok;
  bool Zaplacony;
};

// The same documents for both sides.
const std::vector<TDocRow>& Rows() {
  static const std::vector<TDocRow> rows = [] {
    std::vector<TDocRow> out;
    std::mt19937 rng(20110301);
    const TDate first = EncodeDate(2008, 1, 1), last = EncodeDate(2013, 12, 31);
    std::uniform_int_distribution<int> day(0, static_cast<int>(last - first));
    std::uniform_int_distribution<int64_t> amount(100, 10000000);
    const int count = DocCount();
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const TDate date = first + day(rng);
      out.push_back({"Faktura " + std::to_string(i) + "/2011", date, amount(rng) * 100,
                     2008 + static_cast<int32_t>((date - first) / 365.25), i % 3 == 0});
    }
    return out;
  }();
  return rows;
}

// The node-set side: an engine, a page file with one folder of documents, and a set holding them all.
struct TNodeSide {
  TEngineScope Engine;
  fs::path Dir;
  std::unique_ptr<TServerDBTree> Tree;
  std::unique_ptr<TNodeSet> Set;

  TNodeSide() {
    GetOXNClassInfos().Add(TBenchFolder::StaticClass(), kFolderClassID);
    GetOXNClassInfos().Add(TBenchDok::StaticClass(), kDocClassID);
    Dir = fs::temp_directory_path() / ("kv-filter-bench-" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    const std::string path = (Dir / "docs.oxn").string();
    {
      TStorageTree storage("docs", path);
      storage.SetSaveInterval(0);
      TDataPacket folder;
      folder.BeginNode(DocID(0xFFFFFFF), "Dokumenty");
      folder.GetCurrentNode()->ClassID = kFolderClassID;
      folder.GetCurrentNode()->Version = 1;
      folder.EndNode();
      bench::ApplyPacket(storage, folder);
      const std::vector<TDocRow>& rows = Rows();
      for (size_t from = 0; from < rows.size(); from += 20000) {
        TDataPacket packet;
        for (size_t i = from; i < std::min(rows.size(), from + 20000); ++i) {
          packet.BeginNode(DocID(static_cast<uint32_t>(i)), bench::NumberedKey("d", i));
          OXNNodeHeader* h = packet.GetCurrentNode();
          h->Parent = DocID(0xFFFFFFF);
          h->ClassID = kDocClassID;
          h->Version = 1;
          packet.WriteAnsiString("N", rows[i].Nazwa);
          packet.WriteDate("D", rows[i].DataVAT);
          packet.WriteCurrency("K", Currency::FromScaled(rows[i].Kwota));
          packet.WriteInteger("R", rows[i].Rok);
          packet.WriteBoolean("Z", rows[i].Zaplacony);
          packet.EndNode();
        }
        bench::ApplyPacket(storage, packet);
      }
    }
    Tree = std::make_unique<TServerDBTree>(Dir.string());
    Tree->OpenLocalDatabase(path);
    Set = TNodeSet::CreateChildren(Tree.get(), DocID(0xFFFFFFF), &TBenchDok::StaticClass());
    Set->Filters().SetFilter(&TBenchDok::StaticClass(), kFilter);
    TIndex::Create(*Set, "ByDataVAT", "DataVAT", false, false);
  }

  ~TNodeSide() {
    Set.reset();
    Tree.reset();
    fs::remove_all(Dir);
  }

};

TNodeSide& NodeSide() {
  static TNodeSide side;
  return side;
}

// The SQLite side: one in-memory table, the date as a REAL (TDateTime days) with an index on it, as a
// program filtering by dates would have.
struct TSQLiteSide {
  static constexpr const char* kSelect = "SELECT id FROM docs WHERE (datavat >= ?1) AND (datavat <= ?2)";
  sqlite3* Db = nullptr;
  sqlite3_stmt* Select = nullptr;

  TSQLiteSide() {
    sqlite3_open(":memory:", &Db);
    bench::SQLiteExec(Db,
                      "CREATE TABLE docs (id INTEGER PRIMARY KEY, nazwa TEXT, datavat REAL, kwota INTEGER, rok INTEGER,"
                      " zaplacony INTEGER)");
    bench::SQLiteExec(Db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO docs VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &insert, nullptr);
    const std::vector<TDocRow>& rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
      sqlite3_bind_int64(insert, 1, static_cast<int64_t>(i));
      sqlite3_bind_text(insert, 2, rows[i].Nazwa.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, rows[i].DataVAT);
      sqlite3_bind_int64(insert, 4, rows[i].Kwota);
      sqlite3_bind_int(insert, 5, rows[i].Rok);
      sqlite3_bind_int(insert, 6, rows[i].Zaplacony ? 1 : 0);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bench::SQLiteExec(Db, "COMMIT");
    bench::SQLiteExec(Db, "CREATE INDEX docs_datavat ON docs (datavat)");
    sqlite3_prepare_v2(Db, kSelect, -1, &Select, nullptr);
    // The range must be read through the index.
    sqlite3_stmt* plan = nullptr;
    sqlite3_prepare_v2(Db, (std::string("EXPLAIN QUERY PLAN ") + kSelect).c_str(), -1, &plan, nullptr);
    std::string steps;
    while (sqlite3_step(plan) == SQLITE_ROW) steps += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
    sqlite3_finalize(plan);
    if (steps.find("docs_datavat") == std::string::npos)
      throw std::runtime_error("the date range does not go through the index: " + steps);
  }
  ~TSQLiteSide() {
    sqlite3_finalize(Select);
    sqlite3_close(Db);
  }
};

// The refilter against the same WHERE through SQLite's date index, in pairs; the matching documents of each
// turn (as numbers, sorted) are compared.
void BM_NodeSetRefilter_VsSQLiteIndexed(benchmark::State& state) {
  TNodeSet& set = *NodeSide().Set;
  if (set.AllNodesCount() != DocCount()) {
    state.SkipWithError("the set does not hold every document");
    return;
  }
  static TSQLiteSide side;
  std::vector<int64_t> ids;
  bench::RunPaired(state, {"SQLite, indexed date column (in memory)", "in memory"},
                   bench::Side(
                       [&] {
                         set.ApplyFilters();
                         benchmark::DoNotOptimize(set.Count());
                       },
                       [&] {
                         std::vector<int64_t> visible;
                         for (int i = 0; i < set.Count(); ++i) {
                           const TGUID id = set.GetVisibleNode(i)->ID();
                           visible.push_back(int64_t{id.D2} | int64_t{id.D3} << 16);
                         }
                         std::sort(visible.begin(), visible.end());
                         return visible;
                       }),
                   bench::Side(
                       [&] {
                         ids.clear();
                         sqlite3_bind_double(side.Select, 1, EncodeDate(2011, 3, 1));
                         sqlite3_bind_double(side.Select, 2, EncodeDate(2011, 3, 31));
                         while (sqlite3_step(side.Select) == SQLITE_ROW)
                           ids.push_back(sqlite3_column_int64(side.Select, 0));
                         sqlite3_reset(side.Select);
                         benchmark::DoNotOptimize(ids.data());
                       },
                       [&] {
                         std::vector<int64_t> sorted = ids;
                         std::sort(sorted.begin(), sorted.end());
                         return sorted;
                       }));
  state.counters["held"] = set.AllNodesCount();
  state.counters["visible"] = set.Count();
}
BENCHMARK(BM_NodeSetRefilter_VsSQLiteIndexed)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
