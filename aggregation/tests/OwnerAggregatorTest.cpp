// The owner income aggregator over the income fixture: the choice of the company opening for a share, the
// owner's figures and parts, the lump-sum rates and advances, shares that are passed over, two shares of one
// company, a rate without revenue, and its errors and states.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "aggregation/OwnerAggregator.h"
#include "aggregation/tests/IncomeTestFixture.h"
#include "domain/Udzialy.h"
#include "nodesets/NodeSet.h"

namespace kv::test {
namespace {

using N = TIncomeFixtureNode;
using O = TCompanyOpening;

std::vector<std::string> ChildNames(const TDataTreeNode* node) {
  std::vector<std::string> names;
  for (const TDataTreeNode* c = node != nullptr ? node->FirstChild() : nullptr; c != nullptr; c = c->NextSibling())
    names.push_back(c->Name());
  return names;
}

class OwnerAggregatorTest : public IncomeTest {
 protected:
  // The owner's tree for the year 2011.
  const TDataTree& Year(TOwnerAggregator& a, N owner, bool liczRyczalt) {
    a.SetLiczRyczalt(liczRyczalt);
    a.OpenYear(ID(owner), kYear);
    a.Calc();
    return *a.DataTree();
  }
  static std::string Sid(N company) { return "Udzialy\\" + GUIDToString(IncomeFixtureID(company)); }
  static double At(const TDataTree& t, const std::string& path) { return t.Get(path).AsDouble(); }
};

TDate D(int m, int d) { return EncodeDate(2011, m, d); }

// The company of a share is opened by the owner's opening and the share's overlap with the period: a range
// of whole months where the overlap is one, else the overlap's days.
TEST(OwnerCompanyOpeningTest, FollowsTheOwnersOpeningAndTheSharesOverlap) {
  enum TOwnerOpen { Months, Month, Year, Period, MonthsAndYear };
  struct Case {
    const char* Name;
    TOwnerOpen Open;
    TDate Start, End;  // the overlap of the share with the period
    TCompanyOpening Expected;
  };
  const auto months = [](int f, int l) { return O{O::okMonths, 2011, f, l, 0, 0}; };
  const auto period = [](TDate s, TDate e) { return O{O::okPeriod, 2011, 0, 0, s, e}; };
  const Case cases[] = {
      // The owner opened for the months April to September.
      {"months: the whole range", Months, D(4, 1), D(9, 30), months(4, 9)},
      {"months: from the 1st of June", Months, D(6, 1), D(9, 30), months(6, 9)},
      {"months: to the end of July", Months, D(4, 1), D(7, 31), months(4, 7)},
      {"months: from the 15th of June", Months, D(6, 15), D(9, 30), period(D(6, 15), D(9, 30))},
      {"months: to the 20th of July", Months, D(4, 1), D(7, 20), period(D(4, 1), D(7, 20))},
      // The owner opened for May.
      {"month: the whole month", Month, D(5, 1), D(5, 31), O{O::okMonth, 2011, 5, 5, 0, 0}},
      {"month: from the 10th", Month, D(5, 10), D(5, 31), period(D(5, 10), D(5, 31))},
      {"month: to the 20th", Month, D(5, 1), D(5, 20), period(D(5, 1), D(5, 20))},
      // The owner opened for the year.
      {"year: the whole year", Year, D(1, 1), D(12, 31), O{O::okYear, 2011, 0, 0, 0, 0}},
      {"year: from the 1st of April", Year, D(4, 1), D(12, 31), months(4, 12)},
      {"year: to the end of June", Year, D(1, 1), D(6, 30), months(1, 6)},
      {"year: April to June", Year, D(4, 1), D(6, 30), months(4, 6)},
      {"year: from the 15th of April", Year, D(4, 15), D(12, 31), period(D(4, 15), D(12, 31))},
      {"year: to the 30th of December", Year, D(1, 1), D(12, 30), period(D(1, 1), D(12, 30))},
      {"year: an end with a time of day is its day", Year, D(1, 1), D(6, 30) + 0.75, months(1, 6)},
      // The owner opened by days only.
      {"days: always the overlap", Period, D(3, 1), D(3, 31), period(D(3, 1), D(3, 31))},
      // The flags are tested months first.
      {"months before year", MonthsAndYear, D(4, 1), D(9, 30), months(4, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool monthsOpened = c.Open == Months || c.Open == MonthsAndYear;
    const bool yearOpened = c.Open == Year || c.Open == MonthsAndYear;
    const int first = c.Open == Month ? 5 : c.Open == Year ? 0 : 4;
    EXPECT_EQ(TOwnerAggregator::CompanyOpening(monthsOpened, c.Open == Month, yearOpened, 2011, first, 9, c.Start,
                                               c.End),
              c.Expected);
  }
}

// Jan Kowalski: 33 % of the tax-book company, 100 % of the lump-sum company, both for the whole year.
TEST_F(OwnerAggregatorTest, AddsTheCompaniesFiguresAndTheOwnersPartsOfThem) {
  TOwnerAggregator a(*FTree);
  const TDataTree& t = Year(a, N::Wlasciciel, false);
  EXPECT_EQ(ChildNames(t.Root()), (std::vector<std::string>{"Przychody", "Koszty", "Dochod", "PrzychodyUdzial",
                                                            "KosztyUdzial", "DochodUdzial", "Udzialy"}));
  EXPECT_DOUBLE_EQ(At(t, "Przychody"), 5300);
  EXPECT_DOUBLE_EQ(At(t, "Koszty"), 4300);
  EXPECT_DOUBLE_EQ(At(t, "Dochod"), 1000);
  EXPECT_DOUBLE_EQ(At(t, "PrzychodyUdzial"), 1749);
  EXPECT_DOUBLE_EQ(At(t, "KosztyUdzial"), 1419);
  EXPECT_DOUBLE_EQ(At(t, "DochodUdzial"), 330);
  // The lump-sum company is left out entirely outside the lump-sum mode.
  ASSERT_EQ(t.GetNode("Udzialy")->ChildCount(), 1);
  EXPECT_EQ(ChildNames(t.GetNode(Sid(N::Ksiega))),
            (std::vector<std::string>{"Udzial", "Przychody", "Koszty", "Dochod"}));
  EXPECT_DOUBLE_EQ(At(t, Sid(N::Ksiega) + "\\Udzial"), 33);
  EXPECT_DOUBLE_EQ(At(t, Sid(N::Ksiega) + "\\Przychody"), 5300);
}

// In lump-sum mode the tax-book company is left out; the advance of a rate is taken from the owner's revenue
// at the rate (1000.60 x 8,5 % = 85.05), not from the sum of the records' taxes (85.06).
TEST_F(OwnerAggregatorTest, InLumpSumModeSumsTheRatesAndTheAdvanceOfEachRate) {
  TOwnerAggregator a(*FTree);
  const TDataTree& t = Year(a, N::Wlasciciel, true);
  EXPECT_EQ(ChildNames(t.Root()),
            (std::vector<std::string>{"Przychody", "Koszty", "Dochod", "PrzychodyUdzial", "KosztyUdzial",
                                      "DochodUdzial", "Udzialy", "Stawki", "ZaliczkaRazem"}));
  EXPECT_DOUBLE_EQ(At(t, "PrzychodyUdzial"), 1500.60);
  ASSERT_EQ(t.GetNode("Udzialy")->ChildCount(), 1);
  EXPECT_DOUBLE_EQ(At(t, Sid(N::Ryczalt) + "\\Stawki\\8,5\\Ryczalt"), 85.06);
  EXPECT_EQ(ChildNames(t.GetNode("Stawki")), (std::vector<std::string>{"8,5", "3"}));
  EXPECT_EQ(ChildNames(t.GetNode("Stawki\\8,5")),
            (std::vector<std::string>{"Wartosc", "Ryczalt", "Udzial", "ZaliczkaDlaStawki"}));
  EXPECT_DOUBLE_EQ(At(t, "Stawki\\8,5"), 8.5);
  EXPECT_DOUBLE_EQ(At(t, "Stawki\\8,5\\Wartosc"), 1000.60);
  EXPECT_DOUBLE_EQ(At(t, "Stawki\\8,5\\Ryczalt"), 85.06);
  EXPECT_DOUBLE_EQ(At(t, "Stawki\\8,5\\Udzial"), 1000.60 / 1500.60);
  EXPECT_DOUBLE_EQ(At(t, "Stawki\\8,5\\ZaliczkaDlaStawki"), 85.05);
  EXPECT_DOUBLE_EQ(At(t, "Stawki\\3\\ZaliczkaDlaStawki"), 15);
  EXPECT_DOUBLE_EQ(At(t, "ZaliczkaRazem"), 100.05);
}

// Anna Nowak held 30 % of the lump-sum company to the end of April and 50 % from May. Both shares add up
// under the company's one entry, with one "Stawki"; each share's part is rounded on its own.
TEST_F(OwnerAggregatorTest, TwoSharesOfOneCompanyAddUpUnderItsOneEntry) {
  TOwnerAggregator a(*FTree);
  const TDataTree& t = Year(a, N::Wspolnik, true);
  ASSERT_EQ(t.GetNode("Udzialy")->ChildCount(), 1);
  const std::string company = Sid(N::Ryczalt);
  EXPECT_EQ(ChildNames(t.GetNode(company)),
            (std::vector<std::string>{"Udzial", "Przychody", "Koszty", "Dochod", "Stawki"}));
  EXPECT_DOUBLE_EQ(At(t, company + "\\Udzial"), 50);  // the percent of the later share
  EXPECT_DOUBLE_EQ(At(t, company + "\\Przychody"), 1500.60);  // 1000.30 to April + 500.30 from May
  EXPECT_DOUBLE_EQ(At(t, company + "\\Koszty"), 200);
  EXPECT_EQ(ChildNames(t.GetNode(company + "\\Stawki")), (std::vector<std::string>{"8,5", "3"}));
  EXPECT_DOUBLE_EQ(At(t, company + "\\Stawki\\8,5\\Wartosc"), 1000.60);
  EXPECT_DOUBLE_EQ(At(t, company + "\\Stawki\\8,5\\Ryczalt"), 85.06);
  EXPECT_DOUBLE_EQ(At(t, company + "\\Stawki\\8,5\\Udzial"), 0.67);
  EXPECT_DOUBLE_EQ(At(t, company + "\\Stawki\\3\\Udzial"), 0.33);
  // 30 % of 1000.30 = 300.09 and 50 % of 500.30 = 250.15.
  EXPECT_DOUBLE_EQ(At(t, "Przychody"), 1500.60);
  EXPECT_DOUBLE_EQ(At(t, "PrzychodyUdzial"), 550.24);
  EXPECT_DOUBLE_EQ(At(t, "KosztyUdzial"), 60);
  // 8,5 %: 300.09 + 0.15; tax 25.51 (30 % of 85.03) + 0.02 (50 % of 0.03).
  EXPECT_DOUBLE_EQ(At(t, "Stawki\\8,5\\Wartosc"), 300.24);
  EXPECT_DOUBLE_EQ(At(t, "Stawki\\8,5\\Ryczalt"), 25.53);
  EXPECT_DOUBLE_EQ(At(t, "Stawki\\8,5\\ZaliczkaDlaStawki"), 25.52);
  EXPECT_DOUBLE_EQ(At(t, "Stawki\\3\\Wartosc"), 250);
  EXPECT_DOUBLE_EQ(At(t, "ZaliczkaRazem"), 33.02);
}

// Outside the lump-sum mode her shares are: two of a lump-sum company (left out), one of a company that is
// gone and one of 0 %: all passed over, the totals 0.
TEST_F(OwnerAggregatorTest, PassesOverAShareOfZeroAndAShareWhoseCompanyIsGone) {
  TOwnerAggregator a(*FTree);
  const TDataTree& t = Year(a, N::Wspolnik, false);
  EXPECT_EQ(a.Shares()->Count(), 4);
  EXPECT_EQ(ChildNames(t.Root()), (std::vector<std::string>{"Przychody", "Koszty", "Dochod", "PrzychodyUdzial",
                                                            "KosztyUdzial", "DochodUdzial", "Udzialy"}));
  EXPECT_EQ(t.GetNode("Udzialy")->ChildCount(), 0);
  EXPECT_DOUBLE_EQ(At(t, "PrzychodyUdzial"), 0);
}

// A rate whose records are all 0 leaves the owner without revenue: its part is 0, not a division by zero.
TEST_F(OwnerAggregatorTest, ARateWithoutOwnerRevenueHasAPartOfZero) {
  TOwnerAggregator a(*FTree);
  const TDataTree& t = Year(a, N::Zerowy, true);
  EXPECT_DOUBLE_EQ(At(t, "PrzychodyUdzial"), 0);
  ASSERT_NE(t.GetNode("Stawki\\8,5\\Udzial"), nullptr);
  const double part = At(t, "Stawki\\8,5\\Udzial");
  EXPECT_TRUE(std::isfinite(part));
  EXPECT_EQ(part, 0);
  EXPECT_DOUBLE_EQ(At(t, "ZaliczkaRazem"), 0);
}

// The shares taken are those whose dates overlap the period, compared by whole days.
TEST_F(OwnerAggregatorTest, TakesTheSharesThatOverlapThePeriodByWholeDays) {
  TOwnerAggregator a(*FTree);
  a.OpenMonth(ID(N::Wspolnik), kYear, 5);
  EXPECT_EQ(a.Shares()->Count(), 3);  // not the share that ended on the 30th of April
  a.Close();
  TNode* udzialy = FTree->GetNode(FTree->GetNode(ID(N::Wspolnik), false, false), "Udziały", false, false);
  Stored<TUdzial>(udzialy, "U5", [&](TUdzial& u) {
    u.FCompany.LoadID(ID(N::Ryczalt));
    u.FShare = 10;
    u.FStartDate = EncodeDate(kYear, 5, 31) + 0.75;  // the last day of May, in the evening
  });
  a.OpenMonth(ID(N::Wspolnik), kYear, 5);
  EXPECT_EQ(a.Shares()->Count(), 4);
  a.Close();
  a.OpenYear(ID(N::Wspolnik), kYear - 1);
  EXPECT_EQ(a.Shares()->Count(), 2);  // the two shares without dates
}

TEST_F(OwnerAggregatorTest, ErrorsAndStates) {
  TOwnerAggregator a(*FTree);
  EXPECT_EQ(MessageOf([&] { a.Calc(); }), "Aggregator is closed");
  EXPECT_EQ(MessageOf([&] { a.OpenPeriod(ID(N::Wlasciciel), EncodeDate(2010, 12, 1), EncodeDate(2011, 1, 31)); }),
            "TOwnerAggregator.OpenPeriod: okres może obejmować tylko jeden rok");
  EXPECT_FALSE(a.Opened());
  EXPECT_EQ(a.Shares(), nullptr);

  a.OpenYear(TGUID{}, kYear);
  EXPECT_EQ(MessageOf([&] { a.Calc(); }), "Właściciel nie wskazany");
  ASSERT_NE(a.DataTree(), nullptr);
  EXPECT_EQ(a.DataTree()->Count(), 0);
  a.Close();

  // An owner without shares: an empty tree.
  TUdzialowiec& nobody = Stored<TUdzialowiec>(nullptr, "Nikt");
  a.OpenYear(nobody.ID(), kYear);
  a.Calc();
  EXPECT_EQ(a.DataTree()->Count(), 0);
  a.Close();

  a.SetLiczRyczalt(true);
  a.OpenMonths(ID(N::Wlasciciel), kYear, 1, 6);
  EXPECT_TRUE(a.MonthsOpened());
  EXPECT_EQ(a.OpenedMonth(), 1);
  EXPECT_EQ(a.OpenedLastMonth(), 6);
  EXPECT_EQ(a.FirstDay(), EncodeDate(kYear, 1, 1));
  EXPECT_EQ(a.LastDay(), EncodeDate(kYear, 6, 30));
  a.Close();
  EXPECT_FALSE(a.MonthsOpened() || a.MonthOpened() || a.YearOpened() || a.Opened());
  EXPECT_EQ(a.DataTree(), nullptr);
  EXPECT_TRUE(a.LiczRyczalt());  // survives Close
}

}  // namespace
}  // namespace kv::test
