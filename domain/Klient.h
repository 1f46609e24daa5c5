// The parties the books belong to or deal with: the company or taxpayer whose books the program holds
// (TKlient, the root of everything of one company), the natural person (TOsobaFizyczna, the base of owners,
// employees and users), the tax office (TUrzadSkarbowy), the social-insurance office (TZUS), the user
// (TUzytkownik) and the journal and posting scheme of the double-entry books (TDziennik, TSchemat). The
// address and company bases TAdres and TFirma are in domain/Adres.h.
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/DateUtils.h"
#include "domain/DomainEnums.h"
#include "engine/NodeRef.h"
#include "domain/Adres.h"

namespace kv {

class TUrzadSkarbowy;

// The readers of an office reference: name, code, address line, head, head's address line.
enum TOfficeText : int { otStr, otKod, otAdresStr, otNaczelnikStr, otNaczelnikAdresStr, otCount };

class TKlient : public TFirma {
  OXN_CLASS(TKlient, TFirma)

 public:
  // The plain texts, in their published order (NazwaOrganuWydajacegoUprawnienie ... OFObywatelstwo).
  static constexpr int kTexts = 37;
  static const char* const kTextNames[kTexts];
  std::string FText[kTexts];
  OXNNodeRef FUrzadSkarbowy{this};
  OXNNodeRef FZUS{this};
  OXNNodeRef FOFUrzadSkarbowy{this};
  TDate FDataWydaniaUprawnienia = 0, FDataWpisuDoRejestru = 0, FDataRozpoczeciaDzialalnosci = 0;
  TDate FDataZamieszkania = 0, FOFDataUrodzenia = 0, FAdresSiedzibyWaznyOd = 0;
  bool FPodatnikVAT = false, FVATKwartalnie = false, FMP = false;
  TGender FOFPlec = TGender::Unknown;
  bool FPrzelewZAdresem = false;
  TFakturySposobWyliczaniaVAT FFakturySposobWyliczaniaVAT = TFakturySposobWyliczaniaVAT::fkswvOdSumyNetto;
  TTrybNumerowania FTrybNumerowania = TTrybNumerowania::tnMiesieczne;
  bool FKlient = false;
  bool FUwzglednijIndywidualneListyPlac = false;
  bool FListyPlacWgDatyWyplaty = false;
  std::string FOsobaOdpowImie, FOsobaOdpowNazwisko, FOsobaOdpowTelefon;
  TTrybNumerowaniaDokumentow FAutoNumeracjaFakturTrybNumerowania = TTrybNumerowaniaDokumentow::tndNone;
  int32_t FAutoNumeracjaFakturNastepnyNumerWMiesiacu = 0;
  int32_t FAutoNumeracjaFakturNastepnyNumerWRoku = 0;
  std::string FAutoNumeracjaFakturPrefiks, FAutoNumeracjaFakturSufiks;
  int16_t FAutoNumeracjaFakturOstatniMiesiac = 0;
  int32_t FAutoNumeracjaFakturOstatniRok = 0;
  int32_t FPrecyzjaFaktur = 0;
  bool FDrukujKazdyRejestrOdNowejStrony = false;
  bool FDrukujKolumneKPiRUwagi = false;

  static void DeclareProperties(OXNProperties<TKlient>& p);

  void InitNewNode() override;
  void CreateSections() override;

  // The text of that name among the plain texts ("PKD1", "OFPESEL" ...); raises for another name.
  const std::string& PlainText(std::string_view name) const;

  // The company's tax office and the owner's own; nullptr for an empty reference or a missing office.
  TUrzadSkarbowy* UrzadSkarbowyNode() const;
  TUrzadSkarbowy* OFUrzadSkarbowyNode() const;
  // Texts of the two offices: Which is otStr ... for the company's office, + otCount for the owner's.
  std::string GetOfficeText(int which) const;
  bool GetKobieta() const { return FOFPlec == TGender::Female; }
  bool GetMezczyzna() const { return FOFPlec == TGender::Male; }
  int32_t GetFakturySposobWyliczaniaVATInt() const { return static_cast<int32_t>(FFakturySposobWyliczaniaVAT); }
};

// A company kept under the id the registration gives it; it adds nothing to TFirma.
class TFirmy : public TFirma {
  OXN_CLASS(TFirmy, TFirma)
};

class TOsobaFizyczna : public TAdres {
  OXN_CLASS(TOsobaFizyczna, TAdres)

 public:
  // A natural person's inherited address fields keep no storage keys: the one-letter keys belong to the
  // registered address (ZUlica under "U" ...), and stored persons depend on it.
  static constexpr bool kSkipInheritedAliases = true;

  std::string FNazwiskoPanienskie, FPESEL, FNIP, FNrDowodu, FPaszport, FObywatelstwo;
  OXNNodeRef FUrzadSkarbowy{this};
  OXNNodeRef FUrzadSkarbowyVAT{this};
  std::string FImieOjca, FImieMatki;
  TDate FDataUrodzenia = 0;
  std::string FMiejsceUrodzenia;
  TGender FPlec = TGender::Unknown;
  std::string FBankKraj, FBankNazwa, FBankNumerRachunku;
  TDate FDataZamieszkania = 0, FDataZameldowania = 0;
  // The registered address: ZUlica, ZDom, ZLokal, ZMiejscowosc, ZKod, ZPoczta, ZGmina, ZPowiat,
  // ZWojewodztwo, ZKraj.
  static constexpr int kZFields = 10;
  std::string FZ[kZFields];

  static void DeclareProperties(OXNProperties<TOsobaFizyczna>& p);

  std::string GetNodeDescription() const override { return GetImieNazwisko(); }

  TUrzadSkarbowy* UrzadSkarbowyNode() const;
  TUrzadSkarbowy* UrzadSkarbowyVATNode() const;
  // otStr ... for the income-tax office, + otCount for the VAT office.
  std::string GetOfficeText(int which) const;
  bool GetKobieta() const { return FPlec == TGender::Female; }
  bool GetMezczyzna() const { return FPlec == TGender::Male; }
};

class TUrzadSkarbowy : public TAdres {
  OXN_CLASS(TUrzadSkarbowy, TAdres)

 public:
  std::string FKodUrzedu;
  std::string FNazwa;
  std::string FNaczelnik;
  std::string FNazwaBanku;
  std::string FKontoPIT, FKontoCIT, FKontoVAT, FKontoInneDochody;

  static void DeclareProperties(OXNProperties<TUrzadSkarbowy>& p);

  std::string GetNodeDescription() const override { return FNazwa; }
  // Name (or head), ", ", post code, " ", post office, ", ", street, " ", house: no part left out.
  std::string GetUrzadSkarbowyAdresStr() const { return AddressLine(FNazwa); }
  std::string GetNaczelnikAdresStr() const { return AddressLine(FNaczelnik); }
  std::string AddressLine(const std::string& head) const;
  bool GetKodDostepny() const { return FKodUrzedu != "-"; }
};

class TZUS : public TAdres {
  OXN_CLASS(TZUS, TAdres)

 public:
  std::string FNazwa;

  static void DeclareProperties(OXNProperties<TZUS>& p);

  std::string GetNodeDescription() const override { return FNazwa; }
};

// A user. The password is kept under "Password" as a salted PBKDF2 hash (the text form of
// core/Passwords.h), never in the clear: assigning a password stores its hash. A record of an older file
// holding the password in the clear is read as it stands, checks as it stands, and is replaced by its hash
// when the node is next saved. An empty value means the user has no password.
class TUzytkownik : public TOsobaFizyczna {
  OXN_CLASS(TUzytkownik, TOsobaFizyczna)

 public:
  std::string FLogin;

  static void DeclareProperties(OXNProperties<TUzytkownik>& p);

  // The stored value (a hash, or empty).
  const std::string& GetPassword() const { return FPassword; }
  // Stores the hash of Value; a value that already is a hash is kept as it is, an empty one stays empty.
  void SetPassword(const std::string& value);
  // Whether Typed is the user's password (compared in constant time; a stored value still in the clear
  // is compared as it stands). With no password stored only the empty text matches.
  bool CheckPassword(std::string_view typed) const;
  // Replaces a password still in the clear by its hash before the record is written.
  void BeforeSaveFields() override;

 private:
  std::string FPassword;
};

class TDziennik : public TNode {
  OXN_CLASS(TDziennik, TNode)

 public:
  std::string FNazwa;
  static void DeclareProperties(OXNProperties<TDziennik>& p) { p.Member("Nazwa", &TDziennik::FNazwa); }
  std::string GetNodeName() const override { return FNazwa; }
  std::string GetNodeDescription() const override { return FNazwa; }
};

class TSchemat : public TNode {
  OXN_CLASS(TSchemat, TNode)

 public:
  std::string FNazwa;
  static void DeclareProperties(OXNProperties<TSchemat>& p) { p.Member("Nazwa", &TSchemat::FNazwa); }
  std::string GetNodeName() const override { return FNazwa; }
  std::string GetNodeDescription() const override { return FNazwa; }
};

// The tax office a reference names, looked up without raising (nullptr when empty or missing), and the
// reader Which (otStr ...) of it: the empty text without an office.
TUrzadSkarbowy* OfficeOf(const TNode& node, const OXNNodeRef& ref);
std::string OfficeText(const TNode& node, const OXNNodeRef& ref, int which);

}  // namespace kv
