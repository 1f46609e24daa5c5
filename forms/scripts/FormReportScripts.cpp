// The filled form's script entry points: compiling the definition's script, Calc, FieldChanged, the data
// sources with LoadSourceData, validation, the pre-save and identification-data procedures, the
// description, the look-up class and the look-up result, and the messages their errors show. Members of
// OXNFormReportData (filled/FormReportData.h) kept in the scripts sub-layer, which sits above the filled
// form and the catalogue, because they drive the form's programs and fill transfer orders.
#include <cmath>

#include "catalogue/Przelew.h"
#include "engine/Node.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "scripts/FormScripts.h"

namespace kv {

// The texts one entry point shows for an error of the script itself and for any other error.
struct TFormScriptMessages {
  const char* OtherText;     // "Wystąpił błąd podczas ..."
  const char* OtherCaption;
  bool WithReportID;         // "<text> <ReportID> : <message>" rather than "<text>: <message>"
};

namespace {

using TMessages = TFormScriptMessages;

constexpr TMessages kCalcMessages{"Wystąpił błąd podczas przeliczania formularza", "Błąd podczas przeliczania", true};
constexpr TMessages kFieldChangedMessages{"Wystąpił błąd podczas przeliczania formularza", "Błąd podczas przeliczania",
                                          false};
constexpr TMessages kSourceMessages{"Wystąpił błąd podczas tworzenia formularza", "Błąd podczas przeliczania", false};
constexpr TMessages kValidateMessages{"Wystąpił błąd podczas sprawdzania formularza", "Błąd podczas przeliczania",
                                      false};
constexpr TMessages kProcedureMessages{"Wystąpił błąd podczas wykonywania programu formularza",
                                       "Błąd wykonywania formularza", true};

// Sets a flag for a scope and gives it its earlier value back on every way out.
struct TFlagScope {
  bool& Flag;
  bool Was;
  TFlagScope(bool& flag, bool value) : Flag(flag), Was(flag) { Flag = value; }
  ~TFlagScope() { Flag = Was; }
};

}  // namespace

void OXNFormReportData::RunScript(const TFormScriptMessages& m, const std::function<void()>& call) {
  auto show = [&](const char* text, const char* caption, const std::string& message) {
    if (IFormNotifier* n = Notifier())
      n->FormError(std::string(text) + (m.WithReportID ? " " + ReportID() + " : " : ": ") + message, caption);
  };
  try {
    call();
  } catch (const EScriptError& e) {
    show("Wystąpił błąd w programie formularza", "Błąd w programie formularza", e.Message());
  } catch (const Exception& e) {
    show(m.OtherText, m.OtherCaption, e.Message());
  }
}

void OXNFormReportData::DefinitionLoaded() {
  FScripts.reset();
  if (Code.empty()) return;
  RunScript(kCalcMessages, [&] { FScripts.reset(new TFormScripts(*this, Code)); });
}

void OXNFormReportData::RunCalcScript() {
  if (!FScripts || !FScripts->Has("Calc")) return;
  RunScript(kCalcMessages, [&] { FScripts->Report().Call("Calc"); });
}

void OXNFormReportData::RunFieldChangedScript(OXNFormField& field) {
  if (!FScripts || !FScripts->Has("FieldChanged")) return;
  TFlagScope calculating(FCalculating, true);
  std::string base;
  int index = -1;
  SplitFieldName(field.Name, base, index);
  RunScript(kFieldChangedMessages, [&] {
    FScripts->Report().Call("FieldChanged", {TScriptVariant(Variant(base)), TScriptVariant(GetAsVariant(field)),
                                             TScriptVariant(Variant(static_cast<int32_t>(index)))});
  });
}

void OXNFormReportData::LoadSourceData() {
  {
    TFlagScope calculating(FCalculating, true);
    RunScript(kSourceMessages, [&] {
      for (int p = 0; p < PageCount(); ++p) {
        OXNFormDef& page = GetPage(p);
        for (int i = 0; i < page.FieldCount(); ++i) {
          OXNFormField& f = page.GetField(i);
          if (f.DBSourceProp.empty()) continue;
          Variant value;
          if (!f.DBSourceClass.empty()) {
            auto* object = dynamic_cast<OXNObject*>(GetContextObject(f.DBSourceClass));
            if (!object)
              throw OXNException("OXNFormReportData.GetContextProp: object \"" + f.DBSourceClass + "\" not found.");
            value = object->GetFieldValue(f.DBSourceProp);
            if (value == FieldValueAsVariant(f, false)) continue;
          } else {
            std::optional<TScriptVariant> fixed = FormContextValue(*this, f.DBSourceProp, false);
            if (!fixed) continue;
            value = fixed->AsVariant();
          }
          f.DString = f.EDString = VarToStr(value);
          SetEditAsVariant(f, value, true);
        }
      }
      if (FScripts && FScripts->Has("LoadSourceData")) {
        TFlagScope loadingSource(FLoadingSource, true);
        FScripts->Report().Call("LoadSourceData");
      }
    });
  }
  Calculate();
}

bool OXNFormReportData::RunValidation() {
  ClearErrors();
  for (int p = 0; p < PageCount(); ++p) {
    OXNFormDef& page = GetPage(p);
    for (int i = 0; i < page.FieldCount(); ++i) {
      const OXNFormField& f = page.GetField(i);
      if (!f.IsValid && !f.Static && !f.ReadOnly)
        AddError("Wyrażenie: \"" + f.EDString + "\" jest nieprawidłowe", f.Name, TFormErrorLevel::felCritical);
    }
  }
  if (FScripts && FScripts->Has("Validate"))
    RunScript(kValidateMessages,
              [&] { FScripts->Report().Call("Validate", {TScriptVariant::Object(this, &FormScriptClass())}); });
  return ErrorCount() == 0;
}

bool OXNFormReportData::Validate() {
  bool valid = RunValidation();
  if (!FOwnerForm)
    for (TAppendixEntry& e : FAppendixes)
      if (e.Form && !e.Form->RunValidation()) valid = false;
  return valid;
}

void OXNFormReportData::BeforeSave(bool isNewForm, bool asNew) {
  if (!FScripts || !FScripts->Has("BeforeSave")) return;
  RunScript(kProcedureMessages, [&] {
    FScripts->Report().Call("BeforeSave", {TScriptVariant(Variant(isNewForm)), TScriptVariant(Variant(asNew))});
  });
}

void OXNFormReportData::WczytajDaneIndetyfikacyjne() {
  if (!FScripts || !FScripts->Has("WczytajDaneIdentyfikacyjne")) return;
  RunScript(kProcedureMessages, [&] { FScripts->Report().Call("WczytajDaneIdentyfikacyjne"); });
}

void OXNFormReportData::ZapiszDaneIdentyfikacyjne() {
  if (!FScripts || !FScripts->Has("ZapiszDaneIdentyfikacyjne")) return;
  RunScript(kProcedureMessages, [&] { FScripts->Report().Call("ZapiszDaneIdentyfikacyjne"); });
}

std::unique_ptr<TPrzelewPodatkowy> OXNFormReportData::GetPrzelewInfo() {
  if (!PrintPaymentActionAvailable()) return nullptr;
  auto order = std::make_unique<TPrzelewPodatkowy>(DBOwner);
  order->DefinitionsDatabase = Environment().DefinitionsDatabase;
  if (FScripts && FScripts->Has("GetPaymentInfo"))
    FScripts->Report().Call("GetPaymentInfo", {TScriptVariant::Object(order.get(), &TransferOrderScriptClass())});
  return order;
}

std::string OXNFormReportData::GetFormDescription() {
  if (!FScripts || !FScripts->Has("GetDescription")) return std::string();
  return VarToStr(FScripts->Report().Call("GetDescription").AsVariant());
}

std::string OXNFormReportData::GetLookUpClassScript() {
  if (!FScripts || !FScripts->Has("GetLookUpClass")) return std::string();
  return VarToStr(FScripts->Report().Call("GetLookUpClass").AsVariant());
}

void OXNFormReportData::LoadLookupString(OXNFormField& field, TNode* node) {
  if (!FScripts || !node) return;
  FSelectedNode = node;
  if (!FScripts->LookUp().FunctionExists("LoadLookupString")) return;
  std::string base;
  int index = -1;
  SplitFieldName(field.Name, base, index);
  FScripts->LookUp().Call("LoadLookupString", {TScriptVariant(Variant(base)),
                                               TScriptVariant::Object(node, &NodeScriptClass()),
                                               TScriptVariant(Variant(static_cast<int32_t>(index)))});
}

// ---- stored values as variants ----

Variant OXNFormReportData::GetStoredValueAsVariant(std::string_view name) {
  const OXNStoredValue& v = AddStoredValue(name);
  if (v.FieldType == kFieldTypeNone) throw OXNException("OXNFormReportData.SetStoredValue: zmienna nie zainicjowana.");
  return StoredValueAsVariant(v);
}

void OXNFormReportData::SetStoredValueAsVariant(std::string_view name, const Variant& value) {
  if (!SetStoredValueFromVariant(AddStoredValue(name), value))
    throw OXNException("OXNFormReportData.SetDataAsVariant: błąd konwersji.");
  StoredFieldChanged();
}

}  // namespace kv
