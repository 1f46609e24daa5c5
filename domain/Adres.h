// TAdres and TFirma: the node classes of the address and company data that many bookkeeping records share
// (persons, offices and vehicles derive from TAdres; the user's firms and invoice parties from TFirma).
// Besides their stored properties both offer composed, read-only texts that lists, reports and forms show
// ("Długa 5/3, 00-001 Warszawa"). Registered with the class ids 2060 and 2061 at every engine start.
// Layer: domain; the bookkeeping classes of the domain (Klient.h, Faktury.h, Pojazdy.h) build on these.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Node.h"

namespace kv {

class TAdres : public TNode {
  OXN_CLASS(TAdres, TNode)

 public:
  std::string FImie;
  std::string FNazwisko;
  std::string FUlica;
  std::string FDom;
  std::string FLokal;
  std::string FMiejsowosc;  // behind the property Miejscowosc
  std::string FKod;
  std::string FPoczta;
  std::string FGmina;
  std::string FPowiat;
  std::string FWojewodztwo;
  std::string FKraj;
  std::string FTelefon;
  std::string FTelefon2;
  std::string FKomorka;
  std::string FEMail;
  std::string FWWW;
  std::string FImie2;
  std::string FFax;
  std::string FSkrytka;

  static void DeclareProperties(OXNProperties<TAdres>& p);

  // Street (the town when there is no street), house and flat, then post code and post office, then the
  // town when it differs from the post office: "Długa 5/3, 00-001 Warszawa, Ząbki".
  std::string GetAdres() const;
  // The first part of Adres: "Długa 5/3".
  std::string GetUlicaDomLokal() const;
  // "00-001 Warszawa", with ", " and the town when it differs from the post office.
  std::string GetKodPoczta() const;
  // The non-empty telephone numbers joined by ", ".
  std::string GetTelefony() const;
  // Telefony, then the e-mail address.
  std::string GetKontakt() const;
  std::string GetImieNazwisko() const { return FImie + " " + FNazwisko; }
  std::string GetNazwiskoImie() const { return FNazwisko + " " + FImie; }

  // The name is the key; the description the address.
  std::string GetNodeDescription() const override { return GetAdres(); }
};

class TFirma : public TAdres {
  OXN_CLASS(TFirma, TAdres)

 public:
  std::string FNazwa;
  std::string FNazwaSkrocona;
  std::string FRegon;
  bool FOsobaFizyczna = false;
  std::string FBankNazwa;
  std::string FBankNumerRachunku;
  std::string FNIP;
  std::string FPESEL;
  std::string FKRS;
  std::string FBankKraj;
  std::string FFakturaPrefiks;
  std::string FFakturaSufiks;
  int32_t FTrafienia = 0;

  static void DeclareProperties(OXNProperties<TFirma>& p);

  // Nazwa, a line break (CR LF) and Adres; then a line break and "NIP: " with the number when there is one.
  std::string GetNazwaAdresNIP() const;

  std::string GetNodeName() const override { return FNazwa; }
  std::string GetNodeDescription() const override { return FNazwa; }
};

// Registers TAdres (2060) and TFirma (2061) with the class registry; the engine's start-up runs it (a
// registration at static initialisation of this unit), so callers need not.
void RegisterAdresClasses();

}  // namespace kv
