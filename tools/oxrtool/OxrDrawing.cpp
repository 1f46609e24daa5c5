// The drawing of a page source written as an enhanced metafile, record by record.
#include "oxrtool/OxrDrawing.h"

#include <optional>
#include <string>

#include "core/Exceptions.h"

namespace kv::OxrDrawing {

using nlohmann::json;

namespace {

// The records written (their numbers in the enhanced metafile format).
enum : uint32_t {
  // The record type numbers: each record written starts with one of these as its first word.
  EMR_HEADER = 1, EMR_SETWINDOWEXTEX = 9, EMR_SETVIEWPORTEXTEX = 11, EMR_EOF = 14, EMR_SETMAPMODE = 17,
  EMR_SETBKMODE = 18, EMR_SETTEXTALIGN = 22, EMR_SETTEXTCOLOR = 24, EMR_MOVETOEX = 27, EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40, EMR_RECTANGLE = 43, EMR_LINETO = 54,
  EMR_EXTCREATEFONTINDIRECTW = 82, EMR_EXTTEXTOUTW = 84,
};
// Values passed as record words: the map mode for the window and viewport extents, the background
// mode used for text, and the two pen styles a shape can choose with Dashed.
constexpr uint32_t kMmAnisotropic = 8, kTransparent = 1, kPsSolid = 0, kPsDash = 1;
// Stock objects selected before an object of ours is deleted.
constexpr uint32_t kNullBrush = 0x80000005, kBlackPen = 0x80000007, kSystemFont = 0x8000000D;
// The object table's slots: the pen, the brush and the font of the shape being drawn.
constexpr uint32_t kPenSlot = 1, kBrushSlot = 2, kFontSlot = 3, kHandles = 4;
// Defaults in logical units, which are hundredths of a millimetre: a pen 0.15 mm wide and a
// character height of 2.2 mm.
constexpr int32_t kDefaultPen = 15, kDefaultTextSize = 220;

// Collects records as little-endian words and counts them. Each record is its type, then its size
// in bytes including those first 8 bytes, then its body; the count goes into the header when the
// drawing is done.
class TWriter {
 public:
  void Record(uint32_t type, std::initializer_list<uint32_t> words) {
    Put(type);
    // The size covers the type and size words too: a record with two words is 8 + 4 × 2 = 16
    // bytes.
    Put(static_cast<uint32_t>(8 + 4 * words.size()));
    for (uint32_t w : words) Put(w);
    ++FRecords;
  }
  // A record whose body is given as bytes (padded to whole words).
  void Record(uint32_t type, const std::vector<uint8_t>& body) {
    // Rounds the body up to a multiple of 4, so every record stays word-aligned: a 5-byte body
    // gets 3 zero bytes and a record size of 8 + 8 = 16.
    const size_t padded = (body.size() + 3) / 4 * 4;
    Put(type);
    Put(static_cast<uint32_t>(8 + padded));
    FBytes.insert(FBytes.end(), body.begin(), body.end());
    FBytes.resize(FBytes.size() + padded - body.size(), 0);
    ++FRecords;
  }
  // A mutable reference, so that Metafile can patch the header's totals in place and then move the
  // bytes out.
  std::vector<uint8_t>& Bytes() { return FBytes; }
  uint32_t Records() const { return FRecords; }

 private:
  void Put(uint32_t v) {
    // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i) FBytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> FBytes;
  uint32_t FRecords = 0;
};

// Appends a little-endian word to a record body that is built outside the writer.
void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Overwrites the word at byte offset at, which must already hold four bytes; used to patch header
// fields once the totals are known.
void SetU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Reinterprets the two's-complement bits for a record word, so -220 becomes 0xFFFFFF24.
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// UTF-16 code units of a UTF-8 text; a malformed byte becomes '?'.
std::u16string Utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes that the lead byte announces; a stray continuation
    // byte or a lead byte of 0xF8 and above gives -1.
    int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // Keeps only the payload bits of the lead byte; the continuation bytes add 6 bits each below.
    char32_t cp = n == 0 ? c : n == 1 ? c & 0x1F : n == 2 ? c & 0x0F : c & 0x07;
    bool ok = n >= 0;
    for (int k = 1; ok && k <= n; ++k) {
      // A sequence cut short by the end of the text, or broken by a byte that is not 10xxxxxx,
      // fails.
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) ok = false;
      else cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // Only the lead byte is consumed, so the bytes after it are read again as the start of new
    // characters.
    if (!ok) {
      out += u'?';
      ++i;
      continue;
    }
    // Code points above the BMP become a surrogate pair: U+1F600 gives 0xF600 after the
    // subtraction, hence 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += n + 1;
  }
  return out;
}

// A member of a drawing object or shape, checked for its kind.
class TObjectReader {
 public:
  // Rejects the whole object on its first key outside keys. The reader keeps a reference to obj,
  // so the JSON must outlive it.
  TObjectReader(const json& obj, const char* what, std::initializer_list<const char*> keys) : FObj(obj), FWhat(what) {
    if (!obj.is_object()) throw Exception(std::string("oxrtool: ") + what + " must be an object");
    for (auto& [key, value] : obj.items()) {
      bool known = false;
      for (const char* k : keys) known = known || key == k;
      if (!known) throw Exception("oxrtool: unknown key \"" + key + "\" in " + what);
    }
  }
  // A missing key gives the fallback, or throws when there is none; a present key must hold an
  // integer.
  int32_t Int(const char* key, std::optional<int32_t> fallback = std::nullopt) const {
    if (!FObj.contains(key)) return Required(key, fallback);
    const json& v = FObj[key];
    if (!v.is_number_integer()) Wrong(key, v);
    return v.get<int32_t>();
  }
  // A missing key reads as false, so flags only need to be written when they are set.
  bool Bool(const char* key) const {
    if (!FObj.contains(key)) return false;
    const json& v = FObj[key];
    if (!v.is_boolean()) Wrong(key, v);
    return v.get<bool>();
  }
  std::string Text(const char* key, std::optional<std::string> fallback = std::nullopt) const {
    if (!FObj.contains(key)) return Required(key, fallback);
    const json& v = FObj[key];
    if (!v.is_string()) Wrong(key, v);
    return v.get<std::string>();
  }
  // A colour "#RRGGBB" as a COLORREF (0x00BBGGRR); nullopt when the key is left out.
  std::optional<uint32_t> Colour(const char* key) const {
    if (!FObj.contains(key)) return std::nullopt;
    const json& v = FObj[key];
    if (!v.is_string()) Wrong(key, v);
    const std::string s = v.get<std::string>();
    // Exactly a '#' followed by six hex digits; anything else throws with the value shown.
    if (s.size() != 7 || s[0] != '#' || s.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
      Wrong(key, v);
    const uint32_t rgb = static_cast<uint32_t>(std::stoul(s.substr(1), nullptr, 16));
    // Moves red to the low byte: "#FF8000" gives rgb 0xFF8000 and then 0x000080FF.
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
  }
  bool Has(const char* key) const { return FObj.contains(key); }
  // Uses the const operator[], so callers check Has first.
  const json& At(const char* key) const { return FObj[key]; }

 private:
  template <class T>
  T Required(const char* key, const std::optional<T>& fallback) const {
    if (!fallback) throw Exception(std::string("oxrtool: ") + FWhat + " needs the key \"" + key + "\"");
    return *fallback;
  }
  // [[noreturn]], so the getters need no return after a failed kind check.
  [[noreturn]] void Wrong(const char* key, const json& v) const {
    throw Exception(std::string("oxrtool: member \"") + key + "\" has a value of the wrong kind: " + v.dump());
  }
  const json& FObj;
  const char* FWhat;
};

// The constructor checks the drawing's top-level keys and sizes. Metafile then writes the header,
// the device setup and every shape of every copy, and finally patches the header's totals.
class TDrawing {
 public:
  explicit TDrawing(const json& drawing)
      : FSource(drawing, "drawing", {"Width", "Height", "Color", "FontName", "Copies", "shapes"}) {
    FWidth = FSource.Int("Width");
    FHeight = FSource.Int("Height");
    if (FWidth <= 0 || FHeight <= 0) throw Exception("oxrtool: the drawing's Width and Height must be above 0");
    FInk = FSource.Colour("Color").value_or(0);
    // The font name is stored as UTF-16, because it is copied unit by unit into each font record.
    FFontName = Utf16(FSource.Text("FontName", std::string("DejaVu Sans")));
    // The face name field written in Text has 32 units, so at most 31 units leave room for at
    // least one terminating zero.
    if (FFontName.size() > 31) throw Exception("oxrtool: the drawing's FontName is longer than 31 characters");
  }

  std::vector<uint8_t> Metafile() {
    // The reference device: a pixel a tenth of a millimetre; the logical units are hundredths of a
    // millimetre, mapped onto it by the window and viewport extents.
    const int32_t devX = (FWidth + 9) / 10, devY = (FHeight + 9) / 10;
    // Bounds in pixels (inclusive), then the frame in hundredths of a millimetre, then
    // placeholders for the byte and record totals at byte offsets 48 and 52 of the file. After
    // them come the device size in pixels, the same size rounded to millimetres ((21000 + 50) /
    // 100 = 210), and the size in micrometres.
    std::vector<uint8_t> header;
    for (uint32_t v : {0u, 0u, U(devX - 1), U(devY - 1), 0u, 0u, U(FWidth), U(FHeight), 0x464D4520u, 0x10000u,
                       0u /* bytes */, 0u /* records */, kHandles /* and 16 reserved bits */, 0u, 0u, 0u, U(devX), U(devY),
                       U((FWidth + 50) / 100), U((FHeight + 50) / 100), 0u, 0u, 0u, U(FWidth * 10), U(FHeight * 10)})
      PutU32(header, v);
    // The header must be the first record, because SetU32 below patches it at fixed offsets.
    W.Record(EMR_HEADER, header);
    W.Record(EMR_SETMAPMODE, {kMmAnisotropic});
    // Window W×H logical units onto a viewport of devX×devY pixels: with the anisotropic mode, 10
    // logical units map to one pixel on each axis.
    W.Record(EMR_SETWINDOWEXTEX, {U(FWidth), U(FHeight)});
    W.Record(EMR_SETVIEWPORTEXTEX, {U(devX), U(devY)});
    // Transparent background, so text does not paint over the frames and lines under it.
    W.Record(EMR_SETBKMODE, {kTransparent});
    W.Record(EMR_SETTEXTALIGN, {0});  // the reference point is the text's top-left corner
    W.Record(EMR_SETTEXTCOLOR, {FInk});

    // Without Copies there is a single pass with no offset. Each entry is a vertical shift for one
    // pass over all shapes: [0, 14850] draws everything twice, the second time 148.5 mm lower.
    std::vector<int32_t> copies{0};
    if (FSource.Has("Copies")) {
      const json& c = FSource.At("Copies");
      // An empty array would draw nothing, so it is rejected as the wrong kind.
      if (!c.is_array() || c.empty()) throw Exception("oxrtool: member \"Copies\" has a value of the wrong kind: " + c.dump());
      copies.clear();
      for (const json& dy : c) {
        if (!dy.is_number_integer()) throw Exception("oxrtool: member \"Copies\" has a value of the wrong kind: " + c.dump());
        copies.push_back(dy.get<int32_t>());
      }
    }
    if (FSource.Has("shapes")) {
      const json& shapes = FSource.At("shapes");
      if (!shapes.is_array()) throw Exception("oxrtool: member \"shapes\" has a value of the wrong kind: " + shapes.dump());
      // Copies form the outer loop, so all shapes of copy 1 are written before copy 2. Copy
      // numbers start at 1 to match a shape's Copy key.
      for (size_t copy = 0; copy < copies.size(); ++copy)
        for (const json& s : shapes) Shape(s, static_cast<int>(copy) + 1, copies[copy]);
    }
    // No palette: the words are the palette entry count, its offset and this record's size, 20 = 8
    // + 3 × 4.
    W.Record(EMR_EOF, {0, 16, 20});
    std::vector<uint8_t>& bytes = W.Bytes();
    // Both totals include the EOF record, since Record has already counted it.
    SetU32(bytes, 48, static_cast<uint32_t>(bytes.size()));
    SetU32(bytes, 52, W.Records());
    return std::move(bytes);
  }

 private:
  // copy is 1-based; dy is added to Top and Bottom only, never to Left or Right.
  void Shape(const json& s, int copy, int32_t dy) {
    TObjectReader r(s, "shape",
                    {"Kind", "Left", "Top", "Right", "Bottom", "Fill", "Dashed", "Pen", "Cells", "CellWidth", "Text",
                     "Size", "Bold", "Copy"});
    // A Copy of 0 (the default) draws the shape in every copy. The keys and Kind are still checked
    // for shapes that are skipped.
    const int only = r.Int("Copy", 0);
    const std::string kind = r.Text("Kind");
    if (only != 0 && only != copy) return;
    const int32_t left = r.Int("Left"), top = r.Int("Top") + dy;
    // Text returns before Bottom is read, so a text shape needs only Left, Top and Text.
    if (kind == "text") {
      Text(left, top, r.Text("Text"), r.Int("Size", kDefaultTextSize), r.Bool("Bold"));
      return;
    }
    // Dashed and Pen are read only here, after the text branch.
    const int32_t bottom = r.Int("Bottom") + dy;
    const uint32_t style = r.Bool("Dashed") ? kPsDash : kPsSolid;
    const int32_t pen = r.Int("Pen", kDefaultPen);
    // A line runs from (Left, Top) to (Right, Bottom), both shifted by the copy's dy.
    if (kind == "line") {
      SelectPen(style, pen);
      W.Record(EMR_MOVETOEX, {U(left), U(top)});
      W.Record(EMR_LINETO, {U(r.Int("Right")), U(bottom)});
      ReleasePen();
    } else if (kind == "rect") {
      SelectPen(style, pen);
      SelectBrush(r.Colour("Fill"));
      W.Record(EMR_RECTANGLE, {U(left), U(top), U(r.Int("Right")), U(bottom)});
      ReleaseBrush();
      ReleasePen();
    } else if (kind == "comb") {
      // A row of cells, one character each: the frame, then the walls between the cells.
      const int32_t cells = r.Int("Cells"), width = r.Int("CellWidth");
      // Checked before any record is written, so a bad comb leaves no pen selected.
      if (cells <= 0 || width <= 0) throw Exception("oxrtool: a comb needs Cells and CellWidth above 0");
      SelectPen(style, pen);
      SelectBrush(r.Colour("Fill"));
      // The frame spans every cell: 5 cells of 500 give a right edge at left + 2500, with walls at
      // 500, 1000, 1500 and 2000.
      W.Record(EMR_RECTANGLE, {U(left), U(top), U(left + cells * width), U(bottom)});
      // The brush is released before the walls, since lines do not use it.
      ReleaseBrush();
      for (int32_t i = 1; i < cells; ++i) {
        W.Record(EMR_MOVETOEX, {U(left + i * width), U(top)});
        W.Record(EMR_LINETO, {U(left + i * width), U(bottom)});
      }
      ReleasePen();
    } else {
      throw Exception("oxrtool: unknown shape kind \"" + kind + "\"");
    }
  }

  // A pen in FInk is created in the single pen slot each time. Every SelectPen must be followed by
  // ReleasePen before the next one, because the slot is reused.
  void SelectPen(uint32_t style, int32_t width) {
    W.Record(EMR_CREATEPEN, {kPenSlot, style, U(width), 0, FInk});
    W.Record(EMR_SELECTOBJECT, {kPenSlot});
  }
  void ReleasePen() {
    // A stock pen is selected first, so the object being deleted is no longer selected.
    W.Record(EMR_SELECTOBJECT, {kBlackPen});
    W.Record(EMR_DELETEOBJECT, {kPenSlot});
  }
  // A solid brush of the colour, or no filling.
  void SelectBrush(std::optional<uint32_t> colour) {
    // FBrush records whether ReleaseBrush has a created brush to delete; the select and release
    // calls do not nest.
    FBrush = colour.has_value();
    if (!FBrush) {
      // The null brush leaves the inside of rectangles unpainted.
      W.Record(EMR_SELECTOBJECT, {kNullBrush});
      return;
    }
    W.Record(EMR_CREATEBRUSHINDIRECT, {kBrushSlot, 0 /* solid */, *colour, 0});
    W.Record(EMR_SELECTOBJECT, {kBrushSlot});
  }
  void ReleaseBrush() {
    if (!FBrush) return;
    W.Record(EMR_SELECTOBJECT, {kNullBrush});
    W.Record(EMR_DELETEOBJECT, {kBrushSlot});
  }

  void Text(int32_t left, int32_t top, const std::string& text, int32_t size, bool bold) {
    // The font: LOGFONTW (height in logical units, negative: the character height), no full name.
    std::vector<uint8_t> font;
    // The LOGFONTW fields in order: slot, height (-size, a character height), width, escapement
    // and orientation 0, and weight 700 for bold or 400 otherwise.
    for (uint32_t v : {kFontSlot, U(-size), 0u, 0u, 0u, bold ? 700u : 400u}) PutU32(font, v);
    for (uint8_t b : {0 /* italic */, 0 /* underline */, 0 /* strike-out */, 238 /* EASTEUROPE_CHARSET */, 0, 0,
                      4 /* antialiased quality */, 0})
      font.push_back(b);
    // Exactly 32 UTF-16 units, zero-filled after the name.
    for (size_t i = 0; i < 32; ++i) {
      const char16_t c = i < FFontName.size() ? FFontName[i] : 0;
      font.push_back(static_cast<uint8_t>(c)), font.push_back(static_cast<uint8_t>(c >> 8));
    }
    W.Record(EMR_EXTCREATEFONTINDIRECTW, font);
    W.Record(EMR_SELECTOBJECT, {kFontSlot});
    // The text: bounds (device units, estimated), graphics mode, scales, then the text's reference point,
    // its length and place; no clipping and no spacing array.
    const std::u16string units = Utf16(text);
    std::vector<uint8_t> body;
    // An estimate of 0.6 × size per code unit: 10 units at size 220 give a right edge at left +
    // 1320.
    const int32_t right = left + static_cast<int32_t>(units.size()) * size * 6 / 10;
    // Bounds are divided by 10 to get pixels. 76 is the text's offset in the record: 8 bytes of
    // type and size plus 17 words × 4 = 76, so the text follows this block directly.
    for (uint32_t v : {U(left / 10), U(top / 10), U(right / 10), U((top + size) / 10), 1u /* GM_COMPATIBLE */, 0u, 0u,
                       U(left), U(top), static_cast<uint32_t>(units.size()), 76u /* the text at */, 0u, 0u, 0u,
                       U(-1), U(-1), 0u})
      PutU32(body, v);
    // The text is written as UTF-16 little-endian, right after the 76-byte block.
    for (char16_t c : units) body.push_back(static_cast<uint8_t>(c)), body.push_back(static_cast<uint8_t>(c >> 8));
    W.Record(EMR_EXTTEXTOUTW, body);
    // Again, a stock object is selected before the font slot is deleted.
    W.Record(EMR_SELECTOBJECT, {kSystemFont});
    W.Record(EMR_DELETEOBJECT, {kFontSlot});
  }

  // Holds a reference to the JSON given to the constructor.
  TObjectReader FSource;
  int32_t FWidth = 0, FHeight = 0;
  uint32_t FInk = 0;
  std::u16string FFontName;
  bool FBrush = false;
  TWriter W;
};

}  // namespace

// Uses a temporary drawing, so Metafile runs exactly once per object.
std::vector<uint8_t> DrawingToMetafile(const json& drawing) { return TDrawing(drawing).Metafile(); }

}  // namespace kv::OxrDrawing
