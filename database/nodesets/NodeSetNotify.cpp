// The node set's change notices: the pending lists that loading, filtering and editing fill, the flush that
// hands them to data links, observers, data-chain consumers and the workspace in one go, the observer and
// data-chain registries, and the entry points through which the tree tells the set what changed in the
// database (nodes added, updated, deleted, moved).
//
// Pending lists: an ID stands at most once in each. A node that becomes visible and leaves again before a
// flush is not announced; one that leaves and comes back is announced as updated.
#include <algorithm>

#include "engine/OXNExcept.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"

namespace kv {

// ---- pending lists ------------------------------------------------------------------------------------------------

bool TPendingIDs::Add(const TGUID& id) {
  if (!FIndex.insert(id)) return false;
  FItems.push_back(id);
  return true;
}

bool TPendingIDs::Remove(const TGUID& id) {
  if (FIndex.erase(id) == 0) return false;
  std::erase(FItems, id);
  return true;
}

void TPendingIDs::Reserve(size_t count) {
  FItems.reserve(FItems.size() + count);
  FIndex.reserve(FIndex.size() + count);
}

std::vector<TGUID> TPendingIDs::Take() {
  std::vector<TGUID> items = std::move(FItems);
  FItems.clear();
  FIndex.clear();
  return items;
}

void TPendingIDs::Clear() {
  FItems.clear();
  FIndex.clear();
}

void TNodeSet::RecordAdded(TNode* node) {
  const TGUID& id = node->ID();
  FDLDeletedNodesNotAfterUpdate.Remove(id);
  if (FDLDeletedNodes.Remove(id)) FDLUpdatedNodes.Add(id);
  else FDLAddedNodes.Add(id);
}

void TNodeSet::RecordDeleted(TNode* node) {
  const TGUID& id = node->ID();
  if (FDLAddedNodes.Remove(id)) return;
  FDLUpdatedNodes.Remove(id);
  FDLDeletedNodes.Add(id);
}

// Follows RecordDeleted for a node let go; nothing when that cancelled a pending addition.
void TNodeSet::RecordDeletedNotAfterUpdate(TNode* node) {
  if (FDLDeletedNodes.Contains(node->ID())) FDLDeletedNodesNotAfterUpdate.Add(node->ID());
}

void TNodeSet::RecordUpdated(TNode* node) {
  const TGUID& id = node->ID();
  if (FDLAddedNodes.Contains(id) || FDLDeletedNodes.Contains(id)) return;
  FDLUpdatedNodes.Add(id);
}

void TNodeSet::HideNode(TNode* node, bool letGo) {
  if (letGo) {
    NodeDeleted(node);
    return;
  }
  if (FVisible.erase(node) == 0) return;
  std::erase(FNodes, node);
  RecordDeleted(node);
  IndexRemove(node);
}

// The one-node test after a change (FieldName when known): a node marked deleted is never visible.
void TNodeSet::RetestAfterChange(TNode* node, const std::string& fieldName) {
  if (node->Deleted()) HideNode(node, false);
  else UpdateNodeVisibility(node, fieldName);
}

bool TNodeSet::IsIDVisible(const TGUID& id) {
  TNode* held = FAllNodes->GetNode(id);
  if (!held) throw OXNException("TNodeSet.IsVisible: obiekt nie istnieje.");
  return FVisible.count(held) != 0;
}

void TNodeSet::SetAutoFlush(bool value) { FAutoFlush = value; }

// While another index than the node order is current and disabled, changes are dropped: enabling the
// indexes rebuilds them and refreshes every receiver at once.
bool TNodeSet::CurrentIndexEnabled() const { return !FCurIndex || FCurIndex->Enabled(); }

// ---- the flush ----------------------------------------------------------------------------------------------------

void TNodeSet::FlushChanges() { SendPendingChanges(false); }

void TNodeSet::SendPendingChanges(bool force) {
  if (FDestroying) return;
  const std::vector<TGUID> added = FDLAddedNodes.Take();
  const std::vector<TGUID> updated = FDLUpdatedNodes.Take();
  const std::vector<TGUID> deleted = FDLDeletedNodes.Take();
  const std::vector<TGUID> letGo = FDLDeletedNodesNotAfterUpdate.Take();
  if (!(force || FAutoFlush) || !CurrentIndexEnabled()) return;
  // A forced flush goes out even with nothing pending (observers use it to refresh); a plain one with
  // nothing pending saves every receiver an empty call.
  if (!force && added.empty() && updated.empty() && deleted.empty() && letGo.empty()) return;
  SendUpdatesToDataLinks(added, updated, deleted);
  SendUpdatedNodesToObservers(added, updated, deleted);
  if (IsDataChainProducer()) {
    BeforeNodeSetDataChange(letGo, true);
    AfterNodeSetDataChange(added);
    AfterNodeSetDataChange(updated);
  }
  if (FOwnsSubSpaces && FWorkSpace) {
    if (!deleted.empty()) WorkSpaceFreeNodeWorkspaces(deleted);
    if (!added.empty()) WorkSpaceCalcNewNodes(added, false);
  }
}

void TNodeSet::SendUpdatedNodesToObservers(const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                                           const std::vector<TGUID>& deleted) {
  // A receiver may unregister itself (or another) while it is told: each is reached only while registered.
  for (const TObserverEntry& entry : FObservers.Items()) {
    if (FindObserver(entry.Observer) < 0) continue;
    entry.Observer->NodesUpdated(this, entry.Data, added, updated, deleted);
    const TGUID* observed = entry.Observer->ObservedNodeID();
    if (!observed || observed->IsEmpty()) continue;
    if (std::find(updated.begin(), updated.end(), *observed) != updated.end()) entry.Observer->ObservedNodeUpdated();
    if (std::find(deleted.begin(), deleted.end(), *observed) != deleted.end()) entry.Observer->ObservedNodeDeleted();
  }
}

void TNodeSet::SendNodeSetRefreshToObservers(TRefreshReason reason) {
  if (FDestroying) return;
  for (const TObserverEntry& entry : FObservers.Items())
    if (FindObserver(entry.Observer) >= 0) entry.Observer->NodeSetRefreshed(this, entry.Data, reason);
}

// The content-change notice is the caller's (a refilter sends it, an index rebuild does not).
void TNodeSet::SendRefresh(TRefreshReason reason) { SendRefreshToDataLinks(reason); }

// The data-link notices (SendRefreshToDataLinks, SendUpdatesToDataLinks, SendFieldUpdateToDataLinks,
// SetReadOnlyInDatalinks) are in NodeSetDataLinks.cpp.

// ---- the workspace: its notices go out here once workspaces exist (a set has none until then) -------------------

void TNodeSet::WorkSpaceBeforeChange(const std::vector<TGUID>& /*ids*/) {}
void TNodeSet::WorkSpaceAfterChange(const std::vector<TGUID>& /*ids*/) {}
void TNodeSet::WorkSpaceReCalc() {}
void TNodeSet::WorkSpaceCalcNewNodes(const std::vector<TGUID>& /*ids*/, bool /*fromApply*/) {}
void TNodeSet::WorkSpaceFreeNodeWorkspaces(const std::vector<TGUID>& /*ids*/) {}

// ---- data-chain notices ---------------------------------------------------------------------------------------------

bool TNodeSet::IsDataChainProducer() { return !FDataChainConsumers.Empty() || FWorkSpace != nullptr; }

void TNodeSet::BeforeDataChainChange(const std::vector<TGUID>& ids) {
  if (IsDataChainProducer()) BeforeNodeSetDataChange(ids, false);
}

void TNodeSet::BeforeNodeSetDataChange(const std::vector<TGUID>& changingNodes, bool doNotCheckVisibility) {
  if (changingNodes.empty()) return;
  std::vector<TGUID> ids;
  if (doNotCheckVisibility) {
    ids = changingNodes;
  } else {
    for (const TGUID& id : changingNodes)
      if (TNode* held = FAllNodes->GetNode(id); held && FVisible.count(held)) ids.push_back(id);
  }
  if (ids.empty()) return;
  for (const TNodeSetInfo& consumer : FDataChainConsumers.Items()) consumer.NodeSet->BeforeDataChainProducerChange(this, ids);
  WorkSpaceBeforeChange(ids);
}

void TNodeSet::AfterNodeSetDataChange(const std::vector<TGUID>& changedNodes) {
  if (changedNodes.empty()) return;
  std::vector<TGUID> ids;
  for (const TGUID& id : changedNodes)
    if (IsIDVisible(id)) ids.push_back(id);
  if (ids.empty()) return;
  for (const TNodeSetInfo& consumer : FDataChainConsumers.Items()) consumer.NodeSet->AfterDataChainProducerChange(this, ids);
  WorkSpaceAfterChange(ids);
}

void TNodeSet::BeforeNodeChange(const TGUID& id) {
  if (!IsIDVisible(id)) return;
  const std::vector<TGUID> ids = {id};
  for (const TNodeSetInfo& consumer : FDataChainConsumers.Items()) consumer.NodeSet->BeforeDataChainProducerChange(this, ids);
  WorkSpaceBeforeChange(ids);
}

void TNodeSet::AfterNodeChange(const TGUID& id) {
  if (!IsIDVisible(id)) return;
  const std::vector<TGUID> ids = {id};
  for (const TNodeSetInfo& consumer : FDataChainConsumers.Items()) consumer.NodeSet->AfterDataChainProducerChange(this, ids);
  WorkSpaceAfterChange(ids);
}

void TNodeSet::AfterContentChange() {
  if (!IsDataChainProducer() || FDoNotSendWorkSpaceNotifications) return;
  for (const TNodeSetInfo& consumer : FDataChainConsumers.Items()) consumer.NodeSet->ReCalc();
  if (FOwnsSubSpaces && FWorkSpace) WorkSpaceCalcNewNodes({}, false);
  if (FWorkSpace) WorkSpaceReCalc();
}

// A consumer's answers to its producers; a set that computes from others overrides them.
void TNodeSet::BeforeDataChainProducerChange(TNodeSet* /*producer*/, const std::vector<TGUID>& /*ids*/) {}
void TNodeSet::AfterDataChainProducerChange(TNodeSet* /*producer*/, const std::vector<TGUID>& /*ids*/) {}
void TNodeSet::ReCalc() {}

// ---- observers ------------------------------------------------------------------------------------------------------

TRegistration TNodeSet::AddObserver(IObserver* observer, void* data) {
  const int index = FindObserver(observer);
  if (index >= 0) return FObservers.Renew(static_cast<size_t>(index), TObserverEntry{observer, data});
  return FObservers.Add(TObserverEntry{observer, data});
}

void TNodeSet::RemoveObserver(int index) {
  if (index < 0 || index >= ObserverCount()) throw OXNException("TNodeSet.RemoveObserver: indeks poza zakresem.");
  FObservers.Erase(static_cast<size_t>(index));
}

void TNodeSet::RemoveObserver(IObserver* observer) {
  const int index = FindObserver(observer);
  if (index < 0) throw OXNException("TNodeSet.RemoveObserver: Observer not found.");
  FObservers.Erase(static_cast<size_t>(index));
}

int TNodeSet::FindObserver(IObserver* observer) const {
  return FObservers.FindIf([observer](const TObserverEntry& e) { return e.Observer == observer; });
}

int TNodeSet::FindObserverByData(void* data) const {
  return FObservers.FindIf([data](const TObserverEntry& e) { return e.Data == data; });
}

IObserver* TNodeSet::GetObserver(int index) const {
  if (index < 0 || index >= ObserverCount()) throw OXNException("TNodeSet.GetObserver: indeks poza zakresem.");
  return FObservers.At(static_cast<size_t>(index)).Observer;
}

void* TNodeSet::GetObserverData(int index) const {
  if (index < 0 || index >= ObserverCount()) throw OXNException("TNodeSet.GetObserverData: indeks poza zakresem.");
  return FObservers.At(static_cast<size_t>(index)).Data;
}

// ---- data-chain registries ------------------------------------------------------------------------------------------

namespace {

int FindInfo(const TRegistry<TNodeSetInfo>& list, const TNodeSet* nodeSet) {
  return list.FindIf([nodeSet](const TNodeSetInfo& info) { return info.NodeSet == nodeSet; });
}

int FindInfo(const TRegistry<TNodeSetInfo>& list, const std::string& name) {
  return list.FindIf([&name](const TNodeSetInfo& info) { return info.Name == name; });
}

TNodeSet* InfoAt(const TRegistry<TNodeSetInfo>& list, int index, const char* text) {
  if (index < 0 || index >= static_cast<int>(list.Size())) throw OXNException(text);
  return list.At(static_cast<size_t>(index)).NodeSet;
}

void EraseAt(TRegistry<TNodeSetInfo>& list, int index, const char* text) {
  if (index < 0 || index >= static_cast<int>(list.Size())) throw OXNException(text);
  list.Erase(static_cast<size_t>(index));
}

constexpr const char* kConsumerIndex = "TNodeSet.GetDataChainConsumer: indeks poza zakresem.";
constexpr const char* kConsumerName = "TNodeSet.GetDataChainConsumer: DataChainConsumer not found.";
constexpr const char* kProducerIndex = "TNodeSet.GetDataChainProducer: indeks poza zakresem.";
constexpr const char* kProducerName = "TNodeSet.GetDataChainProducer: DataChainProducer not found.";
constexpr const char* kRemoveConsumerIndex = "TNodeSet.RemoveDataChainConsumer: indeks poza zakresem.";
constexpr const char* kRemoveConsumerMissing = "TNodeSet.RemoveDataChainConsumer: DataChainConsumer not found.";
constexpr const char* kRemoveProducerIndex = "TNodeSet.RemoveDataChainProducer: indeks poza zakresem.";
constexpr const char* kRemoveProducerMissing = "TNodeSet.RemoveDataChainProducer: DataChainProducer not found.";

}  // namespace

TRegistration TNodeSet::AddDataChainConsumer(TNodeSet* nodeSet, const std::string& nodeSetName) {
  return FDataChainConsumers.Add(TNodeSetInfo{nodeSet, nodeSetName});
}

TRegistration TNodeSet::AddDataChainProducer(TNodeSet* nodeSet, const std::string& nodeSetName) {
  return FDataChainProducers.Add(TNodeSetInfo{nodeSet, nodeSetName});
}

TNodeSet* TNodeSet::GetDataChainConsumer(int index) const { return InfoAt(FDataChainConsumers, index, kConsumerIndex); }

TNodeSet* TNodeSet::GetDataChainConsumer(const std::string& name) const {
  const int index = FindInfo(FDataChainConsumers, name);
  if (index < 0) throw OXNException(kConsumerName);
  return FDataChainConsumers.At(static_cast<size_t>(index)).NodeSet;
}

TNodeSet* TNodeSet::GetDataChainProducer(int index) const { return InfoAt(FDataChainProducers, index, kProducerIndex); }

TNodeSet* TNodeSet::GetDataChainProducer(const std::string& name) const {
  const int index = FindInfo(FDataChainProducers, name);
  if (index < 0) throw OXNException(kProducerName);
  return FDataChainProducers.At(static_cast<size_t>(index)).NodeSet;
}

void TNodeSet::RemoveDataChainConsumer(int index) { EraseAt(FDataChainConsumers, index, kRemoveConsumerIndex); }

void TNodeSet::RemoveDataChainConsumer(const std::string& name) {
  const int index = FindInfo(FDataChainConsumers, name);
  if (index < 0) throw OXNException(kRemoveConsumerMissing);
  FDataChainConsumers.Erase(static_cast<size_t>(index));
}

void TNodeSet::RemoveDataChainConsumer(TNodeSet* nodeSet) {
  const int index = FindInfo(FDataChainConsumers, nodeSet);
  if (index < 0) throw OXNException(kRemoveConsumerMissing);
  FDataChainConsumers.Erase(static_cast<size_t>(index));
}

void TNodeSet::RemoveDataChainProducer(int index) { EraseAt(FDataChainProducers, index, kRemoveProducerIndex); }

void TNodeSet::RemoveDataChainProducer(const std::string& name) {
  const int index = FindInfo(FDataChainProducers, name);
  if (index < 0) throw OXNException(kRemoveProducerMissing);
  FDataChainProducers.Erase(static_cast<size_t>(index));
}

void TNodeSet::RemoveDataChainProducer(TNodeSet* nodeSet) {
  const int index = FindInfo(FDataChainProducers, nodeSet);
  if (index < 0) throw OXNException(kRemoveProducerMissing);
  FDataChainProducers.Erase(static_cast<size_t>(index));
}

int TNodeSet::FindDataChainConsumer(const TNodeSet* nodeSet) const { return FindInfo(FDataChainConsumers, nodeSet); }
int TNodeSet::FindDataChainConsumer(const std::string& name) const { return FindInfo(FDataChainConsumers, name); }
int TNodeSet::FindDataChainProducer(const TNodeSet* nodeSet) const { return FindInfo(FDataChainProducers, nodeSet); }
int TNodeSet::FindDataChainProducer(const std::string& name) const { return FindInfo(FDataChainProducers, name); }

// A partner outliving this set must not call it: this set leaves both registries of each partner - of its
// own partners, and of every set of its tree (one that registered it without being registered here).
void TNodeSet::DetachDataChains() {
  auto isThis = [this](const TNodeSetInfo& info) { return info.NodeSet == this; };
  auto leave = [&](TNodeSet* partner) {
    if (partner == this) return;
    partner->FDataChainProducers.EraseIf(isThis);
    partner->FDataChainConsumers.EraseIf(isThis);
  };
  for (const TNodeSetInfo& consumer : FDataChainConsumers.Items()) leave(consumer.NodeSet);
  for (const TNodeSetInfo& producer : FDataChainProducers.Items()) leave(producer.NodeSet);
  if (FTree)
    for (int i = 0; i < FTree->NodeSetsCount(); ++i) leave(FTree->GetNodeSet(i));
  FDataChainConsumers.Clear();
  FDataChainProducers.Clear();
}

// ---- what the tree tells every set ----------------------------------------------------------------------------------

void TNodeSet::NodesAdded(const std::vector<TGUID>& ids, bool fromThisSet, bool loadChildren) {
  if (fromThisSet) {
    if (FOwnsSubSpaces && FWorkSpace && !FDLAddedNodes.Empty()) WorkSpaceCalcNewNodes(ids, true);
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
  FDLUpdatedNodes.Reserve(held.size());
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
