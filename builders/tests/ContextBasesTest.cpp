// The context bases and the fill conventions: whose declaration a builder fills (the firm, the employee,
// the owner read from the form's context objects, of the right class only), the value of a missing result
// node, the VAT rounding, the appendices a builder finds (never made), the newest node through the "Date"
// index, and the clean-up at a scope's end reporting what it swallows.
#include <gtest/gtest.h>

#include "builders/DeclarationBuilders.h"
#include "builders/tests/BuildersFixture.h"
#include "core/Warnings.h"
#include "domain/Place.h"
#include "domain/Udzialy.h"
#include "lists/Documents.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSetFilters.h"
#include "vx/DataTree.h"

namespace kv::test {
namespace {

// Each base, recording what it found when the form asked it for an update.
template <class TBase>
class TRecordingBuilder : public TBase {
 public:
  using TBase::TBase;
  bool Asked = false, Had = false;

 protected:
  void DoUpdateForm(OXNFormReportData&, OXNFormActionReason, std::string_view) override {
    Asked = true;
    Had = this->HasContext();
  }
};

class ContextBasesTest : public BuildersTest {
 protected:
  // A form of a definition of its own whose builder is a recording builder of the base.
  template <class TBase>
  TRecordingBuilder<TBase>& FormWith(std::unique_ptr<OXNFormReportData>& form, const std::string& reportID) {
    FBuilders.Add<TRecordingBuilder<TBase>>(TFormBuilders::BuilderClassName(reportID));
    AddDefinition(reportID, {{"Rok", kFieldTypeInteger}});
    form = FReports.GetInstance(reportID, "", FTree.get());
    return dynamic_cast<TRecordingBuilder<TBase>&>(*form->FormBuilder());
  }
};

TEST_F(ContextBasesTest, EachBaseTakesItsContextObjectOfItsOwnClassOnly) {
  TKlient& firma = NewFirm();
  TNode& pracownik = Stored<TPracownik>(FTree->GetNode(&firma, "Place/Pracownicy", false, false), "P", [](TPracownik&) {});
  TNode& wlasciciel = Stored<TUdzialowiec>(FTree->GetNode("Udziałowcy", false, false), "W", [](TUdzialowiec&) {});
  std::unique_ptr<OXNFormReportData> f1, f2, f3;
  auto& firm = FormWith<TFirmFormsBuilder>(f1, "T_FIRMA");
  auto& employee = FormWith<TPracownikBuilder>(f2, "T_PRAC");
  auto& owner = FormWith<TOwnerFormsBuilder>(f3, "T_WLASC");
  struct TCase {
    const char* Name;
    OXNFormReportData* Form;
    const char* Object;
    TNode* Node;
    bool Has;
  };
  const TCase cases[] = {
      {"no Firma", f1.get(), nullptr, nullptr, false},
      {"a firm", f1.get(), "Firma", &firma, true},
      {"an employee under Firma", f1.get(), "Firma", &pracownik, false},
      {"a firm without an employee", f2.get(), "Firma", &firma, false},
      {"an employee", f2.get(), "Pracownik", &pracownik, true},
      {"an owner under Pracownik", f2.get(), "Pracownik", &wlasciciel, false},
      {"an owner", f3.get(), "Wlasciciel", &wlasciciel, true},
      {"a firm under Wlasciciel", f3.get(), "Wlasciciel", &firma, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Object) c.Form->AddContextObject(c.Object, *c.Node);
    firm.Asked = employee.Asked = owner.Asked = false;
    Update(*c.Form);
    const bool had = c.Form == f1.get() ? firm.Had : c.Form == f2.get() ? employee.Had : owner.Had;
    EXPECT_TRUE(firm.Asked || employee.Asked || owner.Asked);
    EXPECT_EQ(had, c.Has);
  }
  EXPECT_EQ(firm.KlientID(), TGUID());  // the last case of the firm's form: an employee under Firma
  EXPECT_EQ(owner.OwnerID(), TGUID());
  // The owner's document context is the owner's read last; the firm's has the firm.
  f3->AddContextObject("Wlasciciel", wlasciciel);
  Update(*f3);
  ASSERT_NE(owner.Documents(), nullptr);
  EXPECT_EQ(owner.Documents()->WlascicielID(), wlasciciel.ID());
  EXPECT_TRUE(owner.Documents()->FirmaID().IsEmpty());
}

// The clean-up at a scope's end (closing the aggregator, taking a filter off) never throws from its
// destructor: what it swallows goes to the warnings channel with its source.
TEST(CleanUpReportingTest, AFailingCleanUpIsReportedAsAWarningAndRaisesNothing) {
  std::vector<std::string> warnings;
  const auto handler = InstallWarningHandler([&](const std::string& text) { warnings.push_back(text); });
  bool ran = false;
  CleanUpReporting("TVAT7Builder.CloseAggregator", [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(warnings.empty());
  EXPECT_NO_THROW(CleanUpReporting("RaportVAT.ResetNodeRefFilter", [] { throw Exception("baza niedostępna"); }));
  EXPECT_NO_THROW(CleanUpReporting("TVAT7Builder.ResetContentFilter", [] { throw 42; }));
  EXPECT_EQ(warnings, (std::vector<std::string>{"RaportVAT.ResetNodeRefFilter: baza niedostępna",
                                                "TVAT7Builder.ResetContentFilter: nieznany błąd"}));
}

TEST_F(ContextBasesTest, TheFillConventions) {
  TDataTree tree;
  tree.SetVal("TR_1\\RAZEM\\23\\Netto", Variant(1210.5));
  EXPECT_EQ(TreeValue(&tree, "TR_1\\RAZEM\\23\\Netto"), 1210.5);
  EXPECT_EQ(TreeValue(&tree, "TR_1\\RAZEM\\22\\Netto"), 0);
  EXPECT_EQ(TreeValue(&tree, "TR_1\\razem\\23\\Netto"), 0);  // exact case
  EXPECT_EQ(TreeValue(&tree, "TR_1\\RAZEM"), 0);             // a node without a value
  EXPECT_EQ(TreeValue(nullptr, "TR_1"), 0);
  const double rounding[][2] = {{0.5, 1}, {-0.5, -1}, {2.5, 3}, {1210.49, 1210}, {105.8, 106}, {-1.5, -2}};
  for (const auto& r : rounding) EXPECT_EQ(RoundVAT(r[0]), r[1]) << r[0];
  EXPECT_TRUE(ReportIDContains("VAT7_11_2", "vat7_11"));
  EXPECT_FALSE(ReportIDContains("VAT7_11", "VAT7_11_2"));
}

TEST_F(ContextBasesTest, OnlyTheAppendicesThatExistAreFound) {
  WriteBuilderDefinition(FFormsFolder + "/PITB.oxr", "PITB_1", {{"Kwota"}});
  WriteBuilderDefinition(FFormsFolder + "/PIT36.oxr", "PIT36_T", {{"Rok", kFieldTypeInteger}},
                         {"PITB_1;-1;PIT/B;", "PITB_1;2;PIT/B spółki;S"});
  FReports.ScanReports();
  auto form = FReports.GetInstance("PIT36_T", "", FTree.get());
  EXPECT_TRUE(ExistingAppendixes(*form, "PITB_1").empty());
  form->Appendixes().CreateAppendix("PITB_1", "");
  form->Appendixes().CreateAppendix("PITB_1", "S");
  EXPECT_EQ(ExistingAppendixes(*form, "PITB_1").size(), 2u);
  EXPECT_EQ(ExistingAppendixes(*form, "PITB_1", "S").size(), 1u);
  EXPECT_EQ(ExistingAppendixes(*form, "PITB_1", "").size(), 1u);  // an empty tag: only those without one
  EXPECT_EQ(ExistingAppendixes(*form, "PITB_1", "X").size(), 0u);
  EXPECT_EQ(form->Appendixes().AppendixCount(), 2);
}

TEST_F(ContextBasesTest, TheNewestNodeComesThroughTheDateIndex) {
  TKlient& k = NewFirm();
  StoreReturn(k, "VAT7_12", 2026, 1, EncodeDate(2026, 2, 3), 1);
  StoreReturn(k, "VAT7_12", 2026, 2, EncodeDate(2026, 3, 9), 2);
  StoreReturn(k, "VAT7_11", 2026, 2, EncodeDate(2026, 3, 4), 3);
  OXNDocuments documents(*FTree, k.ID());
  TNodeSet& set = *documents.DokumentyFirmy();
  auto* newest = dynamic_cast<OXNFormNode*>(NewestThroughDateIndex(set, "CreationDateTime:D"));
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->FMonth, 2);
  EXPECT_EQ(newest->FReportID, "VAT7_12");
  newest = dynamic_cast<OXNFormNode*>(NewestThroughDateIndex(set, "Year:D; Month:D; ReportID:D"));
  EXPECT_EQ(newest->FReportID, "VAT7_12");  // the "Date" index made again on the other fields
  EXPECT_EQ(set.Indexes().Get("Date")->IndexFields(), "Year:D; Month:D; ReportID:D");
  set.Filters().SetContentFilter("(Year=2027)", true);
  EXPECT_EQ(NewestThroughDateIndex(set, "CreationDateTime:D"), nullptr);
}

}  // namespace
}  // namespace kv::test
