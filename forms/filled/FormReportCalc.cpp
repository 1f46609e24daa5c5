// The filled form's calculation: the script's Calc and the values that flow from a main form into its
// appendices and from one appendix into the next.
#include "filled/FormReportData.h"

namespace kv {

namespace {

// Sets a flag for a scope and gives it its earlier value back on every way out.
struct TFlagScope {
  bool& Flag;
  bool Was;
  TFlagScope(bool& flag, bool value) : Flag(flag), Was(flag) { Flag = value; }
  ~TFlagScope() { Flag = Was; }
};

bool SameValue(const OXNFormField& a, const OXNFormField& b) {
  return FieldValueAsVariant(a, false) == FieldValueAsVariant(b, false);
}

}  // namespace

void OXNFormReportData::Calculate() {
  if (FCalculating) return;
  {
    TFlagScope calculating(FCalculating, true);
    RunCalcScript();  // shows its own errors: the propagation below runs all the same
  }
  UpdateOwnedFields();
  UpdateNextAppendixFields();
}

void OXNFormReportData::ReCalc() {
  for (TAppendixEntry& e : FAppendixes)
    if (e.Form) e.Form->ReCalc();
  Calculate();
}

void OXNFormReportData::AppendixChanged() {
  if (FCalculating || FLoading) return;
  TFlagScope changed(FAppendixChanged, true);
  Calculate();
}

void OXNFormReportData::UpdateOwnedFields() {
  if (FOwnerForm || FAppendixChanged) return;
  for (TAppendixEntry& e : FAppendixes) {
    OXNFormReportData* a = e.Form.get();
    if (!a) continue;
    bool recalc = false;
    {
      TFlagScope loading(a->FLoading, true);
      for (int p = 0; p < a->PageCount(); ++p) {
        OXNFormDef& page = a->GetPage(p);
        for (int i = 0; i < page.FieldCount(); ++i) {
          OXNFormField& f = page.GetField(i);
          if (f.OwnedSource.empty()) {
            if (f.ForceOwnedCalc) recalc = true;
            continue;
          }
          const OXNFormField* source = GetField(f.OwnedSource, true);
          if (!source || SameValue(f, *source)) continue;
          // A field that forces the calculation has its field-changed step run; the others copy silently.
          TFlagScope stepRuns(a->FLoading, !f.ForceOwnedCalc);
          page.SetAsVariant(f, FieldValueAsVariant(*source, false));
        }
      }
    }
    if (recalc) a->Calculate();
  }
}

void OXNFormReportData::UpdateNextAppendixFields() {
  OXNFormReportData* target = nullptr;
  if (!FOwnerForm) {
    for (TAppendixEntry& e : FAppendixes)
      if ((target = e.Form.get())) break;
  } else {
    // The next appendix of this one's ReportID in its owner's list, whatever kinds stand between them:
    // the values belong to the next page of the same attachment.
    bool after = false;
    for (TAppendixEntry& e : FOwnerForm->FAppendixes) {
      if (e.Form.get() == this) {
        after = true;
      } else if (after && e.ReportID == ReportID() && e.Form) {
        target = e.Form.get();
        break;
      }
    }
  }
  if (!target) return;
  bool changed = false;
  {
    TFlagScope loading(target->FLoading, true);
    for (int p = 0; p < target->PageCount(); ++p) {
      OXNFormDef& page = target->GetPage(p);
      for (int i = 0; i < page.FieldCount(); ++i) {
        OXNFormField& f = page.GetField(i);
        if (f.PrevAppendixSource.empty()) continue;
        const OXNFormField* source = GetField(f.PrevAppendixSource, true);
        if (!source || SameValue(f, *source)) continue;
        page.SetAsVariant(f, FieldValueAsVariant(*source, false));
        changed = true;
      }
    }
  }
  if (changed) target->Calculate();
}

}  // namespace kv
