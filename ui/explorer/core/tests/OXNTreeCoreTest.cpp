// The database tree view's core over a page file: loading levels (flat, one-node, self-nested, leaf), lazy
// expansion, the live reaction to another set's adds, updates, deletes, refilters and index changes, the
// focus after deletions, the text, icon and search rules, and the node-set bookkeeping with its errors.
#include "explorer/core/OXNTreeCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/OXNExcept.h"
#include "engine/tests/RegistryFixture.h"
#include "explorer/core/tests/TreeCoreFixture.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSetFilters.h"
#include "workspaces/WorkSpace.h"

namespace kv::explorer {
namespace {

using kv::test::ErrorOf;
using test::FixtureID;
using test::TEventLog;
using test::TFixtureDoc;
using test::TFixtureFolder;

class OXNTreeCoreTest : public test::TreeCoreFixture {
 protected:
  // The months loaded, "Styczeń" expanded and focused on the document with key Key.
  TOXNTreeNode& OpenJanuary() {
    MonthLevels(Core.OXNTreeTemplate());
    Core.SetDataBase(Tree());
    TOXNTreeNode& january = Child(Core.Root(), "Styczeń");
    Core.Expand(january);
    Log.Lines.clear();
    return january;
  }
};

TEST_F(OXNTreeCoreTest, BindingADatabaseLoadsTheRootLevelAndExpandsLazily) {
  MonthLevels(Core.OXNTreeTemplate());
  Core.SetDataBase(Tree());
  EXPECT_EQ(Dump(), "Styczeń +\nLuty\n");  // "Luty" has no documents: no expand button
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"reset", "reset", "insert root 0..1", "focus Styczeń"}));
  TOXNTreeNode& january = Child(Core.Root(), "Styczeń");
  EXPECT_FALSE(january.ChildrenAdded);
  EXPECT_EQ(Core.HasVisibleListChildren(january), 10);

  Core.Expand(january);
  EXPECT_EQ(Dump(), "Styczeń +\n  m0\n  m1\n  m2\n  m3\n  m4\n  m5\n  m6\n  m7\n  m8\n  m9\nLuty\n");
  EXPECT_EQ(Core.GetText(*january.Children[3], 0), "styczeń");
  EXPECT_EQ(Core.GetText(*january.Children[3], 1), "3,00");
  EXPECT_EQ(Core.GetText(*january.Children[3], 5), "Dokument");  // past the columns: the level's text
  EXPECT_EQ(Core.GetText(january, 0), "Miesiąc");                  // a level without columns: its text
  // The sets the tree keeps books of: each month's documents (the root level's set is the tree's own).
  EXPECT_EQ(Core.NodeSets().size(), 2u);
}

TEST_F(OXNTreeCoreTest, OneNodeFlatSelfNestedAndLeafLevels) {
  struct Case {
    const char* name;
    void (*levels)(OXNTreeTemplates&);
    std::string tree;  // after expanding every node
  };
  const Case cases[] = {
      {"fixed caption and one-node database level before the months",
       [](OXNTreeTemplates& top) {
         top.Add("Nagłówek", "Księgi", "", nullptr, -1, 0);
         top.Add("Archiwum", "Archiwum", "Archiwum", &TFixtureFolder::StaticClass(), 0, 0);
         top.Add("Brak", "Brak", "Firma/Nie ma", nullptr, 0, 0, {}, true);  // discarded: not found
         top.Add("Miesiące", "Miesiąc", "Firma/2026", &TFixtureFolder::StaticClass(), 1, 3);
       },
       "Księgi\nArchiwum\nStyczeń\nLuty\n"},
      {"one-node level below a month, relative to it",
       [](OXNTreeTemplates& top) {
         OXNTreeTmpl& months = top.Add("Miesiące", "Miesiąc", "Firma/2026", &TFixtureFolder::StaticClass(), 1, 3);
         months.Add("Pierwszy", "Pierwszy", "./m0", nullptr, 0, 0, {}, true);
       },
       "Styczeń +\n  m0\nLuty\n"},
      {"self-nested folders",
       [](OXNTreeTemplates& top) {
         top.Add("Foldery", "Folder", "Firma", &TFixtureFolder::StaticClass(), 2, 3).SetIsSubTree(true);
       },
       "Dokumenty\nFaktury\n2026 +\n  Styczeń\n  Luty\n"},
      {"a self-nested leaf level shows only nodes with children",
       [](OXNTreeTemplates& top) {
         OXNTreeTmpl& folders = top.Add("Foldery", "Folder", "Firma", &TFixtureFolder::StaticClass(), 2, 3);
         folders.SetIsSubTree(true);
         folders.SetIsLeaf(true);
       },
       "2026\n"},
      {"a leaf level adds no tree nodes and no expand button",
       [](OXNTreeTemplates& top) {
         OXNTreeTmpl& months = top.Add("Miesiące", "Miesiąc", "Firma/2026", &TFixtureFolder::StaticClass(), 1, 3);
         months.Add("Dokumenty", "Dokument", "./", &TFixtureDoc::StaticClass(), 1, 4).SetIsLeaf(true);
       },
       "Styczeń\nLuty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOXNTreeCore core;
    c.levels(core.OXNTreeTemplate());
    core.SetDataBase(Tree());
    for (auto& child : core.Root().Children) core.Expand(*child);
    EXPECT_EQ(Dump(core.Root()), c.tree);
    core.SetDataBase(nullptr);
  }
}

TEST_F(OXNTreeCoreTest, LevelErrors) {
  struct Case {
    const char* name;
    void (*levels)(OXNTreeTemplates&);
    std::string error;
  };
  const Case cases[] = {
      {"a multi-node top level that is a fixed caption",
       [](OXNTreeTemplates& top) {
         top.Add("Nagłówek", "Księgi", "", nullptr, -1, 0);
         top.Add("Lista", "Lista", "Firma", nullptr, 1, 0).SetIsDBNode(false);
       },
       "TOXNStringTree.AddRootNodes: template must be a dbtemplate."},
      {"a multi-node top level without a path",
       [](OXNTreeTemplates& top) { top.Add("Lista", "Lista", "", nullptr, 1, 0); },
       "TOXNStringTree.AddRootNodes: node \"\" not found."},
      {"a one-node level whose node is missing",
       [](OXNTreeTemplates& top) {
         top.Add("Brak", "Brak", "Firma/Nie ma", &TFixtureFolder::StaticClass(), 0, 0);
         top.Add("Miesiące", "Miesiąc", "Firma/2026", &TFixtureFolder::StaticClass(), 1, 3);
       },
       "TOXNStringTree.LoadNodes: obiekt \"Firma/Nie ma\" nie istnieje lub nie jest klasy \"TFixtureFolder\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOXNTreeCore core;
    c.levels(core.OXNTreeTemplate());
    EXPECT_EQ(ErrorOf([&] { core.SetDataBase(Tree()); }), c.error);
    core.SetDataBase(nullptr);
  }
  TOXNTreeCore core;
  TNodeSet extra(Tree());
  core.AddNodeSet(&extra);
  EXPECT_EQ(ErrorOf([&] { core.AddNodeSet(&extra); }), "TOXNStringTree.AddNodeSet: nodeset added already.");
  core.RemoveNodeSet(&extra);
  EXPECT_EQ(ErrorOf([&] { core.CancelUpdates(); }), "TOXNStringTree.CancelUpdates: transactions disabled.");
}

TEST_F(OXNTreeCoreTest, AnotherSetsAddsAndSortFieldChangesTakeTheirIndexPlace) {
  TOXNTreeNode& january = OpenJanuary();
  AddDocument(FixtureID(5), "nowy", 4.5);
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"insert Styczeń 5..5"}));
  EXPECT_EQ(TEventLog::Name(*january.Children[5]), "nowy");

  Log.Lines.clear();
  SetKwota(FixtureID(30001), 100);  // m1 sorts last now
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"move Styczeń 1->10", "changed m1"}));
  EXPECT_EQ(TEventLog::Name(*january.Children[10]), "m1");
  for (int i = 0; i < 11; ++i) EXPECT_EQ(january.Children[static_cast<size_t>(i)]->Row(), i);

  // Two rows crossing in one apply: m2 goes down, m8 up past it.
  SetKwotas({{FixtureID(30002), 8.5}, {FixtureID(30008), 0.5}});
  EXPECT_EQ(Dump(january), "m0\nm8\nm3\nm4\nnowy\nm5\nm6\nm7\nm2\nm9\nm1\n");
  for (int i = 0; i < 11; ++i) EXPECT_EQ(january.Children[static_cast<size_t>(i)]->Row(), i);

  // A month not loaded yet only gains its expand button.
  Log.Lines.clear();
  TOXNTreeNode& february = Child(Core.Root(), "Luty");
  AddDocument(FixtureID(6), "lutowy", 1);
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"changed Luty"}));
  EXPECT_TRUE(february.HasChildren);
  EXPECT_FALSE(february.ChildrenAdded);
}

TEST_F(OXNTreeCoreTest, OneUpdatedNodeMovesOnceToItsPlaceInTheSetsOrder) {
  TOXNTreeNode& january = OpenJanuary();
  TNodeSet& docs = *january.ChildrenNodeSet;
  // The set's visible nodes in its current order, as Dump writes them.
  auto setOrder = [&docs] {
    std::string text;
    for (const TGUID& id : docs.CurIndex()->Nodes()) text += docs.Get(id)->Key() + "\n";
    return text;
  };
  struct Case {
    int document;
    double kwota;
    std::vector<std::string> told;
  };
  const Case ascending[] = {
      {3, 7.5, {"move Styczeń 3->7", "changed m3"}},   // down
      {8, 0.5, {"move Styczeń 8->1", "changed m8"}},   // up
      {9, -1, {"move Styczeń 9->0", "changed m9"}},    // to the first row
      {0, 100, {"move Styczeń 1->9", "changed m0"}},   // to the last row
      {5, 6, {"changed m5"}},                           // equal to the next one: stays
      {6, 2, {"move Styczeń 6->3", "changed m6"}},     // equal to m2: before it, as the index puts it
      {4, 4.25, {"changed m4"}},                        // in place
  };
  for (const Case& c : ascending) {
    SCOPED_TRACE(c.document);
    Log.Lines.clear();
    SetKwota(FixtureID(30000 + static_cast<uint32_t>(c.document)), c.kwota);
    EXPECT_EQ(Log.Lines, c.told);
    EXPECT_EQ(Dump(january), setOrder());
    for (size_t i = 0; i < january.Children.size(); ++i) EXPECT_EQ(january.Children[i]->Row(), static_cast<int>(i));
  }
  docs.SetCurIndex(&TIndex::Create(docs, "Malejąco", "Kwota:D", false, false));
  ASSERT_EQ(Dump(january), setOrder());
  Log.Lines.clear();
  SetKwota(FixtureID(30007), 50);  // up in a descending order
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"move Styczeń 2->1", "changed m7"}));
  EXPECT_EQ(Dump(january), setOrder());
}

TEST_F(OXNTreeCoreTest, DeletingTheFocusedNodeFocusesThePreviousSiblingElseTheNextElseTheParent) {
  struct Case {
    const char* name;
    std::vector<int> deleted;  // documents m<i> deleted in one apply
    int focused;               // the focused document
    std::string focusAfter;
  };
  const Case cases[] = {
      {"a middle node", {4}, 4, "m3"},
      {"the first node", {0}, 0, "m1"},
      {"a node not focused leaves the focus", {2}, 5, "m5"},
      {"every node: the parent", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, "Styczeń"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Log.Lines.clear();
    TOXNTreeNode& january = OpenJanuary();
    Core.SetFocused(january.Children[static_cast<size_t>(c.focused)].get());
    std::vector<TGUID> ids;
    for (int i : c.deleted) ids.push_back(FixtureID(30000 + static_cast<uint32_t>(i)));
    DeleteNodes(ids);
    ASSERT_NE(Core.Focused(), nullptr);
    EXPECT_EQ(TEventLog::Name(*Core.Focused()), c.focusAfter);
    EXPECT_EQ(january.Children.size(), 10 - c.deleted.size());
    if (c.deleted.size() == 10) {
      EXPECT_FALSE(january.HasChildren);
    }
  }
}

TEST_F(OXNTreeCoreTest, ExpandAndSetFocusByPositionAndByIDLoadsTheChildrenFirst) {
  MonthLevels(Core.OXNTreeTemplate());
  std::vector<std::string> focused;
  Core.OnFocusChange = [&](TOXNTreeNode* node) { focused.push_back(node ? TEventLog::Name(*node) : "none"); };
  Core.SetDataBase(Tree());
  TOXNTreeNode& january = Child(Core.Root(), "Styczeń");
  TOXNTreeNode& february = Child(Core.Root(), "Luty");
  EXPECT_FALSE(Core.ExpandAndSetFocus(february, 0));  // no expand button
  EXPECT_TRUE(Core.ExpandAndSetFocus(january, FixtureID(30004)));
  EXPECT_TRUE(january.ChildrenAdded);
  EXPECT_FALSE(Core.ExpandAndSetFocus(january, FixtureID(20000)));  // not a child of January
  EXPECT_TRUE(Core.ExpandAndSetFocus(january, 7));
  Core.ClickOnParent();
  EXPECT_EQ(focused, (std::vector<std::string>{"Styczeń", "m4", "m7", "Styczeń"}));
  EXPECT_EQ(Core.GetFocusedTemplate()->Name(), "Miesiące");
  EXPECT_EQ(std::count(Log.Lines.begin(), Log.Lines.end(), "expand Styczeń"), 2);
}

TEST_F(OXNTreeCoreTest, ARefilterReloadsTheChildrenAndAnIndexChangeReordersThem) {
  TOXNTreeNode& january = OpenJanuary();
  january.Expanded = true;
  Core.SetFocused(january.Children[7].get());
  TNodeSet& docs = *january.ChildrenNodeSet;
  docs.Filters().SetFilter(&TFixtureDoc::StaticClass(), "Kwota >= 5");
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"focus m7", "remove Styczeń 0..9", "focus Styczeń",
                                                 "insert Styczeń 0..4", "expand Styczeń"}));
  EXPECT_EQ(Dump(january), "m5\nm6\nm7\nm8\nm9\n");

  Log.Lines.clear();
  TIndex& descending = TIndex::Create(docs, "Malejąco", "Kwota:D", false, false);
  docs.SetCurIndex(&descending);
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"reorder Styczeń"}));
  EXPECT_EQ(Dump(january), "m9\nm8\nm7\nm6\nm5\n");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(january.Children[static_cast<size_t>(i)]->Row(), i);
}

TEST_F(OXNTreeCoreTest, TextIconAndSearchRules) {
  TOXNTreeNode& january = OpenJanuary();
  january.Expanded = true;
  OXNTreeTmpl& docs = january.Children[0]->Template[0];
  // Icons: the level's, the default for -1, the large images from 1000 on.
  struct IconCase {
    int imageIndex;
    bool bigImages;
    TOXNImage image;
  };
  Core.SetOXNDefaultImageIndex(7);
  for (const IconCase& c : {IconCase{4, false, {4, false}}, IconCase{-1, false, {7, false}},
                            IconCase{1003, true, {3, true}}, IconCase{1003, false, {-1, false}}}) {
    docs.SetImageIndex(c.imageIndex);
    Core.SetHasBigImages(c.bigImages);
    EXPECT_EQ(Core.GetImage(*january.Children[0]), c.image) << c.imageIndex;
  }
  EXPECT_EQ(Core.GetImage(Core.Root()), TOXNImage{});

  // A text with a line break is shown on one line; the count of list entries with ShowNumberOfNodesInTree.
  auto set = TNodeSet::CreateChildren(Tree(), FixtureID(5));
  set->BeginEdit(FixtureID(30002))->SetAnsiString("Nazwa", "dwa\r\nwiersze");
  set->ApplyUpdates(true);
  EXPECT_EQ(Core.GetText(*january.Children[2], 0), "dwa wiersze");
  january.Template->SetShowNumberOfNodesInTree(true);
  january.Template->SetNodeText("Styczeń");
  EXPECT_EQ(Core.GetText(january, 2), "Styczeń (10)");

  // Incremental search: the typed text anywhere in the column's text, ignoring case, from the start node on.
  EXPECT_EQ(Core.IncrementalSearch("WIERSZE", 0, &january), january.Children[2].get());
  EXPECT_EQ(Core.IncrementalSearch("7,0", 1, january.Children[8].get()), january.Children[7].get());
  EXPECT_EQ(Core.IncrementalSearch("nic takiego", 0, &january), nullptr);
}

TEST_F(OXNTreeCoreTest, NodeSetBookkeepingAppliesAndCancelsTheTreesModifiedSets) {
  TOXNTreeNode& january = OpenJanuary();
  TNodeSet& docs = *january.ChildrenNodeSet;
  EXPECT_FALSE(Core.Modified());
  docs.BeginEdit(FixtureID(30003))->SetDouble("Kwota", 55);
  EXPECT_EQ(Core.ModifiedNodeSetsCount(), 1);
  Core.ApplyUpdates();
  EXPECT_FALSE(Core.Modified());
  auto check = TNodeSet::CreateChildren(Tree(), FixtureID(5));
  EXPECT_EQ(check->Get(FixtureID(30003))->GetAsAnsiString("Kwota"), "55,00");

  Core.SetUseTransactions(true);
  docs.BeginEdit(FixtureID(30004))->SetDouble("Kwota", 66);
  Core.CancelUpdates();
  EXPECT_FALSE(Core.Modified());
  EXPECT_EQ(docs.Get(FixtureID(30004))->GetAsAnsiString("Kwota"), "4,00");

  // A copy moves nothing; a move puts the node under the target and applies it.
  Core.SetUseTransactions(false);
  Core.MoveNodes(&docs, &docs, {FixtureID(30005)}, FixtureID(6), false);
  EXPECT_EQ(docs.Get(FixtureID(30005))->ParentID(), FixtureID(5));
  Core.MoveNodes(&docs, &docs, {FixtureID(30005)}, FixtureID(6), true);
  auto february = TNodeSet::CreateChildren(Tree(), FixtureID(6));
  EXPECT_NE(february->GetIfExists(FixtureID(30005)), nullptr);
  EXPECT_EQ(Child(Core.Root(), "Luty").HasChildren, true);
}

// The workspace of a month: its own state icon, the level "Ukryte" refused, the documents below 3 kept by
// its filter, and for "Luty" a set of its own (January's documents) in place of the tree's.
class TMonthSpace : public TWorkSpace {
  KV_WORKSPACE_CLASS(TMonthSpace, false)

 public:
  TMonthSpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name, true) {}
  int GetStateIconIndex() override { return 42; }
  bool CanShowTemplateItem(const std::string& itemName) override { return itemName != "Ukryte"; }
  TNodeSet* VisualTreeData() override { return FVisual; }
  void FilterTreeNodeSet(TNodeSet* nodeSet) override {
    nodeSet->Filters().SetFilter(&TFixtureDoc::StaticClass(), "Kwota < 3");
  }

 protected:
  void DoOpen(const TGUID& parentID) override {
    if (parentID == FixtureID(6)) FVisual = CreateChildrenNodeSet(FixtureID(5), "Widok", &TFixtureDoc::StaticClass());
  }

 private:
  TNodeSet* FVisual = nullptr;
};

// A workspace class bound to the database, which a multi-node level cannot bind to its nodes.
class TBoundSpace : public TWorkSpace {
  KV_WORKSPACE_CLASS(TBoundSpace, true)

 public:
  TBoundSpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name, true) {}

 protected:
  void DoOpen() override {}
};

TEST_F(OXNTreeCoreTest, TheLevelsWorkspacesChooseIconsLevelsAndChildrenSets) {
  MonthLevels(Core.OXNTreeTemplate());
  OXNTreeTmpl& months = Core.OXNTreeTemplate().Items(0);
  months.SetWorkSpaceClass(&TMonthSpace::StaticSpaceClass());
  months.SetFilterByWorkspace(true);
  months.Add("Ukryte", "Ukryte", "", nullptr, -1, 0);
  Core.SetDataBase(Tree());
  for (auto& month : Core.Root().Children) Core.Expand(*month);
  EXPECT_EQ(Dump(), "Styczeń +\n  m0\n  m1\n  m2\nLuty +\n  m0\n  m1\n  m2\n");
  TOXNTreeNode& february = Child(Core.Root(), "Luty");
  EXPECT_TRUE(february.WorkSpaceChildrenNodeSet);
  EXPECT_EQ(Core.NodeSets().size(), 1u);  // January's documents; February's set is the workspace's
  EXPECT_EQ(Core.GetImage(february), (TOXNImage{42, false}));

  months.Children().Items(0).SetWorkSpaceClass(&TBoundSpace::StaticSpaceClass());
  TOXNTreeCore core;
  core.SetOXNTreeTemplate(Core.OXNTreeTemplate());
  core.SetDataBase(Tree());
  EXPECT_EQ(ErrorOf([&] { core.Expand(*core.Root().Children[0]); }),
            "TOXNStringTree.LoadNodes: can not bind dbbinded workspace to node.");
  core.SetDataBase(nullptr);
}

}  // namespace
}  // namespace kv::explorer
