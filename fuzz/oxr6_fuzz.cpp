// libFuzzer target for the filled-form stream loader ("OXR6" and the older versions, forms/filled). A fixed
// two-page definition with one field of every value type is filled from the input. The first input byte
// picks the use of the rest: a plain stream, a zlib-compressed one, or changes to a valid plain stream of a
// filled form with stored values and appendices (one of them of a missing definition). A loaded form is
// saved again. Any input must load or end in a kv::Exception subclass, never crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Streams.h"
#include "filled/FormReportData.h"

namespace {

std::vector<uint8_t> DefinitionBytes(const std::string& reportID) {
  kv::OXNFormDefinition d;
  d.Header.ReportID = reportID;
  const struct {
    const char* Name;
    uint8_t Type;
  } fields[] = {{"Nip", kv::kFieldTypeString},   {"Kwota", kv::kFieldTypeCurrency}, {"Ilosc", kv::kFieldTypeInteger},
                {"Tak", kv::kFieldTypeBoolean},  {"Data", kv::kFieldTypeDate},      {"Ulamek", kv::kFieldTypeDouble}};
  for (int p = 0; p < 2; ++p) {
    kv::OXNFormDef& page = d.AddPage();
    if (p == 1) page.SourcePageNumber = 1;
    for (const auto& f : fields) {
      kv::OXNFormField& field = page.AddField();
      field.Name = f.Name;
      field.FieldType = f.Type;
      field.Stored = true;
    }
  }
  kv::TMemoryStream m;
  d.SaveToStream(m);
  return m.TakeBytes();
}

// Appendices of "ZAL_1" are made from the same definition; any other ReportID is missing.
struct TCatalogue : kv::IFormCatalogue {
  std::unique_ptr<kv::OXNFormReportData> CreateAppendix(std::string_view reportID, std::string_view tag,
                                                        kv::OXNFormReportData& owner) override {
    if (reportID != "ZAL_1") return nullptr;
    auto a = std::make_unique<kv::OXNFormReportData>(this, &owner, std::string(tag));
    a->LoadDefinition(std::make_unique<kv::TMemoryStream>(Zal));
    return a;
  }
  std::vector<uint8_t> Zal = DefinitionBytes("ZAL_1");
};

// A valid stream: every field filled, stored values of each type, an appendix and one of a definition the
// catalogue does not know.
std::vector<uint8_t> BaseStream(const std::vector<uint8_t>& main, TCatalogue& catalogue) {
  kv::OXNFormReportData form(&catalogue);
  form.LoadDefinition(std::make_unique<kv::TMemoryStream>(main));
  kv::OXNFormDef& page = form.Definition().GetPage(0);
  page.SetAsString("Nip", "123-456-78-90");
  page.SetAsString("Kwota", "-12,5");
  page.SetAsString("Ilosc", "7");
  page.SetAsString("Tak", "1");
  page.SetAsString("Data", "2025-04-30");
  page.SetAsString("Ulamek", "0,25");
  for (const char* name : {"INT_A", "STR_B", "DBL_C", "BOL_D", "CUR_E", "DAT_F", "XYZ"})
    form.StoredValues().AddStoredValue(name);
  form.Appendixes().AddAppendix(catalogue.CreateAppendix("ZAL_1", "Z", form));
  auto missing = std::make_unique<kv::OXNFormReportData>(&catalogue, &form, "M");
  missing->LoadDefinition(std::make_unique<kv::TMemoryStream>(DefinitionBytes("ZAL_9")));
  form.Appendixes().AddAppendix(std::move(missing));
  kv::TMemoryStream out;
  form.SaveReport(out, true, false);
  return out.TakeBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> main = DefinitionBytes("MAIN_1");
  static TCatalogue catalogue;
  static const std::vector<uint8_t> base = BaseStream(main, catalogue);
  if (size == 0) return 0;
  const bool compressed = data[0] & 1;
  const bool category = data[0] & 2;
  std::vector<uint8_t> changed;
  if (data[0] & 4) {
    // 3-byte entries: offset into the valid stream (16 bits, little-endian) and the new byte; with bit 3
    // the stream is cut at the offset of the last entry.
    changed = base;
    size_t cut = changed.size();
    for (size_t i = 1; i + 3 <= size; i += 3) {
      cut = (data[i] | data[i + 1] << 8) % changed.size();
      changed[cut] = data[i + 2];
    }
    if (data[0] & 8) changed.resize(cut);
  }
  try {
    kv::OXNFormReportData form(&catalogue);
    form.LoadDefinition(std::make_unique<kv::TMemoryStream>(main));
    kv::TMemoryStream in(data + 1, size - 1);
    if (data[0] & 4) {
      kv::TMemoryStream plain(changed.data(), changed.size());
      form.LoadReport(plain, true);
    } else if (compressed) {
      kv::TZDecompressionStream z(in, 16 << 20);  // bounded, so a zlib bomb stays short
      kv::TMemoryStream plain;
      uint8_t buf[65536];
      for (size_t n; (n = z.Read(buf, sizeof buf)) > 0;) plain.WriteBuffer(buf, n);
      plain.SetPosition(0);
      form.LoadReport(plain, category);
    } else {
      form.LoadReport(in, category);
    }
    kv::TMemoryStream out;
    form.SaveReport(out, category, false);
  } catch (const kv::Exception&) {
  }
  return 0;
}
