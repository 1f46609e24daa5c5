// The database server side by side with Redis, both driven by the same multi-threaded client: 50 client
// threads over loopback, each with its own connection, each loading ~500-byte records by key one request at
// a time in its own random order (the same order on both sides in a pair), so every reply carries a record.
// Ours: LoadNodes by ID through TClientConnection; Redis: GET over RESP (written here) on Debian's
// redis-server started on a free port (no persistence; the same 20,000 values of 500 bytes stored first).
// The sides take turns in pairs (bench/Paired.h); each turn's p50 and p99 latency and requests per second
// come from the same client code for both; the figures are the medians over the pairs. Each turn must have
// every request answered with a record.
// The nodes are the children of one root; a client loads the root when it opens the database, then the
// children one by one.
// KV_SERVER_BENCH_REQUESTS sets the requests per client and turn (default 1,000); the database has 20,000
// nodes. The benchmark is skipped with an error when redis-server is missing (scripts/setup.sh bench).
#include <benchmark/benchmark.h>
#include <fcntl.h>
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
  return text != nullptr ? std::max(1, std::atoi(text)) : 1000;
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
TTurn DriveClients(int round, TRequest request) {
  const int perClient = RequestsPerClient();
  std::vector<std::vector<double>> latencies(kClients);
  std::atomic<int64_t> answered{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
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

// Our side: the server on a page file of the nodes, and a logged-in connection per client.
struct TDatabaseSide {
  TEngineScope Engine;
  fs::path Folder;
  std::unique_ptr<OXNServer> Server;
  std::vector<std::unique_ptr<TClientConnection>> Clients;

  TDatabaseSide() {
    char pattern[] = "/tmp/kv-server-bench-XXXXXX";
    Folder = ::mkdtemp(pattern);
    WriteDatabase((Folder / "bench.oxn").string());
    TServerOptions options;
    options.LocalAccessOnly = false;
    options.RequestPort = options.EventsPort = options.ProbePort = 0;
    options.DataFolder = Folder.string();
    options.PasswordIterations = 1000;
    Server = std::make_unique<OXNServer>(options);
    Server->AddUser("bench", "bench");
    Server->AttachDatabase("bench", (Folder / "bench.oxn").string());
    for (int c = 0; c < kClients; ++c) {
      auto client = std::make_unique<TClientConnection>();
      client->SetPorts(Server->RequestPort(), Server->EventsPort());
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
    return DriveClients(round, [this](int c, uint32_t node) {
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
  pid_t Pid = 0;
  std::vector<std::unique_ptr<TRespConnection>> Clients;

  TRedisSide() {
    const uint16_t port = FreePort();
    std::vector<std::string> args = {"redis-server", "--port", std::to_string(port), "--bind", "127.0.0.1", "--save",
                                     "", "--appendonly", "no", "--daemonize", "no", "--loglevel", "warning"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;  // its log stays out of the benchmark's table
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawnp(&Pid, "redis-server", &quiet, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) throw std::runtime_error("redis-server did not start");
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
    if (Pid > 0) {
      ::kill(Pid, SIGTERM);
      ::waitpid(Pid, nullptr, 0);
    }
  }

  TTurn Run(int round) {
    return DriveClients(round, [this](int c, uint32_t node) {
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
  if (!Installed("redis-server")) {
    state.SkipWithError("redis-server is not installed (scripts/setup.sh bench)");
    for (auto _ : state) {
    }
    return;
  }
  TDatabaseSide ours;
  TRedisSide redis;
  int oursRound = 0, redisRound = 0;
  TTurn oursTurn, redisTurn;
  TTurnFigures oursFigures, redisFigures;
  std::vector<double> p99Ratios;
  bench::RunPaired(state, {"Redis GET (redis-server, no persistence)", "reads only"},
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
BENCHMARK(BM_Server_LoadByID_50Clients_VsRedis)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
