// The program's start: from starting the process kvmain to its explorer window shown, on a local database
// of about 100,000 nodes (the domain fixture's books with 100,000 documents), beside starting a bare Qt
// window program (bench_bare_window) to its window shown. Both are separate processes on the offscreen
// platform that report "shown" on their standard output (kvmain through KALVOR_START_PROBE) and then close;
// the time runs from the spawn to that line. Both run in pairs (bench/Paired.h).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/tests/ProgramSpawn.h"
#include "bench/Paired.h"
#include "domain/KV3DBClasses.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr int kDocuments = 100000;

// Starts Program with the extra environment and waits for a line holding "shown" on its standard output;
// then waits for the program to end. Answers "shown" when the line came and the program ended with 0.
std::string StartAndWaitShown(const std::string& program, const std::vector<std::string>& extraEnv) {
  int out = -1;
  const pid_t pid = test::SpawnWithOutputPipe(program, extraEnv, out);
  const bool spawned = pid > 0;
  std::string output;
  bool shown = false;
  while (spawned && !shown) {
    pollfd p{out, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(out, buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
    shown = output.find("shown") != std::string::npos;
  }
  ::close(out);
  int status = -1;
  if (spawned) {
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
    Env = test::StartProbeEnvironment(Root, "-", true);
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
