// Placeable Windows metafiles (the 16-bit metafiles with the 22-byte placement header) as page
// backgrounds: their size, and their translation into an enhanced metafile, which the page painter plays
// and the monochrome copy is made from. Plain C++ over the file bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

// True when the bytes start with the placement header (its key) and hold the metafile header after it.
bool IsPlaceableMetafile(const uint8_t* data, size_t size);

// Width and height of the placement box in hundredths of a millimetre; false for no placeable metafile
// or an empty box.
bool PlaceableMetafileSize(const uint8_t* data, size_t size, double& width, double& height);

// The enhanced metafile that draws the same: its reference device is the placement box, one pixel a
// logical unit of the box, its frame the box's size. The records a page background is drawn with are
// translated (mapping mode, window origin and extent, saved and restored states, pens, brushes, fonts,
// object selection and deletion, lines, rectangles, rounded rectangles, ellipses, arcs, chords, pies,
// polygons, polylines, poly-polygons, texts in code page 1250, clip rectangles, bit-block transfers and
// stretched device-independent bitmaps); other records are left out, keeping the object table's slots.
// Records are read only while they lie within the bytes. Empty for no placeable metafile.
std::vector<uint8_t> PlaceableToEnhancedMetafile(const uint8_t* data, size_t size);

}  // namespace kv
