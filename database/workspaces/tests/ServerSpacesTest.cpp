// The server probe against a loopback responder, the server and database workspaces of the configuration
// tree (a local database file and a database on a loopback server), and the root space waiting for its
// server.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/Dispatcher.h"
#include "core/Warnings.h"
#include "engine/OXNExcept.h"
#include "server/ClientConnection.h"
#include "server/Server.h"
#include "server/Socket.h"
#include "workspaces/RootSpace.h"
#include "workspaces/SecretStore.h"
#include "workspaces/ServerSpaces.h"
#include "workspaces/tests/LoopbackServerFixture.h"

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// Answers probes on an ephemeral loopback port: with the integer Reply (4 bytes), or not at all (0).
class TUdpResponder {
 public:
  // Binding to port 0 lets the system pick a free port. FSocket is declared before FPort, so it is
  // bound before LocalPort() reads the port.
  TUdpResponder() : FSocket(BindUdp("127.0.0.1", 0)), FPort(FSocket.LocalPort()) {
    // The thread starts only after every member has been constructed.
    FThread = std::thread([this] { Run(); });
  }
  // Waking FWake makes WaitReadable return false, so Run ends and join does not block forever.
  ~TUdpResponder() {
    FWake.Signal();
    FThread.join();
  }
  uint16_t Port() const { return FPort; }
  // Atomic, because the test thread changes Reply and reads Received while Run uses them.
  std::atomic<uint32_t> Reply{1};
  std::atomic<int> Received{0};

 private:
  void Run() {
    for (;;) {
      // A timeout of -1 waits until a datagram arrives or FWake is signalled.
      if (!WaitReadable(FSocket, -1, &FWake)) return;
      uint8_t datagram[16];
      sockaddr_storage from{};
      socklen_t fromLen = sizeof from;
      // Non-blocking receive: a wake-up with no datagram returns at once, and the loop goes back
      // to waiting.
      const ssize_t n = ::recvfrom(FSocket.Fd(), datagram, sizeof datagram, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n <= 0) continue;
      ++Received;
      // Read once, so the check and the answer use the same value even if the test changes Reply
      // in between.
      const uint32_t reply = Reply;
      if (reply == 0) continue;
      // Little-endian encoding: a Reply of 2 is sent as bytes 2, 0, 0, 0.
      uint8_t answer[4] = {uint8_t(reply), uint8_t(reply >> 8), uint8_t(reply >> 16), uint8_t(reply >> 24)};
      ::sendto(FSocket.Fd(), answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
  }
  TSocket FSocket;
  uint16_t FPort;
  TWakeup FWake;
  std::thread FThread;
};

// Gives the probe the name to probe and records every reported state. An empty Name makes the
// probe report down.
struct TProbeLog : IServerProbeReceiver {
  std::string Name = "127.0.0.1";
  std::vector<bool> States;
  std::string ProbeServerName() override { return Name; }
  void ProbeStateChanged(bool running) override { States.push_back(running); }
};

struct TDatabaseLog : IDatabaseObserver {
  std::vector<TDatabaseState> States;
  void DatabaseStateChanged(TWSDatabase*, TDatabaseState state, uint32_t data) override {
    // 7 is the value each test passes to AddObserver; every notice must carry it back.
    EXPECT_EQ(data, 7u);
    States.push_back(state);
  }
};

struct TServerLog : IServerObserver {
  std::vector<bool> States;
  void ServerStateChanged(TWSServer*, bool running, uint32_t) override { States.push_back(running); }
};

class ServerSpacesTest : public LoopbackServerFixture {
 protected:
  // Workspaces are released before the server. Queued dispatcher work is then processed before the
  // installed root class is restored.
  void TearDown() override {
    FRoot.reset();
    FConfig.reset();
    FServer.reset();
    FDispatcher.ProcessQueued();
    FRootClass.Reset();
    LoopbackServerFixture::TearDown();
  }

  // A configuration tree of its own with a server entry (its databases section holding "books") and a local
  // database entry for the books file.
  void MakeConfig(const std::string& host) {
    // Builds the tree in a single node set and commits it with one ApplyUpdates; the entries' IDs
    // are kept for the tests.
    TNodeSet set(&OpenConfig());
    TNode* servers = TNode::Create(OXNCServers::StaticClass(), set, nullptr, "Servers", nullptr);
    auto* server = static_cast<OXNCServer*>(TNode::Create(OXNCServer::StaticClass(), set, nullptr, "s1", servers));
    server->FHost = host;
    server->FUser = "jan";
    // The server's password is stored sealed, the same form the configuration keeps.
    server->FPassword = SecretStore::Seal("haslo");
    TNode* databases = TNode::Create(OXNCDatabases::StaticClass(), set, nullptr, "Databases", server);
    auto* database = static_cast<OXNCDatabase*>(TNode::Create(OXNCDatabase::StaticClass(), set, nullptr, "d1", databases));
    database->FName = "books";
    TNode* locals = TNode::Create(OXNCLocalDatabases::StaticClass(), set, nullptr, "LocalDatabases", nullptr);
    auto* local = static_cast<OXNCLocalDatabase*>(TNode::Create(OXNCLocalDatabase::StaticClass(), set, nullptr, "l1", locals));
    local->FName = "books";
    local->FDBFilePath = (FDir / "books.oxn").string();
    FServerEntry = server->ID();
    FDatabaseEntry = database->ID();
    FLocalEntry = local->ID();
    set.ApplyUpdates(true);
  }

  // Restores the previously installed root workspace class when reset or destroyed.
  TScopedInstall<const TWorkSpaceClass*> FRootClass;
  std::unique_ptr<TWSClientRootSpace> FRoot;
  TGUID FServerEntry, FDatabaseEntry, FLocalEntry;
};

TEST_F(ServerSpacesTest, TheProbeReportsUpAndDownOnceEachAndAReplyOfTwoIsDown) {
  TUdpResponder responder;
  WSNetworkOptions().ProbePort = responder.Port();
  TProbeLog log;
  // The third argument true makes the probe ask the receiver for the server name on the GUI
  // thread, so reports arrive only while PumpUntil or PumpFor pump the dispatcher.
  TWSServerHelperThread probe(&log, 100, true);
  probe.Start();
  ASSERT_TRUE(PumpUntil([&] { return log.States.size() == 1; }));
  EXPECT_TRUE(log.States[0]);
  EXPECT_TRUE(probe.Running());
  PumpFor(350ms);
  EXPECT_EQ(log.States.size(), 1u);  // no report while the state stays

  // Only a reply of 1 counts as up; a reply of 2 is reported as down, and only once.
  responder.Reply = 2;
  ASSERT_TRUE(PumpUntil([&] { return log.States.size() == 2; }));
  EXPECT_FALSE(log.States[1]);
  PumpFor(350ms);
  EXPECT_EQ(log.States.size(), 2u);

  responder.Reply = 1;
  ASSERT_TRUE(PumpUntil([&] { return log.States.size() == 3; }));
  EXPECT_TRUE(log.States[2]);
  log.Name = "";  // no server to probe: down
  ASSERT_TRUE(PumpUntil([&] { return log.States.size() == 4; }));
  EXPECT_FALSE(log.States[3]);
  // At least three probes reached the responder: the first up, the down, and the second up.
  EXPECT_GE(responder.Received.load(), 3);
}

TEST_F(ServerSpacesTest, TheProbeStopsWithin200MsWhileItWaitsForAReplyOrForTheGuiThread) {
  TUdpResponder responder;
  // The probe waits up to 3 s for a reply from the silent responder. Stop is called during that
  // wait.
  responder.Reply = 0;  // silent: the probe waits up to 3 s for a reply
  WSNetworkOptions().ProbePort = responder.Port();
  TProbeLog log;
  {
    TWSServerHelperThread probe(&log, 1000, false);
    probe.SetServerName("127.0.0.1");
    probe.Start();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (responder.Received == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(responder.Received.load(), 1);
    const auto start = std::chrono::steady_clock::now();
    probe.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
  }
  {
    // Asking the GUI thread for the server's name, which is not pumped.
    TWSServerHelperThread probe(&log, 1000, true);
    probe.Start();
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    probe.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
  }
  // Queued work from the stopped probes is processed here, yet no state reaches the log.
  FDispatcher.ProcessQueued();  // the stopped probes' queued work reaches no one
  EXPECT_TRUE(log.States.empty());
  // An empty server name makes Probe return false.
  EXPECT_FALSE(TWSServerHelperThread::Probe("", responder.Port(), 100, nullptr));
}

// The probe copies the global options at Start. Later global changes do not affect it until it is
// started again.
TEST_F(ServerSpacesTest, TheProbeKeepsTheOptionsItStartedWithWhileTheGlobalOnesChange) {
  TUdpResponder answering, silent;
  silent.Reply = 0;
  WSNetworkOptions().ProbePort = answering.Port();
  TProbeLog log;
  TWSServerHelperThread probe(&log, 100, false);
  probe.SetServerName("127.0.0.1");
  probe.Start();
  ASSERT_TRUE(PumpUntil([&] { return log.States.size() == 1; }));
  EXPECT_TRUE(log.States[0]);

  // The configuration window (here the test) changes the process-wide options while the probe runs.
  WSNetworkOptions().ProbePort = silent.Port();
  // Changing the request port too shows that none of the global options are re-read by a running
  // probe.
  WSNetworkOptions().RequestPort = 1;
  EXPECT_EQ(probe.Options().ProbePort, answering.Port());
  const int before = answering.Received.load();
  PumpFor(450ms);
  EXPECT_EQ(log.States.size(), 1u);  // still up: it probes the port it started with
  EXPECT_GT(answering.Received.load(), before);
  EXPECT_EQ(silent.Received.load(), 0);

  // Started again, it takes the options of that moment.
  probe.Stop();
  probe.Start();
  EXPECT_EQ(probe.Options().ProbePort, silent.Port());
  probe.Stop();
}

TEST_F(ServerSpacesTest, AFailedConnectKeepsWhyForEachCauseAndReportsIt) {
  // The books database file is made and released before the server starts on it.
  OpenBooks();
  FBooks.reset();
  StartServer();
  MakeConfig("127.0.0.1");
  App().Model = amMultiServer;
  std::vector<std::string> warnings;
  TScopedInstall<TWarningHandler> capture = InstallWarningHandler([&](const std::string& w) { warnings.push_back(w); });
  TWorkSpaceRef serverRef = FConfig->GetWorkSpace(TWSServer::StaticSpaceClass(), FServerEntry);
  TWorkSpaceRef spaceRef = FConfig->GetWorkSpace(TWSDatabase::StaticSpaceClass(), FDatabaseEntry);
  auto* space = spaceRef.As<TWSDatabase>();
  ASSERT_NE(space, nullptr);
  // Until the server workspace has seen its server, Connect fails with NoServer, so the test waits
  // for that first.
  ASSERT_TRUE(PumpUntil([&] { return serverRef.As<TWSServer>()->IsRunning(); }));

  auto edit = [&](const TGUID& id, const char* field, const std::string& value) {
    TNodeSet set(FConfig.get());
    set.BeginEdit(id)->SetFieldValue(field, Variant(value));
    set.ApplyUpdates(true);
  };
  // Saved so the "no server" case can restore the request port.
  const uint16_t requestPort = WSNetworkOptions().RequestPort;
  struct TCase {
    const char* Cause;
    std::function<void()> Break, Mend;
    TDatabaseErrorKind Kind;
    std::string Text;
  };
  // Each case breaks one thing, connects, checks the recorded failure and mends it, so the next
  // case starts from a working configuration.
  const TCase cases[] = {
      {"wrong password", [&] { edit(FServerEntry, "Password", SecretStore::Seal("zle-haslo")); },
       [&] { edit(FServerEntry, "Password", SecretStore::Seal("haslo")); }, TDatabaseErrorKind::LoginFailed,
       kLoginFailedText},
      {"no such database", [&] { edit(FDatabaseEntry, "Name", "brak"); }, [&] { edit(FDatabaseEntry, "Name", "books"); },
       TDatabaseErrorKind::NoDatabase, kUnknownDatabaseText},
      // Nothing listens for requests there (the probe's port is UDP): the connection is refused.
      {"no server", [&] { WSNetworkOptions().RequestPort = FServer->ProbePort(); },
       [&] { WSNetworkOptions().RequestPort = requestPort; }, TDatabaseErrorKind::NoServer,
       "TConnection.Open: nie można nawiązać połączenia z serwerem."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Cause);
    warnings.clear();
    c.Break();
    space->Connect();
    EXPECT_EQ(space->DatabaseState(), dsUnavailable);
    EXPECT_EQ(space->LastError().Kind, c.Kind);
    EXPECT_EQ(space->LastError().Text, c.Text);
    // The workspace's own warning (the server in this process records the failed request too).
    std::vector<std::string> own;
    // Keeps only the warnings from the database workspace, which start with TWSDatabase.Connect
    // (".
    for (const std::string& w : warnings)
      if (w.rfind("TWSDatabase.Connect (\"", 0) == 0) own.push_back(w);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_NE(own[0].find(c.Text), std::string::npos) << own[0];
    // No warning may contain the plain password.
    for (const std::string& w : warnings) EXPECT_EQ(w.find("haslo"), std::string::npos) << w;  // never a password
    c.Mend();
  }
  // A connection forgets the last failure.
  space->Connect();
  ASSERT_EQ(space->DatabaseState(), dsConnected);
  EXPECT_EQ(space->LastError().Kind, TDatabaseErrorKind::None);
  EXPECT_EQ(space->LastError().Text, "");
  space->Disconnect();
  capture.Reset();
}

TEST_F(ServerSpacesTest, AServerWorkspaceTellsItsObserversWhenTheServerComesAndGoes) {
  TUdpResponder responder;
  WSNetworkOptions().ProbePort = responder.Port();
  MakeConfig("127.0.0.1");
  TWorkSpaceRef serverRef = FConfig->GetWorkSpace(TWSServer::StaticSpaceClass(), FServerEntry);
  auto* server = serverRef.As<TWSServer>();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->GetServerName(), "127.0.0.1");
  EXPECT_NE(FConfig->GetNode(FConfig->GetNode(FServerEntry), "Databases", false, true), nullptr);
  TServerLog observer;
  // Registration ties the observer to the workspace; resetting it removes the observer. The first
  // observer gets index 0.
  TRegistration registration = server->AddObserver(&observer, 1);
  EXPECT_EQ(server->GetObserverIndex(&observer), 0);
  ASSERT_TRUE(PumpUntil([&] { return observer.States.size() == 1; }));
  EXPECT_TRUE(observer.States[0]);
  // Icon index 76 shows the server running; 75, checked below, shows it down.
  EXPECT_EQ(server->GetStateIconIndex(), 76);

  // An entry whose host is emptied reports down at the next probe.
  {
    TNodeSet set(FConfig.get());
    // With the host emptied, the next probe has no server name and reports down.
    set.BeginEdit(FServerEntry)->SetFieldValue("Host", Variant(std::string()));
    set.ApplyUpdates(true);
  }
  ASSERT_TRUE(PumpUntil([&] { return observer.States.size() == 2; }));
  EXPECT_FALSE(observer.States[1]);
  EXPECT_EQ(server->GetStateIconIndex(), 75);
  registration.Reset();
  EXPECT_EQ(server->ObserverCount(), 0);
  // Releasing the last reference removes the server workspace from the configuration tree.
  serverRef.Reset();
  EXPECT_EQ(FConfig->WorkSpacesCount(), 0);
}

TEST_F(ServerSpacesTest, ALocalDatabaseWorkspaceOpensItsRootWorkspaceAndReleasesItOnDisconnect) {
  OpenBooks();
  FBooks.reset();
  MakeConfig("127.0.0.1");
  // With a root workspace class installed, each connection opens a root workspace of that class on
  // the database.
  FRootClass = TWSDatabase::InstallRootWorkSpaceClass(&TMasterSpace::StaticSpaceClass());
  TWorkSpaceRef spaceRef = FConfig->GetWorkSpace(TWSDatabase::StaticSpaceClass(), FLocalEntry);
  auto* space = spaceRef.As<TWSDatabase>();
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->DatabaseState(), dsConnected);
  EXPECT_EQ(space->LastError().Kind, TDatabaseErrorKind::None);
  EXPECT_TRUE(space->Local());
  TBaseDBTree* database = space->Database();
  ASSERT_NE(database, nullptr);
  ASSERT_NE(space->RootWorkSpace(), nullptr);
  EXPECT_TRUE(space->RootWorkSpace()->Opened());
  EXPECT_EQ(database->WorkSpacesCount(), 1);
  // The configuration tree maps the opened database back to its workspace.
  EXPECT_EQ(FConfig->GetDBSpace(database), space);
  EXPECT_NE(database->GetNode(kFirmy, false, true), nullptr);

  TDatabaseLog log;
  TRegistration registration = space->AddObserver(&log, 7);
  space->Disconnect();
  // Disconnect reports disconnecting and then disconnected. A second Disconnect reports nothing
  // more.
  EXPECT_EQ(log.States, (std::vector<TDatabaseState>{dsDisconnecting, dsDisconnected}));
  EXPECT_EQ(space->RootWorkSpace(), nullptr);
  EXPECT_EQ(space->Database(), nullptr);
  space->Disconnect();  // nothing more
  EXPECT_EQ(log.States.size(), 2u);

  // Connecting again makes a new root workspace; without a class none is made.
  space->Connect();
  EXPECT_EQ(space->DatabaseState(), dsConnected);
  EXPECT_NE(space->RootWorkSpace(), nullptr);
  space->Disconnect();
  // Without an installed class, connecting still opens the database but makes no root workspace.
  FRootClass.Reset();
  space->Connect();
  EXPECT_EQ(space->DatabaseState(), dsConnected);
  EXPECT_EQ(space->RootWorkSpace(), nullptr);
  registration.Reset();
  EXPECT_EQ(space->ObserverCount(), 0);
}

TEST_F(ServerSpacesTest, AServerDatabaseWorkspaceWaitsForItsServerAndFollowsADroppedConnection) {
  OpenBooks();
  FBooks.reset();
  StartServer();
  MakeConfig("127.0.0.1");
  App().Model = amMultiServer;
  FRootClass = TWSDatabase::InstallRootWorkSpaceClass(&TMasterSpace::StaticSpaceClass());

  // The server workspace has not seen its server yet: connecting does nothing.
  TWorkSpaceRef serverRef = FConfig->GetWorkSpace(TWSServer::StaticSpaceClass(), FServerEntry);
  TWorkSpaceRef spaceRef = FConfig->GetWorkSpace(TWSDatabase::StaticSpaceClass(), FDatabaseEntry);
  auto* server = serverRef.As<TWSServer>();
  auto* space = spaceRef.As<TWSDatabase>();
  ASSERT_NE(server, nullptr);
  ASSERT_NE(space, nullptr);
  // The database workspace starts unavailable with NoServer and no connection, because its server
  // has not answered a probe yet.
  EXPECT_EQ(space->DatabaseState(), dsUnavailable);
  EXPECT_EQ(space->LastError().Kind, TDatabaseErrorKind::NoServer);
  EXPECT_EQ(space->Connection(), nullptr);

  ASSERT_TRUE(PumpUntil([&] { return server->IsRunning(); }));
  space->Connect();
  ASSERT_EQ(space->DatabaseState(), dsConnected);
  EXPECT_FALSE(space->Local());
  ASSERT_NE(space->Database(), nullptr);
  EXPECT_NE(space->RootWorkSpace(), nullptr);
  EXPECT_NE(space->Database()->GetNode(kFirmy, false, true), nullptr);

  TDatabaseLog log;
  const TRegistration registration = space->AddObserver(&log, 7);
  // Destroying the server drops the connection. Once pumped, the workspace reports an unexpected
  // disconnect, then disconnected, and releases its database and root workspace.
  FServer.reset();  // the server goes away under the connection
  ASSERT_TRUE(PumpUntil([&] { return space->DatabaseState() == dsDisconnected; }));
  EXPECT_EQ(log.States, (std::vector<TDatabaseState>{dsUnexpectedlyDisconnected, dsDisconnected}));
  EXPECT_EQ(space->RootWorkSpace(), nullptr);
  EXPECT_EQ(space->Database(), nullptr);
}

TEST_F(ServerSpacesTest, TheRootSpaceStartsWithoutItsServerAndOpensTheDatabaseWhenTheServerAnswers) {
  OpenBooks();
  FBooks.reset();
  StartServer();
  // The ports are kept so the server can be restarted on the same ports the root's probe and
  // requests use.
  const uint16_t request = FServer->RequestPort(), events = FServer->EventsPort(), probe = FServer->ProbePort();
  FServer.reset();
  {
    // This root only writes the settings and is destroyed at the end of the scope. The next root
    // reads them back from ldb.oxn.
    TWSClientRootSpace first;
    first.Open();
    TNodeSet set(first.LocalDB());
    auto* s = static_cast<OXNClientSettings*>(set.BeginEdit(first.SettingsNode()->ID()));
    s->SetFieldValue("AppModel", Variant(uint16_t(amSingleServerSingleDatabase)));
    s->SetFieldValue("ServerName", Variant(std::string("127.0.0.1")));
    s->SetFieldValue("DatabaseName", Variant(std::string("books")));
    s->SetFieldValue("User", Variant(std::string("jan")));
    s->SetPlainPassword("haslo");
    set.ApplyUpdates(true);
  }
  FRoot = std::make_unique<TWSClientRootSpace>();
  App().Root = FRoot.get();
  FRoot->Open();
  ASSERT_EQ(FRoot->AppModel(), amSingleServerSingleDatabase);
  FRoot->OpenMasterDB(&TMasterSpace::StaticSpaceClass());
  // With the server down, opening fails with one stop message, and the helper probe keeps running
  // to wait for the server.
  EXPECT_FALSE(FRoot->DatabaseOpened());
  ASSERT_EQ(UI().Shown.size(), 1u);
  EXPECT_EQ(UI().Shown[0].Header, "Serwer nie dostępny.");
  EXPECT_EQ(UI().Shown[0].Message, "Nie można nawiązać połączenia z serwerem 127.0.0.1, sprawdź ustawienia programu.");
  EXPECT_EQ(UI().Shown[0].Picture, ipStop);
  EXPECT_TRUE(FRoot->HelperRunning());

  // Once the restarted server answers, the root opens the master database by itself, stops the
  // helper and shows no further message.
  StartServer(request, events, probe);
  ASSERT_TRUE(PumpUntil([&] { return FRoot->DatabaseOpened(); }));
  EXPECT_FALSE(FRoot->HelperRunning());
  ASSERT_NE(FRoot->MasterSpace(), nullptr);
  EXPECT_TRUE(FRoot->MasterSpace()->Opened());
  EXPECT_EQ(UI().Shown.size(), 1u);

  // The server drops the connection: the master database closes and the probe waits for the server again.
  FServer.reset();
  ASSERT_TRUE(PumpUntil([&] { return !FRoot->DatabaseOpened(); }));
  EXPECT_TRUE(FRoot->HelperRunning());
}

}  // namespace
}  // namespace kv::test
