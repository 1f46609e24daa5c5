#include "efiling/core/GateService.h"

#include <curl/curl.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <mutex>
#include <string_view>

#include "efiling/core/CertificateStore.h"
#include "efiling/core/FileRead.h"

namespace kv {

const char* const kGateProductionEndpoint = "https://bramka.e-deklaracje.mf.gov.pl/uslugi/dokumenty";
const char* const kGateTestEndpoint = "https://test-bramka.edeklaracje.gov.pl/uslugi/dokumenty/";
const char* const kGateTypesNamespace = "https://bramka.e-deklaracje.mf.gov.pl/xsd";
const char* const kGateAbortedText = "Połączenie z bramką przerwane przez użytkownika.";

namespace {

constexpr const char* kSoap12Ns = "http://www.w3.org/2003/05/soap-envelope";

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

std::string Text(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

bool Is(const xmlNode* node, const char* ns, const char* name) {
  return node && node->type == XML_ELEMENT_NODE && node->ns && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0 &&
         std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns) == 0;
}

const xmlNode* FirstElement(const xmlNode* parent) {
  for (const xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE) return n;
  return nullptr;
}

const xmlNode* Find(const xmlNode* parent, const char* ns, const char* name) {
  for (const xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
    if (Is(n, ns, name)) return n;
  return nullptr;
}

std::string ContentOf(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = Text(content);
  xmlFree(content);
  return text;
}

std::string Trimmed(std::string text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The body's first element of a SOAP 1.2 envelope; nullptr when the document is no such envelope.
const xmlNode* BodyElement(const xmlDoc* doc) {
  const xmlNode* envelope = xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
  if (!Is(envelope, kSoap12Ns, "Envelope")) return nullptr;
  return FirstElement(Find(envelope, kSoap12Ns, "Body"));
}

// "Błąd SOAP (<code>): <reason>" of a SOAP 1.2 fault element.
std::string FaultText(const xmlNode* fault) {
  std::string code = Trimmed(ContentOf(Find(Find(fault, kSoap12Ns, "Code"), kSoap12Ns, "Value")));
  std::string reason = Trimmed(ContentOf(Find(Find(fault, kSoap12Ns, "Reason"), kSoap12Ns, "Text")));
  return "Błąd SOAP (" + code + "): " + reason;
}

// The reply element of the operation from a SOAP 1.2 reply; a fault raises its reason.
const xmlNode* ReplyElement(const xmlDoc* doc, const std::string& operation) {
  const xmlNode* envelope = xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
  if (!Is(envelope, kSoap12Ns, "Envelope")) throw EGateError("Odpowiedź bramki nie jest kopertą SOAP 1.2.");
  const xmlNode* element = BodyElement(doc);
  if (Is(element, kSoap12Ns, "Fault")) throw EGateError(FaultText(element));
  std::string name = operation + "Response";
  if (!Is(element, kGateTypesNamespace, name.c_str()))
    throw EGateError("Odpowiedź bramki nie zawiera elementu " + name + ".");
  return element;
}

int StatusOf(const xmlNode* reply) {
  const xmlNode* status = Find(reply, kGateTypesNamespace, "status");
  if (!status) throw EGateError("Odpowiedź bramki nie zawiera statusu.");
  std::string text = Trimmed(ContentOf(status));
  try {
    std::size_t used = 0;
    int value = std::stoi(text, &used);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  throw EGateError("Odpowiedź bramki zawiera błędny status: " + text);
}

DocPtr ParseReply(const std::string& body) {
  DocPtr doc(xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) throw EGateError("Odpowiedź bramki nie jest poprawnym dokumentem XML.");
  return doc;
}

TSendDocumentResponse ReadSendReply(const std::string& body, const std::string& operation) {
  DocPtr doc = ParseReply(body);
  const xmlNode* reply = ReplyElement(doc.get(), operation);
  TSendDocumentResponse response;
  if (const xmlNode* refId = Find(reply, kGateTypesNamespace, "refId")) {
    response.refId = ContentOf(refId);
    response.refIdSpecified = true;
  }
  response.status = StatusOf(reply);
  response.statusOpis = ContentOf(Find(reply, kGateTypesNamespace, "statusOpis"));
  return response;
}

std::string Bytes64(const std::vector<std::uint8_t>& bytes) { return Base64(bytes); }

// The text with every run of whitespace made one space, trimmed, cut to at most max bytes without splitting
// a UTF-8 character.
std::string ShortText(std::string_view text, std::size_t max) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  if (out.size() <= max) return out;
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  return out.substr(0, cut);
}

// The text nodes from the first node on and under them, each followed by a space (the text of separate
// elements stays apart), without the content of scripts and style sheets.
void AppendText(const xmlNode* first, std::string& out) {
  for (const xmlNode* n = first; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      out += Text(n->content);
      out += ' ';
    } else if (n->type == XML_ELEMENT_NODE && xmlStrcasecmp(n->name, X("script")) != 0 &&
               xmlStrcasecmp(n->name, X("style")) != 0) {
      AppendText(n->children, out);
    }
  }
}

std::string PageText(const xmlDoc* doc) {
  std::string text;
  AppendText(doc->children, text);
  return text;
}

// What an error reply says: a SOAP fault's code and reason; the text of an XML or HTML page without its
// markup; else the start of the body.
std::string ErrorReplyText(const std::string& body) {
  constexpr std::size_t kExcerpt = 200;
  if (body.empty()) return {};
  const int size = static_cast<int>(body.size());
  if (DocPtr doc{xmlReadMemory(body.data(), size, nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR |
                                                                        XML_PARSE_NOWARNING)}) {
    const xmlNode* element = BodyElement(doc.get());
    if (Is(element, kSoap12Ns, "Fault")) return FaultText(element);
    return ShortText(PageText(doc.get()), kExcerpt);
  }
  if (const std::size_t first = body.find_first_not_of(" \t\r\n"); first != std::string::npos && body[first] == '<') {
    if (DocPtr page{htmlReadMemory(body.data(), size, nullptr, nullptr,
                                   HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING)})
      return ShortText(PageText(page.get()), kExcerpt);
  }
  return ShortText(body, kExcerpt);
}

// The most bytes of a reply's header lines read: a gateway's headers take a few hundred.
constexpr std::size_t kMaxReplyHeaderBytes = 64 << 10;

// What libcurl hands over of a reply: the body, read up to the cap, and how far its headers came.
struct TReplySink {
  std::string* Body;
  std::int64_t Max;
  bool TooBig = false;
  std::size_t HeaderBytes = 0;
  bool HeadersEnded = false;    // the empty line after the headers came
  bool HeadersTooBig = false;   // refused here, past kMaxReplyHeaderBytes
};

// Called by libcurl with each whole header line (an interim reply's too).
size_t CollectHeader(char* data, size_t size, size_t count, void* target) {
  auto* sink = static_cast<TReplySink*>(target);
  const size_t bytes = size * count;
  sink->HeaderBytes += bytes;
  if (sink->HeaderBytes > kMaxReplyHeaderBytes) {
    sink->HeadersTooBig = true;
    return 0;  // ends the transfer with a write error
  }
  sink->HeadersEnded = bytes <= 2 && (bytes == 0 || data[0] == '\r' || data[0] == '\n');
  return bytes;
}

size_t Collect(char* data, size_t size, size_t count, void* target) {
  auto* sink = static_cast<TReplySink*>(target);
  const size_t bytes = size * count;
  if (static_cast<std::int64_t>(sink->Body->size() + bytes) > sink->Max) {
    sink->TooBig = true;
    return 0;  // ends the transfer with a write error
  }
  sink->Body->append(data, bytes);
  return bytes;
}

// Called by libcurl at least once a second while a call runs: a non-zero answer ends it.
int Progress(void* aborted, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(aborted)->load() ? 1 : 0;
}

// "Bramka odpowiedziała błędem HTTP <status>", then what the reply says when anything.
std::string HttpErrorText(long status, const std::string& detail) {
  return "Bramka odpowiedziała błędem HTTP " + std::to_string(status) +
         (detail.empty() ? std::string() : ": " + detail);
}

// A failed transfer: the common failures said in Polish with libcurl's own text after them, any other with
// libcurl's text alone.
std::string TransferErrorText(CURLcode code, const std::string& detail, const TReplySink& sink,
                              const TGateTransportSettings& settings) {
  const std::string failed = "Błąd połączenia z bramką: ";
  std::string text;
  if (sink.HeadersTooBig)  // refused here: libcurl's text would only say that the header was not taken
    return failed + "nagłówki odpowiedzi bramki są większe niż " + ByteSizeText(kMaxReplyHeaderBytes) + ".";
  // A header line longer than libcurl takes ends the transfer inside the headers with this code.
  const bool headerTooLong = code == CURLE_OUT_OF_MEMORY && sink.HeaderBytes > 0 && !sink.HeadersEnded;
  if (headerTooLong)
    text = failed + "nagłówki odpowiedzi bramki są za duże.";
  else if (code == CURLE_COULDNT_RESOLVE_HOST)
    text = failed + "nie znaleziono serwera bramki (nieznana nazwa serwera lub brak dostępu do sieci).";
  else if (code == CURLE_COULDNT_CONNECT)
    text = failed + "serwer bramki odmówił połączenia lub jest nieosiągalny.";
  else if (code == CURLE_PEER_FAILED_VERIFICATION)
    text = failed + "odrzucono certyfikat serwera bramki (wygasły, niezaufany lub wystawiony dla innego serwera).";
  else if (code == CURLE_OPERATION_TIMEDOUT)
    text = "Bramka nie odpowiedziała w wyznaczonym czasie (połączenie " + std::to_string(settings.ConnectTimeout()) +
           " s, cała wymiana " + std::to_string(settings.Timeout()) + " s).";
  else
    return failed + detail;
  return text + " Szczegóły: " + detail;
}

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string BuildGateEnvelope(const std::string& operation,
                              const std::vector<std::pair<std::string, std::string>>& fields) {
  DocPtr doc(xmlNewDoc(X("1.0")));
  xmlNode* envelope = xmlNewDocNode(doc.get(), nullptr, X("Envelope"), nullptr);
  xmlNs* soap = xmlNewNs(envelope, X(kSoap12Ns), X("soap"));
  xmlSetNs(envelope, soap);
  xmlDocSetRootElement(doc.get(), envelope);
  xmlNode* body = xmlNewChild(envelope, soap, X("Body"), nullptr);
  xmlNode* request = xmlNewChild(body, nullptr, X(operation.c_str()), nullptr);
  xmlNs* types = xmlNewNs(request, X(kGateTypesNamespace), X("ns"));
  xmlSetNs(request, types);
  for (const auto& [name, value] : fields) xmlNewTextChild(request, types, X(name.c_str()), X(value.c_str()));
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc.get(), &text, &size, "UTF-8");
  std::string envelopeText(reinterpret_cast<char*>(text), static_cast<std::size_t>(size));
  xmlFree(text);
  return envelopeText;
}

std::string GateContentType(const std::string& operation) {
  return "application/soap+xml; charset=UTF-8; action=\"urn:" + operation + "\"";
}

TCurlGateTransport::TCurlGateTransport(TGateTransportSettings settings) : FSettings(std::move(settings)) {
  InitCurlOnce();
}

THttpReply TCurlGateTransport::Post(const std::string& address, const std::string& contentType,
                                    const std::string& body) {
  if (FAborted) throw EGateError(kGateAbortedText);
  CURL* curl = curl_easy_init();
  if (!curl) throw EGateError("Nie można przygotować połączenia HTTP.");
  THttpReply reply;
  TReplySink sink{&reply.body, FSettings.MaxReply()};
  char errorText[CURL_ERROR_SIZE] = "";
  curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str());
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, FSettings.UserAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!FSettings.CAFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, FSettings.CAFile.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, FSettings.ConnectTimeout());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, FSettings.Timeout());
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.Max));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &FAborted);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
  CURLcode code = curl_easy_perform(curl);
  // Known once the status line came, also when the body is refused afterwards.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  if (code == CURLE_OK) {
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type) reply.contentType = type;
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code == CURLE_OK) return reply;
  reply.body.clear();
  reply.body.shrink_to_fit();
  if (code == CURLE_ABORTED_BY_CALLBACK) throw EGateError(kGateAbortedText);
  if (sink.TooBig || code == CURLE_FILESIZE_EXCEEDED) {
    const std::string tooBig =
        "Odpowiedź bramki jest większa niż " + ByteSizeText(static_cast<std::uintmax_t>(sink.Max)) + ".";
    // An error reply names its status first, as a smaller one does.
    throw EGateError(reply.status != 0 && reply.status != 200 ? HttpErrorText(reply.status, tooBig) : tooBig);
  }
  throw EGateError(TransferErrorText(code, *errorText ? errorText : curl_easy_strerror(code), sink, FSettings));
}

GateServicePortType::GateServicePortType(std::string address, std::shared_ptr<IGateTransport> transport)
    : FAddress(std::move(address)), FTransport(std::move(transport)) {}

std::string GateServicePortType::Call(const std::string& operation, const std::string& envelope) {
  THttpReply reply = FTransport->Post(FAddress, GateContentType(operation), envelope);
  if (reply.status == 200) return reply.body;
  // The status first, then what the body says (a SOAP 1.2 fault comes with an HTTP error status).
  throw EGateError(HttpErrorText(reply.status, ErrorReplyText(reply.body)));
}

TSendDocumentResponse GateServicePortType::sendDocument(const TSendDocument& request) {
  return ReadSendReply(Call("sendDocument", BuildGateEnvelope("sendDocument", {{"document", Bytes64(request.document)}})),
                       "sendDocument");
}

TSendDocumentResponse GateServicePortType::sendUnsignDocument(const TSendUnsignDocument& request) {
  return ReadSendReply(
      Call("sendUnsignDocument", BuildGateEnvelope("sendUnsignDocument", {{"document", Bytes64(request.document)}})),
      "sendUnsignDocument");
}

TSendDocumentResponse GateServicePortType::sendDocumentWithAttachment(const TSendDocumentWithAttachment& request) {
  std::vector<std::pair<std::string, std::string>> fields;
  if (request.attachmentSpecified) fields.emplace_back("attachment", Bytes64(request.attachment));
  fields.emplace_back("document", Bytes64(request.document));
  return ReadSendReply(Call("sendDocumentWithAttachment", BuildGateEnvelope("sendDocumentWithAttachment", fields)),
                       "sendDocumentWithAttachment");
}

TRequestUPOResponse GateServicePortType::requestUPO(const TRequestUPO& request) {
  std::string body = Call("requestUPO", BuildGateEnvelope("requestUPO", {{"refId", request.refId}}));
  DocPtr doc = ParseReply(body);
  const xmlNode* reply = ReplyElement(doc.get(), "requestUPO");
  TRequestUPOResponse response;
  if (const xmlNode* upo = Find(reply, kGateTypesNamespace, "upo")) {
    response.upo = ContentOf(upo);
    response.upoSpecified = true;
  }
  response.status = StatusOf(reply);
  response.statusOpis = ContentOf(Find(reply, kGateTypesNamespace, "statusOpis"));
  return response;
}

std::unique_ptr<GateServicePortType> GetGateServicePortType(const std::string& address,
                                                            std::shared_ptr<IGateTransport> transport) {
  if (!transport) transport = std::make_shared<TCurlGateTransport>();
  return std::make_unique<GateServicePortType>(address.empty() ? std::string(kGateTestEndpoint) : address,
                                               std::move(transport));
}

}  // namespace kv
