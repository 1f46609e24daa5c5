// POSIX sockets with poll for the database server and its client (Socket.h).
#include "server/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace kv {

namespace {

// Size of each TSocketStream's read buffer (64 KiB); a read of at least this many bytes skips the
// buffer and goes straight to its destination.
constexpr size_t kStreamBuffer = 64 * 1024;

std::string SystemError(int error) { return std::strerror(error); }

// Every end of a stream caused by the peer or by the socket becomes OXNConnectionClosed, which the
// server's request loop treats as a normal close rather than a fault; the reason is added in
// parentheses.
[[noreturn]] void RaiseClosed(const std::string& reason) {
  throw OXNConnectionClosed(std::string(kConnectionClosedText) + " (" + reason + ")");
}

// The socket address of a numeric address and a port (IPv4 or IPv6).
bool NumericAddress(const std::string& address, uint16_t port, sockaddr_storage& storage, socklen_t& len) {
  // Zeroing first leaves sin_zero, flow info and scope ID at zero. IPv4 is tried before IPv6, and
  // there is no name lookup, so a host name returns false and BoundSocket reports it as a bad
  // address.
  std::memset(&storage, 0, sizeof storage);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// Any family other than IPv4 or IPv6 gives an empty string, since text starts zeroed; an
// IPv4-mapped IPv6 peer comes out in its IPv6 text form.
std::string AddressText(const sockaddr_storage& storage) {
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, text, sizeof text);
  } else if (storage.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, text, sizeof text);
  }
  return text;
}

// Turns Nagle's algorithm off so that small messages go out at once instead of waiting to be
// joined with later data; a failure of setsockopt is ignored.
void SetNoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Shared by ListenTcp and BindUdp; what names the caller in each exception text. A bad address
// throws before any socket is made.
TSocket BoundSocket(const std::string& address, uint16_t port, int type, const char* what) {
  sockaddr_storage storage;
  socklen_t len = 0;
  if (!NumericAddress(address, port, storage, len)) {
    throw OXNException(std::string(what) + ": błędny adres \"" + address + "\".");
  }
  // SOCK_CLOEXEC keeps the descriptor out of any program the process starts with exec.
  TSocket socket(::socket(storage.ss_family, type | SOCK_CLOEXEC, 0));
  if (!socket.Valid()) throw OXNException(std::string(what) + ": " + SystemError(errno));
  int one = 1;
  // Only for TCP: a restarted server can bind its port again while connections of its previous run
  // linger in TIME_WAIT.
  if (type == SOCK_STREAM) ::setsockopt(socket.Fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(socket.Fd(), reinterpret_cast<sockaddr*>(&storage), len) != 0) {
    throw OXNException(std::string(what) + ": " + address + ":" + std::to_string(port) + ": " + SystemError(errno));
  }
  return socket;
}

// When non-null, AcceptTcp calls this with the listener's descriptor instead of accept4; it must
// return a descriptor, or -1 with errno set, as accept4 does.
std::atomic<TAcceptCall> GAcceptCall{nullptr};

TAcceptCall ExchangeAcceptCall(TAcceptCall call) noexcept { return GAcceptCall.exchange(call); }

}  // namespace

// Closes this socket's own descriptor before taking the other's, and leaves the other at -1;
// self-assignment does nothing, so a descriptor is never closed under itself.
TSocket& TSocket::operator=(TSocket&& other) noexcept {
  if (this != &other) {
    Close();
    FFd = other.FFd.exchange(-1);
  }
  return *this;
}

void TSocket::Close() {
  // The exchange means that of two concurrent callers only one gets the descriptor and closes it,
  // and a second Close does nothing.
  int fd = FFd.exchange(-1);
  if (fd >= 0) ::close(fd);
}

// Keeps the descriptor open and only ends the connection both ways, so a thread blocked in recv,
// send or poll on it returns; Close frees the descriptor later.
void TSocket::Shutdown() {
  int fd = FFd.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// Empty when the socket has no peer, for example when it is not connected.
std::string TSocket::PeerAddress() const {
  sockaddr_storage storage{};
  socklen_t len = sizeof storage;
  if (::getpeername(Fd(), reinterpret_cast<sockaddr*>(&storage), &len) != 0) return {};
  return AddressText(storage);
}

// The port actually bound, which differs from the one asked for when port 0 let the system choose
// one; 0 on failure.
uint16_t TSocket::LocalPort() const {
  sockaddr_storage storage{};
  socklen_t len = sizeof storage;
  if (::getsockname(Fd(), reinterpret_cast<sockaddr*>(&storage), &len) != 0) return 0;
  if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  return 0;
}

// Nothing ever reads the eventfd, so after one Signal its counter stays nonzero and every later
// poll that includes it returns at once; one Signal therefore ends every loop that waits on it.
TWakeup::TWakeup() : FFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (FFd < 0) throw OXNException("TWakeup: " + SystemError(errno));
}

TWakeup::~TWakeup() { ::close(FFd); }

void TWakeup::Signal() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(FFd, &one, sizeof one);
}

TSocket ListenTcp(const std::string& address, uint16_t port) {
  TSocket socket = BoundSocket(address, port, SOCK_STREAM, "ListenTcp");
  // SOMAXCONN asks for the largest backlog the system allows, so bursts of connections queue
  // rather than being refused.
  if (::listen(socket.Fd(), SOMAXCONN) != 0) throw OXNException("ListenTcp: " + SystemError(errno));
  return socket;
}

TScopedInstall<TAcceptCall> InstallAcceptCall(TAcceptCall call) { return {&ExchangeAcceptCall, call}; }

TSocket AcceptTcp(TSocket& listener, TWakeup& wake, const std::function<void(int error)>& onExhausted) {
  std::chrono::milliseconds pause{0};  // zero: not out of descriptors in this call
  for (;;) {
    pollfd fds[2] = {{listener.Fd(), POLLIN, 0}, {wake.Fd(), POLLIN, 0}};
    // No timeout: only the listener or the wakeup ends the wait.
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return TSocket();
    }
    // The wakeup is checked before the listener, so connections still queued once the server is
    // stopping are not accepted.
    if (fds[1].revents != 0) return TSocket();
    if (fds[0].revents & (POLLERR | POLLNVAL)) return TSocket();
    if ((fds[0].revents & POLLIN) == 0) continue;
    const TAcceptCall call = GAcceptCall.load();
    TSocket accepted(call ? call(listener.Fd()) : ::accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!accepted.Valid()) {
      const int error = errno;
      // Other failures, such as a connection aborted before it was taken, just go back to polling.
      if (error != EMFILE && error != ENFILE) continue;  // a connection reset before it was taken
      // Out of descriptors: the connection stays waiting and the listener readable, so the thread pauses
      // (a stop still ends the pause) instead of spinning, longer at each failure.
      if (pause.count() == 0) {
        pause = kAcceptPauseFirst;
        if (onExhausted) onExhausted(error);
      } else {
        // With a first pause of P, the pauses run P, 2P, 4P and so on up to kAcceptPauseMost; only
        // the first one calls onExhausted, so a long shortage writes one warning.
        pause = std::min(pause * 2, kAcceptPauseMost);
      }
      pollfd stop = {wake.Fd(), POLLIN, 0};
      // A poll on the wakeup alone serves as the sleep; the pause is not reset after it, so it
      // keeps growing for as long as this call keeps failing.
      if (::poll(&stop, 1, static_cast<int>(pause.count())) > 0) return TSocket();
      continue;
    }
    // The accepted socket stays blocking.
    SetNoDelay(accepted.Fd());
    return accepted;
  }
}

// Tries each resolved address in order and returns the first that connects; lastError keeps the
// last failure for the final message.
TSocket ConnectTcp(const std::string& host, uint16_t port, int timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    throw OXNException("ConnectTcp: " + host + ": " + ::gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  std::string lastError = "no address";
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    TSocket socket(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol));
    if (!socket.Valid()) {
      lastError = SystemError(errno);
      continue;
    }
    int rc = ::connect(socket.Fd(), ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd fd = {socket.Fd(), POLLOUT, 0};
      // The timeout applies to each address, so a host with three unreachable addresses can take
      // up to three times timeoutMs.
      rc = ::poll(&fd, 1, timeoutMs);
      if (rc <= 0) {
        lastError = rc == 0 ? "timeout" : SystemError(errno);
        continue;
      }
      int error = 0;
      socklen_t len = sizeof error;
      ::getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &len);
      if (error != 0) {
        lastError = SystemError(error);
        continue;
      }
    } else if (rc != 0) {
      lastError = SystemError(errno);
      continue;
    }
    // Back to blocking, so that the stream's untimed reads and its writes block as they expect.
    int flags = ::fcntl(socket.Fd(), F_GETFL);
    ::fcntl(socket.Fd(), F_SETFL, flags & ~O_NONBLOCK);
    SetNoDelay(socket.Fd());
    return socket;
  }
  throw OXNException("ConnectTcp: " + host + ":" + service + ": " + lastError);
}

TSocket BindUdp(const std::string& address, uint16_t port) { return BoundSocket(address, port, SOCK_DGRAM, "BindUdp"); }

bool WaitReadable(const TSocket& socket, int timeoutMs, TWakeup* wake) {
  // Without a wakeup only the first entry is passed to poll. A negative timeoutMs waits with no
  // limit; the deadline is used only when it is zero or more.
  pollfd fds[2] = {{socket.Fd(), POLLIN, 0}, {wake ? wake->Fd() : -1, POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int wait = timeoutMs;
    if (timeoutMs >= 0) {
      // Recomputed after each EINTR, so the total stays within timeoutMs: with 1000 ms and a
      // signal at 300 ms, the next poll waits about 700 ms.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    int n = ::poll(fds, wake ? 2 : 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A stop takes precedence over data that arrived at the same moment.
    if (wake && fds[1].revents != 0) return false;
    return fds[0].revents != 0;  // data, or a hang-up the next read reports
  }
}

void SetSendWait(const TSocket& socket, std::chrono::milliseconds wait) {
  timeval tv{};
  // 2500 ms gives tv_sec 2 and tv_usec 500000; a wait of zero sets no limit on sends.
  tv.tv_sec = static_cast<time_t>(wait.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((wait.count() % 1000) * 1000);
  ::setsockopt(socket.Fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads exactly size bytes within a single deadline for the whole read; it returns false on
// timeout, wakeup, peer close or error, with the bytes read so far left in data.
bool ReadWithin(const TSocket& socket, void* data, size_t size, int timeoutMs, TWakeup* wake) {
  auto* dest = static_cast<uint8_t*>(data);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (size > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !WaitReadable(socket, static_cast<int>(left.count()), wake)) return false;
    // MSG_DONTWAIT: if poll reported readiness but there is nothing to read, the call returns
    // EAGAIN and the loop waits again instead of blocking past the deadline.
    ssize_t n = ::recv(socket.Fd(), dest, size, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    dest += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::vector<uint8_t> ProbeServer(const std::string& host, uint16_t port, const std::vector<uint8_t>& datagram,
                                 int timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  // Only the first resolved address is used. Connecting the UDP socket means recv takes datagrams
  // only from that server.
  TSocket socket(::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.Valid() || ::connect(socket.Fd(), found->ai_addr, found->ai_addrlen) != 0) return {};
  if (::send(socket.Fd(), datagram.data(), datagram.size(), 0) < 0) return {};
  if (!WaitReadable(socket, timeoutMs)) return {};
  // 65536 bytes hold the largest possible UDP payload. An empty answer and every failure both come
  // back as an empty vector.
  std::vector<uint8_t> answer(65536);
  ssize_t n = ::recv(socket.Fd(), answer.data(), answer.size(), 0);
  if (n <= 0) return {};
  answer.resize(static_cast<size_t>(n));
  return answer;
}

// Holds a reference to the socket, which must outlive the stream.
TSocketStream::TSocketStream(TSocket& socket) : FSocket(socket), FBuffer(kStreamBuffer) {}

size_t TSocketStream::Fill(uint8_t* dest, size_t capacity) {
  // A deadline of max means untimed: recv blocks with no limit and there is no poll.
  const bool timed = FDeadline != TDeadline::max();
  const auto left = [this] {
    const auto rest = FDeadline - std::chrono::steady_clock::now();
    // A passed deadline throws EPeerStalled rather than a close, so the server records it as a
    // fault of the peer.
    if (rest <= TDeadline::duration::zero()) throw EPeerStalled("TSocketStream: czas odczytu minął.");
    return rest;
  };
  for (;;) {
    // With a deadline the socket is read without waiting and polled only when it has nothing: a request's
    // bytes have mostly arrived by the time they are read, and then one call takes them.
    if (timed) left();
    ssize_t n = ::recv(FSocket.Fd(), dest, capacity, timed ? MSG_DONTWAIT : 0);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) RaiseClosed("połączenie zakończone przez drugą stronę");
    if (errno == EINTR) continue;
    if (!timed || (errno != EAGAIN && errno != EWOULDBLOCK)) RaiseClosed(SystemError(errno));
    // Rounded up, so that a wait shorter than a millisecond does not spin.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(left()).count();
    pollfd fd = {FSocket.Fd(), POLLIN, 0};
    // A single poll is capped at one hour so that the wait fits in poll's int argument; the loop
    // then checks the deadline again.
    const int polled = ::poll(&fd, 1, static_cast<int>(std::min<int64_t>(wait, 60 * 60 * 1000)));
    if (polled < 0 && errno != EINTR) RaiseClosed(SystemError(errno));
  }
}

void TSocketStream::ReadExact(void* data, size_t size) {
  auto* dest = static_cast<uint8_t*>(data);
  while (size > 0) {
    size_t n = ReadSome(dest, size);
    dest += n;
    size -= n;
  }
}

// Returns at least one byte or throws, which ReadExact relies on to make progress.
size_t TSocketStream::ReadSome(void* data, size_t size) {
  if (size == 0) return 0;
  auto* dest = static_cast<uint8_t*>(data);
  if (FBegin == FEnd) {
    FBegin = FEnd = 0;
    // A large read goes straight to its destination; small ones fill the buffer.
    if (size >= FBuffer.size()) return Fill(dest, size);
    FEnd = Fill(FBuffer.data(), FBuffer.size());
  }
  const size_t n = std::min(size, FEnd - FBegin);
  std::memcpy(dest, FBuffer.data() + FBegin, n);
  FBegin += n;
  return n;
}

void TSocketStream::WriteAll(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL: writing to a connection the peer has closed gives EPIPE, and so a close,
    // instead of SIGPIPE ending the process.
    ssize_t n = ::send(FSocket.Fd(), bytes, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The socket's send wait passed without a byte taken (SetSendWait).
      if (errno == EAGAIN || errno == EWOULDBLOCK) throw EPeerStalled("TSocketStream: druga strona nie odbiera danych.");
      RaiseClosed(SystemError(errno));
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

bool TSocketStream::WaitReadable(int timeoutMs) {
  // Bytes already in the buffer count as readable, since poll on the socket cannot see them.
  if (FBegin != FEnd) return true;
  return kv::WaitReadable(FSocket, timeoutMs);
}

}  // namespace kv
