// Test fixture of the node-set library: a running engine with three test node classes and a temporary page
// file of a few thousand nodes, opened in a TServerDBTree. Tests of the node cache, node sets, indexes and
// filters build on it; AddNodes writes further nodes straight into the open storage. A test that works
// through Tree() rather than FTree also runs over the database protocol: the database server's tests install
// a backend (TFixtureBackend) that serves the page file from a server on loopback to a client connection.
//
// The database (IDs from FixtureID):
//   "Firma"            folder   FixtureID(1)
//     "Dokumenty"      folder   FixtureID(2)   kDocuments nodes "d0000".., FixtureID(10000 + i): even i a
//                                              TFixtureDoc, odd i a TFixtureInvoice; Kwota = i
//     "Faktury"        folder   FixtureID(3)   kInvoices TFixtureInvoice "f000".., FixtureID(20000 + i)
//     "2026"           folder   FixtureID(4)
//       "Styczeń"      folder   FixtureID(5)   kMonthDocs TFixtureDoc "m0".., FixtureID(30000 + i); the first
//                                              one carries a 300-byte BLOB "Skan"
//       "Luty"         folder   FixtureID(6)   no children
//   "Archiwum"         folder   FixtureID(7)   no children
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/MemBuffer.h"
#include "engine/Node.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNParams.h"
#include "nodesets/DBTreeBackends.h"
#include "storage/StorageTree.h"

namespace kv::test {

class TFixtureFolder : public TNode {
  OXN_CLASS(TFixtureFolder, TNode)

 public:
  std::string FOpis;
  static void DeclareProperties(OXNProperties<TFixtureFolder>& p) { p.Member("Opis", &TFixtureFolder::FOpis).Alias("O"); }
};

class TFixtureDoc : public TNode {
  OXN_CLASS(TFixtureDoc, TNode)

 public:
  std::string FNazwa;
  double FKwota = 0;
  TMemBuffer FSkan{this};
  static void DeclareProperties(OXNProperties<TFixtureDoc>& p) {
    p.Member("Nazwa", &TFixtureDoc::FNazwa).Alias("N");
    p.Member("Kwota", &TFixtureDoc::FKwota).Alias("K");
    p.Member("Skan", &TFixtureDoc::FSkan).Alias("S");
  }
};

class TFixtureInvoice : public TFixtureDoc {
  OXN_CLASS(TFixtureInvoice, TFixtureDoc)

 public:
  int32_t FNumer = 0;
  static void DeclareProperties(OXNProperties<TFixtureInvoice>& p) {
    p.Member("Numer", &TFixtureInvoice::FNumer).Alias("NR");
  }
};

inline constexpr int32_t kFixtureFolderClassID = 9701;
inline constexpr int32_t kFixtureDocClassID = 9702;
inline constexpr int32_t kFixtureInvoiceClassID = 9703;

// Distinct, well-spread IDs for small numbers.
inline TGUID FixtureID(uint32_t n) {
  TGUID id;
  id.D1 = n * 0x9E3779B1u;
  id.D2 = static_cast<uint16_t>(n);
  id.D3 = static_cast<uint16_t>(n >> 16);
  id.D4[7] = 0x5A;
  return id;
}

// One node to write into the page file.
struct TFixtureNode {
  TGUID ID;
  TGUID Parent;
  int32_t ClassID = kFixtureFolderClassID;
  std::string Key;
  std::string Nazwa;
  double Kwota = 0;
  std::string Blob;
};

// How the fixture reaches its page file when not through its own TServerDBTree.
class TFixtureBackend {
 public:
  virtual ~TFixtureBackend() = default;
  // Opens the database at Path (in the folder Dir), serving it first when needed; the tree stays the
  // backend's until CloseTree.
  virtual TBaseDBTree* OpenTree(const std::filesystem::path& dir, const std::string& path) = 0;
  virtual void CloseTree() = 0;
  // Stops serving (after the last CloseTree of a test).
  virtual void Stop() = 0;
};

// The backend in force (none: the page file is opened in this process).
inline TFixtureBackend*& FixtureBackend() {
  static TFixtureBackend* backend = nullptr;
  return backend;
}

class NodeSetFixture : public ::testing::Test {
 protected:
  static constexpr int kDocuments = 2000;
  static constexpr int kInvoices = 500;
  static constexpr int kMonthDocs = 10;

  void SetUp() override {
    FEngine = std::make_unique<TEngineScope>();
    RegisterFixtureClasses();
    FDir = std::filesystem::temp_directory_path() /
           ("kv-nodesets-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    FPath = (FDir / "books.oxn").string();
    {
      TStorageTree storage("books", FPath);
      storage.SetSaveInterval(0);
      WriteNodes(storage, StandardNodes());
    }
    OpenTree();
  }

  void TearDown() override {
    CloseTree();
    if (FixtureBackend() != nullptr) FixtureBackend()->Stop();
    std::filesystem::remove_all(FDir);
    FEngine.reset();
    // Every pooled object (packets, lists, messages) came back.
    EXPECT_EQ(EngineLeakReport(), "");
  }

  static void RegisterFixtureClasses() {
    GetOXNClassInfos().Add(TFixtureFolder::StaticClass(), kFixtureFolderClassID);
    GetOXNClassInfos().Add(TFixtureDoc::StaticClass(), kFixtureDocClassID);
    GetOXNClassInfos().Add(TFixtureInvoice::StaticClass(), kFixtureInvoiceClassID);
  }

  static std::vector<TFixtureNode> StandardNodes() {
    std::vector<TFixtureNode> nodes = {
        {FixtureID(1), {}, kFixtureFolderClassID, "Firma", {}, 0, {}},
        {FixtureID(2), FixtureID(1), kFixtureFolderClassID, "Dokumenty", {}, 0, {}},
        {FixtureID(3), FixtureID(1), kFixtureFolderClassID, "Faktury", {}, 0, {}},
        {FixtureID(4), FixtureID(1), kFixtureFolderClassID, "2026", {}, 0, {}},
        {FixtureID(5), FixtureID(4), kFixtureFolderClassID, "Styczeń", {}, 0, {}},
        {FixtureID(6), FixtureID(4), kFixtureFolderClassID, "Luty", {}, 0, {}},
        {FixtureID(7), {}, kFixtureFolderClassID, "Archiwum", {}, 0, {}},
    };
    char key[16];
    for (int i = 0; i < kDocuments; ++i) {
      std::snprintf(key, sizeof key, "d%04d", i);
      nodes.push_back({FixtureID(10000 + i), FixtureID(2), i % 2 ? kFixtureInvoiceClassID : kFixtureDocClassID, key,
                       "dokument " + std::to_string(i), double(i), {}});
    }
    for (int i = 0; i < kInvoices; ++i) {
      std::snprintf(key, sizeof key, "f%03d", i);
      nodes.push_back({FixtureID(20000 + i), FixtureID(3), kFixtureInvoiceClassID, key, "faktura", double(i), {}});
    }
    for (int i = 0; i < kMonthDocs; ++i) {
      nodes.push_back({FixtureID(30000 + i), FixtureID(5), kFixtureDocClassID, "m" + std::to_string(i), "styczeń",
                       double(i), i == 0 ? std::string(300, 'x') : std::string()});
    }
    return nodes;
  }

  // Writes the nodes (parents before their children) in one update.
  static void WriteNodes(TStorageTree& storage, const std::vector<TFixtureNode>& nodes) {
    TDataPacket packet;
    for (const TFixtureNode& n : nodes) {
      packet.BeginNode(n.ID, n.Key);
      OXNNodeHeader* h = packet.GetCurrentNode();
      h->Parent = n.Parent;
      h->ClassID = n.ClassID;
      h->DateTimeCreated = 46000;
      h->DateTimeLastModified = 46000;
      h->Version = 1;
      if (!n.Nazwa.empty()) packet.WriteAnsiString("N", n.Nazwa);
      if (n.Kwota != 0) packet.WriteDouble("K", n.Kwota);
      if (!n.Blob.empty()) packet.WriteBLOB("S", n.Blob.data(), true, n.Blob.size());
      packet.EndNode();
    }
    OXNParams params;
    OXN::AddDataPacket(params, "DataPacket", packet);
    params.AddBoolean("Unlock", false);
    OXNMessagePtr reply = storage.ApplyUpdates(params);
    ASSERT_EQ(reply->Code(), 0) << reply->ErrorDescription();
  }

  // The node cache the tests work on: FTree, or the backend's.
  TBaseDBTree* Tree() const { return FBackendTree != nullptr ? FBackendTree : FTree.get(); }

  // Opens the page file in a fresh node cache, and closes it.
  void OpenTree() {
    if (TFixtureBackend* backend = FixtureBackend()) {
      FBackendTree = backend->OpenTree(FDir, FPath);
      return;
    }
    FTree = std::make_unique<TServerDBTree>(FDir.string());
    FTree->OpenLocalDatabase(FPath);
  }
  void CloseTree() {
    if (FBackendTree != nullptr) {
      FixtureBackend()->CloseTree();
      FBackendTree = nullptr;
    }
    FTree.reset();
  }

  // Writes further nodes into the open database (the cache is not told).
  void AddNodes(const std::vector<TFixtureNode>& nodes) { WriteNodes(*FTree->Storage(), nodes); }

  std::unique_ptr<TEngineScope> FEngine;
  std::filesystem::path FDir;
  std::string FPath;
  std::unique_ptr<TServerDBTree> FTree;
  TBaseDBTree* FBackendTree = nullptr;
};

}  // namespace kv::test
