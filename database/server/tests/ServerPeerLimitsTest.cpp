// What one peer can make the server hold, over loopback with raw sockets: a message that stalls after its
// first byte, a large message before login, a connection that never logs in, connections past the caps,
// a client that takes no replies, a listener out of descriptors, the log of a peer that retries for ever,
// and the allocator settings a serving process runs with. The options are set small so that nothing waits long.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/Clock.h"
#include "server/ClientConnection.h"
#include "server/ServerMemory.h"
#include "server/tests/ServerFixture.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

using test::ClosedWithin;
using test::RawConnect;

void Send(const TSocket& socket, const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(::send(socket.Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// A message header announcing Len bytes with parameters.
std::vector<uint8_t> Header(uint8_t code, int32_t len) {
  std::vector<uint8_t> bytes(7);
  bytes[0] = code;
  std::memcpy(&bytes[1], &len, 4);
  bytes[5] = 1;
  bytes[6] = 1;
  return bytes;
}

// The bytes of a whole request.
std::vector<uint8_t> RequestBytes(uint8_t code, const std::function<void(OXNParams&)>& fill = {}) {
  OXNMessage message;
  message.SetCode(code);
  message.SetNeedAnswer(true);
  if (fill) fill(message.Params());
  const TMemBuffer& built = message.Build();
  const auto* data = static_cast<const uint8_t*>(built.Data());
  return std::vector<uint8_t>(data, data + built.DataLen());
}

class ServerPeerLimitsTest : public test::ServerFixture {
 protected:
  void Restart(const std::function<void(TServerOptions&)>& change) {
    TServerOptions options = Options(false);
    // The idle rule (an unbound event channel) stays out of the way of what a test looks at.
    options.RequestWait = 5000ms;
    change(options);
    FServer.reset();
    FServer = std::make_unique<OXNServer>(options);
  }

  // A raw request channel from Address, greeted (ID receives the connection's ID).
  TSocket Greeted(const char* from, uint32_t* id = nullptr) {
    TSocket socket = RawConnect(from, FServer->RequestPort());
    uint8_t greeting[OXNProtocol::kGreetingSize];
    EXPECT_TRUE(ReadWithin(socket, greeting, sizeof greeting, 2000)) << from;
    if (id) *id = TGreeting::Decode(greeting).ConnectionID;
    return socket;
  }

  // Whether a new request channel from Address is closed without a greeting.
  bool Refused(const char* from) {
    TSocket socket = RawConnect(from, FServer->RequestPort());
    uint8_t greeting[OXNProtocol::kGreetingSize];
    return !ReadWithin(socket, greeting, sizeof greeting, 2000) && ClosedWithin(socket, 0);
  }

  TSocket BoundEvents(uint32_t id) {
    TSocket events = RawConnect("127.0.0.1", FServer->EventsPort());
    const auto bytes = EncodeConnectionID(id);
    Send(events, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return events;
  }

  // Sends Request on a raw channel and reads its reply's code.
  static int Exchange(TSocket& socket, const std::vector<uint8_t>& request) {
    Send(socket, request);
    TSocketStream stream(socket);
    OXNMessage reply;
    std::vector<uint8_t> buffer;
    ReadMessage(stream, reply, buffer);
    return reply.Code();
  }

  static std::vector<uint8_t> Login() {
    return RequestBytes(OXNRequest::Login, [](OXNParams& p) {
      p.AddAnsiString("User", "jan");
      p.AddAnsiString("Password", "haslo");
      p.AddAnsiString("SystemName", "PC");
    });
  }

  bool ConnectionsDropTo(int count) {
    for (int i = 0; i < 200 && FServer->ConnectionsCount() != count; ++i) std::this_thread::sleep_for(10ms);
    return FServer->ConnectionsCount() == count;
  }
};

// A stalled peer used to keep its connection and thread for good: the wait covered only the first byte.
TEST_F(ServerPeerLimitsTest, AMessageThatStallsAfterItsFirstByteClosesItsConnection) {
  test::TWarningLog log;
  Restart([](TServerOptions& o) {
    o.HeaderWait = 150ms;
    o.BodyWait = 150ms;
    o.BodyMinRate = 1 << 20;
  });
  const std::vector<uint8_t> header = Header(OXNRequest::Login, 1000);
  std::vector<uint8_t> halfBody = header;
  halfBody.resize(7 + 500, 0);
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    const char* Warning;
  };
  const TCase cases[] = {
      {"three header bytes", std::vector<uint8_t>(header.begin(), header.begin() + 3),
       "nagłówek wiadomości nie nadszedł w ciągu 150 ms"},
      {"half an announced body", halfBody, "treść wiadomości (1000 bajtów) nie nadeszła w ciągu 150 ms"},
  };
  for (const TCase& c : cases) {
    uint32_t id = 0;
    TSocket socket = Greeted("127.0.0.1", &id);
    Send(socket, c.Bytes);
    EXPECT_TRUE(ClosedWithin(socket, 2000)) << c.Name;
    const auto found = log.With(c.Warning);
    ASSERT_EQ(found.size(), 1u) << c.Name;
    EXPECT_NE(found[0].find("[połączenie " + std::to_string(id) + " z 127.0.0.1]"), std::string::npos) << found[0];
    EXPECT_TRUE(ConnectionsDropTo(0)) << c.Name;
  }

  // The body's deadline grows with its length: 20,000 bytes at 20,000 bytes a second may take 1150 ms, so
  // a peer that sends half, pauses and sends the rest is answered.
  Restart([](TServerOptions& o) {
    o.HeaderWait = 150ms;
    o.BodyWait = 150ms;
    o.BodyMinRate = 20000;
  });
  const std::vector<uint8_t> slow =
      RequestBytes(OXNRequest::GetServerVersion, [](OXNParams& p) { p.AddAnsiString("X", std::string(20000, 'x')); });
  TSocket socket = Greeted("127.0.0.1");
  Send(socket, std::vector<uint8_t>(slow.begin(), slow.begin() + slow.size() / 2));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(Exchange(socket, std::vector<uint8_t>(slow.begin() + slow.size() / 2, slow.end())), OXNReply::LoginFailed);
}

// Before login a header could announce 256 MiB and the server waited for (and grew its buffer towards) it.
TEST_F(ServerPeerLimitsTest, ALargeMessageBeforeLoginClosesTheConnectionAtOnce) {
  test::TWarningLog log;
  Restart([](TServerOptions&) {});
  const int32_t over = static_cast<int32_t>(OXNProtocol::kMaxLoginMessageLen + 1);
  TSocket early = Greeted("127.0.0.1");
  Send(early, Header(OXNRequest::Login, over));
  // Closed on the header, long before any read deadline (the body's would be seconds).
  EXPECT_TRUE(ClosedWithin(early, 500));
  EXPECT_EQ(log.With("długość wiadomości poza zakresem (" + std::to_string(over) + ", najwyżej 65536)").size(), 1u);

  // A request of the largest size allowed is answered (104: login first).
  TSocket small = Greeted("127.0.0.1");
  const std::vector<uint8_t> largest = RequestBytes(OXNRequest::GetServerVersion, [](OXNParams& p) {
    p.AddAnsiString("X", std::string(OXNProtocol::kMaxLoginMessageLen - 200, 'x'));
  });
  ASSERT_LE(largest.size(), OXNProtocol::kMaxLoginMessageLen);
  EXPECT_EQ(Exchange(small, largest), OXNReply::LoginFailed);

  // Logged in, the same header starts a message whose body the server waits for.
  TSocket late = Greeted("127.0.0.1");
  EXPECT_EQ(Exchange(late, Login()), 0);
  Send(late, Header(OXNRequest::Update, 1 << 20));
  Send(late, std::vector<uint8_t>(100, 0));
  EXPECT_FALSE(ClosedWithin(late, 300));
}

TEST_F(ServerPeerLimitsTest, AConnectionThatDoesNotLogInInTimeIsClosed) {
  test::TWarningLog log;
  Restart([](TServerOptions& o) { o.LoginWait = 300ms; });
  // Bound event channels: only the login wait can close these.
  uint32_t id = 0;
  TSocket silent = Greeted("127.0.0.1", &id);
  TSocket silentEvents = BoundEvents(id);
  EXPECT_FALSE(ClosedWithin(silent, 100));
  EXPECT_TRUE(ClosedWithin(silent, 2000));
  const auto found = log.With("brak logowania w ciągu 300 ms");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].find("[połączenie " + std::to_string(id) + " z 127.0.0.1]"), std::string::npos) << found[0];

  // One that logs in stays past the wait; after its logout it has the wait again.
  TSocket user = Greeted("127.0.0.1", &id);
  TSocket userEvents = BoundEvents(id);
  EXPECT_EQ(Exchange(user, Login()), 0);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(Exchange(user, RequestBytes(OXNRequest::ListDatabases)), 0);
  EXPECT_EQ(Exchange(user, RequestBytes(OXNRequest::Logout)), 0);
  EXPECT_TRUE(ClosedWithin(user, 2000));

  // The program's client logs in right after it connects.
  TClientConnection client;
  client.SetPorts(FServer->RequestPort(), FServer->EventsPort());
  client.Open("127.0.0.1");
  client.Login("jan", "haslo");
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(client.ListDatabases(), std::vector<std::string>{"books"});
  client.Close();
}

// Past a cap a connection is closed before its greeting; the refusals of one burst are recorded once.
TEST_F(ServerPeerLimitsTest, ConnectionsPastTheCapsAreRefusedWithoutAGreeting) {
  test::TWarningLog log;
  Restart([](TServerOptions& o) {
    o.MaxConnections = 3;
    o.MaxConnectionsPerAddress = 2;
    o.LoginWait = 30000ms;
    o.BindWait = 5000ms;
  });
  const auto refusals = [&] { return log.With("OXNTCPServer.Accept: osiągnięto limit").size(); };
  TSocket a1 = Greeted("127.0.0.1");
  TSocket a2 = Greeted("127.0.0.1");
  TSocket b1 = Greeted("127.0.0.2");
  EXPECT_TRUE(Refused("127.0.0.1"));  // two from this address
  EXPECT_TRUE(Refused("127.0.0.3"));  // three in all
  EXPECT_TRUE(Refused("127.0.0.2"));
  EXPECT_EQ(refusals(), 1u);
  EXPECT_EQ(FServer->ConnectionsCount(), 3);

  a1.Close();
  ASSERT_TRUE(ConnectionsDropTo(2));
  TSocket c1 = Greeted("127.0.0.3");
  EXPECT_TRUE(Refused("127.0.0.3"));  // a new burst
  EXPECT_EQ(refusals(), 2u);

  // Event channels waiting for their binding are capped apart from the connections.
  std::vector<TSocket> waiting;
  for (const char* from : {"127.0.0.4", "127.0.0.4", "127.0.0.5"}) waiting.push_back(RawConnect(from, FServer->EventsPort()));
  std::vector<TSocket> past;
  for (const char* from : {"127.0.0.4", "127.0.0.5", "127.0.0.6"}) past.push_back(RawConnect(from, FServer->EventsPort()));
  for (const TSocket& s : past) EXPECT_TRUE(ClosedWithin(s, 1000));
  for (const TSocket& s : waiting) EXPECT_FALSE(ClosedWithin(s, 50));
  EXPECT_EQ(log.With("limit kanałów zdarzeń czekających na powiązanie").size(), 1u);
}

// A client that sent requests and never read the replies held its thread in a write for good, out of the
// reach of every other wait.
TEST_F(ServerPeerLimitsTest, AClientThatTakesNoRepliesIsClosed) {
  test::TWarningLog log;
  Restart([](TServerOptions& o) {
    o.ReplyWait = 200ms;
    o.LoginWait = 30000ms;
  });
  TSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int small = 4096;
  ::setsockopt(socket.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(FServer->RequestPort());
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  ASSERT_EQ(::connect(socket.Fd(), reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
  // Requests without parameters, a thousand at a time, until the server closes the connection.
  std::vector<uint8_t> batch;
  for (int i = 0; i < 1000; ++i) {
    const std::vector<uint8_t> one = RequestBytes(OXNRequest::GetServerVersion);
    batch.insert(batch.end(), one.begin(), one.end());
  }
  bool closed = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = ::send(socket.Fd(), batch.data(), batch.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) closed = true;
    if (n < 0) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(log.With("druga strona nie odbiera danych").size(), 1u);
  EXPECT_TRUE(ConnectionsDropTo(0));
}

std::atomic<bool> GOutOfDescriptors{false};
std::atomic<int> GAcceptCalls{0};

int AcceptOutOfDescriptors(int listenerFd) {
  ++GAcceptCalls;
  if (GOutOfDescriptors) {
    errno = EMFILE;
    return -1;
  }
  return ::accept4(listenerFd, nullptr, nullptr, SOCK_CLOEXEC);
}

// Out of descriptors the listener retried every 10 ms, without a word, while the connection waited.
TEST_F(ServerPeerLimitsTest, OutOfDescriptorsTheListenerBacksOffAndReportsOnce) {
  test::TWarningLog log;
  GOutOfDescriptors = true;
  GAcceptCalls = 0;
  TScopedInstall<TAcceptCall> install = InstallAcceptCall(&AcceptOutOfDescriptors);
  TSocket socket = RawConnect("127.0.0.1", FServer->RequestPort());
  std::this_thread::sleep_for(600ms);
  // Tried at 0, 50, 150 and 350 ms: the pause doubles.
  EXPECT_GE(GAcceptCalls.load(), 2);
  EXPECT_LE(GAcceptCalls.load(), 6);
  GOutOfDescriptors = false;
  uint8_t greeting[OXNProtocol::kGreetingSize];
  EXPECT_TRUE(ReadWithin(socket, greeting, sizeof greeting, 3000));
  EXPECT_EQ(log.With("przyjmowanie połączeń wstrzymane").size(), 1u);
  EXPECT_EQ(log.With(std::strerror(EMFILE)).size(), 1u);
}

// A peer that retries for ever grew the log: every stalled connection closed wrote a line, and so did every
// refusal that followed an admitted connection (each began a new burst). Per address and kind one line an
// interval goes out; the timer's tick then writes how many were left out.
TEST_F(ServerPeerLimitsTest, APeerThatRetriesForEverIsRecordedOnceAnInterval) {
  test::TWarningLog log;
  TManualClock clock(45000.0, 1000);
  TScopedInstall<IClock*> installClock = InstallClock(&clock);
  Restart([](TServerOptions& o) {
    o.HeaderWait = 50ms;
    o.MaxConnectionsPerAddress = 1;
    o.LoginWait = 30000ms;
    o.PeerWarnings.Interval = 60000ms;
  });
  const std::vector<uint8_t> login = Login();
  const std::vector<uint8_t> threeBytes(login.begin(), login.begin() + 3);
  constexpr int kRetries = 12;
  // 127.0.0.2 holds its one connection and is refused, each refusal after an admitted connection from
  // elsewhere; 127.0.0.3 connects, stalls and is closed, again and again.
  TSocket held = Greeted("127.0.0.2");
  for (int i = 0; i < kRetries; ++i) {
    EXPECT_TRUE(Refused("127.0.0.2")) << i;
    TSocket stalled = Greeted("127.0.0.3");
    Send(stalled, threeBytes);
    EXPECT_TRUE(ClosedWithin(stalled, 2000)) << i;
    ASSERT_TRUE(ConnectionsDropTo(1)) << i;
  }
  const auto refusals = log.With("osiągnięto limit połączeń z jednego adresu");
  const auto stalls = log.With("nagłówek wiadomości nie nadszedł");
  EXPECT_EQ(refusals.size(), 1u);
  EXPECT_EQ(stalls.size(), 1u);

  // Another address, or another kind from the same address, has its own line.
  TSocket other = Greeted("127.0.0.4");
  EXPECT_TRUE(Refused("127.0.0.4"));
  std::vector<uint8_t> halfBody = Header(OXNRequest::Login, 1000);
  halfBody.resize(7 + 10, 0);
  TSocket stalledBody = Greeted("127.0.0.3");
  Send(stalledBody, halfBody);
  EXPECT_TRUE(ClosedWithin(stalledBody, 3000));
  EXPECT_EQ(log.With("połączenie z 127.0.0.4").size(), 1u);
  EXPECT_EQ(log.With("treść wiadomości (1000 bajtów)").size(), 1u);

  // Within the interval the tick writes nothing; past it, the counts of those left out with the last one.
  const size_t before = log.Texts().size();
  FServer->Tick();
  EXPECT_EQ(log.Texts().size(), before);
  clock.Advance(60000);
  FServer->Tick();
  const auto leftOutRefusals = log.With("z adresu 127.0.0.2 pominięto " + std::to_string(kRetries - 1) + " podobnych");
  const auto leftOutStalls = log.With("z adresu 127.0.0.3 pominięto " + std::to_string(kRetries - 1) + " podobnych");
  ASSERT_EQ(leftOutRefusals.size(), 1u) << ::testing::PrintToString(log.Texts());
  ASSERT_EQ(leftOutStalls.size(), 1u) << ::testing::PrintToString(log.Texts());
  EXPECT_EQ(leftOutRefusals[0].rfind("OXNTCPServer.Accept: ", 0), 0u) << leftOutRefusals[0];
  EXPECT_NE(leftOutStalls[0].find("ostatni: OXNMessage.Read: nagłówek wiadomości nie nadszedł"), std::string::npos)
      << leftOutStalls[0];
  // The flush was the key's line of this interval; in the next one a refusal is recorded again.
  const auto refusalLines = [&] {
    size_t n = 0;
    for (const std::string& text : log.Texts()) n += text.rfind("OXNTCPServer.Accept: osiągnięto limit", 0) == 0 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(refusalLines(), 2u);  // 127.0.0.2's and 127.0.0.4's
  clock.Advance(60000);
  TSocket admitted = Greeted("127.0.0.5");
  EXPECT_TRUE(Refused("127.0.0.2"));
  EXPECT_EQ(refusalLines(), 3u);
}

struct TAllocatorSetting {
  int Param;
  int Value;
};
std::vector<TAllocatorSetting> GAllocatorSettings;

int RecordAllocatorSetting(int param, int value) {
  GAllocatorSettings.push_back({param, value});
  return 1;
}

// Memory freed after clients that held many nodes left stayed with the process round after round: each
// client thread's arena kept what a large event or reply had used, since glibc raised its thresholds after
// freeing one. A server that listens fixes them and caps the arenas before its first client.
TEST_F(ServerPeerLimitsTest, AServingProcessKeepsItsAllocatorFromHoldingFreedMemory) {
  GAllocatorSettings.clear();
  {
    TScopedInstall<TAllocatorCall> install = InstallAllocatorCall(&RecordAllocatorSetting);
    Restart([](TServerOptions&) {});
  }
  const TServerAllocatorSettings defaults;
  ASSERT_EQ(GAllocatorSettings.size(), 3u);
  const std::pair<int, int> expected[] = {{M_ARENA_MAX, defaults.ArenaMax},
                                          {M_MMAP_THRESHOLD, defaults.MmapThreshold},
                                          {M_TRIM_THRESHOLD, defaults.TrimThreshold}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(GAllocatorSettings[i].Param, expected[i].first) << i;
    EXPECT_EQ(GAllocatorSettings[i].Value, expected[i].second) << i;
  }
  EXPECT_LE(defaults.ArenaMax, 8);
  EXPECT_LE(defaults.MmapThreshold, 1 << 20);
  EXPECT_LE(defaults.TrimThreshold, 1 << 20);

  // A server that serves its own process only leaves the allocator alone.
  GAllocatorSettings.clear();
  TScopedInstall<TAllocatorCall> install = InstallAllocatorCall(&RecordAllocatorSetting);
  FServer.reset();
  FServer = std::make_unique<OXNServer>(Options(true));
  EXPECT_TRUE(GAllocatorSettings.empty());
}

}  // namespace
}  // namespace kv
