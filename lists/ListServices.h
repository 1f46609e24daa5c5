// What the domain's list workspaces, printed lists and document context ask of the windows above them: the
// node editor windows (named by their editor class), the delete confirmation, the locked-node message, the
// "Nowy dokument" window, the form document window, the print window and the annual PIT wizard. The program
// installs its own (ui/); tests install the fakes of lists/tests/FakeListWindows.h. Without an installed
// service no window is made: editors and the wizard do nothing, a deletion is not confirmed, the new-document
// window chooses nothing and no print window exists. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "core/Guid.h"
#include "core/ScopedInstall.h"

namespace kv {

class OXNFormReportData;
class OXNReport;
class TBaseDBTree;
class TNode;
class TNodeSet;
class TReportPreview;
class TUdzialowiec;

// The zoom of the print window's preview.
enum class TPrintZoomMode { zmPageWidth, zmWholePage, zmPercent };

// One print window (a database window with a preview). The report draws into Preview(); the window takes
// the report with SetReport and is shown only when the report's Canceled is false afterwards.
class IPrintWindow {
 public:
  virtual ~IPrintWindow() = default;
  // The page list the report is created on; its Orientation is the preview's page orientation.
  virtual TReportPreview* Preview() = 0;
  virtual void SetZoomMode(TPrintZoomMode mode) = 0;
  // Shows or hides the preview's page header and footer.
  virtual void SetPageHeaderVisible(bool visible) = 0;
  virtual void SetPageFooterVisible(bool visible) = 0;
  // Stores the report (not owned), selects the printer remembered for its ReportID and prepares the
  // report-parameter panel and the preview (rendering the report).
  virtual void SetReport(OXNReport& report) = 0;
  virtual void ShowModal(bool forceTrueModal) = 0;
};

class IListWindows {
 public:
  virtual ~IListWindows() = default;
  // A node editor window of the named class (e.g. "TPodatnikNodeEditForm") editing the node the caller
  // created, as a new node within the node set, with the window's three options.
  virtual void EditNew(const std::string& editorClass, TBaseDBTree& database, TNode& node, TNodeSet& nodeSet,
                       bool option1, bool option2, bool option3) = 0;
  // A node editor window of the named class editing the node with that ID within the node set.
  virtual void Edit(const std::string& editorClass, TBaseDBTree& database, const TGUID& nodeID, TNodeSet& nodeSet,
                    bool option1, bool option2) = 0;
  // The confirmation window "Potwierdzanie usunięcia obiektu" with the text; on Yes the window deletes the
  // node from the node set and applies the update (reporting lock and update failures itself). True when
  // the node was deleted.
  virtual bool DeleteNode(TBaseDBTree& database, const std::string& message, const TGUID& nodeID,
                          TNodeSet& nodeSet) = 0;
  // The message that the node is locked by another user.
  virtual void ShowInfoLocked(TBaseDBTree& database, const TGUID& nodeID, bool forceTrueModal) = 0;
  // The "Nowy dokument" window over the definitions under the root category, in a true modal loop: the
  // ReportID of the chosen definition, or the empty text when none was chosen.
  virtual std::string CreateNewForm(TBaseDBTree& database, TNodeSet& formsNodeSet,
                                    const std::string& rootCategory) = 0;
  // The window of one filled form document; the window owns the form.
  virtual void EditForm(TBaseDBTree& database, std::unique_ptr<OXNFormReportData> report, const std::string& caption,
                        const TGUID& lookUpRoot, bool newForm, bool canSave) = 0;
  // A new print window for the database; nullptr when none can be made.
  virtual std::unique_ptr<IPrintWindow> CreatePrintWindow(TBaseDBTree& database) = 0;
  // The annual PIT wizard over the database, started on a new run with the taxpayer preselected (nullptr:
  // none) and shown without a true modal loop.
  virtual void OpenPITWizard(TBaseDBTree& database, TUdzialowiec* podatnik) = 0;
  // The rich-text editor window on a text document (OXNTextNode) under the parent node, in a node set of
  // the parent's children that the window owns: the text with that ID, or a new text when the ID is empty.
  virtual void EditText(TBaseDBTree& database, const TGUID& parentID, const TGUID& textID, bool canSave) = 0;
};

// The installed windows (nullptr: the defaults above). Installed by the program for its life and by tests.
[[nodiscard]] TScopedInstall<IListWindows*> InstallListWindows(IListWindows* windows);
IListWindows& ListWindows();

}  // namespace kv
