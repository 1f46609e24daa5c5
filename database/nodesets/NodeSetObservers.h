// The interfaces through which a node set tells the windows that watch it about changes, edits and locks:
// IObserver (tree and list views, filled forms), IEditObserver and ILocksObserver (node editor windows).
// Node sets call them (NodeSetNotifier.h); the windows implement them and keep the registration handles
// that TNodeSet's Add...Observer calls return.
#pragma once

#include <string>
#include <vector>

#include "core/Guid.h"

namespace kv {

class TNodeSet;

// Why node-set data links and observers are told to refresh.
enum TRefreshReason { rrIndexChanged, rrFilterChanged };

// Why a node set's BeginEdit met a lock it cannot take, in this order.
enum OXNLockFailReason { lfrUnknownRemoteLock, lfrKnownRemoteLock, lfrLocalLock };

class IObserver {
 public:
  virtual ~IObserver() = default;
  // Not called by the node set; for the observer's own use.
  virtual bool ObservesNode(const TGUID& nodeID) = 0;
  // The one node the observer follows, or nullptr (or an empty ID): then it gets no observed-node notices.
  virtual const TGUID* ObservedNodeID() = 0;
  virtual void ObservedNodeUpdated() = 0;
  virtual void ObservedNodeDeleted() = 0;
  // One flush of the set: the IDs that became visible, changed, and left.
  virtual void NodesUpdated(TNodeSet* nodeSet, void* data, const std::vector<TGUID>& added,
                            const std::vector<TGUID>& updated, const std::vector<TGUID>& deleted) = 0;
  virtual void NodeSetRefreshed(TNodeSet* nodeSet, void* data, TRefreshReason reason) = 0;
};

class IEditObserver {
 public:
  virtual ~IEditObserver() = default;
  virtual void EditBegun(const TGUID& nodeID) = 0;
  virtual void EditEnded(const TGUID& nodeID, bool cancelled) = 0;
};

class ILocksObserver {
 public:
  virtual ~ILocksObserver() = default;
  // LockingNodeSet: the set of this process that holds a local lock, nullptr for another process's lock.
  virtual void NodeLocked(const TGUID& nodeID, bool isLocal, const std::string& userName,
                          const std::string& systemName, TNodeSet* lockingNodeSet) = 0;
  virtual void NodeUnlocked(const TGUID& nodeID, bool wasLocal, const std::string& userName,
                            const std::string& systemName) = 0;
  // Asked before BeginEdit gives up on a locked node; the answer does not change that outcome.
  virtual bool HandleLockError(const TGUID& nodeID, TNodeSet* holder, const std::string& userName,
                               const std::string& systemName, OXNLockFailReason reason) = 0;
};

// One data-chain partner of a node set: the set and the name it was registered under.
struct TNodeSetInfo {
  TNodeSet* NodeSet = nullptr;
  std::string Name;
};

}  // namespace kv
