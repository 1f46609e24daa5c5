// The definitions built from forms/sources: they load, carry the field names the program writes into
// them, the transfer orders draw their slip behind their fields, and a dump gives their source back; the
// program folder's catalogue holds exactly them, and the test forms (forms/tests/sources) stay out of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "catalogue/FormReports.h"
#include "filled/FormReportData.h"
#include "oxrtool/OxrSource.h"
#include "tools/tests/MetafileRecords.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

std::string Built(const std::string& reportID) { return std::string(KALVOR_FORMS_DIR) + "/" + reportID + ".oxr"; }

TEST(ShippedDefinitions, TheProgramsCatalogueHoldsTheShippedFormsAndNoTestForm) {
  std::set<std::string> sources;
  for (const fs::directory_entry& e : fs::directory_iterator(std::string(KALVOR_SOURCE_DIR) + "/forms/sources"))
    sources.insert(e.path().filename().string());
  ASSERT_TRUE(sources.count("PrzelewX2_1") && sources.count("PrzelewPodatki_2"));
  OXNFormReports catalogue;
  catalogue.SetFormsFolder(KALVOR_PROGRAM_FORMS_DIR);
  catalogue.ScanReports();
  std::set<std::string> listed;
  for (const std::shared_ptr<OXNFormReportInfo>& info : catalogue.GetReports(catalogue.RootCategory(), "", ""))
    listed.insert(info->ReportID);
  EXPECT_EQ(listed, sources);
  // The tests' folder has the fixtures beside the shipped forms.
  EXPECT_TRUE(fs::exists(Built("TestForm_1")));
  EXPECT_FALSE(fs::exists(std::string(KALVOR_PROGRAM_FORMS_DIR) + "/TestForm_1.oxr"));
}

TEST(ShippedDefinitions, TransferOrdersHaveTheirFields) {
  struct Case {
    const char* reportID;
    std::vector<const char*> fields;
  } cases[] = {
      {"PrzelewX2_1",
       {"NazwaOdbiorcy", "RachunekOdbiorcy", "Wplata", "Przelew", "Waluta", "Kwota", "RachunekZleceniodawcy",
        "NazwaZleceniodawcy1", "Tytulem1", "Data"}},
      {"PrzelewPodatki_2",
       {"NazwaOdbiorcy", "RachunekOdbiorcy", "Wplata", "Przelew", "Kwota", "RachunekZleceniodawcy",
        "NazwaZleceniodawcy1", "Data", "ID", "TypID", "Rok", "TypOkresu", "NumerOkresu1", "NumerOkresu2",
        "SymbolFormularza", "Zobowiazanie"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reportID);
    OXNFormReportData form(nullptr);
    form.LoadDefinitionFile(Built(c.reportID));
    EXPECT_EQ(form.ReportID(), c.reportID);
    for (const char* name : c.fields) {
      OXNFormField* f = form.Fields().GetField(name);
      ASSERT_NE(f, nullptr) << name;
      EXPECT_TRUE(f->Stored) << name;
      // The second copy of the order mirrors the first and is not saved.
      OXNFormField* copy = form.Fields().GetField(std::string(name) + "_2");
      ASSERT_NE(copy, nullptr) << name;
      EXPECT_TRUE(copy->IsLinked);
      EXPECT_FALSE(copy->Stored);
    }
    form.Definition().GetPage(0).SetAsString("Kwota", "123,45");
    form.Fields().UpdateLinkedFields(*form.Fields().GetField("Kwota"));
    EXPECT_EQ(form.Definition().GetPage(0).GetAsString("Kwota_2"), "123,45");
  }
}

// The orders print on plain paper: their background draws the slip - a box around every field, a comb
// of MaxLength cells of CharWidth under every comb field (whose characters go one to a cell from the left,
// so no comb spreads its text), and the captions of the official slip.
TEST(ShippedDefinitions, TransferOrdersDrawTheirSlipBehindTheirFields) {
  struct Case {
    const char* reportID;
    std::vector<const char*> captions;
  } cases[] = {
      {"PrzelewX2_1",
       {"nazwa odbiorcy", "nr rachunku odbiorcy", "przelew", "wpłata", "waluta", "kwota", "nr rachunku zleceniodawcy",
        "nazwa zleceniodawcy", "tytułem", "data", "pieczęć, data i podpis(y) zleceniodawcy"}},
      {"PrzelewPodatki_2",
       {"nazwa odbiorcy", "nr rachunku odbiorcy", "przelew", "wpłata", "kwota", "nr rachunku zleceniodawcy",
        "nazwa zleceniodawcy", "typ", "identyfikator uzupełniający", "okres (rok, typ, numer)",
        "symbol formularza lub płatności", "identyfikacja zobowiązania", "data"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reportID);
    OXNFormReportData form(nullptr);
    form.LoadDefinitionFile(Built(c.reportID));
    OXNFormDef& page = form.Definition().GetPage(0);
    const std::vector<uint8_t>& img = page.FormImageBytes();  // decodes the image
    ASSERT_TRUE(page.IsMetafile());
    test::TMetafileRecords m = test::ReadMetafileRecords(img.data() + 1, img.size() - 1);
    ASSERT_TRUE(m.Valid);
    for (const char* caption : c.captions) EXPECT_TRUE(m.HasText(caption)) << caption;
    for (int i = 0; i < page.FieldCount(); ++i) {
      const OXNFormField& f = page.GetField(i);
      SCOPED_TRACE(f.Name);
      const int32_t l = int32_t(f.Left), t = int32_t(f.Top), r = int32_t(f.Right), b = int32_t(f.Bottom);
      EXPECT_LE(r, m.Frame.Right);
      EXPECT_LE(b, m.Frame.Bottom);
      EXPECT_TRUE(f.Transparent);  // the drawing shows through
      if (f.CharWidth != 0) {
        EXPECT_FALSE(f.ExpandSpaces);
        EXPECT_EQ(r - l, f.MaxLength * f.CharWidth);
        EXPECT_TRUE(m.HasRectangle({l, t, r, b}));
        EXPECT_EQ(std::count_if(m.Lines.begin(), m.Lines.end(),
                                [&](const test::TMetafileBox& w) { return w.Top == t && w.Left > l && w.Left < r; }),
                  f.MaxLength - 1);
      } else {
        EXPECT_TRUE(std::any_of(m.Rectangles.begin(), m.Rectangles.end(), [&](const test::TMetafileBox& box) {
          return box.Left <= l && box.Top <= t && box.Right >= r && box.Bottom >= b && box.Right - box.Left < 10000;
        }));
      }
    }
  }
}

TEST(ShippedDefinitions, TestFormDumpsBackToItsSource) {
  fs::path out = fs::temp_directory_path() / ("oxr-shipped-" + std::to_string(::getpid()));
  fs::create_directories(out);
  OXNFormDefinition def;
  def.RawRecords = true;
  def.LoadDefinitionFile(Built("TestForm_1"));
  nlohmann::json dumped = OxrSource::DumpDefinition(def, out.string(), "TestForm_1");
  std::ifstream src(std::string(KALVOR_SOURCE_DIR) + "/forms/tests/sources/TestForm_1/TestForm_1.json");
  EXPECT_EQ(dumped, nlohmann::json::parse(src));
  std::ifstream script(out / "TestForm_1.pas");
  std::string text(std::istreambuf_iterator<char>(script), {});
  EXPECT_NE(text.find("procedure Calc;"), std::string::npos);
  fs::remove_all(out);

  OXNFormReportData form(nullptr);
  form.LoadDefinitionFile(Built("TestForm_1"));
  EXPECT_EQ(form.Definition().AllowedAppendixes.at(0).MaxCount, 2);
  EXPECT_TRUE(form.Fields().GetField("Wariant1")->DBoolean);  // checked by default
  EXPECT_EQ(form.Fields().GetField("Rodzaj")->DInteger, -1);  // no option chosen
  form.Definition().GetPage(0).SetAsString("Rok", "2024");
  EXPECT_EQ(form.Fields().GetContextDate(), EncodeDate(2024, 12, 1));
}

}  // namespace
}  // namespace kv
