// Plays an enhanced metafile (a page background of a form definition) with a QPainter: the records
// form designers write - mapping modes, window and viewport, pens, brushes, fonts, lines, rectangles,
// ellipses, polygons and polylines, Bézier curves, paths (filled, stroked or both), texts and
// device-independent bitmaps - drawn into a target rectangle by the metafile's frame. Records it does
// not know (clipping among them) are passed over. Used by the page painter.
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <cstddef>
#include <cstdint>

namespace kv {

// Part of the ellipse in box, as the arcs, chords and pies of reports and metafiles take it: from where
// the line from the centre to from meets the ellipse to where the line to to meets it, counter-clockwise
// on the page (clockwise when counterClockwise is false; y runs down); the whole ellipse when the two meet
// it at one place. An arc is open, a chord closed by its chord, a pie by the two radii. Empty for an empty
// box.
enum class TEllipsePart : uint8_t { epArc, epChord, epPie };
QPainterPath EllipsePart(const QRectF& box, QPointF from, QPointF to, TEllipsePart part, bool counterClockwise = true);

// True when the bytes are an enhanced metafile (header record and signature).
bool IsEnhancedMetafile(const uint8_t* data, size_t size);

// Draws the metafile into target; false (nothing drawn) when the bytes are no enhanced metafile. Every
// record is checked against the bytes before it is read.
bool PlayEnhancedMetafile(QPainter& painter, const uint8_t* data, size_t size, const QRectF& target);

}  // namespace kv
