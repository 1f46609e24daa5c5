// TNodeSetMasterDetail: a node set's place among master and detail sets - the master it follows, the
// detail sets that follow it, and what a detail loads when the master's current node changes (the detail
// class, the levels, a relative path). Owned by its TNodeSet, whose callers reach it through
// TNodeSet::MasterDetail(). A detail set with a master-detail filter (NodeSetFilters.h) refilters instead of
// reloading.
#pragma once

#include <string>
#include <vector>

namespace kv {

class OXNClass;
class TNodeSet;

// A set follows one master; the master's list and the detail's master always agree. Destroying either
// side detaches both (DetachDetailsAndMaster). GUI thread only.
class TNodeSetMasterDetail {
 public:
  // NodeSet: the owner.
  explicit TNodeSetMasterDetail(TNodeSet& nodeSet);
  ~TNodeSetMasterDetail();
  TNodeSetMasterDetail(const TNodeSetMasterDetail&) = delete;
  TNodeSetMasterDetail& operator=(const TNodeSetMasterDetail&) = delete;

  // Registers the owner as a detail of the master and stores what it loads.
  void SetMaster(TNodeSet* masterNodeSet, const OXNClass* detailClass, int loadLevels,
                 const std::string& relativeDetailPath = {});
  void RemoveMaster();
  TNodeSet* MasterNodeSet() const { return FMasterNodeSet; }
  // Adds a detail (not when listed; a detail leaves its previous master first) / removes one.
  void AddDetailNodeSet(TNodeSet* nodeSet);
  void RemoveDetailNodeSet(TNodeSet* nodeSet);
  // From the last detail to the first: a detail with a master-detail filter resets it, any other leaves.
  void RemoveAllDetailNodeSets();
  const std::vector<TNodeSet*>& DetailNodeSets() const { return FDetailNodeSets; }
  // Every detail hears that the owner's current node changed.
  void SendNodeChangeToDetailNodeSets();
  // The owner's master changed its current node: refilter, or reload the children of the new one.
  void MasterNodeChanged();
  // The owner is being destroyed.
  void DetachDetailsAndMaster();

 private:
  TNodeSet& FSet;
  TNodeSet* FMasterNodeSet = nullptr;
  std::vector<TNodeSet*> FDetailNodeSets;
  const OXNClass* FDetailClass = nullptr;
  int FDetailLoadLevels = 1;
  std::string FRelativeDetailPath;
};

}  // namespace kv
