// The delete confirmation.
#include "windows/NodeDeleteFrm.h"

namespace kv {

TNodeDeleteForm::TNodeDeleteForm(TBaseDBTree* dbo, QWidget* aOwner, bool autoFree, bool topLevel)
    : TInfoForm(dbo, aOwner, autoFree, topLevel) {
  setWindowTitle("Usuwanie");
}

TNodeDeleteForm* TNodeDeleteForm::DeleteNode(TBaseDBTree* dbo, const std::string& messageText, const TGUID& nodeID,
                                             TNodeSet* nodeSet) {
  auto* form = new TNodeDeleteForm(dbo, nullptr, true, false);
  form->SetNodeID(nodeID);
  form->SetNodeSet(nodeSet);
  form->Show("Potwierdzanie usunięcia obiektu", messageText, {btYes, btNo}, pctExclamation, false);
  return form;
}

void TNodeDeleteForm::DoButtonClicked() {
  if (DialogResult() != drYes || !FNodeSet || !DBOwner()) return;
  FResult = DeleteConfirmedNode(*DBOwner(), *FNodeSet, FNodeID, *this);
}

void TNodeDeleteForm::ShowLocked(const TGUID& nodeID) { ShowInfoLocked(DBOwner(), nullptr, nodeID, true); }

void TNodeDeleteForm::ShowUpdateFailed(const OXNUpdateFailedException& e) {
  ShowInfoUpdateFailed(DBOwner(), this, e, true);
}

// The program's own box in place of the system's, so a scripted prompt answers it like every other box.
void TNodeDeleteForm::ShowDeleteError() {
  ShowInfo(DBOwner(), this, kDeleteErrorCaption, kDeleteErrorText, {btOK}, pctStop, true);
}

}  // namespace kv
