// OXNFormReportData: one filled form in memory: an instance of a definition (OXNFormDefinition) with its
// field values, stored values, appendices (filled forms of other definitions nested in it), its filing and
// payment state, and the "OXR6" stream that saves and loads them (older versions "OXRD" to "OXR5" are read
// too; the byte layout is in docs/formats/filled-form.md). It runs the field logic (FormReportFields.cpp),
// its definition's script (scripts/FormReportScripts.cpp, scripts/FormScripts.h) and lives in a form node of the
// database (FormReportNode.cpp). Forms are made by the catalogue (IFormCatalogue; tests use fakes).
//
// Lifecycle: made for a catalogue -> definition read (script compiled) -> CreateNewReport (new form) or
// LoadReport from a stream, file or node -> edited (every change runs the field-changed step, which
// recalculates) -> SaveReport to a stream or into its node -> destroyed (the node's lock given back).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/DateUtils.h"
#include "core/Exceptions.h"
#include "core/Object.h"
#include "core/Streams.h"
#include "core/Variant.h"
#include "definitions/FormDefinition.h"
#include "filled/FormBuilder.h"
#include "filled/FormEnvironment.h"
#include "nodesets/NodeSetObservers.h"
#include "core/Registration.h"

namespace kv {

class OXNFormReportData;
struct OXNFormReportInfo;
class OXNClass;
class OXNFormNode;
class TBaseDBTree;
class TNode;
class TNodeSet;
class TFormScripts;
class TPrzelewPodatkowy;
struct TFormScriptMessages;

// Frees a filled form's compiled script. Defined beside the script (scripts/FormScripts.cpp), so the filled
// form, a lower sub-layer of the forms library than its scripts, needs no more than the script's name.
struct TFormScriptsDeleter {
  void operator()(TFormScripts* scripts) const;
};

// The magics of the filled-form stream (docs/formats/filled-form.md) and the versions they stand for;
// only the last is written.
struct TFormStreamMagic {
  char Bytes[4];
  int Version;
};
inline constexpr TFormStreamMagic kFormStreamMagics[] = {{{'O', 'X', 'R', 'D'}, 1}, {{'O', 'X', 'E', 'D'}, 2},
                                                         {{'O', 'X', 'R', '3'}, 3}, {{'O', 'X', 'R', '4'}, 4},
                                                         {{'O', 'X', 'R', '5'}, 5}, {{'O', 'X', 'R', '6'}, 6}};
inline constexpr int kFormStreamVersion = 6;

// A stream that is not a filled form, and a filled form of another definition.
class TInvalidFormFile : public Exception {
 public:
  using Exception::Exception;
};
class TInvalidFormData : public Exception {
 public:
  using Exception::Exception;
};
// No definition of a ReportID is installed (the catalogue, and a form asked for an appendix of it).
class TUnknownForm : public Exception {
 public:
  using Exception::Exception;
};
// "<operation>: nieznany typ formularza - program nie może odszukać pliku definicji formularza: "<ReportID>"."
std::string UnknownFormText(const char* operation, std::string_view reportID);

inline constexpr const char* kInvalidFormFileText = "Nieprawidłowy nagłówek pliku.";
inline constexpr const char* kInvalidFormDataText = "Nieprawidłowy typ formularza.";
inline constexpr const char* kUnknownFormText =
    "Program nie może odszukać pliku definicji formularza, jeżeli jest to formularz nieaktualny to można go "
    "doinstalować poprzez menu \"Narzędzia/Sprawdź dostępność aktualizacji\", wybranie go z listy "
    "nieaktualnych formularzy i pobranie z serwera aktualizacyjnego.";

// What a filled form asks of the catalogue that made it (OXNFormReports; tests use fakes): its appendices,
// the global values its scripts share with every other form, and the program around it.
class IFormCatalogue {
 public:
  virtual ~IFormCatalogue() = default;
  // A new appendix of that definition for owner; nullptr when no definition of that ReportID is installed.
  virtual std::unique_ptr<OXNFormReportData> CreateAppendix(std::string_view reportID, std::string_view tag,
                                                            OXNFormReportData& owner) = 0;
  // The global value of that name as a variant, created when missing (OXNFormReports). A catalogue
  // without global values raises OXNException "OXNFormReportData.SetGlobalValue: zmienna nie zainicjowana.".
  virtual Variant GetGlobalValueAsVariant(std::string_view name);
  // Stores a global value; a catalogue without global values ignores it.
  virtual void SetGlobalValueAsVariant(std::string_view name, const Variant& value);
  // The notifier, user and script limits of the forms the catalogue makes (a default environment here).
  virtual const TFormEnvironment& Environment() const;
  // The preset organisation of the 1 % donation (none here).
  virtual TOPPInfo OPPInfo() const { return {}; }
};

enum class TFormErrorLevel : uint8_t { felWarning = 0, felError = 1, felCritical = 2 };

// One validation message.
struct TFormError {
  std::string Desc;
  std::string FieldID;
  TFormErrorLevel ErrorLevel = TFormErrorLevel::felWarning;
  OXNFormReportData* Report = nullptr;
};

// A named value kept with the form outside its fields.
struct OXNStoredValue {
  uint8_t FieldType = 0;
  std::string Name, NameUpper;
  int32_t NameLen = 0;
  std::string DString;
  double DCurrency = 0, DDouble = 0;
  int32_t DInteger = 0;
  bool DBoolean = false;
  TDateTime DDate = 0;
};

// A new value typed by the first four characters of its name upper-cased: a form's stored values by
// "INT_", "STR_", "DBL_", "BOL_", "CUR_", "DAT_", the catalogue's global values (global) by "GINT", "GSTR",
// "GDBL", "GBOL", "GCUR", "GDAT"; any other name gives type 0.
std::unique_ptr<OXNStoredValue> NewStoredValue(std::string_view name, bool global);
// A stored or global value as a variant by its type code: a 32-bit integer, a double for Double,
// Currency and Date, a Boolean or an 8-bit string (empty for type 0).
Variant StoredValueAsVariant(const OXNStoredValue& value);
// Converts the variant to the member the type code names (nothing for type 0); false when it does not
// convert (the value is left as it was).
bool SetStoredValueFromVariant(OXNStoredValue& value, const Variant& v);

// The filled form watches the node it is stored in (IObserver of its node set).
class OXNFormReportData : public OXNFormDefinition, public IObserver {
 public:
  using TFieldChangedNotifyEvent = std::function<void(OXNFormReportData& sender, OXNFormField& field)>;

  // A form of the catalogue that makes its appendices (nullptr: appendices are kept as read, unopened);
  // an appendix names its owner form and its tag. The definition is read into it afterwards
  // (LoadDefinition, LoadDefinitionFile).
  explicit OXNFormReportData(IFormCatalogue* catalogue, OXNFormReportData* ownerForm = nullptr,
                             std::string appendixTag = {});
  // Raises OXNException "Wrong Creator": a form is always made for a catalogue (or explicitly none).
  OXNFormReportData();
  ~OXNFormReportData() override;

  const std::string& ReportID() const { return Header.ReportID; }

  // Looks a field up over all pages, passing over page copies. Missing: nullptr when dontThrow, else
  // OXNException "OXNFormReport.GetField: pole "<name>" nie istnieje.".
  OXNFormField* GetField(std::string_view name, bool dontThrow = true);
  // The same over the XML names (page copies included); "OXNFormReport.GetFieldByXMLName: ...".
  OXNFormField* GetFieldByXMLName(std::string_view xmlName, bool dontThrow = true);
  // The field whose drawing object is obj, over all pages (page copies included); none: OXNException
  // "OXNFormReport.GetField: pole nie istnieje.".
  OXNFormField& GetField(const TGmTextBoxObject* obj);
  bool FieldExists(std::string_view name) { return GetField(name, true) != nullptr; }
  uint8_t GetFieldType(std::string_view name) { return GetField(name, false)->FieldType; }
  std::string GetXMLName(std::string_view name) { return GetField(name, false)->XMLName; }
  // Copies the shown value of field into its mirrors (linked and page-copy fields), each reported.
  void UpdateLinkedFields(const OXNFormField& field);

  // Resets the values of every page, each change reported (OXNFormDef::ClearData).
  void ClearData();

  // ---- field logic (FormReportFields.cpp) -------------------------------------------------------------
  // Fields by name take an index: unless it is -1 its decimal text is appended to the name ("K", 3 is the
  // field "K3"); a name no page holds raises OXNException "OXNFormReport.GetField: pole "<name>" nie
  // istnieje.". Setters that end with the field-changed step say so.
  //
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
  // The edit value: getters by field; setters store it (and the shown value with setViewVal), then the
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

  // The field-changed step, after every change of a field's value: OnFieldChanged; unless the form is
  // loading or calculating: Modified (for a stored field), the script's FieldChanged, the calculation,
  // DoFieldChanged, the mirrors of the field with their own steps, and the owner of an appendix is
  // recalculated.
  void FieldChanged(OXNFormField& field) override;
  // Bulk writers bracket their writes: BeginLoading answers the previous state for the caller to restore;
  // EndLoading (true) calculates the form once.
  bool BeginLoading();
  void EndLoading(bool forceRecalc);
  bool Loading() const { return FLoading; }

  // Check groups of Boolean fields (visited page by page, field by field; the field itself skipped). What a
  // click or a script's assignment runs after a box changed: UnCheckOtherInGroup when it is now checked,
  // SynchronizeLinkedChecks with its state, CheckOneInGroup when it is now unchecked.
  void ApplyCheckRules(OXNFormField& field);
  // The other checked boxes of the field's group are unchecked, each followed by its linked boxes.
  void UnCheckOtherInGroup(OXNFormField& field);
  // The other boxes of the field's link group take the state (not chained further).
  void SynchronizeLinkedChecks(OXNFormField& field, bool checked);
  // A group that must keep one box checked (ForceCheckInGroup) checks its first unchecked box that is
  // checked by default, else its first unchecked box.
  void CheckOneInGroup(OXNFormField& field);

  // The name without its trailing decimal digits and the number they form (-1 when none).
  static void SplitFieldName(std::string_view name, std::string& baseName, int& index);
  // The larger of the field's Precision and the decimals typed in its edit text, when that is a number.
  int GetMinFloatPrecision(std::string_view name);
  // The fields of the master's page whose MasterField names the master (none unless it has slaves).
  std::vector<OXNFormField*> GetSlaveFields(const OXNFormField& master);
  // The field's look-up window class: its own, else the script's GetLookUpClass; whether it shows a button.
  std::string GetLookupFormClassName(const OXNFormField& field);
  bool FieldHasButton(const OXNFormField& field);
  bool ContextObjectExists(std::string_view name) { return GetContextObject(name) != nullptr; }

  // Validation messages of this form.
  void AddError(std::string desc, std::string fieldID, TFormErrorLevel level);
  int ErrorCount() const { return static_cast<int>(FErrors.size()); }
  const TFormError& GetError(int index) const { return FErrors.at(static_cast<size_t>(index)); }
  void ClearErrors() { FErrors.clear(); }

  // Objects the creating code hands to scripts and builders, by name (case-insensitive; the first wins).
  // An appendix asks its owner; adding to one raises "Nie można dodawać kontekstu do załącznika.".
  // Objects added with freeAfterUse are owned and freed with the form; an object refused (its name is
  // taken, or the form is an appendix) stays the caller's.
  void AddContextObject(std::string_view name, TObject* obj, bool freeAfterUse);
  TObject* GetContextObject(std::string_view name);
  void FreeContextObjects();
  // Moves on whenever a context object is added or freed (on an appendix: its owner's).
  uint64_t ContextVersion() const { return FOwnerForm ? FOwnerForm->ContextVersion() : FContextVersion; }

  // The period of the form from its fields' ContextDate roles; 0 without a year.
  TDateTime GetContextDate();
  // Starts a new form: the invoice in zloty at the rate 1 and not paid; the fields filled from their data
  // sources, the script's LoadSourceData and the calculation (LoadSourceData); today's date and period, the
  // description "<symbol> - <year>-<month>", Modified and NewReport set.
  void CreateNewReport();

  // Stored values (an appendix uses its owner's). A new value's type comes from its name's prefix
  // (INT_, STR_, DBL_, BOL_, CUR_, DAT_; any case), 0 for any other.
  OXNStoredValue& AddStoredValue(std::string_view name);  // finds or creates
  OXNStoredValue* GetStoredValue(std::string_view name);
  OXNStoredValue* GetStoredValue(int index);  // nullptr outside 0..StoredValueCount()-1
  int StoredValueCount() const;
  bool StoredValueExists(std::string_view name) { return GetStoredValue(name) != nullptr; }
  bool StoredValueExists(int index) { return GetStoredValue(index) != nullptr; }
  // Takes the value out of the list and frees it; an unknown name or index does nothing.
  void DeleteStoredValue(std::string_view name);
  void DeleteStoredValue(int index);
  void FreeStoredValues();
  // A stored value was changed by a script or builder: Modified, unless the form is loading.
  void StoredFieldChanged();

  // Typed stored values (an appendix uses its owner's): created when missing; a getter reads the member
  // of its type whatever the value's type code (a missing value reads 0, False or empty), a setter writes
  // it and marks the form unless it is loading or calculating.
  std::string GetStoredValueString(std::string_view name) { return AddStoredValue(name).DString; }
  int32_t GetStoredValueInteger(std::string_view name) { return AddStoredValue(name).DInteger; }
  double GetStoredValueDouble(std::string_view name) { return AddStoredValue(name).DDouble; }
  bool GetStoredValueBoolean(std::string_view name) { return AddStoredValue(name).DBoolean; }
  TDateTime GetStoredValueDate(std::string_view name) { return AddStoredValue(name).DDate; }
  double GetStoredValueCurrency(std::string_view name) { return AddStoredValue(name).DCurrency; }
  void SetStoredValueString(std::string_view name, std::string_view value);
  void SetStoredValueInteger(std::string_view name, int32_t value);
  void SetStoredValueDouble(std::string_view name, double value);
  void SetStoredValueBoolean(std::string_view name, bool value);
  void SetStoredValueDate(std::string_view name, TDateTime value);
  void SetStoredValueCurrency(std::string_view name, double value);

  // Appendices, in order. An appendix belongs to its main form, which frees it; appendices do not nest.
  // Takes the appendix in (IsAppendix, its owner and instance category set) and marks the form.
  void AddAppendix(std::unique_ptr<OXNFormReportData> appendix);
  // A new appendix of that definition made by the catalogue, added, started as a new report; this form is
  // calculated and OnAppendixCreated fires. No catalogue or no such definition: TUnknownForm.
  OXNFormReportData& CreateAppendix(std::string_view appendixID, std::string_view appendixTag);
  // OnAppendixDeleted fires, the appendix is freed and the form marked; the appendix before the gap carries
  // its values on to its next one, then this form is calculated. REQUIRES: 0 <= index < AppendixCount().
  void RemoveAppendix(int index);
  // Frees every appendix, last first, without events and without marking the form.
  void ClearAppendixes();
  int AppendixCount() const { return static_cast<int>(FAppendixes.size()); }
  // Appendices of that ReportID and, unless tag is empty, that tag (exact comparisons).
  int AppendixCount(std::string_view reportID, std::string_view tag = {}) const;
  // The allowed appendix kinds whose maximum count is not reached (-1: no limit), in their order.
  std::vector<TAppendixInfo> AllowedNowAppendixes() const;
  // nullptr for an appendix whose definition is missing (its stream part is kept and written back).
  // REQUIRES: 0 <= index < AppendixCount() (std::out_of_range otherwise).
  OXNFormReportData* GetAppendix(int index) { return FAppendixes.at(static_cast<size_t>(index)).Form.get(); }
  // The index-th (from 0) appendix of that ReportID; with a tag, of that ReportID and exactly that tag (an
  // empty tag matches only appendices without one). nullptr when there are fewer.
  OXNFormReportData* GetAppendix(std::string_view reportID, int index);
  OXNFormReportData* GetAppendix(std::string_view reportID, std::string_view tag, int index);
  // The number of appendices of the appendix's ReportID (and, unless tag is empty, that tag) before it;
  // -1 when it is not in the list.
  int GetAppendixIndex(const OXNFormReportData& appendix) const { return GetAppendixIndex(appendix, {}); }
  int GetAppendixIndex(const OXNFormReportData& appendix, std::string_view tag) const;
  const std::string& AppendixReportID(int index) const { return FAppendixes.at(static_cast<size_t>(index)).ReportID; }
  using TAppendixNotifyEvent = std::function<void(OXNFormReportData& sender, OXNFormReportData& appendix)>;
  TAppendixNotifyEvent OnAppendixCreated, OnAppendixDeleted;
  // This form's error count and, for a main form, every appendix's.
  int AllErrorCount() const;

  // ---- builder hooks ------------------------------------------------------------------------------------
  // The builder of the definition (class "T" + ReportID + "_Builder" of the environment's registry), made
  // with the form's database on first use and kept for the form's lifetime; nullptr when none is registered.
  TFormBuilder* FormBuilder();
  // Whether that class is registered (no builder is made).
  bool FormBuilderAvailable() const;
  // The definition's script mentions "UpdateForm" and a builder is registered, or (a main form) an
  // appendix answers True.
  bool UpdateActionAvailable() const;
  // Builder updates run on field changes; an appendix answers its owner's.
  bool AutoUpdateEnabled() const { return FOwnerForm ? FOwnerForm->AutoUpdateEnabled() : FAutoUpdateEnabled; }
  void SetAutoUpdateEnabled(bool value) { FAutoUpdateEnabled = value; }
  // furFieldChanged without AutoUpdateEnabled does nothing; furUserRequest on a main form updates every
  // appendix first; then, when the script mentions "UpdateForm" and a builder is registered, the
  // builder's UpdateForm.
  void UpdateForm(OXNFormActionReason reason, std::string_view changedField);
  // The builder's ClearForm / Action when a builder is registered; nothing otherwise.
  void ClearForm(int reason);
  void Action(std::string_view actionName, int flag, std::span<const Variant> args);

  // The stream. SaveReport writes "OXR6" (zlib level 9 over the whole stream when useCompression);
  // LoadReport reads a plain stream of any version. The category is part of file streams only.
  void SaveReport(TStream& stream, bool saveCategory, bool useCompression);
  void LoadReport(TStream& stream, bool readCategory, bool doNotReCalcReport = false);
  void SaveReportFile(const std::string& fileName, bool doNotResetModified, bool useCompression);
  void LoadReportFile(const std::string& fileName, bool forceModified, bool preventNewReport, bool useCompression);

  bool IsAppendix() const override { return FOwnerForm != nullptr; }
  bool OwnerHasField(std::string_view name) const override;

  // Compare-and-mark properties: a setter stores the value and sets Modified only when it differs (texts
  // exactly, numbers by value); no field-changed step runs. SetReportDescription writes the header's.
  const std::string& Description() const { return FDescription; }
  void SetDescription(std::string_view value) { Mark(FDescription, std::string(value)); }
  uint16_t Year() const { return FYear; }
  void SetYear(uint16_t value) { Mark(FYear, value); }
  uint16_t Month() const { return FMonth; }
  void SetMonth(uint16_t value) { Mark(FMonth, value); }
  int32_t CreatorID() const { return FCreatorID; }
  void SetCreatorID(int32_t value) { Mark(FCreatorID, value); }
  const std::string& ReportDescription() const { return Header.ReportDescription; }
  void SetReportDescription(std::string_view value) { Mark(Header.ReportDescription, std::string(value)); }

  // The filing state (printing, sending, the gateway's status, the official receipt and its items, the
  // authorisation data) and the invoice's currency and payment state: compare-and-mark properties, each
  // a getter Name() and a setter SetName(). The form node keeps copies of them (SaveReport, LoadReport).
#define KV_FORM_STATE_TEXTS(X)                                                                                  \
  X(StatusOpis) X(RefId) X(UPO) X(upo_NazwaPodmiotuPrzyjmujacego) X(upo_NumerReferencyjny) X(upo_SkrotDokumentu) \
  X(upo_SkrotZlozonejStruktury) X(upo_NazwaStrukturyLogicznej) X(upo_DataWplyniecia) X(upo_StempelCzasu)       \
  X(upo_NIP1) X(upo_NIP2) X(upo_PESEL1) X(upo_PESEL2) X(upo_Przyjeto) X(upo_DataWystawienia) X(upo_KodUrzedu)   \
  X(da_NIP) X(da_PESEL) X(da_ImiePierwsze) X(da_Nazwisko) X(FakturaWaluta) X(FakturaZaplataUwagi)
#define KV_FORM_STATE_FLAGS(X) X(Printed) X(Sent) X(UPOReceived) X(FakturaZaplacone)
#define KV_FORM_STATE_NUMBERS(X)                                                                     \
  X(PrintedDateTime) X(SentDateTime) X(UPODate) X(da_Kwota) X(FakturaKursWaluty) X(FakturaZaplaconeKwota) \
  X(FakturaDataKursuWaluty) X(FakturaDataZaplaty)
#define KV_FORM_TEXT(Name)                                \
  const std::string& Name() const { return F##Name; }    \
  void Set##Name(std::string_view value) { Mark(F##Name, std::string(value)); }
#define KV_FORM_FLAG(Name)                    \
  bool Name() const { return F##Name; }       \
  void Set##Name(bool value) { Mark(F##Name, value); }
#define KV_FORM_NUMBER(Name)                  \
  double Name() const { return F##Name; }     \
  void Set##Name(double value) { Mark(F##Name, value); }
  KV_FORM_STATE_TEXTS(KV_FORM_TEXT)
  KV_FORM_STATE_FLAGS(KV_FORM_FLAG)
  KV_FORM_STATE_NUMBERS(KV_FORM_NUMBER)
#undef KV_FORM_TEXT
#undef KV_FORM_FLAG
#undef KV_FORM_NUMBER
  int32_t Status() const { return FStatus; }
  void SetStatus(int32_t value) { Mark(FStatus, value); }
  // The birth date counts by its whole day: another time of the same day changes nothing.
  TDateTime da_DataUrodzenia() const { return Fda_DataUrodzenia; }
  void Setda_DataUrodzenia(TDateTime value);
  // Filed with a qualified certificate; stored without marking the form.
  bool QualifiedSignMode = false;
  // Print page backgrounds in their monochrome copies; switching it on makes every page's copy.
  bool RenderMonochromeImages() const { return FRenderMonochromeImages; }
  void SetRenderMonochromeImages(bool value);
  // Colour mode and resolution of rasterised backgrounds, as the print dialog sets them.
  uint8_t SplashType = 0;
  int32_t DPI = 600;

  // Invoice forms (the stored value "bol_Faktura" is True) keep their invoice in stored values; the
  // reads give 0 or an empty text for other forms.
  bool RaportJestFakturą();
  std::string FakturaKontrahent();     // "str_NazwaKontrahenta"
  std::string FakturaKontrahentNIP();  // "str_NIPKontrahenta"
  std::string FakturaNumer();          // "str_Numer"
  TDateTime FakturaDataWystawienia();  // "dat_DataWystawienia"
  TDateTime FakturaDataSprzedazy();    // "dat_DataSprzedazy"
  double FakturaSumaNetto();           // "cur_SumaNetto"
  double FakturaSumaVAT();             // "cur_SumaVAT"
  std::string FakturaFormaPlatnosci(); // "str_FormaPlatnosci"
  TDateTime FakturaTerminZaplaty();    // "dat_TerminZaplaty"
  // Gross = net + VAT; the zloty amounts at the exchange rate rounded to 0.01 (halves away from zero);
  // what is left to pay, unrounded.
  double FakturaSumaBrutto() { return FakturaSumaNetto() + FakturaSumaVAT(); }
  double FakturaNettoWPLN();
  double FakturaVATWPLN();
  double FakturaBruttoWPLN();
  double FakturaPozostajeDoZaplaty() { return FakturaSumaBrutto() - FFakturaZaplaconeKwota; }

  // The date the form was started: set by CreateNewReport and by loading, read only otherwise.
  TDateTime CreationDate() const { return FCreationDate; }
  // A script is running (the calculation sets it); stored-field changes then leave Modified alone.
  bool Calculating() const { return FCalculating; }
  std::string InstanceCategory;
  std::string AppendixTag, AppendixDesc;
  bool Modified = false;  // the form's own flag
  // Modified, or (a main form) any of its appendices is.
  bool IsModified() const;
  bool NewReport = false;
  std::string FileName;
  TFieldChangedNotifyEvent OnFieldChanged;
  OXNFormReportData* OwnerForm() const { return FOwnerForm; }

  // The catalogue record of the definition (nullptr for a form made without a catalogue); the form holds
  // it, so it stays valid when its file vanishes and the catalogue drops it.
  const std::shared_ptr<OXNFormReportInfo>& ReportInfo() const { return FReportInfo; }
  void SetReportInfo(std::shared_ptr<OXNFormReportInfo> info) { FReportInfo = std::move(info); }
  // The database of the form (not owned; the builders and the form node read it).
  TBaseDBTree* DBOwner = nullptr;
  IFormCatalogue* Catalogue() const { return FCatalogue; }
  // Where the form shows its message boxes: its own notifier when set, else its owner form's, else the
  // catalogue's; nullptr drops them.
  IFormNotifier* Notifier() const;
  void SetNotifier(IFormNotifier* notifier) { FNotifier = notifier; }
  // The environment of the catalogue (a default one without catalogue).
  const TFormEnvironment& Environment() const;

  // The definition's pre-save processing (the script's BeforeSave), run before the form is written into
  // its node.
  void BeforeSave(bool isNewForm, bool asNew);

  // ---- the form node (FormReportNode.cpp) ---------------------------------------------------------------
  // Lifecycle with a node: LoadReport (node) keeps the node's ID, watches its node set and, unless
  // ReadOnly, holds the node's edit lock; SaveReport (node) writes the form into the node (a new form
  // makes its node first) and applies; the lock is released by SaveReport with unlock, UnLockNode,
  // FreeNode or the destructor.
  TNodeSet* NodeSet() const { return FNodeSet; }
  // Detaches the form from its node set (freeing a set it owned) and attaches it to this one.
  void SetNodeSet(TNodeSet* nodeSet);
  // The same for a set the form then owns and frees (FreeNodeSet).
  void SetOwnedNodeSet(std::unique_ptr<TNodeSet> nodeSet);
  bool FreeNodeSet() const { return FOwnedNodeSet != nullptr; }
  const TGUID& NodeID() const { return FNodeID; }
  // The node set's node of the form's ID as a form node; nullptr without set, ID or such a node.
  OXNFormNode* Node() const;
  void SetNode(const OXNFormNode* node);  // keeps only its ID (empty for nullptr)
  // Opened for reading: loading takes no edit lock.
  bool ReadOnly = false;
  // The form has a node, or a node set and is new.
  bool DefaultDBStorage() const;
  // The node class of the definition (the catalogue record's, OXNFormNode without one).
  const OXNClass& NodeClass() const;

  // Loads the form from a form node of the set: the node must be of this definition (Exception
  // "Nieprawidłowy typ obiektu formularza.", raised before the form takes the node or its lock); then the
  // form keeps the node, takes its edit lock unless ReadOnly (OXNLockFailedException when it is locked
  // elsewhere), copies the node's filing and payment state and reads the stream of FormContent. A failure
  // after the node was taken gives the node and its lock back.
  void LoadReport(OXNFormNode& node, TNodeSet* nodeSet, bool doNotReCalcReport);
  // Saves the form into its node (appendix: OXNException "OXNFormReportData.SaveReport: nie można
  // zapisywać załącznika."; no node: "OXNFormReportData.SaveReport: obiekt nie ustawiony."); a form that
  // is not modified is saved only with forceSave. resetSentState clears the filing state of a copy.
  void SaveReport(bool unlock, bool forceSave, bool resetSentState, bool savingAsNew);
  // Releases the node's edit lock; a node in edit is cancelled with cancelEdit, else OXNException
  // "OXNFormReportData.UnLockNode: node is in edit state.". Nothing without set, ID or node.
  void UnLockNode(bool cancelEdit);
  // UnLockNode, then the form lets its node set and node ID go.
  void FreeNode(bool cancelEdit);

  // IObserver: the form follows its one node.
  bool ObservesNode(const TGUID& nodeID) override { return !FNodeID.IsEmpty() && nodeID == FNodeID; }
  const TGUID* ObservedNodeID() override { return FNodeID.IsEmpty() ? nullptr : &FNodeID; }
  void ObservedNodeUpdated() override {}
  void ObservedNodeDeleted() override {}
  void NodesUpdated(TNodeSet*, void*, const std::vector<TGUID>&, const std::vector<TGUID>&,
                    const std::vector<TGUID>&) override {}
  void NodeSetRefreshed(TNodeSet*, void*, TRefreshReason) override {}

  // ---- calculation and scripts (FormReportCalc.cpp, scripts/FormReportScripts.cpp, scripts/FormScripts.h) -
  // The definition's script is compiled when the definition is read; a script that does not compile is
  // reported and the form works without computation. Script errors never leave an entry point that
  // catches them: they are shown through the notifier and the operation goes on.
  bool HasScripts() const { return FScripts != nullptr; }
  TFormScripts* Scripts() const { return FScripts.get(); }
  // Runs the script's Calc (unless a calculation runs already), then copies the owner's values into the
  // appendices' owned fields (a main form, unless an appendix's change caused the run) and carries values
  // on to the next appendix.
  void Calculate();
  // Every appendix's ReCalc, then Calculate.
  void ReCalc();
  // An appendix changed: the owner recalculates, unless it is loading or calculating, without copying
  // its values back into the appendices.
  void AppendixChanged();
  void UpdateOwnedFields();
  void UpdateNextAppendixFields();
  // The script's FieldChanged for the field (base name, shown value, index), with Calculating set.
  void RunFieldChangedScript(OXNFormField& field);
  // Fills the fields from their data sources (context objects' properties, context values), runs the
  // script's LoadSourceData, then Calculate.
  void LoadSourceData();
  bool LoadingSource() const { return FLoadingSource; }
  // Validates the form (and, a main form, every appendix, each even after a failure): invalid typed-in
  // values, then the script's Validate adds its messages. True when none was recorded.
  bool Validate();
  bool RunValidation();
  // The script's procedures for the taxpayer's identification data, run on request.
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
  // (base name, node, index); its errors reach the caller.
  void LoadLookupString(OXNFormField& field, TNode* node);
  TNode* SelectedNode() const { return FSelectedNode; }
  // Stored values by name as variants (created when missing): type 0 raises OXNException
  // "OXNFormReportData.SetStoredValue: zmienna nie zainicjowana."; a failed conversion "OXNFormReportData.
  // SetDataAsVariant: błąd konwersji.". A write marks the form unless it is loading or calculating.
  Variant GetStoredValueAsVariant(std::string_view name);
  void SetStoredValueAsVariant(std::string_view name, const Variant& value);

  // The part of a category path before its first "\" (all of it without one).
  static std::string GetShortCategoryString(std::string_view fullCategory);
  // The first category line of the definition whose short form equals shortCategory exactly; empty when none.
  std::string GetFullCategoryString(std::string_view shortCategory) const;

 protected:
  // Runs after the field-changed step's calculation; for classes that add their own reaction.
  virtual void DoFieldChanged(OXNFormField& /*field*/) {}
  // Compiles the definition's script.
  void DefinitionLoaded() override;

 private:
  struct TAppendixEntry {
    std::string ReportID, Tag, Desc;
    std::unique_ptr<OXNFormReportData> Form;  // nullptr: definition missing, Kept holds its part
    std::vector<uint8_t> Kept;                // the part after ReportID, tag and description
  };

  template <typename T>
  void Mark(T& member, const T& value) {
    if (member == value) return;
    member = value;
    Modified = true;
  }
  void RunCalcScript();
  // Runs a call of the report program, showing its errors as the entry point's row of messages asks.
  void RunScript(const TFormScriptMessages& messages, const std::function<void()>& call);
  void WriteReport(TStream& out, bool saveCategory);
  void ReadReport(TStream& in, bool readCategory, int version, const std::string& appendixID,
                  bool doNotReCalcReport);
  void ReadPages(TStream& in, int version);
  void SaveStoredValues(TStream& out);
  void ReadNodeState(const OXNFormNode& node);
  void WriteNodeState(OXNFormNode& node);
  void ReadNodePayment(const OXNFormNode& node);
  void WriteNodePayment(OXNFormNode& node);
  void LoadStoredValues(TStream& in);

  IFormCatalogue* FCatalogue;
  OXNFormReportData* FOwnerForm;
  std::shared_ptr<OXNFormReportInfo> FReportInfo;
  IFormNotifier* FNotifier = nullptr;
  TNodeSet* FNodeSet = nullptr;
  std::unique_ptr<TNodeSet> FOwnedNodeSet;  // FNodeSet when the form frees it
  TRegistration FNodeSetObserver;
  TGUID FNodeID;
  std::vector<TAppendixEntry> FAppendixes;
  std::vector<std::unique_ptr<OXNStoredValue>> FStoredValues;
  std::vector<TFormError> FErrors;
  struct TContextObject {
    std::string Name, NameUpper;
    TObject* Obj;
    bool FreeAfterUse;
  };
  std::vector<TContextObject> FContextObjects;
  // GetField's answers by upper-case name, rebuilt when the pages or their fields are added or dropped
  // (FFieldIndexVersion: the structure version it was built for).
  std::unordered_map<std::string, OXNFormField*> FFieldIndex;
  bool FRenderMonochromeImages = false;
  uint64_t FFieldIndexVersion = 0;
  uint64_t FContextVersion = 0;
  std::unique_ptr<TFormScripts, TFormScriptsDeleter> FScripts;
  std::unique_ptr<TFormBuilder> FFormBuilder;
  bool FAutoUpdateEnabled = false;
  TNode* FSelectedNode = nullptr;
  bool FLoading = false;
  bool FLoadingSource = false;
  bool FCalculating = false;
  bool FAppendixChanged = false;
  int FLinkDepth = 0;  // nesting of mirror updates (UpdateLinkedFields)
  TDateTime FCreationDate = 0;
  std::string FDescription;
  uint16_t FYear = 0, FMonth = 0;
  int32_t FCreatorID = 0;
#define KV_FORM_TEXT(Name) std::string F##Name;
#define KV_FORM_FLAG(Name) bool F##Name = false;
#define KV_FORM_NUMBER(Name) double F##Name = 0;
  KV_FORM_STATE_TEXTS(KV_FORM_TEXT)
  KV_FORM_STATE_FLAGS(KV_FORM_FLAG)
  KV_FORM_STATE_NUMBERS(KV_FORM_NUMBER)
#undef KV_FORM_TEXT
#undef KV_FORM_FLAG
#undef KV_FORM_NUMBER
  int32_t FStatus = 0;
  TDateTime Fda_DataUrodzenia = 0;
};

}  // namespace kv
