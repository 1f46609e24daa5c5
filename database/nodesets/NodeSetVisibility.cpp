// The node set's visible list: the refilter of every held node (ApplyFilters), the single-node entry
// points that keep the list in step when a node is held, let go or changed, and the visibility queries. The
// filters themselves are the set's part TNodeSetFilters (NodeSetFilters.h).
#include <algorithm>

#include "engine/Node.h"
#include "engine/OXNExcept.h"
#include "nodesets/FilterEval.h"
#include "nodesets/FilterExpr.h"
#include "nodesets/HeldKeyOrder.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "nodesets/NodeSetNotifier.h"

namespace kv {

// ---- refiltering all nodes and testing one ---------------------------------------------------------------------

bool TNodeSet::PassesFilters(TNode* node, bool alreadyVisible, bool allNodes) {
  // A single node is tested when it was held or changed: the key order no longer answers for it.
  if (!allNodes) HeldChanged();
  // The filters get the current length of the visible list and whether the node is already shown;
  // during a full refilter (allNodes) that list is rebuilt from empty, so the count grows as nodes
  // pass.
  return FFilters->Passes(node, static_cast<int>(FNodes.size()), alreadyVisible, allNodes);
}

// Finds the first sorted index whose first field gets a key range from the filter's native terms
// alone, and fills Positions with places in FHeldOrder inside that range; false means the caller
// must test every held node.
bool TNodeSet::RangeCandidates(std::vector<uint32_t>& positions) {
  const std::vector<TNativeFilterTerm>* terms = FFilters->NativeTermsAlone();
  THeldKeyOrder::TShape shape;
  TKeyRange range;
  if (terms && FIndexes) {
    // The loop stops at the first index that yields a range, because a found range sets
    // shape.FieldIndex.
    for (int i = 0, n = FIndexes->Count(); i < n && shape.FieldIndex < 0; ++i) {
      const TIndex* index = FIndexes->GetIndex(i);
      if (!index || !index->IsSorted() || index->FieldCount() == 0) continue;
      bool integer = false;
      const int field = index->IndexFieldList()[0].FieldIndex;
      if (NativeKeyRange(*terms, field, integer, range)) {
        shape.FieldIndex = field;
        shape.Integer = integer;
      }
    }
  }
  if (shape.FieldIndex < 0) {
    // No usable range: the remembered key order is dropped.
    if (FKeyOrder) FKeyOrder->Forget();
    return false;
  }
  shape.Class = FFilters->ClassFilter();
  shape.Descendants = FFilters->ClassFilterDescendants();
  // The stamp and held count tie the key order to the held list as it is now; single-node changes
  // call HeldChanged, so an order built before them no longer fits.
  shape.Stamp = FHeldStamp;
  shape.HeldCount = FHeldOrder.size();
  if (!FKeyOrder) FKeyOrder = std::make_unique<THeldKeyOrder>();
  if (!FKeyOrder->Fits(shape)) {
    // A shape that does not fit is built only when ScannedBefore reports it; otherwise this
    // refilter scans every held node.
    if (!FKeyOrder->ScannedBefore(shape)) return false;
    FKeyOrder->Build(FHeldOrder, shape);
  }
  FKeyOrder->Candidates(range, positions);
  return true;
}

// Rebuilds the visible list and then the indexes in one pass, sending one refresh instead of a
// record per node.
void TNodeSet::ApplyFilters() {
  FNodes.clear();
  FVisible.clear();
  FFilters->ForgetDistinctValues();
  if (FAllNodes->Count() > 0) {
    // With a range on an indexed field only the nodes inside it are tested, in held order: the rest fail
    // the expression, so the visible list comes out the same.
    std::vector<uint32_t> candidates;
    if (RangeCandidates(candidates)) {
      for (uint32_t position : candidates)
        if (TNode* node = FHeldOrder[position].Node(); PassesFilters(node, false, true)) {
          FVisible.insert(node);
          FNodes.push_back(node);
        }
    } else {
      for (const THeldNode& held : FHeldOrder)
        if (TNode* node = held.Node(); PassesFilters(node, false, true)) {
          FVisible.insert(node);
          FNodes.push_back(node);
        }
    }
  } else {
    // With no held nodes the list stays empty and the set is marked for a resync.
    MarkForResync();
  }
  IndexesRebuild();
  SendRefresh(rrFilterChanged);
  FNotifier->AfterContentChange();
}

// A node already visible is skipped, so a duplicate call records nothing; doNotIndex is set when
// the caller rebuilds the indexes once for a large group (RebuildForGroup in NodeSetSync.cpp).
void TNodeSet::NodeAdded(TNode* node, bool doNotIndex) {
  if (FVisible.count(node) || !PassesFilters(node)) return;
  FVisible.insert(node);
  FNodes.push_back(node);
  FNotifier->RecordAdded(node->ID());
  if (!doNotIndex) IndexAdd(node);
}

void TNodeSet::NodeDeleted(TNode* node, bool doNotIndex) {
  // The held list changes even for a node that was hidden, so this runs before the visibility
  // check.
  HeldChanged();
  if (!FVisible.erase(node)) return;
  std::erase(FNodes, node);
  FNotifier->RecordDeleted(node->ID());
  FNotifier->RecordDeletedNotAfterUpdate(node->ID());
  if (!doNotIndex) IndexRemove(node);
}

void TNodeSet::UpdateNodeVisibility(TNode* node, const std::string& fieldName, bool doNotIndex) {
  UpdateNodeVisibility(node, FVisible.count(node) != 0, fieldName, doNotIndex);
}

// Three outcomes: shown and now failing leaves the list, hidden and now passing joins it, shown
// and passing is recorded as updated; a hidden node that still fails records nothing.
void TNodeSet::UpdateNodeVisibility(TNode* node, bool shown, const std::string& fieldName, bool doNotIndex) {
  const bool passes = PassesFilters(node, shown);
  if (shown && !passes) {
    FVisible.erase(node);
    std::erase(FNodes, node);
    FNotifier->RecordDeleted(node->ID());
    if (!doNotIndex) IndexRemove(node);
  } else if (!shown && passes) {
    FVisible.insert(node);
    FNodes.push_back(node);
    FNotifier->RecordAdded(node->ID());
    if (!doNotIndex) IndexAdd(node);
  } else if (shown) {
    FNotifier->RecordUpdated(node->ID());
    if (!doNotIndex) IndexUpdate(node, fieldName);
  }
}

// letGo goes through NodeDeleted, which also records the deletion as not after an update; a node
// only hidden records a plain deletion and always leaves the indexes.
void TNodeSet::HideNode(TNode* node, bool letGo) {
  HeldChanged();
  if (letGo) {
    NodeDeleted(node);
    return;
  }
  if (FVisible.erase(node) == 0) return;
  std::erase(FNodes, node);
  FNotifier->RecordDeleted(node->ID());
  IndexRemove(node);
}

void TNodeSet::RetestAfterChange(TNode* node, const std::string& fieldName) {
  HeldChanged();
  // A node marked deleted is hidden but stays held.
  if (node->Deleted()) HideNode(node, false);
  else UpdateNodeVisibility(node, fieldName);
}

// ---- visibility queries and expression evaluation ------------------------------------------------------------

bool TNodeSet::IsVisible(const TNode* node) {
  if (!node) return false;
  // The look-up by ID answers for the held object, so a clone or the cache's node with the same ID
  // is judged by the held one.
  const TNode* held = FAllNodes->GetNode(node->ID());
  return held && FVisible.count(held) != 0;
}

bool TNodeSet::IsVisible(const TGUID& nodeID, bool dontThrowException) {
  const TNode* held = FAllNodes->GetNode(nodeID);
  if (!held) {
    if (dontThrowException) return false;
    throw OXNNodeNotFoundException("TNodeSet.IsVisible: obiekt nie istnieje.");
  }
  return FVisible.count(held) != 0;
}

bool TNodeSet::IsVisible(const std::string& path, bool dontThrowException) {
  const TNode* node = ResolvePath(path);
  if (!node) {
    if (dontThrowException) return false;
    throw OXNException("TNodeSet.IsVisible: obiekt nie istnieje.");
  }
  return IsVisible(node->ID(), false);
}

bool TNodeSet::IsVisible(TNode* parent, const std::string& relativePath, bool dontThrowException) {
  const TNode* node = ResolvePath(parent, relativePath);
  if (!node) {
    if (dontThrowException) return false;
    throw OXNException("TNodeSet.IsVisible: węzeł nie istnieje.");
  }
  return IsVisible(node->ID(), false);
}

Variant TNodeSet::ParseFilter(const TNode* node, const TExprParser& parser) const {
  // The parser's filter data is evaluated against this node.
  return FilterEval::ParseFilter(parser.FilterData(), *node);
}

Variant TNodeSet::EvaluateFilterNode(const TNode* node, const TExprParser& parser, size_t nodeOffset) const {
  return FilterEval::EvaluateFilterNode(parser.FilterData(), *node, nodeOffset);
}

}  // namespace kv
