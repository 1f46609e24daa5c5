// The date controls: TOXNDateEdit (a date edit that can be empty, with a drop-down calendar), the
// date-or-time picker and the month calendar, and the calendar with year buttons they drop down
// (TKVCalendar), which Qt's calendar lacks. Dates are TDateTime numbers (days since 1899-12-30, the time of
// day as the fraction); each control decides which part it keeps.
#pragma once

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QLabel>
#include <QToolButton>

#include "controls/OXNEdit.h"
#include "core/DateUtils.h"

namespace kv {

QDate QDateOf(TDateTime value);
TDateTime DateTimeOfQ(const QDate& date);

// A month calendar with buttons for the previous and next year and month (hints "Poprzedni rok",
// "Poprzedni miesiąc", "Następny miesiąc", "Następny rok", in this order of NavigationButton).
class TKVCalendar : public QWidget {
 public:
  explicit TKVCalendar(QWidget* parent = nullptr);
  QCalendarWidget* Calendar() const { return FCalendar; }
  QToolButton* NavigationButton(int index) const { return FButtons[index]; }
  QDate SelectedDate() const { return FCalendar->selectedDate(); }
  void SetSelectedDate(const QDate& date);

 private:
  void UpdateTitle();
  QCalendarWidget* FCalendar;
  QLabel* FTitle;
  QToolButton* FButtons[4];
};

// A date edit whose text may be empty (date 0). The drop-down calendar sets the date.
class TOXNDateEdit : public TOXNLineEditBase<OXNFieldDataLink> {
 public:
  explicit TOXNDateEdit(QWidget* parent = nullptr);
  void LoadValue() override;
  void StoreValue() override;
  // The date shown (whole days), 0 when empty.
  TDateTime Date() const { return FDate; }
  void SetDate(TDateTime value);
  // Opens the calendar.
  void DropDown();
  TKVCalendar* Popup() const { return FPopup; }

  bool OXNLeaveTimeUntouched = false;
  TOXNNotifyEvent OnValueChanged;
  // At the end of an edit session (the control loses the focus) in which a value was stored.
  TOXNNotifyEvent OnEditSessionChange;

 protected:
  bool HasPropName() override { return true; }
  void Reload() override;
  void Changed() override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool KeyDown(QKeyEvent* event) override;

 private:
  TDateTime FDate = 0;
  bool FFormatting = false;
  bool FChangedSinceLastEnter = false;
  QToolButton* FButton;
  TKVCalendar* FPopup;
};

enum class TDateTimeKind { dtkDate, dtkTime };

class TOXNDateTimePicker : public QDateTimeEdit, public TOXNFieldControl<OXNFieldDataLink> {
 public:
  explicit TOXNDateTimePicker(TDateTimeKind kind = TDateTimeKind::dtkDate, QWidget* parent = nullptr);
  bool GetReadOnly() override { return !isEnabled(); }
  void SetReadOnly(bool value) override { setEnabled(!value); }
  void LoadValue() override;
  void StoreValue() override;
  TDateTimeKind Kind() const { return FKind; }
  bool OXNLeaveDateUntouched = false;
  bool ReturnIsTab = false;

 protected:
  bool HasPropName() override { return true; }
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TDateTimeKind FKind;
};

class TOXNMonthCalendar : public TKVCalendar, public TOXNFieldControl<OXNFieldDataLink> {
 public:
  explicit TOXNMonthCalendar(QWidget* parent = nullptr);
  bool GetReadOnly() override { return !isEnabled(); }
  void SetReadOnly(bool value) override { setEnabled(!value); }
  void LoadValue() override;
  void StoreValue() override;

 protected:
  bool HasPropName() override { return true; }
};

}  // namespace kv
