// Placeable Windows metafiles: the placement header and the translation of their records into an
// enhanced metafile.
#include "definitions/WindowsMetafile.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/Text.h"

namespace kv {

namespace {

// The key the placement header must start with; IsPlaceableMetafile compares it with the
// little-endian 32-bit value at offset 0.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
// Length of the placement header in bytes. The 16-bit metafile header starts right after it, so
// its fields are read at kPlaceableHeader plus their offset.
constexpr size_t kPlaceableHeader = 22;

// A bounded view of the file bytes with little-endian readers. The readers check nothing
// themselves, so every caller tests Has, or the record length, first.
struct TBytes {
  const uint8_t* D;
  size_t N;
  // Tests count <= N - at only after at <= N, so at + count is never formed and cannot wrap. For
  // example, N = 10, at = 8, count = 4 gives 4 <= 2, which is false.
  bool Has(size_t at, size_t count) const { return at <= N && count <= N - at; }
  // Low byte first: the bytes 0x34, 0x12 give 0x1234.
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(D[at] | D[at + 1] << 8); }
  int16_t I16(size_t at) const { return static_cast<int16_t>(U16(at)); }
  // Two 16-bit halves, the low half first.
  uint32_t U32(size_t at) const { return U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16; }
};

// The enhanced-metafile records, written one after the other; Finish puts the header in front.
class TEmfOut {
 public:
  // Writes the type, a zero placeholder for the size, the words and the tail, then pads to a
  // multiple of four before patching the size. For example, one word and a 3-byte tail give 4 + 4
  // + 4 + 3 = 15, padded to 16.
  void Record(uint32_t type, const std::vector<uint32_t>& words, const std::vector<uint8_t>& tail = {}) {
    const size_t at = FBytes.size();
    Put(type);
    Put(0);
    for (uint32_t w : words) Put(w);
    FBytes.insert(FBytes.end(), tail.begin(), tail.end());
    while (FBytes.size() % 4) FBytes.push_back(0);
    // The stored size includes the padding, so the next record starts on a 4-byte boundary.
    const uint32_t size = static_cast<uint32_t>(FBytes.size() - at);
    std::memcpy(&FBytes[at + 4], &size, 4);
    // Finish writes this count into the header.
    ++FRecords;
  }
  // The header: the reference device of width x height pixels on a frame of frameW x frameH hundredths of
  // a millimetre, its size also in micrometres (the millimetres are whole).
  std::vector<uint8_t> Finish(int32_t width, int32_t height, int32_t frameW, int32_t frameH) {
    // The end record joins the body before the body is copied, so FRecords already counts it.
    Record(14, {0, 0, 20});  // end of file
    TEmfOut header;
    // Whole millimetres from hundredths, floored and at least 1; a frameW of 2540 gives 25.
    const uint32_t mmW = static_cast<uint32_t>(std::max(1, frameW / 100)), mmH = static_cast<uint32_t>(std::max(1, frameH / 100));
    // Built in a separate TEmfOut so it can go in front of the body. Bounds and device are width x
    // height, the frame is in hundredths of a millimetre, and the micrometres are the frame times
    // ten.
    header.Record(1, {0, 0, uint32_t(width), uint32_t(height), 0, 0, uint32_t(frameW), uint32_t(frameH), 0x464D4520,
                      0x10000, 0, 0, 0, 0, 0, 0, uint32_t(width), uint32_t(height), mmW, mmH, 0, 0, 0,
                      uint32_t(frameW) * 10, uint32_t(frameH) * 10});
    std::vector<uint8_t> out = std::move(header.FBytes);
    // Plus one for the header record, which the other TEmfOut counted.
    const uint32_t records = FRecords + 1;
    out.insert(out.end(), FBytes.begin(), FBytes.end());
    const uint32_t total = static_cast<uint32_t>(out.size());
    // The total size and the record count are patched at bytes 48 and 52 of the header record,
    // once the body length is known.
    std::memcpy(&out[48], &total, 4);
    std::memcpy(&out[52], &records, 4);
    return out;
  }

 private:
  // Little-endian, low byte first.
  void Put(uint32_t v) {
    for (int i = 0; i < 4; ++i) FBytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> FBytes;
  uint32_t FRecords = 0;
};

// Keeps the two's-complement bits: -1 becomes 0xFFFFFFFF.
uint32_t Word(int32_t v) { return static_cast<uint32_t>(v); }
// x goes in the low 16 bits and y in the high 16 bits, so (-1, 2) gives 0x0002FFFF.
uint32_t Pair(int16_t x, int16_t y) { return static_cast<uint16_t>(x) | static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16; }

// Holds the input view, the output records and the object slot table. Run drives one translation;
// Record dispatches each 16-bit record.
class TTranslator {
 public:
  TTranslator(TBytes b) : B(b) {}

  std::vector<uint8_t> Run() {
    // The placement box is read at offsets 6 to 12 and its logical units per inch at 14. The int16
    // values are promoted to int before subtracting, so the difference cannot overflow.
    const int16_t left = B.I16(6), top = B.I16(8), right = B.I16(10), bottom = B.I16(12);
    const uint16_t inch = B.U16(14);
    const int32_t w = std::abs(right - left), h = std::abs(bottom - top);
    // Logical units of the box to the device: the window is the box, the viewport the device.
    E.Record(17, {8});  // MM_ANISOTROPIC
    // The window origin is the smaller corner, so a box stored with swapped edges still maps; left
    // 300 and right 100 give origin 100 and width 200.
    E.Record(10, {Word(std::min(left, right)), Word(std::min(top, bottom))});
    E.Record(9, {Word(w), Word(h)});
    E.Record(12, {0, 0});
    E.Record(11, {Word(w), Word(h)});
    // The metafile header's size in 16-bit words, at its offset 2. The records start that many
    // words after it, and IsPlaceableMetafile has ensured it is at least 9.
    const size_t headerWords = B.U16(kPlaceableHeader + 2);
    // The object count at header offset 10 sizes the slot table, capped at 4096; NewObject grows
    // the table past that when needed.
    FSlots.assign(std::min<size_t>(B.U16(kPlaceableHeader + 10), 4096), false);
    size_t pos = kPlaceableHeader + headerWords * 2;
    // Each record holds a 32-bit size in 16-bit words and then its function. The loop stops at a
    // record that does not fit, a size under 6 bytes, or function 0.
    while (B.Has(pos, 6)) {
      // Computed in 64 bits so doubling a large size cannot overflow; 3 words give 6 bytes, a
      // record without parameters.
      const uint64_t bytes = static_cast<uint64_t>(B.U32(pos)) * 2;
      const uint16_t function = B.U16(pos + 4);
      if (bytes < 6 || !B.Has(pos, bytes) || function == 0) break;
      // Parameters follow the 6 bytes of size and function.
      Record(function, pos + 6, static_cast<size_t>(bytes - 6));
      pos += static_cast<size_t>(bytes);
    }
    // Hundredths of a millimetre: w * 2540 / inch, so 1440 units at 1440 per inch give 2540. An
    // inch of 0 is treated as 1.
    const double frameW = w * 2540.0 / std::max<uint16_t>(inch, 1), frameH = h * 2540.0 / std::max<uint16_t>(inch, 1);
    return E.Finish(std::max(w, 1), std::max(h, 1), static_cast<int32_t>(frameW), static_cast<int32_t>(frameH));
  }

 private:
  // A new object takes the lowest free slot of the table; its handle in the enhanced metafile is the
  // slot plus one.
  uint32_t NewObject() {
    // The lowest free slot, so handles freed by DELETEOBJECT are reused in the same order the
    // source numbering expects.
    auto it = std::find(FSlots.begin(), FSlots.end(), false);
    // All slots are taken: the table grows by one. With 3 used slots the new one is slot 3, handle
    // 4.
    if (it == FSlots.end()) {
      FSlots.push_back(true);
      return static_cast<uint32_t>(FSlots.size());
    }
    *it = true;
    return static_cast<uint32_t>(it - FSlots.begin()) + 1;
  }

  // Four 16-bit values stored last-first (bottom, right, top, left) as left, top, right, bottom.
  std::vector<uint32_t> Box(size_t at) const {
    // For example, bytes holding bottom, right, top, left come out as left, top, right, bottom.
    return {Word(B.I16(at + 6)), Word(B.I16(at + 4)), Word(B.I16(at + 2)), Word(B.I16(at))};
  }

  // A count and that many points (x, y) from at, as 16-bit pairs; false when they pass the record.
  bool Points(size_t at, size_t end, uint32_t count, std::vector<uint32_t>& out) const {
    // The end - min(end, at) form gives 0 rather than wrapping when at lies past end. Each point
    // takes 4 bytes.
    if (count > (end - std::min(end, at)) / 4) return false;
    for (uint32_t i = 0; i < count; ++i) out.push_back(Pair(B.I16(at + 4 * i), B.I16(at + 4 * i + 2)));
    return true;
  }

  // Converts count ANSI bytes to UTF-8 with AnsiToUtf8, then to UTF-16. Only one- to three-byte
  // sequences are decoded.
  void Text(int16_t x, int16_t y, size_t at, size_t end, uint16_t count) {
    // An empty string, or one longer than the bytes left, produces no record.
    if (count == 0 || count > end - std::min(end, at)) return;
    const std::string utf8 = AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(B.D + at), count));
    std::u16string text;
    for (size_t i = 0; i < utf8.size();) {  // UTF-8 to UTF-16 (code page 1250 is all in the BMP)
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      char16_t u = c;
      size_t n = 1;
      // A lead byte whose continuation bytes would pass the end is kept as a single unit,
      // advancing by one.
      if (c >= 0xE0 && i + 2 < utf8.size()) u = static_cast<char16_t>((c & 0x0F) << 12 | (utf8[i + 1] & 0x3F) << 6 | (utf8[i + 2] & 0x3F)), n = 3;
      else if (c >= 0xC0 && i + 1 < utf8.size()) u = static_cast<char16_t>((c & 0x1F) << 6 | (utf8[i + 1] & 0x3F)), n = 2;
      text += u;
      i += n;
    }
    std::vector<uint8_t> tail;
    // UTF-16 code units, low byte first.
    for (char16_t u : text) tail.push_back(static_cast<uint8_t>(u)), tail.push_back(static_cast<uint8_t>(u >> 8));
    // 76 is where the tail begins in the record: 8 bytes of type and size plus 17 words of 4
    // bytes.
    E.Record(84, {0, 0, 0, 0, 1, 0, 0, Word(x), Word(y), static_cast<uint32_t>(text.size()), 76, 0, 0, 0, 0, 0, 0}, tail);
  }

  // A stretched bitmap: destination, source and raster operation, then the bitmap (info and bits) from
  // at to end; without a bitmap a block transfer of the pattern.
  void Bitmap(int16_t x, int16_t y, int16_t cx, int16_t cy, int16_t xSrc, int16_t ySrc, int16_t cxSrc,
              int16_t cySrc, uint32_t rop, size_t at, size_t end) {
    // Fewer than 40 bytes cannot hold a bitmap header, so only the destination and the raster
    // operation are written.
    if (at >= end || end - at < 40) {
      const uint32_t one = 0x3F800000;
      E.Record(76, {0, 0, 0, 0, Word(x), Word(y), Word(cx), Word(cy), rop, 0, 0, one, 0, 0, one, 0, 0, 0, 0, 0, 0, 0, 0});
      return;
    }
    const uint32_t info = B.U32(at);
    // A header size under 40, or one past the bytes left, drops the record.
    if (info < 40 || info > end - at) return;
    // The bitmap info: the header and its colour table.
    const uint16_t bitCount = B.U16(at + 14);
    uint32_t colours = B.U32(at + 32);
    // With no colour count given and 8 bits or fewer, the table is full: 8 bits give 256 entries,
    // 1024 bytes.
    if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
    // Capped at the bytes left, so the bits size computed below cannot go negative.
    const uint64_t infoBytes = std::min<uint64_t>(info + static_cast<uint64_t>(colours) * 4, end - at);
    // The header, colour table and bits are copied whole as the tail.
    std::vector<uint8_t> tail(B.D + at, B.D + end);
    // 80 is where the tail begins: 8 bytes of type and size plus the 18 words below. The bits
    // follow the info.
    const uint32_t bitsAt = 80 + static_cast<uint32_t>(infoBytes);
    E.Record(81, {0, 0, 0, 0, Word(x), Word(y), Word(xSrc), Word(ySrc), Word(cxSrc), Word(cySrc), 80,
                  static_cast<uint32_t>(infoBytes), bitsAt, static_cast<uint32_t>(tail.size() - infoBytes), 0, rop,
                  Word(cx), Word(cy)},
             tail);
  }

  // p is the first parameter and n the number of parameter bytes. Parameters are stored
  // last-first, so SETWINDOWORG reads y at p and x at p + 2. A record shorter than need requires
  // is skipped.
  void Record(uint16_t function, size_t p, size_t n) {
    const size_t end = p + n;
    auto need = [&](size_t bytes) { return n >= bytes; };
    switch (function) {
      case 0x0103: if (need(2)) E.Record(17, {B.U16(p)}); break;                                  // SETMAPMODE
      case 0x020B: if (need(4)) E.Record(10, {Word(B.I16(p + 2)), Word(B.I16(p))}); break;        // SETWINDOWORG
      case 0x020C: if (need(4)) E.Record(9, {Word(B.I16(p + 2)), Word(B.I16(p))}); break;         // SETWINDOWEXT
      case 0x001E: E.Record(33, {}); break;                                                       // SAVEDC
      case 0x0127: if (need(2)) E.Record(34, {Word(B.I16(p))}); break;                            // RESTOREDC
      case 0x0209: if (need(4)) E.Record(24, {B.U32(p)}); break;                                  // SETTEXTCOLOR
      case 0x012E: if (need(2)) E.Record(22, {B.U16(p)}); break;                                  // SETTEXTALIGN
      case 0x0106: if (need(2)) E.Record(19, {B.U16(p)}); break;                                  // SETPOLYFILLMODE
      case 0x02FA:                                                                                // CREATEPENINDIRECT
        // A slot is taken even when the record is too short, so later handles stay aligned with
        // the source's object numbering.
        if (need(10)) E.Record(38, {NewObject(), B.U16(p), Word(B.I16(p + 2)), 0, B.U32(p + 6)});
        else NewObject();
        break;
      case 0x02FC:                                                                                // CREATEBRUSHINDIRECT
        if (need(8)) E.Record(39, {NewObject(), B.U16(p), B.U32(p + 2), B.U16(p + 6)});
        else NewObject();
        break;
      case 0x02FB:                                                                                // CREATEFONTINDIRECT
        if (need(18)) {
          // Height, width, escapement, orientation and weight, then two words each packed from
          // four single bytes at p + 10 and p + 14.
          std::vector<uint32_t> font{NewObject(), Word(B.I16(p)), Word(B.I16(p + 2)), Word(B.I16(p + 4)),
                                     Word(B.I16(p + 6)), Word(B.I16(p + 8)),
                                     B.D[p + 10] | B.D[p + 11] << 8 | B.D[p + 12] << 16 | static_cast<uint32_t>(B.D[p + 13]) << 24,
                                     B.D[p + 14] | B.D[p + 15] << 8 | B.D[p + 16] << 16 | static_cast<uint32_t>(B.D[p + 17]) << 24};
          std::string face;
          // The face name: at most 32 bytes, ending at a zero byte or at the record's end.
          for (size_t i = p + 18; i < end && i < p + 18 + 32 && B.D[i]; ++i) face += static_cast<char>(B.D[i]);
          const std::string utf8 = AnsiToUtf8(face);
          std::vector<uint8_t> tail(64, 0);
          // At most 31 UTF-16 units fit in the 64 bytes, so a zero unit always ends the name.
          for (size_t i = 0, k = 0; i < utf8.size() && k < 31; ++k) {
            const unsigned char c = static_cast<unsigned char>(utf8[i]);
            char16_t u = c;
            if (c >= 0xE0 && i + 2 < utf8.size()) u = static_cast<char16_t>((c & 0x0F) << 12 | (utf8[i + 1] & 0x3F) << 6 | (utf8[i + 2] & 0x3F)), i += 3;
            else if (c >= 0xC0 && i + 1 < utf8.size()) u = static_cast<char16_t>((c & 0x1F) << 6 | (utf8[i + 1] & 0x3F)), i += 2;
            else ++i;
            tail[2 * k] = static_cast<uint8_t>(u);
            tail[2 * k + 1] = static_cast<uint8_t>(u >> 8);
          }
          // The record's remaining bytes, written as zeros.
          tail.resize(64 + 28, 0);  // the rest of the extended font record
          E.Record(82, font, tail);
        } else {
          NewObject();
        }
        break;
      // These objects are not translated but still take a slot, keeping later handles in step.
      case 0x00F7: case 0x01F9: case 0x0142: case 0x06FF:  // palettes, pattern brushes, regions: a slot
        NewObject();
        break;
      // The handle is the slot plus one, matching NewObject.
      case 0x012D: if (need(2)) E.Record(37, {static_cast<uint32_t>(B.U16(p)) + 1}); break;      // SELECTOBJECT
      case 0x01F0:                                                                                // DELETEOBJECT
        if (need(2)) {
          const uint16_t slot = B.U16(p);
          // The slot is freed only if it lies within the table; the delete record is written
          // either way.
          if (slot < FSlots.size()) FSlots[slot] = false;
          E.Record(40, {static_cast<uint32_t>(slot) + 1});
        }
        break;
      case 0x0214: if (need(4)) E.Record(27, {Word(B.I16(p + 2)), Word(B.I16(p))}); break;        // MOVETO
      case 0x0213: if (need(4)) E.Record(54, {Word(B.I16(p + 2)), Word(B.I16(p))}); break;        // LINETO
      case 0x041B: if (need(8)) E.Record(43, Box(p)); break;                                      // RECTANGLE
      case 0x0418: if (need(8)) E.Record(42, Box(p)); break;                                      // ELLIPSE
      case 0x0416: if (need(8)) E.Record(30, Box(p)); break;                                      // INTERSECTCLIPRECT
      case 0x0415: if (need(8)) E.Record(29, Box(p)); break;                                      // EXCLUDECLIPRECT
      case 0x061C:                                                                                // ROUNDRECT
        if (need(12)) {
          // Two corner-size words come before the box; they are appended x first.
          std::vector<uint32_t> w = Box(p + 4);
          w.push_back(Word(B.I16(p + 2)));
          w.push_back(Word(B.I16(p)));
          E.Record(44, w);
        }
        break;
      case 0x0817: case 0x081A: case 0x0830:                                                      // ARC, PIE, CHORD
        if (need(16)) {
          // The box starts at p + 8, after the two end points, which are appended last-first.
          std::vector<uint32_t> w = Box(p + 8);
          for (uint32_t v : {Word(B.I16(p + 6)), Word(B.I16(p + 4)), Word(B.I16(p + 2)), Word(B.I16(p))}) w.push_back(v);
          // ARC becomes 45, PIE 47 and CHORD 46.
          E.Record(function == 0x0817 ? 45 : function == 0x081A ? 47 : 46, w);
        }
        break;
      case 0x0324: case 0x0325:                                                                   // POLYGON, POLYLINE
        if (need(2)) {
          // Four zero bound words, then the point count.
          std::vector<uint32_t> w{0, 0, 0, 0, B.U16(p)};
          if (Points(p + 2, end, B.U16(p), w)) E.Record(function == 0x0324 ? 86 : 87, w);
        }
        break;
      case 0x0538:                                                                                // POLYPOLYGON
        if (need(2)) {
          const uint16_t polys = B.U16(p);
          // The per-polygon counts, 2 bytes each, must fit after the polygon count.
          if (static_cast<size_t>(polys) * 2 > n - 2) break;
          std::vector<uint32_t> counts;
          uint32_t total = 0;
          // The total is the sum of the per-polygon counts, which Points then checks against the
          // bytes left.
          for (uint16_t k = 0; k < polys; ++k) counts.push_back(B.U16(p + 2 + 2 * k)), total += counts.back();
          std::vector<uint32_t> w{0, 0, 0, 0, polys, total};
          w.insert(w.end(), counts.begin(), counts.end());
          // The points follow the table of counts.
          if (Points(p + 2 + 2 * static_cast<size_t>(polys), end, total, w)) E.Record(92, w);
        }
        break;
      case 0x0521:                                                                                // TEXTOUT
        if (need(2)) {
          const uint16_t count = B.U16(p);
          // The string is padded to an even length, so a count of 5 skips 6 bytes. y and then x
          // follow it.
          const size_t at = p + 2 + ((count + 1u) & ~1u);
          if (at + 4 <= end) Text(B.I16(at + 2), B.I16(at), p + 2, at, count);
        }
        break;
      case 0x0A32:                                                                                // EXTTEXTOUT
        if (need(8)) {
          const uint16_t count = B.U16(p + 4), options = B.U16(p + 6);
          // Either of the option bits 2 and 4 means an 8-byte rectangle lies before the string.
          const size_t at = p + 8 + ((options & 6) ? 8 : 0);
          Text(B.I16(p + 2), B.I16(p), at, end, count);
        }
        break;
      case 0x061D:                                                                                // PATBLT
        // Passing at = end makes Bitmap take its no-bitmap path.
        if (need(12)) Bitmap(B.I16(p + 10), B.I16(p + 8), B.I16(p + 6), B.I16(p + 4), 0, 0, 0, 0, B.U32(p), end, end);
        break;
      case 0x0F43:                                                                                // STRETCHDIB
        if (need(22))
          Bitmap(B.I16(p + 20), B.I16(p + 18), B.I16(p + 16), B.I16(p + 14), B.I16(p + 12), B.I16(p + 10),
                 B.I16(p + 8), B.I16(p + 6), B.U32(p), p + 22, end);
        break;
      case 0x0B41:                                                                                // DIBSTRETCHBLT
        // Exactly 22 bytes means no bitmap follows; the destination sits one word further on.
        if (n == 22) {  // without a bitmap: a reserved word before the destination
          Bitmap(B.I16(p + 20), B.I16(p + 18), B.I16(p + 16), B.I16(p + 14), 0, 0, 0, 0, B.U32(p), end, end);
        } else if (need(20)) {
          Bitmap(B.I16(p + 18), B.I16(p + 16), B.I16(p + 14), B.I16(p + 12), B.I16(p + 10), B.I16(p + 8),
                 B.I16(p + 6), B.I16(p + 4), B.U32(p), p + 20, end);
        }
        break;
      case 0x0940:                                                                                // DIBBITBLT
        // Exactly 18 bytes means no bitmap follows, as in DIBSTRETCHBLT.
        if (n == 18) {  // without a bitmap: a reserved word before the destination
          Bitmap(B.I16(p + 16), B.I16(p + 14), B.I16(p + 12), B.I16(p + 10), 0, 0, 0, 0, B.U32(p), end, end);
        } else if (need(16)) {
          const int16_t cx = B.I16(p + 10), cy = B.I16(p + 8);
          // The source size is the destination size, since this record does not stretch.
          Bitmap(B.I16(p + 14), B.I16(p + 12), cx, cy, B.I16(p + 6), B.I16(p + 4), cx, cy, B.U32(p), p + 16, end);
        }
        break;
      default: break;
    }
  }

  TBytes B;
  TEmfOut E;
  // true marks a slot in use; its index plus one is the handle.
  std::vector<bool> FSlots;
};

}  // namespace

bool IsPlaceableMetafile(const uint8_t* data, size_t size) {
  TBytes b{data, size};
  // At least 18 bytes of metafile header must follow the placement header, and its size in words,
  // at offset 2, must be 9 or more.
  return size >= kPlaceableHeader + 18 && b.U32(0) == kPlaceableKey && b.U16(kPlaceableHeader + 2) >= 9;
}

bool PlaceableMetafileSize(const uint8_t* data, size_t size, double& width, double& height) {
  if (!IsPlaceableMetafile(data, size)) return false;
  TBytes b{data, size};
  const uint16_t inch = b.U16(14);
  if (inch == 0) return false;
  // Hundredths of a millimetre: a span of 1440 units at 1440 per inch gives 2540.
  width = std::abs(b.I16(10) - b.I16(6)) * 2540.0 / inch;
  height = std::abs(b.I16(12) - b.I16(8)) * 2540.0 / inch;
  return width > 0 && height > 0;
}

std::vector<uint8_t> PlaceableToEnhancedMetafile(const uint8_t* data, size_t size) {
  if (!IsPlaceableMetafile(data, size)) return {};
  // The translation runs only after the check, so Run can read the header fields without testing
  // their bounds.
  return TTranslator(TBytes{data, size}).Run();
}

}  // namespace kv
