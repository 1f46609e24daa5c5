// The bases every declaration builder shares: whose declaration it fills (the firm, the owner or the
// employee, read from the form's context objects "Firma", "Wlasciciel", "Pracownik"), the document context
// through which it reads stored documents, and the conventions of every fill (fields by name and index, a
// missing result node reading 0, the VAT rounding, appendices found and never added, the newest stored
// document through a "Date" index, stored forms opened as scoped read-only copies). The families build on
// them (VAT7Builders.h); RegisterDeclarationBuilders adds every family's classes to a builder registry at
// start-up. GUI thread only, inside a filled form's update.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Guid.h"
#include "filled/FormBuilder.h"

namespace kv {

class OXNDocuments;
class OXNFormNode;
class OXNFormReportData;
class TDataTree;
class TNode;
class TNodeSet;

// ---- the context bases ----------------------------------------------------------------------------------

// A builder of a firm's declaration: the firm is the form's context object "Firma" when it is a TKlient.
class TFirmFormsBuilder : public TFormBuilder {
 public:
  using TFormBuilder::TFormBuilder;
  ~TFirmFormsBuilder() override;

  // True when the firm GUID is not empty.
  bool HasContext() const override;
  const TGUID& KlientID() const { return FKlientID; }
  // The document context of the firm read last, made on first use; a firm other than the one it serves
  // rebinds it, so a builder kept by a form whose "Firma" changed reads the new firm's documents. nullptr
  // without a database.
  OXNDocuments* Documents();

 protected:
  // The firm GUID from "Firma" (a TKlient), all zero otherwise.
  void ReadContext(OXNFormReportData& form) override;

  std::unique_ptr<OXNDocuments> FDocuments;
  TGUID FKlientID;
};

// A builder of an employee's statement: the firm, then the employee from "Pracownik" (a TPracownik).
class TPracownikBuilder : public TFirmFormsBuilder {
 public:
  using TFirmFormsBuilder::TFirmFormsBuilder;
  // True when the employee GUID is not empty (the firm is not tested).
  bool HasContext() const override;
  const TGUID& PracownikID() const { return FPracownikID; }

 protected:
  void ReadContext(OXNFormReportData& form) override;

  TGUID FPracownikID;
};

// A builder of an owner's declaration: the owner from "Wlasciciel" (a TUdzialowiec).
class TOwnerFormsBuilder : public TFormBuilder {
 public:
  using TFormBuilder::TFormBuilder;
  ~TOwnerFormsBuilder() override;

  bool HasContext() const override;
  const TGUID& OwnerID() const { return FOwnerID; }
  // The document context with no firm, made on first use; its owner is set to the owner read last before
  // it is handed out. nullptr without a database.
  OXNDocuments* Documents();

 protected:
  void ReadContext(OXNFormReportData& form) override;

  std::unique_ptr<OXNDocuments> FDocuments;
  TGUID FOwnerID;
};

// ---- the fill conventions -------------------------------------------------------------------------------

// The value of the result node at the path from the tree's root (node names joined by backslashes, exact
// case) as a floating value; 0 when the tree or the node is missing.
double TreeValue(const TDataTree* tree, std::string_view path);
// The amount of a VAT return: whole units, halves away from zero. No other family rounds.
double RoundVAT(double amount);
// Whether the ReportID contains the text, ignoring case (the "contains" test of ReportID filters).
bool ReportIDContains(std::string_view reportID, std::string_view text);
// The appendices of the form with that ReportID that exist now, in their order; with a tag only those
// whose tag equals it (an empty tag: only those without one). Builders fill only these; they never add or
// remove appendices.
std::vector<OXNFormReportData*> ExistingAppendixes(OXNFormReportData& form, std::string_view reportID);
std::vector<OXNFormReportData*> ExistingAppendixes(OXNFormReportData& form, std::string_view reportID,
                                                   std::string_view tag);
// Makes an index named "Date" on the fields (descending keys, e.g. "Year:D; Month:D; CreationDateTime:D")
// current on the set, in place of an earlier "Date" index, and answers the node at its position 0 (the
// newest), nullptr when the set shows none.
TNode* NewestThroughDateIndex(TNodeSet& set, const std::string& fields);

// Runs the clean-up at a scope's end (from a destructor, so it must not throw: closing an aggregator, taking
// a filter off a set). Its error goes to the warnings channel as "<source>: <message>": the error that ends
// the scope, if one does, is the one that passes to the caller.
void CleanUpReporting(std::string_view source, const std::function<void()>& cleanUp) noexcept;

// A stored form document opened for reading through the document context: a fresh read-only copy,
// recalculated on opening, freed when the scope ends (also when an exception passes).
class TReadOnlyDocument {
 public:
  // nullptr form when the node is not held by one of the context's sets.
  TReadOnlyDocument(OXNDocuments& documents, OXNFormNode& node);
  ~TReadOnlyDocument();
  TReadOnlyDocument(const TReadOnlyDocument&) = delete;
  TReadOnlyDocument& operator=(const TReadOnlyDocument&) = delete;
  OXNFormReportData* Form() const { return FForm.get(); }

 private:
  std::unique_ptr<OXNFormReportData> FForm;
};

// ---- registration ----------------------------------------------------------------------------------------

// One registered builder name and the family it belongs to.
struct TDeclarationBuilderName {
  const char* ClassName;
  const char* ReportID;
};

// The builder classes of every built family, in registration order, each under "T" + ReportID +
// "_Builder".
const std::vector<TDeclarationBuilderName>& DeclarationBuilderNames();
// Adds them to the registry, once per registry (a second call adds nothing).
void RegisterDeclarationBuilders(TFormBuilders& registry);

}  // namespace kv
