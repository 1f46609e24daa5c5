// The look-up windows' rules.
#include "windows/core/LookUpFormCore.h"

#include "domain/Adres.h"
#include "domain/Ewidencje.h"
#include "domain/Faktury.h"
#include "domain/Klient.h"
#include "domain/Place.h"
#include "domain/Udzialy.h"
#include "engine/OXNTypes.h"
#include "lists/ListSpaces.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "sql/SQLStorageParams.h"

namespace kv {

namespace {

using explorer::OXNTreeTemplates;
using explorer::OXNTreeTmpl;
using explorer::TAlignment;
using explorer::TStandardMenu;

// The root level: a single node at DataPath; it offers "add" besides its standard menus.
OXNTreeTmpl& RootLevel(OXNTreeTemplates& templates, std::string name, std::string nodeText, std::string dataPath,
                       const OXNClass& nodeClass, int imageIndex, const TWorkSpaceClass& workSpace) {
  // Level 0 with no index definition: the root is the one node that the data path names.
  OXNTreeTmpl& root = templates.Add(std::move(name), std::move(nodeText), std::move(dataPath), &nodeClass, 0,
                                    imageIndex, {}, false);
  root.SetWorkSpaceClass(&workSpace);
  // The menus are read, extended and written back, so the template's default menus are kept with
  // "add" added.
  explorer::TStandardMenus menus = root.StandardMenus();
  menus.Include(TStandardMenu::mnuAdd);
  root.SetStandardMenus(menus);
  return root;
}

// The item level: the root's children (Levels 1) in the index's order, with "edit" and "delete".
OXNTreeTmpl& ItemLevel(OXNTreeTmpl& root, std::string name, const OXNClass& nodeClass, std::string indexDef,
                       int imageIndex, const TWorkSpaceClass* workSpace = nullptr) {
  // No node text: the list shows the columns' properties.
  OXNTreeTmpl& item = root.Add(std::move(name), {}, "./", &nodeClass, 1, imageIndex, std::move(indexDef), false);
  // Only the Klienci and Właściciele lists pass a workspace class of their own to the item level.
  if (workSpace != nullptr) item.SetWorkSpaceClass(workSpace);
  // Unlike the root, the item level's menus are replaced, not extended: exactly edit and delete.
  item.SetStandardMenus({TStandardMenu::mnuEdit, TStandardMenu::mnuDelete});
  return item;
}

void Column(OXNTreeTmpl& level, std::string property, std::string caption, int width,
            TAlignment alignment = TAlignment::taLeftJustify) {
  // Columns appear in the order added; the property name must match a property of the level's node
  // class.
  level.Properties().Add(std::move(property), std::move(caption), width, alignment);
}

// The data inspector of the item level shows every described property and may change them.
void EditableInspector(OXNTreeTmpl& item) {
  // Used by the US, ZUS and Właściciele lists; the other item levels keep the template's default
  // inspector settings.
  item.SetDataInspectorShow(true);
  item.SetDataInspectorShowAllDescribedProps(true);
  item.SetDataInspectorReadOnly(false);
}

// The address columns of the firm-like lists, after the name and NIP.
void AddressColumns(OXNTreeTmpl& item) {
  // Shared by the Firmy, Pracownicy and Kontrahenci lists so that their six address columns match.
  Column(item, "Miejscowosc", "Miejscowość", 150);
  Column(item, "Kod", "Kod", 80);
  Column(item, "Poczta", "Poczta", 150);
  Column(item, "Ulica", "Ulica", 150);
  Column(item, "Dom", "Dom", 80);
  Column(item, "Lokal", "Lokal", 80);
}

OXNTreeTmpl* USTemplates(OXNTreeTemplates& templates) {
  // "USy" has no leading "./", so this list is not placed under RootNode and the maker answers
  // nullptr.
  OXNTreeTmpl& root = RootLevel(templates, "USy_LOOKUP", "Urzędy Skarbowe", "USy", TUrzedySkarbowe::StaticClass(), 46,
                                TWSUSy::StaticSpaceClass());
  OXNTreeTmpl& item = ItemLevel(root, "US", TUrzadSkarbowy::StaticClass(), "Poczta", 46);
  Column(item, "Nazwa", "Nazwa", 250);
  Column(item, "Poczta", "Poczta", 150);
  Column(item, "KodUrzedu", "Kod urzędu", 100);
  // The US item level is the only one here with grid lines, row select and a fast boolean filter
  // on "KodDostepny".
  item.SetShowHorzGridLines(true);
  item.SetShowVertGridLines(true);
  item.SetRowSelect(true);
  item.SetFastBooleanFilterField("KodDostepny");
  item.SetFastBooleanFilter(true);
  EditableInspector(item);
  return nullptr;
}

OXNTreeTmpl* ZUSTemplates(OXNTreeTemplates& templates) {
  OXNTreeTmpl& root =
      RootLevel(templates, "ZUSy_LOOKUP", "ZUSy", "ZUSy", TZUSy::StaticClass(), 15, TWSZUSy::StaticSpaceClass());
  OXNTreeTmpl& item = ItemLevel(root, "ZUS", TZUS::StaticClass(), "Poczta", 16);
  Column(item, "Nazwa", "Nazwa", 200);
  Column(item, "Poczta", "Poczta", 100);
  EditableInspector(item);
  return nullptr;
}

OXNTreeTmpl* FirmTemplates(OXNTreeTemplates& templates) {
  OXNTreeTmpl& root = RootLevel(templates, "Firmy_LOOKUP", "Kontrahenci", "Firmy", TFirmy::StaticClass(), 15,
                                TWSFirmy::StaticSpaceClass());
  OXNTreeTmpl& item = ItemLevel(root, "Firma", TFirma::StaticClass(), "Nazwa", 16);
  Column(item, "Nazwa", "Nazwa", 150);
  Column(item, "NIP", "NIP", 80);
  AddressColumns(item);
  // Set on the Firmy, Pracownicy, Kontrahenci and Produkty item levels only.
  item.SetIsLeaf(true);
  return nullptr;
}

OXNTreeTmpl* PracownicyTemplates(OXNTreeTemplates& templates) {
  OXNTreeTmpl& root = RootLevel(templates, "Pracownicy_LOOKUP", "Pracownicy", "./Place/Pracownicy",
                                TPracownicy::StaticClass(), 46, TWSPracownicy::StaticSpaceClass());
  OXNTreeTmpl& item = ItemLevel(root, "Pracownik", TPracownik::StaticClass(), "NazwiskoImie", 20);
  Column(item, "NazwiskoImie", "Nazwisko", 150);
  Column(item, "Imie", "Imię", 150);
  Column(item, "NIP", "NIP", 80);
  AddressColumns(item);
  item.SetIsLeaf(true);
  // Every list whose data path starts with "./" (Pracownicy, Kontrahenci, Produkty) answers its
  // root, so TLookUpFormCore can set its parent node.
  return &root;
}

OXNTreeTmpl* KontrahenciTemplates(OXNTreeTemplates& templates) {
  OXNTreeTmpl& root = RootLevel(templates, "Kontrahenci_LOOKUP", "Kontrahenci", "./Faktury/Kontrahenci",
                                TFakturyKontrahenci::StaticClass(), 46, TWSFakturyKontrahenci::StaticSpaceClass());
  OXNTreeTmpl& item = ItemLevel(root, "FakturyKontrahent", TFakturyKontrahent::StaticClass(), "Nazwa", 20);
  Column(item, "Nazwa", "Nazwa", 200);
  Column(item, "NIP", "NIP", 80);
  AddressColumns(item);
  item.SetIsLeaf(true);
  return &root;
}

OXNTreeTmpl* ProduktyTemplates(OXNTreeTemplates& templates) {
  OXNTreeTmpl& root = RootLevel(templates, "Produkty_LOOKUP", "Produkty", "./Faktury/Produkty",
                                TProdukty::StaticClass(), 46, TWSProdukty::StaticSpaceClass());
  OXNTreeTmpl& item = ItemLevel(root, "Produkt", TProdukt::StaticClass(), "Nazwa", 20);
  Column(item, "Nazwa", "Nazwa", 200);
  // All numeric and unit columns of the products list are right-aligned; only the name stays left.
  const TAlignment right = TAlignment::taRightJustify;
  Column(item, "Indeks", "Indeks", 100, right);
  Column(item, "CenaZakupu", "Cena zakupu", 100, right);
  Column(item, "CenaSprzedazy", "Cena sprzedaży", 100, right);
  Column(item, "Stan", "Stan magazynowy", 100, right);
  Column(item, "Jednostka", "Jednostka", 100, right);
  Column(item, "StawkaVATStr", "Stawka VAT", 100, right);
  Column(item, "WartoscWCenachZakupu", "Wartość wg cen zakupu", 100, right);
  Column(item, "WartoscWCenachSprzedazy", "Wartość wg cen sprzedaży", 100, right);
  item.SetIsLeaf(true);
  return &root;
}

OXNTreeTmpl* KlienciTemplates(OXNTreeTemplates& templates) {
  OXNTreeTmpl& root =
      RootLevel(templates, "Klienci_LOOKUP", "Firmy", "Klienci", TKlienci::StaticClass(), 15, TWSKlienci::StaticSpaceClass());
  // The root caption "Firmy" differs from the root name "Klienci_LOOKUP"; the window caption in
  // LookUpLists is also "Firmy".
  OXNTreeTmpl& item = ItemLevel(root, "Klient", TKlient::StaticClass(), "Nazwa", 46, &TWSKlient::StaticSpaceClass());
  Column(item, "Nazwa", "Nazwa", 200);
  Column(item, "Poczta", "Poczta", 100);
  Column(item, "NIP", "NIP", 80);
  return nullptr;
}

OXNTreeTmpl* WlascicieleTemplates(OXNTreeTemplates& templates) {
  // The names of this level, and of its item level, contain Polish letters, unlike the other
  // lists' names.
  OXNTreeTmpl& root = RootLevel(templates, "Właściciele_LOOKUP", "Właściciele", "Udziałowcy",
                                TUdzialowcy::StaticClass(), 14, TWSUdzialowcy2::StaticSpaceClass());
  OXNTreeTmpl& item =
      ItemLevel(root, "Właściciel", TUdzialowiec::StaticClass(), "NazwiskoImie", 16, &TWSUdzialowiec::StaticSpaceClass());
  Column(item, "NazwiskoImie", "Nazwisko", 300);
  Column(item, "NIP", "NIP", 80);
  EditableInspector(item);
  return nullptr;
}

}  // namespace

const std::vector<TLookUpListDesc>& LookUpLists() {
  // Captions repeat ("Kontrahenci" twice), so lists are found by class name alone.
  static const std::vector<TLookUpListDesc> kLists = {
      {"TUSLookUpForm", "Urzędy Skarbowe", &USTemplates},
      {"TFirmLookUpForm", "Kontrahenci", &FirmTemplates},
      {"TZUSLookUpForm", "ZUSy", &ZUSTemplates},
      {"TWlascicieleLookUpForm", "Podatnicy", &WlascicieleTemplates},
      {"TPracownicyLookUpForm", "Pracownicy", &PracownicyTemplates},
      {"TProduktyLookUpForm", "Produkty", &ProduktyTemplates},
      {"TKontrahenciLookUpForm", "Kontrahenci", &KontrahenciTemplates},
      {"TKlienciLookUpForm", "Firmy", &KlienciTemplates},
  };
  return kLists;
}

const TLookUpListDesc* FindLookUpList(std::string_view className) {
  for (const TLookUpListDesc& list : LookUpLists())
    if (className == list.ClassName) return &list;
  return nullptr;
}

bool ApplyLookUpSearch(TNodeSet& set, const std::string& text) {
  TNodeSetFilters& filters = set.Filters();
  TIndex* index = set.CurIndex();
  // The filter needs an index with at least one field whose first field is ftAnsiString; a missing
  // index (nullptr) counts as no text field.
  const bool stringField = index != nullptr && index->FieldCount() > 0 && index->GetFieldType(0) == ftAnsiString;
  // Any failed condition resets filter slot 1, so clearing the text also clears an earlier search.
  if (text.empty() || !stringField || !filters.Filtered()) {
    filters.ResetFastStringFilter(1);
    return false;
  }
  // E.g. "Kow" on an index led by "NazwiskoImie" filters that field and answers true.
  filters.SetFastStringFilter(1, text, index->GetFieldName(0), true, false, false);
  return true;
}

// ---- TLookUpFormCore ---------------------------------------------------------------------------------------------

const TGUID& TLookUpFormCore::ReadSelectedID(ILookUpList& list) {
  // Without a selection the stored ID becomes the empty GUID, replacing any preselected ID.
  FSelectedID = list.SelectedIndex() >= 0 ? list.SelectedID() : TGUID();
  return FSelectedID;
}

void TLookUpFormCore::SetRootNode(const TGUID& value) {
  FRootNode = value;
  // Before CreateTemplates there is no recorded level, so the value only waits in FRootNode.
  if (FRootTmpl != nullptr) FRootTmpl->SetParentNodeID(value);
}

void TLookUpFormCore::CreateTemplates(const TLookUpListDesc& list, explorer::OXNTreeTemplates& templates) {
  // The templates are cleared before each declaration, so calling this twice leaves one set of
  // levels.
  templates.Clear();
  FRootTmpl = list.CreateTemplates(templates);
  // The ID set earlier through SetRootNode is applied here, so either call order gives the root
  // level the same node.
  if (FRootTmpl != nullptr) FRootTmpl->SetParentNodeID(FRootNode);
}

bool TLookUpFormCore::Choose(ILookUpList& list) {
  // An empty list leaves FSelected unchanged and the window open.
  if (list.Count() == 0) return false;
  // An existing selection is kept; only a list with no selection falls back to the first row.
  if (list.SelectedIndex() < 0) list.SelectIndex(0);
  FSelected = true;
  return true;
}

TLookUpFormCore::TSearchKeyAction TLookUpFormCore::SearchKey(TSearchKey key, ILookUpList& list) {
  switch (key) {
    case TSearchKey::Enter:
      // Consumed, not None, so the search box does not also handle Enter.
      if (list.Count() == 0) return TSearchKeyAction::Consumed;
      // Enter always takes row 0, even over a row the user selected.
      list.SelectIndex(0);
      FSelected = true;
      return TSearchKeyAction::Close;
    case TSearchKey::Escape: return TSearchKeyAction::Close;
    case TSearchKey::Down:
      // None lets the box handle Down itself when there is no row to move to.
      if (list.Count() == 0) return TSearchKeyAction::None;
      if (list.SelectedIndex() < 0) list.SelectIndex(0);
      return TSearchKeyAction::FocusList;
    case TSearchKey::Insert: return TSearchKeyAction::InsertNew;
    case TSearchKey::Other: break;
  }
  return TSearchKeyAction::None;
}

void TLookUpFormCore::SaveSize(TSQLParamsOxnara* store, int width, int height) const {
  // FFormStateLoading starts true, so nothing is saved until the window calls
  // SetFormStateLoading(false) after restoring its size.
  if (store == nullptr || FFormStateLoading) return;
  store->SetInteger(kWidthKey, width);
  store->SetInteger(kHeightKey, height);
}

bool TLookUpFormCore::LoadSize(TSQLParamsOxnara* store, int& width, int& height) const {
  if (store == nullptr) return false;
  // A missing key reads as the default 0, which the check below rejects.
  const int64_t w = store->AsInteger(kWidthKey, 0);
  const int64_t h = store->AsInteger(kHeightKey, 0);
  // E.g. 800 by 0 answers false and leaves both outputs untouched.
  if (w <= 0 || h <= 0) return false;
  // The 64-bit values are narrowed to int without a range check.
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace kv
