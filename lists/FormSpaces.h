// The workspaces of the form-document lists: TWSForms (the stored form documents below one "Forms" section:
// new documents through the "Nowy dokument" window, opening one in the form document window, deleting,
// saving a document's identification data, and the list's filter with its time filter) and its two kinds,
// TWSFormsWlasciciel (an owner's documents, with the owner and its shares as the forms' context) and
// TWSOtherForms (the database's other documents). The tree view makes them for their sections and calls
// TWorkSpace's public operations; the windows are reached through lists/ListServices.h.
// GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "core/DateUtils.h"
#include "workspaces/WorkSpace.h"

namespace kv {

class OXNFormNode;
class OXNFormReportData;
class TFilterDefItem;

// The custom operations of the form lists.
inline constexpr int kFormsOpZapiszDaneIdentyfikacyjne = 2003;
inline constexpr int kFormsOpPITWizard = 2001;

// The title and text of the message that no definition of a form can be found.
inline constexpr const char* kUnknownFormCaption = "Nieznany typ formularza";

// The expression of the time filter item "OstatnieDokumenty" of the form lists for the day: the first of its
// values "BieżącyMiesiąc", "BieżącyRok", "OstatnieDwaMiesiące", "OstatnieTrzyMiesiące", "OstatniePółRoku",
// "OstatniRok" that is true decides (a month term "((Year = Y) and (Month = M))" for each month from the
// day's month backwards, joined by " or "; the year alone "(Year = Y)"); empty when none is true.
std::string FormsTimeFilter(const TFilterDefItem& item, TDateTime today);

class TWSForms : public TWorkSpace {
 public:
  using TWorkSpace::TWorkSpace;

  // The node of the list with that ID, nullptr when the list does not hold it.
  OXNFormNode* Form(const TGUID& nodeID);
  // The list of the section's form documents, by CreationDateTime (nullptr while closed).
  TNodeSet* FormsNodeSet() const { return FForms; }

  TNodeSet* VisualTreeData() override { return FForms; }
  // Form nodes and their descendants, whatever the operation.
  bool CanHandle(const OXNClass* nodeClass, int operationID) override;
  // The time filter (FormsTimeFilter, today from the clock), the document type (fast string filter 1 on
  // Symbol) and the description (fast string filter 3 on Description).
  std::string ProcessFilter(TFilterDef& filterDef, TNodeSet* nodeSet) override;

  // The root report category of the definitions a new document is chosen from.
  virtual std::string RootCategory() = 0;
  // Gives the form the section's context objects and answers the document window's caption and look-up
  // root.
  virtual void PrepareReport(OXNFormReportData& report, std::string& reportCaption, TGUID& lookUpRoot) = 0;

 protected:
  // The OXNFormNode children of the section node, indexed by CreationDateTime, as "Forms".
  void DoOpen(const TGUID& parentID) override;
  void DoClose() override;
  // A new document of the definition the user picks in the "Nowy dokument" window, in its document window.
  void DoAddNew(const OXNClass* nodeClass, TNode* selectedNode) override;
  // The stored document in its document window (a node locked elsewhere: the locked-node message).
  void DoEdit(const TGUID* nodeID, const OXNClass* nodeClass) override;
  // "Czy skasować formularz <Description> ?"; a node the list does not hold: nothing.
  void DoDelete(const TGUID* nodeID, const OXNClass* nodeClass) override;
  // 2003 on a form node (exactly OXNFormNode): saves the document's identification data.
  void DoCustomOperation(const TGUID* nodeID, int operationID, const OXNClass* nodeClass) override;

  // A new set of the section's form documents indexed by CreationDateTime, for a form to own.
  std::unique_ptr<TNodeSet> NewFormsNodeSet();

 private:
  TNodeSet* FForms = nullptr;  // owned by the workspace's list of node sets
};

// An owner's form documents (the "Forms" section below a TUdzialowiec).
class TWSFormsWlasciciel : public TWSForms {
  KV_WORKSPACE_CLASS(TWSFormsWlasciciel, false)

 public:
  using TWSForms::TWSForms;

  // "WLASCICIEL".
  std::string RootCategory() override;
  // The owner (the nearest TUdzialowiec above the section; OXNException when there is none) as "Wlasciciel",
  // and unless the form has "Udzialy" already, a set of the owner's shares by StartDate as "Udzialy", owned
  // by the form; the caption is the owner's NazwiskoImie, the look-up root the owner's ID.
  void PrepareReport(OXNFormReportData& report, std::string& reportCaption, TGUID& lookUpRoot) override;

 protected:
  // 2003 as TWSForms; 2001 opens the annual PIT wizard with the node preselected when it is an owner (the
  // node cache's node-not-found error for an ID the database lacks).
  void DoCustomOperation(const TGUID* nodeID, int operationID, const OXNClass* nodeClass) override;
};

// The other form documents of the database (the root section "OtherForms"). The one opened last is
// ActiveOtherFormsSpace while it stays open.
class TWSOtherForms : public TWSForms {
  KV_WORKSPACE_CLASS(TWSOtherForms, false)

 public:
  using TWSForms::TWSForms;
  ~TWSOtherForms() override;

  // "INNE".
  std::string RootCategory() override;
  // The caption "Formularz", the empty look-up root, no context object.
  void PrepareReport(OXNFormReportData& report, std::string& reportCaption, TGUID& lookUpRoot) override;

 protected:
  void DoOpen(const TGUID& parentID) override;
  void DoClose() override;
  // 2003 as TWSForms; 2001 opens the annual PIT wizard without a taxpayer.
  void DoCustomOperation(const TGUID* nodeID, int operationID, const OXNClass* nodeClass) override;
};

// The TWSOtherForms opened last, while it is open (the explorer window's link adding a declaration calls its
// AddNew); nullptr when none.
TWSOtherForms* ActiveOtherFormsSpace();

}  // namespace kv
