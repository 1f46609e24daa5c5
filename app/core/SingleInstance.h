// TSingleInstance: one running program for each user. The first start takes the lock "KALVOR_LUMORET" in
// the user's runtime folder and listens on a local socket beside it; a later start of the same user finds
// the lock taken, sends the running program its own executable path over the socket (the wake) and ends.
// The running program opens one more explorer window for a wake that comes from a process of the same user
// with the same executable path; any other wake is ignored. The lock is a kernel file lock, so a program
// that crashed leaves nothing that keeps the next start out. Used by kvmain; Qt-free (the program watches
// ListenHandle with the event loop).
#pragma once

#include <chrono>
#include <string>

namespace kv {

class TSingleInstance {
 public:
  static constexpr const char* kLockName = "KALVOR_LUMORET";

  // RuntimeFolder: where the lock and the socket live (empty: $XDG_RUNTIME_DIR, else a folder of the user's
  // own under the system's temporary folder). ProgramPath: this program's executable path.
  TSingleInstance(std::string runtimeFolder, std::string programPath);
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // Takes the lock and starts listening: true when this process is now the one instance. False when another
  // process holds it (or the lock cannot be made); then Wake tells that process.
  bool Acquire();
  bool Owner() const { return FLockFd >= 0; }
  // Sends this program's path to the running instance; false when none answered within Timeout.
  bool WakeRunning(std::chrono::milliseconds timeout = std::chrono::milliseconds(800)) const;

  // The listening socket (-1 when not the owner); readable when a wake waits.
  int ListenHandle() const { return FListenFd; }
  // Takes one waiting connection: true when it is a wake of the same user and the same program path.
  // Never blocks for long (a peer that does not send its path within a short time is dropped).
  bool AcceptWake();

  std::string LockPath() const;
  std::string SocketPath() const;
  // The folder used when none is given.
  static std::string DefaultRuntimeFolder();

 private:
  std::string FFolder;
  std::string FProgramPath;
  int FLockFd = -1;
  int FListenFd = -1;
};

}  // namespace kv
