// The program's HTTP client against a loopback server the test runs itself: bodies and progress, HTTP
// failures, a cut or stalled transfer, a refused connection, plain http refused unless allowed, and an
// abort from another thread; and over HTTPS, certificates checked against the trusted ones and the host.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/update/CurlHttpClient.h"
#include "app/update/tests/LoopbackServer.h"
#include "core/Streams.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

// A self-signed certificate for the given subject alternative name ("IP:127.0.0.1"), with its key.
struct TTestCertificate {
  explicit TTestCertificate(const char* altName) {
    // An EC P-256 key; version 2 means an X.509 v3 certificate, valid from a minute ago for an
    // hour.
    Key = EVP_EC_gen("P-256");
    Cert = X509_new();
    X509_set_version(Cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(Cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(Cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(Cert), 3600);
    X509_set_pubkey(Cert, Key);
    X509_NAME* name = X509_get_subject_name(Cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Kalvor test"),
                               -1, -1, 0);
    // Issuer equals subject, so the certificate is self-signed; CA:TRUE lets it act as its own
    // trust anchor when saved as CaFile.
    X509_set_issuer_name(Cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject in the extension context.
    X509V3_set_ctx(&ctx, Cert, Cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, altName},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(Cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(Cert, Key, EVP_sha256());
  }
  ~TTestCertificate() {
    X509_free(Cert);
    EVP_PKEY_free(Key);
  }
  void SavePem(const std::string& fileName) const {
    FILE* f = std::fopen(fileName.c_str(), "w");
    // Writes the certificate alone, without its key, as a trust file for the client.
    PEM_write_X509(f, Cert);
    std::fclose(f);
  }
  EVP_PKEY* Key = nullptr;
  X509* Cert = nullptr;
};

// An HTTPS server on 127.0.0.1 answering every request with 200 and the body.
class TTlsServer {
 public:
  TTlsServer(const TTestCertificate& cert, std::string body) : FBody(std::move(body)) {
    FCtx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(FCtx, cert.Cert);
    SSL_CTX_use_PrivateKey(FCtx, cert.Key);
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address's port is zero, so the kernel picks a free port, read back with getsockname.
    EXPECT_EQ(::bind(FListen, reinterpret_cast<sockaddr*>(&addr), len), 0);
    EXPECT_EQ(::listen(FListen, 4), 0);
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    // Run starts only after the socket is listening, so connections made right after construction
    // are accepted.
    FThread = std::thread([this] { Run(); });
  }
  ~TTlsServer() {
    ::shutdown(FListen, SHUT_RDWR);
    // shutdown makes the blocked accept fail, so Run returns and join can finish.
    FThread.join();
    ::close(FListen);
    SSL_CTX_free(FCtx);
  }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(FPort) + path;
  }
  // Requests that arrived whole: a client that refuses the server sends none.
  int Requests() const { return FRequests; }

 private:
  void Run() {
    // OpenSSL writes with write(): a client that has hung up must not end the test with SIGPIPE, which
    // goes to the writing thread.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
      const int c = ::accept(FListen, nullptr, nullptr);
      if (c < 0) return;
      SSL* ssl = SSL_new(FCtx);
      SSL_set_fd(ssl, c);
      // A client that rejects the certificate fails the handshake here, so it reaches neither the
      // request count nor the answer.
      if (SSL_accept(ssl) == 1) {
        std::string request;
        char buf[4096];
        // Reads until the blank line ending the headers, or until the client stops.
        while (request.find("\r\n\r\n") == std::string::npos) {
          const int n = SSL_read(ssl, buf, sizeof buf);
          if (n <= 0) break;
          request.append(buf, static_cast<size_t>(n));
        }
        if (request.find("\r\n\r\n") != std::string::npos) ++FRequests;
        // Content-Length and "Connection: close" let the client know where the body ends.
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(FBody.size()) +
                                   "\r\nConnection: close\r\n\r\n" + FBody;
        SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(c);
    }
  }

  std::string FBody;
  SSL_CTX* FCtx = nullptr;
  int FListen = -1;
  int FPort = 0;
  std::atomic<int> FRequests{0};
  std::thread FThread;
};

std::string Body(size_t size) {
  std::string s(size, '\0');
  // Letters 'a' + i*7 mod 26: i=1 gives 'h', i=4 gives 'c'.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i * 7 % 26);
  return s;
}

std::string Text(TMemoryStream& m) {
  std::string s(static_cast<size_t>(m.Size()), '\0');
  m.SetPosition(0);
  // ReadBuffer is skipped for an empty stream.
  if (!s.empty()) m.ReadBuffer(s.data(), s.size());
  return s;
}

TCurlHttpOptions LoopbackOptions() {
  TCurlHttpOptions o;
  // The loopback server speaks plain HTTP; the 300 ms read timeout ends stall cases quickly.
  o.AllowPlainHttp = true;
  o.ConnectTimeoutMs = 2000;
  o.ReadTimeoutMs = 300;
  return o;
}

TEST(CurlHttpClient, FetchesTheBodyAfterWhatTheStreamHoldsAndReportsProgress) {
  const std::string body = Body(300000);
  TLoopbackServer server(TServe::Ok, body);
  TCurlHttpClient client(LoopbackOptions());
  std::vector<int64_t> progress;
  client.OnWork = [&](int64_t soFar) { progress.push_back(soFar); };
  TMemoryStream dest;
  // "head" is already in the stream, so the body must follow it, not replace it.
  dest.WriteBuffer("head", 4);
  client.Get(server.Url("/forms/a%20b.7z"), dest);
  EXPECT_EQ(Text(dest), "head" + body);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), static_cast<int64_t>(body.size()));
  // The path is sent as given, with its percent-encoding intact.
  EXPECT_EQ(server.LastRequest().rfind("GET /forms/a%20b.7z HTTP/1.1\r\n", 0), 0u) << server.LastRequest();
}

TEST(CurlHttpClient, FailuresRaise) {
  struct TCase {
    TServe Serve;
    const char* Expected;  // a part of the message
  } cases[] = {
      {TServe::NotFound, "HTTP 404"},
      {TServe::Cut, ""},
      {TServe::StallAfterHead, "Przekroczony czas"},
      {TServe::StallBeforeAnswer, "Przekroczony czas"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Serve));
    TLoopbackServer server(c.Serve, Body(1000));
    TCurlHttpClient client(LoopbackOptions());
    TMemoryStream dest;
    try {
      client.Get(server.Url("/update.ucf"), dest);
      ADD_FAILURE() << "no error";
    } catch (const EHttpError& e) {
      EXPECT_FALSE(e.Aborted);
      EXPECT_NE(e.Message().find(c.Expected), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("/update.ucf"), std::string::npos) << e.Message();
    }
  }
}

TEST(CurlHttpClient, ADeadlineEndsATrickleAndACapEndsABodyWithoutEnd) {
  {
    // A byte every 100 ms stays under the 300 ms read timeout, so only the 700 ms deadline can end
    // the transfer.
    SCOPED_TRACE("a byte every 100 ms keeps clear of the stall rule, not of the deadline");
    TLoopbackServer server(TServe::Trickle, "");
    TCurlHttpClient client(LoopbackOptions());
    client.DeadlineMs = 700;
    TMemoryStream dest;
    const auto begin = std::chrono::steady_clock::now();
    try {
      client.Get(server.Url("/forms/PIT37.oxr"), dest);
      ADD_FAILURE() << "no error";
    } catch (const EHttpError& e) {
      EXPECT_NE(e.Message().find("Przekroczony czas"), std::string::npos) << e.Message();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
    EXPECT_GT(server.Sent(), 0);
  }
  {
    SCOPED_TRACE("a body without end into a capped stream");
    TLoopbackServer server(TServe::Endless, "");
    TCurlHttpClient client(LoopbackOptions());
    TMemoryStream dest;
    // The stream refuses more than 1 MiB; its message, followed by the address, becomes the error.
    TCappedStream capped(dest, 1 << 20, "za duży");
    try {
      client.Get(server.Url("/update.ucf"), capped);
      ADD_FAILURE() << "no error";
    } catch (const EHttpError& e) {
      EXPECT_EQ(e.Message(), "za duży: " + server.Url("/update.ucf"));
    }
    EXPECT_LE(dest.Size(), 1 << 20);
    // The server sent less than its 64 MiB, so the transfer stopped once the cap was reached.
    EXPECT_LT(server.Sent(), int64_t{64} << 20);
  }
}

TEST(CurlHttpClient, ARefusedConnectionRaises) {
  int port = 0;
  {
    TLoopbackServer closed(TServe::Ok, "");
    // The port of a server closed when this block ends, so the connection is refused.
    port = std::stoi(closed.Url("").substr(std::string("http://127.0.0.1:").size()));
  }
  TCurlHttpClient client(LoopbackOptions());
  TMemoryStream dest;
  EXPECT_THROW(client.Get("http://127.0.0.1:" + std::to_string(port) + "/update.ucf", dest), EHttpError);
}

TEST(CurlHttpClient, PlainHttpIsRefusedUnlessAllowed) {
  TLoopbackServer server(TServe::Ok, "body");
  TCurlHttpClient client;  // the program's options: HTTPS only
  TMemoryStream dest;
  EXPECT_THROW(client.Get(server.Url("/update.ucf"), dest), EHttpError);
  // No request reached the server: a plain http address is refused before connecting.
  EXPECT_EQ(server.Requests(), 0);
  EXPECT_EQ(dest.Size(), 0);
}

TEST(CurlHttpClient, AbortFromAnotherThreadEndsAStalledTransferAtOnce) {
  TLoopbackServer server(TServe::StallAfterHead, Body(1000));
  TCurlHttpOptions options = LoopbackOptions();
  // With a 4 s read timeout, only the abort can end the transfer within the 3 s checked below.
  options.ReadTimeoutMs = 4000;
  TCurlHttpClient client(options);
  std::atomic<bool> started{false};
  // The aborter waits for the first progress report, so the abort lands during the transfer.
  client.OnWork = [&](int64_t) { started = true; };
  std::thread aborter([&] {
    while (!started) std::this_thread::sleep_for(5ms);
    client.Abort();
  });
  TMemoryStream dest;
  const auto begin = std::chrono::steady_clock::now();
  try {
    client.Get(server.Url("/big.7z"), dest);
    ADD_FAILURE() << "no error";
  } catch (const EHttpError& e) {
    EXPECT_TRUE(e.Aborted) << e.Message();
  }
  aborter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
  // An aborted client stays aborted.
  EXPECT_THROW(client.Get(server.Url("/big.7z"), dest), EHttpError);
}

TEST(CurlHttpClient, HttpsChecksTheCertificateAndTheHost) {
  const std::string caFile =
      (std::filesystem::temp_directory_path() / ("kv_https_" + std::to_string(::getpid()) + ".pem")).string();
  const TTestCertificate good("IP:127.0.0.1"), otherHost("DNS:update.example.com");
  struct TCase {
    const char* What;
    const TTestCertificate& Served;
    const TTestCertificate* Trusted;  // nullptr: the system's certificates
    bool Fetched;
  } cases[] = {
      {"trusted, of the host", good, &good, true},
      {"self-signed, not trusted", good, nullptr, false},
      {"trusted, of another host", otherHost, &otherHost, false},
      {"signed by another key", otherHost, &good, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTlsServer server(c.Served, "signed manifest");
    TCurlHttpOptions options;  // the program's options: HTTPS only, certificates checked
    if (c.Trusted) {
      // Every case writes its trust file to the same path, which is removed at the end.
      c.Trusted->SavePem(caFile);
      options.CaFile = caFile;
    }
    TCurlHttpClient client(options);
    TMemoryStream dest;
    if (c.Fetched) {
      client.Get(server.Url("/update.ucf"), dest);
      EXPECT_EQ(Text(dest), "signed manifest");
    } else {
      EXPECT_THROW(client.Get(server.Url("/update.ucf"), dest), EHttpError);
      EXPECT_EQ(dest.Size(), 0);
      // A refused server received no request: the connection was dropped during the handshake.
      EXPECT_EQ(server.Requests(), 0);
    }
  }
  std::filesystem::remove(caFile);
}

}  // namespace
}  // namespace kv
