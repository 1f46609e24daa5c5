// The page's typed access to field values: getters and setters of the shown and edit values by name, index
// or record, and the look-up of a field by its drawing object.
#include "definitions/FormDef.h"
#include "engine/OXNExcept.h"

namespace kv {

// Scans the fields in page order, so the first field whose drawing object is obj wins; a null obj
// matches the first field that has no drawing object set.
OXNFormField* OXNFormDef::GetField(const TGmTextBoxObject* obj) {
  for (auto& f : FFields)
    if (f->Obj == obj) return f.get();
  return nullptr;
}

// A record in the reference is used as given, without looking it up on this page. Otherwise an
// index goes through FieldExists, so an out-of-range index raises like an unknown name. For
// example, index 5 on a 3-field page raises "OXNForm.GetString: pole nie istnieje" from GetString.
OXNFormField& OXNFormDef::Need(const TFieldRef& ref, const char* operation) {
  OXNFormField* f = ref.Record();
  if (!f) {
    if (ref.ByIndex())
      f = FieldExists(ref.Index()) ? &GetField(ref.Index()) : nullptr;
    else
      f = GetField(ref.Name());
  }
  if (!f) throw OXNException(std::string("OXNForm.") + operation + ": pole nie istnieje");
  return *f;
}

// With no owner, changes go unreported and the value is still set.
void OXNFormDef::Changed(OXNFormField& f) {
  if (FReport) FReport->FieldChanged(f);
}

std::string OXNFormDef::GetString(const TFieldRef& n) { return Need(n, "GetString").DString; }
int32_t OXNFormDef::GetInteger(const TFieldRef& n) { return Need(n, "GetInteger").DInteger; }
double OXNFormDef::GetDouble(const TFieldRef& n) { return Need(n, "GetDouble").DDouble; }
bool OXNFormDef::GetBoolean(const TFieldRef& n) { return Need(n, "GetBoolean").DBoolean; }
TDateTime OXNFormDef::GetDate(const TFieldRef& n) { return Need(n, "GetDate").DDate; }
double OXNFormDef::GetCurrency(const TFieldRef& n) { return Need(n, "GetCurrency").DCurrency; }
uint8_t OXNFormDef::GetFieldType(const TFieldRef& n) { return Need(n, "GetFieldType").FieldType; }
std::string OXNFormDef::GetXMLName(const TFieldRef& n) { return Need(n, "GetDBField").XMLName; }
std::string OXNFormDef::GetAsString(const TFieldRef& n) { return FieldValueAsString(Need(n, "GetAsString"), false); }
std::string OXNFormDef::GetEditAsString(const TFieldRef& n) {
  return FieldValueAsString(Need(n, "GetAsString"), true);
}
Variant OXNFormDef::GetAsVariant(const TFieldRef& n) { return FieldValueAsVariant(Need(n, "GetAsVariant"), false); }
Variant OXNFormDef::GetEditAsVariant(const TFieldRef& n) {
  return FieldValueAsVariant(Need(n, "GetAsVariant"), true);
}

void OXNFormDef::SetString(const TFieldRef& n, std::string_view value, bool forceChanged) {
  OXNFormField& f = Need(n, "SetString");
  f.DString = std::string(value);
  // The value is stored whatever the field's type, but only a String field reports it. An Integer
  // field's DString changes silently unless forceChanged.
  if (f.FieldType == kFieldTypeString || forceChanged) Changed(f);
}

void OXNFormDef::SetEditString(const TFieldRef& n, std::string_view value, bool forceChanged) {
  OXNFormField& f = Need(n, "SetEditString");
  f.EDString = std::string(value);
  if (f.FieldType == kFieldTypeString || forceChanged) Changed(f);
}

// The plain setters: one member of the shown or the edit value, then the change is reported.
#define KV_FORM_SETTER(Method, Type, Member)               \
  void OXNFormDef::Method(const TFieldRef& n, Type value) { \
    OXNFormField& f = Need(n, #Method);                     \
    f.Member = value;                                       \
    Changed(f);                                             \
  }
// Each of these ten setters reports the change whatever the field's type, unlike SetString and
// SetEditString.
KV_FORM_SETTER(SetInteger, int32_t, DInteger)
KV_FORM_SETTER(SetDouble, double, DDouble)
KV_FORM_SETTER(SetBoolean, bool, DBoolean)
KV_FORM_SETTER(SetDate, TDateTime, DDate)
KV_FORM_SETTER(SetCurrency, double, DCurrency)
KV_FORM_SETTER(SetEditInteger, int32_t, EDInteger)
KV_FORM_SETTER(SetEditDouble, double, EDDouble)
KV_FORM_SETTER(SetEditBoolean, bool, EDBoolean)
KV_FORM_SETTER(SetEditDate, TDateTime, EDDate)
KV_FORM_SETTER(SetEditCurrency, double, EDCurrency)
#undef KV_FORM_SETTER

void OXNFormDef::SetAsString(const TFieldRef& n, std::string_view v) {
  OXNFormField& f = Need(n, "SetAsString");
  // A failed conversion raises here, so Changed is never reached and nothing is reported.
  SetFieldValueAsString(f, v, false);
  Changed(f);
}

void OXNFormDef::SetEditAsString(const TFieldRef& n, std::string_view v, bool setViewVal) {
  OXNFormField& f = Need(n, "SetEditAsString");
  // The edit value is converted first. If it raises, the shown value stays untouched even with
  // setViewVal. If only the second conversion raises, the edit value is already changed and
  // unreported.
  SetFieldValueAsString(f, v, true);
  if (setViewVal) SetFieldValueAsString(f, v, false);
  // One report covers both the edit and the shown value.
  Changed(f);
}

void OXNFormDef::SetAsVariant(const TFieldRef& n, const Variant& v) {
  OXNFormField& f = Need(n, "SetAsVariant");
  SetFieldValueAsVariant(f, v, false);
  Changed(f);
}

void OXNFormDef::SetEditAsVariant(const TFieldRef& n, const Variant& v, bool setViewVal) {
  OXNFormField& f = Need(n, "SetEditAsVariant");
  // This follows the same order as SetEditAsString: the edit value first, the shown value only
  // after the edit conversion succeeded, then a single report.
  SetFieldValueAsVariant(f, v, true);
  if (setViewVal) SetFieldValueAsVariant(f, v, false);
  Changed(f);
}

}  // namespace kv
