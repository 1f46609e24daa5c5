// The program's list windows (IListWindows, lists/ListServices.h) as far as the node editors serve them:
// the editor window of a record by its class name, the delete confirmation and the locked-node box. The
// members other windows serve (the new-document window, the form document window, the print window, the
// PIT wizard) answer as with no window installed; the program's class of all windows derives from this one
// and overrides them. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "lists/ListServices.h"

namespace kv {

class TListWindows : public IListWindows {
 public:
  // An auto-freed editor of the class (none for an unknown class) editing the new node in the set, shown
  // as Option1 says: modal (semi-modal, returns at once) or modeless.
  void EditNew(const std::string& editorClass, TBaseDBTree& database, TNode& node, TNodeSet& nodeSet,
               bool option1, bool option2, bool option3) override;
  void Edit(const std::string& editorClass, TBaseDBTree& database, const TGUID& nodeID, TNodeSet& nodeSet,
            bool option1, bool option2) override;
  // Shows the confirmation semi-modally and answers False: the deletion happens when the user answers Yes.
  bool DeleteNode(TBaseDBTree& database, const std::string& message, const TGUID& nodeID,
                  TNodeSet& nodeSet) override;
  void ShowInfoLocked(TBaseDBTree& database, const TGUID& nodeID, bool forceTrueModal) override;

  std::string CreateNewForm(TBaseDBTree&, TNodeSet&, const std::string&) override { return {}; }
  void EditForm(TBaseDBTree&, std::unique_ptr<OXNFormReportData> report, const std::string&, const TGUID&, bool,
                bool) override;
  std::unique_ptr<IPrintWindow> CreatePrintWindow(TBaseDBTree&) override { return nullptr; }
  void OpenPITWizard(TBaseDBTree&, TUdzialowiec*) override {}
};

}  // namespace kv
