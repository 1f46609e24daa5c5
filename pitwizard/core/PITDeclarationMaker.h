// TPITDeclarationMaker: how the wizard makes a declaration in the open database (TwórzZeznanie): a new form
// of the symbol from the form catalogue in the category "WLASCICIEL", given the owner node as its context
// object "Wlasciciel" and the owner's shares as "Udzialy", started as a new report and bound to the owner's
// form children, so that the form window saves it as a new form node under the owner. The wizard window
// gives it to TPITDeclarations::TworzPity; the caption and look-up root it keeps per form serve the form
// windows that open the declarations.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/Guid.h"
#include "pitwizard/core/PITCreation.h"

namespace kv {
class OXNFormReports;
class TBaseDBTree;
class TUdzialowiec;
}  // namespace kv

namespace kv::pit {

class TPITDeclarationMaker : public IPITDeclarationMaker {
 public:
  // Podatnik and Malzonek: the chosen persons' owner nodes (nullptr when none); a spouse's declaration
  // without a spouse node is made for the taxpayer.
  TPITDeclarationMaker(OXNFormReports& catalogue, TBaseDBTree& tree, TUdzialowiec* podatnik, TUdzialowiec* malzonek)
      : FCatalogue(catalogue), FTree(tree), FPodatnik(podatnik), FMalzonek(malzonek) {}

  // TUnknownForm when the catalogue has no definition of the symbol; an error when no taxpayer node is held.
  std::unique_ptr<OXNFormReportData> TworzZeznanie(const std::string& symbol, TOsoba osoba, bool wspolne) override;

  // The window caption ("Nazwisko Imię", joint: ", " and the spouse's) and the look-up root (the owner's
  // node ID) of a form it made; empty when the form is not one of its own.
  struct TInfo {
    std::string Caption;
    TGUID LookUpRoot;
  };
  TInfo Info(const OXNFormReportData& form) const;

 private:
  OXNFormReports& FCatalogue;
  TBaseDBTree& FTree;
  TUdzialowiec* FPodatnik;
  TUdzialowiec* FMalzonek;
  std::map<const OXNFormReportData*, TInfo> FInfo;
};

}  // namespace kv::pit
