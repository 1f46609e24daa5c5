// The program's list windows served by the node editors.
#include "windows/ListWindows.h"

#include "dbforms/InfoFrm.h"
#include "filled/FormReportData.h"
#include "windows/NodeDeleteFrm.h"
#include "windows/NodeEditForms.h"

namespace kv {

void TListWindows::EditNew(const std::string& editorClass, TBaseDBTree& database, TNode& node, TNodeSet& nodeSet,
                           bool option1, bool option2, bool option3) {
  (void)option3;
  TTableNodeEditForm* editor = MakeNodeEditor(editorClass, &database, nullptr);
  if (!editor) return;
  editor->SetAutoFree(true);
  editor->EditNew(&node, &nodeSet, option1, option2);
}

void TListWindows::Edit(const std::string& editorClass, TBaseDBTree& database, const TGUID& nodeID,
                        TNodeSet& nodeSet, bool option1, bool option2) {
  TTableNodeEditForm* editor = MakeNodeEditor(editorClass, &database, nullptr);
  if (!editor) return;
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

}  // namespace kv
