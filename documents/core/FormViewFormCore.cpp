/*
 * Holds the form window's display-free rules as free functions that share no state and can be
 * called in any order. The captions, page box, window-state keys, save description, print defaults
 * and receipt filling are all pure computations over their arguments, the form objects or the
 * settings store. LoadFormFile is the one multi-step path. It decompresses the file, loads it into
 * a throwaway copy built by MakeFormCopy, and only after that succeeds runs the callback and
 * reloads the same bytes into the real form.
 */
#include "documents/core/FormViewFormCore.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/Streams.h"
#include "core/Text.h"
#include "definitions/FormReportInfo.h"
#include "filled/FormReportData.h"
#include "filled/FormReportFields.h"
#include "sql/SQLStorageParams.h"

namespace kv {

// ---- Captions ----------------------------------------------------------------------------------------------

std::string FormWindowCaption(const OXNFormReportData* report, const std::string& formCaption) {
  if (!report) return formCaption;
  const std::string& description = report->Description();
  std::string caption;
  // A description of two or more characters is used as is; a single character other than a space
  // gives "Nowy formularz"; exactly " " leaves the caption empty, so no separator is added before
  // the symbol.
  if (description.size() > 1)
    caption = description;
  else if (description != " ")
    caption = "Nowy formularz";
  if (!caption.empty()) caption += " - ";
  caption += report->Definition().Header.ReportSymbol;
  if (!formCaption.empty()) caption += " - " + formCaption;
  return caption;
}

std::string FormTabCaption(const std::string& reportSymbol, const std::string& desc) {
  return desc.empty() ? reportSymbol : reportSymbol + " - " + desc;
}

std::string FormPageStatusText(int currentPage, int pageCount) {
  // CurrentPage is 0-based: page 0 of 5 shows "Strona 1 z 5".
  return "Strona " + std::to_string(currentPage + 1) + " z " + std::to_string(pageCount);
}

TPageBoxMove PageBoxMove(int value, int pageCount) {
  // The upper bound is applied first, so with pageCount 0 any value ends at 1 and gives {0, 1};
  // value 9 with 4 pages gives {3, 4}.
  if (value > pageCount) value = pageCount;
  if (value < 1) value = 1;
  return {value - 1, value};
}

// ---- Window state ------------------------------------------------------------------------------------------

std::string FormViewStatePath(const std::string& reportID, const char* name) {
  return "FormViewForm\\" + reportID + "\\" + name;
}

TFormViewFormState LoadFormViewState(TSQLParamsOxnara& store, const std::string& reportID,
                                     const TFormViewFormState& current) {
  TFormViewFormState state = current;
  auto path = [&](const char* name) { return FormViewStatePath(reportID, name); };
  // The store returns 64-bit integers, narrowed here to int.
  state.Width = static_cast<int>(store.GetInteger(path("Width"), current.Width));
  state.Height = static_cast<int>(store.GetInteger(path("Height"), current.Height));
  const int64_t stored = store.GetInteger(path("State"), static_cast<int>(current.State));
  // State was copied from current, so a stored value outside 0..2 leaves the caller's state in
  // place.
  if (stored >= 0 && stored <= 2) state.State = static_cast<TOXNWindowState>(stored);
  // Unlike the other keys, the zoom mode defaults to 2 rather than to current's, and an
  // out-of-range stored value also becomes 2.
  const int64_t zoom = store.GetInteger(path("ZoomMode"), 2);
  state.ZoomMode = zoom >= 0 && zoom <= 3 ? static_cast<int>(zoom) : 2;
  // A scale the store cannot read as a double throws; current's scale is kept then, as it is for a
  // stored scale of zero or below.
  try {
    const double scale = store.GetDouble(path("Scale"), current.Scale);
    if (scale > 0) state.Scale = scale;
  } catch (const std::exception&) {
    state.Scale = current.Scale;
  }
  // AutoCalc defaults to true whatever current holds.
  state.AutoCalc = store.GetBoolean(path("AutoCalc"), true);
  return state;
}

void SaveFormViewState(TSQLParamsOxnara& store, const std::string& reportID, const TFormViewFormState& state) {
  auto path = [&](const char* name) { return FormViewStatePath(reportID, name); };
  store.SetInteger(path("Width"), state.Width);
  store.SetInteger(path("Height"), state.Height);
  // A minimised window does not overwrite the stored state, so the next load restores the last
  // normal or maximised state.
  if (state.State != TOXNWindowState::wsMinimized) store.SetInteger(path("State"), static_cast<int>(state.State));
  store.SetInteger(path("ZoomMode"), state.ZoomMode);
  store.SetDouble(path("Scale"), state.Scale);
  store.SetBoolean(path("AutoCalc"), state.AutoCalc);
}

// ---- Saving ------------------------------------------------------------------------------------------------

std::string ProposedFormDescription(const std::string& scriptDescription, const std::string& symbol,
                                    const std::string& yearText, int month) {
  if (!scriptDescription.empty()) return scriptDescription;
  char mm[8];
  // "%.2d" pads to two digits: month 3 gives "03", so the result reads "<symbol> za <year>-03".
  std::snprintf(mm, sizeof mm, "%.2d", month);
  return symbol + " za " + yearText + "-" + mm;
}

// ---- Loading a file ----------------------------------------------------------------------------------------

namespace {

// The file's filled-form stream, decompressed; TInvalidFormFile when it is no zlib stream.
std::vector<uint8_t> ReadFormFile(const std::string& fileName) {
  // The open happens outside the try, so a file that cannot be opened propagates its own exception
  // and LoadFormFile reports it as Failed rather than NotAForm.
  TFileStream file(fileName, TFileMode::fmOpenRead);
  TMemoryStream m;
  try {
    TZDecompressionStream z(file);
    uint8_t buf[65536];
    // Reads the decompressed data in 64 KiB chunks until Read returns 0.
    for (size_t n; (n = z.Read(buf, sizeof buf)) > 0;) m.WriteBuffer(buf, n);
  } catch (const TInvalidFormFile&) {
    throw;
  } catch (const std::exception&) {
    // Any other decompression error is turned into TInvalidFormFile, which LoadFormFile maps to
    // NotAForm.
    throw TInvalidFormFile(kInvalidFormFileText);
  }
  return m.TakeBytes();
}

// A filled form of the same definition and catalogue, with nothing of the form's values.
std::unique_ptr<OXNFormReportData> MakeFormCopy(OXNFormReportData& form) {
  auto copy = std::make_unique<OXNFormReportData>(form.Catalogue());
  copy->DBOwner = form.DBOwner;
  const auto& info = form.ReportInfo();
  std::error_code ec;
  // The error_code overload keeps is_regular_file from throwing on an inaccessible path; such a
  // path falls back to the in-memory definition.
  if (info && !info->FileName.empty() && std::filesystem::is_regular_file(info->FileName, ec)) {
    copy->LoadDefinitionFile(info->FileName);
  } else {
    auto definition = std::make_unique<TMemoryStream>();
    form.Definition().DecompressAllPageImages();
    form.Definition().SaveToStream(*definition);
    // Rewinds the stream just written so LoadDefinition reads it from the start.
    definition->SetPosition(0);
    copy->LoadDefinition(std::move(definition));
  }
  return copy;
}

}  // namespace

TFormFileLoadResult LoadFormFile(OXNFormReportData& form, const std::string& fileName,
                                 const std::function<void()>& beforeLoad) {
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadFormFile(fileName);
    std::unique_ptr<OXNFormReportData> copy = MakeFormCopy(form);
    TMemoryStream trial(bytes);
    // The trial load skips recalculation; the copy is destroyed when the try block ends, whatever
    // the outcome.
    copy->LoadReport(trial, true, /*doNotReCalcReport=*/true);
  } catch (const TInvalidFormFile& e) {
    // The order of catches matters: the two specific exception types must be caught before
    // std::exception, or they would be reported as Failed.
    return {TFormFileLoad::NotAForm, e.what()};
  } catch (const TInvalidFormData& e) {
    return {TFormFileLoad::OtherType, e.what()};
  } catch (const std::exception& e) {
    return {TFormFileLoad::Failed, e.what()};
  }
  // The copy read the whole stream: the same bytes load into the form.
  if (beforeLoad) beforeLoad();
  // LoadReport may reset NewReport, so it is saved here and restored after the load.
  const bool wasNew = form.NewReport;
  // The bytes are moved into the stream; they are not used again.
  TMemoryStream m(std::move(bytes));
  form.LoadReport(m, true);
  form.Modified = true;
  form.NewReport = wasNew;
  form.FileName = fileName;
  return {};
}

// ---- Printing ----------------------------------------------------------------------------------------------

TFormPrintDefaults FormPrintDefaults(const OXNFormReportData& main, const OXNFormReportData& printed) {
  TFormPrintDefaults defaults;
  defaults.Title = main.Description();
  defaults.ShadingEnabled = printed.Definition().AllowMonochromePrinting;
  // FromPdf needs both an embedded PDF and at least one page in the definition.
  defaults.FromPdf = !printed.Definition().PdfDocument.empty() && printed.Definition().PageCount() > 0;
  return defaults;
}

// ---- The official receipt ----------------------------------------------------------------------------------

std::string ReceiptStructureName(const std::string& name) {
  // Example: "Deklaracja schemat X" becomes "Deklaracja " + CR LF + "schemat X"; the space before
  // "schemat" stays on the first line.
  const size_t at = name.find("schemat ");
  if (at == std::string::npos) return name;
  return name.substr(0, at) + "\r\n" + name.substr(at);
}

std::optional<std::pair<std::string, std::string>> ReceiptPartyId(const std::string& nip, const std::string& pesel) {
  // When both are given, the NIP wins and the PESEL is ignored.
  if (!nip.empty()) return std::make_pair(nip, std::string("NIP"));
  if (!pesel.empty()) return std::make_pair(pesel, std::string("numer PESEL"));
  return std::nullopt;
}

void FillReceiptForm(const OXNFormReportData& declaration, OXNFormReportData& receipt,
                     const std::string& taxOfficeName) {
  auto set = [&](const char* name, const std::string& value) {
    // A field is written only when the lookup finds it in the receipt's definition.
    if (receipt.Fields().GetField(name, true)) receipt.Fields().SetStrings(name, value);
  };
  const OXNFormReportData& d = declaration;
  set("NazwaPodmiotu", d.upo_NazwaPodmiotuPrzyjmujacego());
  set("IdentyfikatorDokumentu", d.upo_NumerReferencyjny());
  set("Data", d.upo_DataWplyniecia());
  set("SkrotDokumentu", d.upo_SkrotDokumentu());
  set("SkrotStruktury", d.upo_SkrotZlozonejStruktury());
  set("NazwaStrukturyLogicznej", ReceiptStructureName(d.upo_NazwaStrukturyLogicznej()));
  // When a party has neither identifier, its NIP and IdT fields keep whatever the receipt form
  // already held.
  if (auto party = ReceiptPartyId(d.upo_NIP1(), d.upo_PESEL1())) {
    set("NIP1", party->first);
    set("IdT1", party->second);
  }
  if (auto party = ReceiptPartyId(d.upo_NIP2(), d.upo_PESEL2())) {
    set("NIP2", party->first);
    set("IdT2", party->second);
  }
  set("UrzadSkarbowy", AnsiUpperCase(taxOfficeName));
  set("StempelCzasu", d.upo_StempelCzasu());
  set("DataWystawienia", d.upo_DataWystawienia());
}

}  // namespace kv
