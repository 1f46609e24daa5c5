// OXNTextReport and OXNPdfReport: print a text document's rich text laid out over pages, and the pages
// of a PDF document one per printed page, scaled and aligned on the paper. The rich text is HTML (an
// older RTF document prints as its plain text), laid out by the layouter of ReportSettings().LayoutRichText;
// the documents themselves are TExternalDocuments the drawing library makes and paints
// (reports/drawing/TextReportDocuments.h). Plain C++; GUI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reports/model/OXNReports.h"

namespace kv {

class OXNTextNode;

class OXNTextReport : public OXNReport {
 public:
  OXNTextReport(TReportPreview* printer, std::string reportID, const std::string& title = {},
                const std::string& centerHeader = {}, const std::string& leftHeader = {},
                const std::string& rightHeader = {});
  // The pages of the last rendering.
  int GetPageCount() override { return FPrinter ? FPrinter->PageCount() : 0; }
  // Raises OXNException "OXNTextReport.RenderReport: tekst nie jest przypisany." without a text.
  // REQUIRES: a rich-text layouter is installed (ReportSettings().LayoutRichText, set by
  // InstallQtReportPainting); without one RenderReport raises kv::Exception.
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
  // The PDF document (ReportSettings().OpenPdf or TPdfDocument::FromData of the drawing library makes one).
  const std::shared_ptr<TExternalDocument>& Pdf() const { return FPdf; }
  // Stores the document and clears the page list.
  void SetPdf(std::shared_ptr<TExternalDocument> pdf);
  int GetPageCount() override { return FPdf ? FPdf->PageCount() : 0; }
  // Raises OXNException "OXNPdfReport.RenderReport: dane pdf nie przypisane." without a document.
  void RenderReport() override;
  // "OXNPdfReport.RenderForm: brak danych PDF." without a document.
  void RenderPage(int index);
  double CurrentPageScale() const { return FCurrentPageScale; }

 private:
  std::shared_ptr<TExternalDocument> FPdf;
  double FCurrentPageScale = 1;
};

}  // namespace kv
