// The look-up windows.
#include "windows/LookUpFrm.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>
#include <set>
#include <utility>

#include "bridge/QtBridge.h"
#include "controls/OXNInspector.h"
#include "engine/OXNExcept.h"
#include "explorer/OXNDetailViews.h"
#include "explorer/OXNStringTree.h"
#include "explorer/OXNTreeCommandsView.h"
#include "explorer/core/OXNTreeCore.h"

namespace kv {

using UIBridge::Q;
using UIBridge::S;

namespace {

// The settings store that each look-up window copies into FStore in its constructor; replacing it
// later leaves windows that already exist on the old store. Null when none is installed.
TSQLParamsOxnara* gLookUpStore = nullptr;

// Puts the new store in place and returns the previous one, the shape InstallLookUpSettingsStore
// passes to TScopedInstall.
TSQLParamsOxnara* ExchangeLookUpStore(TSQLParamsOxnara* store) noexcept { return std::exchange(gLookUpStore, store); }

// A function-local static, built on first use; CreateLookUpForm refuses every class name that is
// not in it.
std::set<std::string>& RegisteredClasses() {
  static std::set<std::string> classes;
  return classes;
}

// An unknown class name throws instead of returning null, so both a list window's constructor and
// RegisterLookUpFormClass fail at once for a name without a description.
const TLookUpListDesc& ListOf(const char* className) {
  const TLookUpListDesc* list = FindLookUpList(className);
  if (list == nullptr) throw OXNException(std::string("Nieznana klasa okna: ") + className + ".");
  return *list;
}

// Modal results that tell a window closed by a choice (CloseChosen) from one closed by exiting
// (ExitForm).
constexpr int kModalChosen = 1;
constexpr int kModalExit = 2;

}  // namespace

// Windows read the store only in their constructor, so only windows built after this call see the
// new store.
TScopedInstall<TSQLParamsOxnara*> InstallLookUpSettingsStore(TSQLParamsOxnara* store) {
  return TScopedInstall<TSQLParamsOxnara*>(&ExchangeLookUpStore, store);
}

// The window's list as its rules see it.
class TLookUpForm::TListAdapter : public ILookUpList {
 public:
  // Holds a reference to its form, so it must not outlive it; the form owns it through FAdapter.
  explicit TListAdapter(TLookUpForm& form) : FForm(form) {}
  int Count() override { return FForm.NodeList().Count(); }
  // With no current view the index is -1; an index at or past Count (for example 5 in a list of 5
  // entries) also becomes -1, so the core never sees a row that isn't there.
  int SelectedIndex() override {
    explorer::IDetailView* view = FForm.NodeList().CurrentView();
    const int index = view ? view->GetSelectedIndex() : -1;
    return index < Count() ? index : -1;
  }
  void SelectIndex(int index) override { FForm.NodeList().SetSelectedByIndex(index); }
  TGUID SelectedID() override { return FForm.NodeList().GetSelectedID(); }

 private:
  TLookUpForm& FForm;
};

// FStore is copied from gLookUpStore here, so the size and view state use whichever store was
// installed when this window was built.
TLookUpForm::TLookUpForm(const TLookUpListDesc& list, TBaseDBTree* dbo, const TGUID* rootID, QWidget* owner,
                         bool autoFree)
    : OXNForm(dbo, owner, autoFree, false),
      FList(list),
      FAdapter(std::make_unique<TListAdapter>(*this)),
      FStore(gLookUpStore) {
  // The loading flag covers the whole construction and is cleared only after the stored size has
  // been applied at the end.
  FCore.SetFormStateLoading(true);
  setWindowTitle(Q(list.Caption));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // Each action is added to the form itself with a window-wide shortcut, so a key like F1 for
  // actHelp works even though that action is on no toolbar.
  auto action = [this](const char* caption, const QKeySequence& key = {}) {
    auto* a = new QAction(QString::fromUtf8(caption), this);
    if (!key.isEmpty()) {
      a->setShortcut(key);
      a->setShortcutContext(Qt::WindowShortcut);
    }
    addAction(a);
    return a;
  };
  actSelect = action("Wybierz", QKeySequence(Qt::CTRL | Qt::Key_W));
  actExit = action("&Zakończ", QKeySequence(Qt::CTRL | Qt::Key_X));
  actObjectNew = action("Dodaj");
  actObjectEdit = action("Edytuj");
  actObjectDelete = action("Usuń");
  actInspector = action("Inspektor danych");
  actInspector->setCheckable(true);
  actPrint = action("Drukuj");
  actPrintPreview = action("Podgląd wydruku");
  actHelp = action("&Pomoc", QKeySequence(Qt::Key_F1));

  ViewToolbar = new QToolBar(this);
  ViewToolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  for (QAction* a : {actSelect, actExit}) ViewToolbar->addAction(a);
  ViewToolbar->addSeparator();
  for (QAction* a : {actObjectNew, actObjectEdit, actObjectDelete, actInspector}) ViewToolbar->addAction(a);
  ViewToolbar->addSeparator();
  for (QAction* a : {actPrint, actPrintPreview}) ViewToolbar->addAction(a);
  layout->addWidget(ViewToolbar);

  PanelSearch = new QWidget(this);
  auto* search = new QHBoxLayout(PanelSearch);
  search->setContentsMargins(6, 4, 6, 4);
  SearchLabel = new QLabel(QStringLiteral("<b>Szukaj:</b>"), PanelSearch);
  SearchLabel->setTextFormat(Qt::RichText);
  editSearch = new QLineEdit(PanelSearch);
  search->addWidget(SearchLabel);
  search->addWidget(editSearch, 1);
  layout->addWidget(PanelSearch);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  // The tree stays hidden; it supplies the template and the core that the detail view follows.
  tvTree = new explorer::TOXNStringTree(this);
  tvTree->hide();
  // The root is set before the templates are built from the list description.
  if (rootID != nullptr) FCore.SetRootNode(*rootID);
  FCore.CreateTemplates(list, tvTree->Core().OXNTreeTemplate());
  FCommandsView = std::make_unique<explorer::TOXNTreeCommandsView>(*tvTree);
  explorer::TOXNTreeCommands& commands = FCommandsView->Commands();
  commands.OXNFlatLookUp = true;
  // A node chosen through the commands closes the window with the current selection
  // (NodeSelected).
  commands.OnNodeSelected = [this](const TGUID&, TNodeSet*) { NodeSelected(); };
  // Printing is enabled when either the children or the node can be printed. The FCommandsView
  // check leaves the callback inert once the pointer is empty, as during the destructor's reset,
  // which empties the pointer before deleting the old object.
  commands.OnPrintingStateChanged = [this] {
    const bool can = FCommandsView && (FCommandsView->Commands().CanPrintChildren() || FCommandsView->Commands().CanPrintNode());
    actPrint->setEnabled(can);
    actPrintPreview->setEnabled(can);
  };
  FCommandsView->SetPrintActions(actPrint, actPrintPreview);

  // The host is given the store, the commands and the tree to follow before the view style is set;
  // the commands get the host's node list as their detail list.
  TreeDetailView = new explorer::TOXNDetailViewHost(tvTree->Core(), splitter);
  TreeDetailView->SetViewStateStore(FStore);
  TreeDetailView->SetCommands(&commands);
  FCommandsView->SetDetailList(&TreeDetailView->DetailNodeList());
  TreeDetailView->Follow(*tvTree);
  TreeDetailView->SetViewStyle(explorer::OXNViewStyles::oxnvsTree);
  // The inspector stays hidden until actInspector is checked.
  Inspector = new TOXNInspector(splitter);
  Inspector->hide();
  splitter->setStretchFactor(0, 1);
  layout->addWidget(splitter, 1);

  StatBar = new QStatusBar(this);
  StatBar->setSizeGripEnabled(true);
  StatPanel = new QLabel(StatBar);
  StatPanel->setTextFormat(Qt::RichText);
  StatPanel->setFixedWidth(150);
  StatBar->addWidget(StatPanel);
  layout->addWidget(StatBar);

  // Each change of the list rewrites the count (12 entries show "Obiektów: 12" in bold) and
  // re-enables the actions to match.
  NodeList().OXNOnListChanged = [this](explorer::OXNNodeList&, int count) {
    StatPanel->setText(Q("<b>Obiektów: " + std::to_string(count) + "</b>"));
    UpdateActions();
  };
  explorer::TOXNTreeDetailView& view = TreeDetailView->OXNTreeDetailView();
  // Both a changed selection and a moved current row refresh the actions and the inspector.
  auto selectionChanged = [this] {
    UIBridge::Guarded(this, [this] {
      UpdateActions();
      UpdateInspector();
    });
  };
  QObject::connect(view.selectionModel(), &QItemSelectionModel::selectionChanged, this, selectionChanged);
  QObject::connect(view.selectionModel(), &QItemSelectionModel::currentChanged, this, selectionChanged);
  // Keys are watched on the view, double-clicks on its viewport and keys on the search box;
  // eventFilter tells them apart by the watched object.
  view.installEventFilter(this);
  view.viewport()->installEventFilter(this);
  editSearch->installEventFilter(this);
  QObject::connect(editSearch, &QLineEdit::textChanged, this, [this] { UIBridge::Guarded(this, [this] { SearchChanged(); }); });

  // Turns a member function into a slot that runs it through UIBridge::Guarded.
  auto guarded = [this](void (TLookUpForm::*run)()) {
    return [this, run] { UIBridge::Guarded(this, [this, run] { (this->*run)(); }); };
  };
  QObject::connect(actSelect, &QAction::triggered, this, guarded(&TLookUpForm::Choose));
  QObject::connect(actExit, &QAction::triggered, this, guarded(&TLookUpForm::ExitForm));
  QObject::connect(actObjectNew, &QAction::triggered, this, guarded(&TLookUpForm::InsertNew));
  QObject::connect(actObjectEdit, &QAction::triggered, this, guarded(&TLookUpForm::EditSelected));
  QObject::connect(actObjectDelete, &QAction::triggered, this, guarded(&TLookUpForm::DeleteSelected));
  QObject::connect(actInspector, &QAction::toggled, this, [this](bool checked) {
    UIBridge::Guarded(this, [this, checked] {
      Inspector->setVisible(checked);
      // The list keeps two thirds of the width.
      if (auto* splitter = qobject_cast<QSplitter*>(Inspector->parentWidget()); splitter && checked)
        splitter->setSizes({splitter->width() * 2 / 3, splitter->width() / 3});
      // Called after the inspector's visibility is set, because UpdateInspector does nothing while
      // it is hidden.
      UpdateInspector();
    });
  });
  QObject::connect(actHelp, &QAction::triggered, this, [] { UIBridge::ShowHelp(kHelpContext); });

  // The starting size that LoadSize may replace with the stored one.
  int width = 640, height = 420;
  FCore.LoadSize(FStore, width, height);
  resize(width, height);
  FCore.SetFormStateLoading(false);
  // The actions are first set here, once the host and the commands exist and UpdateActions no
  // longer returns early.
  UpdateActions();
}

TLookUpForm::~TLookUpForm() {
  // The views let go of the database first; the list's host gives the tree's focus handler back before the
  // commands do.
  ClearViews();
  // The callback is dropped so list changes during teardown no longer reach StatPanel or
  // UpdateActions.
  NodeList().OXNOnListChanged = nullptr;
  editSearch->removeEventFilter(this);
  // The pointer is nulled as the host is deleted; eventFilter and UpdateActions test it and stop
  // doing anything from here on.
  delete std::exchange(TreeDetailView, nullptr);  // its views' events no longer reach the filter
  // The commands go after the host that used them.
  FCommandsView.reset();
  SetDBOwner(nullptr);
}

// Emptying the list first means the tree can drop its nodes while nothing in the list still refers
// to them.
void TLookUpForm::ClearViews() {
  // The tree lets go of its nodes without moving the focus, so the list is emptied first.
  NodeList().LoadNodes(nullptr);
  tvTree->SetDataBase(nullptr);
}

// Valid only while TreeDetailView exists, that is, not after the destructor's delete.
explorer::OXNNodeList& TLookUpForm::NodeList() { return TreeDetailView->DetailNodeList(); }

TGUID TLookUpForm::SelectedID() { return FCore.ReadSelectedID(*FAdapter); }

// The core always keeps the id. The list is set only for a non-empty id and an existing view;
// otherwise DoBeforeShow applies the kept id when the window is shown.
void TLookUpForm::SetSelectedID(const TGUID& value) {
  FCore.SetSelectedID(value);
  if (!value.IsEmpty() && NodeList().CurrentView() != nullptr) NodeList().SetSelectedID(value);
}

// Null without a database or without a selection.
TNode* TLookUpForm::SelectedNode() {
  const TGUID id = SelectedID();
  if (Database() == nullptr || id.IsEmpty()) return nullptr;
  return Database()->GetNode(id, false, false);
}

// Primes the key to replay on show and the preselection, runs the window modally, then clears
// SendLastKey so a later show replays nothing. It answers true only when the window closed with a
// choice and a non-empty id.
bool TLookUpForm::Execute(const TGUID& preselected, TGUID& selected, bool sendLastKey, int lastKey,
                          Qt::KeyboardModifiers lastShiftState) {
  SetSendLastKey(sendLastKey);
  SetLastKey(lastKey);
  SetLastShiftState(lastShiftState);
  SetSelectedID(preselected);
  ShowModal(true);
  SetSendLastKey(false);
  if (!Selected()) return false;
  selected = FCore.SelectedID();
  return !selected.IsEmpty();
}

// Clearing Selected makes a pending Execute return false; the views let go of the database before
// the base class handles the closing.
void TLookUpForm::DatabaseClosed(bool failure) {
  FCore.SetSelected(false);
  ClearViews();
  OXNForm::DatabaseClosed(failure);
}

// ---- Showing ----------------------------------------------------------------------------------------------------

void TLookUpForm::PlaceOverOwner() { CenterOverOwner(); }

// rebound is true when the tree's database differs from the window's, as on the first show after a
// change; only then is the list loaded anew and the leftover search text applied again.
void TLookUpForm::DoBeforeShow() {
  const bool rebound = tvTree->Core().DataBase() != Database();
  tvTree->SetDataBase(Database());
  // A list loaded anew takes the search the box still holds.
  if (rebound && !editSearch->text().isEmpty()) SearchChanged();
  if (!FCore.SelectedID().IsEmpty()) NodeList().SetSelectedID(FCore.SelectedID());
  PlaceOverOwner();
  // Each show starts with the inspector hidden and unchecked.
  actInspector->setChecked(false);
  Inspector->hide();
  PanelSearch->setVisible(FCore.ShowFilterPane());
  // The search box gets the focus, with its text selected, only when the filter pane is both shown
  // and set to take the focus; otherwise the list gets it.
  if (FCore.AutoFocusFilterPane() && FCore.ShowFilterPane()) {
    editSearch->setFocus();
    editSearch->selectAll();
  } else {
    TreeDetailView->OXNTreeDetailView().setFocus();
  }
}

void TLookUpForm::showEvent(QShowEvent* event) {
  OXNForm::showEvent(event);
  FCore.BecameVisible();
  UpdateActions();
  // The key that opened the window is posted to the search box, so it arrives after the window is
  // showing. Printable codes carry text: Qt::Key_A (0x41) gives "A" with Shift and "a" without;
  // other keys carry none.
  if (FCore.SendLastKey() && FCore.LastKey() != 0) {
    const int key = FCore.LastKey();
    const Qt::KeyboardModifiers mods = LastShiftState();
    QString text;
    if (key >= 0x20 && key < 0x7F) {
      text = QString(QChar(key));
      if (!mods.testFlag(Qt::ShiftModifier)) text = text.toLower();
    }
    QCoreApplication::postEvent(editSearch, new QKeyEvent(QEvent::KeyPress, key, mods, text));
  }
}

void TLookUpForm::resizeEvent(QResizeEvent* event) {
  OXNForm::resizeEvent(event);
  // Every resize is saved, and CloseQuery saves once more before closing.
  FCore.SaveSize(FStore, width(), height());
}

bool TLookUpForm::CloseQuery() {
  FCore.SaveSize(FStore, width(), height());
  return OXNForm::CloseQuery();
}

void TLookUpForm::DoClosed() {
  // The detail view's state is saved before the base class finishes the close.
  UIBridge::Guarded(this, [this] { TreeDetailView->SaveDetailViewState(); });
  OXNForm::DoClosed();
}

// ---- Choosing and the list's actions ---------------------------------------------------------------------------

void TLookUpForm::CloseChosen() {
  // The id is read into the core before closing, because Execute returns the core's id after
  // ShowModal.
  FCore.ReadSelectedID(*FAdapter);
  SetModalResult(kModalChosen);
  close();
}

// Closes only when the core accepts the current selection as a choice.
void TLookUpForm::Choose() {
  if (FCore.Choose(*FAdapter)) CloseChosen();
}

// A node chosen through the commands always closes the window as chosen.
void TLookUpForm::NodeSelected() {
  FCore.NodeSelected();
  CloseChosen();
}

void TLookUpForm::ExitForm() {
  FCore.Exit();
  SetModalResult(kModalExit);
  close();
}

// Nothing happens without a tree parent; the selected entry is passed only when there is one, so
// adding also works in an empty list.
void TLookUpForm::InsertNew() {
  explorer::TOXNTreeNode* parent = NodeList().TreeParent();
  if (parent == nullptr) return;
  explorer::TOXNListEntry entry;
  const bool selected = FCommandsView->Commands().SelectedListEntry(entry);
  explorer::TOXNTreeCommands& commands = FCommandsView->Commands();
  if (commands.CanPerformListAction(explorer::TStandardMenu::mnuAdd, selected ? &entry : nullptr, *parent))
    commands.PerformListAction(explorer::TStandardMenu::mnuAdd, selected ? &entry : nullptr, *parent);
}

// Edit and delete both need a tree parent and a selected entry, and act only when the commands
// allow it.
void TLookUpForm::EditSelected() {
  explorer::TOXNTreeNode* parent = NodeList().TreeParent();
  explorer::TOXNListEntry entry;
  explorer::TOXNTreeCommands& commands = FCommandsView->Commands();
  if (parent == nullptr || !commands.SelectedListEntry(entry)) return;
  if (commands.CanPerformListAction(explorer::TStandardMenu::mnuEdit, &entry, *parent))
    commands.PerformListAction(explorer::TStandardMenu::mnuEdit, &entry, *parent);
}

void TLookUpForm::DeleteSelected() {
  explorer::TOXNTreeNode* parent = NodeList().TreeParent();
  explorer::TOXNListEntry entry;
  explorer::TOXNTreeCommands& commands = FCommandsView->Commands();
  if (parent == nullptr || !commands.SelectedListEntry(entry)) return;
  if (commands.CanPerformListAction(explorer::TStandardMenu::mnuDelete, &entry, *parent))
    commands.PerformListAction(explorer::TStandardMenu::mnuDelete, &entry, *parent);
}

// doubleClick tells the commands whether the entry was opened by a double-click (true) or by Enter
// (false).
void TLookUpForm::OpenSelectedEntry(bool doubleClick) {
  explorer::TOXNTreeNode* parent = NodeList().TreeParent();
  explorer::TOXNListEntry entry;
  if (parent != nullptr && FCommandsView->Commands().SelectedListEntry(entry))
    FCommandsView->Commands().OpenEntry(entry, *parent, doubleClick);
}

// Returns early while the host or the commands are missing, that is, during teardown.
void TLookUpForm::UpdateActions() {
  if (!FCommandsView || TreeDetailView == nullptr) return;
  explorer::TOXNTreeCommands& commands = FCommandsView->Commands();
  explorer::TOXNTreeNode* parent = NodeList().TreeParent();
  explorer::TOXNListEntry entry;
  const bool selected = commands.SelectedListEntry(entry);
  auto can = [&](explorer::TStandardMenu menu) {
    return parent != nullptr && commands.CanPerformListAction(menu, selected ? &entry : nullptr, *parent);
  };
  actObjectNew->setEnabled(can(explorer::TStandardMenu::mnuAdd));
  // Edit and delete also need a selected entry, and Select needs at least one entry in the list.
  actObjectEdit->setEnabled(selected && can(explorer::TStandardMenu::mnuEdit));
  actObjectDelete->setEnabled(selected && can(explorer::TStandardMenu::mnuDelete));
  actSelect->setEnabled(NodeList().Count() > 0);
  commands.PrintingStateChanged();
}

void TLookUpForm::UpdateInspector() {
  if (!Inspector->isVisible()) return;
  explorer::TOXNListEntry entry;
  // The inspector is emptied unless the selected entry is a database node with a template.
  if (!FCommandsView->Commands().SelectedListEntry(entry) || !entry.IsDBNode() || entry.Template == nullptr) {
    Inspector->Clear();
    return;
  }
  const explorer::OXNTreeTmpl& t = *entry.Template;
  FInspectorTemplate.DataInspectorShow = true;
  FInspectorTemplate.DataInspectorReadOnly = t.DataInspectorReadOnly();
  // A template that names no properties shows all described ones, so the inspector is never left
  // empty for that reason.
  FInspectorTemplate.DataInspectorShowAllDescribedProps = t.DataInspectorShowAllDescribedProps() || t.DataInspectorProps().empty();
  FInspectorTemplate.DataInspectorProps = t.DataInspectorProps();
  Inspector->ShowNode(&entry.ID, entry.NodeSet, &FInspectorTemplate);
}

void TLookUpForm::SearchChanged() {
  // Without a node set the text is ignored, but the actions are still refreshed.
  if (TNodeSet* set = NodeList().GetNodeSet()) ApplyLookUpSearch(*set, S(editSearch->text()));
  UpdateActions();
}

// ---- Keys ------------------------------------------------------------------------------------------------------

bool TLookUpForm::SearchKeyPressed(QKeyEvent* event) {
  using K = TLookUpFormCore::TSearchKey;
  using A = TLookUpFormCore::TSearchKeyAction;
  // Only Enter, Escape, Down and Insert go to the core; any other key stays with the line edit.
  K key = K::Other;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: key = K::Enter; break;
    case Qt::Key_Escape: key = K::Escape; break;
    case Qt::Key_Down: key = K::Down; break;
    case Qt::Key_Insert: key = K::Insert; break;
    default: return false;
  }
  switch (FCore.SearchKey(key, *FAdapter)) {
    case A::Close:
      // Escape or Enter closes as chosen when the core has marked a choice, and as exited
      // otherwise.
      if (FCore.Selected()) CloseChosen();
      else ExitForm();
      return true;
    case A::FocusList: TreeDetailView->OXNTreeDetailView().setFocus(Qt::TabFocusReason); return true;
    case A::InsertNew: InsertNew(); return true;
    case A::Consumed: return true;
    case A::None: return false;
  }
  return false;
}

bool TLookUpForm::ListKeyPressed(QKeyEvent* event) {
  // Escape in the list always exits, before any other key is decided.
  if (event->key() == Qt::Key_Escape) {
    ExitForm();
    return true;
  }
  explorer::TOXNKey key = explorer::TOXNKey::Other;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: key = explorer::TOXNKey::Enter; break;
    case Qt::Key_Insert: key = explorer::TOXNKey::Insert; break;
    case Qt::Key_Delete: key = explorer::TOXNKey::Delete; break;
    case Qt::Key_Backspace: key = explorer::TOXNKey::Backspace; break;
    default: return false;
  }
  // The keypad modifier is removed, so keypad Enter behaves like the main Enter.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const explorer::TOXNKeyDecision decision =
      explorer::DecideKey(true, key, mods.testFlag(Qt::ControlModifier), mods.testFlag(Qt::AltModifier), true);
  switch (decision.Action) {
    case explorer::TOXNKeyAction::InsertNew: InsertNew(); break;
    case explorer::TOXNKeyAction::DeleteFocused: DeleteSelected(); break;
    case explorer::TOXNKeyAction::EditSelected: EditSelected(); break;
    case explorer::TOXNKeyAction::OpenEntry: OpenSelectedEntry(false); break;
    default: break;
  }
  // The key is reported as used whenever DecideKey consumed it, even when no action was run.
  return decision.Consumed;
}

bool TLookUpForm::eventFilter(QObject* watched, QEvent* event) {
  // Once the destructor has deleted the host, every event passes through untouched.
  if (TreeDetailView == nullptr) return false;
  explorer::TOXNTreeDetailView& view = TreeDetailView->OXNTreeDetailView();
  bool used = false;
  if (event->type() == QEvent::KeyPress && watched == editSearch) {
    UIBridge::Guarded(this, [&] { used = SearchKeyPressed(static_cast<QKeyEvent*>(event)); });
  } else if (event->type() == QEvent::KeyPress && watched == &view) {
    UIBridge::Guarded(this, [&] { used = ListKeyPressed(static_cast<QKeyEvent*>(event)); });
  } else if (event->type() == QEvent::MouseButtonDblClick && watched == view.viewport()) {
    const QModelIndex at = view.indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    // Only a double-click on a row opens an entry; one on empty space goes on to the base filter.
    if (at.isValid()) {
      UIBridge::Guarded(this, [&] { OpenSelectedEntry(true); });
      used = true;
    }
  }
  return used || OXNForm::eventFilter(watched, event);
}

// ---- The eight lists ---------------------------------------------------------------------------------------------

TUSLookUpForm::TUSLookUpForm(TBaseDBTree* dbo, const TGUID* rootID, QWidget* owner, bool autoFree)
    : TLookUpForm(ListOf("TUSLookUpForm"), dbo, rootID, owner, autoFree) {}
// Each list window picks its description by its own class name; a missing description makes the
// constructor throw.
TZUSLookUpForm::TZUSLookUpForm(TBaseDBTree* dbo, const TGUID* rootID, QWidget* owner, bool autoFree)
    : TLookUpForm(ListOf("TZUSLookUpForm"), dbo, rootID, owner, autoFree) {}
TFirmLookUpForm::TFirmLookUpForm(TBaseDBTree* dbo, const TGUID* rootID, QWidget* owner, bool autoFree)
    : TLookUpForm(ListOf("TFirmLookUpForm"), dbo, rootID, owner, autoFree) {}
TPracownicyLookUpForm::TPracownicyLookUpForm(TBaseDBTree* dbo, const TGUID* rootID, QWidget* owner, bool autoFree)
    : TLookUpForm(ListOf("TPracownicyLookUpForm"), dbo, rootID, owner, autoFree) {}
TKontrahenciLookUpForm::TKontrahenciLookUpForm(TBaseDBTree* dbo, const TGUID* rootID, QWidget* owner, bool autoFree)
    : TLookUpForm(ListOf("TKontrahenciLookUpForm"), dbo, rootID, owner, autoFree) {}
TProduktyLookUpForm::TProduktyLookUpForm(TBaseDBTree* dbo, const TGUID* rootID, QWidget* owner, bool autoFree)
    : TLookUpForm(ListOf("TProduktyLookUpForm"), dbo, rootID, owner, autoFree) {}
TKlienciLookUpForm::TKlienciLookUpForm(TBaseDBTree* dbo, const TGUID* rootID, QWidget* owner, bool autoFree)
    : TLookUpForm(ListOf("TKlienciLookUpForm"), dbo, rootID, owner, autoFree) {}
TWlascicieleLookUpForm::TWlascicieleLookUpForm(TBaseDBTree* dbo, const TGUID* rootID, QWidget* owner, bool autoFree)
    : TLookUpForm(ListOf("TWlascicieleLookUpForm"), dbo, rootID, owner, autoFree) {}

// ---- By class name -------------------------------------------------------------------------------------------------

void RegisterLookUpFormClass(const std::string& className) {
  // An unknown name throws before it is stored; registering a name twice leaves the set unchanged.
  ListOf(className.c_str());
  RegisteredClasses().insert(className);
}

bool IsLookUpFormClassRegistered(const std::string& className) { return RegisteredClasses().contains(className); }

// Registration only needs a description, so a registered name outside these eight, like an
// unregistered one, yields null.
std::unique_ptr<TLookUpForm> CreateLookUpForm(const std::string& className, TBaseDBTree* dbo, const TGUID* rootID,
                                              QWidget* owner, bool autoFree) {
  if (!IsLookUpFormClassRegistered(className)) return nullptr;
  if (className == "TUSLookUpForm") return std::make_unique<TUSLookUpForm>(dbo, rootID, owner, autoFree);
  if (className == "TZUSLookUpForm") return std::make_unique<TZUSLookUpForm>(dbo, rootID, owner, autoFree);
  if (className == "TFirmLookUpForm") return std::make_unique<TFirmLookUpForm>(dbo, rootID, owner, autoFree);
  if (className == "TPracownicyLookUpForm") return std::make_unique<TPracownicyLookUpForm>(dbo, rootID, owner, autoFree);
  if (className == "TKontrahenciLookUpForm")
    return std::make_unique<TKontrahenciLookUpForm>(dbo, rootID, owner, autoFree);
  if (className == "TProduktyLookUpForm") return std::make_unique<TProduktyLookUpForm>(dbo, rootID, owner, autoFree);
  if (className == "TKlienciLookUpForm") return std::make_unique<TKlienciLookUpForm>(dbo, rootID, owner, autoFree);
  if (className == "TWlascicieleLookUpForm")
    return std::make_unique<TWlascicieleLookUpForm>(dbo, rootID, owner, autoFree);
  return nullptr;
}

}  // namespace kv
