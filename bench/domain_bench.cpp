// A year's figures over the domain fixture's books, beside one plain C++ pass over the same amounts held in
// a vector, in one run. The books: 50,000 documents in the twelve months of one year (nine of ten in the
// revenue-and-expense book), all in the node cache. One iteration is the 13 figures a year's list shows:
// the year's Przychody, then the Dochod of each of its 12 months, each computed afresh (the caches of the
// year and the months are reset first) through the company aggregator - the fixture's stand-in, which walks
// the months' documents in the node cache (TBaseDBTree::CachedChildren). The year's pass also fills its
// months' figures, so the 13 figures read every document once. The plain pass sums the same amounts by
// month and column from a vector of {month, column, amount} in one loop. The two take turns in pairs
// (bench/Paired.h), their 13 figures compared in grosze. Aim: within 3x of the plain pass; the ratio is the
// counter "ratio" of the year's line. A third line times the stand-in's reads of the
// documents alone (the class and the amounts of each node, the nodes already in hand), which splits the
// year's time into what reading the nodes costs and what the domain adds.
//
// Measured each side by itself, before the pairing harness (release, idle machine, three repetitions,
// medians):
//   two passes, a bucket look-up per child:       11.9-12.7 ms CPU, ratio 54-66x (load average 12);
//   one pass over remembered child walks:          2.37 ms, ratio 14.2x;
//   walks stamp once a tick, reads fetched ahead:  1.68 ms, ratio 10.0x; the reads alone 1.58 ms, 9.4x;
//   plain pass 0.167 ms.
// The domain's part is thus about 0.1 ms; the rest is memory: each of the 50,000 nodes of about a kilobyte,
// spread over 50 MB of heap, gives two cache lines (its class, its amounts), while the plain pass's 0.7 MB
// stays in cache. Reading one double of each node and nothing else costs 0.29 ms (1.7x) on the same books.
//
// A fourth line gives the same 13 figures through the same getters as the company aggregator takes them from
// the tax-book aggregator's tree of the months, which comes from the tax-book digest
// (aggregation/KPiRDigest.h): each month's sums by column, kept current from the change notices of a node
// set over the year, read instead of every document. The digest is made once, before the pairs (as the node
// cache is loaded once); aggregation/tests/KPiRDigestTest.cpp shows it equal to a full recalculation after
// random edits, and its tree equal to the documents'. Aim: within 3x of the plain pass.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <filesystem>
#include <memory>
#include <vector>

#include "aggregation/KPiRAggregator.h"
#include "aggregation/KPiRDigest.h"
#include "bench/Paired.h"
#include "domain/Dokument.h"
#include "domain/Ewidencje.h"
#include "domain/KV3DBClasses.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"
#include "nodesets/DBTreeBackends.h"

namespace kv {
namespace {

constexpr int kDocuments = 50000;

// One book entry of the plain pass.
struct TEntry {
  uint8_t Month;
  uint8_t Column;
  double Amount;
};

struct TBooks {
  TEngineScope Engine;
  std::filesystem::path Dir;
  std::unique_ptr<TServerDBTree> Tree;
  TScopedInstall<TDomainAggregators> Aggregators;
  TRok* Year = nullptr;
  TMiesiac* Months[12] = {};
  std::vector<TEntry> Entries;
  std::vector<TNode*> Documents;  // every month's documents, in the months' order

  TBooks() {
    RegisterDBTypes(nullptr);
    Dir = std::filesystem::temp_directory_path() / ("kv-domain-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    const std::string path = (Dir / "books.oxn").string();
    TDomainFixtureOptions options;
    options.Documents = kDocuments;
    WriteDomainFixture(path, options);
    Tree = std::make_unique<TServerDBTree>(Dir.string());
    Tree->OpenLocalDatabase(path);
    Aggregators = InstallFixtureAggregators();
    Year = static_cast<TRok*>(Tree->GetNode(DomainFixtureID(11), false, false));
    for (int m = 0; m < 12; ++m)
      Months[m] = static_cast<TMiesiac*>(Tree->GetNode(DomainFixtureID(101 + static_cast<uint32_t>(m)), false, false));
    // Loads every document into the node cache and collects the same amounts for the plain pass.
    for (TMiesiac* month : Months) {
      TNode* docs = Tree->GetNode(month, "Dokumenty", false, false);
      for (int i = 0; i < docs->ChildCount(); ++i) {
        Documents.push_back(docs->GetChild(i));
        if (auto* doc = dynamic_cast<TDokumentKPiR*>(docs->GetChild(i)))
          Entries.push_back({static_cast<uint8_t>(month->FMiesiac), static_cast<uint8_t>(doc->FKolumna), doc->FWartosc});
      }
    }
  }
  ~TBooks() {
    Aggregators.Reset();
    Tree.reset();
    std::filesystem::remove_all(Dir);
  }
};

TBooks& Books() {
  static TBooks books;
  return books;
}

// The plain pass: the year's revenue and the income of each month from the vector, in one loop.
std::array<double, 13> PlainFigures(const std::vector<TEntry>& entries) {
  double revenue[13] = {}, costs[13] = {};
  for (const TEntry& e : entries) {
    if (e.Column == 7 || e.Column == 8) revenue[e.Month] += e.Amount;
    else if (e.Column >= 10 && e.Column <= 14) costs[e.Month] += e.Amount;
  }
  std::array<double, 13> figures{};
  for (int m = 1; m <= 12; ++m) {
    figures[0] += revenue[m];
    figures[static_cast<size_t>(m)] = revenue[m] - costs[m];
  }
  return figures;
}

// The peer of both lines: the plain pass, its 13 figures compared in grosze.
auto PlainSide(std::array<double, 13>& figures) {
  return bench::Side(
      [&figures] {
        figures = PlainFigures(Books().Entries);
        benchmark::DoNotOptimize(figures);
      },
      [&figures] { return bench::Grosze(figures); });
}

const bench::TPairInfo kPlainPass{"plain pass over a vector", "in memory", 5};

// The year's Przychody and the Dochod of its 12 months through the domain's getters, caches reset first.
void BM_YearFigures_VsPlain(benchmark::State& state) {
  TBooks& books = Books();
  std::array<double, 13> ours{}, plain{};
  bench::RunPaired(
      state, kPlainPass,
      bench::Side(
          [&] {
            books.Year->InitTransientData();
            for (TMiesiac* month : books.Months) month->InitTransientData();
            ours[0] = books.Year->GetPrzychody();
            for (size_t m = 0; m < 12; ++m) ours[m + 1] = books.Months[m]->GetDochod();
            benchmark::DoNotOptimize(ours);
          },
          [&] { return bench::Grosze(ours); }),
      PlainSide(plain));
}
BENCHMARK(BM_YearFigures_VsPlain)->Iterations(15)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The reads of the year's pass alone: the class and the amounts of each document, its node already in hand,
// as the stand-in reads them. What the year's figures cost beyond this line is the domain's part (the
// caches, the aggregator interface, the income tree, the walks of the months' children); what this line
// costs beyond the plain pass is reading 50,000 nodes of a kilobyte spread over the heap. Compared: the
// year's revenue and costs against the plain pass's sums of the same columns.
void BM_DocumentReads_VsPlain(benchmark::State& state) {
  const std::vector<TNode*>& documents = Books().Documents;
  const std::vector<TEntry>& entries = Books().Entries;
  std::array<double, 2> ours{}, plain{};
  bench::RunPaired(
      state, kPlainPass,
      bench::Side(
          [&] {
            ours = {};
            SumLedgerEntries(documents, ours[0], ours[1]);
            benchmark::DoNotOptimize(ours);
          },
          [&] { return bench::Grosze(ours); }),
      bench::Side(
          [&] {
            plain = {};
            for (const TEntry& e : entries) {
              if (e.Column == 7 || e.Column == 8) plain[0] += e.Amount;
              else if (e.Column >= 10 && e.Column <= 14) plain[1] += e.Amount;
            }
            benchmark::DoNotOptimize(plain);
          },
          [&] { return bench::Grosze(plain); }));
  state.counters["documents"] = static_cast<double>(documents.size());
}
BENCHMARK(BM_DocumentReads_VsPlain)->Iterations(15)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The company figures of the books' tax-book year as the company aggregator takes them from the tax-book
// aggregator (OpenMonths, Calc): "K_9", "KosztyR" and "DochodR" of "All", the months' "K_9", "Koszty" and
// "Dochod" below "Lata\R_<y>\Miesiace". The range of months is not gathered: its tree comes from the year's
// digest.
class TTaxBookFirmaAggregator : public IFirmaAggregator {
 public:
  explicit TTaxBookFirmaAggregator(TBaseDBTree& tree) : FKPiR(tree) {}
  void OpenMonths(const TGUID& companyID, int year, int firstMonth, int lastMonth) override {
    FKPiR.Close();
    FKPiR.OpenMonths(companyID, year, firstMonth, lastMonth);
  }
  const TDataTree& CalcIncome() override {
    FKPiR.Calc();
    const TDataTree& book = *FKPiR.DataTree();
    FResult.Clear();
    FResult.SetVal("Przychody", Get(book, "All\\K_9"));
    FResult.SetVal("Koszty", Get(book, "All\\KosztyR"));
    FResult.SetVal("Dochod", Get(book, "All\\DochodR"));
    const TDataTreeNode* last = book.GetNode("Lata")->LastChild();
    const TDataTreeNode* months = last ? last->GetChild("Miesiace") : nullptr;
    const TDataTreeNode* month = months ? months->LastChild() : nullptr;
    FResult.SetVal("PrzychodyM", month ? Get(book, month, "K_9") : 0.0);
    FResult.SetVal("KosztyM", month ? Get(book, month, "Koszty") : 0.0);
    FResult.SetVal("DochodM", month ? Get(book, month, "Dochod") : 0.0);
    return FResult;
  }
  bool MonthFigures(int month, double& przychody, double& koszty, double& dochod) const override {
    if (month < FKPiR.OpenedMonth() || month > FKPiR.OpenedLastMonth() || FKPiR.DataTree() == nullptr) return false;
    const TDataTree& book = *FKPiR.DataTree();
    TDataTreeNode* node = book.GetNode("Lata\\R_" + std::to_string(FKPiR.OpenedYear()) + "\\Miesiace\\M_" +
                                       std::to_string(month));
    przychody = node ? Get(book, node, "K_9") : 0;
    koszty = node ? Get(book, node, "Koszty") : 0;
    dochod = node ? Get(book, node, "Dochod") : 0;
    return true;
  }

 private:
  static double Get(const TDataTree& tree, std::string_view path) {
    const Variant v = tree.Get(path);
    return v.IsEmptyOrNull() ? 0.0 : v.AsDouble();
  }
  static double Get(const TDataTree& tree, const TDataTreeNode* parent, std::string_view path) {
    const Variant v = tree.Get(const_cast<TDataTreeNode*>(parent), path);
    return v.IsEmptyOrNull() ? 0.0 : v.AsDouble();
  }

  TKPiRAggregator FKPiR;
  TDataTree FResult;
};

// The year's Przychody and the Dochod of its 12 months through the domain's getters, caches reset first, the
// company figures taken from the tax-book aggregator's tree, which the year's digest gives. The digest is made
// once before the pairs.
void BM_YearFiguresFromDigest_VsPlain(benchmark::State& state) {
  TBooks& books = Books();
  KPiRDigestOf(*books.Tree, *books.Year);
  TDomainAggregators makers = DomainAggregators();
  makers.MakeFirmaAggregator = [](TBaseDBTree& tree) -> std::unique_ptr<IFirmaAggregator> {
    return std::make_unique<TTaxBookFirmaAggregator>(tree);
  };
  const TScopedInstall<TDomainAggregators> installed = InstallDomainAggregators(std::move(makers));
  std::array<double, 13> ours{}, plain{};
  bench::RunPaired(
      state, kPlainPass,
      bench::Side(
          [&] {
            books.Year->InitTransientData();
            for (TMiesiac* month : books.Months) month->InitTransientData();
            ours[0] = books.Year->GetPrzychody();
            for (size_t m = 0; m < 12; ++m) ours[m + 1] = books.Months[m]->GetDochod();
            benchmark::DoNotOptimize(ours);
          },
          [&] { return bench::Grosze(ours); }),
      PlainSide(plain));
}
BENCHMARK(BM_YearFiguresFromDigest_VsPlain)->Iterations(15)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kv
