// The address and company node classes (Adres.h): their properties, composed texts and registration.
#include "domain/Adres.h"

#include <initializer_list>

#include "engine/Engine.h"
#include "engine/OXNClassInfo.h"

namespace kv {

namespace {

// Runs during static initialisation of this unit and hands RegisterAdresClasses to the engine's
// start-up.
[[maybe_unused]] const bool kRegistered = [] {
  RegisterEngineClasses(&RegisterAdresClasses);
  return true;
}();

// The non-empty texts joined by ", ".
std::string JoinNonEmpty(std::initializer_list<const std::string*> parts) {
  // Example: "22 111", "" and "600 1" give "22 111, 600 1". A list with only empty texts gives "".
  std::string out;
  for (const std::string* part : parts) {
    if (part->empty()) continue;
    if (!out.empty()) out += ", ";
    out += *part;
  }
  return out;
}

}  // namespace

void RegisterAdresClasses() {
  OXNClassInfos& infos = GetOXNClassInfos();
  // The class is added only when the registry does not yet know it, so calling this again
  // (start-up plus an explicit call) registers nothing twice.
  if (infos.FindClassInfo(TAdres::StaticClass()) == nullptr) infos.Add(TAdres::StaticClass(), 2060);
  if (infos.FindClassInfo(TFirma::StaticClass()) == nullptr) infos.Add(TFirma::StaticClass(), 2061);
}

void TAdres::DeclareProperties(OXNProperties<TAdres>& p) {
  // Each stored member gets a property name, a short alias and a colon-separated description. The
  // last three members have only a name. The Property entries are computed from getters and marked
  // not stored.
  p.Member("Imie", &TAdres::FImie).Alias("I").Desc("Imię:Właściciel:Imiona");
  p.Member("Nazwisko", &TAdres::FNazwisko).Alias("N").Desc("Nazwisko:Właściciel:Nazwiska");
  p.Member("Ulica", &TAdres::FUlica).Alias("U").Desc("Ulica:Adres:Ulice");
  p.Member("Dom", &TAdres::FDom).Alias("D").Desc("Dom:Adres");
  p.Member("Lokal", &TAdres::FLokal).Alias("L").Desc("Lokal:Adres");
  p.Member("Miejscowosc", &TAdres::FMiejsowosc).Alias("M").Desc("Miejscowość:Adres:Miasta");
  p.Member("Kod", &TAdres::FKod).Alias("K").Desc("Kod pocztowy:Adres");
  p.Member("Poczta", &TAdres::FPoczta).Alias("P").Desc("Poczta:Adres:Miasta");
  p.Member("Gmina", &TAdres::FGmina).Alias("G").Desc("Gmina:Adres:Gminy");
  p.Member("Powiat", &TAdres::FPowiat).Alias("PW").Desc("Powiat:Adres:Powiaty");
  p.Member("Wojewodztwo", &TAdres::FWojewodztwo).Alias("W").Desc("Województwo:Adres:Wojewodztwa");
  p.Member("Kraj", &TAdres::FKraj).Alias("KR").Desc("Kraj:Adres:Kraje");
  p.Member("Telefon", &TAdres::FTelefon).Alias("T").Desc("Telefon:Kontakt");
  p.Member("Telefon2", &TAdres::FTelefon2).Alias("T2").Desc("Telefon 2:Kontakt");
  p.Member("Komorka", &TAdres::FKomorka).Alias("KM").Desc("Telefon komórkowy:Kontakt");
  p.Member("eMail", &TAdres::FEMail).Alias("E").Desc("e-mail:Kontakt");
  p.Member("WWW", &TAdres::FWWW).Alias("WW").Desc("Strona WWW:Kontakt");
  p.Member("Imie2", &TAdres::FImie2);
  p.Member("Fax", &TAdres::FFax);
  p.Member("Skrytka", &TAdres::FSkrytka);
  p.Property("Adres", &TAdres::GetAdres).NotStored();
  p.Property("UlicaDomLokal", &TAdres::GetUlicaDomLokal).NotStored();
  p.Property("KodPoczta", &TAdres::GetKodPoczta).NotStored();
  p.Property("Telefony", &TAdres::GetTelefony).NotStored();
  p.Property("Kontakt", &TAdres::GetKontakt).NotStored();
  p.Property("ImieNazwisko", &TAdres::GetImieNazwisko).NotStored();
  p.Property("NazwiskoImie", &TAdres::GetNazwiskoImie).NotStored();
}

std::string TAdres::GetUlicaDomLokal() const {
  // A missing street is replaced by the town. Example: Ulica "", Miejscowość "Ząbki", Dom "5",
  // Lokal "3" give "Ząbki 5/3". Without Lokal there is no "/".
  std::string out = (FUlica.empty() ? FMiejsowosc : FUlica) + " " + FDom;
  if (!FLokal.empty()) out += "/" + FLokal;
  return out;
}

std::string TAdres::GetKodPoczta() const {
  std::string out = FKod + " " + FPoczta;
  // Example: Kod "00-001", Poczta "Warszawa" and Miejscowość "Ząbki" give "00-001 Warszawa,
  // Ząbki". When the town equals the post office it is not repeated.
  if (FMiejsowosc != FPoczta) out += ", " + FMiejsowosc;
  return out;
}

std::string TAdres::GetAdres() const { return GetUlicaDomLokal() + ", " + GetKodPoczta(); }

// Empty numbers are skipped, so only Komórka gives that number alone, with no stray separators.
std::string TAdres::GetTelefony() const { return JoinNonEmpty({&FTelefon, &FTelefon2, &FKomorka}); }

std::string TAdres::GetKontakt() const {
  // The phones are joined first and then treated as one part, so with no phones the result is the
  // e-mail alone.
  const std::string telefony = GetTelefony();
  return JoinNonEmpty({&telefony, &FEMail});
}

void TFirma::DeclareProperties(OXNProperties<TFirma>& p) {
  p.Member("Nazwa", &TFirma::FNazwa).Alias("NZ").Desc("Nazwa:Dane firmy");
  p.Member("NazwaSkrocona", &TFirma::FNazwaSkrocona).Alias("NS").Desc("Nazwa skrócona:Dane firmy");
  p.Member("Regon", &TFirma::FRegon).Alias("R").Desc("REGON:Dane firmy");
  p.Member("OsobaFizyczna", &TFirma::FOsobaFizyczna).Alias("OF").Desc("Osoba fizyczna:Dane firmy");
  p.Member("BankNazwa", &TFirma::FBankNazwa).Alias("B").Desc("Nazwa banku:Rachunek bankowy");
  p.Member("BankNumerRachunku", &TFirma::FBankNumerRachunku).Alias("BR").Desc("Numer rachunku:Rachunek bankowy");
  p.Member("NIP", &TFirma::FNIP);
  p.Member("PESEL", &TFirma::FPESEL);
  p.Member("KRS", &TFirma::FKRS);
  p.Member("BankKraj", &TFirma::FBankKraj);
  p.Member("FakturaPrefiks", &TFirma::FFakturaPrefiks);
  p.Member("FakturaSufiks", &TFirma::FFakturaSufiks);
  p.Member("Trafienia", &TFirma::FTrafienia);
  p.Property("NazwaAdresNIP", &TFirma::GetNazwaAdresNIP).NotStored();
}

std::string TFirma::GetNazwaAdresNIP() const {
  // Example: "Firma X\r\nDługa 5, 00-001 Warszawa\r\nNIP: 123". Without a NIP, the last line and
  // its line break are left out.
  std::string out = FNazwa + "\r\n" + GetAdres();
  if (!FNIP.empty()) out += "\r\nNIP: " + FNIP;
  return out;
}

}  // namespace kv
