// Companies, natural persons, offices and users (Klient.h).
#include "domain/Klient.h"

#include <algorithm>

#include "domain/DomainServices.h"
#include "domain/Ewidencje.h"
#include "engine/OXNExcept.h"
#include "core/Passwords.h"

namespace kv {

// ---- office look-ups ------------------------------------------------------------------------------------------

TUrzadSkarbowy* OfficeOf(const TNode& node, const OXNNodeRef& ref) {
  // `FindNodeQuietly` does not raise, and the `dynamic_cast` turns both a node that isn't found
  // and a node of another class into nullptr, so callers need only one null check.
  return dynamic_cast<TUrzadSkarbowy*>(FindNodeQuietly(node, ref.ID()));
}

std::string OfficeText(const TNode& node, const OXNNodeRef& ref, int which) {
  const TUrzadSkarbowy* office = OfficeOf(node, ref);
  // With no office, every reader yields the empty text, so a client without an office reads as ""
  // instead of raising.
  if (office == nullptr) return {};
  switch (which) {
    case otStr: return office->FNazwa;
    case otKod: return office->FKodUrzedu;
    case otAdresStr: return office->GetUrzadSkarbowyAdresStr();
    case otNaczelnikStr: return office->FNaczelnik;
    case otNaczelnikAdresStr: return office->GetNaczelnikAdresStr();
    // A reader outside otStr..otNaczelnikAdresStr also gives the empty text.
    default: return {};
  }
}

namespace {
// The suffixes must stay in the order of TOfficeText: index t is the suffix of reader t. For
// example, otAdresStr (2) maps to "AdresStr", so the property "UrzadSkarbowyAdresStr" passes 2 to
// GetOfficeText.
constexpr const char* kOfficeSuffix[otCount] = {"Str", "Kod", "AdresStr", "NaczelnikStr", "NaczelnikAdresStr"};
}  // namespace

// ---- TKlient ------------------------------------------------------------------------------------------------------

const char* const TKlient::kTextNames[kTexts] = {
    "NazwaOrganuWydajacegoUprawnienie", "NazwaOrganuZalozycielskiego", "NazwaOrganuRejestrowego", "NazwaRejestru",
    "NumerUprawnienia", "NumerWpisuDoRejestru", "PodstawowyRodzajDzialalnosci", "DrugorzednyRodzajDzialalnosci",
    "PKD1", "PKD2", "EKD1", "EKD2", "OFNazwiskoPanienskie", "OFPESEL", "OFUlica", "OFDom", "OFLokal",
    "OFMiejscowosc", "OFKod", "OFPoczta", "OFGmina", "OFPowiat", "OFWojewodztwo", "OFKraj", "OFSkrytka",
    "OFTelefon", "OFTelefon2", "OFKomorka", "OFEMail", "OFFax", "OFWWW", "OFNrDowodu", "OFPaszport", "OFImieOjca",
    "OFImieMatki", "OFMiejsceUrodzenia", "OFObywatelstwo"};

void TKlient::DeclareProperties(OXNProperties<TKlient>& p) {
  using K = TKlient;
  p.Member("UrzadSkarbowy", &K::FUrzadSkarbowy);
  // The company's office readers get the indexes 0..otCount-1, which GetOfficeText sends to
  // FUrzadSkarbowy.
  for (int t = 0; t < otCount; ++t) p.Indexed(std::string("UrzadSkarbowy") + kOfficeSuffix[t], t, &K::GetOfficeText);
  // Each plain text is bound to the FText slot at its position in kTextNames. PlainText searches
  // the same array, so reordering the names moves values between properties.
  for (int i = 0; i < kTexts; ++i) p.Member(kTextNames[i], &K::FText, size_t(i));
  p.Member("DataWydaniaUprawnienia", &K::FDataWydaniaUprawnienia).As("TDate");
  p.Member("DataWpisuDoRejestru", &K::FDataWpisuDoRejestru).As("TDate");
  p.Member("DataRozpoczeciaDzialalnosci", &K::FDataRozpoczeciaDzialalnosci).As("TDate");
  p.Member("ZUS", &K::FZUS);
  p.Member("PodatnikVAT", &K::FPodatnikVAT);
  p.Member("VATKwartalnie", &K::FVATKwartalnie);
  p.Member("MP", &K::FMP);
  p.Member("DataZamieszkania", &K::FDataZamieszkania).As("TDate");
  p.Member("OFUrzadSkarbowy", &K::FOFUrzadSkarbowy);
  for (int t = 0; t < otCount; ++t)
    p.Indexed(std::string("OFUrzadSkarbowy") + kOfficeSuffix[t], otCount + t, &K::GetOfficeText);
  p.Member("OFDataUrodzenia", &K::FOFDataUrodzenia).As("TDate");
  p.Member("OFPlec", &K::FOFPlec).As("TGender").Desc("Płeć:Dane właściciela");
  p.Property("Kobieta", &K::GetKobieta);
  p.Property("Mezczyzna", &K::GetMezczyzna);
  p.Member("PrzelewZAdresem", &K::FPrzelewZAdresem);
  p.Member("FakturySposobWyliczaniaVAT", &K::FFakturySposobWyliczaniaVAT)
      .As("TFakturySposobWyliczaniaVAT").Alias("FSW").Default(uint16_t(0));
  p.Property("FakturySposobWyliczaniaVATInt", &K::GetFakturySposobWyliczaniaVATInt);
  p.Member("AdresSiedzibyWaznyOd", &K::FAdresSiedzibyWaznyOd).As("TDate");
  p.Member("TrybNumerowania", &K::FTrybNumerowania).As("TTrybNumerowania");
  p.Member("Klient", &K::FKlient).Default(true);
  p.Member("UwzglednijIndywidualneListyPlac", &K::FUwzglednijIndywidualneListyPlac).Alias("UI").Default(true);
  p.Member("ListyPlacWgDatyWyplaty", &K::FListyPlacWgDatyWyplaty);
  p.Member("OsobaOdpowImie", &K::FOsobaOdpowImie);
  p.Member("OsobaOdpowNazwisko", &K::FOsobaOdpowNazwisko);
  p.Member("OsobaOdpowTelefon", &K::FOsobaOdpowTelefon);
  // The aliases AN1..AN7 (like FSW, UI, PF, RN and DU) are the keys these values are stored under,
  // so changing one leaves earlier stored values under the old key.
  p.Member("AutoNumeracjaFakturTrybNumerowania", &K::FAutoNumeracjaFakturTrybNumerowania)
      .As("TTrybNumerowaniaDokumentow").Alias("AN1");
  p.Member("AutoNumeracjaFakturNastepnyNumerWMiesiacu", &K::FAutoNumeracjaFakturNastepnyNumerWMiesiacu)
      .Alias("AN2").Default(1);
  p.Member("AutoNumeracjaFakturNastepnyNumerWRoku", &K::FAutoNumeracjaFakturNastepnyNumerWRoku).Alias("AN3").Default(1);
  p.Member("AutoNumeracjaFakturPrefiks", &K::FAutoNumeracjaFakturPrefiks).Alias("AN4");
  p.Member("AutoNumeracjaFakturSufiks", &K::FAutoNumeracjaFakturSufiks).Alias("AN5");
  p.Member("AutoNumeracjaFakturOstatniMiesiac", &K::FAutoNumeracjaFakturOstatniMiesiac).Alias("AN6");
  p.Member("AutoNumeracjaFakturOstatniRok", &K::FAutoNumeracjaFakturOstatniRok).Alias("AN7");
  p.Member("PrecyzjaFaktur", &K::FPrecyzjaFaktur).Alias("PF").Default(2);
  p.Member("DrukujKazdyRejestrOdNowejStrony", &K::FDrukujKazdyRejestrOdNowejStrony).Alias("RN").Default(false);
  p.Member("DrukujKolumneKPiRUwagi", &K::FDrukujKolumneKPiRUwagi).Alias("DU").Default(false);
}

void TKlient::InitNewNode() {
  // The base class initialises its fields first; the steps below then set this class's own fields.
  TFirma::InitNewNode();
  // `LoadID` with an empty id leaves the three references naming no node, so the office look-ups
  // return nullptr until one is chosen.
  FUrzadSkarbowy.LoadID({});
  FZUS.LoadID({});
  FOFUrzadSkarbowy.LoadID({});
  FPodatnikVAT = FVATKwartalnie = FMP = false;
  FOFPlec = TGender::Unknown;
  FPrzelewZAdresem = false;
  FFakturySposobWyliczaniaVAT = TFakturySposobWyliczaniaVAT::fkswvOdSumyNetto;
  FTrybNumerowania = TTrybNumerowania::tnMiesieczne;
  FKlient = true;
  FUwzglednijIndywidualneListyPlac = false;
  FListyPlacWgDatyWyplaty = false;
  FAutoNumeracjaFakturTrybNumerowania = TTrybNumerowaniaDokumentow::tndNone;
  // Invoice auto-numbering starts at 1 in both the monthly and the yearly counter, and the last
  // month and year start at 0.
  FAutoNumeracjaFakturNastepnyNumerWMiesiacu = 1;
  FAutoNumeracjaFakturNastepnyNumerWRoku = 1;
  FAutoNumeracjaFakturOstatniMiesiac = 0;
  FAutoNumeracjaFakturOstatniRok = 0;
  FPrecyzjaFaktur = 2;
  FDrukujKazdyRejestrOdNowejStrony = false;
  FDrukujKolumneKPiRUwagi = false;
}

void TKlient::CreateSections() {
  // The sections are created in this order. "Texts" and "DocArch" go through `CreateUnitSection`
  // with a class id because their node classes have no descriptor declared in this library.
  CreateSection("ST", TSTSrodkiTrwale::StaticClass());
  CreateSection("Forms", TForms::StaticClass());
  CreateUnitSection(*this, "Texts", kTextSectionClassID);
  CreateSection("Notes", TNotes::StaticClass());
  CreateSection("Faktury", TFaktury::StaticClass());
  CreateSection("Place", TPlace::StaticClass());
  CreateSection("Ewidencje", TEwidencje::StaticClass());
  CreateSection("Tasks", TTasks::StaticClass());
  CreateUnitSection(*this, "DocArch", kArchiveSectionClassID);
  CreateSection("Pojazdy", TSamochodyOsobowe::StaticClass());
}

const std::string& TKlient::PlainText(std::string_view name) const {
  // This is a linear search over the 37 names. The result is a reference into FText, so it stays
  // valid only as long as the node.
  for (int i = 0; i < kTexts; ++i)
    if (name == kTextNames[i]) return FText[i];
  // Any name outside kTextNames, including the empty one, raises OXNException with the name in the
  // message.
  throw OXNException("TKlient.PlainText: nieznana właściwość " + std::string(name) + ".");
}

TUrzadSkarbowy* TKlient::UrzadSkarbowyNode() const { return OfficeOf(*this, FUrzadSkarbowy); }
TUrzadSkarbowy* TKlient::OFUrzadSkarbowyNode() const { return OfficeOf(*this, FOFUrzadSkarbowy); }

std::string TKlient::GetOfficeText(int which) const {
  // Indexes below otCount read the company's office; higher ones read the owner's after
  // subtracting otCount. For example, 7 becomes reader 2 (address line) of FOFUrzadSkarbowy.
  return which < otCount ? OfficeText(*this, FUrzadSkarbowy, which)
                         : OfficeText(*this, FOFUrzadSkarbowy, which - otCount);
}

// ---- TOsobaFizyczna ------------------------------------------------------------------------------------------------

void TOsobaFizyczna::DeclareProperties(OXNProperties<TOsobaFizyczna>& p) {
  using O = TOsobaFizyczna;
  // The short aliases are storage keys. Stored persons are read back through them, so they must
  // stay as they are.
  p.Member("NazwiskoPanienskie", &O::FNazwiskoPanienskie).Alias("FP").Desc("Nazwisko rodowe");
  p.Member("PESEL", &O::FPESEL).Alias("FL").Desc("PESEL");
  p.Member("NIP", &O::FNIP);
  p.Member("NrDowodu", &O::FNrDowodu).Alias("FND").Desc("Nr dowodu");
  p.Member("Paszport", &O::FPaszport).Alias("FPS").Desc("Paszport");
  p.Member("Obywatelstwo", &O::FObywatelstwo).Alias("FO").Desc("Obywatelstwo");
  p.Member("UrzadSkarbowy", &O::FUrzadSkarbowy).Alias("FUS").Desc("Urząd Skarbowy");
  for (int t = 0; t < otCount; ++t) p.Indexed(std::string("UrzadSkarbowy") + kOfficeSuffix[t], t, &O::GetOfficeText);
  p.Member("UrzadSkarbowyVAT", &O::FUrzadSkarbowyVAT);
  for (int t = 0; t < otCount; ++t) {
    // Index otCount + otKod (6) is never declared for the VAT office, although GetOfficeText would
    // still answer it.
    if (t == otKod) continue;  // the VAT office has no code reader
    p.Indexed(std::string("UrzadSkarbowyVAT") + kOfficeSuffix[t], otCount + t, &O::GetOfficeText);
  }
  p.Member("ImieOjca", &O::FImieOjca).Alias("FIO").Desc("Imię ojca");
  p.Member("ImieMatki", &O::FImieMatki).Alias("FIM").Desc("Imię matki");
  p.Member("DataUrodzenia", &O::FDataUrodzenia).As("TDate").Alias("FD").Desc("Data urodzenia");
  p.Member("MiejsceUrodzenia", &O::FMiejsceUrodzenia).Alias("FU").Desc("Miejsce urodzenia");
  p.Member("Plec", &O::FPlec).As("TGender").Alias("FPL").Desc("Płeć");
  p.Property("Kobieta", &O::GetKobieta);
  p.Property("Mezczyzna", &O::GetMezczyzna);
  p.Member("BankKraj", &O::FBankKraj).Alias("BK");
  p.Member("BankNazwa", &O::FBankNazwa);
  p.Member("BankNumerRachunku", &O::FBankNumerRachunku);
  p.Member("DataZamieszkania", &O::FDataZamieszkania).As("TDate").Alias("Z");
  p.Member("DataZameldowania", &O::FDataZameldowania).As("TDate").Alias("X");
  // Each pair is a property name and the one-letter storage key of the registered address. For
  // example, ZUlica is stored under "U".
  static constexpr const char* kZ[kZFields][2] = {
      {"ZUlica", "U"}, {"ZDom", "D"},   {"ZLokal", "L"},  {"ZMiejscowosc", "M"}, {"ZKod", "K"},
      {"ZPoczta", "P"}, {"ZGmina", "G"}, {"ZPowiat", "O"}, {"ZWojewodztwo", "W"}, {"ZKraj", "R"}};
  // `FZ[i]` is bound by position, so the table order must match the order given for FZ.
  for (int i = 0; i < kZFields; ++i) p.Member(kZ[i][0], &O::FZ, size_t(i)).Alias(kZ[i][1]);
}

TUrzadSkarbowy* TOsobaFizyczna::UrzadSkarbowyNode() const { return OfficeOf(*this, FUrzadSkarbowy); }
TUrzadSkarbowy* TOsobaFizyczna::UrzadSkarbowyVATNode() const { return OfficeOf(*this, FUrzadSkarbowyVAT); }

std::string TOsobaFizyczna::GetOfficeText(int which) const {
  return which < otCount ? OfficeText(*this, FUrzadSkarbowy, which)
                         : OfficeText(*this, FUrzadSkarbowyVAT, which - otCount);
}

// ---- offices and users ---------------------------------------------------------------------------------------------

void TUrzadSkarbowy::DeclareProperties(OXNProperties<TUrzadSkarbowy>& p) {
  using U = TUrzadSkarbowy;
  // The default code "-" means "no code". GetKodDostepny compares against exactly this text.
  p.Member("KodUrzedu", &U::FKodUrzedu).Alias("J").Desc("Kod Urzędu").Default("-");
  p.Member("Nazwa", &U::FNazwa).Alias("X").Desc("Nazwa").Default("Urząd Skarbowy");
  p.Member("Naczelnik", &U::FNaczelnik);
  p.Member("NazwaBanku", &U::FNazwaBanku);
  p.Member("KontoPIT", &U::FKontoPIT).Alias("Y").Desc("Konto PIT:Konta");
  p.Member("KontoCIT", &U::FKontoCIT).Alias("C").Desc("Konto CIT:Konta");
  p.Member("KontoVAT", &U::FKontoVAT).Alias("V").Desc("Konto VAT:Konta");
  p.Member("KontoInneDochody", &U::FKontoInneDochody).Alias("Q").Desc("Konto inne dochody:Konta");
  p.Property("UrzadSkarbowyAdresStr", &U::GetUrzadSkarbowyAdresStr);
  p.Property("NaczelnikAdresStr", &U::GetNaczelnikAdresStr);
  p.Property("KodDostepny", &U::GetKodDostepny);
}

std::string TUrzadSkarbowy::AddressLine(const std::string& head) const {
  // The parts are joined without checking for empty ones. For example, head "US", Kod "00-001",
  // Poczta "Miasto", Ulica "Polna" and Dom "3" give "US, 00-001 Miasto, Polna 3". With every part
  // empty the result is ",  ,  ".
  return head + ", " + FKod + " " + FPoczta + ", " + FUlica + " " + FDom;
}

void TZUS::DeclareProperties(OXNProperties<TZUS>& p) {
  p.Member("Nazwa", &TZUS::FNazwa).Alias("X").Desc("Nazwa").Default("Zakład Ubezpieczeń Społecznych");
}

void TUzytkownik::DeclareProperties(OXNProperties<TUzytkownik>& p) {
  p.Member("Login", &TUzytkownik::FLogin);
  // Giving the member a setter sends every assignment through the property to SetPassword, so a
  // clear password is hashed before it is stored.
  p.Member("Password", &TUzytkownik::FPassword, &TUzytkownik::SetPassword);
}

void TUzytkownik::SetPassword(const std::string& value) {
  // An empty value stays empty (no password). A value that already is a hash is kept, so assigning
  // a stored hash back does not hash it a second time.
  if (value.empty() || OXNPasswords::IsHashed(value)) {
    SetField(FPassword, value, "Password");
    return;
  }
  // `HashPassword` produces a fresh salted hash, so assigning the same clear password twice stores
  // different text.
  SetField(FPassword, OXNPasswords::HashPassword(value), "Password");
}

void TUzytkownik::BeforeSaveFields() {
  // The base class prepares its fields first, then the password is brought into hashed form before
  // the record is written.
  TOsobaFizyczna::BeforeSaveFields();
  // A password an older file kept in the clear: the record about to be written holds its hash.
  if (!FPassword.empty() && !OXNPasswords::IsHashed(FPassword)) FPassword = OXNPasswords::HashPassword(FPassword);
}

bool TUzytkownik::CheckPassword(std::string_view typed) const {
  // With no password stored, only empty input matches, and any typed text is refused.
  if (FPassword.empty()) return typed.empty();
  // `VerifyPassword` receives the stored value as it stands, whether hash or clear text.
  return OXNPasswords::VerifyPassword(typed, FPassword);
}

}  // namespace kv
