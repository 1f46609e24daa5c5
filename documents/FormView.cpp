// The form page view: painting, scroll bars and input forwarded to its rules.
#include "documents/FormView.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <filesystem>

#include "bridge/QtBridge.h"
#include "controls/AutoCompleteEdit.h"
#include "definitions/FormDefinition.h"
#include "filled/FormReportData.h"
#include "filled/FormReportFields.h"
#include "vx/VXLib.h"

namespace kv {

namespace {

// Screen pixels per page unit: the screen's logical resolution per inch over 2540.
double ScreenPixelsPerUnit(const QWidget* widget) {
  const QScreen* screen = widget->screen();
  const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
  // A missing screen or a non-positive DPI falls back to 96, giving 96 / 2540 ≈ 0.0378 pixels per
  // page unit.
  return (dpi > 0 ? dpi : 96.0) / 2540.0;
}

}  // namespace

TOXNFormView::TOXNFormView(QWidget* parent)
    : QAbstractScrollArea(parent), FCore(*this, *this, ScreenPixelsPerUnit(this)) {
  setMouseTracking(true);
  // Tracking on both the view and its viewport delivers moves without a button held down, which
  // the hover field and tooltips need.
  viewport()->setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent fills the whole viewport white first, so Qt need not clear it before painting.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

TOXNFormView::~TOXNFormView() {
  FAC.reset();
  // The form's callback captures this view, so it is cleared before the view is gone.
  if (OXNFormReportData* form = FCore.Report()) form->OnFieldChanged = nullptr;
}

void TOXNFormView::SetReport(OXNFormReportData* report) {
  // The old form must stop calling ReportFieldChanged before a new form, or none, is bound.
  if (OXNFormReportData* old = FCore.Report()) old->OnFieldChanged = nullptr;
  if (FOpenEditor) FOpenEditor->hide();
  FOpenEditor = nullptr;
  FEditingField = nullptr;
  FPainter.reset();
  FBitmaps.SetReport(report);
  FLastDynamicHelpURL.clear();
  FDynamicHelpFileName = report ? DynamicHelpFileName(VXLib::ProgramFolder(), report->Definition().DynamicHelpFile) : "";
  if (report) {
    FPainter = std::make_unique<TFormFieldPainter>(*report);
    report->OnFieldChanged = [this](OXNFormReportData&, OXNFormField& field) { ReportFieldChanged(field); };
  }
  // The core gets the current sizes before SetReport, so it can lay out the new form at the right
  // size.
  FCore.Resized(width(), height(), viewport()->width(), viewport()->height());
  FCore.SetReport(report);
  SyncScrollBars();
  viewport()->update();
}

TPageSize TOXNFormView::PageSize(int index) {
  const QSizeF size = FBitmaps.PageSize(index);
  return {size.width(), size.height()};
}

bool TOXNFormView::PageHasBackground(int index) { return FBitmaps.NeedsBackground(index); }

void TOXNFormView::Repaint() {
  SyncScrollBars();
  viewport()->update();
}

QRegion TOXNFormView::FieldRegion(const OXNFormField& f) const {
  OXNFormReportData* form = FCore.Report();
  const int page = FCore.CurrentPage();
  if (!form || !f.Form || page < 0 || page >= FCore.PageCount() || f.Form != &form->Definition().GetPage(page))
    return {};
  auto grown = [](const OXNFormField& field, int top) {
    // The rectangle grows 1 pixel up and left to take in the one-pixel border drawn there.
    return QRect(QPoint(field.PLeft - 1, top - 1), QPoint(field.PRight, field.PBottom));
  };
  QRegion region(grown(f, f.PTop));
  if (f.LabelPosition != TFormsLabelPosition::lpNone && !f.LabelText.empty())
    region += QRect(QPoint(std::max(0, f.PLabelLeft - 50), std::max(0, f.PLabelTop - 100)),
                    QPoint(f.PLabelRight, f.PLabelBottom));
  if (f.SlaveFieldsCount > 0) {
    for (const OXNFormField* slave : form->Fields().GetSlaveFields(f)) {
      // A slave with a label reaches one field height higher. For PTop 200 and PBottom 220, the
      // top is 180 and the rectangle starts at 179.
      const int top = slave->LabelText.empty() ? slave->PTop : std::max(0, slave->PTop - (slave->PBottom - slave->PTop));
      region += grown(*slave, top);
    }
  }
  return region;
}

void TOXNFormView::UpdateField(const OXNFormField& field) {
  const QRegion region = FieldRegion(field);
  if (!region.isEmpty()) viewport()->update(region);
}

void TOXNFormView::PageChanged() {
  SyncScrollBars();
  if (OnPageChanged) OnPageChanged();
}

void TOXNFormView::EndEdit() { EndEditing(); }

void TOXNFormView::BeginEdit(OXNFormField& field) { BeginEdit(field, true); }

void TOXNFormView::ShowHelp() {
  if (OnHelp) OnHelp();
}

void TOXNFormView::StaticFieldClicked(OXNFormField& field) {
  ShowDynamicHelp(&field, false);
  if (ShowSmartMessage) ShowSmartMessage(StaticFieldBalloon(field), field);
}

void TOXNFormView::ShowDynamicHelp(const OXNFormField* field, bool showLastTopic) {
  OXNFormReportData* form = FCore.Report();
  if (!form || FDynamicHelpFileName.empty() || !ShowDynamicHelpPage) return;
  if (!std::filesystem::exists(FDynamicHelpFileName)) return;
  if (showLastTopic && !FLastDynamicHelpURL.empty()) return;
  const std::string address = DynamicHelpAddress(*form, field, FDynamicHelpFileName);
  if (address == FLastDynamicHelpURL) return;
  FLastDynamicHelpURL = address;
  ShowDynamicHelpPage(address);
}

void TOXNFormView::SyncScrollBars() {
  // setValue below calls scrollContentsBy; FSyncing keeps that call from writing positions back
  // into the core.
  FSyncing = true;
  setHorizontalScrollBarPolicy(FCore.HorzScrollBarVisible() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(FCore.VertScrollBarVisible() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // For example, a view 1200 pixels wide in an 800-pixel viewport scrolls from 0 to 400.
  horizontalScrollBar()->setRange(0, std::max(0, FCore.ViewWidth() - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setValue(FCore.VisibleOffsetX());
  verticalScrollBar()->setRange(0, std::max(0, FCore.ViewHeight() - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setValue(FCore.VisibleOffsetY());
  FSyncing = false;
}

void TOXNFormView::paintEvent(QPaintEvent*) {
  UIBridge::Guarded(this, [&] {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Qt::white);
    OXNFormReportData* form = FCore.Report();
    if (!form || FCore.CurrentPage() < 0 || FCore.CurrentPage() >= FCore.PageCount()) return;
    const int page = FCore.CurrentPage();
    QPoint origin(0, 0);
    if (FBitmaps.NeedsBackground(page)) {
      // Only pages with a background scroll their origin by the core's offsets; other pages draw
      // their fields at (0, 0).
      origin = QPoint(-FCore.VisibleOffsetX(), -FCore.VisibleOffsetY());
      const QImage background = FBitmaps.GetPageBitmap(page, FCore.ViewWidth(), FCore.ViewHeight());
      if (!background.isNull())
        painter.drawImage(QRect(origin, QSize(FCore.ViewWidth(), FCore.ViewHeight())), background);
    }
    // Fields are laid out for this origin before painting, so the pixel rectangles that
    // FieldRegion and the editor use match the paint.
    FCore.LayoutFields(origin.x(), origin.y());
    if (FPainter)
      FPainter->PaintPage(painter, page, origin, ScreenPixelsPerUnit(this) * FCore.Scale(), FCore.HoverField());
    if (FOpenEditor && FEditingField) PlaceEditor(*FOpenEditor);  // the editor follows zoom and scrolling
  });
}

void TOXNFormView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UIBridge::Guarded(this, [&] {
    FCore.Resized(width(), height(), viewport()->width(), viewport()->height());
    SyncScrollBars();
  });
}

void TOXNFormView::scrollContentsBy(int, int) {
  if (FSyncing) return;
  FCore.SetVisibleOffsetX(horizontalScrollBar()->value());
  FCore.SetVisibleOffsetY(verticalScrollBar()->value());
  // Scrolling moves the page under the pointer, so the old hover field no longer holds.
  FCore.SetHoverField(nullptr);
  viewport()->update();
}

void TOXNFormView::mousePressEvent(QMouseEvent* event) {
  UIBridge::Guarded(this, [&] {
    if (event->button() == Qt::LeftButton) FCore.MouseDown(event->position().toPoint().x(), event->position().toPoint().y());
  });
}

void TOXNFormView::mouseMoveEvent(QMouseEvent* event) {
  UIBridge::Guarded(this, [&] {
    const QPoint p = event->position().toPoint();
    // The hover field is read before MouseMove, so the view repaints only when it has changed.
    OXNFormField* hover = FCore.HoverField();
    FCore.MouseMove(p.x(), p.y(), event->buttons().testFlag(Qt::LeftButton));
    const TFieldHint& hint = FCore.Hint();
    viewport()->setToolTip(QString::fromStdString(hint.Text));
    if (hover != FCore.HoverField()) viewport()->update();
  });
}

void TOXNFormView::mouseReleaseEvent(QMouseEvent* event) {
  UIBridge::Guarded(this, [&] {
    if (event->button() == Qt::LeftButton) FCore.MouseUp(event->position().toPoint().x(), event->position().toPoint().y());
  });
}

void TOXNFormView::wheelEvent(QWheelEvent* event) {
  UIBridge::Guarded(this, [&] {
    const QPoint p = event->position().toPoint();
    // An ignored wheel event passes to the parent widget.
    if (FCore.MouseWheel(event->angleDelta().y(), p.x(), p.y(), false)) event->accept();
    else event->ignore();
  });
}

void TOXNFormView::keyPressEvent(QKeyEvent* event) {
  UIBridge::Guarded(this, [&] {
    switch (event->key()) {
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down: event->accept(); return;  // the arrows are not the view's
      default: break;
    }
    int key = 0;
    if (event->key() == Qt::Key_PageUp) key = kKeyPageUp;
    else if (event->key() == Qt::Key_PageDown) key = kKeyPageDown;
    else if (event->key() == Qt::Key_F1) key = kKeyF1;
    else if (event->key() >= Qt::Key_1 && event->key() <= Qt::Key_9) key = '1' + (event->key() - Qt::Key_1);
    if (key != 0 && FCore.HandleKey(key, event->modifiers().testFlag(Qt::ControlModifier))) {
      if (key >= '1' && key <= '9') setFocus();
      event->accept();
      return;
    }
    // Keys the core does not handle go to the scroll area's own handling.
    QAbstractScrollArea::keyPressEvent(event);
  });
}

void TOXNFormView::leaveEvent(QEvent* event) {
  // Clearing the hover when the pointer leaves removes the dotted rectangle.
  if (FCore.HoverField()) {
    FCore.SetHoverField(nullptr);
    viewport()->update();
  }
  QAbstractScrollArea::leaveEvent(event);
}

}  // namespace kv
