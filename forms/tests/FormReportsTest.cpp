// The form catalogue: scans of the forms folder (duplicate ReportIDs, versions of a family, foreign and
// vanished files), category membership and search, superseded definitions, making filled forms, the
// version-1 stream reader and the global values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "catalogue/FormReports.h"
#include "engine/OXNExcept.h"
#include "forms/tests/FormsFixture.h"
#include "vx/VXLibBytes.h"

namespace kv {
namespace {

using test::Header;
using test::WriteDefinition;

class FormReportsTest : public ::testing::Test {
 protected:
  FormReportsTest() {
    FReports.SetFormsFolder(FFolder.Path().string());
    // The files are registered in the order of their names: the registry (and every list) keeps it.
  // The sections the domain model builds: a company section with one subsection.
    TReportCategory& firma = FReports.RootCategory().AddChild(std::make_unique<TReportCategory>("FIRMA", "Firma"));
    firma.AddChild(std::make_unique<TReportCategory>("FIRMA\\VAT", "VAT"));
    FReports.RootCategory().AddChild(std::make_unique<TReportCategory>("PLACE", "Płace"));
  }

  void Write(const std::string& file, const TReportFileHeader& h) { WriteDefinition(FFolder.File(file), h); }

  std::vector<std::string> Listed(const std::string& category, const std::string& root,
                                  const std::string& search = {}) {
    const TReportCategory* c = category == "ROOT" ? &FReports.RootCategory() : FReports.GetCategory(category);
    std::vector<std::string> ids;
    for (const auto& r : FReports.GetReports(*c, root, search)) ids.push_back(r->ReportID);
    return ids;
  }

  test::TTempFolder FFolder;
  OXNFormReports FReports;
};

TEST_F(FormReportsTest, TheLaterModificationDateWinsWhateverTheScanOrder) {
  struct Case {
    TDateTime first, second;  // modification dates of a.oxr and b.oxr
    const char* winner;
  } cases[] = {{10, 20, "b"}, {20, 10, "a"}, {15, 15, "b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.winner);
    TReportFileHeader a = Header("PIT_1", "PIT", 1, c.first), b = Header("PIT_1", "PIT", 1, c.second);
    a.ReportSymbol = "a";
    b.ReportSymbol = "b";
    Write("a.oxr", a);
    Write("b.oxr", b);
    FReports.ScanReports();
    ASSERT_EQ(FReports.Count(), 1);
    EXPECT_EQ(FReports.Get("PIT_1")->Symbol, c.winner);
    EXPECT_EQ(FReports.Get("PIT_1")->FileName, FFolder.File(std::string(c.winner) + ".oxr"));
  }
  // The newer file is replaced by an older one: the next scan registers the older file rather than drop
  // the definition because its record remembers a later date.
  std::filesystem::remove(FFolder.File("a.oxr"));
  Write("b.oxr", Header("PIT_1", "PIT", 1, 5));
  FReports.ScanReports();
  ASSERT_NE(FReports.Get("PIT_1"), nullptr);
  EXPECT_EQ(FReports.Get("PIT_1")->ModificationDate, 5);
}

TEST_F(FormReportsTest, OnlyTheHighestVersionsOfAFamilyAreCurrent) {
  Write("v1.oxr", Header("VAT7_1", "VAT7", 1));
  Write("v2a.oxr", Header("VAT7_2", "VAT7", 2));
  Write("v2b.oxr", Header("VAT7_2K", "VAT7", 2));
  // Definitions without a family form one family among themselves.
  Write("e1.oxr", Header("E_1", "", 1));
  Write("e3.oxr", Header("E_3", "", 3));
  // Foreign and unreadable files are skipped.
  std::ofstream(FFolder.File("foreign.oxr")) << "not a definition";
  std::ofstream(FFolder.File("notes.txt")) << "ignored";
  FReports.ScanReports();
  EXPECT_EQ(FReports.Count(), 5);
  std::map<std::string, bool> expected = {
      {"VAT7_1", false}, {"VAT7_2", true}, {"VAT7_2K", true}, {"E_1", false}, {"E_3", true}};
  for (const auto& [id, current] : expected) EXPECT_EQ(FReports.Get(id)->IsCurrent, current) << id;
  EXPECT_EQ(FReports.Get("vat7_1"), nullptr);  // ReportIDs are case-sensitive
}

// A filled form points to its catalogue record; a rescan after the definition file was removed drops the
// record from the registry, and the form must not be left with a dangling record.
TEST_F(FormReportsTest, AFormKeepsItsRecordWhenItsFileVanishes) {
  Write("stay.oxr", Header("STAY_1", "STAY", 1));
  Write("gone.oxr", Header("GONE_1", "GONE", 1));
  FReports.ScanReports();
  std::shared_ptr<OXNFormReportInfo> stay = FReports.Get("STAY_1");
  std::unique_ptr<OXNFormReportData> form = FReports.GetInstance("GONE_1", "", nullptr);

  std::filesystem::remove(FFolder.File("gone.oxr"));
  FReports.ScanReports();
  EXPECT_EQ(FReports.Count(), 1);
  EXPECT_EQ(FReports.Get("GONE_1"), nullptr);
  EXPECT_EQ(FReports.Get("STAY_1"), stay);  // a record still present keeps its identity
  ASSERT_NE(form->ReportInfo(), nullptr);
  EXPECT_EQ(form->ReportInfo()->Symbol, "GONE_1");
  EXPECT_FALSE(form->ReportInfo()->DataFileFound);
  EXPECT_THROW(FReports.GetInstance("GONE_1", "", nullptr), TUnknownForm);

  // The file comes back: a new record, the form keeps its own.
  Write("gone.oxr", Header("GONE_1", "GONE", 2));
  FReports.ScanReports();
  EXPECT_EQ(FReports.Get("GONE_1")->Version, 2);
  EXPECT_EQ(form->ReportInfo()->Version, 1);
}

TEST_F(FormReportsTest, CategoriesListTheirFormsAndTheFormsBelowThem) {
  Write("vat.oxr", Header("VAT7_1", "VAT7", 1, 1, "FIRMA\\VAT", "Deklaracja VAT-7"));
  Write("vat2.oxr", Header("VAT7_2", "VAT7", 2, 1, "FIRMA\\VAT", "Deklaracja VAT-7 (wersja 2)"));
  Write("pit.oxr", Header("PIT4_1", "PIT4", 1, 1, "PLACE", "Deklaracja PIT-4"));
  Write("odd.oxr", Header("ODD_1", "ODD", 1, 1, "NIEZNANA\\SEKCJA", "Formularz bez kategorii"));
  FReports.ScanReports();

  EXPECT_TRUE(FReports.GetCategory("FIRMA\\VAT")->Used());
  EXPECT_TRUE(FReports.GetCategory("FIRMA")->Used());  // ancestors too
  // A form whose category the tree lacks lies in the root and shows in every list.
  struct Case {
    const char* category;
    const char* root;
    std::vector<std::string> ids;
  } cases[] = {
      {"FIRMA\\VAT", "", {"ODD_1", "VAT7_1", "VAT7_2"}},
      {"FIRMA", "", {"ODD_1", "VAT7_1", "VAT7_2"}},
      {"FIRMA", "ROOTCUR", {"ODD_1", "VAT7_2"}},
      {"FIRMA", "ROOTOBS", {"ODD_1", "VAT7_1"}},
      {"PLACE", "ROOTCUR", {"ODD_1", "PIT4_1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Listed(c.category, c.root), c.ids) << c.category << " " << c.root;
  // The search ignores case, Polish letters included.
  EXPECT_EQ(Listed("FIRMA", "", "WERSJA"), std::vector<std::string>{"VAT7_2"});
  EXPECT_EQ(Listed("FIRMA", "", "bez kategorii"), std::vector<std::string>{"ODD_1"});

  // The update manifest marks a current file obsolete: it moves to the superseded list until the next scan.
  struct TManifest : IUpdateManifest {
    bool FileObsolete(const std::string& fileName) const override { return fileName == "vat2.oxr"; }
  } manifest;
  FReports.UpdateReportsObsoleteFlag(&manifest);
  EXPECT_EQ(Listed("FIRMA\\VAT", "ROOTCUR"), std::vector<std::string>{"ODD_1"});
  EXPECT_EQ(Listed("FIRMA\\VAT", "ROOTOBS"), (std::vector<std::string>{"ODD_1", "VAT7_1", "VAT7_2"}));
  FReports.ScanReports();
  EXPECT_TRUE(FReports.Get("VAT7_2")->IsCurrent);

  EXPECT_TRUE(FReports.IsInCategory("PIT4_1", *FReports.GetCategory("PLACE"), ""));
  try {
    FReports.IsInCategory("BRAK", FReports.RootCategory(), "");
    FAIL();
  } catch (const TUnknownForm& e) {
    EXPECT_STREQ(e.what(), "OXNFormReports.IsInCategory: nieznany typ formularza - program nie może odszukać pliku "
                           "definicji formularza: \"BRAK\".");
  }
}

TEST_F(FormReportsTest, GetInstanceMakesAFormOfTheRecordInItsCategory) {
  TReportFileHeader h = Header("PIT4_1", "PIT4", 1, 1, "PLACE\\Deklaracje\r\nFIRMA");
  WriteDefinition(FFolder.File("pit.oxr"), h, {{"Kwota", kFieldTypeCurrency}});
  FReports.ScanReports();
  auto form = FReports.GetInstance("PIT4_1", "", nullptr);
  EXPECT_EQ(form->ReportID(), "PIT4_1");
  EXPECT_EQ(form->InstanceCategory, "PLACE");
  EXPECT_NE(form->Fields().GetField("Kwota"), nullptr);
  EXPECT_EQ(form->GetFullCategoryString("FIRMA"), "FIRMA");
  EXPECT_EQ(FReports.GetInstance("PIT4_1", "FIRMA\\X", nullptr)->InstanceCategory, "FIRMA");
  try {
    FReports.GetInstance("PIT5_1", "", nullptr);
    FAIL();
  } catch (const TUnknownForm& e) {
    EXPECT_STREQ(e.what(), "OXNFormReports.GetInstance: nieznany typ formularza - program nie może odszukać pliku "
                           "definicji formularza: \"PIT5_1\".");
  }
}

TEST_F(FormReportsTest, AVersionOneStreamOpensAsAFormOfItsDefinition) {
  WriteDefinition(FFolder.File("old.oxr"), Header("OLD_1", "OLD", 1), {{"Nazwa", kFieldTypeString}});
  FReports.ScanReports();
  // "OXRD", the ReportID, description, date, year, month, one page of one entry (shown values only).
  TMemoryStream s;
  s.WriteBuffer("XXOXRD", 6);  // the stream is read from where it stands
  VXLib::StreamWriteAnsiString(s, "OLD_1");
  VXLib::StreamWriteAnsiString(s, "stary");
  s.WriteValue<double>(40000);
  s.WriteValue<uint16_t>(2009);
  s.WriteValue<uint16_t>(5);
  s.WriteValue<int32_t>(1);
  s.WriteValue<int32_t>(1);
  VXLib::StreamWriteAnsiString(s, "Nazwa");
  VXLib::StreamWriteAnsiString(s, "Żółw");
  s.WriteValue<int64_t>(0);
  s.WriteValue<double>(0);
  s.WriteValue<uint8_t>(0);
  s.WriteValue<double>(0);
  s.WriteValue<int32_t>(0);
  s.WriteValue<uint8_t>(1);
  s.SetPosition(2);
  auto form = FReports.LoadReport(s, nullptr);
  EXPECT_EQ(form->Description(), "stary");
  EXPECT_EQ(form->Fields().GetField("Nazwa")->EDString, "Żółw");
  EXPECT_EQ(form->Year(), 2009);

  TMemoryStream other;
  other.WriteBuffer("OXR6", 4);
  other.SetPosition(0);
  EXPECT_THROW(
      {
        try {
          FReports.LoadReport(other, nullptr);
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "Nieprawidłowy nagłówek.");
          throw;
        }
      },
      Exception);
}

TEST_F(FormReportsTest, GlobalValuesAreTypedByTheirNames) {
  EXPECT_EQ(FReports.GetGlobalValueDouble("gint_Licznik"), 0);  // created as an integer
  ASSERT_NE(FReports.GetGlobalValue("GINT_LICZNIK"), nullptr);
  EXPECT_EQ(FReports.GetGlobalValue("GINT_LICZNIK")->FieldType, kFieldTypeInteger);
  FReports.SetGlobalValueAsVariant("GINT_Licznik", Variant("12"));
  EXPECT_EQ(FReports.GetGlobalValueAsVariant("Gint_licznik").AsInteger(), 12);
  struct Case {
    const char* name;
    uint8_t type;
  } cases[] = {{"GSTR_A", kFieldTypeString},  {"GDBL_A", kFieldTypeDouble}, {"GBOL_A", kFieldTypeBoolean},
               {"GCUR_A", kFieldTypeCurrency}, {"GDAT_A", kFieldTypeDate},  {"X_A", kFieldTypeNone}};
  for (const Case& c : cases) EXPECT_EQ(FReports.AddGlobalValue(c.name).FieldType, c.type) << c.name;
  FReports.SetGlobalValueAsVariant("GBOL_A", Variant("-1"));
  EXPECT_TRUE(FReports.GetGlobalValueBoolean("GBOL_A"));
  try {
    FReports.GetGlobalValueAsVariant("X_A");
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNFormReportData.SetGlobalValue: zmienna nie zainicjowana.");
  }
  try {
    FReports.SetGlobalValueAsVariant("GDBL_A", Variant("abc"));
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNFormReportData.SetStoredValueAsVariant: błąd konwersji.");
  }
  FReports.DeleteGlobalValue("gstr_a");
  EXPECT_FALSE(FReports.GlobalValueExists("GSTR_A"));
}

}  // namespace
}  // namespace kv
