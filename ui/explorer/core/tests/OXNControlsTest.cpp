// The view templates: adding levels and columns, the property rules, look-ups by name, levels and parents,
// the fixed menu-ID answers with their errors, the detail-tool lists and copying a level.
#include "explorer/core/OXNControls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/Zadania.h"
#include "engine/Engine.h"
#include "engine/Node.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "nodesets/FilterDef.h"

namespace kv::explorer {
namespace {

using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Add turns its levels argument into three kinds of level: -1 gives a fixed caption (one node, not
// a database node, stored levels 0), 0 gives the single node at the data path (one node, database
// node, stored levels 0), and a positive count is stored as given with OneNode false. For example,
// 3 gives Levels 3, OneNode false and IsDBNode true.
TEST(OXNTreeTemplates, AddTurnsLevelsIntoFixedCaptionSingleNodeOrList) {
  struct Case {
    int levels;
    bool oneNode;
    int storedLevels;
    bool isDBNode;
  } cases[] = {
      {-1, true, 0, false},  // a fixed caption
      {0, true, 0, true},    // the node at the data path
      {1, false, 1, true},   // its children
      {3, false, 3, true},   // three node levels below the parent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    OXNTreeTemplates templates;
    // The arguments are, in order: name, node text, data path, node class, levels, image index,
    // index definition and the discard-if-not-found flag; the display name is not passed, and the
    // checks below expect it to equal the name.
    OXNTreeTmpl& level = templates.Add("Task", "Zadania", "./Tasks", &TTask::StaticClass(), c.levels, 100,
                                       "StartDate", true);
    EXPECT_EQ(level.OneNode(), c.oneNode);
    EXPECT_EQ(level.Levels(), c.storedLevels);
    EXPECT_EQ(level.IsDBNode(), c.isDBNode);
    EXPECT_EQ(level.Name(), "Task");
    EXPECT_EQ(level.DisplayName(), "Task");
    EXPECT_EQ(level.NodeText(), "Zadania");
    EXPECT_EQ(level.DataPath(), "./Tasks");
    // The class name is read from the class object passed to Add, so passing nullptr leaves it
    // empty, as the last check of this test shows.
    EXPECT_EQ(level.NodeClassName(), "TTask");
    EXPECT_EQ(level.ImageIndex(), 100);
    EXPECT_EQ(level.IndexDef(), "StartDate");
    EXPECT_TRUE(level.DiscardIfDBNodeNotFound());
  }
  OXNTreeTemplates templates;
  EXPECT_EQ(templates.Add("Caption", "Tekst", {}, nullptr, -1, 0).NodeClassName(), "");
}

// AddItem applies the declared defaults and not Add's levels rule: Levels is 1 while OneNode stays
// true, a pairing that Add with levels 1 never produces.
TEST(OXNTreeTmpl, StartsWithTheDeclaredDefaults) {
  OXNTreeTemplates templates;
  const OXNTreeTmpl& t = templates.AddItem();
  EXPECT_TRUE(t.OneNode());
  EXPECT_FALSE(t.IsDBNode());
  EXPECT_EQ(t.Levels(), 1);
  EXPECT_TRUE(t.ParentNodeID().IsEmpty());
  EXPECT_EQ(t.NodeHeight(), -1);
  EXPECT_FALSE(t.FocusedSelectionColor().IsSet());
  EXPECT_EQ(t.GridLineColor().Value, -16777216);
  EXPECT_EQ(t.DefaultViewStyle(), OXNViewStyles::oxnvsNone);
  EXPECT_TRUE(t.ReadOnly());
  EXPECT_TRUE(t.ShowInList());
  EXPECT_TRUE(t.UseDefaultColumns());
  EXPECT_EQ(t.OneColumnWidth(), -1);
  EXPECT_EQ(t.OneColumnAlignment(), TAlignment::taLeftJustify);
  EXPECT_TRUE(t.StandardMenus().Empty());
  // The eight standard menu captions have their own default texts, and each one is compared with
  // its expected text in the loop below.
  const std::pair<std::string, std::string> captions[] = {
      {t.StandardMenuAddCaption(), "Dodaj"},
      {t.StandardMenuDeleteCaption(), "Usuń"},
      {t.StandardMenuEditCaption(), "Edytuj"},
      {t.StandardMenuOpenCaption(), "Otwórz"},
      {t.StandardMenuPropertiesCaption(), "Właściwości"},
      {t.StandardMenuPrintCaption(), "Drukuj"},
      {t.StandardMenuPrintPreviewCaption(), "Podgląd wydruku"},
      {t.StandardMenuSelectCaption(), "Wybierz"},
  };
  for (const auto& [caption, expected] : captions) EXPECT_EQ(caption, expected);
  EXPECT_EQ(t.AllowedDropEffects(), 2);
  EXPECT_EQ(t.DefaultDropEffect(), 2);
  EXPECT_TRUE(t.DataInspectorReadOnly());
  EXPECT_TRUE(t.WorkSpaceUseParent());
  EXPECT_EQ(t.WorkSpaceClass(), nullptr);
  EXPECT_TRUE(t.FastStringFilterFromBeginning());
  EXPECT_FALSE(t.FastStringFilterCaseInsensitive());
  EXPECT_EQ(t.FilterDef().Count(), 0);
  EXPECT_EQ(t.Children().Count(), 0);
  EXPECT_EQ(t.Properties().Count(), 0);
}

// The two print flags are derived from whether a report class name is set, and each depends only
// on its own name: setting the children report leaves PrintNode false.
TEST(OXNTreeTmpl, PrintsWhenAReportClassIsNamed) {
  OXNTreeTemplates templates;
  OXNTreeTmpl& t = templates.AddItem();
  EXPECT_FALSE(t.PrintChildren());
  EXPECT_FALSE(t.PrintNode());
  t.SetPrintChildrenClass("TListReport");
  EXPECT_TRUE(t.PrintChildren());
  EXPECT_FALSE(t.PrintNode());
  t.SetPrintNodeClass("TNodeReport");
  EXPECT_TRUE(t.PrintNode());
}

// Add takes the property name as the caption when the caption is empty, and raises any width below
// 1 to 1. For example, widths 0, -1 and -40 all become 1, while a width of 1 is kept as it is.
TEST(OXNGridProperties, AddCaptionsByThePropertyAndKeepsWidthsPositive) {
  struct Case {
    std::string caption;
    int width;
    std::string expectedCaption;
    int expectedWidth;
  } cases[] = {
      {"", 300, "Description", 300}, {"Opis", 300, "Opis", 300}, {"Opis", 0, "Opis", 1},
      {"Opis", -1, "Opis", 1},       {"Opis", -40, "Opis", 1},   {"Opis", 1, "Opis", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption + " " + std::to_string(c.width));
    OXNGridProperties properties;
    OXNGridProperty& p = properties.Add("Description", c.caption, c.width, TAlignment::taRightJustify, true, 50,
                                        "Nazwa");
    EXPECT_EQ(p.Name(), "Description");
    EXPECT_EQ(p.Caption(), c.expectedCaption);
    EXPECT_EQ(p.Width(), c.expectedWidth);
    EXPECT_EQ(p.Alignment(), TAlignment::taRightJustify);
    EXPECT_TRUE(p.CustomDraw());
    EXPECT_EQ(p.MinWidth(), 50);
    EXPECT_EQ(p.LookUpProperty(), "Nazwa");
  }
  // A property that is constructed directly keeps -1 as its width, so only setting the width goes
  // through the clamp: SetWidth(0) gives 1.
  OXNGridProperty fresh;
  EXPECT_EQ(fresh.Width(), -1);
  EXPECT_EQ(fresh.MinWidth(), -1);
  EXPECT_EQ(fresh.Precision(), 2);
  fresh.SetWidth(0);
  EXPECT_EQ(fresh.Width(), 1);
}

// Assign replaces the target's items, so "Stara" is gone and only one item is left. Name, caption,
// width, the look-up flag and property, AutoSize, alignment and ReadOnly are copied, while the
// other fields come back at their constructed defaults.
TEST(OXNGridProperties, AssignCopiesTheShownPartsOnly) {
  OXNGridProperties source;
  OXNGridProperty& s = source.Add("Kwota", "Kwota brutto", 80, TAlignment::taRightJustify, true, 40, "Nazwa",
                                  reinterpret_cast<TNodeSet*>(0x10));  // never dereferenced
  s.SetIsLookUp(true);
  s.SetAutoSize(true);
  s.SetReadOnly(true);
  s.SetPrecision(4);
  OXNGridProperties copy;
  copy.Add("Stara", "", 10);
  copy.Assign(source);
  ASSERT_EQ(copy.Count(), 1);
  const OXNGridProperty& c = copy.Items(0);
  EXPECT_EQ(c.Name(), "Kwota");
  EXPECT_EQ(c.Caption(), "Kwota brutto");
  EXPECT_EQ(c.Width(), 80);
  EXPECT_TRUE(c.IsLookUp());
  EXPECT_EQ(c.LookUpProperty(), "Nazwa");
  EXPECT_TRUE(c.AutoSize());
  EXPECT_EQ(c.Alignment(), TAlignment::taRightJustify);
  EXPECT_TRUE(c.ReadOnly());
  // Not copied.
  EXPECT_EQ(c.MinWidth(), -1);
  EXPECT_FALSE(c.CustomDraw());
  EXPECT_EQ(c.Precision(), 2);
  // The node-set pointer is one of the fields left out of the copy, so the copy has nullptr even
  // though the source held a value.
  EXPECT_EQ(c.LookUpNodeSet(), nullptr);
}

// All look-ups by name compare the exact string: a different case, a trailing space or an empty
// name finds nothing. A miss gives nullptr from GetProp or GetColumn and -1 from the index
// look-ups.
TEST(OXNProperties, FindByTheExactName) {
  OXNTreeTemplates templates;
  templates.Add("Notes", {}, {}, nullptr, 0, 0);
  OXNTreeTmpl& form = templates.Add("Form", {}, {}, nullptr, 1, 0);
  form.Properties().Add("Description", "Opis", 300);
  form.Properties().Add("Year", "Rok", 60);
  OXNColumns columns;
  // An empty caption makes the column show its name, so column 0 reads "Title".
  columns.Add("Title", "", 300);
  // The column points at the level's "Year" property and not at a copy of it. Its position stays
  // at -1 until a view sets one.
  columns.Add("State", "Stan", 100, TAlignment::taCenter, &form.Properties().Items(1));
  struct Case {
    std::string name;
    bool found;
  } cases[] = {{"Form", true}, {"form", false}, {"FORM", false}, {"Form ", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(templates.GetProp(c.name), c.found ? &form : nullptr);
  }
  EXPECT_EQ(form.Properties().GetProp("Year"), &form.Properties().Items(1));
  EXPECT_EQ(form.Properties().GetProp("year"), nullptr);
  EXPECT_EQ(form.Properties().GetPropIndex("Year"), 1);
  EXPECT_EQ(form.Properties().GetPropIndex("YEAR"), -1);
  EXPECT_EQ(columns.GetColumn("State"), &columns.GetColumn(1));
  EXPECT_EQ(columns.GetColumn("state"), nullptr);
  EXPECT_EQ(columns.GetColumnIndex("Title"), 0);
  EXPECT_EQ(columns.GetColumnIndex("Topic"), -1);
  EXPECT_EQ(columns.GetColumn(0).Caption(), "Title");
  EXPECT_EQ(columns.GetColumn(1).GridProperty(), &form.Properties().Items(1));
  EXPECT_EQ(columns.GetColumn(1).Alignment(), TAlignment::taCenter);
  EXPECT_EQ(columns.GetColumn(1).Position(), -1);
  // A column index past the end throws with the message of OXNProperties.Items, so columns are
  // held in a collection that is checked by the same code.
  EXPECT_THAT([&] { columns.GetColumn(2); },
              ThrowsMessage<OXNException>(HasSubstr("OXNProperties.Items: index out of range.")));
}

// Level counts the steps up to the top collection: 0 for top, 1 for child and 2 for grandchild.
// ParentLevel is the level that owns the collection, which is nullptr for the top collection and
// the owning level for a Children collection.
TEST(OXNTreeTmpl, CountsItsLevelFromTheTop) {
  OXNTreeTemplates templates;
  OXNTreeTmpl& top = templates.Add("Tasks", {}, {}, nullptr, 0, 0);
  OXNTreeTmpl& child = top.Add("Task", {}, {}, nullptr, 1, 0);
  OXNTreeTmpl& grandchild = child.Add("Note", {}, {}, nullptr, 1, 0);
  const struct {
    const OXNTreeTmpl* level;
    int expected;
    const OXNTreeTmpl* parent;
  } cases[] = {{&top, 0, nullptr}, {&child, 1, &top}, {&grandchild, 2, &child}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level->Name());
    EXPECT_EQ(c.level->Level(), c.expected);
    EXPECT_EQ(c.level->ParentLevel(), c.parent);
  }
  EXPECT_EQ(templates.ParentLevel(), nullptr);
  EXPECT_EQ(top.Children().ParentLevel(), &top);
  EXPECT_EQ(&templates.Items(0), &top);
  EXPECT_EQ(&top.Children().Items(0), &child);
}

// DBClass looks the stored class name up in the registry, so an engine scope must exist. A caption
// level without a class gives nullptr, and a name that is not registered throws.
TEST(OXNTreeTmpl, FindsItsClassInTheRegistry) {
  TEngineScope engine;
  OXNTreeTemplates templates;
  OXNTreeTmpl& level = templates.Add("Node", {}, {}, &TNode::StaticClass(), 1, 0);
  ASSERT_NE(level.DBClass(), nullptr);
  EXPECT_EQ(level.DBClass()->ClassName(), "TNode");
  EXPECT_EQ(templates.Add("Caption", {}, {}, nullptr, -1, 0).DBClass(), nullptr);
  // The class pointer given to Add is not kept: after the rename, the look-up follows the new name
  // and fails.
  level.SetNodeClassName("TNieznana");
  EXPECT_THROW(level.DBClass(), OXNException);
}

// GetMenuItem searches the early menu, then the main menu, then the late menu, and returns the
// first match. The items are added out of that order, so the result depends on the search order
// and not on insertion: 2001 is in the early and main menus and the early one wins, 2002 is in the
// main and late menus and the main one wins, 2005 is only in the late menu, and 2009 is in none,
// giving nullptr.
TEST(OXNTreeTmpl, GetMenuItemLooksInEarlyThenMenuThenLate) {
  OXNTreeTemplates templates;
  OXNTreeTmpl& t = templates.AddItem();
  OXNMenuItem& lateOnly = t.LateMenu().Add("Późny", 2005, 0, true, false, false);
  OXNMenuItem& inMenu = t.Menu().Add("Środkowy", 2002, 0, true, false, false);
  t.LateMenu().Add("Późny drugi", 2002, 0, true, false, false);
  OXNMenuItem& early = t.EarlyMenu().Add("Wczesny", 2001, 0, true, false, false);
  t.Menu().Add("Środkowy drugi", 2001, 0, true, false, false);
  EXPECT_EQ(t.GetMenuItem(2001), &early);
  EXPECT_EQ(t.GetMenuItem(2002), &inMenu);
  EXPECT_EQ(t.GetMenuItem(2005), &lateOnly);
  EXPECT_EQ(t.GetMenuItem(2009), nullptr);
  EXPECT_EQ(t.Menu().GetMenuByID(2001)->Caption(), "Środkowy drugi");
  // GetMenu works by position inside one menu, so with two items index 2 throws.
  EXPECT_EQ(&t.Menu().GetMenu(0), &inMenu);
  EXPECT_THAT([&] { t.Menu().GetMenu(2); },
              ThrowsMessage<OXNException>(HasSubstr("OXNMenuItems.GetMenu: index out of range.")));
}

// The six Add arguments set the caption, ID, image index, ShowInList, ChildrenOperation and
// HandledByParent; ShowInTree and ShowInEmptyArea start true, and the separators, Default and
// ShowIfTrue start false or empty.
TEST(OXNMenuItems, AddSetsItsArgumentsAndLeavesTheRestAtDefaults) {
  OXNMenuItems menu;
  OXNMenuItem& item = menu.Add("Kopiuj", 2003, 108, false, true, true);
  EXPECT_EQ(item.Caption(), "Kopiuj");
  EXPECT_EQ(item.MenuID(), 2003);
  EXPECT_EQ(item.ImageIndex(), 108);
  EXPECT_FALSE(item.ShowInList());
  EXPECT_TRUE(item.ChildrenOperation());
  EXPECT_TRUE(item.HandledByParent());
  EXPECT_TRUE(item.ShowInTree());
  EXPECT_TRUE(item.ShowInEmptyArea());
  EXPECT_FALSE(item.SeparatorBefore());
  EXPECT_FALSE(item.SeparatorAfter());
  EXPECT_FALSE(item.Default());
  EXPECT_EQ(item.ShowIfTrue(), "");
}

// The eight standard IDs have fixed answers even with no item: only kMenuAdd is children related
// and only kMenuDelete is handled by the parent. Every other ID takes its answer from the item
// that GetMenuItem finds in any of the three menus, as kMenuSelect does here through its late-menu
// item.
TEST(OXNTreeTmpl, AnswersTheStandardMenuIDsAndAsksItsItemsForTheOthers) {
  OXNTreeTemplates templates;
  OXNTreeTmpl& t = templates.AddItem();
  t.EarlyMenu().Add("Kreator", 2001, 0, true, true, false);
  t.Menu().Add("Kopiuj", 2003, 0, true, false, true);
  t.LateMenu().Add("Wybierz", kMenuSelect, 0, true, true, true);
  struct Case {
    int id;
    bool childrenRelated;
    bool handledByParent;
  } cases[] = {
      // The fixed answers hold with no item of the ID.
      {kMenuOpen, false, false},
      {kMenuClose, false, false},
      {kMenuProperties, false, false},
      {kMenuDelete, false, true},
      {kMenuAdd, true, false},
      {kMenuEdit, false, false},
      {kMenuPrint, false, false},
      {kMenuPrintPreview, false, false},
      // The others come from the level's items.
      {2001, true, false},
      {2003, false, true},
      {kMenuSelect, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(t.IsChildrenRelatedMenuItem(c.id), c.childrenRelated);
    EXPECT_EQ(t.HandledByParent(c.id), c.handledByParent);
  }
  // An ID no menu of the level holds and without a fixed answer.
  for (int id : {kMenuExplore, kMenuCollapse, kMenuExpand, 0, 2002}) {
    SCOPED_TRACE(id);
    EXPECT_THAT([&] { t.IsChildrenRelatedMenuItem(id); },
                ThrowsMessage<OXNException>(StrEq("OXNTreeTmpl.IsChildrenRelatedMenuItem: menu item not found.")));
    EXPECT_THAT([&] { t.HandledByParent(id); },
                ThrowsMessage<OXNException>(StrEq("OXNTreeTmpl.HandledByParent: menu item not found.")));
  }
}

// Each of the three detail-tool lists keeps its entries in the order they were added, and each
// getter throws on an index outside 0 to count-1, including a negative one.
TEST(OXNTreeTmpl, KeepsTheDetailToolbarEntriesInOrder) {
  OXNTreeTemplates templates;
  OXNTreeTmpl& t = templates.AddItem();
  t.AddDetailToolSortField("Nazwa", "Według nazwy");
  t.AddDetailToolSortField("NIP", "Według NIP");
  t.AddDetailToolReport("TListaKlientow", "Lista klientów", 7);
  t.AddDetailToolsTool("TEksport", "Eksport", 9);
  EXPECT_EQ(t.DetailToolSortFieldsCount(), 2);
  EXPECT_EQ(t.DetailToolReportsCount(), 1);
  EXPECT_EQ(t.DetailToolsToolsCount(), 1);
  EXPECT_EQ(t.GetDetailToolSortField(1), (OXNDetailViewToolbarSortField{"NIP", "Według NIP"}));
  EXPECT_EQ(t.GetDetailToolReport(0), (OXNDetailViewToolbarReport{"TListaKlientow", "Lista klientów", 7}));
  EXPECT_EQ(t.GetDetailToolsTool(0), (OXNDetailViewToolbarTool{"TEksport", "Eksport", 9}));
  EXPECT_THAT([&] { t.GetDetailToolSortField(2); },
              ThrowsMessage<OXNException>(HasSubstr("OXNTreeTmpl.GetDetailToolSortField: index out of range.")));
  EXPECT_THROW(t.GetDetailToolReport(-1), OXNException);
  EXPECT_THROW(t.GetDetailToolsTool(1), OXNException);
}

// Assign clears the target and deep-copies each level with everything it owns: font, standard
// menus, drop list, properties, menu items, filter, detail tools and child levels. It also points
// Collection and each child's ParentLevel at the new owners.
TEST(OXNTreeTmpl, AssignCopiesTheLevelWithEverythingItOwns) {
  OXNTreeTemplates source;
  OXNTreeTmpl& s = source.Add("Tasks", "Zadania", "Tasks", &TTask::StaticClass(), 0, 100, "StartDate");
  s.SetFont(TFont{"Tahoma", 9, true, false, TColor{0x0000FF}});
  s.SetStandardMenus({TStandardMenu::mnuAdd, TStandardMenu::mnuPrint});
  s.DropTemplatesList().push_back("Task");
  s.Properties().Add("Topic", "Temat", 300);
  s.Menu().Add("Kopiuj", 2003, 108, true, false, true);
  s.FilterDef().AddItem("Opis", "Opis zadania");
  s.AddDetailToolSortField("Topic", "Według tematu");
  s.Add("Task", {}, {}, &TTask::StaticClass(), 1, 100).Properties().Add("State", "Stan", 100);

  OXNTreeTemplates target;
  target.Add("Stary", {}, {}, nullptr, -1, 0);
  target.Assign(source);
  ASSERT_EQ(target.Count(), 1);
  OXNTreeTmpl& t = target.Items(0);
  EXPECT_EQ(t.Collection(), &target);
  EXPECT_EQ(t.Name(), "Tasks");
  EXPECT_EQ(t.NodeText(), "Zadania");
  EXPECT_EQ(t.NodeClassName(), "TTask");
  EXPECT_EQ(t.Levels(), 0);
  EXPECT_EQ(t.Font(), s.Font());
  EXPECT_EQ(t.StandardMenus(), s.StandardMenus());
  EXPECT_EQ(t.DropTemplates(), std::vector<std::string>{"Task"});
  ASSERT_EQ(t.Properties().Count(), 1);
  EXPECT_EQ(t.Properties().Items(0).Caption(), "Temat");
  ASSERT_NE(t.GetMenuItem(2003), nullptr);
  // The menu items are new objects, so changes to the source items do not reach the copy.
  EXPECT_NE(t.GetMenuItem(2003), s.GetMenuItem(2003));
  ASSERT_NE(t.FilterDef().GetItem("Opis"), nullptr);
  EXPECT_EQ(t.GetDetailToolSortField(0).MenuString, "Według tematu");
  ASSERT_EQ(t.Children().Count(), 1);
  OXNTreeTmpl& child = t.Children().Items(0);
  // The copied child's parent is the copy and not the source level, so Level is computed as 1
  // within the target.
  EXPECT_EQ(child.ParentLevel(), &t);
  EXPECT_EQ(child.Level(), 1);
  EXPECT_EQ(child.Properties().Items(0).Name(), "State");
  // The copy is independent of its source.
  s.Children().Items(0).SetName("Zmieniony");
  EXPECT_EQ(child.Name(), "Task");

  OXNTreeTemplates other;
  OXNTreeTmpl& o = other.AddItem();
  // SetChildren copies the collection as it is now, so the copied child carries the name
  // "Zmieniony" given above, and its parent becomes o.
  o.SetChildren(s.Children());
  EXPECT_EQ(o.Children().Items(0).Name(), "Zmieniony");
  EXPECT_EQ(o.Children().Items(0).ParentLevel(), &o);
}

}  // namespace
}  // namespace kv::explorer
