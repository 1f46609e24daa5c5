// One running program for each user (SingleInstance.h).
#include "app/core/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace kv {

namespace {

// The longest program path a wake carries.
constexpr size_t kMaxPath = 4096;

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
    : FFolder(runtimeFolder.empty() ? DefaultRuntimeFolder() : std::move(runtimeFolder)),
      FProgramPath(std::move(programPath)) {
  if (!FFolder.empty() && FFolder.back() != '/') FFolder += '/';
}

TSingleInstance::~TSingleInstance() {
  if (FListenFd >= 0) {
    CloseFd(FListenFd);
    ::unlink(SocketPath().c_str());
  }
  CloseFd(FLockFd);  // the kernel releases the lock with the descriptor
}

std::string TSingleInstance::DefaultRuntimeFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0')
    return std::string(runtime) + "/";
  std::error_code ec;
  const std::string folder =
      (std::filesystem::temp_directory_path(ec) / ("kalvor-" + std::to_string(::getuid()))).string() + "/";
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

std::string TSingleInstance::LockPath() const { return FFolder + kLockName + ".lock"; }
std::string TSingleInstance::SocketPath() const { return FFolder + kLockName + ".sock"; }

bool TSingleInstance::Acquire() {
  if (FLockFd >= 0) return true;
  // A folder that another user owns (a shared temporary folder) is not used: its lock is not ours.
  struct stat folder {};
  if (::stat(FFolder.c_str(), &folder) != 0 || folder.st_uid != ::getuid()) return false;
  int fd = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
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

bool TSingleInstance::WakeRunning(std::chrono::milliseconds timeout) const {
  sockaddr_un address{};
  if (!FillAddress(SocketPath(), address)) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const std::string message = FProgramPath + "\n";
      size_t sent = 0;
      while (sent < message.size()) {
        const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(fd);
      return sent == message.size();
    }
    ::close(fd);
    // The running program may not listen yet (it has just taken the lock): try again shortly.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TSingleInstance::AcceptWake() {
  if (FListenFd < 0) return false;
  int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  ucred peer{};
  socklen_t size = sizeof peer;
  bool ok = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
  std::string path;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (ok) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      ok = false;
      break;
    }
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      ok = false;
      break;
    }
    path.append(buffer, static_cast<size_t>(n));
    if (const size_t end = path.find('\n'); end != std::string::npos) {
      path.resize(end);
      break;
    }
    if (path.size() > kMaxPath) ok = false;
  }
  ::close(fd);
  return ok && path == FProgramPath;
}

}  // namespace kv
