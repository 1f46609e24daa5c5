// IXMLFieldSource: what the XML builders read of a filled form: its fields by name (with an index) and by XML
// name, typed, its stored values as text, its ReportID and its attachments. TFormXMLFields (FormXMLFields.h) answers it
// over a filled form; the tests answer it from tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/DateUtils.h"

namespace kv {

enum class TXMLFieldType : uint8_t { Integer, Double, Currency, Boolean, Date, String };

// One field's value: the member of its type holds it; Text is the field's text.
struct TXMLFieldValue {
  TXMLFieldType Type = TXMLFieldType::String;
  int32_t Integer = 0;
  double Number = 0;  // Double and Currency
  bool Boolean = false;
  TDateTime Date = 0;
  std::string Text;
};

class IXMLFieldSource {
 public:
  virtual ~IXMLFieldSource() = default;
  // The field named name (with index's decimal digits appended unless index is -1); a missing field raises
  // the form's missing-field error.
  virtual TXMLFieldValue Field(std::string_view name, int index = -1) = 0;
  // Whether the form has a field of that name (index appended unless -1).
  virtual bool HasField(std::string_view name, int index = -1) = 0;
  // Whether a field has that XML name (compared without regard to case).
  virtual bool HasXMLName(std::string_view xmlName) = 0;
  // The field with that XML name; a missing one raises the form's missing-field error.
  virtual TXMLFieldValue FieldByXMLName(std::string_view xmlName) = 0;
  // The text of the form's stored value (an attachment reads its declaration's); empty when none.
  virtual std::string StoredValueText(std::string_view name) = 0;
  virtual std::string ReportID() = 0;
  // The attachments in the form's order; not owned.
  virtual std::vector<IXMLFieldSource*> Appendixes() = 0;
};

}  // namespace kv
