// The form catalogue: scanning the definitions, categories, global values and the making of filled forms.
#include "catalogue/FormReports.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/Crc32.h"
#include "core/Streams.h"
#include "core/Warnings.h"
#include "core/Text.h"
#include "definitions/FormDefinition.h"
#include "engine/OXNExcept.h"
#include "node/FormNode.h"
#include "nodesets/NodeSet.h"
#include "vx/VXLibBytes.h"
#include "vx/VXLibSystem.h"

namespace kv {

namespace {

// Compares the upper-cased extension, dot included, with ".OXR", so "PIT37.oxr" and "PIT37.Oxr"
// both match. A name with no extension yields an empty string and is rejected.
bool HasOxrExtension(const std::filesystem::path& path) {
  return UpperCaseAscii(path.extension().string()) == ".OXR";
}

}  // namespace

// The root category owns the whole tree. FRootObsoleteCategory and FRootCurrentCategory point into
// children that AddChild stores under the root, so they are borrowed and never freed on their own.
OXNFormReports::OXNFormReports()
    : FRootCategory(std::make_unique<TReportCategory>("ROOT", "Wszystkie formularze")) {
  FRootObsoleteCategory =
      &FRootCategory->AddChild(std::make_unique<TReportCategory>("ROOTOBS", "Wcześniejsze wersje"));
  FRootCurrentCategory = &FRootCategory->AddChild(std::make_unique<TReportCategory>("ROOTCUR", "Aktualne"));
}

OXNFormReports::~OXNFormReports() = default;

// ---- registry ----

OXNFormReportInfo& OXNFormReports::Add(std::string_view reportID, const OXNClass* nodeClass) {
  // Reuses an existing record of the same ReportID, so adding twice never appends a duplicate; the
  // scanned fields of an existing record are kept and only NodeClass is overwritten.
  std::shared_ptr<OXNFormReportInfo> info = Get(reportID);
  if (!info) {
    info = std::make_shared<OXNFormReportInfo>();
    info->ReportID = std::string(reportID);
    FReports.push_back(info);
  }
  info->NodeClass = nodeClass ? nodeClass : &OXNFormNode::StaticClass();
  return *info;
}

// A linear scan with exact comparison. The returned shared_ptr is a copy, so a caller holding it
// keeps the record alive even after Delete, Clear or a rescan removes it from FReports.
std::shared_ptr<OXNFormReportInfo> OXNFormReports::Get(std::string_view reportID) const {
  for (const auto& r : FReports)
    if (r->ReportID == reportID) return r;
  return nullptr;
}

// Removes every record with that ReportID from the registry only; filled forms that share a
// removed record keep their copy.
void OXNFormReports::Delete(std::string_view reportID) {
  std::erase_if(FReports, [&](const auto& r) { return r->ReportID == reportID; });
}

void OXNFormReports::Clear() { FReports.clear(); }

std::string OXNFormReports::FormsFolder() const {
  return FFormsFolder.empty() ? VXLib::ProgramFolder() + "forms" : FFormsFolder;
}

// The steps must run in this order: clear every DataFileFound, register the files, drop what was
// not found again, recompute IsCurrent over the survivors, then reload the donation data. Without
// the first step, stale records from an earlier scan would survive.
void OXNFormReports::ScanReports() {
  for (auto& r : FReports) r->DataFileFound = false;
  std::vector<std::string> files;
  std::error_code ec;
  // The error_code overloads make a missing or unreadable folder end the loop instead of throwing;
  // the scan goes on with the files collected so far, and with none, every record is dropped
  // below.
  for (std::filesystem::directory_iterator it(FormsFolder(), ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && HasOxrExtension(it->path())) files.push_back(it->path().string());
  // Sorting by full path fixes the registration order. This decides ties in RegisterFile: of
  // "a.oxr" and "b.oxr" with the same ReportID and the same modification date, "b.oxr" is
  // registered last and wins.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) RegisterFile(file);
  // The loop walks backwards so that erasing index i never shifts a record that is still to be
  // visited.
  for (size_t i = FReports.size(); i-- > 0;)
    if (!FReports[i]->DataFileFound) FReports.erase(FReports.begin() + static_cast<ptrdiff_t>(i));
  // A record is current unless another record of the same FamilyID has a strictly higher Version.
  // Equal versions are both current: with versions 1, 2 and 2 in one family, both 2s are current
  // and the 1 is not. The check is quadratic in the record count.
  for (auto& r : FReports) {
    r->IsCurrent = true;
    for (auto& other : FReports)
      if (other != r && other->FamilyID == r->FamilyID && other->Version > r->Version) r->IsCurrent = false;
  }
  LoadKRSInfo();
}

// Only Exception is caught. The file stream is closed at the end of the try block, before the
// registry is touched.
void OXNFormReports::RegisterFile(const std::string& fileName) {
  TReportFileHeader header;
  try {
    TFileStream file(fileName, TFileMode::fmOpenRead);
    header = ReadReportHeader(file);
  } catch (const Exception&) {
    return;  // unreadable or foreign: skipped silently
  }
  std::shared_ptr<OXNFormReportInfo> info = Get(header.ReportID);
  // A file is skipped only when this scan has already registered the ReportID from a strictly
  // newer file. An older record left from an earlier scan does not block it, because its
  // DataFileFound was cleared.
  if (info && info->DataFileFound && info->ModificationDate > header.ReportModifiedDate) return;
  // Add returns a reference and not the shared_ptr, so the record is fetched again. The nullptr
  // node class is applied only to a new record; an existing one keeps its NodeClass.
  if (!info) Add(header.ReportID, nullptr);
  info = Get(header.ReportID);
  info->DataFileFound = true;
  info->ReportCategoryStrings = SplitTextLines(header.ReportCategory);
  info->ReportOldCategoryStrings = SplitTextLines(header.ReportOldCategoryString);
  // The category pointers are rebuilt from the header's lines. A line that names no known category
  // falls back to the root, and a record filed under the root passes IsInCategory for every
  // category.
  info->ReportCategories.clear();
  for (const std::string& line : info->ReportCategoryStrings) {
    TReportCategory* c = GetCategory(line);
    if (!c) c = FRootCategory.get();
    c->SetUsed(true);
    info->ReportCategories.push_back(c);
  }
  info->Symbol = header.ReportSymbol;
  info->FileName = fileName;
  info->Version = header.ReportVersion;
  info->VersionString = header.ReportVersionString;
  info->CreationDate = header.ReportCreationDate;
  info->ModificationDate = header.ReportModifiedDate;
  info->Description = header.ReportDescription;
  info->FamilyID = header.FamilyID;
}

// Only clears the flag and only on current records, matched by bare file name. The next
// ScanReports recomputes IsCurrent from versions and undoes this.
void OXNFormReports::UpdateReportsObsoleteFlag(const IUpdateManifest* manifest) {
  if (!manifest) return;
  for (auto& r : FReports)
    if (r->IsCurrent && manifest->FileObsolete(std::filesystem::path(r->FileName).filename().string()))
      r->IsCurrent = false;
}

std::string OXNFormReports::DonationFile() const {
  return FDonationFile.empty() ? VXLib::ProgramFolder() + "p.bin" : FDonationFile;
}

// The donation file is plain text (docs/formats/p-bin.md); a file that cannot be read, is too long or whose
// checksum line does not match is reported as a warning and counts as missing.
void OXNFormReports::LoadKRSInfo() {
  // The presets are applied and the flags cleared first, so every early return below leaves the
  // preset organisation. A missing file returns silently; read and checksum failures are warned.
  FKRS = PresetKRS;
  FCelSzczegolowy = PresetCelSzczegolowy;
  FNazwaOPP.clear();
  FOPPZgoda = false;
  FOPPZmianaKRS = false;
  const std::string fileName = DonationFile();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec)) return;
  // The 64 KiB limit is checked before reading. The file_size overload without an error_code
  // throws on failure, and that exception is caught and warned like a read error.
  constexpr uintmax_t kMaxSize = 64 * 1024;
  std::string text;
  try {
    if (std::filesystem::file_size(fileName) > kMaxSize) throw Exception("the file is too long");
    TFileStream file(fileName, TFileMode::fmOpenRead);
    text.resize(static_cast<size_t>(file.Size()));
    file.ReadBuffer(text.data(), text.size());
  } catch (const std::exception& e) {
    Warning("OXNFormReports.LoadKRSInfo: " + fileName + ": " + e.what());
    return;
  }
  // ParseDonationFile returns nullopt only on a checksum mismatch. A file without a CRC32 line is
  // accepted as it is.
  std::optional<TOPPInfo> info = ParseDonationFile(text);
  if (!info) {
    Warning("OXNFormReports.LoadKRSInfo: " + fileName + ": wrong checksum or damaged file");
    return;
  }
  FNazwaOPP = info->NazwaOPP;
  FKRS = info->KRS;
  FCelSzczegolowy = info->CelSzczegolowy;
  FOPPZgoda = info->OPPZgoda;
  FOPPZmianaKRS = info->OPPZmianaKRS;
}

// Trailing CR and LF are trimmed only to locate the last line; the checksum covers the original
// bytes. For "KRS=1\nCRC32=ab12cd34\n", lastStart is 6 and the covered bytes are "KRS=1\n",
// newline included.
std::optional<TOPPInfo> ParseDonationFile(std::string_view text) {
  // The checksum line, when there is one, is the last line and covers every byte before it.
  std::string_view body = text;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
  const size_t lastStart = body.find_last_of('\n') == std::string_view::npos ? 0 : body.find_last_of('\n') + 1;
  std::string_view last = body.substr(lastStart);
  if (last.substr(0, 6) == "CRC32=") {
    const std::string_view covered = text.substr(0, lastStart);
    char expected[9];
    // "%08X" gives eight upper-case hex digits with zero padding; the stored digits are
    // upper-cased before comparing, so lower-case hex also matches.
    std::snprintf(expected, sizeof expected, "%08X", Crc32(covered.data(), covered.size()));
    if (UpperCaseAscii(std::string(last.substr(6))) != expected) return std::nullopt;
    body = covered;
  }
  TOPPInfo info;
  // A line is split at its first '=', so a value may itself contain '='. Keys are case-sensitive,
  // unknown keys and lines without '=' are ignored, and a repeated key keeps its last value. The
  // flags are true only for exactly "1".
  for (const std::string& line : SplitTextLines(body)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "NazwaOPP") info.NazwaOPP = value;
    else if (key == "KRS") info.KRS = value;
    else if (key == "CelSzczegolowy") info.CelSzczegolowy = value;
    else if (key == "OPPZgoda") info.OPPZgoda = value == "1";
    else if (key == "OPPZmianaKRS") info.OPPZmianaKRS = value == "1";
  }
  return info;
}

// ---- categories ----

TReportCategory* OXNFormReports::GetCategory(std::string_view category) const {
  return FRootCategory->GetChild(category, true);
}

// The root-filed check comes before the ROOTCUR/ROOTOBS filter, so a record filed under the root
// appears even under "ROOTOBS" while current. After that come a case-insensitive name match, then
// a line whose category has this category as an ancestor.
bool OXNFormReports::IsInCategory(const OXNFormReportInfo& info, const TReportCategory& category,
                                  std::string_view rootCategoryString) const {
  for (const TReportCategory* c : info.ReportCategories)
    if (c == FRootCategory.get()) return true;
  if (rootCategoryString == "ROOTCUR" && !info.IsCurrent) return false;
  if (rootCategoryString == "ROOTOBS" && info.IsCurrent) return false;
  const std::string name = AnsiUpperCase(category.Name());
  for (const std::string& line : info.ReportCategoryStrings)
    if (AnsiUpperCase(line) == name) return true;
  for (const std::string& line : info.ReportCategoryStrings)
    if (const TReportCategory* c = GetCategory(line); c && c->IsParent(&category)) return true;
  return false;
}

bool OXNFormReports::IsInCategory(std::string_view reportID, const TReportCategory& category,
                                  std::string_view rootCategoryString) const {
  std::shared_ptr<OXNFormReportInfo> info = Get(reportID);
  if (!info) throw TUnknownForm(UnknownFormText("OXNFormReports.IsInCategory", reportID));
  return IsInCategory(*info, category, rootCategoryString);
}

// The DataFileFound filter excludes records created by Add but never found by a scan. An empty
// search string skips the description test; otherwise it is a case-insensitive substring match.
std::vector<std::shared_ptr<OXNFormReportInfo>> OXNFormReports::GetReports(const TReportCategory& category,
                                                                           std::string_view rootCategoryString,
                                                                           std::string_view searchString) const {
  const std::string search = AnsiUpperCase(searchString);
  std::vector<std::shared_ptr<OXNFormReportInfo>> result;
  for (const auto& r : FReports) {
    if (!r->DataFileFound || !IsInCategory(*r, category, rootCategoryString)) continue;
    if (!search.empty() && AnsiUpperCase(r->Description).find(search) == std::string::npos) continue;
    result.push_back(r);
  }
  return result;
}

// ReportInfo is nullptr for an allowed appendix whose ReportID the catalogue does not know.
std::vector<TAppendixChoice> OXNFormReports::GetAppendixes(OXNFormReportData& report) const {
  std::vector<TAppendixChoice> result;
  for (const TAppendixInfo& a : report.Appendixes().AllowedNowAppendixes()) result.push_back({a, Get(a.ReportID)});
  return result;
}

// ---- filled forms ----

std::unique_ptr<OXNFormReportData> OXNFormReports::GetInstance(std::string_view reportID, std::string_view category,
                                                               TBaseDBTree* dbo, OXNFormReportData* ownerForm,
                                                               std::string_view appendixTag) {
  // The form holds the shared record, so the record outlives a later Delete or rescan. With no
  // category given, the first category line of the definition file just loaded is used, not the
  // record's strings from the scan.
  std::shared_ptr<OXNFormReportInfo> info = Get(reportID);
  if (!info) throw TUnknownForm(UnknownFormText("OXNFormReports.GetInstance", reportID));
  auto form = std::make_unique<OXNFormReportData>(this, ownerForm, std::string(appendixTag));
  form->SetReportInfo(info);
  form->DBOwner = dbo;
  form->LoadDefinitionFile(info->FileName);
  std::string cat(category);
  if (cat.empty()) {
    std::vector<std::string> lines = SplitTextLines(form->Definition().Header.ReportCategory);
    if (!lines.empty()) cat = lines.front();
  }
  form->InstanceCategory = OXNFormReportData::GetShortCategoryString(cat);
  return form;
}

// Checking first turns an unknown ReportID into nullptr instead of TUnknownForm. The appendix
// takes the owner's DBOwner and the owner as its owning form.
std::unique_ptr<OXNFormReportData> OXNFormReports::CreateAppendix(std::string_view reportID, std::string_view tag,
                                                                  OXNFormReportData& owner) {
  if (!Get(reportID)) return nullptr;
  return GetInstance(reportID, {}, owner.DBOwner, &owner, tag);
}

std::unique_ptr<OXNFormReportData> OXNFormReports::LoadReport(OXNFormNode& formNode, TNodeSet* nodeSet,
                                                              TBaseDBTree* dbo, bool readOnly,
                                                              const TPrepareReportCallback& prepare,
                                                              bool doNotReCalcReport) {
  // Both overloads end in OpenNode; here no set is handed over, so the caller keeps ownership of
  // nodeSet.
  return OpenNode(formNode, nodeSet, nullptr, dbo, readOnly, prepare, doNotReCalcReport);
}

std::unique_ptr<OXNFormReportData> OXNFormReports::LoadReport(OXNFormNode& formNode,
                                                              std::unique_ptr<TNodeSet> nodeSet, TBaseDBTree* dbo,
                                                              bool readOnly, const TPrepareReportCallback& prepare,
                                                              bool doNotReCalcReport) {
  // The raw pointer is taken before the move, so NodeBinding().LoadReport still receives the set
  // after the form owns it.
  TNodeSet* set = nodeSet.get();
  return OpenNode(formNode, set, std::move(nodeSet), dbo, readOnly, prepare, doNotReCalcReport);
}

std::unique_ptr<OXNFormReportData> OXNFormReports::OpenNode(OXNFormNode& formNode, TNodeSet* nodeSet,
                                                            std::unique_ptr<TNodeSet> ownedNodeSet, TBaseDBTree* dbo,
                                                            bool readOnly, const TPrepareReportCallback& prepare,
                                                            bool doNotReCalcReport) {
  // Checked here so that an unknown ReportID raises with "OXNFormReports.LoadReport" and not
  // GetInstance's text.
  if (!Get(formNode.FReportID)) throw TUnknownForm(UnknownFormText("OXNFormReports.LoadReport", formNode.FReportID));
  std::unique_ptr<OXNFormReportData> form = GetInstance(formNode.FReportID, {}, dbo);
  // The set is attached before prepare and loading. A handed-over set then goes down with the form
  // if either throws.
  if (ownedNodeSet)
    form->NodeBinding().SetOwnedNodeSet(std::move(ownedNodeSet));
  else
    form->NodeBinding().SetNodeSet(nodeSet);
  if (prepare) prepare(*form);
  // Assigned after the callback, so the readOnly argument wins over anything prepare set.
  form->NodeBinding().ReadOnly = readOnly;
  form->NodeBinding().LoadReport(formNode, nodeSet, doNotReCalcReport);
  return form;
}

std::unique_ptr<OXNFormReportData> OXNFormReports::LoadReport(TStream& stream, TBaseDBTree* dbo) {
  // Only the magic and the ReportID are read, to pick the definition. The position is then
  // restored so that the form reads the whole record, header included.
  const int64_t start = stream.Position();
  char magic[4] = {};
  if (stream.Read(magic, 4) != 4 || std::string_view(magic, 4) != "OXRD") throw Exception("Nieprawidłowy nagłówek.");
  const std::string reportID = VXLib::StreamReadAnsiString(stream);
  std::unique_ptr<OXNFormReportData> form = GetInstance(reportID, {}, dbo);
  stream.SetPosition(start);
  form->LoadReport(stream, false);
  return form;
}

std::unique_ptr<OXNFormReportData> OXNFormReports::LoadReport(const std::string& fileName, TBaseDBTree* dbo) {
  // The whole file is read into memory and parsed from position 0.
  TMemoryStream m;
  m.LoadFromFile(fileName);
  return LoadReport(m, dbo);
}

// ---- global values ----

OXNStoredValue& OXNFormReports::AddGlobalValue(std::string_view name) {
  // Not deduplicated: GetGlobalValue returns the first match, so a later value with the same name
  // stays hidden until the first one is deleted.
  auto v = NewStoredValue(name, true);
  FGlobalValues.push_back(std::move(v));
  return *FGlobalValues.back();
}

OXNStoredValue* OXNFormReports::GetGlobalValue(std::string_view name) const {
  const std::string upper = AnsiUpperCase(name);
  for (const auto& v : FGlobalValues)
    if (v->NameUpper == upper) return v.get();
  return nullptr;
}

OXNStoredValue* OXNFormReports::GetGlobalValue(int index) const {
  if (index < 0 || index >= GetGlobalValueCount()) return nullptr;
  return FGlobalValues[static_cast<size_t>(index)].get();
}

// Deletes only the first case-insensitive match, through the index overload.
void OXNFormReports::DeleteGlobalValue(std::string_view name) {
  const std::string upper = AnsiUpperCase(name);
  for (size_t i = 0; i < FGlobalValues.size(); ++i)
    if (FGlobalValues[i]->NameUpper == upper) return DeleteGlobalValue(static_cast<int>(i));
}

void OXNFormReports::DeleteGlobalValue(int index) {
  if (index >= 0 && index < GetGlobalValueCount()) FGlobalValues.erase(FGlobalValues.begin() + index);
}

namespace {

// Get-or-create, so even the typed getters add a missing value, typed by its name prefix.
// GetGlobalValueInteger("ABC") creates an entry of type 0 and still returns its integer member.
OXNStoredValue& Need(OXNFormReports& c, std::string_view name) {
  OXNStoredValue* v = c.GetGlobalValue(name);
  return v ? *v : c.AddGlobalValue(name);
}

}  // namespace

std::string OXNFormReports::GetGlobalValueString(std::string_view n) { return Need(*this, n).DString; }
int32_t OXNFormReports::GetGlobalValueInteger(std::string_view n) { return Need(*this, n).DInteger; }
double OXNFormReports::GetGlobalValueDouble(std::string_view n) { return Need(*this, n).DDouble; }
bool OXNFormReports::GetGlobalValueBoolean(std::string_view n) { return Need(*this, n).DBoolean; }
TDateTime OXNFormReports::GetGlobalValueDate(std::string_view n) { return Need(*this, n).DDate; }
double OXNFormReports::GetGlobalValueCurrency(std::string_view n) { return Need(*this, n).DCurrency; }
void OXNFormReports::SetGlobalValueString(std::string_view n, std::string_view v) { Need(*this, n).DString = v; }
void OXNFormReports::SetGlobalValueInteger(std::string_view n, int32_t v) { Need(*this, n).DInteger = v; }
void OXNFormReports::SetGlobalValueDouble(std::string_view n, double v) { Need(*this, n).DDouble = v; }
void OXNFormReports::SetGlobalValueBoolean(std::string_view n, bool v) { Need(*this, n).DBoolean = v; }
void OXNFormReports::SetGlobalValueDate(std::string_view n, TDateTime v) { Need(*this, n).DDate = v; }
void OXNFormReports::SetGlobalValueCurrency(std::string_view n, double v) { Need(*this, n).DCurrency = v; }

Variant OXNFormReports::GetGlobalValueAsVariant(std::string_view name) {
  // The value created by Need stays in the list even when the type-0 check below throws.
  const OXNStoredValue& v = Need(*this, name);
  if (v.FieldType == kFieldTypeNone) throw OXNException("OXNFormReportData.SetGlobalValue: zmienna nie zainicjowana.");
  return StoredValueAsVariant(v);
}

void OXNFormReports::SetGlobalValueAsVariant(std::string_view name, const Variant& value) {
  // A failed conversion throws after Need may already have added the value.
  if (!SetStoredValueFromVariant(Need(*this, name), value))
    throw OXNException("OXNFormReportData.SetStoredValueAsVariant: błąd konwersji.");
}

namespace {
OXNFormReports* gFormReports = nullptr;
// Returns the catalogue installed before, so the caller can put it back.
OXNFormReports* ExchangeFormReports(OXNFormReports* catalogue) noexcept {
  return std::exchange(gFormReports, catalogue);
}
}  // namespace

TScopedInstall<OXNFormReports*> InstallFormReports(OXNFormReports* catalogue) {
  return TScopedInstall<OXNFormReports*>(&ExchangeFormReports, catalogue);
}
// Returns nullptr while no catalogue is installed.
OXNFormReports* FormReports() { return gFormReports; }

}  // namespace kv
