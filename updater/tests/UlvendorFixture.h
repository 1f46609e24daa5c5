// UlvendorFixture: the folders the updater's tests (UlvendorTest, UlvendorKillTest) work in: a program
// folder with an old program and an old form and a private download folder under a temporary root, the
// run's options for tests, and the check that no file of an install was left in the program folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "updater/UlvendorCore.h"

namespace ulv {

class UlvendorFolders : public ::testing::Test {
 public:
  std::filesystem::path Root =
      std::filesystem::temp_directory_path() / ("kv_ulvendor_" + std::to_string(::getpid()));
  std::string Install = (Root / "program").string() + "/";
  std::string Download = (Root / "data" / "update").string() + "/";
  std::string Errors;

  void SetUp() override {
    namespace fs = std::filesystem;
    fs::remove_all(Root);
    fs::create_directories(Install + "forms");
    fs::create_directories(Download + "forms");
    fs::permissions(Download, fs::perms::owner_all);
    Write(Install + "kvmain", "old program");
    Write(Install + "forms/PIT37.oxr", "old form");
  }
  void TearDown() override { std::filesystem::remove_all(Root); }
  // Writes the file, making its folders.
  static void Write(const std::string& name, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    std::ofstream(name, std::ios::binary) << content;
  }
  // Reads the whole file at once (not a character at a time: the kill test reads a large file each round).
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  // The folder's entries, recursively, one a line.
  static std::string Listing(const std::string& folder) {
    std::string out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
      out += e.path().string().substr(folder.size()) + "\n";
    return out;
  }
  // The install's own files found in the program folder (its journal, staged and kept old files).
  std::string StrayFiles() const {
    std::string out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Install)) {
      const std::string name = e.path().filename().string();
      const auto ends = [&name](const std::string& end) {
        return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
      };
      if (name == kJournalName || name == kJournalTempName || ends(kStagedSuffix) || ends(kBackupSuffix))
        out += e.path().string() + "\n";
    }
    return out;
  }
  TRunOptions Options() const {
    TRunOptions o;
    o.InstallFolder = Install;
    o.KnownDownloadFolder = Download;
    o.WaitMs = 300;
    o.SettleMs = 1;
    o.Restart = false;
    return o;
  }
  // A process id that has ended.
  static pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }
};

}  // namespace ulv
