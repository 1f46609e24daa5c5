// The VAT aggregator's tree beyond the golden example: an empty period, sums of one rate, the deductible and
// non-deductible shares of a purchase by the sales structure, a second Calc.
#include <gtest/gtest.h>

#include "aggregation/VATAggregator.h"
#include "aggregation/tests/AggregationTestFixture.h"
#include "nodesets/NodeSetFilters.h"

namespace kv::test {
namespace {

class VATAggregatorTest : public AggregationTest {
 protected:
  double At(const TVATAggregator& a, const std::string& path) {
    const TDataTreeNode* node = a.DataTree()->GetNode(path);
    if (node == nullptr) throw std::runtime_error("no node " + path);
    return node->Value().AsDouble();
  }
};

TEST_F(VATAggregatorTest, AnEmptyPeriodGivesTheThreeDirectionsAlone) {
  TVATAggregator a(*FTree);
  EXPECT_EQ(MessageOf([&] { a.Calc(); }), "Aggregator is closed");
  a.OpenMonth(DomainFixtureID(1), 2025, 6, true, true);  // 2025 has no months
  a.Calc();
  EXPECT_EQ(a.DataTree()->Count(), 3);
  EXPECT_EQ(a.DataTree()->Get("Sprzedaż").AsString(), "Sprzedaż");
  EXPECT_EQ(a.DataTree()->Get("ZakupST").AsString(), "ZakupST");
}

TEST_F(VATAggregatorTest, OneRateAddsUpAndAPurchaseByTheSalesStructureSplitsItsShares) {
  TKlient& k = NewClient();
  TRejestrVAT& sales = NewRegister(k, "S", TTypVAT::tvSprzedaz, DomainFixtureID(601));
  TRejestrVAT& structure = NewRegister(k, "Z", TTypVAT::tvZakupStrukturaSprzedazy, DomainFixtureID(602));
  TRok& y = Stored<TRok>(&Lata(k), "2026", [](TRok& r) {
    r.FRok = 2026;
    r.FVATOdliczenieCzesciowe = true;
    r.FVATOdliczenieCzescioweProcent = 60;
  });
  TMiesiac& m = NewMonth(y, 5);
  auto doc = [&](TRejestrVAT& reg, double netto, double vat, TTypDokumentu typ) {
    NewEntry(m, EncodeDate(2026, 5, 3), [&](TDokumentKPiR& d) {
      d.FRejestrVATRef.LoadID(reg.ID());
      d.FTypDokumentu = typ;
      d.FNetto[2] = netto;  // 8 %
      d.FVAT[2] = vat;
    });
  };
  doc(sales, 100, 8, TTypDokumentu::tdSprzedaz);
  doc(sales, 50.25, 0, TTypDokumentu::tdSprzedaz);  // a net amount without VAT still makes its rate
  doc(structure, 100, 8, TTypDokumentu::tdZakup);

  TVATAggregator a(*FTree);
  a.OpenMonth(k.ID(), 2026, 5, false, true);
  a.Calc();
  EXPECT_DOUBLE_EQ(At(a, "TR_1\\RAZEM\\8\\Netto"), 150.25);
  EXPECT_DOUBLE_EQ(At(a, "TR_1\\RAZEM\\8\\VAT"), 8);
  EXPECT_DOUBLE_EQ(At(a, "TR_1\\RAZEM\\8"), 8);  // the rate code
  EXPECT_EQ(a.DataTree()->GetNode("TR_1\\RAZEM\\RAZEM")->SortPos(), 1000);
  // 60 % deductible: 60.00 / 4.80 under the rate and the purchase total, 40.00 / 3.20 without deduction.
  EXPECT_DOUBLE_EQ(At(a, "TR_3\\RAZEM\\8\\Netto"), 60);
  EXPECT_DOUBLE_EQ(At(a, "TR_3\\RAZEM\\8\\VAT"), 4.8);
  EXPECT_DOUBLE_EQ(At(a, "TR_3\\RAZEM\\RAZEMZAKUP\\Netto"), 60);
  EXPECT_DOUBLE_EQ(At(a, "TR_3\\RAZEM\\BO\\Netto"), 40);
  EXPECT_DOUBLE_EQ(At(a, "TR_3\\RAZEM\\BO\\VAT"), 3.2);
  EXPECT_DOUBLE_EQ(At(a, "TR_3\\RAZEM\\RAZEMBO\\Brutto"), 43.2);
  EXPECT_DOUBLE_EQ(At(a, "Zakup\\RAZEM\\RAZEMZAKUPBO\\Netto"), 40);
  EXPECT_EQ(a.DataTree()->GetNode("Zakup\\RAZEM\\RAZEMZAKUPBO")->SortPos(), 997);
  const TDataTreeNode* reg = a.DataTree()->GetNode("Zakup\\" + GUIDToString(structure.ID()));
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg->GUID(), structure.ID());
  EXPECT_EQ(reg->Value().AsString(), "Z");

  // A second Calc makes the same tree afresh; the set keeps the filter to VAT documents.
  const int count = a.DataTree()->Count();
  a.Calc();
  EXPECT_EQ(a.DataTree()->Count(), count);
  EXPECT_DOUBLE_EQ(At(a, "TR_1\\RAZEM\\8\\Netto"), 150.25);
  EXPECT_EQ(a.Docs()->Count(), 3);
}

}  // namespace
}  // namespace kv::test
