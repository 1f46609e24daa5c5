// What the bookkeeping classes ask of the aggregation layer above them, and the look-ups they share.
// The aggregators (the company income aggregator behind the figures of years and months, the VAT
// aggregator behind the split of undocumented sales) are interfaces here; the aggregation layer installs
// their makers for the program's life (InstallDomainAggregators), tests install fakes. GUI thread only, as the nodes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Guid.h"
#include "core/ScopedInstall.h"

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
  // After CalcIncome: the figures of Month of the opened period, as an opening of that month alone gives
  // them as "PrzychodyM", "KosztyM" and "DochodM" (revenue, costs without the inventory change, income),
  // when the aggregator kept them in its pass; false when it did not.
  virtual bool MonthFigures(int /*month*/, double& /*przychody*/, double& /*koszty*/, double& /*dochod*/) const {
    return false;
  }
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

// Installs the makers for the scope's life (an empty maker stands for none).
[[nodiscard]] TScopedInstall<TDomainAggregators> InstallDomainAggregators(TDomainAggregators aggregators);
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

// Class ids of sections whose classes other units declare and register: a company's archive ("DocArch")
// and text documents ("Texts").
inline constexpr int32_t kArchiveSectionClassID = 3300;
inline constexpr int32_t kTextSectionClassID = 3310;
// Gives Node the section Key of the class registered with ClassID. When no class has that id in this
// process (the owning unit is not part of it) the section is left out: the node tree's get-or-create of
// sections makes it when that unit first asks for it.
void CreateUnitSection(TNode& node, const std::string& key, int32_t classID);

}  // namespace kv
