// The aggregator base's states and texts, and the document aggregator's openings over a client's years and
// months: the walks to earlier months, the date filters, the period checks.
#include <gtest/gtest.h>

#include "aggregation/Aggregator.h"
#include "aggregation/tests/AggregationTestFixture.h"
#include "core/Exceptions.h"
#include "domain/Pojazdy.h"
#include "engine/OXNExcept.h"

namespace kv::test {
namespace {

using Months = std::set<std::pair<int, int>>;

class DocsAggregatorTest : public AggregationTest {};

TEST_F(DocsAggregatorTest, TheBaseKeepsItsStatesAndRefusesToComputeWhenClosed) {
  TDocsAggregator a(*FTree);
  EXPECT_FALSE(a.Opened());
  EXPECT_EQ(MessageOf([&] { a.Calc(); }), "Aggregator is closed");
  EXPECT_EQ(MessageOf([&] { a.FastCalc(); }), "Aggregator is closed");
  EXPECT_FALSE(a.Calculated());
  EXPECT_EQ(a.DataTree(), nullptr);

  a.OpenMonth(DomainFixtureID(1), 2026, 3, false, false);
  EXPECT_TRUE(a.Opened());
  EXPECT_TRUE(a.MonthOpened());
  EXPECT_FALSE(a.QuarterOpened());
  a.Calc();
  ASSERT_NE(a.DataTree(), nullptr);
  EXPECT_TRUE(a.Calculated());
  a.Reset();  // drops the tree, stays open
  EXPECT_EQ(a.DataTree(), nullptr);
  EXPECT_FALSE(a.Calculated());
  EXPECT_TRUE(a.Opened());
  a.FastCalc();
  EXPECT_TRUE(a.Calculated());

  a.Close();
  EXPECT_FALSE(a.Opened());
  EXPECT_FALSE(a.Calculated());
  EXPECT_EQ(a.Docs(), nullptr);
  EXPECT_EQ(a.OpenedMonth(), 0);
  EXPECT_EQ(a.OpenedYear(), 0);
  EXPECT_EQ(a.KlientID(), DomainFixtureID(1));  // the client stays
  EXPECT_EQ(a.Klient()->FNazwa, "Firma Testowa");
}

TEST_F(DocsAggregatorTest, AMonthTakesItsDocumentsAndEarlierOnesWhoseVATDateFallsInIt) {
  // The fixture's documents lie in months 1-12 of 2026, ten a month; 2025 has no months.
  TDocsAggregator a(*FTree);
  a.OpenMonth(DomainFixtureID(1), 2026, 3, false, false);
  EXPECT_EQ(a.Docs()->Count(), 10);
  a.Close();
  a.OpenMonth(DomainFixtureID(1), 2026, 3, true, false);
  EXPECT_EQ(MonthsOf(a), (Months{{2026, 1}, {2026, 2}, {2026, 3}}));
  a.Close();
  a.OpenMonth(DomainFixtureID(1), 2026, 3, true, true);
  EXPECT_EQ(MonthsOf(a), (Months{{2026, 3}}));
  EXPECT_EQ(a.OpenedYear(), 2026);
  EXPECT_EQ(a.OpenedMonth(), 3);
  EXPECT_EQ(a.OpenedMonthNode(), &As<TMiesiac>(103));
  EXPECT_EQ(a.OpenedYearNode(), &As<TRok>(11));
}

TEST_F(DocsAggregatorTest, TheWalkToEarlierMonthsCrossesTheYearAndSkipsGaps) {
  TKlient& k = NewClient();
  TRok& y2025 = NewYear(k, 2025);
  NewMonthsWithEntries(y2025, 5, 8);
  NewMonthsWithEntries(y2025, 10, 12);  // no September
  TRok& y2026 = NewYear(k, 2026);
  NewMonthsWithEntries(y2026, 1, 1);

  TDocsAggregator a(*FTree);
  a.OpenMonth(k.ID(), 2026, 1, true, false);
  EXPECT_EQ(MonthsOf(a), (Months{{2026, 1}, {2025, 12}, {2025, 11}, {2025, 10}, {2025, 8}, {2025, 7}, {2025, 6}}));
}

TEST_F(DocsAggregatorTest, AQuarterAddsOnlyMonthsWithoutAGapBeforeIt) {
  TKlient& k = NewClient();
  NewMonthsWithEntries(NewYear(k, 2025), 1, 12);
  TRok& y2026 = NewYear(k, 2026);
  NewMonthsWithEntries(y2026, 1, 2);  // no March
  NewMonthsWithEntries(y2026, 4, 6);

  TDocsAggregator a(*FTree);
  a.OpenQuarter(k.ID(), 2026, 1, true, false);
  EXPECT_EQ(MonthsOf(a), (Months{{2026, 1}, {2026, 2}, {2025, 12}, {2025, 11}, {2025, 10}, {2025, 9}, {2025, 8},
                                 {2025, 7}}));
  EXPECT_EQ(a.OpenedQuarter(), 1);
  EXPECT_EQ(a.OpenedMonth(), 0);
  a.Close();
  a.OpenQuarter(k.ID(), 2026, 2, true, false);  // March is missing: nothing before April
  EXPECT_EQ(MonthsOf(a), (Months{{2026, 4}, {2026, 5}, {2026, 6}}));
}

// A return for a month without entries (no month node) missed the invoices of earlier months whose VAT
// date falls into it: the walk started at the missing node and so took nothing.
TEST_F(DocsAggregatorTest, AMonthWithoutANodeStillTakesEarlierDocumentsOfItsVATDate) {
  TKlient& k = NewClient();
  TRok& y = NewYear(k, 2026);
  TMiesiac& feb = NewMonth(y, 2);
  NewEntry(feb, EncodeDate(2026, 2, 27), [](TDokumentKPiR& d) { d.FDataVAT = EncodeDate(2026, 3, 2); });
  NewEntry(feb, EncodeDate(2026, 2, 27));
  TMiesiac& jan = NewMonth(y, 1);
  NewEntry(jan, EncodeDate(2026, 1, 5), [](TDokumentKPiR& d) { d.FDataVAT = EncodeDate(2026, 3, 31); });

  TDocsAggregator a(*FTree);
  a.OpenMonth(k.ID(), 2026, 3, true, true);
  EXPECT_EQ(a.Docs()->Count(), 2);
  EXPECT_EQ(MonthsOf(a), (Months{{2026, 1}, {2026, 2}}));
  a.Close();
  // The quarter's walk needs the month just before it: with December missing, January is not taken.
  a.OpenQuarter(k.ID(), 2026, 2, true, true);  // April, May, June missing; March missing too
  EXPECT_EQ(a.Docs()->Count(), 0);
  a.Close();
  TMiesiac& mar = NewMonth(y, 3);
  (void)mar;
  a.OpenQuarter(k.ID(), 2026, 2, true, true);  // March exists now, without entries: the walk goes on to February
  EXPECT_EQ(a.Docs()->Count(), 0);  // the VAT dates of February's and January's documents lie in March
  a.Close();
  a.OpenMonth(k.ID(), 2026, 4, true, false);  // April missing: March (empty), February, January
  EXPECT_EQ(MonthsOf(a), (Months{{2026, 1}, {2026, 2}}));
}

// A stored date with a time of day dropped its document on the last day of a period.
TEST_F(DocsAggregatorTest, DatesWithATimeOfDayCountByTheirWholeDay) {
  TKlient& k = NewClient();
  TRok& y = NewYear(k, 2026);
  TMiesiac& mar = NewMonth(y, 3);
  TMiesiac& apr = NewMonth(y, 4);
  NewEntry(mar, EncodeDate(2026, 3, 14) + EncodeTime(23, 0, 0, 0));                 // before the period
  NewEntry(mar, EncodeDate(2026, 3, 15) + EncodeTime(8, 0, 0, 0));                  // first day
  NewEntry(apr, EncodeDate(2026, 4, 20) + EncodeTime(14, 30, 0, 0));                // last day, afternoon
  NewEntry(apr, EncodeDate(2026, 4, 21));                                            // after it
  NewEntry(mar, EncodeDate(2026, 3, 31) + EncodeTime(18, 0, 0, 0));                 // last day of March

  TDocsAggregator a(*FTree);
  a.OpenPeriod(k.ID(), EncodeDate(2026, 3, 15), EncodeDate(2026, 4, 20));
  EXPECT_EQ(a.Docs()->Count(), 3);
  EXPECT_TRUE(a.PeriodOpened());
  EXPECT_EQ(a.FirstDay(), EncodeDate(2026, 3, 15));
  EXPECT_EQ(a.OpenedYear(), 2026);
  a.Close();
  a.OpenMonth(k.ID(), 2026, 3, false, true);
  EXPECT_EQ(a.Docs()->Count(), 3);
  a.Close();
  a.OpenYear(k.ID(), 2026, true);
  EXPECT_EQ(a.Docs()->Count(), 5);
}

TEST_F(DocsAggregatorTest, APeriodAcrossTwoYearsIsRefusedAndChangesNothing) {
  TDocsAggregator a(*FTree);
  EXPECT_EQ(MessageOf([&] { a.OpenPeriod(DomainFixtureID(1), EncodeDate(2025, 12, 1), EncodeDate(2026, 1, 31)); }),
            "TDocsAggregator.OpenPeriod: okres może obejmować tylko jeden rok");
  EXPECT_FALSE(a.Opened());
  EXPECT_EQ(a.Docs(), nullptr);
  EXPECT_TRUE(a.KlientID().IsEmpty());
  EXPECT_EQ(a.FirstDay(), 0);
  // An open aggregator keeps its month and documents.
  a.OpenMonth(DomainFixtureID(1), 2026, 3, false, false);
  EXPECT_THROW(a.OpenPeriod(TGUID{}, EncodeDate(2026, 12, 1), EncodeDate(2027, 1, 31)), OXNException);
  EXPECT_EQ(a.OpenedMonth(), 3);
  EXPECT_EQ(a.KlientID(), DomainFixtureID(1));
  EXPECT_FALSE(a.PeriodOpened());
  EXPECT_EQ(MonthsOf(a), (Months{{2026, 3}}));
}

TEST_F(DocsAggregatorTest, RangesYearsAndTheClientGatherTheirDocuments) {
  TDocsAggregator a(*FTree);
  a.OpenMonths(DomainFixtureID(1), 2026, 4, 6);
  EXPECT_EQ(MonthsOf(a), (Months{{2026, 4}, {2026, 5}, {2026, 6}}));
  EXPECT_EQ(a.OpenedLastMonth(), 6);
  EXPECT_EQ(a.OpenedLastYear(), 2026);
  a.Close();
  a.OpenMonths(DomainFixtureID(1), 2026, 6, 4);
  EXPECT_EQ(a.Docs()->Count(), 0);
  EXPECT_EQ(a.OpenedMonth(), 6);
  EXPECT_EQ(a.OpenedLastMonth(), 4);
  a.Close();
  // A further opening adds to the months' set, which is gathered first.
  a.OpenMonths(DomainFixtureID(1), 2026, 4, 5);
  a.OpenMonth(DomainFixtureID(1), 2026, 1, false, false);
  EXPECT_EQ(MonthsOf(a), (Months{{2026, 1}, {2026, 4}, {2026, 5}}));
  a.Close();
  a.OpenYear(DomainFixtureID(1), 2026, false);
  EXPECT_EQ(a.Docs()->Count(), kDocuments);
  a.Close();
  a.OpenClient(DomainFixtureID(1));
  EXPECT_EQ(a.Docs()->Count(), kDocuments);
}

// A year without its node gives an empty set, never a crash.
TEST_F(DocsAggregatorTest, AMissingYearNodeGivesAnEmptySet) {
  TDocsAggregator a(*FTree);
  a.OpenYear(DomainFixtureID(1), 2030, true);
  ASSERT_NE(a.Docs(), nullptr);
  EXPECT_EQ(a.Docs()->Count(), 0);
  EXPECT_EQ(a.OpenedYearNode(), nullptr);
  a.Close();
  a.OpenPeriod(DomainFixtureID(1), EncodeDate(2030, 1, 1), EncodeDate(2030, 2, 1));
  EXPECT_EQ(a.Docs()->Count(), 0);
  a.Close();
  a.OpenMonth(TGUID{}, 2026, 3, true, true);  // no client at all
  EXPECT_EQ(a.Docs()->Count(), 0);
}

TEST_F(DocsAggregatorTest, EarlierMonthsOfAllYearsOrOfThisYearOnly) {
  TKlient& k = NewClient();
  NewMonthsWithEntries(NewYear(k, 2010), 11, 12);
  NewMonthsWithEntries(NewYear(k, 2011), 1, 12);
  NewMonthsWithEntries(NewYear(k, 2012), 1, 4);

  TDocsAggregator a(*FTree);
  a.OpenPrevMonths(k.ID(), 2012, 1, true);
  EXPECT_FALSE(a.Opened());
  a.OpenPrevMonths(k.ID(), 2012, 1, false);
  EXPECT_TRUE(a.Opened());
  EXPECT_EQ(a.Docs()->Count(), 14);
  EXPECT_EQ(a.OpenedLastMonth(), 12);
  EXPECT_EQ(a.OpenedLastYear(), 2011);
  EXPECT_EQ(a.OpenedYear(), 2010);
  EXPECT_EQ(a.OpenedMonth(), 11);
  a.Close();
  a.OpenPrevMonths(k.ID(), 2012, 3, true);
  EXPECT_EQ(MonthsOf(a), (Months{{2012, 1}, {2012, 2}}));
  EXPECT_EQ(a.OpenedMonth(), 1);
  EXPECT_EQ(a.OpenedLastMonth(), 2);
}

TEST_F(DocsAggregatorTest, TheTripsOfOneVehicleInEarlierMonths) {
  TKlient& k = NewClient();
  TRok& y = NewYear(k, 2026);
  TNode& pojazdy = *FTree->GetNode(&k, "Pojazdy", false, false);
  const TGUID car = Stored<TSamochodOsobowy>(&pojazdy, "A").ID();
  const TGUID other = Stored<TSamochodOsobowy>(&pojazdy, "B").ID();
  for (int m = 1; m <= 3; ++m) {
    TMiesiac& month = NewMonth(y, m);
    TNode& section = *FTree->GetNode(&month, "Przebiegi", false, false);
    for (const TGUID& vehicle : {car, other}) {
      auto& log = Stored<TPojazdPrzebiegi>(&section, "p" + std::to_string(++FKeys),
                                           [&](TPojazdPrzebiegi& p) { p.FPojazdID.LoadID(vehicle); });
      Stored<TPrzebiegPojazdu>(&log, "t" + std::to_string(++FKeys), [&](TPrzebiegPojazdu& t) { t.FPrzebieg = m; });
    }
  }
  TDocsAggregator a(*FTree);
  std::unique_ptr<TNodeSet> trips = a.GetPrevPrzebiegi(k.ID(), car, 2026, 3, true);
  ASSERT_NE(trips, nullptr);
  ASSERT_EQ(trips->Count(), 2);
  double km = 0;
  for (int i = 0; i < trips->Count(); ++i) km += dynamic_cast<TPrzebiegPojazdu*>(trips->GetVisibleNode(i))->FPrzebieg;
  EXPECT_EQ(km, 3);  // January and February
  EXPECT_FALSE(a.Opened());
  EXPECT_EQ(a.GetPrevPrzebiegi(k.ID(), car, 2026, 1, true), nullptr);
}

}  // namespace
}  // namespace kv::test
