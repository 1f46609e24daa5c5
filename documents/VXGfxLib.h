// VXGfxLib: the bitmap functions with which the form page view turns rendered pages into screen and print
// bitmaps: the grey palette, thresholding to 1 bit, whitening light greys, and the shrinking of a scanned
// 1-bit page into grey levels by area. Used by the page background cache (FormViewBitmaps.h) and the PDF
// document (PdfView.h).
#pragma once

#include <QImage>

namespace kv::VXGfxLib {

// The bitmap as 8 bits a pixel with the 256-entry grey palette (entry i = (i, i, i)); the values of an
// 8-bit bitmap are kept, another format is converted to its grey levels.
void SetGreyPalette(QImage& bitmap);

// A new 1-bit bitmap of the 8-bit one's size: a pixel is set (white) where the source value is above 70,
// else clear (black); bits packed from the most significant bit of each byte.
QImage ThresholdToMono(const QImage& grey);

// Every value of the 8-bit bitmap above level becomes 255 (the form page view uses 180).
void WhitenAbove(QImage& grey, int level);

// Shrinks the black pixels of a 1-bit source (bit clear = black, most significant bit first) into grey
// levels of the 32-bit target: each target pixel but the last row and column covers a cell of
// (source width - 2) / target width by (source height - 2) / target height source pixels, and the black
// area inside it, summed exactly (each source pixel by the part of it inside the cell), gives the level
// l = floor(area / cell area x 230): the opaque grey (255 - l) or black from 256 on. Pixels without black
// keep their value.
void AntialiasMonoTo32(const QImage& source, QImage& target);

}  // namespace kv::VXGfxLib
