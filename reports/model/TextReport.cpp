// The text report (rich text laid out over pages by the installed layouter) and the PDF report (the pages
// of a PDF document placed on the paper).
#include "reports/model/TextReport.h"

#include <algorithm>

#include "core/Exceptions.h"
#include "engine/OXNExcept.h"
#include "reports/model/ArchiveNodes.h"

namespace kv {

namespace {

// Makes plain text fit to stand between HTML tags: it replaces the three markup characters with
// entities and each newline with a line break, and copies every other byte unchanged, multi-byte
// UTF-8 sequences included.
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

// ---- the text report -------------------------------------------------------------------------------------

OXNTextReport::OXNTextReport(TReportPreview* printer, std::string reportID, const std::string& title,
                             const std::string& centerHeader, const std::string& leftHeader,
                             const std::string& rightHeader)
    : OXNReport(printer, std::move(reportID), title, centerHeader, leftHeader, rightHeader) {}

void OXNTextReport::SetTextFromNode(OXNTextNode& node) {
  Text = &node;
  // An RTF document loses its formatting and is printed as one HTML paragraph of its escaped plain
  // text; other content is taken as HTML just as it is. Text points at the node and does not own
  // it.
  RichText = node.IsRtf() ? "<p>" + HtmlEscape(RtfToPlainText(node.TextContent())) + "</p>" : node.TextContent();
}

void OXNTextReport::RenderReport() {
  OXNReport::RenderReport();
  if (!RichText) throw OXNException("OXNTextReport.RenderReport: tekst nie jest przypisany.");
  // With no printer, the canvas and margin settings below go to this local preview, which is
  // dropped at return.
  TReportPreview dummy;
  TReportPreview& preview = FPrinter ? *FPrinter : dummy;
  // Every BeginUpdate is matched by one EndUpdate, on the normal path and when an exception is
  // rethrown.
  BeginUpdate();
  try {
    if (preview.PageCount() > 0) preview.Clear();
    TReportFont font;
    font.Name = ReportSettings().FormFontName();
    font.Size = 12;
    preview.Canvas.Font = font;
    preview.Canvas.Pen.Color = 0;
    TMargins minimum = preview.MinimumMargins(preview.Orientation);
    // Custom margins are used exactly as set. Otherwise each side is at least 1000 page units and
    // never below the printer minimum for the current orientation: a minimum of 420 gives 1000,
    // and a minimum of 1200 gives 1200.
    if (UseCustomMargins)
      preview.Margins = {double(CustomLeftMargin), double(CustomTopMargin), double(CustomRightMargin),
                         double(CustomBottomMargin)};
    else
      preview.Margins = {std::max(1000.0, minimum.Left), std::max(1000.0, minimum.Top),
                         std::max(1000.0, minimum.Right), std::max(1000.0, minimum.Bottom)};
    preview.Canvas.Origin = {preview.Margins.Left, preview.Margins.Top};
    // This check comes after the margins and canvas origin are set, and Width() and Height() are
    // read only after that.
    if (!ReportSettings().LayoutRichText) throw Exception("OXNTextReport.RenderReport: no rich-text layouter is installed.");
    std::shared_ptr<TExternalDocument> document = ReportSettings().LayoutRichText(*RichText, font, Width(), Height());
    // Each page of the laid-out document becomes one report page with no header or footer. It
    // holds one external-page object at the canvas origin, sized Width() by Height(), and every
    // page shares the same document.
    for (int i = 0; i < document->PageCount(); ++i) {
      TReportPage& page = NewPage();
      page.ShowHeader = page.ShowFooter = false;
      TDrawObject o = MakeObject(TDrawKind::dkExternalPage, 0, 0, Width(), Height());
      o.External = document;
      o.PageIndex = i;
      Add(std::move(o));
    }
  } catch (...) {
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

void OXNPdfReport::SetPdf(std::shared_ptr<TExternalDocument> pdf) {
  FPdf = std::move(pdf);
  // Clearing the list means no page of the previously stored document stays in the preview.
  if (FPrinter) FPrinter->Clear();
}

void OXNPdfReport::RenderReport() {
  OXNReport::RenderReport();
  if (!FPdf) throw OXNException("OXNPdfReport.RenderReport: dane pdf nie przypisane.");
  BeginUpdate();
  try {
    if (FPrinter && FPrinter->PageCount() > 0) FPrinter->Clear();
    // Pages are added in document order, from index 0 to PageCount() - 1, one report page each.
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
  // Only the left and centre captions decide whether a header is shown; the footer is never shown
  // on PDF pages.
  page->ShowHeader = !preview.Header[0].empty() || !preview.Header[1].empty();
  TMargins minimum = preview.MinimumMargins(page->Orientation);
  TMargins m;
  // Without custom margins m stays all zero, so the max below makes the page's margins exactly the
  // printer minimum for its orientation; custom margins are raised to that minimum side by side.
  if (UseCustomMargins)
    m = {double(CustomLeftMargin), double(CustomTopMargin), double(CustomRightMargin), double(CustomBottomMargin)};
  m = {std::max(m.Left, minimum.Left), std::max(m.Top, minimum.Top), std::max(m.Right, minimum.Right),
       std::max(m.Bottom, minimum.Bottom)};
  page->Margins = m;
  preview.Canvas.Origin = {m.Left, m.Top};
  // The free area: on portrait A4 (21000 x 29700) with 500 on each side, W is 20000 and H is
  // 28700; a shown header with HeaderHeight 500 takes 700 more, leaving H at 28000.
  const double W = page->Width() - m.Left - m.Right;
  double H = page->Height() - m.Top - m.Bottom;
  if (page->ShowHeader) H -= preview.HeaderHeight + 200;
  const TPointD size = FPdf->PageSize(index);
  const double w = size.X, h = size.Y;
  // A custom scale is a percentage, so 100 means 1. Otherwise the page is fitted into W x H with
  // its aspect ratio kept: a 21000 x 29700 page in 20000 x 28000 gives min(0.952, 0.943) = 0.943,
  // and it is never enlarged past 1 unless ExpandPage is set. A document that gives no size keeps
  // scale 1.
  double s = 1;
  if (UseCustomScale) {
    s = CustomScale / 100.0;
  } else if (w > 0 && h > 0) {
    s = std::min(W / w, H / h);
    if (!ExpandPage && s > 1) s = 1;
  }
  FCurrentPageScale = s;
  // By default the page sits at the top left of the free area. Right and centre alignment shift it
  // by all or half of the spare width, and middle and bottom alignment by the spare height.
  double x = 0, y = 0;
  if (UseCustomAlign) {
    if (CustomAlign == TAlignment::taRightJustify) x = W - s * w;
    else if (CustomAlign == TAlignment::taCenter) x = (W - s * w) / 2;
  }
  if (UseCustomVAlign) {
    if (CustomVAlign == TGmVertAlignment::gmMiddle) y = (H - s * h) / 2;
    else if (CustomVAlign == TGmVertAlignment::gmBottom) y = H - s * h;
  }
  // Moves the page below the header band when it would start inside it: with top alignment and
  // HeaderHeight 500, y goes from 0 to 700, while a y already at 700 or more is left unchanged.
  if (page->ShowHeader && y < preview.HeaderHeight + 200) y += preview.HeaderHeight + 200;
  TDrawObject o = MakeObject(TDrawKind::dkExternalPage, x, y, x + s * w, y + s * h);
  o.External = FPdf;
  o.PageIndex = index;
  // DPI() sets the resolution at which this PDF page is rasterised.
  o.Resolution = DPI();  // the print dialog's "Rozdzielczość tła DPI"
  Add(std::move(o));
}

}  // namespace kv
