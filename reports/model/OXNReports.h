// OXNReport: the base of every printable report (filled forms, layout-tree reports, text and PDF
// reports). A report owns no window: it draws into the page list (TReportPreview) its caller hands it,
// through drawing primitives in page units, and prints that list through a printer interface, with the
// manual duplex sequence (odd pages, turn the paper, even pages). Plain C++; the print dialog sets the
// print options before it asks for Render. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/DateUtils.h"
#include "reports/model/PageModel.h"
#include "reports/model/TextMeasure.h"
#include "vx/DataTree.h"

namespace kv {

class TWorkSpace;

// Where printed pages go: a printer (reports/drawing/PagePainter.h has the Qt one) or a fake in tests. Each call
// is one print job of the given 1-based pages of the preview, in the given order.
class IReportPrinter {
 public:
  virtual ~IReportPrinter() = default;
  virtual bool PrintJob(const TReportPreview& preview, const std::vector<int>& pages, int copies) = 0;
};

// The message boxes of printing. Confirm shows an information box with OK and Cancel and answers OK.
class IReportNotifier {
 public:
  virtual ~IReportNotifier() = default;
  virtual bool Confirm(const std::string& text, const std::string& caption) = 0;
};

// The system print dialog as printing sees it: nullopt when the user cancels.
struct TPrintDialogChoice {
  enum TRange : uint8_t { prAllPages, prSelection, prPageNums } Range = prAllPages;
  int FromPage = 1, ToPage = 1;
};
class IPrintDialog {
 public:
  virtual ~IPrintDialog() = default;
  virtual std::optional<TPrintDialogChoice> Execute(int minPage, int maxPage) = 0;
};

// Pixel format of PDF page renderings: 1 bit, 8-bit grey, 24-bit BGR, 32-bit BGRA.
enum class TSplashType : uint8_t { stMono, stGray, stBGR, stBGRA };

// The settings of the client the reports read: the default report and form fonts ("Tahoma" when empty)
// and whether every form field is drawn in the default form font.
struct TReportSettings {
  std::string DefaultReportFont;
  std::string DefaultFormFont;
  bool ForceFormFont = false;
  // Opens a PDF document from its bytes (nullptr when it cannot); InstallQtReportPainting installs
  // poppler's. Filled forms draw the pages of the PDF attached to their definition through it.
  using TOpenPdf = std::function<std::shared_ptr<TExternalDocument>(const std::vector<uint8_t>&)>;
  TOpenPdf OpenPdf;
  // Lays an HTML text out over pages width x height page units in the font where the text sets none (at
  // least one page); InstallQtReportPainting installs QTextDocument's. The text report prints through it.
  using TLayoutRichText = std::function<std::shared_ptr<TExternalDocument>(
      const std::string& html, const TReportFont& font, double width, double height)>;
  TLayoutRichText LayoutRichText;
  std::string ReportFontName() const { return DefaultReportFont.empty() ? "Tahoma" : DefaultReportFont; }
  std::string FormFontName() const { return DefaultFormFont.empty() ? "Tahoma" : DefaultFormFont; }
};
TReportSettings& ReportSettings();

// The size of a picture's file bytes in page units: an enhanced metafile's frame, a placeable Windows
// metafile's bounding box by its units per inch, a BMP, PNG or JPEG image's pixels at 96 to the inch.
// False when the bytes are none of these.
bool PictureSize(const std::vector<uint8_t>& picture, double& width, double& height);

// The texts of the duplex prompt.
inline constexpr const char* kTurnPaperText = "Proszę przełożyć papier.";
inline constexpr const char* kTurnPaperCaption = "Drukowanie";

class OXNReport {
 public:
  OXNReport(TReportPreview* printer, std::string reportID);
  OXNReport(TReportPreview* printer, std::string reportID, const std::string& title,
            const std::string& centerHeader, const std::string& leftHeader, const std::string& rightHeader);
  virtual ~OXNReport();
  OXNReport(const OXNReport&) = delete;
  OXNReport& operator=(const OXNReport&) = delete;

  virtual int GetPageCount() { return 0; }
  virtual void RenderReport() {}
  virtual void SetRenderMonochromeImages(bool value) { FRenderMonochromeImages = value; }
  virtual void SetSplashType(TSplashType value) { FSplashType = value; }
  virtual void SetDPI(int value) { FDPI = value; }
  virtual std::string GetReportID() const { return FReportID; }
  virtual void SetReportID(const std::string& value) { FReportID = value; }
  // Hooks of a preview that forwards its mouse and page events.
  virtual void PageMouseMove(int /*shift*/, int /*x*/, int /*y*/) {}
  virtual void PageMouseDown(int /*button*/, int /*shift*/, int /*x*/, int /*y*/) {}
  virtual void PageMouseUp(int /*button*/, int /*shift*/, int /*x*/, int /*y*/) {}
  virtual void PageChanged() {}

  // ---- drawing primitives: coordinates in page units from the canvas origin; each returns the object
  // it added to the current page (valid until the next one is added).
  TDrawObject& TextOut(double x, double y, const std::string& text);
  TDrawObject& TextOutCenter(double x, double y, const std::string& text);
  TDrawObject& TextOutRight(double x, double y, const std::string& text);
  // The value formatted by the pattern of FormatFloat (core/Formats.h, the program's separators) as a text
  // at (x, y).
  TDrawObject& FloatOut(double x, double y, double value, const std::string& format);
  // A text whose reference point (its top-left corner) is (x, y), turned by angle degrees
  // counter-clockwise about that point.
  TDrawObject& RotateOut(double x, double y, double angle, const std::string& text);
  TDrawObject& TextBox(double x, double y, double x2, double y2, const std::string& text);
  TDrawObject& TextBox(double x, double y, double x2, double y2, const std::string& text, TAlignment align,
                       TGmVertAlignment valign);
  TDrawObject& TextBoxExt(double x, double y, double x2, double y2, double padding, const std::string& text,
                          TAlignment align, TGmVertAlignment valign);
  // The text measured at its natural size (multiline: in a rectangle naturalWidth wide) and stretched
  // into the rectangle: a text slightly too long is squeezed, never clipped.
  TDrawObject& StretchText(double x, double y, double x2, double y2, const std::string& text, bool multiline,
                           double naturalWidth = 0);
  double TextBoxHeight(double width, const std::string& text);
  TTextSize TextExtent(const std::string& text);
  double TextWidth(const std::string& text) { return TextExtent(text).Width; }
  double TextHeight(const std::string& text) { return TextExtent(text).Height; }
  TDrawObject& Line(double x, double y, double x2, double y2);
  void MoveTo(double x, double y) { FPenPos = {x, y}; }
  TDrawObject& LineTo(double x, double y);
  TDrawObject& Rectangle(double x1, double y1, double x2, double y2);
  TDrawObject& Ellipse(double x1, double y1, double x2, double y2);
  // The rectangle with rounded corners: x3 and y3 are the width and height of the corners' ellipse.
  TDrawObject& RoundRect(double x1, double y1, double x2, double y2, double x3, double y3);
  // Part of the ellipse in (x1, y1, x2, y2), from where the line from its centre to (x3, y3) meets it,
  // counter-clockwise to where the line to (x4, y4) meets it (the whole ellipse when the two meet it at
  // one place); Chord closes it by the chord, Pie by the two radii. Outlined by the pen, filled by the
  // brush.
  TDrawObject& Chord(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
  TDrawObject& Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
  TDrawObject& Polygon(const std::vector<TPointD>& points);
  TDrawObject& Polyline(const std::vector<TPointD>& points);
  // The outline as one closed polyline of five points.
  TDrawObject& Box(double x1, double y1, double x2, double y2);
  TDrawObject& StretchDraw(double x1, double y1, double x2, double y2,
                           std::shared_ptr<const std::vector<uint8_t>> picture);
  // The picture at (x, y) in its own size times scale: an enhanced metafile's frame, a bitmap's pixels at
  // 96 to the inch (a screen's). Nothing is drawn for bytes that are no picture (a zero-sized object).
  TDrawObject& Draw(double x, double y, std::shared_ptr<const std::vector<uint8_t>> picture, double scale);
  TDrawObject& Placeholder(double x1, double y1, double x2, double y2);
  // A point of the canvas (page units from the canvas origin, as the primitives take them).
  static TPointD GmPoint(double x, double y) { return {x, y}; }

  // ---- pages and updates
  TReportPage& NewPage();
  // The page of that 0-based index, emptied for drawing again, when the preview has it; else a new page.
  TReportPage& PageToRender(int index);
  void BeginUpdate() { if (FPrinter) FPrinter->BeginUpdate(); }
  void EndUpdate() { if (FPrinter) FPrinter->EndUpdate(); }
  bool CheckMargins() const { return true; }

  // ---- rendering and printing
  // Clears the page list, lets RenderReport draw all pages and, with printIt, prints them (through the
  // print dialog with showDialog). showProgress is accepted and not used.
  void Render(bool printIt, bool showDialog, bool showProgress);
  bool Print();
  bool PrintCurrentPage();
  bool PrintRange(int firstPage, int lastPage);
  bool PrintPages(const std::vector<std::string>& pages);
  // Sends the pages to the printer: with PrintOddPagesFirst the odd ones as one job, the prompt to turn
  // the paper, then the even ones (last first with PrintEvenPagesInReverseOrder). False when the user
  // cancelled the prompt or a job failed.
  bool PrintPages(const std::vector<int>& pages);

  // ---- parameters and delegation
  TDataTree& ReportParams();
  bool HasParams() const;
  void InvokeRenderSpace();

  // ---- properties
  TReportPreview* Printer() const { return FPrinter; }
  void SetPrinter(TReportPreview* printer) { FPrinter = printer; }
  TCanvasState* Canvas() const { return FPrinter ? &FPrinter->Canvas : nullptr; }
  std::string Title() const { return FPrinter ? FPrinter->Title : std::string(); }
  void SetTitle(const std::string& value) { if (FPrinter) FPrinter->Title = value; }
  std::string Header(int index) const { return FPrinter ? FPrinter->Header[index] : std::string(); }
  void SetHeader(int index, const std::string& value) { if (FPrinter) FPrinter->Header[index] = value; }
  // The printable width and height of the preview's page.
  double Width() const;
  double Height() const;
  std::string ReportID() const { return GetReportID(); }
  bool RenderMonochromeImages() const { return FRenderMonochromeImages; }
  TSplashType SplashType() const { return FSplashType; }
  int DPI() const { return FDPI; }

  // Print devices and prompts; nullptr: printing sends nothing and the prompt answers Cancel.
  IReportPrinter* PrintDevice = nullptr;
  IReportNotifier* Notifier = nullptr;
  IPrintDialog* PrintDialog = nullptr;

  bool ShiftCoordinates = false;
  bool AutoCorrectMargins = true;
  bool PrintOddPagesFirst = false;
  bool PrintEvenPagesInReverseOrder = false;
  int Copies = 1;
  bool RenderText = true;
  TWorkSpace* RenderSpace = nullptr;
  // Called by InvokeRenderSpace with the report ID and the report (the workspace's report processing).
  std::function<void(const std::string&, OXNReport&)> ProcessReport;
  bool AllowPrinting = true;
  bool ExpandPage = false;
  bool RenderBackground = true;
  int CustomScale = 100;
  bool UseCustomScale = false;
  bool UseCustomVAlign = false;
  bool UseCustomAlign = false;
  TGmVertAlignment CustomVAlign = TGmVertAlignment::gmTop;
  TAlignment CustomAlign = TAlignment::taCenter;
  int CustomRightMargin = 1000, CustomBottomMargin = 1000, CustomTopMargin = 1000, CustomLeftMargin = 1000;
  bool UseCustomMargins = false;
  TDateTime ReportCreationDate = 0;
  bool Canceled = false;
  // The page position; reset by Render and NewPage, read by no operation.
  double PageXPos = 0, PageYPos = 300;

 protected:
  TDrawObject& Add(TDrawObject object);
  TDrawObject MakeObject(TDrawKind kind, double x1, double y1, double x2, double y2) const;
  // The report font given to the page header's and footer's captions.
  void SetReportFont(const std::string& name);

  TReportPreview* FPrinter;
  std::string FReportID;
  bool FRenderMonochromeImages = false;
  TSplashType FSplashType = TSplashType::stMono;
  int FDPI = 600;

 private:
  std::unique_ptr<TDataTree> FReportParams;
  TPointD FPenPos;
};

}  // namespace kv
