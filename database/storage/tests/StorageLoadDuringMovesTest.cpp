// Loads of the page-file storage while another thread moves a node between two roots: each load reads
// its records as one commit left them, so a move is never reported as damage (a child list naming a node
// whose Parent field names another) and never makes the moved node vanish from a load of both roots.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/DataPacket.h"
#include "engine/OXNMessage.h"
#include "storage/StorageTree.h"
#include "storage/tests/StorageWorkload.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

using StorageWorkload::Apply;
using StorageWorkload::NodeID;

TEST(StorageLoadDuringMovesTest, AMoveCommittedDuringALoadIsNeverSeenAsDamage) {
  const fs::path dir = fs::temp_directory_path() / ("kv-storage-moves-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    TStorageTree tree("moves", (dir / "moves.oxn").string());
    tree.SetSaveInterval(0);
    // Roots 1 (key "k1") and 2 ("k2"); node 3 ("k3") under 1 with children 30 and 31, moved back and
    // forth between the roots.
    Apply(tree, {{1, 0}, {2, 0}, {3, 1}, {30, 3}, {31, 3}});
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    constexpr int kMoves = 1500;
    std::atomic<bool> moving{true};
    std::thread mover([&] {
      for (int i = 0; i < kMoves && !::testing::Test::HasFatalFailure(); ++i) Apply(tree, {{3, i % 2 == 0 ? 2u : 1u}});
      moving = false;
    });
    int loads = 0, failures = 0;
    std::string first;
    auto fail = [&](const std::string& what) {
      if (failures++ == 0) first = what;
    };
    TPathRequest path;
    path.Path = "k1/k3";
    path.LoadAllChildren = true;
    while (moving.load()) {
      ++loads;
      try {
        // Both roots with every level below: node 3 and its children stand under one of them.
        TLoadResult all = tree.ReadNodes({NodeID(1), NodeID(2)}, TLoadOptions{-1, false, false});
        if (all.Nodes->NodesCount() != 5) fail("a load of both roots held " + std::to_string(all.Nodes->NodesCount()) + " nodes");
      } catch (const EStorageError& e) {
        fail(e.Text());
      }
      try {
        // The path through root 1: found, or not found while node 3 stands under root 2.
        tree.ReadNodesByPath(path);
      } catch (const EStorageError& e) {
        if (e.Code() != OXNReply::NodeNotFound) fail(e.Text());
      }
    }
    mover.join();
    EXPECT_EQ(failures, 0) << "of " << loads << " loads; the first: " << first;
    EXPECT_GT(loads, 10);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kv
