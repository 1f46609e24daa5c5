// PITRecords: the annual PIT wizard's income, child and relief records (unit "PITCreatorFrm"): value holders
// with their stored keys, computed amounts and the type names shown in the wizard's lists. The wizard's
// answer store (PITAnswerStore.h) saves and loads them as TSQLDBObject records; the decision rules and the
// declaration fillers read them. Computed amounts are worked out on every read and never stored.
// RegisterPITRecords() puts every concrete class in the record registry (the whitelist of class names that
// loading an answer set may make); a stored name outside it is skipped with a warning.
#pragma once

#include <string>

#include "sql/SQLStorageRecords.h"

namespace kv::pit {

// Rounded to hundredths, halves away from zero.
double Round2(double value);

// ---- Incomes ------------------------------------------------------------------------------------------------
class TDochod : public TSQLDBObject {
  // Every record class in this file passes the same unit name, "PITCreatorFrm", to SQLDB_CLASS.
  SQLDB_CLASS(TDochod, TSQLDBObject, "PITCreatorFrm")
 public:
  // The user's own label for this income, stored under the key "Nazwa" that DeclareProperties
  // below declares.
  std::string FNazwa;
  // The base gives an empty name, and each income type below that overrides it supplies the text
  // shown in the wizard's lists.
  virtual std::string NazwaTypu() const { return {}; }
  static void DeclareProperties(TSQLDBProperties<TDochod>& p) { p.Member("Nazwa", &TDochod::FNazwa); }
};

// Holds the fields shared by the PIT-11 and PIT-40 records; those two subclasses add no fields or
// keys and differ only in the name they return.
class TPIT_11_40 : public TDochod {
  SQLDB_CLASS(TPIT_11_40, TDochod, "PITCreatorFrm")
 public:
  bool FDodatekZaRozlake = false;
  double FBiletyZaDojazdy = 0;
  // Chooses which cap KosztyLimit applies: the values 1 to 4 each have their own cap, and every
  // other value, 0 included, falls back to the cap of 1.
  int32_t FKosztyUzyskaniaTyp = 0;
  double FPrzychodPraca = 0, FPrzychodyPracaAr22 = 0, FKosztyPraca = 0, FKosztyPracaNieLimitowane = 0,
         FZaliczkaPraca = 0, FPrzychodSpoldzielnia = 0, FZaliczkaSpoldzielnia = 0,
         FPrzychodEmeryturyZagraniczne = 0, FZaliczkaEmeryturyZagraniczne = 0, FPrzychodAreszt = 0,
         FZaliczkaAreszt = 0, FPrzychodFP = 0, FZaliczkaFP = 0, FPrzychodZlecenia = 0, FKosztyZlecenia = 0,
         FZaliczkaZlecenia = 0, FPrzychodPITR = 0, FKosztyPITR = 0, FZaliczkaPITR = 0, FPrzychodPrawa = 0,
         FKosztyPrawa = 0, FZaliczkaPrawa = 0, FPrzychodAktywizacyjna = 0, FKosztyAktywizacyjna = 0,
         FZaliczkaAktywizacyjna = 0, FPrzychodInne = 0, FZaliczkaInne = 0, FZUSSpoleczne = 0,
         FZUSZdrowotne = 0, FZUSSpoleczneZagranica = 0, FZUSZdrowotneZagranica = 0;

  // The cap of the standard employee costs for KosztyUzyskaniaTyp: 1 1335, 2 2002.05, 3 1668.72,
  // 4 2502.56, any other 1335.
  static double KosztyLimit(int32_t typ);
  // KosztyPraca limited to the cap; the stored KosztyPraca is left as the user typed it.
  double KosztyPracaDoLimitu() const;
  // Uses the stored FKosztyPraca as typed rather than KosztyPracaDoLimitu, then adds the Ar22
  // revenue less its unlimited costs; for example 50000 - 3000 + 10000 - 5000 gives 52000.
  double DochodPraca() const {
    return FPrzychodPraca - FKosztyPraca + FPrzychodyPracaAr22 - FKosztyPracaNieLimitowane;
  }
  // These differences, like DochodPraca, are not passed through Round2, unlike the business and
  // child amounts further down.
  double DochodZlecenia() const { return FPrzychodZlecenia - FKosztyZlecenia; }
  double DochodPITR() const { return FPrzychodPITR - FKosztyPITR; }
  double DochodPrawa() const { return FPrzychodPrawa - FKosztyPrawa; }
  double DochodAktywizacyjna() const { return FPrzychodAktywizacyjna - FKosztyAktywizacyjna; }
  static void DeclareProperties(TSQLDBProperties<TPIT_11_40>& p);
};

// The list name is the only difference from TPIT_40; both inherit every field of TPIT_11_40.
class TPIT_11 : public TPIT_11_40 {
  SQLDB_CLASS(TPIT_11, TPIT_11_40, "PITCreatorFrm")
 public:
  std::string NazwaTypu() const override { return "PIT-11"; }
  static void DeclareProperties(TSQLDBProperties<TPIT_11>&) {}
};

// Same shared fields as TPIT_11; only the name in the lists differs.
class TPIT_40 : public TPIT_11_40 {
  SQLDB_CLASS(TPIT_40, TPIT_11_40, "PITCreatorFrm")
 public:
  std::string NazwaTypu() const override { return "PIT-40"; }
  static void DeclareProperties(TSQLDBProperties<TPIT_40>&) {}
};

class TPIT40A11A : public TDochod {
  SQLDB_CLASS(TPIT40A11A, TDochod, "PITCreatorFrm")
 public:
  bool FPIT11A = false;
  double FPrzychodEmerytury = 0, FZaliczkaEmerytury = 0, FPrzychodZasilki = 0, FZaliczkaZasilki = 0,
         FZwrotSwiadczenia = 0, FZdrowotne = 0, FZwrotZdrowotnego = 0, FZaliczkaPoRozliczeniu = 0;
  std::string NazwaTypu() const override;
  static void DeclareProperties(TSQLDBProperties<TPIT40A11A>& p);
};

class TPIT_8C : public TDochod {
  SQLDB_CLASS(TPIT_8C, TDochod, "PITCreatorFrm")
 public:
  // Stores amounts only; no computed income is derived from them in this header.
  double FPrzychodyArt20Ust1 = 0, FPrzychody = 0, FKoszty = 0, FInneKoszty = 0, FPrzychodyG = 0, FKosztyG = 0;
  std::string NazwaTypu() const override { return "PIT-8C"; }
  static void DeclareProperties(TSQLDBProperties<TPIT_8C>& p);
};

// Holds the identity and share of a business, with no amounts of its own; it does not override
// NazwaTypu, so its name stays the base's empty string.
class TDziałalność : public TDochod {
  SQLDB_CLASS(TDziałalność, TDochod, "PITCreatorFrm")
 public:
  bool FSpolka = false;
  // Used as a plain multiplier of the business totals in the subclasses' Podatnika amounts, so a
  // half share must be 0.5; a share of 50 would multiply the amounts fifty times.
  double FUdzial = 0;
  std::string FNIP, FREGON, FRodzajDzialalnosci, FMiejsceProwadzenia;
  static void DeclareProperties(TSQLDBProperties<TDziałalność>& p);
};

class TDziałalnośćPodatekDochodowy : public TDziałalność {
  SQLDB_CLASS(TDziałalnośćPodatekDochodowy, TDziałalność, "PITCreatorFrm")
 public:
  bool FPodatekLiniowy = false;
  double FPrzychod = 0, FKoszty = 0;
  // The income of the whole business, before the taxpayer's share is applied.
  double Dochod() const { return Round2(FPrzychod - FKoszty); }
  double PrzychodPodatnika() const { return Round2(FPrzychod * FUdzial); }
  double KosztyPodatnika() const { return Round2(FKoszty * FUdzial); }
  // Subtracts the two separately rounded shares instead of applying the share to Dochod; for
  // example revenue 10000, costs 4000 and share 0.25 give 2500 - 1000 = 1500.
  double DochodPodatnika() const { return Round2(PrzychodPodatnika() - KosztyPodatnika()); }
  std::string NazwaTypu() const override;
  static void DeclareProperties(TSQLDBProperties<TDziałalnośćPodatekDochodowy>& p);
};

class TDziałalnośćWszystko : public TDziałalnośćPodatekDochodowy {
  SQLDB_CLASS(TDziałalnośćWszystko, TDziałalnośćPodatekDochodowy, "PITCreatorFrm")
 public:
  bool FRyczalt = false;
  double FPrzychod3 = 0, FPrzychod55 = 0, FPrzychod85 = 0, FPrzychod10 = 0, FPrzychod17 = 0, FPrzychod20 = 0;
  // True only when neither the flat-rate flag nor the linear-tax flag is set; nothing here stops
  // both flags being set at once.
  bool ZasadyOgolne() const { return !FRyczalt && !FPodatekLiniowy; }
  // Sums the six revenue buckets for the whole business, before the share; the inherited FPrzychod
  // is not part of this sum.
  double PrzychodRazem() const {
    return Round2(FPrzychod3 + FPrzychod55 + FPrzychod85 + FPrzychod10 + FPrzychod17 + FPrzychod20);
  }
  // Each bucket's share is rounded on its own, so the six shares can differ in the last grosz from
  // a share of PrzychodRazem.
  double PrzychodPodatnika3() const { return Round2(FPrzychod3 * FUdzial); }
  double PrzychodPodatnika55() const { return Round2(FPrzychod55 * FUdzial); }
  double PrzychodPodatnika85() const { return Round2(FPrzychod85 * FUdzial); }
  double PrzychodPodatnika10() const { return Round2(FPrzychod10 * FUdzial); }
  double PrzychodPodatnika17() const { return Round2(FPrzychod17 * FUdzial); }
  double PrzychodPodatnika20() const { return Round2(FPrzychod20 * FUdzial); }
  double PrzychodPodatnikaRazem() const;
  std::string NazwaTypu() const override;
  static void DeclareProperties(TSQLDBProperties<TDziałalnośćWszystko>& p);
};

class TDochodInneZrodla : public TDochod {
  SQLDB_CLASS(TDochodInneZrodla, TDochod, "PITCreatorFrm")
 public:
  double FPrzychod = 0, FKoszty = 0, FZaliczka = 0, FWplaconeZaliczki = 0;
  // Not rounded; FZaliczka and FWplaconeZaliczki are separate stored amounts and neither one
  // enters the income.
  double Dochod() const { return FPrzychod - FKoszty; }
  std::string NazwaTypu() const override { return "Inne źródła dochodu"; }
  static void DeclareProperties(TSQLDBProperties<TDochodInneZrodla>& p);
};

// Reuses all the amounts of TDochodInneZrodla; its own DeclareProperties declares only the flag,
// under the key "Ryczałt" with its Polish letter.
class TDochodNajem : public TDochodInneZrodla {
  SQLDB_CLASS(TDochodNajem, TDochodInneZrodla, "PITCreatorFrm")
 public:
  bool FRyczalt = false;
  // The list label follows the flag, so switching between lump-sum and ordinary rental changes the
  // shown name.
  std::string NazwaTypu() const override { return FRyczalt ? "Najem - ryczałt" : "Najem"; }
  static void DeclareProperties(TSQLDBProperties<TDochodNajem>& p) {
    p.Member("Ryczałt", &TDochodNajem::FRyczalt);
  }
};

class TDochodDzialySpecjalneProdukcjiRolnej : public TDochodInneZrodla {
  SQLDB_CLASS(TDochodDzialySpecjalneProdukcjiRolnej, TDochodInneZrodla, "PITCreatorFrm")
 public:
  bool FPodatekLiniowy = false;
  std::string NazwaTypu() const override;
  static void DeclareProperties(TSQLDBProperties<TDochodDzialySpecjalneProdukcjiRolnej>& p) {
    p.Member("PodatekLiniowy", &TDochodDzialySpecjalneProdukcjiRolnej::FPodatekLiniowy);
  }
};

class TDochodPrawaAutorskie : public TDochodInneZrodla {
  SQLDB_CLASS(TDochodPrawaAutorskie, TDochodInneZrodla, "PITCreatorFrm")
 public:
  std::string NazwaTypu() const override { return "Prawa autorskie"; }
  static void DeclareProperties(TSQLDBProperties<TDochodPrawaAutorskie>&) {}
};

class TDochodZbycieNieruchomosciPIT39 : public TDochod {
  SQLDB_CLASS(TDochodZbycieNieruchomosciPIT39, TDochod, "PITCreatorFrm")
 public:
  double FPrzychod = 0, FKoszty = 0, FAmortyzacja = 0, FWydatkiMieszkaniowe = 0;
  // Deducts both the costs and FAmortyzacja; FWydatkiMieszkaniowe does not enter the income. For
  // example 300000 - 200000 - 10000 gives 90000.
  double Dochod() const { return FPrzychod - FKoszty - FAmortyzacja; }
  std::string NazwaTypu() const override { return "Zbycie nieruchomości nabytej po 2008 roku."; }
  static void DeclareProperties(TSQLDBProperties<TDochodZbycieNieruchomosciPIT39>& p);
};

class TDochodDziecka : public TDochod {
  SQLDB_CLASS(TDochodDziecka, TDochod, "PITCreatorFrm")
 public:
  int32_t FPozytki = 0;
  double FPrzychodRenty = 0, FZaliczkaRenty = 0, FPrzychodNajem = 0, FKosztyNajem = 0, FZaliczkaNajem = 0,
         FPrzychodPrawa = 0, FKosztyPrawa = 0, FZaliczkaPrawa = 0, FPrzychodInne = 0, FKosztyInne = 0,
         FZaliczkaInne = 0;
  // Pensions have no cost field, so this income is the revenue itself, not rounded; the other
  // three amounts below subtract costs and are rounded.
  double DochodRenty() const { return FPrzychodRenty; }
  double DochodNajem() const { return Round2(FPrzychodNajem - FKosztyNajem); }
  double DochodPrawa() const { return Round2(FPrzychodPrawa - FKosztyPrawa); }
  double DochodInne() const { return Round2(FPrzychodInne - FKosztyInne); }
  std::string NazwaTypu() const override { return "Dochody małoletniego dziecka"; }
  static void DeclareProperties(TSQLDBProperties<TDochodDziecka>& p);
};

// Foreign income of one country: for each kind, revenue, costs, computed income and the tax paid abroad.
class TDochodZagraniczny : public TDochod {
  SQLDB_CLASS(TDochodZagraniczny, TDochod, "PITCreatorFrm")
 public:
  // The kinds in their declared order, as spelled in the stored keys.
  enum TRodzaj { Praca, Dzialalnosc, DzialalnoscWykonywanaOsobiscie, Najem, PrawaAutorskie, Inne, PIT36L,
                 // RodzajCount is not a kind of its own; it sizes RodzajNazwa and the three amount
                 // arrays.
                 PIT38, PIT39, RodzajCount };
  static const char* const RodzajNazwa[RodzajCount];
  int32_t FMetodaOpodatkowania = 0;
  std::string FKraj, FKodKraju;
  // Every element starts at zero and is indexed by TRodzaj, so each kind has its revenue, costs
  // and tax at the same index.
  double FPrzychod[RodzajCount] = {}, FKoszty[RodzajCount] = {}, FPodatek[RodzajCount] = {};
  // The argument must be a real kind below RodzajCount; the result is not rounded.
  double Dochod(TRodzaj r) const { return FPrzychod[r] - FKoszty[r]; }
  std::string NazwaTypu() const override { return "Dochód zagraniczny"; }
  static void DeclareProperties(TSQLDBProperties<TDochodZagraniczny>& p);
};

// ---- Children -----------------------------------------------------------------------------------------------
class TDziecko : public TSQLDBObject {
  SQLDB_CLASS(TDziecko, TSQLDBObject, "PITCreatorFrm")
 public:
  std::string FPESEL, FImie, FNazwisko;
  double FDataUrodzenia = 0;  // days since 1899-12-30
  double FPodatnikOdliczenie = 0, FMalzonekOdliczenie = 0;
  bool FPodatnikCalyRok = false, FMalzonekCalyRok = false;
  // Twelve flags per person, one for each month, stored separately from the FPodatnikCalyRok and
  // FMalzonekCalyRok flags.
  bool Fp[12] = {}, Fm[12] = {};  // the taxpayer's and the spouse's months of support
  bool FOkreslKwoteSamodzielnie = false;
  static void DeclareProperties(TSQLDBProperties<TDziecko>& p);
};

// ---- Reliefs ------------------------------------------------------------------------------------------------
class TUlga : public TSQLDBObject {
  SQLDB_CLASS(TUlga, TSQLDBObject, "PITCreatorFrm")
 public:
  std::string FNazwa;
  virtual std::string NazwaTypu() const { return {}; }
  static void DeclareProperties(TSQLDBProperties<TUlga>& p) { p.Member("Nazwa", &TUlga::FNazwa); }
};

class TUlgaRehabilitacyjna : public TUlga {
  SQLDB_CLASS(TUlgaRehabilitacyjna, TUlga, "PITCreatorFrm")
 public:
  static constexpr double LimitWydatku = 2280;           // guide, guide dog, own car: each
  static constexpr double LimitDochoduOsoby = 9120;      // the supported person's income
  int32_t FOsobaNiepelnosprawna = 0;  // 0 the taxpayer, 1 a supported person
  double FDochodOsobyNaUtrzymaniu = 0, FPrzewodnicy = 0, FPiesPrzewodnik = 0, FUzywanieSamochodu = 0,
         FInneWydatki = 0;
  // Twelve monthly amounts; LekiDoOdliczenia and Odliczenie work out the deductions from them and
  // the fields above.
  double FLeki[12] = {};
  double LekiDoOdliczenia() const;
  double Odliczenie() const;
  std::string NazwaTypu() const override { return "Ulga rehabilitacyjna"; }
  static void DeclareProperties(TSQLDBProperties<TUlgaRehabilitacyjna>& p);
};

class TDarowizna : public TUlga {
  SQLDB_CLASS(TDarowizna, TUlga, "PITCreatorFrm")
 public:
  std::string FKraj, FMiejscowosc, FUlica, FNumerDomu, FNumerLokalu, FKodPocztowy, FPoczta;
  // The base returns zero for both spouses, so a donation type that does not override these counts
  // for nothing in the relief.
  virtual double WartoscMalzonek() const { return 0; }
  virtual double WartoscPodatnik() const { return 0; }
  static void DeclareProperties(TSQLDBProperties<TDarowizna>& p);
};

// Stores the amounts given by transfer directly, one per spouse, and returns them unchanged.
class TDarowiznaPrzelew : public TDarowizna {
  SQLDB_CLASS(TDarowiznaPrzelew, TDarowizna, "PITCreatorFrm")
 public:
  int32_t FCel = 0;  // 0 public benefit and religious purposes, 1 churches' charitable activity
  double FKwotaPodatnik = 0, FKwotaMalzonek = 0;
  double WartoscMalzonek() const override { return FKwotaMalzonek; }
  double WartoscPodatnik() const override { return FKwotaPodatnik; }
  std::string NazwaTypu() const override { return "Darowizna"; }
  static void DeclareProperties(TSQLDBProperties<TDarowiznaPrzelew>& p);
};

class TDarowiznaKrew : public TDarowizna {
  SQLDB_CLASS(TDarowiznaKrew, TDarowizna, "PITCreatorFrm")
 public:
  static constexpr double ZaLitr = 130;  // złoty a litre of blood or plasma
  double FKrewPodatnik = 0, FKrewMalzonek = 0;
  // Values the donated blood at ZaLitr per litre; for example 2.5 litres gives 2.5 × 130 = 325.
  double WartoscMalzonek() const override { return FKrewMalzonek * ZaLitr; }
  double WartoscPodatnik() const override { return FKrewPodatnik * ZaLitr; }
  std::string NazwaTypu() const override { return "Oddana krew"; }
  static void DeclareProperties(TSQLDBProperties<TDarowiznaKrew>& p);
};

// Registers every concrete record class (idempotent).
void RegisterPITRecords();

}  // namespace kv::pit
