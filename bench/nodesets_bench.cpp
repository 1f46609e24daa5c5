// Node sets with sorted indexes, side by side with SQLite 3.
// BM_NodeSet_LoadSorted_VsSQLiteIndexed: a node set with a sorted index on a Polish text field loads the
// 100,000 children of one folder (nodes already in the tree's cache), in pairs (bench/Paired.h) with SQLite
// reading the same 100,000 rows with SELECT ... ORDER BY through a covering index on
// (parent, nazwa COLLATE pl, id, kwota), the index a program listing a folder by name would have,
// the collation registered with sqlite3_create_collation on an ICU "pl" collator (the database's pages in
// SQLite's cache); each turn's names in order are compared. BM_NodeSet_LoadSortedFirst is the same load with the nodes
// decoded from the page file first (once). BM_ICU_SortNamesOnly sorts the bare names with the same collator.
// BM_NodeSet_AddOneByOne: Add of N cached nodes, one at a time, into a set with two sorted indexes (a Polish
// text and a descending amount), at N = 10k, 25k and 50k; the per_node counter shows how far from linear.
// KV_NODESETS_BENCH_DIR sets the folder of the page file and the SQLite file (default the temp folder).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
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
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "storage/StorageTree.h"

namespace kv {

namespace {

namespace fs = std::filesystem;

constexpr int kChildren = 100000;
constexpr int32_t kFolderClassID = 9801;
constexpr int32_t kDocClassID = 9802;

TGUID BenchID(uint32_t n) { return bench::BenchID(n, 0xB7); }

// Names of Polish firms and people: words with Polish letters in random order, so that the collation decides.
std::vector<std::string> PolishNames(int count) {
  static const char* const kWords[] = {
      "Łódź", "łąka", "Żaneta", "żółw", "Źródło", "ćma", "Ćwik", "Ślęzak", "śnieg", "Ósemka", "ołówek", "Ąbek",
      "Zając", "zupa", "Nowak", "Kowalski", "Wiśniewska", "Wójcik", "Kamiński", "Lewandowska", "Zieliński",
      "Szymańska", "Woźniak", "Dąbrowski", "Kozłowska", "Jankowski", "Mazur", "Kwiatkowska", "Krawczyk",
      "Piotrowski", "Grabowska", "Nowakowski", "Pawłowska", "Michalski", "Adamczyk", "Dudek", "Zając",
      "Wieczorek", "Jabłoński", "Król", "Majewska", "Olszewski", "Jaworska", "Wróbel", "Malinowski", "Pawlak",
      "Witkowska", "Walczak", "Stępień", "Górski", "Rutkowska", "Michalak", "Sikora", "Ostrowski", "Baran",
      "Duda", "Szewczyk", "Tomaszewski", "Pietrzak", "Marciniak", "Wróblewska", "Zalewski", "Jakubowski",
      "Jasiński", "Zawadzka", "Sadowski", "Bąk", "Chmielewski", "Włodarczyk", "Borkowska", "Czarnecki",
      "Sawicki", "Sokołowska", "Urbański", "Kubiak", "Maciejewski", "Szczepański", "Kucharski", "Wilk",
      "Kalinowska", "Lis", "Mazurek", "Wysocki", "Adamski", "Kaźmierczak", "Wasilewski", "Sobczak", "Czerwiński",
      "Andrzejewska", "Cieślak", "Głowacki", "Zakrzewski", "Kołodziej", "Sikorska", "Krajewski", "Gajewska",
      "Szymczak", "Szulc", "Baranowski", "Laskowska", "Brzeziński", "Makowski", "Ziółkowska", "Przybylski",
      "sp. z o.o.", "S.A.", "spółka jawna", "Usługi", "Handel", "Transport", "Piekarnia", "Biuro Rachunkowe",
  };
  constexpr int kWordCount = sizeof kWords / sizeof kWords[0];
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> word(0, kWordCount - 1);
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    names.push_back(std::string(kWords[word(random)]) + " " + kWords[word(random)] + " " + kWords[word(random)] +
                    " " + std::to_string(i % 997));
  return names;
}

// The peer's sorted read of the folder's documents.
constexpr const char* kSortedSelect = "SELECT id, nazwa, kwota FROM docs WHERE parent = ? ORDER BY nazwa COLLATE pl";

fs::path BenchDir() {
  const char* env = std::getenv("KV_NODESETS_BENCH_DIR");
  fs::path dir = fs::path(env ? env : fs::temp_directory_path().string()) /
                 ("kv-nodesets-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// One engine, one page file of a folder with 100,000 documents, one SQLite file with the same rows.
struct TBenchWorld {
  TBenchWorld() {
    GetOXNClassInfos().Add(TBenchFolder::StaticClass(), kFolderClassID);
    GetOXNClassInfos().Add(TBenchDoc::StaticClass(), kDocClassID);
    Names = PolishNames(kChildren);
    WritePageFile();
    WriteSQLite();
    Tree = std::make_unique<TServerDBTree>(Dir.string());
    Tree->OpenLocalDatabase((Dir / "bench.oxn").string());
  }
  ~TBenchWorld() {
    FHolder.reset();
    Tree.reset();
    if (Db) sqlite3_close(Db);
    fs::remove_all(Dir);
  }

  void WritePageFile() {
    TStorageTree storage("bench", (Dir / "bench.oxn").string());
    storage.SetSaveInterval(0);
    auto apply = [&](TDataPacket& packet) { bench::ApplyPacket(storage, packet); };
    auto node = bench::BeginNodeRecord;
    TDataPacket packet;
    node(packet, BenchID(1), {}, kFolderClassID, "Kontrahenci");
    packet.EndNode();
    apply(packet);
    for (int i = 0; i < kChildren; ++i) {
      node(packet, BenchID(100 + i), BenchID(1), kDocClassID, bench::NumberedKey("k", static_cast<uint64_t>(i)));
      packet.WriteAnsiString("N", Names[static_cast<size_t>(i)]);
      packet.WriteDouble("K", (i * 7919) % 100003);
      packet.EndNode();
      if ((i + 1) % 1000 == 0) apply(packet);
    }
  }

  static int Collate(void* collator, int lengthA, const void* a, int lengthB, const void* b) {
    UErrorCode status = U_ZERO_ERROR;
    return static_cast<icu::Collator*>(collator)->compareUTF8(
        icu::StringPiece(static_cast<const char*>(a), lengthA), icu::StringPiece(static_cast<const char*>(b), lengthB),
        status);
  }

  void Exec(const char* sql) { bench::SQLiteExec(Db, sql); }

  void WriteSQLite() {
    UErrorCode status = U_ZERO_ERROR;
    Collator.reset(icu::Collator::createInstance(icu::Locale("pl"), status));
    if (U_FAILURE(status)) throw std::runtime_error("no ICU pl collator");
    if (sqlite3_open((Dir / "bench.sqlite").c_str(), &Db) != SQLITE_OK) throw std::runtime_error("sqlite open");
    sqlite3_create_collation(Db, "pl", SQLITE_UTF8, Collator.get(), &Collate);
    Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-262144;");
    Exec("CREATE TABLE docs (id BLOB PRIMARY KEY, parent BLOB, nazwa TEXT, kwota REAL)");
    Exec("CREATE INDEX docs_parent ON docs(parent)");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO docs VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    const TGUID parent = BenchID(1);
    for (int i = 0; i < kChildren; ++i) {
      const TGUID id = BenchID(100 + i);
      sqlite3_bind_blob(insert, 1, &id, sizeof id, SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 2, &parent, sizeof parent, SQLITE_TRANSIENT);
      const std::string& name = Names[static_cast<size_t>(i)];
      sqlite3_bind_text(insert, 3, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 4, (i * 7919) % 100003);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
    // The index a program listing a folder's documents by name would have: it covers the listing's columns,
    // so the sorted read never visits the table. The read must go through it.
    Exec("CREATE INDEX docs_parent_nazwa ON docs (parent, nazwa COLLATE pl, id, kwota)");
    sqlite3_stmt* plan = nullptr;
    sqlite3_prepare_v2(Db, (std::string("EXPLAIN QUERY PLAN ") + kSortedSelect).c_str(), -1, &plan, nullptr);
    std::string steps;
    while (sqlite3_step(plan) == SQLITE_ROW) steps += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
    sqlite3_finalize(plan);
    if (steps.find("COVERING INDEX docs_parent_nazwa") == std::string::npos ||
        steps.find("TEMP B-TREE") != std::string::npos)
      throw std::runtime_error("the sorted read does not go through the index: " + steps);
  }

  // Keeps every document in the tree's cache.
  TNodeSet& Holder() {
    if (!FHolder) FHolder = TNodeSet::CreateChildren(Tree.get(), BenchID(1));
    return *FHolder;
  }

  TEngineScope Engine;
  fs::path Dir = BenchDir();
  std::vector<std::string> Names;
  std::unique_ptr<icu::Collator> Collator;
  sqlite3* Db = nullptr;
  std::unique_ptr<TServerDBTree> Tree;
  std::unique_ptr<TNodeSet> FHolder;
};

TBenchWorld& World() {
  static TBenchWorld world;
  return world;
}

std::unique_ptr<TNodeSet> SortedSet(TBenchWorld& world) {
  auto set = std::make_unique<TNodeSet>(world.Tree.get(), &TBenchDoc::StaticClass());
  TIndex::Create(*set, "ByNazwa", "Nazwa", false, false);
  set->SetIndexName("ByNazwa");
  return set;
}

void CheckLoaded(benchmark::State& state, TNodeSet& set) {
  if (set.Count() != kChildren || set.CurIndex()->Count() != kChildren) state.SkipWithError("wrong count");
}

void BM_NodeSet_LoadSortedFirst(benchmark::State& state) {
  TBenchWorld& world = World();
  for (auto _ : state) {
    auto set = SortedSet(world);
    set->LoadChildren(BenchID(1));
    benchmark::DoNotOptimize(set->CurrentNode());
    CheckLoaded(state, *set);
  }
}

// The node number of a document's ID (BenchID(100 + i) is the i-th document).
size_t DocumentIndex(const TGUID& id) { return (size_t{id.D2} | size_t{id.D3} << 16) - 100; }

// The sorted load (the nodes in the tree's cache) against SQLite reading the rows through its covering index
// on (parent, nazwa COLLATE pl, id, kwota), in pairs; each turn's names, in order, are compared.
void BM_NodeSet_LoadSorted_VsSQLiteIndexed(benchmark::State& state) {
  TBenchWorld& world = World();
  world.Holder();
  std::unique_ptr<TNodeSet> set;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(world.Db, kSortedSelect, -1, &select, nullptr);
  const TGUID parent = BenchID(1);
  struct TRow {
    TGUID ID;
    double Kwota;
  };
  std::vector<TRow> rows;
  bench::RunPaired(state,
                   {"SQLite through a covering index on (parent, nazwa COLLATE pl, id, kwota)",
                    "in memory (cached pages)"},
                   bench::Side(
                       [&] {
                         set = SortedSet(world);
                         set->LoadChildren(BenchID(1));
                         benchmark::DoNotOptimize(set->CurrentNode());
                       },
                       [&] {
                         CheckLoaded(state, *set);
                         std::vector<std::string> names;
                         for (const TGUID& id : set->CurIndex()->Nodes())
                           names.push_back(world.Names[DocumentIndex(id)]);
                         return names;
                       },
                       [&] { set.reset(); }),
                   bench::Side(
                       [&] {
                         rows.clear();
                         sqlite3_bind_blob(select, 1, &parent, sizeof parent, SQLITE_STATIC);
                         while (sqlite3_step(select) == SQLITE_ROW) {
                           TRow row;
                           std::memcpy(static_cast<void*>(&row.ID), sqlite3_column_blob(select, 0), sizeof row.ID);
                           benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
                           row.Kwota = sqlite3_column_double(select, 2);
                           rows.push_back(row);
                         }
                         sqlite3_reset(select);
                       },
                       [&] {
                         std::vector<std::string> names;
                         for (const TRow& row : rows) names.push_back(world.Names[DocumentIndex(row.ID)]);
                         return names;
                       }));
  sqlite3_finalize(select);
}

// The floor under both: sorting the 100,000 names alone with the same collator.
void BM_ICU_SortNamesOnly(benchmark::State& state) {
  TBenchWorld& world = World();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> names = world.Names;
    state.ResumeTiming();
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
      UErrorCode status = U_ZERO_ERROR;
      return world.Collator->compareUTF8(a, b, status) < 0;
    });
    benchmark::DoNotOptimize(names.data());
  }
  state.SetItemsProcessed(state.iterations() * kChildren);
}

void BM_NodeSet_AddOneByOne(benchmark::State& state) {
  TBenchWorld& world = World();
  TNodeSet& holder = world.Holder();
  const int count = static_cast<int>(state.range(0));
  std::vector<TNode*> nodes;
  nodes.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) nodes.push_back(holder.Get(BenchID(100 + i)));
  for (auto _ : state) {
    auto set = std::make_unique<TNodeSet>(world.Tree.get(), &TBenchDoc::StaticClass());
    TIndex::Create(*set, "ByNazwa", "Nazwa", false, false);
    TIndex::Create(*set, "ByKwota", "Kwota:D", false, false);
    set->SetIndexName("ByNazwa");
    for (TNode* node : nodes) set->Add(node);
    if (set->Count() != count) state.SkipWithError("wrong count");
    state.PauseTiming();
    set.reset();
    state.ResumeTiming();
  }
  // Time per node added: constant when adding stays linear.
  state.counters["per_node"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace
}  // namespace kv

BENCHMARK(kv::BM_NodeSet_LoadSortedFirst)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(kv::BM_NodeSet_LoadSorted_VsSQLiteIndexed)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(kv::BM_ICU_SortNamesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(kv::BM_NodeSet_AddOneByOne)->Arg(10000)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);
