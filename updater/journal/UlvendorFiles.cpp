// The file operations of an install and its recovery (UlvendorFiles.h).
#include "updater/journal/UlvendorFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ulv {

// The message is "path: " followed by the system's text for error; the updater's install turns it
// into UpdaterError.
void Fail(const std::string& path, int error) { throw EInstallError(path + ": " + std::strerror(error)); }

void Refuse(const std::string& path, const char* why) { throw EInstallError(path + ": " + why); }

// With no hook set, every operation runs. A hook's nonzero answer is put in errno, so callers
// report it just as they would a failed system call.
bool TFiles::Ask(TFileOp op, const std::string& path) const {
  const int error = FHook ? FHook(op, path) : 0;
  if (error != 0) errno = error;
  return error != 0;
}

int TFiles::Open(const std::string& path, int flags, mode_t mode) const {
  return Ask(TFileOp::Open, path) ? -1 : ::open(path.c_str(), flags, mode);
}

ssize_t TFiles::Write(int fd, const char* data, size_t size, const std::string& path) const {
  return Ask(TFileOp::Write, path) ? -1 : ::write(fd, data, size);
}

int TFiles::Sync(int fd, const std::string& path) const { return Ask(TFileOp::Sync, path) ? -1 : ::fsync(fd); }

// The hook is asked before the folder is opened. The TFd closes the descriptor on every path,
// including when Fail raises. EINVAL from fsync is let through, because some file systems cannot
// sync a folder.
void TFiles::SyncFolder(const std::string& folder) const {
  if (Ask(TFileOp::Sync, folder)) Fail(folder, errno);
  TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Fd < 0) Fail(folder, errno);
  if (::fsync(fd.Fd) != 0 && errno != EINVAL) Fail(folder, errno);
}

int TFiles::Link(const std::string& from, const std::string& to) const {
  return Ask(TFileOp::Link, from) ? -1 : ::link(from.c_str(), to.c_str());
}

// The hook is told only the file being renamed, not where it goes.
int TFiles::Rename(const std::string& from, const std::string& to) const {
  return Ask(TFileOp::Rename, from) ? -1 : ::rename(from.c_str(), to.c_str());
}

int TFiles::Unlink(const std::string& path) const { return Ask(TFileOp::Unlink, path) ? -1 : ::unlink(path.c_str()); }

int TFiles::MakeFolder(const std::string& path) const {
  return Ask(TFileOp::MakeFolder, path) ? -1 : ::mkdir(path.c_str(), 0755);
}

int TFiles::RemoveFolder(const std::string& path) const {
  return Ask(TFileOp::RemoveFolder, path) ? -1 : ::rmdir(path.c_str());
}

DIR* TFiles::List(const std::string& folder) const {
  return Ask(TFileOp::List, folder) ? nullptr : ::opendir(folder.c_str());
}

// A write interrupted by a signal (EINTR) is retried without moving forward. A write that returns
// 0 is treated as EIO, so the loop cannot spin forever.
void WriteAll(const TFiles& files, int fd, const char* data, size_t size, const std::string& path) {
  for (size_t done = 0; done < size;) {
    const ssize_t put = files.Write(fd, data + done, size - done, path);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Fail(path, put < 0 ? errno : EIO);
    done += static_cast<size_t>(put);
  }
}

TFd::~TFd() {
  if (Fd >= 0) ::close(Fd);
}

// Fd is set to -1 before close(), so the destructor never closes the descriptor a second time,
// even when close() fails and Fail raises.
void TFd::Close(const std::string& path) {
  const int fd = Fd;
  Fd = -1;
  if (::close(fd) != 0) Fail(path, errno);
}

// lstat is used, so a link is found as the link itself and its target is never looked at.
bool Exists(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

bool Exists(const std::string& path) {
  struct stat st {};
  return Exists(path, st);
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// For example, "a/b/c" gives "a/b/" and "c" gives "".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// For example, root "/p/" and path "lib/x.so" give "/p/lib/.x.so" followed by kStagedSuffix.
std::string StagedPath(const std::string& root, const std::string& path) {
  return root + FolderOf(path) + "." + NameOf(path) + kStagedSuffix;
}

std::string BackupPath(const std::string& root, const std::string& path) {
  return root + FolderOf(path) + "." + NameOf(path) + kBackupSuffix;
}

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Only bytes 0x00–0x1F and 0x7F count as control characters. Bytes of 0x80 and above are allowed.
bool PlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return name != kJournalName && name != kJournalTempName && !EndsWith(name, kStagedSuffix) &&
         !EndsWith(name, kBackupSuffix);
}

// Each part between slashes must be a plain name. A leading slash, a trailing slash or "//"
// produces an empty part, so such paths are refused.
bool PlainPath(const std::string& path) {
  size_t start = 0;
  while (true) {
    const size_t end = path.find('/', start);
    if (!PlainName(path.substr(start, end == std::string::npos ? std::string::npos : end - start))) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool ReadSmallFile(const TFiles& files, const std::string& path, off_t cap, const char* why, std::string& text) {
  struct stat st {};
  // Any lstat failure other than ENOENT goes on to the open below, which reports its cause.
  if (!Exists(path, st) && errno == ENOENT) return false;
  TFd fd(files.Open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Fd < 0) {
    if (errno == ENOENT) return false;
    // O_NOFOLLOW makes opening a link fail with ELOOP. That is reported as a bad file (why), not
    // as a system error.
    if (errno == ELOOP) Refuse(path, why);
    Fail(path, errno);
  }
  // The size is taken from the opened descriptor, so the check and the read apply to the same
  // file.
  if (::fstat(fd.Fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > cap) Refuse(path, why);
  text.assign(static_cast<size_t>(st.st_size), '\0');
  for (size_t done = 0; done < text.size();) {
    const ssize_t got = ::read(fd.Fd, text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(path, errno);
    // End of file before the stated size means the file shrank while being read.
    if (got == 0) Refuse(path, why);
    done += static_cast<size_t>(got);
  }
  return true;
}

int LockInstallFolder(const std::string& installFolder) {
  const int fd = ::open(installFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved before close(), which may overwrite it, and then restored for the caller.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return -2;
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace ulv
