// The payroll of a company: the employees (TPracownik, under "Place/Pracownicy") and the payroll years
// (TPlaceRok, under "Place/PlaceLata") with their months (TPlaceMiesiac), each month's section
// "ListyPlac" (TListyPlac) with the payrolls (TListaPlac) and each payroll's payslip lines
// (TListaPlacPracownik); the contract nodes (TUmowyZlecenia, TUmowaZlecenia, TUmowyDzielo, TUmowaDzielo). A payslip line computes its contributions, health insurance, tax advance,
// deductions and net pay afresh on every read, from its own amounts and the statutory figures its payroll
// answers at the payment date (TPlaceNode, Ewidencje.h). GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "core/DateUtils.h"
#include "domain/Ewidencje.h"
#include "domain/Klient.h"
#include "engine/NodeRef.h"

namespace kv {

class TPlaceRok;
class TPlaceMiesiac;
class TListaPlac;

// An employee: a natural person with the standing data his payslip lines start from.
class TPracownik : public TOsobaFizyczna {
  OXN_CLASS(TPracownik, TOsobaFizyczna)

 public:
  int32_t FEtatLicznik = 1, FEtatMianownik = 1;
  double FWynagrodzenieBrutto = 0;
  bool FDomyslneKosztyUzyskania = true, FDomyslnaUlgaPodatkowa = true, FUwzglednijKosztyUzyskania = true;
  double FKosztyUzyskania = 102.25;
  bool FKosztyUzyskaniaDojazd = false;
  double FUlgaPodatkowa = 44.17;
  bool FUwzglednijUlgePodatkowa = true;
  bool FZatrudniony = true;

  static void DeclareProperties(OXNProperties<TPracownik>& p);

  void InitNewNode() override;
  void CreateSections() override;

  // The job fraction; the numerator itself when the denominator is 0 or less.
  double GetEtat() const;
  // "3/4".
  std::string GetWymiarCzasuPracy() const;
};

class TListyPlac : public TPlaceNode {
  OXN_CLASS(TListyPlac, TPlaceNode)
};

// The contract nodes: the sections of contracts of mandate and contracts for specific work and one contract
// of each kind. They carry no fields of their own (a contract's bill is a filled form of the employee); they
// are registered so that a stored node of these classes loads.
class TUmowyZlecenia : public TPlaceNode {
  OXN_CLASS(TUmowyZlecenia, TPlaceNode)
};

class TUmowyDzielo : public TPlaceNode {
  OXN_CLASS(TUmowyDzielo, TPlaceNode)
};

class TUmowaZlecenia : public TPlaceNode {
  OXN_CLASS(TUmowaZlecenia, TPlaceNode)
};

class TUmowaDzielo : public TPlaceNode {
  OXN_CLASS(TUmowaDzielo, TPlaceNode)
};

class TPlaceRok : public TPlaceNode {
  OXN_CLASS(TPlaceRok, TPlaceNode)

 public:
  int32_t FRok = 0;

  static void DeclareProperties(OXNProperties<TPlaceRok>& p);
  // The year of today's date.
  void InitNewNode() override;
};

class TPlaceMiesiac : public TPlaceNode {
  OXN_CLASS(TPlaceMiesiac, TPlaceNode)

 public:
  int32_t FMiesiac = 0;

  static void DeclareProperties(OXNProperties<TPlaceMiesiac>& p);
  // Today's month in the current year, 12 in a past year, 1 in a future one.
  void InitNewNode() override;
  void CreateSections() override;

  std::string GetMiesiacStr() const;
  // The parent year's Rok; EInvalidCast when the parent is not a payroll year.
  int32_t GetRok() const;
  // The nearest payroll year above; the node cache's parent-not-found error when there is none.
  TPlaceRok& RokNode() const;
};

// A payroll: the statutory figures of its lines are those of its payment date.
class TListaPlac : public TPlaceNode {
  OXN_CLASS(TListaPlac, TPlaceNode)

 public:
  std::string FNumer, FNazwa;
  TDate FDataSporzadzenia = 0, FDataWyplaty = 0;

  static void DeclareProperties(OXNProperties<TListaPlac>& p);
  // Drawn up today; paid on the last day of its payroll month (left 0 outside a payroll month).
  void InitNewNode() override;

  int32_t GetRokWyplaty() const { return YearOf(FDataWyplaty); }
  int32_t GetMiesiacWyplaty() const { return MonthOf(FDataWyplaty); }
  // "2/2008".
  std::string GetRokMiesiacWyplaty() const;
  TPlaceMiesiac& PlaceMiesiac() const;

  double PlacaMinimalna() const override { return TPlaceNode::PlacaMinimalna(FDataWyplaty); }
  double KosztyUzyskania() const override { return TPlaceNode::KosztyUzyskania(FDataWyplaty); }
  double KosztyUzyskaniaRoczne() const override { return TPlaceNode::KosztyUzyskaniaRoczne(FDataWyplaty); }
  double UlgaPodatkowa() const override { return TPlaceNode::UlgaPodatkowa(FDataWyplaty); }
  double UlgaPodatkowaRoczna() const override { return TPlaceNode::UlgaPodatkowaRoczna(FDataWyplaty); }
  double PodatekDochodowy(bool uwzglednijKwoteWolna, double kwota) const override {
    return TPlaceNode::PodatekDochodowy(uwzglednijKwoteWolna, kwota, FDataWyplaty);
  }
  double PodstawaZaokraglona(double kwota) const override {
    return TPlaceNode::PodstawaZaokraglona(kwota, FDataWyplaty);
  }
  double PodatekZaokraglony(double kwota) const override { return TPlaceNode::PodatekZaokraglony(kwota, FDataWyplaty); }
  double ZUSEmerytalnePracownikaStawka() const override {
    return TPlaceNode::ZUSEmerytalnePracownikaStawka(FDataWyplaty);
  }
  double ZUSEmerytalnePracodawcyStawka() const override {
    return TPlaceNode::ZUSEmerytalnePracodawcyStawka(FDataWyplaty);
  }
  double ZUSRentowePracownikaStawka() const override { return TPlaceNode::ZUSRentowePracownikaStawka(FDataWyplaty); }
  double ZUSRentowePracodawcyStawka() const override { return TPlaceNode::ZUSRentowePracodawcyStawka(FDataWyplaty); }
  double ZUSChoroboweStawka() const override { return TPlaceNode::ZUSChoroboweStawka(FDataWyplaty); }
  double ZUSFunduszPracyStawka() const override { return TPlaceNode::ZUSFunduszPracyStawka(FDataWyplaty); }
  double ZUSFGSPStawka() const override { return TPlaceNode::ZUSFGSPStawka(FDataWyplaty); }
  double ZUSZdrowotneStawka() const override { return TPlaceNode::ZUSZdrowotneStawka(FDataWyplaty); }
  // The eight contribution rates at the payment date, from one look-up.
  TZUSStawki ZUSStawki() const { return TPlaceNode::ZUSStawki(FDataWyplaty); }
};

// One employee's line of a payroll. Every read of a computed figure gives what a computation from the
// line's amounts and its payroll's rates gives at that moment; a figure asks its payroll for the rates only
// when it needs one (the social contributions only when they are charged), so a line outside a payroll
// raises the parent-not-found error only then. A reader of the whole payslip (the payroll editor, the
// printouts) asks for Figures, which gives every figure at once.
//
// The figures are a function of the line's own amounts and switches (TInputs) and of the contribution rates
// at its payroll's payment date, nothing else; the rates are a constant table by date. A line remembers the
// figures of its last computation with rates together with those inputs and that date; a read takes the
// inputs from the line and the date from its payroll afresh and reuses the remembered figures only when
// both equal, bit for bit, what they were computed from. So a change of an amount or a switch, of the
// payroll above (a move under another payroll, another payment date) shows at the next read, however it
// was made (an edit, a reload, a direct assignment). Not thread-safe: GUI thread only, as every node.
class TListaPlacPracownik : public TPlaceNode {
  OXN_CLASS(TListaPlacPracownik, TPlaceNode)

 public:
  // Every computed figure of the line, each named as its property and equal to what its getter gives.
  struct TFigures {
    double Etat, RazemWynagrodzenie, RazemInnePotracenia, RazemDodatkiNZ, RazemDodatkiNZP, RazemInneDodatki,
        ZUSPodstawaNaUbezbiecznieSpoleczne, ZUSEmerytalnePracownika, ZUSEmerytalnePracodawcy,
        ZUSRentowePracownika, ZUSRentowePracodawcy, ZUSChorobowe, ZUSFunduszPracy, ZUSFGSP,
        ZUSRazemSpolecznePracownika, ZUSRazemSpolecznePracodawcy, ZUSRazemSpoleczne, DochodDoOpodatkowania,
        Zaliczka, ZaliczkaPotracona, ZUSZdrowotnePodstawa, ZUSZdrowotne, ZUSZdrowotneDoOdliczenia,
        ZUSZdrowotneFinansowanePrzezUbezpieczonego, ZUSZdrowotneOdliczone, PodatekDochodowyDoWplaty, WyplatyZUS,
        PotraceniaRazem, DoWyplaty, DoWyplatyGotowka;
  };

  // What the figures are computed from on the line itself: the stored fields the computation reads.
  struct TInputs {
    // The amounts, a block of doubles compared bit for bit.
    struct TAmounts {
      double PlacaZasadnicza, DodatekFunkcyjny, Premia, DodatekStazowy, Akord, DodatekI, DodatekII, DodatekIII,
          DodatekIV, Urlop, WynagrodzenieChorobowe, ZasilekChorobowy, ZasilekOpiekunczy, ZasilekMaciezynski,
          UrlopWychowawczy, Komornik, Alimenty, DoplataDoPIT40, DodatekNZ1, DodatekNZ2, NadplataPIT40,
          DodatekNZP1, DodatekNZP2, KosztyUzyskaniaPracownika, UlgaPodatkowaPracownika, StawkaPodatku,
          DoWyplatyPrzelew;
    } Amounts;
    int32_t EtatLicznik, EtatMianownik;
    bool ZUSNaliczSpoleczne, UlgaPodatkowaUwzglednij;
  };

  OXNNodeRef FPracownikRef{this};
  int32_t FEtatLicznik = 0, FEtatMianownik = 0;
  bool FKosztyUzyskaniaUwzglednij = false, FKosztyUzyskaniaDojazd = false;
  double FKosztyUzyskaniaPracownika = 0;
  bool FUlgaPodatkowaUwzglednij = false;
  double FUlgaPodatkowaPracownika = 0;
  int32_t FStazPracy = 0, FIloscGodzin = 0;
  double FStawkaGodzinowa = 0, FPlacaZasadnicza = 0, FDodatekFunkcyjny = 0, FPremiaStawka = 0, FPremia = 0,
         FDodatekStazowyStawka = 0, FDodatekStazowy = 0, FAkord = 0, FDodatekI = 0, FDodatekII = 0,
         FDodatekIII = 0, FDodatekIV = 0, FUrlop = 0, FWynagrodzenieChorobowe = 0;
  int32_t FDoPrzepracowania = 0, FPrzepracowane = 0, FIPrzepracowaneGodziny = 0;
  double FZasilekChorobowy = 0, FZasilekOpiekunczy = 0, FZasilekMaciezynski = 0, FUrlopWychowawczy = 0,
         FKomornik = 0, FAlimenty = 0, FDoplataDoPIT40 = 0, FDodatekNZ1 = 0, FDodatekNZ2 = 0, FNadplataPIT40 = 0,
         FDodatekNZP1 = 0, FDodatekNZP2 = 0;
  bool FZUSNaliczSpoleczne = false;
  double FStawkaPodatku = 0, FDoWyplatyPrzelew = 0;

  static void DeclareProperties(OXNProperties<TListaPlacPracownik>& p);

  // The employee of PracownikRef; nullptr when it is missing.
  TPracownik* Pracownik() const;
  // The payroll above; the node cache's parent-not-found error when there is none.
  TListaPlac& ListaPlac() const;

  std::string GetNazwiskoImie() const;
  double GetEtat() const;
  double GetRazemWynagrodzenie() const;
  double GetRazemInnePotracenia() const;
  double GetRazemDodatkiNZ() const;
  double GetRazemDodatkiNZP() const;
  double GetRazemInneDodatki() const;
  double GetZUSPodstawaNaUbezbiecznieSpoleczne() const;
  double GetZUSEmerytalnePracownika() const;
  double GetZUSEmerytalnePracodawcy() const;
  double GetZUSRentowePracownika() const;
  double GetZUSRentowePracodawcy() const;
  double GetZUSChorobowe() const;
  double GetZUSRazemSpolecznePracownika() const;
  double GetZUSRazemSpolecznePracodawcy() const;
  double GetZUSRazemSpoleczne() const;
  double GetDochodDoOpodatkowania() const;
  double GetZaliczka() const;
  double GetZaliczkaPotracona() const;
  double GetZUSZdrowotnePodstawa() const;
  double GetZUSZdrowotne() const;
  double GetZUSZdrowotneDoOdliczenia() const;
  double GetZUSZdrowotneFinansowanePrzezUbezpieczonego() const;
  double GetZUSZdrowotneOdliczone() const;
  double GetPodatekDochodowyDoWplaty() const;
  double GetZUSFunduszPracy() const;
  double GetZUSFGSP() const;
  double GetWyplatyZUS() const;
  double GetPotraceniaRazem() const;
  double GetDoWyplaty() const;
  double GetDoWyplatyGotowka() const;

  // Every figure in one pass, with one look-up of the payroll and of its rates. Needs the payroll's rates as
  // the health figures do: outside a payroll the parent-not-found error, for a payment year without rates
  // Exception "Brak stawek dla roku N.".
  TFigures Figures() const;

 private:
  // The line's own inputs as they stand.
  TInputs Inputs() const;

  // The figures of one read. Without contributions charged and without Health no rate is needed: the
  // payroll is not asked, the contributions, the health insurance and what follows from it (the deductions
  // and the pay-out) are 0, and nothing is remembered. Otherwise the payroll is asked for its payment date
  // (which raises as described above) and every figure is taken from the remembered computation of the same
  // inputs and date, or computed at the rates of that date and remembered (a year without rates raises and
  // leaves nothing remembered). Gives the remembered figures, or Scratch filled when no rate was needed.
  const TFigures& Compute(bool health, TFigures& scratch) const;
  // One figure of Compute(Health).
  double Figure(double TFigures::*figure, bool health) const;

  // The last computation with rates: its inputs, its payroll's payment date and its figures.
  struct TRemembered {
    bool Valid = false;
    TInputs Inputs{};
    TDate DataWyplaty = 0;
    TFigures Figures{};
  };
  mutable TRemembered FRemembered;
};

}  // namespace kv
