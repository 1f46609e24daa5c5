// The schema walk of the numbered positions and the statement texts: a whole declaration validated against
// its authored schema, the walk's cases on small schemas, and its line-numbered errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/Exceptions.h"
#include "efiling/core/DeclarationXMLBuilder.h"
#include "efiling/core/SchemaPositions.h"
#include "efiling/core/tests/TableFields.h"

namespace kv {
namespace {

using testing::TTableFields;

// The schema of a small declaration laid out as the authority's files are: one tag per line.
const char* const kSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema" elementFormDefault="qualified">
	<xsd:simpleType name="TKwota2">
		<xsd:restriction base="xsd:decimal">
			<xsd:fractionDigits value="2"/>
		</xsd:restriction>
	</xsd:simpleType>
	<xsd:simpleType name="TKwotaC">
		<xsd:restriction base="xsd:integer"/>
	</xsd:simpleType>
	<xsd:simpleType name="TZnakowy">
		<xsd:restriction base="xsd:string">
			<xsd:maxLength value="240"/>
		</xsd:restriction>
	</xsd:simpleType>
	<xsd:simpleType name="TNrNIP">
		<xsd:restriction base="xsd:string">
			<xsd:pattern value="[0-9]{10}"/>
		</xsd:restriction>
	</xsd:simpleType>
	<xsd:simpleType name="TWybor1_2">
		<xsd:restriction base="xsd:int">
			<xsd:minInclusive value="0"/>
			<xsd:maxInclusive value="2"/>
		</xsd:restriction>
	</xsd:simpleType>
	<xsd:simpleType name="TWyborSposobu">
		<xsd:restriction base="xsd:int">
			<xsd:minInclusive value="0"/>
			<xsd:maxInclusive value="4"/>
		</xsd:restriction>
	</xsd:simpleType>
	<xsd:element name="Deklaracja">
		<xsd:complexType>
			<xsd:sequence>
				<xsd:element name="PozycjeSzczegolowe">
					<xsd:complexType>
						<xsd:sequence>
							<xsd:element name="P_1" type="TNrNIP"/>
							<xsd:element name="P_2" type="TZnakowy" minOccurs="0"/>
							<xsd:element name="P_3" type="TZnakowy"/>
							<xsd:sequence minOccurs="0">
								<xsd:element name="P_10" type="TKwota2"/>
								<xsd:element name="P_11" type="TKwota2" minOccurs="0"/>
							</xsd:sequence>
							<xsd:sequence minOccurs="0">
								<xsd:element name="P_12" type="TKwota2"/>
							</xsd:sequence>
							<xsd:choice>
								<xsd:element name="P_20" type="TKwota2"/>
								<xsd:element name="P_21" type="TKwota2"/>
							</xsd:choice>
							<xsd:choice minOccurs="0">
								<xsd:element name="P_22" type="TKwotaC"/>
								<xsd:element name="P_23" type="TKwotaC"/>
							</xsd:choice>
							<xsd:element name="P_30" type="TWybor1_2"/>
							<xsd:element name="P_31" type="TWyborSposobu" minOccurs="0"/>
							<xsd:element name="P_UDZ" type="TKwota2" minOccurs="0"/>
						</xsd:sequence>
					</xsd:complexType>
				</xsd:element>
				<xsd:element name="Pouczenie">
					<xsd:simpleType>
						<xsd:restriction base="xsd:string">
							<xsd:enumeration value="Za uchybienie &quot;terminowi&quot; grozi kara &amp; odsetki."/>
						</xsd:restriction>
					</xsd:simpleType>
				</xsd:element>
			</xsd:sequence>
		</xsd:complexType>
	</xsd:element>
</xsd:schema>
)";

// Builds a declaration by walking the schema file named in InitValues for the numbered positions,
// then appends the statement text taken from the same schema.
class TWalkBuilder : public TDeklaracja_XMLBuilder {
 public:
  // InitValues is called here as well as overridden, because a virtual call made from the base
  // constructor would not reach this override.
  explicit TWalkBuilder(IXMLFieldSource& form) : TDeklaracja_XMLBuilder(form) { InitValues(); }
  // FPlikSchemy must match the file name that SetUp writes into the schema folder, or the walk has
  // no schema to read.
  void InitValues() override {
    FKodSystemowy = "TEST (1)";
    FPlikSchemy = "TEST(1)_v1-0.xsd";
  }
  // The order follows the schema's sequence: PozycjeSzczegolowe first, then Pouczenie.
  // ReadPouczenie must run before AddElement, which writes FPouczenie.
  void WriteBody() override {
    ProcessSchema();
    ReadPouczenie();
    AddElement("", "Pouczenie", FPouczenie);
  }
};

// Each test gets its own folder, named by process id and test name, so runs of different tests or
// processes do not share a schema file.
class SchemaPositionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder =
        std::filesystem::temp_directory_path() / ("efiling_walk_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(FFolder);
    // Written in binary mode so the text reaches the file byte for byte. The walk's line numbers
    // depend on its one-tag-per-line layout.
    std::ofstream(FFolder / "TEST(1)_v1-0.xsd", std::ios::binary) << kSchema;
    // The schema folder is set through a static setter, so it must be set before any builder reads
    // its schema.
    TXMLBuilder::SetSchemaFolder(FFolder);
  }
  // The error_code overload keeps a failed removal from throwing out of TearDown.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(FFolder, ec);
  }
  std::filesystem::path FFolder;
};

TEST_F(SchemaPositionsTest, DeclarationFollowsTheSchemaAndValidates) {
  TTableFields form;
  form.X("1", TTableFields::Text(" 123-456-78 90 "))
      .X("2", TTableFields::Text(""))
      .X("3", TTableFields::Text("Zakład & <Syn>"))
      .X("3.2", TTableFields::Text("Żółć"))
      .X("10", TTableFields::Cur(0))
      .X("11", TTableFields::Cur(5))
      .X("12", TTableFields::Cur(0))
      .X("20", TTableFields::Cur(0))
      .X("21", TTableFields::Cur(1234.567))
      .X("22", TTableFields::Cur(0))
      .X("23", TTableFields::Cur(0))
      .X("30.1", TTableFields::Bool(false))
      .X("30.2", TTableFields::Bool(true))
      .X("31.1", TTableFields::Bool(false))
      .X("31.2", TTableFields::Bool(false))
      .X("31.3", TTableFields::Bool(false))
      .X("31.4", TTableFields::Bool(false))
      .X("UDZ", TTableFields::Cur(12.5));
  TWalkBuilder builder(form);
  builder.BuildXML();
  // Each element is on its own line ending in CRLF and indented by one tab per nesting level.
  EXPECT_EQ(builder.Xml(),
            "<Deklaracja>\r\n"
            "\t<PozycjeSzczegolowe>\r\n"
            "\t\t<P_1>1234567890</P_1>\r\n"
            "\t\t<P_3>Zakład &amp; &lt;Syn&gt; Żółć</P_3>\r\n"
            "\t\t<P_10>0.00</P_10>\r\n"
            "\t\t<P_11>5.00</P_11>\r\n"
            "\t\t<P_21>1234.57</P_21>\r\n"
            "\t\t<P_30>2</P_30>\r\n"
            "\t\t<P_31>0</P_31>\r\n"
            "\t\t<P_UDZ>12.50</P_UDZ>\r\n"
            "\t</PozycjeSzczegolowe>\r\n"
            "\t<Pouczenie>Za uchybienie &quot;terminowi&quot; grozi kara &amp; odsetki.</Pouczenie>\r\n"
            "</Deklaracja>\r\n");
  // An empty validator text is expected: the built document must satisfy the very schema it was
  // walked from.
  EXPECT_EQ(testing::ValidateXml(builder.Xml(), kSchema), "");
  // The statement is kept decoded, with &quot; and &amp; turned back into characters, and is
  // escaped again only when written into the XML above.
  EXPECT_EQ(builder.Pouczenie(), "Za uchybienie \"terminowi\" grozi kara & odsetki.");
  // Reading P_3 back gives the original characters, so escaping on write round-trips.
  EXPECT_EQ(testing::ElementText(builder.Xml(), "P_3"), "Zakład & <Syn> Żółć");
}

// Body lines between the PozycjeSzczegolowe definition's sequence tags; the first body line is line 5.
std::string Schema(const std::string& body) {
  // Four header lines come before the body and the closing tags come after it, so the line numbers
  // in error messages count from the schema tag.
  return "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
         "<xsd:element name=\"PozycjeSzczegolowe\">\n"
         "<xsd:complexType>\n<xsd:sequence>\n" +
         body + "</xsd:sequence>\n</xsd:complexType>\n</xsd:element>\n</xsd:schema>\n";
}

// Each case walks a one-definition schema over the same form, with an empty namespace prefix.
TEST_F(SchemaPositionsTest, WalkCases) {
  TTableFields form;
  // Fields 1 and 2 are zero amounts, 3 is the integer 5, 4 is empty with continuation 4.2, 5 is
  // 1234.567, 6 is an unticked box, 7 is a zero integer, and 8 is a text that starts with a digit.
  form.X("1", TTableFields::Cur(0))
      .X("2", TTableFields::Cur(0))
      .X("3", TTableFields::Int(5))
      .X("4", TTableFields::Text(""))
      .X("4.2", TTableFields::Text("ciąg dalszy"))
      .X("5", TTableFields::Cur(1234.567))
      .X("6", TTableFields::Bool(false))
      .X("7", TTableFields::Int(0))
      .X("8", TTableFields::Text("3 - inny"));
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  // Worked expectations. The integer 5 for a two-choice type is written as 2. 1234.567 as a whole
  // amount becomes 1235, and as a one-decimal amount 1234.6. P_8's "3 - inny" gives 3. When every
  // alternative of a mandatory choice is zero, the first is written as 0.00. The prefixed type
  // "etd:TKwota2" is handled like TKwota2.
  const std::vector<Case> cases = {
      {"empty optional sequence",
       "<xsd:sequence minOccurs=\"0\">\n<xsd:element name=\"P_1\" type=\"etd:TKwota2\"/>\n"
       "</xsd:sequence>\n",
       ""},
      {"empty mandatory choice",
       "<xsd:choice>\n<xsd:element name=\"P_1\" type=\"TKwota2\"/>\n"
       "<xsd:element name=\"P_2\" type=\"TKwota2\"/>\n</xsd:choice>\n",
       "<P_1>0.00</P_1>\r\n"},
      {"empty optional choice",
       "<xsd:choice minOccurs=\"0\">\n<xsd:element name=\"P_1\" type=\"TKwota2\"/>\n"
       "<xsd:element name=\"P_2\" type=\"TKwota2\"/>\n</xsd:choice>\n",
       ""},
      {"choice value above its count", "<xsd:element name=\"P_3\" type=\"TWybor1_2\"/>\n", "<P_3>2</P_3>\r\n"},
      {"continuation alone", "<xsd:element name=\"P_4\" type=\"TZnakowy\"/>\n", "<P_4>ciąg dalszy</P_4>\r\n"},
      {"whole amount", "<xsd:element name=\"P_5\" type=\"TKwotaC\"/>\n", "<P_5>1235</P_5>\r\n"},
      {"wrapper passed over, its positions kept",
       "<xsd:element name=\"Wiersz\">\n<xsd:complexType>\n<xsd:sequence>\n"
       "<xsd:element name=\"P_5\" type=\"TKwota1Nieujemna\"/>\n</xsd:sequence>\n</xsd:complexType>\n"
       "</xsd:element>\n<xsd:element name=\"P_A\" type=\"TKwota2\"/>\n",
       "<P_5>1234.6</P_5>\r\n"},
      {"unticked box kept when mandatory, optional dropped",
       "<xsd:element name=\"P_6\" type=\"TWybor1\"/>\n<xsd:element name=\"P_7\" type=\"TWybor1\" minOccurs=\"0\"/>\n",
       "<P_6>0</P_6>\r\n"},
      {"check box in a choice is written at once",
       "<xsd:choice>\n<xsd:element name=\"P_6\" type=\"TWybor1\"/>\n<xsd:element name=\"P_5\" type=\"TKwota2\"/>\n"
       "</xsd:choice>\n",
       "<P_6>0</P_6>\r\n<P_5>1234.57</P_5>\r\n"},
      {"return reason does not keep an optional sequence",
       "<xsd:sequence minOccurs=\"0\">\n<xsd:element name=\"P_8\" type=\"TPowodZwrotu\"/>\n</xsd:sequence>\n"
       "<xsd:element name=\"P_8\" type=\"TPowodZwrotu\"/>\n",
       "<P_8>3</P_8>\r\n"},
  };
  // The last argument labels the walk and appears at the end of error messages.
  for (const Case& c : cases) EXPECT_EQ(WriteSchemaPositions(form, Schema(c.body), "", "X (1)"), c.expected) << c.name;
  // A non-empty prefix is put before the name in both the opening and the closing tag.
  EXPECT_EQ(WriteSchemaPositions(form, Schema("<xsd:element name=\"P_5\" type=\"TKwota2\"/>\n"), "zo3x:", "X"),
            "<zo3x:P_5>1234.57</zo3x:P_5>\r\n");
}

// Each faulty schema must raise an Exception whose message names the walking method, the cause,
// the body's line number and the walk's label.
TEST_F(SchemaPositionsTest, BrokenSchemasStopTheWalkNamingTheLine) {
  TTableFields form;
  form.X("1", TTableFields::Text("abc"));
  const std::string prefix = "TDeklaracja_XMLBuilder.ProcessSchema.ProcessSequence: ";
  const std::pair<std::string, std::string> cases[] = {
      {"<xsd:element name=\"P_2\" type=\"TKwota2\"/>\n<xsd:element name=\"P_1\">\n",
       "brak ElementType, linia: 6, PIT-37 (17)"},
      {"<xsd:element name=\"P_1\" type=\"TKwota2\"/>\n", "błędny typ pola, linia: 5, PIT-37 (17)"},
      {"<xsd:element name=\"P_1\" type=\"TCosInnego\"/>\n", "nieznany typ pola, linia: 5, PIT-37 (17)"},
  };
  form.X("2", TTableFields::Cur(1));
  for (const auto& [body, message] : cases) {
    try {
      WriteSchemaPositions(form, Schema(body), "", "PIT-37 (17)");
      ADD_FAILURE() << message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), prefix + message);
    }
  }
  // A schema with no PozycjeSzczegolowe definition raises EListError rather than an empty result.
  EXPECT_THROW(WriteSchemaPositions(form, "<xsd:schema>\n</xsd:schema>\n", "", "X"), EListError);
  std::string deep;
  for (int i = 0; i < 150; ++i) deep += "<xsd:sequence>\n";
  try {
    WriteSchemaPositions(form, Schema(deep), "", "X");
    ADD_FAILURE() << "deep nesting";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), prefix + "zbyt głębokie zagnieżdżenie, linia: 104, X");
  }
  EXPECT_THROW(WriteSchemaPositions(form, Schema("<xsd:element name=\"P_9\" type=\"TKwota2\"/>\n"), "", "X"),
               Exception);  // the form's missing-field error
  // A Pouczenie element with no enumeration value yields no statement text and raises EListError.
  TStatementTexts texts;
  EXPECT_THROW(ReadStatementTexts("<xsd:element name=\"Pouczenie\">\n</xsd:element>\n", texts), EListError);
}

}  // namespace
}  // namespace kv
