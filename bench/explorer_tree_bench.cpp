// The database tree view's model (explorer/OXNTreeModel.h) beside plain Qt models of the same rows.
// ExpandSortedLevel: expanding a level of 10,000 documents sorted by an index ("Kwota") and reading the 40
// rows a view shows; the peer, a plain QAbstractItemModel over the documents' amounts and names as a program
// holds them in memory, sorts them by amount and gives the 40 shown rows' texts when asked (both lazy: texts
// made for the shown rows only). LiveUpdate: one update arriving from another node set (a changed amount that
// moves its row) while the 10,000 rows are shown, beside a QStandardItemModel moving the row itself. Both
// run in pairs (bench/Paired.h) and give the same rows.
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QStandardItemModel>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchPageFile.h"
#include "bench/Paired.h"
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

// The first column's texts of a level, in row order.
template <class TModel>
std::vector<QString> RowTexts(const TModel& model, const QModelIndex& folder) {
  std::vector<QString> texts;
  for (int row = 0; row < model.rowCount(folder); ++row) texts.push_back(model.index(row, 0, folder).data().toString());
  return texts;
}

// The documents in amount order (the index the tree sorts by): their names and amounts.
struct TSortedRows {
  std::vector<double> Amounts;
  std::vector<QString> Names;
  std::vector<int> Documents;  // document number of each row
};

TSortedRows SortedRows() {
  std::vector<std::pair<double, int>> order;
  for (int i = 0; i < kDocuments; ++i) order.emplace_back(Amount(i), i);
  std::sort(order.begin(), order.end());
  TSortedRows rows;
  for (const auto& [amount, i] : order) {
    rows.Amounts.push_back(amount);
    rows.Names.push_back(QString::fromStdString(bench::NumberedKey("dokument ", static_cast<uint64_t>(i))));
    rows.Documents.push_back(i);
  }
  return rows;
}

// The peer of the expanded level: one folder row ("Dokumenty") whose children are the documents sorted by
// amount, their two columns' texts made when a view asks for them.
class TPlainSortedModel : public QAbstractItemModel {
 public:
  // The documents as a program holds them: by document number, their amounts.
  explicit TPlainSortedModel(const std::vector<double>& amounts) : FAmounts(amounts) {
    FOrder.resize(amounts.size());
    for (size_t i = 0; i < FOrder.size(); ++i) FOrder[i] = static_cast<int>(i);
    std::stable_sort(FOrder.begin(), FOrder.end(), [&](int a, int b) {
      return FAmounts[static_cast<size_t>(a)] < FAmounts[static_cast<size_t>(b)];
    });
  }

  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    if (!parent.isValid()) return row == 0 ? createIndex(0, column, kFolder) : QModelIndex();
    return createIndex(row, column, kDocument);
  }
  QModelIndex parent(const QModelIndex& child) const override {
    return child.internalId() == kDocument ? createIndex(0, 0, kFolder) : QModelIndex();
  }
  int rowCount(const QModelIndex& parent) const override {
    if (!parent.isValid()) return 1;
    return parent.internalId() == kFolder && parent.column() == 0 ? static_cast<int>(FOrder.size()) : 0;
  }
  int columnCount(const QModelIndex& /*parent*/) const override { return 2; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (index.internalId() == kFolder) return index.column() == 0 ? QVariant(QStringLiteral("Dokumenty")) : QVariant();
    const int document = FOrder[static_cast<size_t>(index.row())];
    if (index.column() == 0)
      return QString::fromStdString(bench::NumberedKey("dokument ", static_cast<uint64_t>(document)));
    return QString::number(FAmounts[static_cast<size_t>(document)], 'f', 2);
  }

 private:
  static constexpr quintptr kFolder = 1, kDocument = 2;
  const std::vector<double>& FAmounts;
  std::vector<int> FOrder;
};

// Ours: the model bound to the database and its level of 10,000 documents expanded, sorted by the index,
// the 40 shown rows read; the peer: the plain model sorting the documents held in memory by amount, the same
// 40 rows read. Both give the level's names in row order.
void BM_ExpandSortedLevel_VsPlainLazyModel(benchmark::State& state) {
  World();
  std::vector<double> amounts;
  for (int i = 0; i < kDocuments; ++i) amounts.push_back(Amount(i));
  std::unique_ptr<explorer::TOXNTreeModel> model;
  std::unique_ptr<TPlainSortedModel> peer;
  bench::RunPaired(
      state,
      {"a plain QAbstractItemModel sorting the documents in memory by amount, texts made for the shown rows",
       "in memory (cached nodes)"},
      bench::Side([&] { model = ExpandedModel(state, 40); },
                  [&] {
                    auto texts = RowTexts(*model, model->index(0, 0));
                    model->Core().SetDataBase(nullptr);
                    return texts;
                  },
                  [&] { model.reset(); }),
      bench::Side(
          [&] {
            peer = std::make_unique<TPlainSortedModel>(amounts);
            const QModelIndex folder = peer->index(0, 0, {});
            if (peer->rowCount(folder) != kDocuments) state.SkipWithError("wrong row count");
            for (int row = 0; row < 40; ++row) benchmark::DoNotOptimize(peer->index(row, 1, folder).data());
          },
          [&] { return RowTexts(*peer, peer->index(0, 0, {})); }, [&] { peer.reset(); }));
}

// A live update while the 10,000 rows are shown: another set changes one document's amount and applies it,
// and the tree moves its row to the new place; the peer takes the row out of a QStandardItemModel and puts
// it in at its new place with its amount written. Both give the row the document ends at.
void BM_LiveUpdateOf10000Rows_VsQStandardItemModel(benchmark::State& state) {
  World();
  auto model = ExpandedModel(state, 40);
  const QModelIndex folderIndex = model->index(0, 0);
  auto editor = TNodeSet::CreateChildren(World().Tree.get(), BenchID(2, 1));

  TSortedRows rows = SortedRows();
  QStandardItemModel peer;
  auto* folder = new QStandardItem("Dokumenty");
  peer.appendRow(folder);
  for (int row = 0; row < kDocuments; ++row)
    folder->appendRow({new QStandardItem(rows.Names[static_cast<size_t>(row)]),
                       new QStandardItem(QString::number(rows.Amounts[static_cast<size_t>(row)], 'f', 2))});

  int step = 0, document = 0;
  double amount = 0;
  bench::RunPaired(
      state, {"QStandardItemModel moving the row itself", "in memory (cached nodes, no save)"},
      bench::Side(
          [&] {
            editor->BeginEdit(BenchID(100 + document, 1))->SetDouble("Kwota", amount);
            editor->ApplyUpdates(true);
          },
          [&] {
            const explorer::TOXNTreeNode* node = model->Core().FindNode(BenchID(100 + document, 1));
            return node ? model->IndexOf(*node).row() : -1;
          },
          [&] {
            // The next change: amounts half a unit apart from every other, alternately low and high.
            ++step;
            document = (step * 37) % kDocuments;
            amount = (step % 2 ? 0.5 : 100003.5) + step;
          }),
      bench::Side(
          [&] {
            const auto at = std::find(rows.Documents.begin(), rows.Documents.end(), document) - rows.Documents.begin();
            const auto from = static_cast<size_t>(at);
            QList<QStandardItem*> items = folder->takeRow(static_cast<int>(from));
            rows.Amounts.erase(rows.Amounts.begin() + at);
            rows.Documents.erase(rows.Documents.begin() + at);
            const auto to = std::lower_bound(rows.Amounts.begin(), rows.Amounts.end(), amount) - rows.Amounts.begin();
            rows.Amounts.insert(rows.Amounts.begin() + to, amount);
            rows.Documents.insert(rows.Documents.begin() + to, document);
            items[1]->setText(QString::number(amount, 'f', 2));
            folder->insertRow(static_cast<int>(to), items);
          },
          [&] {
            const auto at = std::find(rows.Documents.begin(), rows.Documents.end(), document) - rows.Documents.begin();
            return peer.index(static_cast<int>(at), 0, folder->index()).data().toString() ==
                           model->index(static_cast<int>(at), 0, folderIndex).data().toString()
                       ? static_cast<int>(at)
                       : -2;
          }));
  model->Core().SetDataBase(nullptr);
}

}  // namespace
}  // namespace kv

BENCHMARK(kv::BM_ExpandSortedLevel_VsPlainLazyModel)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(kv::BM_LiveUpdateOf10000Rows_VsQStandardItemModel)
    ->Iterations(99)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
