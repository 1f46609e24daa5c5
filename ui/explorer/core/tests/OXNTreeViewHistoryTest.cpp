// The tree view's back/forward history: the stacks as data (recording, going back and forward, the
// selections each item keeps), the focus pipeline over a loaded tree with its detail list's selection
// restored, and the items of tree nodes that leave the tree (deleted, reloaded, cleared) forgotten.
#include "explorer/core/OXNTreeViewHistory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "explorer/core/tests/TreeCoreFixture.h"
#include "nodesets/NodeSetFilters.h"

namespace kv::explorer {
namespace {

using test::FixtureID;
using test::TEventLog;

// The stacks written out: the back stack bottom first, "|", the forward stack bottom first; each item as
// "<node>" with "#<index>" / "@<id's last number>" / "{n}" for a stored selection.
std::string Dump(const OXNTreeViewHistory& history, const std::vector<TOXNTreeNode*>& nodes) {
  const auto name = [&](const OXNTreeViewHistoryItem& item) {
    std::string text = "?";
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i] == item.Node) text = std::string(1, static_cast<char>('A' + i));
    if (item.Selection.SelectedIndex != -1) text += "#" + std::to_string(item.Selection.SelectedIndex);
    if (!item.Selection.SelectedID.IsEmpty()) text += "@";
    if (!item.Selection.SelectedIDs.empty()) text += "{" + std::to_string(item.Selection.SelectedIDs.size()) + "}";
    return text;
  };
  std::string text;
  for (const auto& item : history.BackStack()) text += name(*item) + " ";
  text += "|";
  for (const auto& item : history.ForwardStack()) text += " " + name(*item);
  return text;
}

TEST(OXNTreeViewHistoryTest, StacksAsData) {
  TOXNTreeNode a, b, c;
  const std::vector<TOXNTreeNode*> nodes{&a, &b, &c};
  OXNTreeViewHistory history;
  EXPECT_FALSE(history.HasBackwardHistory());
  TOXNListSelection selection;
  EXPECT_EQ(history.GoBack(selection), nullptr);
  EXPECT_EQ(history.GoForward(selection), nullptr);

  history.AddNode(&a);
  EXPECT_FALSE(history.HasBackwardHistory());  // one item only: the current node
  history.AddNode(&a);                          // the same node again: recorded once
  history.AddNode(&b);
  EXPECT_TRUE(history.HasBackwardHistory());
  EXPECT_EQ(Dump(history, nodes), "A B |");

  // Going back: the current item keeps the list's selection and moves forward; the target's comes back.
  history.AddSelectionToLastBackwardItem(nullptr, 4, nullptr);
  EXPECT_EQ(Dump(history, nodes), "A B#4 |");
  selection = {{}, {}, 7};
  EXPECT_EQ(history.GoBack(selection), &a);
  EXPECT_EQ(selection, TOXNListSelection());
  EXPECT_EQ(Dump(history, nodes), "A | B#7");
  EXPECT_FALSE(history.HasBackwardHistory());
  EXPECT_TRUE(history.HasForwardHistory());

  // Going forward: the current item takes the selection; the target's comes back.
  const TGUID id = FixtureID(1);
  selection = {{id, id}, {}, -1};
  EXPECT_EQ(history.GoForward(selection), &b);
  EXPECT_EQ(selection.SelectedIndex, 7);
  EXPECT_EQ(Dump(history, nodes), "A{2} B#7 |");

  // A new node after going back drops every forward item.
  history.GoBack(selection);
  history.AddSelectionToLastForwardItem(&id, -1, nullptr);
  EXPECT_EQ(Dump(history, nodes), "A{2} | B@");
  history.AddNode(&c);
  EXPECT_EQ(Dump(history, nodes), "A{2} C |");

  // Writing a selection: the ID copied or emptied, the IDs kept when none are given.
  history.AddSelectionToLastBackwardItem(&id, -1, nullptr);
  EXPECT_EQ(Dump(history, nodes), "A{2} C@ |");
  history.AddSelectionToLastBackwardItem(nullptr, 2, nullptr);
  EXPECT_EQ(Dump(history, nodes), "A{2} C#2 |");

  // Every item of a node goes; the same node left twice in a row becomes one item.
  history.AddNode(&a);
  history.AddNode(&b);
  history.AddNode(&a);
  EXPECT_EQ(Dump(history, nodes), "A{2} C#2 A B A |");
  history.RemoveNode(&b);
  EXPECT_EQ(Dump(history, nodes), "A{2} C#2 A |");
  history.RemoveNode(&c);
  EXPECT_EQ(Dump(history, nodes), "A |");
  history.Clear();
  EXPECT_EQ(Dump(history, nodes), "|");
}

// A detail list whose selection the test sets and whose restored selection it reads.
class TFakeList : public IOXNHistoryList {
 public:
  TOXNListSelection GetSelection() const override { return Current; }
  void RestoreSelection(const TOXNListSelection& selection) override { Restored.push_back(selection); }
  TOXNListSelection Current;
  std::vector<TOXNListSelection> Restored;
};

class OXNTreeViewHistoryTreeTest : public test::TreeCoreFixture {
 protected:
  void SetUp() override {
    TreeCoreFixture::SetUp();
    History = std::make_unique<OXNTreeViewHistory>(&Core);
    Core.OnFocusChange = [this](TOXNTreeNode* node) { History->FocusChanged(node, &List); };
    Core.OXNTreeTemplate().Clear();
    MonthLevels(Core.OXNTreeTemplate());
    Core.SetDataBase(Tree());
    January = &Child(Core.Root(), "Styczeń");
    February = &Child(Core.Root(), "Luty");
    Core.Expand(*January);
  }
  void TearDown() override {
    Core.OnFocusChange = nullptr;
    TreeCoreFixture::TearDown();
    History.reset();
  }
  std::string Focused() { return Core.Focused() ? TEventLog::Name(*Core.Focused()) : "none"; }

  TFakeList List;
  std::unique_ptr<OXNTreeViewHistory> History;
  TOXNTreeNode* January = nullptr;
  TOXNTreeNode* February = nullptr;
};

TEST_F(OXNTreeViewHistoryTreeTest, BackAndForwardFocusTheNodesAndRestoreTheListsSelection) {
  ASSERT_EQ(History->BackStack().size(), 1u);  // the first root node, focused when the database was bound
  List.Current = {{}, FixtureID(30002), -1};   // the list of January shows m2 selected
  Core.ClickOnNode(*February);
  List.Current = {};
  EXPECT_TRUE(History->HasBackwardHistory());
  EXPECT_EQ(History->BackStack()[0]->Selection.SelectedID, FixtureID(30002));

  List.Current = {{}, {}, 3};  // February's list: a selected entry that is not a database entry
  EXPECT_TRUE(History->OnGoBackward(&List));
  EXPECT_EQ(Focused(), "Styczeń");
  ASSERT_EQ(List.Restored.size(), 1u);
  EXPECT_EQ(List.Restored[0].SelectedID, FixtureID(30002));
  EXPECT_FALSE(History->OnGoBackward(&List));  // nothing further back

  EXPECT_TRUE(History->OnGoForward(&List));
  EXPECT_EQ(Focused(), "Luty");
  ASSERT_EQ(List.Restored.size(), 2u);
  EXPECT_EQ(List.Restored[1].SelectedIndex, 3);
  EXPECT_FALSE(History->OnGoForward(&List));
}

// Items of tree nodes that leave the tree are forgotten: going back never lands on a freed node.
TEST_F(OXNTreeViewHistoryTreeTest, ItemsOfNodesThatLeaveTheTreeAreForgotten) {
  struct Case {
    const char* name;
    std::function<void()> remove;
    std::string focusAfterBack;  // "" : no way back
  };
  const Case cases[] = {
      {"another set deletes the visited document",
       [this] { DeleteNodes({FixtureID(30003)}); }, "Styczeń"},
      {"a refilter reloads the visited document's level",
       [this] {
         January->ChildrenNodeSet->Filters().SetFilter(&test::TFixtureDoc::StaticClass(), "Kwota < 100");
       },
       "Styczeń"},
      {"the tree is cleared", [this] { Core.Clear(); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Core.ClickOnNode(*January->Children[3]);  // m3
    Core.ClickOnNode(*February);
    ASSERT_EQ(History->BackStack().size(), 3u);
    c.remove();
    for (const auto& item : History->BackStack()) EXPECT_NE(TEventLog::Name(*item->Node), "m3");
    if (c.focusAfterBack.empty()) {
      EXPECT_FALSE(History->HasBackwardHistory());
      EXPECT_FALSE(History->OnGoBackward(&List));
    } else {
      ASSERT_TRUE(History->OnGoBackward(&List));
      EXPECT_EQ(Focused(), c.focusAfterBack);
      EXPECT_FALSE(History->OnGoBackward(&List));
    }
  }
}

}  // namespace
}  // namespace kv::explorer
