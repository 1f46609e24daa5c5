// StorageIO: the one small interface through which the page-file storage touches the disk (the page file
// through TStorageFile, StorageFile.h, or TCachedFile; the redo log through TLogFile, see VXFiles.h). The POSIX implementation serves the
// program; TFaultStorageIO wraps it for tests, failing the N-th write or sync, or "crashing" after N
// writes, so that every failure path of a save and of recovery can be driven deterministically.
// Calls return 0 or an errno value; the units above turn them into exceptions with their own texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include "core/ThreadSafety.h"
#include <string>

#include "engine/OXNExcept.h"

namespace kv {

// A failed read, write, sync or open of a storage file. The message is the caller's text; FileName,
// Offset (-1 when no position applies) and Code (errno) say which file, where and why.
class EStorageIOError : public OXNException {
 public:
  EStorageIOError(std::string message, std::string fileName, int64_t offset, int code)
      : OXNException(std::move(message)), FFileName(std::move(fileName)), FOffset(offset), FCode(code) {}
  const std::string& FileName() const { return FFileName; }
  int64_t Offset() const { return FOffset; }
  int Code() const { return FCode; }

 private:
  std::string FFileName;
  int64_t FOffset;
  int FCode;
};

// Damaged content of a storage file: the message names the file and the byte offset of the bad field.
class EStorageCorrupt : public OXNException {
 public:
  EStorageCorrupt(std::string message, std::string fileName, uint64_t offset)
      : OXNException(std::move(message)), FFileName(std::move(fileName)), FOffset(offset) {}
  const std::string& FileName() const { return FFileName; }
  uint64_t Offset() const { return FOffset; }

 private:
  std::string FFileName;
  uint64_t FOffset;
};

// Open flags of IStorageIO::Open.
enum TStorageOpenFlag : uint32_t {
  kStorageOpenCreate = 1,      // create the file when it does not exist
  kStorageOpenUnbuffered = 2,  // bypass the OS cache (O_DIRECT); silently buffered where refused
  kStorageOpenExclusive = 4,   // take the ownership lock: a second opener (any process) gets kStorageErrInUse
};

// The code Open returns when another open file description owns the file.
inline constexpr int kStorageErrInUse = -1;

// One open file. Not thread-safe by itself: its owner (TCachedFile, TLogFile) serialises the calls.
class IStorageFile {
 public:
  virtual ~IStorageFile() = default;
  // Reads up to size bytes at offset; *got < size only at the end of the file.
  virtual int PRead(void* buffer, size_t size, uint64_t offset, size_t* got) = 0;
  // Writes all size bytes at offset (a short write is an error, EIO).
  virtual int PWrite(const void* buffer, size_t size, uint64_t offset) = 0;
  // fdatasync (dataOnly) or fsync: the bytes written so far, and the size, are on the disk.
  virtual int Sync(bool dataOnly) = 0;
  virtual int Truncate(uint64_t size) = 0;
  virtual int GetSize(uint64_t* size) = 0;
  // Whether the OS cache is really bypassed (false after a fallback).
  virtual bool IsUnbuffered() const = 0;
  virtual const std::string& FileName() const = 0;
};

struct TStorageVolumeInfo {
  uint32_t BytesPerSector = 512;
  uint32_t SectorsPerCluster = 8;
  uint64_t NumberOfFreeClusters = 0;
  uint64_t TotalNumberOfClusters = 0;
};

// The file system as the storage sees it. Implementations are thread-safe.
class IStorageIO {
 public:
  virtual ~IStorageIO() = default;
  // Opens fileName for reading and writing; *created tells whether this call created it. On failure
  // *file stays empty and the result is an errno value or kStorageErrInUse.
  virtual int Open(const std::string& fileName, uint32_t flags, std::unique_ptr<IStorageFile>* file,
                   bool* created) = 0;
  // Makes a new or removed directory entry durable (fsync of the folder).
  virtual int SyncDirectory(const std::string& dirName) = 0;
  virtual int DeleteFile(const std::string& fileName) = 0;
  // Gives the file fromName the name toName in one step, never replacing a file of that name (EEXIST
  // then). Open descriptors and their ownership locks go with the file. The new entry is durable only
  // after SyncDirectory.
  virtual int RenameFile(const std::string& fromName, const std::string& toName) = 0;
  virtual int GetVolumeInfo(const std::string& path, TStorageVolumeInfo* info) = 0;
};

// The real file system (process-wide instance).
IStorageIO& GetPosixStorageIO();

// Text of an error code of this interface (strerror, or the in-use text).
std::string StorageErrorText(int code);

// Fault injection for tests. Counts every write and sync made through the files it opened (1-based, from
// the last Reset). The faults:
// - FailWriteAt(n) / FailSyncAt(n): that one call fails with EIO and does nothing; later calls work.
// - FailSyncsFrom(n): every sync from the n-th on fails with EIO and does nothing (0: none fails).
// - CrashAfterWrites(n): the first n writes happen; from then on every write, sync, truncate, rename and
//   deletion fails
//   with ECANCELED and changes nothing, as if the process had died there. Reopen the files through
//   GetPosixStorageIO() to see what a restarted process would find.
class TFaultStorageIO : public IStorageIO {
 public:
  explicit TFaultStorageIO(IStorageIO& base = GetPosixStorageIO()) : FBase(base) {}

  void Reset();
  void FailWriteAt(int64_t n);
  void FailSyncAt(int64_t n);
  void FailSyncsFrom(int64_t n);
  void CrashAfterWrites(int64_t n);
  int64_t Writes() const;
  int64_t Syncs() const;
  bool Crashed() const;

  int Open(const std::string& fileName, uint32_t flags, std::unique_ptr<IStorageFile>* file,
           bool* created) override;
  int SyncDirectory(const std::string& dirName) override;
  int DeleteFile(const std::string& fileName) override;
  int RenameFile(const std::string& fromName, const std::string& toName) override;
  int GetVolumeInfo(const std::string& path, TStorageVolumeInfo* info) override;

  // Used by the wrapped files: returns 0 to go ahead, else the code the call fails with.
  int BeforeWrite();
  int BeforeSync();
  int BeforeOther();

 private:
  IStorageIO& FBase;
  mutable TMutex FMutex;
  int64_t FWrites KV_GUARDED_BY(FMutex) = 0;
  int64_t FSyncs KV_GUARDED_BY(FMutex) = 0;
  int64_t FFailWriteAt KV_GUARDED_BY(FMutex) = 0;
  int64_t FFailSyncAt KV_GUARDED_BY(FMutex) = 0;
  int64_t FFailSyncsFrom KV_GUARDED_BY(FMutex) = 0;
  int64_t FCrashAfter KV_GUARDED_BY(FMutex) = -1;
  bool FCrashed KV_GUARDED_BY(FMutex) = false;
};

}  // namespace kv
