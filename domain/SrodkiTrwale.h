// The fixed-asset register of a company's section "ST": the record card of each asset (TSTSrodekTrwaly)
// and the records of its events: write-offs (TSTUmorzenie), value changes (TSTZmianaWartosci) and changes
// of the person responsible (TSTZmianaOsobyOdpowiedzialnej), with their section classes. The classes carry
// data only: depreciation plans and printouts are computed by the forms that read them. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "core/DateUtils.h"
#include "domain/DomainEnums.h"
#include "engine/Node.h"

namespace kv {

class TSTSrodekTrwaly : public TNode {
  OXN_CLASS(TSTSrodekTrwaly, TNode)

 public:
  // The seller: NazwaSprzedawcy, NIP, Kraj, Wojewodztwo, Powiat, Gmina, Miejscowosc, Kod, Poczta, Ulica,
  // Dom, Lokal.
  static constexpr int kSprzedawca = 12;
  std::string FSprzedawca[kSprzedawca];
  std::string FNumerEwidencyjny, FNazwa, FKRST;
  TSTStatus FStatus = TSTStatus::sttNieUzywany;
  TDate FDataNabycia = 0;
  double FCenaZakupu = 0;
  std::string FNrDokumentu;
  TSTSposobNabycia FSposobNabycia = TSTSposobNabycia::stsZakup;
  std::string FOsobaOdpowiedzialna;
  bool FAmortyzacjaPodatkowa = false;
  TDate FDataPrzyjecia = 0;
  double FWartoscPoczatkowa = 0, FWartoscAmortyzowana = 0, FDotychczasoweUmorzenie = 0;
  TDate FDataOstatniegoOdpisu = 0;
  TSTMetodaAmortyzacji FMetodaAmortyzacji = TSTMetodaAmortyzacji::stmLiniowa;
  double FStawkaAmortyzacyjna = 0, FWspolczynnik = 0;
  int16_t FRokProdukcji = 0;
  std::string FNumerFabryczny, FCharakterystyka, FDaneTechniczne, FStanTechniczny, FProducent;
  TDate FDataSprzedazy = 0;
  std::string FNumerDowoduSprzedazy;
  double FWartoscSprzedazy = 0;
  std::string FUwagiSprzedaz;
  TDate FDataLikwidacji = 0;
  std::string FPrzyczynaLikwidacji;
  // Calculated, not stored: written by whatever computes them.
  double FWartoscNetto = 0, FUmorzenie = 0, FWartoscInwentarzowa = 0;

  static void DeclareProperties(OXNProperties<TSTSrodekTrwaly>& p);

  // The calculated fields' setters pass the calculated-property guard instead of opening an edit: a
  // cached node that is not being edited refuses them.
  void SetWartoscNetto(double value) { SetCalculated(FWartoscNetto, value, "WartoscNetto"); }
  void SetUmorzenie(double value) { SetCalculated(FUmorzenie, value, "Umorzenie"); }
  void SetWartoscInwentarzowa(double value) {
    SetCalculated(FWartoscInwentarzowa, value, "WartoscInwentarzowa");
  }

 private:
  void SetCalculated(double& member, double value, const std::string& name);
};

class TSTUmorzenie : public TNode {
  OXN_CLASS(TSTUmorzenie, TNode)

 public:
  TDate FData = 0;
  double FStawkaAmortyzacyjna = 0, FWspolczynnik = 0, FRata = 0, FWartoscInwentarzowa = 0;

  static void DeclareProperties(OXNProperties<TSTUmorzenie>& p);
};

class TSTZmianaWartosci : public TNode {
  OXN_CLASS(TSTZmianaWartosci, TNode)

 public:
  TDate FData = 0;
  double FWartosc = 0;
  std::string FOpis;

  static void DeclareProperties(OXNProperties<TSTZmianaWartosci>& p);
};

class TSTZmianaOsobyOdpowiedzialnej : public TNode {
  OXN_CLASS(TSTZmianaOsobyOdpowiedzialnej, TNode)

 public:
  TDate FData = 0;
  std::string FOsobaOdpowiedzialna, FUwagi;

  static void DeclareProperties(OXNProperties<TSTZmianaOsobyOdpowiedzialnej>& p);
};

// The sections of an asset's events.
class TSTUmorzenia : public TNode {
  OXN_CLASS(TSTUmorzenia, TNode)
};
class TSTZmianyWartosci : public TNode {
  OXN_CLASS(TSTZmianyWartosci, TNode)
};
class TSTZmianyOsobyOdpowiedzialnej : public TNode {
  OXN_CLASS(TSTZmianyOsobyOdpowiedzialnej, TNode)
};

}  // namespace kv
