// The Qt side of the page model: draws the pages of a TReportPreview with a QPainter (to the screen, a
// printer, a PDF file through QPdfWriter, or a picture), measures texts with Qt's fonts for the
// process-wide measuring canvas, and prints through QPrinter. The heart of the report drawing library
// (reports/drawing/, on Qt); the report model below it (reports/model/) is plain C++.
#pragma once

#include <QFont>
#include <QPageLayout>
#include <QImage>
#include <QPainter>
#include <QRectF>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/ScopedInstall.h"
#include "reports/model/OXNReports.h"
#include "reports/model/PageModel.h"
#include "reports/model/TextMeasure.h"

class QPrinter;

namespace kv {

// The Qt measurer as the process-wide measuring canvas, poppler as the settings' PDF reader and
// QTextDocument as their rich-text layout, installed for the scope's life (a QGuiApplication must exist
// while it lives).
struct [[nodiscard]] TQtReportPainting {
  TScopedInstall<ITextMeasurer*> Measurer;
  TScopedInstall<TReportSettings::TOpenPdf> OpenPdf;
  TScopedInstall<TReportSettings::TLayoutRichText> LayoutRichText;
};
TQtReportPainting InstallQtReportPainting();

// A Qt font for a report font: its pixel size is the point size in page units, so a painter whose unit is
// the page unit draws it at its size.
QFont MakeReportFont(const TReportFont& font);

class TQtTextMeasurer : public ITextMeasurer {
 public:
  TTextSize Measure(const TReportFont& font, std::string_view text, double width, bool wordWrap) override;
};

// An outside document whose pages the painter draws into a rectangle (rich text laid out over pages, a
// PDF document).
class TQtExternalDocument : public TExternalDocument {
 public:
  virtual void PaintPage(QPainter& painter, int index, const QRectF& rect) = 0;
  // The same at a given resolution in dots per inch where the document rasterises its pages (PDF); the
  // others draw as PaintPage does.
  virtual void PaintPageAt(QPainter& painter, int index, const QRectF& rect, double /*dpi*/) {
    PaintPage(painter, index, rect);
  }
};

// Draws pages. Pictures are BMP, PNG or JPEG files, enhanced metafiles (played record by record) or
// placeable Windows metafiles (translated into enhanced ones).
// Keeps the pictures it decoded (by their byte vectors) while it lives.
class TPagePainter {
 public:
  // Draws page index (1-based) of the preview; the painter's unit must be the page unit with (0, 0) at
  // the page's top-left corner.
  void PaintPage(QPainter& painter, const TReportPreview& preview, int index);
  void PaintObject(QPainter& painter, const TDrawObject& object);

  // Asked before a picture or a page of an outside document is drawn (the print preview takes a form
  // view's page images this way): true when it drew the object itself. The painter's unit is the page unit.
  std::function<bool(QPainter& painter, const TDrawObject& object)> DrawImage;

  // Writes the given pages (all when empty; numbers the preview lacks are left out) to a PDF file; false
  // when there is no page or the file cannot be written.
  bool WritePdf(const TReportPreview& preview, const std::string& fileName, std::vector<int> pages = {},
                int resolution = 600);
  // The page as a picture at the given resolution, white where nothing is drawn.
  QImage PageImage(const TReportPreview& preview, int index, int dpi);

 private:
  const QImage& Picture(const std::vector<uint8_t>& bytes);
  std::map<const std::vector<uint8_t>*, QImage> FPictures;
  // Placeable Windows metafiles translated into enhanced ones.
  std::map<const std::vector<uint8_t>*, std::vector<uint8_t>> FMetafiles;
};

// The paper of a page for a printer or a PDF file: its own paper when it has one, else A4 in its
// orientation; no margins.
QPageLayout PaperLayout(const TReportPage& page);

// Prints through a QPrinter (a printer of the system, or a PDF file with QPrinter::PdfFormat). Page
// numbers the preview lacks are left out of a job.
class TQtPrinterDevice : public IReportPrinter {
 public:
  explicit TQtPrinterDevice(QPrinter& printer) : FPrinter(printer) {}
  bool PrintJob(const TReportPreview& preview, const std::vector<int>& pages, int copies) override;

  // Asked before a picture or a page of an outside document of preview page `page` (1-based) is printed:
  // true when it drew the object itself (the print dialog prints a form view's page images this way).
  // The painter's unit is the page unit.
  std::function<bool(QPainter& painter, const TDrawObject& object, int page)> DrawImage;

 private:
  QPrinter& FPrinter;
};

}  // namespace kv
