// The form definitions and filled-form streams that the form targets (oxr_fuzz, oxr6_fuzz) feed their
// inputs into, shared with the seed generator (fuzz_seeds.cpp) so that the seeds it writes fit the
// targets. Each is built once by the target that uses it; a failure to build one ends the run
// (FuzzSetUp.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Streams.h"
#include "definitions/FormDefinition.h"
#include "engine/VXLZMA.h"
#include "filled/FormReportData.h"
#include "fuzz/FuzzSetUp.h"

namespace kv {

// A valid two-page definition ("FUZZ_1") split into what goes before its block (magic, header, body
// length) and the block's plain bytes (body, then the page images).
struct TFuzzDefinitionParts {
  std::vector<uint8_t> Head, Plain;

  TFuzzDefinitionParts() { FuzzSetUp("the valid definition", [&] { Build(); }); }

 private:
  void Build() {
    OXNFormDefinition d;
    d.Header.ReportID = "FUZZ_1";
    d.Header.ReportCategory = "Podatki\nPIT";
    d.AllowedAppendixesText = "ZAL_1;2;Załącznik;Z\nZAL_2;-1;Inny;Y";
    d.Code = "begin end.";
    for (int p = 0; p < 2; ++p) {
      OXNFormDef& page = d.AddPage();
      page.SourcePageNumber = p;
      const uint8_t types[] = {kFieldTypeString, kFieldTypeInteger, kFieldTypeBoolean, kFieldTypeDate};
      for (uint8_t t : types) {
        OXNFormField& f = page.AddField();
        f.Name = "Pole" + std::to_string(t);
        f.FieldType = t;
        f.PickUp = f.DropDownList = t == kFieldTypeInteger;
        f.List = "1|Jeden|opis\n2|Dwa|opis";
        f.MasterField = t == kFieldTypeDate ? "Pole20" : "";
      }
      std::vector<uint8_t> img{2, 'B', 'M'};
      img.resize(60);
      img[15] = 40;
      img[19] = 10;
      img[23] = 20;
      page.SetImageBytes(img);
    }
    TMemoryStream m;
    d.SaveToStream(m);
    m.SetPosition(0);
    ReadReportHeader(m);
    m.ReadValue<int32_t>();
    const auto all = m.Bytes();
    Head.assign(all.begin(), all.begin() + m.Position());
    TLZMABlockReader reader(m);
    Plain = reader.ReadToMemory();
  }
};

// A definition file of Head and Plain packed into a fresh block (level 1, the fastest the block writer
// takes).
inline std::vector<uint8_t> FuzzPackDefinition(const std::vector<uint8_t>& head, const std::vector<uint8_t>& plain) {
  return FuzzSetUp("packing a definition body", [&] {
    TMemoryStream out;
    out.WriteBuffer(head.data(), head.size());
    TLZMABlockWriter writer(out, 1);
    writer.Write(plain.data(), plain.size());
    writer.Finish();
    return out.TakeBytes();
  });
}

// A two-page definition with one stored field of every value type on each page.
inline std::vector<uint8_t> FuzzFormDefinitionBytes(const std::string& reportID) {
  return FuzzSetUp("the definition", [&] {
    OXNFormDefinition d;
    d.Header.ReportID = reportID;
    const struct {
      const char* Name;
      uint8_t Type;
    } fields[] = {{"Nip", kFieldTypeString},  {"Kwota", kFieldTypeCurrency}, {"Ilosc", kFieldTypeInteger},
                  {"Tak", kFieldTypeBoolean}, {"Data", kFieldTypeDate},      {"Ulamek", kFieldTypeDouble}};
    for (int p = 0; p < 2; ++p) {
      OXNFormDef& page = d.AddPage();
      if (p == 1) page.SourcePageNumber = 1;
      for (const auto& f : fields) {
        OXNFormField& field = page.AddField();
        field.Name = f.Name;
        field.FieldType = f.Type;
        field.Stored = true;
      }
    }
    TMemoryStream m;
    d.SaveToStream(m);
    return m.TakeBytes();
  });
}

// Appendices of "ZAL_1" are made from the same definition; any other ReportID is missing.
struct TFuzzCatalogue : IFormCatalogue {
  std::unique_ptr<OXNFormReportData> CreateAppendix(std::string_view reportID, std::string_view tag,
                                                    OXNFormReportData& owner) override {
    if (reportID != "ZAL_1") return nullptr;
    auto a = std::make_unique<OXNFormReportData>(this, &owner, std::string(tag));
    FuzzSetUp("the appendix's definition", [&] { a->LoadDefinition(std::make_unique<TMemoryStream>(Zal)); });
    return a;
  }
  std::vector<uint8_t> Zal = FuzzFormDefinitionBytes("ZAL_1");
};

// A valid filled-form stream of the definition Main (category saved): every field filled, stored values of
// each type, an appendix and, with appendices, one of a definition the catalogue does not know.
inline std::vector<uint8_t> FuzzFilledFormStream(const std::vector<uint8_t>& main, TFuzzCatalogue& catalogue,
                                                 bool appendices = true) {
  return FuzzSetUp("the valid filled form", [&] {
    OXNFormReportData form(&catalogue);
    form.LoadDefinition(std::make_unique<TMemoryStream>(main));
    OXNFormDef& page = form.Definition().GetPage(0);
    page.SetAsString("Nip", "123-456-78-90");
    page.SetAsString("Kwota", "-12,5");
    page.SetAsString("Ilosc", "7");
    page.SetAsString("Tak", "1");
    page.SetAsString("Data", "2025-04-30");
    page.SetAsString("Ulamek", "0,25");
    for (const char* name : {"INT_A", "STR_B", "DBL_C", "BOL_D", "CUR_E", "DAT_F", "XYZ"})
      form.StoredValues().AddStoredValue(name);
    if (appendices) {
      form.Appendixes().AddAppendix(catalogue.CreateAppendix("ZAL_1", "Z", form));
      auto missing = std::make_unique<OXNFormReportData>(&catalogue, &form, "M");
      missing->LoadDefinition(std::make_unique<TMemoryStream>(FuzzFormDefinitionBytes("ZAL_9")));
      form.Appendixes().AddAppendix(std::move(missing));
    }
    TMemoryStream out;
    form.SaveReport(out, true, false);
    return out.TakeBytes();
  });
}

}  // namespace kv
