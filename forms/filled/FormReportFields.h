// TFormReportFields: the field values of one filled form and the logic around them: look-ups by name
// (through an index), by XML name and by drawing object; typed reads and writes of the shown and the edit
// values by field and by name; the mirrors of a field; check groups; the services the form windows ask of
// a field. Owned by its OXNFormReportData and reached through Fields(); used by the scripts' value
// handlers, the builders, the renderer, the lists and the form windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/DateUtils.h"
#include "core/Variant.h"
#include "definitions/FormField.h"

namespace kv {

class OXNFormReportData;

// Fields by name take an index: unless it is -1 its decimal text is appended to the name ("K", 3 is the
// field "K3"); a name no page holds raises OXNException "OXNFormReport.GetField: pole "<name>" nie
// istnieje.". Every setter ends with the form's field-changed step (OXNFormReportData::FieldChanged)
// unless it says otherwise. The fields themselves are the records of the form's definition pages
// (OXNFormReportData::Definition); this part holds no values of its own, only the name index.
// GUI thread only.
class TFormReportFields {
 public:
  // Form: the owner, whose pages hold the fields and whose field-changed step the setters run.
  explicit TFormReportFields(OXNFormReportData& form) : FForm(form) {}
  TFormReportFields(const TFormReportFields&) = delete;
  TFormReportFields& operator=(const TFormReportFields&) = delete;

  // ---- look-ups -------------------------------------------------------------------------------------------
  // Looks a field up over all pages, passing over page copies, through an index of upper-case names that
  // is built on first use and again whenever a page or a field is added or dropped. Missing: nullptr when
  // dontThrow, else OXNException "OXNFormReport.GetField: pole "<name>" nie istnieje.".
  OXNFormField* GetField(std::string_view name, bool dontThrow = true);
  // The same over the XML names (page copies included); "OXNFormReport.GetFieldByXMLName: ...".
  OXNFormField* GetFieldByXMLName(std::string_view xmlName, bool dontThrow = true);
  // The field whose drawing object is obj, over all pages (page copies included); none: OXNException
  // "OXNFormReport.GetField: pole nie istnieje.".
  OXNFormField& GetField(const TGmTextBoxObject* obj);
  bool FieldExists(std::string_view name) { return GetField(name, true) != nullptr; }
  uint8_t GetFieldType(std::string_view name) { return GetField(name, false)->FieldType; }
  std::string GetXMLName(std::string_view name) { return GetField(name, false)->XMLName; }

  // ---- shown values ---------------------------------------------------------------------------------------
  // The shown value member of the field's type (no type check).
  std::string GetString(const OXNFormField& f) const { return f.DString; }
  int32_t GetInteger(const OXNFormField& f) const { return f.DInteger; }
  double GetDouble(const OXNFormField& f) const { return f.DDouble; }
  bool GetBoolean(const OXNFormField& f) const { return f.DBoolean; }
  TDateTime GetDate(const OXNFormField& f) const { return f.DDate; }
  double GetCurrency(const OXNFormField& f) const { return f.DCurrency; }
  std::string GetString(std::string_view name, int index = -1);
  int32_t GetInteger(std::string_view name, int index = -1);
  double GetDouble(std::string_view name, int index = -1);
  bool GetBoolean(std::string_view name, int index = -1);
  TDateTime GetDate(std::string_view name, int index = -1);
  double GetCurrency(std::string_view name, int index = -1);
  // The shown value member only (not its text, not the edit value), then the field-changed step
  // (SetString: only for a String field).
  void SetString(OXNFormField& f, std::string_view value);
  void SetInteger(OXNFormField& f, int32_t value);
  void SetDouble(OXNFormField& f, double value);
  void SetBoolean(OXNFormField& f, bool value);
  void SetDate(OXNFormField& f, TDateTime value);
  void SetCurrency(OXNFormField& f, double value);
  void SetString(std::string_view name, std::string_view value, int index = -1);
  void SetInteger(std::string_view name, int32_t value, int index = -1);
  void SetDouble(std::string_view name, double value, int index = -1);
  void SetBoolean(std::string_view name, bool value, int index = -1);
  void SetDate(std::string_view name, TDateTime value, int index = -1);
  void SetCurrency(std::string_view name, double value, int index = -1);
  // Shown and edit value with both texts (the program's formats; SetBooleans leaves the texts), then the
  // field-changed step (SetStrings: only for a String field).
  void SetStrings(std::string_view name, std::string_view value, int index = -1);
  void SetIntegers(std::string_view name, int32_t value, int index = -1);
  void SetDoubles(std::string_view name, double value, int index = -1);
  void SetBooleans(std::string_view name, bool value, int index = -1);
  void SetDates(std::string_view name, TDateTime value, int index = -1);
  void SetCurrencies(std::string_view name, double value, int index = -1);
  // The page's conversions by the field's type (setters end with the field-changed step).
  Variant GetAsVariant(OXNFormField& f);
  Variant GetAsVariant(std::string_view name, int index = -1);
  void SetAsVariant(OXNFormField& f, const Variant& value);
  void SetAsVariant(std::string_view name, const Variant& value, int index = -1);
  std::string GetAsString(OXNFormField& f);
  std::string GetAsString(std::string_view name);
  void SetAsString(OXNFormField& f, std::string_view value);
  void SetAsString(std::string_view name, std::string_view value);

  // ---- edit values ----------------------------------------------------------------------------------------
  // Getters by field; setters store the edit value (and the shown value with setViewVal), then the
  // field-changed step (SetEditString: only for a String field; by name the page's SetEditString, which
  // never writes the shown text).
  std::string GetEditString(const OXNFormField& f) const { return f.EDString; }
  int32_t GetEditInteger(const OXNFormField& f) const { return f.EDInteger; }
  double GetEditDouble(const OXNFormField& f) const { return f.EDDouble; }
  bool GetEditBoolean(const OXNFormField& f) const { return f.EDBoolean; }
  TDateTime GetEditDate(const OXNFormField& f) const { return f.EDDate; }
  double GetEditCurrency(const OXNFormField& f) const { return f.EDCurrency; }
  void SetEditString(OXNFormField& f, std::string_view value, bool setViewVal);
  void SetEditString(std::string_view name, std::string_view value, bool setViewVal);
  void SetEditInteger(OXNFormField& f, int32_t value, bool setViewVal);
  void SetEditDouble(OXNFormField& f, double value, bool setViewVal);
  void SetEditBoolean(OXNFormField& f, bool value, bool setViewVal);
  void SetEditDate(OXNFormField& f, TDateTime value, bool setViewVal);
  void SetEditCurrency(OXNFormField& f, double value, bool setViewVal);
  std::string GetEditAsString(OXNFormField& f);
  std::string GetEditAsString(std::string_view name);
  Variant GetEditAsVariant(OXNFormField& f);
  Variant GetEditAsVariant(std::string_view name);
  void SetEditAsString(OXNFormField& f, std::string_view value, bool setViewVal);
  void SetEditAsString(std::string_view name, std::string_view value, bool setViewVal);
  void SetEditAsVariant(OXNFormField& f, const Variant& value, bool setViewVal);
  void SetEditAsVariant(std::string_view name, const Variant& value, bool setViewVal);

  // Resets the values of every page, each change reported (OXNFormDef::ClearData).
  void ClearData();
  // Copies the shown value of field into its mirrors (linked and page-copy fields), each reported. Mirrors
  // of mirrors follow, as deep as the form has pages.
  void UpdateLinkedFields(const OXNFormField& field);

  // ---- check groups of Boolean fields (visited page by page, field by field; the field itself skipped) ----
  // What a click or a script's assignment runs after a box changed: UnCheckOtherInGroup when it is now
  // checked, SynchronizeLinkedChecks with its state, CheckOneInGroup when it is now unchecked.
  void ApplyCheckRules(OXNFormField& field);
  // The other checked boxes of the field's group are unchecked, each followed by its linked boxes.
  void UnCheckOtherInGroup(OXNFormField& field);
  // The other boxes of the field's link group take the state (not chained further).
  void SynchronizeLinkedChecks(OXNFormField& field, bool checked);
  // A group that must keep one box checked (ForceCheckInGroup) checks its first unchecked box that is
  // checked by default, else its first unchecked box.
  void CheckOneInGroup(OXNFormField& field);

  // ---- services around fields -----------------------------------------------------------------------------
  // The name without its trailing decimal digits and the number they form (-1 when none).
  static void SplitFieldName(std::string_view name, std::string& baseName, int& index);
  // The larger of the field's Precision and the decimals typed in its edit text, when that is a number.
  int GetMinFloatPrecision(std::string_view name);
  // The fields of the master's page whose MasterField names the master (none unless it has slaves).
  std::vector<OXNFormField*> GetSlaveFields(const OXNFormField& master);
  // The field's look-up window class: its own, else the script's GetLookUpClass; whether it shows a button.
  std::string GetLookupFormClassName(const OXNFormField& field);
  bool FieldHasButton(const OXNFormField& field);
  // The period of the form from its fields' ContextDate roles; 0 without a year.
  TDateTime GetContextDate();

 private:
  OXNFormReportData& FForm;
  // GetField's answers by upper-case name, rebuilt when the pages or their fields are added or dropped
  // (FFieldIndexVersion: the definition's structure version it was built for).
  std::unordered_map<std::string, OXNFormField*> FFieldIndex;
  uint64_t FFieldIndexVersion = 0;
  int FLinkDepth = 0;  // nesting of mirror updates (UpdateLinkedFields)
};

}  // namespace kv
