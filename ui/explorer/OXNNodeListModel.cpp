// The table model over a node list (OXNNodeListModel.h).
#include "explorer/OXNNodeListModel.h"

#include <algorithm>

namespace kv::explorer {

namespace {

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
  if (FWriting) {
    FResetWaiting = true;
    return;
  }
  std::vector<TGUID> ids;
  ids.reserve(static_cast<size_t>(FList.Count()));
  for (int i = 0; i < FList.Count(); ++i) ids.push_back(FList.GetNode(i).NodeID);
  std::vector<std::string> columns;
  for (int i = 0; i < FList.Columns().Count(); ++i)
    columns.push_back(FList.Columns().Items(i).Name() + "\n" + FList.Columns().Items(i).Caption());
  // Entries without an ID (fixed captions) are told apart only by a reset.
  const bool same = ids == FShownIDs && columns == FShownColumns && !ids.empty() &&
                    std::none_of(ids.begin(), ids.end(), [](const TGUID& id) { return id.IsEmpty(); });
  if (same) {
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, std::max(columnCount() - 1, 0)));
    return;
  }
  beginResetModel();
  FPending.clear();
  FShownIDs = std::move(ids);
  FShownColumns = std::move(columns);
  endResetModel();
}

int TOXNNodeListModel::SortColumn(bool& ascending) const { return FList.GetSortedColumn(ascending); }

int TOXNNodeListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return FGrid && FList.Count() == 0 ? 1 : FList.Count();
}

int TOXNNodeListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FList.Columns().Count();
}

QVariant TOXNNodeListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= FList.Count()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
      const auto pending = FPending.find({index.row(), index.column()});
      if (pending != FPending.end()) return pending->second;
      return QString::fromStdString(FList.GetText(index.row(), index.column(), FGrid));
    }
    case Qt::DecorationRole: {
      if (index.column() != 0) return {};
      const int image = FList.GetImageIndex(index.row());
      return image >= 0 && image < FImages.size() ? QVariant(FImages[image]) : QVariant();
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
  if (index.row() >= FList.Count()) return Qt::ItemIsEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (FGrid && FList.CanEditCell(index.row(), index.column())) f |= Qt::ItemIsEditable;
  return f;
}

bool TOXNNodeListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.row() >= FList.Count()) return false;
  const QString text = value.toString();
  FWriting = true;
  FResetWaiting = false;
  try {
    FList.SetCellText(index.row(), index.column(), text.toStdString());
    FWriting = false;
  } catch (const OXNCellConversionError& e) {
    FWriting = false;
    FResetWaiting = false;
    FPending[{index.row(), index.column()}] = text;
    Q_EMIT dataChanged(index, index);
    if (OnConversionError) OnConversionError(index.row(), index.column(), e.Number());
    return false;
  } catch (...) {
    FWriting = FResetWaiting = false;
    throw;
  }
  FPending.erase({index.row(), index.column()});
  if (FResetWaiting) {
    // After the view has closed the editor that wrote the cell.
    FResetWaiting = false;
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
