// The page-file storage over its framed redo log: saved pages are read from memory while only the log
// holds them and are replayed from it after a crash (a later frame's image winning), the checkpoint that
// writes them to the page file (once the bound is passed, at close, before a backup, and again after it
// failed), frames whose pages do not fit the file refused at the open, and the generation the page file
// records: a checkpointed generation that the next one began to overwrite is not replayed, and a log
// older than its page file is refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "core/Streams.h"
#include "storage/StorageIO.h"
#include "storage/StorageTree.h"
#include "storage/tests/StorageCheck.h"
#include "storage/tests/StorageTestNodes.h"
#include "storage/tests/StorageWorkload.h"
#include "storage/VXFiles.h"

namespace kv {
namespace {

using StorageTestNodes::AddNodes;
using StorageTestNodes::ExpectNodes;
using StorageWorkload::Apply;
using StorageWorkload::NodeID;

namespace fs = std::filesystem;

class TRecordingHost : public IStorageHost {
 public:
  void SaveStateChanged(const std::string& message) override { Messages.push_back(message); }
  std::vector<std::string> Messages;
};

class StorageLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("kv-storage-log-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDir);
    fs::create_directories(FDir / "alone");
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::unique_ptr<TStorageTree> Open(IStorageIO* io = nullptr) {
    auto tree = std::make_unique<TStorageTree>("books", (FDir / "books.oxn").string(), &FHost, io);
    tree->SetSaveInterval(0);
    return tree;
  }
  // Twelve IDs of one directory root (page 0x43), so that every add rewrites that page.
  static std::vector<TGUID> RootIDs() {
    std::mt19937_64 rng(5);
    std::vector<TGUID> ids;
    for (uint32_t i = 0; i < 12; ++i) {
      TGUID id;
      uint64_t a = rng(), b = rng();
      std::memcpy(static_cast<void*>(&id), &a, 8);
      std::memcpy(reinterpret_cast<uint8_t*>(&id) + 8, &b, 8);
      id.D1 = 0x42u | (i << 8);
      ids.push_back(id);
    }
    return ids;
  }
  // The number of entries the page file itself holds in directory root 0x43.
  uint16_t RootEntriesInPageFile() {
    std::ifstream in((FDir / "books.oxn").string(), std::ios::binary);
    TStoragePage page;
    in.seekg(0x43 * kStoragePageSize);
    in.read(reinterpret_cast<char*>(page.Bytes.data()), kStoragePageSize);
    return uint16_t(page.DataLen() / kDirectoryEntrySize);
  }
  // Opens Bytes as a page file without any log beside it and checks that it holds IDs.
  void ExpectFileAloneHolds(const std::vector<uint8_t>& bytes, const std::vector<TGUID>& ids) {
    fs::remove_all(FDir / "alone");
    fs::create_directories(FDir / "alone");
    std::ofstream((FDir / "alone" / "copy.oxn").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    TStorageTree alone("copy", (FDir / "alone" / "copy.oxn").string());
    alone.SetSaveInterval(0);
    ExpectNodes(alone, ids);
  }
  std::vector<uint8_t> FileBytes(const char* name) {
    std::ifstream in((FDir / name).string(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<uint8_t> PageFileBytes() { return FileBytes("books.oxn"); }
  // The error text of an open that must be refused ("" and a failure when the files open).
  std::string RefusedOpen() {
    try {
      Open();
    } catch (const OXNException& e) {
      return e.MessageHeader();
    }
    ADD_FAILURE() << "opened";
    return "";
  }
  void WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream((FDir / name).string(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  fs::path FDir;
  TRecordingHost FHost;
};

TEST_F(StorageLogTest, LoggedPagesAreReadFromMemoryAndReplayedAfterACrashTheLaterImageWinning) {
  const std::vector<TGUID> ids = RootIDs();
  {
    TFaultStorageIO io;
    auto tree = Open(&io);
    io.Reset();
    AddNodes(*tree, {ids.begin(), ids.begin() + 6});
    tree->Save();
    AddNodes(*tree, {ids.begin() + 6, ids.end()});
    tree->Save();
    EXPECT_EQ(io.Syncs(), 2) << "one sync a save";
    EXPECT_EQ(tree->DirtyPagesCount(), 0u);
    EXPECT_GT(tree->LoggedPagesCount(), 0u);
    EXPECT_EQ(RootEntriesInPageFile(), 0) << "the page file holds none of them yet";
    ExpectNodes(*tree, ids);
    io.CrashAfterWrites(io.Writes());  // the close's checkpoint never reaches the disk
  }
  ASSERT_TRUE(fs::exists(FDir / "books.log"));
  EXPECT_EQ(RootEntriesInPageFile(), 0);
  {
    // The second frame holds the root page as its changes to the first frame's image.
    TLogFile log((FDir / "books.log").string());
    ASSERT_EQ(log.FrameCount(), 2u);
    bool changes = false;
    for (size_t pos = 0; pos + 6 <= log.FrameLen(1);) {
      const uint8_t* entry = log.FrameData(1) + pos;
      const uint32_t word = entry[0] | entry[1] << 8;
      if ((word & 0x8000) == 0) {
        pos += 2 + word;
        continue;
      }
      uint32_t number;
      std::memcpy(&number, entry + 2, 4);
      changes = changes || number == 0x43;
      pos += 6;
      for (uint32_t run = 0; run < (word & 0x7FFF); ++run) pos += 2 + log.FrameData(1)[pos + 1];
    }
    EXPECT_TRUE(changes);
  }
  {
    auto tree = Open();
    EXPECT_EQ(RootEntriesInPageFile(), 12) << "the open replays both frames, the second's root page last";
    EXPECT_EQ(tree->LoggedPagesCount(), 0u);
    ExpectNodes(*tree, ids);
  }
  ExpectFileAloneHolds(PageFileBytes(), ids);
}

TEST_F(StorageLogTest, TheCheckpointComesOnceTheBoundIsPassedAtCloseAndBeforeABackup) {
  const std::vector<TGUID> ids = RootIDs();
  {
    SCOPED_TRACE("the bound");
    auto tree = Open();
    tree->SetCheckpointBytes(1000);
    size_t saves = 0;
    for (; saves < ids.size() && (saves == 0 || tree->LoggedPagesCount() != 0); ++saves) {
      AddNodes(*tree, {ids[saves]});
      tree->Save();
      if (tree->LoggedPagesCount() != 0) {
        EXPECT_EQ(RootEntriesInPageFile(), 0) << saves;
      }
    }
    EXPECT_GE(saves, 2u) << "the first saves stay in the log";
    EXPECT_LT(saves, ids.size()) << "no checkpoint came";
    EXPECT_EQ(RootEntriesInPageFile(), saves);
    ExpectFileAloneHolds(PageFileBytes(), {ids.begin(), ids.begin() + std::ptrdiff_t(saves)});
  }
  TearDown();
  SetUp();
  {
    // Twelve records of 16 bytes take a few hundred bytes of frame but twelve whole pages in memory.
    SCOPED_TRACE("the bound, by the images kept");
    auto tree = Open();
    tree->SetCheckpointBytes(2048);
    AddNodes(*tree, ids);
    tree->Save();
    EXPECT_EQ(tree->LoggedPagesCount(), 0u);
    EXPECT_EQ(RootEntriesInPageFile(), 12);
  }
  TearDown();
  SetUp();
  {
    SCOPED_TRACE("the close");
    {
      auto tree = Open();
      AddNodes(*tree, ids);
      tree->Save();
      EXPECT_EQ(RootEntriesInPageFile(), 0);
    }
    EXPECT_FALSE(fs::exists(FDir / "books.log")) << "a checkpointed log is deleted";
    ExpectFileAloneHolds(PageFileBytes(), ids);
  }
  TearDown();
  SetUp();
  {
    SCOPED_TRACE("the backup");
    auto tree = Open();
    AddNodes(*tree, ids);
    tree->Save();
    const std::string backup = (FDir / "books.bak").string();
    tree->CreateBackup(backup);
    EXPECT_EQ(tree->LoggedPagesCount(), 0u);
    std::ifstream in(backup, std::ios::binary);
    std::vector<uint8_t> zipped((std::istreambuf_iterator<char>(in)), {});
    ExpectFileAloneHolds(ZDecompress(zipped.data(), zipped.size()), ids);
  }
}

TEST_F(StorageLogTest, AFailedCheckpointKeepsThePagesRefusesUpdatesAndTheNextSaveRetriesIt) {
  const std::vector<TGUID> ids = RootIDs();
  // The checkpoint of a save whose one frame passes the bound, and an explicit one after frames.
  for (const bool inSave : {true, false}) {
    SCOPED_TRACE(inSave ? "in the save" : "by Checkpoint");
    TearDown();
    SetUp();
    FHost.Messages.clear();
    TFaultStorageIO io;
    auto tree = Open(&io);
    tree->SetCheckpointBytes(inSave ? 1 : uint64_t(1) << 30);
    AddNodes(*tree, {ids.begin(), ids.begin() + 6});
    io.Reset();
    if (inSave) {
      io.FailSyncAt(2);  // the frame's, then the page file's
      EXPECT_THROW(tree->Save(), EStorageIOError);
    } else {
      tree->Save();
      io.Reset();
      io.FailSyncAt(1);  // the page file's
      EXPECT_THROW(tree->Checkpoint(), EStorageIOError);
    }
    EXPECT_TRUE(tree->SaveFailed());
    ASSERT_EQ(FHost.Messages.size(), 1u);
    EXPECT_FALSE(FHost.Messages[0].empty());
    EXPECT_EQ(tree->DirtyPagesCount(), 0u) << "the frame is durable";
    EXPECT_GT(tree->LoggedPagesCount(), 0u);
    EXPECT_THROW(tree->BeginUpdate(), OXNException);
    ExpectNodes(*tree, {ids.begin(), ids.begin() + 6});
    io.Reset();
    tree->SetCheckpointBytes(uint64_t(1) << 30);
    tree->Save();  // nothing new to log: the checkpoint alone, retried whatever the bound
    EXPECT_FALSE(tree->SaveFailed());
    EXPECT_EQ(FHost.Messages.back(), "");
    EXPECT_EQ(tree->LoggedPagesCount(), 0u);
    EXPECT_EQ(io.Syncs(), 1);
    EXPECT_EQ(RootEntriesInPageFile(), 6);
    AddNodes(*tree, {ids.begin() + 6, ids.end()});
    tree.reset();
    ExpectFileAloneHolds(PageFileBytes(), ids);
  }
}

// A frame passes its checksum, yet its pages cannot stand in the file: the open is refused naming the log
// and the offset of the page's entry, and nothing reaches the page file.
TEST_F(StorageLogTest, AFrameWhosePagesDoNotFitTheFileIsRefusedAndNothingWritten) {
  Open().reset();
  const std::vector<uint8_t> before = PageFileBytes();
  auto page = [](uint32_t number, uint16_t type, uint16_t dataLen) {
    TStoragePage p;
    p.SetPageNumber(number);
    p.SetPageType(type);
    p.SetDataLen(dataLen);
    return p;
  };
  struct TCase {
    const char* What;
    std::vector<TStoragePage> Pages;
    size_t BadPage;  // the entry the error names
  };
  const std::vector<TCase> cases = {
      {"a page far past the file", {page(300, ptNodeRecord, 16), page(0x7FFFFFF0, ptNodeRecord, 16)}, 1},
      {"a directory root as a record page", {page(300, ptNodeRecord, 16), page(7, ptNodeRecord, 16)}, 1},
      {"a data length past the page", {page(300, ptNodeRecord, 245)}, 0},
      {"a page twice in one frame", {page(300, ptNodeRecord, 16), page(300, ptNodeRecord, 20)}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<uint8_t> images;
    for (const TStoragePage& p : c.Pages) images.insert(images.end(), p.Bytes.begin(), p.Bytes.end());
    std::vector<uint8_t> frame(kLogFrameHeaderSize, 0);
    EncodeLogPages(images.data(), c.Pages.size(), kStoragePageSize, frame);
    uint64_t entry = kFramedLogHeaderSize + kLogFrameHeaderSize;
    for (size_t i = 0; i < c.BadPage; ++i) {
      entry += 2 + (frame[entry - kFramedLogHeaderSize] | frame[entry - kFramedLogHeaderSize + 1] << 8);
    }
    {
      fs::remove(FDir / "books.log");
      TLogFile log((FDir / "books.log").string());
      log.AppendFrame(frame.data(), frame.size());
    }
    const std::string text = RefusedOpen();
    EXPECT_NE(text.find((FDir / "books.log").string()), std::string::npos) << text;
    EXPECT_NE(text.find("offset " + std::to_string(entry)), std::string::npos) << text;
    EXPECT_TRUE(PageFileBytes() == before);
  }
}

// The disk kept the log's first page as it stood before the next generation's first frame (its header
// still saying the checkpointed generation is pending, with its first frame) and that frame's later
// pages: a prefix of the generation's frames passes, while the page file holds the whole generation. The
// open replays none of it (which would take the record back to its first save).
TEST_F(StorageLogTest, AGenerationTheNextBeganToOverwriteIsNotReplayedOverItsCheckpoint) {
  std::vector<uint8_t> generation, next, pageFile;
  {
    TFaultStorageIO io;
    auto tree = Open(&io);
    tree->SetCheckpointBytes(uint64_t(1) << 30);
    for (const size_t blob : {0, 5000, 100}) {  // three frames, the first well inside the log's first 4 KiB
      Apply(*tree, {{1, 0, {}, false, blob}});
      tree->Save();
    }
    generation = FileBytes("books.log");
    tree->Checkpoint();
    Apply(*tree, {{2, 0, {}, false, 9000}});  // the next generation's first frame, over all three
    tree->Save();
    next = FileBytes("books.log");
    pageFile = PageFileBytes();
    io.CrashAfterWrites(io.Writes());
  }
  std::vector<uint8_t> disk = next;
  std::copy(generation.begin(), generation.begin() + 4096, disk.begin());
  WriteFile("books.log", disk);
  {
    TLogFile log((FDir / "books.log").string());
    ASSERT_TRUE(log.GenerationOpen());
    ASSERT_EQ(log.FrameCount(), 1u) << "the first frame passes, the later ones do not";
  }
  {
    auto tree = Open();
    EXPECT_EQ(TStoredNodeHeader::Read(tree->ReadNodeRecord(NodeID(1)).data()).Version, 3u);
    EXPECT_FALSE(tree->Exists(NodeID(2))) << "its save never returned";
  }
  EXPECT_EQ(StorageCheck::CheckPageOwnership((FDir / "books.oxn").string()), "");
}

// The log of a generation beside the page file of a later checkpoint (two files copied at different
// times) is refused, naming both files, and nothing is written; the page file alone holds every save.
TEST_F(StorageLogTest, ALogOlderThanItsPageFileIsRefusedNamingBothFiles) {
  const std::vector<TGUID> ids = RootIDs();
  std::vector<uint8_t> olderLog, pageFile;
  {
    TFaultStorageIO io;
    auto tree = Open(&io);
    tree->SetCheckpointBytes(uint64_t(1) << 30);
    AddNodes(*tree, {ids.begin(), ids.begin() + 4});
    tree->Save();
    olderLog = FileBytes("books.log");
    tree->Checkpoint();
    AddNodes(*tree, {ids.begin() + 4, ids.end()});
    tree->Save();
    tree->Checkpoint();
    pageFile = PageFileBytes();
    io.CrashAfterWrites(io.Writes());
  }
  WriteFile("books.log", olderLog);
  const std::string text = RefusedOpen();
  EXPECT_NE(text.find((FDir / "books.log").string()), std::string::npos) << text;
  EXPECT_NE(text.find((FDir / "books.oxn").string()), std::string::npos) << text;
  EXPECT_TRUE(PageFileBytes() == pageFile);
  ExpectFileAloneHolds(pageFile, ids);
}

}  // namespace
}  // namespace kv
