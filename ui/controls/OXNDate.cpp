// The date controls (OXNDate.h).
#include "controls/OXNDate.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cmath>

#include "core/Formats.h"
#include "dbforms/InfoFrm.h"
#include "engine/OXNObject.h"

namespace kv {

using UIBridge::Q;
using UIBridge::S;

namespace {

// Day 0 of the TDateTime numbers that the conversions below count from.
const QDate kEpoch(1899, 12, 30);

}  // namespace

// The floor drops the time of day and rounds negative values down. For example, 1.75 gives 1,
// which is 1899-12-31, and -0.5 gives -1, which is 1899-12-29.
QDate QDateOf(TDateTime value) { return kEpoch.addDays(static_cast<qint64>(std::floor(value))); }
// Whole days only, with no time-of-day fraction.
TDateTime DateTimeOfQ(const QDate& date) { return static_cast<double>(kEpoch.daysTo(date)); }

// ---- TKVCalendar ----------------------------------------------------------------------------------------

TKVCalendar::TKVCalendar(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* bar = new QHBoxLayout;
  struct TNav {
    const char* Text;
    const char* Hint;
    int Months;
  };
  // Each button steps the shown page by the given number of months. The order sets the
  // NavigationButton indices 0 to 3.
  static const TNav kNav[] = {{"«", "Poprzedni rok", -12},
                              {"‹", "Poprzedni miesiąc", -1},
                              {"›", "Następny miesiąc", 1},
                              {"»", "Następny rok", 12}};
  FCalendar = new QCalendarWidget(this);
  // Qt's own navigation bar is hidden, and the bar built here takes its place.
  FCalendar->setNavigationBarVisible(false);
  FCalendar->setLocale(QLocale(QLocale::Polish, QLocale::Poland));
  FCalendar->setFirstDayOfWeek(Qt::Monday);
  FCalendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  FTitle = new QLabel(this);
  FTitle->setAlignment(Qt::AlignCenter);
  for (int i = 0; i < 4; ++i) {
    FButtons[i] = new QToolButton(this);
    FButtons[i]->setText(QString::fromUtf8(kNav[i].Text));
    FButtons[i]->setToolTip(QString::fromUtf8(kNav[i].Hint));
    FButtons[i]->setAutoRaise(true);
    const int months = kNav[i].Months;
    QObject::connect(FButtons[i], &QToolButton::clicked, this, [this, months] {
      // Steps from the first day of the shown month, so adding months never lands on a day the
      // target month lacks. For example, with March 2024 shown, "«" shows March 2023.
      const QDate shown(FCalendar->yearShown(), FCalendar->monthShown(), 1);
      const QDate to = shown.addMonths(months);
      FCalendar->setCurrentPage(to.year(), to.month());
    });
    // The title goes between the second and third buttons with stretch 1, giving « ‹ title › ».
    if (i == 2) bar->addWidget(FTitle, 1);
    bar->addWidget(FButtons[i]);
  }
  layout->addLayout(bar);
  layout->addWidget(FCalendar);
  // The title follows every page change, whether it comes from these buttons or from
  // SetSelectedDate.
  QObject::connect(FCalendar, &QCalendarWidget::currentPageChanged, this, [this] { UpdateTitle(); });
  UpdateTitle();
}

void TKVCalendar::SetSelectedDate(const QDate& date) {
  FCalendar->setSelectedDate(date);
  // Turns to the date's month so that the selected day is visible.
  FCalendar->setCurrentPage(date.year(), date.month());
}

void TKVCalendar::UpdateTitle() {
  const QLocale pl(QLocale::Polish, QLocale::Poland);
  FTitle->setText(pl.standaloneMonthName(FCalendar->monthShown()) + " " + QString::number(FCalendar->yearShown()));
}

// ---- TOXNDateEdit ---------------------------------------------------------------------------------------

TOXNDateEdit::TOXNDateEdit(QWidget* parent) : TOXNLineEditBase(parent) {
  // The validator only limits the text to ten digits and hyphens. Changed and focusOutEvent decide
  // whether the text is a real date.
  setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9-]{0,10}"), this));
  setPlaceholderText("rrrr-mm-dd");
  FButton = new QToolButton(this);
  FButton->setText("▾");
  FButton->setFocusPolicy(Qt::NoFocus);
  FButton->setCursor(Qt::ArrowCursor);
  // The right margin keeps the text clear of the button that resizeEvent places in the last 19
  // pixels.
  setTextMargins(0, 0, 18, 0);
  FPopup = new TKVCalendar(this);
  // As a popup, the calendar closes when the user clicks outside it.
  FPopup->setWindowFlags(Qt::Popup);
  QObject::connect(FButton, &QToolButton::clicked, this, [this] { Entry([this] { DropDown(); }); });
  // Picking a day hides the calendar, then sets the date, which stores through Changed.
  QObject::connect(FPopup->Calendar(), &QCalendarWidget::clicked, this, [this](const QDate& date) {
    Entry([this, date] {
      FPopup->hide();
      SetDate(DateTimeOfQ(date));
    });
  });
}

void TOXNDateEdit::resizeEvent(QResizeEvent* event) {
  TOXNLineEditBase::resizeEvent(event);
  FButton->setGeometry(width() - 19, 1, 18, height() - 2);
}

void TOXNDateEdit::DropDown() {
  if (isReadOnly()) return;
  // An empty date (0 or less) opens the calendar on today.
  FPopup->SetSelectedDate(FDate > 0 ? QDateOf(FDate) : QDate::currentDate());
  FPopup->adjustSize();
  FPopup->move(mapToGlobal(QPoint(0, height())));
  FPopup->show();
}

void TOXNDateEdit::SetDate(TDateTime value) {
  FDate = std::floor(value);
  // FFormatting makes Changed skip parsing the text, so FDate set here is kept. Changed is then
  // called directly to store it.
  FFormatting = true;
  setText(FDate > 0 ? Q(DateToStr(FDate)) : QString());
  FFormatting = false;
  Changed();
}

// Loads only when the link exists and can update. No property-name test is made, since HasPropName
// always answers true here.
void TOXNDateEdit::Reload() {
  if (!HasDataLink() || !DataLink().CanUpdate()) return;
  RunLoad();
}

void TOXNDateEdit::LoadValue() {
  if (OXNObject* o = Object()) SetDate(o->GetDate(Prop()));
}

void TOXNDateEdit::Changed() {
  if (!FFormatting) {
    // The text typed so far: a whole date or nothing changes the date; a date only begun changes nothing.
    const std::string typed = S(text());
    // An empty text stores date 0. Exactly ten characters must parse as a date, or nothing
    // happens. Any other length is a date only begun, for example "2024-05-0", and changes
    // nothing.
    if (typed.empty()) {
      FDate = 0;
    } else if (typed.size() == 10) {
      if (std::optional<TDateTime> d = TryStrToDate(typed)) FDate = std::floor(*d);
      else return;
    } else {
      return;
    }
  }
  if (!HasDataLink() || !DataLink().CanUpdate()) return;
  // Nothing is stored when the node already holds the same whole day. Because of that,
  // OnValueChanged and the session flag react only to a real change.
  if (OXNObject* o = Object(); o != nullptr && std::floor(o->GetDateTime(o->GetFieldIndex(Prop()))) == FDate) return;
  OXNDataLink& link = DataLink();
  {
    TDataLinkUpdating updating(link);
    StoreValue();
  }
  if (OnValueChanged) OnValueChanged(this);
  // Remembers that this focus session stored a value, for OnEditSessionChange.
  FChangedSinceLastEnter = true;
}

void TOXNDateEdit::StoreValue() {
  OXNObject* o = Edit();
  // Keeps the stored time of day. For example, stored 45000.25 with FDate 45010 becomes 45010.25.
  if (OXNLeaveTimeUntouched) {
    const double current = o->GetDateTime(o->GetFieldIndex(Prop()));
    o->SetDateTime(Prop(), (current - std::floor(current)) + FDate);
  } else {
    o->SetDate(Prop(), FDate);
  }
}

void TOXNDateEdit::focusInEvent(QFocusEvent* event) {
  TOXNLineEditBase::focusInEvent(event);
  FChangedSinceLastEnter = false;
}

void TOXNDateEdit::focusOutEvent(QFocusEvent* event) {
  TOXNLineEditBase::focusOutEvent(event);
  if (FPopup->isVisible()) return;  // the calendar took the focus: the session goes on
  Entry([this] {
    const std::string typed = S(text());
    const bool valid = typed.empty() || (typed.size() == 10 && TryStrToDate(typed).has_value());
    // Text that is neither empty nor a whole date is refused with a warning, and the last accepted
    // date is shown again.
    if (!valid) {
      ShowInfo(nullptr, this, "Uwaga", "Wprowadzona data jest nieprawidłowa, proszę wpisać jeszcze raz.", {btOK},
               pctExclamation, true);
      FFormatting = true;
      setText(FDate > 0 ? Q(DateToStr(FDate)) : QString());
      FFormatting = false;
    }
    if (FChangedSinceLastEnter && OnEditSessionChange) OnEditSessionChange(this);
    FChangedSinceLastEnter = false;
  });
}

bool TOXNDateEdit::KeyDown(QKeyEvent* event) {
  // Alt+Down opens the calendar. Every other key goes to the shared edit rules with the caret
  // position.
  if (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) {
    DropDown();
    return true;
  }
  return HandleEditKeys(event, Keys, Caret());
}

// ---- TOXNDateTimePicker ---------------------------------------------------------------------------------

TOXNDateTimePicker::TOXNDateTimePicker(TDateTimeKind kind, QWidget* parent)
    : QDateTimeEdit(parent), TOXNFieldControl(this), FKind(kind) {
  // Only the date kind has a calendar popup.
  setDisplayFormat(kind == TDateTimeKind::dtkDate ? "yyyy-MM-dd" : "HH:mm:ss");
  if (kind == TDateTimeKind::dtkDate) setCalendarPopup(true);
  InitDataLink();
  // Every change of the value stores it. RunStore writes nothing when the link cannot update.
  QObject::connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] { Entry([this] { RunStore(); }); });
}

void TOXNDateTimePicker::LoadValue() {
  OXNObject* o = Object();
  if (o == nullptr) return;
  const double v = o->GetDateTime(o->GetFieldIndex(Prop()));
  if (FKind == TDateTimeKind::dtkDate) {
    setDate(QDateOf(v));
  } else {
    const double fraction = v - std::floor(v);
    // The fraction becomes milliseconds: 0.5 gives 43,200,000, which is 12:00:00. The modulo turns
    // a fraction that rounds up to a full day into midnight.
    setTime(QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::llround(fraction * 86400000.0)) % 86400000));
  }
}

void TOXNDateTimePicker::StoreValue() {
  OXNObject* o = Edit();
  if (FKind == TDateTimeKind::dtkDate) {
    o->SetDate(Prop(), DateTimeOfQ(date()));
    return;
  }
  const double fraction = time().msecsSinceStartOfDay() / 86400000.0;
  const double current = o->GetDateTime(o->GetFieldIndex(Prop()));
  // With OXNLeaveDateUntouched the day is kept. For example, stored 45000.75 with a new time of
  // 06:00 gives 45000.25. Otherwise only the fraction is stored.
  o->SetTime(Prop(), OXNLeaveDateUntouched ? std::floor(current) + fraction : fraction);
}

void TOXNDateTimePicker::keyPressEvent(QKeyEvent* event) {
  bool used = false;
  // The key is captured by reference. When the guarded rule did not use it, Qt handles it.
  Entry([&] { used = ReturnAsTab(event, ReturnIsTab); });
  if (!used) QDateTimeEdit::keyPressEvent(event);
}

// ---- TOXNMonthCalendar ----------------------------------------------------------------------------------

TOXNMonthCalendar::TOXNMonthCalendar(QWidget* parent) : TKVCalendar(parent), TOXNFieldControl(this) {
  InitDataLink();
  // Clicking a day stores it as a whole date.
  QObject::connect(Calendar(), &QCalendarWidget::clicked, this, [this] { Entry([this] { RunStore(); }); });
}

void TOXNMonthCalendar::LoadValue() {
  if (OXNObject* o = Object()) SetSelectedDate(QDateOf(o->GetDate(Prop())));
}

void TOXNMonthCalendar::StoreValue() { Edit()->SetDate(Prop(), DateTimeOfQ(SelectedDate())); }

}  // namespace kv
