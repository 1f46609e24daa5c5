// TSingleInstance: one running program for each user. The first start takes the lock "KALVOR_LUMORET" in
// a runtime folder of the user's own and listens on a local socket beside it; a later start of the same user
// finds the lock taken, sends the running program its own executable path over the socket (the wake) and
// ends. The running program comes to the front and opens one more explorer window for a wake that comes
// from a process of the same user with the same executable path; any other wake is ignored. The lock is a
// kernel file lock, so a program that crashed leaves nothing that keeps the next start out. A folder that
// is not the user's own (another user's, a link) is never used: the next candidate is taken, and without
// one the start is refused with the reason. Used by kvmain; Qt-free (the program
// watches ListenHandle with the event loop).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kv {

class TSingleInstance {
 public:
  static constexpr const char* kLockName = "KALVOR_LUMORET";

  // RuntimeFolder: where the lock and the socket live (empty: the first usable of RuntimeFolderCandidates).
  // ProgramPath: this program's executable path.
  TSingleInstance(std::string runtimeFolder, std::string programPath);
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // Takes the lock and starts listening: true when this process is now the one instance. False when another
  // process holds it (then WakeRunning tells that process), or when the program may not start: Refused().
  bool Acquire();
  bool Owner() const { return FLockFd >= 0; }
  // No folder of the user's own can hold the lock (or the lock cannot be made there): the program must not
  // start, and must not wake anything either. RefusalText says why, in Polish, naming the folders.
  bool Refused() const { return !FRefusal.empty(); }
  const std::string& RefusalText() const { return FRefusal; }
  // Sends this program's path to the running instance, with the startup notification id of this start
  // (empty: none), so it may come to the front; false when none answered within Timeout or the start is
  // refused. Never waits past Timeout, even when the running program takes no connections.
  bool WakeRunning(std::chrono::milliseconds timeout = std::chrono::milliseconds(800),
                   const std::string& startupId = {}) const;

  // The listening socket (-1 when not the owner); readable when a wake waits.
  int ListenHandle() const { return FListenFd; }
  // Takes one waiting connection: true when it is a wake of the same user and the same program path.
  // Never blocks for long (a peer that does not send its path within a short time is dropped).
  bool AcceptWake();
  // The startup notification id the last accepted wake carried (empty: none).
  const std::string& WakeStartupId() const { return FWakeStartupId; }

  // The folder used (with a trailing "/"; empty when refused).
  const std::string& Folder() const { return FFolder; }
  std::string LockPath() const;
  std::string SocketPath() const;
  // Where the lock may live, in the order tried: $XDG_RUNTIME_DIR when set, then "kalvor-<uid>" in the
  // system's temporary folder.
  static std::vector<std::string> RuntimeFolderCandidates();
  // The first candidate that is a directory of this user's own, not a link (a missing one is made, mode
  // 0700); with a trailing "/". Empty when none is, and Reasons holds each candidate's reason.
  static std::string ChooseRuntimeFolder(const std::vector<std::string>& candidates, std::string& reasons);
  // The startup notification id this process was started with ($DESKTOP_STARTUP_ID), when it is plain
  // printable text of a sane length; else empty.
  static std::string StartupIdOfThisStart();

 private:
  std::string FFolder;
  std::string FProgramPath;
  std::string FRefusal;
  std::string FWakeStartupId;
  int FLockFd = -1;
  int FListenFd = -1;
};

}  // namespace kv
