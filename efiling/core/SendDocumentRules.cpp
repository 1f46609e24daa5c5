/*
 * Implements the sending window's rules without a display. A declaration source pairs a form's
 * registered XML builder with the field reader it reads through. The send functions run a fixed
 * chain: build, optionally sign, encode to CR LF bytes, call the gateway through hooks, then write
 * the reply into the filled form. The receipt poller asks the gateway repeatedly for the UPO and
 * stores its status after every reply. On a 200 reply it also stores the receipt text and the
 * details parsed line by line from it.
 */
#include "efiling/core/SendDocumentRules.h"

#include <cctype>
#include <cstdio>

#include "core/ExceptionClass.h"
#include "core/Formats.h"
#include "core/Text.h"
#include "efiling/core/CertificateSources.h"
#include "efiling/core/EDeklaracje.h"
#include "efiling/core/FormXML.h"
#include "efiling/core/FormXMLFields.h"
#include "efiling/core/XMLBuilder.h"
#include "efiling/core/XmlText.h"
#include "filled/FormReportData.h"
#include "vx/VXLibNumbers.h"

namespace kv {

namespace {

// A registered builder over the form's fields; the fields live as long as the builder.
class TRegisteredDeclarationSource : public IDeclarationSource {
 public:
  // FFields is declared before FBuilder, so it is built first and the builder receives a live
  // reference; destruction runs in reverse, so the builder goes before the fields it reads.
  TRegisteredDeclarationSource(OXNFormReportData& form, const TXMLBuilderClass& cls)
      : FFields(std::make_unique<TFormXMLFields>(form)), FBuilder(cls.Create(*FFields)) {}

  bool QualifiedSignRequired() const override { return FBuilder->QualifiedSignRequired(); }
  bool QualifiedSignMode() const override { return FBuilder->QualifiedSignMode(); }
  void SetQualifiedSignMode(bool value) override { FBuilder->SetQualifiedSignMode(value); }
  bool PeselLubNIP() const override { return FBuilder->PeselLubNIP(); }
  IXMLFieldSource& Fields() override { return *FFields; }
  void BuildXML(const TDaneAutoryzujace& dane) override {
    // Only declaration builders take authorisation data; any other builder is built without it.
    if (auto* declaration = dynamic_cast<TDeklaracja_XMLBuilder*>(FBuilder.get()))
      declaration->SetDaneAutoryzujace(dane);
    FBuilder->BuildXML();
  }
  bool WystapilBlad() const override { return FBuilder->WystapilBlad(); }
  const std::string& OpisBledu() const override { return FBuilder->OpisBledu(); }
  const std::string& Xml() const override { return FBuilder->Xml(); }

 private:
  std::unique_ptr<TFormXMLFields> FFields;
  std::unique_ptr<TXMLBuilder> FBuilder;
};

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps UTF-8 bytes above 127 from reaching tolower as negative
  // values; one byte in gives one byte out, so offsets found in the lowered text fit the original.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The value of the element in the first line holding its start tag (see ReadReceiptDetails).
std::string ReceiptValue(const std::vector<std::string>& lines, std::string_view element) {
  // The match is the exact bare tag, so a start tag carrying attributes or whitespace is not
  // found.
  const std::string start = "<" + Lower(element) + ">";
  const std::string end = "</" + Lower(element) + ">";
  for (const std::string& line : lines) {
    const std::string lower = Lower(line);
    const size_t at = lower.find(start);
    if (at == std::string::npos) continue;
    const size_t from = at + start.size();
    const size_t to = lower.find(end, from);
    // The offsets come from the lowered copy but the value is cut from the original line, keeping
    // its letter case; with no end tag on that line the rest of the line is taken, and with no
    // matching line the result is empty.
    return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
  }
  return {};
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // CR LF counts as one break; a lone CR or LF each ends a line, so "a\r\n\nb" gives "a", "",
      // "b".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // A trailing break adds no empty last line: "a\n" and "a" both give one line, and empty text
  // gives none.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::unique_ptr<IDeclarationSource> MakeRegisteredDeclarationSource(OXNFormReportData& form) {
  // A form without a registered builder gives nullptr, which the window reads as nothing to file.
  if (!XMLBuilderAvailable(form)) return nullptr;
  return std::make_unique<TRegisteredDeclarationSource>(form, *FindXMLBuilderClass(form));
}

void PrefillAuthorisation(IXMLFieldSource& fields, bool peselLubNIP, TDaneAutoryzujace& data) {
  // In this branch "Podatnik.NIP" holds whichever number the boxes chose; with neither box ticked
  // both numbers stay empty, which AuthorisationErrors reports.
  if (peselLubNIP && fields.HasField("NipSkr1")) {
    data.NIP.clear();
    data.PESEL.clear();
    if (fields.Field("NipSkr1").Boolean)
      data.PESEL = StripTaxNumber(fields.FieldByXMLName("Podatnik.NIP").Text);
    else if (fields.Field("NipSkr2").Boolean)
      data.NIP = StripTaxNumber(fields.FieldByXMLName("Podatnik.NIP").Text);
    data.ImiePierwsze = fields.FieldByXMLName("Podatnik.ImiePierwsze").Text;
    data.Nazwisko = fields.FieldByXMLName("Podatnik.Nazwisko").Text;
    data.DataUrodzenia = fields.FieldByXMLName("Podatnik.DataUrodzenia").Date;
    return;
  }
  data.NIP = StripTaxNumber(fields.FieldByXMLName("Podatnik.NIP").Text);
  data.ImiePierwsze = fields.FieldByXMLName("Podatnik.ImiePierwsze").Text;
  data.Nazwisko = fields.FieldByXMLName("Podatnik.Nazwisko").Text;
  // A form without "Podatnik.PESEL" leaves the PESEL as the caller had it.
  if (fields.HasXMLName("Podatnik.PESEL")) data.PESEL = StripTaxNumber(fields.FieldByXMLName("Podatnik.PESEL").Text);
  data.DataUrodzenia = fields.FieldByXMLName("Podatnik.DataUrodzenia").Date;
}

std::string AuthorisationErrors(const TDaneAutoryzujace& data) {
  std::string lines;
  // Data with every part missing gives all four lines joined, each ending "<BR>".
  if (data.NIP.empty() && data.PESEL.empty()) lines += "Brak numeru NIP lub numeru PESEL.<BR>";
  if (data.ImiePierwsze.empty()) lines += "Nie wpisano imienia.<BR>";
  if (data.Nazwisko.empty()) lines += "Nie wpisano nazwiska.<BR>";
  // A birth date of 0 counts as not entered.
  if (data.DataUrodzenia == 0) lines += "Nie wpisano daty urodzenia.<BR>";
  return lines;
}

bool ValidNIP(std::string_view text) {
  try {
    // Empty text is rejected before the library is called, and any error the check raises becomes
    // false.
    return !text.empty() && VXLib::CheckNIP(text);
  } catch (const std::exception&) {
    return false;
  }
}

bool ValidPESEL(std::string_view text) {
  try {
    return !text.empty() && VXLib::CheckPESEL(text);
  } catch (const std::exception&) {
    return false;
  }
}

// For example, formYear 2015 gives 2014; 0 or a negative year gives 0.
int AuthorisationIncomeYear(int formYear) { return formYear > 0 ? formYear - 1 : 0; }

std::string IncomeCaption(int formYear) {
  const int year = AuthorisationIncomeYear(formYear);
  std::string caption = "Kwota przychodu z zeznania za poprzedni rok";
  // With year 0 the caption stays "Kwota przychodu z zeznania za poprzedni rok", without the
  // bracket.
  if (year > 0) caption += " (" + std::to_string(year) + ")";
  return caption;
}

std::string RejectedText(bool qualifiedSignMode, int formYear) {
  std::string text = "Dokument zawiera błędy i został odrzucony.";
  // A signed filing was not authorised by an income amount, so it gets no warning.
  if (qualifiedSignMode) return text;
  const int year = AuthorisationIncomeYear(formYear);
  text += "<br><font color=\"#FF0000\"><b>UWAGA !!!<br>Bardzo ważne jest podanie prawidłowej kwoty przychodu z "
          "zeznania za ";
  text += year > 0 ? "rok " + std::to_string(year) : std::string("poprzedni rok");
  text += ".</b></font>";
  return text;
}

// 25569 days is where second 0 lies on the program's day scale, and 86400 seconds make one day, so
// a value of 43200 gives 25569.5.
TDateTime UnixTimeToDateTime(std::time_t value) { return 25569.0 + static_cast<double>(value) / 86400.0; }

std::string CertificateEntryText(const TCertificate& certificate) {
  // A friendly name made only of blanks counts as missing.
  std::string text = TrimBlanks(certificate.FriendlyName).empty() ? certificate.Subject : certificate.FriendlyName;
  // A zero NotBefore omits the whole validity part, even when NotAfter is set.
  if (certificate.NotBefore != 0) {
    text += "; ważny od " + DateToStr(UnixTimeToDateTime(certificate.NotBefore));
    if (certificate.NotAfter != 0) text += " do " + DateToStr(UnixTimeToDateTime(certificate.NotAfter));
  }
  if (!certificate.Issuer.empty()) text += "; wydany przez " + certificate.Issuer;
  return text;
}

std::string LeftOutCertificatesText(const std::vector<std::string>& errors) {
  if (errors.empty()) return {};
  std::string text = "Pominięto certyfikaty, których nie można odczytać:";
  // Each line is XML-escaped because the text is shown as HTML.
  for (const std::string& line : errors) text += "<br>" + EscapeXml(line);
  return text;
}

std::vector<std::uint8_t> EncodeGateDocument(std::string_view xml) {
  // A leading UTF-8 byte-order mark is dropped so the bytes start with the XML itself.
  if (xml.substr(0, 3) == "\xEF\xBB\xBF") xml.remove_prefix(3);
  std::vector<std::uint8_t> bytes;
  // Reserves room for the added CR bytes as a rough estimate, plus the final CR LF.
  bytes.reserve(xml.size() + xml.size() / 32 + 2);
  // Every line, the last included, ends in CR LF: "a\nb" becomes "a\r\nb\r\n", and empty text
  // becomes no bytes.
  for (const std::string& line : SplitLines(xml)) {
    bytes.insert(bytes.end(), line.begin(), line.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
  }
  return bytes;
}

std::string DefaultFormDescription(const std::string& symbol, int year, int month) {
  char period[32];
  // "%.2d" pads the month to two digits: ("VAT-7", 2015, 3) gives "VAT-7 za 2015-03".
  std::snprintf(period, sizeof period, "%d-%.2d", year, month);
  return symbol + " za " + period;
}

void StoreSendReply(OXNFormReportData& form, const TSendDocumentResponse& reply, bool qualifiedSignMode,
                    TDateTime now) {
  form.SetStatus(reply.status);
  form.SetStatusOpis(reply.statusOpis);
  form.SetRefId(reply.refId);
  // Only 301 and 302 mark the form sent; any other status leaves Sent and SentDateTime unchanged.
  if (reply.status == 301 || reply.status == 302) {
    form.SetSent(true);
    form.SetSentDateTime(now);
  }
  // The stored receipt is cleared on every reply, so no earlier UPO remains next to the new RefId.
  form.SetUPOReceived(false);
  form.SetUPODate(0);
  form.SetUPO("");
  form.QualifiedSignMode = qualifiedSignMode;
}

std::string ErrorDescription(const std::exception& error) { return ExceptionClassName(error) + "->" + error.what(); }

bool BuildDeclaration(IDeclarationSource& declaration, const TDaneAutoryzujace& data, const std::string& checkCaption,
                      const TSendHooks& hooks) {
  try {
    declaration.BuildXML(data);
  } catch (const ESchemaFileError& e) {
    // The message tells the user what to put where; the class name would tell them nothing.
    hooks.Error("Wystąpił błąd podczas tworzenia dokumentu XML, opis błędu: " + e.Message());
    return false;
  } catch (const std::exception& e) {
    hooks.Error("Wystąpił błąd podczas tworzenia dokumentu XML, opis błędu: " + ErrorDescription(e));
    return false;
  }
  // Content checks do not raise; they leave their text in OpisBledu, shown under the caller's
  // caption.
  if (declaration.WystapilBlad()) {
    hooks.Message(checkCaption, declaration.OpisBledu());
    return false;
  }
  return true;
}

bool SendSignedDeclaration(OXNFormReportData& form, IDeclarationSource& declaration, const TDaneAutoryzujace& data,
                           const std::vector<TCertificate>& certificates, std::string_view hash,
                           const TSendHooks& hooks) {
  if (!BuildDeclaration(declaration, data, "Weryfikacja danych", hooks)) return false;
  TSendDocument request;
  try {
    // The certificate is looked up again by hash at send time; one that is gone raises here, so it
    // is reported as a signing failure.
    const TCertificate* certificate = FindCertificateByHash(certificates, hash);
    if (!certificate) throw ECertificateError("Wybranego certyfikatu nie ma już w magazynie certyfikatów.");
    TeDeklaracja signature;
    signature.SetCertificate(*certificate);
    signature.SetDeklaracjaXml(declaration.Xml());
    signature.Sign();
    // The signed envelope, not the bare declaration, is what gets encoded and sent.
    request.document = EncodeGateDocument(signature.Xml());
  } catch (const std::exception& e) {
    hooks.Error("Nie udało się podpisać dokumentu, wystąpił błąd podczas podpisywania, opis błędu: " +
                ErrorDescription(e));
    return false;
  }
  TSendDocumentResponse reply;
  try {
    reply = hooks.SendDocument(request);
  } catch (const std::exception& e) {
    hooks.Error("Nie udało się wysłać dokumentu, wystąpił błąd podczas wysyłania, opis błędu: " + ErrorDescription(e));
    return false;
  }
  // Reached whenever the gateway answered, whatever status it gave; the status is left to the
  // stored form.
  StoreSendReply(form, reply, true, hooks.Now());
  return true;
}

bool SendUnsignedDeclaration(OXNFormReportData& form, IDeclarationSource& declaration,
                             const TDaneAutoryzujace& data, const TSendHooks& hooks) {
  // The authorisation data goes into the document and nowhere else: it is neither logged nor shown.
  declaration.BuildXML(data);
  if (declaration.WystapilBlad()) {
    hooks.Message("Błąd kontroli danych", declaration.OpisBledu());
    return false;
  }
  TSendDocumentResponse reply;
  try {
    reply = hooks.SendUnsignDocument(TSendUnsignDocument{EncodeGateDocument(declaration.Xml())});
  } catch (const std::exception& e) {
    // The gateway's errors never carry the document, so the reason can be shown.
    hooks.Error("Nie udało się wysłać dokumentu, wystąpił błąd podczas wysyłania, opis błędu: " + ErrorDescription(e));
    return false;
  }
  StoreSendReply(form, reply, false, hooks.Now());
  // The income amount authorised this filing only: it is not kept in the form once the gateway has it.
  form.Setda_Kwota(0);
  return true;
}

TReceiptDetails ReadReceiptDetails(std::string_view upo) {
  const std::vector<std::string> lines = SplitLines(upo);
  TReceiptDetails d;
  // Only this name gets the entity replaced; every other value is kept as the receipt wrote it.
  d.NazwaPodmiotuPrzyjmujacego = ReplaceAll(ReceiptValue(lines, "NazwaPodmiotuPrzyjmujacego"), "&#xF3;", "ó");
  d.NumerReferencyjny = ReceiptValue(lines, "NumerReferencyjny");
  d.SkrotDokumentu = ReceiptValue(lines, "SkrotDokumentu");
  d.SkrotZlozonejStruktury = ReceiptValue(lines, "SkrotZlozonejStruktury");
  d.NazwaStrukturyLogicznej = ReceiptValue(lines, "NazwaStrukturyLogicznej");
  d.DataWplyniecia = ReceiptValue(lines, "DataWplyniecia");
  d.StempelCzasu = ReceiptValue(lines, "StempelCzasu");
  d.KodUrzedu = ReceiptValue(lines, "KodUrzedu");
  d.NIP1 = ReceiptValue(lines, "NIP1");
  d.NIP2 = ReceiptValue(lines, "NIP2");
  d.PESEL1 = ReceiptValue(lines, "PESEL1");
  d.PESEL2 = ReceiptValue(lines, "PESEL2");
  d.Przyjeto = ReceiptValue(lines, "Przyjeto");
  d.DataWystawienia = ReceiptValue(lines, "etsi:SigningTime");
  // The signing time is read under either prefix, "etsi" first.
  if (d.DataWystawienia.empty()) d.DataWystawienia = ReceiptValue(lines, "xades:SigningTime");
  return d;
}

void StoreReceiptDetails(OXNFormReportData& form, const TReceiptDetails& d) {
  form.Setupo_NazwaPodmiotuPrzyjmujacego(d.NazwaPodmiotuPrzyjmujacego);
  form.Setupo_NumerReferencyjny(d.NumerReferencyjny);
  form.Setupo_SkrotDokumentu(d.SkrotDokumentu);
  form.Setupo_SkrotZlozonejStruktury(d.SkrotZlozonejStruktury);
  form.Setupo_NazwaStrukturyLogicznej(d.NazwaStrukturyLogicznej);
  form.Setupo_DataWplyniecia(d.DataWplyniecia);
  form.Setupo_StempelCzasu(d.StempelCzasu);
  form.Setupo_KodUrzedu(d.KodUrzedu);
  form.Setupo_NIP1(d.NIP1);
  form.Setupo_NIP2(d.NIP2);
  form.Setupo_PESEL1(d.PESEL1);
  form.Setupo_PESEL2(d.PESEL2);
  form.Setupo_Przyjeto(d.Przyjeto);
  form.Setupo_DataWystawienia(d.DataWystawienia);
}

void PollReceipt(OXNFormReportData& form, int limit, bool builderQualified, int formYear,
                 const TReceiptPollingHooks& hooks) {
  TRequestUPO request;
  request.refId = form.RefId();
  for (int attempt = 1;; ++attempt) {
    hooks.ShowInfoText("Pobieram Urzędowe Poświadczenie Odbioru, próba numer " + std::to_string(attempt));
    // Lets the attempt's text appear before the request, which may take a while.
    hooks.Wait(0);
    TRequestUPOResponse reply;
    try {
      reply = hooks.RequestUPO(request);
    } catch (const std::exception& e) {
      hooks.ShowInfoText(std::string("Wystąpił błąd podczas próby pobrania poświadczenia (") + e.what() + ")");
      // A failed request ends polling without touching the stored status, so the texts after the
      // loop follow the status of the previous reply.
      break;
    }
    form.SetStatus(reply.status);
    form.SetStatusOpis(reply.statusOpis);
    if (reply.status == 200) {
      form.SetUPO(reply.upo);
      form.SetUPODate(hooks.Now());
      form.SetUPOReceived(true);
      // A 200 reply stores the receipt and marks the form sent even if the send reply had not.
      form.SetSent(true);
      StoreReceiptDetails(form, ReadReceiptDetails(reply.upo));
      hooks.ShowInfoText("Dokument został wysłany oraz pobrano Urzędowe Poświadczenie Odbioru.");
      break;
    }
    // Any status other than 200 clears a receipt stored earlier.
    form.SetUPO("");
    form.SetUPODate(0);
    form.SetUPOReceived(false);
    if (reply.status >= 400 || reply.status == 100) {
      form.SetSent(false);
      hooks.ShowInfoText(RejectedText(builderQualified, formYear));
      break;
    }
    hooks.LoadFields();
    // A signed filing stops at 302 and leaves the receipt for later.
    if (form.QualifiedSignMode && reply.status == 302) break;
    // With limit 3, attempt 1 goes on (2 < 3) and attempt 2 stops (3 >= 3), so there are two
    // attempts; a limit of 1 or less gives one.
    if (attempt + 1 >= limit) break;
    hooks.Wait(hooks.IntervalMs);
  }
  // A 200 reply or a rejection matches neither branch, so its earlier text stays the last one
  // shown.
  if (form.Status() >= 300 && form.Status() <= 399)
    hooks.ShowInfoText("Deklaracja jest w trakcie przetwarzania, spróbuj odebrać poświadczenie odbioru później.");
  else if (form.Status() == 102)
    hooks.ShowInfoText("Spróbuj ponownie odebrać poświadczenie odbioru.");
  hooks.LoadFields();
}

}  // namespace kv
