/*
 * Serves a tree of nodes owned by the core to Qt views. Each index's internal pointer is the node
 * itself, the invalid index stands for the root, and rows are counted from each node's Children
 * vector. The core calls the model's private event methods around every change it makes, and the
 * model turns them into Qt's row, move, layout and reset signals. Each closing signal goes through
 * Tell, so a fetchMore that a receiver asks for during it waits for the event loop. Children load
 * lazily: a node with HasChildren but not ChildrenAdded claims children and can fetch more, and
 * fetchMore hands it to the core's Expand.
 */
#include "explorer/OXNTreeModel.h"

#include <QColor>
#include <QFont>
#include <QSize>
#include <QTimer>

#include <algorithm>

#include "core/Exceptions.h"

namespace kv::explorer {

// The core is built with the model as its event receiver, so every change the core makes reaches
// the Begin/End methods below.
TOXNTreeModel::TOXNTreeModel(QObject* parent) : QAbstractItemModel(parent), FCore(this) {}

// Detaches the model before its members go, so the core, destroyed after this body, calls back
// into no event method.
TOXNTreeModel::~TOXNTreeModel() { FCore.SetEvents(nullptr); }

void TOXNTreeModel::SetBigImages(QList<QIcon> images) {
  FBigImages = std::move(images);
  // An empty list tells the core there are no large images.
  FCore.SetHasBigImages(!FBigImages.isEmpty());
}

TOXNTreeNode& TOXNTreeModel::NodeOf(const QModelIndex& index) const {
  // The invalid index is the root. The const_cast lets const Qt overrides hand out a node they can
  // change.
  if (!index.isValid()) return const_cast<TOXNTreeCore&>(FCore).Root();
  return *static_cast<TOXNTreeNode*>(index.internalPointer());
}

QModelIndex TOXNTreeModel::IndexOf(const TOXNTreeNode& node, int column) const {
  // The root has no index of its own; this matches NodeOf, where the invalid index is the root.
  if (node.IsRoot()) return {};
  return createIndex(node.Row(), column, const_cast<TOXNTreeNode*>(&node));
}

QModelIndex TOXNTreeModel::index(int row, int column, const QModelIndex& parent) const {
  // Only column 0 has children; rowCount and hasChildren apply the same rule.
  if (parent.isValid() && parent.column() != 0) return {};
  TOXNTreeNode& node = NodeOf(parent);
  // Out-of-range rows or columns give an invalid index instead of reading past Children.
  if (row < 0 || row >= static_cast<int>(node.Children.size()) || column < 0 || column >= columnCount()) return {};
  return createIndex(row, column, node.Children[static_cast<size_t>(row)].get());
}

QModelIndex TOXNTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const TOXNTreeNode* parent = NodeOf(child).Parent;
  // A top-level node's Parent is the root, for which IndexOf already returns the invalid index;
  // nullptr occurs only for the root itself.
  return parent == nullptr ? QModelIndex() : IndexOf(*parent);
}

int TOXNTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return static_cast<int>(NodeOf(parent).Children.size());
}

int TOXNTreeModel::columnCount(const QModelIndex&) const { return FCore.ColumnCount(); }

bool TOXNTreeModel::hasChildren(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return false;
  const TOXNTreeNode& node = NodeOf(parent);
  // An unloaded non-root node with HasChildren claims children, so the view draws an expander
  // before anything is fetched. The root counts only loaded children.
  return !node.Children.empty() || (!node.IsRoot() && node.HasChildren);
}

bool TOXNTreeModel::canFetchMore(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return false;
  const TOXNTreeNode& node = NodeOf(parent);
  // Fetchable once: after ChildrenAdded it stays false even if the load found nothing.
  return !node.IsRoot() && node.HasChildren && !node.ChildrenAdded;
}

void TOXNTreeModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  // FTelling above zero means a closing signal is being emitted right now.
  if (FTelling > 0) {
    // Asked by a receiver of a change the model is telling: a change may not start inside another.
    QTimer::singleShot(0, this, [this, later = QPersistentModelIndex(parent)] {
      if (later.isValid()) fetchMore(later);
    });
    return;
  }
  // The core loads the node's children.
  FCore.Expand(NodeOf(parent));
}

// Starts from Base so that whatever the level leaves unset keeps the view's font. An empty name or
// a size of 0 or less keeps the base's; bold and italic are always overwritten.
QFont LevelFont(const TFont& font, const QFont& base) {
  QFont result = base;
  if (!font.Name.empty()) result.setFamily(QString::fromStdString(font.Name));
  if (font.Size > 0) result.setPointSize(font.Size);
  result.setBold(font.Bold);
  result.setItalic(font.Italic);
  return result;
}

QVariant TOXNTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  TOXNTreeNode& node = NodeOf(index);
  // The core's getters are non-const, and data() is const.
  auto& core = const_cast<TOXNTreeCore&>(FCore);
  switch (role) {
    case Qt::DisplayRole:
      try {
        // A column that neither the node's level nor the default columns have stays empty.
        if (index.column() > 0 && (node.Template == nullptr || !node.DBNode ||
                                   index.column() >= std::max(node.Template->Properties().Count(),
                                                              core.OXNProps().Count())))
          return QString();
        return QString::fromStdString(core.GetText(node, index.column()));
      } catch (const Exception&) {
        return {};
      }
    case Qt::DecorationRole: {
      if (index.column() != 0) return {};
      const TOXNImage image = core.GetImage(node);
      const QList<QIcon>& images = image.Big ? FBigImages : FImages;
      // An index outside the chosen list shows no icon.
      if (image.Index < 0 || image.Index >= images.size()) return {};
      return images[image.Index];
    }
    case Qt::FontRole: {
      const TFont font = core.GetFont(node);
      // A default-constructed font means the level set none, so the view's own font applies.
      if (font == TFont()) return {};
      return LevelFont(font, QFont());
    }
    case Qt::ForegroundRole: {
      const TFont font = core.GetFont(node);
      if (!font.Color.IsSet()) return {};
      const auto v = static_cast<uint32_t>(font.Color.Value);  // the class library's 0x00BBGGRR
      // The red byte is lowest: 0x0000FF00 gives red 0, green 255, blue 0.
      return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
    }
    case Qt::TextAlignmentRole: {
      // The alignment of the node's level's column.
      if (node.Template == nullptr || index.column() >= node.Template->Properties().Count()) return {};
      const TAlignment alignment = node.Template->Properties().Items(index.column()).Alignment();
      const Qt::Alignment horizontal = alignment == TAlignment::taRightJustify ? Qt::AlignRight
                                       : alignment == TAlignment::taCenter     ? Qt::AlignHCenter
                                                                               : Qt::AlignLeft;
      return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    case Qt::SizeHintRole: {
      const int height = core.GetNodeHeight(node);
      // A negative height gives no hint, so the row keeps the view's default height.
      if (height < 0) return {};
      return QSize(-1, height);
    }
    default:
      return {};
  }
}

QVariant TOXNTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // Horizontal sections go straight to the core's captions.
  return QString::fromStdString(FCore.ColumnCaption(section));
}

void TOXNTreeModel::Tell(const std::function<void()>& signal) {
  ++FTelling;
  try {
    signal();
  } catch (...) {
    --FTelling;
    throw;
  }
  --FTelling;
}

void TOXNTreeModel::BeginInsertNodes(TOXNTreeNode& parent, int first, int last) {
  beginInsertRows(IndexOf(parent), first, last);
}

void TOXNTreeModel::BeginRemoveNodes(TOXNTreeNode& parent, int first, int last) {
  beginRemoveRows(IndexOf(parent), first, last);
}

void TOXNTreeModel::BeginMoveNode(TOXNTreeNode& parent, int from, int to) {
  // Qt names the row before which the node goes, counted before the move.
  const QModelIndex p = IndexOf(parent);
  // Qt counts the destination before the removal: moving row 2 to 5 passes 6, while moving row 5
  // to 2 passes 2.
  beginMoveRows(p, from, from, p, to > from ? to + 1 : to);
}

void TOXNTreeModel::BeginReorder(TOXNTreeNode& parent) {
  // Kept so that EndReorder announces the same parent as the about-to-change signal.
  FReorderParent = QPersistentModelIndex(IndexOf(parent));
  Q_EMIT layoutAboutToBeChanged({FReorderParent}, QAbstractItemModel::VerticalSortHint);
  FReordered.clear();
  // Each persistent index is paired with its node before the core reorders, so afterwards it can
  // be pointed at the node's new row.
  for (const QModelIndex& index : persistentIndexList())
    FReordered.emplace_back(index, &NodeOf(index));
}

void TOXNTreeModel::EndReorder() {
  // The old column is kept; only the row follows the node.
  for (const auto& [old, node] : FReordered) changePersistentIndex(old, IndexOf(*node, old.column()));
  FReordered.clear();
  Tell([this] { Q_EMIT layoutChanged({FReorderParent}, QAbstractItemModel::VerticalSortHint); });
}

void TOXNTreeModel::NodeChanged(TOXNTreeNode& node) {
  // The whole row, column 0 through the last column.
  Tell([&] { Q_EMIT dataChanged(IndexOf(node), IndexOf(node, columnCount() - 1)); });
}

void TOXNTreeModel::FocusChanged(TOXNTreeNode* node) {
  // A null node becomes the invalid index.
  if (OnFocusChanged) OnFocusChanged(node ? IndexOf(*node) : QModelIndex());
}

void TOXNTreeModel::ExpandNode(TOXNTreeNode& node, bool expanded) {
  if (OnExpandRequested) OnExpandRequested(IndexOf(node), expanded);
}

}  // namespace kv::explorer
