// Data links over the fixture database, with fake controls: binding and refreshes of node-set links, the
// field control's edit cycle (no echo to the writing link), the read-only state that locks give the current
// node, look-up texts, the look-up list coupled to another set's node reference, and the lifetimes of links
// and sets.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/NodeRef.h"
#include "engine/OXNExcept.h"
#include "engine/OXNFailures.h"
#include "engine/OXNMessage.h"
#include "engine/tests/RegistryFixture.h"
#include "nodesets/DBTree.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/DataLinks.h"
#include "nodesets/NodeSet.h"
#include "nodesets/tests/NodeSetFixture.h"
#include "vx/VXAnsiStrings.h"

namespace kv {
namespace {

using test::ErrorOf;
using test::FixtureID;
using test::TFixtureDoc;

enum class TLinkRodzaj : uint16_t { lrFaktura, lrKorekta, lrParagon };

class TLinkDok : public TNode {
  OXN_CLASS(TLinkDok, TNode)

 public:
  std::string FNazwa;
  double FKwota = 0;
  TLinkRodzaj FRodzaj = TLinkRodzaj::lrFaktura;
  OXNNodeRef FKontrahent{this};
  static void DeclareProperties(OXNProperties<TLinkDok>& p) {
    p.Member("Nazwa", &TLinkDok::FNazwa).Alias("N");
    p.Member("Kwota", &TLinkDok::FKwota).Alias("K");
    p.Member("Rodzaj", &TLinkDok::FRodzaj).As("TLinkRodzaj").Alias("R");
    p.Member("Kontrahent", &TLinkDok::FKontrahent).Alias("KR");
  }
};

constexpr int32_t kLinkDokClassID = 9731;

struct TDok {
  const char* Nazwa;
  uint16_t Rodzaj;
  uint32_t Kontrahent;  // FixtureID of the referenced node, 0: none
};

// Children of "Archiwum" (FixtureID(7)), IDs FixtureID(50000 + i). The first two refer to invoices of
// "Faktury", the third to a document of "Dokumenty", the fourth to nothing.
const TDok kDocs[] = {{"pierwszy", 0, 20000}, {"drugi", 1, 20001}, {"trzeci", 2, 10000}, {"czwarty", 1, 0}};

TGUID DocID(int i) { return FixtureID(50000 + static_cast<uint32_t>(i)); }

// A data-aware control as far as its link sees it, recording what the link told it.
class TFakeControl : public IOXNDataControl {
 public:
  explicit TFakeControl(bool readOnly = false) : FReadOnly(readOnly) {}
  bool GetReadOnly() override { return FReadOnly; }
  void SetReadOnly(bool value) override {
    FReadOnly = value;
    ++ReadOnlyCalls;
  }
  void SetEnabled(bool value) override {
    Enabled = value;
    ++EnabledCalls;
  }
  bool ReadOnly() const { return FReadOnly; }

  int ReadOnlyCalls = 0;
  bool Enabled = true;
  int EnabledCalls = 0;

 private:
  bool FReadOnly;
};

// An edit box bound to one property, following the data-aware controls' cycle: it reloads its text on the
// link's node-updated and current-node events, and writes what the user types through the link.
class TFakeEdit : public TFakeControl {
 public:
  explicit TFakeEdit(const std::string& propName) : Link(this) {
    Link.SetPropName(propName);
    Link.SetOnNodeUpdated([this](OXNDataLink&) { Reload(); });
    Link.SetOnCurrentNodeChanged([this](OXNDataLink&) { Reload(); });
  }

  void Reload() {
    ++Reloads;
    if (Link.PropName().empty()) return;
    Link.BeginLoad();
    try {
      const OXNObject* object = Link.CurrentObject();
      Text = object ? object->GetAsAnsiString(Link.PropName()) : std::string();
    } catch (...) {
      Link.EndLoad();
      throw;
    }
    Link.EndLoad();
  }

  void UserTypes(const std::string& text) {
    if (!Link.CanUpdate() || Link.PropName().empty()) return;
    Link.BeginUpdate();
    try {
      Link.BeginEdit()->SetAsAnsiString(Link.PropName(), text);
    } catch (...) {
      Link.EndUpdate();
      throw;
    }
    Link.EndUpdate();
  }

  OXNLookUpFieldDataLink Link;
  std::string Text;
  int Reloads = 0;
};

// A list bound to a whole node set, counting what its link told it.
class TFakeList : public TFakeControl {
 public:
  TFakeList() : Link(this) {
    Link.SetOnRefresh([this](OXNDataLink&) { ++Refreshes; });
    Link.SetOnCurrentNodeChanged([this](OXNDataLink&) { ++CurrentNodeEvents; });
    Link.SetOnUpdate([this](OXNNodeSetDataLink&, const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                            const std::vector<TGUID>& deleted) {
      ++Updates;
      Added = added;
      Updated = updated;
      Deleted = deleted;
    });
  }

  OXNNodeSetDataLink Link;
  int Refreshes = 0, CurrentNodeEvents = 0, Updates = 0;
  std::vector<TGUID> Added, Updated, Deleted;
};

class DataLinksTest : public test::NodeSetFixture {
 protected:
  void SetUp() override {
    NodeSetFixture::SetUp();
    OXNEnumInfo& rodzaj = GetOXNTypes().AddEnum("TLinkRodzaj", {"lrFaktura", "lrKorekta", "lrParagon"});
    rodzaj.AddDesc(0, "Faktura");
    rodzaj.AddDesc(1, "Korekta");
    rodzaj.AddDesc(2, "Paragon");
    GetOXNClassInfos().Add(TLinkDok::StaticClass(), kLinkDokClassID);
    TDataPacket packet;
    for (size_t i = 0; i < std::size(kDocs); ++i) {
      const TDok& d = kDocs[i];
      packet.BeginNode(DocID(static_cast<int>(i)), "k" + std::to_string(i));
      OXNNodeHeader* h = packet.GetCurrentNode();
      h->Parent = FixtureID(7);
      h->ClassID = kLinkDokClassID;
      h->Version = 1;
      packet.WriteAnsiString("N", d.Nazwa);
      if (d.Rodzaj) packet.WriteEnum("R", d.Rodzaj);
      if (d.Kontrahent) packet.WriteNodeRef("KR", FixtureID(d.Kontrahent));
      packet.EndNode();
    }
    OXNParams params;
    OXN::AddDataPacket(params, "DataPacket", packet);
    params.AddBoolean("Unlock", false);
    ASSERT_EQ(FTree->Storage()->ApplyUpdates(params)->Code(), 0);
    // The cache read "Archiwum" without children: open the database again.
    FTree.reset();
    FTree = std::make_unique<TServerDBTree>(FDir.string());
    FTree->OpenLocalDatabase(FPath);
  }

  std::unique_ptr<TNodeSet> Docs() {
    return TNodeSet::CreateChildren(FTree.get(), FixtureID(7), &TLinkDok::StaticClass());
  }
  std::unique_ptr<TNodeSet> Invoices() { return TNodeSet::CreateChildren(FTree.get(), FixtureID(3)); }

  // Another process locks / releases the node (the server's lock notice).
  void RemoteLock(const TGUID& id) {
    OXNMessage notice;
    TGUIDCollection locked;
    locked.Add(id);
    TVXAnsiStringList descs;
    descs.Add("KSIEGOWA-PC:anna");
    notice.Params().AddGUIDCollection("LockedNodes", locked);
    notice.Params().AddStringList("LockedNodesdesc", descs);
    FTree->NodesLocked(notice);
  }
  void RemoteUnlock(const TGUID& id) {
    OXNMessage notice;
    TGUIDCollection unlocked;
    unlocked.Add(id);
    notice.Params().AddGUIDCollection("UnLockedNodes", unlocked);
    FTree->NodesLocked(notice);
  }
};

TEST_F(DataLinksTest, BindingANodeSetLinkRefreshesOnceAndLaterFlushesComeAsUpdates) {
  auto set = Docs();
  ASSERT_NE(set->CurrentNode(), nullptr);

  TFakeList aware, plain;
  aware.Link.SetCurrentNodeAware(true);
  aware.Link.SetNodeSet(set.get());
  plain.Link.SetNodeSet(set.get());
  EXPECT_EQ(aware.Refreshes, 1);
  EXPECT_EQ(aware.CurrentNodeEvents, 3);  // the base writer, the refresh, the writer
  EXPECT_EQ(plain.Refreshes, 1);
  EXPECT_EQ(plain.CurrentNodeEvents, 0);
  EXPECT_EQ(set->DataLinks().size(), 2u);

  // A link the set took in directly has had no refresh: its first flush becomes one.
  TFakeList direct;
  set->AddDataLink(&direct.Link);
  EXPECT_EQ(direct.Link.NodeSet(), set.get());
  EXPECT_EQ(direct.Refreshes, 0);

  TNode* clone = set->BeginEdit(DocID(1));
  clone->SetAnsiString("Nazwa", "zmieniony");
  EXPECT_EQ(direct.Refreshes, 1);
  EXPECT_EQ(direct.Updates, 0);
  EXPECT_EQ(aware.Updates, 1);
  EXPECT_EQ(aware.Updated, std::vector<TGUID>{DocID(1)});
  EXPECT_TRUE(aware.Added.empty());
  EXPECT_TRUE(aware.Deleted.empty());
  EXPECT_EQ(aware.CurrentNodeEvents, 4);  // each dispatch ends with the current-node event

  clone->SetAnsiString("Nazwa", "jeszcze raz");
  EXPECT_EQ(direct.Refreshes, 1);
  EXPECT_EQ(direct.Updates, 1);

  // A refilter refreshes every node-set link (its index rebuild may add a refresh of its own) instead of
  // sending item notices.
  set->ApplyFilters();
  EXPECT_GE(aware.Refreshes, 2);
  EXPECT_EQ(plain.Refreshes, aware.Refreshes);
  EXPECT_EQ(direct.Refreshes, aware.Refreshes);
  EXPECT_EQ(aware.Updates, 2);
  set->CancelUpdates(true);
}

TEST_F(DataLinksTest, TheWritingLinkGetsNoEchoOfItsOwnChange) {
  auto set = Docs();
  TFakeEdit writer("Nazwa"), sameField("Nazwa"), otherField("Kwota");
  TFakeList list;
  for (TFakeEdit* edit : {&writer, &sameField, &otherField}) edit->Link.SetNodeSet(set.get());
  list.Link.SetNodeSet(set.get());
  EXPECT_EQ(writer.Text, "pierwszy");  // bound to a set with a current node: loaded at once
  EXPECT_EQ(writer.Reloads, 1);
  const int sameBefore = sameField.Reloads, otherBefore = otherField.Reloads;

  writer.Reloads = 0;
  writer.UserTypes("nowy");
  EXPECT_EQ(writer.Reloads, 0);
  EXPECT_FALSE(writer.Link.Updating());
  EXPECT_GT(sameField.Reloads, sameBefore);
  EXPECT_EQ(sameField.Text, "nowy");
  EXPECT_GT(otherField.Reloads, otherBefore);  // the current node was updated: every field link reloads
  EXPECT_EQ(list.Updated, std::vector<TGUID>{DocID(0)});
  EXPECT_EQ(dynamic_cast<TLinkDok*>(set->CurrentNode())->FNazwa, "nowy");
  EXPECT_TRUE(set->CurrentNode()->IsClone());
  EXPECT_TRUE(FTree->IsLocked(DocID(0)));

  // Values set while the control loads are not written back.
  writer.Link.BeginLoad();
  EXPECT_FALSE(writer.Link.CanUpdate());
  EXPECT_EQ(ErrorOf([&] { writer.Link.BeginEdit(); }), "OXNDataLink.BeginEdit: nie można rozpocząć edycji obiektu.");
  writer.Link.EndLoad();

  // A write that fails (the node is locked by another process) leaves the counters balanced.
  set->CancelUpdates(true);
  set->Move(DocID(1));
  RemoteLock(DocID(1));
  EXPECT_THROW(writer.UserTypes("odmowa"), OXNLockFailedException);
  EXPECT_FALSE(writer.Link.Updating());
  EXPECT_EQ(writer.Text, "drugi");
}

TEST_F(DataLinksTest, ReadOnlyFollowsTheLockOfTheCurrentNode) {
  auto set = Docs();
  auto other = Docs();
  TFakeEdit edit("Nazwa");
  TFakeEdit passive("Nazwa");
  passive.Link.SetControlReadOnlyProp(false);
  int passiveChanges = 0;
  passive.Link.SetOnReadOnlyChanged([&](OXNDataLink&) { ++passiveChanges; });
  int changes = 0;
  edit.Link.SetOnReadOnlyChanged([&](OXNDataLink&) { ++changes; });
  edit.Link.SetNodeSet(set.get());
  passive.Link.SetNodeSet(set.get());
  set->Move(DocID(1));
  EXPECT_FALSE(edit.Link.ReadOnly());
  EXPECT_EQ(edit.ReadOnlyCalls, 0);  // unchanged: the control is not touched

  struct TStep {
    const char* What;
    std::function<void()> Act;
    bool ReadOnly;
  };
  const TStep steps[] = {
      {"locked by another set", [&] { other->BeginEdit(DocID(1)); }, true},
      {"that set unlocks", [&] { other->CancelUpdates(true); }, false},
      {"locked by another process", [&] { RemoteLock(DocID(1)); }, true},
      {"moved to a free node", [&] { set->Move(DocID(2)); }, false},
      {"back to the remotely locked node", [&] { set->Move(DocID(1)); }, true},
      {"the other process unlocks", [&] { RemoteUnlock(DocID(1)); }, false},
      {"locked by this set", [&] { set->BeginEdit(DocID(1)); }, false},
      {"moved to a node locked by another set", [&] { other->BeginEdit(DocID(3)), set->Move(DocID(3)); }, true},
      {"moved back to the node this set holds", [&] { set->Move(DocID(1)); }, false},
      {"no current node", [&] { set->MoveLast(), set->MoveNext(); }, true},
  };
  int calls = 0;
  bool state = false;
  for (const TStep& step : steps) {
    step.Act();
    if (step.ReadOnly != state) ++calls;
    state = step.ReadOnly;
    EXPECT_EQ(edit.Link.ReadOnly(), step.ReadOnly) << step.What;
    EXPECT_EQ(edit.ReadOnly(), step.ReadOnly) << step.What;
    EXPECT_EQ(edit.ReadOnlyCalls, calls) << step.What;
    EXPECT_EQ(changes, calls) << step.What;
  }
  // With ControlReadOnlyProp off the link keeps its state and never tells anyone.
  EXPECT_FALSE(passive.Link.ReadOnly());
  EXPECT_EQ(passive.ReadOnlyCalls, 0);
  EXPECT_EQ(passiveChanges, 0);

  // A control that starts read-only gives its link that state.
  TFakeControl readOnlyControl(true);
  EXPECT_TRUE(OXNFieldDataLink(&readOnlyControl).ReadOnly());
  set->CancelUpdates(true);
  other->CancelUpdates(true);
}

TEST_F(DataLinksTest, TheNodeSetLinkFollowsTheReferenceInAnotherSetsCurrentNode) {
  auto invoices = Invoices();
  auto docs = Docs();
  TFakeList list;
  struct TLocated {
    TGUID ID;
    int Index;
  };
  std::vector<TLocated> located;
  int changedEvents = 0, updatedEvents = 0;
  list.Link.SetIsLookUp(true);
  list.Link.SetDisableIfLookUpNotFound(true);
  list.Link.SetOnUpdateLookUp([&](OXNNodeSetDataLink&, const TGUID& id, int index) { located.push_back({id, index}); });
  list.Link.SetOnLookUpNodeChanged([&](OXNDataLink&) { ++changedEvents; });
  list.Link.SetOnLookUpNodeUpdated([&](OXNDataLink&) { ++updatedEvents; });
  list.Link.SetNodeSet(invoices.get());
  list.Link.SetLookUpNodeSet(docs.get());  // no property named yet: nothing to select
  ASSERT_EQ(located.size(), 1u);
  EXPECT_TRUE(located[0].ID.IsEmpty());
  EXPECT_EQ(located[0].Index, -1);
  EXPECT_FALSE(list.Enabled);

  EXPECT_EQ(ErrorOf([&] { list.Link.SetLookUpPropName("Nazwa"); }),
            "OXNNodeSetDataLink.SetLookUpPropName: lookup field must be NodeRef.");
  list.Link.SetLookUpPropName("Kontrahent");
  ASSERT_EQ(located.size(), 2u);
  EXPECT_EQ(located[1].ID, FixtureID(20000));
  ASSERT_GE(located[1].Index, 0);
  EXPECT_EQ(invoices->GetNodes(located[1].Index)->ID(), FixtureID(20000));
  EXPECT_TRUE(list.Enabled);
  EXPECT_EQ(changedEvents, 2);

  // B's current node moves to a document that refers to a node the list does not show.
  docs->Move(DocID(2));
  EXPECT_EQ(located.back().ID, FixtureID(10000));
  EXPECT_EQ(located.back().Index, -1);
  EXPECT_FALSE(list.Enabled);
  docs->Move(DocID(1));
  EXPECT_EQ(located.back().ID, FixtureID(20001));
  EXPECT_TRUE(list.Enabled);
  EXPECT_EQ(changedEvents, 4);

  // The user picks an invoice: B's current node is edited, and the link hears no echo of it.
  const size_t before = located.size();
  list.Link.UpdateLookUpProp(FixtureID(20005));
  EXPECT_EQ(located.size(), before);
  EXPECT_FALSE(list.Link.LookUpUpdating());
  EXPECT_EQ(dynamic_cast<TLinkDok*>(docs->CurrentNode())->FKontrahent.ID(), FixtureID(20005));
  EXPECT_TRUE(FTree->IsLocked(DocID(1)));

  // Someone else changes the reference in B's current node: the list selects the new node.
  TFakeEdit kontrahent("Kontrahent");
  kontrahent.Link.SetNodeSet(docs.get());
  kontrahent.Link.SetIDProp(FixtureID(20007));
  EXPECT_EQ(located.back().ID, FixtureID(20007));
  EXPECT_EQ(invoices->GetNodes(located.back().Index)->ID(), FixtureID(20007));
  EXPECT_GE(updatedEvents, 1);

  // Not locating: the index is 0 and the control's enabled state is left alone.
  list.Link.SetDontLocateLookUp(true);
  const int enabledCalls = list.EnabledCalls;
  docs->Move(DocID(2));
  EXPECT_EQ(located.back().ID, FixtureID(10000));
  EXPECT_EQ(located.back().Index, 0);
  EXPECT_EQ(list.EnabledCalls, enabledCalls);

  // The control's selection moves the list's set without an echo to the control that moved it.
  TFakeList follower;
  follower.Link.SetCurrentNodeAware(true);
  follower.Link.SetNodeSet(invoices.get());
  list.Link.SetCurrentNodeAware(true);
  const int listEvents = list.CurrentNodeEvents, followerEvents = follower.CurrentNodeEvents;
  list.Link.ChangeCurrentNode(FixtureID(20003));
  EXPECT_EQ(invoices->CurrentNodeID(), FixtureID(20000));  // ControlCurrentNode is off
  list.Link.SetControlCurrentNode(true);
  list.Link.ChangeCurrentNode(FixtureID(20003));
  EXPECT_EQ(invoices->CurrentNodeID(), FixtureID(20003));
  EXPECT_EQ(list.CurrentNodeEvents, listEvents);
  EXPECT_EQ(follower.CurrentNodeEvents, followerEvents + 1);
  EXPECT_EQ(ErrorOf([&] { list.Link.ChangeCurrentNode(FixtureID(10000)); }), "TNodeSet.Move: node not found.");
  docs->CancelUpdates(true);
}

TEST_F(DataLinksTest, LookUpFieldTextsAndAnUnchangedLookUpThatLocksNothing) {
  auto invoices = Invoices();
  auto docs = Docs();
  TFakeEdit kontrahent("Kontrahent");
  kontrahent.Link.SetIsLookUp(true);
  kontrahent.Link.SetLookUpNodeSet(invoices.get());
  kontrahent.Link.SetLookUpPropName("Nazwa");
  TFakeEdit rodzaj("Rodzaj");
  rodzaj.Link.SetIsLookUp(true);
  kontrahent.Link.SetNodeSet(docs.get());
  rodzaj.Link.SetNodeSet(docs.get());

  struct TCase {
    int Doc;
    const char* Kontrahent;
    const char* Rodzaj;
  };
  // The referenced invoice's name; empty when the look-up set does not hold the node or nothing is named.
  for (const TCase& c : {TCase{0, "faktura", "Faktura"}, TCase{1, "faktura", "Korekta"}, TCase{2, "", "Paragon"},
                         TCase{3, "", "Korekta"}}) {
    docs->Move(DocID(c.Doc));
    EXPECT_EQ(kontrahent.Link.GetPropText(), c.Kontrahent) << c.Doc;
    EXPECT_EQ(rodzaj.Link.GetPropText(), c.Rodzaj) << c.Doc;
  }
  // Not a look-up: the property's own text.
  kontrahent.Link.SetIsLookUp(false);
  docs->Move(DocID(0));
  EXPECT_EQ(kontrahent.Link.GetPropText(), GUIDToString(FixtureID(20000)));

  // A look-up list whose pick is what B's current node already names locks nothing and edits nothing.
  TFakeList list;
  list.Link.SetIsLookUp(true);
  list.Link.SetNodeSet(invoices.get());
  list.Link.SetLookUpNodeSet(docs.get());
  list.Link.SetLookUpPropName("Kontrahent");
  list.Link.UpdateLookUpProp(FixtureID(20000));
  EXPECT_FALSE(FTree->IsLocked(DocID(0)));
  EXPECT_FALSE(docs->Modified());
  EXPECT_FALSE(docs->CurrentNode()->IsClone());

  // An enumeration written by its description goes straight into the set's copy.
  rodzaj.Link.BeginEdit();
  rodzaj.Link.SetEnumProp("Paragon");
  EXPECT_EQ(dynamic_cast<TLinkDok*>(docs->CurrentNode())->FRodzaj, TLinkRodzaj::lrParagon);
  EXPECT_EQ(rodzaj.Text, "Paragon");  // reloaded by the field notice
  rodzaj.Link.SetPropText("Korekta");
  EXPECT_EQ(rodzaj.Link.GetPropText(), "Korekta");
  docs->CancelUpdates(true);
}

TEST_F(DataLinksTest, Errors) {
  auto docs = Docs();
  auto empty = std::make_unique<TNodeSet>(FTree.get(), &TLinkDok::StaticClass());
  TFakeEdit unbound("Nazwa"), onEmpty("Nazwa");
  onEmpty.Link.SetNodeSet(empty.get());
  // Links whose control does not reload (it would meet the same errors).
  TFakeControl control;
  OXNLookUpFieldDataLink notEnum(&control), noProp(&control), missing(&control);
  notEnum.SetPropName("Nazwa");
  notEnum.SetIsLookUp(true);
  missing.SetPropName("Brak");
  for (OXNLookUpFieldDataLink* link : {&notEnum, &noProp, &missing}) link->SetNodeSet(docs.get());
  TFakeList list;
  struct TCase {
    std::function<void()> Act;
    const char* Message;
  };
  const TCase cases[] = {
      {[&] { unbound.Link.CurrentObject(); }, "OXNDataLink.CurrentObject: nodeset nie przypisany."},
      {[&] { unbound.Link.BeginEdit(); }, "OXNDataLink.BeginEdit: nie można rozpocząć edycji obiektu."},
      {[&] { onEmpty.Link.BeginEdit(); }, "OXNFieldDataLink.BeginEdit: node = nil"},
      {[&] { list.Link.CurrentNode(); }, "OXNNodeSetDataLink.CurrentNode: nodeset is nil."},
      {[&] { notEnum.SetEnumProp("Faktura"); },
       "OXNLookUpFieldDataLink.SetEnumProp: właściwość nie jest wyliczeniem."},
      {[&] { noProp.GetPropText(); }, "OXNObject.GetFieldIndex: property name can't be empty AnsiString."},
      {[&] { missing.GetPropText(); }, "TNode.GetFieldDef: pole Brak nie istnieje"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ErrorOf(c.Act), c.Message);
  TFakeControl closing;
  OXNFieldDataLink link(&closing);
  link.SetNodeSet(docs.get());
  link.SetClosing(true);
  EXPECT_FALSE(link.CanUpdate());
  EXPECT_EQ(onEmpty.Link.CurrentObject(), nullptr);
  EXPECT_EQ(onEmpty.Link.GetPropText(), "");
}

TEST_F(DataLinksTest, LinksAndSetsOutliveEachOther) {
  auto docs = Docs();
  auto invoices = Invoices();
  {
    TFakeList list;
    list.Link.SetIsLookUp(true);
    list.Link.SetNodeSet(invoices.get());
    list.Link.SetLookUpNodeSet(docs.get());
    TFakeEdit edit("Nazwa");
    edit.Link.SetNodeSet(docs.get());
    EXPECT_EQ(docs->DataLinks().size(), 1u);
    EXPECT_EQ(docs->LookUpDataLinks().size(), 1u);

    // Rebinding moves the link from one set's list to the other's.
    edit.Link.SetNodeSet(invoices.get());
    EXPECT_TRUE(docs->DataLinks().empty());
    EXPECT_EQ(invoices->DataLinks().size(), 2u);
  }
  EXPECT_TRUE(invoices->DataLinks().empty());
  EXPECT_TRUE(docs->LookUpDataLinks().empty());
  docs->Move(DocID(2));  // nobody left to tell

  TFakeList list;
  TFakeEdit edit("Nazwa");
  list.Link.SetNodeSet(invoices.get());
  list.Link.SetLookUpNodeSet(docs.get());
  edit.Link.SetNodeSet(docs.get());
  docs.reset();
  invoices.reset();
  EXPECT_EQ(list.Link.NodeSet(), nullptr);
  EXPECT_EQ(list.Link.LookUpNodeSet(), nullptr);
  EXPECT_EQ(edit.Link.NodeSet(), nullptr);
}

}  // namespace
}  // namespace kv
