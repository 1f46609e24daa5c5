// TOXNNodeListModel: the Qt table model over a node list (explorer/core/OXNNodeList.h) that the three
// detail views (explorer/OXNDetailViews.h) show: one row per entry, one column per list column, texts and
// icons fetched on demand, cell edits written through the list. A cell text the node cannot take is kept
// as the cell's pending input and told to the view (OnConversionError), which warns.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "explorer/core/OXNNodeList.h"

namespace kv::explorer {

class TOXNNodeListModel : public QAbstractTableModel {
 public:
  TOXNNodeListModel(OXNNodeList& list, bool grid, QObject* parent = nullptr);

  OXNNodeList& List() { return FList; }
  void SetImages(QList<QIcon> images) { FImages = std::move(images); }
  void SetBigImages(QList<QIcon> images) { FBigImages = std::move(images); }
  // The texts and icons follow the tree view's rules (Booleans as "Tak"/"Nie"; the node's own image, the
  // entry workspace's state icon, ...) rather than the list view's.
  void SetTreeIcons(bool value) { FTreeIcons = value; }
  // Re-reads the entries and columns from the list: a reset (pending inputs go) when the entries or columns
  // changed, else only their data (the current cell and an open editor stay).
  void Reset();
  // The list's column of the sort mark (-1: none) and its direction.
  int SortColumn(bool& ascending) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Writes the text into the entry's node; a conversion error keeps the text as pending input, tells
  // OnConversionError and answers false.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // The text the user typed into a cell that the node could not take (empty: none).
  QString PendingInput(int row, int column) const;
  // Row, column, and whether the column holds a number.
  std::function<void(int row, int column, bool number)> OnConversionError;

 private:
  OXNNodeList& FList;
  bool FGrid;  // one empty data row for an empty list
  // A reset asked for while a cell is written (the list reloads after the edit's notice) waits for its end.
  bool FWriting = false, FResetWaiting = false;
  QList<QIcon> FImages, FBigImages;
  bool FTreeIcons = false;
  std::map<std::pair<int, int>, QString> FPending;
  // What the last reset showed.
  std::vector<TGUID> FShownIDs;
  std::vector<std::string> FShownColumns;
};

}  // namespace kv::explorer
