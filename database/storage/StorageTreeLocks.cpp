// TStorageTree: the node lock table (memory only) and the Lock / UnLock operations with their reply
// codes and lists. The check and the recording of a Lock run under one hold of FLockCS, so two
// connections can never both obtain a node.
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_set>
#include <utility>

#include "engine/OXNMessage.h"
#include "storage/StorageTree.h"

namespace kv {

namespace {

size_t LockHome(const TGUID& id, size_t mask) {
  return static_cast<size_t>((static_cast<uint64_t>(std::hash<TGUID>{}(id)) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// Empties a released lock's place and frees its description with it. An assignment of an empty lock would
// keep the description's buffer in the place (a string keeps its room), so that a long system name stayed
// in the table after its lock had gone.
void ReleaseLock(TLock& lock) {
  [[maybe_unused]] TLock released = std::exchange(lock, TLock{});
}

}  // namespace

size_t TStorageTree::LockSlot(const TGUID& id) const {
  if (FLockCount == 0) return SIZE_MAX;
  const size_t mask = FLockSlots.size() - 1;
  for (size_t slot = LockHome(id, mask);; slot = (slot + 1) & mask) {
    const uint32_t place = FLockSlots[slot];
    if (place == 0) return SIZE_MAX;
    if (FLocks[place - 1].ID == id) return slot;
  }
}

TLock* TStorageTree::LockEntry(const TGUID& id) {
  const size_t slot = LockSlot(id);
  return slot == SIZE_MAX ? nullptr : &FLocks[FLockSlots[slot] - 1];
}

void TStorageTree::RebuildLockIndex(bool pack) {
  if (pack) std::erase_if(FLocks, [](const TLock& lock) { return lock.ID.IsEmpty(); });
  size_t capacity = 64;
  while (capacity < 2 * (FLockCount + 1)) capacity *= 2;
  FLockSlots.assign(capacity, 0);
  const size_t mask = capacity - 1;
  for (size_t place = 0; place < FLocks.size(); ++place) {
    if (FLocks[place].ID.IsEmpty()) continue;
    size_t slot = LockHome(FLocks[place].ID, mask);
    while (FLockSlots[slot] != 0) slot = (slot + 1) & mask;
    FLockSlots[slot] = static_cast<uint32_t>(place + 1);
  }
}

void TStorageTree::AppendLock(TLock lock) {
  FLocks.push_back(std::move(lock));
  ++FLockCount;
  if (2 * FLockCount > FLockSlots.size()) {
    RebuildLockIndex(false);
    return;
  }
  const size_t mask = FLockSlots.size() - 1;
  size_t slot = LockHome(FLocks.back().ID, mask);
  while (FLockSlots[slot] != 0) slot = (slot + 1) & mask;
  FLockSlots[slot] = static_cast<uint32_t>(FLocks.size());
}

void TStorageTree::EraseLock(const TGUID& id) {
  size_t gap = LockSlot(id);
  if (gap == SIZE_MAX) return;
  ReleaseLock(FLocks[FLockSlots[gap] - 1]);
  --FLockCount;
  if (FLocks.size() > 64 && FLocks.size() > 2 * FLockCount) {
    RebuildLockIndex(true);
    return;
  }
  // Every slot behind the gap whose probe starts at or before the gap moves into it.
  const size_t mask = FLockSlots.size() - 1;
  for (size_t next = (gap + 1) & mask; FLockSlots[next] != 0; next = (next + 1) & mask) {
    const size_t home = LockHome(FLocks[FLockSlots[next] - 1].ID, mask);
    if (((next - home) & mask) >= ((next - gap) & mask)) {
      FLockSlots[gap] = FLockSlots[next];
      gap = next;
    }
  }
  FLockSlots[gap] = 0;
}

TLock TStorageTree::FindLock(const TGUID& id) {
  TReadGuard guard(FLockCS);
  if (const TLock* lock = LockEntry(id)) return *lock;
  return TLock{id, TLockType::ltNone, 0, {}};
}

bool TStorageTree::AddLock(const TGUID& id, const std::string& desc, TLockType lockType) {
  uint32_t connection = ConnectionID();
  TWriteGuard guard(FLockCS);
  if (TLock* lock = LockEntry(id)) {
    if (lock->LockType == TLockType::ltShared) {
      if (lock->ConnectionID != connection) return false;
      lock->LockType = TLockType::ltExclusive;
      return true;
    }
    return lock->ConnectionID == connection;
  }
  if (!Exists(id)) return false;
  AppendLock(TLock{id, lockType, connection, desc});
  return true;
}

bool TStorageTree::SetNodeLock(const TGUID& id, const std::string& desc, TLockType lockType) {
  uint32_t connection = ConnectionID();
  TWriteGuard guard(FLockCS);
  if (TLock* lock = LockEntry(id)) {
    if (lock->ConnectionID != connection) return false;
    lock->LockType = lockType;
    lock->Desc = desc;
    return true;
  }
  AppendLock(TLock{id, lockType, connection, desc});
  return true;
}

bool TStorageTree::RemoveLock(const TGUID& id) {
  uint32_t connection = ConnectionID();
  TWriteGuard guard(FLockCS);
  if (const TLock* lock = LockEntry(id)) {
    if (lock->ConnectionID != connection) return false;
    EraseLock(id);
  }
  return true;
}

size_t TStorageTree::LockTableBytes() {
  TReadGuard guard(FLockCS);
  size_t bytes = FLocks.capacity() * sizeof(TLock) + FLockSlots.capacity() * sizeof(uint32_t);
  for (const TLock& lock : FLocks) bytes += lock.Desc.capacity();
  return bytes;
}

void TStorageTree::GetLocks(std::vector<TGUID>& ids, std::vector<std::string>& descs) {
  TReadGuard guard(FLockCS);
  for (const TLock& lock : FLocks) {
    if (lock.ID.IsEmpty()) continue;
    ids.push_back(lock.ID);
    descs.push_back(lock.Desc);
  }
}

void TStorageTree::RemoveConnectionLocks() {
  uint32_t connection = ConnectionID();
  std::vector<TGUID> removed;
  {
    TWriteGuard guard(FLockCS);
    for (TLock& lock : FLocks) {
      if (lock.ID.IsEmpty() || lock.ConnectionID != connection) continue;
      removed.push_back(lock.ID);
      ReleaseLock(lock);
      --FLockCount;
    }
    if (!removed.empty()) RebuildLockIndex(true);
  }
  if (!removed.empty()) Host().BroadcastLocks({}, {}, removed);
}

TLockResult TStorageTree::LockNodes(const std::vector<TVID>& vids) {
  static constexpr const char* kSource = "TStorageTree.Lock";
  uint32_t connection = ConnectionID();
  TLockResult result;
  std::vector<TGUID> changed;
  {
    TWriteGuard guard(FLockCS);
    // One node whose version is kept: its entry is read whole under its shard's lock, which gives the
    // version of one commit, as a read under the holds below would (invariant 11). The holds are what a
    // lock of one node cost most.
    uint32_t keptFirst = 0;
    TRecordPages::TVersion keptVersion;
    const bool oneKept =
        vids.size() == 1 && !InUpdate() && FRecordPages.FindVersion(vids[0].ID, keptFirst, keptVersion);
    if (oneKept) {
      if (keptVersion.VersionAware && keptVersion.Version != vids[0].Version) changed.push_back(vids[0].ID);
    } else {
      // The records' versions under one hold of the directory and the unsaved pages: kept beside the
      // record's page once a lock has checked the record (invariant 11), else read with the whole chain
      // checked in place (ReadCheckedNodeHeaderHeld) and kept.
      TReadGuard dir(FDirPagesCS);
      TReadGuard dirty(FDirtyPagesCS);
      const bool kept = SeesCommittedDirectory();
      for (const TVID& vid : vids) {
        try {
          uint32_t first = 0;
          TRecordPages::TVersion version;
          if (!kept || !FRecordPages.FindVersion(vid.ID, first, version)) {
            const TStoredNodeHeader header = ReadCheckedNodeHeaderHeld(vid.ID, &first);
            version = TRecordPages::TVersion{header.Version, header.VersionAware != 0};
            if (kept) FRecordPages.PutVersion(vid.ID, first, version);
          }
          if (version.VersionAware && version.Version != vid.Version) changed.push_back(vid.ID);
        } catch (const OXNNodeNotFoundException&) {
          result.Unknown.push_back(vid.ID);
        } catch (const std::exception&) {
          // A damaged record or a failed read ends the operation at once.
          throw EStorageError(OXNReply::LockFailed, kSource, "Lock operation failed.");
        }
      }
    }
    for (const TVID& vid : vids) {
      const TLock* lock = LockEntry(vid.ID);
      if (lock != nullptr && lock->ConnectionID != connection) {
        result.Locked.push_back(vid.ID);
        if (!result.HolderFound) {
          Host().ConnectionNames(lock->ConnectionID, result.UserName, result.SystemName);
          result.HolderFound = true;
        }
      }
    }
    if (!changed.empty()) {
      const std::unordered_set<TGUID> changedIDs(changed.begin(), changed.end());
      for (const TVID& vid : vids) {
        if (changedIDs.count(vid.ID) != 0) result.Changed.push_back(vid);
      }
    }
    if (result.Granted()) {
      std::string user, system;
      Host().ConnectionNames(connection, user, system);
      std::string desc = connection == 0 && user.empty() && system.empty() ? std::string() : system + ":" + user;
      for (const TVID& vid : vids) {
        if (LockEntry(vid.ID) == nullptr) AppendLock(TLock{vid.ID, TLockType::ltShared, connection, desc});
        result.Descs.push_back(desc);
      }
    }
  }
  if (result.Granted()) {
    std::vector<TGUID> ids;
    for (const TVID& vid : vids) ids.push_back(vid.ID);
    Host().BroadcastLocks(ids, result.Descs, {});
  }
  return result;
}

TUnlockResult TStorageTree::UnlockNodes(const std::vector<TGUID>& ids) {
  uint32_t connection = ConnectionID();
  TUnlockResult result;
  {
    TWriteGuard guard(FLockCS);
    for (const TGUID& id : ids) {
      const TLock* lock = LockEntry(id);
      if (lock == nullptr) {
        if (Exists(id)) {
          result.NotLocked.push_back(id);
        } else {
          result.Unknown.push_back(id);
        }
      } else if (lock->ConnectionID != connection) {
        result.LockedByOther.push_back(id);
      } else {
        EraseLock(id);
      }
    }
  }
  if (result.Unlocked()) Host().BroadcastLocks({}, {}, ids);
  return result;
}

}  // namespace kv
