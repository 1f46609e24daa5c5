// Fixtures of the send rules' tests, the sending window's tests and its demo: a filled form of a definition
// made in memory, a fixture declaration (IDeclarationSource over a table of fields, building a small
// declaration with the authorisation data), signing identities in PKCS#12 made at test time, the gateway's
// replies and the document of a recorded send request. The program's road test (app/tests) uses them too.
// Without Qt.
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Streams.h"
#include "definitions/FormDefinition.h"
#include "efiling/core/CertificateStore.h"
#include "efiling/core/GateService.h"
#include "efiling/core/SendDocumentRules.h"
#include "efiling/core/XMLBuilder.h"
#include "efiling/core/XmlText.h"
#include "efiling/core/tests/TableFields.h"
#include "efiling/core/tests/TestCertificates.h"
#include "filled/FormReportData.h"

namespace kv::testing {

// A filled form "PIT_37_15" (symbol "PIT-37") without fields, of the given year.
inline std::unique_ptr<OXNFormReportData> MakeDeclarationForm(uint16_t year) {
  OXNFormDefinition d;
  d.Header.ReportID = "PIT_37_15";
  d.Header.ReportSymbol = "PIT-37";
  d.FontName = "DejaVu Sans";
  d.FontSize = 10;
  d.AddPage();
  TMemoryStream m;
  d.SaveToStream(m);
  auto form = std::make_unique<OXNFormReportData>(nullptr);
  form->LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
  form->SetYear(year);
  form->SetMonth(12);
  form->SetDescription("PIT-37 za " + std::to_string(year));
  return form;
}

// The declaration of the tests: the taxpayer's fields by XML name, the signature flags as set, and a build
// that writes the authorisation data of an unsigned filing (or fails its check with FailWith).
class TFixtureDeclaration : public IDeclarationSource {
 public:
  TFixtureDeclaration() {
    Table.X("Podatnik.NIP", TTableFields::Text("526-104-08-28"))
        .X("Podatnik.ImiePierwsze", TTableFields::Text("Jan"))
        .X("Podatnik.Nazwisko", TTableFields::Text("Kowalski"))
        .X("Podatnik.DataUrodzenia", TTableFields::Date(EncodeDate(1970, 5, 17)));
  }
  bool QualifiedSignRequired() const override { return Required; }
  bool QualifiedSignMode() const override { return Required || Mode; }
  void SetQualifiedSignMode(bool value) override { Mode = value; }
  bool PeselLubNIP() const override { return false; }
  IXMLFieldSource& Fields() override { return Table; }
  void BuildXML(const TDaneAutoryzujace& dane) override {
    ++Builds;
    Dane = dane;
    if (!RaiseWith.empty()) throw Exception(RaiseWith);
    if (!Schema.empty()) TXMLBuilder::ReadSchemaFile(Schema);
    FXml = "<Deklaracja xmlns=\"http://crd.gov.pl/wzor/2011/12/19/731/\">\n"
           "\t<Naglowek>\n\t\t<Rok>2011</Rok>\n\t</Naglowek>\n\t<PozycjeSzczegolowe>\n\t\t<P_20>1234.00</P_20>\n"
           "\t</PozycjeSzczegolowe>\n";
    if (!QualifiedSignMode())
      FXml += "\t<podp:DaneAutoryzujace xmlns:podp=\"http://e-deklaracje.mf.gov.pl/Repozytorium/Definicje/Podpis/\">\n"
              "\t\t<podp:NIP>" + dane.NIP + "</podp:NIP>\n\t\t<podp:Kwota>" + FormatAmount(dane.Kwota, 2) +
              "</podp:Kwota>\n\t</podp:DaneAutoryzujace>\n";
    FXml += "</Deklaracja>";
  }
  bool WystapilBlad() const override { return !FailWith.empty(); }
  const std::string& OpisBledu() const override { return FailWith; }
  const std::string& Xml() const override { return FXml; }

  TTableFields Table;
  bool Required = false;
  bool Mode = false;
  std::string FailWith;   // the content checks fail with this text
  std::string RaiseWith;  // the build raises kv::Exception with this text
  std::string Schema;     // the build reads this schema file of the schema folder first, as a builder does
  int Builds = 0;
  TDaneAutoryzujace Dane;

 private:
  std::string FXml;
};

// A certificate with its RSA-2048 key as a PKCS#12 store would give it, under the common name given.
inline std::vector<TCertificate> MakeCertificates(const std::vector<std::string>& names) {
  std::vector<TCertificate> result;
  long serial = 1000;
  for (const std::string& name : names) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    char serialHex[17];
    std::snprintf(serialHex, sizeof serialHex, "%lX", ++serial);
    X509* cert = test::MakeTestCertificate(key, serialHex, {{"C", "PL"}, {"CN", name}});
    const std::vector<std::uint8_t> bytes = test::TestPkcs12(key, cert, "tajne", name.c_str());
    X509_free(cert);
    EVP_PKEY_free(key);
    TCertificateStore store = TCertificateStore::FromPkcs12(bytes, "tajne");
    result.push_back(store.Item(0));
  }
  return result;
}

// The document field of a send request's body (the gateway's SOAP envelope), decoded from Base64.
inline std::string SentDocument(const std::string& requestBody) {
  const size_t start = requestBody.find("document>");
  if (start == std::string::npos) return {};
  const size_t end = requestBody.find("</", start);
  const std::string text = requestBody.substr(start + 9, end - start - 9);
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  const size_t fill = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : (!text.empty() && text.back() == '=');
  out.resize(n < 0 ? 0 : static_cast<size_t>(n) - fill);
  return out;
}

// A SOAP 1.2 reply of the gateway: a send reply, a receipt reply.
inline std::string GateReply(const std::string& operation, const std::string& children) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope "
                     "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><ns:") +
         operation + "Response xmlns:ns=\"" + kGateTypesNamespace + "\">" + children + "</ns:" + operation +
         "Response></soap:Body></soap:Envelope>";
}
inline std::string SendReply(const std::string& operation, const std::string& refId, int status) {
  return GateReply(operation, (refId.empty() ? "" : "<ns:refId>" + refId + "</ns:refId>") + "<ns:status>" +
                                  std::to_string(status) + "</ns:status><ns:statusOpis>Status " +
                                  std::to_string(status) + "</ns:statusOpis>");
}
inline std::string UPOReply(int status, const std::string& upo = {}) {
  return GateReply("requestUPO", (upo.empty() ? "" : "<ns:upo>" + EscapeXml(upo) + "</ns:upo>") + "<ns:status>" +
                                     std::to_string(status) + "</ns:status><ns:statusOpis>Status " +
                                     std::to_string(status) + "</ns:statusOpis>");
}
// A receipt as the gateway gives it, one element a line.
inline const char* const kReceipt =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Potwierdzenie>\n"
    "<NazwaPodmiotuPrzyjmujacego>Ministerstwo Finans&#xF3;w</NazwaPodmiotuPrzyjmujacego>\n"
    "<NumerReferencyjny>a1b2c3</NumerReferencyjny>\n<DataWplyniecia>2012-04-20T10:11:12</DataWplyniecia>\n"
    "<SkrotDokumentu>QUJD</SkrotDokumentu>\n<SkrotZlozonejStruktury>REVG</SkrotZlozonejStruktury>\n"
    "<NazwaStrukturyLogicznej>PIT-37(15) schemat 1-0E</NazwaStrukturyLogicznej>\n<KodUrzedu>1471</KodUrzedu>\n"
    "<NIP1>5261040828</NIP1>\n<StempelCzasu>2012-04-20T10:11:13</StempelCzasu>\n"
    "<xades:SigningTime>2012-04-20T10:15:00</xades:SigningTime>\n</Potwierdzenie>";

}  // namespace kv::testing
