// LoopbackListener: the socket side of the HTTP servers of the update tests (LoopbackServer.h) and of the
// update benchmark (bench/update_bench.cpp): a listening socket on 127.0.0.1 with an ephemeral port and an
// accept loop on a thread of its own that reads each request's head and hands it, with its path, to the
// owner's answer, one connection at a time, closing each. Without gtest.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace kv {

class TLoopbackListener {
 public:
  // Writes the answer on the connection; the listener closes the connection afterwards.
  using TAnswer = std::function<void(int connection, const std::string& request, const std::string& path)>;

  TLoopbackListener() = default;
  ~TLoopbackListener() { Stop(); }
  TLoopbackListener(const TLoopbackListener&) = delete;
  TLoopbackListener& operator=(const TLoopbackListener&) = delete;

  // Listens with the given backlog and starts the accept loop; false when binding or listening failed.
  bool Start(int backlog, TAnswer answer) {
    FAnswer = std::move(answer);
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool bound = ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    const bool listening = ::listen(FListen, backlog) == 0;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    FThread = std::thread([this] { Run(); });
    return bound && listening;
  }
  // Ends the accept loop and closes the socket; nothing when not started or already stopped.
  void Stop() {
    if (!FThread.joinable()) return;
    ::shutdown(FListen, SHUT_RDWR);
    FThread.join();
    ::close(FListen);
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(FPort) + path; }

  // Sends all of S, or as much as the peer takes before it goes away.
  static void Send(int c, const std::string& s) {
    for (size_t done = 0; done < s.size();) {
      const ssize_t n = ::send(c, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

 private:
  void Run() {
    for (;;) {
      const int c = ::accept(FListen, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      const size_t from = request.find(' ') + 1, to = request.find(' ', from);
      FAnswer(c, request, request.substr(from, to - from));
      ::close(c);
    }
  }

  TAnswer FAnswer;
  int FListen = -1;
  int FPort = 0;
  std::thread FThread;
};

}  // namespace kv
