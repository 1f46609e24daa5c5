// The payroll nodes and the statutory figures by year (Place.h, TPlaceNode in Ewidencje.h).
#include "domain/Place.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "core/Clock.h"
#include "core/Exceptions.h"
#include "core/Money.h"
#include "domain/DomainServices.h"
#include "vx/VXLib.h"

namespace kv {

namespace {

// An amount rounded to whole złote, and a percentage of an amount in grosze, exactly
// (core/Money.h): halves away from zero in integers.
double R0(double x) { return Money::Round(x, 0); }
// Rounds to grosze through Money::Percent. Example: PercentR2(3000, 9.76) gives 292.80, and
// PercentR2(2477.45, 18) gives 445.941 rounded to 445.94.
double PercentR2(double amount, double percent) { return Money::Percent(amount, percent, 2); }
// Floors at 0 and passes any non-negative value through. FiguresOf uses it so that income,
// advances and cash never go negative.
double Max0(double x) { return x >= 0 ? x : 0; }

// The figures of one year. The employee's disability rate changed on 1 July 2007 (RentowePracownikaOdLipca).
struct TPayrollYear {
  int Year;
  double KosztyUzyskania, KosztyUzyskaniaRoczne, UlgaPodatkowa, UlgaPodatkowaRoczna;
  double EmerytalnePracownika, EmerytalnePracodawcy, RentowePracownika, RentowePracownikaOdLipca,
      RentowePracodawcy, Chorobowe, FunduszPracy, FGSP, Zdrowotne;
};

// Rows must stay consecutive years in rising order, because RatesOfYear indexes by distance from
// the first row and the static_assert below checks the order. A new year is appended as the next
// row. Positions follow TPayrollYear's member order.
constexpr TPayrollYear kPayrollYears[] = {
    {2006, 102.25, 1227, 44.17, 530.08, 9.76, 9.76, 6.5, 6.5, 6.5, 2.45, 2.45, 0.10, 8.75},
    {2007, 108.50, 1302, 47.71, 572.54, 9.76, 9.76, 6.5, 3.5, 6.5, 2.45, 2.45, 0.10, 9},
    {2008, 111.25, 1335, 48.90, 586.85, 9.76, 9.76, 1.5, 1.5, 4.5, 2.45, 2.45, 0.10, 9},
};

struct TMinimalWage {
  int Year;
  double Amount;
};
// Searched linearly by year in PlacaMinimalna, so these rows need not be consecutive. They reach
// further than kPayrollYears, so PlacaMinimalna answers for 2009 and 2010 while every rate lookup
// for those years throws.
constexpr TMinimalWage kMinimalWages[] = {{2006, 890.10}, {2007, 936}, {2008, 1126}, {2009, 1276}, {2010, 1317}};

// Every lookup for a year without a row ends here, with an Exception whose message names that
// year.
[[noreturn]] void NoRates(int year) { throw Exception("Brak stawek dla roku " + std::to_string(year) + "."); }

// The table holds consecutive years, so a year's row is found by its distance from the first.
constexpr bool ConsecutiveYears() {
  // Runs at compile time, so a gap or reordering in kPayrollYears stops the build rather than
  // returning a wrong row at run time.
  for (size_t i = 1; i < std::size(kPayrollYears); ++i)
    if (kPayrollYears[i].Year != kPayrollYears[i - 1].Year + 1) return false;
  return true;
}
static_assert(ConsecutiveYears());

const TPayrollYear& RatesOfYear(int year) {
  // The subtraction is done in int64_t so it cannot overflow int. A year before the first row
  // gives a negative difference, and casting it to size_t wraps it to a huge value. Example: 2007
  // gives row 1; 2005 gives -1, which wraps and fails the check below; 2009 gives 3, which equals
  // the size and also fails. One comparison therefore rejects years on both sides.
  const auto row = static_cast<size_t>(static_cast<int64_t>(year) - kPayrollYears[0].Year);
  if (row >= std::size(kPayrollYears)) NoRates(year);
  return kPayrollYears[row];
}

// Used by the date-taking single-rate getters. The year comes from the date, so any date in a year
// without a row throws.
const TPayrollYear& YearOfDate(TDate data) { return RatesOfYear(YearOf(data)); }

double RentowePracownika(const TPayrollYear& y, int month) {
  // From the seventh month on, the mid-year column applies. Example for 2007: month 6 gives 6.5
  // and month 7 gives 3.5. In the other years both columns are equal, so the month makes no
  // difference there.
  return month >= 7 ? y.RentowePracownikaOdLipca : y.RentowePracownika;
}

// The date-less overloads below all end here, so a plain node answers them with an Exception
// rather than a number.
[[noreturn]] void NotAvailable() { throw Exception("Funkcja niedostępna."); }

}  // namespace

// ---- TPlaceNode: the figures by date ------------------------------------------------------------------

double TPlaceNode::PlacaMinimalna(TDate data) {
  // Only the year of the date matters; every day of a year gets the same amount.
  const int year = YearOf(data);
  for (const TMinimalWage& w : kMinimalWages)
    if (w.Year == year) return w.Amount;
  // Reached only when the loop found no matching year.
  NoRates(year);
}
double TPlaceNode::KosztyUzyskania(TDate data) { return YearOfDate(data).KosztyUzyskania; }
double TPlaceNode::KosztyUzyskaniaRoczne(TDate data) { return YearOfDate(data).KosztyUzyskaniaRoczne; }
double TPlaceNode::UlgaPodatkowa(TDate data) { return YearOfDate(data).UlgaPodatkowa; }
double TPlaceNode::UlgaPodatkowaRoczna(TDate data) { return YearOfDate(data).UlgaPodatkowaRoczna; }
double TPlaceNode::PodatekDochodowy(bool uwzglednijKwoteWolna, double kwota, TDate data) {
  // The year of the date selects the scale inside VXLib. Whether the tax-free amount is applied is
  // passed through unchanged.
  return VXLib::PITScaleTaxChecked(YearOf(data), uwzglednijKwoteWolna, kwota);
}
// Both rounding helpers ignore the date and round to whole złote. Example: 1234.50 becomes 1235,
// and -0.5 becomes -1.
double TPlaceNode::PodstawaZaokraglona(double kwota, TDate) { return R0(kwota); }
double TPlaceNode::PodatekZaokraglony(double kwota, TDate) { return R0(kwota); }
double TPlaceNode::ZUSEmerytalnePracownikaStawka(TDate data) { return YearOfDate(data).EmerytalnePracownika; }
double TPlaceNode::ZUSEmerytalnePracodawcyStawka(TDate data) { return YearOfDate(data).EmerytalnePracodawcy; }
double TPlaceNode::ZUSRentowePracownikaStawka(TDate data) {
  // The month is passed as well as the year, because the employee's disability rate can change
  // within a year.
  return RentowePracownika(YearOfDate(data), MonthOf(data));
}
double TPlaceNode::ZUSRentowePracodawcyStawka(TDate data) { return YearOfDate(data).RentowePracodawcy; }
double TPlaceNode::ZUSChoroboweStawka(TDate data) { return YearOfDate(data).Chorobowe; }
double TPlaceNode::ZUSFunduszPracyStawka(TDate data) { return YearOfDate(data).FunduszPracy; }
double TPlaceNode::ZUSFGSPStawka(TDate data) { return YearOfDate(data).FGSP; }
double TPlaceNode::ZUSZdrowotneStawka(TDate data) { return YearOfDate(data).Zdrowotne; }

TPlaceNode::TZUSStawki TPlaceNode::ZUSStawki(TDate data) {
  int year, month, day;
  // The date is decoded once, giving the year and month together. Both select the row and the
  // mid-year column, exactly as the single-rate getters above do.
  DecodeDate(data, year, month, day);
  const TPayrollYear& y = RatesOfYear(year);
  // The braces fill TZUSStawki positionally, so this order must follow that type's member order.
  // FiguresOf reads the members by name.
  return {y.EmerytalnePracownika, y.EmerytalnePracodawcy, RentowePracownika(y, month), y.RentowePracodawcy,
          y.Chorobowe,            y.FunduszPracy,         y.FGSP,                      y.Zdrowotne};
}

// ---- TPlaceNode: the figures of a payroll, which only TListaPlac answers -------------------------------

double TPlaceNode::PlacaMinimalna() const { NotAvailable(); }
// Every one of these const, date-less overloads throws through NotAvailable. Only a class that
// overrides them returns a figure.
double TPlaceNode::KosztyUzyskania() const { NotAvailable(); }
double TPlaceNode::KosztyUzyskaniaRoczne() const { NotAvailable(); }
double TPlaceNode::UlgaPodatkowa() const { NotAvailable(); }
double TPlaceNode::UlgaPodatkowaRoczna() const { NotAvailable(); }
double TPlaceNode::PodatekDochodowy(bool, double) const { NotAvailable(); }
double TPlaceNode::PodstawaZaokraglona(double) const { NotAvailable(); }
double TPlaceNode::PodatekZaokraglony(double) const { NotAvailable(); }
double TPlaceNode::ZUSEmerytalnePracownikaStawka() const { NotAvailable(); }
double TPlaceNode::ZUSEmerytalnePracodawcyStawka() const { NotAvailable(); }
double TPlaceNode::ZUSRentowePracownikaStawka() const { NotAvailable(); }
double TPlaceNode::ZUSRentowePracodawcyStawka() const { NotAvailable(); }
double TPlaceNode::ZUSChoroboweStawka() const { NotAvailable(); }
double TPlaceNode::ZUSFunduszPracyStawka() const { NotAvailable(); }
double TPlaceNode::ZUSFGSPStawka() const { NotAvailable(); }
double TPlaceNode::ZUSZdrowotneStawka() const { NotAvailable(); }

// ---- TPracownik -------------------------------------------------------------------------------------------

void TPracownik::DeclareProperties(OXNProperties<TPracownik>& p) {
  using C = TPracownik;
  // Defaults and aliases are declared here. InitNewNode below still sets every field explicitly
  // after the base initialisation, so a fresh node takes its values from InitNewNode.
  p.Member("EtatLicznik", &C::FEtatLicznik).Alias("EL").Default(1);
  p.Member("EtatMianownik", &C::FEtatMianownik).Alias("EM").Default(1);
  p.Property("Etat", &C::GetEtat);
  p.Property("WymiarCzasuPracy", &C::GetWymiarCzasuPracy);
  p.Member("WynagrodzenieBrutto", &C::FWynagrodzenieBrutto).Alias("WB");
  p.Member("DomyslneKosztyUzyskania", &C::FDomyslneKosztyUzyskania).Alias("DKU").Default(true);
  p.Member("DomyslnaUlgaPodatkowa", &C::FDomyslnaUlgaPodatkowa).Alias("DUP").Default(true);
  p.Member("UwzglednijKosztyUzyskania", &C::FUwzglednijKosztyUzyskania).Alias("UKU").Default(true);
  p.Member("KosztyUzyskania", &C::FKosztyUzyskania).Alias("KU").Default(102.25).Desc("Koszty uzyskania");
  p.Member("KosztyUzyskaniaDojazd", &C::FKosztyUzyskaniaDojazd).Alias("KUD");
  p.Member("UlgaPodatkowa", &C::FUlgaPodatkowa).Alias("UP").Default(44.17).Desc("Ulga podatkowa");
  p.Member("UwzglednijUlgePodatkowa", &C::FUwzglednijUlgePodatkowa).Alias("UUP").Default(true);
  p.Member("Zatrudniony", &C::FZatrudniony).Alias("ZT").Default(true);
}

void TPracownik::InitNewNode() {
  TOsobaFizyczna::InitNewNode();
  // A new employee starts at 0/0. Etat then returns 0, because a denominator of 0 takes the branch
  // that returns the numerator unchanged.
  FEtatLicznik = FEtatMianownik = 0;
  FWynagrodzenieBrutto = 0;
  FDomyslneKosztyUzyskania = FDomyslnaUlgaPodatkowa = FUwzglednijKosztyUzyskania = false;
  FKosztyUzyskania = 0;
  FKosztyUzyskaniaDojazd = false;
  FUlgaPodatkowa = 0;
  FUwzglednijUlgePodatkowa = false;
  FZatrudniony = true;
}

void TPracownik::CreateSections() {
  // Adds three child sections by class. The document archive comes last, through CreateUnitSection
  // with the archive class ID.
  CreateSection("Forms", TForms::StaticClass());
  CreateSection("Notes", TNotes::StaticClass());
  CreateSection("Tasks", TTasks::StaticClass());
  CreateUnitSection(*this, "DocArch", kArchiveSectionClassID);
}

namespace {
double Etat(int32_t licznik, int32_t mianownik) {
  // A denominator of zero or less returns the numerator as a whole number instead of dividing.
  // Example: 1/2 gives 0.5, while 3/0 and 3/-1 both give 3.
  return mianownik <= 0 ? licznik : static_cast<double>(licznik) / mianownik;
}
}  // namespace

double TPracownik::GetEtat() const { return Etat(FEtatLicznik, FEtatMianownik); }

std::string TPracownik::GetWymiarCzasuPracy() const {
  // Produces the raw fraction, with no reduction or padding. Example: 1/2 gives "1/2", and a fresh
  // node gives "0/0".
  return std::to_string(FEtatLicznik) + "/" + std::to_string(FEtatMianownik);
}

// ---- TPlaceRok, TPlaceMiesiac ------------------------------------------------------------------------------

void TPlaceRok::DeclareProperties(OXNProperties<TPlaceRok>& p) { p.Member("Rok", &TPlaceRok::FRok).Alias("R"); }

void TPlaceRok::InitNewNode() {
  TPlaceNode::InitNewNode();
  // A new year node starts at the current year.
  FRok = YearOf(Today());
}

void TPlaceMiesiac::DeclareProperties(OXNProperties<TPlaceMiesiac>& p) {
  p.Member("Miesiac", &TPlaceMiesiac::FMiesiac).Alias("M");
  p.Property("MiesiacStr", &TPlaceMiesiac::GetMiesiacStr);
  p.Property("Rok", &TPlaceMiesiac::GetRok);
}

void TPlaceMiesiac::InitNewNode() {
  TPlaceNode::InitNewNode();
  const TDate today = Today();
  FMiesiac = MonthOf(today);
  // The month is adjusted only when the direct parent is a year node. Under a past year it starts
  // at 12, under a future year at 1, and under the current year at today's month. Example: in May,
  // a month under last year's node starts at 12.
  if (const auto* year = dynamic_cast<const TPlaceRok*>(Parent())) {
    if (year->FRok < YearOf(today)) FMiesiac = 12;
    else if (year->FRok > YearOf(today)) FMiesiac = 1;
  }
}

void TPlaceMiesiac::CreateSections() { CreateSection("ListyPlac", TListyPlac::StaticClass()); }

// The number is turned into its Polish name by VXLib; FMiesiac itself is stored as a number.
std::string TPlaceMiesiac::GetMiesiacStr() const { return VXLib::PolishMonthName(FMiesiac); }

int32_t TPlaceMiesiac::GetRok() const {
  const auto* year = dynamic_cast<const TPlaceRok*>(Parent());
  // Throws when the direct parent is not a year node. TListaPlac::InitNewNode calls this, so
  // creating a payroll under a month that is not under a year raises there.
  if (year == nullptr) throw EInvalidCast();
  return year->FRok;
}

TPlaceRok& TPlaceMiesiac::RokNode() const {
  // The static_cast relies on GetParent returning a TPlaceRok for the class it is asked for.
  return static_cast<TPlaceRok&>(*GetParent(TPlaceRok::StaticClass(), true));
}

// ---- TListaPlac --------------------------------------------------------------------------------------------

void TListaPlac::DeclareProperties(OXNProperties<TListaPlac>& p) {
  using C = TListaPlac;
  p.Member("Numer", &C::FNumer).Alias("N");
  p.Member("Nazwa", &C::FNazwa).Alias("A");
  p.Member("DataSporzadzenia", &C::FDataSporzadzenia).As("TDate").Alias("D");
  p.Member("DataWyplaty", &C::FDataWyplaty).As("TDate").Alias("W");
  p.Property("RokWyplaty", &C::GetRokWyplaty).Alias("R");
  p.Property("MiesiacWyplaty", &C::GetMiesiacWyplaty).Alias("M");
  p.Property("RokMiesiacWyplaty", &C::GetRokMiesiacWyplaty).Alias("C");
}

void TListaPlac::InitNewNode() {
  TPlaceNode::InitNewNode();
  // The preparation date starts as today. The payment date stays 0 unless a month ancestor with a
  // valid month 1..12 is found.
  FDataSporzadzenia = Today();
  FDataWyplaty = 0;
  // A null result from GetParent is passed through dynamic_cast as null, which skips the payment
  // date.
  if (const auto* month = dynamic_cast<const TPlaceMiesiac*>(GetParent(TPlaceMiesiac::StaticClass(), false))) {
    const int year = month->GetRok();
    if (month->FMiesiac >= 1 && month->FMiesiac <= 12)
      FDataWyplaty = EncodeDate(year, month->FMiesiac, DaysInAMonth(year, month->FMiesiac));
  }
}

std::string TListaPlac::GetRokMiesiacWyplaty() const {
  // Month first, then year, without zero padding. Example: "3/2008".
  return std::to_string(GetMiesiacWyplaty()) + "/" + std::to_string(GetRokWyplaty());
}

TPlaceMiesiac& TListaPlac::PlaceMiesiac() const {
  return static_cast<TPlaceMiesiac&>(*GetParent(TPlaceMiesiac::StaticClass(), true));
}

// ---- TListaPlacPracownik -----------------------------------------------------------------------------------

void TListaPlacPracownik::DeclareProperties(OXNProperties<TListaPlacPracownik>& p) {
  using C = TListaPlacPracownik;
  // The stored reference is resolved by Pracownik() through its ID.
  p.Member("PracownikRef", &C::FPracownikRef).Alias("A");
  p.Member("EtatLicznik", &C::FEtatLicznik).Alias("B");
  p.Member("EtatMianownik", &C::FEtatMianownik).Alias("C");
  p.Member("KosztyUzyskaniaUwzglednij", &C::FKosztyUzyskaniaUwzglednij);
  p.Member("KosztyUzyskaniaDojazd", &C::FKosztyUzyskaniaDojazd).Alias("D");
  p.Member("KosztyUzyskaniaPracownika", &C::FKosztyUzyskaniaPracownika).Alias("#");
  p.Member("UlgaPodatkowaUwzglednij", &C::FUlgaPodatkowaUwzglednij).Alias("E");
  p.Member("UlgaPodatkowaPracownika", &C::FUlgaPodatkowaPracownika).Alias("@");
  p.Member("StazPracy", &C::FStazPracy).Alias("F");
  p.Member("IloscGodzin", &C::FIloscGodzin).Alias("G");
  p.Member("StawkaGodzinowa", &C::FStawkaGodzinowa).Alias("H");
  p.Member("PlacaZasadnicza", &C::FPlacaZasadnicza).Alias("I");
  p.Member("DodatekFunkcyjny", &C::FDodatekFunkcyjny).Alias("J");
  p.Member("PremiaStawka", &C::FPremiaStawka).Alias("K");
  p.Member("Premia", &C::FPremia).Alias("L");
  p.Member("DodatekStazowyStawka", &C::FDodatekStazowyStawka).Alias("M");
  p.Member("DodatekStazowy", &C::FDodatekStazowy).Alias("N");
  p.Member("Akord", &C::FAkord).Alias("O");
  p.Member("DodatekI", &C::FDodatekI).Alias("P");
  p.Member("DodatekII", &C::FDodatekII).Alias("R");
  p.Member("DodatekIII", &C::FDodatekIII).Alias("S");
  p.Member("DodatekIV", &C::FDodatekIV).Alias("T");
  p.Member("Urlop", &C::FUrlop).Alias("U");
  p.Member("WynagrodzenieChorobowe", &C::FWynagrodzenieChorobowe).Alias("W");
  p.Member("DoPrzepracowania", &C::FDoPrzepracowania).Alias("X");
  p.Member("Przepracowane", &C::FPrzepracowane).Alias("Y");
  p.Member("IPrzepracowaneGodziny", &C::FIPrzepracowaneGodziny).Alias("Z");
  p.Member("ZasilekChorobowy", &C::FZasilekChorobowy).Alias("Q");
  p.Member("ZasilekOpiekunczy", &C::FZasilekOpiekunczy).Alias("1");
  p.Member("ZasilekMaciezynski", &C::FZasilekMaciezynski).Alias("6");
  p.Member("UrlopWychowawczy", &C::FUrlopWychowawczy).Alias("7");
  p.Member("Komornik", &C::FKomornik).Alias("8");
  p.Member("Alimenty", &C::FAlimenty).Alias("9");
  p.Member("DoplataDoPIT40", &C::FDoplataDoPIT40).Alias("0");
  p.Member("DodatekNZ1", &C::FDodatekNZ1).Alias("*");
  p.Member("DodatekNZ2", &C::FDodatekNZ2).Alias("$");
  p.Member("NadplataPIT40", &C::FNadplataPIT40).Alias("%");
  p.Member("DodatekNZP1", &C::FDodatekNZP1).Alias("^");
  p.Member("DodatekNZP2", &C::FDodatekNZP2).Alias("&");
  p.Member("ZUSNaliczSpoleczne", &C::FZUSNaliczSpoleczne).Alias("+");
  p.Member("StawkaPodatku", &C::FStawkaPodatku).Alias("-");
  p.Member("DoWyplatyPrzelew", &C::FDoWyplatyPrzelew).Alias("!");

  // These derived entries come from the getters below. The ones built on the health insurance go
  // through Compute with rates, so they need a payroll ancestor and a payment year that has a row.
  p.Property("NazwiskoImie", &C::GetNazwiskoImie);
  p.Property("Etat", &C::GetEtat);
  p.Property("RazemWynagrodzenie", &C::GetRazemWynagrodzenie);
  p.Property("RazemInnePotracenia", &C::GetRazemInnePotracenia);
  p.Property("RazemDodatkiNZ", &C::GetRazemDodatkiNZ);
  p.Property("RazemDodatkiNZP", &C::GetRazemDodatkiNZP);
  p.Property("RazemInneDodatki", &C::GetRazemInneDodatki);
  p.Property("ZUSPodstawaNaUbezbiecznieSpoleczne", &C::GetZUSPodstawaNaUbezbiecznieSpoleczne);
  p.Property("ZUSEmerytalnePracownika", &C::GetZUSEmerytalnePracownika);
  p.Property("ZUSEmerytalnePracodawcy", &C::GetZUSEmerytalnePracodawcy);
  p.Property("ZUSRentowePracownika", &C::GetZUSRentowePracownika);
  p.Property("ZUSRentowePracodawcy", &C::GetZUSRentowePracodawcy);
  p.Property("ZUSChorobowe", &C::GetZUSChorobowe);
  p.Property("ZUSRazemSpolecznePracownika", &C::GetZUSRazemSpolecznePracownika);
  p.Property("ZUSRazemSpolecznePracodawcy", &C::GetZUSRazemSpolecznePracodawcy);
  p.Property("ZUSRazemSpoleczne", &C::GetZUSRazemSpoleczne);
  p.Property("DochodDoOpodatkowania", &C::GetDochodDoOpodatkowania);
  p.Property("Zaliczka", &C::GetZaliczka);
  p.Property("ZaliczkaPotracona", &C::GetZaliczkaPotracona);
  p.Property("ZUSZdrowotnePodstawa", &C::GetZUSZdrowotnePodstawa);
  p.Property("ZUSZdrowotne", &C::GetZUSZdrowotne);
  p.Property("ZUSZdrowotneDoOdliczenia", &C::GetZUSZdrowotneDoOdliczenia);
  p.Property("ZUSZdrowotneFinansowanePrzezUbezpieczonego", &C::GetZUSZdrowotneFinansowanePrzezUbezpieczonego);
  p.Property("ZUSZdrowotneOdliczone", &C::GetZUSZdrowotneOdliczone);
  p.Property("PodatekDochodowyDoWplaty", &C::GetPodatekDochodowyDoWplaty);
  p.Property("ZUSFunduszPracy", &C::GetZUSFunduszPracy);
  p.Property("ZUSFGSP", &C::GetZUSFGSP);
  p.Property("WyplatyZUS", &C::GetWyplatyZUS);
  p.Property("PotraceniaRazem", &C::GetPotraceniaRazem);
  p.Property("DoWyplaty", &C::GetDoWyplaty);
  p.Property("DoWyplatyGotowka", &C::GetDoWyplatyGotowka);
}

TPracownik* TListaPlacPracownik::Pracownik() const {
  // Returns null when no node has the ID or when the node found is not a TPracownik.
  return dynamic_cast<TPracownik*>(FindNodeQuietly(*this, FPracownikRef.ID()));
}

TListaPlac& TListaPlacPracownik::ListaPlac() const {
  return static_cast<TListaPlac&>(*GetParent(TListaPlac::StaticClass(), true));
}

std::string TListaPlacPracownik::GetNazwiskoImie() const {
  const TPracownik* employee = Pracownik();
  // With no employee behind the reference, the name is an empty string rather than an error.
  return employee ? employee->GetNazwiskoImie() : std::string();
}

namespace {

using TInputs = TListaPlacPracownik::TInputs;
using TFigures = TListaPlacPracownik::TFigures;
using L = long double;

// Bit for bit: a remembered computation is reused only for exactly the values it was computed from.
template <class T>
bool SameBits(const T& a, const T& b) {
  // Checks at compile time that T is nothing but doubles, so memcmp compares values and no padding
  // bytes. Bitwise equality means 0.0 and -0.0 count as different, which forces a recompute, while
  // a NaN matches a NaN of the same bits.
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(double) == 0 && alignof(T) == alignof(double),
                "a block of doubles without padding");
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}
// Must stay equal to the number of amounts listed in Inputs(). Adding an amount means updating
// this count, TAmounts and that list together.
static_assert(sizeof(TInputs::TAmounts) == 27 * sizeof(double));

bool SameInputs(const TInputs& a, const TInputs& b) {
  // The amounts are compared bitwise; the two fraction integers and the two flags are compared
  // with ==. Each of these five groups must match for a remembered result to be reused.
  return SameBits(a.Amounts, b.Amounts) && a.EtatLicznik == b.EtatLicznik && a.EtatMianownik == b.EtatMianownik &&
         a.ZUSNaliczSpoleczne == b.ZUSNaliczSpoleczne && a.UlgaPodatkowaUwzglednij == b.UlgaPodatkowaUwzglednij;
}

double RazemWynagrodzenie(const TInputs::TAmounts& a) {
  // Each sum is built in long double and narrowed to double once, so the terms are not rounded one
  // by one as they are added.
  return static_cast<double>(L(a.PlacaZasadnicza) + a.DodatekFunkcyjny + a.Premia + a.DodatekStazowy + a.Akord +
                             a.DodatekI + a.DodatekII + a.DodatekIII + a.DodatekIV + a.Urlop +
                             a.WynagrodzenieChorobowe);
}
double PodstawaSpoleczna(const TInputs& in) {
  // When contributions are not charged, the base is 0. Otherwise it is RazemWynagrodzenie without
  // WynagrodzenieChorobowe.
  if (!in.ZUSNaliczSpoleczne) return 0;
  const TInputs::TAmounts& a = in.Amounts;
  return static_cast<double>(L(a.PlacaZasadnicza) + a.DodatekFunkcyjny + a.Premia + a.DodatekStazowy + a.Akord +
                             a.DodatekI + a.DodatekII + a.DodatekIII + a.DodatekIV + a.Urlop);
}
double DodatkiNZ(const TInputs::TAmounts& a) { return static_cast<double>(L(a.DodatekNZ1) + a.DodatekNZ2); }
double DodatkiNZP(const TInputs::TAmounts& a) {
  return static_cast<double>(L(a.NadplataPIT40) + a.DodatekNZP1 + a.DodatekNZP2);
}
// Adds the two subtotals after each has been narrowed to double, so the result can differ from one
// long-double sum of all five terms in the last bit.
double InneDodatki(const TInputs::TAmounts& a) { return static_cast<double>(L(DodatkiNZ(a)) + DodatkiNZP(a)); }
double InnePotracenia(const TInputs::TAmounts& a) {
  return static_cast<double>(L(a.DoplataDoPIT40) + a.Alimenty + a.Komornik);
}
double WyplatyZUS(const TInputs::TAmounts& a) {
  return static_cast<double>(L(a.ZasilekChorobowy) + a.ZasilekOpiekunczy + a.ZasilekMaciezynski +
                             a.UrlopWychowawczy);
}

// Every figure of a line from its inputs, in one pass. Without rates (no contributions charged, no health
// asked) the contributions, the health insurance and what follows from it are 0.
TFigures FiguresOf(const TInputs& in, const TPlaceNode::TZUSStawki* rates) {
  const TInputs::TAmounts& a = in.Amounts;
  // Value-initialisation zeroes every figure, so each one that a branch below skips reads 0.
  TFigures f{};
  f.Etat = Etat(in.EtatLicznik, in.EtatMianownik);
  f.RazemWynagrodzenie = RazemWynagrodzenie(a);
  f.RazemInnePotracenia = InnePotracenia(a);
  f.RazemDodatkiNZ = DodatkiNZ(a);
  f.RazemDodatkiNZP = DodatkiNZP(a);
  f.RazemInneDodatki = InneDodatki(a);
  f.ZUSPodstawaNaUbezbiecznieSpoleczne = PodstawaSpoleczna(in);
  f.WyplatyZUS = WyplatyZUS(a);

  // Contributions are computed only when they are charged and rates were given. Each one is the
  // rounded percentage of the same social base.
  if (in.ZUSNaliczSpoleczne && rates != nullptr) {
    auto skladka = [&](double rate) { return PercentR2(f.ZUSPodstawaNaUbezbiecznieSpoleczne, rate); };
    f.ZUSEmerytalnePracownika = skladka(rates->EmerytalnePracownika);
    f.ZUSEmerytalnePracodawcy = skladka(rates->EmerytalnePracodawcy);
    f.ZUSRentowePracownika = skladka(rates->RentowePracownika);
    f.ZUSRentowePracodawcy = skladka(rates->RentowePracodawcy);
    f.ZUSChorobowe = skladka(rates->Chorobowe);
    f.ZUSFunduszPracy = skladka(rates->FunduszPracy);
    f.ZUSFGSP = skladka(rates->FGSP);
  }
  // The chained assignment stores the employee total and keeps it in a local, because the later
  // steps reuse it.
  const double spolPrac = f.ZUSRazemSpolecznePracownika =
      static_cast<double>(L(f.ZUSRentowePracownika) + f.ZUSEmerytalnePracownika + f.ZUSChorobowe);
  f.ZUSRazemSpolecznePracodawcy = static_cast<double>(L(f.ZUSRentowePracodawcy) + f.ZUSEmerytalnePracodawcy);
  f.ZUSRazemSpoleczne = static_cast<double>(L(f.ZUSRazemSpolecznePracodawcy) + spolPrac);
  // Taxable income is pay minus the employee's contributions and costs, plus the NZ additions but
  // not the NZP ones, floored at 0. Example: 3000 - 411.30 - 111.25 gives 2477.45.
  f.DochodDoOpodatkowania = Max0(
      static_cast<double>(L(f.RazemWynagrodzenie) - spolPrac - a.KosztyUzyskaniaPracownika + f.RazemDodatkiNZ));
  f.Zaliczka = PercentR2(f.DochodDoOpodatkowania, a.StawkaPodatku);
  // The relief is subtracted only when it is asked for, and the advance is floored at 0 either
  // way. Example: 445.94 - 48.90 gives 397.04.
  const double potracona = f.ZaliczkaPotracona =
      in.UlgaPodatkowaUwzglednij ? Max0(static_cast<double>(L(f.Zaliczka) - a.UlgaPodatkowaPracownika))
                                 : Max0(f.Zaliczka);
  // The health base is pay minus the employee's contributions, not floored. Example: 3000 - 411.30
  // gives 2588.70.
  f.ZUSZdrowotnePodstawa = static_cast<double>(L(f.RazemWynagrodzenie) - spolPrac);
  // Without rates, the health figures and everything after them stay 0, including DoWyplaty. Only
  // the health=false path in Compute returns this, and its getters read none of those figures.
  if (rates == nullptr) return f;

  double h = PercentR2(f.ZUSZdrowotnePodstawa, rates->Zdrowotne);
  // The health contribution is capped at the advance withheld. Example: 9% of 2588.70 is 232.98,
  // below the 397.04 withheld, so it stays 232.98.
  if (potracona < h) h = potracona;
  const double zdr = f.ZUSZdrowotne = Max0(h);
  // The deductible part is a fixed 7.75 percent of the health base. Example: 2588.70 gives 200.62.
  const double d = PercentR2(f.ZUSZdrowotnePodstawa, 7.75);
  // Deductible is the smaller of the charged health contribution and that share. Example:
  // min(232.98, 200.62) gives 200.62.
  const double doOdl = f.ZUSZdrowotneDoOdliczenia = zdr >= d ? d : zdr;
  // What is actually deducted cannot exceed the advance withheld. When the advance is larger, the
  // full deductible amount is taken.
  const double odl = f.ZUSZdrowotneOdliczone = potracona > doOdl ? doOdl : potracona;
  // The insured person carries the non-deductible rest only when the advance exceeds the
  // deductible amount. Example: 232.98 - 200.62 gives 32.36. Otherwise it is 0.
  f.ZUSZdrowotneFinansowanePrzezUbezpieczonego = potracona > doOdl ? static_cast<double>(L(zdr) - doOdl) : 0;
  // The tax to pay is the advance minus the deducted health part, rounded to whole złote and
  // floored at 0. Example: 397.04 - 200.62 is 196.42, which gives 196.
  f.PodatekDochodowyDoWplaty = Max0(R0(static_cast<double>(L(potracona) - odl)));
  // The added health term is odl when doOdl exceeds odl, which happens only when the advance was
  // below the deductible amount; otherwise it is the full charged contribution. Example: 196 +
  // 411.30 + 232.98 gives 840.28.
  f.PotraceniaRazem = static_cast<double>(L(f.PodatekDochodowyDoWplaty) + spolPrac + f.RazemInnePotracenia +
                                          (doOdl > odl ? odl : zdr));
  // Net pay adds back the benefits paid from ZUS and both addition groups. Example: 3000 - 840.28
  // gives 2159.72.
  f.DoWyplaty = static_cast<double>(L(f.RazemWynagrodzenie) - f.PotraceniaRazem + f.WyplatyZUS + f.RazemDodatkiNZ +
                                    f.RazemDodatkiNZP);
  // The cash part is whatever net pay remains after the bank transfer, floored at 0.
  f.DoWyplatyGotowka = Max0(static_cast<double>(L(f.DoWyplaty) - a.DoWyplatyPrzelew));
  return f;
}

}  // namespace

TListaPlacPracownik::TInputs TListaPlacPracownik::Inputs() const {
  // The braces fill TAmounts positionally, so the order here must follow its declaration order.
  // The amounts are a copy taken at the moment of the call.
  return {{FPlacaZasadnicza, FDodatekFunkcyjny, FPremia, FDodatekStazowy, FAkord, FDodatekI, FDodatekII, FDodatekIII,
           FDodatekIV, FUrlop, FWynagrodzenieChorobowe, FZasilekChorobowy, FZasilekOpiekunczy, FZasilekMaciezynski,
           FUrlopWychowawczy, FKomornik, FAlimenty, FDoplataDoPIT40, FDodatekNZ1, FDodatekNZ2, FNadplataPIT40,
           FDodatekNZP1, FDodatekNZP2, FKosztyUzyskaniaPracownika, FUlgaPodatkowaPracownika, FStawkaPodatku,
           FDoWyplatyPrzelew},
          FEtatLicznik,
          FEtatMianownik,
          FZUSNaliczSpoleczne,
          FUlgaPodatkowaUwzglednij};
}

// These subtotals are computed directly from the fields, without Compute, the payroll or any rate.
// They work on a line with no payroll ancestor.
double TListaPlacPracownik::GetEtat() const { return Etat(FEtatLicznik, FEtatMianownik); }
double TListaPlacPracownik::GetRazemWynagrodzenie() const { return RazemWynagrodzenie(Inputs().Amounts); }
double TListaPlacPracownik::GetZUSPodstawaNaUbezbiecznieSpoleczne() const { return PodstawaSpoleczna(Inputs()); }
double TListaPlacPracownik::GetRazemDodatkiNZ() const { return DodatkiNZ(Inputs().Amounts); }
double TListaPlacPracownik::GetRazemDodatkiNZP() const { return DodatkiNZP(Inputs().Amounts); }
double TListaPlacPracownik::GetRazemInneDodatki() const { return InneDodatki(Inputs().Amounts); }
double TListaPlacPracownik::GetRazemInnePotracenia() const { return InnePotracenia(Inputs().Amounts); }
double TListaPlacPracownik::GetWyplatyZUS() const { return WyplatyZUS(Inputs().Amounts); }

const TListaPlacPracownik::TFigures& TListaPlacPracownik::Compute(bool health, TFigures& scratch) const {
  const TInputs in = Inputs();
  // With no contributions charged and no health asked, no rates are needed. The result goes into
  // the caller's scratch without reading the payroll or touching the remembered figures.
  if (!in.ZUSNaliczSpoleczne && !health) return scratch = FiguresOf(in, nullptr);
  // The payroll is asked afresh on every read: a remembered computation stands only for its payment date
  // as it is now. The rates are a constant table, so the date stands for them.
  const TDate payment = ListaPlac().FDataWyplaty;
  // The remembered figures are written from a const method, so FRemembered must be changeable
  // through a const object.
  TRemembered& r = FRemembered;
  if (r.Valid && SameInputs(r.Inputs, in) && SameBits(r.DataWyplaty, payment)) return r.Figures;
  const TZUSStawki rates = TPlaceNode::ZUSStawki(payment);  // a year without rates raises: nothing remembered
  // Valid is cleared before the fields are overwritten and set again only after all four are
  // written. A throw midway therefore leaves nothing that looks reusable. The rates are fetched
  // first, so a year without rates leaves the previous memory as it was.
  r.Valid = false;
  r.Figures = FiguresOf(in, &rates);
  r.Inputs = in;
  r.DataWyplaty = payment;
  r.Valid = true;
  return r.Figures;
}

// Always asks for health, so this takes the rates path and returns a copy of the remembered
// figures.
TListaPlacPracownik::TFigures TListaPlacPracownik::Figures() const {
  TFigures scratch;
  return Compute(true, scratch);
}

// Reads one member through a pointer-to-member. The value is copied out before scratch goes out of
// scope, so the returned reference never outlives it.
double TListaPlacPracownik::Figure(double TFigures::*figure, bool health) const {
  TFigures scratch;
  return Compute(health, scratch).*figure;
}

// The social contributions: 0 without asking a rate when they are not charged.
double TListaPlacPracownik::GetZUSEmerytalnePracownika() const {
  // When contributions are charged, the non-health path still reaches the payroll and its rates
  // through Compute, because ZUSNaliczSpoleczne is set in the inputs.
  return FZUSNaliczSpoleczne ? Figure(&TFigures::ZUSEmerytalnePracownika, false) : 0;
}
double TListaPlacPracownik::GetZUSEmerytalnePracodawcy() const {
  return FZUSNaliczSpoleczne ? Figure(&TFigures::ZUSEmerytalnePracodawcy, false) : 0;
}
double TListaPlacPracownik::GetZUSRentowePracownika() const {
  return FZUSNaliczSpoleczne ? Figure(&TFigures::ZUSRentowePracownika, false) : 0;
}
double TListaPlacPracownik::GetZUSRentowePracodawcy() const {
  return FZUSNaliczSpoleczne ? Figure(&TFigures::ZUSRentowePracodawcy, false) : 0;
}
double TListaPlacPracownik::GetZUSChorobowe() const {
  return FZUSNaliczSpoleczne ? Figure(&TFigures::ZUSChorobowe, false) : 0;
}
double TListaPlacPracownik::GetZUSFunduszPracy() const {
  return FZUSNaliczSpoleczne ? Figure(&TFigures::ZUSFunduszPracy, false) : 0;
}
double TListaPlacPracownik::GetZUSFGSP() const { return FZUSNaliczSpoleczne ? Figure(&TFigures::ZUSFGSP, false) : 0; }
// Totals and tax figures pass false. When contributions are not charged they are computed without
// rates and without reading the payroll, and the contributions inside them are 0.
double TListaPlacPracownik::GetZUSRazemSpolecznePracownika() const {
  return Figure(&TFigures::ZUSRazemSpolecznePracownika, false);
}
double TListaPlacPracownik::GetZUSRazemSpolecznePracodawcy() const {
  return Figure(&TFigures::ZUSRazemSpolecznePracodawcy, false);
}
double TListaPlacPracownik::GetZUSRazemSpoleczne() const { return Figure(&TFigures::ZUSRazemSpoleczne, false); }
double TListaPlacPracownik::GetDochodDoOpodatkowania() const { return Figure(&TFigures::DochodDoOpodatkowania, false); }
double TListaPlacPracownik::GetZaliczka() const { return Figure(&TFigures::Zaliczka, false); }
double TListaPlacPracownik::GetZaliczkaPotracona() const { return Figure(&TFigures::ZaliczkaPotracona, false); }
double TListaPlacPracownik::GetZUSZdrowotnePodstawa() const { return Figure(&TFigures::ZUSZdrowotnePodstawa, false); }
// Every health-based getter passes true. It always reads the payroll's payment date and raises
// when that year has no row in kPayrollYears.
double TListaPlacPracownik::GetZUSZdrowotne() const { return Figure(&TFigures::ZUSZdrowotne, true); }
double TListaPlacPracownik::GetZUSZdrowotneDoOdliczenia() const {
  return Figure(&TFigures::ZUSZdrowotneDoOdliczenia, true);
}
double TListaPlacPracownik::GetZUSZdrowotneOdliczone() const { return Figure(&TFigures::ZUSZdrowotneOdliczone, true); }
double TListaPlacPracownik::GetZUSZdrowotneFinansowanePrzezUbezpieczonego() const {
  return Figure(&TFigures::ZUSZdrowotneFinansowanePrzezUbezpieczonego, true);
}
double TListaPlacPracownik::GetPodatekDochodowyDoWplaty() const {
  return Figure(&TFigures::PodatekDochodowyDoWplaty, true);
}
double TListaPlacPracownik::GetPotraceniaRazem() const { return Figure(&TFigures::PotraceniaRazem, true); }
double TListaPlacPracownik::GetDoWyplaty() const { return Figure(&TFigures::DoWyplaty, true); }
double TListaPlacPracownik::GetDoWyplatyGotowka() const { return Figure(&TFigures::DoWyplatyGotowka, true); }

}  // namespace kv
