// The node set's visible list: the refilter of every held node (ApplyFilters), the single-node entry
// points that keep the list in step when a node is held, let go or changed, the visibility queries, and the
// calls the set forwards to its filters (NodeSetFilters.h).
#include <algorithm>

#include "engine/Node.h"
#include "engine/OXNExcept.h"
#include "nodesets/FilterEval.h"
#include "nodesets/FilterExpr.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "nodesets/NodeSetNotifier.h"

namespace kv {

// ---- refiltering all nodes and testing one ---------------------------------------------------------------------

bool TNodeSet::PassesFilters(TNode* node, bool alreadyVisible, bool allNodes) {
  return FFilters->Passes(node, static_cast<int>(FNodes.size()), alreadyVisible, allNodes);
}

void TNodeSet::ApplyFilters() {
  FNodes.clear();
  FVisible.clear();
  FFilters->ForgetDistinctValues();
  if (FAllNodes->Count() > 0) {
    for (const THeldNode& held : FHeldOrder)
      if (TNode* node = held.Node(); PassesFilters(node, false, true)) {
        FVisible.insert(node);
        FNodes.push_back(node);
      }
  } else {
    MarkForResync();
  }
  IndexesRebuild();
  SendRefresh(rrFilterChanged);
  FNotifier->AfterContentChange();
}

void TNodeSet::NodeAdded(TNode* node, bool doNotIndex) {
  if (FVisible.count(node) || !PassesFilters(node)) return;
  FVisible.insert(node);
  FNodes.push_back(node);
  FNotifier->RecordAdded(node->ID());
  if (!doNotIndex) IndexAdd(node);
}

void TNodeSet::NodeDeleted(TNode* node, bool doNotIndex) {
  if (!FVisible.erase(node)) return;
  std::erase(FNodes, node);
  FNotifier->RecordDeleted(node->ID());
  FNotifier->RecordDeletedNotAfterUpdate(node->ID());
  if (!doNotIndex) IndexRemove(node);
}

void TNodeSet::UpdateNodeVisibility(TNode* node, const std::string& fieldName, bool doNotIndex) {
  UpdateNodeVisibility(node, FVisible.count(node) != 0, fieldName, doNotIndex);
}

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

void TNodeSet::HideNode(TNode* node, bool letGo) {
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
  if (node->Deleted()) HideNode(node, false);
  else UpdateNodeVisibility(node, fieldName);
}

// ---- visibility queries and expression evaluation ------------------------------------------------------------

bool TNodeSet::IsVisible(const TNode* node) {
  if (!node) return false;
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
  return FilterEval::ParseFilter(parser.FilterData(), *node);
}

Variant TNodeSet::EvaluateFilterNode(const TNode* node, const TExprParser& parser, size_t nodeOffset) const {
  return FilterEval::EvaluateFilterNode(parser.FilterData(), *node, nodeOffset);
}

// ---- the filters' calls ------------------------------------------------------------------------------------------

void TNodeSet::SetFilter(const OXNClass* classFilter, const std::string& contentFilter, const TGUID* parentFilter,
                         bool caseInsensitive) {
  FFilters->SetFilter(classFilter, contentFilter, parentFilter, caseInsensitive);
}
void TNodeSet::ResetFilter() { FFilters->ResetFilter(); }
void TNodeSet::ResetClassFilter() { FFilters->ResetClassFilter(); }
void TNodeSet::SetContentFilter(const std::string& contentFilter, bool caseInsensitive) {
  FFilters->SetContentFilter(contentFilter, caseInsensitive);
}
void TNodeSet::ResetContentFilter() { FFilters->ResetContentFilter(); }
void TNodeSet::SetParentFilter(const TGUID* parentFilter) { FFilters->SetParentFilter(parentFilter); }
void TNodeSet::ResetParentFilter() { FFilters->ResetParentFilter(); }
void TNodeSet::SetFastStringFilter(const std::string& stringFilter, const std::string& stringField,
                                   bool caseInsensitive, bool fromBeginning, bool exactMatch) {
  FFilters->SetFastStringFilter(1, stringFilter, stringField, caseInsensitive, fromBeginning, exactMatch);
}
void TNodeSet::SetFastStringFilter2(const std::string& stringFilter, const std::string& stringField,
                                    bool caseInsensitive, bool fromBeginning, bool exactMatch) {
  FFilters->SetFastStringFilter(2, stringFilter, stringField, caseInsensitive, fromBeginning, exactMatch);
}
void TNodeSet::SetFastStringFilter3(const std::string& stringFilter, const std::string& stringField,
                                    bool caseInsensitive, bool fromBeginning, bool exactMatch) {
  FFilters->SetFastStringFilter(3, stringFilter, stringField, caseInsensitive, fromBeginning, exactMatch);
}
void TNodeSet::ResetFastStringFilter() { FFilters->ResetFastStringFilter(1); }
void TNodeSet::ResetFastStringFilter2() { FFilters->ResetFastStringFilter(2); }
void TNodeSet::ResetFastStringFilter3() { FFilters->ResetFastStringFilter(3); }
void TNodeSet::SetEnumFilter(const std::vector<uint16_t>& values, const std::string& fieldName) {
  FFilters->SetEnumFilter(1, values, fieldName);
}
void TNodeSet::SetEnumFilter2(const std::vector<uint16_t>& values, const std::string& fieldName) {
  FFilters->SetEnumFilter(2, values, fieldName);
}
void TNodeSet::ResetEnumFilter() { FFilters->ResetEnumFilter(1); }
void TNodeSet::ResetEnumFilter2() { FFilters->ResetEnumFilter(2); }
void TNodeSet::SetBooleanFilter(bool booleanFilter, const std::string& booleanField) {
  FFilters->SetBooleanFilter(booleanFilter, booleanField);
}
void TNodeSet::ResetBooleanFilter() { FFilters->ResetBooleanFilter(); }
void TNodeSet::SetNodeRefFilter(const TGUID* ref, const std::string& nodeRefPropName) {
  FFilters->SetNodeRefFilter(ref, nodeRefPropName);
}
void TNodeSet::ResetNodeRefFilter() { FFilters->ResetNodeRefFilter(); }
void TNodeSet::SetMasterDetailFilter(TNodeSet* masterNodeSet) { FFilters->SetMasterDetailFilter(masterNodeSet, true, {}); }
void TNodeSet::SetMasterDetailFilter(TNodeSet* masterNodeSet, const std::string& nodeRefFieldName) {
  FFilters->SetMasterDetailFilter(masterNodeSet, false, nodeRefFieldName);
}
void TNodeSet::ResetMasterDetailFilter() { FFilters->ResetMasterDetailFilter(); }
void TNodeSet::SetCountFilter(int countFilter) { FFilters->SetCountFilter(countFilter); }
void TNodeSet::ResetCountFilter() { FFilters->ResetCountFilter(); }
void TNodeSet::SetDistinctFilter(const std::string& fieldName) { FFilters->SetDistinctFilter(fieldName); }
void TNodeSet::ResetDistinctFilter() { FFilters->ResetDistinctFilter(); }

const OXNClass* TNodeSet::ClassFilter() const { return FFilters->ClassFilter(); }
bool TNodeSet::ClassFilterDescendants() const { return FFilters->ClassFilterDescendants(); }
bool TNodeSet::Filtered() const { return FFilters->Filtered(); }
const std::string& TNodeSet::ContentFilter() const { return FFilters->ContentFilter(); }
bool TNodeSet::FilterCaseInsensitive() const { return FFilters->FilterCaseInsensitive(); }
const TExprParser* TNodeSet::FilterParser() const { return FFilters->FilterParser(); }
bool TNodeSet::ParentFiltered() const { return FFilters->ParentFiltered(); }
const TGUID& TNodeSet::ParentFilter() const { return FFilters->ParentFilter(); }
bool TNodeSet::FastStringFiltered() const { return FFilters->FastStringFilter(1).Filtered; }
bool TNodeSet::FastStringFiltered2() const { return FFilters->FastStringFilter(2).Filtered; }
bool TNodeSet::FastStringFiltered3() const { return FFilters->FastStringFilter(3).Filtered; }
bool TNodeSet::EnumFiltered() const { return FFilters->EnumFilter(1).Filtered; }
bool TNodeSet::EnumFiltered2() const { return FFilters->EnumFilter(2).Filtered; }
bool TNodeSet::NodeRefFiltered() const { return FFilters->NodeRefFiltered(); }
bool TNodeSet::BooleanFiltered() const { return FFilters->BooleanFiltered(); }
bool TNodeSet::MasterDetailFiltered() const { return FFilters->MasterDetailFiltered(); }
TNodeSet* TNodeSet::MasterDetailMasterNodeSet() const { return FFilters->MasterDetailMasterNodeSet(); }
bool TNodeSet::DistinctFiltered() const { return FFilters->DistinctFiltered(); }
const std::string& TNodeSet::DistinctFilterFieldName() const { return FFilters->DistinctFilterFieldName(); }
bool TNodeSet::CountFiltered() const { return FFilters->CountFiltered(); }
int TNodeSet::CountFilter() const { return FFilters->CountFilter(); }

}  // namespace kv
