// FakeUpdateServer: what the tests of the update engine, the application object's schedule and the update
// window put around TAutoupdate: an in-memory update server with its HTTP client (stalls, aborts and
// hooks inside each GET) and the hand-pumped queue that stands for the GUI thread's dispatcher.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/update/AutoUpdate.h"

namespace kv {

// What the fake server holds, by address. Requests and Stalled may be written by a background thread;
// read them once it ended.
struct TFakeServer {
  std::map<std::string, std::vector<uint8_t>> Files;
  std::vector<std::string> Requests;
  std::function<void()> OnGet;  // runs inside each GET (an abort from the user, say)
  // A GET of this address waits until its client is aborted (a download that hangs).
  std::string Stall;
  std::atomic<bool> Stalled{false};
};

class TFakeClient : public TUpdateHttpClient {
 public:
  explicit TFakeClient(TFakeServer& server) : FServer(server) {}
  void Get(const std::string& url, TStream& dest) override {
    FServer.Requests.push_back(url);
    if (FServer.OnGet) FServer.OnGet();
    if (url == FServer.Stall) {
      FServer.Stalled = true;
      while (!FAborted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (FAborted) throw Exception("Connection closed gracefully.");
    const auto it = FServer.Files.find(url);
    if (it == FServer.Files.end()) throw Exception("HTTP/1.1 404 Not Found");
    const size_t half = it->second.size() / 2;
    dest.WriteBuffer(it->second.data(), half);
    if (OnWork) OnWork(static_cast<int64_t>(half));
    dest.WriteBuffer(it->second.data() + half, it->second.size() - half);
    if (OnWork) OnWork(static_cast<int64_t>(it->second.size()));
  }
  void Abort() noexcept override { FAborted = true; }

 private:
  TFakeServer& FServer;
  std::atomic<bool> FAborted{false};
};

inline std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

// The GUI thread's queue, pumped by hand by the test's own thread.
class TGuiQueue {
 public:
  TGuiDispatcher Dispatcher() {
    return [this](std::function<void()> call) {
      std::lock_guard lock(FLock);
      FCalls.push_back(std::move(call));
      FReady.notify_all();
    };
  }
  // Waits up to timeout until a call is queued; answers whether one is.
  bool WaitQueued(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    std::unique_lock lock(FLock);
    return FReady.wait_for(lock, timeout, [this] { return !FCalls.empty(); });
  }
  // Runs the calls queued so far; waits up to timeout for the first. Answers how many ran.
  int Pump(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    std::deque<std::function<void()>> calls;
    {
      std::unique_lock lock(FLock);
      FReady.wait_for(lock, timeout, [this] { return !FCalls.empty(); });
      calls.swap(FCalls);
    }
    for (auto& call : calls) call();
    return static_cast<int>(calls.size());
  }

 private:
  std::mutex FLock;
  std::condition_variable FReady;
  std::deque<std::function<void()>> FCalls;
};

}  // namespace kv
