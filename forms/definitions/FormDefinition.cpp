// Reading and writing whole form definitions (".oxr"): header, compressed body, lazy page images.
#include "definitions/FormDefinition.h"

#include <cstring>
#include <utility>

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
  // Sets the flag on construction and clears it in the destructor, so LoadDefinition's FLoading
  // stays true for its whole run, even when an exception leaves it.
  explicit TFlagGuard(bool& flag) : Flag(flag) { Flag = true; }
  ~TFlagGuard() { Flag = false; }
};

}  // namespace

// Each line is split at ";" into at most four parts: ID, count, description and tag. Missing parts
// keep the defaults, so a line "A;5" gives ReportID "A", MaxCount 5 and empty texts, and a line
// "A" keeps MaxCount -1.
std::vector<TAppendixInfo> ParseAllowedAppendixes(std::string_view text) {
  std::vector<TAppendixInfo> result;
  for (const std::string& line : SplitTextLines(text)) {
    std::vector<std::string> parts;
    size_t start = 0;
    // At least one part is always pushed before the loop breaks, so parts[0] below always exists,
    // even for an empty line.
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
      // The 64-bit result is clamped into int32 range, so "99999999999" gives INT32_MAX instead of
      // wrapping.
      info.MaxCount = static_cast<int32_t>(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n);
    }
    if (parts.size() > 2) info.InstanceDesc = parts[2];
    if (parts.size() > 3) info.InstanceTag = parts[3];
    result.push_back(std::move(info));
  }
  return result;
}

namespace {

// Header items 3 to 13, after the magic and the format number.
template <class IO, class Header>
void TransferHeader(IO& io, Header& h) {
  // The reader and the writer share this one list, so adding or moving an item here changes both
  // sides of the file layout at once.
  io.Str(h.ReportID);
  io.U16(h.ReportVersion);
  io.Str(h.ReportVersionString);
  io.Str(h.ReportSymbol);
  io.Flag(h.ReportRequireDBNode);
  io.F64(h.ReportCreationDate);
  io.F64(h.ReportModifiedDate);
  io.Str(h.ReportDescription);
  io.Str(h.ReportCategory);
  io.Str(h.ReportOldCategoryString);
  io.Str(h.FamilyID);
}

// Body items 1 to 16: the settings, with the page count among them.
template <class IO, class Definition>
void TransferBodySettings(IO& io, int format, Definition& d, int32_t& pageCount) {
  // Items behind a format gate are read only from files of at least that format. For older files
  // Absent sets the default, and the writer leaves the item out.
  io.Flag(d.BodyFlag1);
  io.Flag(d.BodyFlag2);
  if (format >= 38) io.Flag(d.BodyFlag3); else io.Absent(d.BodyFlag3, false);
  // Only this local copy is transferred. The value read is dropped because nothing stores it back,
  // and the writer always writes True.
  bool antialiasing = d.UseAntialiasing();  // a stored False is read and dropped; True is written
  io.Flag(antialiasing);
  if (format >= 25) {
    io.Flag(d.UsePostProcessing);
    io.Flag(d.TestVersion);
  } else {
    io.Absent(d.UsePostProcessing, false);
    io.Absent(d.TestVersion, false);
  }
  if (format >= 28) io.Flag(d.AllowMonochromePrinting); else io.Absent(d.AllowMonochromePrinting, true);
  if (format >= 30) io.Str(d.DynamicHelpFile); else io.Absent(d.DynamicHelpFile, std::string());
  if (format >= 33) io.Str(d.AllowedAppendixesText); else io.Absent(d.AllowedAppendixesText, std::string());
  // The count goes through a reference: reading fills it for ReadBody, and writing takes the
  // number of pages SaveToStream passes in.
  io.I32(pageCount);
  io.Str(d.Code);
  io.Str(d.FontName);
  io.I32(d.FontSize);
  io.Flag(d.FontBold);
  io.Flag(d.FontItalic);
  io.Flag(d.FontUnderlined);
}

// Body items 19 and 20, behind the image lengths: the attached PDF document.
template <class IO, class Definition>
void TransferPdf(IO& io, int format, Definition& d) {
  // Only format 39 and later store the PDF. A stored length the body cannot back raises the
  // damaged-definition error.
  if (format >= 39) io.Bytes(d.PdfDocument, "OXNFormDefinition.LoadDefinition");
  else io.Absent(d.PdfDocument, std::vector<uint8_t>());
}

}  // namespace

TReportFileHeader ReadReportHeader(TStream& s) {
  char magic[4] = {};
  // A short read and a wrong magic raise the same header error.
  if (s.Read(magic, 4) != 4 || std::memcmp(magic, kOxrMagic, 4) != 0) throw OXNException(kBadReportHeaderText);
  TReportFileHeader h;
  h.Format = ReadU16(s);
  // Newer formats are refused. Older ones are accepted, and the format gates in the transfer
  // routines cover what they lack.
  if (h.Format > kOxrFormatCurrent)
    throw OXNException("Definicja formularza jest zapisana w nowszym formacie (" + std::to_string(h.Format) +
                       ") niż obsługiwany przez program (" + std::to_string(kOxrFormatCurrent) +
                       "). Zaktualizuj program.");
  TOxrReader io(s);
  TransferHeader(io, h);
  return h;
}

void WriteReportHeader(TStream& s, const TReportFileHeader& h) {
  s.WriteBuffer(kOxrMagic, 4);
  WriteU16(s, static_cast<uint16_t>(h.Format));
  TOxrWriter io(s);
  TransferHeader(io, h);
}

// The pages of a bare definition report to the definition itself through FPageOwner.
OXNFormDefinition::OXNFormDefinition() : FPageOwner(*this) {}

OXNFormDefinition::OXNFormDefinition(IFormPageOwner& pageOwner) : FPageOwner(pageOwner) {}

OXNFormDefinition::~OXNFormDefinition() = default;

void OXNFormDefinition::ClearDefinition() {
  {
    // Only the stream and the decode counter need the lock. The pages are dropped after it because
    // only the owning thread makes or drops them.
    TMutexLock lock(FDecompressLock);
    ReleaseDataStream();
    FDecodedImages = 0;
  }
  FPages.clear();
  // Moving the version on tells holders of name look-ups that their pages are gone.
  ++FStructureVersion;
  Header = TReportFileHeader();
  BodyFlag1 = BodyFlag2 = BodyFlag3 = false;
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
  ++FStructureVersion;
  // Each new page reports to FPageOwner, not to the definition directly.
  FPages.push_back(std::make_unique<OXNFormDef>(&FPageOwner));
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
  // The body length counts plain, uncompressed bytes. The LZMA block holds the body first and then
  // every page image in page order.
  int32_t bodyLen = ReadI32(s);
  TMemoryStream body;
  int64_t imageBytes = 0;
  {
    TMutexLock lock(FDecompressLock);
    // The stream passes to FDataStream before the block reader is built over it. The reference s
    // stays valid because the object itself does not move.
    FDataStream = std::move(stream);
    FDecodedImages = 0;
    try {
      FBlockReader = std::make_unique<TLZMABlockReader>(s);
      // The body must fit in the plain data. With PlainSize 1000 and bodyLen 300, the 700 bytes
      // left are the page images.
      if (bodyLen < 0 || static_cast<uint32_t>(bodyLen) > FBlockReader->PlainSize())
        throw OXNException(std::string("OXNFormDefinition.LoadDefinition: ") + kDamagedDefinitionText);
      FBlockReader->ReadToStream(body, bodyLen);
      imageBytes = static_cast<int64_t>(FBlockReader->PlainSize()) - bodyLen;
    } catch (...) {
      // If the block cannot be opened, the stream is not kept.
      ReleaseDataStream();
      throw;
    }
  }
  try {
    body.SetPosition(0);
    ReadBody(body, Header.Format, imageBytes);
  } catch (...) {
    // If the body fails, the pages read so far are dropped and the stream is released, so no image
    // decoding is left pending.
    FPages.clear();
    TMutexLock lock(FDecompressLock);
    ReleaseDataStream();
    throw;
  }
  // Links need every page read first, because a page may name a later page as its source.
  if (!RawRecords) ResolveFieldLinks();
  FPreRenderPages = true;
  // Pre-rendering stays on only while every pair of neighbouring pages has the same orientation.
  // No pages or a single page keeps it on.
  for (size_t i = 1; i < FPages.size(); ++i)
    if (FPages[i]->Orientation != FPages[i - 1]->Orientation) FPreRenderPages = false;
  // A definition without image bytes needs its stream no more.
  if (FPages.empty()) {
    TMutexLock lock(FDecompressLock);
    ReleaseDataStream();
  }
  // The owner hears only of a load that succeeded.
  FPageOwner.DefinitionLoaded();
}

void OXNFormDefinition::ReadBody(TStream& b, int format, int64_t imageBytes) {
  TOxrReader io(b);
  int32_t pageCount = 0;
  TransferBodySettings(io, format, *this, pageCount);
  // The parsed list is rebuilt from the text on every read.
  AllowedAppendixes = ParseAllowedAppendixes(AllowedAppendixesText);
  // A page record takes at least 44 bytes, its image length 4 more.
  CheckCount(b, pageCount, 48, "OXNFormDefinition.LoadDefinition");
  for (int32_t i = 0; i < pageCount; ++i) AddPage().LoadDefinition(b, format);
  int64_t total = 0;
  for (auto& page : FPages) {
    // The lengths add up, so together they must fit the image bytes. With imageBytes 700, lengths
    // 400 and 400 reach a total of 800 and raise the error.
    int32_t len = ReadI32(b);
    total += len;
    if (len < 0 || total > imageBytes)
      throw OXNException(std::string("OXNFormDefinition.LoadDefinition: ") + kDamagedDefinitionText);
    page->SetFormImageLen(len);
  }
  TransferPdf(io, format, *this);
}

void OXNFormDefinition::ResolveFieldLinks() {
  for (auto& page : FPages) {
    for (int i = 0; i < page->FieldCount(); ++i) {
      OXNFormField& f = page->GetField(i);
      if (f.MasterField.empty()) continue;
      // A master is looked up by name on the same page only. A name that matches nothing leaves
      // the field as stored.
      if (OXNFormField* master = page->GetField(f.MasterField)) {
        ++master->SlaveFieldsCount;
        f.Static = true;
        f.Stored = false;
      }
    }
    int32_t src = page->SourcePageNumber;
    // Source page numbers count from 1, and 0 means the page copies no other page.
    if (src == 0) continue;
    // A source page number outside the definition links nothing.
    OXNFormDef* source = src >= 1 && src <= PageCount() ? FPages[static_cast<size_t>(src - 1)].get() : nullptr;
    for (int i = 0; i < page->FieldCount(); ++i) {
      OXNFormField& f = page->GetField(i);
      // A page naming itself as its source links no field.
      OXNFormField* sf = source && source != page.get() ? source->GetField(f.Name) : nullptr;
      // This is reset for every field, so a field with no same-named field on the source page is
      // unlinked.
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

// Images lie in page order in one block, so decoding page k reads every earlier image first.
// FDecodedImages records how far decoding has got. With upTo at index 2 and none decoded, pages 0,
// 1 and 2 are decoded.
void OXNFormDefinition::DecompressPageImages(const OXNFormDef& upTo) {
  TMutexLock lock(FDecompressLock);
  int last = PageIndex(upTo);
  // A page from another definition, or a stream already released, decodes nothing.
  if (last < 0 || !FBlockReader) return;
  while (FDecodedImages <= last && FDecodedImages < PageCount()) {
    OXNFormDef& page = *FPages[static_cast<size_t>(FDecodedImages)];
    TMemoryStream bytes;
    // An image length of 0 reads nothing, and the page gets an empty stream.
    if (page.FormImageLen() > 0) FBlockReader->ReadToStream(bytes, page.FormImageLen());
    bytes.SetPosition(0);
    page.LoadImage(bytes, page.FormImageLen());
    ++FDecodedImages;
  }
  // Once the last image is decoded, the file and reader are no longer needed.
  if (FDecodedImages >= PageCount()) ReleaseDataStream();
}

void OXNFormDefinition::DecompressAllPageImages() {
  if (!FPages.empty()) DecompressPageImages(*FPages.back());
}

int OXNFormDefinition::DecodedImageCount() const {
  TMutexLock lock(FDecompressLock);
  return FDecodedImages;
}

bool OXNFormDefinition::HoldsDataStream() const {
  TMutexLock lock(FDecompressLock);
  return FDataStream != nullptr;
}

void OXNFormDefinition::ReleaseDataStream() {
  // The reader was built over the stream, so it goes first.
  FBlockReader.reset();
  FDataStream.reset();
}

void OXNFormDefinition::SaveToStream(TStream& s, int format) {
  // Every image must be decoded before it can be written out again.
  DecompressAllPageImages();
  // The body is built in memory so that its length can be written in front of it.
  TMemoryStream body;
  TOxrWriter io(body);
  int32_t pageCount = static_cast<int32_t>(FPages.size());
  TransferBodySettings(io, format, std::as_const(*this), pageCount);
  for (auto& page : FPages) page->SaveDefinition(body, format);
  // The image lengths follow all page records, in the order ReadBody expects.
  for (auto& page : FPages) WriteI32(body, static_cast<int32_t>(page->FormImageBytes().size()));
  TransferPdf(io, format, std::as_const(*this));

  TReportFileHeader h = Header;
  h.Format = format;
  WriteReportHeader(s, h);
  // The uncompressed size is written here, which is what LoadDefinition checks against the
  // reader's PlainSize.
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
  // The whole file is built in memory first, so a failure while encoding leaves the named file
  // untouched.
  TMemoryStream m;
  SaveToStream(m, format);
  m.SaveToFile(fileName);
}

}  // namespace kv
