// The filled form's field-changed step and calculation: the script's Calc, then the values that flow from a
// main form into its appendices and from one appendix into the next (FormReportAppendixes.h); bulk loading.
#include "filled/FormReportData.h"

#include "core/FlagScope.h"

namespace kv {

void OXNFormReportData::Calculate() {
  if (FCalculating) return;
  // The flag holds until the values have reached the appendices: an appendix's field that forces the
  // calculation reports its change to this form (AppendixChanged), which must not calculate it again from
  // inside its own propagation. One calculation runs the script once.
  TFlagScope calculating(FCalculating, true);
  FScripts.RunCalcScript();  // shows its own errors: the propagation below runs all the same
  FAppendixes.UpdateOwnedFields();
  FAppendixes.UpdateNextAppendixFields();
}

void OXNFormReportData::ReCalc() {
  for (int i = 0; i < FAppendixes.AppendixCount(); ++i)
    if (OXNFormReportData* a = FAppendixes.GetAppendix(i)) a->ReCalc();
  Calculate();
}

void OXNFormReportData::AppendixChanged() {
  if (FCalculating || FLoading) return;
  TFlagScope changed(FAppendixChanged, true);
  Calculate();
}

// ---- the field-changed step ----

void OXNFormReportData::FieldChanged(OXNFormField& field) {
  if (OnFieldChanged) OnFieldChanged(*this, field);
  if (FCalculating || FLoading || FDefinition.LoadingDefinition()) return;
  if (field.Stored) Modified = true;
  FScripts.RunFieldChangedScript(field);
  Calculate();
  DoFieldChanged(field);
  FFields.UpdateLinkedFields(field);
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

}  // namespace kv
