// Declarations made in the open database for the wizard (PITDeclarationMaker.h).
#include "pitwizard/core/PITDeclarationMaker.h"

#include "catalogue/FormReports.h"
#include "domain/Udzialy.h"
#include "engine/OXNExcept.h"
#include "node/FormNode.h"
#include "nodesets/DBTree.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"

namespace kv::pit {

// Makes an empty declaration of the symbol for one person and records its window caption and
// look-up root in FInfo; the form window later saves it under the owner node.
std::unique_ptr<OXNFormReportData> TPITDeclarationMaker::TworzZeznanie(const std::string& symbol, TOsoba osoba,
                                                                       bool wspolne) {
  // The spouse's node is the owner only for the spouse's separate declaration, and only when a
  // spouse node is held. A joint declaration, or a spouse's declaration without a spouse node,
  // belongs to the taxpayer.
  TUdzialowiec* owner = !wspolne && osoba == Malzonek && FMalzonek != nullptr ? FMalzonek : FPodatnik;
  if (owner == nullptr) throw OXNException("Nie wskazano podatnika.");
  std::unique_ptr<OXNFormReportData> d = FCatalogue.GetInstance(symbol, "WLASCICIEL", &FTree);
  d->AddContextObject("Wlasciciel", *owner);
  // The catalogue's instance may already bring its own "Udzialy". Only when it does not are the
  // owner's "Udziały" children given, ordered by StartDate.
  if (!d->ContextObjectExists("Udzialy")) {
    std::unique_ptr<TNodeSet> shares = TNodeSet::CreateChildren(&FTree, owner, "Udziały", &TUdzial::StaticClass());
    shares->SetCurIndex(&TIndex::Create(*shares, "StartDate", "StartDate", false, false));
    d->AddContextObject("Udzialy", std::move(shares));
  }
  TInfo info{owner->GetNazwiskoImie(), owner->ID()};
  if (wspolne && FMalzonek != nullptr) info.Caption += ", " + FMalzonek->GetNazwiskoImie();
  d->CreateNewReport();
  std::unique_ptr<TNodeSet> forms = TNodeSet::CreateChildren(&FTree, owner, &OXNFormNode::StaticClass());
  forms->SetCurIndex(&TIndex::Create(*forms, "CreationDateTime", "CreationDateTime", false, false));
  d->NodeBinding().SetOwnedNodeSet(std::move(forms));
  // FInfo is keyed by the form's address, so Info finds the entry only for this same object.
  FInfo[d.get()] = std::move(info);
  return d;
}

TPITDeclarationMaker::TInfo TPITDeclarationMaker::Info(const OXNFormReportData& form) const {
  const auto it = FInfo.find(&form);
  return it == FInfo.end() ? TInfo{} : it->second;
}

}  // namespace kv::pit
