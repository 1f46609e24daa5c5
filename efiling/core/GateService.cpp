#include "efiling/core/GateService.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <mutex>

#include "efiling/core/CertificateStore.h"

namespace kv {

const char* const kGateProductionEndpoint = "https://bramka.e-deklaracje.mf.gov.pl/uslugi/dokumenty";
const char* const kGateTestEndpoint = "https://test-bramka.edeklaracje.gov.pl/uslugi/dokumenty/";
const char* const kGateTypesNamespace = "https://bramka.e-deklaracje.mf.gov.pl/xsd";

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

// The reply element of the operation from a SOAP 1.2 reply; a fault raises its reason.
const xmlNode* ReplyElement(const xmlDoc* doc, const std::string& operation) {
  const xmlNode* envelope = xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
  if (!Is(envelope, kSoap12Ns, "Envelope")) throw EGateError("Odpowiedź bramki nie jest kopertą SOAP 1.2.");
  const xmlNode* body = Find(envelope, kSoap12Ns, "Body");
  const xmlNode* element = FirstElement(body);
  if (Is(element, kSoap12Ns, "Fault")) {
    std::string code = Trimmed(ContentOf(Find(Find(element, kSoap12Ns, "Code"), kSoap12Ns, "Value")));
    std::string reason = Trimmed(ContentOf(Find(Find(element, kSoap12Ns, "Reason"), kSoap12Ns, "Text")));
    throw EGateError("Błąd SOAP (" + code + "): " + reason);
  }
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

size_t Collect(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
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
  CURL* curl = curl_easy_init();
  if (!curl) throw EGateError("Nie można przygotować połączenia HTTP.");
  THttpReply reply;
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
  if (FSettings.ConnectTimeoutSeconds > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, FSettings.ConnectTimeoutSeconds);
  if (FSettings.TimeoutSeconds > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, FSettings.TimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type) reply.contentType = type;
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK)
    throw EGateError("Błąd połączenia z bramką: " + std::string(*errorText ? errorText : curl_easy_strerror(code)));
  return reply;
}

GateServicePortType::GateServicePortType(std::string address, std::shared_ptr<IGateTransport> transport)
    : FAddress(std::move(address)), FTransport(std::move(transport)) {}

std::string GateServicePortType::Call(const std::string& operation, const std::string& envelope) {
  THttpReply reply = FTransport->Post(FAddress, GateContentType(operation), envelope);
  if (reply.status == 200) return reply.body;
  // A SOAP 1.2 fault comes with an HTTP error status: its reason is the better text.
  if (!reply.body.empty()) {
    DocPtr doc(xmlReadMemory(reply.body.data(), static_cast<int>(reply.body.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (doc) ReplyElement(doc.get(), operation);
  }
  std::string excerpt = reply.body.substr(0, 200);
  throw EGateError("Bramka odpowiedziała błędem HTTP " + std::to_string(reply.status) +
                   (excerpt.empty() ? std::string() : ": " + excerpt));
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
