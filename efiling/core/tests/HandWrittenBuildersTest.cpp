// The hand-written blocks: PIT/O donations and children gathered over the declaration's PIT/O attachments,
// and the VAT-UE and VAT-UEK groups.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/DateUtils.h"
#include "efiling/core/HandWrittenBuilders.h"
#include "efiling/core/tests/TableFields.h"
#include "engine/OXNExcept.h"

namespace kv {
namespace {

using testing::TTableFields;

// An empty PIT/O page: every field the builder reads, blank.
void FillPitO(TTableFields& page) {
  // All ten deduction amounts start at zero. The builder writes a donation group only when one of
  // them is non-zero.
  for (const char* f : {"OdlPrz1_1", "OdlPrz1_2", "OdlPrz2_1", "OdlPrz2_2", "DarI1", "DarI2", "DarII1", "DarII2",
                        "OdlPd3_1", "OdlPd3_2"})
    page.Set(f, TTableFields::Cur(0));
  // Two donation address blocks, suffixed 1 and 2.
  page.Set("LiczbaDzieci", TTableFields::Int(0));
  for (int n = 1; n <= 2; ++n)
    for (const char* f : {"Nazwa", "Kraj", "Miejscowosc", "Ulica", "Dom", "Lokal", "Kod", "Poczta"})
      page.Set(f + std::to_string(n), TTableFields::Text(""));
  // Five child rows, each with P and M flags: a whole-year flag (_CR_) and one flag per month 1 to
  // 12.
  for (int i = 1; i <= 5; ++i) {
    for (const char* f : {"PESEL_D", "Imie_D", "Nazwisko_D"}) page.Set(f + std::to_string(i), TTableFields::Text(""));
    page.Set("DataUrodzenia_D" + std::to_string(i), TTableFields::Date(0));
    for (const char* p : {"P", "M"}) {
      page.Set(std::string(p) + "_CR_D" + std::to_string(i), TTableFields::Bool(false));
      for (int m = 1; m <= 12; ++m)
        page.Set(std::string(p) + "_" + std::to_string(m) + "_D" + std::to_string(i), TTableFields::Bool(false));
    }
  }
  // Stored apart from the Set fields, like the declaration's own office code in the tests.
  page.Store("str_KodUrzedu", "1471");
}

// A minimal declaration whose body holds only its PITO_17 attachments. The schema name set in
// InitValues is the main schema that the PIT/O builder follows.
class TPit37Builder : public TDeklaracja_XMLBuilder {
 public:
  // The qualified call runs this class's InitValues during construction, after the base has set
  // its values.
  explicit TPit37Builder(IXMLFieldSource& form) : TDeklaracja_XMLBuilder(form) { TPit37Builder::InitValues(); }
  void InitValues() override {
    TDeklaracja_XMLBuilder::InitValues();
    FPlikSchemy = "PIT-37(16)_v1-0.xsd";
  }
  void WriteBody() override {
    // Opens the attachments block for every PITO_17 appendix of the form; CloseZalaczniki closes
    // it.
    AddZalaczniki("PITO_17", true);
    CloseZalaczniki();
  }
};

class HandWrittenBuildersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registers the builders so they can be looked up by class name in TXMLBuilders.
    RegisterXMLBuilders();
    // The process id and test name make the folder unique, so parallel or repeated runs never
    // share schemas.
    FFolder =
        std::filesystem::temp_directory_path() / ("efiling_hand_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(FFolder);
    TXMLBuilder::SetSchemaFolder(FFolder);
    // A PIT/O positions schema that declares only P_1. The builders read the field list for
    // PozycjeSzczegolowe from it.
    std::ofstream(FFolder / "PIT_O(17)_Z3X_v1-0.xsd")
        << "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
           "<xsd:element name=\"PozycjeSzczegolowe\">\n<xsd:complexType>\n"
           "<xsd:sequence>\n<xsd:element name=\"P_1\" type=\"TNrNIP\"/>\n"
           "</xsd:sequence>\n</xsd:complexType>\n</xsd:element>\n"
           "</xsd:schema>\n";
    // A statements schema whose enumeration value, with &quot; already escaped, reappears as the
    // Oswiadczenie text of VAT-UE and VAT-UEK.
    const char* statements =
        "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
        "<xsd:element name=\"Oswiadczenie\">\n"
        "<xsd:enumeration value=\"Oświadczam, że &quot;dane&quot; są zgodne.\"/>\n"
        "</xsd:element>\n</xsd:schema>\n";
    std::ofstream(FFolder / "VAT-UE(2)_v1-0.xsd") << statements;
    std::ofstream(FFolder / "VAT-UEK(2)_v1-0.xsd") << statements;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(FFolder, ec);
  }
  std::filesystem::path FFolder;
};

TEST_F(HandWrittenBuildersTest, PitOGathersDonationsAndChildrenOfAllItsAttachments) {
  TTableFields form("PIT37_16");
  form.Store("str_KodUrzedu", "1471");
  TTableFields& first = form.AddAppendix("PITO_17");
  FillPitO(first);
  // The NIP with dashes comes out as P_1 digits only, 1111111111.
  first.X("1", TTableFields::Text("111-111-11-11"));
  // " polska " comes out as the code PL, so the country name is trimmed and matched regardless of
  // case. The name's quotes and ampersand must come out escaped.
  first.Set("OdlPrz1_1", TTableFields::Cur(100))
      .Set("Nazwa1", TTableFields::Text("Fundacja \"Ala & Kot\""))
      .Set("Kraj1", TTableFields::Text(" polska "))
      .Set("Miejscowosc1", TTableFields::Text("Łódź"))
      .Set("Dom1", TTableFields::Text("7"))
      .Set("DarI1", TTableFields::Cur(100))
      .Set("OdlPd3_2", TTableFields::Cur(1112.04))  // the spouse's relief alone brings the children
      .Set("PESEL_D1", TTableFields::Text("05210112345"))
      .Set("P_CR_D1", TTableFields::Bool(true))
      .Set("M_1_D1", TTableFields::Bool(true))
      .Set("M_2_D1", TTableFields::Bool(true));
  TTableFields& second = form.AddAppendix("PITO_17");
  FillPitO(second);
  // The second attachment's child is written after the first attachment's children, all inside the
  // first attachment's single PIT/O.
  second.Set("Imie_D1", TTableFields::Text("Zosia"))
      .Set("Nazwisko_D1", TTableFields::Text("Nowak"))
      .Set("DataUrodzenia_D1", TTableFields::Date(EncodeDate(2008, 2, 29)))
      .Set("P_3_D1", TTableFields::Bool(true));
  TPit37Builder builder(form);
  builder.BuildXML();
  ASSERT_FALSE(builder.WystapilBlad()) << builder.OpisBledu();
  EXPECT_EQ(builder.Xml(),
            "<Deklaracja>\r\n"
            "\t<Zalaczniki>\r\n"
            "\t\t<Zalacznik_PIT_O>\r\n"
            "\t\t\t<Naglowek>\r\n"
            "\t\t\t\t<KodFormularza kodSystemowy=\"PIT/O (17)\" wersjaSchemy=\"1-0\">PIT/O</KodFormularza>\r\n"
            "\t\t\t\t<WariantFormularza>17</WariantFormularza>\r\n"
            "\t\t\t</Naglowek>\r\n"
            "\t\t\t<PozycjeSzczegolowe>\r\n"
            "\t\t\t\t<P_1>1111111111</P_1>\r\n"
            "\t\t\t\t<P_D typ=\"G\">\r\n"
            "\t\t\t\t\t<P_D1>Fundacja &quot;Ala &amp; Kot&quot;</P_D1>\r\n"
            "\t\t\t\t\t<P_D3>PL</P_D3>\r\n"
            "\t\t\t\t\t<P_D4>Łódź</P_D4>\r\n"
            "\t\t\t\t\t<P_D6>7</P_D6>\r\n"
            "\t\t\t\t\t<P_D10>100.00</P_D10>\r\n"
            "\t\t\t\t\t<P_D11>0.00</P_D11>\r\n"
            "\t\t\t\t</P_D>\r\n"
            "\t\t\t\t<P_E typ=\"G\">\r\n"
            "\t\t\t\t\t<P_E1>05210112345</P_E1>\r\n"
            "\t\t\t\t\t<P_E5>1</P_E5>\r\n"
            "\t\t\t\t\t<P_E6_1>1</P_E6_1>\r\n"
            "\t\t\t\t\t<P_E6_2>1</P_E6_2>\r\n"
            "\t\t\t\t</P_E>\r\n"
            "\t\t\t\t<P_E typ=\"G\">\r\n"
            "\t\t\t\t\t<P_E2>Zosia</P_E2>\r\n"
            "\t\t\t\t\t<P_E3>Nowak</P_E3>\r\n"
            "\t\t\t\t\t<P_E4>2008-02-29</P_E4>\r\n"
            "\t\t\t\t\t<P_E5_3>1</P_E5_3>\r\n"
            "\t\t\t\t</P_E>\r\n"
            "\t\t\t</PozycjeSzczegolowe>\r\n"
            "\t\t</Zalacznik_PIT_O>\r\n"
            "\t</Zalaczniki>\r\n"
            "</Deklaracja>\r\n");
  // The escaped name keeps the document parseable by ElementText.
  EXPECT_NE(testing::ElementText(builder.Xml(), "P_D1"), "<not well-formed>");
}

TEST_F(HandWrittenBuildersTest, PitOChecksAndGates) {
  TTableFields form("PIT37_16");
  form.Store("str_KodUrzedu", "1471");
  TTableFields& page = form.AddAppendix("PITO_17");
  FillPitO(page);
  page.X("1", TTableFields::Text("1"));
  // A donation name with all four deductions 0 and a child with all reliefs 0: no groups at all.
  page.Set("Nazwa1", TTableFields::Text("Fundacja")).Set("Kraj1", TTableFields::Text("Atlantyda"));
  page.Set("PESEL_D1", TTableFields::Text("05210112345"));
  TPit37Builder quiet(form);
  quiet.BuildXML();
  EXPECT_FALSE(quiet.WystapilBlad());
  EXPECT_EQ(quiet.Xml().find("<P_D"), std::string::npos);
  EXPECT_EQ(quiet.Xml().find("<P_E"), std::string::npos);

  // An unknown country fails the declaration with the attachment's message.
  page.Set("OdlPrz2_2", TTableFields::Cur(5));
  TPit37Builder failing(form);
  failing.BuildXML();
  EXPECT_TRUE(failing.WystapilBlad());
  EXPECT_EQ(failing.OpisBledu(), "Błędna nazwa kraju w PIT/O");

  // The declaration's tax office is required.
  TTableFields noOffice("PIT37_16");
  try {
    TPit37Builder builder(noOffice);
    FAIL() << "no tax office";
  } catch (const OXNException& e) {
    EXPECT_EQ(e.Message(), "Nie podano kodu urzędu skarbowego.");
  }
}

// A VAT-UE main page with rows 1 to 6 of the first two groups and 1 to 5 of the third.
void FillVatUe(TTableFields& form) {
  form.Store("str_KodUrzedu", "0202");
  // Reporting year 2011, month 4; both appear unchanged in the header.
  form.X("Rok", TTableFields::Int(2011)).X("Miesiac", TTableFields::Int(4));
  // A company rather than a person. Its NIP must lose the dashes and its name's angle brackets
  // must be escaped.
  form.X("Podatnik.OsobaFizyczna", TTableFields::Bool(false))
      .X("Podatnik.NIP", TTableFields::Text("525-000-11-22"))
      .X("Podatnik.PelnaNazwa", TTableFields::Text("Handel <Sp. z o.o.>"))
      .X("Podatnik.REGON", TTableFields::Text("012345678"));
  for (const char* f :
       {"Wojewodztwo", "Powiat", "Gmina", "Ulica", "NrDomu", "NrLokalu", "Miejscowosc", "KodPocztowy", "Poczta"})
    form.X(std::string("Podatnik.") + f, TTableFields::Text(""));
  // Only the house number is filled. The empty address parts are still written as empty elements,
  // and the optional Ulica and NrLokalu are omitted.
  form.X("Podatnik.NrDomu", TTableFields::Text("1"));
  // Rows 1 to 6 of every group, all blank. A row is written only when its country code is filled.
  for (int r = 1; r <= 6; ++r) {
    for (const char* f : {"KK", "NK", "KN", "NN", "KU", "NU"}) form.Set(f + std::to_string(r), TTableFields::Text(""));
    for (const char* f : {"Kwota", "KwotaN", "KwotaU"}) form.Set(f + std::to_string(r), TTableFields::Cur(0));
    for (const char* f : {"TT", "TN"}) form.Set(f + std::to_string(r), TTableFields::Bool(false));
  }
}

// The shape of the VAT-UE document: header, company with its address, the optional groups, the statement.
const char* const kVatUeSchema = R"(<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema">
<xsd:simpleType name="TKodKraju"><xsd:restriction base="xsd:string"><xsd:pattern value="[A-Z]{2}"/></xsd:restriction></xsd:simpleType>
<xsd:simpleType name="TKwotaC"><xsd:restriction base="xsd:integer"/></xsd:simpleType>
<xsd:simpleType name="TFlaga"><xsd:restriction base="xsd:int"><xsd:enumeration value="1"/><xsd:enumeration value="2"/></xsd:restriction></xsd:simpleType>
<xsd:complexType name="TAdresPol"><xsd:sequence>
<xsd:element name="KodKraju" type="TKodKraju"/><xsd:element name="Wojewodztwo" type="xsd:string"/>
<xsd:element name="Powiat" type="xsd:string"/><xsd:element name="Gmina" type="xsd:string"/>
<xsd:element name="Ulica" type="xsd:string" minOccurs="0"/><xsd:element name="NrDomu" type="xsd:string"/>
<xsd:element name="NrLokalu" type="xsd:string" minOccurs="0"/><xsd:element name="Miejscowosc" type="xsd:string"/>
<xsd:element name="KodPocztowy" type="xsd:string"/><xsd:element name="Poczta" type="xsd:string"/>
</xsd:sequence></xsd:complexType>
<xsd:element name="Deklaracja"><xsd:complexType><xsd:sequence>
<xsd:element name="Naglowek"><xsd:complexType><xsd:sequence>
<xsd:element name="KodFormularza"><xsd:complexType><xsd:simpleContent><xsd:extension base="xsd:string">
<xsd:attribute name="kodSystemowy" type="xsd:string" use="required"/></xsd:extension></xsd:simpleContent></xsd:complexType></xsd:element>
<xsd:element name="WariantFormularza" type="xsd:int"/><xsd:element name="Rok" type="xsd:gYear"/>
<xsd:element name="Miesiac" type="xsd:int"/><xsd:element name="CelZlozenia" type="xsd:int"/>
<xsd:element name="KodUrzedu" type="xsd:string"/>
</xsd:sequence></xsd:complexType></xsd:element>
<xsd:element name="Podmiot1"><xsd:complexType><xsd:sequence>
<xsd:element name="OsobaNiefizyczna"><xsd:complexType><xsd:sequence>
<xsd:element name="NIP"><xsd:simpleType><xsd:restriction base="xsd:string"><xsd:pattern value="[0-9]{10}"/></xsd:restriction></xsd:simpleType></xsd:element>
<xsd:element name="PelnaNazwa" type="xsd:string"/><xsd:element name="REGON" type="xsd:string"/>
</xsd:sequence></xsd:complexType></xsd:element>
<xsd:element name="AdresZamieszkaniaSiedziby"><xsd:complexType><xsd:sequence><xsd:element name="AdresPol" type="TAdresPol"/></xsd:sequence>
<xsd:attribute name="rodzajAdresu" type="xsd:string" fixed="RAD"/></xsd:complexType></xsd:element>
</xsd:sequence><xsd:attribute name="rola" type="xsd:string" fixed="Podatnik"/></xsd:complexType></xsd:element>
<xsd:element name="PozycjeSzczegolowe" minOccurs="0"><xsd:complexType><xsd:sequence>
<xsd:element name="Grupa1" minOccurs="0" maxOccurs="unbounded"><xsd:complexType><xsd:sequence>
<xsd:element name="P_Da" type="TKodKraju"/><xsd:element name="P_Db" type="xsd:string"/>
<xsd:element name="P_Dc" type="TKwotaC"/><xsd:element name="P_Dd" type="TFlaga"/>
</xsd:sequence></xsd:complexType></xsd:element>
<xsd:element name="Grupa3" minOccurs="0" maxOccurs="unbounded"><xsd:complexType><xsd:sequence>
<xsd:element name="P_Ua" type="TKodKraju"/><xsd:element name="P_Ub" type="xsd:string"/><xsd:element name="P_Uc" type="TKwotaC"/>
</xsd:sequence></xsd:complexType></xsd:element>
</xsd:sequence></xsd:complexType></xsd:element>
<xsd:element name="Oswiadczenie" type="xsd:string"/>
</xsd:sequence></xsd:complexType></xsd:element>
</xsd:schema>)";

// The schema here has no Grupa2, so each ValidateXml check, which returns "" when valid, also
// shows that no second-group rows were written.
TEST_F(HandWrittenBuildersTest, VatUeWritesFilledRowsOfItsGroups) {
  TTableFields form("VATUE_2_2");
  FillVatUe(form);
  // The builder is created by its registered class name, as the application would.
  auto builder = TXMLBuilders::Instance().Get("TVATUE_2_2_XMLBuilder")->Create(form);
  EXPECT_TRUE(builder->QualifiedSignRequired());
  builder->BuildXML();
  const std::string tail =
      "\t<Oswiadczenie>Oświadczam, że &quot;dane&quot; są zgodne.</Oswiadczenie>\r\n</Deklaracja>\r\n";
  const std::string head =
      "<Deklaracja>\r\n"
      "\t<Naglowek>\r\n"
      "\t\t<KodFormularza kodSystemowy=\"VAT-UE (2)\" >VAT-UE</KodFormularza>\r\n"
      "\t\t<WariantFormularza>2</WariantFormularza>\r\n"
      "\t\t<Rok>2011</Rok>\r\n"
      "\t\t<Miesiac>4</Miesiac>\r\n"
      "\t\t<CelZlozenia>1</CelZlozenia>\r\n"
      "\t\t<KodUrzedu>0202</KodUrzedu>\r\n"
      "\t</Naglowek>\r\n"
      "\t<Podmiot1 rola=\"Podatnik\">\r\n"
      "\t\t<OsobaNiefizyczna>\r\n"
      "\t\t\t<NIP>5250001122</NIP>\r\n"
      "\t\t\t<PelnaNazwa>Handel &lt;Sp. z o.o.&gt;</PelnaNazwa>\r\n"
      "\t\t\t<REGON>012345678</REGON>\r\n"
      "\t\t</OsobaNiefizyczna>\r\n"
      "\t\t<AdresZamieszkaniaSiedziby rodzajAdresu=\"RAD\">\r\n"
      "\t\t\t<AdresPol>\r\n"
      "\t\t\t\t<KodKraju>PL</KodKraju>\r\n"
      "\t\t\t\t<Wojewodztwo></Wojewodztwo>\r\n"
      "\t\t\t\t<Powiat></Powiat>\r\n"
      "\t\t\t\t<Gmina></Gmina>\r\n"
      "\t\t\t\t<NrDomu>1</NrDomu>\r\n"
      "\t\t\t\t<Miejscowosc></Miejscowosc>\r\n"
      "\t\t\t\t<KodPocztowy></KodPocztowy>\r\n"
      "\t\t\t\t<Poczta></Poczta>\r\n"
      "\t\t\t</AdresPol>\r\n"
      "\t\t</AdresZamieszkaniaSiedziby>\r\n"
      "\t</Podmiot1>\r\n";
  // Every country empty: no PozycjeSzczegolowe.
  EXPECT_EQ(builder->Xml(), head + tail);
  EXPECT_EQ(testing::ValidateXml(builder->Xml(), kVatUeSchema), "");

  // The amount 1500.50 comes out as the whole number 1501, and TT2 set makes P_Dd 2.
  form.Set("KK2", TTableFields::Text("DE"))
      .Set("NK2", TTableFields::Text("DE123"))
      .Set("Kwota2", TTableFields::Cur(1500.50));
  form.Set("TT2", TTableFields::Bool(true));
  // The VATUEC_1_2 appendix adds 53 more rows. Only row 53 is filled; it lands in Grupa3, and 10.4
  // comes out as 10.
  TTableFields& c = form.AddAppendix("VATUEC_1_2");
  for (int r = 1; r <= 53; ++r) {
    c.Set("KK" + std::to_string(r), TTableFields::Text(r == 53 ? "CZ" : ""));
    c.Set("NK" + std::to_string(r), TTableFields::Text(""));
    c.Set("Kwota" + std::to_string(r), TTableFields::Cur(r == 53 ? 10.4 : 0));
  }
  // Building again on the same builder after the form changes gives a fresh document, not one
  // appended to the first.
  builder->BuildXML();
  EXPECT_EQ(builder->Xml(), head +
                                "\t<PozycjeSzczegolowe>\r\n"
                                "\t\t<Grupa1>\r\n\t\t\t<P_Da>DE</P_Da>\r\n\t\t\t<P_Db>DE123</P_Db>\r\n"
                                "\t\t\t<P_Dc>1501</P_Dc>\r\n\t\t\t<P_Dd>2</P_Dd>\r\n\t\t</Grupa1>\r\n"
                                "\t\t<Grupa3>\r\n\t\t\t<P_Ua>CZ</P_Ua>\r\n\t\t\t<P_Ub></P_Ub>\r\n"
                                "\t\t\t<P_Uc>10</P_Uc>\r\n\t\t</Grupa3>\r\n"
                                "\t</PozycjeSzczegolowe>\r\n" +
                                tail);
  EXPECT_EQ(testing::ValidateXml(builder->Xml(), kVatUeSchema), "");
}

TEST_F(HandWrittenBuildersTest, VatUekWritesBeforeAndAfterRowsInPairs) {
  TTableFields form("VATUEK_2_2");
  FillVatUe(form);
  // With Zlozenie false, CelZlozenia is written as 2.
  form.X("CelZlozenia.Zlozenie", TTableFields::Bool(false));
  // Each row r gets number N<r> and amount r, so a written row shows which row it came from.
  for (int r = 1; r <= 24; ++r) {
    form.Set("KK" + std::to_string(r), TTableFields::Text(""));
    form.Set("NK" + std::to_string(r), TTableFields::Text("N" + std::to_string(r)));
    form.Set("Kwota" + std::to_string(r), TTableFields::Cur(r));
    form.Set("TT" + std::to_string(r), TTableFields::Bool(false));
  }
  // Row 2 alone produces one P_DJ row with P_DJd 1, since TT2 is false.
  form.Set("KK2", TTableFields::Text("FR"));                                         // group 1, after row only
  // Rows 17 and 18 form one pair: 17 is written as P_UB (before) and 18 as P_UJ (after), inside
  // one Grupa3.
  form.Set("KK17", TTableFields::Text("IT")).Set("KK18", TTableFields::Text("IT"));  // group 3, both rows
  TVATUEK_2_2_XMLBuilder builder(form);
  builder.BuildXML();
  const std::string& xml = builder.Xml();
  EXPECT_NE(xml.find("\t\t<WariantFormularza>2</WariantFormularza>\r\n\t\t<CelZlozenia>2</CelZlozenia>\r\n"),
            std::string::npos);
  const size_t from = xml.find("\t<PozycjeSzczegolowe>");
  ASSERT_NE(from, std::string::npos);
  // Compares everything from PozycjeSzczegolowe up to, but not including, the statement.
  EXPECT_EQ(xml.substr(from, xml.find("\t<Oswiadczenie>") - from),
            "\t<PozycjeSzczegolowe>\r\n"
            "\t\t<Grupa1>\r\n\t\t\t<P_DJa>FR</P_DJa>\r\n\t\t\t<P_DJb>N2</P_DJb>\r\n\t\t\t<P_DJc>2</P_DJc>\r\n"
            "\t\t\t<P_DJd>1</P_DJd>\r\n\t\t</Grupa1>\r\n"
            "\t\t<Grupa3>\r\n\t\t\t<P_UBa>IT</P_UBa>\r\n\t\t\t<P_UBb>N17</P_UBb>\r\n\t\t\t<P_UBc>17</P_UBc>\r\n"
            "\t\t\t<P_UJa>IT</P_UJa>\r\n\t\t\t<P_UJb>N18</P_UJb>\r\n\t\t\t<P_UJc>18</P_UJc>\r\n\t\t</Grupa3>\r\n"
            "\t</PozycjeSzczegolowe>\r\n");
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Each PIT/O version names itself by the declaration it is attached to; version 18 prefixes its elements.
TEST_F(HandWrittenBuildersTest, PitOVersionsFollowTheDeclarationsSchema) {
  struct Case {
    const char* className;
    const char* mainSchema;
    std::string expected;
  };
  // PIT-40 has no positions schema in the folder, so its PozycjeSzczegolowe stays empty. Version
  // 18 prefixes every element with zo28: and carries schema version 1-0E.
  const Case cases[] = {
      {"TPITO_16_XMLBuilder", "PIT-28(14)_v1-1.xsd",
       "<Zalacznik_PIT_O>\r\n<Naglowek>\r\n<KodFormularza kodSystemowy=\"PPE/O (16)\">PIT/O</KodFormularza>\r\n"
       "<WariantFormularza>16</WariantFormularza>\r\n</Naglowek>\r\n<PozycjeSzczegolowe>\r\n<P_1>1</P_1>\r\n"},
      // A declaration without a positions schema: the element stays empty.
      {"TPITO_17_XMLBuilder", "PIT-40(1)_v1-0.xsd",
       "<Zalacznik_PIT_O>\r\n<Naglowek>\r\n<KodFormularza kodSystemowy=\"PIT/O (17)\" wersjaSchemy=\"1-0\">"
       "PIT/O</KodFormularza>\r\n<WariantFormularza>17</WariantFormularza>\r\n</Naglowek>\r\n"
       "<PozycjeSzczegolowe>\r\n"},
      {"TPITO_17_XMLBuilder", "PIT-37(16)_v1-0.xsd",
       "<Zalacznik_PIT_O>\r\n<Naglowek>\r\n<KodFormularza kodSystemowy=\"PIT/O (17)\" wersjaSchemy=\"1-0\">"
       "PIT/O</KodFormularza>\r\n<WariantFormularza>17</WariantFormularza>\r\n</Naglowek>\r\n"
       "<PozycjeSzczegolowe>\r\n<P_1>1</P_1>\r\n"},
      {"TPITO_18_XMLBuilder", "PIT-28(16)_v1-0.xsd",
       "<zo28:Zalacznik_PIT_O>\r\n<zo28:Naglowek>\r\n<zo28:KodFormularza kodSystemowy=\"PPE/O (18)\" "
       "wersjaSchemy=\"1-0E\">PIT/O</zo28:KodFormularza>\r\n<zo28:WariantFormularza>18</zo28:WariantFormularza>\r\n"
       "</zo28:Naglowek>\r\n<zo28:PozycjeSzczegolowe>\r\n<zo28:P_1>1</zo28:P_1>\r\n"},
  };
  // Reuses the one-field positions schema under the file names that versions 16 and 18 look for.
  for (const char* file : {"PIT_O(16)_Z28_v1-0.xsd", "PIT_O(18)_Z28_v1-0E.xsd"})
    std::filesystem::copy_file(FFolder / "PIT_O(17)_Z3X_v1-0.xsd", FFolder / file);
  for (const Case& c : cases) {
    // A standalone page, so each builder works on it as an appendix rather than inside a
    // declaration.
    TTableFields page("PITO");
    FillPitO(page);
    page.X("1", TTableFields::Text("1"));
    auto builder = TXMLBuilders::Instance().Get(c.className)->Create(page);
    EXPECT_TRUE(builder->IsAppendix());
    // The main schema decides which positions are written; see the PIT-40 case above.
    builder->SetMainSchema(c.mainSchema);
    builder->BuildXMLForAppendix();
    // Only version 18 prefixes its closing tags.
    const std::string own = c.className == std::string("TPITO_18_XMLBuilder") ? "zo28:" : "";
    EXPECT_EQ(builder->Xml(), c.expected + "</" + own + "PozycjeSzczegolowe>\r\n</" + own + "Zalacznik_PIT_O>\r\n")
        << c.className;
  }
}

}  // namespace
}  // namespace kv
