// The PDF document read through poppler and the rich text laid out by QTextDocument, as pages the painter
// draws.
#include "reports/drawing/TextReportDocuments.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// QTextDocument lays text out in pixels of 96 per inch.
constexpr double kLayoutDpi = 96.0;
// The constructor divides the page area in page units by this value to get QTextDocument's page
// size in layout pixels.
constexpr double kUnitsPerLayoutPixel = kPageUnitsPerInch / kLayoutDpi;

// A rich text laid out over pages of the printable area.
class TRichTextDocument : public TQtExternalDocument {
 public:
  TRichTextDocument(const std::string& html, const TReportFont& font, double width, double height) {
    FPageWidth = width / kUnitsPerLayoutPixel;
    FPageHeight = height / kUnitsPerLayoutPixel;
    QFont f(QString::fromStdString(font.Name));
    // The point size becomes layout pixels at 96 per inch, so 12 pt gives 16 px.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(font.Size * kLayoutDpi / 72))));
    FDocument.setDefaultFont(f);
    // With no document margin, the whole page area holds text.
    FDocument.setDocumentMargin(0);
    FDocument.setHtml(QString::fromStdString(html));
    // Giving the document a page size makes QTextDocument break the text into pages FPageHeight
    // high, which is what pageCount counts.
    FDocument.setPageSize(QSizeF(FPageWidth, FPageHeight));
  }
  // An empty text still reports one page.
  int PageCount() const override { return std::max(1, FDocument.pageCount()); }
  void PaintPage(QPainter& painter, int index, const QRectF& rect) override {
    painter.save();
    painter.translate(rect.topLeft());
    // index is 0-based. The page's pixel box is scaled onto rect and then moved up by index pages,
    // so index 2 shows the layout from y = 2 * FPageHeight at the top of rect.
    painter.scale(rect.width() / FPageWidth, rect.height() / FPageHeight);
    painter.translate(0, -index * FPageHeight);
    QRectF clip(0, index * FPageHeight, FPageWidth, FPageHeight);
    // The clip keeps lines that belong to the pages before and after out of the rectangle.
    painter.setClipRect(clip);
    FDocument.drawContents(&painter, clip);
    painter.restore();
  }

 private:
  QTextDocument FDocument;
  double FPageWidth = 0, FPageHeight = 0;
};

}  // namespace

// ---- the PDF document ------------------------------------------------------------------------------------

std::shared_ptr<TPdfDocument> TPdfDocument::FromData(const std::vector<uint8_t>& bytes) {
  auto document = Poppler::Document::loadFromData(
      QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
  // A locked document is refused just like one poppler cannot read.
  if (!document || document->isLocked()) return nullptr;
  // The constructor is private, so the object is created with new rather than make_shared.
  std::shared_ptr<TPdfDocument> pdf(new TPdfDocument());
  pdf->FDocument = std::move(document);
  return pdf;
}

TPdfDocument::~TPdfDocument() = default;

int TPdfDocument::PageCount() const { return FDocument->numPages(); }

TPointD TPdfDocument::PageSize(int index) const {
  std::unique_ptr<Poppler::Page> page = FDocument->page(index);
  if (!page) return {};
  QSizeF points = page->pageSizeF();
  return {points.width() * kPageUnitsPerPoint, points.height() * kPageUnitsPerPoint};
}

void TPdfDocument::PaintPage(QPainter& painter, int index, const QRectF& rect) {
  PaintPageAt(painter, index, rect, 300);
}

void TPdfDocument::PaintPageAt(QPainter& painter, int index, const QRectF& rect, double printedDpi) {
  std::unique_ptr<Poppler::Page> page = FDocument->page(index);
  if (!page) return;
  const QSizeF points = page->pageSizeF();
  if (points.width() <= 0) return;
  // printedDpi of the printed size.
  const double dpi = printedDpi * (rect.width() / kPageUnitsPerInch) / (points.width() / 72.0);
  QImage image = page->renderToImage(dpi, dpi);
  if (!image.isNull()) painter.drawImage(rect, image);
}

QSizeF TPdfDocument::PagePoints(int index) const {
  std::unique_ptr<Poppler::Page> page = FDocument->page(index);
  return page ? page->pageSizeF() : QSizeF();
}

QImage TPdfDocument::RenderPage(int index, double dpi) const {
  std::unique_ptr<Poppler::Page> page = FDocument->page(index);
  if (!page) return {};
  // The hints belong to the whole document, so they are turned on only for this render and then
  // set back as they were.
  const Poppler::Document::RenderHints hints = FDocument->renderHints();
  FDocument->setRenderHint(Poppler::Document::Antialiasing, true);
  FDocument->setRenderHint(Poppler::Document::TextAntialiasing, true);
  QImage image = page->renderToImage(dpi, dpi);
  FDocument->setRenderHint(Poppler::Document::Antialiasing, hints.testFlag(Poppler::Document::Antialiasing));
  FDocument->setRenderHint(Poppler::Document::TextAntialiasing, hints.testFlag(Poppler::Document::TextAntialiasing));
  return image;
}

// ---- the rich text ---------------------------------------------------------------------------------------

std::shared_ptr<TExternalDocument> LayoutRichText(const std::string& html, const TReportFont& font, double width,
                                                  double height) {
  return std::make_shared<TRichTextDocument>(html, font, width, height);
}

}  // namespace kv
