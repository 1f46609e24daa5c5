// TStorageTree::ApplyUpdates: one update packet applied as one transaction (changed, new, moved and
// deleted nodes with their children and referrer lists), refused with its lists when locks or referrers
// forbid it. Nothing of a failed update reaches the file: its pages stay in FLog / FDirLog and are dropped.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "core/Clock.h"
#include "engine/DataPacket.h"
#include "engine/GUIDCollection.h"
#include "engine/OXNMessage.h"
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

// A refusal by the checks (locks, referrers), or an error in a step that refuses with the lists.
class ERefused : public std::exception {};

struct TUpdateNode {
  TGUID ID;
  TGUID Parent;
  bool Deleted = false;
  bool Exists = false;
  uint32_t FirstPage = 0;  // of the stored record, found once: an update never moves an existing record's start
  std::vector<uint8_t> Record;
  std::vector<TGUID> Refs;  // each referenced node once
};

TStoredNodeHeader HeaderOf(const std::vector<uint8_t>& record) { return TStoredNodeHeader::Read(record.data()); }

void SetHeader(std::vector<uint8_t>& record, const TStoredNodeHeader& header) { header.Write(record.data()); }

// The node references of a record, each once, in field order.
std::vector<TGUID> RefsOf(TDataPacket& packet) {
  TGUIDCollection collection;
  packet.OpenedNodeRefs(collection);
  std::vector<TGUID> refs;
  for (const TGUID& id : collection.GetTable()) {
    if (!id.IsEmpty() && std::find(refs.begin(), refs.end(), id) == refs.end()) refs.push_back(id);
  }
  return refs;
}

// Packet is a scratch packet, cleared first: one update reads thousands of records through the same one.
std::vector<TGUID> RefsOfRecord(const std::vector<uint8_t>& record, TDataPacket& packet) {
  packet.Clear();
  packet.BeginNode(record, false, false);
  packet.EndNode();
  packet.OpenFirstNode();
  return RefsOf(packet);
}

bool Contains(const std::vector<TGUID>& ids, const TGUID& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

TUpdateResult TStorageTree::ApplyUpdate(TDataPacket& packet, const TUpdateOptions& options) {
  TUpdateResult result;
  std::vector<TGUID>& notLocked = result.NodesNotLocked;
  std::vector<TGUID>& lockedByOther = result.NodesLockedByAnotherProcess;
  std::vector<TGUID>& childrenLocked = result.ChildrenToDeleteLocked;
  std::vector<TGUID>& toDeleteReferenced = result.NodesToDeleteReferenced;
  std::vector<TGUID>& referencingNotDeleted = result.ReferencingNodesNotDeleted;
  std::vector<TUpdateNode> nodes;
  std::vector<TGUID>& updated = result.Updated;
  std::vector<TGUID>& added = result.Added;
  std::vector<TGUID>& deleted = result.Deleted;
  TStorageUpdateEvent event;
  const bool unlock = options.Unlock, recovery = options.RecoveryMode;
  uint32_t connection = ConnectionID();
  TDateTime updateTime = 0;

  auto refusedReply = [&] { return result; };

  // Reads a record, lets Change edit its header, writes it back in place.
  uint64_t headerChanges = 0;
  auto changeHeader = [&](const TGUID& id, auto&& change) {
    ++headerChanges;
    uint32_t first = 0;
    std::vector<uint8_t> record = ReadNodeRecord(id, &first);
    TStoredNodeHeader header = HeaderOf(record);
    change(header);
    SetHeader(record, header);
    WriteRecord(first, record.data(), record.size());
  };
  // Adds or removes Member in the GUID list a node's header names (children or referrers).
  // Known: the owner's header when the caller has just read it.
  auto editList = [&](const TGUID& owner, bool children, const std::vector<TGUID>& add, const TGUID* remove,
                      const TStoredNodeHeader* known = nullptr) {
    TStoredNodeHeader header = known != nullptr ? *known : ReadNodeHeader(owner);
    uint32_t first = children ? header.ChildrenPage : header.ReferencingNodesPage;
    // Adding to a list: its first page stays, and only its last page (and new ones) change.
    if (remove == nullptr && first != 0 && AppendGUIDList(first, add)) return;
    std::vector<TGUID> list = ReadGUIDList(first);
    if (remove != nullptr) {
      auto it = std::find(list.begin(), list.end(), *remove);
      if (it != list.end()) list.erase(it);
    }
    list.insert(list.end(), add.begin(), add.end());
    uint32_t newFirst = WriteGUIDList(first, list);
    if (newFirst != first) {
      changeHeader(owner, [&](TStoredNodeHeader& h) {
        if (children) {
          h.ChildrenPage = newFirst;
        } else {
          h.ReferencingNodesPage = newFirst;
        }
      });
    }
  };
  auto addChildren = [&](const TGUID& parent, const std::vector<TGUID>& ids) {
    if (parent.IsEmpty()) {
      for (const TGUID& id : ids) AddRootNode(id);
      return;
    }
    TStoredNodeHeader header;
    try {
      header = ReadNodeHeader(parent);
    } catch (const OXNNodeNotFoundException&) {
      throw EParentNotFound();
    }
    editList(parent, true, ids, nullptr, &header);
  };
  auto removeChild = [&](const TGUID& parent, const TGUID& id) {
    if (parent.IsEmpty()) {
      RemoveRootNode(id);
    } else {
      editList(parent, true, {}, &id);
    }
  };

  try {
    for (const TGUID* id = packet.OpenFirstNode(); id != nullptr; id = packet.OpenNextNode()) {
      TUpdateNode node;
      node.ID = *id;
      const OXNNodeHeader* header = packet.OpenedNode();
      std::memcpy(&node.Parent, reinterpret_cast<const uint8_t*>(header) + offsetof(OXNNodeHeader, Parent), 16);
      node.Deleted = reinterpret_cast<const uint8_t*>(header)[offsetof(OXNNodeHeader, Deleted)] != 0;
      const auto* bytes = reinterpret_cast<const uint8_t*>(header);
      node.Record.assign(bytes, bytes + packet.OpenedNodeLen());
      node.Refs = RefsOf(packet);
      nodes.push_back(std::move(node));
    }
  } catch (const std::exception&) {
    throw EStorageError(OXNReply::UpdateFailed, kSource, kNotWrittenText);
  }

  // Step 1.
  try {
    BeginUpdate();
  } catch (const std::exception&) {
    throw EStorageError(OXNReply::UpdateFailed, kSource, kNotWrittenText);
  }
  updateTime = Now();
  try {
    // Step 2: every existing node must be locked by the caller.
    for (TUpdateNode& node : nodes) {
      node.FirstPage = GetNodeDirEntry(node.ID).PageNumber;
      node.Exists = node.FirstPage != 0;
    }
    {
      // One read hold for the whole check, entries looked at in place (no lock copied out).
      TReadGuard locks(&FLockCS);
      for (const TUpdateNode& node : nodes) {
        if (!node.Exists) continue;
        const TLock* lock = LockEntry(node.ID);
        if (lock == nullptr || lock->LockType == TLockType::ltNone) {
          notLocked.push_back(node.ID);
        } else if (lock->ConnectionID != connection) {
          lockedByOther.push_back(node.ID);
        }
      }
    }
    if (!notLocked.empty() || !lockedByOther.empty()) throw ERefused();

    // Step 3: changed nodes.
    try {
      // Reused from node to node, so that their room is allocated once for the whole update.
      std::vector<uint32_t> numbers;
      std::vector<TStoragePage> pages;
      TDataPacket refsPacket;
      for (TUpdateNode& node : nodes) {
        if (!node.Exists || node.Deleted) continue;
        // The stored chain is read once and rewritten in place, unless a list edit below rewrites it first.
        numbers.clear();
        pages.clear();
        std::vector<uint8_t> stored = ReadRecordForRewrite(node.ID, node.FirstPage, numbers, pages);
        const uint64_t changesBefore = headerChanges;
        TStoredNodeHeader old = HeaderOf(stored);
        std::vector<TGUID> oldRefs = RefsOfRecord(stored, refsPacket);
        for (const TGUID& ref : oldRefs) {
          if (!Contains(node.Refs, ref) && Exists(ref)) editList(ref, false, {}, &node.ID);
        }
        for (const TGUID& ref : node.Refs) {
          if (!Contains(oldRefs, ref)) editList(ref, false, {node.ID}, nullptr);
        }
        if (!(old.Parent == node.Parent)) {
          removeChild(old.Parent, node.ID);
          addChildren(node.Parent, {node.ID});
          event.ChangedParent.push_back(node.ID);
          event.ChangedOldParent.push_back(old.Parent);
          event.ChangedNewParent.push_back(node.Parent);
        }
        // The lists above may have rewritten this very record: then take its header and pages anew.
        TStoredNodeHeader current = old;
        if (headerChanges != changesBefore) {
          numbers.clear();
          pages.clear();
          current = HeaderOf(ReadRecordForRewrite(node.ID, node.FirstPage, numbers, pages));
        }
        TStoredNodeHeader header = HeaderOf(node.Record);
        header.ChildrenPage = current.ChildrenPage;
        header.ReferencingNodesPage = current.ReferencingNodesPage;
        header.DateTimeLastModified = updateTime;
        header.Version = current.Version + 1;
        header.Deleted = 0;
        SetHeader(node.Record, header);
        WriteRecordOver(numbers, pages, node.Record.data(), node.Record.size());
        updated.push_back(node.ID);
        event.UpdatedVIDs.push_back(TVID{node.ID, header.Version});
      }
    } catch (const EParentNotFound&) {
      throw;
    } catch (const OXNException&) {
      throw ERefused();
    }

    // Step 4: new nodes (a node neither stored nor wanted is skipped).
    try {
      for (TUpdateNode& node : nodes) {
        if (node.Exists || node.Deleted) continue;
        TStoredNodeHeader header = HeaderOf(node.Record);
        header.ChildrenPage = 0;
        header.ReferencingNodesPage = 0;
        header.DateTimeCreated = updateTime;
        header.DateTimeLastModified = updateTime;
        header.Version = 1;
        SetHeader(node.Record, header);
        uint32_t first = WriteRecord(0, node.Record.data(), node.Record.size());
        NewDirEntry(node.ID);
        UpdateDirEntry(node.ID, first);
        added.push_back(node.ID);
      }
    } catch (const OXNException&) {
      throw ERefused();
    }

    // Step 5: link the new nodes: their referrer lists, then their parents' children lists.
    for (size_t i = 0; i < nodes.size(); ++i) {
      TUpdateNode& node = nodes[i];
      if (node.Exists || node.Deleted) continue;
      try {
        for (const TGUID& ref : node.Refs) {
          if (recovery && !Exists(ref)) continue;
          editList(ref, false, {node.ID}, nullptr);
        }
      } catch (const OXNException&) {
        throw ERefused();
      }
    }
    // One pass over each parent's list for all its new children (in packet order, so every list ends
    // as appending them one by one would leave it); parents in the order they first appear.
    std::vector<TGUID> newParents;
    std::unordered_map<TGUID, std::vector<TGUID>> newChildren;
    for (const TUpdateNode& node : nodes) {
      if (node.Exists || node.Deleted) continue;
      auto [it, first] = newChildren.try_emplace(node.Parent);
      if (first) newParents.push_back(node.Parent);
      it->second.push_back(node.ID);
    }
    for (const TGUID& parent : newParents) addChildren(parent, newChildren[parent]);
    for (const TUpdateNode& node : nodes) {
      if (node.Exists || node.Deleted) continue;
      event.AddedNodes.push_back(node.ID);
      event.AddedNodesParents.push_back(node.Parent);
    }

    // Step 6: deletions with their descendants, checked before anything is unlinked.
    std::vector<TGUID> toDelete;
    std::vector<TGUID> explicitDeleted;
    std::unordered_set<TGUID> toDeleteSet;
    for (TUpdateNode& node : nodes) {
      if (!node.Exists || !node.Deleted) continue;
      explicitDeleted.push_back(node.ID);
      std::vector<TGUID> stack = {node.ID};
      while (!stack.empty()) {
        TGUID id = stack.back();
        stack.pop_back();
        if (!toDeleteSet.insert(id).second) continue;
        toDelete.push_back(id);
        if (!(id == node.ID)) {
          TLock lock = FindLock(id);
          if (lock.LockType != TLockType::ltNone && lock.ConnectionID != connection) childrenLocked.push_back(id);
        }
        for (const TGUID& child : ReadGUIDList(HeaderOf(ReadNodeRecord(id)).ChildrenPage)) stack.push_back(child);
      }
    }
    for (const TGUID& id : toDelete) {
      for (const TGUID& referrer : ReadGUIDList(HeaderOf(ReadNodeRecord(id)).ReferencingNodesPage)) {
        if (toDeleteSet.count(referrer) != 0) continue;
        if (!Contains(toDeleteReferenced, id)) toDeleteReferenced.push_back(id);
        if (!Contains(referencingNotDeleted, referrer)) referencingNotDeleted.push_back(referrer);
      }
    }
    if (!childrenLocked.empty() || !toDeleteReferenced.empty()) throw ERefused();

    // Step 7: unlink and free.
    try {
      for (const TGUID& id : explicitDeleted) {
        TGUID parent = HeaderOf(ReadNodeRecord(id)).Parent;
        if (parent.IsEmpty() || toDeleteSet.count(parent) == 0) removeChild(parent, id);
      }
      TDataPacket refsPacket;
      for (const TGUID& id : toDelete) {
        std::vector<uint8_t> record = ReadNodeRecord(id);
        for (const TGUID& ref : RefsOfRecord(record, refsPacket)) {
          if (toDeleteSet.count(ref) == 0 && Exists(ref)) editList(ref, false, {}, &id);
        }
      }
      for (const TGUID& id : toDelete) {
        uint32_t first = 0;
        TStoredNodeHeader header = HeaderOf(ReadNodeRecord(id, &first));
        FreeChain(header.ChildrenPage);
        FreeChain(header.ReferencingNodesPage);
        FreeChain(first);
        RemoveDirEntry(id);
        deleted.push_back(id);
        event.DeletedNodes.push_back(id);
        event.DeletedNodesParents.push_back(header.Parent);
      }
    } catch (const OXNException&) {
      throw ERefused();
    }
  } catch (const ERefused&) {
    DiscardUpdate();
    return refusedReply();
  } catch (const std::exception&) {
    DiscardUpdate();
    throw EStorageError(OXNReply::UpdateFailed, kSource, kNotWrittenText);
  }

  // Steps 8 and 9.
  try {
    CommitUpdate();
  } catch (const std::exception&) {
    throw EStorageError(OXNReply::UpdateFailed, kSource, kRefusedText);
  }

  // Step 10.
  for (const TGUID& id : added) Host().NodeLoaded(id, 1);
  {
    TWriteGuard guard(&FLockCS);
    auto drop = [&](const std::vector<TGUID>& ids) {
      for (const TGUID& id : ids) {
        const TLock* lock = LockEntry(id);
        if (lock != nullptr && lock->ConnectionID == connection) EraseLock(id);
      }
    };
    drop(deleted);
    if (unlock) drop(updated);
  }
  result.Applied = true;
  result.UpdateTime = updateTime;
  event.ConnectionID = connection;
  if (unlock) event.UnlockedNodes = updated;
  Host().BroadcastUpdate(event);
  return result;
}

}  // namespace kv
