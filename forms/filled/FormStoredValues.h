// TFormStoredValues: the named values a filled form keeps beside its fields (OXNStoredValue: an invoice's
// data, a script's remembered choices), typed by their names' prefixes and saved at the end of the form's
// stream. Owned by its OXNFormReportData, reached through StoredValues() (an appendix reaches its owner's);
// used by the scripts' value handlers, the builders, the invoice properties and the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/DateUtils.h"
#include "core/Variant.h"

namespace kv {

class OXNFormReportData;
class TStream;

// A named value kept with the form outside its fields.
struct OXNStoredValue {
  uint8_t FieldType = 0;
  std::string Name, NameUpper;
  int32_t NameLen = 0;
  std::string DString;
  double DCurrency = 0, DDouble = 0;
  int32_t DInteger = 0;
  bool DBoolean = false;
  TDateTime DDate = 0;
};

// A new value typed by the first four characters of its name upper-cased: a form's stored values by
// "INT_", "STR_", "DBL_", "BOL_", "CUR_", "DAT_", the catalogue's global values (global) by "GINT", "GSTR",
// "GDBL", "GBOL", "GCUR", "GDAT"; any other name gives type 0.
std::unique_ptr<OXNStoredValue> NewStoredValue(std::string_view name, bool global);
// A stored or global value as a variant by its type code: a 32-bit integer, a double for Double,
// Currency and Date, a Boolean or an 8-bit string (empty for type 0).
Variant StoredValueAsVariant(const OXNStoredValue& value);
// Converts the variant to the member the type code names (nothing for type 0); false when it does not
// convert (the value is left as it was).
bool SetStoredValueFromVariant(OXNStoredValue& value, const Variant& v);

// The stored values of one main form, in the order they were made; names compare case-insensitively
// (Polish-aware). A write through the typed setters or the variants marks the form Modified unless it is
// loading or calculating; AddStoredValue and the members of a found value change nothing else.
// GUI thread only.
class TFormStoredValues {
 public:
  // Form: the owner, whose Modified the writes set.
  explicit TFormStoredValues(OXNFormReportData& form);
  ~TFormStoredValues();
  TFormStoredValues(const TFormStoredValues&) = delete;
  TFormStoredValues& operator=(const TFormStoredValues&) = delete;

  // A new value's type comes from its name's prefix (INT_, STR_, DBL_, BOL_, CUR_, DAT_; any case), 0 for
  // any other.
  OXNStoredValue& AddStoredValue(std::string_view name);  // finds or creates
  OXNStoredValue* GetStoredValue(std::string_view name);
  OXNStoredValue* GetStoredValue(int index);  // nullptr outside 0..StoredValueCount()-1
  int StoredValueCount() const { return static_cast<int>(FValues.size()); }
  bool StoredValueExists(std::string_view name) { return GetStoredValue(name) != nullptr; }
  bool StoredValueExists(int index) { return GetStoredValue(index) != nullptr; }
  // Takes the value out of the list and frees it; an unknown name or index does nothing.
  void DeleteStoredValue(std::string_view name);
  void DeleteStoredValue(int index);
  void FreeStoredValues() { FValues.clear(); }
  // A stored value was changed by a script or builder: the form is Modified, unless it is loading or
  // calculating.
  void StoredFieldChanged();

  // Typed values, created when missing: a getter reads the member of its type whatever the value's type
  // code (a missing value reads 0, False or empty), a setter writes it and calls StoredFieldChanged.
  std::string GetStoredValueString(std::string_view name) { return AddStoredValue(name).DString; }
  int32_t GetStoredValueInteger(std::string_view name) { return AddStoredValue(name).DInteger; }
  double GetStoredValueDouble(std::string_view name) { return AddStoredValue(name).DDouble; }
  bool GetStoredValueBoolean(std::string_view name) { return AddStoredValue(name).DBoolean; }
  TDateTime GetStoredValueDate(std::string_view name) { return AddStoredValue(name).DDate; }
  double GetStoredValueCurrency(std::string_view name) { return AddStoredValue(name).DCurrency; }
  void SetStoredValueString(std::string_view name, std::string_view value);
  void SetStoredValueInteger(std::string_view name, int32_t value);
  void SetStoredValueDouble(std::string_view name, double value);
  void SetStoredValueBoolean(std::string_view name, bool value);
  void SetStoredValueDate(std::string_view name, TDateTime value);
  void SetStoredValueCurrency(std::string_view name, double value);
  // By name as variants (created when missing): type 0 raises OXNException "OXNFormReportData.
  // SetStoredValue: zmienna nie zainicjowana."; a failed conversion "OXNFormReportData.SetDataAsVariant:
  // błąd konwersji.".
  Variant GetStoredValueAsVariant(std::string_view name);
  void SetStoredValueAsVariant(std::string_view name, const Variant& value);

  // The block at the end of the filled-form stream (docs/formats/filled-form.md): Save writes every value;
  // Load adds (or overwrites) the values it reads, each count checked against the bytes left.
  void Save(TStream& out) const;
  void Load(TStream& in);

 private:
  OXNFormReportData& FForm;
  std::vector<std::unique_ptr<OXNStoredValue>> FValues;
};

}  // namespace kv
