// The node editor base (NodeEditFrm.h).
#include "dbforms/NodeEditFrm.h"

#include <QApplication>
#include <QListWidget>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcutEvent>
#include <QVBoxLayout>

#include <cmath>

#include "catalogue/FormReports.h"
#include "controls/AutoCompleteEdit.h"
#include "controls/OXNChoice.h"
#include "dbforms/InfoFrm.h"
#include "engine/Node.h"
#include "engine/OXNFailures.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "nodesets/NodeSetNotifier.h"
#include "vx/AutoComplete.h"

namespace kv {

using UIBridge::Guarded;

namespace {

constexpr int kHelpContext = 12;

// The window's actions: name, caption, shortcut, on the tool bar.
struct TActionDef {
  const char* Name;
  const char* Caption;
  const char* Shortcut;
  bool OnToolBar;
};

constexpr TActionDef kActions[] = {
    {"actSave", "Z&apisz", "Ctrl+S", true},
    {"actSaveAndClose", "Zapisz i zam&knij", "Ctrl+A", true},
    {"actUndo", "Wycofaj zmiany", "", true},
    {"actOptions", "&Opcje", "Ctrl+O", true},
    {"actPrint", "&Drukuj", "Ctrl+P", true},
    {"actPrintPreview", "Podgląd &wydruku", "", true},
    {"actCalculate", "Wylicz", "", true},
    {"actPrzelew", "Przelew", "", true},
    {"actHelp", "&Pomoc", "", true},
    {"actClose", "&Zamknij", "Ctrl+Z", false},
    {"actCut", "Wyt&nij", "", false},
    {"actCopy", "&Kopiuj", "", false},
    {"actPaste", "Wkl&ej", "", false},
};

bool IsEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

TPaymentOrderServices& PaymentOrderServices() {
  static TPaymentOrderServices services;
  return services;
}

}  // namespace

TNodeEdit::TNodeEdit(TBaseDBTree* dbo, QWidget* aOwner, bool autoFree, bool topLevel)
    : OXNForm(dbo, aOwner, autoFree, topLevel), FTree(dbo) {
  setWindowTitle("NodeEdit");
  setObjectName("NodeEdit");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FToolBar = new QToolBar(this);
  FToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  layout->addWidget(FToolBar);
  FClientArea = new QWidget(this);
  FClientArea->setObjectName("ClientArea");
  layout->addWidget(FClientArea, 1);
  FStatBar = new UIBridge::TStatusPanels(this);
  FStatBar->setObjectName("StatBar");
  layout->addWidget(FStatBar);
  FStatBar->SetImage(0, 22);
  FStatBar->SetImage(1, 15);

  for (const TActionDef& def : kActions) {
    auto* action = new QAction(QString::fromUtf8(def.Caption), this);
    action->setObjectName(def.Name);
    if (*def.Shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(def.Shortcut)));
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    if (def.OnToolBar) FToolBar->addAction(action);
    FActions.emplace_back(def.Name, action);
  }
  auto on = [this](const char* name, std::function<void()> fn) {
    QObject::connect(Action(name), &QAction::triggered, this, [this, fn] { Guarded(this, fn); });
  };
  on("actSave", [this] { Save(false); });
  on("actSaveAndClose", [this] { SaveAndClose(); });
  on("actUndo", [this] { CancelEdit(); });
  on("actOptions", [this] { DoOptions(); });
  on("actPrint", [this] { DoPrint(); });
  on("actPrintPreview", [this] { DoPrintPreview(); });
  on("actCalculate", [this] { DoCalculate(); });
  on("actPrzelew", [this] { DoPrzelew(); });
  on("actHelp", [] { UIBridge::ShowHelp(kHelpContext); });
  on("actClose", [this] { CloseAsked(); });
  qApp->installEventFilter(this);
}

TNodeEdit::~TNodeEdit() {
  qApp->removeEventFilter(this);
  CloseNodeSets();
  SetDBOwner(nullptr);
  FACHooks.clear();
  UnbindLinks();
  DropContexts();
}

void TNodeEdit::SetPaymentOrderServices(TPaymentOrderServices services) {
  PaymentOrderServices() = std::move(services);
}

QAction* TNodeEdit::Action(const std::string& name) const {
  for (const auto& [n, a] : FActions)
    if (n == name) return a;
  return nullptr;
}

// ---- the binding walk -----------------------------------------------------------------------------------

void TNodeEdit::BindControls() {
  FOXNControls.clear();
  FOXNLinks.clear();
  FACHooks.clear();
  TAutoComplete* dictionaries = GetAutoComplete();
  auto hookable = [dictionaries](const std::string& set) {
    return !set.empty() && dictionaries != nullptr && dictionaries->GetDataSet(set) != nullptr;
  };
  for (QWidget* w : findChildren<QWidget*>()) {
    TOXNDataControlBase* control = DataControlOf(w);
    if (control == nullptr) continue;
    if (auto* edit = dynamic_cast<TOXNEdit*>(w); edit != nullptr && hookable(edit->OXNAutoCompleteSet())) {
      auto hook = std::make_unique<TVXACCustomEditControl>(edit, edit->OXNAutoCompleteSet(), dictionaries);
      hook->SetAutoAddText(edit->OXNAutoCompleteAutoAdd);
      hook->SetMidStringFilter(edit->OXNAutoCompleteMidStringFilter);
      hook->SetIgnoreCase(edit->OXNAutoCompleteIgnoreCase);
      if (edit->OXNAutoCompleteShowPopup) hook->SetMode(3);
      FACHooks.push_back(std::move(hook));
    } else if (auto* jv = dynamic_cast<TOXNJvEdit*>(w); jv != nullptr && hookable(jv->OXNAutoCompleteSet())) {
      FACHooks.push_back(std::make_unique<TVXACCustomEditControl>(jv, jv->OXNAutoCompleteSet(), dictionaries));
    } else if (auto* btn = dynamic_cast<TOXNEditBtn*>(w); btn != nullptr && hookable(btn->OXNAutoCompleteSet())) {
      FACHooks.push_back(std::make_unique<TVXACCustomEditControl>(btn, btn->OXNAutoCompleteSet(), dictionaries));
    }
    FOXNControls.push_back(control);
    FOXNLinks.push_back(&control->DataLinkBase());
  }
}

void TNodeEdit::BindLinks() {
  for (OXNDataLink* link : FOXNLinks) {
    if (!link->AutoPrepare()) continue;
    PNodeSetContext ctx = FindContext(link->NodeSetName());
    if (ctx == nullptr) continue;  // a link naming no context stays as it is
    link->SetNodeSet(ctx->NodeSet);
    link->SetReadOnly(ctx->ReadOnly);
  }
}

void TNodeEdit::UnbindLinks() {
  for (OXNDataLink* link : FOXNLinks)
    if (link->AutoPrepare()) link->SetNodeSet(nullptr);
}

void TNodeEdit::MarkLinksClosing() {
  for (OXNDataLink* link : FOXNLinks) link->SetClosing(true);
}

// ---- contexts -------------------------------------------------------------------------------------------

PNodeSetContext TNodeEdit::AddNode(const std::string& nodeSetName, const TGUID& nodeID, bool readOnly,
                                   TNodeSet* nodeSet) {
  auto ctx = std::make_unique<TNodeSetContext>();
  ctx->NodeSetName = nodeSetName;
  ctx->NodeID = nodeID;
  ctx->ReadOnly = readOnly;
  ctx->SingleNode = true;
  if (nodeSet == nullptr) {
    ctx->OwnedNodeSet = std::make_unique<TNodeSet>(FTree);
    ctx->NodeSet = ctx->OwnedNodeSet.get();
    ctx->Created = true;
    TNode* node = ctx->NodeSet->Add(nodeID);
    ctx->NodeSet->Filters().SetFilter(&node->ClassType(), "");
    ctx->NodeSet->Move(nodeID);
  } else {
    ctx->NodeSet = nodeSet;
    nodeSet->Move(nodeID);
  }
  if (nodeSetName.empty()) FEmptyNameNodeSet = ctx->NodeSet;
  ctx->EditObserver = ctx->NodeSet->Notifier().AddEditObserver(this);
  ctx->LocksObserver = ctx->NodeSet->Notifier().AddLocksObserver(this);
  FNodeSets.push_back(std::move(ctx));
  return FNodeSets.back().get();
}

PNodeSetContext TNodeEdit::AddNode(const std::string& nodeSetName, TNode* node, bool readOnly, TNodeSet* nodeSet) {
  return AddNode(nodeSetName, node->ID(), readOnly, nodeSet);
}

PNodeSetContext TNodeEdit::AddNode(const std::string& nodeSetName, const std::string& nodePath, bool readOnly,
                                   TNodeSet* nodeSet) {
  return AddNode(nodeSetName, FTree->GetNode(nodePath, false, false)->ID(), readOnly, nodeSet);
}

PNodeSetContext TNodeEdit::AddNodeSet(const std::string& nodeSetName, TNodeSet* nodeSet, bool readOnly) {
  auto ctx = std::make_unique<TNodeSetContext>();
  ctx->SingleNode = false;
  ctx->NodeSet = nodeSet;
  ctx->NodeSetName = nodeSetName;
  ctx->ReadOnly = readOnly;
  if (nodeSetName.empty()) FEmptyNameNodeSet = nodeSet;
  ctx->EditObserver = nodeSet->Notifier().AddEditObserver(this);
  ctx->LocksObserver = nodeSet->Notifier().AddLocksObserver(this);
  FNodeSets.push_back(std::move(ctx));
  return FNodeSets.back().get();
}

PNodeSetContext TNodeEdit::FindContext(const std::string& name) const {
  for (const auto& ctx : FNodeSets)
    if (ctx->NodeSetName == name) return ctx.get();
  return nullptr;
}

TNodeSet* TNodeEdit::GetNodeSet(const std::string& name) const {
  PNodeSetContext ctx = FindContext(name);
  return ctx != nullptr ? ctx->NodeSet : nullptr;
}

TNode* TNodeEdit::GetNode(const std::string& name) const {
  PNodeSetContext ctx = FindContext(name);
  return ctx != nullptr && ctx->SingleNode ? ctx->NodeSet->GetIfExists(ctx->NodeID) : nullptr;
}

TNode* TNodeEdit::FirstNode() const {
  if (FNodeSets.empty() || !FNodeSets.front()->SingleNode) return nullptr;
  return FNodeSets.front()->NodeSet->GetIfExists(FNodeSets.front()->NodeID);
}

void TNodeEdit::DropContexts() {
  // The observer handles unregister; the sets the editor made go with their contexts.
  FNodeSets.clear();
  FEmptyNameNodeSet = nullptr;
}

// ---- the edit family ------------------------------------------------------------------------------------

int TNodeEdit::Edit(const TGUID& nodeID, bool modal, bool forceTrueModal) {
  return Edit(nodeID, nullptr, modal, forceTrueModal);
}

int TNodeEdit::Edit(TNode* node, bool modal, bool forceTrueModal) {
  return Edit(node->ID(), nullptr, modal, forceTrueModal);
}

int TNodeEdit::Edit(const std::string& nodePath, bool modal, bool forceTrueModal) {
  AddNode("", nodePath, false, nullptr);
  OpenNodeSetsOnce();
  BeginEdit();
  return ShowForm(modal, forceTrueModal);
}

int TNodeEdit::Edit(TNode* node, TNodeSet* nodeSet, bool modal, bool forceTrueModal) {
  return Edit(node->ID(), nodeSet, modal, forceTrueModal);
}

int TNodeEdit::Edit(const TGUID& nodeID, TNodeSet* nodeSet, bool modal, bool forceTrueModal) {
  AddNode("", nodeID, false, nodeSet);
  OpenNodeSetsOnce();
  BeginEdit();
  return ShowForm(modal, forceTrueModal);
}

int TNodeEdit::EditNew(TNode* node, TNodeSet* nodeSet, bool modal, bool forceTrueModal, TNode* assignFrom) {
  AddNode("", node, false, nodeSet);
  FNewNode = node;
  MarkNew();
  OpenNodeSetsOnce();
  BeginEdit();
  InitNewNode(node);
  if (assignFrom != nullptr) AssignFromNode(assignFrom);
  return ShowForm(modal, forceTrueModal);
}

int TNodeEdit::CreateNew(TNode* parent, bool modal, bool forceTrueModal, TNode* assignFrom) {
  auto owned = std::make_unique<TNodeSet>(FTree);
  TNodeSet* set = owned.get();
  PNodeSetContext ctx = AddNodeSet("", set, false);
  ctx->OwnedNodeSet = std::move(owned);
  ctx->Created = true;
  FNewNode = CreateNewNode(parent, set);
  OpenNodeSetsOnce();
  BeginEdit();
  InitNewNode(FNewNode);
  if (assignFrom != nullptr) AssignFromNode(assignFrom);
  return ShowForm(modal, forceTrueModal);
}

int TNodeEdit::CreateNew(TNodeSet* nodeSet, bool modal, bool forceTrueModal, TNode* assignFrom) {
  FNewNode = CreateNewNode(nodeSet->RootNode(), nodeSet);
  OpenNodeSetsOnce();
  BeginEdit();
  InitNewNode(FNewNode);
  if (assignFrom != nullptr) AssignFromNode(assignFrom);
  return ShowForm(modal, forceTrueModal);
}

void TNodeEdit::OpenNodeSetsOnce() {
  if (!FInternalNodeSetsOpened) OpenNodeSets();
}

// ---- editing --------------------------------------------------------------------------------------------

void TNodeEdit::BeginEdit() {
  BindLinks();
  OpenNodeSetsOnce();
  FBeginEditInvoked = true;
  try {
    for (const auto& ctx : FNodeSets) {
      if (ctx->ReadOnly || ctx->Editing) continue;
      if (ctx->SingleNode) {
        if (ctx->NodeSet->GetIfExists(ctx->NodeID) == nullptr) continue;
        ctx->NodeSet->BeginEdit(ctx->NodeID);
      } else {
        ctx->NodeSet->BeginEditAll();
      }
      ctx->Editing = true;
      ctx->LeftToCaller = false;
    }
  } catch (const OXNLockFailedException&) {
    FEditDelayedAfterLockFailure = true;
    FEditing = false;
    for (OXNDataLink* link : FOXNLinks) link->SetReadOnly(true);
    UpdateEditState();
    return;
  }
  FEditDelayedAfterLockFailure = false;
  FEditing = true;
  for (OXNDataLink* link : FOXNLinks)
    if (PNodeSetContext ctx = FindContext(link->NodeSetName())) link->SetReadOnly(ctx->ReadOnly || FReadOnly);
  UpdateEditState();
  DoAfterBeginEdit();
}

bool TNodeEdit::Save(bool unlock) {
  FCriticalError = false;
  std::string msg;
  if (!ValidateData(msg)) {
    if (FCriticalError) {
      ShowInfo(FTree, nullptr, "Błąd kontroli danych", msg, {btOK}, pctExclamation, true);
      return false;
    }
    if (ShowInfo(FTree, nullptr, "Błąd kontroli danych", msg + "<br><br>Czy chcesz zapisać zmiany?", {btYes, btNo},
                 pctExclamation, true) == drNo)
      return false;
  }
  DoBeforeSave();
  if (unlock) MarkLinksClosing();
  try {
    std::vector<TNodeSet*> apply;
    for (const auto& ctx : FNodeSets) {
      bool changed = false;
      if (ctx->SingleNode) {
        TNode* node = ctx->NodeSet->GetIfExists(ctx->NodeID);
        if (node == nullptr) {
          ctx->Unlock = unlock;
          continue;
        }
        if (node->Editing()) node->Update();
        changed = node->Modified() || node->Editing();
      } else {
        changed = ctx->NodeSet->Modified();
      }
      const bool edited = !ctx->ReadOnly && ctx->Editing && changed;
      if (edited && (ctx->Created || FAutoApplyUpdates)) {
        apply.push_back(ctx->NodeSet);
        ctx->Unlock = false;  // the apply unlocks
      } else if (edited) {
        // A lent set the caller applies itself: its locks and changes stay for that apply, which needs
        // them and releases them (unlocked here, the caller's apply would fail and the edits be lost).
        ctx->Unlock = false;
        ctx->LeftToCaller = unlock;
      } else {
        ctx->Unlock = unlock;
      }
    }
    if (!apply.empty()) {
      DoBeforeApplyUpdates();
      try {
        FTree->ApplyUpdates(apply, unlock);
      } catch (...) {
        DoAfterApplyUpdates();
        throw;
      }
      DoAfterApplyUpdates();
      // Only a successful apply changed the nodes.
      FEditResult = erChanged;
    }
  } catch (...) {
    // The window stays open: its controls write again.
    for (OXNDataLink* link : FOXNLinks) link->SetClosing(false);
    throw;
  }
  FNew = false;
  if (!unlock) return true;
  for (const auto& ctx : FNodeSets) {
    ctx->Editing = false;
    if (!ctx->Unlock) continue;
    if (ctx->SingleNode)
      ctx->NodeSet->Unlock(ctx->NodeID);
    else
      ctx->NodeSet->UnlockAllNodes();
  }
  return true;
}

void TNodeEdit::CancelUpdates(bool unlock) {
  for (const auto& ctx : FNodeSets) {
    if (ctx->LeftToCaller) continue;
    bool cancelled = false;
    if (ctx->SingleNode) {
      if (ctx->NodeSet->GetIfExists(ctx->NodeID) != nullptr) {
        if (!FDBOwnerClosed()) ctx->NodeSet->CancelUpdate(ctx->NodeID, unlock);
        cancelled = true;
      }
    } else if (!ctx->ReadOnly && ctx->Editing) {
      if (!FDBOwnerClosed()) ctx->NodeSet->CancelUpdates(unlock);
      cancelled = true;
    }
    if ((cancelled && unlock) || FDBOwnerClosed()) ctx->Editing = false;
  }
  FEditing = false;
}

void TNodeEdit::CancelEdit() {
  for (const auto& ctx : FNodeSets) {
    if (!ctx->SingleNode) continue;
    TNode* node = ctx->NodeSet->GetIfExists(ctx->NodeID);
    if (node != nullptr && node->Editing()) node->CancelUpdate();
  }
  // The controls show the restored values.
  for (OXNDataLink* link : FOXNLinks)
    if (auto* single = dynamic_cast<OXNSingleNodeDataLink*>(link); single != nullptr && single->NodeSet() != nullptr)
      single->DoNodeUpdated();
  DoRefreshControls();
  InitLayout();
}

bool TNodeEdit::Modified() {
  for (const auto& ctx : FNodeSets) {
    if (ctx->ReadOnly || !ctx->Editing) continue;
    if (ctx->SingleNode) {
      TNode* node = ctx->NodeSet->GetIfExists(ctx->NodeID);
      if (node != nullptr && (node->Modified() || node->Editing())) return true;
    } else if (ctx->NodeSet->Modified()) {
      return true;
    }
  }
  return false;
}

bool TNodeEdit::NodeEditInProgress() {
  for (const auto& ctx : FNodeSets) {
    if (ctx->ReadOnly || !ctx->Editing) continue;
    if (ctx->SingleNode) {
      TNode* node = ctx->NodeSet->GetIfExists(ctx->NodeID);
      if (node != nullptr && node->Editing()) return true;
    } else if (ctx->NodeSet->Modified()) {
      return true;
    }
  }
  return false;
}

void TNodeEdit::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  FReadOnly = value;
  for (OXNDataLink* link : FOXNLinks) {
    if (value) {
      link->SetReadOnly(true);
    } else if (PNodeSetContext ctx = FindContext(link->NodeSetName())) {
      link->SetReadOnly(ctx->ReadOnly);
    }
  }
}

void TNodeEdit::ReleaseNodes() {
  // After the database closed, the sets the editor made go with their contexts, pending changes and all.
  if (FEditorDBClosed) return;
  for (const auto& ctx : FNodeSets)
    if (ctx->Created && ctx->SingleNode && ctx->NodeSet->GetIfExists(ctx->NodeID) != nullptr)
      ctx->NodeSet->Release(ctx->NodeID);
}

void TNodeEdit::Clear() {
  FEditing = false;
  UnbindLinks();
  ReleaseNodes();
  DropContexts();
}

// ---- the payment order ---------------------------------------------------------------------------------

void TNodeEdit::DoPrzelew() {
  if (!FPrzelew) FPrzelew = std::make_unique<TPrzelewPodatkowy>(FTree);
}

void TNodeEdit::ShowPrzelew() {
  const TPaymentOrderServices& services = PaymentOrderServices();
  if (!FPrzelew) throw OXNException("TNodeEdit.ShowPrzelew: no payment order.");
  if (services.Catalogue == nullptr) throw OXNException("TNodeEdit.ShowPrzelew: no form catalogue installed.");
  UIBridge::TWaitCursor wait;
  FPrzelew->Show(*services.Catalogue, services.ShowWindow);
}

// ---- closing --------------------------------------------------------------------------------------------

bool TNodeEdit::CanBeClosed(bool dontAskUser) {
  if (dontAskUser) return !FNew && !Modified();
  if (!FNew && !Modified()) {
    MarkLinksClosing();
    CancelUpdates(true);
    return true;
  }
  const char* text = !FNew               ? "Obiekt został zmieniony, czy zapisać zmiany przed zamknięciem?"
                     : Modified() ? "Czy zapisać nowy obiekt przed zamknięciem?"
                                  : "Nowy obiekt nie był edytowany, czy zapisać go przed zamknięciem?";
  switch (ShowInfo(FTree, nullptr, "Zamykanie edytora", text, {btCancel, btYes, btNo}, pctExclamation, true)) {
    case drCancel:
      return false;
    case drYes:
      return Save(true);
    case drNo:
      MarkLinksClosing();
      CancelUpdates(true);
      FEditResult = erCancel;
      return true;
    default:
      return true;
  }
}

void TNodeEdit::SaveAndClose() {
  if (!Save(true)) return;
  MarkLinksClosing();
  FCloseAgreed = true;
  close();
}

void TNodeEdit::CloseAsked() {
  if (!CanBeClosed(false)) return;
  MarkLinksClosing();
  FCloseAgreed = true;
  close();
}

bool TNodeEdit::CloseQuery() {
  if (FCloseAgreed || FDBOwnerClosed() || ForceClose()) return true;
  if (CanBeClosed(false)) {
    MarkLinksClosing();
    return true;
  }
  return false;
}

void TNodeEdit::DatabaseClosed(bool failure) {
  FEditorDBClosed = true;
  SetDBFailure(failure);
  SetForceClose(failure);
  UnbindLinks();
  CancelUpdates(true);
  FEditResult = erCancel;
  CloseNodeSets();
  Clear();
  OXNForm::DatabaseClosed(failure);
}

// ---- observers and the status bar -----------------------------------------------------------------------

bool TNodeEdit::OwnsNode(const TGUID& nodeID) {
  for (const auto& ctx : FNodeSets) {
    if (ctx->SingleNode ? ctx->NodeID == nodeID : ctx->NodeSet->GetIfExists(nodeID) != nullptr) return true;
  }
  return false;
}

void TNodeEdit::EditBegun(const TGUID& nodeID) {
  Guarded(this, [&] {
    if (!OwnsNode(nodeID)) return;
    FStatBar->SetImage(1, 15);
    Action("actSave")->setEnabled(true);
    Action("actSaveAndClose")->setEnabled(true);
    Action("actUndo")->setEnabled(true);
  });
}

void TNodeEdit::EditEnded(const TGUID& nodeID, bool) {
  Guarded(this, [&] {
    if (FNodeSets.empty()) {
      Action("actSave")->setEnabled(false);
      Action("actSaveAndClose")->setEnabled(false);
      return;
    }
    if (!OwnsNode(nodeID)) return;
    FStatBar->SetImage(1, 24);
    Action("actUndo")->setEnabled(false);
    const bool modified = Modified();
    Action("actSave")->setEnabled(modified);
    Action("actSaveAndClose")->setEnabled(modified);
  });
}

void TNodeEdit::NodeUnlocked(const TGUID& nodeID, bool, const std::string&, const std::string&) {
  Guarded(this, [&] {
    if (!OwnsNode(nodeID)) return;
    FStatBar->SetImage(0, 22);
    if (FEditDelayedAfterLockFailure) BeginEdit();
  });
}

void TNodeEdit::UpdateEditState() {
  if (FNodeSets.empty()) {
    Action("actSave")->setEnabled(false);
    Action("actSaveAndClose")->setEnabled(false);
    return;
  }
  if (FEditing) {
    FStatBar->SetHint(0, "Obiekt zablokowany przez Ciebie");
    FStatBar->SetImage(0, 23);
    FStatBar->SetImage(1, NodeEditInProgress() ? 15 : 24);
  } else {
    std::string hint;
    auto lockOf = [&](TNodeSet* set, const TGUID& id) {
      bool isLocal = false;
      TNodeSet* holder = nullptr;
      std::string user, computer;
      if (!set->GetLockDetails(id, isLocal, holder, user, computer)) return false;
      if (isLocal && holder == set) return false;
      hint = isLocal ? "Obiekt zablokowany przez Ciebie w innym oknie programu"
                     : "Obiekt zablokowany przez użytkownika " + user + " na komputerze " + computer;
      return true;
    };
    bool found = false;
    for (const auto& ctx : FNodeSets) {
      if (found) break;
      if (ctx->ReadOnly) continue;
      if (ctx->SingleNode) {
        found = lockOf(ctx->NodeSet, ctx->NodeID);
      } else {
        for (int i = 0; i < ctx->NodeSet->Count() && !found; ++i)
          found = lockOf(ctx->NodeSet, ctx->NodeSet->GetVisibleNode(i)->ID());
      }
    }
    if (found) FStatBar->SetHint(0, hint);
    FStatBar->SetImage(0, 22);
    FStatBar->SetImage(1, 25);
  }
  Action("actUndo")->setEnabled(false);
  const bool modified = Modified();
  Action("actSave")->setEnabled(modified);
  Action("actSaveAndClose")->setEnabled(modified);
}

// ---- showing --------------------------------------------------------------------------------------------

void TNodeEdit::DoBeforeShow() {
  UpdateEditState();
  Action("actPrint")->setVisible(SupportPrinting);
  Action("actPrintPreview")->setVisible(SupportPrintingPreview);
  Action("actCalculate")->setVisible(SupportCalculating);
  Action("actPrzelew")->setVisible(SupportPaymentPrinting);
  Action("actOptions")->setVisible(SupportOptions);
}

void TNodeEdit::showEvent(QShowEvent* event) {
  OXNForm::showEvent(event);
  Guarded(this, [this] {
    DoRefreshControls();
    InitLayout();
    PlaceOverOwner();
    FStatBar->SetAlignment(0, Qt::AlignCenter);
    FStatBar->SetAlignment(1, Qt::AlignCenter);
    FStatBar->SetAlignment(2, Qt::AlignLeft);
    FStatBar->SetText(2, "");
  });
}

void TNodeEdit::PlaceOverOwner() {
  QWidget* owner = OwnerForm();
  if (owner == nullptr) return;
  // Halves round to the nearest integer, ties to even.
  auto half = [](int v) { return static_cast<int>(std::nearbyint(v / 2.0)); };
  int left = owner->x() + half(owner->width()) - half(width());
  int top = owner->y() + half(owner->height()) - half(height());
  const QRect area = screen() != nullptr ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
  if (left + width() > area.width()) left = area.width() - width();
  if (top + height() > area.height()) top = area.height() - height();
  move(std::max(left, 0), std::max(top, 0));
}

// ---- keys -----------------------------------------------------------------------------------------------

bool TNodeEdit::IsMine(QObject* object) const {
  auto* w = qobject_cast<QWidget*>(object);
  return w != nullptr && w->window() == this;
}

bool TNodeEdit::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  if (!IsMine(watched)) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const bool ctrl = (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
  const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  const bool saveKey = ctrl && (IsEnterKey(key->key()) || key->key() == Qt::Key_End);
  const bool escKey = plain && key->key() == Qt::Key_Escape;
  const bool printKey = ctrl && key->key() == Qt::Key_P;
  if (event->type() == QEvent::ShortcutOverride) {
    // The window's own keys and action shortcuts win over the control's use of them.
    const QKeySequence pressed(key->keyCombination());
    bool windowKey = saveKey || escKey || printKey;
    for (const auto& [name, action] : FActions)
      if (!action->shortcut().isEmpty() && action->shortcut() == pressed) windowKey = true;
    if (!windowKey) return false;
    event->ignore();
    return true;
  }
  if (saveKey) {
    Guarded(this, [this] { SaveAndClose(); });
    return true;
  }
  if (escKey) {
    Guarded(this, [this] { CloseAsked(); });
    return true;
  }
  if (printKey) {
    Action("actPrint")->trigger();
    return true;
  }
  return false;
}

}  // namespace kv
