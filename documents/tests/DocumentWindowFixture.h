// The set-up the document windows' tests share: a data folder of the test's own (so the settings store the
// windows keep their options in is a fresh one) and the windows' message boxes recorded and answered with
// Answer. Used by PrintFrmTest.cpp and TextEditFrmTest.cpp.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ScopedInstall.h"
#include "documents/DocumentBoxes.h"
#include "vx/VXLibSettings.h"
#include "vx/VXLibSystem.h"

namespace kv::testing {

class DocumentWindowTest : public ::testing::Test {
 protected:
  // Prefix names the test's folder below the temporary folder.
  explicit DocumentWindowTest(std::string prefix) : FPrefix(std::move(prefix)) {}

  void SetUp() override {
    FDir = std::filesystem::temp_directory_path() / (FPrefix + std::to_string(::getpid()));
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    VXLib::FreeSettingsDB();
    FFolder = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, FDir.string() + "/");
    FBoxes = InstallDocumentBoxHandler([this](TDocumentBox, const std::string& text, const std::string& caption) {
      Boxes.push_back(caption + ": " + text);
      return Answer;
    });
  }
  void TearDown() override {
    FBoxes.Reset();
    VXLib::FreeSettingsDB();
    FFolder.Reset();
    std::filesystem::remove_all(FDir);
  }
  std::string File(const std::string& name) const { return (FDir / name).string(); }

  std::vector<std::string> Boxes;  // "caption: text" of each box shown
  int Answer = kBoxOk;             // what every box answers
  std::filesystem::path FDir;

 private:
  std::string FPrefix;
  TScopedInstall<std::string> FFolder;
  TScopedInstall<TDocumentBoxHandler> FBoxes;
};

}  // namespace kv::testing
