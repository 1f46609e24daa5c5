// The annual PIT, PIT-4R and PIT-11 declarations and the attachments written from their schema: golden
// documents compared byte for byte and validated with libxml2 against authored schemas of the authority's
// shape, the content checks with their messages, and the registration order of all builder classes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "efiling/core/AttachmentBuilders.h"
#include "efiling/core/DeclarationBuilders.h"
#include "efiling/core/HandWrittenBuilders.h"
#include "efiling/core/tests/AuthoredSchemas.h"
#include "efiling/core/tests/TableFields.h"

namespace kv {
namespace {

using testing::DeclarationSchema;
using testing::Statement;
using testing::TTableFields;

// Runs the declaration and attachment builders, looked up by class name in the registry and fed
// from TTableFields forms, and checks what they write. Each test first writes the schema files the
// builder needs into its own folder, which SetUp registers as the schema folder; only then does it
// build. The results are compared byte for byte or by slices against golden text and validated
// with testing::ValidateXml. Failed content checks are read back through WystapilBlad and
// OpisBledu. The entities &quot; in this statement's text become plain quotes once the schema is
// parsed, and the builders write them back as &quot;, as the golden PIT-37 shows, so the
// enumeration still matches.
const std::string kPouczenie = Statement("Pouczenie", "Za uchybienie &quot;obowiązkom&quot; grozi kara.");
const std::string kOswiadczenie = Statement("Oswiadczenie", "Oświadczam, że dane są zgodne z prawdą.");
// The target namespace shared by the PIT-37, PIT-36, PIT-36L and PIT-11 (19) schemas here; the
// PIT-37 golden root repeats it as its default xmlns.
const char* const kPit37Ns = "http://example.org/pit37/";

// An attachment's positions schema: one position P_1 of the given type.
std::string AttachmentSchema(const char* type) {
  // No target namespace: the schema is written only under the attachment file names the builders
  // look up, and P_1's type (TKwotaC or TTekstowy) matches the amount or text each test puts in
  // position "1".
  return std::string("<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
                     "<xsd:element name=\"PozycjeSzczegolowe\">\n<xsd:complexType>\n<xsd:sequence>\n"
                     "<xsd:element name=\"P_1\" type=\"") +
         type + "\"/>\n</xsd:sequence>\n</xsd:complexType>\n</xsd:element>\n</xsd:schema>\n";
}

// Every test gets a folder named from the process id and the test name, so tests and parallel runs
// never read each other's schema files.
class DeclarationBuildersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fills the builder registry that Make and TXMLBuilders::Instance() read; this has to come
    // before any lookup.
    RegisterXMLBuilders();
    FFolder = std::filesystem::temp_directory_path() /
              ("efiling_decl_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(FFolder);
    // Builders take their schema files from here, so each test sees only the files it has written
    // itself.
    TXMLBuilder::SetSchemaFolder(FFolder);
  }
  void TearDown() override {
    // The error_code overload reports a failed removal in ec instead of throwing from TearDown.
    std::error_code ec;
    std::filesystem::remove_all(FFolder, ec);
  }
  void Write(const std::string& name, const std::string& text) {
    // Binary mode writes the schema's "\n" line ends as they are.
    std::ofstream(FFolder / name, std::ios::binary) << text;
  }
  // A taxpayer by XML name ("Podatnik." or "Małżonek.") with an address.
  static void Person(TTableFields& form, const std::string& prefix, const std::string& id, const char* surname) {
    // Fields are set by XML name, the prefix joined to the element name. The Podatnik NIP's dashes
    // are dropped on output: "525-000-11-22" becomes 5250001122 in the PIT-36 attachments.
    form.X(prefix + "NIP", TTableFields::Text(id))
        .X(prefix + "PESEL", TTableFields::Text(""))
        .X(prefix + "ImiePierwsze", TTableFields::Text("Anna"))
        .X(prefix + "Nazwisko", TTableFields::Text(surname))
        .X(prefix + "DataUrodzenia", TTableFields::Date(EncodeDate(1980, 1, 2)));
    // Ulica and NrLokalu are left empty; the PIT-37 golden then has no etd:Ulica or etd:NrLokalu,
    // so empty address parts are left out rather than written as empty elements.
    const std::pair<const char*, const char*> address[] = {
        {"Wojewodztwo", "MAZOWIECKIE"}, {"Powiat", "Warszawa"}, {"Gmina", "Bemowo"},
        {"Ulica", ""},                  {"NrDomu", "5"},        {"NrLokalu", ""},
        {"Miejscowosc", "Warszawa"},    {"KodPocztowy", "00-001"}, {"Poczta", "Warszawa"}};
    for (const auto& [field, value] : address) form.X(prefix + field, TTableFields::Text(value));
  }
  // The PESEL carries surrounding spaces that the output drops (80010212345), and Kwota 45000.5
  // comes out with two decimals as 45000.50.
  static TDaneAutoryzujace Dane() {
    TDaneAutoryzujace dane;
    dane.PESEL = " 80010212345 ";
    dane.ImiePierwsze = "Anna";
    dane.Nazwisko = "Żak";
    dane.DataUrodzenia = EncodeDate(1980, 1, 2);
    dane.Kwota = 45000.5;
    return dane;
  }
  // The lookup uses the exact class name; the last test shows that a name differing only in case
  // is not found.
  std::unique_ptr<TXMLBuilder> Make(const char* className, IXMLFieldSource& form) {
    const TXMLBuilderClass* cls = TXMLBuilders::Instance().Get(className);
    EXPECT_NE(cls, nullptr) << className;
    return cls->Create(form);
  }
  std::filesystem::path FFolder;
};

// P_30 is optional. The PIT-37 test puts 0 at "30" and its golden has no P_30, which this
// minOccurs="0" permits.
const std::string kPit37Positions =
    "<xsd:element name=\"P_29\" type=\"TKwota2\"/>\n"
    "<xsd:element name=\"P_30\" type=\"TKwotaC\" minOccurs=\"0\"/>\n"
    "<xsd:element name=\"P_31\" type=\"TTekstowy\"/>\n";

// A PIT-37 (17) first filing without spouse or attachments, with authorisation data, end to end.
TEST_F(DeclarationBuildersTest, Pit37WrittenEndToEnd) {
  // The statements follow the positions in the order given, and the golden output keeps that
  // order.
  const std::string schema = DeclarationSchema(kPit37Ns, kPit37Positions, kPouczenie + kOswiadczenie);
  // The file name is the one the PIT-37 (17) builder reads from the schema folder.
  Write("PIT-37(17)_v1-0.xsd", schema);
  // The report ID passed to the constructor; str_KodUrzedu is stored as a plain value and written
  // as KodUrzedu 1471.
  TTableFields form("PIT37_17");
  form.Store("str_KodUrzedu", "1471");
  // With Zlozenie ticked, CelZlozenia is written as 1 at position P_10.
  form.X("Rok", TTableFields::Int(2010)).X("CelZlozenia.Zlozenie", TTableFields::Bool(true));
  form.X("CelZlozenia.Korekta", TTableFields::Bool(false));
  // Both spouse boxes are unticked, so no Podmiot2 is written even though spouse fields exist.
  form.X("6.2", TTableFields::Bool(false)).X("6.3", TTableFields::Bool(false));
  // Set fills fields by their form name, as opposed to X, which fills them by XML name.
  form.Set("NipSkr1", TTableFields::Bool(true)).Set("NipSkr2", TTableFields::Bool(false));
  form.Set("CertRezyd", TTableFields::Int(0));
  Person(form, "Podatnik.", "800-102-123 45", "Żak");
  Person(form, "Małżonek.", "", "");
  // A currency of 1234.5 comes out as 1234.50, and the text is escaped to A &amp; &lt;B&gt;.
  form.X("29", TTableFields::Cur(1234.5)).X("30", TTableFields::Cur(0)).X("31", TTableFields::Text("A & <B>"));
  auto builder = Make("TPIT37_17_XMLBuilder", form);
  EXPECT_FALSE(builder->QualifiedSignRequired());
  // The downcast relies on the PIT-37 class being a TDeklaracja_XMLBuilder. Authorisation data set
  // before BuildXML adds the podp:DaneAutoryzujace block after the statements; the schema's
  // trailing ##other wildcard admits it.
  static_cast<TDeklaracja_XMLBuilder&>(*builder).SetDaneAutoryzujace(Dane());
  builder->BuildXML();
  ASSERT_FALSE(builder->WystapilBlad()) << builder->OpisBledu();
  // Lines end in CRLF and nest with tabs, and there is no XML prolog.
  EXPECT_EQ(builder->Xml(),
            "<Deklaracja xmlns=\"http://example.org/pit37/\" xmlns:etd=\"http://example.org/etd/\">\r\n"
            "\t<Naglowek>\r\n"
            "\t\t<KodFormularza kodSystemowy=\"PIT-37 (17)\" kodPodatku=\"PIT\" rodzajZobowiazania=\"Z\" "
            "wersjaSchemy=\"1-0E\">PIT-37</KodFormularza>\r\n"
            "\t\t<WariantFormularza>17</WariantFormularza>\r\n"
            "\t\t<CelZlozenia poz=\"P_10\">1</CelZlozenia>\r\n"
            "\t\t<Rok>2010</Rok>\r\n"
            "\t\t<KodUrzedu>1471</KodUrzedu>\r\n"
            "\t</Naglowek>\r\n"
            "\t<Podmiot1 poz=\"P_1A\" rola=\"Podatnik\">\r\n"
            "\t\t<etd:OsobaFizyczna>\r\n"
            "\t\t\t<etd:PESEL>80010212345</etd:PESEL>\r\n"
            "\t\t\t<etd:ImiePierwsze>Anna</etd:ImiePierwsze>\r\n"
            "\t\t\t<etd:Nazwisko>Żak</etd:Nazwisko>\r\n"
            "\t\t\t<etd:DataUrodzenia>1980-01-02</etd:DataUrodzenia>\r\n"
            "\t\t</etd:OsobaFizyczna>\r\n"
            "\t\t<etd:AdresZamieszkania rodzajAdresu=\"RAD\">\r\n"
            "\t\t\t<etd:AdresPol>\r\n"
            "\t\t\t\t<etd:KodKraju>PL</etd:KodKraju>\r\n"
            "\t\t\t\t<etd:Wojewodztwo>MAZOWIECKIE</etd:Wojewodztwo>\r\n"
            "\t\t\t\t<etd:Powiat>Warszawa</etd:Powiat>\r\n"
            "\t\t\t\t<etd:Gmina>Bemowo</etd:Gmina>\r\n"
            "\t\t\t\t<etd:NrDomu>5</etd:NrDomu>\r\n"
            "\t\t\t\t<etd:Miejscowosc>Warszawa</etd:Miejscowosc>\r\n"
            "\t\t\t\t<etd:KodPocztowy>00-001</etd:KodPocztowy>\r\n"
            "\t\t\t\t<etd:Poczta>Warszawa</etd:Poczta>\r\n"
            "\t\t\t</etd:AdresPol>\r\n"
            "\t\t</etd:AdresZamieszkania>\r\n"
            "\t</Podmiot1>\r\n"
            "\t<PozycjeSzczegolowe>\r\n"
            "\t\t<P_29>1234.50</P_29>\r\n"
            "\t\t<P_31>A &amp; &lt;B&gt;</P_31>\r\n"
            "\t</PozycjeSzczegolowe>\r\n"
            "\t<Pouczenie>Za uchybienie &quot;obowiązkom&quot; grozi kara.</Pouczenie>\r\n"
            "\t<Oswiadczenie>Oświadczam, że dane są zgodne z prawdą.</Oswiadczenie>\r\n"
            "\t<podp:DaneAutoryzujace xmlns:podp=\"http://e-deklaracje.mf.gov.pl/Repozytorium/Definicje/Podpis/\">\r\n"
            "\t\t<podp:PESEL>80010212345</podp:PESEL>\r\n"
            "\t\t<podp:ImiePierwsze>Anna</podp:ImiePierwsze>\r\n"
            "\t\t<podp:Nazwisko>Żak</podp:Nazwisko>\r\n"
            "\t\t<podp:DataUrodzenia>1980-01-02</podp:DataUrodzenia>\r\n"
            "\t\t<podp:Kwota>45000.50</podp:Kwota>\r\n"
            "\t</podp:DaneAutoryzujace>\r\n"
            "</Deklaracja>\r\n");
  // ValidateXml returns an empty string when the document is valid. ElementText shows that the
  // escaped P_31 parses back to the text that was entered.
  EXPECT_EQ(testing::ValidateXml(builder->Xml(), schema), "");
  EXPECT_EQ(testing::ElementText(builder->Xml(), "P_31"), "A & <B>");

  // The spouse is written when either box is ticked.
  form.X("6.3", TTableFields::Bool(true));
  // The spouse's fields are overwritten and the same builder is run again, so BuildXML reads the
  // form as it stands at each call.
  Person(form, "Małżonek.", "80010212346", "Nowak");
  form.Set("NipSkrM1", TTableFields::Bool(true));
  builder->BuildXML();
  ASSERT_FALSE(builder->WystapilBlad()) << builder->OpisBledu();
  // The spouse is written as Podmiot2 at P_2A with role Małżonek.
  EXPECT_NE(builder->Xml().find("\t<Podmiot2 poz=\"P_2A\" rola=\"Małżonek\">\r\n\t\t<etd:OsobaFizyczna>\r\n"
                                "\t\t\t<etd:PESEL>80010212346</etd:PESEL>"),
            std::string::npos);
  EXPECT_EQ(testing::ValidateXml(builder->Xml(), schema), "");
}

// The content checks of the annual declarations stop the build with their messages and an empty body.
TEST_F(DeclarationBuildersTest, AnnualChecksGiveTheirMessages) {
  // One content check: the builder class, the field whose value 1 trips the check, and the
  // expected message.
  struct TCase {
    const char* ClassName;
    const char* Field;
    const char* Message;
  };
  // A null Field means the case ticks Korekta instead; PIT-39 (2) then asks for the ORD-ZU
  // justification.
  const TCase cases[] = {
      {"TPIT37_16_XMLBuilder", "Nip3",
       "Załącznik NIP-3 nie może być wysłany jako załącznik do PIT-37 przez e-Deklaracje, usuń ten załącznik by "
       "wysłać e-deklarację."},
      {"TPIT28_15_XMLBuilder", "Nip1",
       "Załącznik NIP-1 nie może być wysłany jako załącznik do PIT-28 przez e-Deklaracje, usuń ten załącznik by "
       "wysłać e-deklarację."},
      {"TPIT36_16_XMLBuilder", "Nip1Nip3",
       "Załączniki NIP-1 i NIP-3 nie mogą być wysłane jako załączniki do PIT-36 przez e-Deklaracje, usuń te "
       "załączniki by wysłać e-Deklarację."},
      {"TPIT36L_6_XMLBuilder", "Nip1Nip3",
       "Załączniki NIP-1 i NIP-3 nie mogą być wysłane jako załączniki do PIT-36L przez e-Deklaracje, usuń te "
       "załączniki by wysłać e-deklarację."},
      {"TPIT37_16_XMLBuilder", "CertRezyd",
       "Pole \"Certyfikat rezydencji\" nie może być wypełnione przy wysyłaniu e-deklaracji."},
      {"TPIT36_16_XMLBuilder", "CertyfikatRezydencji",
       "Pole \"Certyfikat rezydencji\" nie może być wypełnione przy wysyłaniu deklaracji."},
      {"TPIT36_16_XMLBuilder", "PitZ", "Pole \"PIT/Z\" nie może być wypełnione przy wysyłaniu deklaracji."},
      {"TPIT36L_7_XMLBuilder", "PitZ", "Pole \"PIT/Z\" nie może być wypełnione przy wysyłaniu e-deklaracji."},
      {"TPIT36_14_2009_XMLBuilder", "SSER", "Pole \"SSE-R\" nie może być wypełnione przy wysyłaniu deklaracji."},
      {"TPIT39_2_XMLBuilder", nullptr,
       "Do korekty zeznania należy załączyć uzasadnienie przyczyn korekty na załączniku ORD-ZU"},
  };
  // This is the only schema file written in this test; every other case stops with its message
  // without one.
  Write("PIT-36L(7)_v1-0.xsd", DeclarationSchema(kPit37Ns, kPit37Positions, kPouczenie));
  for (const TCase& c : cases) {
    // A fresh, unnamed form for each case, so a field set for one check never leaks into the next.
    TTableFields form;
    form.Store("str_KodUrzedu", "1471");
    if (c.Field != nullptr)
      form.Set(c.Field, TTableFields::Int(1));
    else
      form.X("CelZlozenia.Korekta", TTableFields::Bool(true));
    auto builder = Make(c.ClassName, form);
    builder->BuildXML();
    EXPECT_TRUE(builder->WystapilBlad()) << c.ClassName;
    EXPECT_EQ(builder->OpisBledu(), c.Message) << c.ClassName;
    const std::string& xml = builder->Xml();
    // The body must be empty: for "<Deklaracja ...>\r\n</Deklaracja>\r\n", everything after the
    // first '>' is just "\r\n</Deklaracja>\r\n".
    EXPECT_EQ(xml.substr(xml.find('>') + 1), "\r\n</Deklaracja>\r\n") << c.ClassName;
  }
}

// A PIT-36 (17) correction with two PIT/B, a PIT/ZG and its ORD-ZU: every PIT/B and the PIT/ZG with their own
// prefixes and taxpayer blocks, the ORD-ZU in the namespaced form.
TEST_F(DeclarationBuildersTest, Pit36WritesItsAttachments) {
  // The declaration's schema declares the attachments' prefixes.
  std::string schema = DeclarationSchema(kPit37Ns, kPit37Positions,
                                         Statement("Pouczenie1", "Pierwsze.") + Statement("Pouczenie2", "Drugie.") +
                                             kOswiadczenie);
  // Replacing zero characters at the position of " xmlns:etd=" inserts the three prefix
  // declarations just before it, inside the schema's root tag.
  schema.replace(schema.find(" xmlns:etd="), 0,
                 " xmlns:zb36=\"http://example.org/pitb/\" xmlns:zg36=\"http://example.org/pitzg/\""
                 " xmlns:zzu=\"http://example.org/ordzu/\"");
  Write("PIT-36(17)_v1-0E.xsd", schema);
  // The version in each file name shows up as wersjaSchemy in the output; the ORD-ZU file v2-0E
  // yields "2-0E".
  Write("PIT_B(11)_Z36_v1-0E.xsd", AttachmentSchema("TKwotaC"));
  Write("PIT_ZG(4)_Z36_v1-0E.xsd", AttachmentSchema("TTekstowy"));
  Write("ORD-ZU(2)_v2-0E.xsd", AttachmentSchema("TTekstowy"));
  TTableFields form("PIT36_17");
  form.Store("str_KodUrzedu", "1471");
  form.X("Rok", TTableFields::Int(2010)).X("CelZlozenia.Zlozenie", TTableFields::Bool(false));
  form.X("CelZlozenia.Korekta", TTableFields::Bool(true));
  form.X("6.2", TTableFields::Bool(false)).X("6.3", TTableFields::Bool(false));
  Person(form, "Podatnik.", "525-000-11-22", "Żak");
  form.X("29", TTableFields::Cur(1)).X("30", TTableFields::Cur(2)).X("31", TTableFields::Text("x"));
  // Pages are added as PIT/B, PIT/ZG, PIT/B, ORD-ZU. The expected output lists both PIT/B first,
  // then PIT/ZG, then ORD-ZU, so attachments are grouped rather than kept in insertion order.
  const std::pair<const char*, TXMLFieldValue> pages[] = {{"PITB_11", TTableFields::Cur(100)},
                                                           {"PITZG_4", TTableFields::Text("Niemcy")},
                                                           {"PITB_11", TTableFields::Cur(200)},
                                                           {"ORDZU_2", TTableFields::Text("Błąd w <P_29>")}};
  for (const auto& [reportID, value] : pages) {
    // Every appendix page needs its own office code and taxpayer; the attachment's Podmiot1 comes
    // from the page and not from the declaration.
    TTableFields& page = form.AddAppendix(reportID);
    page.Store("str_KodUrzedu", "1471");
    Person(page, "Podatnik.", "525-000-11-22", "Żak");
    // XML name "1" fills position P_1 of each attachment.
    page.X("1", value);
  }
  auto builder = Make("TPIT36_17_XMLBuilder", form);
  static_cast<TDeklaracja_XMLBuilder&>(*builder).SetDaneAutoryzujace(Dane());
  builder->BuildXML();
  ASSERT_FALSE(builder->WystapilBlad()) << builder->OpisBledu();
  const std::string& xml = builder->Xml();
  EXPECT_EQ(testing::ValidateXml(xml, schema), "");
  // Only the slice from the first statement up to the authorisation block is compared; the header
  // and the taxpayer were already covered by the PIT-37 golden.
  const size_t from = xml.find("\t<Pouczenie1>"), to = xml.find("\t<podp:DaneAutoryzujace");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // The attachment's taxpayer carries the NIP without dashes and no PESEL or address.
  const std::string osoba =
      "\t\t\t\t<etd:NIP>5250001122</etd:NIP>\r\n"
      "\t\t\t\t<etd:ImiePierwsze>Anna</etd:ImiePierwsze>\r\n"
      "\t\t\t\t<etd:Nazwisko>Żak</etd:Nazwisko>\r\n"
      "\t\t\t\t<etd:DataUrodzenia>1980-01-02</etd:DataUrodzenia>\r\n";
  const auto pitB = [&](const char* amount) {
    return std::string(
               "\t\t<zb36:Zalacznik_PIT_B>\r\n"
               "\t\t\t<zb36:Naglowek>\r\n"
               "\t\t\t\t<zb36:KodFormularza kodSystemowy=\"PIT/B (11)\" wersjaSchemy=\"1-0E\">PIT/B"
               "</zb36:KodFormularza>\r\n"
               "\t\t\t\t<zb36:WariantFormularza>11</zb36:WariantFormularza>\r\n"
               "\t\t\t</zb36:Naglowek>\r\n"
               "\t\t\t<zb36:Podmiot1>\r\n") +
           osoba +
           "\t\t\t</zb36:Podmiot1>\r\n"
           "\t\t\t<zb36:PozycjeSzczegolowe>\r\n"
           "\t\t\t\t<zb36:P_1>" +
           amount +
           "</zb36:P_1>\r\n"
           "\t\t\t</zb36:PozycjeSzczegolowe>\r\n"
           "\t\t</zb36:Zalacznik_PIT_B>\r\n";
  };
  EXPECT_EQ(xml.substr(from, to - from),
            "\t<Pouczenie1>Pierwsze.</Pouczenie1>\r\n"
            "\t<Pouczenie2>Drugie.</Pouczenie2>\r\n"
            "\t<Oswiadczenie>Oświadczam, że dane są zgodne z prawdą.</Oswiadczenie>\r\n"
            "\t<Zalaczniki>\r\n" +
                pitB("100") + pitB("200") +
                "\t\t<zg36:Zalacznik_PIT_ZG>\r\n"
                "\t\t\t<zg36:Naglowek>\r\n"
                "\t\t\t\t<zg36:KodFormularza kodSystemowy=\"PIT/ZG (4)\" wersjaSchemy=\"1-0E\">PIT/ZG"
                "</zg36:KodFormularza>\r\n"
                "\t\t\t\t<zg36:WariantFormularza>4</zg36:WariantFormularza>\r\n"
                "\t\t\t</zg36:Naglowek>\r\n"
                "\t\t\t<zg36:Podmiot1>\r\n" +
                osoba +
                "\t\t\t</zg36:Podmiot1>\r\n"
                "\t\t\t<zg36:PozycjeSzczegolowe>\r\n"
                "\t\t\t\t<zg36:P_1>Niemcy</zg36:P_1>\r\n"
                "\t\t\t</zg36:PozycjeSzczegolowe>\r\n"
                "\t\t</zg36:Zalacznik_PIT_ZG>\r\n"
                "\t\t<zzu:Zalacznik_ORD-ZU>\r\n"
                "\t\t\t<zzu:Naglowek>\r\n"
                "\t\t\t\t<zzu:KodFormularza kodSystemowy=\"ORD-ZU (2)\" wersjaSchemy=\"2-0E\">ORD-ZU"
                "</zzu:KodFormularza>\r\n"
                "\t\t\t\t<zzu:WariantFormularza>2</zzu:WariantFormularza>\r\n"
                "\t\t\t</zzu:Naglowek>\r\n"
                "\t\t\t<zzu:PozycjeSzczegolowe>\r\n"
                "\t\t\t\t<zzu:P_1>Błąd w &lt;P_29&gt;</zzu:P_1>\r\n"
                "\t\t\t</zzu:PozycjeSzczegolowe>\r\n"
                "\t\t</zzu:Zalacznik_ORD-ZU>\r\n"
                "\t</Zalaczniki>\r\n");
}

// An integer position: the PIT-4R test's currency 1500 is written as 1500, with no decimals.
const std::string kPayerPositions = "<xsd:element name=\"P_29\" type=\"TKwotaC\"/>\n";

// A non-natural-person payer: OsobaFizyczna false gives an OsobaNiefizyczna block with NIP,
// PelnaNazwa and REGON.
void Company(TTableFields& form) {
  form.X("Podatnik.OsobaFizyczna", TTableFields::Bool(false))
      .X("Podatnik.NIP", TTableFields::Text("525-000-11-22"))
      .X("Podatnik.PelnaNazwa", TTableFields::Text("Kowalski & Syn <Sp. j.>"))
      .X("Podatnik.REGON", TTableFields::Text("012345678"));
  for (const char* f :
       {"Wojewodztwo", "Powiat", "Gmina", "Ulica", "NrDomu", "NrLokalu", "Miejscowosc", "KodPocztowy", "Poczta"})
    form.X(std::string("Podatnik.") + f, TTableFields::Text(""));
  // Runs after the loop, which blanked every address part, so only Miejscowosc ends up filled.
  form.X("Podatnik.Miejscowosc", TTableFields::Text("Łódź"));
}

TEST_F(DeclarationBuildersTest, Pit4RWrittenForAPayer) {
  // An empty namespace gives a schema with no targetNamespace, and the golden root is a bare
  // <Deklaracja>.
  const std::string schema = DeclarationSchema("", kPayerPositions, kPouczenie + kOswiadczenie);
  Write("PIT-4R(3)_v1-0.xsd", schema);
  TTableFields form("PIT4R_3_2");
  form.Store("str_KodUrzedu", "1471");
  form.X("Rok", TTableFields::Int(2011)).X("CelZlozenia.Zlozenie", TTableFields::Bool(true));
  Company(form);
  form.X("29", TTableFields::Cur(1500));
  auto builder = Make("TPIT4R_3_2_XMLBuilder", form);
  // PIT-4R (3) may only be filed with a qualified signature.
  EXPECT_TRUE(builder->QualifiedSignRequired());
  builder->BuildXML();
  ASSERT_FALSE(builder->WystapilBlad()) << builder->OpisBledu();
  const std::string& xml = builder->Xml();
  // The payer's purpose sits at P_6, its liability kind is "P" and its role is Płatnik.
  EXPECT_EQ(xml.substr(0, xml.find("\t\t<AdresZamieszkaniaSiedziby")),
            "<Deklaracja>\r\n"
            "\t<Naglowek>\r\n"
            "\t\t<KodFormularza kodSystemowy=\"PIT-4R (3)\" kodPodatku=\"PIT\" rodzajZobowiazania=\"P\">PIT-4R"
            "</KodFormularza>\r\n"
            "\t\t<WariantFormularza>3</WariantFormularza>\r\n"
            "\t\t<CelZlozenia poz=\"P_6\">1</CelZlozenia>\r\n"
            "\t\t<Rok>2011</Rok>\r\n"
            "\t\t<KodUrzedu>1471</KodUrzedu>\r\n"
            "\t</Naglowek>\r\n"
            "\t<Podmiot1 rola=\"Płatnik\">\r\n"
            "\t\t<OsobaNiefizyczna>\r\n"
            "\t\t\t<NIP>5250001122</NIP>\r\n"
            "\t\t\t<PelnaNazwa>Kowalski &amp; Syn &lt;Sp. j.&gt;</PelnaNazwa>\r\n"
            "\t\t\t<REGON>012345678</REGON>\r\n"
            "\t\t</OsobaNiefizyczna>\r\n");
  // No authorisation data was set, so the document ends right after the statements.
  EXPECT_EQ(xml.substr(xml.find("\t</Podmiot1>")),
            "\t</Podmiot1>\r\n"
            "\t<PozycjeSzczegolowe>\r\n"
            "\t\t<P_29>1500</P_29>\r\n"
            "\t</PozycjeSzczegolowe>\r\n"
            "\t<Pouczenie>Za uchybienie &quot;obowiązkom&quot; grozi kara.</Pouczenie>\r\n"
            "\t<Oswiadczenie>Oświadczam, że dane są zgodne z prawdą.</Oswiadczenie>\r\n"
            "</Deklaracja>\r\n");
  EXPECT_EQ(testing::ValidateXml(xml, schema), "");
  EXPECT_EQ(testing::ElementText(xml, "PelnaNazwa"), "Kowalski & Syn <Sp. j.>");

  // A correction needs its ORD-ZU.
  form.X("CelZlozenia.Zlozenie", TTableFields::Bool(false));
  builder->BuildXML();
  EXPECT_EQ(builder->OpisBledu(), "W przypadku korekty deklaracji należy do niej dodać załącznik ORD-ZU.");
}

TEST_F(DeclarationBuildersTest, Pit11WritesThePeriodAndTheEmployee) {
  // Only the Oswiadczenie statement, which matches the golden's tail.
  const std::string schema = DeclarationSchema("", kPayerPositions, kOswiadczenie);
  Write("PIT-11(17)_v1-1.xsd", schema);
  // The same schema under version 18's file name, so the TPIT11_18 builder can run on the same
  // form later.
  Write("PIT-11(18)_v1-0.xsd", schema);
  TTableFields form("PIT11_17_2");
  form.Store("str_KodUrzedu", "1471");
  form.X("Rok", TTableFields::Int(2010)).X("CelZlozenia.Zlozenie", TTableFields::Bool(true));
  form.X("DataOd", TTableFields::Date(EncodeDate(2010, 1, 1))).X("DataDo", TTableFields::Date(EncodeDate(2010, 12, 31)));
  Company(form);
  // The employee is filled by form name with the P prefix. An empty PNIP is still written, as
  // <NIP></NIP>, and PESEL follows DataUrodzenia in Podmiot2.
  form.Set("PNIP", TTableFields::Text("")).Set("PPESEL", TTableFields::Text("80010212345"));
  form.Set("PImie", TTableFields::Text("Jan")).Set("PNazwisko", TTableFields::Text("Źrebak"));
  form.Set("PDataUrodzenia", TTableFields::Date(EncodeDate(1980, 1, 2)));
  const std::pair<const char*, const char*> address[] = {
      {"PWojewodztwo", "ŁÓDZKIE"}, {"PPowiat", "Łódź"}, {"PGmina", "Łódź"}, {"PUlica", "Piotrkowska"},
      {"PDom", "1"}, {"PLokal", "2"}, {"PMiejscowosc", "Łódź"}, {"PKod", "90-001"}, {"PPoczta", "Łódź"}};
  for (const auto& [field, value] : address) form.Set(field, TTableFields::Text(value));
  form.X("29", TTableFields::Cur(3000));
  auto builder = Make("TPIT11_17_2_XMLBuilder", form);
  builder->BuildXML();
  ASSERT_FALSE(builder->WystapilBlad()) << builder->OpisBledu();
  const std::string& xml = builder->Xml();
  // Version 17 writes the period as OkresOd at P_4 and OkresDo at P_5, and the purpose at P_7.
  EXPECT_EQ(xml.substr(0, xml.find("\t<Podmiot1")),
            "<Deklaracja>\r\n"
            "\t<Naglowek>\r\n"
            "\t\t<KodFormularza kodSystemowy=\"PIT-11 (17)\" kodPodatku=\"PIT\" rodzajZobowiazania=\"Z\">PIT-11"
            "</KodFormularza>\r\n"
            "\t\t<WariantFormularza>17</WariantFormularza>\r\n"
            "\t\t<CelZlozenia poz=\"P_7\">1</CelZlozenia>\r\n"
            "\t\t<Rok>2010</Rok>\r\n"
            "\t\t<OkresOd poz=\"P_4\">2010-01-01</OkresOd>\r\n"
            "\t\t<OkresDo poz=\"P_5\">2010-12-31</OkresDo>\r\n"
            "\t\t<KodUrzedu>1471</KodUrzedu>\r\n"
            "\t</Naglowek>\r\n");
  EXPECT_EQ(xml.substr(xml.find("\t<Podmiot2")),
            "\t<Podmiot2 rola=\"Podatnik\">\r\n"
            "\t\t<OsobaFizyczna>\r\n"
            "\t\t\t<NIP></NIP>\r\n"
            "\t\t\t<ImiePierwsze>Jan</ImiePierwsze>\r\n"
            "\t\t\t<Nazwisko>Źrebak</Nazwisko>\r\n"
            "\t\t\t<DataUrodzenia>1980-01-02</DataUrodzenia>\r\n"
            "\t\t\t<PESEL>80010212345</PESEL>\r\n"
            "\t\t</OsobaFizyczna>\r\n"
            "\t\t<AdresZamieszkania rodzajAdresu=\"RAD\">\r\n"
            "\t\t\t<AdresPol>\r\n"
            "\t\t\t\t<KodKraju>PL</KodKraju>\r\n"
            "\t\t\t\t<Wojewodztwo>ŁÓDZKIE</Wojewodztwo>\r\n"
            "\t\t\t\t<Powiat>Łódź</Powiat>\r\n"
            "\t\t\t\t<Gmina>Łódź</Gmina>\r\n"
            "\t\t\t\t<Ulica>Piotrkowska</Ulica>\r\n"
            "\t\t\t\t<NrDomu>1</NrDomu>\r\n"
            "\t\t\t\t<NrLokalu>2</NrLokalu>\r\n"
            "\t\t\t\t<Miejscowosc>Łódź</Miejscowosc>\r\n"
            "\t\t\t\t<KodPocztowy>90-001</KodPocztowy>\r\n"
            "\t\t\t\t<Poczta>Łódź</Poczta>\r\n"
            "\t\t\t</AdresPol>\r\n"
            "\t\t</AdresZamieszkania>\r\n"
            "\t</Podmiot2>\r\n"
            "\t<PozycjeSzczegolowe>\r\n"
            "\t\t<P_29>3000</P_29>\r\n"
            "\t</PozycjeSzczegolowe>\r\n"
            "\t<Oswiadczenie>Oświadczam, że dane są zgodne z prawdą.</Oswiadczenie>\r\n"
            "</Deklaracja>\r\n");
  EXPECT_EQ(testing::ValidateXml(xml, schema), "");

  // Version 18 writes no period and its purpose at position 6.
  auto next = Make("TPIT11_18_XMLBuilder", form);
  next->BuildXML();
  ASSERT_FALSE(next->WystapilBlad()) << next->OpisBledu();
  EXPECT_EQ(next->Xml().find("<Okres"), std::string::npos);
  EXPECT_NE(next->Xml().find("<CelZlozenia poz=\"P_6\">1</CelZlozenia>"), std::string::npos);

  // Version 19 reads the schema file its row names, "PIT-11(19)_v1-0.xsd".
  Write("PIT-11(19)_v1-0.xsd", DeclarationSchema(kPit37Ns, kPayerPositions, kOswiadczenie));
  auto v19 = Make("TPIT11_19_XMLBuilder", form);
  v19->BuildXML();
  ASSERT_FALSE(v19->WystapilBlad()) << v19->OpisBledu();
  EXPECT_NE(v19->Xml().find("P_29>3000</"), std::string::npos);
}

// The attachments whose schema, prefix and taxpayer block depend on the declaration.
TEST_F(DeclarationBuildersTest, AttachmentsFollowTheirDeclaration) {
  // Attachment schema files under the names the attachment builders derive from their declaration.
  Write("ORD-ZU(2)_v1-0.xsd", AttachmentSchema("TTekstowy"));
  Write("PIT_ZG(3)_Z38_v1-0.xsd", AttachmentSchema("TTekstowy"));
  Write("PIT_B(11)_Z36L_v1-0E.xsd", AttachmentSchema("TKwotaC"));
  Write("PIT_D(22)_Z_v1-0E.xsd", AttachmentSchema("TKwotaC"));
  struct TCase {
    const char* Declaration;  // the declaration's class
    const char* Attachment;
    const char* MainSchema;
    std::vector<std::string> Present, Absent;
  };
  // The two PIT/ZG cases differ only in the main schema name. Under PIT-99(1) the attachment
  // closes right after its Naglowek, with neither Podmiot1 nor PozycjeSzczegolowe.
  const TCase cases[] = {
      {"TVAT7_12_XMLBuilder", "TORDZU_2_XMLBuilder", "VAT-7(12)_v1-0.xsd",
       {"<Zalacznik_ORD-ZU>\r\n<Naglowek>\r\n<KodFormularza kodSystemowy=\"ORD-ZU (2)\">ORD-ZU</KodFormularza>",
        "<P_1>x</P_1>"},
       {"wersjaSchemy", "zzu:"}},
      {"TPIT38_6_XMLBuilder", "TPITZG_3_XMLBuilder", "PIT-38(6)_v1-0.xsd",
       {"<Zalacznik_PIT_ZG>", "<P_1>x</P_1>"},
       {"Podmiot1"}},
      {"TPIT38_6_XMLBuilder", "TPITZG_3_XMLBuilder", "PIT-99(1)_v1-0.xsd",
       {"</Naglowek>\r\n</Zalacznik_PIT_ZG>\r\n"},
       {"PozycjeSzczegolowe"}},
      {"TPIT36L_7_XMLBuilder", "TPITB_11_XMLBuilder", "PIT-36L(7)_v1-0.xsd",
       {"<zb36l:Zalacznik_PIT_B>", "<zb36l:P_1>7</zb36l:P_1>"},
       {"Podmiot1"}},
      {"TPIT37_17_XMLBuilder", "TPITD_22_XMLBuilder", "PIT-37(17)_v1-0.xsd",
       {"<zd:Podmiot1 rola=\"Podatnik\">\r\n<etd:OsobaFizyczna>", "<zd:P_1>7</zd:P_1>"},
       {"Podmiot2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Declaration) + " " + c.Attachment + " " + c.MainSchema);
    // Report ID from the class name: "TVAT7_12_XMLBuilder" finds "_XML" at 8, so substr(1, 7)
    // gives "VAT7_12".
    TTableFields main(std::string(c.Declaration).substr(1, std::string(c.Declaration).find("_XML") - 1));
    main.Store("str_KodUrzedu", "1471");
    auto declaration = Make(c.Declaration, main);
    TTableFields page;
    page.Store("str_KodUrzedu", "1471");
    Person(page, "Podatnik.", "5250001122", "Żak");
    Person(page, "Małżonek.", "", "");
    // ORD-ZU and PIT/ZG take text at P_1, and the others take an amount of 7.
    page.X("1", std::string(c.Attachment).find("ZU") != std::string::npos ||
                        std::string(c.Attachment).find("ZG") != std::string::npos
                    ? TTableFields::Text("x")
                    : TTableFields::Cur(7));
    auto attachment = Make(c.Attachment, page);
    EXPECT_TRUE(TXMLBuilders::Instance().Get(c.Attachment)->IsAppendix);
    // The main builder and main schema must be set before BuildXMLForAppendix, because the prefix
    // and the taxpayer block depend on them.
    attachment->SetMainBuilder(declaration.get());
    attachment->SetMainSchema(c.MainSchema);
    attachment->BuildXMLForAppendix();
    ASSERT_FALSE(attachment->WystapilBlad()) << attachment->OpisBledu();
    for (const std::string& text : c.Present) EXPECT_NE(attachment->Xml().find(text), std::string::npos) << text;
    for (const std::string& text : c.Absent) EXPECT_EQ(attachment->Xml().find(text), std::string::npos) << text;
  }
}

// Every builder class is registered by its exact name; the attachments are marked as such.
TEST_F(DeclarationBuildersTest, AllClassesAreRegistered) {
  // Names without the "_XMLBuilder" suffix, which the loops append.
  const char* const declarations[] = {
      "TPIT28_14_2009", "TPIT28_15", "TPIT28_16", "TPIT37_14_2009", "TPIT37_16", "TPIT37_17", "TPIT36_14_2009",
      "TPIT36_16", "TPIT36_17", "TPIT36L_5_2009", "TPIT36L_6", "TPIT36L_7", "TPIT38_5_2009", "TPIT38_6",
      "TPIT38_7", "TPIT39_1", "TPIT39_2", "TPIT39_3", "TVAT7_11_2", "TVAT7K_5_2", "TVAT7D_2_2", "TVAT7_12",
      "TVAT7K_6", "TVAT7D_3", "TVATUE_2_2", "TVATUEK_2_2", "TPIT4R_3_2", "TPIT4R_3_3", "TPIT11_17_2", "TPIT11_18",
      "TPIT11_19"};
  const char* const attachments[] = {"TPITO_16", "TPITO_17", "TPITO_18", "TPITD_20", "TPITD_21", "TPITD_22",
                                     "TPIT2K_5", "TPIT2K_6", "TPITB_10", "TPITB_11", "TPITM_4", "TPITM_5",
                                     "TPITZG_3", "TPITZG_4", "TPIT28A_11", "TPIT28A_12", "TPIT28A_13",
                                     "TPIT28B_10", "TPIT28B_11", "TORDZU_2", "TVATZZ_5", "TVATZT_5"};
  for (const char* name : declarations) {
    const TXMLBuilderClass* cls = TXMLBuilders::Instance().Get(std::string(name) + "_XMLBuilder");
    ASSERT_NE(cls, nullptr) << name;
    EXPECT_FALSE(cls->IsAppendix) << name;
  }
  for (const char* name : attachments) {
    const TXMLBuilderClass* cls = TXMLBuilders::Instance().Get(std::string(name) + "_XMLBuilder");
    ASSERT_NE(cls, nullptr) << name;
    EXPECT_TRUE(cls->IsAppendix) << name;
  }
  // Lookup is case-sensitive: a lowercase first letter finds nothing.
  EXPECT_EQ(TXMLBuilders::Instance().Get("tpit37_17_XMLBuilder"), nullptr);

  // Which versions may only be filed with a qualified signature.
  TTableFields form;
  form.Store("str_KodUrzedu", "1471");
  // The qualified-signature flag differs between versions of one form: PIT-28 14_2009 needs one,
  // PIT-28 15 does not.
  const std::pair<const char*, bool> signatures[] = {
      {"TPIT28_14_2009_XMLBuilder", true}, {"TPIT28_15_XMLBuilder", false}, {"TPIT37_17_XMLBuilder", false},
      {"TPIT4R_3_3_XMLBuilder", true},     {"TPIT11_19_XMLBuilder", true},  {"TPITB_11_XMLBuilder", false}};
  for (const auto& [name, required] : signatures)
    EXPECT_EQ(Make(name, form)->QualifiedSignRequired(), required) << name;
}

}  // namespace
}  // namespace kv
