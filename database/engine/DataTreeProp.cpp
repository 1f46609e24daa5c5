// The data tree as an embedded object: its stream form, deflated, inside the owner's record.
#include "core/Streams.h"
#include "engine/DataPacket.h"
#include "engine/MemBuffer.h"
#include "engine/NodeRef.h"

namespace kv {

void OXNDataTree::SaveExtraData(TDataPacket& packet, bool) {
  TMemoryStream plain;
  FDataTree->SaveToStream(plain);
  const std::vector<uint8_t> packed = ZCompress(plain.Memory(), static_cast<size_t>(plain.Size()));
  packet.WriteMemBuffer("Tree", packed.data(), packed.size());
}

void OXNDataTree::LoadExtraData(TDataPacket& packet) {
  TMemBuffer buffer;
  bool found = false;
  packet.ReadMemBuffer("Tree", buffer, found);
  if (!found) return;
  TMemoryStream plain(ZDecompress(buffer.Data(), buffer.DataLen()));
  FDataTree->LoadFromStream(plain);
}

}  // namespace kv
