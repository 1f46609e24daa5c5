// The base window of every editor of database nodes. A descendant puts data-aware controls (controls/)
// into ClientArea(), naming in each a property and a node-set context by name, and calls BindControls at
// the end of its constructor. The editing itself - the named node-set contexts, their locks, which sets a
// save applies and unlocks, undo, cancel, the modified state and the question before closing with unsaved
// changes - is the window's TNodeEditSession (nodesets/NodeEditSession.h, where its states are written
// down); the window binds its controls' links to it, forwards the user's actions, shows the session's edit
// state in its status panels and actions, and asks the session's questions in its message box. GUI thread
// only.
//
// Keys (the window sees them before its controls): Ctrl+Enter and Ctrl+End save, unlock and close;
// Esc closes as the close action; Ctrl+P prints. The window's action shortcuts win over a line edit's
// own (Ctrl+A, Ctrl+Z).
#pragma once

#include <QAction>
#include <QToolBar>

#include <memory>
#include <string>
#include <vector>

#include "bridge/QtBridge.h"
#include "core/ScopedInstall.h"
#include "catalogue/Przelew.h"
#include "controls/OXNDataControl.h"
#include "dbforms/OXNFrm.h"
#include "nodesets/NodeEditSession.h"

namespace kv {

class TNode;
class TNodeSet;
class TVXACCustomEditControl;

// What an editor shows a payment order through: the program's form catalogue and its form document window.
// The program installs them for its life; tests install their own.
struct TPaymentOrderServices {
  OXNFormReports* Catalogue = nullptr;
  TShowFormWindow ShowWindow;
};

class TNodeEdit : public OXNForm,
                  public IOXNEditorWindow,
                  private INodeEditHost,
                  private INodeEditPrompt {
 public:
  TNodeEdit(TBaseDBTree* dbo, QWidget* aOwner, bool autoFree, bool topLevel);
  ~TNodeEdit() override;

  // Where a descendant puts its controls.
  QWidget* ClientArea() const { return FClientArea; }
  // The binding walk over the window's controls, in their order: every data-aware control is recorded with
  // its link (handed to the session), and text edits naming a dictionary get their auto-complete hook.
  // Descendants call it once their controls exist.
  void BindControls();
  const std::vector<TOXNDataControlBase*>& OXNControls() const { return FOXNControls; }
  int AutoCompleteHookCount() const { return static_cast<int>(FACHooks.size()); }

  // The editing session the window shows.
  TNodeEditSession& Session() { return FSession; }
  const TNodeEditSession& Session() const { return FSession; }

  // ---- contexts (the session's) -------------------------------------------------------------------------
  PNodeSetContext AddNode(const std::string& nodeSetName, const TGUID& nodeID, bool readOnly, TNodeSet* nodeSet) {
    return FSession.AddNode(nodeSetName, nodeID, readOnly, nodeSet);
  }
  PNodeSetContext AddNode(const std::string& nodeSetName, TNode* node, bool readOnly, TNodeSet* nodeSet) {
    return FSession.AddNode(nodeSetName, node, readOnly, nodeSet);
  }
  PNodeSetContext AddNode(const std::string& nodeSetName, const std::string& nodePath, bool readOnly,
                          TNodeSet* nodeSet) {
    return FSession.AddNode(nodeSetName, nodePath, readOnly, nodeSet);
  }
  PNodeSetContext AddNodeSet(const std::string& nodeSetName, TNodeSet* nodeSet, bool readOnly) {
    return FSession.AddNodeSet(nodeSetName, nodeSet, readOnly);
  }
  int NodeSetsCount() const { return FSession.NodeSetsCount(); }
  PNodeSetContext Context(int index) const { return FSession.Context(index); }
  PNodeSetContext FindContext(const std::string& name) const { return FSession.FindContext(name); }
  TNodeSet* GetNodeSet(const std::string& name) const { return FSession.GetNodeSet(name); }
  TNode* GetNode(const std::string& name) const { return FSession.GetNode(name); }
  TNode* FirstNode() const { return FSession.FirstNode(); }

  // ---- the edit family ----------------------------------------------------------------------------------
  int Edit(const TGUID& nodeID, bool modal, bool forceTrueModal);
  int Edit(TNode* node, bool modal, bool forceTrueModal);
  int Edit(const std::string& nodePath, bool modal, bool forceTrueModal);
  int Edit(TNode* node, TNodeSet* nodeSet, bool modal, bool forceTrueModal);
  int Edit(const TGUID& nodeID, TNodeSet* nodeSet, bool modal, bool forceTrueModal);
  // A node the caller has just made in NodeSet.
  int EditNew(TNode* node, TNodeSet* nodeSet, bool modal, bool forceTrueModal, TNode* assignFrom = nullptr);
  // A node CreateNewNode makes under Parent, in a whole-set context on a node set of the editor's own.
  int CreateNew(TNode* parent, bool modal, bool forceTrueModal, TNode* assignFrom = nullptr);
  // The same under the set's root node, in the given set (no context is added).
  int CreateNew(TNodeSet* nodeSet, bool modal, bool forceTrueModal, TNode* assignFrom = nullptr);

  // The class forms: an auto-free editor of class TEditor, owned by the active window, runs the instance
  // form with the remaining arguments and is answered (it frees itself when it closes).
  template <class TEditor, class... TArgs>
  static int EditWith(TBaseDBTree* dbo, TArgs&&... args) {
    auto* editor = new TEditor(dbo, nullptr);
    editor->SetAutoFree(true);
    return editor->Edit(std::forward<TArgs>(args)...);
  }

  // ---- editing (the session's rules, TNodeEditSession) --------------------------------------------------
  void BeginEdit() { FSession.BeginEdit(); }
  bool Save(bool unlock) { return FSession.Save(unlock); }
  // Undo: the session restores the nodes, then the window redraws its controls.
  void CancelEdit();
  void CancelUpdates(bool unlock) { FSession.CancelUpdates(unlock); }
  bool Modified() const { return FSession.Modified(); }
  bool NodeEditInProgress() const { return FSession.NodeEditInProgress(); }
  bool CanEdit() const { return FSession.CanEdit(); }
  bool Editing() const { return FSession.Editing(); }
  bool EditDelayedAfterLockFailure() const { return FSession.EditDelayedAfterLockFailure(); }
  void Clear() { FSession.Clear(); }
  bool CanBeClosed(bool dontAskUser) override { return FSession.CanBeClosed(dontAskUser); }
  void SaveAndClose() override;
  // The close action: closes when CanBeClosed (False) agrees.
  void CloseAsked();
  void MarkLinksClosing() { FSession.MarkLinksClosing(); }

  bool ReadOnly() const { return FSession.ReadOnly(); }
  void SetReadOnly(bool value) { FSession.SetReadOnly(value); }
  bool AutoApplyUpdates() const { return FSession.AutoApplyUpdates(); }
  void SetAutoApplyUpdates(bool value) { FSession.SetAutoApplyUpdates(value); }
  bool New() const { return FSession.New(); }
  void SetNew(bool value) { FSession.SetNew(value); }
  TNode* NewNode() const { return FSession.NewNode(); }
  bool CriticalError() const { return FSession.CriticalError(); }
  void SetCriticalError(bool value) { FSession.SetCriticalError(value); }
  TEditResult EditResult() const { return FSession.EditResult(); }

  bool SupportPrinting = false;
  bool SupportPrintingPreview = false;
  bool SupportCalculating = false;
  bool SupportPaymentPrinting = false;
  bool SupportOptions = false;
  bool SupportTools = false;

  // The tax payment order DoPrzelew made (nullptr before); the editor owns it.
  TPrzelewPodatkowy* Przelew() const { return FPrzelew.get(); }
  [[nodiscard]] static TScopedInstall<TPaymentOrderServices> InstallPaymentOrderServices(
      TPaymentOrderServices services);

  UIBridge::TStatusPanels* StatBar() const { return FStatBar; }
  QAction* Action(const std::string& name) const;
  QToolBar* ToolBar() const { return FToolBar; }

  // IDBOwned: the session cancels, the window closes.
  void DatabaseClosed(bool failure) override;

 protected:
  virtual void MarkNew() { FSession.SetNew(true); }
  // Makes the node CreateNew edits; the base marks the editor new and makes none.
  virtual TNode* CreateNewNode(TNode* parent, TNodeSet* nodeSet) {
    (void)parent;
    (void)nodeSet;
    FSession.SetNew(true);
    return nullptr;
  }
  bool ValidateData(std::string& msg) override {
    (void)msg;
    return true;
  }
  virtual void InitNewNode(TNode*) {}
  virtual void AssignFromNode(TNode*) {}
  virtual void OpenNodeSets() { FInternalNodeSetsOpened = true; }
  virtual void CloseNodeSets() { FInternalNodeSetsOpened = false; }
  void DoBeforeApplyUpdates() override {}
  void DoAfterApplyUpdates() override {}
  void DoAfterBeginEdit() override {}
  void DoBeforeSave() override {}
  virtual void InitLayout() { FNextTop = 27; }
  virtual void DoRefreshControls() {}
  virtual void PlaceOverOwner();
  virtual void DoPrint() {}
  virtual void DoPrintPreview() {}
  virtual void DoCalculate() {}
  virtual void DoOptions() {}
  // The payment order action: makes the tax payment order on the editor's database when there is none
  // yet. An editor that offers it (SupportPaymentPrinting) fills Przelew() after this and shows it.
  virtual void DoPrzelew();
  // Shows the payment order in a form document window through the installed services (a new form of its
  // definition, filled from the order and its payer). Raises without an order or without services.
  void ShowPrzelew();
  // Shows the session's edit state: the lock and edit pictures and hint, and which actions are enabled.
  void UpdateEditState() override;

  void DoBeforeShow() override;
  bool CloseQuery() override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  int FNextTop = 27;

 private:
  // INodeEditHost (the editor's steps above are its other half), INodeEditPrompt.
  void OpenNodeSetsOnce() override;
  void ShowNotice(TNodeEditNotice notice) override;
  void NoticeFailed(std::exception_ptr error) override;
  TEditAnswer Ask(const std::string& header, const std::string& text, TEditQuestion question) override;

  bool IsMine(QObject* object) const;

  TBaseDBTree* FTree;
  TNodeEditSession FSession;
  bool FInternalNodeSetsOpened = false;
  std::vector<TOXNDataControlBase*> FOXNControls;
  std::vector<std::unique_ptr<TVXACCustomEditControl>> FACHooks;
  bool FCloseAgreed = false;
  QWidget* FClientArea;
  QToolBar* FToolBar;
  UIBridge::TStatusPanels* FStatBar;
  std::vector<std::pair<std::string, QAction*>> FActions;
  std::unique_ptr<TPrzelewPodatkowy> FPrzelew;
};

}  // namespace kv
