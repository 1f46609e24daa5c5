// The monochrome copy of a page's metafile background: coloured solid brushes become white, black and
// white ones stay, the background itself is unchanged, and only metafiles get a copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "definitions/FormDef.h"

namespace kv {
namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// An enhanced metafile: the header, one brush-creation record per colour (style solid unless hatched),
// the end record.
std::vector<uint8_t> Metafile(const std::vector<uint32_t>& colors, uint32_t hatchedColor = 0xFFFFFFFF) {
  std::vector<uint8_t> b(88, 0);
  Put32(b, 0, 1);
  Put32(b, 4, 88);
  Put32(b, 40, 0x464D4520);
  Put32(b, 44, 0x10000);
  auto brush = [&](uint32_t style, uint32_t color) {
    size_t at = b.size();
    b.resize(at + 24, 0);
    Put32(b, at, 39);
    Put32(b, at + 4, 24);
    Put32(b, at + 12, style);
    Put32(b, at + 16, color);
  };
  for (uint32_t c : colors) brush(0, c);
  if (hatchedColor != 0xFFFFFFFF) brush(2, hatchedColor);
  size_t at = b.size();
  b.resize(at + 20, 0);
  Put32(b, at, 14);
  Put32(b, at + 4, 20);
  Put32(b, 48, static_cast<uint32_t>(b.size()));
  Put32(b, 52, static_cast<uint32_t>(colors.size() + (hatchedColor != 0xFFFFFFFF) + 2));
  return b;
}

TEST(FormMonochromeTest, ColouredSolidBrushesBecomeWhite) {
  std::vector<uint8_t> emf = Metafile({0x0000FF, 0x000000, 0xFFFFFF, 0x01000080}, 0x00FF00);
  std::vector<uint8_t> image{kPageImageMetafile};
  image.insert(image.end(), emf.begin(), emf.end());
  OXNFormDef page;
  page.SetImageBytes(image);
  page.MakeMonochromeImage();
  const std::vector<uint8_t>& copy = page.MonochromeImage();
  ASSERT_EQ(copy.size(), image.size());
  EXPECT_EQ(copy[0], kPageImageMetafile);
  // Brush colours at 1 + 88 + 24 * i + 16: red, black, white, a colour with a high byte, hatched green.
  auto color = [&](const std::vector<uint8_t>& b, int i) { return Get32(b, 1 + 88 + 24 * i + 16); };
  EXPECT_EQ(color(copy, 0), 0xFFFFFFu);
  EXPECT_EQ(color(copy, 1), 0x000000u);
  EXPECT_EQ(color(copy, 2), 0xFFFFFFu);
  EXPECT_EQ(color(copy, 3), 0xFFFFFFu);
  EXPECT_EQ(color(copy, 4), 0x00FF00u);  // not solid: kept
  EXPECT_EQ(color(page.FormImageBytes(), 0), 0x0000FFu);  // the background is unchanged
}

TEST(FormMonochromeTest, OnlyAnEnhancedMetafileGetsACopy) {
  OXNFormDef bitmapPage;
  bitmapPage.SetImageBytes({2, 'B', 'M', 0, 0});
  bitmapPage.MakeMonochromeImage();
  EXPECT_TRUE(bitmapPage.MonochromeImage().empty());

  OXNFormDef damaged;
  std::vector<uint8_t> emf = Metafile({0x0000FF});
  Put32(emf, 52, 1000);          // more records than there are
  Put32(emf, 88 + 4, 0x7FFFFFF0);  // a record running past the end
  std::vector<uint8_t> image{kPageImageMetafile};
  image.insert(image.end(), emf.begin(), emf.end());
  damaged.SetImageBytes(image);
  damaged.MakeMonochromeImage();
  EXPECT_EQ(damaged.MonochromeImage(), image);  // walked only as far as the bytes go
}

}  // namespace
}  // namespace kv
