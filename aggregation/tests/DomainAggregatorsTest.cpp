// The real aggregators behind the domain's interfaces: the undocumented-sale split through the VAT
// aggregator, and the tax-book figures of the fixture's year and months equal to the stand-in's.
#include <gtest/gtest.h>

#include "aggregation/AggregatorRegistry.h"
#include "aggregation/KPiRAggregator.h"
#include "aggregation/tests/AggregationTestFixture.h"

namespace kv::test {
namespace {

class DomainAggregatorsTest : public AggregationTest {};

TEST_F(DomainAggregatorsTest, InstallingPutsTheVATAggregatorBehindTheDomainAndKeepsTheOthers) {
  const TScopedInstall<TDomainAggregators> fixture = InstallFixtureAggregators();
  {
    const TScopedInstall<TDomainAggregators> real = InstallAggregators();
    ASSERT_TRUE(DomainAggregators().MakeVATAggregator);
    EXPECT_TRUE(DomainAggregators().MakeFirmaAggregator);  // the one installed before stays
    std::unique_ptr<IVATAggregator> vat = DomainAggregators().MakeVATAggregator(*FTree);
    vat->OpenMonth(DomainFixtureID(1), 2026, 3, false, false);
    EXPECT_EQ(vat->Docs().Count(), 10);
    vat->OpenMonth(DomainFixtureID(1), 2026, 4, false, false);  // a second opening replaces the first
    EXPECT_EQ(vat->Docs().Count(), 10);
  }
  EXPECT_FALSE(DomainAggregators().MakeVATAggregator);
  ASSERT_NE(FindNamedAggregator("vat"), nullptr);
  ASSERT_NE(FindNamedAggregator("kpir"), nullptr);
  EXPECT_EQ(FindNamedAggregator("none"), nullptr);
}

// The split of an undocumented sale reads the month's purchases through the VAT aggregator: those of the
// month and of earlier months whose VAT date falls in it.
TEST_F(DomainAggregatorsTest, AnUndocumentedSaleIsSplitByTheMonthsPurchasesThroughTheVATAggregator) {
  TKlient& k = NewClient();
  TRejestrVAT& purchases = NewRegister(k, "Zakup", TTypVAT::tvZakup, DomainFixtureID(701));
  TNode* registers = FTree->GetNode(&k, "Ewidencje/VAT/RejestryVAT", false, false);
  TRejestrVAT& undocumented = Stored<TRejestrVAT>(registers, "N", [&](TRejestrVAT& r) {
    r.FNazwa = "Nieudokumentowana";
    r.FTyp = TTypVAT::tvSprzedazNieudokumentowana;
    r.FRejestrVATStrukturyRef.LoadID(purchases.ID());
  });
  TRok& y = NewYear(k, 2026);
  TMiesiac& feb = NewMonth(y, 2);
  TMiesiac& mar = NewMonth(y, 3);
  auto purchase = [&](TMiesiac& m, TDateTime dataVAT, auto fill) {
    NewEntry(m, dataVAT - 3, [&](TDokumentKPiR& d) {
      d.FDataVAT = dataVAT;
      d.FRejestrVATRef.LoadID(purchases.ID());
      d.FTypDokumentu = TTypDokumentu::tdZakup;
      fill(d);
    });
  };
  purchase(mar, EncodeDate(2026, 3, 10), [](TDokumentKPiR& d) {
    d.FNetto[0] = 100;
    d.FVAT[0] = 23;
  });
  purchase(feb, EncodeDate(2026, 3, 1), [](TDokumentKPiR& d) { d.FNetto0 = 100; });  // entered in February
  purchase(mar, EncodeDate(2026, 4, 1), [](TDokumentKPiR& d) { d.FNetto[2] = 1000; });  // VAT date in April
  TDokumentKPiR& sale = NewEntry(mar, EncodeDate(2026, 3, 20), [&](TDokumentKPiR& d) {
    d.FTypDokumentu = TTypDokumentu::tdSprzedazNieudokumentowana;
    d.FRejestrVATRef.LoadID(undocumented.ID());
    d.FSprzedazNieudokumentowana = 1000;
  });
  const TScopedInstall<TDomainAggregators> real = InstallAggregators();
  TStrukturaZakupu s;
  sale.PrzeliczVATNaleznyStrukturaZakupu(s);
  EXPECT_DOUBLE_EQ(s.Brutto[0], 551.57);
  EXPECT_DOUBLE_EQ(s.Netto[0], 448.43);
  EXPECT_NEAR(s.VAT[0], 103.14, 1e-9);
  EXPECT_DOUBLE_EQ(s.Netto0, 448.43);
  EXPECT_EQ(s.Brutto[2], 0);
}

// The tax-book tree of the fixture's year gives the stand-in's year and month figures: the revenue ("K_9"),
// the costs ("Koszty") and the income ("Dochod") the company aggregator reads from it.
TEST_F(DomainAggregatorsTest, TheTaxBookFiguresOfTheFixtureEqualTheStandIns) {
  TFixtureFirmaAggregator standIn(*FTree);
  standIn.OpenMonths(DomainFixtureID(1), 2026, 1, 12);
  const TDataTree& expected = standIn.CalcIncome();
  TKPiRAggregator a(*FTree);
  a.OpenMonths(DomainFixtureID(1), 2026, 1, 12);
  a.Calc();
  const TDataTree& tree = *a.DataTree();
  EXPECT_NEAR(tree.Get("All\\K_9").AsDouble(), expected.Get("Przychody").AsDouble(), 1e-6);
  EXPECT_NEAR(tree.Get("All\\Koszty").AsDouble(), expected.Get("Koszty").AsDouble(), 1e-6);
  EXPECT_NEAR(tree.Get("All\\Dochod").AsDouble(), expected.Get("Dochod").AsDouble(), 1e-6);
  for (int m = 1; m <= 12; ++m) {
    double przychody = 0, koszty = 0, dochod = 0;
    ASSERT_TRUE(standIn.MonthFigures(m, przychody, koszty, dochod));
    const std::string month = "Lata\\R_2026\\Miesiace\\M_" + std::to_string(m) + "\\";
    EXPECT_NEAR(tree.Get(month + "K_9").AsDouble(), przychody, 1e-6) << m;
    EXPECT_NEAR(tree.Get(month + "Koszty").AsDouble(), koszty, 1e-6) << m;
    EXPECT_NEAR(tree.Get(month + "Dochod").AsDouble(), dochod, 1e-6) << m;
  }
  // The last month with entries is the last child of the last year node, as the company aggregator reads it.
  const TDataTreeNode* months = tree.GetNode("Lata")->LastChild()->GetChild("Miesiace");
  EXPECT_EQ(months->LastChild()->Name(), "M_12");
  a.FastCalc();
  EXPECT_NEAR(a.k9(), expected.Get("Przychody").AsDouble(), 1e-6);
  EXPECT_NEAR(a.KosztyRazem(), expected.Get("Koszty").AsDouble(), 1e-6);
}

}  // namespace
}  // namespace kv::test
