// Tests of TStorageTree: the new file's layout, opening, the GUID directory with its splits and level-5
// chains, the lists, records, update visibility, saving through the redo log, failed saves and recovery.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/Streams.h"
#include "core/Warnings.h"
#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/GUIDCollection.h"
#include "engine/MemBuffer.h"
#include "engine/OXNParams.h"
#include "storage/StorageIO.h"
#include "storage/StorageTree.h"
#include "storage/tests/StorageTestNodes.h"
#include "storage/tests/StorageCheck.h"

namespace kv {
namespace {

using StorageTestNodes::AddNodes;
using StorageTestNodes::ExpectNodes;

namespace fs = std::filesystem;

class TFakeStorageHost : public IStorageHost {
 public:
  uint32_t CurrentConnectionID() override { return 0; }
  void SaveStateChanged(const std::string& message) override { Messages.push_back(message); }
  std::vector<std::string> Messages;
};

class StorageTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() /
           ("kv-storage-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    FPath = (FDir / "books.db").string();
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::unique_ptr<TStorageTree> Open(IStorageIO* io = nullptr) {
    auto tree = std::make_unique<TStorageTree>("books", FPath, &FHost, io);
    tree->SetSaveInterval(0);  // the tests save explicitly
    return tree;
  }
  std::vector<uint8_t> FileBytes(const std::string& ext) {
    std::ifstream in((FDir / ("books" + ext)).string(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static TStoragePage PageAt(const std::vector<uint8_t>& file, uint32_t n) {
    TStoragePage page;
    std::memcpy(page.Bytes.data(), file.data() + size_t(n) * kStoragePageSize, kStoragePageSize);
    return page;
  }
  static TGUID GuidWithD1(uint32_t d1, std::mt19937_64& rng) {
    TGUID id;
    uint64_t a = rng(), b = rng();
    std::memcpy(static_cast<void*>(&id), &a, 8);
    std::memcpy(reinterpret_cast<uint8_t*>(&id) + 8, &b, 8);
    id.D1 = d1;
    return id;
  }

  fs::path FDir;
  std::string FPath;
  TFakeStorageHost FHost;
};

TEST_F(StorageTreeTest, NewFileHoldsBootDirectoryAndListsInTwoBlocks) {
  {
    auto tree = Open();
    EXPECT_TRUE(tree->GetNewDatabase());
    EXPECT_EQ(tree->NodesFileName(), (FDir / "books.oxn").string());
  }
  std::vector<uint8_t> file = FileBytes(".oxn");
  ASSERT_EQ(file.size(), 131072u);
  TStoragePage boot = PageAt(file, 0);
  EXPECT_EQ(boot.PageNumber(), 0u);
  EXPECT_EQ(boot.PageType(), ptBoot);
  EXPECT_EQ(boot.DataLen(), 20);
  EXPECT_EQ(boot.NextPage(), 0u);
  const uint32_t bootData[5] = {1, 256, 257, 258, 259};
  EXPECT_EQ(std::memcmp(boot.Data(), bootData, sizeof(bootData)), 0);
  for (uint32_t n = 1; n <= 256; ++n) {
    TStoragePage root = PageAt(file, n);
    ASSERT_EQ(root.PageNumber(), n);
    ASSERT_EQ(root.PageType(), ptDirLeaf);
    ASSERT_EQ(root.DataLen(), 0);
    ASSERT_EQ(root.NextPage(), 0u);
  }
  EXPECT_EQ(PageAt(file, 257).PageNumber(), 257u);
  EXPECT_EQ(PageAt(file, 257).PageType(), ptFreeList);
  EXPECT_EQ(PageAt(file, 258).PageNumber(), 258u);
  EXPECT_EQ(PageAt(file, 258).PageType(), ptGUIDList);
  for (size_t i = 259 * kStoragePageSize; i < file.size(); ++i) ASSERT_EQ(file[i], 0) << i;
  // Closed cleanly: no log left behind.
  EXPECT_FALSE(fs::exists(FDir / "books.log"));

  auto tree = Open();
  EXPECT_FALSE(tree->GetNewDatabase());
  EXPECT_EQ(tree->FirstFreePage(), 259u);
}

TEST_F(StorageTreeTest, SecondOpenerIsRefusedWhileTheFileIsOpen) {
  auto tree = Open();
  EXPECT_THROW(TStorageTree("books", FPath, &FHost), OXNDatabaseInUseException);
  tree.reset();
  EXPECT_NO_THROW(Open());
}

// The open's error kept its text and dropped its cause; the cause (file, page) now follows the text.
TEST_F(StorageTreeTest, DamagedBootPageFailsTheOpenNamingFileAndPage) {
  Open().reset();
  {
    std::fstream f((FDir / "books.oxn").string(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(kStoragePageHeaderSize + 16);
    uint32_t firstFree = 5;  // below the first data page
    f.write(reinterpret_cast<const char*>(&firstFree), 4);
  }
  try {
    Open();
    FAIL() << "opened";
  } catch (const OXNException& e) {
    const std::string text = e.MessageHeader();
    EXPECT_EQ(text.rfind("TStorageTree.Create: database open error. ", 0), 0u) << text;
    EXPECT_NE(text.find((FDir / "books.oxn").string()), std::string::npos) << text;
    EXPECT_NE(text.find("(strona 0)"), std::string::npos) << text;
  }
}

// A looped list under a boot page claiming four billion pages ran until memory was exhausted.
TEST_F(StorageTreeTest, ALoopedChainIsRefusedWhateverTheBootPageClaims) {
  Open().reset();
  {
    std::fstream f((FDir / "books.oxn").string(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(kStoragePageHeaderSize + 16);
    const uint32_t firstFree = 0xFFFFFFF0u;
    f.write(reinterpret_cast<const char*>(&firstFree), 4);
    TStoragePage roots = PageAt(FileBytes(".oxn"), kRootNodesPage);
    roots.SetNextPage(kRootNodesPage);
    f.seekp(std::streamoff(kRootNodesPage) * kStoragePageSize);
    f.write(reinterpret_cast<const char*>(roots.Bytes.data()), kStoragePageSize);
  }
  try {
    Open();
    FAIL() << "opened";
  } catch (const OXNException& e) {
    const std::string text = e.MessageHeader();
    EXPECT_NE(text.find("łańcuch stron zapętlony"), std::string::npos) << text;
  }
}

TEST_F(StorageTreeTest, ThirteenthIDOfOneRootSplitsItIntoAnIndexPage) {
  std::mt19937_64 rng(1);
  std::vector<TGUID> ids;
  // Same first byte 0x42 (root page 0x43), spread over level-1 slots.
  for (uint32_t i = 0; i < 13; ++i) ids.push_back(GuidWithD1(0x42u | (i << 8), rng));
  {
    auto tree = Open();
    tree->SetCheckpointBytes(0);  // the checks read the page file each save writes
    AddNodes(*tree, std::vector<TGUID>(ids.begin(), ids.begin() + 12));
    tree->Save();
    TStoragePage root = PageAt(FileBytes(".oxn"), 0x43);
    EXPECT_EQ(root.PageType(), ptDirLeaf);
    EXPECT_EQ(root.DataLen(), 12 * 20);
    AddNodes(*tree, {ids[12]});
    ExpectNodes(*tree, ids);
  }
  std::vector<uint8_t> file = FileBytes(".oxn");
  TStoragePage root = PageAt(file, 0x43);
  EXPECT_EQ(root.PageType(), ptDirIndex);
  EXPECT_EQ(root.DataLen(), 128);
  for (uint32_t slot = 0; slot < 13; ++slot) {
    uint32_t child = root.Get<uint32_t>(kStoragePageHeaderSize + slot * 4);
    ASSERT_NE(child, 0u);
    TStoragePage leaf = PageAt(file, child);
    EXPECT_EQ(leaf.PageType(), ptDirLeaf);
    EXPECT_EQ(leaf.DataLen(), 20);
  }
  auto tree = Open();
  ExpectNodes(*tree, ids);
}

TEST_F(StorageTreeTest, HundredThousandRandomIDsAndLevelFiveChainsSurviveReopen) {
  std::mt19937_64 rng(7);
  std::vector<TGUID> ids;
  for (int i = 0; i < 100000; ++i) ids.push_back(GuidWithD1(uint32_t(rng()), rng));
  // 60 IDs whose first 28 bits agree go down to one level-5 leaf and its chain.
  std::vector<TGUID> deep;
  for (int i = 0; i < 60; ++i) deep.push_back(GuidWithD1(0x0ABCDEF1u | (uint32_t(i % 16) << 28), rng));
  {
    auto tree = Open();
    for (size_t i = 0; i < ids.size(); i += 1000) {
      AddNodes(*tree, std::vector<TGUID>(ids.begin() + i, ids.begin() + i + 1000));
      if (i % 20000 == 0) tree->Save();
    }
    AddNodes(*tree, deep);
    ExpectNodes(*tree, deep);
  }
  auto tree = Open();
  ExpectNodes(*tree, ids);
  ExpectNodes(*tree, deep);
  // The deep IDs sit in a chain of level-5 leaves.
  TDirEntry entry = tree->GetNodeDirEntry(deep.back());
  std::set<uint32_t> leaves;
  for (const TGUID& id : deep) leaves.insert(tree->GetNodeDirEntry(id).LeafPage);
  EXPECT_EQ(leaves.size(), 5u);
  EXPECT_NE(entry.LeafPage, 0u);
  // A removed entry is gone after reopen, its neighbours stay.
  {
    TStorageUpdate update = tree->BeginUpdate();
    update.RemoveDirEntry(deep[3]);
    update.RemoveDirEntry(ids[5]);
    EXPECT_THROW(update.RemoveDirEntry(ids[5]), OXNException);
    update.Commit();
  }
  tree.reset();
  tree = Open();
  EXPECT_FALSE(tree->Exists(deep[3]));
  EXPECT_FALSE(tree->Exists(ids[5]));
  EXPECT_TRUE(tree->Exists(deep[4]));
  EXPECT_TRUE(tree->Exists(ids[6]));
  std::vector<TGUID> more = {GuidWithD1(0x0ABCDEF1u, rng)};
  AddNodes(*tree, more);  // takes the freed slot in the chain
  EXPECT_EQ(tree->GetNodeDirEntry(more[0]).LeafPage, tree->GetNodeDirEntry(deep[4]).LeafPage);
  ExpectNodes(*tree, more);
}

TEST_F(StorageTreeTest, RecordsTakeWholePagesAndShrinkingFreesTheRest) {
  std::vector<uint8_t> record(600);
  for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i * 7);
  uint32_t first = 0;
  {
    auto tree = Open();
    {
      TStorageUpdate update = tree->BeginUpdate();
      first = update.WriteRecord(0, record.data(), 244);
      EXPECT_EQ(tree->FirstFreePage(), 260u);
      first = update.WriteRecord(first, record.data(), 245);
      EXPECT_EQ(tree->FirstFreePage(), 261u);
      first = update.WriteRecord(first, record.data(), 600);  // three pages
      update.Commit();
    }
    EXPECT_EQ(tree->ReadChain(first, ptNodeRecord), record);
  }
  auto tree = Open();
  EXPECT_EQ(tree->ReadChain(first, ptNodeRecord), record);
  {
    TStorageUpdate update = tree->BeginUpdate();
    update.WriteRecord(first, record.data(), 10);
    update.Commit();
  }
  EXPECT_EQ(tree->DeletedPages().size(), 2u);
  EXPECT_EQ(tree->ReadChain(first, ptNodeRecord), std::vector<uint8_t>(record.begin(), record.begin() + 10));
  // Freed pages are reused before the file grows.
  uint32_t reused = 0;
  {
    TStorageUpdate update = tree->BeginUpdate();
    reused = update.AllocPageNumber();
    update.Discard();
  }
  EXPECT_LT(reused, 262u);
  // A page of another kind is refused as a record page, naming the file and the page.
  try {
    tree->ReadChain(257, ptNodeRecord);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_NE(std::string(e.what()).find("strona 257"), std::string::npos) << e.what();
  }
}

// The list alone (its IDs name no nodes, so it is read as a GUID list rather than through RootNodes).
TEST_F(StorageTreeTest, RootListSpansPagesAndGivesEmptiedPagesBack) {
  std::mt19937_64 rng(3);
  std::vector<TGUID> roots;
  for (int i = 0; i < 40; ++i) roots.push_back(GuidWithD1(uint32_t(rng()), rng));
  {
    auto tree = Open();
    {
      TStorageUpdate update = tree->BeginUpdate();
      for (const TGUID& id : roots) update.AddRootNode(id);
      update.Commit();
    }
    EXPECT_EQ(tree->ReadGUIDList(kRootNodesPage), roots);
  }
  auto tree = Open();
  EXPECT_EQ(tree->ReadGUIDList(kRootNodesPage), roots);
  {
    TStorageUpdate update = tree->BeginUpdate();
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(update.RemoveRootNode(roots[i]));
    EXPECT_FALSE(update.RemoveRootNode(roots[0]));
    update.Commit();
  }
  EXPECT_EQ(tree->ReadGUIDList(kRootNodesPage), std::vector<TGUID>(roots.begin() + 30, roots.end()));
  EXPECT_EQ(tree->DeletedPages().size(), 2u);  // 40 IDs took 3 pages, 10 take 1
}

TEST_F(StorageTreeTest, AppendingToAGUIDListGivesTheFileThatRewritingItWholeGives) {
  // Batches that end inside a page, fill one exactly, and span several.
  std::mt19937_64 rng(9);
  std::vector<std::vector<TGUID>> batches;
  for (size_t size : {1, 13, 1, 15, 31, 7, 45}) {
    std::vector<TGUID> batch;
    for (size_t i = 0; i < size; ++i) batch.push_back(GuidWithD1(uint32_t(rng()), rng));
    batches.push_back(batch);
  }
  std::vector<TGUID> all;
  auto appended = Open();
  TStorageTree rewritten("other", (FDir / "other.db").string(), &FHost);
  rewritten.SetSaveInterval(0);
  uint32_t firstA = 0, firstR = 0;
  for (const auto& batch : batches) {
    all.insert(all.end(), batch.begin(), batch.end());
    {
      TStorageUpdate update = appended->BeginUpdate();
      if (firstA == 0) {
        firstA = update.WriteGUIDList(0, batch);
      } else {
        ASSERT_TRUE(update.AppendGUIDList(firstA, batch));
      }
      update.Commit();
    }
    {
      TStorageUpdate update = rewritten.BeginUpdate();
      firstR = update.WriteGUIDList(firstR, all);
      update.Commit();
    }
    ASSERT_EQ(appended->ReadGUIDList(firstA), all);
    if (all.size() > 40) appended->Save();  // the later appends read their pages back from the file
    // A discarded append (over new pages) leaves nothing that the next append would build on.
    {
      TStorageUpdate update = appended->BeginUpdate();
      ASSERT_TRUE(update.AppendGUIDList(firstA, std::vector<TGUID>(20, all.front())));
      update.Discard();
    }
  }
  appended->Save();
  rewritten.Save();
  EXPECT_EQ(firstA, firstR);
  // The same bytes but the checkpoint marks, which name each database's own identity.
  auto withoutMark = [](std::vector<uint8_t> file) {
    std::fill(file.begin() + kCheckpointMarkOffset, file.begin() + kCheckpointMarkOffset + kCheckpointMarkSize, 0);
    return file;
  };
  EXPECT_EQ(withoutMark(FileBytes(".oxn")), withoutMark([&] {
              std::ifstream in((FDir / "other.oxn").string(), std::ios::binary);
              return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
            }()));
}

TEST_F(StorageTreeTest, ListPagesReusedAsRecordPagesAfterASaveReadAsRecords) {
  // List pages are kept in memory once saved; freed and reused for a record, they must read as the record.
  std::mt19937_64 rng(10);
  std::vector<TGUID> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(GuidWithD1(uint32_t(rng()), rng));
  std::vector<uint8_t> record(700);
  for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i * 3 + 1);
  uint32_t recordFirst = 0;
  {
    auto tree = Open();
    uint32_t list = 0;
    {
      TStorageUpdate update = tree->BeginUpdate();
      list = update.WriteGUIDList(0, ids);
      update.Commit();
    }
    const uint32_t firstFree = tree->FirstFreePage();
    tree->Save();
    EXPECT_EQ(tree->ReadGUIDList(list), ids);  // read from the file after the save
    {
      TStorageUpdate update = tree->BeginUpdate();
      EXPECT_EQ(update.WriteGUIDList(list, {}), 0u);
      update.Commit();
    }
    tree->Save();
    {
      TStorageUpdate update = tree->BeginUpdate();
      recordFirst = update.WriteRecord(0, record.data(), record.size());
      update.Commit();
    }
    EXPECT_EQ(tree->FirstFreePage(), firstFree);  // all three of the list's pages, taken back
    tree->Save();
    EXPECT_EQ(tree->DirtyPagesCount(), 0u);
    EXPECT_EQ(tree->ReadChain(recordFirst, ptNodeRecord), record);
  }
  auto tree = Open();
  EXPECT_EQ(tree->ReadChain(recordFirst, ptNodeRecord), record);
}

TEST_F(StorageTreeTest, UpdateIsSeenOnlyByItsThreadUntilCommitAndDiscardLeavesNothing) {
  std::mt19937_64 rng(5);
  TGUID id = GuidWithD1(0x11223344, rng);
  auto tree = Open();
  bool seenElsewhere = true;
  {
    TStorageUpdate update = tree->BeginUpdate();
    update.NewDirEntry(id);
    update.UpdateDirEntry(id, update.WriteRecord(0, reinterpret_cast<const uint8_t*>(&id), 16));
    EXPECT_TRUE(tree->Exists(id));
    std::thread([&] { seenElsewhere = tree->Exists(id); }).join();
    EXPECT_FALSE(seenElsewhere);
    update.Discard();
  }
  EXPECT_FALSE(tree->Exists(id));
  EXPECT_EQ(tree->FirstFreePage(), 259u);
  EXPECT_EQ(tree->DirtyPagesCount(), 0u);
  AddNodes(*tree, {id});
  std::thread([&] { seenElsewhere = tree->Exists(id); }).join();
  EXPECT_TRUE(seenElsewhere);
}

TEST_F(StorageTreeTest, FailedSaveKeepsPagesDirtyRefusesUpdatesAndRecoversOnRetry) {
  std::mt19937_64 rng(9);
  std::vector<TGUID> ids = {GuidWithD1(1, rng), GuidWithD1(2, rng)};
  TFaultStorageIO io;
  auto tree = Open(&io);
  tree->SetCheckpointBytes(0);  // the syncs counted are those of a save that writes the page file
  AddNodes(*tree, {ids[0]});
  size_t dirty = tree->DirtyPagesCount();
  io.Reset();
  io.FailSyncAt(2);  // the log's (data and header together), then the page file's sync
  EXPECT_THROW(tree->Save(), EStorageIOError);
  EXPECT_TRUE(tree->SaveFailed());
  EXPECT_EQ(tree->DirtyPagesCount(), dirty);
  ASSERT_EQ(FHost.Messages.size(), 1u);
  EXPECT_FALSE(FHost.Messages[0].empty());
  try {
    TStorageUpdate update = tree->BeginUpdate();
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_EQ(e.MessageHeader(), "TStorageTree.BeginUpdate: zapis bazy danych nie powiódł się, zmiany są wstrzymane.");
  }
  tree->Save();
  EXPECT_FALSE(tree->SaveFailed());
  EXPECT_EQ(tree->DirtyPagesCount(), 0u);
  EXPECT_EQ(FHost.Messages.back(), "");
  AddNodes(*tree, {ids[1]});
  tree.reset();
  tree = Open();
  ExpectNodes(*tree, ids);
}

// The saver retries a failing save at every interval; the warnings channel hears of it once, and of a new
// failure again after a save that succeeded.
TEST_F(StorageTreeTest, TheSaverReportsAFailingSaveOnceNotAtEveryRetry) {
  std::mutex lock;
  std::vector<std::string> warnings;
  const TScopedInstall<TWarningHandler> capture = InstallWarningHandler([&](const std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    warnings.push_back(text);
  });
  auto reported = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(std::count_if(warnings.begin(), warnings.end(), [](const std::string& w) {
      return w.rfind("TStorageTree.Save: ", 0) == 0;
    }));
  };
  auto waitFor = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  std::mt19937_64 rng(5);
  TFaultStorageIO io;
  auto tree = Open(&io);
  for (int round = 1; round <= 2; ++round) {
    AddNodes(*tree, {GuidWithD1(static_cast<uint32_t>(round), rng)});
    io.Reset();
    io.FailSyncsFrom(1);
    tree->SetSaveInterval(100);
    ASSERT_TRUE(waitFor([&] { return io.Syncs() >= 4; }));  // four saves at least, each failed
    EXPECT_TRUE(tree->SaveFailed());
    EXPECT_EQ(reported(), round);
    io.FailSyncsFrom(0);
    ASSERT_TRUE(waitFor([&] { return !tree->SaveFailed() && tree->DirtyPagesCount() == 0; }));
    tree->SetSaveInterval(0);
  }
  tree.reset();
  EXPECT_EQ(reported(), 2);
}

TEST_F(StorageTreeTest, FailedLogHeaderSyncIsSettledBeforeTheLogIsReused) {
  std::mt19937_64 rng(17);
  std::vector<TGUID> ids = {GuidWithD1(7, rng)};
  TFaultStorageIO io;
  auto tree = Open(&io);
  tree->SetCheckpointBytes(0);  // the syncs counted are those of a save that writes the page file
  AddNodes(*tree, ids);
  io.Reset();
  io.FailSyncAt(1);  // the log's one sync, of the data and the "pending" header
  EXPECT_THROW(tree->Save(), EStorageIOError);
  io.Reset();
  tree->Save();
  EXPECT_FALSE(tree->SaveFailed());
  EXPECT_GE(io.Syncs(), 3);  // header settled, then the log (data and header), the page file
  tree.reset();
  tree = Open();
  ExpectNodes(*tree, ids);
}

// A process that dies after the log's header said "pending" finds its pages replayed at the next open;
// one that dies before the header was updated finds the state of the previous save.
TEST_F(StorageTreeTest, CrashAfterLogHeaderIsReplayedCrashBeforeItIsIgnored) {
  std::mt19937_64 rng(11);
  std::vector<TGUID> saved = {GuidWithD1(0x100, rng)};
  std::vector<TGUID> lost = {GuidWithD1(0x200, rng)};
  std::vector<TGUID> replayed = {GuidWithD1(0x300, rng)};
  {
    TFaultStorageIO io;
    auto tree = Open(&io);
    tree->SetCheckpointBytes(0);  // the writes counted are those of a save that writes the page file
    AddNodes(*tree, saved);
    tree->Save();
    AddNodes(*tree, lost);
    io.Reset();
    io.CrashAfterWrites(1);  // the log data is written, its header never
    EXPECT_THROW(tree->Save(), EStorageIOError);
  }
  ASSERT_TRUE(fs::exists(FDir / "books.log"));
  {
    TFaultStorageIO io;
    auto tree = Open(&io);
    tree->SetCheckpointBytes(0);
    ExpectNodes(*tree, saved);
    EXPECT_FALSE(tree->Exists(lost[0]));
    AddNodes(*tree, replayed);
    io.Reset();
    io.CrashAfterWrites(2);  // log data and header written, no page reached the page file
    EXPECT_THROW(tree->Save(), EStorageIOError);
  }
  auto tree = Open();
  ExpectNodes(*tree, saved);
  ExpectNodes(*tree, replayed);
}

// A process killed while it created a new page file left a file of 0 bytes (or of some pages) under the
// database's name, and the next open refused it as damaged. The name now appears only once the new file's
// pages are synced: the next open creates the database afresh, taking over the file the dead one began.
TEST_F(StorageTreeTest, ACreationCutShortAnywhereLeavesNoFileAndTheNextOpenCreatesTheDatabase) {
  struct TCase {
    const char* Name;
    int64_t CrashAfterWrites;
  };
  const TCase cases[] = {
      {"killed before the first write", 0},
      {"killed after the pages were written, before their sync", 1},
  };
  std::mt19937_64 rng(29);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    {
      TFaultStorageIO io;
      io.CrashAfterWrites(c.CrashAfterWrites);
      EXPECT_THROW(Open(&io), OXNException);
      EXPECT_TRUE(io.Crashed());
    }
    EXPECT_FALSE(fs::exists(FDir / "books.oxn"));
    const TGUID id = GuidWithD1(0x51, rng);
    {
      auto tree = Open();
      EXPECT_EQ(tree->FirstFreePage(), 259u);
      AddNodes(*tree, {id});
      tree->Save();
    }
    auto tree = Open();
    ExpectNodes(*tree, {id});
    EXPECT_FALSE(fs::exists(FDir / "books.oxn.new"));
  }
}

}  // namespace
}  // namespace kv

// ---- Nodes: updates, loading, locks ---------------------------------------------------------------------

namespace kv {
namespace {

class TNodeHost : public IStorageHost {
 public:
  uint32_t CurrentConnectionID() override { return Connection; }
  void ConnectionNames(uint32_t id, std::string& user, std::string& system) override {
    user = "user" + std::to_string(id);
    system = System.empty() ? "pc" + std::to_string(id) : System;
  }
  bool IsNodeHeld(const TGUID& id) override { return Held.count(id) != 0; }
  // The readers test calls it from several threads (a real host keeps one list per connection).
  void NodeLoaded(const TGUID& id, uint32_t) override {
    std::lock_guard<std::mutex> lock(Mutex);
    Loaded.push_back(id);
  }
  void BroadcastLocks(const std::vector<TGUID>& locked, const std::vector<std::string>& descs,
                      const std::vector<TGUID>& unlocked) override {
    LockDescs.insert(LockDescs.end(), descs.begin(), descs.end());
    Unlocked.insert(Unlocked.end(), unlocked.begin(), unlocked.end());
    (void)locked;
  }
  void BroadcastUpdate(const TStorageUpdateEvent& event) override { Events.push_back(event); }
  void DamageFound(const std::string& message) override { Damage.push_back(message); }
  OXNCompressionLevel CompressionLevel() override { return Compression; }
  bool UsesLoadedBlobs(uint32_t connectionID) override { return BlobTrackers.count(connectionID) != 0; }
  bool IsBlobLoaded(uint32_t connectionID, const TGUID& id, std::string_view name) override {
    return connectionID == BlobOwner && id == BlobNode && name == BlobName;
  }

  std::mutex Mutex;
  OXNCompressionLevel Compression = crlNone;
  uint32_t Connection = 0;
  std::string System;  // every connection's system name when not empty
  std::set<TGUID, GuidLess> Held;
  std::vector<TGUID> Loaded, Unlocked;
  std::vector<std::string> LockDescs;
  std::vector<TStorageUpdateEvent> Events;
  std::vector<std::string> Damage;
  std::set<uint32_t> BlobTrackers;  // connections with a loaded-BLOB list
  uint32_t BlobOwner = 0;           // the one connection that loaded BlobNode's BlobName
  TGUID BlobNode;
  std::string BlobName;
};

struct TNodeSpec {
  TNodeSpec(TGUID id, TGUID parent, std::string key, std::vector<TGUID> refs = {}, bool deleted = false)
      : ID(id), Parent(parent), Key(std::move(key)), Refs(std::move(refs)), Deleted(deleted) {}
  TGUID ID;
  TGUID Parent;
  std::string Key;
  std::vector<TGUID> Refs;
  bool Deleted = false;
  bool VersionAware = false;
  std::string Blob;
};

class StorageTreeNodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() /
           ("kv-storage-nodes-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    Reopen();
  }
  void TearDown() override {
    FTree.reset();
    fs::remove_all(FDir);
  }
  void Reopen() {
    FTree.reset();
    FTree = std::make_unique<TStorageTree>("books", (FDir / "books.oxn").string(), &FHost);
    FTree->SetSaveInterval(0);
  }
  static TGUID ID(uint32_t n) {
    TGUID id;
    id.D1 = n * 0x9E3779B1u;
    id.D2 = uint16_t(n);
    id.D4[7] = 1;
    return id;
  }
  OXNMessagePtr Apply(const std::vector<TNodeSpec>& specs, bool unlock = false) {
    TDataPacket packet;
    for (const TNodeSpec& s : specs) {
      packet.BeginNode(s.ID, s.Key);
      OXNNodeHeader* h = packet.GetCurrentNode();
      std::memcpy(reinterpret_cast<uint8_t*>(h) + offsetof(OXNNodeHeader, Parent), &s.Parent, 16);
      reinterpret_cast<uint8_t*>(h)[offsetof(OXNNodeHeader, Deleted)] = s.Deleted ? 1 : 0;
      reinterpret_cast<uint8_t*>(h)[offsetof(OXNNodeHeader, VersionAware)] = s.VersionAware ? 1 : 0;
      packet.WriteAnsiString("Nazwa", "węzeł " + s.Key);
      for (size_t i = 0; i < s.Refs.size(); ++i) packet.WriteNodeRef("Ref" + std::to_string(i), s.Refs[i]);
      if (!s.Blob.empty()) packet.WriteBLOB("Skan", s.Blob.data(), true, s.Blob.size());
      packet.EndNode();
    }
    OXNParams params;
    OXN::AddDataPacket(params, "DataPacket", packet);
    params.AddBoolean("Unlock", unlock);
    return FTree->ApplyUpdates(params);
  }
  uint8_t LockAll(const std::vector<TGUID>& ids) {
    std::vector<TVID> vids;
    for (const TGUID& id : ids) vids.push_back(TVID{id, Header(id).Version});
    return FTree->Lock(vids)->Code();
  }
  TStoredNodeHeader Header(const TGUID& id) { return TStoredNodeHeader::Read(FTree->ReadNodeRecord(id).data()); }
  static std::vector<TGUID> IDs(const OXNParams& params, const char* name) {
    TGUIDCollection collection;
    params.GetGUIDCollection(name, collection);
    auto table = collection.GetTable();
    return std::vector<TGUID>(table.begin(), table.end());
  }
  std::vector<TGUID> Children(const TGUID& id) { return FTree->ReadGUIDList(Header(id).ChildrenPage); }

  fs::path FDir;
  TNodeHost FHost;
  std::unique_ptr<TStorageTree> FTree;
};

TEST_F(StorageTreeNodesTest, AddMoveAndDeleteWithDescendantsSurviveReopen) {
  TGUID r1 = ID(1), r2 = ID(2), c = ID(3), gc = ID(4);
  auto reply = Apply({{r1, {}, "Firma"}, {r2, {}, "Archiwum"}, {c, r1, "2026"}, {gc, c, "Styczeń"}});
  ASSERT_EQ(reply->Code(), 0) << reply->ErrorDescription();
  EXPECT_EQ(reply->ErrorDescription(), "Aktualizacja przeprowadzona.");
  EXPECT_EQ(IDs(reply->Params(), "AddedNodes"), (std::vector<TGUID>{r1, r2, c, gc}));
  EXPECT_EQ(FHost.Loaded.size(), 4u);
  Reopen();
  EXPECT_EQ(FTree->RootNodes(), (std::vector<TGUID>{r1, r2}));
  EXPECT_EQ(Children(r1), std::vector<TGUID>{c});
  EXPECT_EQ(Header(c).Version, 1u);
  EXPECT_EQ(Header(r2).ChildrenPage, 0u);

  // Move c (with its own child) from r1 to r2: r1's list goes, r2 gets one.
  ASSERT_EQ(LockAll({c}), 0);
  reply = Apply({{c, r2, "2026"}}, true);
  ASSERT_EQ(reply->Code(), 0) << reply->ErrorDescription();
  EXPECT_EQ(Header(r1).ChildrenPage, 0u);
  EXPECT_EQ(Children(r2), std::vector<TGUID>{c});
  EXPECT_EQ(Children(c), std::vector<TGUID>{gc});
  EXPECT_EQ(Header(c).Version, 2u);
  EXPECT_FALSE(FTree->IsLocked(c));  // "Unlock"
  ASSERT_EQ(FHost.Events.size(), 2u);
  EXPECT_EQ(FHost.Events[1].ChangedOldParent, std::vector<TGUID>{r1});
  Reopen();
  EXPECT_EQ(Children(r2), std::vector<TGUID>{c});

  // Delete c: gc goes with it, r2's list is freed.
  ASSERT_EQ(LockAll({c}), 0);
  reply = Apply({{c, r2, "2026", {}, true}});
  ASSERT_EQ(reply->Code(), 0) << reply->ErrorDescription();
  std::vector<TGUID> deleted = IDs(reply->Params(), "DeletedNodes");
  EXPECT_EQ((std::set<TGUID, GuidLess>(deleted.begin(), deleted.end())), (std::set<TGUID, GuidLess>{c, gc}));
  EXPECT_FALSE(FTree->IsLocked(c));
  Reopen();
  EXPECT_FALSE(FTree->Exists(c));
  EXPECT_FALSE(FTree->Exists(gc));
  EXPECT_EQ(Header(r2).ChildrenPage, 0u);
  EXPECT_FALSE(FTree->DeletedPages().empty());
}

TEST_F(StorageTreeNodesTest, NewChildrenOfInterleavedParentsKeepPacketOrderInListsAndEvent) {
  TGUID p1 = ID(1), p2 = ID(2);
  ASSERT_EQ(Apply({{p1, {}, "A"}, {p2, {}, "B"}, {ID(10), p1, "a0"}})->Code(), 0);
  // Enough children of P1 to cross a list page (15 IDs a page), interleaved with P2's and new roots.
  std::vector<TNodeSpec> specs;
  std::vector<TGUID> children1 = {ID(10)}, children2, roots = {p1, p2}, added, addedParents;
  for (uint32_t i = 0; i < 40; ++i) {
    TGUID id = ID(100 + i);
    TGUID parent = i % 3 == 0 ? p2 : (i % 7 == 0 ? TGUID{} : p1);
    specs.emplace_back(id, parent, "n" + std::to_string(i));
    (parent == p2 ? children2 : parent == p1 ? children1 : roots).push_back(id);
    added.push_back(id);
    addedParents.push_back(parent);
  }
  auto reply = Apply(specs);
  ASSERT_EQ(reply->Code(), 0) << reply->ErrorDescription();
  EXPECT_EQ(IDs(reply->Params(), "AddedNodes"), added);
  ASSERT_FALSE(FHost.Events.empty());
  EXPECT_EQ(FHost.Events.back().AddedNodes, added);
  EXPECT_EQ(FHost.Events.back().AddedNodesParents, addedParents);
  FTree->Save();
  Reopen();
  EXPECT_EQ(Children(p1), children1);
  EXPECT_EQ(Children(p2), children2);
  EXPECT_EQ(FTree->RootNodes(), roots);
}

TEST_F(StorageTreeNodesTest, DeletingAReferencedNodeIsRefusedUnlessTheReferrerGoesToo) {
  TGUID a = ID(10), b = ID(11);
  ASSERT_EQ(Apply({{b, {}, "B"}, {a, {}, "A", {b}}})->Code(), 0);
  EXPECT_EQ(FTree->ReadGUIDList(Header(b).ReferencingNodesPage), std::vector<TGUID>{a});
  ASSERT_EQ(LockAll({a, b}), 0);
  auto reply = Apply({{b, {}, "B", {}, true}});
  ASSERT_EQ(reply->Code(), OXNReply::UpdateFailed);
  EXPECT_EQ(reply->ErrorDescription(), "Aktualizacja nie udała się.");
  EXPECT_EQ(IDs(reply->Params(), "NodesToDeleteReferenced"), std::vector<TGUID>{b});
  EXPECT_EQ(IDs(reply->Params(), "ReferencingNodesNotDeleted"), std::vector<TGUID>{a});
  EXPECT_TRUE(IDs(reply->Params(), "NodesNotLocked").empty());  // present though empty
  EXPECT_TRUE(FTree->Exists(b));
  // Dropping the reference empties b's referrer list; then b may go alone.
  ASSERT_EQ(Apply({{a, {}, "A"}})->Code(), 0);
  EXPECT_EQ(Header(b).ReferencingNodesPage, 0u);
  ASSERT_EQ(Apply({{a, {}, "A", {b}}})->Code(), 0);
  reply = Apply({{a, {}, "A", {}, true}, {b, {}, "B", {}, true}});
  ASSERT_EQ(reply->Code(), 0) << reply->ErrorDescription();
  EXPECT_TRUE(FTree->RootNodes().empty());
}

// An update reads a changed node's record once and rewrites it in place; a list edit of the same update that
// rewrites that very record first (a node that comes to reference itself) must not be lost, nor the growth
// or shrinking of the record.
TEST_F(StorageTreeNodesTest, ChangedNodeWhoseOwnListRewritesItsRecordKeepsListAndContent) {
  TGUID a = ID(20), b = ID(21);
  ASSERT_EQ(Apply({{a, {}, "A"}, {b, {}, "B"}})->Code(), 0);
  ASSERT_EQ(LockAll({a, b}), 0);
  TNodeSpec grown(a, {}, "A2", {a, b});
  grown.Blob = std::string(1500, 'x');  // several record pages instead of one
  auto reply = Apply({grown});
  ASSERT_EQ(reply->Code(), 0) << reply->ErrorDescription();
  EXPECT_EQ(IDs(reply->Params(), "UpdatedNodes"), std::vector<TGUID>{a});
  for (int pass = 0; pass < 2; ++pass) {
    TStoredNodeHeader h = Header(a);
    EXPECT_EQ(h.Version, 2u);
    EXPECT_EQ(FTree->ReadGUIDList(h.ReferencingNodesPage), std::vector<TGUID>{a});
    EXPECT_EQ(FTree->ReadGUIDList(Header(b).ReferencingNodesPage), std::vector<TGUID>{a});
    std::vector<uint8_t> record = FTree->ReadNodeRecord(a);
    EXPECT_GT(record.size(), 1500u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + kNodeHeaderSize), "A2");
    Reopen();
  }
  // Dropping both references frees a's referrer list again and shrinks the record.
  ASSERT_EQ(LockAll({a}), 0);
  ASSERT_EQ(Apply({{a, {}, "A3"}})->Code(), 0);
  TStoredNodeHeader h = Header(a);
  EXPECT_EQ(h.Version, 3u);
  EXPECT_EQ(h.ReferencingNodesPage, 0u);
  EXPECT_EQ(Header(b).ReferencingNodesPage, 0u);
  EXPECT_LT(FTree->ReadNodeRecord(a).size(), size_t(kStoragePageDataSize));
}

TEST_F(StorageTreeNodesTest, MissingParentFailsAndWritesNothing) {
  TGUID root = ID(20);
  ASSERT_EQ(Apply({{root, {}, "R"}})->Code(), 0);
  uint32_t firstFree = FTree->FirstFreePage();
  size_t dirty = FTree->DirtyPagesCount();
  auto reply = Apply({{ID(21), root, "ok"}, {ID(22), ID(99), "sierota"}});
  EXPECT_EQ(reply->Code(), OXNReply::UpdateFailed);
  EXPECT_EQ(reply->ErrorDescription(), "Aktualizacja nie udała się, dane nie zostały zapisane");
  EXPECT_FALSE(FTree->Exists(ID(21)));
  EXPECT_FALSE(FTree->Exists(ID(22)));
  EXPECT_EQ(Header(root).ChildrenPage, 0u);
  EXPECT_EQ(FTree->FirstFreePage(), firstFree);
  EXPECT_EQ(FTree->DirtyPagesCount(), dirty);
}

TEST_F(StorageTreeNodesTest, LocksAnswerWithTheirCodesAndLists) {
  TGUID n = ID(30), v = ID(31), unknown = ID(32);
  TNodeSpec versioned{v, {}, "V"};
  versioned.VersionAware = true;
  ASSERT_EQ(Apply({{n, {}, "N"}, versioned})->Code(), 0);
  FHost.Connection = 1;
  ASSERT_EQ(FTree->Lock({TVID{n, 1}})->Code(), 0);
  EXPECT_EQ(FHost.LockDescs.back(), "pc1:user1");
  EXPECT_EQ(FTree->FindLock(n).LockType, TLockType::ltShared);

  FHost.Connection = 2;
  auto reply = FTree->Lock({TVID{n, 1}, TVID{unknown, 1}, TVID{v, 7}});
  EXPECT_EQ(reply->Code(), OXNReply::LockFailed);
  EXPECT_EQ(reply->ErrorDescription(), "Lock operation failed.");
  EXPECT_EQ(IDs(reply->Params(), "LockedNodes"), std::vector<TGUID>{n});
  EXPECT_EQ(IDs(reply->Params(), "UnknownNodes"), std::vector<TGUID>{unknown});
  TVIDCollection changed;
  reply->Params().GetVIDCollection("ChangedNodes", changed);
  ASSERT_EQ(changed.Count(), 1);
  EXPECT_EQ(reply->Params().GetAnsiString("UserName"), "user1");
  EXPECT_EQ(reply->Params().GetAnsiString("SystemName"), "pc1");
  EXPECT_FALSE(FTree->IsLocked(v));  // nothing of a refused lock is recorded

  // An update by another connection, or of a node not locked, is refused with its lists.
  reply = Apply({{n, {}, "N2"}, {v, {}, "V2"}});
  EXPECT_EQ(IDs(reply->Params(), "NodesLockedByAnotherProcess"), std::vector<TGUID>{n});
  EXPECT_EQ(IDs(reply->Params(), "NodesNotLocked"), std::vector<TGUID>{v});

  reply = FTree->UnLock({n});
  EXPECT_EQ(reply->Code(), OXNReply::UnlockFailed);
  EXPECT_EQ(IDs(reply->Params(), "LockedByOtherProcessNodes"), std::vector<TGUID>{n});
  reply = FTree->UnLock({v});
  EXPECT_EQ(reply->Code(), OXNReply::NotLocked);
  EXPECT_EQ(IDs(reply->Params(), "UnLockedNodes"), std::vector<TGUID>{v});
  FHost.Connection = 1;
  reply = FTree->UnLock({n});
  EXPECT_EQ(reply->Code(), 0);
  EXPECT_EQ(FHost.Unlocked.back(), n);
  EXPECT_FALSE(FTree->IsLocked(n));

  // A connection that goes away leaves no locks behind.
  ASSERT_EQ(FTree->Lock({TVID{n, 1}, TVID{v, 1}})->Code(), 0);
  std::vector<TGUID> ids;
  std::vector<std::string> descs;
  FTree->GetLocks(ids, descs);
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_EQ(descs[0], "pc1:user1");
  FHost.Connection = 2;
  FTree->RemoveConnectionLocks();
  EXPECT_TRUE(FTree->IsLocked(n));
  FHost.Connection = 1;
  FTree->RemoveConnectionLocks();
  EXPECT_FALSE(FTree->IsLocked(n));
  EXPECT_FALSE(FTree->IsLocked(v));
  EXPECT_EQ(FHost.Unlocked.back(), v);
}

// A lock checks the version of a record of several pages from its stored header, and refuses (107) a
// record whose chain is damaged on any page, exactly where reading the whole record reports the damage.
TEST_F(StorageTreeNodesTest, ALockChecksTheWholeRecordOfSeveralPages) {
  const TGUID big = ID(40);
  TNodeSpec spec{big, {}, "Duży"};
  spec.VersionAware = true;
  spec.Blob = std::string(700, 'x');  // a record of four pages
  struct TCase {
    const char* Name;
    std::function<void(std::vector<TStoragePage>&)> Damage;  // over the record's pages, first to last
  };
  const std::vector<TCase> cases = {
      {"undamaged", [](std::vector<TStoragePage>&) {}},
      {"a later page one byte short",
       [](std::vector<TStoragePage>& pages) { pages[2].SetDataLen(uint16_t(pages[2].DataLen() - 1)); }},
      {"a later page of another type", [](std::vector<TStoragePage>& pages) { pages[1].SetPageType(ptGUIDList); }},
      {"the last page leads back to the first",
       [](std::vector<TStoragePage>& pages) { pages.back().SetNextPage(pages[0].PageNumber()); }},
      {"the key not ended",
       [](std::vector<TStoragePage>& pages) {
         const TStoredNodeHeader header = TStoredNodeHeader::Read(pages[0].Data());
         pages[0].Data()[header.FieldsOffset - 1] = 'x';
       }},
      {"the first page too short for the header",
       [](std::vector<TStoragePage>& pages) { pages[0].SetDataLen(kNodeHeaderSize - 1); }},
  };
  for (const TCase& c : cases) {
    FTree.reset();
    fs::remove(FDir / "books.oxn");
    fs::remove(FDir / "books.log");
    Reopen();
    ASSERT_EQ(Apply({spec})->Code(), 0) << c.Name;
    ASSERT_EQ(LockAll({big}), 0) << c.Name;
    ASSERT_EQ(Apply({spec}, true)->Code(), 0) << c.Name;  // version 2
    const uint32_t first = FTree->GetNodeDirEntry(big).PageNumber;
    FTree->Save();
    FTree.reset();
    {
      std::fstream f((FDir / "books.oxn").string(), std::ios::in | std::ios::out | std::ios::binary);
      std::vector<TStoragePage> pages;
      for (uint32_t n = first; n != 0; n = pages.back().NextPage()) {
        pages.emplace_back();
        f.seekg(std::streamoff(n) * kStoragePageSize);
        f.read(reinterpret_cast<char*>(pages.back().Bytes.data()), kStoragePageSize);
      }
      ASSERT_EQ(pages.size(), 4u);
      c.Damage(pages);
      for (const TStoragePage& page : pages) {
        f.seekp(std::streamoff(page.PageNumber()) * kStoragePageSize);
        f.write(reinterpret_cast<const char*>(page.Bytes.data()), kStoragePageSize);
      }
    }
    Reopen();
    bool damaged = false;
    try {
      FTree->ReadNodeRecord(big);
    } catch (const OXNException&) {
      damaged = true;
    }
    EXPECT_EQ(damaged, &c != &cases[0]) << c.Name;
    auto reply = FTree->Lock({TVID{big, 1}});
    if (!damaged) {
      // The held version 1 is older than the stored 2.
      EXPECT_EQ(reply->Code(), OXNReply::LockFailed) << c.Name;
      TVIDCollection changed;
      reply->Params().GetVIDCollection("ChangedNodes", changed);
      EXPECT_EQ(changed.Count(), 1) << c.Name;
      EXPECT_EQ(FTree->Lock({TVID{big, 2}})->Code(), 0) << c.Name;
    } else {
      EXPECT_EQ(reply->Code(), OXNReply::LockFailed) << c.Name;
      EXPECT_EQ(FTree->Lock({TVID{big, 2}})->Code(), OXNReply::LockFailed) << c.Name;
      EXPECT_FALSE(FTree->IsLocked(big)) << c.Name;
    }
  }
}

// A released lock takes its description's memory with it, whether its holder unlocks it or goes away:
// the table of a few locks with long descriptions shrinks back to its places and index.
TEST_F(StorageTreeNodesTest, AReleasedLockFreesItsDescription) {
  constexpr uint32_t kNodes = 8;
  std::vector<TNodeSpec> specs;
  std::vector<TGUID> ids;
  for (uint32_t i = 0; i < kNodes; ++i) {
    specs.push_back({ID(500 + i), {}, "n" + std::to_string(i)});
    ids.push_back(ID(500 + i));
  }
  ASSERT_EQ(Apply(specs)->Code(), 0);
  FHost.System = std::string(64 * 1024, 'x');
  FHost.Connection = 1;
  const std::function<void()> unlockOneByOne = [&] {
    for (const TGUID& id : ids) ASSERT_EQ(FTree->UnLock({id})->Code(), 0);
  };
  const std::function<void()> connectionGoes = [&] { FTree->RemoveConnectionLocks(); };
  for (const auto* release : {&unlockOneByOne, &connectionGoes}) {
    for (const TGUID& id : ids) ASSERT_EQ(FTree->Lock({TVID{id, 1}})->Code(), 0);
    EXPECT_GE(FTree->LockTableBytes(), kNodes * FHost.System.size());
    (*release)();
    EXPECT_FALSE(FTree->IsLocked(ids[0]));
    EXPECT_LT(FTree->LockTableBytes(), FHost.System.size());
  }
}

// The lock table keeps the order the locks were taken in through thousands of locks and releases by two
// connections (its room grows, released places are packed away), and always finds the holder of a lock.
TEST_F(StorageTreeNodesTest, ManyLocksAndReleasesKeepTheTableInOrder) {
  constexpr uint32_t kNodes = 600;
  std::vector<TNodeSpec> specs;
  for (uint32_t i = 0; i < kNodes; ++i) specs.push_back({ID(1000 + i), {}, "n" + std::to_string(i)});
  ASSERT_EQ(Apply(specs)->Code(), 0);
  auto id = [&](uint32_t i) { return ID(1000 + i); };
  for (uint32_t i = 0; i < kNodes; ++i) {
    FHost.Connection = i % 3 == 0 ? 2 : 1;
    ASSERT_EQ(FTree->Lock({TVID{id(i), 1}})->Code(), 0);
  }
  // Connection 1 lets go of most of its nodes, one by one.
  FHost.Connection = 1;
  for (uint32_t i = 0; i < kNodes; ++i) {
    if (i % 3 != 0 && i % 5 != 0) {
      ASSERT_EQ(FTree->UnLock({id(i)})->Code(), 0);
    }
  }
  std::vector<TGUID> expected;
  for (uint32_t i = 0; i < kNodes; ++i) {
    const bool held = i % 3 == 0 || i % 5 == 0;
    if (held) expected.push_back(id(i));
    EXPECT_EQ(FTree->FindLock(id(i)).ConnectionID, held ? (i % 3 == 0 ? 2u : 1u) : 0u) << i;
  }
  std::vector<TGUID> ids;
  std::vector<std::string> descs;
  FTree->GetLocks(ids, descs);
  EXPECT_EQ(ids, expected);
  // Locked again, a node goes to the end; the other connection's locks stay when this one goes away.
  ASSERT_EQ(FTree->Lock({TVID{id(1), 1}})->Code(), 0);
  FHost.Connection = 2;
  FTree->RemoveConnectionLocks();
  ids.clear();
  FTree->GetLocks(ids, descs);
  std::vector<TGUID> left;
  for (uint32_t i = 0; i < kNodes; ++i)
    if (i % 3 != 0 && i % 5 == 0) left.push_back(id(i));
  left.push_back(id(1));
  EXPECT_EQ(ids, left);
  for (uint32_t i = 0; i < kNodes; ++i) EXPECT_EQ(FTree->IsLocked(id(i)), i == 1 || (i % 3 != 0 && i % 5 == 0)) << i;
}

TEST_F(StorageTreeNodesTest, LoadNodesInAllItsForms) {
  TGUID r = ID(40), a = ID(41), b = ID(42), a1 = ID(43);
  TNodeSpec withBlob{b, r, "b"};
  withBlob.Blob = std::string(300, 'x');
  ASSERT_EQ(Apply({{r, {}, "root"}, {a, r, "a"}, withBlob, {a1, a, "a1"}})->Code(), 0);
  OXNParams params;
  params.AddInteger("ChildrenLevels", -1);
  auto reply = FTree->LoadNodes({r}, params, false);
  ASSERT_EQ(reply->Code(), 0) << reply->ErrorDescription();
  EXPECT_EQ(reply->Params().GetInteger("NodesCount"), 4);
  TDataPacket packet;
  OXN::GetDataPacket(reply->Params(), "Nodes", packet);
  ASSERT_NE(packet.OpenNode(r), nullptr);
  EXPECT_EQ(uint32_t(packet.OpenedNode()->ChildrenPage), 0u);  // page numbers do not leave the storage
  TGUIDCollection children;
  ASSERT_TRUE(packet.ReadChildren(children));
  EXPECT_EQ(children.Count(), 2);
  bool found = false;
  EXPECT_EQ(packet.ReadAnsiString("Nazwa", found), "węzeł root");

  // A held node is not sent again; a missing one fails or is listed.
  FHost.Held = {r};
  OXNParams traversed;
  traversed.AddBoolean("GiveTraversedIDs", true);
  traversed.AddInteger("ChildrenLevels", 1);
  reply = FTree->LoadNodes({r, ID(99)}, traversed, true);
  ASSERT_EQ(reply->Code(), 0);
  EXPECT_EQ(reply->Params().GetInteger("NodesCount"), 2);
  EXPECT_EQ(IDs(reply->Params(), "NotFoundNodes"), std::vector<TGUID>{ID(99)});
  EXPECT_EQ(IDs(reply->Params(), "TraversedIDs"), (std::vector<TGUID>{r, a, b, ID(99)}));
  reply = FTree->LoadNodes({ID(99)}, OXNParams(), false);
  EXPECT_EQ(reply->Code(), OXNReply::NodeNotFound);
  EXPECT_EQ(reply->ErrorDescription(), "Node(s) not found.");
  EXPECT_EQ(reply->ErrorSource(), "TStorageTree.LoadNodes");
  FHost.Held.clear();

  EXPECT_EQ(FTree->LoadRootNodes(OXNParams())->Params().GetInteger("NodesCount"), 1);
  // A connection with a compression level gets the packet deflated; it reads back the same.
  FHost.Compression = crlNormal;
  reply = FTree->LoadNodes({r}, params, false);
  FHost.Compression = crlNone;
  TDataPacket deflated;
  OXN::GetDataPacket(reply->Params(), "Nodes", deflated);
  EXPECT_EQ(deflated.NodesCount(), 4);
  // An update event carries the stored record without its page numbers.
  TDataPacket event;
  FTree->AddUpdateEventNode(r, event);
  ASSERT_NE(event.OpenNode(r), nullptr);
  EXPECT_EQ(uint32_t(event.OpenedNode()->ChildrenPage), 0u);
  EXPECT_NE(Header(r).ChildrenPage, 0u);

  // A connection that tracks its BLOBs gets only those it loaded; one that does not gets the whole record.
  FHost.BlobTrackers = {7, 8};
  FHost.BlobOwner = 7;
  FHost.BlobNode = b;
  FHost.BlobName = "Skan";
  struct TEventCase {
    uint32_t Connection;
    bool WithBlob;
  };
  for (TEventCase c : {TEventCase{7, true}, TEventCase{8, false}, TEventCase{9, true}}) {
    TDataPacket blobEvent;
    FTree->AddUpdateEventNode(b, blobEvent, c.Connection);
    ASSERT_NE(blobEvent.OpenNode(b), nullptr);
    EXPECT_EQ(blobEvent.FieldExists("Skan"), c.WithBlob) << "connection " << c.Connection;
    EXPECT_TRUE(blobEvent.FieldExists("Nazwa"));
    EXPECT_EQ(uint32_t(blobEvent.OpenedNode()->FieldsCount), c.WithBlob ? 2u : 1u);
    bool found = false;
    EXPECT_EQ(blobEvent.ReadAnsiString("Nazwa", found), "węzeł b");
  }
  FHost.BlobTrackers.clear();

  OXNParams path;
  path.AddAnsiString("Path", "root/a/a1");
  reply = FTree->LoadNodesByPath(path);
  ASSERT_EQ(reply->Code(), 0) << reply->ErrorDescription();
  EXPECT_EQ(reply->Params().GetGUID("NodeID"), a1);
  EXPECT_EQ(reply->Params().GetInteger("NodesCount"), 3);
  path.AddBoolean("LoadAllChildren", true);
  EXPECT_EQ(FTree->LoadNodesByPath(path)->Params().GetInteger("NodesCount"), 4);
  OXNParams from;
  from.AddAnsiString("Path", "root/a/a1");
  from.AddGUID("FirstNodeID", a);
  EXPECT_EQ(FTree->LoadNodesByPath(from)->ErrorDescription(), "Parameter \"FirstNodePath\" not found.");
  from.AddAnsiString("FirstNodePath", "root/a");
  reply = FTree->LoadNodesByPath(from);
  EXPECT_EQ(reply->Params().GetGUID("NodeID"), a1);
  OXNParams missing;
  missing.AddAnsiString("Path", "root/zzz");
  reply = FTree->LoadNodesByPath(missing);
  EXPECT_EQ(reply->Code(), OXNReply::NodeNotFound);
  EXPECT_EQ(reply->ErrorDescription(), "Węzeł nie odnaleziony.");

  auto blob = [&](const TGUID& id, const char* name) {
    OXNParams p;
    p.AddGUID("ID", id);
    p.AddAnsiString("Name", name);
    return FTree->LoadBlobField(p);
  };
  reply = blob(b, "Skan");
  ASSERT_EQ(reply->Code(), 0);
  TMemBuffer data;
  reply->Params().GetBuffer("Data", data);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.Data()), data.DataLen()), std::string(300, 'x'));
  EXPECT_EQ(blob(b, "Brak")->Code(), OXNReply::FieldNotFound);
  EXPECT_EQ(blob(b, "Nazwa")->Code(), OXNReply::NotBlobField);
  EXPECT_EQ(blob(ID(99), "Skan")->Code(), OXNReply::NodeNotFound);
}

}  // namespace
}  // namespace kv

// ---- Backup and the crash test ------------------------------------------------------------------------------

namespace kv {
namespace {

TEST_F(StorageTreeNodesTest, BackupInflatesToTheSavedPageFile) {
  std::vector<TNodeSpec> specs;
  for (uint32_t i = 0; i < 300; ++i) specs.emplace_back(ID(100 + i), TGUID{}, "n" + std::to_string(i));
  ASSERT_EQ(Apply(specs)->Code(), 0);
  FTree->Save();
  std::string backup = (FDir / "books.bak").string();
  FTree->CreateBackup(backup);
  std::ifstream in(backup, std::ios::binary);
  std::vector<uint8_t> zipped((std::istreambuf_iterator<char>(in)), {});
  std::vector<uint8_t> plain = ZDecompress(zipped.data(), zipped.size());
  std::ifstream page((FDir / "books.oxn").string(), std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(page)), {});
  EXPECT_EQ(plain.size(), file.size());
  EXPECT_TRUE(plain == file);
}

// The state a run of the crash child leaves after update I (I >= 1): root R, version I + 1; children
// N(j) for j <= I except those deleted (every 4th update deletes N(j - 3)); each child refers to R.
std::set<uint32_t> CrashStateChildren(uint32_t updates) {
  std::set<uint32_t> children;
  for (uint32_t i = 1; i <= updates; ++i) {
    children.insert(i);
    if (i % 4 == 0) children.erase(i - 3);
  }
  return children;
}

TGUID CrashID(uint32_t n) {
  TGUID id;
  id.D1 = n * 2654435761u + 17;
  id.D3 = 0x4000;
  id.D4[0] = uint8_t(n);
  id.D4[7] = 0xC5;
  return id;
}

// Applies updates forever, reporting "A i" after update i was acknowledged and "S i" after a save that
// holds it returned. Exits 3 on any error.
[[noreturn]] void CrashChild(const std::string& path, int report) {
  try {
    TStorageTree tree("crash", path);
    tree.SetSaveInterval(0);
    const TGUID root = CrashID(0);
    auto apply = [&](TDataPacket& packet) {
      OXNParams params;
      OXN::AddDataPacket(params, "DataPacket", packet);
      params.AddBoolean("Unlock", false);
      return tree.ApplyUpdates(params)->Code();
    };
    auto writeNode = [&](TDataPacket& packet, const TGUID& id, const TGUID& parent, uint32_t counter, bool deleted) {
      packet.BeginNode(id, "k" + std::to_string(counter));
      uint8_t* h = reinterpret_cast<uint8_t*>(packet.GetCurrentNode());
      std::memcpy(h + offsetof(OXNNodeHeader, Parent), &parent, 16);
      h[offsetof(OXNNodeHeader, Deleted)] = deleted ? 1 : 0;
      packet.WriteInteger("Licznik", int32_t(counter));
      packet.WriteAnsiString("Opis", std::string(180 + counter % 300, 'z'));
      if (!(id == root)) packet.WriteNodeRef("Firma", root);
      packet.EndNode();
    };
    uint32_t done = 0;
    if (!tree.Exists(root)) {
      TDataPacket packet;
      writeNode(packet, root, TGUID{}, 0, false);
      if (apply(packet) != 0) ::_exit(3);
      tree.Save();
    } else {
      TStoredNodeHeader h = TStoredNodeHeader::Read(tree.ReadNodeRecord(root).data());
      done = h.Version - 1;
    }
    if (tree.Lock({TVID{root, done + 1}})->Code() != 0) ::_exit(3);
    for (uint32_t i = done + 1;; ++i) {
      std::vector<uint32_t> toDelete;
      if (i % 4 == 0) toDelete.push_back(i - 3);
      for (uint32_t d : toDelete) {
        if (tree.Lock({TVID{CrashID(d), 1}})->Code() != 0) ::_exit(3);
      }
      TDataPacket packet;
      writeNode(packet, root, TGUID{}, i, false);
      writeNode(packet, CrashID(i), root, i, false);
      for (uint32_t d : toDelete) writeNode(packet, CrashID(d), root, d, true);
      if (apply(packet) != 0) ::_exit(3);
      std::string line = "A" + std::to_string(i) + "\n";
      if (::write(report, line.data(), line.size()) < 0) ::_exit(3);
      if (i % 3 == 0) {
        tree.Save();
        line = "S" + std::to_string(i) + "\n";
        if (::write(report, line.data(), line.size()) < 0) ::_exit(3);
      }
    }
  } catch (...) {
    ::_exit(3);
  }
}

TEST(StorageTreeCrashTest, KilledAtRandomMomentsTheFileHoldsACompleteUpdateNoOlderThanTheLastSave) {
  fs::path dir = fs::temp_directory_path() / ("kv-storage-crash-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string path = (dir / "crash.oxn").string();
  std::mt19937 rng(20261214);
  uint32_t lastSaved = 0;
  int recoveries = 0;
  for (int round = 0; round < 25; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      CrashChild(path, fds[1]);
    }
    ::close(fds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(20000 + rng() % 120000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;
    std::string reports;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) reports.append(buf, size_t(n));
    ::close(fds[0]);
    uint32_t lastAcked = lastSaved;
    for (size_t pos = 0; pos < reports.size();) {
      size_t end = reports.find('\n', pos);
      if (end == std::string::npos) break;
      uint32_t value = uint32_t(std::stoul(reports.substr(pos + 1, end - pos - 1)));
      (reports[pos] == 'S' ? lastSaved : lastAcked) = value;
      pos = end + 1;
    }
    if (fs::exists(dir / "crash.log")) {
      std::ifstream log((dir / "crash.log").string(), std::ios::binary);
      char header[2] = {};
      log.read(header, 2);
      if (header[0] == 1 && header[1] == 0) ++recoveries;
    }

    TStorageTree tree("crash", path);
    tree.SetSaveInterval(0);
    const TGUID root = CrashID(0);
    if (!tree.Exists(root)) {
      ASSERT_EQ(lastSaved, 0u) << "round " << round;
      continue;
    }
    TStoredNodeHeader h = TStoredNodeHeader::Read(tree.ReadNodeRecord(root).data());
    uint32_t state = h.Version - 1;
    ASSERT_GE(state, lastSaved) << "round " << round << ": a saved update was lost";
    ASSERT_LE(state, std::max(lastAcked, lastSaved) + 1) << "round " << round;
    std::set<uint32_t> expected = CrashStateChildren(state);
    std::set<uint32_t> children, referrers;
    for (const TGUID& id : tree.ReadGUIDList(h.ChildrenPage)) {
      uint32_t n = 0;
      while (n <= state && !(CrashID(n) == id)) ++n;
      children.insert(n);
    }
    for (const TGUID& id : tree.ReadGUIDList(h.ReferencingNodesPage)) {
      uint32_t n = 0;
      while (n <= state && !(CrashID(n) == id)) ++n;
      referrers.insert(n);
    }
    ASSERT_EQ(children, expected) << "round " << round << ", state " << state;
    ASSERT_EQ(referrers, expected) << "round " << round << ", state " << state;
    for (uint32_t n = 1; n <= state + 2; ++n) ASSERT_EQ(tree.Exists(CrashID(n)), expected.count(n) != 0) << n;
    OXNParams all;
    all.AddInteger("ChildrenLevels", -1);
    auto reply = tree.LoadNodes({root}, all, false);
    ASSERT_EQ(reply->Code(), 0) << reply->ErrorDescription();
    ASSERT_EQ(reply->Params().GetInteger("NodesCount"), int(expected.size() + 1));
    lastSaved = state;  // closing saves the state it found
  }
  RecordProperty("Recoveries", recoveries);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kv

// ---- Large files ---------------------------------------------------------------------------------------------

namespace kv {
namespace {

TEST_F(StorageTreeTest, PagesPastFourGiBAreWrittenAndReadBack) {
  Open().reset();
  const uint32_t farPage = (1u << 24) + 100;  // byte offset above 2^32
  {
    std::fstream f((FDir / "books.oxn").string(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(kStoragePageHeaderSize + 16);
    f.write(reinterpret_cast<const char*>(&farPage), 4);
  }
  // The file holds the pages its boot page counts (sparse), as the open requires.
  fs::resize_file(FDir / "books.oxn", uint64_t(farPage) * kStoragePageSize);
  std::mt19937_64 rng(13);
  std::vector<TGUID> ids = {GuidWithD1(0x51, rng), GuidWithD1(0x52, rng)};
  {
    auto tree = Open();
    AddNodes(*tree, ids);
    EXPECT_GT(tree->GetNodeDirEntry(ids[0]).PageNumber, farPage - 1);
  }
  EXPECT_GT(fs::file_size(FDir / "books.oxn"), uint64_t(1) << 32);
  auto tree = Open();
  ExpectNodes(*tree, ids);
}

}  // namespace
}  // namespace kv

// ---- Readers beside updates and the saver --------------------------------------------------------------------

namespace kv {
namespace {

TEST_F(StorageTreeNodesTest, ReadersSeeWholeCommittedUpdatesWhileTheSaverRuns) {
  TGUID root = ID(500);
  ASSERT_EQ(Apply({{root, {}, "R"}})->Code(), 0);
  ASSERT_EQ(LockAll({root}), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, loads{0};
  std::vector<std::thread> readers;
  // Saves back to back (the saver thread would save once a 100 ms tick at the most).
  readers.emplace_back([&] {
    while (!stop.load()) FTree->Save();
  });
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      OXNParams params;
      params.AddInteger("ChildrenLevels", 1);
      while (!stop.load()) {
        auto reply = FTree->LoadNodes({root}, params, false);
        if (reply->Code() != 0) {
          ++failures;
          continue;
        }
        // The root's counter names how many children the same update gave it.
        TDataPacket packet;
        OXN::GetDataPacket(reply->Params(), "Nodes", packet);
        packet.OpenNode(root);
        bool found = false;
        int32_t counter = packet.ReadInteger("Licznik", found);
        TGUIDCollection children;
        packet.ReadChildren(children);
        if (children.Count() != counter || reply->Params().GetInteger("NodesCount") != counter + 1) ++failures;
        ++loads;
      }
    });
  }
  // The readers are running before the updates begin (on a loaded machine they may start late).
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       loads.load() < 4 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::yield();
  }
  for (int i = 1; i <= 60; ++i) {
    TDataPacket packet;
    packet.BeginNode(root, "R");
    packet.WriteInteger("Licznik", i * 3);
    packet.EndNode();
    for (int j = 0; j < 3; ++j) {
      packet.BeginNode(ID(1000 + i * 3 + j), "c");
      std::memcpy(reinterpret_cast<uint8_t*>(packet.GetCurrentNode()) + offsetof(OXNNodeHeader, Parent), &root, 16);
      packet.WriteAnsiString("Opis", std::string(300, 'o'));
      packet.EndNode();
    }
    OXNParams params;
    OXN::AddDataPacket(params, "DataPacket", packet);
    ASSERT_EQ(FTree->ApplyUpdates(params)->Code(), 0);
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(loads.load(), 0);
  Reopen();
  EXPECT_EQ(Children(root).size(), 180u);
}

TEST_F(StorageTreeNodesTest, RepliesComeFromTheMessagePoolThroughTheBaseAndGoBack) {
  TEngineScope engine(TEngineOptions{std::chrono::hours(1)});
  TGUID root = ID(1), child = ID(2);
  ASSERT_EQ(Apply({{root, {}, "R"}, {child, root, "c"}})->Code(), 0);
  EXPECT_EQ(MessagesPool().OutCount(), 0);
  TBaseStorageTree& base = *FTree;
  {
    OXNMessagePtr reply = base.LoadRootNodes(OXNParams());
    EXPECT_EQ(MessagesPool().OutCount(), 1);
    EXPECT_EQ(reply->Params().GetInteger("NodesCount"), 1);
    EXPECT_EQ(base.Lock({TVID{child, 1}})->Code(), 0);
    EXPECT_TRUE(base.IsLocked(child));
    EXPECT_TRUE(base.GetLocked(child));
    EXPECT_FALSE(base.IsLocked(root));
    OXNMessagePtr failed = base.UnLock({root});
    EXPECT_EQ(failed->Code(), OXNReply::NotLocked);
    EXPECT_EQ(failed->ErrorSource(), "UnLock");
    EXPECT_EQ(failed->ErrorDescription(), "Unlock operation failed.");
    EXPECT_EQ(MessagesPool().OutCount(), 2);
  }
  EXPECT_EQ(MessagesPool().OutCount(), 0);
  EXPECT_EQ(base.DatabaseName(), "books");
  EXPECT_EQ(base.DatabasePath(), (FDir / "books.oxn").string());
  EXPECT_EQ(base.ServerTree(), &FHost);
}

TEST_F(StorageTreeNodesTest, MemoryCountsTheCacheTheUnsavedPagesAndTheLocks) {
  TGUID root = ID(1);
  FTree->SetCheckpointBytes(0);  // the save writes the page file and lets the unsaved pages go
  ASSERT_EQ(Apply({{root, {}, "R"}})->Code(), 0);
  uint64_t cache = FTree->GetCacheSize();
  EXPECT_GT(cache, 0u) << "the directory pages every insert walks are kept";
  uint64_t before = FTree->GetMemoryUsed();
  EXPECT_GE(before, cache + FTree->DirtyPagesCount() * sizeof(TStoragePage));
  ASSERT_EQ(LockAll({root}), 0);
  EXPECT_EQ(FTree->GetMemoryUsed(), before + 28);
  FTree->Save();
  EXPECT_LT(FTree->GetMemoryUsed(), before + 28);
}

TEST_F(StorageTreeTest, SaverWaitsForTheUpdateInProgressAndSavesAtTheNextTick) {
  std::mt19937_64 rng(9);
  auto tree = Open();
  AddNodes(*tree, {GuidWithD1(1, rng)});
  ASSERT_GT(tree->DirtyPagesCount(), 0u);
  {
    TStorageUpdate update = tree->BeginUpdate();
    tree->SetSaveInterval(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_GT(tree->DirtyPagesCount(), 0u) << "no save while an update is in progress";
    update.Discard();
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (tree->DirtyPagesCount() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(tree->DirtyPagesCount(), 0u);

  // Updates that follow each other without a pause do not put the save off: it runs after the update
  // that is in progress when it falls due.
  size_t before = tree->DirtyPagesCount();
  bool saved = false;
  for (int i = 0; i < 40 && !saved; ++i) {
    {
      TStorageUpdate update = tree->BeginUpdate();
      TGUID id = GuidWithD1(uint32_t(1000 + i), rng);
      update.NewDirEntry(id);
      update.UpdateDirEntry(id, update.WriteRecord(0, reinterpret_cast<const uint8_t*>(&id), sizeof(id)));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      update.Commit();
    }
    size_t now = tree->DirtyPagesCount();
    saved = now < before;
    before = now;
  }
  EXPECT_TRUE(saved);
}

}  // namespace
}  // namespace kv

// ---- Faults found by independent checks ---------------------------------------------------------------------

namespace kv {
namespace {

// When the free-page list shrank by a page, the emptied page was cut from its chain and belonged to
// nothing, never to be used again.
TEST_F(StorageTreeNodesTest, FreePageListKeepsThePageItEmpties) {
  std::vector<TNodeSpec> specs;
  for (uint32_t i = 0; i < 80; ++i) specs.emplace_back(ID(300 + i), TGUID{}, "n" + std::to_string(i));
  ASSERT_EQ(Apply(specs)->Code(), 0);
  std::vector<TGUID> gone;
  for (uint32_t i = 0; i < 70; ++i) gone.push_back(ID(300 + i));
  ASSERT_EQ(LockAll(gone), 0);
  specs.erase(specs.begin() + 70, specs.end());
  for (TNodeSpec& s : specs) s.Deleted = true;
  ASSERT_EQ(Apply(specs)->Code(), 0);
  ASSERT_GT(FTree->DeletedPages().size(), 61u) << "the free-page list spans two pages";
  FTree->Save();
  specs.clear();
  for (uint32_t i = 0; i < 70; ++i) specs.emplace_back(ID(500 + i), TGUID{}, "m" + std::to_string(i));
  ASSERT_EQ(Apply(specs)->Code(), 0);
  ASSERT_LT(FTree->DeletedPages().size(), 61u) << "the free-page list fits one page again";
  FTree->Save();
  EXPECT_EQ(StorageCheck::CheckPageOwnership((FDir / "books.oxn").string()), "");
  Reopen();
  EXPECT_EQ(StorageCheck::CheckPageOwnership((FDir / "books.oxn").string()), "");
}

// Random updates (adds, changes with growing and shrinking records, moves, reference changes, deletes
// with descendants) leave every page of the saved file owned exactly once.
TEST_F(StorageTreeNodesTest, RandomUpdateRunsLeaveEveryPageOwnedOnce) {
  std::mt19937 rng(20261214);
  std::vector<uint32_t> live;
  std::map<uint32_t, uint32_t> parentOf;
  uint32_t next = 1000;
  for (int round = 0; round < 300; ++round) {
    std::vector<TNodeSpec> specs;
    std::vector<TGUID> locks;
    std::set<uint32_t> touched;
    uint32_t op = rng() % 4;
    if (op == 0 || live.size() < 20) {
      for (int i = 0; i < 1 + int(rng() % 20); ++i) {
        uint32_t n = next++;
        uint32_t parent = live.empty() || rng() % 4 == 0 ? 0 : live[rng() % live.size()];
        TNodeSpec s(ID(n), parent != 0 ? ID(parent) : TGUID{}, "n" + std::to_string(n));
        if (!live.empty() && rng() % 3 == 0) s.Refs.push_back(ID(live[rng() % live.size()]));
        specs.push_back(s);
        parentOf[n] = parent;
        live.push_back(n);
      }
    } else if (op == 1 || op == 2) {
      for (int i = 0; i < 1 + int(rng() % 5); ++i) {
        uint32_t n = live[rng() % live.size()];
        if (!touched.insert(n).second) continue;
        uint32_t parent = parentOf[n];
        if (op == 2) {
          // A move to a root or to a node that is not below n.
          uint32_t to = live[rng() % live.size()];
          for (uint32_t p = to; p != 0; p = parentOf[p]) {
            if (p == n) {
              to = 0;
              break;
            }
          }
          parent = to;
          parentOf[n] = parent;
        }
        TNodeSpec s(ID(n), parent != 0 ? ID(parent) : TGUID{}, "n" + std::to_string(n));
        s.Blob = std::string(rng() % 3 == 0 ? 50 + rng() % 1500 : 0, 'x');
        specs.push_back(s);
        locks.push_back(ID(n));
      }
    } else {
      uint32_t n = live[rng() % live.size()];
      TNodeSpec s(ID(n), parentOf[n] != 0 ? ID(parentOf[n]) : TGUID{}, "n" + std::to_string(n));
      s.Deleted = true;
      specs.push_back(s);
      locks.push_back(ID(n));
    }
    if (!locks.empty()) {
      ASSERT_EQ(LockAll(locks), 0);
    }
    OXNMessagePtr reply = Apply(specs, true);
    ASSERT_TRUE(reply->Code() == 0 || op == 3) << reply->ErrorDescription();
    if (op == 3 && reply->Code() == 0) {
      std::set<TGUID, GuidLess> deleted;
      for (const TGUID& id : IDs(reply->Params(), "DeletedNodes")) deleted.insert(id);
      live.erase(std::remove_if(live.begin(), live.end(), [&](uint32_t n) { return deleted.count(ID(n)) != 0; }),
                 live.end());
    }
    if (op == 3) {
      std::vector<TGUID> ids;
      for (const TGUID& id : locks) {
        if (FTree->IsLocked(id)) ids.push_back(id);
      }
      if (!ids.empty()) FTree->UnLock(ids);
    }
    if (round % 50 == 49) {
      FTree->Save();
      ASSERT_EQ(StorageCheck::CheckPageOwnership((FDir / "books.oxn").string()), "") << "round " << round;
    }
  }
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// A pending log's page numbers were not checked: one flipped bit sent a page image 512 GB into a sparse
// page file, or over a directory page. Such a log, in the unchecked form earlier versions wrote, is
// refused, naming it, and nothing is written. In the checked form the storage writes, the flipped bit
// fails the log's checksum, as a save cut short before its sync does: the log is not replayed, nothing
// is written, and the open finds the previous save.
TEST_F(StorageTreeTest, PendingLogWithAFlippedPageNumberIsRefusedAndNothingWritten) {
  std::mt19937_64 rng(23);
  struct TCase {
    const char* Name;
    uint32_t Flip;  // XOR into the page number of the log's first record image
  };
  for (const bool checked : {false, true}) {
    for (TCase c : {TCase{"far past the file", 0x80000000u}, TCase{"over a directory root", 0x100u}}) {
      SCOPED_TRACE(std::string(c.Name) + (checked ? ", checked log" : ", unchecked log"));
      TearDown();
      SetUp();
      const TGUID saved = GuidWithD1(0x01000011, rng);
      std::vector<TGUID> ids;
      {
        TFaultStorageIO io;
        auto tree = Open(&io);
        tree->SetCheckpointBytes(0);  // a save that writes the page file logs its pages as a checked transaction
        AddNodes(*tree, {saved});
        tree->Save();
        // Record pages 257-511: flipping bit 8 lands on a directory root.
        for (uint32_t i = 0; i < 3; ++i) ids.push_back(GuidWithD1(0x02000022 + i, rng));
        AddNodes(*tree, ids);
        io.Reset();
        io.CrashAfterWrites(2);  // log data and "pending" header written, no page reached the page file
        EXPECT_THROW(tree->Save(), EStorageIOError);
      }
      std::vector<uint8_t> log = FileBytes(".log");
      ASSERT_GT(log.size(), 14u);
      ASSERT_EQ(log[0], 2) << "the storage writes checked logs";
      if (!checked) {
        // The same transaction as an earlier version wrote it: {1, 0, n} and the images behind it.
        uint32_t len;
        std::memcpy(&len, log.data() + 2, 4);
        len -= 8;
        log.erase(log.begin() + 6, log.begin() + 14);
        log[0] = 1;
        std::memcpy(log.data() + 2, &len, 4);
        std::ofstream((FDir / "books.log").string(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(log.data()), std::streamsize(log.size()));
      }
      const size_t dataOffset = checked ? 14 : 6;
      size_t at = 0;
      for (size_t pos = dataOffset; pos + kStoragePageSize <= log.size(); pos += kStoragePageSize) {
        TStoragePage image;
        std::memcpy(image.Bytes.data(), log.data() + pos, kStoragePageSize);
        if (image.PageType() == ptNodeRecord && image.PageNumber() > 256 && image.PageNumber() < 512) at = pos;
      }
      ASSERT_NE(at, 0u);
      uint32_t number;
      std::memcpy(&number, log.data() + at, 4);
      number ^= c.Flip;
      {
        std::fstream f((FDir / "books.log").string(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(at));
        f.write(reinterpret_cast<const char*>(&number), 4);
      }
      const std::vector<uint8_t> before = FileBytes(".oxn");
      if (checked) {
        auto tree = Open();
        ExpectNodes(*tree, {saved});
        for (const TGUID& id : ids) EXPECT_FALSE(tree->Exists(id));
        EXPECT_TRUE(FileBytes(".oxn") == before);
        continue;
      }
      try {
        Open();
        FAIL() << "opened";
      } catch (const OXNException& e) {
        const std::string text = e.MessageHeader();
        EXPECT_EQ(text.rfind("TStorageTree.Create: database open error. ", 0), 0u) << text;
        EXPECT_NE(text.find((FDir / "books.log").string()), std::string::npos) << text;
        EXPECT_NE(text.find("at offset " + std::to_string(at)), std::string::npos) << text;
      }
      EXPECT_EQ(fs::file_size(FDir / "books.oxn"), before.size());
      EXPECT_TRUE(FileBytes(".oxn") == before);
    }
  }
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// A free-page list entry naming a live page was taken, and the next add overwrote that node. The page is
// now left alone, the entry dropped and the damage reported.
TEST_F(StorageTreeNodesTest, FreeListEntryNamingALivePageIsDroppedAndTheNodeKept) {
  TGUID kept = ID(700), root = ID(701);
  ASSERT_EQ(Apply({{root, {}, "R"}, {kept, root, "zachowany"}})->Code(), 0);
  const std::vector<uint8_t> record = FTree->ReadNodeRecord(kept);
  uint32_t first = FTree->GetNodeDirEntry(kept).PageNumber;
  {
    TStorageUpdate update = FTree->BeginUpdate();
    update.FreePage(first);  // the damage: the list names the node's record page
    update.Commit();
  }
  ASSERT_EQ(Apply({{ID(702), root, "nowy"}})->Code(), 0);
  EXPECT_EQ(FTree->ReadNodeRecord(kept), record);
  EXPECT_EQ(Children(root), (std::vector<TGUID>{kept, ID(702)}));
  ASSERT_EQ(FHost.Damage.size(), 1u);
  EXPECT_NE(FHost.Damage[0].find("wolna strona " + std::to_string(first)), std::string::npos) << FHost.Damage[0];
  EXPECT_NE(FHost.Damage[0].find((FDir / "books.oxn").string()), std::string::npos) << FHost.Damage[0];
  const std::vector<uint32_t> free = FTree->DeletedPages();
  EXPECT_EQ(std::count(free.begin(), free.end(), first), 0);
  FTree->Save();
  Reopen();
  EXPECT_EQ(FTree->ReadNodeRecord(kept), record);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// A root-list entry that led to no node was skipped, and the other roots came back as if nothing were
// missing. It is damage, reported with the file and the page.
TEST_F(StorageTreeNodesTest, RootListEntryWithoutANodeIsReportedAsDamage) {
  TGUID a = ID(800), b = ID(801);
  ASSERT_EQ(Apply({{a, {}, "A"}, {b, {}, "B"}})->Code(), 0);
  {
    TStorageUpdate update = FTree->BeginUpdate();
    update.RemoveDirEntry(b);  // the damage: B stays in the root-node list
    update.Commit();
  }
  OXNMessagePtr reply = FTree->LoadRootNodes(OXNParams());
  EXPECT_EQ(reply->Code(), OXNReply::InternalError);
  EXPECT_NE(reply->ErrorDescription().find("(strona 258)"), std::string::npos) << reply->ErrorDescription();
  EXPECT_NE(reply->ErrorDescription().find(GUIDToString(b)), std::string::npos) << reply->ErrorDescription();
  EXPECT_THROW(FTree->RootNodes(), OXNException);
}

// A page file whose length does not hold the pages its boot page counts was opened: a huge count with a
// looped directory-leaf chain hung the look-ups, a count of 0x7FFFFFFF made the first save grow the file
// to 512 GiB, a file cut short failed only at its first read after accepting an update, and a file cut to
// 0 bytes opened as a new empty database. Each is refused at the open, naming the file and the lengths.
TEST_F(StorageTreeTest, AFileShorterThanItsBootPageCountIsRefusedAtTheOpen) {
  struct TCase {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
    std::vector<std::string> Texts;  // parts of the open's error
  };
  std::mt19937_64 rng(31);
  std::vector<TGUID> ids;
  for (int i = 0; i < 300; ++i) ids.push_back(GuidWithD1(uint32_t(rng()), rng));
  {
    auto tree = Open();
    AddNodes(*tree, ids);
    tree->Save();
  }
  const std::vector<uint8_t> good = FileBytes(".oxn");
  const uint32_t firstFree = PageAt(good, 0).Get<uint32_t>(kStoragePageHeaderSize + 16);
  ASSERT_GE(good.size(), size_t(firstFree) * kStoragePageSize);
  auto setCount = [](std::vector<uint8_t>& file, uint32_t count) {
    std::memcpy(file.data() + kStoragePageHeaderSize + 16, &count, 4);
  };
  const std::vector<TCase> cases = {
      {"huge count, looped leaf chain",
       [&](std::vector<uint8_t>& file) {
         setCount(file, 0xFFFFFFFFu);
         // The first root's leaf chains to itself.
         TStoragePage leaf = PageAt(file, 1);
         leaf.SetNextPage(1);
         std::memcpy(file.data() + kStoragePageSize, leaf.Bytes.data(), kStoragePageSize);
       },
       {"plik jest za krótki", "4294967295 stron"}},
      {"count 0x7FFFFFFF",
       [&](std::vector<uint8_t>& file) { setCount(file, 0x7FFFFFFFu); },
       {"plik jest za krótki", "2147483647 stron"}},
      {"cut short",
       [&](std::vector<uint8_t>& file) { file.resize(size_t(firstFree - 1) * kStoragePageSize); },
       {"plik jest za krótki", "(strona 0)"}},
      {"cut to 0 bytes", [&](std::vector<uint8_t>& file) { file.clear(); }, {"plik ma 0 bajtów", "(strona 0)"}},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> file = good;
    c.Damage(file);
    {
      std::ofstream out((FDir / "books.oxn").string(), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    try {
      auto tree = Open();
      FAIL() << c.Name << ": opened";
    } catch (const OXNException& e) {
      const std::string text = e.MessageHeader();
      EXPECT_EQ(text.rfind("TStorageTree.Create: database open error. ", 0), 0u) << c.Name << ": " << text;
      EXPECT_NE(text.find((FDir / "books.oxn").string()), std::string::npos) << c.Name << ": " << text;
      EXPECT_NE(text.find(std::to_string(file.size()) + " bajtów"), std::string::npos) << c.Name << ": " << text;
      for (const std::string& part : c.Texts) {
        EXPECT_NE(text.find(part), std::string::npos) << c.Name << ": " << text;
      }
    }
    // The damaged file is left as it was: never grown, never replaced by a new database.
    EXPECT_EQ(fs::file_size(FDir / "books.oxn"), file.size()) << c.Name;
  }
  // A database that does not exist is still created.
  fs::remove(FDir / "books.oxn");
  auto tree = Open();
  EXPECT_TRUE(tree->GetNewDatabase());
}

// SetSaveInterval(0) did not stop a save already waiting: the tick ignored the wake-up and an interval of
// 0 counted as due.
TEST_F(StorageTreeTest, SaveIntervalZeroStopsASaveAlreadyWaiting) {
  std::mt19937_64 rng(32);
  auto tree = Open();
  tree->SetSaveInterval(60000);  // the saver waits in its tick, the save far off
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  AddNodes(*tree, {GuidWithD1(1, rng)});
  ASSERT_GT(tree->DirtyPagesCount(), 0u);
  tree->SetSaveInterval(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_GT(tree->DirtyPagesCount(), 0u) << "saved after saving was stopped";
}

// Referrer lists and a record's Parent field were taken as stored: a damaged referrer list let a
// referenced node be deleted (leaving a reference to nothing), and a child whose Parent names another node
// went with the node whose list holds it (staying in the other node's list). Each is damage, reported to
// the host, and the update fails with nothing deleted.
TEST_F(StorageTreeNodesTest, DamagedReferrerListsAndParentFieldsFailTheDeletionAndAreReported) {
  const TGUID a = ID(900), b = ID(901), p = ID(902), c = ID(903), q = ID(904);
  struct TCase {
    const char* Name;
    std::function<void()> Damage;
    std::vector<TNodeSpec> Delete;
    std::string Text;  // part of the damage report
  };
  auto referrerListPage = [&] { return Header(b).ReferencingNodesPage; };
  const std::vector<TCase> cases = {
      {"referrer list emptied",
       [&] {
         const uint32_t page = referrerListPage();
         FTree->Save();
         FTree.reset();
         std::fstream f((FDir / "books.oxn").string(), std::ios::in | std::ios::out | std::ios::binary);
         TStoragePage image;
         f.seekg(std::streamoff(page) * kStoragePageSize);
         f.read(reinterpret_cast<char*>(image.Bytes.data()), kStoragePageSize);
         image.SetDataLen(0);
         f.seekp(std::streamoff(page) * kStoragePageSize);
         f.write(reinterpret_cast<const char*>(image.Bytes.data()), kStoragePageSize);
         f.close();
         Reopen();
       },
       {{b, {}, "B", {}, true}},
       "lista bez żadnego węzła"},
      {"referrer list names the deleted node itself",
       [&] {
         TStorageUpdate update = FTree->BeginUpdate();
         update.WriteGUIDList(referrerListPage(), {b});
         update.Commit();
       },
       {{b, {}, "B", {}, true}},
       "lista odwołań węzła " + GUIDToString(b) + " wymienia węzeł " + GUIDToString(b)},
      {"child's Parent names another node",
       [&] {
         uint32_t first = 0;
         std::vector<uint8_t> record = FTree->ReadNodeRecord(c, &first);
         TStoredNodeHeader header = TStoredNodeHeader::Read(record.data());
         header.Parent = q;
         header.Write(record.data());
         TStorageUpdate update = FTree->BeginUpdate();
         update.WriteRecord(first, record.data(), record.size());
         update.Commit();
       },
       {{p, {}, "P", {}, true}},
       "węzeł " + GUIDToString(c) + " stoi na liście dzieci węzła " + GUIDToString(p)},
  };
  auto fresh = [&] {
    FTree.reset();
    fs::remove(FDir / "books.oxn");
    fs::remove(FDir / "books.log");
    FHost.Held.clear();
    Reopen();
    ASSERT_EQ(Apply({{b, {}, "B"}, {a, {}, "A", {b}}, {p, {}, "P"}, {q, {}, "Q"}, {c, p, "C"}})->Code(), 0);
  };
  for (const TCase& k : cases) {
    fresh();
    k.Damage();
    FHost.Damage.clear();
    ASSERT_EQ(LockAll({a, b, p, q, c}), 0) << k.Name;
    auto reply = Apply(k.Delete);
    EXPECT_EQ(reply->Code(), OXNReply::UpdateFailed) << k.Name;
    for (const TGUID& id : {a, b, p, c}) EXPECT_TRUE(FTree->Exists(id)) << k.Name;
    ASSERT_EQ(FHost.Damage.size(), 1u) << k.Name;
    EXPECT_NE(FHost.Damage[0].find("jest uszkodzony"), std::string::npos) << k.Name << ": " << FHost.Damage[0];
    EXPECT_NE(FHost.Damage[0].find(k.Text), std::string::npos) << k.Name << ": " << FHost.Damage[0];
  }
  // A load that walks into the damaged child list replies with the damage's own text.
  fresh();
  cases[2].Damage();
  OXNParams params;
  params.AddInteger("ChildrenLevels", 1);
  OXNMessagePtr reply = FTree->LoadNodes({p}, params, false);
  EXPECT_EQ(reply->Code(), OXNReply::InternalError);
  EXPECT_NE(reply->ErrorDescription().find(cases[2].Text), std::string::npos) << reply->ErrorDescription();
  OXNParams path;
  path.AddAnsiString("Path", "P/C");
  reply = FTree->LoadNodesByPath(path);
  EXPECT_EQ(reply->Code(), OXNReply::InternalError);
  EXPECT_NE(reply->ErrorDescription().find(cases[2].Text), std::string::npos) << reply->ErrorDescription();
}

}  // namespace
}  // namespace kv
