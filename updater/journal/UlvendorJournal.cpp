// The journaled install and its recovery (UlvendorJournal.h).
#include "updater/journal/UlvendorJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace ulv {

namespace {

using TKind = TInstallEntry::TKind;

constexpr const char* kJournalHeader = "KALVOR-INSTALL-JOURNAL 1";
constexpr off_t kMaxJournal = 16 << 20;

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

// The folders that hold the entries, the program folder first.
std::vector<std::string> FoldersOf(const std::string& root, const std::vector<TInstallEntry>& entries) {
  std::set<std::string> folders{root};
  for (const TInstallEntry& e : entries) folders.insert(root + FolderOf(e.Path));
  return {folders.begin(), folders.end()};
}

void SyncFolders(const TFiles& files, const std::string& root, const std::vector<TInstallEntry>& entries) {
  for (const std::string& folder : FoldersOf(root, entries))
    if (Exists(folder)) files.SyncFolder(folder);
}

// ---- The journal ---------------------------------------------------------------------------------------------

// Writes the journal in state: to the temporary name, synced, renamed over the journal, the folder synced.
// replaced is set once it has been renamed over the journal (its folder's sync may fail after that).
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
  files.SyncFolder(root);
}

// Removes the journal and a temporary one left beside it.
void RemoveJournal(const TFiles& files, const std::string& root) {
  for (const char* name : {kJournalTempName, kJournalName}) {
    const std::string path = root + name;
    if (Exists(path) && files.Unlink(path) != 0 && errno != ENOENT) Fail(path, errno);
  }
  files.SyncFolder(root);
}

// The journal of root; false when there is none. Raises when it cannot be read or is damaged.
bool ReadJournal(const TFiles& files, const std::string& root, TJournal& journal) {
  const std::string path = root + kJournalName;
  std::string text;
  if (!ReadSmallFile(files, path, kMaxJournal, kJournalDamaged, text)) return false;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const auto damaged = [&path] { Refuse(path, kJournalDamaged); };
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

// ---- Removals ------------------------------------------------------------------------------------------------

// Removes those of paths that exist, then syncs each folder it removed one from: a removal lasts before the
// journal moves on, so no power cut brings back a file a recovery would take for the install's own.
void RemoveForGood(const TFiles& files, const std::vector<std::string>& paths) {
  std::set<std::string> folders;
  for (const std::string& path : paths) {
    if (!Exists(path)) continue;
    if (files.Unlink(path) != 0) {
      if (errno != ENOENT) Fail(path, errno);
      continue;
    }
    folders.insert(path.substr(0, path.rfind('/') + 1));
  }
  for (const std::string& folder : folders) files.SyncFolder(folder);
}

// The staged and kept old files an earlier install left beside the targets of the entries (a journal the
// user removed, a clean-up a power cut undid). An install begins with none: it would take a kept old file
// for its own and put it back over the current file in a rollback, or keep it in place of the one it
// removes.
void RemoveStale(const TFiles& files, const std::string& root, const std::vector<TInstallEntry>& entries) {
  std::vector<std::string> stale;
  for (const TInstallEntry& e : entries) {
    if (e.Kind == TKind::Folder) continue;
    stale.push_back(StagedPath(root, e.Path));
    stale.push_back(BackupPath(root, e.Path));
  }
  RemoveForGood(files, stale);
}

// ---- The renames and their undoing -------------------------------------------------------------------------

// Moves old aside (a hard link where the file system has them, so the target never goes missing) and
// the staged file into place; a removed file goes to its backup name. What was done already is skipped: a
// kept old file beside a target of the journal is the install's own (RemoveStale).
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

// Undoes the entries, latest first: staged files removed, backups renamed back, new files (after a commit)
// and the folders made removed (only when empty: a folder that holds anything else stays). A backup is
// removed only once its target is back in place (a hard link of the target itself, which the rename
// leaves). Goes on past a failure and raises the first at the end.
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
  if (!firstError.empty()) throw EInstallError(firstError);
}

// The clean-up's first step: the kept old files removed, for good before the journal goes.
void RemoveBackups(const TFiles& files, const std::string& root, const std::vector<TInstallEntry>& entries) {
  std::vector<std::string> backups;
  for (const TInstallEntry& e : entries)
    if (e.Kind != TKind::Folder) backups.push_back(BackupPath(root, e.Path));
  RemoveForGood(files, backups);
}

// Rolls the entries back and forgets the journal. A rollback that cannot finish keeps the journal, so the
// next recovery finishes it.
void Undo(const TFiles& files, const std::string& root, const std::vector<TInstallEntry>& entries, bool committed) {
  Rollback(files, root, entries, committed);
  SyncFolders(files, root, entries);
  RemoveJournal(files, root);
}

// Undo after the failure why, whose message comes first when the undoing fails too.
void UndoAfter(const TFiles& files, const std::string& root, const std::vector<TInstallEntry>& entries,
               bool committed, const std::string& why) {
  try {
    Undo(files, root, entries, committed);
  } catch (const EInstallError& e) {
    throw EInstallError(why + "\n" + e.what());
  }
}

// Undoes a committed install after the failure why: the journal says rollback first, so that a rollback
// stopped half-way is finished by the next recovery rather than taken for a finished install. When that
// cannot be written, the journal still says commit and the next recovery finishes the install.
void UndoCommitted(const TFiles& files, const std::string& root, const std::vector<TInstallEntry>& entries,
                   const std::string& why) {
  try {
    WriteJournal(files, root, TState::Rollback, entries);
  } catch (const EInstallError& e) {
    throw EInstallError(why + "\n" + e.what());
  }
  UndoAfter(files, root, entries, true, why);
}

// How the rest of a committed install ended (Finish): undone, with the cause; or finished, with the
// failure of its clean-up (none when it is clean).
struct TFinished {
  std::string Undone;
  std::string CleanUpFailed;
};

// The rest of a committed install: the renames not made yet, then the clean-up (the backups and the journal
// removed). A rename, or the sync after the renames, that fails rolls the install back while every old file
// is kept. A failure after that is the clean-up's: the new release is in place, and the journal stays for
// the next recovery to finish the clean-up. Raises when the install could be neither finished nor undone.
TFinished Finish(const TFiles& files, const std::string& root, const std::vector<TInstallEntry>& entries) {
  try {
    Forward(files, root, entries);
    SyncFolders(files, root, entries);
  } catch (const EInstallError& e) {
    // The sync of an earlier run's renames can fail after that run began the clean-up: no rollback then.
    if (!OldFilesKept(root, entries)) return {{}, e.what()};
    UndoCommitted(files, root, entries, e.what());
    return {e.what(), {}};
  }
  try {
    RemoveBackups(files, root, entries);
    RemoveJournal(files, root);
  } catch (const EInstallError& e) {
    return {{}, e.what()};
  }
  return {};
}

}  // namespace

std::string InstallEntries(const std::string& installFolder, const std::vector<TInstallEntry>& entries,
                           const TStage& stage, const TStepHook& step) {
  const TFiles files(step);
  const std::string root = WithSlash(installFolder);
  // Before the journal names them: a stale file that cannot be removed refuses the install, with nothing
  // to undo.
  RemoveStale(files, root, entries);
  bool committed = false;
  try {
    WriteJournal(files, root, TState::Prepare, entries);
    for (const TInstallEntry& e : entries) {
      if (e.Kind != TKind::Folder) continue;
      if (files.MakeFolder(root + e.Path) != 0 && errno != EEXIST) Fail(root + e.Path, errno);
    }
    for (const TInstallEntry& e : entries)
      if (e.Kind == TKind::Put) stage(files, root, e);
    SyncFolders(files, root, entries);
    WriteJournal(files, root, TState::Commit, entries, &committed);
  } catch (const EInstallError& e) {
    // Nothing is renamed yet, so a rollback only removes what was staged; a journal that may say commit
    // already (its folder's sync failed) is turned to rollback first.
    if (committed) UndoCommitted(files, root, entries, e.what());
    else UndoAfter(files, root, entries, false, e.what());
    throw EInstallError(e.what());
  }
  const TFinished finished = Finish(files, root, entries);
  if (!finished.Undone.empty()) throw EInstallError(finished.Undone);
  return finished.CleanUpFailed;
}

TJournalRecovery RecoverInstall(const std::string& installFolder, const TStepHook& step) {
  using TEnd = TJournalRecovery::TEnd;
  const TFiles files(step);
  const std::string root = WithSlash(installFolder);
  const std::string temp = root + kJournalTempName;
  if (Exists(temp) && files.Unlink(temp) != 0 && errno != ENOENT) Fail(temp, errno);
  TJournal journal;
  if (!ReadJournal(files, root, journal)) return {};
  if (journal.State == TState::Commit) {
    const TFinished finished = Finish(files, root, journal.Entries);
    if (!finished.Undone.empty()) return {TEnd::RolledBack, finished.Undone, {}};
    return {TEnd::Finished, {}, finished.CleanUpFailed};
  }
  Undo(files, root, journal.Entries, journal.State == TState::Rollback);
  return {TEnd::RolledBack, {}, {}};
}

}  // namespace ulv
