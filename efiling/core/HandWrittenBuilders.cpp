/*
 * Turns form data into declaration XML for the PIT/O appendix (versions 16–18), VAT-UE and
 * VAT-UEK, and registers a factory for every XML builder under its class name. Each builder's
 * InitValues fills the header values (form code, system code, variant, schema version) that the
 * base class writes, and WriteBody appends the specific positions. The PIT/O builder reads
 * donations and children from its own form and from further pages of the main form that share its
 * report ID. VAT-UE and VAT-UEK gather rows from the main form and its appendix pages and write
 * them as groups in a fixed order. RegisterXMLBuilders must run before the registry is used, and
 * only its first call registers.
 */
#include "efiling/core/HandWrittenBuilders.h"

#include <algorithm>
#include <array>

#include "efiling/core/AttachmentBuilders.h"
#include "efiling/core/DeclarationBuilders.h"
#include "efiling/core/VAT7Builders.h"
#include "efiling/core/XmlText.h"

namespace kv {

namespace {

// Pairs a main declaration's schema file name with the positions schema of the PIT/O appendix
// filed with it.
struct TSchemaPair {
  const char* Declaration;
  const char* Positions;
};

// The first exact match wins. A main schema that is not listed gives an empty string, and
// WriteBody then opens an empty positions element.
std::string FindPositions(const std::string& mainSchema, std::initializer_list<TSchemaPair> table) {
  for (const TSchemaPair& pair : table)
    if (mainSchema == pair.Declaration) return pair.Positions;
  return {};
}

// Escapes the text. For example, Element("P_Da", "DE") gives "<P_Da>DE</P_Da>\r\n".
std::string Element(const std::string& name, std::string_view text) {
  return "<" + name + ">" + EscapeXml(text) + "</" + name + ">\r\n";
}

}  // namespace

// ---- PIT/O ----

void TPITO_16_XMLBuilder::InitValues() {
  TDeklaracja_XMLBuilder::InitValues();
  FKodFormularza = "PIT/O";
  // Only a PIT-28 main schema gets the "PPE/O" system code; every other main schema gets "PIT/O".
  FKodSystemowy = FMainSchema == "PIT-28(14)_v1-1.xsd" ? "PPE/O (16)" : "PIT/O (16)";
  FWariantFormularza = "16";
  FKodPodatku.clear();
}

std::string TPITO_16_XMLBuilder::PositionsSchema() const {
  return FindPositions(FMainSchema, {{"PIT-36(14)_v2-0.xsd", "PIT_O(16)_Z3X_v1-0.xsd"},
                                     {"PIT-37(14)_v2-0.xsd", "PIT_O(16)_Z3X_v1-0.xsd"},
                                     {"PIT-36L(5)_v1-0.xsd", "PIT_O(16)_Z3X_v1-0.xsd"},
                                     {"PIT-38(5)_v1-0.xsd", "PIT_O(16)_Z3X_v1-0.xsd"},
                                     {"PIT-39(1)_v1-1.xsd", "PIT_O(16)_Z3X_v1-0.xsd"},
                                     {"PIT-28(14)_v1-1.xsd", "PIT_O(16)_Z28_v1-0.xsd"}});
}

// Reuses all of version 16's values, then overrides the system code, variant and schema version.
// The PIT-28 check is repeated because version 16 tests an older PIT-28 schema name.
void TPITO_17_XMLBuilder::InitValues() {
  TPITO_16_XMLBuilder::InitValues();
  FKodSystemowy = FMainSchema == "PIT-28(15)_v1-0.xsd" ? "PPE/O (17)" : "PIT/O (17)";
  FWariantFormularza = "17";
  FWersjaSchemy = "1-0";
}

std::string TPITO_17_XMLBuilder::PositionsSchema() const {
  return FindPositions(FMainSchema, {{"PIT-37(16)_v1-0.xsd", "PIT_O(17)_Z3X_v1-0.xsd"},
                                     {"PIT-36(16)_v1-0.xsd", "PIT_O(17)_Z3X_v1-0.xsd"},
                                     {"PIT-36L(6)_v1-0.xsd", "PIT_O(17)_Z3X_v1-0.xsd"},
                                     {"PIT-38(6)_v1-0.xsd", "PIT_O(17)_Z3X_v1-0.xsd"},
                                     {"PIT-39(2)_v1-0.xsd", "PIT_O(17)_Z3X_v1-0.xsd"},
                                     {"PIT-28(15)_v1-0.xsd", "PIT_O(17)_Z28_v1-0.xsd"}});
}

// Sets only its own values: the base's period, purpose and tax office are not read.
void TPITO_18_XMLBuilder::InitValues() {
  // One test chooses both the system code and the namespace ID, so a PIT-28 appendix always gets
  // "zo28" and every other main schema gets "zo3x".
  const bool pit28 = FMainSchema == "PIT-28(16)_v1-0.xsd";
  FKodFormularza = "PIT/O";
  FKodSystemowy = pit28 ? "PPE/O (18)" : "PIT/O (18)";
  FNameSpaceID = pit28 ? "zo28" : "zo3x";
  FWariantFormularza = "18";
  FKodPodatku.clear();
  FWersjaSchemy = "1-0E";
  FAddNamespaces = true;
  FPeselLubNIP = true;
}

std::string TPITO_18_XMLBuilder::PositionsSchema() const {
  return FindPositions(FMainSchema, {{"PIT-37(17)_v1-0.xsd", "PIT_O(18)_Z3X_v1-0E.xsd"},
                                     {"PIT-36(17)_v1-0E.xsd", "PIT_O(18)_Z3X_v1-0E.xsd"},
                                     {"PIT-36L(7)_v1-0.xsd", "PIT_O(18)_Z3X_v1-0E.xsd"},
                                     {"PIT-38(7)_v1-0.xsd", "PIT_O(18)_Z3X_v1-0E.xsd"},
                                     {"PIT-39(3)_v1-0.xsd", "PIT_O(18)_Z3X_v1-0E.xsd"},
                                     {"PIT-28(16)_v1-0.xsd", "PIT_O(18)_Z28_v1-0E.xsd"}});
}

// Both branches leave PozycjeSzczegolowe open. Donations and children are written inside it, and
// only then are it and the root element closed.
void TPITO_16_XMLBuilder::WriteBody() {
  const std::string own = NameSpacePrefix();
  AddLine("<" + own + "Zalacznik_PIT_O>");
  AddNaglowekZalacznika();
  const std::string positions = PositionsSchema();
  // Without a positions schema the element is opened empty, so the document stays well-formed.
  if (positions.empty())
    AddLine("<" + own + "PozycjeSzczegolowe>");
  else
    ProcessSchema(positions, true);
  AddDarowizny();
  AddDzieci();
  AddLine("</" + own + "PozycjeSzczegolowe>");
  AddLine("</" + own + "Zalacznik_PIT_O>");
}

// Continuation pages are the other appendixes of the main builder's form that have this form's
// report ID; this form itself is left out. With no main builder the list is empty.
std::vector<IXMLFieldSource*> TPITO_16_XMLBuilder::FurtherPages() {
  std::vector<IXMLFieldSource*> pages;
  if (FMainBuilder == nullptr) return pages;
  const std::string reportID = FForm.ReportID();
  for (IXMLFieldSource* page : FMainBuilder->Form().Appendixes())
    if (page != &FForm && page->ReportID() == reportID) pages.push_back(page);
  return pages;
}

// Only the four amount fields on this form decide whether any donation is written, even when
// further pages hold entries. Slots 1 and 2 of this form come first, then those of each further
// page. The loop stops once an error is set.
void TPITO_16_XMLBuilder::AddDarowizny() {
  if (FForm.Field("OdlPrz1_1").Number == 0 && FForm.Field("OdlPrz1_2").Number == 0 &&
      FForm.Field("OdlPrz2_1").Number == 0 && FForm.Field("OdlPrz2_2").Number == 0)
    return;
  AddDarowizna(FForm, 1);
  AddDarowizna(FForm, 2);
  for (IXMLFieldSource* page : FurtherPages()) {
    if (FWystapilBlad) return;
    AddDarowizna(*page, 1);
    AddDarowizna(*page, 2);
  }
}

// n selects the slot, and r builds the amount field names. For example, n = 2 reads "DarII1" and
// "DarII2". A slot without a name writes nothing.
void TPITO_16_XMLBuilder::AddDarowizna(IXMLFieldSource& page, int n) {
  if (FWystapilBlad) return;
  const std::string nazwa = page.Field("Nazwa", n).Text;
  if (nazwa.empty()) return;
  const std::string own = NameSpacePrefix();
  const std::string r = n == 1 ? "I" : "II";
  AddLine("<" + own + "P_D typ=\"G\">");
  AddElement(own, "P_D1", nazwa);
  const std::string code = GetKodKraju(page.Field("Kraj", n).Text);
  // A country name that cannot be mapped to a code sets the error and stops this slot. Callers
  // check FWystapilBlad before writing the next slot.
  if (code.empty()) {
    SetBlad("Błędna nazwa kraju w PIT/O");
    return;
  }
  AddElement(own, "P_D3", code);
  AddElement(own, "P_D4", page.Field("Miejscowosc", n).Text);
  // The optional address parts are written only when non-empty, in the order P_D5 to P_D9.
  const std::pair<const char*, const char*> optional[] = {
      {"Ulica", "P_D5"}, {"Dom", "P_D6"}, {"Lokal", "P_D7"}, {"Kod", "P_D8"}, {"Poczta", "P_D9"}};
  for (const auto& [field, element] : optional) {
    const std::string text = page.Field(field, n).Text;
    if (!text.empty()) AddElement(own, element, text);
  }
  // Amounts are written with two decimals.
  AddElement(own, "P_D10", FormatAmount(page.Field("Dar" + r + "1").Number, 2));
  AddElement(own, "P_D11", FormatAmount(page.Field("Dar" + r + "2").Number, 2));
  AddLine("</" + own + "P_D>");
}

// The gate reads only this form's child count and two amounts. Each page holds five child slots,
// read in order from this form and then from each further page.
void TPITO_16_XMLBuilder::AddDzieci() {
  if (FForm.Field("LiczbaDzieci").Integer == 0 && FForm.Field("OdlPd3_1").Number == 0 &&
      FForm.Field("OdlPd3_2").Number == 0)
    return;
  for (int i = 1; i <= 5; ++i) AddDziecko(FForm, i);
  for (IXMLFieldSource* page : FurtherPages())
    for (int i = 1; i <= 5; ++i) AddDziecko(*page, i);
}

void TPITO_16_XMLBuilder::AddDziecko(IXMLFieldSource& page, int i) {
  const std::string pesel = page.Field("PESEL_D", i).Text;
  const std::string imie = page.Field("Imie_D", i).Text;
  const std::string nazwisko = page.Field("Nazwisko_D", i).Text;
  const TDateTime urodzony = page.Field("DataUrodzenia_D", i).Date;
  // A slot with no PESEL, no names and a zero date is treated as empty and skipped without an
  // error.
  if (pesel.empty() && imie.empty() && nazwisko.empty() && urodzony == 0) return;
  const std::string own = NameSpacePrefix();
  if (pesel.empty() && urodzony == 0) {
    // A child without PESEL is identified by the birth date; none is no date to send.
    SetBlad("Nie podano daty urodzenia.");
    return;
  }
  AddLine("<" + own + "P_E typ=\"G\">");
  // A PESEL alone identifies the child. Without one, the names and the birth date are written
  // instead.
  if (!pesel.empty()) {
    AddElement(own, "P_E1", pesel);
  } else {
    AddElement(own, "P_E2", imie);
    AddElement(own, "P_E3", nazwisko);
    AddElement(own, "P_E4", FormatXmlDate(urodzony));
  }
  // A ticked whole-year field "<person>_CR_D" writes the single element with "1" and skips the
  // months. Otherwise, each ticked month is written separately. For example, with person "P", a
  // ticked field "P_3_D" writes P_E5_3 = "1".
  const auto months = [&](const std::string& person, const std::string& element) {
    if (page.Field(person + "_CR_D", i).Boolean) {
      AddElement(own, element, "1");
      return;
    }
    for (int m = 1; m <= 12; ++m)
      if (page.Field(person + "_" + std::to_string(m) + "_D", i).Boolean)
        AddElement(own, element + "_" + std::to_string(m), "1");
  };
  months("P", "P_E5");
  months("M", "P_E6");
  AddLine("</" + own + "P_E>");
}

// ---- VAT-UE ----

namespace {

// One group entry of a row: the opening tag, one element per field (the flag "2" when ticked, "1" when not;
// the amount whole), the closing tag; empty when the row's country is empty.
struct TRowFields {
  const char* Country;
  const char* Number;
  const char* Amount;
  const char* Flag;  // nullptr: the group has no flag
};

// Writes no group tags and does no empty-country check; callers do both. The names argument is the
// element prefix, so "P_D" gives P_Da, P_Db, P_Dc and optionally P_Dd. The amount has no decimals.
std::string RowElements(IXMLFieldSource& page, const TRowFields& fields, int row, const std::string& names) {
  std::string out;
  out += Element(names + "a", page.Field(fields.Country, row).Text);
  out += Element(names + "b", page.Field(fields.Number, row).Text);
  out += Element(names + "c", FormatAmount(page.Field(fields.Amount, row).Number, 0));
  if (fields.Flag != nullptr) out += Element(names + "d", page.Field(fields.Flag, row).Boolean ? "2" : "1");
  return out;
}

// Reads rows 1 to count and skips each row whose country is empty.
std::string Rows(IXMLFieldSource& page, const TRowFields& fields, int count, const std::string& group,
                 const std::string& names) {
  std::string out;
  for (int row = 1; row <= count; ++row) {
    if (page.Field(fields.Country, row).Text.empty()) continue;
    out += "<" + group + ">\r\n" + RowElements(page, fields, row, names) + "</" + group + ">\r\n";
  }
  return out;
}

// The field names of group 1 on the main form, and of every row on every appendix page whatever
// its group.
const TRowFields kRows{"KK", "NK", "Kwota", "TT"};

}  // namespace

// Calls this class's InitValues by its qualified name, so the header values are set as soon as the
// builder is constructed.
TVATUE_2_2_XMLBuilder::TVATUE_2_2_XMLBuilder(IXMLFieldSource& form) : TDeklaracja_XMLBuilder(form) {
  TVATUE_2_2_XMLBuilder::InitValues();
  FQualifiedSignRequired = true;
}

void TVATUE_2_2_XMLBuilder::InitValues() {
  TDeklaracja_XMLBuilder::InitValues();
  FKodFormularza = "VAT-UE";
  FKodSystemowy = "VAT-UE (2)";
  FWariantFormularza = "2";
  FKodPodatku.clear();
  FRodzajZobowiazania.clear();
  FWersjaSchemy.clear();
  // WriteGroups also reads this file name to load the instruction text.
  FSchemaFile = "VAT-UE(2)_v1-0.xsd";
}

void TVATUE_2_2_XMLBuilder::WritePodmiot() {
  AddLine("<Podmiot1 rola=\"Podatnik\">");
  // The natural-person field chooses which taxpayer block is written inside Podmiot1.
  if (FForm.FieldByXMLName("Podatnik.OsobaFizyczna").Boolean)
    AddPodatnik(false);
  else
    AddPodatnikNiefizyczny(false);
  AddAdresSiedzibyPodatnika();
  AddLine("</Podmiot1>");
}

// PozycjeSzczegolowe is written only when at least one group exists. The instruction and the
// Oswiadczenie element are always written.
void TVATUE_2_2_XMLBuilder::WriteGroups(const std::string& groups) {
  if (!groups.empty()) {
    AddLine("<PozycjeSzczegolowe>");
    FXml += groups;
    AddLine("</PozycjeSzczegolowe>");
  }
  ReadPouczenie(FSchemaFile);
  AddElement("", "Oswiadczenie", FOswiadczenie);
}

void TVATUE_2_2_XMLBuilder::WriteBody() {
  // Set before AddNaglowekDeklaracji writes the header.
  FCelZlozenia = 1;
  AddNaglowekDeklaracji(0, true);
  WritePodmiot();
  const auto appendixes = FForm.Appendixes();
  const auto pages = [&](const char* reportID) {
    std::vector<IXMLFieldSource*> out;
    for (IXMLFieldSource* page : appendixes)
      if (page->ReportID() == reportID) out.push_back(page);
    return out;
  };
  // The main form has six rows each for groups 1 and 2 and five for group 3; each appendix page
  // has 53 rows. The page's report ID decides its group. All of group 1 is written before group 2,
  // and all of group 2 before group 3.
  std::string group1 = Rows(FForm, kRows, 6, "Grupa1", "P_D");
  for (IXMLFieldSource* page : pages("VATUEA_2_2")) group1 += Rows(*page, kRows, 53, "Grupa1", "P_D");
  std::string group2 = Rows(FForm, {"KN", "NN", "KwotaN", "TN"}, 6, "Grupa2", "P_N");
  for (IXMLFieldSource* page : pages("VATUEB_2_2")) group2 += Rows(*page, kRows, 53, "Grupa2", "P_N");
  // Group 3 has no flag, so its rows have no "d" element.
  std::string group3 = Rows(FForm, {"KU", "NU", "KwotaU", nullptr}, 5, "Grupa3", "P_U");
  for (IXMLFieldSource* page : pages("VATUEC_1_2"))
    group3 += Rows(*page, {"KK", "NK", "Kwota", nullptr}, 53, "Grupa3", "P_U");
  WriteGroups(group1 + group2 + group3);
}

// ---- VAT-UEK ----

TVATUEK_2_2_XMLBuilder::TVATUEK_2_2_XMLBuilder(IXMLFieldSource& form) : TVATUE_2_2_XMLBuilder(form) {
  // Keeps every VAT-UE value except the form code, the system code and the schema file.
  TVATUEK_2_2_XMLBuilder::InitValues();
}

void TVATUEK_2_2_XMLBuilder::InitValues() {
  TVATUE_2_2_XMLBuilder::InitValues();
  FKodFormularza = "VAT-UEK";
  FKodSystemowy = "VATUEK (2)";
  FSchemaFile = "VAT-UEK(2)_v1-0.xsd";
}

void TVATUEK_2_2_XMLBuilder::WriteBody() {
  AddNaglowekDeklaracji(0, false);
  WritePodmiot();
  // The main form first, then every appendix in order, whatever its report ID.
  std::vector<IXMLFieldSource*> pages{&FForm};
  for (IXMLFieldSource* page : FForm.Appendixes()) pages.push_back(page);
  struct TGroup {
    const char* Name;
    int FirstPair, LastPair;
    const char* Before;
    const char* After;
    bool Flag;
  };
  // Each pair p reads row 2p-1 as the "before" entry and row 2p as the "after" entry. For example,
  // Grupa2 pair 5 reads rows 9 and 10, written with the prefixes P_NB and P_NJ. A pair with both
  // countries empty is skipped, and either entry may be absent.
  const TGroup groups[] = {{"Grupa1", 1, 4, "P_DB", "P_DJ", true},
                           {"Grupa2", 5, 8, "P_NB", "P_NJ", true},
                           {"Grupa3", 9, 12, "P_UB", "P_UJ", false}};
  std::string text;
  // The output is ordered by group, then by page, then by pair, so all of Grupa1 comes first.
  for (const TGroup& group : groups) {
    const TRowFields fields{"KK", "NK", "Kwota", group.Flag ? "TT" : nullptr};
    for (IXMLFieldSource* page : pages) {
      for (int pair = group.FirstPair; pair <= group.LastPair; ++pair) {
        const int before = 2 * pair - 1, after = 2 * pair;
        const bool hasBefore = !page->Field("KK", before).Text.empty();
        const bool hasAfter = !page->Field("KK", after).Text.empty();
        if (!hasBefore && !hasAfter) continue;
        text += std::string("<") + group.Name + ">\r\n";
        if (hasBefore) text += RowElements(*page, fields, before, group.Before);
        if (hasAfter) text += RowElements(*page, fields, after, group.After);
        text += std::string("</") + group.Name + ">\r\n";
      }
    }
  }
  WriteGroups(text);
}

// ---- registration ----

void RegisterXMLBuilders() {
  // Later calls return at once, so the registry never receives duplicate names from this function.
  static bool registered = false;
  if (registered) return;
  registered = true;
  auto& registry = TXMLBuilders::Instance();
  // Each entry holds the class name, whether the builder writes an appendix, and its factory.
  const auto add = [&](const char* name, bool appendix, auto make) { registry.Register({name, appendix, make}); };
  // Registers entries from up to, but not including, to. Each factory captures its version by
  // value, so the table entry is not read again when a builder is made.
  const auto addAttachments = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const TAttachmentVersion version = kAttachmentClasses[i].Version;
      add(kAttachmentClasses[i].ClassName, true, [version](IXMLFieldSource& f) -> std::unique_ptr<TXMLBuilder> {
        return std::make_unique<TAttachment_XMLBuilder>(f, version);
      });
    }
  };
  const auto addVAT7 = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const TVAT7Version version = kVAT7Classes[i].Version;
      add(kVAT7Classes[i].ClassName, false, [version](IXMLFieldSource& f) -> std::unique_ptr<TXMLBuilder> {
        return std::make_unique<TVAT7_XMLBuilder>(f, version);
      });
    }
  };
  for (const TAnnualPITClass& cls : kAnnualPITClasses) {
    const TAnnualPITVersion version = cls.Version;
    add(cls.ClassName, false, [version](IXMLFieldSource& f) -> std::unique_ptr<TXMLBuilder> {
      return std::make_unique<TAnnualPIT_XMLBuilder>(f, version);
    });
  }
  add("TPITO_16_XMLBuilder", true,
      [](IXMLFieldSource& f) -> std::unique_ptr<TXMLBuilder> { return std::make_unique<TPITO_16_XMLBuilder>(f); });
  add("TPITO_17_XMLBuilder", true,
      [](IXMLFieldSource& f) -> std::unique_ptr<TXMLBuilder> { return std::make_unique<TPITO_17_XMLBuilder>(f); });
  add("TPITO_18_XMLBuilder", true,
      [](IXMLFieldSource& f) -> std::unique_ptr<TXMLBuilder> { return std::make_unique<TPITO_18_XMLBuilder>(f); });
  addAttachments(0, 16);  // PIT/D ... PIT-28/B
  addVAT7(0, 3);          // VAT-7 (11), VAT-7K (5), VAT-7D (2)
  addAttachments(16, 19);  // ORD-ZU, VAT-ZZ, VAT-ZT
  addVAT7(3, 6);           // VAT-7 (12), VAT-7K (6), VAT-7D (3)
  add("TVATUE_2_2_XMLBuilder", false,
      [](IXMLFieldSource& f) -> std::unique_ptr<TXMLBuilder> { return std::make_unique<TVATUE_2_2_XMLBuilder>(f); });
  add("TVATUEK_2_2_XMLBuilder", false,
      [](IXMLFieldSource& f) -> std::unique_ptr<TXMLBuilder> { return std::make_unique<TVATUEK_2_2_XMLBuilder>(f); });
  for (const TPayerClass& cls : kPayerClasses) {
    const TPayerVersion version = cls.Version;
    add(cls.ClassName, false, [version](IXMLFieldSource& f) -> std::unique_ptr<TXMLBuilder> {
      return std::make_unique<TPayer_XMLBuilder>(f, version);
    });
  }
}

}  // namespace kv
