// libFuzzer target for damaged redo logs (database/storage): a small database is built once and then
// saved three times more without a checkpoint, so that its log holds a generation of three frames (whole
// pages and pages as their changes to an earlier frame's image) that the page file does not. Each input is
// a list of patches to that log, each [offset: 2 bytes][length: 1 byte][bytes], or, when its first byte is
// 0xFF, the log cut to the length in its next two bytes before the patches. The page file and the patched
// log are opened (the open replays the log), every node is loaded and one more is added and saved. A
// damaged log must be replayed as far as it holds or refused, never crash, hang or exhaust memory.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "engine/DataPacket.h"
#include "engine/OXNMessage.h"
#include "engine/OXNParams.h"
#include "fuzz/FuzzIDs.h"
#include "fuzz/FuzzSetUp.h"
#include "fuzz/FuzzStorage.h"
#include "storage/StorageIO.h"
#include "storage/StorageTree.h"

namespace {

using namespace kv;
namespace fs = std::filesystem;

TGUID ID(uint32_t n) { return FuzzNodeID(n, 2); }

// Nodes N (under Parent, 0: a root) with a name and an amount; one update.
void Apply(TStorageTree& tree, const std::vector<std::pair<uint32_t, uint32_t>>& nodes, double amount) {
  TDataPacket packet;
  std::vector<TVID> locks;
  for (const auto& [n, parentN] : nodes) {
    if (tree.Exists(ID(n))) locks.push_back(TVID{ID(n), TStoredNodeHeader::Read(tree.ReadNodeRecord(ID(n)).data()).Version});
    packet.BeginNode(ID(n), "k" + std::to_string(n));
    const TGUID parent = parentN ? ID(parentN) : TGUID{};
    std::memcpy(reinterpret_cast<uint8_t*>(packet.GetCurrentNode()) + offsetof(OXNNodeHeader, Parent), &parent, 16);
    packet.WriteAnsiString("Nazwa", "dokument " + std::to_string(n));
    packet.WriteDouble("Kwota", amount + n);
    packet.EndNode();
  }
  if (!locks.empty()) (void)tree.LockNodes(locks);
  OXNParams params;
  OXN::AddDataPacket(params, "DataPacket", packet);
  (void)tree.ApplyUpdates(params);
}

struct TBase {
  fs::path Dir;
  std::vector<uint8_t> PageFile, Log;

  TBase() { FuzzSetUp("the base database and its log", [&] { Build(); }); }
  void Build() {
    Dir = fs::temp_directory_path() / ("kv-redolog-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    std::vector<std::pair<uint32_t, uint32_t>> nodes = {{1, 0}};
    for (uint32_t n = 10; n < 40; ++n) nodes.emplace_back(n, 1);
    IStorageHost host;
    {
      TStorageTree tree("base", (Dir / "base.oxn").string(), &host);
      tree.SetSaveInterval(0);
      Apply(tree, nodes, 0);
    }
    // Three saves into the log; the close's checkpoint never reaches the disk.
    TFaultStorageIO io;
    {
      TStorageTree tree("base", (Dir / "base.oxn").string(), &host, &io);
      tree.SetSaveInterval(0);
      for (int round = 1; round <= 3; ++round) {
        Apply(tree, nodes, round * 100.0);
        if (round == 2) Apply(tree, {{40, 1}, {41, 40}}, 0);
        tree.Save();
      }
      io.CrashAfterWrites(io.Writes());
    }
    auto read = [&](const char* name) {
      std::ifstream in(Dir / name, std::ios::binary);
      return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    PageFile = read("base.oxn");
    Log = read("base.log");
    if (Log.size() < 64) throw Exception("the base database's log holds no frames");
  }
  ~TBase() { fs::remove_all(Dir); }
};

void Exercise(const std::string& path) {
  IStorageHost host;
  TStorageTree tree("case", path, &host);
  tree.SetSaveInterval(0);
  FuzzLoadAllNodes(tree);
  try {
    Apply(tree, {{500, 1}}, 1);
    tree.Save();
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TBase base;
  std::vector<uint8_t> log = base.Log;
  size_t i = 0;
  if (size >= 3 && data[0] == 0xFF) {
    log.resize(std::min<size_t>(log.size(), data[1] | data[2] << 8));
    i = 3;
  }
  while (i + 3 <= size && !log.empty()) {
    const size_t offset = (data[i] | data[i + 1] << 8) % log.size();
    size_t length = data[i + 2];
    i += 3;
    length = std::min({length, size - i, log.size() - offset});
    std::memcpy(log.data() + offset, data + i, length);
    i += length;
  }
  const fs::path path = base.Dir / "case.oxn";
  FuzzWriteFile(path, base.PageFile);
  FuzzWriteFile(base.Dir / "case.log", log);
  try {
    Exercise(path.string());
  } catch (const Exception&) {
  }
  return 0;
}
