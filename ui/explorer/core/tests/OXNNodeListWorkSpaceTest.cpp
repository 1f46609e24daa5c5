// Workspaces in the explorer's lists and tree, without a display: a list's entries get their level's
// workspace (on the entry's node, or the database's shared one), the tree-shaped view's icon rule, a
// database-bound workspace refused for a level of many nodes; and the tree and the list following a local
// database workspace (the configuration's "LocalDatabases" entry) that disconnects and connects again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Dispatcher.h"
#include "explorer/core/OXNNodeList.h"
#include "explorer/core/tests/TreeCoreFixture.h"
#include "nodesets/NodeSet.h"
#include "workspaces/ConfigClasses.h"
#include "workspaces/ServerSpaces.h"
#include "workspaces/WorkSpace.h"
#include "workspaces/tests/LoopbackServerFixture.h"

namespace kv::explorer {
namespace {

// A view that records the entries it was asked to repaint.
class TPaintLog : public IDetailView {
 public:
  void MakeColumns() override {}
  int GetSelectedIndex() override { return -1; }
  void SetSelectedIndex(int) override {}
  std::vector<int> GetSelectedIndexes() override { return {}; }
  void SetSelectedIndexes(const std::vector<int>&) override {}
  void SelectAll() override {}
  void UnSelectAll() override {}
  void ToggleSelection() override {}
  int GetFocusedIndex() override { return -1; }
  void SetFocusedIndex(int) override {}
  OXNNodeList* GetNodeList() override { return nullptr; }
  void SetNodeList(OXNNodeList*) override {}
  TOXNTreeCore* GetOXNTree() override { return nullptr; }
  void SetOXNTree(TOXNTreeCore*) override {}
  void RefreshView() override {}
  void ShowView() override {}
  void HideView() override {}
  bool CanFocus() override { return false; }
  void SetFocus() override {}
  int GetColumnWidth(int) override { return 100; }
  int GetColumnPosition(int index) override { return index; }
  int SelectedCount() override { return 0; }
  void InvalidateListNode(int index) override { Painted.push_back(index); }

  std::vector<int> Painted;
};

// A document's workspace: its state icon is 1000 + the document's amount for amounts from 5 on (the big
// image list), the amount below that, none for 0.
class TDocSpace : public TWorkSpace {
  KV_WORKSPACE_CLASS(TDocSpace, false)

 public:
  TDocSpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name, true) {}
  int GetStateIconIndex() override { return FIcon; }

 protected:
  void DoOpen(const TGUID& id) override {
    TNodeSet set(Tree());
    set.Add(id);
    const int amount = static_cast<int>(set.Get(id)->GetDouble("Kwota"));
    FIcon = amount == 0 ? -1 : amount >= 5 ? 1000 + amount : amount;
  }

 private:
  int FIcon = -1;
};

// A workspace on a month.
class TMonthSpace : public TWorkSpace {
  KV_WORKSPACE_CLASS(TMonthSpace, false)

 public:
  TMonthSpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name, true) {}

 protected:
  void DoOpen(const TGUID&) override {}
};

// A workspace shared by the whole database.
class TSharedSpace : public TWorkSpace {
  KV_WORKSPACE_CLASS(TSharedSpace, true)

 public:
  TSharedSpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name, true) {}

 protected:
  void DoOpen() override {}
};

class OXNNodeListWorkSpaceTest : public test::TreeCoreFixture {
 protected:
  void TearDown() override {
    List.Clear();
    TreeCoreFixture::TearDown();
  }
  TPaintLog View;
  OXNNodeList List{&Core};
};

TEST_F(OXNNodeListWorkSpaceTest, EntriesBindTheirLevelsWorkSpaceAndTheTreeViewShowsItsStateIcon) {
  MonthLevels(Core.OXNTreeTemplate());
  OXNTreeTmpl& docs = Core.OXNTreeTemplate().Items(0).Children().Items(0);  // image 4
  docs.SetWorkSpaceClass(&TDocSpace::StaticSpaceClass());
  Core.SetDataBase(Tree());
  List.SetCurrentView(&View);
  List.LoadNodes(&Child(Core.Root(), "Styczeń"));
  ASSERT_EQ(List.Count(), 10);

  // Each entry holds the workspace on its own node; the tree view's icon: the workspace's state icon (a
  // big one from 1000), else the level's; the list view's: the level's.
  std::vector<TListImage> images;
  for (int i = 0; i < List.Count(); ++i) {
    const TListNode& entry = List.GetNode(i);
    ASSERT_NE(OXNNodeList::WorkSpaceOf(entry), nullptr);
    EXPECT_EQ(OXNNodeList::WorkSpaceOf(entry)->SpaceClass().Name, "TDocSpace");
    EXPECT_FALSE(entry.WorkSpaceUseParent);
    images.push_back(List.GetTreeImage(i));
    EXPECT_EQ(List.GetImageIndex(i), 4);
  }
  EXPECT_EQ(images[0], (TListImage{4, false}));  // amount 0: no state icon
  EXPECT_EQ(images[3], (TListImage{3, false}));
  EXPECT_EQ(images[7], (TListImage{7, true}));
  EXPECT_EQ(Tree()->WorkSpacesCount(), 10);
  List.Clear();
  Core.SetDataBase(nullptr);
  EXPECT_EQ(Tree()->WorkSpacesCount(), 0);  // the references went with the entries

  // A fixed caption has no node of its own: its workspace is the one on the listed month, marked as the
  // parent's.
  OXNTreeTmpl& caption = Core.OXNTreeTemplate().Items(0).Add("Opis", "Opis miesiąca", "", nullptr, -1, 0);
  caption.SetWorkSpaceClass(&TMonthSpace::StaticSpaceClass());
  docs.SetWorkSpaceClass(nullptr);
  Core.SetDataBase(Tree());
  TOXNTreeNode& january = Child(Core.Root(), "Styczeń");
  List.LoadNodes(&january);
  ASSERT_EQ(List.Count(), 11);
  const TListNode& fixed = List.GetNode(10);  // after the documents, in the levels' order
  EXPECT_EQ(List.GetText(10, 0), "Opis miesiąca");
  ASSERT_NE(OXNNodeList::WorkSpaceOf(fixed), nullptr);
  EXPECT_TRUE(fixed.WorkSpaceUseParent);
  EXPECT_EQ(OXNNodeList::WorkSpaceOf(fixed)->ParentID(), january.NodeID);
  List.Clear();
  Core.SetDataBase(nullptr);
  Core.OXNTreeTemplate().Items(0).Children().Delete(1);

  // A database-bound workspace cannot serve a level of many nodes: the fill fails and the list stays empty.
  docs.SetWorkSpaceClass(&TSharedSpace::StaticSpaceClass());
  Core.SetDataBase(Tree());
  List.LoadNodes(&Child(Core.Root(), "Styczeń"));
  EXPECT_EQ(List.Count(), 0);
  EXPECT_EQ(List.ListContentMode(), TListContentMode::lcmNothing);
}

// The configuration tree with a local database entry for the books; the explorer's levels: the entry
// "Bazy lokalne" (one node), its databases (each opened by its database workspace), each database's firms.
class OXNDatabaseSpaceTreeTest : public kv::test::QueuedWorkSpaceFixture {
 protected:
  void SetUp() override {
    QueuedWorkSpaceFixture::SetUp();
    OpenBooks();
    FBooks.reset();
    TNodeSet set(&OpenConfig());
    TNode* locals = TNode::Create(OXNCLocalDatabases::StaticClass(), set, nullptr, "LocalDatabases", nullptr);
    auto* local =
        static_cast<OXNCLocalDatabase*>(TNode::Create(OXNCLocalDatabase::StaticClass(), set, nullptr, "l1", locals));
    local->FName = "books";
    local->FDBFilePath = (FDir / "books.oxn").string();
    set.ApplyUpdates(true);

    OXNTreeTmpl& top = Core.OXNTreeTemplate().Add("Lokalne", "Bazy lokalne", "LocalDatabases", nullptr, 0, 1);
    OXNTreeTmpl& bases = top.Add("Bazy", "Baza", "./", &OXNCLocalDatabase::StaticClass(), 1, 2);
    bases.SetWorkSpaceClass(&TWSDatabase::StaticSpaceClass());
    OXNTreeTmpl& firms = bases.Add("Firmy", "Firmy", "Firmy", nullptr, 0, 3);
    firms.Add("Firma", "Firma", "./", &kv::test::TBookFirma::StaticClass(), 1, 4);
    Core.SetDataBase(FConfig.get());
  }
  void TearDown() override {
    List.Clear();
    Core.SetDataBase(nullptr);
    QueuedWorkSpaceFixture::TearDown();
  }

  test::TEventLog Log;
  TOXNTreeCore Core{&Log};
  TPaintLog View;
  OXNNodeList List{&Core};
};

TEST_F(OXNDatabaseSpaceTreeTest, TheTreeAndTheListFollowADatabaseWorkspaceThatDisconnectsAndConnects) {
  ASSERT_EQ(Core.Root().Children.size(), 1u);
  TOXNTreeNode& top = *Core.Root().Children[0];
  Core.Expand(top);
  ASSERT_EQ(top.Children.size(), 1u);
  TOXNTreeNode& base = *top.Children[0];
  auto* space = dynamic_cast<TWSDatabase*>(base.WorkSpace.Get());
  ASSERT_NE(space, nullptr);
  ASSERT_EQ(space->DatabaseState(), dsConnected);
  EXPECT_TRUE(base.HasChildren);
  Core.Expand(base);
  ASSERT_EQ(base.Children.size(), 1u);
  TOXNTreeNode& firms = *base.Children[0];
  Core.Expand(firms);
  EXPECT_EQ(firms.Children.size(), 3u);  // read from the workspace's database, not the configuration
  EXPECT_EQ(Core.DatabaseOf(firms), space->Database());

  // The list of the databases binds the entry to the same workspace and observes it.
  List.SetCurrentView(&View);
  List.LoadNodes(&top);
  ASSERT_EQ(List.Count(), 1);
  EXPECT_EQ(List.GetNode(0).WorkSpace.Get(), space);

  // Focus below the database: a disconnect empties the database node and moves the focus up to it; the
  // list's entry is repainted.
  Core.SetFocused(firms.Children[1].get());
  Log.Lines.clear();
  space->Disconnect();
  EXPECT_TRUE(base.Children.empty());
  EXPECT_FALSE(base.HasChildren);
  EXPECT_EQ(Core.Focused(), &base);
  // Disconnecting: the node changes, loses its children and its expand button, takes the focus (which does
  // not connect it again); disconnected: it changes.
  EXPECT_EQ(Log.Lines,
            (std::vector<std::string>{"changed l1", "remove l1 0..0", "changed l1", "focus l1", "changed l1"}));
  EXPECT_EQ(space->DatabaseState(), dsDisconnected);
  EXPECT_EQ(View.Painted, (std::vector<int>{0, 0}));  // disconnecting, disconnected

  // Connecting again: the node shows children again and loads them when asked.
  Log.Lines.clear();
  space->Connect();
  ASSERT_EQ(space->DatabaseState(), dsConnected);
  EXPECT_TRUE(base.HasChildren);
  EXPECT_EQ(View.Painted.back(), 0);
  Core.Expand(base);
  ASSERT_EQ(base.Children.size(), 1u);
  Core.Expand(*base.Children[0]);
  EXPECT_EQ(base.Children[0]->Children.size(), 3u);
}

}  // namespace
}  // namespace kv::explorer
