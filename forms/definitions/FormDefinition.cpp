// Reading and writing whole form definitions (".oxr"): header, compressed body, lazy page images.
#include "definitions/FormDefinition.h"

#include <cstring>

#include "core/Formats.h"
#include "definitions/OxrIO.h"
#include "engine/OXNExcept.h"
#include "vx/VXLibBytes.h"

namespace kv {

using namespace OxrIO;
using VXLib::StreamReadAnsiString;
using VXLib::StreamWriteAnsiString;

namespace {

// Clears a flag on every way out of a scope.
struct TFlagGuard {
  bool& Flag;
  explicit TFlagGuard(bool& flag) : Flag(flag) { Flag = true; }
  ~TFlagGuard() { Flag = false; }
};

}  // namespace

std::vector<TAppendixInfo> ParseAllowedAppendixes(std::string_view text) {
  std::vector<TAppendixInfo> result;
  for (const std::string& line : SplitTextLines(text)) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() < 4) {
      size_t p = line.find(';', start);
      if (p == std::string::npos || parts.size() == 3) {
        // The fourth part ends at the next ";" too; whatever follows it is ignored.
        parts.push_back(line.substr(start, p == std::string::npos ? std::string::npos : p - start));
        break;
      }
      parts.push_back(line.substr(start, p - start));
      start = p + 1;
    }
    TAppendixInfo info;
    info.ReportID = parts[0];
    if (parts.size() > 1) {
      int64_t n = LenientStrToInt(parts[1]);
      info.MaxCount = static_cast<int32_t>(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n);
    }
    if (parts.size() > 2) info.InstanceDesc = parts[2];
    if (parts.size() > 3) info.InstanceTag = parts[3];
    result.push_back(std::move(info));
  }
  return result;
}

TReportFileHeader ReadReportHeader(TStream& s) {
  char magic[4] = {};
  if (s.Read(magic, 4) != 4 || std::memcmp(magic, kOxrMagic, 4) != 0) throw OXNException(kBadReportHeaderText);
  TReportFileHeader h;
  h.Format = ReadU16(s);
  if (h.Format > kOxrFormatCurrent)
    throw OXNException("Definicja formularza jest zapisana w nowszym formacie (" + std::to_string(h.Format) +
                       ") niż obsługiwany przez program (" + std::to_string(kOxrFormatCurrent) +
                       "). Zaktualizuj program.");
  h.ReportID = StreamReadAnsiString(s);
  h.ReportVersion = ReadU16(s);
  h.ReportVersionString = StreamReadAnsiString(s);
  h.ReportSymbol = StreamReadAnsiString(s);
  h.ReportRequireDBNode = ReadFlag(s);
  h.ReportCreationDate = ReadF64(s);
  h.ReportModifiedDate = ReadF64(s);
  h.ReportDescription = StreamReadAnsiString(s);
  h.ReportCategory = StreamReadAnsiString(s);
  h.ReportOldCategoryString = StreamReadAnsiString(s);
  h.FamilyID = StreamReadAnsiString(s);
  return h;
}

void WriteReportHeader(TStream& s, const TReportFileHeader& h) {
  s.WriteBuffer(kOxrMagic, 4);
  WriteU16(s, static_cast<uint16_t>(h.Format));
  StreamWriteAnsiString(s, h.ReportID);
  WriteU16(s, h.ReportVersion);
  StreamWriteAnsiString(s, h.ReportVersionString);
  StreamWriteAnsiString(s, h.ReportSymbol);
  WriteFlag(s, h.ReportRequireDBNode);
  WriteF64(s, h.ReportCreationDate);
  WriteF64(s, h.ReportModifiedDate);
  StreamWriteAnsiString(s, h.ReportDescription);
  StreamWriteAnsiString(s, h.ReportCategory);
  StreamWriteAnsiString(s, h.ReportOldCategoryString);
  StreamWriteAnsiString(s, h.FamilyID);
}

OXNFormDefinition::OXNFormDefinition() = default;

OXNFormDefinition::~OXNFormDefinition() = default;

void OXNFormDefinition::ClearDefinition() {
  ReleaseDataStream();
  FPages.clear();
  FDecodedImages = 0;
  Header = TReportFileHeader();
  BodyFlag1 = BodyFlag2 = BodyFlag3 = false;
  UseAntialiasing = true;
  UsePostProcessing = TestVersion = false;
  AllowMonochromePrinting = true;
  DynamicHelpFile.clear();
  AllowedAppendixesText.clear();
  AllowedAppendixes.clear();
  Code.clear();
  FontName.clear();
  FontSize = 0;
  FontBold = FontItalic = FontUnderlined = false;
  PdfDocument.clear();
  FPreRenderPages = true;
}

OXNFormDef& OXNFormDefinition::AddPage() {
  FPages.push_back(std::make_unique<OXNFormDef>(this));
  return *FPages.back();
}

int OXNFormDefinition::PageIndex(const OXNFormDef& page) const {
  for (size_t i = 0; i < FPages.size(); ++i)
    if (FPages[i].get() == &page) return static_cast<int>(i);
  return -1;
}

void OXNFormDefinition::LoadDefinitionFile(const std::string& fileName) {
  ClearDefinition();
  LoadDefinition(std::make_unique<TFileStream>(fileName, TFileMode::fmOpenRead));
}

void OXNFormDefinition::LoadDefinition(std::unique_ptr<TStream> stream) {
  TFlagGuard loading(FLoading);
  ClearDefinition();
  TStream& s = *stream;
  Header = ReadReportHeader(s);
  int32_t bodyLen = ReadI32(s);
  FDataStream = std::move(stream);
  FDecodedImages = 0;
  try {
    FBlockReader = std::make_unique<TLZMABlockReader>(s);
    if (bodyLen < 0 || static_cast<uint32_t>(bodyLen) > FBlockReader->PlainSize())
      throw OXNException(std::string("OXNFormDefinition.LoadDefinition: ") + kDamagedDefinitionText);
    TMemoryStream body;
    FBlockReader->ReadToStream(body, bodyLen);
    body.SetPosition(0);
    ReadBody(body, Header.Format, static_cast<int64_t>(FBlockReader->PlainSize()) - bodyLen);
  } catch (...) {
    ReleaseDataStream();
    FPages.clear();
    throw;
  }
  if (!RawRecords) ResolveFieldLinks();
  FPreRenderPages = true;
  for (size_t i = 1; i < FPages.size(); ++i)
    if (FPages[i]->Orientation != FPages[i - 1]->Orientation) FPreRenderPages = false;
  // A definition without image bytes needs its stream no more.
  if (FPages.empty()) ReleaseDataStream();
}

void OXNFormDefinition::ReadBody(TStream& b, int format, int64_t imageBytes) {
  BodyFlag1 = ReadFlag(b);
  BodyFlag2 = ReadFlag(b);
  BodyFlag3 = format >= 38 ? ReadFlag(b) : false;
  ReadFlag(b);  // the antialiasing byte: pages are always drawn antialiased
  UseAntialiasing = true;
  UsePostProcessing = format >= 25 ? ReadFlag(b) : false;
  TestVersion = format >= 25 ? ReadFlag(b) : false;
  AllowMonochromePrinting = format >= 28 ? ReadFlag(b) : true;
  DynamicHelpFile = format >= 30 ? StreamReadAnsiString(b) : std::string();
  AllowedAppendixesText = format >= 33 ? StreamReadAnsiString(b) : std::string();
  AllowedAppendixes = ParseAllowedAppendixes(AllowedAppendixesText);
  int32_t pageCount = ReadI32(b);
  Code = StreamReadAnsiString(b);
  FontName = StreamReadAnsiString(b);
  FontSize = ReadI32(b);
  FontBold = ReadFlag(b);
  FontItalic = ReadFlag(b);
  FontUnderlined = ReadFlag(b);
  // Every page record takes at least 42 bytes; its image length 4 more.
  CheckCount(b, pageCount, 46, "OXNFormDefinition.LoadDefinition");
  for (int32_t i = 0; i < pageCount; ++i) AddPage().LoadDefinition(b, format);
  int64_t total = 0;
  for (auto& page : FPages) {
    int32_t len = ReadI32(b);
    total += len;
    if (len < 0 || total > imageBytes)
      throw OXNException(std::string("OXNFormDefinition.LoadDefinition: ") + kDamagedDefinitionText);
    page->SetFormImageLen(len);
  }
  PdfDocument.clear();
  if (format >= 39) {
    int32_t pdfLen = ReadI32(b);
    CheckCount(b, pdfLen, 1, "OXNFormDefinition.LoadDefinition");
    PdfDocument.resize(static_cast<size_t>(pdfLen));
    if (pdfLen > 0) b.ReadBuffer(PdfDocument.data(), PdfDocument.size());
  }
}

void OXNFormDefinition::ResolveFieldLinks() {
  for (auto& page : FPages) {
    for (int i = 0; i < page->FieldCount(); ++i) {
      OXNFormField& f = page->GetField(i);
      if (f.MasterField.empty()) continue;
      if (OXNFormField* master = page->GetField(f.MasterField)) {
        ++master->SlaveFieldsCount;
        f.Static = true;
        f.Stored = false;
      }
    }
    int32_t src = page->SourcePageNumber;
    if (src == 0) continue;
    // A source page number outside the definition links nothing.
    OXNFormDef* source = src >= 1 && src <= PageCount() ? FPages[static_cast<size_t>(src - 1)].get() : nullptr;
    for (int i = 0; i < page->FieldCount(); ++i) {
      OXNFormField& f = page->GetField(i);
      OXNFormField* sf = source && source != page.get() ? source->GetField(f.Name) : nullptr;
      f.IsPageLinked = sf != nullptr;
      if (sf) {
        f.SourceFieldIndex = sf->Index;
        f.SourceFieldPageIndex = src - 1;
        f.Static = true;
        f.Stored = false;
      }
    }
  }
}

void OXNFormDefinition::DecompressPageImages(const OXNFormDef& upTo) {
  std::lock_guard<std::mutex> lock(FDecompressLock);
  int last = PageIndex(upTo);
  if (last < 0 || !FBlockReader) return;
  while (FDecodedImages <= last && FDecodedImages < PageCount()) {
    OXNFormDef& page = *FPages[static_cast<size_t>(FDecodedImages)];
    TMemoryStream bytes;
    if (page.FormImageLen() > 0) FBlockReader->ReadToStream(bytes, page.FormImageLen());
    bytes.SetPosition(0);
    page.LoadImage(bytes, page.FormImageLen());
    ++FDecodedImages;
  }
  if (FDecodedImages >= PageCount()) ReleaseDataStream();
}

void OXNFormDefinition::DecompressAllPageImages() {
  if (!FPages.empty()) DecompressPageImages(*FPages.back());
}

void OXNFormDefinition::ReleaseDataStream() {
  FBlockReader.reset();
  FDataStream.reset();
}

void OXNFormDefinition::SaveToStream(TStream& s, int format) {
  DecompressAllPageImages();
  TMemoryStream body;
  WriteFlag(body, BodyFlag1);
  WriteFlag(body, BodyFlag2);
  if (format >= 38) WriteFlag(body, BodyFlag3);
  WriteFlag(body, UseAntialiasing);
  if (format >= 25) {
    WriteFlag(body, UsePostProcessing);
    WriteFlag(body, TestVersion);
  }
  if (format >= 28) WriteFlag(body, AllowMonochromePrinting);
  if (format >= 30) StreamWriteAnsiString(body, DynamicHelpFile);
  if (format >= 33) StreamWriteAnsiString(body, AllowedAppendixesText);
  WriteI32(body, static_cast<int32_t>(FPages.size()));
  StreamWriteAnsiString(body, Code);
  StreamWriteAnsiString(body, FontName);
  WriteI32(body, FontSize);
  WriteFlag(body, FontBold);
  WriteFlag(body, FontItalic);
  WriteFlag(body, FontUnderlined);
  for (auto& page : FPages) page->SaveDefinition(body, format);
  for (auto& page : FPages) WriteI32(body, static_cast<int32_t>(page->FormImageBytes().size()));
  if (format >= 39) {
    WriteI32(body, static_cast<int32_t>(PdfDocument.size()));
    if (!PdfDocument.empty()) body.WriteBuffer(PdfDocument.data(), PdfDocument.size());
  }

  TReportFileHeader h = Header;
  h.Format = format;
  WriteReportHeader(s, h);
  WriteI32(s, static_cast<int32_t>(body.Size()));
  TLZMABlockWriter writer(s, kLZMADefaultLevel);
  writer.Write(body.Memory(), static_cast<size_t>(body.Size()));
  for (auto& page : FPages) {
    const std::vector<uint8_t>& img = page->FormImageBytes();
    if (!img.empty()) writer.Write(img.data(), img.size());
  }
  writer.Finish();
}

void OXNFormDefinition::SaveToFile(const std::string& fileName, int format) {
  TMemoryStream m;
  SaveToStream(m, format);
  m.SaveToFile(fileName);
}

}  // namespace kv
