// The node editor base (NodeEditFrm.h).
#include "dbforms/NodeEditFrm.h"

#include <QApplication>
#include <QListWidget>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcutEvent>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

#include "catalogue/FormReports.h"
#include "controls/AutoCompleteEdit.h"
#include "controls/OXNChoice.h"
#include "dbforms/InfoFrm.h"
#include "engine/Node.h"
#include "engine/OXNFailures.h"
#include "nodesets/NodeSet.h"
#include "vx/AutoComplete.h"

namespace kv {

using UIBridge::Guarded;

namespace {

// The help context the help action hands to UIBridge::ShowHelp.
constexpr int kHelpContext = 12;

// The window's actions: name, caption, shortcut, on the tool bar.
struct TActionDef {
  // The action's object name and the key Action() looks it up by.
  const char* Name;
  // UTF-8 text, read with fromUtf8; & marks the mnemonic letter.
  const char* Caption;
  // Latin-1 key text; an empty string gives the action no shortcut.
  const char* Shortcut;
  // Actions left off the tool bar are still added to the window, so their shortcuts work.
  bool OnToolBar;
};

// Actions are made and put on the tool bar in this order. Ctrl+A and Ctrl+Z override a line edit's
// own use of those keys (see eventFilter).
constexpr TActionDef kActions[] = {
    {"actSave", "Z&apisz", "Ctrl+S", true},
    {"actSaveAndClose", "Zapisz i zam&knij", "Ctrl+A", true},
    {"actUndo", "Wycofaj zmiany", "", true},
    {"actOptions", "&Opcje", "Ctrl+O", true},
    {"actPrint", "&Drukuj", "Ctrl+P", true},
    {"actPrintPreview", "Podgląd &wydruku", "", true},
    {"actCalculate", "Wylicz", "", true},
    {"actPrzelew", "Przelew", "", true},
    {"actHelp", "&Pomoc", "F1", true},
    {"actClose", "&Zamknij", "Ctrl+Z", false},
    {"actCut", "Wyt&nij", "", false},
    {"actCopy", "&Kopiuj", "", false},
    {"actPaste", "Wkl&ej", "", false},
};

// Both the main Return key and the keypad Enter count.
bool IsEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// A function-local static shared by every editor, built on first use, so it exists before any
// install or show.
TPaymentOrderServices& PaymentOrderServices() {
  static TPaymentOrderServices services;
  return services;
}

// Puts the new services in and hands back the old ones, so the caller can swap them back later.
TPaymentOrderServices ExchangePaymentOrderServices(TPaymentOrderServices services) noexcept {
  return std::exchange(PaymentOrderServices(), std::move(services));
}

}  // namespace

// The session gets the window twice, as its host and as its prompt. The layout runs top to bottom:
// tool bar, the client area (stretch 1, so it takes the spare height), then the status bar.
TNodeEdit::TNodeEdit(TBaseDBTree* dbo, QWidget* aOwner, bool autoFree, bool topLevel)
    : OXNForm(dbo, aOwner, autoFree, topLevel), FTree(dbo), FSession(dbo, *this, *this) {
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
  // These are the same pictures ShowNotice sets for enUnlocked (panel 0) and enEditBegun (panel
  // 1).
  FStatBar->SetImage(0, 22);
  FStatBar->SetImage(1, 15);

  for (const TActionDef& def : kActions) {
    auto* action = new QAction(QString::fromUtf8(def.Caption), this);
    action->setObjectName(def.Name);
    if (*def.Shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(def.Shortcut)));
    // The shortcut fires only while this window is active.
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    if (def.OnToolBar) FToolBar->addAction(action);
    FActions.emplace_back(def.Name, action);
  }
  // Each handler runs through Guarded(this, ...). Action(name) must find the action, so every name
  // used here must appear in kActions.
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
  // An application-wide filter sees key events before the focused control does; IsMine limits it
  // to this window. The destructor removes it.
  qApp->installEventFilter(this);
}

// The filter goes first, so no key is handled during teardown. The auto-complete hooks are dropped
// before the session unbinds its links and drops its contexts.
TNodeEdit::~TNodeEdit() {
  qApp->removeEventFilter(this);
  CloseNodeSets();
  SetDBOwner(nullptr);
  FACHooks.clear();
  FSession.UnbindLinks();
  FSession.DropContexts();
}

// The guard is built from the exchange function and the new services.
TScopedInstall<TPaymentOrderServices> TNodeEdit::InstallPaymentOrderServices(TPaymentOrderServices services) {
  return TScopedInstall<TPaymentOrderServices>(&ExchangePaymentOrderServices, std::move(services));
}

// A linear search by name. It returns nullptr for an unknown name, while the callers in this file
// dereference the result directly.
QAction* TNodeEdit::Action(const std::string& name) const {
  for (const auto& [n, a] : FActions)
    if (n == name) return a;
  return nullptr;
}

// ---- the binding walk -----------------------------------------------------------------------------------

void TNodeEdit::BindControls() {
  // Both lists are cleared first, so a second call rebuilds them instead of adding to them.
  FOXNControls.clear();
  FACHooks.clear();
  std::vector<OXNDataLink*> links;
  TAutoComplete* dictionaries = GetAutoComplete();
  // A hook needs a non-empty set name, an auto-complete source, and a data set of that name in it.
  auto hookable = [dictionaries](const std::string& set) {
    return !set.empty() && dictionaries != nullptr && dictionaries->GetDataSet(set) != nullptr;
  };
  // This walks every descendant widget, not only those in ClientArea.
  for (QWidget* w : findChildren<QWidget*>()) {
    TOXNDataControlBase* control = DataControlOf(w);
    // Widgets that are not data-aware are skipped, so they get neither a link nor a hook.
    if (control == nullptr) continue;
    // Only the plain edit copies its auto-complete options onto the hook; the other two kinds keep
    // the hook's defaults.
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
    // Every data-aware control is recorded here, with or without a hook.
    FOXNControls.push_back(control);
    links.push_back(&control->DataLinkBase());
  }
  // The session's links are in the same order as FOXNControls.
  FSession.SetLinks(std::move(links));
}

// ---- the edit family ------------------------------------------------------------------------------------

int TNodeEdit::Edit(const TGUID& nodeID, bool modal, bool forceTrueModal) {
  return Edit(nodeID, nullptr, modal, forceTrueModal);
}

int TNodeEdit::Edit(TNode* node, bool modal, bool forceTrueModal) {
  // The node is dereferenced, so it must not be null.
  return Edit(node->ID(), nullptr, modal, forceTrueModal);
}

// Each Edit follows the same order: add the context (name ""), open the sets, begin the edit, then
// show and return ShowForm's result.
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

// The node is marked new before the sets open. InitNewNode runs after BeginEdit, so its changes
// fall inside the edit, and AssignFromNode runs after it, so copied values replace the defaults.
int TNodeEdit::EditNew(TNode* node, TNodeSet* nodeSet, bool modal, bool forceTrueModal, TNode* assignFrom) {
  AddNode("", node, false, nodeSet);
  FSession.SetNewNode(node);
  MarkNew();
  OpenNodeSetsOnce();
  BeginEdit();
  InitNewNode(node);
  if (assignFrom != nullptr) AssignFromNode(assignFrom);
  return ShowForm(modal, forceTrueModal);
}

int TNodeEdit::CreateNew(TNode* parent, bool modal, bool forceTrueModal, TNode* assignFrom) {
  // The base CreateNewNode returns nullptr, so NewNode is then null and InitNewNode receives
  // nullptr.
  PNodeSetContext ctx = FSession.AddOwnedNodeSet("");
  FSession.SetNewNode(CreateNewNode(parent, ctx->NodeSet));
  OpenNodeSetsOnce();
  BeginEdit();
  InitNewNode(FSession.NewNode());
  if (assignFrom != nullptr) AssignFromNode(assignFrom);
  return ShowForm(modal, forceTrueModal);
}

int TNodeEdit::CreateNew(TNodeSet* nodeSet, bool modal, bool forceTrueModal, TNode* assignFrom) {
  // The node set must not be null, since its root node is read.
  FSession.SetNewNode(CreateNewNode(nodeSet->RootNode(), nodeSet));
  OpenNodeSetsOnce();
  BeginEdit();
  InitNewNode(FSession.NewNode());
  if (assignFrom != nullptr) AssignFromNode(assignFrom);
  return ShowForm(modal, forceTrueModal);
}

// The base OpenNodeSets sets the flag. An override that does not call the base leaves it false, so
// it runs on every call.
void TNodeEdit::OpenNodeSetsOnce() {
  if (!FInternalNodeSetsOpened) OpenNodeSets();
}

// ---- editing --------------------------------------------------------------------------------------------

void TNodeEdit::CancelEdit() {
  // The session restores the nodes first; only then are the controls redrawn and the layout reset
  // (FNextTop back to 27).
  FSession.CancelEdit();
  DoRefreshControls();
  InitLayout();
}

// ---- the payment order ---------------------------------------------------------------------------------

void TNodeEdit::DoPrzelew() {
  // The order is made once; later calls keep the existing one.
  if (!FPrzelew) FPrzelew = std::make_unique<TPrzelewPodatkowy>(FTree);
}

void TNodeEdit::ShowPrzelew() {
  const TPaymentOrderServices& services = PaymentOrderServices();
  // The order is checked before the services, so a missing order is the error reported when both
  // are missing.
  if (!FPrzelew) throw OXNException("TNodeEdit.ShowPrzelew: no payment order.");
  if (services.Catalogue == nullptr) throw OXNException("TNodeEdit.ShowPrzelew: no form catalogue installed.");
  // The wait cursor lasts until Show returns or throws.
  UIBridge::TWaitCursor wait;
  FPrzelew->Show(*services.Catalogue, services.ShowWindow);
}

// ---- closing --------------------------------------------------------------------------------------------

TEditAnswer TNodeEdit::Ask(const std::string& header, const std::string& text, TEditQuestion question) {
  // eqOK gives OK alone and eqYesNo gives Yes and No; any other question gives Cancel, Yes and No.
  const TButtonsSet buttons = question == TEditQuestion::eqOK      ? TButtonsSet{btOK}
                              : question == TEditQuestion::eqYesNo ? TButtonsSet{btYes, btNo}
                                                                   : TButtonsSet{btCancel, btYes, btNo};
  // With no owner, the box belongs to the active window. drCancel also comes back when the box
  // cannot be made.
  switch (ShowInfo(FTree, nullptr, header, text, buttons, pctExclamation, true)) {
    case drOK:
      return TEditAnswer::eaOK;
    case drCancel:
      return TEditAnswer::eaCancel;
    case drYes:
      return TEditAnswer::eaYes;
    case drNo:
      return TEditAnswer::eaNo;
    // Any other result, such as drAbort when the database closes under the box, answers eaNone.
    default:
      return TEditAnswer::eaNone;
  }
}

// A failed save keeps the window open. FCloseAgreed lets CloseQuery pass without asking again.
void TNodeEdit::SaveAndClose() {
  if (!Save(true)) return;
  MarkLinksClosing();
  FCloseAgreed = true;
  close();
}

// CanBeClosed(false) may put the session's question to the user.
void TNodeEdit::CloseAsked() {
  if (!CanBeClosed(false)) return;
  MarkLinksClosing();
  FCloseAgreed = true;
  close();
}

// An agreed close, a database that has closed, or a forced close ends the window without a
// question. Otherwise the session decides.
bool TNodeEdit::CloseQuery() {
  if (FCloseAgreed || FSession.DatabaseWasClosed() || ForceClose()) return true;
  if (CanBeClosed(false)) {
    MarkLinksClosing();
    return true;
  }
  return false;
}

// Forcing the close on failure lets CloseQuery pass without asking. The session is told before the
// node sets are closed and cleared, and the base handler runs last.
void TNodeEdit::DatabaseClosed(bool failure) {
  SetDBFailure(failure);
  SetForceClose(failure);
  FSession.DatabaseClosed();
  CloseNodeSets();
  Clear();
  OXNForm::DatabaseClosed(failure);
}

// ---- the status bar and the actions ---------------------------------------------------------------------

void TNodeEdit::ShowNotice(TNodeEditNotice notice) {
  // Guarded keeps an error from a notice from travelling back into the session.
  Guarded(this, [&] {
    switch (notice) {
      case TNodeEditNotice::enEditBegun:
        FStatBar->SetImage(1, 15);
        Action("actSave")->setEnabled(true);
        Action("actSaveAndClose")->setEnabled(true);
        Action("actUndo")->setEnabled(true);
        break;
      case TNodeEditNotice::enEditEnded: {
        FStatBar->SetImage(1, 24);
        Action("actUndo")->setEnabled(false);
        // After an edit ends, undo is off and saving is offered only when something changed.
        const bool modified = Modified();
        Action("actSave")->setEnabled(modified);
        Action("actSaveAndClose")->setEnabled(modified);
        break;
      }
      case TNodeEditNotice::enUnlocked:
        FStatBar->SetImage(0, 22);
        break;
    }
  });
}

// Rethrowing inside Guarded reports the session's error the same way as an action handler's error.
void TNodeEdit::NoticeFailed(std::exception_ptr error) {
  Guarded(this, [&] { std::rethrow_exception(error); });
}

void TNodeEdit::UpdateEditState() {
  const TNodeEditState state = FSession.EditState();
  // With no contexts, only the save actions change; the status panels are left as they are.
  if (!state.HasContexts) {
    Action("actSave")->setEnabled(false);
    Action("actSaveAndClose")->setEnabled(false);
    return;
  }
  if (state.Editing) {
    FStatBar->SetHint(0, "Obiekt zablokowany przez Ciebie");
    FStatBar->SetImage(0, 23);
    FStatBar->SetImage(1, state.EditInProgress ? 15 : 24);
  } else {
    // An empty lock hint leaves the panel's previous hint in place.
    if (!state.LockHint.empty()) FStatBar->SetHint(0, state.LockHint);
    FStatBar->SetImage(0, 22);
    FStatBar->SetImage(1, 25);
  }
  // Undo is off in both states; ShowNotice turns it on when an edit begins.
  Action("actUndo")->setEnabled(false);
  Action("actSave")->setEnabled(state.Modified);
  Action("actSaveAndClose")->setEnabled(state.Modified);
}

// ---- showing --------------------------------------------------------------------------------------------

void TNodeEdit::DoBeforeShow() {
  // Visibility follows the Support flags, so a descendant sets them before the window shows.
  UpdateEditState();
  Action("actPrint")->setVisible(SupportPrinting);
  Action("actPrintPreview")->setVisible(SupportPrintingPreview);
  Action("actCalculate")->setVisible(SupportCalculating);
  Action("actPrzelew")->setVisible(SupportPaymentPrinting);
  Action("actOptions")->setVisible(SupportOptions);
}

// The base show runs first; then the controls are filled, laid out and placed, and status panel 2
// is emptied.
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

// The default placement; a descendant may override it.
void TNodeEdit::PlaceOverOwner() { CenterOverOwner(); }

// ---- keys -----------------------------------------------------------------------------------------------

bool TNodeEdit::IsMine(QObject* object) const {
  // True for any widget in this window, the window included; objects that are not widgets give
  // false.
  auto* w = qobject_cast<QWidget*>(object);
  return w != nullptr && w->window() == this;
}

bool TNodeEdit::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  if (!IsMine(watched)) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // The keypad flag is masked off, so Ctrl with keypad Enter (Ctrl|Keypad, masked to Ctrl) counts
  // as Ctrl+Enter. Ctrl+Shift does not count.
  const bool ctrl = (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
  const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  const bool saveKey = ctrl && (IsEnterKey(key->key()) || key->key() == Qt::Key_End);
  const bool escKey = plain && key->key() == Qt::Key_Escape;
  const bool printKey = ctrl && key->key() == Qt::Key_P;
  if (event->type() == QEvent::ShortcutOverride) {
    // The window's own keys and action shortcuts win over the control's use of them.
    const QKeySequence pressed(key->keyCombination());
    bool windowKey = saveKey || escKey || printKey;
    // Comparing each action's shortcut lets Ctrl+A and Ctrl+Z beat a line edit's select-all and
    // undo.
    for (const auto& [name, action] : FActions)
      if (!action->shortcut().isEmpty() && action->shortcut() == pressed) windowKey = true;
    if (!windowKey) return false;
    // Ignored and swallowed, the override leaves the key to the shortcuts: an action's shortcut
    // fires, and a key with none (Ctrl+Enter, Esc) comes back as a KeyPress handled below.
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
    // Ctrl+P arriving as a key press goes through the action, so DoPrint runs under its Guarded
    // handler.
    Action("actPrint")->trigger();
    return true;
  }
  // Every other key goes on to its control.
  return false;
}

}  // namespace kv
