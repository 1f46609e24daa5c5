// The node set's side of its change notices: the flush the set asks of its notifier (NodeSetNotifier.h), the
// refresh, the workspace, the notices of the node interface, and the entry points through which the tree
// tells the set what changed in the database (nodes added, updated, deleted; moved and new nodes are
// automatic synchronisation's, NodeSetSync.cpp).
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Node.h"
#include "engine/OXNExcept.h"
#include "nodesets/DBTree.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "nodesets/NodeSetNotifier.h"
#include "nodesets/UpdatedNodes.h"

namespace kv {

// ---- the flush ------------------------------------------------------------------------------

void TNodeSet::FlushChanges() { FNotifier->SendPendingChanges(false); }

// While another index than the node order is current and disabled, changes are dropped: enabling the
// indexes rebuilds them and refreshes every receiver at once.
bool TNodeSet::CurrentIndexEnabled() const { return !FCurIndex || FCurIndex->Enabled(); }

// The content-change notice is the caller's (a refilter sends it, an index rebuild does not).
void TNodeSet::SendRefresh(TRefreshReason reason) { SendRefreshToDataLinks(reason); }

// ---- the workspace and the node interface's notices, kept by the notifier ------------------------------------

void TNodeSet::SetWorkSpace(IWorkSpace* workSpace, bool cloneAllNodes, bool ownsSubWorkSpaces) {
  FNotifier->SetWorkSpace(workSpace, ownsSubWorkSpaces);
  FCloneAllNodes = cloneAllNodes || ownsSubWorkSpaces;
}

bool TNodeSet::IsDataChainProducer() { return FNotifier->IsDataChainProducer(); }
void TNodeSet::BeforeNodeChange(const TGUID& id) { FNotifier->BeforeNodeChange(id); }

// A consumer's answers to its producers; a set that computes from others overrides them.
void TNodeSet::BeforeDataChainProducerChange(TNodeSet* /*producer*/, const std::vector<TGUID>& /*ids*/) {}
void TNodeSet::AfterDataChainProducerChange(TNodeSet* /*producer*/, const std::vector<TGUID>& /*ids*/) {}
void TNodeSet::ReCalc() {}

// ---- what the tree tells every set ----------------------------------------------------------------------------------

void TNodeSet::NodesAdded(const std::vector<TGUID>& ids, bool fromThisSet, bool loadChildren) {
  if (fromThisSet) {
    FNotifier->NewNodesApplied(ids);
    return;
  }
  SynchronizeAddedNodes(ids, loadChildren);
}

void TNodeSet::NodesUpdated(const std::vector<TGUID>& ids, bool fromThisSet) {
  if (fromThisSet || !FTree) return;
  std::vector<TNode*> held;
  std::vector<TGUID> heldIDs;
  held.reserve(ids.size());
  heldIDs.reserve(ids.size());
  for (const TGUID& id : ids)
    if (TNode* node = FAllNodes->GetNode(id)) {
      held.push_back(node);
      heldIDs.push_back(id);
    }
  RetestUpdated(held, std::move(heldIDs), nullptr, false);
}

void TNodeSet::NodesUpdated(const TUpdatedNodes& updated, bool fromThisSet) {
  if (fromThisSet || !FTree || FHeldOrder.empty() || updated.Empty()) return;
  const std::vector<TGUID>& ids = updated.IDs();
  std::vector<TNode*> held;
  std::vector<TGUID> heldIDs;
  std::vector<uint8_t> plain;
  auto take = [&](TNode* node, size_t place) {
    held.push_back(node);
    heldIDs.push_back(ids[place]);
    plain.push_back(node == updated.CachedNode(place) && !updated.CachedDeleted(place) ? 1 : 0);
  };
  if (FHeldOrder.size() > 4 * updated.Size()) {
    // A few of many held nodes: each ID looked up.
    for (size_t place = 0; place < ids.size(); ++place)
      if (TNode* node = FAllNodes->GetNode(ids[place])) take(node, place);
    RetestUpdated(held, std::move(heldIDs), &plain, false);
    return;
  }
  // Many of the nodes held: one walk over the held list finds them in the notice. A shared entry holds the
  // cache's node of its ID, found by its address without reading it, unless the set has taken references on
  // other objects; its own objects (clones, new nodes) are found by ID. Sets mostly hold the nodes in the
  // notice's order (both follow a parent's child list), so the place after the last one found is tried
  // before the index, and the hits come out in the notice's order without sorting.
  auto placeOf = [&](const THeldNode& entry, size_t next) {
    TNode* node = entry.Node();
    if (entry.Owned() || FForeignHolds != 0) {
      const TGUID& id = node->ID();
      return next < ids.size() && ids[next] == id ? next : updated.PlaceOf(id);
    }
    return next < ids.size() && updated.CachedNode(next) == node ? next : updated.PlaceOfCached(node);
  };
  // The first walk only counts: whether the set holds every node of the notice, in its order, each as the
  // cache's node not marked deleted. Then nothing can hide a node or reorder the set, the notice comes to
  // its very IDs (RetestUpdated's shortcut, taken here without gathering the nodes).
  size_t hitCount = 0, next = 0;
  bool inOrder = true, allPlain = true;
  for (const THeldNode& entry : FHeldOrder) {
    const size_t place = placeOf(entry, next);
    if (place == TUpdatedNodes::npos) continue;
    if (place < next) inOrder = false;
    if (allPlain) allPlain = entry.Node() == updated.CachedNode(place) && !updated.CachedDeleted(place);
    next = place + 1;
    ++hitCount;
  }
  if (hitCount == 0) return;
  if (inOrder && allPlain && hitCount == ids.size() && FVisible.size() == static_cast<size_t>(FAllNodes->Count()) &&
      FFilters->PassesAllLiveNodes() && Indexes().KeepsNoOrder()) {
    HeldChanged();
    FNotifier->RecordUpdatedDistinct(ids);
    Indexes().MarkAllDirty();
    FNotifier->SendPendingChanges(true);
    return;
  }
  // Otherwise the nodes found, in the notice's order; of two held entries at one place the first in held
  // order counts.
  std::vector<std::pair<uint32_t, TNode*>> hits;  // place in the notice, the held node there
  hits.reserve(hitCount);
  next = 0;
  for (const THeldNode& entry : FHeldOrder) {
    const size_t place = placeOf(entry, next);
    if (place == TUpdatedNodes::npos) continue;
    next = place + 1;
    hits.emplace_back(static_cast<uint32_t>(place), entry.Node());
  }
  if (!inOrder) {
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    hits.erase(std::unique(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               hits.end());
  }
  held.reserve(hits.size());
  heldIDs.reserve(hits.size());
  plain.reserve(hits.size());
  for (const auto& [place, node] : hits) take(node, place);
  RetestUpdated(held, std::move(heldIDs), &plain, true);
}

void TNodeSet::RetestUpdated(const std::vector<TNode*>& held, std::vector<TGUID> heldIDs,
                             const std::vector<uint8_t>* plain, bool distinct) {
  if (held.empty()) return;
  HeldChanged();
  auto isPlain = [plain](size_t i) { return plain && (*plain)[i] != 0; };
  // Every clone takes the new content before any node is retested: a retest may compare with the others.
  bool clones = false;
  for (size_t i = 0; i < held.size() && !clones; ++i) clones = !isPlain(i) && held[i]->IsClone();
  if (clones) {
    for (size_t i = 0; i < held.size(); ++i) {
      TNode* node = held[i];
      if (isPlain(i) || !node->IsClone()) continue;
      TNode* cached = FTree->GetNode(node->ID(), false, true);
      if (cached && cached != node) CopyNodeContent(cached, node);
    }
  }
  // Every visible node is held: while the set shows all it holds, a held node is visible without a probe.
  const bool allVisible = FVisible.size() == static_cast<size_t>(FAllNodes->Count());
  bool allPlain = plain != nullptr;
  for (size_t i = 0; i < held.size() && allPlain; ++i) allPlain = isPlain(i);
  if (distinct && allPlain && allVisible && FFilters->PassesAllLiveNodes() && Indexes().KeepsNoOrder()) {
    // Nothing can hide a node that is not marked deleted and no index orders by content: every node stays
    // visible where it is. Recording each as updated and updating each index comes to the list of their IDs
    // and every index marked out of order - without reading one of the nodes.
    FNotifier->RecordUpdatedDistinct(std::move(heldIDs));
    Indexes().MarkAllDirty();
  } else {
    FNotifier->ReserveUpdated(held.size());
    const std::string noField;
    for (size_t i = 0; i < held.size(); ++i) {
      TNode* node = held[i];
      if ((isPlain(i) || !node->Deleted()) && allVisible) UpdateNodeVisibility(node, true, noField, false);
      else RetestAfterChange(node);
    }
  }
  FNotifier->SendPendingChanges(true);
}

std::vector<std::unique_ptr<TNode>> TNodeSet::NodesDeleted(const std::vector<TGUID>& ids, bool keepObjects) {
  std::vector<TNode*> held;
  for (const TGUID& id : ids)
    if (TNode* node = FAllNodes->GetNode(id)) held.push_back(node);
  if (held.empty()) return {};
  for (TNode* node : held) HideNode(node, true);
  FNotifier->SendPendingChanges(true);
  std::vector<std::unique_ptr<TNode>> kept;
  for (TNode* node : held) {
    THeldNode entry = DropHeld(node);
    if (keepObjects && entry.Owned()) kept.push_back(entry.TakeOwn());
  }
  return kept;
}

// Moved nodes and nodes new in the database: NodesParentsChanged, ShouldSynchronize and
// SynchronizeAddedNodes are automatic synchronisation's (NodeSetSync.cpp).

}  // namespace kv
