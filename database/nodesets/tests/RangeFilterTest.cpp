// A filter whose expression bounds the first field of a sorted index (a date or amount range) tests only the
// held nodes inside the bounds. Each case compares a set that takes that path (indexes "DataVAT" and "Numer")
// with a set that tests every node (indexes "Rok; DataVAT" and "Rok; Numer", Rok equal in every node, so
// both sort alike): the same visible nodes in the same order and the same index order, for open and closed
// ends, equal keys, empty dates, mixed conditions, and while nodes are added, changed and deleted.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/DateUtils.h"
#include "core/Text.h"
#include "nodesets/FilterExpr.h"
#include "nodesets/HeldKeyOrder.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "nodesets/tests/NodeSetFixture.h"

namespace kv {
namespace {

using test::FixtureID;

class TZakresDok : public TNode {
  OXN_CLASS(TZakresDok, TNode)

 public:
  std::string FNazwa;
  TDate FDataVAT = 0;
  double FKwota = 0;
  int32_t FNumer = 0;
  int32_t FRok = 0;
  static void DeclareProperties(OXNProperties<TZakresDok>& p) {
    p.Member("Nazwa", &TZakresDok::FNazwa).Alias("N");
    p.Member("DataVAT", &TZakresDok::FDataVAT).As("TDate").Alias("D");
    p.Member("Kwota", &TZakresDok::FKwota).Alias("K");
    p.Member("Numer", &TZakresDok::FNumer).Alias("NR");
    p.Member("Rok", &TZakresDok::FRok).Alias("R");
  }
};

constexpr int kDocs = 400;
constexpr int32_t kClassID = 9721;

// Dates from a dozen days around March 2011 (many equal), every seventh one empty.
TDate DateOf(int i) { return i % 7 == 3 ? TDate(0) : EncodeDate(2011, 2 + (i * 5) % 3, 1 + (i * 11) % 31 % 28); }

// Polish names, many equal and some equal but for case or accents, so that the collation decides.
std::string NameOf(int i) {
  static const char* const kNames[] = {"Łódź", "łódź", "Lodz", "Żaneta", "żaneta", "Zając", "ćma", "Ćwik", "cwik",
                                       "Ślęzak", "Slezak", "Kowal", "Kowalski", "Kowalska", "ABC", "abc", "Ąbek"};
  return std::string(kNames[(i * 7) % std::size(kNames)]) + (i % 3 == 0 ? " sp. z o.o." : "");
}

class RangeFilterTest : public test::NodeSetFixture {
 protected:
  void SetUp() override {
    NodeSetFixture::SetUp();
    GetOXNClassInfos().Add(TZakresDok::StaticClass(), kClassID);
    TDataPacket packet;
    for (int i = 0; i < kDocs; ++i) {
      packet.BeginNode(FixtureID(50000 + static_cast<uint32_t>(i)), "z" + std::to_string(i));
      OXNNodeHeader* h = packet.GetCurrentNode();
      h->Parent = FixtureID(7);
      h->ClassID = kClassID;
      h->Version = 1;
      packet.WriteAnsiString("N", NameOf(i));
      if (DateOf(i) != 0) packet.WriteDate("D", DateOf(i));
      packet.WriteDouble("K", (i * 37) % 1000);
      packet.WriteInteger("NR", (i * 13) % 50 - 10);
      packet.WriteInteger("R", 2011);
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

  // Ranged: indexes whose first field the filters bound; Scanned: the same orders behind an equal field.
  std::unique_ptr<TNodeSet> MakeSet(bool ranged) {
    auto set = TNodeSet::CreateChildren(FTree.get(), FixtureID(7), &TZakresDok::StaticClass());
    TIndex::Create(*set, "ByData", ranged ? "DataVAT" : "Rok; DataVAT", false, false);
    TIndex::Create(*set, "ByNumer", ranged ? "Numer" : "Rok; Numer", false, false);
    set->SetIndexName("ByData");
    return set;
  }

  // The keys ("z0".."z399") of the visible nodes, and of an index's nodes, in their order.
  static std::string Names(TNodeSet& set) {
    std::string out;
    for (int i = 0; i < set.Count(); ++i) out += set.GetVisibleNode(i)->Key() + ",";
    return out;
  }

  static std::string IndexNames(TNodeSet& set, const char* index) {
    std::string out;
    for (const TGUID& id : set.Indexes().Get(index)->Nodes()) out += set.Get(id)->Key() + ",";
    return out;
  }

  // Both sets show the same nodes in the same orders.
  static void ExpectSame(TNodeSet& ranged, TNodeSet& scanned, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Names(ranged), Names(scanned));
    EXPECT_EQ(IndexNames(ranged, "ByData"), IndexNames(scanned, "ByData"));
    EXPECT_EQ(IndexNames(ranged, "ByNumer"), IndexNames(scanned, "ByNumer"));
  }
};

TEST_F(RangeFilterTest, RangesGiveTheNodesAndOrdersOfAFullRefilter) {
  struct TCase {
    const char* Filter;
    int Visible;  // -1: some
  };
  const TCase cases[] = {
      {"(DataVAT >= 2011-03-01) and (DataVAT <= 2011-03-31)", -1},
      {"(DataVAT > 2011-03-01) and (DataVAT < 2011-03-28)", -1},
      {"DataVAT >= 2011-03-15", -1},
      {"2011-03-15 >= DataVAT", -1},
      {"DataVAT = 2011-03-12", -1},
      {"DataVAT <= 2000-01-01", (kDocs - 4) / 7 + 1},  // the empty dates (i % 7 == 3)
      {"(DataVAT >= 2011-04-01) and (DataVAT <= 2011-03-01)", 0},
      {"(DataVAT >= 2011-03-01) and (Kwota > 500) and (DataVAT <= 2011-03-31)", -1},
      {"(DataVAT <= 2011-03-20) and not (Kwota > 500)", -1},
      {"(DataVAT >= 2011-03-01) or (Kwota > 900)", -1},
      {"(Numer >= 0) and (Numer < 20)", -1},
      {"(Numer > -5) and (Kwota < 300) and (DataVAT > 2011-02-10)", -1},
      {"Kwota > 700", -1},  // no index on Kwota
  };
  auto ranged = MakeSet(true);
  auto scanned = MakeSet(false);
  for (const TCase& c : cases) {
    ranged->Filters().SetContentFilter(c.Filter);
    scanned->Filters().SetContentFilter(c.Filter);
    ExpectSame(*ranged, *scanned, c.Filter);
    if (c.Visible >= 0) EXPECT_EQ(ranged->Count(), c.Visible) << c.Filter;
    else EXPECT_GT(ranged->Count(), 0) << c.Filter;
    // A refilter with nothing changed uses the key order built by the first.
    ranged->ApplyFilters();
    ExpectSame(*ranged, *scanned, std::string(c.Filter) + " again");
  }
}

TEST_F(RangeFilterTest, CountFilterAndParentFilterKeepTheirResults) {
  auto ranged = MakeSet(true);
  auto scanned = MakeSet(false);
  for (TNodeSet* set : {ranged.get(), scanned.get()}) {
    set->Filters().SetContentFilter("(DataVAT >= 2011-03-01) and (DataVAT <= 2011-03-31)");
    set->Filters().SetCountFilter(25);
  }
  ExpectSame(*ranged, *scanned, "count");
  EXPECT_EQ(ranged->Count(), 25);
  const TGUID other = FixtureID(2);
  for (TNodeSet* set : {ranged.get(), scanned.get()}) set->Filters().SetParentFilter(&other);
  EXPECT_EQ(ranged->Count(), 0);
  ExpectSame(*ranged, *scanned, "parent");
}

// After every change a refilter must see the nodes as they are now, not as the key order last saw them.
TEST_F(RangeFilterTest, AddedChangedAndDeletedNodesWhileTheRangeIsOn) {
  const char* filter = "(DataVAT >= 2011-03-01) and (DataVAT <= 2011-03-31)";
  auto ranged = MakeSet(true);
  auto scanned = MakeSet(false);
  for (TNodeSet* set : {ranged.get(), scanned.get()}) set->Filters().SetContentFilter(filter);
  auto refilterBoth = [&](const std::string& what) {
    ExpectSame(*ranged, *scanned, what + " (live)");
    // The first refilter after a change tests every node, the second builds the key order and uses it.
    for (int pass = 0; pass < 2; ++pass) {
      ranged->ApplyFilters();
      scanned->ApplyFilters();
      ExpectSame(*ranged, *scanned, what + (pass ? " (again)" : ""));
    }
  };
  refilterBoth("loaded");
  const int before = ranged->Count();

  // Another set changes dates into and out of the range, deletes a node in the range and adds two.
  auto editor = TNodeSet::CreateChildren(FTree.get(), FixtureID(7), &TZakresDok::StaticClass());
  editor->BeginEdit(FixtureID(50000 + 3))->SetDate("DataVAT", EncodeDate(2011, 3, 10));  // from empty
  TGUID inRange;
  for (int i = 0; i < kDocs && inRange.IsEmpty(); ++i)
    if (DateOf(i) >= EncodeDate(2011, 3, 1) && DateOf(i) <= EncodeDate(2011, 3, 31))
      inRange = FixtureID(50000 + static_cast<uint32_t>(i));
  editor->BeginEdit(inRange)->SetDate("DataVAT", EncodeDate(2011, 5, 1));
  editor->ApplyUpdates(true);
  refilterBoth("edited");
  EXPECT_EQ(ranged->Count(), before);

  TGUID deleted;
  for (int i = kDocs - 1; i >= 0 && deleted.IsEmpty(); --i)
    if (DateOf(i) >= EncodeDate(2011, 3, 1) && DateOf(i) <= EncodeDate(2011, 3, 31))
      deleted = FixtureID(50000 + static_cast<uint32_t>(i));
  editor->Delete(deleted);
  TNode* archive = FTree->GetNode(FixtureID(7));
  for (int i = 0; i < 2; ++i) {
    auto* made = TNode::New<TZakresDok>(*editor, nullptr, "nowy" + std::to_string(i), archive);
    made->SetAnsiString("Nazwa", NameOf(i));
    made->SetDate("DataVAT", EncodeDate(2011, 3, 12));
    made->SetInteger("Rok", 2011);
  }
  editor->ApplyUpdates(true);
  refilterBoth("added and deleted");
  EXPECT_EQ(ranged->Count(), before + 1);

  // The set's own edit, not applied: its clone is what a refilter reads. The other set cannot lock the same
  // node, so the held nodes in held order are the measure.
  auto expected = [&] {
    std::string out;
    for (TNode* node : ranged->HeldNodes()) {
      const auto* doc = static_cast<TZakresDok*>(node);
      if (!doc->Deleted() && doc->FDataVAT >= EncodeDate(2011, 3, 1) && doc->FDataVAT <= EncodeDate(2011, 3, 31))
        out += doc->Key() + ",";
    }
    return out;
  };
  ASSERT_EQ(DateOf(10) < EncodeDate(2011, 3, 1) || DateOf(10) > EncodeDate(2011, 3, 31), true);
  ranged->BeginEdit(FixtureID(50000 + 10))->SetDate("DataVAT", EncodeDate(2011, 3, 20));
  ranged->BeginEdit(inRange)->SetDate("DataVAT", EncodeDate(2011, 3, 21));  // back into the range
  for (int pass = 0; pass < 2; ++pass) {
    ranged->ApplyFilters();
    EXPECT_EQ(Names(*ranged), expected());
    EXPECT_EQ(ranged->Count(), before + 3);
  }
  ranged->CancelUpdates(true);
  ranged->ApplyFilters();
  scanned->ApplyFilters();
  ExpectSame(*ranged, *scanned, "cancelled");
  EXPECT_EQ(Names(*ranged), expected());
}

// A sorted index over a collated text compares the texts' sort keys: the Polish order, case deciding only
// between texts equal otherwise (ignored with "C"), and equal names next to each other.
TEST_F(RangeFilterTest, CollatedIndexesOrderPolishNamesWithEqualKeys) {
  auto set = MakeSet(true);
  TIndex::Create(*set, "ByNazwa", "Nazwa", false, false);
  TIndex::Create(*set, "ByNazwaC", "Nazwa:C", false, false);
  for (const bool ignoreCase : {false, true}) {
    SCOPED_TRACE(ignoreCase ? "ignoring case" : "with case");
    const TIndex& index = *set->Indexes().Get(ignoreCase ? "ByNazwaC" : "ByNazwa");
    ASSERT_EQ(index.Count(), kDocs);
    std::vector<std::string> names;
    for (const TGUID& id : index.Nodes()) names.push_back(static_cast<TZakresDok*>(set->Get(id))->FNazwa);
    for (size_t i = 1; i < names.size(); ++i) {
      const int c = ignoreCase ? AnsiCompareText(names[i - 1], names[i]) : AnsiCompareStr(names[i - 1], names[i]);
      EXPECT_LE(c, 0) << names[i - 1] << " before " << names[i];
    }
    // Each name stands in one run: the equal ones were kept together.
    std::vector<std::string> runs;
    for (size_t i = 0; i < names.size(); ++i)
      if (i == 0 || (ignoreCase ? AnsiCompareText(names[i - 1], names[i]) : AnsiCompareStr(names[i - 1], names[i])))
        runs.push_back(names[i]);
    for (size_t i = 1; i < runs.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        EXPECT_NE(ignoreCase ? AnsiCompareText(runs[j], runs[i]) : AnsiCompareStr(runs[j], runs[i]), 0) << runs[i];
  }
  const TIndex& withCase = *set->Indexes().Get("ByNazwa");
  const TIndex& withoutCase = *set->Indexes().Get("ByNazwaC");
  auto position = [&](const TIndex& index, const std::string& name) {
    for (int i = 0; i < index.Count(); ++i)
      if (static_cast<TZakresDok*>(set->Get(index.NodeID(i)))->FNazwa == name) return i;
    return -1;
  };
  EXPECT_LT(position(withCase, "Lodz"), position(withCase, "Łódź"));
  EXPECT_LT(position(withCase, "Kowal"), position(withCase, "Kowalska"));
  EXPECT_LT(position(withCase, "Zając"), position(withCase, "żaneta"));
  EXPECT_LT(position(withCase, "abc"), position(withCase, "ABC"));  // lower case first
  EXPECT_LT(position(withCase, "cwik"), position(withCase, "ćma"));
  EXPECT_NE(position(withoutCase, "Ćwik"), -1);
}

TEST(NativeKeyRangeTest, BoundsOfTheComparisonsJoinedByAnd) {
  // Field 2 against constants: (F >= 5) and (3 < F) and (F <= 9) and not (F = 7), and (F > G) beside.
  auto compare = [](uint32_t op, bool fieldLeft, double constant) {
    TNativeFilterTerm t;
    t.Operator = op;
    t.FieldIndex[fieldLeft ? 0 : 1] = 2;
    t.Constant[fieldLeft ? 1 : 0] = constant;
    return t;
  };
  auto both = [](uint32_t op, int left, int right) {
    TNativeFilterTerm t;
    t.Operator = op;
    t.Left = left;
    t.Right = right;
    return t;
  };
  std::vector<TNativeFilterTerm> terms = {both(coAND, 1, 2),          both(coAND, 3, 4),
                                          both(coAND, 5, 6),          compare(coGE, true, 5),
                                          compare(coLT, false, 3),    compare(coLE, true, 9),
                                          both(coNOT, 7, -1),         compare(coEQ, true, 7)};
  bool integer = true;
  TKeyRange range;
  ASSERT_TRUE(NativeKeyRange(terms, 2, integer, range));
  EXPECT_EQ(range.Low, 5);
  EXPECT_EQ(range.High, 9);
  EXPECT_FALSE(range.Empty);
  EXPECT_FALSE(integer);
  EXPECT_FALSE(NativeKeyRange(terms, 1, integer, range));  // no bound on another field

  // Under OR nothing bounds the field; a NaN constant or crossed bounds leave no value.
  std::vector<TNativeFilterTerm> either = {both(coOR, 1, 2), compare(coGE, true, 5), compare(coLE, true, 9)};
  EXPECT_FALSE(NativeKeyRange(either, 2, integer, range));
  std::vector<TNativeFilterTerm> nan = {compare(coGE, true, std::numeric_limits<double>::quiet_NaN())};
  ASSERT_TRUE(NativeKeyRange(nan, 2, integer, range));
  EXPECT_TRUE(range.Empty);
  std::vector<TNativeFilterTerm> crossed = {both(coAND, 1, 2), compare(coGT, true, 9), compare(coLT, true, 5)};
  ASSERT_TRUE(NativeKeyRange(crossed, 2, integer, range));
  EXPECT_TRUE(range.Empty);
}

}  // namespace
}  // namespace kv
