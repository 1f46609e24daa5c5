// OXNTextReport and OXNPdfReport: print a text document's rich text laid out over pages, and the pages
// of a PDF document one per printed page, scaled and aligned on the paper. The rich text is HTML for
// QTextDocument (an older RTF document prints as its plain text); PDF pages are read and drawn through
// poppler. The Qt units of the reports' printing paths.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reports/OXNReports.h"
#include "reports/PagePainter.h"

namespace Poppler {
class Document;
}

namespace kv {

class OXNTextNode;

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

 private:
  TPdfDocument() = default;
  std::unique_ptr<Poppler::Document> FDocument;
};

class OXNTextReport : public OXNReport {
 public:
  OXNTextReport(TReportPreview* printer, std::string reportID, const std::string& title = {},
                const std::string& centerHeader = {}, const std::string& leftHeader = {},
                const std::string& rightHeader = {});
  // The pages of the last rendering.
  int GetPageCount() override { return FPrinter ? FPrinter->PageCount() : 0; }
  // Raises OXNException "OXNTextReport.RenderReport: tekst nie jest przypisany." without a text.
  void RenderReport() override;
  // Takes the text of a document: its HTML, or the plain text of an older RTF document.
  void SetTextFromNode(OXNTextNode& node);

  std::optional<std::string> RichText;  // HTML; none: nothing to print
  OXNTextNode* Text = nullptr;          // the document, kept for the caller
};

class OXNPdfReport : public OXNReport {
 public:
  OXNPdfReport(TReportPreview* printer, std::string reportID, const std::string& title = {},
               const std::string& centerHeader = {}, const std::string& leftHeader = {},
               const std::string& rightHeader = {});
  const std::shared_ptr<TPdfDocument>& Pdf() const { return FPdf; }
  // Stores the document and clears the page list.
  void SetPdf(std::shared_ptr<TPdfDocument> pdf);
  int GetPageCount() override { return FPdf ? FPdf->PageCount() : 0; }
  // Raises OXNException "OXNPdfReport.RenderReport: dane pdf nie przypisane." without a document.
  void RenderReport() override;
  // "OXNPdfReport.RenderForm: brak danych PDF." without a document.
  void RenderPage(int index);
  double CurrentPageScale() const { return FCurrentPageScale; }

 private:
  std::shared_ptr<TPdfDocument> FPdf;
  double FCurrentPageScale = 1;
};

}  // namespace kv
