// The kept record pages (TRecordPages) and the look-ups of the storage that go through them: a look-up
// never answers with a page the directory no longer gives, whether the node went in a committed update,
// in the update in progress or in a discarded one, or came back under the same ID in a new record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <unordered_map>

#include "engine/DataPacket.h"
#include "engine/OXNExcept.h"
#include "engine/OXNMessage.h"
#include "storage/StorageRecordPages.h"
#include "storage/StorageTree.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

TGUID PageID(uint32_t n) {
  TGUID id;
  id.D1 = n * 0x9E3779B1u + 11;
  id.D2 = uint16_t(n);
  id.D4[7] = 0x7A;
  return id;
}

// Against a map of what was put and erased: a kept ID answers its last page or 0 (a full shard is emptied),
// never another page; an erased one answers 0.
TEST(TRecordPagesTest, AnswersTheLastPagePutOrNothing) {
  TRecordPages pages;
  std::unordered_map<TGUID, uint32_t> model;
  std::mt19937 rng(5);
  size_t kept = 0;
  for (int step = 0; step < 400000; ++step) {
    const TGUID id = PageID(rng() % 150000);
    const uint32_t op = rng() % 10;
    if (op < 6) {
      const uint32_t page = 259 + rng() % 1000000;
      pages.Put(id, page);
      model[id] = page;
    } else if (op < 8) {
      pages.Erase(id);
      model.erase(id);
    }
    const uint32_t found = pages.Find(id);
    const auto it = model.find(id);
    if (it == model.end()) {
      ASSERT_EQ(found, 0u) << step;
    } else {
      ASSERT_TRUE(found == 0 || found == it->second) << step;
      kept += found != 0;
    }
  }
  EXPECT_GT(kept, 100000u) << "the pages put are mostly kept";
  pages.Clear();
  for (const auto& [id, page] : model) ASSERT_EQ(pages.Find(id), 0u);
}

class StorageRecordPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() /
           ("kv-storage-record-pages-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    FTree = std::make_unique<TStorageTree>("books", (FDir / "books.oxn").string());
    FTree->SetSaveInterval(0);
  }
  void TearDown() override {
    FTree.reset();
    fs::remove_all(FDir);
  }

  // Adds, changes (Text) or deletes nodes under no parent; the existing ones are locked first.
  TUpdateResult Apply(const std::vector<TGUID>& ids, const std::string& text, bool deleted = false) {
    std::vector<TVID> locks;
    TDataPacket packet;
    for (const TGUID& id : ids) {
      if (FTree->Exists(id)) locks.push_back(TVID{id, Version(id)});
      packet.BeginNode(id, "k");
      reinterpret_cast<uint8_t*>(packet.GetCurrentNode())[offsetof(OXNNodeHeader, Deleted)] = deleted ? 1 : 0;
      packet.WriteAnsiString("Opis", text);
      packet.EndNode();
    }
    if (!locks.empty() && !FTree->LockNodes(locks).Granted()) throw std::runtime_error("not locked");
    return FTree->ApplyUpdate(packet, TUpdateOptions{true, false});
  }
  uint32_t Version(const TGUID& id) { return TStoredNodeHeader::Read(FTree->ReadNodeRecord(id).data()).Version; }
  std::string Text(const TGUID& id) {
    TDataPacket packet;
    packet.BeginNode(FTree->ReadNodeRecord(id), false, true);
    packet.EndNode();
    packet.OpenFirstNode();
    bool found = false;
    return packet.ReadAnsiString("Opis", found);
  }
  bool ExistsOnAnotherThread(const TGUID& id) {
    return std::async(std::launch::async, [&] { return FTree->Exists(id); }).get();
  }

  fs::path FDir;
  std::unique_ptr<TStorageTree> FTree;
};

TEST_F(StorageRecordPagesTest, ADeletedNodeIsGoneAndComesBackInItsNewRecord) {
  const TGUID a = PageID(1), b = PageID(2);
  ASSERT_TRUE(Apply({a, b}, std::string(600, 'a')).Applied);  // a record of three pages
  const uint32_t first = FTree->GetNodeDirEntry(a).PageNumber;
  ASSERT_EQ(Text(a), std::string(600, 'a'));  // looked up, so kept
  ASSERT_TRUE(Apply({a}, "", true).Applied);
  EXPECT_FALSE(FTree->Exists(a));
  EXPECT_THROW(FTree->ReadNodeRecord(a), OXNNodeNotFoundException);
  EXPECT_EQ(FTree->LockNodes({TVID{a, 1}}).Unknown, std::vector<TGUID>{a});
  // The freed pages go to the next records written: c's takes a's old first page, and a comes back
  // elsewhere.
  const TGUID c = PageID(5);
  ASSERT_TRUE(Apply({c}, std::string(600, 'c')).Applied);
  ASSERT_TRUE(Apply({b}, std::string(900, 'b')).Applied);
  ASSERT_TRUE(Apply({a}, "nowy").Applied);
  EXPECT_NE(FTree->GetNodeDirEntry(a).PageNumber, first);
  EXPECT_EQ(Text(a), "nowy");
  EXPECT_EQ(Version(a), 1u);
  EXPECT_EQ(Text(b), std::string(900, 'b'));
  EXPECT_EQ(Text(c), std::string(600, 'c'));
}

TEST_F(StorageRecordPagesTest, TheUpdateInProgressSeesItsOwnRemovalsAndOthersTheCommittedDirectory) {
  const TGUID a = PageID(3), b = PageID(4);
  ASSERT_TRUE(Apply({a, b}, "x").Applied);
  ASSERT_TRUE(FTree->Exists(a));  // kept
  for (bool commit : {false, true}) {
    TStorageUpdate update = FTree->BeginUpdate();
    EXPECT_TRUE(FTree->Exists(a));  // the update has not changed the directory yet
    update.RemoveDirEntry(a);
    EXPECT_FALSE(FTree->Exists(a)) << commit;
    EXPECT_TRUE(FTree->Exists(b)) << commit;
    EXPECT_TRUE(ExistsOnAnotherThread(a)) << commit << ": not committed";
    if (commit) {
      update.Commit();
    } else {
      update.Discard();
    }
    EXPECT_EQ(FTree->Exists(a), !commit);
    EXPECT_EQ(ExistsOnAnotherThread(a), !commit);
  }
}

// A lock checks the version kept from the last lock or update, exactly as reading the record would.
TEST_F(StorageRecordPagesTest, ALockKnowsTheVersionEveryUpdateWrites) {
  const TGUID v = PageID(6);
  {
    TDataPacket packet;
    packet.BeginNode(v, "v");
    reinterpret_cast<uint8_t*>(packet.GetCurrentNode())[offsetof(OXNNodeHeader, VersionAware)] = 1;
    packet.WriteAnsiString("Opis", "1");
    packet.EndNode();
    ASSERT_TRUE(FTree->ApplyUpdate(packet, TUpdateOptions{}).Applied);
  }
  for (uint32_t version = 1; version <= 3; ++version) {
    EXPECT_TRUE(FTree->LockNodes({TVID{v, version}}).Granted()) << version;
    EXPECT_EQ(FTree->LockNodes({TVID{v, version + 1}}).Changed.size(), 1u) << version;
    TDataPacket packet;
    packet.BeginNode(FTree->ReadNodeRecord(v), false, true);  // the stored record again, version-aware
    packet.EndNode();
    ASSERT_TRUE(FTree->ApplyUpdate(packet, TUpdateOptions{true, false}).Applied) << version;
    EXPECT_EQ(Version(v), version + 1);
    EXPECT_EQ(FTree->LockNodes({TVID{v, version}}).Changed.size(), 1u) << version << ": the old version";
  }
}

// A record page rewritten so that a read finds it damaged (another node's record, a record too short to
// name its node, lengths that disagree) makes the next lock fail as a read does, though the lock knew
// the record's version before.
TEST_F(StorageRecordPagesTest, ALockOfARecordRewrittenDamagedFailsAsAReadDoes) {
  const TGUID a = PageID(7), other = PageID(8);
  struct TCase {
    const char* Name;
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> Rewrite;  // a's record into what is written
  };
  const std::vector<TCase> cases = {
      {"another node's record",
       [&](std::vector<uint8_t>) { return FTree->ReadNodeRecord(other); }},
      {"too short to name a node", [](std::vector<uint8_t> record) { record.resize(10); return record; }},
      {"lengths that disagree",
       [](std::vector<uint8_t> record) {
         TStoredNodeHeader header = TStoredNodeHeader::Read(record.data());
         ++header.DataLen;
         header.Write(record.data());
         return record;
       }},
  };
  for (const TCase& c : cases) {
    FTree.reset();
    fs::remove(FDir / "books.oxn");
    fs::remove(FDir / "books.log");
    FTree = std::make_unique<TStorageTree>("books", (FDir / "books.oxn").string());
    FTree->SetSaveInterval(0);
    ASSERT_TRUE(Apply({a, other}, "x").Applied) << c.Name;
    ASSERT_TRUE(FTree->LockNodes({TVID{a, 1}}).Granted()) << c.Name;  // the version kept
    uint32_t first = 0;
    const std::vector<uint8_t> written = c.Rewrite(FTree->ReadNodeRecord(a, &first));
    {
      TStorageUpdate update = FTree->BeginUpdate();
      update.WriteRecord(first, written.data(), written.size());
      update.Commit();
    }
    EXPECT_ANY_THROW(FTree->ReadNodeRecord(a)) << c.Name;
    try {
      FTree->LockNodes({TVID{a, 1}});
      ADD_FAILURE() << c.Name << ": locked";
    } catch (const EStorageError& e) {
      EXPECT_EQ(e.Code(), OXNReply::LockFailed) << c.Name;
    }
  }
}

}  // namespace
}  // namespace kv
