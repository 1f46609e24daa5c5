// OXNDocuments: the working context through which the declaration builders and the report code find, make
// and open the stored form documents and the records of one company, one of its owners and one of its
// employees. It holds the three IDs, builds the node sets of their documents and records on first use and
// keeps each until the ID it depends on changes, and hands every filled form it makes or opens the context
// objects its script and builder read ("Firma", "Pracownik", "Wlasciciel", "Udzialy").
//
// The node sets (all owned by the context; every index non-unique and sorted, made current):
//   Firmy                       TKlient children of the root "Firmy"                  kept until freed
//   DokumentyFirmy              OXNFormNode children of "Forms" below the company     dropped with FirmaID
//   Place                       ... of "Place/Forms", index "ReportID"                dropped with FirmaID
//   SrodkiTrwale, Sprzedaz      ... of "ST/Forms", "Faktury/Forms"                    dropped with FirmaID
//   Pracownicy                  TPracownik children of "Place/Pracownicy"              dropped with FirmaID
//   DokumentyPracownikow        every OXNFormNode below "Place/Pracownicy"            dropped with FirmaID
//   DokumentyPracownika         OXNFormNode children of "Forms" below the employee    dropped with PracownikID
//   Wlasciciele                 TUdzialowiec children of the root "Udziałowcy"         kept until freed
//   DokumentyWlasciciela        OXNFormNode children of "Forms" below the owner       dropped with WlascicielID
//   Udzialy                     TUdzial children of "Udziały", index "StartDate"      dropped with WlascicielID
//   SkladkiZUS, ZaliczkiNaPodatekDochodowy, ZaliczkiNaRyczalt: TSkladkaZUS, TPITZaliczka, TRyczaltZaliczka
//                               children of "SkladkiZUS", "PITZaliczki", "RyczaltZaliczki" below the owner,
//                               index "RokMiesiac" on "Rok; Miesiac"                   dropped with WlascicielID
// A getter whose need is not met (no company, owner or employee) builds nothing and gives nullptr.
//
// A set dropped while a form is still attached to one of the context's sets is kept (out of reach of the
// getters) until no form is attached any more, so that the open forms' sets and context objects stay valid;
// otherwise it is freed at once.
//
// Made by a declaration builder or report routine for one run. The filled forms it makes or opens belong to
// the caller and must not outlive the context (their context objects are its nodes and sets). GUI thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Guid.h"

namespace kv {

class OXNFormNode;
class OXNFormReportData;
class TBaseDBTree;
class TKlient;
class TNodeSet;
class TPracownik;
class TUdzialowiec;

inline constexpr const char* kAddContextObjectsNoNodeSetText = "OXNDocuments.AddContextObjects: Report.NodeSet = nil";

class OXNDocuments {
 public:
  // The tree is not owned and must outlive the context. An empty firmaID leaves the company unchosen.
  explicit OXNDocuments(TBaseDBTree& tree, const TGUID& firmaID = TGUID());
  ~OXNDocuments();
  OXNDocuments(const OXNDocuments&) = delete;
  OXNDocuments& operator=(const OXNDocuments&) = delete;

  TBaseDBTree& Tree() const { return FTree; }

  // ---- the three IDs: setting another value drops the sets that depend on it --------------------------
  const TGUID& FirmaID() const { return FFirmaID; }
  const TGUID& WlascicielID() const { return FWlascicielID; }
  const TGUID& PracownikID() const { return FPracownikID; }
  // A new company keeps the employee's and the owner's IDs and sets.
  void SetFirmaID(const TGUID& id);
  void SetWlascicielID(const TGUID& id);
  void SetPracownikID(const TGUID& id);

  // ---- the company ------------------------------------------------------------------------------------
  TNodeSet* Firmy();
  // The node of FirmaID from the node cache (its node-not-found error when the database lacks it; Exception
  // EInvalidCast when it is no company); nullptr while FirmaID is empty.
  TKlient* Firma();
  TNodeSet* DokumentyFirmy();
  TNodeSet* Place();
  TNodeSet* SrodkiTrwale();
  TNodeSet* Sprzedaz();
  TNodeSet* Pracownicy();
  TNodeSet* DokumentyPracownikow();

  // ---- the employee -----------------------------------------------------------------------------------
  // The employee of PracownikID among the company's (OXNNodeNotFoundException "TNodeSet.Get: obiekt nie
  // istnieje." when not there); nullptr while PracownikID is empty or no company is chosen.
  TPracownik* Pracownik();
  TNodeSet* DokumentyPracownika();

  // ---- the owner --------------------------------------------------------------------------------------
  TNodeSet* Wlasciciele();
  // The owner of WlascicielID among the owners ("TNodeSet.Get: obiekt nie istnieje." when not there);
  // nullptr while WlascicielID is empty.
  TUdzialowiec* Wlasciciel();
  TNodeSet* DokumentyWlasciciela();
  TNodeSet* Udzialy();
  TNodeSet* SkladkiZUS();
  TNodeSet* ZaliczkiNaPodatekDochodowy();
  TNodeSet* ZaliczkiNaRyczalt();

  // ---- the filled forms -------------------------------------------------------------------------------
  // Prepares a form of this context: the company as "Firma" when one is chosen; then a form without a node
  // set raises OXNException kAddContextObjectsNoNodeSetText; a form in the built DokumentyPracownika gets
  // "Pracownik", one in the built DokumentyWlasciciela "Wlasciciel" and "Udzialy". None is owned by the form.
  void AddContextObjects(OXNFormReportData& report);
  // A new form of the definition from the program's catalogue (TUnknownForm when it has none or no
  // catalogue is installed), attached to nodeSet (not owned), prepared by AddContextObjects and started as
  // a new document. Owned by the caller.
  std::unique_ptr<OXNFormReportData> CreateDocument(std::string_view reportID, TNodeSet* nodeSet);
  // Opens a stored form document held by one of the built sets (FindNodeSet). Not held, or no node:
  // nullptr, and data stays the caller's. Data of the node's ReportID: it is loaded from the node (read-only
  // as asked) and handed back as the result. Otherwise data is freed and the catalogue opens a new form in
  // the set, prepared by AddContextObjects. On an error data stays with the caller.
  std::unique_ptr<OXNFormReportData> OpenDocument(OXNFormNode* node, bool readOnly, bool doNotReCalcReport,
                                                  std::unique_ptr<OXNFormReportData>& data);
  std::unique_ptr<OXNFormReportData> OpenDocument(OXNFormNode* node, bool readOnly, bool doNotReCalcReport);
  // Saves the form into its node, unlocking it (no forced save, the filing state kept, not as new).
  void UpdateDocument(OXNFormReportData& report);
  // The built set holding the node, tried in the order DokumentyFirmy, SrodkiTrwale, Place, Sprzedaz,
  // DokumentyPracownikow, DokumentyWlasciciela, DokumentyPracownika; nullptr when none holds it.
  TNodeSet* FindNodeSet(const OXNFormNode* node);

 private:
  void DropCompanySets();
  void DropOwnerSets();
  // Moves the set out of reach of the getters; FreeDroppedSets frees the dropped sets when no form is
  // attached to any of the context's sets.
  void Drop(std::unique_ptr<TNodeSet>& set);
  void FreeDroppedSets();

  TBaseDBTree& FTree;
  TGUID FFirmaID;
  TGUID FWlascicielID;
  TGUID FPracownikID;
  std::unique_ptr<TNodeSet> FFirmy;
  std::unique_ptr<TNodeSet> FDokumentyFirmy;
  std::unique_ptr<TNodeSet> FPlace;
  std::unique_ptr<TNodeSet> FSrodkiTrwale;
  std::unique_ptr<TNodeSet> FSprzedaz;
  std::unique_ptr<TNodeSet> FPracownicy;
  std::unique_ptr<TNodeSet> FDokumentyPracownikow;
  std::unique_ptr<TNodeSet> FDokumentyPracownika;
  std::unique_ptr<TNodeSet> FWlasciciele;
  std::unique_ptr<TNodeSet> FDokumentyWlasciciela;
  std::unique_ptr<TNodeSet> FUdzialy;
  std::unique_ptr<TNodeSet> FSkladkiZUS;
  std::unique_ptr<TNodeSet> FZaliczkiNaPodatekDochodowy;
  std::unique_ptr<TNodeSet> FZaliczkiNaRyczalt;
  std::vector<std::unique_ptr<TNodeSet>> FDropped;
};

}  // namespace kv
