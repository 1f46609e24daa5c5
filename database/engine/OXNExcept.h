// The engine's exception hierarchy: OXNException and its kinds. Every error of the database engine and
// of the windows built on it is one of these; each carries a message header ("Class.Operation: text")
// from which its message is made. The list-carrying kinds (lock and update failures) live in
// OXNFailures.h.
#pragma once

#include <string>

#include "core/Exceptions.h"

namespace kv {

class OXNException : public Exception {
 public:
  explicit OXNException(std::string messageHeader) : Exception(messageHeader), FMessageHeader(std::move(messageHeader)) {}
  ~OXNException() override = default;

  const std::string& MessageHeader() const { return FMessageHeader; }
  void SetMessageHeader(std::string header) {
    FMessageHeader = std::move(header);
    UpdateMsg();
  }
  // Rebuilds the message from the header (the list-carrying kinds add their counts).
  virtual void UpdateMsg() { FMessage = FMessageHeader; }

 protected:
  std::string FMessageHeader;
};

#define KV_OXN_EXCEPTION(Name, Base)   \
  class Name : public Base {           \
   public:                             \
    using Base::Base;                  \
  };

KV_OXN_EXCEPTION(EWSException, OXNException)
KV_OXN_EXCEPTION(EWSMethodUnsupported, EWSException)
KV_OXN_EXCEPTION(OXNNodeSetException, OXNException)
KV_OXN_EXCEPTION(OXNNodeNotFoundException, OXNException)
KV_OXN_EXCEPTION(OXNInternalErrorException, OXNException)
KV_OXN_EXCEPTION(OXNConnectionClosed, OXNException)
KV_OXN_EXCEPTION(OXNUnknownDatabaseException, OXNException)
KV_OXN_EXCEPTION(OXNOpenException, OXNException)
KV_OXN_EXCEPTION(OXNObsoleteServerException, OXNException)
KV_OXN_EXCEPTION(OXNFileNotFoundException, OXNException)
KV_OXN_EXCEPTION(OXNDatabaseNotFoundException, OXNException)
KV_OXN_EXCEPTION(OXNDatabaseInUseException, OXNException)
KV_OXN_EXCEPTION(OXNDatabaseIsOfflineException, OXNException)
KV_OXN_EXCEPTION(OXNDatabaseExistsException, OXNException)
KV_OXN_EXCEPTION(OXNLoginFailedException, OXNException)
KV_OXN_EXCEPTION(OXNUserNotFoundException, OXNException)
KV_OXN_EXCEPTION(OXNIllegalValTypeException, OXNException)
KV_OXN_EXCEPTION(OXNFilterError, OXNException)  // evaluating a compiled filter for one node

#undef KV_OXN_EXCEPTION

// The fixed texts some kinds are raised with.
inline constexpr const char* kConnectionClosedText = "Połączenie zostało zamknięte.";
inline constexpr const char* kUnknownDatabaseText = "Baza danych nie istnieje.";
inline constexpr const char* kObsoleteServerText = "Serwer Oxnara jest przestarzały.";
inline constexpr const char* kLoginFailedText = "Nieprawidłowy login.";
inline constexpr const char* kIllegalValTypeText = "Nieprawidłowy typ pola.";

}  // namespace kv
