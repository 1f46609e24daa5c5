// The form-document list workspaces: the list and its filter with the time filter, new documents through the
// "Nowy dokument" window, opening, deleting, and the custom operations (identification data, PIT wizard).
#include <gtest/gtest.h>

#include "domain/Udzialy.h"
#include "engine/OXNFailures.h"
#include "lists/FormSpaces.h"
#include "lists/ListSpaces.h"
#include "lists/tests/FormListsFixture.h"
#include "nodesets/FilterDef.h"
#include "nodesets/NodeSetFilters.h"

namespace kv {
namespace {

constexpr uint8_t kBooleanType = 4;  // the type registry's Boolean

// These are the time options in the order FormsTimeFilter checks them. When several are true, the
// first one in this order decides.
const char* const kTimeValues[] = {"BieżącyMiesiąc",       "BieżącyRok",      "OstatnieDwaMiesiące",
                                   "OstatnieTrzyMiesiące", "OstatniePółRoku", "OstatniRok"};

// A filter definition as the forms list builds it: the time filter with its six values (those named in
// trueValues set), the document type and the description.
void BuildFilter(TFilterDef& def, std::initializer_list<std::string_view> trueValues) {
  // The time item is a radio group, but values are set one by one here, so a test can turn on
  // several at once to check which one wins.
  def.SetEnabled(true);
  TFilterDefItem& time = def.AddItem("OstatnieDokumenty", "Ostatnie dokumenty");
  time.SetEnabled(true);
  time.SetIsRadioGroup(true);
  for (const char* id : kTimeValues) {
    bool on = false;
    // A value is on when its ID matches any entry of trueValues; comparing a string_view with the
    // const char* compares contents.
    for (std::string_view v : trueValues) on = on || v == id;
    time.AddValue(id, id, Variant(false), kBooleanType).SetValue(Variant(on));
  }
  // The text items start empty with their items left disabled, so they add nothing unless a test
  // enables them.
  def.AddItem("TypDokumentu", "Typ").AddValue("TypDokumentu", "Typ", Variant(""), kFilterTextType);
  def.AddItem("Description", "Opis").AddValue("Description", "Opis", Variant(""), kFilterTextType);
}

// Builds one month term in FormsTimeFilter's format, e.g. Month(2011, 12) gives "((Year = 2011)
// and (Month = 12))"; several months are joined with " or ".
std::string Month(int year, int month) {
  return "((Year = " + std::to_string(year) + ") and (Month = " + std::to_string(month) + "))";
}

TEST(FormsTimeFilter, BuildsTheMonthTermsBackwardsFromToday) {
  // Two fixed days are used; the February one shows the walk back crossing into the previous year.
  const TDateTime december = EncodeDate(2011, 12, 15), february = EncodeDate(2011, 2, 28);
  struct Case {
    TDateTime today;
    std::vector<std::string_view> trueValues;
    std::string expected;
  } cases[] = {
      {december, {"BieżącyMiesiąc"}, "((Year = 2011) and (Month = 12))"},
      {december, {"BieżącyRok"}, "(Year = 2011)"},
      {december,
       {"OstatnieTrzyMiesiące"},
       "((Year = 2011) and (Month = 12)) or ((Year = 2011) and (Month = 11)) or ((Year = 2011) and (Month = 10))"},
      {december,
       {"OstatniePółRoku"},
       Month(2011, 12) + " or " + Month(2011, 11) + " or " + Month(2011, 10) + " or " + Month(2011, 9) + " or " +
           Month(2011, 8) + " or " + Month(2011, 7)},
      {february, {"OstatnieDwaMiesiące"}, "((Year = 2011) and (Month = 2)) or ((Year = 2011) and (Month = 1))"},
      {february,
       {"OstatnieTrzyMiesiące"},
       "((Year = 2011) and (Month = 2)) or ((Year = 2011) and (Month = 1)) or ((Year = 2010) and (Month = 12))"},
      {february,
       {"OstatniRok"},
       Month(2011, 2) + " or " + Month(2011, 1) + " or " + Month(2010, 12) + " or " + Month(2010, 11) + " or " +
           Month(2010, 10) + " or " + Month(2010, 9) + " or " + Month(2010, 8) + " or " + Month(2010, 7) + " or " +
           Month(2010, 6) + " or " + Month(2010, 5) + " or " + Month(2010, 4) + " or " + Month(2010, 3)},
      // The first true value in the list's order decides.
      {february, {"OstatniRok", "BieżącyRok"}, "(Year = 2011)"},
      {february, {}, ""},
  };
  // Every case starts from a filter with all six values false, then turns on only its own values.
  for (const Case& c : cases) {
    TFilterDef def;
    BuildFilter(def, {});
    for (std::string_view v : c.trueValues) def.GetItem("OstatnieDokumenty")->GetValue(v)->SetValue(Variant(true));
    // The streamed text names the case's first value (or "none") in a failure message.
    EXPECT_EQ(FormsTimeFilter(*def.GetItem("OstatnieDokumenty"), c.today), c.expected)
        << (c.trueValues.empty() ? "none" : c.trueValues[0]);
  }
}

class FormSpacesTest : public test::FormListsTest {
 protected:
  void SetUp() override {
    FormListsTest::SetUp();
    // The owner-forms space works on node 40's "Forms" section. The other-forms space gets a new
    // node created with no parent.
    FOwnerForms = Section(40, "Forms")->ID();
    FOtherFormsSection = TNode::CreateAndApply(TNode::StaticClass(), *FTree, "OtherForms", nullptr)->ID();
  }

  std::unique_ptr<TWSFormsWlasciciel> OpenOwnerForms() {
    // The name "Forms" is the one the list set is registered under, as GetNodeSet("Forms") in the
    // first test shows.
    auto space = std::make_unique<TWSFormsWlasciciel>(FTree.get(), "Forms");
    space->Open(FOwnerForms);
    return space;
  }
  std::unique_ptr<TWSOtherForms> OpenOtherForms() {
    auto space = std::make_unique<TWSOtherForms>(FTree.get(), "Forms");
    space->Open(FOtherFormsSection);
    return space;
  }
  // Sets the form node's period and applies it.
  void SetPeriod(const TGUID& id, int year, int month) {
    // A fresh children set of the node's parent does the edit and applies it, so the period is
    // stored before any space reads the forms.
    auto set = TNodeSet::CreateChildren(FTree.get(), FTree->GetNode(id, false, false)->ParentID());
    TNode* node = set->BeginEdit(id);
    node->SetFieldValue("Year", Variant(int32_t(year)));
    node->SetFieldValue("Month", Variant(int32_t(month)));
    set->ApplyUpdates(true);
  }

  const OXNClass& FormClass() { return OXNFormNode::StaticClass(); }

  TGUID FOwnerForms;
  TGUID FOtherFormsSection;
};

TEST_F(FormSpacesTest, TheListHoldsTheSectionsFormsByCreationTime) {
  const TGUID id = SaveForm(test::kOwnerForm, Section(40, "Forms"));
  auto space = OpenOwnerForms();
  TNodeSet* list = space->VisualTreeData();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list, space->GetNodeSet("Forms"));
  // The list is ordered by creation time through its index.
  EXPECT_EQ(list->IndexName(), "CreationDateTime");
  EXPECT_EQ(space->Form(id), FormNode(id));
  // Form returns null for a node that is not in the list, such as the owner itself.
  EXPECT_EQ(space->Form(DomainFixtureID(40)), nullptr);
  // CanHandle accepts the form node class and refuses other classes such as the owner's.
  EXPECT_TRUE(space->CanHandle(&FormClass(), 0));
  EXPECT_FALSE(space->CanHandle(&TUdzialowiec::StaticClass(), 0));
  EXPECT_EQ(space->RootCategory(), "WLASCICIEL");
  // A space that was never opened still reports its root category.
  EXPECT_EQ(TWSOtherForms(FTree.get(), "").RootCategory(), "INNE");
  // The tree view finds both kinds by their class names among the domain lists.
  EXPECT_EQ(FindListSpaceClass("TWSFormsWlasciciel"), &TWSFormsWlasciciel::StaticSpaceClass());
  EXPECT_EQ(FindListSpaceClass("TWSOtherForms"), &TWSOtherForms::StaticSpaceClass());
}

TEST_F(FormSpacesTest, TheFilterKeepsTheRecentDocumentsAndSetsTheTextFilters) {
  const TGUID december = SaveForm(test::kOwnerForm, Section(40, "Forms"));
  const TGUID october = SaveForm(test::kOwnerForm, Section(40, "Forms"));
  const TGUID september = SaveForm(test::kOwnerForm, Section(40, "Forms"));
  // Three forms dated December, October and September 2011; no form has November.
  SetPeriod(december, 2011, 12);
  SetPeriod(october, 2011, 10);
  SetPeriod(september, 2011, 9);
  auto space = OpenOwnerForms();
  TNodeSet* list = space->VisualTreeData();

  // With the clock at 15 December 2011, OstatnieTrzyMiesiące covers December, November and
  // October, so the September form is filtered out.
  TManualClock clock(EncodeDate(2011, 12, 15));
  const TScopedInstall<IClock*> use = InstallClock(&clock);
  TFilterDef def;
  BuildFilter(def, {"OstatnieTrzyMiesiące"});
  // Enabling TypDokumentu with text "wlasc" turns on fast string filter 1. Filter 3 stays off
  // because Description was left disabled.
  def.GetItem("TypDokumentu")->SetEnabled(true);
  def.GetItem("TypDokumentu")->GetValue(0).SetValue(Variant("wlasc"));
  // ProcessFilter returns only the time expression and does not apply it; the test applies it with
  // SetContentFilter.
  const std::string expression = space->ProcessFilter(def, list);
  EXPECT_EQ(expression, Month(2011, 12) + " or " + Month(2011, 11) + " or " + Month(2011, 10));
  EXPECT_TRUE(list->Filters().FastStringFilter(1).Filtered);
  EXPECT_FALSE(list->Filters().FastStringFilter(3).Filtered);
  list->Filters().SetContentFilter(expression);
  // The December and October forms remain visible.
  EXPECT_EQ(list->Count(), 2);
  EXPECT_TRUE(list->GetIfVisible(december));
  EXPECT_TRUE(list->GetIfVisible(october));

  // A disabled definition gives no expression and resets the text filters.
  def.SetEnabled(false);
  // A disabled definition gives an empty expression and clears the text filter set earlier.
  EXPECT_EQ(space->ProcessFilter(def, list), "");
  EXPECT_FALSE(list->Filters().FastStringFilter(1).Filtered);
}

TEST_F(FormSpacesTest, AddingOpensTheChosenDefinitionAsANewDocumentOfTheOwner) {
  auto space = OpenOwnerForms();
  test::TFakeListWindows& windows = FWindows.Windows;
  windows.NewFormChoice = test::kOwnerForm;
  // AddNew asks the windows for a definition in the space's root category, and the fake answers
  // with NewFormChoice.
  space->AddNew(nullptr, nullptr);
  EXPECT_EQ(windows.NewFormCategories, std::vector<std::string>{"WLASCICIEL"});
  ASSERT_EQ(windows.FormWindows.size(), 1u);
  const test::TFakeListWindows::TFormWindow& window = windows.FormWindows[0];
  // The caption and look-up root come from the owner node 40 that the space belongs to.
  EXPECT_EQ(window.Caption, "Kowalski Jan");
  EXPECT_EQ(window.LookUpRoot, DomainFixtureID(40));
  EXPECT_TRUE(window.NewForm);
  EXPECT_TRUE(window.CanSave);
  OXNFormReportData& form = *window.Report;
  EXPECT_EQ(form.ReportID(), test::kOwnerForm);
  EXPECT_TRUE(form.NewReport);
  // The new form owns a node set of its own, separate from the list.
  EXPECT_TRUE(form.NodeBinding().FreeNodeSet());
  EXPECT_NE(form.NodeBinding().NodeSet(), space->VisualTreeData());
  EXPECT_EQ(form.GetContextObject("Wlasciciel"), Node(40));
  auto* shares = dynamic_cast<TNodeSet*>(form.GetContextObject("Udzialy"));
  ASSERT_NE(shares, nullptr);
  EXPECT_TRUE(shares->Exists(DomainFixtureID(41)));
  EXPECT_EQ(shares->IndexName(), "StartDate");

  // Saved from its window, the document joins the list.
  form.NodeBinding().SaveReport(true, false, false, false);
  // The list still sees a document stored through the form's own set.
  EXPECT_TRUE(space->VisualTreeData()->Exists(form.NodeBinding().NodeID()));
}

TEST_F(FormSpacesTest, AddingWithoutAChoiceOrWithAnUnknownDefinitionOpensNoWindow) {
  auto space = OpenOtherForms();
  test::TFakeListWindows& windows = FWindows.Windows;
  // The empty choice acts as a cancel: no form window and no error box.
  space->AddNew(nullptr, nullptr);  // nothing chosen
  EXPECT_EQ(windows.NewFormCategories, std::vector<std::string>{"INNE"});
  EXPECT_TRUE(windows.FormWindows.empty());
  EXPECT_TRUE(FServices.UI.ErrorBoxes.empty());

  // A ReportID missing from the catalogue gives the error box below and opens no window.
  windows.NewFormChoice = "BRAK_1";
  space->AddNew(nullptr, nullptr);
  EXPECT_TRUE(windows.FormWindows.empty());
  EXPECT_EQ(FServices.UI.ErrorBoxes,
            std::vector<std::string>{
                "Nieznany typ formularza: Program nie może odszukać pliku definicji formularza, jeżeli jest to "
                "formularz nieaktualny to można go doinstalować poprzez menu \"Narzędzia/Sprawdź dostępność "
                "aktualizacji\", wybranie go z listy nieaktualnych formularzy i pobranie z serwera "
                "aktualizacyjnego."});

  // An other-forms document has no owner, so it gets a plain caption, an empty look-up root and no
  // Wlasciciel context.
  windows.NewFormChoice = test::kOtherForm;
  space->AddNew(nullptr, nullptr);
  ASSERT_EQ(windows.FormWindows.size(), 1u);
  EXPECT_EQ(windows.FormWindows[0].Caption, "Formularz");
  EXPECT_TRUE(windows.FormWindows[0].LookUpRoot.IsEmpty());
  EXPECT_FALSE(windows.FormWindows[0].Report->ContextObjectExists("Wlasciciel"));
}

TEST_F(FormSpacesTest, EditingOpensTheStoredDocumentOrSaysItIsLocked) {
  const TGUID id = SaveForm(test::kOwnerForm, Section(40, "Forms"));
  auto space = OpenOwnerForms();
  test::TFakeListWindows& windows = FWindows.Windows;
  // Editing opens the stored document in a window with saving allowed. The node stays locked while
  // that window holds the report.
  space->Edit(&id, &FormClass());
  ASSERT_EQ(windows.FormWindows.size(), 1u);
  EXPECT_FALSE(windows.FormWindows[0].NewForm);
  EXPECT_TRUE(windows.FormWindows[0].CanSave);
  EXPECT_EQ(windows.FormWindows[0].Caption, "Kowalski Jan");
  EXPECT_EQ(windows.FormWindows[0].Report->NodeBinding().NodeID(), id);
  EXPECT_EQ(windows.FormWindows[0].Report->GetContextObject("Wlasciciel"), Node(40));
  EXPECT_TRUE(FTree->IsLocked(id));

  // Open in the first window: a second opening gets the locked-node message.
  space->Edit(&id, &FormClass());
  EXPECT_EQ(windows.FormWindows.size(), 1u);
  EXPECT_EQ(windows.LockedMessages, std::vector<TGUID>{id});

  // Clearing FormWindows destroys the held report, which releases the node's lock.
  windows.FormWindows.clear();  // the window closes
  EXPECT_FALSE(FTree->IsLocked(id));
  const TGUID stranger = DomainFixtureID(40);
  // A node that is not in the list is ignored.
  space->Edit(&stranger, &FormClass());  // not in the list: nothing
  EXPECT_TRUE(windows.FormWindows.empty());
}

TEST_F(FormSpacesTest, EditingADocumentWhoseDefinitionIsGoneShowsTheMessage) {
  const TGUID id = SaveForm(test::kOtherForm, Section(40, "Forms"));
  // Deleting the definition after saving means the stored document's definition cannot be found.
  FReports.Delete(test::kOtherForm);
  auto space = OpenOwnerForms();
  space->Edit(&id, &FormClass());
  EXPECT_TRUE(FWindows.Windows.FormWindows.empty());
  ASSERT_EQ(FServices.UI.ErrorBoxes.size(), 1u);
  // rfind with position 0 returning 0 checks that the error text starts with this prefix.
  EXPECT_EQ(FServices.UI.ErrorBoxes[0].rfind("Nieznany typ formularza: Program nie może odszukać", 0), 0u);
  // A failed opening leaves no lock behind.
  EXPECT_FALSE(FTree->IsLocked(id));
}

TEST_F(FormSpacesTest, DeletingAsksWithTheDescriptionAndIgnoresNodesNotInTheList) {
  const TGUID id = SaveForm(test::kOwnerForm, Section(40, "Forms"));
  auto space = OpenOwnerForms();
  test::TFakeListWindows& windows = FWindows.Windows;
  const TGUID stranger = DomainFixtureID(41);
  // A node that is not in the list, here a share, is not asked about.
  space->Delete(&stranger, &FormClass());
  EXPECT_TRUE(windows.Deletions.empty());

  const std::string description = FormNode(id)->FDescription;
  ASSERT_FALSE(description.empty());
  // With the answer set to no, the deletion is recorded but the node stays in the list.
  windows.ConfirmDeletion = false;
  space->Delete(&id, &FormClass());
  ASSERT_EQ(windows.Deletions.size(), 1u);
  // The question quotes the form node's description.
  EXPECT_EQ(windows.Deletions[0].Message, "Czy skasować formularz " + description + " ?");
  EXPECT_EQ(windows.Deletions[0].NodeSet, space->VisualTreeData());
  EXPECT_TRUE(space->VisualTreeData()->Exists(id));

  windows.ConfirmDeletion = true;
  // Confirming deletes the node through the list's own set and applies the change.
  space->Delete(&id, &FormClass());
  EXPECT_FALSE(space->VisualTreeData()->Exists(id));
}

TEST_F(FormSpacesTest, Operation2003SavesTheIdentificationDataOfAFormNodeOnly) {
  const TGUID id = SaveForm(test::kOwnerForm, Section(40, "Forms"));
  auto space = OpenOwnerForms();
  // A class other than the form node class makes the operation do nothing, so the global value
  // stays empty.
  space->CustomOperation(&id, kFormsOpZapiszDaneIdentyfikacyjne, &TUdzialowiec::StaticClass());
  EXPECT_EQ(FReports.GetGlobalValueString("GSTR_Zapisany"), "");
  space->CustomOperation(&id, kFormsOpZapiszDaneIdentyfikacyjne, &FormClass());
  // With the form class, the definition's script procedure writes the owner's surname into
  // GSTR_Zapisany. The notes are printed to help diagnose a failure.
  EXPECT_EQ(FReports.GetGlobalValueString("GSTR_Zapisany"), "Kowalski") << ::testing::PrintToString(FNotes.Messages);
  // The document is closed again afterwards: no lock remains and no window is opened.
  EXPECT_FALSE(FTree->IsLocked(id));
  EXPECT_TRUE(FWindows.Windows.FormWindows.empty());
}

TEST_F(FormSpacesTest, Operation2001OpensThePITWizardWithTheOwnerOrNone) {
  auto owners = OpenOwnerForms();
  auto others = OpenOtherForms();
  test::TFakeListWindows& windows = FWindows.Windows;
  const TGUID owner = DomainFixtureID(40), share = DomainFixtureID(41);
  // Only an owner ID in the owner-forms space passes the owner node to the wizard. A share, or any
  // ID in the other-forms space, opens the wizard with a null Podatnik.
  owners->CustomOperation(&owner, kFormsOpPITWizard, &TUdzialowiec::StaticClass());
  owners->CustomOperation(&share, kFormsOpPITWizard, &TUdzial::StaticClass());
  others->CustomOperation(&owner, kFormsOpPITWizard, &TUdzialowiec::StaticClass());
  ASSERT_EQ(windows.Wizards.size(), 3u);
  EXPECT_EQ(windows.Wizards[0].Podatnik, Node(40));
  EXPECT_EQ(windows.Wizards[0].Database, FTree.get());
  EXPECT_EQ(windows.Wizards[1].Podatnik, nullptr);
  EXPECT_EQ(windows.Wizards[2].Podatnik, nullptr);

  const TGUID missing = DomainFixtureID(999);
  // An ID missing from the tree raises even when no class is given.
  EXPECT_THROW(owners->CustomOperation(&missing, kFormsOpPITWizard, nullptr), OXNNodeNotFoundException);
  // Operation 2002 is not handled by this space, so no wizard is opened.
  owners->CustomOperation(&owner, 2002, nullptr);  // not theirs: nothing
  EXPECT_EQ(windows.Wizards.size(), 3u);
}

TEST_F(FormSpacesTest, TheOtherFormsOpenedLastAreActiveUntilClosedOrFreed) {
  // ActiveOtherFormsSpace is the TWSOtherForms opened most recently, or null when none is open.
  EXPECT_EQ(ActiveOtherFormsSpace(), nullptr);
  auto first = OpenOtherForms();
  EXPECT_EQ(ActiveOtherFormsSpace(), first.get());
  auto second = OpenOtherForms();
  EXPECT_EQ(ActiveOtherFormsSpace(), second.get());
  // Closing a space that is not the active one leaves the active one unchanged.
  first->Close();  // not the active one
  EXPECT_EQ(ActiveOtherFormsSpace(), second.get());
  second->Close();
  EXPECT_EQ(ActiveOtherFormsSpace(), nullptr);
  // Opening a closed space again makes it the active one.
  first->Open(FOtherFormsSection);
  EXPECT_EQ(ActiveOtherFormsSpace(), first.get());
  // Destroying the active space while it is open resets the active space to null.
  first.reset();  // freed while open
  EXPECT_EQ(ActiveOtherFormsSpace(), nullptr);
}

}  // namespace
}  // namespace kv
