// In-place editing of the form page view: which editor a field gets, placing and filling it, committing
// the typed value, moving with Tab, following the form's changes.
#include "documents/FormView.h"

#include <QCheckBox>
#include <QListWidget>
#include <QMessageBox>
#include <QStyle>

#include <cmath>

#include "bridge/QtBridge.h"
#include "controls/AutoCompleteEdit.h"
#include "core/Formats.h"
#include "definitions/FormDef.h"
#include "definitions/FormDefinition.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "filled/FormReportFields.h"
#include "filled/FormReportScripts.h"

namespace kv {

namespace {

using UIBridge::Q;  // the one conversion of the program's texts for the window

// Text is always vertically centred. Any alignment other than right or centre falls back to left.
Qt::Alignment FieldAlignment(const OXNFormField& f) {
  switch (f.Alignment) {
    case TAlignment::taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case TAlignment::taCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// Case-insensitive match against three day-first patterns: "dd/mm/yyyy" is true, "MM/DD/YYYY" is
// false.
bool DayMonthYear(const OXNFormField& f) {
  std::string format = f.DateFormat;
  for (char& c : format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return format == "DD-MM-YYYY" || format == "DD/MM/YYYY" || format == "DD\\MM\\YYYY";
}

}  // namespace

// Made on first use as a hidden child of the viewport, with Tab wired to MoveToField and keys to
// EditorKeyDown through UIBridge::Guarded. Later calls return the same widget, so handlers are
// attached once. consumed is set only by EditorKeyDown.
template <class TEditor>
TEditor& TOXNFormView::Editor(std::unique_ptr<TEditor>& slot) {
  if (!slot) {
    slot = std::make_unique<TEditor>(viewport());
    slot->hide();
    slot->Events.OnTab = [this](bool backwards) { UIBridge::Guarded(this, [&] { MoveToField(backwards); }); };
    slot->Events.OnKeyDown = [this](int key, Qt::KeyboardModifiers modifiers) {
      bool consumed = false;
      UIBridge::Guarded(this, [&] { consumed = EditorKeyDown(key, modifiers); });
      return consumed;
    };
  }
  return *slot;
}

QWidget* TOXNFormView::OpenEditor() const { return FOpenEditor; }

// The field's right and bottom are exclusive, so 1 is subtracted for QRect's inclusive corner. A
// 100x20 check-box field gets a 20x20 box 40 pixels in. The font is 70% of the height, at least 6:
// 20 gives 14.
void TOXNFormView::PlaceEditor(QWidget& editor) {
  const OXNFormField& f = *FEditingField;
  QRect rect(QPoint(f.PLeft, f.PTop), QPoint(f.PRight - 1, f.PBottom - 1));
  if (&editor == FCheckBoxEditor.get()) {
    const int box = std::min(rect.width(), rect.height());
    rect = QRect(rect.left() + std::max(0, (rect.width() - box) / 2), rect.top() + std::max(0, (rect.height() - box) / 2),
                 box, box);
  }
  if (editor.geometry() != rect) editor.setGeometry(rect);
  QFont font = editor.font();
  font.setPixelSize(std::max(6, static_cast<int>(std::lround(rect.height() * 0.7))));
  if (editor.font() != font) editor.setFont(font);
}

// Any open editor is committed and closed first. FEditingField is set before the kind is chosen.
// The first match wins, in this order: crossing-out box, multiline, pick list, string with button,
// spin, check box, date, plain text.
void TOXNFormView::BeginEdit(OXNFormField& field, bool afterClick) {
  OXNFormReportData* form = FCore.Report();
  if (!form) throw OXNException("TOXNFormView: report data not assigned.");
  EndEditing();
  FCore.SetHoverField(nullptr);
  TFormReportFields& fields = form->Fields();
  const uint8_t type = field.FieldType;
  FEditingField = &field;
  QWidget* editor = nullptr;
  if (type == kFieldTypeBoolean && field.CrossOut) {
    // A crossing-out box: toggled at once, no editor; scrolled into view with 10 pixels to spare.
    if (afterClick) fields.SetEditBoolean(field, !field.EDBoolean, true);
    // For example, PLeft 3 moves the offset by -7, leaving the field 10 pixels in. PRight 620 in a
    // 600-pixel client moves it by +30.
    if (field.PLeft < 5) FCore.SetVisibleOffsetX(FCore.VisibleOffsetX() + field.PLeft - 10);
    if (field.PTop < 5) FCore.SetVisibleOffsetY(FCore.VisibleOffsetY() + field.PTop - 10);
    if (field.PRight > FCore.ClientWidth())
      FCore.SetVisibleOffsetX(FCore.VisibleOffsetX() + field.PRight - FCore.ClientWidth() + 10);
    if (field.PBottom > FCore.ClientHeight())
      FCore.SetVisibleOffsetY(FCore.VisibleOffsetY() + field.PBottom - FCore.ClientHeight() + 10);
    // No editor opens, so the editing field is cleared before the group rules run with the field's
    // DBoolean.
    FEditingField = nullptr;
    ApplyCheckRules(field, field.DBoolean);
    Repaint();
    if (ContinuousValidate) Validate();
    return;
  }
  // Multiline wins for every type except boolean and date.
  if (field.Multiline && type != kFieldTypeBoolean && type != kFieldTypeDate) {
    auto& memo = Editor(FMultilineEditor);
    memo.setPlainText(Q(fields.GetEditString(field)));
    editor = &memo;
  } else if (field.PickUp && (type == kFieldTypeInteger || type == kFieldTypeString)) {
    auto& combo = Editor(FComboBoxEditor);
    combo.clear();
    // A drop-down list shows ListDescs and commits ListIDs by position. Otherwise ListStrings are
    // offered and any text can be typed.
    const std::vector<std::string>& items = field.DropDownList ? field.ListDescs : field.ListStrings;
    for (const std::string& item : items) combo.addItem(Q(item));
    // The list is as wide as its widest item (in the editor's font) and 4 frame widths.
    PlaceEditor(combo);
    // PlaceEditor ran first, so the font measured is the field's pixel size. A widest item of 120
    // with frame width 2 gives 128.
    const QFontMetrics metrics(combo.font());
    int widest = 0;
    for (const std::string& item : items) widest = std::max(widest, metrics.horizontalAdvance(Q(item)));
    combo.SetDroppedWidth(widest + 4 * std::max(1, combo.style()->pixelMetric(QStyle::PM_DefaultFrameWidth)));
    const std::string value = fields.GetEditAsString(field);
    if (field.DropDownList) {
      combo.setEditable(false);
      // The stored value is looked up in ListIDs. If it is absent, the index is -1 and nothing is
      // selected.
      const auto it = std::find(field.ListIDs.begin(), field.ListIDs.end(), value);
      combo.setCurrentIndex(it == field.ListIDs.end() ? -1 : static_cast<int>(it - field.ListIDs.begin()));
    } else {
      combo.setEditable(true);
      combo.setEditText(Q(value));
    }
    editor = &combo;
  } else if (type == kFieldTypeString && field.HasButton && fields.FieldHasButton(field)) {
    auto& edit = Editor(FTextBtnEditor);
    edit.OnButtonClick = [this] { UIBridge::Guarded(this, [&] { OpenLookup(); }); };
    edit.setAlignment(FieldAlignment(field));
    edit.setText(Q(fields.GetEditString(field)));
    edit.setModified(false);
    // The completer is kept in FAC until EndEditing releases it.
    if (!field.ACSet.empty()) FAC = std::make_unique<TVXACCustomEditControl>(&edit, field.ACSet);
    editor = &edit;
  } else if (type == kFieldTypeInteger && field.IsSpinEdit) {
    auto& spin = Editor(FSpinEditEditor);
    // Min 0, Max 100 and Default 0 together count as unset and give the full int32 range. Default
    // 5 with the same limits keeps 0 to 100.
    const bool limits = field.MinValue != 0 || field.MaxValue != 100 || field.DefaultValue != 0;
    spin.setRange(limits ? field.MinValue : INT32_MIN, limits ? field.MaxValue : INT32_MAX);
    spin.setAlignment(FieldAlignment(field));
    spin.setValue(field.EDInteger);
    editor = &spin;
  } else if (type == kFieldTypeBoolean) {
    auto& box = Editor(FCheckBoxEditor);
    bool checked = field.EDBoolean;
    // A click toggles and stores at once, before the box opens, then the group rules follow.
    if (afterClick) {
      checked = !checked;
      fields.SetEditBoolean(field, checked, true);
    }
    box.setChecked(checked);
    ApplyCheckRules(field, checked);
    // CheckBoxClick: a click in the open box writes its state and runs the group rules.
    QObject::disconnect(&box, &QCheckBox::clicked, nullptr, nullptr);
    QObject::connect(&box, &QCheckBox::clicked, this, [this, &box](bool now) {
      UIBridge::Guarded(this, [&] {
        if (!FEditingField || FOpenEditor != &box) return;
        FCore.Report()->Fields().SetEditBoolean(*FEditingField, now, true);
        ApplyCheckRules(*FEditingField, now);
      });
    });
    editor = &box;
  } else if (type == kFieldTypeDate) {
    auto& date = Editor(FDateEditor);
    date.DayMonthYear = DayMonthYear(field);
    // A zero date shows as empty text.
    date.setText(Q(field.EDDate == 0 ? std::string() : DateToStr(field.EDDate)));
    date.setModified(false);
    editor = &date;
  } else {
    auto& edit = Editor(FTextEditor);
    edit.Settings = TextEditorSettings(field);
    edit.setAlignment(FieldAlignment(field));
    // Evaluated and string fields show GetEditString, other fields GetEditAsString. Empty, "0" and
    // "0,00" are selected whole so typing replaces them; other text puts the cursor at the end.
    const bool evaluated = field.Evaluator || type == kFieldTypeString;
    const std::string text = evaluated ? fields.GetEditString(field) : fields.GetEditAsString(field);
    edit.setText(Q(text));
    edit.setModified(false);
    if (text.empty() || text == "0" || text == "0,00") edit.selectAll();
    else edit.end(false);
    if (type == kFieldTypeString && !field.ACSet.empty()) FAC = std::make_unique<TVXACCustomEditControl>(&edit, field.ACSet);
    editor = &edit;
  }
  // A hint starting with '$' becomes fixed text followed by the rest of the hint. Other hints are
  // shown as they are.
  editor->setToolTip(Q(!field.Hint.empty() && field.Hint[0] == '$'
                           ? "To pole jest wypełnianie na podstawie załącznika " + field.Hint.substr(1)
                           : field.Hint));
  editor->setEnabled(true);
  // Only line-edit editors are made read-only. For the others, ReadOnly is kept by EndEditing,
  // which commits nothing for such fields.
  if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setReadOnly(field.ReadOnly);
  FOpenEditor = editor;
  PlaceEditor(*editor);
  editor->show();
  editor->setFocus();
  Repaint();
  if (OnBeginEdit) OnBeginEdit(field);
}

// With nothing open, only FEditingField is cleared. FUpdating stays set during the commit, so
// ReportFieldChanged does not reload this editor from its own writes.
void TOXNFormView::EndEditing() {
  OXNFormReportData* form = FCore.Report();
  if (!form || !FEditingField || !FOpenEditor) {
    FEditingField = nullptr;
    return;
  }
  OXNFormField& f = *FEditingField;
  TFormReportFields& fields = form->Fields();
  QWidget* editor = FOpenEditor;
  FUpdating = true;
  try {
    if (!f.ReadOnly) {
      if (editor == FTextEditor.get()) {
        if (FTextEditor->isModified()) CommitText(*form, f, FTextEditor->text().toStdString());
      } else if (editor == FTextBtnEditor.get()) {
        if (FTextBtnEditor->isModified()) {
          // Each commit marks the field valid before storing. Most commits store only when the
          // value differs.
          f.IsValid = f.EIsValid = true;
          fields.SetEditString(f, FTextBtnEditor->text().toStdString(), true);
        }
      } else if (editor == FSpinEditEditor.get()) {
        if (FSpinEditEditor->value() != f.EDInteger) {
          f.IsValid = f.EIsValid = true;
          fields.SetEditInteger(f, FSpinEditEditor->value(), true);
        }
      } else if (editor == FComboBoxEditor.get()) {
        f.IsValid = f.EIsValid = true;
        if (f.DropDownList) {
          const int item = FComboBoxEditor->currentIndex();
          // Without a valid selection the value is cleared, and an integer field is also set to -1
          // unless it already is.
          if (item < 0 || item >= static_cast<int>(f.ListIDs.size())) {
            fields.SetEditString(f, "", true);
            if (f.FieldType == kFieldTypeInteger && f.EDInteger != -1) fields.SetEditInteger(f, -1, true);
          } else if (f.ListIDs[static_cast<size_t>(item)] != fields.GetEditAsString(f)) {
            fields.SetEditAsString(f, f.ListIDs[static_cast<size_t>(item)], true);
          }
        } else if (FComboBoxEditor->currentText().toStdString() != fields.GetEditAsString(f)) {
          fields.SetEditAsString(f, FComboBoxEditor->currentText().toStdString(), true);
        }
      } else if (editor == FDateEditor.get()) {
        const std::string text = FDateEditor->text().toStdString();
        // A rejected date restores the stored DDate in the editor and warns through ShowWarning or
        // a message box. The editor still closes.
        if (!CommitDate(*form, f, text, FDateEditor->DayMonthYear)) {
          FDateEditor->setText(Q(DateToStr(f.DDate)));
          if (ShowWarning) ShowWarning(kInvalidDateWarning);
          else QMessageBox::warning(this, QString(), Q(kInvalidDateWarning));
        }
      } else if (editor == FCheckBoxEditor.get()) {
        f.IsValid = f.EIsValid = true;
        fields.SetEditBoolean(f, FCheckBoxEditor->isChecked(), true);
      } else if (editor == FMultilineEditor.get()) {
        const std::string text = FMultilineEditor->toPlainText().toStdString();
        if (text != FieldValueAsString(f, false)) {
          f.IsValid = f.EIsValid = true;
          fields.SetEditAsString(f, text, true);
        }
      }
    }
  } catch (...) {
    // On any exception the editor is hidden and the state cleared before rethrowing, so no editor
    // stays open for a field that is no longer edited.
    FUpdating = false;
    FAC.reset();
    editor->hide();
    FOpenEditor = nullptr;
    FEditingField = nullptr;
    throw;
  }
  FAC.reset();  // the completion is unhooked and freed
  editor->clearFocus();
  editor->hide();
  FOpenEditor = nullptr;
  FEditingField = nullptr;
  FUpdating = false;
  // Focus returns to the view, then the field is redrawn and validated if ContinuousValidate is
  // set, after all editor state is cleared.
  setFocus();
  UpdateField(f);
  if (ContinuousValidate) Validate();
}

// The target comes from kv::MoveToField. With no target, the editor closes only when CloseEditor
// is set. The value is committed before any page change, then the fields are laid out for the new
// page.
void TOXNFormView::MoveToField(bool backwards) {
  OXNFormReportData* form = FCore.Report();
  if (!form || !FEditingField) return;
  const int position = FieldPosition(*form, FCore.CurrentPage(), *FEditingField);
  if (position < 0) return;
  const TFieldMove move = kv::MoveToField(*form, FCore.CurrentPage(), position, backwards);
  if (!move.Field) {
    if (move.CloseEditor) EndEditing();
    return;
  }
  EndEditing();
  if (move.Page != FCore.CurrentPage()) {
    FCore.SetCurrentPage(move.Page);
    FCore.LayoutFields(-FCore.VisibleOffsetX(), -FCore.VisibleOffsetY());
  }
  BeginEdit(*move.Field, false);
}

// An unknown name is ignored. The current page becomes the last page whose definition owns the
// field; otherwise it is left unchanged. The field then opens without toggling.
void TOXNFormView::SetFocusedField(const std::string& name) {
  OXNFormReportData* form = FCore.Report();
  if (!form) throw OXNException("TOXNFormView: report data not assigned.");
  OXNFormField* field = form->Fields().GetField(name, false);
  if (!field) return;
  OXNFormDefinition& d = form->Definition();
  for (int p = 0; p < d.PageCount(); ++p)
    if (field->Form == &d.GetPage(p)) FCore.SetCurrentPage(p);
  FCore.LayoutFields(-FCore.VisibleOffsetX(), -FCore.VisibleOffsetY());
  BeginEdit(*field, false);
}

// Needs a button field and an OpenLookupWindow callback; an empty class name means there is no
// lookup. A returned node is loaded into the field, and the open editor is reloaded.
void TOXNFormView::OpenLookup() {
  OXNFormReportData* form = FCore.Report();
  if (!form || !FEditingField || !FEditingField->HasButton || !OpenLookupWindow) return;
  const std::string className = form->Fields().GetLookupFormClassName(*FEditingField);
  if (className.empty()) return;
  OXNFormField& field = *FEditingField;
  if (TNode* node = OpenLookupWindow(className, field)) {
    form->Scripts().LoadLookupString(field, node);
    RefreshEditor();
  }
}

// True without a form. OnValidate runs whatever the result.
bool TOXNFormView::Validate() {
  OXNFormReportData* form = FCore.Report();
  if (!form) return true;
  const bool valid = form->Scripts().Validate();
  if (OnValidate) OnValidate();
  return valid;
}

bool TOXNFormView::EditorKeyDown(int qtKey, Qt::KeyboardModifiers modifiers) {
  if (!FCore.Report()) return false;
  // Enter moves to the next field, except in the multiline editor, where it is left unconsumed.
  if ((qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) && FOpenEditor != FMultilineEditor.get()) {
    MoveToField(false);
    return true;
  }
  int key = 0;
  if (qtKey == Qt::Key_PageUp) key = kKeyPageUp;
  else if (qtKey == Qt::Key_PageDown) key = kKeyPageDown;
  else if (qtKey == Qt::Key_F1) key = kKeyF1;
  else if (qtKey == Qt::Key_F4) {
    OpenLookup();
    return true;
  } else if (qtKey >= Qt::Key_1 && qtKey <= Qt::Key_9 && modifiers.testFlag(Qt::ControlModifier)) key = '1' + (qtKey - Qt::Key_1);
  return key != 0 && FCore.HandleKey(key, modifiers.testFlag(Qt::ControlModifier));
}

// Checking clears the rest of the group before linked boxes follow. Unchecking syncs linked boxes
// first, then CheckOneInGroup runs.
void TOXNFormView::ApplyCheckRules(OXNFormField& field, bool checked) {
  TFormReportFields& fields = FCore.Report()->Fields();
  if (checked) fields.UnCheckOtherInGroup(field);
  fields.SynchronizeLinkedChecks(field, checked);
  if (!checked) fields.CheckOneInGroup(field);
}

// Reloads the open editor from the field's edit values. A drop-down list reselects by ID, or shows
// no selection when the ID is absent.
void TOXNFormView::RefreshEditor() {
  if (!FEditingField || !FOpenEditor) return;
  OXNFormField& f = *FEditingField;
  TFormReportFields& fields = FCore.Report()->Fields();
  if (FOpenEditor == FTextEditor.get()) FTextEditor->setText(Q(fields.GetEditAsString(f)));
  else if (FOpenEditor == FTextBtnEditor.get()) FTextBtnEditor->setText(Q(fields.GetEditAsString(f)));
  else if (FOpenEditor == FMultilineEditor.get()) FMultilineEditor->setPlainText(Q(fields.GetEditAsString(f)));
  else if (FOpenEditor == FSpinEditEditor.get()) FSpinEditEditor->setValue(f.EDInteger);
  else if (FOpenEditor == FDateEditor.get()) FDateEditor->setText(Q(f.EDDate == 0 ? std::string() : DateToStr(f.EDDate)));
  else if (FOpenEditor == FCheckBoxEditor.get()) FCheckBoxEditor->setChecked(f.EDBoolean);
  else if (FOpenEditor == FComboBoxEditor.get()) {
    const std::string value = fields.GetEditAsString(f);
    if (f.DropDownList) {
      const auto it = std::find(f.ListIDs.begin(), f.ListIDs.end(), value);
      FComboBoxEditor->setCurrentIndex(it == f.ListIDs.end() ? -1 : static_cast<int>(it - f.ListIDs.begin()));
    } else {
      FComboBoxEditor->setEditText(Q(value));
    }
  }
}

void TOXNFormView::ReportFieldChanged(OXNFormField& field) {
  // The field being committed is skipped while FUpdating is set, so EndEditing's own writes do not
  // reload its editor mid-commit.
  if (!FCore.Report() || (FUpdating && &field == FEditingField)) return;
  UpdateField(field);
  if (&field == FEditingField) RefreshEditor();
}

}  // namespace kv
