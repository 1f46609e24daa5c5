// One running program for each user (SingleInstance.h).
#include "app/core/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

namespace kv {

namespace {

// The longest program path a wake carries, and the longest startup notification id.
constexpr size_t kMaxPath = 4096;
constexpr size_t kMaxStartupId = 256;

// Plain printable ASCII of a sane length, else empty: the id goes on to the window system.
std::string SaneStartupId(std::string_view id) {
  if (id.size() > kMaxStartupId) return {};
  for (char c : id)
    if (c <= ' ' || c > '~') return {};
  return std::string(id);
}

// Why the folder cannot hold the lock; empty when it can. A missing folder is made first (mode 0700).
std::string FolderUnfit(const std::string& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 && errno == ENOENT && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return "nie można utworzyć katalogu (" + std::string(std::strerror(errno)) + ")";
  if (::lstat(folder.c_str(), &info) != 0) return "brak dostępu do katalogu (" + std::string(std::strerror(errno)) + ")";
  if (S_ISLNK(info.st_mode)) return "to dowiązanie, nie katalog";
  if (!S_ISDIR(info.st_mode)) return "to nie jest katalog";
  if (info.st_uid != ::getuid()) return "katalog należy do innego użytkownika";
  return {};
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

TSingleInstance::TSingleInstance(std::string runtimeFolder, std::string programPath)
    : FProgramPath(std::move(programPath)) {
  std::string reasons;
  FFolder = ChooseRuntimeFolder(runtimeFolder.empty() ? RuntimeFolderCandidates()
                                                      : std::vector<std::string>{std::move(runtimeFolder)},
                                reasons);
  if (FFolder.empty())
    FRefusal = "Nie można uruchomić programu: brak katalogu użytkownika na blokadę jednej kopii programu. " + reasons;
}

TSingleInstance::~TSingleInstance() {
  if (FListenFd >= 0) {
    CloseFd(FListenFd);
    ::unlink(SocketPath().c_str());
  }
  CloseFd(FLockFd);  // the kernel releases the lock with the descriptor
}

std::vector<std::string> TSingleInstance::RuntimeFolderCandidates() {
  std::vector<std::string> candidates;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0')
    candidates.emplace_back(runtime);
  std::error_code ec;
  candidates.push_back((std::filesystem::temp_directory_path(ec) / ("kalvor-" + std::to_string(::getuid()))).string());
  return candidates;
}

std::string TSingleInstance::ChooseRuntimeFolder(const std::vector<std::string>& candidates, std::string& reasons) {
  reasons.clear();
  for (std::string folder : candidates) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string unfit = FolderUnfit(folder);
    if (unfit.empty()) return folder + "/";
    reasons += folder + ": " + unfit + ". ";
  }
  if (!reasons.empty()) reasons.pop_back();
  return {};
}

std::string TSingleInstance::StartupIdOfThisStart() {
  const char* id = std::getenv("DESKTOP_STARTUP_ID");
  return id ? SaneStartupId(id) : std::string();
}

std::string TSingleInstance::LockPath() const { return FFolder + kLockName + ".lock"; }
std::string TSingleInstance::SocketPath() const { return FFolder + kLockName + ".sock"; }

bool TSingleInstance::Acquire() {
  if (FLockFd >= 0) return true;
  if (Refused()) return false;
  int fd = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    FRefusal = "Nie można uruchomić programu: nie można utworzyć blokady " + LockPath() + " (" + std::strerror(errno) +
               ").";
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  FLockFd = fd;
  // A socket file left by a program that crashed is replaced: the lock proves nobody listens on it.
  const std::string socketPath = SocketPath();
  ::unlink(socketPath.c_str());
  sockaddr_un address{};
  int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd >= 0 && FillAddress(socketPath, address) &&
      ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listenFd, 8) == 0) {
    ::chmod(socketPath.c_str(), 0600);
    FListenFd = listenFd;
  } else if (listenFd >= 0) {
    ::close(listenFd);  // the program runs alone all the same; later starts find the lock and end
  }
  return true;
}

bool TSingleInstance::WakeRunning(std::chrono::milliseconds timeout, const std::string& startupId) const {
  sockaddr_un address{};
  if (Refused() || !FillAddress(SocketPath(), address)) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto left = [&deadline] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  };
  // The socket never blocks: a running program that does not take its connections (it hangs, or its queue
  // of waiting starts is full) must not keep this start from ending at the deadline.
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      // The path, then the startup id: a program that reads only the path ignores the rest.
      const std::string message = FProgramPath + "\n" + SaneStartupId(startupId) + "\n";
      size_t sent = 0;
      while (sent < message.size()) {
        const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
          sent += static_cast<size_t>(n);
          continue;
        }
        pollfd p{fd, POLLOUT, 0};
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && left() > 0 &&
            ::poll(&p, 1, static_cast<int>(left())) > 0)
          continue;
        break;
      }
      ::close(fd);
      return sent == message.size();
    }
    ::close(fd);
    // The running program may not listen yet (it has just taken the lock), or its queue is full: try again
    // shortly.
    if (left() <= 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(20, left())));
  }
}

bool TSingleInstance::AcceptWake() {
  if (FListenFd < 0) return false;
  int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  ucred peer{};
  socklen_t size = sizeof peer;
  bool ok = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
  // The path and the startup id, each ended by a line feed; a peer that sends only the path and closes
  // carries none.
  std::string message;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (ok) {
    const size_t first = message.find('\n');
    if (first != std::string::npos && message.find('\n', first + 1) != std::string::npos) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      ok = false;
      break;
    }
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;  // the peer has said all
    message.append(buffer, static_cast<size_t>(n));
    if (message.size() > kMaxPath + kMaxStartupId + 2) ok = false;
  }
  ::close(fd);
  const size_t end = message.find('\n');
  if (!ok || end == std::string::npos || message.compare(0, end, FProgramPath) != 0 || end != FProgramPath.size())
    return false;
  const size_t idEnd = message.find('\n', end + 1);
  FWakeStartupId = idEnd == std::string::npos ? std::string() : SaneStartupId(message.substr(end + 1, idEnd - end - 1));
  return true;
}

}  // namespace kv
