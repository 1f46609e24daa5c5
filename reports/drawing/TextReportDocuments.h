// The documents the text and PDF reports (reports/model/TextReport.h) print, drawn by Qt: a PDF document
// read and painted through poppler, and a rich text laid out over pages by QTextDocument.
// InstallQtReportPainting (PagePainter.h) installs both as the report settings' OpenPdf and
// LayoutRichText; tests make PDF documents here directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reports/drawing/PagePainter.h"
#include "reports/model/PageModel.h"

namespace Poppler {
class Document;
}

namespace kv {

// A PDF document whose pages the report prints (the PDF view as the report needs it).
class TPdfDocument : public TQtExternalDocument {
 public:
  // nullptr when the bytes are no PDF document poppler can open.
  static std::shared_ptr<TPdfDocument> FromData(const std::vector<uint8_t>& bytes);
  ~TPdfDocument() override;
  int PageCount() const override;
  // Width and height of a page in page units (0-based index).
  TPointD PageSize(int index) const override;
  // Draws the page into the rectangle, rasterised at 300 dpi of the printed size.
  void PaintPage(QPainter& painter, int index, const QRectF& rect) override;
  // Draws the page rasterised at dpi of the printed size (the report's DPI).
  void PaintPageAt(QPainter& painter, int index, const QRectF& rect, double dpi) override;
  // The media size of a page in points (0-based index; empty for a page the document lacks).
  QSizeF PagePoints(int index) const;
  // The page rasterised at dpi on white, antialiased (32-bit; null for a page the document lacks). Not
  // thread-safe: callers on several threads serialise their calls (the form windows' engine lock).
  QImage RenderPage(int index, double dpi) const;

 private:
  TPdfDocument() = default;
  std::unique_ptr<Poppler::Document> FDocument;
};

// The HTML laid out over pages width x height page units, in the font (its size in points) where the
// text sets none; at least one page.
std::shared_ptr<TExternalDocument> LayoutRichText(const std::string& html, const TReportFont& font, double width,
                                                  double height);

}  // namespace kv
