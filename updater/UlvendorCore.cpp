#include "updater/UlvendorCore.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace ulv {

namespace {

constexpr const char* kLockName = ".updrun.lock";

bool ReadFlag(const std::string& text, const char* what) {
  std::string upper;
  for (char c : text) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (upper == "TRUE") return true;
  if (upper == "FALSE") return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0) throw UpdaterError(std::string("Ulvendor: ") + what + " '" + text + "'");
  return value != 0;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

std::vector<std::string> List(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Copies source to target + ".upd", flushed, then renames it over target. False on any failure (the
// partial copy removed, target untouched).
bool CopyOver(const std::string& source, const std::string& target) {
  const std::string temporary = target + ".upd";
  const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  ::fstat(in, &st);
  const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                         (st.st_mode & 0777) | 0600);
  bool ok = out >= 0;
  char buffer[1 << 16];
  while (ok) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      if (put <= 0) {
        ok = false;
        break;
      }
      done += put;
    }
  }
  if (out >= 0) {
    ok = ok && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
  }
  ::close(in);
  if (ok) {
    struct stat target_st {};
    // Never rename over a folder or a link.
    if (::lstat(target.c_str(), &target_st) == 0 && !S_ISREG(target_st.st_mode)) ok = false;
  }
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

void CopyFolder(const std::string& target, const std::string& source, TUpdateReport& report) {
  ::unlink((target + "updrun.exe").c_str());
  for (const std::string& name : List(source)) {
    if (name == kLockName) continue;  // the running updater's own lock
    const std::string from = source + name;
    const std::string to = target + name;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      report.Failed.push_back(to);  // a link in the download folder is never followed
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      struct stat tst {};
      if (::lstat(to.c_str(), &tst) == 0 && !S_ISDIR(tst.st_mode)) {
        report.Failed.push_back(to);
        continue;
      }
      if (::mkdir(to.c_str(), 0755) != 0 && errno != EEXIST) {
        report.Failed.push_back(to);
        continue;
      }
      CopyFolder(to + "/", from + "/", report);
      ::rmdir(from.c_str());  // removed once everything in it was copied
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (Extension(name) == "7z" || st.st_size == 0) {
      ::unlink(from.c_str());
      continue;
    }
    std::string upper;
    for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (upper == "ULVENDOR" || upper == "ULVENDOR.EXE") {
      ::unlink((to + ".old").c_str());
      ::rename(to.c_str(), (to + ".old").c_str());
    }
    if (CopyOver(from, to)) {
      ::unlink(from.c_str());
      report.Copied.push_back(to);
    } else {
      report.Failed.push_back(to);
    }
  }
}

void RenameFolder(const std::string& folder, TUpdateReport& report) {
  for (const std::string& name : List(folder)) {
    const std::string path = folder + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) {
      RenameFolder(path + "/", report);
      continue;
    }
    const std::string ext = Extension(name);
    if (ext == "new" && name.size() > 4) {
      const std::string target = path.substr(0, path.size() - 4);
      if (st.st_size == 0) {
        ::unlink(path.c_str());
      } else if (::rename(path.c_str(), target.c_str()) == 0) {
        report.Copied.push_back(target);
      } else {
        report.Failed.push_back(target);
      }
    } else if (ext == "7z") {
      ::unlink(path.c_str());
    }
  }
}

bool ProcessImageIs(pid_t pid, const std::string& programPath, bool& unknown) {
  char image[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t length = ::readlink(link.c_str(), image, sizeof image - 1);
  if (length < 0) {
    unknown = errno != ENOENT;
    return false;
  }
  unknown = false;
  return std::string(image, static_cast<size_t>(length)) == programPath;
}

// Runs systemctl with the arguments; true when it ends with status 0.
bool Systemctl(const std::vector<std::string>& arguments) {
  const char* program = ::access("/usr/bin/systemctl", X_OK) == 0 ? "/usr/bin/systemctl" : "/bin/systemctl";
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Steps 1-2 of the service path: stopped at once, after a pause, or on one of three retries.
bool StopService(IServiceControl& services, const std::string& name, const TRunOptions& options) {
  if (!services.Stop(name)) Sleep(options.ServiceSettleMs);
  if (!services.Running(name)) return true;
  for (int i = 1; i <= 3; ++i) {
    Sleep(i * options.ServiceRetryMs);
    if (services.Stop(name)) return true;
  }
  return false;
}

bool StartService(IServiceControl& services, const std::string& name, const TRunOptions& options) {
  if (!services.Start(name)) Sleep(options.ServiceSettleMs);
  if (services.Running(name)) return true;
  for (int i = 1; i <= 3; ++i) {
    Sleep(i * options.ServiceRetryMs);
    if (services.Start(name)) return true;
  }
  return services.Running(name);
}

}  // namespace

bool ValidServiceName(const std::string& name) {
  if (name.empty() || name.size() > 256 || name[0] == '-' || name[0] == '.') return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                       c == '_' || c == '.' || c == '@' || c == '-';
    if (!plain) return false;
  }
  return true;
}

bool TSystemdServiceControl::Stop(const std::string& name) {
  if (!ValidServiceName(name)) return false;
  return Systemctl({"stop", "--", name}) && !Running(name);
}

bool TSystemdServiceControl::Start(const std::string& name) {
  if (!ValidServiceName(name)) return false;
  return Systemctl({"start", "--", name}) && Running(name);
}

bool TSystemdServiceControl::Running(const std::string& name) {
  return ValidServiceName(name) && Systemctl({"is-active", "--quiet", "--", name});
}

TArguments ParseArguments(const std::vector<std::string>& args) {
  if (args.size() < 3) throw UpdaterError(kBadArguments);
  TArguments a;
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(args[0].c_str(), &end, 10);
  if (args[0].empty() || *end != '\0' || errno != 0 || pid <= 0)
    throw UpdaterError("Ulvendor: process id '" + args[0] + "'");
  a.ProcessId = static_cast<pid_t>(pid);
  a.ProgramPath = args[1];
  a.RestartMe = ReadFlag(args[2], "RestartMe");
  if (args.size() == 6) {
    a.NeedsRestart = ReadFlag(args[3], "NeedsRestart");
    a.CopyMode = true;
    a.DownloadFolder = WithSlash(args[4]);
    std::string upper;
    for (char c : args[5]) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    a.ServiceName = upper == "NO_SERVICE" ? "" : args[5];
  } else if (args.size() == 4) {
    a.ServiceName = args[3];
  }
  return a;
}

std::string KnownDownloadFolder() {
  std::string data;
  if (const char* o = std::getenv("KALVOR_DATA_DIR"); o && *o) {
    data = o;
  } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    data = WithSlash(x) + "Kalvor";
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    data = WithSlash(h) + ".local/share/Kalvor";
  }
  return data.empty() ? std::string() : WithSlash(data) + "update/";
}

void CheckDownloadFolder(const std::string& folder, const std::string& known) {
  if (known.empty() || WithSlash(folder) != WithSlash(known)) throw UpdaterError(kBadDownloadFolder);
  std::string bare = WithSlash(folder);
  bare.pop_back();
  struct stat st {};
  if (::lstat(bare.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 077) != 0)
    throw UpdaterError(kBadDownloadFolder);
  // The folder belongs to the user who started the update (the real user under raised rights).
  if (st.st_uid != ::getuid()) throw UpdaterError(kBadDownloadFolder);
}

TUpdateReport CopyUpdate(const std::string& installFolder, const std::string& downloadFolder) {
  TUpdateReport report;
  CopyFolder(WithSlash(installFolder), WithSlash(downloadFolder), report);
  return report;
}

TUpdateReport RenameNewFiles(const std::string& folder) {
  TUpdateReport report;
  RenameFolder(WithSlash(folder), report);
  return report;
}

int WaitForProgram(pid_t pid, const std::string& programPath, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    bool unknown = false;
    const bool ours = ProcessImageIs(pid, programPath, unknown);
    const bool alive = ::kill(pid, 0) == 0 || errno == EPERM;
    if (!alive) return 0;
    // A zombie child of ours has ended too.
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return 0;
    if (!ours && !unknown) return 0;  // some other program holds that id
    if (std::chrono::steady_clock::now() >= deadline) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool StartProgram(const std::string& programPath) {
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  if (::geteuid() == 0 || uid == 0) {
    const char* by = std::getenv("PKEXEC_UID");
    if (!by) by = std::getenv("SUDO_UID");
    if (!by) return false;  // never restart the program as root
    uid = static_cast<uid_t>(std::strtoul(by, nullptr, 10));
    const char* group = std::getenv("SUDO_GID");
    gid = group ? static_cast<gid_t>(std::strtoul(group, nullptr, 10)) : static_cast<gid_t>(uid);
    if (uid == 0) return false;
  }
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(127);
    }
    ::setsid();
    ::execl(programPath.c_str(), programPath.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return true;
}

int Run(const std::vector<std::string>& args, const TRunOptions& options, std::string& errors) {
  TArguments a;
  try {
    a = ParseArguments(args);
  } catch (const UpdaterError& e) {
    errors += e.what();
    return 2;
  }
  const std::string install = WithSlash(options.InstallFolder);
  // The program to restart must be this installation's.
  if (a.ProgramPath.rfind(install, 0) != 0 || a.ProgramPath.find("/../") != std::string::npos)
    a.RestartMe = false;
  std::string source = install;
  if (a.CopyMode) {
    try {
      CheckDownloadFolder(a.DownloadFolder, options.KnownDownloadFolder);
    } catch (const UpdaterError& e) {
      errors += e.what();
      return 2;
    }
    source = a.DownloadFolder;
  }
  // One updater at a time.
  const int lock = ::open((source + kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (lock >= 0) ::close(lock);
    return 0;
  }
  struct TUnlock {
    int Fd;
    std::string Name;
    ~TUnlock() {
      ::unlink(Name.c_str());
      ::close(Fd);
    }
  } unlock{lock, source + kLockName};
  const auto report = [&](const TUpdateReport& r, const char* message) {
    if (r.Failed.empty()) return 0;
    errors += message;
    for (const std::string& f : r.Failed) errors += "\n" + f;
    return 1;
  };
  if (!a.NeedsRestart) return report(CopyUpdate(install, a.DownloadFolder), kCopyFailed);
  if (!a.ServiceName.empty()) {
    TSystemdServiceControl systemd;
    IServiceControl& services = options.Services ? *options.Services : systemd;
    if (!ValidServiceName(a.ServiceName) || !StopService(services, a.ServiceName, options)) {
      errors += kServiceStopFailed;
      return 1;
    }
    const TUpdateReport r = a.CopyMode ? CopyUpdate(install, a.DownloadFolder) : RenameNewFiles(install);
    int status = report(r, kServiceUpdateFailed);
    if (status != 0) return status;
    if (a.RestartMe && !StartService(services, a.ServiceName, options)) {
      errors += kServiceStartFailed;
      status = 1;
    }
    return status;
  }
  if (WaitForProgram(a.ProcessId, a.ProgramPath, options.WaitMs) != 0) {
    errors += kStillRunning;
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(options.SettleMs));
  TUpdateReport r = a.CopyMode ? CopyUpdate(install, a.DownloadFolder) : RenameNewFiles(install);
  if (!r.Failed.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options.SettleMs * 2));
    r = a.CopyMode ? CopyUpdate(install, a.DownloadFolder) : RenameNewFiles(install);
  }
  const int status = report(r, kUpdateFailed);
  if (a.RestartMe && options.Restart && !StartProgram(a.ProgramPath)) {
    if (!errors.empty()) errors += "\n";
    errors += kStartFailed;
    return 1;
  }
  return status;
}

}  // namespace ulv
