// libFuzzer target for damaged page files (database/storage): a small database (two roots, a year with
// months, documents with node references and a BLOB) is built once; each input is a list of patches to
// its pages, each [page number: 2 bytes][offset: 1 byte][length: 1 byte][bytes]. The patched file is
// opened, its roots and every node below them loaded, one path looked up, and a new node added under the
// first root and saved. A damaged file must open or be refused, and every operation end in the storage's
// error, never crash, hang or exhaust memory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "engine/DataPacket.h"
#include "engine/OXNMessage.h"
#include "engine/OXNParams.h"
#include "fuzz/FuzzIDs.h"
#include "fuzz/FuzzSetUp.h"
#include "fuzz/FuzzStorage.h"
#include "storage/StorageTree.h"

namespace {

using namespace kv;
namespace fs = std::filesystem;

TGUID ID(uint32_t n) { return FuzzNodeID(n, 1); }

struct TSpec {
  uint32_t N;
  uint32_t Parent;  // 0: a root
  const char* Key;
};

void Apply(TStorageTree& tree, const std::vector<TSpec>& specs) {
  TDataPacket packet;
  for (const TSpec& s : specs) {
    packet.BeginNode(ID(s.N), s.Key);
    const TGUID parent = s.Parent ? ID(s.Parent) : TGUID{};
    std::memcpy(reinterpret_cast<uint8_t*>(packet.GetCurrentNode()) + offsetof(OXNNodeHeader, Parent), &parent, 16);
    packet.WriteAnsiString("Nazwa", std::string("węzeł ") + s.Key);
    if (s.Parent > 2) packet.WriteNodeRef("Firma", ID(1));
    if (s.N % 5 == 0) {
      const std::string scan(700, static_cast<char>('a' + s.N % 26));
      packet.WriteBLOB("Skan", scan.data(), true, scan.size());
    }
    packet.EndNode();
  }
  OXNParams params;
  OXN::AddDataPacket(params, "DataPacket", packet);
  (void)tree.ApplyUpdates(params);
}

struct TBase {
  fs::path Dir;
  std::vector<uint8_t> Bytes;

  TBase() { FuzzSetUp("the base database", [&] { Build(); }); }
  void Build() {
    Dir = fs::temp_directory_path() / ("kv-pagefile-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    IStorageHost host;
    {
      TStorageTree tree("base", (Dir / "base.oxn").string(), &host);
      tree.SetSaveInterval(0);
      std::vector<TSpec> specs = {{1, 0, "Firma"}, {2, 0, "Archiwum"}, {3, 1, "2026"}};
      static const char* const kMonths[] = {"1", "2", "3", "4"};
      for (uint32_t m = 0; m < 4; ++m) specs.push_back({10 + m, 3, kMonths[m]});
      for (uint32_t d = 0; d < 24; ++d) specs.push_back({100 + d, 10 + d % 4, "Dokument"});
      Apply(tree, specs);
      tree.Save();
    }
    std::ifstream in(Dir / "base.oxn", std::ios::binary);
    Bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (Bytes.size() < 2 * kStoragePageSize) throw Exception("the base database has no pages to patch");
  }
  ~TBase() { fs::remove_all(Dir); }
};

void Exercise(const std::string& path) {
  IStorageHost host;
  TStorageTree tree("case", path, &host);
  tree.SetSaveInterval(0);
  FuzzLoadAllNodes(tree);
  try {
    TPathRequest request;
    request.Path = "Firma/2026/3";
    request.LoadAllChildren = true;
    (void)tree.ReadNodesByPath(request);
  } catch (const Exception&) {
  }
  try {
    Apply(tree, {{500, 1, "Nowy"}});
    tree.Save();
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TBase base;
  std::vector<uint8_t> bytes = base.Bytes;
  const size_t pages = bytes.size() / kStoragePageSize;
  for (size_t i = 0; i + 4 <= size;) {
    const size_t page = (data[i] | data[i + 1] << 8) % pages;
    const size_t offset = data[i + 2];
    size_t length = data[i + 3];
    i += 4;
    length = std::min({length, size - i, kStoragePageSize - offset});
    std::memcpy(bytes.data() + page * kStoragePageSize + offset, data + i, length);
    i += length;
  }
  const fs::path path = base.Dir / "case.oxn";
  fs::remove(base.Dir / "case.log");
  FuzzWriteFile(path, bytes);
  try {
    Exercise(path.string());
  } catch (const Exception&) {
  }
  return 0;
}
