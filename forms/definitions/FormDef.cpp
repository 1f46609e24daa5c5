// The page of a form definition: its record in the ".oxr" body, field look-up and the page image.
#include "definitions/FormDef.h"

#include <optional>

#include "engine/OXNExcept.h"

#include "core/Formats.h"
#include "core/Text.h"
#include "definitions/OxrIO.h"
#include "vx/VXLibBytes.h"

namespace kv {

using namespace OxrIO;
using VXLib::StreamReadAnsiString;
using VXLib::StreamWriteAnsiString;

namespace {

std::string ReadStr(TStream& s) { return StreamReadAnsiString(s); }
void WriteStr(TStream& s, std::string_view v) { StreamWriteAnsiString(s, v); }

}  // namespace

std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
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

void ParseOptionList(OXNFormField& f) {
  f.ListStrings.clear();
  f.ListIDs.clear();
  f.ListDescs.clear();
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
      f.ListDescs.push_back(rest.substr(p2 + 1));
    }
    line = shown;
  }
}

OXNFormDef::OXNFormDef(IFormPageOwner* report) : FReport(report) { Initialize(); }

OXNFormDef::~OXNFormDef() = default;

OXNFormField& OXNFormDef::AddField() {
  FFields.push_back(std::make_unique<OXNFormField>());
  return *FFields.back();
}

OXNFormField& OXNFormDef::GetField(int index) { return *FFields.at(static_cast<size_t>(index)); }
const OXNFormField& OXNFormDef::GetField(int index) const { return *FFields.at(static_cast<size_t>(index)); }

OXNFormField* OXNFormDef::GetField(std::string_view name) {
  std::string upper = AnsiUpperCase(name);
  int32_t len = static_cast<int32_t>(upper.size());
  for (auto& f : FFields) {
    if (f->NameLen != len) continue;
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

void OXNFormDef::Clear() {
  FFields.clear();
  FFormImage.clear();
  FFormImageLoaded = false;
}

void OXNFormDef::LoadDefinition(TStream& s, int format) {
  Clear();
  Orientation = static_cast<TGmOrientation>(ReadU8(s));
  ShowHeader = ReadFlag(s);
  ShowFooter = ReadFlag(s);
  CurrentScale = ReadF80(s);
  Scale = ReadF64(s);
  FitToPage = ReadFlag(s);
  LeftMargin = ReadI32(s);
  TopMargin = ReadI32(s);
  RightMargin = ReadI32(s);
  BottomMargin = ReadI32(s);
  Alignment = static_cast<TAlignment>(ReadU8(s));
  VAlignment = static_cast<TGmVertAlignment>(ReadU8(s));
  SourcePageNumber = format >= 16 ? ReadI32(s) : 0;
  Code = ReadStr(s);
  int32_t count = ReadI32(s);
  CheckCount(s, count, MinFieldRecordSize(), "OXNFormDef.LoadDefinition");
  FFields.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) ReadField(s, format, AddField());
  FFormImageLoaded = false;
  ClearData(true);
}

void OXNFormDef::ReadField(TStream& s, int format, OXNFormField& f) {
  f.Name = ReadStr(s);
  f.NameUpper = AnsiUpperCase(f.Name);
  f.NameLen = static_cast<int32_t>(f.NameUpper.size());
  // A design scale of 0 would make every coordinate infinite; such a page keeps its coordinates as stored.
  long double scale = CurrentScale != 0 ? CurrentScale : 1;
  f.Top = ReadF80(s) / scale;
  f.Left = ReadF80(s) / scale;
  f.Bottom = ReadF80(s) / scale;
  f.Right = ReadF80(s) / scale;
  f.XMLName = ReadStr(s);
  f.XMLNameUpper = AnsiUpperCase(f.XMLName);
  f.XMLNameLen = static_cast<int32_t>(f.XMLNameUpper.size());
  f.FieldType = ReadU8(s);
  f.Alignment = static_cast<TAlignment>(ReadU8(s));
  f.VAlignment = static_cast<TGmVertAlignment>(ReadU8(s));
  f.ReadOnly = ReadFlag(s);
  f.TabStop = ReadFlag(s);
  f.Static = ReadFlag(s);
  f.ACSet = ReadStr(s);
  f.Multiline = ReadFlag(s);
  f.WordWrap = ReadFlag(s);
  f.LinesCount = ReadU16(s);
  f.FontAutoSizing = ReadFlag(s);
  f.AutoHeight = ReadFlag(s);
  f.Index = ReadI32(s);
  f.AutoHeightAlignment = static_cast<TGmVertAlignment>(ReadU8(s));
  f.MaxLength = ReadI32(s);
  f.Mask = ReadStr(s);
  f.Hint = ReadStr(s);
  f.ShowHint = ReadFlag(s);
  f.HelpContext = ReadI32(s);
  f.HelpKeyword = ReadStr(s);
  f.HelpType = static_cast<THelpType>(ReadU8(s));
  f.HelpTopic = ReadStr(s);
  f.HelpAnchor = ReadStr(s);
  f.DrawFormat = ReadStr(s);
  f.DateFormat = format >= 19 ? ReadStr(s) : std::string();
  f.Precision = ReadI16(s);
  f.EmptyIfZero = ReadFlag(s);
  f.ShowZeroIfTyped = format >= 32 ? ReadFlag(s) : false;
  f.Stored = ReadFlag(s);
  f.Evaluator = ReadFlag(s);
  f.Calculated = ReadFlag(s);
  f.Code = ReadStr(s);
  f.EvalTrunc = ReadFlag(s);
  f.DBSourceProp = ReadStr(s);
  f.DBSourceClass = ReadStr(s);
  f.CheckGroupID = ReadU16(s);
  f.CheckLinkID = ReadU16(s);
  f.CheckedByDefault = ReadFlag(s);
  f.ForceCheckInGroup = ReadFlag(s);
  f.CrossOut = ReadFlag(s);
  f.DoNotRepaintBackground = format >= 18 ? ReadFlag(s) : false;
  f.ContextDate = static_cast<TFormsContextDate>(ReadU8(s));
  f.PickUp = ReadFlag(s);
  f.DropDownList = ReadFlag(s);
  f.List = ReadStr(s);
  ParseOptionList(f);
  f.IsSpinEdit = ReadFlag(s);
  f.MinValue = ReadI32(s);
  f.MaxValue = ReadI32(s);
  f.DefaultValue = ReadI32(s);
  f.HasButton = ReadFlag(s);
  f.LookupFormClass = ReadStr(s);
  if (format >= 14) {
    f.ExpandSpaces = ReadFlag(s);
    f.CharWidth = ReadI32(s);
    f.FontUseReport = ReadFlag(s);
    f.FontName = ReadStr(s);
    f.FontSize = ReadI32(s);
    f.FontBold = ReadFlag(s);
    f.FontItalic = ReadFlag(s);
    f.FontUnderlined = ReadFlag(s);
  } else {
    f.FontUseReport = true;
  }
  if (format >= 15) {
    f.LabelText = ReadStr(s);
    f.LabelPosition = static_cast<TFormsLabelPosition>(ReadU8(s));
    f.IsLabel = ReadFlag(s);
    f.Caption = ReadStr(s);
    f.Border = static_cast<TFormsLineStyle>(ReadU8(s));
    f.Underline = static_cast<TFormsLineStyle>(ReadU8(s));
    f.SourceFieldName = ReadStr(s);
  }
  if (format >= 26) {
    f.Transparent = ReadFlag(s);
    f.SplitWidth = ReadI32(s);
    f.CharOffsets = ReadStr(s);
  }
  f.SpaceWidthPercent = 100;
  if (format >= 27) {
    f.ReplaceCharsToSpace = ReadStr(s);
    f.RemoveChars = ReadStr(s);
    f.SpaceWidthPercent = ReadI32(s);
  }
  f.SeparateThousands = true;
  if (format >= 29) {
    f.SeparateThousands = ReadFlag(s);
    f.MasterField = ReadStr(s);
  }
  if (format >= 30) {
    f.Prefix = ReadStr(s);
    f.Suffix = ReadStr(s);
  }
  if (format >= 34) f.OwnedSource = ReadStr(s);
  if (format >= 35) f.StaticInAppendix = ReadFlag(s);
  if (format >= 36) f.ForceOwnedCalc = ReadFlag(s);
  if (format >= 37) f.PrevAppendixSource = ReadStr(s);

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
  f.IsPageLinked = false;
  f.SlaveFieldsCount = 0;
  f.Visible = true;
  f.Obj = nullptr;
  f.Form = this;
}

void OXNFormDef::SaveDefinition(TStream& s, int format) const {
  WriteU8(s, static_cast<uint8_t>(Orientation));
  WriteFlag(s, ShowHeader);
  WriteFlag(s, ShowFooter);
  WriteF80(s, CurrentScale);
  WriteF64(s, Scale);
  WriteFlag(s, FitToPage);
  WriteI32(s, LeftMargin);
  WriteI32(s, TopMargin);
  WriteI32(s, RightMargin);
  WriteI32(s, BottomMargin);
  WriteU8(s, static_cast<uint8_t>(Alignment));
  WriteU8(s, static_cast<uint8_t>(VAlignment));
  if (format >= 16) WriteI32(s, SourcePageNumber);
  WriteStr(s, Code);
  WriteI32(s, static_cast<int32_t>(FFields.size()));
  for (auto& f : FFields) WriteField(s, format, *f);
}

// The mirror of ReadField. Coordinates are written times the page's design scale, so that a page read
// back gives the same coordinates.
void OXNFormDef::WriteField(TStream& s, int format, const OXNFormField& f) const {
  long double scale = CurrentScale != 0 ? CurrentScale : 1;
  WriteStr(s, f.Name);
  WriteF80(s, f.Top * scale);
  WriteF80(s, f.Left * scale);
  WriteF80(s, f.Bottom * scale);
  WriteF80(s, f.Right * scale);
  WriteStr(s, f.XMLName);
  WriteU8(s, f.FieldType);
  WriteU8(s, static_cast<uint8_t>(f.Alignment));
  WriteU8(s, static_cast<uint8_t>(f.VAlignment));
  WriteFlag(s, f.ReadOnly);
  WriteFlag(s, f.TabStop);
  WriteFlag(s, f.Static);
  WriteStr(s, f.ACSet);
  WriteFlag(s, f.Multiline);
  WriteFlag(s, f.WordWrap);
  WriteU16(s, f.LinesCount);
  WriteFlag(s, f.FontAutoSizing);
  WriteFlag(s, f.AutoHeight);
  WriteI32(s, f.Index);
  WriteU8(s, static_cast<uint8_t>(f.AutoHeightAlignment));
  WriteI32(s, f.MaxLength);
  WriteStr(s, f.Mask);
  WriteStr(s, f.Hint);
  WriteFlag(s, f.ShowHint);
  WriteI32(s, f.HelpContext);
  WriteStr(s, f.HelpKeyword);
  WriteU8(s, static_cast<uint8_t>(f.HelpType));
  WriteStr(s, f.HelpTopic);
  WriteStr(s, f.HelpAnchor);
  WriteStr(s, f.DrawFormat);
  if (format >= 19) WriteStr(s, f.DateFormat);
  WriteI16(s, f.Precision);
  WriteFlag(s, f.EmptyIfZero);
  if (format >= 32) WriteFlag(s, f.ShowZeroIfTyped);
  WriteFlag(s, f.Stored);
  WriteFlag(s, f.Evaluator);
  WriteFlag(s, f.Calculated);
  WriteStr(s, f.Code);
  WriteFlag(s, f.EvalTrunc);
  WriteStr(s, f.DBSourceProp);
  WriteStr(s, f.DBSourceClass);
  WriteU16(s, f.CheckGroupID);
  WriteU16(s, f.CheckLinkID);
  WriteFlag(s, f.CheckedByDefault);
  WriteFlag(s, f.ForceCheckInGroup);
  WriteFlag(s, f.CrossOut);
  if (format >= 18) WriteFlag(s, f.DoNotRepaintBackground);
  WriteU8(s, static_cast<uint8_t>(f.ContextDate));
  WriteFlag(s, f.PickUp);
  WriteFlag(s, f.DropDownList);
  WriteStr(s, f.List);
  WriteFlag(s, f.IsSpinEdit);
  WriteI32(s, f.MinValue);
  WriteI32(s, f.MaxValue);
  WriteI32(s, f.DefaultValue);
  WriteFlag(s, f.HasButton);
  WriteStr(s, f.LookupFormClass);
  if (format >= 14) {
    WriteFlag(s, f.ExpandSpaces);
    WriteI32(s, f.CharWidth);
    WriteFlag(s, f.FontUseReport);
    WriteStr(s, f.FontName);
    WriteI32(s, f.FontSize);
    WriteFlag(s, f.FontBold);
    WriteFlag(s, f.FontItalic);
    WriteFlag(s, f.FontUnderlined);
  }
  if (format >= 15) {
    WriteStr(s, f.LabelText);
    WriteU8(s, static_cast<uint8_t>(f.LabelPosition));
    WriteFlag(s, f.IsLabel);
    WriteStr(s, f.Caption);
    WriteU8(s, static_cast<uint8_t>(f.Border));
    WriteU8(s, static_cast<uint8_t>(f.Underline));
    WriteStr(s, f.SourceFieldName);
  }
  if (format >= 26) {
    WriteFlag(s, f.Transparent);
    WriteI32(s, f.SplitWidth);
    WriteStr(s, f.CharOffsets);
  }
  if (format >= 27) {
    WriteStr(s, f.ReplaceCharsToSpace);
    WriteStr(s, f.RemoveChars);
    WriteI32(s, f.SpaceWidthPercent);
  }
  if (format >= 29) {
    WriteFlag(s, f.SeparateThousands);
    WriteStr(s, f.MasterField);
  }
  if (format >= 30) {
    WriteStr(s, f.Prefix);
    WriteStr(s, f.Suffix);
  }
  if (format >= 34) WriteStr(s, f.OwnedSource);
  if (format >= 35) WriteFlag(s, f.StaticInAppendix);
  if (format >= 36) WriteFlag(s, f.ForceOwnedCalc);
  if (format >= 37) WriteStr(s, f.PrevAppendixSource);
}

const std::vector<uint8_t>& OXNFormDef::FormImageBytes() {
  if (!FFormImageLoaded && FReport) FReport->DecompressPageImages(*this);
  return FFormImage;
}

void OXNFormDef::SetImageBytes(std::vector<uint8_t> bytes) {
  FFormImage = std::move(bytes);
  FFormImageLen = static_cast<int32_t>(FFormImage.size());
  FFormImageLoaded = true;
}

void OXNFormDef::LoadImage(TStream& s, int64_t length) {
  FFormImage.assign(static_cast<size_t>(length), 0);
  if (length > 0) s.ReadBuffer(FFormImage.data(), static_cast<size_t>(length));
  FBitmapLogicalX = FBitmapLogicalY = 0;
  if (IsBitmap()) {
    // The logical size keeps the bitmap's aspect ratio inside an A4 page (21000 x 29700).
    FBitmapLogicalX = 21000;
    FBitmapLogicalY = 29700;
    int32_t w = 0, h = 0;
    if (ReadImageSize(FFormImage.data() + 1, FFormImage.size() - 1, w, h) && w > 0 && h > 0) {
      double a = 21000.0 / w, b = 29700.0 / h;
      if (a > b)
        FBitmapLogicalX = 21000 * b / a;
      else
        FBitmapLogicalY = 29700 * a / b;
    }
  }
  FFormImageLoaded = true;
}

bool ReadImageSize(const uint8_t* d, size_t n, int32_t& width, int32_t& height) {
  auto be16 = [&](size_t i) { return (d[i] << 8) | d[i + 1]; };
  auto be32 = [&](size_t i) { return static_cast<int64_t>((uint32_t(d[i]) << 24) | (d[i + 1] << 16) | (d[i + 2] << 8) | d[i + 3]); };
  auto le32 = [&](size_t i) {
    uint32_t v = d[i] | (d[i + 1] << 8) | (d[i + 2] << 16) | (uint32_t(d[i + 3]) << 24);
    return static_cast<int32_t>(v);
  };
  if (n >= 26 && d[0] == 'B' && d[1] == 'M') {
    int32_t hdr = le32(14);
    if (hdr == 12) {
      width = d[18] | (d[19] << 8);
      height = d[20] | (d[21] << 8);
    } else {
      width = le32(18);
      height = le32(22);
      if (height < 0 && height != INT32_MIN) height = -height;  // top-down bitmap
    }
    return width > 0 && height > 0;
  }
  if (n >= 24 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G' && std::memcmp(d + 12, "IHDR", 4) == 0) {
    int64_t w = be32(16), h = be32(20);
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
  }
  if (n >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
    size_t i = 2;
    while (i + 4 <= n) {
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
    return f.Precision < 0 ? FloatToStr(v) : FloatToStrF(v, TFloatFormat::ffNumber, 15, f.Precision);
  };
  switch (f.FieldType) {
    case kFieldTypeInteger: return IntToStr(edit ? f.EDInteger : f.DInteger);
    case kFieldTypeDouble: return number(edit ? f.EDDouble : f.DDouble);
    case kFieldTypeBoolean: return (edit ? f.EDBoolean : f.DBoolean) ? "1" : "0";
    case kFieldTypeCurrency: return number(edit ? f.EDCurrency : f.DCurrency);
    case kFieldTypeDate: {
      TDateTime d = edit ? f.EDDate : f.DDate;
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
    case kFieldTypeBoolean: (edit ? f.EDBoolean : f.DBoolean) = text == "1" || text == "-1"; return;
    case kFieldTypeDate: {
      std::optional<TDateTime> d = TryStrToDate(text);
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
  for (auto& f : FFields) count += f->Stored ? 1 : 0;
  WriteI32(s, count);
  for (auto& p : FFields) {
    const OXNFormField& f = *p;
    if (!f.Stored) continue;
    StreamWriteAnsiString(s, f.Name);
    StreamWriteAnsiString(s, f.DString);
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
  ClearData(false);
  int32_t count = ReadI32(s);
  CheckCount(s, count, MinEntrySize(version), "OXNFormDef.LoadData");
  OXNFormField scratch;
  for (int32_t i = 0; i < count; ++i) {
    std::string name = StreamReadAnsiString(s);
    OXNFormField* f = GetField(name);
    if (!f) {
      ReadEntryValues(s, version, scratch);
      continue;
    }
    f->ShowString = false;
    ReadEntryValues(s, version, *f);
    Changed(*f);
  }
}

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
    case kFieldTypeDate: return Variant(static_cast<double>(edit ? f.EDDate : f.DDate));
    case kFieldTypeBoolean: return Variant(static_cast<bool>(edit ? f.EDBoolean : f.DBoolean));
    case kFieldTypeString: return Variant::AnsiString(edit ? f.EDString : f.DString);
    default: return Variant();
  }
}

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
