// TFormFieldPainter: paints the fields of one page of a filled form over its background in the form page
// view, at any scale: texts composed from the values by the form's display rules, fonts, colours (an
// invalid value in red with what was typed), check marks, underlines, borders, labels, comb cells, split
// amounts, spread and offset characters and texts squeezed into fields too narrow for them. The layout is
// the report drawing's (reports/model/FormReport.h, drawn by reports/drawing/PagePainter.h), so the screen
// shows what the printout prints. Used by the form page view; GUI thread.
#pragma once

#include <QPainter>
#include <QPointF>

#include <memory>
#include <string>

#include "reports/drawing/PagePainter.h"
#include "reports/model/FormReport.h"

namespace kv {

class OXNFormReportData;
struct OXNFormField;

class TFormFieldPainter {
 public:
  // The form must outlive the painter.
  explicit TFormFieldPainter(OXNFormReportData& form);
  ~TFormFieldPainter();
  TFormFieldPainter(const TFormFieldPainter&) = delete;
  TFormFieldPainter& operator=(const TFormFieldPainter&) = delete;

  // Paints the visible fields of page index (0-based). The painter's unit is the pixel; origin is the
  // pixel of the page's top-left corner and pixelsPerUnit the pixels per page unit (screen pixels per
  // hundredth of a millimetre times the scale). Writes each field's pixel rectangle (PLeft ... PBottom,
  // PCharWidth) and the rectangle of its label (PLabelLeft ... PLabelBottom: above the field for a label at
  // the top left, left of it for one at the left top, the field's own otherwise) first. A hover field gets
  // the dotted focus rectangle.
  void PaintPage(QPainter& painter, int index, QPointF origin, double pixelsPerUnit,
                 const OXNFormField* hoverField = nullptr);

  // The text a field shows (the value field's, before characters are removed and the prefix and suffix
  // added): "1 234,50" for a currency 1234.5 with two decimals and thousands separated, empty for a
  // zero shown empty, what was typed for an invalid number.
  std::string FieldText(const OXNFormField& field) const;

 private:
  void WriteLabelRect(OXNFormField& field, double pixelsPerUnit) const;

  OXNFormReportData& FForm;
  TReportPreview FPreview;
  std::unique_ptr<OXNFormReport> FReport;
  TPagePainter FPainter;
};

}  // namespace kv
