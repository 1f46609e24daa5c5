// The page file's block cache and the redo log (see VXFiles.h for the commit order they keep).
#include "storage/VXFiles.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

namespace kv {

namespace {

// Blocks are aligned to the memory page so that unbuffered transfers accept them.
constexpr size_t kBlockAlignment = 4096;

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint64_t GetU64(const uint8_t* p) { return uint64_t{GetU32(p)} | uint64_t{GetU32(p + 4)} << 32; }

void PutU64(uint8_t* p, uint64_t v) {
  PutU32(p, static_cast<uint32_t>(v));
  PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// A random step of 1 to 2^32. A log without a framed header takes one as its first salt, and every open
// raises the salts by one more (TLogFile::RaiseSalt, invariant F4): so a generation begun after an open
// shares no salt with frames an earlier run (or an earlier file of the same name) may have left on the
// disk's blocks, and the salts, one more a generation, only grow and stay far from wrapping around, so
// that an older generation has the smaller salt.
uint64_t RandomSaltStep() {
  std::random_device device;
  return uint64_t{device()} + 1;
}

// The two sums of LogChecksum, fed 8 bytes a step; a tail of fewer than 8 bytes only at the end.
struct TLogSums {
  uint32_t S1, S2;
  explicit TLogSums(uint64_t len)
      : S1(static_cast<uint32_t>(len) ^ 0x4C4F4721u), S2(static_cast<uint32_t>(len >> 32) ^ 0x9E3779B9u) {}
  void Add(const uint8_t* data, size_t len) {
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
      S1 += GetU32(data + i) + S2;
      S2 += GetU32(data + i + 4) + S1;
    }
    if (i < len) {
      uint8_t tail[8] = {};
      std::memcpy(tail, data + i, len - i);
      S1 += GetU32(tail) + S2;
      S2 += GetU32(tail + 4) + S1;
    }
  }
  uint64_t Value() const { return uint64_t{S2} << 32 | S1; }
};

std::string ParentDir(const std::string& fileName) {
  std::string dir = std::filesystem::path(fileName).parent_path().string();
  return dir.empty() ? "." : dir;
}

}  // namespace

void TAlignedFree::operator()(void* p) const { std::free(p); }

// ---------------------------------------------------------------------------------------------------------
// TCachedFile

TCachedFile::TCachedFile(const std::string& fileName, bool buffered, bool cacheAll, uint32_t blockSize,
                         uint64_t maxCacheSize, bool useDirtyAreas, IStorageIO* io)
    : FCacheAll(cacheAll),
      FBlockSize(blockSize),
      FMaxCacheSize(maxCacheSize),
      FUseDirtyAreas(useDirtyAreas),
      FIO(io ? io : &GetPosixStorageIO()) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(fileName, ec);
  FFileName = ec ? fileName : full.lexically_normal().string();
  FRootPathName = ParentDir(FFileName);

  TStorageVolumeInfo vi;
  int r = FIO->GetVolumeInfo(FFileName, &vi);
  if (r != 0) throw EStorageIOError("TCachedFile error", FFileName, -1, r);
  FBytesPerSector = vi.BytesPerSector;
  FSectorsPerCluster = vi.SectorsPerCluster;
  FNumberOfFreeClusters = vi.NumberOfFreeClusters;
  FTotalNumberOfClusters = vi.TotalNumberOfClusters;
  if (FBlockSize == 0) FBlockSize = FBytesPerSector;
  FBlockSize = (FBlockSize + FBytesPerSector - 1) / FBytesPerSector * FBytesPerSector;

  uint32_t flags = kStorageOpenCreate | kStorageOpenExclusive | (buffered ? 0u : uint32_t{kStorageOpenUnbuffered});
  r = FIO->Open(FFileName, flags, &FFile, &FNewFile);
  if (r == kStorageErrInUse)
    throw OXNDatabaseInUseException("Nie można otworzyć pliku bazy danych: plik jest używany przez inny proces (" +
                                    FFileName + ")");
  if (r != 0) throw OXNOpenException("Nie można otworzyć pliku bazy danych");
  if (FNewFile) {
    // The new file's folder entry must be durable before anything in it is relied upon.
    r = FIO->SyncDirectory(FRootPathName);
    if (r != 0) throw EStorageIOError("TCachedFile: folder sync error: " + std::to_string(r), FRootPathName, -1, r);
  }
}

TCachedFile::~TCachedFile() {
  try {
    Close();
  } catch (...) {
    // Nothing can be reported from here; callers that need the outcome call Close themselves.
  }
}

size_t TCachedFile::FindBlockIndex(uint64_t blockPos, bool* found) const {
  auto it = std::lower_bound(FCacheBlocks.begin(), FCacheBlocks.end(), blockPos,
                             [](const std::unique_ptr<TCacheBlock>& b, uint64_t pos) { return b->FilePos < pos; });
  *found = it != FCacheBlocks.end() && (*it)->FilePos == blockPos;
  return static_cast<size_t>(it - FCacheBlocks.begin());
}

TCacheBlock* TCachedFile::GetCacheBlock(uint64_t blockPos, bool loadContent) {
  bool found;
  size_t index = FindBlockIndex(blockPos, &found);
  if (found) return FCacheBlocks[index].get();
  if (!FFile) throw EStorageIOError("TCachedFile: the file is closed", FFileName, static_cast<int64_t>(blockPos), EBADF);

  std::unique_ptr<TCacheBlock> block;
  if (FCacheAll || FMaxCacheSize >= FCacheSize + FBlockSize) {
    void* data = std::aligned_alloc(kBlockAlignment, (FBlockSize + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment);
    if (!data) throw EStorageIOError("TCachedFile.LoadBlock.VirtualAlloc error", FFileName, -1, ENOMEM);
    block = std::make_unique<TCacheBlock>();
    block->Data.reset(static_cast<uint8_t*>(data));
    block->Size = FBlockSize;
    FCacheSize += FBlockSize;
  } else {
    if (FCacheBlocks.empty()) throw EStorageIOError("Cache is empty", FFileName, -1, 0);
    size_t victim = 0;
    for (size_t i = 1; i < FCacheBlocks.size(); ++i)
      if (FCacheBlocks[i]->UseCount < FCacheBlocks[victim]->UseCount) victim = i;
    TCacheBlock& v = *FCacheBlocks[victim];
    if (v.Dirty) {
      // Synced before the buffer is reused: a failure keeps the victim dirty in the cache.
      SaveBlock(v);
      SyncFile("TCachedFile.LoadBlock: sync error: ");
      v.Dirty = false;
      v.DirtyAreas.clear();
    }
    block = std::move(FCacheBlocks[victim]);
    FCacheBlocks.erase(FCacheBlocks.begin() + static_cast<ptrdiff_t>(victim));
  }
  block->FilePos = blockPos;
  block->UseCount = 0;
  block->Dirty = false;
  block->DirtyAreas.clear();
  if (loadContent) {
    size_t got = 0;
    int r = FFile->PRead(block->Data.get(), FBlockSize, blockPos, &got);
    if (r != 0) {
      FCacheSize -= FBlockSize;  // the buffer is dropped with the block
      throw EStorageIOError("TCachedFile.LoadBlock.ReadFile error: " + std::to_string(r), FFileName,
                            static_cast<int64_t>(blockPos), r);
    }
    if (got < FBlockSize) std::memset(block->Data.get() + got, 0, FBlockSize - got);
  }
  index = FindBlockIndex(blockPos, &found);
  FCacheBlocks.insert(FCacheBlocks.begin() + static_cast<ptrdiff_t>(index), std::move(block));
  return FCacheBlocks[index].get();
}

void TCachedFile::SaveBlock(TCacheBlock& block) {
  if (FUseDirtyAreas) {
    for (const TDirtyArea& a : block.DirtyAreas) {
      int r = FFile->PWrite(block.Data.get() + a.Offset, a.Length, block.FilePos + a.Offset);
      if (r != 0)
        throw EStorageIOError("TCachedFile.SaveDirtyArea.WriteFile error", FFileName,
                              static_cast<int64_t>(block.FilePos + a.Offset), r);
    }
  } else {
    int r = FFile->PWrite(block.Data.get(), FBlockSize, block.FilePos);
    if (r != 0)
      throw EStorageIOError("TCachedFile.SaveBlock: WriteFile error", FFileName, static_cast<int64_t>(block.FilePos), r);
  }
}

void TCachedFile::SyncFile(const char* what) {
  int r = FFile->Sync(true);
  if (r != 0) throw EStorageIOError(what + std::to_string(r), FFileName, -1, r);
}

void TCachedFile::AddDirtyArea(TCacheBlock& block, uint32_t offset, uint32_t length) {
  uint32_t start = offset / FBytesPerSector * FBytesPerSector;
  uint32_t len = (length + (offset - start) + FBytesPerSector - 1) / FBytesPerSector * FBytesPerSector;
  for (TDirtyArea& a : block.DirtyAreas) {
    if (start <= a.Offset + a.Length && a.Offset <= start + len) {
      uint32_t end = std::max(a.Offset + a.Length, start + len);
      a.Offset = std::min(a.Offset, start);
      a.Length = end - a.Offset;
      return;
    }
  }
  block.DirtyAreas.push_back({start, len});
}

uint32_t TCachedFile::GetBlock(void* buffer, uint64_t filePos, uint32_t size) {
  TReadGuard readGuard(FCacheCS);
  TMutexLock g(FBlocksMutex);
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < size) {
    uint64_t pos = filePos + done;
    uint64_t blockPos = pos - pos % FBlockSize;
    uint32_t offset = static_cast<uint32_t>(pos - blockPos);
    uint32_t n = std::min(size - done, FBlockSize - offset);
    TCacheBlock* block = GetCacheBlock(blockPos, true);
    ++block->UseCount;
    std::memcpy(out + done, block->Data.get() + offset, n);
    done += n;
  }
  return size;
}

uint32_t TCachedFile::WriteBlock(const void* buffer, uint64_t filePos, uint32_t size, bool delayed) {
  TWriteGuard writeGuard(FCacheCS);
  TMutexLock g(FBlocksMutex);
  auto* in = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < size) {
    uint64_t pos = filePos + done;
    uint64_t blockPos = pos - pos % FBlockSize;
    uint32_t offset = static_cast<uint32_t>(pos - blockPos);
    uint32_t n = std::min(size - done, FBlockSize - offset);
    // A block overwritten whole need not be read first.
    TCacheBlock* block = GetCacheBlock(blockPos, !(offset == 0 && n == FBlockSize));
    ++block->UseCount;
    std::memcpy(block->Data.get() + offset, in + done, n);
    block->Dirty = true;
    if (FUseDirtyAreas) AddDirtyArea(*block, offset, n);
    done += n;
  }
  if (!delayed) FlushLocked();
  return size;
}

void TCachedFile::FlushLocked() {
  if (!FFile) return;
  bool any = false;
  for (auto& b : FCacheBlocks) {
    if (!b->Dirty) continue;
    SaveBlock(*b);
    any = true;
  }
  if (!any) return;
  SyncFile("TCachedFile.Flush: sync error: ");
  for (auto& b : FCacheBlocks) {
    b->Dirty = false;
    b->DirtyAreas.clear();
  }
}

void TCachedFile::Flush() {
  TWriteGuard writeGuard(FCacheCS);
  TMutexLock g(FBlocksMutex);
  FlushLocked();
}

void TCachedFile::Close() {
  TWriteGuard writeGuard(FCacheCS);
  TMutexLock g(FBlocksMutex);
  FlushLocked();
  FFile.reset();
  FCacheBlocks.clear();
  FCacheSize = 0;
}

uint64_t TCachedFile::GetFileSize() {
  TMutexLock g(FBlocksMutex);
  if (!FFile) return 0;
  uint64_t size = 0;
  int r = FFile->GetSize(&size);
  if (r != 0) throw EStorageIOError("TCachedFile.GetFileSize error: " + std::to_string(r), FFileName, -1, r);
  return size;
}

uint64_t TCachedFile::GetCacheSize() {
  TMutexLock g(FBlocksMutex);
  return FCacheSize;
}

uint64_t TCachedFile::GetMemoryUsed() { return sizeof(*this) + GetCacheSize(); }

bool TCachedFile::GetUnbuffered() const {
  TMutexLock g(FBlocksMutex);
  return FFile && FFile->IsUnbuffered();
}

std::vector<uint64_t> TCachedFile::GetBlockPositions() {
  TMutexLock g(FBlocksMutex);
  std::vector<uint64_t> out;
  for (auto& b : FCacheBlocks) out.push_back(b->FilePos);
  return out;
}

std::vector<TDirtyArea> TCachedFile::GetDirtyAreas(uint64_t filePos) {
  TMutexLock g(FBlocksMutex);
  bool found;
  size_t i = FindBlockIndex(filePos - filePos % FBlockSize, &found);
  return found ? FCacheBlocks[i]->DirtyAreas : std::vector<TDirtyArea>{};
}

// ---------------------------------------------------------------------------------------------------------
// TLogFile

TLogFile::TLogFile(const std::string& logFileName, IStorageIO* io) : FLogFileName(logFileName) {
  if (!io) io = &GetPosixStorageIO();
  int r = io->Open(FLogFileName, kStorageOpenCreate, &FLogFile, &FNewLogFile);
  if (r != 0)
    throw EStorageIOError("Cannot open file " + Quoted(FLogFileName) + ". " + StorageErrorText(r), FLogFileName, -1, r);
  FLogBuffer.assign(4096, 0);
  FSalt = RandomSaltStep();
  if (FNewLogFile) {
    r = io->SyncDirectory(ParentDir(FLogFileName));
    if (r != 0) throw EStorageIOError("TLogFile: folder sync error: " + StorageErrorText(r), FLogFileName, -1, r);
    WriteHeader();
    return;
  }
  uint64_t size = 0;
  Check(FLogFile->GetSize(&size), "size", -1);
  if (size == 0) {
    // Created by a run that stopped before writing the header: it never held a transaction. The header
    // is written before the first transaction or frame, not here: an open that is refused writes nothing.
    FHeaderInDoubt = true;
    return;
  }
  auto corrupt = [&](const std::string& what, uint64_t offset) {
    throw EStorageCorrupt("TLogFile: damaged log file " + Quoted(FLogFileName) + " at offset " +
                              std::to_string(offset) + ": " + what,
                          FLogFileName, offset);
  };
  if (size < kLogHeaderSize) corrupt(std::to_string(size) + " bytes, shorter than the 6-byte header", size);
  uint8_t h[kLogHeaderSize];
  size_t got = 0;
  Check(FLogFile->PRead(h, kLogHeaderSize, 0, &got), "read", 0);
  if (got != kLogHeaderSize) corrupt("the header cannot be read whole", got);
  if (h[0] > 4) corrupt("TransactionDataFinished is " + std::to_string(h[0]), 0);
  if (h[1] > 1) corrupt("TransactionWritten is " + std::to_string(h[1]), 1);
  if (h[0] == 3 || h[0] == 4) {
    const bool withBase = h[0] == 4;
    const uint32_t headerSize = withBase ? kFramedLogHeaderSize : kCheckedLogHeaderSize;
    if (size == kLogHeaderSize) {
      // The framed header of a generation's first frame written over a log of the earlier form (6 bytes),
      // whose sync never returned: the disk kept the header's first sector but not the file's new length
      // (invariant F1). Nothing to replay; the next write settles the header first.
      FLogFileHeader = TLogFileHeader{};
      FHeaderInDoubt = true;
      return;
    }
    if (size < headerSize) {
      corrupt(std::to_string(size) + " bytes, shorter than the " + std::to_string(headerSize) + "-byte header", size);
    }
    uint8_t framed[kFramedLogHeaderSize];
    Check(FLogFile->PRead(framed, headerSize, 0, &got), "read", 0);
    if (got != headerSize) corrupt("the header cannot be read whole", got);
    if (GetU32(framed + 2) != 0) corrupt("bytes 2-5 of a framed header are not zero", 2);
    FLogFileHeader = TLogFileHeader{true, h[1] != 0, 0, false, true, GetU64(framed + kLogHeaderSize)};
    if (withBase) {
      // Invariant F1: the salt and the base under their check value, never trusted without it.
      if (GetU64(framed + kFramedLogHeaderSize - 8) != LogChecksum(framed + kLogHeaderSize, kFramedLogHeaderSize - 14))
        corrupt("the check value of the header does not match its salt and base", kFramedLogHeaderSize - 8);
      FLogFileHeader.HasBase = true;
      FLogFileHeader.Base = TCheckpointMark{GetU64(framed + 14), GetU32(framed + 22), GetU64(framed + 26)};
    }
    FSalt = FLogFileHeader.Salt;
    std::memcpy(FLogBuffer.data(), framed, headerSize);
    FFilePos = FDataOffset = headerSize;
    FFrameStart = FFrameEnd = headerSize;
    if (GenerationOpen()) ReadFrames(size);
    return;
  }
  FLogFileHeader.TransactionDataFinished = h[0] != 0;
  FLogFileHeader.TransactionWritten = h[1] != 0;
  FLogFileHeader.TransactionDataLen = static_cast<int32_t>(GetU32(h + 2));
  FLogFileHeader.Checked = h[0] == 2;
  std::memcpy(FLogBuffer.data(), h, kLogHeaderSize);
  if (!GetUnwrittenTransaction()) return;  // nothing in it is needed: not read beyond the header
  if (FLogFileHeader.Checked) {
    ReadCheckedTransaction(size);
    return;
  }

  int32_t len = FLogFileHeader.TransactionDataLen;
  if (len < 0 || static_cast<uint64_t>(len) + kLogHeaderSize != size)
    corrupt("TransactionDataLen " + std::to_string(len) + " does not match the " + std::to_string(size - kLogHeaderSize) +
                " bytes behind the header",
            2);
  uint32_t total = static_cast<uint32_t>(size);
  FLogBuffer.assign((static_cast<size_t>(total) + 1) / 4096 * 4096 + 4096, 0);
  Check(FLogFile->PRead(FLogBuffer.data(), total, 0, &got), "read", 0);
  if (got != total) corrupt("the file ended while it was read", got);
  FFilePos = total;
}

TLogFile::~TLogFile() = default;

void TLogFile::Check(int code, const char* what, int64_t offset) {
  if (code != 0)
    throw EStorageIOError("TLogFile: " + std::string(what) + " error in " + Quoted(FLogFileName) +
                              (offset >= 0 ? " at offset " + std::to_string(offset) : std::string()) + ": " +
                              StorageErrorText(code),
                          FLogFileName, offset, code);
}

uint32_t TLogFile::PutHeader(uint8_t* p, const TLogFileHeader& h) {
  p[0] = h.Framed ? (h.HasBase ? 4 : 3) : h.Checked ? 2 : h.TransactionDataFinished ? 1 : 0;
  p[1] = h.TransactionWritten ? 1 : 0;
  PutU32(p + 2, h.Framed ? 0 : static_cast<uint32_t>(h.TransactionDataLen));
  if (!h.Framed) return kLogHeaderSize;
  PutU64(p + kLogHeaderSize, h.Salt);
  if (!h.HasBase) return kCheckedLogHeaderSize;
  PutU64(p + 14, h.Base.Salt);
  PutU32(p + 22, h.Base.Frames);
  PutU64(p + 26, h.Base.Database);
  PutU64(p + kFramedLogHeaderSize - 8, LogChecksum(p + kLogHeaderSize, kFramedLogHeaderSize - 14));
  return kFramedLogHeaderSize;
}

void TLogFile::WriteHeader(bool sync) {
  // A framed header carries its salt (and its base): 14 or 42 bytes; the others 6.
  uint8_t h[kFramedLogHeaderSize];
  const uint32_t size = PutHeader(h, FLogFileHeader);
  std::memcpy(FLogBuffer.data(), h, size);
  FHeaderInDoubt = true;
  Check(FLogFile->PWrite(h, size, 0), "write", 0);
  if (sync) Check(FLogFile->Sync(true), "sync", -1);
  FHeaderInDoubt = false;
}

uint64_t LogChecksum(const uint8_t* data, size_t len) {
  TLogSums sums(len);
  sums.Add(data, len);
  return sums.Value();
}

uint64_t LogFrameChecksum(const uint8_t* head, const uint8_t* data, size_t len) {
  TLogSums sums(16 + uint64_t{len});
  sums.Add(head, 16);
  sums.Add(data, len);
  return sums.Value();
}

namespace {

constexpr uint32_t kLogChangesMark = 0x8000;  // the first word of an entry of changes
constexpr size_t kLogChangesHead = 6;          // that word and the page number
constexpr size_t kLogRunHead = 2;              // a run's offset and count

// The bytes of Image after its trailing zeros (at least 1).
uint32_t StoredLength(const uint8_t* image, uint32_t pageSize) {
  // The trailing zeros eight bytes a step, then byte by byte (a save's pages are often half empty).
  uint32_t stored = pageSize;
  for (uint64_t word = 0; stored >= 9; stored -= 8) {
    std::memcpy(&word, image + stored - 8, 8);
    if (word != 0) break;
  }
  while (stored > 1 && image[stored - 1] == 0) --stored;
  return stored;
}

// Writes at Out the changes from Base to Image as runs (runs apart by fewer bytes than a run's head are
// joined) and returns their length; 0 when the images are the same, SIZE_MAX once they would take more
// than Limit bytes. The images are compared eight bytes a step: a word that differs adds the bytes from
// its first differing byte to its last.
size_t EncodeChanges(const uint8_t* image, const uint8_t* base, uint32_t pageSize, uint8_t* out, size_t limit) {
  static_assert(std::endian::native == std::endian::little, "a word's first byte is its lowest");
  size_t len = kLogChangesHead;
  uint32_t runs = 0;
  size_t runHead = 0;    // in Out: the head of the run being extended, 0 when none
  uint32_t runFirst = 0, runEnd = 0;  // in the page: the run's first byte and one past its last
  auto add = [&](uint32_t first, uint32_t end) {
    if (runHead != 0 && first - runEnd <= kLogRunHead && end - runFirst <= 255) {
      // Joined to the run: the bytes between go along.
      if (len + (end - runEnd) > limit) return false;
      std::memcpy(out + len, image + runEnd, end - runEnd);
      len += end - runEnd;
      runEnd = end;
      out[runHead + 1] = static_cast<uint8_t>(runEnd - runFirst);
      return true;
    }
    if (len + kLogRunHead + (end - first) > limit) return false;
    runHead = len;
    out[len] = static_cast<uint8_t>(first);
    out[len + 1] = static_cast<uint8_t>(end - first);
    std::memcpy(out + len + kLogRunHead, image + first, end - first);
    len += kLogRunHead + (end - first);
    runFirst = first;
    runEnd = end;
    ++runs;
    return true;
  };
  uint32_t at = 0;
  for (; at + 8 <= pageSize; at += 8) {
    uint64_t a, b;
    std::memcpy(&a, image + at, 8);
    std::memcpy(&b, base + at, 8);
    const uint64_t x = a ^ b;  // little-endian: byte k of the word is bits 8k to 8k + 7
    if (x == 0) continue;
    const uint32_t first = at + static_cast<uint32_t>(std::countr_zero(x)) / 8;
    const uint32_t end = at + 8 - static_cast<uint32_t>(std::countl_zero(x)) / 8;
    if (!add(first, end)) return SIZE_MAX;
  }
  for (; at < pageSize; ++at)
    if (image[at] != base[at] && !add(at, at + 1)) return SIZE_MAX;
  if (runs == 0) return 0;
  const uint32_t word = kLogChangesMark | runs;
  out[0] = static_cast<uint8_t>(word);
  out[1] = static_cast<uint8_t>(word >> 8);
  std::memcpy(out + 2, image, 4);  // the page number, the image's first four bytes
  return len;
}

}  // namespace

void EncodeLogPages(const uint8_t* images, size_t count, uint32_t pageSize, std::vector<uint8_t>& out,
                    const uint8_t* const* bases) {
  // Each entry is made in a buffer of its own and appended: growing Out by the largest entry for every
  // page would clear twice the bytes a frame holds.
  std::vector<uint8_t> entry(2 + size_t{pageSize});
  constexpr size_t kBasesAhead = 8;  // the earlier images a few pages ahead are fetched meanwhile
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* image = images + i * pageSize;
    const uint32_t stored = StoredLength(image, pageSize);
    if (bases != nullptr && i + kBasesAhead < count && bases[i + kBasesAhead] != nullptr) {
      for (uint32_t line = 0; line < pageSize; line += 64) __builtin_prefetch(bases[i + kBasesAhead] + line);
    }
    if (bases != nullptr && bases[i] != nullptr) {
      const size_t changes = EncodeChanges(image, bases[i], pageSize, entry.data(), 2 + size_t{stored} - 1);
      if (changes != SIZE_MAX) {
        out.insert(out.end(), entry.data(), entry.data() + changes);  // none: the page is as the log holds it
        continue;
      }
    }
    const uint8_t head[2] = {static_cast<uint8_t>(stored), static_cast<uint8_t>(stored >> 8)};
    out.insert(out.end(), head, head + 2);
    out.insert(out.end(), image, image + stored);
  }
}

bool DecodeLogPages(const uint8_t* data, size_t len, uint32_t pageSize, std::vector<uint8_t>& images,
                    std::vector<uint64_t>& offsets, size_t* badAt, const TLogPageBase& baseOf) {
  for (size_t pos = 0; pos < len;) {
    *badAt = pos;
    if (len - pos < 2) return false;
    const uint32_t word = uint32_t{data[pos]} | uint32_t{data[pos + 1]} << 8;
    const size_t at = images.size();
    if ((word & kLogChangesMark) == 0) {
      const uint32_t stored = word;
      if (stored == 0 || stored > pageSize || stored > len - pos - 2) return false;
      images.resize(at + pageSize, 0);
      std::memcpy(images.data() + at, data + pos + 2, stored);
      offsets.push_back(pos);
      pos += 2 + stored;
      continue;
    }
    const uint32_t runs = word & ~kLogChangesMark;
    if (runs == 0 || len - pos < kLogChangesHead) return false;
    uint32_t number;
    std::memcpy(&number, data + pos + 2, 4);
    // The earlier image is sought after the room is made: its address may lie in Images.
    images.resize(at + pageSize, 0);
    const uint8_t* base = baseOf ? baseOf(number) : nullptr;
    if (base == nullptr) {
      images.resize(at);
      return false;
    }
    uint8_t* image = images.data() + at;
    std::memmove(image, base, pageSize);
    size_t p = pos + kLogChangesHead;
    for (uint32_t r = 0; r < runs; ++r) {
      if (len - p < kLogRunHead) return images.resize(at), false;
      const uint32_t offset = data[p], count = data[p + 1];
      if (count == 0 || offset + count > pageSize || len - p - kLogRunHead < count || offset < 4)
        return images.resize(at), false;
      std::memcpy(image + offset, data + p + kLogRunHead, count);
      p += kLogRunHead + count;
    }
    offsets.push_back(pos);
    pos = p;
  }
  return true;
}

void TLogFile::ReadCheckedTransaction(uint64_t size) {
  // A header whose data does not match it belongs to a transaction whose sync never returned (invariant
  // 0): the log holds nothing to replay, and the next transaction overwrites it.
  const int32_t len = FLogFileHeader.TransactionDataLen;
  bool whole = len >= 8 && static_cast<uint64_t>(len) + kLogHeaderSize == size;
  if (whole) {
    FLogBuffer.assign((static_cast<size_t>(size) + 1) / 4096 * 4096 + 4096, 0);
    size_t got = 0;
    Check(FLogFile->PRead(FLogBuffer.data(), size, 0, &got), "read", 0);
    if (got == size) {
      const uint64_t checksum = LogChecksum(FLogBuffer.data() + kCheckedLogHeaderSize, size - kCheckedLogHeaderSize);
      whole = GetU32(FLogBuffer.data() + kLogHeaderSize) == static_cast<uint32_t>(checksum) &&
              GetU32(FLogBuffer.data() + kLogHeaderSize + 4) == static_cast<uint32_t>(checksum >> 32);
    } else {
      whole = false;
    }
  }
  if (!whole) {
    FLogFileHeader = TLogFileHeader{true, true, 0, true};
    FLogBuffer.assign(4096, 0);
    FHeaderInDoubt = true;  // the disk says pending: the next transaction settles the header first
    return;
  }
  FDataOffset = kCheckedLogHeaderSize;
  FFilePos = static_cast<uint32_t>(size);
}

void TLogFile::ReadFrames(uint64_t size) {
  // Invariant F2: the frames of the header's generation, up to the first that does not pass.
  FLogBuffer.assign(static_cast<size_t>(size), 0);
  size_t got = 0;
  Check(FLogFile->PRead(FLogBuffer.data(), static_cast<size_t>(size), 0, &got), "read", 0);
  FLogBuffer.resize(std::max<size_t>(got, FFrameStart));
  const uint8_t* p = FLogBuffer.data();
  uint64_t pos = FFrameStart;
  uint32_t sequence = 1;
  while (got >= kLogFrameHeaderSize && pos <= got - kLogFrameHeaderSize) {
    const uint8_t* head = p + pos;
    const uint32_t len = GetU32(head + 12);
    if (GetU64(head) != FSalt || GetU32(head + 8) != sequence || len > got - pos - kLogFrameHeaderSize) break;
    if (LogFrameChecksum(head, head + kLogFrameHeaderSize, len) != GetU64(head + 16)) break;
    FFrames.push_back(TFrame{static_cast<size_t>(pos + kLogFrameHeaderSize), len});
    pos += kLogFrameHeaderSize + uint64_t{len};
    ++sequence;
  }
  FFrameEnd = pos;
  FNextSequence = sequence;
  if (FFrames.empty()) {
    // A first frame whose sync never returned: nothing to replay. The disk says pending, so a transaction
    // of the earlier forms settles the header before it writes (a new generation writes its own).
    FLogFileHeader.TransactionWritten = true;
    FLogBuffer.assign(4096, 0);
    FFrameEnd = FFrameStart;
    FNextSequence = 1;
    FHeaderInDoubt = true;
  }
}

void TLogFile::FrameImages(size_t index, uint32_t pageSize, std::vector<uint8_t>& images,
                           std::vector<uint64_t>& offsets, const TLogPageBase& baseOf) const {
  const size_t first = offsets.size();
  size_t badAt = 0;
  if (!DecodeLogPages(FrameData(index), FrameLen(index), pageSize, images, offsets, &badAt, baseOf)) {
    const uint64_t offset = FrameOffset(index) + badAt;
    throw EStorageCorrupt("TLogFile: damaged log file " + Quoted(FLogFileName) + " at offset " +
                              std::to_string(offset) + ": a page's entry does not fit its frame or its page",
                          FLogFileName, offset);
  }
  for (size_t i = first; i < offsets.size(); ++i) offsets[i] += FrameOffset(index);
}

void TLogFile::WritePendingHeader(const uint8_t* h, uint32_t size, const TLogFileHeader& header) {
  FHeaderInDoubt = true;
  Check(FLogFile->PWrite(h, size, 0), "write", 0);
  Check(FLogFile->Sync(true), "sync", -1);
  FHeaderInDoubt = false;
  FLogFileHeader = header;
  std::memcpy(FLogBuffer.data(), h, size);
  FFilePos = FDataOffset = size;  // the data stays with the caller: LogData holds none of it
  FCommitUnsynced = true;
}

void TLogFile::AppendFrame(uint8_t* frame, size_t len, const TCheckpointMark& base) {
  if (GetUnwrittenTransaction() && !GenerationOpen())
    throw OXNException("TLogFile.AppendFrame: the pending transaction in " + Quoted(FLogFileName) +
                       " is not committed yet");
  if (len < kLogFrameHeaderSize || len - kLogFrameHeaderSize > std::numeric_limits<uint32_t>::max())
    throw OXNException("TLogFile.AppendFrame: frame too large");
  const bool fresh = !GenerationOpen();
  if (fresh) {
    if (!CanBeginGeneration())
      throw OXNException("TLogFile.AppendFrame: no salt is left for a new generation in " + Quoted(FLogFileName));
    // After a failed header write the disk may say pending for a transaction of the earlier forms, whose
    // data the frame is about to overwrite: it is settled first.
    if (FHeaderInDoubt) WriteHeader();
    ++FSalt;  // used up even when this frame fails (invariant F3)
  }
  const uint64_t pos = fresh ? kFramedLogHeaderSize : FFrameEnd;
  const uint32_t sequence = fresh ? 1 : FNextSequence;
  const uint32_t dataLen = static_cast<uint32_t>(len - kLogFrameHeaderSize);
  PutU64(frame, FSalt);
  PutU32(frame + 8, sequence);
  PutU32(frame + 12, dataLen);
  PutU64(frame + 16, LogFrameChecksum(frame, frame + kLogFrameHeaderSize, dataLen));
  Check(FLogFile->PWrite(frame, len, pos), "write", static_cast<int64_t>(pos));
  if (fresh) {
    // Invariant F1: the header behind the frame, then the one sync.
    const TLogFileHeader open{true, false, 0, false, true, FSalt, true, base};
    uint8_t h[kFramedLogHeaderSize];
    WritePendingHeader(h, PutHeader(h, open), open);
    FFrameStart = kFramedLogHeaderSize;
  } else {
    Check(FLogFile->Sync(true), "sync", -1);
  }
  FFrameEnd = pos + len;
  FNextSequence = sequence + 1;
}

void TLogFile::RaiseSalt(uint64_t floor) {
  if (GenerationOpen()) throw OXNException("TLogFile.RaiseSalt: a generation is open in " + Quoted(FLogFileName));
  // The next generation takes the salt after FSalt; at the top none is left (invariant F4).
  const uint64_t from = std::max(FSalt, floor);
  const uint64_t room = std::numeric_limits<uint64_t>::max() - from;
  FSalt = room == 0 ? from : from + std::min(RandomSaltStep(), room) - 1;
}

bool TLogFile::GetUnwrittenTransaction() const {
  // Only a finished transaction is replayed: {0, 0} is a block-structured one cut short.
  return FLogFileHeader.TransactionDataFinished && !FLogFileHeader.TransactionWritten;
}

void TLogFile::WriteTransactionData(const void* data1, uint32_t len1, const void* data2, uint32_t len2) {
  // The pending transaction may already be partly in the page file: overwriting its images before it is
  // committed could leave neither it nor the new one whole. The storage flushes and commits it first.
  if (GetUnwrittenTransaction())
    throw OXNException("TLogFile.WriteTransactionData: the pending transaction in " + Quoted(FLogFileName) +
                       " is not committed yet");
  uint64_t total = static_cast<uint64_t>(len1) + len2;
  if (total > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    throw OXNException("TLogFile.WriteTransactionData: transaction too large");
  // After a failed header write the disk may hold a pending header the memory does not: make the disk
  // say committed again before the data behind it is overwritten.
  if (FHeaderInDoubt) WriteHeader();
  if (len1) Check(FLogFile->PWrite(data1, len1, kLogHeaderSize), "write", kLogHeaderSize);
  if (len2) Check(FLogFile->PWrite(data2, len2, kLogHeaderSize + len1), "write", kLogHeaderSize + len1);
  Check(FLogFile->Truncate(kLogHeaderSize + total), "truncate", static_cast<int64_t>(kLogHeaderSize + total));
  Check(FLogFile->Sync(true), "sync", -1);
  TLogFileHeader pending{true, false, static_cast<int32_t>(total)};
  TLogFileHeader before = FLogFileHeader;
  FLogFileHeader = pending;
  try {
    WriteHeader();
  } catch (...) {
    // Not known to be on disk: the caller writes no page for it; a retry rewrites the header first.
    FLogFileHeader = before;
    throw;
  }
  FDataOffset = kLogHeaderSize;
  FCommitUnsynced = false;
}

void TLogFile::WriteCheckedTransaction(const void* data, uint32_t len) {
  if (GetUnwrittenTransaction())
    throw OXNException("TLogFile.WriteCheckedTransaction: the pending transaction in " + Quoted(FLogFileName) +
                       " is not committed yet");
  if (static_cast<uint64_t>(len) + 8 > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    throw OXNException("TLogFile.WriteCheckedTransaction: transaction too large");
  // The framed header of 42 bytes reaches past offset 14, where the data goes: written over its base and
  // check value while the header still says framed, the data would leave a log that no open accepts. It
  // becomes the empty header {1, 1, 0} first, synced (invariant 0); the log then records no salt, and
  // FSalt keeps the last one (invariant F4). After a failed header write the disk may hold a pending
  // header the memory does not: that is settled first too, as WriteTransactionData does (a checked one
  // would fail its checksum anyway, an unchecked one would not).
  const bool overHeader = FLogFileHeader.Framed && FLogFileHeader.HasBase;
  if (overHeader) FLogFileHeader = TLogFileHeader{};
  if (overHeader || FHeaderInDoubt) WriteHeader();
  if (len) Check(FLogFile->PWrite(data, len, kCheckedLogHeaderSize), "write", kCheckedLogHeaderSize);
  Check(FLogFile->Truncate(kCheckedLogHeaderSize + uint64_t{len}), "truncate",
        static_cast<int64_t>(kCheckedLogHeaderSize + uint64_t{len}));
  // The header and the checksum in one write, after the data: a crash before the write leaves the old
  // header, and one before the sync a header that the data on disk may not match (invariant 0).
  const TLogFileHeader pending{true, false, static_cast<int32_t>(len + 8), true};
  const uint64_t checksum = LogChecksum(static_cast<const uint8_t*>(data), len);
  uint8_t h[kCheckedLogHeaderSize];
  PutHeader(h, pending);
  PutU32(h + kLogHeaderSize, static_cast<uint32_t>(checksum));
  PutU32(h + kLogHeaderSize + 4, static_cast<uint32_t>(checksum >> 32));
  WritePendingHeader(h, kCheckedLogHeaderSize, pending);
}

bool TLogFile::CommitTransaction(int32_t /*transactionID*/) {
  FLogFileHeader.TransactionWritten = true;
  try {
    // A generation's commit is never synced (invariant F3), whether it was written here or found at open.
    WriteHeader(!FCommitUnsynced && !FLogFileHeader.Framed);
    FCommitUnsynced = false;
  } catch (...) {
    FLogFileHeader.TransactionWritten = false;  // still pending: the caller retries the commit
    throw;
  }
  if (FLogFileHeader.Framed) {
    FFrameEnd = FFrameStart;
    FNextSequence = 1;
    if (!FFrames.empty()) {
      FFrames.clear();
      FLogBuffer.assign(4096, 0);
      PutHeader(FLogBuffer.data(), FLogFileHeader);
    }
  }
  // The data behind a committed header means nothing, and the file keeps it: the next transaction then
  // overwrites blocks the file already has instead of allocating them again after every save (and its
  // sync need not commit the file system's journal for them).
  return true;
}

void TLogFile::CheckPageImages(uint32_t pageSize, uint32_t pageLimit) const {
  uint32_t len = LogDataLen();
  if (pageSize == 0 || len % pageSize != 0)
    throw EStorageCorrupt("TLogFile: damaged log file " + Quoted(FLogFileName) +
                              " at offset 2: transaction data length " + std::to_string(len) +
                              " is not a whole number of " + std::to_string(pageSize) + "-byte pages",
                          FLogFileName, 2);
  for (uint32_t pos = 0; pos < len; pos += pageSize) {
    uint32_t number = GetU32(LogData() + pos);
    if (number >= pageLimit) {
      uint64_t offset = FDataOffset + pos;
      throw EStorageCorrupt("TLogFile: damaged log file " + Quoted(FLogFileName) + " at offset " +
                                std::to_string(offset) + ": page number " + std::to_string(number) +
                                " out of range (limit " + std::to_string(pageLimit) + ")",
                            FLogFileName, offset);
    }
  }
}

uint64_t TLogFile::GetMemoryUsed() const { return FLogFileName.size() + sizeof(*this) + FLogBuffer.size(); }

void TLogFile::Append(const void* data, uint32_t len) {
  size_t needed = static_cast<size_t>(FFilePos) + len;
  if (needed > std::numeric_limits<int32_t>::max()) throw OXNException("TLogFile: transaction too large");
  if (needed > FLogBuffer.size()) FLogBuffer.resize((needed + 1) / 4096 * 4096 + 4096, 0);
  if (len) std::memcpy(FLogBuffer.data() + FFilePos, data, len);
  FFilePos = static_cast<uint32_t>(needed);
}

void TLogFile::BeginTransaction() {
  if (GetUnwrittenTransaction())
    throw OXNException("TLogFile.BeginTransaction: the pending transaction in " + Quoted(FLogFileName) +
                       " is not committed yet");
  FFilePos = FDataOffset = kLogHeaderSize;
  FCommitUnsynced = false;
  FLogFileHeader = TLogFileHeader{false, false, 0};
  WriteHeader();
  const uint8_t zero[8] = {};
  FCurrentTransactionPos = FFilePos;
  Append(zero, sizeof zero);
  FCurrentDataBlockPos = 0;
}

uint32_t TLogFile::BeginTransactionBlock(int32_t blockID) {
  if (FCurrentTransactionPos == 0) throw OXNException("TLogFile.BeginTransactionBlock: no transaction begun");
  uint8_t h[8] = {};
  PutU32(h, static_cast<uint32_t>(blockID));
  FCurrentDataBlockPos = FFilePos;
  Append(h, sizeof h);
  uint8_t* count = FLogBuffer.data() + FCurrentTransactionPos + 4;
  PutU32(count, GetU32(count) + 1);
  return FFilePos;
}

void TLogFile::WriteDataBlock(const void* data, uint32_t len) { Append(data, len); }

uint32_t TLogFile::EndTransactionBlock() {
  if (FCurrentDataBlockPos == 0) throw OXNException("TLogFile.EndTransactionBlock: no block begun");
  uint32_t len = FFilePos - (FCurrentDataBlockPos + 8);
  PutU32(FLogBuffer.data() + FCurrentDataBlockPos + 4, len);
  FCurrentDataBlockPos = 0;
  return len;
}

uint32_t TLogFile::EndTransactionData() {
  uint32_t len = FFilePos - kLogHeaderSize;
  if (len) Check(FLogFile->PWrite(FLogBuffer.data() + kLogHeaderSize, len, kLogHeaderSize), "write", kLogHeaderSize);
  Check(FLogFile->Truncate(FFilePos), "truncate", FFilePos);
  Check(FLogFile->Sync(true), "sync", -1);
  FLogFileHeader.TransactionDataFinished = true;
  FLogFileHeader.TransactionDataLen = static_cast<int32_t>(len);
  WriteHeader();
  return len;
}

const uint8_t* TLogFile::GetTransactionData(int32_t blockID, uint32_t* size) const {
  *size = 0;
  if (FCurrentTransactionPos == 0) return nullptr;
  uint32_t pos = FCurrentTransactionPos + 8;
  while (pos + 8 <= FFilePos) {
    uint32_t id = GetU32(FLogBuffer.data() + pos);
    uint32_t len = GetU32(FLogBuffer.data() + pos + 4);
    if (len > FFilePos - (pos + 8)) return nullptr;
    if (static_cast<int32_t>(id) == blockID) {
      *size = len;
      return FLogBuffer.data() + pos + 8;
    }
    pos += 8 + len;
  }
  return nullptr;
}

}  // namespace kv
