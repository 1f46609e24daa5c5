// TOXNFormView: the page view of a filled form on the screen: a scrolling area that shows one page at the
// zoom of its mode, draws the page background from the background cache (FormViewBitmaps.h, filled by the
// render thread), paints the fields over it (FormFieldPainter.h) with the hover rectangle, pans by dragging,
// scrolls by the wheel and pages by Page Up and Page Down and Ctrl+1 ... Ctrl+9, and edits a clicked field
// in place with the editor of its kind (FormViewEditors.h), committing the typed value into the form, which
// recalculates; Tab and Shift+Tab move across fields and pages. Its rules are TFormViewCore and the editing
// rules of documents/core/FormEditCore.h; this class shows them and forwards the input. The form document
// window owns one for the main form and one for each appendix. GUI thread.
#pragma once

#include <QAbstractScrollArea>
#include <QRegion>

#include <functional>
#include <memory>

#include "documents/FormFieldPainter.h"
#include "documents/FormViewEditors.h"
#include "documents/FormViewBitmaps.h"
#include "documents/core/FormViewCore.h"

namespace kv {

class TNode;
class TVXACCustomEditControl;

class TOXNFormView : public QAbstractScrollArea, private IFormViewPages, private IFormViewWindow {
 public:
  explicit TOXNFormView(QWidget* parent = nullptr);
  ~TOXNFormView() override;

  // Binds the form (nullptr unbinds); it must outlive the binding.
  void SetReport(OXNFormReportData* report);
  OXNFormReportData* Report() const { return FCore.Report(); }
  TFormViewCore& Core() { return FCore; }
  TFormViewBitmaps& Bitmaps() { return FBitmaps; }

  // Called when the page changes, when an editor opens, and for F1.
  std::function<void()> OnPageChanged;
  std::function<void(OXNFormField&)> OnBeginEdit;
  std::function<void()> OnHelp;
  // Shows a warning box (the invalid date); tests install their own.
  std::function<void(const std::string&)> ShowWarning;

  // Opens the editor of the field (committing the open one first); afterClick toggles a check box.
  // Raises OXNException "TOXNFormView: report data not assigned." without a form.
  void BeginEdit(OXNFormField& field, bool afterClick);
  // Commits the typed value into the form and closes the editor (nothing when none is open).
  void EndEditing();
  // Tab and Shift+Tab: the next (previous) field that may take the focus, across pages.
  void MoveToField(bool backwards);
  // Goes to the page of the named field and opens its editor; the form's error for an unknown name.
  void SetFocusedField(const std::string& name);
  // The form's validation result (True without a form), then OnValidate. With ContinuousValidate every
  // committed edit validates.
  bool Validate();
  bool ContinuousValidate = false;
  std::function<void()> OnValidate;
  // The look-up window of a field with an ellipsis button (its class name from the form): shown truly
  // modal by the window that installs it, answering the node the user picked or nullptr.
  std::function<TNode*(const std::string& className, OXNFormField& field)> OpenLookupWindow;
  // F4 and the ellipsis button: the look-up of the edited field; the form loads the picked node into it.
  void OpenLookup();
  // The explanation pages of the form (html/ of the program folder) shown in the window's browser, and the
  // balloon box under a field: installed by the window that shows them.
  std::function<void(const std::string& address)> ShowDynamicHelpPage;
  std::function<void(const TFieldBalloon& balloon, const OXNFormField& field)> ShowSmartMessage;
  // The field's explanation (the nearest anchor before it), unless showLastTopic and a page was shown.
  void ShowDynamicHelp(const OXNFormField* field, bool showLastTopic);
  // Repaints one field of the current page (nothing for a field of another page): FieldRegion.
  void UpdateField(const OXNFormField& field);
  // What repainting a field covers, in viewport pixels, from the rectangles of the last paint: the field
  // grown by 1 pixel, its label from 50 pixels left of and 100 above its label rectangle (clamped at 0),
  // and each slave field grown by 1, a slave with a label reaching up one more field height. Empty for a
  // field not on the current page.
  QRegion FieldRegion(const OXNFormField& field) const;
  // The field being edited and its open editor (nullptr when none).
  OXNFormField* EditingField() const { return FEditingField; }
  QWidget* OpenEditor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // IFormViewPages
  TPageSize PageSize(int index) override;
  bool PageHasBackground(int index) override;
  // IFormViewWindow
  void Repaint() override;
  void PageChanged() override;
  void EndEdit() override;
  void BeginEdit(OXNFormField& field) override;
  void ShowHelp() override;
  void StaticFieldClicked(OXNFormField& field) override;

  // The scroll bars as the core has them: ranges, positions and visibility.
  void SyncScrollBars();
  // Editing (FormViewEditing.cpp).
  template <class TEditor>
  TEditor& Editor(std::unique_ptr<TEditor>& slot);
  void PlaceEditor(QWidget& editor);
  void RefreshEditor();
  void ReportFieldChanged(OXNFormField& field);
  bool EditorKeyDown(int qtKey, Qt::KeyboardModifiers modifiers);
  void ApplyCheckRules(OXNFormField& field, bool checked);

  TFormViewBitmaps FBitmaps;
  TFormViewCore FCore;
  std::unique_ptr<TFormFieldPainter> FPainter;
  bool FSyncing = false;
  std::string FDynamicHelpFileName, FLastDynamicHelpURL;
  OXNFormField* FEditingField = nullptr;
  bool FUpdating = false;  // committing: the form's notices do not reload the closing editor
  QWidget* FOpenEditor = nullptr;
  std::unique_ptr<TOXNFormEdit> FTextEditor;
  std::unique_ptr<TOXNFormDateEdit> FDateEditor;
  std::unique_ptr<TOXNFormCheckBox> FCheckBoxEditor;
  std::unique_ptr<TOXNFormMemoEdit> FMultilineEditor;
  std::unique_ptr<TOXNFormComboBox> FComboBoxEditor;
  std::unique_ptr<TOXNFormSpinEdit> FSpinEditEditor;
  std::unique_ptr<TOXNFormEditBtn> FTextBtnEditor;
  // Typed-text completion of the open text or button editor from the field's dictionary (ACSet).
  std::unique_ptr<TVXACCustomEditControl> FAC;
};

}  // namespace kv
