// LoopbackServer: a small HTTP/1.1 server on 127.0.0.1 for the update tests. It answers one connection
// at a time, either from a map of files by path or with an injected failure (404, a cut body, a stall
// before or after the head, a body without end, a byte now and then), and records the paths it was asked
// for and the body bytes it sent. The socket side is LoopbackListener.h.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/update/tests/LoopbackListener.h"

namespace kv {

// What the loopback server does with each request.
// Endless sends a body without a length until the client goes (at most 256 MiB); Trickle sends a byte
// every 100 ms of a 100-byte body.
enum class TServe { Ok, NotFound, Cut, StallAfterHead, StallBeforeAnswer, Endless, Trickle };

// A one-connection-at-a-time HTTP server on 127.0.0.1 with an ephemeral port.
class TLoopbackServer {
 public:
  TLoopbackServer(TServe serve, std::string body) : FServe(serve), FBody(std::move(body)) { Start(); }
  // Serves each file at its path (the request's path as sent, percent-encoded), 404 for any other.
  // special: the paths answered with a failure in place of a file.
  explicit TLoopbackServer(std::map<std::string, std::string> files, std::map<std::string, TServe> special = {})
      : FServe(TServe::Ok), FFiles(std::move(files)), FSpecial(std::move(special)) {
    Start();
  }
  ~TLoopbackServer() {
    FStop = true;
    FListener.Stop();
  }
  std::string Url(const std::string& path) const { return FListener.Url(path); }
  int Requests() const { return FRequests; }
  // Body bytes sent by the Endless and Trickle answers.
  int64_t Sent() const { return FSent; }
  // The request line's paths, in order.
  std::vector<std::string> Paths() const {
    std::lock_guard lock(FLock);
    return FPaths;
  }
  std::string LastRequest() const {
    std::lock_guard lock(FLock);
    return FLastRequest;
  }

 private:
  void Start() {
    EXPECT_TRUE(FListener.Start(4, [this](int c, const std::string& request, const std::string& path) {
      {
        std::lock_guard lock(FLock);
        FLastRequest = request;
        FPaths.push_back(path);
      }
      ++FRequests;
      Answer(c, path);
    }));
  }
  void Send(int c, const std::string& s) { (void)::send(c, s.data(), s.size(), MSG_NOSIGNAL); }
  void Wait() {
    for (int i = 0; i < 500 && !FStop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void Answer(int c, const std::string& path) {
    if (const auto special = FSpecial.find(path); special != FSpecial.end()) return Serve(c, special->second);
    if (!FFiles.empty()) {
      const auto it = FFiles.find(path);
      if (it == FFiles.end())
        Send(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      else
        Send(c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
                    "\r\nConnection: close\r\n\r\n" + it->second);
      return;
    }
    Serve(c, FServe);
  }
  void Serve(int c, TServe serve) {
    const std::string length = "Content-Length: " + std::to_string(FBody.size()) + "\r\n";
    switch (serve) {
      case TServe::Ok:
        Send(c, "HTTP/1.1 200 OK\r\n" + length + "Connection: close\r\n\r\n" + FBody);
        break;
      case TServe::NotFound:
        Send(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
        break;
      case TServe::Cut:
        Send(c, "HTTP/1.1 200 OK\r\n" + length + "Connection: close\r\n\r\n" + FBody.substr(0, FBody.size() / 2));
        break;
      case TServe::StallAfterHead:
        Send(c, "HTTP/1.1 200 OK\r\n" + length + "Connection: close\r\n\r\n" + FBody.substr(0, 10));
        Wait();
        break;
      case TServe::StallBeforeAnswer:
        Wait();
        break;
      case TServe::Endless: {
        Send(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        const std::string chunk(64 * 1024, 'x');
        for (int i = 0; i < 4096 && !FStop; ++i) {
          if (::send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
          FSent += static_cast<int64_t>(chunk.size());
        }
        break;
      }
      case TServe::Trickle:
        Send(c, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n");
        for (int i = 0; i < 100 && !FStop; ++i) {
          if (::send(c, "x", 1, MSG_NOSIGNAL) <= 0) break;
          ++FSent;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        break;
    }
  }

  TServe FServe;
  std::string FBody;
  std::map<std::string, std::string> FFiles;
  std::map<std::string, TServe> FSpecial;
  std::atomic<bool> FStop{false};
  std::atomic<int64_t> FSent{0};
  std::atomic<int> FRequests{0};
  mutable std::mutex FLock;
  std::string FLastRequest;
  std::vector<std::string> FPaths;
  TLoopbackListener FListener;
};

}  // namespace kv
