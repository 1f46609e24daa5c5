// The fields of a page drawn by the form renderer into a page of its own, then painted on the view's
// canvas at the view's scale.
#include "documents/FormFieldPainter.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

#include "definitions/FormDef.h"
#include "definitions/FormDefinition.h"
#include "filled/FormReportData.h"
#include "vx/VXLib.h"

namespace kv {

namespace {

// Pens of the page model count pixels of a 600-dpi printer; on screen a mark is 2 pixels wide and a line 1.
constexpr double kPenUnit = kPageUnitsPerInch / 600.0;

int32_t Px(long double value) { return static_cast<int32_t>(VXLib::RoundToInt(false, value)); }

}  // namespace

TFormFieldPainter::TFormFieldPainter(OXNFormReportData& form)
    : FForm(form), FReport(std::make_unique<OXNFormReport>(&FPreview, "", "", "", "", "")) {
  // The page at its own coordinates: no margins, scale 1, top-left, no background (the view draws it).
  OXNFormReport& r = *FReport;
  r.UseCustomMargins = true;
  r.CustomLeftMargin = r.CustomTopMargin = r.CustomRightMargin = r.CustomBottomMargin = 0;
  r.UseCustomScale = true;
  r.CustomScale = 100;
  r.UseCustomAlign = r.UseCustomVAlign = true;
  r.CustomAlign = TAlignment::taLeftJustify;
  r.CustomVAlign = TGmVertAlignment::gmTop;
  r.RenderBackground = false;
  r.DrawAsOnScreen = true;
  r.SetReport(&form);
}

TFormFieldPainter::~TFormFieldPainter() = default;

std::string TFormFieldPainter::FieldText(const OXNFormField& field) const {
  TFormatSettings fs;
  FillFormatSettings(fs);
  fs.CurrencyString.clear();
  return FormatShownFieldText(FForm, field, fs);
}

void TFormFieldPainter::WriteLabelRect(OXNFormField& f, double pixelsPerUnit) const {
  if (f.LabelPosition == TFormsLabelPosition::lpNone || f.LabelText.empty()) return;
  f.PLabelLeft = f.PLeft;
  f.PLabelTop = f.PTop;
  f.PLabelRight = f.PRight;
  f.PLabelBottom = f.PBottom;
  if (f.LabelPosition != TFormsLabelPosition::lpTopLeft && f.LabelPosition != TFormsLabelPosition::lpLeftTop) return;
  // The label's font as the report draws it: bold, a third smaller than the form's, in whole points.
  const OXNFormDefinition& d = FForm.Definition();
  const double points = std::max(1.0, std::floor(d.FontSize / 1.5 + 0.51));
  QFont font(QString::fromStdString(d.FontName.empty() ? ReportSettings().FormFontName() : d.FontName));
  font.setBold(true);
  font.setPixelSize(std::max(1, Px(points * kPageUnitsPerPoint * pixelsPerUnit)));
  const QFontMetrics metrics(font);
  const int w = metrics.horizontalAdvance(QString::fromStdString(f.LabelText));
  const int h = metrics.height();
  if (f.LabelPosition == TFormsLabelPosition::lpTopLeft) {
    f.PLabelTop = f.PTop - h;
    f.PLabelBottom = f.PTop - 1;
  } else {
    f.PLabelLeft = f.PLeft - w - 3;
    f.PLabelTop = f.PTop + 2;
    f.PLabelRight = f.PLeft - 1;
    f.PLabelBottom = f.PTop + h + 2;
  }
}

void TFormFieldPainter::PaintPage(QPainter& painter, int index, QPointF origin, double pixelsPerUnit,
                                  const OXNFormField* hoverField) {
  OXNFormDefinition& d = FForm.Definition();
  if (index < 0 || index >= d.PageCount() || pixelsPerUnit <= 0) return;
  OXNFormDef& page = d.GetPage(index);
  for (int i = 0; i < page.FieldCount(); ++i) {
    OXNFormField& f = page.GetField(i);
    f.PLeft = Px(f.Left * pixelsPerUnit) + static_cast<int32_t>(origin.x());
    f.PTop = Px(f.Top * pixelsPerUnit) + static_cast<int32_t>(origin.y());
    f.PRight = Px((f.Right - f.Left) * pixelsPerUnit) + f.PLeft;
    f.PBottom = Px((f.Bottom - f.Top) * pixelsPerUnit) + f.PTop;
    f.PCharWidth = static_cast<double>(f.CharWidth * pixelsPerUnit);
    WriteLabelRect(f, pixelsPerUnit);
  }

  FPreview.Clear();
  TCanvasState& c = FPreview.Canvas;
  c.TextBoxPadding = 0;
  c.Font = TReportFont{};
  c.Font.Size = 12;
  c.Font.Name = ReportSettings().FormFontName();
  c.Pen.Color = 0;
  FReport->RenderPage(index);
  if (FPreview.PageCount() < 1) return;

  const double onePixel = 1 / (pixelsPerUnit * kPenUnit);  // a pen width of one screen pixel
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.translate(origin);
  painter.scale(pixelsPerUnit, pixelsPerUnit);
  for (TDrawObject o : FPreview.Page(FPreview.PageCount()).Objects) {
    if (o.Pen.Style != TPenStyle::psClear) o.Pen.Width = o.Pen.Width > 1 ? 2 * onePixel : onePixel;
    FPainter.PaintObject(painter, o);
  }
  painter.restore();

  if (hoverField && hoverField->Form == &page) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::black);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(hoverField->PLeft - 1, hoverField->PTop - 1),
                           QPoint(hoverField->PRight, hoverField->PBottom)));
    painter.restore();
  }
}

}  // namespace kv
