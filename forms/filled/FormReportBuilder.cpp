// The filled form's builder hooks: the builder of its definition, made once, and the update, clear and
// action requests handed to it.
#include "filled/FormReportData.h"

namespace kv {

namespace {

// Falls back to the global FormBuilders() when the environment sets no registry.
const TFormBuilders& BuildersOf(const OXNFormReportData& form) {
  const TFormBuilders* b = form.Environment().Builders;
  return b ? *b : FormBuilders();
}

}  // namespace

bool OXNFormReportData::FormBuilderAvailable() const {
  return BuildersOf(*this).Get(TFormBuilders::BuilderClassName(ReportID())) != nullptr;
}

TFormBuilder* OXNFormReportData::FormBuilder() {
  // A builder is made on first use and kept. When no builder class exists, nothing is cached and
  // the look-up repeats on each call.
  if (!FFormBuilder) {
    const TFormBuilderClass* cls = BuildersOf(*this).Get(TFormBuilders::BuilderClassName(ReportID()));
    if (!cls) return nullptr;
    FFormBuilder = cls->Create(DBOwner);
  }
  return FFormBuilder.get();
}

bool OXNFormReportData::UpdateActionAvailable() const {
  if (FDefinition.ScriptMentionsUpdateForm() && FormBuilderAvailable()) return true;
  // Only a main form consults its appendices, and entries without a form are skipped.
  if (!FOwnerForm)
    for (int i = 0; i < FAppendixes.AppendixCount(); ++i)
      if (const OXNFormReportData* a = FAppendixes.GetAppendix(i); a && a->UpdateActionAvailable()) return true;
  return false;
}

void OXNFormReportData::UpdateForm(OXNFormActionReason reason, std::string_view changedField) {
  // A field change reaches the builder only while AutoUpdateEnabled() holds.
  if (reason == OXNFormActionReason::furFieldChanged && !AutoUpdateEnabled()) return;
  // A user request first goes to each loaded appendix, with no changed field, before this form's
  // own builder.
  if (reason == OXNFormActionReason::furUserRequest && !FOwnerForm)
    for (int i = 0; i < FAppendixes.AppendixCount(); ++i)  // by position: a builder may add appendices
      if (OXNFormReportData* a = FAppendixes.GetAppendix(i)) a->UpdateForm(OXNFormActionReason::furUserRequest, {});
  // Nothing reaches the builder unless the definition's script mentions the update, even after the
  // appendices have been asked.
  if (!FDefinition.ScriptMentionsUpdateForm()) return;
  if (TFormBuilder* b = FormBuilder()) b->UpdateForm(*this, reason, changedField);
}

void OXNFormReportData::ClearForm(int reason) {
  if (TFormBuilder* b = FormBuilder()) b->ClearForm(*this, reason);
}

void OXNFormReportData::Action(std::string_view actionName, int flag, std::span<const Variant> args) {
  if (TFormBuilder* b = FormBuilder()) b->Action(*this, actionName, args, static_cast<uint8_t>(flag));
}

}  // namespace kv
