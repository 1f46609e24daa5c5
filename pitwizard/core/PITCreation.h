// PITCreation: the last step of the annual PIT wizard without a window: the due declarations created from
// their definitions by form symbol (through a maker the caller gives: the program binds each to its owner
// node in the open database, tests author definitions), filled by the fill routines and recalculated
// (TwórzPity); a definition that is missing skipped and remembered; the answer-set number stamped into
// them (CreatorID); handing them to form windows (ShowThem) and freeing what is still held (ZwolnijPity);
// and the HTML summary of the last page with the joint-versus-separate comparison (UpdatePITInfo). The
// wizard window (pitwizard/PITCreatorFrm.h) holds one TPITDeclarations and shows the summary.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Formats.h"
#include "filled/FormReportData.h"
#include "pitwizard/core/PITFill.h"

namespace kv::pit {

// Makes one new declaration of a form symbol for the taxpayer, the spouse (Osoba) or both (Wspolne: bound
// to the taxpayer), started as a new report. A symbol without definition raises TUnknownForm.
class IPITDeclarationMaker {
 public:
  virtual ~IPITDeclarationMaker() = default;
  virtual std::unique_ptr<OXNFormReportData> TworzZeznanie(const std::string& symbol, TOsoba osoba, bool wspolne) = 0;
};

// A definition the creation could not find: of a declaration (Attachment empty: the declaration was
// skipped) or of an attachment of one (the declaration was created without it).
struct TPITMissingDefinition {
  std::string Property;    // the declaration property: "PIT38_Podatnik"
  std::string Symbol;      // the missing form symbol: "PIT38_7", "PITO_18"
  std::string Attachment;  // "PIT/O" for an attachment, empty for the declaration itself
  friend bool operator==(const TPITMissingDefinition&, const TPITMissingDefinition&) = default;
};

// The fourteen declaration properties in the order the answer set stamps them.
inline constexpr std::string_view kPITProperties[] = {
    "PIT37_Wspolny",   "PIT37_Podatnik",  "PIT37_Malzonek", "PIT36_Wspolny",  "PIT36_Podatnik",
    "PIT36_Malzonek",  "PIT28_Podatnik",  "PIT28_Malzonek", "PIT36L_Podatnik", "PIT36L_Malzonek",
    "PIT38_Podatnik",  "PIT38_Malzonek",  "PIT39_Podatnik", "PIT39_Malzonek"};

class TPITDeclarations {
 public:
  TPITDeclarations() = default;
  TPITDeclarations(const TPITDeclarations&) = delete;
  TPITDeclarations& operator=(const TPITDeclarations&) = delete;

  // TwórzPity: the flags recomputed from Answers; without a chosen taxpayer nothing is freed or created.
  // Otherwise the declarations still held are freed (ZwolnijPity) and each planned declaration is made by
  // Maker, filled (the chosen spouse's identity Malzonek, nullptr when none) and recalculated. A
  // declaration whose definition is missing is skipped, an attachment whose definition is missing is left
  // out; both are listed in Missing(). Any other error of a fill routine goes on after the declaration
  // left loading mode with a recalculation.
  void TworzPity(const TPITAnswers& answers, IPITDeclarationMaker& maker, const TPITOsobaDane* malzonek = nullptr);

  const TPITFlags& Flags() const { return FFlags; }
  // The declaration held under the property, nullptr when none.
  OXNFormReportData* Get(std::string_view property) const;
  int Count() const { return static_cast<int>(FHeld.size()); }
  const std::vector<TPITMissingDefinition>& Missing() const { return FMissing; }

  // Stamps Id as CreatorID into every held declaration, in the order of kPITProperties.
  void StampCreatorID(int32_t id);

  // The declarations to open in form windows, in the window order, handed over (the caller owns them):
  // the joint versions when joint filing is chosen, else the separate ones, every version when ShowAll;
  // the PIT-28, PIT-36L, PIT-38 and PIT-39 always. Afterwards PITyPokazane and PITyPokazaneWszystkie.
  std::vector<std::unique_ptr<OXNFormReportData>> ShowThem(bool showAll);
  bool PITyPokazane() const { return FPITyPokazane; }
  bool PITyPokazaneWszystkie() const { return FPITyPokazaneWszystkie; }
  // Frees the declarations still held (those ShowThem did not hand over stay held until here).
  void ZwolnijPity();

 private:
  void Create(const TPlannedDeclaration& plan, IPITDeclarationMaker& maker, const TPITFiller& filler);

  TPITFlags FFlags;
  std::map<std::string, std::unique_ptr<OXNFormReportData>, std::less<>> FHeld;
  std::vector<TPITMissingDefinition> FMissing;
  bool FPITyPokazane = false, FPITyPokazaneWszystkie = false;
};

// The summary of the last page.
struct TPITSummary {
  std::string Html;                  // FKreator
  bool MoznaTworzycPity = true;      // nothing blocks creation
  bool CreateEnabled = false;        // btnSaveAndCreate: declarations listed and MoznaTworzycPity
  bool ObydwieWersjeVisible = false; // chkTworzObydwieWersje shown (hidden: unticked)
};

// "%m": thousands spaced, decimal comma, two decimals ("1 234,50").
std::string FormatKwota(double value);

// UpdatePITInfo over the declarations TworzPity made. MalzonekNode: the chosen spouse's node is held.
// StyleFolder: the program folder, whose "html/asystent_style.css" the page links.
TPITSummary UpdatePITInfo(const TPITDeclarations& declarations, bool malzonekNode, const std::string& programFolder);

}  // namespace kv::pit
