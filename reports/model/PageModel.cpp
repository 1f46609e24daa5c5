// The page list of a report: pages kept for reuse, the current page, the printer's minimum margins.
#include "reports/model/PageModel.h"

namespace kv {

// Reuses a kept page when one lies past the used count, and allocates only when every kept page is
// in use. Clear resets the reused page, so it takes the preview's Orientation and Margins as they
// are now. The new page becomes current by its 1-based number.
TReportPage& TReportPreview::NewPage() {
  if (FPageCount == static_cast<int>(FPages.size())) FPages.push_back(std::make_unique<TReportPage>());
  TReportPage& page = *FPages[static_cast<size_t>(FPageCount)];
  page.Clear();
  page.Orientation = Orientation;
  page.Margins = Margins;
  ++FPageCount;
  FCurrent = FPageCount;
  return page;
}

void TReportPreview::Clear() {
  // Only the pages in use are cleared here; a kept page past the count is cleared again by NewPage
  // when it is reused.
  for (int i = 0; i < FPageCount; ++i) FPages[static_cast<size_t>(i)]->Clear();
  FPageCount = 0;
  FCurrent = 0;
}

TDrawObject& TReportPreview::Add(TDrawObject object) {
  // A current index of 0, or one past PageCount, gives no page, so a fresh page is appended and
  // made current.
  TReportPage* page = CurrentPage();
  if (!page) page = &NewPage();
  page->Objects.push_back(std::move(object));
  return page->Objects.back();
}

TMargins TReportPreview::MinimumMargins(TGmOrientation orientation) const {
  const TMargins& m = PrinterMinimumMargins;
  // Landscape turns the paper, so each side takes a neighbour's value: Left gets Top, Top gets
  // Right, Right gets Bottom, Bottom gets Left.
  if (orientation == TGmOrientation::gmLandscape) return {m.Top, m.Right, m.Bottom, m.Left};
  return m;
}

}  // namespace kv
