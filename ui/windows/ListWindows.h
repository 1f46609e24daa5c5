// The program's list windows (IListWindows, lists/ListServices.h) as far as the ui library's windows serve
// them: the editor window of a record by its class name, the delete confirmation, the locked-node box, the
// "Nowy dokument" window and the PIT wizard through the explorer window's launcher. The members other
// windows serve (the form document window, the print window, the rich-text editor) answer as with no window installed; the
// program's class of all windows derives from this one and overrides them. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "lists/ListServices.h"

namespace kv {

class TListWindows : public IListWindows {
 public:
  // The header of the box that an editor class without a window shows (its new node is cancelled).
  static constexpr const char* kNoEditorHeader = "Brak okna edycji";

  // An auto-freed editor of the class editing the new node in the set, shown as Option1 says: modal
  // (semi-modal, returns at once) or modeless. A class without a window cancels the new node and says so in
  // the box kNoEditorHeader.
  void EditNew(const std::string& editorClass, TBaseDBTree& database, TNode& node, TNodeSet& nodeSet,
               bool option1, bool option2, bool option3) override;
  void Edit(const std::string& editorClass, TBaseDBTree& database, const TGUID& nodeID, TNodeSet& nodeSet,
            bool option1, bool option2) override;
  // Shows the confirmation semi-modally and answers False: the deletion happens when the user answers Yes.
  bool DeleteNode(TBaseDBTree& database, const std::string& message, const TGUID& nodeID,
                  TNodeSet& nodeSet) override;
  void ShowInfoLocked(TBaseDBTree& database, const TGUID& nodeID, bool forceTrueModal) override;

  // The "Nowy dokument" window (TNewFormForm::ChooseNewForm) owned by the active window.
  std::string CreateNewForm(TBaseDBTree& database, TNodeSet& formsNodeSet, const std::string& rootCategory) override;
  void EditForm(TBaseDBTree&, std::unique_ptr<OXNFormReportData> report, const std::string&, const TGUID&, bool,
                bool) override;
  std::unique_ptr<IPrintWindow> CreatePrintWindow(TBaseDBTree&) override { return nullptr; }
  // The installed wizard launcher (PITCreator(), windows/OXNViewFrm.h) owned by the active window, else by a
  // visible explorer window; nothing without a launcher or without any such window.
  void OpenPITWizard(TBaseDBTree& database, TUdzialowiec* podatnik) override;
  // The rich-text editor belongs to the form windows' library: nothing here.
  void EditText(TBaseDBTree&, const TGUID&, const TGUID&, bool) override {}
};

}  // namespace kv
