// What the node-set benchmarks share for writing their page files straight through the storage: one update
// from a packet, and the header of a new node record.
#pragma once

#include <stdexcept>
#include <string>

#include "DataPacket.h"
#include "OXNParams.h"
#include "StorageTree.h"

namespace kv::bench {

// Applies Packet to Storage as one update and empties it; a refused update throws.
inline void ApplyPacket(TStorageTree& storage, TDataPacket& packet) {
  OXNParams params;
  OXN::AddDataPacket(params, "DataPacket", packet);
  params.AddBoolean("Unlock", false);
  OXNMessagePtr reply = storage.ApplyUpdates(params);
  if (reply->Code() != 0) throw std::runtime_error(reply->ErrorDescription());
  packet.Clear();
}

// Begins a node record under Parent (nil: a root), created and modified on one fixed day, version 1; the
// caller writes the fields and ends the node.
inline void BeginNodeRecord(TDataPacket& packet, const TGUID& id, const TGUID& parent, int32_t classID,
                            const std::string& key) {
  packet.BeginNode(id, key);
  OXNNodeHeader* h = packet.GetCurrentNode();
  h->Parent = parent;
  h->ClassID = classID;
  h->DateTimeCreated = 46000;
  h->DateTimeLastModified = 46000;
  h->Version = 1;
}

}  // namespace kv::bench
