// The filled form's script entry points: compiling the definition's script, Calc, FieldChanged, the data
// sources with LoadSourceData, validation, the pre-save and identification-data procedures, the
// description, the look-up class and the look-up result, and the messages their errors show. Members of
// the filled form's part TFormReportScripts (filled/FormReportScripts.h), kept in the scripts sub-layer,
// which sits above the filled form and the catalogue, because they drive the form's programs and fill
// transfer orders.
#include <cmath>

#include "catalogue/Przelew.h"
#include "core/FlagScope.h"
#include "engine/Node.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "filled/FormReportScripts.h"
#include "scripts/FormScripts.h"

namespace kv {

// The texts one entry point shows for an error of the script itself and for any other error.
struct TFormScriptMessages {
  // Text and caption shown for any error other than an EScriptError; script errors always get the
  // fixed texts in RunScript.
  const char* OtherText;     // "Wystąpił błąd podczas ..."
  const char* OtherCaption;
  bool WithReportID;         // "<text> <ReportID> : <message>" rather than "<text>: <message>"
};

namespace {

using TMessages = TFormScriptMessages;

// Compile and Calc share these texts and put the ReportID into the message; FieldChanged below has
// the same texts without it.
constexpr TMessages kCalcMessages{"Wystąpił błąd podczas przeliczania formularza", "Błąd podczas przeliczania", true};
constexpr TMessages kFieldChangedMessages{"Wystąpił błąd podczas przeliczania formularza", "Błąd podczas przeliczania",
                                          false};
// Used by LoadSourceData, whose whole field loop and script run inside one RunScript call.
constexpr TMessages kSourceMessages{"Wystąpił błąd podczas tworzenia formularza", "Błąd podczas przeliczania", false};
constexpr TMessages kValidateMessages{"Wystąpił błąd podczas sprawdzania formularza", "Błąd podczas przeliczania",
                                      false};
// Shared by BeforeSave and both identification-data procedures.
constexpr TMessages kProcedureMessages{"Wystąpił błąd podczas wykonywania programu formularza",
                                       "Błąd wykonywania formularza", true};

}  // namespace

// Keeps a reference to the filled form, so the form must outlive this object; no programs exist
// until Compile runs.
TFormReportScripts::TFormReportScripts(OXNFormReportData& form) : FForm(form) {}

TFormReportScripts::~TFormReportScripts() = default;

// Runs call and turns a thrown EScriptError or Exception into one FormError on the form's
// notifier. With no notifier the error is dropped, and exceptions of other types pass on to the
// caller. With WithReportID the message reads "<text> <ReportID> : <message>", otherwise "<text>:
// <message>".
void TFormReportScripts::RunScript(const TFormScriptMessages& m, const std::function<void()>& call) {
  auto show = [&](const char* text, const char* caption, const std::string& message) {
    if (IFormNotifier* n = FForm.Notifier())
      n->FormError(std::string(text) + (m.WithReportID ? " " + FForm.ReportID() + " : " : ": ") + message, caption);
  };
  try {
    call();
  } catch (const EScriptError& e) {
    show("Wystąpił błąd w programie formularza", "Błąd w programie formularza", e.Message());
  } catch (const Exception& e) {
    show(m.OtherText, m.OtherCaption, e.Message());
  }
}

void TFormReportScripts::Compile() {
  // Reset first, so empty code or a failed compile leaves no programs and every entry point below
  // returns at once.
  FPrograms.reset();
  const std::string& code = FForm.Definition().Code;
  if (code.empty()) return;
  // If the TFormScripts constructor throws, FPrograms stays null, since make_unique throws before
  // the assignment is made.
  RunScript(kCalcMessages, [&] { FPrograms = std::make_unique<TFormScripts>(FForm, code); });
}

void TFormReportScripts::RunCalcScript() {
  if (!FPrograms || !FPrograms->Has("Calc")) return;
  RunScript(kCalcMessages, [&] { FPrograms->Report().Call("Calc"); });
}

void TFormReportScripts::RunFieldChangedScript(OXNFormField& field) {
  if (!FPrograms || !FPrograms->Has("FieldChanged")) return;
  // FCalculating is held true for this scope, while the handler runs.
  TFlagScope calculating(FForm.FCalculating, true);
  std::string base;
  // The index starts at -1 and is passed as it is unless SplitFieldName sets it; the script gets
  // the base name, the field's value and the index.
  int index = -1;
  TFormReportFields::SplitFieldName(field.Name, base, index);
  RunScript(kFieldChangedMessages, [&] {
    FPrograms->Report().Call("FieldChanged",
                             {TScriptVariant(Variant(base)), TScriptVariant(FForm.Fields().GetAsVariant(field)),
                              TScriptVariant(Variant(static_cast<int32_t>(index)))});
  });
}

void TFormReportScripts::LoadSourceData() {
  {
    TFlagScope calculating(FForm.FCalculating, true);
    // FCalculating is true throughout. One RunScript wraps the whole loop, so the first failing
    // field ends the loading of the rest and also skips the LoadSourceData script.
    RunScript(kSourceMessages, [&] {
      OXNFormDefinition& d = FForm.Definition();
      for (int p = 0; p < d.PageCount(); ++p) {
        OXNFormDef& page = d.GetPage(p);
        for (int i = 0; i < page.FieldCount(); ++i) {
          OXNFormField& f = page.GetField(i);
          if (f.DBSourceProp.empty()) continue;
          Variant value;
          if (!f.DBSourceClass.empty()) {
            auto* object = dynamic_cast<OXNObject*>(FForm.GetContextObject(f.DBSourceClass));
            if (!object)
              throw OXNException("OXNFormReportData.GetContextProp: object \"" + f.DBSourceClass + "\" not found.");
            value = object->GetFieldValue(f.DBSourceProp);
            // A context-object value equal to the field's current value leaves the field
            // untouched.
            if (value == FieldValueAsVariant(f, false)) continue;
          } else {
            std::optional<TScriptVariant> fixed = FormContextValue(FForm, f.DBSourceProp, false);
            // No fixed context value for the property leaves the field as it is.
            if (!fixed) continue;
            value = fixed->AsVariant();
          }
          // Both display strings and the edit value take the loaded value.
          f.DString = f.EDString = VarToStr(value);
          FForm.Fields().SetEditAsVariant(f, value, true);
        }
      }
      if (FPrograms && FPrograms->Has("LoadSourceData")) {
        TFlagScope loadingSource(FLoadingSource, true);
        FPrograms->Report().Call("LoadSourceData");
      }
    });
  }
  // Outside the braces, so Calculate runs only after the scope has ended and FCalculating is no
  // longer held true.
  FForm.Calculate();
}

bool TFormReportScripts::RunValidation() {
  // Errors from earlier runs are cleared, so the result reflects this run only.
  FForm.ClearErrors();
  OXNFormDefinition& d = FForm.Definition();
  for (int p = 0; p < d.PageCount(); ++p) {
    OXNFormDef& page = d.GetPage(p);
    for (int i = 0; i < page.FieldCount(); ++i) {
      const OXNFormField& f = page.GetField(i);
      // Static and read-only fields are never reported, even when invalid.
      if (!f.IsValid && !f.Static && !f.ReadOnly)
        FForm.AddError("Wyrażenie: \"" + f.EDString + "\" jest nieprawidłowe", f.Name, TFormErrorLevel::felCritical);
    }
  }
  if (FPrograms && FPrograms->Has("Validate"))
    RunScript(kValidateMessages,
              [&] { FPrograms->Report().Call("Validate", {TScriptVariant::Object(&FForm, &FormScriptClass())}); });
  // True only when ErrorCount is zero after both the field check and the Validate script have
  // added their errors.
  return FForm.ErrorCount() == 0;
}

bool TFormReportScripts::Validate() {
  bool valid = RunValidation();
  // Only a main form validates its appendices; every appendix is checked even after one fails, so
  // all their errors are collected. Each appendix runs its own RunValidation, not Validate.
  if (!FForm.IsAppendix()) {
    const TFormReportAppendixes& appendixes = FForm.Appendixes();
    for (int i = 0; i < appendixes.AppendixCount(); ++i)
      if (OXNFormReportData* a = appendixes.GetAppendix(i); a && !a->Scripts().RunValidation()) valid = false;
  }
  return valid;
}

void TFormReportScripts::BeforeSave(bool isNewForm, bool asNew) {
  if (!FPrograms || !FPrograms->Has("BeforeSave")) return;
  RunScript(kProcedureMessages, [&] {
    FPrograms->Report().Call("BeforeSave", {TScriptVariant(Variant(isNewForm)), TScriptVariant(Variant(asNew))});
  });
}

void TFormReportScripts::WczytajDaneIndetyfikacyjne() {
  if (!FPrograms || !FPrograms->Has("WczytajDaneIdentyfikacyjne")) return;
  RunScript(kProcedureMessages, [&] { FPrograms->Report().Call("WczytajDaneIdentyfikacyjne"); });
}

void TFormReportScripts::ZapiszDaneIdentyfikacyjne() {
  if (!FPrograms || !FPrograms->Has("ZapiszDaneIdentyfikacyjne")) return;
  RunScript(kProcedureMessages, [&] { FPrograms->Report().Call("ZapiszDaneIdentyfikacyjne"); });
}

std::unique_ptr<TPrzelewPodatkowy> TFormReportScripts::GetPrzelewInfo() {
  // No order at all when the definition offers no payment action; otherwise an order is returned
  // even without a GetPaymentInfo program to fill it.
  if (!FForm.Definition().PrintPaymentActionAvailable()) return nullptr;
  auto order = std::make_unique<TPrzelewPodatkowy>(FForm.DBOwner);
  order->DefinitionsDatabase = FForm.Environment().DefinitionsDatabase;
  // Not wrapped in RunScript: errors of GetPaymentInfo reach the caller, as do those of the two
  // getters below.
  if (FPrograms && FPrograms->Has("GetPaymentInfo"))
    FPrograms->Report().Call("GetPaymentInfo", {TScriptVariant::Object(order.get(), &TransferOrderScriptClass())});
  return order;
}

std::string TFormReportScripts::GetFormDescription() {
  // Empty text when there is no program or no GetDescription function.
  if (!FPrograms || !FPrograms->Has("GetDescription")) return std::string();
  return VarToStr(FPrograms->Report().Call("GetDescription").AsVariant());
}

std::string TFormReportScripts::GetLookUpClassScript() {
  if (!FPrograms || !FPrograms->Has("GetLookUpClass")) return std::string();
  return VarToStr(FPrograms->Report().Call("GetLookUpClass").AsVariant());
}

void TFormReportScripts::LoadLookupString(OXNFormField& field, TNode* node) {
  if (!FPrograms || !node) return;
  // The node is recorded before the function check, so it is kept even when the look-up program
  // has no LoadLookupString.
  FSelectedNode = node;
  if (!FPrograms->LookUp().FunctionExists("LoadLookupString")) return;
  std::string base;
  int index = -1;
  TFormReportFields::SplitFieldName(field.Name, base, index);
  // Goes to the look-up program, not the report program, and is not wrapped in RunScript, so its
  // errors reach the caller.
  FPrograms->LookUp().Call("LoadLookupString", {TScriptVariant(Variant(base)),
                                               TScriptVariant::Object(node, &NodeScriptClass()),
                                               TScriptVariant(Variant(static_cast<int32_t>(index)))});
}

}  // namespace kv
