// UlvendorInstall: how the updater installs a release: the files of the release are planned first (every
// target checked, every folder of the release listed), then installed whole or not at all through the
// journal of UlvendorJournal.h (each new file staged beside its target with its mode and dates), whose
// recovery finishes or rolls back what a run that was killed or failed left behind. Used by UlvendorCore
// (Run) and the updater's tests.
#pragma once

#include <string>
#include <vector>

#include "updater/journal/UlvendorJournal.h"

namespace ulv {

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

}  // namespace ulv
