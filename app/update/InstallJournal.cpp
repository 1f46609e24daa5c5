// The program's side of the updater's files (InstallJournal.h).
#include "app/update/InstallJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace kv {

namespace {

constexpr const char* kJournalHeader = "KALVOR-INSTALL-JOURNAL 1";
constexpr off_t kMaxResult = 64 * 1024;
constexpr off_t kMaxJournal = 16 << 20;

// One line of the journal: 'M' a folder made, 'P' a file put in place (Existed: it replaced one), 'D' a
// file removed.
struct TJournalLine {
  char Kind = 'P';
  bool Existed = false;
  std::string Path;
};

[[noreturn]] void Fail(const std::string& path, int error) {
  throw EInstallJournalError(kInstallRecoveryError + path + ": " + std::strerror(error));
}

bool Present(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool EndsWith(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// A relative path of plain names joined by '/', none of them the journal's own.
bool PlainJournalPath(const std::string& path) {
  size_t start = 0;
  while (true) {
    const size_t end = path.find('/', start);
    const std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (name.empty() || name == "." || name == ".." || name == kInstallJournalName ||
        name == kInstallJournalTempName || EndsWith(name, kStagedFileSuffix) || EndsWith(name, kBackupFileSuffix))
      return false;
    for (const char c : name)
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// "folder/." + name + suffix beside path.
std::string Beside(const std::string& root, const std::string& path, const char* suffix) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  return root + folder + "." + path.substr(folder.size()) + suffix;
}

// The whole of a regular file of at most cap bytes, never through a link; false when it is missing.
bool ReadSmallFile(const std::string& path, off_t cap, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    Fail(path, errno);
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= cap;
  text.assign(ok ? static_cast<size_t>(st.st_size) : 0, '\0');
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
    ok = got > 0;
    if (ok) done += static_cast<size_t>(got);
  }
  ::close(fd);
  if (!ok) throw EInstallJournalError(kInstallRecoveryError + path + ": plik uszkodzony");
  return true;
}

// The journal's lines; false when there is no journal. A damaged one raises.
bool ReadJournal(const std::string& root, bool& committed, std::vector<TJournalLine>& lines) {
  const std::string path = root + kInstallJournalName;
  std::string text;
  if (!ReadSmallFile(path, kMaxJournal, text)) return false;
  std::vector<std::string> raw;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    raw.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const auto damaged = [&path]() { throw EInstallJournalError(kInstallRecoveryError + path + ": plik uszkodzony"); };
  if (start != text.size() || raw.size() < 3 || raw[0] != kJournalHeader) damaged();
  if (raw[1] != "state commit" && raw[1] != "state prepare") damaged();
  committed = raw[1] == "state commit";
  for (size_t i = 2; i + 1 < raw.size(); ++i) {
    const std::string& line = raw[i];
    TJournalLine entry;
    entry.Kind = line.empty() ? '?' : line[0];
    size_t from = 2;
    if (entry.Kind == 'P') {
      if (line.size() < 4 || (line[2] != '0' && line[2] != '1') || line[3] != ' ') damaged();
      entry.Existed = line[2] == '1';
      from = 4;
    } else if (entry.Kind != 'M' && entry.Kind != 'D') {
      damaged();
    }
    if (line.size() < from || line[1] != ' ') damaged();
    entry.Path = line.substr(from);
    if (!PlainJournalPath(entry.Path)) damaged();
    lines.push_back(std::move(entry));
  }
  if (raw.back() != "end " + std::to_string(lines.size())) damaged();
  return true;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail(folder, errno);
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  ::close(fd);
  if (!ok) Fail(folder, error);
}

void SyncFolders(const std::string& root, const std::vector<TJournalLine>& lines) {
  std::set<std::string> folders{root};
  for (const TJournalLine& line : lines) {
    const size_t slash = line.Path.rfind('/');
    if (slash != std::string::npos) folders.insert(root + line.Path.substr(0, slash + 1));
  }
  for (const std::string& folder : folders)
    if (Present(folder)) SyncFolder(folder);
}

// The renames the updater had not made yet: the old file kept as its backup, the staged file put in place,
// a removed file moved to its backup.
void RollForward(const std::string& root, const std::vector<TJournalLine>& lines) {
  for (const TJournalLine& line : lines) {
    const std::string target = root + line.Path;
    const std::string backup = Beside(root, line.Path, kBackupFileSuffix);
    if (line.Kind == 'P') {
      const std::string staged = Beside(root, line.Path, kStagedFileSuffix);
      if (!Present(staged)) continue;
      if (line.Existed && !Present(backup) && Present(target) && ::link(target.c_str(), backup.c_str()) != 0 &&
          ::rename(target.c_str(), backup.c_str()) != 0)
        Fail(backup, errno);
      if (::rename(staged.c_str(), target.c_str()) != 0) Fail(target, errno);
    } else if (line.Kind == 'D' && Present(target) && !Present(backup)) {
      if (::rename(target.c_str(), backup.c_str()) != 0) Fail(target, errno);
    }
  }
}

// Every line undone, latest first: staged files removed, backups back in place, files put where none was
// removed (after the commit), folders made removed when empty. The first failure raises at the end.
void RollBack(const std::string& root, const std::vector<TJournalLine>& lines, bool committed) {
  std::string failed;
  int error = 0;
  const auto attempt = [&](bool ok, const std::string& path) {
    if (!ok && errno != ENOENT && failed.empty()) {
      failed = path;
      error = errno;
    }
  };
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string target = root + it->Path;
    if (it->Kind == 'M') {
      ::rmdir(target.c_str());
      continue;
    }
    if (it->Kind == 'P') {
      const std::string staged = Beside(root, it->Path, kStagedFileSuffix);
      if (Present(staged)) attempt(::unlink(staged.c_str()) == 0, staged);
      else if (committed && !it->Existed && Present(target)) attempt(::unlink(target.c_str()) == 0, target);
    }
    const std::string backup = Beside(root, it->Path, kBackupFileSuffix);
    if (Present(backup)) {
      attempt(::rename(backup.c_str(), target.c_str()) == 0, target);
      if (Present(backup)) attempt(::unlink(backup.c_str()) == 0, backup);
    }
  }
  if (!failed.empty()) Fail(failed, error);
}

void RemoveJournal(const std::string& root) {
  if (::unlink((root + kInstallJournalName).c_str()) != 0 && errno != ENOENT) Fail(root + kInstallJournalName, errno);
  SyncFolder(root);
}

TInstallRecovery Recover(const std::string& root) {
  if (::unlink((root + kInstallJournalTempName).c_str()) != 0 && errno != ENOENT)
    Fail(root + kInstallJournalTempName, errno);
  bool committed = false;
  std::vector<TJournalLine> lines;
  if (!ReadJournal(root, committed, lines)) return TInstallRecovery::None;
  if (committed) {
    try {
      RollForward(root, lines);
      SyncFolders(root, lines);
      for (const TJournalLine& line : lines) {
        const std::string backup = Beside(root, line.Path, kBackupFileSuffix);
        if (line.Kind != 'M' && Present(backup) && ::unlink(backup.c_str()) != 0) Fail(backup, errno);
      }
      RemoveJournal(root);
      return TInstallRecovery::Finished;
    } catch (const EInstallJournalError&) {
      // A rename that cannot be made: back to the old release from the backups.
    }
  }
  RollBack(root, lines, committed);
  SyncFolders(root, lines);
  RemoveJournal(root);
  return TInstallRecovery::RolledBack;
}

}  // namespace

void WriteRemoveList(const std::string& downloadFolder, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::string text;
  for (std::string path : paths) {
    for (char& c : path)
      if (c == '\\') c = '/';
    text += path + "\n";
  }
  std::string folder = downloadFolder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  const std::string name = folder + kRemoveListName;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw EOSError("Nie można zapisać pliku \"" + name + "\": " + std::strerror(errno), errno);
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    ok = put > 0;
    if (ok) done += static_cast<size_t>(put);
  }
  const int error = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok) throw EOSError("Nie można zapisać pliku \"" + name + "\": " + std::strerror(error), error);
}

TUpdaterResult TakeUpdaterResult(const std::string& downloadFolder) {
  std::string folder = downloadFolder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  const std::string name = folder + kUpdaterResultName;
  TUpdaterResult result;
  std::string text;
  try {
    if (!ReadSmallFile(name, kMaxResult, text)) return result;
  } catch (const EInstallJournalError&) {
    ::unlink(name.c_str());
    return result;
  }
  ::unlink(name.c_str());
  const size_t end = text.find('\n');
  const std::string head = text.substr(0, end);
  if (head.rfind("status ", 0) != 0) return result;
  try {
    result.Status = std::stoi(head.substr(7));
  } catch (const std::exception&) {
    return result;
  }
  result.Found = true;
  if (end != std::string::npos) result.Message = text.substr(end + 1);
  while (!result.Message.empty() && result.Message.back() == '\n') result.Message.pop_back();
  return result;
}

TInstallRecovery FinishInterruptedInstall(const std::string& programFolder) {
  std::string root = programFolder;
  if (root.empty() || root.back() != '/') root += '/';
  if (!Present(root + kInstallJournalName) && !Present(root + kInstallJournalTempName)) return TInstallRecovery::None;
  // The updater's lock: while it holds the folder, the install is its own to finish.
  const int lock = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0) Fail(root, errno);
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(lock);
    if (error == EWOULDBLOCK) return TInstallRecovery::Busy;
    Fail(root, error);
  }
  struct TUnlock {
    int Fd;
    ~TUnlock() { ::close(Fd); }
  } unlock{lock};
  return Recover(root);
}

}  // namespace kv
