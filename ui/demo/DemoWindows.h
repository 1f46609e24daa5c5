// The demonstration database and windows: two small node classes with a property of every kind the
// data-aware controls edit, a page file holding a few of them, an editor with every control kind, and the
// pictures of the message boxes, the editor, the node inspector and the explorer's database tree. The uidemo
// program renders them to PNG files; the ui tests work on the same database and compare the pictures with
// the kept references.
#pragma once

#include <QImage>

#include <filesystem>
#include <memory>
#include <string>

#include "core/Currency.h"
#include "core/DateUtils.h"
#include "dbforms/NodeEditFrm.h"
#include "engine/MemBuffer.h"
#include "engine/Node.h"
#include "engine/NodeRef.h"

namespace kv {

class TOXNCheckBox;
class TOXNComboBox;
class TOXNCurrencyEdit;
class TOXNDateEdit;
class TOXNEdit;
class TOXNEditBtn;
class TOXNIntegerEdit;
class TOXNLabel;
class TOXNListView;
class TOXNMemo;
class TOXNNumericEdit;
class TOXNRadioGroup;
class TOXNRichEdit;
class TOXNSpinEdit;
class TServerDBTree;
namespace explorer {
class OXNTreeTemplates;
}

enum class TUIRodzaj : uint16_t { urFaktura, urKorekta, urParagon, urNota };

class TUIKontrahent : public TNode {
  OXN_CLASS(TUIKontrahent, TNode)

 public:
  std::string FNazwa;
  std::string FMiasto;
  bool FVat = false;
  static void DeclareProperties(OXNProperties<TUIKontrahent>& p) {
    p.Member("Nazwa", &TUIKontrahent::FNazwa).Alias("N").Desc("Nazwa:Kontrahent");
    p.Member("Miasto", &TUIKontrahent::FMiasto).Alias("M").Desc("Miasto:Adres");
    p.Member("Vat", &TUIKontrahent::FVat).Alias("V").Desc("Czynny podatnik VAT:Kontrahent");
  }
};

class TUIDok : public TNode {
  OXN_CLASS(TUIDok, TNode)

 public:
  std::string FNazwa;
  Currency FKwota;
  int32_t FLiczba = 0;
  double FWartosc = 0;
  bool FZaplacony = false;
  TUIRodzaj FRodzaj = TUIRodzaj::urFaktura;
  double FData = 0;
  std::string FUwagi;
  OXNNodeRef FKontrahent{this};
  std::string FCzcionka;
  TMemBuffer FOpis{this};  // rich text (HTML, or RTF of an older document)
  static void DeclareProperties(OXNProperties<TUIDok>& p) {
    p.Member("Nazwa", &TUIDok::FNazwa).Alias("N").Desc("Nazwa:Dokument");
    p.Member("Kwota", &TUIDok::FKwota).Alias("K").Desc("Kwota:Kwoty");
    p.Member("Liczba", &TUIDok::FLiczba).Alias("L").Desc("Liczba pozycji:Dokument");
    p.Member("Wartosc", &TUIDok::FWartosc).Alias("W").Desc("Wartość:Kwoty");
    p.Member("Zaplacony", &TUIDok::FZaplacony).Alias("Z").Desc("Zapłacony:Kwoty");
    p.Member("Rodzaj", &TUIDok::FRodzaj).As("TUIRodzaj").Alias("R").Desc("Rodzaj:Dokument");
    p.Member("Data", &TUIDok::FData).As("TDateTime").Alias("D").Desc("Data wystawienia:Dokument");
    p.Member("Uwagi", &TUIDok::FUwagi).Alias("U");
    p.Member("Kontrahent", &TUIDok::FKontrahent).Alias("KR").Desc("Kontrahent:Dokument");
    p.Member("Czcionka", &TUIDok::FCzcionka).Alias("C");
    p.Member("Opis", &TUIDok::FOpis).Alias("O");
  }
};

// The database (IDs from DemoID):
//   "Kontrahenci"  TUIKontrahent  DemoID(1)   children DemoID(100 + i), i < 3
//   "Dokumenty"    TUIKontrahent  DemoID(2)   children TUIDok DemoID(200 + i), i < 4 (the last one's
//                                             "Opis" is RTF, the others' HTML)
TGUID DemoID(uint32_t n);
inline constexpr int kDemoContractors = 3;
inline constexpr int kDemoDocuments = 4;
// Registers the classes and the enumeration (once per engine start).
void RegisterDemoClasses();
// Writes the database into a new page file at Path.
void WriteDemoDatabase(const std::string& path);

// An editor with every kind of data-aware control, bound to the context "" (the document) and the list
// context "Kontrahenci".
class TDemoEditor : public TNodeEdit {
 public:
  TDemoEditor(TBaseDBTree* dbo, QWidget* owner);
  TOXNEdit* Nazwa;
  TOXNCurrencyEdit* Kwota;
  TOXNNumericEdit* Wartosc;
  TOXNIntegerEdit* Liczba;
  TOXNSpinEdit* Spin;
  TOXNCheckBox* Zaplacony;
  TOXNRadioGroup* RodzajGroup;
  TOXNComboBox* Rodzaj;
  TOXNDateEdit* Data;
  TOXNMemo* Uwagi;
  TOXNRichEdit* Opis;
  TOXNEditBtn* Kontrahent;
  TOXNLabel* Etykieta;
  TOXNListView* Lista;
};

// Pictures of what the demonstration shows, grabbed offscreen. The update-failed box has all four of its
// lists; the long message box holds a text taller than the screen (the engine must run for the first).
QImage RenderMessageBox();
QImage RenderUpdateFailedBox();
QImage RenderLongMessageBox();
QImage RenderEditor(TBaseDBTree* tree);
QImage RenderInspector(TBaseDBTree* tree);
// The explorer's levels over the database: the fixed caption "Księgi firmy" with the contractors and the
// documents (sorted by amount, largest first) below it, three columns each.
void DemoExplorerLevels(explorer::OXNTreeTemplates& top);
// The database tree view over those levels, every level expanded, the second contractor current.
QImage RenderExplorerTree(TBaseDBTree* tree);
// The filter popup of a document list: the recent-documents radio group, an amount range, a date, a kind
// and a description.
QImage RenderFilterForm();

// An explorer-like window: the tree on the left with the documents focused, their list (report style, with
// the detail toolbar) and their editable grid on the right.
QImage RenderExplorerWindow(TBaseDBTree* tree);

// The same tree with the popup menu of a document open over it (its level's standard and own items).
QImage RenderExplorerPopup(TBaseDBTree* tree);
// The configuration window over a configuration database made in Folder (made when missing) (one server, one database, a
// sealed password under a key of that folder), on its page "Serwer i baza danych" (demo/DemoConfig.cpp).
QImage RenderConfigForm(const std::string& folder);
// Share of pixels whose colour differs by more than a small step (0: equal; sizes apart: 1).
double ImageDifference(const QImage& a, const QImage& b);

}  // namespace kv
