// The list workspaces' test fixture: a running engine with the domain and the archive classes registered,
// the domain fixture's books (a firm, a tax office, an owner; no documents) opened in a node cache, the
// workspaces' fake services and the fake list windows installed, and helpers that store nodes.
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
#include "lists/tests/FakeListWindows.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "reports/model/ArchiveNodes.h"
#include "workspaces/tests/FakeServices.h"

namespace kv::test {

class ListSpacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FEngine = std::make_unique<TEngineScope>();
    RegisterDBTypes(nullptr);
    RegisterArchiveNodeClasses();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    FDir = std::filesystem::temp_directory_path() /
           ("kv-lists-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    TDomainFixtureOptions options;
    options.Documents = 0;
    WriteDomainFixture((FDir / "books.oxn").string(), options);
    FTree = std::make_unique<TServerDBTree>(FDir.string());
    FTree->OpenLocalDatabase((FDir / "books.oxn").string());
  }

  void TearDown() override {
    FTree.reset();
    std::filesystem::remove_all(FDir);
    FEngine.reset();
    EXPECT_EQ(EngineLeakReport(), "");
  }

  TFakeListWindows& Windows() { return FWindows.Windows; }
  TNode* Node(const TGUID& id) { return FTree->GetNode(id, false, false); }
  TNode& Firm() { return *Node(DomainFixtureID(1)); }
  // The root section of that key, made (and applied) when missing.
  TNode& RootSection(const std::string& key, const OXNClass& cls) { return *FTree->GetRootSectionNode(key, &cls); }

  // A node of class C stored under Parent, filled by Fill: the node cache's stored node.
  template <class C, class F>
  C& Stored(TNode& parent, F fill) {
    std::unique_ptr<TNodeSet> set = TNodeSet::CreateChildren(FTree.get(), &parent);
    C* node = TNode::New<C>(*set, nullptr, "n" + std::to_string(++FKeys), &parent);
    fill(*node);
    const TGUID id = node->ID();
    set->ApplyUpdates(true);
    return dynamic_cast<C&>(*Node(id));
  }

  int FKeys = 0;
  std::unique_ptr<TEngineScope> FEngine;
  std::filesystem::path FDir;
  std::unique_ptr<TServerDBTree> FTree;
  TFakeServicesScope FServices;
  TFakeListWindowsScope FWindows;
};

}  // namespace kv::test
