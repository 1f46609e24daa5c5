// Automatic synchronisation of node sets: two sets of one node cache, one applying new, moved and deleted
// nodes and the other following its region (children, depth-limited subtrees, roots, anchor classes); the
// server's notice of nodes added and moved by another client; the switches and what turns them off.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/OXNExcept.h"
#include "engine/OXNMessage.h"
#include "engine/OXNParams.h"
#include "engine/tests/RegistryFixture.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetNotifier.h"
#include "nodesets/tests/NodeSetFixture.h"

namespace kv {
namespace {

using test::ErrorOf;
using test::FixtureID;
using test::TFixtureDoc;
using test::TFixtureFolder;

constexpr const char* kNotAllowed = "TNodeSet.SetAutoSynchronize: autosynchronization not allowed in this nodeset.";

std::string Ids(const std::vector<TGUID>& ids) {
  std::string text;
  for (const TGUID& id : ids) text += (text.empty() ? "" : ",") + std::to_string(id.D2);  // FixtureID(n): D2 = n
  return text;
}

class TLogObserver : public IObserver {
 public:
  bool ObservesNode(const TGUID&) override { return false; }
  const TGUID* ObservedNodeID() override { return nullptr; }
  void ObservedNodeUpdated() override {}
  void ObservedNodeDeleted() override {}
  void NodesUpdated(TNodeSet*, void*, const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                    const std::vector<TGUID>& deleted) override {
    Log.push_back("a=" + Ids(added) + " u=" + Ids(updated) + " d=" + Ids(deleted));
  }
  void NodeSetRefreshed(TNodeSet*, void*, TRefreshReason reason) override {
    Log.push_back("refreshed " + std::to_string(reason));
  }
  std::vector<std::string> Log;
};

// A folder class derived from the fixture's folder: not exactly the anchor class.
class TSubFolder : public TFixtureFolder {
  OXN_CLASS(TSubFolder, TFixtureFolder)
};

class NodeSetSyncTest : public test::NodeSetFixture {
 protected:
  void SetUp() override {
    NodeSetFixture::SetUp();
    FEditor = std::make_unique<TNodeSet>(FTree.get());
    FEditor->SetContextString("editor");
    FEditor->SetAutoSynchronize(false);
  }
  void TearDown() override {
    FEditor.reset();
    NodeSetFixture::TearDown();
  }

  // A new node in the editor (not applied), ID FixtureID(n).
  TNode* New(uint32_t n, const TGUID& parent, const OXNClass& cls = TFixtureDoc::StaticClass()) {
    const TGUID id = FixtureID(n);
    // The parent may be a node of the editor not applied yet.
    return TNode::Create(cls, *FEditor, &id, "n" + std::to_string(n),
                         parent.IsEmpty() ? nullptr : FEditor->XGet(parent));
  }
  void Apply() { FEditor->ApplyUpdates(true); }
  void Move(uint32_t node, uint32_t newParent) {
    if (!FEditor->Exists(FixtureID(node))) FEditor->Add(FixtureID(node));
    const std::vector<TGUID> ids = {FixtureID(node)};
    FEditor->MoveNodes(&ids, FEditor.get(), newParent ? FixtureID(newParent) : TGUID{});
    Apply();
  }
  // The server's notice that another client added (AddedNodes with their parents) or moved nodes.
  void Notice(const std::vector<std::pair<uint32_t, uint32_t>>& added,
              const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>& moved = {}) {
    auto id = [](uint32_t n) { return n ? FixtureID(n) : TGUID{}; };
    OXNMessage message;
    if (!added.empty()) {
      TGUIDCollection ids, parents;
      for (const auto& [node, parent] : added) {
        ids.Add(id(node));
        parents.Add(id(parent));
      }
      message.Params().AddGUIDCollection("AddedNodes", ids);
      message.Params().AddGUIDCollection("AddedNodesParents", parents);
    }
    if (!moved.empty()) {
      TGUIDCollection ids, oldParents, newParents;
      for (const auto& [node, oldParent, newParent] : moved) {
        ids.Add(id(node));
        oldParents.Add(id(oldParent));
        newParents.Add(id(newParent));
      }
      message.Params().AddGUIDCollection("ChangedParent", ids);
      message.Params().AddGUIDCollection("ChangedOldParent", oldParents);
      message.Params().AddGUIDCollection("ChangedNewParent", newParents);
    }
    FTree->NodesUpdated(message);
  }

  std::unique_ptr<TNodeSet> FEditor;
};

TEST_F(NodeSetSyncTest, AChildrenSetTakesNewChildrenButNotGrandchildren) {
  auto children = TNodeSet::CreateChildren(FTree.get(), FixtureID(4));  // "Styczeń", "Luty"
  auto folders = TNodeSet::CreateChildren(FTree.get(), FixtureID(4), &TFixtureFolder::StaticClass());
  auto empty = TNodeSet::CreateChildren(FTree.get(), FixtureID(6));  // "Luty" has no children yet
  EXPECT_EQ(empty->RootID(), FixtureID(6));
  TLogObserver observer;
  const TRegistration registration = children->Notifier().AddObserver(&observer, nullptr);

  New(40001, FixtureID(4), TFixtureFolder::StaticClass());
  New(40002, FixtureID(4));
  New(40003, FixtureID(5));  // grandchildren of "2026"
  New(40004, FixtureID(6));
  Apply();

  EXPECT_TRUE(children->Exists(FixtureID(40001)));
  EXPECT_TRUE(children->Exists(FixtureID(40002)));
  EXPECT_FALSE(children->Exists(FixtureID(40003)));
  EXPECT_FALSE(children->Exists(FixtureID(40004)));
  EXPECT_EQ(children->Count(), 4);
  EXPECT_EQ(observer.Log, (std::vector<std::string>{"a=40001,40002 u= d="}));  // one flush
  // Each set holds the shared cached node with one reference of its own: the editor, these two sets.
  EXPECT_EQ(children->Get(FixtureID(40001)), FTree->GetNode(FixtureID(40001)));
  EXPECT_EQ(FTree->GetRefCount(FixtureID(40001)), 3);

  // The class filter decides visibility as for any held node.
  EXPECT_EQ(folders->AllNodesCount(), 4);
  EXPECT_EQ(folders->Count(), 3);
  EXPECT_FALSE(folders->IsVisible(FixtureID(40002)));

  // The first node of a set empty since it was made becomes current.
  EXPECT_EQ(empty->AllNodesCount(), 1);
  ASSERT_NE(empty->CurrentNode(), nullptr);
  EXPECT_EQ(empty->CurrentNode()->ID(), FixtureID(40004));

  // A deletion applied elsewhere takes the node out again.
  observer.Log.clear();
  FEditor->Delete(FixtureID(40002));
  Apply();
  EXPECT_FALSE(children->Exists(FixtureID(40002)));
  EXPECT_EQ(observer.Log, (std::vector<std::string>{"a= u= d=40002"}));
  children->Notifier().RemoveObserver(&observer);
}

TEST_F(NodeSetSyncTest, ADepthLimitedSubtreeCountsTheHeldAncestors) {
  TNodeSet subtree(FTree.get());
  subtree.AddNodeAndChildren(FixtureID(4), 2);  // "2026", its months and their documents
  ASSERT_EQ(subtree.AllNodesCount(), 3 + kMonthDocs);
  EXPECT_FALSE(subtree.HasRootNode());
  EXPECT_EQ(subtree.AutoSynchronizeLevels(), 2);

  New(40001, FixtureID(4));      // under the subtree's top node: one level down
  New(40002, FixtureID(5));      // under a held child: two levels
  New(40003, FixtureID(30000));  // under a held grandchild: three levels, too deep
  New(40004, FixtureID(1));      // beside the subtree
  Apply();

  EXPECT_TRUE(subtree.Exists(FixtureID(40001)));
  EXPECT_TRUE(subtree.Exists(FixtureID(40002)));
  EXPECT_FALSE(subtree.Exists(FixtureID(40003)));
  EXPECT_FALSE(subtree.Exists(FixtureID(40004)));
  EXPECT_EQ(subtree.AllNodesCount(), 3 + kMonthDocs + 2);
}

TEST_F(NodeSetSyncTest, ARootsSetTakesNewRootsAndChildrenAsItsLevelsAllow) {
  auto roots = TNodeSet::CreateRoots(FTree.get());  // the roots only: levels 0
  TNodeSet twoLevels(FTree.get());
  twoLevels.LoadRoots(2);  // the roots and their children: levels 1
  EXPECT_TRUE(roots->AllRootNodes());
  EXPECT_EQ(roots->AutoSynchronizeLevels(), 0);
  EXPECT_EQ(twoLevels.AutoSynchronizeLevels(), 1);

  New(40001, TGUID{}, TFixtureFolder::StaticClass());  // a new root
  New(40002, FixtureID(7));                            // a child of a root
  New(40003, FixtureID(2));                            // a grandchild of a root
  Apply();

  EXPECT_TRUE(roots->Exists(FixtureID(40001)));
  EXPECT_FALSE(roots->Exists(FixtureID(40002)));
  EXPECT_EQ(roots->AllNodesCount(), 3);
  EXPECT_TRUE(twoLevels.Exists(FixtureID(40001)));
  EXPECT_TRUE(twoLevels.Exists(FixtureID(40002)));
  EXPECT_FALSE(twoLevels.Exists(FixtureID(40003)));
}

TEST_F(NodeSetSyncTest, NewNodesOfTheAnchorClassBecomeAnchors) {
  GetOXNClassInfos().Add(TSubFolder::StaticClass(), 9795);
  auto tasks = TNodeSet::CreateChildrenOfClass(FTree.get(), FTree->GetNode(FixtureID(4)),
                                               &TFixtureFolder::StaticClass(), &TFixtureDoc::StaticClass(), {});
  ASSERT_EQ(tasks->AllNodesCount(), kMonthDocs);  // the documents of "Styczeń"; "Luty" is empty

  New(40001, FixtureID(4), TFixtureFolder::StaticClass());  // a new container: an anchor, not held
  New(40002, FixtureID(40001));                              // its document
  New(40003, FixtureID(4), TSubFolder::StaticClass());      // a derived class is no anchor
  New(40004, FixtureID(40003));
  New(40005, FixtureID(6));  // into an existing (empty) container
  Apply();

  EXPECT_FALSE(tasks->Exists(FixtureID(40001)));
  EXPECT_TRUE(tasks->Exists(FixtureID(40002)));
  EXPECT_FALSE(tasks->Exists(FixtureID(40004)));
  EXPECT_TRUE(tasks->Exists(FixtureID(40005)));
  EXPECT_EQ(tasks->RootID(), FixtureID(40001));
}

TEST_F(NodeSetSyncTest, AMovedOutSubtreeIsDroppedAndComesBackWhenMovedIn) {
  TNodeSet subtree(FTree.get());
  subtree.AddNodeAndChildren(FixtureID(4), 2);
  TNodeSet clones(FTree.get());
  clones.SetCloneAllNodes(true);
  clones.AddNodeAndChildren(FixtureID(4), 2);
  auto children = TNodeSet::CreateChildren(FTree.get(), FixtureID(4));
  TLogObserver observer;
  const TRegistration registration = subtree.Notifier().AddObserver(&observer, nullptr);

  Move(5, 7);  // "Styczeń" with its documents goes to "Archiwum"
  EXPECT_EQ(observer.Log, (std::vector<std::string>{"a= u= d=5,30000,30001,30002,30003,30004,30005,30006,30007,"
                                                    "30008,30009"}));
  EXPECT_EQ(subtree.AllNodesCount(), 2);
  EXPECT_EQ(clones.AllNodesCount(), 2);
  EXPECT_EQ(children->AllNodesCount(), 1);
  EXPECT_TRUE(subtree.Exists(FixtureID(6)));
  for (int i = 0; i < kMonthDocs; ++i) EXPECT_EQ(FTree->GetRefCount(FixtureID(30000 + i)), 0);

  // Another client moves it back: announced as new, its children are loaded to the set's depth.
  Notice({}, {{5, 7, 4}});
  EXPECT_EQ(subtree.AllNodesCount(), 3 + kMonthDocs);
  EXPECT_EQ(clones.AllNodesCount(), 3 + kMonthDocs);
  EXPECT_TRUE(clones.Get(FixtureID(30003))->IsClone());
  EXPECT_EQ(children->AllNodesCount(), 2);

  // Moved away by another client and back by this process's apply: taken without its children.
  Notice({}, {{5, 4, 7}});
  EXPECT_EQ(subtree.AllNodesCount(), 2);
  Move(5, 4);
  EXPECT_TRUE(subtree.Exists(FixtureID(5)));
  EXPECT_EQ(subtree.AllNodesCount(), 3);
  EXPECT_TRUE(children->Exists(FixtureID(5)));
  subtree.Notifier().RemoveObserver(&observer);
}

TEST_F(NodeSetSyncTest, NodesAddedByAnotherClientAreLoadedForTheSetsThatWantThem) {
  auto children = TNodeSet::CreateChildren(FTree.get(), FixtureID(4));
  TNodeSet roots(FTree.get());
  roots.LoadRoots(3);  // roots, children, grandchildren: levels 2
  // Written by the other client: a child of "2026", a grandchild, and a new root with a child.
  AddNodes({{FixtureID(40001), FixtureID(4), test::kFixtureDocClassID, "n1", "nowy", 1, {}},
            {FixtureID(40002), FixtureID(5), test::kFixtureDocClassID, "n2", "nowy", 2, {}},
            {FixtureID(40003), {}, test::kFixtureFolderClassID, "n3", {}, 0, {}},
            {FixtureID(40004), FixtureID(40003), test::kFixtureDocClassID, "n4", "nowy", 4, {}}});

  struct TCase {
    TNodeSet* Set;
    uint32_t Node, Parent;
    bool Wanted;
    int Levels;
  };
  const std::vector<TCase> cases = {
      {children.get(), 40001, 4, true, 0},  {children.get(), 40002, 5, false, 0},
      {children.get(), 40003, 0, false, 0}, {children.get(), 5, 4, false, 0},  // held already
      {&roots, 40003, 0, true, 2},          {&roots, 40001, 4, true, 0},
      {&roots, 40002, 5, false, 0},         {&roots, 40004, 40003, false, 0},  // its parent is not held yet
  };
  for (const TCase& c : cases) {
    int levels = 0;
    EXPECT_EQ(c.Set->ShouldSynchronize(FixtureID(c.Node), c.Parent ? FixtureID(c.Parent) : TGUID{}, levels), c.Wanted)
        << c.Node;
    if (c.Wanted) {
      EXPECT_EQ(levels, c.Levels) << c.Node;
    }
  }

  Notice({{40001, 4}, {40002, 5}, {40003, 0}, {40004, 40003}});
  EXPECT_TRUE(children->Exists(FixtureID(40001)));
  EXPECT_FALSE(children->Exists(FixtureID(40002)));
  EXPECT_FALSE(children->Exists(FixtureID(40003)));
  EXPECT_TRUE(roots.Exists(FixtureID(40001)));
  EXPECT_TRUE(roots.Exists(FixtureID(40003)));
  EXPECT_TRUE(roots.Exists(FixtureID(40004)));  // loaded with the new root, to the set's depth
  EXPECT_FALSE(roots.Exists(FixtureID(40002)));
  EXPECT_EQ(FTree->GetRefCount(FixtureID(40002)), -1);  // wanted by nobody: never loaded
  EXPECT_EQ(FTree->GetRefCount(FixtureID(40001)), 2);

  // An ID that gives no node is skipped.
  EXPECT_NO_THROW(roots.NodesAdded({FixtureID(49999)}, false, true));
}

TEST_F(NodeSetSyncTest, ALargeGroupIsTakenWithOneIndexRebuild) {
  struct TCase {
    uint32_t First;
    int NewNodes;
    std::vector<std::string> Log;
  };
  // 40 of 40 held nodes are new: a refresh (the forced flush after it goes out empty); 5 of 5 are too few
  // for a rebuild.
  const std::vector<TCase> cases = {{40000, 40, {"refreshed 0", "a= u= d="}},
                                    {41000, 5, {"a=41000,41001,41002,41003,41004 u= d="}}};
  for (const TCase& c : cases) {
    auto set = TNodeSet::CreateChildren(FTree.get(), FixtureID(6));
    TLogObserver observer;
    const TRegistration registration = set->Notifier().AddObserver(&observer, nullptr);
    for (int i = 0; i < c.NewNodes; ++i) New(c.First + i, FixtureID(6));
    Apply();
    EXPECT_EQ(set->Count(), c.NewNodes);
    EXPECT_EQ(observer.Log, c.Log);
    for (int i = 0; i < c.NewNodes; ++i) FEditor->Delete(FixtureID(c.First + i));
    Apply();
    EXPECT_EQ(set->Count(), 0);
    set->Notifier().RemoveObserver(&observer);
  }
}

TEST_F(NodeSetSyncTest, ReleaseStopsSynchronisationAndANewLoadStartsItAgain) {
  auto set = TNodeSet::CreateChildren(FTree.get(), FixtureID(4));
  set->Release(FixtureID(6));
  EXPECT_FALSE(set->AutoSynchronize());
  EXPECT_FALSE(set->AllowAutoSynchronize());
  EXPECT_EQ(set->RootID(), FixtureID(4));  // the anchor stays
  EXPECT_EQ(ErrorOf([&] { set->SetAutoSynchronize(true); }), kNotAllowed);
  New(40001, FixtureID(4));
  Apply();
  EXPECT_FALSE(set->Exists(FixtureID(40001)));

  set->ReleaseAll();
  EXPECT_TRUE(set->AutoSynchronize());
  EXPECT_TRUE(set->AllowAutoSynchronize());
  EXPECT_FALSE(set->HasRootNode());
  set->LoadChildren(FixtureID(4));
  EXPECT_EQ(set->AllNodesCount(), 3);
  New(40002, FixtureID(4));
  Apply();
  EXPECT_TRUE(set->Exists(FixtureID(40002)));

  // Holding a single node switches it off and forgets the region.
  set->Add(FixtureID(7));
  EXPECT_FALSE(set->AutoSynchronize());
  EXPECT_FALSE(set->AllowAutoSynchronize());
  EXPECT_FALSE(set->HasRootNode());
  EXPECT_EQ(set->AutoSynchronizeLevels(), 0);
  // Forcing allows and switches on again.
  set->SetForceAutoSynchronize(true);
  EXPECT_TRUE(set->AutoSynchronize());
  EXPECT_TRUE(set->AllowAutoSynchronize());
}

TEST_F(NodeSetSyncTest, AForcedSetStaysOnUntilUnforced) {
  auto set = TNodeSet::CreateChildren(FTree.get(), FixtureID(4));
  set->SetForceAutoSynchronize(true);
  set->Release(FixtureID(6));
  set->Add(FixtureID(7));
  set->DisableAutoSynchronize(false);
  EXPECT_TRUE(set->AutoSynchronize());
  EXPECT_TRUE(set->AllowAutoSynchronize());
  EXPECT_EQ(set->RootID(), FixtureID(4));
  New(40001, FixtureID(4));
  Apply();
  EXPECT_TRUE(set->Exists(FixtureID(40001)));

  set->DisableAutoSynchronize(true);
  EXPECT_FALSE(set->ForceAutoSynchronize());
  EXPECT_FALSE(set->AutoSynchronize());
  EXPECT_FALSE(set->AllowAutoSynchronize());
  EXPECT_FALSE(set->HasRootNode());
  EXPECT_EQ(set->AutoSynchronizeLevels(), 0);
  New(40002, FixtureID(4));
  Apply();
  EXPECT_FALSE(set->Exists(FixtureID(40002)));
  set->SetAutoSynchronize(false);  // switching off is always allowed

  // The internal set is made switched off and not allowed; a disconnected set may be un-forced only.
  TNodeSet* internal = set->GetInternalNodeSet();
  EXPECT_FALSE(internal->AllowAutoSynchronize());
  EXPECT_EQ(ErrorOf([&] { internal->SetAutoSynchronize(true); }), kNotAllowed);
  auto disconnected = TNodeSet::CreateDisconnected(FTree.get());
  EXPECT_NO_THROW(disconnected->SetForceAutoSynchronize(false));
  EXPECT_EQ(ErrorOf([&] { disconnected->SetForceAutoSynchronize(true); }), kNotAllowed);
}

}  // namespace
}  // namespace kv
