// The declaration base: the taxpayer chosen by PESEL or NIP, the authorisation data that replaces the
// signature, and the country codes.
#include <gtest/gtest.h>

#include "core/DateUtils.h"
#include "efiling/core/DeclarationXMLBuilder.h"
#include "efiling/core/tests/TableFields.h"

namespace kv {
namespace {

using testing::TTableFields;

// Its WriteBody writes only the taxpayer and the authorisation data, so each expected document
// below holds just these two parts inside Deklaracja.
class TAuthBuilder : public TDeklaracja_XMLBuilder {
 public:
  // InitValues is called qualified, so this class's override runs, and it only forwards to the
  // base.
  explicit TAuthBuilder(IXMLFieldSource& form) : TDeklaracja_XMLBuilder(form) { TAuthBuilder::InitValues(); }
  void InitValues() override { TDeklaracja_XMLBuilder::InitValues(); }
  void WriteBody() override {
    AddPodatnik(true);
    AddDaneAutoryzujace();
  }
  void Sign() { FQualifiedSignRequired = true; }
};

TTableFields Taxpayer() {
  TTableFields form;
  // The office code is a stored value, not a table field, so it goes in through Store rather than
  // X.
  form.Store("str_KodUrzedu", "1471");
  form.X("Podatnik.NIP", TTableFields::Text("700-517 12345"))
      .X("Podatnik.ImiePierwsze", TTableFields::Text("Jan"))
      .X("Podatnik.Nazwisko", TTableFields::Text("Kowalski"))
      .X("Podatnik.DataUrodzenia", TTableFields::Date(EncodeDate(1970, 5, 17)))
      .X("Podatnik.PESEL", TTableFields::Text(""));
  form.Set("NipSkr1", TTableFields::Bool(true)).Set("NipSkr2", TTableFields::Bool(false));
  return form;
}

TEST(DeclarationXMLBuilderTest, AuthorisationDataStripsSpacesAndHyphensFromTheNip) {
  TTableFields form = Taxpayer();
  TAuthBuilder builder(form);
  builder.SetPeselLubNIP(true);
  // The fields run NIP, PESEL, first name, surname, birth date, amount: "123 456-78 90" is
  // expected as 1234567890 and 45678.9 as 45678.90, always with two decimals.
  builder.SetDaneAutoryzujace({"123 456-78 90", "", "Jan", "Kowalski", EncodeDate(1970, 5, 17), 45678.9});
  builder.BuildXML();
  EXPECT_EQ(builder.Xml(),
            "<Deklaracja>\r\n"
            "\t<PESEL>70051712345</PESEL>\r\n"
            "\t<ImiePierwsze>Jan</ImiePierwsze>\r\n"
            "\t<Nazwisko>Kowalski</Nazwisko>\r\n"
            "\t<DataUrodzenia>1970-05-17</DataUrodzenia>\r\n"
            "\t<podp:DaneAutoryzujace xmlns:podp=\"http://e-deklaracje.mf.gov.pl/Repozytorium/Definicje/Podpis/\">\r\n"
            "\t\t<podp:NIP>1234567890</podp:NIP>\r\n"
            "\t\t<podp:ImiePierwsze>Jan</podp:ImiePierwsze>\r\n"
            "\t\t<podp:Nazwisko>Kowalski</podp:Nazwisko>\r\n"
            "\t\t<podp:DataUrodzenia>1970-05-17</podp:DataUrodzenia>\r\n"
            "\t\t<podp:Kwota>45678.90</podp:Kwota>\r\n"
            "\t</podp:DaneAutoryzujace>\r\n"
            "</Deklaracja>\r\n");

  // Both identifiers when the form version does not choose; the PESEL after the birth date.
  TAuthBuilder both(form);
  // With no SetPeselLubNIP call, an empty NIP still gets its own empty element, and " 70051712345
  // " is expected with its spaces trimmed.
  both.SetDaneAutoryzujace({"", " 70051712345 ", "Jan", "Kowalski", EncodeDate(1970, 5, 17), 0});
  both.BuildXML();
  EXPECT_NE(both.Xml().find("\t\t<podp:NIP></podp:NIP>\r\n"), std::string::npos);
  EXPECT_NE(both.Xml().find("</podp:DataUrodzenia>\r\n\t\t<podp:PESEL>70051712345</podp:PESEL>\r\n"
                            "\t\t<podp:Kwota>0.00</podp:Kwota>"),
            std::string::npos);

  // A signed filing carries no authorisation data; a missing birth date is reported, not sent.
  TAuthBuilder signedOne(form);
  signedOne.Sign();
  signedOne.BuildXML();
  EXPECT_EQ(signedOne.Xml().find("DaneAutoryzujace"), std::string::npos);
  TAuthBuilder noDate(form);
  noDate.SetDaneAutoryzujace({"1234567890", "", "Jan", "Kowalski", 0, 1});
  noDate.BuildXML();
  EXPECT_TRUE(noDate.WystapilBlad());
  EXPECT_EQ(noDate.OpisBledu(), "Nie podano daty urodzenia.");
  EXPECT_EQ(noDate.Xml().find("1899-12-30"), std::string::npos);
}

TEST(DeclarationXMLBuilderTest, CountryCodes) {
  // Fixed names match with surrounding spaces trimmed and with any case; a name outside the fixed
  // set, such as Francja, gives an empty code while no lookup is set.
  EXPECT_EQ(TDeklaracja_XMLBuilder::GetKodKraju(" polska "), "PL");
  EXPECT_EQ(TDeklaracja_XMLBuilder::GetKodKraju("Anglia"), "GB");
  EXPECT_EQ(TDeklaracja_XMLBuilder::GetKodKraju("Francja"), "");
  // The lookup is asked only for names the fixed set does not know, and whatever it returns, empty
  // included, is the result.
  TDeklaracja_XMLBuilder::SetCountryLookup(
      [](std::string_view name) { return name == "Francja" ? std::string("FR") : std::string(); });
  EXPECT_EQ(TDeklaracja_XMLBuilder::GetKodKraju("Francja"), "FR");
  EXPECT_EQ(TDeklaracja_XMLBuilder::GetKodKraju("Atlantyda"), "");
  // The lookup is static state shared by every builder, so it is cleared here to keep it from
  // reaching other tests.
  TDeklaracja_XMLBuilder::SetCountryLookup(nullptr);
}

}  // namespace
}  // namespace kv
