// The owner income aggregator (OwnerAggregator.h).
#include "aggregation/OwnerAggregator.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "aggregation/AggregatorRegistry.h"
#include "aggregation/FirmaAggregator.h"
#include "core/Formats.h"
#include "core/Money.h"
#include "domain/Ewidencje.h"
#include "domain/Klient.h"
#include "domain/Udzialy.h"
#include "engine/OXNExcept.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"

namespace kv {

namespace {

constexpr TDataValType kValDouble = 3;
constexpr TDataValType kValCurrency = 5;

// Drops the time of day (the fraction), so the comparisons below go by whole days.
TDate WholeDay(TDate d) { return std::floor(d); }
TDate LastDayOfMonth(int year, int month) { return EncodeDate(year, month, DaysInAMonth(year, month)); }

int MonthOfDate(TDate d) {
  int y = 0, m = 0, day = 0;
  DecodeDate(d, y, m, day);
  return m;
}
int DayOfDate(TDate d) {
  int y = 0, m = 0, day = 0;
  DecodeDate(d, y, m, day);
  return day;
}
// Uses the year's own month length, so 29 February counts as a last day only in a leap year.
bool IsLastDayOfMonth(TDate d) {
  int y = 0, m = 0, day = 0;
  DecodeDate(d, y, m, day);
  return day == DaysInAMonth(y, m);
}

// A missing, empty or null node counts as a currency zero, so callers can add figures without
// checking for absent nodes first.
Currency AmountOf(const TDataTreeNode* node) {
  return node != nullptr && !node->Value().IsEmptyOrNull() ? node->Value().AsCurrency() : Currency();
}
Currency AmountOf(const TDataTree& tree, TDataTreeNode* parent, const char* name) {
  return AmountOf(tree.GetNode(parent, name));
}
// A double value (as the company's rate nodes hold them) taken exactly to ten-thousandths.
Currency ExactOf(const TDataTreeNode* node) {
  return node != nullptr && !node->Value().IsEmptyOrNull() ? Money::FromAmount(node->Value().AsDouble()) : Currency();
}

// Adds Amount to the currency node Name below Parent, made with a currency zero when missing.
void AddAmount(TDataTree& tree, TDataTreeNode* parent, const char* name, Currency amount) {
  TDataTreeNode* node = tree.GetNode(parent, name);
  if (node == nullptr) node = tree.Add(parent, name, {}, kValCurrency, Variant(Currency()));
  node->SetValue(Variant(AmountOf(node) + amount));
}

// Adds the company's rate nodes of a later share of the same company to those already copied below the
// company's "Udzialy" child: the amounts add up, a new rate is copied, and each rate's part is taken again
// from the added revenue of the company (hundredths, as the company aggregator gives it).
void MergeRates(TDataTree& tree, const TDataTreeNode& from, TDataTreeNode& into, Currency przychody) {
  // A rate the company child does not have yet is copied whole, with all its children, and needs
  // no adding.
  for (TDataTreeNode* r = from.FirstChild(); r != nullptr; r = r->NextSibling()) {
    TDataTreeNode* mine = into.GetChild(r->Name());
    if (mine == nullptr) {
      tree.CopyTree(r, &into);
      continue;
    }
    // For a rate both shares have, the amounts are added exactly in ten-thousandths and stored
    // back as doubles, so repeated merges do not pile up floating-point error.
    for (const char* name : {"Wartosc", "Ryczalt"}) {
      TDataTreeNode* node = tree.GetNode(mine, name);
      if (node == nullptr) node = tree.Add(mine, name, {}, kValDouble, Variant(0.0));
      node->SetValue(Variant((ExactOf(node) + ExactOf(tree.GetNode(r, name))).ToDouble()));
    }
  }
  // Every rate's part is worked out again, copied ones too, because the company's revenue (the
  // divisor) has grown. For example, Wartosc 300 over revenue 1200 gives 0.25.
  for (TDataTreeNode* mine = into.FirstChild(); mine != nullptr; mine = mine->NextSibling()) {
    TDataTreeNode* udzial = tree.GetNode(mine, "Udzial");
    if (udzial == nullptr) udzial = tree.Add(mine, "Udzial", {}, kValDouble, Variant(0.0));
    const Currency wartosc = ExactOf(tree.GetNode(mine, "Wartosc"));
    // A company revenue of 0 gives a part of 0.0 rather than a division by zero.
    udzial->SetValue(
        Variant(przychody.Value == 0 ? 0.0 : Money::Share(Currency::FromInt(1), wartosc, przychody, 2).ToDouble()));
  }
}

}  // namespace

TOwnerAggregator::TOwnerAggregator(TBaseDBTree& tree) : TAggregator(tree) {}

TOwnerAggregator::~TOwnerAggregator() = default;

// ---- openings --------------------------------------------------------------------------------------------------

void TOwnerAggregator::OpenPeriod(const TGUID& ownerID, TDate firstDay, TDate lastDay) {
  // Both days are tested before Open, so a refused period leaves the aggregator untouched.
  if (YearOf(firstDay) != YearOf(lastDay)) throw OXNException(kOwnerOpenPeriodOneYear);
  Open();
  FOwnerID = ownerID;
  FFirstDay = firstDay;
  FLastDay = lastDay;
  FYear = YearOf(firstDay);
  // The old share set is freed before the new one is made over the same tree.
  FShares.reset();
  FShares = std::make_unique<TNodeSet>(&FTree, &TUdzial::StaticClass());
  TUdzialowiec* owner = Owner();
  // Without an owner node or its "Udziały" child, the set stays empty and Calc then yields an
  // empty tree. The filter that follows keeps a share ending on 1 March at any hour when the
  // period is 1 March to 31 March, since its end is compared with the whole first day.
  if (TNode* udzialy = owner != nullptr ? FTree.GetNode(owner, "Udziały", false, true) : nullptr)
    FShares->AddChildren(udzialy, 1, &TUdzial::StaticClass());
  // Whole days: a share that starts on the last day at some hour still overlaps.
  FShares->Filters().SetContentFilter("(StartDateVal < " + DateToStr(WholeDay(lastDay) + 1) + ") and (EndDateVal >= " +
                                          DateToStr(WholeDay(firstDay)) + ")",
                                      true);
}

// The flags are set only after OpenPeriod returns, because OpenPeriod leaves the opening flags as
// they were.
void TOwnerAggregator::OpenMonth(const TGUID& ownerID, int year, int month) {
  OpenPeriod(ownerID, EncodeDate(year, month, 1), LastDayOfMonth(year, month));
  FYear = year;
  FMonth = month;
  FMonthOpened = true;
}

// FMonth holds the first month and FLastMonth the last; CompanyOpening reads them as the range to
// fall back on.
void TOwnerAggregator::OpenMonths(const TGUID& ownerID, int year, int firstMonth, int lastMonth) {
  OpenPeriod(ownerID, EncodeDate(year, firstMonth, 1), LastDayOfMonth(year, lastMonth));
  FYear = year;
  FMonth = firstMonth;
  FLastMonth = lastMonth;
  FMonthsOpened = true;
}

// FMonth 0 marks that no single month was opened.
void TOwnerAggregator::OpenYear(const TGUID& ownerID, int year) {
  OpenPeriod(ownerID, EncodeDate(year, 1, 1), EncodeDate(year, 12, 31));
  FYear = year;
  FMonth = 0;
  FYearOpened = true;
}

// LiczRyczalt is not cleared, so a reopened aggregator keeps its lump-sum mode.
void TOwnerAggregator::Close() {
  TAggregator::Close();
  FShares.reset();
  FYearOpened = FMonthOpened = FMonthsOpened = false;
}

// The dynamic_cast gives nullptr when the node with this ID is not an owner.
TUdzialowiec* TOwnerAggregator::Owner() const {
  if (FOwnerID.IsEmpty()) return nullptr;
  return dynamic_cast<TUdzialowiec*>(FTree.GetNode(FOwnerID, false, true));
}

// ---- the company opening of a share ----------------------------------------------------------------------------

TCompanyOpening TOwnerAggregator::CompanyOpening(bool monthsOpened, bool monthOpened, bool yearOpened, int year,
                                                 int openedMonth, int openedLastMonth, TDate start, TDate end) {
  // Whole days make the first-day and last-day tests independent of the hour.
  start = WholeDay(start);
  end = WholeDay(end);
  TCompanyOpening o;
  o.Year = year;
  const auto period = [&] {
    o.Kind = TCompanyOpening::okPeriod;
    o.Start = start;
    o.End = end;
    return o;
  };
  // The start and end are the share's overlap with the opened period, so a share that began before the
  // period starts on its first day and one that ends after it ends on its last day.
  const bool startsOnFirst = DayOfDate(start) == 1;
  const bool endsOnLast = IsLastDayOfMonth(end);
  // Opened months 4 to 6 with a share from 15 March to 31 December: the overlap is 1 April to 30
  // June, giving okMonths 4 to 6. A share from 10 May starts mid-month, so it gives okPeriod from
  // 10 May to 30 June.
  if (monthsOpened) {
    if (!startsOnFirst || !endsOnLast) return period();
    o.Kind = TCompanyOpening::okMonths;
    o.FirstMonth = YearOf(start) == year ? MonthOfDate(start) : openedMonth;
    o.LastMonth = YearOf(end) == year ? MonthOfDate(end) : openedLastMonth;
    return o;
  }
  // Only a share covering the whole opened month reuses the month opening; any part of a month
  // becomes a period.
  if (monthOpened) {
    if (!startsOnFirst || !endsOnLast) return period();
    o.Kind = TCompanyOpening::okMonth;
    o.FirstMonth = o.LastMonth = openedMonth;
    return o;
  }
  // A whole-month share inside an opened year becomes a month range, for example 1 March to 31
  // December gives okMonths 3 to 12. Only all twelve months give okYear.
  if (yearOpened) {
    if (!startsOnFirst || !endsOnLast) return period();
    const int first = MonthOfDate(start), last = MonthOfDate(end);
    if (first != 1 || last != 12) {
      o.Kind = TCompanyOpening::okMonths;
      o.FirstMonth = first;
      o.LastMonth = last;
      return o;
    }
    o.Kind = TCompanyOpening::okYear;
    return o;
  }
  // With no flag set (OpenPeriod called directly), each share's company is opened on its day
  // range.
  return period();
}

// ---- Calc ------------------------------------------------------------------------------------------------------

void TOwnerAggregator::Calc() {
  // The base Calc makes the new tree before the owner check, so a missing owner still leaves an
  // empty tree.
  TAggregator::Calc();
  if (FOwnerID.IsEmpty()) throw OXNException(kOwnerMissing);
  // With no shares the tree stays empty: not even the totals are added.
  if (FShares == nullptr || FShares->Count() == 0) return;
  TDataTree& tree = *FDataTree;
  // The totals are added as currency zeros, so they exist even when every share is passed over.
  for (const char* name : {"Przychody", "Koszty", "Dochod", "PrzychodyUdzial", "KosztyUdzial", "DochodUdzial"})
    tree.Add(nullptr, name, {}, kValCurrency, Variant(Currency()));
  TDataTreeNode* udzialy = tree.Add(nullptr, "Udzialy");
  TDataTreeNode* root = tree.Root();
  const TDate firstDay = WholeDay(FFirstDay), lastDay = WholeDay(FLastDay);

  for (int i = 0, n = FShares->Count(); i < n; ++i) {
    const auto* share = dynamic_cast<const TUdzial*>(FShares->GetVisibleNode(i));
    // A share of 0 % is skipped before any company aggregator is run for it.
    if (share == nullptr || share->FShare == 0) continue;
    const TDate shareStart = WholeDay(share->GetStartDateVal()), shareEnd = WholeDay(share->GetEndDateVal());
    if (shareEnd < firstDay || shareStart > lastDay) continue;
    // A share whose company is gone has no figures to add.
    const TKlient* firma = share->Firma();
    if (firma == nullptr) continue;
    // The company is opened only over the overlap. For a period of January to December and a share
    // from 1 March, start is 1 March.
    const TDate start = std::max(shareStart, firstDay), end = std::min(shareEnd, lastDay);

    // Each share gets its own company aggregator, freed at the end of the loop pass.
    TFirmaAggregator company(FTree);
    const TCompanyOpening o =
        CompanyOpening(FMonthsOpened, FMonthOpened, FYearOpened, FYear, FMonth, FLastMonth, start, end);
    switch (o.Kind) {
      case TCompanyOpening::okPeriod: company.OpenPeriod(firma->ID(), o.Start, o.End); break;
      case TCompanyOpening::okMonths: company.OpenMonths(firma->ID(), o.Year, o.FirstMonth, o.LastMonth); break;
      case TCompanyOpening::okMonth: company.OpenMonth(firma->ID(), o.Year, o.FirstMonth); break;
      case TCompanyOpening::okYear: company.OpenYear(firma->ID(), o.Year); break;
    }
    const bool ryczalt = company.FormaEwidencji() == TFormaEwidencji::Ryczalt;
    // The company aggregator is already open when the mode is compared; a company of the other
    // mode adds nothing.
    if (ryczalt != FLiczRyczalt) continue;

    // The company's figures are added whole to the root totals; the owner's percent part goes into
    // the ...Udzial totals.
    const TDataTree& income = company.CalcIncome();
    const Currency p = AmountOf(income, nullptr, "Przychody");
    const Currency k = AmountOf(income, nullptr, "Koszty");
    const Currency d = AmountOf(income, nullptr, "Dochod");
    AddAmount(tree, root, "Przychody", p);
    AddAmount(tree, root, "Koszty", k);
    AddAmount(tree, root, "Dochod", d);

    // One child per company: a later share of the same company adds to it.
    const std::string sid = GUIDToString(firma->ID());
    TDataTreeNode* mine = udzialy->GetChild(sid);
    const bool firstOfCompany = mine == nullptr;
    if (firstOfCompany) mine = tree.Add(udzialy, sid);
    TDataTreeNode* percent = tree.GetNode(mine, "Udzial");
    if (percent == nullptr) percent = tree.Add(mine, "Udzial", {}, kValDouble);
    // Overwritten on each share, so the percent of the last share of the company stays.
    percent->SetValue(Variant(share->FShare));
    AddAmount(tree, mine, "Przychody", p);
    AddAmount(tree, mine, "Koszty", k);
    AddAmount(tree, mine, "Dochod", d);

    // Each share's part is rounded to grosze before adding. For example, 25 % of 10 000.00 gives 2
    // 500.00.
    AddAmount(tree, root, "PrzychodyUdzial", Money::Percent(p, share->FShare, 2));
    AddAmount(tree, root, "KosztyUdzial", Money::Percent(k, share->FShare, 2));
    AddAmount(tree, root, "DochodUdzial", Money::Percent(d, share->FShare, 2));

    // Lump-sum rates of all companies are summed by rate-node name under the root "Stawki". A new
    // rate node takes its value from the first company that has it.
    if (FLiczRyczalt) {
      TDataTreeNode* stawki = tree.GetNode("Stawki");
      if (stawki == nullptr) stawki = tree.Add(nullptr, "Stawki");
      TDataTreeNode* companyRates = income.GetNode("Stawki");
      for (TDataTreeNode* r = companyRates != nullptr ? companyRates->FirstChild() : nullptr; r != nullptr;
           r = r->NextSibling()) {
        TDataTreeNode* rate = stawki->GetChild(r->Name());
        if (rate == nullptr) rate = tree.Add(stawki, r->Name(), {}, kValDouble, r->Value());
        // Missing children are made as currency zeros; Udzial is filled only after the loop, once
        // the owner's whole revenue is known.
        for (const char* name : {"Wartosc", "Ryczalt", "Udzial"})
          if (tree.GetNode(rate, name) == nullptr) tree.Add(rate, name, {}, kValCurrency, Variant(Currency()));
        // The company's rate revenue and tax are taken exactly, then scaled to the owner's percent
        // at grosze.
        AddAmount(tree, rate, "Wartosc", Money::Percent(ExactOf(income.GetNode(r, "Wartosc")), share->FShare, 2));
        AddAmount(tree, rate, "Ryczalt", Money::Percent(ExactOf(income.GetNode(r, "Ryczalt")), share->FShare, 2));
      }
      // The company's own rates are copied under its child on the first share and merged on later
      // shares, using the child's revenue as added so far.
      if (companyRates != nullptr) {
        TDataTreeNode* copied = tree.GetNode(mine, "Stawki");
        if (copied == nullptr) tree.CopyTree(companyRates, mine);
        else MergeRates(tree, *companyRates, *copied, AmountOf(tree, mine, "Przychody"));
      }
    }
  }

  // Without lump-sum mode, or when no company had rates, no ZaliczkaRazem node is made.
  TDataTreeNode* stawki = FLiczRyczalt ? tree.GetNode("Stawki") : nullptr;
  if (stawki == nullptr) return;
  TDataTreeNode* razem = tree.Add(nullptr, "ZaliczkaRazem", {}, kValCurrency, Variant(Currency()));
  // The divisor is the owner's share of revenue over all companies.
  const Currency przychodyUdzial = AmountOf(tree, root, "PrzychodyUdzial");
  for (TDataTreeNode* s = stawki->FirstChild(); s != nullptr; s = s->NextSibling()) {
    const Currency wartosc = AmountOf(tree, s, "Wartosc");
    // The rate's part of the owner's revenue; 0 when the owner has no revenue (no division by zero).
    const double part = przychodyUdzial.Value == 0 ? 0.0 : wartosc.ToDouble() / przychodyUdzial.ToDouble();
    tree.GetNode(s, "Udzial")->SetValue(Variant(part));
    TDataTreeNode* zaliczka = tree.GetNode(s, "ZaliczkaDlaStawki");
    if (zaliczka == nullptr) zaliczka = tree.Add(s, "ZaliczkaDlaStawki", {}, kValCurrency, Variant(Currency()));
    // The rate node's value is the percent applied to the owner's revenue at that rate. For
    // example, 8.5 % of 2 500.00 gives an advance of 212.50.
    const Currency advance = Money::Percent(wartosc, s->Value().AsDouble(), 2);
    zaliczka->SetValue(Variant(advance));
    // ZaliczkaRazem is the sum of the rounded advances of all rates.
    razem->SetValue(Variant(AmountOf(razem) + advance));
  }
}

// ---- by name ---------------------------------------------------------------------------------------------------

namespace {

// The mode is set before opening, and Calc runs before returning. An exception from Calc
// propagates, and the aggregator is freed by its unique_ptr.
std::unique_ptr<TAggregator> RunOwner(TBaseDBTree& tree, const TGUID& owner, const TAggregatorPeriod& p,
                                      bool liczRyczalt) {
  auto a = std::make_unique<TOwnerAggregator>(tree);
  a->SetLiczRyczalt(liczRyczalt);
  switch (p.Kind) {
    case TAggregatorPeriod::pkMonth: a->OpenMonth(owner, p.Year, p.Month); break;
    case TAggregatorPeriod::pkMonths: a->OpenMonths(owner, p.Year, p.Month, p.LastMonth); break;
    // Quarter q becomes months 3q−2 to 3q, so quarter 2 becomes months 4 to 6.
    case TAggregatorPeriod::pkQuarter: a->OpenMonths(owner, p.Year, 3 * p.Quarter - 2, 3 * p.Quarter); break;
    case TAggregatorPeriod::pkYear: a->OpenYear(owner, p.Year); break;
    case TAggregatorPeriod::pkPeriod: a->OpenPeriod(owner, p.FirstDay, p.LastDay); break;
  }
  a->Calc();
  return a;
}

}  // namespace

std::unique_ptr<TAggregator> RunOwnerAggregator(TBaseDBTree& tree, const TGUID& owner, const TAggregatorPeriod& p) {
  return RunOwner(tree, owner, p, false);
}

std::unique_ptr<TAggregator> RunOwnerRyczaltAggregator(TBaseDBTree& tree, const TGUID& owner,
                                                       const TAggregatorPeriod& p) {
  return RunOwner(tree, owner, p, true);
}

}  // namespace kv
