// The detail views over the page-file fixture, offscreen: the grid writes a cell through its editor into
// the entry's node and applies the row's changes when the user leaves the row; text a number cell cannot
// take is warned about as the edit controls do and stays in the cell; the views select entry positions;
// the host shows one view by its style and follows the tree's focus; a header click sorts by the index.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/AppHost.h"
#include "dbforms/InfoFrm.h"
#include "dbforms/OXNFrm.h"
#include "explorer/FilterFrm.h"
#include "explorer/OXNDetailViews.h"
#include "explorer/OXNStringTree.h"
#include "explorer/core/tests/TreeCoreFixture.h"
#include "nodesets/FilterDef.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSetFilters.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLibSettings.h"
#include "vx/VXLibSystem.h"
#include "workspaces/WorkSpace.h"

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
    // What the view does after the edit (a warning, a reload) comes by zero-time timers, one posting the
    // next: each pass of the event loop runs those posted before it, whatever time a pass takes.
    for (int pass = 0; pass < 10; ++pass) QApplication::processEvents();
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

TEST_F(OXNDetailViewsTest, TheViewStyleActionsShowTheirViews) {
  OpenGrid();
  QAction icons, smallIcons, listAction, details, grid, tree;
  FHost->SetViewStyleActions(&icons, &smallIcons, &listAction, &details, &grid, &tree);
  const struct {
    QAction* action;
    OXNViewStyles style;
    IDetailView* view;
  } cases[] = {{&tree, OXNViewStyles::oxnvsTree, &FHost->OXNTreeDetailView()},
               {&icons, OXNViewStyles::oxnvsIcon, &FHost->OXNDefaultDetailView()},
               {&grid, OXNViewStyles::oxnvsGrid, &FHost->OXNGridDetailView()},
               {&smallIcons, OXNViewStyles::oxnvsSmallIcon, &FHost->OXNDefaultDetailView()},
               {&listAction, OXNViewStyles::oxnvsList, &FHost->OXNDefaultDetailView()},
               {&details, OXNViewStyles::oxnvsReport, &FHost->OXNDefaultDetailView()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    c.action->trigger();
    EXPECT_EQ(FHost->ViewStyle(), c.style);
    EXPECT_EQ(FHost->CurrentDetailView(), c.view);
  }
  EXPECT_EQ(FHost->OXNDefaultDetailView().Style(), OXNViewStyles::oxnvsReport);
  // Actions set later replace them: the earlier ones no longer change the style.
  QAction gridOnly;
  FHost->SetViewStyleActions(nullptr, nullptr, nullptr, nullptr, &gridOnly, nullptr);
  tree.trigger();
  EXPECT_EQ(FHost->ViewStyle(), OXNViewStyles::oxnvsReport);
  gridOnly.trigger();
  EXPECT_EQ(FHost->ViewStyle(), OXNViewStyles::oxnvsGrid);
}

TEST_F(OXNDetailViewsTest, TheListViewAndTheGridOpenTheEntriesPopups) {
  TOXNGridDetailView& grid = OpenGrid([](OXNTreeTmpl& docs) {
    docs.SetStandardMenus({TStandardMenu::mnuOpen, TStandardMenu::mnuEdit});
  });
  OXNNodeList& list = FHost->DetailNodeList();
  list.TreeParent()->Template->SetStandardMenus({TStandardMenu::mnuAdd});
  TOXNTreeCommands commands(FTree->Core());
  std::vector<std::string> events;
  commands.OnMenuEvent = [&events](TOXNMenuEvent, int id, const TOXNCommandContext& context) {
    events.push_back(std::to_string(id) + " " + (context.Node ? test::TEventLog::Name(*context.Node) : "?"));
  };
  QPoint global;
  const QRect cell = grid.visualRect(grid.model()->index(2, 1));
  EXPECT_EQ(FHost->ListPopupAt(grid, cell.center(), global), nullptr);  // no commands: no popups
  FHost->SetCommands(&commands);
  auto run = [](QMenu* menu, const QString& caption) {
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions())
      if (action->text() == caption) return action->trigger();
    ADD_FAILURE() << caption.toStdString();
  };

  // The grid: the entry under the mouse becomes current, its popup opens at the mouse.
  QMenu* menu = FHost->ListPopupAt(grid, cell.center(), global);
  EXPECT_EQ(grid.currentIndex().row(), 2);
  EXPECT_EQ(global, grid.viewport()->mapToGlobal(cell.center()));
  run(menu, "Edytuj");
  // Below the rows: the listed month's empty-area popup.
  const QPoint below(5, grid.viewport()->height() - 2);
  ASSERT_FALSE(grid.indexAt(below).isValid());
  run(FHost->ListPopupAt(grid, below, global), "Dodaj");
  EXPECT_EQ(events, (std::vector<std::string>{"9 m2", "8 Styczeń"}));

  // The list view: the selected entry's popup beside its caption, wherever the mouse is.
  FHost->SetViewStyle(OXNViewStyles::oxnvsReport);
  TOXNDetailListView& view = FHost->OXNDefaultDetailView();
  list.SetSelectedByIndex(4);
  menu = FHost->ListPopupAt(view, QPoint(1, 1), global);
  const QRect caption = view.visualRect(view.model()->index(4, 0));
  EXPECT_EQ(global, view.viewport()->mapToGlobal(QPoint(caption.left() + 10, caption.bottom() - caption.height() / 3)));
  events.clear();
  run(menu, "Otwórz");
  EXPECT_EQ(events, (std::vector<std::string>{"1 m4"}));
  FHost->SetCommands(nullptr);
}

TEST_F(OXNDetailViewsTest, InsertDeleteAndCtrlEnterInTheListViewAndTheGridRunTheTreesCommands) {
  TOXNGridDetailView& grid = OpenGrid([](OXNTreeTmpl& docs) {
    docs.SetStandardMenus({TStandardMenu::mnuEdit, TStandardMenu::mnuDelete});
  });
  OXNNodeList& list = FHost->DetailNodeList();
  list.TreeParent()->Template->SetStandardMenus({TStandardMenu::mnuAdd});
  TOXNTreeCommands commands(FTree->Core());
  std::vector<std::string> events;
  commands.OnMenuEvent = [&events](TOXNMenuEvent, int id, const TOXNCommandContext& context) {
    const std::string on = context.NodeSet != nullptr ? context.NodeSet->Get(context.NodeID)->Key()
                           : context.Node != nullptr  ? test::TEventLog::Name(*context.Node)
                                                      : "?";
    events.push_back(std::to_string(id) + " " + on);
  };
  FHost->SetCommands(&commands);
  TOXNDetailListView& view = FHost->OXNDefaultDetailView();
  struct Case {
    OXNViewStyles style;
    TOXNDetailViewOf<QTreeView>* list;  // nullptr: the grid
  };
  for (const Case& c : {Case{OXNViewStyles::oxnvsGrid, nullptr}, Case{OXNViewStyles::oxnvsReport, &view}}) {
    SCOPED_TRACE(static_cast<int>(c.style));
    QAbstractItemView* target = c.list != nullptr ? static_cast<QAbstractItemView*>(c.list) : &grid;
    FHost->SetViewStyle(c.style);
    target->setFocus();
    list.SetSelectedByIndex(3);
    events.clear();
    QTest::keyClick(target, Qt::Key_Delete);
    QTest::keyClick(target, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Insert);
    QTest::keyClick(target, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(events, (std::vector<std::string>{"7 m3", "9 m3", "8 Styczeń", "8 Styczeń"}));
    EXPECT_FALSE(c.list != nullptr ? c.list->IsEditing() : grid.IsEditing());  // no cell editor opened by a key
  }
  // A level without the menu: the key does nothing, and it is still not the grid's.
  list.TreeParent()->Template->SetStandardMenus({});
  FHost->SetViewStyle(OXNViewStyles::oxnvsGrid);
  events.clear();
  QTest::keyClick(&grid, Qt::Key_Insert);
  EXPECT_TRUE(events.empty());
  FHost->SetCommands(nullptr);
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

// The workspace of a month: the filter item "Male" keeps the documents below its limit.
class TGridMonthSpace : public TWorkSpace {
  KV_WORKSPACE_CLASS(TGridMonthSpace, false)

 public:
  TGridMonthSpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name, true) {}
  std::string ProcessFilter(TFilterDef& filterDef, TNodeSet*) override {
    TFilterDefItem* small = filterDef.GetItem("Male");
    if (!filterDef.IsFiltered() || small == nullptr || !small->Enabled()) return {};
    return "Kwota < " + small->GetValue(0).Value().AsString();
  }

 protected:
  void DoOpen(const TGUID&) override {}
};

// The host keeps its list's state in the store: a closed host's grid, widths and filter come back in a new
// one; the toolbar's filter button opens the popup over the list's filter and applies it.
TEST_F(OXNDetailViewsTest, TheHostKeepsTheListsStateAndItsFilterButtonFilters) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("kv-hoststate-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  TScopedInstall<std::string> dataFolder =
      VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, folder.string() + "/");
  auto store = std::make_unique<TSQLParamsOxnara>("cfg");
  auto adjust = [](OXNTreeTmpl& docs) {
    docs.SetShowListToolbar(true);
    docs.SetShowFilterMenu(true);
    docs.FilterDef().AddItem("Male", "Małe kwoty").AddValue("Granica", "Granica", Variant(int32_t{3}), 2);
    docs.ParentLevel()->SetWorkSpaceClass(&TGridMonthSpace::StaticSpaceClass());
  };
  OpenGrid(adjust);
  FHost->SetViewStateStore(store.get());
  FHost->LoadDetailViewState(OXNViewStyles::oxnvsReport);
  EXPECT_EQ(FHost->ViewStyle(), OXNViewStyles::oxnvsReport);
  EXPECT_EQ(FHost->CurrentDetailView(), &FHost->OXNDefaultDetailView());
  FHost->SetViewStyle(OXNViewStyles::oxnvsGrid);
  FHost->OXNGridDetailView().setColumnWidth(0, 130);

  // The filter button opens the popup over the list's definition; "Przefiltruj" filters by the lone item.
  QToolButton& filter = FHost->FilterButton();
  EXPECT_FALSE(filter.isHidden());
  EXPECT_FALSE(filter.isChecked());
  filter.click();
  ASSERT_NE(FHost->FilterPopup(), nullptr);
  EXPECT_EQ(FHost->FilterPopup()->Form().SourceFilterDef(), &FHost->DetailNodeList().FilterDef());
  FHost->FilterPopup()->Form().cmdOK->click();
  QApplication::processEvents();
  EXPECT_TRUE(FHost->DetailNodeList().IsFiltered());
  EXPECT_TRUE(filter.isChecked());
  EXPECT_EQ(FHost->DetailNodeList().Count(), 3);
  EXPECT_EQ(FHost->OXNGridDetailView().model()->rowCount(), 3);

  // Closed and opened again over a new tree: the grid with its width and the filter.
  FHost.reset();
  FTree.reset();
  EXPECT_EQ(store->AsInteger("VST\\Miesiące\\DVS"), static_cast<int>(OXNViewStyles::oxnvsGrid));
  FTree = std::make_unique<TOXNStringTree>();
  MonthLevels(FTree->Core().OXNTreeTemplate());
  adjust(FTree->Core().OXNTreeTemplate().Items(0).Children().Items(0));
  FTree->SetDataBase(Tree());
  FHost = std::make_unique<TOXNDetailViewHost>(FTree->Core());
  FHost->SetViewStateStore(store.get());
  FHost->Follow(*FTree);
  FHost->show();
  EXPECT_EQ(FHost->ViewStyle(), OXNViewStyles::oxnvsGrid);
  EXPECT_EQ(FHost->CurrentDetailView(), &FHost->OXNGridDetailView());
  EXPECT_EQ(FHost->OXNGridDetailView().columnWidth(0), 130);
  EXPECT_TRUE(FHost->DetailNodeList().IsFiltered());
  EXPECT_TRUE(FHost->FilterButton().isChecked());
  EXPECT_EQ(FHost->DetailNodeList().Count(), 3);

  FHost->SetViewStateStore(nullptr);
  FHost.reset();
  FTree.reset();
  store.reset();
  VXLib::FreeSettingsDB();
  dataFolder.Reset();
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// A document with a Boolean, a date, a date-and-time and a time.
class TDatedDoc : public kv::test::TFixtureDoc {
  OXN_CLASS(TDatedDoc, kv::test::TFixtureDoc)

 public:
  bool FZaplacony = false;
  double FData = 0, FTermin = 0, FGodzina = 0;
  static void DeclareProperties(::kv::OXNProperties<TDatedDoc>& p) {
    p.Member("Zaplacony", &TDatedDoc::FZaplacony);
    p.Member("Data", &TDatedDoc::FData).As("TDate");
    p.Member("Termin", &TDatedDoc::FTermin).As("TDateTime");
    p.Member("Godzina", &TDatedDoc::FGodzina).As("TTime");
  }
};

// The grid's cells open a check box for a Boolean and date, date-and-time and time edits for those types;
// what the user puts there reaches the node as its value; other cells keep the line editor.
TEST_F(OXNDetailViewsTest, TypedCellsOpenTheirTypesEditorsAndWriteTheValue) {
  GetOXNClassInfos().Add(TDatedDoc::StaticClass(), 9791);
  const TGUID id = FixtureID(45000);
  {
    auto set = TNodeSet::CreateChildren(Tree(), FixtureID(5));
    auto* doc = static_cast<TDatedDoc*>(TNode::Create(TDatedDoc::StaticClass(), *set, &id, "d1", set->XGet(FixtureID(5))));
    doc->FKwota = 50;
    doc->FData = 46037;             // 2026-01-15
    doc->FTermin = 46037.5;         // 2026-01-15 12:00
    doc->FGodzina = 0.25;           // 06:00
    set->ApplyUpdates(true);
  }
  TOXNGridDetailView& grid = OpenGrid([](OXNTreeTmpl& docs) {
    for (const char* name : {"Zaplacony", "Data", "Termin", "Godzina"}) docs.Properties().Add(name, name, 90);
    docs.SetNodeText("");  // with a text the tree view shows it in every column
  });
  OXNNodeList& list = FHost->DetailNodeList();
  const int row = list.IndexOf(id);
  ASSERT_GE(row, 0);
  EXPECT_EQ(list.GetTreeText(row, 2), "Nie");  // the tree view's Boolean
  struct Case {
    int Column;
    TCellEditor Editor;
    const char* Widget;
  };
  const Case cases[] = {{0, TCellEditor::cePlain, "QLineEdit"},     {1, TCellEditor::cePlain, "QLineEdit"},
                        {2, TCellEditor::ceCheckBox, "QCheckBox"},  {3, TCellEditor::ceDate, "QDateEdit"},
                        {4, TCellEditor::ceDateTime, "QDateTimeEdit"}, {5, TCellEditor::ceTime, "QTimeEdit"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Column);
    EXPECT_EQ(list.CellEditor(row, c.Column), c.Editor);
    const QModelIndex index = grid.model()->index(row, c.Column);
    grid.setCurrentIndex(index);
    grid.edit(index);
    QApplication::processEvents();
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    const std::string widget = editor->metaObject()->className();
    EXPECT_TRUE(c.Editor == TCellEditor::cePlain ? editor->inherits(c.Widget) : widget == c.Widget) << widget;
    if (auto* box = qobject_cast<QCheckBox*>(editor)) {
      EXPECT_FALSE(box->isChecked());
      box->setChecked(true);
    } else if (auto* edit = qobject_cast<QDateTimeEdit*>(editor)) {
      if (c.Editor == TCellEditor::ceDate) {
        EXPECT_EQ(edit->date(), QDate(2026, 1, 15));
        edit->setDate(QDate(2026, 2, 1));
      } else if (c.Editor == TCellEditor::ceDateTime) {
        EXPECT_EQ(edit->dateTime(), QDateTime(QDate(2026, 1, 15), QTime(12, 0)));
        edit->setDateTime(QDateTime(QDate(2026, 1, 20), QTime(18, 0)));
      } else {
        EXPECT_EQ(edit->time(), QTime(6, 0));
        edit->setTime(QTime(9, 0));
      }
    }
    // What Enter or leaving the cell commits; Escape then closes the editor.
    if (qobject_cast<QLineEdit*>(editor) == nullptr) grid.itemDelegate()->setModelData(editor, grid.model(), index);
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
  }
  TNode* edited = list.GetNode(row).NodeSet->Get(id);
  EXPECT_NE(edited->GetInteger("Zaplacony"), 0);
  // The tree-shaped view shows the Boolean as the tree does.
  FHost->SetViewStyle(OXNViewStyles::oxnvsTree);
  EXPECT_EQ(Cell(FHost->OXNTreeDetailView(), row, 2), "Tak");
  EXPECT_DOUBLE_EQ(edited->GetDouble("Data"), 46054);     // 2026-02-01
  EXPECT_DOUBLE_EQ(edited->GetDouble("Termin"), 46042.75); // 2026-01-20 18:00
  EXPECT_DOUBLE_EQ(edited->GetDouble("Godzina"), 0.375);  // 09:00
}

}  // namespace
}  // namespace kv::explorer
