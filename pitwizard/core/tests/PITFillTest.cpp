// The fill routines over declarations of minimal definitions that the tests author: every field the
// routines write, by form symbol, made in memory by a catalogue that also makes the attachments.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Streams.h"
#include "engine/OXNExcept.h"
#include "definitions/FormDefinition.h"
#include "filled/FormBuilder.h"
#include "filled/FormReportData.h"
#include "pitwizard/core/tests/PITTestDefinitions.h"
#include "pitwizard/core/PITFill.h"
#include "pitwizard/core/PITRecords.h"

namespace kv::pit {
namespace {

using TCatalogue = test::TPITTestCatalogue;
using test::AddTo;
using test::N;

// Declarations are made in memory by the test catalogue. The fill routines then write into them
// from FAnswers, FFlags and FMalzonek.
class PITFillTest : public ::testing::Test {
 protected:
  std::unique_ptr<OXNFormReportData> Declaration(const std::string& id) { return FCatalogue.Make(id); }
  // FFlags is recomputed from the current answers on each call. An answer changed partway through
  // a test, such as FPIT11A, therefore reaches the next filler.
  TPITFiller Filler() {
    FFlags = UpdateFlags(FAnswers);
    return TPITFiller(FAnswers, FFlags, &FMalzonek);
  }
  static double Cur(OXNFormReportData& f, const std::string& name) { return f.Fields().GetCurrency(name); }
  // With a tag, the lookup stays within one person's series, such as "PITBP" or "PITBM". A missing
  // attachment fails the expectation.
  static OXNFormReportData& Appendix(OXNFormReportData& d, const char* id, int i, std::string_view tag = {}) {
    OXNFormReportData* a = tag.empty() ? d.Appendixes().GetAppendix(id, i) : d.Appendixes().GetAppendix(id, tag, i);
    EXPECT_NE(a, nullptr) << id << " " << i;
    return *a;
  }
  void ChooseBoth() {
    FAnswers.Osoba[Podatnik] = StringToGUID("{11111111-2222-3333-4444-555555555555}");
    FAnswers.Osoba[Malzonek] = StringToGUID("{AAAAAAAA-2222-3333-4444-555555555555}");
  }
  // Marks the child for the taxpayer's whole year and sets Fm[2]. The two amounts are the
  // taxpayer's and the spouse's deductions.
  TDziecko& Child(double podatnik, double malzonek, const std::string& pesel) {
    TDziecko& c = AddTo<TDziecko>(FAnswers.Dzieci);
    c.FPESEL = pesel;
    c.FPodatnikOdliczenie = podatnik;
    c.FMalzonekOdliczenie = malzonek;
    c.FPodatnikCalyRok = true;
    c.Fm[2] = true;
    return c;
  }
  // cel 0 lands in DarI and OdlPrz1, and cel 1 in DarII and OdlPrz2, per the six-children test.
  TDarowiznaPrzelew& Donation(double podatnik, double malzonek, const std::string& nazwa, int cel = 0) {
    TDarowiznaPrzelew& d = AddTo<TDarowiznaPrzelew>(FAnswers.Darowizny);
    d.FNazwa = nazwa;
    d.FKwotaPodatnik = podatnik;
    d.FKwotaMalzonek = malzonek;
    d.FCel = cel;
    return d;
  }
  // Costs are half the revenue and the share is 0.5, which the PIT/B shows as 50. The kind of
  // business is the name.
  TDziałalnośćWszystko& Business(TOsoba o, bool spolka, const std::string& nazwa, double przychod) {
    TDziałalnośćWszystko& b = AddTo<TDziałalnośćWszystko>(FAnswers.Dochody[o]);
    b.FSpolka = spolka;
    b.FNazwa = nazwa;
    b.FRodzajDzialalnosci = nazwa;
    b.FPrzychod = przychod;
    b.FKoszty = przychod / 2;
    b.FUdzial = 0.5;
    return b;
  }

  TCatalogue FCatalogue;
  TPITAnswers FAnswers;
  TPITFlags FFlags;
  TPITOsobaDane FMalzonek;
};

// The expected costs are the records' costs capped by the cost type, raised to the tickets where
// those are higher. For example, 1500 + 1400 = 2900 is capped at 2002.05, and commuting capped at
// 1668.72 rises to tickets of 1900. A separation allowance turns type 3 into 1335, and 1000 below
// the cap stays 1000.
TEST(PITFillCosts, EmployeeCostsAreCappedByTheMarksAndRaisedToTheTickets) {
  struct TRow {
    int32_t typ;
    double koszty;
    double przychod;
    bool rozlaka;
  };
  struct TCase {
    std::vector<TRow> rows;
    double bilety, expected;
  } cases[] = {
      {{{1, 1500, 10000, false}, {1, 1400, 8000, false}}, 0, 2002.05},  // several employments
      {{{3, 2000, 10000, false}}, 0, 1668.72},                          // commuting
      {{{3, 2000, 10000, false}}, 1900, 1900},                          // the tickets above the cap
      {{{4, 3000, 10000, false}}, 0, 2502.56},                          // both
      {{{3, 2000, 10000, true}}, 0, 1335.00},                           // a separation allowance: no commuting
      {{{1, 1000, 10000, false}}, 0, 1000},                             // below the cap
  };
  for (const TCase& c : cases) {
    TSQLDBObjectList list;
    for (const TRow& r : c.rows) {
      TPIT_11& p = AddTo<TPIT_11>(list);
      p.FKosztyUzyskaniaTyp = r.typ;
      p.FKosztyPraca = r.koszty;
      p.FPrzychodPraca = r.przychod;
      p.FDodatekZaRozlake = r.rozlaka;
    }
    // The tickets are set on the first record only.
    static_cast<TPIT_11&>(*list.front()).FBiletyZaDojazdy = c.bilety;
    EXPECT_DOUBLE_EQ(KosztyPracownicze(list), c.expected) << c.rows.size() << " " << c.rows[0].typ;
  }
}

TEST_F(PITFillTest, IncomesGoToThePersonsColumnsAndOnlyPIT36CountsThePaidAdvances) {
  ChooseBoth();
  TPIT_11& p = AddTo<TPIT_11>(FAnswers.Dochody[Podatnik]);
  p.FPrzychodPraca = 50000;
  p.FKosztyPraca = 3000;
  p.FKosztyUzyskaniaTyp = 1;
  p.FZaliczkaPraca = 4000;
  p.FPrzychodZlecenia = 1000;
  p.FKosztyZlecenia = 200;
  p.FZaliczkaZlecenia = 100;
  p.FPrzychodEmeryturyZagraniczne = 700;
  TPIT40A11A& e = AddTo<TPIT40A11A>(FAnswers.Dochody[Malzonek]);
  e.FPrzychodEmerytury = 20000;
  e.FZaliczkaEmerytury = 1000;
  e.FZaliczkaPoRozliczeniu = 1500;
  e.FZwrotZdrowotnego = 30;
  AddTo<TDochodNajem>(FAnswers.Dochody[Podatnik]).FPrzychod = 12000;
  FAnswers.Zaliczki[Podatnik][rzZaliczkaZaplacona][0] = 50;

  auto pit37 = Declaration("PIT37_17");
  // The first call fills the taxpayer's columns. The second, with true, fills the spouse's
  // columns, which carry the _M suffix.
  Filler().WypelnijDochody(*pit37, 0, false, false);
  Filler().WypelnijDochody(*pit37, 0, true, false);
  EXPECT_DOUBLE_EQ(Cur(*pit37, "PrzychodP"), 50000);
  // Entered costs of 3000 at type 1 are written as the capped 1335.
  EXPECT_DOUBLE_EQ(Cur(*pit37, "KosztyP"), 1335.00);
  EXPECT_DOUBLE_EQ(Cur(*pit37, "NaleznaZaliczkaP"), 4000);
  EXPECT_DOUBLE_EQ(Cur(*pit37, "PrzychodZ"), 1000);
  EXPECT_DOUBLE_EQ(Cur(*pit37, "PrzychodI"), 0);  // the foreign pensions only on PIT-36
  EXPECT_DOUBLE_EQ(Cur(*pit37, "PrzychodN"), 0);  // rental only on PIT-36
  EXPECT_DOUBLE_EQ(Cur(*pit37, "PrzychodE_M"), 20000);
  EXPECT_DOUBLE_EQ(Cur(*pit37, "NaleznaZaliczkaE_M"), 1500);  // a PIT-40A: the advance after settlement
  EXPECT_DOUBLE_EQ(Cur(*pit37, "PrzychodE"), 0);
  // The spouse's health contribution refund of 30 is added to the tax.
  EXPECT_DOUBLE_EQ(Cur(*pit37, "DoliczeniaDoPodatku"), 30);
  // A PIT-37 gets no paid advances.
  EXPECT_DOUBLE_EQ(Cur(*pit37, "ZaliczkiWplacone"), 0);

  // With FPIT11A set, the pension advance comes from FZaliczkaEmerytury instead of the advance
  // after settlement.
  e.FPIT11A = true;
  auto pit36 = Declaration("PIT36_17");
  // Kind 1 is the PIT-36, which takes the foreign pensions and the rental.
  Filler().WypelnijDochody(*pit36, 1, false, false);
  Filler().WypelnijDochody(*pit36, 1, true, false);
  EXPECT_DOUBLE_EQ(Cur(*pit36, "PrzychodI"), 700);
  EXPECT_DOUBLE_EQ(Cur(*pit36, "PrzychodN"), 12000);
  EXPECT_DOUBLE_EQ(Cur(*pit36, "NaleznaZaliczkaE_M"), 1000);  // a PIT-11A: the pension advance
  // 5150 is the taxpayer's work advance (4000), commission advance (100) and January paid advance
  // (50), plus the spouse's pension advance (1000).
  EXPECT_DOUBLE_EQ(Cur(*pit36, "ZaliczkiWplacone"), 4000 + 100 + 50 + 1000);

  // The spouse's own declaration takes the spouse's figures without the suffix.
  auto own = Declaration("PIT37_17");
  // Spouse with own set: the spouse's figures go to the unsuffixed fields and the _M ones stay
  // empty.
  Filler().WypelnijDochody(*own, 0, true, true);
  EXPECT_DOUBLE_EQ(Cur(*own, "PrzychodE"), 20000);
  EXPECT_DOUBLE_EQ(Cur(*own, "PrzychodE_M"), 0);
}

TEST_F(PITFillTest, SixChildrenTakeTwoPITOAndThreeDonationsPutTheThirdOnTheSecond) {
  ChooseBoth();
  FAnswers.UlgaProrodzinna = FAnswers.UlgaDarowizny = true;
  for (int i = 1; i <= 6; ++i) Child(1000, 0, "pesel" + N(i));
  Donation(100, 0, "A");
  Donation(200, 0, "B", 1);
  Donation(300, 0, "C");
  auto d = Declaration("PIT37_17");
  Filler().WypelnijPITO(*d, 0, false, false);
  // A PIT/O holds five children, so the sixth is PESEL_D1 on a second attachment.
  ASSERT_EQ(d->Appendixes().AppendixCount(kPITO), 2);
  OXNFormReportData& first = Appendix(*d, kPITO, 0);
  OXNFormReportData& second = Appendix(*d, kPITO, 1);
  EXPECT_EQ(first.AppendixDesc, "PIT/O");
  EXPECT_EQ(first.Fields().GetInteger("LiczbaDzieci"), 6);
  // The first attachment carries all six children and their total, 6 × 1000 = 6000.
  EXPECT_DOUBLE_EQ(Cur(first, "OdlPd3_1"), 6000);
  EXPECT_EQ(first.Fields().GetString("PESEL_D5"), "pesel5");
  EXPECT_EQ(second.Fields().GetString("PESEL_D1"), "pesel6");
  EXPECT_TRUE(second.Fields().GetBoolean("P_CR_D1"));
  // The taxpayer's child is marked for the whole year, and the month box is not set.
  EXPECT_FALSE(second.Fields().GetBoolean("P_3_D1"));
  // Two donations fit on an attachment, so "C" starts the second one.
  EXPECT_EQ(first.Fields().GetString("Nazwa1"), "A");
  EXPECT_EQ(first.Fields().GetString("Nazwa2"), "B");
  EXPECT_EQ(second.Fields().GetString("Nazwa1"), "C");
  EXPECT_DOUBLE_EQ(Cur(first, "DarI1"), 100);
  EXPECT_DOUBLE_EQ(Cur(first, "DarII1"), 200);
  EXPECT_DOUBLE_EQ(Cur(second, "DarI1"), 300);
  EXPECT_DOUBLE_EQ(Cur(first, "OdlPrz1_1"), 100);  // public benefit
  EXPECT_DOUBLE_EQ(Cur(first, "OdlPrz2_1"), 200);  // churches' charitable activity
  EXPECT_DOUBLE_EQ(Cur(second, "OdlPrz1_1"), 300);
  // The filled attachment is out of loading and marked modified.
  EXPECT_FALSE(first.Loading());
  EXPECT_TRUE(first.Modified);
}

TEST_F(PITFillTest, TheSpousesOwnPITOTakesWhatTheSpouseDeducts) {
  ChooseBoth();
  FAnswers.UlgaProrodzinna = FAnswers.UlgaDarowizny = FAnswers.UlgaInternetowa = true;
  Child(1000, 0, "podatnika");
  Child(0, 800, "malzonka");
  Donation(100, 0, "podatnika");
  AddTo<TDarowiznaKrew>(FAnswers.Darowizny).FKrewMalzonek = 2;
  FAnswers.Internet[Podatnik][0] = 900;
  FAnswers.Internet[Malzonek][0] = 300;

  auto own = Declaration("PIT37_17");
  // The spouse's own PIT/O takes only the spouse's child, and writes the spouse's amounts into the
  // first columns.
  Filler().WypelnijPITO(*own, 0, false, true);
  OXNFormReportData& o = Appendix(*own, kPITO, 0);
  EXPECT_EQ(o.Fields().GetInteger("LiczbaDzieci"), 1);
  EXPECT_EQ(o.Fields().GetString("PESEL_D1"), "malzonka");
  EXPECT_TRUE(o.Fields().GetBoolean("P_3_D1"));  // the spouse's months
  EXPECT_DOUBLE_EQ(Cur(o, "OdlPd3_1"), 800);
  // The spouse's blood donation of 2 appears as 260, both in DarI1 and as the deduction.
  EXPECT_DOUBLE_EQ(Cur(o, "DarI1"), 260);
  EXPECT_DOUBLE_EQ(Cur(o, "OdlPrz1_1"), 260);
  EXPECT_DOUBLE_EQ(Cur(o, "OdlPrz5_1"), 300);

  auto joint = Declaration("PIT37_17");
  // The joint PIT/O takes both children, with the taxpayer in column 1 and the spouse in column 2.
  Filler().WypelnijPITO(*joint, 0, true, false);
  OXNFormReportData& j = Appendix(*joint, kPITO, 0);
  EXPECT_EQ(j.Fields().GetInteger("LiczbaDzieci"), 2);
  EXPECT_DOUBLE_EQ(Cur(j, "OdlPd3_1"), 1000);
  EXPECT_DOUBLE_EQ(Cur(j, "OdlPd3_2"), 800);
  EXPECT_DOUBLE_EQ(Cur(j, "OdlPrz5_1"), 760);  // the internet relief's cap
  EXPECT_DOUBLE_EQ(Cur(j, "OdlPrz5_2"), 300);
  // In the joint version, the spouse's blood donation goes to DarII2 rather than DarI1.
  EXPECT_DOUBLE_EQ(Cur(j, "DarII2"), 260);

  auto taxpayers = Declaration("PIT37_17");
  // The taxpayer's own PIT/O takes only the taxpayer's child.
  Filler().WypelnijPITO(*taxpayers, 0, false, false);
  EXPECT_EQ(Appendix(*taxpayers, kPITO, 0).Fields().GetString("PESEL_D1"), "podatnika");
  EXPECT_EQ(Appendix(*taxpayers, kPITO, 0).Fields().GetInteger("LiczbaDzieci"), 1);
}

TEST_F(PITFillTest, PITBGivesEachRecordARowAndEachPersonPartItsOwnSeries) {
  ChooseBoth();
  for (int i = 1; i <= 4; ++i) Business(Podatnik, true, "spolka" + N(i), 1000 * i);
  for (int i = 1; i <= 3; ++i) Business(Podatnik, false, "firma" + N(i), 100 * i);
  // A linear business is left off the PIT-36's PIT/B.
  Business(Podatnik, false, "liniowa", 5).FPodatekLiniowy = true;
  Business(Malzonek, false, "firma malzonka", 700);
  auto d = Declaration("PIT36_17");
  // The taxpayer's records fill the "PITBP" series, and the spouse's records fill "PITBM".
  Filler().WypelnijPITB(*d, 1, false, false);
  Filler().WypelnijPITB(*d, 1, true, false);
  // Three partnerships fit on one PIT/B and two other businesses fit on one. The taxpayer's four
  // partnerships and three businesses therefore take two attachments.
  ASSERT_EQ(d->Appendixes().AppendixCount(kPITB, "PITBP"), 2);
  ASSERT_EQ(d->Appendixes().AppendixCount(kPITB, "PITBM"), 1);
  OXNFormReportData& p1 = Appendix(*d, kPITB, 0, "PITBP");
  OXNFormReportData& p2 = Appendix(*d, kPITB, 1, "PITBP");
  OXNFormReportData& m1 = Appendix(*d, kPITB, 0, "PITBM");
  EXPECT_EQ(p1.AppendixDesc, "podatnika");
  EXPECT_EQ(m1.AppendixDesc, "małżonka");
  EXPECT_EQ(p1.Fields().GetString("NazwaSpolki3"), "spolka3");
  // The 0.5 share is written as 50.
  EXPECT_DOUBLE_EQ(p1.Fields().GetDouble("Udzial3"), 50);
  // The second partnership has revenue 1000 × 2 = 2000.
  EXPECT_DOUBLE_EQ(Cur(p1, "PrzychodS2"), 2000);
  EXPECT_EQ(p2.Fields().GetString("NazwaSpolki1"), "spolka4");
  EXPECT_EQ(p1.Fields().GetString("Rodzaj1"), "firma1");
  EXPECT_EQ(p1.Fields().GetString("Rodzaj2"), "firma2");
  EXPECT_EQ(p2.Fields().GetString("Rodzaj1"), "firma3");
  EXPECT_DOUBLE_EQ(Cur(p2, "Przychod1"), 300);
  EXPECT_EQ(p2.Fields().GetString("Rodzaj2"), "");  // the linear business is no record of kind 1
  EXPECT_EQ(m1.Fields().GetString("Rodzaj1"), "firma malzonka");
  // The spouse's costs are half of 700.
  EXPECT_DOUBLE_EQ(Cur(m1, "Koszty1"), 350);

  // Linear tax: the spouse's own PIT-36L has the person's own series.
  Business(Malzonek, false, "liniowa malzonka", 9).FPodatekLiniowy = true;
  auto l = Declaration("PIT36L_7");
  // Kind 2 is the PIT-36L. For the spouse's own declaration, only the linear record is written,
  // into the "PITBP" series.
  Filler().WypelnijPITB(*l, 2, true, true);
  EXPECT_EQ(Appendix(*l, kPITB, 0, "PITBP").Fields().GetString("Rodzaj1"), "liniowa malzonka");
}

TEST_F(PITFillTest, PIT28WritesDecembersLumpSumAndItsAttachments) {
  ChooseBoth();
  // Month m gets m + 1 due, so months run from 1 to 12.
  for (int m = 0; m < 12; ++m) FAnswers.Zaliczki[Podatnik][rzZaliczkaR][m] = m + 1;
  FAnswers.Zaliczki[Podatnik][rzZaliczkaNR][11] = 100;
  FAnswers.Zaliczki[Podatnik][rzZaliczkaZaplaconaR][0] = 40;
  FAnswers.ZUS[Podatnik][zusZdrowotne] = 300;
  auto d = Declaration("PIT28_16");
  Filler().WypelnijPIT28(*d, false);
  EXPECT_DOUBLE_EQ(Cur(*d, "RyczaltM1"), 1);
  EXPECT_DOUBLE_EQ(Cur(*d, "RyczaltM11"), 11);
  // 112 is December's 12 plus the other December amount of 100.
  EXPECT_DOUBLE_EQ(Cur(*d, "KwotaRyczaltu"), 112);
  // 78 is the sum of 1 to 12, and 100 is added to it.
  EXPECT_DOUBLE_EQ(Cur(*d, "RyczaltNalezny"), 78 + 100);
  EXPECT_DOUBLE_EQ(Cur(*d, "RyczaltWplacony"), 40);
  EXPECT_DOUBLE_EQ(Cur(*d, "Zdrowotne"), 300);

  // A rental lump sum before the first lump-sum business shares its PIT-28/A; after it, it has its own.
  auto lumpSum = [&](TOsoba o, const std::string& nazwa) -> TDziałalnośćWszystko& {
    TDziałalnośćWszystko& b = Business(o, false, nazwa, 0);
    b.FRyczalt = true;
    b.FPrzychod85 = 1000;
    return b;
  };
  auto rental = [&](TOsoba o) { AddTo<TDochodNajem>(FAnswers.Dochody[o]).FRyczalt = true; };
  rental(Podatnik);
  static_cast<TDochodNajem&>(*FAnswers.Dochody[Podatnik].back()).FPrzychod = 5000;
  lumpSum(Podatnik, "sklep");
  lumpSum(Malzonek, "warsztat");
  rental(Malzonek);
  // The taxpayer's rental, entered before the first lump-sum business, shares that business's
  // PIT-28/A. Its 5000 is written there.
  Filler().WypelnijPIT28A(*d, false);
  ASSERT_EQ(d->Appendixes().AppendixCount(kPIT28A), 1);
  EXPECT_EQ(Appendix(*d, kPIT28A, 0).Fields().GetString("Rodzaj"), "sklep");
  EXPECT_DOUBLE_EQ(Cur(Appendix(*d, kPIT28A, 0), "PrzychodN85"), 5000);
  auto s = Declaration("PIT28_16");
  // The spouse's rental comes after the spouse's business, so it gets a second PIT-28/A of its
  // own.
  Filler().WypelnijPIT28A(*s, true);
  ASSERT_EQ(s->Appendixes().AppendixCount(kPIT28A), 2);
  EXPECT_EQ(Appendix(*s, kPIT28A, 1).Fields().GetString("Rodzaj"), "Najem");

  // Partnerships: two rows a PIT-28/B, the row numbers counting on.
  for (int i = 1; i <= 3; ++i) {
    // Each partnership has 1000 and 10 on its two lump-sum rates. The third is written as 1010.
    TDziałalnośćWszystko& b = lumpSum(Podatnik, "spolka" + N(i));
    b.FSpolka = true;
    b.FPrzychod3 = 10;
  }
  Filler().WypelnijPIT28B(*d, false);
  // Three partnerships at two per PIT-28/B take two attachments. The row number goes on to 3 on
  // the second one.
  ASSERT_EQ(d->Appendixes().AppendixCount(kPIT28B), 2);
  EXPECT_EQ(Appendix(*d, kPIT28B, 0).Fields().GetString("NazwaSpolki2"), "spolka2");
  EXPECT_EQ(Appendix(*d, kPIT28B, 1).Fields().GetString("NazwaSpolki3"), "spolka3");
  EXPECT_DOUBLE_EQ(Cur(Appendix(*d, kPIT28B, 1), "PrzychodSpolki3"), 1010);
}

TEST(PITFillExempt, ExemptIncomeIsTheHousingShareAndZeroWithoutRevenue) {
  struct {
    double przychod, koszty, amortyzacja, wydatki, expected;
  } cases[] = {
      {100000, 40000, 10000, 50000, 25000},
      {0, 1000, 0, 5000, 0},
      {-500, 0, 0, 5000, 0},
  };
  // The first row's 25000 matches (100000 − 40000 − 10000) × 50000 / 100000. Zero or negative
  // revenue gives 0.
  for (const auto& c : cases) {
    TDochodZbycieNieruchomosciPIT39 s;
    s.FPrzychod = c.przychod;
    s.FKoszty = c.koszty;
    s.FAmortyzacja = c.amortyzacja;
    s.FWydatkiMieszkaniowe = c.wydatki;
    EXPECT_DOUBLE_EQ(DochodZwolniony(s), c.expected) << c.przychod;
  }
}

TEST_F(PITFillTest, PIT38AndPIT39SumThePersonsRecords) {
  ChooseBoth();
  TPIT_8C& c = AddTo<TPIT_8C>(FAnswers.Dochody[Malzonek]);
  c.FPrzychody = 900;
  c.FKoszty = 100;
  c.FInneKoszty = 20;
  auto& s = AddTo<TDochodZbycieNieruchomosciPIT39>(FAnswers.Dochody[Malzonek]);
  // With no revenue and only costs, the exempt income is 0 and not NaN.
  s.FKoszty = 100;  // no revenue
  auto pit38 = Declaration("PIT38_7");
  Filler().WypelnijPIT38(*pit38, true);
  // Koszty adds the other costs: 100 + 20 = 120.
  EXPECT_DOUBLE_EQ(Cur(*pit38, "Koszty"), 120);
  auto pit39 = Declaration("PIT39_3");
  Filler().WypelnijPIT39(*pit39, true);
  EXPECT_DOUBLE_EQ(Cur(*pit39, "Koszty"), 100);
  EXPECT_DOUBLE_EQ(Cur(*pit39, "DochodZwolniony"), 0);
  EXPECT_FALSE(std::isnan(Cur(*pit39, "DochodZwolniony")));
}

TEST_F(PITFillTest, TheSpousesIdentifierIsTheValidNIPElseTheValidPESEL) {
  struct {
    std::string nip, pesel, wnip;
    bool skr1, skr2;
  } cases[] = {
      {"1234563218", "85010112345", "1234563218", false, true},
      {"1234563219", "85010112345", "85010112345", true, false},
      {"12-34", "1", "", false, false},
      {"", "", "", false, false},
  };
  ChooseBoth();
  FMalzonek.Nazwisko = "Nowak";
  FMalzonek.Poczta = "Kraków";
  // A valid NIP is used and marks NipSkrM2. Otherwise a valid PESEL is used and marks NipSkrM1.
  // With neither valid, the field is empty and both marks are clear. The name and post office are
  // written in every case.
  for (const auto& c : cases) {
    FMalzonek.NIP = c.nip;
    FMalzonek.PESEL = c.pesel;
    auto d = Declaration("PIT37_17");
    Filler().WypelnijDaneMalzonka(*d);
    EXPECT_EQ(d->Fields().GetString("WNIP_M"), c.wnip) << c.nip;
    EXPECT_EQ(d->Fields().GetBoolean("NipSkrM1"), c.skr1) << c.nip;
    EXPECT_EQ(d->Fields().GetBoolean("NipSkrM2"), c.skr2) << c.nip;
    EXPECT_EQ(d->Fields().GetString("Nazwisko_M"), "Nowak");
    EXPECT_EQ(d->Fields().GetString("Poczta_M"), "Kraków");
  }
}

TEST_F(PITFillTest, TheWayOfTaxationFollowsTheButtonsUnlessSeparateOrJointIsGiven) {
  ChooseBoth();
  AddTo<TPIT_11>(FAnswers.Dochody[Podatnik]).FPrzychodPraca = 1000;
  AddTo<TPIT_11>(FAnswers.Dochody[Malzonek]).FPrzychodPraca = 1000;
  FAnswers.SposobOpodatkowania = TSposobOpodatkowania::Wspolnie;
  FAnswers.OpcjeOpodatkowania = {false, true};
  // CelZlozenia 1 sets Korekta and clears Zlozenie.
  FAnswers.CelZlozenia = 1;
  struct {
    bool forSpouse, separate, joint;
    std::array<bool, 4> spo;
    bool art, artM;
  } cases[] = {
      {false, false, false, {false, true, false, false}, false, true},
      {false, true, false, {true, false, false, false}, false, true},
      {true, false, true, {false, true, false, false}, true, false},
  };
  // With neither flag given, the filling manner follows the answer, so joint gives SpO2. Separate
  // forces SpO1. For the spouse's declaration, the spouse's option goes into SpArt29_4 and leaves
  // SpArt29_4_M clear.
  for (const auto& c : cases) {
    auto d = Declaration("PIT37_17");
    Filler().WypelnijSposobOpodatkowania(*d, c.forSpouse, c.separate, c.joint);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d->Fields().GetBoolean("SpO" + N(i + 1)), c.spo[i]) << i;
    EXPECT_EQ(d->Fields().GetBoolean("SpArt29_4"), c.art);
    EXPECT_EQ(d->Fields().GetBoolean("SpArt29_4_M"), c.artM);
    EXPECT_TRUE(d->Fields().GetBoolean("Korekta"));
    EXPECT_FALSE(d->Fields().GetBoolean("Zlozenie"));
  }
}

TEST_F(PITFillTest, PITMAndPITZGAddOneAttachmentPerRecordWithTheProportionalTotals) {
  ChooseBoth();
  auto& dz = AddTo<TDochodDziecka>(FAnswers.Dochody[Malzonek]);
  dz.FPrzychodRenty = 500;
  dz.FPozytki = 1;
  auto& z = AddTo<TDochodZagraniczny>(FAnswers.Dochody[Malzonek]);
  // With method 1, the work income less costs, 3000 − 1000 = 2000, goes on the D2 line.
  z.FMetodaOpodatkowania = 1;
  z.FKraj = "Niemcy";
  z.FPrzychod[TDochodZagraniczny::Praca] = 3000;
  z.FKoszty[TDochodZagraniczny::Praca] = 1000;
  z.FPodatek[TDochodZagraniczny::Najem] = 70;
  // A second record gives a second PIT/ZG. Without a method, its revenue goes on the D1 line.
  AddTo<TDochodZagraniczny>(FAnswers.Dochody[Malzonek]).FPrzychod[TDochodZagraniczny::Praca] = 9;
  auto d = Declaration("PIT36_17");
  Filler().WypelnijPITM(*d, true, false);
  Filler().WypelnijPITZG(*d, true, false);
  OXNFormReportData& m = Appendix(*d, kPITM, 0, "PITMM");
  EXPECT_EQ(m.AppendixDesc, "małżonka");
  EXPECT_DOUBLE_EQ(Cur(m, "Przychod1"), 500);
  EXPECT_TRUE(m.Fields().GetBoolean("P2"));
  ASSERT_EQ(d->Appendixes().AppendixCount(kPITZG, "PITZGM"), 2);
  OXNFormReportData& zg = Appendix(*d, kPITZG, 0, "PITZGM");
  EXPECT_EQ(zg.Fields().GetString("Kraj"), "Niemcy");
  EXPECT_DOUBLE_EQ(Cur(zg, "P36D2L1"), 2000);
  EXPECT_DOUBLE_EQ(Cur(zg, "P36PL4"), 70);
  // The foreign work revenue and costs also reach the spouse's columns on the declaration itself.
  EXPECT_DOUBLE_EQ(Cur(*d, "PrzychodP_M"), 3000);
  EXPECT_DOUBLE_EQ(Cur(*d, "KosztyP_M"), 1000);
  EXPECT_DOUBLE_EQ(Cur(Appendix(*d, kPITZG, 1, "PITZGM"), "P36D1L1"), 9);
}

TEST_F(PITFillTest, ThePlanFillsItsDeclarationAndAMissingFieldStillEndsTheLoading) {
  ChooseBoth();
  // With no spouse, the plan starts with the taxpayer's PIT-37.
  FAnswers.Osoba[Malzonek] = GUID_NULL;
  AddTo<TPIT_11>(FAnswers.Dochody[Podatnik]).FPrzychodPraca = 30000;
  FAnswers.UlgaProrodzinna = true;
  Child(1000, 0, "x");
  FFlags = UpdateFlags(FAnswers);
  const std::vector<TPlannedDeclaration> plan = PlanDeclarations(FFlags);
  ASSERT_FALSE(plan.empty());
  EXPECT_EQ(plan[0].Property, "PIT37_Podatnik");
  auto d = Declaration(plan[0].Symbol);
  // Fill runs the plan's steps in order: the filling manner (SpO1), the incomes and the PIT/O from
  // the child.
  Filler().Fill(*d, plan[0]);
  EXPECT_DOUBLE_EQ(Cur(*d, "PrzychodP"), 30000);
  EXPECT_TRUE(d->Fields().GetBoolean("SpO1"));
  EXPECT_EQ(d->Appendixes().AppendixCount(kPITO), 1);
  EXPECT_FALSE(d->Loading());
  EXPECT_TRUE(d->Modified);

  // Definitions made after this lack the PrzychodP field. Fill then throws OXNException, but the
  // declaration still leaves loading and is marked modified.
  FCatalogue.Drop = "PrzychodP";
  auto broken = Declaration(plan[0].Symbol);
  EXPECT_THROW(Filler().Fill(*broken, plan[0]), OXNException);
  EXPECT_FALSE(broken->Loading());
  EXPECT_TRUE(broken->Modified);
}

}  // namespace
}  // namespace kv::pit
