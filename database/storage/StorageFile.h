// TStorageFile: the page file of one database as the storage tree reads and writes it, over IStorageIO
// (StorageIO.h). Used only by TStorageTree (StorageTree.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/ThreadSafety.h"
#include "storage/StorageIO.h"

namespace kv {

// The page file under the storage, over IStorageIO: whole reads and writes at 64-bit offsets, the
// ownership lock against a second opener, growth in whole 64 KiB blocks, and a sync that reaches the disk;
// the OS cache serves as the block cache. Failures raise EStorageIOError with the file name and the system
// error. The redo log is TLogFile (VXFiles.h); why the page file is not on TCachedFile is noted at the top
// of StorageTree.cpp.
// Thread-safe: reads run beside writes and syncs (the file is opened buffered); writes, truncates and syncs
// are serialised among themselves.
class TStorageFile {
 public:
  // Opens FileName, or when there is none begins a new one under CreationName(fileName) in the same
  // folder (emptying a file left there by a creation cut short); Publish gives it its name. So a process
  // that dies while it creates the file leaves no file of the database's name, only one the next creation
  // takes over. With LockExclusive a file another opener holds (the database, or its creation in another
  // process) raises OXNDatabaseInUseException "TStorageTree.Create: plik bazy danych jest używany przez
  // inny proces: " and the name.
  TStorageFile(IStorageIO& io, const std::string& fileName, bool lockExclusive, uint32_t growBlock);
  TStorageFile(const TStorageFile&) = delete;
  TStorageFile& operator=(const TStorageFile&) = delete;

  // The name a new file has until it is published.
  static std::string CreationName(const std::string& fileName) { return fileName + ".new"; }

  // A file this open created, published or not.
  bool NewFile() const { return FNewFile; }
  // A new file still under its creation name.
  bool Unpublished() const { return FUnpublished; }
  // REQUIRES: Unpublished and the content synced. Renames the new file to FileName (refused, raising
  // EStorageIOError, when a file of that name appeared meanwhile) and syncs the folder.
  void Publish();
  const std::string& FileName() const { return FFileName; }
  // Bytes past the end of the file read as zero.
  void Read(uint64_t pos, void* buffer, size_t size);
  void Write(uint64_t pos, const void* buffer, size_t size);
  void Truncate(uint64_t size);
  // Extends the file to whole blocks (when it grows in blocks), then fdatasync.
  void Sync();
  uint64_t Size() const { return FSize.load(); }

 private:
  [[noreturn]] void Fail(const char* what, int64_t offset, int code) const;

  IStorageIO& FIO;
  std::string FFileName;
  std::unique_ptr<IStorageFile> FFile;
  TMutex FMutex;  // serialises writes, truncates and syncs
  bool FNewFile = false;
  bool FUnpublished = false;
  uint32_t FGrowBlock = 0;
  std::atomic<uint64_t> FSize{0};
};

}  // namespace kv
