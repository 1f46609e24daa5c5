// The retained page model every report draws into: pages measured in hundredths of a millimetre (page
// units) holding drawing objects (texts, text boxes, squeezed texts, lines, shapes, pictures and the
// placeholders of rich-text and PDF pages), and TReportPreview, the page list with its canvas state, page
// header and footer, margins and the printer's minimum margins. Plain C++: the Qt painter
// (reports/drawing/PagePainter.h) draws a page to the screen, a printer, a PDF file or a picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "definitions/FormField.h"

namespace kv {

// Page units per inch and per typographic point.
inline constexpr double kPageUnitsPerInch = 2540.0;
inline constexpr double kPageUnitsPerPoint = kPageUnitsPerInch / 72.0;
// A4 in page units.
inline constexpr double kA4Width = 21000, kA4Height = 29700;

struct TPointD {
  double X = 0, Y = 0;
};

struct TRectD {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  double Width() const { return Right - Left; }
  double Height() const { return Bottom - Top; }
};

struct TReportFont {
  std::string Name = "Tahoma";
  double Size = 10;  // points
  bool Bold = false, Italic = false, Underline = false;
  uint32_t Color = 0;  // 0xRRGGBB
  bool operator==(const TReportFont&) const = default;
};

enum class TPenStyle : uint8_t { psSolid, psDot, psClear };
struct TReportPen {
  uint32_t Color = 0;
  TPenStyle Style = TPenStyle::psSolid;
  double Width = 1;  // page units; 1 stands for the thinnest line the device draws
};

enum class TBrushStyle : uint8_t { bsSolid, bsClear };
struct TReportBrush {
  uint32_t Color = 0xFFFFFF;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

enum class TDrawKind : uint8_t {
  dkText,         // Text at (Rect.Left, Rect.Top), single line, by Align from that point, turned by Angle
  dkTextBox,      // Text laid out in Rect (less Padding) by Align, VAlign, WordWrap
  dkStretchText,  // Text laid out at its natural size (Natural), stretched into Rect
  dkLine,         // from (Rect.Left, Rect.Top) to (Rect.Right, Rect.Bottom)
  dkRectangle, dkEllipse,
  dkRoundRect,    // Rect with corners rounded by ellipses Points[0].X wide and Points[0].Y high
  dkChord, dkPie, // the ellipse in Rect cut from the radial through Points[0] counter-clockwise to the one
                  // through Points[1]: closed by a chord, or by the two radii to the centre
  dkPolyline, dkPolygon,  // Points
  dkPicture,      // Picture (a BMP, PNG or JPEG file image) stretched into Rect
  dkPlaceholder,  // reserves Rect; draws nothing
  dkExternalPage, // page PageIndex of External (rich text, PDF) drawn into Rect
};

// An outside document whose pages are drawn on report pages (a rich text laid out over pages, a PDF);
// the Qt side defines the implementations and how they are painted.
class TExternalDocument {
 public:
  virtual ~TExternalDocument() = default;
  virtual int PageCount() const = 0;
  // Width and height of a page in page units (0-based index); 0 x 0 when the document does not say.
  virtual TPointD PageSize(int /*index*/) const { return {}; }
};

struct TDrawObject {
  TDrawKind Kind = TDrawKind::dkText;
  TRectD Rect;
  TRectD Natural;  // dkStretchText: the size the text takes unsqueezed (Left = Top = 0)
  double Angle = 0;  // dkText: degrees counter-clockwise about its reference point
  std::vector<TPointD> Points;
  std::string Text;
  TReportFont Font;
  TReportPen Pen;
  TReportBrush Brush;
  TAlignment Align = TAlignment::taLeftJustify;
  TGmVertAlignment VAlign = TGmVertAlignment::gmTop;
  bool WordWrap = false;
  bool Multiline = false;  // dkStretchText: the text may hold several lines
  double Padding = 0;
  std::shared_ptr<const std::vector<uint8_t>> Picture;
  std::shared_ptr<TExternalDocument> External;
  int PageIndex = 0;
  // dkExternalPage of a PDF document: the dots per inch it is rasterised at (0: the document's own 300).
  double Resolution = 0;
};

struct TMargins {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TReportPage {
 public:
  TGmOrientation Orientation = TGmOrientation::gmPortrait;
  bool ShowHeader = true, ShowFooter = true;
  // The page's margins when it was drawn (the printable area's origin is their top-left corner).
  TMargins Margins;
  std::vector<TDrawObject> Objects;

  // The page's own paper (width and height in page units) when it is not A4: a page of an opened PDF file.
  // Zero: A4 in the page's orientation.
  TPointD Paper;

  double Width() const {
    if (Paper.X > 0 && Paper.Y > 0) return Paper.X;
    return Orientation == TGmOrientation::gmLandscape ? kA4Height : kA4Width;
  }
  double Height() const {
    if (Paper.X > 0 && Paper.Y > 0) return Paper.Y;
    return Orientation == TGmOrientation::gmLandscape ? kA4Width : kA4Height;
  }
  void Clear() {
    Objects.clear();
    Orientation = TGmOrientation::gmPortrait;
    Paper = {};
    ShowHeader = ShowFooter = true;
  }
};

// The canvas state the drawing primitives use (the current font, pen, brush and text-box settings) and
// the origin their coordinates are taken from.
struct TCanvasState {
  TReportFont Font;
  TReportPen Pen;
  TReportBrush Brush;
  double TextBoxPadding = 0;
  bool WordWrap = false;
  TAlignment DefaultAlignment = TAlignment::taLeftJustify;
  TGmVertAlignment DefaultVertAlignment = TGmVertAlignment::gmTop;
  TPointD Origin;  // page units from the page's top-left corner
};

// The page list a report renders into (the print preview). Pages are kept when the list is cleared and
// reused by the next rendering, so a preview window keeps its page objects.
class TReportPreview {
 public:
  int PageCount() const { return FPageCount; }
  // 1-based, as the preview numbers its pages. REQUIRES: 1 <= index <= PageCount().
  TReportPage& Page(int index) { return *FPages.at(static_cast<size_t>(index - 1)); }
  const TReportPage& Page(int index) const { return *FPages.at(static_cast<size_t>(index - 1)); }
  // Appends a page (a kept one when there is one), makes it current and returns it.
  TReportPage& NewPage();
  // Empties the list; the page objects are kept for reuse.
  void Clear();
  int CurrentPageIndex() const { return FCurrent; }
  void SetCurrentPage(int index) { FCurrent = index; }
  TReportPage* CurrentPage() { return FCurrent >= 1 && FCurrent <= FPageCount ? &Page(FCurrent) : nullptr; }
  // Adds an object to the current page (a new page first when there is none).
  TDrawObject& Add(TDrawObject object);

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate() { if (FUpdateCount > 0) --FUpdateCount; }
  int UpdateCount() const { return FUpdateCount; }

  // The print job's name and the captions of the page header and footer (left, centre, right).
  std::string Title;
  std::string Header[3], Footer[3];
  std::string HeaderFont = "Tahoma", FooterFont = "Tahoma";
  double HeaderHeight = 500, FooterHeight = 500;  // page units
  // The orientation of pages to come.
  TGmOrientation Orientation = TGmOrientation::gmPortrait;
  TMargins Margins;
  // The printer's smallest margins (for either orientation; the long and short edges swap).
  TMargins PrinterMinimumMargins;
  TMargins MinimumMargins(TGmOrientation orientation) const;
  double PageWidth() const { return Orientation == TGmOrientation::gmLandscape ? kA4Height : kA4Width; }
  double PageHeight() const { return Orientation == TGmOrientation::gmLandscape ? kA4Width : kA4Height; }
  TCanvasState Canvas;

 private:
  std::vector<std::unique_ptr<TReportPage>> FPages;
  int FPageCount = 0;
  int FCurrent = 0;
  int FUpdateCount = 0;
};

}  // namespace kv
