// The domain tests' fixture: a running engine with the domain registered, the domain fixture's page file
// (a firm, an owner, two years, twelve months, Documents documents) opened in a node cache, and helpers to
// make and apply nodes through a node set.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "domain/KV3DBClasses.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/Node.h"
#include "engine/OXNClassInfo.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"

namespace kv::test {

// A property of a class, the key it is stored under and a value to store.
struct TKeyCase {
  const OXNClass& (*Class)();
  const char* Property;
  const char* Key;
  Variant Value;
};

// The written record of a node, opened.
inline void Record(TNode& node, TDataPacket& packet) {
  packet.BeginNode(node.ID(), node.Key());
  node.SaveFields(packet, false, false, true);
  node.SaveExtraData(packet, false);
  packet.EndNode();
  packet.OpenFirstNode();
}

class DomainTest : public ::testing::Test {
 protected:
  static constexpr int kDocuments = 120;

  void SetUp() override {
    FEngine = std::make_unique<TEngineScope>();
    RegisterDBTypes(nullptr);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    FDir = std::filesystem::temp_directory_path() / ("kv-domain-" + std::to_string(::getpid()) + "-" +
                                                     info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    FPath = (FDir / "books.oxn").string();
    TDomainFixtureOptions options;
    options.Documents = kDocuments;
    FFigures = WriteDomainFixture(FPath, options);
    OpenTree();
  }

  void TearDown() override {
    FTree.reset();
    std::filesystem::remove_all(FDir);
    FEngine.reset();
    EXPECT_EQ(EngineLeakReport(), "");
  }

  void OpenTree() {
    FTree = std::make_unique<TServerDBTree>(FDir.string());
    FTree->OpenLocalDatabase(FPath);
  }
  // Closes the node cache and opens the page file again: every node is read back from its record.
  void ReopenTree() {
    FTree.reset();
    OpenTree();
  }

  TNode* Node(uint32_t fixtureID) { return FTree->GetNode(DomainFixtureID(fixtureID), false, false); }
  template <class C>
  C& As(uint32_t fixtureID) {
    auto* node = dynamic_cast<C*>(Node(fixtureID));
    if (node == nullptr) throw std::runtime_error("fixture node of another class");
    return *node;
  }
  // A node set over the children of Parent, in which tests make and edit nodes.
  std::unique_ptr<TNodeSet> ChildrenOf(TNode& parent) { return TNodeSet::CreateChildren(FTree.get(), &parent); }

  // A node of class C made under Parent (a stored node; nullptr: a root), filled by Fill, applied: the
  // node cache's stored node.
  template <class C, class F>
  C& Stored(TNode* parent, const std::string& key, F fill) {
    std::unique_ptr<TNodeSet> set =
        parent ? TNodeSet::CreateChildren(FTree.get(), parent) : TNodeSet::CreateRoots(FTree.get());
    C* node = TNode::New<C>(*set, nullptr, key, parent);
    fill(*node);
    const TGUID id = node->ID();
    set->ApplyUpdates(true);
    return dynamic_cast<C&>(*FTree->GetNode(id, false, false));
  }
  template <class C>
  C& Stored(TNode* parent, const std::string& key) {
    return Stored<C>(parent, key, [](C&) {});
  }

  // Each case's property, set on a new root node of its class, is written under its key, and reads back the
  // same text after the page file is closed and opened again.
  void ExpectStoredUnderKeysAndReadBack(std::span<const TKeyCase> cases) {
    std::unique_ptr<TNodeSet> roots = TNodeSet::CreateRoots(FTree.get());
    std::vector<std::pair<TGUID, std::string>> expected;  // per case: the node and the text written
    for (const TKeyCase& c : cases) {
      SCOPED_TRACE(c.Class().ClassName() + "." + c.Property);
      TNode* node = TNode::Create(c.Class(), *roots, nullptr, c.Property, nullptr);
      node->SetFieldValue(c.Property, c.Value);
      TDataPacket packet;
      Record(*node, packet);
      EXPECT_TRUE(packet.FieldExists(c.Key)) << "not under " << c.Key;
      EXPECT_EQ(node->DBClassInfo().GetFieldDef(c.Property)->StorageKey(), c.Key);
      expected.emplace_back(node->ID(), node->GetAsAnsiString(c.Property));
    }
    roots->ApplyUpdates(true);
    roots.reset();
    ReopenTree();
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].Class().ClassName() + "." + cases[i].Property);
      TNode* node = FTree->GetNode(expected[i].first, false, false);
      EXPECT_EQ(node->GetAsAnsiString(cases[i].Property), expected[i].second);
    }
  }

  std::unique_ptr<TEngineScope> FEngine;
  std::filesystem::path FDir;
  std::string FPath;
  TDomainFixtureFigures FFigures;
  std::unique_ptr<TServerDBTree> FTree;
};

// Registered categories and windows, as the catalogue and the window library would see them.
class TFakeRegistrationHost : public IDomainRegistrationHost {
 public:
  void AddCategory(const std::string& parentName, const std::string& name, const std::string& description) override {
    Categories.push_back({name, description, parentName});
  }
  void ScanReports() override { ScannedAfter = static_cast<int>(Categories.size()); }
  void RegisterWindowClass(const std::string& className) override { Windows.push_back(className); }

  std::vector<TDomainCategory> Categories;
  int ScannedAfter = -1;
  std::vector<std::string> Windows;
};

// The text of the exception the call raises, or "(no exception)".
inline std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

}  // namespace kv::test
