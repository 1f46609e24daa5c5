// LoopbackServer: a small HTTP/1.1 server on 127.0.0.1 for the update tests. It answers one connection
// at a time, either from a map of files by path or with an injected failure (404, a cut body, a stall
// before or after the head), and records the paths it was asked for. The socket side is LoopbackListener.h.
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
enum class TServe { Ok, NotFound, Cut, StallAfterHead, StallBeforeAnswer };

// A one-connection-at-a-time HTTP server on 127.0.0.1 with an ephemeral port.
class TLoopbackServer {
 public:
  TLoopbackServer(TServe serve, std::string body) : FServe(serve), FBody(std::move(body)) { Start(); }
  // Serves each file at its path (the request's path as sent, percent-encoded), 404 for any other.
  explicit TLoopbackServer(std::map<std::string, std::string> files)
      : FServe(TServe::Ok), FFiles(std::move(files)) {
    Start();
  }
  ~TLoopbackServer() {
    FStop = true;
    FListener.Stop();
  }
  std::string Url(const std::string& path) const { return FListener.Url(path); }
  int Requests() const { return FRequests; }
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
    if (!FFiles.empty()) {
      const auto it = FFiles.find(path);
      if (it == FFiles.end())
        Send(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      else
        Send(c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
                    "\r\nConnection: close\r\n\r\n" + it->second);
      return;
    }
    const std::string length = "Content-Length: " + std::to_string(FBody.size()) + "\r\n";
    switch (FServe) {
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
    }
  }

  TServe FServe;
  std::string FBody;
  std::map<std::string, std::string> FFiles;
  std::atomic<bool> FStop{false};
  std::atomic<int> FRequests{0};
  mutable std::mutex FLock;
  std::string FLastRequest;
  std::vector<std::string> FPaths;
  TLoopbackListener FListener;
};

}  // namespace kv
