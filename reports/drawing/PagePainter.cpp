// Drawing the page model with QPainter, measuring with Qt's fonts, PDF files and printing.
#include "reports/drawing/PagePainter.h"

#include "definitions/WindowsMetafile.h"
#include "reports/drawing/EmfPlayer.h"
#include "reports/drawing/TextReportDocuments.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kv {

namespace {

// Builds the QString from pointer and length, so the view need not end in a null character.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Reads the colour as 0xRRGGBB and ignores any top byte: 0x336699 gives red 0x33, green 0x66 and
// blue 0x99.
QColor Color(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Any horizontal alignment other than right-justify or centre becomes left, and any vertical one
// other than middle or bottom becomes top.
int AlignFlags(TAlignment align, TGmVertAlignment valign) {
  int flags = 0;
  switch (align) {
    case TAlignment::taRightJustify: flags |= Qt::AlignRight; break;
    case TAlignment::taCenter: flags |= Qt::AlignHCenter; break;
    default: flags |= Qt::AlignLeft; break;
  }
  switch (valign) {
    case TGmVertAlignment::gmMiddle: flags |= Qt::AlignVCenter; break;
    case TGmVertAlignment::gmBottom: flags |= Qt::AlignBottom; break;
    default: flags |= Qt::AlignTop; break;
  }
  return flags;
}

// Pen widths count pixels of a 600-dpi printer.
constexpr double kPenUnit = kPageUnitsPerInch / 600.0;

// A clear pen draws nothing. Otherwise the width is raised to at least one printer pixel before it
// is turned into page units, so a zero-width pen still draws a line kPenUnit wide. Only the dot
// style is kept; every other style draws solid.
QPen MakePen(const TReportPen& pen) {
  if (pen.Style == TPenStyle::psClear) return QPen(Qt::NoPen);
  QPen p(Color(pen.Color));
  p.setWidthF(std::max(1.0, pen.Width) * kPenUnit);
  p.setStyle(pen.Style == TPenStyle::psDot ? Qt::DotLine : Qt::SolidLine);
  return p;
}

// Every brush style but clear fills solid in its colour.
QBrush MakeBrush(const TReportBrush& brush) {
  if (brush.Style == TBrushStyle::bsClear) return QBrush(Qt::NoBrush);
  return QBrush(Color(brush.Color));
}

// normalized() swaps the edges, so a rectangle stored with Right below Left or Bottom above Top
// still gets a positive width and height.
QRectF Rect(const TRectD& r) { return QRectF(QPointF(r.Left, r.Top), QPointF(r.Right, r.Bottom)).normalized(); }

// One measurer for the whole process, made on first use. Its address is what InstallReportMeasurer
// receives, and it lives until the program ends.
TQtTextMeasurer& QtMeasurer() {
  static TQtTextMeasurer measurer;
  return measurer;
}

// Puts the new value into the process-wide settings and returns the old one, which is the exchange
// TScopedInstall uses both to install a value and to put the old one back.
TReportSettings::TOpenPdf ExchangeOpenPdf(TReportSettings::TOpenPdf openPdf) noexcept {
  return std::exchange(ReportSettings().OpenPdf, std::move(openPdf));
}

TReportSettings::TLayoutRichText ExchangeLayoutRichText(TReportSettings::TLayoutRichText layout) noexcept {
  return std::exchange(ReportSettings().LayoutRichText, std::move(layout));
}

}  // namespace

// Each install stays in force until the returned struct is destroyed. The PDF opener hands the
// bytes to TPdfDocument::FromData, so bytes poppler cannot open give a null document.
TQtReportPainting InstallQtReportPainting() {
  return TQtReportPainting{
      InstallReportMeasurer(&QtMeasurer()),
      TScopedInstall<TReportSettings::TOpenPdf>(
          &ExchangeOpenPdf, [](const std::vector<uint8_t>& bytes) -> std::shared_ptr<TExternalDocument> {
            return TPdfDocument::FromData(bytes);
          }),
      TScopedInstall<TReportSettings::TLayoutRichText>(&ExchangeLayoutRichText, LayoutRichText)};
}

// The pixel size is the point size in page units, rounded and at least 1. Hinting is turned off so
// glyph outlines are not fitted to the device's pixel grid.
QFont MakeReportFont(const TReportFont& font) {
  QFont f(Q(font.Name));
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(font.Size * kPageUnitsPerPoint))));
  f.setBold(font.Bold);
  f.setItalic(font.Italic);
  f.setUnderline(font.Underline);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// With no positive width the text is measured as one line, giving its advance and the font's line
// height. Otherwise it is laid out in a box of that width and a height of 1e7, which no text
// reaches, and it wraps at words only when asked.
TTextSize TQtTextMeasurer::Measure(const TReportFont& font, std::string_view text, double width, bool wordWrap) {
  QFontMetricsF fm(MakeReportFont(font));
  if (width <= 0) return {fm.horizontalAdvance(Q(text)), fm.height()};
  int flags = Qt::AlignLeft | Qt::AlignTop | (wordWrap ? Qt::TextWordWrap : 0);
  QRectF r = fm.boundingRect(QRectF(0, 0, width, 1e7), flags, Q(text));
  return {r.width(), r.height()};
}

// The cache is keyed by the vector's address, not its contents: each vector is decoded once, and
// it must outlive this painter's entry and stay unchanged. A failed decode is kept too, as a null
// image.
const QImage& TPagePainter::Picture(const std::vector<uint8_t>& bytes) {
  auto it = FPictures.find(&bytes);
  if (it != FPictures.end()) return it->second;
  QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
  return FPictures.emplace(&bytes, std::move(image)).first->second;
}

void TPagePainter::PaintObject(QPainter& painter, const TDrawObject& o) {
  switch (o.Kind) {
    case TDrawKind::dkText: {
      if (o.Text.empty()) return;
      painter.setFont(MakeReportFont(o.Font));
      painter.setPen(Color(o.Font.Color));
      QFontMetricsF fm(painter.font());
      // Alignment moves the start of the text left of the anchor. A text 40 units wide, centred at
      // Left 100, starts at 60 and ends at 140.
      double w = fm.horizontalAdvance(Q(o.Text));
      double x = 0;
      if (o.Align == TAlignment::taCenter) x -= w / 2;
      if (o.Align == TAlignment::taRightJustify) x -= w;
      painter.save();
      painter.translate(o.Rect.Left, o.Rect.Top);
      // The rotation is about the anchor. Since y runs down, the negated angle turns a positive
      // Angle counter-clockwise on the page.
      if (o.Angle != 0) painter.rotate(-o.Angle);
      // Placing the baseline at the ascent makes Rect.Top the top of the text rather than its
      // baseline.
      painter.drawText(QPointF(x, fm.ascent()), Q(o.Text));
      painter.restore();
      return;
    }
    case TDrawKind::dkTextBox: {
      QRectF r = Rect(o.Rect);
      // The box is framed and filled only when the brush is solid and the pen is visible together.
      if (o.Brush.Style == TBrushStyle::bsSolid && o.Pen.Style != TPenStyle::psClear) {
        painter.setPen(MakePen(o.Pen));
        painter.setBrush(MakeBrush(o.Brush));
        painter.drawRect(r);
      }
      if (o.Text.empty()) return;
      painter.setFont(MakeReportFont(o.Font));
      painter.setPen(Color(o.Font.Color));
      // Padding shrinks the box on all four sides before the text is placed in it.
      r.adjust(o.Padding, o.Padding, -o.Padding, -o.Padding);
      painter.drawText(r, AlignFlags(o.Align, o.VAlign) | (o.WordWrap ? Qt::TextWordWrap : 0), Q(o.Text));
      return;
    }
    case TDrawKind::dkStretchText: {
      // Natural is the size the text takes in its font. A zero extent would make a scale factor
      // below divide by zero, so such a text is skipped.
      if (o.Text.empty() || o.Natural.Width() <= 0 || o.Natural.Height() <= 0) return;
      QRectF r = Rect(o.Rect);
      painter.save();
      painter.setFont(MakeReportFont(o.Font));
      painter.setPen(Color(o.Font.Color));
      painter.translate(r.topLeft());
      // Scales x and y independently so the natural box fills the target. Natural 200x50 drawn
      // into a 100x100 rectangle scales by 0.5 and 2.
      painter.scale(r.width() / o.Natural.Width(), r.height() / o.Natural.Height());
      // A single-line text ignores both alignments and word wrap, because its box is exactly its
      // natural size.
      int flags = o.Multiline ? AlignFlags(o.Align, o.VAlign) | (o.WordWrap ? Qt::TextWordWrap : 0)
                              : Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
      painter.drawText(QRectF(0, 0, o.Natural.Width(), o.Natural.Height()), flags, Q(o.Text));
      painter.restore();
      return;
    }
    case TDrawKind::dkLine:
      painter.setPen(MakePen(o.Pen));
      painter.drawLine(QPointF(o.Rect.Left, o.Rect.Top), QPointF(o.Rect.Right, o.Rect.Bottom));
      return;
    case TDrawKind::dkRectangle:
    case TDrawKind::dkEllipse:
      painter.setPen(MakePen(o.Pen));
      painter.setBrush(MakeBrush(o.Brush));
      if (o.Kind == TDrawKind::dkRectangle)
        painter.drawRect(Rect(o.Rect));
      else
        painter.drawEllipse(Rect(o.Rect));
      return;
    case TDrawKind::dkRoundRect: {
      painter.setPen(MakePen(o.Pen));
      painter.setBrush(MakeBrush(o.Brush));
      // The first point holds the corner ellipse's width and height, halved because Qt takes
      // radii. Without a point the corners are square.
      const TPointD corner = o.Points.empty() ? TPointD{} : o.Points[0];
      painter.drawRoundedRect(Rect(o.Rect), std::abs(corner.X) / 2, std::abs(corner.Y) / 2);
      return;
    }
    case TDrawKind::dkChord:
    case TDrawKind::dkPie: {
      // The two points are where the part starts and ends; with fewer than two points nothing is
      // drawn.
      if (o.Points.size() < 2) return;
      painter.setPen(MakePen(o.Pen));
      painter.setBrush(MakeBrush(o.Brush));
      painter.drawPath(EllipsePart(Rect(o.Rect), QPointF(o.Points[0].X, o.Points[0].Y),
                                   QPointF(o.Points[1].X, o.Points[1].Y),
                                   o.Kind == TDrawKind::dkPie ? TEllipsePart::epPie : TEllipsePart::epChord));
      return;
    }
    case TDrawKind::dkPolyline:
    case TDrawKind::dkPolygon: {
      QPolygonF poly;
      for (const TPointD& p : o.Points) poly << QPointF(p.X, p.Y);
      painter.setPen(MakePen(o.Pen));
      if (o.Kind == TDrawKind::dkPolyline) {
        painter.drawPolyline(poly);
      } else {
        painter.setBrush(MakeBrush(o.Brush));
        painter.drawPolygon(poly);
      }
      return;
    }
    case TDrawKind::dkPicture: {
      if (!o.Picture) return;
      // The hook may draw the picture itself. Otherwise the bytes are tried in this order:
      // enhanced metafile, placeable metafile (translated once and kept under the picture's
      // address), then any format QImage decodes.
      if (DrawImage && DrawImage(painter, o)) return;
      if (PlayEnhancedMetafile(painter, o.Picture->data(), o.Picture->size(), Rect(o.Rect))) return;
      if (IsPlaceableMetafile(o.Picture->data(), o.Picture->size())) {
        auto it = FMetafiles.find(o.Picture.get());
        if (it == FMetafiles.end())
          it = FMetafiles.emplace(o.Picture.get(), PlaceableToEnhancedMetafile(o.Picture->data(), o.Picture->size())).first;
        PlayEnhancedMetafile(painter, it->second.data(), it->second.size(), Rect(o.Rect));
        return;
      }
      // Bytes no decoder reads give a null image, and nothing is drawn.
      const QImage& image = Picture(*o.Picture);
      if (!image.isNull()) painter.drawImage(Rect(o.Rect), image);
      return;
    }
    case TDrawKind::dkPlaceholder: return;
    case TDrawKind::dkExternalPage:
      if (DrawImage && DrawImage(painter, o)) return;
      // Only a TQtExternalDocument can paint itself; any other outside document draws nothing.
      if (auto* doc = dynamic_cast<TQtExternalDocument*>(o.External.get())) {
        // A positive resolution chooses the dpi at which documents that rasterise draw the page;
        // otherwise their PaintPage default applies.
        if (o.Resolution > 0)
          doc->PaintPageAt(painter, o.PageIndex, Rect(o.Rect), o.Resolution);
        else
          doc->PaintPage(painter, o.PageIndex, Rect(o.Rect));
      }
      return;
  }
}

// save and restore keep the render hints, and the captions' font and pen, from reaching the
// caller's painter.
void TPagePainter::PaintPage(QPainter& painter, const TReportPreview& preview, int index) {
  const TReportPage& page = preview.Page(index);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Objects are drawn in list order, so later ones cover earlier ones, and the captions are drawn
  // over all of them.
  for (const TDrawObject& o : page.Objects) PaintObject(painter, o);
  // The page header and footer: their three captions at the top and bottom of the printable area.
  auto captions = [&](const std::string (&texts)[3], const std::string& font, double top, double height) {
    TReportFont f;
    f.Name = font;
    f.Size = 9;
    painter.setFont(MakeReportFont(f));
    painter.setPen(Qt::black);
    // The band reaches from the left margin to the right margin.
    QRectF r(page.Margins.Left, top, page.Width() - page.Margins.Left - page.Margins.Right, height);
    const int align[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    // "{PAGE}" and "{NUMPAGES}" in a caption stand for the page's number and the page count.
    for (int i = 0; i < 3; ++i)
      if (!texts[i].empty())
        painter.drawText(r, align[i] | Qt::AlignVCenter,
                         Q(texts[i]).replace("{PAGE}", QString::number(index))
                             .replace("{NUMPAGES}", QString::number(preview.PageCount())));
  };
  // The header band begins at the top margin, and the footer band ends at the bottom margin.
  if (page.ShowHeader) captions(preview.Header, preview.HeaderFont, page.Margins.Top, preview.HeaderHeight);
  if (page.ShowFooter)
    captions(preview.Footer, preview.FooterFont, page.Height() - page.Margins.Bottom - preview.FooterHeight,
             preview.FooterHeight);
  painter.restore();
}

// Paper sizes are in hundredths of a millimetre. A paper of 29700 by 21000 is wide, so it becomes
// an upright 210 x 297 mm page turned to landscape.
QPageLayout PaperLayout(const TReportPage& page) {
  if (page.Paper.X > 0 && page.Paper.Y > 0) {
    // Qt keeps a page size upright: a wider paper is its upright size turned to landscape.
    const bool wide = page.Paper.X > page.Paper.Y;
    const QSizeF upright(std::min(page.Paper.X, page.Paper.Y) / 100, std::max(page.Paper.X, page.Paper.Y) / 100);
    return QPageLayout(QPageSize(upright, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       wide ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
  }
  const bool landscape = page.Orientation == TGmOrientation::gmLandscape;
  return QPageLayout(QPageSize(QPageSize::A4), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0));
}

bool TPagePainter::WritePdf(const TReportPreview& preview, const std::string& fileName, std::vector<int> pages,
                            int resolution) {
  // Page numbers are 1-based and keep the given order and repeats; numbers outside the preview are
  // dropped.
  if (pages.empty())
    for (int i = 1; i <= preview.PageCount(); ++i) pages.push_back(i);
  std::erase_if(pages, [&](int p) { return p < 1 || p > preview.PageCount(); });
  if (pages.empty()) return false;
  QPdfWriter writer(Q(fileName));
  writer.setResolution(resolution);
  writer.setCreator(QStringLiteral("Kalvor"));
  writer.setTitle(Q(preview.Title));
  auto layout = [&](int index) { return PaperLayout(preview.Page(index)); };
  // The first page's layout must be set before begin() opens that page. Each later page gets its
  // layout before newPage(), so pages with different paper each keep their own size.
  writer.setPageLayout(layout(pages.front()));
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  // Turns page units into the writer's dots at its resolution.
  const double scale = resolution / kPageUnitsPerInch;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) {
      writer.setPageLayout(layout(pages[i]));
      writer.newPage();
    }
    // Each page's scale sits inside its own save and restore, so the scale does not build up from
    // page to page.
    painter.save();
    painter.scale(scale, scale);
    PaintPage(painter, preview, pages[i]);
    painter.restore();
  }
  return painter.end();
}

// At 300 dpi, a page one inch wide gives an image 300 pixels wide.
QImage TPagePainter::PageImage(const TReportPreview& preview, int index, int dpi) {
  const TReportPage& page = preview.Page(index);
  const double scale = dpi / kPageUnitsPerInch;
  QImage image(static_cast<int>(std::lround(page.Width() * scale)), static_cast<int>(std::lround(page.Height() * scale)),
               QImage::Format_RGB32);
  // The resolution is stored in dots per metre: 300 dpi divided by 0.0254 metres per inch gives
  // 11811.
  image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
  image.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
  // A page draws no background of its own, so the image is filled white first.
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.scale(scale, scale);
  PaintPage(painter, preview, index);
  painter.end();
  return image;
}

bool TQtPrinterDevice::PrintJob(const TReportPreview& preview, const std::vector<int>& asked, int copies) {
  std::vector<int> pages;  // the pages the preview has, in the order asked
  for (int p : asked)
    if (p >= 1 && p <= preview.PageCount()) pages.push_back(p);
  // Unlike WritePdf, an empty list prints nothing and still counts as success.
  if (pages.empty()) return true;
  // A copy count of zero or less prints one copy.
  FPrinter.setCopyCount(std::max(1, copies));
  // A full page puts the painter's origin at the paper's corner rather than at the printable
  // area's corner, which matches PaperLayout's zero margins.
  FPrinter.setFullPage(true);
  TPagePainter pagePainter;
  int printed = 0;  // the page being printed, for DrawImage
  // The printer's hook also needs the page number. The wrapper reads printed by reference, and
  // printed is set before each page is painted.
  if (DrawImage)
    pagePainter.DrawImage = [this, &printed](QPainter& painter, const TDrawObject& object) {
      return DrawImage(painter, object, printed);
    };
  auto layout = [&](int index) { return PaperLayout(preview.Page(index)); };
  FPrinter.setPageLayout(layout(pages.front()));
  QPainter painter;
  if (!painter.begin(&FPrinter)) return false;
  // The printer's resolution is in dots per inch, so this turns page units into printer dots.
  const double scale = FPrinter.resolution() / kPageUnitsPerInch;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) {
      FPrinter.setPageLayout(layout(pages[i]));
      FPrinter.newPage();
    }
    painter.save();
    painter.scale(scale, scale);
    printed = pages[i];
    pagePainter.PaintPage(painter, preview, pages[i]);
    painter.restore();
  }
  return painter.end();
}

}  // namespace kv
