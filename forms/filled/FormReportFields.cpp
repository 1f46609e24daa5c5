// The filled form's field logic: typed access by field and by name with an index, the edit values, the
// field-changed step, bulk loading, check groups and the small services around fields.
#include <algorithm>
#include <cmath>

#include "core/Formats.h"
#include "core/Text.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"

namespace kv {

namespace {

std::string IndexedName(std::string_view name, int index) {
  std::string n(name);
  if (index != -1) n += std::to_string(index);
  return n;
}

}  // namespace

// ---- shown values ----

#define KV_BY_NAME_GETTER(Method, Type)                                    \
  Type OXNFormReportData::Method(std::string_view name, int index) {       \
    return Method(*GetField(IndexedName(name, index), false));             \
  }
KV_BY_NAME_GETTER(GetString, std::string)
KV_BY_NAME_GETTER(GetInteger, int32_t)
KV_BY_NAME_GETTER(GetDouble, double)
KV_BY_NAME_GETTER(GetBoolean, bool)
KV_BY_NAME_GETTER(GetDate, TDateTime)
KV_BY_NAME_GETTER(GetCurrency, double)
#undef KV_BY_NAME_GETTER

void OXNFormReportData::SetString(OXNFormField& f, std::string_view value) {
  f.DString = std::string(value);
  if (f.FieldType == kFieldTypeString) FieldChanged(f);
}

#define KV_SHOWN_SETTER(Method, Type, Member)                                        \
  void OXNFormReportData::Method(OXNFormField& f, Type value) {                      \
    f.Member = value;                                                                \
    FieldChanged(f);                                                                 \
  }                                                                                  \
  void OXNFormReportData::Method(std::string_view name, Type value, int index) {     \
    Method(*GetField(IndexedName(name, index), false), value);                       \
  }
KV_SHOWN_SETTER(SetInteger, int32_t, DInteger)
KV_SHOWN_SETTER(SetDouble, double, DDouble)
KV_SHOWN_SETTER(SetBoolean, bool, DBoolean)
KV_SHOWN_SETTER(SetDate, TDateTime, DDate)
KV_SHOWN_SETTER(SetCurrency, double, DCurrency)
#undef KV_SHOWN_SETTER

void OXNFormReportData::SetString(std::string_view name, std::string_view value, int index) {
  SetString(*GetField(IndexedName(name, index), false), value);
}

// ---- shown and edit values with their texts ----

void OXNFormReportData::SetStrings(std::string_view name, std::string_view value, int index) {
  OXNFormField& f = *GetField(IndexedName(name, index), false);
  f.DString = f.EDString = std::string(value);
  if (f.FieldType == kFieldTypeString) FieldChanged(f);
}

void OXNFormReportData::SetIntegers(std::string_view name, int32_t value, int index) {
  OXNFormField& f = *GetField(IndexedName(name, index), false);
  f.DInteger = f.EDInteger = value;
  f.DString = f.EDString = IntToStr(value);
  FieldChanged(f);
}

void OXNFormReportData::SetDoubles(std::string_view name, double value, int index) {
  OXNFormField& f = *GetField(IndexedName(name, index), false);
  f.DDouble = f.EDDouble = value;
  f.DString = f.EDString = FloatToStr(value);
  FieldChanged(f);
}

void OXNFormReportData::SetCurrencies(std::string_view name, double value, int index) {
  OXNFormField& f = *GetField(IndexedName(name, index), false);
  f.DCurrency = f.EDCurrency = value;
  f.DString = f.EDString = CurrToStr(Currency::FromDouble(value));
  FieldChanged(f);
}

void OXNFormReportData::SetDates(std::string_view name, TDateTime value, int index) {
  OXNFormField& f = *GetField(IndexedName(name, index), false);
  f.DDate = f.EDDate = value;
  f.DString = f.EDString = DateToStr(value);
  FieldChanged(f);
}

void OXNFormReportData::SetBooleans(std::string_view name, bool value, int index) {
  OXNFormField& f = *GetField(IndexedName(name, index), false);
  f.DBoolean = f.EDBoolean = value;
  FieldChanged(f);
}

// ---- conversions through the page ----

Variant OXNFormReportData::GetAsVariant(OXNFormField& f) { return FieldValueAsVariant(f, false); }
Variant OXNFormReportData::GetAsVariant(std::string_view name, int index) {
  return GetAsVariant(*GetField(IndexedName(name, index), false));
}
void OXNFormReportData::SetAsVariant(OXNFormField& f, const Variant& value) { f.Form->SetAsVariant(f, value); }
void OXNFormReportData::SetAsVariant(std::string_view name, const Variant& value, int index) {
  SetAsVariant(*GetField(IndexedName(name, index), false), value);
}
std::string OXNFormReportData::GetAsString(OXNFormField& f) { return FieldValueAsString(f, false); }
std::string OXNFormReportData::GetAsString(std::string_view name) { return GetAsString(*GetField(name, false)); }
void OXNFormReportData::SetAsString(OXNFormField& f, std::string_view value) { f.Form->SetAsString(f, value); }
void OXNFormReportData::SetAsString(std::string_view name, std::string_view value) {
  SetAsString(*GetField(name, false), value);
}

// ---- edit values ----

void OXNFormReportData::SetEditString(OXNFormField& f, std::string_view value, bool setViewVal) {
  f.EDString = std::string(value);
  if (setViewVal) f.DString = f.EDString;
  if (f.FieldType == kFieldTypeString) FieldChanged(f);
}

void OXNFormReportData::SetEditString(std::string_view name, std::string_view value, bool /*setViewVal*/) {
  OXNFormField& f = *GetField(name, false);
  f.Form->SetEditString(f, value);
}

#define KV_EDIT_SETTER(Method, Type, EditMember, ShownMember)                       \
  void OXNFormReportData::Method(OXNFormField& f, Type value, bool setViewVal) {    \
    f.EditMember = value;                                                           \
    if (setViewVal) f.ShownMember = value;                                          \
    FieldChanged(f);                                                                \
  }
KV_EDIT_SETTER(SetEditInteger, int32_t, EDInteger, DInteger)
KV_EDIT_SETTER(SetEditDouble, double, EDDouble, DDouble)
KV_EDIT_SETTER(SetEditBoolean, bool, EDBoolean, DBoolean)
KV_EDIT_SETTER(SetEditDate, TDateTime, EDDate, DDate)
KV_EDIT_SETTER(SetEditCurrency, double, EDCurrency, DCurrency)
#undef KV_EDIT_SETTER

std::string OXNFormReportData::GetEditAsString(OXNFormField& f) { return FieldValueAsString(f, true); }
std::string OXNFormReportData::GetEditAsString(std::string_view name) { return GetEditAsString(*GetField(name, false)); }
Variant OXNFormReportData::GetEditAsVariant(OXNFormField& f) { return FieldValueAsVariant(f, true); }
Variant OXNFormReportData::GetEditAsVariant(std::string_view name) { return GetEditAsVariant(*GetField(name, false)); }
void OXNFormReportData::SetEditAsString(OXNFormField& f, std::string_view value, bool setViewVal) {
  f.Form->SetEditAsString(f, value, setViewVal);
}
void OXNFormReportData::SetEditAsString(std::string_view name, std::string_view value, bool setViewVal) {
  SetEditAsString(*GetField(name, false), value, setViewVal);
}
void OXNFormReportData::SetEditAsVariant(OXNFormField& f, const Variant& value, bool setViewVal) {
  f.Form->SetEditAsVariant(f, value, setViewVal);
}
void OXNFormReportData::SetEditAsVariant(std::string_view name, const Variant& value, bool setViewVal) {
  SetEditAsVariant(*GetField(name, false), value, setViewVal);
}

void OXNFormReportData::ClearData() {
  for (int p = 0; p < PageCount(); ++p) GetPage(p).ClearData(false);
}

// ---- the field-changed step ----

void OXNFormReportData::FieldChanged(OXNFormField& field) {
  if (OnFieldChanged) OnFieldChanged(*this, field);
  if (FCalculating || FLoading || LoadingDefinition()) return;
  if (field.Stored) Modified = true;
  RunFieldChangedScript(field);
  Calculate();
  DoFieldChanged(field);
  UpdateLinkedFields(field);
  if (FOwnerForm) FOwnerForm->AppendixChanged();
}

bool OXNFormReportData::BeginLoading() {
  const bool was = FLoading;
  FLoading = true;
  return was;
}

void OXNFormReportData::EndLoading(bool forceRecalc) {
  FLoading = false;
  if (forceRecalc) Calculate();
}

// ---- check groups ----

namespace {

// Every Boolean field of the form but one, page by page and field by field.
template <class F>
void ForOtherBooleans(OXNFormReportData& form, const OXNFormField& self, F&& visit) {
  for (int p = 0; p < form.PageCount(); ++p) {
    OXNFormDef& page = form.GetPage(p);
    for (int i = 0; i < page.FieldCount(); ++i) {
      OXNFormField& f = page.GetField(i);
      if (&f != &self && f.FieldType == kFieldTypeBoolean && visit(f)) return;
    }
  }
}

}  // namespace

void OXNFormReportData::ApplyCheckRules(OXNFormField& field) {
  if (field.FieldType != kFieldTypeBoolean) return;
  const bool checked = field.EDBoolean;
  if (checked) UnCheckOtherInGroup(field);
  SynchronizeLinkedChecks(field, checked);
  if (!checked) CheckOneInGroup(field);
}

void OXNFormReportData::UnCheckOtherInGroup(OXNFormField& field) {
  if (field.CheckGroupID == 0) return;
  ForOtherBooleans(*this, field, [&](OXNFormField& f) {
    if (f.CheckGroupID == field.CheckGroupID && (f.EDBoolean || f.DBoolean)) {
      SetEditBoolean(f, false, true);
      SynchronizeLinkedChecks(f, false);
    }
    return false;
  });
}

void OXNFormReportData::SynchronizeLinkedChecks(OXNFormField& field, bool checked) {
  if (field.CheckLinkID == 0) return;
  ForOtherBooleans(*this, field, [&](OXNFormField& f) {
    if (f.CheckLinkID == field.CheckLinkID && (f.EDBoolean != checked || f.DBoolean != checked))
      SetEditBoolean(f, checked, true);
    return false;
  });
}

void OXNFormReportData::CheckOneInGroup(OXNFormField& field) {
  if (field.CheckGroupID == 0 || !field.ForceCheckInGroup) return;
  for (bool byDefault : {true, false}) {
    OXNFormField* pick = nullptr;
    ForOtherBooleans(*this, field, [&](OXNFormField& f) {
      if (f.CheckGroupID == field.CheckGroupID && !(f.EDBoolean && f.DBoolean) && (!byDefault || f.CheckedByDefault))
        pick = &f;
      return pick != nullptr;
    });
    if (pick) {
      SetEditBoolean(*pick, true, true);
      SynchronizeLinkedChecks(*pick, true);
      return;
    }
  }
}

// ---- services around fields ----

void OXNFormReportData::SplitFieldName(std::string_view name, std::string& baseName, int& index) {
  size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  baseName = std::string(name.substr(0, digits));
  index = -1;
  if (digits == name.size()) return;
  int64_t n = 0;
  for (char c : name.substr(digits)) n = std::min<int64_t>(n * 10 + (c - '0'), INT32_MAX);
  index = static_cast<int>(n);
}

int OXNFormReportData::GetMinFloatPrecision(std::string_view name) {
  const OXNFormField& f = *GetField(name, false);
  if (!TryStrToFloat(Trim(f.EDString))) return f.Precision;
  const std::string text = Trim(f.EDString);
  const size_t sep = text.find_first_of(",.");
  const int typed = sep == std::string::npos ? 0 : static_cast<int>(text.size() - sep - 1);
  return std::max<int>(f.Precision, typed);
}

std::vector<OXNFormField*> OXNFormReportData::GetSlaveFields(const OXNFormField& master) {
  std::vector<OXNFormField*> slaves;
  if (master.SlaveFieldsCount == 0 || !master.Form) return slaves;
  OXNFormDef& page = *master.Form;
  for (int i = 0; i < page.FieldCount(); ++i) {
    OXNFormField& f = page.GetField(i);
    if (&f != &master && f.MasterField == master.Name) slaves.push_back(&f);
  }
  return slaves;
}

std::string OXNFormReportData::GetLookupFormClassName(const OXNFormField& field) {
  if (!field.LookupFormClass.empty()) return field.LookupFormClass;
  return GetLookUpClassScript();
}

bool OXNFormReportData::FieldHasButton(const OXNFormField& field) {
  return field.HasButton && (!field.LookupFormClass.empty() || !GetLookupFormClassName(field).empty());
}

}  // namespace kv
