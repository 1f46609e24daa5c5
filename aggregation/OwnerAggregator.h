// The owner income aggregator (TOwnerAggregator): the business income of one owner (TUdzialowiec) for an
// opened period of one year, over all the owner's shares (TUdzial) in companies. For each share that
// overlaps the period it runs a company income aggregator (FirmaAggregator.h) over the part of the period
// in which the share was held and adds the company's figures and the owner's part of them; in lump-sum mode
// it takes only lump-sum companies and also sums the owner's revenue and tax by rate with the advance due
// for each rate. The PIT-5, annual PIT and PIT-28 builders read its result tree. GUI thread only.
#pragma once

#include <memory>

#include "aggregation/Aggregator.h"

namespace kv {

class TUdzialowiec;
struct TAggregatorPeriod;

inline constexpr const char* kOwnerOpenPeriodOneYear =
    "TOwnerAggregator.OpenPeriod: okres może obejmować tylko jeden rok";
inline constexpr const char* kOwnerMissing = "Właściciel nie wskazany";

// How the company aggregator of one share is opened.
struct TCompanyOpening {
  enum TKind { okPeriod, okMonths, okMonth, okYear };
  TKind Kind = okPeriod;
  int Year = 0;
  int FirstMonth = 0, LastMonth = 0;  // okMonths; okMonth: FirstMonth
  TDate Start = 0, End = 0;           // okPeriod

  friend bool operator==(const TCompanyOpening&, const TCompanyOpening&) = default;
};

class TOwnerAggregator : public TAggregator {
 public:
  explicit TOwnerAggregator(TBaseDBTree& tree);
  ~TOwnerAggregator() override;

  // OXNException "TOwnerAggregator.OpenPeriod: okres może obejmować tylko jeden rok" before anything changes
  // when the two days lie in different years. Otherwise opens, stores the owner and the period
  // (OpenedYear: the year of FirstDay) and takes the owner's shares whose dates overlap the period (whole
  // days compared). The opening flags and OpenedMonth keep their values.
  void OpenPeriod(const TGUID& ownerID, TDate firstDay, TDate lastDay);
  void OpenMonth(const TGUID& ownerID, int year, int month);
  void OpenMonths(const TGUID& ownerID, int year, int firstMonth, int lastMonth);
  void OpenYear(const TGUID& ownerID, int year);
  // The inherited Close; the shares are released and the opening flags cleared. LiczRyczalt stays.
  void Close() override;

  // The result tree (DataTree), made anew: "Przychody", "Koszty", "Dochod", "PrzychodyUdzial",
  // "KosztyUdzial", "DochodUdzial", "Udzialy" (one child per company, named by the company's GUID text)
  // and, in lump-sum mode, "Stawki" (by rate) and "ZaliczkaRazem". Exception "Aggregator is closed" when
  // closed; OXNException "Właściciel nie wskazany" without an owner (after the new empty tree was made);
  // an empty tree when no share overlaps the period. A share of 0 %, a share whose company is gone and a
  // share of a company of the other mode are passed over. Shares of one company add up under its one
  // "Udzialy" child (figures and rates; "Udzial" is the percent of the last of them).
  void Calc() override;

  const TGUID& OwnerID() const { return FOwnerID; }
  // The owner node; nullptr without an owner or when no owner has the ID.
  TUdzialowiec* Owner() const;
  TDate FirstDay() const { return FFirstDay; }
  TDate LastDay() const { return FLastDay; }
  bool YearOpened() const { return FYearOpened; }
  bool MonthOpened() const { return FMonthOpened; }
  bool MonthsOpened() const { return FMonthsOpened; }
  int OpenedMonth() const { return FMonth; }
  int OpenedLastMonth() const { return FLastMonth; }
  int OpenedYear() const { return FYear; }
  bool LiczRyczalt() const { return FLiczRyczalt; }
  void SetLiczRyczalt(bool value) { FLiczRyczalt = value; }
  // The shares that overlap the opened period (the set's visible nodes); nullptr when closed.
  TNodeSet* Shares() const { return FShares.get(); }

  // How the company of a share held from Start to End (the share's overlap with the period, whole days) is
  // opened, by the owner's opening (the flags are tested in the order MonthsOpened, MonthOpened,
  // YearOpened; none set: a period).
  static TCompanyOpening CompanyOpening(bool monthsOpened, bool monthOpened, bool yearOpened, int year,
                                        int openedMonth, int openedLastMonth, TDate start, TDate end);

 private:
  TGUID FOwnerID;
  TDate FFirstDay = 0;
  TDate FLastDay = 0;
  bool FYearOpened = false;
  bool FMonthOpened = false;
  bool FLiczRyczalt = false;
  bool FMonthsOpened = false;
  int FMonth = 0;
  int FLastMonth = 0;
  int FYear = 0;
  std::unique_ptr<TNodeSet> FShares;
};

// The owner aggregator as the registry runs it by name (AggregatorRegistry.h, aggdump): opened for Owner and
// Period (a quarter as its three months, days by OpenPeriod), in lump-sum mode or not, and calculated.
std::unique_ptr<TAggregator> RunOwnerAggregator(TBaseDBTree& tree, const TGUID& owner, const TAggregatorPeriod& period);
std::unique_ptr<TAggregator> RunOwnerRyczaltAggregator(TBaseDBTree& tree, const TGUID& owner,
                                                       const TAggregatorPeriod& period);

}  // namespace kv
