/*
 * Builds a window that lists form definitions for a new document, with all the rules held by a
 * TNewFormCore made over the catalogue for one root category. BuildTree copies the core's category
 * nodes into the tree. Changing the current category or the search text refills the list from the
 * core's Fill and Rows. Before showing, the owner may name a starting category; after that the
 * tree and search panel are hidden, so only the list is seen. Choose passes the selected row's
 * index to the core and closes with kModalOK. CreateNewForm and ChooseNewForm wrap this into one
 * modal call.
 */
#include "windows/NewFormFrm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "bridge/QtBridge.h"
#include "catalogue/FormReports.h"
#include "definitions/FormReportInfo.h"

namespace kv {

namespace {

// Item data role holding the address of the TNewFormCategoryNode a tree item stands for.
constexpr int kNodeRole = Qt::UserRole + 1;
// Item data role holding a list row's index into FCore->Rows(), which Choose hands back to the
// core.
constexpr int kRowRole = Qt::UserRole + 2;
// The results Choose and Cancel pass to SetModalResult.
constexpr int kModalOK = 1;
constexpr int kModalCancel = 2;

}  // namespace

TNewFormForm::TNewFormForm(TBaseDBTree* dbo, const OXNFormReports& catalogue, QWidget* owner)
    : OXNForm(dbo, owner, false, false), FCatalogue(catalogue), FCore(std::make_unique<TNewFormCore>(catalogue, "ROOT")) {
  setWindowTitle(QStringLiteral("Nowy dokument"));
  setMinimumWidth(kMinWidth);
  resize(kMinWidth, 460);
  auto* layout = new QVBoxLayout(this);

  pnlTop = new QWidget(this);
  auto* top = new QHBoxLayout(pnlTop);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(new QLabel(QStringLiteral("Szukaj:"), pnlTop));
  editSearch = new QLineEdit(pnlTop);
  top->addWidget(editSearch, 1);
  layout->addWidget(pnlTop);

  splitter = new QSplitter(Qt::Horizontal, this);
  tvCategories = new QTreeWidget(splitter);
  tvCategories->setHeaderHidden(true);
  lvForms = new QTreeWidget(splitter);
  lvForms->setRootIsDecorated(false);
  lvForms->setHeaderLabels({QStringLiteral("Opis"), QStringLiteral("Symbol")});
  lvForms->header()->setMinimumSectionSize(100);
  lvForms->header()->setStretchLastSection(false);
  lvForms->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lvForms->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  lvForms->setMinimumWidth(300 + 100);
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter, 1);

  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  btnOK = new QPushButton(QStringLiteral("Wybierz"), this);
  btnOK->setDefault(true);
  btnOK->setEnabled(false);
  btnCancel = new QPushButton(QStringLiteral("Anuluj"), this);
  bottom->addWidget(btnOK);
  bottom->addWidget(btnCancel);
  layout->addLayout(bottom);

  // A change of the current category or of the search text refills the list. Each handler that
  // reaches the core runs through UIBridge::Guarded.
  QObject::connect(tvCategories, &QTreeWidget::currentItemChanged, this, [this] { UIBridge::Guarded(this, [this] { RefillList(); }); });
  QObject::connect(editSearch, &QLineEdit::textChanged, this, [this] { UIBridge::Guarded(this, [this] { RefillList(); }); });
  QObject::connect(lvForms, &QTreeWidget::itemSelectionChanged, this,
                   [this] { btnOK->setEnabled(!lvForms->selectedItems().isEmpty()); });
  QObject::connect(lvForms, &QTreeWidget::itemActivated, this, [this] { UIBridge::Guarded(this, [this] { Choose(); }); });
  QObject::connect(btnOK, &QPushButton::clicked, this, [this] { UIBridge::Guarded(this, [this] { Choose(); }); });
  QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { Cancel(); });
  // Runs last because it needs both tvCategories and lvForms. It builds for "ROOT"; CreateNewForm
  // rebuilds for its own category through SetRootCategory.
  BuildTree();
}

TNewFormForm::~TNewFormForm() = default;

void TNewFormForm::SetRootCategory(const std::string& value) {
  // The tree items hold raw addresses of nodes owned by the old core, so the tree must be rebuilt
  // right after the core is replaced.
  FCore = std::make_unique<TNewFormCore>(FCatalogue, value);
  BuildTree();
}

void TNewFormForm::BuildTree() {
  // Without the blocker, clearing and refilling the tree would fire currentItemChanged and refill
  // the list mid-build. The list is cleared here and filled once a category is selected.
  const QSignalBlocker block(tvCategories);
  tvCategories->clear();
  lvForms->clear();
  AddTreeNode(nullptr, FCore->RootNode());
  tvCategories->expandAll();
}

void TNewFormForm::AddTreeNode(QTreeWidgetItem* parent, TNewFormCategoryNode& node) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvCategories);
  item->setText(0, UIBridge::Q(node.Caption));
  item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
  // This pointer stays valid only while FCore owns the node, which is why any core change is
  // followed by BuildTree.
  item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
  for (auto& child : node.Children) AddTreeNode(item, *child);
}

const TNewFormCategoryNode* TNewFormForm::SelectedNode() const {
  const QTreeWidgetItem* item = tvCategories->currentItem();
  return item ? reinterpret_cast<const TNewFormCategoryNode*>(item->data(0, kNodeRole).value<quintptr>()) : nullptr;
}

void TNewFormForm::SelectCategoryNode(const TNewFormCategoryNode* node) {
  // A depth-first walk from the single root item. Children are pushed in reverse so they are
  // visited in tree order. If no item matches, including for a null node, nothing is selected and
  // the list is not refilled.
  std::vector<QTreeWidgetItem*> pending{tvCategories->topLevelItem(0)};
  while (!pending.empty()) {
    QTreeWidgetItem* item = pending.back();
    pending.pop_back();
    // topLevelItem(0) is null when the tree is empty.
    if (item == nullptr) continue;
    if (reinterpret_cast<const TNewFormCategoryNode*>(item->data(0, kNodeRole).value<quintptr>()) == node) {
      tvCategories->setCurrentItem(item);
      // setCurrentItem emits no signal if the item is already current, so the list is refilled
      // explicitly here.
      RefillList();
      return;
    }
    for (int i = item->childCount() - 1; i >= 0; --i) pending.push_back(item->child(i));
  }
}

void TNewFormForm::RefillList() {
  lvForms->clear();
  // The core builds the rows from the current category (nullptr when none) and the search text.
  FCore->Fill(SelectedNode(), editSearch->text().toStdString());
  const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
  int row = 0;
  for (const TNewFormRow& r : FCore->Rows()) {
    auto* item = new QTreeWidgetItem(lvForms, {UIBridge::Q(r.Caption), UIBridge::Q(r.Symbol)});
    item->setIcon(0, icon);
    item->setData(0, kRowRole, row++);
  }
  // Clearing dropped the selection, so this leaves "Wybierz" off until a row is picked.
  btnOK->setEnabled(!lvForms->selectedItems().isEmpty());
}

void TNewFormForm::DoBeforeShow() {
  std::string category;
  // An owner that does not implement INewFormCategorySource yields an empty category, and the core
  // picks the initial node from that.
  if (const auto* source = dynamic_cast<const INewFormCategorySource*>(OwnerForm())) category = source->NewFormCategory();
  SelectCategoryNode(FCore->InitialNode(category));
  // Hidden only after selecting: the hidden tree's current item still decides what the list shows.
  tvCategories->hide();
  pnlTop->hide();
  lvForms->setFocus();
}

void TNewFormForm::Choose() {
  const QList<QTreeWidgetItem*> selected = lvForms->selectedItems();
  // If the core refuses the row, the window stays open.
  if (selected.isEmpty() || !FCore->Choose(selected.front()->data(0, kRowRole).toInt())) return;
  SetModalResult(kModalOK);
  close();
}

void TNewFormForm::Cancel() {
  SetModalResult(kModalCancel);
  close();
}

std::unique_ptr<TNewFormForm> TNewFormForm::CreateNewForm(TBaseDBTree& dbo, TNodeSet& formsNodeSet,
                                                          const std::string& rootCategory, QWidget* owner) {
  const OXNFormReports* catalogue = FormReports();
  if (catalogue == nullptr) return nullptr;
  auto form = std::make_unique<TNewFormForm>(&dbo, *catalogue, owner);
  form->SetFormsNodeSet(&formsNodeSet);
  form->SetRootCategory(rootCategory);
  // The window is returned after ShowModal so the caller can read its choice.
  form->ShowModal(true);
  return form;
}

std::string TNewFormForm::ChooseNewForm(TBaseDBTree& dbo, TNodeSet& formsNodeSet, const std::string& rootCategory,
                                        QWidget* owner) {
  std::unique_ptr<TNewFormForm> form = CreateNewForm(dbo, formsNodeSet, rootCategory, owner);
  // The empty text when there was no catalogue; otherwise the core's answer, which is empty when
  // nothing was chosen.
  return form ? form->Core().SelectedReportID() : std::string();
}

}  // namespace kv
