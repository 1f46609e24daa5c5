// OXNFormReportData: one filled form in memory: the definition it holds (OXNFormDefinition, whose page
// fields carry the values), its filing and payment state, and the "OXR6" stream that saves and loads it
// (older versions "OXRD" to "OXR5" are read too; the byte layout is in docs/formats/filled-form.md). Forms are
// made by the catalogue (IFormCatalogue; tests use fakes) and used by the form windows, the renderer, the
// builders, the scripts and the document lists.
//
// The form owns five parts, each with its own header, reached through accessors and never replaced:
// Fields() the field values and their logic (FormReportFields.h), StoredValues() the values kept beside the
// fields (FormStoredValues.h; an appendix reaches its owner's), Appendixes() the nested forms of other
// definitions (FormReportAppendixes.h), Scripts() the running of the definition's script
// (FormReportScripts.h) and NodeBinding() its form node in the database (FormNodeBinding.h). The form itself
// keeps the field-changed step and the calculation that join them (FormReportCalc.cpp), the context objects
// (FormContextObjects.h), the validation messages, the builder hooks (FormReportBuilder.cpp), the filing
// state and the invoice (FormReportState.cpp) and the stream (FormReportData.cpp).
//
// Lifecycle: made for a catalogue -> definition read (script compiled) -> CreateNewReport (new form) or
// LoadReport from a stream or file (NodeBinding().LoadReport from a node) -> edited (every change runs the
// field-changed step, which recalculates) -> SaveReport to a stream (NodeBinding().SaveReport into its node)
// -> destroyed (the node's lock given back).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/DateUtils.h"
#include "core/Exceptions.h"
#include "core/Object.h"
#include "core/Streams.h"
#include "core/Variant.h"
#include "definitions/FormDefinition.h"
#include "filled/FormBuilder.h"
#include "filled/FormContextObjects.h"
#include "filled/FormEnvironment.h"
#include "filled/FormNodeBinding.h"
#include "filled/FormReportAppendixes.h"
#include "filled/FormReportFields.h"
#include "filled/FormReportScripts.h"
#include "filled/FormStoredValues.h"

namespace kv {

class OXNFormReportData;
struct OXNFormReportInfo;
class TBaseDBTree;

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
// A name as the form's look-ups compare it (fields, stored values, context objects): upper case,
// Polish-aware.
std::string FormNameUpper(std::string_view name);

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

// The pages of the held definition report their field changes to the form (IFormPageOwner).
class OXNFormReportData : public IFormPageOwner {
 public:
  using TFieldChangedNotifyEvent = std::function<void(OXNFormReportData& sender, OXNFormField& field)>;
  using TAppendixNotifyEvent = TFormReportAppendixes::TAppendixNotifyEvent;

  // A form of the catalogue that makes its appendices (nullptr: appendices are kept as read, unopened);
  // an appendix names its owner form and its tag. The definition is read into it afterwards
  // (LoadDefinition, LoadDefinitionFile).
  explicit OXNFormReportData(IFormCatalogue* catalogue, OXNFormReportData* ownerForm = nullptr,
                             std::string appendixTag = {});
  // Raises OXNException "Wrong Creator": a form is always made for a catalogue (or explicitly none).
  OXNFormReportData();
  ~OXNFormReportData() override;
  OXNFormReportData(const OXNFormReportData&) = delete;
  OXNFormReportData& operator=(const OXNFormReportData&) = delete;

  const std::string& ReportID() const { return FDefinition.Header.ReportID; }

  // ---- the definition and the parts -------------------------------------------------------------------
  // The definition the form is an instance of: header, settings, pages with their fields (which hold the
  // values) and page images. Read into the form once, after the constructor; reading it (here or through
  // Definition()) compiles its script.
  OXNFormDefinition& Definition() { return FDefinition; }
  const OXNFormDefinition& Definition() const { return FDefinition; }
  void LoadDefinition(std::unique_ptr<TStream> stream) { FDefinition.LoadDefinition(std::move(stream)); }
  void LoadDefinitionFile(const std::string& fileName) { FDefinition.LoadDefinitionFile(fileName); }
  TFormReportFields& Fields() { return FFields; }
  // An appendix's are its owner's.
  TFormStoredValues& StoredValues() { return FOwnerForm ? FOwnerForm->StoredValues() : FStoredValues; }
  TFormReportAppendixes& Appendixes() { return FAppendixes; }
  const TFormReportAppendixes& Appendixes() const { return FAppendixes; }
  TFormReportScripts& Scripts() { return FScripts; }
  const TFormReportScripts& Scripts() const { return FScripts; }
  TFormNodeBinding& NodeBinding() { return FNodeBinding; }
  const TFormNodeBinding& NodeBinding() const { return FNodeBinding; }

  // ---- the field-changed step and the calculation (FormReportCalc.cpp) ----------------------------------
  // The field-changed step, after every change of a field's value: OnFieldChanged; unless the form is
  // loading or calculating: Modified (for a stored field), the script's FieldChanged, the calculation,
  // DoFieldChanged, the mirrors of the field with their own steps, and the owner of an appendix is
  // recalculated.
  void FieldChanged(OXNFormField& field) override;
  // Runs the script's Calc (unless a calculation runs already), then copies the owner's values into the
  // appendices' owned fields (a main form, unless an appendix's change caused the run) and carries values
  // on to the next appendix.
  void Calculate();
  // Every appendix's ReCalc, then Calculate.
  void ReCalc();
  // An appendix changed: the owner recalculates, unless it is loading or calculating, without copying
  // its values back into the appendices.
  void AppendixChanged();
  // A script is running (the calculation sets it); stored-field changes then leave Modified alone.
  bool Calculating() const { return FCalculating; }
  // Bulk writers bracket their writes: BeginLoading answers the previous state for the caller to restore;
  // EndLoading (true) calculates the form once.
  bool BeginLoading();
  void EndLoading(bool forceRecalc);
  bool Loading() const { return FLoading; }

  // Validation messages of this form.
  void AddError(std::string desc, std::string fieldID, TFormErrorLevel level);
  int ErrorCount() const { return static_cast<int>(FErrors.size()); }
  const TFormError& GetError(int index) const { return FErrors.at(static_cast<size_t>(index)); }
  void ClearErrors() { FErrors.clear(); }
  // This form's error count and, for a main form, every appendix's.
  int AllErrorCount() const;

  // Objects the creating code hands to scripts and builders, by name (case-insensitive; TFormContextObjects).
  // The reference overload borrows the object (the caller keeps it alive while the form may use it); the
  // std::unique_ptr overload hands it to the form, which frees it with the form or when the name is given
  // another object. A name added again replaces its object. An appendix asks its owner; adding to one
  // raises "Nie można dodawać kontekstu do załącznika." (an owned object offered then is freed).
  void AddContextObject(std::string_view name, TObject& obj);
  void AddContextObject(std::string_view name, std::unique_ptr<TObject> obj);
  TObject* GetContextObject(std::string_view name) const;
  bool ContextObjectExists(std::string_view name) const { return GetContextObject(name) != nullptr; }
  void FreeContextObjects();
  // Moves on whenever a context object is added or freed (on an appendix: its owner's).
  uint64_t ContextVersion() const { return FOwnerForm ? FOwnerForm->ContextVersion() : FContextObjects.Version(); }

  // ---- builder hooks (FormReportBuilder.cpp) -------------------------------------------------------------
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

  // IFormPageOwner: the pages report here; image decoding and structure changes are the definition's.
  bool IsAppendix() const override { return FOwnerForm != nullptr; }
  bool OwnerHasField(std::string_view name) const override;
  void DecompressPageImages(const OXNFormDef& upTo) override { FDefinition.DecompressPageImages(upTo); }
  bool ApplyFieldRules() const override { return FDefinition.ApplyFieldRules(); }
  void PagesChanged() override { FDefinition.PagesChanged(); }
  // Compiles the definition's script.
  void DefinitionLoaded() override { FScripts.Compile(); }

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
  const std::string& ReportDescription() const { return FDefinition.Header.ReportDescription; }
  void SetReportDescription(std::string_view value) { Mark(FDefinition.Header.ReportDescription, std::string(value)); }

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

  // Starts a new form: the invoice in zloty at the rate 1 and not paid; the fields filled from their data
  // sources, the script's LoadSourceData and the calculation (LoadSourceData); today's date; the period
  // (Year, Month) its fields then name (GetContextDate), else for an appendix its form's, else today's; the
  // description "<symbol> - <year>-<month>" of that period; Modified and NewReport set.
  void CreateNewReport();

  // The part of a category path before its first "\" (all of it without one).
  static std::string GetShortCategoryString(std::string_view fullCategory);
  // The first category line of the definition whose short form equals shortCategory exactly; empty when none.
  std::string GetFullCategoryString(std::string_view shortCategory) const;

 protected:
  // Runs after the field-changed step's calculation; for classes that add their own reaction.
  virtual void DoFieldChanged(OXNFormField& /*field*/) {}

 private:
  // The parts that set the form's loading and calculating states, read and write its blocks of the
  // stream and copy its filing state to and from the node.
  friend class TFormReportAppendixes;
  friend class TFormReportScripts;
  friend class TFormNodeBinding;

  template <typename T>
  void Mark(T& member, const T& value) {
    if (member == value) return;
    member = value;
    Modified = true;
  }
  void WriteReport(TStream& out, bool saveCategory);
  void ReadReport(TStream& in, bool readCategory, int version, const std::string& appendixID,
                  bool doNotReCalcReport);
  void ReadPages(TStream& in, int version);

  IFormCatalogue* FCatalogue;
  OXNFormReportData* FOwnerForm;
  std::shared_ptr<OXNFormReportInfo> FReportInfo;
  IFormNotifier* FNotifier = nullptr;
  // The definition first: the parts look into its pages, and it goes last.
  OXNFormDefinition FDefinition;
  TFormReportFields FFields;
  TFormStoredValues FStoredValues;
  TFormReportAppendixes FAppendixes;
  TFormReportScripts FScripts;
  TFormNodeBinding FNodeBinding;
  TFormContextObjects FContextObjects;
  std::vector<TFormError> FErrors;
  bool FRenderMonochromeImages = false;
  std::unique_ptr<TFormBuilder> FFormBuilder;
  bool FAutoUpdateEnabled = false;
  bool FLoading = false;
  bool FCalculating = false;
  bool FAppendixChanged = false;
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

// The most characters of a gateway's status text a window shows: laying out megabytes of text would hold
// the window for minutes.
constexpr std::size_t kShownStatusOpisChars = 2000;
// The status text as the windows show it (the sending window, the form's properties): whole up to
// kShownStatusOpisChars characters; a longer one cut to them (whole characters, "…" after them) under a
// line saying that it was cut and how long it is. The form keeps the whole text.
std::string ShownStatusOpis(std::string_view statusOpis);

}  // namespace kv
