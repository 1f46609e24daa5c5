// A page painted as the form page view paints it: background bitmap, then the fields.
#include "documents/demo/FormPageDemo.h"

#include <QPainter>

#include <cmath>

#include "definitions/FormDef.h"
#include "definitions/FormDefinition.h"
#include "documents/FormFieldPainter.h"
#include "documents/FormViewBitmaps.h"
#include "filled/FormReportData.h"

namespace kv {

QImage RenderFormPage(OXNFormReportData& form, int index, double zoom) {
  // Form units are 1/2540 inch, so at zoom 1 a width of 21000 units becomes 21000 * 96 / 2540 =
  // 793.7, rounded to 794 pixels.
  constexpr double kScreenPixelsPerUnit = 96.0 / 2540;
  const double ppu = kScreenPixelsPerUnit * zoom;
  TFormViewBitmaps bitmaps;
  bitmaps.SetReport(&form);
  const QSizeF page = bitmaps.PageSize(index);
  const int width = static_cast<int>(std::lround(page.width() * ppu));
  const int height = static_cast<int>(std::lround(page.height() * ppu));
  // The image is filled white first, so a page without a background bitmap still has a white
  // ground under its fields.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  const QImage background = bitmaps.GetPageBitmap(index, width, height);
  if (!background.isNull()) painter.drawImage(QRect(0, 0, width, height), background);
  // The fields are painted last, at the same pixels per unit, over the background.
  TFormFieldPainter fields(form);
  fields.PaintPage(painter, index, QPointF(0, 0), ppu);
  painter.end();
  return image;
}

}  // namespace kv
