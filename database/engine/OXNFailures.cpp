// The list-carrying engine exceptions: their pooled lists and messages.
#include "engine/OXNFailures.h"

#include "engine/Engine.h"

namespace kv {

// The lists must exist before UpdateMsg reads their counts. The changed-node list comes from the
// VID pool with an empty second argument, while the two GUID lists pass the constructor's name.
OXNLockFailedException::OXNLockFailedException(std::string messageHeader) : OXNException(std::move(messageHeader)) {
  FChangedNodes = SharedFromPool(VIDCollectionPool(), {});
  FLockedNodes = SharedFromPool(GUIDCollectionPool(), "OXNLockFailedException.Create");
  FUnknownNodes = SharedFromPool(GUIDCollectionPool(), "OXNLockFailedException.Create");
  // Gives a header-only exception its text at once. The raiser fills the lists and names
  // afterwards and must call UpdateMsg again, or the message keeps no counts.
  UpdateMsg();
}

void OXNLockFailedException::UpdateMsg() {
  // There is no space after the colon. With header "H", 3 locked and 1 unknown node, the message
  // is "H:Lock operation failed: 3 węzłów zablokowanych przez U na S. 1 węzłów nie odnalezionych.
  // ". The user and system names appear only in the locked-node sentence.
  std::string msg = FMessageHeader + ":" + "Lock operation failed: ";
  if (FLockedNodes->Count() > 0) {
    msg += std::to_string(FLockedNodes->Count()) + " węzłów zablokowanych przez " + FUserName + " na " + FSystemName +
           ". ";
  }
  if (FChangedNodes->Count() > 0) msg += std::to_string(FChangedNodes->Count()) + " węzłów zmienionych. ";
  if (FUnknownNodes->Count() > 0) msg += std::to_string(FUnknownNodes->Count()) + " węzłów nie odnalezionych. ";
  FMessage = std::move(msg);
}

// Delegates with an empty fill, so both forms take their lists the same way.
OXNUpdateFailedException::OXNUpdateFailedException(std::string messageHeader)
    : OXNUpdateFailedException(std::move(messageHeader), nullptr) {}

OXNUpdateFailedException::OXNUpdateFailedException(std::string messageHeader,
                                                   const std::function<void(OXNUpdateFailedException&)>& fill)
    : OXNException(std::move(messageHeader)) {
  TGUIDCollectionPool& pool = GUIDCollectionPool();
  const char* owner = "OXNUpdateFailedException.Create";
  FNodesLockedByAnotherProcess = SharedFromPool(pool, owner);
  FNodesToDeleteReferenced = SharedFromPool(pool, owner);
  FChildrenToDeleteLocked = SharedFromPool(pool, owner);
  FReferencingNodesNotDeleted = SharedFromPool(pool, owner);
  FNodesNotLocked = SharedFromPool(pool, owner);
  // Fill runs only after all five lists exist, so List can hand it any of them. It runs before
  // UpdateMsg, so the counts cover what it loaded.
  if (fill) fill(*this);
  UpdateMsg();
}

// Matches exact, case-sensitive parameter names.
TGUIDCollection* OXNUpdateFailedException::List(std::string_view name) const {
  if (name == "NodesNotLocked") return FNodesNotLocked.get();
  if (name == "NodesLockedByAnotherProcess") return FNodesLockedByAnotherProcess.get();
  if (name == "ChildrenToDeleteLocked") return FChildrenToDeleteLocked.get();
  if (name == "NodesToDeleteReferenced") return FNodesToDeleteReferenced.get();
  if (name == "ReferencingNodesNotDeleted") return FReferencingNodesNotDeleted.get();
  return nullptr;
}

void OXNUpdateFailedException::UpdateMsg() {
  std::string msg = FMessageHeader + ":" + "Aktualizacja nie została przeprowadzona: ";
  // Appends only for a non-empty list, and the order of the calls below fixes the order of the
  // sentences. With 2 not-locked and 1 referenced node, the result is "H:Aktualizacja nie została
  // przeprowadzona: 2 węzłów nie zablokowanych, 1 węzłów referowanych z innych węzłów.".
  auto count = [&msg](const TGUIDCollection& list, const char* text) {
    if (list.Count() > 0) msg += std::to_string(list.Count()) + text;
  };
  count(*FNodesNotLocked, " węzłów nie zablokowanych, ");
  count(*FNodesLockedByAnotherProcess, " węzłów zablokowanych przez inny proces, ");
  count(*FChildrenToDeleteLocked, " węzłów-dzieci zablokowanych przez inny proces, ");
  count(*FNodesToDeleteReferenced, " węzłów referowanych z innych węzłów.");
  FMessage = std::move(msg);
}

}  // namespace kv
