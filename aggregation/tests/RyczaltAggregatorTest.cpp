// The lump-sum aggregator over the income fixture: the totals, the rate table with each record's tax
// rounded on its own, the month figures, the record being edited, and its errors.
#include <gtest/gtest.h>

#include "aggregation/RyczaltAggregator.h"
#include "aggregation/tests/IncomeTestFixture.h"
#include "domain/Dokument.h"

namespace kv::test {
namespace {

class RyczaltAggregatorTest : public IncomeTest {
 protected:
  void OpenYear(TRyczaltAggregator& a, TIncomeFixtureNode company = TIncomeFixtureNode::Ryczalt) {
    a.OpenYear(ID(company), kYear, false);
  }
};

// March: 1000.30 at 8,5 %, a purchase of 200; June: 0.30 at 8,5 %, an undocumented sale of 500 at 3 %, a sale
// of 50 at 0 % (passed over) and equipment of 70 (counted nowhere).
TEST_F(RyczaltAggregatorTest, SumsRevenuePurchasesAndTheRatesWithEachRecordsTaxRounded) {
  TRyczaltAggregator a(*FTree);
  OpenYear(a);
  a.FastCalc();
  EXPECT_TRUE(a.Calculated());
  EXPECT_DOUBLE_EQ(a.Przychody(), 1500.60);
  EXPECT_DOUBLE_EQ(a.Zakupy(), 200);
  EXPECT_DOUBLE_EQ(a.Wydatki(), 0);
  EXPECT_DOUBLE_EQ(a.Koszty(), 200);
  EXPECT_DOUBLE_EQ(a.Dochod(), 1300.60);
  ASSERT_EQ(a.Stawki().size(), 2u);
  // 85.0255 + 0.0255 each rounded: 85.03 + 0.03 = 85.06 (the revenue's tax rounded once would be 85.05).
  const StawkaRyczaltu& s85 = a.Stawki()[0];
  EXPECT_DOUBLE_EQ(s85.Stawka, 8.5);
  EXPECT_DOUBLE_EQ(s85.Wartosc, 1000.60);
  EXPECT_DOUBLE_EQ(s85.Ryczalt, 85.06);
  EXPECT_DOUBLE_EQ(s85.Udzial, 0.67);
  const StawkaRyczaltu& s3 = a.Stawki()[1];
  EXPECT_DOUBLE_EQ(s3.Stawka, 3);
  EXPECT_DOUBLE_EQ(s3.Wartosc, 500);
  EXPECT_DOUBLE_EQ(s3.Ryczalt, 15);
  EXPECT_DOUBLE_EQ(s3.Udzial, 0.33);
  // The month figures are those of LastCalcMonth only.
  EXPECT_DOUBLE_EQ(a.PrzychodyM(), 0);
  EXPECT_DOUBLE_EQ(a.ZakupyM(), 0);
}

TEST_F(RyczaltAggregatorTest, MonthFiguresAreThoseOfLastCalcMonth) {
  struct Case {
    int Month;
    double PrzychodyM, ZakupyM;
  };
  for (const Case c : {Case{0, 0, 0}, Case{3, 1000.30, 200}, Case{6, 500.30, 0}, Case{12, 0, 0}}) {
    SCOPED_TRACE(c.Month);
    TRyczaltAggregator a(*FTree);
    a.SetLastCalcMonth(c.Month);
    OpenYear(a);
    a.FastCalc();
    EXPECT_DOUBLE_EQ(a.PrzychodyM(), c.PrzychodyM);
    EXPECT_DOUBLE_EQ(a.ZakupyM(), c.ZakupyM);
    EXPECT_DOUBLE_EQ(a.KosztyM(), c.ZakupyM);
    EXPECT_DOUBLE_EQ(a.DochodM(), c.PrzychodyM - c.ZakupyM);
    EXPECT_DOUBLE_EQ(a.Zakupy(), 200);  // the period's figures stay whole
    EXPECT_EQ(a.LastCalcMonth(), c.Month);
  }
}

TEST_F(RyczaltAggregatorTest, ARateWithoutRevenueHasAPartOfZero) {
  TRyczaltAggregator a(*FTree);
  OpenYear(a, TIncomeFixtureNode::Zero);
  a.FastCalc();
  EXPECT_DOUBLE_EQ(a.Przychody(), 0);
  ASSERT_EQ(a.Stawki().size(), 1u);
  EXPECT_DOUBLE_EQ(a.Stawki()[0].Stawka, 8.5);
  EXPECT_DOUBLE_EQ(a.Stawki()[0].Udzial, 0);
}

// A record held in an editor: with the ID of a stored record it stands for it; a new one counts once more.
TEST_F(RyczaltAggregatorTest, TheRecordBeingEditedStandsForItsStoredCopyOrCountsOnceMore) {
  TRyczaltAggregator a(*FTree);
  OpenYear(a);
  const TDokumentR* stored = nullptr;
  for (int i = 0; i < a.Docs()->Count() && stored == nullptr; ++i) {
    auto* r = dynamic_cast<const TDokumentR*>(a.Docs()->GetVisibleNode(i));
    if (r->FWartosc == 500) stored = r;
  }
  ASSERT_NE(stored, nullptr);
  TDokumentR edited(nullptr);  // the editor's copy: 500 at 3 % changed to 700
  edited.SetID(stored->ID());
  edited.FTypDokumentu = stored->FTypDokumentu;
  edited.FStawkaRyczaltu = 3;
  edited.FWartosc = 700;
  a.SetEditingDoc(&edited);
  a.FastCalc();
  EXPECT_DOUBLE_EQ(a.Przychody(), 1700.60);
  ASSERT_EQ(a.Stawki().size(), 2u);
  EXPECT_DOUBLE_EQ(a.Stawki()[1].Ryczalt, 21);

  TDokumentR fresh(nullptr);
  fresh.FTypDokumentu = TTypDokumentu::tdSprzedaz;
  fresh.FWartosc = 100;
  fresh.FStawkaRyczaltu = 17;
  a.SetEditingDoc(&fresh);
  a.FastCalc();
  EXPECT_DOUBLE_EQ(a.Przychody(), 1600.60);
  ASSERT_EQ(a.Stawki().size(), 3u);
  EXPECT_DOUBLE_EQ(a.Stawki()[2].Stawka, 17);
  EXPECT_DOUBLE_EQ(a.Stawki()[2].Ryczalt, 17);
}

TEST_F(RyczaltAggregatorTest, RefusesAClosedAggregator) {
  TRyczaltAggregator a(*FTree);
  OpenYear(a);
  a.FastCalc();
  a.Close();
  EXPECT_EQ(MessageOf([&] { a.FastCalc(); }), "Aggregator is closed");
  EXPECT_FALSE(a.Calculated());
  EXPECT_DOUBLE_EQ(a.Przychody(), 0);  // cleared before the refusal
  EXPECT_TRUE(a.Stawki().empty());
}

// A VAT-only document kept beside the records (and a tax-book entry) counts for nothing; it does not stop the
// figures of the year.
TEST_F(RyczaltAggregatorTest, PassesOverDocumentsThatAreNoLumpSumRecords) {
  TNode* march = FTree->GetNode(FTree->GetNode(ID(TIncomeFixtureNode::Ryczalt), false, false),
                                "Ewidencje/Lata/2011/3/Dokumenty", false, false);
  Stored<TDokumentVAT>(march, "v1", [&](TDokumentVAT& d) {
    d.FTypDokumentu = TTypDokumentu::tdSprzedaz;
    d.FData = d.FDataVAT = EncodeDate(kYear, 3, 7);
    d.FNetto[0] = 400;
  });
  Stored<TDokumentKPiR>(march, "k1", [&](TDokumentKPiR& d) {
    d.FTypDokumentu = TTypDokumentu::tdSprzedaz;
    d.FData = d.FDataVAT = EncodeDate(kYear, 3, 8);
    d.FKolumna = TKolumnyKPiR::kPS;
    d.FWartosc = 300;
  });
  TRyczaltAggregator a(*FTree);
  a.SetLastCalcMonth(3);
  OpenYear(a);
  ASSERT_EQ(a.Docs()->Count(), 8);
  a.FastCalc();
  EXPECT_DOUBLE_EQ(a.Przychody(), 1500.60);
  EXPECT_DOUBLE_EQ(a.PrzychodyM(), 1000.30);
  EXPECT_EQ(a.Stawki().size(), 2u);
}

}  // namespace
}  // namespace kv::test
