// The node list over the page-file fixture, without a display: what it holds for each kind of tree node
// (content modes, column sources, texts), sorting through an index of the children set, the reload after
// another set's changes that keeps the selection, and cell edits applied when their row is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/Node.h"
#include "engine/OXNExcept.h"
#include "engine/tests/RegistryFixture.h"
#include "explorer/core/OXNNodeList.h"
#include "explorer/core/tests/TreeCoreFixture.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"

namespace kv::explorer {
namespace {

using test::FixtureID;
using test::TFixtureDoc;
using test::TFixtureFolder;

// A view that keeps a selection of positions and counts its refreshes.
class TRecordingView : public IDetailView {
 public:
  void MakeColumns() override { ++Columns; }
  // An empty selection reports -1, which is the same value the list gets when nothing is selected.
  int GetSelectedIndex() override { return Selected.empty() ? -1 : Selected.front(); }
  // Selecting also moves the focus, so a list that restores its selection after a reload sees both
  // follow the entry.
  void SetSelectedIndex(int value) override { Selected = {value}; Focused = value; }
  std::vector<int> GetSelectedIndexes() override { return Selected; }
  void SetSelectedIndexes(const std::vector<int>& indexes) override { Selected = indexes; }
  void SelectAll() override {}
  void UnSelectAll() override { Selected.clear(); }
  void ToggleSelection() override {}
  int GetFocusedIndex() override { return Focused; }
  void SetFocusedIndex(int value) override { Focused = value; }
  OXNNodeList* GetNodeList() override { return nullptr; }
  void SetNodeList(OXNNodeList*) override {}
  TOXNTreeCore* GetOXNTree() override { return nullptr; }
  void SetOXNTree(TOXNTreeCore*) override {}
  void RefreshView() override { ++Refreshes; }
  void ShowView() override {}
  void HideView() override {}
  bool CanFocus() override { return false; }
  void SetFocus() override {}
  int GetColumnWidth(int) override { return -1; }
  int GetColumnPosition(int) override { return -1; }
  int SelectedCount() override { return static_cast<int>(Selected.size()); }
  void InvalidateListNode(int) override {}

  // Selected holds the list positions, so after a reload the tests compare it with the index where
  // the selected node now sits.
  std::vector<int> Selected;
  int Focused = -1;
  int Columns = 0, Refreshes = 0;
};

class OXNNodeListTest : public test::TreeCoreFixture {
 protected:
  void SetUp() override {
    TreeCoreFixture::SetUp();
    List.SetCurrentView(&View);
  }
  void TearDown() override {
    // The list is cleared before the fixture tears down the tree and database that its entries
    // read.
    List.Clear();
    TreeCoreFixture::TearDown();
  }
  // The months loaded and "Styczeń" listed.
  TOXNTreeNode& ListJanuary() {
    MonthLevels(Core.OXNTreeTemplate());
    Core.SetDataBase(Tree());
    TOXNTreeNode& january = Child(Core.Root(), "Styczeń");
    List.LoadNodes(&january);
    return january;
  }
  // Column Column of every entry, joined by " ".
  std::string Texts(int column) {
    std::string text;
    for (int i = 0; i < List.Count(); ++i) text += (i ? " " : "") + List.GetText(i, column);
    return text;
  }
  // Database entries give their stored key and other entries give the text of their first column,
  // so a caption entry shows its text among the keys.
  std::string Keys() {
    std::string text;
    for (int i = 0; i < List.Count(); ++i) {
      const TListNode& n = List.GetNode(i);
      text += (i ? " " : "") + (n.NodeSet ? n.NodeSet->Get(n.NodeID)->Key() : List.GetText(i, 0));
    }
    return text;
  }
  double StoredKwota(const TGUID& id) {
    // A fresh node set over the tree reads the stored value, so edits in the list's set that are
    // not yet applied are not seen.
    TNodeSet set(Tree());
    set.Add(id);
    return set.Get(id)->GetDouble("Kwota");
  }

  TRecordingView View;
  OXNNodeList List{&Core};
};

// Each case builds its own tree core and list from its level set-up, lists the named top-level
// node, and checks the content mode, the column source, the column captions and the entry keys.
TEST_F(OXNNodeListTest, ContentModesColumnSourcesAndTexts) {
  struct Case {
    const char* name;
    void (*levels)(OXNTreeTemplates&);
    const char* parent;  // the tree node listed (a top-level node), nullptr: none
    TListContentMode mode;
    TColumnsSource source;
    std::string columns;  // captions
    std::string keys;
  };
  const Case cases[] = {
      {"a month's documents: one database level with its own columns, in its index order",
       [](OXNTreeTemplates& top) { MonthLevels(top); }, "Styczeń", TListContentMode::lcmOneDBTemplate,
       TColumnsSource::csTemplateProperties, "Nazwa|Kwota", "m0 m1 m2 m3 m4 m5 m6 m7 m8 m9"},
      {"a month without documents: an empty list of that level", [](OXNTreeTemplates& top) { MonthLevels(top); },
       "Luty", TListContentMode::lcmOneDBTemplate, TColumnsSource::csTemplateProperties, "Nazwa|Kwota", ""},
      {"no tree node: the default columns", [](OXNTreeTemplates& top) { MonthLevels(top); }, nullptr,
       TListContentMode::lcmNothing, TColumnsSource::csDefault, "Nazwa|Opis", ""},
      {"a fixed caption and a one-node database entry before the documents: default columns",
       [](OXNTreeTemplates& top) {
         OXNTreeTmpl& months = top.Add("Miesiące", "Miesiąc", "Firma/2026", &TFixtureFolder::StaticClass(), 1, 3);
         months.Add("Opis", "Opis miesiąca", "", nullptr, -1, 0);
         // The one-node level at "./m0" puts m0 in the list a second time ahead of the documents.
         // With "Brak" discarded and "Ukryte" hidden, this gives "Opis miesiąca m0 m0 m1 … m9".
         months.Add("Pierwszy", "Pierwszy", "./m0", nullptr, 0, 0);
         months.Add("Brak", "Brak", "./nie ma", nullptr, 0, 0, {}, true);  // discarded: not found
         months.Add("Dokumenty", "Dokument", "./", &TFixtureDoc::StaticClass(), 1, 4, "Kwota");
         months.Add("Ukryte", "Ukryte", "", nullptr, -1, 0).SetShowInList(false);
       },
       "Styczeń", TListContentMode::lcmMultiDBTemplate, TColumnsSource::csDefault, "Nazwa|Opis",
       "Opis miesiąca m0 m0 m1 m2 m3 m4 m5 m6 m7 m8 m9"},
      {"a node of a self-nested level lists its children in its own set",
       [](OXNTreeTemplates& top) {
         // With two levels and a self-nested subtree, the node "2026" lists its own children from
         // its own set: "Styczeń Luty".
         top.Add("Foldery", "Folder", "Firma", &TFixtureFolder::StaticClass(), 2, 3).SetIsSubTree(true);
       },
       "2026", TListContentMode::lcmSubTree, TColumnsSource::csDefault, "Nazwa|Opis", "Styczeń Luty"},
      {"a one-node level after a self-nested one fails the fill: an empty list",
       [](OXNTreeTemplates& top) {
         // A one-node caption level placed after the self-nested level makes the fill fail: the
         // mode and column source are both nothing, and no change is reported.
         OXNTreeTmpl& firm = top.Add("Firma", "Firma", "Firma", &TFixtureFolder::StaticClass(), 0, 0);
         firm.Add("Foldery", "Folder", "./", &TFixtureFolder::StaticClass(), 2, 3).SetIsSubTree(true);
         firm.Add("Opis", "Opis", "", nullptr, -1, 0);
       },
       "Firma", TListContentMode::lcmNothing, TColumnsSource::csNothing, "", ""},
      {"a level with one column of its own",
       [](OXNTreeTemplates& top) {
         OXNTreeTmpl& months = top.Add("Miesiące", "Miesiąc", "Firma/2026", &TFixtureFolder::StaticClass(), 1, 3);
         OXNTreeTmpl& docs = months.Add("Dokumenty", "Dokument", "./", &TFixtureDoc::StaticClass(), 1, 4);
         // With default columns turned off and one column named, the source is csTemplateDefault
         // and there is a single column with the given caption.
         docs.SetUseDefaultColumns(false);
         docs.SetOneColumnName("Kwota");
         docs.SetOneColumnCaption("Kwota dokumentu");
       },
       "Styczeń", TListContentMode::lcmOneDBTemplate, TColumnsSource::csTemplateDefault, "Kwota dokumentu",
       "m0 m1 m2 m3 m4 m5 m6 m7 m8 m9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOXNTreeCore core;
    c.levels(core.OXNTreeTemplate());
    core.SetDataBase(Tree());
    OXNNodeList list(&core);
    TOXNTreeNode* parent = c.parent ? &Child(core.Root(), c.parent) : nullptr;
    // told stays at -1 unless OXNOnListChanged fires, which separates a failed fill from a fill
    // that ends with an empty list and reports 0.
    int told = -1;
    list.OXNOnListChanged = [&told](OXNNodeList&, int count) { told = count; };
    list.LoadNodes(parent);
    EXPECT_EQ(list.ListContentMode(), c.mode);
    EXPECT_EQ(list.ColumnsSource(), c.source);
    std::string captions;
    for (int i = 0; i < list.Columns().Count(); ++i) captions += (i ? "|" : "") + list.Columns().Items(i).Caption();
    EXPECT_EQ(captions, c.columns);
    std::string keys;
    for (int i = 0; i < list.Count(); ++i) {
      const TListNode& n = list.GetNode(i);
      keys += (i ? " " : "") + (n.DBNode ? n.NodeSet->Get(n.NodeID)->Key() : list.GetText(i, 0));
    }
    EXPECT_EQ(keys, c.keys);
    // A failed fill tells no change.
    EXPECT_EQ(told, c.source == TColumnsSource::csNothing ? -1 : list.Count());
    list.Clear();
    core.SetDataBase(nullptr);
  }
}

TEST_F(OXNNodeListTest, TextsFollowTheColumnsAndErrorsNameTheOperation) {
  ListJanuary();
  // Kwota is shown with two decimals and a decimal comma, following the fixture's values 0 to 9.
  EXPECT_EQ(Texts(1), "0,00 1,00 2,00 3,00 4,00 5,00 6,00 7,00 8,00 9,00");
  EXPECT_EQ(List.GetText(3, 0), "Dokument");  // the level's text stands in the first column
  EXPECT_EQ(List.GetText(3, 7), "");  // past the columns
  // The image index comes from the documents level, which was given 4 in MonthLevels.
  EXPECT_EQ(List.GetImageIndex(0), 4);
  EXPECT_EQ(kv::test::ErrorOf([&] { List.GetNode(10); }), "OXNNodeList.GetNode: index out of range.");
  // Without a view, selection calls throw, and each message names an operation.
  List.SetCurrentView(nullptr);
  EXPECT_EQ(kv::test::ErrorOf([&] { List.SelectAll(); }), "OXNNodeList.SelectAll: Tree or DetailView is nil.");
  EXPECT_EQ(kv::test::ErrorOf([&] { List.GetSelectedID(); }), "OXNNodeList.GetSelectedNode: Tree or DetailView is nil.");
}

// GetText gives two decimals whether or not the flag is passed, while GetTreeText follows the
// property's precision: 0 gives "3" and 4 gives "3,0000".
TEST_F(OXNNodeListTest, ListAndGridShowNumbersWithTwoDecimalsTheTreeViewWithTheColumnsPrecision) {
  ListJanuary();
  List.ColumnsTemplate()->SetNodeText("");  // the tree view shows a level's text in every column
  OXNGridProperty& kwota = List.ColumnsTemplate()->Properties().Items(1);
  const struct {
    int16_t precision;
    const char* tree;
  } cases[] = {{0, "3"}, {2, "3,00"}, {4, "3,0000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.precision);
    kwota.SetPrecision(c.precision);
    EXPECT_EQ(List.GetText(3, 1), "3,00");
    EXPECT_EQ(List.GetText(3, 1, true), "3,00");
    EXPECT_EQ(List.GetTreeText(3, 1), c.tree);
  }
}

// Sorting a column builds an index on the children set, named after the property with ":D" for
// descending. The expanded tree node reads the same set, so Dump shows the same reversed order.
TEST_F(OXNNodeListTest, SortingGoesThroughAnIndexOfTheChildrenSetThatTheTreeFollowsToo) {
  TOXNTreeNode& january = ListJanuary();
  Core.Expand(january);
  List.Sort(1, false);  // "Kwota" descending
  EXPECT_EQ(Keys(), "m9 m8 m7 m6 m5 m4 m3 m2 m1 m0");
  EXPECT_EQ(Dump(january), "m9\nm8\nm7\nm6\nm5\nm4\nm3\nm2\nm1\nm0\n");
  bool ascending = true;
  EXPECT_EQ(List.GetSortedColumn(ascending), 1);
  EXPECT_FALSE(ascending);
  EXPECT_EQ(List.GetNodeSet()->CurIndex()->Name(), "Kwota:D");

  // With ascending false, every field becomes descending, giving "Nazwa:D;Kwota:D". Sorting the
  // same text ascending drops the markers, and GetSortedProp reports the fields without them.
  List.Sort("Nazwa;Kwota:D", false);  // every field descending
  EXPECT_EQ(List.GetNodeSet()->CurIndex()->Name(), "Nazwa:D;Kwota:D");
  EXPECT_EQ(List.GetSortedProp(ascending), "Nazwa;Kwota");
  EXPECT_FALSE(ascending);
  // A sort over two fields matches no single column, so -1 is returned.
  EXPECT_EQ(List.GetSortedColumn(ascending), -1);  // two fields: no column
  List.Sort("Nazwa:D;Kwota:D", true);
  EXPECT_EQ(List.GetNodeSet()->CurIndex()->Name(), "Nazwa;Kwota");
  EXPECT_EQ(Keys(), "m0 m1 m2 m3 m4 m5 m6 m7 m8 m9");
  List.Sort(1, false);  // the index made before is used again
  EXPECT_EQ(List.GetNodeSet()->CurIndex()->Name(), "Kwota:D");

  // A list of several levels is not sorted.
  TOXNTreeCore core;
  OXNTreeTmpl& months = core.OXNTreeTemplate().Add("Miesiące", "Miesiąc", "Firma/2026", &TFixtureFolder::StaticClass(), 1, 3);
  months.Add("Opis", "Opis miesiąca", "", nullptr, -1, 0);
  months.Add("Dokumenty", "Dokument", "./", &TFixtureDoc::StaticClass(), 1, 4, "Kwota");
  core.SetDataBase(Tree());
  OXNNodeList several(&core);
  several.LoadNodes(&Child(core.Root(), "Styczeń"));
  several.Sort(0, false);
  EXPECT_EQ(several.GetSortedColumn(ascending), -1);
  EXPECT_EQ(several.GetSortedProp(ascending), "");
  EXPECT_EQ(several.GetNode(1).NodeSet->Get(several.GetNode(1).NodeID)->Key(), "m0");
  several.Clear();
  core.SetDataBase(nullptr);
}

TEST_F(OXNNodeListTest, AReloadAfterAnotherSetsChangesKeepsTheSelection) {
  ListJanuary();
  View.SetSelectedIndex(3);  // m3
  // The list follows the Kwota index, so when m3 gets 100 it moves to the end, and the selection
  // follows it to position 9.
  SetKwota(FixtureID(30003), 100);  // m3 moves to the end
  EXPECT_EQ(Keys(), "m0 m1 m2 m4 m5 m6 m7 m8 m9 m3");
  EXPECT_EQ(View.Selected, std::vector<int>{9});

  // Position 4 now holds m5. When m5 is deleted, the selection falls back to the entry before it,
  // m4 at position 3.
  View.SetSelectedIndex(4);  // m5: deleted, the selection goes to the entry before it
  DeleteNodes({FixtureID(30005)});
  EXPECT_EQ(Keys(), "m0 m1 m2 m4 m6 m7 m8 m9 m3");
  EXPECT_EQ(View.Selected, std::vector<int>{3});  // m4

  // An index change reloads and selects the same entry again.
  List.Sort(1, false);
  // In descending order, m3 with 100 comes first, so m4 ends up at position 5 and the selection
  // follows it there.
  EXPECT_EQ(Keys(), "m3 m9 m8 m7 m6 m4 m2 m1 m0");
  EXPECT_EQ(View.Selected, std::vector<int>{5});  // m4

  // The listed tree node goes: the list is cleared.
  DeleteNodes({FixtureID(5)});
  EXPECT_EQ(List.Count(), 0);
  EXPECT_EQ(List.TreeParent(), nullptr);
}

TEST_F(OXNNodeListTest, CellEditsWriteTheNodeAndAreAppliedWhenTheRowIsLeft) {
  TOXNTreeNode& january = ListJanuary();
  // A read-only level refuses edits. After the flag is changed, the list is loaded again so that
  // the level is read afresh.
  EXPECT_FALSE(List.CanEditCell(2, 1));  // the level is read only
  Core.OXNTreeTemplate().Items(0).Children().Items(0).SetReadOnly(false);
  List.LoadNodes(nullptr);
  List.LoadNodes(&january);
  ASSERT_TRUE(List.CanEditCell(2, 1));

  // The edit changes only the node set: the database still holds 2.0 until ApplyRow writes it for
  // that row.
  List.SetCellText(2, 1, "2,5");
  TNodeSet* set = List.GetNode(2).NodeSet;
  EXPECT_TRUE(set->Modified());
  EXPECT_EQ(StoredKwota(FixtureID(30002)), 2.0);
  List.ApplyRow(2);  // the row is left: applied in the tree's database
  EXPECT_FALSE(set->Modified());
  EXPECT_EQ(StoredKwota(FixtureID(30002)), 2.5);

  // Text that is no number: an error the view reports, the node unchanged and not in edit.
  try {
    // A text that is not a number throws a conversion error marked as numeric, and the set is left
    // unmodified.
    List.SetCellText(3, 1, "12,3a");
    ADD_FAILURE() << "no conversion error";
  } catch (const OXNCellConversionError& e) {
    EXPECT_TRUE(e.Number());
  }
  EXPECT_FALSE(set->Modified());
  EXPECT_EQ(StoredKwota(FixtureID(30003)), 3.0);
  // The tree's own apply takes the list's edits too: the bound database is among its databases.
  List.SetCellText(3, 1, "3,5");
  // The tree's ApplyUpdates also writes the list's pending edit, because the list's set is bound
  // to one of the tree's databases.
  ASSERT_TRUE(Core.Modified());
  Core.ApplyUpdates();
  EXPECT_FALSE(set->Modified());
  EXPECT_EQ(StoredKwota(FixtureID(30003)), 3.5);
  // Editing the first column and then calling the list's own ApplyUpdates leaves the set
  // unmodified as well.
  List.SetCellText(3, 0, "nowy");
  List.ApplyUpdates();
  EXPECT_FALSE(set->Modified());
}

}  // namespace
}  // namespace kv::explorer
