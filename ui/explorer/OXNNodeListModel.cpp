// The table model over a node list (OXNNodeListModel.h).
#include "explorer/OXNNodeListModel.h"

#include <algorithm>
#include <unordered_map>

namespace kv::explorer {

namespace {

// Maps a list column's alignment onto Qt flags: right-justified and centred columns keep their
// side, any other value falls back to left, and every cell is centred vertically.
Qt::Alignment AlignmentOf(TAlignment alignment) {
  const Qt::Alignment horizontal = alignment == TAlignment::taRightJustify ? Qt::AlignRight
                                   : alignment == TAlignment::taCenter     ? Qt::AlignHCenter
                                                                           : Qt::AlignLeft;
  return horizontal | Qt::AlignVCenter;
}

}  // namespace

TOXNNodeListModel::TOXNNodeListModel(OXNNodeList& list, bool grid, QObject* parent)
    : QAbstractTableModel(parent), FList(list), FGrid(grid) {}

void TOXNNodeListModel::Reset() {
  // Collects the entries' IDs in the list's current order; after the comparison below these become
  // the shown order.
  std::vector<TGUID> ids;
  ids.reserve(static_cast<size_t>(FList.Count()));
  for (int i = 0; i < FList.Count(); ++i) ids.push_back(FList.GetNode(i).NodeID);
  std::vector<std::string> columns;
  // Each column's key joins its name and caption, so a caption change alone counts as changed
  // columns and forces a full reset.
  for (int i = 0; i < FList.Columns().Count(); ++i)
    columns.push_back(FList.Columns().Items(i).Name() + "\n" + FList.Columns().Items(i).Caption());
  // Entries without an ID (fixed captions) are told apart only by a reset.
  const bool identified = !ids.empty() && std::none_of(ids.begin(), ids.end(), [](const TGUID& id) { return id.IsEmpty(); });
  // Sorting copies compares the entries as sets, ignoring order: shown A,B,C and now C,A,B sort
  // alike, so the rows are moved below instead of reset.
  std::vector<TGUID> sortedNew = ids, sortedOld = FShownIDs;
  std::sort(sortedNew.begin(), sortedNew.end(), GuidLess());
  std::sort(sortedOld.begin(), sortedOld.end(), GuidLess());
  // An empty list is never identified, so it always goes to the full reset (or waits for one).
  if (identified && columns == FShownColumns && sortedNew == sortedOld) {
    if (ids != FShownIDs) {
      // The same entries in another order: the rows move with their entries (the current cell and an open
      // editor follow them).
      Q_EMIT layoutAboutToBeChanged();
      // Each ID's new row; the persistent indexes and pending inputs below look up their entry's
      // old ID here.
      std::unordered_map<TGUID, int> rowOf;
      for (size_t i = 0; i < ids.size(); ++i) rowOf[ids[i]] = static_cast<int>(i);
      const QModelIndexList old = persistentIndexList();
      QModelIndexList moved;
      for (const QModelIndex& index : old) {
        // A persistent index past the shown entries, such as the grid's empty row, becomes
        // invalid.
        const bool shown = index.row() >= 0 && index.row() < static_cast<int>(FShownIDs.size());
        // Example: shown A,B,C, now C,A,B; an index at row 0 holds A and moves to rowOf[A] = 1,
        // keeping its column.
        moved.push_back(shown ? createIndex(rowOf[FShownIDs[static_cast<size_t>(index.row())]], index.column())
                              : QModelIndex());
      }
      changePersistentIndexList(old, moved);
      // Pending inputs are keyed by row, so they are re-keyed the same way and stay with their
      // entries.
      std::map<std::pair<int, int>, QString> pending;
      for (const auto& [cell, text] : FPending)
        pending[{rowOf[FShownIDs[static_cast<size_t>(cell.first)]], cell.second}] = text;
      FPending = std::move(pending);
      // The shown order is replaced only after both remaps, which read the old order through
      // FShownIDs.
      FShownIDs = std::move(ids);
      Q_EMIT layoutChanged();
    }
    // Reached whether or not the order changed: every cell is refreshed without a reset;
    // identified entries give at least one row, and zero columns clamp to column 0.
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, std::max(columnCount() - 1, 0)));
    return;
  }
  // A reset while setData writes a cell is only marked; setData queues it once the write returns.
  if (FWriting) {
    FResetWaiting = true;
    return;
  }
  beginResetModel();
  // Pending inputs go, since their row keys may no longer name the same entries.
  FPending.clear();
  FShownIDs = std::move(ids);
  FShownColumns = std::move(columns);
  endResetModel();
}

int TOXNNodeListModel::SortColumn(bool& ascending) const { return FList.GetSortedColumn(ascending); }

int TOXNNodeListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // The entries the last reset told (the list may have reloaded before a reset that waits).
  const int shown = static_cast<int>(FShownIDs.size());
  // A grid over an empty list still shows one row; data and flags treat rows at or past the list's
  // count as that placeholder.
  return FGrid && shown == 0 ? 1 : shown;
}

int TOXNNodeListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FList.Columns().Count();
}

QVariant TOXNNodeListModel::data(const QModelIndex& index, int role) const {
  // Rows past the list's count (the grid's empty row, or rows the list dropped before a waiting
  // reset ran) have no data.
  if (!index.isValid() || index.row() >= FList.Count()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
      // Pending input overrides the node's text for display and editing alike, so a reopened
      // editor shows what the user typed.
      const auto pending = FPending.find({index.row(), index.column()});
      if (pending != FPending.end()) return pending->second;
      return QString::fromStdString(FTreeIcons ? FList.GetTreeText(index.row(), index.column())
                                               : FList.GetText(index.row(), index.column(), FGrid));
    }
    case Qt::DecorationRole: {
      if (index.column() != 0) return {};
      const TListImage image =
          FTreeIcons ? FList.GetTreeImage(index.row()) : TListImage{FList.GetImageIndex(index.row()), false};
      const QList<QIcon>& images = image.Big ? FBigImages : FImages;
      // An image index outside the chosen icon list, such as -1, shows no icon.
      return image.Index >= 0 && image.Index < images.size() ? QVariant(images[image.Index]) : QVariant();
    }
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(AlignmentOf(FList.Columns().Items(index.column()).Alignment()));
    default: return {};
  }
}

QVariant TOXNNodeListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= FList.Columns().Count()) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(FList.Columns().Items(section).Caption());
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(AlignmentOf(FList.Columns().Items(section).Alignment()));
  return {};
}

Qt::ItemFlags TOXNNodeListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // The placeholder row is enabled but neither selectable nor editable.
  if (index.row() >= FList.Count()) return Qt::ItemIsEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Editing is allowed only in grid mode, and only where the list allows it for that cell.
  if (FGrid && FList.CanEditCell(index.row(), index.column())) f |= Qt::ItemIsEditable;
  return f;
}

bool TOXNNodeListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.row() >= FList.Count()) return false;
  // A typed editor's value (a check box's Boolean, a date or time as a TDateTime number).
  if (value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::Double) {
    // Booleans are written as 1 or 0 and doubles as they are, without text conversion or pending
    // input.
    FList.SetCellValue(index.row(), index.column(), value.typeId() == QMetaType::Bool ? (value.toBool() ? 1 : 0)
                                                                                       : value.toDouble());
    Q_EMIT dataChanged(index, index);
    return true;
  }
  const QString text = value.toString();
  // The cell's pending input is written anew (the entry may move while it is written).
  FPending.erase({index.row(), index.column()});
  // Set before the write so a Reset caused by the list reloading during SetCellText waits; a
  // leftover waiting flag is cleared first.
  FWriting = true;
  FResetWaiting = false;
  try {
    FList.SetCellText(index.row(), index.column(), text.toStdString());
    FWriting = false;
  } catch (const OXNCellConversionError& e) {
    FWriting = false;
    FResetWaiting = false;
    // The rejected text becomes the cell's pending input, which data then shows; e.Number() tells
    // the handler whether the column holds a number.
    FPending[{index.row(), index.column()}] = text;
    Q_EMIT dataChanged(index, index);
    if (OnConversionError) OnConversionError(index.row(), index.column(), e.Number());
    return false;
  } catch (...) {
    // Any other exception clears both flags before rethrowing, so later resets are not held back.
    FWriting = FResetWaiting = false;
    throw;
  }
  if (FResetWaiting) {
    // After the view has closed the editor that wrote the cell.
    FResetWaiting = false;
    // Queued, so Reset runs from the event loop after this call returns.
    QMetaObject::invokeMethod(this, [this] { Reset(); }, Qt::QueuedConnection);
  } else {
    Q_EMIT dataChanged(index, index);
  }
  return true;
}

QString TOXNNodeListModel::PendingInput(int row, int column) const {
  const auto pending = FPending.find({row, column});
  return pending == FPending.end() ? QString() : pending->second;
}

}  // namespace kv::explorer
