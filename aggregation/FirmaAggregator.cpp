// The company income aggregator (FirmaAggregator.h).
#include "aggregation/FirmaAggregator.h"

#include <algorithm>
#include <string>

#include "aggregation/AggregatorRegistry.h"
#include "aggregation/KPiRAggregator.h"
#include "aggregation/RyczaltAggregator.h"
#include "core/Formats.h"
#include "core/Money.h"
#include "domain/Ewidencje.h"
#include "domain/Klient.h"
#include "engine/OXNExcept.h"
#include "nodesets/DBTree.h"

namespace kv {

namespace {

constexpr TDataValType kValDouble = 3;
constexpr TDataValType kValCurrency = 5;

// CalcIncome creates all six figures at zero, so they exist even when the bookkeeping form is
// unknown.
constexpr const char* kFigures[] = {"Przychody", "Koszty", "Dochod", "PrzychodyM", "KosztyM", "DochodM"};

// The named node is looked up from the root, so it must already exist; CalcIncome creates the six
// figures first.
void SetAmount(TDataTree& tree, const char* name, Currency value) { tree.GetNode(name)->SetValue(Variant(value)); }

// Copies the value of Parent\Source (when there is one) into the income tree's root node Dest.
void CopyAmount(const TDataTree& from, TDataTreeNode* parent, const char* source, TDataTree& to, const char* dest) {
  if (parent == nullptr) return;
  const TDataTreeNode* node = from.GetNode(parent, source);
  if (node != nullptr && !node->Value().IsEmptyOrNull()) SetAmount(to, dest, node->Value().AsCurrency());
}

Currency AmountAt(const TDataTree& tree, TDataTreeNode* parent, const char* name) {
  const TDataTreeNode* node = parent != nullptr ? tree.GetNode(parent, name) : nullptr;
  // A missing parent or node, or an empty value, counts as zero.
  return node != nullptr && !node->Value().IsEmptyOrNull() ? node->Value().AsCurrency() : Currency();
}

}  // namespace

TFirmaAggregator::TFirmaAggregator(TBaseDBTree& tree) : TAggregator(tree) {}

TFirmaAggregator::~TFirmaAggregator() = default;

// ---- openings --------------------------------------------------------------------------------------------------

void TFirmaAggregator::OpenStart(const TGUID& klientID, int year) {
  Open();
  FKlientID = klientID;
  FYear = year;
  // Clearing the period days keeps a month, quarter or year opening from also reading as a day
  // period.
  FFirstDay = FLastDay = 0;
}

void TFirmaAggregator::OpenMonth(const TGUID& klientID, int year, int month) {
  OpenStart(klientID, year);
  // FLastMonth equals the month, so KeepMonthsOfRange keeps just that one month.
  FMonth = FLastMonth = month;
  FQuarter = 0;
}

void TFirmaAggregator::OpenMonths(const TGUID& klientID, int year, int firstMonth, int lastMonth) {
  OpenStart(klientID, year);
  FMonth = firstMonth;
  FLastMonth = lastMonth;
  FQuarter = 0;
}

void TFirmaAggregator::OpenQuarter(const TGUID& klientID, int year, int quarter) {
  OpenStart(klientID, year);
  FMonth = FLastMonth = 0;
  FQuarter = quarter;
}

void TFirmaAggregator::OpenYear(const TGUID& klientID, int year) {
  OpenStart(klientID, year);
  FMonth = FLastMonth = 0;
  FQuarter = 0;
}

void TFirmaAggregator::OpenPeriod(const TGUID& klientID, TDate firstDay, TDate lastDay) {
  // The years are compared before Open, so a rejected period changes nothing.
  if (YearOf(firstDay) != YearOf(lastDay)) throw OXNException(kFirmaOpenPeriodOneYear);
  Open();
  FKlientID = klientID;
  FFirstDay = firstDay;
  FLastDay = lastDay;
  FYear = YearOf(firstDay);
  FMonth = 0;
  FQuarter = 0;
}

void TFirmaAggregator::Close() {
  TAggregator::Close();
  FMonth = FLastMonth = FYear = FQuarter = 0;
  FFirstDay = FLastDay = 0;
  FIncomeTree.reset();
}

// ---- look-ups --------------------------------------------------------------------------------------------------

TKlient* TFirmaAggregator::Klient() const {
  if (FKlientID.IsEmpty()) return nullptr;
  return dynamic_cast<TKlient*>(FTree.GetNode(FKlientID, false, true));
}

TRok* TFirmaAggregator::OpenedYearNode() const {
  // A year of zero or below needs no look-up and gives nullptr.
  if (FYear <= 0) return nullptr;
  TKlient* klient = Klient();
  TNode* lata = klient != nullptr ? FTree.GetNode(klient, "Ewidencje/Lata", false, true) : nullptr;
  if (lata == nullptr) return nullptr;
  for (int i = 0, n = lata->ChildCount(); i < n; ++i) {
    auto* y = dynamic_cast<TRok*>(lata->GetChild(i));
    if (y != nullptr && y->FRok == FYear) return y;
  }
  return nullptr;
}

TMiesiac* TFirmaAggregator::MonthNode(int year, int month) const {
  if (year <= 0 || month <= 0) return nullptr;
  TRok* y = OpenedYearNode();
  // Only months of the opened year are found; another year gives nullptr even when its node
  // exists.
  if (y == nullptr || y->FRok != year) return nullptr;
  for (int i = 0, n = y->ChildCount(); i < n; ++i) {
    auto* m = dynamic_cast<TMiesiac*>(y->GetChild(i));
    if (m != nullptr && m->FMiesiac == month) return m;
  }
  return nullptr;
}

TMiesiac* TFirmaAggregator::OpenedMonthNode() const { return MonthNode(FYear, FMonth); }
TMiesiac* TFirmaAggregator::OpenedLastMonthNode() const { return MonthNode(FYear, FLastMonth); }

TFormaEwidencji TFirmaAggregator::FormaEwidencji() const {
  const TRok* year = OpenedYearNode();
  // Without a year node the form is NieznanaForma, which CalcIncome treats as an unknown form.
  return year != nullptr ? year->FFormaEwidencji : TFormaEwidencji::NieznanaForma;
}

// ---- CalcIncome ------------------------------------------------------------------------------------------------

void TFirmaAggregator::OpenLike(TDocsAggregator& docs) const {
  // The tests run from the narrowest kind, a day period, down to a whole year, which is the
  // fallback. The document aggregator is opened without earlier months and without the VAT-date
  // filter.
  if (PeriodOpened()) docs.OpenPeriod(FKlientID, FFirstDay, FLastDay);
  else if (MonthsOpened()) docs.OpenMonths(FKlientID, FYear, FMonth, FLastMonth);
  else if (MonthOpened()) docs.OpenMonth(FKlientID, FYear, FMonth, false, false);
  else if (QuarterOpened()) docs.OpenQuarter(FKlientID, FYear, FQuarter, false, false);
  else docs.OpenYear(FKlientID, FYear, false);
}

const TDataTree& TFirmaAggregator::CalcIncome() {
  // Each call builds a new income tree and resets the month figures; index 0 is reset too, though
  // MonthFigures never reads it.
  FIncomeTree = std::make_unique<TDataTree>();
  for (const char* name : kFigures) FIncomeTree->Add(nullptr, name, {}, kValCurrency, Variant(Currency()));
  for (int m = 0; m <= 12; ++m) {
    FMonthPrzychody[m] = FMonthKoszty[m] = FMonthDochod[m] = 0;
    FMonthKept[m] = false;
  }
  switch (FormaEwidencji()) {
    case TFormaEwidencji::KPiR: CalcKPiR(); break;
    case TFormaEwidencji::Ryczalt: CalcRyczalt(); break;
    // An unknown form only marks the months as kept, so MonthFigures reports zeros for them.
    default: KeepMonthsOfRange(); break;
  }
  return *FIncomeTree;
}

void TFirmaAggregator::KeepMonthsOfRange() {
  // A day period keeps no month, so MonthFigures then always returns false.
  if (PeriodOpened()) return;
  int first = 1, last = 12;  // a year
  // Example: months 3 to 5 keep 3, 4 and 5; quarter 2 keeps 4 to 6. A last month below the first
  // keeps none, and the bounds are clamped to 1 to 12.
  if (MonthsOpened() || MonthOpened()) {
    first = FMonth;
    last = FLastMonth;
  } else if (QuarterOpened()) {
    first = 3 * (FQuarter - 1) + 1;
    last = first + 2;
  }
  for (int m = std::max(first, 1); m <= std::min(last, 12); ++m) FMonthKept[m] = true;
}

void TFirmaAggregator::CalcKPiR() {
  TDataTree& out = *FIncomeTree;
  // A local tax-book aggregator over the same database is opened for the same range and closed
  // again before this returns.
  TKPiRAggregator kpir(FTree);
  OpenLike(kpir);
  kpir.Calc();
  const TDataTree& book = *kpir.DataTree();
  TDataTreeNode* all = book.GetNode("All");
  CopyAmount(book, all, "K_9", out, "Przychody");
  CopyAmount(book, all, "KosztyR", out, "Koszty");
  CopyAmount(book, all, "DochodR", out, "Dochod");
  // The latest month with entries: the last month node of the last year node.
  TDataTreeNode* lata = book.GetNode("Lata");
  TDataTreeNode* lastYear = lata != nullptr ? lata->LastChild() : nullptr;
  TDataTreeNode* months = lastYear != nullptr ? book.GetNode(lastYear, "Miesiace") : nullptr;
  TDataTreeNode* lastMonth = months != nullptr ? months->LastChild() : nullptr;
  CopyAmount(book, lastMonth, "K_9", out, "PrzychodyM");
  CopyAmount(book, lastMonth, "Koszty", out, "KosztyM");
  CopyAmount(book, lastMonth, "Dochod", out, "DochodM");
  // Each month alone would report its own month node, or zeros when it has no entries.
  KeepMonthsOfRange();
  // The opened year's node is "R_" followed by the year, for example "R_2024", and its months are
  // "M_1" to "M_12". A month without a node gives zeros through AmountAt.
  TDataTreeNode* year = lata != nullptr ? book.GetNode(lata, "R_" + std::to_string(FYear)) : nullptr;
  TDataTreeNode* yearMonths = year != nullptr ? book.GetNode(year, "Miesiace") : nullptr;
  for (int m = 1; m <= 12; ++m) {
    if (!FMonthKept[m]) continue;
    TDataTreeNode* month = yearMonths != nullptr ? book.GetNode(yearMonths, "M_" + std::to_string(m)) : nullptr;
    FMonthPrzychody[m] = AmountAt(book, month, "K_9").ToDouble();
    FMonthKoszty[m] = AmountAt(book, month, "Koszty").ToDouble();
    FMonthDochod[m] = AmountAt(book, month, "Dochod").ToDouble();
  }
  kpir.Close();
}

void TFirmaAggregator::CalcRyczalt() {
  TDataTree& out = *FIncomeTree;
  TRyczaltAggregator ryczalt(FTree);
  OpenLike(ryczalt);
  // The last month is passed before FastCalc; for a quarter, a year or a day period it is 0.
  ryczalt.SetLastCalcMonth(FLastMonth);
  ryczalt.FastCalc();
  SetAmount(out, "Przychody", Money::FromAmount(ryczalt.Przychody()));
  SetAmount(out, "Koszty", Money::FromAmount(ryczalt.Koszty()));
  SetAmount(out, "Dochod", Money::FromAmount(ryczalt.Dochod()));
  SetAmount(out, "PrzychodyM", Money::FromAmount(ryczalt.PrzychodyM()));
  SetAmount(out, "KosztyM", Money::FromAmount(ryczalt.KosztyM()));
  SetAmount(out, "DochodM", Money::FromAmount(ryczalt.DochodM()));
  // Each rate is a child of "Stawki" named by FloatToStr of the rate, with its value, lump sum and
  // share below it.
  TDataTreeNode* stawki = out.Add(nullptr, "Stawki");
  for (const StawkaRyczaltu& s : ryczalt.Stawki()) {
    TDataTreeNode* rate = out.Add(stawki, FloatToStr(s.Stawka), {}, kValDouble, Variant(s.Stawka));
    out.Add(rate, "Wartosc", {}, kValDouble, Variant(s.Wartosc));
    out.Add(rate, "Ryczalt", {}, kValDouble, Variant(s.Ryczalt));
    out.Add(rate, "Udzial", {}, kValDouble, Variant(s.Udzial));
  }
  // The month figures exist only when the lump-sum aggregator had a last month to report.
  if (FLastMonth != 0) {
    KeepMonthsOfRange();
    for (int m = 1; m <= 12; ++m) {
      if (!FMonthKept[m]) continue;
      const Currency p = Money::FromAmount(ryczalt.PrzychodyMiesiaca(m));
      const Currency k = Money::FromAmount(ryczalt.ZakupyMiesiaca(m));
      FMonthPrzychody[m] = p.ToDouble();
      FMonthKoszty[m] = k.ToDouble();
      // The income is subtracted in Currency before converting, so it is rounded the same way as
      // the two amounts it comes from.
      FMonthDochod[m] = (p - k).ToDouble();
    }
  }
  ryczalt.Close();
}

bool TFirmaAggregator::MonthFigures(int month, double& przychody, double& koszty, double& dochod) const {
  // When this returns false, the three outputs are left untouched.
  if (month < 1 || month > 12 || !FMonthKept[month]) return false;
  przychody = FMonthPrzychody[month];
  koszty = FMonthKoszty[month];
  dochod = FMonthDochod[month];
  return true;
}

// ---- by name and behind the domain's interface ---------------------------------------------------------------

namespace {

// Keeps the income tree of a run as its result tree.
class TFirmaAggregatorRun : public TFirmaAggregator {
 public:
  using TFirmaAggregator::TFirmaAggregator;
  void CalcIntoDataTree() {
    const TDataTree& income = CalcIncome();
    // The base Calc makes the new empty result tree that the income figures are copied into, and
    // it throws first when the aggregator was not opened.
    TAggregator::Calc();
    FDataTree->CopyChildren(income.Root());
  }
};

}  // namespace

std::unique_ptr<TAggregator> RunFirmaAggregator(TBaseDBTree& tree, const TGUID& client,
                                                const TAggregatorPeriod& p) {
  auto a = std::make_unique<TFirmaAggregatorRun>(tree);
  // A new aggregator needs no Close before opening, and the company openings take no
  // earlier-months or VAT-date options.
  switch (p.Kind) {
    case TAggregatorPeriod::pkMonth: a->OpenMonth(client, p.Year, p.Month); break;
    case TAggregatorPeriod::pkMonths: a->OpenMonths(client, p.Year, p.Month, p.LastMonth); break;
    case TAggregatorPeriod::pkQuarter: a->OpenQuarter(client, p.Year, p.Quarter); break;
    case TAggregatorPeriod::pkYear: a->OpenYear(client, p.Year); break;
    case TAggregatorPeriod::pkPeriod: a->OpenPeriod(client, p.FirstDay, p.LastDay); break;
  }
  a->CalcIntoDataTree();
  return a;
}

void InstallFirmaMaker(TDomainAggregators& makers) {
  makers.MakeFirmaAggregator = [](TBaseDBTree& tree) -> std::unique_ptr<IFirmaAggregator> {
    // The domain gets the plain aggregator, whose result tree is not filled from CalcIncome.
    return std::make_unique<TFirmaAggregator>(tree);
  };
}

}  // namespace kv
