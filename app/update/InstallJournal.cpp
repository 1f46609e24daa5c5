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

enum class TJournalState { Prepare, Commit, Rollback };

// The failures inside a recovery carry their cause only ("<path>: <error>"); FinishInterruptedInstall
// puts kInstallRecoveryError in front once.
[[noreturn]] void Fail(const std::string& path, int error) {
  throw EInstallJournalError(path + ": " + std::strerror(error));
}

// The file operations of a recovery, each asked of the step hook first: the answer of the system call,
// or -1 with errno set to the error the hook chose.
class TFiles {
 public:
  explicit TFiles(const TInstallStepHook& hook) : FHook(hook) {}
  int Open(const std::string& path, int flags, mode_t mode = 0) const {
    return Ask(TInstallFileOp::Open, path) ? -1 : ::open(path.c_str(), flags, mode);
  }
  ssize_t Write(int fd, const char* data, size_t size, const std::string& path) const {
    return Ask(TInstallFileOp::Write, path) ? -1 : ::write(fd, data, size);
  }
  // Syncs a file, or (fd -1) opens and syncs a folder.
  void Sync(int fd, const std::string& path) const {
    if (Ask(TInstallFileOp::Sync, path)) Fail(path, errno);
    const int own = fd < 0 ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : fd;
    if (own < 0) Fail(path, errno);
    const bool ok = ::fsync(own) == 0 || (fd < 0 && errno == EINVAL);
    const int error = errno;
    if (fd < 0) ::close(own);
    if (!ok) Fail(path, error);
  }
  int Link(const std::string& from, const std::string& to) const {
    return Ask(TInstallFileOp::Link, from) ? -1 : ::link(from.c_str(), to.c_str());
  }
  int Rename(const std::string& from, const std::string& to) const {
    return Ask(TInstallFileOp::Rename, from) ? -1 : ::rename(from.c_str(), to.c_str());
  }
  int Unlink(const std::string& path) const {
    return Ask(TInstallFileOp::Unlink, path) ? -1 : ::unlink(path.c_str());
  }
  int RemoveFolder(const std::string& path) const {
    return Ask(TInstallFileOp::RemoveFolder, path) ? -1 : ::rmdir(path.c_str());
  }

 private:
  bool Ask(TInstallFileOp op, const std::string& path) const {
    const int error = FHook ? FHook(op, path) : 0;
    if (error != 0) errno = error;
    return error != 0;
  }
  const TInstallStepHook& FHook;
};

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

// The whole of a regular file of at most cap bytes, never through a link; false when it is missing. A file
// that cannot be opened or read raises with its cause; one that is no regular file, too large or shorter
// than it said raises with why.
bool ReadSmallFile(const TFiles& files, const std::string& path, off_t cap, const char* why, std::string& text) {
  if (!Present(path) && errno == ENOENT) return false;
  const int fd = files.Open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    if (errno == ELOOP) throw EInstallJournalError(path + ": " + why);
    Fail(path, errno);
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= cap;
  text.assign(ok ? static_cast<size_t>(st.st_size) : 0, '\0');
  int error = 0;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    ok = got > 0;
    if (ok) done += static_cast<size_t>(got);
  }
  ::close(fd);
  if (error != 0) Fail(path, error);
  if (!ok) throw EInstallJournalError(path + ": " + why);
  return true;
}

// The journal's lines; false when there is no journal. A damaged one raises.
bool ReadJournal(const TFiles& files, const std::string& root, TJournalState& state, std::vector<TJournalLine>& lines) {
  const std::string path = root + kInstallJournalName;
  std::string text;
  if (!ReadSmallFile(files, path, kMaxJournal, kInstallJournalDamaged, text)) return false;
  std::vector<std::string> raw;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    raw.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const auto damaged = [&path]() { throw EInstallJournalError(path + ": " + kInstallJournalDamaged); };
  if (start != text.size() || raw.size() < 3 || raw[0] != kJournalHeader) damaged();
  if (raw[1] == "state commit") state = TJournalState::Commit;
  else if (raw[1] == "state rollback") state = TJournalState::Rollback;
  else if (raw[1] == "state prepare") state = TJournalState::Prepare;
  else damaged();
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

// Writes the journal in state "rollback" as the updater writes its journals: to the temporary name,
// synced, renamed over the journal, the folder synced.
void WriteRollbackJournal(const TFiles& files, const std::string& root, const std::vector<TJournalLine>& lines) {
  std::string text = std::string(kJournalHeader) + "\nstate rollback\n";
  for (const TJournalLine& line : lines)
    text += std::string(1, line.Kind) + (line.Kind == 'P' ? (line.Existed ? " 1 " : " 0 ") : " ") + line.Path + "\n";
  text += "end " + std::to_string(lines.size()) + "\n";
  const std::string temp = root + kInstallJournalTempName;
  const int fd = files.Open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) Fail(temp, errno);
  try {
    for (size_t done = 0; done < text.size();) {
      const ssize_t put = files.Write(fd, text.data() + done, text.size() - done, temp);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) Fail(temp, put < 0 ? errno : EIO);
      done += static_cast<size_t>(put);
    }
    files.Sync(fd, temp);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) Fail(temp, errno);
  if (files.Rename(temp, root + kInstallJournalName) != 0) Fail(root + kInstallJournalName, errno);
  files.Sync(-1, root);
}

void SyncFolders(const TFiles& files, const std::string& root, const std::vector<TJournalLine>& lines) {
  std::set<std::string> folders{root};
  for (const TJournalLine& line : lines) {
    const size_t slash = line.Path.rfind('/');
    if (slash != std::string::npos) folders.insert(root + line.Path.substr(0, slash + 1));
  }
  for (const std::string& folder : folders)
    if (Present(folder)) files.Sync(-1, folder);
}

// The renames the updater had not made yet: the old file kept as its backup, the staged file put in place,
// a removed file moved to its backup.
void RollForward(const TFiles& files, const std::string& root, const std::vector<TJournalLine>& lines) {
  for (const TJournalLine& line : lines) {
    const std::string target = root + line.Path;
    const std::string backup = Beside(root, line.Path, kBackupFileSuffix);
    if (line.Kind == 'P') {
      const std::string staged = Beside(root, line.Path, kStagedFileSuffix);
      if (!Present(staged)) continue;
      if (line.Existed && !Present(backup) && Present(target) && files.Link(target, backup) != 0) {
        if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) Fail(backup, errno);
        if (files.Rename(target, backup) != 0) Fail(backup, errno);
      }
      if (files.Rename(staged, target) != 0) Fail(target, errno);
    } else if (line.Kind == 'D' && Present(target) && !Present(backup)) {
      if (files.Rename(target, backup) != 0) Fail(target, errno);
    }
  }
}

// Whether every file the install replaces or removes can still be put back: its staged file is not
// renamed yet, or its old file is kept. False once the clean-up has begun.
bool OldFilesKept(const std::string& root, const std::vector<TJournalLine>& lines) {
  for (const TJournalLine& line : lines) {
    const bool kept = Present(Beside(root, line.Path, kBackupFileSuffix));
    if (line.Kind == 'P' && line.Existed && !kept && !Present(Beside(root, line.Path, kStagedFileSuffix)))
      return false;
    if (line.Kind == 'D' && !kept && !Present(root + line.Path)) return false;
  }
  return true;
}

// Every line undone, latest first: staged files removed, backups back in place, files put where none was
// (after the commit) removed, folders made removed when empty. A backup is removed only once its target is
// back in place (a hard link of the target itself, which the rename leaves). The first failure raises at
// the end.
void RollBack(const TFiles& files, const std::string& root, const std::vector<TJournalLine>& lines, bool committed) {
  std::string failed;
  int error = 0;
  const auto attempt = [&](bool ok, const std::string& path) {
    if (!ok && errno != ENOENT && failed.empty()) {
      failed = path;
      error = errno;
    }
    return ok;
  };
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string target = root + it->Path;
    if (it->Kind == 'M') {
      if (Present(target) && files.RemoveFolder(target) != 0 && errno != ENOTEMPTY && errno != EEXIST)
        attempt(false, target);
      continue;
    }
    if (it->Kind == 'P') {
      const std::string staged = Beside(root, it->Path, kStagedFileSuffix);
      if (Present(staged)) attempt(files.Unlink(staged) == 0, staged);
      else if (committed && !it->Existed && Present(target)) attempt(files.Unlink(target) == 0, target);
    }
    const std::string backup = Beside(root, it->Path, kBackupFileSuffix);
    if (Present(backup) && attempt(files.Rename(backup, target) == 0, target) && Present(backup))
      attempt(files.Unlink(backup) == 0, backup);
  }
  if (!failed.empty()) Fail(failed, error);
}

void RemoveBackups(const TFiles& files, const std::string& root, const std::vector<TJournalLine>& lines) {
  for (const TJournalLine& line : lines) {
    const std::string backup = Beside(root, line.Path, kBackupFileSuffix);
    if (line.Kind != 'M' && Present(backup) && files.Unlink(backup) != 0 && errno != ENOENT) Fail(backup, errno);
  }
}

// Removes the journal and a temporary one left beside it.
void RemoveJournal(const TFiles& files, const std::string& root) {
  for (const char* name : {kInstallJournalTempName, kInstallJournalName}) {
    const std::string path = root + name;
    if (Present(path) && files.Unlink(path) != 0 && errno != ENOENT) Fail(path, errno);
  }
  files.Sync(-1, root);
}

void Undo(const TFiles& files, const std::string& root, const std::vector<TJournalLine>& lines, bool committed) {
  RollBack(files, root, lines, committed);
  SyncFolders(files, root, lines);
  RemoveJournal(files, root);
}

TInstallRecoveryResult Recover(const TFiles& files, const std::string& root) {
  const std::string temp = root + kInstallJournalTempName;
  if (Present(temp) && files.Unlink(temp) != 0 && errno != ENOENT) Fail(temp, errno);
  TJournalState state = TJournalState::Prepare;
  std::vector<TJournalLine> lines;
  if (!ReadJournal(files, root, state, lines)) return {TInstallRecovery::None, {}};
  if (state != TJournalState::Commit) {
    Undo(files, root, lines, state == TJournalState::Rollback);
    return {TInstallRecovery::RolledBack, {}};
  }
  try {
    RollForward(files, root, lines);
    SyncFolders(files, root, lines);
  } catch (const EInstallJournalError& e) {
    // Undone only while every old file is kept: the sync of renames made before the clean-up began is
    // the clean-up's failure. The journal says rollback first, so a rollback stopped half-way goes on
    // at the next start; when it cannot say so, it still says commit and the next start finishes it.
    if (!OldFilesKept(root, lines)) return {TInstallRecovery::Finished, kInstallCleanUpFailed + std::string(e.what())};
    try {
      WriteRollbackJournal(files, root, lines);
      Undo(files, root, lines, true);
    } catch (const EInstallJournalError& undo) {
      throw EInstallJournalError(std::string(e.what()) + "\n" + undo.what());
    }
    return {TInstallRecovery::RolledBack, kInstallRecoveryError + std::string(e.what()) + "\n" + kInstallRolledBack};
  }
  try {
    RemoveBackups(files, root, lines);
    RemoveJournal(files, root);
  } catch (const EInstallJournalError& e) {
    return {TInstallRecovery::Finished, kInstallCleanUpFailed + std::string(e.what())};
  }
  return {TInstallRecovery::Finished, {}};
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
    const TInstallStepHook none;
    if (!ReadSmallFile(TFiles(none), name, kMaxResult, "plik uszkodzony", text)) return result;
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

TInstallRecoveryResult FinishInterruptedInstall(const std::string& programFolder, const TInstallStepHook& step) {
  std::string root = programFolder;
  if (root.empty() || root.back() != '/') root += '/';
  if (!Present(root + kInstallJournalName) && !Present(root + kInstallJournalTempName)) return {};
  // The updater's lock: while it holds the folder, the install is its own to finish.
  const int lock = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0) throw EInstallJournalError(kInstallRecoveryError + root + ": " + std::strerror(errno));
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(lock);
    if (error == EWOULDBLOCK) return {TInstallRecovery::Busy, {}};
    throw EInstallJournalError(kInstallRecoveryError + root + ": " + std::strerror(error));
  }
  struct TUnlock {
    int Fd;
    ~TUnlock() { ::close(Fd); }
  } unlock{lock};
  try {
    return Recover(TFiles(step), root);
  } catch (const EInstallJournalError& e) {
    throw EInstallJournalError(kInstallRecoveryError + std::string(e.what()));
  }
}

}  // namespace kv
