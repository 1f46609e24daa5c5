// TOXNStringTree: the database tree view widget of the explorer and look-up windows, a QTreeView over the
// tree model (explorer/OXNTreeModel.h) with its Qt-free core. It keeps the view's current node and the
// core's focus one, expands lazily, searches as the user types, and calls the workspace hooks that take
// the view's canvas (IOXNTreeViewHooks): row height, cell painting, text style, keyboard input and search.
// Users: the explorer window, the look-up windows and uidemo.
#pragma once

#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/Guid.h"
#include "explorer/OXNTreeModel.h"

class QKeyEvent;
class QPainter;

namespace kv {
class TFilterDef;
}

namespace kv::explorer {

class TFilterFormPopup;

class TOXNStringTree;

// What a level's workspace does on the tree view's canvas. The view asks the hooks registered for the
// level (SetWorkSpaceHooks) when the level's flags say so: WorkSpaceVariableNodeHeight (GetNodeHeight),
// WorkSpaceCustomPaint (CellPaint), WorkSpaceWantKeyboardInput (KeyPressed), WorkSpaceSearch
// (IncrementalSearch); GetTextStyle is asked of the parent node's level first, then of the node's own.
class IOXNTreeViewHooks {
 public:
  virtual ~IOXNTreeViewHooks() = default;
  // The row height of the node; 0: the level's own.
  virtual int GetNodeHeight(const TGUID& /*nodeID*/, const QFontMetrics& /*metrics*/) { return 0; }
  // Paints over the standard painting of one cell.
  virtual void CellPaint(TOXNStringTree& /*tree*/, const TGUID& /*nodeID*/, QPainter& /*canvas*/, int /*column*/,
                         const QRect& /*cellRect*/) {}
  // Styles the cell's text; true when it did (the level's font is not used then).
  virtual bool GetTextStyle(const TGUID& /*nodeID*/, QFont& /*font*/, QColor& /*color*/, int /*column*/) {
    return false;
  }
  // A key pressed on the focused node; true when the hook took it.
  virtual bool KeyPressed(const TGUID& /*nodeID*/, QKeyEvent& /*event*/) { return false; }
  // 0 when the node matches the typed text (a level without hooks: every node matches).
  virtual int IncrementalSearch(const TGUID& /*nodeID*/, const std::string& /*text*/) { return 1; }
};

// Paints the tree's cells: the standard painting with the hooks' text style and cell painting, the hooks'
// or the level's row height.
class TOXNTreeDelegate : public QStyledItemDelegate {
 public:
  explicit TOXNTreeDelegate(TOXNStringTree& tree);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  TOXNStringTree& FTree;
};

class TOXNStringTree : public QTreeView {
 public:
  explicit TOXNStringTree(QWidget* parent = nullptr);
  ~TOXNStringTree() override;

  TOXNTreeModel& Model() { return *FModel; }
  TOXNTreeCore& Core() { return FModel->Core(); }
  // Binds the database (nullptr: none); the first root node becomes current.
  void SetDataBase(TBaseDBTree* database);
  // The hooks of the workspace serving the level named LevelName (nullptr removes them); not owned.
  void SetWorkSpaceHooks(const std::string& levelName, IOXNTreeViewHooks* hooks);
  IOXNTreeViewHooks* HooksOf(const TOXNTreeNode& node) const;
  // Expands every node (loading each level), as far as Depth levels.
  void ExpandAllLoaded(int depth);

  // Opens the filter popup of a list-mode tree over the list's definition (explorer/FilterFrm.h), 5 pixels
  // right of and below the mouse cursor; an open one is closed and freed first. When a button of the popup
  // closes it, the definition has taken the popup's copy and ApplyFilterDialog runs (the list applies its
  // filter and checks the toolbar's filter button); closing it otherwise changes nothing.
  void ShowFilterDialog(TFilterDef& filterDef, std::function<void()> applyFilterDialog);
  TFilterFormPopup* FilterPopup() const { return FFilterPopup.get(); }

  // Finds the next node from the current one whose text of the current column holds the typed text.
  void keyboardSearch(const QString& search) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  TOXNTreeModel* FModel;
  TOXNTreeDelegate* FDelegate;
  std::map<std::string, IOXNTreeViewHooks*> FHooks;
  bool FSyncingFocus = false;
  std::unique_ptr<TFilterFormPopup> FFilterPopup;
};

}  // namespace kv::explorer
