// TNodeSetNotifier: the change notices of one node set - the pending-change lists that loading, filtering
// and editing fill, the flush that hands them out in one go, the registries of observers, lock and edit
// observers and data-chain partners with the notices each receives, and the workspace the set belongs to.
// Owned by its TNodeSet, whose callers reach it through TNodeSet::Notifier(); the data links stay with the
// set (NodeSetDataLinks.cpp), which the flush reaches through the set.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/Guid.h"
#include "nodesets/FlatSet.h"
#include "nodesets/NodeSetObservers.h"
#include "core/Registration.h"

namespace kv {

class TNodeSet;
class IWorkSpace;

// A pending-change list of a node set: IDs in the order they came, each at most once.
class TPendingIDs {
 public:
  // False when present.
  bool Add(const TGUID& id) {
    if (!Index().insert(id)) return false;
    FItems.push_back(id);
    return true;
  }
  bool Remove(const TGUID& id);  // false when absent
  bool Contains(const TGUID& id) const { return !FItems.empty() && Index().count(id) != 0; }
  // Room for Count further IDs, so that a notice of many nodes grows the list once.
  void Reserve(size_t count);
  // The list becomes IDs. REQUIRES: the list is empty and no two IDs are equal.
  void AssignDistinct(std::vector<TGUID> ids);
  bool Empty() const { return FItems.empty(); }
  const std::vector<TGUID>& Items() const { return FItems; }
  // The items; the list is empty afterwards.
  std::vector<TGUID> Take();
  // The room of taken items whose receivers are done, kept when the list is still empty and the room is
  // small: a list flushed after every single change then allocates nothing.
  void GiveBack(std::vector<TGUID>&& items);
  void Clear();

 private:
  // The index of the items, built on first use after AssignDistinct: a list filled in one go and flushed at
  // once (the notice of an apply, thousands of IDs in each of many sets) never needs one.
  TFlatSet<TGUID>& Index() const;

  std::vector<TGUID> FItems;
  mutable TFlatSet<TGUID> FIndex;
  mutable bool FIndexed = true;  // FIndex holds exactly FItems
};

// Pending lists: an ID stands at most once in each. A node that becomes visible and leaves again before a
// flush is not announced; one that leaves and comes back is announced as updated.
// Receivers may unregister themselves (or others) while they are told: every notice walks a copy of its
// registry and reaches a receiver only while it is registered. GUI thread only.
class TNodeSetNotifier {
 public:
  // Nodeset: the owner, named as the sender of every notice.
  explicit TNodeSetNotifier(TNodeSet& nodeSet);
  ~TNodeSetNotifier();
  TNodeSetNotifier(const TNodeSetNotifier&) = delete;
  TNodeSetNotifier& operator=(const TNodeSetNotifier&) = delete;

  // ---- Pending lists ------------------------------------------------------------------------------------------
  // A node became visible / left the visible list / was let go rather than filtered out (release, deletion,
  // move; after RecordDeleted, and nothing when that cancelled a pending addition) / changed and stays.
  void RecordAdded(const TGUID& id) {
    FDLDeletedNodesNotAfterUpdate.Remove(id);
    if (FDLDeletedNodes.Remove(id)) FDLUpdatedNodes.Add(id);
    else FDLAddedNodes.Add(id);
  }
  void RecordDeleted(const TGUID& id) {
    if (FDLAddedNodes.Remove(id)) return;
    FDLUpdatedNodes.Remove(id);
    FDLDeletedNodes.Add(id);
  }
  void RecordDeletedNotAfterUpdate(const TGUID& id) {
    if (FDLDeletedNodes.Contains(id)) FDLDeletedNodesNotAfterUpdate.Add(id);
  }
  void RecordUpdated(const TGUID& id) {
    if (FDLAddedNodes.Contains(id) || FDLDeletedNodes.Contains(id)) return;
    FDLUpdatedNodes.Add(id);
  }
  void ReserveUpdated(size_t count) { FDLUpdatedNodes.Reserve(count); }
  // RecordUpdated of every ID in order. REQUIRES: no two IDs are equal.
  void RecordUpdatedDistinct(std::vector<TGUID> ids);
  bool HasPendingAdded() const { return !FDLAddedNodes.Empty(); }
  // A refresh stands for every pending item notice: the added, updated and deleted lists are emptied (the
  // list of nodes let go is emptied only by the flush).
  void DropPendingItems();

  // ---- The flush ----------------------------------------------------------------------------------------------
  // The pending lists are emptied; when Force or automatic flushing is on and the set's current index is
  // enabled, they go to the set's data links, the observers, the data-chain consumers and the workspace.
  // A forced flush goes out even with nothing pending; a plain one then says nothing.
  void SendPendingChanges(bool force);
  bool AutoFlush() const { return FAutoFlush; }
  void SetAutoFlush(bool value) { FAutoFlush = value; }

  // ---- Observers ------------------------------------------------------------------------------------------------
  // Each with one pointer of caller data. Not owned: the returned handle removes the registration when
  // destroyed (Registration.h), and may outlive the set. Adding a registered observer keeps its place,
  // replaces its data and hands the registration to the new handle (the earlier handle does nothing).
  TRegistration AddObserver(IObserver* observer, void* data);
  void RemoveObserver(int index);
  void RemoveObserver(IObserver* observer);
  int FindObserver(IObserver* observer) const;
  int FindObserverByData(void* data) const;
  IObserver* GetObserver(int index) const;
  void* GetObserverData(int index) const;
  bool IsMyObserver(IObserver* observer) const { return FindObserver(observer) >= 0; }
  int ObserverCount() const { return static_cast<int>(FObservers.Size()); }
  void SendUpdatedNodesToObservers(const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                                   const std::vector<TGUID>& deleted);
  void SendNodeSetRefreshToObservers(TRefreshReason reason);

  // ---- Lock and edit observers ----------------------------------------------------------------------------------
  // In registration order; adding does not check for duplicates. Not owned: the returned handle removes the
  // registration when destroyed, and may outlive the set.
  TRegistration AddLocksObserver(ILocksObserver* observer);
  void RemoveLocksObserver(ILocksObserver* observer);
  void RemoveLocksObserver(int index);
  int FindLocksObserver(ILocksObserver* observer) const;
  ILocksObserver* GetLocksObserver(int index) const;
  bool IsMyLocksObserver(ILocksObserver* observer) const { return FindLocksObserver(observer) >= 0; }
  int LocksObserverCount() const { return static_cast<int>(FLocksObservers.Size()); }
  // Every lock observer in turn.
  void HandleLockError(const TGUID& nodeID, TNodeSet* holder, OXNLockFailReason reason, const std::string& systemName,
                       const std::string& userName);
  void NodeLocked(const TGUID& nodeID, bool isLocal, const std::string& userName, const std::string& systemName,
                  TNodeSet* holder);
  void NodeUnlocked(const TGUID& nodeID, bool wasLocal, const std::string& userName, const std::string& systemName);
  TRegistration AddEditObserver(IEditObserver* observer);
  void RemoveEditObserver(IEditObserver* observer);
  void RemoveEditObserver(int index);
  int FindEditObserver(IEditObserver* observer) const;
  IEditObserver* GetEditObserver(int index) const;
  bool IsMyEditObserver(IEditObserver* observer) const { return FindEditObserver(observer) >= 0; }
  int EditObserverCount() const { return static_cast<int>(FEditObservers.Size()); }
  void SendBeginEditToEditObservers(const TGUID& id);
  void SendEndEditToEditObservers(const TGUID& id, bool canceled);

  // ---- Data chains ----------------------------------------------------------------------------------------------
  // Sets that compute from this one (consumers) and sets this one computes from (producers). Not owned;
  // adding does not check for duplicates; the handle removes the entry from this set's list when destroyed
  // and may outlive this set. A set being destroyed leaves its partners' lists itself (DetachDataChains).
  TRegistration AddDataChainConsumer(TNodeSet* nodeSet, const std::string& nodeSetName);
  TRegistration AddDataChainProducer(TNodeSet* nodeSet, const std::string& nodeSetName);
  TNodeSet* GetDataChainConsumer(int index) const;
  TNodeSet* GetDataChainConsumer(const std::string& name) const;
  TNodeSet* GetDataChainProducer(int index) const;
  TNodeSet* GetDataChainProducer(const std::string& name) const;
  void RemoveDataChainConsumer(int index);
  void RemoveDataChainConsumer(const std::string& name);
  void RemoveDataChainConsumer(TNodeSet* nodeSet);
  void RemoveDataChainProducer(int index);
  void RemoveDataChainProducer(const std::string& name);
  void RemoveDataChainProducer(TNodeSet* nodeSet);
  int FindDataChainConsumer(const TNodeSet* nodeSet) const;
  int FindDataChainConsumer(const std::string& name) const;
  int FindDataChainProducer(const TNodeSet* nodeSet) const;
  int FindDataChainProducer(const std::string& name) const;
  bool IsMyDataChainConsumer(const TNodeSet* nodeSet) const { return FindDataChainConsumer(nodeSet) >= 0; }
  bool IsMyDataChainConsumer(const std::string& name) const { return FindDataChainConsumer(name) >= 0; }
  bool IsMyDataChainProducer(const TNodeSet* nodeSet) const { return FindDataChainProducer(nodeSet) >= 0; }
  bool IsMyDataChainProducer(const std::string& name) const { return FindDataChainProducer(name) >= 0; }
  int DataChainConsumerCount() const { return static_cast<int>(FDataChainConsumers.Size()); }
  int DataChainProducerCount() const { return static_cast<int>(FDataChainProducers.Size()); }
  // A producer has consumers or belongs to a workspace; a consumer has producers.
  bool IsDataChainProducer() const { return !FDataChainConsumers.Empty() || FWorkSpace != nullptr; }
  bool IsDataChainConsumer() const { return !FDataChainProducers.Empty(); }
  // To consumers (and the workspace): the IDs about to change (the visible ones unless DoNotCheckVisibility).
  void BeforeNodeSetDataChange(const std::vector<TGUID>& changingNodes, bool doNotCheckVisibility);
  // To consumers (and the workspace): the visible IDs that changed; an ID not held raises.
  void AfterNodeSetDataChange(const std::vector<TGUID>& changedNodes);
  void BeforeNodeChange(const TGUID& id);
  void AfterNodeChange(const TGUID& id);
  // BeforeNodeSetDataChange with the visibility test, only when the set is a producer.
  void BeforeDataChainChange(const std::vector<TGUID>& ids);
  // The content-change notice after a refilter: consumers recalculate, and so does the workspace.
  void AfterContentChange();
  // The set is being destroyed: it leaves every partner's registries (its own partners' and, through the
  // tree, those of every set that registered it without being registered here) and empties its own.
  void DetachDataChains();

  // ---- The workspace --------------------------------------------------------------------------------------------
  // The workspace the set belongs to (nodesets/WorkSpaceHost.h), set by the workspace that made the set.
  IWorkSpace* WorkSpace() const { return FWorkSpace; }
  void SetWorkSpace(IWorkSpace* workSpace, bool ownsSubSpaces) {
    FWorkSpace = workSpace;
    FOwnsSubSpaces = ownsSubSpaces;
  }
  bool OwnsSubSpaces() const { return FOwnsSubSpaces; }
  // While a constructor loads, content-change notices are held back.
  void SetContentNoticesSuppressed(bool value) { FDoNotSendWorkSpaceNotifications = value; }
  // The set's own apply added IDs: the workspace makes their sub-workspaces.
  void NewNodesApplied(const std::vector<TGUID>& ids);
  // The set lets all its nodes go: the workspace frees their sub-workspaces.
  void FreeSubWorkSpaces();

 private:
  struct TObserverEntry {
    IObserver* Observer;
    void* Data;
  };
  // The flush's sending part, with the lists it took.
  void Send(bool force, const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
            const std::vector<TGUID>& deleted, const std::vector<TGUID>& letGo);
  // Whether the held ID is visible; "TNodeSet.IsVisible: obiekt nie istnieje." when not held.
  bool IsIDVisible(const TGUID& id) const;
  void TellConsumersBefore(const std::vector<TGUID>& ids);
  void TellConsumersAfter(const std::vector<TGUID>& ids);
  void WorkSpaceBeforeChange(const std::vector<TGUID>& ids);
  void WorkSpaceAfterChange(const std::vector<TGUID>& ids);
  void WorkSpaceReCalc();
  void WorkSpaceCalcNewNodes(const std::vector<TGUID>& ids, bool fromApply);
  void WorkSpaceFreeNodeWorkspaces(const std::vector<TGUID>& ids);

  TNodeSet& FSet;
  TPendingIDs FDLAddedNodes, FDLUpdatedNodes, FDLDeletedNodes, FDLDeletedNodesNotAfterUpdate;
  bool FAutoFlush = true;
  TRegistry<TObserverEntry> FObservers;
  TRegistry<ILocksObserver*> FLocksObservers;
  TRegistry<IEditObserver*> FEditObservers;
  TRegistry<TNodeSetInfo> FDataChainConsumers, FDataChainProducers;
  IWorkSpace* FWorkSpace = nullptr;
  bool FOwnsSubSpaces = false;
  bool FDoNotSendWorkSpaceNotifications = false;
};

}  // namespace kv
