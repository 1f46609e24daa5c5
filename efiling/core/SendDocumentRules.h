// The sending window's rules without a display: the declaration it files (IDeclarationSource, over the
// form's registered XML builder or a fixture), the authorisation data's prefill and checks, the certificate
// list's entries and the files left out of it, the document's bytes for the gateway, the signed and the
// unsigned send (build, sign, encode, send, the reply written into the filled form), the receipt (UPO) and
// its details, and the receipt polling loop. The sending window (efiling/SendDocumentFrm.h) drives them; its
// tests and the core's own feed fixture declarations and scripted replies.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/DateUtils.h"
#include "efiling/core/CertificateStore.h"
#include "efiling/core/DeclarationXMLBuilder.h"
#include "efiling/core/GateService.h"
#include "efiling/core/XMLFields.h"

namespace kv {

class OXNFormReportData;

// The declaration of one filled form as the sending window files it: the builder's signature flags, the
// form's fields the authorisation data is prefilled from, and the build.
class IDeclarationSource {
 public:
  virtual ~IDeclarationSource() = default;
  // The form version must be signed.
  virtual bool QualifiedSignRequired() const = 0;
  // The filing is signed: required, or chosen with SetQualifiedSignMode.
  virtual bool QualifiedSignMode() const = 0;
  virtual void SetQualifiedSignMode(bool value) = 0;
  // The taxpayer is named by NIP or PESEL as the boxes "NipSkr1" and "NipSkr2" choose.
  virtual bool PeselLubNIP() const = 0;
  virtual IXMLFieldSource& Fields() = 0;
  // Builds the declaration with the authorisation data (written when the filing is not signed). Content
  // checks set WystapilBlad and OpisBledu; structural errors raise.
  virtual void BuildXML(const TDaneAutoryzujace& dane) = 0;
  virtual bool WystapilBlad() const = 0;
  virtual const std::string& OpisBledu() const = 0;
  virtual const std::string& Xml() const = 0;
};

// How the sending window gets a form's declaration; nullptr when the form has none to file.
using TDeclarationSourceFactory = std::function<std::unique_ptr<IDeclarationSource>(OXNFormReportData& form)>;

// The declaration over the builder class registered for the form (FindXMLBuilderClass, FormXML.h) reading
// the form through TFormXMLFields; nullptr when XMLBuilderAvailable is not. Making the builder may raise (a missing tax office).
std::unique_ptr<IDeclarationSource> MakeRegisteredDeclarationSource(OXNFormReportData& form);

// ---- authorisation data ----------------------------------------------------------------------------------

// Fills the authorisation data from the form's fields: with peselLubNIP and a field "NipSkr1", NIP and
// PESEL cleared and one of them taken from "Podatnik.NIP" as the boxes "NipSkr1" (PESEL) and "NipSkr2"
// (NIP) say; otherwise the NIP from "Podatnik.NIP" and the PESEL from "Podatnik.PESEL" when the form has
// it. Always the first name, surname and birth date of "Podatnik.*". The amount is left as it is. A field
// looked up by XML name that does not exist raises the form's missing-field error.
void PrefillAuthorisation(IXMLFieldSource& fields, bool peselLubNIP, TDaneAutoryzujace& data);
// The lines of the failed checks of an unsigned filing's data, each ended by "<BR>"; empty when complete.
std::string AuthorisationErrors(const TDaneAutoryzujace& data);
// Whether the text is a valid NIP / PESEL (text that is no number at all is not).
bool ValidNIP(std::string_view text);
bool ValidPESEL(std::string_view text);

// ---- texts that name a year ------------------------------------------------------------------------------

// The year whose return's income authorises an unsigned filing of a form of the given year: the year
// before it; 0 when the form has no year.
int AuthorisationIncomeYear(int formYear);
// The caption of the income edit: "Kwota przychodu z zeznania za poprzedni rok (<year>)", without the
// bracket when the form has no year.
std::string IncomeCaption(int formYear);
// "Dokument zawiera błędy i został odrzucony." and, for an unsigned filing, the warning that names the
// income's year in bold red.
std::string RejectedText(bool qualifiedSignMode, int formYear);

// ---- certificates ----------------------------------------------------------------------------------------

// A certificate's list entry: the friendly name (the subject when that is blank), "; ważny od <date>" and
// " do <date>" for the validity, "; wydany przez <issuer>".
std::string CertificateEntryText(const TCertificate& certificate);
// A moment of the certificates' clock (seconds since 1970, UTC) as a date-time of the program.
TDateTime UnixTimeToDateTime(std::time_t value);
// The message that names the certificate files and sources left out of the list and why, one a line (HTML
// escaped); empty when none was.
std::string LeftOutCertificatesText(const std::vector<std::string>& errors);

// ---- the document and the replies ------------------------------------------------------------------------

// The document's bytes for the gateway: split into lines at CR LF, CR or LF, every line ended by CR LF
// (the last one too), UTF-8 without a byte-order mark.
std::vector<std::uint8_t> EncodeGateDocument(std::string_view xml);

// A new form's description when its script gives none: "<symbol> za <year>-<month as two digits>".
std::string DefaultFormDescription(const std::string& symbol, int year, int month);

// The send reply into the form: Status, StatusOpis, RefId; Sent and SentDateTime for 301 and 302; the stored
// receipt cleared; QualifiedSignMode as the filing was made.
void StoreSendReply(OXNFormReportData& form, const TSendDocumentResponse& reply, bool qualifiedSignMode,
                    TDateTime now);

// The receipt's details picked out of its text (the first line holding each start tag, letter case
// ignored, up to its end tag or the end of the line).
struct TReceiptDetails {
  std::string NazwaPodmiotuPrzyjmujacego, NumerReferencyjny, SkrotDokumentu, SkrotZlozonejStruktury,
      NazwaStrukturyLogicznej, DataWplyniecia, StempelCzasu, KodUrzedu, NIP1, NIP2, PESEL1, PESEL2, Przyjeto,
      DataWystawienia;
};
TReceiptDetails ReadReceiptDetails(std::string_view upo);
void StoreReceiptDetails(OXNFormReportData& form, const TReceiptDetails& details);

// ---- the send -------------------------------------------------------------------------------------------

// An error as the sending window's messages give it: the error's class name (without its namespace), "->"
// and its message.
std::string ErrorDescription(const std::exception& error);

// What a send asks of its window: its boxes, the gateway's two send calls (run so that the window's messages
// go on meanwhile; they raise on failure) and the clock.
struct TSendHooks {
  // The system error box (OK).
  std::function<void(const std::string& text)> Error;
  // The program's message box under a header, OK and the exclamation icon.
  std::function<void(const std::string& header, const std::string& text)> Message;
  std::function<TSendDocumentResponse(const TSendDocument& request)> SendDocument;
  std::function<TSendDocumentResponse(const TSendUnsignDocument& request)> SendUnsignDocument;
  std::function<TDateTime()> Now;
};

// Builds the declaration with the authorisation data: true when it is built. A raised error is shown as
// "Wystąpił błąd podczas tworzenia dokumentu XML, opis błędu: " + ErrorDescription (a schema file that
// cannot be read with its message alone); a failed content check shows the builder's text under
// checkCaption.
bool BuildDeclaration(IDeclarationSource& declaration, const TDaneAutoryzujace& data, const std::string& checkCaption,
                      const TSendHooks& hooks);

// The signed send: the declaration built (checks under "Weryfikacja danych"), signed with the certificate of
// the hash among the listed ones (the list the user chose from, so its password is not asked again),
// encoded, sent with sendDocument, and the reply stored in the form (StoreSendReply, signed). Answers
// whether the gateway replied; a failure of any step is shown through the hooks and nothing more is done.
bool SendSignedDeclaration(OXNFormReportData& form, IDeclarationSource& declaration, const TDaneAutoryzujace& data,
                           const std::vector<TCertificate>& certificates, std::string_view hash,
                           const TSendHooks& hooks);
// The unsigned send: the declaration built with the authorisation data (a raised error passes to the
// caller; checks under "Błąd kontroli danych"), encoded, sent with sendUnsignDocument, the reply stored in
// the form (unsigned), and the income amount cleared in the form, since it authorised this filing only. A
// failed call is shown with its reason. Answers whether the gateway replied.
bool SendUnsignedDeclaration(OXNFormReportData& form, IDeclarationSource& declaration,
                             const TDaneAutoryzujace& data, const TSendHooks& hooks);

// ---- receipt polling -------------------------------------------------------------------------------------

// What the polling loop asks of its window.
struct TReceiptPollingHooks {
  std::function<void(const std::string& html)> ShowInfoText;
  std::function<void()> LoadFields;
  // Lets the window's messages run for the given time (0: the pending ones) without blocking them.
  std::function<void(int ms)> Wait;
  // The gateway's requestUPO; raises on failure.
  std::function<TRequestUPOResponse(const TRequestUPO& request)> RequestUPO;
  std::function<TDateTime()> Now;
  // The time between two receipt requests.
  int IntervalMs = 2000;
};

// Requests the receipt of the form's RefId: attempt 1 always, the next while the status is not 200 and the
// next number is below limit (limit 3: two attempts, 6: five, 1: one), IntervalMs apart; 200
// stores the receipt and its details and marks the form sent; 100 and 400 and above mark it not sent and end;
// a 302 of a signed filing ends; a failed request ends with its message. The after-loop texts for 300 to 399
// and 102, then LoadFields. builderQualified is the window's signing method, formYear the form's year.
void PollReceipt(OXNFormReportData& form, int limit, bool builderQualified, int formYear,
                 const TReceiptPollingHooks& hooks);

}  // namespace kv
