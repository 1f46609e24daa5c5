// The lump-sum aggregator (RyczaltAggregator.h).
#include "aggregation/RyczaltAggregator.h"

#include "core/Money.h"
#include "domain/Dokument.h"
#include "nodesets/NodeSet.h"

namespace kv {

namespace {

// Only the two sale types count as revenue.
bool IsRevenue(TTypDokumentu type) {
  return type == TTypDokumentu::tdSprzedaz || type == TTypDokumentu::tdSprzedazNieudokumentowana;
}

// Purchases include fixed-asset purchases and the lump-sum expense type; Book passes over any
// other type.
bool IsPurchase(TTypDokumentu type) {
  return type == TTypDokumentu::tdZakup || type == TTypDokumentu::tdZakupSrodkaTrwalego ||
         type == TTypDokumentu::tdWydatekR;
}

// A lump-sum record, nullptr for any other document (a VAT-only document kept beside the records).
const TDokumentR* AsRecord(const TNode* node) { return dynamic_cast<const TDokumentR*>(node); }

}  // namespace

TRyczaltAggregator::TRyczaltAggregator(TBaseDBTree& tree) : TDocsAggregator(tree) {}

// FLastCalcMonth is not reset, so the chosen month survives a clear.
void TRyczaltAggregator::FastClear() {
  TDocsAggregator::FastClear();
  FZakupy = FWydatki = FPrzychody = FPrzychodyM = FZakupyM = FWydatkiM = Currency();
  FStawki.clear();
  FRateWartosc.clear();
  FRateRyczalt.clear();
  // Slot 0 is cleared too, though Book writes only months 1 to 12.
  for (int m = 0; m <= 12; ++m) FMonthPrzychody[m] = FMonthZakupy[m] = Currency();
}

void TRyczaltAggregator::FastCalc() {
  TDocsAggregator::FastCalc();
  // A document in an editor replaces the stored record with the same ID, so a record is never
  // counted twice.
  const TDokumentR* editing = AsRecord(FEditingDoc);
  bool editingMet = false;
  if (TNodeSet* docs = Docs()) {
    for (int i = 0, n = docs->Count(); i < n; ++i) {
      const TDokumentR* record = AsRecord(docs->GetVisibleNode(i));
      if (record == nullptr) continue;
      if (editing != nullptr && editing->ID() == record->ID()) {
        record = editing;
        editingMet = true;
      }
      Book(*record);
    }
  }
  // An edited record not yet in the set (a new record) is booked once at the end.
  if (editing != nullptr && !editingMet) Book(*editing);
  // The double fields are filled from the exact sums only after all records are booked; Udzial is
  // 0 when there is no revenue.
  for (size_t i = 0; i < FStawki.size(); ++i) {
    FStawki[i].Wartosc = FRateWartosc[i].ToDouble();
    FStawki[i].Ryczalt = FRateRyczalt[i].ToDouble();
    FStawki[i].Udzial = FPrzychody.Value == 0
                            ? 0
                            : Money::Share(Currency::FromInt(1), FRateWartosc[i], FPrzychody, 2).ToDouble();
  }
}

void TRyczaltAggregator::Book(const TDokumentR& record) {
  const TTypDokumentu type = record.FTypDokumentu;
  const bool revenue = IsRevenue(type);
  // A revenue record at rate 0 leaves every sum and the rate table unchanged.
  if (revenue && record.FStawkaRyczaltu == 0) return;
  const bool purchase = IsPurchase(type);
  if (!revenue && !purchase) return;
  const Currency amount = Money::FromAmount(record.FWartosc);
  // The month is looked up only when month figures are asked for: a record held in an editor may lie in no
  // month.
  const int month = FLastCalcMonth != 0 ? record.GetMiesiac() : 0;
  const bool inMonth = month >= 1 && month <= 12;
  if (revenue) {
    FPrzychody += amount;
    BookRate(record.FStawkaRyczaltu, amount, Money::Percent(amount, record.FStawkaRyczaltu, 2));
    if (inMonth) FMonthPrzychody[month] += amount;
    if (FLastCalcMonth != 0 && month == FLastCalcMonth) FPrzychodyM += amount;
  } else {
    FZakupy += amount;
    if (inMonth) FMonthZakupy[month] += amount;
    if (FLastCalcMonth != 0 && month == FLastCalcMonth) FZakupyM += amount;
  }
}

// Rates are matched by exact double equality, and a new rate is appended, which keeps
// first-appearance order. The three vectors grow together, so the same index addresses each rate's
// entries.
void TRyczaltAggregator::BookRate(double rate, Currency amount, Currency tax) {
  size_t i = 0;
  while (i < FStawki.size() && FStawki[i].Stawka != rate) ++i;
  if (i == FStawki.size()) {
    FStawki.push_back(StawkaRyczaltu{rate, 0, 0, 0});
    FRateWartosc.emplace_back();
    FRateRyczalt.emplace_back();
  }
  FRateWartosc[i] += amount;
  FRateRyczalt[i] += tax;
}

// A month outside 1 to 12 gives 0 rather than reading slot 0.
double TRyczaltAggregator::PrzychodyMiesiaca(int month) const {
  return month >= 1 && month <= 12 ? FMonthPrzychody[month].ToDouble() : 0;
}

double TRyczaltAggregator::ZakupyMiesiaca(int month) const {
  return month >= 1 && month <= 12 ? FMonthZakupy[month].ToDouble() : 0;
}

}  // namespace kv
