// The creation of the wizard's declarations and the summary of its last page over authored definitions
// whose scripts compute the taxes: what is created for whom, the hand-over to the form windows, the
// CreatorID stamp, a missing definition skipped and listed, and the summaries against golden pages
// (pitwizard/core/tests/data; KALVOR_UPDATE_GOLDEN=1 rewrites them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pitwizard/core/PITCreation.h"
#include "pitwizard/core/PITRecords.h"
#include "pitwizard/core/tests/PITTestDefinitions.h"

namespace kv::pit {
namespace {

using test::AddTo;
using test::TPITTestCatalogue;
using test::TPITTestMaker;

// Returns the stored golden page for the name, and the caller compares it with the actual HTML.
// When KALVOR_UPDATE_GOLDEN is exactly "1", the actual text is written first, with its directory
// created if needed, so that run passes and the stored page is replaced. Both streams are binary,
// so the "\r\n" line ends inside the summaries compare byte for byte. A page that does not exist
// reads back as an empty string, and the comparison with it fails.
std::string Golden(const std::string& name, const std::string& actual) {
  const std::filesystem::path file = std::filesystem::path(KALVOR_PIT_GOLDEN_DIR) / (name + ".html");
  if (const char* update = std::getenv("KALVOR_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << actual;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PITCreationTest : public ::testing::Test {
 protected:
  // With scripts on, the definitions compute the taxes asserted below, PodstawaOpodatkowania and
  // PodatekNalezny. Without them those fields would hold nothing computed.
  PITCreationTest() { FCatalogue.WithScripts = true; }

  void ChooseTaxpayer() { FAnswers.Osoba[Podatnik] = StringToGUID("{11111111-2222-3333-4444-555555555555}"); }
  void ChooseSpouse() { FAnswers.Osoba[Malzonek] = StringToGUID("{AAAAAAAA-2222-3333-4444-555555555555}"); }
  // Adds one PIT-11 to the person's incomes, with entered costs of 3000 at cost type 1. With 90000
  // of revenue the expected base of 88665 matches 90000 less 1335, which is the capped cost the
  // fill tests show for one employment, not the 3000 entered.
  TPIT_11& Employment(TOsoba o, double przychod, double zaliczka) {
    TPIT_11& p = AddTo<TPIT_11>(FAnswers.Dochody[o]);
    p.FNazwa = o == Podatnik ? "Huta Łabędy" : "Szkoła nr 5";
    p.FPrzychodPraca = przychod;
    p.FKosztyPraca = 3000;
    p.FKosztyUzyskaniaTyp = 1;
    p.FZaliczkaPraca = zaliczka;
    return p;
  }
  // Each call creates the declarations again into the same FDeclarations. The later tests rely on
  // this to see what a second creation keeps, frees or moves.
  void Create() { FDeclarations.TworzPity(FAnswers, FMaker, &FMalzonek); }
  // Passing false for spouseNode stands for the spouse having no node. With joint filing, that
  // blocks creation, as the joint test shows.
  TPITSummary Summary(bool spouseNode = true) { return UpdatePITInfo(FDeclarations, spouseNode, "/opt/kalvor"); }
  double Tax(const char* property) { return FDeclarations.Get(property)->Fields().GetCurrency("PodatekNalezny"); }
  std::vector<std::string> Shown(bool all) {
    std::vector<std::string> ids;
    for (const auto& d : FDeclarations.ShowThem(all)) ids.push_back(d->ReportID());
    return ids;
  }

  // FCatalogue is declared before FMaker, which is built on it, so the catalogue is constructed
  // first.
  TPITTestCatalogue FCatalogue;
  TPITTestMaker FMaker{FCatalogue};
  TPITAnswers FAnswers;
  // The spouse's data is the same in every test. Its NIP is the one the fill tests expect to be
  // accepted as a valid identifier.
  TPITOsobaDane FMalzonek = [] {
    TPITOsobaDane d;
    d.NIP = "1234563218", d.PESEL = "85010112345", d.Nazwisko = "Kowalska", d.Imie = "Anna";
    return d;
  }();
  TPITDeclarations FDeclarations;
};

// Amounts round to two places: -12.345 gives "-12,35". 999.999 rounds up into the next thousand,
// giving "1 000,00" with a space between the groups.
TEST(PITCreationFormat, AmountsAreSpacedWithADecimalComma) {
  EXPECT_EQ(FormatKwota(0), "0,00");
  EXPECT_EQ(FormatKwota(1234567.5), "1 234 567,50");
  EXPECT_EQ(FormatKwota(-12.345), "-12,35");
  EXPECT_EQ(FormatKwota(999.999), "1 000,00");
}

TEST_F(PITCreationTest, OnePIT37OfATaxpayer) {
  ChooseTaxpayer();
  Employment(Podatnik, 90000, 8000);
  Create();
  // Made lists each declaration the maker made, as the form symbol and the person it was made for.
  EXPECT_EQ(FMaker.Made, std::vector<std::string>{"PIT37_17 podatnika"});
  ASSERT_NE(FDeclarations.Get("PIT37_Podatnik"), nullptr);
  EXPECT_DOUBLE_EQ(FDeclarations.Get("PIT37_Podatnik")->Fields().GetCurrency("PodstawaOpodatkowania"), 88665);
  EXPECT_DOUBLE_EQ(Tax("PIT37_Podatnik"), 7039.80);
  // A freshly created declaration is marked modified.
  EXPECT_TRUE(FDeclarations.Get("PIT37_Podatnik")->Modified);
  const TPITSummary s = Summary();
  EXPECT_TRUE(s.CreateEnabled);
  EXPECT_FALSE(s.ObydwieWersjeVisible);
  // A single return carries no "Uwaga" warning paragraph.
  EXPECT_EQ(s.Html.find("Uwaga"), std::string::npos);
  EXPECT_EQ(s.Html, Golden("summary_pit37", s.Html));
}

TEST_F(PITCreationTest, SeparateSpousesGetTheirOwnAndAJointVersionToCompare) {
  ChooseTaxpayer();
  ChooseSpouse();
  Employment(Podatnik, 200000, 30000);
  Employment(Malzonek, 20000, 500);
  Create();
  // The joint version is made first, before the two own declarations.
  EXPECT_EQ(FMaker.Made, (std::vector<std::string>{"PIT37_17 wspólne", "PIT37_17 podatnika", "PIT37_17 małżonka"}));
  // With 200000 against 20000 of revenue, the joint tax comes out below the two own taxes added
  // together. The summary then recommends joint filing.
  EXPECT_LT(Tax("PIT37_Wspolny"), Tax("PIT37_Podatnik") + Tax("PIT37_Malzonek"));
  const TPITSummary s = Summary();
  EXPECT_TRUE(s.ObydwieWersjeVisible);
  EXPECT_NE(s.Html.find("bardziej opłacalne jest rozliczenie wspólne"), std::string::npos);
  EXPECT_EQ(s.Html, Golden("summary_separate", s.Html));
  // Only the two own declarations open unless both versions are asked for; the joint one stays held.
  EXPECT_EQ(Shown(false), (std::vector<std::string>{"PIT37_17", "PIT37_17"}));
  EXPECT_NE(FDeclarations.Get("PIT37_Wspolny"), nullptr);
  EXPECT_TRUE(FDeclarations.PITyPokazane());
  EXPECT_FALSE(FDeclarations.PITyPokazaneWszystkie());
}

TEST_F(PITCreationTest, JointFilingOpensOnlyTheJointDeclarationUnlessBothVersionsAreAsked) {
  ChooseTaxpayer();
  ChooseSpouse();
  FAnswers.SposobOpodatkowania = TSposobOpodatkowania::Wspolnie;
  Employment(Podatnik, 200000, 30000);
  Employment(Malzonek, 20000, 500);
  Create();
  // Three declarations are held even though joint filing was chosen: the joint one and both
  // separate ones.
  ASSERT_EQ(FDeclarations.Count(), 3);
  EXPECT_TRUE(FDeclarations.Get("PIT37_Wspolny")->Fields().GetBoolean("SpO2"));
  const TPITSummary s = Summary();
  EXPECT_TRUE(s.CreateEnabled);
  EXPECT_EQ(s.Html, Golden("summary_joint", s.Html));
  // Without a spouse's node the joint declaration carries its note and blocks creation.
  const TPITSummary noSpouse = Summary(false);
  // Without a spouse's node, both MoznaTworzycPity and CreateEnabled are false.
  EXPECT_FALSE(noSpouse.MoznaTworzycPity);
  EXPECT_FALSE(noSpouse.CreateEnabled);
  EXPECT_NE(noSpouse.Html.find("nie wskazano małżonka, nie można utworzyć wspólnego zeznania"), std::string::npos);

  // The stamp reaches the separate declarations too, as checked on the spouse's one.
  FDeclarations.StampCreatorID(42);
  EXPECT_EQ(FDeclarations.Get("PIT37_Malzonek")->CreatorID(), 42);
  // With joint filing, only the joint declaration is handed over. The count then drops from three
  // to two.
  EXPECT_EQ(Shown(false), std::vector<std::string>{"PIT37_17"});
  EXPECT_EQ(FDeclarations.Count(), 2);  // the separate versions, freed with the wizard
  // Creating again brings the count back to three. Asking for all of them then hands all three
  // over.
  Create();
  EXPECT_EQ(Shown(true).size(), 3u);
  EXPECT_TRUE(FDeclarations.PITyPokazaneWszystkie());
}

// A joint declaration whose tax comes out above the two own ones together (here through a sum the
// authored definition adds to joint filing) ends with the paragraph recommending separate filing.
TEST_F(PITCreationTest, AJointTaxAboveTheSeparateOnesRecommendsSeparateFiling) {
  ChooseTaxpayer();
  ChooseSpouse();
  FAnswers.SposobOpodatkowania = TSposobOpodatkowania::Wspolnie;
  Employment(Podatnik, 90000, 8000);
  Employment(Malzonek, 50000, 3000);
  // The surcharge raises the joint tax above the sum of the two own taxes, so the opposite
  // recommendation appears.
  FMaker.JointSurcharge = 2000;
  Create();
  const double joint = Tax("PIT37_Wspolny"), t = Tax("PIT37_Podatnik"), s = Tax("PIT37_Malzonek");
  // ASSERT stops the test here if the scenario does not produce a higher joint tax. The paragraph
  // check below would be meaningless otherwise.
  ASSERT_GT(joint, t + s);
  const std::string html = Summary().Html;
  // The expected paragraph is built from FormatKwota of the same three taxes. It checks the
  // wording and every amount together, including the difference joint − t − s and the closing of
  // the list. The whole HTML is printed on failure.
  EXPECT_NE(html.find("<p><font color=\"red\">UWAGA !!!</font><br>W tym przypadku bardziej opłacalne jest rozliczenie "
                      "osobne, wartość podatku należnego przy rozliczeniu wspólnym " +
                      FormatKwota(joint) + " zł jest większa od sumy podatków należnych podatnika i małżonka przy "
                      "rozliczeniu osobnym " + FormatKwota(t) + " + " + FormatKwota(s) + " = " +
                      FormatKwota(t + s) + " zł, oszczędzasz na podatku dochodowym " +
                      FormatKwota(joint - t - s) + " zł.</p>\r\n</ul>"),
            std::string::npos)
      << html;
}

TEST_F(PITCreationTest, PIT28WithPITOWhenNoScaleDeclarationCarriesIt) {
  ChooseTaxpayer();
  TDziałalnośćWszystko& b = AddTo<TDziałalnośćWszystko>(FAnswers.Dochody[Podatnik]);
  b.FNazwa = "Sklep \"Pod Lipą\" & syn";
  b.FRyczalt = true;
  b.FPrzychod85 = 150000;
  b.FUdzial = 1;
  // The internet relief of 60 with its box set brings a PIT/O. There is no PIT-36 or PIT-37 here,
  // so it is attached to the PIT-28.
  FAnswers.UlgaInternetowa = true;
  FAnswers.Internet[Podatnik][0] = 60;
  for (int m = 0; m < 12; ++m) {
    // Twelve months of 1062.5 due add up to 12750, and twelve months of 1000 paid add up to 12000.
    FAnswers.Zaliczki[Podatnik][rzZaliczkaR][m] = 1062.5;
    FAnswers.Zaliczki[Podatnik][rzZaliczkaZaplaconaR][m] = 1000;
  }
  Create();
  EXPECT_EQ(FMaker.Made, std::vector<std::string>{"PIT28_16 podatnika"});
  OXNFormReportData& pit28 = *FDeclarations.Get("PIT28_Podatnik");
  EXPECT_EQ(pit28.Appendixes().AppendixCount(kPITO), 1);
  EXPECT_EQ(pit28.Appendixes().AppendixCount(kPIT28A), 1);
  const TPITSummary s = Summary();
  EXPECT_EQ(s.Html, Golden("summary_pit28", s.Html));

  // A PIT-37 beside it carries the PIT/O instead.
  Employment(Podatnik, 30000, 1000);
  // A second creation over the same declarations adds the PIT-37, and the PIT/O moves from the
  // PIT-28 to it.
  Create();
  EXPECT_EQ(FDeclarations.Get("PIT28_Podatnik")->Appendixes().AppendixCount(kPITO), 0);
  EXPECT_EQ(FDeclarations.Get("PIT37_Podatnik")->Appendixes().AppendixCount(kPITO), 1);
}

TEST_F(PITCreationTest, NothingChosenOrNothingDueCreatesNothingAndSaysSo) {
  Employment(Podatnik, 90000, 8000);
  Create();  // no taxpayer: nothing created
  EXPECT_EQ(FDeclarations.Count(), 0);
  // With nothing created, the summary shows the "no data" heading and creation is disabled.
  TPITSummary s = Summary();
  EXPECT_FALSE(s.CreateEnabled);
  EXPECT_NE(s.Html.find("<h1>Nie wprowadzono danych</h1>"), std::string::npos);

  // A taxpayer chosen earlier keeps the declarations when the choice is cleared: nothing is freed.
  ChooseTaxpayer();
  // Once a taxpayer is chosen, the PIT-11 gives one declaration.
  Create();
  EXPECT_EQ(FDeclarations.Count(), 1);
  // Clearing the taxpayer's choice and creating again keeps that one declaration.
  FAnswers.Osoba[Podatnik] = GUID_NULL;
  Create();
  EXPECT_EQ(FDeclarations.Count(), 1);

  // After a reset, a taxpayer is chosen but has no incomes, so nothing is due. Here creation
  // leaves no declarations, unlike the cleared choice above.
  FAnswers = TPITAnswers();
  ChooseTaxpayer();
  Create();
  s = Summary();
  EXPECT_EQ(FDeclarations.Count(), 0);
  EXPECT_FALSE(s.CreateEnabled);
  EXPECT_EQ(s.Html, Golden("summary_empty", s.Html));
}

// A missing definition used to leave a nil declaration that the fill routines and the summary then used.
TEST_F(PITCreationTest, AMissingDefinitionIsSkippedAndListedAndTheRestIsCreated) {
  ChooseTaxpayer();
  Employment(Podatnik, 90000, 8000);
  TPIT_8C& capital = AddTo<TPIT_8C>(FAnswers.Dochody[Podatnik]);
  capital.FPrzychody = 5000;
  capital.FKoszty = 1000;
  AddTo<TDziecko>(FAnswers.Dzieci).FPodatnikOdliczenie = 1112.04;
  // The catalogue lacks both a whole form symbol and an attachment id.
  FCatalogue.Missing = {"PIT38_7", kPITO};
  Create();
  EXPECT_EQ(FDeclarations.Get("PIT38_Podatnik"), nullptr);
  ASSERT_NE(FDeclarations.Get("PIT37_Podatnik"), nullptr);
  EXPECT_EQ(FDeclarations.Get("PIT37_Podatnik")->Appendixes().AppendixCount(kPITO), 0);
  // The PIT-37's missing PIT/O is listed before the PIT-38. Each entry gives the property, the
  // missing id and a description, which is empty for a whole declaration.
  EXPECT_EQ(FDeclarations.Missing(), (std::vector<TPITMissingDefinition>{{"PIT37_Podatnik", kPITO, "PIT/O"},
                                                                         {"PIT38_Podatnik", "PIT38_7", ""}}));
  const TPITSummary s = Summary();
  EXPECT_NE(s.Html.find("formularza \"PIT38_7\": zeznanie roczne PIT-38 podatnika nie zostanie utworzone."),
            std::string::npos);
  EXPECT_NE(s.Html.find("załącznik PIT/O nie zostanie dołączony do zeznania rocznego PIT-37 podatnika."),
            std::string::npos);
  // The skipped PIT-38 is not listed among the declarations to be created.
  EXPECT_EQ(s.Html.find("<li>zeznanie roczne PIT-38 podatnika</li>"), std::string::npos);
  // The rest is still created, and creation stays enabled.
  EXPECT_TRUE(s.CreateEnabled);
  EXPECT_EQ(Shown(false), std::vector<std::string>{"PIT37_17"});
}

}  // namespace
}  // namespace kv::pit
