// Editing through node sets and applying through the node cache: what an apply leaves in the page file and
// the cache, new nodes deleted before the apply, refused applies, lock conflicts between two sets of one
// cache, cancelling and unlocking, new nodes and synchronisation, sections made on demand, copying a tree
// and the server's notice of updates made elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/OXNExcept.h"
#include "engine/OXNFailures.h"
#include "engine/tests/RegistryFixture.h"
#include "nodesets/DBTree.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetNotifier.h"
#include "nodesets/tests/NodeSetFixture.h"

namespace kv {
namespace {

using test::ErrorOf;
using test::FixtureID;
using test::TFixtureDoc;
using test::TFixtureFolder;

class NodeSetEditTest : public test::NodeSetFixture {
 protected:
  // Closes the fixture's tree and opens the page file again in a fresh one.
  void Reopen() {
    CloseTree();
    OpenTree();
  }

  static std::string Nazwa(TNode* node) { return dynamic_cast<TFixtureDoc*>(node)->FNazwa; }

  static int Occurrences(TNode* parent, const TGUID& id) {
    int n = 0;
    for (int i = 0; i < parent->ChildCount(); ++i)
      if (parent->GetChildID(i) == id) ++n;
    return n;
  }
};

// What a lock observer was told.
class TLockLog : public ILocksObserver {
 public:
  void NodeLocked(const TGUID& nodeID, bool isLocal, const std::string& /*userName*/,
                  const std::string& systemName, TNodeSet* lockingNodeSet) override {
    Locked.push_back({nodeID, isLocal, systemName, lockingNodeSet});
  }
  void NodeUnlocked(const TGUID& nodeID, bool wasLocal, const std::string& /*userName*/,
                    const std::string& systemName) override {
    Unlocked.push_back({nodeID, wasLocal, systemName, nullptr});
  }
  bool HandleLockError(const TGUID& nodeID, TNodeSet* holder, const std::string& /*userName*/,
                       const std::string& systemName, OXNLockFailReason reason) override {
    Errors.push_back({nodeID, holder, systemName, reason});
    return true;  // the set goes on refusing all the same
  }

  struct TNotice {
    TGUID ID;
    bool Local;
    std::string SystemName;
    TNodeSet* Holder;
  };
  struct TError {
    TGUID ID;
    TNodeSet* Holder;
    std::string SystemName;
    OXNLockFailReason Reason;
  };
  std::vector<TNotice> Locked, Unlocked;
  std::vector<TError> Errors;
};

class TEditLog : public IEditObserver {
 public:
  void EditBegun(const TGUID& nodeID) override { Events.push_back("begun " + GUIDToString(nodeID)); }
  void EditEnded(const TGUID& nodeID, bool cancelled) override {
    Events.push_back(std::string(cancelled ? "cancelled " : "ended ") + GUIDToString(nodeID));
  }
  std::vector<std::string> Events;
};

TEST_F(NodeSetEditTest, AnApplyPersistsEditsNewNodesMovesAndDeletedRoots) {
  const TGUID edited = FixtureID(30001), moved = FixtureID(30002), fresh = FixtureID(40000);
  const TGUID january = FixtureID(5), february = FixtureID(6), archive = FixtureID(7);
  TNode* februaryNode = Tree()->GetNode(february);
  TNode* januaryNode = Tree()->GetNode(january);
  {
    auto set = TNodeSet::CreateChildren(Tree(), january);
    set->Add(archive);

    TNode* clone = set->BeginEdit(edited);
    EXPECT_TRUE(clone->IsClone());
    EXPECT_EQ(set->BeginEdit(edited), clone);  // the same clone, locked once
    EXPECT_EQ(Tree()->LockedNodes().size(), 1u);
    clone->SetAnsiString("Nazwa", "poprawiony");
    EXPECT_TRUE(clone->Editing());
    EXPECT_EQ(Nazwa(Tree()->GetNode(edited)), "styczeń");  // the cache is untouched until the apply

    set->BeginEdit(moved)->SetParentID(february);
    TNode::Create(TFixtureDoc::StaticClass(), *set, &fresh, "nowy", februaryNode)->SetAnsiString("Nazwa", "świeży");
    const int count = set->Count();
    set->Delete(archive);
    EXPECT_EQ(set->Count(), count - 1);  // held, but no longer visible
    EXPECT_TRUE(set->Exists(archive));
    EXPECT_TRUE(set->Modified());

    set->ApplyUpdates(true);
    EXPECT_FALSE(set->Modified());
    EXPECT_TRUE(Tree()->LockedNodes().empty());
    EXPECT_FALSE(set->Exists(archive));
    TNode* held = set->Get(edited);
    EXPECT_FALSE(held->IsClone());  // the shared node is back in place of the clone
    EXPECT_EQ(held, Tree()->GetNode(edited));
    EXPECT_EQ(Nazwa(held), "poprawiony");
    EXPECT_EQ(set->Get(fresh), Tree()->GetNode(fresh));
    EXPECT_TRUE(Tree()->GetNode(fresh)->Loaded());
    EXPECT_EQ(Tree()->GetRefCount(fresh), 1);

    // The cache: the moved node once under its new parent, the new node under its parent, no archive root.
    EXPECT_EQ(Occurrences(februaryNode, moved), 1);
    EXPECT_EQ(Occurrences(januaryNode, moved), 0);
    EXPECT_EQ(Occurrences(februaryNode, fresh), 1);
    EXPECT_EQ(Tree()->Roots().Count(), 1);
    EXPECT_EQ(Tree()->Roots().GetIndex(archive), -1);
    EXPECT_EQ(Tree()->GetNode(archive, false, true), nullptr);
  }

  Reopen();
  EXPECT_EQ(Tree()->Roots().Count(), 1);
  EXPECT_EQ(Tree()->GetNode(archive, false, true), nullptr);
  TNode* node = Tree()->GetNode(edited);
  EXPECT_EQ(Nazwa(node), "poprawiony");
  EXPECT_EQ(node->Version(), 2);
  EXPECT_EQ(Tree()->GetNode(moved)->ParentID(), february);
  EXPECT_EQ(Occurrences(Tree()->GetNode(january), moved), 0);
  EXPECT_EQ(Occurrences(Tree()->GetNode(february), moved), 1);
  EXPECT_EQ(Occurrences(Tree()->GetNode(february), fresh), 1);
  EXPECT_EQ(Nazwa(Tree()->GetNode(fresh)), "świeży");
  EXPECT_EQ(Tree()->GetNode(fresh)->Version(), 1);
}

TEST_F(NodeSetEditTest, AnEditKeepsTheBlobItNeverFetched) {
  {
    auto set = TNodeSet::CreateChildren(Tree(), FixtureID(5));
    set->BeginEdit(FixtureID(30000))->SetDouble("Kwota", 99);
    set->ApplyUpdates(true);
  }
  Reopen();
  auto* doc = dynamic_cast<TFixtureDoc*>(Tree()->GetNode(FixtureID(30000)));
  EXPECT_DOUBLE_EQ(doc->FKwota, 99);
  EXPECT_EQ(doc->FSkan.DataLen(), 300u);
}

TEST_F(NodeSetEditTest, ASetThatClonesAllNodesKeepsItsOwnCopiesThroughAnApply) {
  TNodeSet set(Tree());
  set.SetCloneAllNodes(true);
  set.SetAutoSynchronize(false);
  TNode* own = set.Add(FixtureID(30001));
  set.BeginEdit(own)->SetAnsiString("Nazwa", "klon");
  own->Update();
  TNode* fresh = TNode::Create(TFixtureDoc::StaticClass(), set, nullptr, "m-nowy", Tree()->GetNode(FixtureID(5)));
  const TGUID freshID = fresh->ID();
  set.ApplyUpdates(true);

  EXPECT_EQ(set.Get(FixtureID(30001)), own);  // the same clone, no longer modified
  EXPECT_FALSE(own->Modified());
  EXPECT_EQ(Nazwa(Tree()->GetNode(FixtureID(30001))), "klon");
  TNode* heldFresh = set.Get(freshID);
  EXPECT_TRUE(heldFresh->IsClone());  // a clone of the stored node, apart from the cache's object
  EXPECT_NE(heldFresh, Tree()->GetNode(freshID));
  EXPECT_TRUE(Tree()->GetNode(freshID)->Loaded());
  EXPECT_FALSE(set.Modified());

  // Both are ordinary clones now: edited again, they are sent as updates.
  set.BeginEdit(heldFresh)->SetAnsiString("Nazwa", "drugi raz");
  set.ApplyUpdates(true);
  EXPECT_EQ(Nazwa(Tree()->GetNode(freshID)), "drugi raz");
  EXPECT_EQ(Occurrences(Tree()->GetNode(FixtureID(5)), freshID), 1);
}

// An apply used to replace a new node by a fresh stored object and free the caller's node: CreateAndApply
// returned a freed node, and a set that clones all nodes no longer held the object it had made.
TEST_F(NodeSetEditTest, AnAppliedNewNodeStaysTheObjectItsMakerHolds) {
  TNode* february = Tree()->GetNode(FixtureID(6));
  TNode* made = TNode::CreateAndApply(TFixtureDoc::StaticClass(), *Tree(), "od razu", february);
  EXPECT_EQ(made->Key(), "od razu");
  EXPECT_TRUE(made->Loaded());
  EXPECT_FALSE(made->Modified());
  EXPECT_FALSE(made->IsClone());
  EXPECT_EQ(made->NodeSet(), nullptr);
  EXPECT_EQ(Tree()->GetNode(made->ID()), made);  // the cache's node is the object itself
  EXPECT_EQ(Tree()->GetRefCount(made->ID()), 1);  // the default set's reference
  EXPECT_EQ(made->CreationDateTime(), made->ModificationDateTime());
  EXPECT_EQ(Occurrences(february, made->ID()), 1);

  // A plain set holds, after the apply, the object that entered the cache.
  TNodeSet plain(Tree());
  plain.SetAutoSynchronize(false);
  TNode* mine = TNode::Create(TFixtureDoc::StaticClass(), plain, nullptr, "mój", february);
  mine->SetAnsiString("Nazwa", "własny");
  plain.ApplyUpdates(true);
  EXPECT_EQ(plain.Get(mine->ID()), mine);
  EXPECT_EQ(Tree()->GetNode(mine->ID()), mine);
  EXPECT_EQ(Nazwa(mine), "własny");
  EXPECT_FALSE(plain.Modified());

  // A set that clones all nodes keeps its object as its clone of the stored node.
  TNodeSet clones(Tree());
  clones.SetCloneAllNodes(true);
  clones.SetAutoSynchronize(false);
  TNode* own = TNode::Create(TFixtureDoc::StaticClass(), clones, nullptr, "klon", february);
  own->SetAnsiString("Nazwa", "kopia");
  const TDateTime created = own->CreationDateTime();
  clones.ApplyUpdates(true);
  EXPECT_EQ(clones.Get(own->ID()), own);
  EXPECT_TRUE(own->IsClone());
  EXPECT_TRUE(own->Loaded());
  EXPECT_FALSE(own->Modified());
  EXPECT_EQ(own->NodeSet(), &clones);
  TNode* cached = Tree()->GetNode(own->ID());
  EXPECT_NE(cached, own);
  EXPECT_EQ(Nazwa(cached), "kopia");
  EXPECT_EQ(cached->CreationDateTime(), own->CreationDateTime());
  EXPECT_GE(own->CreationDateTime(), created);  // the update time
  EXPECT_FALSE(clones.Modified());

  const TGUID madeID = made->ID(), mineID = mine->ID(), ownID = own->ID();
  Reopen();
  EXPECT_EQ(Tree()->GetNode(madeID)->Key(), "od razu");
  EXPECT_EQ(Nazwa(Tree()->GetNode(mineID)), "własny");
  EXPECT_EQ(Nazwa(Tree()->GetNode(ownID)), "kopia");
}

// Counts what reaches the backend.
class TCountingTree : public TServerDBTree {
 public:
  using TServerDBTree::TServerDBTree;
  OXNMessage* XApplyUpdates(TDataPacket& packet, bool unlock) override {
    ++Applies;
    return TServerDBTree::XApplyUpdates(packet, unlock);
  }
  int Applies = 0;
};

TEST_F(NodeSetEditTest, ANodeAddedAndDeletedBeforeTheApplySendsNothing) {
  if (test::FixtureBackend() != nullptr) GTEST_SKIP() << "counts the calls of the in-process backend";
  FTree.reset();
  TCountingTree tree(FDir.string());
  tree.OpenLocalDatabase(FPath);
  {
    TNodeSet set(&tree);
    set.SetAutoSynchronize(false);
    TNode* node = TNode::Create(TFixtureDoc::StaticClass(), set, nullptr, "chwilowy", tree.GetNode(FixtureID(6)));
    const TGUID id = node->ID();
    set.Delete(node);
    EXPECT_TRUE(set.Modified());
    set.ApplyUpdates(true);
    EXPECT_EQ(tree.Applies, 0);
    EXPECT_FALSE(set.Modified());
    EXPECT_FALSE(set.Exists(id));
    EXPECT_EQ(set.AllNodesCount(), 0);
    EXPECT_EQ(tree.GetNode(id, false, true), nullptr);
    EXPECT_EQ(tree.GetNode(FixtureID(6))->ChildCount(), 0);
  }
  tree.CloseDatabase();
}

// A backend that refuses every update with the lists of a refusal.
class TRefusingTree : public TServerDBTree {
 public:
  using TServerDBTree::TServerDBTree;
  OXNMessage* XApplyUpdates(TDataPacket& /*packet*/, bool /*unlock*/) override {
    FReply = CreateErrorReply(OXNReply::UpdateFailed, "TStorageTree.ApplyUpdates", "Aktualizacja nie udała się.");
    TGUIDCollection notLocked, referenced;
    notLocked.Add(FixtureID(30001));
    referenced.Add(FixtureID(30002));
    referenced.Add(FixtureID(30003));
    FReply->Params().AddGUIDCollection("NodesNotLocked", notLocked);
    FReply->Params().AddGUIDCollection("NodesToDeleteReferenced", referenced);
    return FReply.get();
  }
  OXNMessagePtr FReply;
};

TEST_F(NodeSetEditTest, ARefusedApplyCancelsEverythingAndRaisesWithTheLists) {
  if (test::FixtureBackend() != nullptr) GTEST_SKIP() << "replaces the in-process backend's replies";
  FTree.reset();
  TRefusingTree tree(FDir.string());
  tree.OpenLocalDatabase(FPath);
  {
    auto set = TNodeSet::CreateChildren(&tree, FixtureID(5));
    TLockLog locks;
    const TRegistration locksRegistration = set->Notifier().AddLocksObserver(&locks);
    set->BeginEdit(FixtureID(30001))->SetAnsiString("Nazwa", "odrzucony");
    set->Delete(FixtureID(30002));
    TNode* fresh = TNode::Create(TFixtureDoc::StaticClass(), *set, nullptr, "nowy", tree.GetNode(FixtureID(5)));
    const TGUID freshID = fresh->ID();
    const int heldBefore = set->AllNodesCount();

    std::string message;
    int notLocked = -1, referenced = -1;
    try {
      set->ApplyUpdates(true);
      ADD_FAILURE() << "a refused apply must raise";
    } catch (const OXNUpdateFailedException& e) {
      message = e.what();
      notLocked = e.NodesNotLocked().Count();
      referenced = e.NodesToDeleteReferenced().Count();
    }
    EXPECT_EQ(message,
              "TBaseDBTree.ApplyUpdates:Aktualizacja nie została przeprowadzona: 1 węzłów nie zablokowanych, "
              "2 węzłów referowanych z innych węzłów.");
    EXPECT_EQ(notLocked, 1);
    EXPECT_EQ(referenced, 2);

    // The set is back to the stored state, its locks given back; the cache never changed.
    EXPECT_FALSE(set->Modified());
    EXPECT_EQ(set->AllNodesCount(), heldBefore - 1);
    EXPECT_FALSE(set->Exists(freshID));
    EXPECT_EQ(set->Count(), kMonthDocs);
    EXPECT_EQ(set->Get(FixtureID(30001)), tree.GetNode(FixtureID(30001)));
    EXPECT_FALSE(set->Get(FixtureID(30002))->Deleted());
    EXPECT_EQ(Nazwa(tree.GetNode(FixtureID(30001))), "styczeń");
    EXPECT_TRUE(tree.LockedNodes().empty());
    ASSERT_FALSE(locks.Unlocked.empty());
    EXPECT_EQ(locks.Unlocked.back().SystemName, "local");
  }
  tree.CloseDatabase();
}

// The fault mended: a backend that gives no reply must not pass for one that saved.
TEST_F(NodeSetEditTest, AnApplyWithoutAReplyIsAFailureNotASave) {
  TBaseDBTree tree;  // its backend answers nothing
  {
    TNodeSet set(&tree);
    set.SetAutoSynchronize(false);
    TNode::Create(TFixtureFolder::StaticClass(), set, nullptr, "Firma", nullptr);
    EXPECT_THROW(set.ApplyUpdates(true), OXNUpdateFailedException);
    EXPECT_FALSE(set.Modified());
    EXPECT_EQ(set.AllNodesCount(), 0);
    EXPECT_EQ(tree.Nodes().Count(), 0);
  }
}

TEST_F(NodeSetEditTest, EditingANodeLockedByAnotherSetAsksTheLockObserversAndRaises) {
  auto first = TNodeSet::CreateChildren(Tree(), FixtureID(5));
  auto second = TNodeSet::CreateChildren(Tree(), FixtureID(5));
  TLockLog locks;
  const TRegistration firstRegistration = second->Notifier().AddLocksObserver(&locks);
  // No duplicate check: the observer is asked twice.
  const TRegistration secondRegistration = second->Notifier().AddLocksObserver(&locks);
  EXPECT_EQ(second->Notifier().LocksObserverCount(), 2);

  TNode* clone = first->BeginEdit(FixtureID(30001));
  ASSERT_EQ(locks.Locked.size(), 2u);  // the lock notice reached the other set's observers
  EXPECT_TRUE(locks.Locked[0].Local);
  EXPECT_EQ(locks.Locked[0].Holder, first.get());
  EXPECT_EQ(locks.Locked[0].SystemName, "local");

  TNode* shared = second->Get(FixtureID(30001));
  std::string header;
  try {
    second->BeginEdit(FixtureID(30001));
    ADD_FAILURE() << "a node locked by another set must not be edited";
  } catch (const OXNLockFailedException& e) {
    header = e.MessageHeader();
  }
  EXPECT_EQ(header, "TNodeSet.BeginEdit: węzeł jest zablokowany przez zbiór.");
  ASSERT_EQ(locks.Errors.size(), 2u);  // every observer, though each answered true
  EXPECT_EQ(locks.Errors[0].ID, FixtureID(30001));
  EXPECT_EQ(locks.Errors[0].Holder, first.get());
  EXPECT_EQ(locks.Errors[0].SystemName, "local");
  EXPECT_EQ(locks.Errors[0].Reason, lfrLocalLock);
  EXPECT_EQ(second->Get(FixtureID(30001)), shared);  // left as it was
  EXPECT_FALSE(shared->IsClone());
  EXPECT_EQ(Tree()->LocalLockHolder(FixtureID(30001)), first.get());

  // Once the first set lets the lock go, the second may edit.
  first->CancelUpdate(clone, true);
  EXPECT_EQ(locks.Unlocked.size(), 2u);
  EXPECT_TRUE(second->BeginEdit(FixtureID(30001))->IsClone());
  EXPECT_EQ(Tree()->LocalLockHolder(FixtureID(30001)), second.get());
  second->Notifier().RemoveLocksObserver(&locks);
  second->Notifier().RemoveLocksObserver(&locks);
  EXPECT_EQ(second->Notifier().LocksObserverCount(), 0);
  second->CancelUpdates(true);
}

TEST_F(NodeSetEditTest, EditObserversHearEditsBeginAndEnd) {
  auto set = TNodeSet::CreateChildren(Tree(), FixtureID(5));
  TEditLog edits;
  const TRegistration editsRegistration = set->Notifier().AddEditObserver(&edits);
  EXPECT_TRUE(set->Notifier().IsMyEditObserver(&edits));
  TNode* clone = set->BeginEdit(FixtureID(30001));
  EXPECT_TRUE(edits.Events.empty());  // editing begins with the first change
  clone->SetDouble("Kwota", 7.5);
  clone->SetDouble("Kwota", 8.5);
  clone->Update();
  clone->SetDouble("Kwota", 9.5);
  clone->CancelUpdate();
  const std::string id = GUIDToString(FixtureID(30001));
  EXPECT_EQ(edits.Events, (std::vector<std::string>{"begun " + id, "ended " + id, "begun " + id, "cancelled " + id}));
  EXPECT_DOUBLE_EQ(clone->GetDouble("Kwota"), 8.5);
  set->Notifier().RemoveEditObserver(&edits);
  set->CancelUpdates(true);
}

TEST_F(NodeSetEditTest, CancellingRestoresTheSharedNodesOrRefreshesClonesOfACloningSet) {
  auto set = TNodeSet::CreateChildren(Tree(), FixtureID(5));
  TNode* shared = set->Get(FixtureID(30001));
  set->BeginEdit(shared)->SetAnsiString("Nazwa", "zmieniony");
  set->CancelUpdate(FixtureID(30001), false);  // Unlock false: the lock stays
  EXPECT_EQ(set->Get(FixtureID(30001)), shared);
  EXPECT_EQ(Tree()->LocalLockHolder(FixtureID(30001)), set.get());
  set->BeginEdit(shared)->SetAnsiString("Nazwa", "znowu");
  set->CancelUpdates(true);
  EXPECT_EQ(set->Get(FixtureID(30001)), shared);
  EXPECT_EQ(Nazwa(shared), "styczeń");
  EXPECT_TRUE(Tree()->LockedNodes().empty());
  EXPECT_EQ(Tree()->GetRefCount(FixtureID(30001)), 1);
  EXPECT_EQ(ErrorOf([&] { set->CancelUpdate(FixtureID(99), true); }), "TNodeSet.CancelUpdate: node not found.");

  TNodeSet cloning(Tree());
  cloning.SetCloneAllNodes(true);
  TNode* own = cloning.Add(FixtureID(30002));
  EXPECT_EQ(cloning.BeginEdit(own), own);
  own->SetAnsiString("Nazwa", "w klonie");
  cloning.CancelUpdates(true);
  EXPECT_EQ(cloning.Get(FixtureID(30002)), own);  // the same object with the stored content again
  EXPECT_EQ(Nazwa(own), "styczeń");
  EXPECT_FALSE(own->Modified());
  EXPECT_FALSE(own->Editing());
}

// A clone takes the shared node's place in the visible order, also when a node before it was let go since
// the last edits; cancelling unlocks the set's nodes in the order they were locked and leaves another set's
// lock; an apply keeps the places.
TEST_F(NodeSetEditTest, EditedNodesKeepTheirPlacesAndTheSetsLocksGoInTheOrderTaken) {
  auto set = TNodeSet::CreateChildren(Tree(), FixtureID(5));
  ASSERT_EQ(set->Count(), kMonthDocs);
  std::vector<TGUID> order;
  for (int i = 0; i < set->Count(); ++i) order.push_back(set->GetVisibleNode(i)->ID());
  TNodeSet other(Tree());
  TLockLog log;
  const TRegistration logRegistration = set->Notifier().AddLocksObserver(&log);

  auto editAll = [&](const std::vector<int>& positions, double base) {
    for (int position : positions) {
      TNode* clone = set->BeginEdit(set->GetVisibleNode(position));
      clone->SetDouble("Kwota", base + position);
      EXPECT_EQ(set->GetVisibleNode(position), clone);
      if (position == positions.front()) other.BeginEdit(other.Add(FixtureID(10000)));
    }
    for (int i = 0; i < set->Count(); ++i) EXPECT_EQ(set->GetVisibleNode(i)->ID(), order[static_cast<size_t>(i)]);
  };
  const std::vector<int> positions = {8, 0, 5, 2};
  editAll(positions, 100);
  ASSERT_EQ(Tree()->LockedNodes().size(), positions.size() + 1);
  set->CancelUpdates(true);
  std::vector<TGUID> unlocked;
  for (const TLockLog::TNotice& notice : log.Unlocked) unlocked.push_back(notice.ID);
  const std::vector<TGUID> lockOrder = {order[8], order[0], order[5], order[2]};
  EXPECT_EQ(unlocked, lockOrder);
  EXPECT_EQ(Tree()->LocalLockHolder(FixtureID(10000)), &other);
  EXPECT_EQ(Tree()->LockedNodes().size(), 1u);

  set->Release(order[3]);
  order.erase(order.begin() + 3);
  editAll(positions, 200);
  set->ApplyUpdates(true);
  for (int i = 0; i < set->Count(); ++i) {
    TNode* node = set->GetVisibleNode(i);
    EXPECT_EQ(node->ID(), order[static_cast<size_t>(i)]);
    EXPECT_FALSE(node->IsClone());
    if (std::find(positions.begin(), positions.end(), i) != positions.end()) {
      EXPECT_EQ(dynamic_cast<TFixtureDoc*>(node)->FKwota, 200 + i);
    }
  }
  EXPECT_EQ(Tree()->LocalLockHolder(order[8]), nullptr);
  // The apply's unlocks leave the other set's lock, which it then gives back.
  EXPECT_EQ(Tree()->LocalLockHolder(FixtureID(10000)), &other);
  EXPECT_EQ(Tree()->LockedNodes().size(), 1u);
  other.CancelUpdates(true);
  EXPECT_TRUE(Tree()->LockedNodes().empty());
  set->Notifier().RemoveLocksObserver(&log);
}

// The apply, Modified and CancelUpdates read only the held nodes that can carry a change: every clone and
// every node never stored, in held order, whichever way they came and went - edits, new and deleted nodes,
// another set's clone held by a reference, a release before them, a cancel, an apply of a few and of many.
TEST_F(NodeSetEditTest, TheChangeableNodesAreTheHeldClonesAndNewNodesInHeldOrder) {
  auto expectChangeable = [](TNodeSet& set, const char* step) {
    std::vector<TNode*> expected;
    bool modified = false;
    for (TNode* node : set.HeldNodes()) {
      if (node->IsClone() || !node->Loaded()) expected.push_back(node);
      modified = modified || node->Editing() || node->Modified() || node->Deleted() || !node->Loaded();
    }
    EXPECT_EQ(set.ChangeableNodes(), expected) << step;
    EXPECT_EQ(set.Modified(), modified) << step;
  };
  auto set = TNodeSet::CreateChildren(Tree(), FixtureID(5));
  TNodeSet other(Tree());
  expectChangeable(*set, "loaded");
  set->Release(set->GetVisibleNode(1));
  set->BeginEdit(set->GetVisibleNode(7))->SetDouble("Kwota", 7);
  set->BeginEdit(set->GetVisibleNode(2));
  expectChangeable(*set, "two clones");
  TNode* fresh = TNode::Create(TFixtureDoc::StaticClass(), *set, nullptr, "nowy", Tree()->GetNode(FixtureID(5)));
  set->Delete(set->GetVisibleNode(4));
  expectChangeable(*set, "a new node and a deleted one");
  other.Add(fresh);
  other.Add(set->GetVisibleNode(2));
  other.Add(set->GetVisibleNode(3));
  expectChangeable(other, "another set's new node and clone");
  other.Release(set->GetVisibleNode(3));
  expectChangeable(other, "a cache node let go before them");
  set->CancelUpdate(set->GetVisibleNode(7), true);
  expectChangeable(*set, "one clone cancelled");
  other.Clear();
  expectChangeable(other, "cleared");
  set->ApplyUpdates(true);
  expectChangeable(*set, "applied");
  set->BeginEdit(set->GetVisibleNode(5))->SetDouble("Kwota", 5);
  TNode::Create(TFixtureDoc::StaticClass(), *set, nullptr, "drugi", Tree()->GetNode(FixtureID(5)));
  set->CancelUpdates(true);
  expectChangeable(*set, "all cancelled");

  // Many of many: the clones give way to the cache's nodes at once.
  auto large = TNodeSet::CreateChildren(Tree(), FixtureID(2));
  for (int position = 0; position < 300; position += 3) large->BeginEdit(large->GetVisibleNode(position));
  large->BeginEdit(large->GetVisibleNode(1999))->SetDouble("Kwota", 1);
  expectChangeable(*large, "many clones");
  large->ApplyUpdates(true);
  expectChangeable(*large, "many applied");
  large->BeginEdit(large->GetVisibleNode(1500));
  expectChangeable(*large, "one of many");
  large->CancelUpdates(true);
  expectChangeable(*large, "one of many cancelled");
}

TEST_F(NodeSetEditTest, UnlockAndDeleteRefuseWhatTheyCannotDo) {
  auto set = TNodeSet::CreateChildren(Tree(), FixtureID(5));
  TNode* clone = set->BeginEdit(FixtureID(30003));
  clone->SetDouble("Kwota", 1);
  EXPECT_EQ(ErrorOf([&] { set->Unlock(FixtureID(30003)); }), "TNodeSet.Unlock");
  EXPECT_EQ(ErrorOf([&] { set->Unlock(FixtureID(99)); }), "TNodeSet.Unlock: node not found.");
  clone->Update();
  set->Unlock(clone);
  EXPECT_EQ(Tree()->LocalLockHolder(FixtureID(30003)), nullptr);
  set->CancelUpdates(true);

  set->SetAutoSynchronize(false);
  TNode* fresh = TNode::Create(TFixtureDoc::StaticClass(), *set, nullptr, "nowy", Tree()->GetNode(FixtureID(5)));
  EXPECT_NO_THROW(set->Unlock(fresh));  // a new node holds no lock
  EXPECT_EQ(ErrorOf([&] { set->Delete(FixtureID(20001)); }), "TNodeSet.Get: obiekt nie istnieje.");
  EXPECT_EQ(ErrorOf([&] { set->Delete(static_cast<TNode*>(nullptr)); }), "TNodeSet.DeleteNode: node not loaded.");
  set->Delete(fresh);
  EXPECT_EQ(set->BeginEdit(fresh), fresh);  // still in editing: returned at once
  fresh->Update();
  EXPECT_EQ(ErrorOf([&] { set->BeginEdit(fresh); }), "TNodeSet.BeginEdit: węzeł jest skasowany.");
  EXPECT_EQ(ErrorOf([&] { set->BeginEdit(Tree()->GetNode(FixtureID(20001))); }),
            "TNodeSet.BeginEdit: węzeł nie dodany do zbioru.");
  EXPECT_EQ(ErrorOf([&] { set->BeginEdit(std::string("Firma/brak")); }), "TNodeSet.BeginEdit: node not found.");
  set->CancelUpdates(true);

  auto disconnected = TNodeSet::CreateDisconnected(Tree());
  EXPECT_EQ(ErrorOf([&] { disconnected->Delete(FixtureID(1)); }),
            "TNodeSet.Delete: can't delete nodes in disconnected nodeset.");
  EXPECT_EQ(ErrorOf([&] { disconnected->Delete(std::string("Firma")); }),
            "TNodeSet.Delete: nie można skasować węzłów w odłączonym zbiorze.");
}

TEST_F(NodeSetEditTest, NewNodesOutsideTheSynchronisedRegionSwitchSynchronisationOff) {
  auto set = TNodeSet::CreateChildren(Tree(), FixtureID(5));
  ASSERT_TRUE(set->AutoSynchronize());
  TNode* inside = TNode::Create(TFixtureDoc::StaticClass(), *set, nullptr, "w", Tree()->GetNode(FixtureID(5)));
  EXPECT_TRUE(set->AutoSynchronize());  // a child of the anchor stays inside
  EXPECT_TRUE(set->Exists(inside));

  EXPECT_EQ(ErrorOf([&] {
              TNode::Create(TFixtureDoc::StaticClass(), *set, nullptr, "poza", Tree()->GetNode(FixtureID(6)));
            }),
            "TNodeSet.AddNew: autosynchronization disabled.");
  EXPECT_FALSE(set->AutoSynchronize());
  EXPECT_FALSE(set->AllowAutoSynchronize());
  EXPECT_EQ(set->AllNodesCount(), kMonthDocs + 1);  // the refused node was freed by its maker, not held
  set->CancelUpdates(true);
  EXPECT_EQ(set->AllNodesCount(), kMonthDocs);
}

// A second object of one ID would stand in the visible list without being held, and an edit would lock
// and clone the other node.
TEST_F(NodeSetEditTest, ANewNodeWithTheIDOfAHeldNodeIsRefused) {
  auto set = TNodeSet::CreateChildren(Tree(), FixtureID(5));
  const TGUID id = FixtureID(30001);
  TNode* held = set->Get(id);
  EXPECT_EQ(ErrorOf([&] {
              TNode::Create(TFixtureDoc::StaticClass(), *set, &id, "m1", Tree()->GetNode(FixtureID(5)));
            }),
            "TNodeSet.AddNew: node already in nodeset.");
  EXPECT_EQ(set->Get(id), held);
  EXPECT_EQ(set->AllNodesCount(), kMonthDocs);
  EXPECT_EQ(set->Count(), kMonthDocs);
  EXPECT_FALSE(set->Modified());
  EXPECT_EQ(Tree()->LocalLockHolder(id), nullptr);
}

TEST_F(NodeSetEditTest, MissingSectionsAreCreatedOnceAndWithANewParentAppliedWithIt) {
  TNode* february = Tree()->GetNode(FixtureID(6));
  TNode* section = Tree()->GetSectionNode(february, "Sekcja", &TFixtureFolder::StaticClass());
  ASSERT_NE(section, nullptr);
  EXPECT_TRUE(section->Loaded());
  EXPECT_EQ(section->ParentID(), FixtureID(6));
  EXPECT_NE(dynamic_cast<TFixtureFolder*>(section), nullptr);
  EXPECT_EQ(Tree()->GetSectionNode(february, "Sekcja", &TFixtureFolder::StaticClass()), section);
  TNode* top = Tree()->GetRootSectionNode("Nowa", nullptr);
  EXPECT_EQ(Tree()->Roots().Count(), 3);
  EXPECT_EQ(Tree()->GetRootSectionNode("Nowa", nullptr), top);

  TNodeSet set(Tree());
  set.SetAutoSynchronize(false);
  TNode* parent = TNode::Create(TFixtureFolder::StaticClass(), set, nullptr, "Rodzic", february);
  TNode* child = Tree()->GetSectionNode(parent, "Dziecko", nullptr);
  EXPECT_FALSE(child->Loaded());
  EXPECT_EQ(Tree()->GetSectionNode(parent, "Dziecko", nullptr), child);  // found in the internal set
  const TGUID parentID = parent->ID(), childID = child->ID();
  set.ApplyUpdates(true);
  TNode* storedParent = Tree()->GetNode(parentID);
  EXPECT_EQ(Occurrences(storedParent, childID), 1);
  EXPECT_EQ(Tree()->GetNode(childID)->ParentID(), parentID);
  EXPECT_FALSE(set.GetInternalNodeSet()->Modified());

  Reopen();
  EXPECT_EQ(Tree()->GetNode("Firma/2026/Luty/Rodzic/Dziecko", false, false)->ID(), childID);
  EXPECT_NE(Tree()->GetNode("Firma/2026/Luty/Sekcja", false, true), nullptr);
}

TEST_F(NodeSetEditTest, CopyTreeCopiesEveryReachableNodeWithItsContent) {
  const std::string copyPath = (FDir / "kopia.oxn").string();
  TServerDBTree copy(FDir.string());
  copy.OpenLocalDatabase(copyPath);
  copy.CopyTree(*Tree());
  EXPECT_EQ(copy.Roots().Count(), 2);
  TNode* doc = copy.GetNode(FixtureID(10007));
  EXPECT_EQ(doc->Key(), "d0007");
  EXPECT_EQ(Nazwa(doc), "dokument 7");
  EXPECT_EQ(copy.GetNode(FixtureID(2))->ChildCount(), kDocuments);
  auto* scan = dynamic_cast<TFixtureDoc*>(copy.GetNode(FixtureID(30000)));
  ASSERT_NE(scan, nullptr);
  EXPECT_EQ(scan->FSkan.DataLen(), 300u);  // BLOBs travel too
  copy.CloseDatabase();
}

TEST_F(NodeSetEditTest, TheServerNoticeMergesDeletedUpdatedAndNewNodes) {
  auto set = TNodeSet::CreateChildren(Tree(), FixtureID(5));
  TNode* january = Tree()->GetNode(FixtureID(5));
  TNode* doc = Tree()->GetNode(FixtureID(30004));

  OXNMessage message;
  TGUIDCollection deleted, deletedParents, updated, added, addedParents;
  deleted.Add(FixtureID(7));
  deletedParents.Add(TGUID{});
  deleted.Add(FixtureID(30009));
  deletedParents.Add(FixtureID(5));
  updated.Add(FixtureID(30004));
  added.Add(FixtureID(45000));
  addedParents.Add(FixtureID(5));
  TDataPacket packet;
  packet.BeginNode(FixtureID(30004), "m4");
  doc->SaveBaseData(packet);
  packet.WriteAnsiString("N", "z serwera");
  packet.EndNode();
  message.Params().AddGUIDCollection("DeletedNodes", deleted);
  message.Params().AddGUIDCollection("DeletedNodesParents", deletedParents);
  message.Params().AddGUIDCollection("UpdatedNodes", updated);
  OXN::AddDataPacket(message.Params(), "UpdatedNodesData", packet);
  message.Params().AddGUIDCollection("AddedNodes", added);
  message.Params().AddGUIDCollection("AddedNodesParents", addedParents);
  Tree()->NodesUpdated(message);

  EXPECT_EQ(Tree()->Roots().Count(), 1);  // a deleted root leaves the roots
  EXPECT_FALSE(set->Exists(FixtureID(30009)));
  EXPECT_EQ(Occurrences(january, FixtureID(30009)), 0);
  EXPECT_EQ(set->Count(), kMonthDocs - 1);
  EXPECT_EQ(Nazwa(Tree()->GetNode(FixtureID(30004))), "z serwera");
  EXPECT_EQ(Occurrences(january, FixtureID(45000)), 1);  // listed by ID, not loaded
  EXPECT_FALSE(set->Exists(FixtureID(45000)));
}

}  // namespace
}  // namespace kv
