// The node-set tests of the editing road (database/nodesets/tests/NodeSetEditTest.cpp, compiled into this
// executable) run once more with the client backend: the fixture's page file is served by a database
// server on loopback and its node cache is a client connection's TClientDBTree. This unit installs that
// backend for the whole executable.
#include <chrono>
#include <memory>

#include "nodesets/tests/NodeSetFixture.h"
#include "server/ClientConnection.h"
#include "server/Server.h"

namespace kv {
namespace {

class TLoopbackBackend : public test::TFixtureBackend {
 public:
  TBaseDBTree* OpenTree(const std::filesystem::path& dir, const std::string& path) override {
    if (!FServer) {
      TServerOptions options;
      options.LocalAccessOnly = false;
      options.RequestPort = options.EventsPort = options.ProbePort = 0;
      options.DataFolder = (dir / "server").string();
      options.PasswordIterations = 1000;
      options.TimerPeriod = std::chrono::milliseconds(0);
      FServer = std::make_unique<OXNServer>(options);
      FServer->AddUser("jan", "haslo");
      FServer->AttachDatabase("books", path);
    }
    FClient = std::make_unique<TClientConnection>();
    FClient->SetPorts(FServer->RequestPort(), FServer->EventsPort());
    FClient->Open("127.0.0.1");
    FClient->Login("jan", "haslo");
    return FClient->OpenDatabase("books", false, 0);
  }

  void CloseTree() override { FClient.reset(); }

  void Stop() override {
    FClient.reset();
    FServer.reset();
  }

 private:
  std::unique_ptr<OXNServer> FServer;
  std::unique_ptr<TClientConnection> FClient;
};

TLoopbackBackend gBackend;
[[maybe_unused]] const bool kInstalled = [] {
  test::FixtureBackend() = &gBackend;
  return true;
}();

}  // namespace
}  // namespace kv
