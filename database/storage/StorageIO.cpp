// The POSIX file access of the storage and its fault-injecting wrapper for tests.
#include "storage/StorageIO.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kv {

namespace {

// Implements the storage's file access on POSIX descriptors, plus a wrapper that injects faults
// for tests. TPosixStorageIO opens files, creating them only with O_EXCL, can take an exclusive
// ownership lock, and hands back a TPosixStorageFile that retries interrupted transfers and falls
// back from O_DIRECT to buffered I/O when it is refused. TFaultStorageIO wraps another IStorageIO
// and wraps every file it opens in a TFaultStorageFile. Before each write, sync, truncate, rename
// or delete, the wrapper asks the shared counters under FMutex whether that call should fail or
// simulate a crash. All calls report failure as an errno value, or kStorageErrInUse for a held
// lock, and return 0 on success.
class TPosixStorageFile : public IStorageFile {
 public:
  TPosixStorageFile(int fd, std::string fileName, bool unbuffered)
      : FFd(fd), FFileName(std::move(fileName)), FUnbuffered(unbuffered) {}
  ~TPosixStorageFile() override { ::close(FFd); }  // also releases the ownership lock

  // Loops until size bytes are read or the end of the file is reached, resuming at offset plus
  // *got after partial reads. A read cut short by end of file still returns 0, so callers must
  // check *got.
  int PRead(void* buffer, size_t size, uint64_t offset, size_t* got) override {
    *got = 0;
    auto* p = static_cast<char*>(buffer);
    while (*got < size) {
      ssize_t n = ::pread(FFd, p + *got, size - *got, static_cast<off_t>(offset + *got));
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL && DropDirect()) continue;
        return errno;
      }
      // End of file: TStorageFile::Read fills the rest of the buffer with zeros.
      if (n == 0) break;
      *got += static_cast<size_t>(n);
    }
    return 0;
  }

  int PWrite(const void* buffer, size_t size, uint64_t offset) override {
    size_t done = 0;
    auto* p = static_cast<const char*>(buffer);
    while (done < size) {
      ssize_t n = ::pwrite(FFd, p + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL && DropDirect()) continue;
        return errno;
      }
      // A zero-byte pwrite with bytes still pending would loop forever, so it is reported as EIO.
      if (n == 0) return EIO;
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  int Sync(bool dataOnly) override {
    // fdatasync skips metadata that is not needed to read the data back; TStorageFile::Sync passes
    // true.
    int r = dataOnly ? ::fdatasync(FFd) : ::fsync(FFd);
    return r == 0 ? 0 : errno;
  }
  int Truncate(uint64_t size) override {
    return ::ftruncate(FFd, static_cast<off_t>(size)) == 0 ? 0 : errno;
  }
  int GetSize(uint64_t* size) override {
    struct stat st;
    if (::fstat(FFd, &st) != 0) return errno;
    *size = static_cast<uint64_t>(st.st_size);
    return 0;
  }
  bool IsUnbuffered() const override { return FUnbuffered; }
  const std::string& FileName() const override { return FFileName; }

 private:
  // Some file systems accept O_DIRECT at open and refuse the transfer; go on buffered then.
  bool DropDirect() {
    // O_DIRECT is dropped at most once; after that an EINVAL is returned as is.
    if (!FUnbuffered) return false;
    int fl = ::fcntl(FFd, F_GETFL);
    if (fl < 0 || ::fcntl(FFd, F_SETFL, fl & ~O_DIRECT) != 0) return false;
    FUnbuffered = false;
    return true;
  }

  int FFd;
  std::string FFileName;
  bool FUnbuffered;
};

// The ownership lock belongs to the open file description (OFD lock, else flock), so a second open, in
// this process or another, is refused while the first is open, and the lock dies with the descriptor.
int TakeOwnership(int fd) {
  // Zeroed fields give l_start 0 and l_len 0, which cover the whole file at any length, and l_pid
  // 0, which OFD locks require.
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  if (errno == EAGAIN || errno == EACCES) return kStorageErrInUse;
  // EINVAL here means the kernel has no OFD locks, so flock is tried instead; any other error is
  // returned.
  if (errno != EINVAL) return errno;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  return errno == EWOULDBLOCK ? kStorageErrInUse : errno;
}

class TPosixStorageIO : public IStorageIO {
 public:
  int Open(const std::string& fileName, uint32_t flags, std::unique_ptr<IStorageFile>* file,
           bool* created) override {
    file->reset();
    *created = false;
    bool direct = (flags & kStorageOpenUnbuffered) != 0;
    int fd = -1;
    // Tries a plain open first and, only with kStorageOpenCreate, an O_EXCL create. If another
    // opener creates the file between the two attempts, the create fails with EEXIST and the loop
    // opens the existing file.
    for (;;) {
      int base = O_RDWR | O_CLOEXEC | (direct ? O_DIRECT : 0);
      fd = ::open(fileName.c_str(), base);
      if (fd >= 0) break;
      if (errno == EINVAL && direct) {  // tmpfs and others refuse O_DIRECT outright
        direct = false;
        continue;
      }
      if (errno == EINTR) continue;
      // Without the create flag, ENOENT goes back to the caller; the TStorageFile constructor uses
      // it to start building a new file under its creation name.
      if (errno != ENOENT || !(flags & kStorageOpenCreate)) return errno;
      fd = ::open(fileName.c_str(), base | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        *created = true;
        break;
      }
      if (errno == EINVAL && direct) {
        direct = false;
        continue;
      }
      if (errno != EEXIST && errno != EINTR) return errno;  // EEXIST: someone created it meanwhile
    }
    // The lock is taken after the open. On refusal the descriptor is closed and kStorageErrInUse
    // or the errno is returned.
    if (flags & kStorageOpenExclusive) {
      int r = TakeOwnership(fd);
      if (r != 0) {
        ::close(fd);
        return r;
      }
    }
    *file = std::make_unique<TPosixStorageFile>(fd, fileName, direct);
    return 0;
  }

  int SyncDirectory(const std::string& dirName) override {
    // An empty name means the current directory.
    int fd = ::open(dirName.empty() ? "." : dirName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int r = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return r;
  }

  int DeleteFile(const std::string& fileName) override { return ::unlink(fileName.c_str()) == 0 ? 0 : errno; }

  int RenameFile(const std::string& fromName, const std::string& toName) override {
    // RENAME_NOREPLACE fails with EEXIST when toName exists, which is how Publish refuses a file
    // that appeared meanwhile.
    if (::renameat2(AT_FDCWD, fromName.c_str(), AT_FDCWD, toName.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without RENAME_NOREPLACE: a hard link refuses an existing name just as well.
    if (::link(fromName.c_str(), toName.c_str()) != 0) return errno;
    // If this unlink fails, both names stay linked to the file and the errno is returned.
    return ::unlink(fromName.c_str()) == 0 ? 0 : errno;
  }

  int GetVolumeInfo(const std::string& path, TStorageVolumeInfo* info) override {
    std::error_code ec;
    std::filesystem::path p(path);
    // A file path is reduced to its folder. The error_code overload reports a missing path as not
    // a directory instead of throwing.
    if (!std::filesystem::is_directory(p, ec)) p = p.parent_path();
    if (p.empty()) p = ".";
    struct statvfs vs;
    if (::statvfs(p.c_str(), &vs) != 0) return errno;
    // The transfer unit: the file system's block, kept to a power of two between 512 and 4096, which
    // every device's O_DIRECT alignment divides.
    uint32_t sector = 4096;
    // For example, f_bsize 1024 gives 1024, while 65536, or 1536 (not a power of two), gives 4096.
    if (vs.f_bsize >= 512 && vs.f_bsize < 4096 && (vs.f_bsize & (vs.f_bsize - 1)) == 0)
      sector = static_cast<uint32_t>(vs.f_bsize);
    info->BytesPerSector = sector;
    uint64_t cluster = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
    // The cluster size in sectors, at least 1: f_frsize 4096 with a 4096-byte sector gives 1, and
    // f_frsize 512 with a 4096-byte sector also gives 1.
    info->SectorsPerCluster = static_cast<uint32_t>(cluster >= sector ? cluster / sector : 1);
    info->NumberOfFreeClusters = vs.f_bavail;
    info->TotalNumberOfClusters = vs.f_blocks;
    return 0;
  }
};

// Reads, size queries and the unbuffered flag pass straight through. Writes, syncs and truncates
// first ask the shared TFaultStorageIO, which may fail them without touching the file.
class TFaultStorageFile : public IStorageFile {
 public:
  TFaultStorageFile(TFaultStorageIO& io, std::unique_ptr<IStorageFile> base) : FIO(io), FBase(std::move(base)) {}

  int PRead(void* buffer, size_t size, uint64_t offset, size_t* got) override {
    return FBase->PRead(buffer, size, offset, got);
  }
  int PWrite(const void* buffer, size_t size, uint64_t offset) override {
    int r = FIO.BeforeWrite();
    return r != 0 ? r : FBase->PWrite(buffer, size, offset);
  }
  int Sync(bool dataOnly) override {
    int r = FIO.BeforeSync();
    return r != 0 ? r : FBase->Sync(dataOnly);
  }
  int Truncate(uint64_t size) override {
    int r = FIO.BeforeOther();
    return r != 0 ? r : FBase->Truncate(size);
  }
  int GetSize(uint64_t* size) override { return FBase->GetSize(size); }
  bool IsUnbuffered() const override { return FBase->IsUnbuffered(); }
  const std::string& FileName() const override { return FBase->FileName(); }

 private:
  TFaultStorageIO& FIO;
  std::unique_ptr<IStorageFile> FBase;
};

}  // namespace

// One instance is shared by all callers; the function-local static is initialised once, on the
// first call.
IStorageIO& GetPosixStorageIO() {
  static TPosixStorageIO io;
  return io;
}

std::string StorageErrorText(int code) {
  // kStorageErrInUse is not an errno value, so strerror could not describe it.
  if (code == kStorageErrInUse) return "the file is in use by another process";
  return std::strerror(code);
}

void TFaultStorageIO::Reset() {
  TMutexLock g(FMutex);
  FWrites = FSyncs = FFailWriteAt = FFailSyncAt = FFailSyncsFrom = 0;
  // -1 disables the crash; 0 would crash at the very first write.
  FCrashAfter = -1;
  FCrashed = false;
}
void TFaultStorageIO::FailWriteAt(int64_t n) {
  TMutexLock g(FMutex);
  FFailWriteAt = n;
}
void TFaultStorageIO::FailSyncAt(int64_t n) {
  TMutexLock g(FMutex);
  FFailSyncAt = n;
}
void TFaultStorageIO::FailSyncsFrom(int64_t n) {
  TMutexLock g(FMutex);
  FFailSyncsFrom = n;
}
void TFaultStorageIO::CrashAfterWrites(int64_t n) {
  TMutexLock g(FMutex);
  FCrashAfter = n;  // the crash happens at the next write beyond n
}
int64_t TFaultStorageIO::Writes() const {
  TMutexLock g(FMutex);
  return FWrites;
}
int64_t TFaultStorageIO::Syncs() const {
  TMutexLock g(FMutex);
  return FSyncs;
}
bool TFaultStorageIO::Crashed() const {
  TMutexLock g(FMutex);
  return FCrashed;
}

// The crash check comes before the count, so the crashing write is never counted. With
// CrashAfterWrites(3), writes 1 to 3 proceed and the fourth sets FCrashed. From then on every
// write, sync, truncate, delete, rename and create-open fails with ECANCELED, but reads still
// work.
int TFaultStorageIO::BeforeWrite() {
  TMutexLock g(FMutex);
  if (FCrashed) return ECANCELED;
  if (FCrashAfter >= 0 && FWrites >= FCrashAfter) {
    FCrashed = true;
    return ECANCELED;
  }
  ++FWrites;
  // Counting is 1-based, so FailWriteAt(2) fails only the second counted write, and 0 never
  // matches.
  return FWrites == FFailWriteAt ? EIO : 0;
}
int TFaultStorageIO::BeforeSync() {
  TMutexLock g(FMutex);
  if (FCrashed) return ECANCELED;
  ++FSyncs;
  // FailSyncAt fails one sync, FailSyncsFrom fails every sync from n on, and 0 disables each.
  // Directory syncs are counted too, because SyncDirectory calls BeforeSync.
  return FSyncs == FFailSyncAt || (FFailSyncsFrom > 0 && FSyncs >= FFailSyncsFrom) ? EIO : 0;
}
int TFaultStorageIO::BeforeOther() {
  TMutexLock g(FMutex);
  return FCrashed ? ECANCELED : 0;
}

int TFaultStorageIO::Open(const std::string& fileName, uint32_t flags, std::unique_ptr<IStorageFile>* file,
                          bool* created) {
  // After a crash, existing files can still be opened for inspection; only creation is refused.
  if (Crashed() && (flags & kStorageOpenCreate)) return ECANCELED;
  std::unique_ptr<IStorageFile> base;
  int r = FBase.Open(fileName, flags, &base, created);
  if (r != 0) return r;
  *file = std::make_unique<TFaultStorageFile>(*this, std::move(base));
  return 0;
}
int TFaultStorageIO::SyncDirectory(const std::string& dirName) {
  int r = BeforeSync();
  return r != 0 ? r : FBase.SyncDirectory(dirName);
}
int TFaultStorageIO::DeleteFile(const std::string& fileName) {
  int r = BeforeOther();
  return r != 0 ? r : FBase.DeleteFile(fileName);
}
int TFaultStorageIO::RenameFile(const std::string& fromName, const std::string& toName) {
  int r = BeforeOther();
  return r != 0 ? r : FBase.RenameFile(fromName, toName);
}
int TFaultStorageIO::GetVolumeInfo(const std::string& path, TStorageVolumeInfo* info) {
  return FBase.GetVolumeInfo(path, info);
}

}  // namespace kv
