// Filters and visibility of a node set over the fixture database, plus five documents of a class with text,
// date, Boolean, enumeration and node-reference fields: each filter's effect and its errors, the case rules
// of the fast string filter, the order in which type errors win, the settings a reset keeps, when a filter
// change refilters, and the visibility queries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DateUtils.h"
#include "engine/NodeRef.h"
#include "engine/OXNExcept.h"
#include "engine/tests/RegistryFixture.h"
#include "nodesets/DBTree.h"
#include "nodesets/FilterExpr.h"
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

// The enumerator order matches the names given to AddEnum in SetUp, so the raw Rodzaj values 0, 1
// and 2 written into the packet read back as frFaktura, frKorekta and frParagon.
enum class TFiltrRodzaj : uint16_t { frFaktura, frKorekta, frParagon };

// A node class made only for these filters: one field per filter kind (text, date, Boolean,
// enumeration, node reference), registered under class ID 9711 in SetUp.
class TFiltrDok : public TNode {
  OXN_CLASS(TFiltrDok, TNode)

 public:
  std::string FNazwa;
  TDate FDataVAT = 0;
  bool FZaplacony = false;
  TFiltrRodzaj FRodzaj = TFiltrRodzaj::frFaktura;
  OXNNodeRef FKontrahent{this};
  // The aliases are the names SetUp writes into the packet ("N", "D", "Z", "R", "KR"), while every
  // filter and expression in the tests names fields by their full names, so both names must reach
  // the same member.
  static void DeclareProperties(OXNProperties<TFiltrDok>& p) {
    p.Member("Nazwa", &TFiltrDok::FNazwa).Alias("N");
    p.Member("DataVAT", &TFiltrDok::FDataVAT).As("TDate").Alias("D");
    p.Member("Zaplacony", &TFiltrDok::FZaplacony).Alias("Z");
    p.Member("Rodzaj", &TFiltrDok::FRodzaj).As("TFiltrRodzaj").Alias("R");
    p.Member("Kontrahent", &TFiltrDok::FKontrahent).Alias("KR");
  }
};

// One row of document data; SetUp turns each row into a TFiltrDok node under "Archiwum".
struct TDok {
  const char* Nazwa;
  int Year, Month, Day;
  bool Zaplacony;
  // Raw enumeration value, 0 to 2, written as is with WriteEnum.
  uint16_t Rodzaj;
  uint32_t Kontrahent;  // FixtureID of the referenced node
};

// Children of "Archiwum" (FixtureID(7)), IDs FixtureID(40000 + i), keys "x0".."x4".
const TDok kDocs[] = {
    {"abc", 2011, 3, 5, true, 0, 2},  {"cab", 2011, 2, 10, false, 1, 3}, {"ABC", 2011, 3, 31, true, 2, 2},
    {"Łódź", 2011, 4, 1, false, 0, 3}, {"łódź", 2010, 3, 15, true, 1, 2},
};

// Adds the five TFiltrDok documents under "Archiwum" to the fixture database and reopens it so the
// tests see them.
class NodeSetFiltersTest : public test::NodeSetFixture {
 protected:
  // The enumeration and the class are registered before the packet is written and before the tree
  // is reopened, because the node headers carry only class ID 9711.
  void SetUp() override {
    NodeSetFixture::SetUp();
    GetOXNTypes().AddEnum("TFiltrRodzaj", {"frFaktura", "frKorekta", "frParagon"});
    GetOXNClassInfos().Add(TFiltrDok::StaticClass(), 9711);
    TDataPacket packet;
    for (size_t i = 0; i < std::size(kDocs); ++i) {
      const TDok& d = kDocs[i];
      // For i = 1 this gives ID FixtureID(40001) and key "x1", the "cab" row; the tests later look
      // nodes up by these IDs.
      packet.BeginNode(FixtureID(40000 + static_cast<uint32_t>(i)), "x" + std::to_string(i));
      OXNNodeHeader* h = packet.GetCurrentNode();
      h->Parent = FixtureID(7);
      h->ClassID = 9711;
      h->Version = 1;
      packet.WriteAnsiString("N", d.Nazwa);
      packet.WriteDate("D", EncodeDate(d.Year, d.Month, d.Day));
      packet.WriteBoolean("Z", d.Zaplacony);
      packet.WriteEnum("R", d.Rodzaj);
      packet.WriteNodeRef("KR", FixtureID(d.Kontrahent));
      packet.EndNode();
    }
    OXNParams params;
    OXN::AddDataPacket(params, "DataPacket", packet);
    params.AddBoolean("Unlock", false);
    // ApplyUpdates goes straight to storage; a nonzero code stops SetUp, so no test runs without
    // the five documents.
    ASSERT_EQ(FTree->Storage()->ApplyUpdates(params)->Code(), 0);
    // The cache read "Archiwum" without children: open the database again.
    FTree.reset();
    FTree = std::make_unique<TServerDBTree>(FDir.string());
    FTree->OpenLocalDatabase(FPath);
  }

  // The five documents with a TFiltrDok class filter already set, which the field filters need
  // before they can bind a field.
  std::unique_ptr<TNodeSet> Docs() {
    return TNodeSet::CreateChildren(FTree.get(), FixtureID(7), &TFiltrDok::StaticClass());
  }

  // The names of the visible nodes in visible-list order.
  static std::string Names(TNodeSet& set) {
    std::string out;
    // Count and GetVisibleNode both work on the visible list, so hidden nodes never show up in the
    // names; the cast holds only for sets whose visible nodes are all TFiltrDok, as those from
    // Docs are.
    for (int i = 0; i < set.Count(); ++i) {
      if (!out.empty()) out += ",";
      out += static_cast<TFiltrDok*>(set.GetVisibleNode(i))->FNazwa;
    }
    return out;
  }
};

// A set built with no class gets every descendant of "Firma", and its field-filter setters fail
// until a class filter is set.
TEST_F(NodeSetFiltersTest, WithoutAClassFilterOnlyTheParentFilterActsAndFilterSettersRefuse) {
  auto set = std::make_unique<TNodeSet>(FTree.get());
  set->AddChildren(FixtureID(1), -1);
  // Five folders (Dokumenty, Faktury, 2026, Styczeń, Luty) plus 2000 + 500 + 10 documents gives
  // 2515, so the -1 depth reaches grandchildren such as the "Styczeń" documents.
  const int all = 5 + kDocuments + kInvoices + kMonthDocs;
  ASSERT_EQ(set->Count(), all);
  EXPECT_FALSE(set->Filters().Filtered());

  // Fast string filters 1 and 2 name themselves differently in the message; filter 3 is checked
  // only for the exception type.
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetFastStringFilter(1, "a", "Nazwa", false, false, false); }),
            "TNodeSet.SetFastStringFilter: filter by class first.");
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetFastStringFilter(2, "a", "Nazwa", false, false, false); }),
            "TNodeSet.SetFastStringFilter2: filter by class first.");
  EXPECT_THROW(set->Filters().SetFastStringFilter(3, "a", "Nazwa", false, false, false), OXNException);
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetBooleanFilter(true, "Nazwa"); }),
            "TNodeSet.SetBooleanFilter: filter by class first.");
  const TGUID ref = FixtureID(1);
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetNodeRefFilter(&ref, "Kontrahent"); }),
            "TNodeSet.SetNodeRefFilter: filter by class first.");
  // Held nodes of several classes give the field binding nothing to bind.
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetEnumFilter(1, {1}, "Rodzaj"); }),
            "TNodeSet.MakeFieldDefs: can not bind fields, node class not defined.");

  // Settings that only act under a class filter are kept but do nothing without one.
  set->Filters().SetCountFilter(3);
  set->Filters().SetDistinctFilter("Nazwa");
  EXPECT_EQ(set->Count(), all);

  const TGUID faktury = FixtureID(3);
  // The parent filter alone narrows the set to the 500 direct children of "Faktury", with no class
  // filter needed.
  set->Filters().SetParentFilter(&faktury);
  EXPECT_EQ(set->Count(), kInvoices);
  EXPECT_TRUE(set->Filters().ParentFiltered());
  set->Filters().SetParentFilter(nullptr);
  EXPECT_EQ(set->Count(), all);
  EXPECT_FALSE(set->Filters().ParentFiltered());

  // A class filter brings the kept count and distinct filters into play: three invoices of different names.
  set->Filters().SetFilter(&TFixtureInvoice::StaticClass(), "");
  ASSERT_EQ(set->Count(), 3);
  const std::string a = static_cast<TFixtureDoc*>(set->GetVisibleNode(0))->FNazwa;
  const std::string b = static_cast<TFixtureDoc*>(set->GetVisibleNode(1))->FNazwa;
  const std::string c = static_cast<TFixtureDoc*>(set->GetVisibleNode(2))->FNazwa;
  // Only the distinctness of the three names is checked, because which invoices come first depends
  // on the visible-list order, not on a fixed name.
  EXPECT_TRUE(a != b && b != c && a != c) << a << "," << b << "," << c;
}

TEST_F(NodeSetFiltersTest, FastStringFilterFollowsTheCaseRulesOfEachForm) {
  struct TCase {
    const char* Text;
    bool CaseInsensitive, FromBeginning, ExactMatch;
    const char* Expected;
  };
  // Each row gives the text, the three options and the expected names; for example "ab"
  // case-sensitive from the beginning keeps only "abc", since "cab" contains "ab" but does not
  // start with it.
  const TCase cases[] = {
      {"ab", false, true, false, "abc"},
      {"ab", false, false, false, "abc,cab"},
      {"ab", true, true, false, "abc,ABC"},
      {"AB", true, false, false, "abc,cab,ABC"},
      {"abc", false, false, true, "abc"},
      {"ABC", true, false, true, "abc,ABC"},
      // Whole-value match ignoring case folds a-z only: "Ł" and "ł" stay different.
      {"ŁÓDŹ", true, false, true, ""},
      {"Łódź", true, false, true, "Łódź"},
      // The search inside the text folds national letters too.
      {"ŁÓDŹ", true, false, false, "Łódź,łódź"},
      {"łó", true, true, false, "Łódź,łódź"},
      {"ł", false, false, false, "łódź"},
      {"ódź", false, true, false, ""},
  };
  auto set = Docs();
  for (const TCase& c : cases) {
    // Setting filter 1 again replaces its previous text and options, so each case stands alone
    // rather than narrowing the one before.
    set->Filters().SetFastStringFilter(1, c.Text, "Nazwa", c.CaseInsensitive, c.FromBeginning, c.ExactMatch);
    EXPECT_EQ(Names(*set), c.Expected) << c.Text << " ci=" << c.CaseInsensitive << " fb=" << c.FromBeginning
                                       << " exact=" << c.ExactMatch;
  }
  // The three filters all act; an empty text switches one off.
  set->Filters().SetFastStringFilter(1, "a", "Nazwa", false, false, false);
  set->Filters().SetFastStringFilter(2, "c", "Nazwa", false, false, false);
  set->Filters().SetFastStringFilter(3, "b", "Nazwa", false, true, false);
  EXPECT_EQ(Names(*set), "");
  set->Filters().SetFastStringFilter(3, "", "Nazwa", false, false, false);
  EXPECT_FALSE(set->Filters().FastStringFilter(3).Filtered);
  EXPECT_EQ(Names(*set), "abc,cab");
  // With filter 3 already off, resetting 1 and 2 brings back all five documents.
  set->Filters().ResetFastStringFilter(1);
  set->Filters().ResetFastStringFilter(2);
  EXPECT_EQ(set->Count(), 5);
}

// A missing field is refused when the filter is set, while a field of the wrong type is refused
// only when nodes are tested against it.
TEST_F(NodeSetFiltersTest, FastStringFilterChecksTheFieldAtSetTimeAndItsTypeWhileTesting) {
  auto set = Docs();
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetFastStringFilter(1, "a", "Brak", false, false, false); }),
            "TNodeSet.SetFastStringFilter: pole nie istnieje.");
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetFastStringFilter(2, "a", "Brak", false, false, false); }),
            "TNodeSet.SetFastStringFilter2: pole nie istnieje.");
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetFastStringFilter(3, "a", "Brak", false, false, false); }),
            "TNodeSet.SetFastStringFilter3: pole nie istnieje.");
  // The refused setter leaves the filter off and every node visible.
  EXPECT_FALSE(set->Filters().FastStringFilter(1).Filtered);
  EXPECT_EQ(set->Count(), 5);
  const char* expected[] = {"TNodeSet.FastStringFilter: invalid field type.",
                            "TNodeSet.FastStringFilter2: invalid field type.",
                            "TNodeSet.FastStringFilter3: invalid field type."};
  // The three filters by number, as calls (GCC's -Wmaybe-uninitialized misreads a table of member
  // pointers under AddressSanitizer).
  auto setFilter = [&](int n) {
    // "Zaplacony" exists, so the set-time check passes, but it is Boolean, so testing the nodes
    // fails.
    if (n == 0) set->Filters().SetFastStringFilter(1, "a", "Zaplacony", false, false, false);
    if (n == 1) set->Filters().SetFastStringFilter(2, "a", "Zaplacony", false, false, false);
    if (n == 2) set->Filters().SetFastStringFilter(3, "a", "Zaplacony", false, false, false);
  };
  auto resetFilter = [&](int n) {
    if (n == 0) set->Filters().ResetFastStringFilter(1);
    if (n == 1) set->Filters().ResetFastStringFilter(2);
    if (n == 2) set->Filters().ResetFastStringFilter(3);
  };
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(ErrorOf([&] { setFilter(n); }), expected[n]);
    resetFilter(n);
    EXPECT_EQ(set->Count(), 5);
  }
}

// Rodzaj values are abc 0, cab 1, ABC 2, Łódź 0, łódź 1; filter 1 with {0, 2} keeps abc, ABC and
// Łódź.
TEST_F(NodeSetFiltersTest, EnumerationBooleanAndNodeReferenceFilters) {
  auto set = Docs();
  set->Filters().SetEnumFilter(1, {0, 2}, "Rodzaj");
  EXPECT_EQ(Names(*set), "abc,ABC,Łódź");
  // Enumeration filters 1 and 2 combine with AND: {0, 2} and {2, 1} leave only value 2, that is
  // ABC.
  set->Filters().SetEnumFilter(2, {2, 1}, "Rodzaj");
  EXPECT_EQ(Names(*set), "ABC");
  set->Filters().ResetEnumFilter(1);
  EXPECT_EQ(Names(*set), "cab,ABC,łódź");
  set->Filters().SetEnumFilter(2, {}, "Rodzaj");
  EXPECT_EQ(set->Count(), 0);  // an empty list passes nothing
  set->Filters().ResetEnumFilter(2);

  // True keeps the paid documents abc, ABC and łódź; setting false next replaces the value rather
  // than adding a second filter.
  set->Filters().SetBooleanFilter(true, "Zaplacony");
  EXPECT_EQ(Names(*set), "abc,ABC,łódź");
  set->Filters().SetBooleanFilter(false, "Zaplacony");
  EXPECT_EQ(Names(*set), "cab,Łódź");
  set->Filters().ResetBooleanFilter();

  const TGUID kontrahent = FixtureID(3);
  // Kontrahent is FixtureID(3) for cab and Łódź; adding Zaplacony false and Rodzaj 1 on top leaves
  // cab alone.
  set->Filters().SetNodeRefFilter(&kontrahent, "Kontrahent");
  EXPECT_EQ(Names(*set), "cab,Łódź");
  set->Filters().SetBooleanFilter(false, "Zaplacony");
  set->Filters().SetEnumFilter(1, {1}, "Rodzaj");
  EXPECT_EQ(Names(*set), "cab");
  set->Filters().ResetNodeRefFilter();
  set->Filters().ResetBooleanFilter();
  set->Filters().ResetEnumFilter(1);
  EXPECT_EQ(set->Count(), 5);
}

// Field-existence and argument errors are raised when the setter runs; the type errors only when
// nodes are tested.
TEST_F(NodeSetFiltersTest, EnumerationBooleanAndNodeReferenceFiltersReportMissingAndMistypedFields) {
  auto set = Docs();
  const TGUID ref = FixtureID(1);
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetEnumFilter(1, {1}, "Brak"); }),
            "TNodeSet.SetEnumFilter: pole nie istnieje.");
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetEnumFilter(2, {1}, "Brak"); }),
            "TNodeSet.SetEnumFilter2: pole nie istnieje.");
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetBooleanFilter(true, "Brak"); }),
            "TNodeSet.SetBooleanFilter: pole nie istnieje.");
  // A null reference is refused before the field is looked up, although "Kontrahent" exists.
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetNodeRefFilter(nullptr, "Kontrahent"); }),
            "TNodeSet.SetNodeRefFilter: PGUID is nil.");
  // None of the refused setters left its filter on.
  EXPECT_FALSE(set->Filters().EnumFilter(1).Filtered || set->Filters().EnumFilter(2).Filtered ||
               set->Filters().BooleanFiltered() || set->Filters().NodeRefFiltered());

  EXPECT_EQ(ErrorOf([&] { set->Filters().SetEnumFilter(1, {1}, "Nazwa"); }),
            "TNodeSet.EnumFilter: invalid field type.");
  set->Filters().ResetEnumFilter(1);
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetEnumFilter(2, {1}, "Zaplacony"); }),
            "TNodeSet.EnumFilter: invalid field type.");
  set->Filters().ResetEnumFilter(2);
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetBooleanFilter(true, "Nazwa"); }),
            "TNodeSet.BooleanFilter: invalid field type.");
  set->Filters().ResetBooleanFilter();
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetNodeRefFilter(&ref, "Nazwa"); }),
            "TNodeSet.NodeRefFilter: invalid field type.");
  set->Filters().ResetNodeRefFilter();
  EXPECT_EQ(set->Count(), 5);
}

// With the by-parent form, the detail shows the nodes whose parent is the master's current node.
TEST_F(NodeSetFiltersTest, MasterDetailFilterFollowsTheMastersCurrentNode) {
  // The master: the three folders under "Firma".
  auto master = TNodeSet::CreateChildren(FTree.get(), FixtureID(1), &TFixtureFolder::StaticClass());
  auto detail = std::make_unique<TNodeSet>(FTree.get(), &TFixtureDoc::StaticClass());
  detail->AddChildren(FixtureID(1), -1);
  // The class filter TFixtureDoc also takes TFixtureInvoice nodes, so all 2510 documents under
  // "Firma" are held.
  ASSERT_EQ(detail->Count(), kDocuments + kInvoices + kMonthDocs);

  master->Move(FixtureID(2));
  detail->Filters().SetMasterDetailFilter(master.get(), true, {});
  EXPECT_TRUE(detail->Filters().MasterDetailFiltered());
  EXPECT_EQ(detail->Count(), kDocuments);
  master->Move(FixtureID(3));  // the master tells its details
  EXPECT_EQ(detail->Count(), kInvoices);

  // Leaving the filter leaves the master: its moves no longer reach the set.
  detail->Filters().ResetMasterDetailFilter();
  EXPECT_EQ(detail->Count(), kDocuments + kInvoices + kMonthDocs);
  // "2026" holds no documents directly, so the filter, were it still on, would have shown none;
  // the full count proves the link is gone.
  master->Move(FixtureID(4));
  EXPECT_EQ(detail->Count(), kDocuments + kInvoices + kMonthDocs);

  // A master without a current node hides every node.
  auto empty = std::make_unique<TNodeSet>(FTree.get(), &TFixtureFolder::StaticClass());
  detail->Filters().SetMasterDetailFilter(empty.get(), true, {});
  EXPECT_EQ(detail->Count(), 0);
  // The master going away drops the filter instead of leaving it pointing at nothing.
  empty.reset();
  EXPECT_FALSE(detail->Filters().MasterDetailFiltered());
  EXPECT_EQ(detail->Count(), kDocuments + kInvoices + kMonthDocs);
}

// With false and a field name, a node is visible when that node-reference field equals the
// master's current node.
TEST_F(NodeSetFiltersTest, MasterDetailFilterByNodeReferenceAndTheErrorThatWinsOnARefilter) {
  auto master = TNodeSet::CreateChildren(FTree.get(), FixtureID(1), &TFixtureFolder::StaticClass());
  master->Move(FixtureID(3));
  auto set = Docs();
  // Master on "Faktury" (FixtureID(3)): Kontrahent 3 belongs to cab and Łódź.
  set->Filters().SetMasterDetailFilter(master.get(), false, "Kontrahent");
  EXPECT_EQ(Names(*set), "cab,Łódź");
  master->Move(FixtureID(2));
  EXPECT_EQ(Names(*set), "abc,ABC,łódź");
  // "2026" is no document's Kontrahent, so nothing is visible.
  master->Move(FixtureID(4));
  EXPECT_EQ(set->Count(), 0);
  master->Move(FixtureID(3));
  EXPECT_EQ(Names(*set), "cab,Łódź");

  // Two filters on fields of the wrong type: a refilter meets the master-detail one first.
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetMasterDetailFilter(master.get(), false, "Nazwa"); }),
            "TNodeSet.MasterDetailFilter: invalid field type.");
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetBooleanFilter(true, "Nazwa"); }),
            "TNodeSet.MasterDetailFilter: invalid field type.");
  // Resetting the master-detail filter refilters, and the Boolean filter on "Nazwa", still set,
  // now fails in its turn.
  EXPECT_EQ(ErrorOf([&] { set->Filters().ResetMasterDetailFilter(); }), "TNodeSet.BooleanFilter: invalid field type.");
  set->Filters().ResetBooleanFilter();
  EXPECT_EQ(set->Count(), 5);
}

// The count filter keeps the first N nodes in list order; 0 hides everything and 2 keeps abc and
// cab.
TEST_F(NodeSetFiltersTest, CountFilterKeepsTheFirstNodesAndLetsAVisibleNodeStay) {
  auto set = Docs();
  set->Filters().SetCountFilter(0);
  EXPECT_EQ(set->Count(), 0);
  set->Filters().SetCountFilter(2);
  EXPECT_EQ(Names(*set), "abc,cab");
  EXPECT_TRUE(set->Filters().CountFiltered());
  // A visible node that changed is tested again and stays although the list is full.
  const std::vector<TGUID> moved = {FixtureID(40001)};
  // Moving cab (FixtureID(40001)) to "Luty" changes a visible node, which is tested again and
  // keeps its place within the limit of two.
  set->MoveNodes(&moved, set.get(), FixtureID(6));
  EXPECT_EQ(set->Count(), 2);
  EXPECT_TRUE(set->IsVisible(FixtureID(40001)));
  set->Filters().ResetCountFilter();
  // After the reset all five are visible, so the moved node is still held, and -1 marks the count
  // filter as off.
  EXPECT_EQ(set->Count(), 5);
  EXPECT_EQ(set->Filters().CountFilter(), -1);
  EXPECT_FALSE(set->Filters().CountFiltered());
}

// For each field value only the first node in list order stays visible.
TEST_F(NodeSetFiltersTest, DistinctFilterShowsTheFirstNodeOfEachValue) {
  auto set = Docs();
  // abc is paid and cab unpaid, the first of each value; Kontrahent gives the same pair (2, 3) and
  // Rodzaj adds ABC for value 2.
  set->Filters().SetDistinctFilter("Zaplacony");
  EXPECT_EQ(Names(*set), "abc,cab");
  set->Filters().SetDistinctFilter("Kontrahent");
  EXPECT_EQ(Names(*set), "abc,cab");
  set->Filters().SetDistinctFilter("Rodzaj");
  EXPECT_EQ(Names(*set), "abc,cab,ABC");
  // An empty field name switches the distinct filter off.
  set->Filters().SetDistinctFilter("");
  EXPECT_FALSE(set->Filters().DistinctFiltered());
  EXPECT_EQ(set->Count(), 5);

  // Over thousands of nodes: one per value.
  auto many = std::make_unique<TNodeSet>(FTree.get(), &TFixtureDoc::StaticClass());
  many->AddChildren(FixtureID(1), -1);
  many->Filters().SetDistinctFilter("Nazwa");
  // 2000 distinct "dokument i" names plus one "faktura" and one "styczeń" give 2002.
  EXPECT_EQ(many->Count(), kDocuments + 2);  // every "dokument i", one "faktura", one "styczeń"
  many->Filters().SetDistinctFilter("Kwota");
  // Kwota values 0 to 1999 of the "Dokumenty" nodes already cover every invoice (0 to 499) and
  // month value (0 to 9), so 2000 nodes stay.
  EXPECT_EQ(many->Count(), kDocuments);  // 0 .. kDocuments - 1
}

TEST_F(NodeSetFiltersTest, ExpressionFilterAndWhenSetFilterRefilters) {
  auto set = Docs();
  // Only abc (2011-03-05) and ABC (2011-03-31) fall within March 2011.
  set->Filters().SetFilter(&TFiltrDok::StaticClass(), "(DataVAT >= 2011-03-01) and (DataVAT <= 2011-03-31)");
  EXPECT_EQ(Names(*set), "abc,ABC");
  EXPECT_EQ(set->Filters().ContentFilter(), "(DataVAT >= 2011-03-01) and (DataVAT <= 2011-03-31)");

  // The same class, text, parent filter and case option: nothing happens (the compiled expression is kept).
  const TExprParser* compiled = set->Filters().FilterParser();
  set->Filters().SetFilter(&TFiltrDok::StaticClass(), "(DataVAT >= 2011-03-01) and (DataVAT <= 2011-03-31)", nullptr,
                           false);
  EXPECT_EQ(set->Filters().FilterParser(), compiled);
  EXPECT_FALSE(set->Filters().FilterCaseInsensitive());
  const TGUID none{};
  // A nil GUID as the parent counts the same as no parent filter, so the compiled expression is
  // kept here too.
  set->Filters().SetFilter(&TFiltrDok::StaticClass(), "(DataVAT >= 2011-03-01) and (DataVAT <= 2011-03-31)", &none);
  EXPECT_EQ(set->Filters().FilterParser(), compiled);

  // Case-insensitive matching lets ABC through; the same text compared case-sensitively keeps only
  // abc.
  set->Filters().SetContentFilter("Nazwa = 'abc'", true);
  EXPECT_EQ(Names(*set), "abc,ABC");
  set->Filters().SetContentFilter("Nazwa = 'abc'", false);  // the same text with the case option changed refilters
  EXPECT_EQ(Names(*set), "abc");
  EXPECT_FALSE(set->Filters().FilterCaseInsensitive());
  // Text made only of spaces counts as no expression: the parser is dropped and every node shows.
  set->Filters().SetContentFilter("  ");
  EXPECT_EQ(set->Filters().FilterParser(), nullptr);
  EXPECT_EQ(set->Count(), 5);
  // Of the two documents with Rodzaj 1 only łódź is paid; cab is not.
  set->Filters().SetContentFilter("Zaplacony and (Rodzaj = 1)");
  EXPECT_EQ(Names(*set), "łódź");
  set->Filters().ResetContentFilter();
  EXPECT_EQ(set->Filters().ContentFilter(), "");
  EXPECT_EQ(set->Count(), 5);

  // A compile error leaves no expression.
  EXPECT_THROW(set->Filters().SetContentFilter("Nazwa = "), EDatabaseError);
  EXPECT_EQ(set->Filters().FilterParser(), nullptr);

  // Without a class the text and parent filter are taken before the error.
  const TGUID archiwum = FixtureID(7);
  EXPECT_EQ(ErrorOf([&] { set->Filters().SetFilter(nullptr, "Zaplacony", &archiwum); }),
            "TNodeSet.SetFilter: class filter not set.");
  EXPECT_EQ(set->Filters().ContentFilter(), "Zaplacony");
  EXPECT_TRUE(set->Filters().ParentFiltered());
  EXPECT_EQ(set->Filters().ClassFilter(), nullptr);
}

// Comparisons of number and date fields with constants are decided without the evaluator: both ways must
// agree on every node, and other shapes still go to the evaluator.
TEST_F(NodeSetFiltersTest, ExpressionFilterGivesTheEvaluatorsResultForEveryNode) {
  // Each case gives the class filter, the expression and the expected number of visible nodes.
  struct TCase {
    const OXNClass* Class;
    const char* Text;
    int Visible;
  };
  // Traces: "2011-03-31 >= DataVAT" drops only Łódź (2011-04-01), giving 4; "(Kwota > 10) and
  // (Kwota <= 20,5)" keeps Kwota 11 to 20, 10 nodes; invoices have no Numer written, so "Numer <>
  // Kwota" keeps every odd i, 1000 nodes, and "(Numer = 0) and (Kwota < 5)" keeps Kwota 1 and 3.
  const TCase cases[] = {
      {&TFiltrDok::StaticClass(), "(DataVAT >= 2011-03-01) and (DataVAT <= 2011-03-31)", 2},
      {&TFiltrDok::StaticClass(), "2011-03-31 >= DataVAT", 4},
      {&TFiltrDok::StaticClass(), "not (DataVAT < 2011-03-05) or (DataVAT = 2010-03-15)", 4},
      {&TFiltrDok::StaticClass(), "(DataVAT <> 2011-03-05) and not (DataVAT > 2011-03-31)", 3},
      {&TFiltrDok::StaticClass(), "(DataVAT > 2011-01-01) and Zaplacony", 2},
      {&TFiltrDok::StaticClass(), "(Nazwa = 'abc') or (DataVAT < 2011-01-01)", 2},
      {&TFiltrDok::StaticClass(), "DataVAT >= DataVAT", 5},
      {&TFixtureDoc::StaticClass(), "(Kwota > 10) and (Kwota <= 20,5)", 10},
      {&TFixtureDoc::StaticClass(), "(Kwota = 7) or (Kwota >= 1998)", 3},
      {&TFixtureInvoice::StaticClass(), "(Numer = 0) and (Kwota < 5)", 2},
      {&TFixtureInvoice::StaticClass(), "Numer <> Kwota", kDocuments / 2},
  };
  auto docs = Docs();
  auto fixture = TNodeSet::CreateChildren(FTree.get(), FixtureID(2));
  for (const TCase& c : cases) {
    // TFiltrDok expressions run over the five documents, all others over the children of
    // "Dokumenty".
    TNodeSet& set = c.Class == &TFiltrDok::StaticClass() ? *docs : *fixture;
    set.Filters().SetFilter(c.Class, c.Text);
    EXPECT_EQ(set.Count(), c.Visible) << c.Text;
    int checked = 0;
    for (int i = 0; i < kDocuments; ++i) {
      // IDs are tried for every i below kDocuments, but only five TFiltrDok nodes exist, so
      // GetIfExists gives null for the rest and they are skipped.
      TNode* node = set.GetIfExists(FixtureID(c.Class == &TFiltrDok::StaticClass() ? 40000 + i : 10000 + i));
      if (!node) continue;
      // Nodes outside the filter's class, such as the even TFixtureDoc nodes under an invoice
      // filter, are left out of the comparison.
      if (!node->ClassType().InheritsFrom(*c.Class)) continue;
      // ParseFilter runs the general evaluator; a node must be visible exactly when that result is
      // non-null and true.
      const Variant v = set.ParseFilter(node, *set.Filters().FilterParser());
      EXPECT_EQ(set.IsVisible(node), !v.IsEmptyOrNull() && v.AsBoolean()) << c.Text << " node " << i;
      ++checked;
    }
    // Guards against a case that compares nothing and so would pass trivially.
    EXPECT_GT(checked, 0) << c.Text;
  }
}

// Before the reset the chain narrows to one node: Zaplacony gives abc, ABC, łódź; "a" drops łódź;
// Rodzaj {0, 1} drops ABC; Kontrahent "Dokumenty" keeps abc.
TEST_F(NodeSetFiltersTest, ResetFilterKeepsEnumerationMasterDetailDistinctAndCountSettings) {
  auto master = TNodeSet::CreateChildren(FTree.get(), FixtureID(1), &TFixtureFolder::StaticClass());
  master->Move(FixtureID(2));
  auto set = Docs();
  set->Filters().SetFilter(&TFiltrDok::StaticClass(), "Zaplacony");
  set->Filters().SetFastStringFilter(1, "a", "Nazwa", true, false, false);
  set->Filters().SetBooleanFilter(true, "Zaplacony");
  set->Filters().SetEnumFilter(1, {0, 1}, "Rodzaj");
  set->Filters().SetMasterDetailFilter(master.get(), false, "Kontrahent");
  set->Filters().SetDistinctFilter("Rodzaj");
  set->Filters().SetCountFilter(5);
  EXPECT_EQ(Names(*set), "abc");

  // ResetFilter clears the class, expression, fast string, Boolean and parent filters; the
  // enumeration, master-detail, distinct and count settings survive but act only under a class
  // filter.
  set->Filters().ResetFilter();
  EXPECT_FALSE(set->Filters().Filtered());
  EXPECT_EQ(set->Filters().ClassFilter(), nullptr);
  EXPECT_EQ(set->Filters().ContentFilter(), "");
  EXPECT_FALSE(set->Filters().FastStringFilter(1).Filtered || set->Filters().BooleanFiltered() ||
               set->Filters().ParentFiltered());
  EXPECT_TRUE(set->Filters().EnumFilter(1).Filtered && set->Filters().MasterDetailFiltered() &&
              set->Filters().DistinctFiltered() && set->Filters().CountFiltered());
  EXPECT_EQ(set->Count(), 5);

  // A class filter again: the kept filters act (Rodzaj 0 or 1, Kontrahent "Dokumenty", one per Rodzaj).
  set->Filters().SetFilter(&TFiltrDok::StaticClass(), "");
  EXPECT_EQ(Names(*set), "abc,łódź");

  // ResetClassFilter alone also leaves the set unfiltered with all five visible.
  set->Filters().ResetClassFilter();
  EXPECT_FALSE(set->Filters().Filtered());
  EXPECT_EQ(set->Count(), 5);
}

TEST_F(NodeSetFiltersTest, IsVisibleByNodeIdAndPath) {
  // The invoices under "Dokumenty" are the odd-numbered nodes, so d0001 and d0003 are held and
  // visible while the even d0000 and d0002 are not.
  auto set = TNodeSet::CreateChildren(FTree.get(), FixtureID(2), &TFixtureInvoice::StaticClass());
  TNode* documents = FTree->GetNode(FixtureID(2), false, false);
  EXPECT_FALSE(set->IsVisible(set->Get(FixtureID(10000))));
  EXPECT_TRUE(set->IsVisible(set->Get(FixtureID(10001))));
  EXPECT_TRUE(set->IsVisible(FixtureID(10001)));
  EXPECT_FALSE(set->IsVisible(FixtureID(10000)));
  EXPECT_TRUE(set->IsVisible(std::string("Firma/Dokumenty/d0001")));
  EXPECT_FALSE(set->IsVisible(std::string("Firma/Dokumenty/d0002")));
  EXPECT_TRUE(set->IsVisible(documents, "d0003"));

  // Not held: false only when asked for.
  EXPECT_FALSE(set->IsVisible(FixtureID(20000), true));
  EXPECT_EQ(ErrorOf([&] { set->IsVisible(FixtureID(20000)); }), "TNodeSet.IsVisible: obiekt nie istnieje.");
  EXPECT_THROW(set->IsVisible(FixtureID(20000)), OXNNodeNotFoundException);
  EXPECT_EQ(ErrorOf([&] { set->IsVisible(std::string("Firma/Faktury/f000"), true); }),
            "TNodeSet.IsVisible: obiekt nie istnieje.");
  // No node at the path.
  EXPECT_FALSE(set->IsVisible(std::string("Firma/Brak"), true));
  EXPECT_EQ(ErrorOf([&] { set->IsVisible(std::string("Firma/Brak")); }), "TNodeSet.IsVisible: obiekt nie istnieje.");
  EXPECT_FALSE(set->IsVisible(documents, "brak", true));
  // The form with a parent node and a child key reports a missing child with its own message.
  EXPECT_EQ(ErrorOf([&] { set->IsVisible(documents, "brak"); }), "TNodeSet.IsVisible: węzeł nie istnieje.");
}

}  // namespace
}  // namespace kv
