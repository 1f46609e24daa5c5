// TVATAggregator: sums the VAT documents of a client's opened period into a result tree by direction
// ("Sprzedaż", "Zakup", "ZakupST"), by register (named by its GUID), by register type ("TR_<n>") and by rate,
// with net, VAT and gross amounts and the totals rows. The VAT return builders read the register-type
// totals, the domain's undocumented-sale split reads its document set, the register printouts the rest.
#pragma once

#include "aggregation/Aggregator.h"

namespace kv {

class TVATAggregator : public TDocsAggregator {
 public:
  using TDocsAggregator::TDocsAggregator;

  // The inherited Calc (refuses a closed aggregator, makes a new tree), then the tree of the opened period.
  // The document set keeps the filter to VAT documents (TypDokumentuVAT = tdvVAT) afterwards. No rounding:
  // the amounts are summed as the documents give them.
  void Calc() override;

  // Sort positions of the totals rows, which put them after the rates when a printout sorts the children.
  static constexpr int16_t kRazemSortPos = 1000;
  static constexpr int16_t kRazemBOSortPos = 999;
  static constexpr int16_t kRazemZakupSortPos = 998;
  static constexpr int16_t kRazemZakupBOSortPos = 997;
};

}  // namespace kv
