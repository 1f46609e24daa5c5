// The detail views and their host (OXNDetailViews.h).
#include "explorer/OXNDetailViews.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QStyledItemDelegate>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "bridge/QtBridge.h"
#include "dbforms/InfoFrm.h"
#include "explorer/FilterFrm.h"
#include "explorer/OXNStringTree.h"
#include "explorer/OXNTreeCommandsView.h"
#include "explorer/core/OXNTreeCore.h"
#include "workspaces/WorkSpace.h"

namespace kv::explorer {

namespace {

// Shown by ConversionError, the first when a number cell could not be converted, the second for
// any other cell.
constexpr const char* kBadNumber = "Błędny format liczby, proszę poprawić.";
constexpr const char* kBadText = "Wprowadzony tekst ma nieprawidłowy format, proszę poprawić.";
// Tags of the two direction items in the sort menu. They lie above the sort-field indexes that the
// other items pass, so SortMenuChosen can tell the two kinds apart.
constexpr int kSortAscending = 1001, kSortDescending = 1002;

}  // namespace

// ---- TOXNDetailViewOf --------------------------------------------------------------------------------------------

template <class TView>
void TOXNDetailViewOf<TView>::SetNodeList(OXNNodeList* value) {
  // Nothing is done for the same list while a model exists; setting null when no model exists
  // still resets the view.
  if (value == FList && FModel) return;
  FList = value;
  // The old model stays alive until the view has moved to the new one. ModelChanged runs after
  // setModel because setModel gives the view a new selection model.
  std::unique_ptr<TOXNNodeListModel> old = std::move(FModel);
  if (FList != nullptr) FModel = std::make_unique<TOXNNodeListModel>(*FList, FGrid);
  this->setModel(FModel.get());
  old.reset();
  if (FModel) ModelChanged();
}

template <class TView>
void TOXNDetailViewOf<TView>::MakeColumns() {
  if (!FModel) return;
  FModel->Reset();
  const OXNColumns& columns = FList->Columns();
  for (int i = 0; i < columns.Count(); ++i) {
    const OXNColumn& c = columns.Items(i);
    // A width of -1 means no width was kept, and the header keeps its current size.
    if (c.Width() != -1) Header()->resizeSection(i, c.Width());
    // A column whose width was never kept is at least as wide as its heading and the rows it shows.
    if (c.FitToContent()) {
      // Takes the larger of the rows' and the heading's size hints; a column is only ever widened
      // here, never narrowed.
      const int content = std::max(this->sizeHintForColumn(i), Header()->sectionSizeHint(i));
      if (content > Header()->sectionSize(i)) Header()->resizeSection(i, content);
    }
  }
  // A tree-based view stretches its last column to fill the width; a grid does not.
  if constexpr (std::is_base_of_v<QTreeView, TView>) Header()->setStretchLastSection(true);
  SetSortMark();
}

template <class TView>
void TOXNDetailViewOf<TView>::RefreshView() {
  if (!FModel) return;
  this->setSelectionMode(FList->MultiSelect() ? QAbstractItemView::ExtendedSelection
                                              : QAbstractItemView::SingleSelection);
  // The list and tree views always select whole rows; the grid selects rows only when the list
  // asks for row select.
  this->setSelectionBehavior(!FGrid || FList->RowSelect() ? QAbstractItemView::SelectRows
                                                          : QAbstractItemView::SelectItems);
  // The subclass's own options are set before the model reset, so the rebuilt rows show with them.
  ApplyOptions();
  FModel->Reset();
  SetSortMark();
  // The host uses this hook to rebuild its toolbar when this is the current view.
  if (OnRefreshed) OnRefreshed();
}

template <class TView>
void TOXNDetailViewOf<TView>::SetSortMark() {
  bool ascending = true;
  // With no list the column is -1, which removes the sort indicator.
  const int column = FList != nullptr ? FList->GetSortedColumn(ascending) : -1;
  Header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

template <class TView>
void TOXNDetailViewOf<TView>::HeaderClicked(int section) {
  if (FList == nullptr) return;
  bool ascending = true;
  const int sorted = FList->GetSortedColumn(ascending);
  // Clicking the sorted column turns its order round; any other column starts ascending. For
  // example, with column 2 ascending, a click on 2 gives descending and a click on 3 gives 3
  // ascending.
  FList->Sort(section, sorted == section ? !ascending : true);
  SetSortMark();
}

template <class TView>
int TOXNDetailViewOf<TView>::GetSelectedIndex() {
  // Order of choice: the current row if it is selected, then the lowest selected row, then, in a
  // grid only, the current row even when unselected; otherwise -1.
  if (FList == nullptr || this->selectionModel() == nullptr) return -1;
  const QModelIndex current = this->currentIndex();
  if (current.isValid() && Valid(current.row()) && this->selectionModel()->isRowSelected(current.row(), QModelIndex()))
    return current.row();
  const std::vector<int> selected = GetSelectedIndexes();
  if (!selected.empty()) return selected.front();
  // A grid without row select selects cells: the current row counts.
  return current.isValid() && Valid(current.row()) && FGrid ? current.row() : -1;
}

template <class TView>
void TOXNDetailViewOf<TView>::SetSelectedIndex(int value) {
  if (!FModel || !Valid(value)) return;
  // Keeps the current column, so focus in a grid stays in the same column on the new row.
  const QModelIndex index = FModel->index(value, std::max(this->currentIndex().column(), 0));
  this->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  this->scrollTo(index);
}

template <class TView>
std::vector<int> TOXNDetailViewOf<TView>::GetSelectedIndexes() {
  std::vector<int> rows;
  if (this->selectionModel() == nullptr) return rows;
  // selectedRows lists only rows whose cells are all selected, so a grid with cell selection falls
  // back to the cells below.
  for (const QModelIndex& index : this->selectionModel()->selectedRows())
    if (Valid(index.row())) rows.push_back(index.row());
  if (rows.empty() && FGrid) {
    // Cells selected: their rows.
    for (const QModelIndex& index : this->selectionModel()->selectedIndexes())
      if (Valid(index.row())) rows.push_back(index.row());
  }
  // selectedIndexes yields one index per cell, so the rows are sorted and made unique. For
  // example, cells (3,0), (3,2) and (1,1) give {1, 3}.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

template <class TView>
void TOXNDetailViewOf<TView>::SetSelectedIndexes(const std::vector<int>& indexes) {
  if (!FModel) return;
  QItemSelection selection;
  for (int row : indexes)
    if (Valid(row)) selection.select(FModel->index(row, 0), FModel->index(row, FModel->columnCount() - 1));
  this->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

template <class TView>
void TOXNDetailViewOf<TView>::ToggleSelection() {
  // Inverts the selection of every row at once; an empty list is left alone.
  if (!FModel || FList->Count() == 0) return;
  const QItemSelection all(FModel->index(0, 0), FModel->index(FList->Count() - 1, FModel->columnCount() - 1));
  this->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

template <class TView>
int TOXNDetailViewOf<TView>::GetFocusedIndex() {
  const QModelIndex current = this->currentIndex();
  return current.isValid() && Valid(current.row()) ? current.row() : -1;
}

template <class TView>
void TOXNDetailViewOf<TView>::SetFocusedIndex(int value) {
  // NoUpdate moves the focus without touching the selection.
  if (FModel && Valid(value)) this->selectionModel()->setCurrentIndex(FModel->index(value, 0), QItemSelectionModel::NoUpdate);
}

template <class TView>
int TOXNDetailViewOf<TView>::GetColumnWidth(int index) {
  // Out-of-range indexes give -1 here and in GetColumnPosition.
  return index >= 0 && index < Header()->count() ? Header()->sectionSize(index) : -1;
}

template <class TView>
int TOXNDetailViewOf<TView>::GetColumnPosition(int index) {
  return index >= 0 && index < Header()->count() ? Header()->visualIndex(index) : -1;
}

template <class TView>
int TOXNDetailViewOf<TView>::SelectedCount() {
  return static_cast<int>(GetSelectedIndexes().size());
}

template <class TView>
void TOXNDetailViewOf<TView>::keyPressEvent(QKeyEvent* event) {
  // Backspace and Enter act only when no cell is being edited and the view is bound to both a list
  // and a tree. They reach this handler only when the host's event filter has not consumed the
  // key.
  if (this->state() != QAbstractItemView::EditingState && FList != nullptr && FTree != nullptr) {
    if (event->key() == Qt::Key_Backspace) {
      FTree->ClickOnParent();
      return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      if (TListNode* n = FList->GetSelectedNode()) FList->Expand(*n);
      return;
    }
  }
  TView::keyPressEvent(event);
}

template <class TView>
void TOXNDetailViewOf<TView>::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click on an editable grid cell falls through to the default handler, which opens the
  // cell's editor.
  const bool editable = FGrid && this->indexAt(event->pos()).flags().testFlag(Qt::ItemIsEditable);
  if (!editable && FList != nullptr && FTree != nullptr) {
    if (TListNode* n = FList->GetSelectedNode()) {
      FList->Expand(*n);
      return;
    }
  }
  TView::mouseDoubleClickEvent(event);
}

// The template's members are defined in this file, so the two view kinds used are instantiated
// here.
template class TOXNDetailViewOf<QTreeView>;
template class TOXNDetailViewOf<QTableView>;

// ---- The three views ---------------------------------------------------------------------------------------------

TOXNTreeDetailView::TOXNTreeDetailView(QWidget* parent) : TOXNDetailViewOf<QTreeView>(false, parent) {
  // A flat list drawn by a tree view: no root lines, no expanding, no editing.
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setItemsExpandable(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TOXNTreeDetailView::ApplyOptions() {
  // The list's horizontal grid-lines option is shown as alternating row colours.
  setAllColumnsShowFocus(FList->RowSelect());
  setAlternatingRowColors(FList->ShowHorzGridLines());
}

TOXNDetailListView::TOXNDetailListView(QWidget* parent) : TOXNDetailViewOf<QTreeView>(false, parent) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setItemsExpandable(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TOXNDetailListView::SetStyle(OXNViewStyles value) {
  FStyle = value;
  ApplyOptions();
}

void TOXNDetailListView::ApplyOptions() {
  // The report style shows the header and every column; the other styles show column 0 alone.
  const bool report = FStyle == OXNViewStyles::oxnvsReport;
  setHeaderHidden(!report);
  if (model() != nullptr)
    for (int i = 1; i < model()->columnCount(); ++i) setColumnHidden(i, !report);
  // Large icons (32 pixels) only for the icon style; every other style uses 16.
  setIconSize(FStyle == OXNViewStyles::oxnvsIcon ? QSize(32, 32) : QSize(16, 16));
  setAllColumnsShowFocus(FList != nullptr && FList->RowSelect());
}

namespace {

// The grid's cell editors: a check box for a Boolean, a date, date-and-time or time edit for those types
// (their values go to the node as values), the line editor for other cells (its text goes through the
// node's text conversion).
class TOXNGridCellDelegate : public QStyledItemDelegate {
 public:
  explicit TOXNGridCellDelegate(TOXNGridDetailView* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    switch (Kind(index)) {
      case TCellEditor::ceCheckBox: {
        auto* box = new QCheckBox(parent);
        box->setAutoFillBackground(true);
        return box;
      }
      case TCellEditor::ceDate: return DateTimeEdit(new QDateEdit(parent), "yyyy-MM-dd");
      case TCellEditor::ceDateTime: return DateTimeEdit(new QDateTimeEdit(parent), "yyyy-MM-dd HH:mm:ss");
      case TCellEditor::ceTime: return DateTimeEdit(new QTimeEdit(parent), "HH:mm:ss");
      default: return QStyledItemDelegate::createEditor(parent, option, index);
    }
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    OXNNodeList* list = FGrid->GetNodeList();
    const TCellEditor kind = Kind(index);
    // Plain cells, and cells with no special editor, use the default line editor, which goes
    // through the model's text.
    if (list == nullptr || kind == TCellEditor::ceNone || kind == TCellEditor::cePlain) {
      QStyledItemDelegate::setEditorData(editor, index);
      return;
    }
    // The cell's raw value is a double: nonzero means checked for a Boolean, and dates are
    // TDateTime days.
    const double value = list->GetCellValue(index.row(), index.column());
    if (auto* box = qobject_cast<QCheckBox*>(editor)) box->setChecked(value != 0);
    else if (auto* edit = qobject_cast<QDateTimeEdit*>(editor)) edit->setDateTime(ToQDateTime(value));
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    // A check box writes a bool, the date editors write a TDateTime double, and any other editor
    // writes its text through the default path.
    if (auto* box = qobject_cast<QCheckBox*>(editor)) model->setData(index, box->isChecked(), Qt::EditRole);
    else if (auto* edit = qobject_cast<QDateTimeEdit*>(editor))
      model->setData(index, FromQDateTime(edit->dateTime(), Kind(index)), Qt::EditRole);
    else QStyledItemDelegate::setModelData(editor, model, index);
  }

  // A TDateTime (days since 1899-12-30, the fraction the time of day) as Qt's date and time, and back.
  static QDateTime ToQDateTime(double value) {
    // For example, 2.75 gives 2 days and 0.75 × 86400000 = 64800000 ms: 1900-01-01 18:00. floor
    // also keeps values before the epoch on the right day.
    const auto days = static_cast<qint64>(std::floor(value));
    const auto msecs = static_cast<int>(std::lround((value - static_cast<double>(days)) * 86400000.0));
    // The clamp keeps a fraction that rounds up to a whole day inside the same day.
    return QDateTime(kEpoch.addDays(days), QTime(0, 0).addMSecs(std::min(msecs, 86399999)));
  }
  static double FromQDateTime(const QDateTime& value, TCellEditor kind) {
    // A time cell drops the date part and a date cell drops the time part. For example, 1900-01-01
    // 18:00 in a date-and-time cell gives 2 + 0.75 = 2.75.
    const double date = kind == TCellEditor::ceTime ? 0 : static_cast<double>(kEpoch.daysTo(value.date()));
    const double time = kind == TCellEditor::ceDate ? 0 : value.time().msecsSinceStartOfDay() / 86400000.0;
    return date + time;
  }

 private:
  static inline const QDate kEpoch{1899, 12, 30};
  TCellEditor Kind(const QModelIndex& index) const {
    OXNNodeList* list = FGrid->GetNodeList();
    // Rows past the list's count get no special editor.
    if (list == nullptr || index.row() >= list->Count()) return TCellEditor::ceNone;
    return list->CellEditor(index.row(), index.column());
  }
  static QWidget* DateTimeEdit(QDateTimeEdit* edit, const char* format) {
    edit->setDisplayFormat(QString::fromLatin1(format));
    // A calendar popup only when the format shows a day, so the time edit gets none.
    edit->setCalendarPopup(edit->displayedSections() & QDateTimeEdit::DaySection);
    return edit;
  }

  TOXNGridDetailView* FGrid;
};

}  // namespace

TOXNGridDetailView::TOXNGridDetailView(QWidget* parent) : TOXNDetailViewOf<QTableView>(true, parent) {
  // Fixed row height of 22 pixels, and no row-number header.
  verticalHeader()->setDefaultSectionSize(22);
  verticalHeader()->setVisible(false);
  setItemDelegate(new TOXNGridCellDelegate(this));
}

void TOXNGridDetailView::ModelChanged() {
  FModel->OnConversionError = [this](int row, int column, bool number) { ConversionError(row, column, number); };
  // Leaving a row applies what its cells changed. Queued: the apply reloads the list, which resets the model.
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex& previous) {
            // Nothing runs without a previous row or when only the column changed within the same
            // row.
            if (!previous.isValid() || (current.isValid() && current.row() == previous.row())) return;
            const int row = previous.row();
            QTimer::singleShot(0, this, [this, row] {
              if (FList != nullptr) FList->ApplyRow(row);
            });
          });
}

void TOXNGridDetailView::ApplyOptions() {
  // A read-only list opens no cell editors; otherwise a double click, the edit key or any typed
  // key opens one.
  setEditTriggers(FList->ReadOnly() ? QAbstractItemView::NoEditTriggers
                                    : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                          QAbstractItemView::AnyKeyPressed);
  setShowGrid(true);
}

void TOXNGridDetailView::ConversionError(int, int, bool number) {
  // Once the editor that wrote the cell is closed (the box takes the focus). The input stays in the cell
  // (the model keeps it), and the cell's editor opens with it.
  QTimer::singleShot(0, this, [this, number] {
    ShowInfo(nullptr, this, "Uwaga", number ? kBadNumber : kBadText, {btOK}, pctExclamation, true);
  });
}

// ---- TOXNDetailViewHost --------------------------------------------------------------------------------------------

TOXNDetailViewHost::TOXNDetailViewHost(TOXNTreeCore& tree, QWidget* parent)
    : QWidget(parent), FTreeCore(tree), FList(std::make_unique<OXNNodeList>(&tree)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FToolbar = new QToolBar(this);
  FToolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // A button with a menu opens it at once; a button without one is checkable, which the filter
  // button uses to show that the list is filtered.
  auto button = [this](const char* caption, QMenu** menu, QAction** action) {
    auto* b = new QToolButton(FToolbar);
    b->setText(QString::fromUtf8(caption));
    if (menu != nullptr) {
      *menu = new QMenu(b);
      b->setMenu(*menu);
      b->setPopupMode(QToolButton::InstantPopup);
    } else {
      b->setCheckable(true);
    }
    *action = FToolbar->addWidget(b);
    return b;
  };
  FSortButton = button("Sortuj", &FSortMenu, &FSortAction);
  FReportsButton = button("Raporty", &FReportsMenu, &FReportsAction);
  FToolsButton = button("Narzędzia", &FToolsMenu, &FToolsAction);
  FFilterButton = button("Filtr", nullptr, &FFilterAction);
  // Hidden until RebuildToolbar finds that the list wants a toolbar.
  FToolbar->hide();
  layout->addWidget(FToolbar);
  FStack = new QStackedWidget(this);
  layout->addWidget(FStack);
  FListView = new TOXNDetailListView(FStack);
  FGrid = new TOXNGridDetailView(FStack);
  FTreeView = new TOXNTreeDetailView(FStack);
  for (QWidget* w : {static_cast<QWidget*>(FListView), static_cast<QWidget*>(FGrid), static_cast<QWidget*>(FTreeView)})
    FStack->addWidget(w);
  // All three views share one node list; only a refresh of the list's current view rebuilds the
  // toolbar.
  auto bind = [this](auto* view) {
    view->SetOXNTree(&FTreeCore);
    view->SetNodeList(FList.get());
    view->OnRefreshed = [this, view] {
      if (FList->CurrentView() == view) RebuildToolbar();
    };
  };
  bind(FListView);
  bind(FGrid);
  bind(FTreeView);
  // The list view is current from the start, so the list and the stack agree before any style is
  // loaded.
  FList->SetCurrentView(FListView);
  FStack->setCurrentWidget(FListView);
  FPopupMenu = std::make_unique<QMenu>();
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(FListView), static_cast<QAbstractItemView*>(FGrid),
                                  static_cast<QAbstractItemView*>(FTreeView)}) {
    // The filter on the viewport catches mouse and context-menu events; the filter on the view
    // catches keys.
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
  }
  // A style change made by the list switches the shown widget through ShowStyle.
  FList->OXNOnViewStyleChange = [this](OXNViewStyles style) { ShowStyle(style); };
  FList->OXNOnFilterApplied = [this](OXNNodeList&) { FFilterButton->setChecked(FList->IsFiltered()); };
  connect(FFilterButton, &QToolButton::clicked, this, [this] { ShowFilterDialog(); });
}

TOXNDetailViewHost::~TOXNDetailViewHost() {
  // The callback is detached before the popup goes, so closing it cannot apply a filter from a
  // host being destroyed.
  if (FFilterPopup) FFilterPopup->OnClosed = nullptr;
  FFilterPopup.reset();
  // The state of the list shown last is kept as a window's close keeps it.
  try {
    // Saved while the list and its current view still exist.
    SaveDetailViewState();
  } catch (const std::exception&) {
    // A store that cannot be written loses this state only.
  }
  FList->OXNOnViewStyleChange = nullptr;
  FList->OXNOnFilterApplied = nullptr;
  // Puts back the tree's focus handler that Follow saved and chained.
  if (FFollowed != nullptr) FFollowed->Core().OnFocusChange = FPreviousFocusChange;
  // The views (deleted after the list, as child widgets) let go of the list first.
  FList->SetCurrentView(nullptr);
  FListView->SetNodeList(nullptr);
  FGrid->SetNodeList(nullptr);
  FTreeView->SetNodeList(nullptr);
  FList->Clear();
}

// Small images go to all three models; only the tree view's model gets the big ones.
void TOXNDetailViewHost::SetImages(const QList<QIcon>& images, const QList<QIcon>& bigImages) {
  FListView->ListModel()->SetImages(images);
  FGrid->ListModel()->SetImages(images);
  FTreeView->ListModel()->SetImages(images);
  FTreeView->ListModel()->SetBigImages(bigImages);
}

void TOXNDetailViewHost::Show(IDetailView* view, QWidget* widget) {
  IDetailView* current = FList->CurrentView();
  if (current == view) return;
  // Focus moves to the new view only if the old view could take focus and had it.
  const bool couldFocus = current != nullptr && current->CanFocus() && FStack->currentWidget()->hasFocus();
  FList->SetCurrentView(view);
  FStack->setCurrentWidget(widget);
  // Order: columns, then a refresh with options and sort mark, then showing; the first row is
  // selected when the list is not empty.
  view->MakeColumns();
  view->RefreshView();
  view->ShowView();
  if (FList->Count() > 0) view->SetSelectedIndex(0);
  if (couldFocus) view->SetFocus();
}

void TOXNDetailViewHost::ShowListDetailView() { Show(FListView, FListView); }
void TOXNDetailViewHost::ShowGridDetailView() { Show(FGrid, FGrid); }
void TOXNDetailViewHost::ShowTreeDetailView() { Show(FTreeView, FTreeView); }

void TOXNDetailViewHost::SetViewStyle(OXNViewStyles value) { FList->SetViewStyle(value); }

// Without commands or a tree parent there is no menu.
QMenu* TOXNDetailViewHost::ListPopupAt(QAbstractItemView& view, const QPoint& pos, QPoint& global) {
  TOXNTreeNode* parent = FList->TreeParent();
  if (FCommands == nullptr || parent == nullptr) return nullptr;
  global = view.viewport()->mapToGlobal(pos);
  int row = -1;
  if (&view == FListView) {
    // In the list view the menu belongs to the selected row, not the row under the pointer. It
    // opens 10 pixels into that row's caption, a third of its height above the bottom: for a row
    // with bottom 57 and height 18, y = 57 - 6 = 51.
    row = FList->CurrentView() == FListView ? FListView->GetSelectedIndex() : -1;
    if (row >= 0 && row < FList->Count()) {
      const QRect caption = view.visualRect(view.model()->index(row, 0));
      global = view.viewport()->mapToGlobal(QPoint(caption.left() + 10, caption.bottom() - caption.height() / 3));
    } else {
      row = -1;
    }
  } else if (const QModelIndex at = view.indexAt(pos); at.isValid() && at.row() < FList->Count()) {
    row = at.row();
    // A right click on an unselected row makes it current; on a selected row the multi-selection
    // is kept.
    if (!view.selectionModel()->isRowSelected(row, QModelIndex())) view.setCurrentIndex(at);
  }
  TOXNListEntry entry;
  if (row >= 0) {
    const TListNode& n = FList->GetNode(row);
    entry = TOXNListEntry{n.Template, n.NodeID, n.NodeSet, n.Index};
  }
  // A null entry asks for the parent's menu, as a click on empty space does.
  const TOXNPopupSpec popup = FCommands->ListPopup(row >= 0 ? &entry : nullptr, *parent);
  if (!popup.HasItems()) return nullptr;
  // The entry is captured by value because the menu runs after this function returns. With no row,
  // the parent's tree item runs; in a single-select list the entry alone; otherwise the entry
  // together with all selected IDs.
  FillPopupMenu(*FPopupMenu, popup, [this, row, entry, parent](int id) {
    if (row < 0) {
      FCommands->TreeMenuItemClick(*parent, id, true);
      return;
    }
    if (!FList->MultiSelect()) {
      FCommands->MenuItemClick(&entry, *parent, id);
      return;
    }
    const std::vector<TGUID> selected = FList->GetSelectedIDs();
    FCommands->MenuItemClick(&entry, *parent, id, &selected);
  }, PopupIcon);
  return FPopupMenu.get();
}

bool TOXNDetailViewHost::ListKeyPress(const QKeyEvent& event) {
  TOXNTreeNode* parent = FList->TreeParent();
  if (FCommands == nullptr || parent == nullptr) return false;
  // Only Enter, Insert, Delete and keypad plus are considered; any other key returns false and
  // goes to the view.
  TOXNKey key = TOXNKey::Other;
  switch (event.key()) {
    case Qt::Key_Return: case Qt::Key_Enter: key = TOXNKey::Enter; break;
    case Qt::Key_Insert: key = TOXNKey::Insert; break;
    case Qt::Key_Delete: key = TOXNKey::Delete; break;
    case Qt::Key_Plus:
      // The plus key of the main keyboard is left to the view.
      if (!event.modifiers().testFlag(Qt::KeypadModifier)) return false;
      key = TOXNKey::NumPlus;
      break;
    default: return false;
  }
  const Qt::KeyboardModifiers mods = event.modifiers();
  const TOXNKeyDecision decision = DecideKey(true, key, mods.testFlag(Qt::ControlModifier),
                                             mods.testFlag(Qt::AltModifier), FCommands->OXNFlatLookUp);
  TStandardMenu menu;
  switch (decision.Action) {
    case TOXNKeyAction::InsertNew: menu = TStandardMenu::mnuAdd; break;
    case TOXNKeyAction::DeleteFocused: menu = TStandardMenu::mnuDelete; break;
    case TOXNKeyAction::EditSelected: menu = TStandardMenu::mnuEdit; break;
    case TOXNKeyAction::OpenEntry: OpenSelectedEntry(false); return true;
    default: return false;  // Backspace: the view's own key
  }
  TOXNListEntry entry;
  // With no current view no entry is passed, and the action works on the parent alone.
  const TListNode* n = FList->CurrentView() != nullptr ? FList->GetSelectedNode() : nullptr;
  if (n != nullptr) entry = TOXNListEntry{n->Template, n->NodeID, n->NodeSet, n->Index};
  // Guarded wraps the command, which may open dialogs or throw.
  UIBridge::Guarded(this, [&] { FCommands->PerformListAction(menu, n != nullptr ? &entry : nullptr, *parent); });
  return true;
}

void TOXNDetailViewHost::OpenSelectedEntry(bool doubleClick) {
  TOXNTreeNode* parent = FList->TreeParent();
  const TListNode* n = FList->CurrentView() != nullptr ? FList->GetSelectedNode() : nullptr;
  // A double click or Enter with no selected entry does nothing.
  if (FCommands == nullptr || parent == nullptr || n == nullptr) return;
  const TOXNListEntry entry{n->Template, n->NodeID, n->NodeSet, n->Index};
  UIBridge::Guarded(this, [&] { FCommands->OpenEntry(entry, *parent, doubleClick); });
}

bool TOXNDetailViewHost::eventFilter(QObject* watched, QEvent* event) {
  // A key a cell's editor leaves to the view (Insert in a line editor) is not the list's.
  if (event->type() == QEvent::KeyPress &&
      ((watched == FListView && !FListView->IsEditing()) || (watched == FGrid && !FGrid->IsEditing()) ||
       (watched == FTreeView && !FTreeView->IsEditing())))
    return ListKeyPress(*static_cast<QKeyEvent*>(event));
  // A double click on an entry opens it as Enter does (a grid's editable cell opens its editor instead).
  if (event->type() == QEvent::MouseButtonDblClick && FCommands != nullptr && FList->TreeParent() != nullptr)
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(FListView), static_cast<QAbstractItemView*>(FGrid),
                                    static_cast<QAbstractItemView*>(FTreeView)})
      if (watched == view->viewport()) {
        const QModelIndex at = view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // A double click outside the list's rows is left to the view.
        if (!at.isValid() || at.row() >= FList->Count()) return false;
        if (view == FGrid && !FList->ReadOnly() && at.flags().testFlag(Qt::ItemIsEditable)) return false;
        OpenSelectedEntry(true);
        return true;
      }
  if (event->type() == QEvent::ContextMenu)
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(FListView), static_cast<QAbstractItemView*>(FGrid),
                                    static_cast<QAbstractItemView*>(FTreeView)})
      if (watched == view->viewport()) {
        // The context menu is consumed even when ListPopupAt gives no menu.
        const QPoint pos = static_cast<QContextMenuEvent*>(event)->pos();
        UIBridge::Guarded(this, [&] {
          QPoint global;
          if (QMenu* menu = ListPopupAt(*view, pos, global)) menu->exec(global);
        });
        return true;
      }
  return QWidget::eventFilter(watched, event);
}

void TOXNDetailViewHost::SetViewStyleActions(QAction* showIcons, QAction* showSmallIcons, QAction* showList,
                                             QAction* showDetails, QAction* showGrid, QAction* showTree) {
  // The previous actions are disconnected first so that a style is not set twice; QPointer skips
  // actions already deleted.
  for (const QPointer<QAction>& old : FViewStyleActions)
    if (old) QObject::disconnect(old, &QAction::triggered, this, nullptr);
  FViewStyleActions = {showIcons, showSmallIcons, showList, showDetails, showGrid, showTree};
  // Same order as the parameters; a null action is skipped.
  const OXNViewStyles styles[] = {OXNViewStyles::oxnvsIcon,   OXNViewStyles::oxnvsSmallIcon,
                                  OXNViewStyles::oxnvsList,   OXNViewStyles::oxnvsReport,
                                  OXNViewStyles::oxnvsGrid,   OXNViewStyles::oxnvsTree};
  for (size_t i = 0; i < FViewStyleActions.size(); ++i)
    if (QAction* action = FViewStyleActions[i].data(); action != nullptr) {
      const OXNViewStyles style = styles[i];
      QObject::connect(action, &QAction::triggered, this, [this, style] { SetViewStyle(style); });
    }
}

// The four list styles share the list view and differ only in its options; oxnvsNone changes
// nothing.
void TOXNDetailViewHost::ShowStyle(OXNViewStyles value) {
  switch (value) {
    case OXNViewStyles::oxnvsIcon:
    case OXNViewStyles::oxnvsSmallIcon:
    case OXNViewStyles::oxnvsList:
    case OXNViewStyles::oxnvsReport:
      FListView->SetStyle(value);
      ShowListDetailView();
      break;
    case OXNViewStyles::oxnvsGrid: ShowGridDetailView(); break;
    case OXNViewStyles::oxnvsTree: ShowTreeDetailView(); break;
    case OXNViewStyles::oxnvsNone: break;
  }
}

void TOXNDetailViewHost::SaveDetailViewState() { FList->SaveViewState(); }

void TOXNDetailViewHost::LoadDetailViewState(OXNViewStyles defaultViewStyle) {
  // Loading may switch the current view through the style callback, so the view is read afterwards
  // and rebuilt.
  FList->LoadViewState(defaultViewStyle);
  if (IDetailView* view = FList->CurrentView()) {
    view->MakeColumns();
    view->RefreshView();
  }
}

void TOXNDetailViewHost::ShowFilterDialog() {
  // Any open popup is detached and closed first, so its closing does not apply a filter.
  if (FFilterPopup) {
    FFilterPopup->OnClosed = nullptr;
    FFilterPopup->close();
    FFilterPopup.reset();
  }
  // The button stays as the list is filtered until the popup applies.
  FFilterButton->setChecked(FList->IsFiltered());
  // No popup when the list has no tree parent or its filter has no items.
  if (FList->TreeParent() == nullptr || FList->FilterDef().Count() == 0) return;
  FFilterPopup = std::make_unique<TFilterFormPopup>(this);
  FFilterPopup->Form().SetSourceFilterDef(&FList->FilterDef());
  FFilterPopup->OnClosed = [this](bool modalResultOK) {
    // Only a close by a button with an OK result applies the filter.
    if (!modalResultOK) return;
    FList->ApplyFilter();
    FFilterButton->setChecked(FList->IsFiltered());
  };
  FFilterPopup->PopupAtCursor();
}

void TOXNDetailViewHost::Follow(TOXNStringTree& tree) {
  FFollowed = &tree;
  FPreviousFocusChange = tree.Core().OnFocusChange;
  // The tree's earlier handler still runs first; then the list reloads for the new focus and
  // selects its first row.
  tree.Core().OnFocusChange = [this](TOXNTreeNode* node) {
    if (FPreviousFocusChange) FPreviousFocusChange(node);
    FList->LoadNodes(node);
    if (FList->Count() > 0 && FList->CurrentView() != nullptr) FList->CurrentView()->SetSelectedIndex(0);
  };
  // Loads the tree's focused node at once, without waiting for the next focus change.
  FList->LoadNodes(tree.Core().Focused());
}

void TOXNDetailViewHost::RebuildToolbar() {
  FToolbar->setVisible(FList->ShowListToolbar());
  FSortMenu->clear();
  FReportsMenu->clear();
  FToolsMenu->clear();
  OXNTreeTmpl* t = FList->ColumnsTemplate();
  // With no columns template every menu button is disabled and the filter button is hidden.
  if (t == nullptr) {
    FSortButton->setEnabled(false);
    FReportsButton->setEnabled(false);
    FToolsButton->setEnabled(false);
    FFilterAction->setVisible(false);
    return;
  }
  bool ascending = true;
  const std::string sorted = FList->GetSortedProp(ascending);
  const bool sortable = t->DetailToolSortFieldsCount() > 0;
  FSortAction->setVisible(sortable);
  FSortButton->setEnabled(sortable);
  if (sortable) {
    for (int i = 0; i < t->DetailToolSortFieldsCount(); ++i) {
      const OXNDetailViewToolbarSortField& field = t->GetDetailToolSortField(i);
      QAction* a = FSortMenu->addAction(QString::fromStdString(field.MenuString));
      a->setCheckable(true);
      // The field that matches the sorted property is checked.
      a->setChecked(field.FieldName == sorted);
      // Queued: the sort reloads the list, which rebuilds this menu.
      connect(a, &QAction::triggered, this, [this, i] { SortMenuChosen(i); }, Qt::QueuedConnection);
    }
    FSortMenu->addSeparator();
    QAction* up = FSortMenu->addAction(QString::fromUtf8("Sortuj rosnąco"));
    QAction* down = FSortMenu->addAction(QString::fromUtf8("Sortuj malejąco"));
    up->setCheckable(true);
    down->setCheckable(true);
    // Both direction items stay unchecked while the list is not sorted by a property.
    up->setChecked(!sorted.empty() && ascending);
    down->setChecked(!sorted.empty() && !ascending);
    connect(up, &QAction::triggered, this, [this] { SortMenuChosen(kSortAscending); }, Qt::QueuedConnection);
    connect(down, &QAction::triggered, this, [this] { SortMenuChosen(kSortDescending); }, Qt::QueuedConnection);
  }
  // The workspace, when there is one, decides which reports and tools are shown.
  TWorkSpace* space = FList->TreeParent() ? TOXNTreeCore::WorkSpaceOf(*FList->TreeParent()) : nullptr;
  for (int i = 0; i < t->DetailToolReportsCount(); ++i) {
    const OXNDetailViewToolbarReport& report = t->GetDetailToolReport(i);
    // i stays the template's own index, so ProcessReport gets the right report even when earlier
    // ones were skipped.
    if (space != nullptr && !space->CanShowReportMenuItem(report.ReportName)) continue;
    connect(FReportsMenu->addAction(QString::fromStdString(report.MenuString)), &QAction::triggered, this,
            [this, i] {
              if (FList->TreeParent())
                if (TWorkSpace* s = TOXNTreeCore::WorkSpaceOf(*FList->TreeParent())) s->ProcessReport(i, nullptr);
            });
  }
  for (int i = 0; i < t->DetailToolsToolsCount(); ++i) {
    const OXNDetailViewToolbarTool& tool = t->GetDetailToolsTool(i);
    if (space != nullptr && !space->CanShowToolMenuItem(tool.ToolName)) continue;
    connect(FToolsMenu->addAction(QString::fromStdString(tool.MenuString)), &QAction::triggered, this, [this, i] {
      if (FList->TreeParent())
        if (TWorkSpace* s = TOXNTreeCore::WorkSpaceOf(*FList->TreeParent())) s->ProcessTool(i, FList->GetNodeSet());
    });
  }
  // A menu that ends up empty hides its button.
  FReportsAction->setVisible(!FReportsMenu->isEmpty());
  FReportsButton->setEnabled(!FReportsMenu->isEmpty());
  FToolsAction->setVisible(!FToolsMenu->isEmpty());
  FToolsButton->setEnabled(!FToolsMenu->isEmpty());
  FFilterAction->setVisible(FList->ShowFilterMenu());
  FFilterButton->setChecked(FList->IsFiltered());
}

void TOXNDetailViewHost::SortMenuChosen(int tag) {
  OXNTreeTmpl* t = FList->ColumnsTemplate();
  if (t == nullptr) return;
  bool ascending = true;
  const std::string sorted = FList->GetSortedProp(ascending);
  // For example, while ascending, either direction item sorts descending; a field item keeps the
  // current direction.
  if (tag == kSortAscending || tag == kSortDescending) {
    if (sorted.empty()) return;
    // Either direction item asks for its direction; the item already checked turns the order round. The
    // ascending item is checked while the order is ascending, the descending one while it is descending, so
    // both give the other direction than the current one.
    const bool up = !ascending;
    FList->Sort(sorted, up);
  } else {
    FList->Sort(t->GetDetailToolSortField(tag).FieldName, ascending);
  }
  // Rebuilt so the check marks show the new sort.
  RebuildToolbar();
}

}  // namespace kv::explorer
