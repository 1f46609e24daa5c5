// The tree view's command path: the popups of a tree node, a list entry and the empty area as data, the
// keys as a table, the dispatch (the levels' workspaces first, then the menu events, errors to the message
// box) over a loaded tree, and the drag-and-drop rules as a table with the drop itself (a copy refused).
#include "explorer/core/OXNTreeCommands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/GUIDCollection.h"
#include "engine/OXNExcept.h"
#include "explorer/core/OXNDropPolicy.h"
#include "explorer/core/OXNTreePopup.h"
#include "explorer/core/OXNNodeList.h"
#include "explorer/core/tests/TreeCoreFixture.h"
#include "workspaces/WorkSpace.h"

namespace kv::explorer {
namespace {

using test::FixtureID;
using test::TEventLog;
using test::TFixtureDoc;
using M = TStandardMenu;

// ---- Popups as data ---------------------------------------------------------------------------------------

// A level with every standard menu and one item in each of its three menus.
void FullLevel(OXNTreeTmpl& t) {
  // Gives the level eight standard menus. The popup cases below show the order they are laid out
  // in: early items, expand or collapse, add, open, edit, print and preview, the hook's items,
  // delete, properties, late items, with separators between the groups.
  t.SetStandardMenus({M::mnuOpen, M::mnuAdd, M::mnuEdit, M::mnuDelete, M::mnuProperties, M::mnuPrint,
                      M::mnuPrintPreview, M::mnuSelect});
  // The early item leads every popup built from this level, whether tree, empty area or list.
  t.EarlyMenu().Add("Wczesna", 2001, 20, true, false, false);
  // Hidden from the tree and the empty area, so "2002 Tylko w liście" appears only in the list
  // popups of the cases below.
  OXNMenuItem& list = t.Menu().Add("Tylko w liście", 2002, 21, true, false, false);
  list.SetShowInTree(false);
  list.SetShowInEmptyArea(false);
  // The late item, with a separator before it, closes the tree and empty-area popups ("-\n2003
  // Późna"). None of the list popups below shows it.
  OXNMenuItem& late = t.LateMenu().Add("Późna", 2003, 22, false, false, false);
  late.SetSeparatorBefore(true);
}

// Each case builds a popup and checks three things: its type, its Dump (one line per item as "id
// caption", "[default]" on the default, "-" for a separator) and whether HasItems agrees with a
// non-empty dump.
TEST(OXNTreePopupTest, PopupsAsData) {
  // A level with no menus: with no flags set, the tree popup built from it is empty.
  OXNTreeTmpl empty;
  OXNTreeTmpl full;
  FullLevel(full);
  // Stands in for the owner's hook. Its item 3001 lands after print preview and before the
  // separator that precedes delete.
  const TOXNPopupHook hook = [](TOXNPopupSpec& popup) { popup.AddItem("Od właściciela", 3001, 1); };
  struct Case {
    const char* name;
    std::function<TOXNPopupSpec()> build;
    OXNPopupType type;
    std::string items;
  };
  // For the tree popups, the second and third flags choose between expand and collapse. With
  // false/true the popup offers "5 Rozwiń" as default; with true/true it offers "4 Zwiń". The
  // fourth flag switches to the empty-area type, which drops expand, open, edit and delete.
  const Case cases[] = {
      {"no menus, no flags: no popup", [&] { return BuildTreePopup(empty, false, false, false); },
       OXNPopupType::ptTree, ""},
      {"a node with children offers to expand",
       [&] { return BuildTreePopup(empty, false, true, false); }, OXNPopupType::ptTree, "5 Rozwiń [default]\n-\n"},
      {"a tree node with everything",
       [&] { return BuildTreePopup(full, true, true, false, hook); }, OXNPopupType::ptTree,
       "2001 Wczesna\n4 Zwiń [default]\n-\n8 Dodaj\n1 Otwórz\n9 Edytuj\n-\n10 Drukuj\n11 Podgląd wydruku\n"
       "3001 Od właściciela\n-\n7 Usuń\n-\n6 Właściwości\n-\n2003 Późna\n"},
      {"the empty area: no expanding, open, edit or delete",
       [&] { return BuildTreePopup(full, true, true, true); }, OXNPopupType::ptEmptyArea,
       "2001 Wczesna\n8 Dodaj\n-\n10 Drukuj\n11 Podgląd wydruku\n-\n6 Właściwości\n-\n2003 Późna\n"},
      {"a list entry with list children: explore leads",
       [&] { return BuildListPopup(full, true, hook); }, OXNPopupType::ptList,
       "2001 Wczesna\n3 Eksploruj [default]\n-\n12 Wybierz\n1 Otwórz\n9 Edytuj\n-\n10 Drukuj\n11 Podgląd wydruku\n"
       "2002 Tylko w liście\n3001 Od właściciela\n-\n7 Usuń\n-\n6 Właściwości\n"},
      {"a list entry without children: select is the default",
       [&] { return BuildListPopup(full, false); }, OXNPopupType::ptList,
       "2001 Wczesna\n12 Wybierz [default]\n1 Otwórz\n9 Edytuj\n-\n10 Drukuj\n11 Podgląd wydruku\n"
       "2002 Tylko w liście\n-\n7 Usuń\n-\n6 Właściwości\n"},
  };
  // SCOPED_TRACE tags any failure with the case's name, because the rows share one loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TOXNPopupSpec popup = c.build();
    EXPECT_EQ(popup.PopupType, c.type);
    EXPECT_EQ(popup.Dump(), c.items);
    // An empty dump must mean no items, so a popup with only separators would fail here.
    EXPECT_EQ(popup.HasItems(), !c.items.empty());
  }

  // Open is the default without select; edit only when neither is there; the images of IDs 1-12 are the
  // tree's.
  OXNTreeTmpl openEdit, editOnly;
  // Open and edit together: open takes the default. Edit alone: edit takes it. Neither row has
  // select, which would otherwise lead.
  openEdit.SetStandardMenus({M::mnuOpen, M::mnuEdit});
  editOnly.SetStandardMenus({M::mnuEdit});
  EXPECT_EQ(BuildListPopup(openEdit, false).Dump(), "1 Otwórz [default]\n9 Edytuj\n");
  EXPECT_EQ(BuildListPopup(editOnly, false).Dump(), "9 Edytuj [default]\n");
  // With all three flags false, no expand or collapse item is added. Item 0 is therefore the
  // template's 2001 and item 1 the standard "8 Dodaj".
  const TOXNPopupSpec popup = BuildTreePopup(full, false, false, false);
  // A template item uses the level's own image list, not the tree's.
  EXPECT_FALSE(popup.Items[0].TreeImages);  // 2001
  EXPECT_TRUE(popup.Items[1].TreeImages);   // 8
  // Standard ID 8 takes image 54 from the tree's images.
  EXPECT_EQ(popup.Items[1].ImageIndex, 54);
}

// Checks that adjacent separators merge and that a template item can be marked as the default.
TEST(OXNTreePopupTest, TemplateItemSeparatorsAndDefault) {
  OXNTreeTmpl t;
  // A's separator-after and B's separator-before fall between the same two items, so the dump
  // shows a single "-" there.
  t.Menu().Add("A", 2001, 0, true, false, false).SetSeparatorAfter(true);
  t.Menu().Add("B", 2002, 0, true, false, false).SetSeparatorBefore(true);  // follows A's separator: none
  OXNMenuItem& c = t.Menu().Add("C", 2003, 0, true, false, false);
  // C's separator-before has nothing to merge with and yields the second "-".
  c.SetSeparatorBefore(true);
  c.SetDefault(true);
  EXPECT_EQ(BuildTreePopup(t, false, false, false).Dump(), "2001 A\n-\n2002 B\n-\n2003 C [default]\n");
}

// ---- Keys ----------------------------------------------------------------------------------------------------------

TEST(OXNTreeCommandsTest, KeysAsATable) {
  using A = TOXNKeyAction;
  using K = TOXNKey;
  // Each row holds the list-or-tree flag, the key, Ctrl, Alt, the flat look-up flag and the
  // decision: an action plus the flag marking the key as consumed.
  struct Case {
    bool list;
    K key;
    bool ctrl, alt, flat;
    TOXNKeyDecision expected;
  };
  // Read across the rows. Alt+Left and Alt+Right navigate in both views and are consumed. Insert,
  // NumPlus and Delete act but are never consumed. Enter edits in the tree unconsumed but opens or
  // edits the selection in the list, consumed. Backspace goes up only in a list that is not a flat
  // look-up.
  const Case cases[] = {
      {false, K::Enter, false, false, false, {A::EditFocused, false}},
      {false, K::Left, false, true, false, {A::GoBack, true}},
      {false, K::Right, false, true, false, {A::GoForward, true}},
      {false, K::Left, false, false, false, {A::None, false}},
      {false, K::Insert, false, false, false, {A::InsertNew, false}},
      {false, K::Delete, false, false, false, {A::DeleteFocused, false}},
      {false, K::Backspace, false, false, false, {A::None, false}},
      {true, K::Backspace, false, false, false, {A::GoUp, true}},
      {true, K::Backspace, false, false, true, {A::None, true}},  // flat look-up: nothing, still consumed
      {true, K::Enter, true, false, false, {A::EditSelected, true}},
      {true, K::Enter, false, false, false, {A::OpenEntry, true}},
      {true, K::Left, false, true, false, {A::GoBack, true}},
      {true, K::Right, false, true, false, {A::GoForward, true}},
      {true, K::Insert, false, false, false, {A::InsertNew, false}},
      {true, K::NumPlus, false, false, false, {A::InsertNew, false}},
      {true, K::Delete, false, false, false, {A::DeleteFocused, false}},
  };
  for (const Case& c : cases) {
    // The key is an enum class with no stream operator, so it is printed as its integer.
    SCOPED_TRACE(testing::Message() << (c.list ? "list " : "tree ") << static_cast<int>(c.key));
    EXPECT_EQ(DecideKey(c.list, c.key, c.ctrl, c.alt, c.flat), c.expected);
  }
}

// ---- Dispatch over a loaded tree ----------------------------------------------------------------------------------

std::vector<std::string>* gSpaceLog = nullptr;

// The months' workspace: edits and deletes documents (deleting is not supported), runs 2002 without a node,
// adds over several documents, and fails on 2003.
class TCommandSpace : public TWorkSpace {
  KV_WORKSPACE_CLASS(TCommandSpace, false)

 public:
  TCommandSpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name, true) {}
  // Claims only nodes of the fixture's document class, and only IDs 9 (edit), 7 (delete), 8 (add)
  // and 2003. A month's add, or 2001 on any node, is left to the menu events.
  bool CanHandle(const OXNClass* nodeClass, int id) override {
    return nodeClass == &TFixtureDoc::StaticClass() && (id == 9 || id == 7 || id == 8 || id == 2003);
  }
  // Operations without a node: 2002 is run by the month's own workspace and logs "custom 2002".
  bool CanHandleNonDBOp(int id) override { return id == 2002 || id == 7; }

 protected:
  void DoOpen(const TGUID&) override {}
  // Dereferences the ID, so this path expects edit to be dispatched with a node, as in every case
  // here.
  void DoEdit(const TGUID* id, const OXNClass*) override { Log("edit " + Key(*id)); }
  void DoCustomOperation(int id, const OXNClass*) override { Log("custom " + std::to_string(id)); }
  // The node-bound custom operation throws. The 2003 case shows the error box receiving a generic
  // processing-error text and caption, not this exception's message.
  void DoCustomOperation(const TGUID*, int, const OXNClass*) override { throw OXNException("przerwane"); }
  // The form taking a collection logs how many IDs it got. A list add over two selected documents
  // logs "custom 8 over 2".
  void DoCustomOperation(const TGUIDCollection& ids, int id, const OXNClass*) override {
    Log("custom " + std::to_string(id) + " over " + std::to_string(ids.Count()));
  }
  void DoDelete(const OXNClass*) override { Log("delete without a node"); }

 private:
  // Logs only while the fixture has pointed gSpaceLog at its Lines. Outside a fixture the calls
  // are silent.
  static void Log(const std::string& line) {
    if (gSpaceLog) gSpaceLog->push_back(line);
  }
  // Maps the fixture's document IDs 30000 to 30009 onto "m0" to "m9", the same names TEventLog
  // gives the tree's nodes. Any other ID becomes "?".
  static std::string Key(const TGUID& id) {
    for (uint32_t i = 0; i < 10; ++i)
      if (id == FixtureID(30000 + i)) return "m" + std::to_string(i);
    return "?";
  }
};

class OXNTreeCommandsTreeTest : public test::TreeCoreFixture {
 protected:
  void SetUp() override {
    TreeCoreFixture::SetUp();
    // Workspace lines and event lines land in one vector, so each case can check their relative
    // order.
    gSpaceLog = &Lines;
    // Empties the template before MonthLevels so the months are the level at index 0.
    Core.OXNTreeTemplate().Clear();
    MonthLevels(Core.OXNTreeTemplate());
    OXNTreeTmpl& months = Core.OXNTreeTemplate().Items(0);
    // Only the months get a workspace. A document's edit therefore reaches it as the parent's
    // workspace, called with the document's node.
    months.SetWorkSpaceClass(&TCommandSpace::StaticSpaceClass());
    months.Menu().Add("Bez węzła", 2002, 0, true, false, false);
    OXNTreeTmpl& docs = months.Children().Items(0);
    docs.Menu().Add("Własna", 2001, 0, true, false, false);
    docs.Menu().Add("Zawodna", 2003, 0, true, false, false);
    // The template has to be complete before SetDataBase, which loads the months. Expanding
    // January fills its children with documents m0 to m9.
    Core.SetDataBase(Tree());
    January = &Child(Core.Root(), "Styczeń");
    Core.Expand(*January);
    // Logs the event number, the ID, the node's name ("?" without a node) and the distance to the
    // nearest database node. The expected lines are compared against this format.
    Commands.OnMenuEvent = [this](TOXNMenuEvent event, int id, const TOXNCommandContext& context) {
      Lines.push_back("event " + std::to_string(static_cast<int>(event)) + " " + std::to_string(id) + " at " +
                      (context.Node ? TEventLog::Name(*context.Node) : "?") + " distance " +
                      std::to_string(context.NearestDBNodeDistance));
    };
    Commands.OnError = [this](const std::string& text, const std::string& caption) {
      Lines.push_back("error " + text + " / " + caption);
    };
  }
  // Clears the global before the base teardown so no workspace call can write into a destroyed
  // Lines.
  void TearDown() override {
    gSpaceLog = nullptr;
    TreeCoreFixture::TearDown();
  }

  std::vector<std::string> Lines;
  TOXNTreeCommands Commands{Core};
  TOXNTreeNode* January = nullptr;
};

TEST_F(OXNTreeCommandsTreeTest, WorkspacesFirstThenTheMenuEvents) {
  // January's fourth document, ID 30003, which Key names "m3".
  TOXNTreeNode& m3 = *January->Children[3];
  struct Case {
    const char* name;
    TOXNTreeNode* node;
    int id;
    std::vector<std::string> lines;
  };
  // Delete reaches the menu event (3), and an item no workspace claims reaches the user-defined
  // event (8). The distance is 0 because m3 is itself a database node.
  const Case cases[] = {
      {"edit goes to the parent's workspace with the node", &m3, 9, {"edit m3"}},
      {"an unsupported delete goes on to the event; never offered without a node", &m3, 7,
       {"event 3 7 at m3 distance 0"}},
      {"an item no workspace takes fires the user-defined event", &m3, 2001, {"event 8 2001 at m3 distance 0"}},
      {"an operation without a node on the month's own workspace", January, 2002, {"custom 2002"}},
      {"a failing workspace shows the message box", &m3, 2003,
       {"error Wystąpił błąd w czasie przetwarzania danych. / Błąd przetwarzania danych"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, because every case checks the full list of lines it produced.
    Lines.clear();
    Commands.TreeMenuItemClick(*c.node, c.id);
    EXPECT_EQ(Lines, c.lines);
  }

  // Collapse and expand act on the node alone.
  Lines.clear();
  // Expand and collapse only change the node's state. No workspace or event line is written.
  Commands.TreeMenuItemClick(*January, OXNMenuIDs::Expand);
  EXPECT_TRUE(January->Expanded);
  Commands.TreeMenuItemClick(*January, OXNMenuIDs::Collapse);
  EXPECT_FALSE(January->Expanded);
  EXPECT_TRUE(Lines.empty());

  // A multi-select list: add goes to the workspace as custom operation 8 over the selected IDs; nothing
  // selected does nothing.
  TOXNListEntry entry{January->ChildrenNodeSetTemplate, FixtureID(30003), January->ChildrenNodeSet, 3};
  const std::vector<TGUID> two{FixtureID(30003), FixtureID(30004)}, none;
  // Two selected IDs reach the workspace's collection operation as add (8). The empty selection
  // that follows logs nothing, so the expected lines hold only one custom line.
  Commands.MenuItemClick(&entry, *January, OXNMenuIDs::Add, &two);
  Commands.MenuItemClick(&entry, *January, OXNMenuIDs::Add, &none);
  // A single entry: edit through the list's parent's workspace; select fires the selection event.
  Commands.MenuItemClick(&entry, *January, OXNMenuIDs::Edit);
  TGUID selected;
  // Set only after the earlier calls, and Select writes nothing to Lines, so only "custom 8 over
  // 2" and "edit m3" are expected.
  Commands.OnNodeSelected = [&](const TGUID& id, TNodeSet*) { selected = id; };
  Commands.MenuItemClick(&entry, *January, OXNMenuIDs::Select);
  EXPECT_EQ(Lines, (std::vector<std::string>{"custom 8 over 2", "edit m3"}));
  EXPECT_EQ(selected, FixtureID(30003));
  // Explore focuses the entry's tree node.
  Commands.MenuItemClick(&entry, *January, OXNMenuIDs::Explore);
  EXPECT_EQ(Core.Focused(), &m3);
}

TEST_F(OXNTreeCommandsTreeTest, ContextsPopupsAndStandardActions) {
  TOXNTreeNode& m3 = *January->Children[3];
  // m3 is a database node, so it is its own nearest database node at distance 0.
  const TOXNCommandContext context = Commands.NodeContext(m3, OXNPopupType::ptTree);
  EXPECT_EQ(context.NodeID, FixtureID(30003));
  EXPECT_EQ(context.NearestDBNodeDistance, 0);
  // Has no ID and no node set. EntryContext therefore walks up to the list's parent, January, at
  // distance 1.
  TOXNListEntry fixed{m3.Template, {}, nullptr, 0};  // an entry that is not a database entry
  const TOXNCommandContext entryContext = Commands.EntryContext(fixed, *January);
  EXPECT_EQ(entryContext.NearestDBNodeDistance, 1);
  EXPECT_EQ(entryContext.NearestDBNode, January);

  // A document has no list children: no "Eksploruj"; a month does.
  m3.Template->SetStandardMenus({M::mnuOpen, M::mnuEdit});
  TOXNListEntry entry{m3.Template, FixtureID(30003), January->ChildrenNodeSet, 3};
  // A document has no list children, so no "Eksploruj" and no separator. Its level's own items
  // 2001 and 2003 follow edit.
  EXPECT_EQ(Commands.ListPopup(&entry, *January).Dump(), "1 Otwórz [default]\n9 Edytuj\n2001 Własna\n2003 Zawodna\n");
  TOXNListEntry month{January->Template, January->NodeID, January->NodeSet, 0};
  // A month in the root's list has children, so "Eksploruj" leads as the default, followed by the
  // month level's 2002.
  EXPECT_EQ(Commands.ListPopup(&month, Core.Root()).Dump(), "3 Eksploruj [default]\n-\n2002 Bez węzła\n");
  Commands.OnGetPopupMenu = [](const TOXNCommandContext& c, TOXNPopupSpec& popup) {
    popup.AddItem(c.PopupType == OXNPopupType::ptEmptyArea ? "Pusto" : "Węzeł", 3001, 0);
  };
  // A null entry is the empty area of January's list: January's own item 2002 appears, and the
  // hook picks "Pusto" by the popup type.
  EXPECT_EQ(Commands.ListPopup(nullptr, *January).Dump(), "2002 Bez węzła\n3001 Pusto\n");

  // The standard actions follow the focused node's level.
  Core.SetFocused(&m3);
  // The focused m3's level has edit but no delete. A document can go up to its month.
  EXPECT_TRUE(Commands.CanEdit());
  EXPECT_FALSE(Commands.CanDelete());
  EXPECT_TRUE(Commands.CanGoUp());
  Lines.clear();
  Commands.PerformEditAction();
  // The level lacks delete, so the call does nothing. The only line is the edit.
  Commands.PerformAction(M::mnuDelete);  // not the level's: nothing
  EXPECT_EQ(Lines, (std::vector<std::string>{"edit m3"}));
  Core.SetFocused(January);
  // A month sits directly under the root, so there is nowhere to go up to.
  EXPECT_FALSE(Commands.CanGoUp());
}

TEST_F(OXNTreeCommandsTreeTest, ListActionsEnterDoubleClickAndPrint) {
  TOXNTreeNode& m3 = *January->Children[3];
  January->Template->SetStandardMenus({M::mnuAdd});
  m3.Template->SetStandardMenus({M::mnuEdit, M::mnuPrint});
  TOXNListEntry entry{m3.Template, FixtureID(30003), January->ChildrenNodeSet, 3};
  // A null entry means the list itself: add is judged on January's level, which has it.
  EXPECT_TRUE(Commands.CanPerformListAction(M::mnuAdd, nullptr, *January));
  EXPECT_TRUE(Commands.CanPerformListAction(M::mnuEdit, &entry, *January));
  EXPECT_FALSE(Commands.CanPerformListAction(M::mnuDelete, &entry, *January));
  Lines.clear();
  // The month is not a document, so CanHandle refuses the add. It arrives as event 4 with ID 8, at
  // January, distance 0.
  Commands.PerformListAction(M::mnuAdd, &entry, *January);  // the workspace does not add: the event
  Commands.PerformListAction(M::mnuEdit, &entry, *January);
  Commands.PerformListAction(M::mnuDelete, &entry, *January);  // not the level's: nothing
  EXPECT_EQ(Lines, (std::vector<std::string>{"event 4 8 at Styczeń distance 0", "edit m3"}));

  // Enter / double click: a document has no list of its own: double-click event, then edit.
  Lines.clear();
  Commands.OnNodeDblClicked = [this](const TGUID&, TNodeSet*) { Lines.push_back("double click"); };
  // With true, OpenEntry fires OnNodeDblClicked and then edits. With false it only edits. Both
  // calls together give the three expected lines.
  Commands.OpenEntry(entry, *January, true);
  Commands.OpenEntry(entry, *January, false);
  EXPECT_EQ(Lines, (std::vector<std::string>{"double click", "edit m3", "edit m3"}));
  // A month opens its tree node.
  TOXNListEntry month{January->Template, January->NodeID, January->NodeSet, 0};
  Core.SetFocused(&m3);
  // A month's entry has a list of its own, so opening it focuses its tree node and moves the focus
  // from m3 to January.
  Commands.OpenEntry(month, Core.Root(), true);
  EXPECT_EQ(Core.Focused(), January);
  // A flat look-up list never opens tree nodes; a month's level has no edit: nothing happens.
  Commands.OXNFlatLookUp = true;
  Lines.clear();
  Commands.OpenEntry(month, Core.Root(), false);
  EXPECT_TRUE(Lines.empty());
  EXPECT_EQ(Core.Focused(), January);

  // The print action: print preview (11) on the focused node whose level prints.
  Core.SetFocused(&m3);
  // m3's level has print, so the action fires print preview (11) as event 7 at m3.
  Commands.OnPrintAction();
  EXPECT_EQ(Lines, (std::vector<std::string>{"event 7 11 at m3 distance 0"}));
}

// A view of the detail list with one selected position that can take the focus when CanTakeFocus.
class TSelectingView : public IDetailView {
 public:
  void MakeColumns() override {}
  // One index serves as both the selection and the focus; -1 means none.
  int GetSelectedIndex() override { return Selected; }
  void SetSelectedIndex(int value) override { Selected = value; }
  std::vector<int> GetSelectedIndexes() override { return Selected < 0 ? std::vector<int>{} : std::vector<int>{Selected}; }
  void SetSelectedIndexes(const std::vector<int>& indexes) override { Selected = indexes.empty() ? -1 : indexes[0]; }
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
  // The print fallback checks this, so a test can make the list unable to take the focus.
  bool CanFocus() override { return CanTakeFocus; }
  void SetFocus() override {}
  int GetColumnWidth(int) override { return -1; }
  int GetColumnPosition(int) override { return -1; }
  int SelectedCount() override { return Selected < 0 ? 0 : 1; }
  void InvalidateListNode(int) override {}

  int Selected = -1;
  bool CanTakeFocus = true;
};

TEST_F(OXNTreeCommandsTreeTest, WithoutTheTreesFocusActionsAndPrintingFallBackToTheTreeShapedList) {
  January->Template->SetStandardMenus({M::mnuAdd});
  // The print classes are set on both levels, so each case shows which level the answers came
  // from.
  January->Template->SetPrintChildrenClass("TRaportMiesiaca");
  OXNTreeTmpl& docs = *January->ChildrenNodeSetTemplate;
  docs.SetStandardMenus({M::mnuEdit, M::mnuPrint});
  docs.SetPrintNodeClass("TRaportDokumentu");
  Core.SetFocused(January);
  TSelectingView view;
  OXNNodeList list(&Core);
  list.SetCurrentView(&view);
  // Loads January's ten documents. Index 3 is m3, the entry the list-based answers use.
  list.LoadNodes(January);
  list.SetSelectedByIndex(3);
  // Gives Commands the list to fall back on when TreeHasFocus returns false.
  Commands.SetDetailList(&list);
  bool treeFocused = true;
  // The callback reads treeFocused by reference, so each case switches the focus by assigning it.
  Commands.TreeHasFocus = [&treeFocused] { return treeFocused; };

  struct Case {
    const char* name;
    bool treeFocused;
    OXNViewStyles style;
    bool canAdd, canEdit, canDelete;
    std::string childrenClass, nodeClass;
    TNodeSet* nodeSet;
  };
  // With the tree focused, the answers come from January. Without it, a tree-shaped list answers
  // with January for adding and children printing and m3 for edit and node printing. A grid
  // answers nothing.
  const Case cases[] = {
      {"the focused tree: the focused month", true, OXNViewStyles::oxnvsTree, true, false, false, "TRaportMiesiaca",
       "", January->NodeSet},
      {"no focus, the list tree-shaped: the month adds, its selected document edits and prints", false,
       OXNViewStyles::oxnvsTree, true, true, false, "TRaportMiesiaca", "TRaportDokumentu", January->ChildrenNodeSet},
      {"no focus, the list in a grid: nothing", false, OXNViewStyles::oxnvsGrid, false, false, false, "", "",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    treeFocused = c.treeFocused;
    // Style is set per case, because the grid case must not leak into later calls.
    list.SetViewStyle(c.style);
    EXPECT_EQ(Commands.CanInsertNew(), c.canAdd);
    EXPECT_EQ(Commands.CanEdit(), c.canEdit);
    EXPECT_EQ(Commands.CanDelete(), c.canDelete);
    EXPECT_EQ(Commands.PrintChildrenClass(), c.childrenClass);
    EXPECT_EQ(Commands.CanPrintNode(), !c.nodeClass.empty());
    EXPECT_EQ(Commands.PrintNodeClass(), c.nodeClass);
    EXPECT_EQ(Commands.PrintNodeNodeSet(), c.nodeSet);
  }
  treeFocused = false;
  list.SetViewStyle(OXNViewStyles::oxnvsTree);
  std::string printClass;
  TNodeSet* set = nullptr;
  TGUID id;
  // Returns true and reports the selected entry's ID, m3's 30003, because the tree lacks focus and
  // the list is tree-shaped.
  ASSERT_TRUE(Commands.GetPrintNodeInfo(printClass, set, id));
  EXPECT_EQ(id, FixtureID(30003));
  EXPECT_EQ(Commands.PrintChildrenNodeSet(), January->ChildrenNodeSet);
  Lines.clear();
  // Edit goes to the list's selected document, not to the tree's focused January.
  Commands.PerformEditAction();
  EXPECT_EQ(Lines, (std::vector<std::string>{"edit m3"}));

  // The print action: the selected entry of a list that can take the focus, else the focused tree node.
  Lines.clear();
  // The list can take the focus, so its selected m3 is printed: event 7, ID 11.
  Commands.OnPrintAction();
  view.CanTakeFocus = false;
  // The list can no longer take the focus, so the tree's focused January is used. Its level has
  // only add, so nothing is logged.
  Commands.OnPrintAction();  // the month does not print: nothing
  EXPECT_EQ(Lines, (std::vector<std::string>{"event 7 11 at m3 distance 0"}));

  int told = 0;
  Commands.OnPrintingStateChanged = [&told] { ++told; };
  // Forwarded once to OnPrintingStateChanged.
  Commands.PrintingStateChanged();
  EXPECT_EQ(told, 1);
  // Detached before the list is cleared and goes out of scope, so Commands holds no pointer to it.
  Commands.SetDetailList(nullptr);
  list.Clear();
}

// ---- Drag and drop --------------------------------------------------------------------------------------------------

TEST(OXNDropPolicyTest, TemplateRules) {
  OXNTreeTemplates top;
  // A self-nested level (SetIsSubTree) with documents below it, plus an unrelated top-level
  // "Inne".
  OXNTreeTmpl& folders = top.Add("Foldery", "Folder", "", nullptr, 2, 0);
  folders.SetIsSubTree(true);
  OXNTreeTmpl& docs = folders.Add("Dokumenty", "Dokument", "./", nullptr, 1, 0);
  OXNTreeTmpl& other = top.Add("Inne", "Inne", "", nullptr, 1, 0);
  struct Case {
    const char* name;
    std::function<void()> setUp;
    const OXNTreeTmpl& source;
    const OXNTreeTmpl& target;
    bool allowed;
  };
  // The setUp steps run in order and their changes stay. Each case therefore builds on the ones
  // before it: folders keeps accepting drops from the second case on.
  const Case cases[] = {
      {"the target does not take drops", [] {}, folders, folders, false},
      {"the same self-nested level", [&] { folders.SetDropAllowed(true); }, folders, folders, true},
      {"a level the target does not name", [] {}, docs, folders, false},
      {"a level the target names", [&] { folders.DropTemplatesList() = {"Dokumenty"}; }, docs, folders, true},
      {"the parent's level", [&] {
         // Once the named list is emptied, only the documents' drop-on-parents flag can admit them
         // into folders.
         folders.DropTemplatesList().clear();
         docs.SetDropOnParentsTemplate(true);
       }, docs, folders, true},
      {"another level named as no parent", [&] { other.SetDropAllowed(true); }, docs, other, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    EXPECT_EQ(TOXNDropPolicy::TemplateAllows(c.source, c.target), c.allowed);
  }
}

TEST(OXNDropPolicyTest, PositionRules) {
  OXNTreeTmpl folder, doc, other;
  folder.SetName("Folder");
  other.SetName("Inne");
  // A document may only move along a path whose nodes are all on the "Folder" level.
  doc.SetDropConstraintTemplate("Folder");
  // root - f1 - f2 - x ; f1 - g (Inne) - z ; f1 - y
  TOXNTreeNode root;
  // Builds bare tree nodes with just a parent and a template. The position rules need nothing
  // more, so no database is loaded.
  const auto add = [](TOXNTreeNode& parent, OXNTreeTmpl& t) -> TOXNTreeNode& {
    parent.Children.push_back(std::make_unique<TOXNTreeNode>());
    TOXNTreeNode& child = *parent.Children.back();
    child.Parent = &parent;
    child.Template = &t;
    return child;
  };
  TOXNTreeNode& f1 = add(root, folder);
  TOXNTreeNode& f2 = add(f1, folder);
  TOXNTreeNode& x = add(f2, doc);
  TOXNTreeNode& g = add(f1, other);
  TOXNTreeNode& z = add(g, folder);
  TOXNTreeNode& y = add(f1, folder);
  // Added under f2 last, so the earlier references stay valid: each child is its own heap node.
  TOXNTreeNode& f3 = add(f2, folder);
  struct Case {
    const char* name;
    TOXNTreeNode& dragged;
    TOXNTreeNode& target;
    bool allowed;
  };
  // x's path to y runs f2, f1, y, all folders, so it is allowed. Its path to z passes g on "Inne",
  // so it is refused. f1 onto y is refused because y is f1's own child.
  const Case cases[] = {
      {"onto itself", x, x, false},
      {"onto its parent", x, f2, false},
      {"onto a node below itself", f1, y, false},
      {"up to its grandparent", x, f1, true},
      {"across folders only", x, y, true},
      {"down into a folder", x, f3, true},
      {"through a level the constraint does not name", x, z, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TOXNDropPolicy::PositionAllows(c.dragged, c.target), c.allowed);
  }
}

// No row produces a copy. Where a copy would be chosen, the result is None instead of a move.
TEST(OXNDropPolicyTest, EffectsRefuseACopy) {
  struct Case {
    int allowed, byDefault;
    bool shift, ctrl;
    TOXNDropEffect effect;
  };
  const Case cases[] = {
      {2, 2, false, false, TOXNDropEffect::Move},
      {3, 2, true, false, TOXNDropEffect::Move},
      {3, 2, false, true, TOXNDropEffect::None},  // Ctrl asks for a copy: refused, nothing moves
      {3, 1, false, false, TOXNDropEffect::None},  // a level whose default is a copy
      {2, 2, false, true, TOXNDropEffect::Move},   // copy not allowed: the default
      {1, 1, true, false, TOXNDropEffect::None},   // move not allowed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.allowed << " " << c.byDefault << " " << c.shift << c.ctrl);
    // A fresh template per row, so settings from one row never carry into the next.
    OXNTreeTmpl t;
    t.SetAllowedDropEffects(c.allowed);
    t.SetDefaultDropEffect(c.byDefault);
    EXPECT_EQ(TOXNDropPolicy::Effect(t, c.shift, c.ctrl), c.effect);
  }
}

class OXNDropTreeTest : public test::TreeCoreFixture {};

TEST_F(OXNDropTreeTest, AMoveDropMovesTheNodeAndACtrlDropLeavesItWhereItIs) {
  MonthLevels(Core.OXNTreeTemplate());
  OXNTreeTmpl& months = Core.OXNTreeTemplate().Items(0);
  OXNTreeTmpl& docs = months.Children().Items(0);
  // Months accept drops from the documents' level by name. Only documents are draggable.
  months.SetDropAllowed(true);
  months.DropTemplatesList() = {"Dokumenty"};
  docs.SetDragAllowed(true);
  docs.SetAllowedDropEffects(3);
  Core.SetDataBase(Tree());
  TOXNTreeNode& january = Child(Core.Root(), "Styczeń");
  TOXNTreeNode& february = Child(Core.Root(), "Luty");
  Core.Expand(january);
  TOXNTreeNode& m3 = *january.Children[3];
  // The months' level is not draggable, so a month can never be dropped.
  EXPECT_FALSE(TOXNDropPolicy::CanDrop(january, february));  // the months are not dragged
  EXPECT_FALSE(TOXNDropPolicy::CanDrop(m3, january));        // onto its own parent
  // m4 is a document, and documents take no drops.
  EXPECT_FALSE(TOXNDropPolicy::CanDrop(m3, *january.Children[4]));
  ASSERT_TRUE(TOXNDropPolicy::CanDrop(m3, february));

  // Ctrl held: a copy, refused; the document stays in January.
  EXPECT_FALSE(TOXNDropPolicy::Drop(Core, m3, february, TOXNDropPolicy::Effect(docs, false, true)));
  EXPECT_EQ(january.Children.size(), 10u);
  // February has not been expanded and still has no children.
  EXPECT_FALSE(february.HasChildren);

  // A move: January loses the document (10 to 9). Expanding February reloads it from the database
  // with m3 inside.
  EXPECT_TRUE(TOXNDropPolicy::Drop(Core, m3, february, TOXNDropPolicy::Effect(docs, false, false)));
  EXPECT_EQ(january.Children.size(), 9u);
  Core.Expand(february);
  EXPECT_EQ(Dump(february), "m3\n");
}

}  // namespace
}  // namespace kv::explorer
