// The document context of the declaration builders: its lazily built node sets and the filled forms it makes
// and opens.
#include "lists/Documents.h"

#include "catalogue/FormReports.h"
#include "core/Exceptions.h"
#include "domain/Klient.h"
#include "domain/Place.h"
#include "domain/Udzialy.h"
#include "domain/Zadania.h"
#include "domain/Zaliczki.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "node/FormNode.h"
#include "nodesets/DBTree.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetNotifier.h"

namespace kv {

namespace {

// The index of the field list, made on the set and made current (non-unique, sorted).
void MakeCurrentIndex(TNodeSet& set, const std::string& name, const std::string& fields) {
  // SetCurIndex receives the address of the index that TIndex::Create returns for this set, so the
  // new index becomes the one the set is ordered by.
  set.SetCurIndex(&TIndex::Create(set, name, fields, false, false));
}

// The children of the class at the relative path below the node, with the named index made current when
// one is given.
std::unique_ptr<TNodeSet> ChildrenAt(TBaseDBTree& tree, TNode* parent, const std::string& path, const OXNClass& cls,
                                     const std::string& indexName = {}, const std::string& indexFields = {}) {
  std::unique_ptr<TNodeSet> set = TNodeSet::CreateChildren(&tree, parent, path, &cls);
  // An empty indexName leaves the set with whatever current index CreateChildren gave it;
  // DokumentyFirmy, SrodkiTrwale, Sprzedaz, Pracownicy and the per-person form sets pass none.
  if (!indexName.empty()) MakeCurrentIndex(*set, indexName, indexFields);
  return set;
}

// When FormReports() answers nullptr, this throws TUnknownForm with a text naming the calling
// operation and the report ID, so CreateDocument and OpenDocument stop before touching any form.
OXNFormReports& Catalogue(std::string_view reportID, const char* operation) {
  OXNFormReports* catalogue = FormReports();
  if (!catalogue) throw TUnknownForm(UnknownFormText(operation, reportID));
  return *catalogue;
}

}  // namespace

// At construction there are no company sets to drop yet, so a non-empty firmaID is only stored and
// FreeDroppedSets runs on an empty queue.
OXNDocuments::OXNDocuments(TBaseDBTree& tree, const TGUID& firmaID) : FTree(tree) {
  if (!firmaID.IsEmpty()) SetFirmaID(firmaID);
}

// The forms' context objects are the sets' nodes; a set goes with the context.
OXNDocuments::~OXNDocuments() = default;

// ---- the IDs --------------------------------------------------------------------------------------------

void OXNDocuments::Drop(std::unique_ptr<TNodeSet>& set) {
  // A set never built (null) is not queued. Moving out leaves the member null, so the next getter
  // call rebuilds it for the new ID while the old set waits in FDropped.
  if (set) FDropped.push_back(std::move(set));
}

// An attached form observes its node set; its context objects are the nodes and sets of this context.
void OXNDocuments::FreeDroppedSets() {
  // A single observer on any set, kept or dropped, postpones freeing. For example, after
  // SetFirmaID with a form still open on DokumentyWlasciciela, the old company sets stay queued
  // until a later ID change finds no observer at all.
  for (const std::unique_ptr<TNodeSet>* set :
       {&FFirmy, &FDokumentyFirmy, &FPlace, &FSrodkiTrwale, &FSprzedaz, &FPracownicy, &FDokumentyPracownikow,
        &FDokumentyPracownika, &FWlasciciele, &FDokumentyWlasciciela, &FUdzialy, &FSkladkiZUS,
        &FZaliczkiNaPodatekDochodowy, &FZaliczkiNaRyczalt})
    if (*set && (*set)->Notifier().ObserverCount() > 0) return;
  for (const std::unique_ptr<TNodeSet>& set : FDropped)
    if (set->Notifier().ObserverCount() > 0) return;
  // The three ID setters are the only callers, so queued sets are freed either at an ID change
  // with no observers or when the context is destroyed.
  FDropped.clear();
}

// FFirmy is left alone because it lists every company and does not depend on FirmaID.
void OXNDocuments::DropCompanySets() {
  Drop(FDokumentyFirmy);
  Drop(FPlace);
  Drop(FSrodkiTrwale);
  Drop(FSprzedaz);
  Drop(FPracownicy);
  Drop(FDokumentyPracownikow);
}

// FWlasciciele is left alone because it lists every owner and does not depend on WlascicielID.
void OXNDocuments::DropOwnerSets() {
  Drop(FDokumentyWlasciciela);
  Drop(FUdzialy);
  Drop(FSkladkiZUS);
  Drop(FZaliczkiNaPodatekDochodowy);
  Drop(FZaliczkiNaRyczalt);
}

void OXNDocuments::SetFirmaID(const TGUID& id) {
  // Passing the current ID again returns before anything is dropped, so repeated calls keep the
  // built sets and the forms attached to them.
  if (id == FFirmaID) return;
  DropCompanySets();
  FFirmaID = id;
  FreeDroppedSets();
}

void OXNDocuments::SetWlascicielID(const TGUID& id) {
  if (id == FWlascicielID) return;
  DropOwnerSets();
  FWlascicielID = id;
  FreeDroppedSets();
}

void OXNDocuments::SetPracownikID(const TGUID& id) {
  if (id == FPracownikID) return;
  Drop(FDokumentyPracownika);
  FPracownikID = id;
  FreeDroppedSets();
}

// ---- the company ------------------------------------------------------------------------------------------

TNodeSet* OXNDocuments::Firmy() {
  // Built from the root path alone, so it needs no chosen ID and is built on the first call.
  if (!FFirmy) FFirmy = TNodeSet::CreateChildren(&FTree, "Firmy", &TKlient::StaticClass());
  return FFirmy.get();
}

TKlient* OXNDocuments::Firma() {
  if (FFirmaID.IsEmpty()) return nullptr;
  TNode* node = FTree.GetNode(FFirmaID, false, false);
  auto* firma = dynamic_cast<TKlient*>(node);
  // A node that exists but is no TKlient raises an exception instead of giving nullptr, so nullptr
  // from here always means no company is chosen.
  if (!firma) throw EInvalidCast();
  return firma;
}

TNodeSet* OXNDocuments::DokumentyFirmy() {
  // A getter builds only while its member is null and the company resolves. If Firma() throws,
  // nothing is stored and the next call tries again.
  if (!FDokumentyFirmy)
    if (TNode* firma = Firma()) FDokumentyFirmy = ChildrenAt(FTree, firma, "Forms", OXNFormNode::StaticClass());
  return FDokumentyFirmy.get();
}

TNodeSet* OXNDocuments::Place() {
  if (!FPlace)
    if (TNode* firma = Firma())
      FPlace = ChildrenAt(FTree, firma, "Place/Forms", OXNFormNode::StaticClass(), "ReportID", "ReportID");
  return FPlace.get();
}

TNodeSet* OXNDocuments::SrodkiTrwale() {
  if (!FSrodkiTrwale)
    if (TNode* firma = Firma()) FSrodkiTrwale = ChildrenAt(FTree, firma, "ST/Forms", OXNFormNode::StaticClass());
  return FSrodkiTrwale.get();
}

TNodeSet* OXNDocuments::Sprzedaz() {
  if (!FSprzedaz)
    if (TNode* firma = Firma()) FSprzedaz = ChildrenAt(FTree, firma, "Faktury/Forms", OXNFormNode::StaticClass());
  return FSprzedaz.get();
}

TNodeSet* OXNDocuments::Pracownicy() {
  if (!FPracownicy)
    if (TNode* firma = Firma()) FPracownicy = ChildrenAt(FTree, firma, "Place/Pracownicy", TPracownik::StaticClass());
  return FPracownicy.get();
}

TNodeSet* OXNDocuments::DokumentyPracownikow() {
  if (!FDokumentyPracownikow)
    if (TNode* firma = Firma())
      FDokumentyPracownikow =
          TNodeSet::CreateAllChildren(&FTree, firma, "Place/Pracownicy", &OXNFormNode::StaticClass());
  return FDokumentyPracownikow.get();
}

// ---- the employee ---------------------------------------------------------------------------------------------

TPracownik* OXNDocuments::Pracownik() {
  if (FPracownikID.IsEmpty()) return nullptr;
  // Looking the employee up through Pracownicy builds that set as a side effect. A node of another
  // class under that ID gives nullptr through the dynamic_cast.
  TNodeSet* pracownicy = Pracownicy();
  if (!pracownicy) return nullptr;
  return dynamic_cast<TPracownik*>(pracownicy->Get(FPracownikID));
}

TNodeSet* OXNDocuments::DokumentyPracownika() {
  if (!FDokumentyPracownika)
    if (TNode* pracownik = Pracownik())
      FDokumentyPracownika = ChildrenAt(FTree, pracownik, "Forms", OXNFormNode::StaticClass());
  return FDokumentyPracownika.get();
}

// ---- the owner ---------------------------------------------------------------------------------------------------

TNodeSet* OXNDocuments::Wlasciciele() {
  if (!FWlasciciele) FWlasciciele = TNodeSet::CreateChildren(&FTree, "Udziałowcy", &TUdzialowiec::StaticClass());
  return FWlasciciele.get();
}

TUdzialowiec* OXNDocuments::Wlasciciel() {
  if (FWlascicielID.IsEmpty()) return nullptr;
  // Wlasciciele() builds its set unconditionally, so unlike Pracownik no null check on the set is
  // needed.
  return dynamic_cast<TUdzialowiec*>(Wlasciciele()->Get(FWlascicielID));
}

TNodeSet* OXNDocuments::DokumentyWlasciciela() {
  if (!FDokumentyWlasciciela)
    if (TNode* owner = Wlasciciel())
      FDokumentyWlasciciela = ChildrenAt(FTree, owner, "Forms", OXNFormNode::StaticClass());
  return FDokumentyWlasciciela.get();
}

TNodeSet* OXNDocuments::Udzialy() {
  if (!FUdzialy)
    if (TNode* owner = Wlasciciel())
      FUdzialy = ChildrenAt(FTree, owner, "Udziały", TUdzial::StaticClass(), "StartDate", "StartDate");
  return FUdzialy.get();
}

TNodeSet* OXNDocuments::SkladkiZUS() {
  if (!FSkladkiZUS)
    if (TNode* owner = Wlasciciel())
      FSkladkiZUS = ChildrenAt(FTree, owner, "SkladkiZUS", TSkladkaZUS::StaticClass(), "RokMiesiac", "Rok; Miesiac");
  return FSkladkiZUS.get();
}

TNodeSet* OXNDocuments::ZaliczkiNaPodatekDochodowy() {
  if (!FZaliczkiNaPodatekDochodowy)
    if (TNode* owner = Wlasciciel())
      FZaliczkiNaPodatekDochodowy =
          ChildrenAt(FTree, owner, "PITZaliczki", TPITZaliczka::StaticClass(), "RokMiesiac", "Rok; Miesiac");
  return FZaliczkiNaPodatekDochodowy.get();
}

TNodeSet* OXNDocuments::ZaliczkiNaRyczalt() {
  if (!FZaliczkiNaRyczalt)
    if (TNode* owner = Wlasciciel())
      FZaliczkiNaRyczalt =
          ChildrenAt(FTree, owner, "RyczaltZaliczki", TRyczaltZaliczka::StaticClass(), "RokMiesiac", "Rok; Miesiac");
  return FZaliczkiNaRyczalt.get();
}

// ---- the filled forms --------------------------------------------------------------------------------------------

void OXNDocuments::AddContextObjects(OXNFormReportData& report) {
  // "Firma" is added before the node-set check, so even a form that is about to raise the
  // exception has already received the company. Firma() itself may throw first.
  if (TKlient* firma = Firma()) report.AddContextObject("Firma", *firma);
  TNodeSet* set = report.NodeBinding().NodeSet();
  if (!set) throw OXNException(kAddContextObjectsNoNodeSetText);
  // A context the books do not have (no employee or owner node, no shares) is left out.
  if (FDokumentyPracownika && set == FDokumentyPracownika.get()) {
    if (TPracownik* pracownik = Pracownik()) report.AddContextObject("Pracownik", *pracownik);
  }
  if (FDokumentyWlasciciela && set == FDokumentyWlasciciela.get()) {
    if (TUdzialowiec* wlasciciel = Wlasciciel()) report.AddContextObject("Wlasciciel", *wlasciciel);
    // Udzialy() may build the shares set here, and that set stays owned by the context.
    if (TNodeSet* udzialy = Udzialy()) report.AddContextObject("Udzialy", *udzialy);
  }
}

std::unique_ptr<OXNFormReportData> OXNDocuments::CreateDocument(std::string_view reportID, TNodeSet* nodeSet) {
  std::unique_ptr<OXNFormReportData> report =
      Catalogue(reportID, "OXNDocuments.CreateDocument").GetInstance(reportID, {}, &FTree);
  // The node set must be bound before AddContextObjects, which throws when the binding has none.
  // CreateNewReport runs last so the context objects already exist when the document starts.
  report->NodeBinding().SetNodeSet(nodeSet);
  AddContextObjects(*report);
  report->CreateNewReport();
  return report;
}

std::unique_ptr<OXNFormReportData> OXNDocuments::OpenDocument(OXNFormNode* node, bool readOnly, bool doNotReCalcReport,
                                                              std::unique_ptr<OXNFormReportData>& data) {
  // A null node, or one that no built set holds, returns here with data untouched.
  TNodeSet* set = node ? FindNodeSet(node) : nullptr;
  if (!set) return nullptr;
  // When the caller's form has the node's definition, it is reloaded in place instead of being
  // made anew. ReadOnly is set before LoadReport so that the load sees it.
  if (data && data->ReportID() == node->FReportID) {
    data->NodeBinding().ReadOnly = readOnly;
    data->NodeBinding().LoadReport(*node, set, doNotReCalcReport);
    // Moving out leaves the caller's pointer null, because the form is now the result.
    return std::move(data);
  }
  // The catalogue is looked up before data is reset, so a missing catalogue throws with data still
  // intact.
  OXNFormReports& catalogue = Catalogue(node->FReportID, "OXNDocuments.OpenDocument");
  data.reset();
  // Passing the set found by FindNodeSet lets the pointer comparisons in AddContextObjects
  // recognise the employee and owner form sets when the callback runs.
  return catalogue.LoadReport(
      *node, set, &FTree, readOnly, [this](OXNFormReportData& report) { AddContextObjects(report); },
      doNotReCalcReport);
}

std::unique_ptr<OXNFormReportData> OXNDocuments::OpenDocument(OXNFormNode* node, bool readOnly,
                                                              bool doNotReCalcReport) {
  std::unique_ptr<OXNFormReportData> none;
  // The empty holder means the reuse branch never matches, so a held node is always loaded through
  // the catalogue.
  return OpenDocument(node, readOnly, doNotReCalcReport, none);
}

void OXNDocuments::UpdateDocument(OXNFormReportData& report) {
  report.NodeBinding().SaveReport(true, false, false, false);
}

TNodeSet* OXNDocuments::FindNodeSet(const OXNFormNode* node) {
  if (!node) return nullptr;
  // The first match wins and only sets already built are searched. An employee's form held by both
  // DokumentyPracownikow and DokumentyPracownika resolves to DokumentyPracownikow, so opening it
  // adds no "Pracownik".
  for (const std::unique_ptr<TNodeSet>* set : {&FDokumentyFirmy, &FSrodkiTrwale, &FPlace, &FSprzedaz,
                                               &FDokumentyPracownikow, &FDokumentyWlasciciela, &FDokumentyPracownika})
    if (*set && (*set)->Exists(node->ID())) return set->get();
  return nullptr;
}

}  // namespace kv
