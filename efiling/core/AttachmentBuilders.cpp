/*
 * Holds one row of header values per attachment version, and a builder that turns such a row into
 * an attachment's XML. InitValues copies the row into the base builder's fields. For PIT/B, PIT/ZG
 * and ORD-ZU it then overrides the schema file, the own prefix and whether the taxpayer block is
 * written, judged from the main builder's report ID or the main schema. WriteBody writes the
 * element, the header, the subject blocks each kind needs and the positions read from the chosen
 * schema. The PIT/ZG choices come from two lookup tables keyed by the main declaration's schema
 * file name.
 */
#include "efiling/core/AttachmentBuilders.h"

namespace kv {

using K = TAttachmentKind;

// The size must match the extern declaration's 19. Every row with Namespaces true has schema
// version 1-0E. The PIT/B 10 row and both PIT/ZG rows leave PlikSchemy empty for InitValues to
// fill, and PIT/ZG 4 also leaves its own prefix to kZG4.
const TAttachmentClass kAttachmentClasses[19] = {
    {"TPITD_20_XMLBuilder",
     {K::PITD, "Zalacznik_PIT_D", "PIT/D", "PIT/D (20)", "20", "PIT", "", "PIT_D(20)_Z_v1-0.xsd", "", false}},
    {"TPITD_21_XMLBuilder",
     {K::PITD, "Zalacznik_PIT_D", "PIT/D", "PIT/D (21)", "21", "PIT", "1-0", "PIT_D(21)_Z_v1-0.xsd", "", false}},
    {"TPITD_22_XMLBuilder",
     {K::PITD, "Zalacznik_PIT_D", "PIT/D", "PIT/D (22)", "22", "PIT", "1-0E", "PIT_D(22)_Z_v1-0E.xsd", "zd", true}},
    {"TPIT2K_5_XMLBuilder",
     {K::PIT2K, "Zalacznik_PIT-2K", "PIT-2K", "PIT-2K (5)", "5", "PIT", "", "PIT-2K(5)_Z_v1-0.xsd", "", false}},
    {"TPIT2K_6_XMLBuilder",
     {K::PIT2K, "Zalacznik_PIT-2K", "PIT-2K", "PIT-2K (6)", "6", "PIT", "1-0E", "PIT-2K(6)_Z_v1-0E.xsd", "z2k",
      true}},
    {"TPITB_10_XMLBuilder", {K::PITB, "Zalacznik_PIT_B", "PIT/B", "PIT/B (10)", "10", "", "", "", "", false}},
    {"TPITB_11_XMLBuilder",
     {K::PITB, "Zalacznik_PIT_B", "PIT/B", "PIT/B (11)", "11", "", "1-0E", "PIT_B(11)_Z36_v1-0E.xsd", "zb36", true}},
    {"TPITM_4_XMLBuilder",
     {K::PITM, "Zalacznik_PIT_M", "PIT/M", "PIT/M (4)", "4", "", "", "PIT_M(4)_Z_v1-0.xsd", "", false}},
    {"TPITM_5_XMLBuilder",
     {K::PITM, "Zalacznik_PIT_M", "PIT/M", "PIT/M (5)", "5", "", "1-0E", "PIT_M(5)_Z_v1-0E.xsd", "zm", true}},
    {"TPITZG_3_XMLBuilder", {K::PITZG, "Zalacznik_PIT_ZG", "PIT/ZG", "PIT/ZG (3)", "3", "", "", "", "", false}},
    {"TPITZG_4_XMLBuilder", {K::PITZG, "Zalacznik_PIT_ZG", "PIT/ZG", "PIT/ZG (4)", "4", "", "1-0E", "", "", true}},
    {"TPIT28A_11_XMLBuilder",
     {K::PIT28A, "Zalacznik_PIT-28_A", "PIT-28/A", "PIT28A (11)", "11", "", "", "PIT-28_A(11)_Z_v1-0.xsd", "", false}},
    {"TPIT28A_12_XMLBuilder",
     {K::PIT28A, "Zalacznik_PIT-28_A", "PIT-28/A", "PIT28A (12)", "12", "", "1-0", "PIT-28_A(12)_Z_v1-0.xsd", "",
      false}},
    {"TPIT28A_13_XMLBuilder",
     {K::PIT28A, "Zalacznik_PIT-28_A", "PIT-28/A", "PIT28A (13)", "13", "", "1-0E", "PIT-28_A(13)_Z_v1-0E.xsd", "z28a",
      true}},
    {"TPIT28B_10_XMLBuilder",
     {K::PIT28B, "Zalacznik_PIT-28_B", "PIT-28/B", "PIT28B (10)", "10", "", "", "PIT-28_B(10)_Z_v1-0.xsd", "", false}},
    {"TPIT28B_11_XMLBuilder",
     {K::PIT28B, "Zalacznik_PIT-28_B", "PIT-28/B", "PIT28B (11)", "11", "", "1-0E", "PIT-28_B(11)_Z_v1-0E.xsd", "z28b",
      true}},
    {"TORDZU_2_XMLBuilder",
     {K::ORDZU, "Zalacznik_ORD-ZU", "ORD-ZU", "ORD-ZU (2)", "2", "", "", "ORD-ZU(2)_v1-0.xsd", "", false}},
    {"TVATZZ_5_XMLBuilder",
     {K::VATZZ, "Wniosek_VAT-ZZ", "VAT-ZZ", "VAT-ZZ (5)", "5", "", "", "VAT-ZZ(5)_v1-0.xsd", "", false}},
    {"TVATZT_5_XMLBuilder",
     {K::VATZT, "Wniosek_VAT-ZT", "VAT-ZT", "VAT-ZT (5)", "5", "", "", "VAT-ZT(5)_v1-0.xsd", "", false}},
};

namespace {

// PIT/ZG: by the declaration's schema, whether the taxpayer block is written, the positions schema and the
// own prefix of version 4.
struct TZGRow {
  const char* Declaration;
  bool Podmiot1;
  const char* Positions;
  const char* Own;
};

// Version 3 rows have no own prefix, so a match sets FNameSpaceID to empty; only the PIT-36 rows
// write the taxpayer block.
constexpr TZGRow kZG3[] = {
    {"PIT-36(14)_v2-0.xsd", true, "PIT_ZG(3)_Z36_v1-0.xsd", ""},
    {"PIT-36(16)_v1-0.xsd", true, "PIT_ZG(3)_Z36_v1-0.xsd", ""},
    {"PIT-36L(5)_v1-0.xsd", false, "PIT_ZG(3)_Z36L_v1-0.xsd", ""},
    {"PIT-36L(6)_v1-0.xsd", false, "PIT_ZG(3)_Z36L_v1-0.xsd", ""},
    {"PIT-38(5)_v1-0.xsd", false, "PIT_ZG(3)_Z38_v1-0.xsd", ""},
    {"PIT-38(6)_v1-0.xsd", false, "PIT_ZG(3)_Z38_v1-0.xsd", ""},
    {"PIT-39(1)_v1-1.xsd", false, "PIT_ZG(3)_Z39_v1-0.xsd", ""},
    {"PIT-39(2)_v1-0.xsd", false, "PIT_ZG(3)_Z39_v1-0.xsd", ""},
};
// A declaration schema missing from this table leaves a PIT/ZG 4 attachment without a positions
// schema and without the taxpayer block.
constexpr TZGRow kZG4[] = {
    {"PIT-36(17)_v1-0E.xsd", true, "PIT_ZG(4)_Z36_v1-0E.xsd", "zg36"},
    {"PIT-36L(7)_v1-0.xsd", false, "PIT_ZG(4)_Z36L_v1-0E.xsd", "zg36l"},
    {"PIT-38(7)_v1-0.xsd", false, "PIT_ZG(4)_Z38_v1-0E.xsd", "zg38"},
    {"PIT-39(3)_v1-0.xsd", false, "PIT_ZG(4)_Z39_v1-0E.xsd", "zg39"},
};

// Exact, case-sensitive match, and the first matching row wins; returns nullptr when the main
// schema names no listed declaration.
template <size_t N>
const TZGRow* FindZG(const TZGRow (&rows)[N], const std::string& mainSchema) {
  for (const TZGRow& row : rows)
    if (mainSchema == row.Declaration) return &row;
  return nullptr;
}

}  // namespace

TAttachment_XMLBuilder::TAttachment_XMLBuilder(IXMLFieldSource& form, const TAttachmentVersion& version)
    : TDeklaracja_XMLBuilder(form), FVersion(version) {
  // The qualified call runs this class's InitValues explicitly, so the version's values are in the
  // fields as soon as the object is built.
  TAttachment_XMLBuilder::InitValues();
}

std::string TAttachment_XMLBuilder::MainReportID() const {
  // Empty when no main builder is attached; InitValues then takes the branches for a declaration
  // other than PIT-36L.
  return FMainBuilder != nullptr ? FMainBuilder->Form().ReportID() : std::string();
}

void TAttachment_XMLBuilder::InitValues() {
  TDeklaracja_XMLBuilder::InitValues();
  FKodFormularza = FVersion.KodFormularza;
  FKodSystemowy = FVersion.KodSystemowy;
  FWariantFormularza = FVersion.Wariant;
  FKodPodatku = FVersion.KodPodatku;
  FWersjaSchemy = FVersion.WersjaSchemy;
  FPlikSchemy = FVersion.PlikSchemy;
  FNameSpaceID = FVersion.Own;
  // Both flags follow the version's Namespaces, and ORD-ZU can turn both on further down.
  FAddNamespaces = FPeselLubNIP = FVersion.Namespaces;
  // Only PIT/B and a matched PIT/ZG set this true, so for other kinds it stays false.
  FPodmiot1 = false;
  const std::string main = MainReportID();
  switch (FVersion.Kind) {
    case K::PITB:
      if (FVersion.Namespaces) {
        // Example: main report ID "PIT36L_7" drops the block and swaps in the 36L schema and
        // prefix. Any other ID, the empty one included, keeps the version's PIT_B(11)_Z36 schema
        // and writes the block.
        FPodmiot1 = main != "PIT36L_7";
        if (!FPodmiot1) {
          FPlikSchemy = "PIT_B(11)_Z36L_v1-0E.xsd";
          FNameSpaceID = "zb36l";
        }
      } else {
        // Version 10 has no schema of its own. Both PIT-36L IDs choose the 36L schema without the
        // block; every other ID chooses the 36 schema with it.
        FPodmiot1 = main != "PIT36L_5_2009" && main != "PIT36L_6";
        FPlikSchemy = FPodmiot1 ? "PIT_B(10)_Z36_v1-0.xsd" : "PIT_B(10)_Z36L_v1-0.xsd";
      }
      break;
    case K::PITZG: {
      // With no matching row, the version's empty schema and own prefix stay and FPodmiot1 stays
      // false.
      const TZGRow* row = FVersion.Namespaces ? FindZG(kZG4, FMainSchema) : FindZG(kZG3, FMainSchema);
      if (row != nullptr) {
        FPodmiot1 = row->Podmiot1;
        FPlikSchemy = row->Positions;
        FNameSpaceID = row->Own;
      }
      break;
    }
    case K::ORDZU:
      // ORD-ZU follows the main declaration: when that declaration writes namespaces, the
      // attachment switches to the 2-0E schema with its own prefix and turns both flags on.
      if (FMainBuilder != nullptr && FMainBuilder->AddNamespaces()) {
        FAddNamespaces = FPeselLubNIP = true;
        FNameSpaceID = "zzu";
        FWersjaSchemy = "2-0E";
        FPlikSchemy = "ORD-ZU(2)_v2-0E.xsd";
      }
      break;
    default:
      break;
  }
}

void TAttachment_XMLBuilder::AddPodmiot1(bool unwrapped, bool rola) {
  const std::string own = NameSpacePrefix();
  // rola adds the role attribute and, below, the taxpayer's address; only PIT/D and PIT-2K pass
  // true.
  AddLine("<" + own + (rola ? "Podmiot1 rola=\"Podatnik\">" : "Podmiot1>"));
  AddPodatnik(unwrapped);
  if (rola) AddAdresPodatnika();
  AddLine("</" + own + "Podmiot1>");
}

void TAttachment_XMLBuilder::WriteBody() {
  const std::string own = NameSpacePrefix();
  AddLine("<" + own + FVersion.Element + ">");
  AddNaglowekZalacznika();
  switch (FVersion.Kind) {
    case K::PITD:
    case K::PIT2K:
      AddPodmiot1(false, true);
      // The spouse block is written only when the form has the surname field and it is non-empty,
      // so a form without spouse data produces no Podmiot2.
      if (FForm.HasXMLName("Małżonek.Nazwisko") && !TextByXMLName("Małżonek.Nazwisko").empty()) {
        AddLine("<" + own + "Podmiot2 rola=\"Małżonek\">");
        AddMalzonek();
        AddAdresMalzonka();
        AddLine("</" + own + "Podmiot2>");
      }
      break;
    case K::PITM:
      AddPodmiot1(true, false);
      break;
    case K::PITB:
    case K::PITZG:
      if (FPodmiot1) AddPodmiot1(true, false);
      break;
    default:
      break;
  }
  // A PIT/ZG attached to a declaration without its schema writes only its header.
  if (!FPlikSchemy.empty()) ProcessSchema(FPlikSchemy);
  // Only PIT-2K ends with the fixed statement, placed after the schema's positions and before the
  // closing element.
  if (FVersion.Kind == K::PIT2K)
    AddElement(own, "Oswiadczenie",
               "Oświadczam, że są mi znane przepisy Kodeksu karnego skarbowego o odpowiedzialności za podanie danych "
               "niezgodnych z rzeczywistością.");
  AddLine("</" + own + FVersion.Element + ">");
}

}  // namespace kv
