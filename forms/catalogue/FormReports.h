// OXNFormReports: the catalogue of the form definitions the program has. It scans the folder "forms" of
// the program folder (headers only: the newest file of a ReportID wins), keeps one record per ReportID
// with the families' current versions and the tree of form categories, holds the global values that all
// filled forms and their scripts share, and makes filled forms: new ones of a definition (GetInstance),
// and stored ones from a form node, a stream or a file (LoadReport). One instance serves the program
// (FormReports); tests make their own. GUI thread only.
//
// Records are shared with the filled forms made from them (definitions/FormReportInfo.h): a rescan refreshes the
// records of files still present in place and drops the others from the registry; a form made from a
// dropped record keeps it alive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ReportCategory.h"
#include "core/DateUtils.h"
#include "core/Exceptions.h"
#include "core/ScopedInstall.h"
#include "definitions/FormReportInfo.h"
#include "filled/FormReportData.h"

namespace kv {

class OXNClass;
class OXNFormNode;
class TBaseDBTree;
class TNodeSet;

// The local update manifest of the program files, as the catalogue asks it (the application object).
class IUpdateManifest {
 public:
  virtual ~IUpdateManifest() = default;
  // The manifest has an entry for the file (name without folder) and it marks the file obsolete.
  virtual bool FileObsolete(const std::string& fileName) const = 0;
};

// An appendix kind a form may be given now, with the catalogue's record of its definition (nullptr when
// the catalogue has none).
struct TAppendixChoice {
  TAppendixInfo Info;
  std::shared_ptr<OXNFormReportInfo> ReportInfo;
};

// The values of a donation file (docs/formats/p-bin.md): "Key=Value" lines, and optionally a last line
// "CRC32=XXXXXXXX" (hexadecimal) over every byte before it; nullopt when that checksum does not match.
std::optional<TOPPInfo> ParseDonationFile(std::string_view text);

class OXNFormReports : public IFormCatalogue {
 public:
  // The empty registry, the root category "ROOT" ("Wszystkie formularze") with its children "ROOTOBS"
  // ("Wcześniejsze wersje") and "ROOTCUR" ("Aktualne"), no global values.
  OXNFormReports();
  ~OXNFormReports() override;
  OXNFormReports(const OXNFormReports&) = delete;
  OXNFormReports& operator=(const OXNFormReports&) = delete;

  // ---- registry --------------------------------------------------------------------------------------
  int Count() const { return static_cast<int>(FReports.size()); }
  // The record of ReportID, created zeroed and appended when missing; its node class becomes nodeClass
  // (OXNFormNode when nullptr).
  OXNFormReportInfo& Add(std::string_view reportID, const OXNClass* nodeClass = nullptr);
  // Exact (case-sensitive) ReportID; nullptr when none.
  std::shared_ptr<OXNFormReportInfo> Get(std::string_view reportID) const;
  const std::shared_ptr<OXNFormReportInfo>& Get(int index) const { return FReports.at(static_cast<size_t>(index)); }
  void Delete(std::string_view reportID);
  void Clear();

  // Rescans the forms folder (FormsFolder): every record not found again is dropped; of each family only
  // the highest versions are current; the donation data is loaded. Unreadable and foreign files are
  // skipped silently. The files are registered in the order of their names.
  void ScanReports();
  // The folder scanned: the program folder + "forms" unless set (tests).
  std::string FormsFolder() const;
  void SetFormsFolder(std::string folder) { FFormsFolder = std::move(folder); }
  // What the application object's update-done event runs.
  void OnUpdateDone() { ScanReports(); }
  // Current records whose file the manifest marks obsolete stop being current (until the next scan).
  void UpdateReportsObsoleteFlag(const IUpdateManifest* manifest);
  // The preset organisation of the 1 % donation (see the donation members below): from the donation file
  // when it is there and reads, else the product's presets.
  void LoadKRSInfo();
  // The donation file: "p.bin" in the program folder unless set (tests).
  std::string DonationFile() const;
  void SetDonationFile(std::string fileName) { FDonationFile = std::move(fileName); }

  // ---- categories --------------------------------------------------------------------------------------
  TReportCategory& RootCategory() const { return *FRootCategory; }
  TReportCategory& RootObsoleteCategory() const { return *FRootObsoleteCategory; }
  TReportCategory& RootCurrentCategory() const { return *FRootCurrentCategory; }
  // The category of that exact name anywhere below the root; nullptr when none.
  TReportCategory* GetCategory(std::string_view category) const;
  // Whether the record lies in the category: a record filed under the root lies everywhere; "ROOTCUR"
  // admits current records only, "ROOTOBS" superseded ones; otherwise a category line naming the category
  // (case-insensitive) or one of its descendants.
  bool IsInCategory(const OXNFormReportInfo& info, const TReportCategory& category,
                    std::string_view rootCategoryString) const;
  // The same by ReportID; an unknown one raises TUnknownForm "OXNFormReports.IsInCategory: ...".
  bool IsInCategory(std::string_view reportID, const TReportCategory& category,
                    std::string_view rootCategoryString) const;
  // The records, in registry order, whose file was found, that lie in the category and whose description
  // contains searchString regardless of case (every record when it is empty).
  std::vector<std::shared_ptr<OXNFormReportInfo>> GetReports(const TReportCategory& category,
                                                             std::string_view rootCategoryString,
                                                             std::string_view searchString) const;
  // The appendix kinds the form may be given now, each with its definition's record.
  std::vector<TAppendixChoice> GetAppendixes(OXNFormReportData& report) const;

  // ---- filled forms -----------------------------------------------------------------------------------
  // A new empty filled form of the definition (its file read, its script compiled), owned by the caller;
  // its instance category is the first section of category (of the definition's first category line when
  // empty). An unknown ReportID raises TUnknownForm "OXNFormReports.GetInstance: ...".
  std::unique_ptr<OXNFormReportData> GetInstance(std::string_view reportID, std::string_view category,
                                                 TBaseDBTree* dbo, OXNFormReportData* ownerForm = nullptr,
                                                 std::string_view appendixTag = {});
  // Opens a stored form node for its window: a form of the node's ReportID (TUnknownForm "OXNFormReports.
  // LoadReport: ..." when none is installed) attached to the node set (the second form hands the set over:
  // the form frees it, also when the opening fails), prepared by the callback (the section attaches its
  // context objects), then loaded from the node, under its edit lock unless readOnly
  // (OXNLockFailedException when the node is locked elsewhere).
  using TPrepareReportCallback = std::function<void(OXNFormReportData& report)>;
  std::unique_ptr<OXNFormReportData> LoadReport(OXNFormNode& formNode, TNodeSet* nodeSet, TBaseDBTree* dbo,
                                                bool readOnly, const TPrepareReportCallback& prepare = {},
                                                bool doNotReCalcReport = false);
  std::unique_ptr<OXNFormReportData> LoadReport(OXNFormNode& formNode, std::unique_ptr<TNodeSet> nodeSet,
                                                TBaseDBTree* dbo, bool readOnly,
                                                const TPrepareReportCallback& prepare = {},
                                                bool doNotReCalcReport = false);
  // A filled form saved in a stream whose first four bytes are "OXRD" (else Exception "Nieprawidłowy
  // nagłówek."): the ReportID after them names the definition; the stream is read into the new form from
  // where it stood. The file form reads the whole file first.
  std::unique_ptr<OXNFormReportData> LoadReport(TStream& stream, TBaseDBTree* dbo);
  std::unique_ptr<OXNFormReportData> LoadReport(const std::string& fileName, TBaseDBTree* dbo);
  // IFormCatalogue: a new appendix through GetInstance; nullptr for a ReportID without definition.
  std::unique_ptr<OXNFormReportData> CreateAppendix(std::string_view reportID, std::string_view tag,
                                                    OXNFormReportData& owner) override;

  // ---- global values ----------------------------------------------------------------------------------
  // A new value typed by the first four characters of its name upper-cased: GINT integer, GSTR string,
  // GDBL double, GBOL Boolean, GCUR currency, GDAT date, anything else 0. No check for an existing one.
  OXNStoredValue& AddGlobalValue(std::string_view name);
  OXNStoredValue* GetGlobalValue(std::string_view name) const;  // case-insensitive, first match
  OXNStoredValue* GetGlobalValue(int index) const;              // nullptr outside the list
  int GetGlobalValueCount() const { return static_cast<int>(FGlobalValues.size()); }
  bool GlobalValueExists(std::string_view name) const { return GetGlobalValue(name) != nullptr; }
  void DeleteGlobalValue(std::string_view name);
  void DeleteGlobalValue(int index);
  void FreeGlobalValues() { FGlobalValues.clear(); }
  // Typed access: created when missing; the member of the requested type whatever the type code.
  std::string GetGlobalValueString(std::string_view name);
  int32_t GetGlobalValueInteger(std::string_view name);
  double GetGlobalValueDouble(std::string_view name);
  bool GetGlobalValueBoolean(std::string_view name);
  TDateTime GetGlobalValueDate(std::string_view name);
  double GetGlobalValueCurrency(std::string_view name);
  void SetGlobalValueString(std::string_view name, std::string_view value);
  void SetGlobalValueInteger(std::string_view name, int32_t value);
  void SetGlobalValueDouble(std::string_view name, double value);
  void SetGlobalValueBoolean(std::string_view name, bool value);
  void SetGlobalValueDate(std::string_view name, TDateTime value);
  void SetGlobalValueCurrency(std::string_view name, double value);
  // Created when missing; type 0 raises OXNException "OXNFormReportData.SetGlobalValue: zmienna nie
  // zainicjowana."; otherwise the typed member (a double for double, currency and date).
  Variant GetGlobalValueAsVariant(std::string_view name) override;
  // Created when missing; converted to the member the type code names (nothing for type 0); a failed
  // conversion raises OXNException "OXNFormReportData.SetStoredValueAsVariant: błąd konwersji.".
  void SetGlobalValueAsVariant(std::string_view name, const Variant& value) override;

  // ---- the program around the forms ----------------------------------------------------------------------
  const TFormEnvironment& Environment() const override { return FEnvironment; }
  TFormEnvironment& Environment() { return FEnvironment; }

  // ---- the 1 % donation: the preset organisation the annual declarations offer ----------------------------
  const std::string& KRS() const { return FKRS; }
  const std::string& NazwaOPP() const { return FNazwaOPP; }
  const std::string& CelSzczegolowy() const { return FCelSzczegolowy; }
  bool OPPZgoda() const { return FOPPZgoda; }
  bool OPPZmianaKRS() const { return FOPPZmianaKRS; }
  TOPPInfo OPPInfo() const override { return {FKRS, FNazwaOPP, FCelSzczegolowy, FOPPZgoda, FOPPZmianaKRS}; }
  // The product's configuration of the preset organisation, applied by LoadKRSInfo.
  std::string PresetKRS;
  std::string PresetCelSzczegolowy;

 private:
  void RegisterFile(const std::string& fileName);
  std::unique_ptr<OXNFormReportData> OpenNode(OXNFormNode& formNode, TNodeSet* nodeSet,
                                              std::unique_ptr<TNodeSet> ownedNodeSet, TBaseDBTree* dbo,
                                              bool readOnly, const TPrepareReportCallback& prepare,
                                              bool doNotReCalcReport);

  std::vector<std::shared_ptr<OXNFormReportInfo>> FReports;
  std::unique_ptr<TReportCategory> FRootCategory;
  TReportCategory* FRootObsoleteCategory;
  TReportCategory* FRootCurrentCategory;
  std::vector<std::unique_ptr<OXNStoredValue>> FGlobalValues;
  std::string FKRS, FNazwaOPP, FCelSzczegolowy;
  bool FOPPZgoda = false, FOPPZmianaKRS = false;
  std::string FFormsFolder;
  std::string FDonationFile;
  TFormEnvironment FEnvironment;
};

// The program's one catalogue (made at start-up, before the domain registration runs); nullptr before it
// is installed and after it is freed. The program installs it for its life; tests install their own.
[[nodiscard]] TScopedInstall<OXNFormReports*> InstallFormReports(OXNFormReports* catalogue);
OXNFormReports* FormReports();

}  // namespace kv
