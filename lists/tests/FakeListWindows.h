// Fakes of the list windows (lists/ListServices.h) for tests: every call is recorded with its arguments,
// the delete confirmation and the new-document window answer as told, and print windows keep the report
// they were given (with its pages rendered) for the test to read. TFakeListWindowsScope installs the fake
// while it lives.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Node.h"
#include "filled/FormReportData.h"
#include "lists/ListServices.h"
#include "reports/model/OXNReports.h"
#include "nodesets/NodeSet.h"
#include "reports/model/PageModel.h"

namespace kv::test {

class TFakePrintWindow;

class TFakeListWindows : public IListWindows {
 public:
  struct TEditorCall {
    std::string EditorClass;
    TGUID NodeID;
    TNodeSet* NodeSet = nullptr;
    bool New = false;
    bool Options[3] = {false, false, false};
  };
  struct TDeleteCall {
    std::string Message;
    TGUID NodeID;
    TNodeSet* NodeSet = nullptr;
  };
  struct TFormWindow {
    std::unique_ptr<OXNFormReportData> Report;
    std::string Caption;
    TGUID LookUpRoot;
    bool NewForm = false;
    bool CanSave = false;
  };
  // What a shown print window saw: the report's ID, title and left header, whether it was shown, its
  // zoom and the visibility of the page header and footer.
  struct TPrintWindowRecord {
    std::string ReportID;
    bool ReportSet = false;
    bool Shown = false;
    bool ForceTrueModal = false;
    TPrintZoomMode Zoom = TPrintZoomMode::zmWholePage;
    bool HeaderVisible = true;
    bool FooterVisible = true;
    TGmOrientation Orientation = TGmOrientation::gmPortrait;
  };

  std::vector<TEditorCall> Editors;
  std::vector<TDeleteCall> Deletions;
  std::vector<TGUID> LockedMessages;
  std::vector<std::string> NewFormCategories;
  std::vector<TFormWindow> FormWindows;
  std::vector<TPrintWindowRecord> PrintWindows;
  struct TWizardCall {
    TBaseDBTree* Database = nullptr;
    TUdzialowiec* Podatnik = nullptr;
  };
  std::vector<TWizardCall> Wizards;

  // The user's answer to a delete confirmation: true deletes the node and applies (as the window does).
  bool ConfirmDeletion = true;
  // The ReportID the user picks in the "Nowy dokument" window ("" cancels).
  std::string NewFormChoice;
  // Called with the report when a print window is given one (a test may inspect or cancel it there).
  std::function<void(OXNReport&)> OnSetReport;

  void EditNew(const std::string& editorClass, TBaseDBTree&, TNode& node, TNodeSet& nodeSet, bool o1, bool o2,
               bool o3) override;
  void Edit(const std::string& editorClass, TBaseDBTree&, const TGUID& nodeID, TNodeSet& nodeSet, bool o1,
            bool o2) override {
    Editors.push_back({editorClass, nodeID, &nodeSet, false, {o1, o2, false}});
  }
  bool DeleteNode(TBaseDBTree&, const std::string& message, const TGUID& nodeID, TNodeSet& nodeSet) override;
  void ShowInfoLocked(TBaseDBTree&, const TGUID& nodeID, bool) override { LockedMessages.push_back(nodeID); }
  std::string CreateNewForm(TBaseDBTree&, TNodeSet&, const std::string& rootCategory) override {
    NewFormCategories.push_back(rootCategory);
    return NewFormChoice;
  }
  void EditForm(TBaseDBTree&, std::unique_ptr<OXNFormReportData> report, const std::string& caption,
                const TGUID& lookUpRoot, bool newForm, bool canSave) override {
    FormWindows.push_back({std::move(report), caption, lookUpRoot, newForm, canSave});
  }
  std::unique_ptr<IPrintWindow> CreatePrintWindow(TBaseDBTree&) override;
  void OpenPITWizard(TBaseDBTree& database, TUdzialowiec* podatnik) override {
    Wizards.push_back({&database, podatnik});
  }
  struct TTextWindow {
    TGUID ParentID, TextID;
    bool CanSave = false;
  };
  std::vector<TTextWindow> TextWindows;
  void EditText(TBaseDBTree&, const TGUID& parentID, const TGUID& textID, bool canSave) override {
    TextWindows.push_back({parentID, textID, canSave});
  }
};

// A print window over a page list of its own; it renders the report it is given, as the window's preview
// does, and records what the caller asked of it in the fake's PrintWindows.
class TFakePrintWindow : public IPrintWindow {
 public:
  TFakePrintWindow(TFakeListWindows& owner, size_t index) : FOwner(owner), FIndex(index) {}
  TReportPreview* Preview() override { return &FPreview; }
  void SetZoomMode(TPrintZoomMode mode) override { Record().Zoom = mode; }
  void SetPageHeaderVisible(bool visible) override { Record().HeaderVisible = visible; }
  void SetPageFooterVisible(bool visible) override { Record().FooterVisible = visible; }
  void SetReport(OXNReport& report) override {
    Record().ReportID = report.ReportID();
    Record().ReportSet = true;
    Record().Orientation = FPreview.Orientation;
    report.Render(false, false, false);
    if (FOwner.OnSetReport) FOwner.OnSetReport(report);
  }
  void ShowModal(bool forceTrueModal) override {
    Record().Shown = true;
    Record().ForceTrueModal = forceTrueModal;
  }

 private:
  TFakeListWindows::TPrintWindowRecord& Record() { return FOwner.PrintWindows[FIndex]; }
  TFakeListWindows& FOwner;
  size_t FIndex;
  TReportPreview FPreview;
};

inline void TFakeListWindows::EditNew(const std::string& editorClass, TBaseDBTree&, TNode& node, TNodeSet& nodeSet,
                                      bool o1, bool o2, bool o3) {
  Editors.push_back({editorClass, node.ID(), &nodeSet, true, {o1, o2, o3}});
}

inline bool TFakeListWindows::DeleteNode(TBaseDBTree&, const std::string& message, const TGUID& nodeID,
                                         TNodeSet& nodeSet) {
  Deletions.push_back({message, nodeID, &nodeSet});
  if (!ConfirmDeletion) return false;
  nodeSet.Delete(nodeID);
  nodeSet.ApplyUpdates(true);
  return true;
}

inline std::unique_ptr<IPrintWindow> TFakeListWindows::CreatePrintWindow(TBaseDBTree&) {
  PrintWindows.emplace_back();
  return std::make_unique<TFakePrintWindow>(*this, PrintWindows.size() - 1);
}

struct TFakeListWindowsScope {
  TFakeListWindows Windows;
  TScopedInstall<IListWindows*> Installed = InstallListWindows(&Windows);
};

}  // namespace kv::test
