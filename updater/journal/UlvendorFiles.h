// UlvendorFiles: the file operations of an install and of the recovery of its journal, each asked of a step
// hook first (tests stop the process there, or make the operation fail), and the small rules both keep: the
// names the updater and the program share through the file system, the install's own names beside a
// target, plain relative paths, a small file read never through a link, and the install lock. Part of
// ulvendor_journal (with UlvendorJournal.h), which links nothing; used by the updater's install
// (UlvendorInstall) and the program's side of the shared files (app/update/InstallJournal).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <dirent.h>

#include <functional>
#include <stdexcept>
#include <string>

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

// A failure of an install or a recovery: "<path>: <cause>", several on their own lines when one failure
// led to another. The updater and the program each put their own message in front.
class EInstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Raises EInstallError with the path and the system's text for error.
[[noreturn]] void Fail(const std::string& path, int error);
// Raises EInstallError with the path and why.
[[noreturn]] void Refuse(const std::string& path, const char* why);

// The file operations of planning, an install and a recovery; each is announced to the step hook first.
enum class TFileOp { List, Open, Write, Sync, Link, Rename, Unlink, MakeFolder, RemoveFolder };
// Called before every file operation with the file or folder it works on (a rename or a link: the file
// renamed or linked; a sync: the file or folder synced). Answers 0 to let the operation run, or an error
// number it then fails with as if the system had answered it. Tests stop the process there, or make one
// operation fail.
using TStepHook = std::function<int(TFileOp op, const std::string& path)>;

// The file operations, each asked of the step hook first: the answer of the system call, or -1 (nullptr)
// with errno set to the error the hook chose. Holds the hook by reference: it must outlive this object.
class TFiles {
 public:
  explicit TFiles(const TStepHook& hook) : FHook(hook) {}
  int Open(const std::string& path, int flags, mode_t mode = 0) const;
  ssize_t Write(int fd, const char* data, size_t size, const std::string& path) const;
  int Sync(int fd, const std::string& path) const;
  // Opens and syncs a folder (a file system that cannot sync folders is no failure); raises EInstallError.
  void SyncFolder(const std::string& folder) const;
  int Link(const std::string& from, const std::string& to) const;
  int Rename(const std::string& from, const std::string& to) const;
  int Unlink(const std::string& path) const;
  int MakeFolder(const std::string& path) const;
  int RemoveFolder(const std::string& path) const;
  DIR* List(const std::string& folder) const;

 private:
  // True (errno set) when the hook fails the operation.
  bool Ask(TFileOp op, const std::string& path) const;
  const TStepHook& FHook;
};

// Writes size bytes of data to fd through files, in as many writes as it takes; raises EInstallError.
void WriteAll(const TFiles& files, int fd, const char* data, size_t size, const std::string& path);

// A descriptor closed on every path.
struct TFd {
  int Fd;
  explicit TFd(int fd) : Fd(fd) {}
  ~TFd();
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  // Closes now and raises a failure of the close.
  void Close(const std::string& path);
};

// Whether lstat finds path; st receives what it found (errno set when it does not).
bool Exists(const std::string& path, struct stat& st);
bool Exists(const std::string& path);

std::string WithSlash(std::string folder);
// "folder/" of a relative path ("" at the top), and its last part.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
// The staged file and the kept old file of path (relative to root) beside it.
std::string StagedPath(const std::string& root, const std::string& path);
std::string BackupPath(const std::string& root, const std::string& path);

// A name the install may write: not ".", "..", empty, no separator or control character, and none of the
// install's own names (the journal's, or ending in kStagedSuffix or kBackupSuffix).
bool PlainName(const std::string& name);
// A relative path of plain names joined by '/'.
bool PlainPath(const std::string& path);

// The whole of a regular file of at most cap bytes into text, never read through a link; false when it is
// missing. A file that cannot be opened or read raises with its cause; one that is no regular file, is
// larger than cap or shorter than it said raises with why.
bool ReadSmallFile(const TFiles& files, const std::string& path, off_t cap, const char* why, std::string& text);

// The install lock: an exclusive lock on the program folder itself, held by the updater for its whole run
// and by the program while it recovers a journal. Answers the descriptor (closing it unlocks), -1 when the
// folder cannot be opened (errno set) and -2 when another process holds the lock.
int LockInstallFolder(const std::string& installFolder);

}  // namespace ulv
