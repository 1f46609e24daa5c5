// The updater's journaled install (UlvendorInstall.h).
#include "updater/UlvendorInstall.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "updater/UlvendorCore.h"

namespace ulv {

namespace {

using TKind = TInstallEntry::TKind;

constexpr const char* kJournalHeader = "KALVOR-INSTALL-JOURNAL 1";
constexpr off_t kMaxRemoveList = 1 << 20;
constexpr off_t kMaxJournal = 16 << 20;

[[noreturn]] void Fail(const std::string& path, int error) {
  throw UpdaterError(path + ": " + std::strerror(error));
}

[[noreturn]] void Refuse(const std::string& path, const char* why) { throw UpdaterError(path + ": " + why); }

// What a damaged journal says after its name: nothing is changed, and what the user can do.
constexpr const char* kDamagedJournal =
    "uszkodzony dziennik instalacji. Katalog programu pozostawiono bez zmian; poprzednie wersje zastąpionych "
    "plików leżą obok nich jako \".<nazwa>.ulv-old\", nowe jako \".<nazwa>.ulv-new\". Jeśli program działa "
    "poprawnie, usuń ten plik dziennika, aby można było go aktualizować; w przeciwnym razie zainstaluj program "
    "ponownie.";

// The file operations of planning, an install and a recovery, each asked of the step hook first: the
// answer of the system call, or -1 with errno set to the error the hook chose.
class TFiles {
 public:
  explicit TFiles(const TStepHook& hook) : FHook(hook) {}
  int Open(const std::string& path, int flags, mode_t mode = 0) const {
    return Ask(TFileOp::Open, path) ? -1 : ::open(path.c_str(), flags, mode);
  }
  ssize_t Write(int fd, const char* data, size_t size, const std::string& path) const {
    return Ask(TFileOp::Write, path) ? -1 : ::write(fd, data, size);
  }
  int Sync(int fd, const std::string& path) const { return Ask(TFileOp::Sync, path) ? -1 : ::fsync(fd); }
  // Asks for the sync of a folder, which SyncFolder then opens and syncs.
  bool SyncFolder(const std::string& folder) const { return !Ask(TFileOp::Sync, folder); }
  int Link(const std::string& from, const std::string& to) const {
    return Ask(TFileOp::Link, from) ? -1 : ::link(from.c_str(), to.c_str());
  }
  int Rename(const std::string& from, const std::string& to) const {
    return Ask(TFileOp::Rename, from) ? -1 : ::rename(from.c_str(), to.c_str());
  }
  int Unlink(const std::string& path) const { return Ask(TFileOp::Unlink, path) ? -1 : ::unlink(path.c_str()); }
  int MakeFolder(const std::string& path) const {
    return Ask(TFileOp::MakeFolder, path) ? -1 : ::mkdir(path.c_str(), 0755);
  }
  int RemoveFolder(const std::string& path) const {
    return Ask(TFileOp::RemoveFolder, path) ? -1 : ::rmdir(path.c_str());
  }
  DIR* List(const std::string& folder) const { return Ask(TFileOp::List, folder) ? nullptr : ::opendir(folder.c_str()); }

 private:
  // True (errno set) when the hook fails the operation.
  bool Ask(TFileOp op, const std::string& path) const {
    const int error = FHook ? FHook(op, path) : 0;
    if (error != 0) errno = error;
    return error != 0;
  }
  const TStepHook& FHook;
};

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// The entries of a folder, sorted, without "." and "..". A folder that cannot be listed raises: a release
// read in part is never installed.
std::vector<std::string> List(const TFiles& files, std::string folder) {
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::vector<std::string> names;
  DIR* dir = files.List(folder);
  if (!dir) Fail(folder, errno);
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) Fail(folder, error);
  std::sort(names.begin(), names.end());
  return names;
}

// Whether lstat finds path; st receives what it found.
bool Exists(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }
bool Exists(const std::string& path) {
  struct stat st {};
  return Exists(path, st);
}

// Exists for planning: a path that cannot be looked at (other than missing) raises.
bool Found(const std::string& path, struct stat& st) {
  if (Exists(path, st)) return true;
  if (errno != ENOENT) Fail(path, errno);
  return false;
}

// A name the install may write: not ".", "..", empty, no separator or control character, and none of the
// updater's own names.
bool PlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return name != kJournalName && name != kJournalTempName && !EndsWith(name, kStagedSuffix) &&
         !EndsWith(name, kBackupSuffix);
}

// A relative path of plain names joined by '/'.
bool PlainPath(const std::string& path) {
  size_t start = 0;
  while (true) {
    const size_t end = path.find('/', start);
    if (!PlainName(path.substr(start, end == std::string::npos ? std::string::npos : end - start))) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StagedPath(const std::string& root, const std::string& path) {
  return root + FolderOf(path) + "." + NameOf(path) + kStagedSuffix;
}

std::string BackupPath(const std::string& root, const std::string& path) {
  return root + FolderOf(path) + "." + NameOf(path) + kBackupSuffix;
}

// Every folder on the way from root to path's folder is a real folder (no link); a missing one is fine.
void CheckFolders(const std::string& root, const std::string& path) {
  std::string at = root;
  size_t start = 0;
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
    at += path.substr(start, slash - start);
    struct stat st {};
    if (Found(at, st) && !S_ISDIR(st.st_mode)) Refuse(at, "nie jest katalogiem");
    at += '/';
    start = slash + 1;
  }
}

void WriteAll(const TFiles& files, int fd, const char* data, size_t size, const std::string& path) {
  for (size_t done = 0; done < size;) {
    const ssize_t put = files.Write(fd, data + done, size - done, path);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Fail(path, put < 0 ? errno : EIO);
    done += static_cast<size_t>(put);
  }
}

// A descriptor closed on every path.
struct TFd {
  int Fd;
  explicit TFd(int fd) : Fd(fd) {}
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  // Closes now and reports a failure of the close.
  void Close(const std::string& path) {
    const int fd = Fd;
    Fd = -1;
    if (::close(fd) != 0) Fail(path, errno);
  }
};

// The whole of a regular file of at most cap bytes, never read through a link; false when it is missing.
// A file that cannot be opened raises with its cause; anything else refuses it with why.
bool ReadSmallFile(const TFiles& files, const std::string& path, off_t cap, const char* why, std::string& text) {
  struct stat st {};
  if (!Exists(path, st) && errno == ENOENT) return false;
  TFd fd(files.Open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Fd < 0) {
    if (errno == ENOENT) return false;
    if (errno == ELOOP) Refuse(path, why);
    Fail(path, errno);
  }
  if (::fstat(fd.Fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > cap) Refuse(path, why);
  text.assign(static_cast<size_t>(st.st_size), '\0');
  for (size_t done = 0; done < text.size();) {
    const ssize_t got = ::read(fd.Fd, text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(path, errno);
    if (got == 0) Refuse(path, why);
    done += static_cast<size_t>(got);
  }
  return true;
}

void SyncFolder(const TFiles& files, const std::string& folder) {
  if (!files.SyncFolder(folder)) Fail(folder, errno);
  TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Fd < 0) Fail(folder, errno);
  if (::fsync(fd.Fd) != 0 && errno != EINVAL) Fail(folder, errno);
}

// The folders that hold the plan's entries, the program folder first.
std::vector<std::string> FoldersOf(const std::string& root, const std::vector<TInstallEntry>& entries) {
  std::set<std::string> folders{root};
  for (const TInstallEntry& e : entries) folders.insert(root + FolderOf(e.Path));
  return {folders.begin(), folders.end()};
}

void SyncFolders(const TFiles& files, const std::string& root, const std::vector<TInstallEntry>& entries) {
  for (const std::string& folder : FoldersOf(root, entries))
    if (Exists(folder)) SyncFolder(files, folder);
}

// ---- The journal ---------------------------------------------------------------------------------------------

enum class TState { Prepare, Commit, Rollback };

struct TJournal {
  TState State = TState::Prepare;
  std::vector<TInstallEntry> Entries;
};

const char* StateName(TState state) {
  switch (state) {
    case TState::Prepare: return "prepare";
    case TState::Commit: return "commit";
    case TState::Rollback: return "rollback";
  }
  return "";
}

// Writes the journal in state; replaced is set once it has been renamed over the journal (its folder's
// sync may fail after that).
void WriteJournal(const TFiles& files, const std::string& root, TState state,
                  const std::vector<TInstallEntry>& entries, bool* replaced = nullptr) {
  std::string text = std::string(kJournalHeader) + "\nstate " + StateName(state) + "\n";
  for (const TInstallEntry& e : entries) {
    switch (e.Kind) {
      case TKind::Folder: text += "M " + e.Path + "\n"; break;
      case TKind::Put: text += std::string("P ") + (e.Existed ? "1 " : "0 ") + e.Path + "\n"; break;
      case TKind::Remove: text += "D " + e.Path + "\n"; break;
    }
  }
  text += "end " + std::to_string(entries.size()) + "\n";
  const std::string temp = root + kJournalTempName;
  TFd fd(files.Open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.Fd < 0) Fail(temp, errno);
  WriteAll(files, fd.Fd, text.data(), text.size(), temp);
  if (files.Sync(fd.Fd, temp) != 0) Fail(temp, errno);
  fd.Close(temp);
  if (files.Rename(temp, root + kJournalName) != 0) Fail(root + kJournalName, errno);
  if (replaced) *replaced = true;
  SyncFolder(files, root);
}

// Removes the journal and a temporary one left beside it.
void RemoveJournal(const TFiles& files, const std::string& root) {
  for (const char* name : {kJournalTempName, kJournalName}) {
    const std::string path = root + name;
    if (Exists(path) && files.Unlink(path) != 0 && errno != ENOENT) Fail(path, errno);
  }
  SyncFolder(files, root);
}

// The journal of root, or nothing when there is none. Raises UpdaterError when it cannot be read or is
// damaged.
bool ReadJournal(const TFiles& files, const std::string& root, TJournal& journal) {
  const std::string path = root + kJournalName;
  std::string text;
  if (!ReadSmallFile(files, path, kMaxJournal, kDamagedJournal, text)) return false;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const auto damaged = [&path] { Refuse(path, kDamagedJournal); };
  if (start != text.size() || lines.size() < 3 || lines[0] != kJournalHeader) damaged();
  if (lines[1] == "state commit") journal.State = TState::Commit;
  else if (lines[1] == "state rollback") journal.State = TState::Rollback;
  else if (lines[1] != "state prepare") damaged();
  for (size_t i = 2; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    TInstallEntry e;
    if (line.rfind("M ", 0) == 0) {
      e.Kind = TKind::Folder;
      e.Path = line.substr(2);
    } else if (line.rfind("P 0 ", 0) == 0 || line.rfind("P 1 ", 0) == 0) {
      e.Kind = TKind::Put;
      e.Existed = line[2] == '1';
      e.Path = line.substr(4);
    } else if (line.rfind("D ", 0) == 0) {
      e.Kind = TKind::Remove;
      e.Path = line.substr(2);
    } else {
      damaged();
    }
    if (!PlainPath(e.Path)) damaged();
    journal.Entries.push_back(std::move(e));
  }
  if (lines.back() != "end " + std::to_string(journal.Entries.size())) damaged();
  return true;
}

// ---- Staging, the renames and their undoing ----------------------------------------------------------------

// Copies the entry's source to its staged name: the mode of the file it replaces (a new file keeps the
// source's), the source's dates, synced.
void Stage(const TFiles& files, const std::string& root, const TInstallEntry& e) {
  const std::string target = root + e.Path;
  const std::string staged = StagedPath(root, e.Path);
  TFd in(files.Open(e.Source, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.Fd < 0) Fail(e.Source, errno);
  struct stat source {};
  if (::fstat(in.Fd, &source) != 0 || !S_ISREG(source.st_mode)) Refuse(e.Source, "nie jest zwykłym plikiem");
  mode_t mode = source.st_mode & 0777;
  struct stat old {};
  if (e.Existed && Exists(target, old) && S_ISREG(old.st_mode)) mode = old.st_mode & 0777;
  TFd out(files.Open(staged, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.Fd < 0) Fail(staged, errno);
  std::unique_ptr<char[]> buffer(new char[1 << 16]);
  for (;;) {
    const ssize_t got = ::read(in.Fd, buffer.get(), 1 << 16);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(e.Source, errno);
    if (got == 0) break;
    WriteAll(files, out.Fd, buffer.get(), static_cast<size_t>(got), staged);
  }
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (::fchmod(out.Fd, mode) != 0 || ::futimens(out.Fd, times) != 0) Fail(staged, errno);
  if (files.Sync(out.Fd, staged) != 0) Fail(staged, errno);
  out.Close(staged);
}

// Moves old aside (a hard link where the file system has them, so the target never goes missing) and
// the staged file into place; a removed file goes to its backup name. What was done already is skipped.
void Forward(const TFiles& files, const std::string& root, const std::vector<TInstallEntry>& entries) {
  for (const TInstallEntry& e : entries) {
    const std::string target = root + e.Path;
    const std::string backup = BackupPath(root, e.Path);
    if (e.Kind == TKind::Put) {
      const std::string staged = StagedPath(root, e.Path);
      if (!Exists(staged)) continue;
      if (e.Existed && !Exists(backup) && Exists(target)) {
        if (files.Link(target, backup) != 0) {
          if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) Fail(backup, errno);
          if (files.Rename(target, backup) != 0) Fail(backup, errno);
        }
      }
      if (files.Rename(staged, target) != 0) Fail(target, errno);
    } else if (e.Kind == TKind::Remove) {
      if (Exists(target) && !Exists(backup)) {
        if (files.Rename(target, backup) != 0) Fail(target, errno);
      }
    }
  }
}

// Whether every file the install replaces or removes can still be put back: its staged file is not
// renamed yet, or its old file is kept. False once the clean-up has begun.
bool OldFilesKept(const std::string& root, const std::vector<TInstallEntry>& entries) {
  for (const TInstallEntry& e : entries) {
    const bool kept = Exists(BackupPath(root, e.Path));
    if (e.Kind == TKind::Put && e.Existed && !kept && !Exists(StagedPath(root, e.Path))) return false;
    if (e.Kind == TKind::Remove && !kept && !Exists(root + e.Path)) return false;
  }
  return true;
}

// Undoes the entries: staged files removed, backups renamed back, new files (after a commit) and the
// folders made removed. A backup is removed only once its target is back in place (a hard link of the
// target itself, which the rename leaves). Goes on past a failure and raises the first at the end.
void Rollback(const TFiles& files, const std::string& root, const std::vector<TInstallEntry>& entries,
              bool committed) {
  std::string firstError;
  const auto attempt = [&](bool ok, const std::string& path) {
    if (!ok && errno != ENOENT && firstError.empty()) firstError = path + ": " + std::strerror(errno);
    return ok;
  };
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const TInstallEntry& e = *it;
    const std::string target = root + e.Path;
    const std::string backup = BackupPath(root, e.Path);
    if (e.Kind == TKind::Folder) {
      // Only when empty: a folder that holds anything else stays.
      if (Exists(target) && files.RemoveFolder(target) != 0 && errno != ENOTEMPTY && errno != EEXIST)
        attempt(false, target);
      continue;
    }
    if (e.Kind == TKind::Put) {
      const std::string staged = StagedPath(root, e.Path);
      if (Exists(staged)) attempt(files.Unlink(staged) == 0, staged);
      else if (committed && !e.Existed && Exists(target)) attempt(files.Unlink(target) == 0, target);
    }
    if (Exists(backup) && attempt(files.Rename(backup, target) == 0, target) && Exists(backup))
      attempt(files.Unlink(backup) == 0, backup);
  }
  if (!firstError.empty()) throw UpdaterError(firstError);
}

void RemoveBackups(const TFiles& files, const std::string& root, const std::vector<TInstallEntry>& entries) {
  for (const TInstallEntry& e : entries) {
    if (e.Kind == TKind::Folder) continue;
    const std::string backup = BackupPath(root, e.Path);
    if (!Exists(backup)) continue;
    if (files.Unlink(backup) != 0 && errno != ENOENT) Fail(backup, errno);
  }
}

// Rolls back and forgets the journal; the message of the failure that led here comes first. A rollback
// that cannot finish keeps the journal, so the next run finishes it.
[[noreturn]] void GiveUp(const TFiles& files, const std::string& root, const std::vector<TInstallEntry>& entries,
                         bool committed, const std::string& why) {
  try {
    Rollback(files, root, entries, committed);
    SyncFolders(files, root, entries);
    RemoveJournal(files, root);
  } catch (const UpdaterError& e) {
    throw UpdaterError(why + "\n" + e.what());
  }
  throw UpdaterError(why);
}

// Rolls back a committed install: the journal says so first, so that a rollback stopped half-way is
// finished by the next run rather than taken for a finished install. When that cannot be written, the
// journal still says commit and the next run finishes the install.
[[noreturn]] void GiveUpCommitted(const TFiles& files, const std::string& root,
                                  const std::vector<TInstallEntry>& entries, const std::string& why) {
  try {
    WriteJournal(files, root, TState::Rollback, entries);
  } catch (const UpdaterError& e) {
    throw UpdaterError(why + "\n" + e.what());
  }
  GiveUp(files, root, entries, true, why);
}

// The rest of a committed install: the renames not made yet, then the clean-up (the backups and the
// journal removed). A rename, or the sync after the renames, that fails rolls the install back while every
// old file is kept. A failure after that answers its message: the new release is in place, and the journal
// stays for the next run to finish the clean-up.
std::string Finish(const TFiles& files, const std::string& root, const std::vector<TInstallEntry>& entries) {
  try {
    Forward(files, root, entries);
    SyncFolders(files, root, entries);
  } catch (const UpdaterError& e) {
    // The sync of an earlier run's renames can fail after that run began the clean-up: no rollback then.
    if (OldFilesKept(root, entries)) GiveUpCommitted(files, root, entries, e.what());
    return e.what();
  }
  try {
    RemoveBackups(files, root, entries);
    RemoveJournal(files, root);
  } catch (const UpdaterError& e) {
    return e.what();
  }
  return {};
}

// ---- Planning ----------------------------------------------------------------------------------------------

void AddPut(TInstallPlan& plan, const std::string& root, const std::string& path, const std::string& source) {
  CheckFolders(root, path);
  struct stat st {};
  TInstallEntry e;
  e.Kind = TKind::Put;
  e.Path = path;
  e.Source = source;
  if (Found(root + path, st)) {
    if (!S_ISREG(st.st_mode)) Refuse(root + path, "nie jest zwykłym plikiem");
    e.Existed = true;
  }
  plan.Entries.push_back(std::move(e));
}

void PlanCopyFolder(const TFiles& files, TInstallPlan& plan, const std::string& root, const std::string& source,
                    const std::string& prefix) {
  for (const std::string& name : List(files, source + prefix)) {
    if (prefix.empty() && (name == kRemoveListName || name == kResultName)) continue;
    const std::string path = prefix + name;
    const std::string from = source + path;
    struct stat st {};
    if (!Found(from, st)) continue;
    if (!PlainName(name)) Refuse(from, "niedozwolona nazwa");
    if (S_ISLNK(st.st_mode)) Refuse(from, "jest dowiązaniem");
    if (S_ISDIR(st.st_mode)) {
      struct stat target {};
      if (!Found(root + path, target)) {
        plan.Entries.push_back({TKind::Folder, path, false, {}});
      } else if (!S_ISDIR(target.st_mode)) {
        Refuse(root + path, "nie jest katalogiem");
      }
      PlanCopyFolder(files, plan, root, source, path + "/");
      plan.SourceFolders.push_back(from);
      continue;
    }
    if (!S_ISREG(st.st_mode)) Refuse(from, "nie jest zwykłym plikiem");
    if (Extension(name) == "7z" || st.st_size == 0) {
      plan.Dropped.push_back(from);
      continue;
    }
    AddPut(plan, root, path, from);
  }
}

void AddRemove(TInstallPlan& plan, const std::string& root, const std::string& path, std::set<std::string>& seen) {
  if (!seen.insert(path).second) return;
  CheckFolders(root, path);
  struct stat st {};
  // A missing file has nothing to remove; a folder is left alone.
  if (!Found(root + path, st) || S_ISDIR(st.st_mode)) return;
  plan.Entries.push_back({TKind::Remove, path, true, {}});
}

void PlanRenameFolder(const TFiles& files, TInstallPlan& plan, const std::string& root, const std::string& prefix) {
  for (const std::string& name : List(files, root + prefix)) {
    const std::string path = prefix + name;
    struct stat st {};
    if (!Found(root + path, st) || S_ISLNK(st.st_mode) || !PlainName(name)) continue;
    if (S_ISDIR(st.st_mode)) {
      PlanRenameFolder(files, plan, root, path + "/");
      continue;
    }
    const std::string ext = Extension(name);
    if (ext == "new" && name.size() > 4) {
      if (st.st_size == 0) plan.Dropped.push_back(root + path);
      else AddPut(plan, root, path.substr(0, path.size() - 4), root + path);
    } else if (ext == "7z") {
      plan.Dropped.push_back(root + path);
    }
  }
}

// The sources of what was installed, the dropped files and the emptied source folders go.
void DropSources(const TInstallPlan& plan) {
  for (const TInstallEntry& e : plan.Entries)
    if (e.Kind == TKind::Put) ::unlink(e.Source.c_str());
  for (const std::string& file : plan.Dropped) ::unlink(file.c_str());
  for (const std::string& folder : plan.SourceFolders) ::rmdir(folder.c_str());
}

}  // namespace

TInstallPlan PlanCopy(const std::string& installFolder, const std::string& downloadFolder, const TStepHook& step) {
  const TFiles files(step);
  const std::string root = WithSlash(installFolder);
  const std::string source = WithSlash(downloadFolder);
  TInstallPlan plan;
  PlanCopyFolder(files, plan, root, source, "");
  std::set<std::string> seen;
  for (const TInstallEntry& e : plan.Entries)
    if (e.Kind == TKind::Put) seen.insert(e.Path);
  const std::string list = source + kRemoveListName;
  std::string text;
  if (ReadSmallFile(files, list, kMaxRemoveList, "nieprawidłowa lista plików do usunięcia", text)) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string path = text.substr(start, end - start);
      start = end + 1;
      if (path.empty()) continue;
      if (!PlainPath(path)) Refuse(list, "niedozwolona ścieżka na liście plików do usunięcia");
      AddRemove(plan, root, path, seen);
    }
    plan.Dropped.push_back(list);
  }
  // The updater's older file name, and the file the updater was moved aside to while it replaced itself.
  AddRemove(plan, root, "updrun.exe", seen);
  AddRemove(plan, root, "Ulvendor.old", seen);
  return plan;
}

TInstallPlan PlanRename(const std::string& installFolder, const TStepHook& step) {
  TInstallPlan plan;
  PlanRenameFolder(TFiles(step), plan, WithSlash(installFolder), "");
  return plan;
}

std::string Install(const std::string& installFolder, const TInstallPlan& plan, const TStepHook& step) {
  const TFiles files(step);
  const std::string root = WithSlash(installFolder);
  if (plan.Entries.empty()) {
    DropSources(plan);
    return {};
  }
  bool committed = false;
  try {
    WriteJournal(files, root, TState::Prepare, plan.Entries);
    for (const TInstallEntry& e : plan.Entries) {
      if (e.Kind != TKind::Folder) continue;
      if (files.MakeFolder(root + e.Path) != 0 && errno != EEXIST) Fail(root + e.Path, errno);
    }
    for (const TInstallEntry& e : plan.Entries)
      if (e.Kind == TKind::Put) Stage(files, root, e);
    SyncFolders(files, root, plan.Entries);
    WriteJournal(files, root, TState::Commit, plan.Entries, &committed);
  } catch (const UpdaterError& e) {
    // Nothing is renamed yet, so a rollback only removes what was staged; a journal that may say commit
    // already (its folder's sync failed) is turned to rollback first.
    if (committed) GiveUpCommitted(files, root, plan.Entries, e.what());
    GiveUp(files, root, plan.Entries, false, e.what());
  }
  const std::string warning = Finish(files, root, plan.Entries);
  DropSources(plan);
  return warning;
}

bool Recover(const std::string& installFolder, const TStepHook& step) {
  const TFiles files(step);
  const std::string root = WithSlash(installFolder);
  if (Exists(root + kJournalTempName) && files.Unlink(root + kJournalTempName) != 0 && errno != ENOENT)
    Fail(root + kJournalTempName, errno);
  TJournal journal;
  if (!ReadJournal(files, root, journal)) return false;
  if (journal.State == TState::Commit) {
    // A clean-up that fails leaves the journal: nothing may be installed over it.
    const std::string warning = Finish(files, root, journal.Entries);
    if (!warning.empty()) throw UpdaterError(warning);
    return true;
  }
  Rollback(files, root, journal.Entries, journal.State == TState::Rollback);
  SyncFolders(files, root, journal.Entries);
  RemoveJournal(files, root);
  return true;
}

int LockInstallFolder(const std::string& installFolder) {
  const int fd = ::open(installFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return -2;
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace ulv
