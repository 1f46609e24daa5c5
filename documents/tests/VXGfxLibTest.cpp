// The bitmap functions: the shrinking of a scanned 1-bit page into grey levels, thresholding and whitening.
#include "documents/VXGfxLib.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// A white 1-bit bitmap in the Windows palette order (index 0 black, 1 white).
QImage WhiteMono(int width, int height) {
  QImage image(width, height, QImage::Format_Mono);
  image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  image.fill(1);
  return image;
}

QImage WhiteTarget(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

// Mended fault: rows whose first byte was 0x80 (the first pixel white, the next seven black) added nothing,
// so a scanned background lost its black pixels there. The sums are exact now.
TEST(VXGfxLibTest, RowsBeginningWithByte0x80KeepTheirBlackPixels) {
  QImage source = WhiteMono(66, 66);
  for (int y = 0; y < source.height(); ++y) source.scanLine(y)[0] = 0x80;
  QImage target = WhiteTarget(32, 32);  // cells of 2 x 2 source pixels
  VXGfxLib::AntialiasMonoTo32(source, target);
  for (int y : {0, 15, 30}) {
    EXPECT_EQ(qRed(target.pixel(0, y)), 255 - 115) << y;  // half the cell black: floor(0.5 x 230)
    for (int x = 1; x <= 3; ++x) EXPECT_EQ(qRed(target.pixel(x, y)), 255 - 230) << x << "," << y;
    EXPECT_EQ(target.pixel(4, y), qRgb(255, 255, 255)) << y;
  }
  EXPECT_EQ(target.pixel(1, 31), qRgb(255, 255, 255));  // the last row is not written
}

TEST(VXGfxLibTest, EachSourcePixelCountsByThePartOfItInsideTheCell) {
  QImage source = WhiteMono(12, 12);
  source.setPixel(2, 2, 0);  // black, across the corner of four cells of 2.5 x 2.5
  QImage target = WhiteTarget(4, 4);
  VXGfxLib::AntialiasMonoTo32(source, target);
  const QRgb quarter = qRgb(255 - 9, 255 - 9, 255 - 9);  // floor(0.25 / 6.25 x 230) = 9
  EXPECT_EQ(target.pixel(0, 0), quarter);
  EXPECT_EQ(target.pixel(1, 0), quarter);
  EXPECT_EQ(target.pixel(0, 1), quarter);
  EXPECT_EQ(target.pixel(1, 1), quarter);
  EXPECT_EQ(target.pixel(2, 2), qRgb(255, 255, 255));
}

TEST(VXGfxLibTest, GreyBitmapsAreThresholdedAndWhitened) {
  QImage grey(3, 1, QImage::Format_Grayscale8);
  grey.scanLine(0)[0] = 70;
  grey.scanLine(0)[1] = 71;
  grey.scanLine(0)[2] = 200;
  const QImage mono = VXGfxLib::ThresholdToMono(grey);
  EXPECT_EQ(mono.format(), QImage::Format_Mono);
  EXPECT_EQ(mono.constScanLine(0)[0] & 0xE0, 0x60);  // 70 black, 71 and 200 white, from the highest bit

  VXGfxLib::SetGreyPalette(grey);
  EXPECT_EQ(grey.format(), QImage::Format_Indexed8);
  EXPECT_EQ(grey.color(128), qRgb(128, 128, 128));
  VXGfxLib::WhitenAbove(grey, 180);
  EXPECT_EQ(grey.constScanLine(0)[0], 70);
  EXPECT_EQ(grey.constScanLine(0)[2], 255);
}

}  // namespace
}  // namespace kv
