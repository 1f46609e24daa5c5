// The base window of every editor of database nodes. A descendant puts data-aware controls (controls/)
// into ClientArea(), naming in each a property and a node-set context by name, and calls BindControls at
// the end of its constructor; TNodeEdit does the rest: it keeps the named node-set contexts (single nodes
// or whole sets, read-only or not, created by the editor or lent by the caller), binds the controls'
// links to them, locks the edited nodes (BeginEdit), follows the sets' lock and edit events in its status
// panels, validates, saves through one apply of every modified set (Save), undoes, and asks before closing
// with unsaved changes (CanBeClosed). GUI thread only.
//
// Edit states: constructed (no context, erNoEdit) -> contexts added -> BeginEdit: editing (every
// context locked) or delayed (a lock failed: the links are read-only until a node of the editor is
// unlocked, then BeginEdit runs again) -> saved (erChanged after a successful apply; with Unlock the
// locks go, except those of a modified lent set left for the caller to apply) or cancelled (erCancel) -> closed by the user (CanBeClosed), ForceClose or the database
// (DatabaseClosed: erCancel, contexts dropped).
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
#include "nodesets/NodeSetObservers.h"

namespace kv {

class TNode;
class TNodeSet;
class TVXACCustomEditControl;

struct TNodeSetContext {
  bool SingleNode = true;
  TGUID NodeID;
  TNodeSet* NodeSet = nullptr;
  std::string NodeSetName;
  bool ReadOnly = false;
  bool Created = false;
  bool Editing = false;
  bool Unlock = false;
  // A modified lent set that a save with unlocking left to the caller's apply: no cancel touches it.
  bool LeftToCaller = false;
  std::unique_ptr<TNodeSet> OwnedNodeSet;  // Created: the set itself
  TRegistration EditObserver;
  TRegistration LocksObserver;
};
using PNodeSetContext = TNodeSetContext*;

enum TEditResult { erNoEdit, erCancel, erChanged };

// What an editor shows a payment order through: the program's form catalogue and its form document window.
// The program installs them for its life; tests install their own.
struct TPaymentOrderServices {
  OXNFormReports* Catalogue = nullptr;
  TShowFormWindow ShowWindow;
};

class TNodeEdit : public OXNForm, public IEditObserver, public ILocksObserver, public IOXNEditorWindow {
 public:
  TNodeEdit(TBaseDBTree* dbo, QWidget* aOwner, bool autoFree, bool topLevel);
  ~TNodeEdit() override;

  // Where a descendant puts its controls.
  QWidget* ClientArea() const { return FClientArea; }
  // The binding walk over the window's controls, in their order: every data-aware control is recorded with
  // its link, and text edits naming a dictionary get their auto-complete hook. Descendants call it once
  // their controls exist.
  void BindControls();
  const std::vector<TOXNDataControlBase*>& OXNControls() const { return FOXNControls; }
  int AutoCompleteHookCount() const { return static_cast<int>(FACHooks.size()); }

  // ---- contexts -----------------------------------------------------------------------------------------
  // A single-node context: without a node set the editor makes one on its database and loads the node
  // into it; with one, the node becomes its current node.
  PNodeSetContext AddNode(const std::string& nodeSetName, const TGUID& nodeID, bool readOnly, TNodeSet* nodeSet);
  PNodeSetContext AddNode(const std::string& nodeSetName, TNode* node, bool readOnly, TNodeSet* nodeSet);
  PNodeSetContext AddNode(const std::string& nodeSetName, const std::string& nodePath, bool readOnly,
                          TNodeSet* nodeSet);
  PNodeSetContext AddNodeSet(const std::string& nodeSetName, TNodeSet* nodeSet, bool readOnly);
  int NodeSetsCount() const { return static_cast<int>(FNodeSets.size()); }
  PNodeSetContext Context(int index) const { return FNodeSets.at(static_cast<size_t>(index)).get(); }
  // By name (exact; the first wins), nullptr when none.
  PNodeSetContext FindContext(const std::string& name) const;
  TNodeSet* GetNodeSet(const std::string& name) const;
  TNode* GetNode(const std::string& name) const;
  TNode* FirstNode() const;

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

  // ---- editing ------------------------------------------------------------------------------------------
  void BeginEdit();
  // Validates, updates the nodes and applies every qualifying set in one apply (the sets the editor made,
  // and with AutoApplyUpdates the lent ones). A failing apply raises (after DoAfterApplyUpdates) and
  // leaves EditResult as it was. With Unlock the nodes are unlocked, but a modified lent set that is not
  // applied keeps its locks for the caller's apply.
  bool Save(bool unlock);
  void CancelEdit();
  void CancelUpdates(bool unlock);
  bool Modified();
  bool NodeEditInProgress();
  bool CanEdit() const { return !FNodeSets.empty(); }
  bool Editing() const { return FEditing; }
  bool EditDelayedAfterLockFailure() const { return FEditDelayedAfterLockFailure; }
  void Clear();
  // DontAskUser: true exactly when the node is neither new nor modified.
  bool CanBeClosed(bool dontAskUser) override;
  void SaveAndClose() override;
  // The close action: closes when CanBeClosed (False) agrees.
  void CloseAsked();
  void MarkLinksClosing();

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  bool AutoApplyUpdates() const { return FAutoApplyUpdates; }
  void SetAutoApplyUpdates(bool value) { FAutoApplyUpdates = value; }
  bool New() const { return FNew; }
  void SetNew(bool value) { FNew = value; }
  TNode* NewNode() const { return FNewNode; }
  bool CriticalError() const { return FCriticalError; }
  void SetCriticalError(bool value) { FCriticalError = value; }
  TEditResult EditResult() const { return FEditResult; }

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

  // IDBOwned, IEditObserver, ILocksObserver.
  void DatabaseClosed(bool failure) override;
  void EditBegun(const TGUID& nodeID) override;
  void EditEnded(const TGUID& nodeID, bool cancelled) override;
  void NodeLocked(const TGUID&, bool, const std::string&, const std::string&, TNodeSet*) override {}
  void NodeUnlocked(const TGUID& nodeID, bool wasLocal, const std::string& userName,
                    const std::string& systemName) override;
  bool HandleLockError(const TGUID&, TNodeSet*, const std::string&, const std::string&, OXNLockFailReason) override {
    return false;
  }

 protected:
  virtual void MarkNew() { FNew = true; }
  // Makes the node CreateNew edits; the base marks the editor new and makes none.
  virtual TNode* CreateNewNode(TNode* parent, TNodeSet* nodeSet) {
    (void)parent;
    (void)nodeSet;
    FNew = true;
    return nullptr;
  }
  virtual bool ValidateData(std::string& msg) {
    (void)msg;
    return true;
  }
  virtual void InitNewNode(TNode*) {}
  virtual void AssignFromNode(TNode*) {}
  virtual void OpenNodeSets() { FInternalNodeSetsOpened = true; }
  virtual void CloseNodeSets() { FInternalNodeSetsOpened = false; }
  virtual void DoBeforeApplyUpdates() {}
  virtual void DoAfterApplyUpdates() {}
  virtual void DoAfterBeginEdit() {}
  virtual void DoBeforeSave() {}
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
  virtual void ReleaseNodes();
  virtual void UpdateEditState();

  void DoBeforeShow() override;
  bool CloseQuery() override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  int FNextTop = 27;

 private:
  bool OwnsNode(const TGUID& nodeID);
  void OpenNodeSetsOnce();
  void BindLinks();
  void UnbindLinks();
  void DropContexts();
  bool IsMine(QObject* object) const;
  bool FDBOwnerClosed() const { return FEditorDBClosed; }

  bool FAutoApplyUpdates = true;
  bool FNew = false;
  bool FReadOnly = false;
  TNode* FNewNode = nullptr;
  TBaseDBTree* FTree;
  bool FInternalNodeSetsOpened = false;
  bool FCriticalError = false;
  std::vector<std::unique_ptr<TNodeSetContext>> FNodeSets;
  TNodeSet* FEmptyNameNodeSet = nullptr;
  std::vector<TOXNDataControlBase*> FOXNControls;
  std::vector<OXNDataLink*> FOXNLinks;
  std::vector<std::unique_ptr<TVXACCustomEditControl>> FACHooks;
  bool FEditorDBClosed = false;
  bool FCloseAgreed = false;
  bool FEditing = false;
  bool FBeginEditInvoked = false;
  bool FEditDelayedAfterLockFailure = false;
  TEditResult FEditResult = erNoEdit;
  QWidget* FClientArea;
  QToolBar* FToolBar;
  UIBridge::TStatusPanels* FStatBar;
  std::vector<std::pair<std::string, QAction*>> FActions;
  std::unique_ptr<TPrzelewPodatkowy> FPrzelew;
};

}  // namespace kv
