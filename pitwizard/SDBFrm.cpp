// The SQL record windows (SDBFrm.h).
#include "pitwizard/SDBFrm.h"


#include <algorithm>

#include "bridge/QtBridge.h"
#include "dbforms/InfoFrm.h"

namespace kv::pit {

// A function-local static, so the one list is built on the first call and is shared by every
// TSDBForm of the process.
TSDBFormsList& GetSDBFormsList() {
  static TSDBFormsList list;
  return list;
}

// Only the first entry equal to Form is removed; a form that is not in the list leaves it
// unchanged.
void TSDBFormsList::Remove(TSDBForm* form) {
  const auto it = std::find(FItems.begin(), FItems.end(), form);
  if (it != FItems.end()) FItems.erase(it);
}

int TSDBFormsList::IndexOf(const TSDBForm* form) const {
  const auto it = std::find(FItems.begin(), FItems.end(), form);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

TSDBForm::TSDBForm(TSSQLConn* conn, QWidget* aOwner, bool autoFree, bool topLevel)
    : OXNForm(nullptr, aOwner, autoFree, topLevel) {
  SetSQLOwner(conn);
  // Added here and removed in the destructor, so a window stays listed only while it is alive.
  GetSDBFormsList().Add(this);
}

TSDBForm::~TSDBForm() {
  SetSQLOwner(nullptr);
  GetSDBFormsList().Remove(this);
}

void TSDBForm::SetSQLOwner(TSSQLConn* conn) {
  // The registration is cleared before the new owner is stored, so with Conn nullptr the window
  // ends up with no registration.
  FSQLRegistration = TRegistration();
  FSQLOwner = conn;
  if (conn != nullptr) FSQLRegistration = conn->AddDBOwned(this);
}

void TSDBForm::DatabaseClosed(bool failure) {
  // A failure also sets ForceClose, so CloseQuery lets the window close without asking; a plain
  // close still asks FormCloseQuery.
  FSQLClosed = true;
  SetDBFailure(failure);
  SetForceClose(failure);
  close();
}

void TSDBForm::ClearDBOwner() {
  FSQLRegistration = TRegistration();
  FSQLOwner = nullptr;
}

void TSDBForm::FitToWorkArea() { FitIntoWorkArea(*this); }

bool TSDBEditForm::CloseQuery() {
  if (ForceClose()) return true;
  return FormCloseQuery();
}

void TSDBEditForm::DoClosed() {
  UIBridge::Guarded(this, [this] { Closed(); });
  FormClosed();
}

void TSDBEditForm::showEvent(QShowEvent* event) {
  TSDBForm::showEvent(event);
  Shown();
}

TSDBAnswer TSDBEditForm::Ask(const std::string& header, const std::string& text, const std::string& buttons) {
  TButtonsSet set = {btOK};
  TInfoPictures picture = pctExclamation;
  // Any other Buttons text gives OK alone with the exclamation picture, and an OK or any other
  // result maps to None.
  if (buttons == "YesNo") set = {btYes, btNo};
  if (buttons == "YesNoCancel") set = {btYes, btNo, btCancel}, picture = pctQuestion;
  switch (ShowInfo(nullptr, this, header, text, set, picture, true)) {
    case drYes: return TSDBAnswer::Yes;
    case drNo: return TSDBAnswer::No;
    case drCancel: return TSDBAnswer::Cancel;
    default: return TSDBAnswer::None;
  }
}

void TSDBEditForm::ReportError(const std::exception& e) { UIBridge::ShowError(this, e.what()); }

}  // namespace kv::pit
