// The company income aggregator (TFirmaAggregator): one company's revenue, costs and income for an opened
// period, whatever form of records the company keeps in that year. It reads the year's FormaEwidencji and
// delegates to the tax-book aggregator (KPiRAggregator.h) or the lump-sum aggregator (RyczaltAggregator.h),
// and answers with one small income tree whose names are the same for every form. The owner income
// aggregator (OwnerAggregator.h) makes one per share; the domain's years and months (TRok, TMiesiac) reach
// it through IFirmaAggregator. GUI thread only.
#pragma once

#include <memory>

#include "aggregation/Aggregator.h"
#include "domain/DomainEnums.h"
#include "domain/DomainServices.h"

namespace kv {

struct TAggregatorPeriod;

inline constexpr const char* kFirmaOpenPeriodOneYear =
    "TFirmaAggregator.OpenPeriod: okres może obejmować tylko jeden rok";

class TFirmaAggregator : public TAggregator, public IFirmaAggregator {
 public:
  explicit TFirmaAggregator(TBaseDBTree& tree);
  ~TFirmaAggregator() override;

  // The openings store the company and the period and load nothing (CalcIncome reads the documents). Each
  // opens the aggregator; an opening other than OpenPeriod also clears a period that an OpenPeriod before
  // left (the period would otherwise win in CalcIncome).
  void OpenMonth(const TGUID& klientID, int year, int month);
  void OpenMonths(const TGUID& klientID, int year, int firstMonth, int lastMonth) override;
  void OpenQuarter(const TGUID& klientID, int year, int quarter);
  void OpenYear(const TGUID& klientID, int year);
  // OXNException "TFirmaAggregator.OpenPeriod: okres może obejmować tylko jeden rok" before anything changes
  // when the two days lie in different years. OpenedLastMonth keeps its value.
  void OpenPeriod(const TGUID& klientID, TDate firstDay, TDate lastDay);
  // The inherited Close, then the period fields are 0 and the income tree is released.
  void Close() override;

  // The income tree of the opened period (owned; valid until the next CalcIncome, Close or destruction):
  // "Przychody", "Koszty", "Dochod", "PrzychodyM", "KosztyM", "DochodM" (currency), and for a lump-sum
  // company "Stawki" with one node for each rate met ("8,5": the rate, with "Wartosc", "Ryczalt", "Udzial").
  // A company or a year node that is missing, and the forms 0 and KR, give the six zeros. Does not check
  // Opened. Errors of the tax-book and lump-sum aggregators pass through.
  const TDataTree& CalcIncome() override;
  // After CalcIncome of a month range, a quarter or a year: the figures an opening of Month alone gives as
  // "PrzychodyM", "KosztyM" and "DochodM"; false for a month outside the range, after a period opening and
  // for a lump-sum company opened without a last month.
  bool MonthFigures(int month, double& przychody, double& koszty, double& dochod) const override;

  const TGUID& KlientID() const { return FKlientID; }
  void SetKlientID(const TGUID& id) { FKlientID = id; }
  // The company node; nullptr without a company or when no company has the ID (deleted or missing).
  TKlient* Klient() const;
  TDate FirstDay() const { return FFirstDay; }
  TDate LastDay() const { return FLastDay; }
  int OpenedMonth() const { return FMonth; }
  int OpenedLastMonth() const { return FLastMonth; }
  int OpenedYear() const { return FYear; }
  int OpenedQuarter() const { return FQuarter; }
  // The month nodes of (OpenedYear, OpenedMonth) and (OpenedYear, OpenedLastMonth) and the year node of
  // OpenedYear; nullptr when a number is not above 0 or the node is missing.
  TMiesiac* OpenedMonthNode() const;
  TMiesiac* OpenedLastMonthNode() const;
  TRok* OpenedYearNode() const;
  bool QuarterOpened() const { return FOpened && FQuarter != 0; }
  bool MonthsOpened() const { return FOpened && FMonth != 0 && FLastMonth != 0 && FMonth != FLastMonth; }
  bool MonthOpened() const { return FOpened && FMonth > 0 && !MonthsOpened(); }
  bool PeriodOpened() const { return FOpened && FFirstDay != 0 && FLastDay != 0; }
  // FormaEwidencji of the opened year node; NieznanaForma without one.
  TFormaEwidencji FormaEwidencji() const;

 private:
  void OpenStart(const TGUID& klientID, int year);
  TMiesiac* MonthNode(int year, int month) const;
  // Opens Docs for the same company and period: period, month range, month, quarter or year, in this order.
  void OpenLike(TDocsAggregator& docs) const;
  void CalcKPiR();
  void CalcRyczalt();
  // The months CalcIncome answers MonthFigures for (all 0).
  void KeepMonthsOfRange();

  TGUID FKlientID;
  TDate FFirstDay = 0;
  TDate FLastDay = 0;
  int FMonth = 0;
  int FLastMonth = 0;
  int FYear = 0;
  int FQuarter = 0;
  std::unique_ptr<TDataTree> FIncomeTree;
  // Each month's figures of the last CalcIncome (index 1-12) and whether MonthFigures answers them.
  double FMonthPrzychody[13] = {}, FMonthKoszty[13] = {}, FMonthDochod[13] = {};
  bool FMonthKept[13] = {};
};

// The company aggregator as the registry runs it by name (AggregatorRegistry.h, aggdump): opened for Client
// and Period (month, months, quarter, year or days), CalcIncome, and the income tree copied into DataTree.
std::unique_ptr<TAggregator> RunFirmaAggregator(TBaseDBTree& tree, const TGUID& client,
                                                const TAggregatorPeriod& period);
// The company aggregator behind the domain's IFirmaAggregator (the years' and months' figures).
void InstallFirmaMaker(TDomainAggregators& makers);

}  // namespace kv
