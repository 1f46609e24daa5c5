// The VAT return builders: the fill routine, the period openings, the surplus of the preceding period and
// the registration of the fourteen versions.
#include "builders/VAT7Builders.h"

#include <array>
#include <cstring>

#include "aggregation/VATAggregator.h"
#include "filled/FormReportData.h"
#include "lists/Documents.h"
#include "nodesets/DBTree.h"
#include "node/FormNode.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"

namespace kv {

namespace {

// Every version, in registration order.
const std::vector<TVAT7Version> kVersions = {
    {"VAT7_9_2006", false, false}, {"VAT7K_3_2006", true, false}, {"VAT7_10", false, true},
    {"VAT7K_4", true, true},       {"VAT7D_1", true, true},       {"VAT7_11", false, true},
    {"VAT7K_5", true, true},       {"VAT7D_2", true, true},       {"VAT7_11_2", false, true},
    {"VAT7_12", false, true},      {"VAT7K_5_2", true, true},     {"VAT7K_6", true, true},
    {"VAT7D_2_2", true, true},     {"VAT7D_3", true, true},
};

const TVAT7Version* VersionOf(std::string_view reportID) {
  for (const TVAT7Version& v : kVersions)
    if (reportID == v.ReportID) return &v;
  return nullptr;
}

// The fields zeroed before the fill, in their order, the import pair and the optional three apart.
constexpr std::array kZeroedSales = {"SZW", "S0", "S3", "SV3", "S7", "SV7", "S22", "SV22", "SWDT", "SEx", "SWNT", "SVWNT"};
constexpr std::array kZeroedImport = {"SImport33a", "SVImport33a"};
constexpr std::array kZeroedServices = {"SIU", "SVIU", "SPN", "SVPN", "SZPTK"};
constexpr std::array kOptional = {"SZPTKart100u1p4", "SIU_art28b", "SVIU_art28b"};
constexpr std::array kZeroedPurchases = {"ZP", "ZVP", "ZST", "ZVST"};

// The rate block: the rate node under a type's total and the fields its net and VAT go to (none: not read).
struct TRateField {
  const char* Rate;
  const char* Netto;
  const char* VAT;
};
constexpr std::array<TRateField, 8> kRateFields = {{
    {"ZW", "SZW", nullptr},
    {"0", "S0", nullptr},
    {"3", "S3", "SV3"},
    {"7", "S7", "SV7"},
    {"22", "S22", "SV22"},
    {"23", "S22", "SV22"},
    {"8", "S7", "SV7"},
    {"5", "S3", "SV3"},
}};
// The rate fields in the order they are written.
constexpr std::array kRateFieldOrder = {"SZW", "S0", "S3", "SV3", "S7", "SV7", "S22", "SV22"};

constexpr const char* kSurplus = "NadwyzkaZPopDeklaracji";
constexpr const char* kStoredSurplus = "VATDoPrzeniesienia";

std::string TypeTotal(int type) { return "TR_" + std::to_string(type) + "\\RAZEM"; }

// Closes the aggregator when the fill leaves, also through an exception, so the next fill opens afresh.
struct TCloseOnExit {
  TVAT7Builder& Builder;
  ~TCloseOnExit() {
    CleanUpReporting("TVAT7Builder.CloseAggregator", [this] { Builder.CloseAggregator(); });
  }
};

// Resets the content filter a search set on the document context's set when it leaves.
struct TResetContentFilter {
  TNodeSet& Set;
  ~TResetContentFilter() {
    CleanUpReporting("TVAT7Builder.ResetContentFilter", [this] { Set.Filters().ResetContentFilter(); });
  }
};

}  // namespace

// ---- TVAT7Builder ----------------------------------------------------------------------------------------

TVAT7Builder::~TVAT7Builder() {
  FVATAggregator.reset();  // the aggregator goes before the document context
  FDocuments.reset();
}

int TVAT7Builder::Year() const { return FVATAggregator ? FVATAggregator->OpenedYear() : 0; }
int TVAT7Builder::Month() const { return FVATAggregator ? FVATAggregator->OpenedMonth() : 0; }
int TVAT7Builder::Quarter() const { return FVATAggregator ? FVATAggregator->OpenedQuarter() : 0; }

TVATAggregator& TVAT7Builder::EnsureAggregator() {
  if (!FVATAggregator) FVATAggregator = std::make_unique<TVATAggregator>(*Tree());
  return *FVATAggregator;
}

void TVAT7Builder::OpenMonth(int year, int month) {
  TVATAggregator& a = EnsureAggregator();
  a.OpenMonth(FKlientID, year, month, true, true);
  a.Calc();
}

void TVAT7Builder::OpenQuarter(int year, int quarter) {
  TVATAggregator& a = EnsureAggregator();
  a.OpenQuarter(FKlientID, year, quarter, true, true);
  a.Calc();
}

void TVAT7Builder::CloseAggregator() {
  if (FVATAggregator) FVATAggregator->Close();
}

// ---- the fill --------------------------------------------------------------------------------------------

void TVAT7_G1_Builder::OpenDeclarationPeriod(OXNFormReportData&) {}

void TVAT7_9_2006_Builder::OpenDeclarationPeriod(OXNFormReportData& form) {
  OpenMonth(form.Fields().GetInteger("Rok"), form.Fields().GetInteger("Miesiac"));
}

void TVAT7K_3_2006_Builder::OpenDeclarationPeriod(OXNFormReportData& form) {
  OpenQuarter(form.Fields().GetInteger("Rok"), form.Fields().GetInteger("Kwartal"));
}

void TVAT7_G1_Builder::DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason,
                                    std::string_view changedField) {
  TVAT7Builder::DoUpdateForm(form, reason, changedField);
  if (!HasContext() || !Tree()) return;
  TFormReportFields& f = form.Fields();
  // A new return whose period is not set yet (0, or no month, quarter or year at all) is left unfilled:
  // there is no period to open, and the user sets it next.
  const int year = f.GetInteger("Rok"), period = f.GetInteger(Quarterly() ? "Kwartal" : "Miesiac");
  if (year < 1 || year > 9999 || period < 1 || period > (Quarterly() ? 4 : 12)) return;
  const TVAT7Version* version = VersionOf(form.ReportID());
  const bool import33a = version ? version->Import33a : true;
  {
    TCloseOnExit closing{*this};
    OpenDeclarationPeriod(form);
    const TDataTree* tree = FVATAggregator ? FVATAggregator->DataTree() : nullptr;

    // The owned fields start from zero.
    for (const char* name : kZeroedSales) f.SetCurrencies(name, 0);
    if (import33a)
      for (const char* name : kZeroedImport) f.SetCurrencies(name, 0);
    for (const char* name : kZeroedServices) f.SetCurrencies(name, 0);
    bool optional[kOptional.size()];
    for (size_t i = 0; i < kOptional.size(); ++i) {
      optional[i] = f.FieldExists(kOptional[i]);
      if (optional[i]) f.SetCurrencies(kOptional[i], 0);
    }
    for (const char* name : kZeroedPurchases) f.SetCurrencies(name, 0);

    // The rate block over ordinary and undocumented sales: one running sum a field, rounded once written.
    double sums[kRateFieldOrder.size()] = {};
    auto slot = [](const char* field) {
      for (size_t i = 0; i < kRateFieldOrder.size(); ++i)
        if (std::strcmp(kRateFieldOrder[i], field) == 0) return i;
      return size_t{0};
    };
    for (int type : {1, 6}) {
      const std::string total = TypeTotal(type);
      for (const TRateField& r : kRateFields) {
        const std::string rate = total + "\\" + r.Rate;
        sums[slot(r.Netto)] += TreeValue(tree, rate + "\\Netto");
        if (r.VAT) sums[slot(r.VAT)] += TreeValue(tree, rate + "\\VAT");
      }
    }
    for (size_t i = 0; i < kRateFieldOrder.size(); ++i) f.SetCurrencies(kRateFieldOrder[i], RoundVAT(sums[i]));

    // The totals of the register types (a missing type contributes 0).
    auto netto = [&](int type) { return TreeValue(tree, TypeTotal(type) + "\\RAZEM\\Netto"); };
    auto vat = [&](int type) { return TreeValue(tree, TypeTotal(type) + "\\RAZEM\\VAT"); };
    f.SetCurrencies("SWDT", RoundVAT(netto(7)));
    f.SetCurrencies("SEx", RoundVAT(netto(8)));
    f.SetCurrencies("SWNT", RoundVAT(netto(9)));
    f.SetCurrencies("SVWNT", RoundVAT(vat(9)));
    if (import33a) {
      f.SetCurrencies("SImport33a", RoundVAT(netto(13)));
      f.SetCurrencies("SVImport33a", RoundVAT(vat(13)));
    }
    f.SetCurrencies("SIU", RoundVAT(netto(10) + netto(15)));
    f.SetCurrencies("SVIU", RoundVAT(vat(10) + vat(15)));
    if (optional[1]) f.SetCurrencies("SIU_art28b", RoundVAT(netto(15)));
    if (optional[2]) f.SetCurrencies("SVIU_art28b", RoundVAT(vat(15)));
    f.SetCurrencies("SPN", RoundVAT(netto(11)));
    f.SetCurrencies("SVPN", RoundVAT(vat(11)));
    f.SetCurrencies("SZPTK", RoundVAT(netto(12) + netto(14)));
    if (optional[0]) f.SetCurrencies("SZPTKart100u1p4", RoundVAT(netto(14)));

    // The purchases.
    auto zakup = [&](int type, const char* amount) {
      return TreeValue(tree, TypeTotal(type) + "\\RAZEMZAKUP\\" + amount);
    };
    f.SetCurrencies("ZP", RoundVAT(zakup(2, "Netto") + zakup(3, "Netto")));
    f.SetCurrencies("ZVP", RoundVAT(zakup(2, "VAT") + zakup(3, "VAT")));
    f.SetCurrencies("ZST", RoundVAT(zakup(4, "Netto") + zakup(5, "Netto")));
    f.SetCurrencies("ZVST", RoundVAT(zakup(4, "VAT") + zakup(5, "VAT")));
  }
  FillSurplus(form);
}

// The surplus of the newest return of the preceding period, whatever its version: every candidate
// ReportID is searched at once and the return created last wins, so a correction filed on a newer form
// version takes the place of an older return.
void TVAT7_G1_Builder::FillSurplus(OXNFormReportData& form) {
  TFormReportFields& f = form.Fields();
  const bool quarterly = Quarterly();
  const int period = f.GetInteger(quarterly ? "Kwartal" : "Miesiac");
  const int year = f.GetInteger("Rok");
  if (period == 0 || year == 0) return;
  const int last = quarterly ? 4 : 12;
  const int y = period == 1 ? year - 1 : year;
  const int p = period == 1 ? last : period - 1;
  std::string filter;
  if (quarterly) {
    const int a = 3 * p - 2;
    filter = "(Year=" + std::to_string(y) + ") and ( (Month=" + std::to_string(a) + ") or " +
             "(Month=" + std::to_string(a + 1) + ") or " + "(Month=" + std::to_string(a + 2) + ") )";
  } else {
    filter = "(Year=" + std::to_string(y) + ") and (Month=" + std::to_string(p) + ")";
  }

  // A firm without its "Forms" section has filed no return.
  OXNDocuments* documents = Documents();
  TNode* firma = documents ? Tree()->GetNode(FKlientID, false, true) : nullptr;
  const bool forms = firma && Tree()->GetNode(firma, "Forms", false, true);
  TNodeSet* set = forms ? documents->DokumentyFirmy() : nullptr;
  OXNFormNode* previous = nullptr;
  if (set) {
    TResetContentFilter resetting{*set};
    set->Filters().SetContentFilter(filter, true);
    NewestThroughDateIndex(*set, "CreationDateTime:D");
    for (int i = 0; i < set->Indexes().Get("Date")->Count() && !previous; ++i) {
      auto* node = dynamic_cast<OXNFormNode*>(set->GetNodes(i));
      if (!node) continue;
      for (const TVAT7Version& v : kVersions)
        if (v.Quarterly == quarterly && ReportIDContains(node->FReportID, v.ReportID)) {
          previous = node;
          break;
        }
    }
  }
  if (!previous) {
    f.SetCurrencies(kSurplus, 0);
    return;
  }
  TReadOnlyDocument earlier(*documents, *previous);
  f.SetCurrencies(kSurplus, earlier.Form() ? earlier.Form()->Fields().GetCurrency(kStoredSurplus) : 0);
}

// ---- versions, field names, registration ----------------------------------------------------------------

const std::vector<TVAT7Version>& VAT7Versions() { return kVersions; }

TBuilderFieldNames VAT7FieldNames(const TVAT7Version& version) {
  TBuilderFieldNames names;
  names.Reads = {"Rok", version.Quarterly ? "Kwartal" : "Miesiac"};
  for (const char* n : kZeroedSales) names.Writes.emplace_back(n);
  if (version.Import33a)
    for (const char* n : kZeroedImport) names.Writes.emplace_back(n);
  for (const char* n : kZeroedServices) names.Writes.emplace_back(n);
  for (const char* n : kZeroedPurchases) names.Writes.emplace_back(n);
  names.Writes.emplace_back(kSurplus);
  for (const char* n : kOptional) names.WritesWhereExist.emplace_back(n);
  names.ReadsFromStored = {kStoredSurplus};
  return names;
}

const std::vector<TDeclarationBuilderName>& VAT7BuilderNames() {
  static const std::vector<TDeclarationBuilderName> names = [] {
    static std::vector<std::string> classNames;
    classNames.reserve(kVersions.size());
    std::vector<TDeclarationBuilderName> all;
    for (const TVAT7Version& v : kVersions) {
      classNames.push_back(TFormBuilders::BuilderClassName(v.ReportID));
      all.push_back({classNames.back().c_str(), v.ReportID});
    }
    return all;
  }();
  return names;
}

void RegisterVAT7Builders(TFormBuilders& registry) {
  for (size_t i = 0; i < kVersions.size(); ++i) {
    const std::string& name = VAT7BuilderNames()[i].ClassName;
    if (kVersions[i].Quarterly) registry.Add<TVAT7K_3_2006_Builder>(name);
    else registry.Add<TVAT7_9_2006_Builder>(name);
  }
}

}  // namespace kv
