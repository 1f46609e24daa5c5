// The tree following a server workspace (the configuration's "Servers" entry) whose server on loopback goes
// away and comes back: the server's node shows the server's state icon, the database below it loses its
// children and takes the focus when the connection drops, and connects and shows its children again when
// the server answers again. Without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Dispatcher.h"
#include "explorer/core/tests/TreeCoreFixture.h"
#include "nodesets/NodeSet.h"
#include "server/Server.h"
#include "workspaces/ConfigClasses.h"
#include "workspaces/SecretStore.h"
#include "workspaces/ServerSpaces.h"
#include "workspaces/tests/LoopbackServerFixture.h"

namespace kv::explorer {
namespace {

using namespace std::chrono_literals;

class OXNServerSpaceTreeTest : public kv::test::LoopbackServerFixture {
 protected:
  void SetUp() override {
    LoopbackServerFixture::SetUp();
    App().Model = amMultiServer;
    OpenBooks();
    FBooks.reset();
    StartServer();

    // The configuration: the server "s1" on loopback with the database "books" in its "Databases" section.
    TNodeSet set(&OpenConfig());
    TNode* servers = TNode::Create(OXNCServers::StaticClass(), set, nullptr, "Servers", nullptr);
    auto* server = static_cast<OXNCServer*>(TNode::Create(OXNCServer::StaticClass(), set, nullptr, "s1", servers));
    server->FHost = "127.0.0.1";
    server->FUser = "jan";
    server->FPassword = SecretStore::Seal("haslo");
    TNode* databases = TNode::Create(OXNCDatabases::StaticClass(), set, nullptr, "Databases", server);
    auto* database =
        static_cast<OXNCDatabase*>(TNode::Create(OXNCDatabase::StaticClass(), set, nullptr, "d1", databases));
    database->FName = "books";
    set.ApplyUpdates(true);

    OXNTreeTmpl& top = Core.OXNTreeTemplate().Add("Serwery", "Serwery", "Servers", nullptr, 0, 1);
    OXNTreeTmpl& serverLevel = top.Add("Serwer", "Serwer", "./", &OXNCServer::StaticClass(), 1, 2);
    serverLevel.SetWorkSpaceClass(&TWSServer::StaticSpaceClass());
    OXNTreeTmpl& bases = serverLevel.Add("Bazy", "Baza", "./Databases", &OXNCDatabase::StaticClass(), 1, 3);
    bases.SetWorkSpaceClass(&TWSDatabase::StaticSpaceClass());
    OXNTreeTmpl& firms = bases.Add("Firmy", "Firmy", "Firmy", nullptr, 0, 4);
    firms.Add("Firma", "Firma", "./", &kv::test::TBookFirma::StaticClass(), 1, 5);
    Core.SetDataBase(FConfig.get());
  }
  void TearDown() override {
    Core.SetDataBase(nullptr);
    LoopbackServerFixture::TearDown();
  }

  bool Told(const std::string& line) const {
    return std::find(Log.Lines.begin(), Log.Lines.end(), line) != Log.Lines.end();
  }

  test::TEventLog Log;
  TOXNTreeCore Core{&Log};
};

TEST_F(OXNServerSpaceTreeTest, TheTreeFollowsAServerThatGoesAwayAndComesBack) {
  ASSERT_EQ(Core.Root().Children.size(), 1u);
  TOXNTreeNode& top = *Core.Root().Children[0];
  Core.Expand(top);
  ASSERT_EQ(top.Children.size(), 1u);
  TOXNTreeNode& server = *top.Children[0];
  auto* serverSpace = dynamic_cast<TWSServer*>(server.WorkSpace.Get());
  ASSERT_NE(serverSpace, nullptr);
  // The probe's report (queued to this thread) repaints the server's node.
  ASSERT_TRUE(PumpUntil([&] { return Told("changed s1"); }));
  EXPECT_EQ(Core.GetImage(server).Index, 76);  // the server answers

  Core.Expand(server);
  ASSERT_EQ(server.Children.size(), 1u);
  TOXNTreeNode& base = *server.Children[0];
  auto* space = dynamic_cast<TWSDatabase*>(base.WorkSpace.Get());
  ASSERT_NE(space, nullptr);
  ASSERT_EQ(space->DatabaseState(), dsConnected);
  Core.Expand(base);
  ASSERT_EQ(base.Children.size(), 1u);
  Core.Expand(*base.Children[0]);
  ASSERT_EQ(base.Children[0]->Children.size(), 3u);  // the firms, read from the server's database
  Core.SetFocused(base.Children[0]->Children[1].get());

  // The server goes: the dropped connection empties the database's node and moves the focus up to it; the
  // probe's report repaints the server's node with the stopped icon (and, when the connection dropped
  // first, asks the database to connect, which it cannot).
  const uint16_t request = FServer->RequestPort(), events = FServer->EventsPort(), probe = FServer->ProbePort();
  Log.Lines.clear();
  FServer.reset();
  ASSERT_TRUE(PumpUntil([&] {
    return Told("changed s1") && space->DatabaseState() != dsConnected && Told("remove d1 0..0");
  }));
  EXPECT_TRUE(base.Children.empty());
  EXPECT_FALSE(base.HasChildren);
  EXPECT_EQ(Core.Focused(), &base);
  EXPECT_EQ(Core.GetImage(server).Index, 75);
  EXPECT_EQ(server.Children.size(), 1u);  // the server's databases stay listed

  // The server comes back on its ports: its report connects the database below it again, which shows its
  // children again.
  Log.Lines.clear();
  StartServer(request, events, probe);
  ASSERT_TRUE(PumpUntil([&] { return Told("changed s1") && space->DatabaseState() == dsConnected; }));
  EXPECT_EQ(Core.GetImage(server).Index, 76);
  EXPECT_TRUE(base.HasChildren);
  Core.Expand(base);
  ASSERT_EQ(base.Children.size(), 1u);
  Core.Expand(*base.Children[0]);
  EXPECT_EQ(base.Children[0]->Children.size(), 3u);
}

}  // namespace
}  // namespace kv::explorer
