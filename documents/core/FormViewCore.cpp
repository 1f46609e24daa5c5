// The form page view's rules: geometry, zoom, pages, panning, wheel, keys and hints.
#include "documents/core/FormViewCore.h"

#include <algorithm>

#include "definitions/FormDef.h"
#include "definitions/FormDefinition.h"
#include "filled/FormReportData.h"
#include "filled/FormReportFields.h"
#include "vx/VXLib.h"

namespace kv {

namespace {

int Px(long double value) { return static_cast<int>(VXLib::RoundToInt(false, value)); }

const char* const kAutoCaption = "Pole wypełniane automatycznie";

}  // namespace

// The '$' check comes first: the text after '$' names the appendix. Any other hint shows with an
// empty caption. A Static field without a hint gets the generic text, and any other field gets no
// hint.
TFieldHint FieldHint(const OXNFormField* field) {
  if (!field) return {};
  if (!field->Hint.empty() && field->Hint[0] == '$')
    return {"To pole jest wypełnianie automatycznie na podstawie załącznika " + field->Hint.substr(1) + ".\r\n" +
                "Kliknij na przycisk \"Dodaj załącznik\" na pasku narzędzi tego formularza\r\nby dodać nowy załącznik.",
            kAutoCaption};
  if (!field->Hint.empty()) return {field->Hint, ""};
  if (field->Static)
    return {"To pole jest wypełnianie automatycznie na podstawie zawartości\r\n"
            "innych pól tego formularza lub pól innych formularzy.",
            kAutoCaption};
  return {};
}

// Does not check Static: a '$' hint gives tag 1 and 7000/4000 ms, and anything else gives the
// generic text with tag 0 and 5000/2000 ms.
TFieldBalloon StaticFieldBalloon(const OXNFormField& field) {
  if (!field.Hint.empty() && field.Hint[0] == '$')
    return {"<FONT face=\"Segoe UI\" size=\"11\">To pole jest wypełnianie automatycznie na podstawie załącznika "
            "<FONT color=\"#FF0000\"><b>" +
                field.Hint.substr(1) +
                "</b><FONT color=\"#000000\">.<br>Kliknij na przycisk <FONT color=\"#FF0000\"><b>Dodaj "
                "załącznik</b><FONT color=\"#000000\"> na pasku narzędzi tego<br>formularza lub kliknij tą "
                "wiadomość by dodać nowy załącznik do formularza.",
            1, 7000, 4000};
  return {"<FONT face=\"Segoe UI\" size=\"11\">To pole jest wypełnianie automatycznie na podstawie zawartości<br>"
          "innych pól tego formularza lub pól innych formularzy.</font>",
          0, 5000, 2000};
}

std::string DynamicHelpFileName(const std::string& programFolder, const std::string& dynamicHelpFile) {
  std::string name = dynamicHelpFile;
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(name.begin());
  if (name.empty()) return {};
  const size_t slash = name.find_last_of("/\\");
  // The dot is searched for only after the last slash, so "v1.2/form" still gets ".html" while
  // "help/a.htm" keeps its extension.
  if (name.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) name += ".html";
  std::string folder = programFolder;
  // An empty folder yields a relative "html/..." path.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "html/" + name;
}

// The field's page is found by comparing field->Form with each page's address; a field on no page
// gives the bare file name.
std::string DynamicHelpAddress(OXNFormReportData& form, const OXNFormField* field, const std::string& fileName) {
  if (!field) return fileName;
  OXNFormDefinition& d = form.Definition();
  int page = 0;
  while (page < d.PageCount() && field->Form != &d.GetPage(page)) ++page;
  if (page >= d.PageCount()) return fileName;
  int index = 0;  // the field's position on its page
  while (index < d.GetPage(page).FieldCount() && &d.GetPage(page).GetField(index) != field) ++index;
  for (; page >= 0; --page) {
    OXNFormDef& p = d.GetPage(page);
    // On an empty page the start is -1 and the page is skipped.
    for (int i = std::min(index, p.FieldCount() - 1); i >= 0; --i)
      if (!p.GetField(i).HelpAnchor.empty()) return fileName + "#" + p.GetField(i).HelpAnchor;
    // Each earlier page is searched from its last field down, e.g. with no anchor among fields
    // 0..3 of page 2, page 1 is searched from its end.
    index = page > 0 ? d.GetPage(page - 1).FieldCount() - 1 : 0;
  }
  return fileName;
}

TFormViewCore::TFormViewCore(IFormViewPages& pages, IFormViewWindow& window, double pixelsPerUnit)
    : FPages(pages), FWindow(window), FPixelPerMM(pixelsPerUnit) {}

int TFormViewCore::PageCount() const { return FReport ? FReport->Definition().PageCount() : 0; }

// The scale, page and offsets are reset before ApplyMode, so a fit mode recomputes the scale for
// page 0; PageChanged fires even when unbinding.
void TFormViewCore::SetReport(OXNFormReportData* report) {
  FReport = report;
  FHoverField = nullptr;
  FScale = 1;
  FCurrentPage = 0;
  FOffsetX = FOffsetY = 0;
  ApplyMode();
  FWindow.PageChanged();
}

TPageSize TFormViewCore::CurrentPageSize() const { return FPages.PageSize(FCurrentPage); }

// An A4 page of 21000 x 29700 units at 96/2540 pixels per unit and scale 1 is about 794 x 1123
// pixels. The offsets are clamped again afterwards because the view may have shrunk.
void TFormViewCore::UpdateViewSize() {
  if (!FReport || PageCount() == 0) {
    FViewWidth = FViewHeight = 0;
  } else {
    const TPageSize size = CurrentPageSize();
    FViewHeight = Px(size.Height * FPixelPerMM * FScale);
    FViewWidth = Px(size.Width * FPixelPerMM * FScale);
  }
  SetVisibleOffsetX(FOffsetX);
  SetVisibleOffsetY(FOffsetY);
}

// Fit-width shows only the vertical bar, fit-height only the horizontal one, and fit-page neither.
bool TFormViewCore::HorzScrollBarVisible() const {
  return FZoomMode == OXNZoomMode::fvzFree || FZoomMode == OXNZoomMode::fvzFitHeight;
}

bool TFormViewCore::VertScrollBarVisible() const {
  return FZoomMode == OXNZoomMode::fvzFree || FZoomMode == OXNZoomMode::fvzFitWidth;
}

// With a view 1123 high and a client 600 high the offset stays within 0 ... 523; a view smaller
// than the client pins the offset at 0.
void TFormViewCore::SetVisibleOffsetX(int x) { FOffsetX = std::clamp(x, 0, std::max(0, FViewWidth - FClientWidth)); }
void TFormViewCore::SetVisibleOffsetY(int y) { FOffsetY = std::clamp(y, 0, std::max(0, FViewHeight - FClientHeight)); }

void TFormViewCore::Resized(int controlWidth, int controlHeight, int clientWidth, int clientHeight) {
  FControlWidth = controlWidth;
  FControlHeight = controlHeight;
  FClientWidth = clientWidth;
  FClientHeight = clientHeight;
  ApplyMode();
}

void TFormViewCore::ApplyMode() {
  switch (FZoomMode) {
    case OXNZoomMode::fvzFree: UpdateViewSize(); break;
    case OXNZoomMode::fvzFitPage: ScaleToFitPage(); break;
    case OXNZoomMode::fvzFitWidth: ScaleToFitWidth(); break;
    case OXNZoomMode::fvzFitHeight: ScaleToFitHeight(); break;
  }
}

// Uses the control width less 30, e.g. (824 - 30) / 21000 / 0.0378 is about 1.0; a page without a
// background keeps its scale and only has its view size recomputed.
void TFormViewCore::ScaleToFitWidth() {
  if (!FReport || PageCount() == 0 || !FPages.PageHasBackground(FCurrentPage)) return UpdateViewSize();
  SetScale((FControlWidth - 30) / CurrentPageSize().Width / FPixelPerMM);
}

void TFormViewCore::ScaleToFitHeight() {
  if (!FReport || PageCount() == 0 || !FPages.PageHasBackground(FCurrentPage)) return UpdateViewSize();
  SetScale((FControlHeight - 30) / CurrentPageSize().Height / FPixelPerMM);
}

// The smaller of the client-width and client-height ratios makes the whole page fit; a background
// is not required here.
void TFormViewCore::ScaleToFitPage() {
  if (!FReport || PageCount() == 0) return UpdateViewSize();
  const TPageSize size = CurrentPageSize();
  SetScale(std::min(FClientWidth / size.Width / FPixelPerMM, FClientHeight / size.Height / FPixelPerMM));
}

void TFormViewCore::SetScale(double scale) {
  if (!FReport) return;
  // The same scale still recomputes the view size but skips the repaint.
  if (scale != FScale) {
    FScale = scale;
    UpdateViewSize();
    FWindow.Repaint();
  } else {
    UpdateViewSize();
  }
}

void TFormViewCore::SetZoomMode(OXNZoomMode mode) {
  FZoomMode = mode;
  ApplyMode();
}

void TFormViewCore::ZoomIn(double factor) {
  if (!FReport) return;
  // A factor of 0.1 multiplies the scale by 1.1 and ZoomOut divides nothing: it multiplies by 0.9,
  // so in then out leaves 0.99. Free mode keeps Resized from refitting.
  FScale *= 1 + factor;
  FZoomMode = OXNZoomMode::fvzFree;
  UpdateViewSize();
  FWindow.Repaint();
}

void TFormViewCore::ZoomOut(double factor) {
  if (!FReport) return;
  FScale *= 1 - factor;
  FZoomMode = OXNZoomMode::fvzFree;
  UpdateViewSize();
  FWindow.Repaint();
}

void TFormViewCore::ZoomFitWidth() {
  // The fitted scale is computed once, then free mode keeps it through later resizes.
  ScaleToFitWidth();
  SetZoomMode(OXNZoomMode::fvzFree);
}

void TFormViewCore::ZoomFullPage() {
  ScaleToFitPage();
  SetZoomMode(OXNZoomMode::fvzFree);
}

void TFormViewCore::ZoomFitHeight() {
  ScaleToFitHeight();
  SetZoomMode(OXNZoomMode::fvzFree);
}

void TFormViewCore::SetCurrentPage(int index) {
  if (!FReport) {
    FCurrentPage = -1;
    return;
  }
  // The same index returns before EndEdit; other indexes commit the editor while the old page is
  // still current, then clamp, e.g. index 8 on a 3-page form becomes 2.
  if (index == FCurrentPage) return;
  FWindow.EndEdit();
  index = std::clamp(index, 0, std::max(0, PageCount() - 1));
  FCurrentPage = index;
  FHoverField = nullptr;
  ApplyMode();
  UpdateViewSize();
  FWindow.Repaint();
  FWindow.PageChanged();
}

void TFormViewCore::NextPage() {
  if (FCurrentPage + 1 < PageCount()) SetCurrentPage(FCurrentPage + 1);
}

void TFormViewCore::PrevPage() {
  if (FCurrentPage > 0) SetCurrentPage(FCurrentPage - 1);
}

// The first pass writes pixel rectangles for every field, hidden ones included, so FieldAt and the
// slave checks see current positions.
std::vector<OXNFormField*> TFormViewCore::LayoutFields(int originX, int originY) {
  std::vector<OXNFormField*> painted;
  if (!FReport || FCurrentPage < 0 || FCurrentPage >= PageCount()) return painted;
  OXNFormDef& page = FReport->Definition().GetPage(FCurrentPage);
  const double ppu = FPixelPerMM * FScale;
  for (int i = 0; i < page.FieldCount(); ++i) {
    OXNFormField& f = page.GetField(i);
    f.PLeft = Px(f.Left * ppu) + originX;
    f.PTop = Px(f.Top * ppu) + originY;
    // Right and bottom add the rounded size to the rounded origin, so a field's pixel size does
    // not depend on where it sits.
    f.PRight = Px((f.Right - f.Left) * ppu) + f.PLeft;
    f.PBottom = Px((f.Bottom - f.Top) * ppu) + f.PTop;
    f.PCharWidth = static_cast<double>(f.CharWidth * ppu);
  }
  auto outside = [&](const OXNFormField& f) {
    // A field above or left of the client area is outside; one beyond the right or bottom edge is
    // outside only without LabelText.
    return f.PBottom < 0 || f.PRight < 0 || ((f.PTop > FClientHeight || f.PLeft > FClientWidth) && f.LabelText.empty());
  };
  for (int i = 0; i < page.FieldCount(); ++i) {
    OXNFormField& f = page.GetField(i);
    if (!f.Visible) continue;
    bool skipped = outside(f);
    // A master outside the client area is still painted when any of its slave fields is inside it.
    if (skipped && f.SlaveFieldsCount > 0)
      for (OXNFormField* slave : FReport->Fields().GetSlaveFields(f))
        if (!outside(*slave)) skipped = false;
    if (!skipped) painted.push_back(&f);
  }
  return painted;
}

OXNFormField* TFormViewCore::FieldAt(int x, int y) const {
  if (!FReport || FCurrentPage < 0 || FCurrentPage >= PageCount()) return nullptr;
  OXNFormDef& page = FReport->Definition().GetPage(FCurrentPage);
  for (int i = 0; i < page.FieldCount(); ++i) {
    OXNFormField& f = page.GetField(i);
    // Edges are inclusive, and the first field in page order wins where fields overlap.
    if (f.Visible && x >= f.PLeft && x <= f.PRight && y >= f.PTop && y <= f.PBottom) return &f;
  }
  return nullptr;
}

void TFormViewCore::SetHoverField(OXNFormField* field) {
  // Static fields never hover, so MouseUp sends a click on them to StaticFieldClicked instead of
  // BeginEdit.
  if (field && field->Static) field = nullptr;
  FHoverField = field;
}

void TFormViewCore::MouseDown(int x, int y) {
  FLastX = x;
  FLastY = y;
  FPaneDiffX = FPaneDiffY = 0;
  FPanning = false;
}

void TFormViewCore::MouseMove(int x, int y, bool leftButton) {
  FMouseX = x;
  FMouseY = y;
  if (leftButton) {
    if (!FReport) return;
    // The movement not yet applied: the pointer's distance from the button-down point less what
    // the drag already scrolled.
    const int dx = x - FLastX - FPaneDiffX, dy = y - FLastY - FPaneDiffY;
    // Panning starts only after a move of more than 2 pixels on either axis, e.g. from (100,100)
    // to (102,102) nothing happens but (100,103) pans; after that every move pans.
    if (!FPanning && std::abs(dx) <= 2 && std::abs(dy) < 3) return;
    FPanning = true;
    FPaneDiffX = x - FLastX;
    FPaneDiffY = y - FLastY;
    FHoverField = nullptr;
    // The offset moves against the pointer, so dragging down 10 pixels scrolls up 10 and the page
    // follows the drag.
    SetVisibleOffsetX(FOffsetX - dx);
    SetVisibleOffsetY(FOffsetY - dy);
    FWindow.Repaint();
    return;
  }
  OXNFormField* field = FieldAt(x, y);
  FHint = FieldHint(field);
  SetHoverField(field);
}

void TFormViewCore::MouseUp(int x, int y) {
  // A release is a click only when the drag scrolled less than 2 pixels on each axis and the view
  // is not ReadOnly.
  if (!ReadOnly && std::abs(FPaneDiffX) < 2 && std::abs(FPaneDiffY) < 2) {
    if (FHoverField) {
      FWindow.BeginEdit(*FHoverField);
    } else if (!FPanning) {
      OXNFormField* field = FieldAt(x, y);
      if (field && field->Static) FWindow.StaticFieldClicked(*field);
    }
  }
  FPanning = false;
}

bool TFormViewCore::MouseWheel(int delta, int x, int y, bool inherited) {
  if (!FReport) return inherited;
  FHoverField = nullptr;
  // At the top with the wheel up, or at the bottom with the wheel down, the scrolling window's own
  // answer stands; otherwise the view scrolls by the raw delta, 120 pixels a notch, and the hover
  // is found again at the pointer.
  if ((FOffsetY == 0 && delta > 0) || (FOffsetY + FClientHeight >= FViewHeight && delta < 0)) return inherited;
  SetVisibleOffsetY(FOffsetY - delta);
  FWindow.Repaint();
  SetHoverField(FieldAt(x, y));
  return true;
}

bool TFormViewCore::HandleKey(int key, bool ctrl) {
  if (key == kKeyPageUp) {
    PageUp();
    return true;
  }
  if (key == kKeyPageDown) {
    PageDown();
    return true;
  }
  // Digits are consumed only with Ctrl, e.g. Ctrl+1 shows page 0; F1 shows help but is not
  // reported as consumed.
  if (key >= '1' && key <= '9') {
    if (ctrl) SetCurrentPage(key - '1');
    return ctrl;
  }
  if (key == kKeyF1) FWindow.ShowHelp();
  return false;
}

void TFormViewCore::PageDown() {
  // With a view 1123 high and a client 600 high, Page Down moves the offset to 523 (600 clamped),
  // then to the next page.
  if (FOffsetY + FClientHeight >= FViewHeight) {
    if (FCurrentPage + 1 >= PageCount()) return;
    SetCurrentPage(FCurrentPage + 1);
    // SetCurrentPage has already resized the view for the new page, so offset 0 shows its top.
    SetVisibleOffsetY(0);
    return;
  }
  FHoverField = nullptr;
  SetVisibleOffsetY(FOffsetY + FClientHeight);
  FWindow.Repaint();
  SetHoverField(FieldAt(FMouseX, FMouseY));
}

void TFormViewCore::PageUp() {
  if (FOffsetY != 0) {
    FHoverField = nullptr;
    SetVisibleOffsetY(FOffsetY - FClientHeight);
    FWindow.Repaint();
    SetHoverField(FieldAt(FMouseX, FMouseY));
    return;
  }
  if (FCurrentPage <= 0) return;
  SetCurrentPage(FCurrentPage - 1);
  // The view height is already the new page's, so this shows its bottom; a page shorter than the
  // client clamps to 0.
  SetVisibleOffsetY(FViewHeight - FClientHeight);
}

}  // namespace kv
