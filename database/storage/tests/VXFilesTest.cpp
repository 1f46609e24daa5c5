// The page file's block cache and the redo log: cache hits, misses, eviction and write-back, dirty areas,
// the unbuffered fallback, offsets past 4 GiB, the ownership lock, concurrent misses, the log's byte form,
// damaged logs, and the save/recovery order under injected write and sync failures and simulated crashes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "storage/StorageIO.h"
#include "storage/VXFiles.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadRaw(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteRaw(const std::string& name, const Bytes& b) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes Filled(size_t n, uint8_t v) { return Bytes(n, v); }

class VXFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vxfilesXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    FDir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }
  std::string Path(const std::string& name) const { return FDir + "/" + name; }

  std::string FDir;
};

// ---- TCachedFile ---------------------------------------------------------------------------------------

TEST_F(VXFilesTest, CacheReadsZerosPastEndAndWritesBackWholeBlocksOnFlush) {
  std::string name = Path("a.oxn");
  {
    TCachedFile f(name, true, false, 8192, 1 << 20, false);
    EXPECT_TRUE(f.GetNewFile());
    EXPECT_EQ(f.GetBlockSize() % f.GetBytesPerSector(), 0u);
    Bytes buf = Filled(300, 0xEE);
    f.GetBlock(buf.data(), 100000, 300);
    EXPECT_EQ(buf, Filled(300, 0));

    Bytes data = Filled(300, 0x5A);
    f.WriteBlock(data.data(), 8000, 300, true);  // straddles the first two blocks
    EXPECT_EQ(f.GetFileSize(), 0u) << "a delayed write stays in the cache";
    Bytes back(300);
    f.GetBlock(back.data(), 8000, 300);
    EXPECT_EQ(back, data);
    f.Flush();
    EXPECT_EQ(f.GetFileSize(), 2u * f.GetBlockSize()) << "blocks are written whole";
  }
  TCachedFile f(name, true, false, 8192, 1 << 20, false);
  EXPECT_FALSE(f.GetNewFile());
  Bytes back(300);
  f.GetBlock(back.data(), 8000, 300);
  EXPECT_EQ(back, Filled(300, 0x5A));
}

TEST_F(VXFilesTest, EvictionTakesTheLeastUsedBlockAndWritesADirtyVictimBackFirst) {
  std::string name = Path("b.oxn");
  TCachedFile f(name, true, false, 4096, 2 * 4096, false);
  ASSERT_EQ(f.GetBlockSize(), f.GetBytesPerSector() > 4096 ? f.GetBytesPerSector() : 4096u);
  const uint64_t bs = f.GetBlockSize();
  uint8_t b[4];
  f.GetBlock(b, 0, 4);
  f.GetBlock(b, 0, 4);       // block 0: two uses
  f.GetBlock(b, bs, 4);      // block 1: one use
  f.GetBlock(b, 2 * bs, 4);  // evicts block 1
  EXPECT_EQ(f.GetBlockPositions(), (std::vector<uint64_t>{0, 2 * bs}));

  Bytes data = Filled(16, 0x77);
  f.WriteBlock(data.data(), 2 * bs, 16, true);  // block 2 now used twice, dirty; block 0 twice
  f.GetBlock(b, 5 * bs, 4);                     // tie: the lowest position (block 0) goes
  EXPECT_EQ(f.GetBlockPositions(), (std::vector<uint64_t>{2 * bs, 5 * bs}));
  f.GetBlock(b, 6 * bs, 4);  // block 5 (one use) goes
  f.GetBlock(b, 7 * bs, 4);  // block 6 goes; the dirty block 2 survives
  f.GetBlock(b, 7 * bs, 4);
  f.GetBlock(b, 7 * bs, 4);
  f.GetBlock(b, 8 * bs, 4);  // now block 2 (two uses) is the least used: written back before reuse
  Bytes raw = ReadRaw(name);
  ASSERT_GE(raw.size(), 2 * bs + 16);
  EXPECT_EQ(Bytes(raw.begin() + 2 * bs, raw.begin() + 2 * bs + 16), data);
}

TEST_F(VXFilesTest, DirtyAreasMergeWhenTheyTouchAndAreWrittenSeparatelyOtherwise) {
  TFaultStorageIO io;
  TCachedFile f(Path("c.oxn"), true, false, 65536, 1 << 20, true, &io);
  const uint32_t s = f.GetBytesPerSector();
  Bytes d = Filled(10, 1);
  f.WriteBlock(d.data(), 5, 10, true);
  f.WriteBlock(d.data(), s + 3, 10, true);  // adjacent sector: absorbed
  EXPECT_EQ(f.GetDirtyAreas(0).size(), 1u);
  EXPECT_EQ(f.GetDirtyAreas(0)[0].Offset, 0u);
  EXPECT_EQ(f.GetDirtyAreas(0)[0].Length, 2 * s);
  f.WriteBlock(d.data(), 10 * s + s - 2, 4, true);  // far away, straddles a sector boundary
  ASSERT_EQ(f.GetDirtyAreas(0).size(), 2u);
  EXPECT_EQ(f.GetDirtyAreas(0)[1].Offset, 10 * s);
  EXPECT_EQ(f.GetDirtyAreas(0)[1].Length, 2 * s);
  int64_t before = io.Writes();
  f.Flush();
  EXPECT_EQ(io.Writes() - before, 2);
  EXPECT_TRUE(f.GetDirtyAreas(0).empty());
  EXPECT_EQ(f.GetFileSize(), 12u * s) << "only the areas reach the file";
}

TEST_F(VXFilesTest, UnbufferedModeKeepsTheDataAndFallsBackWhereRefused) {
  std::vector<std::string> dirs = {FDir};
  std::string shm;
  if (fs::is_directory("/dev/shm")) {
    char tmpl[] = "/dev/shm/vxfilesXXXXXX";
    if (::mkdtemp(tmpl)) shm = dirs.emplace_back(tmpl);
  }
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir);
    std::string name = dir + "/u.oxn";
    Bytes data(70000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    for (bool areas : {false, true}) {
      TCachedFile f(name, false, false, 65536, 1 << 20, areas);
      f.WriteBlock(data.data(), 1000, static_cast<uint32_t>(data.size()), false);
    }
    TCachedFile f(name, false, false, 65536, 1 << 20, false);
    Bytes back(data.size());
    f.GetBlock(back.data(), 1000, static_cast<uint32_t>(back.size()));
    EXPECT_EQ(back, data);
  }
  if (!shm.empty()) fs::remove_all(shm);

  // Where O_DIRECT was granted at open, a transfer it refuses (unaligned) switches the file to buffered
  // I/O and still happens; where it was refused at open the file is buffered from the start.
  std::unique_ptr<IStorageFile> file;
  bool created = false;
  ASSERT_EQ(GetPosixStorageIO().Open(Path("raw.bin"), kStorageOpenCreate | kStorageOpenUnbuffered, &file, &created), 0);
  Bytes odd = Filled(1001, 0x3C);
  EXPECT_EQ(file->PWrite(odd.data() + 1, 1000, 77), 0);
  EXPECT_FALSE(file->IsUnbuffered());
  Bytes back(1000);
  size_t got = 0;
  EXPECT_EQ(file->PRead(back.data(), 1000, 77, &got), 0);
  EXPECT_EQ(got, 1000u);
  EXPECT_EQ(back, Filled(1000, 0x3C));
}

TEST_F(VXFilesTest, OffsetsPastFourGiBReachTheirPlace) {
  std::string name = Path("big.oxn");
  const uint64_t pos = (5ull << 30) + 12345;
  Bytes data = Filled(500, 0xA5);
  {
    TCachedFile f(name, true, false, 65536, 1 << 20, false);
    f.WriteBlock(data.data(), pos, 500, false);
    EXPECT_GT(f.GetFileSize(), pos);
  }
  TCachedFile f(name, true, false, 65536, 1 << 20, false);
  Bytes back(500);
  f.GetBlock(back.data(), pos, 500);
  EXPECT_EQ(back, data);
  f.GetBlock(back.data(), pos - (1ull << 32), 500);  // where a 32-bit offset would have landed
  EXPECT_EQ(back, Filled(500, 0));
}

TEST_F(VXFilesTest, ASecondOpenerIsRefusedUntilTheOwnerCloses) {
  std::string name = Path("own.oxn");
  auto first = std::make_unique<TCachedFile>(name, true, false, 65536, 1 << 20, false);
  try {
    TCachedFile second(name, true, false, 65536, 1 << 20, false);
    FAIL() << "opened twice";
  } catch (const OXNDatabaseInUseException& e) {
    EXPECT_NE(std::string(e.what()).find(first->GetFileName()), std::string::npos) << e.what();
  }
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // another process: refused the same way
    try {
      TCachedFile other(name, true, false, 65536, 1 << 20, false);
    } catch (const OXNDatabaseInUseException&) {
      ::_exit(0);
    } catch (...) {
      // Any other error, like no error, ends the child with 1: the parent's check fails the test.
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  first.reset();
  EXPECT_NO_THROW(TCachedFile(name, true, false, 65536, 1 << 20, false));
}

TEST_F(VXFilesTest, ConcurrentMissesOfTheSameBlocksNeitherDeadlockNorTear) {
  std::string name = Path("conc.oxn");
  const uint32_t bs = 4096;
  {
    TCachedFile f(name, true, false, bs, 1 << 20, false);
    for (uint32_t b = 0; b < 16; ++b) {
      Bytes d = Filled(bs, static_cast<uint8_t>(b + 1));
      f.WriteBlock(d.data(), uint64_t{b} * bs, bs, true);
    }
    f.Flush();
  }
  TCachedFile f(name, true, false, bs, 3ull * bs, false);  // small: misses and evictions all the time
  std::atomic<bool> bad{false};
  auto reader = [&](int seed) {
    for (int i = 0; i < 2000; ++i) {
      uint32_t b = static_cast<uint32_t>((i * 7 + seed) % 16);
      Bytes d(bs);
      f.GetBlock(d.data(), uint64_t{b} * bs, bs);
      if (d != Filled(bs, static_cast<uint8_t>(b + 1))) bad = true;
    }
  };
  std::vector<std::future<void>> runs;
  for (int t = 0; t < 6; ++t) runs.push_back(std::async(std::launch::async, reader, t % 2));
  for (auto& r : runs) ASSERT_EQ(r.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(bad);

  // A reader's bracket keeps a waiting writer out even when a read inside it misses.
  f.BeginRead();
  Bytes newer = Filled(bs, 0xCC);
  auto writer = std::async(std::launch::async, [&] { f.WriteBlock(newer.data(), 9 * bs, bs, true); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Bytes d(bs);
  f.GetBlock(d.data(), 15 * bs, bs);
  f.GetBlock(d.data(), 9 * bs, bs);
  EXPECT_EQ(d, Filled(bs, 10)) << "the writer got in inside the bracket";
  f.EndRead();
  ASSERT_EQ(writer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  f.GetBlock(d.data(), 9 * bs, bs);
  EXPECT_EQ(d, newer);
}

// ---- TLogFile ------------------------------------------------------------------------------------------

TEST_F(VXFilesTest, LogHasItsExactByteFormAndReplaysOnlyWhenPending) {
  std::string name = Path("db.log");
  Bytes a = Filled(256, 0x11), b = Filled(512, 0x22);
  {
    TLogFile log(name);
    EXPECT_TRUE(log.GetNewLogFile());
    EXPECT_FALSE(log.GetUnwrittenTransaction());
    EXPECT_EQ(ReadRaw(name), (Bytes{1, 1, 0, 0, 0, 0}));
    log.WriteTransactionData(a.data(), 256, b.data(), 512);
    Bytes raw = ReadRaw(name);
    ASSERT_EQ(raw.size(), 6u + 768);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 6), (Bytes{1, 0, 0x00, 0x03, 0, 0}));
    EXPECT_EQ(Bytes(raw.begin() + 6, raw.begin() + 262), a);
    EXPECT_EQ(Bytes(raw.begin() + 262, raw.end()), b);
    EXPECT_THROW(log.WriteTransactionData(a.data(), 256, nullptr, 0), OXNException)
        << "a pending transaction is never overwritten";
  }
  {
    TLogFile log(name);
    ASSERT_TRUE(log.GetUnwrittenTransaction());
    ASSERT_EQ(log.LogDataLen(), 768u);
    EXPECT_EQ(Bytes(log.LogData(), log.LogData() + 256), a);
    EXPECT_TRUE(log.CommitTransaction());
    EXPECT_FALSE(log.GetUnwrittenTransaction());
    Bytes raw = ReadRaw(name);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 6), (Bytes{1, 1, 0x00, 0x03, 0, 0}));
  }
  TLogFile log(name);
  EXPECT_FALSE(log.GetUnwrittenTransaction());
  EXPECT_EQ(log.LogDataLen(), 0u);
}

TEST_F(VXFilesTest, DamagedLogIsRefusedNamingFileAndOffset) {
  struct TCase {
    const char* What;
    Bytes Raw;
    uint64_t Offset;
  };
  std::vector<TCase> cases = {
      {"shorter than its header", {1, 0, 5}, 3},
      {"flag out of range", {1, 7, 0, 0, 0, 0}, 1},
      {"data length past the end", {1, 0, 10, 0, 0, 0, 1, 2, 3}, 2},
      {"negative data length", {1, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 2},
      {"data behind the length", {1, 0, 1, 0, 0, 0, 9, 9}, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::string name = Path("bad.log");
    WriteRaw(name, c.Raw);
    try {
      TLogFile log(name);
      ADD_FAILURE() << "accepted";
    } catch (const EStorageCorrupt& e) {
      EXPECT_EQ(e.Offset(), c.Offset);
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
  // A committed log's stale content is never looked at; an empty file is a log cut short while created.
  WriteRaw(Path("stale.log"), {1, 1, 0xFF, 0xFF, 0, 0, 1});
  EXPECT_FALSE(TLogFile(Path("stale.log")).GetUnwrittenTransaction());
  WriteRaw(Path("empty.log"), {});
  EXPECT_FALSE(TLogFile(Path("empty.log")).GetUnwrittenTransaction());
  EXPECT_EQ(ReadRaw(Path("empty.log")).size(), 0u) << "an open writes nothing; the first transaction the header";

  // Page images: whole pages, numbers in range.
  Bytes pages(512, 0);
  pages[256] = 200;
  {
    TLogFile log(Path("pages.log"));
    log.WriteTransactionData(pages.data(), 300, nullptr, 0);
  }
  TLogFile odd(Path("pages.log"));
  EXPECT_THROW(odd.CheckPageImages(256, 1000), EStorageCorrupt);
  odd.CommitTransaction();
  odd.WriteTransactionData(pages.data(), 512, nullptr, 0);
  TLogFile whole(Path("pages.log"));
  EXPECT_NO_THROW(whole.CheckPageImages(256, 201));
  try {
    whole.CheckPageImages(256, 200);
    ADD_FAILURE() << "page 200 accepted";
  } catch (const EStorageCorrupt& e) {
    EXPECT_EQ(e.Offset(), 6u + 256);
  }
}

TEST_F(VXFilesTest, BlockStructuredTransactionFindsItsBlocks) {
  std::string name = Path("blocks.log");
  TLogFile log(name);
  uint32_t size = 1;
  EXPECT_EQ(log.GetTransactionData(7, &size), nullptr);
  log.BeginTransaction();
  EXPECT_EQ(ReadRaw(name), (Bytes{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(log.BeginTransactionBlock(7), 22u);
  log.WriteDataBlock("abc", 3);
  EXPECT_EQ(log.EndTransactionBlock(), 3u);
  log.BeginTransactionBlock(9);
  log.WriteDataBlock("de", 2);
  log.EndTransactionBlock();
  EXPECT_EQ(log.EndTransactionData(), 8u + 11 + 10);
  const uint8_t* p = log.GetTransactionData(9, &size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), size), "de");
  EXPECT_EQ(log.GetTransactionData(8, &size), nullptr);
  Bytes raw = ReadRaw(name);
  ASSERT_EQ(raw.size(), 6u + 29);
  EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 14), (Bytes{1, 0, 29, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_TRUE(log.GetUnwrittenTransaction());
}

// The checked form: the images behind their checksum, the header {2, 0, 8 + n} written after them, one
// sync for both; the commit is written without a sync.
TEST_F(VXFilesTest, CheckedTransactionHasItsByteFormOneSyncAndAnUnsyncedCommit) {
  std::string name = Path("db.log");
  Bytes images = Filled(512, 0x33);
  images[300] = 7;
  TFaultStorageIO io;
  {
    TLogFile log(name, &io);
    io.Reset();
    log.WriteCheckedTransaction(images.data(), 512);
    EXPECT_EQ(io.Syncs(), 1);
    EXPECT_EQ(io.Writes(), 2) << "the images, then the header with the checksum";
    Bytes raw = ReadRaw(name);
    ASSERT_EQ(raw.size(), 14u + 512);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 6), (Bytes{2, 0, 0x08, 0x02, 0, 0}));
    const uint64_t checksum = LogChecksum(images.data(), images.size());
    uint64_t stored = 0;
    std::memcpy(&stored, raw.data() + 6, 8);
    EXPECT_EQ(stored, checksum);
    EXPECT_EQ(Bytes(raw.begin() + 14, raw.end()), images);
    EXPECT_TRUE(log.GetUnwrittenTransaction());
    EXPECT_THROW(log.WriteCheckedTransaction(images.data(), 256), OXNException)
        << "a pending transaction is never overwritten";
  }
  {
    TLogFile log(name, &io);
    ASSERT_TRUE(log.GetUnwrittenTransaction());
    EXPECT_EQ(log.DataOffset(), 14u);
    ASSERT_EQ(log.LogDataLen(), 512u);
    EXPECT_EQ(Bytes(log.LogData(), log.LogData() + 512), images);
    // Read at open, it may have been written by anyone: its commit is synced.
    io.Reset();
    log.CommitTransaction();
    EXPECT_EQ(io.Syncs(), 1);
    log.WriteCheckedTransaction(images.data(), 256);
    io.Reset();
    log.CommitTransaction();
    EXPECT_EQ(io.Syncs(), 0);
    EXPECT_FALSE(log.GetUnwrittenTransaction());
    const Bytes raw = ReadRaw(name);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 2), (Bytes{2, 1}));
  }
  EXPECT_FALSE(TLogFile(name).GetUnwrittenTransaction());
  // The checksum takes in the length and every word, the tail included.
  EXPECT_NE(LogChecksum(images.data(), 511), LogChecksum(images.data(), 512));
  Bytes other = images;
  other[511] ^= 1;
  EXPECT_NE(LogChecksum(other.data(), 512), LogChecksum(images.data(), 512));
  EXPECT_NE(LogChecksum(images.data(), 0), LogChecksum(images.data(), 1));
}

// A checked header its data does not match is a transaction whose sync never returned: ignored, not
// refused, and the next transaction goes on over it. Among the cases, the one an unsynced commit leaves:
// the old pending header still on disk while the next transaction's images were written over its data.
TEST_F(VXFilesTest, ACheckedLogThatDoesNotMatchItsHeaderIsIgnored) {
  Bytes a = Filled(512, 0xA1), b = Filled(768, 0xB2);
  std::string name = Path("t.log");
  Bytes pendingA;
  {
    TLogFile log(name);
    log.WriteCheckedTransaction(a.data(), 512);
    pendingA = ReadRaw(name);
  }
  auto withBytes = [&](Bytes raw, size_t at, const Bytes& bytes) {
    if (raw.size() < at + bytes.size()) raw.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), raw.begin() + static_cast<std::ptrdiff_t>(at));
    return raw;
  };
  Bytes flipped = pendingA;
  flipped[14 + 100] ^= 0x10;
  Bytes cut = pendingA;
  cut.resize(cut.size() - 256);
  Bytes badChecksum = pendingA;
  badChecksum[9] ^= 1;
  struct TCase {
    const char* What;
    Bytes Raw;
    bool Pending;
  };
  std::vector<TCase> cases = {
      {"intact: its commit was lost, replayed again", pendingA, true},
      {"a data byte differs", flipped, false},
      {"the data is cut short", cut, false},
      {"the checksum differs", badChecksum, false},
      {"the old header over the next transaction's images", withBytes(pendingA, 14, b), false},
      {"a length shorter than the checksum", {2, 0, 4, 0, 0, 0, 1, 2, 3, 4}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    WriteRaw(name, c.Raw);
    {
      TLogFile log(name);
      EXPECT_EQ(log.GetUnwrittenTransaction(), c.Pending);
      if (c.Pending) {
        EXPECT_EQ(Bytes(log.LogData(), log.LogData() + log.LogDataLen()), a);
        log.CommitTransaction();
      }
      log.WriteCheckedTransaction(b.data(), 768);
    }
    TLogFile log(name);
    ASSERT_TRUE(log.GetUnwrittenTransaction());
    EXPECT_EQ(Bytes(log.LogData(), log.LogData() + log.LogDataLen()), b);
  }
}

// ---- The framed log -------------------------------------------------------------------------------------

uint64_t U64At(const Bytes& raw, size_t at) {
  uint64_t v = 0;
  std::memcpy(&v, raw.data() + at, 8);
  return v;
}
uint32_t U32At(const Bytes& raw, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, raw.data() + at, 4);
  return v;
}

// A frame of Data: the head the log fills in, then the data.
Bytes Frame(const Bytes& data) {
  Bytes frame(kLogFrameHeaderSize, 0);
  frame.insert(frame.end(), data.begin(), data.end());
  return frame;
}

void Append(TLogFile& log, const Bytes& data, const TCheckpointMark& base = {}) {
  Bytes frame = Frame(data);
  log.AppendFrame(frame.data(), frame.size(), base);
}

Bytes FrameAt(const TLogFile& log, size_t index) {
  return Bytes(log.FrameData(index), log.FrameData(index) + log.FrameLen(index));
}

TEST_F(VXFilesTest, FramedLogHasItsByteFormOneSyncAFrameAndAnUnsyncedCommit) {
  const std::string name = Path("f.log");
  const Bytes a = Filled(40, 0xA1), b = Filled(13, 0xB2), c = Filled(7, 0xC3);
  const TCheckpointMark base{77, 5, 0xABCDEF0123456789u};  // the page file's mark as the generation began
  constexpr size_t kHead = 42;
  TFaultStorageIO io;
  uint64_t salt = 0;
  {
    TLogFile log(name, &io);
    io.Reset();
    Append(log, a, base);
    EXPECT_EQ(io.Writes(), 2) << "the frame, then the header behind it";
    EXPECT_EQ(io.Syncs(), 1);
    Bytes raw = ReadRaw(name);
    ASSERT_EQ(raw.size(), kHead + 24 + 40);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 6), (Bytes{4, 0, 0, 0, 0, 0}));
    salt = U64At(raw, 6);
    EXPECT_EQ(U64At(raw, 14), base.Salt);
    EXPECT_EQ(U32At(raw, 22), base.Frames);
    EXPECT_EQ(U64At(raw, 26), base.Database);
    EXPECT_EQ(U64At(raw, 34), LogChecksum(raw.data() + 6, 28)) << "over the salt and the base";
    EXPECT_EQ(U64At(raw, kHead), salt);
    EXPECT_EQ(U32At(raw, kHead + 8), 1u);
    EXPECT_EQ(U32At(raw, kHead + 12), 40u);
    EXPECT_EQ(U64At(raw, kHead + 16), LogFrameChecksum(raw.data() + kHead, a.data(), a.size()));
    EXPECT_EQ(Bytes(raw.begin() + kHead + 24, raw.end()), a);
    EXPECT_TRUE(log.GetUnwrittenTransaction());
    EXPECT_THROW(log.WriteCheckedTransaction(a.data(), 40), OXNException) << "frames not checkpointed are kept";
    io.Reset();
    Append(log, b, TCheckpointMark{1, 1, 1});  // a generation's base is its first frame's
    EXPECT_EQ(io.Writes(), 1);
    EXPECT_EQ(io.Syncs(), 1);
    EXPECT_EQ(log.GenerationBytes(), 24u + 40 + 24 + 13);
    raw = ReadRaw(name);
    EXPECT_EQ(U64At(raw, kHead + 64), salt);
    EXPECT_EQ(U32At(raw, kHead + 72), 2u);
  }
  {
    TLogFile log(name, &io);
    ASSERT_TRUE(log.GenerationOpen());
    ASSERT_EQ(log.FrameCount(), 2u);
    ASSERT_NE(log.GenerationBase(), nullptr);
    EXPECT_EQ(*log.GenerationBase(), base);
    EXPECT_EQ(FrameAt(log, 0), a);
    EXPECT_EQ(FrameAt(log, 1), b);
    EXPECT_EQ(log.FrameOffset(1), kHead + 24 + 40 + 24);
    io.Reset();
    log.CommitTransaction();
    EXPECT_EQ(io.Syncs(), 0) << "a replayed generation's commit is not synced either";
    EXPECT_FALSE(log.GetUnwrittenTransaction());
    EXPECT_EQ(log.FrameCount(), 0u);
    const Bytes raw = ReadRaw(name);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 2), (Bytes{4, 1}));
    EXPECT_EQ(U64At(raw, 6), salt);
    EXPECT_EQ(U64At(raw, 34), LogChecksum(raw.data() + 6, 28));
    // The next generation: the next salt, its first frame at 42 again.
    Append(log, c);
    io.Reset();
    log.CommitTransaction();
    EXPECT_EQ(io.Syncs(), 0);
  }
  const Bytes raw = ReadRaw(name);
  EXPECT_EQ(U64At(raw, 6), salt + 1);
  EXPECT_EQ(U64At(raw, kHead), salt + 1);
  EXPECT_EQ(Bytes(raw.begin() + kHead + 24, raw.begin() + kHead + 31), c);
  EXPECT_FALSE(TLogFile(name).GetUnwrittenTransaction());
}

// Salts only grow and never wrap: the steps at open stop at 2^64 - 1, and a generation that took that salt
// is the last one a log begins.
TEST_F(VXFilesTest, SaltsStopAtTheTopAndNoGenerationBeginsPastIt) {
  const std::string name = Path("top.log");
  constexpr uint64_t kTop = UINT64_MAX;
  TLogFile log(name);
  log.RaiseSalt(kTop - 100);
  uint64_t salt = kTop - 100;
  for (int i = 0; i < 200 && log.CanBeginGeneration(); ++i) {
    Append(log, Filled(9, uint8_t(i)));
    EXPECT_GT(log.GenerationSalt(), salt);
    salt = log.GenerationSalt();
    log.CommitTransaction();
    log.RaiseSalt(salt);  // as every open does
  }
  EXPECT_EQ(salt, kTop);
  EXPECT_FALSE(log.CanBeginGeneration());
  EXPECT_THROW(Append(log, Filled(9, 0xFF)), OXNException);
  EXPECT_FALSE(log.GetUnwrittenTransaction());
  EXPECT_EQ(TLogFile(name).GetHeader().Salt, kTop) << "the log's own salt, never a wrapped one";
}

// The frames read at open end at the first that does not pass: one cut short, damaged, out of sequence,
// or of another generation (the stale frames an earlier, longer generation left behind a shorter one,
// or the frame of a generation whose header never reached the disk).
TEST_F(VXFilesTest, TheFramesOfALogEndAtTheFirstThatDoesNotPass) {
  const std::string name = Path("g.log");
  const Bytes a = Filled(300, 0xA1), b = Filled(200, 0xB2), c = Filled(100, 0xC3), d = Filled(50, 0xD4);
  Bytes three, newer, committed;
  {
    TLogFile log(name);
    Append(log, a);
    Append(log, b);
    Append(log, c);
    three = ReadRaw(name);
    log.CommitTransaction();
    committed = ReadRaw(name);
    Append(log, d);  // the next generation, shorter, over the first frame of the earlier one
    newer = ReadRaw(name);
  }
  ASSERT_EQ(newer.size(), three.size()) << "the earlier generation's frames stay behind the new one";
  const size_t second = 42 + 24 + 300, third = second + 24 + 200;
  auto changed = [](Bytes raw, size_t at, uint8_t bits) {
    raw[at] ^= bits;
    return raw;
  };
  Bytes cut = three;
  cut.resize(cut.size() - 1);
  Bytes headerOnly = newer;  // the new header reached the disk, its frame did not
  std::copy(three.begin() + 42, three.end(), headerOnly.begin() + 42);
  Bytes frameOnly = newer;  // the new frame reached the disk, its header did not
  std::copy(committed.begin(), committed.begin() + 42, frameOnly.begin());
  frameOnly[1] = 0;         // and the earlier generation's commit did not either
  // The same generation as a log of form 3 holds it: a 14-byte header with no base, the frames from 14.
  Bytes formThree = {3, 0, 0, 0, 0, 0};
  formThree.insert(formThree.end(), three.begin() + 6, three.begin() + 14);
  formThree.insert(formThree.end(), three.begin() + 42, three.end());
  struct TCase {
    const char* What;
    Bytes Raw;
    std::vector<Bytes> Frames;
  };
  const std::vector<TCase> cases = {
      {"intact", three, {a, b, c}},
      {"a log of form 3", formThree, {a, b, c}},
      {"the last frame cut short", cut, {a, b}},
      {"a data byte of the second frame differs", changed(three, second + 24 + 5, 0x04), {a}},
      {"the second frame's checksum differs", changed(three, second + 16, 0x01), {a}},
      {"the third frame's sequence number differs", changed(three, third + 8, 0x02), {a, b}},
      {"the third frame's salt differs", changed(three, third, 0x01), {a, b}},
      {"the third frame's length runs past the file", changed(three, third + 15, 0x01), {a, b}},
      {"a shorter generation over a longer one", newer, {d}},
      {"a new header over a frame of the earlier generation", headerOnly, {}},
      {"a new frame under the earlier generation's header", frameOnly, {}},
      {"committed", committed, {}},
      // The first frame after a log of the earlier form was made: the header's first bytes reached the
      // disk, the file's new length did not.
      {"a new header over a log of 6 bytes", Bytes(newer.begin(), newer.begin() + 6), {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    WriteRaw(name, c.Raw);
    {
      TLogFile log(name);
      EXPECT_EQ(log.GetUnwrittenTransaction(), !c.Frames.empty());
      ASSERT_EQ(log.FrameCount(), c.Frames.size());
      for (size_t i = 0; i < c.Frames.size(); ++i) EXPECT_EQ(FrameAt(log, i), c.Frames[i]) << i;
      // Whatever it found, the next frame begins a generation that the next open reads alone.
      if (log.GenerationOpen()) log.CommitTransaction();
      Append(log, Filled(20, 0xEE));
    }
    TLogFile log(name);
    ASSERT_EQ(log.FrameCount(), 1u);
    EXPECT_EQ(FrameAt(log, 0), Filled(20, 0xEE));
  }
  // A framed header whose bytes 2-5 are not zero, whose salt or base fails its check value, or cut short,
  // is damage.
  for (const Bytes& raw : {changed(three, 3, 0x01), changed(three, 8, 0x01), changed(three, 23, 0x01),
                           Bytes(three.begin(), three.begin() + 10), Bytes(three.begin(), three.begin() + 41)}) {
    WriteRaw(name, raw);
    EXPECT_THROW(TLogFile{name}, EStorageCorrupt);
  }
}

// A checked transaction after frames: its data goes at offset 14, inside the 42-byte header of form 4,
// which first becomes the empty header {1, 1, 0} under a sync of its own. Stopped after any of its writes,
// the log opens, pending only with the whole transaction. So does a log of form 3, whose 14-byte header
// the data does not reach, and one whose header says pending over a first frame that never passed.
TEST_F(VXFilesTest, ACheckedTransactionAfterFramesLeavesALogThatOpensAfterEveryWrite) {
  const std::string name = Path("c.log");
  const Bytes images = Filled(512, 0x5A);
  Bytes formFour;
  {
    TLogFile log(name);
    Append(log, Filled(300, 0xA1), TCheckpointMark{7, 1, 9});
    Append(log, Filled(200, 0xB2));
    log.CommitTransaction();
    formFour = ReadRaw(name);
  }
  Bytes formThree = {3, 1, 0, 0, 0, 0};
  formThree.insert(formThree.end(), formFour.begin() + 6, formFour.begin() + 14);
  formThree.insert(formThree.end(), formFour.begin() + 42, formFour.end());
  Bytes noFrame = formFour;
  noFrame[1] = 0;
  noFrame[42 + 24 + 5] ^= 0x01;
  struct TCase {
    const char* What;
    Bytes Raw;
    int64_t Syncs;  // of the whole transaction
  };
  for (const TCase& c : {TCase{"form 4, committed", formFour, 2}, TCase{"form 3, committed", formThree, 1},
                         TCase{"form 4, pending over no frame that passes", noFrame, 2}}) {
    SCOPED_TRACE(c.What);
    bool whole = false;
    for (int64_t writes = 0; !whole && writes < 8; ++writes) {
      SCOPED_TRACE("stopped after write " + std::to_string(writes));
      WriteRaw(name, c.Raw);
      {
        TFaultStorageIO io;
        TLogFile log(name, &io);
        ASSERT_FALSE(log.GetUnwrittenTransaction());
        io.CrashAfterWrites(writes);
        try {
          log.WriteCheckedTransaction(images.data(), 512);
          whole = true;
          EXPECT_EQ(io.Syncs(), c.Syncs);
        } catch (const EStorageIOError&) {
        }
      }
      const Bytes raw = ReadRaw(name);
      if (writes == 1 && c.Syncs == 2) {
        EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 6), (Bytes{1, 1, 0, 0, 0, 0})) << "the empty header first";
      }
      TLogFile log(name);
      EXPECT_EQ(log.GetUnwrittenTransaction(), whole);
      if (whole) {
        EXPECT_EQ(Bytes(log.LogData(), log.LogData() + log.LogDataLen()), images);
      }
    }
    EXPECT_TRUE(whole);
  }
}

// A frame stores each page without its trailing zero bytes, and decoding gives back the exact image.
TEST_F(VXFilesTest, FramePagesDropTheirTrailingZerosAndDecodeToTheExactImages) {
  struct TCase {
    const char* What;
    Bytes Image;
    size_t Stored;
  };
  Bytes half(256, 0);
  for (size_t i = 0; i < 130; ++i) half[i] = uint8_t(i + 1);
  Bytes inner = half;  // zeros inside the stored part are kept
  inner[20] = inner[21] = 0;
  Bytes last(256, 0);
  last[255] = 9;
  std::vector<TCase> cases = {
      {"half empty", half, 130},      {"zeros inside", inner, 130}, {"a non-zero last byte", last, 256},
      {"all bytes set", Filled(256, 0xFF), 256}, {"all zero", Bytes(256, 0), 1},
  };
  Bytes images, expected;
  for (const TCase& c : cases) images.insert(images.end(), c.Image.begin(), c.Image.end());
  Bytes data = {0x55};  // appended behind what Out holds
  EncodeLogPages(images.data(), cases.size(), 256, data);
  size_t pos = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_LE(pos + 2, data.size());
    EXPECT_EQ(size_t(data[pos] | data[pos + 1] << 8), c.Stored);
    pos += 2 + c.Stored;
  }
  EXPECT_EQ(pos, data.size());
  Bytes decoded;
  std::vector<uint64_t> offsets;
  size_t badAt = 0;
  ASSERT_TRUE(DecodeLogPages(data.data() + 1, data.size() - 1, 256, decoded, offsets, &badAt));
  EXPECT_TRUE(decoded == images);
  ASSERT_EQ(offsets.size(), cases.size());
  EXPECT_EQ(offsets[1], 2u + 130);
  // Entries that do not parse: a stored length of 0 or past the page, an entry cut short.
  for (const Bytes& bad : {Bytes{0, 0}, Bytes{1, 1, 0}, Bytes{3, 0, 1, 2}, Bytes{4}}) {
    Bytes entries = {1, 0, 7};
    entries.insert(entries.end(), bad.begin(), bad.end());
    decoded.clear();
    offsets.clear();
    EXPECT_FALSE(DecodeLogPages(entries.data(), entries.size(), 256, decoded, offsets, &badAt));
    EXPECT_EQ(badAt, 3u);
  }
}

// A page whose image an earlier frame holds is stored as its changes to that image where they are
// smaller; the decoding applies them to the image it is given, and refuses changes it cannot place.
TEST_F(VXFilesTest, FramePagesAreStoredAsTheirChangesToTheEarlierImageWhereThatIsSmaller) {
  auto page = [](uint32_t number, uint8_t fill) {
    Bytes image(256, 0);
    std::memcpy(image.data(), &number, 4);
    for (size_t i = 4; i < 120; ++i) image[i] = uint8_t(fill + i);
    return image;
  };
  struct TCase {
    const char* What;
    Bytes Base;     // empty: no earlier image
    Bytes Image;
    size_t Stored;  // the entry's bytes (0: left out)
  };
  Bytes base = page(300, 1);
  Bytes oneByte = base, twoNear = base, twoFar = base, allNew = page(300, 90), tail = base;
  oneByte[50] ^= 0xFF;
  twoNear[50] ^= 0xFF;
  twoNear[52] ^= 0xFF;  // two bytes apart: one run of three
  twoFar[10] ^= 0xFF;
  twoFar[200] = 7;      // far apart: two runs
  tail[255] = 1;        // the last byte
  std::vector<TCase> cases = {
      {"no earlier image", {}, base, 2 + 120},
      {"the same image", base, base, 0},
      {"one byte changed", base, oneByte, 6 + 2 + 1},
      {"two bytes near each other", base, twoNear, 6 + 2 + 3},
      {"two bytes far apart", base, twoFar, 6 + 2 * (2 + 1)},
      {"the last byte", base, tail, 6 + 2 + 1},
      {"every byte changed: stored whole", base, allNew, 2 + 120},
  };
  Bytes images, expected;
  std::vector<const uint8_t*> bases;
  for (const TCase& c : cases) images.insert(images.end(), c.Image.begin(), c.Image.end());
  for (const TCase& c : cases) bases.push_back(c.Base.empty() ? nullptr : c.Base.data());
  Bytes data;
  EncodeLogPages(images.data(), cases.size(), 256, data, bases.data());
  size_t total = 0;
  for (const TCase& c : cases) total += c.Stored;
  EXPECT_EQ(data.size(), total);
  // Decoded one entry at a time, each against its own case's earlier image.
  size_t pos = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Stored == 0) continue;
    Bytes decoded;
    std::vector<uint64_t> offsets;
    size_t badAt = 0;
    const Bytes& own = c.Base;
    ASSERT_TRUE(DecodeLogPages(data.data() + pos, c.Stored, 256, decoded, offsets, &badAt,
                               [&own](uint32_t) { return own.empty() ? nullptr : own.data(); }));
    EXPECT_TRUE(decoded == c.Image);
    pos += c.Stored;
  }
  // Changes that cannot be placed: no earlier image, no runs, a run over the page number, past the page,
  // of no bytes, or cut short.
  const Bytes head = {0x01, 0x80, 0x2C, 0x01, 0x00, 0x00};  // one run, page 300
  auto with = [&head](Bytes run) {
    Bytes entry = head;
    entry.insert(entry.end(), run.begin(), run.end());
    return entry;
  };
  Bytes noRuns = head;
  noRuns[0] = 0;
  struct TBad {
    const char* What;
    Bytes Entry;
    bool Base;
  };
  const std::vector<TBad> bad = {
      {"no earlier image", with({50, 1, 9}), false}, {"no runs", noRuns, true},
      {"over the page number", with({2, 1, 9}), true}, {"past the page", with({250, 8, 1, 2, 3, 4, 5, 6, 7, 8}), true},
      {"no bytes", with({50, 0}), true},              {"cut short", with({50, 4, 9}), true},
  };
  for (const TBad& b : bad) {
    SCOPED_TRACE(b.What);
    Bytes decoded;
    std::vector<uint64_t> offsets;
    size_t badAt = 9;
    EXPECT_FALSE(DecodeLogPages(b.Entry.data(), b.Entry.size(), 256, decoded, offsets, &badAt,
                                [&](uint32_t) { return b.Base ? base.data() : nullptr; }));
    EXPECT_EQ(badAt, 0u);
    EXPECT_TRUE(decoded.empty());
  }
}

// ---- The save and recovery order under faults ----------------------------------------------------------

// Three pages in three different cache blocks; each page is its number then its version byte.
const uint32_t kPages[] = {1, 40, 70};
constexpr uint32_t kPageSize = 256;
constexpr uint32_t kTestBlock = 8192;

Bytes PageImages(uint8_t version) {
  Bytes out;
  for (uint32_t n : kPages) {
    Bytes p(kPageSize, version);
    std::memcpy(p.data(), &n, 4);
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// What the storage does to save: log durable, pages written and synced, then the log committed.
void Save(TCachedFile& f, TLogFile& log, uint8_t version) {
  Bytes images = PageImages(version);
  log.WriteTransactionData(images.data(), static_cast<uint32_t>(images.size()), nullptr, 0);
  for (size_t i = 0; i < std::size(kPages); ++i)
    f.WriteBlock(images.data() + i * kPageSize, uint64_t{kPages[i]} * kPageSize, kPageSize, true);
  f.Flush();
  log.CommitTransaction();
}

// Opening as the storage does: a pending log is replayed, synced, then committed.
void OpenAndRecover(const std::string& dir, IStorageIO* io = nullptr) {
  TCachedFile f(dir + "/s.oxn", true, false, kTestBlock, 1 << 20, false, io);
  TLogFile log(dir + "/s.log", io);
  if (!log.GetUnwrittenTransaction()) return;
  log.CheckPageImages(kPageSize, 1000);
  for (uint32_t pos = 0; pos < log.LogDataLen(); pos += kPageSize) {
    uint32_t n;
    std::memcpy(&n, log.LogData() + pos, 4);
    f.WriteBlock(log.LogData() + pos, uint64_t{n} * kPageSize, kPageSize, true);
  }
  f.Flush();
  log.CommitTransaction();
}

// The version every page holds after recovery; -1 when the pages disagree (a torn save).
int StoredVersion(const std::string& dir) {
  OpenAndRecover(dir);
  TCachedFile f(dir + "/s.oxn", true, false, kTestBlock, 1 << 20, false);
  TLogFile log(dir + "/s.log");
  EXPECT_FALSE(log.GetUnwrittenTransaction());
  int version = -2;
  for (uint32_t n : kPages) {
    Bytes p(kPageSize);
    f.GetBlock(p.data(), uint64_t{n} * kPageSize, kPageSize);
    if (version == -2) version = p[10];
    if (p[10] != version) return -1;
  }
  return version;
}

class VXFilesSaveTest : public VXFilesTest {
 protected:
  void SetUp() override {
    VXFilesTest::SetUp();
    TCachedFile f(Path("s.oxn"), true, false, kTestBlock, 1 << 20, false);
    TLogFile log(Path("s.log"));
    Save(f, log, 1);
  }
};

TEST_F(VXFilesSaveTest, ACrashAtAnyWriteLeavesTheOldOrTheNewStateNeverAMix) {
  // Writes of a save: log data, log header, three blocks, commit header.
  for (int64_t k = 0; k <= 6; ++k) {
    SCOPED_TRACE("crash after write " + std::to_string(k));
    ASSERT_EQ(StoredVersion(FDir), 1) << "state before the save";
    {
      TFaultStorageIO io;
      TCachedFile f(Path("s.oxn"), true, false, kTestBlock, 1 << 20, false, &io);
      TLogFile log(Path("s.log"), &io);
      io.CrashAfterWrites(k);
      if (k < 6) {
        EXPECT_THROW(Save(f, log, 2), EStorageIOError);
      } else {
        Save(f, log, 2);
      }
    }
    // The header is the second write: before it the log is ignored, from it on the save is replayed.
    int expected = k >= 2 ? 2 : 1;
    EXPECT_EQ(StoredVersion(FDir), expected);
    if (expected == 2) {
      TCachedFile f(Path("s.oxn"), true, false, kTestBlock, 1 << 20, false);
      TLogFile log(Path("s.log"));
      Save(f, log, 1);
    }
  }
}

TEST_F(VXFilesSaveTest, ACrashDuringRecoveryReplaysAgain) {
  {
    TFaultStorageIO io;
    TCachedFile f(Path("s.oxn"), true, false, kTestBlock, 1 << 20, false, &io);
    TLogFile log(Path("s.log"), &io);
    io.CrashAfterWrites(3);  // log data, log header, one page block
    EXPECT_THROW(Save(f, log, 2), EStorageIOError);
  }
  for (int64_t j = 0; j <= 3; ++j) {  // recovery writes three blocks, then the commit header
    TFaultStorageIO io;
    io.CrashAfterWrites(j);
    EXPECT_THROW(OpenAndRecover(FDir, &io), EStorageIOError) << j;
    EXPECT_TRUE(TLogFile(Path("s.log")).GetUnwrittenTransaction()) << j;
  }
  EXPECT_EQ(StoredVersion(FDir), 2);
}

TEST_F(VXFilesSaveTest, AFailedWriteOrSyncReachesTheCallerAndARetryCompletesTheSave) {
  // Step of the save that fails, by write or sync number, and what the retry must redo.
  struct TCase {
    bool Sync;
    int64_t N;
    bool PagesPhase;  // the log is pending: retry Flush, then commit
  };
  std::vector<TCase> cases = {{false, 1, false}, {false, 2, false}, {false, 3, true}, {false, 5, true},
                              {false, 6, true},  {true, 1, false},  {true, 2, false}, {true, 3, true},
                              {true, 4, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Sync ? "sync " : "write ") + std::to_string(c.N));
    TFaultStorageIO io;
    {
      TCachedFile f(Path("s.oxn"), true, false, kTestBlock, 1 << 20, false, &io);
      TLogFile log(Path("s.log"), &io);
      c.Sync ? io.FailSyncAt(c.N) : io.FailWriteAt(c.N);
      EXPECT_THROW(Save(f, log, 2), EStorageIOError);
      if (c.PagesPhase) {
        EXPECT_TRUE(log.GetUnwrittenTransaction()) << "committed before its pages were on disk";
        int64_t writes = io.Writes();
        if (!(c.N == 6 && !c.Sync) && !(c.N == 4 && c.Sync)) {
          f.Flush();
          EXPECT_EQ(io.Writes() - writes, 3) << "the blocks stayed dirty";
        }
        log.CommitTransaction();
      } else {
        EXPECT_FALSE(log.GetUnwrittenTransaction());
        Save(f, log, 2);
      }
    }
    EXPECT_EQ(StoredVersion(FDir), 2);
    TCachedFile f(Path("s.oxn"), true, false, kTestBlock, 1 << 20, false);
    TLogFile log(Path("s.log"));
    Save(f, log, 1);
  }
}

}  // namespace
}  // namespace kv
