// A filled form's e-filing entry: its builder found by the class name its definition carries, the whole
// declaration in one call with the form's authorisation data and the schema folder given, and the program's
// set-up (the "ed" folder, country codes from the definitions database).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/Exceptions.h"
#include "core/Streams.h"
#include "definitions/FormDefinition.h"
#include "efiling/core/DeclarationXMLBuilder.h"
#include "efiling/core/FormXML.h"
#include "efiling/core/HandWrittenBuilders.h"
#include "efiling/core/tests/AuthoredSchemas.h"
#include "efiling/core/tests/TableFields.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "filled/FormStoredValues.h"
#include "forms/tests/TestFields.h"
#include "workspaces/tests/FakeServices.h"

namespace kv {
namespace {

class FormXMLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterXMLBuilders();
    FFolder = std::filesystem::temp_directory_path() /
              ("efiling_formxml_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(FFolder / "ed");
    FForm = testing::MakeDeclarationTestForm(FCatalogue, "PIT37_17");
    OXNFormReportData& f = *FForm;
    f.StoredValues().AddStoredValue("str_KodUrzedu").DString = "1471";
    f.Fields().SetInteger("Rok", 2010);
    f.Fields().SetBoolean("Zlozenie", true);
    f.Fields().SetBoolean("NipSkr1", true);
    f.Fields().SetString("NIP", "800-102-123 45");
    f.Fields().SetString("Imie", "Anna");
    f.Fields().SetString("Nazwisko", "Żak");
    f.Fields().SetDate("DataUrodzenia", EncodeDate(1980, 1, 2));
    f.Fields().SetString("Miejscowosc", "Łódź");
    f.Fields().SetCurrency("P29", 1234.5);
    f.Fields().SetString("P31", "A & <B>");
    f.Setda_PESEL("80010212345");
    f.Setda_ImiePierwsze("Anna");
    f.Setda_Nazwisko("Żak");
    f.Setda_DataUrodzenia(EncodeDate(1980, 1, 2));
    f.Setda_Kwota(45000.5);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(FFolder, ec);
  }
  std::string WriteSchema() {
    const std::string schema = testing::DeclarationSchema(
        "http://example.org/pit37/",
        "<xsd:element name=\"P_29\" type=\"TKwota2\"/>\n<xsd:element name=\"P_31\" type=\"TTekstowy\"/>\n",
        testing::Statement("Pouczenie", "Za uchybienie obowiązkom grozi kara.") +
            testing::Statement("Oswiadczenie", "Oświadczam, że dane są zgodne z prawdą."));
    std::ofstream(FFolder / "ed" / "PIT-37(17)_v1-0.xsd", std::ios::binary) << schema;
    return schema;
  }

  test::TNoAppendixCatalogue FCatalogue;
  std::filesystem::path FFolder;
  std::unique_ptr<OXNFormReportData> FForm;
};

// Lines of a document from the first line that starts with from, up to and with the first that starts with to.
std::string Block(const std::string& xml, const std::string& from, const std::string& to) {
  const size_t start = xml.find(from), end = xml.find(to, start);
  if (start == std::string::npos || end == std::string::npos) return "<none>";
  return xml.substr(start, xml.find("\r\n", end) + 2 - start);
}

TEST_F(FormXMLTest, TheFormFindsItsBuilderByTheClassNameItsDefinitionCarries) {
  EXPECT_EQ(XMLBuilderClassName("PIT37_17"), "TPIT37_17_XMLBuilder");
  ASSERT_NE(FindXMLBuilderClass(*FForm), nullptr);
  EXPECT_EQ(FindXMLBuilderClass(*FForm)->ClassName, "TPIT37_17_XMLBuilder");
  EXPECT_TRUE(XMLBuilderAvailable(*FForm));
  // The class name compares with case; an attachment is never filed alone; a form without a class is not.
  for (const char* reportID : {"pit37_17", "PITB_11", "Faktura_1"}) {
    auto other = testing::MakeDeclarationTestForm(FCatalogue, reportID);
    EXPECT_FALSE(XMLBuilderAvailable(*other)) << reportID;
    try {
      TFormXMLBuilder builder(*other);
      ADD_FAILURE() << reportID;
    } catch (const OXNException& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Formularz ") + reportID + " nie może być wysłany elektronicznie.");
    }
  }
  // The errors of the builder's InitValues escape from making it.
  FForm->StoredValues().AddStoredValue("str_KodUrzedu").DString = "";
  EXPECT_THROW(TFormXMLBuilder builder(*FForm), OXNException);
}

TEST_F(FormXMLTest, OneCallBuildsTheDeclarationWithTheFormsAuthorisationData) {
  const std::string schema = WriteSchema();
  TXMLBuilder::SetSchemaFolder(FFolder / "nowhere");
  TFormXML xml = BuildFormXML(*FForm, FFolder / "ed");
  EXPECT_EQ(TXMLBuilder::SchemaFolder(), FFolder / "nowhere");  // restored after the call
  ASSERT_FALSE(xml.WystapilBlad) << xml.OpisBledu;
  EXPECT_FALSE(xml.QualifiedSignRequired);
  EXPECT_EQ(testing::ValidateXml(xml.Xml, schema), "");
  EXPECT_EQ(Block(xml.Xml, "\t<PozycjeSzczegolowe>", "\t</PozycjeSzczegolowe>"),
            "\t<PozycjeSzczegolowe>\r\n"
            "\t\t<P_29>1234.50</P_29>\r\n"
            "\t\t<P_31>A &amp; &lt;B&gt;</P_31>\r\n"
            "\t</PozycjeSzczegolowe>\r\n");
  EXPECT_EQ(Block(xml.Xml, "\t<podp:DaneAutoryzujace", "\t</podp:DaneAutoryzujace>"),
            "\t<podp:DaneAutoryzujace xmlns:podp=\"http://e-deklaracje.mf.gov.pl/Repozytorium/Definicje/Podpis/\">\r\n"
            "\t\t<podp:PESEL>80010212345</podp:PESEL>\r\n"
            "\t\t<podp:ImiePierwsze>Anna</podp:ImiePierwsze>\r\n"
            "\t\t<podp:Nazwisko>Żak</podp:Nazwisko>\r\n"
            "\t\t<podp:DataUrodzenia>1980-01-02</podp:DataUrodzenia>\r\n"
            "\t\t<podp:Kwota>45000.50</podp:Kwota>\r\n"
            "\t</podp:DaneAutoryzujace>\r\n");
  EXPECT_EQ(testing::ElementText(xml.Xml, "Miejscowosc"), "Łódź");

  // Signed filing: no authorisation block.
  xml = BuildFormXML(*FForm, FFolder / "ed", true);
  ASSERT_FALSE(xml.WystapilBlad) << xml.OpisBledu;
  EXPECT_EQ(xml.Xml.find("DaneAutoryzujace"), std::string::npos);
  EXPECT_EQ(testing::ValidateXml(xml.Xml, schema), "");

  // A failed content check comes back in the result.
  FForm->Setda_DataUrodzenia(0);
  xml = BuildFormXML(*FForm, FFolder / "ed");
  EXPECT_TRUE(xml.WystapilBlad);
  EXPECT_EQ(xml.OpisBledu, "Nie podano daty urodzenia.");

  // A schema folder without the form version's schema raises.
  EXPECT_THROW(BuildFormXML(*FForm, FFolder / "nowhere"), EFOpenError);
  EXPECT_EQ(TXMLBuilder::SchemaFolder(), FFolder / "nowhere");
}

TEST_F(FormXMLTest, TheProgramsSetUpReadsSchemasFromEdAndCountriesFromTheDefinitionsDatabase) {
  const std::string defsPath = (FFolder / "defs.db").string();
  {
    TSQLiteDatabase defs(defsPath);
    defs.Exec("CREATE TABLE kraje (Nazwa TEXT, Kod TEXT, Metoda INTEGER);"
              "INSERT INTO kraje VALUES ('Francja', 'FR', 1), ('Węgry', 'HU', 2), ('Francja', 'XX', 1)");
  }
  test::TFakeApplication app;
  app.DefsPath = defsPath;
  {
    TEFilingSetup setup(FFolder);
    EXPECT_EQ(TXMLBuilder::SchemaFolder(), FFolder / "ed");
    EXPECT_NE(TXMLBuilders::Instance().Get("TPIT37_17_XMLBuilder"), nullptr);
    EXPECT_EQ(TDeklaracja_XMLBuilder::GetKodKraju("Francja"), "");  // no application object
    auto install = InstallWSApplication(&app);
    const std::pair<const char*, const char*> cases[] = {
        {"Francja", "FR"}, {"FRANCJA", "FR"}, {"węgry", "HU"}, {" Polska ", "PL"}, {" Francja", ""}, {"Atlantyda", ""}};
    for (const auto& [name, code] : cases) EXPECT_EQ(TDeklaracja_XMLBuilder::GetKodKraju(name), code) << name;
    EXPECT_EQ(app.DefsOpened, 5);  // the five names not fixed
    EXPECT_EQ(app.DefsClosed, 5);  // closed after each look-up
  }
  auto install = InstallWSApplication(&app);
  EXPECT_EQ(TDeklaracja_XMLBuilder::GetKodKraju("Francja"), "");  // the set-up is gone
}

}  // namespace
}  // namespace kv
