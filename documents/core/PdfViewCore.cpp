/*
 * Keeps the state of a PDF page view with no display attached: the current page, the scale and
 * zoom mode, the view size in pixels and the scroll offsets. Page sizes come from IPdfViewPages in
 * hundredths of a millimetre and become pixels through the screen DPI. Changes to the page, the
 * client size or the zoom mode go through Resized, which recomputes the scale for a fit mode, then
 * UpdateViewSize, which recomputes the pixel size and re-clamps the scroll offsets through
 * ScrollTo. Keys, the wheel and mouse drags only move the scroll offsets or change the page
 * through these same methods.
 */
#include "documents/core/PdfViewCore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vx/VXLib.h"

namespace kv {

// A DPI divided by 2540 gives pixels per hundredth of a millimetre, the unit of page sizes. At 96
// DPI that is about 0.0378, so a page 21000 wide is about 794 pixels wide at scale 1.
TPdfViewCore::TPdfViewCore(double dpiX, double dpiY) : FPixelPerMMX(dpiX / 2540), FPixelPerMMY(dpiY / 2540) {}

void TPdfViewCore::SetPages(IPdfViewPages* pages) {
  FPages = pages;
  FScale = 0;
  // The page is 0 even when the document reports no pages; -1 marks only a missing document.
  FCurrentPage = pages ? 0 : -1;
  FScrollX = FScrollY = 0;
  Resized();
}

int TPdfViewCore::PageCount() const { return FPages ? FPages->PageCount() : 0; }

bool TPdfViewCore::SetCurrentPage(int page) {
  if (!FPages) {
    FCurrentPage = -1;
    return false;
  }
  int count = PageCount();
  // With a count of 0 the page becomes 0, because std::clamp needs a low bound no greater than its
  // high bound.
  page = count > 0 ? std::clamp(page, 0, count - 1) : 0;
  bool changed = page != FCurrentPage;
  FCurrentPage = page;
  // Runs even when the page did not change, so the fit mode is applied again to the new page's
  // size.
  Resized();
  return changed;
}

void TPdfViewCore::NextPage() {
  if (FCurrentPage < PageCount() - 1) SetCurrentPage(FCurrentPage + 1);
}

void TPdfViewCore::PrevPage() {
  if (FCurrentPage > 0) SetCurrentPage(FCurrentPage - 1);
}

void TPdfViewCore::SetClientSize(int width, int height, int controlWidth, int controlHeight) {
  FClientWidth = width;
  FClientHeight = height;
  FControlWidth = controlWidth;
  FControlHeight = controlHeight;
  Resized();
}

void TPdfViewCore::SetScale(double scale) {
  // Ignored without a document, so the scale keeps the 0 that SetPages gave it.
  if (!FPages) return;
  FScale = scale;
  UpdateViewSize();
}

void TPdfViewCore::SetZoomMode(OXNZoomMode mode) {
  FZoomMode = mode;
  Resized();
}

void TPdfViewCore::ZoomIn(double factor) {
  if (!FPages) return;
  FScale *= 1 + factor;
  FZoomMode = OXNZoomMode::fvzFree;
  UpdateViewSize();
}

void TPdfViewCore::ZoomOut(double factor) {
  if (!FPages) return;
  FScale *= 1 - factor;
  FZoomMode = OXNZoomMode::fvzFree;
  UpdateViewSize();
}

// The fit is applied once through Resized, and then the mode goes back to free. Later resizes or
// page changes therefore keep the fitted scale instead of fitting again.
void TPdfViewCore::ZoomFitWidth() {
  SetZoomMode(OXNZoomMode::fvzFitWidth);
  FZoomMode = OXNZoomMode::fvzFree;
}
void TPdfViewCore::ZoomFitHeight() {
  SetZoomMode(OXNZoomMode::fvzFitHeight);
  FZoomMode = OXNZoomMode::fvzFree;
}
void TPdfViewCore::ZoomFullPage() {
  SetZoomMode(OXNZoomMode::fvzFitPage);
  FZoomMode = OXNZoomMode::fvzFree;
}

TPageSize TPdfViewCore::CurrentSize() const {
  if (!FPages || FCurrentPage < 0 || FCurrentPage >= PageCount()) return {0, 0};
  return FPages->PageSize(FCurrentPage);
}

void TPdfViewCore::Resized() {
  TPageSize size = CurrentSize();
  if (size.Width > 0 && size.Height > 0) {
    switch (FZoomMode) {
      case OXNZoomMode::fvzFree: break;
      case OXNZoomMode::fvzFitPage:
        FScale = std::min(FClientWidth / size.Width / FPixelPerMMX, FClientHeight / size.Height / FPixelPerMMY);
        break;
      // Holds 30 pixels of the control's whole width back from the fit.
      case OXNZoomMode::fvzFitWidth: FScale = (FControlWidth - 30) / size.Width / FPixelPerMMX; break;
      case OXNZoomMode::fvzFitHeight:
        FScale = (FControlHeight - 30) / std::max(size.Width, size.Height) / FPixelPerMMY;
        break;
    }
  }
  UpdateViewSize();
}

void TPdfViewCore::UpdateViewSize() {
  TPageSize size = CurrentSize();
  if (PageCount() > 0 && size.Width > 0) {
    // Page size in hundredths of a millimetre × pixels per hundredth × scale. For example, 21000 ×
    // 0.0378 × 1.5 gives about 1191 pixels.
    FViewWidth = static_cast<int>(VXLib::RoundToInt(false, size.Width * FPixelPerMMX * FScale));
    FViewHeight = static_cast<int>(VXLib::RoundToInt(false, size.Height * FPixelPerMMY * FScale));
  } else {
    FViewWidth = FViewHeight = 0;
  }
  // Re-clamps the current offsets, because the new view size may be smaller than before.
  ScrollTo(FScrollX, FScrollY);
}

void TPdfViewCore::ScrollTo(int x, int y) {
  // The offset runs from 0 to the view size less the client size, and never below 0. A view of 800
  // in a client of 600 allows 0..200; a view smaller than the client allows only 0.
  FScrollX = std::clamp(x, 0, std::max(0, FViewWidth - FClientWidth));
  FScrollY = std::clamp(y, 0, std::max(0, FViewHeight - FClientHeight));
}

double TPdfViewCore::PageResolution() const {
  TPageSize size = CurrentSize();
  if (size.Width <= 0 || size.Height <= 0) return 0;
  // Dividing a size by 2540 gives inches, so pixels divided by inches gives dots per inch. A view
  // 794 pixels wide over 21000 gives about 96. The smaller of the two axes is answered.
  return std::min(FViewWidth / (size.Width / 2540), FViewHeight / (size.Height / 2540));
}

bool TPdfViewCore::KeyDown(TPdfViewKey key) {
  // Both edge tests use the offsets from before the key, so a key either scrolls or changes page,
  // never both.
  const bool atTop = FScrollY <= 0;
  const bool atBottom = FScrollY >= FViewHeight - FClientHeight;
  auto previousAtBottom = [this] {
    if (FCurrentPage > 0) {
      PrevPage();
      ToBottom();
    }
  };
  auto nextAtTop = [this] {
    if (FCurrentPage < PageCount() - 1) {
      NextPage();
      ToTop();
    }
  };
  switch (key) {
    case TPdfViewKey::pvkLeft:
      // Left and Right always show the new page from its top. PrevPage and NextPage do nothing at
      // the first or last page, so ToTop then only scrolls the same page up.
      PrevPage();
      ToTop();
      return false;
    case TPdfViewKey::pvkRight:
      NextPage();
      ToTop();
      return false;
    case TPdfViewKey::pvkUp:
      if (atTop) previousAtBottom();
      else ScrollTo(FScrollX, FScrollY - FClientHeight / 8);
      return false;
    case TPdfViewKey::pvkDown:
    case TPdfViewKey::pvkSpace:
      if (atBottom) nextAtTop();
      else ScrollTo(FScrollX, FScrollY + FClientHeight / 8);
      return false;
    case TPdfViewKey::pvkPageUp:
      if (atTop) previousAtBottom();
      else ScrollTo(FScrollX, FScrollY - FClientHeight);
      // Only the page keys answer true, as consumed.
      return true;
    case TPdfViewKey::pvkPageDown:
      if (atBottom) nextAtTop();
      else ScrollTo(FScrollX, FScrollY + FClientHeight);
      return true;
    case TPdfViewKey::pvkOther: break;
  }
  return false;
}

void TPdfViewCore::Wheel(int delta) {
  // A positive delta scrolls up. The call returns early when already at the edge the wheel turns
  // towards.
  if (delta > 0 && FScrollY <= 0) return;
  if (delta < 0 && FScrollY >= FViewHeight - FClientHeight) return;
  ScrollTo(FScrollX, FScrollY - delta);
}

void TPdfViewCore::MouseDown(int x, int y) {
  FPanning = true;
  FPanStarted = false;
  FPressX = x;
  FPressY = y;
  FPressScrollX = FScrollX;
  FPressScrollY = FScrollY;
}

void TPdfViewCore::MouseMove(int x, int y) {
  if (!FPanning) return;
  // Until panning has started, moves of 2 pixels or less on both axes are ignored. After the first
  // larger move, every move pans.
  if (!FPanStarted && std::abs(x - FPressX) <= 2 && std::abs(y - FPressY) <= 2) return;
  FPanStarted = true;
  // Offsets are taken from the position at the press, not the last move, so the page follows the
  // pointer. Dragging 10 pixels right from the press lowers the horizontal offset by 10.
  ScrollTo(FPressScrollX - (x - FPressX), FPressScrollY - (y - FPressY));
}

// The upper limit is tested first. With 10 pages, 12 becomes 10, 0 becomes 1 and 5 stays 5.
int ClampPageBox(int typed, int pageCount) { return typed > pageCount ? pageCount : typed < 1 ? 1 : typed; }

}  // namespace kv
