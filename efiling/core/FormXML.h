// The e-filing entry for a filled form: the builder class its definition names ("T" + ReportID +
// "_XMLBuilder" in TXMLBuilders), whether the form can be filed, its declaration XML in one call, and the
// program's e-filing set-up (builder registration, the schema folder "ed" under the program folder, country
// codes from the definitions database). Used by the sending window and by kvmain's start-up.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "efiling/core/FormXMLFields.h"
#include "efiling/core/XMLBuilder.h"

namespace kv {

class OXNFormReportData;

// "T" + reportID + "_XMLBuilder".
std::string XMLBuilderClassName(std::string_view reportID);
// The registered builder class of the form's ReportID (exact case); nullptr when none.
const TXMLBuilderClass* FindXMLBuilderClass(const OXNFormReportData& form);
// The form can be filed: its class is registered and builds a declaration, not an attachment.
bool XMLBuilderAvailable(const OXNFormReportData& form);

// A filled form's XML builder with the field source it reads; lives no longer than the form. GUI thread.
class TFormXMLBuilder {
 public:
  // Makes the builder of the form's class. No class for the form's ReportID, or an attachment's class,
  // raises OXNException "Formularz <ReportID> nie może być wysłany elektronicznie."; the errors of the
  // builder's InitValues (a missing tax office) escape.
  explicit TFormXMLBuilder(OXNFormReportData& form);
  ~TFormXMLBuilder();
  TFormXMLBuilder(const TFormXMLBuilder&) = delete;
  TFormXMLBuilder& operator=(const TFormXMLBuilder&) = delete;

  TXMLBuilder& Builder() { return *FBuilder; }
  // The form's authorisation data (da_NIP, da_PESEL, da_ImiePierwsze, da_Nazwisko, da_DataUrodzenia,
  // da_Kwota) into the builder, then the builder's BuildXML. The caller tests Builder().WystapilBlad().
  void BuildXML();

 private:
  OXNFormReportData& FForm;
  TFormXMLFields FFields;
  std::unique_ptr<TXMLBuilder> FBuilder;
};

// The declaration XML of a filled form.
struct TFormXML {
  std::string Xml;  // the document (UTF-8, CR LF lines); meaningless when WystapilBlad
  bool WystapilBlad = false;
  std::string OpisBledu;  // the failed content check's message ("Nie podano daty urodzenia." ...)
  bool QualifiedSignRequired = false;
};

// Builds the form's declaration XML in one call with the schema files of schemaFolder (the process-wide
// schema folder is that folder during the call and is restored after it): TFormXMLBuilder, signed filing
// when qualifiedSignMode (no authorisation block) or when the class requires it, else the form's
// authorisation data. Failed content checks come back in the result; a form without a builder, a missing
// tax office, schema file or field raise.
TFormXML BuildFormXML(OXNFormReportData& form, const std::filesystem::path& schemaFolder,
                      bool qualifiedSignMode = false);

// The two-letter code of a country's name in the definitions database of the application object
// (CountryCodeIn, catalogue/DefinitionsDatabase.h: the dictionary's name without regard to case, or the
// country's common Polish name); empty when none or when there is no definitions database (no application
// object installed, or the file cannot be opened). The database is closed after the look-up.
std::string DefsDatabaseCountryCode(std::string_view name);

// The program's e-filing for its run: registers the builder classes, sets the schema folder to "ed" under
// programFolder and looks country codes up in the definitions database; the destructor removes the look-up.
class TEFilingSetup {
 public:
  explicit TEFilingSetup(const std::filesystem::path& programFolder);
  ~TEFilingSetup();
  TEFilingSetup(const TEFilingSetup&) = delete;
  TEFilingSetup& operator=(const TEFilingSetup&) = delete;
};

}  // namespace kv
