// The database server side by side with Redis, both driven by the same multi-threaded client: 50 client
// threads over loopback, each with its own connection, each loading ~500-byte records by key one request at
// a time in its own random order (the same order on both sides in a pair), so every reply carries a record.
// Ours: LoadNodes by ID through TClientConnection against bench_db_server (the server in a process of its
// own); Redis: GET over RESP (written here) on Debian's redis-server as its users run it (one thread, no
// persistence; the same 20,000 values of 500 bytes stored first).
// Processors: each server (ours, then Redis) is started under `taskset` on the same first 1, 2 or 4 of the
// processors the benchmark may use (the benchmark's argument "cores"); the client threads run on processors
// of their own (the fifth on, or KV_SERVER_BENCH_CLIENT_CPUS, a taskset list), so the clients never take a
// server's processor. The sides take turns in pairs (bench/Paired.h); each turn's p50 and p99 latency and
// requests per second come from the same client code for both; the figures are the medians over the pairs.
// Each turn must have every request answered with a record.
// The nodes are the children of one root; a client loads the root when it opens the database, then the
// children one by one.
// KV_SERVER_BENCH_REQUESTS sets the requests per client and turn (default 1,000); the database has 20,000
// nodes. The benchmark is skipped with an error when redis-server is missing (scripts/setup.sh bench) or the
// machine has too few processors to keep the clients apart.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/types.h>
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
#include <string>
#include <thread>
#include <vector>

#include "bench/Paired.h"
#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/OXNMessage.h"
#include "engine/OXNParams.h"
#include "server/ClientConnection.h"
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
  return text != nullptr ? std::max(1, std::atoi(text)) : 1000;
}

// The processors the benchmark may use, in order.
std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

// A taskset list ("0,1,2").
std::string CpuList(const std::vector<int>& cpus) {
  std::string list;
  for (int cpu : cpus) {
    if (!list.empty()) list += ',';
    list += std::to_string(cpu);
  }
  return list;
}

std::vector<int> ParseCpuList(const std::string& text) {
  std::vector<int> cpus;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    const size_t dash = item.find('-');
    if (dash == std::string::npos) {
      cpus.push_back(std::atoi(item.c_str()));
    } else {
      for (int cpu = std::atoi(item.c_str()); cpu <= std::atoi(item.c_str() + dash + 1); ++cpu) cpus.push_back(cpu);
    }
    at = end + 1;
  }
  return cpus;
}

// Where each side runs: the server (ours or Redis) on Server, the client threads on Clients; empty when the
// machine cannot keep them apart.
struct TCpuPlan {
  std::vector<int> Server, Clients;
};

constexpr size_t kServerCpusAtMost = 4;

TCpuPlan PlanCpus(size_t serverCpus) {
  const std::vector<int> allowed = AllowedCpus();
  TCpuPlan plan;
  if (const char* text = std::getenv("KV_SERVER_BENCH_CLIENT_CPUS")) {
    plan.Clients = ParseCpuList(text);
  } else if (allowed.size() >= kServerCpusAtMost + 2) {
    plan.Clients.assign(allowed.begin() + kServerCpusAtMost, allowed.end());
  }
  for (int cpu : allowed) {
    if (plan.Server.size() == serverCpus) break;
    if (std::find(plan.Clients.begin(), plan.Clients.end(), cpu) == plan.Clients.end()) plan.Server.push_back(cpu);
  }
  if (plan.Server.size() != serverCpus || plan.Clients.empty()) return {};
  return plan;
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

// One turn of the clients: every request's latency, and the requests answered with a record.
struct TTurn {
  double Seconds = 0;
  std::vector<double> LatenciesMicros;
  int64_t Answered = 0;
};

double Percentile(std::vector<double> values, int percent) {
  if (values.empty()) return 0;
  const size_t at = std::min(values.size() - 1, values.size() * static_cast<size_t>(percent) / 100);
  std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(at), values.end());
  return values[at];
}

// The client both sides are driven by: kClients threads, each sending Request(client, node) one at a time
// (true: answered with a record) over the nodes in an order drawn from the client and the round.
template <class TRequest>
TTurn DriveClients(const std::vector<int>& cpus, int round, TRequest request) {
  cpu_set_t clientCpus;
  CPU_ZERO(&clientCpus);
  for (int cpu : cpus) CPU_SET(cpu, &clientCpus);
  const int perClient = RequestsPerClient();
  std::vector<std::vector<double>> latencies(kClients);
  std::atomic<int64_t> answered{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      ::pthread_setaffinity_np(::pthread_self(), sizeof clientCpus, &clientCpus);
      std::vector<uint32_t> order(kNodes);
      std::iota(order.begin(), order.end(), 0u);
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<uint32_t>(c * 7919 + round * 104729 + 1)));
      std::vector<double>& mine = latencies[static_cast<size_t>(c)];
      mine.reserve(static_cast<size_t>(perClient));
      int64_t mineAnswered = 0;
      ++ready;
      while (!go) std::this_thread::yield();
      try {
        for (int i = 0; i < perClient; ++i) {
          const auto start = std::chrono::steady_clock::now();
          const bool ok = request(c, order[static_cast<size_t>(i) % kNodes]);
          mine.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
          mineAnswered += ok;
        }
      } catch (const std::exception&) {
      }
      answered += mineAnswered;
    });
  }
  while (ready < kClients) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  go = true;
  for (std::thread& t : threads) t.join();
  TTurn turn;
  turn.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const auto& l : latencies) turn.LatenciesMicros.insert(turn.LatenciesMicros.end(), l.begin(), l.end());
  turn.Answered = answered;
  return turn;
}

// A server process started under `taskset` on the given processors: its standard input is a pipe whose
// closing ends it (ours) and its standard output a pipe (ours) or /dev/null (Redis); killed and waited for
// when dropped.
class TServerProcess {
 public:
  TServerProcess(const std::vector<int>& cpus, std::vector<std::string> args, bool readOutput) {
    args.insert(args.begin(), {"taskset", "-c", CpuList(cpus)});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int input[2], output[2] = {-1, -1};
    if (::pipe2(input, O_CLOEXEC) != 0 || (readOutput && ::pipe2(output, O_CLOEXEC) != 0))
      throw std::runtime_error("server_bench: pipe failed");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    if (readOutput)
      ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    else
      ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);  // its log stays out of the table
    const int spawned = ::posix_spawnp(&FPid, "taskset", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    FInput = input[1];
    if (readOutput) {
      ::close(output[1]);
      FOutput = output[0];
    }
    if (spawned != 0) {
      FPid = 0;
      throw std::runtime_error("server_bench: " + args[3] + " did not start");
    }
  }
  ~TServerProcess() {
    if (FInput >= 0) ::close(FInput);
    if (FOutput >= 0) ::close(FOutput);
    if (FPid > 0) {
      ::kill(FPid, SIGTERM);
      ::waitpid(FPid, nullptr, 0);
    }
  }
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  // The first line of its standard output.
  std::string ReadLine() {
    std::string line;
    char c;
    while (::read(FOutput, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

 private:
  pid_t FPid = 0;
  int FInput = -1, FOutput = -1;
};

// Our side: bench_db_server on a page file of the nodes, and a logged-in connection per client.
struct TDatabaseSide {
  TEngineScope Engine;
  fs::path Folder;
  std::unique_ptr<TServerProcess> Server;
  std::vector<std::unique_ptr<TClientConnection>> Clients;
  std::vector<int> ClientCpus;

  explicit TDatabaseSide(const TCpuPlan& plan) : ClientCpus(plan.Clients) {
    char pattern[] = "/tmp/kv-server-bench-XXXXXX";
    Folder = ::mkdtemp(pattern);
    const fs::path file = Folder / "bench.oxn";
    WriteDatabase(file.string());
    Server = std::make_unique<TServerProcess>(
        plan.Server, std::vector<std::string>{KALVOR_DB_SERVER, Folder.string(), file.string()}, true);
    unsigned requestPort = 0, eventsPort = 0;
    if (std::sscanf(Server->ReadLine().c_str(), "ports %u %u", &requestPort, &eventsPort) != 2)
      throw std::runtime_error("server_bench: bench_db_server did not start");
    for (int c = 0; c < kClients; ++c) {
      auto client = std::make_unique<TClientConnection>();
      client->SetPorts(static_cast<uint16_t>(requestPort), static_cast<uint16_t>(eventsPort));
      client->Open("127.0.0.1");
      client->Login("bench", "bench");
      client->OpenDatabase("bench", false, 0);  // the root alone
      Clients.push_back(std::move(client));
    }
  }
  ~TDatabaseSide() {
    Clients.clear();
    Server.reset();
    fs::remove_all(Folder);
  }

  // The server sends a connection a node it has sent before no more (the client holds it): before each turn
  // every client gives back the nodes it loaded, so each turn loads records as the first did.
  void FreeLoaded() {
    std::vector<TGUID> all;
    for (uint32_t n = 0; n < kNodes; ++n) all.push_back(NodeID(n));
    for (auto& client : Clients) client->FreeNodes(all);
  }

  TTurn Run(int round) {
    return DriveClients(ClientCpus, round, [this](int c, uint32_t node) {
      OXNMessagePtr reply = Clients[static_cast<size_t>(c)]->LoadNodes({NodeID(node)}, nullptr, true);
      return reply->Code() == 0 && reply->Params().GetInteger("NodesCount") == 1;
    });
  }
};

// A RESP connection to Redis: commands written as arrays of bulk strings, replies read from a buffer.
class TRespConnection {
 public:
  explicit TRespConnection(uint16_t port) : FSocket(ConnectTcp("127.0.0.1", port, 5000)) {}

  void Send(const std::vector<std::string>& args) {
    std::string out(1, '*');  // appended: GCC 12 gives a false -Wrestrict on "*" + std::to_string(n)
    out += std::to_string(args.size());
    out += "\r\n";
    for (const std::string& a : args) {
      out += "$";
      out += std::to_string(a.size());
      out += "\r\n";
      out += a;
      out += "\r\n";
    }
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(FSocket.Fd(), out.data() + done, out.size() - done);
      if (n <= 0) throw std::runtime_error("server_bench: writing to redis failed");
      done += static_cast<size_t>(n);
    }
  }

  // One reply: a bulk string's length (its bytes skipped), -1 for a missing key, 0 for a simple string;
  // an error reply throws.
  int64_t ReadReply() {
    const std::string line = ReadLine();
    if (line.empty() || line[0] == '-') throw std::runtime_error("server_bench: redis replied an error");
    if (line[0] != '$') return 0;
    const int64_t length = std::atoll(line.c_str() + 1);
    if (length >= 0) Skip(static_cast<size_t>(length) + 2);
    return length;
  }

 private:
  void Fill() {
    if (FPos == FBuffer.size()) FBuffer.clear(), FPos = 0;
    char chunk[16384];
    const ssize_t n = ::read(FSocket.Fd(), chunk, sizeof chunk);
    if (n <= 0) throw std::runtime_error("server_bench: redis closed the connection");
    FBuffer.append(chunk, static_cast<size_t>(n));
  }
  std::string ReadLine() {
    size_t end;
    while ((end = FBuffer.find("\r\n", FPos)) == std::string::npos) Fill();
    std::string line = FBuffer.substr(FPos, end - FPos);
    FPos = end + 2;
    return line;
  }
  void Skip(size_t size) {
    while (FBuffer.size() - FPos < size) Fill();
    FPos += size;
  }

  TSocket FSocket;
  std::string FBuffer;
  size_t FPos = 0;
};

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

std::string RedisKey(uint32_t node) {
  std::string key = "n";
  key += std::to_string(node);
  return key;
}

// The peer: redis-server started here with the nodes' values, and a RESP connection per client.
struct TRedisSide {
  std::unique_ptr<TServerProcess> Server;
  std::vector<std::unique_ptr<TRespConnection>> Clients;
  std::vector<int> ClientCpus;

  explicit TRedisSide(const TCpuPlan& plan) : ClientCpus(plan.Clients) {
    const uint16_t port = FreePort();
    Server = std::make_unique<TServerProcess>(
        plan.Server,
        std::vector<std::string>{"redis-server", "--port", std::to_string(port), "--bind", "127.0.0.1", "--save", "",
                                 "--appendonly", "no", "--daemonize", "no", "--loglevel", "warning"},
        false);
    std::unique_ptr<TRespConnection> first;
    for (int i = 0; i < 100 && !first; ++i) {  // until it answers
      try {
        first = std::make_unique<TRespConnection>(port);
        first->Send({"PING"});
        first->ReadReply();
      } catch (const std::exception&) {
        first.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (!first) throw std::runtime_error("redis-server did not answer");
    // Every key gets its 500-byte value, pipelined a thousand at a time.
    const std::string value(kValueSize, 'v');
    for (uint32_t from = 0; from < kNodes; from += 1000) {
      const uint32_t to = std::min<uint32_t>(kNodes, from + 1000);
      for (uint32_t n = from; n < to; ++n) first->Send({"SET", RedisKey(n), value});
      for (uint32_t n = from; n < to; ++n) first->ReadReply();
    }
    Clients.push_back(std::move(first));
    while (static_cast<int>(Clients.size()) < kClients) Clients.push_back(std::make_unique<TRespConnection>(port));
  }
  ~TRedisSide() {
    Clients.clear();
    Server.reset();
  }

  TTurn Run(int round) {
    return DriveClients(ClientCpus, round, [this](int c, uint32_t node) {
      TRespConnection& client = *Clients[static_cast<size_t>(c)];
      client.Send({"GET", RedisKey(node)});
      return client.ReadReply() == static_cast<int64_t>(kValueSize);
    });
  }
};

// The p50, p99 and requests per second of each turn of one side.
struct TTurnFigures {
  std::vector<double> P50, P99, RequestsPerSecond;
  void Add(const TTurn& turn) {
    P50.push_back(Percentile(turn.LatenciesMicros, 50));
    P99.push_back(Percentile(turn.LatenciesMicros, 99));
    RequestsPerSecond.push_back(static_cast<double>(turn.LatenciesMicros.size()) / turn.Seconds);
  }
};

void BM_Server_LoadByID_50Clients_VsRedis(benchmark::State& state) {
  if (!Installed("redis-server") || !Installed("taskset")) {
    state.SkipWithError("redis-server or taskset is not installed (scripts/setup.sh bench)");
    for (auto _ : state) {
    }
    return;
  }
  const TCpuPlan plan = PlanCpus(static_cast<size_t>(state.range(0)));
  if (plan.Server.empty()) {
    state.SkipWithError("too few processors to keep the clients apart from the server");
    for (auto _ : state) {
    }
    return;
  }
  TDatabaseSide ours(plan);
  TRedisSide redis(plan);
  int oursRound = 0, redisRound = 0;
  TTurn oursTurn, redisTurn;
  TTurnFigures oursFigures, redisFigures;
  std::vector<double> p99Ratios;
  const std::string cores = std::to_string(plan.Server.size()) + " (each server on " + CpuList(plan.Server) +
                            "; the clients on " + CpuList(plan.Clients) + ")";
  bench::RunPaired(state, {"Redis GET (redis-server as shipped: one thread, no persistence)", "reads only", 1, cores},
                   bench::Side([&] { oursTurn = ours.Run(oursRound++); },
                               [&] {
                                 oursFigures.Add(oursTurn);
                                 return oursTurn.Answered;
                               },
                               [&] { ours.FreeLoaded(); }),
                   bench::Side([&] { redisTurn = redis.Run(redisRound++); },
                               [&] {
                                 redisFigures.Add(redisTurn);
                                 p99Ratios.push_back(oursFigures.P99.back() / redisFigures.P99.back());
                                 return redisTurn.Answered;
                               }));
  state.counters["ours_p50_us"] = bench::Median(oursFigures.P50);
  state.counters["ours_p99_us"] = bench::Median(oursFigures.P99);
  state.counters["ours_rps"] = bench::Median(oursFigures.RequestsPerSecond);
  state.counters["peer_p50_us"] = bench::Median(redisFigures.P50);
  state.counters["peer_p99_us"] = bench::Median(redisFigures.P99);
  state.counters["peer_rps"] = bench::Median(redisFigures.RequestsPerSecond);
  state.counters["p99_ratio"] = bench::Median(p99Ratios);
  state.counters["requests"] = static_cast<double>(kClients) * RequestsPerClient();
}
BENCHMARK(BM_Server_LoadByID_50Clients_VsRedis)
    ->ArgName("cores")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
