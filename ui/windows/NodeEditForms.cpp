// The node editor windows built from their field tables.
#include "windows/NodeEditForms.h"

#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

#include "bridge/QtBridge.h"
#include "controls/OXNDate.h"
#include "controls/OXNEdit.h"
#include "controls/OXNGridProperties.h"
#include "core/Clock.h"
#include "domain/Ewidencje.h"
#include "domain/Klient.h"
#include "domain/Pojazdy.h"
#include "domain/Zadania.h"
#include "lists/ListSpaces.h"
#include "nodesets/NodeSet.h"
#include "windows/LookUpFrm.h"

namespace kv {

namespace {

// The maker installed through InstallTaxOfficeLookUp. While it is empty, OpenNodeSets builds its
// own TUSLookUpForm.
TTaxOfficeLookUpMaker gTaxOfficeLookUp;

TTaxOfficeLookUpMaker ExchangeTaxOfficeLookUp(TTaxOfficeLookUpMaker maker) noexcept {
  // Returns the maker it replaces, so the scoped installer can put the previous one back.
  return std::exchange(gTaxOfficeLookUp, std::move(maker));
}

QWidget* MakeControl(const TEditorField& field) {
  QWidget* control = nullptr;
  // Sets the property name and, if a dictionary is given, its auto-complete set. It returns the
  // control's own type so each case can finish its type-specific setup.
  auto bind = [&field](auto* c) {
    c->SetOXNPropName(field.Property);
    if (!field.Dictionary.empty()) c->SetOXNAutoCompleteSet(field.Dictionary);
    return c;
  };
  switch (field.Control) {
    case TEditorControl::ecEdit: control = bind(new TOXNEdit); break;
    case TEditorControl::ecEditBtn: {
      auto* c = bind(new TOXNEditBtn);
      // Edit-button fields become look-up edits that show the chosen node's "Nazwa" property.
      c->SetOXNIsLookUp(true);
      c->SetOXNLookUpPropName("Nazwa");
      control = c;
      break;
    }
    case TEditorControl::ecCheckBox: control = bind(new TOXNCheckBox(UIBridge::Q(field.Label))); break;
    case TEditorControl::ecDateEdit: control = bind(new TOXNDateEdit); break;
    case TEditorControl::ecMaskEdit: {
      auto* c = bind(new TOXNMaskEdit);
      c->setInputMask(kPostCodeMask);
      control = c;
      break;
    }
    case TEditorControl::ecComboBox: control = bind(new TOXNComboBox); break;
    case TEditorControl::ecIntegerEdit: control = bind(new TOXNIntegerEdit); break;
    case TEditorControl::ecCurrencyEdit: control = bind(new TOXNCurrencyEdit); break;
    case TEditorControl::ecNumericEdit: control = bind(new TOXNNumericEdit); break;
    case TEditorControl::ecSpinEdit: {
      auto* c = bind(new TOXNSpinEdit);
      // Spin fields accept 0 to 100.
      c->setRange(0, 100);
      control = c;
      break;
    }
    case TEditorControl::ecMemo: {
      auto* c = bind(new TOXNMemo);
      c->setFixedHeight(90);
      control = c;
      break;
    }
    // Date-time fields are created in the time-only kind.
    case TEditorControl::ecDateTimePicker: control = bind(new TOXNDateTimePicker(TDateTimeKind::dtkTime)); break;
  }
  // Every control is named after the property it edits.
  control->setObjectName(UIBridge::Q(field.Property));
  return control;
}

// The ancestor of Node (Node itself excluded) of class C, nullptr when there is none.
template <class C>
C* AncestorOf(TBaseDBTree& tree, const TNode* node) {
  // Starts from the node's parent, so the node itself is never returned. The walk climbs through
  // ParentID until an empty ID or a node GetNode cannot return. The nearest ancestor of class C
  // wins: for a mileage log under a month, AncestorOf<TMiesiac> stops at that month.
  for (TGUID id = node ? node->ParentID() : TGUID(); !id.IsEmpty();) {
    TNode* parent = tree.GetNode(id, false, true);
    if (!parent) return nullptr;
    if (auto* found = dynamic_cast<C*>(parent)) return found;
    id = parent->ParentID();
  }
  return nullptr;
}

}  // namespace

TScopedInstall<TTaxOfficeLookUpMaker> InstallTaxOfficeLookUp(TTaxOfficeLookUpMaker maker) {
  return TScopedInstall<TTaxOfficeLookUpMaker>(&ExchangeTaxOfficeLookUp, std::move(maker));
}

// ---- TTableNodeEditForm ------------------------------------------------------------------------------------

TTableNodeEditForm::TTableNodeEditForm(TBaseDBTree* dbo, QWidget* owner, const TEditorDesc& desc)
    : TNodeEdit(dbo, owner, false, false), FDesc(desc) {
  setWindowTitle(UIBridge::Q(desc.Caption));
  auto* outer = new QVBoxLayout(ClientArea());
  outer->setContentsMargins(8, 8, 8, 8);
  // Builds one page as a right-aligned form of the page's fields. Each control is recorded in
  // FControls under its property for Control and ControlAs.
  auto makePage = [this](const TEditorPage& page) {
    auto* widget = new QWidget;
    auto* column = new QVBoxLayout(widget);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (const TEditorField& field : page.Fields) {
      QWidget* control = MakeControl(field);
      FControls.emplace(field.Property, control);
      // A check box carries its own label, so its row has none.
      if (field.Control == TEditorControl::ecCheckBox)
        form->addRow(QString(), control);
      else
        form->addRow(UIBridge::Q(field.Label + ":"), control);
    }
    column->addLayout(form);
    // Copy buttons depend on exact page captions. A "Adres zameldowania" page may get the
    // copy-from-residential button; "Adres zamieszkania" or any caption starting with "Dane
    // podatnika" may get the copy-from-registered one. Each is added only when its flag is set in
    // CopyButtons.
    const bool registered = page.Caption == "Adres zameldowania";
    const bool residential = page.Caption == "Adres zamieszkania" || page.Caption.starts_with("Dane podatnika");
    if (registered && (FDesc.CopyButtons & acFromResidential)) {
      FCopy1 = new QPushButton(kCopyFromResidentialCaption);
      QObject::connect(FCopy1, &QPushButton::clicked, this,
                       [this] { UIBridge::Guarded(this, [this] { CopyFromResidential(); }); });
      column->addWidget(FCopy1, 0, Qt::AlignLeft);
    }
    if (residential && (FDesc.CopyButtons & acFromRegistered)) {
      FCopy2 = new QPushButton(kCopyFromRegisteredCaption);
      QObject::connect(FCopy2, &QPushButton::clicked, this,
                       [this] { UIBridge::Guarded(this, [this] { CopyFromRegistered(); }); });
      column->addWidget(FCopy2, 0, Qt::AlignLeft);
    }
    column->addStretch(1);
    return widget;
  };
  // Tabbed descriptions get a QTabWidget; otherwise the pages are stacked one under another.
  if (desc.Tabs()) {
    FPages = new QTabWidget;
    for (const TEditorPage& page : desc.Pages) FPages->addTab(makePage(page), UIBridge::Q(page.Caption));
    outer->addWidget(FPages);
  } else {
    for (const TEditorPage& page : desc.Pages) outer->addWidget(makePage(page));
  }
  // "Pomoc" (and F1) opens the editor's own help topic.
  if (QAction* help = Action("actHelp")) {
    // Drops every handler already attached to "Pomoc", so only the editor's own help topic opens.
    QObject::disconnect(help, &QAction::triggered, nullptr, nullptr);
    QObject::connect(help, &QAction::triggered, this,
                     [this] { UIBridge::Guarded(this, [this] { UIBridge::ShowHelp(FDesc.HelpContext); }); });
    help->setShortcut(QKeySequence(Qt::Key_F1));
    help->setShortcutContext(Qt::WindowShortcut);
  }
  // Tabbed editors open at 560×600, single-page ones at 460×480.
  resize(desc.Tabs() ? 560 : 460, desc.Tabs() ? 600 : 480);
}

// The look-up edits let go of the workspace's set and the look-up window before the members free them.
TTableNodeEditForm::~TTableNodeEditForm() {
  // Each tax-office edit holds raw pointers to the workspace's set and the look-up window, so both
  // are cleared before the members owning them go.
  for (const std::string& property : FDesc.TaxOfficeLookUps)
    if (auto* edit = ControlAs<TOXNEditBtn>(property)) {
      edit->SetLookUpNodeSet(nullptr);
      edit->SetLookUpForm(nullptr);
    }
}

QWidget* TTableNodeEditForm::Control(const std::string& property) const {
  // nullptr for a property with no control on any page.
  auto it = FControls.find(property);
  return it == FControls.end() ? nullptr : it->second;
}

TNodeSet* TTableNodeEditForm::TaxOffices() const {
  // nullptr when no workspace of the tax-office class was obtained.
  auto* usy = FUSy.As<TWSUSy>();
  return usy ? usy->List() : nullptr;
}

void TTableNodeEditForm::DoBeforeShow() {
  TNodeEdit::DoBeforeShow();
  // Each showing starts on the first tab.
  if (FPages) FPages->setCurrentIndex(0);
}

void TTableNodeEditForm::OpenNodeSets() {
  TNodeEdit::OpenNodeSets();
  // Only editors whose description names tax-office look-ups open the workspace and a look-up
  // window.
  if (FDesc.TaxOfficeLookUps.empty() || !DBOwner()) return;
  FUSy = DBOwner()->GetWorkSpace(TWSUSy::StaticSpaceClass());
  // An installed maker takes precedence over the built-in window.
  if (gTaxOfficeLookUp) {
    FUSLookUp = gTaxOfficeLookUp(*DBOwner());
  } else {
    // Owned by the editor (kept above it, centred over it), freed with the editor's other look-up parts.
    auto window = std::make_unique<TUSLookUpForm>(DBOwner(), nullptr, this, false);
    window->SetDatabase(DBOwner());
    FUSLookUp = std::move(window);
  }
  // Every tax-office look-up edit shares the same set and the same window.
  for (const std::string& property : FDesc.TaxOfficeLookUps)
    if (auto* edit = ControlAs<TOXNEditBtn>(property)) {
      edit->SetLookUpNodeSet(TaxOffices());
      edit->SetLookUpForm(FUSLookUp.get());
    }
}

void TTableNodeEditForm::CloseNodeSets() {
  // The edits let go first; then the window and the workspace reference they pointed at are freed,
  // and the base closes its sets last.
  for (const std::string& property : FDesc.TaxOfficeLookUps)
    if (auto* edit = ControlAs<TOXNEditBtn>(property)) {
      edit->SetLookUpNodeSet(nullptr);
      edit->SetLookUpForm(nullptr);
    }
  FUSLookUp.reset();
  FUSy.Reset();
  TNodeEdit::CloseNodeSets();
}

TNode* TTableNodeEditForm::EditedNode() {
  // Starts the edit if none is running. It returns what the node set's BeginEdit gives for the
  // node, or the node itself when there is no set.
  if (!Editing()) BeginEdit();
  TNodeSet* set = GetNodeSet("");
  TNode* node = GetNode("");
  return set && node ? set->BeginEdit(node) : node;
}

void TTableNodeEditForm::CopyFromResidential() {
  // true: the registered address is filled from the residential one.
  if (TNode* node = EditedNode()) CopyAddress(*node, true);
}

void TTableNodeEditForm::CopyFromRegistered() {
  // false: the residential address is filled from the registered one.
  if (TNode* node = EditedNode()) CopyAddress(*node, false);
}

// ---- the editors ---------------------------------------------------------------------------------------

TPodatnikNodeEditForm::TPodatnikNodeEditForm(TBaseDBTree* dbo, QWidget* owner)
    : TTableNodeEditForm(dbo, owner, *FindNodeEditorDesc("TPodatnikNodeEditForm")) {
  BindControls();
}

TPracownikNodeEditForm::TPracownikNodeEditForm(TBaseDBTree* dbo, QWidget* owner)
    : TTableNodeEditForm(dbo, owner, *FindNodeEditorDesc("TPracownikNodeEditForm")) {
  BindControls();
}

TWlascicielNodeEditForm::TWlascicielNodeEditForm(TBaseDBTree* dbo, QWidget* owner)
    : TTableNodeEditForm(dbo, owner, *FindNodeEditorDesc("TWlascicielNodeEditForm")) {
  BindControls();
}

TWlasciciel2NodeEditForm::TWlasciciel2NodeEditForm(TBaseDBTree* dbo, QWidget* owner)
    : TTableNodeEditForm(dbo, owner, *FindNodeEditorDesc("TWlasciciel2NodeEditForm")) {
  BindControls();
}

TTaskNodeEditForm::TTaskNodeEditForm(TBaseDBTree* dbo, QWidget* owner)
    : TTableNodeEditForm(dbo, owner, *FindNodeEditorDesc("TTaskNodeEditForm")) {
  // Both handlers are attached before BindControls. Each passes the edited task and today's date
  // to the domain rule.
  if (auto* state = ControlAs<TOXNComboBox>("State")) state->OnValueChanged = [this](QWidget*) { StateChanged(); };
  if (auto* completed = ControlAs<TOXNSpinEdit>("Completed"))
    completed->OnValueChanged = [this](QWidget*) { CompletedChanged(); };
  BindControls();
}

void TTaskNodeEditForm::StateChanged() {
  if (auto* task = dynamic_cast<TTask*>(EditedNode())) TaskStateChanged(*task, Today());
}

void TTaskNodeEditForm::CompletedChanged() {
  if (auto* task = dynamic_cast<TTask*>(EditedNode())) TaskCompletedChanged(*task, Today());
}

TPojazdEditForm::TPojazdEditForm(TBaseDBTree* dbo, QWidget* owner)
    : TTableNodeEditForm(dbo, owner, *FindNodeEditorDesc("TPojazdEditForm")) {
  BindControls();
}

TPojazdPrzebiegiEditForm::TPojazdPrzebiegiEditForm(TBaseDBTree* dbo, QWidget* owner)
    : TTableNodeEditForm(dbo, owner, *FindNodeEditorDesc("TPojazdPrzebiegiEditForm")) {
  if (auto* vehicle = ControlAs<TOXNComboBox>("PojazdID")) {
    // The vehicle combo lists its own node set, showing the "Nazwa" column. Choosing a vehicle
    // recomputes the rate.
    vehicle->SetOXNListProperties({GridColumn("Nazwa", "Nazwa")});
    vehicle->SetOXNUseListNodeSet(true);
    vehicle->OnValueChanged = [this](QWidget*) { VehicleChanged(); };
  }
  BindControls();
}

// The combo lets go of the vehicles' set before the workspace that owns it is freed.
TPojazdPrzebiegiEditForm::~TPojazdPrzebiegiEditForm() {
  // The combo holds a raw pointer into FWSPojazdy's list, so it is cleared before that workspace
  // is freed.
  if (auto* combo = ControlAs<TOXNComboBox>("PojazdID")) combo->SetListNodeSet(nullptr);
}

TNodeSet* TPojazdPrzebiegiEditForm::Vehicles() const { return FWSPojazdy ? FWSPojazdy->List() : nullptr; }

void TPojazdPrzebiegiEditForm::OpenNodeSets() {
  TTableNodeEditForm::OpenNodeSets();
  TBaseDBTree* tree = DBOwner();
  TNode* log = GetNode("");
  if (!tree || !log) return;
  // The client is searched above the log's parent. Without a parent, a client or a "Pojazdy" node
  // under it, the combo is left with no list.
  TNode* parent = log->HasParent() ? tree->GetNode(log->ParentID(), false, true) : nullptr;
  TKlient* client = parent ? AncestorOf<TKlient>(*tree, parent) : nullptr;
  TNode* vehicles = client ? tree->GetNode(client, "Pojazdy", false, true) : nullptr;
  if (!vehicles) return;
  // A workspace of the editor's own, opened on that client's vehicles, feeds the combo until
  // CloseNodeSets.
  FWSPojazdy = std::make_unique<TWSSamochodyOsobowe>(tree, std::string());
  FWSPojazdy->Open(vehicles->ID());
  if (auto* combo = ControlAs<TOXNComboBox>("PojazdID")) combo->SetListNodeSet(Vehicles());
}

void TPojazdPrzebiegiEditForm::CloseNodeSets() {
  TTableNodeEditForm::CloseNodeSets();
  // Cleared before FWSPojazdy.reset() so the combo never points into a freed set.
  if (auto* combo = ControlAs<TOXNComboBox>("PojazdID")) combo->SetListNodeSet(nullptr);
  FWSPojazdy.reset();
}

void TPojazdPrzebiegiEditForm::VehicleChanged() {
  auto* log = dynamic_cast<TPojazdPrzebiegi*>(EditedNode());
  TBaseDBTree* tree = DBOwner();
  // No vehicle chosen: the rate is left as it is.
  if (!log || !tree || log->FPojazdID.ID().IsEmpty()) return;
  auto* month = AncestorOf<TMiesiac>(*tree, log);
  auto* car = dynamic_cast<TSamochodOsobowy*>(tree->GetNode(log->FPojazdID.ID(), false, true));
  if (!month || !car) return;
  TWorkSpaceRef ref = tree->GetWorkSpace(TWSStawkiPrzebiegu::StaticSpaceClass());
  auto* space = ref.As<TWSStawkiPrzebiegu>();
  TNodeSet* list = space ? space->List() : nullptr;
  if (!list) return;
  std::vector<const TStawkaPrzebiegu*> rates;
  // Only the rates list's visible nodes that are TStawkaPrzebiegu are offered to the rule.
  for (int i = 0; i < list->Count(); ++i)
    if (auto* rate = dynamic_cast<const TStawkaPrzebiegu*>(list->GetVisibleNode(i))) rates.push_back(rate);
  // MileageRateFor picks from the rates by the month's year, its month and the car's vehicle type.
  // An empty answer leaves "Stawka" unchanged.
  if (auto value = MileageRateFor(rates, month->GetRok(), month->FMiesiac, car->FTypPojazdu))
    log->SetFieldValue("Stawka", Variant(*value));
}

// Editor classes with behaviour of their own are built directly. Any other name falls back to a
// plain table editor if a description exists, and to nullptr if not. The caller owns the returned
// raw pointer.
TTableNodeEditForm* MakeNodeEditor(const std::string& editorClass, TBaseDBTree* dbo, QWidget* owner) {
  if (editorClass == "TPodatnikNodeEditForm") return new TPodatnikNodeEditForm(dbo, owner);
  if (editorClass == "TPracownikNodeEditForm") return new TPracownikNodeEditForm(dbo, owner);
  if (editorClass == "TWlascicielNodeEditForm") return new TWlascicielNodeEditForm(dbo, owner);
  if (editorClass == "TWlasciciel2NodeEditForm") return new TWlasciciel2NodeEditForm(dbo, owner);
  if (editorClass == "TTaskNodeEditForm") return new TTaskNodeEditForm(dbo, owner);
  if (editorClass == "TPojazdEditForm") return new TPojazdEditForm(dbo, owner);
  if (editorClass == "TPojazdPrzebiegiEditForm") return new TPojazdPrzebiegiEditForm(dbo, owner);
  // An editor without behaviour of its own is its table's window.
  const TEditorDesc* desc = FindNodeEditorDesc(editorClass);
  if (desc == nullptr) return nullptr;
  auto* editor = new TTableNodeEditForm(dbo, owner, *desc);
  // Only the fallback editor is named after its class; the dedicated classes are not named here.
  editor->setObjectName(UIBridge::Q(editorClass));
  // Called after construction, as the dedicated editors also do at the end of their constructors.
  editor->BindControls();
  return editor;
}

}  // namespace kv
