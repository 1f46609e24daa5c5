// The editors' field tables and their rules.
#include "windows/core/NodeEditorsCore.h"

#include <map>
#include <sstream>

#include "core/Variant.h"
#include "domain/Pojazdy.h"
#include "domain/Zadania.h"
#include "engine/OXNObject.h"

namespace kv {

namespace {

// The caption of a property as the editors label it; the registered-address twins (Z...) and the owner's
// personal fields of a firm (OF...) take their base property's caption.
const std::map<std::string, std::string>& Labels() {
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
  };
  return labels;
}

std::string LabelOf(const std::string& property) {
  const auto& labels = Labels();
  if (auto it = labels.find(property); it != labels.end()) return it->second;
  for (const char* prefix : {"OF", "Z"}) {
    const std::string p(prefix);
    if (property.size() > p.size() && property.compare(0, p.size(), p) == 0)
      if (auto it = labels.find(property.substr(p.size())); it != labels.end()) return it->second;
  }
  return property;
}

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

// A page from its caption and a list of fields "Property[:control][@Dictionary]" separated by blanks.
TEditorPage Page(std::string caption, const std::string& fields) {
  TEditorPage page{std::move(caption), {}};
  std::istringstream in(fields);
  std::string item;
  while (in >> item) {
    TEditorField f;
    if (auto at = item.find('@'); at != std::string::npos) {
      f.Dictionary = item.substr(at + 1);
      item.erase(at);
    }
    if (auto colon = item.find(':'); colon != std::string::npos) {
      f.Control = ControlOf(item[colon + 1]);
      item.erase(colon);
    }
    f.Property = item;
    f.Label = LabelOf(item);
    page.Fields.push_back(std::move(f));
  }
  return page;
}

std::vector<TEditorDesc> MakeDescs() {
  const std::string kontakt = "Telefon Telefon2 Fax Komorka WWW eMail";
  const std::string osoba =
      "PESEL MiejsceUrodzenia@Miasta Obywatelstwo@Obywatelstwa Plec:O NrDowodu Paszport Nazwisko@Nazwiska "
      "Imie@Imiona Imie2@Imiona NazwiskoPanienskie@Nazwiska ImieOjca@Imiona ImieMatki@Imiona DataUrodzenia:D NIP";
  const std::string zameldowanie =
      "ZKraj@Kraje ZWojewodztwo@Wojewodztwa ZPowiat@Powiaty ZGmina@Gminy ZUlica@Ulice ZDom ZLokal "
      "ZMiejscowosc@Miasta ZKod:K ZPoczta@Miasta";
  const std::string zamieszkanie =
      "Kraj@Kraje Wojewodztwo@Wojewodztwa Powiat@Powiaty Gmina@Gminy Ulica@Ulice Dom Lokal Miejscowosc@Miasta "
      "Kod:K Poczta@Miasta";
  std::vector<TEditorDesc> d;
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
  d.push_back({"TWlasciciel2NodeEditForm", "Edycja danych podatnika", 12,
               {Page("Dane podatnika, Urząd Skarbowy, adres zamieszkania",
                     "PESEL Nazwisko@Nazwiska Imie@Imiona DataUrodzenia:D NIP UrzadSkarbowy:B " + zamieszkanie +
                         " eMail"),
                Page("Adres zameldowania", zameldowanie)},
               {"UrzadSkarbowy"},
               acFromResidential});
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
  d.push_back({"TPojazdPrzebiegiEditForm", "Przebiegi pojazdu", 138, {Page("", "PojazdID:O Stawka:Y")}, {}, acNone});
  // A tax office of the offices' list: the shipped offices bring their code, name and town, the user adds
  // the address and the accounts, or a whole office of his own.
  d.push_back({"TUSEditForm", "Urząd Skarbowy", 15,
               {Page("Urząd",
                     "KodUrzedu Nazwa Naczelnik Ulica@Ulice Dom Lokal Miejscowosc@Miasta Kod:K Poczta@Miasta "
                     "Telefon Fax eMail"),
                Page("Konta", "NazwaBanku KontoPIT KontoCIT KontoVAT KontoInneDochody")},
               {},
               acNone});
  return d;
}

}  // namespace

const std::vector<TEditorDesc>& NodeEditorDescs() {
  static const std::vector<TEditorDesc> descs = MakeDescs();
  return descs;
}

const TEditorDesc* FindNodeEditorDesc(const std::string& editorClass) {
  for (const TEditorDesc& d : NodeEditorDescs())
    if (d.EditorClass == editorClass) return &d;
  return nullptr;
}

const std::vector<std::string>& ResidentialAddressFields() {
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
  for (size_t i = 0; i < from.size(); ++i) person.SetFieldValue(to[i], person.GetFieldValue(from[i]));
  const char* fromDate = fromResidential ? "DataZamieszkania" : "DataZameldowania";
  const char* toDate = fromResidential ? "DataZameldowania" : "DataZamieszkania";
  person.SetFieldValue(toDate, person.GetFieldValue(fromDate));
}

void TaskStateChanged(TTask& task, TDate today) {
  if (task.FState != TTaskState::tsCompleted || task.FCompleted == 100) return;
  task.SetFieldValue("Completed", Variant(int64_t{100}));
  task.SetFieldValue("CompletedDate", Variant(today));
}

bool TaskCompletedChanged(TTask& task, TDate today) {
  const TTaskState wanted = task.FCompleted >= 100  ? TTaskState::tsCompleted
                            : task.FCompleted > 0   ? TTaskState::tsInProgress
                                                    : TTaskState::tsNotStarted;
  if (task.FState == wanted) return false;
  task.SetFieldValue("State", Variant(int64_t{static_cast<int>(wanted)}));
  task.SetFieldValue("CompletedDate", Variant(wanted == TTaskState::tsCompleted ? today : 0.0));
  return true;
}

const TStawkaPrzebiegu* MatchingMileageRate(const std::vector<const TStawkaPrzebiegu*>& rates, int year, int month) {
  for (const TStawkaPrzebiegu* rate : rates)
    if (rate && rate->TestMonth(year, month)) return rate;
  return nullptr;
}

std::optional<double> MileageRateFor(const std::vector<const TStawkaPrzebiegu*>& rates, int year, int month,
                                     TTypPojazduOsobowego type) {
  const TStawkaPrzebiegu* rate = MatchingMileageRate(rates, year, month);
  if (!rate) return std::nullopt;
  return rate->StawkaDla(type);
}

}  // namespace kv
