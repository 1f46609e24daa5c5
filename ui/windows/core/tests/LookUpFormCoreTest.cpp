// The look-up windows' rules: the eight lists' levels, their loading over the books, the search filter, the
// choose and search-box keys and the kept size.
#include "windows/core/LookUpFormCore.h"

#include <gtest/gtest.h>

#include "domain/Klient.h"
#include "explorer/core/OXNTreeCore.h"
#include "nodesets/Indexes.h"
#include "sql/SQLStorageParams.h"
#include "windows/core/tests/EditorsCoreFixture.h"
#include "vx/VXLibSystem.h"
#include "vx/VXLibSettings.h"
#include "workspaces/WorkSpace.h"

namespace kv::test {
namespace {

using explorer::OXNTreeTemplates;
using explorer::OXNTreeTmpl;
using explorer::TAlignment;
using explorer::TStandardMenu;

// The expected shape of one look-up list: its root level (the Root fields), its single item level
// (the Item fields) and the item's columns in order.
struct TListCase {
  const char* ClassName;
  const char* Caption;
  const char* RootName;
  const char* RootText;
  const char* RootClass;
  const char* DataPath;
  int RootImage;
  const char* RootSpace;
  const char* ItemName;
  const char* ItemClass;
  const char* IndexDef;
  int ItemImage;
  const char* ItemSpace;  // "" for none
  // True for the three lists whose DataPath begins with "./". Their root level hangs under the
  // core's root node.
  bool Rooted;
  std::vector<std::pair<const char*, const char*>> Columns;  // property, caption
};

// Each list is found by its form class name and built into templates. Every level setting and
// column is then compared with the table.
TEST(LookUpListsTest, EachListDeclaresItsRootAndItemLevelWithItsColumns) {
  const TListCase cases[] = {
      {"TUSLookUpForm", "Urzędy Skarbowe", "USy_LOOKUP", "Urzędy Skarbowe", "TUrzedySkarbowe", "USy", 46, "TWSUSy", "US",
       "TUrzadSkarbowy", "Poczta", 46, "", false, {{"Nazwa", "Nazwa"}, {"Poczta", "Poczta"}, {"KodUrzedu", "Kod urzędu"}}},
      {"TFirmLookUpForm", "Kontrahenci", "Firmy_LOOKUP", "Kontrahenci", "TFirmy", "Firmy", 15, "TWSFirmy", "Firma",
       "TFirma", "Nazwa", 16, "", false,
       {{"Nazwa", "Nazwa"}, {"NIP", "NIP"}, {"Miejscowosc", "Miejscowość"}, {"Kod", "Kod"}, {"Poczta", "Poczta"},
        {"Ulica", "Ulica"}, {"Dom", "Dom"}, {"Lokal", "Lokal"}}},
      {"TZUSLookUpForm", "ZUSy", "ZUSy_LOOKUP", "ZUSy", "TZUSy", "ZUSy", 15, "TWSZUSy", "ZUS", "TZUS", "Poczta", 16, "",
       false, {{"Nazwa", "Nazwa"}, {"Poczta", "Poczta"}}},
      {"TWlascicieleLookUpForm", "Podatnicy", "Właściciele_LOOKUP", "Właściciele", "TUdzialowcy", "Udziałowcy", 14,
       "TWSUdzialowcy2", "Właściciel", "TUdzialowiec", "NazwiskoImie", 16, "TWSUdzialowiec", false,
       {{"NazwiskoImie", "Nazwisko"}, {"NIP", "NIP"}}},
      {"TPracownicyLookUpForm", "Pracownicy", "Pracownicy_LOOKUP", "Pracownicy", "TPracownicy", "./Place/Pracownicy", 46,
       "TWSPracownicy", "Pracownik", "TPracownik", "NazwiskoImie", 20, "", true,
       {{"NazwiskoImie", "Nazwisko"}, {"Imie", "Imię"}, {"NIP", "NIP"}, {"Miejscowosc", "Miejscowość"}, {"Kod", "Kod"},
        {"Poczta", "Poczta"}, {"Ulica", "Ulica"}, {"Dom", "Dom"}, {"Lokal", "Lokal"}}},
      {"TProduktyLookUpForm", "Produkty", "Produkty_LOOKUP", "Produkty", "TProdukty", "./Faktury/Produkty", 46,
       "TWSProdukty", "Produkt", "TProdukt", "Nazwa", 20, "", true,
       {{"Nazwa", "Nazwa"}, {"Indeks", "Indeks"}, {"CenaZakupu", "Cena zakupu"}, {"CenaSprzedazy", "Cena sprzedaży"},
        {"Stan", "Stan magazynowy"}, {"Jednostka", "Jednostka"}, {"StawkaVATStr", "Stawka VAT"},
        {"WartoscWCenachZakupu", "Wartość wg cen zakupu"}, {"WartoscWCenachSprzedazy", "Wartość wg cen sprzedaży"}}},
      {"TKontrahenciLookUpForm", "Kontrahenci", "Kontrahenci_LOOKUP", "Kontrahenci", "TFakturyKontrahenci",
       "./Faktury/Kontrahenci", 46, "TWSFakturyKontrahenci", "FakturyKontrahent", "TFakturyKontrahent", "Nazwa", 20, "",
       true,
       {{"Nazwa", "Nazwa"}, {"NIP", "NIP"}, {"Miejscowosc", "Miejscowość"}, {"Kod", "Kod"}, {"Poczta", "Poczta"},
        {"Ulica", "Ulica"}, {"Dom", "Dom"}, {"Lokal", "Lokal"}}},
      {"TKlienciLookUpForm", "Firmy", "Klienci_LOOKUP", "Firmy", "TKlienci", "Klienci", 15, "TWSKlienci", "Klient",
       "TKlient", "Nazwa", 46, "TWSKlient", false, {{"Nazwa", "Nazwa"}, {"Poczta", "Poczta"}, {"NIP", "NIP"}}},
  };
  // The count check makes sure no registered list goes without a row in the table.
  ASSERT_EQ(LookUpLists().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TListCase& c = cases[i];
    SCOPED_TRACE(c.ClassName);
    const TLookUpListDesc* list = FindLookUpList(c.ClassName);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list, &LookUpLists()[i]);  // the domain's registration order
    EXPECT_STREQ(list->Caption, c.Caption);
    TLookUpFormCore core;
    // A fresh GUID as root node, so the check of ParentNodeID against RootNode cannot pass by
    // chance.
    core.SetRootNode(NewGuid());
    OXNTreeTemplates templates;
    // A template left from earlier. CreateTemplates must discard it, or the count below would be
    // 2.
    templates.AddItem().SetName("left over");
    core.CreateTemplates(*list, templates);
    ASSERT_EQ(templates.Count(), 1);
    const OXNTreeTmpl& root = templates.Items(0);
    EXPECT_EQ(root.Name(), c.RootName);
    EXPECT_EQ(root.NodeText(), c.RootText);
    EXPECT_EQ(root.NodeClassName(), c.RootClass);
    EXPECT_EQ(root.DataPath(), c.DataPath);
    EXPECT_EQ(root.ImageIndex(), c.RootImage);
    EXPECT_TRUE(root.OneNode());
    EXPECT_TRUE(root.IsDBNode());
    EXPECT_FALSE(root.DiscardIfDBNodeNotFound());
    ASSERT_NE(root.WorkSpaceClass(), nullptr);
    EXPECT_EQ(root.WorkSpaceClass()->Name, std::string(c.RootSpace));
    EXPECT_TRUE(root.StandardMenus().Contains(TStandardMenu::mnuAdd));
    // Only a rooted list keeps its root template as the core's RootTmpl and takes the core's root
    // node as parent.
    EXPECT_EQ(core.RootTmpl() == &root, c.Rooted);
    EXPECT_EQ(root.ParentNodeID() == core.RootNode(), c.Rooted);
    ASSERT_EQ(root.Children().Count(), 1);
    const OXNTreeTmpl& item = root.Children().Items(0);
    EXPECT_EQ(item.Name(), c.ItemName);
    EXPECT_EQ(item.NodeClassName(), c.ItemClass);
    EXPECT_EQ(item.IndexDef(), c.IndexDef);
    EXPECT_EQ(item.ImageIndex(), c.ItemImage);
    EXPECT_FALSE(item.OneNode());
    EXPECT_EQ(item.Levels(), 1);
    EXPECT_FALSE(item.DiscardIfDBNodeNotFound());
    // A missing work-space class is compared as an empty string, to match "" in ItemSpace.
    EXPECT_EQ(item.WorkSpaceClass() ? std::string(item.WorkSpaceClass()->Name) : std::string(), c.ItemSpace);
    EXPECT_EQ(item.StandardMenus(), (explorer::TStandardMenus{TStandardMenu::mnuEdit, TStandardMenu::mnuDelete}));
    ASSERT_EQ(item.Properties().Count(), static_cast<int>(c.Columns.size()));
    for (int k = 0; k < item.Properties().Count(); ++k) {
      const explorer::OXNGridProperty& column = item.Properties().Items(k);
      EXPECT_EQ(column.Name(), c.Columns[static_cast<size_t>(k)].first);
      EXPECT_EQ(column.Caption(), c.Columns[static_cast<size_t>(k)].second);
      EXPECT_EQ(column.MinWidth(), -1);
      EXPECT_FALSE(column.CustomDraw());
      // Only the product list right-justifies its columns, and all but the first. For example,
      // "Indeks" at k=1 is right-justified while "Nazwa" at k=0 is not.
      const bool right = std::string(c.ClassName) == "TProduktyLookUpForm" && k > 0;
      EXPECT_EQ(column.Alignment(), right ? TAlignment::taRightJustify : TAlignment::taLeftJustify);
    }
  }
  EXPECT_EQ(FindLookUpList("TNieMaLookUpForm"), nullptr);
}

// Widths, grid lines, the fast boolean filter and the data inspector are set on particular lists'
// item levels beside their columns.
TEST(LookUpListsTest, TheListsSettingsBesideTheirColumns) {
  OXNTreeTemplates us, wl, firm;
  TLookUpFormCore core;
  core.CreateTemplates(*FindLookUpList("TUSLookUpForm"), us);
  const OXNTreeTmpl& office = us.Items(0).Children().Items(0);
  EXPECT_EQ(office.Properties().Items(0).Width(), 250);
  EXPECT_EQ(office.Properties().Items(2).Width(), 100);
  EXPECT_TRUE(office.ShowHorzGridLines() && office.ShowVertGridLines() && office.RowSelect());
  // The tax-office level filters on KodDostepny. In the load test below, an office stored with
  // code "-" does not show.
  EXPECT_EQ(office.FastBooleanFilterField(), "KodDostepny");
  EXPECT_TRUE(office.FastBooleanFilter());
  EXPECT_TRUE(office.DataInspectorShow() && office.DataInspectorShowAllDescribedProps());
  EXPECT_FALSE(office.DataInspectorReadOnly());
  core.CreateTemplates(*FindLookUpList("TWlascicieleLookUpForm"), wl);
  EXPECT_EQ(wl.Items(0).Children().Items(0).Properties().Items(0).Width(), 300);
  core.CreateTemplates(*FindLookUpList("TFirmLookUpForm"), firm);
  EXPECT_TRUE(firm.Items(0).Children().Items(0).IsLeaf());
  EXPECT_FALSE(firm.Items(0).Children().Items(0).DataInspectorShow());
}

// A list as the rules see it.
class TFakeList : public ILookUpList {
 public:
  // A list of FCount rows with FSelected as the selected row, where -1 means none. SelectedID maps
  // row n to DomainFixtureID(500 + n), so row 0 reads as ID 500.
  explicit TFakeList(int count, int selected = -1) : FCount(count), FSelected(selected) {}
  int Count() override { return FCount; }
  int SelectedIndex() override { return FSelected; }
  void SelectIndex(int index) override { FSelected = index; }
  TGUID SelectedID() override { return FSelected >= 0 ? DomainFixtureID(500 + static_cast<uint32_t>(FSelected)) : TGUID(); }
  int FCount, FSelected;
};

TEST(LookUpFormCoreTest, ChoosingAndTheSearchBoxKeys) {
  using A = TLookUpFormCore::TSearchKeyAction;
  using K = TLookUpFormCore::TSearchKey;
  // Per the cases: Enter on an empty list is consumed and chooses nothing. Enter on a non-empty
  // list closes, chooses, and leaves row 0 selected. Escape closes without choosing. Down focuses
  // the list, selecting row 0 only when nothing was selected, and does nothing on an empty list.
  // Insert asks for a new entry even on an empty list.
  struct TCase {
    K Key;
    int Count, Selected;
    A Action;
    int SelectedAfter;
    bool Chosen;
  } cases[] = {
      {K::Enter, 0, -1, A::Consumed, -1, false},  {K::Enter, 3, 2, A::Close, 0, true},
      {K::Enter, 3, -1, A::Close, 0, true},       {K::Escape, 3, 1, A::Close, 1, false},
      {K::Down, 3, -1, A::FocusList, 0, false},   {K::Down, 3, 2, A::FocusList, 2, false},
      {K::Down, 0, -1, A::None, -1, false},       {K::Insert, 0, -1, A::InsertNew, -1, false},
      {K::Other, 3, 1, A::None, 1, false},
  };
  for (const TCase& c : cases) {
    // The trace packs key, count and selection into one number. For example, the Down key with 3
    // rows and none selected gives key*100 + 30 - 1.
    SCOPED_TRACE(static_cast<int>(c.Key) * 100 + c.Count * 10 + c.Selected);
    TLookUpFormCore core;
    TFakeList list(c.Count, c.Selected);
    EXPECT_EQ(core.SearchKey(c.Key, list), c.Action);
    EXPECT_EQ(list.FSelected, c.SelectedAfter);
    EXPECT_EQ(core.Selected(), c.Chosen);
  }

  TLookUpFormCore core;
  TFakeList empty(0);
  // Choose fails on an empty list and leaves Selected false.
  EXPECT_FALSE(core.Choose(empty));
  EXPECT_FALSE(core.Selected());
  TFakeList list(4);
  EXPECT_TRUE(core.Choose(list));
  EXPECT_TRUE(core.Selected());
  // Choosing with no row selected selects row 0.
  EXPECT_EQ(list.FSelected, 0);
  // ReadSelectedID reads the list's selected ID and also keeps it as SelectedID.
  EXPECT_EQ(core.ReadSelectedID(list), DomainFixtureID(500));
  EXPECT_EQ(core.SelectedID(), DomainFixtureID(500));
  list.FSelected = 2;
  EXPECT_TRUE(core.Choose(list));
  EXPECT_EQ(list.FSelected, 2);  // a selected row stays
  // BecameVisible and Exit clear the chosen state, while NodeSelected sets it.
  core.BecameVisible();
  EXPECT_FALSE(core.Selected());
  core.NodeSelected();
  EXPECT_TRUE(core.Selected());
  core.Exit();
  EXPECT_FALSE(core.Selected());
  list.FSelected = -1;
  // With no row selected, the ID read is the empty GUID.
  EXPECT_EQ(core.ReadSelectedID(list), TGUID());
}

TEST(LookUpFormCoreTest, TheSizeIsKeptUnderLookupFormOnceRestored) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kv-lookup-size-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    // The data folder is redirected to the temporary folder, so the settings database is written
    // there only while this scope lasts.
    auto folder = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, dir.string() + "/");
    TSQLParamsOxnara store("cfg");
    TLookUpFormCore core;
    int w = 0, h = 0;
    EXPECT_FALSE(core.LoadSize(&store, w, h));
    // A new core counts as still restoring its form state. SaveSize writes nothing until
    // SetFormStateLoading(false).
    core.SaveSize(&store, 640, 480);  // still restoring: nothing written
    EXPECT_FALSE(core.LoadSize(&store, w, h));
    core.SetFormStateLoading(false);
    core.SaveSize(&store, 640, 480);
    // The size is stored under the keys LookupForm\Width and LookupForm\Height.
    EXPECT_EQ(store.AsInteger("LookupForm\\Width"), 640);
    EXPECT_EQ(store.AsInteger("LookupForm\\Height"), 480);
    ASSERT_TRUE(core.LoadSize(&store, w, h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // With no store, saving does nothing and loading reports false.
    core.SaveSize(nullptr, 1, 1);
    EXPECT_FALSE(core.LoadSize(nullptr, w, h));
  }
  // The settings database is freed after the override ends and before its folder is removed.
  VXLib::FreeSettingsDB();
  fs::remove_all(dir);
}

// The tax-office list over the books: three offices, one without a code.
class LookUpListLoadTest : public EditorsCoreTest {
 protected:
  // Adds three offices under the "USy" node. Together with the domain fixture's own office,
  // Warszawa-Śródmieście, the list has four offices, one of them with the code "-".
  void SetUp() override {
    EditorsCoreTest::SetUp();
    TNode* usy = FTree->GetNode("USy", false, false);
    Stored<TUrzadSkarbowy>(usy, [](TUrzadSkarbowy& o) {
      o.FNazwa = "Urząd Skarbowy w Łodzi";
      o.FKodUrzedu = "1009";
      o.FPoczta = "Łódź";
    });
    Stored<TUrzadSkarbowy>(usy, [](TUrzadSkarbowy& o) {
      o.FNazwa = "Urząd Skarbowy w Augustowie";
      o.FKodUrzedu = "2002";
      o.FPoczta = "Augustów";
    });
    Stored<TUrzadSkarbowy>(usy, [](TUrzadSkarbowy& o) {
      o.FNazwa = "Urząd bez kodu";
      o.FKodUrzedu = "-";
      o.FPoczta = "Bez";
    });
  }
};

TEST_F(LookUpListLoadTest, TheTaxOfficesListShowsTheOfficesWithACodeByPostOfficeAndTheSearchFiltersThem) {
  explorer::TOXNTreeCore tree;
  TLookUpFormCore core;
  core.CreateTemplates(*FindLookUpList("TUSLookUpForm"), tree.OXNTreeTemplate());
  tree.SetDataBase(FTree.get());
  // SetDataBase builds one root node from the single root template and focuses it.
  ASSERT_EQ(tree.Root().Children.size(), 1u);
  explorer::TOXNTreeNode& root = *tree.Root().Children[0];
  EXPECT_EQ(tree.GetText(root, 0), "Urzędy Skarbowe");
  EXPECT_EQ(tree.Focused(), &root);
  TNodeSet* offices = root.ChildrenNodeSet;
  ASSERT_NE(offices, nullptr);
  // The names the tree shows below the root, in the list's order.
  auto names = [&tree, &root] {
    tree.Expand(root);
    std::vector<std::string> result;
    for (const auto& child : root.Children) result.push_back(tree.GetText(*child, 0));
    return result;
  };
  // The offices are ordered by post office: Augustów, Łódź, then Warszawa. "Bez" would sort second
  // but is left out because its code is "-".
  EXPECT_EQ(names(), (std::vector<std::string>{"Urząd Skarbowy w Augustowie", "Urząd Skarbowy w Łodzi",
                                               "Urząd Skarbowy Warszawa-Śródmieście"}));
  // Anywhere in the post office, ignoring case (Polish letters included).
  EXPECT_TRUE(ApplyLookUpSearch(*offices, "ŁÓ"));
  EXPECT_EQ(names(), (std::vector<std::string>{"Urząd Skarbowy w Łodzi"}));
  // "aw" matches only the Warszawa office. "Augustów" has no "aw" in it.
  EXPECT_TRUE(ApplyLookUpSearch(*offices, "aw"));
  EXPECT_EQ(names(), (std::vector<std::string>{"Urząd Skarbowy Warszawa-Śródmieście"}));
  // Empty text reports false and clears the filter, so all three rows return.
  EXPECT_FALSE(ApplyLookUpSearch(*offices, ""));
  EXPECT_EQ(names().size(), 3u);
  // A list whose index does not begin with a text field is not filtered: the filter is reset.
  EXPECT_TRUE(ApplyLookUpSearch(*offices, "x"));
  EXPECT_TRUE(names().empty());
  // Without a current index, the search cannot filter. It reports false and resets the "x" filter,
  // so all three rows return.
  offices->SetCurIndex(nullptr);
  EXPECT_FALSE(ApplyLookUpSearch(*offices, "Łódź"));
  EXPECT_EQ(names().size(), 3u);
  // The database is detached before the fixture tears the tree down.
  tree.SetDataBase(nullptr);
}

}  // namespace
}  // namespace kv::test
