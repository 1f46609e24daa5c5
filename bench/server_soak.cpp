// The server soak: a standalone program (not a Google Benchmark, not a test) that checks the database server
// holds only what its clients need while peers misbehave. It fork()s a child that runs OXNServer on
// 127.0.0.1 with ephemeral ports over a temporary data folder (one registered database of small nodes, one
// user, low PBKDF2 iterations) and drives it from the parent for --seconds:
//  - clients (TClientConnection, from 127.0.0.1) in a realistic mix: log in, open the database, load and
//    free nodes, lock and unlock their own nodes, update their own nodes; some of them have one request in
//    --kill-every "killed mid-request": a raw connection (from 127.0.0.4) logs in, opens the database, sends
//    half of an update and resets the connection (SO_LINGER 0);
//  - stalled peers (raw, from 127.0.0.2): connect, read the greeting, send 3 bytes of a header and stall;
//    each connects again when the server closes it;
//  - deaf clients (raw, from 127.0.0.3): log in, open the database, hold every node, bind the event channel
//    and never read it; each connects again when the server closes it;
//  - a bystander client (127.0.0.1) loading one small node in a loop, its latencies recorded.
// Each kind has its own loopback address so that the server's per-address caps never shut out the clients.
// Once a second it samples the child's /proc/<pid>/status (VmRSS, Threads) and its open descriptors. After
// the load and a settle it reads every node back through a fresh connection: every update a client had a
// success reply for must be stored. It prints the baseline (after a warm-up connection, before the load),
// the peak and the end (after the settle) of memory, threads and descriptors, the bystander's p50/p99/max,
// the counts of requests, failures, disconnects and peers, and a PASS or FAIL line against the aims:
// memory, threads and descriptors bounded during the load and back near the baseline at the end, the
// bystander's p99 under --p99-ms with no failed request, no acknowledged change lost. Exit code 0 on PASS.
//
// How it judges:
//  - The baseline's memory, and the end's beside the plain figure, are taken after the child's allocator
//    gave its free memory back (malloc_trim on the parent's word), so that what glibc keeps cached for
//    reuse is not counted as memory the server holds.
//  - The bounds of threads and descriptors come from the server itself: the clients alone run for
//    --calibrate seconds before the peers begin, which gives what a connection costs it; the bound is that
//    level, a connection's cost for each deaf client, and half of it (a connection without an event
//    channel) for each of the --allowance stalled or killed peers it may hold at once (its per-address cap,
//    with room). Growth is the load's last third against its first.
//  - --rounds repeats the load, each round with its settle and end figures: memory that stays after one
//    round and grows with the next is held by the server, not a high-water mark of its allocator or pools.
// Built with -DKALVOR_BENCH=ON (not by ctest); `server_soak --help` lists the flags. A short run:
// server_soak --seconds 20 --clients 10 --stalled 40 --deaf 2.
#include <arpa/inet.h>
#include <dirent.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Dispatcher.h"
#include "core/Warnings.h"
#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/OXNMessage.h"
#include "engine/OXNParams.h"
#include "server/ClientConnection.h"
#include "server/Protocol.h"
#include "server/Server.h"
#include "server/Socket.h"
#include "storage/StorageTree.h"

namespace {

using namespace kv;
namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr const char* kDatabase = "soak";
constexpr const char* kUser = "soak";
constexpr const char* kPassword = "soak";
constexpr int32_t kNodeClassID = 2;  // TNode
constexpr int kSharedNodes = 100;    // nodes nobody updates (the bystander reads one)
constexpr size_t kValueSize = 256;
// The loopback source address of each kind of peer.
constexpr const char* kStalledFrom = "127.0.0.2";
constexpr const char* kDeafFrom = "127.0.0.3";
constexpr const char* kKilledFrom = "127.0.0.4";
constexpr int kRawTimeoutMs = 5000;  // raw peers' connect, send and receive time-out

// ---- Flags ---------------------------------------------------------------------------------------------------

struct TFlags {
  int Seconds = 300;
  int Rounds = 1;
  int Clients = 50;
  int Killers = -1;  // clients with killed requests; -1: half of them
  int KillEvery = 10;
  int Stalled = 200;
  int Deaf = 8;
  int DeafHold = 1;
  int NodesPerClient = 20;
  int ThinkMs = 20;
  int StallRetryMs = 200;
  int SettleSeconds = 5;
  int CalibrateSeconds = 3;
  int ReportEvery = 10;
  double P99Ms = 50;
  int RssPeakMb = 128;
  int RssGrowthMb = 16;
  int RssEndMb = 24;
  int Allowance = 96;
  int ServerFdLimit = 0;
};

struct TFlagInfo {
  const char* Name;
  const char* Help;
  int* Int;
  double* Double;
};

std::vector<TFlagInfo> FlagTable(TFlags& f) {
  return {
      {"--seconds", "length of the load (300)", &f.Seconds, nullptr},
      {"--rounds", "loads in turn, each with its settle and end figures (1)", &f.Rounds, nullptr},
      {"--clients", "clients in the mix (50)", &f.Clients, nullptr},
      {"--killers", "clients of them with killed requests (half)", &f.Killers, nullptr},
      {"--kill-every", "one request in this many of those is killed mid-request (10)", &f.KillEvery, nullptr},
      {"--stalled", "stalled peers (200)", &f.Stalled, nullptr},
      {"--deaf", "deaf clients (8)", &f.Deaf, nullptr},
      {"--deaf-hold", "1: deaf clients hold every node (sent every change); 0: none (sent only locks) (1)",
       &f.DeafHold, nullptr},
      {"--nodes-per-client", "nodes each client owns and updates (20)", &f.NodesPerClient, nullptr},
      {"--think-ms", "a client's pause between requests (20)", &f.ThinkMs, nullptr},
      {"--stall-retry-ms", "a stalled peer's pause before it connects again (200)", &f.StallRetryMs, nullptr},
      {"--settle", "seconds after the load before the end is sampled (5)", &f.SettleSeconds, nullptr},
      {"--calibrate", "seconds of the clients alone before the peers begin, to measure a connection's cost (3)",
       &f.CalibrateSeconds, nullptr},
      {"--report-every", "seconds between progress lines (10; 0: none)", &f.ReportEvery, nullptr},
      {"--p99-ms", "the bystander's p99 aim in milliseconds (50)", nullptr, &f.P99Ms},
      {"--rss-peak-mb", "memory the load may add above the baseline (128)", &f.RssPeakMb, nullptr},
      {"--rss-growth-mb", "growth allowed from the load's first third to its last (16)", &f.RssGrowthMb, nullptr},
      {"--rss-end-mb", "memory above the baseline allowed at the end (24)", &f.RssEndMb, nullptr},
      {"--allowance",
       "stalled and killed peers the server may hold at once, each at half a client connection's threads "
       "and descriptors (96)",
       &f.Allowance, nullptr},
      {"--server-fd-limit", "the child's descriptor limit (0: unchanged)", &f.ServerFdLimit, nullptr},
  };
}

bool ParseFlags(int argc, char** argv, TFlags& flags) {
  std::vector<TFlagInfo> table = FlagTable(flags);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto found = std::find_if(table.begin(), table.end(), [&](const TFlagInfo& f) { return arg == f.Name; });
    if (arg == "--help" || arg == "-h" || found == table.end() || i + 1 >= argc) {
      if (arg != "--help" && arg != "-h") std::fprintf(stderr, "server_soak: unknown or incomplete flag %s\n", arg.c_str());
      std::printf("server_soak [flags]: the database server under clients, stalled and deaf peers\n");
      for (const TFlagInfo& f : table) std::printf("  %-20s %s\n", f.Name, f.Help);
      return false;
    }
    const char* value = argv[++i];
    if (found->Int != nullptr) *found->Int = std::atoi(value);
    if (found->Double != nullptr) *found->Double = std::atof(value);
  }
  if (flags.Killers < 0) flags.Killers = flags.Clients / 2;
  flags.Killers = std::min(flags.Killers, flags.Clients);
  flags.KillEvery = std::max(1, flags.KillEvery);
  flags.NodesPerClient = std::max(1, flags.NodesPerClient);
  flags.Seconds = std::max(1, flags.Seconds);
  flags.Rounds = std::max(1, flags.Rounds);
  return true;
}

// ---- The database ------------------------------------------------------------------------------------------

TGUID NodeID(uint32_t n) {
  TGUID id;
  id.D1 = n * 0x9E3779B1u + 1;
  id.D2 = static_cast<uint16_t>(n);
  id.D3 = static_cast<uint16_t>(n >> 16);
  id.D4[7] = 0x5A;
  return id;
}

const TGUID& RootID() {
  static const TGUID root = NodeID(0xFFFFFFu);
  return root;
}

std::string NodeKey(uint32_t n) {
  std::string key = "n";  // appended: GCC 12 gives a false -Wrestrict on "n" + std::to_string(n)
  key += std::to_string(n);
  return key;
}

std::string Padded(std::string value) {
  if (value.size() < kValueSize) value.append(kValueSize - value.size(), '.');
  return value;
}

std::string InitialValue(uint32_t n) { return Padded("initial " + NodeKey(n)); }

// One node's record in an update packet: a child of the root with the text field "V".
void WriteNode(TDataPacket& packet, uint32_t n, uint32_t version, const std::string& value) {
  packet.BeginNode(NodeID(n), NodeKey(n));
  OXNNodeHeader* header = packet.GetCurrentNode();
  header->Parent = RootID();
  header->ClassID = kNodeClassID;
  header->Version = version;
  header->VersionAware = 1;
  packet.WriteAnsiString("V", value);
  packet.EndNode();
}

void WriteDatabase(const std::string& path, uint32_t nodes) {
  TStorageTree storage(kDatabase, path);
  storage.SetSaveInterval(0);
  TDataPacket packet;
  packet.BeginNode(RootID(), "R");
  packet.GetCurrentNode()->ClassID = kNodeClassID;
  packet.EndNode();
  for (uint32_t n = 0; n < nodes; ++n) WriteNode(packet, n, 1, InitialValue(n));
  OXNParams params;
  OXN::AddDataPacket(params, "DataPacket", packet);
  params.AddBoolean("Unlock", false);
  OXNMessagePtr reply = storage.ApplyUpdates(params);
  if (reply->Code() != 0) throw std::runtime_error("server_soak: writing the nodes failed: " + reply->ErrorDescription());
}

// ---- The child: the server -------------------------------------------------------------------------------------

struct TPorts {
  uint16_t Request = 0;
  uint16_t Events = 0;
};

// Runs the server until StopFd reads its end, answering its commands on PortsFd (where the ports go first);
// the server's warnings go to Folder/server.log.
int RunServer(const fs::path& folder, uint32_t nodes, int portsFd, int stopFd) {
  std::mutex logLock;
  std::ofstream log(folder / "server.log");
  auto handler = InstallWarningHandler([&](const std::string& text) {
    std::lock_guard<std::mutex> guard(logLock);
    log << text << '\n';
  });
  TEngineScope engine;
  const fs::path path = folder / "soak.oxn";
  WriteDatabase(path.string(), nodes);
  TServerOptions options;
  options.LocalAccessOnly = false;
  options.RequestPort = options.EventsPort = options.ProbePort = 0;
  options.DataFolder = folder.string();
  options.PasswordIterations = 1000;
  {
    OXNServer server(options);
    server.AddUser(kUser, kPassword);
    server.AttachDatabase(kDatabase, path.string());
    const TPorts ports{server.RequestPort(), server.EventsPort()};
    if (::write(portsFd, &ports, sizeof ports) != static_cast<ssize_t>(sizeof ports)) return 3;
    // Commands: 'T' gives the allocator's free memory back to the system (malloc_trim) and answers 'T';
    // the end of the pipe stops the server.
    for (;;) {
      char command = 0;
      const ssize_t n = ::read(stopFd, &command, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (command == 'T') {
        ::malloc_trim(0);
        if (::write(portsFd, &command, 1) != 1) break;
      }
    }
  }
  std::lock_guard<std::mutex> guard(logLock);
  log.flush();
  return 0;
}

// ---- Sampling the child --------------------------------------------------------------------------------------

struct TSample {
  double Seconds = 0;  // since the round's load began
  int Round = 0;
  long RssKb = 0;
  int Threads = 0;
  int Fds = 0;
};

TSample SampleProcess(pid_t pid) {
  TSample sample;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) sample.RssKb = std::atol(line.c_str() + 6);
    if (line.rfind("Threads:", 0) == 0) sample.Threads = std::atoi(line.c_str() + 8);
  }
  if (DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++sample.Fds;
    }
    ::closedir(dir);
  }
  return sample;
}

double Mb(long kb) { return static_cast<double>(kb) / 1024.0; }

// ---- Shared state of the drivers ---------------------------------------------------------------------------

struct TCounters {
  std::atomic<uint64_t> Requests{0};
  std::atomic<uint64_t> Failures{0};
  std::atomic<uint64_t> Disconnects{0};
  std::atomic<uint64_t> ConnectFailures{0};
  std::atomic<uint64_t> Killed{0};
  std::atomic<uint64_t> KilledFailures{0};
  std::atomic<uint64_t> Acknowledged{0};
  std::atomic<uint64_t> Lost{0};
  std::atomic<uint64_t> StalledConnects{0};
  std::atomic<uint64_t> StalledGreeted{0};
  std::atomic<uint64_t> StalledRefused{0};  // closed before the greeting
  std::atomic<uint64_t> StalledClosed{0};   // closed while stalled
  std::atomic<uint64_t> StalledWaiting{0};  // waiting for a greeting longer than the raw time-out
  std::atomic<uint64_t> DeafSessions{0};
  std::atomic<uint64_t> DeafFailures{0};
  std::atomic<uint64_t> DeafClosed{0};
  std::atomic<uint64_t> ClientWarnings{0};
  std::mutex NotesLock;
  std::vector<std::string> Notes;  // the first lost changes and unexpected failures

  void Note(const std::string& text) {
    std::lock_guard<std::mutex> guard(NotesLock);
    if (Notes.size() < 12) Notes.push_back(text);
  }
};

struct TShared {
  TFlags Flags;
  TPorts Ports;
  uint32_t OwnedNodes = 0;
  uint32_t AllNodes = 0;
  std::atomic<bool> Stop{false};
  std::atomic<bool> PeersOn{false};  // killed requests, stalled and deaf peers have begun
  TCounters Counters;
  // One gate for each thread that owns client connections (the clients, the bystander, the main thread's
  // helpers): the work their connections' events threads hand over waits there until the owner runs it.
  struct TGate {
    std::mutex Lock;
    std::condition_variable Arrived;
    std::deque<std::function<void()>> Work;
  };
  std::vector<std::unique_ptr<TGate>> Gates;
};

// The name of the threads that own the connections of gate Gate: "soak-g<gate>". A thread inherits its
// creator's name, so a connection's events thread carries the name of the thread that opened it.
void NameThread(int gate) {
  ::pthread_setname_np(::pthread_self(), ("soak-g" + std::to_string(gate)).c_str());
}

int GateOfThread() {
  char name[16] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0 || std::strncmp(name, "soak-g", 6) != 0) return -1;
  return std::atoi(name + 6);
}

// The soak's dispatcher. In the program the events thread hands each event to the GUI thread, which owns the
// connection and its node cache; here the thread that owns a connection plays the GUI thread: the work waits
// at that thread's gate until it runs it between its requests (Pump), since the cache's work may send
// requests on the connection itself.
class TSoakDispatcher : public IDispatcher {
 public:
  explicit TSoakDispatcher(TShared& shared) : FShared(shared) {}
  bool IsMainThread() const override { return GateOfThread() >= 0; }
  void Synchronize(std::function<void()> fn) override { fn(); }
  void Queue(std::function<void()> fn) override {
    const int gate = GateOfThread();
    if (gate < 0 || gate >= static_cast<int>(FShared.Gates.size())) {
      fn();
      return;
    }
    TShared::TGate& at = *FShared.Gates[static_cast<size_t>(gate)];
    {
      std::lock_guard<std::mutex> guard(at.Lock);
      at.Work.push_back(std::move(fn));
    }
    at.Arrived.notify_one();
  }

 private:
  TShared& FShared;
};

// Runs the work waiting at the calling thread's gate; with a deadline, also what arrives until then, as an
// idle GUI thread does (the events thread hands over one event at a time and waits for it to run). Returns
// early when the run stops.
void Pump(TShared& shared, TClock::time_point until = {}) {
  const int gate = GateOfThread();
  if (gate < 0 || gate >= static_cast<int>(shared.Gates.size())) {
    while (!shared.Stop && TClock::now() < until) {
      std::this_thread::sleep_for(std::min<TClock::duration>(std::chrono::milliseconds(50), until - TClock::now()));
    }
    return;
  }
  TShared::TGate& at = *shared.Gates[static_cast<size_t>(gate)];
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> guard(at.Lock);
      while (at.Work.empty()) {
        const auto now = TClock::now();
        if (now >= until || shared.Stop) return;
        // Woken by new work; the stop is looked at every 50 ms.
        at.Arrived.wait_until(guard, std::min(until, now + std::chrono::milliseconds(50)));
      }
      work = std::move(at.Work.front());
      at.Work.pop_front();
    }
    work();
  }
}

// Waits up to Ms, running the calling thread's waiting work meanwhile.
void Pause(TShared& shared, int ms) { Pump(shared, TClock::now() + std::chrono::milliseconds(ms)); }

// A client connection, logged in with the database open, for the calling thread (named by NameThread).
std::unique_ptr<TClientConnection> Connect(TShared& shared) {
  auto connection = std::make_unique<TClientConnection>();
  connection->SetPorts(shared.Ports.Request, shared.Ports.Events);
  connection->SetOpenTimeout(kRawTimeoutMs);
  connection->Open("127.0.0.1");
  connection->Login(kUser, kPassword);
  connection->OpenDatabase(kDatabase, false, 0);
  return connection;
}

void AddIDs(OXNParams& params, const char* name, const std::vector<TGUID>& ids) {
  params.AddData(name, ids.data(), ids.size() * sizeof(TGUID), ftGUIDCollection);
}

// A node read from a LoadNodes reply.
struct TStoredNode {
  bool Found = false;
  uint32_t Version = 0;
  std::string Value;
};

std::map<uint32_t, TStoredNode> ReadReply(const OXNMessage& reply, const std::vector<uint32_t>& nodes) {
  std::map<uint32_t, TStoredNode> stored;
  if (!reply.Params().Exists("Nodes")) return stored;
  TDataPacket packet;
  OXN::GetDataPacket(reply.Params(), "Nodes", packet);
  for (uint32_t n : nodes) {
    if (packet.OpenNode(NodeID(n)) == nullptr) continue;
    TStoredNode& node = stored[n];
    node.Found = true;
    node.Version = packet.OpenedNode()->Version;
    bool found = false;
    node.Value = packet.ReadAnsiString("V", found);
  }
  return stored;
}

// ---- Raw peers ---------------------------------------------------------------------------------------------

// A TCP connection from a chosen loopback address, blocking with the raw time-outs (invalid on failure).
TSocket RawConnect(const char* from, uint16_t port) {
  TSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.Valid()) return socket;
  timeval timeout{kRawTimeoutMs / 1000, 0};
  ::setsockopt(socket.Fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(socket.Fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  if (::bind(socket.Fd(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(socket.Fd(), reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    return TSocket();
  }
  return socket;
}

// Closes with a reset rather than a FIN (SO_LINGER 0), as a killed process's connection ends.
void Reset(TSocket& socket) {
  if (!socket.Valid()) return;
  linger hard{1, 0};
  ::setsockopt(socket.Fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  socket.Close();
}

std::vector<uint8_t> Encode(OXNMessage& message) {
  TMemoryByteStream stream;
  WriteMessage(stream, message);
  return stream.Written();
}

// A client spoken to byte by byte: both channels, requests and replies on the request channel.
class TRawPeer {
 public:
  // Connects from From, reads the greeting and binds the event channel.
  bool Open(const char* from, const TPorts& ports) {
    FRequest = RawConnect(from, ports.Request);
    uint8_t greeting[OXNProtocol::kGreetingSize];
    if (!FRequest.Valid() || !ReadWithin(FRequest, greeting, sizeof greeting, kRawTimeoutMs)) return false;
    FEvents = RawConnect(from, ports.Events);
    if (!FEvents.Valid()) return false;
    const auto id = EncodeConnectionID(TGreeting::Decode(greeting).ConnectionID);
    if (::send(FEvents.Fd(), id.data(), id.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(id.size())) return false;
    FStream = std::make_unique<TSocketStream>(FRequest);
    return true;
  }

  // Sends the request and reads its reply; false when either fails or the reply's code is not 0.
  bool Exchange(OXNMessage& request) {
    try {
      request.SetNeedAnswer(true);
      WriteMessage(*FStream, request);
      OXNMessage reply;
      ReadMessage(*FStream, reply, FBuffer);
      return reply.Code() == 0;
    } catch (const std::exception&) {
      return false;
    }
  }

  bool LogInAndOpen() {
    OXNMessage login;
    login.SetCode(OXNRequest::Login);
    login.Params().AddAnsiString("User", kUser);
    login.Params().AddAnsiString("Password", kPassword);
    login.Params().AddAnsiString("SystemName", "soak");
    if (!Exchange(login)) return false;
    OXNMessage open;
    open.SetCode(OXNRequest::OpenDatabase);
    open.Params().AddAnsiString("Name", kDatabase);
    return Exchange(open);
  }

  // Loads (and so holds) the nodes: the server sends this connection their changes.
  bool Hold(const std::vector<TGUID>& ids) {
    OXNMessage load;
    load.SetCode(OXNRequest::LoadNodes);
    AddIDs(load.Params(), "IDs", ids);
    load.Params().AddBoolean("IgnoreNodeNotFound", true);
    return Exchange(load);
  }

  // Sends the first half of the message's bytes.
  bool SendHalf(OXNMessage& message) {
    const std::vector<uint8_t> bytes = Encode(message);
    const size_t half = bytes.size() / 2;
    return ::send(FRequest.Fd(), bytes.data(), half, MSG_NOSIGNAL) == static_cast<ssize_t>(half);
  }

  void ResetBoth() {
    FStream.reset();
    Reset(FRequest);
    Reset(FEvents);
  }

  TSocket& Request() { return FRequest; }
  TSocket& Events() { return FEvents; }

 private:
  TSocket FRequest, FEvents;
  std::unique_ptr<TSocketStream> FStream;
  std::vector<uint8_t> FBuffer;
};

// ---- The clients -------------------------------------------------------------------------------------------

// What a client knows of a node it owns: the value of its last acknowledged update and, while the reply to
// an update is not known, the value that update sent.
struct TOwnedNode {
  uint32_t N = 0;
  uint32_t Version = 1;
  std::string Acknowledged;
  std::string Pending;
  bool HasPending = false;
};

// Whether a stored value is what the client may find: its last acknowledged value or the one whose reply it
// never had.
bool Expected(const TOwnedNode& node, const std::string& stored) {
  return stored == node.Acknowledged || (node.HasPending && stored == node.Pending);
}

// A client of the mix on its own thread: its requests go through TClientConnection's node-cache calls
// (LoadNodes, Lock, ApplyUpdates ...) directly, and the work of its connection's events runs between them.
// It knows the value and version of each node it owns, and checks them whenever it reconnects.
class TSoakClient {
 public:
  TSoakClient(TShared& shared, int index)
      : FShared(shared), FIndex(index), FKiller(index < shared.Flags.Killers), FRandom(static_cast<uint32_t>(index) * 7919u + 17) {
    const uint32_t per = static_cast<uint32_t>(shared.Flags.NodesPerClient);
    for (uint32_t i = 0; i < per; ++i) {
      TOwnedNode node;
      node.N = static_cast<uint32_t>(index) * per + i;
      node.Acknowledged = InitialValue(node.N);
      FNodes.push_back(node);
    }
  }

  void Run() {
    NameThread(FIndex);
    TCounters& counters = FShared.Counters;
    while (!FShared.Stop) {
      if (!FConnection || !FConnection->Active()) {
        if (FConnection) ++counters.Disconnects;
        FConnection.reset();
        try {
          FConnection = Connect(FShared);
          Resynchronise();
        } catch (const std::exception& e) {
          ++counters.ConnectFailures;
          counters.Note(std::string("a client could not connect: ") + e.what());
          FConnection.reset();
          Pause(FShared, 200);
          continue;
        }
      }
      try {
        Step();
      } catch (const std::exception& e) {
        ++counters.Failures;
        counters.Note(std::string(FConnection->Active() ? "a request raised: " : "a client's connection closed: ") +
                      e.what());
        FResynchronise = true;
      }
      if (FResynchronise && FConnection->Active()) {
        try {
          Resynchronise();
        } catch (const std::exception&) {
          ++counters.Failures;
        }
      }
      Pause(FShared, FShared.Flags.ThinkMs);
    }
    FConnection.reset();  // logs out and closes
    Pump(FShared);        // what its events thread left finds the connection closed
    Finished = true;
  }

  const std::vector<TOwnedNode>& Nodes() const { return FNodes; }
  std::atomic<bool> Finished{false};

 private:
  uint32_t Random(uint32_t below) { return std::uniform_int_distribution<uint32_t>(0, below - 1)(FRandom); }

  bool Ok(const OXNMessagePtr& reply, const char* what) {
    ++FShared.Counters.Requests;
    if (reply && reply->Code() == 0) return true;
    ++FShared.Counters.Failures;
    FShared.Counters.Note(std::string(what) + " failed: " + (reply ? reply->ErrorDescription() : "no reply"));
    return false;
  }

  void Step() {
    if (FKiller && FShared.PeersOn && Random(static_cast<uint32_t>(FShared.Flags.KillEvery)) == 0) {
      KilledRequest();
      return;
    }
    const uint32_t pick = Random(100);
    if (pick < 45) {
      // A list opened and closed: a few nodes loaded, then freed.
      std::vector<TGUID> ids;
      for (uint32_t i = 1 + Random(8); i > 0; --i) ids.push_back(NodeID(Random(FShared.AllNodes)));
      std::sort(ids.begin(), ids.end(), [](const TGUID& a, const TGUID& b) { return std::memcmp(&a, &b, sizeof a) < 0; });
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      if (Ok(FConnection->LoadNodes(ids, nullptr, true), "LoadNodes")) Ok(FConnection->FreeNodes(ids), "FreeNodes");
      return;
    }
    TOwnedNode& node = FNodes[Random(static_cast<uint32_t>(FNodes.size()))];
    if (!Ok(FConnection->Lock({TVID{NodeID(node.N), node.Version}}), "Lock")) {
      FResynchronise = true;
      return;
    }
    if (pick < 60) {
      // An edit begun and cancelled.
      Ok(FConnection->UnLock({NodeID(node.N)}), "UnLock");
      return;
    }
    ++FSequence;
    node.Pending = Padded("client " + std::to_string(FIndex) + " " + NodeKey(node.N) + " update " + std::to_string(FSequence));
    node.HasPending = true;
    TDataPacket packet;
    WriteNode(packet, node.N, node.Version, node.Pending);
    if (Ok(FConnection->ApplyUpdates(packet, true), "Update")) {
      node.Acknowledged = node.Pending;
      node.HasPending = false;
      ++node.Version;
      ++FShared.Counters.Acknowledged;
    } else {
      FResynchronise = true;  // the node may still be locked; the next connection starts clean
    }
  }

  // A request cut in half: its own connection logs in, opens the database, sends half an update of one of
  // this client's nodes and resets. The update must never be applied.
  void KilledRequest() {
    ++FShared.Counters.Killed;
    TRawPeer peer;
    if (!peer.Open(kKilledFrom, FShared.Ports) || !peer.LogInAndOpen()) {
      ++FShared.Counters.KilledFailures;
      peer.ResetBoth();
      return;
    }
    const TOwnedNode& node = FNodes[Random(static_cast<uint32_t>(FNodes.size()))];
    OXNMessage update;
    update.SetCode(OXNRequest::Update);
    update.SetNeedAnswer(true);
    TDataPacket packet;
    WriteNode(packet, node.N, node.Version, Padded("killed " + NodeKey(node.N)));
    OXN::AddDataPacket(update.Params(), "DataPacket", packet);
    update.Params().AddBoolean("Unlock", true);
    if (!peer.SendHalf(update)) ++FShared.Counters.KilledFailures;
    peer.ResetBoth();
  }

  // Reads the client's nodes afresh (after a new connection or a failure): each stored value must be the
  // acknowledged one or the one whose reply was lost; the stored version is taken.
  void Resynchronise() {
    FResynchronise = false;
    std::vector<TGUID> ids;
    std::vector<uint32_t> numbers;
    for (const TOwnedNode& node : FNodes) {
      ids.push_back(NodeID(node.N));
      numbers.push_back(node.N);
    }
    // Whatever this connection may hold: NotLocked is the usual answer, not a failure.
    FConnection->UnLock(ids);
    FConnection->FreeNodes(ids);
    FShared.Counters.Requests += 2;
    OXNMessagePtr reply = FConnection->LoadNodes(ids, nullptr, true);
    if (!Ok(reply, "LoadNodes")) throw OXNException("the client's nodes could not be read");
    const std::map<uint32_t, TStoredNode> stored = ReadReply(*reply, numbers);
    for (TOwnedNode& node : FNodes) {
      auto found = stored.find(node.N);
      if (found == stored.end()) throw OXNException("the client's node " + NodeKey(node.N) + " was not sent");
      if (!Expected(node, found->second.Value)) {
        ++FShared.Counters.Lost;
        FShared.Counters.Note("lost: " + NodeKey(node.N) + " holds \"" + found->second.Value.substr(0, 48) +
                              "\", acknowledged \"" + node.Acknowledged.substr(0, 48) + "\"");
      }
      node.Acknowledged = found->second.Value;
      node.HasPending = false;
      node.Version = found->second.Version;
    }
    FConnection->FreeNodes(ids);
  }

  TShared& FShared;
  const int FIndex;
  const bool FKiller;
  std::mt19937 FRandom;
  std::vector<TOwnedNode> FNodes;
  std::unique_ptr<TClientConnection> FConnection;
  bool FResynchronise = false;
  uint64_t FSequence = 0;
};

// ---- The bystander ---------------------------------------------------------------------------------------------

struct TBystander {
  std::vector<double> Millis;
  uint64_t Failures = 0;
  std::atomic<bool> Finished{false};

  void Run(TShared& shared) {
    NameThread(shared.Flags.Clients);
    const std::vector<TGUID> ids = {NodeID(shared.OwnedNodes)};  // a shared node nobody updates
    std::unique_ptr<TClientConnection> connection;
    while (!shared.Stop) {
      try {
        if (!connection || !connection->Active()) {
          connection.reset();
          connection = Connect(shared);
        }
        const auto start = TClock::now();
        OXNMessagePtr reply = connection->LoadNodes(ids, nullptr, true);
        Millis.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
        if (reply->Code() != 0) ++Failures;
        connection->FreeNodes(ids);
      } catch (const std::exception& e) {
        ++Failures;
        shared.Counters.Note(std::string("the bystander: ") + e.what());
        Pause(shared, 100);
      }
      Pause(shared, 10);
    }
    connection.reset();
    Pump(shared);
    Finished = true;
  }
};

// ---- Stalled and deaf peers -----------------------------------------------------------------------------------

// All stalled peers in one thread: connect (non-blocking), read the greeting, send 3 bytes of a header,
// wait for the server to close, pause, connect again.
void RunStalled(TShared& shared) {
  struct TPeer {
    TSocket Socket;
    int State = 0;  // 0 idle, 1 connecting, 2 waiting for the greeting, 3 stalled
    size_t Greeted = 0;
    TClock::time_point Since, Next;
  };
  const int count = shared.Flags.Stalled;
  if (count <= 0) return;
  TCounters& counters = shared.Counters;
  std::vector<TPeer> peers(static_cast<size_t>(count));
  OXNMessage login;
  login.SetCode(OXNRequest::Login);
  login.Params().AddAnsiString("User", kUser);
  const std::vector<uint8_t> header = Encode(login);
  const auto retry = std::chrono::milliseconds(shared.Flags.StallRetryMs);
  auto closed = [&](TPeer& peer) {
    if (peer.State == 3) ++counters.StalledClosed;
    else ++counters.StalledRefused;
    peer.Socket.Close();
    peer.State = 0;
    peer.Next = TClock::now() + retry;
  };
  std::vector<pollfd> fds;
  std::vector<size_t> which;
  while (!shared.Stop) {
    const auto now = TClock::now();
    for (TPeer& peer : peers) {
      if (peer.State != 0 || now < peer.Next) continue;
      TSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, kStalledFrom, &local.sin_addr);
      sockaddr_in server{};
      server.sin_family = AF_INET;
      server.sin_port = htons(shared.Ports.Request);
      ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
      ++counters.StalledConnects;
      if (!socket.Valid() || ::bind(socket.Fd(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
          (::connect(socket.Fd(), reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 && errno != EINPROGRESS)) {
        ++counters.StalledRefused;
        peer.Next = now + retry;
        continue;
      }
      peer.Socket = std::move(socket);
      peer.State = 1;
      peer.Greeted = 0;
      peer.Since = now;
    }
    fds.clear();
    which.clear();
    for (size_t i = 0; i < peers.size(); ++i) {
      if (peers[i].State == 0) continue;
      fds.push_back({peers[i].Socket.Fd(), static_cast<short>(peers[i].State == 1 ? POLLOUT : POLLIN), 0});
      which.push_back(i);
    }
    ::poll(fds.data(), fds.size(), 50);
    uint64_t waiting = 0;
    for (size_t k = 0; k < fds.size(); ++k) {
      TPeer& peer = peers[which[k]];
      if (peer.State == 2 && TClock::now() - peer.Since > std::chrono::milliseconds(kRawTimeoutMs)) ++waiting;
      if (fds[k].revents == 0) continue;
      if (peer.State == 1) {
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(peer.Socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &len);
        if (error != 0) {
          closed(peer);
          continue;
        }
        peer.State = 2;
        continue;
      }
      uint8_t buffer[64];
      const ssize_t n = ::recv(peer.Socket.Fd(), buffer, peer.State == 2 ? OXNProtocol::kGreetingSize - peer.Greeted : sizeof buffer, 0);
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        closed(peer);
        continue;
      }
      if (peer.State == 2) {
        peer.Greeted += static_cast<size_t>(n);
        if (peer.Greeted == OXNProtocol::kGreetingSize) {
          ++counters.StalledGreeted;
          ::send(peer.Socket.Fd(), header.data(), 3, MSG_NOSIGNAL);
          peer.State = 3;
        }
      }
    }
    counters.StalledWaiting = waiting;
  }
}

// A deaf client: logs in, opens the database, holds every node and never reads its event channel; when the
// server closes either channel it connects again after a second.
void RunDeaf(TShared& shared) {
  std::vector<TGUID> all;
  for (uint32_t n = 0; n < shared.AllNodes; ++n) all.push_back(NodeID(n));
  TCounters& counters = shared.Counters;
  while (!shared.Stop) {
    TRawPeer peer;
    if (!peer.Open(kDeafFrom, shared.Ports) || !peer.LogInAndOpen() ||
        (shared.Flags.DeafHold != 0 && !peer.Hold(all))) {
      ++counters.DeafFailures;
      peer.ResetBoth();
      Pause(shared, 1000);
      continue;
    }
    ++counters.DeafSessions;
    while (!shared.Stop) {
      pollfd fds[2] = {{peer.Request().Fd(), POLLIN | POLLRDHUP, 0}, {peer.Events().Fd(), POLLRDHUP, 0}};
      ::poll(fds, 2, 200);
      if (fds[0].revents != 0 || (fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        ++counters.DeafClosed;
        break;
      }
    }
    peer.ResetBoth();
    Pause(shared, 1000);
  }
}

// ---- Reading back ------------------------------------------------------------------------------------------

// Every owned node through a fresh connection, against what its client knows.
uint64_t ReadBack(TShared& shared, const std::vector<std::unique_ptr<TSoakClient>>& clients, std::string& error) {
  uint64_t lost = 0;
  try {
    std::unique_ptr<TClientConnection> connection = Connect(shared);
    std::vector<TGUID> ids;
    std::vector<uint32_t> numbers;
    for (uint32_t n = 0; n < shared.OwnedNodes; ++n) {
      ids.push_back(NodeID(n));
      numbers.push_back(n);
    }
    OXNMessagePtr reply = connection->LoadNodes(ids, nullptr, true);
    if (reply->Code() != 0) throw OXNException("LoadNodes: " + reply->ErrorDescription());
    const std::map<uint32_t, TStoredNode> stored = ReadReply(*reply, numbers);
    for (const auto& client : clients) {
      if (!client->Finished) continue;  // a client that never ended is reported apart
      for (const TOwnedNode& node : client->Nodes()) {
        auto found = stored.find(node.N);
        if (found != stored.end() && Expected(node, found->second.Value)) continue;
        ++lost;
        shared.Counters.Note("read back: " + NodeKey(node.N) + " holds \"" +
                             (found == stored.end() ? std::string("nothing") : found->second.Value.substr(0, 48)) +
                             "\", acknowledged \"" + node.Acknowledged.substr(0, 48) + "\"");
      }
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  return lost;
}

// ---- The report ----------------------------------------------------------------------------------------------

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(at), values.end());
  return values[at];
}

// The server's warnings grouped by their start (digits as '#'), the most frequent first.
void PrintServerLog(const fs::path& file) {
  std::ifstream log(file);
  std::map<std::string, uint64_t> kinds;
  std::string line;
  uint64_t total = 0;
  while (std::getline(log, line)) {
    ++total;
    std::string kind = line.substr(0, 72);
    for (char& c : kind)
      if (c >= '0' && c <= '9') c = '#';
    ++kinds[kind];
  }
  std::printf("server warnings: %llu\n", static_cast<unsigned long long>(total));
  std::vector<std::pair<uint64_t, std::string>> sorted;
  for (const auto& [kind, n] : kinds) sorted.emplace_back(n, kind);
  std::sort(sorted.rbegin(), sorted.rend());
  for (size_t i = 0; i < sorted.size() && i < 8; ++i)
    std::printf("  %8llu x %s\n", static_cast<unsigned long long>(sorted[i].first), sorted[i].second.c_str());
}

struct TAim {
  std::string Text;
  bool Met;
};

}  // namespace

int main(int argc, char** argv) {
  TFlags flags;
  if (!ParseFlags(argc, argv, flags)) return 2;
  ::signal(SIGPIPE, SIG_IGN);
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;  // the parent holds every peer's sockets
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  const uint32_t owned = static_cast<uint32_t>(flags.Clients) * static_cast<uint32_t>(flags.NodesPerClient);
  const uint32_t allNodes = owned + kSharedNodes;

  char pattern[] = "/tmp/kv-server-soak-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::perror("server_soak: mkdtemp");
    return 2;
  }
  const fs::path folder = pattern;
  int portsPipe[2], stopPipe[2];
  if (::pipe(portsPipe) != 0 || ::pipe(stopPipe) != 0) {
    std::perror("server_soak: pipe");
    return 2;
  }
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("server_soak: fork");
    return 2;
  }
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(portsPipe[0]);
    ::close(stopPipe[1]);
    if (flags.ServerFdLimit > 0) {
      rlimit limit{static_cast<rlim_t>(flags.ServerFdLimit), static_cast<rlim_t>(flags.ServerFdLimit)};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    int code = 0;
    try {
      code = RunServer(folder, allNodes, portsPipe[1], stopPipe[0]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "server_soak: the server failed: %s\n", e.what());
      code = 3;
    }
    std::fflush(nullptr);
    ::_exit(code);
  }
  ::close(portsPipe[1]);
  ::close(stopPipe[0]);

  TShared shared;
  shared.Flags = flags;
  shared.OwnedNodes = owned;
  shared.AllNodes = allNodes;
  for (int g = 0; g < flags.Clients + 2; ++g) shared.Gates.push_back(std::make_unique<TShared::TGate>());
  if (::read(portsPipe[0], &shared.Ports, sizeof shared.Ports) != static_cast<ssize_t>(sizeof shared.Ports)) {
    std::fprintf(stderr, "server_soak: the server did not start\n");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    fs::remove_all(folder);
    return 2;
  }
  // The server's memory once its allocator has given back what it holds free: what the server itself holds.
  auto trimmed = [&] {
    const char command = 'T';
    char answer = 0;
    if (::write(stopPipe[1], &command, 1) != 1 || ::read(portsPipe[0], &answer, 1) != 1) return TSample{};
    return SampleProcess(child);
  };

  TEngineScope engine;
  TSoakDispatcher dispatcher(shared);
  auto dispatcherScope = InstallDispatcher(&dispatcher);
  auto warnings = InstallWarningHandler([&](const std::string& text) {
    if (shared.Counters.ClientWarnings++ == 0) shared.Counters.Note("a client warned: " + text);
  });

  std::printf("server_soak: %d clients (%d with one request in %d killed mid-request), %d stalled peers, %d deaf "
              "clients, a bystander; %d x %d s; %u nodes; server pid %d on ports %u/%u\n",
              flags.Clients, flags.Killers, flags.KillEvery, flags.Stalled, flags.Deaf, flags.Rounds, flags.Seconds, allNodes,
              static_cast<int>(child), shared.Ports.Request, shared.Ports.Events);

  // A warm-up connection opens the database, so the baseline holds its open page file and cache.
  std::thread([&] {
    NameThread(flags.Clients + 1);
    try {
      std::unique_ptr<TClientConnection> warm = Connect(shared);
      std::vector<TGUID> ids;
      for (uint32_t n = 0; n < allNodes; ++n) ids.push_back(NodeID(n));
      warm->LoadNodes(ids, nullptr, true);
      warm.reset();
      Pump(shared);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "server_soak: the warm-up connection failed: %s\n", e.what());
    }
  }).join();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const TSample baseline = trimmed();

  // The load, in rounds: memory a round leaves behind that the next round adds to is held, not cached.
  std::vector<TSample> samples;
  std::vector<std::unique_ptr<TSoakClient>> clients;
  for (int c = 0; c < flags.Clients; ++c) clients.push_back(std::make_unique<TSoakClient>(shared, c));
  TBystander bystander;
  std::vector<std::thread> threads;
  uint64_t stalledWaitingAtEnd = 0;
  int hung = 0;
  TSample end, endTrimmed, clientsLevel;
  int perConnectionThreads = 2, perConnectionFds = 2;
  for (int round = 0; round < flags.Rounds && hung == 0; ++round) {
    shared.Stop = false;
    for (auto& client : clients) client->Finished = false;
    bystander.Finished = false;
    for (auto& client : clients) threads.emplace_back([&client] { client->Run(); });
    threads.emplace_back([&] { bystander.Run(shared); });
    if (round == 0) {
      // What the clients alone make the server hold, and so what one connection costs it.
      std::this_thread::sleep_for(std::chrono::seconds(std::max(1, flags.CalibrateSeconds)));
      clientsLevel = SampleProcess(child);
      const int connections = flags.Clients + 1;
      perConnectionThreads = std::max(1, (clientsLevel.Threads - baseline.Threads + connections / 2) / connections);
      perConnectionFds = std::max(1, (clientsLevel.Fds - baseline.Fds + connections / 2) / connections);
      std::printf("clients alone: threads %d, fds %d: a connection costs %d threads and %d descriptors\n",
                  clientsLevel.Threads, clientsLevel.Fds, perConnectionThreads, perConnectionFds);
    }
    shared.PeersOn = true;
    const auto loadStart = TClock::now();
    threads.emplace_back([&] { RunStalled(shared); });
    for (int d = 0; d < flags.Deaf; ++d) threads.emplace_back([&] { RunDeaf(shared); });
    for (int s = 1; s <= flags.Seconds; ++s) {
      std::this_thread::sleep_until(loadStart + std::chrono::seconds(s));
      TSample sample = SampleProcess(child);
      sample.Seconds = std::chrono::duration<double>(TClock::now() - loadStart).count();
      sample.Round = round;
      samples.push_back(sample);
      if (flags.ReportEvery > 0 && s % flags.ReportEvery == 0) {
        std::printf("t=%3ds rss %7.1f MB threads %5d fds %5d | requests %llu failures %llu disconnects %llu killed "
                    "%llu | stalled closed %llu refused %llu | deaf closed %llu\n",
                    s, Mb(sample.RssKb), sample.Threads, sample.Fds,
                    static_cast<unsigned long long>(shared.Counters.Requests.load()),
                    static_cast<unsigned long long>(shared.Counters.Failures.load()),
                    static_cast<unsigned long long>(shared.Counters.Disconnects.load()),
                    static_cast<unsigned long long>(shared.Counters.Killed.load()),
                    static_cast<unsigned long long>(shared.Counters.StalledClosed.load()),
                    static_cast<unsigned long long>(shared.Counters.StalledRefused.load()),
                    static_cast<unsigned long long>(shared.Counters.DeafClosed.load()));
        std::fflush(stdout);
      }
    }
    stalledWaitingAtEnd = shared.Counters.StalledWaiting.load();
    shared.Stop = true;

    // The clients end their sessions; one that hangs (a reply that never comes) is counted.
    const auto joinDeadline = TClock::now() + std::chrono::seconds(30);
    auto allFinished = [&] {
      return bystander.Finished &&
             std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->Finished.load(); });
    };
    while (!allFinished() && TClock::now() < joinDeadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hung = static_cast<int>(std::count_if(clients.begin(), clients.end(), [](const auto& c) { return !c->Finished; })) +
           (bystander.Finished ? 0 : 1);
    std::this_thread::sleep_for(std::chrono::seconds(std::max(0, flags.SettleSeconds)));
    end = SampleProcess(child);
    endTrimmed = trimmed();
    if (flags.Rounds > 1) {
      std::printf("round %d end: rss %.1f MB (trimmed %.1f MB), threads %d, fds %d\n", round + 1, Mb(end.RssKb),
                  Mb(endTrimmed.RssKb), end.Threads, end.Fds);
    }
  }

  std::string readBackError;
  uint64_t readBackLost = 0;
  bool serverAlive = false;
  {
    std::atomic<bool> done{false};
    std::thread reader([&] {
      NameThread(flags.Clients + 1);
      readBackLost = ReadBack(shared, clients, readBackError);
      Pump(shared);
      done = true;
    });
    const auto deadline = TClock::now() + std::chrono::seconds(60);
    while (!done && TClock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!done) readBackError = "the read-back had no reply within 60 s";
    serverAlive = ::waitpid(child, nullptr, WNOHANG) == 0;
    // Stopping the server ends whatever still waits for it.
    ::close(stopPipe[1]);
    ::close(portsPipe[0]);
    int status = 0;
    const auto stopDeadline = TClock::now() + std::chrono::seconds(30);
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (TClock::now() > stopDeadline) {
        std::printf("the server did not stop within 30 s: killed\n");
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    reader.join();
    for (std::thread& t : threads) t.join();
  }

  // The figures.
  TSample peak = baseline;
  for (const TSample& s : samples) {
    peak.RssKb = std::max(peak.RssKb, s.RssKb);
    peak.Threads = std::max(peak.Threads, s.Threads);
    peak.Fds = std::max(peak.Fds, s.Fds);
  }
  // Growth: the largest sample of the load's last third against that of its first (after a tenth of warm-up).
  // (The first third is of the first round, the last of the last round.)
  TSample early, late;
  const int lastRound = samples.empty() ? 0 : samples.back().Round;
  for (const TSample& s : samples) {
    const double at = s.Seconds / flags.Seconds;
    TSample* into = s.Round == lastRound && at >= 2.0 / 3.0                    ? &late
                    : s.Round == 0 && at >= 0.1 && at < 0.1 + 1.0 / 3.0 ? &early
                                                                            : nullptr;
    if (into == nullptr) continue;
    into->RssKb = std::max(into->RssKb, s.RssKb);
    into->Threads = std::max(into->Threads, s.Threads);
    into->Fds = std::max(into->Fds, s.Fds);
  }
  std::printf("\n%-10s %10s %8s %8s\n", "", "rss (MB)", "threads", "fds");
  for (const auto& [name, s] : {std::pair<const char*, const TSample*>{"baseline", &baseline}, {"peak", &peak},
                                {"first 1/3", &early}, {"last 1/3", &late}, {"end", &end},
                                {"end, trim", &endTrimmed}}) {
    std::printf("%-10s %10.1f %8d %8d\n", name, Mb(s->RssKb), s->Threads, s->Fds);
  }
  const double p50 = Percentile(bystander.Millis, 0.50), p99 = Percentile(bystander.Millis, 0.99),
               pmax = bystander.Millis.empty() ? 0 : *std::max_element(bystander.Millis.begin(), bystander.Millis.end());
  TCounters& counters = shared.Counters;
  auto u = [](const std::atomic<uint64_t>& v) { return static_cast<unsigned long long>(v.load()); };
  std::printf("\nbystander: %zu requests, p50 %.2f ms, p99 %.2f ms, max %.2f ms, failures %llu\n",
              bystander.Millis.size(), p50, p99, pmax, static_cast<unsigned long long>(bystander.Failures));
  std::printf("clients: requests %llu, failures %llu, disconnects seen %llu, connect failures %llu, "
              "acknowledged updates %llu, hung at the end %d\n",
              u(counters.Requests), u(counters.Failures), u(counters.Disconnects), u(counters.ConnectFailures),
              u(counters.Acknowledged), hung);
  std::printf("killed mid-request: %llu (%llu could not log in or send)\n", u(counters.Killed), u(counters.KilledFailures));
  std::printf("stalled peers: connects %llu, greeted %llu, closed while stalled %llu, closed or refused before "
              "the greeting %llu, waiting over %d s for a greeting at the end %llu\n",
              u(counters.StalledConnects), u(counters.StalledGreeted), u(counters.StalledClosed),
              u(counters.StalledRefused), kRawTimeoutMs / 1000, static_cast<unsigned long long>(stalledWaitingAtEnd));
  std::printf("deaf clients: sessions %llu, closed by the server %llu, could not connect %llu\n",
              u(counters.DeafSessions), u(counters.DeafClosed), u(counters.DeafFailures));
  std::printf("client-side warnings: %llu\n", u(counters.ClientWarnings));
  PrintServerLog(folder / "server.log");
  fs::remove_all(folder);
  const uint64_t lost = counters.Lost.load() + readBackLost;
  std::printf("read back: %u nodes, %llu lost or wrong%s%s\n", owned, static_cast<unsigned long long>(lost),
              readBackError.empty() ? "" : "; ", readBackError.c_str());
  {
    std::lock_guard<std::mutex> guard(counters.NotesLock);
    for (const std::string& note : counters.Notes) std::printf("  note: %s\n", note.c_str());
  }

  // The aims.
  // Threads and descriptors: what the clients alone held, a connection's cost for each deaf client, and half
  // of it (a connection that never binds its event channel) for each peer of the allowance.
  const long rssPeakBound = baseline.RssKb + flags.RssPeakMb * 1024L;
  const int threadBound = clientsLevel.Threads + perConnectionThreads * flags.Deaf +
                          (perConnectionThreads * flags.Allowance + 1) / 2;
  const int fdBound = clientsLevel.Fds + perConnectionFds * flags.Deaf + (perConnectionFds * flags.Allowance + 1) / 2;
  char text[256];
  std::vector<TAim> aims;
  auto aim = [&](bool met, const char* format, auto... args) {
    std::snprintf(text, sizeof text, format, args...);
    aims.push_back({text, met});
  };
  aim(peak.RssKb <= rssPeakBound && late.RssKb <= early.RssKb + flags.RssGrowthMb * 1024L,
      "memory bounded: peak %.1f MB <= %.1f MB, last third %.1f MB <= first third %.1f MB + %d MB", Mb(peak.RssKb),
      Mb(rssPeakBound), Mb(late.RssKb), Mb(early.RssKb), flags.RssGrowthMb);
  aim(peak.Threads <= threadBound && late.Threads <= early.Threads + 8,
      "threads bounded: peak %d <= %d, last third %d <= first third %d + 8", peak.Threads, threadBound, late.Threads,
      early.Threads);
  aim(peak.Fds <= fdBound && late.Fds <= early.Fds + 8, "descriptors bounded: peak %d <= %d, last third %d <= first third %d + 8",
      peak.Fds, fdBound, late.Fds, early.Fds);
  aim(endTrimmed.RssKb <= baseline.RssKb + flags.RssEndMb * 1024L && end.Threads <= baseline.Threads + 2 &&
          end.Fds <= baseline.Fds + 2,
      "back near the baseline: rss (trimmed) %.1f MB <= %.1f MB + %d MB, threads %d <= %d + 2, fds %d <= %d + 2",
      Mb(endTrimmed.RssKb),
      Mb(baseline.RssKb), flags.RssEndMb, end.Threads, baseline.Threads, end.Fds, baseline.Fds);
  aim(!bystander.Millis.empty() && p99 < flags.P99Ms && bystander.Failures == 0,
      "bystander: p99 %.2f ms < %.0f ms, failures %llu == 0", p99, flags.P99Ms,
      static_cast<unsigned long long>(bystander.Failures));
  aim(lost == 0 && readBackError.empty() && hung == 0, "no acknowledged change lost: lost %llu, read back %s, hung %d",
      static_cast<unsigned long long>(lost), readBackError.empty() ? "done" : "failed", hung);
  const bool sampled = baseline.RssKb > 0 && endTrimmed.RssKb > 0 &&
                       std::all_of(samples.begin(), samples.end(), [](const TSample& x) { return x.RssKb > 0; });
  aim(serverAlive && sampled, "the server ran throughout: %s", serverAlive && sampled ? "yes" : "no (it ended early)");
  bool pass = true;
  std::printf("\naims:\n");
  for (const TAim& a : aims) {
    std::printf("  %-4s %s\n", a.Met ? "ok" : "FAIL", a.Text.c_str());
    pass = pass && a.Met;
  }
  std::printf("%s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
