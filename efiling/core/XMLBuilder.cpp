/*
 * Holds the builder registry and the frame of a declaration build. BuildXML resets the build
 * state, calls the concrete class's InitValues, and when AddNamespaces is set reads the schema
 * file to copy its namespace declarations onto the Deklaracja tag. It then appends the body from
 * WriteBody and re-indents the whole text once. BuildXMLForAppendix runs only InitValues and
 * WriteBody, so an attachment's raw lines can be spliced into its parent's text. The writers
 * append CR LF lines to FXml through AddLine and AddElement. AddZalaczniki finds attachment
 * builder classes in the registry by name, keeps one builder per attachment form, and copies their
 * text and any failed check into this build; CloseZalaczniki closes the element it opened.
 */
#include "efiling/core/XMLBuilder.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "efiling/core/FileRead.h"
#include "efiling/core/XmlText.h"

namespace kv {

namespace {

// A function-local static, so the setting exists on first use whatever the order of static
// initialisation across files. It starts as the relative "ed", which the filesystem resolves
// against the process's current directory.
std::filesystem::path& SchemaFolderSetting() {
  static std::filesystem::path folder = "ed";
  return folder;
}

// Upper-cases ASCII only. UTF-8 multibyte sequences use bytes of 0x80 and above, so they pass
// unchanged and the byte length is kept. LoadNamespaces relies on this to apply offsets found in
// the upper-cased copy to the original text.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

// ---- registry ----

TXMLBuilders& TXMLBuilders::Instance() {
  static TXMLBuilders instance;
  return instance;
}

void TXMLBuilders::Register(TXMLBuilderClass cls) {
  // Each class is held through a unique_ptr, so pointers returned by Get stay valid while the
  // vector grows.
  FClasses.push_back(std::make_unique<TXMLBuilderClass>(std::move(cls)));
}

const TXMLBuilderClass* TXMLBuilders::Get(std::string_view className) const {
  // A linear search in registration order. The first match wins, so a duplicate name registered
  // later is never returned.
  for (const auto& cls : FClasses)
    if (cls->ClassName == className) return cls.get();
  return nullptr;
}

// ---- builder ----

TXMLBuilder::TXMLBuilder(IXMLFieldSource& form) : FForm(form) {}

TXMLBuilder::~TXMLBuilder() = default;

void TXMLBuilder::SetSchemaFolder(std::filesystem::path folder) { SchemaFolderSetting() = std::move(folder); }

const std::filesystem::path& TXMLBuilder::SchemaFolder() { return SchemaFolderSetting(); }

std::string TXMLBuilder::ReadSchemaFile(std::string_view fileName) {
  const std::filesystem::path path = SchemaFolder() / std::filesystem::path(std::string(fileName));
  TFileRead read = ReadRegularFile(path, std::numeric_limits<std::uintmax_t>::max());
  if (!read.Ok()) {
    // The folder as the user finds it on the disk, also when the setting is relative.
    std::error_code error;
    // absolute can fail; this overload reports that through the error_code instead of throwing,
    // and the message then shows the setting as stored.
    std::filesystem::path folder = std::filesystem::absolute(SchemaFolder(), error);
    if (error) folder = SchemaFolder();
    const std::string where =
        "\"" + std::string(fileName) + "\" w folderze \"" + folder.lexically_normal().string() + "\"";
    // Only a missing file (ENOENT from the system) gets the message that tells the user to
    // download the schema. Every other read fault is reported with its own text.
    if (read.Fault == TFileRead::TFault::System && read.Error == ENOENT)
      throw ESchemaFileError("Brak schematu deklaracji: nie ma pliku " + where +
                             ". Program nie zawiera schematów XML publikowanych przez Ministerstwo Finansów: "
                             "pobierz schemat tej deklaracji ze strony Ministerstwa, zapisz go w tym folderze pod "
                             "tą nazwą i spróbuj ponownie.");
    throw ESchemaFileError("Nie można odczytać schematu deklaracji, pliku " + where + ": " + FileReadFaultText(read) +
                           ".");
  }
  // A leading UTF-8 byte order mark is removed, so the text starts with the schema's first
  // character. rfind at position 0 tests only the prefix.
  if (read.Bytes.rfind("\xEF\xBB\xBF", 0) == 0) read.Bytes.erase(0, 3);
  return std::move(read.Bytes);
}

void TXMLBuilder::SetBlad(std::string opis) {
  FWystapilBlad = true;
  FOpisBledu = std::move(opis);
}

// Every build starts from a clean state, so a builder can be built again after a failed check or a
// thrown error. Resetting FZalacznikiRozpoczete keeps a build that threw between AddZalaczniki and
// CloseZalaczniki from making the next build skip its opening Zalaczniki tag.
void TXMLBuilder::BuildXML() {
  FWystapilBlad = false;
  FOpisBledu.clear();
  FXml.clear();
  FZalacznik = false;
  FZalacznikiRozpoczete = false;
  // InitValues must run first: it sets FPlikSchemy and FAddNamespaces, which decide whether a
  // schema is read and which one.
  InitValues();
  if (FAddNamespaces) {
    LoadNamespaces(FPlikSchemy);
    AddLine("<Deklaracja " + FPrzestrzenie + ">");
  } else {
    AddLine("<Deklaracja>");
  }
  WriteBody();
  AddLine("</Deklaracja>");
  // The writers emit unindented lines and the whole text is indented once here. This also indents
  // attachment text copied in by AddZalaczniki to its nesting depth.
  FXml = ReindentXml(FXml);
}

// Writes no Deklaracja tags, does not touch FZalacznikiRozpoczete and does not re-indent. The raw
// lines are meant to be appended to the main builder's FXml, which indents everything at the end.
void TXMLBuilder::BuildXMLForAppendix() {
  FWystapilBlad = false;
  FOpisBledu.clear();
  FXml.clear();
  FZalacznik = true;
  InitValues();
  WriteBody();
}

void TXMLBuilder::AddLine(std::string_view text) {
  FXml += text;
  FXml += "\r\n";
}

std::string TXMLBuilder::NameSpacePrefix() const { return FNameSpaceID.empty() ? "" : FNameSpaceID + ":"; }

void TXMLBuilder::AddElement(std::string_view prefix, std::string_view name, std::string_view text) {
  std::string line;
  // Both tags hold the prefix and the name, plus the text. Escaping can make the text longer than
  // reserved, which only costs a reallocation.
  line.reserve(2 * (prefix.size() + name.size()) + text.size() + 8);
  line.append("<").append(prefix).append(name).append(">").append(EscapeXml(text));
  line.append("</").append(prefix).append(name).append(">");
  AddLine(line);
}

void TXMLBuilder::AddString(std::string_view fieldName, std::string_view elementName, int index) {
  AddElement(NameSpacePrefix(), elementName, FForm.Field(fieldName, index).Text);
}

void TXMLBuilder::AddStringIfNotEmpty(std::string_view fieldName, std::string_view elementName, int index) {
  const std::string text = FForm.Field(fieldName, index).Text;
  if (!text.empty()) AddElement(NameSpacePrefix(), elementName, text);
}

void TXMLBuilder::AddCurrency(std::string_view fieldName, std::string_view elementName, int index) {
  AddElement(NameSpacePrefix(), elementName, FormatAmount(FForm.Field(fieldName, index).Number, 2));
}

void TXMLBuilder::AddDate(std::string_view fieldName, std::string_view elementName, int index) {
  AddElement(NameSpacePrefix(), elementName, FormatXmlDate(FForm.Field(fieldName, index).Date));
}

void TXMLBuilder::AddNaglowek(std::string_view kodUrzedu, int rok, std::string_view dataDoPole,
                              std::string_view dataOdPole, TDateTime dataDo, TDateTime dataOd, bool celPoPozycjach,
                              int celPoz, int celZlozenia, int kwartal, int miesiac) {
  AddLine("<Naglowek>");
  std::string kod = "<KodFormularza kodSystemowy=\"" + EscapeXml(FKodSystemowy) + "\" ";
  if (!FKodPodatku.empty()) kod += "kodPodatku=\"" + EscapeXml(FKodPodatku) + "\" ";
  if (!FRodzajZobowiazania.empty()) kod += "rodzajZobowiazania=\"" + EscapeXml(FRodzajZobowiazania) + "\"";
  if (!FWersjaSchemy.empty()) kod += " wersjaSchemy=\"" + EscapeXml(FWersjaSchemy) + "\"";
  kod += ">" + EscapeXml(FKodFormularza) + "</KodFormularza>";
  AddLine(kod);
  AddElement("", "WariantFormularza", FWariantFormularza);
  // CelZlozenia is written once, either before Rok (celPoPozycjach false) or after the period
  // dates (true), and left out when celZlozenia is 0. With celPoz 7 and celZlozenia 2 the line is
  // <CelZlozenia poz="P_7">2</CelZlozenia>; with celPoz 0 it has no poz attribute.
  const auto addCel = [&] {
    if (celPoz != 0) {
      AddLine("<CelZlozenia poz=\"P_" + std::to_string(celPoz) + "\">" + std::to_string(celZlozenia) +
              "</CelZlozenia>");
    } else {
      AddElement("", "CelZlozenia", std::to_string(celZlozenia));
    }
  };
  if (!celPoPozycjach && celZlozenia != 0) addCel();
  if (rok != 0) AddElement("", "Rok", std::to_string(rok));
  if (miesiac != 0) AddElement("", "Miesiac", std::to_string(miesiac));
  if (kwartal != 0) AddElement("", "Kwartal", std::to_string(kwartal));
  // A TDateTime of 0 means no date here (it would format as 1899-12-30). The position name follows
  // "P_" in the poz attribute: a dataOdPole of "4" gives poz="P_4".
  if (dataOd != 0) AddLine("<OkresOd poz=\"P_" + EscapeXml(dataOdPole) + "\">" + FormatXmlDate(dataOd) + "</OkresOd>");
  if (dataDo != 0) AddLine("<OkresDo poz=\"P_" + EscapeXml(dataDoPole) + "\">" + FormatXmlDate(dataDo) + "</OkresDo>");
  if (celPoPozycjach && celZlozenia != 0) addCel();
  AddElement("", "KodUrzedu", kodUrzedu);
  AddLine("</Naglowek>");
}

void TXMLBuilder::AddNaglowekZalacznika() {
  // Unlike the declaration header, every element of the attachment header carries this builder's
  // own prefix (NameSpaceID), not the shared one.
  const std::string own = NameSpacePrefix();
  AddLine("<" + own + "Naglowek>");
  std::string kod = "<" + own + "KodFormularza kodSystemowy=\"" + EscapeXml(FKodSystemowy) + "\"";
  if (!FKodPodatku.empty()) kod += " kodPodatku=\"" + EscapeXml(FKodPodatku) + "\"";
  if (!FWersjaSchemy.empty()) kod += " wersjaSchemy=\"" + EscapeXml(FWersjaSchemy) + "\"";
  kod += ">" + EscapeXml(FKodFormularza) + "</" + own + "KodFormularza>";
  AddLine(kod);
  AddElement(own, "WariantFormularza", FWariantFormularza);
  AddLine("</" + own + "Naglowek>");
}

void TXMLBuilder::AddOsobaFizyczna(std::string_view nip, std::string_view imiePierwsze, bool unwrapped,
                                   TDateTime dataUrodzenia, std::string_view pesel, std::string_view nazwisko) {
  // The date is checked before anything is written, so a failed check leaves no open OsobaFizyczna
  // element. The build carries on, and the caller sees WystapilBlad.
  if (dataUrodzenia == 0) {
    SetBlad("Nie podano daty urodzenia.");
    return;
  }
  const std::string etd = SharedPrefix();
  if (!unwrapped) AddLine("<" + etd + "OsobaFizyczna>");
  const std::string cleanNip = StripTaxNumber(nip);
  const std::string cleanPesel = TrimBlanks(pesel);
  // With FPeselLubNIP at most one identifier is written, NIP preferred over PESEL, and neither
  // when both are empty after cleaning. Without it both are always written, even when empty, with
  // NIP first and PESEL last.
  if (FPeselLubNIP) {
    if (!cleanNip.empty())
      AddElement(etd, "NIP", cleanNip);
    else if (!cleanPesel.empty())
      AddElement(etd, "PESEL", cleanPesel);
    AddElement(etd, "ImiePierwsze", imiePierwsze);
    AddElement(etd, "Nazwisko", nazwisko);
    AddElement(etd, "DataUrodzenia", FormatXmlDate(dataUrodzenia));
  } else {
    AddElement(etd, "NIP", cleanNip);
    AddElement(etd, "ImiePierwsze", imiePierwsze);
    AddElement(etd, "Nazwisko", nazwisko);
    AddElement(etd, "DataUrodzenia", FormatXmlDate(dataUrodzenia));
    AddElement(etd, "PESEL", cleanPesel);
  }
  if (!unwrapped) AddLine("</" + etd + "OsobaFizyczna>");
}

void TXMLBuilder::AddOsobaNiefizyczna(std::string_view nip, std::string_view pelnaNazwa, bool unwrapped,
                                      std::string_view regon) {
  const std::string etd = SharedPrefix();
  if (!unwrapped) AddLine("<" + etd + "OsobaNiefizyczna>");
  AddElement(etd, "NIP", StripTaxNumber(nip));
  AddElement(etd, "PelnaNazwa", pelnaNazwa);
  AddElement(etd, "REGON", regon);
  if (!unwrapped) AddLine("</" + etd + "OsobaNiefizyczna>");
}

void TXMLBuilder::AddAdresPol(std::string_view wojewodztwo, std::string_view powiat, std::string_view poczta,
                              std::string_view kodPocztowy, std::string_view miejscowosc, std::string_view nrLokalu,
                              std::string_view nrDomu, std::string_view ulica, std::string_view gmina) {
  const std::string etd = SharedPrefix();
  AddLine("<" + etd + "AdresPol>");
  AddElement(etd, "KodKraju", "PL");
  AddElement(etd, "Wojewodztwo", wojewodztwo);
  AddElement(etd, "Powiat", powiat);
  AddElement(etd, "Gmina", gmina);
  // Ulica and NrLokalu are left out when empty. Every other element is written even when empty,
  // and KodKraju is always PL.
  if (!ulica.empty()) AddElement(etd, "Ulica", ulica);
  AddElement(etd, "NrDomu", nrDomu);
  if (!nrLokalu.empty()) AddElement(etd, "NrLokalu", nrLokalu);
  AddElement(etd, "Miejscowosc", miejscowosc);
  AddElement(etd, "KodPocztowy", kodPocztowy);
  AddElement(etd, "Poczta", poczta);
  AddLine("</" + etd + "AdresPol>");
}

void TXMLBuilder::AddAdresZamieszkania(std::string_view wojewodztwo, std::string_view powiat, std::string_view poczta,
                                       std::string_view kodPocztowy, std::string_view miejscowosc,
                                       std::string_view nrLokalu, std::string_view nrDomu, std::string_view ulica,
                                       std::string_view gmina) {
  const std::string etd = SharedPrefix();
  AddLine("<" + etd + "AdresZamieszkania rodzajAdresu=\"RAD\">");
  AddAdresPol(wojewodztwo, powiat, poczta, kodPocztowy, miejscowosc, nrLokalu, nrDomu, ulica, gmina);
  AddLine("</" + etd + "AdresZamieszkania>");
}

void TXMLBuilder::AddAdresZamieszkaniaSiedziby(std::string_view wojewodztwo, std::string_view powiat,
                                               std::string_view poczta, std::string_view kodPocztowy,
                                               std::string_view miejscowosc, std::string_view nrLokalu,
                                               std::string_view nrDomu, std::string_view ulica,
                                               std::string_view gmina) {
  // The outer element has no prefix, unlike the one in AddAdresZamieszkania; the AdresPol inside
  // still takes the shared prefix.
  AddLine("<AdresZamieszkaniaSiedziby rodzajAdresu=\"RAD\">");
  AddAdresPol(wojewodztwo, powiat, poczta, kodPocztowy, miejscowosc, nrLokalu, nrDomu, ulica, gmina);
  AddLine("</AdresZamieszkaniaSiedziby>");
}

void TXMLBuilder::AddZalaczniki(std::string_view reportID, bool firstOnly, std::string_view schema) {
  // This schema reaches each attachment builder as MainSchema; an empty argument means this
  // builder's FPlikSchemy.
  const std::string mainSchema(schema.empty() ? std::string_view(FPlikSchemy) : schema);
  for (IXMLFieldSource* appendix : FForm.Appendixes()) {
    if (appendix->ReportID() != reportID) continue;
    // operator[] inserts an empty pointer for a form not seen before. A builder is therefore
    // created once per attachment form, keyed by its address, and reused on later builds.
    auto& builder = FAppendixBuilders[appendix];
    if (!builder) {
      // The class name is built from the ReportID: "ABC" looks up "TABC_XMLBuilder". A missing or
      // factory-less class aborts the build with an exception.
      const TXMLBuilderClass* cls = TXMLBuilders::Instance().Get("T" + std::string(reportID) + "_XMLBuilder");
      if (cls == nullptr || !cls->Create)
        throw Exception("TXMLBuilder.AddZalaczniki: brak klasy T" + std::string(reportID) + "_XMLBuilder");
      builder = cls->Create(*appendix);
    }
    // Set before every build of the cached builder, so its InitValues and WriteBody see the
    // current declaration's schema and builder.
    builder->SetMainSchema(mainSchema);
    builder->SetMainBuilder(this);
    builder->BuildXMLForAppendix();
    // The opening tag is written only once an attachment actually matches, and only once per
    // build. Attachments of several ReportIDs, added by separate calls, therefore share one
    // Zalaczniki element until CloseZalaczniki.
    if (!FZalacznikiRozpoczete) {
      AddLine("<Zalaczniki>");
      FZalacznikiRozpoczete = true;
    }
    FXml += builder->Xml();
    // An attachment's failed check is copied into this builder; a later failure overwrites an
    // earlier message.
    if (builder->WystapilBlad()) SetBlad(builder->OpisBledu());
    if (firstOnly) break;
  }
}

void TXMLBuilder::CloseZalaczniki() {
  // When no attachment matched, no opening tag was written, so no closing tag is written either.
  if (!FZalacznikiRozpoczete) return;
  AddLine("</Zalaczniki>");
  FZalacznikiRozpoczete = false;
}

bool TXMLBuilder::HasAppendix(std::string_view reportID) {
  const auto appendixes = FForm.Appendixes();
  return std::any_of(appendixes.begin(), appendixes.end(),
                     [&](IXMLFieldSource* a) { return a->ReportID() == reportID; });
}

void TXMLBuilder::LoadNamespaces(std::string_view schema) {
  const std::string fileName(schema.empty() ? std::string_view(FPlikSchemy) : schema);
  if (fileName.empty()) throw Exception("Nie podano pliku schemy.");
  const std::string text = ReadSchemaFile(fileName);
  const std::string upper = Upper(text);
  // The searched tag is upper-cased like the text, so the match ignores case. It must still match
  // this exact text, including spacing and attribute order. The namespaces are whatever lies
  // between it and " TARGETNAMESPACE=", or the rest of the file when that attribute is not found.
  static const std::string kOpening = Upper("<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" ");
  FPrzestrzenie.clear();
  const size_t start = upper.find(kOpening);
  if (start != std::string::npos) {
    const size_t from = start + kOpening.size();
    const size_t end = upper.find(" TARGETNAMESPACE=", from);
    // The offsets come from the upper-cased copy and are valid in the original because Upper keeps
    // byte positions. The substring is taken from the original so the namespace URIs keep their
    // case.
    FPrzestrzenie = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
  }
  // Raised only when namespaces are needed. With AddNamespaces off, an unmatched schema just
  // leaves FPrzestrzenie empty.
  if (FPrzestrzenie.empty() && FAddNamespaces) throw Exception("Błąd w pliku schematu: " + fileName);
}

}  // namespace kv
