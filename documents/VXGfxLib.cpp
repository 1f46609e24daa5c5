// The bitmap functions of the form page view.
#include "documents/VXGfxLib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kv::VXGfxLib {

namespace {

// Entry i is the opaque grey (i, i, i), so each Indexed8 value reads as its own grey level.
QList<QRgb> GreyPalette() {
  QList<QRgb> palette(256);
  for (int i = 0; i < 256; ++i) palette[i] = qRgb(i, i, i);
  return palette;
}

// The 8-bit values of a bitmap (indexes of an 8-bit one, grey levels of any other).
QImage EightBit(const QImage& bitmap) {
  // An 8-bit bitmap is returned unchanged, with its index bytes taken as values whatever its
  // palette; any other format goes through Qt's grey conversion.
  if (bitmap.format() == QImage::Format_Indexed8 || bitmap.format() == QImage::Format_Grayscale8) return bitmap;
  return bitmap.convertToFormat(QImage::Format_Grayscale8);
}

}  // namespace

void SetGreyPalette(QImage& bitmap) {
  const QImage values = EightBit(bitmap);
  QImage out(values.size(), QImage::Format_Indexed8);
  out.setColorTable(GreyPalette());
  // The rows are copied one at a time, width bytes each, because scan lines may carry padding at
  // their ends.
  for (int y = 0; y < values.height(); ++y) std::memcpy(out.scanLine(y), values.constScanLine(y), values.width());
  bitmap = std::move(out);
}

QImage ThresholdToMono(const QImage& grey) {
  const QImage values = EightBit(grey);
  QImage out(values.size(), QImage::Format_Mono);
  out.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  // Clearing every bit first makes all pixels black, so only the values above the threshold need a
  // bit set. For example, x = 10 sets the mask 0x80 >> 2 = 0x20 in byte 1 of the row.
  out.fill(0);
  for (int y = 0; y < values.height(); ++y) {
    const uchar* in = values.constScanLine(y);
    uchar* bits = out.scanLine(y);
    for (int x = 0; x < values.width(); ++x)
      if (in[x] > 70) bits[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
  }
  return out;
}

void WhitenAbove(QImage& grey, int level) {
  // Any other format is first turned into 8-bit grey, so that each byte is a level; an 8-bit
  // bitmap is changed in place. With a level of 180, a value of 181 becomes 255 and a value of 180
  // stays.
  if (grey.format() != QImage::Format_Indexed8 && grey.format() != QImage::Format_Grayscale8) SetGreyPalette(grey);
  for (int y = 0; y < grey.height(); ++y) {
    uchar* row = grey.scanLine(y);
    for (int x = 0; x < grey.width(); ++x)
      if (row[x] > level) row[x] = 255;
  }
}

void AntialiasMonoTo32(const QImage& source, QImage& target) {
  // A null image or a source deeper than 1 bit leaves the target untouched.
  if (source.isNull() || target.isNull() || source.depth() != 1) return;
  if (target.format() != QImage::Format_RGB32 && target.format() != QImage::Format_ARGB32)
    target = target.convertToFormat(QImage::Format_ARGB32);
  const int sw = source.width(), sh = source.height(), tw = target.width(), th = target.height();
  // Example: a 1002 x 802 source on a 100 x 80 target gives sx = sy = 10 and a cell area of 100.
  const double sx = double(sw - 2) / tw, sy = double(sh - 2) / th;
  const double area = sx * sy;
  if (sx <= 0 || sy <= 0) return;
  // Black is bit clear in Windows' 1-bit bitmaps; a QImage of another palette order says which index is black.
  const bool setIsBlack = source.colorCount() == 2 && qGray(source.color(1)) < qGray(source.color(0));
  auto black = [&](const uchar* row, int x) {
    const bool set = (row[x >> 3] >> (7 - (x & 7))) & 1;
    return set == setIsBlack;
  };
  // A whole byte of white: 0xFF (or 0x00 when set bits are black) adds nothing.
  const uchar whiteByte = setIsBlack ? 0x00 : 0xFF;
  // The loops stop before the last row and column, so those target pixels are never written.
  for (int y = 0; y + 1 < th; ++y) {
    const double top = y * sy, bottom = top + sy;
    const int firstRow = static_cast<int>(std::floor(top));
    const int lastRow = std::min(sh - 1, static_cast<int>(std::ceil(bottom)) - 1);
    QRgb* out = reinterpret_cast<QRgb*>(target.scanLine(y));
    for (int x = 0; x + 1 < tw; ++x) {
      const double left = x * sx, right = left + sx;
      const int firstCol = static_cast<int>(std::floor(left));
      const int lastCol = std::min(sw - 1, static_cast<int>(std::ceil(right)) - 1);
      double sum = 0;
      for (int r = firstRow; r <= lastRow; ++r) {
        // h is the part of source row r that lies inside the cell. For example, with top 2.5 and
        // bottom 5, row 2 gives 0.5 and rows 3 and 4 give 1 each.
        const double h = std::min<double>(r + 1, bottom) - std::max<double>(r, top);
        if (h <= 0) continue;
        const uchar* row = source.constScanLine(r);
        for (int c = firstCol; c <= lastCol; ++c) {
          // A byte-aligned run of eight white pixels that lies wholly inside the cell is skipped;
          // c += 7 plus the loop's ++c moves on to the next byte.
          if ((c & 7) == 0 && c + 7 <= lastCol && row[c >> 3] == whiteByte) {
            c += 7;
            continue;
          }
          if (!black(row, c)) continue;
          const double w = std::min<double>(c + 1, right) - std::max<double>(c, left);
          if (w > 0) sum += w * h;
        }
      }
      // A cell without black pixels keeps the target's existing pixel.
      if (sum <= 0) continue;
      // Example: 50 black out of a cell area of 100 gives l = floor(0.5 x 230) = 115, which draws
      // (140, 140, 140); a fully black cell gives 230, which draws (25, 25, 25).
      const int l = static_cast<int>(std::floor(sum / area * 230));
      out[x] = l < 256 ? qRgb(255 - l, 255 - l, 255 - l) : qRgb(0, 0, 0);
    }
  }
}

}  // namespace kv::VXGfxLib
