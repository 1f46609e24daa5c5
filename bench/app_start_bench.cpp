// The program's start: from starting the process kvmain to its explorer window shown, on a local database
// of about 100,000 nodes (the domain fixture's books with 100,000 documents), beside starting a bare Qt
// window program (bench_bare_window) to its window shown. Both are separate processes on the offscreen
// platform that report "shown" on their standard output (kvmain through KALVOR_START_PROBE) and then close;
// the time runs from the spawn to that line. Both run in pairs (bench/Paired.h).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "domain/KV3DBClasses.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"

extern char** environ;

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr int kDocuments = 100000;

// Starts Program with the extra environment and waits for a line holding "shown" on its standard output;
// then waits for the program to end. Answers "shown" when the line came and the program ended with 0.
std::string StartAndWaitShown(const std::string& program, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("KALVOR_", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string output;
  bool shown = false;
  while (spawned == 0 && !shown) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
    shown = output.find("shown") != std::string::npos;
  }
  ::close(out[0]);
  int status = -1;
  if (spawned == 0) {
    if (!shown) ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return shown && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "shown" : "failed: " + output;
}

// The data folder with the books as the local database, started once so that the configuration exists.
struct TStartWorld {
  TStartWorld() {
    fs::remove_all(Root);
    for (const char* sub : {"data", "common", "run"}) fs::create_directories(Root / sub);
    fs::permissions(Root / "run", fs::perms::owner_all, fs::perm_options::replace);
    {
      TEngineScope engine;
      RegisterDBTypes(nullptr);
      TDomainFixtureOptions options;
      options.Documents = kDocuments;
      WriteDomainFixture((Root / "data" / "LocalDB.oxn").string(), options);
    }
    Env = {"XDG_RUNTIME_DIR=" + (Root / "run").string(), "KALVOR_DATA_DIR=" + (Root / "data").string() + "/",
           "KALVOR_COMMON_DIR=" + (Root / "common").string() + "/", "KALVOR_START_PROBE=-",
           "KALVOR_START_PROBE_QUIT=1"};
    if (StartAndWaitShown(KALVOR_KVMAIN, Env) != "shown") throw std::runtime_error("kvmain did not start");
  }
  ~TStartWorld() { fs::remove_all(Root); }
  fs::path Root = fs::temp_directory_path() / ("kv-start-bench-" + std::to_string(::getpid()));
  std::vector<std::string> Env;
};

void BM_StartToExplorerShown_VsBareQtWindow(benchmark::State& state) {
  TStartWorld world;
  std::string ours, peer;
  bench::RunPaired(
      state, {"bare Qt window process", "local page file, 100k nodes"},
      bench::Side([&] { ours = StartAndWaitShown(KALVOR_KVMAIN, world.Env); }, [&] { return ours; }),
      bench::Side([&] { peer = StartAndWaitShown(KALVOR_BARE_WINDOW, {}); }, [&] { return peer; }));
  state.counters["db_mb"] = static_cast<double>(fs::file_size(world.Root / "data" / "LocalDB.oxn")) / (1 << 20);
}

}  // namespace
}  // namespace kv

BENCHMARK(kv::BM_StartToExplorerShown_VsBareQtWindow)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
