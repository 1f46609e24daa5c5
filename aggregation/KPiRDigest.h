// TKPiRDigest: the sums of one year's tax-book entries by month and book column, kept current from the change
// notices of its own node set over the year (which follows the year, and every month and "Dokumenty" section
// the digest has summed, also those made after it was first read), so that the tax-book aggregator's tree
// of a range of months and the year's figures read each month's sums instead of every document. A month
// whose documents change is summed again from its documents on the next read. The kept digests of an open
// database: KPiRDigestOf. GUI thread only, as the node set.
#pragma once

#include <array>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Currency.h"
#include "core/Guid.h"
#include "core/Registration.h"
#include "nodesets/NodeSetObservers.h"

namespace kv {

class TBaseDBTree;
class TMiesiac;
class TNode;
class TNodeSet;
class TRok;

class TKPiRDigest : private IObserver {
 public:
  static constexpr int kColumns = 18;  // kNDK (0) to kUwagi (17)
  // Sums[m][c]: month m (1-12; 0 holds entries of a month outside 1-12), column c.
  using TSums = std::array<std::array<Currency, kColumns>, 13>;

  // What the tax-book tree needs of one month node: its entries' amounts by column, summed in the order of
  // the documents (as the tree adds them), the columns in the order the entries first name them, and the
  // count of entries.
  struct TMonth {
    std::array<double, kColumns> Sum{};
    std::array<Currency, kColumns> Exact{};
    std::vector<int> Order;
    int Entries = 0;
  };

  // Holds the year's months, sections and documents (loading what the node cache lacks) and sums them.
  TKPiRDigest(TBaseDBTree& tree, const TRok& year);
  ~TKPiRDigest() override;
  TKPiRDigest(const TKPiRDigest&) = delete;
  TKPiRDigest& operator=(const TKPiRDigest&) = delete;

  // The month node's figures, summed again first when its documents changed.
  const TMonth& Month(const TMiesiac& month);
  // The year's sums by month number and column (exact).
  TSums Sums();
  // Revenue (columns 7 and 8) and costs (columns 10 to 14) of month 1-12, or of the whole year for 0.
  double Przychody(int month);
  double Koszty(int month);

  // The same sums computed afresh from the year's documents as the node cache holds them now.
  static TSums Recalculate(TBaseDBTree& tree, const TRok& year);

 private:
  void Sum(const TMiesiac& month, TMonth& out);
  // Makes the set follow the node's children (a month's sections, a section's documents) from now on.
  void Follow(const TNode& node);
  void Touch(const TNode* node);
  void TouchAll();

  // IObserver
  bool ObservesNode(const TGUID&) override { return false; }
  const TGUID* ObservedNodeID() override { return nullptr; }
  void ObservedNodeUpdated() override {}
  void ObservedNodeDeleted() override {}
  void NodesUpdated(TNodeSet* nodeSet, void* data, const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                    const std::vector<TGUID>& deleted) override;
  void NodeSetRefreshed(TNodeSet* nodeSet, void* data, TRefreshReason reason) override;

  TBaseDBTree& FTree;
  TGUID FYearID;
  std::unique_ptr<TNodeSet> FSet;
  TRegistration FObserver;
  struct TKept {
    TMonth Figures;
    bool Current = false;
  };
  std::unordered_map<TGUID, TKept> FMonths;       // by month node
  std::unordered_map<TGUID, TGUID> FMonthOfEntry;  // the month node each entry was last summed under
  // The months and sections whose children the set follows (its anchors). The set's region reaches one
  // level below an anchor, so a month made after the set was filled is held but its sections and documents
  // are not: a month and its "Dokumenty" are followed before they are summed.
  std::unordered_set<TGUID> FFollowed;
};

// The digest of the year node kept for the database: made on first use, freed with the database (a
// workspace of the tree holds them).
TKPiRDigest& KPiRDigestOf(TBaseDBTree& tree, const TRok& year);

}  // namespace kv
