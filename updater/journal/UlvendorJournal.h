// UlvendorJournal: a release installed whole or not at all through a synced journal in the program folder,
// and the recovery of a journal left behind by an install that was killed or failed. The one copy of these
// rules, in the library ulvendor_journal, which links nothing: the updater's install and its recovery at the
// updater's start (updater/UlvendorInstall) and the program's recovery at its start
// (app/update/InstallJournal, which adds its own messages) both run it. The journal and the names it uses
// are described in docs/formats/update-install.md.
//
// States of one install (the journal's "state" line; the function that moves on):
//   no journal --RemoveStale, WriteJournal(prepare)--> prepare --WriteJournal(commit)--> commit
//   commit --RemoveBackups, RemoveJournal--> no journal
//   commit --WriteJournal(rollback)--> rollback --RemoveJournal--> no journal
//   no journal: an install begins by removing the staged and kept old files an earlier install left beside
//             its targets (a journal the user removed, a clean-up a power cut undid), and syncing their
//             folders; one that cannot be removed refuses the install. Nothing else is changed yet.
//   prepare:  folders made and files staged; nothing installed. Recovery rolls back (staged files and made
//             folders removed): the old release stays.
//   commit:   every staged file is complete and synced. Recovery rolls forward (the remaining renames, then
//             the clean-up: the kept old files and the journal removed). A rename that cannot be made turns
//             the journal to rollback while every old file is still kept; once the clean-up has begun the
//             install is only ever finished, and a clean-up that fails is retried by the next run.
//   rollback: a committed install being undone from its kept old files; recovery goes on undoing it.
// Invariants: (1) a target is never missing while the journal is absent; (2) every staged or backup file
// beside a target of the journal that exists is that install's own (made by it after its journal said
// prepare), so a recovery may skip what is done and put a kept old file back; (3) the journal is replaced by
// rename and synced with its folder before the step it allows; (4) a kept old file is removed only after
// its target is back in place (rollback) or after every rename of the install is made and synced (commit);
// (5) a file removed is synced away in its folder before the journal is next written or removed, so no
// power cut brings back a stale file beside a target (RemoveForGood).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "updater/journal/UlvendorFiles.h"

namespace ulv {

// What a damaged journal says after its name: nothing is changed, and what the user can do.
inline constexpr const char* kJournalDamaged =
    "uszkodzony dziennik instalacji. Katalog programu pozostawiono bez zmian; poprzednie wersje zastąpionych "
    "plików leżą obok nich jako \".<nazwa>.ulv-old\", nowe jako \".<nazwa>.ulv-new\". Jeśli program działa "
    "poprawnie, usuń ten plik dziennika, aby można było go aktualizować; w przeciwnym razie zainstaluj program "
    "ponownie.";

// One line of an install: a folder made, a file put in place (its staged file renamed over it), a file
// removed.
struct TInstallEntry {
  enum class TKind { Folder, Put, Remove };
  TKind Kind = TKind::Put;
  std::string Path;      // relative to the program folder, '/' between parts
  bool Existed = false;  // Put: a file of that name is replaced
  std::string Source;    // Put: the new content (the updater's; not written to the journal)
};

// Writes and syncs the staged file of a Put entry (StagedPath of root and its path) through files; raises
// EInstallError.
using TStage = std::function<void(const TFiles& files, const std::string& root, const TInstallEntry& entry)>;

// Installs the entries whole: afterwards every entry holds, or (on a failure, which raises EInstallError with
// its cause) none does. Staged and kept old files found beside the targets are removed first (one that
// cannot be removed raises, naming it, with nothing changed). Answers the failure of the clean-up after the new release was in place (empty when
// there was none): the release is installed, and the journal stays for the next recovery to finish the
// clean-up. A failure whose rollback could not finish raises too and leaves the journal for the next
// recovery to finish the rollback.
// REQUIRES: no journal in installFolder (RecoverInstall first), and the caller holds the install lock.
std::string InstallEntries(const std::string& installFolder, const std::vector<TInstallEntry>& entries,
                           const TStage& stage, const TStepHook& step = {});

// What a recovery did.
struct TJournalRecovery {
  enum class TEnd {
    None,        // no journal
    RolledBack,  // the install had not committed, or was undone: the old release stays
    Finished,    // the install had committed: the new release is whole
  };
  TEnd End = TEnd::None;
  // RolledBack: the cause when it was a committed install, undone because a rename (or the sync after the
  // renames) could not be made.
  std::string Undone;
  // Finished: the cause when its clean-up failed; the journal stays for the next recovery.
  std::string CleanUpFailed;
};

// Finishes or rolls back a journal left behind in installFolder. Raises EInstallError when the journal
// stays: a damaged journal (its name and kJournalDamaged), one that cannot be read, a rollback that could
// not finish.
// REQUIRES: the caller holds the install lock.
TJournalRecovery RecoverInstall(const std::string& installFolder, const TStepHook& step = {});

}  // namespace ulv
