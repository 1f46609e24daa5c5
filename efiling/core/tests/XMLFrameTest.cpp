// The XML frame: the Deklaracja wrapper with the schema's namespaces, the layout, the escaping, the header,
// person and address writers, the attachments and the builder registry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/DateUtils.h"
#include "efiling/core/XMLBuilder.h"
#include "efiling/core/XmlText.h"
#include "efiling/core/tests/TableFields.h"

namespace kv {
namespace {

using testing::TTableFields;

// A test builder with fixed PIT-37 header values, a body given as a callback and a flag marking it
// as an attachment. Its setters expose TXMLBuilder's protected fields so tests can vary them.
class TTestBuilder : public TXMLBuilder {
 public:
  TTestBuilder(IXMLFieldSource& form, std::function<void(TTestBuilder&)> body, bool appendix = false)
      : TXMLBuilder(form), FBody(std::move(body)), FAppendix(appendix) {
    // Also called from the constructor, so the fields hold values before the first build.
    // InitCount counts every call.
    InitValues();
  }
  void InitValues() override {
    FKodFormularza = "PIT-37";
    FKodSystemowy = "PIT-37 (17)";
    FKodPodatku = "PIT";
    FRodzajZobowiazania = "Z";
    FWersjaSchemy = "1-0E";
    FWariantFormularza = "17";
    ++InitCount;
  }
  // A null callback writes nothing, which leaves only the Deklaracja frame.
  void WriteBody() override {
    if (FBody) FBody(*this);
  }
  bool IsAppendix() const override { return FAppendix; }
  // The tests call this from inside the body callback because InitValues runs again on each build
  // and sets these same three fields.
  void SetHeader(std::string kodPodatku, std::string rodzaj, std::string wersja) {
    FKodPodatku = std::move(kodPodatku);
    FRodzajZobowiazania = std::move(rodzaj);
    FWersjaSchemy = std::move(wersja);
  }
  void SetSchema(std::string file) { FPlikSchemy = std::move(file); }
  void RequireQualifiedSign() { FQualifiedSignRequired = true; }
  int InitCount = 0;

 private:
  std::function<void(TTestBuilder&)> FBody;
  bool FAppendix;
};

// A schema folder of its own for each test.
class XMLFrameTest : public ::testing::Test {
 protected:
  // SetSchemaFolder is static, so each test points it at its own folder, named from the process id
  // and the test name, before building.
  void SetUp() override {
    FFolder =
        std::filesystem::temp_directory_path() / ("efiling_frame_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(FFolder);
    TXMLBuilder::SetSchemaFolder(FFolder);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(FFolder, ec);
  }
  void WriteSchema(const std::string& name, const std::string& text) {
    std::ofstream(FFolder / name, std::ios::binary) << text;
  }
  std::filesystem::path FFolder;
};

// Expected output with CRLF line ends and one tab per level. The poz attribute is "P_" plus
// AddNaglowek's eighth argument (10), and the element value is its ninth (1).
const char* const kPit37Header =
    "<Deklaracja>\r\n"
    "\t<Naglowek>\r\n"
    "\t\t<KodFormularza kodSystemowy=\"PIT-37 (17)\" kodPodatku=\"PIT\" rodzajZobowiazania=\"Z\" "
    "wersjaSchemy=\"1-0E\">PIT-37</KodFormularza>\r\n"
    "\t\t<WariantFormularza>17</WariantFormularza>\r\n"
    "\t\t<CelZlozenia poz=\"P_10\">1</CelZlozenia>\r\n"
    "\t\t<Rok>2010</Rok>\r\n"
    "\t\t<KodUrzedu>1471</KodUrzedu>\r\n"
    "\t</Naglowek>\r\n"
    "</Deklaracja>\r\n";

// Building twice gives identical bytes, so a second BuildXML starts from an empty buffer instead
// of appending.
TEST_F(XMLFrameTest, Pit37HeaderComesOutByteForByteAndEveryBuildReadsTheFormAgain) {
  TTableFields form;
  TTestBuilder builder(form, [](TTestBuilder& b) { b.AddNaglowek("1471", 2010, "", "", 0, 0, false, 10, 1, 0, 0); });
  builder.BuildXML();
  EXPECT_EQ(builder.Xml(), kPit37Header);
  EXPECT_FALSE(builder.WystapilBlad());
  builder.BuildXML();
  EXPECT_EQ(builder.Xml(), kPit37Header);
  EXPECT_EQ(builder.InitCount, 3);  // the constructor and each build
}

TEST_F(XMLFrameTest, EmptyBodyGivesTwoLines) {
  TTableFields form;
  TTestBuilder builder(form, nullptr);
  builder.BuildXML();
  EXPECT_EQ(builder.Xml(), "<Deklaracja>\r\n</Deklaracja>\r\n");
}

TEST_F(XMLFrameTest, HeaderVariantsFollowTheirConditions) {
  TTableFields form;
  struct Case {
    std::string kodPodatku, rodzaj, wersja;
    bool celPoPozycjach;
    int celPoz, miesiac, kwartal;
    TDateTime od, doo;
    std::string expected;
  };
  const TDateTime jan1 = EncodeDate(2010, 1, 1), dec31 = EncodeDate(2010, 12, 31);
  const std::vector<Case> cases = {
      // Neither tax code nor obligation kind but a version: two spaces before wersjaSchemy.
      {"", "", "1-0E", false, 0, 0, 0, 0, 0,
       "<KodFormularza kodSystemowy=\"PIT-37 (17)\"  wersjaSchemy=\"1-0E\">PIT-37</KodFormularza>|"
       "<WariantFormularza>17</WariantFormularza>|<CelZlozenia>1</CelZlozenia>|<Rok>2010</Rok>|"},
      // Nothing after the system code: a space before ">"; the purpose after the period when asked.
      {"", "", "", true, 0, 3, 0, jan1, dec31,
       "<KodFormularza kodSystemowy=\"PIT-37 (17)\" >PIT-37</KodFormularza>|"
       "<WariantFormularza>17</WariantFormularza>|<Rok>2010</Rok>|<Miesiac>3</Miesiac>|"
       "<OkresOd poz=\"P_4\">2010-01-01</OkresOd>|<OkresDo poz=\"P_5\">2010-12-31</OkresDo>|"
       "<CelZlozenia>1</CelZlozenia>|"},
      {"VAT", "", "", false, 7, 0, 2, 0, 0,
       "<KodFormularza kodSystemowy=\"PIT-37 (17)\" kodPodatku=\"VAT\" >PIT-37</KodFormularza>|"
       "<WariantFormularza>17</WariantFormularza>|<CelZlozenia poz=\"P_7\">1</CelZlozenia>|<Rok>2010</Rok>|"
       "<Kwartal>2</Kwartal>|"},
  };
  // Each case gets a fresh builder. The body captures c by reference, which stays valid because
  // BuildXML runs within the same iteration.
  for (const Case& c : cases) {
    TTestBuilder builder(form, [&](TTestBuilder& b) {
      b.SetHeader(c.kodPodatku, c.rodzaj, c.wersja);
      b.AddNaglowek("0202", 2010, "5", "4", c.doo, c.od, c.celPoPozycjach, c.celPoz, 1, c.kwartal, c.miesiac);
    });
    builder.BuildXML();
    const std::string flat = builder.Xml();
    // Compare the lines between the Naglowek tags without their indentation.
    std::string inner;
    // The window runs from KodFormularza up to KodUrzedu, so the office code "0202" is left out.
    // Tabs and LFs are dropped and each CR becomes "|"; for example, "\t\t<Rok>2010</Rok>\r\n"
    // becomes "<Rok>2010</Rok>|".
    size_t pos = flat.find("<KodFormularza");
    const size_t end = flat.find("<KodUrzedu>");
    for (char ch : flat.substr(pos, end - pos)) {
      if (ch == '\t' || ch == '\n') continue;
      inner += ch == '\r' ? '|' : ch;
    }
    EXPECT_EQ(inner, c.expected);
  }
}

// The default xmlns and xmlns:etd are carried onto Deklaracja, but xmlns:xsd and targetNamespace
// are not. With an etd prefix declared, the person block's elements take that prefix.
TEST_F(XMLFrameTest, NamespacesAreCopiedFromTheSchema) {
  WriteSchema("PIT-37(17)_v1-0E.xsd",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns=\"http://example.org/pit37/\" "
              "xmlns:etd=\"http://example.org/etd/\" targetNamespace=\"http://example.org/pit37/\">\n"
              "</xsd:schema>\n");
  TTableFields form;
  // The NIP "525-000 11 22" is stripped of dashes and spaces to 5250001122.
  TTestBuilder builder(form, [](TTestBuilder& b) { b.AddOsobaNiefizyczna("525-000 11 22", "Firma", false, "0123"); });
  builder.SetSchema("PIT-37(17)_v1-0E.xsd");
  builder.SetAddNamespaces(true);
  builder.BuildXML();
  EXPECT_EQ(builder.Xml(),
            "<Deklaracja xmlns=\"http://example.org/pit37/\" xmlns:etd=\"http://example.org/etd/\">\r\n"
            "\t<etd:OsobaNiefizyczna>\r\n"
            "\t\t<etd:NIP>5250001122</etd:NIP>\r\n"
            "\t\t<etd:PelnaNazwa>Firma</etd:PelnaNazwa>\r\n"
            "\t\t<etd:REGON>0123</etd:REGON>\r\n"
            "\t</etd:OsobaNiefizyczna>\r\n"
            "</Deklaracja>\r\n");
}

// With namespaces requested, three cases each throw instead of setting the error flag: no schema
// name, a schema whose xsd prefix is bound to another namespace, and a missing file.
TEST_F(XMLFrameTest, SchemaErrorsStopTheBuild) {
  WriteSchema("bad.xsd", "<xsd:schema xmlns:xsd=\"other\">\n</xsd:schema>\n");
  TTableFields form;
  TTestBuilder builder(form, nullptr);
  builder.SetAddNamespaces(true);
  try {
    builder.BuildXML();
    FAIL() << "no schema file name";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Nie podano pliku schemy.");
  }
  builder.SetSchema("bad.xsd");
  try {
    builder.BuildXML();
    FAIL() << "schema without the expected opening";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Błąd w pliku schematu: bad.xsd");
  }
  builder.SetSchema("missing.xsd");
  EXPECT_THROW(builder.BuildXML(), EFOpenError);
}

// Text from the books is escaped as it is written and keeps its UTF-8 letters; the document parses and
// validates, and the value reads back as entered.
TEST_F(XMLFrameTest, ValuesWithMarkupAndPolishLettersRoundTrip) {
  // The text holds every markup character, an already escaped entity, and a closing tag followed
  // by a new element. Escaping must turn all of it into text, so no Wstrzyk element appears and
  // the value reads back unchanged, "&amp;" included.
  const std::string nasty = "Zakład \"Żółć\" & <Syn> 'ęą' &amp; </Nazwa><Wstrzyk>1";
  TTableFields form;
  form.Set("Nazwa", TTableFields::Text(nasty));
  TTestBuilder builder(form, [](TTestBuilder& b) { b.AddString("Nazwa", "Nazwa"); });
  builder.BuildXML();
  const std::string schema =
      "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
      "<xsd:element name=\"Deklaracja\"><xsd:complexType><xsd:sequence>"
      "<xsd:element name=\"Nazwa\" type=\"xsd:string\"/>"
      "</xsd:sequence></xsd:complexType></xsd:element></xsd:schema>";
  EXPECT_EQ(testing::ValidateXml(builder.Xml(), schema), "");
  EXPECT_EQ(testing::ElementText(builder.Xml(), "Nazwa"), nasty);
  EXPECT_EQ(testing::ElementText(builder.Xml(), "Wstrzyk"), "<none>");
}

TEST_F(XMLFrameTest, PersonBlockStripsTaxNumbersAndRefusesAMissingBirthDate) {
  TTableFields form;
  const TDateTime born = EncodeDate(1970, 5, 17);
  TTestBuilder both(form, [&](TTestBuilder& b) {
    // Dashes and spaces are removed from the NIP, and the PESEL is trimmed of its blanks.
    b.AddOsobaFizyczna("123-45 67 890", "Jan", false, born, " 70051712345 ", "Kowalski");
  });
  both.BuildXML();
  EXPECT_EQ(both.Xml(),
            "<Deklaracja>\r\n\t<OsobaFizyczna>\r\n\t\t<NIP>1234567890</NIP>\r\n\t\t<ImiePierwsze>Jan</ImiePierwsze>\r\n"
            "\t\t<Nazwisko>Kowalski</Nazwisko>\r\n\t\t<DataUrodzenia>1970-05-17</DataUrodzenia>\r\n"
            "\t\t<PESEL>70051712345</PESEL>\r\n\t</OsobaFizyczna>\r\n</Deklaracja>\r\n");

  TTestBuilder either(
      form, [&](TTestBuilder& b) { b.AddOsobaFizyczna(" - ", "Jan", true, born, "70051712345", "Kowalski"); });
  // In PESEL-or-NIP mode, the NIP " - " strips to nothing. The output then has no OsobaFizyczna
  // wrapper and no NIP, with PESEL written first.
  either.SetPeselLubNIP(true);
  either.BuildXML();
  EXPECT_EQ(either.Xml(),
            "<Deklaracja>\r\n\t<PESEL>70051712345</PESEL>\r\n\t<ImiePierwsze>Jan</ImiePierwsze>\r\n"
            "\t<Nazwisko>Kowalski</Nazwisko>\r\n\t<DataUrodzenia>1970-05-17</DataUrodzenia>\r\n</Deklaracja>\r\n");

  // A zero birth date sets the error. The "1899" check makes sure that zero date was not formatted
  // into the output anyway.
  TTestBuilder noDate(form, [](TTestBuilder& b) { b.AddOsobaFizyczna("1234567890", "Jan", false, 0, "", "Kowalski"); });
  noDate.BuildXML();
  EXPECT_TRUE(noDate.WystapilBlad());
  EXPECT_EQ(noDate.OpisBledu(), "Nie podano daty urodzenia.");
  EXPECT_EQ(noDate.Xml().find("1899"), std::string::npos);
}

TEST_F(XMLFrameTest, AddressBlocks) {
  TTableFields form;
  TTestBuilder builder(form, [](TTestBuilder& b) {
    // The empty arguments produce no element, so there is no Ulica or NrLokalu. The writer adds
    // KodKraju PL and rodzajAdresu RAD on its own.
    b.AddAdresZamieszkaniaSiedziby("MAZOWIECKIE", "Warszawa", "Warszawa", "00-001", "Warszawa", "", "5", "", "Bemowo");
  });
  builder.SetAddNamespaces(true);
  builder.SetSchema("x.xsd");
  // The schema is written after SetSchema but before BuildXML, so it is read at build time. It is
  // never closed, yet its opening tag is enough to supply the namespaces. Only AdresPol and its
  // children take the etd prefix.
  WriteSchema("x.xsd",
              "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:etd=\"e\" targetNamespace=\"t\">");
  builder.BuildXML();
  EXPECT_EQ(builder.Xml(),
            "<Deklaracja xmlns:etd=\"e\">\r\n"
            "\t<AdresZamieszkaniaSiedziby rodzajAdresu=\"RAD\">\r\n"
            "\t\t<etd:AdresPol>\r\n"
            "\t\t\t<etd:KodKraju>PL</etd:KodKraju>\r\n"
            "\t\t\t<etd:Wojewodztwo>MAZOWIECKIE</etd:Wojewodztwo>\r\n"
            "\t\t\t<etd:Powiat>Warszawa</etd:Powiat>\r\n"
            "\t\t\t<etd:Gmina>Bemowo</etd:Gmina>\r\n"
            "\t\t\t<etd:NrDomu>5</etd:NrDomu>\r\n"
            "\t\t\t<etd:Miejscowosc>Warszawa</etd:Miejscowosc>\r\n"
            "\t\t\t<etd:KodPocztowy>00-001</etd:KodPocztowy>\r\n"
            "\t\t\t<etd:Poczta>Warszawa</etd:Poczta>\r\n"
            "\t\t</etd:AdresPol>\r\n"
            "\t</AdresZamieszkaniaSiedziby>\r\n"
            "</Deklaracja>\r\n");
}

// Attachments: built by their own registered builders, one Zalaczniki element, FirstOnly, and an
// attachment's failed check carried to the declaration.
TEST_F(XMLFrameTest, AttachmentsAreBuiltByTheirOwnBuilders) {
  // The registry is process-wide and keeps its entries across tests. The static flag therefore
  // registers the attachment builder once per process, even when the test is repeated.
  static bool registered = false;
  if (!registered) {
    registered = true;
    TXMLBuilders::Instance().Register(
        {"TZALTEST_1_XMLBuilder", true, [](IXMLFieldSource& f) -> std::unique_ptr<TXMLBuilder> {
           return std::make_unique<TTestBuilder>(
               f,
               [](TTestBuilder& b) {
                 const std::string n = b.Form().Field("N").Text;
                 if (n == "zly") {
                   b.SetBlad("Błędna nazwa kraju w PIT/O");
                   return;
                 }
                 b.AddLine("<Zal>");
                 b.AddString("N", "N");
                 b.AddLine("</Zal>");
               },
               true);
         }});
  }
  TTableFields form;
  // Two ZALTEST_1 appendixes sit around an INNY one, and only the ZALTEST_1 ones appear in the
  // output.
  form.AddAppendix("ZALTEST_1").Set("N", TTableFields::Text("a"));
  form.AddAppendix("INNY");
  form.AddAppendix("ZALTEST_1").Set("N", TTableFields::Text("b"));
  auto body = [](bool firstOnly) {
    return [firstOnly](TTestBuilder& b) {
      b.AddZalaczniki("ZALTEST_1", firstOnly);
      b.CloseZalaczniki();
      // The second CloseZalaczniki adds no second closing tag, as the expected output shows.
      b.CloseZalaczniki();
    };
  };
  TTestBuilder all(form, body(false));
  all.BuildXML();
  EXPECT_EQ(all.Xml(),
            "<Deklaracja>\r\n\t<Zalaczniki>\r\n\t\t<Zal>\r\n\t\t\t<N>a</N>\r\n\t\t</Zal>\r\n\t\t<Zal>\r\n"
            "\t\t\t<N>b</N>\r\n\t\t</Zal>\r\n\t</Zalaczniki>\r\n</Deklaracja>\r\n");
  // HasAppendix matches by report ID, so INNY counts even though nothing was written for it.
  EXPECT_TRUE(all.HasAppendix("INNY"));
  EXPECT_FALSE(all.HasAppendix("BRAK"));

  TTestBuilder first(form, body(true));
  first.BuildXML();
  EXPECT_EQ(first.Xml(),
            "<Deklaracja>\r\n\t<Zalaczniki>\r\n\t\t<Zal>\r\n\t\t\t<N>a</N>\r\n\t\t</Zal>\r\n\t</Zalaczniki>\r\n"
            "</Deklaracja>\r\n");

  // A fourth appendix is added to the same form. Its failure becomes the declaration's error with
  // the message passed through unchanged, and the document is still closed.
  form.AddAppendix("ZALTEST_1").Set("N", TTableFields::Text("zly"));
  TTestBuilder failing(form, body(false));
  failing.BuildXML();
  EXPECT_TRUE(failing.WystapilBlad());
  EXPECT_EQ(failing.OpisBledu(), "Błędna nazwa kraju w PIT/O");
  EXPECT_NE(failing.Xml().find("</Deklaracja>\r\n"), std::string::npos);
}

TEST_F(XMLFrameTest, RegistryLookupIsExactAndSignModeFollowsTheRequirement) {
  // A null factory is accepted, and Get compares names case-sensitively.
  TXMLBuilders::Instance().Register({"TREGTEST_17_XMLBuilder", false, nullptr});
  EXPECT_NE(TXMLBuilders::Instance().Get("TREGTEST_17_XMLBuilder"), nullptr);
  EXPECT_EQ(TXMLBuilders::Instance().Get("tREGTEST_17_XMLBuilder"), nullptr);
  EXPECT_EQ(TXMLBuilders::Instance().Get("TBRAK_XMLBuilder"), nullptr);

  TTableFields form;
  TTestBuilder builder(form, nullptr);
  EXPECT_FALSE(builder.QualifiedSignMode());
  builder.SetQualifiedSignMode(true);
  EXPECT_TRUE(builder.QualifiedSignMode());
  // Once a qualified signature is required, switching the mode off has no effect.
  builder.RequireQualifiedSign();
  builder.SetQualifiedSignMode(false);
  EXPECT_TRUE(builder.QualifiedSignMode());
}

}  // namespace
}  // namespace kv
