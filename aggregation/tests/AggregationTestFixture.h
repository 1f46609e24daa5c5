// The aggregation tests' fixture: the domain tests' running engine and fixture page file, and helpers that
// build a small client of their own - years, months and ledger documents stored one by one - on which the
// period cases and the worked examples are laid out.
#pragma once

#include <set>
#include <string>
#include <utility>

#include "aggregation/Aggregator.h"
#include "domain/Dokument.h"
#include "domain/Ewidencje.h"
#include "domain/Klient.h"
#include "domain/tests/DomainTestFixture.h"
#include "nodesets/NodeSet.h"

namespace kv::test {

class AggregationTest : public DomainTest {
 protected:
  // As Stored, with the node's ID given (golden trees name registers by their IDs).
  template <class C, class F>
  C& StoredWithID(TNode* parent, const std::string& key, const TGUID& id, F fill) {
    std::unique_ptr<TNodeSet> set =
        parent ? TNodeSet::CreateChildren(FTree.get(), parent) : TNodeSet::CreateRoots(FTree.get());
    C* node = TNode::New<C>(*set, &id, key, parent);
    fill(*node);
    set->ApplyUpdates(true);
    return dynamic_cast<C&>(*FTree->GetNode(id, false, false));
  }
  TRejestrVAT& NewRegister(TKlient& client, const std::string& nazwa, TTypVAT typ, const TGUID& id) {
    TNode* section = FTree->GetNode(&client, "Ewidencje/VAT/RejestryVAT", false, false);
    return StoredWithID<TRejestrVAT>(section, nazwa, id, [&](TRejestrVAT& r) {
      r.FNazwa = nazwa;
      r.FTyp = typ;
    });
  }
  TKlient& NewClient(const std::string& key = "Klient") {
    return Stored<TKlient>(nullptr, key, [&](TKlient& k) {
      k.FNazwa = "Klient " + key;
      k.FKlient = true;
    });
  }
  TNode& Lata(TKlient& client) { return *FTree->GetNode(&client, "Ewidencje/Lata", false, false); }
  TRok& NewYear(TKlient& client, int rok) {
    return Stored<TRok>(&Lata(client), std::to_string(rok), [&](TRok& y) {
      y.FRok = rok;
      y.FFormaEwidencji = TFormaEwidencji::KPiR;
      y.FVATOdliczenieCzescioweProcent = 100;
    });
  }
  TMiesiac& NewMonth(TRok& year, int miesiac) {
    return Stored<TMiesiac>(&year, std::to_string(miesiac), [&](TMiesiac& m) { m.FMiesiac = miesiac; });
  }
  // Months First to Last of a year, each with one entry dated its 10th (Data and DataVAT).
  void NewMonthsWithEntries(TRok& year, int first, int last) {
    for (int m = first; m <= last; ++m) NewEntry(NewMonth(year, m), EncodeDate(year.FRok, m, 10));
  }
  TNode& Dokumenty(TMiesiac& month) { return *FTree->GetNode(&month, "Dokumenty", false, false); }
  // A tax-book entry of the month dated Data (DataVAT the same unless given), filled further by Fill.
  template <class F>
  TDokumentKPiR& NewEntry(TMiesiac& month, TDateTime data, F fill) {
    return Stored<TDokumentKPiR>(&Dokumenty(month), "d" + std::to_string(++FKeys), [&](TDokumentKPiR& d) {
      d.FData = d.FDataVAT = data;
      fill(d);
    });
  }
  TDokumentKPiR& NewEntry(TMiesiac& month, TDateTime data) {
    return NewEntry(month, data, [](TDokumentKPiR&) {});
  }

  // Opens the client's whole year and calculates: by its twelve months, which the tax-book tree makes from
  // the year's digest, or as the year, which gathers its documents.
  static void CalcYear(TDocsAggregator& a, const TGUID& klient, int rok, bool byMonths) {
    if (byMonths) a.OpenMonths(klient, rok, 1, 12);
    else a.OpenYear(klient, rok, false);
    a.Calc();
  }

  // The (year, month) of every visible document of the aggregator's set.
  static std::set<std::pair<int, int>> MonthsOf(const TDocsAggregator& a) {
    std::set<std::pair<int, int>> months;
    if (a.Docs() == nullptr) return months;
    for (int i = 0; i < a.Docs()->Count(); ++i) {
      const auto* doc = dynamic_cast<const TDokument*>(a.Docs()->GetVisibleNode(i));
      months.emplace(doc->GetRok(), doc->GetMiesiac());
    }
    return months;
  }

  int FKeys = 0;
};

}  // namespace kv::test
