// The invoicing master data of a company's section "Faktury": the settings (TFakturyUstawienia), units of
// measure (TFakturyJednostka, in "Jednostki"), contractors (TFakturyKontrahent, in "Kontrahenci") and
// products and services (TProdukt, in "Produkty"). The invoice forms read them by property name.
// GUI thread only.
#pragma once

#include <string>

#include "domain/DomainEnums.h"
#include "engine/Node.h"
#include "domain/Adres.h"

namespace kv {

class TFakturyUstawienia : public TNode {
  OXN_CLASS(TFakturyUstawienia, TNode)

 public:
  std::string FMiejsceWystawieniaFaktury;
  TFakturySposobWystawiania FFakturySposobWystawiania = TFakturySposobWystawiania::fkswNetto;

  static void DeclareProperties(OXNProperties<TFakturyUstawienia>& p);
};

class TFakturyJednostka : public TNode {
  OXN_CLASS(TFakturyJednostka, TNode)

 public:
  std::string FNazwa;

  static void DeclareProperties(OXNProperties<TFakturyJednostka>& p);
  std::string GetNodeDescription() const override { return FNazwa; }
};

// A contractor: all its address, contact, company and bank data are those of TFirma.
class TFakturyKontrahent : public TFirma {
  OXN_CLASS(TFakturyKontrahent, TFirma)

 public:
  std::string FSymbol;
  bool FDostawca = false, FOdbiorca = false;
  std::string FUwagi, FUpowaznieniStr;

  static void DeclareProperties(OXNProperties<TFakturyKontrahent>& p);
};

class TProdukt : public TNode {
  OXN_CLASS(TProdukt, TNode)

 public:
  std::string FIndeks, FNazwa, FJednostka;
  double FStawkaVAT = 0;  // percent; negative: exempt
  std::string FPKWiU;
  bool FUsluga = false;
  double FCenaZakupu = 0, FCenaSprzedazy = 0, FStan = 0;

  static void DeclareProperties(OXNProperties<TProdukt>& p);
  std::string GetNodeDescription() const override { return FNazwa; }

  // "23", "8,5" (the program's decimal separator); "ZW" for the exempt rate.
  std::string GetStawkaVATStr() const;
  // Stan times the price, unrounded.
  double GetWartoscWCenachZakupu() const;
  double GetWartoscWCenachSprzedazy() const;
};

}  // namespace kv
