#include "windows/WSWindows.h"

#include <QMessageBox>

#include "bridge/QtBridge.h"
#include "windows/ConfigFrm.h"
#include "windows/WSInfoBoxes.h"
#include "workspaces/ConfigClasses.h"

namespace kv {

TDialogResult TWSWindows::ShowInfo(TBaseDBTree* database, const std::string& header, const std::string& message,
                                   TInfoButtons buttons, TInfoPicture picture, bool forceTrueModal) {
  switch (WSInfoBoxes::Show(database, header, message, buttons == TInfoButtons::YesNo, static_cast<int>(picture),
                            forceTrueModal)) {
    case WSInfoBoxes::TAnswer::OK: return TDialogResult::drOK;
    case WSInfoBoxes::TAnswer::Yes: return TDialogResult::drYes;
    case WSInfoBoxes::TAnswer::No: return TDialogResult::drNo;
    case WSInfoBoxes::TAnswer::Cancel:
    case WSInfoBoxes::TAnswer::Other: break;
  }
  return TDialogResult::drCancel;
}

int TWSWindows::ShowInfoUpdateFailed(TBaseDBTree* database, const OXNUpdateFailedException& e, bool forceTrueModal) {
  return WSInfoBoxes::ShowUpdateFailed(database, e, forceTrueModal);
}

void TWSWindows::ShowErrorBox(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Critical, UIBridge::Q(caption), UIBridge::Q(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TWSWindows::ShowConfigForm(TBaseDBTree& configuration, OXNClientSettings& settings, bool showVATOnly) {
  TConfigForm form(&configuration, nullptr);
  form.SetShowVATOnly(showVATOnly);
  form.AddNode("Server", settings.ID(), false, nullptr);
  form.BeginEdit();
  form.ShowModal(true);
  // A window closed without saving leaves nothing pending in its node set.
  if (form.Editing()) form.CancelUpdates(true);
}

}  // namespace kv
