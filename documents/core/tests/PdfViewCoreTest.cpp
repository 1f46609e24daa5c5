/*
 * Checks the page view's geometry and input against a fixed list of pages: the fit zoom modes and
 * their scroll bars, zooming by steps, page clamping with no pages or several, and scrolling and
 * page turning by keys, wheel and mouse drag. TPages hands the view its page sizes, and MakeView
 * builds every view the same way, at 254 dpi in a fixed client area, so the expected scales are
 * plain ratios of pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "documents/core/PdfViewCore.h"

namespace kv {
namespace {

// Page source backed by a vector; PageSize goes through at(), so an index outside the list throws
// std::out_of_range instead of reading past the end.
class TPages : public IPdfViewPages {
 public:
  explicit TPages(std::vector<TPageSize> sizes) : Sizes(std::move(sizes)) {}
  int PageCount() override { return static_cast<int>(Sizes.size()); }
  TPageSize PageSize(int index) override { return Sizes.at(static_cast<size_t>(index)); }
  std::vector<TPageSize> Sizes;
};

// 254 dpi: one pixel per tenth of a millimetre, so an A4 page at scale 1 is 2100 x 2970 pixels.
TPdfViewCore MakeView(TPages& pages, OXNZoomMode mode) {
  TPdfViewCore view(254, 254);
  view.SetClientSize(800, 600, 830, 630);
  view.SetZoomMode(mode);
  view.SetPages(&pages);
  return view;
}

TEST(PdfViewCoreTest, FitModesAsATable) {
  // Sizes are in hundredths of a millimetre: one portrait and one landscape A4 page. Fit page
  // takes the smaller ratio: page 0 gives 800/2100 = 0.381 and 600/2970 = 0.202, so 0.202; page 1
  // gives 800/2970 = 0.269 and 600/2100 = 0.286, so 0.269.
  TPages pages({{21000, 29700}, {29700, 21000}});
  struct TCase {
    OXNZoomMode Mode;
    int Page;
    double Scale;
  } cases[] = {
      {OXNZoomMode::fvzFitPage, 0, 600.0 / 2970},
      {OXNZoomMode::fvzFitPage, 1, 800.0 / 2970},
      {OXNZoomMode::fvzFitWidth, 0, 800.0 / 2100},   // (control width - 30) / page width
      {OXNZoomMode::fvzFitHeight, 1, 600.0 / 2970},  // (control height - 30) / the larger side
  };
  for (const TCase& c : cases) {
    TPdfViewCore view = MakeView(pages, c.Mode);
    view.SetCurrentPage(c.Page);
    EXPECT_NEAR(view.Scale(), c.Scale, 1e-12) << static_cast<int>(c.Mode) << " page " << c.Page;
    // Width / 10 turns hundredths of a millimetre into pixels at 254 dpi; fit width on page 0
    // gives 2100 * 800/2100 = 800.
    EXPECT_EQ(view.ViewWidth(), static_cast<int>(std::lround(pages.Sizes[c.Page].Width / 10 * c.Scale)));
  }
  TPdfViewCore view = MakeView(pages, OXNZoomMode::fvzFitWidth);
  // Fit width makes page 0 800 pixels wide and 2970 * 0.381 = 1131 high, so only the height
  // overflows the 600-pixel client.
  EXPECT_TRUE(view.VertScrollBar());
  EXPECT_FALSE(view.HorzScrollBar());
  view.SetCurrentPage(1);
  view.ZoomFitHeight();
  EXPECT_NEAR(view.Scale(), 600.0 / 2970, 1e-12);
  EXPECT_EQ(view.ZoomMode(), OXNZoomMode::fvzFree) << "a single fit leaves the mode free";
  EXPECT_TRUE(view.HorzScrollBar() && view.VertScrollBar());
}

// The expected 0.96 is 1.2 * 0.8, a step up then a step down, so the two steps do not cancel:
// 0.381 ends at 0.366.
TEST(PdfViewCoreTest, ZoomInThenOutGives096OfTheScale) {
  TPages pages({{21000, 29700}});
  TPdfViewCore view = MakeView(pages, OXNZoomMode::fvzFitWidth);
  const double before = view.Scale();
  view.ZoomIn(0.2);
  view.ZoomOut(0.2);
  EXPECT_NEAR(view.Scale(), before * 0.96, 1e-12);
  EXPECT_EQ(view.ZoomMode(), OXNZoomMode::fvzFree);
  // The resolution a page is rendered at: the smaller of the view's pixels per inch across and down.
  EXPECT_NEAR(view.PageResolution(),
              std::min(view.ViewWidth() / (21000.0 / 2540), view.ViewHeight() / (29700.0 / 2540)), 1e-9);
}

// A page source with no pages gives a 0 x 0 view, and a view never given pages keeps page -1; with
// pages, requests past either end clamp to the first or last index.
TEST(PdfViewCoreTest, PagesClampAndADocumentWithoutPagesIsEmpty) {
  TPages none({});
  TPdfViewCore empty = MakeView(none, OXNZoomMode::fvzFitWidth);
  EXPECT_EQ(empty.ViewWidth(), 0);
  EXPECT_EQ(empty.ViewHeight(), 0);
  TPdfViewCore noDocument(96, 96);
  noDocument.SetCurrentPage(3);
  EXPECT_EQ(noDocument.CurrentPage(), -1);

  TPages three({{21000, 29700}, {21000, 29700}, {21000, 29700}});
  TPdfViewCore view = MakeView(three, OXNZoomMode::fvzFitWidth);
  view.CtrlDigit(5);
  EXPECT_EQ(view.CurrentPage(), 2) << "Ctrl+5 on three pages goes to the last";
  view.SetCurrentPage(-4);
  EXPECT_EQ(view.CurrentPage(), 0);
  view.PrevPage();
  EXPECT_EQ(view.CurrentPage(), 0);

  struct TBox {
    int Typed, Count, Page;
  } boxes[] = {{0, 3, 1}, {-2, 3, 1}, {2, 3, 2}, {9, 3, 3}};
  // ClampPageBox works on the 1-based number in the page box: 0 and -2 become 1, and 9 on three
  // pages becomes 3.
  for (const TBox& b : boxes) EXPECT_EQ(ClampPageBox(b.Typed, b.Count), b.Page) << b.Typed;
}

TEST(PdfViewCoreTest, KeysAndTheWheelScrollAndTurnPages) {
  TPages three({{21000, 29700}, {21000, 29700}, {21000, 29700}});
  TPdfViewCore view = MakeView(three, OXNZoomMode::fvzFitWidth);  // 800 x 1131 pixels in 600
  ASSERT_GT(view.ViewHeight(), view.ClientHeight());
  view.Wheel(120);
  EXPECT_EQ(view.CurrentPage(), 0) << "the wheel up at the top keeps the page";
  EXPECT_EQ(view.ScrollY(), 0);
  view.KeyDown(TPdfViewKey::pvkUp);
  EXPECT_EQ(view.CurrentPage(), 0);
  view.KeyDown(TPdfViewKey::pvkDown);
  EXPECT_EQ(view.ScrollY(), 75);
  // Page Down from 75 stops at the bottom, 1131 - 600 = 531, rather than going past it, and
  // reports the key as handled.
  EXPECT_TRUE(view.KeyDown(TPdfViewKey::pvkPageDown));
  EXPECT_EQ(view.ScrollY(), view.ViewHeight() - view.ClientHeight());
  view.Wheel(-120);
  EXPECT_EQ(view.CurrentPage(), 0) << "the wheel down at the bottom keeps the page";
  // Only a Page Down made while already at the bottom turns to the next page, which opens at its
  // top.
  view.KeyDown(TPdfViewKey::pvkPageDown);
  EXPECT_EQ(view.CurrentPage(), 1);
  EXPECT_EQ(view.ScrollY(), 0);
  view.KeyDown(TPdfViewKey::pvkPageUp);
  EXPECT_EQ(view.CurrentPage(), 0) << "Page Up at the top: the previous page at its bottom";
  EXPECT_EQ(view.ScrollY(), view.ViewHeight() - view.ClientHeight());
  view.KeyDown(TPdfViewKey::pvkRight);
  EXPECT_EQ(view.CurrentPage(), 1);
  EXPECT_EQ(view.ScrollY(), 0);

  // Panning starts after more than 2 pixels.
  view.MouseDown(100, 100);
  view.MouseMove(100, 98);
  EXPECT_EQ(view.ScrollY(), 0);
  // Past the threshold the scroll follows the whole distance from the press point, 100 - 50 = 50,
  // the first 2 pixels included.
  view.MouseMove(100, 50);
  EXPECT_EQ(view.ScrollY(), 50);
  view.MouseUp();
  view.MouseMove(100, 0);
  EXPECT_EQ(view.ScrollY(), 50);
}

}  // namespace
}  // namespace kv
