// The context bases of the declaration builders, the fill conventions they share, and the registration of
// every built family's classes.
#include "builders/DeclarationBuilders.h"

#include "builders/OwnerBuilders.h"
#include "builders/PayrollBuilders.h"
#include "builders/VAT7Builders.h"
#include "core/Text.h"
#include "core/Warnings.h"
#include "domain/Klient.h"
#include "domain/Place.h"
#include "domain/Udzialy.h"
#include "filled/FormReportData.h"
#include "lists/Documents.h"
#include "node/FormNode.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "vx/DataTree.h"
#include "vx/VXLibNumbers.h"

namespace kv {

// ---- the context bases ----------------------------------------------------------------------------------

TFirmFormsBuilder::~TFirmFormsBuilder() = default;

// Calls the base reader first, then looks up the "Firma" context object. If that object is missing
// or is not a TKlient, FKlientID becomes an empty TGUID, so HasContext then reports false.
void TFirmFormsBuilder::ReadContext(OXNFormReportData& form) {
  TFormBuilder::ReadContext(form);
  auto* klient = dynamic_cast<TKlient*>(form.GetContextObject("Firma"));
  FKlientID = klient ? klient->ID() : TGUID();
}

bool TFirmFormsBuilder::HasContext() const { return !FKlientID.IsEmpty(); }

// Returns null while there is no tree. Otherwise it creates the documents list once and reuses it,
// retargeting it whenever FKlientID has changed since the last call, so a reused builder follows
// the current form's firm.
OXNDocuments* TFirmFormsBuilder::Documents() {
  if (!Tree()) return nullptr;
  if (!FDocuments) FDocuments = std::make_unique<OXNDocuments>(*Tree(), FKlientID);
  else if (FDocuments->FirmaID() != FKlientID) FDocuments->SetFirmaID(FKlientID);
  return FDocuments.get();
}

// The base call also refreshes FKlientID, but this class's HasContext looks only at FPracownikID.
void TPracownikBuilder::ReadContext(OXNFormReportData& form) {
  TFirmFormsBuilder::ReadContext(form);
  auto* pracownik = dynamic_cast<TPracownik*>(form.GetContextObject("Pracownik"));
  FPracownikID = pracownik ? pracownik->ID() : TGUID();
}

bool TPracownikBuilder::HasContext() const { return !FPracownikID.IsEmpty(); }

TOwnerFormsBuilder::~TOwnerFormsBuilder() = default;

void TOwnerFormsBuilder::ReadContext(OXNFormReportData& form) {
  TFormBuilder::ReadContext(form);
  auto* owner = dynamic_cast<TUdzialowiec*>(form.GetContextObject("Wlasciciel"));
  FOwnerID = owner ? owner->ID() : TGUID();
}

bool TOwnerFormsBuilder::HasContext() const { return !FOwnerID.IsEmpty(); }

OXNDocuments* TOwnerFormsBuilder::Documents() {
  if (!Tree()) return nullptr;
  // Unlike the firm version, the list is created without an owner, so the comparison below always
  // sets FOwnerID on first use unless it equals the new list's owner ID.
  if (!FDocuments) FDocuments = std::make_unique<OXNDocuments>(*Tree());
  if (FDocuments->WlascicielID() != FOwnerID) FDocuments->SetWlascicielID(FOwnerID);
  return FDocuments.get();
}

// ---- the fill conventions -------------------------------------------------------------------------------

double TreeValue(const TDataTree* tree, std::string_view path) {
  if (!tree) return 0;
  const TDataTreeNode* node = tree->GetNode(path);
  // A missing tree, a missing node, or a null or empty value all read as 0, so absent amounts add
  // nothing to sums.
  if (!node || node->Value().IsNull() || node->Value().IsEmpty()) return 0;
  return node->Value().AsDouble();
}

// Hands the amount to VXLib::RoundDecimal with the arguments 0 and false.
double RoundVAT(double amount) { return VXLib::RoundDecimal(0, false, amount); }

bool ReportIDContains(std::string_view reportID, std::string_view text) {
  // Case-insensitive substring test: ReportIDContains("VAT-7K", "7k") is true. An empty text is
  // always found at position 0, so it always matches.
  return AnsiUpperCase(reportID).find(AnsiUpperCase(text)) != std::string::npos;
}

std::vector<OXNFormReportData*> ExistingAppendixes(OXNFormReportData& form, std::string_view reportID) {
  std::vector<OXNFormReportData*> found;
  // The loop stops at the first index for which GetAppendix returns null, so appendixes after a
  // gap are never collected.
  for (int i = 0; OXNFormReportData* a = form.Appendixes().GetAppendix(reportID, i); ++i) found.push_back(a);
  return found;
}

std::vector<OXNFormReportData*> ExistingAppendixes(OXNFormReportData& form, std::string_view reportID,
                                                   std::string_view tag) {
  std::vector<OXNFormReportData*> found;
  for (int i = 0; OXNFormReportData* a = form.Appendixes().GetAppendix(reportID, tag, i); ++i) found.push_back(a);
  return found;
}

TNode* NewestThroughDateIndex(TNodeSet& set, const std::string& fields) {
  TIndex* index = set.Indexes().Get("Date");
  // A "Date" index built on other fields is dropped and rebuilt, so the index always sorts by the
  // fields asked for.
  if (index && index->IndexFields() != fields) {
    set.Indexes().Delete("Date");
    index = nullptr;
  }
  if (!index) index = &TIndex::Create(set, "Date", fields, false, false);
  set.SetCurIndex(index);
  // Returns the first node in the index's order, or null when the set is empty.
  return index->Count() > 0 ? set.GetNodes(0) : nullptr;
}

// Being noexcept, it must absorb everything: a failure in cleanUp becomes a warning tagged with
// source instead of propagating.
void CleanUpReporting(std::string_view source, const std::function<void()>& cleanUp) noexcept {
  try {
    cleanUp();
  } catch (...) {
    try {
      Warning(source, CurrentExceptionMessage());
    } catch (...) {
      // A warning handler that fails has nowhere left to report to.
    }
  }
}

TReadOnlyDocument::TReadOnlyDocument(OXNDocuments& documents, OXNFormNode& node)
    : FForm(documents.OpenDocument(&node, true, false)) {}

TReadOnlyDocument::~TReadOnlyDocument() = default;

// ---- registration ----------------------------------------------------------------------------------------

const std::vector<TDeclarationBuilderName>& DeclarationBuilderNames() {
  // Built once on first call; the list puts payroll names first, then VAT-7, then owner.
  static const std::vector<TDeclarationBuilderName> names = [] {
    std::vector<TDeclarationBuilderName> all;
    for (const TDeclarationBuilderName& n : PayrollBuilderNames()) all.push_back(n);
    for (const TDeclarationBuilderName& n : VAT7BuilderNames()) all.push_back(n);
    for (const TDeclarationBuilderName& n : OwnerBuilderNames()) all.push_back(n);
    return all;
  }();
  return names;
}

void RegisterDeclarationBuilders(TFormBuilders& registry) {
  // Registration is skipped when the first listed class is already registered, so repeated calls
  // add nothing. With an empty name list it always registers.
  if (!DeclarationBuilderNames().empty() && registry.Get(DeclarationBuilderNames().front().ClassName)) return;
  RegisterPayrollBuilders(registry);
  RegisterVAT7Builders(registry);
  RegisterOwnerBuilders(registry);
}

}  // namespace kv
