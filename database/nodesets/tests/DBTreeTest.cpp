// The node cache over a page file: finding and loading nodes by ID and path, BLOB fields, locks here and
// elsewhere, references and freeing, moving and copying cached nodes, owned objects, the report of node
// sets left open, and both backends with their texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/EngineTick.h"
#include "engine/NodeRef.h"
#include "engine/OXNExcept.h"
#include "engine/OXNFailures.h"
#include "engine/tests/RegistryFixture.h"
#include "nodesets/DBTree.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/tests/NodeSetFixture.h"
#include "vx/VXAnsiStrings.h"

namespace kv {
namespace {

using test::ErrorOf;
using test::FixtureID;
using test::TFixtureDoc;
using test::TFixtureFolder;
using test::TFixtureInvoice;

class DBTreeTest : public test::NodeSetFixture {};

std::vector<TGUID> ChildIDs(TNode* node) {
  std::vector<TGUID> ids;
  for (int i = 0; i < node->ChildCount(); ++i) ids.push_back(node->GetChildID(i));
  return ids;
}

TEST_F(DBTreeTest, OpeningLoadsTheRootsAndGetNodeCachesWhatItLoads) {
  ASSERT_EQ(FTree->Roots().Count(), 2);
  EXPECT_EQ(FTree->Roots().GetNode(0)->Key(), "Firma");
  EXPECT_EQ(FTree->Roots().GetNode(1)->Key(), "Archiwum");
  EXPECT_EQ(FTree->Nodes().Count(), 2);

  EXPECT_EQ(FTree->GetRefCount(FixtureID(5)), -1);
  TNode* month = FTree->GetNode(FixtureID(5), false, false);
  ASSERT_NE(month, nullptr);
  EXPECT_EQ(month->Key(), "Styczeń");
  EXPECT_TRUE(month->Loaded());
  EXPECT_EQ(dynamic_cast<TFixtureFolder*>(month) != nullptr, true);
  EXPECT_EQ(month->ChildCount(), kMonthDocs);
  EXPECT_EQ(FTree->GetNode(FixtureID(5), false, false), month);  // one instance per node
  EXPECT_EQ(FTree->GetRefCount(FixtureID(5)), 0);
  EXPECT_EQ(FTree->Nodes().Count(), 3);

  auto* doc = dynamic_cast<TFixtureInvoice*>(FTree->GetNode(FixtureID(10001), true, false));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->FNazwa, "dokument 1");
  EXPECT_EQ(doc->FKwota, 1.0);
  EXPECT_EQ(FTree->GetRefCount(FixtureID(10001)), 1);
  FTree->Release(FixtureID(10001));
  EXPECT_EQ(FTree->GetRefCount(FixtureID(10001)), 0);
  FTree->Release(doc);  // never below zero
  EXPECT_EQ(doc->RefCount(), 0);
}

TEST_F(DBTreeTest, MissingNodesGiveNilOrRaiseAndNewNodesOfNodeSetsAreFound) {
  const TGUID missing = FixtureID(99999);
  EXPECT_EQ(FTree->GetNode(missing, false, true), nullptr);
  EXPECT_FALSE(FTree->Exists(missing));
  EXPECT_THROW(FTree->GetNode(missing, false, false), OXNNodeNotFoundException);
  EXPECT_EQ(ErrorOf([&] { FTree->GetNode(missing); }), "TBaseDBTree.LoadNodes: węzeł nie odnaleziony.");
  EXPECT_EQ(ErrorOf([&] { FTree->LoadNode(missing, 0); }), "TBaseDBTree.LoadNode: node not found.");
  EXPECT_EQ(FTree->LoadNode(missing, 0, nullptr, nullptr, true), nullptr);

  // A node made in a node set and not applied yet is found with do-not-throw only.
  TNodeSet set(FTree.get());
  TNode* parent = FTree->GetNode(FixtureID(6));
  TNode* fresh = TNode::Create(TFixtureDoc::StaticClass(), set, &missing, "nowy", parent);
  EXPECT_EQ(FTree->GetNode(missing, false, true), fresh);
  EXPECT_TRUE(FTree->Exists(missing));
  EXPECT_THROW(FTree->GetNode(missing, false, false), OXNNodeNotFoundException);
}

TEST_F(DBTreeTest, KeyPathsWalkTheCacheAndLoadWhatIsMissing) {
  TNode* month = FTree->GetNode("Firma/2026/Styczeń", false, false);
  ASSERT_NE(month, nullptr);
  EXPECT_EQ(month->ID(), FixtureID(5));
  EXPECT_EQ(FTree->GetNode("Firma/2026/Styczeń", false, false), month);
  TNode* doc = FTree->GetNode(month, "m3", true, false);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->ID(), FixtureID(30003));
  EXPECT_EQ(doc->RefCount(), 1);
  TNode* firma = FTree->GetNode(FixtureID(1));
  EXPECT_EQ(FTree->GetNode(firma, "2026/Luty", false, false)->ID(), FixtureID(6));
  EXPECT_EQ(FTree->GetNode(firma, "Dokumenty/d0007", false, false)->ID(), FixtureID(10007));

  EXPECT_EQ(FTree->GetNode("Firma/2026/Marzec", false, true), nullptr);
  EXPECT_EQ(FTree->GetNode("Nikt", false, true), nullptr);
  EXPECT_EQ(ErrorOf([&] { FTree->GetNode("Firma/Brak", false, false); }), "TBaseDBTree.LoadNodes: node not found.");
  EXPECT_EQ(ErrorOf([&] { FTree->GetNode(firma, "/2026", false, true); }),
            "TBaseDBTree.GetNode: invalid relative path");
}

TEST_F(DBTreeTest, GetParentWalksUpFromTheNodeItself) {
  TNode* doc = FTree->GetNode("Firma/2026/Styczeń/m1", false, false);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(FTree->GetParent(doc, &TFixtureFolder::StaticClass(), true)->ID(), FixtureID(5));
  EXPECT_EQ(FTree->GetParent(doc, &TFixtureDoc::StaticClass(), true), doc);
  EXPECT_EQ(FTree->GetParent(FixtureID(30001), &TNode::StaticClass(), true), doc);
  EXPECT_EQ(FTree->GetParent(doc, &TFixtureInvoice::StaticClass(), false), nullptr);
  EXPECT_EQ(ErrorOf([&] { FTree->GetParent(doc, &TFixtureInvoice::StaticClass(), true); }),
            "TBaseDBTree.GetParent: rodzic nie odnaleziony.");
}

TEST_F(DBTreeTest, LoadingWithChildrenLevelsFillsTheCacheAndTheLists) {
  std::vector<TNode*> loaded;
  TGUIDCollection traversed;
  TNode* year = FTree->LoadNode(FixtureID(4), -1, &loaded, &traversed);
  ASSERT_NE(year, nullptr);
  // 2026, Styczeń, Luty and the month's documents, all now cached.
  EXPECT_EQ(loaded.size(), 3u + kMonthDocs);
  EXPECT_EQ(traversed.Count(), 3 + kMonthDocs);
  for (int i = 0; i < kMonthDocs; ++i) EXPECT_NE(FTree->GetRefCount(FixtureID(30000 + i)), -1);

  // Cached nodes are not asked for again; not-found ones are listed when a list is given.
  loaded.clear();
  TGUIDCollection notFound;
  FTree->LoadNodes({FixtureID(5), FixtureID(99998)}, 0, &loaded, &notFound);
  EXPECT_TRUE(loaded.empty());
  ASSERT_EQ(notFound.Count(), 1);
  EXPECT_EQ(*notFound.Get(0), FixtureID(99998));
  EXPECT_EQ(ErrorOf([&] { FTree->LoadNodes({FixtureID(99998)}, 0); }), "TBaseDBTree.LoadNodes: węzeł nie odnaleziony.");

  // By node references: the nodes they name (nil ones skipped) are loaded and the references read them.
  OXNNodeRef first, nil, second;
  first.LoadID(FixtureID(30000));
  second.LoadID(FixtureID(6));
  FTree->FreeAllNodes();
  loaded.clear();
  FTree->LoadNodes({&first, &nil, &second}, 0, &loaded);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_NE(FTree->GetRefCount(FixtureID(30000)), -1);
  EXPECT_EQ(FTree->GetNode(first, false, false)->ID(), FixtureID(30000));
}

TEST_F(DBTreeTest, UnregisteredNodeClassIsRefusedWithItsID) {
  AddNodes({{FixtureID(40000), FixtureID(7), 9999, "obcy", {}, 0, {}}});
  EXPECT_EQ(ErrorOf([&] { FTree->GetNode(FixtureID(40000)); }),
            "TBaseDBTree.LoadNodes: nie zarejestrowana klasa węzła, ID: 9999");
  EXPECT_EQ(FTree->GetRefCount(FixtureID(40000)), -1);
}

TEST_F(DBTreeTest, BlobFieldsAreFetchedUnderTheirStorageKeyAndShareWithTheCachedNode) {
  auto* doc = dynamic_cast<TFixtureDoc*>(FTree->GetNode(FixtureID(30000)));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->FSkan.DataLen(), 300u);  // came with the node
  FTree->LoadBlobField(doc->FSkan);      // loaded: nothing to do

  // A content dropped by the cache is fetched again through the engine's loader.
  doc->FSkan.SetFieldLoaded(false);
  EXPECT_EQ(doc->FSkan.DataLen(), 300u);
  EXPECT_EQ(doc->FSkan.Data()[299], 'x');

  // A field the storage does not hold arrives empty and loaded.
  auto* other = dynamic_cast<TFixtureDoc*>(FTree->GetNode(FixtureID(30001)));
  other->FSkan.SetFieldLoaded(false);
  FTree->LoadBlobField(other->FSkan);
  EXPECT_TRUE(other->FSkan.FieldLoaded());
  EXPECT_EQ(other->FSkan.DataLen(), 0u);

  // A clone's fetch also fills the cached node's field.
  doc->FSkan.SetFieldLoaded(false);
  TNodeSet set(FTree.get());
  set.SetCloneAllNodes(true);
  auto* clone = dynamic_cast<TFixtureDoc*>(set.Add(doc));
  ASSERT_NE(clone, doc);
  EXPECT_FALSE(clone->FSkan.FieldLoaded());
  EXPECT_EQ(clone->FSkan.DataLen(), 300u);
  EXPECT_TRUE(doc->FSkan.FieldLoaded());
  EXPECT_EQ(doc->FSkan.GetBytes(), clone->FSkan.GetBytes());
}

TEST_F(DBTreeTest, LocksAreHeldByOneNodeSetAndReachTheStorage) {
  TNodeSet a(FTree.get()), b(FTree.get());
  const TGUID id = FixtureID(10002);
  FTree->LockNode(id, &a);
  EXPECT_TRUE(FTree->IsLocked(id));
  EXPECT_TRUE(FTree->Storage()->IsLocked(id));
  EXPECT_NO_THROW(FTree->LockNode(id, &a));  // already this set's
  try {
    FTree->LockNode(id, &b);
    FAIL() << "locked twice";
  } catch (const OXNLockFailedException& e) {
    EXPECT_EQ(e.MessageHeader(), "TBaseDBTree.LockNodes: one or more nodes are locked by another nodeset.");
  }
  bool isLocal = false;
  TNodeSet* holder = nullptr;
  std::string user, system;
  ASSERT_TRUE(FTree->GetLockDetails(id, isLocal, holder, user, system));
  EXPECT_TRUE(isLocal);
  EXPECT_EQ(holder, &a);

  // The storage refuses a node it does not know: the reply's lists come with the exception.
  try {
    FTree->LockNodes(std::vector<TGUID>{FixtureID(10003)}, &b);
    FTree->LockNodes(std::vector<TVID>{TVID{FixtureID(99997), 1}}, &b, false);
    FAIL() << "unknown node locked";
  } catch (const OXNLockFailedException& e) {
    EXPECT_EQ(e.MessageHeader(), "TBaseDBTree.LockNodes");
    EXPECT_EQ(e.UnknownNodes().Count(), 1);
  }
  EXPECT_EQ(FTree->LocalLockHolder(FixtureID(10003)), &b);
  EXPECT_EQ(FTree->LocalLockHolder(FixtureID(99997)), nullptr);

  FTree->UnLockNodes(&a);
  EXPECT_FALSE(FTree->IsLocked(id));
  EXPECT_FALSE(FTree->Storage()->IsLocked(id));
  EXPECT_FALSE(FTree->GetLockDetails(id, isLocal, holder, user, system));
  FTree->UnLockNodes(std::vector<TGUID>{id});  // not locked here: nothing is sent
  FTree->UnLockAllNodes();
  EXPECT_TRUE(FTree->LockedNodes().empty());
  EXPECT_FALSE(FTree->Storage()->IsLocked(FixtureID(10003)));
}

TEST_F(DBTreeTest, LockNoticesRecordAndForgetLocksOfOtherProcesses) {
  OXNMessage notice;
  TGUIDCollection locked;
  locked.Add(FixtureID(1));
  locked.Add(FixtureID(2));
  TVXAnsiStringList descs;
  descs.Add("KSIEGOWA-PC:anna");
  descs.Add("SERWER:jan:kowalski");
  notice.Params().AddGUIDCollection("LockedNodes", locked);
  notice.Params().AddStringList("LockedNodesdesc", descs);
  FTree->NodesLocked(notice);

  bool isLocal = true;
  TNodeSet* holder = nullptr;
  std::string user, system;
  ASSERT_TRUE(FTree->GetLockDetails(FixtureID(1), isLocal, holder, user, system));
  EXPECT_FALSE(isLocal);
  EXPECT_EQ(system, "KSIEGOWA-PC");
  EXPECT_EQ(user, "anna");
  ASSERT_TRUE(FTree->GetLockDetails(FixtureID(2), isLocal, holder, user, system));
  EXPECT_EQ(system, "SERWER");
  EXPECT_EQ(user, "jan:kowalski");  // split at the first colon
  EXPECT_FALSE(FTree->IsLocked(FixtureID(1)));  // IsLocked answers for this process

  OXNMessage release;
  TGUIDCollection unlocked;
  unlocked.Add(FixtureID(1));
  release.Params().AddGUIDCollection("UnLockedNodes", unlocked);
  FTree->NodesLocked(release);
  EXPECT_FALSE(FTree->GetLockDetails(FixtureID(1), isLocal, holder, user, system));
  EXPECT_EQ(FTree->RemoteLocks().size(), 1u);
}

TEST_F(DBTreeTest, FreeingTakesOnlyIdleUnreferencedUnlockedNodes) {
  TNodeSet set(FTree.get());
  TNode* referenced = FTree->GetNode(FixtureID(10010), true, false);
  FTree->GetNode(FixtureID(10011));
  FTree->GetNode(FixtureID(10012));
  FTree->LockNode(FixtureID(10012), &set);
  const std::vector<TGUID> ids = {FixtureID(10010), FixtureID(10011), FixtureID(10012)};

  FTree->FreeNodes(ids);  // just used: none is idle long enough
  EXPECT_EQ(FTree->GetRefCount(FixtureID(10011)), 0);
  FTree->SetNodeTimeOut(-1);
  FTree->FreeNodes(ids);
  EXPECT_EQ(FTree->GetRefCount(FixtureID(10011)), -1);
  EXPECT_EQ(FTree->GetRefCount(FixtureID(10010)), 1);
  EXPECT_EQ(FTree->GetRefCount(FixtureID(10012)), 0);
  EXPECT_EQ(referenced->Key(), "d0010");
  // Freed nodes come back from the storage on the next look-up.
  EXPECT_EQ(FTree->GetNode(FixtureID(10011))->Key(), "d0011");

  FTree->FreeNode(FixtureID(7), true);  // a root leaves the roots
  EXPECT_EQ(FTree->Roots().Count(), 1);
  FTree->UnLockAllNodes();
  FTree->FreeAllNodes();
  EXPECT_EQ(FTree->Nodes().Count(), 0);
  EXPECT_EQ(FTree->Roots().Count(), 0);
}

TEST_F(DBTreeTest, CachedChildrenAreRememberedUntilTheListChangesOrANodeLeavesTheCache) {
  TNode* docs = FTree->GetNode(FixtureID(2));
  const int count = docs->ChildCount();
  ASSERT_GT(count, 3);
  auto expectCurrent = [&](const std::vector<TNode*>& nodes) {
    ASSERT_EQ(nodes.size(), static_cast<size_t>(docs->ChildCount()));
    for (int i = 0; i < docs->ChildCount(); ++i) {
      std::vector<TNode*> one;
      FTree->FindCached({docs->GetChildID(i)}, one);
      EXPECT_EQ(nodes[static_cast<size_t>(i)], one[0]) << i;
    }
  };
  std::vector<TNode*> nodes;
  FTree->CachedChildren(*docs, nodes);
  expectCurrent(nodes);
  for (int i = 0; i < count; ++i) docs->GetChild(i);
  FTree->CachedChildren(*docs, nodes);
  expectCurrent(nodes);
  std::vector<TNode*> again;
  FTree->CachedChildren(*docs, again);  // the remembered walk
  EXPECT_EQ(again, nodes);
  // A child leaves the cache: the walk gives no pointer to it.
  FTree->SetNodeTimeOut(-1);
  const TGUID freed = docs->GetChildID(1);
  FTree->FreeNodes({freed});
  ASSERT_EQ(FTree->GetRefCount(freed), -1);
  FTree->CachedChildren(*docs, again);
  EXPECT_EQ(again[1], nullptr);
  expectCurrent(again);
  // The list changes: a child moved away leaves the walk.
  FTree->GetNode(freed);
  FTree->CachedChildren(*docs, again);
  expectCurrent(again);
  FTree->MoveNode(docs->GetChildID(0), docs->ID(), FixtureID(3));
  FTree->CachedChildren(*docs, again);
  EXPECT_EQ(again.size(), static_cast<size_t>(count - 1));
  expectCurrent(again);
}

TEST_F(DBTreeTest, ARememberedWalkKeepsItsNodesFromAgeingOut) {
  TNode* docs = FTree->GetNode(FixtureID(2));
  std::vector<TGUID> ids;
  for (int i = 0; i < docs->ChildCount(); ++i) {
    docs->GetChild(i);
    ids.push_back(docs->GetChildID(i));
  }
  std::vector<TNode*> nodes;
  FTree->CachedChildren(*docs, nodes);  // remembered from here on
  FTree->SetNodeTimeOut(5);
  const int32_t before = EngineTick.load();
  // Much later, the remembered walk stamps its nodes again, and a second walk in the same tick keeps them.
  EngineTick.fetch_add(100);
  FTree->CachedChildren(*docs, nodes);
  FTree->CachedChildren(*docs, nodes);
  for (TNode* node : nodes) EXPECT_GE(node->LastAccessTime(), before + 100);
  FTree->FreeNodes(ids);
  for (const TGUID& id : ids) EXPECT_EQ(FTree->GetRefCount(id), 0);
  // Without a walk they age out.
  EngineTick.fetch_add(100);
  FTree->FreeNodes(ids);
  for (const TGUID& id : ids) EXPECT_EQ(FTree->GetRefCount(id), -1);
}

TEST_F(DBTreeTest, MovingACachedNodeChangesBothChildListsOnce) {
  TNode* docs = FTree->GetNode(FixtureID(2));
  TNode* invoices = FTree->GetNode(FixtureID(3));
  const TGUID id = FixtureID(10005);
  TNode* doc = FTree->GetNode(id);
  FTree->MoveNode(id, docs->ID(), invoices->ID());
  EXPECT_EQ(doc->ParentID(), invoices->ID());
  EXPECT_FALSE(docs->ChildExists(id));
  auto list = ChildIDs(invoices);
  EXPECT_EQ(std::count(list.begin(), list.end(), id), 1);
  FTree->SwapParents(id, docs->ID(), invoices->ID());  // already there: stays once
  list = ChildIDs(invoices);
  EXPECT_EQ(std::count(list.begin(), list.end(), id), 1);

  FTree->MoveNode(id, invoices->ID(), TGUID{});  // to the roots
  EXPECT_FALSE(invoices->ChildExists(id));
  EXPECT_EQ(FTree->Roots().GetIndex(id), 2);
  FTree->MoveNode(id, TGUID{}, TGUID{});  // both null: nothing
  EXPECT_EQ(FTree->Roots().Count(), 3);
  FTree->RemoveNode(id);  // drops it from the roots and the cache
  EXPECT_EQ(FTree->Roots().Count(), 2);
  EXPECT_EQ(FTree->GetRefCount(id), -1);
}

TEST_F(DBTreeTest, CopyAndCreateNodeDuplicateContent) {
  auto* month = FTree->GetNode(FixtureID(5));
  std::unique_ptr<TNode> copy = FTree->CreateNode(month);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), month);
  EXPECT_EQ(&copy->ClassType(), &TFixtureFolder::StaticClass());
  EXPECT_EQ(copy->ID(), month->ID());
  EXPECT_EQ(copy->Key(), "Styczeń");
  EXPECT_TRUE(copy->Loaded());
  EXPECT_FALSE(copy->IsClone());
  EXPECT_EQ(copy->ChildCount(), kMonthDocs);
  copy.reset();

  auto* source = dynamic_cast<TFixtureDoc*>(FTree->GetNode(FixtureID(10004)));
  TFixtureDoc target(FTree.get());
  TFixtureDoc* dest = &target;
  FTree->CopyNode(source, dest, false);
  EXPECT_EQ(dest->ID(), source->ID());
  EXPECT_EQ(dest->FNazwa, "dokument 4");
  EXPECT_EQ(dest->FKwota, 4.0);
  EXPECT_FALSE(dest->Editing());

  EXPECT_EQ(ErrorOf([&] { FTree->CopyNode(nullptr, dest, false); }), "TBaseDBTree.CopyNode: nie podano węzłów.");
  EXPECT_EQ(ErrorOf([&] { FTree->CreateNode(nullptr); }), "TBaseDBTree.CreateNode: node not specified.");
}

struct TFakeOwned : IDBOwned {
  TBaseDBTree* Owner = nullptr;
  std::vector<std::string>* Log;
  std::string Name;
  bool LeaveOnClose = false;
  TRegistration Registration;
  TFakeOwned(std::vector<std::string>* log, std::string name) : Log(log), Name(std::move(name)) {}
  TBaseDBTree* GetDBOwner() override { return Owner; }
  void SetDBOwner(TBaseDBTree* tree) override {
    Log->push_back(Name + " owner " + (tree ? "tree" : "nil"));
    Registration.Reset();
    Owner = tree;
    if (tree) Registration = tree->AddDBOwned(this);
  }
  void DatabaseClosed(bool failure) override {
    Log->push_back(Name + (failure ? " closed failure" : " closed"));
    if (LeaveOnClose) SetDBOwner(nullptr);
  }
};

TEST_F(DBTreeTest, ClosingNotifiesOwnedObjectsFromTheLast) {
  std::vector<std::string> log;
  TFakeOwned first(&log, "a"), second(&log, "b");
  first.SetDBOwner(FTree.get());
  second.SetDBOwner(FTree.get());
  second.LeaveOnClose = true;
  log.clear();
  FTree->SendDBClosedNotification(true);
  EXPECT_EQ(log, (std::vector<std::string>{"b closed failure", "b owner nil", "a closed failure", "a owner nil"}));
  EXPECT_EQ(FTree->DBOwnedCount(), 0);
}

// A database window's registration may outlive the tree; the tree keeps each object once, and the latest
// handle owns the registration.
TEST_F(DBTreeTest, OwnedObjectsRegisterOnceAndTheirHandlesOutliveTheTree) {
  std::vector<std::string> log;
  TFakeOwned window(&log, "w");
  window.SetDBOwner(FTree.get());
  EXPECT_EQ(FTree->DBOwnedCount(), 1);
  {
    const TRegistration again = FTree->AddDBOwned(&window);
    EXPECT_EQ(FTree->DBOwnedCount(), 1);
  }
  EXPECT_EQ(FTree->DBOwnedCount(), 0);
  window.SetDBOwner(FTree.get());
  FTree->RemoveDBOwned(&window);
  EXPECT_EQ(FTree->DBOwnedCount(), 0);
  window.SetDBOwner(FTree.get());
  FTree.reset();
  EXPECT_FALSE(window.Registration.ListAlive());
  window.Registration.Reset();  // the tree is gone: nothing is touched
}

TEST_F(DBTreeTest, NodeSetsLeftOpenAreReportedAndSurviveTheTree) {
  std::vector<std::string> captions, texts;
  FTree->SetMessageSink([&](const std::string& c, const std::string& t) {
    captions.push_back(c);
    texts.push_back(t);
  });
  FTree->SetReportOpenNodeSets(true);
  auto named = std::make_unique<TNodeSet>(FTree.get());
  named->SetContextString("TWSFirma.Open");
  auto filtered = std::make_unique<TNodeSet>(FTree.get(), &TFixtureDoc::StaticClass());
  auto bare = TNodeSet::CreateChildren(FTree.get(), FixtureID(5));
  filtered->Add(FixtureID(30002));
  FTree.reset();
  ASSERT_EQ(captions, std::vector<std::string>{"Error"});
  EXPECT_EQ(texts[0],
            "TBaseDBTree.Destroy: 3 nodeset(s) not freed: \n 1: Context: TWSFirma.Open\n 2: ClassFilter: "
            "TFixtureDoc\n 3: NO INFO");
  EXPECT_EQ(filtered->Tree(), nullptr);
  EXPECT_EQ(filtered->AllNodesCount(), 0);
  named.reset();  // the sets go after their tree without touching it
  filtered.reset();
  bare.reset();
}

// Node sets left open while the database closes: one holding stored nodes under an index, one whose new
// node was applied (the cache's node since), one editing a clone under a lock, and the tree's default set,
// which made a section. They let go of everything, stand empty over the closed database and raise its text
// on loading; the database opened again fills them, and the tree is destroyed under them without touching
// a freed node.
TEST_F(DBTreeTest, NodeSetsLeftOpenAcrossACloseLetGoOfTheirNodes) {
  FTree->CreateRootSection("Sekcja", &TFixtureFolder::StaticClass());
  auto month = TNodeSet::CreateChildren(FTree.get(), FixtureID(5));
  TIndex& byName = TIndex::Create(*month, "ByNazwa", "Nazwa", false, false);
  auto made = std::make_unique<TNodeSet>(FTree.get());
  TNode::Create(TFixtureDoc::StaticClass(), *made, nullptr, "nowy", FTree->GetNode(FixtureID(6)));
  made->ApplyUpdates(true);
  auto edited = std::make_unique<TNodeSet>(FTree.get());
  edited->Add(FixtureID(30001));
  edited->BeginEdit(FixtureID(30001))->SetAnsiString("Nazwa", "niezapisany");
  ASSERT_EQ(month->Count(), kMonthDocs);
  ASSERT_EQ(byName.Count(), kMonthDocs);
  ASSERT_EQ(made->AllNodesCount(), 1);
  ASSERT_TRUE(edited->Modified());

  FTree->CloseDatabase();
  for (TNodeSet* set : {month.get(), made.get(), edited.get(), FTree->GetDefaultNodeSet()}) {
    EXPECT_EQ(set->Tree(), FTree.get());
    EXPECT_EQ(set->AllNodesCount(), 0);
    EXPECT_EQ(set->Count(), 0);
    EXPECT_FALSE(set->Modified());
  }
  EXPECT_EQ(FTree->Nodes().Count(), 0);
  EXPECT_TRUE(FTree->LockedNodes().empty());
  EXPECT_EQ(ErrorOf([&] { month->Add(FixtureID(30002)); }), "TServerDBTree.XLoadNodes: open database first.");

  FTree->OpenLocalDatabase(FPath);
  EXPECT_EQ(dynamic_cast<TFixtureDoc&>(*edited->Add(FixtureID(30001))).FNazwa, "styczeń");  // the change was dropped
  EXPECT_NO_THROW(edited->BeginEdit(FixtureID(30001)));  // locked afresh in the database opened
  edited->CancelUpdates(true);
  month->Add(FixtureID(30002));
  EXPECT_EQ(byName.Nodes().ToArray(), std::vector<TGUID>{FixtureID(30002)});
  FTree->CloseDatabase();
  FTree.reset();
  EXPECT_EQ(month->Tree(), nullptr);
  month.reset();
  made.reset();
  edited.reset();
}

TEST_F(DBTreeTest, NoReportWithoutTheFlag) {
  int calls = 0;
  FTree->SetMessageSink([&](const std::string&, const std::string&) { ++calls; });
  FTree->SetReportOpenNodeSets(false);
  auto set = std::make_unique<TNodeSet>(FTree.get());
  FTree.reset();
  EXPECT_EQ(calls, 0);
}

// ---- the backends ----------------------------------------------------------------------------------------------

TEST(DBTreeBackends, EveryOperationWithoutStorageOrConnectionRaisesItsText) {
  TEngineScope engine;
  TServerDBTree server;
  TDataPacket packet;
  OXNParams params;
  OXNMessage message;
  int major = 0, minor = 0;
  struct TCase {
    std::function<void()> Call;
    std::string Text;
  };
  const std::vector<TCase> serverCases = {
      {[&] { server.XLoadNodes(std::vector<TGUID>{}, nullptr); }, "TServerDBTree.XLoadNodes: open database first."},
      {[&] { server.XLoadRootNodes(nullptr); }, "TServerDBTree.XLoadRootNodes: open database first."},
      {[&] { server.XLoadBlobField(params); }, "TServerDBTree.XLoadBlobField: baza danych nie jest otwarta."},
      {[&] { server.XLoadNodes(std::string("a/b"), params); }, "TServerDBTree.XLoadNodes: baza danych nie jest otwarta."},
      {[&] { server.XFreeNodes({}); }, "TServerDBTree.XFreeNodes: open database first."},
      {[&] { server.XLockNodes({}); }, "TServerDBTree.XLockNodes: open database first."},
      {[&] { server.XUnlockNodes({}); }, "TServerDBTree.XUnlockNodes: open database first."},
      {[&] { server.XApplyUpdates(packet, true); }, "TServerDBTree.XApplyUpdates: open database first."},
      {[&] { server.XApplyUpdates(message); }, "TServerDBTree.XApplyUpdates: open database first."},
  };
  for (const TCase& c : serverCases) EXPECT_EQ(ErrorOf(c.Call), c.Text);
  EXPECT_TRUE(server.Connected());
  server.GetServerVersion(major, minor);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 0);
  EXPECT_NO_THROW(server.CloseDatabase());  // nothing open: nothing to do
  // Loading goes to the backend, which raises; locking and unlocking skip a missing backend silently
  // only when it says it is not connected.
  EXPECT_EQ(ErrorOf([&] { server.GetNode(FixtureID(1)); }), "TServerDBTree.XLoadNodes: open database first.");

  EXPECT_EQ(ErrorOf([] { TClientDBTree(nullptr, 0); }), "TClientDBTree.XLoadRootNodes: not connected to server.");
}

// A connection that answers from a page file of this process, as a server would.
class TFakeConnection : public TConnection {
 public:
  explicit TFakeConnection(TStorageTree* storage) : FStorage(storage) {}
  bool Active() const override { return IsActive; }
  bool Failed() const override { return IsFailed; }
  OXNMessagePtr LoadNodes(const std::vector<TGUID>& ids, const OXNParams* params, bool ignore) override {
    Log.push_back("LoadNodes");
    return FStorage->LoadNodes(ids, params ? *params : FEmpty, ignore);
  }
  OXNMessagePtr LoadRootNodes(const OXNParams* params) override {
    Log.push_back("LoadRootNodes");
    return FStorage->LoadRootNodes(params ? *params : FEmpty);
  }
  OXNMessagePtr LoadBlobField(const OXNParams& params) override { return FStorage->LoadBlobField(params); }
  OXNMessagePtr LoadNodesByPath(const std::string& path, const OXNParams& params, bool) override {
    Log.push_back("LoadNodesByPath " + path);
    OXNParams request;
    request.AddAnsiString("Path", path);
    request.Append(params);
    return FStorage->LoadNodesByPath(request);
  }
  OXNMessagePtr FreeNodes(const std::vector<TGUID>& ids) override { return FStorage->FreeNodes(ids); }
  OXNMessagePtr Lock(const std::vector<TVID>& vids) override {
    Log.push_back("Lock");
    return FStorage->Lock(vids);
  }
  OXNMessagePtr UnLock(const std::vector<TGUID>& ids) override {
    Log.push_back("UnLock");
    return FStorage->UnLock(ids);
  }
  OXNMessagePtr ApplyUpdates(TDataPacket&, bool) override { return nullptr; }
  OXNMessagePtr SendRequest(OXNMessage&) override { return nullptr; }
  void GetServerVersion(int& major, int& minor) override {
    major = 3;
    minor = 7;
  }
  bool IsActive = true;
  bool IsFailed = false;
  std::vector<std::string> Log;

 private:
  TStorageTree* FStorage;
  const OXNParams FEmpty;
};

TEST_F(DBTreeTest, ClientTreeForwardsToItsConnectionAndRaisesWithoutOne) {
  // The connection has the page file to itself, as a server would.
  FTree->CloseDatabase();
  TStorageTree storage("books", FPath);
  storage.SetSaveInterval(0);
  TFakeConnection connection(&storage);
  TClientDBTree client(&connection, 1);
  EXPECT_EQ(connection.Log, std::vector<std::string>{"LoadRootNodes"});
  EXPECT_EQ(client.Roots().Count(), 2);
  EXPECT_EQ(client.Nodes().Count(), 2 + 3);  // the roots and Firma's children
  EXPECT_EQ(client.GetNode("Firma/Faktury/f010", false, false)->ID(), FixtureID(20010));
  int major = 0, minor = 0;
  client.GetServerVersion(major, minor);
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 7);

  TNodeSet set(&client);
  EXPECT_TRUE(client.Connected());
  connection.IsFailed = true;
  EXPECT_FALSE(client.Connected());
  connection.Log.clear();
  client.LockNode(FixtureID(20010), &set);  // not connected: skipped
  EXPECT_TRUE(connection.Log.empty());
  EXPECT_FALSE(client.IsLocked(FixtureID(20010)));
  connection.IsFailed = false;
  client.LockNode(FixtureID(20010), &set);
  EXPECT_EQ(connection.Log, std::vector<std::string>{"Lock"});
  client.UnLockAllNodes();

  client.SetConnection(nullptr);
  TDataPacket packet;
  OXNParams params;
  OXNMessage message;
  struct TCase {
    std::function<void()> Call;
    std::string Text;
  };
  const std::vector<TCase> cases = {
      {[&] { client.XLoadNodes(std::vector<TGUID>{}, nullptr); }, "TClientDBTree.XLoadNodes: not connected to server."},
      {[&] { client.XLoadRootNodes(nullptr); }, "TClientDBTree.XLoadRootNodes: not connected to server."},
      {[&] { client.XLoadBlobField(params); }, "TClientDBTree.XLoadBlobField: nie połączony z serwerem."},
      {[&] { client.XLoadNodes(std::string("a"), params); }, "TClientDBTree.XLoadNodes: nie połączony z serwerem."},
      {[&] { client.XFreeNodes({}); }, "TClientDBTree.XFreeNodes: not connected to server."},
      {[&] { client.XLockNodes({}); }, "TClientDBTree.XLockNodes: not connected to server."},
      {[&] { client.XUnlockNodes({}); }, "TClientDBTree.XUnlockNodes: not connected to server."},
      {[&] { client.XApplyUpdates(packet, false); }, "TClientDBTree.XApplyUpdates: not connected to server."},
      {[&] { client.XApplyUpdates(message); }, "TClientDBTree.XApplyUpdates: not connected to server."},
      {[&] { client.XGetServerVersion(major, minor); }, "TClientDBTree.XGetServerVersion: not connected to server."},
  };
  for (const TCase& c : cases) EXPECT_EQ(ErrorOf(c.Call), c.Text);
  EXPECT_FALSE(client.Connected());
}

TEST_F(DBTreeTest, OpeningAServerTreeAgainGivesTheFirstDatabaseBack) {
  FTree->GetNode(FixtureID(10000));
  EXPECT_GT(FTree->Nodes().Count(), 2);
  // The same file again: the first open is given back first, or the page file would refuse a second opener.
  ASSERT_NO_THROW(FTree->OpenLocalDatabase(FPath));
  EXPECT_EQ(FTree->Nodes().Count(), 2);

  // Another database by name in the folder: a new, empty one.
  FTree->OpenDatabase("inna");
  EXPECT_EQ(FTree->Storage()->DatabaseName(), "inna");
  EXPECT_EQ(FTree->Roots().Count(), 0);
  EXPECT_EQ(FTree->GetNode(FixtureID(1), false, true), nullptr);
  FTree->CloseDatabase();
  EXPECT_EQ(FTree->Storage(), nullptr);
  // The first file is free again.
  { TStorageTree reopened("books", FPath); }
  FTree->CloseLocalDatabase();  // nothing open: nothing happens
}

TEST_F(DBTreeTest, ServerTreeRepliesBecomeTheLastReplyAndCarryTheRecoveryMode) {
  // A new node referring to a node that does not exist: refused, unless the tree is in recovery mode.
  auto packetWithDanglingRef = [](TDataPacket& packet, uint32_t n) {
    packet.Clear();
    packet.BeginNode(FixtureID(n), "ref");
    OXNNodeHeader* h = packet.GetCurrentNode();
    h->Parent = FixtureID(7);
    h->ClassID = test::kFixtureDocClassID;
    h->Version = 1;
    packet.WriteNodeRef("R", FixtureID(99990));
    packet.EndNode();
  };
  TDataPacket packet;
  packetWithDanglingRef(packet, 50000);
  OXNMessage* reply = FTree->XApplyUpdates(packet, false);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->Code(), OXNReply::UpdateFailed);
  EXPECT_EQ(FTree->LastResponseCode(), OXNReply::UpdateFailed);
  EXPECT_EQ(FTree->LastResponseSource(), reply->ErrorSource());
  EXPECT_FALSE(FTree->LastResponseDescription().empty());
  EXPECT_EQ(FTree->LastResponseMessage(), reply);

  FTree->SetRecoveryMode(true);
  packetWithDanglingRef(packet, 50001);
  reply = FTree->XApplyUpdates(packet, false);
  EXPECT_EQ(reply->Code(), 0) << reply->ErrorDescription();
  EXPECT_EQ(FTree->LastResponseCode(), 0);
  EXPECT_TRUE(FTree->Storage()->Exists(FixtureID(50001)));
}

// Granted locks share one kept OK reply; a refusal between them is the storage's own reply, and each is the
// last reply in turn.
TEST_F(DBTreeTest, ServerTreeLockRepliesAreTheStoragesRepliesInTurn) {
  auto expectGranted = [&](OXNMessage* reply) {
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->Code(), OXNReply::OK);
    EXPECT_EQ(reply->ErrorSource(), "Lock");
    EXPECT_EQ(reply->ErrorDescription(), "OK");
    EXPECT_EQ(FTree->LastResponseMessage(), reply);
    EXPECT_EQ(FTree->LastResponseCode(), OXNReply::OK);
    EXPECT_EQ(FTree->LastResponseSource(), "Lock");
  };
  auto vid = [&](uint32_t n) {
    TNode* node = FTree->GetNode(FixtureID(n), false, false);
    return TVID{node->ID(), static_cast<uint32_t>(node->Version())};
  };
  expectGranted(FTree->XLockNodes({vid(10003)}));
  expectGranted(FTree->XLockNodes({vid(10004)}));
  OXNMessage* refused = FTree->XLockNodes({TVID{FixtureID(99997), 1}});
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->Code(), OXNReply::LockFailed);
  EXPECT_EQ(refused->ErrorSource(), "TStorageTree.Lock");
  TGUIDCollection unknown;
  refused->Params().GetGUIDCollection("UnknownNodes", unknown);
  EXPECT_EQ(unknown.ToVector(), std::vector<TGUID>{FixtureID(99997)});
  EXPECT_EQ(FTree->LastResponseCode(), OXNReply::LockFailed);
  EXPECT_EQ(FTree->LastResponseMessage(), refused);
  expectGranted(FTree->XLockNodes({vid(10005)}));
  EXPECT_EQ(FTree->XUnlockNodes({FixtureID(10003), FixtureID(10004), FixtureID(10005)})->Code(), OXNReply::OK);
  EXPECT_EQ(FTree->LastResponseSource(), "UnLock");
}

}  // namespace
}  // namespace kv

// ---- Faults found by independent checks ---------------------------------------------------------------------

namespace kv {
namespace {

// The node cache replaced the storage's damage text (file and page) with a bare "loading failed".
TEST_F(DBTreeTest, AFailedLoadKeepsTheStoragesDamageText) {
  {
    TStorageUpdate update = FTree->Storage()->BeginUpdate();
    update.RemoveDirEntry(FixtureID(7));  // the damage: "Archiwum" stays in the root-node list
    update.Commit();
  }
  try {
    FTree->LoadRootNodes(nullptr, 0, nullptr);
    FAIL() << "loaded";
  } catch (const OXNException& e) {
    const std::string text = e.MessageHeader();
    EXPECT_EQ(text.rfind("TBaseDBTree.LoadNodes: loading failed. ", 0), 0u) << text;
    EXPECT_NE(text.find("jest uszkodzony (strona 258)"), std::string::npos) << text;
    EXPECT_NE(text.find(GUIDToString(FixtureID(7))), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace kv
