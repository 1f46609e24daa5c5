// TDokument, TDokumentKPiR and TDokumentR (Dokument.h): numbers, contractor texts, book columns.
#include "domain/Dokument.h"

#include "domain/DomainServices.h"
#include "domain/Ewidencje.h"
#include "domain/Klient.h"
#include "engine/OXNClassInfo.h"

namespace kv {

// ---- TDokument -------------------------------------------------------------------------------------------------

void TDokument::DeclareProperties(OXNProperties<TDokument>& p) {
  // The four number parts are declared with their setters, so writes through the property system
  // also raise the change notices of the derived numbers. Symbol defaults to "FV".
  p.Member("SymbolTyp", &TDokument::FSymbolTyp, &TDokument::SetSymbolTyp);
  p.Member("SymbolPrefix", &TDokument::FSymbolPrefix, &TDokument::SetSymbolPrefix);
  p.Member("Symbol", &TDokument::FSymbol, &TDokument::SetSymbol).Default("FV");
  p.Member("SymbolSufix", &TDokument::FSymbolSufix, &TDokument::SetSymbolSufix);
  p.Member("LP", &TDokument::FLP);
  p.Member("LPFrozen", &TDokument::FLPFrozen);
  p.Member("Data", &TDokument::FData).As("TDateTime");
  p.Member("TypDokumentu", &TDokument::FTypDokumentu).As("TTypDokumentu");
  p.Member("TypDokumentuVAT", &TDokument::FTypDokumentuVAT).As("TTypDokumentuVAT");
  p.Member("Opis", &TDokument::FOpis);
  p.Member("KNazwa", &TDokument::FKNazwa);
  p.Member("KNIP", &TDokument::FKNIP);
  p.Member("KUlica", &TDokument::FKUlica);
  p.Member("KDom", &TDokument::FKDom);
  p.Member("KLokal", &TDokument::FKLokal);
  p.Member("KKod", &TDokument::FKKod);
  p.Member("KMsc", &TDokument::FKMsc);
  p.Member("KPoczta", &TDokument::FKPoczta);
  p.Member("MiejsceUzytkowaniaWyposazenia", &TDokument::FMiejsceUzytkowaniaWyposazenia);
  p.Member("DataLikwidacjiWyposazenia", &TDokument::FDataLikwidacjiWyposazenia).As("TDateTime");
  p.Member("PrzyczynaLikwidacjiWyposazenia", &TDokument::FPrzyczynaLikwidacjiWyposazenia);
  p.Property("Numer", &TDokument::GetNumer);
  p.Property("SymbolDokumentu", &TDokument::GetSymbolDokumentu);
  p.Property("SymbolNumer", &TDokument::GetSymbolNumer);
  p.Property("LPMiesiacRok", &TDokument::GetLPMiesiacRok);
  p.Property("TypDokumentuStr", &TDokument::GetTypDokumentuStr);
  p.Property("Miesiac", &TDokument::GetMiesiac);
  p.Property("Rok", &TDokument::GetRok);
  p.Property("KontrahentAdres", &TDokument::GetKontrahentAdres);
  p.Property("KontrahentNazwaAdres", &TDokument::GetKontrahentNazwaAdres);
  p.Property("KontrahentNazwaAdresNIP", &TDokument::GetKontrahentNazwaAdresNIP);
  p.Property("WartoscWyposazenia", &TDokument::GetWartoscWyposazenia);
}

// The keys in the order stored files were written with: the contractor's first, the number parts last.
void TDokument::DefineAliases(OXNClassInfo& info) {
  // Each row gives the property name, the one-letter stored key and the description. The rows are
  // added in this order.
  static constexpr const char* kKeys[][3] = {
      {"Data", "D", "Data"},       {"KDom", "A", "Dom"},          {"KKod", "K", "Kod"},
      {"KLokal", "L", "Lokal"},    {"KMsc", "M", "Miejscowość"},  {"KNazwa", "N", "Nazwa"},
      {"KPoczta", "P", "Poczta"},  {"KUlica", "U", "Ulica"},      {"KNIP", "I", "NIP"},
      {"LP", "G", "LP"},           {"LPFrozen", "F", "LP zamrożone"}, {"Opis", "O", "Opis"},
      {"Symbol", "S", "Symbol"},   {"SymbolTyp", "T", "Symbol typ"}, {"SymbolPrefix", "X", "Symbol prefiks"},
      {"SymbolSufix", "Y", "Symbol sufiks"},
  };
  for (const auto& k : kKeys) info.AddAliasAndDesc(k[0], k[1], k[2]);
  // The equipment fields get aliases but no descriptions.
  info.AddAlias("MiejsceUzytkowaniaWyposazenia", "MUW");
  info.AddAlias("DataLikwidacjiWyposazenia", "DLW");
  info.AddAlias("PrzyczynaLikwidacjiWyposazenia", "PLW");
}

void TDokument::SetNumberPart(std::string& member, std::string value, const char* name) {
  // BeginEdit runs before the member changes. Then the part itself and the three texts built from
  // it (SymbolNumer, Numer and SymbolDokumentu) are announced as changed.
  BeginEdit(true);
  member = std::move(value);
  FieldChanged(name);
  FieldChanged("SymbolNumer");
  FieldChanged("Numer");
  FieldChanged("SymbolDokumentu");
}

void TDokument::SetSymbolPrefix(std::string value) { SetNumberPart(FSymbolPrefix, std::move(value), "SymbolPrefix"); }
void TDokument::SetSymbol(std::string value) { SetNumberPart(FSymbol, std::move(value), "Symbol"); }
void TDokument::SetSymbolSufix(std::string value) { SetNumberPart(FSymbolSufix, std::move(value), "SymbolSufix"); }

// The type is not part of Numer, so only the two texts that prefix it are announced besides
// SymbolTyp.
void TDokument::SetSymbolTyp(std::string value) {
  BeginEdit(true);
  FSymbolTyp = std::move(value);
  FieldChanged("SymbolTyp");
  FieldChanged("SymbolNumer");
  FieldChanged("SymbolDokumentu");
}

std::string TDokument::GetLPMiesiacRok() const {
  // Example: LP 12 in month 3 gives "12/3/" followed by the year. The month and year come from the
  // ancestors, as read below.
  return std::to_string(FLP) + "/" + std::to_string(GetMiesiac()) + "/" + std::to_string(GetRok());
}

std::string TDokument::GetTypDokumentuStr() const {
  // The enum's numeric value selects the description registered for TTypDokumentu.
  return GetOXNTypes().GetEnumInfo("TTypDokumentu").GetDesc(static_cast<uint16_t>(FTypDokumentu));
}

int32_t TDokument::GetMiesiac() const {
  // Searches up the tree for the nearest month node and reads its number. GetRok and Klient do the
  // same for the year and the company.
  return static_cast<TMiesiac*>(FindAncestor(*this, TMiesiac::StaticClass(), true))->FMiesiac;
}

int32_t TDokument::GetRok() const {
  return static_cast<TRok*>(FindAncestor(*this, TRok::StaticClass(), true))->FRok;
}

TKlient& TDokument::Klient() const {
  return *static_cast<TKlient*>(FindAncestor(*this, TKlient::StaticClass(), true));
}

std::string TDokument::GetKontrahentAdres() const {
  // The street line always comes first. Example: Ulica "Długa", Dom "5", Lokal "3", Kod "00-001",
  // Poczta "Warszawa", Miejscowość "Ząbki" give "Długa 5/3\r\n00-001 Warszawa, Ząbki".
  std::string s = FKUlica + " " + FKDom;
  if (!FKLokal.empty()) s += "/" + FKLokal;
  // With no post code, post office or town, there is no second line at all.
  if (FKKod.empty() && FKPoczta.empty() && FKMsc.empty()) return s;
  s += "\r\n";
  if (!FKKod.empty()) s += FKKod;
  if (!FKPoczta.empty()) {
    if (!FKKod.empty()) s += " ";
    s += FKPoczta;
  }
  // A town equal to the post office is not repeated. Before the town comes ", " after a post
  // office, a space after a code alone, and nothing when the town stands alone.
  if (FKMsc.empty() || FKMsc == FKPoczta) return s;
  if (!FKPoczta.empty()) s += ", ";
  else if (!FKKod.empty()) s += " ";
  return s + FKMsc;
}

std::string TDokument::GetKontrahentNazwaAdresNIP() const {
  std::string s = GetKontrahentNazwaAdres();
  if (!FKNIP.empty()) s += "\r\nNIP: " + FKNIP;
  return s;
}

namespace {
// The byte position after the first Count characters of a UTF-8 text (its length when it has fewer).
size_t Utf8Prefix(const std::string& s, int count) {
  // Counts characters, not bytes. Example: for "Łódź" and 2, each two-byte letter steps over its
  // continuation byte (10xxxxxx), giving 4 bytes, "Łó".
  size_t pos = 0;
  for (int i = 0; i < count && pos < s.size(); ++i) {
    ++pos;
    while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
  }
  return pos;
}
}  // namespace

std::string TDokument::GetKontrahentNazwaAdresNIPZawijany(int column) const {
  std::string s = FKNazwa;
  // A negative column counts as 0. Example: "Kowalski Jan" with column 8 splits into "Kowalski"
  // and " Jan" on two lines. A name no longer than the column stays whole.
  const size_t cut = Utf8Prefix(FKNazwa, column < 0 ? 0 : column);
  if (cut < FKNazwa.size()) s = FKNazwa.substr(0, cut) + "\r\n" + FKNazwa.substr(cut);
  s += "\r\n" + GetKontrahentAdres();
  if (!FKNIP.empty()) s += "\r\nNIP: " + FKNIP;
  return s;
}

// ---- TDokumentKPiR and TDokumentR -------------------------------------------------------------------------------

void TDokumentKPiR::DeclareProperties(OXNProperties<TDokumentKPiR>& p) {
  // Both book columns are stored as TKolumnyKPiR values, each paired with its amount. The aliases
  // are the keys used in stored records.
  p.Member("Kolumna", &TDokumentKPiR::FKolumna).As("TKolumnyKPiR").Alias("J");
  p.Member("Wartosc", &TDokumentKPiR::FWartosc).Alias("W");
  p.Member("Kolumna2", &TDokumentKPiR::FKolumna2).As("TKolumnyKPiR").Alias("2");
  p.Member("Wartosc2", &TDokumentKPiR::FWartosc2).Alias("3");
  p.Member("K16", &TDokumentKPiR::FK16).Alias("6");
  p.Member("KU", &TDokumentKPiR::FKU);
  p.Property("KolumnaStr", &TDokumentKPiR::GetKolumnaStr);
  p.Property("KolumnaStr2", &TDokumentKPiR::GetKolumnaStr2);
}

std::string TDokumentKPiR::KolumnaCaption(TKolumnyKPiR column) {
  // Each named book column has its caption. Any value without a case, such as the numbered
  // columns, gives "".
  switch (column) {
    case TKolumnyKPiR::kNDK: return "Nie do księgi";
    case TKolumnyKPiR::kPS: return "Przychody ze sprzedaży towarów i usług";
    case TKolumnyKPiR::kPP: return "Pozostałe przychody";
    case TKolumnyKPiR::kPR: return "Przychód razem";
    case TKolumnyKPiR::kZTH: return "Zakup towarów handlowych i materiałów";
    case TKolumnyKPiR::kKUZ: return "Koszty uboczne zakupu";
    case TKolumnyKPiR::kKRiR: return "Koszty reprezentacji i reklamy";
    case TKolumnyKPiR::kWNW: return "Wydatki na wynagrodzenia w gotówce i naturze";
    case TKolumnyKPiR::kPW: return "Pozostałe wydatki";
    case TKolumnyKPiR::kWR: return "Wydatki razem";
    case TKolumnyKPiR::kInne: return "Inne";
    case TKolumnyKPiR::kUwagi: return "Uwagi";
    default: return "";
  }
}

void TDokumentR::DeclareProperties(OXNProperties<TDokumentR>& p) {
  // The lump-sum entry adds its amount and its rate, each with an alias and a description.
  p.Member("Wartosc", &TDokumentR::FWartosc).Alias("W").Desc("Wartość:Dokument");
  p.Member("StawkaRyczaltu", &TDokumentR::FStawkaRyczaltu).Alias("SR").Desc("Stawka ryczałtu:Dokument");
}

}  // namespace kv
