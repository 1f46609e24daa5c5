// The node set's loading and membership over the fixture database: what each loader holds and with which
// references and anchors, clones, release, membership texts, disconnected sets, moving nodes between sets
// and what destruction gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/OXNExcept.h"
#include "engine/tests/RegistryFixture.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "nodesets/tests/NodeSetFixture.h"

namespace kv {
namespace {

using test::ErrorOf;
using test::FixtureID;
using test::TFixtureDoc;
using test::TFixtureFolder;
using test::TFixtureInvoice;

// Adds nothing to the shared fixture, so each test starts from the same cached tree in FTree and
// can compare reference counts against known starting values.
class NodeSetTest : public test::NodeSetFixture {};

TEST_F(NodeSetTest, LoadChildrenHoldsEachChildOnceWithOneReferenceInChildOrder) {
  auto set = TNodeSet::CreateChildren(FTree.get(), FixtureID(2));
  ASSERT_EQ(set->AllNodesCount(), kDocuments);
  ASSERT_EQ(set->Count(), kDocuments);
  // Steps by 97 so that a sample spread over the whole folder is checked, instead of all
  // kDocuments children.
  for (int i = 0; i < kDocuments; i += 97) {
    // Visible index i must be FixtureID(10000 + i), so the set keeps the folder's child order and
    // does not reorder by class or key.
    EXPECT_EQ(set->GetVisibleNode(i)->ID(), FixtureID(10000 + i));
    // A count of 1 means this set is the only holder; a later test shows a second set adds one
    // more.
    EXPECT_EQ(FTree->GetRefCount(FixtureID(10000 + i)), 1);
  }
  EXPECT_EQ(set->RootID(), FixtureID(2));
  // CreateChildren anchors the set on folder 2 and asks for one level, so the folder's new direct
  // children are synchronised in and grandchildren are not.
  EXPECT_EQ(set->AutoSynchronizeLevels(), 1);
  EXPECT_TRUE(set->AutoSynchronize());
  // The folder alternates the two classes, so each class count is exactly half.
  EXPECT_EQ(set->ClassCount(&TFixtureDoc::StaticClass()), kDocuments / 2);
  EXPECT_EQ(set->ClassCount(&TFixtureInvoice::StaticClass()), kDocuments / 2);

  // Adding a held node returns the held instance and changes nothing; a single Add stops synchronising.
  TNode* held = set->Get(FixtureID(10003));
  // Adding an ID that is already held returns the held pointer and does not take a second
  // reference.
  EXPECT_EQ(set->Add(FixtureID(10003)), held);
  EXPECT_EQ(FTree->GetRefCount(FixtureID(10003)), 1);
  EXPECT_EQ(set->AllNodesCount(), kDocuments);
  // Autosynchronisation is switched off even though this Add changed nothing.
  EXPECT_FALSE(set->AutoSynchronize());

  // Once the set is gone the count is 0 rather than -1: the nodes stay in the cache with no
  // holders.
  set.reset();
  for (int i = 0; i < kDocuments; i += 97) EXPECT_EQ(FTree->GetRefCount(FixtureID(10000 + i)), 0);
}

// A folder whose children are all cached is loaded from the cache: the same nodes in child order as a load
// from the page file, with a child applied since in its place, and a child the cache lacks loaded again.
TEST_F(NodeSetTest, LoadingCachedChildrenAgainGivesWhatALoadFromThePageFileGives) {
  auto first = TNodeSet::CreateChildren(FTree.get(), FixtureID(2));
  auto ids = [](TNodeSet& set) {
    std::vector<TGUID> out;
    for (TNode* node : set.HeldNodes()) out.push_back(node->ID());
    return out;
  };
  auto again = TNodeSet::CreateChildren(FTree.get(), FixtureID(2));
  EXPECT_EQ(ids(*again), ids(*first));
  // Two sets holding the same cached node give a count of 2; the second load did not make new node
  // objects.
  EXPECT_EQ(FTree->GetRefCount(FixtureID(10007)), 2);

  // CreateAndApply stores a new child of folder 2; the two live children sets take it in through
  // synchronisation.
  TNode* made = TNode::CreateAndApply(TFixtureDoc::StaticClass(), *FTree, "nowy", FTree->GetNode(FixtureID(2)));
  auto third = TNodeSet::CreateChildren(FTree.get(), FixtureID(2));
  ASSERT_EQ(third->AllNodesCount(), kDocuments + 1);
  // The first set now holds the new child, so equal lists show that the cached load puts it where
  // the first set did.
  EXPECT_EQ(ids(*third), ids(*first));  // the first set synchronised the new child in
  EXPECT_NE(third->Get(made->ID()), nullptr);

  // Nobody holds the folder's children any more: one leaves the cache, and a load reads it again.
  first.reset();
  again.reset();
  third.reset();
  // The node can be freed only because all three sets are gone and its count is 0; -1 then shows
  // it has left the cache.
  FTree->FreeNode(FixtureID(10007), true);
  ASSERT_EQ(FTree->GetRefCount(FixtureID(10007)), -1);
  // Every other child is still cached but 10007 is not, so this load must read that one child
  // again.
  auto fourth = TNodeSet::CreateChildren(FTree.get(), FixtureID(2));
  EXPECT_EQ(fourth->AllNodesCount(), kDocuments + 1);
  // The reloaded child comes back at position 7, not at the end of the list.
  EXPECT_EQ(fourth->GetVisibleNode(7)->ID(), FixtureID(10007));
}

TEST_F(NodeSetTest, ChildrenClassFiltersTheVisibleListNotTheHeldNodes) {
  // Loads by path with an invoice class filter: every child is held, but only invoices are listed
  // as visible.
  auto set = TNodeSet::CreateChildren(FTree.get(), std::string("Firma/Dokumenty"), &TFixtureInvoice::StaticClass());
  EXPECT_EQ(set->AllNodesCount(), kDocuments);
  EXPECT_EQ(set->Count(), kDocuments / 2);
  EXPECT_EQ(set->Filters().ClassFilter(), &TFixtureInvoice::StaticClass());
  EXPECT_NE(set->GetIfExists(FixtureID(10000)), nullptr);
  // 10000 is a plain document, so it is held but hidden by the filter, while invoice 10001 is
  // visible.
  EXPECT_EQ(set->GetIfVisible(FixtureID(10000)), nullptr);
  EXPECT_NE(set->GetIfVisible(FixtureID(10001)), nullptr);

  // Resolves "Dokumenty" under the node of Firma; the Count of kDocuments shows that invoices pass
  // a document-class filter.
  auto docs = TNodeSet::CreateChildren(FTree.get(), FTree->GetNode(FixtureID(1)), "Dokumenty",
                                       &TFixtureDoc::StaticClass());
  EXPECT_EQ(docs->Count(), kDocuments);  // descendants included
  // 10001 is held by both sets made in this test, so each set took one reference of its own.
  EXPECT_EQ(FTree->GetRefCount(FixtureID(10001)), 2);  // one reference per set
}

TEST_F(NodeSetTest, LoadChildrenOfALeafLeavesTheSetEmptyWithItsAnchor) {
  TNodeSet set(FTree.get());
  // Folder 6 has no children, yet the set keeps 6 as its anchor and stays synchronising, ready to
  // take children made later.
  set.LoadChildren(FixtureID(6));
  EXPECT_EQ(set.AllNodesCount(), 0);
  EXPECT_EQ(set.RootID(), FixtureID(6));
  EXPECT_EQ(set.RootNode()->Key(), "Luty");
  EXPECT_TRUE(set.AutoSynchronize());
  // A bad path fails inside LoadChildren with its own message, while an unknown ID throws the
  // tree's node-not-found exception; the static creator passes on the tree loader's text.
  EXPECT_EQ(ErrorOf([&] { set.LoadChildren(std::string("Firma/Nie ma")); }), "TNodeSet.LoadChildren: parent not found.");
  EXPECT_THROW(set.LoadChildren(FixtureID(99999)), OXNNodeNotFoundException);
  EXPECT_EQ(ErrorOf([&] { TNodeSet::CreateChildren(FTree.get(), FixtureID(99999)); }),
            "TBaseDBTree.LoadNodes: węzeł nie odnaleziony.");
}

TEST_F(NodeSetTest, AllChildrenOfAClassDescendThroughOtherClassesAndAnchorEveryLevel) {
  // Walks every level under Firma and holds only invoice-class nodes: half the documents in folder
  // 2 plus all of folder 3.
  auto set = TNodeSet::CreateAllChildren(FTree.get(), FTree->GetNode(FixtureID(1)), &TFixtureInvoice::StaticClass());
  EXPECT_EQ(set->AllNodesCount(), kDocuments / 2 + kInvoices);
  EXPECT_EQ(set->Count(), kDocuments / 2 + kInvoices);
  EXPECT_FALSE(set->Exists(FixtureID(2)));      // folders are walked, not held
  EXPECT_FALSE(set->Exists(FixtureID(10000)));  // a plain document
  EXPECT_TRUE(set->Exists(FixtureID(20499)));
  // The set has no single anchor; instead each folder walked through is added to RootIDs.
  EXPECT_TRUE(set->RootID().IsEmpty());
  EXPECT_TRUE(set->RootIDs().Exists(FixtureID(1)));
  EXPECT_TRUE(set->RootIDs().Exists(FixtureID(5)));
  // Node 7 lies outside the subtree of Firma, so it is never walked and never becomes an anchor.
  EXPECT_FALSE(set->RootIDs().Exists(FixtureID(7)));
  EXPECT_EQ(set->AutoSynchronizeLevels(), 1);
}

TEST_F(NodeSetTest, RootsWithAndWithoutLevels) {
  auto roots = TNodeSet::CreateRoots(FTree.get());
  // Two roots, nodes 1 and 7; the roots set keeps no anchor and synchronises only at root level.
  EXPECT_EQ(roots->AllNodesCount(), 2);
  EXPECT_TRUE(roots->AllRootNodes());
  EXPECT_TRUE(roots->RootID().IsEmpty());
  EXPECT_EQ(roots->AutoSynchronizeLevels(), 0);

  TNodeSet deep(FTree.get());
  deep.LoadRoots(3);  // the roots and two levels below
  // A depth of 3 loads the roots, their children and their grandchildren, and synchronises 3 − 1 =
  // 2 levels below the roots.
  EXPECT_EQ(deep.AllNodesCount(), 2 + 3 + kDocuments + kInvoices + 2);
  EXPECT_EQ(deep.AutoSynchronizeLevels(), 2);
  EXPECT_TRUE(deep.Exists(FixtureID(6)));
  // Month documents are one level deeper than the loaded depth, so they are not loaded.
  EXPECT_FALSE(deep.Exists(FixtureID(30000)));
  // Firma is held by both the roots set and deep, so its count is 2.
  EXPECT_EQ(FTree->GetRefCount(FixtureID(1)), 2);
}

TEST_F(NodeSetTest, NodeAndChildrenHoldsTheNodeItselfAndClearsTheAnchor) {
  TNodeSet set(FTree.get());
  // A depth of -1 loads the whole subtree: node 4, its two months and the month documents.
  set.AddNodeAndChildren(std::string("Firma/2026"), -1);
  EXPECT_EQ(set.AllNodesCount(), 3 + kMonthDocs);
  EXPECT_TRUE(set.Exists(FixtureID(4)));
  EXPECT_TRUE(set.Exists(FixtureID(30009)));
  // The top node is itself held, so the set keeps no anchor; the depth is stored as the
  // synchronisation level.
  EXPECT_FALSE(set.HasRootNode());
  EXPECT_EQ(set.AutoSynchronizeLevels(), -1);
}

TEST_F(NodeSetTest, ChildrenOfAnchorClassesDescendOnlyThroughTheNamedClasses) {
  // From Firma: its folders are anchors; below them only folders are walked on.
  auto set = TNodeSet::CreateChildrenOfClass(FTree.get(), FTree->GetNode(FixtureID(1)),
                                             &TFixtureFolder::StaticClass(), &TFixtureDoc::StaticClass(),
                                             {&TFixtureFolder::StaticClass()});
  // Firma's folders are anchors and are not held, but the months below them are walked and held
  // (the 2); only document-class nodes are counted as visible.
  EXPECT_EQ(set->AllNodesCount(), kDocuments + kInvoices + 2 + kMonthDocs);
  EXPECT_EQ(set->Count(), kDocuments + kInvoices + kMonthDocs);
  EXPECT_EQ(set->ClassParent(), &TFixtureFolder::StaticClass());
  // Without a parent node the roots of the anchor class are taken.
  auto fromRoots = TNodeSet::CreateChildrenOfClass(FTree.get(), nullptr, &TFixtureFolder::StaticClass(), nullptr, {});
  EXPECT_EQ(fromRoots->AllNodesCount(), 3);
}

TEST_F(NodeSetTest, ClonesReplaceTheSharedNodeAndGiveItsReferenceBack) {
  TNodeSet set(FTree.get());
  set.SetCloneAllNodes(true);
  TNode* shared = FTree->GetNode(FixtureID(10004));
  // In clone mode Add returns a separate, loaded copy owned by this set and gives up the reference
  // it would have held on the shared node.
  TNode* clone = set.Add(shared);
  ASSERT_NE(clone, shared);
  EXPECT_TRUE(clone->IsClone());
  EXPECT_TRUE(clone->Loaded());
  EXPECT_EQ(clone->NodeSet(), &set);
  EXPECT_EQ(dynamic_cast<TFixtureDoc*>(clone)->FNazwa, "dokument 4");
  EXPECT_EQ(shared->RefCount(), 0);
  EXPECT_EQ(set.Get(FixtureID(10004)), clone);
  EXPECT_EQ(set.GetVisibleNode(0), clone);
  EXPECT_EQ(set.CloneNode(clone), clone);
  // Asking to clone the shared node again finds the set's existing copy by ID.
  EXPECT_EQ(set.CloneNode(shared), clone);  // the set's own object of that ID, not a second clone
  // A node the set does not hold is not cloned: the clone would belong to no one.
  EXPECT_EQ(ErrorOf([&] { set.CloneNode(FTree->GetNode(FixtureID(10005))); }),
            "TNodeSet.CloneNode: węzeł nie dodany do zbioru.");

  // A set that shares keeps its data word across a later clone.
  TNodeSet other(FTree.get());
  other.Add(shared);
  // The data word is stored by node ID; the check at 587 shows it is also reached by index 0.
  other.SetNodeData(FixtureID(10004), 77);
  TNode* own = other.CloneNode(shared);
  EXPECT_EQ(other.Get(FixtureID(10004)), own);
  EXPECT_EQ(other.GetNodeData(FixtureID(10004)), 77u);
  EXPECT_EQ(other.GetNodeData(0), 77u);
  // Both sets now hold copies, so neither keeps a reference on the shared node.
  EXPECT_EQ(shared->RefCount(), 0);

  // Copying stored content back into a clone does not start an edit.
  dynamic_cast<TFixtureDoc*>(own)->FNazwa = "zmieniony";
  // Copies the stored content from the shared node into the copy, undoing the local change without
  // opening an edit.
  other.CopyNodeContent(shared, own);
  EXPECT_EQ(dynamic_cast<TFixtureDoc*>(own)->FNazwa, "dokument 4");
  EXPECT_FALSE(own->Editing());
}

TEST_F(NodeSetTest, ReleaseLetsUnmodifiedNodesGoAndRefusesEditedOnes) {
  auto set = TNodeSet::CreateChildren(FTree.get(), FixtureID(5));
  // The released node stays in the cache with count 0, and releasing it switches
  // autosynchronisation off.
  set->Release(FixtureID(30001));
  EXPECT_FALSE(set->Exists(FixtureID(30001)));
  EXPECT_EQ(set->Count(), kMonthDocs - 1);
  EXPECT_EQ(FTree->GetRefCount(FixtureID(30001)), 0);
  EXPECT_NO_THROW(set->Release(FixtureID(30001)));  // not held: nothing
  EXPECT_FALSE(set->AutoSynchronize());

  TNode* clone = set->CloneNode(set->Get(FixtureID(30002)));
  clone->BeginEdit(true);
  // A copy that is being edited cannot be released and stays held; CancelUpdate clears the edit so
  // that the next Release succeeds.
  EXPECT_EQ(ErrorOf([&] { set->Release(clone); }), "TNodeSet.Release: can't release modified node.");
  EXPECT_EQ(set->Get(FixtureID(30002)), clone);
  clone->CancelUpdate();
  set->Release(clone);
  EXPECT_FALSE(set->Exists(FixtureID(30002)));

  // Release gives back the set's lock on the node.
  set->Add(FixtureID(30003));
  // The lock is taken both in the tree and in its storage, and Release clears both.
  FTree->LockNode(FixtureID(30003), set.get());
  set->Release(FixtureID(30003));
  EXPECT_FALSE(FTree->IsLocked(FixtureID(30003)));
  EXPECT_FALSE(FTree->Storage()->IsLocked(FixtureID(30003)));
}

TEST_F(NodeSetTest, ReleaseAllReturnsEveryReferenceUnlocksAndResetsSynchronisation) {
  TNodeSet set(FTree.get());
  set.LoadChildren(FixtureID(3));
  set.SetCloneAllNodes(true);
  // Clone mode is turned on after the load, so the set holds one copy among the shared invoices.
  set.Add(FixtureID(10001));  // a clone among shared nodes
  FTree->LockNode(FixtureID(20000), &set);
  set.ReleaseAll();
  EXPECT_EQ(set.AllNodesCount(), 0);
  EXPECT_EQ(set.Count(), 0);
  EXPECT_EQ(set.ClassCount(&TFixtureInvoice::StaticClass()), 0);
  // Samples every 50th invoice; the copy's shared node at 633 also ends at 0.
  for (int i = 0; i < kInvoices; i += 50) EXPECT_EQ(FTree->GetRefCount(FixtureID(20000 + i)), 0);
  EXPECT_EQ(FTree->GetRefCount(FixtureID(10001)), 0);
  EXPECT_FALSE(FTree->IsLocked(FixtureID(20000)));
  // ReleaseAll also resets the set to its initial state: synchronisation on, no anchor, level 0.
  EXPECT_TRUE(set.AutoSynchronize());
  EXPECT_TRUE(set.RootID().IsEmpty());
  EXPECT_EQ(set.AutoSynchronizeLevels(), 0);
}

TEST_F(NodeSetTest, MembershipLooksUpWithoutLoadingAndNamesWhatIsMissing) {
  auto set = TNodeSet::CreateChildren(FTree.get(), FixtureID(5));
  TNode* month = FTree->GetNode(FixtureID(5));
  EXPECT_TRUE(set->Exists(FixtureID(30000)));
  // Membership can be asked by ID, by path, or by parent node and key; a path to a node that is
  // not held gives false.
  EXPECT_TRUE(set->Exists(std::string("Firma/2026/Styczeń/m1")));
  EXPECT_TRUE(set->Exists(month, "m2"));
  EXPECT_FALSE(set->Exists(std::string("Firma/2026")));
  EXPECT_EQ(set->Get(month, "m4")->ID(), FixtureID(30004));
  // XGet falls back to the tree's node when the set does not hold the ID.
  EXPECT_EQ(set->XGet(FixtureID(5)), month);  // not held: the tree's node
  EXPECT_EQ(set->XGet(month, "m4"), set->Get(FixtureID(30004)));
  // Add with a path that resolves to no node returns null, while Add with an unknown ID throws, as
  // the last case below shows.
  EXPECT_EQ(set->Add(std::string("Firma/2026/Marzec")), nullptr);
  EXPECT_EQ(set->GetIfExists(std::string("Firma/2026")), nullptr);

  struct TCase {
    std::function<void()> Call;
    std::string Text;
  };
  // Pins the exact message of each failing lookup; messages differ by method and by whether a path
  // or a key was missing, and XGet by path reports through Exists.
  const std::vector<TCase> cases = {
      {[&] { set->Get(FixtureID(1)); }, "TNodeSet.Get: obiekt nie istnieje."},
      {[&] { set->Get(std::string("Firma/Nic")); }, "TNodeSet.Get: obiekt nie istnieje."},
      {[&] { set->Get(month, "m99"); }, "TNodeSet.Get: węzeł nie istnieje."},
      {[&] { set->Exists(std::string("Firma/Nic")); }, "TNodeSet.Exists: obiekt nie istnieje."},
      {[&] { set->Exists(month, "m99"); }, "TNodeSet.Exists: node not found."},
      {[&] { set->GetIfExists(std::string("Firma/Nic")); }, "TNodeSet.GetIfExists: węzeł nie istnieje."},
      {[&] { set->GetIfExists(month, "m99"); }, "TNodeSet.GetIfExists: węzeł nie istnieje."},
      {[&] { set->XGet(std::string("Firma/Nic")); }, "TNodeSet.Exists: węzeł nie istnieje."},
      {[&] { set->Add(FixtureID(99999)); }, "TBaseDBTree.LoadNodes: węzeł nie odnaleziony."},
  };
  // Each call must throw; ErrorOf yields the message it threw, and that is compared.
  for (const TCase& c : cases) EXPECT_EQ(ErrorOf(c.Call), c.Text);
}

TEST_F(NodeSetTest, DisconnectedSetsRefuseEveryLoaderAndSynchronisation) {
  auto set = TNodeSet::CreateDisconnected(FTree.get());
  TNode* node = FTree->GetNode(FixtureID(2));
  EXPECT_TRUE(set->Disconnected());
  EXPECT_FALSE(set->AutoSynchronize());
  struct TCase {
    std::function<void()> Call;
    std::string Text;
  };
  // Every loader of a disconnected set throws; even switching synchronisation off is refused here,
  // which a connected set always allows.
  const std::vector<TCase> cases = {
      {[&] { set->Add(node); }, "TNodeSet.Add: can't load nodes to disconnected nodeset."},
      {[&] { set->Add(FixtureID(2)); }, "TNodeSet.Add: can't load nodes to disconnected nodeset."},
      {[&] { set->AddChildren(node, 1); }, "TNodeSet.AddChildren: can't load nodes to disconnected nodeset."},
      {[&] { set->AddNodeAndChildren(node, 1); }, "TNodeSet.AddNodeAndChildren: can't load nodes to disconnected nodeset."},
      {[&] { set->LoadChildren(node); }, "TNodeSet.LoadChildren: can't load nodes to disconnected nodeset."},
      {[&] { set->LoadChildren(std::string("Firma")); }, "TNodeSet.LoadChildren: can't load nodes to disconnected nodeset."},
      {[&] { set->LoadChildrenOfClass(node, &TFixtureFolder::StaticClass(), {}); },
       "TNodeSet.LoadChildrenOfClass: can't load nodes to disconnected nodeset."},
      {[&] { set->LoadRoots(1); }, "TNodeSet.LoadRoots: can't load nodes to disconnected nodeset."},
      {[&] { set->SetAutoSynchronize(false); }, "TNodeSet.SetAutoSynchronize: autosynchronization not allowed in this nodeset."},
      {[&] { set->SetForceAutoSynchronize(true); }, "TNodeSet.SetAutoSynchronize: autosynchronization not allowed in this nodeset."},
  };
  for (const TCase& c : cases) EXPECT_EQ(ErrorOf(c.Call), c.Text);
  // The refused calls left the set empty and took no reference on the node.
  EXPECT_EQ(set->AllNodesCount(), 0);
  EXPECT_EQ(node->RefCount(), 0);
}

TEST_F(NodeSetTest, SynchronisationSwitches) {
  TNodeSet set(FTree.get());
  set.SetAutoSynchronize(false);
  set.SetAutoSynchronize(true);
  set.SetForceAutoSynchronize(true);
  // While forced, a single Add leaves synchronisation on; after unforcing, the next Add turns it
  // off.
  set.Add(FixtureID(7));  // forced: stays on
  EXPECT_TRUE(set.AutoSynchronize());
  set.SetForceAutoSynchronize(false);
  set.Add(FixtureID(1));
  EXPECT_FALSE(set.AutoSynchronize());

  TNodeSet* internal = set.GetInternalNodeSet();
  // The internal set is made once and the same pointer is returned on later calls.
  EXPECT_EQ(set.GetInternalNodeSet(), internal);
  EXPECT_EQ(internal->ContextString(), "TNodeSet.GetInternalNodeSet");
  // The internal set works on the same tree but never synchronises.
  EXPECT_FALSE(internal->AutoSynchronize());
  EXPECT_EQ(internal->Tree(), FTree.get());
}

TEST_F(NodeSetTest, MovingNodesToAnotherSetKeepsEditedObjectsAndReferences) {
  auto source = TNodeSet::CreateChildren(FTree.get(), FixtureID(5));
  TNodeSet destination(FTree.get());
  TNode* clone = source->CloneNode(source->Get(FixtureID(30001)));
  clone->BeginEdit(true);
  dynamic_cast<TFixtureDoc*>(clone)->FNazwa = "poprawiony";
  // Update leaves the copy modified in the set but not applied to the tree.
  clone->Update();  // modified, not applied
  const std::vector<TGUID> ids = {FixtureID(30000), FixtureID(30001), FixtureID(30002)};
  source->MoveNodes(&ids, &destination, TGUID{});
  EXPECT_EQ(source->AllNodesCount(), kMonthDocs - 3);
  EXPECT_EQ(destination.AllNodesCount(), 3);
  // The edited copy itself moves to the destination, with its owner pointer and its edits.
  EXPECT_EQ(destination.Get(FixtureID(30001)), clone);  // the same object, edits kept
  EXPECT_EQ(clone->NodeSet(), &destination);
  EXPECT_EQ(dynamic_cast<TFixtureDoc*>(clone)->FNazwa, "poprawiony");
  // The reference moves with the node, so the count stays 1 instead of 2 or 0.
  EXPECT_EQ(FTree->GetRefCount(FixtureID(30000)), 1);  // the source's reference became the destination's
  EXPECT_EQ(destination.Count(), 2);  // handed objects are held but not yet shown

  const std::vector<TGUID> notHeld = {FixtureID(30005)};
  // Moving an ID the source does not hold fails; a null list or a null destination is rejected
  // before any lookup.
  EXPECT_EQ(ErrorOf([&] { destination.MoveNodes(&notHeld, source.get(), TGUID{}); }),
            "TNodeSet.MoveNodes: node(s) not found.");
  EXPECT_EQ(ErrorOf([&] { destination.MoveNodes(nullptr, source.get(), TGUID{}); }),
            "TNodeSet.MoveNodes: invalid parameters.");
  EXPECT_EQ(ErrorOf([&] { destination.MoveNodes(&ids, nullptr, TGUID{}); }), "TNodeSet.MoveNodes: invalid parameters.");
  const std::vector<TGUID> none;
  // An empty list is accepted and moves nothing.
  EXPECT_NO_THROW(destination.MoveNodes(&none, source.get(), TGUID{}));

  // Within the set, a new parent is set on the set's own editable copy.
  const std::vector<TGUID> one = {FixtureID(30000)};
  // A move inside one set makes an editable copy with parent 6, while the cached node keeps parent
  // 5.
  destination.MoveNodes(&one, &destination, FixtureID(6));
  TNode* moved = destination.Get(FixtureID(30000));
  EXPECT_TRUE(moved->IsClone());
  EXPECT_TRUE(moved->Editing());
  EXPECT_EQ(moved->ParentID(), FixtureID(6));
  EXPECT_EQ(FTree->GetNode(FixtureID(30000))->ParentID(), FixtureID(5));  // the cache is untouched
  // Cancels the edit so that the copy does not stay open for editing.
  moved->CancelUpdate();
}

TEST_F(NodeSetTest, DestructionGivesBackEveryReferenceAndFreesItsOwnObjects) {
  {
    auto a = TNodeSet::CreateChildren(FTree.get(), FixtureID(2));
    // b holds node 4's subtree shared; clone mode is set afterwards, so only the later Add makes a
    // copy.
    auto b = TNodeSet::CreateAllChildren(FTree.get(), FTree->GetNode(FixtureID(4)));
    b->SetCloneAllNodes(true);
    b->Add(FixtureID(10010));
    EXPECT_EQ(FTree->GetRefCount(FixtureID(10010)), 1);  // a's; b holds a clone
    EXPECT_EQ(FTree->GetRefCount(FixtureID(30000)), 1);
    // The tree counts its live sets, including its own default set; at 763 only that one remains
    // after a and b are destroyed.
    EXPECT_EQ(FTree->NodeSetsCount(), 3);  // with the tree's default set
  }
  EXPECT_EQ(FTree->NodeSetsCount(), 1);
  // Walks every cached node to prove that no set left any reference behind.
  TNodeEnum e;
  int referenced = 0;
  for (TNode* node = FTree->Nodes().GetFirst(e); node; node = FTree->Nodes().GetNext(e))
    if (node->RefCount() != 0) ++referenced;
  EXPECT_EQ(referenced, 0);
}

}  // namespace
}  // namespace kv
