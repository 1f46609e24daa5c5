// UlvendorCore: the work of the updater Ulvendor, which replaces the program's files with the downloaded
// ones after the program has ended and starts it again. It links nothing of the program: what crosses is
// the command line, the literal "NO_SERVICE" and the files of docs/formats/update-install.md (the install
// journal, the remove list and the result file), whose journal both run through the one small library they
// share (updater/journal/UlvendorJournal.h). The install itself, whole or not at all, is UlvendorInstall.h.
// Used by Ulvendor.cpp and its tests.
#pragma once

#include <sys/types.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "updater/UlvendorInstall.h"

namespace ulv {

inline constexpr const char* kCaption = "Błąd aktualizacji";
inline constexpr const char* kBadArguments = "Ulvendor: nieprawidłowa ilość parametrów.";
inline constexpr const char* kCopyFailed = "Ulvendor: występił błąd podczas aktualizacji plików.";
inline constexpr const char* kUpdateFailed = "Ulvendor: błąd podczas aktualizacji plików.";
inline constexpr const char* kStillRunning = "Nieoczekiwany błąd podczas aktualizacji.";
inline constexpr const char* kStartFailed = "Ulvendor: nie można uruchomić programu.";
inline constexpr const char* kBadDownloadFolder = "Ulvendor: nieznany folder pobranych plików.";
inline constexpr const char* kServiceStopFailed = "Aktualizator: błąd podczas zatrzymywania serwisu.";
inline constexpr const char* kServiceUpdateFailed = "Aktualizator: błąd podczas aktualizacji plików.";
inline constexpr const char* kServiceStartFailed = "Aktualizator: błąd podczas uruchamiania serwisu.";
// Failures of the install lock, of a journal left behind and of the updater's own location.
inline constexpr const char* kLockFailed = "Ulvendor: nie można zablokować katalogu programu.";
inline constexpr const char* kAnotherUpdate = "Ulvendor: trwa już inna aktualizacja programu.";
inline constexpr const char* kRecoverFailed =
    "Ulvendor: nie można dokończyć przerwanej aktualizacji plików programu.";
inline constexpr const char* kNoProgramFolder = "Ulvendor: nie można ustalić katalogu programu.";
// The warning of an install that put the new release in place but could not clean up after it (its kept
// old files and journal stay until the next run of the updater or start of the program).
inline constexpr const char* kCleanUpFailed =
    "Ulvendor: zainstalowano nową wersję programu, ale nie można usunąć pozostałości aktualizacji; zostaną "
    "usunięte przy następnym uruchomieniu programu.";

class UpdaterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TArguments {
  pid_t ProcessId = 0;
  std::string ProgramPath;
  bool RestartMe = false;
  bool NeedsRestart = true;
  bool CopyMode = false;  // the six-argument form
  std::string DownloadFolder;
  std::string ServiceName;  // empty: none
};

// Reads the arguments after the program name. Fewer than three raise kBadArguments; a process id or
// flag that cannot be read raises UpdaterError naming it.
TArguments ParseArguments(const std::vector<std::string>& args);

// The one download folder the updater accepts: the data folder (KALVOR_DATA_DIR, else
// $XDG_DATA_HOME/Kalvor, else ~/.local/share/Kalvor) + "update/".
std::string KnownDownloadFolder();
// Raises kBadDownloadFolder unless folder is the known one, a real folder (no link) of this user with
// no rights for others.
void CheckDownloadFolder(const std::string& folder, const std::string& known);

// Installs the download folder over the install folder whole (PlanCopy, Install): archives (".7z") and
// empty files are dropped, the paths of the remove list removed, every other file replaced with the mode
// of the file it replaces (a new one with its download's) and its download's dates. Afterwards the
// downloads of what was installed are gone. Raises UpdaterError with the cause when nothing was installed;
// answers the failure of the clean-up after the release was installed (Install), empty when there was none.
// REQUIRES: the caller holds the install lock and no journal is left (Recover).
std::string CopyUpdate(const std::string& installFolder, const std::string& downloadFolder,
                       const TStepHook& step = {});
// Renames the ".new" files of the folder over their originals, recursively and whole; empty ".new" files
// and archives are deleted. Raises and answers as CopyUpdate.
std::string RenameNewFiles(const std::string& folder, const TStepHook& step = {});

// Waits up to timeoutMs for the process to end. Answers 0 when it ended or never ran as programPath,
// 1 on a time-out. A process whose image cannot be read counts as running.
int WaitForProgram(pid_t pid, const std::string& programPath, int timeoutMs);

// Starts programPath, detached, as the user who started the update: under raised rights (pkexec or
// sudo) the rights are dropped to that user first; with no such user known, it is not started.
bool StartProgram(const std::string& programPath);

// The service that runs the program, controlled through the service manager (systemd's systemctl).
class IServiceControl {
 public:
  virtual ~IServiceControl() = default;
  // Stops the service and waits for it; true when it is stopped afterwards (also when it was already).
  virtual bool Stop(const std::string& name) = 0;
  // Starts the service and waits for it; true when it runs afterwards (also when it already ran).
  virtual bool Start(const std::string& name) = 0;
  // Whether the service runs ("active"); false on any failure to ask.
  virtual bool Running(const std::string& name) = 0;
};

// A systemd unit name: 1-256 characters of letters, digits and ":_.@-", not starting with '-' or '.'.
// Anything else is never handed to the service manager.
bool ValidServiceName(const std::string& name);

// systemctl (/usr/bin/systemctl, else /bin/systemctl) run with an argument vector, no shell: "stop",
// "start" and "is-active --quiet" on the unit. Stopping or starting a system service needs the rights
// the updater was started with (pkexec).
class TSystemdServiceControl : public IServiceControl {
 public:
  bool Stop(const std::string& name) override;
  bool Start(const std::string& name) override;
  bool Running(const std::string& name) override;
};

// The whole run: the exit status (0 success, 1 a failed update, 2 a refused command line or download
// folder) with the messages written to errors (after a success: the warning of a clean-up that failed). Every run that knows its download folder leaves its
// status and messages there in the result file (kResultName) for the program.
struct TRunOptions {
  std::string InstallFolder;  // the updater's own folder
  std::string KnownDownloadFolder;
  int WaitMs = 40000;
  int SettleMs = 500;
  bool Restart = true;  // tests turn the restart off
  // Starts the program after the update (empty: StartProgram); tests record it.
  std::function<bool(const std::string& programPath)> Start;
  // The service manager (nullptr: systemd); the pause after a failed stop or start, and the unit of the
  // growing pauses between its three retries (i x ServiceRetryMs).
  IServiceControl* Services = nullptr;
  int ServiceSettleMs = 3000;
  int ServiceRetryMs = 2000;
  // Called before every file operation of an install and of a recovery (tests stop the process there, or
  // make the operation fail).
  TStepHook Step;
};
int Run(const std::vector<std::string>& args, const TRunOptions& options, std::string& errors);

}  // namespace ulv
