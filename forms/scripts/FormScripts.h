// TFormScripts: the compiled script of one filled form and the names the script reaches through the form.
// The form (filled/FormReportData.h) owns one when its definition has a script that compiles: two programs
// of the same source (the second serves the look-up result alone), both running in the interpreter's
// sandbox with the limits of the form's environment. Names a program cannot resolve itself come here:
// context objects, the fixed context values (case as written: "TaxMonth", "Report", ...), stored values
// ("INT_", "STR_", "DBL_", "BOL_", "CUR_", "DAT_"), global values ("GINT_" ... "GDAT_"), edit values ("E_"),
// shown values ("V_" for writing) and field values. `K[3]` arrives as the name "K3".
// The host unit "OXNReports" the programs compile against is FormScriptHost.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "core/DateUtils.h"
#include "core/Variant.h"
#include "script/Script.h"
#include "scripts/FormScriptHost.h"

namespace kv {

class OXNFormReportData;
struct OXNFormField;

// The tax period of a day: the month before, unless the day of the month is 26 or later (then the month
// itself); the year is the tax month's.
struct TTaxPeriod {
  int Year = 0;
  int Month = 0;
};
TTaxPeriod TaxPeriodOf(TDateTime today);

// The fixed context value of that name (exact case) for the form, today being Clock's today; nullopt for
// any other name. Report and SelNode are objects and answer only withObjects.
std::optional<TScriptVariant> FormContextValue(OXNFormReportData& form, std::string_view name, bool withObjects);

// The text a script's assignment gives a Double or Currency field: the number as FloatToStr writes it.
// REQUIRES: value is rounded to precision decimals when precision is 0 to 4 (the field's rounding), which
// lets the text be made without FloatToStr's general search.
std::string ScriptNumberText(double value, int precision);

class TFormScripts {
 public:
  // Compiles the code into both programs; a compile error raises EScriptError (the form reports it).
  TFormScripts(OXNFormReportData& form, std::string_view code);
  TFormScripts(const TFormScripts&) = delete;
  TFormScripts& operator=(const TFormScripts&) = delete;

  TScriptProgram& Report() { return FReport; }
  TScriptProgram& LookUp() { return FLookUp; }
  bool Has(std::string_view function) const { return FReport.FunctionExists(function); }

 private:
  // What a place of the source that names something without an index resolved to, kept in the place's
  // slot (TScriptName::Site) while the form's pages and context objects stay as they were.
  struct TSite {
    enum class TKind : uint8_t { Stored, Global, EditField, ShownField, Field } Kind = TKind::Field;
    uint64_t Structure = 0, Context = 0;
    OXNFormField* Field = nullptr;
  };
  TSite* Cached(const TScriptName& name) const;
  void Keep(TScriptName& name, TSite::TKind kind, OXNFormField* field);

  bool GetValue(TScriptName& name, TScriptVariant& value);
  bool SetValue(TScriptName& name, const TScriptVariant& value);
  void SetFieldValue(OXNFormField& field, const Variant& value, bool editOnly, bool shownOnly);

  OXNFormReportData& FForm;
  std::vector<std::unique_ptr<TSite>> FSites;  // declared before the programs that point to them
  TScriptProgram FReport;
  TScriptProgram FLookUp;
};

}  // namespace kv
