// What the bookkeeping classes ask of the aggregation layer above them, and the look-ups they share.
// The aggregators (the company income aggregator behind the figures of years and months, the VAT
// aggregator behind the split of undocumented sales) are interfaces here; the aggregation layer installs
// their makers at start-up (SetDomainAggregators), tests install fakes. GUI thread only, as the nodes.
#pragma once

#include <functional>
#include <memory>

#include "core/Guid.h"

namespace kv {

class OXNClass;
class TBaseDBTree;
class TDataTree;
class TNode;
class TNodeSet;

// The company income aggregator (TFirmaAggregator).
class IFirmaAggregator {
 public:
  virtual ~IFirmaAggregator() = default;
  // The company and the months First to Last of Year (a period opened before is cleared).
  virtual void OpenMonths(const TGUID& companyID, int year, int firstMonth, int lastMonth) = 0;
  // The figures of the opened period: the root holds the doubles "Przychody", "Koszty", "Dochod",
  // "PrzychodyM", "KosztyM" and "DochodM". The tree belongs to the aggregator.
  virtual const TDataTree& CalcIncome() = 0;
};

// The VAT aggregator (TVATAggregator, a TDocsAggregator).
class IVATAggregator {
 public:
  virtual ~IVATAggregator() = default;
  // The company's ledger documents of the month as Docs; with FilterByVATDate only those whose DataVAT
  // lies within the month, with TakeInPrevious those of up to six previous months as well.
  virtual void OpenMonth(const TGUID& companyID, int year, int month, bool takeInPrevious, bool filterByVATDate) = 0;
  virtual TNodeSet& Docs() = 0;
};

struct TDomainAggregators {
  std::function<std::unique_ptr<IFirmaAggregator>(TBaseDBTree&)> MakeFirmaAggregator;
  std::function<std::unique_ptr<IVATAggregator>(TBaseDBTree&)> MakeVATAggregator;
};

// Installs the makers (an empty one uninstalls); returns the ones installed before.
TDomainAggregators SetDomainAggregators(TDomainAggregators aggregators);
const TDomainAggregators& DomainAggregators();

// The node cache of Node's database; OXNException "<Caller>: węzeł nie należy do bazy danych." when the
// node belongs to none.
TBaseDBTree& DomainTree(const TNode& node, const char* caller);
// The node with that ID without adding a reference and without raising: nullptr for the empty GUID, for a
// node that is not in the database, or when Node belongs to no database.
TNode* FindNodeQuietly(const TNode& node, const TGUID& id);
// The nearest ancestor of Node (Node itself first) of class Cls or a descendant; with Raise the node cache's
// parent-not-found error when there is none, else nullptr.
TNode* FindAncestor(const TNode& node, const OXNClass& cls, bool raise);

}  // namespace kv
