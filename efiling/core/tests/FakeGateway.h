// A fake declaration gateway for the client's tests: an HTTP (or HTTPS, with a test CA's certificate)
// server on 127.0.0.1 at an ephemeral port, in a thread of its own, that records each request and plays
// scripted replies in order (status, body, delay: a delay is cut short when the gateway stops; more
// headers). Bounded: it stops when destroyed or after 30 seconds.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv::test {

// Replies are used one per request in arrival order; the defaults give 200 with a SOAP content
// type and no delay.
struct TScriptedReply {
  int status = 200;
  std::string body;
  int delayMs = 0;
  std::string contentType = "application/soap+xml; charset=UTF-8";
  // Written verbatim after the Connection header and before the blank line that ends the head.
  std::string headers = "";  // more header lines, each ended by CR LF
};

struct TRecordedRequest {
  std::string method, path, contentType, userAgent, body;
};

// A test CA and a server certificate it issued for the given host name (DNS and IP alternative names).
struct TTestTls {
  // The four OpenSSL objects are owned by this struct and freed in the destructor.
  EVP_PKEY* caKey = nullptr;
  X509* caCert = nullptr;
  EVP_PKEY* serverKey = nullptr;
  X509* serverCert = nullptr;
  std::string caFile;

  // The CA is self-signed with serial 1; the server certificate gets serial 2, is signed with the
  // CA key and names the CA's subject as its issuer. The CA certificate is written as PEM to a
  // temporary file so a client can load it as its trust anchor.
  explicit TTestTls(const std::string& host) {
    caKey = EVP_RSA_gen(2048);
    caCert = Make(caKey, caKey, nullptr, "Kalvor Test CA", nullptr, 1);
    serverKey = EVP_RSA_gen(2048);
    serverCert = Make(serverKey, caKey, caCert, host.c_str(), host.c_str(), 2);
    char path[] = "/tmp/kalvor_ca_XXXXXX";
    // mkstemp replaces the six X characters in place, so path holds the real file name afterwards.
    int fd = mkstemp(path);
    FILE* file = fdopen(fd, "w");
    PEM_write_X509(file, caCert);
    fclose(file);
    caFile = path;
  }
  ~TTestTls() {
    unlink(caFile.c_str());
    X509_free(serverCert);
    X509_free(caCert);
    EVP_PKEY_free(serverKey);
    EVP_PKEY_free(caKey);
  }

 private:
  // Version 2 is the zero-based code for X.509 v3, which extensions need. Validity starts 60
  // seconds back to allow for clock skew and lasts one hour. A null issuer makes the certificate
  // self-signed: its issuer name is its own subject.
  static X509* Make(EVP_PKEY* key, EVP_PKEY* signer, X509* issuer, const char* cn, const char* host, long serial) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(cert));
    X509_set_pubkey(cert, key);
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    auto add = [&](int nid, const std::string& value) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    };
    if (host) {
      add(NID_basic_constraints, "CA:FALSE");
      add(NID_subject_alt_name, std::string("DNS:") + host + ",IP:127.0.0.1");
    } else {
      add(NID_basic_constraints, "critical,CA:TRUE");
      add(NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers every extension added above.
    X509_sign(cert, signer, EVP_sha256());
    return cert;
  }
};

class TFakeGateway {
 public:
  explicit TFakeGateway(std::vector<TScriptedReply> script, const TTestTls* tls = nullptr) : FScript(std::move(script)) {
    signal(SIGPIPE, SIG_IGN);  // a client that refuses the certificate closes while the server still writes
    if (tls) {
      FSsl = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate(FSsl, tls->serverCert);
      SSL_CTX_use_PrivateKey(FSsl, tls->serverKey);
    }
    FListener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port stays 0 from the value-initialisation, so the kernel picks a free port, which
    // getsockname reads back below.
    bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(FListener, 8);
    socklen_t size = sizeof address;
    getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &size);
    FPort = ntohs(address.sin_port);
    // The thread starts last, once FListener, FPort and FSsl are set, because Serve reads them.
    FThread = std::thread([this] { Serve(); });
  }
  ~TFakeGateway() {
    // FStop is set before the join so the poll loop and any reply delay end within a few tens of
    // milliseconds; the listener closes only after the thread has stopped using it.
    FStop = true;
    FThread.join();
    close(FListener);
    if (FSsl) SSL_CTX_free(FSsl);
  }

  // A host name other than the default lets a TLS test connect by the name written into the
  // certificate.
  std::string Url(const std::string& host = "127.0.0.1") const {
    return std::string(FSsl ? "https" : "http") + "://" + host + ":" + std::to_string(FPort) + "/uslugi/dokumenty";
  }
  // Returns a copy taken under the lock, since the server thread appends while the test reads.
  std::vector<TRecordedRequest> Requests() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FRequests;
  }

 private:
  // Connections are served one at a time, one request each. The 50 ms poll keeps FStop checked,
  // and the loop gives up after 30 seconds even if the gateway is never destroyed.
  void Serve() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!FStop && std::chrono::steady_clock::now() < end) {
      pollfd p{FListener, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int client = accept(FListener, nullptr, nullptr);
      if (client < 0) continue;
      // A five-second receive timeout keeps a client that never sends from holding the thread.
      timeval timeout{5, 0};
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      SSL* ssl = nullptr;
      if (FSsl) {
        ssl = SSL_new(FSsl);
        SSL_set_fd(ssl, client);
        if (SSL_accept(ssl) != 1) {  // a client that refuses our certificate ends here
          ERR_clear_error();
          SSL_free(ssl);
          close(client);
          continue;
        }
      }
      Handle(client, ssl);
      if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
      }
      close(client);
    }
  }

  long Read(int fd, SSL* ssl, char* buffer, int size) { return ssl ? SSL_read(ssl, buffer, size) : ::read(fd, buffer, size); }
  void Write(int fd, SSL* ssl, const std::string& text) {
    if (ssl) SSL_write(ssl, text.data(), static_cast<int>(text.size()));
    else if (::write(fd, text.data(), text.size()) < 0) return;
  }

  // The search runs on a lowercased copy but the value is cut from the original head; lowering
  // keeps every offset the same. The leading CR LF skips the request line, and name must be given
  // in lower case. Example: "\r\nContent-Type: text/xml" moves at past CR, LF, the name and the
  // colon, then the spaces are skipped, giving "text/xml".
  static std::string Header(const std::string& head, const std::string& name) {
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    at += name.size() + 3;
    std::size_t endAt = head.find("\r\n", at);
    std::string value = head.substr(at, endAt - at);
    return value.substr(value.find_first_not_of(' '));
  }

  // The head is read up to the blank line, then the body until Content-Length bytes have arrived;
  // a read of zero or less drops the connection without a reply or a record.
  void Handle(int fd, SSL* ssl) {
    std::string data;
    char buffer[16384];
    std::size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      long n = Read(fd, ssl, buffer, sizeof buffer);
      if (n <= 0) return;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    std::string head = data.substr(0, headEnd);
    // The "0" prefix turns a missing header into 0 rather than an exception from stoul; "123"
    // becomes "0123", still 123.
    std::size_t length = std::stoul("0" + Header(head, "content-length"));
    std::string body = data.substr(headEnd + 4);
    while (body.size() < length) {
      long n = Read(fd, ssl, buffer, sizeof buffer);
      if (n <= 0) return;
      body.append(buffer, static_cast<std::size_t>(n));
    }
    TRecordedRequest request;
    request.method = head.substr(0, head.find(' '));
    // The path lies between the first two spaces: "POST /uslugi/dokumenty HTTP/1.1" gives
    // "/uslugi/dokumenty".
    request.path = head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1);
    request.contentType = Header(head, "content-type");
    request.userAgent = Header(head, "user-agent");
    request.body = body;
    TScriptedReply reply;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      // The number of requests recorded so far indexes the script, and recording under the same
      // lock keeps each reply paired with its request; past the script's end a plain 404 with an
      // empty body is sent.
      reply = FRequests.size() < FScript.size() ? FScript[FRequests.size()] : TScriptedReply{404, "", 0, "text/plain"};
      FRequests.push_back(request);
    }
    // The delay ends early when the gateway stops, so a test that gave up on a silent gateway ends at once.
    const auto replyAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.delayMs);
    while (!FStop && std::chrono::steady_clock::now() < replyAt)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A stop during the delay means no reply at all.
    if (FStop) return;
    // Connection: close matches the one request served per connection; the reason phrase is a
    // fixed placeholder.
    Write(fd, ssl, "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: " + reply.contentType +
                       "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n" +
                       reply.headers + "\r\n" + reply.body);
  }

  // Only the server thread reads the script after construction; FRequests is shared with Requests
  // and guarded by FMutex.
  std::vector<TScriptedReply> FScript;
  std::vector<TRecordedRequest> FRequests;
  std::mutex FMutex;
  SSL_CTX* FSsl = nullptr;
  int FListener = -1;
  int FPort = 0;
  // Atomic because the test thread writes it while the server thread polls it.
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

}  // namespace kv::test
