// The shipped PIT-37 (17) and PIT/O (18) typed position by position, as a user fills them in, and computed
// by their scripts: a table of returns for 2010 computed by hand (the arithmetic beside each row), checked
// on the positions after the typing and again after a recalculation, and on what the forms' checks say.
// The law of 2010: the scale 18 % less 556.02 up to 85 528 zł; donations at most 6 % of the income less
// the social security contributions; the child relief at most 1 112.04 zł a child, both parents together,
// and no more than the tax left after the health contributions; 1 % of the tax due cut to ten groszy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/FormReports.h"
#include "filled/FormReportData.h"

namespace kv {
namespace {

using TTyped = std::vector<std::pair<const char*, const char*>>;  // field and text as typed ("1" ticks a box)

struct TPosition {
  const char* Field;
  double Expected;
};

struct TReturn {
  const char* Name;
  TTyped Return;
  TTyped PITO;  // empty: the return has no PIT/O
  std::vector<TPosition> Positions;
  std::vector<TPosition> PITOPositions;
  std::vector<std::string> Messages;  // the return's check, "field: text"
  std::vector<std::string> PITOMessages;
};

const std::string kOnePercent =
    "KwotaOPP: Kwota przekazywana na rzecz organizacji pożytku publicznego nie może przekroczyć 1% podatku "
    "należnego ";
const std::string kChildRelief =
    "Ulga z tytułu wychowywania dzieci przysługuje do kwoty 1 112,04 zł na każde dziecko wykazane w poz. 28 ";
const std::string kSpouseNotUsed =
    "Kwoty w kolumnach małżonka uwzględnia się tylko przy opodatkowaniu wspólnym z małżonkiem (poz. 6, kwadrat 2 "
    "lub 3); w tym zeznaniu nie są uwzględniane.";

// The same taxpayer and spouse, each with one employment, filed individually and jointly; one child, whose
// relief the PIT/O claims in both columns.
TTyped Spouses(const char* way) {
  return {{way, "1"},
          {"Nazwisko_M", "Kowalska"},
          {"PrzychodP", "40000"},
          {"KosztyP", "1335"},
          {"NaleznaZaliczkaP", "3000"},
          {"Zdrowotne", "2500"},
          {"PrzychodP_M", "20000"},
          {"KosztyP_M", "1335"},
          {"NaleznaZaliczkaP_M", "1400"},
          {"Zdrowotne_M", "1000"}};
}
const TTyped kSpousesPITO = {{"OdlPrz5_2", "500"}, {"LiczbaDzieci", "1"}, {"OdlPd3_1", "1112,04"}, {"OdlPd3_2", "500"}};

const std::vector<TReturn>& Returns() {
  static const std::vector<TReturn> returns = {
      // 39 = 23 477.00 - 1 335.00 = 22 142.00 = 99; 101 = 22 142;
      // 102 = 18 % x 22 142 - 556.02 = 3 985.56 - 556.02 = 3 429.54 = 110; 112 = 3 430 (54 groszy raise it).
      // 1 % of 3 430 is 34.30, whole ten groszy already: 34.30 is allowed. 114 = 3 430.00.
      {"the 1 % of a tax due of 3 430 at exactly 1 %",
       {{"SpO1", "1"}, {"PrzychodP", "23477"}, {"KosztyP", "1335"}, {"KRS", "0000012345"}, {"KwotaOPP", "34,30"}},
       {},
       {{"DochodP", 22142},
        {"PodstawaOpodatkowania", 22142},
        {"PodatekObliczony", 3429.54},
        {"PodatekNalezny", 3430},
        {"NadwyzkaNaleznego", 3430}},
       {},
       {},
       {}},

      // 39 = 48 000.00 - 1 335.00 = 46 665.00; 99 = 46 665.00 - 6 580.80 = 40 084.20; 101 = 40 084;
      // 102 = 18 % x 40 084 - 556.02 = 7 215.12 - 556.02 = 6 659.10; 109 = 3 210.00; 110 = 3 449.10;
      // 112 = 3 449; 114 = 3 449 - 3 200 = 249.00. 1 % of 3 449 is 34.49, cut down to ten groszy 34.40:
      // exactly 1 % is refused.
      {"the 1 % of a tax due of 3 449 cut down to ten groszy",
       {{"SpO1", "1"},
        {"PrzychodP", "48000"},
        {"KosztyP", "1335"},
        {"NaleznaZaliczkaP", "3200"},
        {"ZUSSpoleczne", "6580,80"},
        {"Zdrowotne", "3210"},
        {"KRS", "0000012345"},
        {"KwotaOPP", "34,49"}},
       {},
       {{"DochodPoOdliczeniach", 40084.20},
        {"PodatekObliczony", 6659.10},
        {"PodatekPoOdliczeniach", 3449.10},
        {"PodatekNalezny", 3449},
        {"NadwyzkaNaleznego", 249}},
       {},
       {kOnePercent + "(34,40 zł)."},
       {}},

      // 39 = 40 000.00 - 1 335.00 = 38 665.00; 99 = 38 665.00 - 5 484.00 = 33 181.00; 101 = 33 181;
      // 102 = 18 % x 33 181 - 556.02 = 5 972.58 - 556.02 = 5 416.56. Left after the health contributions:
      // 5 416.56 - 2 674.99 = 2 741.57. The relief typed 3 000.00 for one child is at most 1 112.04:
      // 107 = 1 112.04; 109 = 2 674.99 + 1 112.04 = 3 787.03; 110 = 5 416.56 - 3 787.03 = 1 629.53;
      // 112 = 1 630; 115 = 2 400.00 - 1 630 = 770.00. The PIT/O keeps the 3 000.00 claimed.
      {"one child, the relief typed above its cap",
       {{"SpO1", "1"},
        {"PrzychodP", "40000"},
        {"KosztyP", "1335"},
        {"NaleznaZaliczkaP", "2400"},
        {"ZUSSpoleczne", "5484"},
        {"Zdrowotne", "2674,99"}},
       {{"LiczbaDzieci", "1"}, {"OdlPd3_1", "3000"}},
       {{"PodatekObliczony", 5416.56},
        {"OdliczeniaPodatkuPITO", 1112.04},
        {"OdliczeniaOdPodatku", 3787.03},
        {"PodatekPoOdliczeniach", 1629.53},
        {"PodatekNalezny", 1630},
        {"NadwyzkaNaleznego", 0},
        {"NadwyzkaZaliczek", 770}},
       {{"OdlPd3_1", 3000}, {"OdlPd4_1", 3000}},
       {},
       {"OdlPd3_1: " + kChildRelief + "(razem 1 112,04 zł)."}},

      // 39 = 12 000.00 - 1 335.00 = 10 665.00; 99 = 10 665.00 - 1 645.20 = 9 019.80; 101 = 9 020 (80 groszy
      // raise it); 102 = 18 % x 9 020 - 556.02 = 1 623.60 - 556.02 = 1 067.58. Left after the health
      // contributions: 1 067.58 - 802.50 = 265.08, all the two children's 2 224.08 can take: 107 = 265.08;
      // 109 = 802.50 + 265.08 = 1 067.58; 110 = 0; 112 = 0; 115 = 500.00.
      {"two children, the relief no more than the tax left after the health contributions",
       {{"SpO1", "1"},
        {"PrzychodP", "12000"},
        {"KosztyP", "1335"},
        {"NaleznaZaliczkaP", "500"},
        {"ZUSSpoleczne", "1645,20"},
        {"Zdrowotne", "802,50"}},
       {{"LiczbaDzieci", "2"}, {"OdlPd3_1", "2224,08"}},
       {{"PodstawaOpodatkowania", 9020},
        {"PodatekObliczony", 1067.58},
        {"OdliczeniaPodatkuPITO", 265.08},
        {"OdliczeniaOdPodatku", 1067.58},
        {"PodatekPoOdliczeniach", 0},
        {"PodatekNalezny", 0},
        {"NadwyzkaZaliczek", 500}},
       {},
       {},
       {}},

      // Individually: only the taxpayer's columns. 39 = 62 = 40 000.00 - 1 335.00 = 38 665.00 = 99; the
      // spouse's 90 = 18 665.00 and 92 = 1 400.00 stay, but 98 = 100 = 108 = 0 and the spouse's health
      // contributions and PIT/O column are left out. 101 = 38 665;
      // 102 = 18 % x 38 665 - 556.02 = 6 959.70 - 556.02 = 6 403.68; the taxpayer's child relief 1 112.04
      // (one child, below 6 403.68 - 2 500.00): 107 = 1 112.04; 109 = 2 500.00 + 1 112.04 = 3 612.04;
      // 110 = 6 403.68 - 3 612.04 = 2 791.64; 112 = 2 792; 113 = 3 000.00; 115 = 208.00.
      {"individual filing with the spouse's columns filled",
       Spouses("SpO1"),
       kSpousesPITO,
       {{"DochodRazem", 38665},
        {"DochodRazem_M", 18665},
        {"ZaliczkiRazem_M", 1400},
        {"OdliczeniaPITO_M", 0},
        {"DochodPoOdliczeniach", 38665},
        {"DochodPoOdliczeniach_M", 0},
        {"PodstawaOpodatkowania", 38665},
        {"PodatekObliczony", 6403.68},
        {"OdliczeniaPodatkuPITO", 1112.04},
        {"OdliczeniaPodatkuPITO_M", 0},
        {"OdliczeniaOdPodatku", 3612.04},
        {"PodatekPoOdliczeniach", 2791.64},
        {"PodatekNalezny", 2792},
        {"SumaZaliczekOdPoczatkuRok", 3000},
        {"NadwyzkaZaliczek", 208}},
       {},
       {"PrzychodP_M: " + kSpouseNotUsed},
       {}},  // the PIT/O's check counts the taxpayer's column only, as the return does

      // Jointly, the same columns: 98 = the spouse's internet 500.00; 100 = 18 665.00 - 500.00 = 18 165.00;
      // 101 = 38 665 + 18 165 = 56 830; 102 = 2 x (18 % x 28 415 - 556.02) = 2 x (5 114.70 - 556.02)
      // = 2 x 4 558.68 = 9 117.36. One child: the parents' 1 112.04 + 500.00 together at most 1 112.04, the
      // taxpayer's first: 107 = 1 112.04, 108 = 0; 109 = 2 500.00 + 1 000.00 + 1 112.04 = 4 612.04;
      // 110 = 9 117.36 - 4 612.04 = 4 505.32; 112 = 4 505; 113 = 3 000.00 + 1 400.00 = 4 400.00; 114 = 105.00.
      {"joint filing, one child claimed by both parents",
       Spouses("SpO2"),
       kSpousesPITO,
       {{"OdliczeniaPITO_M", 500},
        {"DochodPoOdliczeniach_M", 18165},
        {"PodstawaOpodatkowania", 56830},
        {"PodatekObliczony", 9117.36},
        {"OdliczeniaPodatkuPITO", 1112.04},
        {"OdliczeniaPodatkuPITO_M", 0},
        {"OdliczeniaOdPodatku", 4612.04},
        {"PodatekPoOdliczeniach", 4505.32},
        {"PodatekNalezny", 4505},
        {"SumaZaliczekOdPoczatkuRok", 4400},
        {"NadwyzkaNaleznego", 105}},
       {},
       {},
       {"OdlPd3_1: " + kChildRelief + "(razem 1 112,04 zł)."}},

      // 39 = 31 364.25 - 1 335.00 = 30 029.25; 6 % of it is 1 801.755, and not more than that is 1 801.75:
      // 97 = 1 801.75; 99 = 30 029.25 - 1 801.75 = 28 227.50; 101 = 28 228 (50 groszy raise it);
      // 102 = 18 % x 28 228 - 556.02 = 5 081.04 - 556.02 = 4 525.02; 112 = 4 525; 114 = 4 525.00.
      {"donations capped at 6 % at a half grosz",
       {{"SpO1", "1"}, {"PrzychodP", "31364,25"}, {"KosztyP", "1335"}},
       {{"OdlPrz1_1", "2000"}},
       {{"DochodRazem", 30029.25},
        {"OdliczeniaPITO", 1801.75},
        {"DochodPoOdliczeniach", 28227.50},
        {"PodstawaOpodatkowania", 28228},
        {"PodatekObliczony", 4525.02},
        {"PodatekNalezny", 4525},
        {"NadwyzkaNaleznego", 4525}},
       {{"OdlPrz1_1", 2000}, {"OdlPrz7_1", 2000}},
       {},
       {}},
  };
  return returns;
}

class AnnualReturnFiguresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FCatalogue.SetFormsFolder(KALVOR_FORMS_DIR);
    FCatalogue.ScanReports();
  }

  static void Type(OXNFormReportData& form, const TTyped& typed) {
    for (const auto& [field, text] : typed) form.Fields().SetEditAsString(field, text, true);
  }
  // The position as a number: a check box reads 1 when ticked.
  static double Value(OXNFormReportData& form, const std::string& field) {
    const OXNFormField& f = *form.Fields().GetField(field, false);
    if (f.FieldType == kFieldTypeInteger) return form.Fields().GetInteger(field);
    if (f.FieldType == kFieldTypeBoolean) return form.Fields().GetBoolean(field) ? 1 : 0;
    return form.Fields().GetCurrency(field);
  }
  static std::vector<std::string> Check(OXNFormReportData& form) {
    form.ClearErrors();
    form.Scripts().Validate();
    std::vector<std::string> list;
    for (int i = 0; i < form.ErrorCount(); ++i) list.push_back(form.GetError(i).FieldID + ": " + form.GetError(i).Desc);
    return list;
  }

  OXNFormReports FCatalogue;
};

TEST_F(AnnualReturnFiguresTest, HandComputedReturnsOf2010) {
  for (const TReturn& r : Returns()) {
    SCOPED_TRACE(r.Name);
    std::unique_ptr<OXNFormReportData> pit = FCatalogue.GetInstance("PIT37_17", "WLASCICIEL", nullptr);
    pit->CreateNewReport();
    Type(*pit, {{"US", "Urząd Skarbowy Warszawa-Śródmieście"}});
    Type(*pit, r.Return);
    OXNFormReportData* pito = nullptr;
    if (!r.PITO.empty()) {
      pito = &pit->Appendixes().CreateAppendix("PITO_18", "");
      Type(*pito, r.PITO);
    }
    for (const char* when : {"typed", "recalculated"}) {
      SCOPED_TRACE(when);
      for (const TPosition& p : r.Positions) EXPECT_DOUBLE_EQ(Value(*pit, p.Field), p.Expected) << p.Field;
      for (const TPosition& p : r.PITOPositions) EXPECT_DOUBLE_EQ(Value(*pito, p.Field), p.Expected) << p.Field;
      pit->ReCalc();
    }
    EXPECT_EQ(Check(*pit), r.Messages);
    if (pito) {
      EXPECT_EQ(Check(*pito), r.PITOMessages);
    }
  }
}

}  // namespace
}  // namespace kv
