// The shipped PIT-37 (17) and PIT/O (18) filled by the wizard's routines from answers and computed by their
// scripts: a table of returns for 2010 computed by hand (the arithmetic beside each case), checked on the
// form's positions, and the fields every fill routine of a PIT-37 writes present in the definitions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/FormReports.h"
#include "filled/FormReportData.h"
#include "pitwizard/core/PITCreation.h"
#include "pitwizard/core/PITRecords.h"
#include "pitwizard/core/tests/PITTestDefinitions.h"

namespace kv::pit {
namespace {

using test::AddTo;

// The declarations from the shipped definitions, new as the wizard makes them (no owner node here).
class TShippedMaker : public IPITDeclarationMaker {
 public:
  explicit TShippedMaker(OXNFormReports& catalogue) : FCatalogue(catalogue) {}
  std::unique_ptr<OXNFormReportData> TworzZeznanie(const std::string& symbol, TOsoba, bool) override {
    std::unique_ptr<OXNFormReportData> d = FCatalogue.GetInstance(symbol, "WLASCICIEL", nullptr);
    d->CreateNewReport();
    return d;
  }

 private:
  OXNFormReports& FCatalogue;
};

TPIT_11& Employer(TPITAnswers& a, TOsoba o, double przychod, double koszty, double zaliczka, double spoleczne,
                  double zdrowotne) {
  TPIT_11& p = AddTo<TPIT_11>(a.Dochody[o]);
  p.FNazwa = "Pracodawca";
  p.FKosztyUzyskaniaTyp = 1;
  p.FPrzychodPraca = przychod, p.FKosztyPraca = koszty, p.FZaliczkaPraca = zaliczka;
  p.FZUSSpoleczne = spoleczne, p.FZUSZdrowotne = zdrowotne;
  return p;
}

TDarowiznaPrzelew& Donation(TPITAnswers& a, int cel, double kwota) {
  TDarowiznaPrzelew& d = AddTo<TDarowiznaPrzelew>(a.Darowizny);
  d.FNazwa = cel == 0 ? "Fundacja Zdrowia" : "Parafia św. Józefa", d.FKraj = "Polska", d.FCel = cel;
  d.FKwotaPodatnik = kwota;
  return d;
}

TDziecko& Child(TPITAnswers& a, const char* pesel) {
  TDziecko& c = AddTo<TDziecko>(a.Dzieci);
  c.FPESEL = pesel, c.FImie = "Zofia", c.FNazwisko = "Kowalska";
  c.FPodatnikCalyRok = true, c.FPodatnikOdliczenie = 1112.04;
  return c;
}

struct TPosition {
  const char* Property;  // the wizard's declaration property
  const char* Field;
  double Expected;
};

struct TReturn {
  const char* Name;
  void (*Answers)(TPITAnswers&);
  std::vector<TPosition> Positions;
};

const TGUID kPodatnik = StringToGUID("{11111111-2222-3333-4444-555555555555}");
const TGUID kMalzonek = StringToGUID("{AAAAAAAA-2222-3333-4444-555555555555}");

const std::vector<TReturn>& Returns() {
  static const std::vector<TReturn> returns = {
      // One employer, the advances below the tax: a payment.
      //   C: 37 revenue 48 000.00, 38 costs 1 335.00 (one employment, no commuting), 39 income 46 665.00,
      //      41 advance 3 200.00.
      //   D: 93 social security 6 580.80; 99 = 46 665.00 - 6 580.80 = 40 084.20.
      //   E: 101 = 40 084 (20 groszy dropped); 102 = 18 % x 40 084 - 556.02 = 7 215.12 - 556.02 = 6 659.10.
      //   F: 103 health 3 210.00 = 109; 110 = 6 659.10 - 3 210.00 = 3 449.10; 112 = 3 449 (10 groszy dropped).
      //   G: 113 = 3 200.00; 114 = 3 449 - 3 200 = 249.00 to pay; 115 = 0.
      {"one employer, a payment",
       [](TPITAnswers& a) {
         a.Osoba[Podatnik] = kPodatnik;
         Employer(a, Podatnik, 48000, 1335, 3200, 6580.80, 3210);
       },
       {{"PIT37_Podatnik", "PrzychodP", 48000},
        {"PIT37_Podatnik", "KosztyP", 1335},
        {"PIT37_Podatnik", "DochodP", 46665},
        {"PIT37_Podatnik", "DochodRazem", 46665},
        {"PIT37_Podatnik", "ZaliczkiRazem", 3200},
        {"PIT37_Podatnik", "DochodPoOdliczeniach", 40084.20},
        {"PIT37_Podatnik", "PodstawaOpodatkowania", 40084},
        {"PIT37_Podatnik", "PodatekObliczony", 6659.10},
        {"PIT37_Podatnik", "OdliczeniaOdPodatku", 3210},
        {"PIT37_Podatnik", "PodatekPoOdliczeniach", 3449.10},
        {"PIT37_Podatnik", "PodatekNalezny", 3449},
        {"PIT37_Podatnik", "SumaZaliczekOdPoczatkuRok", 3200},
        {"PIT37_Podatnik", "NadwyzkaNaleznego", 249},
        {"PIT37_Podatnik", "NadwyzkaZaliczek", 0},
        {"PIT37_Podatnik", "LiczbaPITO", 0}}},

      // Two employers and the reliefs of PIT/O; the income reaches the second bracket; a refund.
      //   Employers: 90 000.00 and 30 000.00 of revenue, 1 335.00 of costs each, advances 7 380.00 and
      //   2 500.00, social security 12 339.00 and 4 113.00, health 6 000.00 and 2 000.00.
      //   C: 37 = 120 000.00; 38 = 2 002.05 (two employments cap the costs 2 670.00 at 2 002.05);
      //      39 = 117 997.95; 41 = 64 = 9 880.00.
      //   D: 93 = 16 452.00; what is left: 117 997.95 - 16 452.00 = 101 545.95.
      //      PIT/O: donations 8 000.00 limited to 6 % x 101 545.95 = 6 092.757, not more: 6 092.75, the
      //      church's charity 300.00, the internet 900.00 written as 760.00:
      //      97 = 6 092.75 + 300.00 + 760.00 = 7 152.75; 99 = 101 545.95 - 7 152.75 = 94 393.20.
      //   E: 101 = 94 393 (20 groszy dropped); 102 = 14 839.02 + 32 % x (94 393 - 85 528)
      //      = 14 839.02 + 2 836.80 = 17 675.82.
      //   F: 103 = 8 000.00; 107 = the child relief 1 112.04; 109 = 9 112.04; 110 = 8 563.78;
      //      112 = 8 564 (78 groszy raise it).
      //   G: 113 = 9 880.00; 115 = 9 880 - 8 564 = 1 316.00 refunded.
      {"two employers and PIT/O reliefs, a refund",
       [](TPITAnswers& a) {
         a.Osoba[Podatnik] = kPodatnik;
         Employer(a, Podatnik, 90000, 1335, 7380, 12339, 6000);
         Employer(a, Podatnik, 30000, 1335, 2500, 4113, 2000);
         a.UlgaDarowizny = a.UlgaInternetowa = a.UlgaProrodzinna = true;
         Donation(a, 0, 8000);
         Donation(a, 1, 300);
         for (int m = 0; m < 12; ++m) a.Internet[Podatnik][m] = 75;
         Child(a, "05210112348");
       },
       {{"PIT37_Podatnik", "PrzychodP", 120000},
        {"PIT37_Podatnik", "KosztyP", 2002.05},
        {"PIT37_Podatnik", "DochodP", 117997.95},
        {"PIT37_Podatnik", "ZaliczkiRazem", 9880},
        {"PIT37_Podatnik", "ZUSSpoleczne", 16452},
        {"PIT37_Podatnik", "OdliczeniaPITO", 7152.75},
        {"PIT37_Podatnik", "DochodPoOdliczeniach", 94393.20},
        {"PIT37_Podatnik", "PodstawaOpodatkowania", 94393},
        {"PIT37_Podatnik", "PodatekObliczony", 17675.82},
        {"PIT37_Podatnik", "Zdrowotne", 8000},
        {"PIT37_Podatnik", "OdliczeniaPodatkuPITO", 1112.04},
        {"PIT37_Podatnik", "OdliczeniaOdPodatku", 9112.04},
        {"PIT37_Podatnik", "PodatekPoOdliczeniach", 8563.78},
        {"PIT37_Podatnik", "PodatekNalezny", 8564},
        {"PIT37_Podatnik", "NadwyzkaNaleznego", 0},
        {"PIT37_Podatnik", "NadwyzkaZaliczek", 1316},
        {"PIT37_Podatnik", "LiczbaPITO", 1}}},

      // Joint filing; each spouse's own return is made for the comparison. Refunds.
      //   Taxpayer: revenue 110 000.00, costs 1 335.00, advance 13 000.00, social security 15 081.00, health
      //   7 300.00. Spouse: 20 000.00, 1 335.00, 1 400.00, 2 742.00, 1 330.00.
      //   Joint: 39 = 108 665.00, 67 = 18 665.00; 99 = 108 665.00 - 15 081.00 = 93 584.00;
      //      100 = 18 665.00 - 2 742.00 = 15 923.00; 101 = 109 507;
      //      102 = 2 x (18 % x 54 753.50 - 556.02) = 2 x (9 855.63 - 556.02) = 2 x 9 299.61 = 18 599.22;
      //      109 = 7 300.00 + 1 330.00 = 8 630.00; 110 = 9 969.22; 112 = 9 969;
      //      113 = 13 000.00 + 1 400.00 = 14 400.00; 115 = 4 431.00.
      //   Taxpayer alone: 101 = 93 584; 102 = 14 839.02 + 32 % x 8 056 = 17 416.94; 110 = 10 116.94;
      //      112 = 10 117; 115 = 13 000 - 10 117 = 2 883.00.
      //   Spouse alone: 101 = 15 923; 102 = 2 866.14 - 556.02 = 2 310.12; 110 = 980.12; 112 = 980;
      //      115 = 1 400 - 980 = 420.00.
      {"joint filing",
       [](TPITAnswers& a) {
         a.Osoba[Podatnik] = kPodatnik;
         a.Osoba[Malzonek] = kMalzonek;
         a.SposobOpodatkowania = TSposobOpodatkowania::Wspolnie;
         Employer(a, Podatnik, 110000, 1335, 13000, 15081, 7300);
         Employer(a, Malzonek, 20000, 1335, 1400, 2742, 1330);
       },
       {{"PIT37_Wspolny", "SpO2", 1},
        {"PIT37_Wspolny", "DochodP", 108665},
        {"PIT37_Wspolny", "DochodP_M", 18665},
        {"PIT37_Wspolny", "DochodPoOdliczeniach", 93584},
        {"PIT37_Wspolny", "DochodPoOdliczeniach_M", 15923},
        {"PIT37_Wspolny", "PodstawaOpodatkowania", 109507},
        {"PIT37_Wspolny", "PodatekObliczony", 18599.22},
        {"PIT37_Wspolny", "OdliczeniaOdPodatku", 8630},
        {"PIT37_Wspolny", "PodatekPoOdliczeniach", 9969.22},
        {"PIT37_Wspolny", "PodatekNalezny", 9969},
        {"PIT37_Wspolny", "SumaZaliczekOdPoczatkuRok", 14400},
        {"PIT37_Wspolny", "NadwyzkaZaliczek", 4431},
        {"PIT37_Podatnik", "SpO1", 1},
        {"PIT37_Podatnik", "PodatekObliczony", 17416.94},
        {"PIT37_Podatnik", "PodatekNalezny", 10117},
        {"PIT37_Podatnik", "NadwyzkaZaliczek", 2883},
        {"PIT37_Malzonek", "DochodPoOdliczeniach", 15923},
        {"PIT37_Malzonek", "PodatekObliczony", 2310.12},
        {"PIT37_Malzonek", "PodatekNalezny", 980},
        {"PIT37_Malzonek", "NadwyzkaZaliczek", 420}}},

      // A pension and a contract of mandate; the deductions from tax exceed it: no tax, every advance back.
      //   C: 42 pension 14 000.00 = 43 income, 44 advance 1 100.00; 45 revenue 4 000.00, 46 costs 800.00,
      //      47 income 3 200.00, 49 advance 576.00; 62 = 17 200.00, 64 = 1 676.00.
      //   E: 101 = 17 200; 102 = 18 % x 17 200 - 556.02 = 3 096.00 - 556.02 = 2 539.98.
      //   F: health 1 000.00; two children 2 x 1 112.04 = 2 224.08, no more than the tax left after the
      //      health contributions: 107 = 2 539.98 - 1 000.00 = 1 539.98; 109 = 2 539.98; 110 = 0; 112 = 0.
      //   G: 115 = 1 676.00.
      {"pension and mandate, the reliefs above the tax",
       [](TPITAnswers& a) {
         a.Osoba[Podatnik] = kPodatnik;
         TPIT40A11A& e = AddTo<TPIT40A11A>(a.Dochody[Podatnik]);
         e.FPIT11A = true, e.FPrzychodEmerytury = 14000, e.FZaliczkaEmerytury = 1100, e.FZdrowotne = 1000;
         TPIT_11& z = AddTo<TPIT_11>(a.Dochody[Podatnik]);
         z.FPrzychodZlecenia = 4000, z.FKosztyZlecenia = 800, z.FZaliczkaZlecenia = 576;
         a.UlgaProrodzinna = true;
         Child(a, "05210112348");
         Child(a, "07232212343");
       },
       {{"PIT37_Podatnik", "DochodE", 14000},
        {"PIT37_Podatnik", "NaleznaZaliczkaE", 1100},
        {"PIT37_Podatnik", "DochodZ", 3200},
        {"PIT37_Podatnik", "KosztyP", 0},
        {"PIT37_Podatnik", "PrzychodRazem", 18000},
        {"PIT37_Podatnik", "DochodRazem", 17200},
        {"PIT37_Podatnik", "ZaliczkiRazem", 1676},
        {"PIT37_Podatnik", "PodstawaOpodatkowania", 17200},
        {"PIT37_Podatnik", "PodatekObliczony", 2539.98},
        {"PIT37_Podatnik", "OdliczeniaPodatkuPITO", 1539.98},
        {"PIT37_Podatnik", "OdliczeniaOdPodatku", 2539.98},
        {"PIT37_Podatnik", "PodatekPoOdliczeniach", 0},
        {"PIT37_Podatnik", "PodatekNalezny", 0},
        {"PIT37_Podatnik", "NadwyzkaNaleznego", 0},
        {"PIT37_Podatnik", "NadwyzkaZaliczek", 1676}}},
  };
  return returns;
}

class PIT37ReturnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FCatalogue.SetFormsFolder(KALVOR_FORMS_DIR);
    FCatalogue.ScanReports();
  }
  // The position as a number: a check box reads 1 when ticked.
  static double Value(OXNFormReportData& d, const std::string& field) {
    const OXNFormField* f = d.Fields().GetField(field, false);
    if (!f) throw Exception("no field " + field);
    if (f->FieldType == kFieldTypeBoolean) return d.Fields().GetBoolean(field) ? 1 : 0;
    if (f->FieldType == kFieldTypeInteger) return d.Fields().GetInteger(field);
    return d.Fields().GetCurrency(field);
  }
  OXNFormReports FCatalogue;
};

TEST_F(PIT37ReturnsTest, HandComputedReturnsOf2010) {
  for (const TReturn& r : Returns()) {
    SCOPED_TRACE(r.Name);
    TPITAnswers answers;
    r.Answers(answers);
    TPITOsobaDane malzonek;
    malzonek.PESEL = "85010112345", malzonek.Nazwisko = "Kowalska", malzonek.Imie = "Anna";
    TShippedMaker maker(FCatalogue);
    TPITDeclarations declarations;
    declarations.TworzPity(answers, maker, answers.Wskazany(Malzonek) ? &malzonek : nullptr);
    EXPECT_TRUE(declarations.Missing().empty());
    for (const TPosition& p : r.Positions) {
      OXNFormReportData* d = declarations.Get(p.Property);
      ASSERT_NE(d, nullptr) << p.Property;
      EXPECT_NEAR(Value(*d, p.Field), p.Expected, 0.001) << p.Property << " " << p.Field;
    }
  }
}

// The request for 1 % goes to an organisation of the register (a number of ten digits) and is at most 1 % of
// the tax due cut to ten groszy: 1 % of 3 449 is 34.49, so 34.40 passes and 34.50 does not. Without the tax
// office the return warns.
TEST_F(PIT37ReturnsTest, TheRequestForOnePercentIsLimitedAndTheOfficeIsAsked) {
  TPITAnswers answers;
  Returns()[0].Answers(answers);
  TShippedMaker maker(FCatalogue);
  TPITDeclarations declarations;
  declarations.TworzPity(answers, maker);
  OXNFormReportData& d = *declarations.Get("PIT37_Podatnik");
  auto messages = [&d](const char* krs, double kwota) {
    d.Fields().SetString("KRS", krs);
    d.Fields().SetCurrency("KwotaOPP", kwota);
    d.Scripts().Validate();
    std::vector<std::string> list;
    for (int i = 0; i < d.ErrorCount(); ++i) list.push_back(d.GetError(i).FieldID + ": " + d.GetError(i).Desc);
    return list;
  };
  const std::string office = "US: Nie wskazano urzędu skarbowego, do którego adresowane jest zeznanie (poz. 9).";
  EXPECT_EQ(messages("0000012345", 34.40), std::vector<std::string>{office});
  EXPECT_EQ(messages("0000012345", 34.50),
            (std::vector<std::string>{office, "KwotaOPP: Kwota przekazywana na rzecz organizacji pożytku "
                                              "publicznego nie może przekroczyć 1% podatku należnego (34,40 zł)."}));
  EXPECT_EQ(messages("12345", 10),
            (std::vector<std::string>{office, "KRS: Numer KRS organizacji pożytku publicznego ma 10 cyfr."}));
}

// The PIT/O of the second return: the wizard's rows, their sums, and the count the return shows.
TEST_F(PIT37ReturnsTest, ThePITOTotalsItsRowsAndTheReturnCountsIt) {
  TPITAnswers answers;
  Returns()[1].Answers(answers);
  TShippedMaker maker(FCatalogue);
  TPITDeclarations declarations;
  declarations.TworzPity(answers, maker);
  OXNFormReportData* d = declarations.Get("PIT37_Podatnik");
  ASSERT_NE(d, nullptr);
  OXNFormReportData* o = d->Appendixes().GetAppendix(kPITO, 0);
  ASSERT_NE(o, nullptr);
  EXPECT_DOUBLE_EQ(o->Fields().GetCurrency("OdlPrz1_1"), 8000);
  EXPECT_DOUBLE_EQ(o->Fields().GetCurrency("OdlPrz2_1"), 300);
  EXPECT_DOUBLE_EQ(o->Fields().GetCurrency("OdlPrz5_1"), 760);
  EXPECT_DOUBLE_EQ(o->Fields().GetCurrency("OdlPrz7_1"), 9060);
  EXPECT_DOUBLE_EQ(o->Fields().GetCurrency("OdlPd3_1"), 1112.04);
  EXPECT_DOUBLE_EQ(o->Fields().GetCurrency("OdlPd4_1"), 1112.04);
  EXPECT_EQ(o->Fields().GetInteger("LiczbaDzieci"), 1);
  EXPECT_EQ(o->Fields().GetString("PESEL_D1"), "05210112348");
  EXPECT_EQ(o->Fields().GetString("Nazwa2"), "Parafia św. Józefa");
}

}  // namespace
}  // namespace kv::pit
