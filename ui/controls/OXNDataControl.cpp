// The shared behaviour of the data-aware controls (OXNDataControl.h).
#include "controls/OXNDataControl.h"

#include "core/Exceptions.h"

namespace kv {

// When the member tests for a property name and none is set, nothing loads. Otherwise the loading
// bracket stays open for all of LoadValue, so the change events that filling the widget raises
// write nothing back to the node.
void TOXNDataControlBase::RunLoad() {
  if (!HasPropName()) return;
  OXNDataLink& link = DataLinkBase();
  TDataLinkLoading loading(link);
  LoadValue();
}

// Answers false without calling StoreValue when the link cannot update or the property is unnamed.
// Otherwise the updating bracket covers both StoreValue and After, so the node set does not reload
// this control while either of them writes.
bool TOXNDataControlBase::RunStore(const std::function<void()>& after) {
  OXNDataLink& link = DataLinkBase();
  if (!link.CanUpdate() || !HasPropName()) return false;
  {
    TDataLinkUpdating updating(link);
    StoreValue();
    if (after) after();
  }
  return true;
}

void TOXNDataControlBase::SaveAndCloseEditor() {
  // Climbs from the control through its parents to the first window. That window must be a node
  // editor or the cast exception is raised. With no window on the way, the loop ends and nothing
  // happens.
  for (QWidget* w = FSelf; w != nullptr; w = w->parentWidget()) {
    if (!w->isWindow()) continue;
    auto* editor = dynamic_cast<IOXNEditorWindow*>(w);
    if (editor == nullptr) throw Exception("Invalid class typecast");
    editor->SaveAndClose();
    return;
  }
}

bool TOXNDataControlBase::ReturnAsTab(QKeyEvent* event, bool returnIsTab) {
  if (!returnIsTab || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)) return false;
  UIBridge::MoveFocus(FSelf, 1, true);
  return true;
}

// The rules are tried in a fixed order, and the first match uses the key. Enter with CloseOnReturn
// wins over ReturnIsTab. The arrow rules apply only without Shift, Ctrl or Alt. For example, with
// the text "abc" and the caret at 3 with no selection, Right moves the focus on. An Up or Down
// count of 0 leaves the key to the widget. "+" is eaten whatever the modifiers.
bool TOXNDataControlBase::HandleEditKeys(QKeyEvent* event, const TOXNKeyOptions& o, const TCaret& caret) {
  const int key = event->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (enter && o.CloseOnReturn) {
    SaveAndCloseEditor();
    return true;
  }
  if (enter && o.ReturnIsTab) {
    UIBridge::MoveFocus(FSelf, o.TabOnReturnCount, true);
    return true;
  }
  const bool plain = !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
  if (plain && key == Qt::Key_Right && o.TabOnRight && caret.Position == caret.Length && !caret.HasSelection) {
    UIBridge::MoveFocus(FSelf, 1, true);
    return true;
  }
  if (plain && key == Qt::Key_Left && o.TabOnLeft && caret.Position == 0 && !caret.HasSelection) {
    UIBridge::MoveFocus(FSelf, 1, false);
    return true;
  }
  if (plain && key == Qt::Key_Up && o.TabOnUp && o.TabOnUpCount != 0) {
    UIBridge::MoveFocus(FSelf, o.TabOnUpCount, false);
    return true;
  }
  if (plain && key == Qt::Key_Down && o.TabOnDown && o.TabOnDownCount != 0) {
    UIBridge::MoveFocus(FSelf, o.TabOnDownCount, true);
    return true;
  }
  if (o.EatAddChar && event->text() == "+") return true;
  return false;
}

}  // namespace kv
