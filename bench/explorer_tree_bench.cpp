// The database tree view's model (explorer/OXNTreeModel.h) beside a plain QStandardItemModel filled with the
// same rows: expanding a level of 10,000 documents sorted by an index ("Kwota"), and one live update
// arriving from another node set (a changed amount that moves its row) while the 10,000 rows are shown.
// The tree model loads its node sets and follows their notices; the peer is handed the finished texts.
#include <benchmark/benchmark.h>

#include <QStandardItemModel>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchPageFile.h"
#include "engine/Engine.h"
#include "engine/OXNClassInfo.h"
#include "explorer/OXNTreeModel.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using bench::BenchID;

constexpr int kDocuments = 10000;
constexpr int32_t kFolderClassID = 9811;
constexpr int32_t kDocClassID = 9812;

double Amount(int i) { return (i * 7919) % 100003; }

// One engine and one page file: "Firma" / "Dokumenty" with 10,000 documents.
struct TTreeWorld {
  TTreeWorld() {
    GetOXNClassInfos().Add(TBenchFolder::StaticClass(), kFolderClassID);
    GetOXNClassInfos().Add(TBenchDoc::StaticClass(), kDocClassID);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    {
      TStorageTree storage("bench", (Dir / "tree.oxn").string());
      storage.SetSaveInterval(0);
      TDataPacket packet;
      bench::BeginNodeRecord(packet, BenchID(1, 1), {}, kFolderClassID, "Firma");
      packet.EndNode();
      bench::BeginNodeRecord(packet, BenchID(2, 1), BenchID(1, 1), kFolderClassID, "Dokumenty");
      packet.EndNode();
      bench::ApplyPacket(storage, packet);
      for (int i = 0; i < kDocuments; ++i) {
        bench::BeginNodeRecord(packet, BenchID(100 + i, 1), BenchID(2, 1), kDocClassID,
                               bench::NumberedKey("d", static_cast<uint64_t>(i)));
        packet.WriteAnsiString("N", bench::NumberedKey("dokument ", static_cast<uint64_t>(i)));
        packet.WriteDouble("K", Amount(i));
        packet.EndNode();
        if ((i + 1) % 1000 == 0) bench::ApplyPacket(storage, packet);
      }
    }
    Tree = std::make_unique<TServerDBTree>(Dir.string());
    Tree->OpenLocalDatabase((Dir / "tree.oxn").string());
    // Every document stays in the cache, as in a running program that showed them once.
    Holder = TNodeSet::CreateChildren(Tree.get(), BenchID(2, 1));
  }
  ~TTreeWorld() {
    Holder.reset();
    Tree.reset();
    fs::remove_all(Dir);
  }

  TEngineScope Engine;
  fs::path Dir = fs::temp_directory_path() / ("kv-tree-bench-" + std::to_string(::getpid()));
  std::unique_ptr<TServerDBTree> Tree;
  std::unique_ptr<TNodeSet> Holder;
};

TTreeWorld& World() {
  static TTreeWorld world;
  return world;
}

// The folders of "Firma", each with its documents sorted by amount (columns "Nazwa", "Kwota").
void Levels(explorer::OXNTreeTemplates& top) {
  explorer::OXNTreeTmpl& folders = top.Add("Foldery", "Folder", "Firma", &TBenchFolder::StaticClass(), 1, 0);
  explorer::OXNTreeTmpl& docs = folders.Add("Dokumenty", "Dokument", "./", &TBenchDoc::StaticClass(), 1, 1, "Kwota");
  docs.Properties().Add("Nazwa", "Nazwa", 200);
  docs.Properties().Add("Kwota", "Kwota", 80);
}

// The model bound and its folder expanded; the rows' texts read as a view showing them would.
std::unique_ptr<explorer::TOXNTreeModel> ExpandedModel(benchmark::State& state, int shownRows) {
  auto model = std::make_unique<explorer::TOXNTreeModel>();
  Levels(model->Core().OXNTreeTemplate());
  model->Core().SetDataBase(World().Tree.get());
  const QModelIndex folder = model->index(0, 0);
  model->fetchMore(folder);
  if (model->rowCount(folder) != kDocuments) state.SkipWithError("wrong row count");
  for (int row = 0; row < shownRows; ++row) benchmark::DoNotOptimize(model->index(row, 1, folder).data());
  return model;
}

void BM_TreeModel_ExpandSortedLevel(benchmark::State& state) {
  World();
  for (auto _ : state) {
    auto model = ExpandedModel(state, 40);
    model->Core().SetDataBase(nullptr);
  }
}

// The same rows in index order, handed to a QStandardItemModel as finished texts.
void BM_QStandardItemModel_FillSortedLevel(benchmark::State& state) {
  std::vector<std::pair<double, int>> order;
  for (int i = 0; i < kDocuments; ++i) order.emplace_back(Amount(i), i);
  std::sort(order.begin(), order.end());
  std::vector<QString> names, amounts;
  for (const auto& [amount, i] : order) {
    names.push_back(QString::fromStdString(bench::NumberedKey("dokument ", static_cast<uint64_t>(i))));
    amounts.push_back(QString::number(amount, 'f', 2));
  }
  for (auto _ : state) {
    QStandardItemModel model;
    auto* folder = new QStandardItem("Dokumenty");
    model.appendRow(folder);
    for (int row = 0; row < kDocuments; ++row)
      folder->appendRow({new QStandardItem(names[static_cast<size_t>(row)]),
                         new QStandardItem(amounts[static_cast<size_t>(row)])});
    benchmark::DoNotOptimize(model.rowCount(folder->index()));
  }
}

// Another set changes one document's amount and applies it; the row moves to its new place.
void BM_TreeModel_LiveUpdateOf10000Rows(benchmark::State& state) {
  auto model = ExpandedModel(state, 40);
  auto editor = TNodeSet::CreateChildren(World().Tree.get(), BenchID(2, 1));
  double amount = 200000;
  int i = 0;
  for (auto _ : state) {
    const TGUID id = BenchID(100 + (i++ * 37) % kDocuments, 1);
    editor->BeginEdit(id)->SetDouble("Kwota", (amount += 1) - (i % 2 ? 150000 : 0));
    editor->ApplyUpdates(true);
  }
  model->Core().SetDataBase(nullptr);
}

// The same edit and apply with no tree view watching: what the live update costs the view is the
// difference.
void BM_NodeSet_ApplyOneEditWithoutView(benchmark::State& state) {
  World();
  auto editor = TNodeSet::CreateChildren(World().Tree.get(), BenchID(2, 1));
  double amount = 200000;
  int i = 0;
  for (auto _ : state) {
    const TGUID id = BenchID(100 + (i++ * 37) % kDocuments, 1);
    editor->BeginEdit(id)->SetDouble("Kwota", (amount += 1) - (i % 2 ? 150000 : 0));
    editor->ApplyUpdates(true);
  }
}

// The peer's same change: the row taken out and put in at its new place, its amount written.
void BM_QStandardItemModel_MoveOneOf10000Rows(benchmark::State& state) {
  QStandardItemModel model;
  auto* folder = new QStandardItem("Dokumenty");
  model.appendRow(folder);
  for (int row = 0; row < kDocuments; ++row)
    folder->appendRow({new QStandardItem(QString::number(row)), new QStandardItem(QString::number(row))});
  int i = 0;
  for (auto _ : state) {
    const int from = (i++ * 37) % kDocuments;
    const int to = (from * 7 + 11) % kDocuments;
    QList<QStandardItem*> items = folder->takeRow(from);
    items[1]->setText(QString::number(i));
    folder->insertRow(to, items);
  }
}

}  // namespace
}  // namespace kv

BENCHMARK(kv::BM_TreeModel_ExpandSortedLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(kv::BM_QStandardItemModel_FillSortedLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(kv::BM_TreeModel_LiveUpdateOf10000Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(kv::BM_NodeSet_ApplyOneEditWithoutView)->Unit(benchmark::kMillisecond);
BENCHMARK(kv::BM_QStandardItemModel_MoveOneOf10000Rows)->Unit(benchmark::kMillisecond);
