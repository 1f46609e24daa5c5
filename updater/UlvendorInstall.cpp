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

void Step(const TStepHook& step) {
  if (step) step();
}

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

// The entries of a folder, sorted, without "." and ".."; empty when it cannot be listed.
std::vector<std::string> List(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Whether lstat finds path; st receives what it found.
bool Exists(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }
bool Exists(const std::string& path) {
  struct stat st {};
  return Exists(path, st);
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
    if (Exists(at, st) && !S_ISDIR(st.st_mode)) Refuse(at, "nie jest katalogiem");
    at += '/';
    start = slash + 1;
  }
}

void WriteAll(int fd, const char* data, size_t size, const std::string& path) {
  for (size_t done = 0; done < size;) {
    const ssize_t put = ::write(fd, data + done, size - done);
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
// Anything else refuses it with why.
bool ReadSmallFile(const std::string& path, off_t cap, const char* why, std::string& text) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Fd < 0) {
    if (errno == ENOENT) return false;
    Refuse(path, why);
  }
  struct stat st {};
  if (::fstat(fd.Fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > cap) Refuse(path, why);
  text.assign(static_cast<size_t>(st.st_size), '\0');
  for (size_t done = 0; done < text.size();) {
    const ssize_t got = ::read(fd.Fd, text.data() + done, text.size() - done);
    if (got <= 0) Refuse(path, why);
    done += static_cast<size_t>(got);
  }
  return true;
}

void SyncFolder(const std::string& folder, const TStepHook& step) {
  Step(step);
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

void SyncFolders(const std::string& root, const std::vector<TInstallEntry>& entries, const TStepHook& step) {
  for (const std::string& folder : FoldersOf(root, entries))
    if (Exists(folder)) SyncFolder(folder, step);
}

// ---- The journal ---------------------------------------------------------------------------------------------

struct TJournal {
  bool Committed = false;
  std::vector<TInstallEntry> Entries;
};

void WriteJournal(const std::string& root, bool committed, const std::vector<TInstallEntry>& entries,
                  const TStepHook& step) {
  std::string text = std::string(kJournalHeader) + "\nstate " + (committed ? "commit" : "prepare") + "\n";
  for (const TInstallEntry& e : entries) {
    switch (e.Kind) {
      case TKind::Folder: text += "M " + e.Path + "\n"; break;
      case TKind::Put: text += std::string("P ") + (e.Existed ? "1 " : "0 ") + e.Path + "\n"; break;
      case TKind::Remove: text += "D " + e.Path + "\n"; break;
    }
  }
  text += "end " + std::to_string(entries.size()) + "\n";
  const std::string temp = root + kJournalTempName;
  Step(step);
  TFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.Fd < 0) Fail(temp, errno);
  Step(step);
  WriteAll(fd.Fd, text.data(), text.size(), temp);
  Step(step);
  if (::fsync(fd.Fd) != 0) Fail(temp, errno);
  fd.Close(temp);
  Step(step);
  if (::rename(temp.c_str(), (root + kJournalName).c_str()) != 0) Fail(root + kJournalName, errno);
  SyncFolder(root, step);
}

void RemoveJournal(const std::string& root, const TStepHook& step) {
  Step(step);
  if (::unlink((root + kJournalName).c_str()) != 0 && errno != ENOENT) Fail(root + kJournalName, errno);
  SyncFolder(root, step);
}

// The journal of root, or nothing when there is none. Raises UpdaterError when it is damaged.
bool ReadJournal(const std::string& root, TJournal& journal) {
  const std::string path = root + kJournalName;
  std::string text;
  if (!ReadSmallFile(path, kMaxJournal, "uszkodzony dziennik instalacji", text)) return false;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const auto damaged = [&path] { Refuse(path, "uszkodzony dziennik instalacji"); };
  if (start != text.size() || lines.size() < 3 || lines[0] != kJournalHeader) damaged();
  if (lines[1] == "state commit") journal.Committed = true;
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
void Stage(const std::string& root, const TInstallEntry& e, const TStepHook& step) {
  const std::string target = root + e.Path;
  const std::string staged = StagedPath(root, e.Path);
  Step(step);
  TFd in(::open(e.Source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.Fd < 0) Fail(e.Source, errno);
  struct stat source {};
  if (::fstat(in.Fd, &source) != 0 || !S_ISREG(source.st_mode)) Refuse(e.Source, "nie jest zwykłym plikiem");
  mode_t mode = source.st_mode & 0777;
  struct stat old {};
  if (e.Existed && Exists(target, old) && S_ISREG(old.st_mode)) mode = old.st_mode & 0777;
  Step(step);
  TFd out(::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.Fd < 0) Fail(staged, errno);
  std::unique_ptr<char[]> buffer(new char[1 << 16]);
  for (;;) {
    const ssize_t got = ::read(in.Fd, buffer.get(), 1 << 16);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(e.Source, errno);
    if (got == 0) break;
    Step(step);
    WriteAll(out.Fd, buffer.get(), static_cast<size_t>(got), staged);
  }
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (::fchmod(out.Fd, mode) != 0 || ::futimens(out.Fd, times) != 0) Fail(staged, errno);
  Step(step);
  if (::fsync(out.Fd) != 0) Fail(staged, errno);
  out.Close(staged);
}

// Moves old aside (a hard link where the file system has them, so the target never goes missing) and
// the staged file into place; a removed file goes to its backup name. What was done already is skipped.
void Forward(const std::string& root, const std::vector<TInstallEntry>& entries, const TStepHook& step) {
  for (const TInstallEntry& e : entries) {
    const std::string target = root + e.Path;
    const std::string backup = BackupPath(root, e.Path);
    if (e.Kind == TKind::Put) {
      const std::string staged = StagedPath(root, e.Path);
      if (!Exists(staged)) continue;
      if (e.Existed && !Exists(backup) && Exists(target)) {
        Step(step);
        if (::link(target.c_str(), backup.c_str()) != 0) {
          if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) Fail(backup, errno);
          Step(step);
          if (::rename(target.c_str(), backup.c_str()) != 0) Fail(backup, errno);
        }
      }
      Step(step);
      if (::rename(staged.c_str(), target.c_str()) != 0) Fail(target, errno);
    } else if (e.Kind == TKind::Remove) {
      if (Exists(target) && !Exists(backup)) {
        Step(step);
        if (::rename(target.c_str(), backup.c_str()) != 0) Fail(target, errno);
      }
    }
  }
}

// Undoes the entries: staged files removed, backups renamed back, new files (after a commit) and the
// folders made removed. Goes on past a failure and raises the first at the end.
void Rollback(const std::string& root, const std::vector<TInstallEntry>& entries, bool committed,
              const TStepHook& step) {
  std::string firstError;
  const auto attempt = [&](bool ok, const std::string& path) {
    if (!ok && errno != ENOENT && firstError.empty()) firstError = path + ": " + std::strerror(errno);
  };
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const TInstallEntry& e = *it;
    const std::string target = root + e.Path;
    const std::string backup = BackupPath(root, e.Path);
    if (e.Kind == TKind::Folder) {
      Step(step);
      ::rmdir(target.c_str());  // only when empty; a folder that holds anything else stays
      continue;
    }
    if (e.Kind == TKind::Put) {
      const std::string staged = StagedPath(root, e.Path);
      if (Exists(staged)) {
        Step(step);
        attempt(::unlink(staged.c_str()) == 0, staged);
      } else if (committed && !e.Existed && Exists(target)) {
        Step(step);
        attempt(::unlink(target.c_str()) == 0, target);
      }
    }
    if (Exists(backup)) {
      Step(step);
      // A backup that is a link of the target itself stays after the rename and is removed.
      attempt(::rename(backup.c_str(), target.c_str()) == 0, target);
      if (Exists(backup)) {
        Step(step);
        attempt(::unlink(backup.c_str()) == 0, backup);
      }
    }
  }
  if (!firstError.empty()) throw UpdaterError(firstError);
}

void RemoveBackups(const std::string& root, const std::vector<TInstallEntry>& entries, const TStepHook& step) {
  for (const TInstallEntry& e : entries) {
    if (e.Kind == TKind::Folder) continue;
    const std::string backup = BackupPath(root, e.Path);
    if (!Exists(backup)) continue;
    Step(step);
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT) Fail(backup, errno);
  }
}

// Rolls back and forgets the journal; the message of the failure that led here comes first.
[[noreturn]] void GiveUp(const std::string& root, const std::vector<TInstallEntry>& entries, bool committed,
                         const std::string& why, const TStepHook& step) {
  try {
    Rollback(root, entries, committed, step);
    SyncFolders(root, entries, step);
    RemoveJournal(root, step);
  } catch (const UpdaterError& e) {
    throw UpdaterError(why + "\n" + e.what());
  }
  throw UpdaterError(why);
}

// The rest of a committed install: the renames not made yet (rolled back when one cannot be made), then
// the backups and the journal removed.
void Finish(const std::string& root, const std::vector<TInstallEntry>& entries, const TStepHook& step) {
  try {
    Forward(root, entries, step);
    SyncFolders(root, entries, step);
  } catch (const UpdaterError& e) {
    GiveUp(root, entries, true, e.what(), step);
  }
  RemoveBackups(root, entries, step);
  RemoveJournal(root, step);
}

// ---- Planning ----------------------------------------------------------------------------------------------

void AddPut(TInstallPlan& plan, const std::string& root, const std::string& path, const std::string& source) {
  CheckFolders(root, path);
  struct stat st {};
  TInstallEntry e;
  e.Kind = TKind::Put;
  e.Path = path;
  e.Source = source;
  if (Exists(root + path, st)) {
    if (!S_ISREG(st.st_mode)) Refuse(root + path, "nie jest zwykłym plikiem");
    e.Existed = true;
  }
  plan.Entries.push_back(std::move(e));
}

void PlanCopyFolder(TInstallPlan& plan, const std::string& root, const std::string& source,
                    const std::string& prefix) {
  for (const std::string& name : List(source + prefix)) {
    if (prefix.empty() && (name == kRemoveListName || name == kResultName)) continue;
    const std::string path = prefix + name;
    const std::string from = source + path;
    struct stat st {};
    if (!Exists(from, st)) continue;
    if (!PlainName(name)) Refuse(from, "niedozwolona nazwa");
    if (S_ISLNK(st.st_mode)) Refuse(from, "jest dowiązaniem");
    if (S_ISDIR(st.st_mode)) {
      struct stat target {};
      if (!Exists(root + path, target)) {
        plan.Entries.push_back({TKind::Folder, path, false, {}});
      } else if (!S_ISDIR(target.st_mode)) {
        Refuse(root + path, "nie jest katalogiem");
      }
      PlanCopyFolder(plan, root, source, path + "/");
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
  if (!Exists(root + path, st) || S_ISDIR(st.st_mode)) return;
  plan.Entries.push_back({TKind::Remove, path, true, {}});
}

void PlanRenameFolder(TInstallPlan& plan, const std::string& root, const std::string& prefix) {
  for (const std::string& name : List(root + prefix)) {
    const std::string path = prefix + name;
    struct stat st {};
    if (!Exists(root + path, st) || S_ISLNK(st.st_mode) || !PlainName(name)) continue;
    if (S_ISDIR(st.st_mode)) {
      PlanRenameFolder(plan, root, path + "/");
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

TInstallPlan PlanCopy(const std::string& installFolder, const std::string& downloadFolder) {
  const std::string root = WithSlash(installFolder);
  const std::string source = WithSlash(downloadFolder);
  TInstallPlan plan;
  PlanCopyFolder(plan, root, source, "");
  std::set<std::string> seen;
  for (const TInstallEntry& e : plan.Entries)
    if (e.Kind == TKind::Put) seen.insert(e.Path);
  const std::string list = source + kRemoveListName;
  std::string text;
  if (ReadSmallFile(list, kMaxRemoveList, "nieprawidłowa lista plików do usunięcia", text)) {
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

TInstallPlan PlanRename(const std::string& installFolder) {
  TInstallPlan plan;
  PlanRenameFolder(plan, WithSlash(installFolder), "");
  return plan;
}

void Install(const std::string& installFolder, const TInstallPlan& plan, const TStepHook& step) {
  const std::string root = WithSlash(installFolder);
  if (plan.Entries.empty()) {
    DropSources(plan);
    return;
  }
  WriteJournal(root, false, plan.Entries, step);
  try {
    for (const TInstallEntry& e : plan.Entries) {
      if (e.Kind != TKind::Folder) continue;
      Step(step);
      if (::mkdir((root + e.Path).c_str(), 0755) != 0 && errno != EEXIST) Fail(root + e.Path, errno);
    }
    for (const TInstallEntry& e : plan.Entries)
      if (e.Kind == TKind::Put) Stage(root, e, step);
    SyncFolders(root, plan.Entries, step);
    WriteJournal(root, true, plan.Entries, step);
  } catch (const UpdaterError& e) {
    // The journal may say either state; before the renames a rollback only removes what was staged.
    GiveUp(root, plan.Entries, false, e.what(), step);
  }
  Finish(root, plan.Entries, step);
  DropSources(plan);
}

bool Recover(const std::string& installFolder, const TStepHook& step) {
  const std::string root = WithSlash(installFolder);
  if (Exists(root + kJournalTempName)) {
    Step(step);
    if (::unlink((root + kJournalTempName).c_str()) != 0 && errno != ENOENT) Fail(root + kJournalTempName, errno);
  }
  TJournal journal;
  if (!ReadJournal(root, journal)) return false;
  if (!journal.Committed) {
    Rollback(root, journal.Entries, false, step);
    SyncFolders(root, journal.Entries, step);
    RemoveJournal(root, step);
    return true;
  }
  Finish(root, journal.Entries, step);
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
