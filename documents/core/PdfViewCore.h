// TPdfViewCore: the rules of the PDF page view that need no display: the current page and its clamps,
// the scale and the zoom and fit modes, the view size in pixels, the scroll offsets, the keys, the wheel,
// dragging to pan, the resolution a page is rendered at, and the page box of the PDF window. The Qt view
// and window (documents/PdfViewFrm.h) show it and forward their input; tests drive it directly. No Qt.
#pragma once

#include <cstdint>

#include "documents/core/FormViewCore.h"

namespace kv {

// The pages of the document the view shows (0-based; sizes in hundredths of a millimetre).
class IPdfViewPages {
 public:
  virtual ~IPdfViewPages() = default;
  virtual int PageCount() = 0;
  virtual TPageSize PageSize(int index) = 0;
};

// The keys of the view.
enum class TPdfViewKey : uint8_t { pvkLeft, pvkRight, pvkUp, pvkDown, pvkSpace, pvkPageUp, pvkPageDown, pvkOther };

class TPdfViewCore {
 public:
  // dpiX, dpiY: the screen's pixels per inch.
  explicit TPdfViewCore(double dpiX = 96, double dpiY = 96);

  // A different document: scale 0, page 0 (-1 without one), the zoom mode applied.
  void SetPages(IPdfViewPages* pages);
  IPdfViewPages* Pages() const { return FPages; }
  int PageCount() const;
  // 0-based; -1 without a document.
  int CurrentPage() const { return FCurrentPage; }
  // Clamped to 0 .. page count - 1; the zoom mode applied again. Answers whether the page changed.
  bool SetCurrentPage(int page);
  void FirstPage() { SetCurrentPage(0); }
  void LastPage() { SetCurrentPage(PageCount() - 1); }
  void NextPage();
  void PrevPage();

  // The client area (without scroll bars) and the control's whole size, in pixels.
  void SetClientSize(int width, int height, int controlWidth, int controlHeight);
  int ClientWidth() const { return FClientWidth; }
  int ClientHeight() const { return FClientHeight; }

  double Scale() const { return FScale; }
  void SetScale(double scale);
  OXNZoomMode ZoomMode() const { return FZoomMode; }
  // Stores the mode and applies it.
  void SetZoomMode(OXNZoomMode mode);
  // Scale x (1 + factor) or x (1 - factor); the mode becomes free.
  void ZoomIn(double factor);
  void ZoomOut(double factor);
  // Fit once; the mode becomes free.
  void ZoomFitWidth();
  void ZoomFitHeight();
  void ZoomFullPage();
  // Applies the zoom mode to the current page (the size hook).
  void Resized();

  // The view size in pixels (0 x 0 without pages) and which scroll bars the mode shows.
  int ViewWidth() const { return FViewWidth; }
  int ViewHeight() const { return FViewHeight; }
  bool HorzScrollBar() const { return FZoomMode == OXNZoomMode::fvzFree || FZoomMode == OXNZoomMode::fvzFitHeight; }
  bool VertScrollBar() const { return FZoomMode == OXNZoomMode::fvzFree || FZoomMode == OXNZoomMode::fvzFitWidth; }
  // Visible offsets, kept within the view size less the client size.
  int ScrollX() const { return FScrollX; }
  int ScrollY() const { return FScrollY; }
  void ScrollTo(int x, int y);

  // The resolution (dots per inch) the current page is rendered at for the view size.
  double PageResolution() const;

  // A key: answers whether it was consumed (Page Up and Page Down).
  bool KeyDown(TPdfViewKey key);
  // Ctrl+1 .. Ctrl+9: that page (clamped).
  void CtrlDigit(int digit) { SetCurrentPage(digit - 1); }
  // The wheel scrolls by its delta in pixels (positive turns up), not past the top or bottom.
  void Wheel(int delta);
  // Dragging with the left button pans after the pointer moved more than 2 pixels.
  void MouseDown(int x, int y);
  void MouseMove(int x, int y);
  void MouseUp() { FPanning = false; }

 private:
  TPageSize CurrentSize() const;
  void UpdateViewSize();
  void ToTop() { ScrollTo(FScrollX, 0); }
  void ToBottom() { ScrollTo(FScrollX, FViewHeight); }

  IPdfViewPages* FPages = nullptr;
  double FPixelPerMMX, FPixelPerMMY;
  int FCurrentPage = -1;
  double FScale = 0;
  OXNZoomMode FZoomMode = OXNZoomMode::fvzFree;
  int FClientWidth = 0, FClientHeight = 0, FControlWidth = 0, FControlHeight = 0;
  int FViewWidth = 0, FViewHeight = 0;
  int FScrollX = 0, FScrollY = 0;
  bool FPanning = false, FPanStarted = false;
  int FPressX = 0, FPressY = 0, FPressScrollX = 0, FPressScrollY = 0;
};

// The page box of the PDF window: a typed number above the page count becomes the page count, below 1
// becomes 1.
int ClampPageBox(int typed, int pageCount);

}  // namespace kv
