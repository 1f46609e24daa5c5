/*
 * Adapts a filled form to the builders' field interface. ValueOf turns a form field into a typed
 * value. The look-ups by name, by indexed name and by XML name go through the form's field lists.
 * Each attachment gets a source of its own, made once and kept by this object.
 */
#include "efiling/core/FormXMLFields.h"

#include "core/Variant.h"
#include "filled/FormReportData.h"
#include "filled/FormStoredValues.h"

namespace kv {

TXMLFieldValue TFormXMLFields::ValueOf(const OXNFormField& field) {
  TXMLFieldValue v;
  // The field's text is kept for every type, next to the typed value.
  v.Text = field.DString;
  switch (field.FieldType) {
    case kFieldTypeInteger:
      v.Type = TXMLFieldType::Integer;
      v.Integer = field.DInteger;
      break;
    case kFieldTypeDouble:
      v.Type = TXMLFieldType::Double;
      v.Number = field.DDouble;
      break;
    case kFieldTypeCurrency:
      v.Type = TXMLFieldType::Currency;
      v.Number = field.DCurrency;
      break;
    case kFieldTypeBoolean:
      v.Type = TXMLFieldType::Boolean;
      v.Boolean = field.DBoolean;
      break;
    case kFieldTypeDate:
      v.Type = TXMLFieldType::Date;
      v.Date = field.DDate;
      break;
    // Any other field type is read as a string, with only Text set.
    default:
      v.Type = TXMLFieldType::String;
      break;
  }
  return v;
}

TXMLFieldValue TFormXMLFields::Field(std::string_view name, int index) {
  std::string full(name);
  // An index is appended to the name, e.g. "P" with 12 gives "P12"; -1 leaves the name as given.
  if (index != -1) full += std::to_string(index);
  return ValueOf(*FForm.Fields().GetField(full, false));
}

bool TFormXMLFields::HasField(std::string_view name, int index) {
  std::string full(name);
  if (index != -1) full += std::to_string(index);
  // Asks the same look-up as Field with true and tests for nullptr, instead of reading the field.
  return FForm.Fields().GetField(full, true) != nullptr;
}

bool TFormXMLFields::HasXMLName(std::string_view xmlName) {
  return FForm.Fields().GetFieldByXMLName(xmlName, true) != nullptr;
}

TXMLFieldValue TFormXMLFields::FieldByXMLName(std::string_view xmlName) {
  return ValueOf(*FForm.Fields().GetFieldByXMLName(xmlName, false));
}

std::string TFormXMLFields::StoredValueText(std::string_view name) {
  const OXNStoredValue* value = FForm.StoredValues().GetStoredValue(name);
  // A missing stored value reads as an empty string.
  return value == nullptr ? std::string() : VarToStr(StoredValueAsVariant(*value));
}

std::string TFormXMLFields::ReportID() { return FForm.ReportID(); }

std::vector<IXMLFieldSource*> TFormXMLFields::Appendixes() {
  std::vector<IXMLFieldSource*> result;
  const auto& appendixes = FForm.Appendixes();
  for (int i = 0; i < appendixes.AppendixCount(); ++i) {
    OXNFormReportData* appendix = appendixes.GetAppendix(i);
    // The map keeps one source per attachment, so repeated calls return the same pointers; this
    // object owns them and they stay valid while it lives; the result follows the form's
    // attachment order.
    auto& source = FAppendixes[appendix];
    if (!source) source = std::make_unique<TFormXMLFields>(*appendix);
    result.push_back(source.get());
  }
  return result;
}

}  // namespace kv
