// The sending window's rules: the authorisation data's prefill and checks, the texts that name the
// income's year, the certificate entries, the document's bytes, the receipt's details, the send reply, the
// signed and the unsigned send over scripted gateway calls, and the receipt polling loop over scripted
// statuses.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/Streams.h"
#include "definitions/FormDefinition.h"
#include "efiling/core/CertificateSources.h"
#include "efiling/core/FormXML.h"
#include "efiling/core/SendDocumentRules.h"
#include "efiling/core/XMLBuilder.h"
#include "efiling/core/tests/SendFixture.h"
#include "efiling/core/tests/TableFields.h"
#include "filled/FormReportData.h"

namespace kv {
namespace {

using testing::TTableFields;

// The NIP is typed with dashes and a space so the prefill's digit extraction is exercised.
TTableFields Taxpayer() {
  TTableFields t;
  t.X("Podatnik.NIP", TTableFields::Text("526-104 08-28"))
      .X("Podatnik.ImiePierwsze", TTableFields::Text("Jan"))
      .X("Podatnik.Nazwisko", TTableFields::Text("Kowalski"))
      .X("Podatnik.DataUrodzenia", TTableFields::Date(EncodeDate(1970, 5, 17)));
  return t;
}

// peselLubNIP means the form has one number field that holds either a PESEL or a NIP. The
// NipSkr1/NipSkr2 boxes say which. Box 1 moves the digits into PESEL and empties NIP. Box 2 does
// the reverse. No box empties both. Without boxes the number is taken as a NIP and PESEL keeps its
// typed value.
TEST(SendDocumentRulesTest, AuthorisationDataIsPrefilledFromTheTaxpayersFields) {
  struct TCase {
    const char* name;
    bool peselLubNIP, hasBoxes, box1, box2, hasPesel;
    std::string nip, pesel;
  };
  const std::vector<TCase> cases = {
      {"NIP, no PESEL field keeps the typed one", false, false, false, false, false, "5261040828", "typed"},
      {"NIP and the PESEL field", false, false, false, false, true, "5261040828", "70051712345"},
      {"box 1: the number is a PESEL", true, true, true, false, false, "", "5261040828"},
      {"box 2: the number is a NIP", true, true, false, true, false, "5261040828", ""},
      {"no box ticked: neither", true, true, false, false, false, "", ""},
      {"PESEL or NIP without the boxes: as a NIP", true, false, false, false, false, "5261040828", "typed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTableFields fields = Taxpayer();
    if (c.hasBoxes) fields.Set("NipSkr1", TTableFields::Bool(c.box1)).Set("NipSkr2", TTableFields::Bool(c.box2));
    if (c.hasPesel) fields.X("Podatnik.PESEL", TTableFields::Text("700517-12345"));
    // Both numbers are preset to "typed" so each case shows which of them the prefill overwrites.
    // Kwota is set to show that the prefill never touches it.
    TDaneAutoryzujace data;
    data.NIP = "typed";
    data.PESEL = "typed";
    data.Kwota = 12.5;
    PrefillAuthorisation(fields, c.peselLubNIP, data);
    EXPECT_EQ(data.NIP, c.nip);
    EXPECT_EQ(data.PESEL, c.pesel);
    EXPECT_EQ(data.ImiePierwsze, "Jan");
    EXPECT_EQ(data.Nazwisko, "Kowalski");
    EXPECT_EQ(data.DataUrodzenia, EncodeDate(1970, 5, 17));
    EXPECT_EQ(data.Kwota, 12.5);
  }
  // An empty field table lacks the taxpayer fields, and the table's missing-field error propagates
  // as an Exception.
  TTableFields missing;
  TDaneAutoryzujace data;
  EXPECT_THROW(PrefillAuthorisation(missing, false, data), Exception);
}

// Every gap adds its own sentence ended by <BR>. A PESEL alone satisfies the NIP-or-PESEL need.
TEST(SendDocumentRulesTest, IncompleteAuthorisationDataNamesEachGap) {
  TDaneAutoryzujace data;
  EXPECT_EQ(AuthorisationErrors(data),
            "Brak numeru NIP lub numeru PESEL.<BR>Nie wpisano imienia.<BR>Nie wpisano nazwiska.<BR>"
            "Nie wpisano daty urodzenia.<BR>");
  data.PESEL = "70051712345";
  data.ImiePierwsze = "Jan";
  data.Nazwisko = "Kowalski";
  data.DataUrodzenia = EncodeDate(1970, 5, 17);
  EXPECT_EQ(AuthorisationErrors(data), "");
  // Only the final digit 8 is expected to pass. With the public NIP weights 6,5,7,2,3,4,5,6,7, the
  // first nine digits sum to 162, and 162 mod 11 = 8.
  EXPECT_TRUE(ValidNIP("5261040828"));
  EXPECT_FALSE(ValidNIP("5261040827"));
  EXPECT_FALSE(ValidNIP("52610x0828"));
  EXPECT_FALSE(ValidPESEL(""));
}

// The texts name the year of the return whose income authorises the filing: the year before the form's.
TEST(SendDocumentRulesTest, TheIncomeTextsNameTheYearBeforeTheFormsYear) {
  // The caption names the form's year minus one, for example 2011 gives 2010. Year 0 drops the
  // bracketed year.
  EXPECT_EQ(IncomeCaption(2011), "Kwota przychodu z zeznania za poprzedni rok (2010)");
  EXPECT_EQ(IncomeCaption(2013), "Kwota przychodu z zeznania za poprzedni rok (2012)");
  EXPECT_EQ(IncomeCaption(0), "Kwota przychodu z zeznania za poprzedni rok");
  // A signed rejection gets a plain sentence. The unsigned text names the income year (2013 gives
  // 2012) in red and must not carry the year 2009.
  EXPECT_EQ(RejectedText(true, 2013), "Dokument zawiera błędy i został odrzucony.");
  const std::string unsignedText = RejectedText(false, 2013);
  EXPECT_NE(unsignedText.find("przychodu z zeznania za rok 2012."), std::string::npos) << unsignedText;
  EXPECT_NE(unsignedText.find("#FF0000"), std::string::npos);
  EXPECT_EQ(unsignedText.find("2009"), std::string::npos);
}

// A name of spaces only counts as absent, so the subject is shown. Later parts join with "; ", and
// a zero end date or an empty issuer is left out.
TEST(SendDocumentRulesTest, CertificateEntriesShowNameValidityAndIssuer) {
  TCertificate c;
  c.FriendlyName = "  ";
  c.Subject = "C=PL, CN=Jan Kowalski";
  EXPECT_EQ(CertificateEntryText(c), "C=PL, CN=Jan Kowalski");
  c.FriendlyName = "Podpis Jana";
  c.NotBefore = 1325376000;  // 2012-01-01
  EXPECT_EQ(CertificateEntryText(c), "Podpis Jana; ważny od 2012-01-01");
  c.NotAfter = 1388534400;  // 2014-01-01
  c.Issuer = "C=PL, O=Centrum, CN=CA";
  EXPECT_EQ(CertificateEntryText(c), "Podpis Jana; ważny od 2012-01-01 do 2014-01-01; wydany przez C=PL, O=Centrum, CN=CA");
}

// The UTF-8 byte order mark is dropped, a lone CR and a lone LF each become CRLF, existing CRLF
// stays, and a final CRLF is added.
TEST(SendDocumentRulesTest, TheDocumentGoesWithCrLfLinesAndWithoutAByteOrderMark) {
  const auto bytes = EncodeGateDocument("\xEF\xBB\xBF<a>\r\n<b>ż</b>\r<c/>\n</a>");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "<a>\r\n<b>ż</b>\r\n<c/>\r\n</a>\r\n");
  // The month is padded to two digits.
  EXPECT_EQ(DefaultFormDescription("PIT-37", 2011, 3), "PIT-37 za 2011-03");
}

// Tag names are matched regardless of case, character references are decoded (&#xF3; gives ó),
// only the first NumerReferencyjny counts, an absent element gives an empty text, and
// etsi:SigningTime is preferred over xades:SigningTime.
TEST(SendDocumentRulesTest, ReceiptDetailsComeFromTheFirstLineOfEachElement) {
  const char* receipt =
      "<Potwierdzenie>\n<nazwaPodmiotuPrzyjmujacego>Ministerstwo Finans&#xF3;w</NAZWAPODMIOTUPRZYJMUJACEGO>\n"
      "<NumerReferencyjny>abc</NumerReferencyjny><NumerReferencyjny>second</NumerReferencyjny>\n"
      "<NIP1>5261040828</NIP1>\n<PESEL2>70051712345\n<xades:SigningTime>2012-04-20T10:15:00</xades:SigningTime>\n"
      "</Potwierdzenie>";
  const TReceiptDetails d = ReadReceiptDetails(receipt);
  EXPECT_EQ(d.NazwaPodmiotuPrzyjmujacego, "Ministerstwo Finansów");
  EXPECT_EQ(d.NumerReferencyjny, "abc");
  EXPECT_EQ(d.NIP1, "5261040828");
  EXPECT_EQ(d.PESEL2, "70051712345");  // no end tag: to the end of the line
  EXPECT_EQ(d.SkrotDokumentu, "");
  EXPECT_EQ(d.DataWystawienia, "2012-04-20T10:15:00");  // no etsi:SigningTime
  const TReceiptDetails both =
      ReadReceiptDetails("<etsi:SigningTime>A</etsi:SigningTime>\n<xades:SigningTime>B</xades:SigningTime>");
  EXPECT_EQ(both.DataWystawienia, "A");
}

// Whatever the status, the old receipt is cleared. Only 301 and 302 set Sent and its time (100
// here). The third argument sets QualifiedSignMode.
TEST(SendDocumentRulesTest, ASendReplyClearsTheReceiptAndMarksOnly301And302Sent) {
  for (int status : {200, 301, 302, 408}) {
    SCOPED_TRACE(status);
    OXNFormReportData form(nullptr);
    form.SetUPO("<old/>");
    form.SetUPOReceived(true);
    form.SetUPODate(5);
    StoreSendReply(form, {"ref", true, status, "opis"}, true, 100);
    EXPECT_EQ(form.Status(), status);
    EXPECT_EQ(form.StatusOpis(), "opis");
    EXPECT_EQ(form.RefId(), "ref");
    EXPECT_EQ(form.Sent(), status == 301 || status == 302);
    EXPECT_EQ(form.SentDateTime(), form.Sent() ? 100 : 0);
    EXPECT_FALSE(form.UPOReceived());
    EXPECT_EQ(form.UPO(), "");
    EXPECT_EQ(form.UPODate(), 0);
    EXPECT_TRUE(form.QualifiedSignMode);
  }
}

// The send sequence over a fixture declaration and a scripted gateway: what each failing step shows and
// leaves, and what a reply writes into the form.
TEST(SendDocumentRulesTest, ASendBuildsSignsSendsAndStoresTheReplyOrShowsWhyNot) {
  // Static, so the two certificates and their hashes are made once. A hash of 40 'a' characters
  // matches neither of them.
  static const std::vector<TCertificate> listed = testing::MakeCertificates({"Jan Kowalski", "Anna Nowak"});
  struct TCase {
    const char* name;
    bool signedFiling;
    std::string raise, fail;  // the build raises, its checks fail
    std::string hash;         // the chosen certificate (signed filing)
    int status;               // the gateway's reply; -1: the call raises
    std::vector<std::string> shown;
    bool replied, sent;
  };
  // A failure text carries the exception's class name, then "->" and its message.
  const std::string failed = "Nie udało się wysłać dokumentu, wystąpił błąd podczas wysyłania, opis błędu: "
                             "EGateError->Bramka odpowiedziała błędem HTTP 500: Awaria";
  // Columns: signed or unsigned filing, build exception, check failure, chosen hash, gateway
  // status (-1 throws), expected messages, whether a reply came, and whether the form ends as
  // sent.
  const std::vector<TCase> cases = {
      {"signed, accepted", true, "", "", listed[1].Hash, 301, {}, true, true},
      {"signed, not accepted", true, "", "", listed[1].Hash, 200, {}, true, false},
      {"signed, the build raises", true, "Brak pliku schematu.", "", listed[0].Hash, 301,
       {"Wystąpił błąd podczas tworzenia dokumentu XML, opis błędu: Exception->Brak pliku schematu."}, false, false},
      {"signed, the checks fail", true, "", "Nie podano NIP.", listed[0].Hash, 301,
       {"Weryfikacja danych: Nie podano NIP."}, false, false},
      {"signed, a certificate that was not listed", true, "", "", std::string(40, 'a'), 301,
       {"Nie udało się podpisać dokumentu, wystąpił błąd podczas podpisywania, opis błędu: "
        "ECertificateError->Wybranego certyfikatu nie ma już w magazynie certyfikatów."},
       false, false},
      {"signed, the call fails", true, "", "", listed[0].Hash, -1, {failed}, false, false},
      {"unsigned, accepted", false, "", "", "", 302, {}, true, true},
      {"unsigned, the checks fail", false, "", "Nie podano daty urodzenia.", "", 302,
       {"Błąd kontroli danych: Nie podano daty urodzenia."}, false, false},
      {"unsigned, the call fails with its reason", false, "", "", "", -1, {failed}, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = testing::MakeDeclarationForm(2012);
    form->Setda_Kwota(1234.56);
    testing::TFixtureDeclaration declaration;
    declaration.Mode = c.signedFiling;
    declaration.RaiseWith = c.raise;
    declaration.FailWith = c.fail;
    TDaneAutoryzujace data;
    data.NIP = "5261040828";
    data.Kwota = 1234.56;
    std::vector<std::string> shown, sent;
    TSendHooks hooks;
    // Errors are recorded bare and messages as "header: text", so the expected texts show which
    // hook each failure used.
    hooks.Error = [&](const std::string& text) { shown.push_back(text); };
    hooks.Message = [&](const std::string& header, const std::string& text) { shown.push_back(header + ": " + text); };
    // Every document handed to the gateway is recorded before any failure is raised, so a failing
    // call still counts as sent.
    auto reply = [&](const std::vector<std::uint8_t>& document) {
      sent.emplace_back(document.begin(), document.end());
      if (c.status < 0) throw EGateError("Bramka odpowiedziała błędem HTTP 500: Awaria");
      return TSendDocumentResponse{"r1", true, c.status, "Status"};
    };
    hooks.SendDocument = [&](const TSendDocument& request) { return reply(request.document); };
    hooks.SendUnsignDocument = [&](const TSendUnsignDocument& request) { return reply(request.document); };
    // A fixed clock makes SentDateTime exactly 42 when the form is marked sent.
    hooks.Now = [] { return 42.0; };
    const bool replied = c.signedFiling ? SendSignedDeclaration(*form, declaration, data, listed, c.hash, hooks)
                                        : SendUnsignedDeclaration(*form, declaration, data, hooks);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(replied, c.replied);
    EXPECT_EQ(form->Sent(), c.sent);
    // The reference id is stored only when the gateway replied.
    EXPECT_EQ(form->RefId(), replied ? "r1" : "");
    EXPECT_EQ(form->SentDateTime(), c.sent ? 42.0 : 0.0);
    // The income amount authorised one unsigned filing: it goes once the gateway has it.
    EXPECT_EQ(form->da_Kwota(), replied && !c.signedFiling ? 0.0 : 1234.56);
    if (replied) {
      EXPECT_EQ(form->QualifiedSignMode, c.signedFiling);
    }
    // A document reaches the gateway only when nothing was shown, or when the call itself failed
    // after receiving it.
    if (c.shown.empty() || c.status < 0) {
      ASSERT_EQ(sent.size(), 1u);
      const std::string& document = sent[0];
      // The bytes went through the gateway encoding, so they end in CRLF.
      EXPECT_EQ(document.substr(document.size() - 2), "\r\n");
      if (c.signedFiling) {
        // rfind from position 0 tests that the signed document starts with the signature element.
        EXPECT_EQ(document.rfind("<ds:Signature", 0), 0u);
        const TCertificate* chosen = FindCertificateByHash(listed, c.hash);
        // The chosen certificate's DER appears in Base64 inside the signature.
        EXPECT_NE(document.find(Base64(chosen->Der)), std::string::npos);
      } else {
        // The unsigned document carries the authorisation amount with two decimals.
        EXPECT_NE(document.find("<podp:Kwota>1234.56</podp:Kwota>"), std::string::npos);
      }
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
}

// The polling loop over scripted receipt statuses: attempts made, waits between them, the form's state.
TEST(SendDocumentRulesTest, ReceiptPollingFollowsTheStatusesWithinItsLimit) {
  // The limit is the attempts asked for. The expectations cap signed forms at 2 and unsigned ones
  // at 5.
  struct TCase {
    const char* name;
    int limit;
    bool signedForm;
    std::vector<int> statuses;  // -1: the request raises
    int attempts;
    bool sent, received;
    std::string lastText;
  };
  const std::string processing = "Deklaracja jest w trakcie przetwarzania, spróbuj odebrać poświadczenie odbioru później.";
  const std::vector<TCase> cases = {
      {"signed: two attempts at most", 3, true, {301, 301, 301}, 2, true, false, processing},
      {"unsigned: five attempts at most", 6, false, {300, 301, 301, 301, 301, 301}, 5, true, false, processing},
      {"the button: one attempt", 1, false, {301}, 1, true, false, processing},
      {"a signed 302 ends at once", 3, true, {302, 200}, 1, true, false, processing},
      {"an unsigned 302 goes on", 6, false, {302, 200}, 2, true, true,
       "Dokument został wysłany oraz pobrano Urzędowe Poświadczenie Odbioru."},
      {"102 goes on, then asks to try again", 3, true, {102, 102}, 2, true, false,
       "Spróbuj ponownie odebrać poświadczenie odbioru."},
      {"100 rejects", 6, false, {100}, 1, false, false, ""},
      {"400 and above reject", 3, true, {413}, 1, false, false, "Dokument zawiera błędy i został odrzucony."},
      {"a failed request ends the loop", 6, false, {-1, 200}, 1, true, false,
       "Wystąpił błąd podczas próby pobrania poświadczenia (brak połączenia)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    OXNFormReportData form(nullptr);
    form.SetRefId("ref");
    form.SetSent(true);
    form.QualifiedSignMode = c.signedForm;
    std::vector<std::string> texts;
    std::vector<int> waits;
    int attempts = 0;
    TReceiptPollingHooks hooks;
    hooks.ShowInfoText = [&](const std::string& text) { texts.push_back(text); };
    hooks.LoadFields = [] {};
    // Only non-zero waits are recorded. The expected waits are one 2000 ms pause between each two
    // attempts.
    hooks.Wait = [&](int ms) {
      if (ms) waits.push_back(ms);
    };
    hooks.Now = [] { return 42.0; };
    hooks.RequestUPO = [&](const TRequestUPO& request) {
      EXPECT_EQ(request.refId, "ref");
      // at() throws if the loop asks more often than scripted, which fails the case.
      const int status = c.statuses.at(static_cast<size_t>(attempts++));
      if (status < 0) throw std::runtime_error("brak połączenia");
      TRequestUPOResponse reply;
      reply.status = status;
      reply.statusOpis = "s" + std::to_string(status);
      // Only a 200 reply carries a receipt, and its reference must match the form's.
      if (status == 200) reply.upo = "<NumerReferencyjny>ref</NumerReferencyjny>";
      return reply;
    };
    // 2012 is the form's year, which the rejection text uses for the previous year's income.
    PollReceipt(form, c.limit, c.signedForm, 2012, hooks);
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(waits, std::vector<int>(static_cast<size_t>(c.attempts - 1), 2000));
    EXPECT_EQ(form.Sent(), c.sent);
    EXPECT_EQ(form.UPOReceived(), c.received);
    if (c.received) {
      EXPECT_EQ(form.upo_NumerReferencyjny(), "ref");
      EXPECT_EQ(form.UPODate(), 42.0);
    }
    if (!c.lastText.empty()) {
      EXPECT_EQ(texts.back().substr(0, c.lastText.size()), c.lastText);
    }
    // The first progress text always names attempt 1, even when the loop ends at once.
    EXPECT_EQ(texts.front(), "Pobieram Urzędowe Poświadczenie Odbioru, próba numer 1");
  }
}

// A declaration builder of the tests: signature required or not as its class says, the body the
// authorisation data.
class TSendTestBuilder : public TDeklaracja_XMLBuilder {
 public:
  // The flag is set before InitValues so the base sees the class's signature requirement from the
  // start.
  TSendTestBuilder(IXMLFieldSource& form, bool required) : TDeklaracja_XMLBuilder(form) {
    FQualifiedSignRequired = required;
    InitValues();
  }
  // Nothing to set: the body writes only the authorisation data, so no schema file is read.
  void InitValues() override {}
  void WriteBody() override { AddDaneAutoryzujace(); }
};

// A definition with only the report id is saved to memory and loaded, so the form carries the id
// that builder lookup uses.
std::unique_ptr<OXNFormReportData> FormOf(const std::string& reportID) {
  OXNFormDefinition d;
  d.Header.ReportID = reportID;
  TMemoryStream m;
  d.SaveToStream(m);
  auto form = std::make_unique<OXNFormReportData>(nullptr);
  form->LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
  return form;
}

// The lookup expects the class name "T" + report id + "_XMLBuilder". The registry is a singleton,
// so these registrations last beyond this test.
TEST(SendDocumentRulesTest, TheRegisteredBuilderOfAFormIsItsDeclaration) {
  TXMLBuilders::Instance().Register({"TSEND_TEST_1_XMLBuilder", false, [](IXMLFieldSource& f) {
                                       return std::make_unique<TSendTestBuilder>(f, false);
                                     }});
  TXMLBuilders::Instance().Register({"TSEND_TEST_A_XMLBuilder", true, [](IXMLFieldSource& f) {
                                       return std::make_unique<TSendTestBuilder>(f, true);
                                     }});
  auto form = FormOf("SEND_TEST_1");
  EXPECT_TRUE(XMLBuilderAvailable(*form));
  // The class registered with true is an attachment's class and is not offered as a declaration.
  EXPECT_FALSE(XMLBuilderAvailable(*FormOf("SEND_TEST_A")));  // an attachment's class
  EXPECT_FALSE(XMLBuilderAvailable(*FormOf("send_test_1")));  // class names are exact
  // No builder is registered under SEND_TEST_2, so no declaration source is made.
  EXPECT_EQ(MakeRegisteredDeclarationSource(*FormOf("SEND_TEST_2")), nullptr);

  std::unique_ptr<IDeclarationSource> declaration = MakeRegisteredDeclarationSource(*form);
  ASSERT_NE(declaration, nullptr);
  EXPECT_FALSE(declaration->QualifiedSignRequired());
  EXPECT_FALSE(declaration->QualifiedSignMode());
  TDaneAutoryzujace dane;
  // The dashed NIP appears as digits only, and 1234.5 is written as 1234.50.
  dane.NIP = "526-104-08-28";
  dane.ImiePierwsze = "Jan";
  dane.Nazwisko = "Kowalski";
  dane.DataUrodzenia = EncodeDate(1970, 5, 17);
  dane.Kwota = 1234.5;
  declaration->BuildXML(dane);
  EXPECT_FALSE(declaration->WystapilBlad());
  EXPECT_NE(declaration->Xml().find("<podp:NIP>5261040828</podp:NIP>"), std::string::npos) << declaration->Xml();
  EXPECT_NE(declaration->Xml().find("<podp:Kwota>1234.50</podp:Kwota>"), std::string::npos);
  // In qualified sign mode the build leaves out the authorisation data entirely.
  declaration->SetQualifiedSignMode(true);
  declaration->BuildXML(dane);
  EXPECT_EQ(declaration->Xml().find("DaneAutoryzujace"), std::string::npos);
  // A zero date counts as not given. The build reports this through WystapilBlad and OpisBledu
  // rather than by throwing.
  dane.DataUrodzenia = 0;
  declaration->SetQualifiedSignMode(false);
  declaration->BuildXML(dane);
  EXPECT_TRUE(declaration->WystapilBlad());
  EXPECT_EQ(declaration->OpisBledu(), "Nie podano daty urodzenia.");
}

}  // namespace
}  // namespace kv
