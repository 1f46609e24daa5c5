/*
 * Implements TCurlHttpClient::Get on a fresh libcurl easy handle for each call, with libcurl's
 * global state set up once for the process. The options limit the protocols and turn on
 * certificate and host-name checks. Two callbacks share a TTransfer record on Get's stack:
 * WriteBody passes each chunk to the destination stream and reports the running count, while
 * Progress stops the transfer on an abort or when bytes stop arriving for longer than the read
 * time-out. When curl_easy_perform fails, the cause is picked in a fixed order: abort, time-out,
 * write failure, HTTP status, then libcurl's own text.
 */
#include "app/update/CurlHttpClient.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace kv {

namespace {

// If the lambda throws, std::call_once passes the exception on and leaves the flag unset, so the
// next client constructed tries the initialisation again.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw EHttpError("libcurl: initialisation failed", false);
  });
}

using TClock = std::chrono::steady_clock;

// What the callbacks of one transfer share.
struct TTransfer {
  // These are references, not copies, because the record lives only for one curl_easy_perform.
  // Aborted is the client's own flag, so an Abort from another thread is seen inside the
  // callbacks.
  TStream& Dest;
  const std::function<void(int64_t)>& OnWork;
  const std::atomic<bool>& Aborted;
  long ReadTimeoutMs;
  int64_t Received = 0;
  bool WriteFailed = false;
  std::string WriteError = {};  // what the destination raised
  bool TimedOut = false;
  // The clock starts when the record is built, but Progress applies the idle check only after a
  // byte has arrived. A server that sends nothing is left to the connect and low-speed limits.
  TClock::time_point LastByte = TClock::now();
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<TTransfer*>(user);
  const size_t bytes = size * count;
  // Returning fewer bytes than offered makes libcurl stop with a write error. Get checks FAborted
  // first, so this is reported as an abort.
  if (t.Aborted) return 0;
  try {
    t.Dest.WriteBuffer(data, bytes);
  } catch (const std::exception& e) {
    // The destination's message is kept for Get's error text, because libcurl reports only a
    // generic write error.
    t.WriteFailed = true;
    t.WriteError = e.what();
    return 0;
  }
  t.Received += static_cast<int64_t>(bytes);
  t.LastByte = TClock::now();
  if (t.OnWork) t.OnWork(t.Received);
  return bytes;
}

// Called by libcurl at least once a second, also while nothing arrives: a non-zero result stops the
// transfer.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<TTransfer*>(user);
  if (t.Aborted) return 1;
  const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - t.LastByte);
  // Example: with ReadTimeoutMs 15000, data followed by 15001 ms of silence sets TimedOut, so Get
  // reports a time-out rather than a callback abort.
  if (t.Received > 0 && idle.count() > t.ReadTimeoutMs) {
    t.TimedOut = true;
    return 1;
  }
  return 0;
}

struct TCurlDeleter {
  void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};

}  // namespace

TCurlHttpClient::TCurlHttpClient(TCurlHttpOptions options) : FOptions(std::move(options)) { InitCurlOnce(); }

void TCurlHttpClient::Abort() noexcept { FAborted = true; }

void TCurlHttpClient::Get(const std::string& url, TStream& dest) {
  // An Abort that came before the call fails at once, without connecting.
  if (FAborted) throw EHttpError("Pobieranie przerwane: " + url, true);
  std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
  if (!curl) throw EHttpError("libcurl: no transfer handle", false);
  CURL* c = curl.get();
  TTransfer transfer{dest, OnWork, FAborted, FOptions.ReadTimeoutMs};
  char errorText[CURL_ERROR_SIZE] = {};
  // The same list also limits redirects, so an https address cannot be redirected to plain http
  // unless plain http is allowed.
  const char* protocols = FOptions.AllowPlainHttp ? "http,https" : "https";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!FOptions.CaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, FOptions.CaFile.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, FOptions.ConnectTimeoutMs);
  // The whole transfer's deadline, which a server sending a byte now and then cannot stretch.
  if (DeadlineMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(DeadlineMs));
  // A server that answers nothing at all is caught by the low-speed rule (whole seconds).
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Rounds up to whole seconds: 15000 ms gives 15 s, 1500 ms gives 2 s, and 0 still gives 1 s.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (FOptions.ReadTimeoutMs + 999) / 1000));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  // Reads of up to 128 KiB (the curl program reads 100 KiB): fewer writes and progress events a file.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 128L * 1024L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  const CURLcode result = curl_easy_perform(c);
  if (result == CURLE_OK) return;
  // An abort makes the callbacks return a stop value, which libcurl reports as an ordinary
  // failure, so the flag is checked before any other cause.
  if (FAborted) throw EHttpError("Pobieranie przerwane: " + url, true);
  if (transfer.TimedOut || result == CURLE_OPERATION_TIMEDOUT)
    throw EHttpError("Przekroczony czas oczekiwania na serwer: " + url, false);
  if (transfer.WriteFailed) throw EHttpError(transfer.WriteError + ": " + url, false);
  if (result == CURLE_HTTP_RETURNED_ERROR) {
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    throw EHttpError("HTTP " + std::to_string(status) + ": " + url, false);
  }
  const std::string detail = errorText[0] ? errorText : curl_easy_strerror(result);
  throw EHttpError(detail + ": " + url, false);
}

}  // namespace kv
