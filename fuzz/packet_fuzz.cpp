// libFuzzer target for node packets (database/engine/DataPacket.h): arbitrary bytes loaded with SetData,
// then every record opened, every field read with the reader of its type, every embedded object opened
// and walked. Any input must end in a loaded packet or in the engine's, zlib's or the LZMA container's
// error, never a crash. A loaded packet must give back the body it was loaded from and survive a
// deflate and a reload unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "engine/DataPacket.h"
#include "engine/GUIDCollection.h"
#include "engine/MemBuffer.h"
#include "engine/OXNExcept.h"
#include "engine/OXNParams.h"

namespace {

using namespace kv;

// Reads one field of the current scope with the reader of its type. A BLOB or parameter block inside
// may be damaged and refuse; nothing else may.
void ReadField(TDataPacket& packet, const std::string& name, TFieldType type) {
  bool found = false;
  try {
    switch (type) {
      case ftInteger: packet.ReadInteger(name, found); break;
      case ftCardinal: packet.ReadCardinal(name, found); break;
      case ftDouble: case ftCurrency: packet.ReadDouble(name, found); packet.ReadCurrency(name, found); break;
      case ftBoolean: packet.ReadBoolean(name, found); break;
      case ftDateTime: case ftDate: case ftTime: packet.ReadDateTime(name, found); break;
      case ftInt64: packet.ReadInt64(name, found); break;
      case ftWord: case ftEnum: packet.ReadWord(name, found); break;
      case ftSmallInt: packet.ReadSmallInt(name, found); break;
      case ftNodeRef: case ftGUID: case ftVID: packet.ReadGUID(name, found); break;
      case ftAnsiString: packet.ReadAnsiString(name, found); break;
      case ftGUIDCollection: case ftNodeRefCollection: case ftChildren: {
        TGUIDCollection guids;
        packet.ReadGUIDCollection(name, guids, found);
        break;
      }
      case ftParams: {
        OXNParams params;
        packet.ReadParams(name, params, found);
        break;
      }
      case ftBLOB: {
        TMemBuffer blob;
        packet.ReadBLOB(name, blob, found);
        break;
      }
      default: {
        TMemBuffer buffer;
        packet.ReadMemBuffer(name, buffer, found);
        size_t size;
        packet.ReadPAnsiChar(name, size, found);
        break;
      }
    }
  } catch (const Exception&) {
    if (type != ftParams && type != ftBLOB) __builtin_trap();
  }
}

// Every field of the current scope, by index (a name may find an earlier field of the same name, or none
// for a one-character name stored in the long form, which no writer makes); embedded objects opened and
// walked in turn, unless damage inside or nesting past the packet's cap makes them refuse.
void WalkScope(TDataPacket& packet) {
  for (int i = 0; i < packet.ScopeFieldCount(); ++i) {
    std::string name;
    uint16_t itemCount, itemSize;
    uint32_t dataSize;
    const TFieldType type = packet.GetFieldDescription(i, name, itemCount, itemSize, dataSize);
    if (type != ftEmbeddedObject) {
      if (!name.empty()) ReadField(packet, name, type);
      continue;
    }
    if (name.empty()) continue;
    try {
      if (packet.OpenEmbeddedObject(name) < 0) continue;
    } catch (const OXNException&) {
      continue;
    }
    WalkScope(packet);
    packet.CloseEmbeddedObject();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDataPacket packet;
  try {
    packet.SetData(data, size);
  } catch (const Exception&) {
    if (!packet.Empty()) __builtin_trap();  // a refused packet is left cleared
    return 0;
  }
  // A plain packet holds exactly the body it was given.
  const uint8_t* bytes = packet.Data();
  const size_t len = packet.BufferLen();
  if (len < 14) __builtin_trap();
  if (data[12] == 0 && std::memcmp(bytes + 14, data + 14, len - 14) != 0) __builtin_trap();
  const std::vector<uint8_t> plain(bytes, bytes + len);

  int records = 0;
  try {
    for (const TGUID* id = packet.OpenFirstNode(); id; id = packet.OpenNextNode()) {
      ++records;
      packet.OpenedNodeKey();
      TGUIDCollection refs;
      packet.OpenedNodeRefs(refs);
      WalkScope(packet);
    }
  } catch (const OXNException&) {
    // A damaged field list refuses its record, and the walk ends there.
  }
  if (records > packet.NodesCount()) __builtin_trap();

  // Deflated and reloaded, the packet is the same.
  const uint8_t* header;
  std::span<const uint8_t> body;
  OXN::CompressDataPacket(packet, header, body, crlFast);
  std::vector<uint8_t> wire(header, header + 14);
  wire.insert(wire.end(), body.begin(), body.end());
  TDataPacket again;
  again.SetData(wire.data(), wire.size());
  const uint8_t* back = again.Data();
  if (again.BufferLen() != plain.size() || std::memcmp(back, plain.data(), plain.size()) != 0) __builtin_trap();
  return 0;
}
