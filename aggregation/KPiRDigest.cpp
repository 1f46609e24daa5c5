// The year's tax-book sums kept from change notices (KPiRDigest.h).
#include "aggregation/KPiRDigest.h"

#include "domain/Dokument.h"
#include "domain/Ewidencje.h"
#include "engine/Node.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetNotifier.h"

namespace kv {

namespace {

// The levels below the year that hold its documents: month, "Dokumenty", document.
constexpr int kLevels = 3;

// The month number of the month node above Node, -1 when there is none.
int MonthOf(const TNode& node) {
  for (const TNode* n = node.Parent(); n != nullptr; n = n->Parent())
    if (const auto* month = dynamic_cast<const TMiesiac*>(n)) return month->FMiesiac;
  return -1;
}

int MonthIndex(int month) { return month >= 1 && month <= 12 ? month : 0; }

}  // namespace

TKPiRDigest::TKPiRDigest(TBaseDBTree& tree, const TRok& year) {
  FSet = std::make_unique<TNodeSet>(&tree);
  FSet->SetContextString("TKPiRDigest");
  FSet->AddChildren(const_cast<TRok*>(&year), kLevels);
  FObserver = FSet->Notifier().AddObserver(this, nullptr);
  Rebuild();
}

TKPiRDigest::~TKPiRDigest() {
  FObserver.Reset();
  FSet.reset();
}

bool TKPiRDigest::Contribution(const TNode& node, TContribution& out) {
  const auto* entry = dynamic_cast<const TDokumentKPiR*>(&node);
  if (entry == nullptr || node.Deleted()) return false;
  out.Month = MonthIndex(MonthOf(node));
  out.Column[0] = static_cast<int>(entry->FKolumna);
  out.Column[1] = static_cast<int>(entry->FKolumna2);
  out.Amount[0] = Currency::FromDouble(entry->FWartosc);
  out.Amount[1] = Currency::FromDouble(entry->FWartosc2);
  return true;
}

void TKPiRDigest::Put(const TContribution& c, int sign) {
  auto& month = FSums[static_cast<size_t>(c.Month)];
  for (int i = 0; i < 2; ++i)
    if (c.Column[i] >= 0 && c.Column[i] < kColumns) {
      Currency& sum = month[static_cast<size_t>(c.Column[i])];
      sum = sign > 0 ? sum + c.Amount[i] : sum - c.Amount[i];
    }
  FEntries[static_cast<size_t>(c.Month)] += sign;
}

void TKPiRDigest::Take(const TGUID& id) {
  const auto kept = FKept.find(id);
  if (kept == FKept.end()) return;
  Put(kept->second, -1);
  FKept.erase(kept);
}

void TKPiRDigest::Renew(const TGUID& id) {
  Take(id);
  const TNode* node = FSet->GetIfExists(id);
  TContribution c;
  if (node == nullptr || !Contribution(*node, c)) return;
  Put(c, +1);
  FKept.emplace(id, c);
}

void TKPiRDigest::Rebuild() {
  FKept.clear();
  FSums = {};
  FEntries = {};
  for (const TNode* node : FSet->HeldNodes()) {
    TContribution c;
    if (!Contribution(*node, c)) continue;
    Put(c, +1);
    FKept.emplace(node->ID(), c);
  }
}

void TKPiRDigest::NodesUpdated(TNodeSet*, void*, const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                               const std::vector<TGUID>& deleted) {
  for (const TGUID& id : deleted) Take(id);
  bool monthChanged = false;
  for (const std::vector<TGUID>* ids : {&added, &updated})
    for (const TGUID& id : *ids) {
      if (dynamic_cast<const TMiesiac*>(FSet->GetIfExists(id)) != nullptr) monthChanged = true;
      Renew(id);
    }
  // A month renumbered (or moved in with its documents) changes the month of every document below it.
  if (monthChanged) Rebuild();
}

void TKPiRDigest::NodeSetRefreshed(TNodeSet*, void*, TRefreshReason) { Rebuild(); }

double TKPiRDigest::Przychody(int month) const {
  Currency sum;
  for (int m = month == 0 ? 0 : month; m <= (month == 0 ? 12 : month); ++m)
    sum = sum + FSums[static_cast<size_t>(m)][7] + FSums[static_cast<size_t>(m)][8];
  return sum.ToDouble();
}

double TKPiRDigest::Koszty(int month) const {
  Currency sum;
  for (int m = month == 0 ? 0 : month; m <= (month == 0 ? 12 : month); ++m)
    for (int c = 10; c <= 14; ++c) sum = sum + FSums[static_cast<size_t>(m)][static_cast<size_t>(c)];
  return sum.ToDouble();
}

TKPiRDigest::TSums TKPiRDigest::Recalculate(TBaseDBTree& tree, const TRok& year) {
  TSums sums{};
  std::vector<TNode*> months, sections, docs;
  tree.CachedChildren(year, months);
  for (size_t i = 0; i < months.size(); ++i) {
    const TNode* month = months[i] ? months[i] : year.GetChild(static_cast<int>(i));
    const auto* m = dynamic_cast<const TMiesiac*>(month);
    if (m == nullptr) continue;
    tree.CachedChildren(*month, sections);
    for (size_t j = 0; j < sections.size(); ++j) {
      const TNode* section = sections[j] ? sections[j] : month->GetChild(static_cast<int>(j));
      tree.CachedChildren(*section, docs);
      for (size_t k = 0; k < docs.size(); ++k) {
        const TNode* doc = docs[k] ? docs[k] : section->GetChild(static_cast<int>(k));
        const auto* entry = dynamic_cast<const TDokumentKPiR*>(doc);
        if (entry == nullptr || doc->Deleted()) continue;
        auto& row = sums[static_cast<size_t>(MonthIndex(m->FMiesiac))];
        const int columns[2] = {static_cast<int>(entry->FKolumna), static_cast<int>(entry->FKolumna2)};
        const double amounts[2] = {entry->FWartosc, entry->FWartosc2};
        for (int c = 0; c < 2; ++c)
          if (columns[c] >= 0 && columns[c] < kColumns)
            row[static_cast<size_t>(columns[c])] = row[static_cast<size_t>(columns[c])] + Currency::FromDouble(amounts[c]);
      }
    }
  }
  return sums;
}

}  // namespace kv
