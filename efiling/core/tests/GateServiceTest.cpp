// The gateway client against a fake gateway on loopback: the envelopes, actions and fields of the four
// operations, the replies with every status, faults, HTTP errors, unreadable, missing and oversized
// replies, a silent gateway and an aborted call, and the server certificate checks of HTTPS.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "efiling/core/GateService.h"
#include "efiling/core/tests/FakeGateway.h"

namespace kv {
namespace {

using test::TFakeGateway;
using test::TScriptedReply;

// The SOAP 1.2 envelope namespace. Reply writes it on every scripted envelope, and ReadRequest
// accepts a request only when the root element carries it.
const char* const kSoap = "http://www.w3.org/2003/05/soap-envelope";

// Builds a whole SOAP 1.2 reply whose body holds one `<ns:{operation}Response>` element in the
// gate types namespace. The children are pasted in verbatim, so callers must escape their own
// text. For example, Reply("requestUPO", "<ns:status>200</ns:status>") gives the
// requestUPOResponse element that a requestUPO call looks for.
std::string Reply(const std::string& operation, const std::string& children) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope xmlns:soap=\"") + kSoap +
         "\"><soap:Body><ns:" + operation + "Response xmlns:ns=\"" + kGateTypesNamespace + "\">" + children + "</ns:" +
         operation + "Response></soap:Body></soap:Envelope>";
}

// Adds the refId element only when refId is non-empty, so passing "" scripts a reply without it.
// The status is written in decimal and the text goes in unescaped, so an entity such as &amp; in
// it reaches the client as written.
std::string SendReply(const std::string& operation, const std::string& refId, int status, const std::string& text) {
  return Reply(operation, (refId.empty() ? "" : "<ns:refId>" + refId + "</ns:refId>") + "<ns:status>" +
                              std::to_string(status) + "</ns:status><ns:statusOpis>" + text + "</ns:statusOpis>");
}

// Copies each char of the text as one byte, so UTF-8 text keeps its exact bytes in the document
// fields.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The request element under the SOAP body: its name, namespace and its children as (name, text).
struct TReadRequest {
  // Both stay empty when the envelope does not parse or its root is not a SOAP 1.2 envelope with a
  // request element.
  std::string name, ns;
  // Holds the request's element children in document order. Each text is the concatenated content
  // of that child.
  std::vector<std::pair<std::string, std::string>> children;
};

// Parses with XML_PARSE_NONET so nothing is fetched from the network. It takes the root's first
// element child as the body and that body's first element child as the request. On a parse failure
// it returns an empty read rather than failing.
TReadRequest ReadRequest(const std::string& envelope) {
  TReadRequest read;
  xmlDocPtr doc = xmlReadMemory(envelope.data(), static_cast<int>(envelope.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (!doc) return read;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  xmlNodePtr body = root ? xmlFirstElementChild(root) : nullptr;
  xmlNodePtr request = body ? xmlFirstElementChild(body) : nullptr;
  // Fields are filled only when the root is in the SOAP 1.2 namespace and a request element
  // exists; otherwise the read stays empty.
  if (root && std::string(reinterpret_cast<const char*>(root->ns->href)) == kSoap && request) {
    read.name = reinterpret_cast<const char*>(request->name);
    read.ns = request->ns ? reinterpret_cast<const char*>(request->ns->href) : "";
    for (xmlNodePtr c = xmlFirstElementChild(request); c; c = xmlNextElementSibling(c)) {
      // xmlNodeGetContent allocates the string. It is copied into the pair before xmlFree releases
      // it.
      xmlChar* text = xmlNodeGetContent(c);
      read.children.emplace_back(reinterpret_cast<const char*>(c->name), reinterpret_cast<const char*>(text));
      xmlFree(text);
    }
  }
  // Every name and text was already copied into std::string, so freeing the whole tree here leaves
  // the result intact.
  xmlFreeDoc(doc);
  return read;
}

// EVP_DecodeBlock always reports whole 3-byte groups and counts padding as zero bytes, so the
// padding is trimmed off. For example, "RA==" decodes to 3 bytes, and removing 2 for the trailing
// "==" leaves "D".
std::string Decode64(const std::string& text) {
  // Decoded data is about three quarters of the input, so a buffer the size of the input is always
  // large enough.
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n) - (text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : text.back() == '=' ? 1 : 0));
  return out;
}

// Each client gets its own TCurlGateTransport built from the given settings; when none are passed,
// the defaults are used.
std::unique_ptr<GateServicePortType> Client(const std::string& url, TGateTransportSettings settings = {}) {
  return GetGateServicePortType(url, std::make_shared<TCurlGateTransport>(std::move(settings)));
}

TEST(GateServiceTest, SignedSendThenReceiptRequestCarryTheirActionsFieldsAndReplies) {
  const std::string declaration = "<ds:Signature>Żółć &amp; \"x\"</ds:Signature>";
  const std::string upo = "<?xml version=\"1.0\"?><Potwierdzenie><NumerReferencyjny>abc</NumerReferencyjny></Potwierdzenie>";
  std::string escapedUpo;
  // Escapes < and & so the receipt travels as text inside ns:upo. The client must hand back the
  // unescaped document, equal to upo.
  for (char c : upo) escapedUpo += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
  // The fake gateway serves its scripted replies in order, one per request. Here the send reply
  // comes first and the receipt reply second.
  TFakeGateway gateway({{200, SendReply("sendDocument", "abc", 301, "Dokument w trakcie przetwarzania")},
                        {200, Reply("requestUPO", "<ns:upo>" + escapedUpo + "</ns:upo><ns:status>200</ns:status>"
                                                  "<ns:statusOpis>Przetwarzanie zakończone</ns:statusOpis>")}});
  auto client = Client(gateway.Url());
  // The declaration holds UTF-8 and a literal "&amp;". It must arrive byte for byte, which the
  // base64 check on the recorded request confirms.
  TSendDocumentResponse sent = client->sendDocument({Bytes(declaration)});
  EXPECT_TRUE(sent.refIdSpecified);
  EXPECT_EQ(sent.refId, "abc");
  EXPECT_EQ(sent.status, 301);
  EXPECT_EQ(sent.statusOpis, "Dokument w trakcie przetwarzania");
  // The refId from the first reply is what the second call sends, so the two calls chain as a
  // filing would.
  TRequestUPOResponse receipt = client->requestUPO({sent.refId});
  EXPECT_TRUE(receipt.upoSpecified);
  EXPECT_EQ(receipt.upo, upo);
  EXPECT_EQ(receipt.status, 200);
  EXPECT_EQ(receipt.statusOpis, "Przetwarzanie zakończone");

  // The gateway records requests in arrival order, so index 0 is the send and index 1 is the
  // receipt request.
  auto requests = gateway.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/uslugi/dokumenty");
    EXPECT_EQ(r.userAgent, "Kalvor 1.9");
  }
  // In SOAP 1.2 the action travels as a parameter of Content-Type, and each operation has its own
  // urn action.
  EXPECT_EQ(requests[0].contentType, "application/soap+xml; charset=UTF-8; action=\"urn:sendDocument\"");
  EXPECT_EQ(requests[1].contentType, "application/soap+xml; charset=UTF-8; action=\"urn:requestUPO\"");
  TReadRequest send = ReadRequest(requests[0].body);
  EXPECT_EQ(send.name, "sendDocument");
  EXPECT_EQ(send.ns, kGateTypesNamespace);
  ASSERT_EQ(send.children.size(), 1u);
  EXPECT_EQ(send.children[0].first, "document");
  // The document element holds the base64 of the given bytes, not escaped XML.
  EXPECT_EQ(Decode64(send.children[0].second), declaration);
  TReadRequest ask = ReadRequest(requests[1].body);
  EXPECT_EQ(ask.name, "requestUPO");
  EXPECT_EQ(ask.children, (std::vector<std::pair<std::string, std::string>>{{"refId", "abc"}}));
}

TEST(GateServiceTest, UnsignedSendAndSendWithAttachmentWriteTheirFields) {
  TFakeGateway gateway({{200, SendReply("sendUnsignDocument", "u1", 302, "Wstępnie przetworzony")},
                        {200, SendReply("sendDocumentWithAttachment", "", 300, "Brak dokumentu")},
                        {200, SendReply("sendDocumentWithAttachment", "a2", 301, "W trakcie")}});
  auto client = Client(gateway.Url());
  // The trailing underscore is there because unsigned is a keyword.
  TSendDocumentResponse unsigned_ = client->sendUnsignDocument({Bytes("<Deklaracja/>")});
  EXPECT_EQ(unsigned_.refId, "u1");
  EXPECT_EQ(unsigned_.status, 302);
  TSendDocumentWithAttachment plain;
  plain.document = Bytes("D");
  TSendDocumentResponse withoutRefId = client->sendDocumentWithAttachment(plain);
  EXPECT_FALSE(withoutRefId.refIdSpecified);
  EXPECT_EQ(withoutRefId.refId, "");
  EXPECT_EQ(withoutRefId.status, 300);
  TSendDocumentWithAttachment attached = plain;
  attached.attachment = Bytes("Z");
  attached.attachmentSpecified = true;
  // The reply is not checked here; only the request this call writes is.
  client->sendDocumentWithAttachment(attached);

  auto requests = gateway.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].contentType, "application/soap+xml; charset=UTF-8; action=\"urn:sendUnsignDocument\"");
  EXPECT_EQ(ReadRequest(requests[0].body).name, "sendUnsignDocument");
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // "RA==" is the base64 of "D". Without attachmentSpecified, only the document element is
  // written.
  EXPECT_EQ(ReadRequest(requests[1].body).children, (Fields{{"document", "RA=="}}));
  // "Wg==" is the base64 of "Z". With the attachment set, it is written before the document.
  EXPECT_EQ(ReadRequest(requests[2].body).children, (Fields{{"attachment", "Wg=="}, {"document", "RA=="}}));
}

TEST(GateServiceTest, EveryStatusAndItsTextComeBackAsTheGatewaySentThem) {
  const std::vector<std::pair<int, std::string>> statuses = {
      {100, "Rozpoczęto przetwarzanie dokumentu"},
      {102, "Brak UPO"},
      {200, "Przetwarzanie dokumentu zakończone poprawnie, pobierz UPO"},
      {300, "Brak dokumentu"},
      {301, "Dokument w trakcie przetwarzania, sprawdź wynik następnej weryfikacji dokumentu"},
      {302, "Dokument wstępnie przetworzony, sprawdź wynik następnej weryfikacji dokumentu"},
      {303, "Dokument w trakcie weryfikacji podpisu, sprawdź wynik następnej weryfikacji dokumentu"},
      {400, "Przetwarzanie dokumentu zakończone błędem"},
      {401, "Weryfikacja negatywna – dokument niezgodny ze schematem xsd"},
      {403, "Dokument z niepoprawnym podpisem"},
      {408, "Dokument zawiera błędy uniemożliwiające jego przetworzenie &amp; odrzucono"},
      {409, "Dokument zawiera niewłaściwą ilość i/lub rodzaj elementów"},
  };
  std::vector<TScriptedReply> script;
  // Each status gets one scripted reply without a refId, in the same order as the loop below makes
  // its calls.
  for (const auto& [status, text] : statuses) script.push_back({200, SendReply("requestUPO", "", status, text)});
  TFakeGateway gateway(script);
  auto client = Client(gateway.Url());
  for (const auto& [status, text] : statuses) {
    TRequestUPOResponse reply = client->requestUPO({"ref"});
    EXPECT_EQ(reply.status, status);
    std::string expected = text;
    // The reply carries "&amp;" as raw XML, so the client must return a single "&". Only the first
    // occurrence is replaced, which covers every text in the list.
    if (auto at = expected.find("&amp;"); at != std::string::npos) expected.replace(at, 5, "&");
    EXPECT_EQ(reply.statusOpis, expected);
    // The reply has no upo element, so upo must stay empty while status and text are still filled.
    EXPECT_FALSE(reply.upoSpecified);  // a reply without a receipt still gives its status
    EXPECT_EQ(reply.upo, "");
  }
}

TEST(GateServiceTest, FaultsHttpErrorsAndUnreadableRepliesAreReportedWithTheirText) {
  // A SOAP 1.2 fault whose code value and reason text both appear in the expected messages.
  const std::string fault = std::string("<soap:Envelope xmlns:soap=\"") + kSoap +
                            "\"><soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code>"
                            "<soap:Reason><soap:Text xml:lang=\"pl\">Usługa chwilowo niedostępna</soap:Text></soap:Reason>"
                            "</soap:Fault></soap:Body></soap:Envelope>";
  struct Case {
    TScriptedReply reply;
    std::string message;
  };
  // Any HTTP error status puts "HTTP <status>: " in front of whatever the body yields. Markup
  // pages are reduced to their text with runs of spaces collapsed, so "Usługa   niedostępna"
  // becomes single-spaced. An empty body gives the status alone. The remaining cases cover replies
  // with status 200: broken XML, the wrong response element, a missing status, a status with a
  // letter O inside the digits, and a root that is not a SOAP envelope.
  const std::vector<Case> cases = {
      {{500, fault}, "Bramka odpowiedziała błędem HTTP 500: Błąd SOAP (soap:Receiver): Usługa chwilowo niedostępna"},
      {{200, fault}, "Błąd SOAP (soap:Receiver): Usługa chwilowo niedostępna"},
      {{500, "Internal Server Error", 0, "text/plain"}, "Bramka odpowiedziała błędem HTTP 500: Internal Server Error"},
      // A server's error page: the status first, then the page's text without its markup.
      {{500,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>500 "
        "Błąd serwera</title></head>\n<body><h1>Usługa   niedostępna</h1></body></html>",
        0, "application/xhtml+xml"},
       "Bramka odpowiedziała błędem HTTP 500: 500 Błąd serwera Usługa niedostępna"},
      {{503, "<html><body><p>Przerwa techniczna<br></body></html>", 0, "text/html"},
       "Bramka odpowiedziała błędem HTTP 503: Przerwa techniczna"},
      {{502, "", 0, "text/plain"}, "Bramka odpowiedziała błędem HTTP 502"},
      {{200, "<soap:Envelope><niedomknięte>"}, "Odpowiedź bramki nie jest poprawnym dokumentem XML."},
      {{200, Reply("sendDocument", "<ns:status>301</ns:status>")}, "Odpowiedź bramki nie zawiera elementu requestUPOResponse."},
      {{200, Reply("requestUPO", "<ns:statusOpis>x</ns:statusOpis>")}, "Odpowiedź bramki nie zawiera statusu."},
      {{200, Reply("requestUPO", "<ns:status>3O1</ns:status>")}, "Odpowiedź bramki zawiera błędny status: 3O1"},
      {{200, "<a/>"}, "Odpowiedź bramki nie jest kopertą SOAP 1.2."},
  };
  std::vector<TScriptedReply> script;
  for (const Case& c : cases) script.push_back(c.reply);
  TFakeGateway gateway(script);
  auto client = Client(gateway.Url());
  // One call per case; the calls consume the script in the same order as the cases.
  for (const Case& c : cases) {
    try {
      client->requestUPO({"ref"});
      // Reaching this line means the call returned instead of throwing.
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const EGateError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(GateServiceTest, ASlowReplyOrNoServerEndsInATransportError) {
  // A gateway that takes the request and stays silent: the call ends at its transfer time.
  TFakeGateway gateway({{200, SendReply("requestUPO", "", 200, "x"), 20000}});
  TGateTransportSettings settings;
  // This is the whole-exchange deadline. The message below reports it as 1 s next to the default
  // connect deadline of 30 s.
  settings.TimeoutSeconds = 1;
  auto client = Client(gateway.Url(), settings);
  const auto started = std::chrono::steady_clock::now();
  try {
    client->requestUPO({"ref"});
    ADD_FAILURE();
  } catch (const EGateError& e) {
    // The deadlines, then libcurl's text saying which one passed.
    const std::string deadlines =
        "Bramka nie odpowiedziała w wyznaczonym czasie (połączenie 30 s, cała wymiana 1 s). Szczegóły: ";
    // rfind with position 0 is a starts-with test: the message must begin with the deadlines text.
    EXPECT_EQ(e.Message().rfind(deadlines, 0), 0u) << e.Message();
    // libcurl's own text must follow the Polish lead.
    EXPECT_GT(e.Message().size(), deadlines.size());
  }
  // Finishing well under 5 s shows that the one-second deadline cut the call short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // Nothing is expected to listen on loopback port 1, so this call fails while connecting.
  auto nowhere = Client("http://127.0.0.1:1/uslugi/dokumenty");
  try {
    nowhere->requestUPO({"ref"});
    ADD_FAILURE();
  } catch (const EGateError& e) {
    EXPECT_EQ(e.Message().rfind("Błąd połączenia z bramką: ", 0), 0u);
  }
}

TEST(GateServiceTest, TheTransportAlwaysHasDeadlinesAndACap) {
  // Zero and negative values alike fall back to the defaults that Settings() reports.
  for (long value : {0L, -5L}) {
    TGateTransportSettings settings;
    settings.ConnectTimeoutSeconds = value;
    settings.TimeoutSeconds = value;
    settings.MaxReplyBytes = value;
    TCurlGateTransport transport(settings);
    EXPECT_EQ(transport.Settings().ConnectTimeout(), TGateTransportSettings::kDefaultConnectTimeoutSeconds);
    EXPECT_EQ(transport.Settings().Timeout(), TGateTransportSettings::kDefaultTimeoutSeconds);
    EXPECT_EQ(transport.Settings().MaxReply(), TGateTransportSettings::kDefaultMaxReplyBytes);
  }
  // The default deadlines themselves are positive, so a transport never runs without them.
  EXPECT_GT(TGateTransportSettings{}.Timeout(), 0);
  EXPECT_GT(TGateTransportSettings{}.ConnectTimeout(), 0);
}

// A reply past the cap fails before it is held, with the cap in its message (an error status named first,
// as for a smaller reply); one within the cap is read.
TEST(GateServiceTest, AReplyLargerThanTheCapIsRefused) {
  struct TCase {
    const char* name;
    int status;
    // Zero leaves MaxReplyBytes at its default, as the previous test shows for zero.
    std::int64_t cap;  // 0: the default
    // Length of the status text, which sets the reply's size.
    std::size_t statusText;
    std::string message;  // empty: read
  };
  // 5u << 20 is 5 MiB of text, past the 4 MiB default cap. 200000 is past a cap of 100000, and
  // 50000 is within it. The last case shows that the HTTP error prefix still leads a refusal on
  // size.
  const std::vector<TCase> cases = {
      {"the default cap", 200, 0, (5u << 20), "Odpowiedź bramki jest większa niż 4 MiB."},
      {"a cap of the settings", 200, 100000, 200000, "Odpowiedź bramki jest większa niż 100000 B."},
      {"within the cap", 200, 100000, 50000, ""},
      {"an error status", 500, 0, (5u << 20),
       "Bramka odpowiedziała błędem HTTP 500: Odpowiedź bramki jest większa niż 4 MiB."},
  };
  std::vector<TScriptedReply> script;
  for (const TCase& c : cases)
    script.push_back({c.status, SendReply("requestUPO", "", 301, std::string(c.statusText, 'x'))});
  TFakeGateway gateway(script);
  // Each case gets a new client because its cap is a setting of the transport. The single gateway
  // still serves the script in order.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TGateTransportSettings settings;
    settings.MaxReplyBytes = c.cap;
    try {
      TRequestUPOResponse reply = Client(gateway.Url(), settings)->requestUPO({"ref"});
      EXPECT_EQ(c.message, "");
      // A reply within the cap is read whole.
      EXPECT_EQ(reply.statusOpis.size(), c.statusText);
    } catch (const EGateError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// The common transport failures are said in Polish, libcurl's own text after them; any other keeps the
// general prefix.
TEST(GateServiceTest, TransportFailuresAreSaidInPolishWithLibcurlsTextAfter) {
  // The secure gateway has an empty script because the certificate is refused before any request
  // is read.
  test::TTestTls tls("localhost");
  TFakeGateway secure({}, &tls);
  std::string headers;
  // Header lines of about 1 KB each are added until their total passes 64 KiB.
  for (int i = 0; headers.size() <= (64u << 10); ++i)
    headers += "X-Linia-" + std::to_string(i) + ": " + std::string(1000, 'h') + "\r\n";
  // The first reply carries the many-line headers. The second carries one 200000-byte header line.
  TFakeGateway plain({{200, SendReply("requestUPO", "", 200, "x"), 0, "application/soap+xml", headers},
                      {200, SendReply("requestUPO", "", 200, "x"), 0, "application/soap+xml",
                       "X-Jedna: " + std::string(200000, 'h') + "\r\n"}});
  struct TCase {
    const char* name;
    std::string address;
    std::string message;  // then " Szczegóły: " and libcurl's text, unless empty
    std::string detail;   // in libcurl's text
  };
  const std::string failed = "Błąd połączenia z bramką: ";
  // The .invalid domain is reserved and never resolves. Each detail must appear in libcurl's text
  // after the Polish lead. The last two cases use the two scripted replies of the plain gateway in
  // order.
  const std::vector<TCase> cases = {
      {"connection refused", "http://127.0.0.1:1/uslugi/dokumenty",
       failed + "serwer bramki odmówił połączenia lub jest nieosiągalny.", "connect"},
      {"host not found", "http://bramka.kalvor.invalid/uslugi/dokumenty",
       failed + "nie znaleziono serwera bramki (nieznana nazwa serwera lub brak dostępu do sieci).",
       "bramka.kalvor.invalid"},
      {"certificate refused", secure.Url("localhost"),
       failed + "odrzucono certyfikat serwera bramki (wygasły, niezaufany lub wystawiony dla innego serwera).",
       "certificate"},
      {"headers past 64 KiB", plain.Url(), "", ""},
      {"a header line past libcurl's limit", plain.Url(), failed + "nagłówki odpowiedzi bramki są za duże.", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TGateTransportSettings settings;
    // Raises the connect deadline so a slow lookup or handshake fails for its own reason and not
    // on time.
    settings.ConnectTimeoutSeconds = 10;
    try {
      Client(c.address, settings)->requestUPO({"ref"});
      ADD_FAILURE() << "no error";
    } catch (const EGateError& e) {
      const std::string& text = e.Message();
      // The 64 KiB case has an exact message with no libcurl text after it.
      if (c.message.empty()) {
        EXPECT_EQ(text, failed + "nagłówki odpowiedzi bramki są większe niż 64 KiB.");
        continue;
      }
      const std::string lead = c.message + " Szczegóły: ";
      EXPECT_EQ(text.rfind(lead, 0), 0u) << text;
      EXPECT_GT(text.size(), lead.size()) << text;
      EXPECT_NE(text.find(c.detail, lead.size()), std::string::npos) << text;
    }
  }
  // Both header cases reached the plain gateway before their replies were refused.
  EXPECT_EQ(plain.Requests().size(), 2u);
}

// The window aborts a running call from the GUI thread: the call ends at once, and so does every later one.
TEST(GateServiceTest, AnAbortedCallEndsAtOnceAndTheTransportStaysAborted) {
  TFakeGateway gateway({{200, SendReply("requestUPO", "", 200, "x"), 20000}});
  // The test keeps the transport so it can call Abort from this thread while the call runs on
  // another.
  auto transport = std::make_shared<TCurlGateTransport>();
  auto client = GetGateServicePortType(gateway.Url(), transport);
  // std::launch::async runs the call on its own thread. The future's destructor would wait for it,
  // so it must end.
  auto call = std::async(std::launch::async, [&] { return client->requestUPO({"ref"}); });
  // Gives the call time to send its request before the abort.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto aborted = std::chrono::steady_clock::now();
  transport->Abort();
  // ASSERT stops the test here so call.get() below cannot block.
  ASSERT_EQ(call.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - aborted, std::chrono::seconds(3));
  try {
    call.get();
    ADD_FAILURE();
  } catch (const EGateError& e) {
    EXPECT_EQ(e.Message(), kGateAbortedText);
  }
  // The transport stays aborted, so a later call on it also throws.
  EXPECT_THROW(client->requestUPO({"ref"}), EGateError);
  // Only the first call reached the gateway; the call after the abort sent nothing.
  EXPECT_EQ(gateway.Requests().size(), 1u);
}

TEST(GateServiceTest, AnEmptyAddressMeansTheTestEndpoint) {
  // An empty address selects the test endpoint, while the production constant is kept unchanged.
  EXPECT_EQ(GetGateServicePortType("")->Address(), "https://test-bramka.edeklaracje.gov.pl/uslugi/dokumenty/");
  EXPECT_EQ(GetGateServicePortType(kGateProductionEndpoint)->Address(), kGateProductionEndpoint);
}

TEST(GateServiceTest, HttpsTrustsOnlyKnownAuthoritiesAndTheRightHost) {
  test::TTestTls tls("localhost");
  // Two replies are scripted, but the call without the test CA fails in the TLS handshake and
  // consumes none.
  TFakeGateway gateway({{200, SendReply("requestUPO", "", 200, "ok")}, {200, SendReply("requestUPO", "", 200, "ok")}},
                       &tls);
  TGateTransportSettings trusted;
  // Trusts the test CA that signed the localhost certificate.
  trusted.CAFile = tls.caFile;
  EXPECT_EQ(Client(gateway.Url("localhost"), trusted)->requestUPO({"r"}).statusOpis, "ok");
  // The system's authorities do not know the test CA.
  EXPECT_THROW(Client(gateway.Url("localhost"))->requestUPO({"r"}), EGateError);
  // A trusted certificate for another host name.
  test::TTestTls other("inny.example");
  // A certificate for inny.example signed by its own CA. Connecting by the name localhost must
  // fail the host name check even when that CA is trusted.
  TFakeGateway elsewhere({{200, SendReply("requestUPO", "", 200, "ok")}}, &other);
  TGateTransportSettings trustsOther;
  trustsOther.CAFile = other.caFile;
  EXPECT_THROW(Client(elsewhere.Url("localhost"), trustsOther)->requestUPO({"r"}), EGateError);
  // Only the trusted, matching call got a request through.
  EXPECT_EQ(gateway.Requests().size(), 1u);
  EXPECT_EQ(elsewhere.Requests().size(), 0u);
}

}  // namespace
}  // namespace kv
