// The client of the tax authority's declaration gateway: the four SOAP 1.2 document/literal operations
// (sendDocument, sendUnsignDocument, sendDocumentWithAttachment, requestUPO), their request and reply
// values, the envelopes built and read with libxml2, and the HTTPS transport over libcurl that always
// verifies the server's certificate and host name, ends a call that takes too long, caps the reply and can
// be aborted from another thread. Used by the sending window.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Exceptions.h"

namespace kv {

// The address the program files to, and the default of an empty address (the gateway's test endpoint).
extern const char* const kGateProductionEndpoint;
extern const char* const kGateTestEndpoint;
// The namespace of the request and reply elements.
extern const char* const kGateTypesNamespace;

// A transport failure, an HTTP error, a SOAP fault or a reply that cannot be read. The message says which,
// with the server's text; it never holds the document sent.
class EGateError : public Exception {
 public:
  using Exception::Exception;
};

struct TSendDocument {
  std::vector<std::uint8_t> document;  // the declaration as UTF-8 bytes
};
struct TSendUnsignDocument {
  std::vector<std::uint8_t> document;  // a declaration carrying authorisation data instead of a signature
};
struct TSendDocumentWithAttachment {
  std::vector<std::uint8_t> attachment;
  bool attachmentSpecified = false;    // the attachment element is written only when set
  std::vector<std::uint8_t> document;
};
struct TRequestUPO {
  std::string refId;
};

// The reply of the three send operations.
struct TSendDocumentResponse {
  std::string refId;  // the gateway's reference number of the filed document
  bool refIdSpecified = false;
  int status = 0;
  std::string statusOpis;
};
struct TRequestUPOResponse {
  std::string upo;    // the official receipt as XML text
  bool upoSpecified = false;
  int status = 0;
  std::string statusOpis;
};

// What went over the wire: the POST's content type (with the action) and body, and the reply.
struct THttpReply {
  long status = 0;
  std::string contentType;
  std::string body;
};

class IGateTransport {
 public:
  virtual ~IGateTransport() = default;
  // POSTs the body to the address; raises EGateError when no HTTP reply came.
  virtual THttpReply Post(const std::string& address, const std::string& contentType, const std::string& body) = 0;
  // Ends the running Post, and makes every later one of this transport fail at once, with EGateError
  // kGateAbortedText. Thread-safe: the window calls it while a call runs on another thread.
  virtual void Abort() = 0;
};

// The error text of a call the user aborted.
extern const char* const kGateAbortedText;

// Transport settings of the sending window's client. A time or size of 0 or less stands for its default:
// a call is never left without a deadline or a cap.
struct TGateTransportSettings {
  static constexpr long kDefaultConnectTimeoutSeconds = 30;
  static constexpr long kDefaultTimeoutSeconds = 120;
  static constexpr std::int64_t kDefaultMaxReplyBytes = 4 << 20;

  std::string UserAgent = "Kalvor 1.9";
  std::string CAFile;       // certificate authorities to trust; empty: the system's
  // The time to make the connection, and the time of the whole exchange (connection, request, reply).
  long ConnectTimeoutSeconds = kDefaultConnectTimeoutSeconds;
  long TimeoutSeconds = kDefaultTimeoutSeconds;
  // The longest reply body read; a longer one fails the call before it is held.
  std::int64_t MaxReplyBytes = kDefaultMaxReplyBytes;

  long ConnectTimeout() const { return ConnectTimeoutSeconds > 0 ? ConnectTimeoutSeconds : kDefaultConnectTimeoutSeconds; }
  long Timeout() const { return TimeoutSeconds > 0 ? TimeoutSeconds : kDefaultTimeoutSeconds; }
  std::int64_t MaxReply() const { return MaxReplyBytes > 0 ? MaxReplyBytes : kDefaultMaxReplyBytes; }
};

// HTTPS POST over libcurl; the peer's certificate and host name are always verified. A call that passes its
// time, or whose reply passes the cap (an error status named first) or whose headers pass 64 KiB, raises
// EGateError saying so. The common transport failures (no such host, connection refused, certificate
// refused, time-out, headers too large) are said in Polish with libcurl's text after
// " Szczegóły: "; any other as "Błąd połączenia z bramką: " and libcurl's text.
class TCurlGateTransport : public IGateTransport {
 public:
  explicit TCurlGateTransport(TGateTransportSettings settings = {});
  THttpReply Post(const std::string& address, const std::string& contentType, const std::string& body) override;
  void Abort() override { FAborted = true; }
  const TGateTransportSettings& Settings() const { return FSettings; }

 private:
  TGateTransportSettings FSettings;
  std::atomic<bool> FAborted{false};
};

// The operations, synchronous; each raises EGateError on failure.
class GateServicePortType {
 public:
  GateServicePortType(std::string address, std::shared_ptr<IGateTransport> transport);
  const std::string& Address() const { return FAddress; }

  TSendDocumentResponse sendDocument(const TSendDocument& request);
  TSendDocumentResponse sendUnsignDocument(const TSendUnsignDocument& request);
  TSendDocumentResponse sendDocumentWithAttachment(const TSendDocumentWithAttachment& request);
  TRequestUPOResponse requestUPO(const TRequestUPO& request);

 private:
  std::string Call(const std::string& operation, const std::string& envelope);

  std::string FAddress;
  std::shared_ptr<IGateTransport> FTransport;
};

// The client bound to the address (empty: the test endpoint) over the transport (none: a new libcurl one).
std::unique_ptr<GateServicePortType> GetGateServicePortType(const std::string& address,
                                                            std::shared_ptr<IGateTransport> transport = nullptr);

// The SOAP 1.2 envelope of a request: the request element itself is the body's only child, in the types
// namespace, its children in their order, byte fields in Base64.
std::string BuildGateEnvelope(const std::string& operation,
                              const std::vector<std::pair<std::string, std::string>>& fields);
// The Content-Type of a call: SOAP 1.2, UTF-8, the action "urn:" + operation.
std::string GateContentType(const std::string& operation);

}  // namespace kv
