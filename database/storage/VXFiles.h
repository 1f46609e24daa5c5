// VXFiles: the two classes that carry a database's page file to and from disk. TCachedFile is a
// write-back cache of fixed-size blocks over the page file; TLogFile is the redo log beside it holding the
// page images of the saves not yet in the page file (frames of one generation, or one transaction of the
// earlier forms). The page-file storage (TStorageTree) is their only user and decides when pages go to
// the log, to the cache and to disk. All file access goes through StorageIO.h. The log's byte layout is
// in docs/formats/redo-log.md.
//
// Design notes: the framed log (what the storage writes)
//  F1. A save appends one frame (salt, sequence number, length, checksum, the changed pages with their
//     trailing zero bytes left out) and syncs once (TLogFile::AppendFrame). The first frame of a
//     generation goes at offset 42 and takes the salt after the last one; the header {4, 0, salt, base}
//     is written behind it, before the one sync. The base is the page file's checkpoint mark when the
//     generation began (its database and the generation its checkpoint wrote), under a check value of
//     its own. A crash before the sync returned leaves the old header (whose salt the new frame does not
//     carry) or the new header over a frame whose checksum fails: nothing of that save is replayed either
//     way.
//  F2. At open the frames are read from offset 42 (14 in a log of form 3, which carries no base) while
//     each carries the header's salt, the next sequence number, a length that fits and a matching
//     checksum; the first that does not ends the log. So a frame cut short, or a frame of an earlier
//     (longer) generation behind the end, is never replayed.
//  F3. A checkpoint writes the pages of the generation to the page file with the generation's mark in its
//     boot page (its salt and number of frames; TStorageTree), syncs the page file, then commits the log
//     ({4, 1, ...}) without a sync. So the disk may still say the generation is pending when the next
//     generation's first frame, at offset 42, begins to overwrite its frames, and a power cut may keep
//     any part of that overwrite (the log's first page, holding the old header, written back last): the
//     frames that still pass are then a prefix of a generation the page file holds whole. The storage
//     replays a pending generation only when the page file's mark does not name it, or names it with no
//     more frames than pass (a whole generation replayed again writes what the page file holds), and
//     refuses one whose base is not the mark the page file holds (nor its own). A
//     failed append leaves the generation as it was: the retry writes its frame at the same place with
//     the same number. A failed first frame uses up its salt.
//  F4. Salts only grow: one more a generation, and a random step of up to 2^32 at every open past both the
//     log's last salt and the page file's mark (RaiseSalt). So a generation begun after an open never
//     takes the salt of frames an earlier run left in the file, and a log whose pending generation is
//     older than the page file's mark was not written beside it (the storage refuses it). Salts never
//     wrap: the steps stop at 2^64 - 1, and once a generation has taken that salt no other can begin
//     (CanBeginGeneration), so the storage saves in the checked form from then on. A checked transaction
//     over a framed log leaves a header without a salt (invariant 0): the log keeps its last salt in
//     memory until it is closed, and on disk the page file's mark holds the salt of the last generation
//     committed (a generation is committed only after its checkpoint wrote the mark), the largest of
//     any committed; the next open raises the salts past it.
//
// Design notes: the commit order of a save in the earlier forms (kept for the logs they left, and for a
// storage whose checkpoint bound is 0)
//  0. The storage writes its saves with TLogFile::WriteCheckedTransaction: the page images, then the
//     header {2, 0, n} with a 64-bit checksum of them, then ONE sync. A log whose pending header does not
//     match its data (length or checksum) is a transaction whose sync never returned: it is ignored at
//     open, as the old header would have been. Its commit (3) is written without a sync: until the next
//     sync of the log the disk may still say pending, and a replay then writes to the page file the very
//     images it holds already (the page file is synced before the commit, and nothing reaches it before
//     the next transaction is in the log); the next transaction's data and header are checked by their own
//     checksum, so no mix of the two is ever replayed. The images go at offset 14, inside a framed header
//     of 42 bytes (F1), whose base and check value they would overwrite while its first bytes still say
//     committed and framed: the first checked transaction over such a header (the checkpoint bound
//     lowered to 0 after frames, or no salt left) makes it the empty header {1, 1, 0} first, with a sync
//     of its own. The disk then holds the one header or the other (they lie in the first sector, which a
//     write changes whole, and over a committed framed header only the first byte changes), and either
//     opens; nothing behind {1, 1, 0} is read. Points 1-7 describe the unchecked form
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
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/MRSWLock.h"
#include "storage/StorageIO.h"
#include "storage/StoragePageTable.h"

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
// first byte (Checked) and its 8-byte checksum behind the header. A framed log has 4 there (Framed with
// HasBase), zero in bytes 2-5, the generation's salt in bytes 6-13, then its base and a check value over
// salt and base (42 bytes); a framed log of form 3 (Framed without HasBase) ends after the salt.
struct TLogFileHeader {
  bool TransactionDataFinished = true;
  bool TransactionWritten = true;
  int32_t TransactionDataLen = 0;
  bool Checked = false;
  bool Framed = false;
  uint64_t Salt = 0;
  bool HasBase = false;
  TCheckpointMark Base = {};  // the page file's mark when the generation began
};

inline constexpr uint32_t kLogHeaderSize = 6;
// The header and the checksum of a checked transaction; its data begins here. The framed header of form
// 3 (with its salt) has the same size, and its first frame begins here too.
inline constexpr uint32_t kCheckedLogHeaderSize = 14;
// The framed header the storage writes (form 4: salt, base, check value); its first frame begins here.
inline constexpr uint32_t kFramedLogHeaderSize = 42;
// A frame's head: salt (8), sequence number (4), data length (4), checksum (8).
inline constexpr uint32_t kLogFrameHeaderSize = 24;
// The most bytes one page takes in a frame's data: its 16-bit stored length and the whole image.
inline constexpr uint32_t kLogFramePageMax = 2 + 256;

// The checksum of a checked transaction's data (docs/formats/redo-log.md): two 32-bit sums over the data
// as little-endian 32-bit words, in turns, the second taking the first in (a tail of fewer than 8 bytes
// padded with zeros), begun from the data's length.
uint64_t LogChecksum(const uint8_t* data, size_t len);
// A frame's checksum: the same sums over its first 16 bytes (salt, sequence number, length) followed by
// its data, as if they stood together.
uint64_t LogFrameChecksum(const uint8_t* head, const uint8_t* data, size_t len);

// A frame's data from Count page images of PageSize bytes (one after another at Images), appended to Out.
// A page is stored whole, as its 16-bit stored length L and its first L bytes, the trailing zero bytes
// left out (L at least 1); or, where Bases (when given) holds the page's image in an earlier frame of the
// generation (nullptr where none), as its changes to that image when they take fewer bytes: the 16-bit
// word 0x8000 + N, its 32-bit page number and N runs, each a byte offset, a byte count C (1 to 255) and C
// bytes. A page the same as its base is left out.
void EncodeLogPages(const uint8_t* images, size_t count, uint32_t pageSize, std::vector<uint8_t>& out,
                    const uint8_t* const* bases = nullptr);
// The page's image in an earlier frame of the generation, nullptr when none.
using TLogPageBase = std::function<const uint8_t*(uint32_t pageNumber)>;
// The images of a frame's data, each PageSize bytes (zero past its stored length; changes applied to the
// image BaseOf gives), appended to Images, and the offset in Data of each page's entry to Offsets. False
// when the data does not parse (a stored length of 0 or past PageSize, a run past the page, changes to a
// page without an earlier image, an entry cut short), with BadAt the offset where it failed.
bool DecodeLogPages(const uint8_t* data, size_t len, uint32_t pageSize, std::vector<uint8_t>& images,
                    std::vector<uint64_t>& offsets, size_t* badAt, const TLogPageBase& baseOf = {});

// The redo log. Not thread-safe: the storage calls it under its own locks.
//
// States (by the header): empty/committed {1, 1, n} --WriteTransactionData--> pending {1, 0, n}
// --CommitTransaction--> committed {1, 1, n}. A block-structured transaction (BeginTransaction) is
// {0, 0, 0} until EndTransactionData makes it pending. Only a pending log (data finished, not written) is
// replayed at open. The framed form: committed (any form) --AppendFrame--> generation open {4, 0, salt,
// base} --AppendFrame--> (a frame more) ... --CommitTransaction--> committed {4, 1, salt, base}
// --WriteCheckedTransaction--> empty {1, 1, 0} (synced), then pending {2, 0, n}. A log of form 3 found at
// open ({3, w, salt}, no base) is read and committed in its own form.
class TLogFile {
 public:
  // Opens the log, or creates it empty (header {1, 1, 0}, folder entry synced). A pending log is read
  // whole and checked: a header that does not match the file raises EStorageCorrupt naming the file and
  // the offset. A log of any other state is not read beyond its header. A framed log with a generation
  // open is read whole and its frames found (invariant F2); without one frame that passes, it holds
  // nothing to replay. Opening an existing log writes nothing (a file of 0 bytes gets its header with the
  // first transaction or frame).
  explicit TLogFile(const std::string& logFileName, IStorageIO* io = nullptr);
  ~TLogFile();
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  // Writes one transaction's data (two pieces, either may be empty) durably, then marks it pending.
  // Raises OXNException while a transaction is pending (invariant 7), EStorageIOError when I/O fails.
  void WriteTransactionData(const void* data1, uint32_t len1, const void* data2, uint32_t len2);
  // Writes one transaction's data behind its checksum, then the header {2, 0, 8 + len}, and syncs once
  // (invariant 0): a crash before the sync returned leaves a log whose checksum fails, ignored at open.
  // Over a framed header of 42 bytes it first writes and syncs the empty header {1, 1, 0}. Raises like
  // WriteTransactionData.
  void WriteCheckedTransaction(const void* data, uint32_t len);
  // Marks the transaction written, or the open generation checkpointed. REQUIRES: its pages are synced to
  // the page file. Synced, except after WriteCheckedTransaction (invariant 0) and for a generation
  // (invariant F3).
  bool CommitTransaction(int32_t transactionID = 0);
  // A transaction or a generation of frames the page file may not hold yet.
  bool GetUnwrittenTransaction() const;

  // ---- The framed form (invariants F1-F4) ----
  // Appends one frame and syncs once: Frame holds kLogFrameHeaderSize bytes this call fills in, then
  // the frame's data (EncodeLogPages), Len bytes in all. The first frame after a commit (or the open)
  // begins a new generation, which records Base (the page file's checkpoint mark) in its header. Raises
  // OXNException while a transaction of the earlier forms is pending or when no generation can begin
  // (CanBeginGeneration), EStorageIOError when I/O fails (the generation is left as it was).
  void AppendFrame(uint8_t* frame, size_t len, const TCheckpointMark& base = {});
  // Whether frames have been appended (or were found at open) since the last commit.
  bool GenerationOpen() const { return FLogFileHeader.Framed && !FLogFileHeader.TransactionWritten; }
  // The bytes of the open generation's frames (0 when none is open).
  uint64_t GenerationBytes() const { return GenerationOpen() ? FFrameEnd - FFrameStart : 0; }
  // The open generation's salt and its number of frames (appended, or found at open); 0 when none is open.
  uint64_t GenerationSalt() const { return GenerationOpen() ? FLogFileHeader.Salt : 0; }
  uint32_t GenerationFrames() const { return GenerationOpen() ? FNextSequence - 1 : 0; }
  // The open generation's base (the page file's mark when it began); nullptr when none is open or its
  // log is of form 3, which records none.
  const TCheckpointMark* GenerationBase() const {
    return GenerationOpen() && FLogFileHeader.HasBase ? &FLogFileHeader.Base : nullptr;
  }
  // Makes every generation begun from now on take a salt above Floor and above every salt this log has
  // taken, by a random step of up to 2^32 that stops at 2^64 - 1 (invariant F4). The storage calls it at
  // open with the salt of the generation its page file holds. Raises OXNException while a generation is
  // open.
  void RaiseSalt(uint64_t floor);
  // Whether a salt is left for a new generation (none once a generation has taken 2^64 - 1).
  bool CanBeginGeneration() const { return FSalt != UINT64_MAX; }
  // The frames found at open (empty once committed): their count, and the data of each with the file
  // offset where it lies.
  size_t FrameCount() const { return FFrames.size(); }
  const uint8_t* FrameData(size_t index) const { return FLogBuffer.data() + FFrames[index].Offset; }
  size_t FrameLen(size_t index) const { return FFrames[index].Len; }
  uint64_t FrameOffset(size_t index) const { return FFrames[index].Offset; }
  // The page images of frame Index (DecodeLogPages) appended to Images, the file offset of each page's
  // entry to Offsets; EStorageCorrupt naming the file and the offset when its data does not parse.
  void FrameImages(size_t index, uint32_t pageSize, std::vector<uint8_t>& images, std::vector<uint64_t>& offsets,
                   const TLogPageBase& baseOf = {}) const;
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
  // Writes the header H of Size bytes (a checked transaction's or a generation's, already behind its
  // data), syncs once, and takes Header as the log's: its commit then needs no sync.
  void WritePendingHeader(const uint8_t* h, uint32_t size, const TLogFileHeader& header);
  void ReadCheckedTransaction(uint64_t size);
  void ReadFrames(uint64_t size);
  void Append(const void* data, uint32_t len);
  void Check(int code, const char* what, int64_t offset);
  // Puts H's bytes at P (up to kFramedLogHeaderSize) and returns how many the header takes on disk (6, or
  // a framed header's 14 or 42; a checked transaction's checksum is the caller's).
  static uint32_t PutHeader(uint8_t* p, const TLogFileHeader& h);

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
  // The framed form: the salt of the last generation begun (or found at open), where the next frame
  // goes and its sequence number, and the frames found at open.
  uint64_t FSalt = 0;
  uint64_t FFrameStart = kFramedLogHeaderSize;  // where the generation's first frame lies
  uint64_t FFrameEnd = kFramedLogHeaderSize;
  uint32_t FNextSequence = 1;
  struct TFrame {
    size_t Offset;
    size_t Len;
  };
  std::vector<TFrame> FFrames;
};

}  // namespace kv
