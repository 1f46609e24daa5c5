// Master and detail node sets (NodeSetMasterDetail.h): the two-sided registration and what a detail does
// when its master's current node changes.
#include "nodesets/NodeSetMasterDetail.h"

#include <algorithm>

#include "engine/Node.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"

namespace kv {

TNodeSetMasterDetail::TNodeSetMasterDetail(TNodeSet& nodeSet) : FSet(nodeSet) {}

TNodeSetMasterDetail::~TNodeSetMasterDetail() = default;

void TNodeSetMasterDetail::SetMaster(TNodeSet* masterNodeSet, const OXNClass* detailClass, int loadLevels,
                                     const std::string& relativeDetailPath) {
  if (masterNodeSet) masterNodeSet->MasterDetail().AddDetailNodeSet(&FSet);
  FDetailClass = detailClass;
  FDetailLoadLevels = loadLevels;
  FRelativeDetailPath = relativeDetailPath;
}

void TNodeSetMasterDetail::RemoveMaster() {
  if (FMasterNodeSet) FMasterNodeSet->MasterDetail().RemoveDetailNodeSet(&FSet);
}

void TNodeSetMasterDetail::AddDetailNodeSet(TNodeSet* nodeSet) {
  if (!nodeSet || std::find(FDetailNodeSets.begin(), FDetailNodeSets.end(), nodeSet) != FDetailNodeSets.end())
    return;
  // A set follows one master: leaving the previous one keeps its list free of a dangling entry.
  TNodeSetMasterDetail& detail = nodeSet->MasterDetail();
  if (detail.FMasterNodeSet && detail.FMasterNodeSet != &FSet)
    detail.FMasterNodeSet->MasterDetail().RemoveDetailNodeSet(nodeSet);
  FDetailNodeSets.push_back(nodeSet);
  detail.FMasterNodeSet = &FSet;
}

void TNodeSetMasterDetail::RemoveDetailNodeSet(TNodeSet* nodeSet) {
  auto it = std::find(FDetailNodeSets.begin(), FDetailNodeSets.end(), nodeSet);
  if (it == FDetailNodeSets.end()) return;
  FDetailNodeSets.erase(it);
  nodeSet->MasterDetail().FMasterNodeSet = nullptr;
}

void TNodeSetMasterDetail::RemoveAllDetailNodeSets() {
  while (!FDetailNodeSets.empty()) {
    TNodeSet* detail = FDetailNodeSets.back();
    if (detail->Filters().MasterDetailFiltered()) detail->Filters().ResetMasterDetailFilter();
    // Whatever the filter left registered goes as well.
    RemoveDetailNodeSet(detail);
  }
}

void TNodeSetMasterDetail::SendNodeChangeToDetailNodeSets() {
  // A detail may leave the list while it reloads: walk a copy.
  const std::vector<TNodeSet*> details = FDetailNodeSets;
  for (TNodeSet* detail : details)
    if (std::find(FDetailNodeSets.begin(), FDetailNodeSets.end(), detail) != FDetailNodeSets.end())
      detail->MasterDetail().MasterNodeChanged();
}

void TNodeSetMasterDetail::MasterNodeChanged() {
  if (FSet.Filters().MasterDetailFiltered()) {
    FSet.ApplyFilters();
    return;
  }
  FSet.ReleaseAll();
  TNode* parent = FMasterNodeSet ? FMasterNodeSet->CurrentNode() : nullptr;
  if (!parent) return;
  if (!FRelativeDetailPath.empty())
    FSet.AddChildren(parent, FRelativeDetailPath, FDetailLoadLevels, FDetailClass, true);
  else
    FSet.AddChildren(parent->ID(), FDetailLoadLevels, FDetailClass, true, true);
}

void TNodeSetMasterDetail::DetachDetailsAndMaster() {
  RemoveAllDetailNodeSets();
  RemoveMaster();
}

}  // namespace kv
