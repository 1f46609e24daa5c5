// VXLib, the program and the system (Linux).
#include "vx/VXLibSystem.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include "core/Text.h"

// Declared so that Spawn can hand the child this process's environment unchanged.
extern char** environ;

namespace kv::VXLib {
namespace fs = std::filesystem;
namespace {

std::mutex gOverrideLock;
// One slot per TFolderKind, indexed by the enum's value. An empty string means no override. The
// mutex guards the slots because an override can be installed on one thread while another resolves
// a folder.
std::array<std::string, 4> gOverrides;

std::string WithSlash(std::string path) {
  // Adds a slash only when one is missing, so "/a" becomes "/a/" and "/a/" stays as it is. An
  // empty path becomes "/".
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// The in-process override comes first, then the environment variable. An environment variable that
// is set but empty counts as unset. Returns "" when neither applies, which callers read as "use
// the default".
std::string Override(TFolderKind kind, const char* envName) {
  {
    std::lock_guard<std::mutex> guard(gOverrideLock);
    const std::string& o = gOverrides[static_cast<size_t>(kind)];
    // Returns from inside the guarded block, so the lock is not held while getenv runs.
    if (!o.empty()) return WithSlash(o);
  }
  if (const char* env = std::getenv(envName); env && *env) return WithSlash(env);
  return {};
}

std::string Home() {
  const char* h = std::getenv("HOME");
  // Falls back to /tmp when HOME is unset or empty, so the XDG defaults below still form absolute
  // paths.
  return h && *h ? std::string(h) : std::string("/tmp");
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string Ensure(std::string folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);  // failures are silent: the path is returned all the same
  return folder;
}

std::string ExecutablePath() {
  std::error_code ec;
  // Linux symlink to the running binary. Any read error gives an empty string, which callers treat
  // as "unknown".
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// An XDG variable, when set and non-empty, is used as given. Otherwise the home-based default is
// used. WithSlash lets callers append a name directly.
std::string CommonDocumentsRoot() { return WithSlash(EnvOr("XDG_DATA_HOME", Home() + "/.local/share")); }
std::string CommonAppDataRoot() { return WithSlash(EnvOr("XDG_CONFIG_HOME", Home() + "/.config")); }
std::string PersonalRoot() { return WithSlash(EnvOr("XDG_DOCUMENTS_DIR", Home() + "/Documents")); }

bool IsExecutableFile(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::string FindInPath(const std::string& name) {
  // A name containing a slash is a path. It is checked as given and never searched for in PATH.
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  const std::string path = EnvOr("PATH", "/usr/bin:/bin");
  size_t start = 0;
  // Using "<=" lets the last entry be read. With PATH "/usr/bin:", the second pass has start 9
  // equal to the size, gives an empty dir that is skipped, and then start 10 ends the loop.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    // Empty PATH entries are skipped rather than taken as the current directory.
    if (!dir.empty()) {
      std::string candidate = WithSlash(dir) + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// Spawns argv[0] with the argument vector; returns the child's pid or -1.
pid_t Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  // The pointers point into argv's strings, so argv must outlive the posix_spawn call. The exec
  // interface needs non-const char*, but the strings are not written through these pointers.
  for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must already be a usable path (callers pass
  // FindInPath results). argv must not be empty.
  if (posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return -1;
  return pid;
}

// Reaps a child we do not wait for, so it leaves no zombie.
void ReapLater(pid_t pid) {
  std::thread([pid] {
    int status;
    // Blocks on a detached thread until the child ends. It retries only when a signal interrupts
    // the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Atomic, so SendKeyStroke can read it while InstallKeyStrokeSink swaps it on another thread.
std::atomic<IKeyStrokeSink*> gKeySink{nullptr};

// Returns the previous sink, so the scope can put it back when it ends.
IKeyStrokeSink* ExchangeKeyStrokeSink(IKeyStrokeSink* sink) noexcept { return gKeySink.exchange(sink); }

template <TFolderKind Kind>
std::string ExchangeFolderOverride(std::string path) noexcept {
  std::lock_guard<std::mutex> guard(gOverrideLock);
  return std::exchange(gOverrides[static_cast<size_t>(Kind)], std::move(path));
}

}  // namespace

TScopedInstall<std::string> InstallFolderOverride(TFolderKind kind, std::string path) {
  TScopedInstall<std::string>::TExchange exchange = nullptr;
  // Maps the runtime kind onto the matching instantiation. A value outside the four kinds leaves
  // exchange null.
  switch (kind) {
    case TFolderKind::ProgramFolder: exchange = &ExchangeFolderOverride<TFolderKind::ProgramFolder>; break;
    case TFolderKind::DataFolder: exchange = &ExchangeFolderOverride<TFolderKind::DataFolder>; break;
    case TFolderKind::CommonDataFolder: exchange = &ExchangeFolderOverride<TFolderKind::CommonDataFolder>; break;
    case TFolderKind::PersonalFolder: exchange = &ExchangeFolderOverride<TFolderKind::PersonalFolder>; break;
  }
  return TScopedInstall<std::string>(exchange, std::move(path));
}

std::string ProgramFolder() {
  if (std::string o = Override(TFolderKind::ProgramFolder, "KALVOR_PROGRAM_DIR"); !o.empty()) return o;
  const std::string exe = ExecutablePath();
  // "./" when the executable's path cannot be read.
  return exe.empty() ? std::string("./") : WithSlash(fs::path(exe).parent_path().string());
}

std::string ProgramFileName() {
  const std::string exe = ExecutablePath();
  return exe.empty() ? std::string() : fs::path(exe).filename().string();
}

std::string GetAppName() {
  // The product family's executables and the application names that name their data folders.
  static constexpr std::pair<std::string_view, std::string_view> kApps[] = {
      {"KVMAIN", "Kalvor"},
  };
  const std::string file = ProgramFileName();
  // Upper-casing makes the table match case-insensitive, so "kvmain" matches too.
  const std::string upper = UpperCaseAscii(file);
  for (const auto& [exe, app] : kApps)
    if (upper == exe) return std::string(app);
  // Unlisted executables use their name without extension, so "tool.bin" gives "tool".
  return fs::path(file).stem().string();
}

std::string AppDocumentsFolder() {
  if (std::string o = Override(TFolderKind::DataFolder, "KALVOR_DATA_DIR"); !o.empty()) return Ensure(o);
  return Ensure(CommonDocumentsRoot() + GetAppName() + "/");
}

std::string AppCommonDataFolder() {
  if (std::string o = Override(TFolderKind::CommonDataFolder, "KALVOR_COMMON_DIR"); !o.empty()) return Ensure(o);
  return Ensure(CommonAppDataRoot() + GetAppName() + "/");
}

std::string AppPersonalFolder() {
  if (std::string o = Override(TFolderKind::PersonalFolder, "KALVOR_PERSONAL_DIR"); !o.empty()) return Ensure(o);
  return Ensure(PersonalRoot() + GetAppName() + "/");
}

std::string CommonDocumentsSubfolder(std::string_view name) {
  return Ensure(CommonDocumentsRoot() + std::string(name) + "/");
}

std::string CommonAppDataSubfolder(std::string_view name, bool dontCreate) {
  std::string folder = CommonAppDataRoot() + std::string(name) + "/";
  // With dontCreate, returns the path without touching the file system.
  return dontCreate ? folder : Ensure(folder);
}

std::string PersonalSubfolder(std::string_view name) { return Ensure(PersonalRoot() + std::string(name) + "/"); }

void MoveFilesIfMissing(std::string_view sourceFolder, std::string_view targetFolder, std::string_view names,
                        bool onlyIfMissing) {
  size_t start = 0;
  while (start <= names.size()) {
    // Splits on commas. "a,,b" and a trailing comma give empty names, which are skipped.
    size_t end = names.find(',', start);
    if (end == std::string_view::npos) end = names.size();
    const std::string name(names.substr(start, end - start));
    start = end + 1;
    if (name.empty()) continue;
    // Joined without a separator, so sourceFolder and targetFolder must end with "/".
    const fs::path source = std::string(sourceFolder) + name, target = std::string(targetFolder) + name;
    std::error_code ec;
    // An error from exists counts as "absent", which skips the name or lets the move go ahead.
    if (!fs::exists(source, ec) || (onlyIfMissing && fs::exists(target, ec))) continue;
    // Tries rename first. When it fails (for example across file systems), copies with overwrite
    // and removes the source only if the copy succeeded.
    fs::rename(source, target, ec);
    if (ec) {
      ec.clear();
      if (fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec)) fs::remove(source, ec);
    }
  }
}

std::string GetErrorString(int code) {
  char buf[256];
  // GNU strerror_r returns the text (it may not use buf).
  const char* text = strerror_r(code, buf, sizeof buf);
  // Reports the code and the current errno when no text comes back.
  if (!text) return "Error in GetErrorString(" + std::to_string(code) + ") : " + std::to_string(errno);
  return text;
}

std::string GetLastErrorString() { return GetErrorString(errno); }

bool RunElevated(const std::string& file, const std::vector<std::string>& args, uint32_t timeoutMs, bool wait) {
  const std::string program = FindInPath(file);
  if (program.empty()) return false;
  std::vector<std::string> argv;
  const std::string folder = fs::path(program).parent_path().string();
  // The helper is used only when not running as root and the program's folder is not writable.
  // When pkexec is not found, the program starts directly.
  if (::geteuid() != 0 && ::access(folder.c_str(), W_OK) != 0) {
    if (std::string helper = FindInPath("pkexec"); !helper.empty()) argv.push_back(helper);
  }
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = Spawn(argv);
  if (pid < 0) return false;
  if (!wait) {
    ReapLater(pid);
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // Ends when the child has been reaped, or when waitpid fails for any reason other than a
    // signal. The result reports a successful start, not the child's exit status.
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      // On timeout the child keeps running and is reaped in the background.
      ReapLater(pid);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  // Each pass skips blanks, then reads one argument. A double quote toggles quoting and is
  // dropped, and there are no escapes, so x"a b"y gives "xa by".
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"') {
        quoted = !quoted;
      } else if ((c == ' ' || c == '\t') && !quoted) {
        break;
      } else {
        arg += c;
      }
    }
    // Pushed even when empty, so "" yields one empty argument.
    out.push_back(std::move(arg));
  }
  return out;
}

void OpenURL(const std::string& url) {
  const std::string opener = FindInPath("xdg-open");
  if (opener.empty()) return;
  const pid_t pid = Spawn({opener, url});
  // Reaped in the background, so the call returns without waiting for the opener.
  if (pid > 0) ReapLater(pid);
}

bool RunningInIDE() {
  std::error_code ec;
  // Reads the parent's executable through /proc. An error, such as a parent that has already
  // exited, gives false.
  const fs::path parent = fs::read_symlink("/proc/" + std::to_string(::getppid()) + "/exe", ec);
  return !ec && UpperCaseAscii(parent.filename().string()).find("QTCREATOR") != std::string::npos;
}

TScopedInstall<IKeyStrokeSink*> InstallKeyStrokeSink(IKeyStrokeSink* sink) {
  return TScopedInstall<IKeyStrokeSink*>(&ExchangeKeyStrokeSink, sink);
}

void SendKeyStroke(uint16_t key, uint8_t shift, bool extended) {
  // Loaded once, so a single sink receives the whole press-and-release sequence even if another
  // sink is installed meanwhile.
  IKeyStrokeSink* sink = gKeySink.load();
  if (!sink) return;
  // Modifiers go down in the order Ctrl, Shift, Alt and come up in reverse. For example,
  // Ctrl+Shift+Tab is Ctrl down, Shift down, Tab down and up, Shift up, Ctrl up.
  if (shift & ssCtrl) sink->KeyDown(VK_CONTROL, false);
  if (shift & ssShift) sink->KeyDown(VK_SHIFT, false);
  if (shift & ssAlt) sink->KeyDown(VK_MENU, false);
  sink->KeyDown(key, extended);
  sink->KeyUp(key, extended);
  if (shift & ssAlt) sink->KeyUp(VK_MENU, false);
  if (shift & ssShift) sink->KeyUp(VK_SHIFT, false);
  if (shift & ssCtrl) sink->KeyUp(VK_CONTROL, false);
}

}  // namespace kv::VXLib
