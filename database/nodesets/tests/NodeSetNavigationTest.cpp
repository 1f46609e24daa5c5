// The node set's current node and navigation, its indexes and keyed search, the look-ups by value and by
// key, the orderings for tree views, field binding, and master and detail sets, over the fixture database.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "engine/OXNParams.h"
#include "engine/tests/RegistryFixture.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "nodesets/NodeSetMasterDetail.h"
#include "nodesets/tests/NodeSetFixture.h"

namespace kv {
namespace {

using test::ErrorOf;
using test::FixtureID;
using test::TFixtureDoc;
using test::TFixtureInvoice;

class NodeSetNavigationTest : public test::NodeSetFixture {
 protected:
  // The ten January documents: keys "m0".."m9", Kwota 0..9, in that child order.
  std::unique_ptr<TNodeSet> January() {
    auto set = TNodeSet::CreateChildren(FTree.get(), FixtureID(5));
    set->SetOnCurrentNodeChanged([this](TNodeSet& sender) { FAnnounced.push_back(sender.CurrentNodeID()); });
    return set;
  }
  static std::string CurrentKey(TNodeSet& set) {
    TNode* node = set.CurrentNode();
    return node ? node->Key() : "-";
  }
  std::vector<TGUID> FAnnounced;
};

TEST_F(NodeSetNavigationTest, LoadingMakesTheFirstNodeCurrentAndMovesStopAtTheEnds) {
  auto set = January();
  EXPECT_EQ(CurrentKey(*set), "m0");
  EXPECT_EQ(set->CurrentNodeIndex(), 0);

  set->MoveNext();
  EXPECT_EQ(CurrentKey(*set), "m1");
  set->MoveLast();
  EXPECT_EQ(CurrentKey(*set), "m9");
  EXPECT_EQ(set->CurrentNodeIndex(), 9);
  ASSERT_EQ(FAnnounced.size(), 2u);
  EXPECT_EQ(FAnnounced.back(), FixtureID(30009));

  // Past the last node: no current node; a further MoveNext does nothing.
  set->MoveNext();
  EXPECT_EQ(set->CurrentNode(), nullptr);
  EXPECT_EQ(set->CurrentNodeIndex(), -1);
  EXPECT_TRUE(FAnnounced.back().IsEmpty());
  const size_t announced = FAnnounced.size();
  set->MoveNext();
  set->MovePrev();
  EXPECT_EQ(set->CurrentNode(), nullptr);
  EXPECT_EQ(FAnnounced.size(), announced);

  // Before the first node the position is -1, and both steps refuse.
  set->MoveFirst();
  set->MovePrev();
  EXPECT_EQ(set->CurrentNode(), nullptr);
  EXPECT_EQ(ErrorOf([&] { set->MoveNext(); }), "TNodeSet.MoveNext: current node not set.");
  EXPECT_THROW(set->MovePrev(), OXNException);

  // Move: to a node of the index, to the current node (not announced), to a node the index lacks.
  set->Move(FixtureID(30004));
  EXPECT_EQ(CurrentKey(*set), "m4");
  const size_t before = FAnnounced.size();
  set->Move(FixtureID(30004));
  EXPECT_EQ(FAnnounced.size(), before);
  EXPECT_EQ(ErrorOf([&] { set->Move(FixtureID(10000)); }), "TNodeSet.Move: node not found.");
  EXPECT_EQ(CurrentKey(*set), "m4");

  EXPECT_EQ(set->GetNodes(9)->Key(), "m9");
  EXPECT_THROW(set->GetNodes(10), OXNNodeSetException);
  EXPECT_EQ(ErrorOf([&] { set->GetNodes(-1); }), "TNodeSet.GetNodes: indeks poza zakresem.");
}

TEST_F(NodeSetNavigationTest, TheCurrentNodeFollowsItsIdThroughIndexChangesAndReleases) {
  auto set = January();
  set->Move(FixtureID(30003));
  TIndex& byAmount = TIndex::Create(*set, "ByKwota", "Kwota:D", false, false);
  EXPECT_FALSE(set->Ordered());
  EXPECT_EQ(set->IndexName(), "");

  set->SetIndexName("ByKwota");
  EXPECT_TRUE(set->Ordered());
  EXPECT_EQ(set->CurIndex(), &byAmount);
  EXPECT_EQ(set->IndexName(), "ByKwota");
  EXPECT_EQ(CurrentKey(*set), "m3");
  EXPECT_EQ(set->CurrentNodeIndex(), 6);
  EXPECT_EQ(set->GetNodeIndex(FixtureID(30009)), 0);
  EXPECT_EQ(set->GetNodeIndex(FixtureID(10000)), -1);

  // An unknown name keeps the index; the empty name goes back to the node order.
  set->SetIndexName("Brak");
  EXPECT_EQ(set->IndexName(), "ByKwota");

  // GetFirst positions by the index but reads the visible list, which keeps the order of becoming visible.
  EXPECT_EQ(set->GetFirst()->Key(), "m0");
  EXPECT_EQ(CurrentKey(*set), "m9");
  EXPECT_EQ(set->GetNext()->Key(), "m1");
  EXPECT_EQ(CurrentKey(*set), "m8");

  // Releasing nodes before the current one moves its position, not the node.
  set->Release(FixtureID(30009));
  EXPECT_EQ(CurrentKey(*set), "m8");
  EXPECT_EQ(set->CurrentNodeIndex(), 0);
  set->MoveNext();
  set->Release(FixtureID(30008));
  EXPECT_EQ(CurrentKey(*set), "m7");
  EXPECT_EQ(set->CurrentNodeIndex(), 0);

  // Releasing the current node leaves none, announced once.
  FAnnounced.clear();
  set->Release(FixtureID(30007));
  EXPECT_EQ(set->CurrentNode(), nullptr);
  EXPECT_EQ(set->CurrentNode(), nullptr);
  ASSERT_EQ(FAnnounced.size(), 1u);
  EXPECT_TRUE(FAnnounced[0].IsEmpty());

  // Deleting the current index falls back to the node order.
  set->Move(FixtureID(30002));
  set->DeleteIndex("ByKwota");
  EXPECT_EQ(set->CurIndex(), nullptr);
  EXPECT_EQ(set->GetIndex("ByKwota"), nullptr);
  EXPECT_EQ(CurrentKey(*set), "m2");
  EXPECT_EQ(set->CurrentNodeIndex(), 2);
  set->DeleteIndex(TIndexes::kNodeOrderIndexName);
  EXPECT_EQ(&set->NodeOrderIndex(), set->GetIndex(TIndexes::kNodeOrderIndexName));

  // Releasing everything leaves no current node; the next load makes the first node current again.
  set->ReleaseAll();
  EXPECT_EQ(set->CurrentNode(), nullptr);
  set->AddChildren(FixtureID(5), 1);
  EXPECT_EQ(CurrentKey(*set), "m0");
}

TEST_F(NodeSetNavigationTest, SortedIndexesStayInOrderAsNodesAreAddedOneByOne) {
  TNodeSet set(FTree.get(), &TFixtureDoc::StaticClass());
  for (int i = 0; i < 30; ++i) set.Add(FixtureID(10000 + (i * 37) % kDocuments));
  TIndex::Create(set, "ByNazwa", "Nazwa", false, false);
  TIndex::Create(set, "ByKwota", "Kwota:D", false, false);
  for (int i = 30; i < 300; ++i) set.Add(FixtureID(10000 + (i * 37) % kDocuments));
  ASSERT_EQ(set.Count(), 300);
  TIndex& byAmount = *set.GetIndex("ByKwota");
  ASSERT_EQ(byAmount.Count(), 300);
  for (int i = 1; i < byAmount.Count(); ++i)
    ASSERT_GE(set.Get(byAmount.NodeID(i - 1))->GetDouble("Kwota"), set.Get(byAmount.NodeID(i))->GetDouble("Kwota"));
  EXPECT_EQ(set.GetIndexByFieldNames("kwota:d"), &byAmount);

  // The current node stays the first one added, wherever the inserts push it.
  EXPECT_EQ(set.CurrentNode()->ID(), FixtureID(10000));
  set.SetCurIndex(&byAmount);
  EXPECT_EQ(set.CurrentNode()->ID(), FixtureID(10000));
  EXPECT_EQ(set.CurrentNodeIndex(), 299);
  set.DeleteAllIndexes();
  EXPECT_EQ(set.Indexes().Count(), 1);
  EXPECT_EQ(set.CurIndex(), nullptr);
  EXPECT_EQ(set.CurrentNodeIndex(), 0);
}

TEST_F(NodeSetNavigationTest, FindSearchesTheIndexesByTheKeyBlock) {
  auto set = TNodeSet::CreateChildren(FTree.get(), FixtureID(2), &TFixtureDoc::StaticClass());
  EXPECT_EQ(ErrorOf([&] { set->Find(); }), "TNodeSet.Find: set the key first.");
  TIndex::Create(*set, "ByNazwa", "Nazwa", false, false);

  set->SearchKey().AddAnsiString("Nazwa", "dokument 15");
  EXPECT_EQ(set->Find()->ID(), FixtureID(10015));
  OXNParams absent;
  absent.AddAnsiString("Nazwa", "dokument 15x");
  EXPECT_EQ(set->Find(&absent), nullptr);
  // Nearest: the first node not below the key; digits sort before letters.
  EXPECT_EQ(set->Find(&absent, true)->ID(), FixtureID(10016));
  OXNParams empty;
  EXPECT_EQ(ErrorOf([&] { set->Find(&empty); }), "TNodeSet.Find: set the key first.");
}

TEST_F(NodeSetNavigationTest, FieldBindingTakesTheClassFilterOrTheOnlyClassHeld) {
  // Two classes held and no class filter: nothing to bind.
  auto mixed = TNodeSet::CreateChildren(FTree.get(), FixtureID(2));
  EXPECT_FALSE(mixed->FieldExists("Nazwa"));
  EXPECT_EQ(mixed->FieldCount(), 0);
  EXPECT_EQ(mixed->GetFieldDef("Nazwa"), nullptr);
  EXPECT_TRUE(mixed->FieldDefsTable().empty());
  EXPECT_EQ(ErrorOf([&] { mixed->Filters().MakeFieldDefs(); }),
            "TNodeSet.MakeFieldDefs: can not bind fields, node class not defined.");
  EXPECT_EQ(ErrorOf([&] { mixed->ScanAnsiString("faktura", "Nazwa"); }), "TNodeSet.ScanString: define NodeClass first.");

  // Only invoices held: their class is bound and becomes the class filter.
  auto invoices = TNodeSet::CreateChildren(FTree.get(), FixtureID(3));
  EXPECT_TRUE(invoices->FieldExists("Numer"));
  EXPECT_EQ(invoices->Filters().ClassFilter(), &TFixtureInvoice::StaticClass());
  EXPECT_EQ(invoices->Filters().ClassInfo()->ClassName(), "TFixtureInvoice");
  EXPECT_EQ(invoices->Count(), kInvoices);
  EXPECT_EQ(invoices->GetFieldType("Nazwa"), ftAnsiString);
  EXPECT_EQ(invoices->GetFieldType(invoices->GetFieldIndex("Numer")), ftInteger);
  EXPECT_EQ(invoices->GetFieldIndex("Brak"), -1);
  EXPECT_EQ(invoices->FieldCount(), static_cast<int>(invoices->FieldDefsTable().size()));

  // A class filter binds its class even when the set holds other classes.
  auto docs = TNodeSet::CreateChildren(FTree.get(), FixtureID(2), &TFixtureDoc::StaticClass());
  docs->Filters().MakeFieldDefs();
  EXPECT_EQ(docs->Filters().ClassInfo()->ClassName(), "TFixtureDoc");
  EXPECT_FALSE(docs->FieldExists("Numer"));
}

TEST_F(NodeSetNavigationTest, ScansWalkTheVisibleNodesInIndexOrder) {
  auto set = TNodeSet::CreateChildren(FTree.get(), FixtureID(3), &TFixtureInvoice::StaticClass());
  // Every invoice has Numer 0: Index 2 starts at position 3, and repeated calls walk every match.
  int index = 2;
  EXPECT_EQ(set->ScanInteger(0, "Numer", index), set->GetNodes(3));
  EXPECT_EQ(index, 3);
  int matches = 0;
  for (index = -1; set->ScanInteger(0, "Numer", index);) ++matches;
  EXPECT_EQ(matches, kInvoices);
  EXPECT_EQ(index, -1);
  index = kInvoices - 1;
  EXPECT_EQ(set->ScanInteger(0, "Numer", index), nullptr);
  EXPECT_EQ(index, -1);

  // The order is the current index's.
  TIndex& byAmount = TIndex::Create(*set, "ByKwota", "Kwota:D", false, false);
  set->SetCurIndex(&byAmount);
  index = -1;
  EXPECT_EQ(set->ScanDouble(490, "Kwota", index)->Key(), "f490");
  EXPECT_EQ(index, 9);
  EXPECT_EQ(set->ScanDouble(1e6, "Kwota"), nullptr);

  // Texts: exact, or containing the value without regard to case (Polish letters included).
  EXPECT_EQ(set->ScanAnsiString("FAKTURA", "Nazwa"), nullptr);
  index = -1;
  EXPECT_EQ(set->ScanAnsiString("AKTU", "Nazwa", index, true), set->GetNodes(0));
  auto january = TNodeSet::CreateChildren(FTree.get(), FixtureID(5), &TFixtureDoc::StaticClass());
  index = -1;
  EXPECT_EQ(january->ScanAnsiString("STYCZEŃ", "Nazwa", index, true)->Key(), "m0");
  index = -1;
  EXPECT_EQ(january->ScanAnsiStringRev("styczeń", "Nazwa", index)->Key(), "m9");
  EXPECT_EQ(index, 9);
  EXPECT_EQ(january->ScanAnsiStringRev("styczeń", "Nazwa", index)->Key(), "m8");
  index = 0;
  EXPECT_EQ(january->ScanAnsiStringRev("styczeń", "Nazwa", index), nullptr);
  EXPECT_EQ(index, -1);
  index = 99;
  EXPECT_EQ(january->ScanAnsiStringRev("TYCZ", "Nazwa", index, true)->Key(), "m9");
}

TEST_F(NodeSetNavigationTest, ScansNameAMissingOrMistypedPropertyInTheirOwnWords) {
  auto set = TNodeSet::CreateChildren(FTree.get(), FixtureID(3), &TFixtureInvoice::StaticClass());
  struct TCase {
    std::string Op;
    std::function<void(std::string_view)> Scan;
    std::string Invalid;
  };
  const std::vector<TCase> cases = {
      {"ScanInteger", [&](std::string_view p) { set->ScanInteger(1, p); }, "invalid field."},
      {"ScanInt64", [&](std::string_view p) { set->ScanInt64(1, p); }, "invalid field."},
      {"ScanSmallInt", [&](std::string_view p) { set->ScanSmallInt(1, p); }, "invalid field."},
      {"ScanCardinal", [&](std::string_view p) { set->ScanCardinal(1, p); }, "invalid field."},
      {"ScanWord", [&](std::string_view p) { set->ScanWord(1, p); }, "invalid field."},
      {"ScanDouble", [&](std::string_view p) { set->ScanDouble(1, p); }, "invalid field."},
      {"ScanCurrency", [&](std::string_view p) { set->ScanCurrency(Currency(), p); }, "invalid field."},
      {"ScanDateTime", [&](std::string_view p) { set->ScanDateTime(1, p); }, "invalid field."},
      {"ScanDate", [&](std::string_view p) { set->ScanDate(1, p); }, "invalid field."},
      {"ScanTime", [&](std::string_view p) { set->ScanTime(1, p); }, "invalid field."},
      {"ScanEnum", [&](std::string_view p) { set->ScanEnum(1, p); }, "invalid field."},
      {"ScanBoolean", [&](std::string_view p) { set->ScanBoolean(true, p); }, "invalid field."},
      {"ScanNodeRef", [&](std::string_view p) { set->ScanNodeRef(FixtureID(1), p); }, "nieprawidłowy typ pola."},
      {"ScanString", [&](std::string_view p) { set->ScanAnsiString("x", p); }, "invalid field."},
      {"ScanAnsiStringRev", [&](std::string_view p) { set->ScanAnsiStringRev("x", p); },
       "pole nie jest typu AnsiString."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Op);
    EXPECT_EQ(ErrorOf([&] { c.Scan("Brak"); }), "TNodeSet." + c.Op + ": pole nie istnieje.");
    // Skan is a memory buffer: no scan reads it.
    EXPECT_EQ(ErrorOf([&] { c.Scan("Skan"); }), "TNodeSet." + c.Op + ": " + c.Invalid);
  }
}

TEST_F(NodeSetNavigationTest, KeysAndTreeOrderings) {
  auto invoices = TNodeSet::CreateChildren(FTree.get(), FixtureID(2), &TFixtureInvoice::StaticClass());
  TNode* documents = FTree->GetNode(FixtureID(2), false, false);
  TNode* faktury = FTree->GetNode(FixtureID(3), false, false);
  EXPECT_EQ(invoices->GetByKey("d0004"), nullptr);  // hidden by the class filter
  EXPECT_EQ(invoices->GetByKey("d0004", false)->ID(), FixtureID(10004));
  EXPECT_EQ(invoices->GetByKey("d0005")->ID(), FixtureID(10005));
  EXPECT_EQ(invoices->GetByKeyAndParent("d0004", documents, false)->ID(), FixtureID(10004));
  EXPECT_EQ(invoices->GetByKeyAndParent("d0004", faktury, false), nullptr);
  EXPECT_EQ(invoices->GetByKey("D0005"), nullptr);

  // A folder with its children: the folder is the set's only root; its visible children follow the index.
  TNodeSet set(FTree.get());
  set.AddNodeAndChildren(FixtureID(5), 1);
  set.Add(FixtureID(10000));
  std::vector<TGUID> ids;
  set.GetNodeSetRoots(ids);
  EXPECT_EQ(ids, (std::vector<TGUID>{FixtureID(5), FixtureID(10000)}));
  set.Release(FixtureID(30001));
  set.GetChildren(FixtureID(5), ids);
  ASSERT_EQ(ids.size(), 9u);
  EXPECT_EQ(ids[0], FixtureID(30000));
  EXPECT_EQ(ids[1], FixtureID(30002));
  set.GetChildren(FixtureID(30002), ids);
  EXPECT_TRUE(ids.empty());
  set.GetChildren(FixtureID(6), ids);  // not held
  EXPECT_TRUE(ids.empty());

  std::vector<TGUID> mixed = {FixtureID(30009), FixtureID(10000), FixtureID(30003), FixtureID(5)};
  set.SortNodeIDs(mixed);
  EXPECT_EQ(mixed, (std::vector<TGUID>{FixtureID(5), FixtureID(30003), FixtureID(30009), FixtureID(10000)}));
  mixed = {FixtureID(30009), FixtureID(10000), FixtureID(30003), FixtureID(5)};
  set.SortNodeIDsByLevelAndIndex(mixed);
  // Styczeń and d0000 are at the same depth, the January documents one deeper.
  EXPECT_EQ(mixed, (std::vector<TGUID>{FixtureID(5), FixtureID(10000), FixtureID(30003), FixtureID(30009)}));
  std::vector<TGUID> unknown = {FixtureID(5), FixtureID(30001)};
  EXPECT_EQ(ErrorOf([&] { set.SortNodeIDsByLevelAndIndex(unknown); }), "TNodeSet.Get: obiekt nie istnieje.");
}

TEST_F(NodeSetNavigationTest, DetailSetsReloadWhenTheMastersCurrentNodeChanges) {
  auto master = TNodeSet::CreateChildren(FTree.get(), FixtureID(4));  // Styczeń, Luty
  ASSERT_EQ(master->CurrentNode()->Key(), "Styczeń");
  auto detail = std::make_unique<TNodeSet>(FTree.get());
  detail->MasterDetail().SetMaster(master.get(), nullptr, 1);
  master->MasterDetail().AddDetailNodeSet(detail.get());
  ASSERT_EQ(master->MasterDetail().DetailNodeSets().size(), 1u);
  EXPECT_EQ(detail->MasterDetail().MasterNodeSet(), master.get());

  master->MoveLast();  // Luty has no children
  EXPECT_EQ(detail->AllNodesCount(), 0);
  master->MoveFirst();
  EXPECT_EQ(detail->Count(), kMonthDocs);
  EXPECT_EQ(detail->CurrentNode()->Key(), "m0");
  master->MoveNext();
  master->MoveNext();  // past the end: no master node, nothing loaded
  EXPECT_EQ(detail->AllNodesCount(), 0);

  // A relative path and a class: the master's node's "Dokumenty" children of that class.
  auto roots = TNodeSet::CreateRoots(FTree.get());
  TNodeSet invoices(FTree.get());
  invoices.MasterDetail().SetMaster(roots.get(), &TFixtureInvoice::StaticClass(), 1, "Dokumenty");
  ASSERT_EQ(roots->CurrentNode()->ID(), FixtureID(1));
  invoices.MasterDetail().MasterNodeChanged();
  EXPECT_EQ(invoices.AllNodesCount(), kDocuments / 2);

  // Either side may go first.
  detail.reset();
  EXPECT_TRUE(master->MasterDetail().DetailNodeSets().empty());
  TNodeSet orphan(FTree.get());
  orphan.MasterDetail().SetMaster(master.get(), nullptr, 1);
  master.reset();
  EXPECT_EQ(orphan.MasterDetail().MasterNodeSet(), nullptr);
  master = TNodeSet::CreateChildren(FTree.get(), FixtureID(4));
  orphan.MasterDetail().SetMaster(master.get(), nullptr, 1);
  orphan.MasterDetail().RemoveMaster();
  EXPECT_TRUE(master->MasterDetail().DetailNodeSets().empty());

  // A set follows one master: a second master takes it out of the first one's list, which then may outlive it.
  auto other = TNodeSet::CreateChildren(FTree.get(), FixtureID(1));
  {
    TNodeSet follower(FTree.get());
    master->MasterDetail().AddDetailNodeSet(&follower);
    other->MasterDetail().AddDetailNodeSet(&follower);
    EXPECT_TRUE(master->MasterDetail().DetailNodeSets().empty());
    EXPECT_EQ(follower.MasterDetail().MasterNodeSet(), other.get());
  }
  EXPECT_TRUE(other->MasterDetail().DetailNodeSets().empty());
  master->MoveLast();
}

}  // namespace
}  // namespace kv
