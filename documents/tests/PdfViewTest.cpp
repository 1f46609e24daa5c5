// The PDF document: loading, page count and sizes, devices, rendering and the page cache, and two threads
// rendering one document at once.
#include "documents/PdfView.h"

#include <gtest/gtest.h>

#include <thread>

#include "documents/tests/DocumentsFixture.h"
#include "engine/OXNExcept.h"

namespace kv {
namespace {

using testing::MakePdf;

const std::vector<std::pair<double, double>> kA4Pages = {{595.28, 841.89}, {595.28, 841.89}, {841.89, 595.28}};

// The darkest pixel's column in the top third of a rendered page (the square that tells the page).
int SquareColumn(const QImage& image) {
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  for (int x = 0; x < grey.width(); ++x)
    if (grey.constScanLine(grey.height() / 8)[x] < 64) return x;
  return -1;
}

TEST(PdfViewTest, WithoutBytesItRaisesTheSystemsTexts) {
  TPdfView pdf(false, false);
  auto message = [](auto call) {
    try {
      call();
    } catch (const OXNException& e) {
      return e.Message();
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message([&] { pdf.PageCount(); }), "PDF file not loaded.");
  EXPECT_EQ(message([&] { pdf.GetPageHeight(1); }), "PDF file not loaded.");
  EXPECT_EQ(message([&] { pdf.GetPageWidth(1); }), "PDF nie załadowany.");
  const std::vector<uint8_t> notPdf = {'n', 'o', 'p', 'e'};
  pdf.LoadPdf(notPdf);
  EXPECT_EQ(message([&] { pdf.OpenPdf(); }), "Invalid PDF file.");
  pdf.LoadPdf(MakePdf(kA4Pages));
  EXPECT_EQ(message([&] { pdf.GetPageWidthInch(0); }), "Page = 0");
  EXPECT_EQ(message([&] { pdf.RenderPage(1, 72); }), "SplashDev not created.");
}

TEST(PdfViewTest, PageCountAndSizesComeFromTheOpenedDocument) {
  TPdfView pdf(false, false);
  pdf.LoadPdf(MakePdf(kA4Pages));
  EXPECT_FALSE(pdf.PdfOpened());
  EXPECT_EQ(pdf.PageCount(), 3);
  EXPECT_TRUE(pdf.PdfOpened());
  EXPECT_NEAR(pdf.GetPageWidth(1), 21000.47, 0.005);
  EXPECT_NEAR(pdf.GetPageHeight(1), 29700.45, 0.005);
  EXPECT_NEAR(pdf.GetPageWidthInch(1), 8.2678, 0.00005);
  EXPECT_NEAR(pdf.GetPageHeightInch(1), 11.6929, 0.00005);
  EXPECT_NEAR(pdf.GetPageWidth(3), 29700.45, 0.005);
  // New bytes close the document; the next question opens the new one.
  pdf.LoadPdf(MakePdf({{200, 300}}));
  EXPECT_FALSE(pdf.PdfOpened());
  EXPECT_EQ(pdf.PageCount(), 1);
  EXPECT_NEAR(pdf.GetPageHeightInch(1), 300.0 / 72, 1e-6);
}

TEST(PdfViewTest, RendersInTheDevicesFormatAndCachesThePage) {
  TPdfView pdf(true, true);
  pdf.LoadPdf(MakePdf(kA4Pages));
  pdf.CreateSplashDevice(TSplashType::stBGRA);
  const QImage first = pdf.RenderPage(2, 72);
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first.format(), QImage::Format_ARGB32);
  EXPECT_EQ(first.size(), QSize(595, 842));
  EXPECT_NEAR(SquareColumn(first), 144, 1);  // page 2's square
  EXPECT_EQ(pdf.GetBitmap(1), first);
  EXPECT_TRUE(pdf.GetBitmap(0).isNull());
  // A second rendering of page 2 replaces the cached bitmap.
  const QImage second = pdf.RenderPage(2, 36);
  EXPECT_EQ(pdf.GetBitmap(1).size(), second.size());
  EXPECT_EQ(second.size(), QSize(298, 421));

  const std::pair<TSplashType, QImage::Format> formats[] = {{TSplashType::stGray, QImage::Format_Indexed8},
                                                           {TSplashType::stBGR, QImage::Format_BGR888},
                                                           {TSplashType::stMono, QImage::Format_Mono}};
  for (auto [type, format] : formats) {
    pdf.CreateSplashDevice(type);
    EXPECT_EQ(pdf.SplashType(), type);
    const QImage image = pdf.RenderPage(1, 72);
    EXPECT_EQ(image.format(), format);
    EXPECT_NEAR(SquareColumn(image), 72, 1);
  }
  pdf.DestroySplashDevice();
  EXPECT_FALSE(pdf.SplashDevCreated());
}

// Mended fault: the device and the cache were shared by the render thread and the preview, so one caller
// could take the page or format another had asked for. Each RenderPageAs renders and takes its own page in
// its own format under one hold of the engine lock.
TEST(PdfViewTest, TwoThreadsRenderingAtOnceEachGetTheirOwnPage) {
  TPdfView pdf(true, true);
  pdf.LoadPdf(MakePdf(kA4Pages));
  ASSERT_EQ(pdf.PageCount(), 3);
  std::atomic<int> wrong{0};
  auto render = [&](TSplashType type, QImage::Format format, int page) {
    for (int i = 0; i < 15; ++i) {
      const QImage image = pdf.RenderPageAs(type, page, 24);
      if (image.format() != format || std::abs(SquareColumn(image) - 24 * page) > 1) ++wrong;
    }
  };
  std::thread a(render, TSplashType::stBGRA, QImage::Format_ARGB32, 1);
  std::thread b(render, TSplashType::stGray, QImage::Format_Indexed8, 2);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kv
