// The invoicing master data: products' texts and values, contractors' keys.
#include <gtest/gtest.h>

#include "domain/Faktury.h"
#include "domain/tests/DomainTestFixture.h"

namespace kv {
namespace {

using test::DomainTest;

class InvoicingTest : public DomainTest {};

TEST_F(InvoicingTest, ProductRateTextAndValues) {
  struct Case {
    double rate;
    const char* text;
  } cases[] = {{23, "23"}, {8.5, "8,5"}, {0, "0"}, {-1, "ZW"}};
  TProdukt product;
  // Each rate is written into the same product in turn; 8.5 prints with a decimal comma, 0 prints
  // as "0", and the rate -1 prints as "ZW".
  for (const Case& c : cases) {
    product.FStawkaVAT = c.rate;
    EXPECT_EQ(product.GetStawkaVATStr(), c.text) << c.rate;
  }
  // A service with a stock still reports its values.
  product.FUsluga = true;
  product.FStan = 5;
  product.FCenaZakupu = 12.10;
  product.FCenaSprzedazy = 19.99;
  // The values are stock times price, whatever FUsluga says: 5 × 12.10 = 60.5 and 5 × 19.99 =
  // 99.95.
  EXPECT_DOUBLE_EQ(product.GetWartoscWCenachZakupu(), 60.5);
  EXPECT_DOUBLE_EQ(product.GetWartoscWCenachSprzedazy(), 99.95);
}

TEST_F(InvoicingTest, MasterDataIsStoredAndReadBack) {
  auto& product = Stored<TProdukt>(nullptr, "p", [](TProdukt& p) {
    p.FNazwa = "Papier A4";
    p.FStawkaVAT = 23;
    p.FStan = 3;
  });
  auto& contractor = Stored<TFakturyKontrahent>(nullptr, "k", [](TFakturyKontrahent& k) {
    k.FNazwa = "Hurtownia";
    k.FSymbol = "HURT";
    k.FOdbiorca = true;
  });
  auto& unit = Stored<TFakturyJednostka>(nullptr, "j", [](TFakturyJednostka& j) { j.FNazwa = "szt."; });
  auto& settings = Stored<TFakturyUstawienia>(nullptr, "s", [](TFakturyUstawienia& s) {
    s.FFakturySposobWystawiania = TFakturySposobWystawiania::fkswBrutto;
  });
  // The IDs are copied before ReopenTree because Stored returns references into the node cache,
  // and ReopenTree destroys that cache.
  const TGUID ids[] = {product.ID(), contractor.ID(), unit.ID(), settings.ID()};
  ReopenTree();
  auto& p = dynamic_cast<TProdukt&>(*FTree->GetNode(ids[0], false, false));
  // A product's description is its FNazwa, and so is a unit's, checked below.
  EXPECT_EQ(p.GetNodeDescription(), "Papier A4");
  EXPECT_EQ(p.FStan, 3);
  auto& k = dynamic_cast<TFakturyKontrahent&>(*FTree->GetNode(ids[1], false, false));
  EXPECT_EQ(k.FSymbol, "HURT");
  EXPECT_TRUE(k.FOdbiorca);
  EXPECT_EQ(k.FNazwa, "Hurtownia");
  EXPECT_EQ(dynamic_cast<TFakturyJednostka&>(*FTree->GetNode(ids[2], false, false)).GetNodeDescription(), "szt.");
  // The enum member read back equals the one written before the page file was reopened.
  EXPECT_EQ(dynamic_cast<TFakturyUstawienia&>(*FTree->GetNode(ids[3], false, false)).FFakturySposobWystawiania,
            TFakturySposobWystawiania::fkswBrutto);
}

}  // namespace
}  // namespace kv
