// The company income aggregator over the income fixture: the six figures by form of records and opening,
// the lump-sum rates below "Stawki", the month figures kept for the domain's months, a company that is
// missing, and the years' and months' figures of the domain through the installed aggregator.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "aggregation/AggregatorRegistry.h"
#include "aggregation/FirmaAggregator.h"
#include "aggregation/tests/IncomeTestFixture.h"

namespace kv::test {
namespace {

using N = TIncomeFixtureNode;

struct TSix {
  double P, K, D, PM, KM, DM;
};

TSix SixOf(const TDataTree& t) {
  auto v = [&](const char* name) { return t.Get(name).AsDouble(); };
  return {v("Przychody"), v("Koszty"), v("Dochod"), v("PrzychodyM"), v("KosztyM"), v("DochodM")};
}

std::vector<std::string> ChildNames(const TDataTreeNode* node) {
  std::vector<std::string> names;
  for (const TDataTreeNode* c = node != nullptr ? node->FirstChild() : nullptr; c != nullptr; c = c->NextSibling())
    names.push_back(c->Name());
  return names;
}

class FirmaAggregatorTest : public IncomeTest {};

TEST_F(FirmaAggregatorTest, GivesTheSixFiguresByTheYearsFormOfRecordsAndTheOpening) {
  enum TOpen { Year, Months, Month, Quarter, Period };
  struct Case {
    const char* Name;
    TGUID Company;
    TOpen Open;
    int A, B;  // Months: first and last; Month: the month; Quarter: the quarter; Period: March
    TSix Six;
    bool Stawki;
  };
  const TGUID ksiega = ID(N::Ksiega), ryczalt = ID(N::Ryczalt);
  const Case cases[] = {
      // The tax book: inventory 1000 down to 400 adds 600 to the costs; the month figures are those of the
      // latest month with entries (February), without the inventory.
      {"tax book, year", ksiega, Year, 0, 0, {5300, 4300, 1000, 2300, 1200, 1100}, false},
      {"tax book, months 1-3", ksiega, Months, 1, 3, {5300, 4300, 1000, 2300, 1200, 1100}, false},
      {"tax book, quarter 1", ksiega, Quarter, 1, 0, {5300, 4300, 1000, 2300, 1200, 1100}, false},
      {"tax book, January", ksiega, Month, 1, 0, {3000, 3100, -100, 3000, 2500, 500}, false},
      // Lump sum: the month figures are those of the last month opened, none for a year, quarter or period.
      {"lump sum, year", ryczalt, Year, 0, 0, {1500.60, 200, 1300.60, 0, 0, 0}, true},
      {"lump sum, months 1-6", ryczalt, Months, 1, 6, {1500.60, 200, 1300.60, 500.30, 0, 500.30}, true},
      {"lump sum, March", ryczalt, Month, 3, 0, {1000.30, 200, 800.30, 1000.30, 200, 800.30}, true},
      {"lump sum, quarter 2", ryczalt, Quarter, 2, 0, {500.30, 0, 500.30, 0, 0, 0}, true},
      {"lump sum, days of March", ryczalt, Period, 0, 0, {1000.30, 200, 800.30, 0, 0, 0}, true},
      // Full accounts, a year without its node, a company that is missing, a node that is no company: zeros.
      {"full accounts", ID(N::KR), Year, 0, 0, {0, 0, 0, 0, 0, 0}, false},
      {"no year node", ksiega, Year, -1, 0, {0, 0, 0, 0, 0, 0}, false},
      {"company missing", DomainFixtureID(598), Year, 0, 0, {0, 0, 0, 0, 0, 0}, false},
      {"no company", ID(N::Zlikwidowana), Year, 0, 0, {0, 0, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TFirmaAggregator a(*FTree);
    switch (c.Open) {
      case Year: a.OpenYear(c.Company, kYear + c.A); break;
      case Months: a.OpenMonths(c.Company, kYear, c.A, c.B); break;
      case Month: a.OpenMonth(c.Company, kYear, c.A); break;
      case Quarter: a.OpenQuarter(c.Company, kYear, c.A); break;
      case Period: a.OpenPeriod(c.Company, EncodeDate(kYear, 3, 1), EncodeDate(kYear, 3, 31)); break;
    }
    const TDataTree& t = a.CalcIncome();
    const TSix six = SixOf(t);
    EXPECT_DOUBLE_EQ(six.P, c.Six.P);
    EXPECT_DOUBLE_EQ(six.K, c.Six.K);
    EXPECT_DOUBLE_EQ(six.D, c.Six.D);
    EXPECT_DOUBLE_EQ(six.PM, c.Six.PM);
    EXPECT_DOUBLE_EQ(six.KM, c.Six.KM);
    EXPECT_DOUBLE_EQ(six.DM, c.Six.DM);
    std::vector<std::string> names = {"Przychody", "Koszty", "Dochod", "PrzychodyM", "KosztyM", "DochodM"};
    if (c.Stawki) names.push_back("Stawki");
    EXPECT_EQ(ChildNames(t.Root()), names);
  }
}

// The rate nodes are named by the rate with a decimal comma and no trailing zeros, in the order in which the
// rates first appear among the records, and hold the rate with its revenue, tax and part.
TEST_F(FirmaAggregatorTest, NamesTheRateNodesByTheRateInTheOrderTheyFirstAppear) {
  TNode* january = FTree->GetNode(FTree->GetNode(ID(N::Zero), false, false), "Ewidencje/Lata/2011/1/Dokumenty",
                                  false, false);
  int lp = 1;
  for (double rate : {5.5, 10.0, 17.0, 8.5, 20.0, 3.0, 5.5}) {
    Stored<TDokumentR>(january, "r" + std::to_string(++lp), [&](TDokumentR& d) {
      d.FTypDokumentu = TTypDokumentu::tdSprzedaz;
      d.FData = d.FDataVAT = EncodeDate(kYear, 1, 15);
      d.FWartosc = 100;
      d.FStawkaRyczaltu = rate;
    });
  }
  TFirmaAggregator a(*FTree);
  a.OpenYear(ID(N::Zero), kYear);
  const TDataTree& t = a.CalcIncome();
  // The fixture's own record of 0 at 8,5 % comes first.
  EXPECT_EQ(ChildNames(t.GetNode("Stawki")), (std::vector<std::string>{"8,5", "5,5", "10", "17", "20", "3"}));
  EXPECT_DOUBLE_EQ(t.Get("Stawki\\5,5").AsDouble(), 5.5);
  EXPECT_EQ(ChildNames(t.GetNode("Stawki\\5,5")), (std::vector<std::string>{"Wartosc", "Ryczalt", "Udzial"}));
  EXPECT_DOUBLE_EQ(t.Get("Stawki\\5,5\\Wartosc").AsDouble(), 200);
  EXPECT_DOUBLE_EQ(t.Get("Stawki\\5,5\\Ryczalt").AsDouble(), 11);
  EXPECT_DOUBLE_EQ(t.Get("Stawki\\5,5\\Udzial").AsDouble(), 0.29);  // 200 / 700
  EXPECT_DOUBLE_EQ(t.Get("Stawki\\8,5\\Udzial").AsDouble(), 0.14);
}

TEST_F(FirmaAggregatorTest, APeriodAcrossTwoYearsIsRefusedAndChangesNothing) {
  TFirmaAggregator a(*FTree);
  EXPECT_EQ(MessageOf([&] { a.OpenPeriod(ID(N::Ksiega), EncodeDate(2010, 12, 1), EncodeDate(2011, 1, 31)); }),
            "TFirmaAggregator.OpenPeriod: okres może obejmować tylko jeden rok");
  EXPECT_FALSE(a.Opened());
  EXPECT_TRUE(a.KlientID().IsEmpty());
  EXPECT_EQ(a.OpenedYear(), 0);
  EXPECT_EQ(a.FirstDay(), 0);
  a.OpenMonths(ID(N::Ksiega), kYear, 1, 12);
  a.Close();
  EXPECT_FALSE(a.Opened());
  EXPECT_EQ(a.OpenedMonth() + a.OpenedLastMonth() + a.OpenedYear(), 0);
}

// The domain's year computes its months from the same pass: each month's figures are those an opening of
// that month alone gives.
TEST_F(FirmaAggregatorTest, KeepsEachMonthsFiguresAsAnOpeningOfThatMonthGivesThem) {
  for (N company : {N::Ksiega, N::Ryczalt, N::KR}) {
    TFirmaAggregator year(*FTree);
    year.OpenMonths(ID(company), kYear, 1, 12);
    year.CalcIncome();
    for (int m = 1; m <= 12; ++m) {
      SCOPED_TRACE(std::to_string(static_cast<int>(company)) + " month " + std::to_string(m));
      TFirmaAggregator alone(*FTree);
      alone.OpenMonth(ID(company), kYear, m);
      const TSix six = SixOf(alone.CalcIncome());
      double p = -1, k = -1, d = -1;
      ASSERT_TRUE(year.MonthFigures(m, p, k, d));
      EXPECT_DOUBLE_EQ(p, six.PM);
      EXPECT_DOUBLE_EQ(k, six.KM);
      EXPECT_DOUBLE_EQ(d, six.DM);
    }
  }
  TFirmaAggregator period(*FTree);
  period.OpenPeriod(ID(N::Ksiega), EncodeDate(kYear, 1, 1), EncodeDate(kYear, 12, 31));
  period.CalcIncome();
  double p = 0, k = 0, d = 0;
  EXPECT_FALSE(period.MonthFigures(2, p, k, d));
}

TEST_F(FirmaAggregatorTest, TheDomainsYearsAndMonthsTakeTheirFiguresFromIt) {
  auto installed = InstallAggregators();
  auto& ksiega = dynamic_cast<TRok&>(
      *FTree->GetNode(FTree->GetNode(ID(N::Ksiega), false, false), "Ewidencje/Lata/2011", false, false));
  EXPECT_DOUBLE_EQ(ksiega.GetPrzychody(), 5300);
  EXPECT_DOUBLE_EQ(ksiega.GetKoszty(), 4300);
  EXPECT_DOUBLE_EQ(ksiega.GetDochod(), 1000);
  auto& february = dynamic_cast<TMiesiac&>(*FTree->GetNode(&ksiega, "2", false, false));
  EXPECT_DOUBLE_EQ(february.GetPrzychody(), 2300);
  EXPECT_DOUBLE_EQ(february.GetKoszty(), 1200);
  auto& ryczalt = dynamic_cast<TRok&>(
      *FTree->GetNode(FTree->GetNode(ID(N::Ryczalt), false, false), "Ewidencje/Lata/2011", false, false));
  EXPECT_DOUBLE_EQ(ryczalt.GetPrzychody(), 1500.60);
  EXPECT_DOUBLE_EQ(ryczalt.GetDochod(), 1300.60);
  auto& june = dynamic_cast<TMiesiac&>(*FTree->GetNode(&ryczalt, "6", false, false));
  EXPECT_DOUBLE_EQ(june.GetPrzychody(), 500.30);
}

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

class FirmaAggregatorDomainFixtureTest : public AggregationTest {};

// Over the domain fixture's books the years' and months' figures from the company aggregator are those of the
// fixture's stand-in.
TEST_F(FirmaAggregatorDomainFixtureTest, TheDomainsFiguresEqualTheStandIns) {
  TRok& year = As<TRok>(11);
  double przychody[13] = {}, koszty[13] = {}, dochod[13] = {};
  double yearFigures[3] = {};
  {
    const auto standIn = InstallFixtureAggregators();
    yearFigures[0] = year.GetPrzychody();
    yearFigures[1] = year.GetKoszty();
    yearFigures[2] = year.GetDochod();
    for (int m = 1; m <= 12; ++m) {
      const TMiesiac& month = As<TMiesiac>(100 + static_cast<uint32_t>(m));
      przychody[m] = month.GetPrzychody();
      koszty[m] = month.GetKoszty();
      dochod[m] = month.GetDochod();
    }
  }
  ReopenTree();  // nothing kept from the stand-in's figures
  const auto real = InstallAggregators();
  TRok& again = As<TRok>(11);
  EXPECT_NEAR(again.GetPrzychody(), yearFigures[0], 1e-6);
  EXPECT_NEAR(again.GetKoszty(), yearFigures[1], 1e-6);
  EXPECT_NEAR(again.GetDochod(), yearFigures[2], 1e-6);
  EXPECT_NEAR(again.GetPrzychody(), FFigures.PrzychodyRok, 1e-6);
  for (int m = 1; m <= 12; ++m) {
    SCOPED_TRACE(m);
    const TMiesiac& month = As<TMiesiac>(100 + static_cast<uint32_t>(m));
    EXPECT_NEAR(month.GetPrzychody(), przychody[m], 1e-6);
    EXPECT_NEAR(month.GetKoszty(), koszty[m], 1e-6);
    EXPECT_NEAR(month.GetDochod(), dochod[m], 1e-6);
  }
}

}  // namespace
}  // namespace kv::test
