// TXMLBuilder: the frame of an electronically filed declaration: the build that wraps a builder's body in
// the Deklaracja element with the namespaces of the form version's schema and re-indents the text, and the
// shared writers of the standard blocks (header, person, company, address, attachments). One concrete
// builder class per form version derives from it; TXMLBuilders is the program's registry of those classes by
// class name. Used by the declaration and attachment builders and by the sending window.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/DateUtils.h"
#include "core/Exceptions.h"
#include "efiling/core/XMLFields.h"

namespace kv {

class TXMLBuilder;

// A form version's schema file that cannot be read. The message says in Polish which file is missing (or
// why it cannot be read) and the folder it is looked for in, so the user knows what to put where; an
// EFOpenError, as any file that cannot be opened.
class ESchemaFileError : public EFOpenError {
 public:
  using EFOpenError::EFOpenError;
};

// A registered builder class: its class name ("T" + ReportID + "_XMLBuilder"), whether it builds an
// attachment, and how an instance is made for a filled form.
struct TXMLBuilderClass {
  std::string ClassName;
  bool IsAppendix = false;
  std::function<std::unique_ptr<TXMLBuilder>(IXMLFieldSource& form)> Create;
};

// The builder classes in registration order; classes are never removed. GUI thread only.
class TXMLBuilders {
 public:
  static TXMLBuilders& Instance();
  // Appends the class (a class name registered twice keeps its first registration for Get).
  void Register(TXMLBuilderClass cls);
  // The first class whose name equals className exactly (case-sensitive); nullptr when none.
  const TXMLBuilderClass* Get(std::string_view className) const;
  size_t Count() const { return FClasses.size(); }

 private:
  std::vector<std::unique_ptr<TXMLBuilderClass>> FClasses;
};

// Text building: every writer appends whole lines (CR LF). Element texts and attribute values are escaped
// as they are written, and the text stays UTF-8, so text from the books cannot add elements to a filing.
// Checks of the form's content do not raise: they set WystapilBlad and OpisBledu. Errors (a missing schema,
// a missing field) are exceptions. Not reentrant; GUI thread only.
class TXMLBuilder {
 public:
  // Stores the form; clears the signature and namespace settings. The concrete class's constructor calls
  // InitValues (a virtual call is not possible here), so its errors escape from the constructor.
  explicit TXMLBuilder(IXMLFieldSource& form);
  virtual ~TXMLBuilder();
  TXMLBuilder(const TXMLBuilder&) = delete;
  TXMLBuilder& operator=(const TXMLBuilder&) = delete;

  // Sets the header values, the schema file name, the namespace settings and what the form version needs
  // before a build.
  virtual void InitValues() = 0;
  // Checks the form and appends everything between the Deklaracja tags (for an attachment: its element).
  virtual void WriteBody() = 0;
  virtual bool IsAppendix() const { return false; }

  // The whole document into Xml(): Deklaracja (with the schema's namespaces when AddNamespaces), the body,
  // the closing tag (also after a failed check), re-indented. The caller tests WystapilBlad() first.
  void BuildXML();
  // The element of one attachment into Xml(): InitValues and WriteBody only.
  void BuildXMLForAppendix();

  const std::string& Xml() const { return FXml; }
  bool WystapilBlad() const { return FWystapilBlad; }
  const std::string& OpisBledu() const { return FOpisBledu; }
  void SetBlad(std::string opis);
  bool QualifiedSignRequired() const { return FQualifiedSignRequired; }
  bool QualifiedSignMode() const { return FQualifiedSignRequired || FQualifiedSignMode; }
  void SetQualifiedSignMode(bool value) { FQualifiedSignMode = value; }
  TXMLBuilder* MainBuilder() const { return FMainBuilder; }
  void SetMainBuilder(TXMLBuilder* value) { FMainBuilder = value; }
  const std::string& MainSchema() const { return FMainSchema; }
  void SetMainSchema(std::string value) { FMainSchema = std::move(value); }
  bool PeselLubNIP() const { return FPeselLubNIP; }
  void SetPeselLubNIP(bool value) { FPeselLubNIP = value; }
  bool AddNamespaces() const { return FAddNamespaces; }
  void SetAddNamespaces(bool value) { FAddNamespaces = value; }
  const std::string& NameSpaceID() const { return FNameSpaceID; }
  void SetNameSpaceID(std::string value) { FNameSpaceID = std::move(value); }
  IXMLFieldSource& Form() { return FForm; }

  // The folder of the form versions' schema files (the "ed" folder under the program folder); process-wide.
  static void SetSchemaFolder(std::filesystem::path folder);
  static const std::filesystem::path& SchemaFolder();
  // The UTF-8 text of the schema file name in the schema folder; a file that cannot be read raises
  // ESchemaFileError.
  static std::string ReadSchemaFile(std::string_view fileName);

  // ---- writers ----
  void AddLine(std::string_view text);
  // The builder's own prefix: NameSpaceID and a colon, or nothing.
  std::string NameSpacePrefix() const;
  // The shared prefix: "etd:" when AddNamespaces, else nothing.
  std::string SharedPrefix() const { return FAddNamespaces ? "etd:" : ""; }
  // One line "<prefix name>text</prefix name>" with the text escaped.
  void AddElement(std::string_view prefix, std::string_view name, std::string_view text);
  // Simple elements with the own prefix from the field FieldName (index appended unless -1): its text
  // (always / only when not empty), its amount with two decimals, its date "yyyy-MM-dd".
  void AddString(std::string_view fieldName, std::string_view elementName, int index = -1);
  void AddStringIfNotEmpty(std::string_view fieldName, std::string_view elementName, int index = -1);
  void AddCurrency(std::string_view fieldName, std::string_view elementName, int index = -1);
  void AddDate(std::string_view fieldName, std::string_view elementName, int index = -1);
  // The header of a declaration (no prefix); the dates are left out when 0, the numbers when 0.
  void AddNaglowek(std::string_view kodUrzedu, int rok, std::string_view dataDoPole, std::string_view dataOdPole,
                   TDateTime dataDo, TDateTime dataOd, bool celPoPozycjach, int celPoz, int celZlozenia, int kwartal,
                   int miesiac);
  // The four-line header of an attachment, with the own prefix.
  void AddNaglowekZalacznika();
  // A natural person with the shared prefix. A birth date of 0 is no date: the build fails with
  // "Nie podano daty urodzenia." and nothing is written.
  void AddOsobaFizyczna(std::string_view nip, std::string_view imiePierwsze, bool unwrapped, TDateTime dataUrodzenia,
                        std::string_view pesel, std::string_view nazwisko);
  void AddOsobaNiefizyczna(std::string_view nip, std::string_view pelnaNazwa, bool unwrapped, std::string_view regon);
  void AddAdresPol(std::string_view wojewodztwo, std::string_view powiat, std::string_view poczta,
                   std::string_view kodPocztowy, std::string_view miejscowosc, std::string_view nrLokalu,
                   std::string_view nrDomu, std::string_view ulica, std::string_view gmina);
  void AddAdresZamieszkania(std::string_view wojewodztwo, std::string_view powiat, std::string_view poczta,
                            std::string_view kodPocztowy, std::string_view miejscowosc, std::string_view nrLokalu,
                            std::string_view nrDomu, std::string_view ulica, std::string_view gmina);
  void AddAdresZamieszkaniaSiedziby(std::string_view wojewodztwo, std::string_view powiat, std::string_view poczta,
                                    std::string_view kodPocztowy, std::string_view miejscowosc,
                                    std::string_view nrLokalu, std::string_view nrDomu, std::string_view ulica,
                                    std::string_view gmina);
  // The attachments with that ReportID in the form's order (only the first with firstOnly), each built by
  // its own builder (class "T" + ReportID + "_XMLBuilder") inside one Zalaczniki element; schema is the
  // declaration's schema file (empty: this builder's). An attachment's failed check fails this build.
  void AddZalaczniki(std::string_view reportID, bool firstOnly, std::string_view schema = {});
  void CloseZalaczniki();
  bool HasAppendix(std::string_view reportID);
  // The namespace declarations of the schema file (empty: FPlikSchemy) into FPrzestrzenie.
  void LoadNamespaces(std::string_view schema = {});
  const std::string& Przestrzenie() const { return FPrzestrzenie; }

 protected:
  std::string FOpisBledu;
  bool FWystapilBlad = false;
  std::string FMainSchema;
  bool FQualifiedSignMode = false;
  std::string FNameSpaceID;
  bool FAddNamespaces = false;
  bool FPeselLubNIP = false;
  TXMLBuilder* FMainBuilder = nullptr;
  IXMLFieldSource& FForm;
  std::string FXml;
  bool FQualifiedSignRequired = false;
  std::string FKodFormularza, FKodSystemowy, FWariantFormularza, FRodzajZobowiazania, FKodPodatku, FWersjaSchemy;
  bool FZalacznikiRozpoczete = false;
  bool FZalacznik = false;
  std::string FPlikSchemy;
  std::string FPrzestrzenie;

 private:
  // The builders of the attachments, made on first use and kept for the builder's lifetime.
  std::map<IXMLFieldSource*, std::unique_ptr<TXMLBuilder>> FAppendixBuilders;
};

}  // namespace kv
