// TKPiRDigest: the sums of one year's tax-book entries by month and book column, kept current from the change
// notices of its own node set over the year (which follows the year), so that the year's and its months'
// figures read 12 x 18 sums instead of every document. A document applied, changed or deleted anywhere in
// the process has its old amounts taken out and its new ones put in; sums are exact (Currency), so they
// equal a full recalculation after any edits. The company figures of a tax-book year and the domain
// benchmark read it. GUI thread only, as the node set.
#pragma once

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/Currency.h"
#include "core/Guid.h"
#include "core/Registration.h"
#include "nodesets/NodeSetObservers.h"

namespace kv {

class TBaseDBTree;
class TDokumentKPiR;
class TNode;
class TNodeSet;
class TRok;

class TKPiRDigest : private IObserver {
 public:
  static constexpr int kColumns = 18;  // kNDK (0) to kUwagi (17)
  // Sums[m][c]: month m (1-12; 0 holds entries of a month outside 1-12), column c.
  using TSums = std::array<std::array<Currency, kColumns>, 13>;

  // Holds the year's documents (loading what the node cache lacks) and sums them.
  TKPiRDigest(TBaseDBTree& tree, const TRok& year);
  ~TKPiRDigest() override;
  TKPiRDigest(const TKPiRDigest&) = delete;
  TKPiRDigest& operator=(const TKPiRDigest&) = delete;

  const TSums& Sums() const { return FSums; }
  // Revenue (columns 7 and 8) and costs (columns 10 to 14) of month 1-12, or of the year for month 0.
  double Przychody(int month) const;
  double Koszty(int month) const;
  // Whether the month has at least one tax-book entry.
  bool HasEntries(int month) const { return month >= 0 && month <= 12 && FEntries[static_cast<size_t>(month)] > 0; }

  // The same sums computed afresh from the year's documents as the node cache holds them now.
  static TSums Recalculate(TBaseDBTree& tree, const TRok& year);

 private:
  // What one entry put into the sums.
  struct TContribution {
    int Month = 0;
    int Column[2] = {};
    Currency Amount[2];
  };
  static bool Contribution(const TNode& node, TContribution& out);
  void Put(const TContribution& c, int sign);
  void Take(const TGUID& id);
  void Renew(const TGUID& id);
  void Rebuild();

  // IObserver
  bool ObservesNode(const TGUID&) override { return false; }
  const TGUID* ObservedNodeID() override { return nullptr; }
  void ObservedNodeUpdated() override {}
  void ObservedNodeDeleted() override {}
  void NodesUpdated(TNodeSet* nodeSet, void* data, const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                    const std::vector<TGUID>& deleted) override;
  void NodeSetRefreshed(TNodeSet* nodeSet, void* data, TRefreshReason reason) override;

  std::unique_ptr<TNodeSet> FSet;
  TRegistration FObserver;
  std::unordered_map<TGUID, TContribution> FKept;
  TSums FSums{};
  std::array<int, 13> FEntries{};
};

}  // namespace kv
