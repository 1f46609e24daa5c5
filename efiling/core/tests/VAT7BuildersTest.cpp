// The VAT-7 family: the correction checks, and a VAT-7 (12) written end to end and validated against an
// authored schema of its shape.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "efiling/core/HandWrittenBuilders.h"
#include "efiling/core/VAT7Builders.h"
#include "efiling/core/tests/TableFields.h"

namespace kv {
namespace {

using testing::TTableFields;

// A hand-written schema of the VAT-7 (12) shape. P_20 is optional and amounts are xsd:integer, so
// any decimals fail validation. Pouczenie and Oswiadczenie each accept only their one enumerated
// text, and the address block accepts exactly one child element whose contents are skipped.
const char* const kVat7Schema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema">
<xsd:simpleType name="TKwotaC">
<xsd:restriction base="xsd:integer"/>
</xsd:simpleType>
<xsd:element name="Deklaracja">
<xsd:complexType>
<xsd:sequence>
<xsd:element name="Naglowek">
<xsd:complexType>
<xsd:sequence>
<xsd:element name="KodFormularza">
<xsd:complexType>
<xsd:simpleContent>
<xsd:extension base="xsd:string">
<xsd:attribute name="kodSystemowy" type="xsd:string"/>
<xsd:attribute name="kodPodatku" type="xsd:string"/>
<xsd:attribute name="rodzajZobowiazania" type="xsd:string"/>
<xsd:attribute name="wersjaSchemy" type="xsd:string"/>
</xsd:extension>
</xsd:simpleContent>
</xsd:complexType>
</xsd:element>
<xsd:element name="WariantFormularza" type="xsd:int"/>
<xsd:element name="CelZlozenia">
<xsd:complexType>
<xsd:simpleContent>
<xsd:extension base="xsd:int">
<xsd:attribute name="poz" type="xsd:string"/>
</xsd:extension>
</xsd:simpleContent>
</xsd:complexType>
</xsd:element>
<xsd:element name="Rok" type="xsd:gYear"/>
<xsd:element name="Miesiac" type="xsd:int"/>
<xsd:element name="KodUrzedu" type="xsd:string"/>
</xsd:sequence>
</xsd:complexType>
</xsd:element>
<xsd:element name="Podmiot1">
<xsd:complexType>
<xsd:sequence>
<xsd:element name="OsobaFizyczna">
<xsd:complexType>
<xsd:sequence>
<xsd:element name="NIP" type="xsd:string"/>
<xsd:element name="ImiePierwsze" type="xsd:string"/>
<xsd:element name="Nazwisko" type="xsd:string"/>
<xsd:element name="DataUrodzenia" type="xsd:date"/>
<xsd:element name="PESEL" type="xsd:string"/>
</xsd:sequence>
</xsd:complexType>
</xsd:element>
<xsd:element name="AdresZamieszkaniaSiedziby">
<xsd:complexType>
<xsd:sequence>
<xsd:any processContents="skip"/>
</xsd:sequence>
<xsd:attribute name="rodzajAdresu" type="xsd:string"/>
</xsd:complexType>
</xsd:element>
</xsd:sequence>
<xsd:attribute name="rola" type="xsd:string"/>
</xsd:complexType>
</xsd:element>
<xsd:element name="PozycjeSzczegolowe">
<xsd:complexType>
<xsd:sequence>
<xsd:element name="P_20" type="TKwotaC" minOccurs="0"/>
<xsd:element name="P_21" type="TKwotaC"/>
</xsd:sequence>
</xsd:complexType>
</xsd:element>
<xsd:element name="Pouczenie">
<xsd:simpleType>
<xsd:restriction base="xsd:string">
<xsd:enumeration value="W przypadku niewpłacenia &quot;kwoty&quot; ..."/>
</xsd:restriction>
</xsd:simpleType>
</xsd:element>
<xsd:element name="Oswiadczenie">
<xsd:simpleType>
<xsd:restriction base="xsd:string">
<xsd:enumeration value="Oświadczam, że są zgodne z prawdą."/>
</xsd:restriction>
</xsd:simpleType>
</xsd:element>
</xsd:sequence>
</xsd:complexType>
</xsd:element>
</xsd:schema>
)";

// Each test gets its own folder, named from the process id and the test name, so parallel runs do
// not overwrite each other's schema file. The folder goes into TXMLBuilder's static setting, which
// is shared by every builder.
class VAT7BuildersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration must happen before TXMLBuilders::Get can find "TVAT7_12_XMLBuilder".
    RegisterXMLBuilders();
    FFolder =
        std::filesystem::temp_directory_path() / ("efiling_vat7_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(FFolder);
    TXMLBuilder::SetSchemaFolder(FFolder);
    std::ofstream(FFolder / "VAT-7(12)_v1-0.xsd", std::ios::binary) << kVat7Schema;
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(FFolder, ec);
  }
  // Fills the fields the VAT-7 builder reads: the office code as a stored text and the rest by XML
  // name. The correction flag decides CelZlozenia.Zlozenie: false is a first filing, which the
  // header writes as 1, and true marks a correction.
  static void Fill(TTableFields& form, bool correction) {
    form.Store("str_KodUrzedu", "1471");
    form.X("Rok", TTableFields::Int(2011)).X("Miesiac", TTableFields::Int(3));
    form.X("CelZlozenia.Zlozenie", TTableFields::Bool(!correction));
    form.X("Podatnik.OsobaFizyczna", TTableFields::Bool(true))
        .X("Podatnik.NIP", TTableFields::Text("123-456-78-90"))
        .X("Podatnik.ImiePierwsze", TTableFields::Text("Anna"))
        .X("Podatnik.Nazwisko", TTableFields::Text("Żak"))
        .X("Podatnik.DataUrodzenia", TTableFields::Date(EncodeDate(1980, 1, 2)))
        .X("Podatnik.PESEL", TTableFields::Text("80010212345"));
    // Every address field gets the same placeholder text. The schema skips the address contents,
    // so these values are not checked.
    for (const char* f :
         {"Wojewodztwo", "Powiat", "Gmina", "Ulica", "NrDomu", "NrLokalu", "Miejscowosc", "KodPocztowy", "Poczta"})
      form.X(std::string("Podatnik.") + f, TTableFields::Text("x"));
    // P_20 is zero and is omitted from the expected body below, while 7000.5 for P_21 comes out as
    // 7001.
    form.X("20", TTableFields::Cur(0)).X("21", TTableFields::Cur(7000.5));
  }
  std::filesystem::path FFolder;
};

TEST_F(VAT7BuildersTest, Vat7BodyValidatesAgainstItsSchema) {
  TTableFields form("VAT7_12");
  Fill(form, false);
  // The builder is created through the registry with this form as its source.
  auto builder = TXMLBuilders::Instance().Get("TVAT7_12_XMLBuilder")->Create(form);
  EXPECT_TRUE(builder->QualifiedSignRequired());
  builder->BuildXML();
  // ASSERT stops the test here, so nothing below runs on a failed build, and the builder's error
  // text is printed.
  ASSERT_FALSE(builder->WystapilBlad()) << builder->OpisBledu();
  const std::string& xml = builder->Xml();
  // Only the header up to the Podmiot1 line is compared byte for byte, with CRLF endings and tab
  // indentation. The person and address lines in between are covered by the schema validation at
  // the end.
  EXPECT_EQ(xml.substr(0, xml.find("\t<Podmiot1")),
            "<Deklaracja>\r\n"
            "\t<Naglowek>\r\n"
            "\t\t<KodFormularza kodSystemowy=\"VAT-7 (12)\" kodPodatku=\"VAT\" rodzajZobowiazania=\"Z\" "
            "wersjaSchemy=\"1-0\">VAT-7</KodFormularza>\r\n"
            "\t\t<WariantFormularza>12</WariantFormularza>\r\n"
            "\t\t<CelZlozenia poz=\"P_7\">1</CelZlozenia>\r\n"
            "\t\t<Rok>2011</Rok>\r\n"
            "\t\t<Miesiac>3</Miesiac>\r\n"
            "\t\t<KodUrzedu>1471</KodUrzedu>\r\n"
            "\t</Naglowek>\r\n");
  // The tail from PozycjeSzczegolowe on must match exactly. The escaped &quot; in Pouczenie
  // decodes to the same quotes the schema's enumeration holds.
  const size_t body = xml.find("\t<PozycjeSzczegolowe>");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(xml.substr(body),
            "\t<PozycjeSzczegolowe>\r\n"
            "\t\t<P_21>7001</P_21>\r\n"
            "\t</PozycjeSzczegolowe>\r\n"
            "\t<Pouczenie>W przypadku niewpłacenia &quot;kwoty&quot; ...</Pouczenie>\r\n"
            "\t<Oswiadczenie>Oświadczam, że są zgodne z prawdą.</Oswiadczenie>\r\n"
            "</Deklaracja>\r\n");
  // An empty result means the document is well-formed and valid against kVat7Schema.
  EXPECT_EQ(testing::ValidateXml(xml, kVat7Schema), "");
}

// A correction without an ORD-ZU appendix fails the check and leaves only the empty frame. The
// reverse case, an ORD-ZU appendix on a first filing, fails with a different message.
TEST_F(VAT7BuildersTest, CorrectionAndOrdZuMustGoTogether) {
  TTableFields correction("VAT7_12");
  Fill(correction, true);
  auto builder = TXMLBuilders::Instance().Get("TVAT7_12_XMLBuilder")->Create(correction);
  builder->BuildXML();
  EXPECT_TRUE(builder->WystapilBlad());
  EXPECT_EQ(builder->OpisBledu(), "W przypadku korekty deklaracji należy do niej dodać załącznik ORD-ZU.");
  EXPECT_EQ(builder->Xml(), "<Deklaracja>\r\n</Deklaracja>\r\n");

  TTableFields first("VAT7_12");
  Fill(first, false);
  // Only the appendix's report ID is set; its contents are not needed for this check.
  first.AddAppendix("ORDZU_2");
  auto second = TXMLBuilders::Instance().Get("TVAT7_12_XMLBuilder")->Create(first);
  second->BuildXML();
  EXPECT_EQ(second->OpisBledu(), "Dodano załącznik ORD-ZU, ale nie zaznaczono że deklaracja jest korektą.");
}

}  // namespace
}  // namespace kv
