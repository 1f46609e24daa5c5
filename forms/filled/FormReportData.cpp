// The filled form: its life, the context objects, the validation messages, new forms and the filled-form
// stream.
#include "filled/FormReportData.h"

#include <cstdio>
#include <cstring>

#include "core/Clock.h"
#include "core/Formats.h"
#include "core/Text.h"
#include "definitions/OxrIO.h"
#include "engine/OXNExcept.h"
#include "vx/VXLibBytes.h"

namespace kv {

using namespace OxrIO;
using VXLib::StreamReadAnsiString;
using VXLib::StreamWriteAnsiString;

// Builds the TUnknownForm message: the operation, a fixed text, then the ReportID in quotes and a
// closing full stop. For example, operation "Load" and ID "X1" give "Load: …: \"X1\"." with the
// fixed text in between.
std::string UnknownFormText(const char* operation, std::string_view reportID) {
  return std::string(operation) +
         ": nieznany typ formularza - program nie może odszukać pliku definicji formularza: \"" +
         std::string(reportID) + "\".";
}

// This is the default for catalogues without global values. Every read raises, whatever the name,
// so a script never gets an empty variant by mistake.
Variant IFormCatalogue::GetGlobalValueAsVariant(std::string_view) {
  throw OXNException("OXNFormReportData.SetGlobalValue: zmienna nie zainicjowana.");
}

// The write is dropped, so a later read through the default getter still raises.
void IFormCatalogue::SetGlobalValueAsVariant(std::string_view, const Variant&) {}

// Every catalogue that does not override this shares one function-local default, built on the
// first call.
const TFormEnvironment& IFormCatalogue::Environment() const {
  static const TFormEnvironment environment;
  return environment;
}

std::string FormNameUpper(std::string_view name) {
  // The ICU mapping only for names that are not plain ASCII, which gives ASCII letters their plain upper
  // case anyway.
  if (!IsAscii(name)) return AnsiUpperCase(name);
  // On the ASCII path only the bytes 'a' to 'z' move, by 32. For example, "nip_1" becomes "NIP_1",
  // and digits and '_' stay as they are.
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return upper;
}

// The parts are built in the order they are declared, not the order of this list. FDefinition is
// declared first, so each part gets a form whose definition already exists. The invoice defaults
// match the ones CreateNewReport sets.
OXNFormReportData::OXNFormReportData(IFormCatalogue* catalogue, OXNFormReportData* ownerForm, std::string appendixTag)
    : AppendixTag(std::move(appendixTag)),
      FCatalogue(catalogue),
      FOwnerForm(ownerForm),
      FDefinition(*this),
      FFields(*this),
      FStoredValues(*this),
      FAppendixes(*this),
      FScripts(*this),
      FNodeBinding(*this) {
  FFakturaWaluta = "PLN";
  FFakturaKursWaluty = 1;
}

// The delegated constructor finishes before the throw. The destructor therefore runs during
// unwinding and tears down the parts it built.
OXNFormReportData::OXNFormReportData() : OXNFormReportData(nullptr, nullptr, std::string()) {
  throw OXNException("Wrong Creator");
}

// Teardown order: the node's lock, errors, the node set, appendices, the definition's pages, owned context objects,
// stored values.
OXNFormReportData::~OXNFormReportData() {
  FNodeBinding.ReleaseOnDestroy();
  FErrors.clear();
  FNodeBinding.SetNodeSet(nullptr);
  FAppendixes.ClearAppendixes();
  FDefinition.ClearDefinition();
  FContextObjects.Clear();
  FStoredValues.FreeStoredValues();
}

// Switching off keeps the copies already made. Switching on rebuilds a copy for every page, even
// when the flag was already set.
void OXNFormReportData::SetRenderMonochromeImages(bool value) {
  FRenderMonochromeImages = value;
  if (!value) return;
  for (int i = 0; i < FDefinition.PageCount(); ++i) FDefinition.GetPage(i).MakeMonochromeImage();
}

// The owner's Notifier recurses, so an appendix's appendix reaches the main form's notifier. The
// result may be nullptr.
IFormNotifier* OXNFormReportData::Notifier() const {
  if (FNotifier) return FNotifier;
  if (FOwnerForm) return FOwnerForm->Notifier();
  return Environment().Notifier;
}

// Forms made without a catalogue share one static default environment.
const TFormEnvironment& OXNFormReportData::Environment() const {
  static const TFormEnvironment none;
  return FCatalogue ? FCatalogue->Environment() : none;
}

// For example, "A\\B\\C" gives "A". With no backslash, find returns npos and substr keeps the
// whole text, and a leading backslash gives "".
std::string OXNFormReportData::GetShortCategoryString(std::string_view fullCategory) {
  return std::string(fullCategory.substr(0, fullCategory.find('\\')));
}

// The comparison is case-sensitive and the first matching line wins. For example, with the lines
// "A\\x" and "A\\y", asking for "A" gives "A\\x".
std::string OXNFormReportData::GetFullCategoryString(std::string_view shortCategory) const {
  for (const std::string& line : SplitTextLines(FDefinition.Header.ReportCategory))
    if (GetShortCategoryString(line) == shortCategory) return line;
  return std::string();
}

void OXNFormReportData::AddError(std::string desc, std::string fieldID, TFormErrorLevel level) {
  // Each message records the form that raised it. Duplicate messages are kept.
  FErrors.push_back(TFormError{std::move(desc), std::move(fieldID), level, this});
}

int OXNFormReportData::AllErrorCount() const {
  int n = ErrorCount();
  // Only a main form adds its appendices' counts, and it uses their ErrorCount, so their own
  // appendices are not counted. Empty appendix slots are skipped.
  if (!FOwnerForm)
    for (int i = 0; i < FAppendixes.AppendixCount(); ++i)
      if (const OXNFormReportData* a = FAppendixes.GetAppendix(i)) n += a->ErrorCount();
  return n;
}

void OXNFormReportData::AddContextObject(std::string_view name, TObject& obj) {
  // The check comes before any change. In the unique_ptr overload the parameter owns the object,
  // so unwinding frees it.
  if (FOwnerForm) throw OXNException("Nie można dodawać kontekstu do załącznika.");
  FContextObjects.Add(name, obj);
}

void OXNFormReportData::AddContextObject(std::string_view name, std::unique_ptr<TObject> obj) {
  if (FOwnerForm) throw OXNException("Nie można dodawać kontekstu do załącznika.");
  FContextObjects.Add(name, std::move(obj));
}

TObject* OXNFormReportData::GetContextObject(std::string_view name) const {
  // The call recurses, so every appendix reads the main form's objects.
  if (FOwnerForm) return FOwnerForm->GetContextObject(name);
  return FContextObjects.Get(name);
}

void OXNFormReportData::FreeContextObjects() { FContextObjects.Clear(); }

void OXNFormReportData::CreateNewReport() {
  // The invoice is reset before LoadSourceData runs, so the script and the calculation see zloty
  // at rate 1, unpaid.
  FFakturaZaplacone = false;
  FFakturaZaplaconeKwota = 0;
  FFakturaKursWaluty = 1;
  FFakturaWaluta = "PLN";
  FScripts.LoadSourceData();
  const TDateTime today = Today();
  FCreationDate = today;
  int y = 0, m = 0, d = 0;
  DecodeDate(today, y, m, d);
  // The period the form's own fields name once filled (a return for the tax year 2010 is dated 2010-12 the
  // day it is made); else, for an appendix, the period of its form; else today's month. A period field
  // holding no valid date leaves today's.
  TDateTime period = 0;
  try {
    period = FFields.GetContextDate();
  } catch (const EConvertError&) {
    period = 0;
  }
  if (period != 0) {
    DecodeDate(period, y, m, d);
  } else if (FOwnerForm && FOwnerForm->FYear != 0) {
    y = FOwnerForm->FYear;
    m = FOwnerForm->FMonth;
  }
  FYear = static_cast<uint16_t>(y);
  FMonth = static_cast<uint16_t>(m);
  char text[16];
  // For example, y=2010 and m=3 give "2010-03", which fits easily in 16 bytes. With the symbol "X"
  // the description becomes "X - 2010-03".
  std::snprintf(text, sizeof text, "%d-%.2d", y, m);
  FDescription = FDefinition.Header.ReportSymbol + " - " + text;
  Modified = true;
  NewReport = true;
}

bool OXNFormReportData::OwnerHasField(std::string_view name) const {
  return FOwnerForm && FOwnerForm->Fields().GetField(name) != nullptr;
}

void OXNFormReportData::SaveReport(TStream& stream, bool saveCategory, bool useCompression) {
  if (useCompression) {
    // The compressor writes into the caller's stream. Finish must run before z is destroyed so
    // that the last compressed data is flushed there.
    TZCompressionStream z(stream, 9);
    WriteReport(z, saveCategory);
    z.Finish();
  } else {
    WriteReport(stream, saveCategory);
  }
}

void OXNFormReportData::WriteReport(TStream& out, bool saveCategory) {
  // Only a main form starts with a magic. Indexing by kFormStreamVersion - 1 needs the table to
  // stay ordered by version, with the current entry last.
  if (!FOwnerForm) out.WriteBuffer(kFormStreamMagics[kFormStreamVersion - 1].Bytes, 4);
  StreamWriteAnsiString(out, ReportID());
  // An appendix writes its tag and description in place of the magic. It writes no appendix or
  // stored-value block, because its owner writes those once.
  if (FOwnerForm) {
    StreamWriteAnsiString(out, AppendixTag);
    StreamWriteAnsiString(out, AppendixDesc);
  }
  StreamWriteAnsiString(out, FDescription);
  WriteF64(out, FCreationDate);
  WriteU16(out, FYear);
  WriteU16(out, FMonth);
  if (saveCategory) StreamWriteAnsiString(out, InstanceCategory);
  WriteI32(out, FDefinition.PageCount());
  for (int p = 0; p < FDefinition.PageCount(); ++p) FDefinition.GetPage(p).SaveData(out);
  if (!FOwnerForm) {
    FAppendixes.Write(out);
    FStoredValues.Save(out);
  }
  // Every write clears the form's own flag, including writes to a stream that is not a file.
  Modified = false;
}

bool OXNFormReportData::IsModified() const {
  if (Modified) return true;
  for (int i = 0; i < FAppendixes.AppendixCount(); ++i)
    if (const OXNFormReportData* a = FAppendixes.GetAppendix(i); a && a->IsModified()) return true;
  return false;
}

void OXNFormReportData::LoadReport(TStream& stream, bool readCategory, bool doNotReCalcReport) {
  char magic[4] = {};
  int version = 0;
  // Read may return fewer than 4 bytes. A short or unknown header leaves version at 0, and the
  // form is not touched before the throw.
  if (stream.Read(magic, 4) == 4)
    for (const TFormStreamMagic& m : kFormStreamMagics)
      if (std::memcmp(magic, m.Bytes, 4) == 0) version = m.Version;
  if (version == 0) throw TInvalidFormFile(kInvalidFormFileText);
  std::string id = StreamReadAnsiString(stream);
  ReadReport(stream, readCategory, version, id, doNotReCalcReport);
  if (!doNotReCalcReport) Calculate();
}

void OXNFormReportData::ReadReport(TStream& in, bool readCategory, int version, const std::string& reportID,
                                   bool doNotReCalcReport) {
  // The identity is checked before anything of the form changes.
  if (reportID != ReportID()) throw TInvalidFormData(kInvalidFormDataText);
  // The destructor runs on a normal return and on an exception. Even a failed read therefore never
  // leaves FLoading set, and a loaded form ends unmodified and not new.
  struct TReset {
    OXNFormReportData& F;
    ~TReset() {
      F.FLoading = false;
      F.Modified = false;
      F.NewReport = false;
    }
  } reset{*this};
  FLoading = true;
  // The stream carries the appendices, so the old ones go first. An appendix skips this.
  if (!FOwnerForm) FAppendixes.ClearAppendixes();
  FDescription = StreamReadAnsiString(in);
  FCreationDate = ReadF64(in);
  FYear = ReadU16(in);
  FMonth = ReadU16(in);
  if (readCategory) InstanceCategory = StreamReadAnsiString(in);
  ReadPages(in, version);
  // An appendix's block ends after its pages. Streams older than version 4 have no appendix block,
  // and streams older than 6 have no stored values, so those keep their previous contents.
  if (FOwnerForm) return;
  if (version >= 4) FAppendixes.Read(in, version, doNotReCalcReport);
  if (version >= 6) FStoredValues.Load(in);
}

void OXNFormReportData::ReadPages(TStream& in, int version) {
  int32_t count = ReadI32(in);
  CheckCount(in, count, 4, "OXNFormReportData.LoadReport");
  // For example, a stream with 5 pages and a definition with 3 loads pages 0 to 2 and skips 3 and
  // 4. A stream with fewer pages leaves the later pages as they were.
  for (int32_t p = 0; p < count; ++p) {
    // Blocks of pages the definition does not have are read and dropped, so the rest stays in step.
    if (p < FDefinition.PageCount())
      FDefinition.GetPage(p).LoadData(in, version);
    else
      OXNFormDef::SkipData(in, version);
  }
}

void OXNFormReportData::SaveReportFile(const std::string& fileName, bool doNotResetModified, bool useCompression) {
  // The save always includes the category. An exception skips both the restore and FileName,
  // leaving them as before.
  bool wasModified = Modified;
  TMemoryStream m;
  SaveReport(m, true, useCompression);
  m.SaveToFile(fileName);
  if (doNotResetModified) Modified = wasModified;
  FileName = fileName;
}

void OXNFormReportData::LoadReportFile(const std::string& fileName, bool forceModified, bool preventNewReport,
                                       bool useCompression) {
  // This is captured before the load, because ReadReport always clears NewReport.
  bool wasNew = NewReport;
  TMemoryStream m;
  if (useCompression) {
    TFileStream file(fileName, TFileMode::fmOpenRead);
    TZDecompressionStream z(file);
    uint8_t buf[65536];
    // The whole file is decompressed into memory in 64 KiB chunks, so LoadReport reads a plain
    // stream from position 0.
    for (size_t n; (n = z.Read(buf, sizeof buf)) > 0;) m.WriteBuffer(buf, n);
    m.SetPosition(0);
  } else {
    m.LoadFromFile(fileName);
  }
  LoadReport(m, true);
  if (forceModified) Modified = true;
  if (preventNewReport) NewReport = wasNew;
  FileName = fileName;
}

std::string ShownStatusOpis(std::string_view statusOpis) {
  // No text of that many characters can be shorter in bytes.
  if (statusOpis.size() <= kShownStatusOpisChars) return std::string(statusOpis);
  const std::size_t length = Utf8Length(statusOpis);
  if (length <= kShownStatusOpisChars) return std::string(statusOpis);
  // The note first: the box shows a few lines, and the user sees at once that more was said.
  return "(Opis skrócony: pokazano pierwsze " + FormatFloat("#,##0", static_cast<double>(kShownStatusOpisChars)) +
         " z " + FormatFloat("#,##0", static_cast<double>(length)) +
         " znaków; cały opis jest zapisany w dokumencie.)\n" + Utf8Copy(statusOpis, 0, kShownStatusOpisChars) + "…";
}

}  // namespace kv
