// TKPiRAggregator: sums the tax-book (KPiR) entries of a client's opened period by book column. FastCalc
// keeps the seven column totals in the object (with the derived totals and the year's inventory as
// properties); Calc builds the tree "All", "Lata\R_<y>" and "Lata\R_<y>\Miesiace\M_<m>" with the columns
// "K_<c>" and the totals "K_9", "K_15", "Koszty", "KosztyR", "Dochod", "DochodR". The company aggregator reads
// a tax-book company's revenue, costs and income from that tree.
#pragma once

#include "aggregation/Aggregator.h"

namespace kv {

class TDokumentKPiR;

class TKPiRAggregator : public TDocsAggregator {
 public:
  using TDocsAggregator::TDocsAggregator;

  // The seven column totals to 0 and not calculated.
  void FastClear() override;
  // The inherited FastCalc, then the column totals of the visible entries; EditingDoc counts in place of its
  // stored copy, or besides the set when it is not stored. Documents that are not tax-book entries (VAT-only
  // documents kept beside the book) are passed over, here and in Calc.
  void FastCalc() override;
  // The inherited Calc, then the tree of the visible entries (no EditingDoc in it). After an OpenMonths whose
  // documents were not gathered, the tree is made from the year's digest (KPiRDigest.h): the same nodes in
  // the same order, the month's sums the same, the sums over months equal to the last bits of a double.
  void Calc() override;

  double k7() const { return fk7; }
  double k8() const { return fk8; }
  double k9() const { return fk7 + fk8; }
  double k10() const { return fk10; }
  double k11() const { return fk11; }
  double k12() const { return fk12; }
  double k13() const { return fk13; }
  double k14() const { return fk14; }
  double k15() const { return fk12 + fk13 + fk14; }
  double Przychody() const { return k7(); }
  double PrzychodyPozostale() const { return k8(); }
  double PrzychodyRazem() const { return k9(); }
  double ZakupTowarowIMaterialow() const { return k10(); }
  double KosztyUboczneZakupu() const { return k11(); }
  double WydatkiReprezentacjaIReklama() const { return k12(); }
  double WydatkiNaWynagrodzenia() const { return k13(); }
  double PozostaleWydatki() const { return k14(); }
  double WydatkiRazem() const { return k15(); }
  double KosztyRazem() const { return fk10 + fk11 + fk12 + fk13 + fk14; }
  // The opened year node's inventory, read at every call; 0 and false without the year node.
  double ZapasOtwarcia() const;
  double ZapasZamkniecia() const;
  bool UwzglednijZapasy() const;
  // With the year's inventory taken into account: opening + KosztyRazem - closing; otherwise KosztyRazem.
  double KosztyZZapasami() const;

 protected:
  // Adds Amount in Column to the totals of the year's book columns (7, 8, 10-14; others not summed).
  void AddToTotals(int column, double amount);

  double fk8 = 0, fk7 = 0, fk10 = 0, fk11 = 0, fk12 = 0, fk13 = 0, fk14 = 0;
};

}  // namespace kv
