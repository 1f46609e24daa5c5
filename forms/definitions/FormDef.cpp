// The page of a form definition: its record in the ".oxr" body, field look-up and the page image.
#include "definitions/FormDef.h"

#include <optional>
#include <utility>

#include "engine/OXNExcept.h"

#include "core/Formats.h"
#include "core/Text.h"
#include "definitions/OxrIO.h"
#include "definitions/WindowsMetafile.h"
#include "vx/VXLibBytes.h"

namespace kv {

using namespace OxrIO;
using VXLib::StreamReadAnsiString;
using VXLib::StreamWriteAnsiString;

// CR, LF and CRLF each end one line, and adjacent breaks give empty lines: "a\r\nb\n\nc" gives
// "a", "b", "", "c". A trailing break adds no empty last line, and empty text gives no lines.
std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      // Skips the LF of a CRLF pair so that the pair ends only one line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

namespace {

// The smallest number of bytes a field record takes (every string empty, oldest format):
// what a count is checked against.
int64_t MinFieldRecordSize() {
  // Computed once: a format-0 page with one default field minus an empty format-0 page. That
  // difference is the bytes one field with empty strings takes.
  static const int64_t size = [] {
    OXNFormDef page;
    page.AddField();
    TMemoryStream a, b;
    page.SaveDefinition(a, 0);
    OXNFormDef empty;
    empty.SaveDefinition(b, 0);
    return a.Size() - b.Size();
  }();
  return size;
}

}  // namespace

// Lines of a drop-down list have the form "shown;id;desc". For example, "Tak;1;Yes" gives ID "1"
// and desc "Yes", "Tak;1" gives ID "1" and desc "Tak", and "Tak" gives "Tak" for both. ListStrings
// keeps only the shown part. A pick-up field that is not a drop-down keeps whole lines and gets no
// IDs.
void ParseOptionList(OXNFormField& f) {
  f.ListStrings.clear();
  f.ListIDs.clear();
  f.ListDescs.clear();
  // A field without a pick-up list ends with all three lists empty.
  if (!f.PickUp) return;
  f.ListStrings = SplitTextLines(f.List);
  if (!f.DropDownList) return;
  for (std::string& line : f.ListStrings) {
    size_t p1 = line.find(';');
    if (p1 == std::string::npos) {
      f.ListIDs.push_back(line);
      f.ListDescs.push_back(line);
      continue;
    }
    std::string shown = line.substr(0, p1);
    std::string rest = line.substr(p1 + 1);
    size_t p2 = rest.find(';');
    if (p2 == std::string::npos) {
      f.ListIDs.push_back(rest);
      f.ListDescs.push_back(shown);
    } else {
      f.ListIDs.push_back(rest.substr(0, p2));
      // Only the second ';' splits, so a description may itself contain ';'.
      f.ListDescs.push_back(rest.substr(p2 + 1));
    }
    line = shown;
  }
}

OXNFormDef::OXNFormDef(IFormPageOwner* report) : FReport(report) { Initialize(); }

OXNFormDef::~OXNFormDef() = default;

// Each added field notifies the owner's PagesChanged, once per field, including during
// LoadDefinition.
OXNFormField& OXNFormDef::AddField() {
  FFields.push_back(std::make_unique<OXNFormField>());
  FFields.back()->Form = this;
  if (FReport) FReport->PagesChanged();
  return *FFields.back();
}

OXNFormField& OXNFormDef::GetField(int index) { return *FFields.at(static_cast<size_t>(index)); }
const OXNFormField& OXNFormDef::GetField(int index) const { return *FFields.at(static_cast<size_t>(index)); }

// Case-insensitive, compared against the upper-case name cached by ReadField. The length and the
// first and last characters are checked before the full compare. The first field with that name
// wins.
OXNFormField* OXNFormDef::GetField(std::string_view name) {
  std::string upper = AnsiUpperCase(name);
  int32_t len = static_cast<int32_t>(upper.size());
  for (auto& f : FFields) {
    if (f->NameLen != len) continue;
    // Fields added by AddField and never read have empty caches (NameLen 0), so only an empty name
    // can match them.
    if (len > 0 && (f->NameUpper.back() != upper.back() || f->NameUpper.front() != upper.front())) continue;
    if (f->NameUpper == upper) return f.get();
  }
  return nullptr;
}

OXNFormField* OXNFormDef::GetFieldByXMLName(std::string_view xmlName) {
  std::string upper = AnsiUpperCase(xmlName);
  int32_t len = static_cast<int32_t>(upper.size());
  for (auto& f : FFields) {
    if (f->XMLNameLen != len) continue;
    if (len > 0 && (f->XMLNameUpper.back() != upper.back() || f->XMLNameUpper.front() != upper.front())) continue;
    if (f->XMLNameUpper == upper) return f.get();
  }
  return nullptr;
}

bool OXNFormDef::FieldExists(const OXNFormField& field) const {
  for (auto& f : FFields)
    if (f.get() == &field) return true;
  return false;
}

// Resets both the value and the edit value of every field. Booleans go to CheckedByDefault, and
// drop-down pick-up integers go to -1 rather than 0. With doNotNotify false, FieldChanged runs
// once per field.
void OXNFormDef::ClearData(bool doNotNotify) {
  for (auto& p : FFields) {
    OXNFormField& f = *p;
    f.DString.clear();
    f.EDString.clear();
    f.DCurrency = f.DDouble = f.DDate = 0;
    f.EDCurrency = f.EDDouble = f.EDDate = 0;
    f.DBoolean = f.EDBoolean = f.CheckedByDefault;
    f.DInteger = f.EDInteger = (f.PickUp && f.DropDownList) ? -1 : 0;
    f.IsValid = f.EIsValid = true;
    if (!doNotNotify && FReport) FReport->FieldChanged(f);
  }
}

// The image flag drops to false, so FormImageBytes asks the owner to decompress the images again.
void OXNFormDef::Clear() {
  FFields.clear();
  if (FReport) FReport->PagesChanged();
  FFormImage.clear();
  FMonochromeImage.clear();
  FFormImageLoaded.store(false, std::memory_order_relaxed);
}

namespace {

// Little-endian, byte 0 lowest. The top byte is widened before the shift so that it does not shift
// into a signed int's sign bit.
uint32_t ReadU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void WriteU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Returns a copy in which each brush-creation record with style 0 and a colour neither black nor
// white gets its colour set to white. Any other input gives an empty vector. The walk starts after
// the header record, whose size is at offset 4. It stops at the header's record count, or at a
// record that would run past the data or is shorter than 8 bytes.
std::vector<uint8_t> MonochromeMetafile(const uint8_t* data, size_t size) {
  constexpr uint32_t kEmrHeader = 1, kEmrCreateBrushIndirect = 39, kEnhMetaSignature = 0x464D4520;
  // The header record: type, size, bounds, frame, signature (40), version, bytes, record count (52).
  if (size < 56 || ReadU32(data) != kEmrHeader || ReadU32(data + 40) != kEnhMetaSignature) return {};
  std::vector<uint8_t> out(data, data + size);
  uint32_t records = ReadU32(data + 52);
  size_t pos = ReadU32(data + 4);
  for (uint32_t i = 1; i < records; ++i) {
    if (pos + 8 > size) break;
    uint32_t type = ReadU32(&out[pos]), length = ReadU32(&out[pos + 4]);
    if (length < 8 || length > size - pos) break;
    // EMR_CREATEBRUSHINDIRECT: handle (8), then the brush: style (12), colour (16), hatch (20).
    if (type == kEmrCreateBrushIndirect && length >= 24 && ReadU32(&out[pos + 12]) == 0) {
      uint32_t color = ReadU32(&out[pos + 16]) & 0xFFFFFF;
      // The top byte is masked off for the test, but the whole word is overwritten with white.
      if (color != 0 && color != 0xFFFFFF) WriteU32(&out[pos + 16], 0xFFFFFF);
    }
    pos += length;
  }
  return out;
}

void OXNFormDef::MakeMonochromeImage() {
  // Built once. A failed conversion leaves it empty, so the next call tries again.
  if (!FMonochromeImage.empty()) return;
  const std::vector<uint8_t>& image = FormImageBytes();
  // The stored image carries one leading byte before the metafile proper, so the metafile starts
  // at index 1.
  if (!IsMetafile() || image.size() < 2) return;
  // A placeable Windows metafile's copy is the enhanced metafile it translates into.
  std::vector<uint8_t> translated = PlaceableToEnhancedMetafile(image.data() + 1, image.size() - 1);
  // When the translation gives nothing, the bytes are treated as an enhanced metafile themselves.
  std::vector<uint8_t> copy = translated.empty() ? MonochromeMetafile(image.data() + 1, image.size() - 1)
                                                 : MonochromeMetafile(translated.data(), translated.size());
  if (copy.empty()) return;
  FMonochromeImage.reserve(copy.size() + 1);
  // The leading byte is kept unchanged in front of the converted metafile, as in the stored image.
  FMonochromeImage.push_back(image[0]);
  FMonochromeImage.insert(FMonochromeImage.end(), copy.begin(), copy.end());
}

namespace {

// The page record before its fields (items 1 to 14), read or written by one list.
template <class IO, class Page>
void TransferPage(IO& io, int format, Page& p) {
  // The same list serves TOxrReader and TOxrWriter, so reading and writing follow one order. A new
  // member must go in its place under a format test on both sides.
  io.Byte(p.Orientation);
  io.Flag(p.ShowHeader);
  io.Flag(p.ShowFooter);
  io.F80(p.CurrentScale);
  io.F64(p.Scale);
  io.Flag(p.FitToPage);
  io.I32(p.LeftMargin);
  io.I32(p.TopMargin);
  io.I32(p.RightMargin);
  io.I32(p.BottomMargin);
  io.Byte(p.Alignment);
  io.Byte(p.VAlignment);
  // Files older than format 16 give SourcePageNumber 0.
  if (format >= 16) io.I32(p.SourcePageNumber); else io.Absent(p.SourcePageNumber, 0);
  io.Str(p.Code);
}

// One field record, read or written by one list. Coordinates are stored times the page's design scale.
// Members a format lacks keep the values of a new record, except those set with Absent.
template <class IO, class Field>
void TransferField(IO& io, int format, Field& f, long double scale) {
  // Every new member must be appended under a new format test. Inserting one would shift the
  // layout of every existing file.
  io.Str(f.Name);
  io.Scaled(f.Top, scale);
  io.Scaled(f.Left, scale);
  io.Scaled(f.Bottom, scale);
  io.Scaled(f.Right, scale);
  io.Str(f.XMLName);
  io.Byte(f.FieldType);
  io.Byte(f.Alignment);
  io.Byte(f.VAlignment);
  io.Flag(f.ReadOnly);
  io.Flag(f.TabStop);
  io.Flag(f.Static);
  io.Str(f.ACSet);
  io.Flag(f.Multiline);
  io.Flag(f.WordWrap);
  io.U16(f.LinesCount);
  io.Flag(f.FontAutoSizing);
  io.Flag(f.AutoHeight);
  io.I32(f.Index);
  io.Byte(f.AutoHeightAlignment);
  io.I32(f.MaxLength);
  io.Str(f.Mask);
  io.Str(f.Hint);
  io.Flag(f.ShowHint);
  io.I32(f.HelpContext);
  io.Str(f.HelpKeyword);
  io.Byte(f.HelpType);
  io.Str(f.HelpTopic);
  io.Str(f.HelpAnchor);
  io.Str(f.DrawFormat);
  if (format >= 19) io.Str(f.DateFormat); else io.Absent(f.DateFormat, std::string());
  io.I16(f.Precision);
  io.Flag(f.EmptyIfZero);
  if (format >= 32) io.Flag(f.ShowZeroIfTyped); else io.Absent(f.ShowZeroIfTyped, false);
  io.Flag(f.Stored);
  io.Flag(f.Evaluator);
  io.Flag(f.Calculated);
  io.Str(f.Code);
  io.Flag(f.EvalTrunc);
  io.Str(f.DBSourceProp);
  io.Str(f.DBSourceClass);
  io.U16(f.CheckGroupID);
  io.U16(f.CheckLinkID);
  io.Flag(f.CheckedByDefault);
  io.Flag(f.ForceCheckInGroup);
  io.Flag(f.CrossOut);
  if (format >= 18) io.Flag(f.DoNotRepaintBackground); else io.Absent(f.DoNotRepaintBackground, false);
  io.Byte(f.ContextDate);
  io.Flag(f.PickUp);
  io.Flag(f.DropDownList);
  io.Str(f.List);
  io.Flag(f.IsSpinEdit);
  io.I32(f.MinValue);
  io.I32(f.MaxValue);
  io.I32(f.DefaultValue);
  io.Flag(f.HasButton);
  io.Str(f.LookupFormClass);
  if (format >= 14) {
    io.Flag(f.ExpandSpaces);
    io.I32(f.CharWidth);
    io.Flag(f.FontUseReport);
    io.Str(f.FontName);
    io.I32(f.FontSize);
    io.Flag(f.FontBold);
    io.Flag(f.FontItalic);
    io.Flag(f.FontUnderlined);
  } else {
    // Before format 14 no font block is stored, and the field uses the report's font.
    io.Absent(f.FontUseReport, true);
  }
  if (format >= 15) {
    io.Str(f.LabelText);
    io.Byte(f.LabelPosition);
    io.Flag(f.IsLabel);
    io.Str(f.Caption);
    io.Byte(f.Border);
    io.Byte(f.Underline);
    io.Str(f.SourceFieldName);
  }
  if (format >= 26) {
    io.Flag(f.Transparent);
    io.I32(f.SplitWidth);
    io.Str(f.CharOffsets);
  }
  if (format >= 27) {
    io.Str(f.ReplaceCharsToSpace);
    io.Str(f.RemoveChars);
    io.I32(f.SpaceWidthPercent);
  } else {
    // Before format 27 the space width is 100 percent.
    io.Absent(f.SpaceWidthPercent, 100);
  }
  if (format >= 29) {
    io.Flag(f.SeparateThousands);
    io.Str(f.MasterField);
  } else {
    // Before format 29 thousands are separated.
    io.Absent(f.SeparateThousands, true);
  }
  if (format >= 30) {
    io.Str(f.Prefix);
    io.Str(f.Suffix);
  }
  if (format >= 34) io.Str(f.OwnedSource);
  if (format >= 35) io.Flag(f.StaticInAppendix);
  if (format >= 36) io.Flag(f.ForceOwnedCalc);
  if (format >= 37) io.Str(f.PrevAppendixSource);
}

// A design scale of 0 would make every coordinate infinite; such a page keeps its coordinates as stored.
long double DesignScale(long double currentScale) { return currentScale != 0 ? currentScale : 1; }

}  // namespace

// The old fields go first (Clear), then the page header, the checked count and one record per
// field. Values are reset afterwards without notification, since ReadField filled only the
// definition.
void OXNFormDef::LoadDefinition(TStream& s, int format) {
  Clear();
  TOxrReader io(s);
  TransferPage(io, format, *this);
  int32_t count = ReadI32(s);
  CheckCount(s, count, MinFieldRecordSize(), "OXNFormDef.LoadDefinition");
  FFields.reserve(static_cast<size_t>(count));
  // AddField links the field to this page before it is read, so ReadField's appendix rules can
  // query the owner.
  for (int32_t i = 0; i < count; ++i) ReadField(s, format, AddField());
  FFormImageLoaded.store(false, std::memory_order_relaxed);
  ClearData(true);
}

void OXNFormDef::ReadField(TStream& s, int format, OXNFormField& f) {
  TOxrReader io(s);
  // The page header is read first, so CurrentScale already holds this page's design scale.
  TransferField(io, format, f, DesignScale(CurrentScale));
  f.NameUpper = AnsiUpperCase(f.Name);
  f.NameLen = static_cast<int32_t>(f.NameUpper.size());
  f.XMLNameUpper = AnsiUpperCase(f.XMLName);
  f.XMLNameLen = static_cast<int32_t>(f.XMLNameUpper.size());
  ParseOptionList(f);

  // A field linked to a source field, or one owned from the appendix's owner or static in
  // appendices, is made static and not stored. This happens only when the owner applies field
  // rules, or when there is no owner (linked fields only).
  f.IsLinked = !f.SourceFieldName.empty();
  bool rules = !FReport || FReport->ApplyFieldRules();
  if (f.IsLinked && rules) {
    f.Static = true;
    f.Stored = false;
  }
  if (rules && FReport && FReport->IsAppendix() &&
      ((!f.OwnedSource.empty() && FReport->OwnerHasField(f.OwnedSource)) || f.StaticInAppendix)) {
    f.Static = true;
    f.Stored = false;
  }
  // Runtime state is reset here, whatever the stream held.
  f.IsPageLinked = false;
  f.SlaveFieldsCount = 0;
  f.Visible = true;
  f.Obj = nullptr;
  f.Form = this;
}

void OXNFormDef::SaveDefinition(TStream& s, int format) const {
  TOxrWriter io(s);
  TransferPage(io, format, *this);
  WriteI32(s, static_cast<int32_t>(FFields.size()));
  // std::as_const picks the writer side of the same template the reader uses.
  for (auto& f : FFields) TransferField(io, format, std::as_const(*f), DesignScale(CurrentScale));
}

const std::vector<uint8_t>& OXNFormDef::FormImageBytes() {
  // The images are decompressed lazily by the owner. Without an owner, the bytes held so far are
  // returned.
  if (!FFormImageLoaded.load(std::memory_order_acquire) && FReport) FReport->DecompressPageImages(*this);
  return FFormImage;
}

void OXNFormDef::SetImageBytes(std::vector<uint8_t> bytes) {
  FFormImage = std::move(bytes);
  FFormImageLen = static_cast<int32_t>(FFormImage.size());
  FFormImageLoaded.store(true, std::memory_order_release);
}

void OXNFormDef::LoadImage(TStream& s, int64_t length) {
  // The first byte of the buffer is the leading byte. ReadImageSize looks at the data after it.
  FFormImage.assign(static_cast<size_t>(length), 0);
  if (length > 0) s.ReadBuffer(FFormImage.data(), static_cast<size_t>(length));
  FBitmapLogicalX = FBitmapLogicalY = 0;
  if (IsBitmap()) {
    // The logical size keeps the bitmap's aspect ratio inside an A4 page (21000 x 29700).
    FBitmapLogicalX = 21000;
    FBitmapLogicalY = 29700;
    int32_t w = 0, h = 0;
    if (ReadImageSize(FFormImage.data() + 1, FFormImage.size() - 1, w, h) && w > 0 && h > 0) {
      // For a 1000 x 2000 bitmap, a = 21 and b = 14.85. Since a > b, the X size becomes 21000 *
      // 14.85 / 21 = 14850 and Y stays 29700. The taller shape is kept and the width shrinks.
      double a = 21000.0 / w, b = 29700.0 / h;
      if (a > b)
        FBitmapLogicalX = 21000 * b / a;
      else
        FBitmapLogicalY = 29700 * a / b;
    }
  }
  FFormImageLoaded.store(true, std::memory_order_release);
}

// Recognises three image layouts by their leading bytes and returns true only for a positive width
// and height. Anything else returns false and leaves the outputs alone, unless a bitmap header was
// parsed.
bool ReadImageSize(const uint8_t* d, size_t n, int32_t& width, int32_t& height) {
  auto be16 = [&](size_t i) { return (d[i] << 8) | d[i + 1]; };
  auto be32 = [&](size_t i) { return static_cast<int64_t>((uint32_t(d[i]) << 24) | (d[i + 1] << 16) | (d[i + 2] << 8) | d[i + 3]); };
  auto le32 = [&](size_t i) {
    uint32_t v = d[i] | (d[i + 1] << 8) | (d[i + 2] << 16) | (uint32_t(d[i + 3]) << 24);
    return static_cast<int32_t>(v);
  };
  if (n >= 26 && d[0] == 'B' && d[1] == 'M') {
    int32_t hdr = le32(14);
    // A 12-byte info header stores 16-bit sizes. Any other header size is read as 32-bit values.
    if (hdr == 12) {
      width = d[18] | (d[19] << 8);
      height = d[20] | (d[21] << 8);
    } else {
      width = le32(18);
      height = le32(22);
      // A negative height is made positive. INT32_MIN is left as it is, so it then fails the
      // positive test.
      if (height < 0 && height != INT32_MIN) height = -height;  // top-down bitmap
    }
    return width > 0 && height > 0;
  }
  if (n >= 24 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G' && std::memcmp(d + 12, "IHDR", 4) == 0) {
    // Big-endian 32-bit values, widened to 64 bits so that values above INT32_MAX are rejected
    // rather than wrapped.
    int64_t w = be32(16), h = be32(20);
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
  }
  // Walks the marker segments. Fill bytes and the markers in the standalone set take no length.
  // The other segments are skipped by their length until a marker in the frame-start set gives
  // height, then width.
  if (n >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
    size_t i = 2;
    while (i + 4 <= n) {
      // Any byte other than a marker prefix at a segment start ends the search with false.
      if (d[i] != 0xFF) return false;
      uint8_t m = d[i + 1];
      if (m == 0xFF) { ++i; continue; }
      if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) { i += 2; continue; }
      size_t len = static_cast<size_t>(be16(i + 2));
      if (len < 2) return false;
      bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
      if (sof) {
        if (i + 9 > n || len < 7) return false;
        height = be16(i + 5);
        width = be16(i + 7);
        return width > 0 && height > 0;
      }
      i += 2 + len;
    }
  }
  return false;
}

}  // namespace kv

namespace kv {

std::string FieldValueAsString(const OXNFormField& f, bool edit) {
  auto number = [&](double v) {
    // A negative precision gives the general format, otherwise a fixed number of decimals.
    return f.Precision < 0 ? FloatToStr(v) : FloatToStrF(v, TFloatFormat::ffNumber, 15, f.Precision);
  };
  switch (f.FieldType) {
    case kFieldTypeInteger: return IntToStr(edit ? f.EDInteger : f.DInteger);
    case kFieldTypeDouble: return number(edit ? f.EDDouble : f.DDouble);
    case kFieldTypeBoolean: return (edit ? f.EDBoolean : f.DBoolean) ? "1" : "0";
    case kFieldTypeCurrency: return number(edit ? f.EDCurrency : f.DCurrency);
    case kFieldTypeDate: {
      TDateTime d = edit ? f.EDDate : f.DDate;
      // A zero date gives empty text instead of the epoch date.
      return d == 0 ? std::string() : DateToStr(d);
    }
    case kFieldTypeString: return edit ? f.EDString : f.DString;
    default: return std::string();
  }
}

void SetFieldValueAsString(OXNFormField& f, std::string_view text, bool edit) {
  const char* op = edit ? "OXNForm.SetEditDataAsString: " : "OXNForm.SetDataAsString: ";
  switch (f.FieldType) {
    case kFieldTypeInteger: {
      int64_t v = LenientStrToInt(text);
      (edit ? f.EDInteger : f.DInteger) = static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
      return;
    }
    case kFieldTypeDouble: (edit ? f.EDDouble : f.DDouble) = LenientStrToFloat(text); return;
    case kFieldTypeCurrency: (edit ? f.EDCurrency : f.DCurrency) = LenientStrToFloat(text); return;
    // Only "1" or "-1" give true. Any other text, including "true", gives false.
    case kFieldTypeBoolean: (edit ? f.EDBoolean : f.DBoolean) = text == "1" || text == "-1"; return;
    case kFieldTypeDate: {
      std::optional<TDateTime> d = TryStrToDate(text);
      // Unparsable date text throws and leaves the field unchanged.
      if (!d) throw OXNException(std::string(op) + (edit ? "conversion error." : "błąd konwersji."));
      (edit ? f.EDDate : f.DDate) = *d;
      return;
    }
    case kFieldTypeString: (edit ? f.EDString : f.DString) = std::string(text); return;
    default: throw OXNException(std::string(op) + "unsupported field type.");
  }
}


}  // namespace kv

namespace kv {

namespace {

// The smallest entry of a page block: the name's length, one value of each kind (version 1 has no edit
// values and a 64-bit currency).
int64_t MinEntrySize(int version) { return version == 1 ? 4 + 4 + 8 + 8 + 1 + 8 + 4 + 1 : 2 * (4 + 8 + 8 + 1 + 8 + 4 + 1) + 4; }

// The values of one entry after its name.
void ReadEntryValues(TStream& s, int version, OXNFormField& f) {
  f.DString = StreamReadAnsiString(s);
  // Before version 3 the currency is a 64-bit integer scaled by 10000: 123450000 gives 12345.0.
  f.DCurrency = version >= 3 ? ReadF64(s) : static_cast<double>(s.ReadValue<int64_t>()) / 10000.0;
  f.DDouble = ReadF64(s);
  f.DBoolean = ReadFlag(s);
  f.DDate = ReadF64(s);
  f.DInteger = ReadI32(s);
  f.IsValid = ReadFlag(s);
  if (version >= 2) {
    f.EDString = StreamReadAnsiString(s);
    f.EDCurrency = version >= 3 ? ReadF64(s) : static_cast<double>(s.ReadValue<int64_t>()) / 10000.0;
    f.EDDouble = ReadF64(s);
    f.EDBoolean = ReadFlag(s);
    f.EDDate = ReadF64(s);
    f.EDInteger = ReadI32(s);
    f.EIsValid = ReadFlag(s);
  } else {
    // Version 1 holds no edit values, so the edit values copy the data values.
    f.EDString = f.DString;
    f.EDCurrency = f.DCurrency;
    f.EDDouble = f.DDouble;
    f.EDBoolean = f.DBoolean;
    f.EDDate = f.DDate;
    f.EDInteger = f.DInteger;
    f.EIsValid = f.IsValid;
  }
}

}  // namespace

void OXNFormDef::SaveData(TStream& s) const {
  int32_t count = 0;
  // The stored fields are counted in a first pass, so the count written matches the entries that
  // follow.
  for (auto& f : FFields) count += f->Stored ? 1 : 0;
  WriteI32(s, count);
  for (auto& p : FFields) {
    const OXNFormField& f = *p;
    if (!f.Stored) continue;
    StreamWriteAnsiString(s, f.Name);
    StreamWriteAnsiString(s, f.DString);
    // Always written in the newest layout: a double currency and both value sets. LoadData needs
    // version 3 or later to read it.
    WriteF64(s, f.DCurrency);
    WriteF64(s, f.DDouble);
    WriteFlag(s, f.DBoolean);
    WriteF64(s, f.DDate);
    WriteI32(s, f.DInteger);
    WriteFlag(s, f.IsValid);
    StreamWriteAnsiString(s, f.EDString);
    WriteF64(s, f.EDCurrency);
    WriteF64(s, f.EDDouble);
    WriteFlag(s, f.EDBoolean);
    WriteF64(s, f.EDDate);
    WriteI32(s, f.EDInteger);
    WriteFlag(s, f.EIsValid);
  }
}

void OXNFormDef::LoadData(TStream& s, int version) {
  // Every field is reset with notification first, so fields absent from the block end up cleared.
  ClearData(false);
  int32_t count = ReadI32(s);
  CheckCount(s, count, MinEntrySize(version), "OXNFormDef.LoadData");
  OXNFormField scratch;
  for (int32_t i = 0; i < count; ++i) {
    std::string name = StreamReadAnsiString(s);
    OXNFormField* f = GetField(name);
    if (!f) {
      // Entries for unknown names are read into a scratch field, so the stream position stays
      // right for the next entry.
      ReadEntryValues(s, version, scratch);
      continue;
    }
    f->ShowString = false;
    ReadEntryValues(s, version, *f);
    // Changed runs once per loaded field, after both of its value sets are in.
    Changed(*f);
  }
}

// Reads past a data block with the same layout and count check as LoadData, without touching any
// field.
void OXNFormDef::SkipData(TStream& s, int version) {
  int32_t count = ReadI32(s);
  CheckCount(s, count, MinEntrySize(version), "OXNFormDef.LoadData");
  OXNFormField scratch;
  for (int32_t i = 0; i < count; ++i) {
    StreamReadAnsiString(s);
    ReadEntryValues(s, version, scratch);
  }
}

}  // namespace kv

namespace kv {

Variant FieldValueAsVariant(const OXNFormField& f, bool edit) {
  switch (f.FieldType) {
    case kFieldTypeInteger: return Variant(static_cast<int32_t>(edit ? f.EDInteger : f.DInteger));
    case kFieldTypeDouble: return Variant(edit ? f.EDDouble : f.DDouble);
    case kFieldTypeCurrency: return Variant(edit ? f.EDCurrency : f.DCurrency);
    // A date goes out as a plain double, not as a date variant.
    case kFieldTypeDate: return Variant(static_cast<double>(edit ? f.EDDate : f.DDate));
    case kFieldTypeBoolean: return Variant(static_cast<bool>(edit ? f.EDBoolean : f.DBoolean));
    case kFieldTypeString: return Variant::AnsiString(edit ? f.EDString : f.DString);
    default: return Variant();
  }
}

// Any library Exception from the conversion is rethrown as an OXNException with this operation's
// prefix, and the field keeps its value. An unknown field type breaks out of the try and throws
// the unsupported message.
void SetFieldValueAsVariant(OXNFormField& f, const Variant& v, bool edit) {
  const char* op = edit ? "OXNForm.SetEditDataAsVariant: " : "OXNForm.SetDataAsVariant: ";
  try {
    switch (f.FieldType) {
      case kFieldTypeInteger: (edit ? f.EDInteger : f.DInteger) = v.AsInteger(); return;
      case kFieldTypeDouble: (edit ? f.EDDouble : f.DDouble) = v.AsDouble(); return;
      case kFieldTypeCurrency: (edit ? f.EDCurrency : f.DCurrency) = v.AsDouble(); return;
      case kFieldTypeDate: (edit ? f.EDDate : f.DDate) = v.AsDouble(); return;
      case kFieldTypeBoolean: {
        // Scripts write True as -1, also as text.
        bool b = v.IsString() && Trim(v.AsString()) == "-1" ? true : v.AsBoolean();
        (edit ? f.EDBoolean : f.DBoolean) = b;
        return;
      }
      case kFieldTypeString: (edit ? f.EDString : f.DString) = VarToStr(v); return;
      default: break;
    }
  } catch (const Exception&) {
    throw OXNException(std::string(op) + (edit ? "conversion error." : "błąd konwersji."));
  }
  throw OXNException(std::string(op) + "unsupported field type.");
}


}  // namespace kv
