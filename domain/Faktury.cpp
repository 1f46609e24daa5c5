// The invoicing master data (Faktury.h).
#include "domain/Faktury.h"

#include "core/Formats.h"

namespace kv {

// Desc gives each member's caption. These settings hold the place of issue and whether invoices
// are issued net or gross.
void TFakturyUstawienia::DeclareProperties(OXNProperties<TFakturyUstawienia>& p) {
  p.Member("MiejsceWystawieniaFaktury", &TFakturyUstawienia::FMiejsceWystawieniaFaktury)
      .Alias("M")
      .Desc("Miejsce wystawienia");
  p.Member("FakturySposobWystawiania", &TFakturyUstawienia::FFakturySposobWystawiania)
      .As("TFakturySposobWystawiania")
      .Alias("S")
      .Desc("Faktury wystawiane po");
}

void TFakturyJednostka::DeclareProperties(OXNProperties<TFakturyJednostka>& p) {
  p.Member("Nazwa", &TFakturyJednostka::FNazwa).Alias("N").Desc("Nazwa");
}

void TFakturyKontrahent::DeclareProperties(OXNProperties<TFakturyKontrahent>& p) {
  using C = TFakturyKontrahent;
  // Only the contractor's own members are declared here; its address, company and bank data belong
  // to TFirma.
  p.Member("Symbol", &C::FSymbol).Alias("FS").Desc("Symbol:Faktury");
  p.Member("Dostawca", &C::FDostawca).Alias("FD").Desc("Dostawca:Faktury");
  p.Member("Odbiorca", &C::FOdbiorca).Alias("FO").Desc("Odbiorca:Faktury");
  p.Member("Uwagi", &C::FUwagi).Alias("FK").Desc("Uwagi:Faktury");
  p.Member("UpowaznieniStr", &C::FUpowaznieniStr).Alias("FUS").Desc("Upoważnieni:Faktury");
}

void TProdukt::DeclareProperties(OXNProperties<TProdukt>& p) {
  using C = TProdukt;
  p.Member("Indeks", &C::FIndeks);
  p.Member("Nazwa", &C::FNazwa).Alias("N").Desc("Nazwa");
  p.Member("Jednostka", &C::FJednostka).Alias("J").Desc("Jednostka");
  p.Member("StawkaVAT", &C::FStawkaVAT).Alias("S").Desc("Stawka VAT");
  p.Property("StawkaVATStr", &C::GetStawkaVATStr);
  p.Member("PKWiU", &C::FPKWiU).Alias("P").Desc("PKWiU");
  p.Member("Usluga", &C::FUsluga).Alias("U").Desc("Usługa");
  p.Member("CenaZakupu", &C::FCenaZakupu).Alias("Z");
  p.Member("CenaSprzedazy", &C::FCenaSprzedazy).Alias("T");
  p.Member("Stan", &C::FStan).Alias("M");
  p.Property("WartoscWCenachZakupu", &C::GetWartoscWCenachZakupu);
  p.Property("WartoscWCenachSprzedazy", &C::GetWartoscWCenachSprzedazy);
}

// A negative rate means exempt: -1 gives "ZW", while 0 is a real rate and goes through FloatToStr
// like 23 does.
std::string TProdukt::GetStawkaVATStr() const { return FStawkaVAT < 0 ? std::string("ZW") : FloatToStr(FStawkaVAT); }

double TProdukt::GetWartoscWCenachZakupu() const {
  // The product is computed in long double and only then narrowed to double, with no rounding: a
  // Stan of 2.5 at 10.4 gives 26.0.
  return static_cast<double>(static_cast<long double>(FStan) * FCenaZakupu);
}
double TProdukt::GetWartoscWCenachSprzedazy() const {
  return static_cast<double>(static_cast<long double>(FStan) * FCenaSprzedazy);
}

}  // namespace kv
