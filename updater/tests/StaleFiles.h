// StaleFiles: install files an earlier install left behind (staged and kept old files beside the targets of
// a release), planted in a program folder for the tests that run an install or an update beside them (the
// updater's fixture, UlvendorFixture.h, and the program's InstallKillTest), and which of them are still
// there as planted: an install that has not begun leaves them, one that began owns none of them.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace ulv {

struct TStaleFiles {
  // The name of each under the program folder (joined to it as it stands), with its content.
  std::map<std::string, std::string> Files;

  void Plant(const std::string& folder) const {
    for (const auto& [name, content] : Files) {
      std::filesystem::create_directories(std::filesystem::path(folder + name).parent_path());
      std::ofstream(folder + name, std::ios::binary) << content;
    }
  }
  // Whether name is one of them and still holds what was planted (an install's own file may take its name).
  bool StillStale(const std::string& folder, const std::string& name) const {
    const auto it = Files.find(name);
    if (it == Files.end()) return false;
    std::ifstream in(folder + name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return in.is_open() && content.str() == it->second;
  }
  // Those still there as planted, one a line.
  std::string Left(const std::string& folder) const {
    std::string out;
    for (const auto& [name, content] : Files)
      if (StillStale(folder, name)) out += name + "\n";
    return out;
  }
};

}  // namespace ulv
