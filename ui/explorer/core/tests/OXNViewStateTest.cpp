// The lists' view state in the settings store ("VST\<parent template>\"), the filter borrowed from parent
// levels, a damaged stored filter, and the filters of tree levels applied through the month workspace.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/AppHost.h"
#include "core/Streams.h"
#include "engine/OXNExcept.h"
#include "explorer/core/OXNViewState.h"
#include "nodesets/FilterDef.h"
#include "nodesets/NodeSetFilters.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLibSettings.h"
#include "vx/VXLibSystem.h"
#include "workspaces/WorkSpace.h"
#include "explorer/core/tests/TreeCoreFixture.h"

namespace kv::explorer {
namespace {

namespace fs = std::filesystem;

// A settings store ("cfg") in a data folder of its own.
class TTempSettings {
 public:
  TTempSettings() {
    FPath = fs::temp_directory_path() / ("kv-viewstate-" + std::to_string(::getpid()) + "-" + std::to_string(++gCount));
    fs::remove_all(FPath);
    fs::create_directories(FPath);
    FOverride = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, FPath.string() + "/");
    Store = std::make_unique<TSQLParamsOxnara>("cfg");
  }
  ~TTempSettings() {
    Store.reset();
    VXLib::FreeSettingsDB();
    FOverride.Reset();
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  std::unique_ptr<TSQLParamsOxnara> Store;

 private:
  static inline int gCount = 0;
  fs::path FPath;
  TScopedInstall<std::string> FOverride;
};

// The filter of the documents: "Male" (amounts below a limit) and the radio group "Okres".
void DocumentFilter(TFilterDef& def) {
  TFilterDefItem& small = def.AddItem("Male", "Małe kwoty");
  small.AddValue("Granica", "Granica", Variant(int32_t{3}), 2);
  TFilterDefItem& period = def.AddItem("Okres", "Okres");
  period.SetIsRadioGroup(true);
  period.AddValue("Biezacy", "Bieżący miesiąc", Variant(true), 4);
  period.AddValue("Wszystkie", "Wszystkie", Variant(false), 4);
}

// A detail list as the view state sees it: columns "Nazwa" and "Kwota".
class TFakeList : public IOXNViewStateList {
 public:
  TFakeList() {
    Columns.Add("Nazwa", "Nazwa", 150).SetPosition(0);
    Columns.Add("Kwota", "Kwota", 80).SetPosition(1);
    DocumentFilter(Filter);
  }
  bool HasCurrentView() const override { return View; }
  const TOXNTreeNode* TreeParent() const override { return Parent; }
  const OXNTreeTmpl* ColumnsTemplate() const override { return ColumnsTmpl; }
  const OXNTreeTmpl* BorrowedFilterTemplate() const override { return Borrowed; }
  OXNColumns& ListColumns() override { return Columns; }
  TFilterDef& ListFilterDef() override { return Filter; }
  OXNViewStyles ViewStyle() const override { return Style; }
  void SetViewStyle(OXNViewStyles value) override { Style = value; }
  int GetColumnWidth(int index) const override { return Widths.at(static_cast<size_t>(index)); }
  int GetColumnPosition(int index) const override { return Positions.at(static_cast<size_t>(index)); }
  std::string GetSortedProp(bool& ascending) const override {
    ascending = Ascending;
    return SortProp;
  }
  void Sort(const std::string& fieldList, bool ascending) override {
    if (fieldList != "Nazwa" && fieldList != "Kwota") throw OXNException("OXNNodeList.Sort: field not found.");
    SortProp = fieldList;
    Ascending = ascending;
  }

  bool View = true;
  const TOXNTreeNode* Parent = nullptr;
  const OXNTreeTmpl* ColumnsTmpl = nullptr;
  const OXNTreeTmpl* Borrowed = nullptr;
  OXNColumns Columns;
  TFilterDef Filter;
  OXNViewStyles Style = OXNViewStyles::oxnvsNone;
  std::vector<int> Widths{150, 80}, Positions{0, 1};
  std::string SortProp;
  bool Ascending = true;
};

// The filter's state written out: "on" or "off", each item's flag and its values.
std::string FilterText(const TFilterDef& def) {
  std::string text = def.Enabled() ? "on" : "off";
  for (int i = 0; i < def.Count(); ++i) {
    const TFilterDefItem& item = def.GetItem(i);
    text += " " + item.ID() + (item.Enabled() ? "+" : "-");
    for (int v = 0; v < item.Count(); ++v) text += ":" + item.GetValue(v).Value().AsString();
  }
  return text;
}

// Changes the list's filter: "Male" on with limit 5, the period "Wszystkie".
void ChangeFilter(TFilterDef& def) {
  def.SetEnabled(true);
  def.GetItem(0).SetEnabled(true);
  def.GetItem(0).GetValue(0).SetValue(Variant(int32_t{5}));
  def.GetItem(1).GetValue(0).SetValue(Variant(false));
  def.GetItem(1).GetValue(1).SetValue(Variant(true));
}

class OXNViewStateTest : public test::TreeCoreFixture {
 protected:
  void TearDown() override {
    test::TreeCoreFixture::TearDown();
    Settings.reset();
  }
  TSQLParamsOxnara& Store() { return *Settings->Store; }
  std::unique_ptr<TTempSettings> Settings = std::make_unique<TTempSettings>();
};

TEST_F(OXNViewStateTest, TheStateIsStoredBelowTheParentTemplateAndReadBack) {
  OXNTreeTemplates levels;
  OXNTreeTmpl& months = levels.Add("Miesiące", "Miesiąc", "Firma/2026", nullptr, 1, 3);
  TOXNTreeNode month;
  month.Template = &months;
  TOXNTreeNode plain;  // a node without a template

  struct Case {
    const char* Name;
    const TOXNTreeNode* Parent;
    OXNViewStyles Style;
    std::string SortProp;
    bool Ascending;
    std::vector<int> Widths, Positions;
    bool ChangeFilter;
    std::map<std::string, std::string> Stored;  // path: value as text
  };
  const std::vector<Case> cases = {
      {"report sorted by Kwota descending", &month, OXNViewStyles::oxnvsReport, "Kwota", false, {120, 60}, {1, 0},
       true,
       {{"VST\\Miesiące\\DVS", "4"}, {"VST\\Miesiące\\SortProp", "Kwota"}, {"VST\\Miesiące\\SortOrder", "0"},
        {"VST\\Miesiące\\Nazwa", "120"}, {"VST\\Miesiące\\Nazwa_P", "1"}, {"VST\\Miesiące\\Kwota", "60"},
        {"VST\\Miesiące\\Kwota_P", "0"}}},
      {"grid without a sort, parent without a template", &plain, OXNViewStyles::oxnvsGrid, "", true, {90, 200},
       {0, 1}, false,
       {{"VST\\ROOT\\DVS", "5"}, {"VST\\ROOT\\SortProp", ""}, {"VST\\ROOT\\SortOrder", "1"},
        {"VST\\ROOT\\Nazwa", "90"}, {"VST\\ROOT\\Nazwa_P", "0"}, {"VST\\ROOT\\Kwota", "200"},
        {"VST\\ROOT\\Kwota_P", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeList saved;
    saved.Parent = c.Parent;
    saved.Style = c.Style;
    saved.SortProp = c.SortProp;
    saved.Ascending = c.Ascending;
    saved.Widths = c.Widths;
    saved.Positions = c.Positions;
    if (c.ChangeFilter) ChangeFilter(saved.Filter);
    SaveDetailViewState(Store(), saved);
    for (const auto& [path, value] : c.Stored) {
      const TSQLParamType type = Store().GetNodeType(path);
      const std::string text = type == sptString    ? Store().AsString(path)
                               : type == sptBoolean ? std::to_string(Store().AsBoolean(path))
                                                    : std::to_string(Store().AsInteger(path));
      EXPECT_EQ(text, value) << path;
    }
    const std::string base = ViewStateBasePath(ParentTemplateName(c.Parent));
    auto blob = Store().AsBLOB(base + "FLT");
    EXPECT_GT(blob->Size(), 0);
    EXPECT_EQ(Store().AsInteger(base + "FLTS"), blob->Size());

    TFakeList loaded;
    loaded.Parent = c.Parent;
    LoadDetailViewState(Store(), loaded, OXNViewStyles::oxnvsList);
    EXPECT_EQ(loaded.Style, c.Style);
    EXPECT_EQ(loaded.SortProp, c.SortProp);
    EXPECT_EQ(loaded.Ascending, c.Ascending);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(loaded.Columns.Items(i).Width(), c.Widths[static_cast<size_t>(i)]);
      EXPECT_EQ(loaded.Columns.Items(i).Position(), c.Positions[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(FilterText(loaded.Filter), FilterText(saved.Filter));
  }
}

TEST_F(OXNViewStateTest, DefaultsEmptyFiltersUnknownSortsAndListsWithoutAView) {
  OXNTreeTemplates levels;
  TOXNTreeNode month;
  month.Template = &levels.Add("Miesiące", "Miesiąc", "Firma/2026", nullptr, 1, 3);

  // Nothing stored: the columns keep their own, a default of none becomes tree.
  TFakeList fresh;
  fresh.Parent = &month;
  LoadDetailViewState(Store(), fresh, OXNViewStyles::oxnvsNone);
  EXPECT_EQ(fresh.Style, OXNViewStyles::oxnvsTree);
  EXPECT_EQ(fresh.Columns.Items(0).Width(), 150);
  EXPECT_EQ(fresh.Columns.Items(1).Position(), 1);
  EXPECT_EQ(FilterText(fresh.Filter), "off Male-:3 Okres-:True:False");

  // A changed filter is stored; a later save with an empty definition keeps it; a sort stored for a
  // field the list no longer has is ignored.
  TFakeList first;
  first.Parent = &month;
  first.Style = OXNViewStyles::oxnvsReport;
  ChangeFilter(first.Filter);
  SaveDetailViewState(Store(), first);
  TFakeList second;
  second.Parent = &month;
  second.Style = OXNViewStyles::oxnvsReport;
  second.Filter.Clear();
  second.SortProp = "Usunięte";
  SaveDetailViewState(Store(), second);
  TFakeList loaded;
  loaded.Parent = &month;
  LoadDetailViewState(Store(), loaded, OXNViewStyles::oxnvsNone);
  EXPECT_EQ(FilterText(loaded.Filter), "on Male+:5 Okres-:False:True");
  EXPECT_EQ(loaded.SortProp, "");

  // Without a current view, or without columns, nothing is written or read.
  TFakeList hidden;
  hidden.Parent = &month;
  hidden.View = false;
  hidden.Style = OXNViewStyles::oxnvsIcon;
  SaveDetailViewState(Store(), hidden);
  LoadDetailViewState(Store(), hidden, OXNViewStyles::oxnvsList);
  EXPECT_EQ(hidden.Style, OXNViewStyles::oxnvsIcon);
  EXPECT_EQ(Store().AsInteger("VST\\Miesiące\\DVS"), 4);
  TFakeList noColumns;
  noColumns.Parent = &month;
  noColumns.Columns.Clear();
  LoadDetailViewState(Store(), noColumns, OXNViewStyles::oxnvsList);
  EXPECT_EQ(noColumns.Style, OXNViewStyles::oxnvsNone);
}

// A stored filter that cannot be read is ignored and dropped: the list shows its entries and the next run
// does not read it again.
TEST_F(OXNViewStateTest, ADamagedStoredFilterIsIgnoredAndDropped) {
  TFilterDef good;
  DocumentFilter(good);
  ChangeFilter(good);
  TMemoryStream goodStream;
  good.Save(goodStream);
  const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(goodStream.Memory()),
                                   static_cast<const uint8_t*>(goodStream.Memory()) + goodStream.Size());

  struct Case {
    const char* Name;
    std::vector<uint8_t> Blob;  // empty: a text in place of the blob
    int64_t Size;
  };
  const std::vector<Case> cases = {
      {"garbage", {0xFF, 0x13, 0x00, 0x7E, 0x42, 0x42, 0x42}, 7},
      {"cut short", std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)),
       static_cast<int64_t>(bytes.size())},
      {"a text in place of the blob", {}, 12},
  };
  const std::string base = "VST\\Miesiące\\";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Blob.empty()) {
      Store().SetString(base + "FLT", "uszkodzony");
    } else {
      TMemoryStream stream;
      stream.WriteBuffer(c.Blob.data(), c.Blob.size());
      stream.SetPosition(0);
      Store().SetBLOB(base + "FLT", stream);
    }
    Store().SetInteger(base + "FLTS", c.Size);

    TFilterDef def;
    DocumentFilter(def);
    EXPECT_FALSE(LoadStoredFilter(Store(), base, def));
    EXPECT_EQ(FilterText(def), "off Male-:3 Okres-:True:False");
    EXPECT_FALSE(Store().Exists(base + "FLT"));
    EXPECT_FALSE(Store().Exists(base + "FLTS"));
  }

  // A readable one loads and stays.
  goodStream.SetPosition(0);
  Store().SetBLOB(base + "FLT", goodStream);
  Store().SetInteger(base + "FLTS", goodStream.Size());
  TFilterDef def;
  DocumentFilter(def);
  EXPECT_TRUE(LoadStoredFilter(Store(), base, def));
  EXPECT_EQ(FilterText(def), "on Male+:5 Okres-:False:True");
  EXPECT_TRUE(Store().Exists(base + "FLT"));
}

TEST_F(OXNViewStateTest, ListsBorrowTheFilterOfTheNearestLevelAboveThatHasOne) {
  // Firma (filter) > Rok (borrows) > Miesiąc (no filter; first child Dokumenty has one) > Dokumenty (borrows)
  OXNTreeTemplates levels;
  OXNTreeTmpl& firma = levels.Add("Firma", "Firma", "Firma", nullptr, 0, 1);
  firma.FilterDef().AddItem("F", "Firma");
  OXNTreeTmpl& rok = firma.Add("Rok", "Rok", "./2026", nullptr, 0, 1);
  rok.SetUseParentsFilterDef(true);
  OXNTreeTmpl& miesiac = rok.Add("Miesiąc", "Miesiąc", "./", nullptr, 1, 1);
  OXNTreeTmpl& dokumenty = miesiac.Add("Dokumenty", "Dokumenty", "./", nullptr, 1, 1);
  dokumenty.FilterDef().AddItem("D", "Dokumenty");
  OXNTreeTmpl& pozycje = dokumenty.Add("Pozycje", "Pozycje", "./", nullptr, 1, 1);
  pozycje.SetUseParentsFilterDef(true);
  OXNTreeTmpl& uwagi = miesiac.Add("Uwagi", "Uwagi", "./", nullptr, 1, 1);
  uwagi.SetUseParentsFilterDef(true);
  OXNTreeTmpl& luzne = levels.Add("Luźne", "Luźne", "Luzne", nullptr, 1, 1);
  luzne.SetUseParentsFilterDef(true);

  struct Case {
    const OXNTreeTmpl* Level;
    std::string Items;     // the IDs of the list's items
    const char* Borrowed;  // the level borrowed from, "" for none
  };
  const std::vector<Case> cases = {
      {&firma, "F", ""},            // its own
      {&miesiac, "", ""},           // its own, empty
      {&rok, "F", "Firma"},         // the parent's
      {&pozycje, "D", "Dokumenty"}, // the parent's
      {&uwagi, "D", "Miesiąc"},     // the parent has none: its first child level's
      {&dokumenty, "D", ""},
      {&luzne, "", ""},             // a top level: nothing to borrow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Level->Name());
    TFilterDef def;
    def.AddItem("stare", "stare");
    const OXNTreeTmpl* borrowed = LoadFilterDef(*c.Level, nullptr, def);
    std::string items;
    for (int i = 0; i < def.Count(); ++i) items += def.GetItem(i).ID();
    EXPECT_EQ(items, c.Items);
    EXPECT_EQ(borrowed ? borrowed->Name() : "", c.Borrowed);
  }

  // A borrowed filter is stored below the level it comes from.
  TFakeList list;
  list.Borrowed = &firma;
  EXPECT_EQ(FilterBasePath("VST\\Rok\\", &rok, list.Borrowed, nullptr), "VST\\Firma\\");
  EXPECT_EQ(FilterBasePath("VST\\Rok\\", &rok, nullptr, nullptr), "VST\\Rok\\");
}

// The workspace of a month: the filter "Male" keeps the documents below its limit, the filter section
// "Dokumenty", and a definition completed with the item "Z".
class TFilterMonthSpace : public TWorkSpace {
  KV_WORKSPACE_CLASS(TFilterMonthSpace, false)

 public:
  TFilterMonthSpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name, true) {}
  std::string ProcessFilter(TFilterDef& filterDef, TNodeSet*) override {
    if (!filterDef.IsFiltered()) return {};
    TFilterDefItem* small = filterDef.GetItem("Male");
    if (small == nullptr || !small->Enabled()) return {};
    return "Kwota < " + small->GetValue(0).Value().AsString();
  }
  void GetFilterDef(TFilterDef& filterDef) override { filterDef.AddItem("Z", "Z"); }
  std::string GetFilterSection() override { return "Sekcje\\Dokumenty"; }

 protected:
  void DoOpen(const TGUID&) override {}
};

TEST_F(OXNViewStateTest, FiltersBecomeTheChildrenSetsContentFilterThroughTheWorkspace) {
  MonthLevels(Core.OXNTreeTemplate());
  OXNTreeTmpl& months = Core.OXNTreeTemplate().Items(0);
  months.SetWorkSpaceClass(&TFilterMonthSpace::StaticSpaceClass());
  OXNTreeTmpl& docs = months.Children().Items(0);
  DocumentFilter(docs.FilterDef());
  Core.SetDataBase(Tree());
  TOXNTreeNode& january = Child(Core.Root(), "Styczeń");
  Core.Expand(january);
  ASSERT_EQ(january.Children.size(), 10u);

  // The list's definition completed by the workspace; its filter stored below the workspace's section.
  TFilterDef def;
  EXPECT_EQ(LoadFilterDef(docs, &january, def), nullptr);
  EXPECT_EQ(def.Count(), 2);
  docs.SetWorkSpaceFilterDef(true);
  LoadFilterDef(docs, &january, def);
  EXPECT_EQ(def.Count(), 3);
  EXPECT_EQ(FilterBasePath("VST\\Miesiące\\", &docs, nullptr, &january), "VST\\Miesiące\\");
  docs.SetWorkSpaceFilterDefSection(true);
  EXPECT_EQ(FilterBasePath("VST\\Miesiące\\", &docs, nullptr, &january), "Sekcje\\Dokumenty\\");
  TFakeList list;  // its state below its parent's level, its filter below the section
  list.Parent = &january;
  list.ColumnsTmpl = &docs;
  SaveDetailViewState(Store(), list);
  EXPECT_TRUE(Store().Exists("VST\\Miesiące\\DVS"));
  EXPECT_TRUE(Store().Exists("Sekcje\\Dokumenty\\FLT"));
  EXPECT_FALSE(Store().Exists("VST\\Miesiące\\FLT"));

  // Applying: the tree's level follows the set's new content filter; an empty expression removes it.
  ChangeFilter(def);
  TWorkSpace* space = FilterWorkSpace(january, false);
  ASSERT_NE(space, nullptr);
  EXPECT_TRUE(ApplyFilterDef(def, space, january.ChildrenNodeSet));
  EXPECT_EQ(january.ChildrenNodeSet->Filters().ContentFilter(), "Kwota < 5");
  EXPECT_EQ(january.Children.size(), 5u);
  def.SetEnabled(false);
  EXPECT_FALSE(ApplyFilterDef(def, space, january.ChildrenNodeSet));
  EXPECT_EQ(january.ChildrenNodeSet->Filters().ContentFilter(), "");
  EXPECT_EQ(january.Children.size(), 10u);

  // A level's filter: the first child level's definition with the filter stored below the level's name.
  ChangeFilter(def);
  def.GetItem("Male")->GetValue(0).SetValue(Variant(int32_t{2}));
  TMemoryStream stream;
  def.Save(stream);
  stream.SetPosition(0);
  Store().SetBLOB("VST\\Miesiące\\FLT", stream);
  Store().SetInteger("VST\\Miesiące\\FLTS", stream.Size());
  LoadLevelFilter(Store(), january);
  EXPECT_EQ(january.ChildrenNodeSet->Filters().ContentFilter(), "Kwota < 2");
  EXPECT_EQ(january.Children.size(), 2u);

  // A damaged one leaves the level unfiltered and is gone from the store.
  const uint8_t garbage[] = {0xFF, 0xEE, 0x01};
  TMemoryStream bad;
  bad.WriteBuffer(garbage, sizeof garbage);
  bad.SetPosition(0);
  Store().SetBLOB("VST\\Miesiące\\FLT", bad);
  LoadLevelFilter(Store(), january);
  EXPECT_EQ(january.ChildrenNodeSet->Filters().ContentFilter(), "");
  EXPECT_EQ(january.Children.size(), 10u);
  EXPECT_FALSE(Store().Exists("VST\\Miesiące\\FLT"));
}

// The level filter of a month, stored by an earlier run, filters the month's documents as they load; not
// under the detail list's tree parent, and not in list mode.
TEST_F(OXNViewStateTest, TreeLevelsLoadFilteredByTheirStoredFilter) {
  MonthLevels(Core.OXNTreeTemplate());
  OXNTreeTmpl& months = Core.OXNTreeTemplate().Items(0);
  months.SetWorkSpaceClass(&TFilterMonthSpace::StaticSpaceClass());
  DocumentFilter(months.Children().Items(0).FilterDef());
  TFilterDef stored;
  DocumentFilter(stored);
  ChangeFilter(stored);  // below 5
  TMemoryStream stream;
  stored.Save(stream);
  stream.SetPosition(0);
  Store().SetBLOB("VST\\Miesiące\\FLT", stream);
  Store().SetInteger("VST\\Miesiące\\FLTS", stream.Size());

  const TOXNTreeNode* detailParent = nullptr;
  InstallLevelFilters(Core, Store(), [&] { return detailParent; });
  Core.SetDataBase(Tree());
  TOXNTreeNode& january = Child(Core.Root(), "Styczeń");
  Log.Lines.clear();
  Core.Expand(january);
  EXPECT_EQ(january.Children.size(), 5u);
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"insert Styczeń 0..4"}));  // loaded once, filtered

  // A new document above the limit stays out; one below it comes in.
  AddDocument(test::FixtureID(5), "m10", 9);
  AddDocument(test::FixtureID(5), "m11", 1);
  EXPECT_EQ(january.Children.size(), 6u);

  TOXNTreeCore other;
  other.SetOXNTreeTemplate(Core.OXNTreeTemplate());
  InstallLevelFilters(other, Store(), [&] { return detailParent; });
  other.SetDataBase(Tree());
  detailParent = &Child(other.Root(), "Styczeń");
  other.Expand(*other.Root().Children[0]);
  EXPECT_EQ(other.Root().Children[0]->Children.size(), 12u);
  other.SetDataBase(nullptr);
}

}  // namespace
}  // namespace kv::explorer
