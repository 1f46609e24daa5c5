// The filled form's appendices (made, removed, found by ReportID and tag), its typed stored values, the
// values it reports for itself and its appendices together, and the hooks through which it asks its builder.
#include "filled/FormReportData.h"

namespace kv {

// ---- typed stored values ----

namespace {

template <class T, class V>
void SetStored(OXNFormReportData& form, std::string_view name, T OXNStoredValue::*member, const V& value) {
  form.AddStoredValue(name).*member = value;
  form.StoredFieldChanged();
}

}  // namespace

void OXNFormReportData::SetStoredValueString(std::string_view name, std::string_view value) {
  SetStored(*this, name, &OXNStoredValue::DString, std::string(value));
}
void OXNFormReportData::SetStoredValueInteger(std::string_view name, int32_t value) {
  SetStored(*this, name, &OXNStoredValue::DInteger, value);
}
void OXNFormReportData::SetStoredValueDouble(std::string_view name, double value) {
  SetStored(*this, name, &OXNStoredValue::DDouble, value);
}
void OXNFormReportData::SetStoredValueBoolean(std::string_view name, bool value) {
  SetStored(*this, name, &OXNStoredValue::DBoolean, value);
}
void OXNFormReportData::SetStoredValueDate(std::string_view name, TDateTime value) {
  SetStored(*this, name, &OXNStoredValue::DDate, value);
}
void OXNFormReportData::SetStoredValueCurrency(std::string_view name, double value) {
  SetStored(*this, name, &OXNStoredValue::DCurrency, value);
}

// ---- appendices ----

OXNFormReportData& OXNFormReportData::CreateAppendix(std::string_view appendixID, std::string_view appendixTag) {
  std::unique_ptr<OXNFormReportData> made = FCatalogue ? FCatalogue->CreateAppendix(appendixID, appendixTag, *this)
                                                       : nullptr;
  if (!made) throw TUnknownForm(UnknownFormText("OXNFormReportData.CreateAppendix", appendixID));
  made->AppendixTag = std::string(appendixTag);
  OXNFormReportData& appendix = *made;
  AddAppendix(std::move(made));
  appendix.CreateNewReport();
  Calculate();
  if (OnAppendixCreated) OnAppendixCreated(*this, appendix);
  return appendix;
}

void OXNFormReportData::RemoveAppendix(int index) {
  TAppendixEntry& e = FAppendixes.at(static_cast<size_t>(index));
  if (OnAppendixDeleted && e.Form) OnAppendixDeleted(*this, *e.Form);
  FAppendixes.erase(FAppendixes.begin() + index);
  Modified = true;
  if (index > 0) {
    if (OXNFormReportData* before = FAppendixes[static_cast<size_t>(index - 1)].Form.get())
      before->UpdateNextAppendixFields();
  }
  Calculate();
}

OXNFormReportData* OXNFormReportData::GetAppendix(std::string_view reportID, int index) {
  for (TAppendixEntry& e : FAppendixes)
    if (e.ReportID == reportID && index-- == 0) return e.Form.get();
  return nullptr;
}

OXNFormReportData* OXNFormReportData::GetAppendix(std::string_view reportID, std::string_view tag, int index) {
  for (TAppendixEntry& e : FAppendixes)
    if (e.ReportID == reportID && e.Tag == tag && index-- == 0) return e.Form.get();
  return nullptr;
}

int OXNFormReportData::GetAppendixIndex(const OXNFormReportData& appendix, std::string_view tag) const {
  int before = 0;
  for (const TAppendixEntry& e : FAppendixes) {
    if (e.Form.get() == &appendix) return before;
    if (e.ReportID == appendix.ReportID() && (tag.empty() || e.Tag == tag)) ++before;
  }
  return -1;
}

int OXNFormReportData::AllErrorCount() const {
  int n = ErrorCount();
  if (!FOwnerForm)
    for (const TAppendixEntry& e : FAppendixes)
      if (e.Form) n += e.Form->ErrorCount();
  return n;
}

// ---- builder hooks ----

namespace {

const TFormBuilders& BuildersOf(const OXNFormReportData& form) {
  const TFormBuilders* b = form.Environment().Builders;
  return b ? *b : FormBuilders();
}

}  // namespace

bool OXNFormReportData::FormBuilderAvailable() const {
  return BuildersOf(*this).Get(TFormBuilders::BuilderClassName(ReportID())) != nullptr;
}

TFormBuilder* OXNFormReportData::FormBuilder() {
  if (!FFormBuilder) {
    const TFormBuilderClass* cls = BuildersOf(*this).Get(TFormBuilders::BuilderClassName(ReportID()));
    if (!cls) return nullptr;
    FFormBuilder = cls->Create(DBOwner);
  }
  return FFormBuilder.get();
}

bool OXNFormReportData::UpdateActionAvailable() const {
  if (ScriptMentionsUpdateForm() && FormBuilderAvailable()) return true;
  if (!FOwnerForm)
    for (const TAppendixEntry& e : FAppendixes)
      if (e.Form && e.Form->UpdateActionAvailable()) return true;
  return false;
}

void OXNFormReportData::UpdateForm(OXNFormActionReason reason, std::string_view changedField) {
  if (reason == OXNFormActionReason::furFieldChanged && !AutoUpdateEnabled()) return;
  if (reason == OXNFormActionReason::furUserRequest && !FOwnerForm)
    for (size_t i = 0; i < FAppendixes.size(); ++i)  // by position: a builder may add appendices
      if (OXNFormReportData* a = FAppendixes[i].Form.get()) a->UpdateForm(OXNFormActionReason::furUserRequest, {});
  if (!ScriptMentionsUpdateForm()) return;
  if (TFormBuilder* b = FormBuilder()) b->UpdateForm(*this, reason, changedField);
}

void OXNFormReportData::ClearForm(int reason) {
  if (TFormBuilder* b = FormBuilder()) b->ClearForm(*this, reason);
}

void OXNFormReportData::Action(std::string_view actionName, int flag, std::span<const Variant> args) {
  if (TFormBuilder* b = FormBuilder()) b->Action(*this, actionName, args, static_cast<uint8_t>(flag));
}

}  // namespace kv
