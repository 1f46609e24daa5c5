/*
 * Binds a QTreeView to the tree model and its Qt-free core, and sends painting, row sizes and text
 * styles through a delegate that asks the workspace hooks registered for each level, found by the
 * node template's name. Focus moves both ways: the model's OnFocusChanged sets the view's current
 * index while FSyncingFocus is raised, and currentChanged writes the current node back to the core
 * only when that flag is down, so the two do not feed each other. The constructor installs
 * callbacks on the model and core that capture the view, and the destructor clears them before
 * dropping the model.
 */
#include "explorer/OXNStringTree.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

#include "bridge/QtBridge.h"
#include "explorer/FilterFrm.h"

namespace kv::explorer {

TOXNTreeDelegate::TOXNTreeDelegate(TOXNStringTree& tree) : QStyledItemDelegate(&tree), FTree(tree) {}

void TOXNTreeDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const TOXNTreeNode& node = FTree.Model().NodeOf(index);
  QFont font = option->font;
  QColor color = option->palette.color(QPalette::Text);
  bool styled = false;
  // The parent level's hooks are asked first, only for database nodes under a non-root parent; the
  // node's own hooks are asked only when those did not style it.
  if (node.DBNode && node.Parent != nullptr && !node.Parent->IsRoot())
    if (IOXNTreeViewHooks* hooks = FTree.HooksOf(*node.Parent))
      styled = hooks->GetTextStyle(node.NodeID, font, color, index.column());
  if (!styled)
    if (IOXNTreeViewHooks* hooks = FTree.HooksOf(node))
      styled = hooks->GetTextStyle(node.NodeID, font, color, index.column());
  // Font and colour are replaced only when a hook styled the cell, so other cells keep the
  // standard option.
  if (styled) {
    option->font = font;
    option->palette.setColor(QPalette::Text, color);
  }
}

void TOXNTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  const TOXNTreeNode& node = FTree.Model().NodeOf(index);
  if (node.Template == nullptr || !node.Template->WorkSpaceCustomPaint() || !node.DBNode) return;
  if (IOXNTreeViewHooks* hooks = FTree.HooksOf(node)) {
    // Saving and restoring keeps painter changes made by the hook from reaching later cells.
    painter->save();
    hooks->CellPaint(FTree, node.NodeID, *painter, std::max(index.column(), 0), option.rect);
    painter->restore();
  }
}

QSize TOXNTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  const TOXNTreeNode& node = FTree.Model().NodeOf(index);
  if (node.Template != nullptr && node.Template->WorkSpaceVariableNodeHeight() && node.DBNode)
    if (IOXNTreeViewHooks* hooks = FTree.HooksOf(node))
      if (const int height = hooks->GetNodeHeight(node.NodeID, option.fontMetrics); height != 0) size.setHeight(height);
  return size;
}

TOXNStringTree::TOXNStringTree(QWidget* parent)
    : QTreeView(parent), FModel(new TOXNTreeModel(this)), FDelegate(new TOXNTreeDelegate(*this)) {
  setModel(FModel);
  setItemDelegate(FDelegate);
  // Row heights may differ, since the delegate can return a height per node.
  setUniformRowHeights(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  header()->setStretchLastSection(true);
  FModel->OnFocusChanged = [this](const QModelIndex& index) {
    // Raised around setCurrentIndex so currentChanged does not write the focus back to the core.
    FSyncingFocus = true;
    if (index.isValid()) {
      setCurrentIndex(index);
      scrollTo(index);
    } else {
      setCurrentIndex(QModelIndex());
    }
    FSyncingFocus = false;
  };
  FModel->OnExpandRequested = [this](const QModelIndex& index, bool expanded) { setExpanded(index, expanded); };
  Core().SearchHook = [this](TOXNTreeNode& node, const std::string& text) {
    IOXNTreeViewHooks* hooks = HooksOf(node);
    // A node whose level has no hooks scores 0, which counts as a match.
    return hooks ? hooks->IncrementalSearch(node.NodeID, text) : 0;
  };
  QObject::connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    // The node's Expanded flag follows the view's expand and collapse.
    FModel->NodeOf(index).Expanded = true;
  });
  QObject::connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    FModel->NodeOf(index).Expanded = false;
  });
}

TOXNStringTree::~TOXNStringTree() {
  // These callbacks capture this; clearing them stops the core and model from calling into a
  // destroyed view.
  Core().SearchHook = nullptr;
  FModel->OnFocusChanged = nullptr;
  FModel->OnExpandRequested = nullptr;
  // OnClosed is cleared first so freeing the popup cannot run the apply callback.
  if (FFilterPopup) FFilterPopup->OnClosed = nullptr;
  FFilterPopup.reset();
  setModel(nullptr);
}

void TOXNStringTree::SetDataBase(TBaseDBTree* database) {
  Core().SetDataBase(database);
  // The header is shown only when there is more than one column.
  header()->setVisible(Core().ColumnCount() > 1);
  // Pushes the core's focused node into the view's current index.
  if (TOXNTreeNode* focused = Core().Focused()) FModel->OnFocusChanged(FModel->IndexOf(*focused));
}

void TOXNStringTree::SetWorkSpaceHooks(const std::string& levelName, IOXNTreeViewHooks* hooks) {
  // A null hooks pointer removes the level's entry; a later registration for the same name
  // replaces the earlier one.
  if (hooks == nullptr) FHooks.erase(levelName);
  else FHooks[levelName] = hooks;
}

IOXNTreeViewHooks* TOXNStringTree::HooksOf(const TOXNTreeNode& node) const {
  if (node.Template == nullptr) return nullptr;
  const auto it = FHooks.find(node.Template->Name());
  return it == FHooks.end() ? nullptr : it->second;
}

void TOXNStringTree::ExpandAllLoaded(int depth) {
  // Iterative depth-first walk with an explicit stack; the invisible root at level 0 is not
  // expanded. With depth 1 the root's children are pushed at level 1, fetched and expanded, but
  // their own children are never pushed.
  std::vector<std::pair<QModelIndex, int>> pending{{QModelIndex(), 0}};
  while (!pending.empty()) {
    const auto [parent, level] = pending.back();
    pending.pop_back();
    if (parent.isValid()) {
      // A lazily loaded level is fetched before expanding so its rows exist when the children are
      // pushed.
      if (FModel->canFetchMore(parent)) FModel->fetchMore(parent);
      expand(parent);
    }
    if (level >= depth) continue;
    // Children are pushed last row first, so they are popped in row order.
    for (int row = FModel->rowCount(parent) - 1; row >= 0; --row)
      pending.emplace_back(FModel->index(row, 0, parent), level + 1);
  }
}

void TOXNStringTree::keyboardSearch(const QString& search) {
  UIBridge::Guarded(this, [&] {
    TOXNTreeNode* start = Core().Focused();
    // With no current index the column is -1, clamped to 0.
    const int column = std::max(currentIndex().column(), 0);
    if (TOXNTreeNode* found = Core().IncrementalSearch(UIBridge::S(search), column, start)) {
      Core().SetFocused(found);
    }
  });
}

void TOXNStringTree::keyPressEvent(QKeyEvent* event) {
  bool taken = false;
  UIBridge::Guarded(this, [&] {
    TOXNTreeNode* node = Core().Focused();
    if (node == nullptr || node->Template == nullptr || !node->Template->WorkSpaceWantKeyboardInput()) return;
    // Hooks see the key only when the focused node's level asks for keyboard input; a key they
    // take skips the standard handling.
    if (IOXNTreeViewHooks* hooks = HooksOf(*node)) taken = hooks->KeyPressed(node->NodeID, *event);
  });
  if (taken) return;
  QTreeView::keyPressEvent(event);
}

void TOXNStringTree::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeView::currentChanged(current, previous);
  if (FSyncingFocus) return;
  // Skipped while the model is moving the view to the core's focus, so the core is not told its
  // own change.
  UIBridge::Guarded(this, [&] { Core().SetFocused(current.isValid() ? &FModel->NodeOf(current) : nullptr, false); });
}

void TOXNStringTree::ShowFilterDialog(TFilterDef& filterDef, std::function<void()> applyFilterDialog) {
  // Does nothing outside the detail view.
  if (!Core().IsDetailView()) return;
  if (FFilterPopup) {
    // Clearing OnClosed before closing keeps the old popup from running its apply callback.
    FFilterPopup->OnClosed = nullptr;
    FFilterPopup->close();
    FFilterPopup.reset();
  }
  FFilterPopup = std::make_unique<TFilterFormPopup>(this);
  FFilterPopup->Form().SetSourceFilterDef(&filterDef);
  // The callback applies the filter only when the popup closed with an OK result.
  FFilterPopup->OnClosed = [apply = std::move(applyFilterDialog)](bool modalResultOK) {
    if (modalResultOK && apply) apply();
  };
  FFilterPopup->PopupAtCursor();
}

}  // namespace kv::explorer
