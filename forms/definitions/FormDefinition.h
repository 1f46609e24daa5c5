// OXNFormDefinition: a whole form definition (".oxr" file): the header, the body settings, the pages
// with their fields, the page images (decoded lazily from the compressed block) and the attached PDF.
// Reads and writes the file. The filled form holds one (OXNFormReportData::Definition) and is then the
// owner its pages report to; the catalogue reads the header alone (ReadReportHeader); the oxrtool converter
// builds definitions through SaveToStream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/DateUtils.h"
#include "core/Streams.h"
#include "core/ThreadSafety.h"
#include "definitions/FormDef.h"
#include "engine/VXLZMA.h"

namespace kv {

// The magic in front of every definition file.
inline constexpr char kOxrMagic[4] = {'O', 'X', 'R', ' '};
// The newest definition format this program reads (and the one it writes).
inline constexpr int kOxrFormatCurrent = 39;
inline constexpr const char* kBadReportHeaderText = "Nieprawidłowy nagłówek raportu.";

// Header of a definition file (what the catalogue lists).
struct TReportFileHeader {
  int Format = kOxrFormatCurrent;
  std::string ReportID;
  uint16_t ReportVersion = 0;
  std::string ReportVersionString;
  std::string ReportSymbol;
  bool ReportRequireDBNode = false;
  TDateTime ReportCreationDate = 0;
  TDateTime ReportModifiedDate = 0;
  std::string ReportDescription;
  std::string ReportCategory;           // lines: one category per line
  std::string ReportOldCategoryString;  // lines; the filled form's ReportInfoDocs
  std::string FamilyID;
};

// One allowed-appendix line: "ReportID;MaxCount;InstanceDesc;InstanceTag".
struct TAppendixInfo {
  std::string ReportID;
  int32_t MaxCount = -1;  // -1: no limit
  std::string InstanceDesc;
  std::string InstanceTag;
};

// Splits the allowed-appendix text into its lines.
std::vector<TAppendixInfo> ParseAllowedAppendixes(std::string_view text);

// Reads the magic and header items; raises OXNException "Nieprawidłowy nagłówek raportu." for a wrong
// magic and "... nowszym formacie ..." for a format this program does not know.
TReportFileHeader ReadReportHeader(TStream& stream);
void WriteReportHeader(TStream& stream, const TReportFileHeader& header);

class OXNFormDefinition : public IFormPageOwner {
 public:
  // A bare definition: its pages report to the definition itself.
  OXNFormDefinition();
  // A definition held by a filled form: its pages report to pageOwner, which hands the image decoding
  // (DecompressPageImages), the structure changes (PagesChanged) and ApplyFieldRules back to this
  // definition and hears DefinitionLoaded once a definition has been read.
  explicit OXNFormDefinition(IFormPageOwner& pageOwner);
  ~OXNFormDefinition() override;
  OXNFormDefinition(const OXNFormDefinition&) = delete;
  OXNFormDefinition& operator=(const OXNFormDefinition&) = delete;

  // Reads a whole definition from a stream positioned at the magic; the definition keeps the stream for
  // the lazy page images and frees it once the last image is decoded (or on destruction).
  void LoadDefinition(std::unique_ptr<TStream> stream) KV_EXCLUDES(FDecompressLock);
  void LoadDefinitionFile(const std::string& fileName) KV_EXCLUDES(FDecompressLock);
  // Writes the definition in the given format (the current one by default); every page's image must be
  // loaded. The writer's LZMA level is the program's default.
  void SaveToStream(TStream& stream, int format = kOxrFormatCurrent) KV_EXCLUDES(FDecompressLock);
  void SaveToFile(const std::string& fileName, int format = kOxrFormatCurrent) KV_EXCLUDES(FDecompressLock);

  // Empties the definition (header, settings, pages, images, PDF) and releases the data stream.
  void ClearDefinition() KV_EXCLUDES(FDecompressLock);

  OXNFormDef& AddPage();
  int PageCount() const { return static_cast<int>(FPages.size()); }
  OXNFormDef& GetPage(int index) { return *FPages.at(static_cast<size_t>(index)); }
  int PageIndex(const OXNFormDef& page) const;

  // Decodes every page image still encoded (the converter's dump and the writer use it).
  void DecompressAllPageImages() KV_EXCLUDES(FDecompressLock);
  // How many page images have been decoded from the data stream so far.
  int DecodedImageCount() const KV_EXCLUDES(FDecompressLock);
  bool HoldsDataStream() const KV_EXCLUDES(FDecompressLock);

  // IFormPageOwner: a bare definition has no values to report and is never an appendix.
  void FieldChanged(OXNFormField&) override {}
  bool IsAppendix() const override { return false; }
  bool OwnerHasField(std::string_view) const override { return false; }
  // Decodes the page images in page order up to upTo, under FDecompressLock: a render thread may ask for a
  // page's image (OXNFormDef::FormImageBytes) while the owning thread uses the form.
  void DecompressPageImages(const OXNFormDef& upTo) override KV_EXCLUDES(FDecompressLock);
  bool ApplyFieldRules() const override { return !RawRecords; }
  void PagesChanged() override { ++FStructureVersion; }
  // Moves on whenever a page or a field is added or dropped: what look-ups by name keep may be stale.
  uint64_t StructureVersion() const { return FStructureVersion; }

  // Set before reading to keep every record as stored: no field links resolved, no field made static
  // or unsaved by them (what the converter dumps).
  bool RawRecords = false;

  TReportFileHeader Header;
  // Body settings.
  bool BodyFlag1 = false, BodyFlag2 = false, BodyFlag3 = false;  // carried through, no meaning here
  // Pages are always drawn antialiased: the body's flag reads as True and is written as True, whatever a
  // definition stored or a caller sets.
  bool UseAntialiasing() const { return true; }
  void SetUseAntialiasing(bool) {}
  bool UsePostProcessing = false;
  bool TestVersion = false;
  bool AllowMonochromePrinting = true;
  std::string DynamicHelpFile;
  std::string AllowedAppendixesText;
  std::vector<TAppendixInfo> AllowedAppendixes;
  std::string Code;  // the form's script source
  std::string FontName;
  int32_t FontSize = 0;
  bool FontBold = false, FontItalic = false, FontUnderlined = false;
  std::vector<uint8_t> PdfDocument;  // empty: none
  bool LoadingDefinition() const { return FLoading; }  // a definition is being read
  bool PreRenderPages() const { return FPreRenderPages; }
  bool ScriptMentionsUpdateForm() const { return Code.find("UpdateForm") != std::string::npos; }
  bool PrintPaymentActionAvailable() const { return Code.find("GetPaymentInfo") != std::string::npos; }

 private:
  // Runs once after all pages are read: master/slave fields and page copies.
  void ResolveFieldLinks();
  void ReadBody(TStream& body, int format, int64_t imageBytes);
  void ReleaseDataStream() KV_REQUIRES(FDecompressLock);

  // What the pages report to: the definition itself, or the filled form holding it.
  IFormPageOwner& FPageOwner;
  // The pages are made and dropped by the owning thread only, never while an image is being decoded.
  std::vector<std::unique_ptr<OXNFormDef>> FPages;
  mutable TMutex FDecompressLock;
  // The open definition file and the reader of its LZMA block while page images are pending.
  std::unique_ptr<TStream> FDataStream KV_GUARDED_BY(FDecompressLock);
  std::unique_ptr<TLZMABlockReader> FBlockReader KV_GUARDED_BY(FDecompressLock);
  int FDecodedImages KV_GUARDED_BY(FDecompressLock) = 0;
  bool FLoading = false;
  bool FPreRenderPages = true;
  uint64_t FStructureVersion = 0;
};

}  // namespace kv
