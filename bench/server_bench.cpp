// The database server side by side with Redis: 50 client connections over loopback, each loading nodes of
// ~500-byte records by ID one request at a time (random nodes, each client its own random order, so every
// reply carries a record), against redis-benchmark GET of 500-byte values with 50 clients and keys drawn
// from the same number of records, on Debian's redis-server started here on a free port (no persistence).
// The nodes are the children of one root; a client loads the root when it opens the database, then the
// children one by one.
// Counters: requests per second and the 99th percentile of the latency (microseconds).
// KV_SERVER_BENCH_REQUESTS sets the requests per client (default 4,000); the database has 20,000 nodes.
// The Redis side is skipped when redis-server or redis-benchmark is missing (scripts/setup.sh bench).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/OXNMessage.h"
#include "engine/OXNParams.h"
#include "server/ClientConnection.h"
#include "server/Server.h"
#include "server/Socket.h"
#include "storage/StorageTree.h"

extern char** environ;

namespace {

using namespace kv;
namespace fs = std::filesystem;

constexpr int kClients = 50;
constexpr int kNodes = 20000;
constexpr size_t kValueSize = 500;

int RequestsPerClient() {
  const char* text = std::getenv("KV_SERVER_BENCH_REQUESTS");
  return text != nullptr ? std::max(1, std::atoi(text)) : 4000;
}

TGUID NodeID(uint32_t n) {
  TGUID id;
  id.D1 = n * 0x9E3779B1u;
  id.D2 = static_cast<uint16_t>(n);
  id.D3 = static_cast<uint16_t>(n >> 16);
  id.D4[7] = 0x77;
  return id;
}

void WriteDatabase(const std::string& path) {
  TStorageTree storage("bench", path);
  TDataPacket packet;
  const std::string value(kValueSize, 'v');
  const TGUID root = NodeID(kNodes);
  packet.BeginNode(root, "R");
  packet.GetCurrentNode()->ClassID = 2;  // TNode
  packet.EndNode();
  for (uint32_t n = 0; n < kNodes; ++n) {
    std::string key = "n";  // appended: GCC 12 gives a false -Wrestrict on "n" + std::to_string(n)
    key += std::to_string(n);
    packet.BeginNode(NodeID(n), key);
    packet.GetCurrentNode()->Parent = root;
    packet.GetCurrentNode()->ClassID = 2;
    packet.GetCurrentNode()->Version = 1;
    packet.WriteAnsiString("V", value);
    packet.EndNode();
  }
  OXNParams params;
  OXN::AddDataPacket(params, "DataPacket", packet);
  params.AddBoolean("Unlock", false);
  if (storage.ApplyUpdates(params)->Code() != 0) throw std::runtime_error("server_bench: writing the nodes failed");
}

struct TRun {
  double Seconds = 0;
  uint64_t Requests = 0;
  double P99Micros = 0;
  std::string Error;
};

TRun RunClients(const OXNServer& server) {
  const int perClient = RequestsPerClient();
  std::vector<std::unique_ptr<TClientConnection>> clients;
  for (int c = 0; c < kClients; ++c) {
    auto client = std::make_unique<TClientConnection>();
    client->SetPorts(server.RequestPort(), server.EventsPort());
    client->Open("127.0.0.1");
    client->Login("bench", "bench");
    client->OpenDatabase("bench", false, 0);  // the root alone
    clients.push_back(std::move(client));
  }
  std::vector<std::vector<double>> latencies(kClients);
  std::atomic<bool> failed{false};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      std::vector<uint32_t> order(kNodes);
      std::iota(order.begin(), order.end(), 0u);
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<uint32_t>(c) * 7919u + 1));
      std::vector<double>& mine = latencies[static_cast<size_t>(c)];
      mine.reserve(static_cast<size_t>(perClient));
      ++ready;
      while (!go) std::this_thread::yield();
      try {
        for (int i = 0; i < perClient; ++i) {
          const auto start = std::chrono::steady_clock::now();
          OXNMessagePtr reply = clients[static_cast<size_t>(c)]->LoadNodes({NodeID(order[static_cast<size_t>(i) % kNodes])},
                                                                            nullptr, true);
          mine.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
          if (reply->Code() != 0) failed = true;
        }
      } catch (const std::exception&) {
        failed = true;
      }
    });
  }
  while (ready < kClients) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  go = true;
  for (std::thread& t : threads) t.join();
  TRun run;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  run.Requests = all.size();
  if (!all.empty()) {
    const size_t at = std::min(all.size() - 1, all.size() * 99 / 100);
    std::nth_element(all.begin(), all.begin() + static_cast<ptrdiff_t>(at), all.end());
    run.P99Micros = all[at];
  }
  if (failed) run.Error = "a request failed";
  return run;
}

void BM_Server_LoadNodeByID_50Clients(benchmark::State& state) {
  TEngineScope engine;
  char pattern[] = "/tmp/kv-server-bench-XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  WriteDatabase((folder / "bench.oxn").string());
  TRun run;
  {
    TServerOptions options;
    options.LocalAccessOnly = false;
    options.RequestPort = options.EventsPort = options.ProbePort = 0;
    options.DataFolder = folder.string();
    options.PasswordIterations = 1000;
    OXNServer server(options);
    server.AddUser("bench", "bench");
    server.AttachDatabase("bench", (folder / "bench.oxn").string());
    for (auto _ : state) {
      run = RunClients(server);
      state.SetIterationTime(run.Seconds);
    }
  }
  fs::remove_all(folder);
  if (!run.Error.empty()) state.SkipWithError(run.Error.c_str());
  state.counters["requests_per_s"] = static_cast<double>(run.Requests) / run.Seconds;
  state.counters["p99_us"] = run.P99Micros;
  state.counters["requests"] = static_cast<double>(run.Requests);
}
BENCHMARK(BM_Server_LoadNodeByID_50Clients)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Runs a program with arguments and returns what it printed (empty when it could not run).
std::string Capture(const std::vector<std::string>& args) {
  std::string command;
  for (const std::string& a : args) command += (command.empty() ? "" : " ") + a;
  std::string output;
  if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

bool Installed(const char* program) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/usr/sbin/"}) {
    if (::access((std::string(dir) + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A free loopback port: one the system gives and takes back.
uint16_t FreePort() {
  TSocket probe = ListenTcp("127.0.0.1", 0);
  return probe.LocalPort();
}

// The fields of redis-benchmark's CSV line for GET: "rps","avg","min","p50","p95","p99","max".
std::vector<double> CsvNumbers(const std::string& output, const std::string& test) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("\"" + test + "\"", 0) != 0) continue;
    std::vector<double> numbers;
    std::string field;
    std::istringstream fields(line);
    std::getline(fields, field, ',');  // the test's name
    while (std::getline(fields, field, ',')) {
      field.erase(std::remove(field.begin(), field.end(), '"'), field.end());
      numbers.push_back(std::atof(field.c_str()));
    }
    return numbers;
  }
  return {};
}

void BM_Redis_GET_500B_50Clients(benchmark::State& state) {
  if (!Installed("redis-server") || !Installed("redis-benchmark")) {
    state.SkipWithError("redis-server or redis-benchmark is not installed (scripts/setup.sh bench)");
    for (auto _ : state) {
    }
    return;
  }
  const uint16_t port = FreePort();
  const std::string portText = std::to_string(port);
  std::vector<std::string> args = {"redis-server", "--port", portText, "--bind", "127.0.0.1", "--save", "",
                                   "--appendonly", "no", "--daemonize", "no", "--loglevel", "warning"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t quiet;  // its log stays out of the benchmark's table
  ::posix_spawn_file_actions_init(&quiet);
  ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  const int spawned = ::posix_spawnp(&pid, "redis-server", &quiet, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) {
    state.SkipWithError("redis-server did not start");
    for (auto _ : state) {
    }
    return;
  }
  for (int i = 0; i < 100; ++i) {  // until it answers
    if (Capture({"redis-cli", "-p", portText, "ping"}).find("PONG") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string requests = std::to_string(RequestsPerClient() * kClients);
  const std::string keys = std::to_string(kNodes);
  // Every key of the range gets a 500-byte value first.
  Capture({"redis-benchmark", "-p", portText, "-c", "50", "-n", std::to_string(kNodes * 10), "-r", keys, "-d", "500",
           "-t", "set", "-q"});
  std::vector<double> numbers;
  for (auto _ : state) {
    const std::string output = Capture({"redis-benchmark", "-p", portText, "-c", "50", "-n", requests, "-r", keys,
                                        "-d", "500", "-t", "get", "--csv"});
    numbers = CsvNumbers(output, "GET");
    const double rps = numbers.empty() || numbers[0] <= 0 ? 1 : numbers[0];
    state.SetIterationTime(std::atof(requests.c_str()) / rps);
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  if (numbers.size() < 6) {
    state.SkipWithError("redis-benchmark gave no GET line");
    return;
  }
  state.counters["requests_per_s"] = numbers[0];
  state.counters["p99_us"] = numbers[5] * 1000.0;
  state.counters["requests"] = std::atof(requests.c_str());
}
BENCHMARK(BM_Redis_GET_500B_50Clients)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
