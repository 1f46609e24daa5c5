// TStorageTree: reading node records and GUID lists, and the typed loading operations (ReadNodes,
// ReadNodesByPath, ReadBlobField, ForgetNodes), which put stored records into node packets.
#include <cstring>
#include <exception>
#include <unordered_set>

#include "core/Text.h"
#include "engine/DataPacket.h"
#include "engine/MemBuffer.h"
#include "engine/OXNMessage.h"
#include "storage/StorageTree.h"
#include "storage/VXFiles.h"
#include "storage/VXPages.h"
#include "vx/VXAnsiStrings.h"

namespace kv {

namespace {

constexpr const char* kNodeNotFound = "TStorageTree.LoadNode: węzeł nie odnaleziony.";

constexpr const char* kLoadSource = "TStorageTree.LoadNodes";
constexpr const char* kPathNotFound = "Węzeł nie odnaleziony.";

// The stored key at offset 78 (code page 1250, zero-terminated) as UTF-8.
std::string RecordKey(const std::vector<uint8_t>& record) {
  const char* key = reinterpret_cast<const char*>(record.data() + kNodeHeaderSize);
  return AnsiToUtf8(std::string_view(key, ::strnlen(key, record.size() - kNodeHeaderSize)));
}

TStoredNodeHeader RecordHeader(const std::vector<uint8_t>& record) { return TStoredNodeHeader::Read(record.data()); }

// Splits a key path at "/": one trailing "/" is dropped, "//" gives an empty key.
std::vector<std::string> SplitKeyPath(const std::string& path) {
  TVXAnsiStringList list;
  VXAnsiStrings::SplitByChar(path, '/', &list);
  std::vector<std::string> keys;
  for (int i = 0; i < list.Count(); ++i) keys.push_back(list[i]);
  return keys;
}

}  // namespace

#define KV_HEADER_FIELDS(X)                                                                                   \
  X(NodeHeaderVersion) X(DataLen) X(ID) X(Parent) X(FieldsOffset) X(FieldsCount) X(ReferencingNodesPage) \
  X(ChildrenPage) X(ClassID) X(DateTimeCreated) X(DateTimeLastModified) X(Version) X(VersionAware) X(Deleted)

TStoredNodeHeader TStoredNodeHeader::Read(const uint8_t* record) {
  TStoredNodeHeader h;
#define KV_READ(F) std::memcpy(static_cast<void*>(&h.F), record + offsetof(OXNNodeHeader, F), sizeof(h.F));
  KV_HEADER_FIELDS(KV_READ)
#undef KV_READ
  return h;
}

void TStoredNodeHeader::Write(uint8_t* record) const {
#define KV_WRITE(F) std::memcpy(record + offsetof(OXNNodeHeader, F), &F, sizeof(F));
  KV_HEADER_FIELDS(KV_WRITE)
#undef KV_WRITE
}

#undef KV_HEADER_FIELDS

TLoadResult::TLoadResult() : Nodes(std::make_unique<TDataPacket>()) {}
TLoadResult::TLoadResult(TLoadResult&&) noexcept = default;
TLoadResult& TLoadResult::operator=(TLoadResult&&) noexcept = default;
TLoadResult::~TLoadResult() = default;

struct TStorageTree::TLoadContext {
  explicit TLoadContext(TDataPacket& packet) : Packet(packet) {}
  TDataPacket& Packet;
  bool IgnoreNotFound = false;
  bool GiveTraversed = false;
  std::vector<TGUID> NotFound;
  std::vector<TGUID> Traversed;
  std::vector<TGUID> LoadedNow;  // recorded as held by this call: taken back on an error
  std::unordered_set<TGUID> Visited;  // a damaged file's child lists must not loop the walk
  // The nodes read under the holds, in the order of the walk, each with what its read gave.
  struct TItem {
    TGUID ID;
    int Depth = 0;
    std::vector<uint8_t> Record;
    std::vector<TGUID> Children;
    bool NotFound = false;
    std::exception_ptr Error;  // damage or a failed read
  };
  std::vector<TItem> Items;
  bool Stopped = false;  // an item's error ends the load whatever the host holds: nothing more is read
};

std::vector<uint8_t> TStorageTree::ReadNodeRecord(const TGUID& id, uint32_t* firstPage) {
  // Directory before dirty set (invariant 7), both held over the whole read: no commit between them.
  TReadGuard dir(FDirPagesCS);
  TReadGuard dirty(FDirtyPagesCS);
  return ReadNodeRecordHeld(id, firstPage);
}

std::vector<uint8_t> TStorageTree::ReadNodeRecordHeld(const TGUID& id, uint32_t* firstPage) {
  const uint32_t first = FindRecordPage(id);
  if (first == 0) throw OXNNodeNotFoundException(kNodeNotFound);
  std::vector<uint8_t> record = ReadChainHeld(first, ptNodeRecord);
  CheckRecord(id, first, record);
  if (firstPage != nullptr) *firstPage = first;
  return record;
}

void TStorageTree::CheckRecord(const TGUID& id, uint32_t firstPage, const std::vector<uint8_t>& record) const {
  if (record.size() < kNodeHeaderSize + 1) Damaged(firstPage, "rekord węzła jest za krótki");
  TStoredNodeHeader header = RecordHeader(record);
  if (header.NodeHeaderVersion > kNodeHeaderVersion) throw OXNNodeNotFoundException(kNodeNotFound);
  if (header.DataLen != record.size() || header.FieldsOffset <= kNodeHeaderSize ||
      header.FieldsOffset > record.size() || record[header.FieldsOffset - 1] != 0 || !(header.ID == id)) {
    Damaged(firstPage, "nieprawidłowy nagłówek rekordu węzła");
  }
}

TStoredNodeHeader TStorageTree::ReadCheckedNodeHeaderHeld(const TGUID& id, uint32_t* firstPage) {
  const uint32_t first = FindRecordPage(id);
  if (first == 0) throw OXNNodeNotFoundException(kNodeNotFound);
  TStoragePage page;
  ReadCheckedPageHeld(first, page, ptNodeRecord);
  if (page.DataLen() < kNodeHeaderSize + 1) {
    // A header split over pages (a damaged record): the whole record, as a load reads it.
    std::vector<uint8_t> record = ReadChainHeld(first, ptNodeRecord);
    CheckRecord(id, first, record);
    if (firstPage != nullptr) *firstPage = first;
    return RecordHeader(record);
  }
  // The chain walked as ReadChainHeld walks it; its length and the byte before the fields kept on the way.
  const TStoredNodeHeader header = TStoredNodeHeader::Read(page.Data());
  const uint64_t limit = ChainBoundHeld();
  size_t length = 0;
  uint8_t beforeFields = 1;
  for (uint64_t steps = 0;; ++steps) {
    const size_t pageLen = page.DataLen();
    if (header.FieldsOffset > length && header.FieldsOffset <= length + pageLen)
      beforeFields = page.Data()[header.FieldsOffset - 1 - length];
    length += pageLen;
    const uint32_t next = page.NextPage();
    if (next == 0) break;
    if (steps + 1 > limit) Damaged(first, "łańcuch stron zapętlony");
    ReadCheckedPageHeld(next, page, ptNodeRecord);
  }
  // CheckRecord's checks on the lengths and bytes gathered.
  if (header.NodeHeaderVersion > kNodeHeaderVersion) throw OXNNodeNotFoundException(kNodeNotFound);
  if (header.DataLen != length || header.FieldsOffset <= kNodeHeaderSize || header.FieldsOffset > length ||
      beforeFields != 0 || !(header.ID == id)) {
    Damaged(first, "nieprawidłowy nagłówek rekordu węzła");
  }
  if (firstPage != nullptr) *firstPage = first;
  return header;
}

bool TStorageTree::RecordPassesChecks(const uint8_t* record, size_t len) {
  if (len < kNodeHeaderSize + 1) return false;
  const TStoredNodeHeader header = TStoredNodeHeader::Read(record);
  return header.NodeHeaderVersion <= kNodeHeaderVersion && header.DataLen == len &&
         header.FieldsOffset > kNodeHeaderSize && header.FieldsOffset <= len && record[header.FieldsOffset - 1] == 0;
}

TStoredNodeHeader TStorageTree::ReadNodeHeader(const TGUID& id) {
  TReadGuard dir(FDirPagesCS);
  TReadGuard dirty(FDirtyPagesCS);
  const uint32_t first = FindRecordPage(id);
  if (first == 0) throw OXNNodeNotFoundException(kNodeNotFound);
  TStoragePage page;
  ReadCheckedPageHeld(first, page, ptNodeRecord);
  // The first page of a record holds its first 244 bytes, so the whole header and the key's first byte.
  if (page.DataLen() < kNodeHeaderSize + 1) Damaged(first, "rekord węzła jest za krótki");
  TStoredNodeHeader header = TStoredNodeHeader::Read(page.Data());
  if (header.NodeHeaderVersion > kNodeHeaderVersion) throw OXNNodeNotFoundException(kNodeNotFound);
  if (header.DataLen < page.DataLen() || header.FieldsOffset <= kNodeHeaderSize || !(header.ID == id)) {
    Damaged(first, "nieprawidłowy nagłówek rekordu węzła");
  }
  return header;
}

std::vector<TGUID> TStorageTree::ReadGUIDList(uint32_t firstPage) {
  TReadGuard dirty(FDirtyPagesCS);
  return ReadGUIDListHeld(firstPage);
}

std::vector<TGUID> TStorageTree::ReadGUIDListHeld(uint32_t firstPage) {
  if (firstPage == 0) return {};
  std::vector<uint8_t> data = ReadChainHeld(firstPage, ptGUIDList);
  if (data.size() % sizeof(TGUID) != 0) Damaged(firstPage, "nieprawidłowa długość listy");
  // A list that becomes empty gives its pages back and its owner's header 0, so a chain without a single
  // ID has lost its entries (a referrer list emptied so would let a referenced node be deleted).
  if (data.empty()) Damaged(firstPage, "lista bez żadnego węzła");
  std::vector<TGUID> ids(data.size() / sizeof(TGUID));
  if (!ids.empty()) std::memcpy(static_cast<void*>(ids.data()), data.data(), data.size());
  return ids;
}

void TStorageTree::CheckParent(const TGUID& parent, const TGUID& id, uint32_t firstPage,
                               const std::vector<uint8_t>& record) const {
  const TGUID stored = RecordHeader(record).Parent;
  if (!(stored == parent)) {
    Damaged(firstPage, "węzeł " + GUIDToString(id) + " stoi na liście dzieci węzła " + GUIDToString(parent) +
                           ", a jego pole Parent wskazuje " + GUIDToString(stored));
  }
}

void TStorageTree::CollectNode(const TGUID& id, int depth, TLoadContext& context, const TGUID* parent) {
  if (context.GiveTraversed) context.Traversed.push_back(id);
  if (!context.Visited.insert(id).second) return;
  TLoadContext::TItem item;
  item.ID = id;
  item.Depth = depth;
  try {
    uint32_t first = 0;
    item.Record = ReadNodeRecordHeld(id, &first);
    if (parent != nullptr) CheckParent(*parent, id, first, item.Record);
    item.Children = ReadGUIDListHeld(RecordHeader(item.Record).ChildrenPage);
  } catch (const OXNNodeNotFoundException&) {
    item.NotFound = true;
  } catch (const std::exception&) {
    item.Error = std::current_exception();
  }
  const bool read = !item.NotFound && !item.Error;
  // A node held already is skipped at depth 0 (EmitLoad), its failure with it; at any other depth a
  // failure ends the load.
  if (!read && depth != 0 && (item.Error || !context.IgnoreNotFound)) context.Stopped = true;
  std::vector<TGUID> children;
  if (read && depth != 0) children = item.Children;
  context.Items.push_back(std::move(item));
  // A negative depth loads every level below and stays negative (a client may send any value).
  const int next = depth < 0 ? depth : depth - 1;
  for (const TGUID& child : children) {
    if (context.Stopped) return;
    CollectNode(child, next, context, &id);
  }
}

void TStorageTree::EmitLoad(TLoadContext& context) {
  // The host is asked only now, with the storage's locks given back: it may take locks of its own.
  try {
    for (TLoadContext::TItem& item : context.Items) {
      const bool held = Host().IsNodeHeld(item.ID);
      if (held && item.Depth == 0) continue;
      if (item.NotFound) {
        if (!context.IgnoreNotFound) throw OXNNodeNotFoundException(kNodeNotFound);
        context.NotFound.push_back(item.ID);
        continue;
      }
      if (item.Error) std::rethrow_exception(item.Error);
      if (held) continue;
      context.Packet.BeginNode(item.Record, false, true);
      context.Packet.WriteChildren(item.Children);
      context.Packet.EndNode();
      Host().NodeLoaded(item.ID, RecordHeader(item.Record).Version);
      context.LoadedNow.push_back(item.ID);
      item.Record = {};
    }
  } catch (const OXNNodeNotFoundException&) {
    Host().NodesForgotten(context.LoadedNow);
    throw EStorageError(OXNReply::NodeNotFound, kLoadSource, "Node(s) not found.");
  } catch (const std::exception& e) {
    // A damaged file or a failed read: the caller gets the internal error with the cause's own text (the
    // damage names the file and the page), the host its list back.
    Host().NodesForgotten(context.LoadedNow);
    throw EStorageError(OXNReply::InternalError, kLoadSource, e.what());
  }
}

TLoadResult TStorageTree::LoadNodesResult(const std::vector<TGUID>& ids, int depth, bool ignoreNotFound,
                                          bool giveTraversed) {
  TLoadResult result;
  TLoadContext context(*result.Nodes);
  context.IgnoreNotFound = ignoreNotFound;
  context.GiveTraversed = giveTraversed;
  try {
    // Every record of the load under one hold of the directory and the unsaved pages: the load sees the
    // nodes as one commit left them, so a node moved meanwhile never stands in a children list while
    // naming another parent.
    TReadGuard dir(FDirPagesCS);
    TReadGuard dirty(FDirtyPagesCS);
    for (const TGUID& id : ids) {
      if (context.Stopped) break;
      CollectNode(id, depth, context);
    }
  } catch (const std::exception& e) {
    throw EStorageError(OXNReply::InternalError, kLoadSource, e.what());
  }
  EmitLoad(context);
  result.NotFound = std::move(context.NotFound);
  result.Traversed = std::move(context.Traversed);
  return result;
}

TLoadResult TStorageTree::ReadNodes(const std::vector<TGUID>& ids, const TLoadOptions& options) {
  return LoadNodesResult(ids, options.ChildrenLevels, options.IgnoreNodeNotFound, options.GiveTraversedIDs);
}

TLoadResult TStorageTree::ReadNodesByPath(const TPathRequest& request) {
  const auto notFound = [] { return EStorageError(OXNReply::NodeNotFound, kLoadSource, kPathNotFound); };
  std::vector<TGUID> collected;
  TGUID current;
  TLoadResult result;
  TLoadContext context(*result.Nodes);
  context.IgnoreNotFound = true;
  try {
    // The walk and the nodes it collects under one hold, as a load of IDs reads them (LoadNodesResult).
    TReadGuard dir(FDirPagesCS);
    TReadGuard dirty(FDirtyPagesCS);
    std::vector<std::string> keys = SplitKeyPath(request.Path);
    size_t next = 0;
    if (request.HasFirstNode) {
      current = request.FirstNodeID;
      next = SplitKeyPath(request.FirstNodePath).size();
    } else {
      if (keys.empty()) throw notFound();
      bool found = false;
      for (const TGUID& root : RootNodes()) {
        if (RecordKey(ReadNodeRecordHeld(root)) == keys[0]) {
          current = root;
          found = true;
          break;
        }
      }
      if (!found) throw notFound();
      next = 1;
    }
    collected.push_back(current);
    for (; next < keys.size(); ++next) {
      std::vector<TGUID> children = ReadGUIDListHeld(RecordHeader(ReadNodeRecordHeld(current)).ChildrenPage);
      if (children.empty()) throw notFound();
      bool found = false;
      const TGUID parent = current;
      for (const TGUID& child : children) {
        uint32_t first = 0;
        std::vector<uint8_t> record = ReadNodeRecordHeld(child, &first);
        CheckParent(parent, child, first, record);
        bool match = !found && RecordKey(record) == keys[next];
        if (match) {
          found = true;
          current = child;
        }
        if (match || request.LoadAllChildren) collected.push_back(child);
      }
      if (!found) throw notFound();
    }
    for (const TGUID& id : collected) CollectNode(id, 0, context);
  } catch (const EStorageError&) {
    throw;
  } catch (const OXNNodeNotFoundException&) {
    throw notFound();
  } catch (const std::exception& e) {
    // A damaged file or a failed read, with the cause's own text.
    throw EStorageError(OXNReply::InternalError, kLoadSource, e.what());
  }
  EmitLoad(context);
  result.NotFound = std::move(context.NotFound);
  result.HasNodeID = true;
  result.NodeID = current;
  return result;
}

std::vector<uint8_t> TStorageTree::ReadBlobField(const TGUID& id, const std::string& name) {
  static constexpr const char* kSource = "TStorageTree.LoadBlobField";
  try {
    TDataPacket packet;
    packet.BeginNode(ReadNodeRecord(id), false, true);
    packet.EndNode();
    packet.OpenFirstNode();
    uint16_t itemCount = 0, itemSize = 0;
    uint32_t dataSize = 0;
    TFieldType type = packet.GetFieldDescription(name, itemCount, itemSize, dataSize);
    if (type == 0) throw EStorageError(OXNReply::FieldNotFound, kSource, "Pole nie istnieje.");
    if (type != ftBLOB && type != ftMemBuffer) {
      throw EStorageError(OXNReply::NotBlobField, kSource, "Pole nie jest polem BLOB.");
    }
    TMemBuffer data;
    bool found = false;
    packet.ReadMemBuffer(name, data, found);
    return std::vector<uint8_t>(data.Data(), data.Data() + data.DataLen());
  } catch (const EStorageError&) {
    throw;
  } catch (const OXNNodeNotFoundException&) {
    throw EStorageError(OXNReply::NodeNotFound, kSource, kPathNotFound);
  } catch (const std::exception&) {
    // A damaged file or record, or a failed read.
    throw EStorageError(OXNReply::InternalError, kSource, "Internal server error.");
  }
}

void TStorageTree::AddUpdateEventNode(const TGUID& id, TDataPacket& packet) {
  AddUpdateEventNode(id, packet, ConnectionID());
}

void TStorageTree::AddUpdateEventNode(const TGUID& id, TDataPacket& packet, uint32_t connectionID) {
  std::vector<uint8_t> record = ReadNodeRecord(id);
  IStorageHost& host = Host();
  if (!host.UsesLoadedBlobs(connectionID)) {
    packet.BeginNode(record, false, true);
    packet.EndNode();
    return;
  }
  // A BLOB the connection never loaded is not sent along: it reads it on demand, as it did before.
  TNodePages pages;
  pages.UpdateNode(record);
  packet.BeginNode(record, true, true);
  pages.WriteNodeFields(packet, false, [&](const TGUID& nodeID, std::string_view name) {
    return host.IsBlobLoaded(connectionID, nodeID, name);
  });
  packet.EndNode();
}

uint64_t TStorageTree::GetCacheSize() {
  uint64_t pages = 0;
  for (TCleanShard& shard : FCleanShards) {
    TMutexLock clean(shard.CS);
    pages += shard.Pages.Size();
  }
  return pages * kPageEntryBytes;
}

uint64_t TStorageTree::GetMemoryUsed() {
  uint64_t bytes = sizeof(*this) + TRecordPages::Bytes() + GetCacheSize() + FLogMemoryUsed.load() +
                   FUpdatePagesCount.load() * kPageEntryBytes;
  {
    TReadGuard guard(FDirtyPagesCS);
    bytes += (FDirtyPages.Size() + FLoggedPages.Size()) * kPageEntryBytes;
  }
  {
    TReadGuard guard(FLockCS);
    bytes += FLockCount * 28;
  }
  return bytes;
}

void TStorageTree::ForgetNodes(const std::vector<TGUID>& ids) { Host().NodesForgotten(ids); }

}  // namespace kv
