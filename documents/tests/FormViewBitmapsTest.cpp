// The page background bitmaps of the form page view: which pages have one, rendering once per size (per DPI
// for PDF pages), the render thread filling the cache, a dropped rendering, another form or the view's end
// while pages render, the preview's bitmaps and the seam filter.
#include "documents/FormViewBitmaps.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include "definitions/FormDef.h"
#include "documents/tests/DocumentsFixture.h"
#include "reports/model/FormReport.h"

namespace kv {
namespace {

using testing::Ink;
using testing::MakeForm;
using testing::MakePdf;

const std::vector<std::pair<double, double>> kA4 = {{595.28, 841.89}, {595.28, 841.89}};

std::unique_ptr<OXNFormReportData> TransferOrder() {
  auto form = std::make_unique<OXNFormReportData>(nullptr);
  form->LoadDefinitionFile(std::string(KALVOR_FORMS_DIR) + "/PrzelewX2_1.oxr");
  return form;
}

// A form of two pages drawn from an attached PDF (the second landscape when mixed).
std::unique_ptr<OXNFormReportData> PdfForm(bool mixed) {
  return MakeForm([&](OXNFormDefinition& d) {
    d.PdfDocument = MakePdf(kA4);
    d.AddPage();
    d.AddPage().Orientation = mixed ? TGmOrientation::gmLandscape : TGmOrientation::gmPortrait;
  });
}

TEST(FormViewBitmapsTest, APageWithoutImageOrPdfHasNoBackground) {
  auto form = MakeForm([](OXNFormDefinition& d) { d.AddPage(); });
  TFormViewBitmaps view;
  view.SetReport(form.get());
  EXPECT_TRUE(view.GetPageBitmap(0, 200, 280).isNull());
  EXPECT_TRUE(view.IsPageCached(0, 200, 280));
  EXPECT_EQ(view.RenderCount(), 0);
}

TEST(FormViewBitmapsTest, AMetafilePageIsRenderedOncePerSize) {
  auto form = TransferOrder();
  ASSERT_TRUE(form->Definition().PreRenderPages());
  TFormViewBitmaps view;
  view.SetReport(form.get());
  const QImage first = view.GetPageBitmap(0, 600, 420);
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first.size(), QSize(600, 420));
  EXPECT_FALSE(Ink(first, first.rect()).isEmpty());  // the order's boxes and captions
  EXPECT_EQ(view.RenderCount(), 1);
  EXPECT_EQ(view.GetPageBitmap(0, 600, 420), first);
  EXPECT_EQ(view.RenderCount(), 1);
  EXPECT_EQ(view.GetPageBitmap(0, 300, 210).size(), QSize(300, 210));
  EXPECT_EQ(view.RenderCount(), 2);
}

TEST(FormViewBitmapsTest, ARenderingAtASizeNoLongerAskedForIsDropped) {
  auto form = TransferOrder();
  TFormViewBitmaps view;
  view.SetReport(form.get());
  view.RenderThread().SetBitmapSize(100, 70);
  view.RenderPageToCache(0, 200, 140);  // the view has moved on to 100 x 70
  EXPECT_FALSE(view.IsPageCached(0, 200, 140));
  view.RenderPageToCache(0, 100, 70);
  EXPECT_TRUE(view.IsPageCached(0, 100, 70));
}

// Binding another form, or freeing the view, let the render thread's object go while a page was being
// rendered; the page then asked the null pointer whether the thread was terminated.
TEST(FormViewBitmapsTest, AViewTakesAnotherFormOrGoesWhileItsPagesRender) {
  auto first = testing::MetafilePagesForm(6), second = testing::MetafilePagesForm(6);
  ASSERT_TRUE(first->Definition().PreRenderPages());
  for (int round = 0; round < 3; ++round) {
    auto view = std::make_unique<TFormViewBitmaps>();
    view->SetReport(first.get());
    ASSERT_FALSE(view->GetPageBitmap(0, 1200, 840).isNull());  // the other pages follow in the background
    ASSERT_TRUE(testing::OneMorePageRenderedOrNoneLeft(*view));
    view->SetReport(second.get());  // while the next page renders
    EXPECT_EQ(view->GetPageBitmap(1, 1200, 840).size(), QSize(1200, 840));
    EXPECT_TRUE(view->IsPageCached(1, 1200, 840));
    ASSERT_TRUE(testing::OneMorePageRenderedOrNoneLeft(*view));
    view.reset();
  }
}

TEST(FormViewBitmapsTest, APdfPageRendersAgainOnlyWhenItsDpiChanges) {
  auto form = PdfForm(false);
  TFormViewBitmaps view;
  view.SetReport(form.get());
  ASSERT_TRUE(view.PageFromPdf(1));
  const QImage page = view.GetPageBitmap(0, 595, 842);
  ASSERT_FALSE(page.isNull());
  EXPECT_NEAR(page.width(), 595, 1);
  view.RenderThread().WaitForPage(1);  // the other page follows in the background
  EXPECT_EQ(view.RenderCount(), 2);
  EXPECT_EQ(view.GetPageBitmap(0, 595, 900), page);  // same width: same DPI
  view.RenderThread().WaitForPage(1);
  EXPECT_EQ(view.RenderCount(), 2);
  view.GetPageBitmap(0, 700, 990);
  view.RenderThread().WaitForPage(1);
  EXPECT_TRUE(view.IsPageCached(1, 700, 990));
  EXPECT_EQ(view.RenderCount(), 4);
}

TEST(FormViewBitmapsTest, WithoutPreRenderingTheCurrentPageIsRenderedOnTheCallersThread) {
  auto form = PdfForm(true);
  ASSERT_FALSE(form->Definition().PreRenderPages());
  TFormViewBitmaps view;
  view.SetReport(form.get());
  const QImage page = view.GetPageBitmap(1, 842, 595);
  ASSERT_FALSE(page.isNull());
  // A landscape page's DPI is its width over the PDF page's height in inches: 842 / 11.69, 72.
  EXPECT_NEAR(page.width(), 595, 1);
  EXPECT_NEAR(page.height(), 842, 1);
  EXPECT_EQ(view.GetPageBitmap(1, 842, 595), page);
  EXPECT_EQ(view.RenderCount(), 1);
  EXPECT_TRUE(view.RenderThread().QueuedPages().empty());
}

TEST(FormViewBitmapsTest, AScannedPageIsShrunkIntoGreyLevels) {
  QImage scan(400, 400, QImage::Format_Mono);
  scan.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  scan.fill(1);
  for (int y = 100; y < 200; ++y)
    for (int x = 100; x < 200; ++x) scan.setPixel(x, y, 0);
  QByteArray bmp;
  QBuffer buffer(&bmp);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(scan.save(&buffer, "BMP"));
  auto form = MakeForm([&](OXNFormDefinition& d) {
    std::vector<uint8_t> image{2};
    image.insert(image.end(), bmp.begin(), bmp.end());
    d.AddPage().SetImageBytes(image);
  });
  TFormViewBitmaps view;
  view.SetReport(form.get());
  const QImage page = view.GetPageBitmap(0, 100, 100);
  ASSERT_FALSE(page.isNull());
  EXPECT_LT(qGray(page.pixel(37, 37)), 60);
  EXPECT_EQ(page.pixel(10, 80), qRgb(255, 255, 255));
}

TEST(FormViewBitmapsTest, ThePreviewGetsBitmapsOfThePagesOwnImagesOnly) {
  auto form = TransferOrder();
  TFormViewBitmaps view;
  view.SetReport(form.get());
  OXNFormDef& page = form->Definition().GetPage(0);
  const std::vector<uint8_t> metafile(page.FormImageBytes().begin() + 1, page.FormImageBytes().end());
  QImage bitmap, bitmap32;
  view.GetPreviewBitmap(0, {1, 2, 3}, false, 300, 210, false, bitmap, bitmap32);
  EXPECT_TRUE(bitmap.isNull() && bitmap32.isNull());
  view.GetPreviewBitmap(0, metafile, true, 300, 210, false, bitmap, bitmap32);  // asked as a bitmap
  EXPECT_TRUE(bitmap.isNull() && bitmap32.isNull());
  view.GetPreviewBitmap(0, metafile, false, 300.4, 210, false, bitmap, bitmap32);
  EXPECT_EQ(bitmap32.size(), QSize(300, 210));
  view.GetPreviewBitmap(0, metafile, false, 300, 210, false, bitmap, bitmap32);
  EXPECT_EQ(view.RenderCount(), 1);

  // Printing a PDF-page form in monochrome gives a 1-bit bitmap a page.
  auto pdfForm = PdfForm(false);
  pdfForm->SetRenderMonochromeImages(true);
  pdfForm->DPI = 100;
  view.SetReport(pdfForm.get());
  view.GetPreviewBitmap(1, {}, true, 0, 0, true, bitmap, bitmap32);
  EXPECT_EQ(bitmap.format(), QImage::Format_Mono);
  EXPECT_NEAR(bitmap.width(), 827, 1);
}

TEST(FormViewBitmapsTest, TheSeamFilterClosesFaintSeamsInsideAnAreaOfOneColour) {
  QImage bitmap(12, 6, QImage::Format_RGB32);
  bitmap.fill(QColor(0x80, 0x80, 0x80));
  for (int x = 1; x <= 8; ++x) bitmap.setPixel(x, 2, qRgb(0x84, 0x84, 0x84));  // a faint lighter seam
  for (int x = 1; x <= 2; ++x) bitmap.setPixel(x, 3, qRgb(0x84, 0x84, 0x84));
  TFormViewBitmaps::PostProcessBitmap(bitmap);
  for (int x = 1; x <= 8; ++x) EXPECT_EQ(bitmap.pixel(x, 2), qRgb(0x80, 0x80, 0x80)) << x;
  // A run of three is too short to be a seam.
  EXPECT_EQ(bitmap.pixel(1, 3), qRgb(0x84, 0x84, 0x84));
}

TEST(FormViewBitmapsTest, APageIsAsLargeAsItsBackground) {
  auto blank = MakeForm([](OXNFormDefinition& d) { d.AddPage(); });
  auto order = TransferOrder();
  auto pdf = PdfForm(true);
  TFormViewBitmaps view;
  view.SetReport(blank.get());
  EXPECT_EQ(view.PageSize(0), QSizeF(21000, 29700));
  view.SetReport(order.get());
  double w = 0, h = 0;
  ASSERT_TRUE(MetafileSize(order->Definition().GetPage(0).FormImageBytes(), w, h));
  EXPECT_EQ(view.PageSize(0), QSizeF(w, h));
  view.SetReport(pdf.get());
  EXPECT_NEAR(view.PageSize(0).width(), 21000.47, 0.01);
  EXPECT_NEAR(view.PageSize(1).width(), 29700.45, 0.01);  // landscape: the PDF page's height across
}

}  // namespace
}  // namespace kv
