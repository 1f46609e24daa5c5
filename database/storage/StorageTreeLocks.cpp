// TStorageTree: the node lock table (memory only) and the Lock / UnLock operations with their reply
// codes and lists. The check and the recording of a Lock run under one hold of FLockCS, so two
// connections can never both obtain a node.
#include <cstring>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "engine/OXNMessage.h"
#include "storage/StorageTree.h"

namespace kv {

TLock* TStorageTree::LockEntry(const TGUID& id) {
  auto it = FLockIndex.find(id);
  return it == FLockIndex.end() ? nullptr : &*it->second;
}

void TStorageTree::AppendLock(TLock lock) {
  const TGUID id = lock.ID;
  FLockedNodes.push_back(std::move(lock));
  FLockIndex.emplace(id, std::prev(FLockedNodes.end()));
}

void TStorageTree::EraseLock(const TGUID& id) {
  auto it = FLockIndex.find(id);
  if (it == FLockIndex.end()) return;
  FLockedNodes.erase(it->second);
  FLockIndex.erase(it);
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

void TStorageTree::GetLocks(std::vector<TGUID>& ids, std::vector<std::string>& descs) {
  TReadGuard guard(FLockCS);
  for (const TLock& lock : FLockedNodes) {
    ids.push_back(lock.ID);
    descs.push_back(lock.Desc);
  }
}

void TStorageTree::RemoveConnectionLocks() {
  uint32_t connection = ConnectionID();
  std::vector<TGUID> removed;
  {
    TWriteGuard guard(FLockCS);
    for (auto it = FLockedNodes.begin(); it != FLockedNodes.end();) {
      if (it->ConnectionID == connection) {
        removed.push_back(it->ID);
        FLockIndex.erase(it->ID);
        it = FLockedNodes.erase(it);
      } else {
        ++it;
      }
    }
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
    for (const TVID& vid : vids) {
      const TLock* lock = LockEntry(vid.ID);
      if (lock != nullptr && lock->ConnectionID != connection) {
        result.Locked.push_back(vid.ID);
        if (!result.HolderFound) {
          Host().ConnectionNames(lock->ConnectionID, result.UserName, result.SystemName);
          result.HolderFound = true;
        }
      }
      try {
        std::vector<uint8_t> record = ReadNodeRecord(vid.ID);
        TStoredNodeHeader header = TStoredNodeHeader::Read(record.data());
        if (header.VersionAware && header.Version != vid.Version) changed.push_back(vid.ID);
      } catch (const OXNNodeNotFoundException&) {
        result.Unknown.push_back(vid.ID);
      } catch (const std::exception&) {
        // A damaged record or a failed read ends the operation at once.
        throw EStorageError(OXNReply::LockFailed, kSource, "Lock operation failed.");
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
