// The node set's editing protocol: taking a held node into editing (lock in the tree, the set's own clone
// in place of the shared node), new nodes, deletion, applying and cancelling, unlocking, and the notices
// that reach the lock and edit observers editor windows register with the set's notifier.
//
// Per held node: shared --BeginEdit--> locked clone --first property change--> in editing --Update-->
// modified --ApplyUpdates--> merged by the tree (the shared node again, or a refreshed clone when the set
// clones all nodes); CancelUpdate/CancelUpdates lead back to the shared node from any of them. A new node
// (AddNew) is never locked; applying makes it the cache's node (the set's clone of it when the set clones
// all nodes), cancelling destroys it. A deleted node stays held, invisible, until applied.
#include <algorithm>

#include "engine/GUIDCollection.h"
#include "engine/Node.h"
#include "engine/NodeLists.h"
#include "engine/NodeRef.h"
#include "engine/OXNExcept.h"
#include "engine/OXNFailures.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetNotifier.h"

namespace kv {

namespace {
constexpr const char* kLocal = "local";
}

// ---- BeginEdit ------------------------------------------------------------------------------------------------------

TNode* TNodeSet::BeginEdit(TNode* node) {
  TNode* held = node ? FAllNodes->GetNode(node->ID()) : nullptr;
  if (!held) throw OXNException("TNodeSet.BeginEdit: węzeł nie dodany do zbioru.");
  if (held->Editing() && held->NodeSet() == this) return held;
  if (!held->Loaded()) {
    if (held->Deleted()) throw OXNException("TNodeSet.BeginEdit: węzeł jest skasowany.");
    return held;  // a new node is not locked
  }
  if (held->Deleted()) throw OXNException("TNodeSet.BeginEdit: węzeł jest skasowany.");
  const TGUID id = held->ID();
  bool isLocal = false;
  TNodeSet* holder = nullptr;
  std::string userName, systemName;
  if (FTree && FTree->GetLockDetails(id, isLocal, holder, userName, systemName)) {
    if (isLocal && holder != this) {
      TryHandleLockError(held, holder, lfrLocalLock, kLocal, "");
      throw OXNLockFailedException("TNodeSet.BeginEdit: węzeł jest zablokowany przez zbiór.");
    }
    if (!isLocal) {
      TryHandleLockError(held, nullptr, lfrKnownRemoteLock, systemName, userName);
      throw OXNLockFailedException("TNodeSet.BeginEdit: węzeł jest zablokowany przez inny proces.");
    }
  } else if (FTree) {
    try {
      // A shared entry holds the cache's node of its ID while the set has taken no references on other
      // objects: the lock asks for its version without looking it up in the cache again. Otherwise LockNode
      // asks for the version of the cache's node.
      if (FForeignHolds == 0 && !held->IsClone()) {
        FTree->LockNode(TVID{id, static_cast<uint32_t>(held->Version())}, this);
      } else {
        FTree->LockNode(id, this);
      }
    } catch (const OXNLockFailedException& e) {
      if (e.ChangedNodes().Count() == 0 && e.UnknownNodes().Count() == 0 && e.LockedNodes().Count() > 0)
        TryHandleLockError(held, nullptr, lfrUnknownRemoteLock, e.SystemName(), e.UserName());
      throw;
    }
  }
  return held->IsClone() ? held : CloneNode(held);
}

TNode* TNodeSet::BeginEdit() { return BeginEdit(CurrentNode()); }

TNode* TNodeSet::BeginEdit(const TGUID& nodeID) {
  TNode* held = FAllNodes->GetNode(nodeID);
  if (!held) held = Add(nodeID);
  return BeginEdit(held);
}

TNode* TNodeSet::BeginEdit(const std::string& path) {
  TNode* node = ResolvePath(path);
  if (!node) throw OXNNodeSetException("TNodeSet.BeginEdit: node not found.");
  return BeginEdit(node);
}

TNode* TNodeSet::BeginEdit(TNode* parent, const std::string& relativePath) {
  TNode* node = ResolvePath(parent, relativePath);
  if (!node) throw OXNNodeSetException("TNodeSet.BeginEdit: węzeł nie istnieje.");
  return BeginEdit(node);
}

void TNodeSet::BeginEditAll() {
  const std::vector<TNode*> visible = FNodes;  // BeginEdit puts clones in place of the entries
  for (TNode* node : visible) BeginEdit(node);
}

// Moving nodes within the set edits them at once: the parent is set on the set's own copy.
TNode* TNodeSet::BeginEditNode(TNode* held) {
  TNode* editable = BeginEdit(held);
  editable->BeginEdit(true);
  return editable;
}

// ---- lock conflicts -------------------------------------------------------------------------------------------------

bool TNodeSet::TryHandleLockError(TNode* node, TNodeSet* nodeSet, OXNLockFailReason reason,
                                  const std::string& systemName, const std::string& userName) {
  FNotifier->HandleLockError(node ? node->ID() : TGUID{}, nodeSet, reason, systemName, userName);
  // Whatever an observer answers, BeginEdit does not go on with a node another holder has locked.
  return false;
}

// ---- new nodes ------------------------------------------------------------------------------------------------------

// Depth of Node below the anchors, -1 when outside MaxLevels (-1: unlimited, as automatic synchronisation
// counts it).
int TNodeSet::NodeLevelBelowRoot(const TNode& node, int maxLevels) {
  if (maxLevels < -1) maxLevels = -1;
  if (!node.HasParent() || IsAnchor(node.ID())) return 0;
  if (IsAnchor(node.ParentID())) return maxLevels >= 1 ? 1 : -1;
  TNode* current = FAllNodes->GetNode(node.ParentID());
  if (!current) return -1;
  int steps = 0;
  for (;;) {
    if (maxLevels != -1 && steps >= maxLevels) return -1;
    ++steps;
    if (!current->HasParent()) return steps;
    if (current->ParentID() == FRootNode) return maxLevels == -1 || steps + 1 > maxLevels ? -1 : steps + 1;
    TNode* parent = FAllNodes->GetNode(current->ParentID());
    if (!parent) return steps;
    current = parent;
  }
}

bool TNodeSet::IsAnchor(const TGUID& id) const {
  return !id.IsEmpty() && (FRootNode == id || FRootNodes->Exists(id));
}

void TNodeSet::AddNew(TNode& node) {
  // Two objects of one ID cannot both be held: the node is refused, and its maker frees it.
  if (FAllNodes->GetNode(node.ID())) throw OXNException("TNodeSet.AddNew: node already in nodeset.");
  bool switchedOff = false;
  if (FAutoSynchronize) {
    bool outside;
    if (!node.HasParent()) {
      outside = !FAllRootNodes;
    } else {
      const TGUID& parent = node.ParentID();
      outside = !(FAutoSynchronizeLevels > 0 && NodeLevelBelowRoot(node, FAutoSynchronizeLevels) > 0 &&
                  (IsAnchor(parent) || FAllNodes->GetNode(parent)));
    }
    if (outside) {
      FRootNode = TGUID{};
      FRootNodes->Clear();
      FAutoSynchronize = false;
      FAllowAutoSynchronize = false;
      FAutoSynchronizeLevels = 0;
      switchedOff = true;
    }
  }
  // Raised before the node is taken: the node's maker frees it when its construction fails, so a set
  // holding it would hold a freed object.
  if (switchedOff && FThrowErrorOnDisablingAC && FAllNodes->Count() > 0)
    throw OXNException("TNodeSet.AddNew: autosynchronization disabled.");
  // The set takes the node over: it is the set's own object once AddNew returns (its maker lets it go).
  std::unique_ptr<TNode> owned(&node);
  HoldObject(owned);
  try {
    NodeAdded(&node);
    BeginEdit(&node);
    FlushChanges();
    MoveToFirstIfInitialEmpty();
  } catch (...) {
    // The maker frees the node when AddNew fails (a receiver of the flush raised): the set gives it back.
    (void)DropHeld(&node).TakeOwn().release();
    throw;
  }
}

// ---- field changes --------------------------------------------------------------------------------------------------

void TNodeSet::NodeFieldChanged(TNode& node, const std::string& fieldName) {
  TNode* held = FAllNodes->GetNode(node.ID());
  if (held != &node) return;  // a node this set does not hold as this object
  RetestAfterChange(held, fieldName);
  FlushChanges();
  SendFieldUpdateToDataLinks(node.ID(), fieldName);
}

void TNodeSet::NodeReverted(TNode& node) {
  TNode* held = FAllNodes->GetNode(node.ID());
  if (held != &node) return;
  RetestAfterChange(held);
  FNotifier->SendPendingChanges(true);
}

// ---- deletion -------------------------------------------------------------------------------------------------------

TNode* TNodeSet::Delete(TNode* node) {
  CheckConnected("TNodeSet.Delete: can't delete nodes in disconnected nodeset.");
  TNode* held = node ? FAllNodes->GetNode(node->ID()) : nullptr;
  if (!held) throw OXNNodeSetException("TNodeSet.DeleteNode: node not loaded.");
  TNode* edited = BeginEdit(held);
  edited->Delete();
  HideNode(edited, true);
  FlushChanges();
  return edited;
}

TNode* TNodeSet::Delete(const TGUID& nodeID) {
  CheckConnected("TNodeSet.Delete: can't delete nodes in disconnected nodeset.");
  return Delete(Get(nodeID));
}

TNode* TNodeSet::Delete(const std::string& path) {
  CheckConnected("TNodeSet.Delete: nie można skasować węzłów w odłączonym zbiorze.");
  return Delete(Get(path));
}

TNode* TNodeSet::Delete(TNode* parent, const std::string& relativePath) {
  CheckConnected("TNodeSet.Delete: can't delete nodes in disconnected nodeset.");
  return Delete(Get(parent, relativePath));
}

void TNodeSet::Delete(const TGUIDCollection& guids) {
  CheckConnected("TNodeSet.Delete: nie można skasować węzłów w odłączonym zbiorze.");
  for (const TGUID& id : guids.ToVector()) Delete(Get(id));
}

void TNodeSet::Delete(const std::vector<OXNNodeRef>& nodeRefs) {
  CheckConnected("TNodeSet.Delete: nie można skasować węzłów w odłączonym zbiorze.");
  for (const OXNNodeRef& ref : nodeRefs) Delete(Get(ref.ID()));
}

void TNodeSet::DeleteAll() {
  const std::vector<TNode*> held = HeldNodes();
  for (TNode* node : held)
    if (!node->Deleted()) Delete(node);
}

// ---- applying and cancelling ----------------------------------------------------------------------------------------

void TNodeSet::ApplyUpdates(bool unlock) {
  if (FDisconnected || !FTree) return;
  FTree->ApplyUpdates(this, unlock);
}

void TNodeSet::ApplyPendingChanges() {
  if (Modified()) ApplyUpdates(true);
}

bool TNodeSet::Modified() {
  // A new node counts as a change until it is applied or cancelled. Only the changeable nodes can carry one.
  for (const TNode* node : FChangeable.Nodes)
    if (node->Editing() || node->Modified() || node->Deleted() || !node->Loaded()) return true;
  return false;
}

// Drops a clone's changes: it is refreshed from the cache when the set clones all nodes, else the shared
// node takes its place (same position, same data word) and the clone is destroyed. The node held now.
TNode* TNodeSet::RevertClone(TNode* clone) {
  TNode* shared = FTree ? FTree->GetNode(clone->ID(), false, true) : nullptr;
  clone->CancelUpdateWithoutRestore();  // an edit in progress ends (cancelled) for the edit observers
  if (!shared || shared == clone) {
    clone->UnDelete();
    clone->SetModified(false);
    return clone;
  }
  if (FCloneAllNodes) {
    CopyNodeContent(shared, clone);
    clone->SetModified(false);
    return clone;
  }
  ReplaceHeld(clone, THeldNode::Shared(shared));  // the clone's entry goes: the clone is freed
  return shared;
}

void TNodeSet::CancelUpdate(const TGUID& id, bool unlock) {
  const TGUID nodeID = id;  // the caller's may be the ID of the clone freed below
  TNode* held = FAllNodes->GetNode(nodeID);
  if (!held) throw OXNException("TNodeSet.CancelUpdate: node not found.");
  if (FInternalNodeSet) FInternalNodeSet->CancelUpdates(unlock);
  if (held->IsClone()) {
    if (FNotifier->IsDataChainProducer()) FNotifier->BeforeNodeChange(nodeID);
    TNode* now = RevertClone(held);
    RetestAfterChange(now);
    if (unlock && FTree && FTree->LocalLockHolder(nodeID) == this) FTree->UnLockNode(nodeID);
  } else if (!held->Loaded()) {
    HideNode(held, true);
    DropHeld(held);  // the new node is freed with its entry
  } else {
    if (unlock && FTree && FTree->LocalLockHolder(nodeID) == this) FTree->UnLockNode(nodeID);
    return;
  }
  FNotifier->SendPendingChanges(true);
}

void TNodeSet::CancelUpdate(TNode* node, bool unlock) {
  if (!node) throw OXNException("TNodeSet.CancelUpdate: node not found.");
  CancelUpdate(node->ID(), unlock);
}

void TNodeSet::CancelUpdates(bool unlock) {
  if (FInternalNodeSet) FInternalNodeSet->CancelUpdates(unlock);
  std::vector<TNode*> clones, fresh;
  std::vector<TGUID> cloneIDs;
  // A held node that is not changeable is a cache node: no clone, and stored.
  for (TNode* node : ChangeableNodes()) {
    if (node->IsClone()) {
      clones.push_back(node);
      cloneIDs.push_back(node->ID());
    } else if (!node->Loaded()) {
      fresh.push_back(node);
    }
  }
  if (!clones.empty() && FNotifier->IsDataChainProducer()) FNotifier->BeforeNodeSetDataChange(cloneIDs, false);
  std::vector<TNode*> reverted;
  reverted.reserve(clones.size());
  for (TNode* clone : clones) reverted.push_back(RevertClone(clone));
  for (TNode* node : reverted) RetestAfterChange(node);
  for (TNode* node : fresh) HideNode(node, true);
  if (!reverted.empty() || !fresh.empty()) FNotifier->SendPendingChanges(true);
  for (TNode* node : fresh) DropHeld(node);  // each new node is freed with its entry
  if (unlock && FTree) FTree->UnLockNodes(this);
}

// ---- unlocking and lock details -------------------------------------------------------------------------------------

void TNodeSet::Unlock(const TGUID& nodeID) {
  TNode* held = FAllNodes->GetNode(nodeID);
  if (!held) throw OXNException("TNodeSet.Unlock: node not found.");
  if (!held->Loaded()) return;
  if (held->Editing()) throw OXNException("TNodeSet.Unlock");
  if (FTree) FTree->UnLockNode(nodeID);
}

void TNodeSet::Unlock(TNode* node) {
  if (!node) throw OXNException("TNodeSet.Unlock: node not found.");
  Unlock(node->ID());
}

void TNodeSet::UnlockAllNodes() {
  if (FTree) FTree->UnLockNodes(this);
}

bool TNodeSet::IsLocked(const TGUID& id) { return FTree && FTree->IsLocked(id); }

bool TNodeSet::GetLockDetails(const TGUID& id, bool& isLocal, TNodeSet*& nodeSet, std::string& userName,
                              std::string& systemName) {
  if (!FTree) {
    isLocal = false;
    nodeSet = nullptr;
    userName.clear();
    systemName.clear();
    return false;
  }
  return FTree->GetLockDetails(id, isLocal, nodeSet, userName, systemName);
}

// ---- lock notices from the tree -------------------------------------------------------------------------------------

// Only a held node can be the current one: sets that do not hold it skip the position look-up.
bool TNodeSet::IsCurrent(const TGUID& nodeID) {
  if (!FAllNodes->GetNode(nodeID)) return false;
  TNode* current = CurrentNode();
  return current && current->ID() == nodeID;
}

// The tree names local locks with the system name "local"; the holder of a local lock is in its table.
// Every set hears of every lock: one without lock observers only looks at the node when it has data links
// whose read-only state follows the current node's lock.
void TNodeSet::NodeLocked(const TGUID& nodeID, const std::string& systemName, const std::string& userName) {
  if (FNotifier->LocksObserverCount() == 0) {
    if (FDataLinks.empty() || !IsCurrent(nodeID)) return;
    SetReadOnlyInDatalinks(!FTree || FTree->LocalLockHolder(nodeID) != this);
    return;
  }
  TNodeSet* holder = FTree ? FTree->LocalLockHolder(nodeID) : nullptr;
  const bool isLocal = holder != nullptr;
  FNotifier->NodeLocked(nodeID, isLocal, userName, systemName, holder);
  if (IsCurrent(nodeID)) SetReadOnlyInDatalinks(!(isLocal && holder == this));
}

bool TNodeSet::WatchesLocks() const { return FNotifier->LocksObserverCount() > 0 || !FDataLinks.empty(); }

void TNodeSet::NodeUnlocked(const TGUID& nodeID, const std::string& systemName, const std::string& userName) {
  if (FNotifier->LocksObserverCount() == 0) {
    if (!FDataLinks.empty() && IsCurrent(nodeID)) SetReadOnlyInDatalinks(false);
    return;
  }
  const bool wasLocal = systemName == kLocal;
  FNotifier->NodeUnlocked(nodeID, wasLocal, userName, systemName);
  if (IsCurrent(nodeID)) SetReadOnlyInDatalinks(false);
}

// ---- edit notices from nodes, passed to the edit observers (NodeSetNotifier.h) --------------------------------------

void TNodeSet::SendBeginEditToEditObservers(const TGUID& id) { FNotifier->SendBeginEditToEditObservers(id); }

void TNodeSet::SendEndEditToEditObservers(const TGUID& id, bool canceled) {
  FNotifier->SendEndEditToEditObservers(id, canceled);
}

}  // namespace kv
