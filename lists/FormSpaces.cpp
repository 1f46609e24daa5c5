// The form-document list workspaces.
#include "lists/FormSpaces.h"

#include <array>

#include "catalogue/FormReports.h"
#include "core/Clock.h"
#include "domain/Udzialy.h"
#include "engine/OXNExcept.h"
#include "engine/OXNFailures.h"
#include "filled/FormReportData.h"
#include "lists/ListFilter.h"
#include "lists/ListServices.h"
#include "node/FormNode.h"
#include "nodesets/DBTree.h"
#include "nodesets/FilterDef.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "workspaces/Services.h"

namespace kv {

namespace {

// Cleared by DoClose or the destructor only while it still names that workspace, so closing an
// older TWSOtherForms does not clear a newer one.
TWSOtherForms* gActiveOtherFormsSpace = nullptr;

// Handed to ProcessListFilter on every filter run of a form list, together with the set being
// filtered.
const std::array<TListFilterItem, 2> kFormsFastFilters{{
    {TListFilterItem::TKind::FastText, "TypDokumentu", {}, {}, 1, "Symbol"},
    {TListFilterItem::TKind::FastText, "Description", {}, {}, 3, "Description"},
}};

void MakeCreationDateTimeIndex(TNodeSet& set) {
  set.SetCurIndex(&TIndex::Create(set, "CreationDateTime", "CreationDateTime", false, false));
}

// "((Year = Y) and (Month = M))" for the month and the count - 1 months before it, newest first.
std::string MonthTerms(int year, int month, int count) {
  std::string expression;
  for (int i = 0; i < count; ++i) {
    // The separator goes only between terms, so a count of 0 gives an empty expression.
    if (!expression.empty()) expression += " or ";
    expression += "((Year = " + std::to_string(year) + ") and (Month = " + std::to_string(month) + "))";
    // The month steps back and wraps. For month 2 and count 3 the loop emits months 2 and 1 of the
    // year, then month 12 of the year before.
    if (--month == 0) {
      month = 12;
      --year;
    }
  }
  return expression;
}

void ShowUnknownForm() { WSUserInterface().ShowErrorBox(kUnknownFormText, kUnknownFormCaption); }

OXNFormReports& Catalogue(std::string_view reportID, const char* operation) {
  OXNFormReports* catalogue = FormReports();
  if (!catalogue) throw TUnknownForm(UnknownFormText(operation, reportID));
  return *catalogue;
}

}  // namespace

std::string FormsTimeFilter(const TFilterDefItem& item, TDateTime today) {
  int year = 0, month = 0, day = 0;
  DecodeDate(today, year, month, day);
  auto isTrue = [&](const char* valueID) {
    const TFilterDefItemValue* value = item.GetValue(valueID);
    // A missing value, or any value other than Variant(true), counts as not chosen.
    return value && value->Value() == Variant(true);
  };
  // The checks run in this fixed order and the first true value decides. BieżącyRok covers the
  // calendar year, while OstatniRok covers twelve month terms: for month 3 these are months 3 to
  // 1, then 12 to 4 of the year before.
  if (isTrue("BieżącyMiesiąc")) return MonthTerms(year, month, 1);
  if (isTrue("BieżącyRok")) return "(Year = " + std::to_string(year) + ")";
  if (isTrue("OstatnieDwaMiesiące")) return MonthTerms(year, month, 2);
  if (isTrue("OstatnieTrzyMiesiące")) return MonthTerms(year, month, 3);
  if (isTrue("OstatniePółRoku")) return MonthTerms(year, month, 6);
  if (isTrue("OstatniRok")) return MonthTerms(year, month, 12);
  return {};
}

// ---- TWSForms ---------------------------------------------------------------------------------------------

OXNFormNode* TWSForms::Form(const TGUID& nodeID) {
  // GetIfExists gives nullptr for an ID the list lacks instead of throwing; a closed list gives
  // nullptr as well.
  return FForms ? dynamic_cast<OXNFormNode*>(FForms->GetIfExists(nodeID)) : nullptr;
}

bool TWSForms::CanHandle(const OXNClass* nodeClass, int /*operationID*/) {
  return nodeClass && nodeClass->InheritsFrom(OXNFormNode::StaticClass());
}

std::string TWSForms::ProcessFilter(TFilterDef& filterDef, TNodeSet* nodeSet) {
  // A nodeSet passed in takes precedence over the list's own. The time expression is returned to
  // the caller, while the fast filters are applied to the set directly.
  TNodeSet* set = nodeSet ? nodeSet : FForms;
  std::string expression;
  if (filterDef.Enabled()) {
    const TFilterDefItem* time = filterDef.GetItem("OstatnieDokumenty");
    // The time filter counts only when both the whole definition and its "OstatnieDokumenty" item
    // are enabled.
    if (time && time->Enabled()) expression = FormsTimeFilter(*time, Today());
  }
  if (set) ProcessListFilter(filterDef, *set, kFormsFastFilters);
  return expression;
}

void TWSForms::DoOpen(const TGUID& parentID) {
  FForms = CreateChildrenNodeSet(parentID, "Forms", &OXNFormNode::StaticClass());
  MakeCreationDateTimeIndex(*FForms);
}

void TWSForms::DoClose() { FForms = nullptr; }

std::unique_ptr<TNodeSet> TWSForms::NewFormsNodeSet() {
  // Built anew from ParentID and separate from FForms, so a form can own it through
  // SetOwnedNodeSet.
  std::unique_ptr<TNodeSet> set = TNodeSet::CreateChildren(Tree(), ParentID(), &OXNFormNode::StaticClass());
  MakeCreationDateTimeIndex(*set);
  return set;
}

void TWSForms::DoAddNew(const OXNClass* /*nodeClass*/, TNode* /*selectedNode*/) {
  const std::string rootCategory = RootCategory();
  const std::string reportID = ListWindows().CreateNewForm(*Tree(), *FForms, rootCategory);
  // An empty report ID from the window ends the operation without making a form.
  if (reportID.empty()) return;
  std::unique_ptr<OXNFormReportData> report;
  try {
    report = Catalogue(reportID, "OXNFormReports.GetInstance").GetInstance(reportID, rootCategory, Tree());
  } catch (const TUnknownForm&) {
    ShowUnknownForm();
    return;
  }
  std::string caption;
  TGUID lookUpRoot;
  // PrepareReport runs before CreateNewReport, so the context objects and caption exist before the
  // document starts. The form then moves into the document window.
  PrepareReport(*report, caption, lookUpRoot);
  report->CreateNewReport();
  report->NodeBinding().SetOwnedNodeSet(NewFormsNodeSet());
  ListWindows().EditForm(*Tree(), std::move(report), caption, lookUpRoot, true, true);
}

void TWSForms::DoEdit(const TGUID* nodeID, const OXNClass* /*nodeClass*/) {
  OXNFormNode* node = nodeID ? Form(*nodeID) : nullptr;
  if (!node) return;
  // The catalogue runs the preparation before it loads the node; its caption serves the window.
  std::string caption;
  TGUID lookUpRoot;
  std::unique_ptr<OXNFormReportData> report;
  try {
    report = Catalogue(node->FReportID, "OXNFormReports.LoadReport")
                 .LoadReport(
                     *node, NewFormsNodeSet(), Tree(), false,
                     [&](OXNFormReportData& form) { PrepareReport(form, caption, lookUpRoot); }, false);
  } catch (const OXNLockFailedException&) {
    ListWindows().ShowInfoLocked(*Tree(), *nodeID, true);
    return;
  } catch (const TUnknownForm&) {
    ShowUnknownForm();
    return;
  }
  ListWindows().EditForm(*Tree(), std::move(report), caption, lookUpRoot, false, true);
}

void TWSForms::DoDelete(const TGUID* nodeID, const OXNClass* /*nodeClass*/) {
  OXNFormNode* node = nodeID ? Form(*nodeID) : nullptr;
  if (!node) return;
  // Deletion goes through ListWindows against FForms, with a question that shows the node's
  // description.
  ListWindows().DeleteNode(*Tree(), "Czy skasować formularz " + node->FDescription + " ?", *nodeID, *FForms);
}

void TWSForms::DoCustomOperation(const TGUID* nodeID, int operationID, const OXNClass* nodeClass) {
  // The class is compared exactly, so nodes of OXNFormNode subclasses, which CanHandle accepts,
  // are ignored here.
  if (operationID != kFormsOpZapiszDaneIdentyfikacyjne || nodeClass != &OXNFormNode::StaticClass()) return;
  OXNFormNode* node = nodeID ? Form(*nodeID) : nullptr;
  if (!node) return;
  // The form is loaded read-only, the caption and look-up root are discarded, and no exception is
  // caught. The form is freed when the method returns.
  std::unique_ptr<OXNFormReportData> report =
      Catalogue(node->FReportID, "OXNFormReports.LoadReport")
          .LoadReport(*node, NewFormsNodeSet(), Tree(), true, [this](OXNFormReportData& form) {
            std::string caption;
            TGUID lookUpRoot;
            PrepareReport(form, caption, lookUpRoot);
          });
  report->Scripts().ZapiszDaneIdentyfikacyjne();
}

// ---- TWSFormsWlasciciel ---------------------------------------------------------------------------------------

std::string TWSFormsWlasciciel::RootCategory() { return "WLASCICIEL"; }

void TWSFormsWlasciciel::PrepareReport(OXNFormReportData& report, std::string& reportCaption, TGUID& lookUpRoot) {
  auto* owner = static_cast<TUdzialowiec*>(GetParent(&TUdzialowiec::StaticClass(), true));
  report.AddContextObject("Wlasciciel", *owner);
  // Only a form without "Udzialy" gets a new shares set. That set is moved into the form, which
  // owns it, unlike the sets OXNDocuments hands out.
  if (!report.ContextObjectExists("Udzialy")) {
    std::unique_ptr<TNodeSet> shares = TNodeSet::CreateChildren(Tree(), owner, "Udziały", &TUdzial::StaticClass());
    shares->SetCurIndex(&TIndex::Create(*shares, "StartDate", "StartDate", false, false));
    report.AddContextObject("Udzialy", std::move(shares));
  }
  reportCaption = owner->GetNazwiskoImie();
  lookUpRoot = owner->ID();
}

void TWSFormsWlasciciel::DoCustomOperation(const TGUID* nodeID, int operationID, const OXNClass* nodeClass) {
  if (operationID == kFormsOpPITWizard) {
    TUdzialowiec* podatnik = nullptr;
    // A node that is not a TUdzialowiec gives nullptr, and the wizard opens without a preselected
    // taxpayer.
    if (nodeID) podatnik = dynamic_cast<TUdzialowiec*>(Tree()->GetNode(*nodeID, false, false));
    ListWindows().OpenPITWizard(*Tree(), podatnik);
    return;
  }
  TWSForms::DoCustomOperation(nodeID, operationID, nodeClass);
}

// ---- TWSOtherForms ----------------------------------------------------------------------------------------------

TWSOtherForms::~TWSOtherForms() {
  // The base destructor cannot reach DoClose: the reference must not outlive the workspace.
  if (gActiveOtherFormsSpace == this) gActiveOtherFormsSpace = nullptr;
}

std::string TWSOtherForms::RootCategory() { return "INNE"; }

void TWSOtherForms::PrepareReport(OXNFormReportData& /*report*/, std::string& reportCaption, TGUID& lookUpRoot) {
  reportCaption = "Formularz";
  lookUpRoot = TGUID();
}

void TWSOtherForms::DoOpen(const TGUID& parentID) {
  TWSForms::DoOpen(parentID);
  // Registration follows the base open, so the active pointer is set only once FForms has been
  // built.
  gActiveOtherFormsSpace = this;
}

void TWSOtherForms::DoClose() {
  TWSForms::DoClose();
  // Cleared only while it still names this workspace.
  if (gActiveOtherFormsSpace == this) gActiveOtherFormsSpace = nullptr;
}

void TWSOtherForms::DoCustomOperation(const TGUID* nodeID, int operationID, const OXNClass* nodeClass) {
  if (operationID == kFormsOpPITWizard) {
    // nodeID is ignored; this list never preselects a taxpayer.
    ListWindows().OpenPITWizard(*Tree(), nullptr);
    return;
  }
  TWSForms::DoCustomOperation(nodeID, operationID, nodeClass);
}

// Gives nullptr while no TWSOtherForms is open.
TWSOtherForms* ActiveOtherFormsSpace() { return gActiveOtherFormsSpace; }

}  // namespace kv
