// The stored values of a filled form: look-ups by name, the typed and variant access, and their block of
// the filled-form stream.
#include "filled/FormStoredValues.h"

#include "core/Text.h"
#include "definitions/FormField.h"
#include "definitions/OxrIO.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "vx/VXLibBytes.h"

namespace kv {

using namespace OxrIO;
using VXLib::StreamReadAnsiString;
using VXLib::StreamWriteAnsiString;

namespace {

// The stored-value entry's smallest size: name, type, string, two doubles, flag, date, integer.
constexpr int64_t kMinStoredValueSize = 4 + 1 + 4 + 8 + 8 + 1 + 8 + 4;

}  // namespace

// The name is matched against one column of the prefix table: the global one when global is set,
// the stored one otherwise. For example, "cur_SumaNetto" becomes "CUR_SUMANETTO" and gets the
// Currency type. With global set, the same name matches nothing and keeps type 0. A name shorter
// than four characters never matches.
std::unique_ptr<OXNStoredValue> NewStoredValue(std::string_view name, bool global) {
  struct TPrefix {
    const char* Stored;
    const char* Global;
    uint8_t Type;
  };
  static constexpr TPrefix kPrefixes[] = {
      {"INT_", "GINT", kFieldTypeInteger}, {"STR_", "GSTR", kFieldTypeString},   {"DBL_", "GDBL", kFieldTypeDouble},
      {"BOL_", "GBOL", kFieldTypeBoolean}, {"CUR_", "GCUR", kFieldTypeCurrency}, {"DAT_", "GDAT", kFieldTypeDate}};
  auto v = std::make_unique<OXNStoredValue>();
  v->Name = std::string(name);
  v->NameUpper = AnsiUpperCase(name);
  v->NameLen = static_cast<int32_t>(v->NameUpper.size());
  for (const TPrefix& p : kPrefixes)
    if (v->NameUpper.compare(0, 4, global ? p.Global : p.Stored) == 0) v->FieldType = p.Type;
  return v;
}

// A date goes out as a plain double. Type 0 gives an empty variant.
Variant StoredValueAsVariant(const OXNStoredValue& v) {
  switch (v.FieldType) {
    case kFieldTypeInteger: return Variant(v.DInteger);
    case kFieldTypeDouble: return Variant(v.DDouble);
    case kFieldTypeCurrency: return Variant(v.DCurrency);
    case kFieldTypeDate: return Variant(static_cast<double>(v.DDate));
    case kFieldTypeBoolean: return Variant(v.DBoolean);
    case kFieldTypeString: return Variant::AnsiString(v.DString);
    default: return Variant();
  }
}

// Each case assigns only after its conversion returns, so a conversion that throws leaves the
// member unchanged and yields false. For Boolean, a string that trims to "-1" is true; for example
// " -1 " gives true, and anything else goes through AsBoolean.
bool SetStoredValueFromVariant(OXNStoredValue& v, const Variant& value) {
  try {
    switch (v.FieldType) {
      case kFieldTypeInteger: v.DInteger = value.AsInteger(); break;
      case kFieldTypeDouble: v.DDouble = value.AsDouble(); break;
      case kFieldTypeCurrency: v.DCurrency = value.AsDouble(); break;
      case kFieldTypeDate: v.DDate = value.AsDouble(); break;
      case kFieldTypeBoolean:
        v.DBoolean = value.IsString() && Trim(value.AsString()) == "-1" ? true : value.AsBoolean();
        break;
      case kFieldTypeString: v.DString = VarToStr(value); break;
      default: break;
    }
  } catch (const Exception&) {
    return false;
  }
  return true;
}

TFormStoredValues::TFormStoredValues(OXNFormReportData& form) : FForm(form) {}

TFormStoredValues::~TFormStoredValues() = default;

// A linear search returning the first match. It never creates a value, unlike AddStoredValue.
OXNStoredValue* TFormStoredValues::GetStoredValue(std::string_view name) {
  std::string upper = FormNameUpper(name);
  for (auto& v : FValues)
    if (v->NameUpper == upper) return v.get();
  return nullptr;
}

// Find-or-create. The new value is typed as a form value, not a global one, and appended, so index
// order is creation order. The vector holds owning pointers, so a returned reference survives
// later additions until the value is deleted.
OXNStoredValue& TFormStoredValues::AddStoredValue(std::string_view name) {
  if (OXNStoredValue* v = GetStoredValue(name)) return *v;
  FValues.push_back(NewStoredValue(name, false));
  return *FValues.back();
}

OXNStoredValue* TFormStoredValues::GetStoredValue(int index) {
  if (index < 0 || index >= static_cast<int>(FValues.size())) return nullptr;
  return FValues[static_cast<size_t>(index)].get();
}

// Only the first match is removed; AddStoredValue keeps names unique anyway.
void TFormStoredValues::DeleteStoredValue(std::string_view name) {
  std::string upper = AnsiUpperCase(name);
  for (size_t i = 0; i < FValues.size(); ++i)
    if (FValues[i]->NameUpper == upper) return DeleteStoredValue(static_cast<int>(i));
}

void TFormStoredValues::DeleteStoredValue(int index) {
  if (index < 0 || index >= static_cast<int>(FValues.size())) return;
  FValues.erase(FValues.begin() + index);
}

void TFormStoredValues::StoredFieldChanged() {
  if (!FForm.Loading() && !FForm.Calculating()) FForm.Modified = true;
}

namespace {

// Creates the value when missing and writes only the named member. The type code stays as the
// prefix set it.
template <class T, class V>
void SetStored(TFormStoredValues& values, std::string_view name, T OXNStoredValue::*member, const V& value) {
  values.AddStoredValue(name).*member = value;
  values.StoredFieldChanged();
}

}  // namespace

void TFormStoredValues::SetStoredValueString(std::string_view name, std::string_view value) {
  SetStored(*this, name, &OXNStoredValue::DString, std::string(value));
}
void TFormStoredValues::SetStoredValueInteger(std::string_view name, int32_t value) {
  SetStored(*this, name, &OXNStoredValue::DInteger, value);
}
void TFormStoredValues::SetStoredValueDouble(std::string_view name, double value) {
  SetStored(*this, name, &OXNStoredValue::DDouble, value);
}
void TFormStoredValues::SetStoredValueBoolean(std::string_view name, bool value) {
  SetStored(*this, name, &OXNStoredValue::DBoolean, value);
}
void TFormStoredValues::SetStoredValueDate(std::string_view name, TDateTime value) {
  SetStored(*this, name, &OXNStoredValue::DDate, value);
}
void TFormStoredValues::SetStoredValueCurrency(std::string_view name, double value) {
  SetStored(*this, name, &OXNStoredValue::DCurrency, value);
}

// A missing name is created before the check. For example, an unprefixed name stays in the list
// with type 0 even though the call throws.
Variant TFormStoredValues::GetStoredValueAsVariant(std::string_view name) {
  const OXNStoredValue& v = AddStoredValue(name);
  if (v.FieldType == kFieldTypeNone) throw OXNException("OXNFormReportData.SetStoredValue: zmienna nie zainicjowana.");
  return StoredValueAsVariant(v);
}

// On a failed conversion it throws before StoredFieldChanged, so Modified is untouched.
void TFormStoredValues::SetStoredValueAsVariant(std::string_view name, const Variant& value) {
  if (!SetStoredValueFromVariant(AddStoredValue(name), value))
    throw OXNException("OXNFormReportData.SetDataAsVariant: błąd konwersji.");
  StoredFieldChanged();
}

// The field order here must match Load and kMinStoredValueSize: name, type, string, currency,
// double, flag, date, integer.
void TFormStoredValues::Save(TStream& out) const {
  WriteI32(out, static_cast<int32_t>(FValues.size()));
  for (const auto& v : FValues) {
    StreamWriteAnsiString(out, v->Name);
    WriteU8(out, v->FieldType);
    StreamWriteAnsiString(out, v->DString);
    WriteF64(out, v->DCurrency);
    WriteF64(out, v->DDouble);
    WriteFlag(out, v->DBoolean);
    WriteF64(out, v->DDate);
    WriteI32(out, v->DInteger);
  }
}

// CheckCount uses the 38-byte minimum entry (4+1+4+8+8+1+8+4) to reject counts the remaining bytes
// cannot hold. Values go through AddStoredValue, so a name already present is overwritten, type
// code included, rather than duplicated. StoredFieldChanged is not called, so loading does not
// mark the form Modified.
void TFormStoredValues::Load(TStream& in) {
  int32_t count = ReadI32(in);
  CheckCount(in, count, kMinStoredValueSize, "OXNFormReportData.LoadStoredValues");
  for (int32_t i = 0; i < count; ++i) {
    OXNStoredValue& v = AddStoredValue(StreamReadAnsiString(in));
    v.FieldType = ReadU8(in);
    v.DString = StreamReadAnsiString(in);
    v.DCurrency = ReadF64(in);
    v.DDouble = ReadF64(in);
    v.DBoolean = ReadFlag(in);
    v.DDate = ReadF64(in);
    v.DInteger = ReadI32(in);
  }
}

}  // namespace kv
