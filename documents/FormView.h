// TOXNFormView: the page view of a filled form on the screen: a scrolling area that shows one page at the
// zoom of its mode, draws the page background from the background cache (FormViewBitmaps.h, filled by the
// render thread), paints the fields over it (FormFieldPainter.h) with the hover rectangle, pans by dragging,
// scrolls by the wheel and pages by Page Up and Page Down and Ctrl+1 ... Ctrl+9. Its rules are
// TFormViewCore (documents/core/FormViewCore.h); this class shows them and forwards the input. The form
// document window owns one for the main form and one for each appendix. GUI thread.
#pragma once

#include <QAbstractScrollArea>

#include <functional>
#include <memory>

#include "documents/FormFieldPainter.h"
#include "documents/FormViewBitmaps.h"
#include "documents/core/FormViewCore.h"

namespace kv {

class TOXNFormView : public QAbstractScrollArea, private IFormViewPages, private IFormViewWindow {
 public:
  explicit TOXNFormView(QWidget* parent = nullptr);
  ~TOXNFormView() override;

  // Binds the form (nullptr unbinds); it must outlive the binding.
  void SetReport(OXNFormReportData* report);
  OXNFormReportData* Report() const { return FCore.Report(); }
  TFormViewCore& Core() { return FCore; }
  TFormViewBitmaps& Bitmaps() { return FBitmaps; }

  // Called when the page changes, when a click asks for a field's editor, and for F1.
  std::function<void()> OnPageChanged;
  std::function<void(OXNFormField&)> OnBeginEdit;
  std::function<void()> OnEndEdit;
  std::function<void()> OnHelp;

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

  // The scroll bars as the core has them: ranges, positions and visibility.
  void SyncScrollBars();

  TFormViewBitmaps FBitmaps;
  TFormViewCore FCore;
  std::unique_ptr<TFormFieldPainter> FPainter;
  bool FSyncing = false;
};

}  // namespace kv
