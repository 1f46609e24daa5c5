// The in-place editors: Tab and keys for the view, the text editor's filter.
#include "documents/FormViewEditors.h"

#include <QAction>

#include "core/Text.h"

namespace kv {

bool TEditorEvents::Handle(QEvent* event) const {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
    if (OnTab) OnTab(key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier));
    return true;
  }
  return OnKeyDown && OnKeyDown(key->key(), key->modifiers());
}

TOXNFormEdit::TOXNFormEdit(QWidget* parent) : TFormEditor(parent) {}

double TOXNFormEdit::EvalFloatValue() {
  std::string typed = text().toStdString();
  const std::string before = typed;
  const double value = kv::EvalFloatValue(Settings, typed);
  if (typed != before) setText(QString::fromStdString(typed));
  return value;
}

int32_t TOXNFormEdit::EvalIntValue() {
  std::string typed = text().toStdString();
  const std::string before = typed;
  const int32_t value = kv::EvalIntValue(Settings, typed);
  if (typed != before) setText(QString::fromStdString(typed));
  return value;
}

void TOXNFormEdit::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  const bool character = !typed.isEmpty() && typed[0].isPrint() && !event->modifiers().testFlag(Qt::ControlModifier);
  if (character) {
    for (char32_t c : typed.toUcs4()) {
      if (!AcceptsChar(Settings, text().toStdString(), c)) {
        event->accept();
        return;
      }
    }
  }
  QLineEdit::keyPressEvent(event);
}

TOXNFormEditBtn::TOXNFormEditBtn(QWidget* parent) : TFormEditor(parent) {
  QAction* button = addAction(QStringLiteral("…"), QLineEdit::TrailingPosition);
  QObject::connect(button, &QAction::triggered, this, [this] {
    if (OnButtonClick) OnButtonClick();
  });
}

}  // namespace kv
