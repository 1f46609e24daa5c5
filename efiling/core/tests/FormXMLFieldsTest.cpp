// TFormXMLFields over a filled form: typed reads by name and by XML name, the form's missing-field errors,
// stored values and attachments.
#include <gtest/gtest.h>

#include "core/Streams.h"
#include "definitions/FormDefinition.h"
#include "efiling/core/FormXMLFields.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "filled/FormStoredValues.h"
#include "forms/tests/TestFields.h"

namespace kv {
namespace {

// Returns no appendix for any request; the form here has none, so Appendixes is expected empty.
struct TNoCatalogue : IFormCatalogue {
  std::unique_ptr<OXNFormReportData> CreateAppendix(std::string_view, std::string_view, OXNFormReportData&) override {
    return nullptr;
  }
};

TEST(FormXMLFieldsTest, ReadsTheFilledFormsFieldsTyped) {
  TNoCatalogue catalogue;
  OXNFormDefinition definition;
  definition.Header.ReportID = "PIT37_17";
  OXNFormDef& page = definition.AddPage();
  test::AddStoredField(page, "Nazwa", kFieldTypeString).XMLName = "Podatnik.Nazwisko";
  test::AddStoredField(page, "Kwota", kFieldTypeCurrency).XMLName = "12";
  test::AddStoredField(page, "Rok", kFieldTypeInteger);
  // The stored field Znak1 is reached below as field Znak with index 1; index 2 has no field.
  test::AddStoredField(page, "Znak1", kFieldTypeBoolean).XMLName = "30.1";
  TMemoryStream stream;
  // The definition goes through a stream because the form loads its definition only from one.
  definition.SaveToStream(stream);
  auto form = std::make_unique<OXNFormReportData>(&catalogue, nullptr);
  form->LoadDefinition(std::make_unique<TMemoryStream>(stream.Bytes()));
  // The text keeps its ampersand and angle brackets unescaped, and the fields object is expected
  // to return them as stored.
  form->Fields().SetString("Nazwa", "Kowalska & <Syn>");
  form->Fields().SetCurrency("Kwota", 1234.5);
  form->Fields().SetInteger("Rok", 2010);
  form->Fields().SetBoolean("Znak", true, 1);
  form->StoredValues().AddStoredValue("str_KodUrzedu").DString = "1471";

  TFormXMLFields fields(*form);
  EXPECT_EQ(fields.ReportID(), "PIT37_17");
  const TXMLFieldValue nazwa = fields.FieldByXMLName("podatnik.NAZWISKO");
  EXPECT_EQ(nazwa.Type, TXMLFieldType::String);
  EXPECT_EQ(nazwa.Text, "Kowalska & <Syn>");
  const TXMLFieldValue kwota = fields.FieldByXMLName("12");
  EXPECT_EQ(kwota.Type, TXMLFieldType::Currency);
  EXPECT_DOUBLE_EQ(kwota.Number, 1234.5);
  EXPECT_EQ(fields.Field("Rok").Integer, 2010);
  EXPECT_TRUE(fields.Field("Znak", 1).Boolean);
  EXPECT_TRUE(fields.HasField("Znak", 1));
  EXPECT_FALSE(fields.HasField("Znak", 2));
  EXPECT_TRUE(fields.HasXMLName("30.1"));
  EXPECT_FALSE(fields.HasXMLName("30.2"));
  // A missing XML name throws here, while HasXMLName only reports false.
  EXPECT_THROW(fields.FieldByXMLName("30.2"), OXNException);
  EXPECT_THROW(fields.Field("Brak"), OXNException);
  EXPECT_EQ(fields.StoredValueText("str_KodUrzedu"), "1471");
  // An unknown stored value yields empty text rather than an exception.
  EXPECT_EQ(fields.StoredValueText("str_Brak"), "");
  EXPECT_TRUE(fields.Appendixes().empty());
}

}  // namespace
}  // namespace kv
