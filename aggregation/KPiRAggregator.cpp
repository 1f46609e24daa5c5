// The tax-book aggregator's column totals and tree (KPiRAggregator.h).
#include "aggregation/KPiRAggregator.h"

#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "aggregation/KPiRDigest.h"
#include "domain/Dokument.h"
#include "domain/Ewidencje.h"
#include "engine/OXNTypes.h"
#include "nodesets/NodeSet.h"

namespace kv {

namespace {

// The tax-book entry, nullptr for a document outside the book (a VAT-only document, a lump-sum entry),
// which has no book columns.
const TDokumentKPiR* AsEntry(const TNode* node) { return dynamic_cast<const TDokumentKPiR*>(node); }

// The six totals below every level, in the order they are made.
enum TTotal { tK9, tK15, tKoszty, tKosztyR, tDochod, tDochodR, tTotals };
constexpr const char* kTotalNames[tTotals] = {"K_9", "K_15", "Koszty", "KosztyR", "Dochod", "DochodR"};
constexpr int kColumns = 18;  // kNDK (0) to kUwagi (17)

// One amounts node of a level: made holding a currency zero; the sum of what was added to it is stored in
// it at the end (the tree keeps a floating value added to a currency node as floating, so the sums are
// those of adding one by one).
struct TAmount {
  TDataTreeNode* Node = nullptr;
  double Sum = 0;
  bool Added = false;

  void Ensure(TDataTreeNode* level, std::string_view name) {
    if (Node != nullptr) return;
    Node = level->GetChild(name);
    if (Node == nullptr) {
      Node = new TDataTreeNode(level, ftCurrency, Variant(Currency{}), name);
    } else if (!Node->Value().IsEmptyOrNull()) {
      Sum = Node->Value().AsDouble();
      Added = true;
    }
  }
  void Add(double amount) {
    Sum += amount;
    Added = true;
  }
  void Store() const {
    if (Added) Node->SetValue(Variant(Sum));
  }
};

// A level node ("All", a year, a month) with its amounts nodes. The totals columns 9 and 15 have one node
// each, "K_9" and "K_15", which the amounts booked in the column itself and those of the columns it totals
// add to: one accumulator serves both, so neither sum is stored over the other.
struct TLevel {
  TDataTreeNode* Node = nullptr;
  TAmount K[kColumns];
  TAmount T[tTotals];
  bool TotalsMade = false;

  TAmount& Column(int column) { return column == 9 ? T[tK9] : column == 15 ? T[tK15] : K[column]; }

  void Book(int column, double amount) {
    if (column < 0 || column >= kColumns) {  // outside the book's columns: its node, no totals
      TAmount extra;
      extra.Ensure(Node, "K_" + std::to_string(column));
      extra.Add(amount);
      extra.Store();
    } else {
      TAmount& slot = Column(column);
      if (slot.Node == nullptr) slot.Ensure(Node, "K_" + std::to_string(column));
      slot.Add(amount);
    }
    if (!TotalsMade) {
      for (int t = 0; t < tTotals; ++t) T[t].Ensure(Node, kTotalNames[t]);
      TotalsMade = true;
    }
    switch (column) {
      case 7:
      case 8:
        T[tK9].Add(amount);
        T[tDochod].Add(amount);
        T[tDochodR].Add(amount);
        break;
      case 10:
      case 11:
        T[tKoszty].Add(amount);
        T[tKosztyR].Add(amount);
        T[tDochod].Add(-amount);
        T[tDochodR].Add(-amount);
        break;
      case 12:
      case 13:
      case 14:
        T[tK15].Add(amount);
        T[tKoszty].Add(amount);
        T[tKosztyR].Add(amount);
        T[tDochod].Add(-amount);
        T[tDochodR].Add(-amount);
        break;
      default: break;
    }
  }
  void Store() const {
    for (const TAmount& k : K) k.Store();
    for (const TAmount& t : T) t.Store();
  }
};

}  // namespace

void TKPiRAggregator::FastClear() {
  TAggregator::FastClear();
  fk8 = fk7 = fk10 = fk11 = fk12 = fk13 = fk14 = 0;
}

void TKPiRAggregator::AddToTotals(int column, double amount) {
  switch (column) {
    case 7: fk7 += amount; break;
    case 8: fk8 += amount; break;
    case 10: fk10 += amount; break;
    case 11: fk11 += amount; break;
    case 12: fk12 += amount; break;
    case 13: fk13 += amount; break;
    case 14: fk14 += amount; break;
    default: break;
  }
}

void TKPiRAggregator::FastCalc() {
  TAggregator::FastCalc();
  const TDokumentKPiR* editing = AsEntry(FEditingDoc);
  bool met = false;
  TNodeSet& docs = *Docs();
  for (int i = 0, n = docs.Count(); i < n; ++i) {
    const TDokumentKPiR* doc = AsEntry(docs.GetVisibleNode(i));
    if (doc == nullptr) continue;
    if (editing != nullptr && editing->ID() == doc->ID()) {
      doc = editing;
      met = true;
    }
    AddToTotals(static_cast<int>(doc->FKolumna), doc->FWartosc);
    AddToTotals(static_cast<int>(doc->FKolumna2), doc->FWartosc2);
  }
  if (editing != nullptr && !met) {
    AddToTotals(static_cast<int>(editing->FKolumna), editing->FWartosc);
    AddToTotals(static_cast<int>(editing->FKolumna2), editing->FWartosc2);
  }
}

double TKPiRAggregator::ZapasOtwarcia() const {
  const TRok* year = OpenedYearNode();
  return year ? year->FZapasOtwarcia : 0;
}

double TKPiRAggregator::ZapasZamkniecia() const {
  const TRok* year = OpenedYearNode();
  return year ? year->FZapasZamkniecia : 0;
}

bool TKPiRAggregator::UwzglednijZapasy() const {
  const TRok* year = OpenedYearNode();
  return year != nullptr && year->FUwzglednijZapasy;
}

double TKPiRAggregator::KosztyZZapasami() const {
  const TRok* year = OpenedYearNode();
  if (year == nullptr || !year->FUwzglednijZapasy) return KosztyRazem();
  return year->FZapasOtwarcia + KosztyRazem() - year->FZapasZamkniecia;
}

void TKPiRAggregator::Calc() {
  TAggregator::Calc();
  TDataTreeNode* root = FDataTree->Root();
  TLevel all;
  all.Node = new TDataTreeNode(root, 0, "All");
  auto* lata = new TDataTreeNode(root, 0, "Lata");
  // The inventory of the opened year (of every year node below "Lata", too). A client without the year node
  // has none.
  const TRok* opened = OpenedYearNode();
  const bool inventory = opened != nullptr && opened->FUwzglednijZapasy;
  const double change = inventory ? opened->FZapasOtwarcia - opened->FZapasZamkniecia : 0;
  auto addInventory = [&](TLevel& level) {
    if (!inventory) return;
    level.T[tKosztyR].Node = new TDataTreeNode(level.Node, ftDouble, Variant(change), "KosztyR");
    level.T[tKosztyR].Sum = change;
    level.T[tKosztyR].Added = true;
    level.T[tDochodR].Node = new TDataTreeNode(level.Node, ftDouble, Variant(-change), "DochodR");
    level.T[tDochodR].Sum = -change;
    level.T[tDochodR].Added = true;
  };
  addInventory(all);

  struct TYear {
    TLevel Level;
    TDataTreeNode* Miesiace = nullptr;
  };
  std::map<int, TYear> years;
  std::map<std::pair<int, int>, TLevel> months;
  // The year's and the month's levels, made with their nodes when first met.
  auto levels = [&](int y, int m) -> std::pair<TLevel*, TLevel*> {
    auto [yearAt, newYear] = years.try_emplace(y);
    TYear& yy = yearAt->second;
    if (newYear) {
      yy.Level.Node = new TDataTreeNode(lata, ftInteger, Variant(static_cast<int32_t>(y)), "R_" + std::to_string(y));
      addInventory(yy.Level);
      yy.Miesiace = new TDataTreeNode(yy.Level.Node, 0, "Miesiace");
    }
    auto [monthAt, newMonth] = months.try_emplace({y, m});
    if (newMonth)
      monthAt->second.Node =
          new TDataTreeNode(yy.Miesiace, ftInteger, Variant(static_cast<int32_t>(m)), "M_" + std::to_string(m));
    return {&yy.Level, &monthAt->second};
  };

  if (PendingMonths().Pending) {
    // A range of months not gathered: each month's sums from the year's digest, booked column by column in
    // the order the month's entries first name them, which makes the nodes in the order the documents would.
    const TPendingMonths range = PendingMonths();
    if (TRok* yearNode = YearNode(range.Year)) {
      TKPiRDigest& digest = KPiRDigestOf(FTree, *yearNode);
      for (int m = range.First; m <= range.Last; ++m) {
        TMiesiac* monthNode = MonthNode(range.Year, m);
        if (monthNode == nullptr) continue;
        const TKPiRDigest::TMonth& sums = digest.Month(*monthNode);
        if (sums.Entries == 0) continue;
        const auto [year, month] = levels(yearNode->FRok, monthNode->FMiesiac);
        for (int c : sums.Order) {
          const double amount = sums.Sum[static_cast<size_t>(c)];
          all.Book(c, amount);
          year->Book(c, amount);
          month->Book(c, amount);
        }
      }
    }
  } else {
    // The levels of the last document's section: the documents of one month follow each other in the set.
    const TNode* lastSection = nullptr;
    TLevel* year = nullptr;
    TLevel* month = nullptr;
    TNodeSet& docs = *Docs();
    for (int i = 0, n = docs.Count(); i < n; ++i) {
      const TDokumentKPiR* entry = AsEntry(docs.GetVisibleNode(i));
      if (entry == nullptr) continue;
      const TDokumentKPiR& doc = *entry;
      const TNode* section = doc.Parent();
      if (section == nullptr || section != lastSection) {
        std::tie(year, month) = levels(doc.GetRok(), doc.GetMiesiac());
        lastSection = section;
      }
      const int c1 = static_cast<int>(doc.FKolumna), c2 = static_cast<int>(doc.FKolumna2);
      all.Book(c1, doc.FWartosc);
      all.Book(c2, doc.FWartosc2);
      year->Book(c1, doc.FWartosc);
      year->Book(c2, doc.FWartosc2);
      month->Book(c1, doc.FWartosc);
      month->Book(c2, doc.FWartosc2);
    }
  }
  all.Store();
  for (const auto& [y, yy] : years) yy.Level.Store();
  for (const auto& [ym, level] : months) level.Store();
}

}  // namespace kv
