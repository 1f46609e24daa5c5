// The tree of the program's main window (PITTree.h).
#include "app/core/PITTree.h"

#include "domain/Ewidencje.h"
#include "domain/Udzialy.h"
#include "explorer/core/OXNControls.h"
#include "explorer/core/OXNViewBuilders.h"
#include "lists/FormSpaces.h"
#include "lists/ListSpaces.h"
#include "nodesets/FilterDef.h"

namespace kv {

using namespace explorer;

std::string KalvorAppName() { return "Kalvor PIT 2026"; }

void CreatePITTree(TOXNViewBuilder& builder) {
  // The top level is a grouping node with no object class. It is the parent of both the taxpayers'
  // level and the other declarations added at the end.
  OXNTreeTmpl& zeznania = builder.Templates().Add("Zeznania", "Zeznania roczne PIT", "", nullptr, -1, 14);

  // This level accepts drops, and the taxpayer level below allows drags. Its Add menu carries its
  // own caption.
  OXNTreeTmpl& wlasciciele =
      zeznania.Add("Wlasciciele", "Podatnicy", "Udziałowcy", &TUdzialowcy::StaticClass(), 0, 84);
  wlasciciele.SetDropAllowed(true);
  wlasciciele.SetStandardMenus({TStandardMenu::mnuAdd});
  wlasciciele.SetStandardMenuAddCaption("Nowy podatnik");
  wlasciciele.SetWorkSpaceClass(&TWSUdzialowcy2::StaticSpaceClass());
  wlasciciele.SetFilterByWorkspace(true);

  // Each taxpayer node is labelled by NazwiskoImie, the same field shown as its first column (250
  // wide, left-justified), with Kontakt beside it.
  OXNTreeTmpl& wlasciciel = wlasciciele.Add("Wlasciciel", "", "", &TUdzialowiec::StaticClass(), 1, 47, "NazwiskoImie");
  wlasciciel.Properties().Add("NazwiskoImie", "Nazwisko", 250, TAlignment::taLeftJustify);
  wlasciciel.Properties().Add("Kontakt", "Kontakt", 200);
  wlasciciel.SetStandardMenus({TStandardMenu::mnuAdd, TStandardMenu::mnuEdit, TStandardMenu::mnuDelete});
  // The standard Add on a taxpayer makes a declaration directly. The early menu item below gives
  // the wizard route through kMenuNewPITWizard.
  wlasciciel.SetStandardMenuAddCaption("Nowy PIT dla tego podatnika bezpośrednio (bez kreatora)");
  wlasciciel.SetStandardMenuEditCaption("Edytuj dane podatnika");
  wlasciciel.SetStandardMenuDeleteCaption("Usuń podatnika");
  wlasciciel.EarlyMenu().Add("Nowy PIT dla tego podatnika z użyciem kreatora", kMenuNewPITWizard, 66, true, false,
                             false);
  wlasciciel.SetDragAllowed(true);
  wlasciciel.SetShowHorzGridLines(true);
  wlasciciel.SetWorkSpaceClass(&TWSFormsWlasciciel::StaticSpaceClass());
  wlasciciel.SetShowFilterMenu(true);
  // The fast filter works on the same field, Nazwisko, that the filter item below offers.
  wlasciciel.SetFastStringFilterField("Nazwisko");
  // "Filtrowanie" offers the surname; the taxpayers' workspace turns it into its fast filter on Nazwisko.
  AddTextFilterItem(wlasciciel.FilterDef(), "Nazwisko", "Nazwisko");

  // The form lists come last, once the levels exist. The second one hangs "INNE" straight under
  // Zeznania, beside Podatnicy, with its own workspace class.
  builder.PrepareFormList(wlasciciel);
  builder.PrepareFormList2(&zeznania, "INNE", "Pozostałe zeznania PIT", "OtherForms", 87,
                           &TWSOtherForms::StaticSpaceClass());
}

}  // namespace kv
