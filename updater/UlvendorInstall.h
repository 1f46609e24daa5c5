// UlvendorInstall: how the updater installs a release whole or not at all. The files of the release are
// planned first (every target checked, every folder of the release listed), the plan is written to a synced
// journal in the program folder, each new file is staged beside its target with its mode and dates, and the
// staged files are renamed into place; a journal left behind by a run that was killed or failed is finished,
// or rolled back, by the next run of the updater and by the program at its start. The journal and the names
// it uses are described in docs/formats/update-install.md. Used by UlvendorCore (Run) and the updater's tests.
//
// States of one install (the journal's "state" line; the function that moves on):
//   no journal --WriteJournal(prepare)--> prepare --WriteJournal(commit)--> commit --RemoveJournal--> no journal
//   commit --WriteJournal(rollback)--> rollback --RemoveJournal--> no journal
//   prepare:  folders made and files staged; nothing installed. Recovery rolls back (staged files and made
//             folders removed): the old release stays.
//   commit:   every staged file is complete and synced. Recovery rolls forward (the remaining renames, then
//             the clean-up: the kept old files and the journal removed). A rename that cannot be made turns
//             the journal to rollback while every old file is still kept; once the clean-up has begun the
//             install is only ever finished, and a clean-up that fails is retried by the next run.
//   rollback: a committed install being undone from its kept old files; recovery goes on undoing it.
// Invariants: (1) a target is never missing while the journal is absent; (2) every staged or backup file
// is named in the journal that exists; (3) the journal is replaced by rename and synced with its folder
// before the step it allows; (4) a kept old file is removed only after its target is back in place (rollback)
// or after every rename of the install is made and synced (commit).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ulv {

// Names the program and the updater share through the file system (docs/formats/update-install.md).
inline constexpr const char* kJournalName = ".ulvendor-journal";
inline constexpr const char* kJournalTempName = ".ulvendor-journal.tmp";
// A staged file is "." + name + kStagedSuffix beside its target; a kept old file "." + name + kBackupSuffix.
inline constexpr const char* kStagedSuffix = ".ulv-new";
inline constexpr const char* kBackupSuffix = ".ulv-old";
// In the download folder: the paths the release removes, and the updater's result for the program.
inline constexpr const char* kRemoveListName = ".ulvendor-remove";
inline constexpr const char* kResultName = ".ulvendor-result";

// The file operations of planning, an install and a recovery; each is announced to the step hook first.
enum class TFileOp { List, Open, Write, Sync, Link, Rename, Unlink, MakeFolder, RemoveFolder };
// Called before every file operation with the file or folder it works on (a rename or a link: the file
// renamed or linked; a sync: the file or folder synced). Answers 0 to let the operation run, or an error
// number it then fails with as if the system had answered it. Tests stop the process there, or make one
// operation fail.
using TStepHook = std::function<int(TFileOp op, const std::string& path)>;

// One line of the plan.
struct TInstallEntry {
  enum class TKind { Folder, Put, Remove };
  TKind Kind = TKind::Put;
  std::string Path;     // relative to the program folder, '/' between parts
  bool Existed = false;  // Put: a file of that name is replaced
  std::string Source;   // Put: the new content (not written to the journal)
};

struct TInstallPlan {
  std::vector<TInstallEntry> Entries;
  // Files of the source that are dropped, not installed (archives, empty files, the remove list), and the
  // source folders emptied by the install (deepest first).
  std::vector<std::string> Dropped;
  std::vector<std::string> SourceFolders;
};

// The plan of copying downloadFolder over installFolder, with the removals its remove list names and the
// updater's older files "updrun.exe" and "Ulvendor.old". Raises UpdaterError naming the first path that
// cannot be installed (a link, a folder where a file goes, an unsafe name, a folder that cannot be listed):
// then nothing is installed.
TInstallPlan PlanCopy(const std::string& installFolder, const std::string& downloadFolder,
                      const TStepHook& step = {});
// The plan of renaming the ".new" files of installFolder over their originals; raises as PlanCopy.
TInstallPlan PlanRename(const std::string& installFolder, const TStepHook& step = {});

// Installs the plan whole: afterwards every entry holds, or (on a failure, which raises UpdaterError with
// its cause) none does. The sources of what was installed and the dropped files are deleted afterwards.
// Answers the failure of the clean-up after the new release was in place (empty when there was none): the
// release is installed, and the journal stays for the next run to finish the clean-up. A failure whose
// rollback could not finish raises too and leaves the journal for the next run to finish the rollback.
// REQUIRES: no journal in installFolder (Recover first), and the caller holds the install lock.
std::string Install(const std::string& installFolder, const TInstallPlan& plan, const TStepHook& step = {});

// Finishes or rolls back a journal left behind in installFolder; false when there was none. Raises
// UpdaterError when the journal stays (a damaged journal, a rollback or a clean-up that could not finish)
// and when it rolled back a committed install (a rename that could not be made).
bool Recover(const std::string& installFolder, const TStepHook& step = {});

// The install lock: an exclusive lock on the program folder itself, which the program takes too before
// it recovers a journal. Answers the descriptor, -1 when the folder cannot be opened (errno set) and -2
// when another process holds the lock.
int LockInstallFolder(const std::string& installFolder);

}  // namespace ulv
