// The aggregator base and the document aggregator (Aggregator.h).
#include "aggregation/Aggregator.h"

#include <algorithm>
#include <utility>

#include "core/Exceptions.h"
#include "core/Formats.h"
#include "domain/Dokument.h"
#include "domain/Ewidencje.h"
#include "domain/Klient.h"
#include "domain/Pojazdy.h"
#include "engine/Node.h"
#include "engine/OXNClass.h"
#include "engine/OXNExcept.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"

namespace kv {

// ---- TAggregator -----------------------------------------------------------------------------------------------

TAggregator::TAggregator(TBaseDBTree& tree) : FTree(tree) {}

TAggregator::~TAggregator() = default;

void TAggregator::Open() { FOpened = true; }

void TAggregator::Close() {
  Reset();
  FOpened = false;
}

void TAggregator::Calc() {
  if (!FOpened) throw Exception(kAggregatorClosed);
  FDataTree = std::make_unique<TDataTree>();
  FCalculated = true;
}

void TAggregator::FastCalc() {
  FastClear();
  if (!FOpened) throw Exception(kAggregatorClosed);
  FCalculated = true;
}

void TAggregator::FastClear() { FCalculated = false; }

void TAggregator::Reset() {
  FCalculated = false;
  FDataTree.reset();
}

// ---- TDocsAggregator: look-ups ---------------------------------------------------------------------------------

namespace {

template <class C>
C* ChildAs(TNode* node) {
  return dynamic_cast<C*>(node);
}

// The month nodes of a year in Miesiac order (equal months keep the order of the children).
std::vector<TMiesiac*> MonthsByNumber(const TRok& year) {
  std::vector<TMiesiac*> months;
  for (int i = 0, n = year.ChildCount(); i < n; ++i)
    if (auto* m = ChildAs<TMiesiac>(year.GetChild(i))) months.push_back(m);
  std::stable_sort(months.begin(), months.end(),
                   [](const TMiesiac* a, const TMiesiac* b) { return a->FMiesiac < b->FMiesiac; });
  return months;
}

// The year nodes of a year section in Rok order.
std::vector<TRok*> YearsByNumber(const TEwidencjeLata& section) {
  std::vector<TRok*> years;
  for (int i = 0, n = section.ChildCount(); i < n; ++i)
    if (auto* y = ChildAs<TRok>(section.GetChild(i))) years.push_back(y);
  std::stable_sort(years.begin(), years.end(), [](const TRok* a, const TRok* b) { return a->FRok < b->FRok; });
  return years;
}

TRok* YearOf(const TMiesiac& month) { return dynamic_cast<TRok*>(month.Parent()); }

// How many documents ahead a walk fetches: the VAT date of the document this far ahead, the node of the one
// twice as far.
constexpr size_t kAhead = 4;

TDate LastDayOfMonth(int year, int month) {
  return month == 12 ? EncodeDate(year, 12, 31) : EncodeDate(year, month + 1, 1) - 1;
}

int YearOfDate(TDate date) {
  int y = 0, m = 0, d = 0;
  DecodeDate(date, y, m, d);
  return y;
}

}  // namespace

TDocsAggregator::TDocsAggregator(TBaseDBTree& tree) : TAggregator(tree) {}

TDocsAggregator::~TDocsAggregator() = default;

TKlient* TDocsAggregator::Klient() const {
  if (FKlientID.IsEmpty()) return nullptr;
  return dynamic_cast<TKlient*>(FTree.GetNode(FKlientID, false, false));
}

TEwidencjeLata* TDocsAggregator::YearSection() const {
  TKlient* klient = Klient();
  if (klient == nullptr) return nullptr;
  return dynamic_cast<TEwidencjeLata*>(FTree.GetNode(klient, "Ewidencje/Lata", false, true));
}

TRok* TDocsAggregator::YearNode(int year) const {
  TEwidencjeLata* section = YearSection();
  if (section == nullptr) return nullptr;
  for (int i = 0, n = section->ChildCount(); i < n; ++i) {
    auto* y = ChildAs<TRok>(section->GetChild(i));
    if (y != nullptr && y->FRok == year) return y;
  }
  return nullptr;
}

TMiesiac* TDocsAggregator::MonthNode(int year, int month) const {
  TRok* y = YearNode(year);
  if (y == nullptr) return nullptr;
  for (int i = 0, n = y->ChildCount(); i < n; ++i) {
    auto* m = ChildAs<TMiesiac>(y->GetChild(i));
    if (m != nullptr && m->FMiesiac == month) return m;
  }
  return nullptr;
}

// Within the year the candidate is the month before this one in Miesiac order. At the year's first
// month the walk moves to the year node before it in Rok order and takes that year's highest
// month. Example: with months 1, 3 and 4, month 4 gives month 3; month 3 with Consecutive gives
// nullptr, because its candidate is month 1 and not month 2.
TMiesiac* TDocsAggregator::PreviousMonth(const TMiesiac& month, bool consecutive, bool onlyThisYear) const {
  TRok* year = YearOf(month);
  if (year == nullptr) return nullptr;
  const std::vector<TMiesiac*> months = MonthsByNumber(*year);
  // The month is matched by address, so a month node missing from its parent's children gives
  // nullptr.
  const auto at = std::find(months.begin(), months.end(), &month);
  if (at == months.end()) return nullptr;
  if (at != months.begin()) {
    TMiesiac* candidate = *(at - 1);
    if (consecutive && candidate->FMiesiac != month.FMiesiac - 1) return nullptr;
    return candidate;
  }
  if (onlyThisYear) return nullptr;
  // With Consecutive, only a January may cross into the year before.
  if (consecutive && month.FMiesiac != 1) return nullptr;
  auto* section = dynamic_cast<TEwidencjeLata*>(year->Parent());
  if (section == nullptr) return nullptr;
  const std::vector<TRok*> years = YearsByNumber(*section);
  const auto y = std::find(years.begin(), years.end(), year);
  if (y == years.end() || y == years.begin()) return nullptr;
  const std::vector<TMiesiac*> previous = MonthsByNumber(**(y - 1));
  if (previous.empty()) return nullptr;
  TMiesiac* last = previous.back();
  // With Consecutive, the previous year must end with a December node.
  if (consecutive && last->FMiesiac != 12) return nullptr;
  return last;
}

// ---- TDocsAggregator: document sets ----------------------------------------------------------------------------

TNodeSet& TDocsAggregator::EnsureDocs() {
  // The set takes only TDokumentVAT nodes. Pending is cleared before the loop because AddMonthDocs
  // calls EnsureDocs again; left set, that inner call would run the same loop over and over.
  if (!FDocs) FDocs = std::make_unique<TNodeSet>(&FTree, &TDokumentVAT::StaticClass());
  if (FPendingMonths.Pending) {
    FPendingMonths.Pending = false;
    for (int m = FPendingMonths.First; m <= FPendingMonths.Last; ++m) AddMonthDocs(FPendingMonths.Year, m);
  }
  return *FDocs;
}

TNodeSet* TDocsAggregator::Docs() const {
  // FDocs and FPendingMonths are mutable, so a const caller can still trigger the deferred
  // gathering. Without pending months this returns nullptr when no set was ever made.
  if (FPendingMonths.Pending) const_cast<TDocsAggregator*>(this)->EnsureDocs();
  return FDocs.get();
}

TNodeSet& TDocsAggregator::NewDocs() {
  // Pending months of an earlier OpenMonths are dropped too, so they never reach the new set.
  FDocs.reset();
  FPendingMonths.Pending = false;
  return EnsureDocs();
}

void TDocsAggregator::AddMonthDocs(TMiesiac* month, const TVATDates* vatDates) {
  // The set is made before the null check. Because of that, a month opening whose month node is
  // missing still leaves a set, and OpenMonth and OpenQuarter can put their filter on FDocs.
  TNodeSet& docs = EnsureDocs();
  if (month == nullptr) return;
  TNode* section = FTree.GetNode(month, "Dokumenty", false, true);
  if (dynamic_cast<TDokumenty*>(section) == nullptr) return;
  // Without a VAT window, every document one level below the section is taken.
  if (vatDates == nullptr) {
    AddDocuments(*section, 1);
    return;
  }
  std::vector<TNode*> children;
  CachedChildren(*section, children);
  const OXNClass& documentClass = TDokumentVAT::StaticClass();
  const size_t count = children.size();
  for (size_t i = 0; i < count; ++i) {
    // The documents lie apart on the heap: fetching the node and its VAT date a few ahead keeps several
    // reads under way.
    if (i + 2 * kAhead < count && children[i + 2 * kAhead]) __builtin_prefetch(children[i + 2 * kAhead]);
    // The VAT date is prefetched only for document classes, since FDataVAT exists only in
    // TDokumentVAT and the static cast would point into another object otherwise.
    if (i + kAhead < count && children[i + kAhead] && children[i + kAhead]->ClassType().InheritsFrom(documentClass))
      __builtin_prefetch(&static_cast<const TDokumentVAT*>(children[i + kAhead])->FDataVAT);
    // A child still missing from the cache is read by its index, so the cached list must keep the
    // order of the node's children.
    TNode* child = children[i] ? children[i] : section->GetChild(static_cast<int>(i));
    if (!child->ClassType().InheritsFrom(documentClass)) continue;
    const auto* doc = static_cast<const TDokumentVAT*>(child);
    // The window is half open. Example: for March 2024, First is 1 March and End is 1 April; a
    // DataVAT on 31 March at 18:00 is added, and one on 1 April is not.
    if (doc->FDataVAT >= vatDates->First && doc->FDataVAT < vatDates->End) docs.Add(child);
  }
}

void TDocsAggregator::CachedChildren(const TNode& node, std::vector<TNode*>& children) const {
  FTree.CachedChildren(node, children);
  // Children missing from the node cache are loaded in one request rather than one by one.
  if (std::find(children.begin(), children.end(), nullptr) != children.end()) {
    // A single load of one level fills the cache for all the node's children, and the list is then
    // read again.
    FTree.LoadNode(node.ID(), 1);
    FTree.CachedChildren(node, children);
  }
}

void TDocsAggregator::AddDocuments(TNode& node, int levels) {
  TNodeSet& docs = EnsureDocs();
  std::vector<TNode*> children;
  CachedChildren(node, children);
  for (size_t i = 0; i < children.size(); ++i) {
    TNode* child = children[i] ? children[i] : node.GetChild(static_cast<int>(i));
    if (dynamic_cast<const TDokumentVAT*>(child) != nullptr) docs.Add(child);
    // Levels falls by one per step and recursion stops at 1, so -1 never reaches 1 and the walk
    // goes to full depth. Example: 5 from a year node reaches year, month, section, document and a
    // level below the documents. A document with children is descended into as well.
    if (levels != 1 && child->ChildCount() > 0) AddDocuments(*child, levels - 1);
  }
}

void TDocsAggregator::AddPreviousMonths(int year, int month, bool consecutive, bool onlyThisYear, int count,
                                        const TVATDates* vatDates) {
  TMiesiac* current = MonthNode(year, month);
  if (current == nullptr) {
    // A month without a node: the walk starts from the latest existing month before it (for a walk without
    // gaps, only when that is the month just before it).
    TEwidencjeLata* section = YearSection();
    if (section == nullptr || count <= 0) return;
    TMiesiac* latest = nullptr;
    // The years and months are walked in number order, so Latest ends as the last existing month
    // strictly before (Year, Month). Example: for March 2024 with nodes Nov 2023, Dec 2023 and Feb
    // 2024, it is Feb 2024.
    for (TRok* y : YearsByNumber(*section)) {
      if (y->FRok > year || (onlyThisYear && y->FRok != year)) continue;
      for (TMiesiac* m : MonthsByNumber(*y))
        if (y->FRok < year || m->FMiesiac < month) latest = m;
    }
    if (latest == nullptr) return;
    if (consecutive) {
      // Example: January 2024 wants December 2023; March 2024 wants February 2024.
      const int wantYear = month == 1 ? year - 1 : year;
      const int wantMonth = month == 1 ? 12 : month - 1;
      if (latest->FMiesiac != wantMonth || YearOf(*latest)->FRok != wantYear) return;
    }
    AddMonthDocs(latest, vatDates);
    current = latest;
    // The start month counts as one of the Count months.
    --count;
  }
  for (; count > 0; --count) {
    // Each step goes back from the month last added. The walk ends early at the first missing
    // predecessor.
    current = PreviousMonth(*current, consecutive, onlyThisYear);
    if (current == nullptr) return;
    AddMonthDocs(current, vatDates);
  }
}

void TDocsAggregator::OpenStart(const TGUID& klientID) {
  // The flag and the client change, but the document set and the pending months stay as they are.
  Open();
  FKlientID = klientID;
}

std::string TDocsAggregator::VATDateFilter(TDate firstDay, TDate lastDay) {
  // Example: 1 to 31 March gives "(DataVAT >= <1 March>) and (DataVAT < <1 April>)", with the
  // dates written by DateToStr.
  return "(DataVAT >= " + DateToStr(firstDay) + ") and (DataVAT < " + DateToStr(lastDay + 1) + ")";
}

std::string TDocsAggregator::DocumentDateFilter(TDate firstDay, TDate lastDay) {
  return "(Data >= " + DateToStr(firstDay) + ") and (Data < " + DateToStr(lastDay + 1) + ")";
}

// ---- TDocsAggregator: openings ---------------------------------------------------------------------------------

void TDocsAggregator::OpenMonth(const TGUID& klientID, int year, int month, bool addPreviousMonths,
                                bool filtrujPoDacieVAT) {
  OpenStart(klientID);
  // Example: February 2024 gives First 1 February and End 1 March, the day after LastDayOfMonth.
  const TVATDates dates{EncodeDate(year, month, 1), LastDayOfMonth(year, month) + 1};
  AddMonthDocs(MonthNode(year, month), filtrujPoDacieVAT ? &dates : nullptr);
  // With the filter, the earlier months are cut to the same window, so they add only documents
  // whose DataVAT falls in the opened month.
  if (addPreviousMonths) AddPreviousMonths(year, month, false, false, 6, filtrujPoDacieVAT ? &dates : nullptr);
  if (filtrujPoDacieVAT) FDocs->Filters().SetContentFilter(VATDateFilter(dates.First, dates.End - 1), true);
  FYear = year;
  FMonth = month;
  FQuarter = 0;
}

void TDocsAggregator::OpenMonths(const TGUID& klientID, int year, int firstMonth, int lastMonth) {
  OpenStart(klientID);
  // When a set exists or months are already pending, the set is gathered now and these months are
  // added to it. Otherwise they are left pending.
  if (FDocs || FPendingMonths.Pending) {
    EnsureDocs();
    for (int m = firstMonth; m <= lastMonth; ++m) AddMonthDocs(year, m);
  } else {
    FPendingMonths = {true, year, firstMonth, lastMonth};
  }
  FYear = FLastYear = year;
  FMonth = firstMonth;
  FLastMonth = lastMonth;
  FQuarter = 0;
}

void TDocsAggregator::OpenQuarter(const TGUID& klientID, int year, int quarter, bool addPreviousMonth,
                                  bool filtrujPoDacieVAT) {
  OpenStart(klientID);
  // Example: quarter 3 gives months 7 to 9, and a VAT window from 1 July up to 1 October.
  const int m0 = 3 * (quarter - 1) + 1;
  const TVATDates dates{EncodeDate(year, m0, 1), LastDayOfMonth(year, m0 + 2) + 1};
  for (int m = m0; m <= m0 + 2; ++m) AddMonthDocs(MonthNode(year, m), filtrujPoDacieVAT ? &dates : nullptr);
  // This walk goes back from the quarter's first month, and only without gaps.
  if (addPreviousMonth) AddPreviousMonths(year, m0, true, false, 6, filtrujPoDacieVAT ? &dates : nullptr);
  if (filtrujPoDacieVAT) FDocs->Filters().SetContentFilter(VATDateFilter(dates.First, dates.End - 1), true);
  FYear = year;
  FMonth = 0;
  FQuarter = quarter;
}

void TDocsAggregator::OpenYear(const TGUID& klientID, int year, bool filtrujPoDacieVAT) {
  OpenStart(klientID);
  // Unlike the month openings, this throws away any existing set.
  TNodeSet& docs = NewDocs();
  if (TRok* node = YearNode(year)) {
    AddDocuments(*node, 5);
    if (filtrujPoDacieVAT)
      docs.Filters().SetContentFilter(VATDateFilter(EncodeDate(node->FRok, 1, 1), EncodeDate(node->FRok, 12, 31)),
                                      true);
  }
  FYear = year;
  FMonth = 0;
  FQuarter = 0;
}

void TDocsAggregator::OpenPeriod(const TGUID& klientID, TDate firstDay, TDate lastDay) {
  const int year = YearOfDate(firstDay);
  // The check runs before OpenStart, so a rejected period leaves the aggregator as it was.
  if (year != YearOfDate(lastDay)) throw OXNException(kOpenPeriodOneYear);
  OpenStart(klientID);
  TNodeSet& docs = NewDocs();
  if (TRok* node = YearNode(year)) AddDocuments(*node, 5);
  // The date filter is set even when the year has no node and the set stays empty.
  docs.Filters().SetContentFilter(DocumentDateFilter(firstDay, lastDay), true);
  FFirstDay = firstDay;
  FLastDay = lastDay;
  FYear = year;
  FMonth = 0;
  FQuarter = 0;
}

void TDocsAggregator::OpenClient(const TGUID& klientID) {
  OpenStart(klientID);
  // A level count of -1 takes documents at any depth below "Ewidencje".
  NewDocs();
  if (TKlient* klient = Klient())
    if (TNode* ewidencje = FTree.GetNode(klient, "Ewidencje", false, true)) AddDocuments(*ewidencje, -1);
}

// Months are taken in the order of the year section's children, not sorted. Every year at or
// before Year (only Year with OnlyThisYear) is taken whole, except that Year stops at Month.
// FirstYear and FirstMonth become the earliest taken month and are left untouched when nothing is
// taken.
std::vector<TMiesiac*> TDocsAggregator::PrevMonths(int year, int month, bool onlyThisYear, int& firstYear,
                                                   int& firstMonth) const {
  std::vector<TMiesiac*> taken;
  TEwidencjeLata* section = YearSection();
  if (section == nullptr) return taken;
  bool any = false;
  for (int i = 0, n = section->ChildCount(); i < n; ++i) {
    auto* y = ChildAs<TRok>(section->GetChild(i));
    if (y == nullptr || !(y->FRok == year || (!onlyThisYear && y->FRok < year))) continue;
    for (int j = 0, k = y->ChildCount(); j < k; ++j) {
      auto* m = ChildAs<TMiesiac>(y->GetChild(j));
      if (m == nullptr || !(y->FRok < year || m->FMiesiac <= month)) continue;
      taken.push_back(m);
      if (!any || y->FRok < firstYear || (y->FRok == firstYear && m->FMiesiac < firstMonth)) {
        firstYear = y->FRok;
        firstMonth = m->FMiesiac;
        any = true;
      }
    }
  }
  return taken;
}

void TDocsAggregator::OpenPrevMonths(const TGUID& klientID, int year, int month, bool onlyThisYear) {
  FKlientID = klientID;
  // The client is stored even when it is empty, and the call then returns without opening.
  if (klientID.IsEmpty()) return;
  // The set is made before the checks, so it exists even when the call returns early.
  EnsureDocs();
  if (YearSection() == nullptr) return;
  if (month == 1 && onlyThisYear) return;
  // Example: March 2024 takes months up to February 2024; January 2024 without OnlyThisYear takes
  // months up to December 2023.
  const int lastYear = month == 1 ? year - 1 : year;
  const int lastMonth = month == 1 ? 12 : month - 1;
  Open();
  // These are preset to the last month and passed by reference, so PrevMonths overwrites them with
  // the earliest month taken. When no month is found they keep the last month.
  FMonth = lastMonth;
  FYear = lastYear;
  for (TMiesiac* m : PrevMonths(lastYear, lastMonth, onlyThisYear, FYear, FMonth)) AddMonthDocs(m);
  FLastMonth = lastMonth;
  FLastYear = lastYear;
  FQuarter = 0;
}

std::unique_ptr<TNodeSet> TDocsAggregator::GetPrevPrzebiegi(const TGUID& klientID, const TGUID& pojazdID, int year,
                                                            int month, bool onlyThisYear) {
  FKlientID = klientID;
  if (klientID.IsEmpty() || YearSection() == nullptr) return nullptr;
  if (month == 1 && onlyThisYear) return nullptr;
  const int lastYear = month == 1 ? year - 1 : year;
  const int lastMonth = month == 1 ? 12 : month - 1;
  // FYear and FMonth change as in OpenPrevMonths, although this call does not open the aggregator.
  FMonth = lastMonth;
  FYear = lastYear;
  auto trips = std::make_unique<TNodeSet>(&FTree, &TPrzebiegPojazdu::StaticClass());
  for (TMiesiac* m : PrevMonths(lastYear, lastMonth, onlyThisYear, FYear, FMonth)) {
    TNode* section = FTree.GetNode(m, "Przebiegi", false, true);
    // A month without a "Przebiegi" section adds nothing.
    if (dynamic_cast<TPrzebiegiPojazdow*>(section) == nullptr) continue;
    for (int i = 0, n = section->ChildCount(); i < n; ++i) {
      auto* log = ChildAs<TPojazdPrzebiegi>(section->GetChild(i));
      // The vehicle is matched by the ID in FPojazdID. Only the first matching log of a month is
      // taken, one level deep.
      if (log == nullptr || log->FPojazdID.ID() != pojazdID) continue;
      trips->AddChildren(log, 1, &TPrzebiegPojazdu::StaticClass());
      break;
    }
  }
  return trips;
}

void TDocsAggregator::Close() {
  // The inherited Close runs Reset through virtual dispatch, so a subclass's own reset runs too.
  TAggregator::Close();
  FDocs.reset();
  FPendingMonths.Pending = false;
  FMonth = FLastMonth = FYear = FLastYear = FQuarter = 0;
  FFirstDay = FLastDay = 0;
  // The editing document is only forgotten here; its owner is elsewhere.
  FEditingDoc = nullptr;
}

}  // namespace kv
