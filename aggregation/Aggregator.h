// The aggregator base (TAggregator: the opened and calculated states and the owned result tree) and the
// document aggregator (TDocsAggregator: a client, an opened period and the node set of the client's ledger
// documents of that period). The VAT, tax-book, lump-sum, company and owner aggregators derive from them; the
// declaration builders, the domain's figures (through AggregatorRegistry.h) and aggdump use them.
// GUI thread only, as the node sets they read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/DateUtils.h"
#include "core/Guid.h"
#include "vx/DataTree.h"

namespace kv {

class TBaseDBTree;
class TDokument;
class TEwidencjeLata;
class TKlient;
class TMiesiac;
class TNode;
class TNodeSet;
class TRok;

// The texts the base raises: Calc or FastCalc of an aggregator not opened (kv::Exception); OpenPeriod over
// two years (OXNException).
inline constexpr const char* kAggregatorClosed = "Aggregator is closed";
inline constexpr const char* kOpenPeriodOneYear = "TDocsAggregator.OpenPeriod: okres może obejmować tylko jeden rok";

class TAggregator {
 public:
  // Stores the database (not owned); closed, not calculated, no result tree.
  explicit TAggregator(TBaseDBTree& tree);
  virtual ~TAggregator();
  TAggregator(const TAggregator&) = delete;
  TAggregator& operator=(const TAggregator&) = delete;

  // Sets Opened.
  virtual void Open();
  // Reset, then not opened.
  virtual void Close();
  // Exception "Aggregator is closed" when not opened (the tree is kept); otherwise a new empty result tree
  // and Calculated. Subclasses call it first and then fill the tree.
  virtual void Calc();
  // FastClear first; then Exception "Aggregator is closed" when not opened; otherwise Calculated.
  // Subclasses call it first and then compute their scalar totals.
  virtual void FastCalc();
  // Clears Calculated; subclasses also zero their scalar totals.
  virtual void FastClear();
  // Clears Calculated and releases the result tree.
  virtual void Reset();

  bool Opened() const { return FOpened; }
  bool Calculated() const { return FCalculated; }
  TBaseDBTree& Tree() const { return FTree; }
  // The result tree of the last Calc; nullptr before the first Calc and after Reset or Close.
  TDataTree* DataTree() const { return FDataTree.get(); }

 protected:
  bool FOpened = false;
  bool FCalculated = false;
  TBaseDBTree& FTree;
  std::unique_ptr<TDataTree> FDataTree;
};

// The documents of one client's period. Every Open... operation expects a closed aggregator (as after
// construction or Close); the month and range openings add to a document set that still exists, the
// others make a new one. Only the documents that pass the set's filters are visible to the computations.
class TDocsAggregator : public TAggregator {
 public:
  explicit TDocsAggregator(TBaseDBTree& tree);
  ~TDocsAggregator() override;

  // The documents of (Year, Month); with AddPreviousMonths also those of up to six earlier existing months
  // (gaps allowed, across year ends); with FiltrujPoDacieVAT only those whose DataVAT lies within the month.
  // A month without a node starts the backward walk from the latest existing month before it.
  void OpenMonth(const TGUID& klientID, int year, int month, bool addPreviousMonths, bool filtrujPoDacieVAT);
  // The documents of the months FirstMonth to LastMonth of Year, in that order (none when Last < First). The
  // set is gathered when first needed (Docs, a computation, a further opening), so that the tax-book tree can
  // be made from the year's digest without it.
  void OpenMonths(const TGUID& klientID, int year, int firstMonth, int lastMonth);
  // The documents of the quarter's three months; with AddPreviousMonth also those of up to six months
  // before its first month that follow each other without a gap; with FiltrujPoDacieVAT only those whose
  // DataVAT lies within the quarter.
  void OpenQuarter(const TGUID& klientID, int year, int quarter, bool addPreviousMonth, bool filtrujPoDacieVAT);
  // Every document up to five levels below the year node of Year (none without the node); with
  // FiltrujPoDacieVAT only those whose DataVAT lies within the year.
  void OpenYear(const TGUID& klientID, int year, bool filtrujPoDacieVAT);
  // The documents of the year of FirstDay whose Data lies from FirstDay to LastDay, whole days compared.
  // OXNException "TDocsAggregator.OpenPeriod: okres może obejmować tylko jeden rok" before anything changes
  // when the two days lie in different years.
  void OpenPeriod(const TGUID& klientID, TDate firstDay, TDate lastDay);
  // Every document at any depth below the client's section "Ewidencje".
  void OpenClient(const TGUID& klientID);
  // The documents of all months before (Year, Month) (with OnlyThisYear only those of Year).
  void OpenPrevMonths(const TGUID& klientID, int year, int month, bool onlyThisYear);
  // A new node set (owned by the caller) of the trips of vehicle PojazdID in all months before (Year, Month),
  // nullptr without a client, without the year section, or for January with OnlyThisYear. Does not open.
  std::unique_ptr<TNodeSet> GetPrevPrzebiegi(const TGUID& klientID, const TGUID& pojazdID, int year, int month,
                                             bool onlyThisYear);
  // The inherited Close, then the document set is released and the period fields are 0; the client stays.
  void Close() override;

  const TGUID& KlientID() const { return FKlientID; }
  void SetKlientID(const TGUID& id) { FKlientID = id; }
  // The client node, nullptr without a client; the node cache's node-not-found error when it is missing.
  TKlient* Klient() const;
  TDate FirstDay() const { return FFirstDay; }
  TDate LastDay() const { return FLastDay; }
  // The document set (gathered first when an OpenMonths left it to be gathered); nullptr when closed.
  TNodeSet* Docs() const;
  int OpenedMonth() const { return FMonth; }
  int OpenedLastMonth() const { return FLastMonth; }
  int OpenedYear() const { return FYear; }
  int OpenedLastYear() const { return FLastYear; }
  int OpenedQuarter() const { return FQuarter; }
  TMiesiac* OpenedMonthNode() const { return MonthNode(FYear, FMonth); }
  TRok* OpenedYearNode() const { return YearNode(FYear); }
  bool MonthOpened() const { return FOpened && FMonth != 0; }
  bool QuarterOpened() const { return FOpened && FQuarter != 0; }
  bool PeriodOpened() const { return FOpened && FFirstDay != 0 && FLastDay != 0; }
  // A document held in an editor (not owned): the tax-book and lump-sum FastCalc count it in place of its
  // stored copy, or besides the set when it is not stored. Close clears it.
  TDokument* EditingDoc() const { return FEditingDoc; }
  void SetEditingDoc(TDokument* doc) { FEditingDoc = doc; }

  // The months of an OpenMonths still to be gathered into the document set.
  struct TPendingMonths {
    bool Pending = false;
    int Year = 0, First = 0, Last = 0;
  };
  const TPendingMonths& PendingMonths() const { return FPendingMonths; }

  // Look-ups below the client; nullptr without a client or when a node on the way is missing.
  TEwidencjeLata* YearSection() const;
  TRok* YearNode(int year) const;
  TMiesiac* MonthNode(int year, int month) const;
  // The month before Month (Consecutive: only the month just before it, December for a January), nullptr
  // when there is none.
  TMiesiac* PreviousMonth(const TMiesiac& month, bool consecutive, bool onlyThisYear) const;

  // The filter texts the openings set on the document set. The upper bound is the day after LastDay,
  // excluded, so a stored time of day on the last day keeps its document.
  static std::string VATDateFilter(TDate firstDay, TDate lastDay);
  static std::string DocumentDateFilter(TDate firstDay, TDate lastDay);

 protected:
  // The document set, made when there is none (with the months an OpenMonths left to be gathered).
  TNodeSet& EnsureDocs();
  // A new document set in place of the old one.
  TNodeSet& NewDocs();
  // The VAT dates an opening with the VAT-date filter lets through: from First to the day after Last.
  struct TVATDates {
    TDate First = 0, End = 0;
  };
  // Adds the documents of a month node (its "Dokumenty" section, one level). With VATDates only those whose
  // DataVAT lies within them: the others could never pass the set's VAT-date filter, and the earlier months
  // of a return hold six times the documents of its own. Either way the visible documents are the same.
  void AddMonthDocs(TMiesiac* month, const TVATDates* vatDates = nullptr);
  void AddMonthDocs(int year, int month) { AddMonthDocs(MonthNode(year, month)); }
  // The children of Node from the node cache, those it lacks loaded in one request first (a child that still
  // lacks is left nullptr and read through Node).
  void CachedChildren(const TNode& node, std::vector<TNode*>& children) const;
  // Adds the documents (TDokumentVAT and descendants) among the descendants of Node down to Levels levels
  // (-1: all), in the order of the children, from the node cache.
  void AddDocuments(TNode& node, int levels);
  // Adds the documents of up to Count months before (Year, Month) (see OpenMonth).
  void AddPreviousMonths(int year, int month, bool consecutive, bool onlyThisYear, int count,
                         const TVATDates* vatDates);
  // The months before (Year, Month) that OpenPrevMonths takes, in the order of the year section.
  std::vector<TMiesiac*> PrevMonths(int year, int month, bool onlyThisYear, int& firstYear, int& firstMonth) const;
  void OpenStart(const TGUID& klientID);

  TGUID FKlientID;
  TDate FFirstDay = 0;
  TDate FLastDay = 0;
  TDokument* FEditingDoc = nullptr;
  mutable std::unique_ptr<TNodeSet> FDocs;
  mutable TPendingMonths FPendingMonths;
  int FMonth = 0;
  int FLastMonth = 0;
  int FYear = 0;
  int FLastYear = 0;
  int FQuarter = 0;
};

}  // namespace kv
