// Test fixture of the database server: a running engine with the node-set tests' node classes, a temporary
// folder, and a server on ephemeral loopback ports (or local-access-only) whose users are "admin" (an
// administrator, password "tajne") and "jan" (password "haslo"), and whose registered database "books"
// holds the root "Firma" (FixtureID(1)) with the documents "d0".."d4" (FixtureID(10000 + i), Kwota = i).
// Requests go to ProcessMessage through socket-less connections; the loopback tests connect clients and
// raw sockets (RawConnect, ClosedWithin).
// TWarningLog records what the server reports through the warnings channel.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Warnings.h"

#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNParams.h"
#include "nodesets/tests/NodeSetFixture.h"
#include "server/Server.h"
#include "server/ServerConnection.h"
#include "server/Socket.h"
#include "storage/StorageTree.h"

namespace kv::test {

inline constexpr int kBooksDocuments = 5;

// A raw TCP connection from a chosen local address (127.0.0.x) to the server's Port on 127.0.0.1.
inline TSocket RawConnect(const char* from, uint16_t port) {
  TSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from, &local.sin_addr);
  EXPECT_EQ(::bind(socket.Fd(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  EXPECT_EQ(::connect(socket.Fd(), reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
  return socket;
}

// Whether the server closed the socket within the time (a read that ends without data).
inline bool ClosedWithin(const TSocket& socket, int ms) {
  uint8_t byte;
  return !ReadWithin(socket, &byte, 1, ms) && WaitReadable(socket, 0);
}


// Writes the books database at Path (parents before children, one update).
inline void WriteBooks(const std::string& path) {
  TStorageTree storage("books", path);
  storage.SetSaveInterval(0);
  TDataPacket packet;
  auto node = [&](const TGUID& id, const TGUID& parent, int32_t classID, const std::string& key, double kwota) {
    packet.BeginNode(id, key);
    OXNNodeHeader* h = packet.GetCurrentNode();
    h->Parent = parent;
    h->ClassID = classID;
    h->Version = 1;
    h->VersionAware = 1;
    if (classID == kFixtureDocClassID) {
      packet.WriteAnsiString("N", "dokument " + key);
      if (kwota != 0) packet.WriteDouble("K", kwota);
    }
    packet.EndNode();
  };
  node(FixtureID(1), TGUID(), kFixtureFolderClassID, "Firma", 0);
  for (int i = 0; i < kBooksDocuments; ++i) {
    node(FixtureID(10000 + i), FixtureID(1), kFixtureDocClassID, "d" + std::to_string(i), i);
  }
  OXNParams params;
  OXN::AddDataPacket(params, "DataPacket", packet);
  params.AddBoolean("Unlock", false);
  OXNMessagePtr reply = storage.ApplyUpdates(params);
  ASSERT_EQ(reply->Code(), 0) << reply->ErrorDescription();
}

// The warnings reported while it lives, from any thread. The texts are shared with the handler, so a
// thread that took the handler just before the log went still has somewhere to write.
class TWarningLog {
 public:
  TWarningLog()
      : FState(std::make_shared<TState>()), FScope(InstallWarningHandler([state = FState](const std::string& text) {
          std::lock_guard<std::mutex> lock(state->Lock);
          state->Texts.push_back(text);
        })) {}
  std::vector<std::string> Texts() const {
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->Texts;
  }
  // The warnings that hold Part.
  std::vector<std::string> With(const std::string& part) const {
    std::vector<std::string> found;
    for (const std::string& text : Texts())
      if (text.find(part) != std::string::npos) found.push_back(text);
    return found;
  }

 private:
  struct TState {
    std::mutex Lock;
    std::vector<std::string> Texts;
  };
  std::shared_ptr<TState> FState;
  TScopedInstall<TWarningHandler> FScope;
};

class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    FEngine = std::make_unique<TEngineScope>();
    GetOXNClassInfos().Add(TFixtureFolder::StaticClass(), kFixtureFolderClassID);
    GetOXNClassInfos().Add(TFixtureDoc::StaticClass(), kFixtureDocClassID);
    GetOXNClassInfos().Add(TFixtureInvoice::StaticClass(), kFixtureInvoiceClassID);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    FDir = std::filesystem::temp_directory_path() /
           ("kv-server-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir / "data");
    FBooksPath = (FDir / "data" / "books.oxn").string();
    WriteBooks(FBooksPath);
    StartServer(false);
    FServer->AddUser("admin", "tajne", true);
    FServer->AddUser("jan", "haslo");
    FServer->AttachDatabase("books", FBooksPath);
  }

  void TearDown() override {
    FServer.reset();
    std::filesystem::remove_all(FDir);
    FEngine.reset();
    EXPECT_EQ(EngineLeakReport(), "");
  }

  TServerOptions Options(bool localAccessOnly) const {
    TServerOptions options;
    options.LocalAccessOnly = localAccessOnly;
    options.RequestPort = options.EventsPort = options.ProbePort = 0;
    options.DataFolder = (FDir / "data").string();
    options.PasswordIterations = 1000;
    options.TimerPeriod = std::chrono::milliseconds(0);
    options.BindWait = std::chrono::milliseconds(1000);
    return options;
  }

  void StartServer(bool localAccessOnly) {
    FServer.reset();
    FServer = std::make_unique<OXNServer>(Options(localAccessOnly));
  }

  // A socket-less connection, logged in as User unless User is empty.
  std::shared_ptr<TServerConnection> Connection(const std::string& user = "jan") {
    std::shared_ptr<TServerConnection> c = FServer->Connect("127.0.0.1");
    if (!user.empty()) {
      OXNMessagePtr reply = Request(*c, OXNRequest::Login, [&](OXNParams& p) {
        p.AddAnsiString("User", user);
        p.AddAnsiString("Password", user == "admin" ? "tajne" : "haslo");
        p.AddAnsiString("SystemName", "PC-" + user);
      });
      EXPECT_EQ(reply->Code(), 0) << reply->ErrorDescription();
    }
    return c;
  }

  OXNMessagePtr Request(TServerConnection& c, uint8_t code, const std::function<void(OXNParams&)>& fill = {}) {
    OXNMessage request;
    request.SetCode(code);
    request.SetNeedAnswer(true);
    if (fill) fill(request.Params());
    TCurrentConnectionScope scope(&c);
    return FServer->ProcessMessage(request);
  }

  OXNMessagePtr Named(TServerConnection& c, uint8_t code, const std::string& name) {
    return Request(c, code, [&](OXNParams& p) { p.AddAnsiString("Name", name); });
  }

  std::unique_ptr<TEngineScope> FEngine;
  std::filesystem::path FDir;
  std::string FBooksPath;
  std::unique_ptr<OXNServer> FServer;
};

}  // namespace kv::test
