// The node list's view state and filter through the settings store, without a display: the style, column
// widths and positions, sort and filter of a list survive leaving it and a new tree and list over the same
// store (a window closed and opened again); the filter is applied through the tree parent's workspace.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/AppHost.h"
#include "explorer/core/OXNNodeList.h"
#include "explorer/core/tests/TreeCoreFixture.h"
#include "nodesets/FilterDef.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLibSettings.h"
#include "vx/VXLibSystem.h"
#include "workspaces/WorkSpace.h"

namespace kv::explorer {
namespace {

namespace fs = std::filesystem;

// A view whose columns have the widths and positions the test gives.
class TSizedView : public IDetailView {
 public:
  void MakeColumns() override { ++Columns; }
  int GetSelectedIndex() override { return Selected; }
  void SetSelectedIndex(int value) override { Selected = value; }
  std::vector<int> GetSelectedIndexes() override { return {Selected}; }
  void SetSelectedIndexes(const std::vector<int>&) override {}
  void SelectAll() override {}
  void UnSelectAll() override { Selected = -1; }
  void ToggleSelection() override {}
  int GetFocusedIndex() override { return Selected; }
  void SetFocusedIndex(int value) override { Selected = value; }
  OXNNodeList* GetNodeList() override { return nullptr; }
  void SetNodeList(OXNNodeList*) override {}
  TOXNTreeCore* GetOXNTree() override { return nullptr; }
  void SetOXNTree(TOXNTreeCore*) override {}
  void RefreshView() override {}
  void ShowView() override {}
  void HideView() override {}
  bool CanFocus() override { return false; }
  void SetFocus() override {}
  int GetColumnWidth(int index) override { return Widths.at(static_cast<size_t>(index)); }
  int GetColumnPosition(int index) override { return Positions.at(static_cast<size_t>(index)); }
  int SelectedCount() override { return Selected < 0 ? 0 : 1; }
  void InvalidateListNode(int) override {}

  int Selected = -1, Columns = 0;
  std::vector<int> Widths{150, 80}, Positions{0, 1};
};

// The workspace of a month: the filter item "Male" keeps the documents below its limit.
class TListMonthSpace : public TWorkSpace {
  KV_WORKSPACE_CLASS(TListMonthSpace, false)

 public:
  TListMonthSpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name, true) {}
  std::string ProcessFilter(TFilterDef& filterDef, TNodeSet*) override {
    TFilterDefItem* small = filterDef.GetItem("Male");
    if (!filterDef.IsFiltered() || small == nullptr || !small->Enabled()) return {};
    return "Kwota < " + small->GetValue(0).Value().AsString();
  }

 protected:
  void DoOpen(const TGUID&) override {}
};

class OXNNodeListStateTest : public test::TreeCoreFixture {
 protected:
  void SetUp() override {
    TreeCoreFixture::SetUp();
    FPath = fs::temp_directory_path() / ("kv-liststate-" + std::to_string(::getpid()));
    fs::remove_all(FPath);
    fs::create_directories(FPath);
    FOverride = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, FPath.string() + "/");
    Store = std::make_unique<TSQLParamsOxnara>("cfg");
  }
  void TearDown() override {
    TreeCoreFixture::TearDown();
    Store.reset();
    VXLib::FreeSettingsDB();
    FOverride.Reset();
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  // The months with their workspace; the documents filtered by "Male" (limit 3, off).
  static void Levels(OXNTreeTemplates& top) {
    MonthLevels(top);
    OXNTreeTmpl& months = top.Items(0);
    months.SetWorkSpaceClass(&TListMonthSpace::StaticSpaceClass());
    OXNTreeTmpl& docs = months.Children().Items(0);
    docs.SetShowFilterMenu(true);
    docs.FilterDef().AddItem("Male", "Małe kwoty").AddValue("Granica", "Granica", Variant(int32_t{3}), 2);
  }
  // The documents' "Kwota" in list order.
  static std::string Amounts(const OXNNodeList& list) {
    std::string text;
    for (int i = 0; i < list.Count(); ++i) text += (i ? " " : "") + list.GetText(i, 1);
    return text;
  }

  std::unique_ptr<TSQLParamsOxnara> Store;

 private:
  fs::path FPath;
  TScopedInstall<std::string> FOverride;
};

TEST_F(OXNNodeListStateTest, StyleWidthsSortAndFilterSurviveLeavingAndReopening) {
  Levels(Core.OXNTreeTemplate());
  Core.SetDataBase(Tree());
  TSizedView view;
  auto list = std::make_unique<OXNNodeList>(&Core);
  list->SetCurrentView(&view);
  list->SetViewStateStore(Store.get());
  std::vector<OXNViewStyles> shown;
  list->OXNOnViewStyleChange = [&](OXNViewStyles style) { shown.push_back(style); };

  // Nothing stored: the level's default style (none: tree), the columns' own widths, the level's order.
  TOXNTreeNode& january = Child(Core.Root(), "Styczeń");
  list->LoadNodes(&january);
  ASSERT_EQ(list->Count(), 10);
  EXPECT_EQ(shown, std::vector<OXNViewStyles>{OXNViewStyles::oxnvsTree});
  EXPECT_EQ(list->Columns().Items(0).Width(), 150);
  EXPECT_FALSE(list->IsFiltered());
  EXPECT_EQ(list->FilterDef().Count(), 1);

  // The user shows the grid, resizes and moves the columns, sorts by Kwota descending, filters below 5.
  list->SetViewStyle(OXNViewStyles::oxnvsGrid);
  view.Widths = {120, 60};
  view.Positions = {1, 0};
  list->Sort("Kwota", false);
  TFilterDef& def = list->FilterDef();
  def.SetEnabled(true);
  def.GetItem(0).SetEnabled(true);
  def.GetItem(0).GetValue(0).SetValue(Variant(int32_t{5}));
  list->ApplyFilter();
  EXPECT_TRUE(list->IsFiltered());
  EXPECT_EQ(january.ChildrenNodeSet->Filters().ContentFilter(), "Kwota < 5");
  EXPECT_EQ(Amounts(*list), "4,00 3,00 2,00 1,00 0,00");

  // Leaving the list for another month writes its state below the months' level.
  list->LoadNodes(&Child(Core.Root(), "Luty"));
  EXPECT_EQ(Store->AsInteger("VST\\Miesiące\\DVS"), static_cast<int>(OXNViewStyles::oxnvsGrid));
  EXPECT_EQ(Store->AsInteger("VST\\Miesiące\\Kwota"), 60);
  EXPECT_EQ(Store->AsString("VST\\Miesiące\\SortProp"), "Kwota");
  EXPECT_TRUE(Store->Exists("VST\\Miesiące\\FLT"));
  EXPECT_EQ(list->ViewStyle(), OXNViewStyles::oxnvsGrid);  // February's list is shown as January's was left
  list.reset();

  // A new tree and list over the same store (the window opened again) show January as it was left.
  TOXNTreeCore again;
  Levels(again.OXNTreeTemplate());
  again.SetDataBase(Tree());
  TSizedView view2;
  OXNNodeList reopened(&again);
  reopened.SetCurrentView(&view2);
  reopened.SetViewStateStore(Store.get());
  TOXNTreeNode* january2 = nullptr;
  for (auto& child : again.Root().Children)
    if (test::TEventLog::Name(*child) == "Styczeń") january2 = child.get();
  ASSERT_NE(january2, nullptr);
  reopened.LoadNodes(january2);
  EXPECT_EQ(reopened.ViewStyle(), OXNViewStyles::oxnvsGrid);
  EXPECT_EQ(reopened.Columns().Items(0).Width(), 120);
  EXPECT_EQ(reopened.Columns().Items(0).Position(), 1);
  EXPECT_EQ(reopened.Columns().Items(1).Width(), 60);
  bool ascending = true;
  EXPECT_EQ(reopened.GetSortedProp(ascending), "Kwota");
  EXPECT_FALSE(ascending);
  EXPECT_TRUE(reopened.IsFiltered());
  EXPECT_EQ(reopened.FilterDef().GetItem(0).GetValue(0).Value().AsString(), "5");
  EXPECT_EQ(Amounts(reopened), "4,00 3,00 2,00 1,00 0,00");

  // Without a store nothing is kept: a list leaves the stored state alone and shows its level's defaults.
  reopened.SetViewStateStore(nullptr);
  reopened.SetViewStyle(OXNViewStyles::oxnvsReport);
  reopened.LoadNodes(nullptr);
  EXPECT_EQ(Store->AsInteger("VST\\Miesiące\\DVS"), static_cast<int>(OXNViewStyles::oxnvsGrid));
  reopened.Clear();
  again.SetDataBase(nullptr);
}

// The listed month is deleted by another window while the list follows the tree's focus: the focus moves to
// the next month and the list, whose tree parent is gone, keeps no state of it (and reads nothing of it).
TEST_F(OXNNodeListStateTest, ATreeParentThatGoesLeavesNoStateBehind) {
  Levels(Core.OXNTreeTemplate());
  Core.SetDataBase(Tree());
  TSizedView view;
  OXNNodeList list(&Core);
  list.SetCurrentView(&view);
  list.SetViewStateStore(Store.get());
  Core.OnFocusChange = [&](TOXNTreeNode* node) { list.LoadNodes(node); };
  Core.SetFocused(&Child(Core.Root(), "Luty"));
  Core.SetFocused(&Child(Core.Root(), "Styczeń"));
  ASSERT_EQ(list.Count(), 10);
  Store->Delete("VST");  // what leaving February wrote
  list.SetViewStyle(OXNViewStyles::oxnvsGrid);
  DeleteNodes({test::FixtureID(5)});
  ASSERT_NE(Core.Focused(), nullptr);
  EXPECT_EQ(test::TEventLog::Name(*Core.Focused()), "Luty");
  EXPECT_EQ(list.TreeParent(), Core.Focused());
  // February's list read the months' state: January's grid was never written.
  EXPECT_EQ(list.ViewStyle(), OXNViewStyles::oxnvsTree);
  Core.OnFocusChange = nullptr;
  list.Clear();
}

}  // namespace
}  // namespace kv::explorer
