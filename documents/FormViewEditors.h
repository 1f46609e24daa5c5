// The seven in-place editors of the form page view, each laid over the field it edits: a text editor that
// filters typed characters and reads arithmetic (TOXNFormEdit, rules in documents/core/FormEditCore.h), a
// typed date, a check box, multiline text, a list, a whole number with arrows and a text with an ellipsis
// button. Each reports Tab and Shift+Tab to the view (OnTab) instead of moving the focus, and hands its
// other keys to the view first (OnKeyDown). Made and reused by the form page view (FormView.h). GUI thread.
#pragma once

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <functional>

#include "documents/core/FormEditCore.h"

namespace kv {

// What every editor hands to its view: Tab (backwards with Shift), and a key the view may consume (Page Up,
// Page Down, Ctrl+digits, F1, Enter) before the editor sees it.
struct TEditorEvents {
  std::function<void(bool backwards)> OnTab;
  std::function<bool(int qtKey, Qt::KeyboardModifiers modifiers)> OnKeyDown;

  // Whether the event is the Tab of an editor (handled here) or a key the view consumed.
  bool Handle(QEvent* event) const;
};

// A control with the editors' Tab and key handling.
template <class TControl>
class TFormEditor : public TControl {
 public:
  using TControl::TControl;
  TEditorEvents Events;

 protected:
  bool event(QEvent* event) override { return Events.Handle(event) || TControl::event(event); }
};

// The text editor: the character filter and the reading of numbers and expressions.
class TOXNFormEdit : public TFormEditor<QLineEdit> {
 public:
  explicit TOXNFormEdit(QWidget* parent = nullptr);
  TFormEditSettings Settings;
  // The committed number (raise "Nieprawidłowe wyrażenie."); the text is tidied in place.
  double EvalFloatValue();
  int32_t EvalIntValue();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A date typed as text (the program's short date format, or day-month-year), or picked from the calendar
// that drops down from its button or Alt+Down. A picked date is written as text in the same format and
// counts as typed, so committing reads it by the typed-date rules (documents/core/FormEditCore.h).
class TOXNFormDateEdit : public TFormEditor<QLineEdit> {
 public:
  explicit TOXNFormDateEdit(QWidget* parent = nullptr);
  bool DayMonthYear = false;
  // Drops the calendar down under the editor, on the typed date (today when the text is no date).
  void ShowCalendar();
  // The drop-down calendar (made on first use; nullptr before).
  QCalendarWidget* Calendar() const { return FCalendar; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void PickDate(QDate date);
  QFrame* FPopup = nullptr;  // owned by the editor (a child window)
  QCalendarWidget* FCalendar = nullptr;
};

class TOXNFormCheckBox : public TFormEditor<QCheckBox> {
 public:
  using TFormEditor::TFormEditor;
};

// Enter stays a line break here.
class TOXNFormMemoEdit : public TFormEditor<QPlainTextEdit> {
 public:
  using TFormEditor::TFormEditor;
};

// The list editor; its drop-down list is at least DroppedWidth pixels wide (wider than the editor when the
// items need it).
class TOXNFormComboBox : public TFormEditor<QComboBox> {
 public:
  using TFormEditor::TFormEditor;
  int DroppedWidth() const { return FDroppedWidth; }
  void SetDroppedWidth(int width);

 private:
  int FDroppedWidth = 0;
};

class TOXNFormSpinEdit : public TFormEditor<QSpinBox> {
 public:
  using TFormEditor::TFormEditor;
};

// A text with an ellipsis button (the look-up); Enter makes no sound.
class TOXNFormEditBtn : public TFormEditor<QLineEdit> {
 public:
  explicit TOXNFormEditBtn(QWidget* parent = nullptr);
  std::function<void()> OnButtonClick;
};

}  // namespace kv
