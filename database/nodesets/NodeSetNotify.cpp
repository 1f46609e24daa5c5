// The node set's side of its change notices: the pending lists filled by node, the flush, the notices the
// set forwards to its notifier (NodeSetNotifier.h), the refresh, and the entry points through which the tree
// tells the set what changed in the database (nodes added, updated, deleted; moved and new nodes are
// automatic synchronisation's, NodeSetSync.cpp).
#include <algorithm>

#include "engine/Node.h"
#include "engine/OXNExcept.h"
#include "nodesets/DBTree.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetNotifier.h"

namespace kv {

// ---- the flush ------------------------------------------------------------------------------

void TNodeSet::FlushChanges() { FNotifier->SendPendingChanges(false); }

void TNodeSet::SendPendingChanges(bool force) { FNotifier->SendPendingChanges(force); }

// While another index than the node order is current and disabled, changes are dropped: enabling the
// indexes rebuilds them and refreshes every receiver at once.
bool TNodeSet::CurrentIndexEnabled() const { return !FCurIndex || FCurIndex->Enabled(); }

// The content-change notice is the caller's (a refilter sends it, an index rebuild does not).
void TNodeSet::SendRefresh(TRefreshReason reason) { SendRefreshToDataLinks(reason); }

// ---- the notifier's calls -------------------------------------------------------------------------------------

void TNodeSet::SendUpdatedNodesToObservers(const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                                           const std::vector<TGUID>& deleted) {
  FNotifier->SendUpdatedNodesToObservers(added, updated, deleted);
}
void TNodeSet::SendNodeSetRefreshToObservers(TRefreshReason reason) { FNotifier->SendNodeSetRefreshToObservers(reason); }
IWorkSpace* TNodeSet::WorkSpace() const { return FNotifier->WorkSpace(); }

void TNodeSet::SetWorkSpace(IWorkSpace* workSpace, bool cloneAllNodes, bool ownsSubWorkSpaces) {
  FNotifier->SetWorkSpace(workSpace, ownsSubWorkSpaces);
  FCloneAllNodes = cloneAllNodes || ownsSubWorkSpaces;
}
bool TNodeSet::OwnsSubWorkSpaces() const { return FNotifier->OwnsSubSpaces(); }

TRegistration TNodeSet::AddObserver(IObserver* observer, void* data) { return FNotifier->AddObserver(observer, data); }
void TNodeSet::RemoveObserver(int index) { FNotifier->RemoveObserver(index); }
void TNodeSet::RemoveObserver(IObserver* observer) { FNotifier->RemoveObserver(observer); }
int TNodeSet::FindObserver(IObserver* observer) const { return FNotifier->FindObserver(observer); }
int TNodeSet::FindObserverByData(void* data) const { return FNotifier->FindObserverByData(data); }
IObserver* TNodeSet::GetObserver(int index) const { return FNotifier->GetObserver(index); }
void* TNodeSet::GetObserverData(int index) const { return FNotifier->GetObserverData(index); }
int TNodeSet::ObserverCount() const { return FNotifier->ObserverCount(); }

bool TNodeSet::IsDataChainProducer() { return FNotifier->IsDataChainProducer(); }
bool TNodeSet::IsDataChainConsumer() const { return FNotifier->IsDataChainConsumer(); }
void TNodeSet::BeforeNodeSetDataChange(const std::vector<TGUID>& changingNodes, bool doNotCheckVisibility) {
  FNotifier->BeforeNodeSetDataChange(changingNodes, doNotCheckVisibility);
}
void TNodeSet::AfterNodeSetDataChange(const std::vector<TGUID>& changedNodes) {
  FNotifier->AfterNodeSetDataChange(changedNodes);
}
void TNodeSet::BeforeNodeChange(const TGUID& id) { FNotifier->BeforeNodeChange(id); }
void TNodeSet::AfterNodeChange(const TGUID& id) { FNotifier->AfterNodeChange(id); }

TRegistration TNodeSet::AddDataChainConsumer(TNodeSet* nodeSet, const std::string& nodeSetName) {
  return FNotifier->AddDataChainConsumer(nodeSet, nodeSetName);
}
TRegistration TNodeSet::AddDataChainProducer(TNodeSet* nodeSet, const std::string& nodeSetName) {
  return FNotifier->AddDataChainProducer(nodeSet, nodeSetName);
}
TNodeSet* TNodeSet::GetDataChainConsumer(int index) const { return FNotifier->GetDataChainConsumer(index); }
TNodeSet* TNodeSet::GetDataChainConsumer(const std::string& name) const { return FNotifier->GetDataChainConsumer(name); }
TNodeSet* TNodeSet::GetDataChainProducer(int index) const { return FNotifier->GetDataChainProducer(index); }
TNodeSet* TNodeSet::GetDataChainProducer(const std::string& name) const { return FNotifier->GetDataChainProducer(name); }
void TNodeSet::RemoveDataChainConsumer(int index) { FNotifier->RemoveDataChainConsumer(index); }
void TNodeSet::RemoveDataChainConsumer(const std::string& name) { FNotifier->RemoveDataChainConsumer(name); }
void TNodeSet::RemoveDataChainConsumer(TNodeSet* nodeSet) { FNotifier->RemoveDataChainConsumer(nodeSet); }
void TNodeSet::RemoveDataChainProducer(int index) { FNotifier->RemoveDataChainProducer(index); }
void TNodeSet::RemoveDataChainProducer(const std::string& name) { FNotifier->RemoveDataChainProducer(name); }
void TNodeSet::RemoveDataChainProducer(TNodeSet* nodeSet) { FNotifier->RemoveDataChainProducer(nodeSet); }
int TNodeSet::FindDataChainConsumer(const TNodeSet* nodeSet) const { return FNotifier->FindDataChainConsumer(nodeSet); }
int TNodeSet::FindDataChainConsumer(const std::string& name) const { return FNotifier->FindDataChainConsumer(name); }
int TNodeSet::FindDataChainProducer(const TNodeSet* nodeSet) const { return FNotifier->FindDataChainProducer(nodeSet); }
int TNodeSet::FindDataChainProducer(const std::string& name) const { return FNotifier->FindDataChainProducer(name); }
int TNodeSet::DataChainConsumerCount() const { return FNotifier->DataChainConsumerCount(); }
int TNodeSet::DataChainProducerCount() const { return FNotifier->DataChainProducerCount(); }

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
  held.reserve(ids.size());
  bool clones = false;
  for (const TGUID& id : ids)
    if (TNode* node = FAllNodes->GetNode(id)) {
      held.push_back(node);
      clones = clones || node->IsClone();
    }
  if (held.empty()) return;
  // Every clone takes the new content before any node is retested: a retest may compare with the others.
  if (clones) {
    for (TNode* node : held) {
      if (!node->IsClone()) continue;
      TNode* cached = FTree->GetNode(node->ID(), false, true);
      if (cached && cached != node) CopyNodeContent(cached, node);
    }
  }
  FNotifier->ReserveUpdated(held.size());
  const std::string noField;
  for (TNode* node : held) {
    // Every visible node is held: while the set shows all it holds, a held node is visible without a probe.
    if (!node->Deleted() && FVisible.size() == static_cast<size_t>(FAllNodes->Count()))
      UpdateNodeVisibility(node, true, noField, false);
    else
      RetestAfterChange(node);
  }
  SendPendingChanges(true);
}

std::vector<std::unique_ptr<TNode>> TNodeSet::NodesDeleted(const std::vector<TGUID>& ids, bool keepObjects) {
  std::vector<TNode*> held;
  for (const TGUID& id : ids)
    if (TNode* node = FAllNodes->GetNode(id)) held.push_back(node);
  if (held.empty()) return {};
  for (TNode* node : held) HideNode(node, true);
  SendPendingChanges(true);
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
