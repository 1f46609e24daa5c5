// The tree view's commands on the widget (TOXNTreeCommandsView): it hangs the command path
// (explorer/core/OXNTreeCommands.h) and the back/forward history (explorer/core/OXNTreeViewHistory.h) on a
// TOXNStringTree: the popup menu of the node under the mouse (FillPopupMenu turns a popup's data into a
// QMenu), the keys (Enter, Insert, Delete, Alt+Left, Alt+Right), the navigation actions and dragging a node
// onto another by the drop policy (explorer/core/OXNDropPolicy.h). The explorer and
// look-up windows make one per tree and wire their actions to it. GUI thread only.
#pragma once

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>

#include "explorer/core/OXNTreeCommands.h"
#include "explorer/core/OXNTreePopup.h"
#include "explorer/core/OXNTreeViewHistory.h"

class QAction;
class QIcon;
class QMenu;

namespace kv::explorer {

class TOXNStringTree;

// Clears Menu and fills it with Popup's items: each item's data is its command ID and triggering it calls
// OnClick with the ID; the default item is the menu's default (bold) one; Icon gives an item's image (unset:
// none).
void FillPopupMenu(QMenu& menu, const TOXNPopupSpec& popup, const std::function<void(int menuID)>& onClick,
                   const std::function<QIcon(const TOXNPopupItem& item)>& icon = {});

class TOXNTreeCommandsView : public QObject {
 public:
  // Hangs itself on Tree: its popup, keys, drags and focus changes. Tree must outlive it (the owner destroys
  // it first; it is no child of the tree).
  explicit TOXNTreeCommandsView(TOXNStringTree& tree);
  ~TOXNTreeCommandsView() override;

  TOXNTreeCommands& Commands() { return FCommands; }
  OXNTreeViewHistory& History() { return FHistory; }
  // The detail list whose selection the history keeps (nullptr: none); not owned.
  void SetHistoryList(IOXNHistoryList* list) { FList = list; }
  // The detail list beside the tree (nullptr: none): without the tree's input focus the standard actions and
  // the print information fall back to it when it is shown tree-shaped. Not owned.
  void SetDetailList(OXNNodeList* list);
  // The item images of the popups.
  std::function<QIcon(const TOXNPopupItem& item)> PopupIcon;

  // The tree's popup at Pos (viewport coordinates): a node's popup when Pos is on one, nullptr otherwise or
  // when it has no items. The menu is the view's own, refilled for every popup; its items run the command on
  // the node.
  QMenu* PopupAt(const QPoint& pos);
  QMenu& PopupMenu() { return *FPopupMenu; }

  // The navigation: back and forward through the history, up to the parent node.
  void OnGoBackward();
  void OnGoForward();
  void OnGoUp();
  bool HasBackwardHistory() const { return FHistory.HasBackwardHistory(); }
  bool HasForwardHistory() const { return FHistory.HasForwardHistory(); }
  void ClearHistory() { FHistory.Clear(); }
  // The actions the view enables after each focus change (nullptr: none) and whose triggering it runs.
  void SetNavigationActions(QAction* goBackward, QAction* goForward, QAction* goUp);
  // The window's print and print-preview actions (nullptr: none): triggering one runs the commands' print
  // action. Setting them disconnects the actions set before.
  void SetPrintActions(QAction* print, QAction* printPreview);

  // ---- Drag and drop within the tree ---------------------------------------------------------------------------
  // The node being dragged (set when a drag starts on a node the policy lets go; nullptr: none).
  TOXNTreeNode* DraggedNode() const { return FDragged; }
  void SetDraggedNode(TOXNTreeNode* node) { FDragged = node; }
  // The drop effect over the node at Pos (viewport coordinates) with the keys Mods held: Qt::MoveAction
  // when the policy takes the dragged node there, else Qt::IgnoreAction (a copy is refused).
  Qt::DropAction DropActionAt(const QPoint& pos, Qt::KeyboardModifiers mods) const;
  // Drops the dragged node on the node at Pos: moved by its set when DropActionAt allows; true when moved.
  bool DropAt(const QPoint& pos, Qt::KeyboardModifiers mods);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FocusChanged(TOXNTreeNode* node);
  void UpdateActions();
  TOXNTreeNode* NodeAt(const QPoint& pos) const;
  void StartDrag();

  TOXNStringTree& FTree;
  TOXNTreeCommands FCommands;
  OXNTreeViewHistory FHistory;
  IOXNHistoryList* FList = nullptr;
  std::unique_ptr<QMenu> FPopupMenu;
  TOXNTreeNode* FPopupNode = nullptr;
  std::function<void(TOXNTreeNode*)> FPreviousFocusChange;
  QAction* FGoBackward = nullptr;
  QAction* FGoForward = nullptr;
  QAction* FGoUp = nullptr;
  QAction* FPrint = nullptr;
  QAction* FPrintPreview = nullptr;
  TOXNTreeNode* FDragged = nullptr;
  TOXNTreeNode* FPressed = nullptr;
  QPoint FPressPos;
};

}  // namespace kv::explorer
