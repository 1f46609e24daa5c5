/*
 * Shows the rows that DataTreeRows derives from the bound tree in a two-column table: a caption
 * that can't be edited and an editable value. Rebuild fills every row while FFilling is set, so
 * the itemChanged handler ignores those writes. An edit the user makes in column 1 becomes a
 * Variant and goes to EditRow. EditRow writes it with SetDataRowValue, shows the node's value
 * again (the new one, or the old one if the write was rejected) and calls OnDataNodeChanged after
 * a success.
 */
#include "documents/DataTreeView.h"

#include <QHeaderView>

#include "documents/DocumentBoxes.h"

namespace kv {

TDataTreeView::TDataTreeView(QWidget* parent) : QTableWidget(parent) {
  setColumnCount(2);
  horizontalHeader()->setVisible(false);
  verticalHeader()->setVisible(false);
  horizontalHeader()->setStretchLastSection(true);
  // ShowValue's setText and setCheckState also fire itemChanged, so FFilling and the column check
  // stop a redisplay from being written back as an edit.
  QObject::connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (FFilling || item->column() != 1) return;
    int row = item->row();
    if (row < 0 || row >= static_cast<int>(FRows.size())) return;
    const TDataRowKind kind = FRows[static_cast<size_t>(row)].Kind;
    // A boolean row reads its check box; any other kind has its text parsed by DataRowEditValue
    // for that kind.
    Variant value = kind == TDataRowKind::drBoolean ? Variant(item->checkState() == Qt::Checked)
                                                    : DataRowEditValue(kind, item->text().toStdString());
    EditRow(row, value);
  });
}

void TDataTreeView::SetDataTree(TDataTree* tree) {
  if (tree == FDataTree) return;
  FDataTree = tree;
  Rebuild();
}

void TDataTreeView::Rebuild() {
  FFilling = true;
  FRows = DataTreeRows(FDataTree);
  setRowCount(static_cast<int>(FRows.size()));
  for (int i = 0; i < static_cast<int>(FRows.size()); ++i) {
    auto* caption = new QTableWidgetItem(QString::fromStdString(FRows[static_cast<size_t>(i)].Caption));
    caption->setFlags(Qt::ItemIsEnabled);
    setItem(i, 0, caption);
    // The value cell starts empty and ShowValue fills it, so creating it and showing it share one
    // path.
    setItem(i, 1, new QTableWidgetItem);
    ShowValue(i);
  }
  FFilling = false;
}

void TDataTreeView::ShowValue(int row) {
  const TDataRow& r = FRows[static_cast<size_t>(row)];
  // The node is looked up by path from the root on each call; with no tree, root or node, the cell
  // keeps what it had.
  TDataTreeNode* node = FDataTree && FDataTree->Root() ? FDataTree->Root()->GetChild(r.Path) : nullptr;
  QTableWidgetItem* value = item(row, 1);
  if (!node || !value) return;
  // The old flag is restored, not cleared, because Rebuild already holds it true and must keep it
  // true for the rows still to come.
  bool filling = FFilling;
  FFilling = true;
  if (r.Kind == TDataRowKind::drBoolean) {
    value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    value->setCheckState(node->Value().AsBoolean() ? Qt::Checked : Qt::Unchecked);
  } else {
    value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    value->setText(QString::fromStdString(DataRowText(r.Kind, node->Value())));
    const bool number = r.Kind == TDataRowKind::drInteger || r.Kind == TDataRowKind::drFloat ||
                        r.Kind == TDataRowKind::drCurrency;
    value->setTextAlignment(number ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
  }
  FFilling = filling;
}

bool TDataTreeView::EditRow(int row, const Variant& value) {
  if (!FDataTree || row < 0 || row >= static_cast<int>(FRows.size())) return false;
  const TDataRow& r = FRows[static_cast<size_t>(row)];
  // On a rejected value, ShowValue puts the node's current value back over the text the user
  // typed.
  if (!SetDataRowValue(*FDataTree, r.Path, value)) {
    ShowErrorBox(this, kInvalidValueText, kInvalidValueCaption);
    ShowValue(row);
    return false;
  }
  ShowValue(row);
  if (OnDataNodeChanged) OnDataNodeChanged(*FDataTree->Root()->GetChild(r.Path));
  return true;
}

}  // namespace kv
