/*
 * Implements the shared steps of the declaration and attachment builders. InitValues reads period,
 * purpose and tax office from the form. The person, employee and address writers gather form
 * fields by XML-name prefix or by name and hand them to TXMLBuilder's writers. A NIP or PESEL is
 * chosen by paired boxes when PeselLubNIP is set. The country look-up is one process-wide function
 * shared by all builders. ProcessSchema and ReadPouczenie both resolve the schema name the same
 * way and read that file.
 */
#include "efiling/core/DeclarationXMLBuilder.h"

#include "core/Exceptions.h"
#include "efiling/core/SchemaPositions.h"
#include "efiling/core/XmlText.h"
#include "engine/OXNExcept.h"

namespace kv {

namespace {

// A function-local static, built on first use and shared by every builder; it stays empty until
// SetCountryLookup is called.
std::function<std::string(std::string_view)>& CountryLookup() {
  static std::function<std::string(std::string_view)> lookup;
  return lookup;
}

}  // namespace

void TDeklaracja_XMLBuilder::InitValues() {
  FRodzajZobowiazania = "Z";
  FWersjaSchemy.clear();
  FRok = FMiesiac = FKwartal = 0;
  FDataOd = FDataDo = 0;
  FDataOdPole = FDataDoPole = 0;
  FCelZlozenia = 0;
  // An attachment's build keeps zero period and purpose and skips the tax-office check, so it
  // never throws here.
  if (FZalacznik) return;
  if (FForm.HasXMLName("Rok")) FRok = FForm.FieldByXMLName("Rok").Integer;
  if (FForm.HasXMLName("Miesiac")) FMiesiac = FForm.FieldByXMLName("Miesiac").Integer;
  if (FForm.HasXMLName("Kwartal")) FKwartal = FForm.FieldByXMLName("Kwartal").Integer;
  if (FForm.HasXMLName("DataOd")) FDataOd = FForm.FieldByXMLName("DataOd").Date;
  if (FForm.HasXMLName("DataDo")) FDataDo = FForm.FieldByXMLName("DataDo").Date;
  // 1 when "Zlozenie" is ticked, 2 otherwise; it stays 0 when the form lacks the field.
  if (FForm.HasXMLName("CelZlozenia.Zlozenie"))
    FCelZlozenia = FForm.FieldByXMLName("CelZlozenia.Zlozenie").Boolean ? 1 : 2;
  FKodUrzedu = FForm.StoredValueText("str_KodUrzedu");
  if (FKodUrzedu.empty()) throw OXNException("Nie podano kodu urzędu skarbowego.");
}

void TDeklaracja_XMLBuilder::AddNaglowekDeklaracji(int celPoz, bool celPoPozycjach) {
  // The position numbers go as decimal text, so 0 becomes "0". Note the order: DataDo comes before
  // DataOd.
  AddNaglowek(FKodUrzedu, FRok, std::to_string(FDataDoPole), std::to_string(FDataOdPole), FDataDo, FDataOd,
              celPoPozycjach, celPoz, FCelZlozenia, FKwartal, FMiesiac);
}

void TDeklaracja_XMLBuilder::AddOsoba(const std::string& prefix, std::string_view box1, std::string_view box2,
                                      bool unwrapped) {
  const std::string id = TextByXMLName(prefix + "NIP");
  const std::string imie = TextByXMLName(prefix + "ImiePierwsze");
  const std::string nazwisko = TextByXMLName(prefix + "Nazwisko");
  const TDateTime urodzony = FForm.FieldByXMLName(prefix + "DataUrodzenia").Date;
  // Without PeselLubNIP, the identifier goes out as NIP exactly as typed, and PESEL comes from its
  // own field.
  if (!FPeselLubNIP) {
    AddOsobaFizyczna(id, imie, unwrapped, urodzony, TextByXMLName(prefix + "PESEL"), nazwisko);
    return;
  }
  std::string nip, pesel;
  ChooseNipPesel(id, box1, box2, nip, pesel);
  AddOsobaFizyczna(nip, imie, unwrapped, urodzony, pesel, nazwisko);
}

void TDeklaracja_XMLBuilder::ChooseNipPesel(const std::string& id, std::string_view box1, std::string_view box2,
                                            std::string& nip, std::string& pesel) {
  // With no box1 field the number is a NIP. box1 ticked makes it a PESEL, and box2 ticked makes it
  // a NIP. With neither ticked, both outputs stay empty. box2 is read only when box1 exists and is
  // unticked.
  const std::string number = StripTaxNumber(id);
  if (!FForm.HasField(box1))
    nip = number;
  else if (FForm.Field(box1).Boolean)
    pesel = number;
  else if (FForm.Field(box2).Boolean)
    nip = number;
}

// The employee comes from named fields (Field), not from XML names like the taxpayer and spouse.
void TDeklaracja_XMLBuilder::AddPracownik() {
  const std::string id = FForm.Field("PNIP").Text;
  const std::string imie = FForm.Field("PImie").Text;
  const std::string nazwisko = FForm.Field("PNazwisko").Text;
  const TDateTime urodzony = FForm.Field("PDataUrodzenia").Date;
  if (!FPeselLubNIP) {
    AddOsobaFizyczna(id, imie, false, urodzony, FForm.Field("PPESEL").Text, nazwisko);
    return;
  }
  std::string nip, pesel;
  ChooseNipPesel(id, "NipSkrP1", "NipSkrP2", nip, pesel);
  AddOsobaFizyczna(nip, imie, false, urodzony, pesel, nazwisko);
}

void TDeklaracja_XMLBuilder::AddAdresPracownika() {
  const auto text = [&](const char* name) { return FForm.Field(name).Text; };
  // The argument order matches AddAdres: province, district, post office, postal code, town, flat,
  // house, street, commune.
  AddAdresZamieszkania(text("PWojewodztwo"), text("PPowiat"), text("PPoczta"), text("PKod"), text("PMiejscowosc"),
                       text("PLokal"), text("PDom"), text("PUlica"), text("PGmina"));
}

void TDeklaracja_XMLBuilder::AddPodatnik(bool unwrapped) { AddOsoba("Podatnik.", "NipSkr1", "NipSkr2", unwrapped); }

void TDeklaracja_XMLBuilder::AddMalzonek() { AddOsoba("Małżonek.", "NipSkrM1", "NipSkrM2", false); }

void TDeklaracja_XMLBuilder::AddPodatnikNiefizyczny(bool unwrapped) {
  AddOsobaNiefizyczna(TextByXMLName("Podatnik.NIP"), TextByXMLName("Podatnik.PelnaNazwa"), unwrapped,
                      TextByXMLName("Podatnik.REGON"));
}

void TDeklaracja_XMLBuilder::AddAdres(const std::string& prefix, bool siedziba) {
  const std::string woj = TextByXMLName(prefix + "Wojewodztwo"), powiat = TextByXMLName(prefix + "Powiat"),
                    poczta = TextByXMLName(prefix + "Poczta"), kod = TextByXMLName(prefix + "KodPocztowy"),
                    miejsc = TextByXMLName(prefix + "Miejscowosc"), lokal = TextByXMLName(prefix + "NrLokalu"),
                    dom = TextByXMLName(prefix + "NrDomu"), ulica = TextByXMLName(prefix + "Ulica"),
                    gmina = TextByXMLName(prefix + "Gmina");
  if (siedziba)
    AddAdresZamieszkaniaSiedziby(woj, powiat, poczta, kod, miejsc, lokal, dom, ulica, gmina);
  else
    AddAdresZamieszkania(woj, powiat, poczta, kod, miejsc, lokal, dom, ulica, gmina);
}

void TDeklaracja_XMLBuilder::AddAdresPodatnika() { AddAdres("Podatnik.", false); }

void TDeklaracja_XMLBuilder::AddAdresSiedzibyPodatnika() { AddAdres("Podatnik.", true); }

void TDeklaracja_XMLBuilder::AddAdresMalzonka() { AddAdres("Małżonek.", false); }

void TDeklaracja_XMLBuilder::AddDaneAutoryzujace() {
  // Zalaczniki is closed even for a signed filing, which then ends here.
  CloseZalaczniki();
  if (QualifiedSignMode()) return;
  const TDaneAutoryzujace& d = FDaneAutoryzujace;
  // A zero birth date reports an error only after Zalaczniki is already closed.
  if (d.DataUrodzenia == 0) {
    SetBlad("Nie podano daty urodzenia.");
    return;
  }
  AddLine("<podp:DaneAutoryzujace xmlns:podp=\"http://e-deklaracje.mf.gov.pl/Repozytorium/Definicje/Podpis/\">");
  const std::string nip = StripTaxNumber(d.NIP);
  const std::string pesel = TrimBlanks(d.PESEL);
  // With PeselLubNIP exactly one identifier is written, NIP preferred, or none when both are
  // empty. Otherwise NIP is always written, even empty, and PESEL follows the birth date when
  // given.
  if (FPeselLubNIP) {
    if (!nip.empty())
      AddElement("podp:", "NIP", nip);
    else if (!pesel.empty())
      AddElement("podp:", "PESEL", pesel);
  } else {
    AddElement("podp:", "NIP", nip);
  }
  AddElement("podp:", "ImiePierwsze", d.ImiePierwsze);
  AddElement("podp:", "Nazwisko", d.Nazwisko);
  AddElement("podp:", "DataUrodzenia", FormatXmlDate(d.DataUrodzenia));
  if (!FPeselLubNIP && !pesel.empty()) AddElement("podp:", "PESEL", pesel);
  AddElement("podp:", "Kwota", FormatAmount(d.Kwota, 2));
  AddLine("</podp:DaneAutoryzujace>");
}

void TDeklaracja_XMLBuilder::SetCountryLookup(std::function<std::string(std::string_view)> lookup) {
  CountryLookup() = std::move(lookup);
}

std::string TDeklaracja_XMLBuilder::GetKodKraju(std::string_view name) {
  // Only ASCII letters are upper-cased, enough for the fixed names. The look-up still receives the
  // name as given, untrimmed.
  std::string upper = TrimBlanks(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static const std::pair<const char*, const char*> kFixed[] = {
      {"POLSKA", "PL"}, {"NIEMCY", "DE"}, {"CZECHY", "CZ"}, {"ROSJA", "RU"}, {"ANGLIA", "GB"}};
  for (const auto& [country, code] : kFixed)
    if (upper == country) return code;
  return CountryLookup() ? CountryLookup()(name) : std::string();
}

std::string TDeklaracja_XMLBuilder::SchemaName(std::string_view schema) const {
  // An explicit schema wins over FPlikSchemy.
  std::string name(schema.empty() ? std::string_view(FPlikSchemy) : schema);
  if (name.empty()) throw Exception("Nie podano pliku schemy.");
  return name;
}

void TDeklaracja_XMLBuilder::ProcessSchema(std::string_view schema, bool leaveOpen) {
  // The positions are built before the opening tag is added. A throw from the schema walk
  // therefore leaves FXml without an unclosed PozycjeSzczegolowe.
  const std::string text = ReadSchemaFile(SchemaName(schema));
  const std::string own = NameSpacePrefix();
  const std::string positions = WriteSchemaPositions(FForm, text, own, FKodSystemowy);
  AddLine("<" + own + "PozycjeSzczegolowe>");
  FXml += positions;
  if (!leaveOpen) AddLine("</" + own + "PozycjeSzczegolowe>");
}

void TDeklaracja_XMLBuilder::ReadPouczenie(std::string_view schema) {
  const std::string name = SchemaName(schema);
  // Only these two are cleared. FPouczenie1 and FPouczenie2 enter ReadStatementTexts with whatever
  // they held before.
  FPouczenie.clear();
  FOswiadczenie.clear();
  TStatementTexts texts{FPouczenie, FPouczenie1, FPouczenie2, FOswiadczenie};
  ReadStatementTexts(ReadSchemaFile(name), texts);
  FPouczenie = std::move(texts.Pouczenie);
  FPouczenie1 = std::move(texts.Pouczenie1);
  FPouczenie2 = std::move(texts.Pouczenie2);
  FOswiadczenie = std::move(texts.Oswiadczenie);
}

}  // namespace kv
