// The domain's registration (KV3DBClasses.h): the tables of enumerations, class ids, categories and look-up
// windows, and RegisterDBTypes, which hands them to the registries and the catalogue.
#include "domain/KV3DBClasses.h"

#include <string_view>

#include "domain/Dokument.h"
#include "domain/Ewidencje.h"
#include "domain/Faktury.h"
#include "domain/Klient.h"
#include "domain/Place.h"
#include "domain/Pojazdy.h"
#include "domain/SrodkiTrwale.h"
#include "domain/Udzialy.h"
#include "domain/Zadania.h"
#include "domain/Zaliczki.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"

namespace kv {

const std::vector<TDomainEnum>& DomainEnums() {
  // The table is built on the first call and kept afterwards. Each entry gives the enumeration's
  // name, its identifiers in ordinal order, then (value, caption, ShowInCombo) triples that match
  // by value, not by position. They may be out of order: TTrybNumerowania lists 1 before 0, and
  // Karta płatnicza (5) comes after 8. They may also leave values without a caption: TKolumnyKPiR
  // captions only 0 and 7 to 15. A false flag keeps the caption but marks it off for combo lists.
  static const std::vector<TDomainEnum> kEnums = {
      {"TGender", {"Unknown", "Male", "Female"}, {{0, "Nie wybrano", true}, {1, "Mężczyzna", true}, {2, "Kobieta", true}}},
      {"TFakturySposobWystawiania", {"fkswNetto", "fkswBrutto"}, {{0, "Netto", true}, {1, "Brutto", true}}},
      {"TFakturyRodzajPlatnosci",
       {"fkrpGotowka", "fkrpPrzelew", "fkrpZaPobraniem", "fkrpZaplaconoPrzelewem", "fkrpZaplaconoGotowka", "fkrpKarta",
        "fkrpWeksel", "fkrpCzek", "fkrpKompensata", "fkrpPrzekazPocztowy"},
       {{0, "Gotówka", true}, {1, "Przelew", true}, {2, "Za pobraniem", true}, {3, "Zapłacono przelewem", true},
        {4, "Zapłacono gotówką", true}, {6, "Weksel", true}, {7, "Czek", true}, {8, "Kompensata", true},
        {5, "Karta płatnicza", true}, {9, "Przekaz pocztowy", true}}},
      {"TFakturySposobWyliczaniaVAT", {"fkswvOdSumyNetto", "fkswvSumaVAT"},
       {{0, "Od sum netto w przekroju stawek", true}, {1, "Sumy wartości VAT pozycji faktury w przekroju stawek", true}}},
      {"TFakturyTyp",
       {"fktFakturaVAT", "fktFakturaVATMP", "fktMarza", "fktWewnetrzna", "fktRachunek", "fktRR", "fktZaliczkowa",
        "fktParagon", "fktWNT"},
       {{0, "Faktura VAT", true}, {1, "Faktura VAT MP", true}, {2, "Faktura VAT marża", true},
        {3, "Faktura wewnętrzna", true}, {4, "Rachunek", true}, {5, "Faktura VAT RR", true},
        {6, "Faktura VAT zaliczkowa", true}, {7, "Paragon", true}, {8, "Faktura wewnętrzna WNT", true}}},
      {"TFakturyRodzajNumeracji", {"fkrnAutomatyczna", "fkrnReczna"}, {{0, "Automatyczna", true}, {1, "Ręczna", true}}},
      {"TRodzajTerminuPlatnosci",
       {"fktpDzisiaj", "fktp7Dni", "fktp14Dni", "fktp21Dni", "fktp30Dni", "fktp45Dni", "fktp60Dni", "fktp90Dni",
        "fktpZgodnieZUmowa", "fktpWDniuDostawy", "fktpInne"},
       {{0, "Dzisiaj", true}, {1, "7 dni", true}, {2, "14 dni", true}, {3, "21 dni", true}, {4, "30 dni", true},
        {5, "45 dni", true}, {6, "60 dni", true}, {7, "90 dni", true}, {8, "Zgodnie z umową", true},
        {9, "W dniu dostawy", true}, {10, "Inne", true}}},
      {"TFakturyFormaWydruku", {"fkfwOryginalIKopia", "fkfwBezNapisu", "fkfwOryginalKopia", "fkfwOryginalKopie"},
       {{0, "Oryginał i kopia", true}, {1, "Bez napisu (1x)", true}, {2, "Oryginał\\kopia", true},
        {3, "Oryginał + ", true}}},
      {"TTypDokumentu",
       {"tdSprzedaz", "tdZakup", "tdZakupWyposazenia", "tdZakupSrodkaTrwalego", "tdWydatkiNaSamochodPrywatny",
        "tdSprzedazNieudokumentowana", "tdWydatekR"},
       {{0, "Przychody, VAT należny", true}, {1, "Zakupy, wydatki, VAT naliczony", true},
        {2, "Zakup wyposażenia", true}, {3, "Zakup środków trwałych", true}, {4, "Wydatki na samochód prywatny", true},
        {5, "Sprzedaż nieudokumentowana", true}, {6, "Wydatek (koszty)", true}}},
      {"TTypVAT",
       {"tvNieZdefiniowane", "tvSprzedaz", "tvZakup", "tvZakupStrukturaSprzedazy", "tvZakupSrodkiTrwale",
        "tvZakupSrodkiTrwaleStrukturaSprzedazy", "tvSprzedazNieudokumentowana", "tvSprzedazWDT", "tvSprzedazExport",
        "tvSprzedazWNT", "tvSprzedazImportUslug", "tvDostawaTowarowDlaKtorejPodatnikiemJestNabywca",
        "tvSprzedazZWPozaTerytorium", "tvSprzedazImportTowarowArt33a", "tvSprzedazZWPozaTerytoriumSwiadczenieUslugUE",
        "tvSprzedazImportUslugOdPodatnikowUEArt28b"},
       {{0, "Nie zdefiniowano", true},
        {1, "Dostawa towarów oraz świadczenie usług, na terytorium kraju", true},
        {2, "Nabycie towarów i usług pozostałych", true},
        {3, "Nabycie towarów i usług pozostałych odliczane według struktury sprzedaży", true},
        {4, "Nabycie środków trwałych", true},
        {5, "Nabycie środków trwałych odliczane według struktury sprzedaży", true},
        {6, "Sprzedaż nieudokumentowana", true},
        {7, "Wewnątrzwspólnotowa dostawa towarów", true},
        {8, "Eksport towarów", true},
        {9, "Wewnątrzwspólnotowe nabycie towarów", true},
        {10, "Import usług", true},
        {11, "Dostawa towarów, dla której podatnikiem jest nabywca", true},
        {12, "Dostawa towarów oraz świadczenie usług, poza terytorium kraju", true},
        {13, "Import towarów, podlegający rozliczeniu zgodnie z art.33a ustawy", true},
        {14, "Świadczenie usług, poza terytorium kraju - art. 100 ust. 1 ptk 4 ustawy", true},
        {15, "Nabycie od podatników podatku od wartości dodanej usług, do których stosuje się art. 28b ustawy", true}}},
      {"TTypDokumentuVAT", {"tdvVAT", "tdvNieVAT"}, {{0, "VAT", true}, {1, "Bez VAT", true}}},
      {"TOdliczenieVAT", {"ovOdliczany", "ovNieOdliczany"}, {{0, "Odliczany", true}, {1, "Bez odliczenia", true}}},
      {"TTypKonta",
       {"kontoNieZdefiniowane", "kontoBilansowe", "kontoWynikowe", "kontoInne", "kontoPozabilansowe"},
       {{0, "Nie zdefiniowane", true}, {1, "Bilansowe", true}, {2, "Wynikowe", true}, {3, "Inne", true},
        {4, "Pozabilansowe", true}}},
      {"TTypKontaKontrahenta",
       {"kontrahentNie", "kontrahentDostawcaOdbiorca", "kontrahentDostawca", "kontrahentOdbiorca"},
       {{0, "Nie kontrahent", true}, {1, "Dostawca", true}, {2, "Odbiorca", true}}},
      {"TFormaEwidencji", {"NieznanaForma", "KPiR", "Ryczalt", "KR"},
       {{0, "Nie zdefiniowana", true}, {1, "Podatkowa księga przychodów i rozchodów", true}, {2, "Ryczałt", true},
        {3, "Księga rachunkowa", false}}},
      {"TKolumnyKPiR",
       {"kNDK", "k1", "k2", "k3", "k4", "k5", "k6", "kPS", "kPP", "kPR", "kZTH", "kKUZ", "kKRiR", "kWNW", "kPW", "kWR",
        "kInne", "kUwagi"},
       {{0, "Nie do księgi", true}, {7, "Przychody ze sprzedaży", true}, {8, "Pozostałe przychody", true},
        {9, "Przychody razem", false}, {10, "Zakup towarów handlowych i materiałów", true},
        {11, "Koszty uboczne zakupu", true}, {12, "Koszty reprezentacji i reklamy", true},
        {13, "Wydatki na wynagrodzenia", true}, {14, "Pozostałe wydatki", true}, {15, "Wydatki razem", false}}},
      {"TTrybNumerowania", {"tnMiesieczne", "tnRoczne"}, {{1, "Rocznie", true}, {0, "Miesięcznie", true}}},
      {"TTrybNumerowaniaDokumentow", {"tndNone", "tndNMonthYear", "tndNYear"},
       {{0, "Wyłączone", true}, {1, "Numer/Miesiąc/Rok", true}, {2, "Numer/Rok", true}}},
      {"TSTSposobNabycia",
       {"stsZakup", "stsWytworzenie", "stsDzierzawa", "stsNieodplatnePrzyjecie", "stsAport", "stsUjawnienieNadwyzki"},
       {{0, "Zakup", true}, {1, "Wytworzenie", true}, {2, "Dzierżawa", true}, {3, "Nieodpłatne przyjęcie", true},
        {4, "Aport", true}, {5, "Ujawnienie nadwyżki", true}}},
      {"TSTMetodaAmortyzacji", {"stmLiniowa", "stmDegresywna", "stmJednorazowa"},
       {{0, "Liniowa", true}, {1, "Degresywna", true}, {2, "Jednorazowa", true}}},
      {"TSTStatus", {"sttNieUzywany", "sttUzywany", "sttAmortyzowany", "sttZlikwidowany", "sttSprzedany"},
       {{0, "Nie używany", true}, {1, "Używany", true}, {2, "Amortyzowany", true}, {3, "Zlikwidowany", true},
        {4, "Sprzedany", true}}},
      {"TTypPojazduOsobowego", {"tpoDo900", "tpoPonad900", "tpoMotocykl", "tpoMotorower"},
       {{0, "Do 900 cm", true}, {1, "Ponad 900 cm", true}, {2, "Motocykl", true}, {3, "Motorower", true}}},
      {"TTypPodatkuPIT", {"tzpSkala", "tzpLiniowy19"}, {{0, "Skala podatkowa", true}, {1, "Liniowe 19%", true}}},
      {"TOkresZaliczkiPIT", {"ozpMiesiac", "ozpKwartal"}, {{0, "Miesiąc", true}, {1, "Kwartał", true}}},
      {"TOkresZaliczkiRyczalt", {"ozrMiesiac", "ozrKwartal"}, {{0, "Miesiąc", true}, {1, "Kwartał", true}}},
      {"TTaskState", {"tsNotStarted", "tsInProgress", "tsCompleted", "tsCanceled", "tsPostponed"},
       {{0, "Nierozpoczęte", true}, {1, "W trakcie wykonywania", true}, {2, "Wykonane", true}, {3, "Anulowane", true},
        {4, "Odłożone", false}}},
      {"TTaskPriority", {"tpLow", "tpNormal", "tpHigh"}, {{0, "Niski", true}, {1, "Normalny", true}, {2, "Wysoki", true}}},
  };
  return kEnums;
}

const std::vector<TDomainClass>& DomainClasses() {
// #C turns the class name into text, so the stored name always matches the class given.
#define KV_CLS(id, C) {id, #C, &C::StaticClass}
// An id and a name with no StaticClass: the table lists them, but RegisterDBTypes skips them, so
// this file does not register those classes.
#define KV_ELSEWHERE(id, C) {id, #C, nullptr}
  // Each class keeps a fixed id, and the ids are in no sorted order (2009 comes before 2006), so
  // check a new class's id against the whole table. RegisterDBTypes hands these ids to
  // OXNClassInfos, whose error text speaks of a ClassID that must be unique.
  static const std::vector<TDomainClass> kClasses = {
      KV_CLS(2001, TEwidencje),           KV_CLS(2002, TRok),
      KV_CLS(2003, TMiesiac),             KV_CLS(2004, TDokument),
      KV_CLS(2005, TEwidencjeVAT),        KV_CLS(2009, TRejestrVAT),
      KV_CLS(2006, TDokumentVAT),         KV_CLS(2007, TKonta),
      KV_CLS(2008, TKonto),               KV_CLS(2010, TRejestryVAT),
      KV_CLS(2011, TRejestryVATSprzedazy), KV_CLS(2012, TRejestryVATZakupu),
      KV_CLS(2013, TEwidencjeLata),       KV_CLS(2014, TDokumenty),
      KV_CLS(2015, TDokumentKR),          KV_CLS(2016, TDokumentR),
      KV_CLS(2017, TDokumentKPiR),        KV_CLS(2018, TFirmy),
      KV_CLS(2020, TKlienci),             KV_CLS(2021, TKlient),
      KV_CLS(2028, TSchemat),             KV_CLS(2030, TDziennik),
      KV_CLS(2036, TUrzedySkarbowe),      KV_CLS(2037, TUrzadSkarbowy),
      KV_CLS(2038, TUzytkownicy),         KV_CLS(2039, TUzytkownik),
      KV_CLS(2040, TZUSy),                KV_CLS(2041, TZUS),
      KV_CLS(2053, TKPiR),                KV_CLS(2062, TOsobaFizyczna),
      KV_CLS(2090, TUdzialowcy),          KV_CLS(2091, TUdzialowiec),
      KV_CLS(2092, TUdzialy),             KV_CLS(2093, TUdzial),
      KV_CLS(2094, TSkladkiZUS),          KV_CLS(2095, TSkladkaZUS),
      KV_CLS(2101, TFaktury),             KV_CLS(2110, TFakturyJednostki),
      KV_CLS(2111, TFakturyJednostka), KV_CLS(2120, TFakturyKontrahenci),
      KV_CLS(2121, TFakturyKontrahent), KV_CLS(2130, TFakturyUstawienia),
      KV_CLS(2141, TProdukty),            KV_CLS(2142, TProdukt),
      KV_CLS(2200, TSTSrodkiTrwale),      KV_CLS(2201, TSTSrodekTrwaly),
      KV_CLS(2202, TSTUmorzenia),   KV_CLS(2203, TSTUmorzenie),
      KV_CLS(2204, TSTZmianyWartosci), KV_CLS(2205, TSTZmianaWartosci),
      KV_CLS(2206, TSTZmianyOsobyOdpowiedzialnej), KV_CLS(2207, TSTZmianaOsobyOdpowiedzialnej),
      KV_CLS(2300, TPlace),               KV_CLS(2301, TPracownicy),
      KV_CLS(2302, TPracownik),     KV_CLS(2303, TPlaceLata),
      KV_CLS(2304, TPlaceRok),      KV_CLS(2305, TPlaceMiesiac),
      KV_CLS(2306, TListyPlac),     KV_CLS(2307, TListaPlac),
      KV_CLS(2308, TListaPlacPracownik), KV_CLS(2309, TUmowyZlecenia),
      KV_CLS(2310, TUmowyDzielo),         KV_CLS(2311, TUmowaZlecenia),
      KV_CLS(2312, TUmowaDzielo),   KV_CLS(3000, TForms),
      KV_ELSEWHERE(3001, OXNFormNode),    KV_ELSEWHERE(3010, TFormVAT7),
      KV_ELSEWHERE(3011, TFormVAT7_7),    KV_ELSEWHERE(3020, TFormDowodyKsiegowe),
      KV_ELSEWHERE(3021, TFormDW_1),      KV_CLS(3101, TNotes),
      KV_CLS(3102, TNote),          KV_CLS(3201, TTasks),
      KV_CLS(3202, TTask),          KV_CLS(3203, TTaskClient),
      KV_CLS(3204, TTaskPerson),    KV_CLS(3205, TTaskEmployee),
      KV_CLS(3206, TTaskRoot),      KV_CLS(3207, TTaskCyclic),
      KV_CLS(3208, TTaskCyclicClient), KV_CLS(3209, TTaskCyclicPerson),
      KV_CLS(3210, TTaskCyclicEmployee), KV_CLS(3211, TTaskCyclicRoot),
      KV_ELSEWHERE(3300, OXNGraphicsNodes), KV_ELSEWHERE(3301, OXNGraphicsNode),
      KV_ELSEWHERE(3310, OXNTextNodes),     KV_ELSEWHERE(3311, OXNTextNode),
      KV_CLS(3401, TStawkiPrzebiegu),     KV_CLS(3402, TStawkaPrzebiegu),
      KV_CLS(3403, TSamochodyOsobowe),    KV_CLS(3404, TSamochodOsobowy),
      KV_CLS(3405, TPrzebiegiPojazdow),   KV_CLS(3406, TPojazdPrzebiegi),
      KV_CLS(3407, TPrzebiegPojazdu), KV_CLS(3500, TRyczaltZaliczki),
      KV_CLS(3501, TRyczaltZaliczka),     KV_CLS(3502, TPITZaliczki),
      KV_CLS(3503, TPITZaliczka),
  };
#undef KV_CLS
#undef KV_ELSEWHERE
  return kClasses;
}

namespace {

// The category tree: one line a category, its depth told by its leading blanks, code and caption split
// by "|". Each category's children follow it, in the order of its child list.
constexpr std::string_view kCategoryTree = R"(FIRMA|Wszystkie dokumenty
 UC|UC - Urząd Celny
  AKC|Podatek akcyzowy
   D|Deklaracje
   R|Rejestracyjne
   Z|Załączniki
 US|US - Urząd skarbowy
  AKC|Podatek akcyzowy
   D|Deklaracje
   R|Rejestracyjne
   Z|Załączniki
  CIT|Podatek dochodowy - CIT
   D|Deklaracje
   I|Informacje
   O|Oświadczenia
   Z|Załączniki
  VAT|Podatek VAT
   D|Deklaracje
   I|Informacje
   R|Rejestracyjne
   ST|Środki transportu
   UE|UE
   W|Wnioski
   Z|Załączniki
  PCC|Podatek od czynności cywilnoprawnych
  PZ|Pozostałe
  USPW|Przelewy
  NIP|Rejestracyjne NIP
 ZUS|ZUS - Zakład Ubezpieczeń Społecznych
  I|Inne dla ZUS
  PW|Przelewy
  SR|Świadczenia rodzinne
 FK|Finansowo - księgowe
  FINANSOWE|Finansowe
  KASA|Kasowe
  KSIEGOWE|Księgowe
 PW|Przelewy, przekazy, dowody wpłaty
  PDWP|Dowody wpłaty i przelewy
  PRZ|Przekazy
 POCZTA|Pocztowe
SM|Sprzedaż
 S|Sprzedaż - faktury, rachunki
  FV|Faktury
  FK|Faktury korygujące
  NK|Noty korygujące
  R|Rachunki
 M|Magazyn
 PW|Przelewy, przekazy, dowody wpłaty
  PDWP|Dowody wpłaty i przelewy
  PRZ|Przekazy
ST|Środki trwałe
WLASCICIEL|Wszystkie dokumenty
 US|US - Urząd skarbowy
  PIT|Podatek dochodowy - PIT
   D|Deklaracje
   I|Informacje
   O|Oświadczenia
   R|Rejestracyjne
   W|Wnioski
   Z|Załączniki
  VAT|Podatek VAT
   D|Deklaracje
   I|Informacje
   R|Rejestracyjne
   ST|Środki transportu
   UE|UE
   W|Wnioski
   Z|Załączniki
  PZ|Pozostałe
  USPW|Przelewy
  NIP|Rejestracyjne NIP
  PCC|Podatek od czynności cywilnoprawnych
 SPRZ|Sprzedaż - faktury, rachunki
 PW|Przelewy, przekazy, dowody wpłaty
  PDWP|Dowody wpłaty i przelewy
  PRZ|Przekazy
 ZUS|ZUS - Zakład Ubezpieczeń Społecznych
  I|Inne dla ZUS
  PW|Przelewy
 S|Samochód
 POCZTA|Pocztowe
PRACOWNIK|Wszystkie dokumenty
 AKT|Akta osobowe
  PRZEB|Przebieg stosunku pracy
  ROZW|Rozwiązanie stosunku pracy
  ZATR|Zatrudnienie
 S|Samochód
 U|Umowy i rachunki
 LISTY|Listy płac
 US|US - Urząd skarbowy
  PIT|Podatek dochodowy - PIT
   D|Deklaracje
   I|Informacje
   O|Oświadczenia
   R|Rejestracyjne
   W|Wnioski
   Z|Załączniki
  NIP|Rejestracyjne NIP
  PCC|Podatek od czynności cywilnoprawnych
 PW|Przelewy, przekazy, dowody wpłaty
  PDWP|Dowody wpłaty i przelewy
 ZUS|ZUS - Zakład Ubezpieczeń Społecznych
  I|Inne dla ZUS
  PW|Przelewy
 POCZTA|Pocztowe
PLACE|Wszystkie dokumenty
 LISTY|Listy płac
 US|US - Urząd skarbowy
  PIT|Podatek dochodowy - PIT
   D|Deklaracje
   I|Informacje
  USPW|Przelewy
 PW|Przelewy, przekazy, dowody wpłaty
  PDWP|Dowody wpłaty i przelewy
 POCZTA|Pocztowe
INNE|Wszystkie dokumenty
 US|US - Urząd skarbowy
  AKC|Podatek akcyzowy
   D|Deklaracje
   R|Rejestracyjne
   Z|Załączniki
  CIT|Podatek dochodowy - CIT
   D|Deklaracje
   I|Informacje
   O|Oświadczenia
   Z|Załączniki
  PIT|Podatek dochodowy - PIT
   D|Deklaracje
   I|Informacje
   O|Oświadczenia
   R|Rejestracyjne
   W|Wnioski
   Z|Załączniki
  VAT|Podatek VAT
   D|Deklaracje
   I|Informacje
   R|Rejestracyjne
   ST|Środki transportu
   UE|UE
   W|Wnioski
   Z|Załączniki
  PCC|Podatek od czynności cywilnoprawnych
  PZ|Pozostałe
  USPW|Przelewy
  NIP|Rejestracyjne NIP
 ZUS|ZUS - Zakład Ubezpieczeń Społecznych
  I|Inne dla ZUS
  PW|Przelewy
  SR|Świadczenia rodzinne
 FK|Finansowo - księgowe
  FINANSOWE|Finansowe
  KASA|Kasowe
  KSIEGOWE|Księgowe
 PW|Przelewy, przekazy, dowody wpłaty
  PDWP|Dowody wpłaty i przelewy
  PRZ|Przekazy
 POCZTA|Pocztowe
)";

// Turns kCategoryTree into a list in the text's order, with parents before children. A Name is its
// ancestors' codes and its own joined by a backslash, and ParentName is the parent's Name. "FIRMA"
// gives FIRMA, " UC" below it gives FIRMA\UC, "  AKC" gives FIRMA\UC\AKC, and a later " US" gives
// FIRMA\US. Codes such as D recur under different parents, and their full names keep them apart.
std::vector<TDomainCategory> ParseCategories() {
  std::vector<TDomainCategory> list;
  std::vector<std::string> path;  // the full names of the current line's ancestors, by depth
  size_t pos = 0;
  while (pos < kCategoryTree.size()) {
    // The text must end with a newline: after the last line's '\n', pos reaches size() and the
    // loop stops.
    const size_t end = kCategoryTree.find('\n', pos);
    std::string_view line = kCategoryTree.substr(pos, end - pos);
    pos = end + 1;
    size_t depth = 0;
    while (depth < line.size() && line[depth] == ' ') ++depth;
    // The depth is the number of leading blanks, one per level, and is stripped before the code is
    // read.
    line.remove_prefix(depth);
    // A line without '|' would take the whole line as both code and description, since npos + 1
    // wraps to 0.
    const size_t bar = line.find('|');
    const std::string code(line.substr(0, bar));
    // Drops the entries left by deeper lines before this one. A line may be at most one level
    // deeper than the line before it; a bigger jump would make its parent an empty padding entry.
    path.resize(depth);
    TDomainCategory c;
    // path.back() is read only at depth 1 or more, after resize has kept that many entries.
    c.ParentName = depth == 0 ? std::string() : path.back();
    c.Name = depth == 0 ? code : c.ParentName + "\\" + code;
    c.Description = std::string(line.substr(bar + 1));
    // The new Name becomes the parent of any following line that is one level deeper.
    path.push_back(c.Name);
    list.push_back(std::move(c));
  }
  return list;
}

}  // namespace

const std::vector<TDomainCategory>& DomainCategories() {
  // Parsed on the first call only; later calls return the same list.
  static const std::vector<TDomainCategory> kCategories = ParseCategories();
  return kCategories;
}

const std::vector<const char*>& DomainLookUpForms() {
  // Window class names that RegisterDBTypes hands, in this order, to the host's
  // RegisterWindowClass.
  static const std::vector<const char*> kForms = {
      "TUSLookUpForm",          "TFirmLookUpForm",     "TZUSLookUpForm",          "TWlascicieleLookUpForm",
      "TPracownicyLookUpForm", "TProduktyLookUpForm", "TKontrahenciLookUpForm", "TKlienciLookUpForm"};
  return kForms;
}

// Registers in a fixed order: the two node types, the enumerations with their captions, the
// classes, and then, only when there is a host, the categories, the report scan and the look-up
// windows. With a null host, only the type and class registries are filled.
void RegisterDBTypes(IDomainRegistrationHost* host) {
  OXNTypes& types = GetOXNTypes();
  OXNClassInfos& classes = GetOXNClassInfos();
  // A second registration is refused before anything changes (its enumerations would stand twice).
  if (classes.FindClassInfo(TEwidencje::StaticClass()) != nullptr)
    throw OXNException("OXNClassInfos.Add: klasa 'TEwidencje' jest już zarejestrowana lub ClassID nie jest unikalny.");

  types.AddTNode("TKlient");
  types.AddTNode("TUrzadSkarbowy");

  for (const TDomainEnum& e : DomainEnums()) {
    // The identifiers are copied into a string vector, and the captions are then attached by
    // value, each with its flag from the table.
    OXNEnumInfo& info = types.AddEnum(e.Name, std::vector<std::string>(e.Identifiers.begin(), e.Identifiers.end()));
    for (const TDomainEnumValue& v : e.Values) info.AddDesc(v.Value, v.Desc, v.ShowInCombo);
  }

  // KV_ELSEWHERE entries have no StaticClass and are passed over; the rest are added under their
  // table id.
  for (const TDomainClass& c : DomainClasses())
    if (c.StaticClass != nullptr) classes.Add(c.StaticClass(), c.ClassID);

  if (host == nullptr) return;
  // Categories reach the host in parsed order, so each parent is added before its children.
  for (const TDomainCategory& c : DomainCategories()) host->AddCategory(c.ParentName, c.Name, c.Description);
  // Reports are scanned after the categories are in place and before the look-up windows are
  // registered.
  host->ScanReports();
  for (const char* form : DomainLookUpForms()) host->RegisterWindowClass(form);
}

}  // namespace kv
