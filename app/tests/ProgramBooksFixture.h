// The fixture of the tests of the program's windows: kvmain's registrations and window services
// (core/ProgramRegistration.h, ProgramServices.h) over the domain fixture's books in a temporary folder (its
// "data" the data folder), the build's program folder as the program folder. Used by ProgramServicesTest and
// MainWindowListsTest.
#pragma once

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
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"
#include "nodesets/DBTreeBackends.h"
#include "vx/VXLib.h"
#include "vx/VXLibSettings.h"

namespace kv::test {

class ProgramBooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    FDir = std::filesystem::temp_directory_path() /
           ("kv-program-" + std::string(info->test_suite_name()) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir / "data");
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
    std::filesystem::remove_all(FDir);
  }

  std::filesystem::path FDir;
  TScopedInstall<std::string> FDataFolder, FProgramFolder;
  std::unique_ptr<TEngineScope> FEngine;
  OXNFormReports FCatalogue;
  std::optional<TProgramRegistration> FRegistration;
  std::optional<TProgramServices> FServices;
  std::unique_ptr<TServerDBTree> FTree;
};

}  // namespace kv::test
