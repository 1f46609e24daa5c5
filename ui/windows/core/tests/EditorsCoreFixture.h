// The fixture of the editor windows' core tests: a running engine with the domain registered, the domain
// fixture's books (a firm, a tax office, an owner, two years of months; no documents) opened in a node
// cache whose applies can be refused from below the tree, and a helper that stores nodes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "domain/KV3DBClasses.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"
#include "engine/Node.h"
#include "engine/OXNFailures.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"

namespace kv::test {

// A node cache whose applies the storage below it refuses while Fail is set.
class TRefusingTree : public TServerDBTree {
 public:
  using TServerDBTree::TServerDBTree;
  bool Fail = false;
  bool Referenced = false;  // the refusal names the node as referenced by others
  TGUID RefusedID;
  OXNMessage* XApplyUpdates(TDataPacket& packet, bool unlock) override {
    if (Fail) {
      OXNUpdateFailedException e("TBaseDBTree.ApplyUpdates");
      if (Referenced) e.NodesToDeleteReferenced().Add(RefusedID);
      throw e;
    }
    return TServerDBTree::XApplyUpdates(packet, unlock);
  }
};

class EditorsCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FEngine = std::make_unique<TEngineScope>();
    RegisterDBTypes(nullptr);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    FDir = std::filesystem::temp_directory_path() /
           ("kv-editors-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    TDomainFixtureOptions options;
    options.Documents = 0;
    WriteDomainFixture((FDir / "books.oxn").string(), options);
    FTree = std::make_unique<TRefusingTree>(FDir.string());
    FTree->OpenLocalDatabase((FDir / "books.oxn").string());
  }

  void TearDown() override {
    FTree.reset();
    std::filesystem::remove_all(FDir);
    FEngine.reset();
    EXPECT_EQ(EngineLeakReport(), "");
  }

  TNode* Node(const TGUID& id) { return FTree->GetNode(id, false, false); }

  // A node of class C stored under Parent (nullptr: a root) with the key (empty: a numbered one), filled by
  // Fill: its ID.
  template <class C, class F>
  TGUID Stored(TNode* parent, F fill, std::string key = {}) {
    std::unique_ptr<TNodeSet> set =
        parent ? TNodeSet::CreateChildren(FTree.get(), parent) : TNodeSet::CreateRoots(FTree.get());
    if (key.empty()) key = "n" + std::to_string(++FKeys);
    C* node = TNode::New<C>(*set, nullptr, key, parent);
    fill(*node);
    const TGUID id = node->ID();
    set->ApplyUpdates(true);
    return id;
  }

  int FKeys = 0;
  std::unique_ptr<TEngineScope> FEngine;
  std::filesystem::path FDir;
  std::unique_ptr<TRefusingTree> FTree;
};

}  // namespace kv::test
