/*
 * Shows one auto-complete dictionary at a time in a two-column grid of row number and value, and
 * passes edits and deletions to TDictionariesEditCore, which holds the selected dictionary. Grid
 * rows count from 0 and the core's rows from 1, so every call adds one. Choosing a dictionary
 * refills the grid; while it is being filled, FLoading is set so that the itemChanged signals
 * raised by filling are not sent back as edits.
 */
#include "windows/DictionariesEditFrm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "bridge/QtBridge.h"
#include "vx/AutoComplete.h"

namespace kv {

TDictionariesEditForm::TDictionariesEditForm(TAutoComplete& autoComplete, QWidget* parent)
    : QDialog(parent), FCore(autoComplete) {
  setWindowTitle(QStringLiteral("Edytor słowników"));
  resize(480, 420);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  top->addWidget(new QLabel(QStringLiteral("Słownik:"), this));
  cmbDictionary = new QComboBox(this);
  // The combo's items follow the order of kDictionaries, so a combo index can be passed directly
  // to Select.
  for (const TDictionaryChoice& d : TDictionariesEditCore::kDictionaries) cmbDictionary->addItem(QString::fromUtf8(d.Caption));
  top->addWidget(cmbDictionary, 1);
  layout->addLayout(top);

  Grid = new QTableWidget(this);
  Grid->setColumnCount(2);
  Grid->setHorizontalHeaderLabels({QStringLiteral("Lp."), QStringLiteral("Wartość")});
  Grid->verticalHeader()->hide();
  Grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  Grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid->installEventFilter(this);
  Grid->setToolTip(QStringLiteral("Ctrl+Delete usuwa zaznaczony wpis."));
  layout->addWidget(Grid, 1);

  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setDefault(true);
  bottom->addWidget(btnOK);
  layout->addLayout(bottom);

  QObject::connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  QObject::connect(cmbDictionary, &QComboBox::currentIndexChanged, this,
                   [this](int index) { UIBridge::Guarded(this, [this, index] { LoadDictionary(index); }); });
  QObject::connect(Grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // The number column is not editable, so only value-column changes made outside a reload count
    // as edits.
    if (FLoading || item->column() != 1) return;
    // Grid row 0 is core row 1, e.g. editing the third grid row edits entry 3.
    UIBridge::Guarded(this, [this, item] { FCore.EditRow(item->row() + 1, item->text().toStdString()); });
  });
  // The first addItem set index 0 before the signal was connected, so no change signal fired and
  // the first dictionary is loaded here.
  LoadDictionary(0);
}

void TDictionariesEditForm::LoadDictionary(int index) {
  FLoading = true;
  FCore.Select(index);
  const std::vector<std::string> rows = FCore.Rows();
  // Clearing the old items and then setting the row count to the entry count leaves zero rows for
  // an empty dictionary.
  Grid->clearContents();
  Grid->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    auto* number = new QTableWidgetItem(QString::number(r + 1));
    number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Grid->setItem(r, 0, number);
    Grid->setItem(r, 1, new QTableWidgetItem(UIBridge::Q(rows[static_cast<size_t>(r)])));
  }
  FLoading = false;
}

void TDictionariesEditForm::DeleteRow(int row) {
  // The grid is reloaded only when the core reports a deletion; reloading the same index renumbers
  // the rows that remain.
  if (FCore.DeleteRow(row + 1)) LoadDictionary(FCore.Index());
}

bool TDictionariesEditForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Grid && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Requires exactly Ctrl, with no other modifier, and a current row; currentRow is -1 when
    // there is none.
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier && Grid->currentRow() >= 0) {
      UIBridge::Guarded(this, [this] { DeleteRow(Grid->currentRow()); });
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kv
