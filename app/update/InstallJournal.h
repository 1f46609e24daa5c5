// InstallJournal: the program's side of the files it shares with the updater Ulvendor
// (docs/formats/update-install.md): the remove list the engine hands over with a release, the result file
// the updater leaves in the download folder, and the install journal in the program folder. At its start
// the program finishes, or rolls back, an install the updater left unfinished (killed, or failed in a
// rollback or a clean-up), so it never runs on a mixed set of files. The journal's rules are the updater's
// own, run from the library both link (updater/journal/UlvendorJournal.h); this unit takes the install lock
// and says what happened in the program's words. Used by the update engine (AutoUpdate) and the
// application object's start.
#pragma once

#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "updater/journal/UlvendorJournal.h"

namespace kv {

// The names of the format.
inline constexpr const char* kInstallJournalName = ulv::kJournalName;
inline constexpr const char* kInstallJournalTempName = ulv::kJournalTempName;
inline constexpr const char* kStagedFileSuffix = ulv::kStagedSuffix;
inline constexpr const char* kBackupFileSuffix = ulv::kBackupSuffix;
inline constexpr const char* kRemoveListName = ulv::kRemoveListName;
inline constexpr const char* kUpdaterResultName = ulv::kResultName;

// The caption of the updater's failures, shown by the program too.
inline constexpr const char* kUpdaterFailureCaption = "Błąd aktualizacji";
inline constexpr const char* kInstallRecoveryError = "Nie można dokończyć przerwanej aktualizacji programu: ";
// After a committed install that had to be undone (a rename that could not be made), under its cause.
inline constexpr const char* kInstallRolledBack = "Przywrócono poprzednią wersję programu.";
// A committed install whose new release is whole but whose clean-up failed, before the cause.
inline constexpr const char* kInstallCleanUpFailed =
    "Zainstalowano nową wersję programu, ale nie można usunąć pozostałości aktualizacji; program spróbuje "
    "ponownie przy następnym uruchomieniu: ";
// Under the cause, while the journal stays: what the user can remove by hand when the clean-up fails at
// every start (every later update would fail on it), before the journal's path. Once every rename is made,
// the kept old files are no longer needed, nor is the journal.
inline constexpr const char* kInstallCleanUpAdvice =
    "Nowa wersja programu jest zainstalowana i działa; poprzednie wersje zastąpionych plików leżą obok nich "
    "jako \".<nazwa>.ulv-old\" i nie są już potrzebne. Jeśli ten komunikat pojawia się przy każdym "
    "uruchomieniu, usuń ręcznie podany wyżej plik i pozostałe pliki \".<nazwa>.ulv-old\", a na końcu plik "
    "dziennika instalacji, aby można było znów aktualizować program. Plik dziennika: ";
// What a damaged journal says after its name: nothing is changed, and what the user can do.
inline constexpr const char* kInstallJournalDamaged = ulv::kJournalDamaged;

class EInstallJournalError : public Exception {
 public:
  using Exception::Exception;
};

// Writes the remove list of a release into the download folder: one path relative to the program
// folder a line, '/' between its parts (paths given with the manifest's backslashes). Nothing is written
// for an empty list.
void WriteRemoveList(const std::string& downloadFolder, const std::vector<std::string>& paths);

// The result the updater left: its exit status and its messages.
struct TUpdaterResult {
  bool Found = false;
  int Status = 0;
  std::string Message;
};
// Reads the result file of the download folder (a regular file of at most 64 KiB, never through a link)
// and deletes it; Found false when there is none or it cannot be read.
TUpdaterResult TakeUpdaterResult(const std::string& downloadFolder);

enum class TInstallRecovery {
  None,        // no journal
  RolledBack,  // the install had not committed, or was undone: the old release stays
  Finished,    // the install had committed: the new release is whole
  Busy,        // the updater holds the program folder: it finishes its own install
};
struct TInstallRecoveryResult {
  TInstallRecovery State = TInstallRecovery::None;
  // What the user is told, empty when nothing went wrong: a committed install undone because a rename
  // could not be made (kInstallRecoveryError, the cause, kInstallRolledBack), or the clean-up after a
  // whole new release that failed (kInstallCleanUpFailed and the cause; while the journal stays for the
  // next start to finish it, a line of kInstallCleanUpAdvice and the journal's path).
  std::string Message;
};

// The file operations of a recovery (the journal's own: a recovery opens, writes and syncs its journal,
// links, renames and unlinks files and removes folders); each is announced to the step hook first.
using TInstallFileOp = ulv::TFileOp;
// Called before every file operation of a recovery with the file or folder it works on (a rename or a link:
// the file renamed or linked). Answers 0 to let it run, or an error number it then fails with as if the
// system had answered it (tests).
using TInstallStepHook = ulv::TStepHook;

// Finishes or rolls back the journal the updater left in programFolder, under the updater's lock of the
// folder. Once the journal says commit the install is finished, and undone only while a rename remains
// that cannot be made. Raises EInstallJournalError (kInstallRecoveryError with the cause) when the journal
// cannot be read (a damaged one: kInstallJournalDamaged after its name) or a rollback cannot finish; the
// journal then stays for the next start.
TInstallRecoveryResult FinishInterruptedInstall(const std::string& programFolder, const TInstallStepHook& step = {});

}  // namespace kv
