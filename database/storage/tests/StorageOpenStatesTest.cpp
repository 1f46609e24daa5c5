// What the open of a database does with each state its two files can be found in: a log left beside no
// page file, a page file whose checkpoint mark is damaged, torn or near the largest salt, a page file
// that lost its checkpoint's pages beside a log that lost its later frames, an older page file beside a
// newer log, and the files of two databases put together. Every open either gives the state of every save
// acknowledged before, or is refused naming the files, leaving every file byte for byte as it found it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/Warnings.h"
#include "storage/StorageIO.h"
#include "storage/StorageTree.h"
#include "storage/VXFiles.h"
#include "storage/tests/StorageCheck.h"
#include "storage/tests/StorageWorkload.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

using StorageWorkload::Apply;
using StorageWorkload::Digest;
using TBytes = std::vector<uint8_t>;

// What the open must do: give State (a Digest), or, when State is empty, be refused with every one of
// Refusal in its text.
struct TExpected {
  std::string State;
  std::vector<std::string> Refusal = {};
};

class StorageOpenStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("kv-storage-states-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Clear();
  }
  void TearDown() override { fs::remove_all(FDir); }
  void Clear() {
    fs::remove_all(FDir);
    fs::create_directories(FDir / "other");
  }

  std::string PageFile() const { return (FDir / "books.oxn").string(); }
  std::string LogFile() const { return (FDir / "books.log").string(); }

  // The database, its saves kept in the log as frames until a checkpoint is asked for.
  std::unique_ptr<TStorageTree> Open(IStorageIO* io = nullptr, const fs::path& dir = {}) {
    auto tree = std::make_unique<TStorageTree>("books", ((dir.empty() ? FDir : dir) / "books.oxn").string(),
                                               nullptr, io);
    tree->SetSaveInterval(0);
    tree->SetCheckpointBytes(uint64_t(1) << 30);
    return tree;
  }
  // Nodes First to Last, one update and one save each, with a BLOB of Blob bytes (a record over several
  // pages): Root is a root node, the others its children. The state after the last save.
  static std::string SaveNodes(TStorageTree& tree, uint32_t first, uint32_t last, size_t blob = 300,
                               uint32_t root = 1) {
    for (uint32_t n = first; n <= last; ++n) {
      Apply(tree, {{n, n == root ? 0 : root, {}, false, blob}});
      tree.Save();
    }
    return Digest(tree);
  }
  // The process dies: nothing more reaches the files (the close's checkpoint neither).
  static void Crash(std::unique_ptr<TStorageTree>& tree, TFaultStorageIO& io) {
    io.CrashAfterWrites(io.Writes());
    tree.reset();
  }

  TBytes Bytes(const std::string& name) const {
    std::ifstream in(name, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
  }
  static void Write(const std::string& name, const TBytes& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Every file of the folder with its bytes.
  std::map<std::string, TBytes> Snapshot() const {
    std::map<std::string, TBytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(FDir))
      if (entry.is_regular_file()) files[entry.path().string()] = Bytes(entry.path().string());
    return files;
  }
  // The boot page's mark: salt and frames set, its check value and the rest left as they were (a
  // damaged mark), or with Sealed its check value made to match (a sound mark).
  static void SetMark(TBytes& pageFile, uint64_t salt, uint32_t frames, bool sealed = false) {
    std::memcpy(pageFile.data() + 32, &salt, 8);
    std::memcpy(pageFile.data() + 40, &frames, 4);
    if (!sealed) return;
    const uint64_t check = LogChecksum(pageFile.data() + 32, 20);
    std::memcpy(pageFile.data() + 52, &check, 8);
  }
  static uint64_t MarkSalt(const TBytes& pageFile) {
    uint64_t salt;
    std::memcpy(&salt, pageFile.data() + 32, 8);
    return salt;
  }
  // Where frame Index (0-based) of the pending log begins.
  uint64_t FrameStart(size_t index) const {
    TLogFile log(LogFile());
    EXPECT_GT(log.FrameCount(), index);
    return log.FrameCount() > index ? log.FrameOffset(index) - kLogFrameHeaderSize : 0;
  }

  // Eight saves checkpointed (the mark names their generation with 8 frames), five more in the next
  // generation, pending; then the mark's salt is made the pending generation's and its count Frames, its
  // check value left as it was.
  TExpected MarkNamingThePendingGeneration(uint32_t frames) {
    TFaultStorageIO io;
    auto tree = Open(&io);
    SaveNodes(*tree, 1, 8);
    tree->Checkpoint();
    SaveNodes(*tree, 9, 13);
    Crash(tree, io);
    TBytes pageFile = Bytes(PageFile());
    SetMark(pageFile, TLogFile(LogFile()).GenerationSalt(), frames);
    Write(PageFile(), pageFile);
    return TExpected{"", {PageFile(), "(strona 0)"}};
  }
  // Nine saves of large records in one generation, checkpointed; then the page file keeps only the
  // checkpoint's boot page (its other pages lost, the file as long as before it or, with Extended, as
  // after it) and the log loses its frames from the fourth on. Neither file holds the saves of those
  // frames any more.
  TExpected DoubleFault(bool extended) {
    TFaultStorageIO io;
    auto tree = Open(&io);
    SaveNodes(*tree, 1, 3, 8000);
    tree->Checkpoint();
    SaveNodes(*tree, 4, 12, 8000);
    TBytes before = Bytes(PageFile()), log = Bytes(LogFile());
    tree->Checkpoint();
    const TBytes after = Bytes(PageFile());
    Crash(tree, io);
    EXPECT_LT(before.size(), after.size()) << "the checkpoint grew the page file";
    std::copy(after.begin(), after.begin() + kStoragePageSize, before.begin());
    if (extended) before.resize(after.size(), 0);
    Write(PageFile(), before);
    Write(LogFile(), log);
    log.resize(FrameStart(3));
    Write(LogFile(), log);
    return TExpected{"", {PageFile(), LogFile()}};
  }

  fs::path FDir;
};

TEST_F(StorageOpenStatesTest, EveryOpenRecoversEveryAcknowledgedSaveOrIsRefusedLeavingTheFilesAsTheyWere) {
  struct TCase {
    const char* What;
    std::function<TExpected()> Prepare;  // builds the files in FDir
  };
  const std::vector<TCase> cases = {
      {"a crash with frames pending beside the checkpoint they began from",
       [&] {
         TFaultStorageIO io;
         auto tree = Open(&io);
         SaveNodes(*tree, 1, 3);
         tree->Checkpoint();
         const std::string state = SaveNodes(*tree, 4, 6);
         Crash(tree, io);
         return TExpected{state};
       }},
      {"a pending log of a database deleted by hand, beside no page file: the new database sets it aside",
       [&] {
         {
           TFaultStorageIO io;
           auto tree = Open(&io);
           SaveNodes(*tree, 1, 5);
           Crash(tree, io);
         }
         fs::remove(PageFile());
         const TBytes stray = Bytes(LogFile());
         std::vector<std::string> warnings;
         auto handler = InstallWarningHandler([&](const std::string& text) { warnings.push_back(text); });
         TFaultStorageIO io;
         auto tree = Open(&io);
         EXPECT_TRUE(tree->GetNewDatabase());
         EXPECT_TRUE(Bytes(LogFile() + ".1") == stray) << "the stray log is kept, under a name of its own";
         EXPECT_EQ(warnings.size(), 1u);
         for (const std::string& text : warnings) EXPECT_NE(text.find(LogFile() + ".1"), std::string::npos) << text;
         const std::string state = SaveNodes(*tree, 101, 103, 900, 101);
         Crash(tree, io);
         return TExpected{state};
       }},
      {"a pending checked transaction of another database beside no page file",
       [&] {
         {
           TFaultStorageIO io;
           auto tree = Open(&io);
           tree->SetCheckpointBytes(0);
           SaveNodes(*tree, 1, 2);
           Apply(*tree, {{3, 1, {}, false, 2000}});
           io.CrashAfterWrites(io.Writes() + 2);  // its images and header written, the sync never returned
           EXPECT_THROW(tree->Save(), EStorageIOError);
           tree.reset();
         }
         fs::remove(PageFile());
         TFaultStorageIO io;
         auto tree = Open(&io);
         const std::string state = Digest(*tree);
         Crash(tree, io);
         return TExpected{state};
       }},
      {"a damaged log beside no page file",
       [&] {
         Write(LogFile(), {1, 0, 5, 0, 0, 0});
         auto tree = Open();
         return TExpected{SaveNodes(*tree, 1, 2)};
       }},
      {"a mark naming the pending generation with more frames than the log holds",
       [&] { return MarkNamingThePendingGeneration(9); }},
      {"a mark torn inside its bytes: the pending generation's salt, the count of the one before",
       [&] { return MarkNamingThePendingGeneration(8); }},
      {"a mark one below the largest salt: the last generation takes it, the saves after it are checked",
       [&] {
         {
           auto tree = Open();
           SaveNodes(*tree, 1, 2);
         }
         TBytes pageFile = Bytes(PageFile());
         SetMark(pageFile, UINT64_MAX - 1, 0, true);
         Write(PageFile(), pageFile);
         {
           TFaultStorageIO io;
           auto tree = Open(&io);
           SaveNodes(*tree, 3, 5);
           Crash(tree, io);
         }
         TFaultStorageIO io;
         auto tree = Open(&io);
         const std::string state = SaveNodes(*tree, 6, 7);
         Crash(tree, io);
         EXPECT_EQ(MarkSalt(Bytes(PageFile())), UINT64_MAX);
         return TExpected{state};
       }},
      {"the files of the version whose mark had no identity nor check value, and whose log no base",
       [&] {
         TFaultStorageIO io;
         auto tree = Open(&io);
         SaveNodes(*tree, 1, 8);
         tree->Checkpoint();
         const std::string state = SaveNodes(*tree, 9, 13);
         Crash(tree, io);
         TBytes pageFile = Bytes(PageFile()), log = Bytes(LogFile());
         std::fill(pageFile.begin() + 44, pageFile.begin() + 60, 0);
         Write(PageFile(), pageFile);
         // A log of form 3: a 14-byte header, the salt and no base, the frames from 14.
         TBytes formThree = {3, 0, 0, 0, 0, 0};
         formThree.insert(formThree.end(), log.begin() + 6, log.begin() + 14);
         formThree.insert(formThree.end(), log.begin() + 42, log.end());
         Write(LogFile(), formThree);
         return TExpected{state};
       }},
      {"the checkpoint's boot page without its other pages, beside the log cut at its fourth frame",
       [&] { return DoubleFault(false); }},
      {"the same with the page file extended to the checkpoint's length", [&] { return DoubleFault(true); }},
      {"an older page file (a copy of an earlier checkpoint) beside a newer log",
       [&] {
         TFaultStorageIO io;
         auto tree = Open(&io);
         SaveNodes(*tree, 1, 3);
         tree->Checkpoint();
         const TBytes older = Bytes(PageFile());
         SaveNodes(*tree, 4, 6);
         tree->Checkpoint();
         SaveNodes(*tree, 7, 9);
         Crash(tree, io);
         Write(PageFile(), older);
         return TExpected{"", {PageFile(), LogFile(), "nie zostały zapisane razem"}};
       }},
      {"the page file of one database beside the pending log of another",
       [&] {
         {
           TFaultStorageIO io;
           auto tree = Open(&io, FDir / "other");
           SaveNodes(*tree, 1, 4);
           Crash(tree, io);
         }
         {
           auto tree = Open();
           SaveNodes(*tree, 1, 4);
         }
         fs::rename(FDir / "other" / "books.log", LogFile());
         return TExpected{"", {PageFile(), LogFile(), "nie należą do jednej bazy danych"}};
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Clear();
    TExpected expected;
    try {
      expected = c.Prepare();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the files could not be made: " << e.what();
      continue;
    }
    const auto before = Snapshot();
    std::string state, error;
    try {
      auto tree = Open();
      state = Digest(*tree);
    } catch (const OXNException& e) {
      error = e.MessageHeader();
    }
    if (!expected.State.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(state, expected.State) << "not the state of the saves acknowledged";
      EXPECT_EQ(StorageCheck::CheckPageOwnership(PageFile()), "");
      continue;
    }
    EXPECT_NE(error, "") << "opened, holding\n" << state;
    for (const std::string& part : expected.Refusal) EXPECT_NE(error.find(part), std::string::npos) << error;
    EXPECT_TRUE(Snapshot() == before) << "a refused open changed the files";
  }
}

// A save in the checked form over a log committed in the framed form (the checkpoint bound set to 0 after a
// checkpoint, or no salt left once the generation that took the largest one is checkpointed) writes its
// data at offset 14, inside the 42-byte framed header. Killed after any write of that save, the files open
// with every save acknowledged (and the one cut off, or not), and the saves after the open keep the salts
// growing: a new generation takes one above the log's last, or none begins once the largest is taken.
TEST_F(StorageOpenStatesTest, ACheckedSaveOverACommittedFramedLogKilledAfterAnyWriteOpensWithItsSaves) {
  for (const bool noSaltLeft : {false, true}) {
    SCOPED_TRACE(noSaltLeft ? "no salt left" : "the checkpoint bound set to 0");
    bool completed = false;
    for (int64_t writes = 0; !completed && writes < 40; ++writes) {
      SCOPED_TRACE("killed after write " + std::to_string(writes) + " of the save");
      Clear();
      if (noSaltLeft) {
        Open().reset();
        TBytes pageFile = Bytes(PageFile());
        SetMark(pageFile, UINT64_MAX - 1, 0, true);
        Write(PageFile(), pageFile);
      }
      TFaultStorageIO io;
      auto tree = Open(&io);
      const std::string acknowledged = SaveNodes(*tree, 1, 3);
      tree->Checkpoint();
      const TBytes framed = Bytes(LogFile());
      ASSERT_GE(framed.size(), kFramedLogHeaderSize);
      ASSERT_EQ(framed[0], 4);
      ASSERT_EQ(framed[1], 1) << "the log is committed in the framed form";
      uint64_t salt;
      std::memcpy(&salt, framed.data() + 6, 8);
      if (!noSaltLeft) tree->SetCheckpointBytes(0);
      Apply(*tree, {{4, 1, {}, false, 300}});
      io.CrashAfterWrites(io.Writes() + writes);
      try {
        tree->Save();
        completed = true;
      } catch (const EStorageIOError&) {
      }
      if (completed) {
        ASSERT_EQ(Bytes(LogFile())[0], 2) << "the save took the checked form";
      }
      const std::string cutOff = Digest(*tree);
      Crash(tree, io);
      std::string state, error;
      try {
        tree = Open();
        state = Digest(*tree);
      } catch (const OXNException& e) {
        error = e.MessageHeader();
      }
      EXPECT_EQ(error, "");
      if (!error.empty()) continue;
      EXPECT_TRUE(state == cutOff || (state == acknowledged && !completed)) << state;
      EXPECT_EQ(StorageCheck::CheckPageOwnership(PageFile()), "");
      // The next save: a generation whose salt lies above the log's last, or, with none left, the checked
      // form again.
      Apply(*tree, {{5, 1}});
      tree->Save();
      const TBytes log = Bytes(LogFile());
      ASSERT_GE(log.size(), kCheckedLogHeaderSize);
      uint64_t next;
      std::memcpy(&next, log.data() + 6, 8);
      if (noSaltLeft) {
        EXPECT_EQ(log[0], 2);
        EXPECT_EQ(MarkSalt(Bytes(PageFile())), UINT64_MAX);
      } else {
        EXPECT_EQ(log[0], 4);
        EXPECT_GT(next, salt);
      }
      const std::string saved = Digest(*tree);
      tree.reset();
      EXPECT_EQ(Digest(*Open()), saved);
    }
    EXPECT_TRUE(completed);
  }
}

}  // namespace
}  // namespace kv
