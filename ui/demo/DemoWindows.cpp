// The demonstration database and windows (DemoWindows.h).
#include "demo/DemoWindows.h"

#include <QApplication>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSplitter>

#include <algorithm>
#include <cstdlib>

#include "controls/OXNChoice.h"
#include "controls/OXNDate.h"
#include "controls/OXNEdit.h"
#include "controls/OXNInspector.h"
#include "controls/OXNLists.h"
#include "controls/OXNRichEdit.h"
#include "dbforms/InfoFrm.h"
#include "demo/DemoIcons.h"
#include "engine/DataPacket.h"
#include "engine/GUIDCollection.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNFailures.h"
#include "engine/OXNMessage.h"
#include "engine/OXNParams.h"
#include "engine/OXNTypes.h"
#include "explorer/FilterFrm.h"
#include "explorer/OXNDetailViews.h"
#include "explorer/OXNStringTree.h"
#include "explorer/OXNTreeCommandsView.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/FilterDef.h"
#include "nodesets/NodeSet.h"
#include "storage/StorageTree.h"

namespace kv {

// Builds a repeatable ID from n. D1 is n times 0x2545F491 plus 0x1234, wrapping at 32 bits, and D2
// holds the low 16 bits of n. For n = 1 that gives D1 = 0x254606C5 and D2 = 1. Numbers below 65536
// always differ in D2, so the IDs used here are distinct.
TGUID DemoID(uint32_t n) {
  TGUID id;
  id.D1 = n * 0x2545F491u + 0x1234u;
  id.D2 = static_cast<uint16_t>(n);
  id.D3 = 0x7E57;
  id.D4[7] = 0xD0;
  return id;
}

void RegisterDemoClasses() {
  // Four enum values, each with a caption. The class IDs registered below, 9751 and 9752, must
  // match the ClassID that WriteDemoDatabase puts in each node header.
  OXNEnumInfo& rodzaj = GetOXNTypes().AddEnum("TUIRodzaj", {"urFaktura", "urKorekta", "urParagon", "urNota"});
  rodzaj.AddDesc(0, "Faktura");
  rodzaj.AddDesc(1, "Korekta");
  rodzaj.AddDesc(2, "Paragon");
  rodzaj.AddDesc(3, "Nota księgowa", false);
  GetOXNClassInfos().Add(TUIKontrahent::StaticClass(), 9751);
  GetOXNClassInfos().Add(TUIDok::StaticClass(), 9752);
}

void WriteDemoDatabase(const std::string& path) {
  TStorageTree storage("demo", path);
  storage.SetSaveInterval(0);
  TDataPacket packet;
  // Starts a node and fills its header; the caller writes the properties and then calls EndNode.
  // Every node gets the same timestamps and version 1, so each run writes the same database for
  // the pictures to be compared against.
  auto node = [&packet](const TGUID& id, const TGUID& parent, int32_t classID, const std::string& key) {
    packet.BeginNode(id, key);
    OXNNodeHeader* h = packet.GetCurrentNode();
    h->Parent = parent;
    h->ClassID = classID;
    h->DateTimeCreated = 46000;
    h->DateTimeLastModified = 46000;
    h->Version = 1;
  };
  // Both roots have no parent and carry class 9751. Their keys, "Kontrahenci" and "Dokumenty", are
  // the paths that DemoExplorerLevels names.
  node(DemoID(1), {}, 9751, "Kontrahenci");
  packet.EndNode();
  node(DemoID(2), {}, 9751, "Dokumenty");
  packet.EndNode();
  // The second name holds characters that are markup in HTML.
  const char* names[kDemoContractors] = {"Hurtownia Bałtyk", "Sklep <Pod Lipą> & S-ka", "Usługi Remontowe"};
  const char* cities[kDemoContractors] = {"Gdańsk", "Kraków", "Łódź"};
  for (int i = 0; i < kDemoContractors; ++i) {
    node(DemoID(100 + i), DemoID(1), 9751, "k" + std::to_string(i));
    packet.WriteAnsiString("N", names[i]);
    packet.WriteAnsiString("M", cities[i]);
    // The second contractor is written without "V", so its value is left unset.
    if (i != 1) packet.WriteBoolean("V", true);
    packet.EndNode();
  }
  // Each document goes under the "Dokumenty" root. For i = 1: "FV 2/2026", amount
  // FromScaled(1244567), L = 4, W = 25.0, no "Z", R = 1, and a reference to contractor
  // DemoID(101).
  for (int i = 0; i < kDemoDocuments; ++i) {
    node(DemoID(200 + i), DemoID(2), 9752, "d" + std::to_string(i));
    packet.WriteAnsiString("N", "FV " + std::to_string(i + 1) + "/2026");
    packet.WriteCurrency("K", Currency::FromScaled(1234567 + i * 10000));
    packet.WriteInteger("L", 3 + i);
    packet.WriteDouble("W", 12.5 * (i + 1));
    if (i % 2 == 0) packet.WriteBoolean("Z", true);
    // The first document has no "R"; from the second on, i % 4 walks through the four TUIRodzaj
    // values.
    if (i > 0) packet.WriteEnum("R", static_cast<uint16_t>(i % 4));
    packet.WriteDateTime("D", 46070 + i + 0.5);  // 2026-02-17 12:00 and the days after
    packet.WriteAnsiString("U", "Płatne przelewem.\r\nTermin 14 dni.");
    // Only the first three documents reference a contractor, document i pointing at DemoID(100 +
    // i).
    if (i < 3) packet.WriteNodeRef("KR", DemoID(100 + i));
    // The first three documents get an HTML description and the rest an RTF one, so the rich-text
    // control is shown with both kinds of input.
    const std::string opis = i < 3 ? "<p><b>Dostawa</b> w dwóch częściach, <i>druga do " + std::to_string(10 + i) +
                                         " marca</i>.</p>"
                                   : "{\\rtf1\\ansi Dostawa z \\'b3adunkiem\\par Druga linia}";
    packet.WriteBLOB("O", opis.data(), false, opis.size());
    packet.EndNode();
  }
  // The whole packet is applied in one update. A non-zero reply code becomes an exception carrying
  // the storage's error text.
  OXNParams params;
  OXN::AddDataPacket(params, "DataPacket", packet);
  params.AddBoolean("Unlock", false);
  OXNMessagePtr reply = storage.ApplyUpdates(params);
  if (reply->Code() != 0) throw Exception("WriteDemoDatabase: " + reply->ErrorDescription());
}

// Controls are bound by property name, and some share one: Liczba and Spin both edit "Liczba",
// Rodzaj and RodzajGroup both edit "Rodzaj", and Kontrahent and Etykieta both show the
// contractor's "Nazwa" through the look-up. BindControls comes last, once every control has its
// name and sits in the layout.
TDemoEditor::TDemoEditor(TBaseDBTree* dbo, QWidget* owner) : TNodeEdit(dbo, owner, false, false) {
  setWindowTitle("Dokument");
  auto* form = new QFormLayout(ClientArea());
  form->setContentsMargins(10, 10, 10, 10);
  Nazwa = new TOXNEdit;
  Nazwa->SetOXNPropName("Nazwa");
  Kwota = new TOXNCurrencyEdit;
  Kwota->SetOXNPropName("Kwota");
  Kwota->AutoFocusAfterDecimal = true;
  Wartosc = new TOXNNumericEdit;
  Wartosc->SetOXNPropName("Wartosc");
  Liczba = new TOXNIntegerEdit;
  Liczba->SetOXNPropName("Liczba");
  Spin = new TOXNSpinEdit;
  Spin->SetOXNPropName("Liczba");
  Zaplacony = new TOXNCheckBox("Zapłacony");
  Zaplacony->SetOXNPropName("Zaplacony");
  RodzajGroup = new TOXNRadioGroup("Rodzaj");
  RodzajGroup->SetItems({"Faktura", "Korekta", "Paragon", "Nota"});
  RodzajGroup->SetOXNPropName("Rodzaj");
  Rodzaj = new TOXNComboBox;
  Rodzaj->SetOXNPropName("Rodzaj");
  Data = new TOXNDateEdit;
  Data->SetOXNPropName("Data");
  Data->OXNLeaveTimeUntouched = true;
  Uwagi = new TOXNMemo;
  Uwagi->SetOXNPropName("Uwagi");
  Uwagi->setFixedHeight(48);
  Opis = new TOXNRichEdit;
  Opis->SetOXNPropName("Opis");
  Opis->setFixedHeight(48);
  Kontrahent = new TOXNEditBtn;
  Kontrahent->SetOXNPropName("Kontrahent");
  Kontrahent->SetOXNIsLookUp(true);
  Kontrahent->SetOXNLookUpPropName("Nazwa");
  Etykieta = new TOXNLabel;
  Etykieta->SetOXNPropName("Kontrahent");
  Etykieta->SetOXNIsLookUp(true);
  Etykieta->SetOXNLookUpPropName("Nazwa");
  Lista = new TOXNListView;
  // The list takes the node set registered under this name. RenderEditor adds it with
  // AddNodeSet("Kontrahenci", ...).
  Lista->SetOXNNodeSetName("Kontrahenci");
  Lista->SetOXNProps({GridColumn("Nazwa", "Nazwa", 170), GridColumn("Miasto", "Miasto", 90), GridColumn("Vat", "VAT", 40)});
  Lista->setFixedHeight(90);
  form->addRow("Nazwa:", Nazwa);
  form->addRow("Kwota:", Kwota);
  form->addRow("Wartość:", Wartosc);
  form->addRow("Liczba pozycji:", Liczba);
  form->addRow("Liczba (pole obrotowe):", Spin);
  form->addRow("", Zaplacony);
  form->addRow("Rodzaj:", Rodzaj);
  form->addRow("", RodzajGroup);
  form->addRow("Data wystawienia:", Data);
  form->addRow("Uwagi:", Uwagi);
  form->addRow("Opis:", Opis);
  form->addRow("Kontrahent:", Kontrahent);
  form->addRow("Etykieta:", Etykieta);
  form->addRow("Kontrahenci:", Lista);
  resize(460, 700);
  BindControls();
}

namespace {

// Showing the widget and processing events lets layout and painting finish before the grab. RGB32
// drops the alpha channel, so every picture has one format.
QImage Grab(QWidget& w) {
  w.show();
  QApplication::processEvents();
  return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

QImage RenderMessageBox() {
  TInfoForm box(nullptr, nullptr, false, true);
  box.SetHeader("Zamykanie edytora");
  box.SetInfo("Obiekt został zmieniony, czy zapisać zmiany przed zamknięciem?");
  box.SetVisibleButtons({btCancel, btYes, btNo});
  box.SetPicture(pctExclamation);
  return Grab(box);
}

// Each of the four failure lists gets 1234 IDs, DemoID(1000) to DemoID(5935) in all, so the box
// has to cope with long lists.
QImage RenderUpdateFailedBox() {
  OXNUpdateFailedException failure("TBaseDBTree.ApplyUpdates");
  TGUIDCollection* lists[] = {&failure.NodesNotLocked(), &failure.NodesLockedByAnotherProcess(),
                              &failure.ChildrenToDeleteLocked(), &failure.NodesToDeleteReferenced()};
  uint32_t n = 1000;
  for (TGUIDCollection* list : lists)
    for (int i = 0; i < 1234; ++i) list->Add(DemoID(n++));
  TInfoForm box(nullptr, nullptr, false, true);
  box.ShowUpdateFailed(failure, false);
  QImage image = Grab(box);
  box.close();
  return image;
}

QImage RenderLongMessageBox() {
  TInfoForm box(nullptr, nullptr, false, true);
  std::string text;
  // Sixty HTML lines and a bold closing line, enough text to need scrolling.
  for (int i = 1; i <= 60; ++i)
    text += "Pozycja " + std::to_string(i) + ": faktura FV " + std::to_string(i) +
            "/2026 nie została zaksięgowana, ponieważ jej kontrahent nie ma numeru NIP.<br>";
  text += "<br><strong>Popraw dane kontrahentów i zaksięguj faktury ponownie.</strong>";
  box.SetHeader("Księgowanie faktur");
  box.SetInfo(text);
  box.SetPicture(pctExclamation);
  return Grab(box);
}

QImage RenderEditor(TBaseDBTree* tree) {
  TDemoEditor editor(tree, nullptr);
  // One node set of the contractors (the children of DemoID(1)) serves both look-ups and, under
  // the name the list asks for, the list.
  std::unique_ptr<TNodeSet> contractors = TNodeSet::CreateChildren(tree, DemoID(1));
  editor.Kontrahent->SetLookUpNodeSet(contractors.get());
  editor.Etykieta->SetLookUpNodeSet(contractors.get());
  editor.AddNodeSet("Kontrahenci", contractors.get(), true);
  // DemoID(201) is the second document: contractor DemoID(101), R = 1 and no "Z".
  editor.Edit(DemoID(201), false, false);
  QImage image = Grab(editor);
  // Forcing the close and cancelling the updates keeps anything from being written back. The
  // editor also closes without asking whether to save.
  editor.SetForceClose(true);
  editor.CancelUpdates(true);
  editor.close();
  return image;
}

QImage RenderInspector(TBaseDBTree* tree) {
  std::unique_ptr<TNodeSet> docs = TNodeSet::CreateChildren(tree, DemoID(2));
  TOXNInspector inspector;
  TInspectorTemplate tmpl;
  tmpl.DataInspectorShow = true;
  tmpl.DataInspectorShowAllDescribedProps = true;
  const TGUID id = DemoID(202);
  // DemoID(202) is the third document, which has "Z", R = 2 and contractor DemoID(102). The
  // template shows every described property.
  inspector.ShowNode(&id, docs.get(), &tmpl);
  inspector.resize(360, 300);
  return Grab(inspector);
}

QIcon LetterIcon(QColor color, QChar letter) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(color);
  p.setPen(color.darker(140));
  // The rectangle is inset by half a pixel so its one-pixel border falls on whole pixels. Passing
  // a space as the letter gives a plain square, as DemoImages uses.
  p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
  QFont font = p.font();
  font.setPixelSize(11);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(letter));
  return QIcon(pixmap);
}

void DemoExplorerLevels(explorer::OXNTreeTemplates& top) {
  using explorer::TAlignment;
  // Image indices 0 to 3 match the four icons the render functions install: K, F, k and d.
  explorer::OXNTreeTmpl& books = top.Add("Księgi", "Księgi firmy", "", nullptr, -1, 0);
  books.SetFont({{}, 0, true, false, {}});
  explorer::OXNTreeTmpl& contractors = books.Add("Kontrahenci", "Kontrahenci", "Kontrahenci", nullptr, 0, 1);
  contractors.SetShowNumberOfNodesInTree(true);
  explorer::OXNTreeTmpl& contractor =
      contractors.Add("Kontrahent", "Kontrahent", "./", &TUIKontrahent::StaticClass(), 1, 2);
  contractor.Properties().Add("Nazwa", "Nazwa", 220);
  // Contractors and documents share the tree's columns, so the second column shows the city for a
  // contractor and the amount for a document, as its header says.
  contractor.Properties().Add("Miasto", "Miasto / kwota", 110);
  contractor.Properties().Add("Vat", "VAT / zapłacony", 110);
  explorer::OXNTreeTmpl& documents = books.Add("Dokumenty", "Dokumenty", "Dokumenty", nullptr, 0, 1);
  documents.SetShowNumberOfNodesInTree(true);
  explorer::OXNTreeTmpl& document =
      documents.Add("Dokument", "Dokument", "./", &TUIDok::StaticClass(), 1, 3, "Kwota:D");
  document.Properties().Add("Nazwa", "Nazwa", 220);
  document.Properties().Add("Kwota", "Kwota", 110, TAlignment::taRightJustify);
  document.Properties().Add("Zaplacony", "Zapłacony", 110);
}

QImage RenderExplorerTree(TBaseDBTree* tree) {
  explorer::TOXNStringTree view;
  view.Model().SetImages({LetterIcon(QColor(60, 110, 190), 'K'), LetterIcon(QColor(220, 160, 40), 'F'),
                          LetterIcon(QColor(60, 150, 80), 'k'), LetterIcon(QColor(170, 70, 60), 'd')});
  DemoExplorerLevels(view.Core().OXNTreeTemplate());
  view.SetDataBase(tree);
  view.ExpandAllLoaded(3);
  view.header()->resizeSection(0, 260);
  view.header()->resizeSection(1, 120);
  view.resize(520, 300);
  // Księgi, then Kontrahenci (row 0), then its second contractor (row 1).
  view.setCurrentIndex(view.Model().index(1, 0, view.Model().index(0, 0, view.Model().index(0, 0))));
  return Grab(view);
}

QImage RenderExplorerWindow(TBaseDBTree* tree) {
  QSplitter window(Qt::Horizontal);
  auto* view = new explorer::TOXNStringTree(&window);
  const QList<QIcon> images{LetterIcon(QColor(60, 110, 190), 'K'), LetterIcon(QColor(220, 160, 40), 'F'),
                            LetterIcon(QColor(60, 150, 80), 'k'), LetterIcon(QColor(170, 70, 60), 'd')};
  view->Model().SetImages(images);
  explorer::OXNTreeTemplates& top = view->Core().OXNTreeTemplate();
  DemoExplorerLevels(top);
  // The lists show the documents' own columns, editable, with the sort and report menus.
  explorer::OXNTreeTmpl& document = top.Items(0).Children().Items(1).Children().Items(0);
  document.SetNodeText({});
  document.SetReadOnly(false);
  document.SetRowSelect(true);
  document.SetShowHorzGridLines(true);
  document.SetShowListToolbar(true);
  document.SetShowFilterMenu(true);
  document.AddDetailToolSortField("Kwota", "Kwota");
  document.AddDetailToolSortField("Nazwa", "Nazwa");
  document.AddDetailToolReport("Zestawienie", "Zestawienie dokumentów", 0);
  view->SetDataBase(tree);
  view->ExpandAllLoaded(2);
  view->header()->resizeSection(0, 200);
  auto* right = new QSplitter(Qt::Vertical, &window);
  auto* list = new explorer::TOXNDetailViewHost(view->Core(), right);
  auto* grid = new explorer::TOXNDetailViewHost(view->Core(), right);
  list->SetImages(images);
  grid->SetImages(images);
  // Both hosts follow the tree, so selecting "Dokumenty" fills the report list and the grid alike.
  list->Follow(*view);
  grid->Follow(*view);
  list->SetViewStyle(explorer::OXNViewStyles::oxnvsReport);
  grid->SetViewStyle(explorer::OXNViewStyles::oxnvsGrid);
  window.resize(860, 420);
  window.setSizes({300, 560});
  view->setCurrentIndex(view->Model().index(1, 0, view->Model().index(0, 0)));  // "Dokumenty"
  list->DetailNodeList().SetSelectedByIndex(1);
  // The grid's current cell is row 0, column 1.
  grid->OXNGridDetailView().setCurrentIndex(grid->OXNGridDetailView().model()->index(0, 1));
  QImage image = Grab(window);
  // The hosts give the tree's focus handler back, the last one to follow first.
  delete grid;
  delete list;
  return image;
}

QImage RenderExplorerPopup(TBaseDBTree* tree) {
  explorer::TOXNStringTree view;
  view.Model().SetImages({LetterIcon(QColor(60, 110, 190), 'K'), LetterIcon(QColor(220, 160, 40), 'F'),
                          LetterIcon(QColor(60, 150, 80), 'k'), LetterIcon(QColor(170, 70, 60), 'd')});
  DemoExplorerLevels(view.Core().OXNTreeTemplate());
  // The document level is reached by name here, where RenderExplorerWindow uses its position.
  explorer::OXNTreeTmpl& document = *view.Core().OXNTreeTemplate().Items(0).Children().Items(1).Children().GetProp("Dokument");
  using M = explorer::TStandardMenu;
  document.SetStandardMenus({M::mnuOpen, M::mnuEdit, M::mnuDelete, M::mnuPrint, M::mnuPrintPreview, M::mnuProperties});
  document.EarlyMenu().Add("Oznacz jako zapłacony", 2001, 0, true, false, false).SetSeparatorAfter(true);
  document.Menu().Add("Zaksięguj", 2002, 1, true, false, false).SetSeparatorBefore(true);
  view.SetDataBase(tree);
  view.ExpandAllLoaded(3);
  view.header()->resizeSection(0, 260);
  view.header()->resizeSection(1, 120);
  view.resize(520, 300);
  explorer::TOXNTreeCommandsView commands(view);
  commands.PopupIcon = [](const explorer::TOXNPopupItem& item) {
    // Items drawn from the tree's images show the last digit of their image index. Index 3, for
    // example, shows "3".
    return item.TreeImages ? LetterIcon(QColor(90, 90, 90), QChar('0' + item.ImageIndex % 10)) : QIcon();
  };
  const QModelIndex documents = view.Model().index(1, 0, view.Model().index(0, 0));
  // The second document under Dokumenty; the plain tree is grabbed before the menu opens.
  const QModelIndex second = view.Model().index(1, 0, documents);
  view.setCurrentIndex(second);
  QImage picture = Grab(view);
  // visualRect is in viewport coordinates. The viewport offset (the header's height) is added so
  // the menu lands on the row in a picture of the whole view.
  const QPoint at = view.visualRect(second).center() + view.viewport()->pos();
  QMenu* menu = commands.PopupAt(view.visualRect(second).center());
  if (menu == nullptr) return picture;
  menu->adjustSize();
  const QImage popup = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QPainter painter(&picture);
  // The menu is moved left and up until it fits inside the picture, and never above its top. A
  // 200-pixel menu at x = 400 in a 520-pixel picture is drawn at min(400, 320) = 320.
  painter.drawImage(QPoint(std::min(at.x(), picture.width() - popup.width()), std::max(0, std::min(at.y(), picture.height() - popup.height()))), popup);
  painter.end();
  return picture;
}

// Returns the share of pixels whose red, green and blue differences sum to more than 48; alpha is
// ignored. Grey 100 against 120 sums to 60 and counts; against 110 it sums to 30 and does not.
// Pictures of different sizes count as 1.0.
double ImageDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1.0;
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  qint64 differ = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      const int d = std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                    std::abs(qBlue(p[col]) - qBlue(q[col]));
      if (d > 48) ++differ;
    }
  }
  return static_cast<double>(differ) / (static_cast<double>(x.width()) * x.height());
}

QImage RenderFilterForm() {
  TFilterDef def;
  // Six filter items: a radio group whose first choice is on, an amount range, a paid switch, a
  // start date, a kind chosen from three combo entries, and a text search.
  TFilterDefItem& recent = def.AddItem("OstatnieDokumenty", "Ostatnie dokumenty");
  recent.SetIsRadioGroup(true);
  recent.SetEnabled(true);
  recent.AddValue("BiezacyMiesiac", "Bieżący miesiąc", Variant(true), 4);
  recent.AddValue("PoprzedniMiesiac", "Poprzedni miesiąc", Variant(false), 4);
  recent.AddValue("BiezacyRok", "Bieżący rok", Variant(false), 4);
  TFilterDefItem& amount = def.AddItem("Kwota", "Kwota brutto");
  amount.AddValue("Od", "Od", Variant(Currency::FromInt(100)), 5);
  amount.AddValue("Do", "Do", Variant(Currency::FromInt(2500)), 5);
  TFilterDefItem& paid = def.AddItem("Zaplacone", "Płatności");
  paid.AddValue("Zaplacone", "Tylko zapłacone", Variant(true), 4);
  def.AddItem("Data", "Data wystawienia").AddValue("Od", "Od dnia", Variant::Date(DateTimeOfQ(QDate(2026, 1, 1))), 7);
  TFilterDefItemValue& kind = def.AddItem("TypDokumentu", "Rodzaj dokumentu").AddValue("Typ", "Rodzaj", Variant(int32_t{0}), 36);
  kind.AddComboItem("Faktura VAT");
  kind.AddComboItem("Korekta");
  kind.AddComboItem("Paragon");
  def.AddItem("Description", "Opis").AddValue("Description", "Zawiera tekst", Variant("usługi"), 20);
  def.SetEnabled(true);
  explorer::TFilterForm form;
  // The form takes a pointer to the definition. The definition is declared first, so it outlives
  // the form.
  form.SetSourceFilterDef(&def);
  return Grab(form);
}

}  // namespace kv
