// The text report (rich text laid out over pages by QTextDocument) and the PDF report (pages drawn
// through poppler), with the PDF document they print.
#include "reports/TextReport.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <poppler-qt6.h>

#include <algorithm>

#include "engine/OXNExcept.h"
#include "reports/ArchiveNodes.h"

namespace kv {

namespace {

// QTextDocument lays text out in pixels of 96 per inch.
constexpr double kLayoutDpi = 96.0;
// Page units per QTextDocument layout pixel; dividing a page-unit length by it gives the pixel
// length the layout works in.
constexpr double kUnitsPerLayoutPixel = kPageUnitsPerInch / kLayoutDpi;

// A rich text laid out over pages of the printable area.
class TRichTextDocument : public TQtExternalDocument {
 public:
  // Converts the printable size from page units to layout pixels and sizes the font in pixels from
  // points (Size × 96 / 72, so 12 pt becomes 16 px, never below 1). The zero document margin keeps
  // the text at the page's top-left. The page size makes QTextDocument split the layout into bands
  // of FPageHeight pixels, which PageCount and PaintPage rely on.
  TRichTextDocument(const std::string& html, const TReportFont& font, double width, double height) {
    FPageWidth = width / kUnitsPerLayoutPixel;
    FPageHeight = height / kUnitsPerLayoutPixel;
    QFont f(QString::fromStdString(font.Name));
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(font.Size * kLayoutDpi / 72))));
    FDocument.setDefaultFont(f);
    FDocument.setDocumentMargin(0);
    FDocument.setHtml(QString::fromStdString(html));
    FDocument.setPageSize(QSizeF(FPageWidth, FPageHeight));
  }
  // Reports at least one page, so an empty text still yields one printed page.
  int PageCount() const override { return std::max(1, FDocument.pageCount()); }
  // Draws one band of the continuous layout. It moves to the rectangle, scales layout pixels to
  // the rectangle's size, then shifts up by index × page height and clips to that band. With a
  // page height of 1000 px, index 2 draws pixels 2000–3000 at the rectangle's top. save/restore
  // leave the caller's painter state unchanged.
  void PaintPage(QPainter& painter, int index, const QRectF& rect) override {
    painter.save();
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / FPageWidth, rect.height() / FPageHeight);
    painter.translate(0, -index * FPageHeight);
    QRectF clip(0, index * FPageHeight, FPageWidth, FPageHeight);
    painter.setClipRect(clip);
    FDocument.drawContents(&painter, clip);
    painter.restore();
  }

 private:
  // Owns the laid-out text; the page width and height are in layout pixels.
  QTextDocument FDocument;
  double FPageWidth = 0, FPageHeight = 0;
};

// Escapes the three markup characters and turns each newline into <br>, so plain text keeps its
// line breaks inside HTML. For example, "a<b\nc" becomes "a&lt;b<br>c".
std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\n': out += "<br>"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// ---- the PDF document ------------------------------------------------------------------------------------

std::shared_ptr<TPdfDocument> TPdfDocument::FromData(const std::vector<uint8_t>& bytes) {
  // A null result and a locked document both end in nullptr, so callers test one value. The object
  // is made with new because the constructor is private.
  auto document = Poppler::Document::loadFromData(
      QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
  if (!document || document->isLocked()) return nullptr;
  std::shared_ptr<TPdfDocument> pdf(new TPdfDocument());
  pdf->FDocument = std::move(document);
  return pdf;
}

TPdfDocument::~TPdfDocument() = default;

int TPdfDocument::PageCount() const { return FDocument->numPages(); }

// An index poppler cannot open gives a zero size. RenderPage then keeps its scale at 1 or the
// custom scale.
TPointD TPdfDocument::PageSize(int index) const {
  std::unique_ptr<Poppler::Page> page = FDocument->page(index);
  if (!page) return {};
  QSizeF points = page->pageSizeF();
  return {points.width() * kPageUnitsPerPoint, points.height() * kPageUnitsPerPoint};
}

void TPdfDocument::PaintPage(QPainter& painter, int index, const QRectF& rect) {
  std::unique_ptr<Poppler::Page> page = FDocument->page(index);
  if (!page) return;
  const QSizeF points = page->pageSizeF();
  if (points.width() <= 0) return;
  // 300 dpi of the printed size.
  const double dpi = 300.0 * (rect.width() / kPageUnitsPerInch) / (points.width() / 72.0);
  // The page is rasterised again on every paint; no image is kept.
  QImage image = page->renderToImage(dpi, dpi);
  if (!image.isNull()) painter.drawImage(rect, image);
}

// ---- the text report -------------------------------------------------------------------------------------

OXNTextReport::OXNTextReport(TReportPreview* printer, std::string reportID, const std::string& title,
                             const std::string& centerHeader, const std::string& leftHeader,
                             const std::string& rightHeader)
    : OXNReport(printer, std::move(reportID), title, centerHeader, leftHeader, rightHeader) {}

// Keeps a pointer to the node without owning it. RTF becomes escaped plain text in a single
// paragraph, while other content is taken as HTML unchanged.
void OXNTextReport::SetTextFromNode(OXNTextNode& node) {
  Text = &node;
  RichText = node.IsRtf() ? "<p>" + HtmlEscape(RtfToPlainText(node.TextContent())) + "</p>" : node.TextContent();
}

void OXNTextReport::RenderReport() {
  OXNReport::RenderReport();
  // Thrown before BeginUpdate, so no EndUpdate is owed.
  if (!RichText) throw OXNException("OXNTextReport.RenderReport: tekst nie jest przypisany.");
  TReportPreview dummy;
  // Without a printer, the local preview still takes the font and margins; it is discarded on
  // return.
  TReportPreview& preview = FPrinter ? *FPrinter : dummy;
  BeginUpdate();
  try {
    if (preview.PageCount() > 0) preview.Clear();
    TReportFont font;
    font.Name = ReportSettings().FormFontName();
    font.Size = 12;
    preview.Canvas.Font = font;
    preview.Canvas.Pen.Color = 0;
    TMargins minimum = preview.MinimumMargins(preview.Orientation);
    // Custom margins are used as given. Otherwise each side is at least 1000 page units and never
    // below the printer's minimum.
    if (UseCustomMargins)
      preview.Margins = {double(CustomLeftMargin), double(CustomTopMargin), double(CustomRightMargin),
                         double(CustomBottomMargin)};
    else
      preview.Margins = {std::max(1000.0, minimum.Left), std::max(1000.0, minimum.Top),
                         std::max(1000.0, minimum.Right), std::max(1000.0, minimum.Bottom)};
    preview.Canvas.Origin = {preview.Margins.Left, preview.Margins.Top};
    // One layout is shared by every page's draw object through the shared pointer.
    auto document = std::make_shared<TRichTextDocument>(*RichText, font, Width(), Height());
    // Each layout page gets one report page without header or footer, holding one object that
    // covers Width() × Height() and draws that page index.
    for (int i = 0; i < document->PageCount(); ++i) {
      TReportPage& page = NewPage();
      page.ShowHeader = page.ShowFooter = false;
      TDrawObject o = MakeObject(TDrawKind::dkExternalPage, 0, 0, Width(), Height());
      o.External = document;
      o.PageIndex = i;
      Add(std::move(o));
    }
  } catch (...) {
    // EndUpdate pairs with BeginUpdate on both the failing and the normal path.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---- the PDF report --------------------------------------------------------------------------------------

OXNPdfReport::OXNPdfReport(TReportPreview* printer, std::string reportID, const std::string& title,
                           const std::string& centerHeader, const std::string& leftHeader,
                           const std::string& rightHeader)
    : OXNReport(printer, std::move(reportID), title, centerHeader, leftHeader, rightHeader) {}

void OXNPdfReport::SetPdf(std::shared_ptr<TPdfDocument> pdf) {
  FPdf = std::move(pdf);
  // Drops pages rendered from the previous document.
  if (FPrinter) FPrinter->Clear();
}

void OXNPdfReport::RenderReport() {
  OXNReport::RenderReport();
  if (!FPdf) throw OXNException("OXNPdfReport.RenderReport: dane pdf nie przypisane.");
  BeginUpdate();
  try {
    if (FPrinter && FPrinter->PageCount() > 0) FPrinter->Clear();
    for (int i = 0; i < FPdf->PageCount(); ++i) RenderPage(i);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void OXNPdfReport::RenderPage(int index) {
  if (!FPdf) throw OXNException("OXNPdfReport.RenderForm: brak danych PDF.");
  TReportPreview dummy;
  TReportPreview& preview = FPrinter ? *FPrinter : dummy;
  TReportPage* page = &PageToRender(index);
  page->ShowFooter = false;
  // A header is shown only when either of the first two header texts is non-empty.
  page->ShowHeader = !preview.Header[0].empty() || !preview.Header[1].empty();
  TMargins minimum = preview.MinimumMargins(page->Orientation);
  TMargins m;
  // Custom margins, or the default TMargins otherwise, are each raised to the printer minimum.
  if (UseCustomMargins)
    m = {double(CustomLeftMargin), double(CustomTopMargin), double(CustomRightMargin), double(CustomBottomMargin)};
  m = {std::max(m.Left, minimum.Left), std::max(m.Top, minimum.Top), std::max(m.Right, minimum.Right),
       std::max(m.Bottom, minimum.Bottom)};
  page->Margins = m;
  preview.Canvas.Origin = {m.Left, m.Top};
  const double W = page->Width() - m.Left - m.Right;
  double H = page->Height() - m.Top - m.Bottom;
  // The header band takes HeaderHeight plus 200 units from the usable height.
  if (page->ShowHeader) H -= preview.HeaderHeight + 200;
  const TPointD size = FPdf->PageSize(index);
  const double w = size.X, h = size.Y;
  double s = 1;
  if (UseCustomScale) {
    // CustomScale is a percentage: 150 gives 1.5.
    s = CustomScale / 100.0;
  } else if (w > 0 && h > 0) {
    // Fits the whole page, limited by the tighter side. With W = 19000, H = 27000 and a 21000 ×
    // 29700 page, s = min(0.905, 0.909) = 0.905. Without ExpandPage, a smaller page is never
    // enlarged.
    s = std::min(W / w, H / h);
    if (!ExpandPage && s > 1) s = 1;
  }
  // Kept for CurrentPageScale after each page.
  FCurrentPageScale = s;
  double x = 0, y = 0;
  // Without custom alignment the page sits at the top-left of the usable area.
  if (UseCustomAlign) {
    if (CustomAlign == TAlignment::taRightJustify) x = W - s * w;
    else if (CustomAlign == TAlignment::taCenter) x = (W - s * w) / 2;
  }
  if (UseCustomVAlign) {
    if (CustomVAlign == TGmVertAlignment::gmMiddle) y = (H - s * h) / 2;
    else if (CustomVAlign == TGmVertAlignment::gmBottom) y = H - s * h;
  }
  // Pushes a page that would start inside the header band down by the band's height.
  if (page->ShowHeader && y < preview.HeaderHeight + 200) y += preview.HeaderHeight + 200;
  TDrawObject o = MakeObject(TDrawKind::dkExternalPage, x, y, x + s * w, y + s * h);
  o.External = FPdf;
  o.PageIndex = index;
  Add(std::move(o));
}

}  // namespace kv
