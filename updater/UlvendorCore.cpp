/*
 * Carries out one updater run: Run reads the command line, settles where the result file goes and
 * checks the download folder, then RunUpdate takes the install lock, finishes any interrupted
 * install through Recover and installs by copy or by renaming ".new" files. When no restart is
 * needed it installs at once. Otherwise it stops the named service through IServiceControl and
 * starts it again on request, or waits for the program's process to end, retries a failed install
 * once after another Recover and restarts the program on request. Every outcome is collected as
 * text in errors and, when the known download folder is sound, written with the exit status to the
 * result file there.
 */
#include "updater/UlvendorCore.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// The process environment, handed unchanged to systemctl by posix_spawn.
extern char** environ;

namespace ulv {

namespace {

// Accepts TRUE or FALSE in any letter case, or a whole decimal integer where nonzero means true:
// "false" gives false, "2" gives true, while "1x" or "" raises UpdaterError naming the flag.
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

// unknown is set when the link cannot be read for a reason other than the process being gone
// (ENOENT), for example no permission on another user's process, so the caller cannot rule the
// program out.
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
  // waitpid is retried when a signal interrupts it; any other failure counts as a failed
  // systemctl.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Steps 1-2 of the service path: stopped at once, after a pause, or on one of three retries.
bool StopService(IServiceControl& services, const std::string& name, const TRunOptions& options) {
  // A Stop that reports failure gets ServiceSettleMs to take effect; a service that is no longer
  // running by then counts as stopped.
  if (!services.Stop(name)) Sleep(options.ServiceSettleMs);
  if (!services.Running(name)) return true;
  // The retries wait 1, 2 and 3 times ServiceRetryMs (2, 4 and 6 s with the defaults) before each
  // new Stop; only a Stop reporting success ends the loop early.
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
  // Unlike StopService, Running is asked once more after the last retry, so a service that came up
  // late still counts as started.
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
  // Success needs both systemctl stop to exit with 0 and the is-active check that follows to
  // report the unit inactive.
  return Systemctl({"stop", "--", name}) && !Running(name);
}

bool TSystemdServiceControl::Start(const std::string& name) {
  if (!ValidServiceName(name)) return false;
  return Systemctl({"start", "--", name}) && Running(name);
}

bool TSystemdServiceControl::Running(const std::string& name) {
  return ValidServiceName(name) && Systemctl({"is-active", "--quiet", "--", name});
}

// Three arguments: pid, program path, RestartMe. Four add a service name taken as given; six add
// NeedsRestart, the download folder and a service name where NO_SERVICE in any case means none,
// and switch on copy mode. Five, or more than six, are read as three.
TArguments ParseArguments(const std::vector<std::string>& args) {
  if (args.size() < 3) throw UpdaterError(kBadArguments);
  TArguments a;
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(args[0].c_str(), &end, 10);
  // The pid must be a whole positive decimal; 0 or a negative value would make kill and waitpid
  // address process groups.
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

// With none of the three variables set and non-empty the answer is empty, and Run then writes no
// result file and refuses copy mode.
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

// The known folder must be set; lstat is given the path without its final slash, because with the
// slash a symbolic link to a folder would be followed instead of being seen as a link.
void CheckDownloadFolder(const std::string& folder, const std::string& known) {
  if (known.empty() || WithSlash(folder) != WithSlash(known)) throw UpdaterError(kBadDownloadFolder);
  std::string bare = WithSlash(folder);
  bare.pop_back();
  struct stat st {};
  // Any group or other permission bit refuses the folder: 0700 passes, 0750 fails.
  if (::lstat(bare.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 077) != 0)
    throw UpdaterError(kBadDownloadFolder);
  // The folder belongs to the user who started the update (the real user under raised rights).
  if (st.st_uid != ::getuid()) throw UpdaterError(kBadDownloadFolder);
}

std::string CopyUpdate(const std::string& installFolder, const std::string& downloadFolder, const TStepHook& step) {
  // A PlanCopy that raises ends the call before Install runs.
  return Install(installFolder, PlanCopy(installFolder, downloadFolder, step), step);
}

std::string RenameNewFiles(const std::string& folder, const TStepHook& step) {
  return Install(folder, PlanRename(folder, step), step);
}

int WaitForProgram(pid_t pid, const std::string& programPath, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    bool unknown = false;
    const bool ours = ProcessImageIs(pid, programPath, unknown);
    // Signal 0 only probes; EPERM means the process exists under another user, so it still counts
    // as alive.
    const bool alive = ::kill(pid, 0) == 0 || errno == EPERM;
    if (!alive) return 0;
    // A zombie child of ours has ended too.
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return 0;
    // Without this, a reused process id would keep the updater waiting until the deadline.
    if (!ours && !unknown) return 0;  // some other program holds that id
    if (std::chrono::steady_clock::now() >= deadline) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Under root it takes the user from PKEXEC_UID, else SUDO_UID, and the group from SUDO_GID or,
// without it, the user's number; with neither user variable, or one naming root, nothing starts.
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
      // Supplementary groups go first and setuid last, since after setuid the process could no
      // longer change its groups; any failure ends the child with 127 instead of running the
      // program with root rights.
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(127);
    }
    ::setsid();
    ::execl(programPath.c_str(), programPath.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // True only means the fork succeeded; a failed exec or rights drop shows only as the child's
  // status 127, which is not waited for.
  return true;
}

namespace {

// The result file of a run in the download folder (docs/formats/update-install.md): "status <n>", then
// the messages. A folder that cannot take it is left alone.
void WriteResult(const std::string& folder, int status, const std::string& errors) {
  // Status 0 with errors "A" gives "status 0\nA\n"; with no errors just "status 0\n".
  const std::string text = "status " + std::to_string(status) + "\n" + errors + (errors.empty() ? "" : "\n");
  // O_NOFOLLOW makes open fail when the result name is a symbolic link, O_TRUNC replaces the
  // previous run's result and 0600 keeps a new file to its owner.
  const int fd = ::open((folder + kResultName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  for (size_t done = 0; done < text.size();) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    // A short write continues from where it stopped; a failed or empty write ends the loop,
    // leaving a partial file.
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  ::close(fd);
}

int RunUpdate(const TArguments& a, const TRunOptions& options, const std::string& install, std::string& errors) {
  // One updater at a time, and never while the program recovers an install.
  const int lock = LockInstallFolder(install);
  if (lock < 0) {
    // -2 means another updater holds the lock; any other failure reports the folder with errno's
    // text.
    errors += lock == -2 ? kAnotherUpdate : std::string(kLockFailed) + "\n" + install + ": " + std::strerror(errno);
    return 1;
  }
  // The descriptor, and with it the lock, stays open until RunUpdate returns on any path, the
  // early returns included.
  struct TUnlock {
    int Fd;
    ~TUnlock() { ::close(Fd); }
  } unlock{lock};
  try {
    // A journal from an interrupted earlier run is finished before anything new is installed, as
    // CopyUpdate and RenameNewFiles require.
    Recover(install, options.Step);
  } catch (const UpdaterError& e) {
    errors += std::string(kRecoverFailed) + "\n" + e.what();
    return 1;
  }
  // Installs whole or not at all; false with the message and the cause in errors. An installed release
  // whose clean-up failed is a success with the clean-up's failure as a warning.
  const auto update = [&](const char* message, bool report) {
    try {
      const std::string warning =
          a.CopyMode ? CopyUpdate(install, a.DownloadFolder, options.Step) : RenameNewFiles(install, options.Step);
      if (!warning.empty()) errors += std::string(kCleanUpFailed) + "\n" + warning;
      return true;
    } catch (const UpdaterError& e) {
      if (report) errors += std::string(message) + "\n" + e.what();
      return false;
    }
  };
  if (!a.NeedsRestart) return update(kCopyFailed, true) ? 0 : 1;
  if (!a.ServiceName.empty()) {
    TSystemdServiceControl systemd;
    // options.Services replaces systemd when set; the local systemd object lives to the end of the
    // block, so the reference stays valid.
    IServiceControl& services = options.Services ? *options.Services : systemd;
    // The name check here holds for any IServiceControl, not only the systemd one.
    if (!ValidServiceName(a.ServiceName) || !StopService(services, a.ServiceName, options)) {
      errors += kServiceStopFailed;
      return 1;
    }
    if (!update(kServiceUpdateFailed, true)) return 1;
    // The service path never retries the install and never starts the program itself; the service
    // is started again only when RestartMe.
    if (a.RestartMe && !StartService(services, a.ServiceName, options)) {
      errors += kServiceStartFailed;
      return 1;
    }
    return 0;
  }
  // Without a service, the program must end within WaitMs (40 s by default) or the run fails
  // before any file is touched.
  if (WaitForProgram(a.ProcessId, a.ProgramPath, options.WaitMs) != 0) {
    errors += kStillRunning;
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(options.SettleMs));
  // The first try keeps its failure out of errors (report false); only the second try, after a
  // pause of twice SettleMs and a Recover, reports.
  if (!update(kUpdateFailed, false)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options.SettleMs * 2));
    // The failed try may have left its journal (a rollback that could not finish): it is finished first.
    try {
      Recover(install, options.Step);
    } catch (const UpdaterError& e) {
      errors += std::string(kRecoverFailed) + "\n" + e.what();
      return 1;
    }
    // A second failure ends the run without starting the program.
    if (!update(kUpdateFailed, true)) return 1;
  }
  // Restart off skips the start entirely; otherwise options.Start, when set, replaces
  // StartProgram.
  if (a.RestartMe && options.Restart && !(options.Start ? options.Start(a.ProgramPath) : StartProgram(a.ProgramPath))) {
    errors += kStartFailed;
    return 1;
  }
  return 0;
}

}  // namespace

int Run(const std::vector<std::string>& args, const TRunOptions& options, std::string& errors) {
  // The result file goes to the known download folder when it is sound (the only one a run accepts).
  std::string resultFolder;
  try {
    // The known folder is checked against itself, so only its soundness decides whether a result
    // file is written at all.
    CheckDownloadFolder(options.KnownDownloadFolder, options.KnownDownloadFolder);
    resultFolder = WithSlash(options.KnownDownloadFolder);
  } catch (const UpdaterError&) {
  }
  // From here on every exit, refused command lines included, goes through finish and so leaves the
  // result file.
  const auto finish = [&](int status) {
    if (!resultFolder.empty()) WriteResult(resultFolder, status, errors);
    return status;
  };
  TArguments a;
  try {
    a = ParseArguments(args);
  } catch (const UpdaterError& e) {
    errors += e.what();
    return finish(2);
  }
  const std::string install = WithSlash(options.InstallFolder);
  // The program to restart must be this installation's.
  if (a.ProgramPath.rfind(install, 0) != 0 || a.ProgramPath.find("/../") != std::string::npos)
    a.RestartMe = false;
  if (a.CopyMode) {
    try {
      // In copy mode the download folder named on the command line must be the known one itself.
      CheckDownloadFolder(a.DownloadFolder, options.KnownDownloadFolder);
    } catch (const UpdaterError& e) {
      errors += e.what();
      return finish(2);
    }
  }
  return finish(RunUpdate(a, options, install, errors));
}

}  // namespace ulv
