// TDeklaracja_XMLBuilder: the base of the declaration and attachment builders: reads the period, purpose and
// tax office of the form, writes the taxpayer, spouse and address blocks and the declaration's header,
// looks up country codes, writes PozycjeSzczegolowe by the schema walk (SchemaPositions.h) and reads the
// statement texts of the schema. The concrete builder classes of the form versions derive from it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "efiling/core/XMLBuilder.h"

namespace kv {

// The authorisation data that replaces the signature, filled by the sending window from what the user typed.
struct TDaneAutoryzujace {
  std::string NIP, PESEL, ImiePierwsze, Nazwisko;
  TDateTime DataUrodzenia = 0;
  double Kwota = 0;  // the income of the year before last
};

class TDeklaracja_XMLBuilder : public TXMLBuilder {
 public:
  using TXMLBuilder::TXMLBuilder;

  // Obligation kind "Z", no schema version, no period or purpose; then, unless the build is an attachment's:
  // the fields by XML name "Rok", "Miesiac", "Kwartal", "DataOd", "DataDo" and "CelZlozenia.Zlozenie" (1
  // ticked, else 2) when the form has them, and the tax office from the stored value "str_KodUrzedu"; an
  // empty one raises OXNException "Nie podano kodu urzędu skarbowego.".
  void InitValues() override;

  // The declaration's header from the values read by InitValues.
  void AddNaglowekDeklaracji(int celPoz, bool celPoPozycjach);
  // The taxpayer (fields by XML name "Podatnik.*"; PESEL or NIP chosen by the boxes "NipSkr1", "NipSkr2"
  // when PeselLubNIP), as a natural person or a company, and the taxpayer's address.
  void AddPodatnik(bool unwrapped);
  void AddPodatnikNiefizyczny(bool unwrapped);
  void AddAdresPodatnika();
  void AddAdresSiedzibyPodatnika();
  // The spouse ("Małżonek.*", boxes "NipSkrM1", "NipSkrM2"), always wrapped, and the spouse's address.
  void AddMalzonek();
  void AddAdresMalzonka();
  // The employee of a PIT-11 (named fields "PNIP", "PImie", "PNazwisko", "PDataUrodzenia", "PPESEL", boxes
  // "NipSkrP1", "NipSkrP2"), always wrapped, and the employee's address (named "PWojewodztwo" ... "PPoczta").
  void AddPracownik();
  void AddAdresPracownika();

  // Closes Zalaczniki; then, unless the filing is signed (QualifiedSignMode), the podp:DaneAutoryzujace block
  // from the authorisation data, its NIP without spaces and hyphens. A birth date of 0 fails the build with
  // "Nie podano daty urodzenia." instead.
  void AddDaneAutoryzujace();
  void SetDaneAutoryzujace(TDaneAutoryzujace dane) { FDaneAutoryzujace = std::move(dane); }

  // The two-letter code of a country name: "POLSKA", "NIEMCY", "CZECHY", "ROSJA", "ANGLIA" (trimmed, any
  // case), else the program's country table through the look-up set by SetCountryLookup; empty when unknown.
  static std::string GetKodKraju(std::string_view name);
  // The look-up of the program's country table (name to code, empty when not found); none by default.
  static void SetCountryLookup(std::function<std::string(std::string_view)> lookup);

  // Appends PozycjeSzczegolowe (own prefix) with the form's positions in the order of the schema file
  // (empty: FPlikSchemy; both empty: "Nie podano pliku schemy."); with leaveOpen the closing tag is left to
  // the caller.
  void ProcessSchema(std::string_view schema = {}, bool leaveOpen = false);
  // Reads the statement texts of the schema file (empty: FPlikSchemy) into FPouczenie, FPouczenie1,
  // FPouczenie2 and FOswiadczenie; FPouczenie and FOswiadczenie are cleared first.
  void ReadPouczenie(std::string_view schema = {});

  const std::string& Pouczenie() const { return FPouczenie; }
  const std::string& Oswiadczenie() const { return FOswiadczenie; }

 protected:
  std::string SchemaName(std::string_view schema) const;

  // A natural person from the fields by XML name prefix + "NIP", "ImiePierwsze", "Nazwisko",
  // "DataUrodzenia", "PESEL"; box1 and box2 the named PESEL and NIP boxes.
  void AddOsoba(const std::string& prefix, std::string_view box1, std::string_view box2, bool unwrapped);
  void AddAdres(const std::string& prefix, bool siedziba);
  // The NIP or PESEL chosen by the boxes when PeselLubNIP (see AddPodatnik); id is the identifier's text.
  void ChooseNipPesel(const std::string& id, std::string_view box1, std::string_view box2, std::string& nip,
                      std::string& pesel);
  std::string TextByXMLName(std::string_view xmlName) { return FForm.FieldByXMLName(xmlName).Text; }

  int FRok = 0, FMiesiac = 0, FKwartal = 0;
  TDateTime FDataOd = 0, FDataDo = 0;
  int FDataOdPole = 0, FDataDoPole = 0;
  std::string FKodUrzedu;
  int FCelZlozenia = 0;
  TDaneAutoryzujace FDaneAutoryzujace;
  std::string FPouczenie, FPouczenie1, FPouczenie2, FOswiadczenie;
};

}  // namespace kv
