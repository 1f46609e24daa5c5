// The deletion a node's delete confirmation carries out once the user answered Yes: the node set marks the
// node deleted, the database applies it, and a lock or a refusal is reported through the window's prompt.
// A refused deletion is cancelled in the node set, so no later apply of that set deletes the node unasked.
// Used by the delete confirmation window (windows/NodeDeleteFrm.h); tested without a display.
#pragma once

#include "core/Guid.h"

namespace kv {

class OXNUpdateFailedException;
class TBaseDBTree;
class TNodeSet;

// What the confirmation window shows for the deletion's failures.
class INodeDeletePrompt {
 public:
  virtual ~INodeDeletePrompt() = default;
  // The node is locked elsewhere: "Obiekt zablokowany".
  virtual void ShowLocked(const TGUID& nodeID) = 0;
  // The database refused the deletion because of nodes that refer to it.
  virtual void ShowUpdateFailed(const OXNUpdateFailedException& e) = 0;
  // Any other refusal: "Wystąpił błąd podczas kasowania obiektu." (caption "Obiekt nie skasowany").
  virtual void ShowDeleteError() = 0;
};

enum class TNodeDeleteResult { ndrDeleted, ndrNotDeleted, ndrLocked, ndrRefused };

inline constexpr const char* kDeleteErrorText = "Wystąpił błąd podczas kasowania obiektu.";
inline constexpr const char* kDeleteErrorCaption = "Obiekt nie skasowany";

// Deletes the node from the set and applies the set (unlocking). A node the set does not mark deleted:
// nothing more. Other exceptions than a lock failure or a refused update propagate.
TNodeDeleteResult DeleteConfirmedNode(TBaseDBTree& database, TNodeSet& nodeSet, const TGUID& nodeID,
                                      INodeDeletePrompt& prompt);

}  // namespace kv
