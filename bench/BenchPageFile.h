// What the node-set benchmarks share: a folder and a document class, node IDs made from numbers,
// writing their page files straight through the storage (one update from a packet, the header of a new
// node record), and running SQL on the SQLite peer.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/Guid.h"
#include "engine/DataPacket.h"
#include "engine/Node.h"
#include "engine/OXNClass.h"
#include "engine/OXNMessage.h"
#include "engine/OXNParams.h"
#include "storage/StorageTree.h"

namespace kv {

class TBenchFolder : public TNode {
  OXN_CLASS(TBenchFolder, TNode)

 public:
  static void DeclareProperties(OXNProperties<TBenchFolder>& /*p*/) {}
};

class TBenchDoc : public TNode {
  OXN_CLASS(TBenchDoc, TNode)

 public:
  std::string FNazwa;
  double FKwota = 0;
  static void DeclareProperties(OXNProperties<TBenchDoc>& p) {
    p.Member("Nazwa", &TBenchDoc::FNazwa).Alias("N");
    p.Member("Kwota", &TBenchDoc::FKwota).Alias("K");
  }
};

}  // namespace kv

namespace kv::bench {

// A node ID made from N; Tag tells the benchmarks' IDs apart.
// A key of a prefix and a number ("k17"). Built by appending: GCC 12 reports a false -Wrestrict overlap
// on the "k" + std::to_string(n) form when it is inlined in an optimised build.
inline std::string NumberedKey(const char* prefix, uint64_t n) {
  std::string key(prefix);
  key += std::to_string(n);
  return key;
}

inline TGUID BenchID(uint32_t n, uint8_t tag) {
  TGUID id;
  id.D1 = n * 0x9E3779B1u;
  id.D2 = static_cast<uint16_t>(n);
  id.D3 = static_cast<uint16_t>(n >> 16);
  id.D4[7] = tag;
  return id;
}

// Runs SQL on the peer database; an error throws with SQLite's text.
inline void SQLiteExec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string text = error ? error : "sqlite error";
    sqlite3_free(error);
    throw std::runtime_error(text);
  }
}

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
