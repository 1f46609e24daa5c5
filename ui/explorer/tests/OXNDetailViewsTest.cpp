// The detail views over the page-file fixture, offscreen: the grid writes a cell through its editor into
// the entry's node and applies the row's changes when the user leaves the row; text a number cell cannot
// take is warned about as the edit controls do and stays in the cell; the views select entry positions;
// the host shows one view by its style and follows the tree's focus; a header click sorts by the index.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "dbforms/InfoFrm.h"
#include "dbforms/OXNFrm.h"
#include "explorer/OXNDetailViews.h"
#include "explorer/OXNStringTree.h"
#include "explorer/core/tests/TreeCoreFixture.h"
#include "nodesets/Indexes.h"

namespace kv::explorer {
namespace {

using test::FixtureID;

class OXNDetailViewsTest : public test::TreeCoreFixture {
 protected:
  void SetUp() override {
    TreeCoreFixture::SetUp();
    FModalHook = OXNForm::InstallModalHook([this](OXNForm& form) {
      auto* box = dynamic_cast<TInfoForm*>(&form);
      if (box == nullptr) return;
      Shown.push_back(box->Info());
      box->ClickButton(btOK);
    });
  }
  void TearDown() override {
    FHost.reset();
    FTree.reset();
    FModalHook.Reset();
    TreeCoreFixture::TearDown();
  }
  // The months in a tree widget, "Styczeń" focused and listed in the host's grid; its documents editable
  // (and as Adjust makes them).
  TOXNGridDetailView& OpenGrid(void (*adjust)(OXNTreeTmpl& docs) = nullptr) {
    FTree = std::make_unique<TOXNStringTree>();
    MonthLevels(FTree->Core().OXNTreeTemplate());
    OXNTreeTmpl& docs = FTree->Core().OXNTreeTemplate().Items(0).Children().Items(0);
    docs.SetReadOnly(false);
    if (adjust != nullptr) adjust(docs);
    FTree->SetDataBase(Tree());
    FHost = std::make_unique<TOXNDetailViewHost>(FTree->Core());
    FHost->Follow(*FTree);
    FHost->SetViewStyle(OXNViewStyles::oxnvsGrid);
    FHost->resize(400, 300);
    FHost->show();
    return FHost->OXNGridDetailView();
  }
  // Opens the cell's editor, types Text and presses Enter.
  void Type(TOXNGridDetailView& grid, int row, int column, const QString& text) {
    const QModelIndex index = grid.model()->index(row, column);
    grid.setCurrentIndex(index);
    grid.edit(index);
    QApplication::processEvents();
    auto* editor = grid.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::qWait(20);  // what the view does after the edit (a warning, a reload)
  }
  double StoredKwota(const TGUID& id) {
    TNodeSet set(Tree());
    set.Add(id);
    return set.Get(id)->GetDouble("Kwota");
  }
  std::string Cell(QAbstractItemView& view, int row, int column) {
    return view.model()->index(row, column).data().toString().toStdString();
  }

  TScopedInstall<OXNForm::TModalHook> FModalHook;
  std::vector<std::string> Shown;
  std::unique_ptr<TOXNStringTree> FTree;
  std::unique_ptr<TOXNDetailViewHost> FHost;
};

TEST_F(OXNDetailViewsTest, GridEditsAreWrittenAndAppliedWhenTheRowIsLeft) {
  TOXNGridDetailView& grid = OpenGrid();
  ASSERT_EQ(FHost->CurrentDetailView(), &grid);
  ASSERT_EQ(grid.model()->rowCount(), 10);
  QAbstractItemModelTester tester(grid.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  Type(grid, 2, 1, "2,5");
  TNodeSet* set = FHost->DetailNodeList().GetNode(2).NodeSet;
  EXPECT_TRUE(set->Modified());
  EXPECT_EQ(StoredKwota(FixtureID(30002)), 2.0);
  EXPECT_EQ(Cell(grid, 2, 1), "2,50");

  grid.setCurrentIndex(grid.model()->index(5, 1));  // the row is left: its set is applied
  QApplication::processEvents();
  EXPECT_FALSE(set->Modified());
  EXPECT_EQ(StoredKwota(FixtureID(30002)), 2.5);
  EXPECT_EQ(FHost->DetailNodeList().GetSelectedID(), FixtureID(30005));  // the reload kept the row
  EXPECT_TRUE(Shown.empty());
}

TEST_F(OXNDetailViewsTest, TextANumberCellCannotTakeIsWarnedAboutAndKeptInTheCell) {
  TOXNGridDetailView& grid = OpenGrid();
  Type(grid, 3, 1, "12,3a");
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], "Błędny format liczby, proszę poprawić.");
  EXPECT_EQ(grid.ListModel()->PendingInput(3, 1).toStdString(), "12,3a");
  EXPECT_EQ(Cell(grid, 3, 1), "12,3a");
  TNodeSet* set = FHost->DetailNodeList().GetNode(3).NodeSet;
  EXPECT_FALSE(set->Modified());
  EXPECT_EQ(set->Get(FixtureID(30003))->GetDouble("Kwota"), 3.0);
  // The cell's editor opens with the input.
  grid.edit(grid.model()->index(3, 1));
  QApplication::processEvents();
  auto* editor = grid.findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text().toStdString(), "12,3a");
  editor->setText("12,3");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(Shown.size(), 1u);
  const int row = FHost->DetailNodeList().IndexOf(FixtureID(30003));
  EXPECT_EQ(row, 9);  // the amount's index puts it last
  EXPECT_EQ(Cell(grid, row, 1), "12,30");
  EXPECT_TRUE(grid.ListModel()->PendingInput(3, 1).isEmpty());
}

TEST_F(OXNDetailViewsTest, ViewsSelectEntryPositionsAndTheHostShowsOneViewByStyle) {
  TOXNGridDetailView& grid = OpenGrid();
  OXNNodeList& list = FHost->DetailNodeList();
  list.SetSelectedByIndex(0);
  EXPECT_EQ(grid.currentIndex().row(), 0);  // the first data row
  EXPECT_EQ(list.GetSelectedID(), FixtureID(30000));

  FHost->SetViewStyle(OXNViewStyles::oxnvsTree);
  TOXNTreeDetailView& tree = FHost->OXNTreeDetailView();
  EXPECT_EQ(FHost->CurrentDetailView(), &tree);
  EXPECT_TRUE(grid.isHidden());
  tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
  list.SetSelectedIDs({FixtureID(30001), FixtureID(30003), FixtureID(30005)});
  EXPECT_EQ(list.SelectedNodesCount(), 3);
  list.ToggleSelection();
  EXPECT_EQ(list.SelectedNodesCount(), 7);

  FHost->SetViewStyle(OXNViewStyles::oxnvsReport);
  TOXNDetailListView& view = FHost->OXNDefaultDetailView();
  EXPECT_EQ(FHost->CurrentDetailView(), &view);
  EXPECT_EQ(list.GetSelectedID(), FixtureID(30000));  // a shown view starts on the first entry
  EXPECT_EQ(view.model()->headerData(1, Qt::Horizontal).toString().toStdString(), "Kwota");

  // A header click on the sorted column (the level's index) turns the order round; on another column it
  // sorts ascending by that column.
  bool ascending = false;
  EXPECT_EQ(list.GetSortedColumn(ascending), 1);
  EXPECT_TRUE(ascending);
  view.header()->sectionClicked(1);
  EXPECT_EQ(list.GetSortedColumn(ascending), 1);
  EXPECT_FALSE(ascending);
  EXPECT_EQ(Cell(view, 0, 1), "9,00");
  EXPECT_EQ(view.header()->sortIndicatorSection(), 1);
  EXPECT_EQ(view.header()->sortIndicatorOrder(), Qt::DescendingOrder);
  view.header()->sectionClicked(0);
  EXPECT_EQ(list.GetSortedColumn(ascending), 0);
  EXPECT_TRUE(ascending);
  EXPECT_EQ(view.header()->sortIndicatorSection(), 0);

  // The tree's focus moves to "Luty": an empty list; the grid still shows one empty data row.
  FTree->Core().SetFocused(&Child(FTree->Core().Root(), "Luty"));
  EXPECT_EQ(list.Count(), 0);
  FHost->SetViewStyle(OXNViewStyles::oxnvsGrid);
  EXPECT_EQ(grid.model()->rowCount(), 1);
  EXPECT_EQ(Cell(grid, 0, 0), "");
}

// The items of the toolbar button captioned Caption: text, "*" when checked, "-" for a separator.
std::string MenuOf(QToolBar& toolbar, const char* caption) {
  for (QToolButton* b : toolbar.findChildren<QToolButton*>()) {
    if (b->text() != QString::fromUtf8(caption)) continue;
    std::string items;
    for (QAction* a : b->menu()->actions())
      items += (items.empty() ? "" : "|") + (a->isSeparator() ? std::string("-") : a->text().toStdString()) +
               (a->isChecked() ? "*" : "");
    return items;
  }
  return "?";
}

void Choose(QToolBar& toolbar, const char* caption, const char* item) {
  for (QToolButton* b : toolbar.findChildren<QToolButton*>())
    if (b->text() == QString::fromUtf8(caption))
      for (QAction* a : b->menu()->actions())
        if (a->text() == QString::fromUtf8(item)) a->trigger();
  QApplication::processEvents();
}

TEST_F(OXNDetailViewsTest, TheDetailToolbarSortsByTheLevelsSortFields) {
  OpenGrid([](OXNTreeTmpl& docs) {
    docs.SetShowListToolbar(true);
    docs.AddDetailToolSortField("Kwota", "Kwota");
    docs.AddDetailToolSortField("Nazwa", "Nazwa");
  });
  QToolBar& toolbar = FHost->OXNDetailToolbar();
  OXNNodeList& list = FHost->DetailNodeList();
  EXPECT_FALSE(toolbar.isHidden());
  // The level's index "Kwota": its field and the ascending item checked.
  EXPECT_EQ(MenuOf(toolbar, "Sortuj"), "Kwota*|Nazwa|-|Sortuj rosnąco*|Sortuj malejąco");
  Choose(toolbar, "Sortuj", "Sortuj malejąco");
  bool ascending = true;
  EXPECT_EQ(list.GetSortedProp(ascending), "Kwota");
  EXPECT_FALSE(ascending);
  EXPECT_EQ(MenuOf(toolbar, "Sortuj"), "Kwota*|Nazwa|-|Sortuj rosnąco|Sortuj malejąco*");
  Choose(toolbar, "Sortuj", "Nazwa");  // the direction stays
  EXPECT_EQ(list.GetSortedProp(ascending), "Nazwa");
  EXPECT_FALSE(ascending);
  EXPECT_EQ(MenuOf(toolbar, "Sortuj"), "Kwota|Nazwa*|-|Sortuj rosnąco|Sortuj malejąco*");
  Choose(toolbar, "Sortuj", "Sortuj malejąco");  // the checked direction turns the order round
  EXPECT_EQ(list.GetSortedProp(ascending), "Nazwa");
  EXPECT_TRUE(ascending);
}

}  // namespace
}  // namespace kv::explorer
