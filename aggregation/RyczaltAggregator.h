// The lump-sum aggregator (TRyczaltAggregator): the revenue, purchases and, for each lump-sum rate, the
// revenue at that rate with its tax, of one client's opened period of lump-sum records (TDokumentR), and
// the revenue and purchases of one chosen month. It keeps no result tree: FastCalc fills the totals and the
// rate table, which the company income aggregator (FirmaAggregator.h) copies into its income tree.
// GUI thread only.
#pragma once

#include <vector>

#include "aggregation/Aggregator.h"
#include "core/Currency.h"

namespace kv {

class TDokumentR;

// One lump-sum rate met among the records.
struct StawkaRyczaltu {
  double Stawka = 0;   // the rate in percent (3, 5.5, 8.5, 10, 17, 20)
  double Wartosc = 0;  // the revenue recorded at the rate
  double Ryczalt = 0;  // the tax at the rate: the sum of the records' taxes, each rounded to grosze
  double Udzial = 0;   // the rate's part of the total revenue, a fraction rounded to hundredths
};
using StawkiRyczaltu = std::vector<StawkaRyczaltu>;

class TRyczaltAggregator : public TDocsAggregator {
 public:
  explicit TRyczaltAggregator(TBaseDBTree& tree);

  // The inherited FastClear, then the amounts are 0 and the rate table is empty.
  void FastClear() override;
  // The inherited FastCalc (Exception "Aggregator is closed" on a closed aggregator), then the sums over the
  // visible records of the document set in its order. The amounts are added exactly (whole ten-thousandths);
  // a record's tax is Wartosc x StawkaRyczaltu / 100 rounded to grosze, halves away from zero. A revenue
  // record at the rate 0 is passed over entirely. EditingDoc stands for the stored record with its ID, or
  // counts once more when no record has it. A document that is not a TDokumentR (a VAT-only document kept
  // beside the records) is passed over, as the tax-book aggregator passes over what is not a book entry.
  void FastCalc() override;

  double Przychody() const { return FPrzychody.ToDouble(); }
  double Zakupy() const { return FZakupy.ToDouble(); }
  // No record type feeds the other expenses: they stay 0.
  double Wydatki() const { return FWydatki.ToDouble(); }
  double Koszty() const { return (FWydatki + FZakupy).ToDouble(); }
  double Dochod() const { return (FPrzychody - FWydatki - FZakupy).ToDouble(); }
  double PrzychodyM() const { return FPrzychodyM.ToDouble(); }
  double ZakupyM() const { return FZakupyM.ToDouble(); }
  double WydatkiM() const { return FWydatkiM.ToDouble(); }
  double KosztyM() const { return (FWydatkiM + FZakupyM).ToDouble(); }
  double DochodM() const { return (FPrzychodyM - FWydatkiM - FZakupyM).ToDouble(); }
  // The month (1 to 12) whose revenue and purchases go into the ...M figures; 0 for none. Survives FastClear.
  int LastCalcMonth() const { return FLastCalcMonth; }
  void SetLastCalcMonth(int month) { FLastCalcMonth = month; }
  // One entry for each rate met, in the order of the rates' first appearance.
  const StawkiRyczaltu& Stawki() const { return FStawki; }

  // The revenue and purchases of each month (index 1-12, by the record's month node) of the last FastCalc
  // made with a LastCalcMonth other than 0: what a FastCalc of the same documents with that month as
  // LastCalcMonth gives as PrzychodyM and ZakupyM. 0 after a FastCalc with LastCalcMonth 0.
  double PrzychodyMiesiaca(int month) const;
  double ZakupyMiesiaca(int month) const;

 private:
  // Books one record (steps of a revenue, a purchase or a record counted for nothing).
  void Book(const TDokumentR& record);
  // The entry of the rate (found by exact equality, or appended) gets the amount and the tax.
  void BookRate(double rate, Currency amount, Currency tax);

  // Sums held exactly; the properties give them as doubles.
  Currency FZakupy, FWydatki, FPrzychody, FPrzychodyM, FZakupyM, FWydatkiM;
  int FLastCalcMonth = 0;
  StawkiRyczaltu FStawki;
  std::vector<Currency> FRateWartosc, FRateRyczalt;  // the entries' sums, exactly
  Currency FMonthPrzychody[13], FMonthZakupy[13];
};

}  // namespace kv
