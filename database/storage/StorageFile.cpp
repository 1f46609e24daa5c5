// TStorageFile: the page file's positioned reads, writes, truncates and syncs, with the ownership lock.
#include "storage/StorageFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/OXNExcept.h"

namespace kv {

TStorageFile::TStorageFile(IStorageIO& io, const std::string& fileName, bool lockExclusive, uint32_t growBlock)
    : FIO(io), FFileName(fileName), FGrowBlock(growBlock) {
  const uint32_t exclusive = lockExclusive ? uint32_t(kStorageOpenExclusive) : 0u;
  bool created = false;
  int code = io.Open(fileName, exclusive, &FFile, &created);
  if (code == ENOENT) {
    // The new file is built under another name and renamed into place once its content is synced, so
    // the database's name never stands for a file cut short. A file left under that name by a creation
    // that died is emptied and used again.
    code = io.Open(CreationName(fileName), exclusive | kStorageOpenCreate, &FFile, &created);
    if (code == 0 && (code = FFile->Truncate(0)) != 0) Fail("truncate", 0, code);
    FNewFile = FUnpublished = code == 0;
  }
  if (code == kStorageErrInUse) {
    throw OXNDatabaseInUseException("TStorageTree.Create: plik bazy danych jest używany przez inny proces: " +
                                    fileName);
  }
  if (code != 0) Fail("open", -1, code);
  uint64_t size = 0;
  if ((code = FFile->GetSize(&size)) != 0) Fail("size", -1, code);
  FSize = size;
}

void TStorageFile::Publish() {
  int code = FIO.RenameFile(CreationName(FFileName), FFileName);
  if (code != 0) Fail("rename", -1, code);
  FUnpublished = false;
  std::filesystem::path folder = std::filesystem::path(FFileName).parent_path();
  if ((code = FIO.SyncDirectory(folder.empty() ? "." : folder.string())) != 0) Fail("sync folder", -1, code);
}

void TStorageFile::Fail(const char* what, int64_t offset, int code) const {
  throw EStorageIOError("TStorageFile: " + std::string(what) + " " + FFileName + ": " + StorageErrorText(code),
                        FFileName, offset, code);
}

void TStorageFile::Read(uint64_t pos, void* buffer, size_t size) {
  // No lock: the file is opened buffered, where positioned reads are independent of the writes and syncs
  // of the saver, so a reader never waits for an fdatasync.
  size_t got = 0;
  int code = FFile->PRead(buffer, size, pos, &got);
  if (code != 0) Fail("read", int64_t(pos), code);
  if (got < size) std::memset(static_cast<uint8_t*>(buffer) + got, 0, size - got);
}

void TStorageFile::Write(uint64_t pos, const void* buffer, size_t size) {
  TMutexLock lock(FMutex);
  int code = FFile->PWrite(buffer, size, pos);
  if (code != 0) Fail("write", int64_t(pos), code);
  FSize = std::max<uint64_t>(FSize.load(), pos + size);
}

void TStorageFile::Truncate(uint64_t size) {
  TMutexLock lock(FMutex);
  int code = FFile->Truncate(size);
  if (code != 0) Fail("truncate", int64_t(size), code);
  FSize = size;
}

void TStorageFile::Sync() {
  if (FGrowBlock != 0) {
    uint64_t size = FSize.load();
    uint64_t whole = (size + FGrowBlock - 1) / FGrowBlock * FGrowBlock;
    if (whole != size) Truncate(whole);
  }
  TMutexLock lock(FMutex);
  int code = FFile->Sync(true);
  if (code != 0) Fail("sync", -1, code);
}

}  // namespace kv
