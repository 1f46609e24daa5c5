/*
 * Registers six VAT-7 form versions and builds their declarations. Each builder copies its codes,
 * schema version and schema file from the version entry it was given. Filing is signed only. The
 * body checks the correction flag against the ORD-ZU appendix, writes the header and taxpayer,
 * walks the schema's positions, adds the statements, then the appendices.
 */
#include "efiling/core/VAT7Builders.h"

namespace kv {

// Each entry pairs a builder class name with the version values InitValues copies into the
// builder.
const TVAT7Class kVAT7Classes[6] = {
    {"TVAT7_11_2_XMLBuilder", {"VAT-7", "VAT-7 (11)", "11", "", "VAT-7(11)_v1-0.xsd"}},
    {"TVAT7K_5_2_XMLBuilder", {"VAT-7K", "VAT-7K (5)", "5", "", "VAT-7K(5)_v1-0.xsd"}},
    {"TVAT7D_2_2_XMLBuilder", {"VAT-7D", "VAT-7D (2)", "2", "", "VAT-7D(2)_v1-0.xsd"}},
    {"TVAT7_12_XMLBuilder", {"VAT-7", "VAT-7 (12)", "12", "1-0", "VAT-7(12)_v1-0.xsd"}},
    {"TVAT7K_6_XMLBuilder", {"VAT-7K", "VAT-7K (6)", "6", "1-1", "VAT-7K(6)_v1-1.xsd"}},
    {"TVAT7D_3_XMLBuilder", {"VAT-7D", "VAT-7D (3)", "3", "1-0", "VAT-7D(3)_v1-0.xsd"}},
};

TVAT7_XMLBuilder::TVAT7_XMLBuilder(IXMLFieldSource& form, const TVAT7Version& version)
    : TDeklaracja_XMLBuilder(form), FVersion(version) {
  // The qualified call runs this class's InitValues; the flag is set after it, so these forms
  // always require a signature.
  TVAT7_XMLBuilder::InitValues();
  FQualifiedSignRequired = true;
}

void TVAT7_XMLBuilder::InitValues() {
  // The base values are set first, then overwritten with this version's codes and schema file.
  TDeklaracja_XMLBuilder::InitValues();
  FKodFormularza = FVersion.KodFormularza;
  FKodSystemowy = FVersion.KodSystemowy;
  FWariantFormularza = FVersion.Wariant;
  FKodPodatku = "VAT";
  FRodzajZobowiazania = "Z";
  FWersjaSchemy = FVersion.WersjaSchemy;
  FSchemaFile = FVersion.PlikSchemy;
}

void TVAT7_XMLBuilder::WriteBody() {
  const bool ordZu = HasAppendix("ORDZU_2");
  // Purpose 2, a correction, needs the ORD-ZU appendix and purpose 1 must not have it; either
  // mismatch sets the error and writes nothing more.
  if (FCelZlozenia == 2 && !ordZu) {
    SetBlad("W przypadku korekty deklaracji należy do niej dodać załącznik ORD-ZU.");
    return;
  }
  if (FCelZlozenia == 1 && ordZu) {
    SetBlad("Dodano załącznik ORD-ZU, ale nie zaznaczono że deklaracja jest korektą.");
    return;
  }
  AddNaglowekDeklaracji(7, false);
  AddLine("<Podmiot1 rola=\"Podatnik\">");
  if (FForm.FieldByXMLName("Podatnik.OsobaFizyczna").Boolean)
    AddPodatnik(false);
  else
    AddPodatnikNiefizyczny(false);
  AddAdresSiedzibyPodatnika();
  AddLine("</Podmiot1>");
  // The schema walk, statements and appendices all read the same schema file from FSchemaFile.
  ProcessSchema(FSchemaFile);
  ReadPouczenie(FSchemaFile);
  AddElement("", "Pouczenie", FPouczenie);
  AddElement("", "Oswiadczenie", FOswiadczenie);
  AddZalaczniki("VATZT_5", true, FSchemaFile);
  AddZalaczniki("VATZZ_5", true, FSchemaFile);
  AddZalaczniki("ORDZU_2", true, FSchemaFile);
  CloseZalaczniki();
}

}  // namespace kv
