// The confirmed deletion of a node.
#include "windows/core/NodeDeleteCore.h"

#include "engine/GUIDCollection.h"
#include "engine/Node.h"
#include "engine/OXNFailures.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"

namespace kv {

TNodeDeleteResult DeleteConfirmedNode(TBaseDBTree& database, TNodeSet& nodeSet, const TGUID& nodeID,
                                      INodeDeletePrompt& prompt) {
  TNode* node = nullptr;
  try {
    node = nodeSet.Delete(nodeID);
  } catch (const OXNLockFailedException&) {
    prompt.ShowLocked(nodeID);
    return TNodeDeleteResult::ndrLocked;
  }
  if (!node || !node->Deleted()) return TNodeDeleteResult::ndrNotDeleted;
  try {
    database.ApplyUpdates(&nodeSet, true);
  } catch (const OXNUpdateFailedException& e) {
    // The refused deletion must not stay pending: a later apply of the set would delete the node unasked.
    // The tree's own refusal cancels the set already; a refusal raised below it leaves the deletion to
    // cancel here.
    if (nodeSet.Modified()) nodeSet.CancelUpdate(nodeID, true);
    if (e.NodesToDeleteReferenced().Count() > 0)
      prompt.ShowUpdateFailed(e);
    else
      prompt.ShowDeleteError();
    return TNodeDeleteResult::ndrRefused;
  }
  return TNodeDeleteResult::ndrDeleted;
}

}  // namespace kv
