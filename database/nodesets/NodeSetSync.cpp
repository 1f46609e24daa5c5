// Automatic synchronisation of a node set with its region of the database. The loaders leave anchor nodes
// (FRootNode, FRootNodes, or all roots with FAllRootNodes) and a depth (FAutoSynchronizeLevels); when the
// node cache reports nodes that are new or moved - after an apply (DBTreeApply.cpp) or a server notice -
// the set takes those that fall into the region and drops the held ones that left it. Updated and deleted
// nodes reach every set through NodeSetNotify.cpp.
//
// The region: a node whose parent is an anchor or a held node and that lies at most FAutoSynchronizeLevels
// below the anchors, counted over held ancestors only (NodeLevelBelowRoot); with FAllRootNodes also every
// root node, at depth 0. Switched off by Add, AddChildren without an anchor, Release, ReleaseAll (which
// switches it on again, empty) and AddNew outside the region; a forced set stays on except for AddNew.
#include <unordered_set>

#include "engine/GUIDCollection.h"
#include "engine/Node.h"
#include "engine/NodeLists.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetNotifier.h"

namespace kv {

namespace {

// More than 30 held nodes of which a third or more change at once: the indexes are rebuilt once (a
// refresh of every receiver) rather than told node by node.
bool RebuildForGroup(size_t held, size_t changed) { return changed > 0 && held > 30 && held / changed <= 3; }

}  // namespace

// ---- switches ----------------------------------------------------------------------------------------------------

void TNodeSet::DisableAutoSynchronize(bool unforce) {
  if (unforce) FForceAutoSynchronize = false;
  if (FForceAutoSynchronize) return;
  FAllowAutoSynchronize = false;
  FAutoSynchronize = false;
  FAllRootNodes = false;
  FAutoSynchronizeLevels = 0;
  FRootNode = TGUID{};
  FRootNodes->Clear();
}

// Letting one node go: the set no longer shows its whole region, so it stops following it; the anchors stay
// for a writer that forces synchronisation on again.
void TNodeSet::SwitchOffAutoSynchronize() {
  if (FForceAutoSynchronize) return;
  FAutoSynchronize = false;
  FAllowAutoSynchronize = false;
}

// ---- the region ----------------------------------------------------------------------------------------------------

int TNodeSet::SyncDepth(const TNode& node) {
  if (!node.HasParent()) return FAllRootNodes ? 0 : -1;
  if (FAutoSynchronizeLevels <= 0) return -1;
  const TGUID& parent = node.ParentID();
  if (!IsAnchor(parent) && !FAllNodes->GetNode(parent)) return -1;
  const int depth = NodeLevelBelowRoot(node, FAutoSynchronizeLevels);
  return depth > 0 ? depth : -1;
}

// ---- new nodes -----------------------------------------------------------------------------------------------------

void TNodeSet::SynchronizeAddedNodes(const std::vector<TGUID>& ids, bool loadChildren) {
  if (!FAutoSynchronize || !FTree) return;
  std::vector<TNode*> taken;
  for (const TGUID& id : ids) {
    // A held node keeps its one reference of this set; a node never stored belongs to the set that made it.
    if (FAllNodes->GetNode(id)) continue;
    TNode* node = FTree->GetNode(id, false, true);
    if (!node || !node->Loaded()) continue;
    if (FClassParent && &node->ClassType() == FClassParent) {
      if (FRootNode.IsEmpty()) {
        FRootNode = id;
      } else {
        FRootNodes->Add(FRootNode);
        FRootNode = TGUID{};
        FRootNodes->Add(id);
      }
    }
    const int depth = SyncDepth(*node);
    if (depth < 0) continue;
    taken.push_back(HoldNode(node, true));
    if (!loadChildren) continue;
    const bool all = FAutoSynchronizeLevels == -1;
    const int levels = all ? -1 : FAutoSynchronizeLevels - depth;
    if (!all && levels <= 0) continue;
    // The storage sends only nodes the cache does not have yet; the walked IDs name the cached ones too.
    TGUIDCollection traversed;
    FTree->LoadNode(id, levels, nullptr, &traversed, true);
    SynchronizeAddedNodes(traversed.ToVector(), false);
  }
  if (taken.empty()) return;
  const bool rebuild = RebuildForGroup(static_cast<size_t>(FAllNodes->Count()), taken.size());
  for (TNode* node : taken) NodeAdded(node, rebuild);
  if (rebuild) IndexesRebuild();
  FNotifier->SendPendingChanges(true);
  MoveToFirstIfInitialEmpty();
}

bool TNodeSet::ShouldSynchronize(const TGUID& id, const TGUID& parentID, int& levels) {
  if (!FAutoSynchronize || FAllNodes->GetNode(id)) return false;
  if (parentID.IsEmpty()) {
    levels = FAutoSynchronizeLevels;
    return FAllRootNodes;
  }
  if (FAutoSynchronizeLevels == 0) return false;
  const bool all = FAutoSynchronizeLevels == -1;
  TNode* parent = FAllNodes->GetNode(parentID);
  if (!parent) {
    if (!IsAnchor(parentID)) return false;
    levels = all ? -1 : FAutoSynchronizeLevels - 1;
    return true;
  }
  const int depth = NodeLevelBelowRoot(*parent, FAutoSynchronizeLevels - 1) + 1;
  if (depth <= 0) return false;
  if (!IsAnchor(parentID) && !(parent->HasParent() && FAllNodes->GetNode(parent->ParentID()))) return false;
  levels = all ? -1 : FAutoSynchronizeLevels - depth;
  return true;
}

// ---- moved nodes ---------------------------------------------------------------------------------------------------

void TNodeSet::NodesParentsChanged(const std::vector<TGUID>& ids, bool addAsNew, bool loadChildren) {
  if (addAsNew) NodesAdded(ids, false, loadChildren);
  if (!FAutoSynchronize || !FTree) return;
  std::vector<TNode*> leaving;
  std::unordered_set<const TNode*> seen;
  // The node and the held nodes below it, depth first; a held node's child list answers from the cache.
  auto collect = [&](auto& self, TNode* held) -> void {
    if (!seen.insert(held).second) return;
    leaving.push_back(held);
    for (int i = 0, n = held->ChildCount(); i < n; ++i)
      if (TNode* child = FAllNodes->GetNode(held->GetChildID(i))) self(self, child);
  };
  for (const TGUID& id : ids) {
    TNode* held = FAllNodes->GetNode(id);
    if (!held || seen.count(held)) continue;
    // A clone is refreshed only by the update notice that follows: the cache's node has the new parent.
    const TNode* node = held;
    if (held->IsClone())
      if (const TNode* cached = FTree->GetNode(id, false, true)) node = cached;
    if (SyncDepth(*node) < 0) collect(collect, held);
  }
  if (!leaving.empty()) DropLeftNodes(leaving);
}

void TNodeSet::DropLeftNodes(const std::vector<TNode*>& nodes) {
  std::vector<TGUID> ids;
  ids.reserve(nodes.size());
  for (const TNode* node : nodes) ids.push_back(node->ID());
  FNotifier->BeforeDataChainChange(ids);
  const bool rebuild = RebuildForGroup(static_cast<size_t>(FAllNodes->Count()), nodes.size());
  for (TNode* node : nodes) NodeDeleted(node, rebuild);
  if (rebuild) IndexesRebuild();
  FNotifier->SendPendingChanges(true);
  for (TNode* node : nodes) {
    CountClass(node, -1);
    FAllNodes->Remove(node->ID());
  }
  ExtractHeld(nodes);  // the entries go: own objects freed, references given back
}

}  // namespace kv
