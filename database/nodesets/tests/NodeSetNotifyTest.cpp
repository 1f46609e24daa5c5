// Change notices of node sets: the order of one flush across consumers, edit observers and observers, what
// observers and consumers hear of deletions and of applies made by another set, the tree's notices to a
// set, and the observer and data-chain registries with their texts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/OXNExcept.h"
#include "engine/tests/RegistryFixture.h"
#include "nodesets/DBTree.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "nodesets/NodeSetNotifier.h"
#include "nodesets/tests/NodeSetFixture.h"

namespace kv {
namespace {

using test::ErrorOf;
using test::FixtureID;
using test::TFixtureDoc;

class NodeSetNotifyTest : public test::NodeSetFixture {};

std::string Ids(const std::vector<TGUID>& ids) {
  std::string text;
  for (const TGUID& id : ids) text += (text.empty() ? "" : ",") + std::to_string(id.D2);  // FixtureID(n): D2 = n
  return text;
}

// One log shared by every kind of listener, so the order across them shows.
using TLog = std::vector<std::string>;

class TRecordingObserver : public IObserver {
 public:
  TRecordingObserver(TLog& log, std::string name) : FLog(log), FName(std::move(name)) {}
  bool ObservesNode(const TGUID&) override { return false; }
  const TGUID* ObservedNodeID() override { return Observed.IsEmpty() ? nullptr : &Observed; }
  void ObservedNodeUpdated() override { FLog.push_back(FName + ".observed-updated"); }
  void ObservedNodeDeleted() override { FLog.push_back(FName + ".observed-deleted"); }
  void NodesUpdated(TNodeSet*, void* data, const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                    const std::vector<TGUID>& deleted) override {
    LastData = data;
    FLog.push_back(FName + ".nodes a=" + Ids(added) + " u=" + Ids(updated) + " d=" + Ids(deleted));
  }
  void NodeSetRefreshed(TNodeSet*, void*, TRefreshReason reason) override {
    FLog.push_back(FName + ".refreshed " + std::to_string(reason));
  }
  TGUID Observed;
  void* LastData = nullptr;

 private:
  TLog& FLog;
  std::string FName;
};

class TRecordingEditObserver : public IEditObserver {
 public:
  explicit TRecordingEditObserver(TLog& log) : FLog(log) {}
  void EditBegun(const TGUID& id) override { FLog.push_back("edit.begun " + Ids({id})); }
  void EditEnded(const TGUID& id, bool cancelled) override {
    FLog.push_back(std::string("edit.") + (cancelled ? "cancelled " : "ended ") + Ids({id}));
  }

 private:
  TLog& FLog;
};

// A set that computes from a producer and logs what it is told.
class TConsumerSet : public TNodeSet {
 public:
  TConsumerSet(TBaseDBTree* tree, TLog& log) : TNodeSet(tree), FLog(log) {}
  void BeforeDataChainProducerChange(TNodeSet*, const std::vector<TGUID>& ids) override {
    FLog.push_back("consumer.before " + Ids(ids));
  }
  void AfterDataChainProducerChange(TNodeSet*, const std::vector<TGUID>& ids) override {
    FLog.push_back("consumer.after " + Ids(ids));
  }
  void ReCalc() override { FLog.push_back("consumer.recalc"); }

 private:
  TLog& FLog;
};

TEST_F(NodeSetNotifyTest, OneFieldChangeFlushesInTheOrderOfItsReceivers) {
  TLog log;
  auto set = TNodeSet::CreateChildren(FTree.get(), FixtureID(5));
  TRecordingObserver observer(log, "observer");
  TRecordingEditObserver edits(log);
  TConsumerSet consumer(FTree.get(), log);
  int data = 0;
  const TRegistration observerRegistration = set->Notifier().AddObserver(&observer, &data);
  const TRegistration editsRegistration = set->Notifier().AddEditObserver(&edits);
  const TRegistration consumerRegistration = set->Notifier().AddDataChainConsumer(&consumer, "Suma");
  const TRegistration producerRegistration = consumer.Notifier().AddDataChainProducer(set.get(), "Dokumenty");
  EXPECT_TRUE(set->IsDataChainProducer());
  EXPECT_TRUE(consumer.Notifier().IsDataChainConsumer());
  observer.Observed = FixtureID(30001);

  TNode* clone = set->BeginEdit(FixtureID(30001));
  EXPECT_TRUE(log.empty());  // locking and cloning send no change notice
  clone->SetDouble("Kwota", 42);
  EXPECT_EQ(log, (TLog{"consumer.before 30001", "edit.begun 30001", "observer.nodes a= u=30001 d=",
                       "observer.observed-updated", "consumer.after 30001"}));
  EXPECT_EQ(observer.LastData, &data);

  // The apply by this very set sends no second update notice; the edit ends first.
  log.clear();
  set->ApplyUpdates(true);
  EXPECT_EQ(log, (TLog{"edit.ended 30001", "consumer.before 30001"}));

  // A deletion: the node is let go, so consumers hear of it before the change without a visibility test.
  log.clear();
  set->Delete(FixtureID(30001));
  EXPECT_EQ(log, (TLog{"consumer.before 30001", "edit.begun 30001", "observer.nodes a= u= d=30001",
                       "observer.observed-deleted", "consumer.before 30001"}));
  set->CancelUpdates(true);
  consumer.Notifier().RemoveDataChainProducer(set.get());
  set->Notifier().RemoveDataChainConsumer(&consumer);
}

TEST_F(NodeSetNotifyTest, AnApplyTellsTheOtherSetsWhatChangedAndWhatWasDeleted) {
  TLog log;
  auto editor = TNodeSet::CreateChildren(FTree.get(), FixtureID(5));
  auto viewer = TNodeSet::CreateChildren(FTree.get(), FixtureID(5));
  TRecordingObserver observer(log, "viewer");
  const TRegistration registration = viewer->Notifier().AddObserver(&observer, nullptr);

  editor->BeginEdit(FixtureID(30002))->SetAnsiString("Nazwa", "nowa nazwa");
  TNode* fresh = TNode::Create(TFixtureDoc::StaticClass(), *editor, nullptr, "m10", FTree->GetNode(FixtureID(5)));
  const TGUID freshID = fresh->ID();
  editor->Delete(FixtureID(30003));
  EXPECT_TRUE(log.empty());  // the other set hears nothing before the apply
  editor->ApplyUpdates(true);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "viewer.nodes a= u=30002 d=");
  EXPECT_EQ(log[1], "viewer.nodes a=" + Ids({freshID}) + " u= d=");  // taken in by synchronisation
  EXPECT_EQ(log[2], "viewer.nodes a= u= d=30003");
  EXPECT_EQ(viewer->Count(), kMonthDocs);
  EXPECT_TRUE(viewer->Exists(freshID));
  EXPECT_EQ(dynamic_cast<TFixtureDoc*>(viewer->Get(FixtureID(30002)))->FNazwa, "nowa nazwa");
}

// Keeps what the last flush said.
class TListObserver : public IObserver {
 public:
  bool ObservesNode(const TGUID&) override { return false; }
  const TGUID* ObservedNodeID() override { return nullptr; }
  void ObservedNodeUpdated() override {}
  void ObservedNodeDeleted() override {}
  void NodesUpdated(TNodeSet*, void*, const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                    const std::vector<TGUID>& deleted) override {
    ++Flushes;
    Added = added;
    Updated = updated;
    Deleted = deleted;
  }
  void NodeSetRefreshed(TNodeSet*, void*, TRefreshReason) override {}
  int Flushes = 0;
  std::vector<TGUID> Added, Updated, Deleted;
};

// Every other set hears of an apply through one notice that they share; each finds the nodes it holds in it
// its own way (a walk over its held nodes when it holds many of them, a look-up of each ID otherwise), and
// what each hears depends on how it holds the nodes and what it shows.
TEST_F(NodeSetNotifyTest, AnApplyOfManyNodesReachesEverySetAsItHoldsThem) {
  auto doc = [](int i) { return FixtureID(10000 + static_cast<uint32_t>(i)); };
  auto kwota = [](TNode* node) { return dynamic_cast<TFixtureDoc*>(node)->FKwota; };
  auto editor = TNodeSet::CreateChildren(FTree.get(), FixtureID(2));
  auto plain = TNodeSet::CreateChildren(FTree.get(), FixtureID(2));
  auto filtered = TNodeSet::CreateChildren(FTree.get(), FixtureID(2));
  filtered->Filters().SetFilter(&TFixtureDoc::StaticClass(), "Kwota < 1000");
  auto sorted = TNodeSet::CreateChildren(FTree.get(), FixtureID(2), &TFixtureDoc::StaticClass());
  TIndex& byKwota = TIndex::Create(*sorted, "ByKwota", "Kwota:D", false, false);
  TNodeSet clones(FTree.get());
  clones.SetCloneAllNodes(true);
  clones.LoadChildren(FixtureID(2));
  TNodeSet few(FTree.get());
  few.SetAutoSynchronize(false);
  for (int i : {0, 1, 3}) few.Add(doc(i));
  TNodeSet foreign(FTree.get());  // holds the other set's clone by a reference
  foreign.SetAutoSynchronize(false);
  foreign.Add(clones.Get(doc(6)));
  foreign.Add(doc(9));
  ASSERT_EQ(filtered->Count(), 1000);
  struct TListener {
    const char* Name;
    TNodeSet* Set;
    TListObserver Observer;
    TRegistration Registration;
  };
  std::vector<TListener> listeners(6);
  const std::vector<std::pair<const char*, TNodeSet*>> sets = {{"plain", plain.get()},   {"filtered", filtered.get()},
                                                              {"sorted", sorted.get()}, {"clones", &clones},
                                                              {"few", &few},            {"foreign", &foreign}};
  for (size_t i = 0; i < sets.size(); ++i) {
    listeners[i].Name = sets[i].first;
    listeners[i].Set = sets[i].second;
    listeners[i].Registration = sets[i].second->Notifier().AddObserver(&listeners[i].Observer, nullptr);
  }

  // A third of the documents get a new amount, above every other.
  std::vector<TGUID> edited, editedShown;
  for (int i = 0; i < kDocuments; i += 3) {
    editor->BeginEdit(doc(i))->SetDouble("Kwota", 5000 + i);
    edited.push_back(doc(i));
    if (i < 1000) editedShown.push_back(doc(i));
  }
  editor->ApplyUpdates(true);
  const std::vector<std::pair<const char*, std::vector<TGUID>>> updates = {
      {"plain", edited}, {"filtered", {}}, {"sorted", edited}, {"clones", edited}, {"few", {doc(0), doc(3)}},
      {"foreign", {doc(6), doc(9)}}};
  for (size_t i = 0; i < listeners.size(); ++i) {
    SCOPED_TRACE(listeners[i].Name);
    EXPECT_EQ(listeners[i].Observer.Flushes, 1);
    EXPECT_EQ(listeners[i].Observer.Updated, updates[i].second);
    EXPECT_TRUE(listeners[i].Observer.Added.empty());
    EXPECT_EQ(listeners[i].Observer.Deleted, std::string(listeners[i].Name) == "filtered" ? editedShown
                                                                                            : std::vector<TGUID>{});
  }
  EXPECT_EQ(filtered->Count(), 1000 - static_cast<int>(editedShown.size()));
  EXPECT_EQ(byKwota.NodeID(0), doc(1998));  // the largest new amount moved to the front
  EXPECT_EQ(kwota(plain->Get(doc(3))), 5003);
  EXPECT_EQ(plain->Get(doc(3)), FTree->GetNode(doc(3)));
  // The editor holds the cache's nodes again, each in its place, by one reference as every plain set does.
  EXPECT_FALSE(editor->Modified());
  EXPECT_EQ(editor->Get(doc(3)), FTree->GetNode(doc(3)));
  EXPECT_EQ(editor->GetVisibleNode(3), FTree->GetNode(doc(3)));
  EXPECT_EQ(editor->GetIfVisible(doc(3)), FTree->GetNode(doc(3)));
  EXPECT_EQ(FTree->GetRefCount(doc(3)), 5);  // editor, plain, filtered, sorted, few
  TNode* clone = clones.Get(doc(6));
  EXPECT_TRUE(clone->IsClone());
  EXPECT_EQ(kwota(clone), 5006);  // the clone took the stored content again
  EXPECT_EQ(foreign.Get(doc(6)), clone);

  // Two nodes of thousands held: each set looks the two IDs up.
  for (TListener& listener : listeners) listener.Observer = TListObserver();
  editor->BeginEdit(doc(3))->SetDouble("Kwota", 1);
  editor->BeginEdit(doc(1))->SetDouble("Kwota", 2);
  editor->ApplyUpdates(true);
  EXPECT_EQ(listeners[0].Observer.Updated, (std::vector<TGUID>{doc(1), doc(3)}));
  EXPECT_EQ(listeners[1].Observer.Added, (std::vector<TGUID>{doc(3)}));  // shown again: 1 < 1000
  EXPECT_EQ(listeners[1].Observer.Updated, (std::vector<TGUID>{doc(1)}));
  EXPECT_EQ(listeners[4].Observer.Updated, (std::vector<TGUID>{doc(1), doc(3)}));
  EXPECT_EQ(listeners[5].Observer.Flushes, 0);
}

TEST_F(NodeSetNotifyTest, TheTreesNoticesToASet) {
  TLog log;
  auto set = TNodeSet::CreateChildren(FTree.get(), FixtureID(5));
  TRecordingObserver observer(log, "o");
  const TRegistration registration = set->Notifier().AddObserver(&observer, nullptr);

  // From the set that applied: neither a refresh of its clones nor a flush.
  TNode* clone = set->BeginEdit(FixtureID(30005));
  clone->SetAnsiString("Nazwa", "własna");
  log.clear();
  set->NodesUpdated({FixtureID(30005)}, true);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(dynamic_cast<TFixtureDoc*>(clone)->FNazwa, "własna");
  // From elsewhere: the clone takes the stored content again, then one forced flush.
  set->NodesUpdated({FixtureID(30005), FixtureID(20000)}, false);
  EXPECT_EQ(dynamic_cast<TFixtureDoc*>(clone)->FNazwa, "styczeń");
  EXPECT_EQ(log, (TLog{"o.nodes a= u=30005 d="}));
  clone->CancelUpdateWithoutRestore();
  set->CancelUpdates(true);

  // Deleted with KeepObjects: the set lets the nodes go and hands its own objects to the caller.
  TNode* own = set->BeginEdit(FixtureID(30006));
  log.clear();
  std::vector<std::unique_ptr<TNode>> kept = set->NodesDeleted({FixtureID(30006), FixtureID(30007)}, true);
  EXPECT_EQ(log, (TLog{"o.nodes a= u= d=30006,30007"}));
  EXPECT_FALSE(set->Exists(FixtureID(30006)));
  ASSERT_EQ(kept.size(), 1u);  // the clone; the shared node's reference went back
  EXPECT_EQ(kept[0].get(), own);
  EXPECT_EQ(own->ID(), FixtureID(30006));  // still alive: ours to free
  EXPECT_EQ(FTree->GetRefCount(FixtureID(30007)), 0);
  kept.clear();
  FTree->UnLockNodes(set.get());
}

// A document whose changes concern the nearest folder above it.
class TPathDoc : public TFixtureDoc {
  OXN_CLASS(TPathDoc, TFixtureDoc)

 public:
  static void DefineNotificationPaths(OXNClassInfo& info) {
    info.AddNotificationPath().ParentClass = &test::TFixtureFolder::StaticClass();
  }
};

TEST_F(NodeSetNotifyTest, NotificationPathsTellTheSetsHoldingTheAncestor) {
  GetOXNClassInfos().Add(TPathDoc::StaticClass(), 9791);
  TLog log;
  TNodeSet folders(FTree.get());
  folders.Add(FixtureID(5));
  folders.Add(FixtureID(4));
  TRecordingObserver observer(log, "folders");
  const TRegistration registration = folders.Notifier().AddObserver(&observer, nullptr);

  TNodeSet editor(FTree.get());
  editor.SetAutoSynchronize(false);
  TNode::Create(TPathDoc::StaticClass(), editor, nullptr, "ze ścieżką", FTree->GetNode(FixtureID(5)));
  TNode::Create(TFixtureDoc::StaticClass(), editor, nullptr, "bez", FTree->GetNode(FixtureID(5)));
  editor.ApplyUpdates(true);
  EXPECT_EQ(log, (TLog{"folders.nodes a= u=5 d="}));  // once: the plain document declares no path
}

TEST_F(NodeSetNotifyTest, ARefreshDropsPendingChangesAndTellsObservers) {
  TLog log;
  auto set = TNodeSet::CreateChildren(FTree.get(), FixtureID(5));
  TRecordingObserver first(log, "a"), second(log, "b");
  const TRegistration firstRegistration = set->Notifier().AddObserver(&first, nullptr);
  const TRegistration secondRegistration = set->Notifier().AddObserver(&second, nullptr);
  set->SendRefreshToDataLinks(rrFilterChanged);
  set->Notifier().SendNodeSetRefreshToObservers(rrIndexChanged);
  EXPECT_EQ(log, (TLog{"a.refreshed 1", "b.refreshed 1", "a.refreshed 0", "b.refreshed 0"}));
}

TEST_F(NodeSetNotifyTest, ObserverRegistry) {
  TLog log;
  TNodeSet set(FTree.get());
  TRecordingObserver a(log, "a"), b(log, "b");
  int one = 1, two = 2;
  TRegistration aFirst = set.Notifier().AddObserver(&a, &one);
  const TRegistration bRegistration = set.Notifier().AddObserver(&b, &one);
  const TRegistration aSecond = set.Notifier().AddObserver(&a, &two);  // a registered observer only gets the new data
  EXPECT_EQ(set.Notifier().ObserverCount(), 2);
  EXPECT_EQ(set.Notifier().GetObserverData(0), &two);
  EXPECT_EQ(set.Notifier().FindObserverByData(&one), 1);
  EXPECT_EQ(set.Notifier().GetObserver(1), &b);
  EXPECT_TRUE(set.Notifier().IsMyObserver(&b));
  aFirst.Reset();  // its entry belongs to the later registration now
  EXPECT_EQ(set.Notifier().ObserverCount(), 2);
  set.Notifier().RemoveObserver(&a);
  EXPECT_EQ(set.Notifier().FindObserver(&b), 0);
  EXPECT_EQ(set.Notifier().FindObserver(&a), -1);

  const std::vector<std::pair<std::function<void()>, std::string>> errors = {
      {[&] { set.Notifier().RemoveObserver(1); }, "TNodeSet.RemoveObserver: indeks poza zakresem."},
      {[&] { set.Notifier().RemoveObserver(-1); }, "TNodeSet.RemoveObserver: indeks poza zakresem."},
      {[&] { set.Notifier().RemoveObserver(&a); }, "TNodeSet.RemoveObserver: Observer not found."},
      {[&] { set.Notifier().GetObserver(1); }, "TNodeSet.GetObserver: indeks poza zakresem."},
      {[&] { set.Notifier().GetObserverData(5); }, "TNodeSet.GetObserverData: indeks poza zakresem."},
  };
  for (const auto& [call, text] : errors) EXPECT_EQ(ErrorOf(call), text);
}

TEST_F(NodeSetNotifyTest, DataChainRegistry) {
  TNodeSet set(FTree.get()), x(FTree.get()), y(FTree.get());
  EXPECT_FALSE(set.IsDataChainProducer());
  const TRegistration r1 = set.Notifier().AddDataChainConsumer(&x, "X");
  const TRegistration r2 = set.Notifier().AddDataChainConsumer(&y, "Y");
  const TRegistration r3 = set.Notifier().AddDataChainConsumer(&x, "X2");  // no duplicate check
  const TRegistration r4 = set.Notifier().AddDataChainProducer(&y, "P");
  EXPECT_EQ(set.Notifier().DataChainConsumerCount(), 3);
  EXPECT_EQ(set.Notifier().GetDataChainConsumer("Y"), &y);
  EXPECT_EQ(set.Notifier().GetDataChainConsumer(2), &x);
  EXPECT_EQ(set.Notifier().FindDataChainConsumer(&x), 0);
  EXPECT_EQ(set.Notifier().FindDataChainConsumer("X2"), 2);
  EXPECT_TRUE(set.Notifier().IsMyDataChainProducer("P"));
  EXPECT_TRUE(set.Notifier().IsMyDataChainProducer(&y));
  EXPECT_TRUE(set.IsDataChainProducer());
  EXPECT_TRUE(set.Notifier().IsDataChainConsumer());
  set.Notifier().RemoveDataChainConsumer(&x);  // the first entry of that set
  EXPECT_EQ(set.Notifier().GetDataChainConsumer(0), &y);
  set.Notifier().RemoveDataChainConsumer("X2");
  set.Notifier().RemoveDataChainConsumer(0);
  EXPECT_EQ(set.Notifier().DataChainConsumerCount(), 0);
  EXPECT_FALSE(set.IsDataChainProducer());

  const std::vector<std::pair<std::function<void()>, std::string>> errors = {
      {[&] { set.Notifier().GetDataChainConsumer(0); }, "TNodeSet.GetDataChainConsumer: indeks poza zakresem."},
      {[&] { set.Notifier().GetDataChainConsumer("Z"); },
       "TNodeSet.GetDataChainConsumer: DataChainConsumer not found."},
      {[&] { set.Notifier().GetDataChainProducer(-1); }, "TNodeSet.GetDataChainProducer: indeks poza zakresem."},
      {[&] { set.Notifier().GetDataChainProducer("Z"); },
       "TNodeSet.GetDataChainProducer: DataChainProducer not found."},
      {[&] { set.Notifier().RemoveDataChainConsumer(0); }, "TNodeSet.RemoveDataChainConsumer: indeks poza zakresem."},
      {[&] { set.Notifier().RemoveDataChainConsumer("Z"); },
       "TNodeSet.RemoveDataChainConsumer: DataChainConsumer not found."},
      {[&] { set.Notifier().RemoveDataChainConsumer(&x); },
       "TNodeSet.RemoveDataChainConsumer: DataChainConsumer not found."},
      {[&] { set.Notifier().RemoveDataChainProducer(3); }, "TNodeSet.RemoveDataChainProducer: indeks poza zakresem."},
      {[&] { set.Notifier().RemoveDataChainProducer("Z"); },
       "TNodeSet.RemoveDataChainProducer: DataChainProducer not found."},
      {[&] { set.Notifier().RemoveDataChainProducer(&x); },
       "TNodeSet.RemoveDataChainProducer: DataChainProducer not found."},
  };
  for (const auto& [call, text] : errors) EXPECT_EQ(ErrorOf(call), text);
  set.Notifier().RemoveDataChainProducer("P");

  // A consumer destroyed first leaves its producer's list (the producer never calls a freed set).
  TLog log;
  auto consumer = std::make_unique<TConsumerSet>(FTree.get(), log);
  const TRegistration toConsumer = set.Notifier().AddDataChainConsumer(consumer.get(), "C");
  const TRegistration toProducer = consumer->Notifier().AddDataChainProducer(&set, "P");
  consumer.reset();
  EXPECT_EQ(set.Notifier().DataChainConsumerCount(), 0);
}

// Observers ask for a refresh with a forced flush: one with nothing pending used to tell them nothing.
TEST_F(NodeSetNotifyTest, AForcedFlushWithNothingPendingStillReachesTheObservers) {
  TLog log;
  auto set = TNodeSet::CreateChildren(FTree.get(), FixtureID(5));
  TRecordingObserver observer(log, "o");
  const TRegistration registration = set->Notifier().AddObserver(&observer, nullptr);
  set->Notifier().SendPendingChanges(false);
  EXPECT_TRUE(log.empty());  // a plain flush with nothing pending stays silent
  set->Notifier().SendPendingChanges(true);
  EXPECT_EQ(log, (TLog{"o.nodes a= u= d="}));
}

// A window's handles may outlive the set they were made by: each learns that its list is gone and does
// nothing; while the set lives, destroying a handle removes exactly its own registration.
TEST_F(NodeSetNotifyTest, RegistrationHandlesOutliveTheirSet) {
  TLog log;
  TRecordingObserver observer(log, "o");
  TRecordingEditObserver edits(log);
  TNodeSet partner(FTree.get());
  TRegistration observerRegistration, editsRegistration, consumerRegistration, producerRegistration;
  {
    TNodeSet set(FTree.get());
    observerRegistration = set.Notifier().AddObserver(&observer, nullptr);
    editsRegistration = set.Notifier().AddEditObserver(&edits);
    consumerRegistration = set.Notifier().AddDataChainConsumer(&partner, "P");
    producerRegistration = partner.Notifier().AddDataChainProducer(&set, "S");
    EXPECT_TRUE(observerRegistration.ListAlive());
    {
      const TRegistration passing = set.Notifier().AddObserver(&observer, nullptr);
      EXPECT_EQ(set.Notifier().ObserverCount(), 1);  // registered once: the passing handle took the entry over
    }
    EXPECT_EQ(set.Notifier().ObserverCount(), 0);
    observerRegistration = set.Notifier().AddObserver(&observer, nullptr);
    EXPECT_EQ(set.Notifier().EditObserverCount(), 1);
  }
  EXPECT_FALSE(observerRegistration.ListAlive());
  EXPECT_EQ(partner.Notifier().DataChainProducerCount(), 0);  // the set left its partner's list when it went
  observerRegistration.Reset();
  editsRegistration.Reset();
  consumerRegistration.Reset();
  EXPECT_TRUE(producerRegistration.ListAlive());  // the partner lives; its entry went with the set
  producerRegistration.Reset();
  EXPECT_EQ(partner.Notifier().DataChainProducerCount(), 0);
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace kv
