/*
 * Connects a filled form to the registered XML builder for its ReportID and runs it.
 * TFormXMLBuilder makes that builder over a TFormXMLFields of the form, passes authorisation data
 * to declaration builders, and builds. BuildFormXML does the same with the schema folder switched
 * for the call and copies the builder's results out. TEFilingSetup installs the builder registry,
 * the schema folder and the country look-up for the program's run.
 */
#include "efiling/core/FormXML.h"

#include "catalogue/DefinitionsDatabase.h"
#include "efiling/core/DeclarationXMLBuilder.h"
#include "efiling/core/HandWrittenBuilders.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "sql/SQLite.h"
#include "workspaces/Services.h"

namespace kv {

namespace {

// The process-wide schema folder set for a scope and restored after it.
class TSchemaFolderScope {
 public:
  // The previous folder is saved before the new one is set, and the destructor puts it back, also
  // when building throws.
  explicit TSchemaFolderScope(const std::filesystem::path& folder) : FPrevious(TXMLBuilder::SchemaFolder()) {
    TXMLBuilder::SetSchemaFolder(folder);
  }
  ~TSchemaFolderScope() { TXMLBuilder::SetSchemaFolder(FPrevious); }
  TSchemaFolderScope(const TSchemaFolderScope&) = delete;
  TSchemaFolderScope& operator=(const TSchemaFolderScope&) = delete;

 private:
  std::filesystem::path FPrevious;
};

}  // namespace

std::string XMLBuilderClassName(std::string_view reportID) {
  // For example, "PIT37" gives "TPIT37_XMLBuilder"; the registry is searched with the name exactly
  // as formed.
  return "T" + std::string(reportID) + "_XMLBuilder";
}

const TXMLBuilderClass* FindXMLBuilderClass(const OXNFormReportData& form) {
  return TXMLBuilders::Instance().Get(XMLBuilderClassName(form.ReportID()));
}

bool XMLBuilderAvailable(const OXNFormReportData& form) {
  const TXMLBuilderClass* cls = FindXMLBuilderClass(form);
  // False both when no class is registered and when the class is an attachment's.
  return cls != nullptr && !cls->IsAppendix;
}

// ---- TFormXMLBuilder ----

TFormXMLBuilder::TFormXMLBuilder(OXNFormReportData& form) : FForm(form), FFields(form) {
  if (!XMLBuilderAvailable(form))
    throw OXNException("Formularz " + form.ReportID() + " nie może być wysłany elektronicznie.");
  // FFields is declared before FBuilder, so it is built before the builder that reads it and
  // destroyed after it.
  FBuilder = FindXMLBuilderClass(form)->Create(FFields);
}

TFormXMLBuilder::~TFormXMLBuilder() = default;

void TFormXMLBuilder::BuildXML() {
  // Only declaration builders take authorisation data; other builder classes build from the fields
  // alone.
  if (auto* declaration = dynamic_cast<TDeklaracja_XMLBuilder*>(FBuilder.get())) {
    TDaneAutoryzujace dane;
    dane.NIP = FForm.da_NIP();
    dane.PESEL = FForm.da_PESEL();
    dane.ImiePierwsze = FForm.da_ImiePierwsze();
    dane.Nazwisko = FForm.da_Nazwisko();
    dane.DataUrodzenia = FForm.da_DataUrodzenia();
    dane.Kwota = FForm.da_Kwota();
    declaration->SetDaneAutoryzujace(std::move(dane));
  }
  FBuilder->BuildXML();
}

TFormXML BuildFormXML(OXNFormReportData& form, const std::filesystem::path& schemaFolder, bool qualifiedSignMode) {
  TSchemaFolderScope folder(schemaFolder);
  TFormXMLBuilder builder(form);
  // Set before BuildXML, so the build sees the mode.
  builder.Builder().SetQualifiedSignMode(qualifiedSignMode);
  builder.BuildXML();
  TFormXML result;
  result.Xml = builder.Builder().Xml();
  result.WystapilBlad = builder.Builder().WystapilBlad();
  result.OpisBledu = builder.Builder().OpisBledu();
  result.QualifiedSignRequired = builder.Builder().QualifiedSignRequired();
  return result;
}

// ---- the program's set-up ----

std::string DefsDatabaseCountryCode(std::string_view name) {
  IWSApplication* app = WSApplication();
  TSQLiteDatabase* defs = app ? app->GetDefsDatabase() : nullptr;
  if (defs == nullptr) return {};
  std::string code;
  try {
    code = CountryCodeIn(*defs, name);
  } catch (...) {
    app->CloseDefsDatabase();
    throw;
  }
  app->CloseDefsDatabase();
  return code;
}

TEFilingSetup::TEFilingSetup(const std::filesystem::path& programFolder) {
  RegisterXMLBuilders();
  TXMLBuilder::SetSchemaFolder(programFolder / "ed");
  // The destructor removes this look-up, so builders stop calling into the definitions database
  // once the set-up ends.
  TDeklaracja_XMLBuilder::SetCountryLookup(&DefsDatabaseCountryCode);
}

TEFilingSetup::~TEFilingSetup() { TDeklaracja_XMLBuilder::SetCountryLookup(nullptr); }

}  // namespace kv
