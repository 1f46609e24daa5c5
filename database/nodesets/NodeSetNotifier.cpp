// The node set's change notifier (NodeSetNotifier.h): the pending lists, the flush, the observer, lock,
// edit and data-chain registries and their notices, and the workspace notices.
#include "nodesets/NodeSetNotifier.h"

#include <algorithm>

#include "engine/OXNExcept.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "nodesets/WorkSpaceHost.h"

namespace kv {

// ---- pending lists ------------------------------------------------------------------------------------------------

TFlatSet<TGUID>& TPendingIDs::Index() const {
  // The look-up set is rebuilt from the items only when a change has marked it stale, so appending
  // stays cheap until a look-up needs it.
  if (!FIndexed) {
    FIndex.clear();
    FIndex.reserve(FItems.size());
    for (const TGUID& id : FItems) FIndex.insert(id);
    FIndexed = true;
  }
  return FIndex;
}

bool TPendingIDs::Remove(const TGUID& id) {
  // Returns false when the ID is not pending; the index is checked first, so a miss costs no scan
  // of the vector.
  if (FItems.empty() || Index().erase(id) == 0) return false;
  std::erase(FItems, id);
  return true;
}

void TPendingIDs::Reserve(size_t count) {
  FItems.reserve(FItems.size() + count);
  // Room is reserved in the index only when it is current, since a stale one is rebuilt with its
  // own reserve.
  if (FIndexed) FIndex.reserve(FIndex.size() + count);
}

void TPendingIDs::AssignDistinct(std::vector<TGUID> ids) {
  FIndex.clear();
  FItems = std::move(ids);
  // The caller must pass distinct IDs. The index is left stale and built on the first look-up,
  // except that an empty list is already complete.
  FIndexed = FItems.empty();
}

std::vector<TGUID> TPendingIDs::Take() {
  std::vector<TGUID> items = std::move(FItems);
  FItems.clear();
  FIndex.clear();
  // The emptied list is valid as indexed, so the next Remove needs no rebuild.
  FIndexed = true;
  return items;
}

void TPendingIDs::GiveBack(std::vector<TGUID>&& items) {
  constexpr size_t kKeptRoom = 64;
  // The taken buffer is reused only if nothing was recorded during the send, its capacity is at
  // most 64 and above the current one. Example: capacity 32 is swapped back, while 128 is dropped
  // so a large buffer is not held on to.
  if (!FItems.empty() || items.capacity() > kKeptRoom || items.capacity() <= FItems.capacity()) return;
  items.clear();
  FItems.swap(items);
}

void TPendingIDs::Clear() {
  FItems.clear();
  FIndex.clear();
  FIndexed = true;
}

TNodeSetNotifier::TNodeSetNotifier(TNodeSet& nodeSet) : FSet(nodeSet) {}

TNodeSetNotifier::~TNodeSetNotifier() = default;

void TNodeSetNotifier::RecordUpdatedDistinct(std::vector<TGUID> ids) {
  // With nothing pending, recording each ID as updated makes the list these very IDs.
  if (FDLAddedNodes.Empty() && FDLDeletedNodes.Empty() && FDLUpdatedNodes.Empty()) {
    FDLUpdatedNodes.AssignDistinct(std::move(ids));
    return;
  }
  // With records already pending, each ID goes through RecordUpdated so it is weighed against the
  // other pending lists.
  for (const TGUID& id : ids) RecordUpdated(id);
}

void TNodeSetNotifier::DropPendingItems() {
  FDLAddedNodes.Clear();
  FDLUpdatedNodes.Clear();
  FDLDeletedNodes.Clear();
}

// ---- the flush ----------------------------------------------------------------------------------------------------

void TNodeSetNotifier::SendPendingChanges(bool force) {
  // Nothing is sent while the set is being destroyed.
  if (FSet.Destroying()) return;
  // All four lists are taken before sending, so anything recorded by a receiver during Send goes
  // into fresh lists rather than ones being walked.
  std::vector<TGUID> added = FDLAddedNodes.Take();
  std::vector<TGUID> updated = FDLUpdatedNodes.Take();
  std::vector<TGUID> deleted = FDLDeletedNodes.Take();
  std::vector<TGUID> letGo = FDLDeletedNodesNotAfterUpdate.Take();
  Send(force, added, updated, deleted, letGo);
  FDLAddedNodes.GiveBack(std::move(added));
  FDLUpdatedNodes.GiveBack(std::move(updated));
  FDLDeletedNodes.GiveBack(std::move(deleted));
  FDLDeletedNodesNotAfterUpdate.GiveBack(std::move(letGo));
}

void TNodeSetNotifier::Send(bool force, const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                            const std::vector<TGUID>& deleted, const std::vector<TGUID>& letGo) {
  // Sends nothing unless forced or auto flush is on, and nothing while the current index is
  // disabled.
  if (!(force || FAutoFlush) || !FSet.CurrentIndexEnabled()) return;
  // A forced flush goes out even with nothing pending (observers use it to refresh); a plain one with
  // nothing pending saves every receiver an empty call.
  if (!force && added.empty() && updated.empty() && deleted.empty() && letGo.empty()) return;
  // Order: data links, then observers, then data-chain consumers, then the workspace.
  FSet.SendUpdatesToDataLinks(added, updated, deleted);
  SendUpdatedNodesToObservers(added, updated, deleted);
  if (IsDataChainProducer()) {
    // The let-go IDs are passed without a visibility check; the added and updated IDs are each
    // checked by IsIDVisible.
    BeforeNodeSetDataChange(letGo, true);
    AfterNodeSetDataChange(added);
    AfterNodeSetDataChange(updated);
  }
  if (FOwnsSubSpaces && FWorkSpace) {
    // The sub-workspaces of deleted nodes are freed before those of added nodes are made.
    if (!deleted.empty()) WorkSpaceFreeNodeWorkspaces(deleted);
    if (!added.empty()) WorkSpaceCalcNewNodes(added, false);
  }
}

// ---- observers ------------------------------------------------------------------------------------------------------

TRegistration TNodeSetNotifier::AddObserver(IObserver* observer, void* data) {
  const int index = FindObserver(observer);
  // Adding an observer that is already registered renews its entry with the new data at the same
  // index instead of listing it twice.
  if (index >= 0) return FObservers.Renew(static_cast<size_t>(index), TObserverEntry{observer, data});
  return FObservers.Add(TObserverEntry{observer, data});
}

void TNodeSetNotifier::RemoveObserver(int index) {
  // Unlike the lock and edit registries, removal here throws on a bad index or an unregistered
  // observer.
  if (index < 0 || index >= ObserverCount()) throw OXNException("TNodeSet.RemoveObserver: indeks poza zakresem.");
  FObservers.Erase(static_cast<size_t>(index));
}

void TNodeSetNotifier::RemoveObserver(IObserver* observer) {
  const int index = FindObserver(observer);
  if (index < 0) throw OXNException("TNodeSet.RemoveObserver: Observer not found.");
  FObservers.Erase(static_cast<size_t>(index));
}

int TNodeSetNotifier::FindObserver(IObserver* observer) const {
  return FObservers.FindIf([observer](const TObserverEntry& e) { return e.Observer == observer; });
}

int TNodeSetNotifier::FindObserverByData(void* data) const {
  return FObservers.FindIf([data](const TObserverEntry& e) { return e.Data == data; });
}

IObserver* TNodeSetNotifier::GetObserver(int index) const {
  if (index < 0 || index >= ObserverCount()) throw OXNException("TNodeSet.GetObserver: indeks poza zakresem.");
  return FObservers.At(static_cast<size_t>(index)).Observer;
}

void* TNodeSetNotifier::GetObserverData(int index) const {
  if (index < 0 || index >= ObserverCount()) throw OXNException("TNodeSet.GetObserverData: indeks poza zakresem.");
  return FObservers.At(static_cast<size_t>(index)).Data;
}

void TNodeSetNotifier::SendUpdatedNodesToObservers(const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                                                   const std::vector<TGUID>& deleted) {
  for (const TObserverEntry& entry : FObservers.Items()) {
    // Each entry's registration is checked again before it is called, so an observer no longer
    // registered is not called.
    if (FindObserver(entry.Observer) < 0) continue;
    entry.Observer->NodesUpdated(&FSet, entry.Data, added, updated, deleted);
    const TGUID* observed = entry.Observer->ObservedNodeID();
    if (!observed || observed->IsEmpty()) continue;
    // An observer watching one node also gets the specific notices; a node that is both updated
    // and deleted triggers both.
    if (std::find(updated.begin(), updated.end(), *observed) != updated.end()) entry.Observer->ObservedNodeUpdated();
    if (std::find(deleted.begin(), deleted.end(), *observed) != deleted.end()) entry.Observer->ObservedNodeDeleted();
  }
}

void TNodeSetNotifier::SendNodeSetRefreshToObservers(TRefreshReason reason) {
  // No refresh goes out while the set is being destroyed.
  if (FSet.Destroying()) return;
  for (const TObserverEntry& entry : FObservers.Items())
    if (FindObserver(entry.Observer) >= 0) entry.Observer->NodeSetRefreshed(&FSet, entry.Data, reason);
}

// ---- lock and edit observers ----------------------------------------------------------------------------------------

namespace {
template <class T>
int FindIn(const TRegistry<T*>& registry, const T* observer) {
  // Matching is by pointer identity.
  return registry.FindIf([observer](const T* o) { return o == observer; });
}
}  // namespace

TRegistration TNodeSetNotifier::AddLocksObserver(ILocksObserver* observer) { return FLocksObservers.Add(observer); }

void TNodeSetNotifier::RemoveLocksObserver(ILocksObserver* observer) {
  const int index = FindLocksObserver(observer);
  // Removing an observer that is not registered is silently ignored, as is an out-of-range index
  // below.
  if (index >= 0) RemoveLocksObserver(index);
}

void TNodeSetNotifier::RemoveLocksObserver(int index) {
  if (index >= 0 && index < LocksObserverCount()) FLocksObservers.Erase(static_cast<size_t>(index));
}

int TNodeSetNotifier::FindLocksObserver(ILocksObserver* observer) const { return FindIn(FLocksObservers, observer); }

ILocksObserver* TNodeSetNotifier::GetLocksObserver(int index) const {
  return index >= 0 && index < LocksObserverCount() ? FLocksObservers.At(static_cast<size_t>(index)) : nullptr;
}

void TNodeSetNotifier::HandleLockError(const TGUID& nodeID, TNodeSet* holder, OXNLockFailReason reason,
                                       const std::string& systemName, const std::string& userName) {
  // Each lock observer's registration is rechecked before its call. The observer receives the user
  // name before the system name.
  for (ILocksObserver* observer : FLocksObservers.Items())
    if (FindLocksObserver(observer) >= 0) observer->HandleLockError(nodeID, holder, userName, systemName, reason);
}

void TNodeSetNotifier::NodeLocked(const TGUID& nodeID, bool isLocal, const std::string& userName,
                                  const std::string& systemName, TNodeSet* holder) {
  for (ILocksObserver* observer : FLocksObservers.Items())
    if (FindLocksObserver(observer) >= 0) observer->NodeLocked(nodeID, isLocal, userName, systemName, holder);
}

void TNodeSetNotifier::NodeUnlocked(const TGUID& nodeID, bool wasLocal, const std::string& userName,
                                    const std::string& systemName) {
  for (ILocksObserver* observer : FLocksObservers.Items())
    if (FindLocksObserver(observer) >= 0) observer->NodeUnlocked(nodeID, wasLocal, userName, systemName);
}

TRegistration TNodeSetNotifier::AddEditObserver(IEditObserver* observer) { return FEditObservers.Add(observer); }

void TNodeSetNotifier::RemoveEditObserver(IEditObserver* observer) {
  const int index = FindEditObserver(observer);
  if (index >= 0) RemoveEditObserver(index);
}

void TNodeSetNotifier::RemoveEditObserver(int index) {
  if (index >= 0 && index < EditObserverCount()) FEditObservers.Erase(static_cast<size_t>(index));
}

int TNodeSetNotifier::FindEditObserver(IEditObserver* observer) const { return FindIn(FEditObservers, observer); }

IEditObserver* TNodeSetNotifier::GetEditObserver(int index) const {
  return index >= 0 && index < EditObserverCount() ? FEditObservers.At(static_cast<size_t>(index)) : nullptr;
}

void TNodeSetNotifier::SendBeginEditToEditObservers(const TGUID& id) {
  for (IEditObserver* observer : FEditObservers.Items())
    if (FindEditObserver(observer) >= 0) observer->EditBegun(id);
}

void TNodeSetNotifier::SendEndEditToEditObservers(const TGUID& id, bool canceled) {
  for (IEditObserver* observer : FEditObservers.Items())
    if (FindEditObserver(observer) >= 0) observer->EditEnded(id, canceled);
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
  // Both helpers throw with the caller's text when the index is out of range.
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

TRegistration TNodeSetNotifier::AddDataChainConsumer(TNodeSet* nodeSet, const std::string& nodeSetName) {
  // The pairing is recorded only on this side; no check is made for an existing entry.
  return FDataChainConsumers.Add(TNodeSetInfo{nodeSet, nodeSetName});
}

TRegistration TNodeSetNotifier::AddDataChainProducer(TNodeSet* nodeSet, const std::string& nodeSetName) {
  return FDataChainProducers.Add(TNodeSetInfo{nodeSet, nodeSetName});
}

TNodeSet* TNodeSetNotifier::GetDataChainConsumer(int index) const {
  return InfoAt(FDataChainConsumers, index, kConsumerIndex);
}

TNodeSet* TNodeSetNotifier::GetDataChainConsumer(const std::string& name) const {
  const int index = FindInfo(FDataChainConsumers, name);
  // Look-up by name throws when absent, while the Find methods below return -1.
  if (index < 0) throw OXNException(kConsumerName);
  return FDataChainConsumers.At(static_cast<size_t>(index)).NodeSet;
}

TNodeSet* TNodeSetNotifier::GetDataChainProducer(int index) const {
  return InfoAt(FDataChainProducers, index, kProducerIndex);
}

TNodeSet* TNodeSetNotifier::GetDataChainProducer(const std::string& name) const {
  const int index = FindInfo(FDataChainProducers, name);
  if (index < 0) throw OXNException(kProducerName);
  return FDataChainProducers.At(static_cast<size_t>(index)).NodeSet;
}

void TNodeSetNotifier::RemoveDataChainConsumer(int index) { EraseAt(FDataChainConsumers, index, kRemoveConsumerIndex); }

void TNodeSetNotifier::RemoveDataChainConsumer(const std::string& name) {
  const int index = FindInfo(FDataChainConsumers, name);
  if (index < 0) throw OXNException(kRemoveConsumerMissing);
  FDataChainConsumers.Erase(static_cast<size_t>(index));
}

void TNodeSetNotifier::RemoveDataChainConsumer(TNodeSet* nodeSet) {
  const int index = FindInfo(FDataChainConsumers, nodeSet);
  if (index < 0) throw OXNException(kRemoveConsumerMissing);
  FDataChainConsumers.Erase(static_cast<size_t>(index));
}

void TNodeSetNotifier::RemoveDataChainProducer(int index) { EraseAt(FDataChainProducers, index, kRemoveProducerIndex); }

void TNodeSetNotifier::RemoveDataChainProducer(const std::string& name) {
  const int index = FindInfo(FDataChainProducers, name);
  if (index < 0) throw OXNException(kRemoveProducerMissing);
  FDataChainProducers.Erase(static_cast<size_t>(index));
}

void TNodeSetNotifier::RemoveDataChainProducer(TNodeSet* nodeSet) {
  const int index = FindInfo(FDataChainProducers, nodeSet);
  if (index < 0) throw OXNException(kRemoveProducerMissing);
  FDataChainProducers.Erase(static_cast<size_t>(index));
}

int TNodeSetNotifier::FindDataChainConsumer(const TNodeSet* nodeSet) const {
  return FindInfo(FDataChainConsumers, nodeSet);
}
int TNodeSetNotifier::FindDataChainConsumer(const std::string& name) const { return FindInfo(FDataChainConsumers, name); }
int TNodeSetNotifier::FindDataChainProducer(const TNodeSet* nodeSet) const {
  return FindInfo(FDataChainProducers, nodeSet);
}
int TNodeSetNotifier::FindDataChainProducer(const std::string& name) const { return FindInfo(FDataChainProducers, name); }

void TNodeSetNotifier::DetachDataChains() {
  // Removes this set from the producer and consumer lists of every partner it lists and of every
  // set in its tree, then clears its own lists. The tree pass also reaches sets that name this one
  // without being named back.
  auto isThis = [this](const TNodeSetInfo& info) { return info.NodeSet == &FSet; };
  auto leave = [&](TNodeSet* partner) {
    // Skips this set itself, since its own lists are cleared afterwards.
    if (partner == &FSet) return;
    TNodeSetNotifier& other = partner->Notifier();
    other.FDataChainProducers.EraseIf(isThis);
    other.FDataChainConsumers.EraseIf(isThis);
  };
  for (const TNodeSetInfo& consumer : FDataChainConsumers.Items()) leave(consumer.NodeSet);
  for (const TNodeSetInfo& producer : FDataChainProducers.Items()) leave(producer.NodeSet);
  if (TBaseDBTree* tree = FSet.Tree())
    for (int i = 0; i < tree->NodeSetsCount(); ++i) leave(tree->GetNodeSet(i));
  FDataChainConsumers.Clear();
  FDataChainProducers.Clear();
}

// ---- data-chain notices ---------------------------------------------------------------------------------------------

bool TNodeSetNotifier::IsIDVisible(const TGUID& id) const {
  // An ID the set does not hold at all throws rather than counting as invisible.
  if (!FSet.Exists(id)) throw OXNException("TNodeSet.IsVisible: obiekt nie istnieje.");
  return FSet.IsVisible(id, true);
}

void TNodeSetNotifier::TellConsumersBefore(const std::vector<TGUID>& ids) {
  for (const TNodeSetInfo& consumer : FDataChainConsumers.Items())
    consumer.NodeSet->BeforeDataChainProducerChange(&FSet, ids);
  WorkSpaceBeforeChange(ids);
}

void TNodeSetNotifier::TellConsumersAfter(const std::vector<TGUID>& ids) {
  for (const TNodeSetInfo& consumer : FDataChainConsumers.Items())
    consumer.NodeSet->AfterDataChainProducerChange(&FSet, ids);
  WorkSpaceAfterChange(ids);
}

void TNodeSetNotifier::BeforeDataChainChange(const std::vector<TGUID>& ids) {
  if (IsDataChainProducer()) BeforeNodeSetDataChange(ids, false);
}

void TNodeSetNotifier::BeforeNodeSetDataChange(const std::vector<TGUID>& changingNodes, bool doNotCheckVisibility) {
  // An empty list produces no notice.
  if (changingNodes.empty()) return;
  std::vector<TGUID> ids;
  if (doNotCheckVisibility) {
    // Example: for changing {A, B} with only A visible, consumers hear {A}, while an unchecked
    // call passes both IDs; if nothing is left, nobody is called.
    ids = changingNodes;
  } else {
    for (const TGUID& id : changingNodes)
      if (FSet.GetIfVisible(id)) ids.push_back(id);
  }
  if (ids.empty()) return;
  TellConsumersBefore(ids);
}

void TNodeSetNotifier::AfterNodeSetDataChange(const std::vector<TGUID>& changedNodes) {
  if (changedNodes.empty()) return;
  std::vector<TGUID> ids;
  for (const TGUID& id : changedNodes)
    if (IsIDVisible(id)) ids.push_back(id);
  if (ids.empty()) return;
  TellConsumersAfter(ids);
}

void TNodeSetNotifier::BeforeNodeChange(const TGUID& id) {
  // One visible node produces a one-element notice; an invisible one produces none.
  if (IsIDVisible(id)) TellConsumersBefore({id});
}

void TNodeSetNotifier::AfterNodeChange(const TGUID& id) {
  if (IsIDVisible(id)) TellConsumersAfter({id});
}

void TNodeSetNotifier::AfterContentChange() {
  // Only a producer reacts, and not while workspace notices are suppressed.
  if (!IsDataChainProducer() || FDoNotSendWorkSpaceNotifications) return;
  for (const TNodeSetInfo& consumer : FDataChainConsumers.Items()) consumer.NodeSet->ReCalc();
  // The empty list makes the workspace rebuild the sub-workspaces of every node.
  if (FOwnsSubSpaces && FWorkSpace) WorkSpaceCalcNewNodes({}, false);
  if (FWorkSpace) WorkSpaceReCalc();
}

// ---- the workspace --------------------------------------------------------------------------------------------------
// The notices the workspace receives (nodesets/WorkSpaceHost.h).

void TNodeSetNotifier::NewNodesApplied(const std::vector<TGUID>& ids) {
  // Acts only while added nodes are still pending; the IDs go to the workspace marked as coming
  // from an apply.
  if (FOwnsSubSpaces && FWorkSpace && HasPendingAdded()) WorkSpaceCalcNewNodes(ids, true);
}

void TNodeSetNotifier::FreeSubWorkSpaces() {
  if (FOwnsSubSpaces && FWorkSpace) FWorkSpace->FreeAllNodeWorkspaces(&FSet);
}

void TNodeSetNotifier::WorkSpaceBeforeChange(const std::vector<TGUID>& ids) {
  if (FWorkSpace) FWorkSpace->BeforeDataChainProducerChange(&FSet, ids);
}

void TNodeSetNotifier::WorkSpaceAfterChange(const std::vector<TGUID>& ids) {
  if (FWorkSpace) FWorkSpace->AfterDataChainProducerChange(&FSet, ids);
}

void TNodeSetNotifier::WorkSpaceReCalc() {
  if (FWorkSpace) FWorkSpace->ReCalc(&FSet);
}

// From an apply the IDs are the set's own new nodes, made whatever their visibility; an empty list after a
// refilter makes the sub-workspaces of every node again.
void TNodeSetNotifier::WorkSpaceCalcNewNodes(const std::vector<TGUID>& ids, bool fromApply) {
  if (!FWorkSpace) return;
  // An empty list outside an apply means "all nodes" and takes the rebuild path; an empty list
  // from an apply is passed on as it is.
  if (ids.empty() && !fromApply) {
    FWorkSpace->ReCalcNewNodes(&FSet);
    return;
  }
  // The last argument is true outside an apply.
  FWorkSpace->CalcNewNodes(&FSet, ids, !fromApply);
}

void TNodeSetNotifier::WorkSpaceFreeNodeWorkspaces(const std::vector<TGUID>& ids) {
  if (FWorkSpace) FWorkSpace->FreeNodeWorkspaces(&FSet, ids);
}

}  // namespace kv
