// The report base: construction defaults, the drawing primitives over the page list, rendering and the
// printing of page lists with the manual duplex sequence.
#include "reports/model/OXNReports.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Formats.h"
#include "definitions/FormDef.h"
#include "definitions/WindowsMetafile.h"

namespace kv {

namespace {

// A rough measurer for a program without the Qt one: half the font size per character, lines of 1.2
// times the size.
class TEstimateMeasurer : public ITextMeasurer {
 public:
  // Each character adds half an em to the line, where a character is counted once however many
  // UTF-8 bytes it takes; the result is the widest line and 1.2 em per line. For example, with em
  // = 20 page units, "abc" measures 30 by 24. Wrapping breaks at whatever character crosses the
  // width, not at word boundaries.
  TTextSize Measure(const TReportFont& font, std::string_view text, double width, bool wordWrap) override {
    double em = font.Size * kPageUnitsPerPoint;
    double lineWidth = 0, widest = 0;
    int lines = 1;
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if ((c & 0xC0) == 0x80) continue;  // UTF-8 continuation byte
      // A newline starts a new line only when a width is given; with width 0 it is counted as an
      // ordinary character, so a single-line measure stays one line.
      if (c == '\n' && width > 0) {
        widest = std::max(widest, lineWidth);
        lineWidth = 0;
        ++lines;
        continue;
      }
      ++chars;
      lineWidth += em / 2;
      // The overflowing character begins the next line, which is why the new line starts at half
      // an em rather than 0, and why the finished line is recorded as exactly the width.
      if (width > 0 && wordWrap && lineWidth > width) {
        widest = std::max(widest, width);
        lineWidth = em / 2;
        ++lines;
      }
    }
    (void)chars;
    widest = std::max(widest, lineWidth);
    return {widest, lines * em * 1.2};
  }
};

// Stays null until a measurer is installed; while it is null, ReportMeasurer falls back to the
// estimate.
ITextMeasurer* gMeasurer = nullptr;

// Returns the measurer it replaced, so the caller can put the previous one back.
ITextMeasurer* ExchangeMeasurer(ITextMeasurer* measurer) noexcept { return std::exchange(gMeasurer, measurer); }

}  // namespace

// The estimate is a function-local static, so a reference to it is valid for the whole program.
ITextMeasurer& ReportMeasurer() {
  static TEstimateMeasurer estimate;
  return gMeasurer ? *gMeasurer : estimate;
}

// Hands ExchangeMeasurer and the new measurer to TScopedInstall; since ExchangeMeasurer returns
// the measurer it replaced, that previous one is available to put back.
TScopedInstall<ITextMeasurer*> InstallReportMeasurer(ITextMeasurer* measurer) {
  return TScopedInstall<ITextMeasurer*>(&ExchangeMeasurer, measurer);
}

bool PictureSize(const std::vector<uint8_t>& b, double& width, double& height) {
  // Reads a little-endian 32-bit value; the top byte is cast first so that shifting it by 24
  // cannot overflow a signed int.
  auto u32 = [&](size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24; };
  // The frame is read as signed right minus left and bottom minus top, so a frame from 0 to 21000
  // gives a width of 21000; a frame that is empty or inverted is rejected.
  if (b.size() >= 88 && u32(0) == 1 && u32(40) == 0x464D4520) {  // enhanced metafile: its frame
    width = static_cast<int32_t>(u32(32)) - static_cast<double>(static_cast<int32_t>(u32(24)));
    height = static_cast<int32_t>(u32(36)) - static_cast<double>(static_cast<int32_t>(u32(28)));
    return width > 0 && height > 0;
  }
  if (IsPlaceableMetafile(b.data(), b.size())) return PlaceableMetafileSize(b.data(), b.size(), width, height);
  int32_t w = 0, h = 0;
  if (!ReadImageSize(b.data(), b.size(), w, h) || w <= 0 || h <= 0) return false;
  // Bitmaps count at 96 pixels to the inch: 960 pixels become 10 inches' worth of page units.
  width = w * kPageUnitsPerInch / 96;
  height = h * kPageUnitsPerInch / 96;
  return true;
}

// One process-wide settings object shared by every report; the constructors read the report font
// from it.
TReportSettings& ReportSettings() {
  static TReportSettings settings;
  return settings;
}

OXNReport::OXNReport(TReportPreview* printer, std::string reportID)
    : FPrinter(printer), FReportID(std::move(reportID)) {}

OXNReport::OXNReport(TReportPreview* printer, std::string reportID, const std::string& title,
                     const std::string& centerHeader, const std::string& leftHeader,
                     const std::string& rightHeader)
    : OXNReport(printer, std::move(reportID)) {
  // The setters write into the preview and do nothing when it is null. Header slot 0 is left, 1 is
  // centre and 2 is right.
  SetTitle(title);
  SetHeader(1, centerHeader);
  SetHeader(0, leftHeader);
  SetHeader(2, rightHeader);
  SetReportFont(ReportSettings().ReportFontName());
}

OXNReport::~OXNReport() = default;

void OXNReport::SetReportFont(const std::string& name) {
  if (!FPrinter) return;
  FPrinter->HeaderFont = name;
  FPrinter->FooterFont = name;
}

double OXNReport::Width() const {
  if (!FPrinter) return 0;
  // The printable width is the page width less both margins; it is 0 without a preview.
  return FPrinter->PageWidth() - FPrinter->Margins.Left - FPrinter->Margins.Right;
}

double OXNReport::Height() const {
  if (!FPrinter) return 0;
  return FPrinter->PageHeight() - FPrinter->Margins.Top - FPrinter->Margins.Bottom;
}

// ---- drawing primitives -------------------------------------------------------------------------------

TDrawObject OXNReport::MakeObject(TDrawKind kind, double x1, double y1, double x2, double y2) const {
  // Coordinates are shifted by the canvas origin, and the canvas's font, pen, brush, padding,
  // wrapping and alignments are copied in. Without a preview the coordinates are kept exactly as
  // given.
  TDrawObject o;
  o.Kind = kind;
  if (const TCanvasState* c = Canvas()) {
    o.Rect = {c->Origin.X + x1, c->Origin.Y + y1, c->Origin.X + x2, c->Origin.Y + y2};
    o.Font = c->Font;
    o.Pen = c->Pen;
    o.Brush = c->Brush;
    o.Padding = c->TextBoxPadding;
    o.WordWrap = c->WordWrap;
    o.Align = c->DefaultAlignment;
    o.VAlign = c->DefaultVertAlignment;
  } else {
    o.Rect = {x1, y1, x2, y2};
  }
  return o;
}

TDrawObject& OXNReport::Add(TDrawObject object) {
  static TDrawObject discarded;
  // Without a preview the object goes into one static slot, so callers can still adjust the
  // returned reference. Each such call overwrites the one before.
  if (!FPrinter) {
    discarded = std::move(object);
    return discarded;
  }
  return FPrinter->Add(std::move(object));
}

TDrawObject& OXNReport::TextOut(double x, double y, const std::string& text) {
  // A zero-sized rectangle at (x, y). Left alignment is forced here, overriding the canvas
  // default, and the Center and Right variants reset it after adding.
  TDrawObject o = MakeObject(TDrawKind::dkText, x, y, x, y);
  o.Text = text;
  o.Align = TAlignment::taLeftJustify;
  return Add(std::move(o));
}

TDrawObject& OXNReport::TextOutCenter(double x, double y, const std::string& text) {
  TDrawObject& o = TextOut(x, y, text);
  o.Align = TAlignment::taCenter;
  return o;
}

TDrawObject& OXNReport::TextOutRight(double x, double y, const std::string& text) {
  TDrawObject& o = TextOut(x, y, text);
  o.Align = TAlignment::taRightJustify;
  return o;
}

TDrawObject& OXNReport::FloatOut(double x, double y, double value, const std::string& format) {
  return TextOut(x, y, FormatFloat(format, value));
}

TDrawObject& OXNReport::RotateOut(double x, double y, double angle, const std::string& text) {
  TDrawObject& o = TextOut(x, y, text);
  o.Angle = angle;
  return o;
}

TDrawObject& OXNReport::TextBox(double x, double y, double x2, double y2, const std::string& text) {
  TDrawObject o = MakeObject(TDrawKind::dkTextBox, x, y, x2, y2);
  o.Text = text;
  return Add(std::move(o));
}

TDrawObject& OXNReport::TextBox(double x, double y, double x2, double y2, const std::string& text,
                                TAlignment align, TGmVertAlignment valign) {
  TDrawObject o = MakeObject(TDrawKind::dkTextBox, x, y, x2, y2);
  o.Text = text;
  o.Align = align;
  o.VAlign = valign;
  return Add(std::move(o));
}

TDrawObject& OXNReport::TextBoxExt(double x, double y, double x2, double y2, double padding,
                                   const std::string& text, TAlignment align, TGmVertAlignment valign) {
  TDrawObject& o = TextBox(x, y, x2, y2, text, align, valign);
  o.Padding = padding;
  return o;
}

TDrawObject& OXNReport::StretchText(double x, double y, double x2, double y2, const std::string& text,
                                    bool multiline, double naturalWidth) {
  TDrawObject o = MakeObject(TDrawKind::dkStretchText, x, y, x2, y2);
  o.Text = text;
  o.Multiline = multiline;
  // A single line is measured with width 0, so it never wraps. A multiline text wraps at
  // naturalWidth and takes at least that width: measured at 480 in 500, its natural width is 500.
  TTextSize size = ReportMeasurer().Measure(o.Font, text, multiline ? naturalWidth : 0, o.WordWrap);
  o.Natural = {0, 0, multiline && naturalWidth > 0 ? std::max(naturalWidth, size.Width) : size.Width, size.Height};
  return Add(std::move(o));
}

double OXNReport::TextBoxHeight(double width, const std::string& text) {
  const TCanvasState* c = Canvas();
  TReportFont font = c ? c->Font : TReportFont{};
  double pad = c ? c->TextBoxPadding : 0;
  // The padding is taken off both sides before wrapping and added back to the height. For example,
  // width 100 with padding 10 wraps at 80; the width is kept at least 1.
  return ReportMeasurer().Measure(font, text, std::max(1.0, width - 2 * pad), true).Height + 2 * pad;
}

TTextSize OXNReport::TextExtent(const std::string& text) {
  const TCanvasState* c = Canvas();
  return ReportMeasurer().Measure(c ? c->Font : TReportFont{}, text, 0, false);
}

TDrawObject& OXNReport::Line(double x, double y, double x2, double y2) {
  // The end point becomes the pen position, so a following LineTo continues from it.
  FPenPos = {x2, y2};
  return Add(MakeObject(TDrawKind::dkLine, x, y, x2, y2));
}

TDrawObject& OXNReport::LineTo(double x, double y) { return Line(FPenPos.X, FPenPos.Y, x, y); }

TDrawObject& OXNReport::Rectangle(double x1, double y1, double x2, double y2) {
  return Add(MakeObject(TDrawKind::dkRectangle, x1, y1, x2, y2));
}

TDrawObject& OXNReport::Ellipse(double x1, double y1, double x2, double y2) {
  return Add(MakeObject(TDrawKind::dkEllipse, x1, y1, x2, y2));
}

TDrawObject& OXNReport::RoundRect(double x1, double y1, double x2, double y2, double x3, double y3) {
  TDrawObject o = MakeObject(TDrawKind::dkRoundRect, x1, y1, x2, y2);
  // The corner size is a size rather than a position, so it gets no origin offset.
  o.Points = {{x3, y3}};
  return Add(std::move(o));
}

TDrawObject& OXNReport::Chord(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                              double y4) {
  TDrawObject o = MakeObject(TDrawKind::dkChord, x1, y1, x2, y2);
  // MakeObject has already added the canvas origin to the rectangle. Its shift is recovered from
  // the rectangle and applied to the two radial points; without a preview the shift is 0.
  const double dx = o.Rect.Left - x1, dy = o.Rect.Top - y1;  // the canvas origin
  o.Points = {{x3 + dx, y3 + dy}, {x4 + dx, y4 + dy}};
  return Add(std::move(o));
}

TDrawObject& OXNReport::Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                            double y4) {
  // Built as a chord and then retyped, so it has the same points and origin handling.
  TDrawObject& o = Chord(x1, y1, x2, y2, x3, y3, x4, y4);
  o.Kind = TDrawKind::dkPie;
  return o;
}

TDrawObject& OXNReport::Polygon(const std::vector<TPointD>& points) {
  // With zero coordinates Rect.Left and Rect.Top are exactly the canvas origin, which each point
  // is shifted by.
  TDrawObject o = MakeObject(TDrawKind::dkPolygon, 0, 0, 0, 0);
  for (const TPointD& p : points) o.Points.push_back({o.Rect.Left + p.X, o.Rect.Top + p.Y});
  return Add(std::move(o));
}

TDrawObject& OXNReport::Polyline(const std::vector<TPointD>& points) {
  TDrawObject o = MakeObject(TDrawKind::dkPolyline, 0, 0, 0, 0);
  for (const TPointD& p : points) o.Points.push_back({o.Rect.Left + p.X, o.Rect.Top + p.Y});
  return Add(std::move(o));
}

TDrawObject& OXNReport::Box(double x1, double y1, double x2, double y2) {
  return Polyline({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}});
}

TDrawObject& OXNReport::StretchDraw(double x1, double y1, double x2, double y2,
                                    std::shared_ptr<const std::vector<uint8_t>> picture) {
  TDrawObject o = MakeObject(TDrawKind::dkPicture, x1, y1, x2, y2);
  o.Picture = std::move(picture);
  return Add(std::move(o));
}

TDrawObject& OXNReport::Draw(double x, double y, std::shared_ptr<const std::vector<uint8_t>> picture,
                             double scale) {
  double w = 0, h = 0;
  // A missing or unrecognised picture gets size 0, so the object is still added, just zero-sized.
  if (!picture || !PictureSize(*picture, w, h)) w = h = 0;
  return StretchDraw(x, y, x + w * scale, y + h * scale, std::move(picture));
}

TDrawObject& OXNReport::Placeholder(double x1, double y1, double x2, double y2) {
  return Add(MakeObject(TDrawKind::dkPlaceholder, x1, y1, x2, y2));
}

// ---- pages, rendering, printing ------------------------------------------------------------------------

TReportPage& OXNReport::NewPage() {
  // The page position is reset even without a preview, in which case a static page is returned.
  PageXPos = 0;
  PageYPos = 300;
  static TReportPage discarded;
  if (!FPrinter) return discarded;
  return FPrinter->NewPage();
}

TReportPage& OXNReport::PageToRender(int index) {
  // The index is 0-based, but SetCurrentPage takes 1-based numbers.
  if (!FPrinter || index >= FPrinter->PageCount()) return NewPage();
  FPrinter->SetCurrentPage(index + 1);
  TReportPage& page = *FPrinter->CurrentPage();
  page.Clear();
  return page;
}

void OXNReport::Render(bool printIt, bool showDialog, bool /*showProgress*/) {
  PageXPos = 0;
  PageYPos = 300;
  BeginUpdate();
  try {
    if (FPrinter) FPrinter->Clear();
    RenderReport();
    AllowPrinting = true;
  } catch (...) {
    EndUpdate();
    if (FPrinter) FPrinter->SetCurrentPage(FPrinter->PageCount() > 0 ? 1 : 0);
    throw;
  }
  EndUpdate();
  if (FPrinter) FPrinter->SetCurrentPage(FPrinter->PageCount() > 0 ? 1 : 0);
  // AllowPrinting is set here but never checked before printing.
  if (!printIt) return;
  int count = FPrinter ? FPrinter->PageCount() : 0;
  if (!showDialog) {
    PrintRange(1, count);
    return;
  }
  // When showDialog is set but no dialog is attached, nothing is printed.
  if (!PrintDialog) return;
  std::optional<TPrintDialogChoice> choice = PrintDialog->Execute(1, count);
  if (!choice) return;
  switch (choice->Range) {
    // Selection prints only the page the preview currently shows.
    case TPrintDialogChoice::prSelection: PrintCurrentPage(); break;
    case TPrintDialogChoice::prPageNums: PrintRange(choice->FromPage, choice->ToPage); break;
    default: PrintRange(1, count); break;
  }
}

bool OXNReport::Print() { return PrintRange(1, FPrinter ? FPrinter->PageCount() : 0); }

bool OXNReport::PrintCurrentPage() {
  int current = FPrinter ? FPrinter->CurrentPageIndex() : 0;
  return PrintPages(std::vector<int>{current});
}

bool OXNReport::PrintRange(int firstPage, int lastPage) {
  std::vector<int> pages;
  // When firstPage is above lastPage the list is empty, and an empty job is still sent.
  for (int p = firstPage; p <= lastPage; ++p) pages.push_back(p);
  return PrintPages(pages);
}

bool OXNReport::PrintPages(const std::vector<std::string>& pages) {
  std::vector<int> numbers;
  // std::stoi throws on a text that is not a number.
  for (const std::string& p : pages) numbers.push_back(std::stoi(p));
  return PrintPages(numbers);
}

bool OXNReport::PrintPages(const std::vector<int>& pages) {
  auto job = [&](const std::vector<int>& list) {
    // With no device or no preview every job reports failure.
    return PrintDevice && FPrinter ? PrintDevice->PrintJob(*FPrinter, list, Copies) : false;
  };
  // For example, pages 1 to 5: {1, 3, 5} are sent as one job, then the prompt appears, then {2,
  // 4}, or {4, 2} when reversed. There is no prompt when there are no odd pages. When the odd job
  // fails, the even pages still print, but the result is false.
  if (!PrintOddPagesFirst) return job(pages);
  std::vector<int> odd, even;
  for (int p : pages) (p & 1 ? odd : even).push_back(p);
  bool ok = true;
  if (!odd.empty()) ok = job(odd);
  if (even.empty()) return ok;
  // With no Notifier this counts as Cancel: the odd pages have been printed and the even ones
  // never are.
  if (!odd.empty() && !(Notifier && Notifier->Confirm(kTurnPaperText, kTurnPaperCaption))) return false;
  if (PrintEvenPagesInReverseOrder) std::reverse(even.begin(), even.end());
  return job(even) && ok;
}

TDataTree& OXNReport::ReportParams() {
  // The tree is created on first use, so HasParams stays false until something is added.
  if (!FReportParams) FReportParams = std::make_unique<TDataTree>();
  return *FReportParams;
}

bool OXNReport::HasParams() const {
  return FReportParams && FReportParams->Root() && FReportParams->Root()->ChildCount() > 0;
}

void OXNReport::InvokeRenderSpace() {
  // Does nothing unless ProcessReport has been set.
  if (ProcessReport) ProcessReport(GetReportID(), *this);
}

}  // namespace kv
