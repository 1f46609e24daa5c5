// The tax-book aggregator's column totals (FastCalc), the edited document, the inventory, an empty period and
// a missing year node; the whole tree of a year is the golden tree of tools/tests/aggdump.
#include <gtest/gtest.h>

#include "aggregation/KPiRAggregator.h"
#include "aggregation/tests/AggregationTestFixture.h"

namespace kv::test {
namespace {

class KPiRAggregatorTest : public AggregationTest {
 protected:
  TRok& InventoryYear(TKlient& k, bool takeInventory) {
    return Stored<TRok>(&Lata(k), "2026", [&](TRok& r) {
      r.FRok = 2026;
      r.FUwzglednijZapasy = takeInventory;
      r.FZapasOtwarcia = 1000;
      r.FZapasZamkniecia = 400;
    });
  }
  TDokumentKPiR& Entry(TMiesiac& m, TKolumnyKPiR c, double w, TKolumnyKPiR c2 = TKolumnyKPiR::kNDK, double w2 = 0) {
    return NewEntry(m, EncodeDate(2026, m.FMiesiac, 2), [&](TDokumentKPiR& d) {
      d.FKolumna = c;
      d.FWartosc = w;
      d.FKolumna2 = c2;
      d.FWartosc2 = w2;
    });
  }
  static double At(const TKPiRAggregator& a, const std::string& path) {
    const TDataTreeNode* node = a.DataTree()->GetNode(path);
    if (node == nullptr) throw std::runtime_error("no node " + path);
    return node->Value().AsDouble();
  }
};

TEST_F(KPiRAggregatorTest, AnEmptyPeriodGivesTheLevelsAndTheInventoryAlone) {
  TKlient& k = NewClient();
  InventoryYear(k, true);
  TKPiRAggregator a(*FTree);
  a.OpenYear(k.ID(), 2026, false);
  a.Calc();
  EXPECT_EQ(a.DataTree()->Count(), 4);
  EXPECT_DOUBLE_EQ(At(a, "All\\KosztyR"), 600);
  EXPECT_DOUBLE_EQ(At(a, "All\\DochodR"), -600);
  EXPECT_TRUE(a.DataTree()->Exists("Lata"));
  a.FastCalc();
  EXPECT_EQ(a.k9(), 0);
  EXPECT_EQ(a.KosztyRazem(), 0);
  EXPECT_DOUBLE_EQ(a.KosztyZZapasami(), 600);
}

TEST_F(KPiRAggregatorTest, ColumnTotalsTheInventoryAndTheLevels) {
  TKlient& k = NewClient();
  TRok& y = InventoryYear(k, true);
  TMiesiac& m = NewMonth(y, 4);
  Entry(m, TKolumnyKPiR::kZTH, 200);
  Entry(m, TKolumnyKPiR::kPS, 100);
  Entry(m, TKolumnyKPiR::kPW, 30, TKolumnyKPiR::kKRiR, 20);
  TKPiRAggregator a(*FTree);
  a.OpenMonth(k.ID(), 2026, 4, false, false);
  a.FastCalc();
  EXPECT_EQ(a.k7(), 100);
  EXPECT_EQ(a.k9(), 100);
  EXPECT_EQ(a.k10(), 200);
  EXPECT_EQ(a.k15(), 50);
  EXPECT_EQ(a.KosztyRazem(), 250);
  EXPECT_TRUE(a.UwzglednijZapasy());
  EXPECT_DOUBLE_EQ(a.KosztyZZapasami(), 850);
  a.Calc();
  EXPECT_DOUBLE_EQ(At(a, "All\\Koszty"), 250);
  EXPECT_DOUBLE_EQ(At(a, "All\\KosztyR"), 850);
  EXPECT_DOUBLE_EQ(At(a, "All\\Dochod"), -150);
  EXPECT_DOUBLE_EQ(At(a, "All\\DochodR"), -750);
  EXPECT_DOUBLE_EQ(At(a, "All\\K_14"), 30);
  EXPECT_DOUBLE_EQ(At(a, "All\\K_15"), 50);
  EXPECT_DOUBLE_EQ(At(a, "All\\K_0"), 0);
  EXPECT_DOUBLE_EQ(At(a, "Lata\\R_2026\\KosztyR"), 850);
  EXPECT_DOUBLE_EQ(At(a, "Lata\\R_2026\\Miesiace\\M_4\\KosztyR"), 250);  // no inventory in a month
  EXPECT_DOUBLE_EQ(At(a, "Lata\\R_2026\\Miesiace\\M_4"), 4);
  EXPECT_EQ(a.k7(), 100);  // Calc leaves the column totals alone

  a.Close();  // a closed aggregator refuses and leaves zeros
  EXPECT_EQ(MessageOf([&] { a.FastCalc(); }), "Aggregator is closed");
  EXPECT_EQ(a.k7(), 0);
}

TEST_F(KPiRAggregatorTest, TheEditedEntryCountsInPlaceOfItsStoredCopyOrBesideTheSet) {
  TKlient& k = NewClient();
  TMiesiac& m = NewMonth(InventoryYear(k, false), 1);
  TDokumentKPiR& stored = Entry(m, TKolumnyKPiR::kPS, 100);
  Entry(m, TKolumnyKPiR::kPS, 1);
  std::unique_ptr<TNodeSet> editing = ChildrenOf(Dokumenty(m));
  auto* edited = dynamic_cast<TDokumentKPiR*>(editing->BeginEdit(stored.ID()));
  ASSERT_NE(edited, nullptr);
  edited->FWartosc = 70;
  TKPiRAggregator a(*FTree);
  a.OpenMonth(k.ID(), 2026, 1, false, false);
  a.SetEditingDoc(edited);
  a.FastCalc();
  EXPECT_EQ(a.k7(), 71);
  a.Calc();
  EXPECT_DOUBLE_EQ(At(a, "All\\K_7"), 101);  // the tree counts what is stored
  editing->CancelUpdates(true);

  auto* fresh = TNode::New<TDokumentKPiR>(*editing, nullptr, "new", &Dokumenty(m));
  fresh->FKolumna = TKolumnyKPiR::kPP;
  fresh->FWartosc = 5;
  a.SetEditingDoc(fresh);
  a.FastCalc();
  EXPECT_EQ(a.k7(), 101);
  EXPECT_EQ(a.k8(), 5);
}

// Amounts booked in the totals columns themselves belong to the totals: "K_9" is columns 7 and 8 plus
// column 9, "K_15" columns 12 to 14 plus column 15, at every level, from the documents and from the year's
// digest alike.
TEST_F(KPiRAggregatorTest, AmountsBookedInTheTotalsColumnsAddToTheTotals) {
  TKlient& k = NewClient();
  TMiesiac& m = NewMonth(InventoryYear(k, false), 3);
  Entry(m, TKolumnyKPiR::kPS, 100);
  Entry(m, TKolumnyKPiR::kPR, 55, TKolumnyKPiR::kWR, 33);
  Entry(m, TKolumnyKPiR::kKRiR, 10);
  for (bool fromDigest : {false, true}) {
    SCOPED_TRACE(fromDigest ? "from the digest" : "from the documents");
    TKPiRAggregator a(*FTree);
    CalcYear(a, k.ID(), 2026, fromDigest);
    for (const char* level : {"All\\", "Lata\\R_2026\\", "Lata\\R_2026\\Miesiace\\M_3\\"}) {
      SCOPED_TRACE(level);
      EXPECT_DOUBLE_EQ(At(a, std::string(level) + "K_9"), 155);
      EXPECT_DOUBLE_EQ(At(a, std::string(level) + "K_15"), 43);
      EXPECT_DOUBLE_EQ(At(a, std::string(level) + "K_7"), 100);
      EXPECT_DOUBLE_EQ(At(a, std::string(level) + "Dochod"), 90);
      EXPECT_DOUBLE_EQ(At(a, std::string(level) + "Koszty"), 10);
    }
  }
}

// A client without the year node: no inventory and no crash.
TEST_F(KPiRAggregatorTest, AMissingYearNodeHasNoInventory) {
  TKPiRAggregator a(*FTree);
  a.OpenYear(DomainFixtureID(1), 2031, false);
  a.Calc();
  EXPECT_EQ(a.DataTree()->Count(), 2);
  a.FastCalc();
  EXPECT_FALSE(a.UwzglednijZapasy());
  EXPECT_EQ(a.ZapasOtwarcia(), 0);
  EXPECT_EQ(a.KosztyZZapasami(), 0);
}

}  // namespace
}  // namespace kv::test
