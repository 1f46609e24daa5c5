// The aggregators by name and their installation. InstallAggregators puts the real aggregators behind the
// domain's aggregator interfaces (IFirmaAggregator, IVATAggregator) for the program's life: the program's
// start-up calls it once the domain is registered. NamedAggregators lists the aggregators that aggdump and
// the tests run by name over a period. Each aggregator unit adds its line to the two tables in
// AggregatorRegistry.cpp.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "aggregation/Aggregator.h"
#include "core/DateUtils.h"
#include "core/Guid.h"
#include "core/ScopedInstall.h"
#include "domain/DomainServices.h"

namespace kv {

// A period in the terms of the document aggregator's openings.
struct TAggregatorPeriod {
  enum TKind { pkMonth, pkMonths, pkQuarter, pkYear, pkPeriod };
  TKind Kind = pkMonth;
  int Year = 0;
  int Month = 0;      // Month; the first month of Months
  int LastMonth = 0;  // Months
  int Quarter = 0;    // Quarter
  TDate FirstDay = 0, LastDay = 0;  // Period
  bool AddPrevious = false;         // Month, Quarter: the earlier months too
  bool FiltrujPoDacieVAT = false;   // Month, Quarter, Year: the VAT-date filter
};

// Opens A (closed first) for Client and Period with the matching Open... operation.
void OpenDocsPeriod(TDocsAggregator& a, const TGUID& client, const TAggregatorPeriod& period);

// One aggregator by name: Run makes it over Tree, opens it for Subject (a client, or an owner for the owner
// aggregator) and Period, computes it (Calc) and returns it; its DataTree holds the result.
struct TNamedAggregator {
  std::string_view Name;
  std::string_view Description;
  std::unique_ptr<TAggregator> (*Run)(TBaseDBTree& tree, const TGUID& subject, const TAggregatorPeriod& period);
};
std::span<const TNamedAggregator> NamedAggregators();
// The aggregator of that name, nullptr when none has it.
const TNamedAggregator* FindNamedAggregator(std::string_view name);

// The domain's makers filled with the real aggregators (those not listed keep what Base holds).
TDomainAggregators DomainAggregatorMakers(TDomainAggregators base = {});
// Installs them for the scope's life over what is installed.
[[nodiscard]] TScopedInstall<TDomainAggregators> InstallAggregators();

}  // namespace kv
