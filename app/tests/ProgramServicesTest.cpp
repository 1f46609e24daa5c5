// The program's registrations and window services over the domain fixture's books, as kvmain installs them:
// every look-up window the domain names is made by its name and keeps its size in the program's settings
// store, and the list windows and message boxes the layers below ask for are the program's.
#include <gtest/gtest.h>

#include <QApplication>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/ProgramServices.h"
#include "app/core/ProgramRegistration.h"
#include "catalogue/FormReports.h"
#include "domain/KV3DBClasses.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"
#include "nodesets/DBTreeBackends.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLib.h"
#include "vx/VXLibSettings.h"
#include "windows/LookUpFrm.h"
#include "workspaces/Services.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

class ProgramServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("kv-programservices-" + std::to_string(::getpid()));
    fs::remove_all(FDir);
    fs::create_directories(FDir / "data");
    FDataFolder = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, (FDir / "data").string() + "/");
    FProgramFolder = VXLib::InstallFolderOverride(VXLib::TFolderKind::ProgramFolder, KALVOR_PROGRAM_FOLDER "/");
    FEngine = std::make_unique<TEngineScope>();
    FRegistration.emplace(FCatalogue, &RegisterProgramWindowClass);
    FServices.emplace();
    TDomainFixtureOptions options;
    options.Documents = 0;
    WriteDomainFixture((FDir / "books.oxn").string(), options);
    FTree = std::make_unique<TServerDBTree>(FDir.string());
    FTree->OpenLocalDatabase((FDir / "books.oxn").string());
  }
  void TearDown() override {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FTree.reset();
    FServices.reset();
    FRegistration.reset();
    VXLib::FreeSettingsDB();
    FEngine.reset();
    FProgramFolder.Reset();
    FDataFolder.Reset();
    fs::remove_all(FDir);
  }

  fs::path FDir;
  TScopedInstall<std::string> FDataFolder, FProgramFolder;
  std::unique_ptr<TEngineScope> FEngine;
  OXNFormReports FCatalogue;
  std::optional<TProgramRegistration> FRegistration;
  std::optional<TProgramServices> FServices;
  std::unique_ptr<TServerDBTree> FTree;
};

TEST_F(ProgramServicesTest, EveryLookUpWindowTheDomainNamesIsMadeByNameAndKeepsItsSizeInTheSettingsStore) {
  ASSERT_EQ(DomainLookUpForms().size(), 8u);
  for (const char* name : DomainLookUpForms()) {
    std::unique_ptr<TLookUpForm> form = CreateLookUpForm(name, FTree.get(), nullptr);
    EXPECT_NE(form, nullptr) << name;
  }
  EXPECT_EQ(CreateLookUpForm("TNieznanyLookUpForm", FTree.get(), nullptr), nullptr);

  {
    std::unique_ptr<TLookUpForm> form = CreateLookUpForm("TUSLookUpForm", FTree.get(), nullptr);
    ASSERT_NE(form, nullptr);
    form->show();
    form->resize(700, 380);
    QApplication::processEvents();
  }
  EXPECT_EQ(VXLib::SettingsDB().AsInteger("LookupForm\\Width"), 700);
  EXPECT_EQ(VXLib::SettingsDB().AsInteger("LookupForm\\Height"), 380);
  std::unique_ptr<TLookUpForm> other = CreateLookUpForm("TKlienciLookUpForm", FTree.get(), nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->size(), QSize(700, 380));
}

TEST_F(ProgramServicesTest, TheLayersBelowReachTheProgramsWindows) {
  EXPECT_NE(dynamic_cast<TListWindows*>(&ListWindows()), nullptr);
  EXPECT_NE(dynamic_cast<TWSWindows*>(&WSUserInterface()), nullptr);
  FServices.reset();
  EXPECT_EQ(dynamic_cast<TListWindows*>(&ListWindows()), nullptr);
  EXPECT_EQ(dynamic_cast<TWSWindows*>(&WSUserInterface()), nullptr);
}

}  // namespace
}  // namespace kv::test
