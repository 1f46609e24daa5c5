// Labels, path edits and node lists (OXNLists.h).
#include "controls/OXNLists.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSignalBlocker>

#include "core/Variant.h"
#include "engine/Node.h"
#include "engine/OXNObject.h"
#include "engine/OXNParams.h"
#include "engine/OXNTypes.h"
#include "nodesets/NodeSet.h"

namespace kv {

using UIBridge::HtmlEscape;
using UIBridge::Q;
using UIBridge::S;

// ---- labels ---------------------------------------------------------------------------------------------

TOXNLabel::TOXNLabel(QWidget* parent) : QLabel(parent), TOXNFieldControl(this) {
  setTextFormat(Qt::RichText);
  InitDataLink();
}

void TOXNLabel::LoadValue() { setText(Q(HtmlEscape(DataLink().GetPropText()))); }

TOXNStaticText::TOXNStaticText(QWidget* parent) : TOXNLabel(parent) {
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Sunken);
}

// ---- path edits -----------------------------------------------------------------------------------------

OXNFileNameEdit::OXNFileNameEdit(QWidget* parent) : TOXNLineEditBase(parent) {
  FButton = new QToolButton(this);
  FButton->setText("...");
  FButton->setFocusPolicy(Qt::NoFocus);
  FButton->setCursor(Qt::ArrowCursor);
  // The right text margin of 20 keeps typed text from running under the button, which resizeEvent
  // places over the edit's right edge.
  setTextMargins(0, 0, 20, 0);
  // The click runs inside Entry, and a read-only edit ignores it. A cancelled dialog returns an
  // empty string, so the current text stays as it was.
  QObject::connect(FButton, &QToolButton::clicked, this, [this] {
    Entry([this] {
      if (isReadOnly()) return;
      const QString path = Browse();
      if (!path.isEmpty()) setText(path);
    });
  });
}

void OXNFileNameEdit::resizeEvent(QResizeEvent* event) {
  TOXNLineEditBase::resizeEvent(event);
  // For a 150x22 edit, the button lands at x 129, y 1, 20 wide and 20 high, which leaves a
  // one-pixel border on the right, top and bottom.
  FButton->setGeometry(width() - 21, 1, 20, height() - 2);
}

// The dialog opens at the current text. Browse is virtual, so TOXNDirectoryEdit swaps in a folder
// dialog and keeps the same button wiring.
QString OXNFileNameEdit::Browse() { return QFileDialog::getOpenFileName(this, {}, text()); }

void OXNFileNameEdit::LoadValue() {
  OXNObject* o = Object();
  // Without an object the edit is cleared, so the previous node's path does not linger.
  setText(o != nullptr ? Q(o->GetAnsiString(Prop())) : QString());
}

void OXNFileNameEdit::StoreValue() { Edit()->SetAnsiString(Prop(), S(text())); }

// Only Return or Enter with OXNCloseOnReturn set is consumed. Returning false leaves every other
// key to the base edit.
bool OXNFileNameEdit::KeyDown(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && OXNCloseOnReturn) {
    SaveAndCloseEditor();
    return true;
  }
  return false;
}

TOXNDirectoryEdit::TOXNDirectoryEdit(QWidget* parent) : OXNFileNameEdit(parent) {}

QString TOXNDirectoryEdit::Browse() { return QFileDialog::getExistingDirectory(this, {}, text()); }

// ---- the list model -------------------------------------------------------------------------------------

QVariant TOXNListModel::data(const QModelIndex& index, int role) const {
  // Text comes only for the display and edit roles, and only for rows under FRows as taken at the
  // last Reset. A set that shrank since then never reaches Cell with a row past that count.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole) || index.row() >= FRows) return {};
  return Cell ? Cell(index.row(), index.column()) : QString();
}

QVariant TOXNListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers, and lists without a Header function, get an empty variant, which leaves the
  // view's default header.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !Header) return {};
  return Header(section);
}

bool TOXNListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Without SetCaption nothing is writable. The bool that SetCaption returns tells the view
  // whether the edit was taken.
  if (!index.isValid() || role != Qt::EditRole || !SetCaption) return false;
  return SetCaption(index.row(), value.toString());
}

Qt::ItemFlags TOXNListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // Only column 0 becomes editable, which matches TOXNListView's SetCaption: it always writes the
  // first property.
  if (SetCaption && index.column() == 0) f |= Qt::ItemIsEditable;
  return f;
}

void TOXNListModel::Reset() {
  beginResetModel();
  // The counts are cached between the begin and end of the reset, so rowCount and columnCount stay
  // steady while the view repaints. A missing Rows gives 0 rows and a missing Columns gives one
  // column.
  FRows = Rows ? Rows() : 0;
  FColumns = Columns ? Columns() : 1;
  endResetModel();
}

// ---- the shared list ------------------------------------------------------------------------------------

void TOXNNodeList::InitList(QAbstractItemView* view, TOXNListModel* model) {
  FView = view;
  FModel = model;
  // With no linked set, or while Shows is false (a TOXNListBox with no property name), the row
  // count is 0, so the list stays empty instead of showing blank rows.
  FModel->Rows = [this] {
    TNodeSet* set = DataLink().NodeSet();
    return set != nullptr && Shows() ? set->Count() : 0;
  };
  view->setModel(model);
  InitDataLink();
  // A refresh and an update both rebuild the whole model. The selection model's signals are
  // blocked and FQuiet is set, so the reset cannot reach Select and move the set's current node.
  auto refresh = [this] {
    Entry([this] {
      if (!Shows()) return;
      const QSignalBlocker quiet(FView->selectionModel());
      FQuiet = true;
      FModel->Reset();
      FQuiet = false;
    });
  };
  // The three GUID lists passed to the update event are not looked at; any update rebuilds
  // everything.
  DataLink().SetOnRefresh([refresh](OXNDataLink&) { refresh(); });
  DataLink().SetOnUpdate([refresh](OXNNodeSetDataLink&, const std::vector<TGUID>&, const std::vector<TGUID>&,
                                   const std::vector<TGUID>&) { refresh(); });
  // When the set's current node moves, the list follows it through SelectRowQuietly, so the move
  // is not sent back to the set.
  DataLink().SetOnCurrentNodeChanged([this](OXNDataLink&) {
    Entry([this] {
      TNodeSet* set = DataLink().NodeSet();
      if (!Shows() || set == nullptr) return;
      SelectRowQuietly(set->CurrentNodeIndex());
    });
  });
  // Any negative look-up index becomes -1, which clears the selection.
  DataLink().SetOnUpdateLookUp([this](OXNNodeSetDataLink&, const TGUID&, int index) {
    Entry([this, index] { SelectRowQuietly(index < 0 ? -1 : index); });
  });
  // Only changes the user makes reach Select, because FQuiet is set around every change the code
  // makes itself. An invalid current index becomes row -1, which Select ignores.
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, view,
                   [this](const QModelIndex& current) {
                     if (FQuiet) return;
                     Entry([this, current] { Select(current.isValid() ? current.row() : -1); });
                   });
}

void TOXNNodeList::SelectRowQuietly(int row) {
  FQuiet = true;
  // A row outside the model's cached count, such as 5 in a 3-row model, clears both the current
  // index and the selection.
  if (row < 0 || row >= FModel->rowCount()) {
    FView->setCurrentIndex(QModelIndex());
    FView->clearSelection();
  } else {
    FView->setCurrentIndex(FModel->index(row, 0));
    FView->scrollTo(FModel->index(row, 0));
  }
  FQuiet = false;
}

void TOXNNodeList::Select(int row) {
  TNodeSet* set = DataLink().NodeSet();
  // A missing or empty set, or a row out of range, leaves everything unchanged.
  if (set == nullptr || set->Count() == 0 || row < 0 || row >= set->Count()) return;
  const TGUID id = set->GetVisibleNode(row)->ID();
  // The order is: the set's current node moves first, then the look-up reference gets the same ID,
  // and only then is OXNOnNodeChanged called.
  DataLink().ChangeCurrentNode(id);
  DataLink().UpdateLookUpProp(id);
  if (OXNOnNodeChanged) OXNOnNodeChanged(Widget(), id, set);
}

// ---- TOXNListBox ----------------------------------------------------------------------------------------

TOXNListBox::TOXNListBox(QWidget* parent) : QListView(parent), TOXNNodeList(this) {
  setUniformItemSizes(true);
  // Items are never edited in place; the list box's model has no SetCaption.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* model = new TOXNListModel;
  model->setParent(this);
  // Each cell is FPropName of the visible node at that row, as text. An empty set gives an empty
  // string.
  model->Cell = [this](int row, int) -> QString {
    TNodeSet* set = DataLink().NodeSet();
    if (set == nullptr || set->Count() == 0) return {};
    return Q(set->GetVisibleNode(row)->GetFieldValue(FPropName).AsString());
  };
  InitList(this, model);
}

void TOXNListBox::SetOXNPropName(const std::string& value) {
  FPropName = value;
  // Reset takes the row count again, so changing the name from empty to non-empty makes Shows true
  // and the rows appear.
  FModel->Reset();
}

int TOXNListBox::FindItem(const QString& text) {
  TNodeSet* set = DataLink().NodeSet();
  // With no nodes the search returns 0. On a non-empty set, a miss returns -1.
  if (set == nullptr || set->Count() == 0) return 0;
  // The set's shared search key is cleared and filled with only the typed value for FPropName
  // before Find.
  set->SearchKey().Clear();
  set->SearchKey().AddAnsiString(FPropName, S(text));
  TNode* node = set->Find(&set->SearchKey(), true, true);
  return node != nullptr ? set->GetNodeIndex(node) : -1;
}

void TOXNListBox::keyboardSearch(const QString& search) {
  Entry([&] {
    const int row = FindItem(search);
    // The row is used only when it is under the cached count. setCurrentIndex is not wrapped in
    // FQuiet here, so the change goes through currentRowChanged into Select and moves the set's
    // current node.
    if (row >= 0 && row < FModel->rowCount()) setCurrentIndex(FModel->index(row, 0));
  });
}

void TOXNListBox::keyPressEvent(QKeyEvent* event) {
  bool used = false;
  // The key reaches QListView only when ReturnAsTab reports that it was not used.
  Entry([&] { used = ReturnAsTab(event, ReturnIsTab); });
  if (!used) QListView::keyPressEvent(event);
}

// ---- TOXNListView ---------------------------------------------------------------------------------------

TOXNListView::TOXNListView(QWidget* parent) : QTreeView(parent), TOXNNodeList(this) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  // Editing starts on the edit key or on a click on the already selected row. SetReadOnly turns
  // these triggers off.
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  auto* model = new TOXNListModel;
  model->setParent(this);
  // There is always at least one column, even with no properties, which matches the model's
  // default of 1.
  model->Columns = [this] { return std::max<int>(1, static_cast<int>(FPropertiesX.size())); };
  model->Header = [this](int column) -> QString {
    return column < static_cast<int>(FPropertiesX.size()) ? Q(FPropertiesX[static_cast<size_t>(column)].Caption)
                                                           : QString();
  };
  model->Cell = [this](int row, int column) { return CellText(row, column); };
  // The caption is written to the first property of the visible node through BeginEdit. The edit
  // is refused (false) without a set, without properties or while read-only.
  model->SetCaption = [this](int row, const QString& text) {
    bool done = false;
    Entry([&] {
      TNodeSet* set = DataLink().NodeSet();
      if (set == nullptr || FPropertiesX.empty() || FReadOnly) return;
      TNode* node = set->BeginEdit(set->GetVisibleNode(row));
      node->SetAsAnsiString(FPropertiesX[0].Name, S(text));
      done = true;
    });
    return done;
  };
  InitList(this, model);
  // This handler is registered after the one wired in InitList. It does the same quiet reset, then
  // applies the column sizes again through BuildColumns.
  DataLink().SetOnRefresh([this](OXNDataLink&) {
    Entry([this] {
      const QSignalBlocker quiet(selectionModel());
      FQuiet = true;
      FModel->Reset();
      BuildColumns();
      FQuiet = false;
    });
  });
}

void TOXNListView::SetReadOnly(bool value) {
  FReadOnly = value;
  // Read-only also needs FReadOnly, because SetCaption checks it in case an edit reaches the model
  // anyway.
  setEditTriggers(value ? QAbstractItemView::NoEditTriggers
                        : QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
}

void TOXNListView::SetOXNProps(const OXNGridProperties& value) {
  FPropertiesX = value;
  // Reset comes before BuildColumns, so the header already has the new column count when the
  // widths are applied.
  FModel->Reset();
  BuildColumns();
}

void TOXNListView::BuildColumns() {
  for (size_t i = 0; i < FPropertiesX.size(); ++i) {
    const OXNGridProperty& p = FPropertiesX[i];
    // An AutoSize property stretches its column. Otherwise a Width other than -1 fixes the column,
    // and -1 leaves the view's own width.
    if (p.AutoSize)
      header()->setSectionResizeMode(static_cast<int>(i), QHeaderView::Stretch);
    else if (p.Width != -1)
      setColumnWidth(static_cast<int>(i), p.Width);
  }
}

QString TOXNListView::CellText(int row, int column) {
  TNodeSet* set = DataLink().NodeSet();
  // Rows past the set's count and columns past the property list give empty text.
  if (set == nullptr || row >= set->Count() || column >= static_cast<int>(FPropertiesX.size())) return {};
  TNode* n = set->GetVisibleNode(row);
  const OXNGridProperty& p = FPropertiesX[static_cast<size_t>(column)];
  if (p.IsLookUp) {
    // A look-up column shows LookUpProperty of the node the reference points to in LookUpNodeSet.
    // A missing target shows empty.
    TNode* target = OXNNodeSetDataLink::LocateInplaceLookUpNode(n, p.Name, p.LookUpNodeSet);
    return target != nullptr ? Q(target->GetAsAnsiString(p.LookUpProperty, 2)) : QString();
  }
  // A boolean field shows "Tak" or "Nie" in every column except the first, where it goes through
  // the string form like any other field.
  if (column > 0 && n->GetFieldType(p.Name) == ftBoolean) return n->GetBoolean(p.Name) ? "Tak" : "Nie";
  return Q(n->GetAsAnsiString(p.Name, 2));
}

void TOXNListView::keyPressEvent(QKeyEvent* event) {
  bool used = false;
  Entry([&] { used = ReturnAsTab(event, ReturnIsTab); });
  if (!used) QTreeView::keyPressEvent(event);
}

}  // namespace kv
