/*
 * Implements the workspaces' window requests. Info boxes map TInfoButtons and TInfoPicture onto
 * the message box's buttons and pictures and show it with no owner. Update failures go to their
 * own box, errors go to a plain-text critical QMessageBox, and configuration goes to a modal
 * TConfigForm that edits the client settings node.
 */
#include "windows/WSWindows.h"

#include <QMessageBox>

#include "bridge/QtBridge.h"
#include "windows/ConfigFrm.h"
#include "dbforms/InfoFrm.h"
#include "workspaces/ConfigClasses.h"

namespace kv {

TDialogResult TWSWindows::ShowInfo(TBaseDBTree* database, const std::string& header, const std::string& message,
                                   TInfoButtons buttons, TInfoPicture picture, bool forceTrueModal) {
  // YesNo gives Yes and No; any other value gives OK alone.
  const TButtonsSet shownButtons = buttons == TInfoButtons::YesNo ? TButtonsSet{btYes, btNo} : TButtonsSet{btOK};
  const TInfoPictures pictures[] = {pctStop, pctInformation, pctExclamation, pctQuestion};
  // A picture value outside 0-3 shows the information picture.
  const TInfoPictures shown = picture >= 0 && picture < 4 ? pictures[picture] : pctInformation;
  return kv::ShowInfo(database, nullptr, header, message, shownButtons, shown, forceTrueModal);
}

int TWSWindows::ShowInfoUpdateFailed(TBaseDBTree* database, const OXNUpdateFailedException& e, bool forceTrueModal) {
  return static_cast<int>(kv::ShowInfoUpdateFailed(database, nullptr, e, forceTrueModal));
}

void TWSWindows::ShowErrorBox(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Critical, UIBridge::Q(caption), UIBridge::Q(text), QMessageBox::Ok);
  // Plain text makes the box show the error text literally, so angle brackets in it are not read
  // as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TWSWindows::ShowConfigForm(TBaseDBTree& configuration, OXNClientSettings& settings, bool showVATOnly) {
  TConfigForm form(&configuration, nullptr);
  form.SetShowVATOnly(showVATOnly);
  form.AddNode("Server", settings.ID(), false, nullptr);
  // Editing starts before the modal loop, so the user's changes are held in the form's node set
  // until saved or cancelled.
  form.BeginEdit();
  form.ShowModal(true);
  // A window closed without saving leaves nothing pending in its node set.
  if (form.Editing()) form.CancelUpdates(true);
}

}  // namespace kv
