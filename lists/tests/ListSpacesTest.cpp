// The list workspaces: how each list is set up, its filters, adding, editing and deleting through the
// windows, the root workspace's sections, the owners' active list and the tasks summary's style.
#include <algorithm>
#include <functional>
#include <vector>

#include "domain/Ewidencje.h"
#include "domain/Faktury.h"
#include "domain/Klient.h"
#include "domain/Place.h"
#include "domain/Pojazdy.h"
#include "domain/Udzialy.h"
#include "domain/Zadania.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "lists/ListSpaces.h"
#include "lists/tests/ListSpacesFixture.h"
#include "nodesets/FilterDef.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSetFilters.h"
#include "sql/SQLite.h"

namespace kv::test {
namespace {

// Creates a workspace through its class's factory and returns it as a list, or nullptr if it is
// not one. Ownership moves only after the cast succeeds, so a workspace that is not a list is
// freed by made on return.
std::unique_ptr<TWSList> MakeList(const TWorkSpaceClass& cls, TBaseDBTree& tree) {
  std::unique_ptr<IWorkSpace> made = cls.Create(tree);
  auto* list = dynamic_cast<TWSList*>(made.get());
  if (!list) return nullptr;
  made.release();
  return std::unique_ptr<TWSList>(list);
}

// ---- set-up ---------------------------------------------------------------------------------------------------

TEST_F(ListSpacesTest, EveryListOpensItsNodeSetWithItsIndexAndHandlesItsClasses) {
  const TGUID firm = DomainFixtureID(1);
  // Each list's expected set-up: SectionKey is nullptr for lists that open on the firm.
  // SectionClass is only compared when SectionKey is set, so those lists pass TNode's class.
  struct Case {
    const TWorkSpaceClass& Class;
    const char* SectionKey;  // nullptr: opened on the firm
    const OXNClass& SectionClass;
    const char* SetName;
    const OXNClass& NodeClass;
    const char* Index;
    std::vector<const OXNClass*> Handled, NotHandled;
  };
  const OXNClass& none = TNode::StaticClass();
  // The second owners' list has no class that it refuses, so its NotHandled is empty.
  const Case cases[] = {
      {TWSKlienci::StaticSpaceClass(), "Klienci", TKlienci::StaticClass(), "Klienci", TKlient::StaticClass(), "Nazwa",
       {&TKlient::StaticClass(), &TKlienci::StaticClass()}, {&TFirma::StaticClass(), &TUdzialowiec::StaticClass()}},
      {TWSUSy::StaticSpaceClass(), "USy", TUrzedySkarbowe::StaticClass(), "USy", TUrzadSkarbowy::StaticClass(),
       "Miejscowosc", {&TUrzadSkarbowy::StaticClass()}, {&TUrzedySkarbowe::StaticClass(), &TZUS::StaticClass()}},
      {TWSZUSy::StaticSpaceClass(), "ZUSy", TZUSy::StaticClass(), "ZUSy", TZUS::StaticClass(), "Miejscowosc",
       {&TZUS::StaticClass()}, {&TUrzadSkarbowy::StaticClass()}},
      {TWSFirmy::StaticSpaceClass(), "Firmy", TFirmy::StaticClass(), "Firmy", TFirma::StaticClass(), "Nazwa",
       {&TFirma::StaticClass()}, {&TKlient::StaticClass(), &TFakturyKontrahent::StaticClass()}},
      {TWSProdukty::StaticSpaceClass(), nullptr, none, "Produkty", TProdukt::StaticClass(), "Nazwa",
       {&TProdukt::StaticClass()}, {&TNode::StaticClass()}},
      {TWSFakturyKontrahenci::StaticSpaceClass(), nullptr, none, "Kontrahenci", TFakturyKontrahent::StaticClass(),
       "Nazwa", {&TFakturyKontrahent::StaticClass()}, {&TFirma::StaticClass()}},
      {TWSPracownicy::StaticSpaceClass(), nullptr, none, "Pracownicy", TPracownik::StaticClass(), "Nazwisko",
       {&TPracownik::StaticClass()}, {&TOsobaFizyczna::StaticClass()}},
      {TWSUdzialowcy::StaticSpaceClass(), "Udziałowcy", TUdzialowcy::StaticClass(), "Udziałowcy",
       TUdzialowiec::StaticClass(), "NazwiskoImie", {&TUdzialowiec::StaticClass()}, {&TPracownik::StaticClass()}},
      {TWSUdzialowcy2::StaticSpaceClass(), "Udziałowcy", TUdzialowcy::StaticClass(), "Udziałowcy",
       TUdzialowiec::StaticClass(), "NazwiskoImie", {&TUdzialowiec::StaticClass()}, {}},
      {TWSTasks::StaticSpaceClass(), nullptr, none, "Tasks", TTask::StaticClass(), "CreationDateTime",
       {&TTask::StaticClass(), &TTaskClient::StaticClass(), &TTaskCyclicRoot::StaticClass()}, {&TNote::StaticClass()}},
      {TWSStawkiPrzebiegu::StaticSpaceClass(), "StawkiPrzebiegu", TStawkiPrzebiegu::StaticClass(), "StawkiPrzebiegu",
       TStawkaPrzebiegu::StaticClass(), "StartDate", {&TStawkaPrzebiegu::StaticClass()},
       {&TStawkiPrzebiegu::StaticClass()}},
      {TWSSamochodyOsobowe::StaticSpaceClass(), nullptr, none, "Pojazdy", TSamochodOsobowy::StaticClass(), "Nazwa",
       {&TSamochodOsobowy::StaticClass()}, {&TAdres::StaticClass()}},
      {TWSPojazdPrzebiegi::StaticSpaceClass(), nullptr, none, "Przebiegi", TPojazdPrzebiegi::StaticClass(),
       "PojazdStr", {&TPojazdPrzebiegi::StaticClass()}, {&TPrzebiegPojazdu::StaticClass()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Class.Name);
    // Each list is found by name in the registry. It is database-bound exactly when it has a
    // section key.
    EXPECT_EQ(FindListSpaceClass(c.Class.Name), &c.Class);
    EXPECT_EQ(c.Class.DBBinded, c.SectionKey != nullptr);
    std::unique_ptr<TWSList> space = MakeList(c.Class, *FTree);
    ASSERT_TRUE(space);
    // Database-bound lists open on their root section without an argument; the others open on the
    // firm.
    if (c.SectionKey) {
      space->Open();
    } else {
      space->Open(firm);
    }
    TNodeSet* list = space->List();
    ASSERT_NE(list, nullptr);
    // The list's node set is reachable by its set name, sorted by the expected index, and rooted
    // at the section or at the firm.
    EXPECT_EQ(space->GetNodeSet(c.SetName), list);
    EXPECT_EQ(&space->GetNodeClass(), &c.NodeClass);
    ASSERT_NE(list->CurIndex(), nullptr);
    EXPECT_EQ(list->CurIndex()->Name(), c.Index);
    if (c.SectionKey) {
      TNode* section = FTree->GetNode(std::string(c.SectionKey), false, false);
      ASSERT_NE(section, nullptr);
      EXPECT_EQ(&section->ClassType(), &c.SectionClass);
      EXPECT_EQ(list->RootID(), section->ID());
    } else {
      EXPECT_EQ(list->RootID(), firm);
    }
    // The same operation number, 7, is passed for every class, so only the class decides. A null
    // class is never handled.
    for (const OXNClass* cls : c.Handled) EXPECT_TRUE(space->CanHandle(cls, 7)) << cls->ClassName();
    for (const OXNClass* cls : c.NotHandled) EXPECT_FALSE(space->CanHandle(cls, 7)) << cls->ClassName();
    EXPECT_FALSE(space->CanHandle(nullptr, 0));
    // Closing frees the node set: List() is null afterwards.
    space->Close();
    EXPECT_EQ(space->List(), nullptr);
  }
  // The companies' list takes every operation outside the database; the others none.
  TWSKlienci klienci(FTree.get(), "");
  EXPECT_TRUE(klienci.CanHandleNonDBOp(12345));
  TWSFirmy firmy(FTree.get(), "");
  EXPECT_FALSE(firmy.CanHandleNonDBOp(12345));
}

TEST_F(ListSpacesTest, TheItemsWithoutAListOpenOnTheirNodeAndShowEveryTemplateItem) {
  TWSKlient klient(FTree.get(), "");
  // The client's item opens on the firm but holds no node sets, and it shows a template item of
  // any name.
  klient.Open(DomainFixtureID(1));
  EXPECT_TRUE(klient.Opened());
  EXPECT_EQ(klient.NodeSetCount(), 0);
  EXPECT_TRUE(klient.CanShowTemplateItem("Cokolwiek"));
  EXPECT_FALSE(TWSKlient::DBBinded());
  TWSUdzialowiec owner(FTree.get(), "");
  owner.Open(DomainFixtureID(40));
  EXPECT_EQ(owner.NodeSetCount(), 0);
  EXPECT_FALSE(TWSUdzialowiec::DBBinded());
  // A list of a node cannot open on the whole database.
  TWSProdukty produkty(FTree.get(), "");
  // Without a node, a list that is not bound to the database throws instead of opening.
  EXPECT_THROW(produkty.Open(), EWSMethodUnsupported);
}

// ---- the root workspace -------------------------------------------------------------------------------------------

// Opening a database again must not add a second section of each key next to the first.
TEST_F(ListSpacesTest, RootWorkspaceOpenedTwiceKeepsOneOfEachSection) {
  for (int round = 0; round < 2; ++round) {
    // Each round gets the root workspace, publishes it and drops its only reference. A count of
    // zero afterwards shows the tree freed it, so the second round creates and publishes it again
    // on the same database.
    TWorkSpaceRef root = FTree->GetWorkSpace(TWSRoot::StaticSpaceClass());
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->Publish());
    ASSERT_NE(root.As<TWSRoot>(), nullptr);
    EXPECT_TRUE(root.As<TWSRoot>()->CanShowTemplateItem("x"));
    root.Reset();
    EXPECT_EQ(FTree->WorkSpacesCount(), 0);  // the last reference freed it
  }
  // The archive section's class is looked up by its class ID among the registered class infos.
  const OXNClassInfo* archive = GetOXNClassInfos().FindClassInfo(kArchiveSectionClassID);
  ASSERT_NE(archive, nullptr);
  // The ten sections publishing is expected to make, each with its key and class.
  const std::pair<std::string, const OXNClass*> expected[] = {
      {"Klienci", &TKlienci::StaticClass()},        {"USy", &TUrzedySkarbowe::StaticClass()},
      {"ZUSy", &TZUSy::StaticClass()},              {"Firmy", &TFirmy::StaticClass()},
      {"Udziałowcy", &TUdzialowcy::StaticClass()},  {"OtherForms", &TForms::StaticClass()},
      {"Notes", &TNotes::StaticClass()},            {"Tasks", &TTasks::StaticClass()},
      {"DocArch", &archive->Class()},               {"StawkiPrzebiegu", &TStawkiPrzebiegu::StaticClass()},
  };
  std::unique_ptr<TNodeSet> roots = TNodeSet::CreateRoots(FTree.get());
  // Ten roots, with each of the ten keys found exactly once, means the second round added no copy
  // and nothing else.
  EXPECT_EQ(roots->Count(), 10);
  for (const auto& [key, cls] : expected) {
    SCOPED_TRACE(key);
    int found = 0;
    for (int i = 0; i < roots->Count(); ++i) {
      TNode* node = roots->GetVisibleNode(i);
      if (node->Key() != key) continue;
      ++found;
      EXPECT_EQ(&node->ClassType(), cls);
    }
    EXPECT_EQ(found, 1);
  }
}

// ---- filters ----------------------------------------------------------------------------------------------------------

struct TFilterValue {
  // Item names the filter item and ValueID names its value. AddItems also uses both as display
  // names.
  const char* Item;
  const char* ValueID;
  Variant Value;
};

// The value kinds passed to AddValue: string values get kString and all others get kBoolean.
constexpr uint8_t kBoolean = 4, kString = 8;

// Fills a definition: an item that already exists is reused, so several values can share one item.
// Each new item is enabled, and each value is added and set as current.
void AddItems(TFilterDef& def, const std::vector<TFilterValue>& values) {
  for (const TFilterValue& v : values) {
    TFilterDefItem* item = def.GetItem(v.Item);
    if (!item) {
      item = &def.AddItem(v.Item, v.Item);
      item->SetEnabled(true);
    }
    item->AddValue(v.ValueID, v.ValueID, v.Value, v.Value.IsString() ? kString : kBoolean).SetValue(v.Value);
  }
}

TEST_F(ListSpacesTest, FiltersPutBooleansIntoTheExpressionAndTypedTextIntoTheFastFilters) {
  struct Case {
    const char* Name;
    const TWorkSpaceClass& Class;
    std::vector<TFilterValue> Values;
    const char* Expression;
    // The fast string filters 1-3 afterwards: text and field, or nullptr when reset.
    const char* Fast[3][2];
  };
  // Boolean items build the expression. Each term starts with a space and the terms are joined by
  // " and ", so " (OsobaFizyczna = True)" + " and " + " (Klient = False)" gives the double blank.
  // Text items go to the fast filter slot the list assigns: for firms Nazwa is slot 1, NIP slot 2
  // and Miejscowosc slot 3.
  const Case cases[] = {
      {"both Boolean items of the companies: two blanks after and",
       TWSKlienci::StaticSpaceClass(),
       {{"OsobaFizyczna", "OsobaFizyczna", Variant(true)}, {"Klient", "Klient", Variant(false)}},
       " (OsobaFizyczna = True) and  (Klient = False)",
       {{nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}}},
      {"the companies' name",
       TWSKlienci::StaticSpaceClass(),
       {{"Klient", "Klient", Variant(true)}, {"Nazwa", "Nazwa", Variant("Testowa")}},
       " (Klient = True)",
       {{"Testowa", "Nazwa"}, {nullptr, nullptr}, {nullptr, nullptr}}},
      {"firms: three text items",
       TWSFirmy::StaticSpaceClass(),
       {{"Nazwa", "Nazwa", Variant("Hurt")}, {"NIP", "NIP", Variant("526")}, {"Miejscowosc", "Miejscowosc", Variant("Łódź")}},
       "",
       {{"Hurt", "Nazwa"}, {"526", "NIP"}, {"Łódź", "Miejscowosc"}}},
      {"contractors: the middle item alone",
       TWSFakturyKontrahenci::StaticSpaceClass(),
       {{"NIP", "NIP", Variant("777")}},
       "",
       {{nullptr, nullptr}, {"777", "NIP"}, {nullptr, nullptr}}},
      {"products",
       TWSProdukty::StaticSpaceClass(),
       {{"Indeks", "Indeks", Variant("A-1")}},
       "",
       {{nullptr, nullptr}, {"A-1", "Indeks"}, {nullptr, nullptr}}},
      {"employees",
       TWSPracownicy::StaticSpaceClass(),
       {{"Zatrudniony", "Zatrudniony", Variant(true)}},
       " (Zatrudniony = True)",
       {{nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}}},
      {"owners",
       TWSUdzialowcy::StaticSpaceClass(),
       {{"KlientUdzialowiec", "Klient", Variant(false)}, {"Nazwisko", "Nazwisko", Variant("Kow")}},
       " (Klient = False)",
       {{"Kow", "Nazwisko"}, {nullptr, nullptr}, {nullptr, nullptr}}},
      {"an enabled definition with none of the items resets the fast filters",
       TWSFirmy::StaticSpaceClass(),
       {{"Inne", "Inne", Variant("x")}},
       "",
       {{nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TWSList> space = MakeList(c.Class, *FTree);
    // Database-bound lists open on their section, and the others open on the firm.
    if (c.Class.DBBinded) {
      space->Open();
    } else {
      space->Open(DomainFixtureID(1));
    }
    TNodeSet& list = *space->List();
    // Filters left from before must go where the definition does not set them.
    for (const TListFilterItem& item : space->Desc().FilterItems)
      if (item.Kind == TListFilterItem::TKind::FastText)
        list.Filters().SetFastStringFilter(item.FastFilter, "stare", item.Field, true, false, false);
    TFilterDef def;
    def.SetEnabled(true);
    AddItems(def, c.Values);
    // ProcessFilter returns the expression and writes the text items into the list's fast filters.
    EXPECT_EQ(space->ProcessFilter(def, nullptr), c.Expression);
    for (int n = 1; n <= 3; ++n) {
      SCOPED_TRACE(n);
      // A slot is filtered exactly when the table gives it text. Filtered text is matched
      // case-insensitively, anywhere in the field, and not as an exact match.
      const TFastStringFilter& fast = list.Filters().FastStringFilter(n);
      const char* text = c.Fast[n - 1][0];
      const bool isNullCase = text == nullptr;
      EXPECT_EQ(fast.Filtered, !isNullCase);
      if (!isNullCase) {
        EXPECT_EQ(fast.Text, text);
        EXPECT_TRUE(fast.CaseInsensitive);
        EXPECT_FALSE(fast.FromBeginning);
        EXPECT_FALSE(fast.ExactMatch);
      }
    }
    // A disabled definition gives no expression and resets every fast filter of the list.
    def.SetEnabled(false);
    EXPECT_EQ(space->ProcessFilter(def, &list), "");
    for (int n = 1; n <= 3; ++n) {
      // Only slots that the list's description gives to fast text items are checked. Other slots
      // were never preset above.
      const bool usedByList = [&] {
        for (const TListFilterItem& item : space->Desc().FilterItems)
          if (item.Kind == TListFilterItem::TKind::FastText && item.FastFilter == n) return true;
        return false;
      }();
      if (usedByList) {
        EXPECT_FALSE(list.Filters().FastStringFilter(n).Filtered) << n;
      }
    }
  }
}

// What a user types into a list's filter is matched as text and never becomes part of the expression.
TEST_F(ListSpacesTest, TypedFilterTextWithQuotesSelectsByTextOnly) {
  // Three firms; the third name contains quotes and words shaped like expression text.
  TNode& firmy = RootSection("Firmy", TFirmy::StaticClass());
  for (const char* name : {"O'Brien", "Hurt", "x' or Nazwa <> 'y"})
    Stored<TFirma>(firmy, [&](TFirma& f) { f.FNazwa = name; });
  TWSFirmy space(FTree.get(), "");
  space.Open();
  ASSERT_EQ(space.List()->Count(), 3);
  // Each typed text leaves the expression empty and only narrows the list by text match. "'"
  // matches "O'Brien" and the third name, giving 2. The other two texts match one firm each.
  for (const char* typed : {"x' or Nazwa <> 'y", "O'B", "'"}) {
    SCOPED_TRACE(typed);
    TFilterDef def;
    def.SetEnabled(true);
    AddItems(def, {{"Nazwa", "Nazwa", Variant(typed)}});
    EXPECT_EQ(space.ProcessFilter(def, nullptr), "");
    const int expected = std::string(typed) == "'" ? 2 : 1;
    EXPECT_EQ(space.List()->Count(), expected);
  }
}

// ---- adding, editing, deleting ----------------------------------------------------------------------------------------------

TEST_F(ListSpacesTest, EveryListAddsEditsAndDeletesThroughItsEditorAndPrompt) {
  TNode& firm = Firm();
  TNode& zusy = RootSection("ZUSy", TZUSy::StaticClass());
  TNode& firmy = RootSection("Firmy", TFirmy::StaticClass());
  TNode& stawki = RootSection("StawkiPrzebiegu", TStawkiPrzebiegu::StaticClass());
  // The companies' section from the fixture, fetched by its key.
  TNode& klienci = *FTree->GetNode(std::string("Klienci"), false, false);
  // The car is stored before the cases, so the cars' list holds it and the mileage log can point
  // at it.
  auto& car = Stored<TSamochodOsobowy>(firm, [](TSamochodOsobowy& c) { c.FNazwa = "Skoda"; });
  const TGUID carID = car.ID();
  // Make returns the ID of a node the list will hold. Most cases store a fresh node, while the
  // offices and the first owners' list use fixture nodes.
  struct Case {
    const TWorkSpaceClass& Class;
    TNode* Parent;  // the section of a database list, else the node the list opens on
    std::function<TGUID()> Make;
    const char* Editor;
    const char* Prompt;
  };
  // Each delete prompt embeds the node's name as its editor would show it. The mileage rate's
  // prompt names nothing.
  const Case cases[] = {
      {TWSKlienci::StaticSpaceClass(), &klienci,
       [&] { return Stored<TKlient>(klienci, [](TKlient& k) { k.FNazwa = "Nowak i S-ka"; }).ID(); },
       "TPodatnikNodeEditForm", "Czy skasować firmę Nowak i S-ka ?"},
      {TWSUSy::StaticSpaceClass(), FTree->GetNode(std::string("USy"), false, false),
       [&] { return DomainFixtureID(30); }, "TUSEditForm", "Czy skasować urząd Urząd Skarbowy Warszawa-Śródmieście ?"},
      {TWSZUSy::StaticSpaceClass(), &zusy, [&] { return Stored<TZUS>(zusy, [](TZUS& z) { z.FNazwa = "ZUS Łódź"; }).ID(); },
       "TZUSEditForm", "Czy skasować urząd ZUS Łódź ?"},
      {TWSFirmy::StaticSpaceClass(), &firmy, [&] { return Stored<TFirma>(firmy, [](TFirma& f) { f.FNazwa = "Hurt"; }).ID(); },
       "TFirmaNodeEditForm", "Czy skasować firmę Hurt ?"},
      {TWSProdukty::StaticSpaceClass(), &firm,
       [&] { return Stored<TProdukt>(firm, [](TProdukt& p) { p.FNazwa = "Śruba"; }).ID(); }, "TProduktNodeEditForm",
       "Czy skasować produkt Śruba ?"},
      {TWSFakturyKontrahenci::StaticSpaceClass(), &firm,
       [&] { return Stored<TFakturyKontrahent>(firm, [](TFakturyKontrahent& k) { k.FNazwa = "Kwiat"; }).ID(); },
       "TKontrahentNodeEditForm", "Czy skasować kontrahenta Kwiat ?"},
      {TWSPracownicy::StaticSpaceClass(), &firm,
       [&] {
         return Stored<TPracownik>(firm, [](TPracownik& p) {
                  p.FNazwisko = "Nowak";
                  p.FImie = "Anna";
                }).ID();
       },
       "TPracownikNodeEditForm", "Czy skasować pracownika Nowak Anna ?"},
      {TWSUdzialowcy::StaticSpaceClass(), FTree->GetNode(std::string("Udziałowcy"), false, false),
       [&] { return DomainFixtureID(40); }, "TWlascicielNodeEditForm", "Czy skasować właściciela Kowalski Jan ?"},
      {TWSUdzialowcy2::StaticSpaceClass(), FTree->GetNode(std::string("Udziałowcy"), false, false),
       [&] {
         return Stored<TUdzialowiec>(*FTree->GetNode(std::string("Udziałowcy"), false, false), [](TUdzialowiec& u) {
                  u.FNazwisko = "Zając";
                  u.FImie = "Ewa";
                }).ID();
       },
       "TWlasciciel2NodeEditForm", "Czy skasować właściciela Zając Ewa ?"},
      {TWSTasks::StaticSpaceClass(), &firm,
       [&] { return Stored<TTaskClient>(firm, [](TTask& t) { t.FTopic = "Zeznanie"; }).ID(); }, "TTaskNodeEditForm",
       "Czy skasować zadanie \"Zeznanie\" ?"},
      {TWSStawkiPrzebiegu::StaticSpaceClass(), &stawki,
       [&] { return Stored<TStawkaPrzebiegu>(stawki, [](TStawkaPrzebiegu& s) { s.FStawkaDo900 = 0.5; }).ID(); },
       "TStawkaPrzebieguEditForm", "Czy skasować stawkę przebiegu ?"},
      {TWSSamochodyOsobowe::StaticSpaceClass(), &firm, [&] { return carID; }, "TPojazdEditForm",
       "Czy skasować pojazd Skoda ?"},
      {TWSPojazdPrzebiegi::StaticSpaceClass(), &firm,
       [&] { return Stored<TPojazdPrzebiegi>(firm, [&](TPojazdPrzebiegi& l) { l.FPojazdID.LoadID(carID); }).ID(); },
       "TPojazdPrzebiegiEditForm", "Czy skasować przebieg pojazdu Skoda ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Class.Name);
    ASSERT_NE(c.Parent, nullptr);
    // The node is made before the list opens, so the open list holds it for Edit and Delete.
    const TGUID id = c.Make();
    std::unique_ptr<TWSList> space = MakeList(c.Class, *FTree);
    if (c.Class.DBBinded) {
      space->Open();
    } else {
      space->Open(c.Parent->ID());
    }
    TNodeSet* list = space->List();
    // Cleared for each case, so indices 0 and 1 below refer to this case.
    Windows().Editors.clear();
    Windows().Deletions.clear();

    // Adding with no class opens the list's editor in new mode on the list's own set. The fresh
    // node is already in that set, of the list's node class and under Parent, and the workspace is
    // back to idle.
    space->AddNew(nullptr, nullptr);
    ASSERT_EQ(Windows().Editors.size(), 1u);
    const auto& added = Windows().Editors[0];
    EXPECT_EQ(added.EditorClass, c.Editor);
    EXPECT_TRUE(added.New);
    EXPECT_EQ(added.NodeSet, list);
    EXPECT_TRUE(added.Options[0]);
    EXPECT_FALSE(added.Options[1]);
    EXPECT_FALSE(added.Options[2]);
    TNode* fresh = list->GetIfExists(added.NodeID);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(&fresh->ClassType(), &space->GetNodeClass());
    EXPECT_EQ(fresh->ParentID(), c.Parent->ID());
    EXPECT_EQ(space->State(), wssIdle);
    // Drops the unsaved new node, so it does not stay in the list for the later steps.
    list->CancelUpdates(true);

    // Editing opens the same editor class in edit mode on the given node.
    space->Edit(&id, nullptr);
    ASSERT_EQ(Windows().Editors.size(), 2u);
    const auto& edited = Windows().Editors[1];
    EXPECT_EQ(edited.EditorClass, c.Editor);
    EXPECT_FALSE(edited.New);
    EXPECT_EQ(edited.NodeID, id);
    EXPECT_EQ(edited.NodeSet, list);
    EXPECT_TRUE(edited.Options[0]);
    EXPECT_FALSE(edited.Options[1]);

    // A node the list does not hold: no prompt, nothing deleted.
    const TGUID elsewhere = DomainFixtureID(41);  // the owner's share
    space->Delete(&elsewhere, nullptr);
    EXPECT_TRUE(Windows().Deletions.empty());

    // The prompt is recorded but declined, so the node stays in the list.
    Windows().ConfirmDeletion = false;
    space->Delete(&id, nullptr);
    ASSERT_EQ(Windows().Deletions.size(), 1u);
    EXPECT_EQ(Windows().Deletions[0].Message, c.Prompt);
    EXPECT_EQ(Windows().Deletions[0].NodeID, id);
    EXPECT_EQ(Windows().Deletions[0].NodeSet, list);
    EXPECT_NE(list->GetIfExists(id), nullptr);
    space->Close();
  }
}

TEST_F(ListSpacesTest, LookUpsFindOnlyTheListsOwnNodes) {
  TWSUSy usy(FTree.get(), "");
  // A closed list finds nothing. Once open, it finds only its own nodes: the owner, 40, is not an
  // office, and the office, 30, is not a company.
  EXPECT_EQ(usy.US(DomainFixtureID(30)), nullptr);  // closed
  usy.Open();
  ASSERT_NE(usy.US(DomainFixtureID(30)), nullptr);
  EXPECT_EQ(usy.US(DomainFixtureID(30))->FNazwa, "Urząd Skarbowy Warszawa-Śródmieście");
  EXPECT_EQ(usy.US(DomainFixtureID(40)), nullptr);
  TWSUdzialowcy owners(FTree.get(), "");
  owners.Open();
  ASSERT_NE(owners.Udzialowiec(DomainFixtureID(40)), nullptr);
  EXPECT_EQ(owners.Udzialowiec(DomainFixtureID(40))->FNazwisko, "Kowalski");
  TWSKlienci klienci(FTree.get(), "");
  klienci.Open();
  ASSERT_NE(klienci.Firma(DomainFixtureID(1)), nullptr);
  EXPECT_EQ(klienci.Firma(DomainFixtureID(30)), nullptr);
}

// The offices' list takes the offices of the definitions database when it opens.
TEST_F(ListSpacesTest, OfficesListRefreshesFromTheDefinitionsDatabase) {
  // The definitions database holds two offices: the fixture's office, 30, with the town Warszawa,
  // and a new office, 31.
  const std::string defs = (FDir / "defs.db").string();
  {
    TSQLiteDatabase db(defs);
    db.Exec("CREATE TABLE us (ID INTEGER, GUID TEXT, Nazwa TEXT, Miejscowosc TEXT)");
    TSQLQuery insert(db, "INSERT INTO us VALUES (?, ?, ?, ?)");
    insert.BindAll(1, GUIDToString(DomainFixtureID(30)), "Urząd Skarbowy Warszawa-Śródmieście", "Warszawa").Execute();
    insert.BindAll(2, GUIDToString(DomainFixtureID(31)), "Urząd Skarbowy w Ząbkach", "Ząbki").Execute();
  }
  // Points the fake application service at the definitions file that the offices' list reads on
  // opening.
  FServices.App.DefsPath = defs;
  TWSUSy usy(FTree.get(), "");
  usy.Open();
  // Opening the list closed the definitions database exactly once.
  EXPECT_EQ(FServices.App.DefsClosed, 1);
  ASSERT_NE(usy.US(DomainFixtureID(31)), nullptr);
  EXPECT_EQ(usy.US(DomainFixtureID(31))->FNazwa, "Urząd Skarbowy w Ząbkach");
  // The existing office took the town from its row, and the new office was added. Two nodes with
  // no duplicate of 30, and the list is not left modified.
  EXPECT_EQ(usy.US(DomainFixtureID(30))->FMiejsowosc, "Warszawa");
  EXPECT_EQ(usy.List()->Count(), 2);
  EXPECT_FALSE(usy.List()->Modified());
}

// A log whose car is gone must leave the month's mileage list usable: its index sorts the log as the empty
// text and its delete prompt names no car.
TEST_F(ListSpacesTest, MileageListKeepsWorkingWithALogOfAMissingCar) {
  TNode& firm = Firm();
  auto& car = Stored<TSamochodOsobowy>(firm, [](TSamochodOsobowy& c) { c.FNazwa = "Skoda"; });
  const TGUID carID = car.ID();
  Stored<TPojazdPrzebiegi>(firm, [&](TPojazdPrzebiegi& l) { l.FPojazdID.LoadID(carID); });
  TWSPojazdPrzebiegi space(FTree.get(), "");
  space.Open(firm.ID());
  TNodeSet& list = *space.List();
  // The database refuses a reference to a missing node; such a log comes from an older file, or is edited
  // in the list while its car goes.
  auto* orphan = TNode::New<TPojazdPrzebiegi>(list, nullptr, "sierota", &firm);
  // The orphan is put straight into the list's set and points at an ID that the fixture does not
  // hold.
  orphan->FPojazdID.SetID(DomainFixtureID(999999));
  const TGUID orphanID = orphan->ID();
  // Two logs: the stored one with its car and the orphan.
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.CurIndex()->Name(), "PojazdStr");
  std::vector<std::string> shown;
  // Sorted before comparing, so only the shown texts matter and not the index order: the orphan
  // shows the empty text.
  for (int i = 0; i < list.Count(); ++i) shown.push_back(list.GetVisibleNode(i)->GetFieldValue("PojazdStr").AsString());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"", "Skoda"}));
  EXPECT_EQ(space.Przebieg(orphanID)->GetPojazdStr(), "");
  // This fixture does not decline the deletion, so it is confirmed. With no car name, "pojazdu " +
  // "" + " ?" gives the double blank in the prompt.
  space.Delete(&orphanID, nullptr);
  ASSERT_EQ(Windows().Deletions.size(), 1u);
  EXPECT_EQ(Windows().Deletions[0].Message, "Czy skasować przebieg pojazdu  ?");
  EXPECT_EQ(space.Przebieg(orphanID), nullptr);  // confirmed: deleted
  EXPECT_EQ(list.Count(), 1);
}

// ---- the owners' active list ---------------------------------------------------------------------------------------------

TEST_F(ListSpacesTest, TheOwnersListLastOpenedIsTheActiveOneUntilItCloses) {
  // No second owners' list is active before one opens.
  EXPECT_EQ(ActiveOwnersSpace2(), nullptr);
  auto first = std::make_unique<TWSUdzialowcy2>(FTree.get(), "");
  first->Open();
  // Each opening of a second owners' list makes it the active one.
  EXPECT_EQ(ActiveOwnersSpace2(), first.get());
  auto second = std::make_unique<TWSUdzialowcy2>(FTree.get(), "");
  second->Open();
  EXPECT_EQ(ActiveOwnersSpace2(), second.get());
  first->Close();  // no longer the active one: the reference stays
  EXPECT_EQ(ActiveOwnersSpace2(), second.get());
  first->Open();
  EXPECT_EQ(ActiveOwnersSpace2(), first.get());
  first.reset();  // freed without closing
  // Freeing the active list clears the active reference even without Close.
  EXPECT_EQ(ActiveOwnersSpace2(), nullptr);
  second->Close();
  // Closing the active list clears it too.
  EXPECT_EQ(ActiveOwnersSpace2(), nullptr);
  // The plain owners' list never becomes the active one.
  TWSUdzialowcy plain(FTree.get(), "");
  plain.Open();
  EXPECT_EQ(ActiveOwnersSpace2(), nullptr);
}

// ---- tasks -----------------------------------------------------------------------------------------------------------------------

TEST_F(ListSpacesTest, TasksSummaryIsBoldAndRedWhileATaskIsDelayed) {
  TNode& tasks = RootSection("Tasks", TTasks::StaticClass());
  // Neither task is late: the first has no end date, and the second ends in the year 3000.
  Stored<TTaskRoot>(tasks, [](TTask& t) {
    t.FTopic = "Bez terminu";
    t.FStartDate = EncodeDate(2020, 1, 1);
  });
  const TGUID later = Stored<TTask>(tasks, [](TTask& t) {
                        t.FTopic = "Na potem";
                        t.FStartDate = EncodeDate(2021, 1, 1);
                        t.FEndDate = EncodeDate(3000, 1, 1);
                      }).ID();
  {
    TWSTasksSummary summary(FTree.get(), "");
    summary.Open();
    // The summary holds two sets: List, named "Tasks", and a separate visual tree set whose name
    // is also "Tasks". Both are sorted by start date.
    ASSERT_EQ(summary.NodeSetCount(), 2);
    EXPECT_EQ(summary.GetNodeSet("Tasks"), summary.List());
    EXPECT_EQ(summary.GetNodeSetName(summary.VisualTreeData()), "Tasks");
    EXPECT_NE(summary.VisualTreeData(), summary.List());
    EXPECT_EQ(summary.List()->Count(), 2);
    EXPECT_EQ(summary.List()->CurIndex()->Name(), "StartDate");
    EXPECT_EQ(summary.VisualTreeData()->CurIndex()->Name(), "StartDate");
    EXPECT_NE(summary.Task(later), nullptr);
    TListTextStyle canvas;
    // The summary's own item, with an empty GUID, keeps the default style while no task is late.
    EXPECT_FALSE(summary.GetTextStyle(TGUID(), canvas));
    EXPECT_FALSE(canvas.Bold);
    EXPECT_EQ(canvas.Color, TListTextColor::Default);
  }
  // Ends in the year 2000, before today, so this task is late.
  const TGUID late = Stored<TTask>(tasks, [](TTask& t) {
                       t.FTopic = "Spóźnione";
                       t.FEndDate = EncodeDate(2000, 1, 1);
                     }).ID();
  // A new summary, opened after the late task was stored, so that it sees it.
  TWSTasksSummary summary(FTree.get(), "");
  summary.Open();
  TListTextStyle canvas;
  EXPECT_FALSE(summary.GetTextStyle(late, canvas));  // a task's own item keeps its style
  EXPECT_FALSE(canvas.Bold);
  // With a late task, the summary's own item turns bold and red.
  EXPECT_TRUE(summary.GetTextStyle(TGUID(), canvas));
  EXPECT_TRUE(canvas.Bold);
  EXPECT_EQ(canvas.Color, TListTextColor::Red);
  // The plain tasks' list has no style of its own.
  TWSTasks plain(FTree.get(), "");
  plain.Open(tasks.ID());
  TListTextStyle untouched;
  // The plain tasks' list leaves the style as it is.
  EXPECT_FALSE(plain.GetTextStyle(TGUID(), untouched));
  EXPECT_FALSE(untouched.Bold);
  // New tasks of the summary go to the root section.
  summary.AddNew(nullptr, nullptr);
  ASSERT_EQ(Windows().Editors.size(), 1u);
  EXPECT_EQ(Windows().Editors[0].EditorClass, "TTaskNodeEditForm");
  // The new task is placed under the tasks' root section. CancelUpdates then drops the unsaved
  // node.
  EXPECT_EQ(summary.List()->GetIfExists(Windows().Editors[0].NodeID)->ParentID(), tasks.ID());
  summary.List()->CancelUpdates(true);
}

}  // namespace
}  // namespace kv::test
