// The editors' field tables and their rules.
#include "windows/core/NodeEditorsCore.h"

#include <map>
#include <sstream>

#include "core/Variant.h"
#include "domain/Faktury.h"
#include "domain/Klient.h"
#include "domain/Pojazdy.h"
#include "domain/Zadania.h"
#include "engine/OXNClass.h"
#include "engine/OXNObject.h"

namespace kv {

namespace {

// The caption of a property as the editors label it; the registered-address twins (Z...) and the owner's
// personal fields of a firm (OF...) take their base property's caption.
const std::map<std::string, std::string>& Labels() {
  // Keyed by property name; built once on the first call and shared by every lookup, so the
  // returned reference lasts as long as the program.
  static const std::map<std::string, std::string> labels = {
      {"Nazwa", "Nazwa"}, {"NazwaSkrocona", "Nazwa skrócona"}, {"NIP", "NIP"},
      {"UrzadSkarbowy", "Urząd Skarbowy"}, {"UrzadSkarbowyVAT", "Urząd Skarbowy VAT"}, {"Regon", "REGON"},
      {"OsobaFizyczna", "Osoba fizyczna"}, {"BankNazwa", "Nazwa banku"}, {"BankNumerRachunku", "Numer rachunku"},
      {"DataRozpoczeciaDzialalnosci", "Data rozpoczęcia działalności"}, {"BankKraj", "Kraj banku"},
      {"Kraj", "Kraj"}, {"Wojewodztwo", "Województwo"}, {"Powiat", "Powiat"}, {"Gmina", "Gmina"},
      {"Ulica", "Ulica"}, {"Dom", "Nr domu"}, {"Lokal", "Nr lokalu"}, {"Miejscowosc", "Miejscowość"},
      {"Kod", "Kod pocztowy"}, {"Poczta", "Poczta"}, {"Skrytka", "Skrytka pocztowa"},
      {"AdresSiedzibyWaznyOd", "Adres ważny od"}, {"PESEL", "PESEL"}, {"MiejsceUrodzenia", "Miejsce urodzenia"},
      {"Obywatelstwo", "Obywatelstwo"}, {"Plec", "Płeć"}, {"NrDowodu", "Nr dowodu osobistego"},
      {"Paszport", "Nr paszportu"}, {"Nazwisko", "Nazwisko"}, {"Imie", "Imię"}, {"Imie2", "Drugie imię"},
      {"NazwiskoPanienskie", "Nazwisko rodowe"}, {"ImieOjca", "Imię ojca"}, {"ImieMatki", "Imię matki"},
      {"DataUrodzenia", "Data urodzenia"}, {"Telefon", "Telefon"}, {"Telefon2", "Telefon 2"}, {"Fax", "Faks"},
      {"Komorka", "Telefon komórkowy"}, {"WWW", "Strona WWW"}, {"eMail", "e-mail"},
      {"DataZamieszkania", "Zamieszkały od"}, {"DataZameldowania", "Zameldowany od"},
      {"NazwaOrganuRejestrowego", "Organ rejestrowy"}, {"NazwaRejestru", "Nazwa rejestru"},
      {"NumerWpisuDoRejestru", "Numer wpisu do rejestru"}, {"DataWpisuDoRejestru", "Data wpisu do rejestru"},
      {"PodstawowyRodzajDzialalnosci", "Podstawowy rodzaj działalności"},
      {"DrugorzednyRodzajDzialalnosci", "Drugorzędny rodzaj działalności"}, {"PKD1", "PKD 1"}, {"PKD2", "PKD 2"},
      {"EKD1", "EKD 1"}, {"EKD2", "EKD 2"}, {"PrzelewZAdresem", "Przelew z adresem"},
      {"FakturySposobWyliczaniaVAT", "Sposób wyliczania VAT"},
      {"AutoNumeracjaFakturTrybNumerowania", "Numeracja faktur"}, {"AutoNumeracjaFakturPrefiks", "Prefiks numeru"},
      {"AutoNumeracjaFakturSufiks", "Sufiks numeru"},
      {"AutoNumeracjaFakturNastepnyNumerWMiesiacu", "Następny numer w miesiącu"},
      {"AutoNumeracjaFakturNastepnyNumerWRoku", "Następny numer w roku"},
      {"OsobaOdpowNazwisko", "Nazwisko osoby odpowiedzialnej"}, {"OsobaOdpowImie", "Imię osoby odpowiedzialnej"},
      {"OsobaOdpowTelefon", "Telefon osoby odpowiedzialnej"}, {"PrecyzjaFaktur", "Precyzja faktur"},
      {"UwzglednijIndywidualneListyPlac", "Uwzględnij indywidualne listy płac"},
      {"ListyPlacWgDatyWyplaty", "Listy płac według daty wypłaty"}, {"TrybNumerowania", "Numerowanie zapisów"},
      {"DrukujKazdyRejestrOdNowejStrony", "Drukuj każdy rejestr od nowej strony"},
      {"DrukujKolumneKPiRUwagi", "Drukuj kolumnę Uwagi w KPiR"}, {"Klient", "Klient biura"},
      {"KosztyUzyskania", "Koszty uzyskania"}, {"UlgaPodatkowa", "Ulga podatkowa"},
      {"DomyslneKosztyUzyskania", "Domyślne koszty uzyskania"}, {"DomyslnaUlgaPodatkowa", "Domyślna ulga podatkowa"},
      {"WynagrodzenieBrutto", "Wynagrodzenie brutto"}, {"Zatrudniony", "Zatrudniony"},
      {"EtatLicznik", "Etat (licznik)"}, {"EtatMianownik", "Etat (mianownik)"},
      {"UwzglednijUlgePodatkowa", "Uwzględnij ulgę podatkową"},
      {"UwzglednijKosztyUzyskania", "Uwzględnij koszty uzyskania"}, {"Topic", "Temat"}, {"State", "Stan"},
      {"Priority", "Priorytet"}, {"StartDate", "Data rozpoczęcia"}, {"EndDate", "Termin"},
      {"Completed", "Wykonano (%)"}, {"CompletedDate", "Data wykonania"}, {"Reminder", "Przypomnienie"},
      {"ReminderDate", "Data przypomnienia"}, {"Description", "Opis"}, {"TypPojazdu", "Typ pojazdu"},
      {"Pojemnosc", "Pojemność silnika"}, {"NumerRejestracyjny", "Numer rejestracyjny"},
      {"Stawka", "Stawka za 1 km"}, {"PojazdID", "Pojazd"}, {"KodUrzedu", "Kod urzędu"},
      {"Naczelnik", "Naczelnik"}, {"NazwaBanku", "Nazwa banku"}, {"KontoPIT", "Konto PIT"},
      {"KontoCIT", "Konto CIT"}, {"KontoVAT", "Konto VAT"}, {"KontoInneDochody", "Konto inne dochody"},
      {"KRS", "KRS"}, {"Symbol", "Symbol"}, {"Dostawca", "Dostawca"}, {"Odbiorca", "Odbiorca"},
      {"Uwagi", "Uwagi"}, {"UpowaznieniStr", "Osoby upoważnione"}, {"Indeks", "Indeks"},
      {"Jednostka", "Jednostka miary"}, {"StawkaVAT", "Stawka VAT (%)"}, {"PKWiU", "PKWiU"},
      {"Usluga", "Usługa"}, {"CenaZakupu", "Cena zakupu"}, {"CenaSprzedazy", "Cena sprzedaży"},
      {"Stan", "Stan"},
  };
  return labels;
}

// A piece of a property's declared text "caption[:category[:auto-complete set]]" (0 the caption, 2 the set).
std::string DeclaredPart(const OXNPropInfo* info, int part) {
  // No property information or no declared text yields the empty text, which LabelOf treats as
  // having no declared caption.
  if (info == nullptr || !info->DeclDesc) return {};
  std::istringstream in(*info->DeclDesc);
  std::string piece;
  // Splits on ':' and returns the piece at index part: for declared text "A:B:C", part 0 gives "A"
  // and part 2 gives "C", while "A:B" has no part 2 and gives the empty text.
  for (int i = 0; std::getline(in, piece, ':'); ++i)
    if (i == part) return piece;
  return {};
}

// Tries, in order: the label table with the full name, the table with the name stripped of "OF"
// and then of "Z", the declared caption, and finally the property name itself.
std::string LabelOf(const std::string& property, const OXNPropInfo* info) {
  const auto& labels = Labels();
  if (auto it = labels.find(property); it != labels.end()) return it->second;
  for (const char* prefix : {"OF", "Z"}) {
    const std::string p(prefix);
    // A prefix is stripped only when something follows it, so a property named exactly "Z" is not
    // looked up as the empty name; "ZKod" becomes "Kod" and is labelled "Kod pocztowy", and
    // "OFPESEL" becomes "PESEL".
    if (property.size() > p.size() && property.compare(0, p.size(), p) == 0)
      if (auto it = labels.find(property.substr(p.size())); it != labels.end()) return it->second;
  }
  // The declared caption belongs to the full, unstripped property, and it is reached only when no
  // table entry matched.
  if (std::string declared = DeclaredPart(info, 0); !declared.empty()) return declared;
  return property;
}

// The control a property of that type takes in an editor built from its class.
TEditorControl ControlOf(const OXNPropInfo& info) {
  // The type name is tested before the value kind, so TDate and TDateTime properties get a date
  // edit whatever kind their value has.
  if (info.TypeName == "TDate" || info.TypeName == "TDateTime") return TEditorControl::ecDateEdit;
  switch (info.ValueKind) {
    case TPropValueKind::Bool: return TEditorControl::ecCheckBox;
    case TPropValueKind::Enum16: return TEditorControl::ecComboBox;
    case TPropValueKind::Double: return TEditorControl::ecNumericEdit;
    case TPropValueKind::Currency: return TEditorControl::ecCurrencyEdit;
    case TPropValueKind::Int32:
    case TPropValueKind::UInt32:
    case TPropValueKind::Int16:
    case TPropValueKind::UInt16:
    case TPropValueKind::Int64: return TEditorControl::ecIntegerEdit;
    // Any value kind not listed above falls back to a plain edit.
    default: return TEditorControl::ecEdit;
  }
}

// Linear search by exact name. Returns null when there is no class, as for the hand-built editors,
// or when the class has no such property.
const OXNPropInfo* PropertyOf(const OXNClass* cls, const std::string& name) {
  if (cls == nullptr) return nullptr;
  for (const OXNPropInfo* info : cls->Properties())
    if (info->Name == name) return info;
  return nullptr;
}

// The single-letter codes written after ':' in a page's field list; an unknown letter gives a
// plain edit.
TEditorControl ControlOf(char code) {
  switch (code) {
    case 'B': return TEditorControl::ecEditBtn;
    case 'C': return TEditorControl::ecCheckBox;
    case 'D': return TEditorControl::ecDateEdit;
    case 'K': return TEditorControl::ecMaskEdit;
    case 'O': return TEditorControl::ecComboBox;
    case 'I': return TEditorControl::ecIntegerEdit;
    case 'Y': return TEditorControl::ecCurrencyEdit;
    case 'N': return TEditorControl::ecNumericEdit;
    case 'S': return TEditorControl::ecSpinEdit;
    case 'X': return TEditorControl::ecMemo;
    case 'T': return TEditorControl::ecDateTimePicker;
    default: return TEditorControl::ecEdit;
  }
}

// A page from its caption and a list of fields "Property[:control][@Dictionary]" separated by blanks. With
// the edited class, a field that names no control takes its property's (ControlOf) and one that names no
// dictionary the one its property's declaration names.
TEditorPage Page(std::string caption, const std::string& fields, const OXNClass* cls = nullptr) {
  TEditorPage page{std::move(caption), {}};
  std::istringstream in(fields);
  std::string item;
  // Tokens are separated by blanks; an empty field list, like the firm's "Podatki" page, yields a
  // page with no fields.
  while (in >> item) {
    TEditorField f;
    bool dictionary = false, control = false;
    // '@' is cut off before ':' is looked for, so the control code must come before the
    // dictionary. "Plec:O@X" parses as control O with dictionary X, whereas in "Plec@X:O" the ":O"
    // stays inside the dictionary name.
    if (auto at = item.find('@'); at != std::string::npos) {
      f.Dictionary = item.substr(at + 1);
      item.erase(at);
      dictionary = true;
    }
    if (auto colon = item.find(':'); colon != std::string::npos) {
      // Only the character right after ':' is read, so "Kod:K" gives a mask edit. A trailing ':'
      // reads the string's terminating null and gives a plain edit.
      f.Control = ControlOf(item[colon + 1]);
      item.erase(colon);
      control = true;
    }
    // Explicit codes win: the class supplies a control or a dictionary only where the field text
    // gave none. Without a class, info is null and the field keeps TEditorField's defaults for
    // both.
    const OXNPropInfo* info = PropertyOf(cls, item);
    if (info != nullptr && !control) f.Control = ControlOf(*info);
    if (info != nullptr && !dictionary) f.Dictionary = DeclaredPart(info, 2);
    f.Property = item;
    // The label is looked up with the name after the codes are cut off, so "Plec:O" is labelled
    // through "Plec".
    f.Label = LabelOf(item, info);
    page.Fields.push_back(std::move(f));
  }
  return page;
}

// An editor with no behaviour of its own: its pages from the edited class's properties, no look-ups.
TEditorDesc ClassEditor(std::string editorClass, std::string caption, int helpContext, const OXNClass& cls,
                        const std::vector<std::pair<std::string, std::string>>& pages,
                        const std::map<std::string, std::string>& labels = {}) {
  // NodeClass keeps the class's address, and the pages are built with that class, so unmarked
  // fields take their control and dictionary from the property declarations.
  TEditorDesc d;
  d.EditorClass = std::move(editorClass);
  d.Caption = std::move(caption);
  d.HelpContext = helpContext;
  d.NodeClass = &cls;
  for (const auto& [pageCaption, fields] : pages) {
    d.Pages.push_back(Page(pageCaption, fields, &cls));
    // Overrides are applied after each page is built, so they beat the shared label table:
    // "Nazwisko" reads "Nazwisko właściciela" only in the editors that pass that override.
    for (TEditorField& f : d.Pages.back().Fields)
      if (auto it = labels.find(f.Property); it != labels.end()) f.Label = it->second;
  }
  return d;
}

// Called once, by NodeEditorDescs. The shared field lists below are joined with a blank at each
// seam; without it two property names would fuse into one token.
std::vector<TEditorDesc> MakeDescs() {
  const std::string kontakt = "Telefon Telefon2 Fax Komorka WWW eMail";
  const std::string osoba =
      "PESEL MiejsceUrodzenia@Miasta Obywatelstwo@Obywatelstwa Plec:O NrDowodu Paszport Nazwisko@Nazwiska "
      "Imie@Imiona Imie2@Imiona NazwiskoPanienskie@Nazwiska ImieOjca@Imiona ImieMatki@Imiona DataUrodzenia:D NIP";
  // The registered-address twins of zamieszkanie, in the same order. Each Z field is labelled from
  // its base property through the prefix rule, e.g. ZKod gets "Kod pocztowy".
  const std::string zameldowanie =
      "ZKraj@Kraje ZWojewodztwo@Wojewodztwa ZPowiat@Powiaty ZGmina@Gminy ZUlica@Ulice ZDom ZLokal "
      "ZMiejscowosc@Miasta ZKod:K ZPoczta@Miasta";
  const std::string zamieszkanie =
      "Kraj@Kraje Wojewodztwo@Wojewodztwa Powiat@Powiaty Gmina@Gminy Ulica@Ulice Dom Lokal Miejscowosc@Miasta "
      "Kod:K Poczta@Miasta";
  std::vector<TEditorDesc> d;
  // These hand-built editors call Page without a class, so only the codes in the text choose
  // controls and dictionaries, and labels come from the table or the OF/Z prefix rule. The firm's
  // personal and residential pages use OF-prefixed properties, labelled by their base names.
  d.push_back({"TPodatnikNodeEditForm", "Firma", 101,
               {Page("Dane firmy",
                     "Nazwa NazwaSkrocona NIP UrzadSkarbowy:B Regon OsobaFizyczna:C BankNazwa BankNumerRachunku "
                     "DataRozpoczeciaDzialalnosci:D BankKraj@Kraje"),
                Page("Siedziba", zamieszkanie + " Skrytka AdresSiedzibyWaznyOd:D"),
                Page("Dane personalne",
                     "OFUrzadSkarbowy:B OFPESEL OFMiejsceUrodzenia@Miasta OFObywatelstwo@Obywatelstwa OFPlec:O "
                     "OFNrDowodu OFPaszport Nazwisko@Nazwiska Imie@Imiona Imie2@Imiona "
                     "OFNazwiskoPanienskie@Nazwiska OFImieOjca@Imiona OFImieMatki@Imiona OFDataUrodzenia:D"),
                Page("Adres zamieszkania",
                     "OFKraj@Kraje OFWojewodztwo@Wojewodztwa OFPowiat@Powiaty OFGmina@Gminy OFUlica@Ulice OFDom "
                     "OFLokal OFMiejscowosc@Miasta OFKod:K OFPoczta@Miasta OFTelefon DataZamieszkania:D"),
                Page("Kontakt", kontakt), Page("Podatki", ""),
                Page("Inne",
                     "NazwaOrganuRejestrowego@OrganyRejestrowe NazwaRejestru@Rejestry NumerWpisuDoRejestru "
                     "DataWpisuDoRejestru:D PodstawowyRodzajDzialalnosci@RodzajeDzialalnosci "
                     "DrugorzednyRodzajDzialalnosci PKD1 PKD2 EKD1 EKD2"),
                Page("Formularze",
                     "PrzelewZAdresem:C FakturySposobWyliczaniaVAT:O AutoNumeracjaFakturTrybNumerowania:O "
                     "AutoNumeracjaFakturPrefiks AutoNumeracjaFakturSufiks AutoNumeracjaFakturNastepnyNumerWMiesiacu:I "
                     "AutoNumeracjaFakturNastepnyNumerWRoku:I OsobaOdpowNazwisko@Nazwiska OsobaOdpowImie@Imiona "
                     "OsobaOdpowTelefon PrecyzjaFaktur:I UwzglednijIndywidualneListyPlac:C ListyPlacWgDatyWyplaty:C"),
                Page("Księgi", "TrybNumerowania:O DrukujKazdyRejestrOdNowejStrony:C DrukujKolumneKPiRUwagi:C"),
                Page("Biuro", "Klient:C")},
               {"UrzadSkarbowy", "OFUrzadSkarbowy"},
               acNone});
  // The employee editor reuses the person, address and contact lists, adding the date that belongs
  // to each address; the pay fields mix currency edits (Y), integer edits (I) and check boxes (C).
  d.push_back({"TPracownikNodeEditForm", "Pracownik", 12,
               {Page("Dane personalne", osoba), Page("Adres zamieszkania", zamieszkanie + " DataZamieszkania:D"),
                Page("Adres zameldowania", zameldowanie + " DataZameldowania:D"), Page("Kontakt", kontakt),
                Page("Podatki", "UrzadSkarbowy:B"), Page("Inne", "BankNazwa BankNumerRachunku BankKraj@Kraje"),
                Page("Płace",
                     "KosztyUzyskania:Y UlgaPodatkowa:Y DomyslneKosztyUzyskania:C DomyslnaUlgaPodatkowa:C "
                     "WynagrodzenieBrutto:Y Zatrudniony:C EtatLicznik:I EtatMianownik:I UwzglednijUlgePodatkowa:C "
                     "UwzglednijKosztyUzyskania:C")},
               {"UrzadSkarbowy"},
               acBoth});
  d.push_back({"TWlascicielNodeEditForm", "Właściciel", 12,
               {Page("Dane personalne", osoba + " BankNazwa BankNumerRachunku BankKraj@Kraje"),
                Page("Adres zamieszkania", zamieszkanie + " DataZamieszkania:D"),
                Page("Adres zameldowania", zameldowanie + " DataZameldowania:D"), Page("Kontakt", kontakt),
                Page("Podatki", "UrzadSkarbowy:B UrzadSkarbowyVAT:B UlgaPodatkowa:C"),
                Page("Inne",
                     "NazwaOrganuRejestrowego@OrganyRejestrowe NazwaRejestru@Rejestry NumerWpisuDoRejestru "
                     "DataWpisuDoRejestru:D"),
                Page("Formularze", "PrzelewZAdresem:C"), Page("Biuro", "Klient:C")},
               {"UrzadSkarbowy", "UrzadSkarbowyVAT"},
               acBoth});
  // A single page combines the person, the tax office and the residential address, and the second
  // page holds the registered address.
  d.push_back({"TWlasciciel2NodeEditForm", "Edycja danych podatnika", 12,
               {Page("Dane podatnika, Urząd Skarbowy, adres zamieszkania",
                     "PESEL Nazwisko@Nazwiska Imie@Imiona DataUrodzenia:D NIP UrzadSkarbowy:B " + zamieszkanie +
                         " eMail"),
                Page("Adres zameldowania", zameldowanie)},
               {"UrzadSkarbowy"},
               acFromResidential});
  // ReminderDate is listed twice, once with a date edit (D) and once with a date-time picker (T),
  // so the page shows two fields for the same property. Completed uses a spin edit (S) and
  // Description a memo (X).
  d.push_back({"TTaskNodeEditForm", "Zadanie", 108,
               {Page("",
                     "Topic State:O Priority:O StartDate:D EndDate:D Completed:S CompletedDate:D Reminder:C "
                     "ReminderDate:D ReminderDate:T Description:X")},
               {},
               acNone});
  d.push_back({"TPojazdEditForm", "Pojazd", 138,
               {Page("",
                     "Nazwa NumerRejestracyjny TypPojazdu:O Pojemnosc:N Nazwisko@Nazwiska Imie@Imiona Ulica@Ulice "
                     "Dom Lokal Miejscowosc@Miasta Kod:K Poczta@Miasta")},
               {},
               acNone});
  // PojazdID is a combo box labelled "Pojazd", and Stawka uses a currency edit.
  d.push_back({"TPojazdPrzebiegiEditForm", "Przebiegi pojazdu", 138, {Page("", "PojazdID:O Stawka:Y")}, {}, acNone});

  // The editors of the offices, firms, products and mileage rates: no behaviour of their own. The offices' and
  // firms' lists are those of the look-up windows (help topic 15); the rates belong to the vehicles (138).
  const std::string adres = zamieszkanie + " Skrytka";
  // firma and bank are shared by the firm and contractor editors; for contractors firma is
  // preceded by Symbol and followed by Dostawca and Odbiorca.
  const std::string firma = "Nazwa NazwaSkrocona NIP Regon KRS PESEL OsobaFizyczna";
  const std::string bank = "BankNazwa BankNumerRachunku BankKraj@Kraje";
  // ClassEditor passes the class, so these fields get their controls from the property types
  // unless a code is given, like Uwagi:X below.
  d.push_back(ClassEditor("TUSEditForm", "Urząd Skarbowy", 15, TUrzadSkarbowy::StaticClass(),
                          {{"Urząd", "KodUrzedu Nazwa Naczelnik"},
                           {"Adres", adres},
                           {"Kontakt", kontakt},
                           {"Rachunki", "NazwaBanku KontoPIT KontoCIT KontoVAT KontoInneDochody"}}));
  d.push_back(ClassEditor("TZUSEditForm", "Zakład Ubezpieczeń Społecznych", 15, TZUS::StaticClass(),
                          {{"Oddział", "Nazwa"}, {"Adres", adres}, {"Kontakt", kontakt}}));
  d.push_back(ClassEditor("TFirmaNodeEditForm", "Firma", 15, TFirma::StaticClass(),
                          {{"Dane firmy", firma},
                           {"Adres", adres},
                           {"Kontakt", "Nazwisko Imie " + kontakt},
                           {"Bank", bank}},
                          {{"Nazwisko", "Nazwisko właściciela"}, {"Imie", "Imię właściciela"}}));
  d.push_back(ClassEditor("TKontrahentNodeEditForm", "Kontrahent", 15, TFakturyKontrahent::StaticClass(),
                          {{"Dane kontrahenta", "Symbol " + firma + " Dostawca Odbiorca"},
                           {"Adres", adres},
                           {"Kontakt", "Nazwisko Imie " + kontakt},
                           {"Bank", bank},
                           {"Faktury", "UpowaznieniStr Uwagi:X"}},
                          {{"Nazwisko", "Nazwisko właściciela"}, {"Imie", "Imię właściciela"}}));
  d.push_back(ClassEditor("TProduktNodeEditForm", "Produkt", 15, TProdukt::StaticClass(),
                          {{"", "Indeks Nazwa Jednostka PKWiU StawkaVAT Usluga CenaZakupu CenaSprzedazy Stan"}}));
  // The rate fields StawkaDo900 to StawkaMotorower have no entry in the label table, so the
  // override map supplies their captions. Without it they would fall back to the declared caption
  // or the raw property name.
  d.push_back(ClassEditor("TStawkaPrzebieguEditForm", "Stawka za 1 km przebiegu", 138,
                          TStawkaPrzebiegu::StaticClass(),
                          {{"", "StartDate EndDate StawkaDo900 StawkaPonad900 StawkaMotocykl StawkaMotorower"}},
                          {{"StartDate", "Obowiązuje od"},
                           {"EndDate", "Obowiązuje do"},
                           {"StawkaDo900", "Samochód do 900 cm³"},
                           {"StawkaPonad900", "Samochód ponad 900 cm³"},
                           {"StawkaMotocykl", "Motocykl"},
                           {"StawkaMotorower", "Motorower"}}));
  return d;
}

}  // namespace

const std::vector<TEditorDesc>& NodeEditorDescs() {
  // Function-local static: built on the first call, after which every call returns the same
  // vector, so the pointers FindNodeEditorDesc hands out stay valid.
  static const std::vector<TEditorDesc> descs = MakeDescs();
  return descs;
}

// Linear search that returns the first descriptor with that editor class name, or null for an
// unknown name.
const TEditorDesc* FindNodeEditorDesc(const std::string& editorClass) {
  for (const TEditorDesc& d : NodeEditorDescs())
    if (d.EditorClass == editorClass) return &d;
  return nullptr;
}

const std::vector<std::string>& ResidentialAddressFields() {
  // Same order as RegisteredAddressFields. CopyAddress pairs the two lists by index, so an entry
  // added to one must go at the same place in the other.
  static const std::vector<std::string> f = {"Kraj",  "Wojewodztwo", "Powiat",      "Gmina", "Ulica",
                                             "Dom",   "Lokal",       "Miejscowosc", "Kod",   "Poczta"};
  return f;
}

const std::vector<std::string>& RegisteredAddressFields() {
  static const std::vector<std::string> f = {"ZKraj", "ZWojewodztwo", "ZPowiat",      "ZGmina", "ZUlica",
                                             "ZDom",  "ZLokal",       "ZMiejscowosc", "ZKod",   "ZPoczta"};
  return f;
}

void CopyAddress(OXNObject& person, bool fromResidential) {
  const auto& from = fromResidential ? ResidentialAddressFields() : RegisteredAddressFields();
  const auto& to = fromResidential ? RegisteredAddressFields() : ResidentialAddressFields();
  // from and to are separate lists, so copying in index order never reads a field this loop has
  // already written. With fromResidential set, Kod goes to ZKod.
  for (size_t i = 0; i < from.size(); ++i) person.SetFieldValue(to[i], person.GetFieldValue(from[i]));
  const char* fromDate = fromResidential ? "DataZamieszkania" : "DataZameldowania";
  const char* toDate = fromResidential ? "DataZameldowania" : "DataZamieszkania";
  // The date each address carries is not in the lists and is copied on its own, DataZamieszkania
  // to DataZameldowania or back.
  person.SetFieldValue(toDate, person.GetFieldValue(fromDate));
}

// Acts only on a move to completed: the percentage becomes 100 and the completed date becomes
// today. Any other state, or a task already at 100 percent, is left as it is, so its completed
// date is not overwritten.
void TaskStateChanged(TTask& task, TDate today) {
  if (task.FState != TTaskState::tsCompleted || task.FCompleted == 100) return;
  task.SetFieldValue("Completed", Variant(int64_t{100}));
  task.SetFieldValue("CompletedDate", Variant(today));
}

bool TaskCompletedChanged(TTask& task, TDate today) {
  // Derives the state from the percentage: 100 or more is completed, above 0 and below 100 is in
  // progress, and 0 or less is not started. For example, 40 gives in progress.
  const TTaskState wanted = task.FCompleted >= 100  ? TTaskState::tsCompleted
                            : task.FCompleted > 0   ? TTaskState::tsInProgress
                                                    : TTaskState::tsNotStarted;
  // Returns false without writing anything when the state already matches.
  if (task.FState == wanted) return false;
  // The state is stored as its underlying integer value.
  task.SetFieldValue("State", Variant(int64_t{static_cast<int>(wanted)}));
  // Reaching completed stamps today; any other wanted state sets the completed date to 0.0.
  task.SetFieldValue("CompletedDate", Variant(wanted == TTaskState::tsCompleted ? today : 0.0));
  return true;
}

// Rates are tried in the order given; the first non-null rate whose TestMonth accepts the year and
// month wins, and null is returned when none does.
const TStawkaPrzebiegu* MatchingMileageRate(const std::vector<const TStawkaPrzebiegu*>& rates, int year, int month) {
  for (const TStawkaPrzebiegu* rate : rates)
    if (rate && rate->TestMonth(year, month)) return rate;
  return nullptr;
}

// An empty optional means no rate covers that month; otherwise the result is whatever StawkaDla
// gives for the vehicle type.
std::optional<double> MileageRateFor(const std::vector<const TStawkaPrzebiegu*>& rates, int year, int month,
                                     TTypPojazduOsobowego type) {
  const TStawkaPrzebiegu* rate = MatchingMileageRate(rates, year, month);
  if (!rate) return std::nullopt;
  return rate->StawkaDla(type);
}

}  // namespace kv
