// The main window's tree of taxpayers and declarations, as templates.
#include <gtest/gtest.h>

#include "app/core/PITTree.h"
#include "domain/KV3DBClasses.h"
#include "engine/Engine.h"
#include "explorer/core/OXNControls.h"
#include "explorer/core/OXNViewBuilders.h"
#include "lists/FormSpaces.h"
#include "lists/ListSpaces.h"
#include "nodesets/FilterDef.h"

namespace kv::test {
namespace {

using namespace explorer;

TEST(PITTreeTest, TheTreeHoldsTheTaxpayersWithTheirDeclarationsAndTheOtherDeclarations) {
  // The engine scope lives for the whole test, and the domain classes are registered before
  // CreatePITTree fills the template list through the view builder.
  TEngineScope engine;
  RegisterDBTypes(nullptr);
  OXNTreeTemplates templates;
  TOXNViewBuilder builder(templates);
  CreatePITTree(builder);

  // ASSERT rather than EXPECT on the counts, because the Items calls that follow would index past
  // the end if a template were missing.
  ASSERT_EQ(templates.Count(), 1);
  const OXNTreeTmpl& root = templates.Items(0);
  EXPECT_EQ(root.Name(), "Zeznania");
  EXPECT_EQ(root.NodeText(), "Zeznania roczne PIT");
  EXPECT_FALSE(root.IsDBNode());
  EXPECT_EQ(root.ImageIndex(), 14);
  // The children keep a fixed order: index 0 is the taxpayers' list and index 1 is the other
  // declarations.
  ASSERT_EQ(root.Children().Count(), 2);

  const OXNTreeTmpl& owners = root.Children().Items(0);
  EXPECT_EQ(owners.Name(), "Wlasciciele");
  EXPECT_EQ(owners.NodeText(), "Podatnicy");
  EXPECT_EQ(owners.DataPath(), "Udziałowcy");
  EXPECT_EQ(owners.NodeClassName(), "TUdzialowcy");
  EXPECT_TRUE(owners.DropAllowed());
  EXPECT_TRUE(owners.StandardMenus().Contains(TStandardMenu::mnuAdd));
  EXPECT_EQ(owners.StandardMenuAddCaption(), "Nowy podatnik");
  // Workspace classes are compared by the address of their static space class, so only that very
  // class object matches.
  EXPECT_EQ(owners.WorkSpaceClass(), &TWSUdzialowcy2::StaticSpaceClass());
  EXPECT_TRUE(owners.FilterByWorkspace());

  ASSERT_EQ(owners.Children().Count(), 1);
  const OXNTreeTmpl& owner = owners.Children().Items(0);
  EXPECT_EQ(owner.Name(), "Wlasciciel");
  EXPECT_EQ(owner.NodeClassName(), "TUdzialowiec");
  // Taxpayer rows are indexed by NazwiskoImie, while the quick text filter and the single filter
  // entry both use the Nazwisko field.
  EXPECT_EQ(owner.IndexDef(), "NazwiskoImie");
  EXPECT_EQ(owner.ImageIndex(), 47);
  ASSERT_EQ(owner.Properties().Count(), 2);
  EXPECT_EQ(owner.Properties().Items(0).Caption(), "Nazwisko");
  EXPECT_EQ(owner.Properties().Items(0).Width(), 250);
  EXPECT_EQ(owner.Properties().Items(1).Caption(), "Kontakt");
  EXPECT_EQ(owner.StandardMenuAddCaption(), "Nowy PIT dla tego podatnika bezpośrednio (bez kreatora)");
  EXPECT_EQ(owner.StandardMenuEditCaption(), "Edytuj dane podatnika");
  EXPECT_EQ(owner.StandardMenuDeleteCaption(), "Usuń podatnika");
  // The wizard entry is looked up by its menu id, and ASSERT_NE stops the test before a null
  // pointer would be dereferenced.
  const OXNMenuItem* wizard = owner.GetMenuItem(kMenuNewPITWizard);
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(wizard->Caption(), "Nowy PIT dla tego podatnika z użyciem kreatora");
  EXPECT_TRUE(owner.DragAllowed());
  EXPECT_TRUE(owner.ShowHorzGridLines());
  EXPECT_EQ(owner.WorkSpaceClass(), &TWSFormsWlasciciel::StaticSpaceClass());
  EXPECT_TRUE(owner.ShowFilterMenu());
  EXPECT_EQ(owner.FastStringFilterField(), "Nazwisko");
  ASSERT_EQ(owner.FilterDef().Count(), 1);  // "Filtrowanie" offers the surname
  EXPECT_EQ(owner.FilterDef().GetItem(0).ID(), "Nazwisko");
  EXPECT_EQ(owner.FilterDef().GetItem(0).GetValue(0).ValType(), kFilterTextType);
  EXPECT_EQ(owner.Children().Count(), 1);  // the taxpayer's stored forms

  const OXNTreeTmpl& other = root.Children().Items(1);
  EXPECT_EQ(other.NodeText(), "Pozostałe zeznania PIT");
  // For this branch only the text, the data path and the image are checked.
  EXPECT_EQ(other.DataPath(), "OtherForms");
  EXPECT_EQ(other.ImageIndex(), 87);
}

}  // namespace
}  // namespace kv::test
