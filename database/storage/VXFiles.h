// VXFiles: the two classes that carry a database's page file to and from disk. TCachedFile is a
// write-back cache of fixed-size blocks over the page file; TLogFile is the redo log beside it holding the
// page images of one pending transaction. The page-file storage (TStorageTree) is their only user and
// decides when pages go to the log, to the cache and to disk. All file access goes through StorageIO.h.
// The log's byte layout is in docs/formats/redo-log.md.
//
// Design notes: the commit order of a save (invariants the storage relies on)
//  0. The storage writes its saves with TLogFile::WriteCheckedTransaction: the page images, then the
//     header {2, 0, n} with a 64-bit checksum of them, then ONE sync. A log whose pending header does not
//     match its data (length or checksum) is a transaction whose sync never returned: it is ignored at
//     open, as the old header would have been. Its commit (3) is written without a sync: until the next
//     sync of the log the disk may still say pending, and a replay then writes to the page file the very
//     images it holds already (the page file is synced before the commit, and nothing reaches it before
//     the next transaction is in the log); the next transaction's data and header are checked by their own
//     checksum, so no mix of the two is ever replayed. Points 1-7 describe the unchecked form
//     (WriteTransactionData), which a log written by an earlier version may hold; its commit is synced.
//  1. TLogFile::WriteTransactionData writes the page images behind the header, ends the file there and
//     syncs it; only then does it write the header {1, 0, n} and sync again. So a log counts as pending
//     only when its data is complete on disk; a crash before the header update leaves the old header
//     (committed), and the log is ignored.
//  2. The storage then writes the pages through TCachedFile and calls Flush, which writes every dirty
//     block and syncs the page file. A block stays dirty until that sync succeeded.
//  3. Only after Flush returned does the storage call TLogFile::CommitTransaction, which marks the log
//     written (synced). So a committed log never stands for pages that are not on disk.
//  4. Recovery (a pending log at open): write the log's pages through the cache, Flush (synced), then
//     CommitTransaction. A crash anywhere in between replays the same images again.
//  5. A new page file or log file has its folder entry synced before it is used.
//  6. Every failed write or sync raises EStorageIOError to the caller; nothing is marked clean or
//     committed that is not on disk.
//  7. A pending log is never overwritten: WriteTransactionData refuses while the log is pending, since
//     its pages may be half in the page file. After a failed Flush the storage retries Flush (the cache
//     kept the blocks dirty) and then CommitTransaction; after a failed CommitTransaction it retries that.
//     A failed WriteTransactionData leaves the log not pending (no page was written for it): retry it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/MRSWLock.h"
#include "storage/StorageIO.h"

namespace kv {

// A changed, sector-aligned area of a cache block (offsets relative to the block start).
struct TDirtyArea {
  uint32_t Offset;
  uint32_t Length;
};

struct TAlignedFree {
  void operator()(void* p) const;
};

// One cached block of the file. Owned by TCachedFile.
struct TCacheBlock {
  uint64_t FilePos = 0;  // block-aligned
  uint32_t Size = 0;     // always the cache's block size
  std::unique_ptr<uint8_t, TAlignedFree> Data;  // page-aligned, valid for unbuffered I/O
  int32_t UseCount = 0;
  bool Dirty = false;
  std::vector<TDirtyArea> DirtyAreas;  // used only with dirty areas on
};

// Write-back block cache over one file.
//
// Locks (in this order, never the other way):
//  - FCacheCS (TMRSWLock, writers preferred): GetBlock holds it shared; WriteBlock, Flush and Close hold it
//    exclusive. BeginRead/EndRead/BeginWrite/EndWrite expose it so the storage can bracket a multi-page
//    read (shared) or its save (exclusive). It is re-entrant; a holder of the shared lock calling
//    WriteBlock or Flush upgrades, which lets a waiting writer in first (see MRSWLock.h).
//  - FBlocksMutex (plain mutex, internal): held by every call for the time it looks up, loads, evicts or
//    copies blocks. A read that misses loads the block itself under this mutex while keeping FCacheCS
//    shared, so it never upgrades: two readers missing the same block cannot deadlock, the second finds
//    the block loaded, and no writer gets in between the reads of a bracket.
// Thread-safe.
class TCachedFile {
 public:
  // Opens or creates fileName (raises OXNOpenException "Nie można otworzyć pliku bazy danych", or
  // OXNDatabaseInUseException when another open owns the file; "TCachedFile error" when the volume cannot
  // be queried). Without buffered the OS cache is bypassed where the file system allows it. blockSize is
  // raised to a multiple of the sector size. io defaults to the real file system.
  TCachedFile(const std::string& fileName, bool buffered, bool cacheAll, uint32_t blockSize,
              uint64_t maxCacheSize, bool useDirtyAreas, IStorageIO* io = nullptr);
  // Flushes and closes; a failure here cannot be reported, so callers that care call Close first.
  ~TCachedFile();
  TCachedFile(const TCachedFile&) = delete;
  TCachedFile& operator=(const TCachedFile&) = delete;

  // Copies size bytes from filePos into buffer (bytes past the end of the file read as zero).
  uint32_t GetBlock(void* buffer, uint64_t filePos, uint32_t size);
  // Copies size bytes into the cache at filePos and marks them dirty; unless delayed, flushes at the end.
  uint32_t WriteBlock(const void* buffer, uint64_t filePos, uint32_t size, bool delayed);
  // Writes every dirty block (ascending positions) and syncs the file; the blocks become clean only after
  // the sync succeeded. Raises EStorageIOError on any failure, leaving them dirty.
  void Flush();
  // Flush, then close the file and release the blocks. Raises like Flush (the file stays open then).
  void Close();

  void BeginRead() KV_ACQUIRE_SHARED(FCacheCS) { FCacheCS.BeginRead(); }
  void EndRead() KV_RELEASE_SHARED(FCacheCS) { FCacheCS.EndRead(); }
  bool BeginWrite() KV_ACQUIRE(FCacheCS) { return FCacheCS.BeginWrite(); }
  void EndWrite() KV_RELEASE(FCacheCS) { FCacheCS.EndWrite(); }

  uint64_t GetFileSize();
  uint64_t GetMemoryUsed();
  uint64_t GetCacheSize();
  bool GetNewFile() const { return FNewFile; }
  bool GetUnbuffered() const;  // the OS cache is really bypassed (false after a fallback)
  const std::string& GetFileName() const { return FFileName; }
  uint32_t GetBlockSize() const { return FBlockSize; }
  uint32_t GetBytesPerSector() const { return FBytesPerSector; }
  // For tests: the blocks held now (positions in list order) and their dirty areas.
  std::vector<uint64_t> GetBlockPositions();
  std::vector<TDirtyArea> GetDirtyAreas(uint64_t filePos);

 private:
  size_t FindBlockIndex(uint64_t blockPos, bool* found) const KV_REQUIRES(FBlocksMutex);
  TCacheBlock* GetCacheBlock(uint64_t blockPos, bool loadContent) KV_REQUIRES(FBlocksMutex);
  void SaveBlock(TCacheBlock& block) KV_REQUIRES(FBlocksMutex);
  void AddDirtyArea(TCacheBlock& block, uint32_t offset, uint32_t length);
  void SyncFile(const char* what) KV_REQUIRES(FBlocksMutex);
  void FlushLocked() KV_REQUIRES(FBlocksMutex);

  bool FNewFile = false;
  std::string FRootPathName;
  uint32_t FSectorsPerCluster = 0;
  uint32_t FBytesPerSector = 0;
  uint64_t FNumberOfFreeClusters = 0;
  uint64_t FTotalNumberOfClusters = 0;
  std::string FFileName;
  TMRSWLock FCacheCS{TMRSWPreference::WritersPreferred};
  mutable TMutex FBlocksMutex KV_ACQUIRED_AFTER(FCacheCS);
  std::unique_ptr<IStorageFile> FFile KV_GUARDED_BY(FBlocksMutex);
  std::vector<std::unique_ptr<TCacheBlock>> FCacheBlocks KV_GUARDED_BY(FBlocksMutex);  // sorted by FilePos
  bool FCacheAll;
  uint32_t FBlockSize;
  uint64_t FMaxCacheSize;
  uint64_t FCacheSize KV_GUARDED_BY(FBlocksMutex) = 0;
  bool FUseDirtyAreas;
  IStorageIO* FIO;
};

// The header at the start of the redo log (6 bytes on disk, packed). A checked transaction has 2 in the
// first byte (Checked) and its 8-byte checksum behind the header.
struct TLogFileHeader {
  bool TransactionDataFinished = true;
  bool TransactionWritten = true;
  int32_t TransactionDataLen = 0;
  bool Checked = false;
};

inline constexpr uint32_t kLogHeaderSize = 6;
// The header and the checksum of a checked transaction; its data begins here.
inline constexpr uint32_t kCheckedLogHeaderSize = 14;

// The checksum of a checked transaction's data (docs/formats/redo-log.md): two 32-bit sums over the data
// as little-endian 32-bit words, in turns, the second taking the first in (a tail of fewer than 8 bytes
// padded with zeros), begun from the data's length.
uint64_t LogChecksum(const uint8_t* data, size_t len);

// The one-transaction redo log. Not thread-safe: the storage calls it under its own locks.
//
// States (by the header): empty/committed {1, 1, n} --WriteTransactionData--> pending {1, 0, n}
// --CommitTransaction--> committed {1, 1, n}. A block-structured transaction (BeginTransaction) is
// {0, 0, 0} until EndTransactionData makes it pending. Only a pending log (data finished, not written) is
// replayed at open.
class TLogFile {
 public:
  // Opens the log, or creates it empty (header {1, 1, 0}, folder entry synced). A pending log is read
  // whole and checked: a header that does not match the file raises EStorageCorrupt naming the file and
  // the offset. A log of any other state is not read beyond its header.
  explicit TLogFile(const std::string& logFileName, IStorageIO* io = nullptr);
  ~TLogFile();
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  // Writes one transaction's data (two pieces, either may be empty) durably, then marks it pending.
  // Raises OXNException while a transaction is pending (invariant 7), EStorageIOError when I/O fails.
  void WriteTransactionData(const void* data1, uint32_t len1, const void* data2, uint32_t len2);
  // Writes one transaction's data behind its checksum, then the header {2, 0, 8 + len}, and syncs once
  // (invariant 0): a crash before the sync returned leaves a log whose checksum fails, ignored at open.
  // Raises like WriteTransactionData.
  void WriteCheckedTransaction(const void* data, uint32_t len);
  // Marks the transaction written. REQUIRES: its pages are synced to the page file. Synced, except after
  // WriteCheckedTransaction (invariant 0).
  bool CommitTransaction(int32_t transactionID = 0);
  bool GetUnwrittenTransaction() const;
  // The data part of the image: the pending transaction read at open (empty when the log was not
  // pending), or the block-structured transaction being built.
  const uint8_t* LogData() const { return FLogBuffer.data() + FDataOffset; }
  uint32_t LogDataLen() const { return FFilePos - FDataOffset; }
  // The file offset of LogData: 6, or 14 behind a checked transaction's checksum.
  uint32_t DataOffset() const { return FDataOffset; }
  // Checks LogData as a run of pages of pageSize bytes each starting with its 32-bit page number: the
  // length is a multiple of pageSize and every number is below pageLimit. Raises EStorageCorrupt.
  void CheckPageImages(uint32_t pageSize, uint32_t pageLimit) const;
  uint64_t GetMemoryUsed() const;
  const TLogFileHeader& GetHeader() const { return FLogFileHeader; }
  const std::string& GetLogFileName() const { return FLogFileName; }
  bool GetNewLogFile() const { return FNewLogFile; }

  // Block-structured form of the data (not used by the storage).
  void BeginTransaction();
  uint32_t BeginTransactionBlock(int32_t blockID);
  void WriteDataBlock(const void* data, uint32_t len);
  uint32_t EndTransactionBlock();
  uint32_t EndTransactionData();
  const uint8_t* GetTransactionData(int32_t blockID, uint32_t* size) const;

 private:
  void WriteHeader(bool sync = true);
  void ReadCheckedTransaction(uint64_t size);
  void Append(const void* data, uint32_t len);
  void Check(int code, const char* what, int64_t offset);
  static void PutHeader(uint8_t* p, const TLogFileHeader& h);

  std::string FLogFileName;
  std::unique_ptr<IStorageFile> FLogFile;
  bool FNewLogFile = false;
  std::vector<uint8_t> FLogBuffer;  // the image; its size is the capacity (FLogBufferLen)
  uint32_t FFilePos = kLogHeaderSize;
  uint32_t FDataOffset = kLogHeaderSize;
  uint32_t FCurrentTransactionPos = 0;  // 0: no block-structured transaction begun
  uint32_t FCurrentDataBlockPos = 0;    // 0: no block open
  TLogFileHeader FLogFileHeader;
  bool FHeaderInDoubt = false;  // the last header write failed: the disk may hold either header
  bool FCommitUnsynced = false;  // the pending transaction was written checked here: its commit needs no sync
};

}  // namespace kv
