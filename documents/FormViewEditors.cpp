// The in-place editors: Tab and keys for the view, the text editor's filter.
#include "documents/FormViewEditors.h"

#include <QAbstractItemView>
#include <QAction>
#include <QBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

#include "core/DateUtils.h"
#include "core/Text.h"

namespace kv {

// Only key presses are looked at. Tab and Backtab are consumed even when OnTab is unset, so Tab
// never moves the focus out of an editor. The direction is backwards for Backtab, which is how Qt
// delivers Shift+Tab, or whenever Shift is held. Any other key is consumed only when OnKeyDown
// exists and returns true. Otherwise false lets the control's own event() run.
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

// The text goes by reference into the core evaluation, which may rewrite it. The editor is reset
// only when the text actually changed, because setText also clears undo and moves the cursor. An
// exception from the evaluation leaves the editor's text untouched.
double TOXNFormEdit::EvalFloatValue() {
  std::string typed = text().toStdString();
  const std::string before = typed;
  const double value = kv::EvalFloatValue(Settings, typed);
  if (typed != before) setText(QString::fromStdString(typed));
  return value;
}

// This works like EvalFloatValue: the text is written back only if the core evaluation rewrote it.
int32_t TOXNFormEdit::EvalIntValue() {
  std::string typed = text().toStdString();
  const std::string before = typed;
  const int32_t value = kv::EvalIntValue(Settings, typed);
  if (typed != before) setText(QString::fromStdString(typed));
  return value;
}

// Only printable text typed without Ctrl is filtered. Each code point is checked against the
// editor's current whole text, not against the text with the earlier characters of the same event
// added. The first rejected character swallows the entire event, so none of its text is inserted.
// Keys with no printable text, such as arrows or Backspace, and Ctrl combinations go straight to
// QLineEdit.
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

TOXNFormDateEdit::TOXNFormDateEdit(QWidget* parent) : TFormEditor(parent) {
  // The trailing down-arrow action opens the same calendar as Alt+Down.
  QAction* button = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  QObject::connect(button, &QAction::triggered, this, [this] { ShowCalendar(); });
}

void TOXNFormDateEdit::keyPressEvent(QKeyEvent* event) {
  // Alt+Down opens the calendar; every other key takes QLineEdit's normal path, with Tab already
  // taken by event().
  if (event->key() == Qt::Key_Down && event->modifiers().testFlag(Qt::AltModifier)) {
    ShowCalendar();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TOXNFormDateEdit::ShowCalendar() {
  // The popup and calendar are built once, on first use, and reused. A Qt::Popup frame closes
  // itself on a click outside it.
  if (!FPopup) {
    FPopup = new QFrame(this, Qt::Popup);
    FPopup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(FPopup);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto* years = new QHBoxLayout;
    auto* prevYear = new QToolButton(FPopup);
    auto* nextYear = new QToolButton(FPopup);
    prevYear->setText(QStringLiteral("«"));
    nextYear->setText(QStringLiteral("»"));
    prevYear->setToolTip(QStringLiteral("Poprzedni rok"));
    nextYear->setToolTip(QStringLiteral("Następny rok"));
    years->addWidget(prevYear);
    years->addStretch();
    years->addWidget(nextYear);
    layout->addLayout(years);
    FCalendar = new QCalendarWidget(FPopup);
    FCalendar->setGridVisible(true);
    FCalendar->setLocale(QLocale(QLocale::Polish, QLocale::Poland));  // Polish month and day names, Monday first
    // These look-ups use Qt's internal object names for the month arrows; if they are not found,
    // the arrows keep their default tooltips.
    if (auto* prev = FCalendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth")))
      prev->setToolTip(QStringLiteral("Poprzedni miesiąc"));
    if (auto* next = FCalendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth")))
      next->setToolTip(QStringLiteral("Następny miesiąc"));
    layout->addWidget(FCalendar);
    QObject::connect(prevYear, &QToolButton::clicked, FCalendar, [this] {
      FCalendar->setCurrentPage(FCalendar->yearShown() - 1, FCalendar->monthShown());
    });
    QObject::connect(nextYear, &QToolButton::clicked, FCalendar, [this] {
      FCalendar->setCurrentPage(FCalendar->yearShown() + 1, FCalendar->monthShown());
    });
    // Both a single click and activation, by Enter or double click, pick the date.
    QObject::connect(FCalendar, &QCalendarWidget::clicked, this, [this](QDate date) { PickDate(date); });
    QObject::connect(FCalendar, &QCalendarWidget::activated, this, [this](QDate date) { PickDate(date); });
  }
  QDate shown = QDate::currentDate();
  // The editor opens on the date in the program's format; what the user typed may be day-month-year.
  std::optional<TDateTime> typed = ReadTypedDate(text().toStdString(), DayMonthYear);
  // The text is read first in the editor's own format. If that fails, and that format is
  // day-month-year, it is read again in the program's format.
  if (!typed && DayMonthYear) typed = ReadTypedDate(text().toStdString(), false);
  if (typed) {
    int year = 0, month = 0, day = 0;
    DecodeDate(*typed, year, month, day);
    // A decoded year of 0 or less keeps today as the shown date.
    if (year > 0) shown = QDate(year, month, day);
  }
  FCalendar->setSelectedDate(shown);
  // The page is moved as well, so the month of the selected date is the one displayed.
  FCalendar->setCurrentPage(shown.year(), shown.month());
  FPopup->adjustSize();
  // The popup is placed under the editor's bottom-left corner, in screen coordinates.
  FPopup->move(mapToGlobal(QPoint(0, height())));
  FPopup->show();
  FCalendar->setFocus();
}

void TOXNFormDateEdit::PickDate(QDate date) {
  if (FPopup) FPopup->hide();
  if (!date.isValid()) return;
  // The picked date is written in the editor's format, so a later commit parses it like typed
  // text.
  setText(QString::fromStdString(TypedDateText(EncodeDate(date.year(), date.month(), date.day()), DayMonthYear)));
  // setText clears QLineEdit's modified flag, so it is set again for the commit to see the change.
  setModified(true);
  setFocus();
}

void TOXNFormComboBox::SetDroppedWidth(int width) {
  FDroppedWidth = width;
  // A negative width leaves the list without a minimum, while DroppedWidth still returns the value
  // as given.
  view()->setMinimumWidth(std::max(0, width));
}

// The ellipsis drawn as the button's icon: a line edit's action shows an icon only, and a text handed to
// addAction would be read as an icon file name.
static QIcon EllipsisIcon(const QWidget& editor) {
  // The glyph is painted once, in the palette's button-text colour of the time the editor is
  // built.
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setPen(editor.palette().color(QPalette::ButtonText));
  painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("…"));
  return QIcon(picture);
}

TOXNFormEditBtn::TOXNFormEditBtn(QWidget* parent) : TFormEditor(parent) {
  QAction* button = addAction(EllipsisIcon(*this), QLineEdit::TrailingPosition);
  // The object name lets other code find the action.
  button->setObjectName(QStringLiteral("EllipsisButton"));
  QObject::connect(button, &QAction::triggered, this, [this] {
    if (OnButtonClick) OnButtonClick();
  });
}

}  // namespace kv
