// The aggregators by name and their installation behind the domain's interfaces (AggregatorRegistry.h).
#include "aggregation/AggregatorRegistry.h"

#include <utility>

#include "aggregation/FirmaAggregator.h"
#include "aggregation/KPiRAggregator.h"
#include "aggregation/OwnerAggregator.h"
#include "aggregation/VATAggregator.h"
#include "nodesets/NodeSet.h"

namespace kv {

void OpenDocsPeriod(TDocsAggregator& a, const TGUID& client, const TAggregatorPeriod& p) {
  // Every Open... expects a closed aggregator, so a reused one is closed first.
  a.Close();
  switch (p.Kind) {
    case TAggregatorPeriod::pkMonth: a.OpenMonth(client, p.Year, p.Month, p.AddPrevious, p.FiltrujPoDacieVAT); break;
    case TAggregatorPeriod::pkMonths: a.OpenMonths(client, p.Year, p.Month, p.LastMonth); break;
    case TAggregatorPeriod::pkQuarter:
      a.OpenQuarter(client, p.Year, p.Quarter, p.AddPrevious, p.FiltrujPoDacieVAT);
      break;
    case TAggregatorPeriod::pkYear: a.OpenYear(client, p.Year, p.FiltrujPoDacieVAT); break;
    case TAggregatorPeriod::pkPeriod: a.OpenPeriod(client, p.FirstDay, p.LastDay); break;
  }
}

namespace {

template <class A>
std::unique_ptr<TAggregator> RunDocs(TBaseDBTree& tree, const TGUID& client, const TAggregatorPeriod& period) {
  // The aggregator is returned opened and calculated, and the caller owns it.
  auto a = std::make_unique<A>(tree);
  OpenDocsPeriod(*a, client, period);
  a->Calc();
  return a;
}

// The aggregators by name, one line each.
constexpr TNamedAggregator kNamed[] = {
    {"vat", "VAT: kierunki, rejestry, typy rejestrów i stawki (TVATAggregator)", &RunDocs<TVATAggregator>},
    {"kpir", "Księga przychodów i rozchodów: kolumny za okres, lata i miesiące (TKPiRAggregator)",
     &RunDocs<TKPiRAggregator>},
    {"firma", "Dochód firmy wg formy ewidencji, ze stawkami ryczałtu (TFirmaAggregator)", &RunFirmaAggregator},
    {"wlasciciel", "Dochód właściciela z udziałów w firmach (TOwnerAggregator)", &RunOwnerAggregator},
    {"wlasciciel-ryczalt", "Przychód właściciela z ryczałtu: stawki i zaliczki (TOwnerAggregator, LiczRyczalt)",
     &RunOwnerRyczaltAggregator},
};

// The VAT aggregator behind the domain's IVATAggregator (the undocumented-sale split).
class TDomainVATAggregator : public IVATAggregator {
 public:
  explicit TDomainVATAggregator(TBaseDBTree& tree) : FAggregator(tree) {}
  void OpenMonth(const TGUID& companyID, int year, int month, bool takeInPrevious, bool filterByVATDate) override {
    // Each opening closes first, so an earlier month's set and state never carry over.
    FAggregator.Close();
    FAggregator.OpenMonth(companyID, year, month, takeInPrevious, filterByVATDate);
  }
  // OpenMonth always leaves a set, because AddMonthDocs makes it even when the month node is
  // missing.
  TNodeSet& Docs() override { return *FAggregator.Docs(); }

 private:
  TVATAggregator FAggregator;
};

void InstallVATMaker(TDomainAggregators& makers) {
  // This replaces only the VAT maker, and each call makes a new wrapper over the given tree.
  makers.MakeVATAggregator = [](TBaseDBTree& tree) -> std::unique_ptr<IVATAggregator> {
    return std::make_unique<TDomainVATAggregator>(tree);
  };
}

// Each entry puts the makers of its unit's aggregators behind the domain's interfaces, one line each.
using TInstallMaker = void (*)(TDomainAggregators& makers);
// DomainAggregatorMakers applies these in order, so a later entry would overwrite a maker set by
// an earlier one.
constexpr TInstallMaker kDomainMakers[] = {
    &InstallVATMaker,
    &InstallFirmaMaker,
};

}  // namespace

std::span<const TNamedAggregator> NamedAggregators() { return kNamed; }

// The table is searched in order, and the first entry with an equal name wins.
const TNamedAggregator* FindNamedAggregator(std::string_view name) {
  for (const TNamedAggregator& a : kNamed)
    if (a.Name == name) return &a;
  return nullptr;
}

TDomainAggregators DomainAggregatorMakers(TDomainAggregators base) {
  // Base is a copy. Each installer overwrites only its own maker, and the other makers keep what
  // Base held.
  for (TInstallMaker install : kDomainMakers) install(base);
  return base;
}

TScopedInstall<TDomainAggregators> InstallAggregators() {
  // The starting point is what is installed now, so makers absent from the table survive the
  // installation.
  return InstallDomainAggregators(DomainAggregatorMakers(DomainAggregators()));
}

}  // namespace kv
