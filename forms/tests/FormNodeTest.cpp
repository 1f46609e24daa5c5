// The form node and the filled form in it: storage keys, defaults and the texts the lists read; saving a
// form into a node of a page file and opening it again through the catalogue; the filing state and its
// reset on a copy; the node's edit lock, a foreign node, a damaged one and a lock held elsewhere; the
// domain's form-node classes read back from the page file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "engine/OXNFailures.h"
#include "engine/OXNExcept.h"
#include "forms/tests/FormsFixture.h"
#include "nodesets/NodeSetNotifier.h"

namespace kv {
namespace {

using test::Header;
using test::WriteDefinition;

TEST(FormNode, PropertiesHaveTheirStorageKeysAndDefaults) {
  TEngineScope engine;
  RegisterFormNodeClass();
  OXNClassInfo& info = GetOXNClassInfos().GetClassInfo(OXNFormNode::StaticClass(), false);
  EXPECT_EQ(info.ClassID(), 3001);
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {{"ReportID", "R"},      {"Symbol", "S"},        {"Description", "D"}, {"Year", "Y"},
               {"Month", "M"},         {"TagInt", "I"},        {"Printed", "P"},     {"PrintedDateTime", "O"},
               {"Sent", "T"},          {"SentDateTime", "1"},  {"Status", "2"},      {"StatusOpis", "3"},
               {"RefId", "4"},         {"UPOReceived", "5"},   {"UPO", "6"},         {"UPODate", "7"},
               {"da_NIP", "8"},        {"da_Nazwisko", "0"},   {"da_Kwota", "C"},    {"upo_NIP2", "Z"},
               {"upo_Przyjeto", "U"},  {"Category", ""},       {"upo_PESEL1", ""},   {"FakturaNumer", ""}};
  for (const Case& c : cases) EXPECT_EQ(info.GetFieldDef(c.name)->Alias, c.key) << c.name;
  EXPECT_EQ(info.GetFieldDef("Description")->DisplayName, "Opis");
  EXPECT_EQ(info.GetFieldDef("Month")->DisplayName, "Miesiąc");
  EXPECT_TRUE(info.GetFieldDef("YearMonth")->DontSave);

  OXNFormNode node;
  node.InitNewNode();
  EXPECT_EQ(node.FFakturaWaluta, "PLN");
  EXPECT_EQ(node.FFakturaKursWaluty, 1);
  node.FFakturaSumaNetto = 10.005;
  EXPECT_DOUBLE_EQ(node.FakturaNettoWPLN(), 10.01);
  node.FFakturaKursWaluty = 4.3;
  node.FFakturaSumaVAT = 2.3;
  EXPECT_DOUBLE_EQ(node.FakturaWartoscWPLN(), 52.91);  // 12.305 * 4.3 = 52.9115
  node.FFakturaZaplaconeKwota = 2.305;
  EXPECT_DOUBLE_EQ(node.FakturaPozostajeDoZaplaty(), 10.0);
  node.FYear = 2011;
  node.FMonth = 3;
  EXPECT_EQ(node.YearMonth(), "2011-03");
  EXPECT_EQ(node.GetAnsiString("YearMonth"), "2011-03");
  node.FPrinted = true;
  EXPECT_EQ(node.PrintedDateTimeStr(), "-");  // printed, but no time
  node.FUPODate = EncodeDate(2011, 4, 1);
  EXPECT_EQ(node.UPODateTimeStr(), "-");  // not sent
  node.FSent = true;
  EXPECT_EQ(node.UPODateTimeStr(), "2011-04-01");
  node.FDescription = "PIT-4R 2011";
  EXPECT_EQ(node.GetNodeDescription(), "PIT-4R 2011");
}

// The domain's form-node classes are registered under their class ids, each derived from the base the
// domain's class table names: a stored node of each loads from the page file as that class, with the form
// node's properties.
class DomainFormNodeTest : public test::FormsDatabaseTest {};

TEST_F(DomainFormNodeTest, DomainFormNodesLoadFromThePageFileAsTheirClasses) {
  struct Case {
    int32_t ClassID;
    const OXNClass& (*Class)();
    const OXNClass& (*Base)();
  } cases[] = {{3010, &TFormVAT7::StaticClass, &OXNFormNode::StaticClass},
               {3011, &TFormVAT7_7::StaticClass, &TFormVAT7::StaticClass},
               {3020, &TFormDowodyKsiegowe::StaticClass, &OXNFormNode::StaticClass},
               {3021, &TFormDW_1::StaticClass, &TFormDowodyKsiegowe::StaticClass}};
  std::unique_ptr<TNodeSet> set = FormsSet();
  std::vector<TGUID> ids;
  for (const Case& c : cases) {
    ASSERT_NE(GetOXNClassInfos().FindClassInfo(c.ClassID), nullptr) << c.ClassID;
    EXPECT_EQ(&GetOXNClassInfos().GetClass(c.ClassID), &c.Class()) << c.ClassID;
    EXPECT_EQ(c.Class().Parent(), &c.Base()) << c.ClassID;
    TNode* node = TNode::Create(c.Class(), *set, nullptr, std::to_string(c.ClassID), nullptr);
    node->SetAnsiString("Description", "D" + std::to_string(c.ClassID));
    node->SetInteger("Year", 2024);
    ids.push_back(node->ID());
  }
  set->ApplyUpdates(true);
  set.reset();
  Open();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].ClassID);
    TNode* node = FTree->GetNode(ids[i], false, false);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(&node->ClassType(), &cases[i].Class());
    EXPECT_EQ(node->DBClassInfo().ClassID(), cases[i].ClassID);
    auto* form = dynamic_cast<OXNFormNode*>(node);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->FDescription, "D" + std::to_string(cases[i].ClassID));
    EXPECT_EQ(form->FYear, 2024);
  }
  // A second registration leaves every class as it is.
  const int count = GetOXNClassInfos().Count();
  RegisterFormNodeClass();
  EXPECT_EQ(GetOXNClassInfos().Count(), count);
}

// The invoice in złote: a half grosz at the exchange rate rounds away from zero, where a floating product
// lands a hair below it.
TEST(FormNode, InvoiceAmountsInZlotyRoundHalfGroszUp) {
  struct TCase {
    double Netto, VAT, Kurs, NettoPLN, VATPLN, WartoscPLN;
  } cases[] = {
      {1793.35, 0, 4.3, 7711.41, 0, 7711.41},                      // 7711.405
      {1986.12, 0.24, 4.125, 8192.75, 0.99, 8193.74},              // 8192.745, 0.99, 8193.735
      {2049.00, 16.00, 4.005, 8206.25, 64.08, 8270.33},            // 8206.245, 64.08, 8270.325
      {1000000000.05, 0, 4.3, 4300000000.22, 0, 4300000000.22},    // 4300000000.215
  };
  TEngineScope engine;
  RegisterFormNodeClass();
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Netto << " x " << c.Kurs);
    OXNFormNode node;
    node.InitNewNode();
    node.FFakturaSumaNetto = c.Netto;
    node.FFakturaSumaVAT = c.VAT;
    node.FFakturaKursWaluty = c.Kurs;
    EXPECT_EQ(node.FakturaNettoWPLN(), c.NettoPLN);
    EXPECT_EQ(node.FakturaVATWPLN(), c.VATPLN);
    EXPECT_EQ(node.FakturaWartoscWPLN(), c.WartoscPLN);
  }
}

class FormNodeTest : public test::FormsDatabaseTest {
 protected:
  void SetUp() override {
    FormsDatabaseTest::SetUp();
    WriteDefinition(FFolder.File("forms/a.oxr"), Header("FORM_A", "A", 1, 1, "FIRMA\\DEKLARACJE"),
                    {{"Nazwa", kFieldTypeString}, {"Kwota", kFieldTypeCurrency}});
    WriteDefinition(FFolder.File("forms/b.oxr"), Header("FORM_B", "B", 1), {{"Nazwa", kFieldTypeString}});
    FReports.ScanReports();
  }

  // A new form of FORM_A filled in and saved into a new node of "Forms"; returns the node's ID.
  TGUID SaveNewForm(std::function<void(OXNFormReportData&)> fill = {}) {
    auto form = FReports.GetInstance("FORM_A", "", FTree.get());
    TManualClock clock(EncodeDate(2024, 2, 10));
    const TScopedInstall<IClock*> use = InstallClock(&clock);
    form->CreateNewReport();
    form->Definition().GetPage(0).SetAsString("Nazwa", "Kowalski");
    form->Definition().GetPage(0).SetAsString("Kwota", "1234,56");
    if (fill) fill(*form);
    form->NodeBinding().SetOwnedNodeSet(FormsSet());
    form->NodeBinding().SaveReport(true, false, false, false);
    EXPECT_FALSE(form->IsModified());
    EXPECT_FALSE(form->NewReport);
    return form->NodeBinding().NodeID();
  }

  OXNFormNode& NodeIn(TNodeSet& set, const TGUID& id) { return dynamic_cast<OXNFormNode&>(*set.Get(id)); }
};

TEST_F(FormNodeTest, AFormSavedIntoItsNodeOpensAgainFromThePageFile) {
  const TGUID id = SaveNewForm([](OXNFormReportData& f) {
    f.SetPrinted(true);
    f.SetSent(true);
    f.SetUPO("<UPO/>");
    f.Setupo_NIP1("1234563218");
    f.Setda_Kwota(5000);
    f.QualifiedSignMode = true;
    f.SetFakturaWaluta("EUR");
  });
  Open();
  auto set = FormsSet();
  OXNFormNode& node = NodeIn(*set, id);
  EXPECT_EQ(node.FReportID, "FORM_A");
  EXPECT_EQ(node.FSymbol, "FORM_A");
  EXPECT_EQ(node.FCategory, "FIRMA\\DEKLARACJE");
  EXPECT_EQ(node.FDescription, "FORM_A - 2024-02");
  EXPECT_EQ(node.YearMonth(), "2024-02");
  EXPECT_TRUE(node.FPrinted);
  EXPECT_EQ(node.Fupo_NIP1, "1234563218");
  EXPECT_EQ(node.FFakturaWaluta, "EUR");
  EXPECT_TRUE(node.FFormContent.DoNotCompress());

  auto form = FReports.LoadReport(node, std::move(set), FTree.get(), false);
  EXPECT_EQ(form->Definition().GetPage(0).GetString("Nazwa"), "Kowalski");
  EXPECT_EQ(form->Definition().GetPage(0).GetCurrency("Kwota"), 1234.56);
  EXPECT_EQ(form->InstanceCategory, "FIRMA");
  EXPECT_EQ(form->Year(), 2024);
  EXPECT_TRUE(form->Sent());
  EXPECT_EQ(form->UPO(), "<UPO/>");
  EXPECT_EQ(form->da_Kwota(), 5000);
  EXPECT_TRUE(form->QualifiedSignMode);
  EXPECT_EQ(form->FakturaWaluta(), "EUR");
  EXPECT_FALSE(form->IsModified());
  EXPECT_FALSE(form->NewReport);
  EXPECT_TRUE(FTree->IsLocked(id));  // the open form holds the node's edit lock

  // A change saved again lands in the same node; saving with unlock gives the lock back.
  form->Definition().GetPage(0).SetAsString("Nazwa", "Nowak");
  form->NodeBinding().SaveReport(true, false, false, false);
  EXPECT_FALSE(FTree->IsLocked(id));
  form.reset();
  Open();
  set = FormsSet();
  EXPECT_EQ(set->Count(), 1);
  form = FReports.LoadReport(NodeIn(*set, id), set.get(), FTree.get(), true);
  EXPECT_EQ(form->Definition().GetPage(0).GetString("Nazwa"), "Nowak");
  EXPECT_FALSE(FTree->IsLocked(id));  // read-only: no lock
}

TEST_F(FormNodeTest, ACopySavedWithResetSentStateStartsWithoutFilingState) {
  const TGUID id = SaveNewForm([](OXNFormReportData& f) {
    f.SetSent(true);
    f.SetStatus(200);
    f.SetRefId("ref");
    f.Setda_NIP("1234563218");
    f.SetFakturaZaplacone(true);
    f.SetFakturaZaplaconeKwota(12);
  });
  auto set = FormsSet();
  auto form = FReports.LoadReport(NodeIn(*set, id), set.get(), FTree.get(), false);
  form->NodeBinding().SaveReport(true, true, true, true);
  OXNFormNode& node = NodeIn(*set, id);
  EXPECT_FALSE(node.FSent);
  EXPECT_EQ(node.FStatus, 0);
  EXPECT_EQ(node.FRefId, "");
  EXPECT_EQ(node.Fda_NIP, "");
  EXPECT_FALSE(node.FFakturaZaplacone);
  EXPECT_EQ(node.FFakturaZaplaconeKwota, 0);
  // The form took the cleared state from its node.
  EXPECT_FALSE(form->Sent());
  EXPECT_EQ(form->da_NIP(), "");
  EXPECT_FALSE(form->FakturaZaplacone());
}

TEST_F(FormNodeTest, SavingNeedsANodeAndAModifiedMainForm) {
  auto form = FReports.GetInstance("FORM_A", "", FTree.get());
  try {
    form->NodeBinding().SaveReport(true, false, false, false);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNFormReportData.SaveReport: obiekt nie ustawiony.");
  }
  auto appendix = FReports.GetInstance("FORM_B", "", FTree.get(), form.get(), "Z");
  try {
    appendix->NodeBinding().SaveReport(true, true, false, false);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNFormReportData.SaveReport: nie można zapisywać załącznika.");
  }
  // A form that is not modified is not written without forceSave.
  const TGUID id = SaveNewForm();
  auto set = FormsSet();
  auto opened = FReports.LoadReport(NodeIn(*set, id), set.get(), FTree.get(), false);
  const TDateTime stamp = NodeIn(*set, id).ModificationDateTime();
  opened->NodeBinding().SaveReport(false, false, false, false);
  EXPECT_FALSE(set->Modified());
  EXPECT_EQ(NodeIn(*set, id).ModificationDateTime(), stamp);
}

// Loading used to take the node's edit lock before it checked the node's ReportID: a form node of another
// definition raised with the node still locked by the set and the form still attached to it.
TEST_F(FormNodeTest, LoadingAForeignFormNodeLeavesNoLockBehind) {
  const TGUID id = SaveNewForm();
  auto set = FormsSet();
  auto other = FReports.GetInstance("FORM_B", "", FTree.get());
  try {
    other->NodeBinding().LoadReport(NodeIn(*set, id), set.get(), false);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Nieprawidłowy typ obiektu formularza.");
  }
  EXPECT_FALSE(FTree->IsLocked(id));
  EXPECT_EQ(other->NodeBinding().NodeSet(), nullptr);
  EXPECT_TRUE(other->NodeBinding().NodeID().IsEmpty());
  EXPECT_EQ(set->Notifier().ObserverCount(), 0);

  // A failure after the lock was taken (a damaged content) gives the lock back too.
  {
    auto editor = FormsSet();
    OXNFormNode* node = &dynamic_cast<OXNFormNode&>(*editor->BeginEdit(id));
    node->FFormContent.Write("damaged", 7);
    editor->ApplyUpdates(true);
  }
  auto form = FReports.GetInstance("FORM_A", "", FTree.get());
  EXPECT_THROW(form->NodeBinding().LoadReport(NodeIn(*set, id), set.get(), false), Exception);
  EXPECT_FALSE(FTree->IsLocked(id));
  EXPECT_EQ(form->NodeBinding().NodeSet(), nullptr);
}

TEST_F(FormNodeTest, ANodeOpenInOneFormIsRefusedToASecondAndReleasedWithTheFirst) {
  const TGUID id = SaveNewForm();
  auto first = FReports.LoadReport(dynamic_cast<OXNFormNode&>(*FTree->GetNode(id)), FormsSet(), FTree.get(), false);
  auto otherSet = FormsSet();
  EXPECT_THROW(FReports.LoadReport(NodeIn(*otherSet, id), otherSet.get(), FTree.get(), false), OXNLockFailedException);
  EXPECT_TRUE(FTree->IsLocked(id));  // the refused form did not release the first form's lock
  EXPECT_EQ(FTree->LocalLockHolder(id), first->NodeBinding().NodeSet());
  // A read-only view of the node in a third set, closed while the first form edits: the lock stays.
  {
    auto viewSet = FormsSet();
    auto view = FReports.LoadReport(NodeIn(*viewSet, id), viewSet.get(), FTree.get(), true);
    view.reset();
  }
  EXPECT_EQ(FTree->LocalLockHolder(id), first->NodeBinding().NodeSet());
  first.reset();
  EXPECT_FALSE(FTree->IsLocked(id));
  auto second = FReports.LoadReport(NodeIn(*otherSet, id), otherSet.get(), FTree.get(), false);
  EXPECT_TRUE(FTree->IsLocked(id));

  // A node in edit is released only by cancelling.
  second->Definition().GetPage(0).SetAsString("Nazwa", "zmiana");
  dynamic_cast<OXNFormNode&>(*otherSet->BeginEdit(id)).SetAnsiString("Description", "w edycji");
  try {
    second->NodeBinding().UnLockNode(false);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNFormReportData.UnLockNode: node is in edit state.");
  }
  second->NodeBinding().FreeNode(true);
  EXPECT_FALSE(FTree->IsLocked(id));
  EXPECT_EQ(NodeIn(*otherSet, id).FDescription, "FORM_A - 2024-02");
}

}  // namespace
}  // namespace kv
