// The updater's install: planning and staging (UlvendorInstall.h).
#include "updater/UlvendorInstall.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>

#include "updater/UlvendorCore.h"

namespace ulv {

namespace {

using TKind = TInstallEntry::TKind;

constexpr off_t kMaxRemoveList = 1 << 20;

// The failures of the journal and the file operations reach the updater's callers as its own.
template <class Work>
auto AsUpdaterError(Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const EInstallError& e) {
    throw UpdaterError(e.what());
  }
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

// Exists for planning: a path that cannot be looked at (other than missing) raises.
bool Found(const std::string& path, struct stat& st) {
  if (Exists(path, st)) return true;
  if (errno != ENOENT) Fail(path, errno);
  return false;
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

// ---- Staging ----------------------------------------------------------------------------------------------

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
  return AsUpdaterError([&] {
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
  });
}

TInstallPlan PlanRename(const std::string& installFolder, const TStepHook& step) {
  return AsUpdaterError([&] {
    TInstallPlan plan;
    PlanRenameFolder(TFiles(step), plan, WithSlash(installFolder), "");
    return plan;
  });
}

std::string Install(const std::string& installFolder, const TInstallPlan& plan, const TStepHook& step) {
  if (plan.Entries.empty()) {
    DropSources(plan);
    return {};
  }
  const std::string warning = AsUpdaterError([&] { return InstallEntries(installFolder, plan.Entries, &Stage, step); });
  DropSources(plan);
  return warning;
}

bool Recover(const std::string& installFolder, const TStepHook& step) {
  const TJournalRecovery recovery = AsUpdaterError([&] { return RecoverInstall(installFolder, step); });
  // A committed install undone, and a clean-up that failed (it leaves the journal: nothing may be installed
  // over it), fail the run.
  if (!recovery.Undone.empty()) throw UpdaterError(recovery.Undone);
  if (!recovery.CleanUpFailed.empty()) throw UpdaterError(recovery.CleanUpFailed);
  return recovery.End != TJournalRecovery::TEnd::None;
}

}  // namespace ulv
