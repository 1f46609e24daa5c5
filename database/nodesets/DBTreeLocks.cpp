// The node cache's locks: the local lock table (which node set of this process holds which node), locks
// taken and released through the backend, the locks other processes hold, and the server's lock notice.
#include <algorithm>
#include <iterator>

#include "engine/GUIDCollection.h"
#include "engine/Node.h"
#include "engine/NodeRef.h"
#include "engine/OXNExcept.h"
#include "engine/OXNFailures.h"
#include "engine/OXNMessage.h"
#include "engine/OXNParams.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "vx/VXAnsiStrings.h"

namespace kv {

namespace {
// The system name given for locks that this process holds. It goes into the lock notices and into
// XGetLockDetails; the user name stays empty for these locks.
constexpr const char* kLocal = "local";
}

TNodeSet* TBaseDBTree::LocalLockHolder(const TGUID& id) const {
  // LocalLockEntry is non-const because it hands out a mutable list iterator. The cast lets this
  // query reuse that lookup, which only searches.
  const auto entry = const_cast<TBaseDBTree*>(this)->LocalLockEntry(id);
  return entry == FLockedNodes.end() ? nullptr : entry->NodeSet;
}

// The index holds every ID but the empty one (its free mark), which the list itself answers for.
std::list<TLocalLock>::iterator TBaseDBTree::LocalLockEntry(const TGUID& id) {
  if (id.IsEmpty())
    return std::find_if(FLockedNodes.begin(), FLockedNodes.end(), [](const TLocalLock& l) { return l.ID.IsEmpty(); });
  // find gives a pointer to the stored list iterator, or null for an ID that the index does not
  // hold.
  auto* entry = FLockIndex.find(id);
  return entry ? *entry : FLockedNodes.end();
}

void TBaseDBTree::AddLocalLock(const TGUID& id, TNodeSet* nodeSet) {
  TNodeSet* holder = LocalLockHolder(id);
  // Adding again for the set that already holds the node is a no-op, so one node never gets two
  // entries.
  if (holder == nodeSet) return;
  if (holder) throw OXNException("TClientDBTree.AddLocalLock: node is locked already by another nodeset");
  FLockedNodes.push_back(TLocalLock{id, nodeSet});
  // std::prev(end()) is the entry just appended. List iterators stay valid across other inserts
  // and erasures, so the index can keep this one.
  if (!id.IsEmpty()) FLockIndex.assign(id, std::prev(FLockedNodes.end()));
}

void TBaseDBTree::RemoveLocalLock(const TGUID& id) {
  const auto entry = LocalLockEntry(id);
  if (entry == FLockedNodes.end()) return;
  // The entry is erased through the iterator that was looked up by ID, so the ID must be dropped
  // from the index next.
  FLockedNodes.erase(entry);
  FLockIndex.erase(id);
  // Emptied after a large apply: the big array goes, as a lock table of a few entries needs no more.
  if (FLockIndex.empty()) FLockIndex.reset(0);
}

void TBaseDBTree::RemoveLocalLocks(const std::vector<TGUID>& ids) {
  // The list entries go first; each one's index entry is left pointing at the list's end (found again, a
  // repeated ID is skipped). Then either the index is emptied whole or those entries are erased.
  std::vector<const TGUID*> gone;
  for (const TGUID& id : ids) {
    // The empty ID is not in the index, so it takes the list-search path.
    if (id.IsEmpty()) {
      RemoveLocalLock(id);
      continue;
    }
    auto* entry = FLockIndex.find(id);
    // Null means the ID was never locked here; end means this call already removed it. Example:
    // for {A, B, A} the second A is skipped and gone holds A and B.
    if (entry == nullptr || *entry == FLockedNodes.end()) continue;
    FLockedNodes.erase(*entry);
    *entry = FLockedNodes.end();
    // These are pointers into ids, which is not changed during the call.
    gone.push_back(&id);
  }
  // Resetting the index also drops the entries that were left pointing at the end.
  if (FLockedNodes.empty()) {
    FLockIndex.reset(0);
    return;
  }
  for (const TGUID* id : gone) FLockIndex.erase(*id);
}

void TBaseDBTree::NotifyLocked(const TGUID& id, const std::string& systemName, const std::string& userName) {
  // The loop runs over the vector that NodeSetsNow returned on entry, not over the live list.
  const std::vector<TNodeSet*> sets = NodeSetsNow();
  for (TNodeSet* set : sets) set->NodeLocked(id, systemName, userName);
}

void TBaseDBTree::NotifyUnlocked(const TGUID& id, const std::string& systemName, const std::string& userName) {
  const std::vector<TNodeSet*> sets = NodeSetsNow();
  for (TNodeSet* set : sets) set->NodeUnlocked(id, systemName, userName);
}

// A set without lock observers and data links does nothing with a lock notice, and only their code could
// make one that has: when no set watches, the notices of a lock or of an apply's thousands of unlocks would
// reach no one.
bool TBaseDBTree::AnySetWatchesLocks() const {
  // FindIf gives a position, which is negative when no set matches.
  return FNodeSets.FindIf([](const TNodeSet* set) { return set->WatchesLocks(); }) >= 0;
}

void TBaseDBTree::NotifyUnlocked(const std::vector<TGUID>& ids, const std::string& systemName,
                                 const std::string& userName) {
  // The check is made once for the whole batch. The single-ID NotifyUnlocked never checks.
  if (!AnySetWatchesLocks()) return;
  for (const TGUID& id : ids) NotifyUnlocked(id, systemName, userName);
}

// ---- locking --------------------------------------------------------------------------------------------------

void TBaseDBTree::LockNode(const TGUID& id, TNodeSet* nodeSet) { LockNodes(std::vector<TGUID>{id}, nodeSet); }

void TBaseDBTree::LockNode(TNode* node, TNodeSet* nodeSet) {
  // A null node is ignored.
  if (node) LockNodes(std::vector<TGUID>{node->ID()}, nodeSet);
}

// The caller gives the version. Notices are sent.
void TBaseDBTree::LockNode(const TVID& vid, TNodeSet* nodeSet) { LockNodes(std::vector<TVID>{vid}, nodeSet, false); }

void TBaseDBTree::LockNode(const OXNNodeRef& ref, TNodeSet* nodeSet) {
  if (!ref.IsNil()) LockNode(ref.ID(), nodeSet);
}

void TBaseDBTree::LockNodes(const std::vector<TGUID>& ids, TNodeSet* nodeSet) {
  // The lock is asked for the version this process holds; nodes not cached are loaded first.
  std::vector<TVID> vids;
  vids.reserve(ids.size());
  for (const TGUID& id : ids) {
    TNode* node = GetNode(id, false, false);
    // The version is narrowed to 32 bits. Example: a cached node at version 7 asks for {id, 7}.
    vids.push_back(TVID{id, static_cast<uint32_t>(node->Version())});
  }
  LockNodes(vids, nodeSet, false);
}

void TBaseDBTree::LockNodes(const std::vector<TVID>& vids, TNodeSet* nodeSet, bool doNotSendNotifications) {
  // When disconnected, or given no nodes, the call does nothing and raises nothing.
  if (!Connected() || vids.empty()) return;
  bool needLock = false;
  for (const TVID& vid : vids) {
    TNodeSet* holder = LocalLockHolder(vid.ID);
    // It raises before the backend is asked, so nothing has changed yet.
    if (holder && holder != nodeSet) {
      throw OXNLockFailedException("TBaseDBTree.LockNodes: one or more nodes are locked by another nodeset.");
    }
    if (!holder) needLock = true;
  }
  // Every node is already held by this set, so there is no backend call and no notice.
  if (!needLock) return;
  // The request holds every VID, including those this set already holds.
  OXNMessage* reply = XLockNodes(vids);
  // A missing reply counts as a refusal.
  if (!reply || reply->Code() != OXNReply::OK) {
    OXNLockFailedException e("TBaseDBTree.LockNodes");
    if (reply) {
      const OXNParams& params = reply->Params();
      if (params.Exists("LockedNodes")) params.GetGUIDCollection("LockedNodes", e.LockedNodes());
      if (params.Exists("UnknownNodes")) params.GetGUIDCollection("UnknownNodes", e.UnknownNodes());
      if (params.Exists("ChangedNodes")) params.GetVIDCollection("ChangedNodes", e.ChangedNodes());
      if (params.Exists("SystemName")) e.SetSystemName(params.GetAnsiString("SystemName"));
      if (params.Exists("UserName")) e.SetUserName(params.GetAnsiString("UserName"));
    }
    // This is called once all the reply's details are in the exception.
    e.UpdateMsg();
    throw e;
  }
  std::vector<TGUID> added;
  for (const TVID& vid : vids) {
    // Nodes that were already held are skipped, so only new locks get notices.
    if (LocalLockHolder(vid.ID)) continue;
    AddLocalLock(vid.ID, nodeSet);
    added.push_back(vid.ID);
  }
  if (!doNotSendNotifications && AnySetWatchesLocks())
    for (const TGUID& id : added) NotifyLocked(id, kLocal, "");
}

// ---- unlocking --------------------------------------------------------------------------------------------------

void TBaseDBTree::UnLockNode(const TGUID& id) { UnLockNodes(std::vector<TGUID>{id}); }

void TBaseDBTree::UnLockNode(const OXNNodeRef& ref) {
  if (!ref.IsNil()) UnLockNode(ref.ID());
}

void TBaseDBTree::UnLockNodes(const std::vector<TGUID>& ids, bool doNotSendNotifications, bool doNotCheck) {
  if (!Connected() || ids.empty()) return;
  std::vector<TGUID> toSend;
  for (const TGUID& id : ids)
    if (doNotCheck || LocalLockHolder(id)) toSend.push_back(id);
  if (toSend.empty()) return;
  OXNMessage* reply = XUnlockNodes(toSend);
  // NotLocked also counts as success, so the local entries are still removed.
  if (!reply || (reply->Code() != OXNReply::OK && reply->Code() != OXNReply::NotLocked))
    throw OXNException("TBaseDBTree.UnLockNodes: unlocking failed.");
  RemoveLocalLocks(toSend);
  if (!doNotSendNotifications) NotifyUnlocked(toSend, kLocal, "");
}

void TBaseDBTree::UnLockNodes(TNodeSet* nodeSet, bool doNotSendNotifications) {
  std::vector<TGUID> ids;
  for (const TLocalLock& lock : FLockedNodes)
    if (lock.NodeSet == nodeSet) ids.push_back(lock.ID);
  // doNotCheck is true because every ID comes from the local table.
  UnLockNodes(ids, doNotSendNotifications, true);
}

void TBaseDBTree::UnLockAllNodes() {
  std::vector<TGUID> ids;
  for (const TLocalLock& lock : FLockedNodes) ids.push_back(lock.ID);
  UnLockNodes(ids, false, true);
}

// ---- lock details and other processes' locks -------------------------------------------------------------------

bool TBaseDBTree::XIsLocked(const TGUID& id) { return LocalLockHolder(id) != nullptr; }

bool TBaseDBTree::XGetLockDetails(const TGUID& id, bool& isLocal, TNodeSet*& nodeSet, std::string& userName,
                                  std::string& systemName) {
  // All outputs are cleared first. A local lock reports an empty user; a remote lock reports no
  // node set and isLocal false.
  isLocal = false;
  nodeSet = nullptr;
  userName.clear();
  systemName.clear();
  if (const auto entry = LocalLockEntry(id); entry != FLockedNodes.end()) {
    isLocal = true;
    nodeSet = entry->NodeSet;
    systemName = kLocal;
    return true;
  }
  for (const TRemoteLock& lock : FRemoteLocks) {
    if (lock.NodeID == id) {
      userName = lock.UserName;
      systemName = lock.SystemName;
      return true;
    }
  }
  return false;
}

void TBaseDBTree::AddRemoteLock(const TGUID& id, const std::string& userName, const std::string& systemName) {
  // One entry per node. A repeated notice only renames the holder and still sends a notice.
  auto it = std::find_if(FRemoteLocks.begin(), FRemoteLocks.end(), [&](const TRemoteLock& l) { return l.NodeID == id; });
  if (it == FRemoteLocks.end()) {
    // The aggregate's order is node, system, user, while this method takes the user first.
    FRemoteLocks.push_back(TRemoteLock{id, systemName, userName});
  } else {
    it->SystemName = systemName;
    it->UserName = userName;
  }
  NotifyLocked(id, systemName, userName);
}

void TBaseDBTree::RemoveRemoteLock(const TGUID& id, const std::string& userName, const std::string& systemName,
                                   bool doNotNotify) {
  // Every entry for the node goes. The notice is sent even when there was none.
  std::erase_if(FRemoteLocks, [&](const TRemoteLock& l) { return l.NodeID == id; });
  if (!doNotNotify) NotifyUnlocked(id, systemName, userName);
}

void TBaseDBTree::NodesLocked(const OXNMessage& message) {
  const OXNParams& params = message.Params();
  TGUIDCollection locked, unlocked;
  TVXAnsiStringList descs;
  if (params.Exists("LockedNodes")) params.GetGUIDCollection("LockedNodes", locked);
  if (params.Exists("LockedNodesdesc")) params.GetStringList("LockedNodesdesc", descs);
  if (params.Exists("UnLockedNodes")) params.GetGUIDCollection("UnLockedNodes", unlocked);
  const std::vector<TGUID> lockedIDs = locked.ToVector();
  // The descriptions pair with the locked IDs by position. A missing description leaves both names
  // empty.
  for (size_t i = 0; i < lockedIDs.size(); ++i) {
    std::string systemName, userName;
    if (static_cast<int>(i) < descs.Count()) {
      const std::string desc = descs.Strings(static_cast<int>(i));
      const size_t colon = desc.find(':');
      // Example: "pc7:ops" gives system "pc7" and user "ops"; "pc7" gives system "pc7" and an
      // empty user.
      systemName = desc.substr(0, colon);
      if (colon != std::string::npos) userName = desc.substr(colon + 1);
    }
    AddRemoteLock(lockedIDs[i], userName, systemName);
  }
  for (const TGUID& id : unlocked.ToVector()) {
    std::string systemName, userName;
    // The names are read before the entry is removed, so the unlock notice carries them. They stay
    // empty for an unknown node.
    for (const TRemoteLock& lock : FRemoteLocks) {
      if (lock.NodeID == id) {
        systemName = lock.SystemName;
        userName = lock.UserName;
      }
    }
    RemoveRemoteLock(id, userName, systemName, false);
  }
}

}  // namespace kv
