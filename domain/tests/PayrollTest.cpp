// The payroll: the statutory figures by date, the payroll year, month and payroll set-up, and the payslip
// line's computed figures.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/Clock.h"
#include "core/DateUtils.h"
#include "core/Exceptions.h"
#include "domain/Place.h"
#include "domain/tests/DomainTestFixture.h"
#include "vx/VXLib.h"

namespace kv {
namespace {

using test::DomainTest;
using test::MessageOf;

// Builds a calendar date, keeping the date cases below short.
TDate D(int y, int m, int d) { return EncodeDate(y, m, d); }

TEST(PayrollRatesTest, FiguresByDate) {
  struct Case {
    const char* name;
    double (*figure)(TDate);
    TDate date;
    double expected;
  } cases[] = {
      {"PlacaMinimalna 2006", &TPlaceNode::PlacaMinimalna, D(2006, 5, 1), 890.10},
      {"PlacaMinimalna 2010", &TPlaceNode::PlacaMinimalna, D(2010, 12, 31), 1317},
      {"KosztyUzyskania 2008", &TPlaceNode::KosztyUzyskania, D(2008, 1, 31), 111.25},
      {"KosztyUzyskaniaRoczne 2007", &TPlaceNode::KosztyUzyskaniaRoczne, D(2007, 3, 1), 1302},
      {"UlgaPodatkowa 2006", &TPlaceNode::UlgaPodatkowa, D(2006, 1, 1), 44.17},
      {"UlgaPodatkowaRoczna 2008", &TPlaceNode::UlgaPodatkowaRoczna, D(2008, 6, 1), 586.85},
      {"Rentowe pracownika 2007-06-30", &TPlaceNode::ZUSRentowePracownikaStawka, D(2007, 6, 30), 6.5},
      {"Rentowe pracownika 2007-07-01", &TPlaceNode::ZUSRentowePracownikaStawka, D(2007, 7, 1), 3.5},
      {"Rentowe pracownika 2008", &TPlaceNode::ZUSRentowePracownikaStawka, D(2008, 3, 1), 1.5},
      {"Rentowe pracodawcy 2008", &TPlaceNode::ZUSRentowePracodawcyStawka, D(2008, 3, 1), 4.5},
      {"Emerytalne pracodawcy 2006", &TPlaceNode::ZUSEmerytalnePracodawcyStawka, D(2006, 3, 1), 9.76},
      {"FGSP 2007", &TPlaceNode::ZUSFGSPStawka, D(2007, 3, 1), 0.10},
      {"Zdrowotne 2006", &TPlaceNode::ZUSZdrowotneStawka, D(2006, 3, 1), 8.75},
      {"Zdrowotne 2008", &TPlaceNode::ZUSZdrowotneStawka, D(2008, 1, 31), 9},
  };
  // Each row calls a static figure with its date, and the result must equal the tabled value
  // exactly. The rows around 2007-06-30 and 2007-07-01 pin the day the rate changes from 6.5 to
  // 3.5.
  for (const Case& c : cases) EXPECT_EQ(c.figure(c.date), c.expected) << c.name;
}

// The table of figures ends; a later year must not silently compute with contributions, costs and reliefs
// of 0.
TEST(PayrollRatesTest, YearWithoutRatesIsRefused) {
  // Each figure refuses a year its table does not cover, and the message names that year.
  EXPECT_EQ(MessageOf([] { TPlaceNode::ZUSZdrowotneStawka(D(2009, 1, 31)); }), "Brak stawek dla roku 2009.");
  EXPECT_EQ(MessageOf([] { TPlaceNode::KosztyUzyskania(D(2012, 1, 31)); }), "Brak stawek dla roku 2012.");
  EXPECT_EQ(MessageOf([] { TPlaceNode::ZUSRentowePracownikaStawka(D(2005, 12, 31)); }),
            "Brak stawek dla roku 2005.");
  EXPECT_EQ(MessageOf([] { TPlaceNode::PlacaMinimalna(D(2011, 1, 1)); }), "Brak stawek dla roku 2011.");
  // The tables end in different years: the minimum pay still answers for 2009, while the health
  // rate refuses that year.
  EXPECT_EQ(TPlaceNode::PlacaMinimalna(D(2009, 1, 1)), 1276);
}

// The rounding helpers round in every year (they gave 0 outside 2006-2016).
TEST(PayrollRatesTest, RoundingHelpersRoundInEveryYear) {
  // Halves round away from zero in both directions: 2.5 gives 3 and -2.5 gives -3.
  EXPECT_EQ(TPlaceNode::PodatekZaokraglony(2.5, D(2016, 1, 1)), 3);
  EXPECT_EQ(TPlaceNode::PodatekZaokraglony(-2.5, D(2016, 1, 1)), -3);
  EXPECT_EQ(TPlaceNode::PodatekZaokraglony(2.5, D(2017, 1, 1)), 3);
  // The base rounds to whole units: 1234.49 gives 1234 and 1234.5 gives 1235. Years 2005, 2017 and
  // 2030 still round.
  EXPECT_EQ(TPlaceNode::PodstawaZaokraglona(1234.49, D(2030, 1, 1)), 1234);
  EXPECT_EQ(TPlaceNode::PodstawaZaokraglona(1234.5, D(2005, 1, 1)), 1235);
}

TEST(PayrollRatesTest, IncomeTaxByScaleRefusesAYearWithoutOne) {
  // For a covered year the tax equals VXLib's scale tax for the same year, flag and income.
  EXPECT_EQ(TPlaceNode::PodatekDochodowy(true, 30000, D(2008, 1, 1)), VXLib::PITScaleTax(2008, true, 30000));
  // Only the presence of an exception is checked for 2040, not its text.
  EXPECT_NE(MessageOf([] { TPlaceNode::PodatekDochodowy(true, 30000, D(2040, 1, 1)); }), "(no exception)");
}

// The payroll tree of the tests: a payroll year, a month and a payroll under it, as roots of the page file.
class PayrollTest : public DomainTest {
 protected:
  // Builds a payroll year root keyed "Y<year>", a month under it keyed by the month number, and a
  // payroll "L" under the month.
  TListaPlac& Payroll(int year, int month, TDate payment) {
    auto& rok = Stored<TPlaceRok>(nullptr, "Y" + std::to_string(year), [&](TPlaceRok& r) { r.FRok = year; });
    auto& miesiac =
        Stored<TPlaceMiesiac>(&rok, std::to_string(month), [&](TPlaceMiesiac& m) { m.FMiesiac = month; });
    return Stored<TListaPlac>(&miesiac, "L", [&](TListaPlac& l) {
      // A payment of 0 leaves FDataWyplaty as the new node sets it, which is tested in
      // NewPayrollIsPaidOnTheLastDayOfItsMonth.
      if (payment != 0) l.FDataWyplaty = payment;
    });
  }
  // The worked payslip: basic pay 3000.00, contributions charged, costs 111.25, tax 18 %, relief 48.90.
  TListaPlacPracownik& Payslip(TNode& payroll, bool relief = true) {
    // With relief false, FUlgaPodatkowaUwzglednij is off and the relief of 48.90 is not subtracted
    // from the advance.
    return Stored<TListaPlacPracownik>(&payroll, "P", [&](TListaPlacPracownik& p) {
      p.FPlacaZasadnicza = 3000.00;
      p.FZUSNaliczSpoleczne = true;
      p.FKosztyUzyskaniaPracownika = 111.25;
      p.FStawkaPodatku = 18;
      p.FUlgaPodatkowaPracownika = 48.90;
      p.FUlgaPodatkowaUwzglednij = relief;
    });
  }
};

TEST_F(PayrollTest, WorkedPayslipOfMarch2008) {
  // A payment date of 2008-03-31 selects the 2008 rates.
  TListaPlacPracownik& p = Payslip(Payroll(2008, 3, D(2008, 3, 31)));
  struct Figure {
    const char* name;
    double value, expected;
  } figures[] = {
      {"RazemWynagrodzenie", p.GetRazemWynagrodzenie(), 3000.00},
      {"ZUSPodstawaNaUbezbiecznieSpoleczne", p.GetZUSPodstawaNaUbezbiecznieSpoleczne(), 3000.00},
      {"ZUSEmerytalnePracownika", p.GetZUSEmerytalnePracownika(), 292.80},
      {"ZUSEmerytalnePracodawcy", p.GetZUSEmerytalnePracodawcy(), 292.80},
      {"ZUSRentowePracownika", p.GetZUSRentowePracownika(), 45.00},
      {"ZUSRentowePracodawcy", p.GetZUSRentowePracodawcy(), 135.00},
      {"ZUSChorobowe", p.GetZUSChorobowe(), 73.50},
      {"ZUSRazemSpolecznePracownika", p.GetZUSRazemSpolecznePracownika(), 411.30},
      {"ZUSRazemSpolecznePracodawcy", p.GetZUSRazemSpolecznePracodawcy(), 427.80},
      {"ZUSRazemSpoleczne", p.GetZUSRazemSpoleczne(), 839.10},
      {"ZUSFunduszPracy", p.GetZUSFunduszPracy(), 73.50},
      {"ZUSFGSP", p.GetZUSFGSP(), 3.00},
      {"DochodDoOpodatkowania", p.GetDochodDoOpodatkowania(), 2477.45},
      {"Zaliczka", p.GetZaliczka(), 445.94},
      {"ZaliczkaPotracona", p.GetZaliczkaPotracona(), 397.04},
      {"ZUSZdrowotnePodstawa", p.GetZUSZdrowotnePodstawa(), 2588.70},
      {"ZUSZdrowotne", p.GetZUSZdrowotne(), 232.98},
      {"ZUSZdrowotneDoOdliczenia", p.GetZUSZdrowotneDoOdliczenia(), 200.62},
      {"ZUSZdrowotneOdliczone", p.GetZUSZdrowotneOdliczone(), 200.62},
      {"ZUSZdrowotneFinansowanePrzezUbezpieczonego", p.GetZUSZdrowotneFinansowanePrzezUbezpieczonego(), 32.36},
      {"PodatekDochodowyDoWplaty", p.GetPodatekDochodowyDoWplaty(), 196},
      {"PotraceniaRazem", p.GetPotraceniaRazem(), 840.28},
      {"DoWyplaty", p.GetDoWyplaty(), 2159.72},
      {"DoWyplatyGotowka", p.GetDoWyplatyGotowka(), 2159.72},
  };
  // The tolerance of 1e-9 only holds if every getter already returns an amount rounded to the
  // grosz.
  for (const Figure& f : figures) EXPECT_NEAR(f.value, f.expected, 1e-9) << f.name;

  // The figures are published under their names.
  EXPECT_NEAR(p.GetFieldValue("DoWyplaty").AsDouble(), 2159.72, 1e-9);
  EXPECT_NEAR(p.GetFieldValue("PodatekDochodowyDoWplaty").AsDouble(), 196, 1e-9);
}

// Half-grosz health contributions round away from zero at large pay (8.75 % in 2006, 7.75 % deducted).
TEST_F(PayrollTest, HalfGroszHealthContributionsRoundUp) {
  struct TCase {
    const char* Key;
    double Pay, Health, Deducted;
  } cases[] = {
      {"a", 132302.80, 11576.50, 10253.47},  // 11576.495
      {"b", 136290.80, 11925.45, 10562.54},  // 11925.445 and 10562.537
      {"c", 2000.20, 175.02, 155.02},        // 175.0175 and 155.0155
  };
  TListaPlac& payroll = Payroll(2006, 3, D(2006, 3, 31));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Pay);
    // Without FZUSNaliczSpoleczne no social contributions are deducted, so the health base equals
    // the pay.
    TListaPlacPracownik& p = Stored<TListaPlacPracownik>(&payroll, c.Key, [&](TListaPlacPracownik& l) {
      l.FPlacaZasadnicza = c.Pay;
      // A 40 % tax keeps the advance far above the health contribution, so the cap tested in
      // HealthIsCappedByTheAdvanceWithheld does not take effect.
      l.FStawkaPodatku = 40;
    });
    EXPECT_EQ(p.GetZUSZdrowotnePodstawa(), c.Pay);
    EXPECT_EQ(p.GetZUSZdrowotne(), c.Health);
    EXPECT_EQ(p.GetZUSZdrowotneDoOdliczenia(), c.Deducted);
  }
}

TEST_F(PayrollTest, WithoutTheReliefTheWholeAdvanceIsWithheld) {
  TListaPlacPracownik& p = Payslip(Payroll(2008, 3, D(2008, 3, 31)), false);
  // Without the relief the whole advance of 445.94 is withheld, and the tax due is 445.94 − 200.62
  // = 245.32, rounded to 245.
  EXPECT_NEAR(p.GetZaliczkaPotracona(), 445.94, 1e-9);
  EXPECT_NEAR(p.GetPodatekDochodowyDoWplaty(), 245, 1e-9);
}

TEST_F(PayrollTest, HealthIsCappedByTheAdvanceWithheld) {
  TListaPlac& payroll = Payroll(2008, 3, D(2008, 3, 31));
  // Tax 1 %: advance 24.77, less than the health contribution of 232.98.
  auto& low = Stored<TListaPlacPracownik>(&payroll, "low", [](TListaPlacPracownik& p) {
    p.FPlacaZasadnicza = 3000.00;
    p.FZUSNaliczSpoleczne = true;
    p.FKosztyUzyskaniaPracownika = 111.25;
    p.FStawkaPodatku = 1;
  });
  // Income is again 2477.45; 1 % of it is 24.7745, rounded to 24.77.
  EXPECT_NEAR(low.GetZaliczkaPotracona(), 24.77, 1e-9);
  // Health and its deductible part are both cut down to the advance withheld, so nothing is left
  // as tax due.
  EXPECT_NEAR(low.GetZUSZdrowotne(), 24.77, 1e-9);
  EXPECT_NEAR(low.GetZUSZdrowotneDoOdliczenia(), 24.77, 1e-9);
  EXPECT_NEAR(low.GetPodatekDochodowyDoWplaty(), 0, 1e-9);
  // No advance at all: health, its deductible part and the tax are all 0.
  auto& none = Stored<TListaPlacPracownik>(&payroll, "none", [](TListaPlacPracownik& p) {
    // No tax rate and no costs are set, so the advance is 0 and the cap brings health to 0 as
    // well.
    p.FPlacaZasadnicza = 3000.00;
    p.FZUSNaliczSpoleczne = true;
  });
  EXPECT_EQ(none.GetZaliczkaPotracona(), 0);
  EXPECT_EQ(none.GetZUSZdrowotne(), 0);
  EXPECT_EQ(none.GetZUSZdrowotneDoOdliczenia(), 0);
  EXPECT_EQ(none.GetPodatekDochodowyDoWplaty(), 0);
}

TEST_F(PayrollTest, SocialContributionsNotChargedAskNoRate) {
  // Below no payroll: a contribution that asked its rate would raise parent-not-found.
  auto& p = Stored<TListaPlacPracownik>(nullptr, "free", [](TListaPlacPracownik& l) {
    l.FPlacaZasadnicza = 2000;
    l.FWynagrodzenieChorobowe = 100;
  });
  // Social contributions are not charged, so each of them returns 0 without looking up the payroll
  // above the line.
  EXPECT_EQ(p.GetZUSPodstawaNaUbezbiecznieSpoleczne(), 0);
  EXPECT_EQ(p.GetZUSEmerytalnePracownika(), 0);
  EXPECT_EQ(p.GetZUSRentowePracodawcy(), 0);
  EXPECT_EQ(p.GetZUSFunduszPracy(), 0);
  EXPECT_EQ(p.GetZUSRazemSpoleczne(), 0);
  // The health base is the pay plus the sick pay: 2000 + 100 = 2100.
  EXPECT_EQ(p.GetZUSZdrowotnePodstawa(), 2100);
  // Health does look up its rate, and with no payroll above the line that lookup throws.
  EXPECT_ANY_THROW(p.GetZUSZdrowotne());
  // A line with no employee reference gives an empty name.
  EXPECT_EQ(p.GetNazwiskoImie(), "");
}

TEST_F(PayrollTest, PaymentDateSelectsTheRates) {
  // The payroll's payment date, not its month node, selects the rate: 2007-07-15 falls after the
  // change of 2007-07-01, and 2007-06-30 falls before it.
  EXPECT_EQ(Payroll(2007, 7, D(2007, 7, 15)).ZUSRentowePracownikaStawka(), 3.5);
  EXPECT_EQ(Payroll(2007, 6, D(2007, 6, 30)).ZUSRentowePracownikaStawka(), 6.5);
  TListaPlac& january = Payroll(2008, 1, D(2008, 1, 31));
  // For January 2008 the payroll answers the same figures as the static table for that date.
  EXPECT_EQ(january.KosztyUzyskania(), 111.25);
  EXPECT_EQ(january.ZUSZdrowotneStawka(), 9);
  // Other payroll nodes answer no figure.
  EXPECT_EQ(MessageOf([&] { january.PlaceMiesiac().KosztyUzyskania(); }), "Funkcja niedostępna.");
}

// A payslip of a year the table does not cover is refused rather than computed with contributions and
// health insurance of 0.
TEST_F(PayrollTest, PayslipOfAYearWithoutRatesIsRefused) {
  TListaPlacPracownik& p = Payslip(Payroll(2009, 3, D(2009, 3, 31)));
  // The gross pay needs no rate, so it is still computed for a year the table does not cover.
  EXPECT_EQ(p.GetRazemWynagrodzenie(), 3000.00);
  // Every figure built on contributions refuses the year, including the final pay and the tax due.
  EXPECT_EQ(MessageOf([&] { p.GetZUSEmerytalnePracownika(); }), "Brak stawek dla roku 2009.");
  EXPECT_EQ(MessageOf([&] { p.GetDoWyplaty(); }), "Brak stawek dla roku 2009.");
  EXPECT_EQ(MessageOf([&] { p.GetPodatekDochodowyDoWplaty(); }), "Brak stawek dla roku 2009.");
}

TEST_F(PayrollTest, NewPayrollIsPaidOnTheLastDayOfItsMonth) {
  TListaPlac& payroll = Payroll(2008, 2, 0);
  // 2008 is a leap year, so the last day of February is the 29th; 2007 gives the 28th.
  EXPECT_EQ(payroll.FDataWyplaty, D(2008, 2, 29));
  // This fixture installs no clock, so the preparation date is compared with the real day.
  EXPECT_EQ(payroll.FDataSporzadzenia, Today());
  // The payment month is written without a leading zero, followed by the year.
  EXPECT_EQ(payroll.GetRokMiesiacWyplaty(), "2/2008");
  EXPECT_EQ(Payroll(2007, 2, 0).FDataWyplaty, D(2007, 2, 28));
  EXPECT_EQ(Payroll(2008, 12, 0).FDataWyplaty, D(2008, 12, 31));
}

TEST_F(PayrollTest, NewYearAndMonthStartFromToday) {
  // The year comes from the real date, so the expectations follow the day the test runs.
  const int year = YearOf(Today());
  EXPECT_EQ(Stored<TPlaceRok>(nullptr, "R").FRok, year);
  auto& past = Stored<TPlaceRok>(nullptr, "past", [&](TPlaceRok& r) { r.FRok = year - 1; });
  auto& future = Stored<TPlaceRok>(nullptr, "future", [&](TPlaceRok& r) { r.FRok = year + 1; });
  auto& current = Stored<TPlaceRok>(nullptr, "current", [&](TPlaceRok& r) { r.FRok = year; });
  // A month under a past year starts at 12, one under a future year at 1, and one under the
  // current year at today's month.
  EXPECT_EQ(Stored<TPlaceMiesiac>(&past, "m").FMiesiac, 12);
  EXPECT_EQ(Stored<TPlaceMiesiac>(&future, "m").FMiesiac, 1);
  TPlaceMiesiac& month = Stored<TPlaceMiesiac>(&current, "m");
  EXPECT_EQ(month.FMiesiac, MonthOf(Today()));
  EXPECT_EQ(month.GetRok(), year);
  // RokNode returns the parent year node itself, compared by address.
  EXPECT_EQ(&month.RokNode(), &current);
  EXPECT_EQ(month.GetMiesiacStr(), VXLib::PolishMonthName(MonthOf(Today())));
  // A month outside a payroll year has no Rok.
  auto& stray = Stored<TPlaceMiesiac>(nullptr, "stray");
  // A month stored as a root has no payroll year above it, and GetRok raises EInvalidCast.
  EXPECT_THROW(stray.GetRok(), EInvalidCast);
}

TEST_F(PayrollTest, EmployeeJobFraction) {
  auto& e = Stored<TPracownik>(nullptr, "E", [](TPracownik& p) {
    p.FEtatLicznik = 1;
    p.FEtatMianownik = 0;
  });
  // With a denominator of 0 the job fraction is 1, so no division by zero takes place.
  EXPECT_EQ(e.GetEtat(), 1);
  auto& f = Stored<TPracownik>(nullptr, "F", [](TPracownik& p) {
    p.FEtatLicznik = 3;
    p.FEtatMianownik = 4;
    p.FNazwisko = "Kowalski";
    p.FImie = "Jan";
  });
  // 3/4 gives 0.75, and the working time is shown as the fraction "3/4".
  EXPECT_EQ(f.GetEtat(), 0.75);
  EXPECT_EQ(f.GetWymiarCzasuPracy(), "3/4");
  // A payslip line names its employee; an employee that no longer exists gives the empty text.
  auto& line = Stored<TListaPlacPracownik>(nullptr, "line", [&](TListaPlacPracownik& p) {
    // LoadID points the line at employee F by its ID.
    p.FPracownikRef.LoadID(f.ID());
  });
  EXPECT_EQ(line.GetNazwiskoImie(), "Kowalski Jan");
  // Pracownik() resolves the reference to the very node the cache holds.
  EXPECT_EQ(line.Pracownik(), &f);
}

TEST_F(PayrollTest, NewEmployeeStartsEmptyAndStoresItsFields) {
  auto& e = Stored<TPracownik>(nullptr, "E");
  EXPECT_EQ(e.FEtatLicznik, 0);
  EXPECT_EQ(e.FKosztyUzyskania, 0);
  EXPECT_FALSE(e.FUwzglednijUlgePodatkowa);
  // A new employee starts as employed, with zero counters and no relief.
  EXPECT_TRUE(e.FZatrudniony);
  // Forms, Notes, Tasks; "DocArch" is made only where the archive classes are registered (the reports
  // library), which these tests do not link.
  EXPECT_EQ(e.ChildCount(), 3);
  const TGUID id = e.ID();
  ReopenTree();
  // After the reopen the fields come from the page file, and FDomyslneKosztyUzyskania reads back
  // as false.
  auto& back = dynamic_cast<TPracownik&>(*FTree->GetNode(id, false, false));
  EXPECT_EQ(back.FEtatLicznik, 0);
  EXPECT_EQ(back.FKosztyUzyskania, 0);
  EXPECT_FALSE(back.FDomyslneKosztyUzyskania);
}

}  // namespace
}  // namespace kv
