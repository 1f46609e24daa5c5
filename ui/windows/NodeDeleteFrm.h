// The confirmation through which the list workspaces delete a node: "Potwierdzanie usunięcia obiektu"
// with the caller's text, Yes and No. On Yes the window deletes the node from the node set and applies the
// deletion (windows/core/NodeDeleteCore.h), showing the lock box, the update-failed box or the error box
// when that fails; a refused deletion is cancelled in the set. Used by the program's list windows
// (windows/ListWindows.h).
#pragma once

#include <string>

#include "core/Guid.h"
#include "dbforms/InfoFrm.h"
#include "windows/core/NodeDeleteCore.h"

namespace kv {

class TNodeDeleteForm : public TInfoForm, private INodeDeletePrompt {
 public:
  TNodeDeleteForm(TBaseDBTree* dbo, QWidget* aOwner, bool autoFree, bool topLevel);

  const TGUID& NodeID() const { return FNodeID; }
  void SetNodeID(const TGUID& value) { FNodeID = value; }
  TNodeSet* NodeSet() const { return FNodeSet; }
  void SetNodeSet(TNodeSet* value) { FNodeSet = value; }
  // What the answer did (ndrNotDeleted until Yes was answered).
  TNodeDeleteResult Result() const { return FResult; }

  // Makes the auto-freed confirmation bound to DBO (owned by the active window) and shows it semi-modally;
  // returns the window at once: the deletion happens when the user answers.
  static TNodeDeleteForm* DeleteNode(TBaseDBTree* dbo, const std::string& messageText, const TGUID& nodeID,
                                     TNodeSet* nodeSet);

 protected:
  void DoButtonClicked() override;

 private:
  void ShowLocked(const TGUID& nodeID) override;
  void ShowUpdateFailed(const OXNUpdateFailedException& e) override;
  void ShowDeleteError() override;

  TGUID FNodeID;
  TNodeSet* FNodeSet = nullptr;
  TNodeDeleteResult FResult = TNodeDeleteResult::ndrNotDeleted;
};

}  // namespace kv
