/*
 * Builds the XML bodies of the annual PIT declarations and of the payer's PIT-4R and PIT-11 from
 * tables of per-version rows, each row paired with a registered class name. Each builder's
 * constructor keeps its row and calls InitValues, which lets the base read the period, purpose and
 * tax office and then overwrites the header codes, schema file and namespace flags from the row.
 * WriteBody runs the content checks first; a failing one goes to SetBlad and nothing else is
 * written. Otherwise it writes, in this order, the header, person blocks, schema positions,
 * statement texts and attachments, and closes Zalaczniki.
 */
#include "efiling/core/DeclarationBuilders.h"

#include <sstream>

namespace kv {

namespace {

// Opening tags of the person blocks; the "poz" variants add a position attribute and appear only
// in rows whose WersjaSchemy is "1-0E".
constexpr const char* kP1 = "<Podmiot1 rola=\"Podatnik\">";
constexpr const char* kP1Poz = "<Podmiot1 poz=\"P_1A\" rola=\"Podatnik\">";
constexpr const char* kP2 = "<Podmiot2 rola=\"Małżonek\">";
constexpr const char* kP2Poz = "<Podmiot2 poz=\"P_2A\" rola=\"Małżonek\">";
constexpr const char* kPracownik = "<Podmiot2 rola=\"Podatnik\">";

// Stream extraction splits on any whitespace, so repeated spaces or an empty list give no empty
// words: "N1 N3 C" gives "N1", "N3", "C".
std::vector<std::string> Words(const char* list) {
  std::vector<std::string> words;
  std::istringstream in(list);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Adds the attachments of a list "ReportID[*] ...": every one of a kind marked "*", else only the first.
void AddZalacznikiList(TXMLBuilder& builder, const char* list, std::string_view schema) {
  // The word is a copy because the marker is popped off it. "PIT28A_11*" becomes
  // AddZalaczniki("PIT28A_11", false, schema), meaning all of them; "ORDZU_2" becomes
  // AddZalaczniki("ORDZU_2", true, schema), meaning only the first.
  for (std::string word : Words(list)) {
    const bool all = !word.empty() && word.back() == '*';
    if (all) word.pop_back();
    builder.AddZalaczniki(word, !all, schema);
  }
}

// The two checks of an attachment ORD-ZU against the purpose of filing; empty when they pass.
std::string OrdZuCheck(int celZlozenia, bool ordZu) {
  // 2 is a correction and 1 a plain filing, as InitValues sets them; 0, a form without
  // "CelZlozenia.Zlozenie", passes both checks.
  if (celZlozenia == 2 && !ordZu) return "W przypadku korekty deklaracji należy do niej dodać załącznik ORD-ZU.";
  if (celZlozenia == 1 && ordZu) return "Dodano załącznik ORD-ZU, ale nie zaznaczono że deklaracja jest korektą.";
  return {};
}

}  // namespace

// Check codes: N3 the field "Nip3" (message with the form code), N1 "Nip1", N13 "Nip1Nip3" (PIT-36 or PIT-36L
// message), C a correction without ORD-ZU, R37 "CertRezyd", R36 "CertyfikatRezydencji", Z "PitZ" (message
// "deklaracji"), ZE "PitZ" (message "e-deklaracji"), S "SSER".
const TAnnualPITClass kAnnualPITClasses[18] = {
    {"TPIT28_14_2009_XMLBuilder",
     {"PIT-28", "PIT-28 (14)", "14", "PPE", "", "PIT-28(14)_v1-1.xsd", false, true, "N1 N3 C", 6, kP1, "", false,
      "PITO_16 PITD_20 PIT2K_5 PIT28A_11* PIT28B_10* ORDZU_2"}},
    {"TPIT28_15_XMLBuilder",
     {"PIT-28", "PIT-28 (15)", "15", "PPE", "1-0", "PIT-28(15)_v1-0.xsd", false, false, "N1 N3 C", 6, kP1, "", false,
      "PITO_17 PITD_21 PIT2K_5 PIT28A_12* PIT28B_10* ORDZU_2"}},
    {"TPIT28_16_XMLBuilder",
     {"PIT-28", "PIT-28 (16)", "16", "PPE", "1-0E", "PIT-28(16)_v1-0.xsd", true, false, "C", 6, kP1Poz, "", false,
      "PITO_18 PITD_22 PIT2K_6 PIT28A_13* PIT28B_11* ORDZU_2"}},
    {"TPIT37_14_2009_XMLBuilder",
     {"PIT-37", "PIT-37 (15)", "14", "PIT", "", "PIT-37(14)_v2-0.xsd", false, false, "N3 C R37", 10, kP1, kP2, false,
      "PITO_16 PITD_20 PIT2K_5 ORDZU_2"}},
    {"TPIT37_16_XMLBuilder",
     {"PIT-37", "PIT-37 (16)", "16", "PIT", "1-0", "PIT-37(16)_v1-0.xsd", false, false, "N3 C R37", 10, kP1, kP2,
      false, "PITO_17 PITD_21 PIT2K_5 ORDZU_2"}},
    {"TPIT37_17_XMLBuilder",
     {"PIT-37", "PIT-37 (17)", "17", "PIT", "1-0E", "PIT-37(17)_v1-0.xsd", true, false, "C R37", 10, kP1Poz, kP2Poz,
      false, "PITO_18 PITD_22 PIT2K_6 ORDZU_2"}},
    {"TPIT36_14_2009_XMLBuilder",
     {"PIT-36", "PIT-36 (15)", "14", "PIT", "", "PIT-36(14)_v2-0.xsd", false, false, "N13 C R36 Z S", 10, kP1, kP2,
      false, "PITB_10* PITD_20 PIT2K_5 PITM_4* PITO_16 PITZG_3* ORDZU_2"}},
    {"TPIT36_16_XMLBuilder",
     {"PIT-36", "PIT-36 (16)", "16", "PIT", "1-0", "PIT-36(16)_v1-0.xsd", false, false, "N13 C R36 Z S", 10, kP1, kP2,
      false, "PITB_10* PITD_21 PIT2K_5 PITM_4* PITO_17 PITZG_3* ORDZU_2"}},
    {"TPIT36_17_XMLBuilder",
     {"PIT-36", "PIT-36 (17)", "17", "PIT", "1-0E", "PIT-36(17)_v1-0E.xsd", true, false, "C R36 Z S", 10, kP1Poz,
      kP2Poz, true, "PITB_11* PITD_22 PIT2K_6 PITM_5* PITO_18 PITZG_4* ORDZU_2"}},
    {"TPIT36L_5_2009_XMLBuilder",
     {"PIT-36L", "PIT36L (5)", "5", "PPL", "", "PIT-36L(5)_v1-0.xsd", false, false, "N13 C Z", 6, kP1, "", false,
      "PITB_10* PITZG_3* ORDZU_2"}},
    {"TPIT36L_6_XMLBuilder",
     {"PIT-36L", "PIT36L (6)", "6", "PPL", "1-0", "PIT-36L(6)_v1-0.xsd", false, false, "N13 C Z", 6, kP1, "", false,
      "PITB_10* PITZG_3* ORDZU_2"}},
    {"TPIT36L_7_XMLBuilder",
     {"PIT-36L", "PIT36L (7)", "7", "PPL", "1-0E", "PIT-36L(7)_v1-0.xsd", true, false, "C ZE", 6, kP1, "", true,
      "PITB_11* PITZG_4* ORDZU_2"}},
    {"TPIT38_5_2009_XMLBuilder",
     {"PIT-38", "PIT-38 (5)", "5", "PPW", "", "PIT-38(5)_v1-0.xsd", false, false, "N3 C", 6, kP1, "", false,
      "PITZG_3* ORDZU_2"}},
    {"TPIT38_6_XMLBuilder",
     {"PIT-38", "PIT-38 (6)", "6", "PPW", "1-0", "PIT-38(6)_v1-0.xsd", false, false, "N3 C", 6, kP1, "", false,
      "PITZG_3* ORDZU_2"}},
    {"TPIT38_7_XMLBuilder",
     {"PIT-38", "PIT-38 (7)", "7", "PPW", "1-0E", "PIT-38(7)_v1-0.xsd", true, false, "C", 6, kP1Poz, "", false,
      "PITZG_4* ORDZU_2"}},
    {"TPIT39_1_XMLBuilder",
     {"PIT-39", "PIT-39 (1)", "1", "PPR", "", "PIT-39(1)_v1-1.xsd", false, false, "N3 C", 6, kP1, "", false,
      "PITZG_3* ORDZU_2"}},
    {"TPIT39_2_XMLBuilder",
     {"PIT-39", "PIT-39 (2)", "2", "PPR", "1-0", "PIT-39(2)_v1-0.xsd", false, false, "N3 C", 6, kP1, "", false,
      "PITZG_3* ORDZU_2"}},
    {"TPIT39_3_XMLBuilder",
     {"PIT-39", "PIT-39 (3)", "3", "PPR", "1-0E", "PIT-39(3)_v1-0.xsd", true, false, "C", 6, kP1Poz, "", false,
      "PITZG_4* ORDZU_2"}},
};

// Rows follow the field order of TPayerVersion. The PIT-4R rows use obligation kind "P" and an
// empty Podmiot2, which WriteBody never reads for PIT-4R. Only PIT-11 (17) has CelPoz 7, and only
// PIT-11 (18) clears the period dates. PIT-4R and PIT-11 (19) have no period positions (0).
const TPayerClass kPayerClasses[5] = {
    {"TPIT4R_3_2_XMLBuilder",
     {TPayerKind::PIT4R, "PIT-4R", "PIT-4R (3)", "3", "PIT", "P", "", "PIT-4R(3)_v1-0.xsd", false, 6, 0, 0, false,
      ""}},
    {"TPIT4R_3_3_XMLBuilder",
     {TPayerKind::PIT4R, "PIT-4R", "PIT-4R (3)", "3", "PIT", "P", "1-0E", "PIT-4R(4)_v1-0E.xsd", true, 6, 0, 0, false,
      ""}},
    {"TPIT11_17_2_XMLBuilder",
     {TPayerKind::PIT11, "PIT-11", "PIT-11 (17)", "17", "PIT", "Z", "", "PIT-11(17)_v1-1.xsd", false, 7, 4, 5, false,
      kPracownik}},
    {"TPIT11_18_XMLBuilder",
     {TPayerKind::PIT11, "PIT-11", "PIT-11 (18)", "18", "PIT", "Z", "1-0", "PIT-11(18)_v1-0.xsd", false, 6, 4, 5, true,
      kPracownik}},
    {"TPIT11_19_XMLBuilder",
     {TPayerKind::PIT11, "PIT-11", "PIT-11 (19)", "19", "PIT", "Z", "1-0E", "PIT-11(19)_v1-0.xsd", true, 6, 0, 0,
      false, "<Podmiot2 rola=\"Podatnik\" poz=\"P_20A\">"}},
};

// ---- annual PIT ----

TAnnualPIT_XMLBuilder::TAnnualPIT_XMLBuilder(IXMLFieldSource& form, const TAnnualPITVersion& version)
    : TDeklaracja_XMLBuilder(form), FVersion(version) {
  // The qualified call applies the row at construction. The base InitValues runs first inside it
  // and can throw OXNException when the form has no tax office code.
  TAnnualPIT_XMLBuilder::InitValues();
  FQualifiedSignRequired = FVersion.Signed;
}

void TAnnualPIT_XMLBuilder::InitValues() {
  // The base must run first: it resets FRodzajZobowiazania and FWersjaSchemy, which the row's
  // values then overwrite.
  TDeklaracja_XMLBuilder::InitValues();
  FKodFormularza = FVersion.KodFormularza;
  FKodSystemowy = FVersion.KodSystemowy;
  FWariantFormularza = FVersion.Wariant;
  FKodPodatku = FVersion.KodPodatku;
  FWersjaSchemy = FVersion.WersjaSchemy;
  FPlikSchemy = FVersion.PlikSchemy;
  // The flag also makes AddOsoba and AddDaneAutoryzujace choose between NIP and PESEL. A false
  // flag leaves both members as they were.
  if (FVersion.Namespaces) {
    FAddNamespaces = true;
    FPeselLubNIP = true;
  }
}

// A form without the XML name counts as unticked, not as an error.
bool TAnnualPIT_XMLBuilder::Ticked(std::string_view xmlName) {
  return FForm.HasXMLName(xmlName) && FForm.FieldByXMLName(xmlName).Boolean;
}

std::string TAnnualPIT_XMLBuilder::FailedCheck() {
  // A field the form does not have cannot be filled, so its check passes.
  const auto filled = [&](const char* name) { return FForm.HasField(name) && FForm.Field(name).Integer >= 1; };
  const std::string form = FVersion.KodFormularza;
  // Checks run in the row's order and the first failing one is returned. For example, with PIT-36
  // (14) ("N13 C R36 Z S"), Nip1Nip3 = 1 and PitZ = 1, the NIP message is returned and PitZ is
  // never reported. A filled field needs an Integer of at least 1.
  for (const std::string& check : Words(FVersion.Checks)) {
    if (check == "N3" && filled("Nip3"))
      return "Załącznik NIP-3 nie może być wysłany jako załącznik do " + form +
             " przez e-Deklaracje, usuń ten załącznik by wysłać e-deklarację.";
    if (check == "N1" && filled("Nip1"))
      return "Załącznik NIP-1 nie może być wysłany jako załącznik do PIT-28 przez e-Deklaracje, usuń ten załącznik "
             "by wysłać e-deklarację.";
    // Only the PIT-36 message ends with a capitalised "e-Deklarację."; PIT-36L gets
    // "e-deklarację.".
    if (check == "N13" && filled("Nip1Nip3"))
      return "Załączniki NIP-1 i NIP-3 nie mogą być wysłane jako załączniki do " + form +
             " przez e-Deklaracje, usuń te załączniki by wysłać " +
             (form == "PIT-36" ? "e-Deklarację." : "e-deklarację.");
    // Unlike OrdZuCheck, this reads the "CelZlozenia.Korekta" box directly rather than
    // FCelZlozenia. It only fails a correction without ORD-ZU, never ORD-ZU without a correction.
    if (check == "C" && Ticked("CelZlozenia.Korekta") && !HasAppendix("ORDZU_2"))
      return "Do korekty zeznania należy załączyć uzasadnienie przyczyn korekty na załączniku ORD-ZU";
    if (check == "R37" && filled("CertRezyd"))
      return "Pole \"Certyfikat rezydencji\" nie może być wypełnione przy wysyłaniu e-deklaracji.";
    if (check == "R36" && filled("CertyfikatRezydencji"))
      return "Pole \"Certyfikat rezydencji\" nie może być wypełnione przy wysyłaniu deklaracji.";
    if (check == "Z" && filled("PitZ")) return "Pole \"PIT/Z\" nie może być wypełnione przy wysyłaniu deklaracji.";
    if (check == "ZE" && filled("PitZ")) return "Pole \"PIT/Z\" nie może być wypełnione przy wysyłaniu e-deklaracji.";
    if (check == "S" && filled("SSER")) return "Pole \"SSE-R\" nie może być wypełnione przy wysyłaniu deklaracji.";
  }
  return {};
}

void TAnnualPIT_XMLBuilder::WriteBody() {
  // Returning before the header means a failed check leaves no partial body behind the error.
  if (std::string message = FailedCheck(); !message.empty()) {
    SetBlad(std::move(message));
    return;
  }
  AddNaglowekDeklaracji(FVersion.CelPoz, false);
  AddLine(FVersion.Podmiot1);
  AddPodatnik(false);
  AddAdresPodatnika();
  AddLine("</Podmiot1>");
  // Rows of PIT-28, PIT-36L, PIT-38 and PIT-39 have an empty Podmiot2. The spouse block is written
  // only when the row has one and box 6.2 or 6.3 is ticked.
  if (*FVersion.Podmiot2 != '\0' && (Ticked("6.2") || Ticked("6.3"))) {
    AddLine(FVersion.Podmiot2);
    AddMalzonek();
    AddAdresMalzonka();
    AddLine("</Podmiot2>");
  }
  // Each of these two calls reads the schema file on its own.
  ProcessSchema(FPlikSchemy);
  ReadPouczenie(FPlikSchemy);
  // Only PIT-36 (17) and PIT-36L (7) have TwoPouczenia.
  if (FVersion.TwoPouczenia) {
    AddElement("", "Pouczenie1", FPouczenie1);
    AddElement("", "Pouczenie2", FPouczenie2);
  } else {
    AddElement("", "Pouczenie", FPouczenie);
  }
  AddElement("", "Oswiadczenie", FOswiadczenie);
  AddZalacznikiList(*this, FVersion.Zalaczniki, FPlikSchemy);
  // This also closes Zalaczniki; the authorisation block follows only for a filing that is not
  // qualified-signed.
  AddDaneAutoryzujace();
}

// ---- PIT-4R and PIT-11 ----

TPayer_XMLBuilder::TPayer_XMLBuilder(IXMLFieldSource& form, const TPayerVersion& version)
    : TDeklaracja_XMLBuilder(form), FVersion(version) {
  TPayer_XMLBuilder::InitValues();
  // This is set after InitValues, so no row can turn it off.
  FQualifiedSignRequired = true;
}

void TPayer_XMLBuilder::InitValues() {
  TDeklaracja_XMLBuilder::InitValues();
  FKodFormularza = FVersion.KodFormularza;
  FKodSystemowy = FVersion.KodSystemowy;
  FWariantFormularza = FVersion.Wariant;
  FKodPodatku = FVersion.KodPodatku;
  // Comes from the row ("P" for PIT-4R, "Z" for PIT-11), replacing the base's "Z".
  FRodzajZobowiazania = FVersion.RodzajZobowiazania;
  FWersjaSchemy = FVersion.WersjaSchemy;
  FPlikSchemy = FVersion.PlikSchemy;
  FDataOdPole = FVersion.DataOdPole;
  FDataDoPole = FVersion.DataDoPole;
  // Only PIT-11 (18) sets BezOkresu. It drops the DataOd and DataDo read from the form, so the
  // header gets zero dates.
  if (FVersion.BezOkresu) FDataOd = FDataDo = 0;
  if (FVersion.Namespaces) {
    FAddNamespaces = true;
    FPeselLubNIP = true;
  }
}

void TPayer_XMLBuilder::WriteBody() {
  // ORD-ZU is checked both ways here: a correction without it fails, and ORD-ZU on a plain filing
  // fails too.
  if (std::string message = OrdZuCheck(FCelZlozenia, HasAppendix("ORDZU_2")); !message.empty()) {
    SetBlad(std::move(message));
    return;
  }
  AddNaglowekDeklaracji(FVersion.CelPoz, false);
  AddLine("<Podmiot1 rola=\"Płatnik\">");
  // When "Podatnik.OsobaFizyczna" is unticked, the payer is written as a company with full name
  // and REGON.
  if (FForm.FieldByXMLName("Podatnik.OsobaFizyczna").Boolean)
    AddPodatnik(false);
  else
    AddPodatnikNiefizyczny(false);
  // The payer's address is always written as a seat address, whichever kind of person the payer
  // is.
  AddAdresSiedzibyPodatnika();
  AddLine("</Podmiot1>");
  if (FVersion.Kind == TPayerKind::PIT11) {
    AddLine(FVersion.Podmiot2);
    AddPracownik();
    AddAdresPracownika();
    AddLine("</Podmiot2>");
  }
  ProcessSchema(FPlikSchemy);
  ReadPouczenie(FPlikSchemy);
  // A PIT-11 gets no Pouczenie element, only Oswiadczenie.
  if (FVersion.Kind == TPayerKind::PIT4R) AddElement("", "Pouczenie", FPouczenie);
  AddElement("", "Oswiadczenie", FOswiadczenie);
  // Only the first ORD-ZU is added. Zalaczniki is closed without authorisation data, because every
  // payer filing is qualified-signed.
  AddZalaczniki("ORDZU_2", true, FPlikSchemy);
  CloseZalaczniki();
}

}  // namespace kv
