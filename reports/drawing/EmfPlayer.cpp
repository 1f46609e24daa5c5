// The enhanced-metafile player: a record walk with the device context's state (mapping, objects,
// current position, text settings) kept in a small stack for SaveDC and RestoreDC.
#include "reports/drawing/EmfPlayer.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace kv {

namespace {

// Plays an enhanced metafile's records onto a QPainter, fitted into a target rectangle.
// PlayEnhancedMetafile checks the header with IsEnhancedMetafile, then builds a TPlayer on a
// TReader over the bytes. The player derives a device-to-target transform from the header and
// walks the records in order, sending each through Record. Record updates one TState (mapping,
// pen, brush, font, text settings, position, arc direction, clip), a table of created objects
// keyed by handle, and an open path; changes of mapping or selected object call Apply, so the
// painter's world transform, pen and brush follow the state. SaveDC pushes the whole state and
// RestoreDC pops back to it, and the painter is saved before playback and restored after.
enum : uint32_t {
  EMR_HEADER = 1, EMR_POLYBEZIER = 2, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_EOF = 14,
  EMR_SETWINDOWEXTEX = 9, EMR_SETWINDOWORGEX = 10, EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12,
  EMR_SETMAPMODE = 17, EMR_SETTEXTALIGN = 22, EMR_SETTEXTCOLOR = 24, EMR_MOVETOEX = 27, EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34, EMR_SELECTOBJECT = 37, EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40, EMR_ELLIPSE = 42, EMR_RECTANGLE = 43, EMR_ROUNDRECT = 44, EMR_LINETO = 54,
  EMR_STRETCHDIBITS = 81, EMR_EXTCREATEFONTINDIRECTW = 82, EMR_EXTTEXTOUTA = 83, EMR_EXTTEXTOUTW = 84,
  EMR_POLYGON16 = 86, EMR_POLYLINE16 = 87, EMR_POLYLINETO16 = 89, EMR_POLYPOLYLINE16 = 91,
  EMR_POLYPOLYGON16 = 92, EMR_EXTCREATEPEN = 95, EMR_POLYBEZIERTO = 5, EMR_POLYLINETO = 6,
  EMR_SETPOLYFILLMODE = 19, EMR_BEGINPATH = 59, EMR_ENDPATH = 60, EMR_CLOSEFIGURE = 61, EMR_FILLPATH = 62,
  EMR_STROKEANDFILLPATH = 63, EMR_STROKEPATH = 64, EMR_ABORTPATH = 68, EMR_POLYBEZIER16 = 85,
  EMR_POLYBEZIERTO16 = 88, EMR_OFFSETCLIPRGN = 26, EMR_SETMETARGN = 28, EMR_EXCLUDECLIPRECT = 29,
  EMR_INTERSECTCLIPRECT = 30, EMR_ANGLEARC = 41, EMR_ARC = 45, EMR_CHORD = 46, EMR_PIE = 47, EMR_ARCTO = 55,
  EMR_SETARCDIRECTION = 57, EMR_SELECTCLIPPATH = 67, EMR_EXTSELECTCLIPRGN = 75, EMR_BITBLT = 76,
  EMR_STRETCHBLT = 77,
};

// How a clipping region is combined with the current one.
enum : uint32_t { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

// The raster operations of bit-block transfers the player draws.
enum : uint32_t {
  BLACKNESS = 0x00000042, NOTSRCCOPY = 0x00330008, DSTINVERT = 0x00550009, PATINVERT = 0x005A0049,
  SRCINVERT = 0x00660046, SRCAND = 0x008800C6, DSTCOPY = 0x00AA0029, MERGECOPY = 0x00C000CA,
  SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, PATCOPY = 0x00F00021, WHITENESS = 0x00FF0062,
};

// The start and the sweep of an ellipse part in Qt's angles (degrees of the circle the ellipse is squeezed
// from, counter-clockwise on a y-down page).
void ArcAngles(const QRectF& r, QPointF from, QPointF to, bool counterClockwise, double& start, double& sweep) {
  // The angle is taken on the circle the ellipse is squeezed from: each offset from the centre is
  // divided by its half-axis, and y is negated because it grows downward. Example: box 0,0 to
  // 200,100 has centre (100,50); point (200,50) gives atan2(0,1) = 0°, and point (100,0) gives
  // atan2(1,0) = 90°.
  const QPointF c = r.center();
  auto angle = [&](QPointF p) {
    return std::atan2(-(p.y() - c.y()) / (r.height() / 2), (p.x() - c.x()) / (r.width() / 2)) * 180 / std::numbers::pi;
  };
  start = angle(from);
  const double end = angle(to);
  // fmod keeps the sign of its argument, so a negative result is moved up by 360. Equal angles
  // mean a full turn, and clockwise negates the sweep. Example: start 0 and end 90 give 90
  // counter-clockwise; clockwise gives 0-90 = -90, then 270, then -270.
  sweep = std::fmod(counterClockwise ? end - start : start - end, 360.0);
  if (sweep < 0) sweep += 360;
  if (sweep < 1e-9) sweep = 360;
  if (!counterClockwise) sweep = -sweep;
}

// The value IsEnhancedMetafile expects at byte 40 of the header record.
constexpr uint32_t kSignature = 0x464D4520;

// Reads little-endian integers at byte offsets into D. Has tests at <= N first, so N - at cannot
// wrap. U32, I32 and I16 do no bounds checks, so callers must confirm the bytes with Has or with a
// record size they have checked. The top byte is widened to uint32_t before the 24-bit shift, so
// the shift is not done on a signed int.
struct TReader {
  const uint8_t* D;
  size_t N;
  bool Has(size_t at, size_t count) const { return at <= N && count <= N - at; }
  uint32_t U32(size_t at) const { return D[at] | D[at + 1] << 8 | D[at + 2] << 16 | static_cast<uint32_t>(D[at + 3]) << 24; }
  int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
  int16_t I16(size_t at) const { return static_cast<int16_t>(D[at] | D[at + 1] << 8); }
};

// The low byte is red, the next green, the next blue; the top byte is dropped. Example: 0x0000FF
// gives pure red.
QColor ColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// One entry of the object table. Kind tells Select which of the three fields to copy into the
// state; entries made without setting Kind are pens.
struct TObject {
  enum { kPen, kBrush, kFont } Kind = kPen;
  QPen Pen;
  QBrush Brush;
  QFont Font;
  // In logical units; Text scales it to pixels through the world transform when drawing.
  double FontHeight = 12;
};

// The device context state that SaveDC copies whole and RestoreDC brings back. MapMode 1 takes the
// default branch of LogicalToDevice, where only the origins shift.
struct TState {
  int MapMode = 1;
  QPointF WindowOrg, ViewportOrg;
  // Extents start at 1 by 1, so modes 7 and 8 scale by 1 until a SetWindowExtEx or
  // SetViewportExtEx record arrives.
  QSizeF WindowExt{1, 1}, ViewportExt{1, 1};
  QPen Pen{Qt::black};
  QBrush Brush{Qt::white};
  QFont Font;
  double FontHeight = 12;
  QColor TextColor = Qt::black;
  // Text reads its bits: 1 moves from and advances the current position, the bits in 6 choose the
  // horizontal anchor, and the bits in 24 the vertical one.
  uint32_t TextAlign = 0;
  QPointF Position;
  bool Clockwise = false;  // the arc direction
  // The clipping region in the target's coordinates; none without HasClip.
  bool HasClip = false;
  QPainterPath Clip;
};

// One playback. It holds the painter by reference, so it must not outlive it. Play is the only
// public entry and is meant to run once after construction.
class TPlayer {
 public:
  TPlayer(QPainter& painter, TReader r, const QRectF& target) : P(painter), R(r), FTarget(target) {
    // Any clip the caller already set on the painter is kept, and ApplyClip intersects every
    // metafile clip with it, so playback stays inside the caller's clip.
    if (P.hasClipping()) FOuterClip = P.clipPath(), FHasOuterClip = true;
    // The reference device: its size in pixels and in millimetres.
    const double devX = R.I32(72), devY = R.I32(76), mmX = R.I32(80), mmY = R.I32(84);
    FUnitsPerPixelX = devX > 0 && mmX > 0 ? mmX * 100 / devX : 2540.0 / 96;
    FUnitsPerPixelY = devY > 0 && mmY > 0 ? mmY * 100 / devY : 2540.0 / 96;
    // A header with the device's size in micrometres (at 100) says it finer than in millimetres.
    if (R.U32(4) >= 108) {
      const double umX = R.I32(100), umY = R.I32(104);
      if (devX > 0 && umX > 0) FUnitsPerPixelX = umX / 10 / devX;
      if (devY > 0 && umY > 0) FUnitsPerPixelY = umY / 10 / devY;
    }
    // The frame, at bytes 24 to 39, is in hundredths of a millimetre. In Qt's product a point
    // passes through the factors from left to right: pixels to hundredths of a millimetre, the
    // frame's corner to the origin, the frame's size onto the target's, then onto the target's
    // corner. Example: a frame 21000 wide drawn into a target 210 wide scales by 0.01. A frame
    // without positive width or height keeps scale 1 on that axis.
    const QRectF frame(QPointF(R.I32(24), R.I32(28)), QPointF(R.I32(32), R.I32(36)));
    FDeviceToTarget = QTransform::fromScale(FUnitsPerPixelX, FUnitsPerPixelY) *
                      QTransform::fromTranslate(-frame.left(), -frame.top()) *
                      QTransform::fromScale(frame.width() > 0 ? target.width() / frame.width() : 1,
                                            frame.height() > 0 ? target.height() / frame.height() : 1) *
                      QTransform::fromTranslate(target.left(), target.top());
    S.Font.setPixelSize(12);
  }

  void Play() {
    P.save();
    P.setRenderHint(QPainter::Antialiasing, true);
    Apply();
    // The record count at header offset 52 bounds the walk. The header record itself is counted
    // and goes to Record's default case.
    const uint32_t records = R.U32(52);
    size_t pos = 0;
    // Each record starts with its type and its byte size. The walk stops at the count, at EOF, at
    // a size below 8 (which could not move pos forward), or at a record that runs past the data.
    for (uint32_t i = 0; i < records && R.Has(pos, 8); ++i) {
      const uint32_t type = R.U32(pos), size = R.U32(pos + 4);
      if (size < 8 || !R.Has(pos, size)) break;
      if (type == EMR_EOF) break;
      Record(type, pos, size);
      pos += size;
    }
    // Undoes the world transform, pen, brush, clip and antialiasing set during playback.
    P.restore();
  }

 private:
  // Logical units to the device's pixels, by the mapping mode.
  QTransform LogicalToDevice() const {
    // FUnitsPerPixel is in hundredths of a millimetre per pixel, so 100 divided by it gives pixels
    // per millimetre. Each metric mode passes its millimetres per unit and negates y, because
    // those units grow upward. Example: at 96 dpi, mode 2 scales by 0.1 × 3.78 = 0.378, so logical
    // (1000,500) with zero origins maps to about (378,-189).
    const double pxPerMmX = 100 / FUnitsPerPixelX, pxPerMmY = 100 / FUnitsPerPixelY;
    auto metric = [&](double mmPerUnit) {
      return QTransform::fromTranslate(-S.WindowOrg.x(), -S.WindowOrg.y()) *
             QTransform::fromScale(mmPerUnit * pxPerMmX, -mmPerUnit * pxPerMmY) *
             QTransform::fromTranslate(S.ViewportOrg.x(), S.ViewportOrg.y());
    };
    switch (S.MapMode) {
      case 2: return metric(0.1);
      case 3: return metric(0.01);
      case 4: return metric(0.254);
      case 5: return metric(0.0254);
      case 6: return metric(25.4 / 1440);
      // Modes 7 and 8 scale by viewport extent over window extent, with 1 where the window extent
      // is zero. Mode 7 sets both scales to the smaller magnitude and keeps each sign, so shapes
      // keep their aspect. Example: sx 2 and sy -0.5 become 0.5 and -0.5.
      case 7:
      case 8: {
        double sx = S.WindowExt.width() != 0 ? S.ViewportExt.width() / S.WindowExt.width() : 1;
        double sy = S.WindowExt.height() != 0 ? S.ViewportExt.height() / S.WindowExt.height() : 1;
        if (S.MapMode == 7) {
          double m = std::min(std::abs(sx), std::abs(sy));
          sx = sx < 0 ? -m : m;
          sy = sy < 0 ? -m : m;
        }
        return QTransform::fromTranslate(-S.WindowOrg.x(), -S.WindowOrg.y()) * QTransform::fromScale(sx, sy) *
               QTransform::fromTranslate(S.ViewportOrg.x(), S.ViewportOrg.y());
      }
      // Every other mode value, including 1, maps one logical unit to one device pixel; only the
      // origins move.
      default:
        return QTransform::fromTranslate(-S.WindowOrg.x(), -S.WindowOrg.y()) *
               QTransform::fromTranslate(S.ViewportOrg.x(), S.ViewportOrg.y());
    }
  }

  // The painter's transform is logical → device → target → the transform the painter had at
  // construction. Apply must run after any change to the mapping, pen or brush. The clip is set
  // separately in ApplyClip because it is stored in target coordinates.
  void Apply() {
    P.setWorldTransform(LogicalToDevice() * FDeviceToTarget * FBase);
    P.setPen(S.Pen);
    P.setBrush(S.Brush);
  }

  // Logical units to the target's coordinates.
  QTransform LogicalToTarget() const { return LogicalToDevice() * FDeviceToTarget; }

  // The painter's clip: the region of the metafile within the clip the painter had before.
  void ApplyClip() {
    // The clip path is already in target coordinates, so it is set under FBase alone; setting it
    // under the logical transform would map it a second time. The world transform is put back
    // afterwards.
    const QTransform world = P.worldTransform();
    P.setWorldTransform(FBase);
    if (S.HasClip)
      P.setClipPath(FHasOuterClip ? S.Clip.intersected(FOuterClip) : S.Clip);
    else if (FHasOuterClip)
      P.setClipPath(FOuterClip);
    else
      P.setClipping(false);
    P.setWorldTransform(world);
  }

  // Combines a region (target coordinates) with the clip. Without a clip everything is inside.
  void CombineClip(const QPainterPath& region, uint32_t mode) {
    // With no clip set, the region used is the target grown by ten times its size on each side, so
    // that AND, XOR and DIFF have something to combine with. Example: a 100×50 target at the
    // origin gives -1000,-500 to 1100,550.
    QPainterPath everything;
    const double w = std::max(1.0, std::abs(FTarget.width())), h = std::max(1.0, std::abs(FTarget.height()));
    everything.addRect(FTarget.normalized().adjusted(-10 * w, -10 * h, 10 * w, 10 * h));
    const QPainterPath current = S.HasClip ? S.Clip : everything;
    switch (mode) {
      case RGN_AND: S.Clip = current.intersected(region); break;
      case RGN_OR:
        // Without a clip everything is already inside, so OR leaves HasClip false and does not
        // touch the painter.
        if (!S.HasClip) return;
        S.Clip = current.united(region);
        break;
      case RGN_XOR: S.Clip = current.united(region).subtracted(current.intersected(region)); break;
      case RGN_DIFF: S.Clip = current.subtracted(region); break;
      case RGN_COPY: S.Clip = region; break;
      // An unknown mode leaves the clip and the painter unchanged.
      default: return;
    }
    S.HasClip = true;
    ApplyClip();
  }
  // Maps a logical rectangle into target coordinates under the current mapping, the system the
  // clip is kept in.
  QPainterPath LogicalRect(size_t at) const {
    QPainterPath path;
    path.addRect(Box(at));
    return LogicalToTarget().map(path);
  }

  // A region record: its rectangles in the reference device's pixels; no bytes with RGN_COPY: no clip.
  void SelectClipRegion(size_t pos, size_t size) {
    // Region byte count at 8, combine mode at 12, region data from 16. Zero bytes with RGN_COPY
    // removes the metafile's clip; zero bytes with any other mode does nothing.
    if (size < 16) return;
    const uint32_t bytes = R.U32(pos + 8), mode = R.U32(pos + 12);
    if (bytes == 0) {
      if (mode == RGN_COPY) S.HasClip = false, S.Clip = QPainterPath(), ApplyClip();
      return;
    }
    // The region data must fit in the record and be at least 32 bytes. Its header size is at
    // data+0 and its rectangle count at data+8, and each rectangle takes 16 bytes after the
    // header.
    if (bytes > size - 16 || bytes < 32) return;
    const uint32_t header = R.U32(pos + 16), count = R.U32(pos + 24);
    if (header < 32 || header > bytes || count > (bytes - header) / 16) return;
    QPainterPath region;
    for (uint32_t i = 0; i < count; ++i) region.addRect(Box(pos + 16 + header + i * 16));
    // Winding fill plus simplified merges overlapping rectangles into one outline. The rectangles
    // are in device pixels, so only FDeviceToTarget maps them, not the logical mapping.
    region.setFillRule(Qt::WindingFill);
    CombineClip(FDeviceToTarget.map(region.simplified()), mode);
  }

  // An ellipse part of a box-and-radials record (box, start radial, end radial). Arcs run
  // counter-clockwise on the device unless the arc direction is clockwise; a mapping that turns the y axis
  // over turns the direction over in logical units.
  void EllipseRecord(uint32_t type, size_t pos, size_t size) {
    // Needs the box at 8, start point at 24 and end point at 32. Box normalises, so only a zero
    // width or height is rejected here.
    if (size < 40) return;
    const QRectF box = Box(pos + 8);
    if (box.width() <= 0 || box.height() <= 0) return;
    const QPointF from(R.I32(pos + 24), R.I32(pos + 28)), to(R.I32(pos + 32), R.I32(pos + 36));
    // A negative determinant means the mapping mirrors one axis (the metric modes flip y), which
    // reverses the turning direction seen on the page. ccw is true when the clockwise flag equals
    // flipped: neither set, or both set.
    const bool flipped = LogicalToDevice().determinant() < 0;
    const bool ccw = S.Clockwise == flipped;
    // ArcTo draws a line from the current position to the arc's start, then the arc, and leaves
    // the current position at the arc's end.
    if (type == EMR_ARCTO) {
      double start = 0, sweep = 0;
      ArcAngles(box, from, to, ccw, start, sweep);
      QPainterPath arc;
      arc.moveTo(S.Position);
      arc.arcTo(box, start, sweep);
      if (FInPath) {
        // An empty path first gets the current position, so the connecting line starts there.
        if (FPath.elementCount() == 0) FPath.moveTo(S.Position);
        FPath.arcTo(box, start, sweep);
      } else {
        P.strokePath(arc, P.pen());
      }
      S.Position = arc.currentPosition();
      return;
    }
    // An arc is only stroked. Chord and pie come back closed from EllipsePart and drawPath fills
    // them with the brush.
    const TEllipsePart part = type == EMR_ARC ? TEllipsePart::epArc : type == EMR_CHORD ? TEllipsePart::epChord : TEllipsePart::epPie;
    const QPainterPath path = EllipsePart(box, from, to, part, ccw);
    if (FInPath) FPath.addPath(path);
    else if (part == TEllipsePart::epArc) P.strokePath(path, P.pen());
    else P.drawPath(path);
  }

  // A line from the current position to the start of an arc about a centre, the arc, and the position at
  // its end. Angles in degrees counter-clockwise.
  void AngleArc(size_t pos, size_t size) {
    // Centre at 8, unsigned radius at 16, then start and sweep angles at 20 and 24 as 32-bit
    // floats whose bits are copied into float variables.
    if (size < 28) return;
    const QPointF c(R.I32(pos + 8), R.I32(pos + 12));
    const double radius = R.U32(pos + 16);
    float start = 0, sweep = 0;
    uint32_t bits = R.U32(pos + 20);
    std::memcpy(&start, &bits, 4);
    bits = R.U32(pos + 24);
    std::memcpy(&sweep, &bits, 4);
    // Infinite or NaN angles, or a radius over 1e9, drop the record.
    if (!std::isfinite(start) || !std::isfinite(sweep) || radius > 1e9) return;
    const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    arc.moveTo(S.Position);
    // The start is taken modulo 360 and the sweep limited to one turn each way. Example: start 450
    // and sweep 720 become 90 and 360.
    arc.arcTo(box, std::fmod(start, 360.0), std::clamp(static_cast<double>(sweep), -360.0, 360.0));
    if (FInPath) {
      if (FPath.elementCount() == 0) FPath.moveTo(S.Position);
      // connectPath joins the arc, with its lead-in line from the current position, onto the
      // path's last point.
      FPath.connectPath(arc);
    } else {
      P.strokePath(arc, P.pen());
    }
    S.Position = arc.currentPosition();
  }

  // Left, top, right, bottom as 32-bit values. normalized swaps reversed edges: (10,20,0,0)
  // becomes x 0..10, y 0..20.
  QRectF Box(size_t at) const {
    return QRectF(QPointF(R.I32(at), R.I32(at + 4)), QPointF(R.I32(at + 8), R.I32(at + 12))).normalized();
  }

  // Points of a poly record: bounds (16 bytes), count, then 32- or 16-bit pairs.
  QPolygonF Points(size_t pos, size_t size, bool sixteen) const {
    // After the 8-byte record header come 16 bytes of bounds, the count at 24 and the points from
    // 28. The count is checked by division, so it cannot overflow. Example: a 44-byte record of
    // 16-bit points holds at most (44-28)/4 = 4 points; a larger count gives an empty polygon.
    QPolygonF poly;
    if (size < 28) return poly;
    const uint32_t count = R.U32(pos + 24);
    const size_t item = sixteen ? 4 : 8;
    if (count > (size - 28) / item) return poly;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t at = pos + 28 + i * item;
      poly << (sixteen ? QPointF(R.I16(at), R.I16(at + 2)) : QPointF(R.I32(at), R.I32(at + 4)));
    }
    return poly;
  }

  // Inside a path bracket the figures go into the path; outside they are drawn.
  void MoveTo(QPointF to) {
    // Only moves the current position. Outside a path bracket nothing is drawn.
    S.Position = to;
    if (FInPath) FPath.moveTo(to);
  }
  // Draws, or adds to the path, a line from the current position through each point, and leaves
  // the position at the last point; an empty list changes nothing.
  void LinesTo(const QPolygonF& points) {
    if (points.isEmpty()) return;
    if (FInPath) {
      if (FPath.elementCount() == 0) FPath.moveTo(S.Position);
      for (const QPointF& p : points) FPath.lineTo(p);
    } else {
      QPolygonF line = points;
      line.prepend(S.Position);
      P.drawPolyline(line);
    }
    S.Position = points.last();
  }
  // Cubic Béziers: with from, the first point starts the curve; otherwise the current position does.
  void Beziers(QPolygonF points, bool fromCurrent) {
    if (points.isEmpty()) return;
    if (fromCurrent) points.prepend(S.Position);
    QPainterPath curve;
    curve.moveTo(points[0]);
    for (qsizetype i = 1; i + 2 < points.size(); i += 3) curve.cubicTo(points[i], points[i + 1], points[i + 2]);
    if (FInPath) {
      // Inside a path, the forms that do not start at the current position begin a new figure at
      // their first point. The other forms continue the path unless it is empty.
      if (FPath.elementCount() == 0 || !fromCurrent) FPath.moveTo(points[0]);
      for (qsizetype i = 1; i + 2 < points.size(); i += 3) FPath.cubicTo(points[i], points[i + 1], points[i + 2]);
    } else {
      P.strokePath(curve, P.pen());
    }
    // The current position ends at the end of the last whole curve, or at the first point when
    // there is none.
    S.Position = curve.currentPosition();
  }
  // Outside a path, closed shapes are filled with the current fill rule. Inside a path each shape
  // starts its own figure, and the current position never changes.
  void Shape(const QPolygonF& poly, bool closed) {
    if (poly.isEmpty()) return;
    if (!FInPath) {
      closed ? P.drawPolygon(poly, FFillRule) : P.drawPolyline(poly);
      return;
    }
    FPath.moveTo(poly[0]);
    for (qsizetype i = 1; i < poly.size(); ++i) FPath.lineTo(poly[i]);
    if (closed) FPath.closeSubpath();
  }
  // FILLPATH uses the brush only, STROKEPATH the pen only, and STROKEANDFILLPATH both, each with
  // the current fill rule. The path is discarded afterwards; without a BeginPath since the last
  // one, the path is empty and nothing shows.
  void EndPath(uint32_t type) {
    FPath.setFillRule(FFillRule);
    if (type == EMR_FILLPATH) P.fillPath(FPath, S.Brush);
    else if (type == EMR_STROKEPATH) P.strokePath(FPath, S.Pen);
    else P.drawPath(FPath);
    FPath = QPainterPath();
    FInPath = false;
  }

  // Figure count at 24 and total point count at 28, then one 32-bit point count per figure, then
  // all the 16-bit points. The division checks keep both arrays inside the record. Example: in a
  // 48-byte record at most 4 figures fit; with 2 figures the total is at most (16-8)/4 = 2.
  void PolyPoly(size_t pos, size_t size, bool polygon) {
    if (size < 32) return;
    const uint32_t polys = R.U32(pos + 24), total = R.U32(pos + 28);
    if (polys > (size - 32) / 4 || total > (size - 32 - polys * 4) / 4) return;
    size_t at = pos + 32 + polys * 4;
    uint32_t used = 0;
    QPainterPath path;
    // The polygons of one record share one odd-even path, so where figures overlap they leave
    // holes, whatever fill mode is set.
    path.setFillRule(Qt::OddEvenFill);
    for (uint32_t k = 0; k < polys; ++k) {
      const uint32_t n = R.U32(pos + 32 + k * 4);
      // A figure whose count runs past the total ends the record. Polylines already drawn stay,
      // but gathered polygons are not drawn.
      if (n > total - used) return;
      QPolygonF poly;
      for (uint32_t i = 0; i < n; ++i, at += 4) poly << QPointF(R.I16(at), R.I16(at + 2));
      used += n;
      if (polygon)
        path.addPolygon(poly), path.closeSubpath();
      else
        Shape(poly, false);
    }
    if (polygon) FInPath ? FPath.addPath(path) : P.drawPath(path);
  }

  // Needs 76 bytes. Reference point at 36, character count at 44, and the string's offset from the
  // record start at 48. Wide text is decoded as little-endian UTF-16, the other form as Latin-1;
  // the division check keeps the string inside the record.
  void Text(size_t pos, size_t size, bool wide) {
    if (size < 76) return;
    const QPointF reference(R.I32(pos + 36), R.I32(pos + 40));
    const uint32_t chars = R.U32(pos + 44), offset = R.U32(pos + 48);
    if (chars == 0 || offset > size || chars > (size - offset) / (wide ? 2 : 1)) return;
    QString text;
    if (wide) {
      std::vector<char16_t> units(chars);
      for (uint32_t i = 0; i < chars; ++i) units[i] = static_cast<char16_t>(R.D[pos + offset + 2 * i] | R.D[pos + offset + 2 * i + 1] << 8);
      text = QString::fromUtf16(units.data(), static_cast<qsizetype>(chars));
    } else {
      text = QString::fromLatin1(reinterpret_cast<const char*>(R.D + pos + offset), static_cast<qsizetype>(chars));
    }
    // With bit 1 of the alignment set, text starts at the current position and moves it on, and
    // the reference point is ignored.
    const bool updateCP = S.TextAlign & 1;
    QPointF at = updateCP ? S.Position : reference;
    // Fonts are sized in logical units; drawn unmirrored even when the mapping flips the y axis.
    QTransform world = P.worldTransform();
    // The anchor is mapped to device pixels and the text drawn with an identity transform, so
    // glyphs stay upright when the mapping flips y. Without rotation, the two scales are |m22| and
    // |m11|. Example: FontHeight 40 at scale 0.378 gives pixel size 15.
    QPointF device = world.map(at);
    const double scaleY = std::hypot(world.m12(), world.m22());
    const double scaleX = std::hypot(world.m11(), world.m21());
    P.save();
    P.resetTransform();
    QFont font = S.Font;
    // At most a few pages high: a damaged height must not make a glyph cache of gigabytes.
    font.setPixelSize(static_cast<int>(std::clamp(std::round(S.FontHeight * scaleY), 1.0, 20000.0)));
    P.setFont(font);
    P.setPen(S.TextColor);
    QFontMetricsF fm(font);
    const double w = fm.horizontalAdvance(text);
    double x = device.x(), y = device.y();
    // Alignment bits 6 centre the text and 2 right-align it; otherwise it starts at x. Vertically,
    // 0 anchors the top (moves down by the ascent), 8 the bottom (moves up by the descent), and 24
    // the baseline. Example: width 80 centred on x 100 is drawn from x 60.
    const uint32_t h = S.TextAlign & 6;
    if (h == 6) x -= w / 2;
    else if (h == 2) x -= w;
    const uint32_t v = S.TextAlign & 24;
    if (v == 0) y += fm.ascent();
    else if (v == 8) y -= fm.descent();
    P.drawText(QPointF(x, y), text);
    P.restore();
    // The advance is the drawn width changed back to logical units by the x scale, with a floor of
    // 1e-9 so a zero scale cannot divide by zero.
    if (updateCP) S.Position = at + QPointF(w / std::max(1e-9, scaleX), 0);
  }

  // The device-independent bitmap of a record (its info and bits at the offsets given); null when the
  // record has none or it does not decode.
  QImage Dib(size_t pos, size_t size, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits) const {
    // The info must be at least 40 bytes, and both blocks must lie inside the record.
    if (cbBmi < 40 || offBmi > size || cbBmi > size - offBmi || offBits > size || cbBits > size - offBits) return {};
    // A BMP file: the 14-byte file header, then the bitmap info and bits as the record holds them.
    std::vector<uint8_t> bmp(14 + cbBmi + cbBits);
    const uint32_t fileSize = static_cast<uint32_t>(bmp.size()), bitsAt = 14 + cbBmi;
    bmp[0] = 'B';
    bmp[1] = 'M';
    std::memcpy(&bmp[2], &fileSize, 4);
    std::memcpy(&bmp[10], &bitsAt, 4);
    std::memcpy(&bmp[14], R.D + pos + offBmi, cbBmi);
    std::memcpy(&bmp[14 + cbBmi], R.D + pos + offBits, cbBits);
    return QImage::fromData(bmp.data(), static_cast<int>(bmp.size()), "BMP");
  }

  // The part (x, y, w, h) of an image, when it is a part of it.
  // Sizes and places of damaged records may be any 32-bit values: the checks run in 64 bits.
  static QImage Part(const QImage& image, int64_t x, int64_t y, int64_t w, int64_t h) {
    // Returns the whole image when it is null, the size is not positive, or the part does not lie
    // inside. Subtracting in 64 bits avoids overflowing x + w. Example: on a 100×50 image, x 90
    // with w 20 fails 90 > 80, so the whole image comes back.
    if (image.isNull() || w <= 0 || h <= 0 || x < 0 || y < 0 || x > image.width() - w || y > image.height() - h) return image;
    if (x == 0 && y == 0 && w == image.width() && h == image.height()) return image;
    return image.copy(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
  }

  // The image with the pixels of one colour see-through.
  static QImage Without(const QImage& image, QRgb colour) {
    // Pixels whose RGB matches become fully transparent; alpha is ignored in the match.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < out.width(); ++x)
        if ((line[x] & 0xFFFFFF) == (colour & 0xFFFFFF)) line[x] = 0;
    }
    return out;
  }

  // A bit-block transfer into dest (logical units, a negative size mirrors) by its raster operation. On
  // a page of paper: the copies and fills are drawn; AND draws the source without its white, OR without
  // its black (what they leave on white paper); the inverting operations need a device that combines
  // pixels (a picture) and are passed over elsewhere, as are operations of other kinds.
  void Blit(QRectF dest, QImage image, uint32_t rop) {
    // A negative width or height means mirror that axis. The rectangle is normalised here and the
    // image mirrored further on.
    const bool mirrorX = dest.width() < 0, mirrorY = dest.height() < 0;
    dest = dest.normalized();
    if (dest.isEmpty()) return;
    // Composition raster modes work only where the paint engine supports them. Otherwise the
    // inverting operations draw nothing.
    const bool combines = P.paintEngine() && P.paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
    auto combined = [&](QPainter::CompositionMode mode, const auto& draw) {
      if (!combines) return;
      const QPainter::CompositionMode old = P.compositionMode();
      P.setCompositionMode(mode);
      draw();
      P.setCompositionMode(old);
    };
    switch (rop) {
      // Operations that use no source are handled before the image is checked, so they draw even
      // without a bitmap.
      case DSTCOPY: return;
      case BLACKNESS: P.fillRect(dest, Qt::black); return;
      case WHITENESS: P.fillRect(dest, Qt::white); return;
      case PATCOPY: P.fillRect(dest, S.Brush); return;
      case DSTINVERT: combined(QPainter::RasterOp_NotDestination, [&] { P.fillRect(dest, Qt::black); }); return;
      case PATINVERT: combined(QPainter::RasterOp_SourceXorDestination, [&] { P.fillRect(dest, S.Brush); }); return;
      default: break;
    }
    // The operations that use the source draw nothing when there is no bitmap or it failed to
    // decode.
    if (image.isNull()) return;
    if (mirrorX || mirrorY) image = image.mirrored(mirrorX, mirrorY);
    switch (rop) {
      case SRCCOPY:
      // MERGECOPY draws like a plain copy; the pattern is not used.
      case MERGECOPY: P.drawImage(dest, image); return;
      case NOTSRCCOPY: image.invertPixels(); P.drawImage(dest, image); return;
      // SRCAND makes the source's white transparent and SRCPAINT its black, which is what each
      // leaves on white paper.
      case SRCAND: P.drawImage(dest, Without(image, 0xFFFFFF)); return;
      case SRCPAINT: P.drawImage(dest, Without(image, 0)); return;
      case SRCINVERT: combined(QPainter::RasterOp_SourceXorDestination, [&] { P.drawImage(dest, image); }); return;
      default: return;
    }
  }

  // Destination corner at 24, source rectangle at 32 to 44, bitmap info and bits offsets and sizes
  // at 48 to 60, raster operation at 68, destination size at 72.
  void StretchDib(size_t pos, size_t size) {
    if (size < 80) return;
    const int32_t x = R.I32(pos + 24), y = R.I32(pos + 28), xSrc = R.I32(pos + 32), ySrc = R.I32(pos + 36);
    const int32_t cxSrc = R.I32(pos + 40), cySrc = R.I32(pos + 44);
    const uint32_t offBmi = R.U32(pos + 48), cbBmi = R.U32(pos + 52), offBits = R.U32(pos + 56), cbBits = R.U32(pos + 60);
    const uint32_t rop = R.U32(pos + 68);
    const int32_t cx = R.I32(pos + 72), cy = R.I32(pos + 76);
    QImage image = Dib(pos, size, offBmi, cbBmi, offBits, cbBits);
    // The source's y runs up from the last row of a bottom-up bitmap.
    const bool bottomUp = !image.isNull() && R.I32(pos + offBmi + 8) > 0;
    // A part is cut only when the source height is positive and no more than the image's;
    // otherwise the whole image is stretched.
    if (!image.isNull() && cySrc > 0 && cySrc <= image.height())
      image = Part(image, xSrc, bottomUp ? int64_t{image.height()} - ySrc - cySrc : ySrc, cxSrc, cySrc);
    Blit(QRectF(x, y, cx, cy), image, rop);
  }

  // EMR_BITBLT and EMR_STRETCHBLT: a destination, a raster operation and maybe a source bitmap.
  void BitBlt(size_t pos, size_t size, bool stretch) {
    // Destination at 24 to 36, raster operation at 40, source origin at 44 and 48, bitmap offsets
    // and sizes at 84 to 96. STRETCHBLT adds the source size at 100 and 104; BITBLT uses the
    // destination size.
    if (size < (stretch ? 108u : 100u)) return;
    const int32_t x = R.I32(pos + 24), y = R.I32(pos + 28), cx = R.I32(pos + 32), cy = R.I32(pos + 36);
    const uint32_t rop = R.U32(pos + 40);
    const int32_t xSrc = R.I32(pos + 44), ySrc = R.I32(pos + 48);
    const uint32_t offBmi = R.U32(pos + 84), cbBmi = R.U32(pos + 88), offBits = R.U32(pos + 92), cbBits = R.U32(pos + 96);
    // A zero info size means the record has no source; fill operations are still drawn by Blit.
    QImage image = cbBmi == 0 ? QImage() : Dib(pos, size, offBmi, cbBmi, offBits, cbBits);
    const int32_t w = stretch ? R.I32(pos + 100) : cx, h = stretch ? R.I32(pos + 104) : cy;
    // Absolute sizes are used because a negative destination size only mirrors. Part returns the
    // whole image when the part falls outside.
    image = Part(image, xSrc, ySrc, std::abs(int64_t{w}), std::abs(int64_t{h}));
    Blit(QRectF(x, y, cx, cy), image, rop);
  }

  // Dispatches by record type. need guards the fixed fields a case reads, and variable parts are
  // checked by the handlers. Unlisted types, including the header, are ignored.
  void Record(uint32_t type, size_t pos, size_t size) {
    auto need = [&](size_t bytes) { return size >= bytes; };
    switch (type) {
      case EMR_SETWINDOWEXTEX: if (need(16)) S.WindowExt = QSizeF(R.I32(pos + 8), R.I32(pos + 12)), Apply(); break;
      case EMR_SETWINDOWORGEX: if (need(16)) S.WindowOrg = QPointF(R.I32(pos + 8), R.I32(pos + 12)), Apply(); break;
      case EMR_SETVIEWPORTEXTEX: if (need(16)) S.ViewportExt = QSizeF(R.I32(pos + 8), R.I32(pos + 12)), Apply(); break;
      case EMR_SETVIEWPORTORGEX: if (need(16)) S.ViewportOrg = QPointF(R.I32(pos + 8), R.I32(pos + 12)), Apply(); break;
      // Stored as given; values other than the ones LogicalToDevice lists fall to its default.
      case EMR_SETMAPMODE: if (need(12)) S.MapMode = R.I32(pos + 8), Apply(); break;
      case EMR_SETTEXTALIGN: if (need(12)) S.TextAlign = R.U32(pos + 8); break;
      case EMR_SETTEXTCOLOR: if (need(12)) S.TextColor = ColorRef(R.U32(pos + 8)); break;
      case EMR_MOVETOEX: if (need(16)) MoveTo(QPointF(R.I32(pos + 8), R.I32(pos + 12))); break;
      case EMR_LINETO:
        if (need(16)) LinesTo(QPolygonF{QPointF(R.I32(pos + 8), R.I32(pos + 12))});
        break;
      // Mode 2 is winding; every other value is odd-even.
      case EMR_SETPOLYFILLMODE: if (need(12)) FFillRule = R.U32(pos + 8) == 2 ? Qt::WindingFill : Qt::OddEvenFill; break;
      // BeginPath discards any open path. ENDPATH leaves the bracket open, so figures keep
      // collecting until a fill, stroke, clip select or abort.
      case EMR_BEGINPATH: FPath = QPainterPath(), FInPath = true; break;
      case EMR_ENDPATH: break;
      case EMR_ABORTPATH: FPath = QPainterPath(), FInPath = false; break;
      case EMR_CLOSEFIGURE: if (FInPath) FPath.closeSubpath(); break;
      case EMR_FILLPATH:
      case EMR_STROKEPATH:
      case EMR_STROKEANDFILLPATH: EndPath(type); break;
      case EMR_POLYLINETO: LinesTo(Points(pos, size, false)); break;
      case EMR_POLYBEZIERTO: Beziers(Points(pos, size, false), true); break;
      case EMR_POLYBEZIER16: Beziers(Points(pos, size, true), false); break;
      case EMR_POLYBEZIERTO16: Beziers(Points(pos, size, true), true); break;
      // The whole state is copied, clip included; the object table, the open path and the fill
      // rule are not saved.
      case EMR_SAVEDC: FStack.push_back(S); break;
      case EMR_RESTOREDC:
        if (need(12)) {
          // Only negative, relative values are handled. -1 restores the latest save, and the
          // restored entry and all above it are dropped. Example: with 3 saved, -2 takes entry 1
          // and leaves 1 on the stack. Zero, positive or too-deep values are ignored.
          int32_t n = R.I32(pos + 8);
          size_t back = n < 0 ? static_cast<size_t>(-static_cast<int64_t>(n)) : 0;
          if (back > 0 && back <= FStack.size()) {
            S = FStack[FStack.size() - back];
            FStack.resize(FStack.size() - back);
            Apply();
            // Transform, pen, brush and clip may all differ in the restored state.
            ApplyClip();
          }
        }
        break;
      case EMR_CREATEPEN:
        if (need(28)) {
          TObject o;
          // Handle at 8, style in the low 4 bits at 12, width at 16, colour at 24.
          const uint32_t style = R.U32(pos + 12) & 0xF;
          o.Pen = MakePen(style, R.I32(pos + 16), R.U32(pos + 24));
          FObjects[R.U32(pos + 8)] = o;
        }
        break;
      case EMR_EXTCREATEPEN:
        if (need(52)) {
          TObject o;
          // Handle at 8, style at 28, width at 32, colour at 40.
          o.Pen = MakePen(R.U32(pos + 28) & 0xF, static_cast<int32_t>(R.U32(pos + 32)), R.U32(pos + 40));
          FObjects[R.U32(pos + 8)] = o;
        }
        break;
      case EMR_CREATEBRUSHINDIRECT:
        if (need(24)) {
          TObject o;
          o.Kind = TObject::kBrush;
          const uint32_t style = R.U32(pos + 12);
          const QColor color = ColorRef(R.U32(pos + 16));
          // Style 1 gives no brush, style 2 a diagonal-hatched brush in the colour, and any other
          // a solid brush.
          o.Brush = style == 1 ? QBrush(Qt::NoBrush) : style == 2 ? QBrush(color, Qt::BDiagPattern) : QBrush(color);
          FObjects[R.U32(pos + 8)] = o;
        }
        break;
      case EMR_EXTCREATEFONTINDIRECTW:
        if (need(12 + 92)) {
          TObject o;
          o.Kind = TObject::kFont;
          const int32_t height = R.I32(pos + 12);
          // A positive height is scaled by 0.8, a negative one used as its magnitude, and zero
          // becomes 12. Example: 20 gives 16 and -20 gives 20.
          o.FontHeight = height == 0 ? 12 : std::abs(height) * (height > 0 ? 0.8 : 1.0);
          std::u16string face;
          // Up to 32 UTF-16 units of the face name from byte 40, ending at the first zero. Weight
          // at 28 is bold from 600; the italic and underline flags are bytes 32 and 33.
          for (size_t i = 0; i < 32; ++i) {
            char16_t c = static_cast<char16_t>(R.D[pos + 40 + 2 * i] | R.D[pos + 41 + 2 * i] << 8);
            if (!c) break;
            face += c;
          }
          o.Font = QFont(QString::fromStdU16String(face));
          o.Font.setWeight(R.I32(pos + 28) >= 600 ? QFont::Bold : QFont::Normal);
          o.Font.setItalic(R.D[pos + 32] != 0);
          o.Font.setUnderline(R.D[pos + 33] != 0);
          // A handle already in the table is replaced.
          FObjects[R.U32(pos + 8)] = o;
        }
        break;
      case EMR_SELECTOBJECT:
        if (need(12)) Select(R.U32(pos + 8));
        break;
      case EMR_DELETEOBJECT:
        // Deleting a handle leaves the pen, brush or font already selected from it in the state.
        if (need(12)) FObjects.erase(R.U32(pos + 8));
        break;
      case EMR_RECTANGLE:
        // Rectangles and ellipses join an open path; outside one they are drawn with the current
        // pen and brush.
        if (need(24)) FInPath ? FPath.addRect(Box(pos + 8)) : P.drawRect(Box(pos + 8));
        break;
      case EMR_ELLIPSE:
        if (need(24)) FInPath ? FPath.addEllipse(Box(pos + 8)) : P.drawEllipse(Box(pos + 8));
        break;
      // The record gives the corner ellipse's width and height at 24 and 28; halving them gives
      // Qt's radii.
      case EMR_ROUNDRECT: if (need(32)) P.drawRoundedRect(Box(pos + 8), R.I32(pos + 24) / 2.0, R.I32(pos + 28) / 2.0); break;
      case EMR_POLYGON: Shape(Points(pos, size, false), true); break;
      case EMR_POLYLINE: Shape(Points(pos, size, false), false); break;
      case EMR_POLYGON16: Shape(Points(pos, size, true), true); break;
      case EMR_POLYLINE16: Shape(Points(pos, size, true), false); break;
      case EMR_POLYLINETO16: LinesTo(Points(pos, size, true)); break;
      case EMR_POLYPOLYLINE16: PolyPoly(pos, size, false); break;
      case EMR_POLYPOLYGON16: PolyPoly(pos, size, true); break;
      case EMR_EXTTEXTOUTW: Text(pos, size, true); break;
      case EMR_EXTTEXTOUTA: Text(pos, size, false); break;
      case EMR_STRETCHDIBITS: StretchDib(pos, size); break;
      case EMR_BITBLT: BitBlt(pos, size, false); break;
      case EMR_STRETCHBLT: BitBlt(pos, size, true); break;
      case EMR_ARC:
      case EMR_CHORD:
      case EMR_PIE:
      case EMR_ARCTO: EllipseRecord(type, pos, size); break;
      case EMR_ANGLEARC: AngleArc(pos, size); break;
      // Value 2 means clockwise; any other value counter-clockwise.
      case EMR_SETARCDIRECTION: if (need(12)) S.Clockwise = R.U32(pos + 8) == 2; break;
      case EMR_INTERSECTCLIPRECT: if (need(24)) CombineClip(LogicalRect(pos + 8), RGN_AND); break;
      case EMR_EXCLUDECLIPRECT: if (need(24)) CombineClip(LogicalRect(pos + 8), RGN_DIFF); break;
      case EMR_OFFSETCLIPRGN:
        // The logical offset is turned into target units as the difference of the images of the
        // offset and the origin, so only the scale counts. Example: scale 0.01 and offset (1000,0)
        // move the clip 10 units.
        if (need(16) && S.HasClip) {
          const QTransform t = LogicalToTarget();
          S.Clip.translate(t.map(QPointF(R.I32(pos + 8), R.I32(pos + 12))) - t.map(QPointF(0, 0)));
          ApplyClip();
        }
        break;
      case EMR_SELECTCLIPPATH:
        if (need(12)) {
          // The open path, with the current fill rule, becomes a region combined with the clip by
          // the mode at 8; the bracket ends without drawing.
          QPainterPath path = FPath;
          path.setFillRule(FFillRule);
          FPath = QPainterPath();
          FInPath = false;
          CombineClip(LogicalToTarget().map(path), R.U32(pos + 8));
        }
        break;
      case EMR_EXTSELECTCLIPRGN: SelectClipRegion(pos, size); break;
      case EMR_SETMETARGN: break;  // the clip keeps clipping as the meta region
      default: break;
    }
  }

  // Style 5 gives no pen. A width of zero or less gives a cosmetic pen one device pixel wide.
  // Styles 1, 2 and 3 dash, dot and dash-dot; the rest are solid.
  QPen MakePen(uint32_t style, int32_t width, uint32_t color) const {
    if (style == 5) return QPen(Qt::NoPen);
    QPen pen(ColorRef(color));
    if (width <= 0) pen.setCosmetic(true), pen.setWidth(0);
    else pen.setWidthF(std::min(width, 32767));  // Qt refuses wider pens
    pen.setStyle(style == 1 ? Qt::DashLine : style == 2 ? Qt::DotLine : style == 3 ? Qt::DashDotLine : Qt::SolidLine);
    return pen;
  }

  void Select(uint32_t handle) {
    // A set top bit selects stock objects by the low bits: 0 to 5 are brushes from white through
    // greys to black and none, 6 to 8 pens. Other values change nothing, though Apply still runs.
    if (handle & 0x80000000u) {
      switch (handle & 0x7FFFFFFF) {
        case 0: S.Brush = QBrush(Qt::white); break;
        case 1: S.Brush = QBrush(QColor(192, 192, 192)); break;
        case 2: S.Brush = QBrush(QColor(128, 128, 128)); break;
        case 3: S.Brush = QBrush(QColor(64, 64, 64)); break;
        case 4: S.Brush = QBrush(Qt::black); break;
        case 5: S.Brush = QBrush(Qt::NoBrush); break;
        case 6: S.Pen = QPen(Qt::white, 0); break;
        case 7: S.Pen = QPen(Qt::black, 0); break;
        case 8: S.Pen = QPen(Qt::NoPen); break;
        default: break;
      }
      Apply();
      return;
    }
    auto it = FObjects.find(handle);
    // An unknown handle is ignored and the state kept.
    if (it == FObjects.end()) return;
    switch (it->second.Kind) {
      case TObject::kPen: S.Pen = it->second.Pen; break;
      case TObject::kBrush: S.Brush = it->second.Brush; break;
      case TObject::kFont: S.Font = it->second.Font, S.FontHeight = it->second.FontHeight; break;
    }
    Apply();
  }

  QPainter& P;
  TReader R;
  // Read during construction; it relies on P being declared above it, since members are
  // initialised in declaration order. Apply and ApplyClip build on it.
  QTransform FBase = P.worldTransform();
  QTransform FDeviceToTarget;
  // The target rectangle, kept for CombineClip's region used when no clip is set.
  QRectF FTarget;
  bool FHasOuterClip = false;
  QPainterPath FOuterClip;
  double FUnitsPerPixelX = 1, FUnitsPerPixelY = 1;
  TState S;
  // States pushed by SaveDC; RestoreDC indexes from the end.
  std::vector<TState> FStack;
  // Objects by their handles; an ordered map accepts any 32-bit handle.
  std::map<uint32_t, TObject> FObjects;
  // The open path bracket. The fill rule is shared by polygons, paths and clip paths, and SaveDC
  // does not save it.
  bool FInPath = false;
  QPainterPath FPath;
  Qt::FillRule FFillRule = Qt::OddEvenFill;
};

}  // namespace

// A pie starts at the centre, so arcTo adds the first radius; arc and chord start on the ellipse.
// Chord and pie are closed, which for a pie adds the second radius. A box with no area gives an
// empty path.
QPainterPath EllipsePart(const QRectF& box, QPointF from, QPointF to, TEllipsePart part, bool counterClockwise) {
  QPainterPath path;
  const QRectF r = box.normalized();
  if (r.width() <= 0 || r.height() <= 0) return path;
  double start = 0, sweep = 0;
  ArcAngles(r, from, to, counterClockwise, start, sweep);
  if (part == TEllipsePart::epPie) {
    path.moveTo(r.center());
    path.arcTo(r, start, sweep);
  } else {
    path.arcMoveTo(r, start);
    path.arcTo(r, start, sweep);
  }
  if (part != TEllipsePart::epArc) path.closeSubpath();
  return path;
}

// Needs 88 bytes, a header record type, the signature at 40, and a header size at 4 between 88 and
// the data size. This covers every header field TPlayer reads: those below 88 always, and the
// fields at 100 to 107 only when the header size is at least 108.
bool IsEnhancedMetafile(const uint8_t* data, size_t size) {
  TReader r{data, size};
  return size >= 88 && r.U32(0) == EMR_HEADER && r.U32(40) == kSignature && r.U32(4) >= 88 && r.U32(4) <= size;
}

// Draws nothing and returns false when the header check fails.
bool PlayEnhancedMetafile(QPainter& painter, const uint8_t* data, size_t size, const QRectF& target) {
  if (!IsEnhancedMetafile(data, size)) return false;
  TPlayer(painter, TReader{data, size}, target).Play();
  return true;
}

}  // namespace kv
