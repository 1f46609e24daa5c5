// The database tree view's Qt layer over the page-file fixture: the model passes QAbstractItemModelTester
// through loading, lazy expansion, another set's adds, moves by a sort field, deletes, a refilter and an
// index change; the widget keeps its current node and the core's focus one (the focus after deletions),
// searches as the user types and asks the workspace hooks for row heights and keys.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QKeyEvent>
#include <QPersistentModelIndex>

#include <memory>
#include <string>
#include <vector>

#include "explorer/OXNStringTree.h"
#include "explorer/OXNTreeModel.h"
#include "explorer/core/tests/TreeCoreFixture.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSetFilters.h"

namespace kv::explorer {
namespace {

using test::FixtureID;
using test::TFixtureDoc;

// The model tester's complaints (its category) while the object lives.
class TTesterComplaints {
 public:
  TTesterComplaints() {
    Complaints().clear();
    FPrevious = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& message) {
          if (context.category != nullptr && std::string(context.category) == "qt.modeltest")
            Complaints().push_back(message.toStdString());
        });
  }
  ~TTesterComplaints() { qInstallMessageHandler(FPrevious); }
  static std::vector<std::string>& Complaints() {
    static std::vector<std::string> complaints;
    return complaints;
  }

 private:
  QtMessageHandler FPrevious;
};

class OXNTreeModelTest : public test::TreeCoreFixture {
 protected:
  void TearDown() override {
    FTester.reset();
    FTree.reset();
    FModel.reset();
    TreeCoreFixture::TearDown();
  }

  std::string Text(const QModelIndex& parent, int row, int column = 0) {
    return FModel->index(row, column, parent).data().toString().toStdString();
  }
  QModelIndex Month(const std::string& name) {
    for (int row = 0; row < FModel->rowCount(); ++row)
      if (TEventLogName(FModel->index(row, 0)) == name) return FModel->index(row, 0);
    ADD_FAILURE() << "no month " << name;
    return {};
  }
  std::string TEventLogName(const QModelIndex& index) { return test::TEventLog::Name(FModel->NodeOf(index)); }
  // The keys of Parent's rows.
  std::string Keys(const QModelIndex& parent) {
    std::string keys;
    for (int row = 0; row < FModel->rowCount(parent); ++row)
      keys += (keys.empty() ? "" : ",") + TEventLogName(FModel->index(row, 0, parent));
    return keys;
  }

  TTesterComplaints FComplaints;
  std::unique_ptr<TOXNTreeModel> FModel;
  std::unique_ptr<QAbstractItemModelTester> FTester;
  std::unique_ptr<TOXNStringTree> FTree;
};

TEST_F(OXNTreeModelTest, TheModelPassesTheTesterThroughLoadingLiveChangesRefiltersAndIndexChanges) {
  FModel = std::make_unique<TOXNTreeModel>();
  MonthLevels(FModel->Core().OXNTreeTemplate());
  FTester = std::make_unique<QAbstractItemModelTester>(FModel.get(),
                                                       QAbstractItemModelTester::FailureReportingMode::Warning);
  FModel->Core().SetDataBase(Tree());
  QApplication::processEvents();  // the tester's fetches, asked while the model told the first rows
  ASSERT_EQ(FModel->rowCount(), 2);
  EXPECT_EQ(FModel->columnCount(), 2);
  EXPECT_EQ(FModel->headerData(1, Qt::Horizontal).toString().toStdString(), "Kwota");
  const QModelIndex january = Month("Styczeń");
  EXPECT_TRUE(FModel->hasChildren(january));
  EXPECT_FALSE(FModel->hasChildren(Month("Luty")));
  EXPECT_FALSE(FModel->canFetchMore(january));  // the tester walked the tree: loaded once
  EXPECT_EQ(Keys(january), "m0,m1,m2,m3,m4,m5,m6,m7,m8,m9");
  EXPECT_EQ(Text(january, 3, 1), "3,00");

  AddDocument(FixtureID(5), "nowy", 4.5);
  EXPECT_EQ(Keys(january), "m0,m1,m2,m3,m4,nowy,m5,m6,m7,m8,m9");
  const QPersistentModelIndex m7 = FModel->index(8, 0, january);
  SetKwota(FixtureID(30001), 100);
  EXPECT_EQ(Keys(january), "m0,m2,m3,m4,nowy,m5,m6,m7,m8,m9,m1");
  EXPECT_EQ(Text(january, 10, 1), "100,00");
  EXPECT_EQ(m7.row(), 7);
  SetKwota(FixtureID(30008), 0.5);  // up past seven rows, and back
  EXPECT_EQ(Keys(january), "m0,m8,m2,m3,m4,nowy,m5,m6,m7,m9,m1");
  EXPECT_EQ(m7.row(), 8);
  SetKwota(FixtureID(30008), 8);
  EXPECT_EQ(Keys(january), "m0,m2,m3,m4,nowy,m5,m6,m7,m8,m9,m1");
  EXPECT_EQ(m7.row(), 7);

  FModel->Core().SetFocused(&FModel->NodeOf(FModel->index(4, 0, january)));  // "nowy"
  DeleteNodes({FixtureID(30004) /* m4 */, FixtureID(30009) /* m9 */});
  EXPECT_EQ(Keys(january), "m0,m2,m3,nowy,m5,m6,m7,m8,m1");
  EXPECT_EQ(test::TEventLog::Name(*FModel->Core().Focused()), "nowy");
  DeleteNodes({FixtureID(30003) /* m3 */});
  FModel->Core().SetFocused(&FModel->NodeOf(FModel->index(2, 0, january)));
  EXPECT_EQ(TEventLogName(FModel->index(2, 0, january)), "nowy");

  TNodeSet& docs = *FModel->NodeOf(january).ChildrenNodeSet;
  docs.Filters().SetFilter(&TFixtureDoc::StaticClass(), "Kwota >= 5");
  EXPECT_EQ(Keys(january), "m5,m6,m7,m8,m1");
  EXPECT_EQ(test::TEventLog::Name(*FModel->Core().Focused()), "Styczeń");

  const QPersistentModelIndex m6 = FModel->index(1, 1, january);
  docs.SetCurIndex(&TIndex::Create(docs, "Malejąco", "Kwota:D", false, false));
  EXPECT_EQ(Keys(january), "m1,m8,m7,m6,m5");
  EXPECT_EQ(m6.row(), 3);
  EXPECT_EQ(m6.column(), 1);
  EXPECT_EQ(TEventLogName(m6.sibling(m6.row(), 0)), "m6");

  FModel->Core().SetDataBase(nullptr);
  EXPECT_EQ(FModel->rowCount(), 0);
  EXPECT_EQ(TTesterComplaints::Complaints(), std::vector<std::string>{});
}

// Hooks that give the documents of one level a row height, take the Delete key and match one node.
class TRecordingHooks : public IOXNTreeViewHooks {
 public:
  int GetNodeHeight(const TGUID&, const QFontMetrics&) override { return 40; }
  int IncrementalSearch(const TGUID& nodeID, const std::string&) override { return nodeID == Match ? 0 : 1; }
  TGUID Match;
  bool KeyPressed(const TGUID& nodeID, QKeyEvent& event) override {
    if (event.key() != Qt::Key_Delete) return false;
    Keys.push_back(nodeID);
    return true;
  }
  std::vector<TGUID> Keys;
};

TEST_F(OXNTreeModelTest, TheWidgetFollowsTheCoresFocusSearchesAndAsksTheHooks) {
  FTree = std::make_unique<TOXNStringTree>();
  MonthLevels(FTree->Core().OXNTreeTemplate());
  OXNTreeTmpl& docs = FTree->Core().OXNTreeTemplate().Items(0).Children().Items(0);
  docs.SetWorkSpaceVariableNodeHeight(true);
  docs.SetWorkSpaceWantKeyboardInput(true);
  TRecordingHooks hooks;
  FTree->SetWorkSpaceHooks("Dokumenty", &hooks);
  FTree->resize(400, 600);
  FTree->SetDataBase(Tree());
  TOXNTreeModel& model = FTree->Model();
  EXPECT_EQ(test::TEventLog::Name(model.NodeOf(FTree->currentIndex())), "Styczeń");

  FTree->ExpandAllLoaded(2);
  const QModelIndex january = model.index(0, 0);
  EXPECT_TRUE(FTree->isExpanded(january));
  EXPECT_TRUE(model.NodeOf(january).Expanded);
  EXPECT_EQ(FTree->sizeHintForRow(0) < 40, true);
  EXPECT_EQ(FTree->itemDelegate()->sizeHint(QStyleOptionViewItem(), model.index(2, 0, january)).height(), 40);

  // The user moves to "m5"; the core follows; deleting it elsewhere puts the view on "m4".
  FTree->setCurrentIndex(model.index(5, 0, january));
  EXPECT_EQ(test::TEventLog::Name(*FTree->Core().Focused()), "m5");
  DeleteNodes({FixtureID(30005)});
  EXPECT_EQ(test::TEventLog::Name(model.NodeOf(FTree->currentIndex())), "m4");

  // Typing searches the current column's texts from the current node on.
  FTree->setCurrentIndex(model.index(1, 1, january));
  FTree->keyboardSearch("7,0");
  EXPECT_EQ(test::TEventLog::Name(model.NodeOf(FTree->currentIndex())), "m7");

  // A level that wants the keyboard gets its keys first.
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(FTree.get(), &del);
  EXPECT_EQ(hooks.Keys, std::vector<TGUID>{FixtureID(30007)});

  // A level with WorkSpaceSearch lets its workspace decide.
  docs.SetWorkSpaceSearch(true);
  hooks.Match = FixtureID(30002);
  FTree->keyboardSearch("cokolwiek");
  EXPECT_EQ(test::TEventLog::Name(model.NodeOf(FTree->currentIndex())), "m2");
}

}  // namespace
}  // namespace kv::explorer
