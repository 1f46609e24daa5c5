// The thin socket layer of the database server and its client: POSIX TCP and UDP sockets with poll, a
// buffered byte stream over a connected socket (IByteStream, server/Protocol.h) and a wake-up that ends a
// wait from another thread. Everything above it (framing, dispatch, events) works on IByteStream and is
// tested without sockets.
//
// Thread safety: a socket is read by one thread and written by one thread at a time; Shutdown may be called
// from any thread and makes blocked reads and writes on the socket return (that is how threads are stopped).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ScopedInstall.h"
#include "server/Protocol.h"

namespace kv {

// A socket descriptor, closed when destroyed.
class TSocket {
 public:
  TSocket() = default;
  explicit TSocket(int fd) : FFd(fd) {}
  ~TSocket() { Close(); }
  TSocket(TSocket&& other) noexcept : FFd(other.FFd.exchange(-1)) {}
  TSocket& operator=(TSocket&& other) noexcept;
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;

  int Fd() const { return FFd.load(); }
  bool Valid() const { return FFd.load() >= 0; }
  // REQUIRES: no other thread uses the socket any more.
  void Close();
  // Ends both directions: a thread blocked on the socket returns. Any thread.
  void Shutdown();
  // The peer's numeric address ("127.0.0.1"; "" when unknown).
  std::string PeerAddress() const;
  // The local port (the one an ephemeral bind received).
  uint16_t LocalPort() const;

 private:
  std::atomic<int> FFd{-1};
};

// An event another thread signals to end a wait (an eventfd).
class TWakeup {
 public:
  TWakeup();
  ~TWakeup();
  TWakeup(const TWakeup&) = delete;
  TWakeup& operator=(const TWakeup&) = delete;
  void Signal();
  int Fd() const { return FFd; }

 private:
  int FFd = -1;
};

// A listening TCP socket on Address (numeric, "127.0.0.1", "0.0.0.0", "::1") and Port (0: an ephemeral
// port). Raises OXNException naming the address and the system's error.
TSocket ListenTcp(const std::string& address, uint16_t port);
// The next connection, or an invalid socket once Wake is signalled. Out of descriptors (EMFILE, ENFILE) it
// backs off rather than spin on the waiting connection: a pause of 50 ms that doubles up to 1 s, started
// afresh at the next call; OnExhausted (may be empty) hears the system's error once per such episode.
TSocket AcceptTcp(TSocket& listener, TWakeup& wake, const std::function<void(int error)>& onExhausted = {});
inline constexpr std::chrono::milliseconds kAcceptPauseFirst{50};
inline constexpr std::chrono::milliseconds kAcceptPauseMost{1000};
// The call AcceptTcp takes a connection with (null: accept4 with SOCK_CLOEXEC); it returns the descriptor,
// or -1 with errno set. Tests put one in that runs out of descriptors.
using TAcceptCall = int (*)(int listenerFd);
TScopedInstall<TAcceptCall> InstallAcceptCall(TAcceptCall call);
// A TCP connection to Host (name or address) on Port within TimeoutMs. Raises OXNException.
TSocket ConnectTcp(const std::string& host, uint16_t port, int timeoutMs);
// A UDP socket bound to Address and Port (0: ephemeral).
TSocket BindUdp(const std::string& address, uint16_t port);
// Whether the socket has something to read within TimeoutMs (-1: no limit); false as well once Wake is
// signalled (Wake may be null).
bool WaitReadable(const TSocket& socket, int timeoutMs, TWakeup* wake = nullptr);

// A write on the socket that takes no byte for Wait raises EPeerStalled in TSocketStream::WriteAll (zero:
// writes wait as long as it takes, as a new socket's do).
void SetSendWait(const TSocket& socket, std::chrono::milliseconds wait);

// Reads exactly Size bytes within TimeoutMs without ever blocking past it: false on a time-out, a closed
// peer, an error or a signalled Wake.
bool ReadWithin(const TSocket& socket, void* data, size_t size, int timeoutMs, TWakeup* wake = nullptr);

// The UDP liveness probe, client side: sends Datagram to Host:Port and waits up to TimeoutMs for an answer;
// returns the bytes received (empty: no answer).
std::vector<uint8_t> ProbeServer(const std::string& host, uint16_t port, const std::vector<uint8_t>& datagram,
                                 int timeoutMs);

// A buffered byte stream over a connected socket (not owned). Failures and a peer that closed raise
// OXNConnectionClosed "Połączenie zostało zamknięte. (reason)"; a read that waits past the deadline set,
// or a write past the socket's send wait (SetSendWait), raises EPeerStalled.
class TSocketStream : public IByteStream {
 public:
  explicit TSocketStream(TSocket& socket);
  void ReadExact(void* data, size_t size) override;
  size_t ReadSome(void* data, size_t size) override;
  void WriteAll(const void* data, size_t size) override;
  void SetReadDeadline(TDeadline deadline) override { FDeadline = deadline; }
  // Whether a byte can be read within TimeoutMs (bytes already buffered count).
  bool WaitReadable(int timeoutMs);
  TSocket& Socket() { return FSocket; }

 private:
  size_t Fill(uint8_t* dest, size_t capacity);

  TSocket& FSocket;
  TDeadline FDeadline = TDeadline::max();
  std::vector<uint8_t> FBuffer;
  size_t FBegin = 0;
  size_t FEnd = 0;
};

}  // namespace kv
