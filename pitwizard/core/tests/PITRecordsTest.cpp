/*
 * Tests the income, relief and donation records. They cover derived amounts and their rounding to
 * cents, the cap on employee costs, the display name chosen by each record's flags, and the stored
 * class names and property lists.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "pitwizard/core/PITRecords.h"

namespace kv::pit {
namespace {

// Types 0, 5 and 1 cap 1400 at 1335, type 2 caps at 2002.05 and type 3 at 1668.72. Type 4 caps
// 3000 at 2502.56 but leaves 1400 as it is, and a cost below the cap comes back unchanged.
TEST(PITRecords, EmployeeCostCapLeavesTheStoredCostAlone) {
  struct Case {
    int32_t typ;
    double koszty, doLimitu;
  } cases[] = {{0, 1400, 1335}, {5, 1400, 1335}, {1, 1400, 1335}, {2, 2500, 2002.05},
               {3, 1700, 1668.72}, {4, 1400, 1400}, {4, 3000, 2502.56}, {1, 1000, 1000}};
  for (const Case& c : cases) {
    TPIT_11 r;
    r.FKosztyUzyskaniaTyp = c.typ;
    r.FKosztyPraca = c.koszty;
    EXPECT_DOUBLE_EQ(r.KosztyPracaDoLimitu(), c.doLimitu) << c.typ << " " << c.koszty;
    EXPECT_DOUBLE_EQ(r.FKosztyPraca, c.koszty) << "reading the capped cost must keep the user's value";
  }
}

TEST(PITRecords, ComputedIncomes) {
  TPIT_11 pit;
  pit.FPrzychodPraca = 5000, pit.FKosztyPraca = 1400, pit.FPrzychodyPracaAr22 = 300, pit.FKosztyPracaNieLimitowane = 50;
  pit.FPrzychodZlecenia = 200.5, pit.FKosztyZlecenia = 40.25;
  // 5000 − 1400 + 300 − 50 = 3850.
  EXPECT_DOUBLE_EQ(pit.DochodPraca(), 3850);
  EXPECT_DOUBLE_EQ(pit.DochodZlecenia(), 160.25);

  TDziałalnośćWszystko firma;
  firma.FPrzychod = 1000.005, firma.FKoszty = 200, firma.FUdzial = 1;
  // The revenue 1000.005 rounds to 1000.01, so income is 1000.01 − 200 = 800.01.
  EXPECT_DOUBLE_EQ(firma.PrzychodPodatnika(), 1000.01);
  EXPECT_DOUBLE_EQ(firma.Dochod(), 800.01);
  firma.FUdzial = 0.5, firma.FPrzychod = 1001, firma.FKoszty = 333.33;
  // With half shares, 1001 gives 500.5 and 333.33 gives 166.665, which rounds to 166.67, so the
  // taxpayer's income is 500.5 − 166.67 = 333.83.
  EXPECT_DOUBLE_EQ(firma.PrzychodPodatnika(), 500.5);
  EXPECT_DOUBLE_EQ(firma.KosztyPodatnika(), 166.67);
  EXPECT_DOUBLE_EQ(firma.DochodPodatnika(), 333.83);
  firma.FPrzychod3 = 100.01, firma.FPrzychod85 = 33.33, firma.FPrzychod20 = 1;
  EXPECT_DOUBLE_EQ(firma.PrzychodRazem(), 134.34);
  EXPECT_DOUBLE_EQ(firma.PrzychodPodatnika3(), 50.01);
  EXPECT_DOUBLE_EQ(firma.PrzychodPodatnika85(), 16.67);
  // The taxpayer's total is the sum of the rounded per-rate shares: 50.01 + 16.67 + 0.5 = 67.18,
  // not half of 134.34.
  EXPECT_DOUBLE_EQ(firma.PrzychodPodatnikaRazem(), 67.18);
  // A zero share zeroes the taxpayer's amounts, and the ryczałt flag alone turns ZasadyOgolne off.
  firma.FUdzial = 0;
  EXPECT_DOUBLE_EQ(firma.PrzychodPodatnikaRazem(), 0);
  EXPECT_DOUBLE_EQ(firma.DochodPodatnika(), 0);
  EXPECT_TRUE(firma.ZasadyOgolne());
  firma.FRyczalt = true;
  EXPECT_FALSE(firma.ZasadyOgolne());

  TDochodZbycieNieruchomosciPIT39 dom;
  dom.FPrzychod = 500000, dom.FKoszty = 300000, dom.FAmortyzacja = 1000, dom.FWydatkiMieszkaniowe = 99;
  // 500000 − 300000 − 1000 = 199000, so FWydatkiMieszkaniowe does not reduce this income.
  EXPECT_DOUBLE_EQ(dom.Dochod(), 199000);

  TDochodDziecka dziecko;
  dziecko.FPrzychodNajem = 100.005, dziecko.FPrzychodRenty = 7;
  EXPECT_DOUBLE_EQ(dziecko.DochodNajem(), 100.01);
  EXPECT_DOUBLE_EQ(dziecko.DochodRenty(), 7);

  TDochodZagraniczny zagr;
  zagr.FPrzychod[TDochodZagraniczny::PIT39] = 500, zagr.FKoszty[TDochodZagraniczny::PIT39] = 200;
  // Revenue and costs are indexed by the same column, so 500 − 200 = 300.
  EXPECT_DOUBLE_EQ(zagr.Dochod(TDochodZagraniczny::PIT39), 300);
}

// Medicines count only above 100, even in a different month: 100.01 gives 0.01. The expected sums
// fit a per-kind limit of 2280 on the capped kinds. Guides plus other spending give 2280 + 5000 =
// 7280, and dog, car and guides give 2280 + 2000 + 1 = 4281. A supported person's income may reach
// 9120: 300 − 100 gives 200, and one cent more gives 0.
TEST(PITRecords, RehabilitationRelief) {
  struct Case {
    const char* what;
    std::function<void(TUlgaRehabilitacyjna&)> set;
    double odliczenie;
  } cases[] = {
      {"new", [](TUlgaRehabilitacyjna&) {}, 0},
      {"medicines of 100 add nothing", [](TUlgaRehabilitacyjna& u) { u.FLeki[0] = 100; }, 0},
      {"100.01 adds 0.01", [](TUlgaRehabilitacyjna& u) { u.FLeki[11] = 100.01; }, 0.01},
      {"guide capped, other in full",
       [](TUlgaRehabilitacyjna& u) { u.FPrzewodnicy = 5000, u.FInneWydatki = 5000; }, 7280},
      {"three capped kinds",
       [](TUlgaRehabilitacyjna& u) { u.FPiesPrzewodnik = 3000, u.FUzywanieSamochodu = 2000, u.FPrzewodnicy = 1; },
       4281},
      {"supported person at 9120 keeps it",
       [](TUlgaRehabilitacyjna& u) { u.FOsobaNiepelnosprawna = 1, u.FDochodOsobyNaUtrzymaniu = 9120, u.FLeki[3] = 300; },
       200},
      {"supported person above 9120 loses it",
       [](TUlgaRehabilitacyjna& u) { u.FOsobaNiepelnosprawna = 1, u.FDochodOsobyNaUtrzymaniu = 9120.01, u.FLeki[3] = 300; },
       0},
      {"disabled taxpayer keeps it whatever the income",
       [](TUlgaRehabilitacyjna& u) { u.FDochodOsobyNaUtrzymaniu = 50000, u.FInneWydatki = 10; }, 10},
  };
  for (const Case& c : cases) {
    // Each case starts from a freshly constructed record.
    TUlgaRehabilitacyjna u;
    c.set(u);
    EXPECT_NEAR(u.Odliczenie(), c.odliczenie, 1e-9) << c.what;
  }
}

TEST(PITRecords, DonationValues) {
  TDarowiznaKrew krew;
  krew.FKrewPodatnik = 0.45, krew.FKrewMalzonek = 2;
  // Both blood values work out at 130 per unit: 0.45 × 130 = 58.5 and 2 × 130 = 260.
  EXPECT_DOUBLE_EQ(krew.WartoscPodatnik(), 58.5);
  EXPECT_DOUBLE_EQ(krew.WartoscMalzonek(), 260);
  TDarowiznaPrzelew przelew;
  przelew.FKwotaPodatnik = 100, przelew.FKwotaMalzonek = 25;
  // The transfer amounts are read through the base class reference.
  const TDarowizna& d = przelew;
  EXPECT_DOUBLE_EQ(d.WartoscPodatnik(), 100);
  EXPECT_DOUBLE_EQ(d.WartoscMalzonek(), 25);
}

TEST(PITRecords, TypeNames) {
  // The lambdas build variants differing only in the flags that change the displayed name.
  auto dzial = [](bool liniowy, bool spolka) {
    auto r = std::make_unique<TDziałalnośćPodatekDochodowy>();
    r->FPodatekLiniowy = liniowy, r->FSpolka = spolka;
    return r;
  };
  auto wszystko = [](bool ryczalt, bool liniowy, bool spolka) {
    auto r = std::make_unique<TDziałalnośćWszystko>();
    r->FRyczalt = ryczalt, r->FPodatekLiniowy = liniowy, r->FSpolka = spolka;
    return r;
  };
  auto pit40a = [](bool a11) {
    auto r = std::make_unique<TPIT40A11A>();
    r->FPIT11A = a11;
    return r;
  };
  auto najem = std::make_unique<TDochodNajem>();
  najem->FRyczalt = true;
  auto rolna = std::make_unique<TDochodDzialySpecjalneProdukcjiRolnej>();
  rolna->FPodatekLiniowy = true;
  struct Case {
    std::unique_ptr<TDochod> r;
    const char* name;
  };
  Case cases[] = {
      {std::make_unique<TDochod>(), ""},
      {std::make_unique<TPIT_11>(), "PIT-11"},
      {std::make_unique<TPIT_40>(), "PIT-40"},
      {pit40a(true), "PIT-11A - renty i emerytury"},
      {pit40a(false), "PIT-40A - renty i emerytury"},
      {std::make_unique<TPIT_8C>(), "PIT-8C"},
      {dzial(true, false), "Działalność gospodarcza podatek 19%"},
      {dzial(false, true), "Działalność gospodarcza skala podatkowa - spółka"},
      {wszystko(false, false, false), "Działalność gospodarcza"},
      {wszystko(true, false, true), "Działalność gospodarcza ryczałt - spółka"},
      {wszystko(false, true, false), "Działalność gospodarcza 19%"},
      {std::make_unique<TDochodInneZrodla>(), "Inne źródła dochodu"},
      {std::make_unique<TDochodNajem>(), "Najem"},
      {std::move(najem), "Najem - ryczałt"},
      {std::make_unique<TDochodDzialySpecjalneProdukcjiRolnej>(), "Działy specjalne produkcji rolnej"},
      {std::move(rolna), "Działy specjalne produkcji rolnej - podatek dochodowy"},
      {std::make_unique<TDochodPrawaAutorskie>(), "Prawa autorskie"},
      {std::make_unique<TDochodZbycieNieruchomosciPIT39>(), "Zbycie nieruchomości nabytej po 2008 roku."},
      {std::make_unique<TDochodDziecka>(), "Dochody małoletniego dziecka"},
      {std::make_unique<TDochodZagraniczny>(), "Dochód zagraniczny"},
  };
  // The record's class name tags each failure.
  for (const Case& c : cases) EXPECT_EQ(c.r->NazwaTypu(), c.name) << c.r->ClassType().ClassName();
  EXPECT_EQ(TUlga().NazwaTypu(), "");
  EXPECT_EQ(TUlgaRehabilitacyjna().NazwaTypu(), "Ulga rehabilitacyjna");
  EXPECT_EQ(TDarowiznaPrzelew().NazwaTypu(), "Darowizna");
  EXPECT_EQ(TDarowiznaKrew().NazwaTypu(), "Oddana krew");
}

TEST(PITRecords, StoredClassNamesAndKeys) {
  // The qualified stored names keep the PITCreatorFrm prefix.
  EXPECT_EQ(TDziałalnośćWszystko::StaticClass().QualifiedName(), "PITCreatorFrm.TDziałalnośćWszystko");
  EXPECT_EQ(TDochodNajem::StaticClass().QualifiedName(), "PITCreatorFrm.TDochodNajem");
  auto names = [](const TSQLDBClass& cls) {
    std::string s;
    for (const TSQLDBProperty& p : cls.Properties()) s += p.Name + ",";
    return s;
  };
  // The property names must match in both order and spelling, Polish letters included.
  EXPECT_EQ(names(TDochodNajem::StaticClass()), "Nazwa,Przychod,Koszty,Zaliczka,WplaconeZaliczki,Ryczałt,");
  EXPECT_EQ(names(TDarowiznaKrew::StaticClass()),
            "Nazwa,Kraj,Miejscowość,Ulica,NumerDomu,NumerLokalu,KodPocztowy,Poczta,KrewPodatnik,KrewMałżonek,");
  EXPECT_EQ(TDziecko::StaticClass().Properties().size(), 33u);
  EXPECT_EQ(TUlgaRehabilitacyjna::StaticClass().Properties().size(), 19u);
  // Kraj, KodKraju, MetodaOpodatkowania, Nazwa, 27 amounts and the stored DochódPIT39.
  EXPECT_EQ(TDochodZagraniczny::StaticClass().Properties().size(), 32u);
  EXPECT_EQ(TPIT_11::StaticClass().Properties().size(), 35u);
}

}  // namespace
}  // namespace kv::pit
