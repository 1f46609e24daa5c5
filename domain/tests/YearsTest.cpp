// Years and months: new-node values, the figures through the company aggregator and their ten-second cache,
// account paths, a month's year.
#include "core/Clock.h"
#include "core/Exceptions.h"
#include "domain/Ewidencje.h"
#include "domain/Klient.h"
#include "domain/tests/DomainTestFixture.h"

namespace kv::test {
namespace {

// Counts the aggregations the domain asks for, passing them to the fixture's stand-in.
struct TCountingAggregators {
  // Each aggregator the domain makes stands for one aggregation pass, so Count is the number of
  // passes.
  int Count = 0;
  TScopedInstall<TDomainAggregators> Installed;
  TCountingAggregators() {
    TDomainAggregators mine;
    // The lambda captures this, so a copy of the object would still count into the original.
    mine.MakeFirmaAggregator = [this](TBaseDBTree& tree) -> std::unique_ptr<IFirmaAggregator> {
      ++Count;
      return std::make_unique<TFixtureFirmaAggregator>(tree);
    };
    Installed = InstallDomainAggregators(std::move(mine));
  }
};

class YearsTest : public DomainTest {
 protected:
  TRok& Year() { return As<TRok>(11); }
  // Month m is the fixture node 100 + m, so March is node 103.
  TMiesiac& Month(int m) { return As<TMiesiac>(100 + static_cast<uint32_t>(m)); }
};

TEST_F(YearsTest, ANewYearTakesTheCompanysNumberingAndTheFixedValues) {
  // The manual clock fixes today at 17 May 2024. A new year takes 2024 from it, and its first
  // month takes 5.
  TManualClock clock(EncodeDate(2024, 5, 17));
  const TScopedInstall<IClock*> use = InstallClock(&clock);
  // The company's numbering mode 1 arrives on the year as tnRoczne.
  auto& company = Stored<TKlient>(nullptr, "Nowa", [](TKlient& k) { k.SetFieldValue("TrybNumerowania", Variant(1)); });
  std::unique_ptr<TNodeSet> set = ChildrenOf(company);
  auto* year = TNode::New<TRok>(*set, nullptr, "Rok", &company);
  EXPECT_EQ(year->FRok, 2024);
  EXPECT_EQ(year->FTrybNumerowania, TTrybNumerowania::tnRoczne);
  EXPECT_EQ(year->FPierwszyNumerWRoku, 1);
  EXPECT_EQ(year->FDomyslnaStawkaRyczaltu, 3.0);
  EXPECT_EQ(year->FVATOdliczenieCzescioweProcent, 100.0);
  EXPECT_EQ(year->FFormaEwidencji, TFormaEwidencji::NieznanaForma);
  EXPECT_EQ(year->GetNodeName(), "2024");
  // ApplyUpdates stores the year, and the new year is then the company's last child, found again
  // through the tree.
  set->ApplyUpdates(true);
  auto& month = Stored<TMiesiac>(FTree->GetNode(company.ID(), false, false)->GetChild(company.ChildCount() - 1), "M");
  EXPECT_EQ(month.FMiesiac, 5);
  EXPECT_EQ(month.GetAnsiString("MiesiacStr"), "Maj");
  EXPECT_EQ(month.GetInteger("Rok"), 2024);
}

TEST_F(YearsTest, FiguresComeFromTheAggregatorForTheYearAndEachMonth) {
  const TScopedInstall<TDomainAggregators> aggregators = InstallFixtureAggregators();
  EXPECT_NEAR(Year().GetDouble("Przychody"), FFigures.PrzychodyRok, 1e-6);
  EXPECT_NEAR(Year().GetDouble("Koszty"), FFigures.KosztyRok, 1e-6);
  // Dochod is always checked as Przychody less Koszty, for the year and for each month.
  EXPECT_NEAR(Year().GetDouble("Dochod"), FFigures.PrzychodyRok - FFigures.KosztyRok, 1e-6);
  for (int m = 1; m <= 12; ++m) {
    EXPECT_NEAR(Month(m).GetDouble("Przychody"), FFigures.Przychody[m], 1e-6) << m;
    EXPECT_NEAR(Month(m).GetDouble("Dochod"), FFigures.Przychody[m] - FFigures.Koszty[m], 1e-6) << m;
  }
  // This guards against a pass in which every figure is zero and the checks above would hold
  // trivially.
  EXPECT_GT(FFigures.Przychody[3], 0);
}

// The cache of a new node counted as fresh at tick 0, so for ten seconds after start every year and month
// showed 0.
TEST_F(YearsTest, TheFiguresOfANewCacheAreComputedAtTickZero) {
  const TScopedInstall<TDomainAggregators> aggregators = InstallFixtureAggregators();
  TManualClock clock(EncodeDate(2026, 12, 1), 0);
  const TScopedInstall<IClock*> use = InstallClock(&clock);
  EXPECT_NEAR(Year().GetPrzychody(), FFigures.PrzychodyRok, 1e-6);
  EXPECT_NEAR(Month(2).GetPrzychody(), FFigures.Przychody[2], 1e-6);
  // The year's figure is non-zero, so a stale zero from the cache would fail the check above.
  EXPECT_GT(FFigures.PrzychodyRok, 0);
}

TEST_F(YearsTest, OneAggregationServesTheThreeFiguresForTenSeconds) {
  TCountingAggregators counting;
  TManualClock clock(EncodeDate(2026, 12, 1), 4000000000u);
  const TScopedInstall<IClock*> use = InstallClock(&clock);
  // The first read costs one pass. Koszty and Dochod read 5000 ms later reuse it.
  Year().GetPrzychody();
  clock.Advance(5000);
  Year().GetDochod();
  Year().GetKoszty();
  EXPECT_EQ(counting.Count, 1);
  // Ten seconds is inclusive: 10000 ms is still fresh, and 10001 ms is not.
  clock.Advance(5000);  // 10 000 ms: still fresh, across the tick's wrap-around
  Year().GetPrzychody();
  EXPECT_EQ(counting.Count, 1);
  clock.Advance(1);
  Year().GetPrzychody();
  EXPECT_EQ(counting.Count, 2);
  Month(4).GetKoszty();  // filled by the year's pass
  EXPECT_EQ(counting.Count, 2);
  // 10001 ms later the month's figures are stale, and one new pass serves both its Koszty and its
  // Przychody.
  clock.Advance(10001);
  Month(4).GetKoszty();
  Month(4).GetPrzychody();
  EXPECT_EQ(counting.Count, 3);
}

// The stand-in without its month figures: an aggregator that keeps none.
class TNoMonthsAggregator : public IFirmaAggregator {
 public:
  // It only forwards OpenMonths and CalcIncome, so it provides no month figures of its own.
  explicit TNoMonthsAggregator(TBaseDBTree& tree) : FInner(tree) {}
  void OpenMonths(const TGUID& companyID, int year, int firstMonth, int lastMonth) override {
    FInner.OpenMonths(companyID, year, firstMonth, lastMonth);
  }
  const TDataTree& CalcIncome() override { return FInner.CalcIncome(); }

 private:
  TFixtureFirmaAggregator FInner;
};

TEST_F(YearsTest, TheYearsPassGivesItsMonthsTheirFiguresWhenTheAggregatorKeepsThem) {
  for (const bool keepsMonths : {true, false}) {
    SCOPED_TRACE(keepsMonths);
    int count = 0;
    TDomainAggregators mine;
    mine.MakeFirmaAggregator = [&](TBaseDBTree& tree) -> std::unique_ptr<IFirmaAggregator> {
      ++count;
      if (keepsMonths) return std::make_unique<TFixtureFirmaAggregator>(tree);
      return std::make_unique<TNoMonthsAggregator>(tree);
    };
    TScopedInstall<TDomainAggregators> installed = InstallDomainAggregators(std::move(mine));
    // The expected counts need empty caches in each round, which is why the transient data of the
    // year and every month is set up again first.
    Year().InitTransientData();
    for (int m = 1; m <= 12; ++m) Month(m).InitTransientData();
    EXPECT_NEAR(Year().GetPrzychody(), FFigures.PrzychodyRok, 1e-6);
    for (int m = 1; m <= 12; ++m) {
      EXPECT_NEAR(Month(m).GetPrzychody(), FFigures.Przychody[m], 1e-6) << m;
      EXPECT_NEAR(Month(m).GetKoszty(), FFigures.Koszty[m], 1e-6) << m;
      EXPECT_NEAR(Month(m).GetDochod(), FFigures.Przychody[m] - FFigures.Koszty[m], 1e-6) << m;
    }
    // When the aggregator keeps months, one year pass fills all twelve. Otherwise each month needs
    // its own pass: 1 + 12 = 13.
    EXPECT_EQ(count, keepsMonths ? 1 : 13);
  }
}

TEST_F(YearsTest, WithoutAnAggregatorTheFiguresRaise) {
  const TScopedInstall<TDomainAggregators> none = InstallDomainAggregators({});
  // With no aggregators installed, a figure raises OXNException instead of showing 0.
  EXPECT_THROW(Year().GetPrzychody(), OXNException);
}

TEST_F(YearsTest, AccountPathsJoinTheAccountsAbove) {
  TNode* konta = FTree->GetNode(&Year(), "Konta", false, false);
  auto account = [](const char* symbol, const char* name) {
    return [=](TKonto& k) {
      k.SetAnsiString("Symbol", symbol);
      k.SetAnsiString("Nazwa", name);
    };
  };
  auto& top = Stored<TKonto>(konta, "200", account("200", "Rozrachunki"));
  auto& sub = Stored<TKonto>(&top, "01", account("01", "Dostawcy"));
  auto& third = Stored<TKonto>(&sub, "7", account("7", "Hurtownia"));
  // Sciezka joins the symbols from the top account down with "/", SciezkaNazw does the same with
  // the names, and the description is the account's own symbol.
  EXPECT_EQ(top.GetAnsiString("Sciezka"), "200");
  EXPECT_EQ(top.GetAnsiString("SciezkaNazw"), "Rozrachunki");
  EXPECT_EQ(sub.GetAnsiString("Sciezka"), "200/01");
  EXPECT_EQ(sub.GetAnsiString("SciezkaNazw"), "Rozrachunki/Dostawcy");
  EXPECT_EQ(third.GetAnsiString("Sciezka"), "200/01/7");
  EXPECT_EQ(third.GetNodeDescription(), "7");
}

TEST_F(YearsTest, TheYearOfAMonthOutsideAYearIsAnInvalidCast) {
  // This month is stored under fixture node 1, not under a year.
  auto& month = Stored<TMiesiac>(Node(1), "M");
  // GetRok raises EInvalidCast for such a month, while RokNode raises OXNException.
  EXPECT_THROW(month.GetRok(), EInvalidCast);
  EXPECT_THROW(month.RokNode(), OXNException);
  EXPECT_EQ(Month(3).GetRok(), 2026);
}

TEST_F(YearsTest, SectionsAreCreatedWithTheNodes) {
  TNode* stored = &Stored<TKlient>(nullptr, "Firma3");
  // "Texts" and "DocArch" belong to the archive unit, not registered here (CompaniesTest and the reports'
  // tests check them).
  for (const char* path : {"ST", "Forms", "Notes", "Faktury/Jednostki", "Faktury/Produkty", "Faktury/Kontrahenci",
                           "Faktury/Forms", "Place/Pracownicy", "Place/PlaceLata", "Ewidencje/Lata",
                           "Ewidencje/VAT/RejestryVAT", "Tasks", "Pojazdy"})
    EXPECT_NE(FTree->GetNode(stored, path, false, true), nullptr) << path;
  // Each section is found, not created, by the lookup, and the intermediate sections carry their
  // own descriptions.
  EXPECT_EQ(FTree->GetNode(stored, "Ewidencje/VAT", false, true)->GetNodeDescription(), "Ewidencje VAT");
  EXPECT_EQ(FTree->GetNode(stored, "Faktury", false, true)->GetNodeDescription(), "Faktury");
  // Node 105 is May in the fixture's numbering (100 + m), and its Dokumenty section already
  // exists.
  TNode* month = Node(105);
  EXPECT_NE(FTree->GetNode(month, "Dokumenty", false, true), nullptr);
}

}  // namespace
}  // namespace kv::test
