/*
 * Binds the wizard's record classes to their stored properties and gives a few values derived from
 * them. Each DeclareProperties pairs a property name with a member, an array element or, once, a
 * computed value; the names keep their own spelling, often with Polish letters that the member
 * names drop. Round2 rounds the derived amounts, and the cost cap and relief sums are computed
 * from loaded fields. RegisterPITRecords hands every listed class to RegisterSQLDBClass.
 */
#include "pitwizard/core/PITRecords.h"

#include <algorithm>

#include "vx/VXLibNumbers.h"

namespace kv::pit {

// Rounds to two decimal places through VXLib::RoundDecimal with -2 as the digit position;
// PartnerShare and PrzychodPodatnikaRazem round through it.
double Round2(double value) { return VXLib::RoundDecimal(-2, false, value); }

// ---- TPIT_11_40 ---------------------------------------------------------------------------------------------
double TPIT_11_40::KosztyLimit(int32_t typ) {
  // Types 2, 3 and 4 each have their own cap; any other value, including 0, 1 or a negative type,
  // falls to 1335.
  switch (typ) {
    case 2: return 2002.05;
    case 3: return 1668.72;
    case 4: return 2502.56;
    default: return 1335;
  }
}

// Cuts employee costs to the cap of the record's own cost type: FKosztyPraca 3000 with type 3
// gives 1668.72, while 1000 with type 9 gives 1000, since that is under the default of 1335.
double TPIT_11_40::KosztyPracaDoLimitu() const { return std::min(FKosztyPraca, KosztyLimit(FKosztyUzyskaniaTyp)); }

// Declares the PIT-11 amounts by name; the type stored under KosztyUzyskaniaTyp is the one that
// KosztyPracaDoLimitu passes to KosztyLimit.
void TPIT_11_40::DeclareProperties(TSQLDBProperties<TPIT_11_40>& p) {
  using C = TPIT_11_40;
  p.Member("DodatekZaRozlake", &C::FDodatekZaRozlake);
  p.Member("BiletyZaDojazdy", &C::FBiletyZaDojazdy);
  p.Member("KosztyUzyskaniaTyp", &C::FKosztyUzyskaniaTyp);
  p.Member("PrzychodPraca", &C::FPrzychodPraca);
  p.Member("PrzychodyPracaAr22", &C::FPrzychodyPracaAr22);
  p.Member("KosztyPraca", &C::FKosztyPraca);
  p.Member("KosztyPracaNieLimitowane", &C::FKosztyPracaNieLimitowane);
  p.Member("ZaliczkaPraca", &C::FZaliczkaPraca);
  p.Member("PrzychodSpoldzielnia", &C::FPrzychodSpoldzielnia);
  p.Member("ZaliczkaSpoldzielnia", &C::FZaliczkaSpoldzielnia);
  p.Member("PrzychodEmeryturyZagraniczne", &C::FPrzychodEmeryturyZagraniczne);
  p.Member("ZaliczkaEmeryturyZagraniczne", &C::FZaliczkaEmeryturyZagraniczne);
  p.Member("PrzychodAreszt", &C::FPrzychodAreszt);
  p.Member("ZaliczkaAreszt", &C::FZaliczkaAreszt);
  p.Member("PrzychodFP", &C::FPrzychodFP);
  p.Member("ZaliczkaFP", &C::FZaliczkaFP);
  p.Member("PrzychodZlecenia", &C::FPrzychodZlecenia);
  p.Member("KosztyZlecenia", &C::FKosztyZlecenia);
  p.Member("ZaliczkaZlecenia", &C::FZaliczkaZlecenia);
  p.Member("PrzychodPITR", &C::FPrzychodPITR);
  p.Member("KosztyPITR", &C::FKosztyPITR);
  p.Member("ZaliczkaPITR", &C::FZaliczkaPITR);
  p.Member("PrzychodPrawa", &C::FPrzychodPrawa);
  p.Member("KosztyPrawa", &C::FKosztyPrawa);
  p.Member("ZaliczkaPrawa", &C::FZaliczkaPrawa);
  p.Member("PrzychodAktywizacyjna", &C::FPrzychodAktywizacyjna);
  p.Member("KosztyAktywizacyjna", &C::FKosztyAktywizacyjna);
  p.Member("ZaliczkaAktywizacyjna", &C::FZaliczkaAktywizacyjna);
  p.Member("PrzychodInne", &C::FPrzychodInne);
  p.Member("ZaliczkaInne", &C::FZaliczkaInne);
  p.Member("ZUSSpoleczne", &C::FZUSSpoleczne);
  p.Member("ZUSZdrowotne", &C::FZUSZdrowotne);
  p.Member("ZUSSpoleczneZagranica", &C::FZUSSpoleczneZagranica);
  p.Member("ZUSZdrowotneZagranica", &C::FZUSZdrowotneZagranica);
}

// ---- TPIT40A11A, TPIT_8C ------------------------------------------------------------------------------------
std::string TPIT40A11A::NazwaTypu() const {
  // The label shown for the record depends only on FPIT11A.
  return FPIT11A ? "PIT-11A - renty i emerytury" : "PIT-40A - renty i emerytury";
}

// Several property names carry Polish letters (PrzychódEmerytury, ZwrotŚwiadczenia) while their
// members do not; the name string is what the binding receives, so it stays as written.
void TPIT40A11A::DeclareProperties(TSQLDBProperties<TPIT40A11A>& p) {
  using C = TPIT40A11A;
  p.Member("PIT11A", &C::FPIT11A);
  p.Member("PrzychódEmerytury", &C::FPrzychodEmerytury);
  p.Member("ZaliczkaEmerytury", &C::FZaliczkaEmerytury);
  p.Member("PrzychódZasiłki", &C::FPrzychodZasilki);
  p.Member("ZaliczkaZasiłki", &C::FZaliczkaZasilki);
  p.Member("ZwrotŚwiadczenia", &C::FZwrotSwiadczenia);
  p.Member("Zdrowotne", &C::FZdrowotne);
  p.Member("ZwrotZdrowotnego", &C::FZwrotZdrowotnego);
  p.Member("ZaliczkaPoRozliczeniu", &C::FZaliczkaPoRozliczeniu);
}

void TPIT_8C::DeclareProperties(TSQLDBProperties<TPIT_8C>& p) {
  using C = TPIT_8C;
  p.Member("PrzychodyArt20Ust1", &C::FPrzychodyArt20Ust1);
  p.Member("Przychody", &C::FPrzychody);
  p.Member("Koszty", &C::FKoszty);
  p.Member("InneKoszty", &C::FInneKoszty);
  p.Member("PrzychodyG", &C::FPrzychodyG);
  p.Member("KosztyG", &C::FKosztyG);
}

// ---- Business -----------------------------------------------------------------------------------------------
void TDziałalność::DeclareProperties(TSQLDBProperties<TDziałalność>& p) {
  using C = TDziałalność;
  p.Member("Spółka", &C::FSpolka);
  p.Member("Udział", &C::FUdzial);
  p.Member("NIP", &C::FNIP);
  p.Member("REGON", &C::FREGON);
  p.Member("RodzajDziałalności", &C::FRodzajDzialalnosci);
  p.Member("MiejsceProwadzenia", &C::FMiejsceProwadzenia);
}

std::string TDziałalnośćPodatekDochodowy::NazwaTypu() const {
  // The label starts from the tax mark and gains " - spółka" for a partnership: FPodatekLiniowy
  // and FSpolka both set give "Działalność gospodarcza podatek 19% - spółka".
  std::string s = FPodatekLiniowy ? "Działalność gospodarcza podatek 19%" : "Działalność gospodarcza skala podatkowa";
  if (FSpolka) s += " - spółka";
  return s;
}

void TDziałalnośćPodatekDochodowy::DeclareProperties(TSQLDBProperties<TDziałalnośćPodatekDochodowy>& p) {
  using C = TDziałalnośćPodatekDochodowy;
  p.Member("PodatekLiniowy", &C::FPodatekLiniowy);
  p.Member("Przychód", &C::FPrzychod);
  p.Member("Koszty", &C::FKoszty);
}

double TDziałalnośćWszystko::PrzychodPodatnikaRazem() const {
  // Adds the taxpayer's revenue of the six rates and rounds only the total, so the parts are not
  // rounded one by one before they are summed.
  return Round2(PrzychodPodatnika3() + PrzychodPodatnika55() + PrzychodPodatnika85() + PrzychodPodatnika10() +
                PrzychodPodatnika17() + PrzychodPodatnika20());
}

std::string TDziałalnośćWszystko::NazwaTypu() const {
  // Suffixes are appended independently and in this order, so FRyczalt, FPodatekLiniowy and
  // FSpolka all set give "Działalność gospodarcza ryczałt 19% - spółka".
  std::string s = "Działalność gospodarcza";
  if (FRyczalt) s += " ryczałt";
  if (FPodatekLiniowy) s += " 19%";
  if (FSpolka) s += " - spółka";
  return s;
}

void TDziałalnośćWszystko::DeclareProperties(TSQLDBProperties<TDziałalnośćWszystko>& p) {
  using C = TDziałalnośćWszystko;
  p.Member("Ryczałt", &C::FRyczalt);
  p.Member("Przychód3", &C::FPrzychod3);
  p.Member("Przychód55", &C::FPrzychod55);
  p.Member("Przychód85", &C::FPrzychod85);
  p.Member("Przychód10", &C::FPrzychod10);
  p.Member("Przychód17", &C::FPrzychod17);
  p.Member("Przychód20", &C::FPrzychod20);
}

// ---- Other incomes ------------------------------------------------------------------------------------------
void TDochodInneZrodla::DeclareProperties(TSQLDBProperties<TDochodInneZrodla>& p) {
  using C = TDochodInneZrodla;
  p.Member("Przychod", &C::FPrzychod);
  p.Member("Koszty", &C::FKoszty);
  p.Member("Zaliczka", &C::FZaliczka);
  p.Member("WplaconeZaliczki", &C::FWplaconeZaliczki);
}

std::string TDochodDzialySpecjalneProdukcjiRolnej::NazwaTypu() const {
  // The label is chosen by FPodatekLiniowy alone.
  return FPodatekLiniowy ? "Działy specjalne produkcji rolnej - podatek dochodowy"
                         : "Działy specjalne produkcji rolnej";
}

void TDochodZbycieNieruchomosciPIT39::DeclareProperties(TSQLDBProperties<TDochodZbycieNieruchomosciPIT39>& p) {
  using C = TDochodZbycieNieruchomosciPIT39;
  p.Member("Przychod", &C::FPrzychod);
  p.Member("Koszty", &C::FKoszty);
  p.Member("Amortyzacja", &C::FAmortyzacja);
  p.Member("WydatkiMieszkaniowe", &C::FWydatkiMieszkaniowe);
}

void TDochodDziecka::DeclareProperties(TSQLDBProperties<TDochodDziecka>& p) {
  using C = TDochodDziecka;
  p.Member("Pożytki", &C::FPozytki);
  p.Member("PrzychódRenty", &C::FPrzychodRenty);
  p.Member("ZaliczkaRenty", &C::FZaliczkaRenty);
  p.Member("PrzychodNajem", &C::FPrzychodNajem);
  p.Member("KosztyNajem", &C::FKosztyNajem);
  p.Member("ZaliczkaNajem", &C::FZaliczkaNajem);
  p.Member("PrzychodPrawa", &C::FPrzychodPrawa);
  p.Member("KosztyPrawa", &C::FKosztyPrawa);
  p.Member("ZaliczkaPrawa", &C::FZaliczkaPrawa);
  p.Member("PrzychodInne", &C::FPrzychodInne);
  p.Member("KosztyInne", &C::FKosztyInne);
  p.Member("ZaliczkaInne", &C::FZaliczkaInne);
}

// Entry r of this table names kind r in the loop below, so the names must stay in the order of the
// indices of FPrzychod, FKoszty and FPodatek, PIT39 included.
const char* const TDochodZagraniczny::RodzajNazwa[RodzajCount] = {
    "Praca", "Działalność", "DziałalnośćWykonywanaOsobiście", "Najem", "PrawaAutorskie", "Inne",
    "PIT36L", "PIT38",      "PIT39"};

void TDochodZagraniczny::DeclareProperties(TSQLDBProperties<TDochodZagraniczny>& p) {
  using C = TDochodZagraniczny;
  p.Member("MetodaOpodatkowania", &C::FMetodaOpodatkowania);
  p.Member("Kraj", &C::FKraj);
  p.Member("KodKraju", &C::FKodKraju);
  // For each kind, three elements are bound under the kind's name with a prefix: r = 0 gives
  // PrzychodPraca, KosztyPraca and PodatekPraca for element 0 of each array.
  for (size_t r = 0; r < RodzajCount; ++r) {
    const std::string kind = RodzajNazwa[r];
    p.Element("Przychod" + kind, &C::FPrzychod, r);
    p.Element("Koszty" + kind, &C::FKoszty, r);
    // The sale of real estate's income is stored beside the amounts; its writer ignores the value, so the
    // income always follows the loaded revenue and costs.
    if (r == PIT39)
      p.Custom<double>(
          "DochódPIT39", [](const C& c) { return c.Dochod(PIT39); }, [](C&, double) {});
    // For PIT39, the computed DochódPIT39 is declared between KosztyPIT39 and PodatekPIT39.
    p.Element("Podatek" + kind, &C::FPodatek, r);
  }
}

// ---- Children and reliefs -----------------------------------------------------------------------------------
void TDziecko::DeclareProperties(TSQLDBProperties<TDziecko>& p) {
  using C = TDziecko;
  p.Member("PESEL", &C::FPESEL);
  p.Member("Imię", &C::FImie);
  p.Member("Nazwisko", &C::FNazwisko);
  // A date (a TDate) stored as a double, type 4, as the answer sets hold it; a date stored as date and time
  // (type 5) still loads.
  p.Member("DataUrodzenia", &C::FDataUrodzenia);
  p.Member("PodatnikOdliczenie", &C::FPodatnikOdliczenie);
  p.Member("MałżonekOdliczenie", &C::FMalzonekOdliczenie);
  p.Member("PodatnikCałyRok", &C::FPodatnikCalyRok);
  p.Member("MałżonekCałyRok", &C::FMalzonekCalyRok);
  // p1 to p12 bind Fp[0] to Fp[11], one mark per month for the taxpayer, and m1 to m12 do the same
  // for the spouse in Fm; together with the whole-year marks they have the same shape as the
  // TChildMonths that ChildRelief reads.
  for (size_t m = 0; m < 12; ++m) p.Element("p" + std::to_string(m + 1), &C::Fp, m);
  for (size_t m = 0; m < 12; ++m) p.Element("m" + std::to_string(m + 1), &C::Fm, m);
  p.Member("OkreślKwotęSamodzielnie", &C::FOkreslKwoteSamodzielnie);
}

double TUlgaRehabilitacyjna::LekiDoOdliczenia() const {
  // Each month counts only its amount over 100: months of 150, 80 and 100 add 50 + 0 + 0 = 50, so
  // a month of exactly 100 adds nothing.
  double sum = 0;
  for (double month : FLeki)
    if (month > 100) sum += month - 100;
  return sum;
}

double TUlgaRehabilitacyjna::Odliczenie() const {
  // When FOsobaNiepelnosprawna is 1 and FDochodOsobyNaUtrzymaniu is above LimitDochoduOsoby, the
  // relief is 0; an income equal to the limit still gets the relief computed.
  if (FOsobaNiepelnosprawna == 1 && FDochodOsobyNaUtrzymaniu > LimitDochoduOsoby) return 0;
  // Guides, car use and the guide dog are each capped at LimitWydatku on their own; the medicine
  // excess over 100 a month and the other expenses enter uncapped.
  return LekiDoOdliczenia() + std::min(FPrzewodnicy, LimitWydatku) + std::min(FUzywanieSamochodu, LimitWydatku) +
         std::min(FPiesPrzewodnik, LimitWydatku) + FInneWydatki;
}

void TUlgaRehabilitacyjna::DeclareProperties(TSQLDBProperties<TUlgaRehabilitacyjna>& p) {
  using C = TUlgaRehabilitacyjna;
  p.Member("OsobaNiepełnosprawna", &C::FOsobaNiepelnosprawna);
  p.Member("DochódOsobyNaUtrzymaniu", &C::FDochodOsobyNaUtrzymaniu);
  p.Member("Przewodnicy", &C::FPrzewodnicy);
  p.Member("PiesPrzewodnik", &C::FPiesPrzewodnik);
  p.Member("UżywanieSamochodu", &C::FUzywanieSamochodu);
  p.Member("InneWydatki", &C::FInneWydatki);
  // Leki1 to Leki12 bind FLeki[0] to FLeki[11], the months that LekiDoOdliczenia sums.
  for (size_t m = 0; m < 12; ++m) p.Element("Leki" + std::to_string(m + 1), &C::FLeki, m);
}

void TDarowizna::DeclareProperties(TSQLDBProperties<TDarowizna>& p) {
  using C = TDarowizna;
  p.Member("Kraj", &C::FKraj);
  p.Member("Miejscowość", &C::FMiejscowosc);
  p.Member("Ulica", &C::FUlica);
  p.Member("NumerDomu", &C::FNumerDomu);
  p.Member("NumerLokalu", &C::FNumerLokalu);
  p.Member("KodPocztowy", &C::FKodPocztowy);
  p.Member("Poczta", &C::FPoczta);
}

void TDarowiznaPrzelew::DeclareProperties(TSQLDBProperties<TDarowiznaPrzelew>& p) {
  using C = TDarowiznaPrzelew;
  p.Member("Cel", &C::FCel);
  p.Member("KwotaPodatnik", &C::FKwotaPodatnik);
  p.Member("KwotaMałżonek", &C::FKwotaMalzonek);
}

void TDarowiznaKrew::DeclareProperties(TSQLDBProperties<TDarowiznaKrew>& p) {
  p.Member("KrewPodatnik", &TDarowiznaKrew::FKrewPodatnik);
  p.Member("KrewMałżonek", &TDarowiznaKrew::FKrewMalzonek);
}

void RegisterPITRecords() {
  // The StaticClass of each listed class is passed to RegisterSQLDBClass in list order; a record
  // class not in this list is not registered by this function.
  for (const TSQLDBClass* cls :
       {&TPIT_11::StaticClass(), &TPIT_40::StaticClass(), &TPIT40A11A::StaticClass(), &TPIT_8C::StaticClass(),
        &TDziałalnośćPodatekDochodowy::StaticClass(), &TDziałalnośćWszystko::StaticClass(),
        &TDochodInneZrodla::StaticClass(), &TDochodNajem::StaticClass(),
        &TDochodDzialySpecjalneProdukcjiRolnej::StaticClass(), &TDochodPrawaAutorskie::StaticClass(),
        &TDochodZbycieNieruchomosciPIT39::StaticClass(), &TDochodDziecka::StaticClass(),
        &TDochodZagraniczny::StaticClass(), &TDziecko::StaticClass(), &TUlgaRehabilitacyjna::StaticClass(),
        &TDarowiznaPrzelew::StaticClass(), &TDarowiznaKrew::StaticClass()})
    RegisterSQLDBClass(*cls);
}

}  // namespace kv::pit
