// The builder base and the registry of builder classes.
#include "filled/FormBuilder.h"

namespace kv {

// ReadContext runs first, so DoUpdateForm sees what the builder read for this form.
void TFormBuilder::UpdateForm(OXNFormReportData& form, OXNFormActionReason reason, std::string_view changedField) {
  ReadContext(form);
  DoUpdateForm(form, reason, changedField);
}

void TFormBuilder::ClearForm(OXNFormReportData& form, int reason) {
  ReadContext(form);
  DoClearForm(form, reason);
}

void TFormBuilder::Action(OXNFormReportData& form, std::string_view actionName, std::span<const Variant> args,
                          uint8_t flag) {
  ReadContext(form);
  // The arguments are copied into a vector that lives for the call, whatever the span refers to.
  const std::vector<Variant> copy(args.begin(), args.end());
  DoAction(form, actionName, copy, flag);
}

void TFormBuilders::Add(std::string className, std::function<std::unique_ptr<TFormBuilder>(TBaseDBTree*)> create) {
  // Duplicate names are not rejected; Get returns the first one added.
  FClasses.push_back({std::move(className), std::move(create)});
}

const TFormBuilderClass* TFormBuilders::Get(std::string_view className) const {
  for (const TFormBuilderClass& c : FClasses)
    if (c.ClassName == className) return &c;
  return nullptr;
}

std::string TFormBuilders::BuilderClassName(std::string_view reportID) {
  // For example, the ReportID "PIT37" gives "TPIT37_Builder".
  return "T" + std::string(reportID) + "_Builder";
}

TFormBuilders& FormBuilders() {
  // A function-local static, made on the first call.
  static TFormBuilders registry;
  return registry;
}

}  // namespace kv
