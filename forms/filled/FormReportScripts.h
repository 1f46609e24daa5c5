// TFormReportScripts: the running of a filled form's script - its two compiled programs (TFormScripts,
// scripts/FormScripts.h) and the entry points the form and its windows call: Calc and FieldChanged during
// the calculation, the data sources with LoadSourceData, validation, the pre-save and identification-data
// procedures, the payment order, the description and the look-up class and result. Owned by its
// OXNFormReportData and reached through Scripts(); used by the form, the form windows and the lists. Its
// members are defined in the scripts sub-layer (scripts/FormReportScripts.cpp), above the filled form.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kv {

class OXNFormReportData;
class TFormScripts;
class TNode;
class TPrzelewPodatkowy;
struct OXNFormField;
struct TFormScriptMessages;

// The script is compiled when the form's definition has been read; a script that does not compile is
// reported and the form works without computation. Entry points that say so catch every error of the
// script and show it through the form's notifier (IFormNotifier), and the operation goes on; the others
// let their errors reach the caller. GUI thread only.
class TFormReportScripts {
 public:
  // Form: the owner, whose fields, context and notifier the script reaches.
  explicit TFormReportScripts(OXNFormReportData& form);
  ~TFormReportScripts();
  TFormReportScripts(const TFormReportScripts&) = delete;
  TFormReportScripts& operator=(const TFormReportScripts&) = delete;

  bool HasScripts() const { return FPrograms != nullptr; }
  // The compiled programs; nullptr without a script (or one that did not compile).
  TFormScripts* Programs() const { return FPrograms.get(); }
  // Compiles the definition's script in place of the earlier one (none when the definition has no code);
  // compile errors are shown.
  void Compile();

  // The script's Calc (errors shown); the form's Calculate brackets it with Calculating.
  void RunCalcScript();
  // The script's FieldChanged for the field (base name, shown value, index), with Calculating set; errors
  // shown.
  void RunFieldChangedScript(OXNFormField& field);
  // Fills the fields from their data sources (context objects' properties, context values), runs the
  // script's LoadSourceData (LoadingSource set), then the form's Calculate; errors shown.
  void LoadSourceData();
  bool LoadingSource() const { return FLoadingSource; }
  // Validates the form (and, a main form, every appendix, each even after a failure): invalid typed-in
  // values, then the script's Validate adds its messages (errors shown). True when none was recorded.
  bool Validate();
  // The same for this form alone.
  bool RunValidation();
  // The definition's pre-save processing (the script's BeforeSave), run before the form is written into
  // its node; errors shown.
  void BeforeSave(bool isNewForm, bool asNew);
  // The script's procedures for the taxpayer's identification data, run on request; errors shown.
  void WczytajDaneIndetyfikacyjne();
  void ZapiszDaneIdentyfikacyjne();
  // The payment order of the form: nullptr unless the script offers GetPaymentInfo; otherwise a new tax
  // transfer order (with the form's database and the environment's definitions database) that the script's
  // GetPaymentInfo (order) filled, owned by the caller. Its errors reach the caller.
  std::unique_ptr<TPrzelewPodatkowy> GetPrzelewInfo();
  // The script's GetDescription (empty without one); its errors reach the caller.
  std::string GetFormDescription();
  // The script's GetLookUpClass (empty without one); its errors reach the caller.
  std::string GetLookUpClassScript();
  // After the user picked a node in a field's look-up window: the look-up program's LoadLookupString
  // (base name, node, index); its errors reach the caller. The node is kept as SelectedNode.
  void LoadLookupString(OXNFormField& field, TNode* node);
  TNode* SelectedNode() const { return FSelectedNode; }

 private:
  // Runs a call of the report program, showing its errors as the entry point's row of messages asks.
  void RunScript(const TFormScriptMessages& messages, const std::function<void()>& call);

  OXNFormReportData& FForm;
  std::unique_ptr<TFormScripts> FPrograms;
  TNode* FSelectedNode = nullptr;
  bool FLoadingSource = false;
};

}  // namespace kv
