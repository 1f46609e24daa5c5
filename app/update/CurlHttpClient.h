// CurlHttpClient: the program's HTTP client of the update engine (TCurlHttpClient), built on libcurl.
// It speaks HTTPS with certificate and host-name checks, plain http only when its options allow it (the
// tests' loopback server), gives up on a connection or a read that stalls past its time-outs, and stops
// at once on Abort from any thread. The application object hands one to TAutoupdate for each fetch.
#pragma once

#include <atomic>
#include <string>

#include "app/update/AUFile.h"

namespace kv {

// A failed, timed-out or aborted GET; Aborted tells an abort apart.
class EHttpError : public Exception {
 public:
  EHttpError(std::string message, bool aborted) : Exception(std::move(message)), Aborted(aborted) {}
  bool Aborted;
};

struct TCurlHttpOptions {
  // Plain http is refused unless set (tests against a loopback server).
  bool AllowPlainHttp = false;
  // Milliseconds to get connected, and without a byte arriving during a transfer.
  long ConnectTimeoutMs = 15000;
  long ReadTimeoutMs = 15000;
  // A file of trusted certificates in place of the system's (empty: the system's).
  std::string CaFile;
};

class TCurlHttpClient final : public TUpdateHttpClient {
 public:
  explicit TCurlHttpClient(TCurlHttpOptions options = {});
  // Fetches url into dest; raises EHttpError on an HTTP status of 400 or more, a failed connection or
  // certificate, a time-out (DeadlineMs for the whole transfer, the options' for connecting and for a
  // stall), a write failure of dest (with what dest raised: a capped stream's refusal of a longer body) or
  // an abort.
  void Get(const std::string& url, TStream& dest) override;
  // Makes the running Get (and any later one of this client) raise.
  void Abort() noexcept override;

 private:
  TCurlHttpOptions FOptions;
  std::atomic<bool> FAborted{false};
};

}  // namespace kv
