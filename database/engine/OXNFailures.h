// The engine exceptions that carry node lists from a server reply: a lock that failed
// (OXNLockFailedException) and an update the server refused (OXNUpdateFailedException). The node cache
// and the node sets raise them; callers that can recover catch them and read the lists.
//
// The lists come from the engine's pools (Engine.h), so the engine must run while such an exception is
// made and must not stop while one is still held. The language copies an exception when it is thrown:
// the copies share the lists, which go back to their pools when the last copy dies. A catch site that
// keeps the lists past the handler copies their items.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/GUIDCollection.h"
#include "engine/OXNExcept.h"

namespace kv {

class OXNLockFailedException : public OXNException {
 public:
  // Takes the three lists from the pools and makes the message. The raiser then fills the lists and the
  // two names and calls UpdateMsg before raising.
  explicit OXNLockFailedException(std::string messageHeader);

  TVIDCollection& ChangedNodes() const { return *FChangedNodes; }   // stored version newer than held
  TGUIDCollection& LockedNodes() const { return *FLockedNodes; }    // locked by someone else
  TGUIDCollection& UnknownNodes() const { return *FUnknownNodes; }  // unknown to the server
  // The user and the computer that hold the lock. Setting them only stores the text.
  const std::string& UserName() const { return FUserName; }
  void SetUserName(std::string userName) { FUserName = std::move(userName); }
  const std::string& SystemName() const { return FSystemName; }
  void SetSystemName(std::string systemName) { FSystemName = std::move(systemName); }

  // Header, ":", "Lock operation failed: ", then a sentence per non-empty list.
  void UpdateMsg() override;

 private:
  std::shared_ptr<TVIDCollection> FChangedNodes;
  std::shared_ptr<TGUIDCollection> FLockedNodes;
  std::shared_ptr<TGUIDCollection> FUnknownNodes;
  std::string FUserName;
  std::string FSystemName;
};

class OXNUpdateFailedException : public OXNException {
 public:
  // The names of the reply's parameters that carry the lists, in the order they are read.
  static constexpr std::array<const char*, 5> kListNames = {"NodesNotLocked", "NodesLockedByAnotherProcess",
                                                            "ChildrenToDeleteLocked", "NodesToDeleteReferenced",
                                                            "ReferencingNodesNotDeleted"};

  // Takes the five lists from the pool and makes the message.
  explicit OXNUpdateFailedException(std::string messageHeader);
  // As above, with Fill loading the lists (through List) before the message is made: how the reply of
  // a refused update is turned into the exception.
  OXNUpdateFailedException(std::string messageHeader, const std::function<void(OXNUpdateFailedException&)>& fill);

  TGUIDCollection& NodesLockedByAnotherProcess() const { return *FNodesLockedByAnotherProcess; }
  TGUIDCollection& NodesToDeleteReferenced() const { return *FNodesToDeleteReferenced; }
  TGUIDCollection& ChildrenToDeleteLocked() const { return *FChildrenToDeleteLocked; }
  TGUIDCollection& ReferencingNodesNotDeleted() const { return *FReferencingNodesNotDeleted; }
  TGUIDCollection& NodesNotLocked() const { return *FNodesNotLocked; }
  // The list carried under a reply parameter's name (one of kListNames); nullptr for any other name.
  TGUIDCollection* List(std::string_view name) const;

  // Header, ":", "Aktualizacja nie została przeprowadzona: ", then a count and a text per non-empty list
  // (ReferencingNodesNotDeleted is carried but not counted).
  void UpdateMsg() override;

 private:
  std::shared_ptr<TGUIDCollection> FNodesLockedByAnotherProcess;
  std::shared_ptr<TGUIDCollection> FNodesToDeleteReferenced;
  std::shared_ptr<TGUIDCollection> FChildrenToDeleteLocked;
  std::shared_ptr<TGUIDCollection> FReferencingNodesNotDeleted;
  std::shared_ptr<TGUIDCollection> FNodesNotLocked;
};

}  // namespace kv
