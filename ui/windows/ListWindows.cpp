// The program's list windows served by the ui library's windows (ListWindows.h).
#include "windows/ListWindows.h"

#include <QApplication>

#include "dbforms/InfoFrm.h"
#include "core/Text.h"
#include "filled/FormReportData.h"
#include "nodesets/NodeSet.h"
#include "windows/NewFormFrm.h"
#include "windows/NodeDeleteFrm.h"
#include "windows/NodeEditForms.h"
#include "windows/OXNViewFrm.h"

namespace kv {

namespace {

// The box of an editor class the program has no window of; the list's new node is not kept.
void ShowNoEditor(TBaseDBTree& database, const std::string& editorClass) {
  ShowInfo(&database, nullptr, TListWindows::kNoEditorHeader,
           "Program nie ma okna edycji tego obiektu (" + HtmlEscape(editorClass) + ").", {btOK}, pctStop, true);
}

// The window a wizard started from a list belongs to: the active window, else a visible explorer window.
QWidget* WizardOwner() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && dynamic_cast<TOXNViewForm*>(window) != nullptr) return window;
  return nullptr;
}

}  // namespace

void TListWindows::EditNew(const std::string& editorClass, TBaseDBTree& database, TNode& node, TNodeSet& nodeSet,
                           bool option1, bool option2, bool option3) {
  (void)option3;
  TTableNodeEditForm* editor = MakeNodeEditor(editorClass, &database, nullptr);
  if (!editor) {
    nodeSet.CancelUpdate(&node, true);
    ShowNoEditor(database, editorClass);
    return;
  }
  editor->SetAutoFree(true);
  editor->EditNew(&node, &nodeSet, option1, option2);
}

void TListWindows::Edit(const std::string& editorClass, TBaseDBTree& database, const TGUID& nodeID,
                        TNodeSet& nodeSet, bool option1, bool option2) {
  TTableNodeEditForm* editor = MakeNodeEditor(editorClass, &database, nullptr);
  if (!editor) {
    ShowNoEditor(database, editorClass);
    return;
  }
  editor->SetAutoFree(true);
  editor->Edit(nodeID, &nodeSet, option1, option2);
}

bool TListWindows::DeleteNode(TBaseDBTree& database, const std::string& message, const TGUID& nodeID,
                              TNodeSet& nodeSet) {
  TNodeDeleteForm::DeleteNode(&database, message, nodeID, &nodeSet);
  return false;
}

void TListWindows::ShowInfoLocked(TBaseDBTree& database, const TGUID& nodeID, bool forceTrueModal) {
  kv::ShowInfoLocked(&database, nullptr, nodeID, forceTrueModal);
}

// No form document window: the form is freed here.
void TListWindows::EditForm(TBaseDBTree&, std::unique_ptr<OXNFormReportData>, const std::string&, const TGUID&,
                            bool, bool) {}

std::string TListWindows::CreateNewForm(TBaseDBTree& database, TNodeSet& formsNodeSet,
                                        const std::string& rootCategory) {
  return TNewFormForm::ChooseNewForm(database, formsNodeSet, rootCategory, QApplication::activeWindow());
}

void TListWindows::OpenPITWizard(TBaseDBTree& database, TUdzialowiec* podatnik) {
  const TPITCreatorLauncher& launcher = PITCreator();
  if (!launcher) return;
  if (QWidget* owner = WizardOwner()) launcher(*owner, podatnik, &database);
}

}  // namespace kv
