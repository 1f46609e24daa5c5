// TFormViewCore: the rules of the form page view that need no display: page geometry in page units
// (hundredths of a millimetre) and pixels, zoom and fit modes, the view size and scroll offsets, pages and
// their clamps, the field under a point, which fields a paint covers, dragging to pan, the wheel, the
// view's keys and the hint texts of automatically filled fields. The Qt view (documents/FormView.h) shows
// it and forwards its input; tests drive it directly. GUI thread. No Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

class OXNFormReportData;
struct OXNFormField;

enum class OXNZoomMode : uint8_t { fvzFree = 0, fvzFitPage = 1, fvzFitWidth = 2, fvzFitHeight = 3 };

// Key codes the view handles (the platform's virtual-key numbers; '1' ... '9' are their characters).
inline constexpr int kKeyTab = 0x09, kKeyPageUp = 0x21, kKeyPageDown = 0x22, kKeyF1 = 0x70;

// Page sizes come from the page backgrounds (documents/FormViewBitmaps.h).
struct TPageSize {
  double Width = 21000, Height = 29700;  // page units
};
class IFormViewPages {
 public:
  virtual ~IFormViewPages() = default;
  virtual TPageSize PageSize(int index) = 0;
  // The page has a background image or a PDF page.
  virtual bool PageHasBackground(int index) = 0;
};

// What the core asks of the window that shows it.
class IFormViewWindow {
 public:
  virtual ~IFormViewWindow() = default;
  virtual void Repaint() = 0;  // a full repaint, at once
  virtual void PageChanged() = 0;
  // Commits and closes the open in-place editor (nothing when none is open).
  virtual void EndEdit() = 0;
  // Opens the in-place editor of the field after a click.
  virtual void BeginEdit(OXNFormField& field) = 0;
  virtual void ShowHelp() = 0;
  // A click on an automatically filled field: its explanation and its balloon.
  virtual void StaticFieldClicked(OXNFormField& field) = 0;
};

// The hint of a field under the pointer: the text (empty: hints off) and the caption ("" keeps the one
// shown before).
struct TFieldHint {
  std::string Text;
  std::string Caption;
};
TFieldHint FieldHint(const OXNFormField* field);

// The balloon shown when a click falls on an automatically filled field: its text (the balloon box's
// markup), tag (1: the field is filled from an appendix, and a click on the balloon asks to add one) and
// its maximum and minimum durations in ms.
struct TFieldBalloon {
  std::string Text;
  int Tag = 0;
  int MaxMs = 0, MinMs = 0;
};
TFieldBalloon StaticFieldBalloon(const OXNFormField& field);

// The explanation page of a form: the program folder's "html/" + the form's DynamicHelpFile trimmed, with
// ".html" appended when the name has no extension (empty for an empty name).
std::string DynamicHelpFileName(const std::string& programFolder, const std::string& dynamicHelpFile);
// The address shown for a field: the page, and "#" + the anchor of the nearest field with a HelpAnchor
// from the field backwards (earlier fields of its page, then the previous pages from their last field).
std::string DynamicHelpAddress(OXNFormReportData& form, const OXNFormField* field, const std::string& fileName);

class TFormViewCore {
 public:
  // pixelsPerUnit: screen pixels per page unit (screen pixels per inch / 2540).
  TFormViewCore(IFormViewPages& pages, IFormViewWindow& window, double pixelsPerUnit);

  // Binds a form (nullptr unbinds); the scale becomes 1.0 and the page 0 in every case.
  void SetReport(OXNFormReportData* report);
  OXNFormReportData* Report() const { return FReport; }
  bool ReadOnly = false;

  // The window's size and the client area inside it (the window less its scroll bars).
  void Resized(int controlWidth, int controlHeight, int clientWidth, int clientHeight);
  int ClientWidth() const { return FClientWidth; }
  int ClientHeight() const { return FClientHeight; }

  OXNZoomMode ZoomMode() const { return FZoomMode; }
  void SetZoomMode(OXNZoomMode mode);
  double Scale() const { return FScale; }
  void SetScale(double scale);
  void ZoomIn(double factor);
  void ZoomOut(double factor);
  void ZoomFitWidth();
  void ZoomFullPage();
  void ZoomFitHeight();

  int PageCount() const;
  int CurrentPage() const { return FCurrentPage; }
  // Clamped to the pages; commits the open editor first.
  void SetCurrentPage(int index);
  void FirstPage() { SetCurrentPage(0); }
  void LastPage() { SetCurrentPage(PageCount() - 1); }
  void NextPage();
  void PrevPage();

  // The current page's size in pixels at the scale, and the scroll bars shown for the mode.
  int ViewWidth() const { return FViewWidth; }
  int ViewHeight() const { return FViewHeight; }
  bool HorzScrollBarVisible() const;
  bool VertScrollBarVisible() const;
  // The offset of the visible part, kept within 0 ... view size - client size.
  int VisibleOffsetX() const { return FOffsetX; }
  int VisibleOffsetY() const { return FOffsetY; }
  void SetVisibleOffsetX(int x);
  void SetVisibleOffsetY(int y);

  // Writes the pixel rectangles of the current page's fields for the page origin (the page's top-left
  // pixel); returns the fields a paint covers, in page order (masters with a visible slave after them).
  std::vector<OXNFormField*> LayoutFields(int originX, int originY);
  // The first visible field of the current page whose pixel rectangle holds the point.
  OXNFormField* FieldAt(int x, int y) const;
  OXNFormField* HoverField() const { return FHoverField; }
  void SetHoverField(OXNFormField* field);

  // Mouse: the left button down, a move (with the left button held: drag to pan), the button up, the wheel
  // (its raw delta, 120 a notch; inherited is what the scrolling window answered; the answer).
  void MouseDown(int x, int y);
  void MouseMove(int x, int y, bool leftButton);
  void MouseUp(int x, int y);
  bool MouseWheel(int delta, int x, int y, bool inherited);
  bool Panning() const { return FPanning; }
  // The hint shown for the last move.
  const TFieldHint& Hint() const { return FHint; }

  // Page Up, Page Down, Ctrl+1 ... Ctrl+9, F1; true when the key was consumed.
  bool HandleKey(int key, bool ctrl);
  void PageDown();
  void PageUp();

 private:
  TPageSize CurrentPageSize() const;
  void UpdateViewSize();
  void ScaleToFitWidth();
  void ScaleToFitHeight();
  void ScaleToFitPage();
  void ApplyMode();

  IFormViewPages& FPages;
  IFormViewWindow& FWindow;
  const double FPixelPerMM;
  OXNFormReportData* FReport = nullptr;
  int FCurrentPage = 0;
  double FScale = 1;
  OXNZoomMode FZoomMode = OXNZoomMode::fvzFree;
  int FControlWidth = 0, FControlHeight = 0, FClientWidth = 0, FClientHeight = 0;
  int FViewWidth = 0, FViewHeight = 0;
  int FOffsetX = 0, FOffsetY = 0;
  OXNFormField* FHoverField = nullptr;
  bool FPanning = false;
  int FLastX = 0, FLastY = 0;          // the button-down point
  int FPaneDiffX = 0, FPaneDiffY = 0;  // the offset already applied by the drag
  int FMouseX = 0, FMouseY = 0;        // the last pointer position
  TFieldHint FHint;
};

}  // namespace kv
