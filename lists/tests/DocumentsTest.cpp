// The document context of the declaration builders: which node sets it builds for the company, the owner and
// the employee, when it drops them, and the forms it makes, opens and saves with their context objects.
#include <gtest/gtest.h>

#include "domain/Place.h"
#include "domain/Udzialy.h"
#include "domain/Zaliczki.h"
#include "engine/OXNExcept.h"
#include "engine/OXNFailures.h"
#include "lists/Documents.h"
#include "lists/tests/FormListsFixture.h"
#include "nodesets/Indexes.h"

namespace kv {
namespace {

// Each test builds its own OXNDocuments over the shared FTree. The helpers put employees, owners
// and advances where the context's sets look for them, and bind forms to a node set.
class DocumentsTest : public test::FormListsTest {
 protected:
  // A new employee of the firm with its sections; its ID.
  TGUID NewEmployee(const std::string& key) {
    // The employee goes under the "Place/Pracownicy" section of fixture node 1, which is where the
    // company's Pracownicy set finds it.
    TNode* employee = TNode::CreateAndApply(TPracownik::StaticClass(), *FTree, key, Section(1, "Place/Pracownicy"));
    // The employee's sections include the "Forms" node that the tests later look up to save an
    // employee's form into.
    employee->CreateSections();
    return employee->ID();
  }
  // A new owner with its sections; its ID.
  TGUID NewOwner(const std::string& key) {
    // The owner goes under the "Udziałowcy" node found by name. CreateSections gives it the
    // "RyczaltZaliczki" section that NewAdvance looks up.
    TNode* owner =
        TNode::CreateAndApply(TUdzialowiec::StaticClass(), *FTree, key, FTree->GetNode("Udziałowcy", false, false));
    owner->CreateSections();
    return owner->ID();
  }
  // Adds a TRyczaltZaliczka below the owner's "RyczaltZaliczki" section. That section must already
  // exist, as NewOwner and the fixture's SetUp make it for owners W2 and node 40.
  TGUID NewAdvance(const TGUID& owner, const std::string& key) {
    return TNode::CreateAndApply(TRyczaltZaliczka::StaticClass(), *FTree, key,
                                 FTree->GetNode(FTree->GetNode(owner, false, false), "RyczaltZaliczki", false, false))
        ->ID();
  }
  // A form of the definition attached to the set.
  std::unique_ptr<OXNFormReportData> FormIn(TNodeSet* set, const char* reportID = test::kCompanyForm) {
    // The form gets no node set of its own here; it only refers to the caller's set, which each
    // test keeps in a local that outlives the form.
    auto form = FReports.GetInstance(reportID, "", FTree.get());
    form->NodeBinding().SetNodeSet(set);
    return form;
  }
};

TEST_F(DocumentsTest, WithoutACompanyNoCompanySetIsBuiltAndNoFirmaIsAdded) {
  OXNDocuments context(*FTree);
  // An employee ID without a company ID builds none of the employee's sets either. Every company,
  // employee and owner accessor below stays null.
  context.SetPracownikID(DomainFixtureID(77));
  EXPECT_EQ(context.Firma(), nullptr);
  EXPECT_EQ(context.DokumentyFirmy(), nullptr);
  EXPECT_EQ(context.Place(), nullptr);
  EXPECT_EQ(context.SrodkiTrwale(), nullptr);
  EXPECT_EQ(context.Sprzedaz(), nullptr);
  EXPECT_EQ(context.Pracownicy(), nullptr);
  EXPECT_EQ(context.DokumentyPracownikow(), nullptr);
  EXPECT_EQ(context.Pracownik(), nullptr);
  EXPECT_EQ(context.DokumentyPracownika(), nullptr);
  EXPECT_EQ(context.Wlasciciel(), nullptr);
  EXPECT_EQ(context.Udzialy(), nullptr);

  // This set is built apart from the context only so the form has a node set. The check is that
  // neither Firma nor Wlasciciel is added while their IDs are unset.
  auto set = TNodeSet::CreateChildren(FTree.get(), Section(40, "Forms"));
  auto form = FormIn(set.get());
  context.AddContextObjects(*form);
  EXPECT_FALSE(form->ContextObjectExists("Firma"));
  EXPECT_FALSE(form->ContextObjectExists("Wlasciciel"));
}

TEST_F(DocumentsTest, AFormWithoutANodeSetIsRefusedAfterItGotTheCompany) {
  OXNDocuments context(*FTree, DomainFixtureID(1));
  auto form = FReports.GetInstance(test::kCompanyForm, "", FTree.get());
  try {
    // The form has no node set, so AddContextObjects throws with the message below.
    context.AddContextObjects(*form);
    FAIL() << "accepted";
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNDocuments.AddContextObjects: Report.NodeSet = nil");
  }
  // Firma is already in the form after the throw. The company object is added before the node set
  // is checked, so a caller catching the exception gets a partly filled form.
  EXPECT_EQ(form->GetContextObject("Firma"), Node(1));
}

TEST_F(DocumentsTest, TheCompanysSetsHoldItsDocumentsWithTheirIndexes) {
  // One form is saved into each section the company's sets read, plus one into the employee's
  // Forms, so each set can be checked for holding exactly its own section's node.
  const TGUID firmForm = SaveForm(test::kCompanyForm, Section(1, "Forms"));
  const TGUID payrollForm = SaveForm(test::kCompanyForm, Section(1, "Place/Forms"));
  const TGUID assetForm = SaveForm(test::kCompanyForm, Section(1, "ST/Forms"));
  const TGUID saleForm = SaveForm(test::kCompanyForm, Section(1, "Faktury/Forms"));
  const TGUID employee = NewEmployee("P1");
  const TGUID employeeForm =
      SaveForm(test::kCompanyForm, FTree->GetNode(FTree->GetNode(employee, false, false), "Forms", false, false));

  OXNDocuments context(*FTree, DomainFixtureID(1));
  EXPECT_EQ(context.Firma(), Node(1));
  // Each row gives a set, the single node it should hold and its expected index name. Only Place
  // is indexed (by "ReportID"); an empty name means no index.
  struct Case {
    const char* name;
    TNodeSet* set;
    TGUID held;
    std::string index;
  } cases[] = {
      {"DokumentyFirmy", context.DokumentyFirmy(), firmForm, ""},
      {"Place", context.Place(), payrollForm, "ReportID"},
      {"SrodkiTrwale", context.SrodkiTrwale(), assetForm, ""},
      {"Sprzedaz", context.Sprzedaz(), saleForm, ""},
      {"Pracownicy", context.Pracownicy(), employee, ""},
      {"DokumentyPracownikow", context.DokumentyPracownikow(), employeeForm, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.set, nullptr);
    // A count of 1 shows that each set reads only its own section's children and picks up nothing
    // from the other sections.
    EXPECT_EQ(c.set->AllNodesCount(), 1);
    EXPECT_TRUE(c.set->Exists(c.held));
    EXPECT_EQ(c.set->IndexName(), c.index);
  }

  // The employee form is held both by DokumentyPracownikow (all employees) and by
  // DokumentyPracownika (this employee).
  context.SetPracownikID(employee);
  EXPECT_EQ(context.Pracownik()->ID(), employee);
  EXPECT_TRUE(context.DokumentyPracownika()->Exists(employeeForm));

  // Fixture node 40 is the owner and node 41 one of its shares. The owner's sets come with their
  // own indexes: Udzialy by StartDate, and the two advance sets by RokMiesiac.
  context.SetWlascicielID(DomainFixtureID(40));
  EXPECT_EQ(context.Wlasciciel(), Node(40));
  EXPECT_TRUE(context.Udzialy()->Exists(DomainFixtureID(41)));
  EXPECT_EQ(context.Udzialy()->IndexName(), "StartDate");
  EXPECT_EQ(context.SkladkiZUS()->IndexName(), "RokMiesiac");
  EXPECT_EQ(context.ZaliczkiNaPodatekDochodowy()->IndexName(), "RokMiesiac");
  // ZaliczkiNaRyczalt's current index is the one over the fields "Rok; Miesiac". The next line
  // rules out both sides being null, which would make this equality pass trivially.
  EXPECT_EQ(context.ZaliczkiNaRyczalt()->GetIndexByFieldNames("Rok; Miesiac"), context.ZaliczkiNaRyczalt()->CurIndex());
  EXPECT_NE(context.ZaliczkiNaRyczalt()->CurIndex(), nullptr);
}

TEST_F(DocumentsTest, SetsAreKeptForTheSameIDAndDroppedWithTheIDTheyDependOn) {
  const TGUID employee = NewEmployee("P1");
  OXNDocuments context(*FTree, DomainFixtureID(1));
  context.SetPracownikID(employee);
  context.SetWlascicielID(DomainFixtureID(40));
  TNodeSet* firmDocs = context.DokumentyFirmy();
  TNodeSet* employeeDocs = context.DokumentyPracownika();
  TNodeSet* ownerDocs = context.DokumentyWlasciciela();

  // Setting the same company ID again keeps the very same set pointer, so a set is not rebuilt
  // when its ID does not change.
  context.SetFirmaID(DomainFixtureID(1));
  EXPECT_EQ(context.DokumentyFirmy(), firmDocs);

  // Another company: its sets go, the employee's and owner's stay.
  context.SetFirmaID(TGUID());
  // An empty TGUID is just another ID here. The company's sets drop to null, but employee and
  // owner state is not tied to the company.
  EXPECT_EQ(context.DokumentyFirmy(), nullptr);
  EXPECT_EQ(context.DokumentyPracownika(), employeeDocs);
  EXPECT_EQ(context.DokumentyWlasciciela(), ownerDocs);
  EXPECT_EQ(context.PracownikID(), employee);
}

TEST_F(DocumentsTest, ChangingTheOwnerGivesTheNewOwnersAdvances) {
  const TGUID first = DomainFixtureID(40);
  const TGUID second = NewOwner("W2");
  const TGUID firstAdvance = NewAdvance(first, "Z1");
  const TGUID secondAdvances[] = {NewAdvance(second, "Z1"), NewAdvance(second, "Z2")};

  // No company is given; the owner's sets are built without one.
  OXNDocuments context(*FTree);
  context.SetWlascicielID(first);
  ASSERT_EQ(context.ZaliczkiNaRyczalt()->AllNodesCount(), 1);
  EXPECT_TRUE(context.ZaliczkiNaRyczalt()->Exists(firstAdvance));

  // Switching owners rebuilds ZaliczkiNaRyczalt over the second owner's section: two nodes, and
  // none of the first owner's.
  context.SetWlascicielID(second);
  EXPECT_EQ(context.Wlasciciel()->ID(), second);
  EXPECT_EQ(context.ZaliczkiNaRyczalt()->AllNodesCount(), 2);
  EXPECT_FALSE(context.ZaliczkiNaRyczalt()->Exists(firstAdvance));
  for (const TGUID& id : secondAdvances) EXPECT_TRUE(context.ZaliczkiNaRyczalt()->Exists(id));
}

// A form still open on a set the context dropped used to be left with a freed set, which its release then
// touched.
TEST_F(DocumentsTest, AFormOpenOnADroppedSetIsReleasedSafely) {
  const TGUID second = NewOwner("W2");
  OXNDocuments context(*FTree);
  context.SetWlascicielID(DomainFixtureID(40));
  // Creating and saving puts a new node into the owner's documents. The form is then released and
  // reopened for editing, so it holds the node's lock.
  std::unique_ptr<OXNFormReportData> form = context.CreateDocument(test::kOwnerForm, context.DokumentyWlasciciela());
  context.UpdateDocument(*form);
  const TGUID id = form->NodeBinding().NodeID();
  form.reset();
  form = context.OpenDocument(FormNode(id), false, false);
  ASSERT_TRUE(FTree->IsLocked(id));

  // The first owner's sets are dropped while the form is still bound to one of them. The new
  // owner's document set starts empty.
  context.SetWlascicielID(second);
  EXPECT_EQ(context.DokumentyWlasciciela()->AllNodesCount(), 0);
  form->Fields().SetAsString("Nazwa", "Po zmianie");
  // Editing, saving and releasing the form still work on the dropped set: the lock is released and
  // the saved node keeps a description.
  context.UpdateDocument(*form);
  form.reset();
  EXPECT_FALSE(FTree->IsLocked(id));
  EXPECT_EQ(FormNode(id)->FDescription.empty(), false);

  // With no form attached, the next change frees what was dropped: the two kept sets of the first owner and
  // the second owner's documents and shares.
  context.Udzialy();
  // The tree's set count taken just before the change isolates what this SetWlascicielID frees;
  // releasing the form alone freed nothing.
  const int before = FTree->NodeSetsCount();
  context.SetWlascicielID(DomainFixtureID(40));
  EXPECT_EQ(FTree->NodeSetsCount(), before - 4);
}

TEST_F(DocumentsTest, UnknownOwnerEmployeeAndCompanyRaise) {
  OXNDocuments context(*FTree, DomainFixtureID(1));
  // An ID of the wrong kind is accepted when set; the failure comes only when the node is read.
  context.SetWlascicielID(DomainFixtureID(1));  // the firm is no owner
  context.SetPracownikID(DomainFixtureID(40));  // nor is the owner an employee
  // The unary plus turns each capture-less lambda into a plain function pointer, so both have one
  // type and fit one initializer list.
  for (auto read : {+[](OXNDocuments& c) { c.Wlasciciel(); }, +[](OXNDocuments& c) { c.Pracownik(); }}) {
    try {
      read(context);
      ADD_FAILURE() << "found";
    } catch (const OXNNodeNotFoundException& e) {
      EXPECT_STREQ(e.what(), "TNodeSet.Get: obiekt nie istnieje.");
    }
  }
  // An unknown company ID is likewise stored without complaint and raises only when Firma() is
  // read.
  context.SetFirmaID(DomainFixtureID(999));
  EXPECT_THROW(context.Firma(), OXNNodeNotFoundException);
}

TEST_F(DocumentsTest, AnOwnersDocumentIsMadeSavedAndOpenedWithTheOwnerAndSharesAsContext) {
  OXNDocuments context(*FTree, DomainFixtureID(1));
  context.SetWlascicielID(DomainFixtureID(40));
  TNodeSet* ownerDocs = context.DokumentyWlasciciela();

  // The new form is marked NewReport and bound to the given set. It gets Firma, Wlasciciel and
  // Udzialy as context objects, and Udzialy is the context's own set object.
  std::unique_ptr<OXNFormReportData> created = context.CreateDocument(test::kOwnerForm, ownerDocs);
  EXPECT_TRUE(created->NewReport);
  EXPECT_EQ(created->NodeBinding().NodeSet(), ownerDocs);
  EXPECT_EQ(created->GetContextObject("Firma"), Node(1));
  EXPECT_EQ(created->GetContextObject("Wlasciciel"), Node(40));
  EXPECT_EQ(created->GetContextObject("Udzialy"), context.Udzialy());
  created->Fields().SetAsString("Nazwa", "Zeznanie");
  // After UpdateDocument the binding carries the stored node's ID. Releasing the form then leaves
  // that node unlocked.
  context.UpdateDocument(*created);
  const TGUID id = created->NodeBinding().NodeID();
  created.reset();
  ASSERT_TRUE(ownerDocs->Exists(id));
  EXPECT_FALSE(FTree->IsLocked(id));

  // Get returns a plain node; the cast is needed because OpenDocument takes an OXNFormNode.
  auto* node = dynamic_cast<OXNFormNode*>(ownerDocs->Get(id));
  // With both flags false the document opens for editing: the saved field is loaded, the owner is
  // its context, and the node is locked again.
  std::unique_ptr<OXNFormReportData> opened = context.OpenDocument(node, false, false);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->Fields().GetAsString("Nazwa"), "Zeznanie");
  EXPECT_EQ(opened->GetContextObject("Wlasciciel"), Node(40));
  EXPECT_TRUE(FTree->IsLocked(id));
}

TEST_F(DocumentsTest, OpeningReusesDataOfTheSameFormAndFreesDataOfAnother) {
  const TGUID id = SaveForm(test::kCompanyForm, Section(1, "Forms"));
  OXNDocuments context(*FTree, DomainFixtureID(1));
  auto* node = dynamic_cast<OXNFormNode*>(context.DokumentyFirmy()->Get(id));

  std::unique_ptr<OXNFormReportData> same = FReports.GetInstance(test::kCompanyForm, "", FTree.get());
  OXNFormReportData* sameForm = same.get();
  // `same` is of the node's own definition, so OpenDocument takes it over: the result is that same
  // object and `same` is left empty. The first flag true opens the document read-only, which takes
  // no lock.
  std::unique_ptr<OXNFormReportData> opened = context.OpenDocument(node, true, false, same);
  EXPECT_EQ(opened.get(), sameForm);
  EXPECT_EQ(same, nullptr);
  EXPECT_TRUE(opened->NodeBinding().ReadOnly);
  EXPECT_EQ(opened->NodeBinding().NodeID(), id);
  EXPECT_FALSE(FTree->IsLocked(id));
  opened.reset();

  std::unique_ptr<OXNFormReportData> other = FReports.GetInstance(test::kOtherForm, "", FTree.get());
  // `other` is of a different definition, so OpenDocument frees it and returns a new form of the
  // node's definition, with the company in its context.
  opened = context.OpenDocument(node, false, false, other);
  EXPECT_EQ(other, nullptr);  // freed
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->ReportID(), test::kCompanyForm);
  EXPECT_EQ(opened->GetContextObject("Firma"), Node(1));
}

TEST_F(DocumentsTest, ANodeInNoBuiltSetOpensNothingAndLeavesTheDataAlone) {
  const TGUID id = SaveForm(test::kCompanyForm, Section(1, "Forms"));
  OXNDocuments context(*FTree, DomainFixtureID(1));  // DokumentyFirmy not built
  std::unique_ptr<OXNFormReportData> data = FReports.GetInstance(test::kOtherForm, "", FTree.get());
  // FindNodeSet only searches sets the context has already built, and DokumentyFirmy was never
  // read. So OpenDocument returns null and leaves `data` with the caller, as it also does for a
  // null node.
  EXPECT_EQ(context.OpenDocument(FormNode(id), false, false, data), nullptr);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(context.OpenDocument(nullptr, false, false, data), nullptr);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(context.FindNodeSet(FormNode(id)), nullptr);
}

TEST_F(DocumentsTest, FindNodeSetTriesTheEmployeesDocumentsBeforeOneEmployees) {
  const TGUID employee = NewEmployee("P1");
  const TGUID id =
      SaveForm(test::kCompanyForm, FTree->GetNode(FTree->GetNode(employee, false, false), "Forms", false, false));
  OXNDocuments context(*FTree, DomainFixtureID(1));
  context.SetPracownikID(employee);
  // Only the single employee's set exists at this point. FindNodeSet returns it, and opening
  // through it adds Pracownik to the form's context.
  TNodeSet* one = context.DokumentyPracownika();
  EXPECT_EQ(context.FindNodeSet(FormNode(id)), one);
  EXPECT_EQ(context.OpenDocument(FormNode(id), true, false)->GetContextObject("Pracownik"), context.Pracownik());

  // Once DokumentyPracownikow is built, it is searched first and wins. A form opened through it
  // gets no Pracownik, because that set is not tied to one employee.
  TNodeSet* all = context.DokumentyPracownikow();
  EXPECT_EQ(context.FindNodeSet(FormNode(id)), all);
  EXPECT_FALSE(context.OpenDocument(FormNode(id), true, false)->ContextObjectExists("Pracownik"));
}

}  // namespace
}  // namespace kv
