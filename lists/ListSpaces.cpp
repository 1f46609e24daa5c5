// The list workspaces (ListSpaces.h): the shared list behaviour of TWSList, each list's descriptor row,
// the root workspace and the lists' own operations.
#include "lists/ListSpaces.h"

#include <algorithm>
#include <array>

#include "catalogue/FormReports.h"
#include "catalogue/Przelew.h"
#include "core/Clock.h"
#include "domain/DomainServices.h"
#include "domain/Ewidencje.h"
#include "domain/Faktury.h"
#include "domain/Klient.h"
#include "domain/Place.h"
#include "domain/Pojazdy.h"
#include "domain/Udzialy.h"
#include "domain/Zadania.h"
#include "engine/Node.h"
#include "engine/OXNClassInfo.h"
#include "filled/FormReportData.h"
#include "lists/FormSpaces.h"
#include "lists/ListServices.h"
#include "lists/PrintedLists.h"
#include "nodesets/DBTree.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "reports/model/ArchiveNodes.h"
#include "domain/Adres.h"

namespace kv {

// ---- the descriptor rows ----------------------------------------------------------------------------------

namespace {

using TItem = TListFilterItem;
using TKind = TListFilterItem::TKind;

// Gives a function pointer in the descriptor's class-accessor form, so the class is looked up only
// when CanHandle, DoOpen or NewNodeParent calls it.
template <class C>
const OXNClass& ClassOf() {
  return C::StaticClass();
}

// Two Boolean terms and one text item. With both terms present the expression joins them with "
// and ", and Nazwa always uses fast filter 1.
const TItem kKlienciFilter[] = {
    {TKind::Boolean, "OsobaFizyczna", " (OsobaFizyczna = ", "OsobaFizyczna", 0, ""},
    {TKind::Boolean, "Klient", " (Klient = ", "Klient", 0, ""},
    {TKind::FastText, "Nazwa", "", "", 1, "Nazwa"},
};
// Shared by the Firmy and Kontrahenci rows. It uses all three fast filters, one per field.
const TItem kFirmyFilter[] = {
    {TKind::FastText, "Nazwa", "", "", 1, "Nazwa"},
    {TKind::FastText, "NIP", "", "", 2, "NIP"},
    {TKind::FastText, "Miejscowosc", "", "", 3, "Miejscowosc"},
};
const TItem kProduktyFilter[] = {
    {TKind::FastText, "Nazwa", "", "", 1, "Nazwa"},
    {TKind::FastText, "Indeks", "", "", 2, "Indeks"},
};
// Only a Boolean item, so this list never sets or resets a fast string filter.
const TItem kPracownicyFilter[] = {
    {TKind::Boolean, "Zatrudniony", " (Zatrudniony = ", "Zatrudniony", 0, ""},
};
// The item's ID differs from the field and value it reads: the term tests Klient, and the value
// read is "Klient".
const TItem kUdzialowcyFilter[] = {
    {TKind::Boolean, "KlientUdzialowiec", " (Klient = ", "Klient", 0, ""},
    {TKind::FastText, "Nazwisko", "", "", 1, "Nazwisko"},
};

// The descriptor keeps only a view of the filter table, so a table passed here must live as long
// as the descriptor, as the namespace-level arrays do. A null section key makes the list one of a
// node, opened through DoOpen(parentID). An empty filter makes ProcessFilter return an empty
// expression and touch no fast filter.
TListSpaceDesc Row(const char* sectionKey, const OXNClass& (*sectionClass)(), const char* nodeSetName,
                   const OXNClass& (*nodeClass)(), const char* indexFields, const char* editorClass,
                   const char* promptPrefix, std::vector<const char*> promptFields, const char* promptSuffix,
                   std::span<const TItem> filter = {}) {
  TListSpaceDesc d;
  d.SectionKey = sectionKey;
  d.SectionClass = sectionClass;
  d.NodeSetName = nodeSetName;
  d.NodeClass = nodeClass;
  d.IndexFields = indexFields;
  d.EditorClass = editorClass;
  d.PromptPrefix = promptPrefix;
  d.PromptFields = std::move(promptFields);
  d.PromptSuffix = promptSuffix;
  d.FilterItems = filter;
  return d;
}

const TListSpaceDesc& KlienciDesc() {
  // Built once, on the first call. OtherHandled lets CanHandle also accept the TKlienci section
  // node itself.
  static const TListSpaceDesc d = [] {
    TListSpaceDesc r = Row("Klienci", ClassOf<TKlienci>, "Klienci", ClassOf<TKlient>, "Nazwa",
                           "TPodatnikNodeEditForm", "Czy skasować firmę ", {"Nazwa"}, " ?", kKlienciFilter);
    r.OtherHandled = ClassOf<TKlienci>;
    return r;
  }();
  return d;
}
const TListSpaceDesc& USyDesc() {
  // USy and ZUSy are ordered by town but prompt with the office's name.
  static const TListSpaceDesc d = Row("USy", ClassOf<TUrzedySkarbowe>, "USy", ClassOf<TUrzadSkarbowy>, "Miejscowosc",
                                      "TUSEditForm", "Czy skasować urząd ", {"Nazwa"}, " ?");
  return d;
}
const TListSpaceDesc& ZUSyDesc() {
  static const TListSpaceDesc d = Row("ZUSy", ClassOf<TZUSy>, "ZUSy", ClassOf<TZUS>, "Miejscowosc", "TZUSEditForm",
                                      "Czy skasować urząd ", {"Nazwa"}, " ?");
  return d;
}
const TListSpaceDesc& FirmyDesc() {
  static const TListSpaceDesc d = Row("Firmy", ClassOf<TFirmy>, "Firmy", ClassOf<TFirma>, "Nazwa",
                                      "TFirmaNodeEditForm", "Czy skasować firmę ", {"Nazwa"}, " ?", kFirmyFilter);
  return d;
}
const TListSpaceDesc& ProduktyDesc() {
  // No section: this list is opened on a parent node given by the caller.
  static const TListSpaceDesc d = Row(nullptr, nullptr, "Produkty", ClassOf<TProdukt>, "Nazwa",
                                      "TProduktNodeEditForm", "Czy skasować produkt ", {"Nazwa"}, " ?", kProduktyFilter);
  return d;
}
const TListSpaceDesc& KontrahenciDesc() {
  static const TListSpaceDesc d =
      Row(nullptr, nullptr, "Kontrahenci", ClassOf<TFakturyKontrahent>, "Nazwa", "TKontrahentNodeEditForm",
          "Czy skasować kontrahenta ", {"Nazwa"}, " ?", kFirmyFilter);
  return d;
}
const TListSpaceDesc& PracownicyDesc() {
  // The prompt joins two fields with a space. Field values "A" and "B" give "Czy skasować
  // pracownika A B ?".
  static const TListSpaceDesc d =
      Row(nullptr, nullptr, "Pracownicy", ClassOf<TPracownik>, "Nazwisko", "TPracownikNodeEditForm",
          "Czy skasować pracownika ", {"Nazwisko", "Imie"}, " ?", kPracownicyFilter);
  return d;
}
// The two owner lists share section, node set, index, prompt and filter; only the editor window
// class differs.
TListSpaceDesc UdzialowcyRow(const char* editorClass) {
  return Row("Udziałowcy", ClassOf<TUdzialowcy>, "Udziałowcy", ClassOf<TUdzialowiec>, "NazwiskoImie", editorClass,
             "Czy skasować właściciela ", {"Nazwisko", "Imie"}, " ?", kUdzialowcyFilter);
}
const TListSpaceDesc& UdzialowcyDesc() {
  static const TListSpaceDesc d = UdzialowcyRow("TWlascicielNodeEditForm");
  return d;
}
const TListSpaceDesc& Udzialowcy2Desc() {
  static const TListSpaceDesc d = UdzialowcyRow("TWlasciciel2NodeEditForm");
  return d;
}
TListSpaceDesc TasksRow(const char* indexFields) {
  // The prompt wraps the topic in quotes: topic "X" gives "Czy skasować zadanie \"X\" ?".
  TListSpaceDesc r = Row(nullptr, nullptr, "Tasks", ClassOf<TTask>, indexFields, "TTaskNodeEditForm",
                         "Czy skasować zadanie \"", {"Topic"}, "\" ?");
  // Lets CanHandle accept subclasses of TTask, not only TTask itself.
  r.HandlesDescendants = true;
  return r;
}
const TListSpaceDesc& TasksDesc() {
  static const TListSpaceDesc d = TasksRow("CreationDateTime");
  return d;
}
const TListSpaceDesc& TasksSummaryDesc() {
  static const TListSpaceDesc d = TasksRow("StartDate");
  return d;
}
const TListSpaceDesc& TextsDesc() {
  // The editor class is empty: TWSTexts opens the text editor through EditText instead, and
  // ListEditorClasses skips this row.
  static const TListSpaceDesc d = Row(nullptr, nullptr, "Texts", ClassOf<OXNTextNode>, "CreationDateTime", "",
                                      "Czy skasować dokument ", {"Title"}, " ?");
  return d;
}
const TListSpaceDesc& StawkiDesc() {
  // No prompt fields, so the prompt is the prefix alone followed by an empty suffix.
  static const TListSpaceDesc d =
      Row("StawkiPrzebiegu", ClassOf<TStawkiPrzebiegu>, "StawkiPrzebiegu", ClassOf<TStawkaPrzebiegu>, "StartDate",
          "TStawkaPrzebieguEditForm", "Czy skasować stawkę przebiegu ?", {}, "");
  return d;
}
const TListSpaceDesc& SamochodyDesc() {
  static const TListSpaceDesc d = Row(nullptr, nullptr, "Pojazdy", ClassOf<TSamochodOsobowy>, "Nazwa",
                                      "TPojazdEditForm", "Czy skasować pojazd ", {"Nazwa"}, " ?");
  return d;
}
const TListSpaceDesc& PrzebiegiDesc() {
  static const TListSpaceDesc d =
      Row(nullptr, nullptr, "Przebiegi", ClassOf<TPojazdPrzebiegi>, "PojazdStr", "TPojazdPrzebiegiEditForm",
          "Czy skasować przebieg pojazdu ", {"PojazdStr"}, " ?");
  return d;
}

template <class C>
C* Typed(const TWSList& space, const TGUID& nodeID) {
  // Null when the list is closed, the node is not in it, or the node is of another class.
  return dynamic_cast<C*>(space.FindNode(nodeID));
}

}  // namespace

// ---- TWSList ------------------------------------------------------------------------------------------------

TWSList::TWSList(TBaseDBTree* tree, const std::string& name, const TListSpaceDesc& desc, bool publish)
    : TWorkSpace(tree, name, publish), FDesc(desc) {}

TWSList::~TWSList() = default;

// Only nodes of the currently open list are found; a closed list finds none.
TNode* TWSList::FindNode(const TGUID& nodeID) const { return FList ? FList->GetIfExists(nodeID) : nullptr; }

// The separator goes only between fields. An empty field list gives prefix plus suffix.
std::string TWSList::DeletePrompt(const TNode& node) const {
  std::string prompt = FDesc.PromptPrefix;
  bool first = true;
  for (const char* field : FDesc.PromptFields) {
    if (!first) prompt += ' ';
    first = false;
    prompt += node.GetFieldValue(field).AsString();
  }
  return prompt + FDesc.PromptSuffix;
}

// The int argument is ignored. There are three ways to match: exactly the listed class, a
// descendant when HandlesDescendants is set, or the descriptor's OtherHandled class.
bool TWSList::CanHandle(const OXNClass* nodeClass, int) {
  if (!nodeClass) return false;
  const OXNClass& listed = GetNodeClass();
  if (nodeClass == &listed) return true;
  if (FDesc.HandlesDescendants && nodeClass->InheritsFrom(listed)) return true;
  return FDesc.OtherHandled && nodeClass == &FDesc.OtherHandled();
}

// A given set takes precedence over the open list. With neither, no filter is touched and the
// expression is empty.
std::string TWSList::ProcessFilter(TFilterDef& filterDef, TNodeSet* nodeSet) {
  TNodeSet* set = nodeSet ? nodeSet : FList;
  if (!set) return {};
  return ProcessListFilter(filterDef, *set, FDesc.FilterItems);
}

// No report processing by default; TWSProdukty handles its "Remanent" report.
void TWSList::ProcessReport(const std::string&, OXNReport*) {}

// Called on every set a list opens, so each list is shown in the order of its descriptor's
// IndexFields.
void TWSList::IndexList(TNodeSet& set) const {
  TIndex& index = TIndex::Create(set, FDesc.IndexFields, FDesc.IndexFields, false, false);
  set.SetCurIndex(&index);
}

// The set is indexed before it becomes FList, the set that later edits, deletes, prints and
// filters act on.
TNodeSet* TWSList::OpenListOf(const TGUID& parentID) {
  TNodeSet* set = CreateChildrenNodeSet(parentID, FDesc.NodeSetName, &GetNodeClass());
  IndexList(*set);
  FList = set;
  return set;
}

void TWSList::DoOpen() {
  if (!FDesc.SectionKey) {
    TWorkSpace::DoOpen();  // raises: a list of a node opens on its parent
    return;
  }
  // A row without a section class passes a null class to GetSection.
  const OXNClass* sectionClass = FDesc.SectionClass ? &FDesc.SectionClass() : nullptr;
  TNode* section = GetSection(std::string(FDesc.SectionKey), sectionClass);
  // GetSection returns the section by key; its children form the list.
  OpenListOf(section->ID());
}

void TWSList::DoOpen(const TGUID& parentID) { OpenListOf(parentID); }

// Only the pointer is dropped here, after which FindNode, DoEdit and DoDelete do nothing.
void TWSList::DoClose() { FList = nullptr; }

// Section lists add under their section. Other lists add under the open set's root node, or under
// no parent when closed.
TNode* TWSList::NewNodeParent() {
  if (FDesc.SectionKey) {
    const OXNClass* sectionClass = FDesc.SectionClass ? &FDesc.SectionClass() : nullptr;
    return GetSection(std::string(FDesc.SectionKey), sectionClass);
  }
  return FList ? FList->RootNode() : nullptr;
}

void TWSList::DoAddNew(const OXNClass*, TNode*) {
  if (!FList) return;
  TNode* parent = NewNodeParent();
  // The node is created in FList before any window opens, and the editor receives it as a new
  // node.
  TNode* node = TNode::Create(GetNodeClass(), *FList, nullptr, std::string(), parent);
  ListWindows().EditNew(FDesc.EditorClass, *Tree(), *node, *FList, true, false, false);
}

void TWSList::DoEdit(const TGUID* nodeID, const OXNClass*) {
  if (!nodeID || !FList) return;
  // No check that the ID is in the list; the editor window receives it as given.
  ListWindows().Edit(FDesc.EditorClass, *Tree(), *nodeID, *FList, true, false);
}

void TWSList::DoDelete(const TGUID* nodeID, const OXNClass*) {
  if (!nodeID || !FList) return;
  TNode* node = FList->GetIfExists(*nodeID);
  // The prompt needs the node's fields, so an ID missing from the list shows no confirmation.
  if (!node) return;
  // The result of the confirmation is not used here.
  ListWindows().DeleteNode(*Tree(), DeletePrompt(*node), *nodeID, *FList);
}

// ---- TWSRoot ------------------------------------------------------------------------------------------------

TWSRoot::TWSRoot(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name, true) {}

void TWSRoot::DoOpen() {
  // The archive's section class belongs to the reports library, registered under its class id.
  const OXNClassInfo* archive = GetOXNClassInfos().FindClassInfo(kArchiveSectionClassID);
  // "DocArch" is skipped when the archive class is not registered; every other section is always
  // ensured.
  const std::pair<const char*, const OXNClass*> sections[] = {
      {"Klienci", &TKlienci::StaticClass()},
      {"USy", &TUrzedySkarbowe::StaticClass()},
      {"ZUSy", &TZUSy::StaticClass()},
      {"Firmy", &TFirmy::StaticClass()},
      {"Udziałowcy", &TUdzialowcy::StaticClass()},
      {"OtherForms", &TForms::StaticClass()},
      {"Notes", &TNotes::StaticClass()},
      {"Tasks", &TTasks::StaticClass()},
      {"DocArch", archive ? &archive->Class() : nullptr},
      {"StawkiPrzebiegu", &TStawkiPrzebiegu::StaticClass()},
  };
  // A section already there is kept: the database is opened many times.
  for (const auto& [key, cls] : sections)
    if (cls) GetSection(std::string(key), cls);
}

// ---- the lists ---------------------------------------------------------------------------------------------

TWSKlienci::TWSKlienci(TBaseDBTree* tree, const std::string& name) : TWSList(tree, name, KlienciDesc()) {}
TKlient* TWSKlienci::Firma(const TGUID& id) const { return Typed<TKlient>(*this, id); }
// Printing needs an open list; otherwise nothing happens.
void TWSKlienci::DoPrint(bool preview, bool showPrintDialog) {
  if (List()) PrintSpisFirm(*Tree(), *List(), preview, showPrintDialog);
}

TWSUSy::TWSUSy(TBaseDBTree* tree, const std::string& name) : TWSList(tree, name, USyDesc()) {}
TUrzadSkarbowy* TWSUSy::US(const TGUID& id) const { return Typed<TUrzadSkarbowy>(*this, id); }
void TWSUSy::DoOpen() {
  TWSList::DoOpen();
  // Runs after the base open, because the import fills the list that open just set.
  ImportFromDefsDatabase(List(), "us", TUrzadSkarbowy::StaticClass());
}
void TWSUSy::DoCustomOperation(const TGUID* nodeID, int operationID, const OXNClass* nodeClass) {
  // Only tax office nodes take this operation; the operation ID is passed on to PrintKoperta.
  if (!nodeID || !List() || nodeClass != &TUrzadSkarbowy::StaticClass()) return;
  PrintKoperta(*Tree(), *List(), TKopertaAddressee::UrzadSkarbowy, *nodeID, operationID);
}

TWSZUSy::TWSZUSy(TBaseDBTree* tree, const std::string& name) : TWSList(tree, name, ZUSyDesc()) {}
TZUS* TWSZUSy::ZUS(const TGUID& id) const { return Typed<TZUS>(*this, id); }

TWSFirmy::TWSFirmy(TBaseDBTree* tree, const std::string& name) : TWSList(tree, name, FirmyDesc()) {}
TFirma* TWSFirmy::Firma(const TGUID& id) const { return Typed<TFirma>(*this, id); }

TWSProdukty::TWSProdukty(TBaseDBTree* tree, const std::string& name) : TWSList(tree, name, ProduktyDesc()) {}
TProdukt* TWSProdukty::Produkt(const TGUID& id) const { return Typed<TProdukt>(*this, id); }
void TWSProdukty::ProcessReport(const std::string& reportID, OXNReport* report) {
  // Any other report ID, or a closed list, leaves the report untouched.
  if (reportID == "Remanent" && List()) ProcessRemanent(*this, *List(), report);
}

TWSFakturyKontrahenci::TWSFakturyKontrahenci(TBaseDBTree* tree, const std::string& name)
    : TWSList(tree, name, KontrahenciDesc()) {}
TFakturyKontrahent* TWSFakturyKontrahenci::Kontrahent(const TGUID& id) const {
  return Typed<TFakturyKontrahent>(*this, id);
}
void TWSFakturyKontrahenci::DoCustomOperation(const TGUID* nodeID, int operationID, const OXNClass* nodeClass) {
  if (!nodeID || !List() || nodeClass != &TFakturyKontrahent::StaticClass()) return;
  // Operation 2002 prints an envelope for the contractor. Only 2001 goes on to the payment form;
  // every other ID is ignored.
  if (operationID == 2002) {
    PrintKoperta(*Tree(), *List(), TKopertaAddressee::Kontrahent, *nodeID, operationID);
    return;
  }
  if (operationID != 2001) return;
  TFakturyKontrahent* kontrahent = Kontrahent(*nodeID);
  OXNFormReports* catalogue = FormReports();
  // No payment form without the contractor node or the form catalogue.
  if (!kontrahent || !catalogue) return;
  // A payment to the contractor from the company he is a contractor of.
  TPrzelew przelew(Tree());
  przelew.NazwaOdbiorcy = kontrahent->FNazwa;
  przelew.RachunekOdbiorcy = kontrahent->FBankNumerRachunku;
  // With no TKlient ancestor, the payer's name and account keep TPrzelew's initial values.
  if (auto* firma = dynamic_cast<TKlient*>(FindAncestor(*kontrahent, TKlient::StaticClass(), false))) {
    przelew.NazwaZleceniodawcy = firma->FNazwa;
    przelew.RachunekZleceniodawcy = firma->FBankNumerRachunku;
  }
  przelew.SetPrzelew(true);
  // The amount starts at zero and the date at today, for the user to fill in.
  przelew.Kwota = 0;
  przelew.Data = Today();
  przelew.Show(*catalogue, [this](std::unique_ptr<OXNFormReportData> form, const std::string& caption) {
    // Opened as a new form that cannot be saved, with an empty lookup root. The window takes
    // ownership of the form.
    ListWindows().EditForm(*Tree(), std::move(form), caption, TGUID(), true, false);
  });
}

TWSPracownicy::TWSPracownicy(TBaseDBTree* tree, const std::string& name) : TWSList(tree, name, PracownicyDesc()) {}
TPracownik* TWSPracownicy::Pracownik(const TGUID& id) const { return Typed<TPracownik>(*this, id); }
void TWSPracownicy::DoCustomOperation(const TGUID* nodeID, int operationID, const OXNClass* nodeClass) {
  // Only employee nodes take this operation; the operation ID is passed on to PrintKoperta.
  if (!nodeID || !List() || nodeClass != &TPracownik::StaticClass()) return;
  PrintKoperta(*Tree(), *List(), TKopertaAddressee::Pracownik, *nodeID, operationID);
}

TWSUdzialowcy::TWSUdzialowcy(TBaseDBTree* tree, const std::string& name) : TWSList(tree, name, UdzialowcyDesc()) {}
TWSUdzialowcy::TWSUdzialowcy(TBaseDBTree* tree, const std::string& name, const TListSpaceDesc& desc)
    : TWSList(tree, name, desc) {}
TUdzialowiec* TWSUdzialowcy::Udzialowiec(const TGUID& id) const { return Typed<TUdzialowiec>(*this, id); }

namespace {
// The most recently opened TWSUdzialowcy2, or null once that workspace is closed or destroyed.
TWSUdzialowcy2* gActiveOwnersSpace2 = nullptr;
}  // namespace

TWSUdzialowcy2* ActiveOwnersSpace2() { return gActiveOwnersSpace2; }

TWSUdzialowcy2::TWSUdzialowcy2(TBaseDBTree* tree, const std::string& name)
    : TWSUdzialowcy(tree, name, Udzialowcy2Desc()) {}
// A workspace freed without closing must not stay the active one.
TWSUdzialowcy2::~TWSUdzialowcy2() {
  if (gActiveOwnersSpace2 == this) gActiveOwnersSpace2 = nullptr;
}
void TWSUdzialowcy2::DoOpen() {
  TWSUdzialowcy::DoOpen();
  // Set only after the base open returns, so an open that throws does not make this workspace
  // active.
  gActiveOwnersSpace2 = this;
}
void TWSUdzialowcy2::DoClose() {
  // Checked first so that closing an older workspace does not clear a newer active one.
  if (gActiveOwnersSpace2 == this) gActiveOwnersSpace2 = nullptr;
  TWSUdzialowcy::DoClose();
}

// ---- tasks -------------------------------------------------------------------------------------------------

TWSTasks::TWSTasks(TBaseDBTree* tree, const std::string& name) : TWSList(tree, name, TasksDesc()) {}
TWSTasks::TWSTasks(TBaseDBTree* tree, const std::string& name, const TListSpaceDesc& desc)
    : TWSList(tree, name, desc) {}
TTask* TWSTasks::Task(const TGUID& id) const { return Typed<TTask>(*this, id); }
// The class of the tasks that OpenSummarySet collects.
const OXNClass& TWSTasks::GetTaskClass() const { return TTask::StaticClass(); }
// Plain lists never style their entry; TWSTasksSummary overrides this.
bool TWSTasks::GetTextStyle(const TGUID&, TListTextStyle&) { return false; }

TWSTasksSummary::TWSTasksSummary(TBaseDBTree* tree, const std::string& name)
    : TWSTasks(tree, name, TasksSummaryDesc()) {}

// The tasks of every "Tasks" section from the roots down, descending through the payroll sections too.
TNodeSet* TWSTasksSummary::OpenSummarySet() {
  std::unique_ptr<TNodeSet> set = TNodeSet::CreateChildrenOfClass(
      Tree(), nullptr, &TTasks::StaticClass(), &GetTaskClass(), {&TPlace::StaticClass()});
  // AddNodeSet takes ownership of the set, under the descriptor's node set name "Tasks".
  TNodeSet* held = AddNodeSet(std::move(set), Desc().NodeSetName);
  IndexList(*held);
  return held;
}

void TWSTasksSummary::DoOpen() {
  // Each call builds its own set: one becomes the list, the other FTreeSet, which GetTextStyle
  // scans.
  SetList(OpenSummarySet());
  FTreeSet = OpenSummarySet();
}

void TWSTasksSummary::DoClose() {
  // FTreeSet is dropped before the base close clears the list.
  FTreeSet = nullptr;
  TWSTasks::DoClose();
}

// The summary spans many sections, so new tasks go to the "Tasks" section.
TNode* TWSTasksSummary::NewNodeParent() { return GetSection(std::string("Tasks"), &TTasks::StaticClass()); }

bool TWSTasksSummary::GetTextStyle(const TGUID& nodeID, TListTextStyle& canvas) {
  // Only a request for the empty ID is styled; any node ID, or a closed summary, gets no style.
  if (!nodeID.IsEmpty() || !FTreeSet) return false;
  for (int i = 0; i < FTreeSet->Count(); ++i) {
    auto* task = dynamic_cast<TTask*>(FTreeSet->GetVisibleNode(i));
    // The first delayed task found makes the entry bold red; the scan stops there.
    if (task && task->GetIsDelayed()) {
      canvas.Bold = true;
      canvas.Color = TListTextColor::Red;
      return true;
    }
  }
  return false;
}

// ---- mileage -----------------------------------------------------------------------------------------------

TWSStawkiPrzebiegu::TWSStawkiPrzebiegu(TBaseDBTree* tree, const std::string& name)
    : TWSList(tree, name, StawkiDesc()) {}
TStawkaPrzebiegu* TWSStawkiPrzebiegu::Stawka(const TGUID& id) const { return Typed<TStawkaPrzebiegu>(*this, id); }

TWSSamochodyOsobowe::TWSSamochodyOsobowe(TBaseDBTree* tree, const std::string& name)
    : TWSList(tree, name, SamochodyDesc()) {}
TSamochodOsobowy* TWSSamochodyOsobowe::Samochod(const TGUID& id) const { return Typed<TSamochodOsobowy>(*this, id); }

TWSPojazdPrzebiegi::TWSPojazdPrzebiegi(TBaseDBTree* tree, const std::string& name)
    : TWSList(tree, name, PrzebiegiDesc()) {}
TPojazdPrzebiegi* TWSPojazdPrzebiegi::Przebieg(const TGUID& id) const { return Typed<TPojazdPrzebiegi>(*this, id); }

TWSTexts::TWSTexts(TBaseDBTree* tree, const std::string& name) : TWSList(tree, name, TextsDesc()) {}
OXNTextNode* TWSTexts::Text(const TGUID& id) const { return Typed<OXNTextNode>(*this, id); }

void TWSTexts::DoAddNew(const OXNClass*, TNode*) {
  // No node is made here: EditText with an empty text ID creates the new text. Without a parent
  // nothing opens.
  if (TNode* parent = NewNodeParent()) ListWindows().EditText(*Tree(), parent->ID(), TGUID(), true);
}

void TWSTexts::DoEdit(const TGUID* nodeID, const OXNClass*) {
  // Only IDs of text nodes in the open list are edited.
  if (!nodeID || !Text(*nodeID)) return;
  TNode* parent = NewNodeParent();
  if (parent) ListWindows().EditText(*Tree(), parent->ID(), *nodeID, true);
}

// ---- the classes by name -------------------------------------------------------------------------------------

std::span<const TWorkSpaceClass* const> ListSpaceClasses() {
  // The array size 20 matches the number of listed classes. FindListSpaceClass searches them in
  // this order.
  static const std::array<const TWorkSpaceClass*, 20> kClasses = {
      &TWSRoot::StaticSpaceClass(),           &TWSKlienci::StaticSpaceClass(),
      &TWSKlient::StaticSpaceClass(),         &TWSUSy::StaticSpaceClass(),
      &TWSZUSy::StaticSpaceClass(),           &TWSFirmy::StaticSpaceClass(),
      &TWSProdukty::StaticSpaceClass(),       &TWSFakturyKontrahenci::StaticSpaceClass(),
      &TWSPracownicy::StaticSpaceClass(),     &TWSUdzialowcy::StaticSpaceClass(),
      &TWSUdzialowcy2::StaticSpaceClass(),    &TWSUdzialowiec::StaticSpaceClass(),
      &TWSTasks::StaticSpaceClass(),          &TWSTasksSummary::StaticSpaceClass(),
      &TWSStawkiPrzebiegu::StaticSpaceClass(), &TWSSamochodyOsobowe::StaticSpaceClass(),
      &TWSPojazdPrzebiegi::StaticSpaceClass(), &TWSFormsWlasciciel::StaticSpaceClass(),
      &TWSOtherForms::StaticSpaceClass(),     &TWSTexts::StaticSpaceClass(),
  };
  return kClasses;
}

std::vector<std::string> ListEditorClasses() {
  // Rows are listed explicitly, so a new list's editor class appears here only if its row is
  // added.
  const TListSpaceDesc* rows[] = {&KlienciDesc(),     &USyDesc(),        &ZUSyDesc(),        &FirmyDesc(),
                                  &ProduktyDesc(),    &KontrahenciDesc(), &PracownicyDesc(), &UdzialowcyDesc(),
                                  &Udzialowcy2Desc(), &TasksDesc(),      &TasksSummaryDesc(), &TextsDesc(),
                                  &StawkiDesc(),      &SamochodyDesc(),  &PrzebiegiDesc()};
  std::vector<std::string> classes;
  for (const TListSpaceDesc* row : rows)
    if (*row->EditorClass && std::find(classes.begin(), classes.end(), row->EditorClass) == classes.end())
      classes.emplace_back(row->EditorClass);
  return classes;
}

const TWorkSpaceClass* FindListSpaceClass(std::string_view className) {
  for (const TWorkSpaceClass* cls : ListSpaceClasses())
    if (className == cls->Name) return cls;
  // An unknown name gives null.
  return nullptr;
}

}  // namespace kv
