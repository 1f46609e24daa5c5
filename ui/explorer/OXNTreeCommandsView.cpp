// The tree view's commands on the widget (OXNTreeCommandsView.h).
#include "explorer/OXNTreeCommandsView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>

#include "bridge/QtBridge.h"
#include "explorer/OXNStringTree.h"

namespace kv::explorer {

void FillPopupMenu(QMenu& menu, const TOXNPopupSpec& popup, const std::function<void(int menuID)>& onClick,
                   const std::function<QIcon(const TOXNPopupItem& item)>& icon) {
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
    QObject::connect(action, &QAction::triggered, &menu, [onClick, id] {
      if (onClick) onClick(id);
    });
    if (static_cast<int>(i) == popup.DefaultIndex) menu.setDefaultAction(action);
  }
}

TOXNTreeCommandsView::TOXNTreeCommandsView(TOXNStringTree& tree)
    : QObject(&tree), FTree(tree), FCommands(tree.Core()), FHistory(&tree.Core()), FPopupMenu(new QMenu) {
  FPreviousFocusChange = tree.Core().OnFocusChange;
  tree.Core().OnFocusChange = [this](TOXNTreeNode* node) { FocusChanged(node); };
  if (TOXNTreeNode* focused = tree.Core().Focused()) FHistory.AddNode(focused);
  tree.installEventFilter(this);
  tree.viewport()->installEventFilter(this);
  FCommands.OnError = [this](const std::string& text, const std::string& caption) {
    QMessageBox::critical(&FTree, UIBridge::Q(caption), UIBridge::Q(text));
  };
}

TOXNTreeCommandsView::~TOXNTreeCommandsView() {
  FTree.Core().OnFocusChange = FPreviousFocusChange;
  FTree.removeEventFilter(this);
  FTree.viewport()->removeEventFilter(this);
}

void TOXNTreeCommandsView::FocusChanged(TOXNTreeNode* node) {
  FHistory.FocusChanged(node, FList);
  if (FPreviousFocusChange) FPreviousFocusChange(node);
  UpdateActions();
}

void TOXNTreeCommandsView::UpdateActions() {
  if (FGoBackward) FGoBackward->setEnabled(FHistory.HasBackwardHistory());
  if (FGoForward) FGoForward->setEnabled(FHistory.HasForwardHistory());
  if (FGoUp) FGoUp->setEnabled(FCommands.CanGoUp());
}

void TOXNTreeCommandsView::SetNavigationActions(QAction* goBackward, QAction* goForward, QAction* goUp) {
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
  FPopupNode = &node;
  const TOXNPopupSpec popup = FCommands.TreePopup(node, false);
  if (!popup.HasItems()) return nullptr;
  FillPopupMenu(*FPopupMenu, popup, [this](int id) {
    if (FPopupNode != nullptr) FCommands.TreeMenuItemClick(*FPopupNode, id);
  }, PopupIcon);
  return FPopupMenu.get();
}

bool TOXNTreeCommandsView::eventFilter(QObject* watched, QEvent* event) {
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
  if (watched == &FTree && event->type() == QEvent::KeyPress) {
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    TOXNKey key = TOXNKey::Other;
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
    return decision.Consumed;
  }
  return false;
}

}  // namespace kv::explorer
