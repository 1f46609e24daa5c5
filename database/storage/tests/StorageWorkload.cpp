// The update packets and the digest of StorageWorkload.h.
#include "storage/tests/StorageWorkload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string_view>

#include "engine/DataPacket.h"
#include "engine/OXNMessage.h"

namespace kv::StorageWorkload {

// Distinct n below 65536 always differ in D2, so their IDs never collide; D1 also varies with n.
TGUID NodeID(uint32_t n) {
  TGUID id;
  id.D1 = n * 0x9E3779B1u + 5;
  id.D2 = uint16_t(n);
  id.D4[7] = 0x5E;
  return id;
}

void Apply(TStorageTree& tree, const std::vector<TNodeSpec>& nodes) {
  std::vector<TVID> locks;
  TDataPacket packet;
  for (const TNodeSpec& s : nodes) {
    // A Parent of 0 maps to a default-constructed TGUID, which is the root case.
    TGUID id = NodeID(s.N), parent = s.Parent != 0 ? NodeID(s.Parent) : TGUID{};
    // The versions of the nodes that already exist are collected first, because the whole lock
    // request has to be granted before ApplyUpdate runs.
    if (tree.Exists(id)) {
      locks.push_back(TVID{id, TStoredNodeHeader::Read(tree.ReadNodeRecord(id).data()).Version});
    }
    packet.BeginNode(id, "k" + std::to_string(s.N));
    // Parent and Deleted are written straight into the raw header of the node just begun, at their
    // OXNNodeHeader offsets.
    auto* h = reinterpret_cast<uint8_t*>(packet.GetCurrentNode());
    std::memcpy(h + offsetof(OXNNodeHeader, Parent), &parent, 16);
    h[offsetof(OXNNodeHeader, Deleted)] = s.Deleted ? 1 : 0;
    // The Opis length varies with N: N=9 gives 40 + 2*30 = 100 bytes.
    packet.WriteAnsiString("Opis", std::string(40 + s.N % 7 * 30, 'o'));
    for (size_t i = 0; i < s.Refs.size(); ++i) packet.WriteNodeRef("Ref" + std::to_string(i), NodeID(s.Refs[i]));
    if (s.Blob != 0) {
      // Blob=30 gives 30 copies of 'a' + 4, that is 'e'.
      std::string blob(s.Blob, char('a' + s.Blob % 26));
      packet.WriteBLOB("Skan", blob.data(), true, blob.size());
    }
    packet.EndNode();
  }
  if (!locks.empty()) {
    // ASSERT_TRUE returns from Apply on a refusal, so the update is never applied.
    ASSERT_TRUE(tree.LockNodes(locks).Granted());
  }
  TUpdateResult result = tree.ApplyUpdate(packet, TUpdateOptions{});
  ASSERT_TRUE(result.Applied);
}

void SetMarkBelowTheLargestSalt(IStorageIO& io, const std::string& pageFile) {
  std::unique_ptr<IStorageFile> file;
  bool created = false;
  ASSERT_EQ(io.Open(pageFile, 0, &file, &created), 0) << pageFile;
  TStoragePage boot;
  size_t got = 0;
  ASSERT_EQ(file->PRead(boot.Bytes.data(), kStoragePageSize, 0, &got), 0);
  TCheckpointMark mark;
  ASSERT_TRUE(got == kStoragePageSize && boot.ReadCheckpointMark(mark));
  // Only the salt and frame count change; the Database identity read from the boot page is carried
  // over.
  boot.SetCheckpointMark(TCheckpointMark{UINT64_MAX - 1, 0, mark.Database});
  ASSERT_EQ(file->PWrite(boot.Bytes.data(), kStoragePageSize, 0), 0);
  ASSERT_EQ(file->Sync(true), 0);
}

std::string Digest(TStorageTree& tree) {
  std::ostringstream out;
  out << "first free " << tree.FirstFreePage() << "; free";
  for (uint32_t n : tree.DeletedPages()) out << ' ' << n;
  // A depth-first walk: each node's children are pushed, so every node reachable from the roots
  // gets visited.
  std::vector<TGUID> stack = tree.RootNodes();
  out << "; roots " << stack.size() << '\n';
  // Keying by GUID string makes the output order independent of the walk order.
  std::map<std::string, std::string> nodes;
  while (!stack.empty()) {
    TGUID id = stack.back();
    stack.pop_back();
    std::vector<uint8_t> record = tree.ReadNodeRecord(id);
    TStoredNodeHeader h = TStoredNodeHeader::Read(record.data());
    const std::string_view content(reinterpret_cast<const char*>(record.data()) + kNodeHeaderSize,
                                   record.size() - kNodeHeaderSize);
    std::ostringstream node;
    node << " v" << h.Version << " parent " << GUIDToString(h.Parent) << " content " << content.size() << ':'
         << std::hash<std::string_view>()(content) << " children";
    for (const TGUID& child : tree.ReadGUIDList(h.ChildrenPage)) {
      node << ' ' << GUIDToString(child);
      stack.push_back(child);
    }
    node << " referrers";
    for (const TGUID& referrer : tree.ReadGUIDList(h.ReferencingNodesPage)) node << ' ' << GUIDToString(referrer);
    nodes[GUIDToString(id)] = node.str();
  }
  for (const auto& [id, node] : nodes) out << id << node << '\n';
  return out.str();
}

}  // namespace kv::StorageWorkload
