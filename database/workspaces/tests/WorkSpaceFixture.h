// Test fixture of the workspaces library: a running engine, a folder of the test's own that stands for the
// data and program folders, the fake services installed (FakeServices.h), and a small books database
// "books.oxn" with a section "Firmy" of three firms and a section "Adresy" of two addresses, of the
// fixture's own node classes (the domain's address and company classes lie above this library), and a
// master workspace class for the root space. Used by the workspaces', the explorer's and the application's
// tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/Engine.h"
#include "engine/Node.h"
#include "nodesets/DBTree.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "vx/VXLib.h"
#include "engine/OXNClassInfo.h"
#include "workspaces/WorkSpace.h"
#include "workspaces/tests/FakeServices.h"

namespace kv::test {

// A firm of the books: the properties the workspaces' tests read, write, filter and import.
class TBookFirma : public TNode {
  OXN_CLASS(TBookFirma, TNode)

 public:
  std::string FNazwa;
  std::string FMiejscowosc;
  int32_t FTrafienia = 0;
  static void DeclareProperties(OXNProperties<TBookFirma>& p) {
    p.Member("Nazwa", &TBookFirma::FNazwa).Alias("NZ");
    p.Member("Miejscowosc", &TBookFirma::FMiejscowosc).Alias("M");
    p.Member("Trafienia", &TBookFirma::FTrafienia);
  }
};

// An address of the books.
class TBookAdres : public TNode {
  OXN_CLASS(TBookAdres, TNode)

 public:
  std::string FNazwisko;
  static void DeclareProperties(OXNProperties<TBookAdres>& p) {
    p.Member("Nazwisko", &TBookAdres::FNazwisko).Alias("N");
  }
};

inline constexpr int32_t kBookFirmaClassID = 9741;
inline constexpr int32_t kBookAdresClassID = 9742;

inline TGUID BookID(uint32_t n) {
  TGUID id;
  id.D1 = n;
  id.D4[7] = 0x5A;
  return id;
}

// The books' two sections.
inline const TGUID kFirmy = BookID(100);
inline const TGUID kAdresy = BookID(101);

// A workspace for a whole database holding the roots' node set "Korzenie": the domain's master workspace as
// the root space and the application see it, and the root workspace of each connected database.
class TMasterSpace : public TWorkSpace {
  KV_WORKSPACE_CLASS(TMasterSpace, true)

 public:
  TMasterSpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name, true) {}

 protected:
  void DoOpen() override { CreateRootsNodeSet("Korzenie"); }
};

class WorkSpaceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    FEngine = std::make_unique<TEngineScope>();
    GetOXNClassInfos().Add(TBookFirma::StaticClass(), kBookFirmaClassID);
    GetOXNClassInfos().Add(TBookAdres::StaticClass(), kBookAdresClassID);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    FDir = std::filesystem::temp_directory_path() / ("kv-workspaces-" + std::to_string(::getpid()) + "-" +
                                                     info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir / "data");
    std::filesystem::create_directories(FDir / "program" / "cdb");
    FDataFolder = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, (FDir / "data").string() + "/");
    FProgramFolder = VXLib::InstallFolderOverride(VXLib::TFolderKind::ProgramFolder, (FDir / "program").string() + "/");
    FServices = std::make_unique<TFakeServicesScope>();
  }

  void TearDown() override {
    FBooks.reset();
    FServices.reset();
    FProgramFolder.Reset();
    FDataFolder.Reset();
    std::filesystem::remove_all(FDir);
    FEngine.reset();
    EXPECT_EQ(EngineLeakReport(), "");
  }

  TFakeUserInterface& UI() { return FServices->UI; }
  TFakeApplication& App() { return FServices->App; }
  std::string DataFile(const std::string& name) const { return (FDir / "data" / name).string(); }

  // Opens the books database in FBooks, filling it the first time.
  TServerDBTree& OpenBooks() {
    const bool fresh = !std::filesystem::exists(FDir / "books.oxn");
    FBooks = std::make_unique<TServerDBTree>(FDir.string());
    FBooks->OpenLocalDatabase((FDir / "books.oxn").string());
    if (fresh) {
      TNodeSet set(FBooks.get());
      TNode* firmy = TNode::Create(TNode::StaticClass(), set, &kFirmy, "Firmy", nullptr);
      TNode* adresy = TNode::Create(TNode::StaticClass(), set, &kAdresy, "Adresy", nullptr);
      for (uint32_t i = 1; i <= 3; ++i) {
        const TGUID id = BookID(i);
        auto* f = static_cast<TBookFirma*>(
            TNode::Create(TBookFirma::StaticClass(), set, &id, "f" + std::to_string(i), firmy));
        f->FNazwa = "Firma " + std::to_string(i);
      }
      for (uint32_t i = 11; i <= 12; ++i) {
        const TGUID id = BookID(i);
        auto* a = static_cast<TBookAdres*>(
            TNode::Create(TBookAdres::StaticClass(), set, &id, "a" + std::to_string(i), adresy));
        a->FNazwisko = "Kowalski " + std::to_string(i);
      }
      set.ApplyUpdates(true);
    }
    return *FBooks;
  }

  std::unique_ptr<TEngineScope> FEngine;
  std::filesystem::path FDir;
  TScopedInstall<std::string> FDataFolder, FProgramFolder;
  std::unique_ptr<TFakeServicesScope> FServices;
  std::unique_ptr<TServerDBTree> FBooks;
};

}  // namespace kv::test
