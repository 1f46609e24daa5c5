// The database server and its clients over loopback: login and databases through the client connection,
// the event channel's binding, a silent client dropped, the probe, the events that reach the clients' node
// caches through the dispatcher (and a notice the cache cannot merge), a server stopped under its clients,
// and a scripted fake server for what a real one never answers (a wrong greeting, failure replies to login
// and open).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/Dispatcher.h"
#include "engine/GUIDCollection.h"
#include "engine/OXNExcept.h"
#include "engine/tests/RegistryFixture.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetNotifier.h"
#include "server/ClientConnection.h"
#include "server/tests/ServerFixture.h"

namespace kv {
namespace {

using test::ErrorOf;
using test::FixtureID;
using test::TFixtureDoc;

// What a node set's lock observer heard.
class TLockLog : public ILocksObserver {
 public:
  void NodeLocked(const TGUID& id, bool isLocal, const std::string& userName, const std::string& systemName,
                  TNodeSet*) override {
    if (!isLocal) Locked.push_back({id, systemName + ":" + userName});
  }
  void NodeUnlocked(const TGUID& id, bool wasLocal, const std::string&, const std::string&) override {
    if (!wasLocal) Unlocked.push_back(id);
  }
  bool HandleLockError(const TGUID&, TNodeSet*, const std::string&, const std::string&, OXNLockFailReason) override {
    return false;
  }
  std::vector<std::pair<TGUID, std::string>> Locked;
  std::vector<TGUID> Unlocked;
};

class ServerLoopbackTest : public test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    FDispatcherInstall = InstallDispatcher(&FDispatcher);
  }
  void TearDown() override {
    FClients.clear();
    FDispatcherInstall.Reset();
    ServerFixture::TearDown();
  }

  TClientConnection& Client(const std::string& user = "jan", bool openBooks = true) {
    auto client = std::make_unique<TClientConnection>();
    client->SetPorts(FServer->RequestPort(), FServer->EventsPort());
    client->Open("127.0.0.1");
    if (!user.empty()) client->Login(user, user == "admin" ? "tajne" : "haslo");
    if (openBooks) client->OpenDatabase("books", false, 0);
    FClients.push_back(std::move(client));
    return *FClients.back();
  }

  // Pumps the dispatcher until Done holds (at most two seconds).
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      FDispatcher.WaitAndProcess(std::chrono::milliseconds(10));
    }
    return true;
  }

  static std::string Nazwa(TNode* node) { return dynamic_cast<TFixtureDoc*>(node)->FNazwa; }

  TManualDispatcher FDispatcher;
  TScopedInstall<IDispatcher*> FDispatcherInstall;
  std::vector<std::unique_ptr<TClientConnection>> FClients;
};

using test::ClosedWithin;
using test::RawConnect;

TEST_F(ServerLoopbackTest, AClientLogsInOpensDatabasesAndMeetsThePreconditions) {
  TClientConnection client;
  EXPECT_EQ(ErrorOf([&] { client.Login("jan", "haslo"); }), "TConnection: połączenie jest zamknięte.");
  client.SetPorts(FServer->RequestPort(), FServer->EventsPort());
  client.Open("127.0.0.1");
  EXPECT_TRUE(client.Active());
  EXPECT_EQ(client.ServerVersion(), 1u);
  EXPECT_NE(client.ConnectionID(), 0u);
  EXPECT_EQ(ErrorOf([&] { client.OpenDatabase("books", false, 0); }), "TConnection: nie zalogowany.");
  int major = 0, minor = 0;
  // Before login the server refuses the version; its text reaches the caller.
  EXPECT_EQ(ErrorOf([&] { client.GetServerVersion(major, minor); }), "OXNServer.ProcessGetServerVersion: login first.");
  EXPECT_THROW(client.Login("jan", "zle"), OXNLoginFailedException);
  EXPECT_EQ(ErrorOf([&] { client.Login("jan", "zle"); }), "Nieprawidłowy login.");
  EXPECT_FALSE(client.LoggedIn());
  client.Login("admin", "tajne");
  EXPECT_EQ(ErrorOf([&] { client.LoadNodes({FixtureID(1)}, nullptr, true); }), "TConnection: nie otwarto bazy danych.");
  client.GetServerVersion(major, minor);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 0);

  EXPECT_THROW(client.OpenDatabase("nieznana", false, 0), OXNUnknownDatabaseException);
  TClientDBTree* fresh = client.OpenDatabase("nowa", true, 0);  // 3, 19 and 3 again
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->Roots().Count(), 0);
  EXPECT_EQ(client.ListDatabases(), (std::vector<std::string>{"books", "nowa"}));
  EXPECT_EQ(ErrorOf([&] { client.TakeDatabaseOffline("nowa"); }),
            "TConnection.TakeDatabaseOffline: can't take database \"nowa\" offline.");
  EXPECT_EQ(client.LastResponseCode(), 0);  // nothing was sent

  TClientDBTree* books = client.OpenDatabase("books", false, 1);
  EXPECT_EQ(books->Roots().Count(), 1);
  EXPECT_EQ(books->GetNode(FixtureID(1))->ChildCount(), test::kBooksDocuments);
  client.TakeDatabaseOffline("nowa");
  EXPECT_EQ(client.LastResponseCode(), 0);
  EXPECT_EQ(ErrorOf([&] { client.OpenDatabase("nowa", false, 0); }), "Baza danych nie istnieje.");

  client.SetCompressionLevel(crlMax);
  EXPECT_EQ(client.CompressionLevel(), crlNone);
  client.Close();
  EXPECT_FALSE(client.Active());
}

TEST_F(ServerLoopbackTest, AnEventChannelIsBoundOnceWithItsTokenFromItsAddress) {
  TSocket request = RawConnect("127.0.0.1", FServer->RequestPort());
  uint8_t greeting[12];
  ASSERT_TRUE(ReadWithin(request, greeting, sizeof greeting, 2000));
  const uint32_t id = TGreeting::Decode(greeting).ConnectionID;
  auto bind = [&](const char* from, uint32_t token) {
    TSocket events = RawConnect(from, FServer->EventsPort());
    const auto bytes = EncodeConnectionID(token);
    EXPECT_EQ(::send(events.Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL), 4);
    return events;
  };
  TSocket wrongToken = bind("127.0.0.1", id + 1);
  TSocket otherAddress = bind("127.0.0.2", id);
  EXPECT_TRUE(ClosedWithin(wrongToken, 2000));
  EXPECT_TRUE(ClosedWithin(otherAddress, 2000));
  // Two channels with the right token: one is bound, the other closed.
  TSocket first = bind("127.0.0.1", id);
  TSocket second = bind("127.0.0.1", id);
  bool firstClosed = false, secondClosed = false;
  for (int i = 0; i < 100 && !firstClosed && !secondClosed; ++i) {
    firstClosed = ClosedWithin(first, 10);
    secondClosed = ClosedWithin(second, 10);
  }
  EXPECT_NE(firstClosed, secondClosed);
  TSocket& bound = firstClosed ? second : first;
  EXPECT_FALSE(ClosedWithin(bound, 150));
  EXPECT_FALSE(ClosedWithin(request, 150));  // bound: the idle client stays
  // Bound before login, it hears nothing: events go to logged-in connections only.
  TClientConnection& other = Client("jan");
  other.Database()->GetNode(FixtureID(10001));
  TNodeSet set(other.Database());
  set.BeginEdit(set.Add(FixtureID(10001)));
  uint8_t byte;
  EXPECT_FALSE(ReadWithin(bound, &byte, 1, 150));
  set.CancelUpdates(true);
}

TEST_F(ServerLoopbackTest, ASilentClientIsDroppedAndAProbeIsAnswered) {
  TServerOptions options = Options(false);
  options.RequestWait = std::chrono::milliseconds(200);
  FServer.reset();
  FServer = std::make_unique<OXNServer>(options);
  TSocket silent = RawConnect("127.0.0.1", FServer->RequestPort());
  uint8_t greeting[12];
  ASSERT_TRUE(ReadWithin(silent, greeting, sizeof greeting, 2000));
  EXPECT_EQ(FServer->ConnectionsCount(), 1);
  EXPECT_TRUE(ClosedWithin(silent, 2000));  // never bound its event channel
  for (int i = 0; i < 100 && FServer->ConnectionsCount() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(FServer->ConnectionsCount(), 0);

  const std::vector<uint8_t> one = {1, 0, 0, 0}, longer = {1, 0, 0, 0, 7}, two = {2, 0, 0, 0};
  EXPECT_EQ(ProbeServer("127.0.0.1", FServer->ProbePort(), one, 2000), one);
  EXPECT_EQ(ProbeServer("127.0.0.1", FServer->ProbePort(), longer, 2000), longer);
  EXPECT_TRUE(ProbeServer("127.0.0.1", FServer->ProbePort(), two, 200).empty());
}

TEST_F(ServerLoopbackTest, ALocalServerListensOnNoPort) {
  StartServer(true);
  EXPECT_EQ(FServer->RequestPort(), 0);
  EXPECT_EQ(FServer->EventsPort(), 0);
  EXPECT_EQ(FServer->ProbePort(), 0);
  // Its in-process users still work, and hear nothing of each other.
  auto a = FServer->Connect("");
  auto b = FServer->Connect("");
  for (auto* c : {a.get(), b.get()}) {
    TCurrentConnectionScope scope(c);
    ASSERT_TRUE(FServer->Login("jan", "haslo", "PC"));
    FServer->OpenDatabase("books");
  }
  {
    TCurrentConnectionScope scope(a.get());
    ASSERT_TRUE(a->Database()->LockNodes({TVID{FixtureID(10001), 1}}).Granted());
  }
  EXPECT_FALSE(b->ItemsWaiting());
}

// B holds N, C holds only the root: after A's update B's cache has N's new record, C's has no N, A hears
// nothing of its own change; both hear of the lock and of its end.
TEST_F(ServerLoopbackTest, ClientsHearOfTheNodesTheyHoldAndNeverOfTheirOwnChanges) {
  const TGUID n = FixtureID(10001);
  TClientConnection& a = Client("jan");
  TClientConnection& b = Client("admin");
  TClientConnection& c = Client("jan");
  TClientDBTree* treeB = b.Database();
  TClientDBTree* treeC = c.Database();
  auto setB = TNodeSet::CreateChildren(treeB, FixtureID(1));
  TLockLog locksB, locksC;
  const TRegistration regB = setB->Notifier().AddLocksObserver(&locksB);
  TNodeSet setC(treeC);
  setC.Add(FixtureID(1));
  const TRegistration regC = setC.Notifier().AddLocksObserver(&locksC);
  ASSERT_EQ(Nazwa(treeB->GetNode(n)), "dokument d1");

  {
    auto setA = TNodeSet::CreateChildren(a.Database(), FixtureID(1));
    setA->BeginEdit(n)->SetAnsiString("Nazwa", "zmieniony");
    ASSERT_TRUE(PumpUntil([&] { return !locksB.Locked.empty() && !locksC.Locked.empty(); }));
    EXPECT_EQ(locksB.Locked[0].first, n);
    EXPECT_EQ(locksB.Locked[0].second, TClientConnection::SystemName() + ":jan");
    bool isLocal = true;
    TNodeSet* holder = nullptr;
    std::string user, system;
    EXPECT_TRUE(treeB->GetLockDetails(n, isLocal, holder, user, system));
    EXPECT_FALSE(isLocal);
    EXPECT_EQ(user, "jan");
    setA->ApplyUpdates(true);
  }
  ASSERT_TRUE(PumpUntil([&] { return Nazwa(treeB->GetNode(n)) == "zmieniony" && !locksB.Unlocked.empty(); }));
  EXPECT_EQ(treeB->GetNode(n)->Version(), 2);
  ASSERT_TRUE(PumpUntil([&] { return !locksC.Unlocked.empty(); }));  // told of the lock, told of its end
  EXPECT_TRUE(treeC->RemoteLocks().empty());
  EXPECT_EQ(treeC->GetRefCount(n), -1);  // C never loaded N and was sent no record of it
  EXPECT_EQ(FDispatcher.ProcessQueued(), 0);
  EXPECT_EQ(Nazwa(a.Database()->GetNode(n)), "zmieniony");

  // A new document under the root reaches B's set of the root's children (it loads it), not A's own cache
  // twice.
  TNodeSet setA(a.Database());
  TNode* made = TNode::Create(TFixtureDoc::StaticClass(), setA, nullptr, "d9", a.Database()->GetNode(FixtureID(1)));
  const TGUID madeID = made->ID();
  setA.ApplyUpdates(true);
  ASSERT_TRUE(PumpUntil([&] { return setB->Exists(madeID); }));
  EXPECT_EQ(treeB->GetNode(FixtureID(1))->ChildCount(), test::kBooksDocuments + 1);
  EXPECT_EQ(a.Database()->GetNode(FixtureID(1))->ChildCount(), test::kBooksDocuments + 1);
}

// A notice the client's cache cannot merge is reported, and the nodes it names are read afresh rather
// than served stale: one no one holds leaves the cache and the next read loads it, one a set holds takes
// the stored content at once.
TEST_F(ServerLoopbackTest, ANoticeThatCannotBeMergedLeadsToAFreshReadNotAStaleNode) {
  const TGUID heldID = FixtureID(10001), cachedID = FixtureID(10002);
  TClientConnection& a = Client("jan");
  TClientConnection& b = Client("admin");
  TClientDBTree* treeB = b.Database();
  TNodeSet setB(treeB);
  setB.Add(heldID);
  setB.Add(FixtureID(1));
  ASSERT_EQ(Nazwa(treeB->GetNode(cachedID)), "dokument d2");
  ASSERT_EQ(treeB->GetRefCount(cachedID), 0);
  TGUID madeID;
  {
    auto setA = TNodeSet::CreateChildren(a.Database(), FixtureID(1));
    setA->BeginEdit(heldID)->SetAnsiString("Nazwa", "nowy 1");
    setA->BeginEdit(cachedID)->SetAnsiString("Nazwa", "nowy 2");
    madeID = TNode::Create(TFixtureDoc::StaticClass(), *setA, nullptr, "d9", a.Database()->GetNode(FixtureID(1)))->ID();
    setA->ApplyUpdates(true);
  }
  // B's dispatcher is not pumped: the server's own notices wait, and B still holds the old content.
  ASSERT_EQ(Nazwa(treeB->GetNode(heldID)), "dokument d1");
  ASSERT_EQ(treeB->GetNode(FixtureID(1))->ChildCount(), test::kBooksDocuments);

  OXNMessage notice;
  notice.SetCode(OXNEvent::NodesUpdated);
  TGUIDCollection updated, added, parents;
  updated.Add(heldID);
  updated.Add(cachedID);
  added.Add(madeID);
  parents.Add(FixtureID(1));
  notice.Params().AddGUIDCollection("UpdatedNodes", updated);
  notice.Params().AddInteger("UpdatedNodesData", 7);  // not a packet: the notice cannot be merged
  notice.Params().AddGUIDCollection("AddedNodes", added);
  notice.Params().AddGUIDCollection("AddedNodesParents", parents);
  test::TWarningLog log;
  treeB->MergeUpdateNotice(notice);
  EXPECT_EQ(log.With("TBaseDBTree.NodesUpdated").size(), 1u);
  EXPECT_EQ(log.Texts().size(), 1u);
  EXPECT_EQ(Nazwa(setB.Get(heldID)), "nowy 1");
  EXPECT_EQ(treeB->GetNode(heldID)->Version(), 2);
  EXPECT_EQ(treeB->GetRefCount(cachedID), -1);  // out of the cache
  EXPECT_EQ(Nazwa(treeB->GetNode(cachedID)), "nowy 2");
  EXPECT_EQ(treeB->GetNode(FixtureID(1))->ChildCount(), test::kBooksDocuments + 1);  // the new child listed
}

TEST_F(ServerLoopbackTest, CloseNeverWaitsForAnEventTheGUIThreadHasNotHandled) {
  TClientConnection& a = Client("jan");
  TClientConnection& b = Client("admin");
  b.Database()->GetNode(FixtureID(10002));
  TNodeSet set(a.Database());
  set.BeginEdit(set.Add(FixtureID(10002)))->SetAnsiString("Nazwa", "x");
  // B's events thread has queued the lock event for the GUI thread and waits for it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (FDispatcher.Pending() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(FDispatcher.Pending(), 0u);
  const auto before = std::chrono::steady_clock::now();
  b.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  FClients.erase(FClients.begin() + 1);  // B and its node cache are gone
  EXPECT_EQ(FDispatcher.ProcessQueued(), 1);  // the late work finds its connection closed and does nothing
  set.CancelUpdates(true);
}

TEST_F(ServerLoopbackTest, AStoppedServerIsReportedOnceToEachClient) {
  TClientConnection& a = Client("jan");
  TClientConnection& b = Client("jan");
  int closedA = 0, closedB = 0;
  a.SetOnConnectionClosed([&](TClientConnection& sender) {
    EXPECT_EQ(&sender, &a);
    EXPECT_TRUE(FDispatcher.IsMainThread());
    ++closedA;
  });
  b.SetOnConnectionClosed([&](TClientConnection&) { ++closedB; });
  TNodeSet set(a.Database());
  set.Add(FixtureID(10003));
  FServer.reset();
  ASSERT_TRUE(PumpUntil([&] { return closedA == 1 && closedB == 1; }));
  EXPECT_TRUE(a.Failed());
  EXPECT_FALSE(a.Database()->Connected());
  EXPECT_THROW(a.Database()->GetNode(FixtureID(10004)), OXNConnectionClosed);
  EXPECT_FALSE(a.Active());
  set.BeginEdit(FixtureID(10003));  // not connected: the lock is skipped, as the cache does offline
  set.CancelUpdates(true);
  a.Close();
  b.Close();
  FDispatcher.WaitAndProcess(std::chrono::milliseconds(50));
  EXPECT_EQ(closedA, 1);
  EXPECT_EQ(closedB, 1);
  StartServer(false);  // for TearDown
}

// A scripted server: the greeting it is given, then each request answered by Answer.
class TFakeServer {
 public:
  using TAnswer = std::function<void(const OXNMessage& request, OXNMessage& reply)>;

  TFakeServer(TGreeting greeting, TAnswer answer)
      : FGreeting(greeting),
        FAnswer(std::move(answer)),
        FRequests(ListenTcp("127.0.0.1", 0)),
        FEvents(ListenTcp("127.0.0.1", 0)) {
    FThread = std::thread([this] { Run(); });
  }
  ~TFakeServer() {
    FWake.Signal();
    FRequestSocket.Shutdown();
    FEventsSocket.Shutdown();
    FThread.join();
  }
  uint16_t RequestPort() const { return FRequests.LocalPort(); }
  uint16_t EventsPort() const { return FEvents.LocalPort(); }
  std::vector<int> Codes() {
    std::lock_guard<std::mutex> guard(FLock);
    return FCodes;
  }

 private:
  void Run() {
    FRequestSocket = AcceptTcp(FRequests, FWake);
    if (!FRequestSocket.Valid()) return;
    const auto bytes = FGreeting.Encode();
    TSocketStream stream(FRequestSocket);
    stream.WriteAll(bytes.data(), bytes.size());
    FEventsSocket = AcceptTcp(FEvents, FWake);
    uint8_t id[4];
    if (!FEventsSocket.Valid() || !ReadWithin(FEventsSocket, id, 4, 2000, &FWake)) return;
    try {
      OXNMessage request;
      std::vector<uint8_t> buffer;
      for (;;) {
        if (!WaitReadable(FRequestSocket, -1, &FWake)) return;
        ReadMessage(stream, request, buffer);
        {
          std::lock_guard<std::mutex> guard(FLock);
          FCodes.push_back(request.Code());
        }
        OXNMessage reply;
        FAnswer(request, reply);
        WriteMessage(stream, reply);
      }
    } catch (const std::exception&) {
    }
  }

  TGreeting FGreeting;
  TAnswer FAnswer;
  TSocket FRequests, FEvents, FRequestSocket, FEventsSocket;
  TWakeup FWake;
  std::mutex FLock;
  std::vector<int> FCodes;
  std::thread FThread;
};

void Answer(OXNMessage& reply, uint8_t code, const std::string& text) {
  reply.SetCode(code);
  reply.Params().AddAnsiString("ErrorSource", "Fake");
  reply.Params().AddAnsiString("ErrorDescription", text);
}

TEST_F(ServerLoopbackTest, AWrongGreetingLeavesTheConnectionClosed) {
  struct TCase {
    uint32_t Magic, Version;
    const char* Error;
  };
  for (const TCase& t : {TCase{1234567, 1, "TConnection.Open: nie można nawiązać połączenia z serwerem."},
                         TCase{7654321, 0, "Serwer Oxnara jest przestarzały."}}) {
    TGreeting greeting;
    greeting.Magic = t.Magic;
    greeting.Version = t.Version;
    TFakeServer fake(greeting, [](const OXNMessage&, OXNMessage& reply) { Answer(reply, 0, ""); });
    TClientConnection client;
    client.SetPorts(fake.RequestPort(), fake.EventsPort());
    EXPECT_EQ(ErrorOf([&] { client.Open("127.0.0.1"); }), t.Error);
    EXPECT_FALSE(client.Active());
  }
  TClientConnection nobody;
  nobody.SetPorts(1, 1);  // nothing listens there
  EXPECT_THROW(nobody.Open("127.0.0.1"), OXNOpenException);
}

// The fault mended: any non-zero reply to Login or OpenDatabase passed for success.
TEST_F(ServerLoopbackTest, OnlyReplyZeroLogsInOrOpensADatabase) {
  TFakeServer fake(TGreeting{}, [](const OXNMessage& request, OXNMessage& reply) {
    if (request.Code() == OXNRequest::Login && request.Params().GetAnsiString("User") == "jan") {
      Answer(reply, 0, "");
    } else {
      Answer(reply, OXNReply::InternalError, "Coś poszło nie tak.");
    }
  });
  TClientConnection client;
  client.SetPorts(fake.RequestPort(), fake.EventsPort());
  client.Open("127.0.0.1");
  EXPECT_EQ(ErrorOf([&] { client.Login("ewa", "x"); }), "Coś poszło nie tak.");
  EXPECT_FALSE(client.LoggedIn());
  client.Login("jan", "x");
  EXPECT_TRUE(client.LoggedIn());
  EXPECT_THROW(client.OpenDatabase("books", false, 0), OXNOpenException);
  EXPECT_EQ(ErrorOf([&] { client.OpenDatabase("books", false, 0); }), "Coś poszło nie tak.");
  EXPECT_FALSE(client.DatabaseOpened());
  EXPECT_EQ(client.Database(), nullptr);
  // Close sends Logout before it disconnects, and reports no lost connection.
  bool closed = false;
  client.SetOnConnectionClosed([&](TClientConnection&) { closed = true; });
  client.Close();
  FDispatcher.WaitAndProcess(std::chrono::milliseconds(50));
  EXPECT_FALSE(closed);
  EXPECT_EQ(fake.Codes(), (std::vector<int>{OXNRequest::Login, OXNRequest::Login, OXNRequest::OpenDatabase,
                                            OXNRequest::OpenDatabase, OXNRequest::Logout}));
}

}  // namespace
}  // namespace kv
