// The skeleton of a company's records: the fiscal years (TRok) with their chart of accounts (TKonto) and
// months (TMiesiac), the VAT registers (TRejestrVAT), and the container (section) nodes of the whole domain
// tree with their fixed captions and fixed sub-sections. Under a company:
//
//   "Ewidencje" (TEwidencje)
//     "Lata" (TEwidencjeLata): TRok children
//       each year: "Konta" (TKonta, TKonto children and grandchildren), TMiesiac children
//         each month: "Dokumenty" (TDokumenty: the documents), "Przebiegi" (TPrzebiegiPojazdow)
//     "VAT" (TEwidencjeVAT)
//       "RejestryVAT" (a plain TNode): TRejestrVAT children
//
// A year's and a month's Przychody, Koszty and Dochod come from the company income aggregator
// (DomainServices.h) and are kept for ten seconds. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "core/DateUtils.h"
#include "domain/DomainEnums.h"
#include "engine/Node.h"
#include "engine/NodeRef.h"

namespace kv {

// A container node: no properties of its own, a fixed caption as its description.
#define KV_DOMAIN_CONTAINER(C, Caption)                                         \
  class C : public TNode {                                                      \
    OXN_CLASS(C, TNode)                                                         \
                                                                                \
   public:                                                                      \
    std::string GetNodeDescription() const override { return Caption; }        \
  }

// A container node that creates its fixed sections when it is made.
#define KV_DOMAIN_CONTAINER_WITH_SECTIONS(C, Caption)                           \
  class C : public TNode {                                                      \
    OXN_CLASS(C, TNode)                                                         \
                                                                                \
   public:                                                                      \
    void CreateSections() override;                                             \
    std::string GetNodeDescription() const override { return Caption; }        \
  }

KV_DOMAIN_CONTAINER_WITH_SECTIONS(TEwidencje, "Ewidencje");
KV_DOMAIN_CONTAINER_WITH_SECTIONS(TEwidencjeVAT, "Ewidencje VAT");
KV_DOMAIN_CONTAINER(TEwidencjeLata, "Lata (ewidencyjne)");
KV_DOMAIN_CONTAINER(TDokumenty, "Dokumenty księgowe");
KV_DOMAIN_CONTAINER(TKonta, "Konta");
KV_DOMAIN_CONTAINER(TKPiR, "KPiR");
KV_DOMAIN_CONTAINER(TRejestryVAT, "Rejestry VAT");
KV_DOMAIN_CONTAINER(TRejestryVATSprzedazy, "Rejestry VAT sprzedaży");
KV_DOMAIN_CONTAINER(TRejestryVATZakupu, "Rejestry VAT zakupu");
KV_DOMAIN_CONTAINER_WITH_SECTIONS(TFaktury, "Faktury");
KV_DOMAIN_CONTAINER(TFakturyJednostki, "Jednostki");
KV_DOMAIN_CONTAINER(TFakturyKontrahenci, "Kontrahenci");
KV_DOMAIN_CONTAINER(TProdukty, "Produkty");
KV_DOMAIN_CONTAINER_WITH_SECTIONS(TSTSrodkiTrwale, "Środki trwałe");
KV_DOMAIN_CONTAINER(TForms, "Formularze");
KV_DOMAIN_CONTAINER(TKlienci, "Klienci");
KV_DOMAIN_CONTAINER(TNotes, "Notatki");
KV_DOMAIN_CONTAINER(TSkladkiZUS, "Składki ZUS");
KV_DOMAIN_CONTAINER(TTasks, "Zadania");
KV_DOMAIN_CONTAINER(TUdzialowcy, "Udziałowcy");
KV_DOMAIN_CONTAINER(TUdzialy, "Udziały");
KV_DOMAIN_CONTAINER(TUrzedySkarbowe, "Urzędy Skarbowe");
KV_DOMAIN_CONTAINER(TStawkiPrzebiegu, "Stawki przebiegu");
KV_DOMAIN_CONTAINER(TSamochodyOsobowe, "Samochody osobowe");

// Section nodes whose own units give them nothing more here: the tax-advance sections, the vehicles'
// mileage of a month, the office and user sections. They keep
// the node's own name and description.
#define KV_DOMAIN_SECTION(C) \
  class C : public TNode {   \
    OXN_CLASS(C, TNode)      \
  }

KV_DOMAIN_SECTION(TZUSy);
KV_DOMAIN_SECTION(TUzytkownicy);
KV_DOMAIN_SECTION(TPITZaliczki);
KV_DOMAIN_SECTION(TRyczaltZaliczki);
KV_DOMAIN_SECTION(TPrzebiegiPojazdow);

// The base of the payroll nodes (Place.h): the statutory figures a payroll needs, as functions of a date.
// Each figure exists twice: a static form taking the date (and the amount) and a virtual form without the
// date, which only a payroll (TListaPlac) answers, at its payment date; every other payroll node raises
// Exception "Funkcja niedostępna.". The figures are tabled by year; asking one for a year without figures
// raises Exception "Brak stawek dla roku N." (Place.cpp).
class TPlaceNode : public TNode {
  OXN_CLASS(TPlaceNode, TNode)

 public:
  // The eight contribution rates of one date (percentages), as the ZUS...Stawka figures give them one by one.
  struct TZUSStawki {
    double EmerytalnePracownika, EmerytalnePracodawcy, RentowePracownika, RentowePracodawcy, Chorobowe,
        FunduszPracy, FGSP, Zdrowotne;
  };

  std::string GetNodeDescription() const override { return "Płace (klasa bazowa)"; }

  virtual double PlacaMinimalna() const;
  virtual double KosztyUzyskania() const;
  virtual double KosztyUzyskaniaRoczne() const;
  virtual double UlgaPodatkowa() const;
  virtual double UlgaPodatkowaRoczna() const;
  virtual double PodatekDochodowy(bool uwzglednijKwoteWolna, double kwota) const;
  virtual double PodstawaZaokraglona(double kwota) const;
  virtual double PodatekZaokraglony(double kwota) const;
  virtual double ZUSEmerytalnePracownikaStawka() const;
  virtual double ZUSEmerytalnePracodawcyStawka() const;
  virtual double ZUSRentowePracownikaStawka() const;
  virtual double ZUSRentowePracodawcyStawka() const;
  virtual double ZUSChoroboweStawka() const;
  virtual double ZUSFunduszPracyStawka() const;
  virtual double ZUSFGSPStawka() const;
  virtual double ZUSZdrowotneStawka() const;

  static double PlacaMinimalna(TDate data);
  static double KosztyUzyskania(TDate data);
  static double KosztyUzyskaniaRoczne(TDate data);
  static double UlgaPodatkowa(TDate data);
  static double UlgaPodatkowaRoczna(TDate data);
  // The annual tax on Kwota by the year's scale (VXLib::PITScaleTaxChecked: a year without a scale raises).
  static double PodatekDochodowy(bool uwzglednijKwoteWolna, double kwota, TDate data);
  // Kwota to whole złoty, halves away from zero, in every year.
  static double PodstawaZaokraglona(double kwota, TDate data);
  static double PodatekZaokraglony(double kwota, TDate data);
  static double ZUSEmerytalnePracownikaStawka(TDate data);
  static double ZUSEmerytalnePracodawcyStawka(TDate data);
  static double ZUSRentowePracownikaStawka(TDate data);
  static double ZUSRentowePracodawcyStawka(TDate data);
  static double ZUSChoroboweStawka(TDate data);
  static double ZUSFunduszPracyStawka(TDate data);
  static double ZUSFGSPStawka(TDate data);
  static double ZUSZdrowotneStawka(TDate data);
  // All eight rates of Data from one look-up of its year; raises as each of them does.
  static TZUSStawki ZUSStawki(TDate data);
};

class TPlace : public TPlaceNode {
  OXN_CLASS(TPlace, TPlaceNode)

 public:
  void CreateSections() override;
  std::string GetNodeDescription() const override { return "Płace"; }
};

class TPracownicy : public TPlaceNode {
  OXN_CLASS(TPracownicy, TPlaceNode)

 public:
  std::string GetNodeDescription() const override { return "Pracownicy"; }
};

class TPlaceLata : public TPlaceNode {
  OXN_CLASS(TPlaceLata, TPlaceNode)
};

// The figures of a year or a month, recomputed together and kept for ten seconds. A cache that was never
// computed is stale whatever the tick count says (a tick of 0 does not mean "computed at start").
struct TIncomeCache {
  static constexpr uint32_t kLifetimeMs = 10000;
  double Przychody = 0, Koszty = 0, Dochod = 0;
  uint32_t Tick = 0;
  bool Computed = false;

  bool Fresh(uint32_t now) const { return Computed && now - Tick <= kLifetimeMs; }
  void Reset() { *this = TIncomeCache{}; }
};

// The six outputs of TRok::CalcMonthsIncome.
struct TMonthsIncome {
  double Przychody = 0, Koszty = 0, Dochod = 0, PrzychodyM = 0, KosztyM = 0, DochodM = 0;
};

class TRok : public TNode {
  OXN_CLASS(TRok, TNode)

 public:
  int32_t FRok = 0;
  TFormaEwidencji FFormaEwidencji = TFormaEwidencji::NieznanaForma;
  TTrybNumerowania FTrybNumerowania = TTrybNumerowania::tnMiesieczne;
  int32_t FPierwszyNumerWRoku = 0;
  double FZapasOtwarcia = 0;
  double FZapasZamkniecia = 0;
  bool FUwzglednijZapasy = false;
  bool FDrukujZapasOtwarcia = false;
  double FDomyslnaStawkaRyczaltu = 0;
  bool FVATOdliczenieCzesciowe = false;
  double FVATOdliczenieCzescioweProcent = 0;

  static void DeclareProperties(OXNProperties<TRok>& p);

  void InitNewNode() override;
  void CreateSections() override;
  void InitTransientData() override { FIncome.Reset(); }
  std::string GetNodeName() const override { return std::to_string(FRok); }
  std::string GetNodeDescription() const override { return std::to_string(FRok); }
  virtual void SetRok(int32_t value);

  // The company's figures for the months First to Last of this year (all six 0 before the computation).
  // With Months (13 entries, index 1-12) the figures of each month that the aggregator kept in the same
  // pass (TMonthsIncome::PrzychodyM, KosztyM, DochodM; Computed tells which).
  TMonthsIncome CalcMonthsIncome(int firstMonth, int lastMonth, TIncomeCache* months = nullptr) const;
  double GetPrzychody() const { return Income().Przychody; }
  double GetKoszty() const { return Income().Koszty; }
  double GetDochod() const { return Income().Dochod; }

 private:
  const TIncomeCache& Income() const;
  mutable TIncomeCache FIncome;
};

class TMiesiac : public TNode {
  OXN_CLASS(TMiesiac, TNode)
  friend class TRok;  // the year's computation fills its months' figures

 public:
  int32_t FMiesiac = 0;

  static void DeclareProperties(OXNProperties<TMiesiac>& p);

  void InitNewNode() override;
  void CreateSections() override;
  void InitTransientData() override { FIncome.Reset(); }
  std::string GetNodeName() const override { return std::to_string(FMiesiac); }
  std::string GetNodeDescription() const override { return std::to_string(FMiesiac); }
  void SetMiesiac(int32_t value);

  std::string GetMiesiacStr() const;
  // The parent's Rok; EInvalidCast when the parent is not a year.
  int32_t GetRok() const;
  // The nearest year above the month; the node cache's parent-not-found error when there is none.
  TRok& RokNode() const;
  double GetPrzychody() const { return Income().Przychody; }
  double GetKoszty() const { return Income().Koszty; }
  double GetDochod() const { return Income().Dochod; }

 private:
  const TIncomeCache& Income() const;
  mutable TIncomeCache FIncome;
};

class TKonto : public TNode {
  OXN_CLASS(TKonto, TNode)

 public:
  std::string FSymbol;
  std::string FNazwa;
  TTypKonta FTyp = TTypKonta::kontoNieZdefiniowane;
  bool FTypDziedziczony = false;
  bool FWylaczZDochodu = false;
  TTypKontaKontrahenta FTypKontaKontrahenta = TTypKontaKontrahenta::kontrahentNie;
  double FOtwarcieDt = 0;
  double FOtwarcieCt = 0;
  std::string FKNazwa, FKNIP, FKUlica, FKDom, FKLokal, FKMsc, FKKod, FKPoczta, FKKraj;
  OXNNodeRef FPoprzedniRok{this};

  static void DeclareProperties(OXNProperties<TKonto>& p);

  std::string GetNodeName() const override { return FSymbol; }
  std::string GetNodeDescription() const override { return FSymbol; }
  // The symbols (names) from the top account down to this one, joined by "/".
  std::string GetSciezka() const;
  std::string GetSciezkaNazw() const;
};

class TRejestrVAT : public TNode {
  OXN_CLASS(TRejestrVAT, TNode)

 public:
  std::string FNazwa;
  TTypVAT FTyp = TTypVAT::tvNieZdefiniowane;
  OXNNodeRef FRejestrVATStrukturyRef{this};

  static void DeclareProperties(OXNProperties<TRejestrVAT>& p);

  std::string GetNodeName() const override { return FNazwa; }
  std::string GetNodeDescription() const override { return FNazwa; }
};

}  // namespace kv
