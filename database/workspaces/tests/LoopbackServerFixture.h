// Test fixtures for workspaces that report through the GUI thread's queue: the queue run by hand
// (TManualDispatcher) and a configuration tree of the test's own, and over that a database server on
// loopback serving the books as "books" to "jan" ("haslo"), the workspaces pointed at the ports it bound.
// Used by the server and database workspaces' tests and the explorer's trees over those workspaces.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/Dispatcher.h"
#include "core/ScopedInstall.h"
#include "nodesets/DBTreeBackends.h"
#include "server/Server.h"
#include "workspaces/ServerSpaces.h"
#include "workspaces/tests/WorkSpaceFixture.h"

namespace kv::test {

// The workspaces' fixture with the GUI thread's queue run by hand and a configuration tree (FConfig, the
// data folder's "cfg.oxn", opened by OpenConfig).
class QueuedWorkSpaceFixture : public WorkSpaceFixture {
 protected:
  void SetUp() override {
    WorkSpaceFixture::SetUp();
    FDispatcherInstall = InstallDispatcher(&FDispatcher);
  }
  void TearDown() override {
    FConfig.reset();
    FDispatcher.ProcessQueued();
    FDispatcherInstall.Reset();
    WorkSpaceFixture::TearDown();
  }

  TServerDBTree& OpenConfig() {
    FConfig = std::make_unique<TServerDBTree>((FDir / "data").string());
    FConfig->OpenLocalDatabase(DataFile("cfg.oxn"));
    return *FConfig;
  }

  // Runs the GUI thread's queued work until Done or the time-out.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(8)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      FDispatcher.WaitAndProcess(std::chrono::milliseconds(20));
    }
    return true;
  }
  void PumpFor(std::chrono::milliseconds time) {
    PumpUntil([] { return false; }, time);
  }

  TManualDispatcher FDispatcher;
  TScopedInstall<IDispatcher*> FDispatcherInstall;
  std::unique_ptr<TServerDBTree> FConfig;
};

// The queued fixture with a server on loopback (StartServer) and the network options restored afterwards;
// a database opens within 2 s or fails.
class LoopbackServerFixture : public QueuedWorkSpaceFixture {
 protected:
  void SetUp() override {
    QueuedWorkSpaceFixture::SetUp();
    FSavedOptions = WSNetworkOptions();
    WSNetworkOptions().OpenTimeoutMs = 2000;
  }
  void TearDown() override {
    FConfig.reset();
    FServer.reset();
    FDispatcher.ProcessQueued();
    WSNetworkOptions() = FSavedOptions;
    QueuedWorkSpaceFixture::TearDown();
  }

  // A server on loopback keeping its users and databases in the test's folder; ports 0: ephemeral. The
  // first start gives it the user and the books; a restart (on the same ports) finds them kept.
  void StartServer(uint16_t request = 0, uint16_t events = 0, uint16_t probe = 0) {
    TServerOptions options;
    options.LocalAccessOnly = false;
    options.RequestPort = request;
    options.EventsPort = events;
    options.ProbePort = probe;
    options.DataFolder = (FDir / "server").string();
    options.PasswordIterations = 1000;
    options.TimerPeriod = std::chrono::milliseconds(0);
    options.BindWait = std::chrono::milliseconds(1000);
    std::filesystem::create_directories(FDir / "server");
    FServer = std::make_unique<OXNServer>(options);
    if (!FServerConfigured) {
      FServer->AddUser("jan", "haslo");
      FServer->AttachDatabase("books", (FDir / "books.oxn").string());
      FServerConfigured = true;
    }
    // Written only when they change: a workspace's probe or helper thread may be reading them.
    TWSNetworkOptions& net = WSNetworkOptions();
    if (net.RequestPort != FServer->RequestPort()) net.RequestPort = FServer->RequestPort();
    if (net.EventsPort != FServer->EventsPort()) net.EventsPort = FServer->EventsPort();
    if (net.ProbePort != FServer->ProbePort()) net.ProbePort = FServer->ProbePort();
  }

  TWSNetworkOptions FSavedOptions;
  std::unique_ptr<OXNServer> FServer;
  bool FServerConfigured = false;
};

}  // namespace kv::test
