// libFuzzer target for the schema walk of the numbered positions and the reading of the statement texts
// (efiling/core): the input is a damaged schema file. Any text must give the element lines or end in a
// kv::Exception, never crash or hang. The form answers every XML name, with a value type chosen by the name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Exceptions.h"
#include "efiling/core/SchemaPositions.h"

namespace {

class TAnyFields : public kv::IXMLFieldSource {
 public:
  kv::TXMLFieldValue Field(std::string_view name, int) override { return FieldByXMLName(name); }
  bool HasField(std::string_view, int) override { return true; }
  bool HasXMLName(std::string_view name) override { return name.size() % 3 != 0; }
  kv::TXMLFieldValue FieldByXMLName(std::string_view name) override {
    if (name.size() % 7 == 0) throw kv::Exception("missing field");
    kv::TXMLFieldValue v;
    v.Type = static_cast<kv::TXMLFieldType>(name.size() % 6);
    v.Integer = static_cast<int32_t>(name.size()) * 7 - 20;
    v.Number = static_cast<double>(name.size()) * 1234.567 - 5000;
    v.Boolean = name.size() % 2 == 0;
    v.Text = name.size() % 4 == 0 ? std::string() : std::string(name) + " <&> 12-3";
    return v;
  }
  std::string StoredValueText(std::string_view) override { return {}; }
  std::string ReportID() override { return "FUZZ"; }
  std::vector<kv::IXMLFieldSource*> Appendixes() override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;  // the authority's schemas are a few hundred kilobytes of short lines
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TAnyFields form;
  try {
    kv::WriteSchemaPositions(form, text, "zo3x:", "FUZZ (1)");
  } catch (const kv::Exception&) {
  }
  try {
    kv::TStatementTexts texts;
    kv::ReadStatementTexts(text, texts);
  } catch (const kv::Exception&) {
  }
  return 0;
}
