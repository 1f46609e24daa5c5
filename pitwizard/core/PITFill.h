// PITFill: the routines that write the PIT wizard's answers into the declarations it creates: the spouse's
// identification, the purpose and the way of taxation, the income figures of PIT-37 and PIT-36 with the
// employee cost cap, the figures of PIT-36L, PIT-28, PIT-38 and PIT-39, and the attachments PIT/O, PIT/B,
// PIT/M, PIT/ZG, PIT-28/A and PIT-28/B added as appendices with their rows. Fields are written by name; a
// name the definition lacks raises the form's missing-field error. The creation step runs the steps of
// each planned declaration (PITDeclarationPlan.h) through Fill.
#pragma once

#include <string>

#include "core/DateUtils.h"
#include "filled/FormReportData.h"
#include "pitwizard/core/PITDeclarationPlan.h"

namespace kv::pit {

// The identity of a chosen person as the wizard reads it from the person's node.
struct TPITOsobaDane {
  std::string NIP, PESEL, Nazwisko, Imie;
  TDateTime DataUrodzenia = 0;
  std::string Kraj, Wojewodztwo, Powiat, Gmina, Ulica, Dom, Lokal, Miejscowosc, Kod, Poczta;
};

// The attachment symbols.
inline constexpr const char* kPITO = "PITO_18";
inline constexpr const char* kPITB = "PITB_11";
inline constexpr const char* kPITM = "PITM_5";
inline constexpr const char* kPITZG = "PITZG_4";
inline constexpr const char* kPIT28A = "PIT28A_13";
inline constexpr const char* kPIT28B = "PIT28B_11";

// The rows of one PIT/O: children and donations.
inline constexpr int kPITODzieci = 5;
inline constexpr int kPITODarowizny = 2;

// The rows of one PIT/B: partnerships and sole businesses are numbered apart.
inline constexpr int kPITBWierszeSpolek = 3;
inline constexpr int kPITBWierszeDzialalnosci = 2;

// The employee costs of the PIT-11 records of a list (their sum limited to the cap of the marks "several
// employments" and "commuting", then raised to the commuting tickets).
double KosztyPracownicze(const TSQLDBObjectList& dochody);

class TDochodZbycieNieruchomosciPIT39;
// The exempt income of a real-estate sale: its income in the share of the revenue spent on housing; 0 when
// the revenue is 0 or less.
double DochodZwolniony(const TDochodZbycieNieruchomosciPIT39& sprzedaz);

// Runs Body with Form in loading mode; the form leaves it with a recalculation and is marked modified,
// also when Body fails. The fill routines and the creation of each declaration write through it.
template <class F>
void WithLoading(OXNFormReportData& form, F&& body) {
  form.BeginLoading();
  try {
    body();
  } catch (...) {
    form.EndLoading(true);
    form.Modified = true;
    throw;
  }
  form.EndLoading(true);
  form.Modified = true;
}

class TPITFiller {
 public:
  // Spouse: the chosen spouse's identity (nullptr when none is chosen).
  TPITFiller(const TPITAnswers& answers, const TPITFlags& flags, const TPITOsobaDane* malzonek = nullptr)
      : FAnswers(answers), FFlags(flags), FMalzonek(malzonek) {}

  // Runs the planned declaration's steps on Declaration in loading mode; the declaration leaves loading
  // mode with a recalculation and is marked modified also when a step fails (the error goes on).
  void Fill(OXNFormReportData& declaration, const TPlannedDeclaration& plan) const;
  void Run(OXNFormReportData& declaration, const TFillStep& step) const;

  void WypelnijDaneMalzonka(OXNFormReportData& d) const;
  void WypelnijCelZlozenia(OXNFormReportData& d) const;
  void WypelnijSposobOpodatkowania(OXNFormReportData& d, bool forSpouse, bool separate, bool joint) const;
  // Kind 0 PIT-37, 1 PIT-36. The list is the person's (the spouse's when Spouse).
  void WypelnijDochody(OXNFormReportData& d, int kind, bool spouse, bool own) const;
  void WypelnijPIT36L(OXNFormReportData& d, bool spouse) const;
  void WypelnijPIT28(OXNFormReportData& d, bool spouse) const;
  // Kind 5 for PIT-28 (no children), else 0 or 1.
  void WypelnijPITO(OXNFormReportData& d, int kind, bool joint, bool spouse) const;
  // Kind 1 general rules, 2 linear tax.
  void WypelnijPITB(OXNFormReportData& d, int kind, bool spouse, bool own) const;
  void WypelnijPITM(OXNFormReportData& d, bool spouse, bool own) const;
  void WypelnijPITZG(OXNFormReportData& d, bool spouse, bool own) const;
  void WypelnijPIT28A(OXNFormReportData& d, bool spouse) const;
  void WypelnijPIT28B(OXNFormReportData& d, bool spouse) const;
  void WypelnijPIT38(OXNFormReportData& d, bool spouse) const;
  void WypelnijPIT39(OXNFormReportData& d, bool spouse) const;

  // Adds an appendix of the symbol with the tag and description (TUnknownForm when the definition is
  // missing).
  static OXNFormReportData& DodajZalacznik(OXNFormReportData& d, const char* symbol, const std::string& tag,
                                           const std::string& desc);

 private:
  void Skladki(OXNFormReportData& d, TOsoba o, const std::string& suffix, const char* zdrowotne) const;

  const TPITAnswers& FAnswers;
  const TPITFlags& FFlags;
  const TPITOsobaDane* FMalzonek;
};

}  // namespace kv::pit
