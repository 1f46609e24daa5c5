// AutoComplete, the edit hook over a QLineEdit.
#include "controls/AutoCompleteEdit.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QObject>

#include <algorithm>

namespace kv {

// Watches the edit's events and hands them to the logic; the edit processes each key itself afterwards
// (unless the logic used it up), and the completion runs from a queued call after that.
class TVXACCustomEditControl::TEventFilter : public QObject {
 public:
  explicit TEventFilter(TVXACCustomEditControl& hook) : FHook(hook) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != FHook.FControl.data() || !FHook.Control()) return false;
    // Qt calls the filter from its event loop: no exception may leave it.
    try {
      switch (event->type()) {
        case QEvent::FocusIn:
          FHook.FocusReceived();
          break;
        case QEvent::FocusOut:
          FHook.FocusLost();
          break;
        case QEvent::KeyPress: {
          const auto* key = static_cast<QKeyEvent*>(event);
          return FHook.KeyPressed(Translate(*key), key->modifiers().testFlag(Qt::ControlModifier));
        }
        default:
          break;
      }
    } catch (const std::exception&) {
      // The dictionary is the program's own memory; a failure there leaves the edit working as usual.
    }
    return false;
  }

 private:
  static TVXACKey Translate(const QKeyEvent& key) {
    switch (key.key()) {
      case Qt::Key_Up: return TVXACKey::Up;
      case Qt::Key_Down: return TVXACKey::Down;
      case Qt::Key_Delete: return TVXACKey::Delete;
      case Qt::Key_Backspace: return TVXACKey::Backspace;
      case Qt::Key_Tab: case Qt::Key_Backtab: return TVXACKey::Tab;
      case Qt::Key_Return: case Qt::Key_Enter: return TVXACKey::Enter;
      case Qt::Key_Escape: return TVXACKey::Escape;
      default: break;
    }
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint() ? TVXACKey::Character : TVXACKey::Other;
  }

  TVXACCustomEditControl& FHook;
};

TVXACCustomEditControl::TVXACCustomEditControl(QLineEdit* control, std::string_view dataSetName,
                                               TAutoComplete* source)
    : TVXACControl(source ? source->GetDataSet(dataSetName) : nullptr),
      FControl(control),
      FFilter(std::make_unique<TEventFilter>(*this)) {
  HookWnd();
}

QLineEdit* TVXACCustomEditControl::Control() const { return qobject_cast<QLineEdit*>(FControl.data()); }

TVXACCustomEditControl::~TVXACCustomEditControl() {
  UnHookWnd();
  delete FPopupWindow.data();
}

void TVXACCustomEditControl::HookWnd() {
  if (FHooked || !FControl) return;
  FControl->installEventFilter(FFilter.get());
  FHooked = true;
}

void TVXACCustomEditControl::UnHookWnd() {
  if (FHooked && FControl) FControl->removeEventFilter(FFilter.get());
  FHooked = false;
}

std::string TVXACCustomEditControl::GetText() const {
  const QLineEdit* edit = Control();
  return edit ? edit->text().toStdString() : std::string();
}

void TVXACCustomEditControl::SetText(const std::string& text) {
  QLineEdit* edit = Control();
  if (!edit) return;
  edit->setText(QString::fromStdString(text));
  edit->setModified(true);
}

int TVXACCustomEditControl::GetSelStart() const {
  const QLineEdit* edit = Control();
  if (!edit) return 0;
  return edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
}

int TVXACCustomEditControl::GetSelLength() const {
  const QLineEdit* edit = Control();
  return edit ? static_cast<int>(edit->selectedText().size()) : 0;
}

void TVXACCustomEditControl::SetSelection(int start, int length) {
  QLineEdit* edit = Control();
  if (!edit) return;
  if (length > 0)
    edit->setSelection(start, length);
  else
    edit->setCursorPosition(start);
}

void TVXACCustomEditControl::FocusControl() {
  if (QLineEdit* edit = Control()) edit->setFocus();
}

void TVXACCustomEditControl::PostCompletion(bool afterBackspace, int selLength) {
  // Queued behind the key being processed; dropped when the hook goes first.
  QMetaObject::invokeMethod(
      FFilter.get(),
      [this, afterBackspace, selLength] {
        try {
          CompletionMessage(afterBackspace, selLength);
        } catch (const std::exception&) {
          // As in the event filter: nothing may leave Qt's event loop.
        }
      },
      Qt::QueuedConnection);
}

bool TVXACCustomEditControl::PopupExists() const { return !FPopupWindow.isNull(); }

bool TVXACCustomEditControl::PopupVisible() const { return FPopupWindow && FPopupWindow->isVisible(); }

void TVXACCustomEditControl::ShowPopup(const std::vector<std::string>& items) {
  QLineEdit* edit = Control();
  if (!edit) return;
  QWidget* form = edit->window();
  if (!FPopupWindow) {
    // A child of the window that holds the edit, laid over the window's other controls; it never takes
    // the focus from the edit.
    FPopupWindow = new QListWidget(form);
    FPopupWindow->setFocusPolicy(Qt::NoFocus);
    FPopupWindow->setFrameShape(QFrame::Box);
    FPopupWindow->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QObject::connect(FPopupWindow, &QListWidget::itemClicked, FFilter.get(), [this](QListWidgetItem* item) {
      try {
        PopupClicked(FPopupWindow->row(item));
      } catch (const std::exception&) {
        // As in the event filter.
      }
    });
  }
  FPopupWindow->clear();
  for (const std::string& item : items) FPopupWindow->addItem(QString::fromStdString(item));
  FPopupWindow->setCurrentRow(0);
  const int rows = std::min(static_cast<int>(items.size()), DropDownRows);
  const int rowHeight = std::max(QFontMetrics(FPopupWindow->font()).boundingRect("Wg").height(),
                                 FPopupWindow->sizeHintForRow(0));
  const QPoint at = edit->mapTo(form, QPoint(0, edit->height() + 2));
  FPopupWindow->setGeometry(at.x(), at.y(), edit->width(), rowHeight * rows + 3 + 2 * FPopupWindow->frameWidth());
  FPopupWindow->raise();
  FPopupWindow->show();
}

void TVXACCustomEditControl::HidePopup() {
  if (FPopupWindow) FPopupWindow->hide();
}

int TVXACCustomEditControl::PopupCount() const { return FPopupWindow ? FPopupWindow->count() : 0; }

int TVXACCustomEditControl::PopupItemIndex() const { return FPopupWindow ? FPopupWindow->currentRow() : -1; }

void TVXACCustomEditControl::SetPopupItemIndex(int index) {
  if (FPopupWindow) FPopupWindow->setCurrentRow(index);
}

std::string TVXACCustomEditControl::PopupItem(int index) const {
  const QListWidgetItem* item = FPopupWindow ? FPopupWindow->item(index) : nullptr;
  return item ? item->text().toStdString() : std::string();
}

}  // namespace kv
