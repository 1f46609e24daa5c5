// The program's side of the updater's files (InstallJournal.h).
#include "app/update/InstallJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv {

// The largest result file TakeUpdaterResult will read: 64 KiB.
constexpr off_t kMaxResult = 64 * 1024;

// Writes one path per line with backslashes turned into slashes; an empty list writes no file.
// O_NOFOLLOW refuses a symbolic link at the list's name, O_TRUNC drops any older list, and mode
// 0600 keeps the file to its owner.
void WriteRemoveList(const std::string& downloadFolder, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::string text;
  for (std::string path : paths) {
    for (char& c : path)
      if (c == '\\') c = '/';
    text += path + "\n";
  }
  const std::string name = ulv::WithSlash(downloadFolder) + kRemoveListName;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw EOSError("Nie można zapisać pliku \"" + name + "\": " + std::strerror(errno), errno);
  bool ok = true;
  // A write may store less than asked, so the loop goes on from done until all the text is written
  // or a write returns 0 or -1.
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    ok = put > 0;
    if (ok) done += static_cast<size_t>(put);
  }
  // errno is saved before close can change it, so the message names the failed write's cause.
  const int error = errno;
  // close runs even after a failed write, so the descriptor is always closed.
  ok = ::close(fd) == 0 && ok;
  if (!ok) throw EOSError("Nie można zapisać pliku \"" + name + "\": " + std::strerror(error), error);
}

// Reads the result file once and removes it, whether readable or damaged, so a later run cannot
// pick up an old result. A missing file, or a first line that is not "status N", leaves Found
// false. Example: "status 3\nDisk full\n" gives Status 3, Found true and Message "Disk full".
TUpdaterResult TakeUpdaterResult(const std::string& downloadFolder) {
  const std::string name = ulv::WithSlash(downloadFolder) + kUpdaterResultName;
  TUpdaterResult result;
  std::string text;
  try {
    const TInstallStepHook none;
    if (!ulv::ReadSmallFile(ulv::TFiles(none), name, kMaxResult, "plik uszkodzony", text)) return result;
  } catch (const ulv::EInstallError&) {
    ::unlink(name.c_str());
    return result;
  }
  ::unlink(name.c_str());
  const size_t end = text.find('\n');
  const std::string head = text.substr(0, end);
  if (head.rfind("status ", 0) != 0) return result;
  try {
    result.Status = std::stoi(head.substr(7));
  } catch (const std::exception&) {
    return result;
  }
  result.Found = true;
  if (end != std::string::npos) result.Message = text.substr(end + 1);
  while (!result.Message.empty() && result.Message.back() == '\n') result.Message.pop_back();
  return result;
}

// Does nothing unless a journal or its temporary file is left in the program folder. A lock result
// of -2 is reported as Busy; any other negative result raises with errno's text.
TInstallRecoveryResult FinishInterruptedInstall(const std::string& programFolder, const TInstallStepHook& step) {
  const std::string root = ulv::WithSlash(programFolder);
  if (!ulv::Exists(root + kInstallJournalName) && !ulv::Exists(root + kInstallJournalTempName)) return {};
  // The updater's lock: while it holds the folder, the install is its own to finish.
  const int lock = ulv::LockInstallFolder(root);
  if (lock == -2) return {TInstallRecovery::Busy, {}};
  if (lock < 0) throw EInstallJournalError(kInstallRecoveryError + root + ": " + std::strerror(errno));
  struct TUnlock {
    int Fd;
    ~TUnlock() { ::close(Fd); }
  } unlock{lock};
  ulv::TJournalRecovery recovery;
  try {
    recovery = ulv::RecoverInstall(root, step);
  } catch (const ulv::EInstallError& e) {
    throw EInstallJournalError(kInstallRecoveryError + std::string(e.what()));
  }
  switch (recovery.End) {
    case ulv::TJournalRecovery::TEnd::None: return {TInstallRecovery::None, {}};
    case ulv::TJournalRecovery::TEnd::RolledBack:
      if (recovery.Undone.empty()) return {TInstallRecovery::RolledBack, {}};
      return {TInstallRecovery::RolledBack, kInstallRecoveryError + recovery.Undone + "\n" + kInstallRolledBack};
    case ulv::TJournalRecovery::TEnd::Finished:
      if (recovery.CleanUpFailed.empty()) return {TInstallRecovery::Finished, {}};
      if (!ulv::Exists(root + kInstallJournalName))  // only its last sync failed: nothing to do by hand
        return {TInstallRecovery::Finished, kInstallCleanUpFailed + recovery.CleanUpFailed};
      return {TInstallRecovery::Finished, kInstallCleanUpFailed + recovery.CleanUpFailed + "\n" +
                                              kInstallCleanUpAdvice + root + kInstallJournalName};
  }
  return {};
}

}  // namespace kv
