// The tree view's commands on the widget (OXNTreeCommandsView.h).
#include "explorer/OXNTreeCommandsView.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>

#include "bridge/QtBridge.h"
#include "explorer/OXNStringTree.h"
#include "explorer/core/OXNDropPolicy.h"
#include "workspaces/Services.h"

namespace kv::explorer {

namespace {
// The drag's data: the dragged node is the view's own (DraggedNode); other views' drags carry no such data.
constexpr const char* kDragFormat = "application/x-kalvor-tree-node";
}  // namespace

void FillPopupMenu(QMenu& menu, const TOXNPopupSpec& popup, const std::function<void(int menuID)>& onClick,
                   const std::function<QIcon(const TOXNPopupItem& item)>& icon) {
  // Separators are added as they are; every other item becomes an action whose data is its MenuID.
  // DefaultIndex counts separators too: with items Open, separator, Delete and DefaultIndex 2,
  // Delete becomes the default action.
  menu.clear();
  for (size_t i = 0; i < popup.Items.size(); ++i) {
    const TOXNPopupItem& item = popup.Items[i];
    if (item.Separator) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(UIBridge::Q(item.Caption));
    action->setData(item.MenuID);
    if (icon) action->setIcon(icon(item));
    const int id = item.MenuID;
    // The lambda holds copies of onClick and the ID, and the menu is the connection's context
    // object.
    QObject::connect(action, &QAction::triggered, &menu, [onClick, id] {
      if (onClick) onClick(id);
    });
    if (static_cast<int>(i) == popup.DefaultIndex) menu.setDefaultAction(action);
  }
}

TOXNTreeCommandsView::TOXNTreeCommandsView(TOXNStringTree& tree)
    : FTree(tree), FCommands(tree.Core()), FHistory(&tree.Core()), FPopupMenu(new QMenu) {
  // The earlier focus handler is kept and called from FocusChanged; the destructor puts it back.
  FPreviousFocusChange = tree.Core().OnFocusChange;
  tree.Core().OnFocusChange = [this](TOXNTreeNode* node) { FocusChanged(node); };
  // A node already focused when the view is built starts the history.
  if (TOXNTreeNode* focused = tree.Core().Focused()) FHistory.AddNode(focused);
  // A node leaving the tree leaves the history (its hook) and the view's own pointers.
  tree.Core().OnNodeFree = [this, history = tree.Core().OnNodeFree](TOXNTreeNode& node) {
    if (history) history(node);
    if (FPopupNode == &node) FPopupNode = nullptr;
    if (FDragged == &node) FDragged = nullptr;
    if (FPressed == &node) FPressed = nullptr;
  };
  // The tree's own events give focus and key handling, the viewport's give mouse, drag, drop and
  // context menu events.
  tree.installEventFilter(this);
  tree.viewport()->installEventFilter(this);
  tree.viewport()->setAcceptDrops(true);
  // The program's error box (installed by the program; tests install their own).
  FCommands.OnError = [](const std::string& text, const std::string& caption) {
    WSUserInterface().ShowErrorBox(text, caption);
  };
}

TOXNTreeCommandsView::~TOXNTreeCommandsView() {
  FTree.Core().OnFocusChange = FPreviousFocusChange;
  FTree.Core().OnNodeFree = nullptr;
  FTree.removeEventFilter(this);
  FTree.viewport()->removeEventFilter(this);
}

void TOXNTreeCommandsView::FocusChanged(TOXNTreeNode* node) {
  // The history records the move first, then the earlier handler runs, then the actions and print
  // state are updated.
  FHistory.FocusChanged(node, FList);
  if (FPreviousFocusChange) FPreviousFocusChange(node);
  UpdateActions();
  FCommands.PrintingStateChanged();
}

void TOXNTreeCommandsView::SetDetailList(OXNNodeList* list) {
  FCommands.SetDetailList(list);
  // The focus query is offered only while a detail list is bound.
  if (list != nullptr)
    FCommands.TreeHasFocus = [this] { return FTree.hasFocus(); };
  else
    FCommands.TreeHasFocus = nullptr;
}

void TOXNTreeCommandsView::UpdateActions() {
  if (FGoBackward) FGoBackward->setEnabled(FHistory.HasBackwardHistory());
  if (FGoForward) FGoForward->setEnabled(FHistory.HasForwardHistory());
  if (FGoUp) FGoUp->setEnabled(FCommands.CanGoUp());
}

void TOXNTreeCommandsView::SetNavigationActions(QAction* goBackward, QAction* goForward, QAction* goUp) {
  // Connections from replaced actions to this view are removed, so an old action no longer
  // triggers navigation.
  for (QAction* old : {FGoBackward, FGoForward, FGoUp})
    if (old) QObject::disconnect(old, &QAction::triggered, this, nullptr);
  FGoBackward = goBackward;
  FGoForward = goForward;
  FGoUp = goUp;
  if (FGoBackward) QObject::connect(FGoBackward, &QAction::triggered, this, [this] { OnGoBackward(); });
  if (FGoForward) QObject::connect(FGoForward, &QAction::triggered, this, [this] { OnGoForward(); });
  if (FGoUp) QObject::connect(FGoUp, &QAction::triggered, this, [this] { OnGoUp(); });
  UpdateActions();
}

void TOXNTreeCommandsView::SetPrintActions(QAction* print, QAction* printPreview) {
  for (QAction* old : {FPrint, FPrintPreview})
    if (old) QObject::disconnect(old, &QAction::triggered, this, nullptr);
  FPrint = print;
  FPrintPreview = printPreview;
  if (FPrint) QObject::connect(FPrint, &QAction::triggered, this, [this] { FCommands.OnPrintAction(); });
  if (FPrintPreview)
    QObject::connect(FPrintPreview, &QAction::triggered, this, [this] { FCommands.OnPrintPreviewAction(); });
}

void TOXNTreeCommandsView::OnGoBackward() {
  FHistory.OnGoBackward(FList);
  UpdateActions();
}

void TOXNTreeCommandsView::OnGoForward() {
  FHistory.OnGoForward(FList);
  UpdateActions();
}

void TOXNTreeCommandsView::OnGoUp() { FTree.Core().ClickOnParent(); }

QMenu* TOXNTreeCommandsView::PopupAt(const QPoint& pos) {
  const QModelIndex index = FTree.indexAt(pos);
  if (!index.isValid()) return nullptr;
  TOXNTreeNode& node = FTree.Model().NodeOf(index);
  // The node is remembered so a menu click acts on the node that was right-clicked even if focus
  // moves; OnNodeFree clears it if the node is freed meanwhile.
  FPopupNode = &node;
  const TOXNPopupSpec popup = FCommands.TreePopup(node, false);
  // Answers null when the click missed every node or the popup has no items.
  if (!popup.HasItems()) return nullptr;
  FillPopupMenu(*FPopupMenu, popup, [this](int id) {
    if (FPopupNode != nullptr) FCommands.TreeMenuItemClick(*FPopupNode, id);
  }, PopupIcon);
  return FPopupMenu.get();
}

TOXNTreeNode* TOXNTreeCommandsView::NodeAt(const QPoint& pos) const {
  const QModelIndex index = FTree.indexAt(pos);
  return index.isValid() ? &FTree.Model().NodeOf(index) : nullptr;
}

Qt::DropAction TOXNTreeCommandsView::DropActionAt(const QPoint& pos, Qt::KeyboardModifiers mods) const {
  TOXNTreeNode* target = NodeAt(pos);
  if (FDragged == nullptr || target == nullptr || !TOXNDropPolicy::CanDrop(*FDragged, *target))
    return Qt::IgnoreAction;
  // Only moves are offered: Shift and Ctrl choose the effect, and any effect other than Move
  // refuses the drop.
  const TOXNDropEffect effect = TOXNDropPolicy::Effect(*FDragged->Template, mods.testFlag(Qt::ShiftModifier),
                                                       mods.testFlag(Qt::ControlModifier));
  return effect == TOXNDropEffect::Move ? Qt::MoveAction : Qt::IgnoreAction;
}

bool TOXNTreeCommandsView::DropAt(const QPoint& pos, Qt::KeyboardModifiers mods) {
  TOXNTreeNode* target = NodeAt(pos);
  if (target == nullptr || DropActionAt(pos, mods) != Qt::MoveAction) return false;
  TOXNTreeNode* dragged = FDragged;
  // FDragged is cleared before Drop moves the nodes.
  FDragged = nullptr;
  return TOXNDropPolicy::Drop(FTree.Core(), *dragged, *target, TOXNDropEffect::Move);
}

void TOXNTreeCommandsView::StartDrag() {
  // The pressed node becomes the dragged one while exec blocks until the drag ends; the empty
  // payload only marks the drag as this view's, since the node itself comes from FDragged.
  FDragged = FPressed;
  FPressed = nullptr;
  auto* drag = new QDrag(&FTree);
  auto* data = new QMimeData;
  data->setData(kDragFormat, QByteArray());
  drag->setMimeData(data);
  drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
  FDragged = nullptr;
}

bool TOXNTreeCommandsView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FTree.viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only a left press on a draggable node arms a drag; the press position is kept for the
        // distance check.
        TOXNTreeNode* node = mouse->button() == Qt::LeftButton ? NodeAt(mouse->position().toPoint()) : nullptr;
        FPressed = node != nullptr && TOXNDropPolicy::CanDrag(*node) ? node : nullptr;
        FPressPos = mouse->position().toPoint();
        return false;
      }
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A drag starts once the left button is held and the Manhattan distance from the press
        // reaches startDragDistance; with a distance of 10, a move of (3, 4) gives 7 and starts
        // nothing.
        if (FPressed == nullptr || !mouse->buttons().testFlag(Qt::LeftButton) ||
            (mouse->position().toPoint() - FPressPos).manhattanLength() < QApplication::startDragDistance())
          return false;
        UIBridge::Guarded(&FTree, [this] { StartDrag(); });
        // Consuming the move keeps the view from treating it as a selection drag.
        return true;
      }
      case QEvent::MouseButtonRelease:
        FPressed = nullptr;
        return false;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Drags without this view's format come from elsewhere and are left to the view.
        if (!drag->mimeData()->hasFormat(kDragFormat)) return false;
        const Qt::DropAction action = DropActionAt(drag->position().toPoint(), drag->modifiers());
        if (action == Qt::IgnoreAction) {
          drag->ignore();
        } else {
          drag->setDropAction(action);
          drag->accept();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData()->hasFormat(kDragFormat)) return false;
        UIBridge::Guarded(&FTree, [&] { DropAt(drop->position().toPoint(), drop->modifiers()); });
        // The source does nothing itself: the drop moved the nodes.
        drop->setDropAction(Qt::IgnoreAction);
        drop->accept();
        return true;
      }
      default:
        break;
    }
  }
  // The event is consumed only when a menu was shown; otherwise it goes on to the view.
  if (watched == FTree.viewport() && event->type() == QEvent::ContextMenu) {
    auto* menuEvent = static_cast<QContextMenuEvent*>(event);
    bool shown = false;
    UIBridge::Guarded(&FTree, [&] {
      if (QMenu* menu = PopupAt(menuEvent->pos())) {
        shown = true;
        menu->exec(menuEvent->globalPos());
      }
    });
    return shown;
  }
  if (watched == &FTree && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // Focus changes refresh the printing state, and the events go on to the tree.
    FCommands.PrintingStateChanged();
    return false;
  }
  if (watched == &FTree && event->type() == QEvent::KeyPress) {
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    TOXNKey key = TOXNKey::Other;
    // Only these keys are decided here; every other key goes straight to the tree.
    switch (keyEvent->key()) {
      case Qt::Key_Return: case Qt::Key_Enter: key = TOXNKey::Enter; break;
      case Qt::Key_Left: key = TOXNKey::Left; break;
      case Qt::Key_Right: key = TOXNKey::Right; break;
      case Qt::Key_Insert: key = TOXNKey::Insert; break;
      case Qt::Key_Delete: key = TOXNKey::Delete; break;
      default: return false;
    }
    const Qt::KeyboardModifiers mods = keyEvent->modifiers();
    const TOXNKeyDecision decision =
        DecideKey(false, key, mods.testFlag(Qt::ControlModifier), mods.testFlag(Qt::AltModifier), false);
    TOXNTreeNode* focused = FTree.Core().Focused();
    switch (decision.Action) {
      case TOXNKeyAction::GoBack: OnGoBackward(); break;
      case TOXNKeyAction::GoForward: OnGoForward(); break;
      case TOXNKeyAction::EditFocused: if (focused) FCommands.ActionEditNode(*focused, false); break;
      case TOXNKeyAction::InsertNew: if (focused) FCommands.ActionInsertNewNode(*focused, false, nullptr); break;
      case TOXNKeyAction::DeleteFocused: if (focused) FCommands.ActionDeleteNode(*focused); break;
      default: break;
    }
    // A key the decision did not consume is also handled by the tree.
    return decision.Consumed;
  }
  return false;
}

}  // namespace kv::explorer
