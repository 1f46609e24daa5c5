// What a peer can make the server hold: over loopback with raw sockets, a client that never reads its
// event channel (the deaf reader) is disconnected while the queue stays bounded and the changer goes on, and
// a client that closes its event channel goes at once; through socket-less connections, the long system
// name and names and paths with a zero byte are refused, and failed logins are throttled per address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/Clock.h"
#include "core/Text.h"
#include "engine/GUIDCollection.h"
#include "server/ClientConnection.h"
#include "server/tests/ServerFixture.h"

namespace kv {
namespace {

using test::FixtureID;

// A client on raw sockets: the request channel with its greeting, the event channel bound with the
// connection's ID (its receive buffer as small as the system allows when Deaf), and framed requests.
class TRawClient {
 public:
  TRawClient(uint16_t requestPort, uint16_t eventsPort, bool deaf)
      : FRequest(ConnectTcp("127.0.0.1", requestPort, 2000)), FStream(FRequest) {
    uint8_t greeting[OXNProtocol::kGreetingSize];
    EXPECT_TRUE(ReadWithin(FRequest, greeting, sizeof greeting, 2000));
    FID = TGreeting::Decode(greeting).ConnectionID;
    FEvents = TSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (deaf) {
      int small = 1;
      ::setsockopt(FEvents.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(eventsPort);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(FEvents.Fd(), reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    const auto id = EncodeConnectionID(FID);
    EXPECT_EQ(::send(FEvents.Fd(), id.data(), id.size(), MSG_NOSIGNAL), 4);
  }

  uint32_t ID() const { return FID; }
  TSocket& Events() { return FEvents; }

  OXNMessagePtr Request(uint8_t code, const std::function<void(OXNParams&)>& fill = {}) {
    OXNMessage request;
    request.SetCode(code);
    request.SetNeedAnswer(true);
    if (fill) fill(request.Params());
    WriteMessage(FStream, request);
    OXNMessagePtr reply(new OXNMessage);
    std::vector<uint8_t> buffer;
    ReadMessage(FStream, *reply, buffer);
    return reply;
  }

  void LoginAndOpenBooks() {
    ASSERT_EQ(Request(OXNRequest::Login, [](OXNParams& p) {
                p.AddAnsiString("User", "jan");
                p.AddAnsiString("Password", "haslo");
                p.AddAnsiString("SystemName", "GLUCHY");
              })->Code(), 0);
    ASSERT_EQ(Request(OXNRequest::OpenDatabase, [](OXNParams& p) { p.AddAnsiString("Name", "books"); })->Code(), 0);
  }

 private:
  TSocket FRequest;
  TSocketStream FStream;
  TSocket FEvents;
  uint32_t FID = 0;
};

class ServerLimitsTest : public test::ServerFixture {
 protected:
  void Restart(const std::function<void(TServerOptions&)>& change) {
    TServerOptions options = Options(false);
    change(options);
    FServer.reset();
    FServer = std::make_unique<OXNServer>(options);
  }

  // Waits (at most five seconds) until the server has Count connections.
  bool ConnectionsBecome(int count) {
    for (int i = 0; i < 500 && FServer->ConnectionsCount() != count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return FServer->ConnectionsCount() == count;
  }

  // One lock and one unlock of a document by Changer: two lock events for every other client.
  void LockAndUnlock(TServerConnection& changer) {
    const TGUID id = FixtureID(10001);
    ASSERT_EQ(Request(changer, OXNRequest::Lock, [&](OXNParams& p) {
                TVIDCollection vids;
                vids.Add(id, 1);
                p.AddVIDCollection("VIDs", vids);
              })->Code(), 0);
    ASSERT_EQ(Request(changer, OXNRequest::Unlock, [&](OXNParams& p) {
                TGUIDCollection ids;
                ids.Add(id);
                p.AddGUIDCollection("IDs", ids);
              })->Code(), 0);
  }
};

// The deaf reader: logged in, its database open, its event channel bound and never read, while another
// connection makes many changes. It is disconnected and recorded with the reason, its queue never passes
// the bound, and every change of the other connection is answered. By the queue's bound, and by the write's
// deadline when the queue may grow far.
TEST_F(ServerLimitsTest, TheDeafReaderIsDisconnectedAndTheChangerGoesOn) {
  struct TCase {
    size_t QueueItems;
    int WriteWaitMs;
    const char* Reason;
  };
  for (const TCase& t : {TCase{16, 60000, "kolejka zdarzeń przekroczyłaby 16 pozycji"},
                         TCase{1000000, 100, "zdarzenie nie zostało odebrane w ciągu 100 ms"}}) {
    SCOPED_TRACE(t.Reason);
    Restart([&](TServerOptions& o) {
      o.EventQueueItems = t.QueueItems;
      o.EventWriteWait = std::chrono::milliseconds(t.WriteWaitMs);
      o.EventSendBuffer = 1;  // the system's least
    });
    test::TWarningLog warnings;
    TRawClient deaf(FServer->RequestPort(), FServer->EventsPort(), true);
    deaf.LoginAndOpenBooks();
    std::shared_ptr<TServerConnection> held = FServer->GetConnection(deaf.ID());
    ASSERT_NE(held, nullptr);
    auto changer = Connection("admin");
    ASSERT_EQ(Named(*changer, OXNRequest::OpenDatabase, "books")->Code(), 0);

    size_t most = 0;
    int changes = 0;
    for (; changes < 20000 && !held->Closing(); ++changes) {
      LockAndUnlock(*changer);
      most = std::max(most, held->QueuedItems());
    }
    EXPECT_LE(most, t.QueueItems);
    ASSERT_TRUE(ConnectionsBecome(1)) << changes << " changes";
    EXPECT_EQ(held->QueuedItems(), 0u);
    const std::vector<std::string> told = warnings.With(t.Reason);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(held->PeerText()), std::string::npos) << told[0];
    LockAndUnlock(*changer);  // the changer is still served
    FServer->Disconnect(*changer);
  }
}

// The client closes its event channel: the connection goes at once, long before its request channel's
// idle check (a minute here) would notice.
TEST_F(ServerLimitsTest, AClosedEventChannelEndsTheConnectionAtOnce) {
  Restart([](TServerOptions& o) { o.RequestWait = std::chrono::minutes(1); });
  TRawClient client(FServer->RequestPort(), FServer->EventsPort(), false);
  client.LoginAndOpenBooks();
  ASSERT_EQ(FServer->ConnectionsCount(), 1);
  std::shared_ptr<TServerConnection> held = FServer->GetConnection(client.ID());
  for (int i = 0; i < 200 && !held->EventsBound(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(held->EventsBound());
  held.reset();
  client.Events().Close();
  for (int i = 0; i < 150 && FServer->ConnectionsCount() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(FServer->ConnectionsCount(), 0);
}

// The long system name: a client sends at most 16 characters (its host name, cut); a longer name is
// refused with Login's failure reply and text before any lock could carry it, and the connection stays
// logged out. Sixteen characters pass, Polish ones too (two bytes each in UTF-8).
TEST_F(ServerLimitsTest, TheLongSystemNameIsRefused) {
  auto c = Connection("");
  struct TCase {
    std::string SystemName;
    uint8_t Code;
  };
  const std::string polish16 = "źdźbłożółćęąśńŹÓ";
  for (const TCase& t : {TCase{std::string(17, 'x'), OXNReply::LoginFailed},
                         TCase{std::string(1 << 20, 'x'), OXNReply::LoginFailed},
                         TCase{polish16 + "x", OXNReply::LoginFailed}, TCase{std::string(16, 'x'), OXNReply::OK},
                         TCase{polish16, OXNReply::OK}}) {
    OXNMessagePtr reply = Request(*c, OXNRequest::Login, [&](OXNParams& p) {
      p.AddAnsiString("User", "jan");
      p.AddAnsiString("Password", "haslo");
      p.AddAnsiString("SystemName", t.SystemName);
    });
    EXPECT_EQ(reply->Code(), t.Code) << t.SystemName.size();
    EXPECT_EQ(c->LoggedIn(), t.Code == OXNReply::OK);
    if (t.Code != OXNReply::OK) {
      EXPECT_EQ(reply->ErrorSource(), "OXNServer.Login");
      EXPECT_EQ(reply->ErrorDescription(), "OXNServer.Login: nazwa systemu jest dłuższa niż 16 znaków.");
    } else {
      EXPECT_EQ(c->SystemName(), t.SystemName);
    }
  }
  // The client's own name always fits.
  EXPECT_LE(Utf8Length(TClientConnection::SystemName()), OXNServer::kMaxSystemName);
}

// A zero byte in a name or a path is refused wherever the server takes one: cut at the zero, "jan\0evil"
// would log in as jan and "a\0/../x" would create "a.oxn".
TEST_F(ServerLimitsTest, TextWithAZeroByteIsRefusedWhereANameOrPathIsTaken) {
  auto admin = Connection("admin");
  auto anonymous = Connection("");
  const std::string zero("\0", 1);
  struct TCase {
    uint8_t Code;
    std::vector<std::pair<const char*, std::string>> Params;
    uint8_t Refusal;
  };
  const TCase cases[] = {
      {OXNRequest::Login, {{"User", "jan" + zero + "evil"}, {"Password", "haslo"}}, OXNReply::LoginFailed},
      {OXNRequest::Login, {{"User", "jan"}, {"Password", "haslo"}, {"SystemName", "PC" + zero + "x"}},
       OXNReply::LoginFailed},
      {OXNRequest::OpenDatabase, {{"Name", "books" + zero + "x"}}, OXNReply::OpenFailed},
      {OXNRequest::CreateDatabase, {{"Name", "a" + zero + "/../x"}}, OXNReply::InternalError},
      {OXNRequest::CreateDatabase, {{"Name", "b"}, {"Path", "sub" + zero + "x"}}, OXNReply::InternalError},
      {OXNRequest::AttachDatabase, {{"Name", "c" + zero}, {"Path", "c.oxn"}}, OXNReply::InternalError},
      {OXNRequest::DetachDatabase, {{"Name", "books" + zero + "x"}}, OXNReply::InternalError},
      {OXNRequest::TakeDatabaseOffline, {{"Name", "books" + zero}}, OXNReply::InternalError},
      {OXNRequest::BringDatabaseOnline, {{"Name", "books" + zero}}, OXNReply::InternalError},
      {OXNRequest::DropDatabase, {{"Name", "books" + zero + "x"}}, OXNReply::InternalError},
      {OXNRequest::AddUser, {{"Name", "ewa" + zero + "x"}, {"Password", "p"}}, OXNReply::InternalError},
      {OXNRequest::RemoveUser, {{"Name", "jan" + zero + "x"}}, OXNReply::InternalError},
      {OXNRequest::OpenLocalDatabase, {{"Path", "x" + zero}}, OXNReply::OpenFailed},
  };
  for (const TCase& t : cases) {
    TServerConnection& c = t.Code == OXNRequest::Login ? *anonymous : *admin;
    OXNMessagePtr reply = Request(c, t.Code, [&](OXNParams& p) {
      for (const auto& [name, value] : t.Params) p.AddAnsiString(name, value);
    });
    SCOPED_TRACE(std::to_string(t.Code));
    EXPECT_EQ(reply->Code(), t.Refusal);
    EXPECT_NE(reply->ErrorDescription().find("zawiera bajt zerowy"), std::string::npos) << reply->ErrorDescription();
  }
  EXPECT_FALSE(anonymous->LoggedIn());
  EXPECT_EQ(FServer->ListDatabases(), std::vector<std::string>{"books"});
  EXPECT_FALSE(std::filesystem::exists(FDir / "data" / "a.oxn"));
  // A node path with a zero byte is refused too.
  ASSERT_EQ(Named(*admin, OXNRequest::OpenDatabase, "books")->Code(), 0);
  OXNMessagePtr load = Request(*admin, OXNRequest::LoadNodes, [&](OXNParams& p) {
    p.AddAnsiString("Path", "Firma" + zero + "/d1");
  });
  EXPECT_NE(load->ErrorDescription().find("zawiera bajt zerowy"), std::string::npos) << load->ErrorDescription();
}

// Failed logins from an address make its next logins wait a delay that doubles up to its cap; a right
// login or ten quiet minutes make the address clean again; other addresses never wait. The pause is counted
// through its seam and the clock is the test's.
TEST_F(ServerLimitsTest, FailedLoginsFromAnAddressWaitAGrowingDelay) {
  std::mutex lock;
  std::vector<int64_t> pauses;
  Restart([&](TServerOptions& o) {
    o.LoginPause = [&](std::chrono::milliseconds delay) {
      std::lock_guard<std::mutex> guard(lock);
      pauses.push_back(delay.count());
    };
  });
  TManualClock clock(0, 1000);
  auto installed = InstallClock(&clock);
  struct TStep {
    const char* Address;
    bool RightPassword;
    int64_t Pause;  // 0: none
    uint32_t AdvanceMs = 0;  // the clock moves on before the login
  };
  const TStep steps[] = {
      {"10.0.0.7", false, 0},    {"10.0.0.7", false, 100},  {"10.0.0.7", false, 200},
      {"10.0.0.7", false, 400},  {"10.0.0.7", false, 800},  {"10.0.0.7", false, 1600},
      {"10.0.0.7", false, 2000}, {"10.0.0.7", false, 2000}, {"10.0.0.8", true, 0},   // another address: none
      {"10.0.0.8", false, 0},    {"10.0.0.7", true, 2000},  {"10.0.0.7", false, 0},  // a right login: clean
      {"10.0.0.7", false, 100},  {"10.0.0.7", false, 0, 10 * 60 * 1000},             // ten quiet minutes: clean
      {"10.0.0.7", false, 100},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const TStep& t = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    clock.Advance(t.AdvanceMs);
    auto c = FServer->Connect(t.Address);
    {
      std::lock_guard<std::mutex> guard(lock);
      pauses.clear();
    }
    OXNMessagePtr reply = Request(*c, OXNRequest::Login, [&](OXNParams& p) {
      p.AddAnsiString("User", "jan");
      p.AddAnsiString("Password", t.RightPassword ? "haslo" : "zle");
    });
    EXPECT_EQ(reply->Code(), t.RightPassword ? OXNReply::OK : OXNReply::LoginFailed);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(pauses, t.Pause == 0 ? std::vector<int64_t>{} : std::vector<int64_t>{t.Pause});
    FServer->Disconnect(*c);
  }
}

// Fifty peers guessing: their logins do their delay and hash work two at a time, and a known user from a
// clean address logs in while all of them wait. The pause holds each guessing login until the test lets
// it go, so the test sees how many are in at once.
TEST_F(ServerLimitsTest, GuessingPeersTakeTurnsAndACleanAddressLogsInAtOnce) {
  std::mutex lock;
  std::condition_variable changed;
  int inside = 0, most = 0;
  bool release = false;
  Restart([&](TServerOptions& o) {
    o.LoginPause = [&](std::chrono::milliseconds) {
      std::unique_lock<std::mutex> guard(lock);
      most = std::max(most, ++inside);
      changed.notify_all();
      changed.wait(guard, [&] { return release; });
      --inside;
    };
  });
  constexpr int kPeers = 50;
  std::vector<std::shared_ptr<TServerConnection>> peers;
  auto guess = [&](TServerConnection& c) {
    return Request(c, OXNRequest::Login, [&](OXNParams& p) {
      p.AddAnsiString("User", "jan");
      p.AddAnsiString("Password", "zgadniete");
    });
  };
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(FServer->Connect("10.0.1." + std::to_string(i + 1)));
    ASSERT_EQ(guess(*peers.back())->Code(), OXNReply::LoginFailed);  // the first guess: no wait yet
  }
  std::vector<std::thread> threads;
  std::vector<uint8_t> codes(kPeers, 0);
  for (int i = 0; i < kPeers; ++i) threads.emplace_back([&, i] { codes[i] = guess(*peers[i])->Code(); });
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return inside == 2; }));
  }
  auto clean = Connection("jan");  // from 127.0.0.1, while every guessing login waits
  EXPECT_TRUE(clean->LoggedIn());
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(inside, 2);
    release = true;
  }
  changed.notify_all();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(most, 2);
  EXPECT_EQ(codes, std::vector<uint8_t>(kPeers, OXNReply::LoginFailed));
}

}  // namespace
}  // namespace kv
