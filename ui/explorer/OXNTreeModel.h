// TOXNTreeModel: the QAbstractItemModel of the database tree view, a thin layer over the view's Qt-free
// core (explorer/core/OXNTreeCore.h), which it owns. Each callback of the core becomes the model's signal
// of the same meaning; rows load when the view fetches more (a first expansion). Used by the tree view
// widget (explorer/OXNStringTree.h) and by any Qt view that shows the same tree.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QList>
#include <QPersistentModelIndex>

#include <functional>
#include <utility>
#include <vector>

#include "explorer/core/OXNTreeCore.h"

namespace kv::explorer {

class TOXNTreeModel : public QAbstractItemModel, private IOXNTreeCoreEvents {
 public:
  explicit TOXNTreeModel(QObject* parent = nullptr);
  ~TOXNTreeModel() override;

  TOXNTreeCore& Core() { return FCore; }
  // The tree node of an index (the root for an invalid one) and the index of a tree node (column 0).
  TOXNTreeNode& NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const TOXNTreeNode& node, int column = 0) const;
  // The icons the levels' image indexes choose from, and the large ones (indexes of 1000 and more).
  void SetImages(QList<QIcon> images) { FImages = std::move(images); }
  void SetBigImages(QList<QIcon> images);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  // Loads the node's children (a first expansion); asked while the model tells a change, it runs from the
  // event loop after it.
  void fetchMore(const QModelIndex& parent) override;
  // Display: the core's text, in a column past the first only where the node's level or the default
  // columns have that column; decoration: the level's icon; font and colour: the level's font; alignment:
  // the level's column's; size hint: the level's node height. A text that cannot be read shows nothing.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The core moved the focus (an invalid index: none).
  std::function<void(const QModelIndex& index)> OnFocusChanged;
  // The core asks the view to expand or collapse a node.
  std::function<void(const QModelIndex& index, bool expanded)> OnExpandRequested;

 private:
  void BeginInsertNodes(TOXNTreeNode& parent, int first, int last) override;
  void EndInsertNodes() override {
    Tell([this] { endInsertRows(); });
  }
  void BeginRemoveNodes(TOXNTreeNode& parent, int first, int last) override;
  void EndRemoveNodes() override {
    Tell([this] { endRemoveRows(); });
  }
  void BeginMoveNode(TOXNTreeNode& parent, int from, int to) override;
  void EndMoveNode() override {
    Tell([this] { endMoveRows(); });
  }
  void BeginReorder(TOXNTreeNode& parent) override;
  void EndReorder() override;
  void BeginReset() override { beginResetModel(); }
  void EndReset() override {
    Tell([this] { endResetModel(); });
  }
  void NodeChanged(TOXNTreeNode& node) override;
  void FocusChanged(TOXNTreeNode* node) override;
  void ExpandNode(TOXNTreeNode& node, bool expanded) override;

  // Emits a change's closing signal; a fetch its receivers ask for meanwhile waits for the event loop.
  void Tell(const std::function<void()>& signal);

  TOXNTreeCore FCore;
  int FTelling = 0;
  QList<QIcon> FImages, FBigImages;
  // The persistent indexes of a reorder with the tree nodes they point at.
  std::vector<std::pair<QModelIndex, TOXNTreeNode*>> FReordered;
  QPersistentModelIndex FReorderParent;
};

// The Qt font of a level's font: the view's own font with the level's name, size and style where set.
QFont LevelFont(const TFont& font, const QFont& base);

}  // namespace kv::explorer
