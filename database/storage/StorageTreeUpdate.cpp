// TStorageTree::ApplyUpdate: one update packet applied as one TStorageUpdate (changed, new, moved and
// deleted nodes with their children and referrer lists), refused with its lists when locks or referrers
// forbid it. The steps are the update's methods, in the order ApplyUpdate runs them. Nothing of a failed
// update reaches the file: the update is discarded.
#include <algorithm>
#include <cstring>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "core/Clock.h"
#include "engine/DataPacket.h"
#include "engine/GUIDCollection.h"
#include "engine/OXNMessage.h"
#include "storage/StorageIO.h"
#include "storage/StorageTree.h"

namespace kv {

namespace {

constexpr const char* kSource = "TStorageTree.ApplyUpdates";
constexpr const char* kRefusedText = "Aktualizacja nie udała się.";
constexpr const char* kNotWrittenText = "Aktualizacja nie udała się, dane nie zostały zapisane";

// A missing parent of a new node: the update fails without its lists.
class EParentNotFound : public OXNException {
 public:
  EParentNotFound() : OXNException("TStorageTree.ApplyUpdates: parent node not found.") {}
};

// An error in a step that refuses the update with its lists.
class ERefused : public std::exception {};

struct TUpdateNode {
  TGUID ID;
  TGUID Parent;
  bool Deleted = false;
  bool Exists = false;
  uint32_t FirstPage = 0;  // of the stored record, found once: an update never moves an existing record's start
  // The record as the update packet holds it (the packet outlives the update; a step that changes the
  // header works on a copy), and its references: TBatch::Refs[RefsBegin, RefsEnd), each referenced node once.
  const uint8_t* Record = nullptr;
  size_t RecordLen = 0;
  size_t RefsBegin = 0, RefsEnd = 0;
};

TStoredNodeHeader HeaderOf(const std::vector<uint8_t>& record) { return TStoredNodeHeader::Read(record.data()); }

void SetHeader(std::vector<uint8_t>& record, const TStoredNodeHeader& header) { header.Write(record.data()); }

// Appends the node references of the packet's opened record to Refs, each once, nil ones left out, in field
// order.
// Drops the empty IDs and the repeats from Refs[Begin..], keeping the first of each in its place.
void KeepDistinctRefs(std::vector<TGUID>& refs, size_t begin) {
  size_t kept = begin;
  for (size_t i = begin; i < refs.size(); ++i) {
    const TGUID id = refs[i];
    if (!id.IsEmpty() && std::find(refs.begin() + static_cast<std::ptrdiff_t>(begin),
                                   refs.begin() + static_cast<std::ptrdiff_t>(kept), id) ==
                             refs.begin() + static_cast<std::ptrdiff_t>(kept))
      refs[kept++] = id;
  }
  refs.resize(kept);
}

void AppendRefs(TDataPacket& packet, std::vector<TGUID>& refs) {
  const size_t begin = refs.size();
  packet.OpenedNodeRefs(refs);
  KeepDistinctRefs(refs, begin);
}

// The references of a stored record into Refs (emptied first), read in place: one update reads thousands of
// records.
void RefsOfRecord(const std::vector<uint8_t>& record, std::vector<TGUID>& refs) {
  refs.clear();
  TDataPacket::RecordNodeRefs(record, refs);
  KeepDistinctRefs(refs, 0);
}

std::vector<TGUID> RefsOfRecord(const std::vector<uint8_t>& record) {
  std::vector<TGUID> refs;
  RefsOfRecord(record, refs);
  return refs;
}

bool Contains(std::span<const TGUID> ids, const TGUID& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// The packet's nodes and what the steps found and did.
struct TStorageUpdate::TBatch {
  TBatch(TUpdateResult& result, uint32_t connection, bool recovery)
      : Result(result), Connection(connection), Recovery(recovery) {}
  TUpdateResult& Result;
  const uint32_t Connection;
  const bool Recovery;
  TDateTime Time = 0;
  std::vector<TUpdateNode> Nodes;
  std::vector<TGUID> Refs;  // the references of every node, each node's in one run (TUpdateNode)
  std::span<const TGUID> RefsOf(const TUpdateNode& node) const {
    return std::span<const TGUID>(Refs).subspan(node.RefsBegin, node.RefsEnd - node.RefsBegin);
  }
  // The record a step writes: a node's record from the packet with the header the step gives it.
  std::vector<uint8_t> Record;
  void TakeRecord(const TUpdateNode& node) { Record.assign(node.Record, node.Record + node.RecordLen); }
  TStorageUpdateEvent Event;
  // The deleted nodes with their descendants (ToDelete, parents before children), and those the packet
  // named (ExplicitDeleted).
  std::vector<TGUID> ToDelete, ExplicitDeleted;
  std::unordered_set<TGUID> ToDeleteSet;
};

TUpdateResult TStorageTree::ApplyUpdate(TDataPacket& packet, const TUpdateOptions& options) {
  TUpdateResult result;
  TStorageUpdate::TBatch batch(result, ConnectionID(), options.RecoveryMode);
  try {
    for (const TGUID* id = packet.OpenFirstNode(); id != nullptr; id = packet.OpenNextNode()) {
      TUpdateNode node;
      node.ID = *id;
      const auto* bytes = reinterpret_cast<const uint8_t*>(packet.OpenedNode());
      std::memcpy(&node.Parent, bytes + offsetof(OXNNodeHeader, Parent), 16);
      node.Deleted = bytes[offsetof(OXNNodeHeader, Deleted)] != 0;
      node.Record = bytes;
      node.RecordLen = packet.OpenedNodeLen();
      node.RefsBegin = batch.Refs.size();
      AppendRefs(packet, batch.Refs);
      node.RefsEnd = batch.Refs.size();
      batch.Nodes.push_back(node);
    }
  } catch (const std::exception&) {
    // A damaged packet: nothing was begun.
    throw EStorageError(OXNReply::UpdateFailed, kSource, kNotWrittenText);
  }

  auto begin = [&] {
    try {
      return BeginUpdate();
    } catch (const std::exception&) {
      // A failing save holds updates back, or the lists could not be read.
      throw EStorageError(OXNReply::UpdateFailed, kSource, kNotWrittenText);
    }
  };
  TStorageUpdate update = begin();
  batch.Time = Now();
  try {
    if (!update.CheckLocks(batch)) return result;
    update.WriteChangedNodes(batch);
    update.WriteNewNodes(batch);
    update.LinkNewNodes(batch);
    if (!update.CheckDeletions(batch)) return result;
    update.UnlinkAndFreeDeleted(batch);
  } catch (const ERefused&) {
    return result;  // with the lists found so far; the update is discarded on the way out
  } catch (const EStorageCorrupt& e) {
    // Damage found by a step: the host hears of it (the server's log), the caller gets the failure.
    Host().DamageFound(e.what());
    throw EStorageError(OXNReply::UpdateFailed, kSource, kNotWrittenText);
  } catch (const std::exception&) {
    // The missing parent of a new node, a damaged page outside the refusing steps, a failed read.
    throw EStorageError(OXNReply::UpdateFailed, kSource, kNotWrittenText);
  }
  try {
    update.Commit();
  } catch (const std::exception&) {
    // Commit discarded the update.
    throw EStorageError(OXNReply::UpdateFailed, kSource, kRefusedText);
  }

  for (const TGUID& id : result.Added) Host().NodeLoaded(id, 1);
  {
    TWriteGuard guard(FLockCS);
    for (const std::vector<TGUID>* ids : {&result.Deleted, &result.Updated}) {
      if (ids == &result.Updated && !options.Unlock) continue;
      for (const TGUID& id : *ids) {
        const TLock* lock = LockEntry(id);
        if (lock != nullptr && lock->ConnectionID == batch.Connection) EraseLock(id);
      }
    }
  }
  result.Applied = true;
  result.UpdateTime = batch.Time;
  batch.Event.ConnectionID = batch.Connection;
  if (options.Unlock) batch.Event.UnlockedNodes = result.Updated;
  Host().BroadcastUpdate(batch.Event);
  return result;
}

// ---- The list edits of the steps ---------------------------------------------------------------------------

void TStorageUpdate::SetListPage(const TGUID& owner, bool children, uint32_t firstPage) {
  ++FHeaderChanges;
  uint32_t first = 0;
  std::vector<uint8_t> record = FTree.ReadNodeRecord(owner, &first);
  TStoredNodeHeader header = HeaderOf(record);
  (children ? header.ChildrenPage : header.ReferencingNodesPage) = firstPage;
  SetHeader(record, header);
  WriteRecord(first, record.data(), record.size());
}

void TStorageUpdate::EditList(const TGUID& owner, bool children, const std::vector<TGUID>& add, const TGUID* remove,
                              const TStoredNodeHeader* known) {
  TStoredNodeHeader header = known != nullptr ? *known : FTree.ReadNodeHeader(owner);
  uint32_t first = children ? header.ChildrenPage : header.ReferencingNodesPage;
  // Adding to a list: its first page stays, and only its last page (and new ones) change.
  if (remove == nullptr && first != 0 && AppendGUIDList(first, add)) return;
  std::vector<TGUID> list = FTree.ReadGUIDList(first);
  if (remove != nullptr) {
    auto it = std::find(list.begin(), list.end(), *remove);
    if (it != list.end()) list.erase(it);
  }
  list.insert(list.end(), add.begin(), add.end());
  uint32_t newFirst = WriteGUIDList(first, list);
  if (newFirst != first) SetListPage(owner, children, newFirst);
}

void TStorageUpdate::AddChildren(const TGUID& parent, const std::vector<TGUID>& ids) {
  if (parent.IsEmpty()) {
    for (const TGUID& id : ids) AddRootNode(id);
    return;
  }
  TStoredNodeHeader header;
  try {
    header = FTree.ReadNodeHeader(parent);
  } catch (const OXNNodeNotFoundException&) {
    throw EParentNotFound();
  }
  EditList(parent, true, ids, nullptr, &header);
}

void TStorageUpdate::RemoveChild(const TGUID& parent, const TGUID& id) {
  if (parent.IsEmpty()) {
    RemoveRootNode(id);
  } else {
    EditList(parent, true, {}, &id);
  }
}

// ---- The steps ---------------------------------------------------------------------------------------------

bool TStorageUpdate::CheckLocks(TBatch& batch) {
  // Every node of the packet that exists must be locked by the caller; the others are new.
  {
    // The directory and the unsaved pages held once for all the look-ups, not once a node.
    TReadGuard dir(FTree.FDirPagesCS);
    TReadGuard dirty(FTree.FDirtyPagesCS);
    for (TUpdateNode& node : batch.Nodes) {
      node.FirstPage = FTree.FindRecordPage(node.ID);
      node.Exists = node.FirstPage != 0;
    }
  }
  // One read hold for the whole check, entries looked at in place (no lock copied out).
  TReadGuard locks(FTree.FLockCS);
  for (const TUpdateNode& node : batch.Nodes) {
    if (!node.Exists) continue;
    const TLock* lock = FTree.LockEntry(node.ID);
    if (lock == nullptr || lock->LockType == TLockType::ltNone) {
      batch.Result.NodesNotLocked.push_back(node.ID);
    } else if (lock->ConnectionID != batch.Connection) {
      batch.Result.NodesLockedByAnotherProcess.push_back(node.ID);
    }
  }
  return batch.Result.NodesNotLocked.empty() && batch.Result.NodesLockedByAnotherProcess.empty();
}

void TStorageUpdate::PrefetchRecord(uint32_t firstPage, bool placesOnly) {
  if (firstPage == 0) return;
  FTree.PrefetchPage(firstPage, placesOnly);
  if (!placesOnly) FTree.FLog.PrefetchSlot(firstPage);
}

void TStorageUpdate::WriteChangedNodes(TBatch& batch) {
  try {
    // Reused from node to node, so that their room is allocated once for the whole update.
    std::vector<uint32_t> numbers;
    std::vector<TStoragePage> pages;
    std::vector<uint8_t> stored;
    std::vector<TGUID> oldRefs;
    // The directory and the unsaved pages held once for all the records, in the lock order, rather than a
    // reader lock's round trip for every record read (the list edits below take them again, re-entered).
    // Only this thread commits, so no writer of the directory can wait meanwhile; a save waits with its
    // last step, the dropping of the pages it wrote, until the records are written.
    TReadGuard dir(FTree.FDirPagesCS);
    TReadGuard dirty(FTree.FDirtyPagesCS);
    // The record a few nodes ahead is fetched while this one is rewritten, the places where its look-ups
    // begin twice as far ahead.
    constexpr size_t kPrefetchAhead = 8;
    const size_t count = batch.Nodes.size();
    auto rewritten = [&](size_t index) {
      const TUpdateNode& node = batch.Nodes[index];
      return node.Exists && !node.Deleted ? node.FirstPage : 0;
    };
    for (size_t index = 0; index < std::min(2 * kPrefetchAhead, count); ++index)
      PrefetchRecord(rewritten(index), index >= kPrefetchAhead);
    for (size_t index = 0; index < std::min(kPrefetchAhead, count); ++index) PrefetchRecord(rewritten(index), false);
    for (size_t index = 0; index < count; ++index) {
      TUpdateNode& node = batch.Nodes[index];
      if (index + 2 * kPrefetchAhead < count) PrefetchRecord(rewritten(index + 2 * kPrefetchAhead), true);
      if (index + kPrefetchAhead < count) PrefetchRecord(rewritten(index + kPrefetchAhead), false);
      if (!node.Exists || node.Deleted) continue;
      // The stored chain is read once and rewritten in place, unless a list edit below rewrites it first.
      numbers.clear();
      pages.clear();
      ReadRecordForRewriteHeld(node.ID, node.FirstPage, numbers, pages, stored);
      const uint64_t changesBefore = FHeaderChanges;
      TStoredNodeHeader old = HeaderOf(stored);
      RefsOfRecord(stored, oldRefs);
      const std::span<const TGUID> refs = batch.RefsOf(node);
      for (const TGUID& ref : oldRefs) {
        if (!Contains(refs, ref) && FTree.Exists(ref)) EditList(ref, false, {}, &node.ID);
      }
      for (const TGUID& ref : refs) {
        if (!Contains(oldRefs, ref)) EditList(ref, false, {node.ID}, nullptr);
      }
      if (!(old.Parent == node.Parent)) {
        RemoveChild(old.Parent, node.ID);
        AddChildren(node.Parent, {node.ID});
        batch.Event.ChangedParent.push_back(node.ID);
        batch.Event.ChangedOldParent.push_back(old.Parent);
        batch.Event.ChangedNewParent.push_back(node.Parent);
      }
      // The lists above may have rewritten this very record: then take its header and pages anew.
      TStoredNodeHeader current = old;
      if (FHeaderChanges != changesBefore) {
        numbers.clear();
        pages.clear();
        ReadRecordForRewriteHeld(node.ID, node.FirstPage, numbers, pages, stored);
        current = HeaderOf(stored);
      }
      batch.TakeRecord(node);
      TStoredNodeHeader header = HeaderOf(batch.Record);
      header.ChildrenPage = current.ChildrenPage;
      header.ReferencingNodesPage = current.ReferencingNodesPage;
      header.DateTimeLastModified = batch.Time;
      header.Version = current.Version + 1;
      header.Deleted = 0;
      SetHeader(batch.Record, header);
      WriteRecordOver(numbers, pages, batch.Record.data(), batch.Record.size());
      batch.Result.Updated.push_back(node.ID);
      batch.Event.UpdatedVIDs.push_back(TVID{node.ID, header.Version});
    }
  } catch (const EParentNotFound&) {
    throw;
  } catch (const OXNException&) {
    throw ERefused();
  }
}

void TStorageUpdate::WriteNewNodes(TBatch& batch) {
  // A node neither stored nor wanted is skipped.
  try {
    for (TUpdateNode& node : batch.Nodes) {
      if (node.Exists || node.Deleted) continue;
      batch.TakeRecord(node);
      TStoredNodeHeader header = HeaderOf(batch.Record);
      header.ChildrenPage = 0;
      header.ReferencingNodesPage = 0;
      header.DateTimeCreated = batch.Time;
      header.DateTimeLastModified = batch.Time;
      header.Version = 1;
      SetHeader(batch.Record, header);
      uint32_t first = WriteRecord(0, batch.Record.data(), batch.Record.size());
      NewDirEntry(node.ID);
      UpdateDirEntry(node.ID, first);
      batch.Result.Added.push_back(node.ID);
    }
  } catch (const OXNException&) {
    throw ERefused();
  }
}

void TStorageUpdate::LinkNewNodes(TBatch& batch) {
  // Their referrer lists first, then their parents' children lists.
  for (const TUpdateNode& node : batch.Nodes) {
    if (node.Exists || node.Deleted) continue;
    try {
      for (const TGUID& ref : batch.RefsOf(node)) {
        if (batch.Recovery && !FTree.Exists(ref)) continue;
        EditList(ref, false, {node.ID}, nullptr);
      }
    } catch (const OXNException&) {
      throw ERefused();
    }
  }
  // One pass over each parent's list for all its new children (in packet order, so every list ends
  // as appending them one by one would leave it); parents in the order they first appear.
  std::vector<TGUID> newParents;
  std::unordered_map<TGUID, std::vector<TGUID>> newChildren;
  for (const TUpdateNode& node : batch.Nodes) {
    if (node.Exists || node.Deleted) continue;
    auto [it, first] = newChildren.try_emplace(node.Parent);
    if (first) newParents.push_back(node.Parent);
    it->second.push_back(node.ID);
  }
  for (const TGUID& parent : newParents) AddChildren(parent, newChildren[parent]);
  for (const TUpdateNode& node : batch.Nodes) {
    if (node.Exists || node.Deleted) continue;
    batch.Event.AddedNodes.push_back(node.ID);
    batch.Event.AddedNodesParents.push_back(node.Parent);
  }
}

bool TStorageUpdate::CheckDeletions(TBatch& batch) {
  // Every deleted node goes with its descendants; none may be locked by another connection, and none may
  // be referenced by a node that stays.
  // The lists read here are checked as they are read, since a damaged one would let a node go that is
  // still referenced or still listed: each child's Parent must name the node whose list holds it, each
  // referrer must exist and reference the node whose list names it, and a list holds at least one ID.
  // Damage fails the update (ApplyUpdate tells the host).
  TUpdateResult& result = batch.Result;
  std::vector<TGUID> refs;
  for (const TUpdateNode& node : batch.Nodes) {
    if (!node.Exists || !node.Deleted) continue;
    batch.ExplicitDeleted.push_back(node.ID);
    std::vector<std::pair<TGUID, TGUID>> stack = {{node.ID, TGUID{}}};  // a node and the parent that lists it
    while (!stack.empty()) {
      auto [id, parent] = stack.back();
      stack.pop_back();
      if (!batch.ToDeleteSet.insert(id).second) continue;
      batch.ToDelete.push_back(id);
      uint32_t first = 0;
      std::vector<uint8_t> record = FTree.ReadNodeRecord(id, &first);
      if (!(id == node.ID)) {
        FTree.CheckParent(parent, id, first, record);
        TLock lock = FTree.FindLock(id);
        if (lock.LockType != TLockType::ltNone && lock.ConnectionID != batch.Connection) {
          result.ChildrenToDeleteLocked.push_back(id);
        }
      }
      for (const TGUID& child : FTree.ReadGUIDList(HeaderOf(record).ChildrenPage)) stack.emplace_back(child, id);
    }
  }
  for (const TGUID& id : batch.ToDelete) {
    const uint32_t listPage = HeaderOf(FTree.ReadNodeRecord(id)).ReferencingNodesPage;
    for (const TGUID& referrer : FTree.ReadGUIDList(listPage)) {
      bool refers = false;
      if (FTree.Exists(referrer)) {
        RefsOfRecord(FTree.ReadNodeRecord(referrer), refs);
        refers = Contains(refs, id);
      }
      if (!refers) {
        FTree.Damaged(listPage, "lista odwołań węzła " + GUIDToString(id) + " wymienia węzeł " +
                                    GUIDToString(referrer) + ", który się do niego nie odwołuje");
      }
      if (batch.ToDeleteSet.count(referrer) != 0) continue;
      if (!Contains(result.NodesToDeleteReferenced, id)) result.NodesToDeleteReferenced.push_back(id);
      if (!Contains(result.ReferencingNodesNotDeleted, referrer)) result.ReferencingNodesNotDeleted.push_back(referrer);
    }
  }
  return result.ChildrenToDeleteLocked.empty() && result.NodesToDeleteReferenced.empty();
}

void TStorageUpdate::UnlinkAndFreeDeleted(TBatch& batch) {
  try {
    for (const TGUID& id : batch.ExplicitDeleted) {
      TGUID parent = HeaderOf(FTree.ReadNodeRecord(id)).Parent;
      if (parent.IsEmpty() || batch.ToDeleteSet.count(parent) == 0) RemoveChild(parent, id);
    }
    for (const TGUID& id : batch.ToDelete) {
      std::vector<uint8_t> record = FTree.ReadNodeRecord(id);
      for (const TGUID& ref : RefsOfRecord(record)) {
        if (batch.ToDeleteSet.count(ref) == 0 && FTree.Exists(ref)) EditList(ref, false, {}, &id);
      }
    }
    for (const TGUID& id : batch.ToDelete) {
      uint32_t first = 0;
      TStoredNodeHeader header = HeaderOf(FTree.ReadNodeRecord(id, &first));
      FreeChain(header.ChildrenPage);
      FreeChain(header.ReferencingNodesPage);
      FreeChain(first);
      RemoveDirEntry(id);
      batch.Result.Deleted.push_back(id);
      batch.Event.DeletedNodes.push_back(id);
      batch.Event.DeletedNodesParents.push_back(header.Parent);
    }
  } catch (const OXNException&) {
    throw ERefused();
  }
}

}  // namespace kv
