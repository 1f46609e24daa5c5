// InstallJournal: the program's side of the files it shares with the updater Ulvendor
// (docs/formats/update-install.md): the remove list the engine hands over with a release, the result file
// the updater leaves in the download folder, and the install journal in the program folder. The updater
// writes the journal and the program reads it: at its start the program finishes, or rolls back, an
// install the updater left unfinished (killed), so it never runs on a mixed set of files. The updater
// shares no code with the program, so this is the program's own reader of the format. Used by the update
// engine (AutoUpdate) and the application object's start.
#pragma once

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
  RolledBack,  // the install had not committed: the old release stays
  Finished,    // the install had committed: the new release is whole
  Busy,        // the updater holds the program folder: it finishes its own install
};
// Finishes or rolls back the journal the updater left in programFolder, under the updater's lock of the
// folder. Raises EInstallJournalError (kInstallRecoveryError with the cause) when it cannot; the journal
// then stays for the next start.
TInstallRecovery FinishInterruptedInstall(const std::string& programFolder);

}  // namespace kv
