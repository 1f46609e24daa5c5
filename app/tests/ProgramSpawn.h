// Starting kvmain (or a peer program) as its user would, with its standard output in a pipe: the start
// tests (StartTest.cpp) and the start benchmark (bench/app_start_bench.cpp) launch the program so, on data
// and common folders of their own and with the start probe that reports each shown explorer window.
// Without gtest or Qt.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace kv::test {

// The environment that points kvmain at Root's "data", "common" and "run" folders and turns on its start
// probe (KALVOR_START_PROBE: a folder for the explorer's pictures, or "-"); QuitWhenShown: the program
// closes once the explorer is shown.
inline std::vector<std::string> StartProbeEnvironment(const std::filesystem::path& root, const std::string& probe,
                                                      bool quitWhenShown) {
  std::vector<std::string> env{"XDG_RUNTIME_DIR=" + (root / "run").string(),
                               "KALVOR_DATA_DIR=" + (root / "data").string() + "/",
                               "KALVOR_COMMON_DIR=" + (root / "common").string() + "/",
                               "KALVOR_START_PROBE=" + probe};
  if (quitWhenShown) env.push_back("KALVOR_START_PROBE_QUIT=1");
  return env;
}

// Starts Program on the offscreen platform with this process's environment (less its KALVOR_ variables,
// XDG_RUNTIME_DIR and the variables ExtraEnv sets) and ExtraEnv; Out receives the reading end of a pipe
// holding the program's standard output. Answers the program's process id, or -1 when it could not be
// started (Out is still open then). Raises std::runtime_error when the pipe cannot be made.
inline pid_t SpawnWithOutputPipe(const std::string& program, const std::vector<std::string>& extraEnv, int& out) {
  std::vector<std::string> env;
  auto setByExtra = [&extraEnv](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& extra : extraEnv)
      if (extra.rfind(name, 0) == 0) return true;
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("KALVOR_", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 || setByExtra(entry)) continue;
    env.push_back(entry);
  }
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  out = pipeEnds[0];
  return pid;
}

}  // namespace kv::test
