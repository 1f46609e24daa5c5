// InstallJournal: the program's side of the files it shares with the updater Ulvendor
// (docs/formats/update-install.md): the remove list the engine hands over with a release, the result file
// the updater leaves in the download folder, and the install journal in the program folder. The updater
// writes the journal and the program reads it: at its start the program finishes, or rolls back, an
// install the updater left unfinished (killed, or failed in a rollback or a clean-up), so it never runs on
// a mixed set of files. The updater shares no code with the program, so this is the program's own reader
// of the format (and writer of its rollback state). Used by the update engine (AutoUpdate) and the
// application object's start.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/Exceptions.h"

namespace kv {

// The names of the format.
inline constexpr const char* kInstallJournalName = ".ulvendor-journal";
inline constexpr const char* kInstallJournalTempName = ".ulvendor-journal.tmp";
inline constexpr const char* kStagedFileSuffix = ".ulv-new";
inline constexpr const char* kBackupFileSuffix = ".ulv-old";
inline constexpr const char* kRemoveListName = ".ulvendor-remove";
inline constexpr const char* kUpdaterResultName = ".ulvendor-result";

// The caption of the updater's failures, shown by the program too.
inline constexpr const char* kUpdaterFailureCaption = "Błąd aktualizacji";
inline constexpr const char* kInstallRecoveryError = "Nie można dokończyć przerwanej aktualizacji programu: ";
// After a committed install that had to be undone (a rename that could not be made), under its cause.
inline constexpr const char* kInstallRolledBack = "Przywrócono poprzednią wersję programu.";
// A committed install whose new release is whole but whose clean-up failed, before the cause.
inline constexpr const char* kInstallCleanUpFailed =
    "Zainstalowano nową wersję programu, ale nie można usunąć pozostałości aktualizacji; program spróbuje "
    "ponownie przy następnym uruchomieniu: ";
// What a damaged journal says after its name: nothing is changed, and what the user can do.
inline constexpr const char* kInstallJournalDamaged =
    "uszkodzony dziennik instalacji. Katalog programu pozostawiono bez zmian; poprzednie wersje zastąpionych "
    "plików leżą obok nich jako \".<nazwa>.ulv-old\", nowe jako \".<nazwa>.ulv-new\". Jeśli program działa "
    "poprawnie, usuń ten plik dziennika, aby można było go aktualizować; w przeciwnym razie zainstaluj program "
    "ponownie.";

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
  // whole new release that failed (kInstallCleanUpFailed and the cause; the journal stays for the next
  // start to finish it).
  std::string Message;
};

// The file operations of a recovery; each is announced to the step hook first.
enum class TInstallFileOp { Open, Write, Sync, Link, Rename, Unlink, RemoveFolder };
// Called before every file operation of a recovery with the file or folder it works on (a rename or a link:
// the file renamed or linked). Answers 0 to let it run, or an error number it then fails with as if the
// system had answered it (tests).
using TInstallStepHook = std::function<int(TInstallFileOp op, const std::string& path)>;

// Finishes or rolls back the journal the updater left in programFolder, under the updater's lock of the
// folder. Once the journal says commit the install is finished, and undone only while a rename remains
// that cannot be made. Raises EInstallJournalError (kInstallRecoveryError with the cause) when the journal
// cannot be read (a damaged one: kInstallJournalDamaged after its name) or a rollback cannot finish; the
// journal then stays for the next start.
TInstallRecoveryResult FinishInterruptedInstall(const std::string& programFolder, const TInstallStepHook& step = {});

}  // namespace kv
