// The fixed-asset register (SrodkiTrwale.h).
#include "domain/SrodkiTrwale.h"

namespace kv {

void TSTSrodekTrwaly::DeclareProperties(OXNProperties<TSTSrodekTrwaly>& p) {
  using C = TSTSrodekTrwaly;
  // One row per seller field, in the order of FSprzedawca's indexes: property name, alias,
  // description. The table is sized by kSprzedawca, so a new seller field means raising
  // kSprzedawca and adding its row at the matching index.
  static constexpr const char* kSeller[kSprzedawca][3] = {
      {"NazwaSprzedawcy", "N", "Nazwa sprzedawcy:Sprzedawca"},
      {"NIP", "X", "NIP:Sprzedawca"},
      {"Kraj", "R", "Kraj:Sprzedawca:Kraje"},
      {"Wojewodztwo", "W", "Województwo:Sprzedawca:Wojewodztwa"},
      {"Powiat", "F", "Powiat:Sprzedawca:Powiaty"},
      {"Gmina", "G", "Gmina:Sprzedawca:Gminy"},
      {"Miejscowosc", "M", "Miejscowość:Sprzedawca:Miasta"},
      {"Kod", "K", "Kod pocztowy:Sprzedawca"},
      {"Poczta", "P", "Poczta:Sprzedawca:Miasta"},
      {"Ulica", "U", "Ulica:Sprzedawca:Ulice"},
      {"Dom", "D", "Dom:Sprzedawca"},
      {"Lokal", "L", "Lokal:Sprzedawca"}};
  // Each element of FSprzedawca is declared as a member of its own. It is stored under its row's
  // name (NazwaSprzedawcy, NIP, …), not under the array's name.
  for (size_t i = 0; i < kSprzedawca; ++i)
    p.Member(kSeller[i][0], &C::FSprzedawca, i).Alias(kSeller[i][1]).Desc(kSeller[i][2]);
  // All aliases declared in this class are distinct, the seller's letters included. A new member's
  // alias should stay clear of the digits, letters and two-letter codes already used.
  p.Member("NumerEwidencyjny", &C::FNumerEwidencyjny).Alias("1").Desc("Numer ewidencyjny:Kartoteka");
  p.Member("Nazwa", &C::FNazwa).Alias("2").Desc("Nazwa:Kartoteka");
  p.Member("KRST", &C::FKRST).Alias("3").Desc("KRST:Kartoteka");
  // The enumeration members name their type with As, as the dates do with TDate.
  p.Member("Status", &C::FStatus).As("TSTStatus").Alias("4").Desc("Status:Kartoteka");
  p.Member("DataNabycia", &C::FDataNabycia).As("TDate").Alias("5").Desc("Data nabycia:Zakup (nabycie)");
  p.Member("CenaZakupu", &C::FCenaZakupu).Alias("6").Desc("Cena zakupu:Zakup (nabycie)");
  p.Member("NrDokumentu", &C::FNrDokumentu).Alias("7").Desc("Nr dokumentu:Zakup (nabycie)");
  p.Member("SposobNabycia", &C::FSposobNabycia)
      .As("TSTSposobNabycia")
      .Alias("8")
      .Desc("Sposób nabycia:Zakup (nabycie)");
  p.Member("OsobaOdpowiedzialna", &C::FOsobaOdpowiedzialna).Alias("9").Desc("Osoba odpowiedzialna:Użytkowanie");
  p.Member("AmortyzacjaPodatkowa", &C::FAmortyzacjaPodatkowa)
      .Alias("A")
      .Desc("Amortyzacja podatkowa:Amortyzacja podatkowa");
  p.Member("DataPrzyjecia", &C::FDataPrzyjecia).As("TDate").Alias("B").Desc("Data przyjęcia:Amortyzacja podatkowa");
  p.Member("WartoscPoczatkowa", &C::FWartoscPoczatkowa).Alias("C").Desc("Wartość początkowa:Amortyzacja podatkowa");
  p.Member("WartoscAmortyzowana", &C::FWartoscAmortyzowana)
      .Alias("E")
      .Desc("Wartość amortyzowana:Amortyzacja podatkowa");
  p.Member("DotychczasoweUmorzenie", &C::FDotychczasoweUmorzenie)
      .Alias("H")
      .Desc("Dotychczasowe umorzenie:Amortyzacja podatkowa");
  p.Member("DataOstatniegoOdpisu", &C::FDataOstatniegoOdpisu)
      .As("TDate")
      .Alias("I")
      .Desc("Data ostatniego odpisu:Amortyzacja podatkowa");
  p.Member("MetodaAmortyzacji", &C::FMetodaAmortyzacji)
      .As("TSTMetodaAmortyzacji")
      .Alias("J")
      .Desc("Metoda amortyzacji:Amortyzacja podatkowa");
  p.Member("StawkaAmortyzacyjna", &C::FStawkaAmortyzacyjna)
      .Alias("O")
      .Desc("Stawka amortyzacyjna:Amortyzacja podatkowa");
  p.Member("Wspolczynnik", &C::FWspolczynnik).Alias("S").Desc("Wspołczynnik:Amortyzacja podatkowa");
  p.Member("RokProdukcji", &C::FRokProdukcji).Alias("T").Desc("Rok produkcji:Charakterystyka");
  p.Member("NumerFabryczny", &C::FNumerFabryczny).Alias("Q").Desc("Numer fabryczny:Charakterystyka");
  p.Member("Charakterystyka", &C::FCharakterystyka).Alias("Y").Desc("Charakterystyka:Charakterystyka");
  p.Member("DaneTechniczne", &C::FDaneTechniczne).Alias("CD").Desc("Dane techniczne:Charakterystyka");
  p.Member("StanTechniczny", &C::FStanTechniczny).Alias("CS").Desc("Stan techniczny:Charakterystyka");
  p.Member("Producent", &C::FProducent).Alias("CP").Desc("Producent:Charakterystyka");
  p.Member("DataSprzedazy", &C::FDataSprzedazy).As("TDate").Alias("SD").Desc("Data sprzedaży:Sprzedaż");
  p.Member("NumerDowoduSprzedazy", &C::FNumerDowoduSprzedazy).Alias("SN").Desc("Numer dowodu:Sprzedaż");
  p.Member("WartoscSprzedazy", &C::FWartoscSprzedazy).Alias("SW").Desc("Wartość:Sprzedaż");
  p.Member("UwagiSprzedaz", &C::FUwagiSprzedaz).Alias("SU").Desc("Uwagi:Sprzedaż");
  p.Member("DataLikwidacji", &C::FDataLikwidacji).As("TDate").Alias("LD").Desc("Data:Likwidacja");
  p.Member("PrzyczynaLikwidacji", &C::FPrzyczynaLikwidacji).Alias("LP").Desc("Przyczyna:Likwidacja");
  // These three are declared with their setters and NotStored, so they are not saved with the
  // node. Every write goes through SetCalculated.
  p.Member("WartoscNetto", &C::FWartoscNetto, &C::SetWartoscNetto).NotStored();
  p.Member("Umorzenie", &C::FUmorzenie, &C::SetUmorzenie).NotStored();
  p.Member("WartoscInwentarzowa", &C::FWartoscInwentarzowa, &C::SetWartoscInwentarzowa).NotStored();
}

// BeforeChange runs before the assignment, so its guard can refuse before the member is touched.
// FieldChanged comes after, so whatever it reaches sees the new value. Name must be the property
// name declared for the member.
void TSTSrodekTrwaly::SetCalculated(double& member, double value, const std::string& name) {
  BeforeChange();
  member = value;
  FieldChanged(name);
}

// A write-off record's aliases are single letters, distinct only within this class. Its Desc texts
// carry a label with no group part, unlike the asset card's.
void TSTUmorzenie::DeclareProperties(OXNProperties<TSTUmorzenie>& p) {
  using C = TSTUmorzenie;
  p.Member("Data", &C::FData).As("TDate").Alias("D").Desc("Data");
  p.Member("StawkaAmortyzacyjna", &C::FStawkaAmortyzacyjna).Alias("S").Desc("Stawka amortyzacyjna");
  p.Member("Wspolczynnik", &C::FWspolczynnik).Alias("W").Desc("Współczynnik");
  p.Member("Rata", &C::FRata).Alias("R").Desc("Rata");
  p.Member("WartoscInwentarzowa", &C::FWartoscInwentarzowa).Alias("I").Desc("Wartość inwentarzowa");
}

// Each value change is recorded with a date, amount and description, and these single-letter
// aliases are again distinct only within the class.
void TSTZmianaWartosci::DeclareProperties(OXNProperties<TSTZmianaWartosci>& p) {
  using C = TSTZmianaWartosci;
  p.Member("Data", &C::FData).As("TDate").Alias("D").Desc("Data");
  p.Member("Wartosc", &C::FWartosc).Alias("W").Desc("Wartość");
  p.Member("Opis", &C::FOpis).Alias("O").Desc("Opis");
}

// A change of the person responsible is recorded with its date and notes, and the aliases D, O and
// U are reused here as in the other event classes.
void TSTZmianaOsobyOdpowiedzialnej::DeclareProperties(OXNProperties<TSTZmianaOsobyOdpowiedzialnej>& p) {
  using C = TSTZmianaOsobyOdpowiedzialnej;
  p.Member("Data", &C::FData).As("TDate").Alias("D").Desc("Data");
  p.Member("OsobaOdpowiedzialna", &C::FOsobaOdpowiedzialna).Alias("O").Desc("Osoba odpowiedzialna");
  p.Member("Uwagi", &C::FUwagi).Alias("U").Desc("Uwagi");
}

}  // namespace kv
