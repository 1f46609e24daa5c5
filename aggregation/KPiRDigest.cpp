// The year's tax-book sums kept from change notices (KPiRDigest.h).
#include "aggregation/KPiRDigest.h"

#include <string>

#include "domain/Dokument.h"
#include "domain/Ewidencje.h"
#include "engine/Node.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetNotifier.h"
#include "workspaces/WorkSpace.h"

namespace kv {

namespace {

// The levels below the year that hold its documents: month, "Dokumenty", document.
constexpr int kLevels = 3;

const TMiesiac* MonthAbove(const TNode& node) {
  for (const TNode* n = &node; n != nullptr; n = n->Parent())
    if (const auto* month = dynamic_cast<const TMiesiac*>(n)) return month;
  return nullptr;
}

int MonthIndex(int month) { return month >= 1 && month <= 12 ? month : 0; }

// The children of Node from the node cache, each loaded when the cache lacks it.
void Children(TBaseDBTree& tree, const TNode& node, std::vector<TNode*>& out) {
  tree.CachedChildren(node, out);
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] == nullptr) out[i] = node.GetChild(static_cast<int>(i));
}

}  // namespace

TKPiRDigest::TKPiRDigest(TBaseDBTree& tree, const TRok& year) : FTree(tree), FYearID(year.ID()) {
  FSet = std::make_unique<TNodeSet>(&tree);
  FSet->SetContextString("TKPiRDigest");
  FSet->AddChildren(const_cast<TRok*>(&year), kLevels);
  // The months and their sections held now are anchors of the set: it follows their children.
  std::vector<TNode*> months;
  Children(tree, year, months);
  for (const TNode* node : months)
    if (const auto* month = dynamic_cast<const TMiesiac*>(node)) {
      FFollowed.insert(month->ID());
      if (const TNode* section = tree.GetNode(const_cast<TMiesiac*>(month), "Dokumenty", false, true))
        FFollowed.insert(section->ID());
    }
  FObserver = FSet->Notifier().AddObserver(this, nullptr);
}

TKPiRDigest::~TKPiRDigest() {
  FObserver.Reset();
  FSet.reset();
}

void TKPiRDigest::Follow(const TNode& node) {
  if (FFollowed.insert(node.ID()).second) FSet->AddChildren(const_cast<TNode*>(&node), 1);
}

void TKPiRDigest::Sum(const TMiesiac& month, TMonth& out) {
  out = TMonth{};
  bool named[kColumns] = {};
  // Followed before it is read, so that no change after the reading goes unnoticed.
  Follow(month);
  // The month's documents as the document aggregator gathers them: the children of its section "Dokumenty".
  const TNode* section = FTree.GetNode(const_cast<TMiesiac*>(&month), "Dokumenty", false, true);
  if (dynamic_cast<const TDokumenty*>(section) == nullptr) return;
  Follow(*section);
  std::vector<TNode*> docs;
  Children(FTree, *section, docs);
  for (const TNode* doc : docs) {
    const auto* entry = dynamic_cast<const TDokumentKPiR*>(doc);
    if (entry == nullptr || doc->Deleted()) continue;
    FMonthOfEntry[doc->ID()] = month.ID();
    ++out.Entries;
    const int columns[2] = {static_cast<int>(entry->FKolumna), static_cast<int>(entry->FKolumna2)};
    const double amounts[2] = {entry->FWartosc, entry->FWartosc2};
    for (int i = 0; i < 2; ++i) {
      const int c = columns[i];
      if (c < 0 || c >= kColumns) continue;
      if (!named[c]) {
        named[c] = true;
        out.Order.push_back(c);
      }
      out.Sum[static_cast<size_t>(c)] += amounts[i];
      out.Exact[static_cast<size_t>(c)] += Currency::FromDouble(amounts[i]);
    }
  }
}

const TKPiRDigest::TMonth& TKPiRDigest::Month(const TMiesiac& month) {
  TKept& kept = FMonths[month.ID()];
  if (!kept.Current) {
    Sum(month, kept.Figures);
    kept.Current = true;
  }
  return kept.Figures;
}

void TKPiRDigest::Touch(const TNode* node) {
  if (node == nullptr) return;
  if (const TMiesiac* month = MonthAbove(*node)) FMonths[month->ID()].Current = false;
}

void TKPiRDigest::TouchAll() {
  for (auto& [id, kept] : FMonths) kept.Current = false;
}

void TKPiRDigest::NodesUpdated(TNodeSet*, void*, const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                               const std::vector<TGUID>& deleted) {
  // An entry deleted or moved away changes the month it was summed under; one added or changed, its month
  // now. A month changed (renumbered, moved) changes what its number stands for: every month is summed again.
  for (const TGUID& id : deleted) {
    FFollowed.erase(id);
    const auto was = FMonthOfEntry.find(id);
    if (was != FMonthOfEntry.end()) {
      FMonths[was->second].Current = false;
      FMonthOfEntry.erase(was);
    } else if (FMonths.count(id) != 0) {
      FMonths.erase(id);
    }
  }
  for (const std::vector<TGUID>* ids : {&added, &updated})
    for (const TGUID& id : *ids) {
      const TNode* node = FSet->GetIfExists(id);
      if (dynamic_cast<const TMiesiac*>(node) != nullptr) {
        TouchAll();
        continue;
      }
      const auto was = FMonthOfEntry.find(id);
      if (was != FMonthOfEntry.end()) FMonths[was->second].Current = false;
      Touch(node);
    }
}

void TKPiRDigest::NodeSetRefreshed(TNodeSet*, void*, TRefreshReason) { TouchAll(); }

TKPiRDigest::TSums TKPiRDigest::Sums() {
  TSums sums{};
  const TNode* year = FTree.GetNode(FYearID, false, true);
  if (year == nullptr) return sums;
  std::vector<TNode*> months;
  Children(FTree, *year, months);
  for (const TNode* node : months)
    if (const auto* month = dynamic_cast<const TMiesiac*>(node)) {
      const TMonth& m = Month(*month);
      auto& row = sums[static_cast<size_t>(MonthIndex(month->FMiesiac))];
      for (size_t c = 0; c < row.size(); ++c) row[c] += m.Exact[c];
    }
  return sums;
}

double TKPiRDigest::Przychody(int month) {
  const TSums sums = Sums();
  Currency total;
  for (int m = month == 0 ? 0 : month; m <= (month == 0 ? 12 : month); ++m)
    total += sums[static_cast<size_t>(m)][7] + sums[static_cast<size_t>(m)][8];
  return total.ToDouble();
}

double TKPiRDigest::Koszty(int month) {
  const TSums sums = Sums();
  Currency total;
  for (int m = month == 0 ? 0 : month; m <= (month == 0 ? 12 : month); ++m)
    for (size_t c = 10; c <= 14; ++c) total += sums[static_cast<size_t>(m)][c];
  return total.ToDouble();
}

TKPiRDigest::TSums TKPiRDigest::Recalculate(TBaseDBTree& tree, const TRok& year) {
  TSums sums{};
  std::vector<TNode*> months, docs;
  Children(tree, year, months);
  for (const TNode* node : months) {
    const auto* month = dynamic_cast<const TMiesiac*>(node);
    if (month == nullptr) continue;
    const TNode* section = tree.GetNode(const_cast<TMiesiac*>(month), "Dokumenty", false, true);
    if (dynamic_cast<const TDokumenty*>(section) != nullptr) {
      Children(tree, *section, docs);
      for (const TNode* doc : docs) {
        const auto* entry = dynamic_cast<const TDokumentKPiR*>(doc);
        if (entry == nullptr || doc->Deleted()) continue;
        auto& row = sums[static_cast<size_t>(MonthIndex(month->FMiesiac))];
        const int columns[2] = {static_cast<int>(entry->FKolumna), static_cast<int>(entry->FKolumna2)};
        const double amounts[2] = {entry->FWartosc, entry->FWartosc2};
        for (int c = 0; c < 2; ++c)
          if (columns[c] >= 0 && columns[c] < kColumns)
            row[static_cast<size_t>(columns[c])] += Currency::FromDouble(amounts[c]);
      }
    }
  }
  return sums;
}

// ---- the kept digests -------------------------------------------------------------------------------------------

namespace {

// The digests of one database, by year node: a published workspace of the tree, which frees it (and the
// digests' node sets) with its cache. It keeps one reference of its own, so that it stays between uses.
class TWSKPiRDigests : public TWorkSpace {
  KV_WORKSPACE_CLASS(TWSKPiRDigests, true)
 public:
  TWSKPiRDigests(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name, true) { AddRef(); }
  ~TWSKPiRDigests() override { FDigests.clear(); }

  TKPiRDigest& Of(const TRok& year) {
    std::unique_ptr<TKPiRDigest>& digest = FDigests[year.ID()];
    if (!digest) digest = std::make_unique<TKPiRDigest>(*Tree(), year);
    return *digest;
  }

 protected:
  void DoOpen() override {}  // nothing to open: the digests are made on first use

 private:
  std::unordered_map<TGUID, std::unique_ptr<TKPiRDigest>> FDigests;
};

}  // namespace

TKPiRDigest& KPiRDigestOf(TBaseDBTree& tree, const TRok& year) {
  TWorkSpaceRef ref = tree.GetWorkSpace(TWSKPiRDigests::StaticSpaceClass());
  return static_cast<TWSKPiRDigests*>(ref.Get())->Of(year);
}

}  // namespace kv
