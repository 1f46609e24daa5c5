// libFuzzer target for incoming messages of the database protocol (database/server/): arbitrary bytes read
// as a stream of framed messages, as a server's request channel reads them, and answered by the server's
// handlers through a socket-less connection - anonymous, or logged in with a database open - or, as a
// client's events thread hands them on, merged into a node cache as the server's notices. The first byte
// chooses the road. Any input must end in replies and refused framing or notices, never a crash; every
// reply must carry its source and text and build again.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/Node.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "engine/OXNParams.h"
#include "fuzz/FuzzIDs.h"
#include "fuzz/FuzzSetUp.h"
#include "nodesets/DBTreeBackends.h"
#include "server/Protocol.h"
#include "server/Server.h"
#include "server/ServerConnection.h"
#include "storage/StorageTree.h"

namespace {

using namespace kv;

constexpr int kMaxMessages = 16;

TGUID NodeID(uint32_t n) { return FuzzNodeID(n, 0x5A); }

// A root with a few children, written once.
void WriteDatabase(const std::string& path) {
  TStorageTree storage("fuzz", path);
  TDataPacket packet;
  for (uint32_t n = 1; n <= 6; ++n) {
    packet.BeginNode(NodeID(n), "n" + std::to_string(n));
    packet.GetCurrentNode()->Parent = n == 1 ? TGUID() : NodeID(1);
    packet.GetCurrentNode()->ClassID = 2;  // TNode
    packet.GetCurrentNode()->Version = 1;
    packet.EndNode();
  }
  OXNParams params;
  OXN::AddDataPacket(params, "DataPacket", packet);
  params.AddBoolean("Unlock", false);
  storage.ApplyUpdates(params);
}

// The process's engine, a local server with the user "jan" and the database "books", and a node cache of
// another copy for the notices. Made once; the fuzzer's inputs change the databases as they go.
struct TWorld {
  TEngineScope Engine;
  std::string Folder;
  std::unique_ptr<OXNServer> Server;
  std::unique_ptr<TServerDBTree> Cache;

  TWorld() {
    FuzzSetUp("the server and its databases", [&] { Build(); });
  }
  void Build() {
    char pattern[] = "/tmp/kv-server-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) throw Exception("mkdtemp failed for " + std::string(pattern));
    Folder = pattern;
    WriteDatabase(Folder + "/books.oxn");
    WriteDatabase(Folder + "/cache.oxn");
    TServerOptions options;
    options.DataFolder = Folder;
    options.PasswordIterations = 1000;
    options.TimerPeriod = std::chrono::milliseconds(0);
    // Failed logins from the fuzz connection's address are throttled; the delay is not waited here.
    options.LoginPause = [](std::chrono::milliseconds) {};
    Server = std::make_unique<OXNServer>(options);
    Server->AddUser("jan", "haslo");
    Server->AttachDatabase("books", Folder + "/books.oxn");
    Cache = std::make_unique<TServerDBTree>(Folder);
    Cache->OpenLocalDatabase(Folder + "/cache.oxn");
  }
  ~TWorld() {
    Cache.reset();
    Server.reset();
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
};

TWorld& World() {
  static TWorld world;
  return world;
}

void CheckReply(OXNMessage& reply) {
  if (reply.Params().Count() < 2) __builtin_trap();
  std::string name;
  int32_t len;
  TFieldType type;
  reply.Params().GetParamInfo(0, name, len, type);
  if (name != "ErrorSource") __builtin_trap();
  reply.Build();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TWorld& world = World();
  const uint8_t road = data[0] % 3;
  TMemoryByteStream stream(data + 1, size - 1);
  OXNMessage message;
  std::vector<uint8_t> buffer;

  if (road == 2) {
    // The server's notices, merged into a node cache.
    for (int i = 0; i < kMaxMessages; ++i) {
      try {
        ReadMessage(stream, message, buffer);
      } catch (const Exception&) {
        break;
      }
      try {
        if (message.Code() == 15) {
          world.Cache->NodesLocked(message);
        } else {
          world.Cache->NodesUpdated(message);
        }
      } catch (const Exception&) {
        // A notice the cache refuses (a damaged list, a node it cannot load) is dropped.
      }
    }
    return 0;
  }

  std::shared_ptr<TServerConnection> connection = world.Server->Connect("fuzz");
  {
    TCurrentConnectionScope scope(connection.get());
    if (road == 1 && world.Server->Login("jan", "haslo", "fuzz")) {
      try {
        world.Server->OpenDatabase("books");
      } catch (const Exception&) {
        // Not expected (the user administers nothing); the requests go on without a database.
      }
    }
    for (int i = 0; i < kMaxMessages; ++i) {
      try {
        ReadMessage(stream, message, buffer);
      } catch (const Exception&) {
        break;  // damaged framing closes the channel
      }
      OXNMessagePtr reply = world.Server->ProcessMessage(message);
      if (!reply) __builtin_trap();
      CheckReply(*reply);
    }
  }
  world.Server->Disconnect(*connection);
  return 0;
}
