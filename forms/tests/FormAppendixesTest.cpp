// Appendices of a filled form (made, removed, counted and found by ReportID and tag, values carried into
// them and between them), typed stored values, the values a main form reports with its appendices, and the
// routing of update, clear and action requests to a builder found by its class name.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "engine/OXNExcept.h"
#include "filled/FormBuilder.h"
#include "filled/FormReportData.h"
#include "forms/tests/TestFields.h"

namespace kv {
namespace {

// Makes forms of in-memory definitions: the main form "M_1" and the appendix kinds "A_1" and "B_1" (both
// carry "Suma" of the form before them into "Przeniesienie"), with builder classes from its own registry.
struct TCatalogue : IFormCatalogue {
  TFormEnvironment Env;
  TFormBuilders Builders;
  std::string MainCode;

  TCatalogue() { Env.Builders = &Builders; }

  std::unique_ptr<OXNFormReportData> Make(const std::string& id, OXNFormReportData* owner = nullptr,
                                          std::string tag = {}) {
    OXNFormDefinition d;
    d.Header.ReportID = id;
    OXNFormDef& p = d.AddPage();
    if (id == "M_1") {
      test::AddStoredField(p, "Suma", kFieldTypeCurrency);
      d.Code = MainCode;
      d.AllowedAppendixesText = "A_1;2;Załącznik A;\r\nB_1;-1;Załącznik B;";
    } else {
      test::AddStoredField(p, "Przeniesienie", kFieldTypeCurrency).PrevAppendixSource = "Suma";
      test::AddStoredField(p, "Suma", kFieldTypeCurrency);
      d.Code = "procedure UpdateForm; begin end;";
    }
    return test::LoadedForm(d, this, owner, std::move(tag));
  }
  std::unique_ptr<OXNFormReportData> CreateAppendix(std::string_view reportID, std::string_view tag,
                                                    OXNFormReportData& owner) override {
    if (reportID != "A_1" && reportID != "B_1") return nullptr;
    return Make(std::string(reportID), &owner, std::string(tag));
  }
  const TFormEnvironment& Environment() const override { return Env; }
};

class FormAppendixesTest : public ::testing::Test {
 protected:
  FormAppendixesTest() : FMain(FCatalogue.Make("M_1")) {}
  OXNFormReportData& Add(const char* id, const char* tag = "") { return FMain->Appendixes().CreateAppendix(id, tag); }

  TCatalogue FCatalogue;
  std::unique_ptr<OXNFormReportData> FMain;
};

TEST_F(FormAppendixesTest, ValuesCarryToTheNextAppendixOfTheSameKindAmongMixedKinds) {
  OXNFormReportData& a0 = Add("A_1");
  OXNFormReportData& b0 = Add("B_1");
  OXNFormReportData& a1 = Add("A_1");
  a0.Fields().GetField("Suma")->DCurrency = 100;
  b0.Fields().GetField("Suma")->DCurrency = 7;
  FMain->ReCalc();
  EXPECT_EQ(a1.Fields().GetCurrency("Przeniesienie"), 100);  // A's total goes on to the next A, past the B between
  EXPECT_EQ(b0.Fields().GetCurrency("Przeniesienie"), 0);    // not into the appendix at A's kind index + 1
  // With B first, A's kind index 0 + 1 is A itself; the next A still gets the value.
  FMain->Appendixes().ClearAppendixes();
  OXNFormReportData& b = Add("B_1");
  OXNFormReportData& first = Add("A_1");
  OXNFormReportData& second = Add("A_1");
  first.Fields().GetField("Suma")->DCurrency = 40;
  FMain->ReCalc();
  EXPECT_EQ(second.Fields().GetCurrency("Przeniesienie"), 40);
  EXPECT_EQ(first.Fields().GetCurrency("Przeniesienie"), 0);  // the owner's total is 0
  EXPECT_EQ(b.Fields().GetCurrency("Przeniesienie"), 0);
}

TEST_F(FormAppendixesTest, CreatingAndRemovingFireEventsAndRemovingTheFirstRecalculatesTheOwner) {
  std::vector<std::string> events;
  FMain->Appendixes().OnAppendixCreated = [&](OXNFormReportData& s, OXNFormReportData& a) {
    EXPECT_EQ(&s, FMain.get());
    events.push_back("+" + a.ReportID() + "/" + a.AppendixTag);
  };
  FMain->Appendixes().OnAppendixDeleted = [&](OXNFormReportData&, OXNFormReportData& a) {
    events.push_back("-" + a.ReportID() + "/" + a.AppendixTag);
  };
  FMain->Fields().SetCurrencies("Suma", 50);
  OXNFormReportData& z0 = Add("A_1", "x");
  OXNFormReportData& z1 = Add("A_1", "y");
  EXPECT_TRUE(z0.IsAppendix());
  EXPECT_EQ(z1.OwnerForm(), FMain.get());
  EXPECT_TRUE(z0.NewReport);
  EXPECT_EQ(z0.Fields().GetCurrency("Przeniesienie"), 50);  // the owner's total, carried when it was created
  z0.Fields().SetCurrencies("Suma", 100);                      // the appendix's change recalculates the owner
  EXPECT_EQ(z1.Fields().GetCurrency("Przeniesienie"), 100);

  FMain->Modified = false;
  FMain->Appendixes().RemoveAppendix(0);
  EXPECT_TRUE(FMain->Modified);
  ASSERT_EQ(FMain->Appendixes().AppendixCount(), 1);
  EXPECT_EQ(FMain->Appendixes().GetAppendix(0)->Fields().GetCurrency("Przeniesienie"),
            50);  // the new first takes the owner's
  EXPECT_EQ(events, (std::vector<std::string>{"+A_1/x", "+A_1/y", "-A_1/x"}));

  FMain->Modified = false;
  FMain->Appendixes().ClearAppendixes();  // no events, no mark
  EXPECT_EQ(FMain->Appendixes().AppendixCount(), 0);
  EXPECT_FALSE(FMain->Modified);
  EXPECT_EQ(events.size(), 3u);
  EXPECT_THROW(FMain->Appendixes().CreateAppendix("C_1", ""), TUnknownForm);
  EXPECT_THROW(FMain->Appendixes().RemoveAppendix(0), std::out_of_range);
}

TEST_F(FormAppendixesTest, CountsIndexesAndAllowedKindsByReportIDAndTag) {
  OXNFormReportData& a = Add("A_1");
  OXNFormReportData& b = Add("B_1", "t");
  OXNFormReportData& at = Add("A_1", "t");
  OXNFormReportData& a2 = Add("A_1");
  EXPECT_EQ(FMain->Appendixes().AppendixCount(), 4);
  EXPECT_EQ(FMain->Appendixes().AppendixCount("A_1"), 3);       // an empty tag counts every tag
  EXPECT_EQ(FMain->Appendixes().AppendixCount("A_1", "t"), 1);
  EXPECT_EQ(FMain->Appendixes().AppendixCount("a_1"), 0);       // exact comparison
  EXPECT_EQ(FMain->Appendixes().GetAppendix("A_1", 1), &at);
  EXPECT_EQ(FMain->Appendixes().GetAppendix("A_1", 3), nullptr);
  EXPECT_EQ(FMain->Appendixes().GetAppendix("A_1", "", 1), &a2);  // an empty tag finds only untagged appendices
  EXPECT_EQ(FMain->Appendixes().GetAppendix("A_1", "t", 0), &at);
  EXPECT_EQ(FMain->Appendixes().GetAppendix("B_1", "", 0), nullptr);
  EXPECT_EQ(FMain->Appendixes().GetAppendixIndex(a), 0);
  EXPECT_EQ(FMain->Appendixes().GetAppendixIndex(a2), 2);  // B between does not count
  EXPECT_EQ(FMain->Appendixes().GetAppendixIndex(b), 0);
  EXPECT_EQ(FMain->Appendixes().GetAppendixIndex(a2, "t"), 1);
  EXPECT_EQ(FMain->Appendixes().GetAppendixIndex(*FMain), -1);
  // A_1 allows two: reached (the tagless count counts all three); B_1 has no limit.
  std::vector<TAppendixInfo> now = FMain->Appendixes().AllowedNowAppendixes();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].ReportID, "B_1");
}

TEST_F(FormAppendixesTest, LookUpsByTagFollowATagChangedAfterAdding) {
  OXNFormReportData& first = Add("A_1", "stary");
  OXNFormReportData& renamed = Add("A_1", "stary");
  renamed.AppendixTag = "nowy";
  EXPECT_EQ(FMain->Appendixes().GetAppendix("A_1", "nowy", 0), &renamed);
  EXPECT_EQ(FMain->Appendixes().GetAppendix("A_1", "stary", 1), nullptr);
  EXPECT_EQ(FMain->Appendixes().AppendixCount("A_1", "nowy"), 1);
  EXPECT_EQ(FMain->Appendixes().AppendixCount("A_1", "stary"), 1);
  EXPECT_EQ(FMain->Appendixes().GetAppendixIndex(renamed, "nowy"), 0);  // the first no longer shares its tag
  first.AppendixTag = "nowy";
  EXPECT_EQ(FMain->Appendixes().GetAppendixIndex(renamed, "nowy"), 1);
  EXPECT_EQ(FMain->Appendixes().GetAppendix("A_1", "stary", 0), nullptr);
}

TEST_F(FormAppendixesTest, StoredValuesLandOnTheOwnerAndConvertByType) {
  OXNFormReportData& a = Add("A_1");
  FMain->Modified = false;
  a.Modified = false;
  EXPECT_EQ(a.StoredValues().GetStoredValueInteger("DAT_Zwrot"), 0);  // created as a Date value
  EXPECT_EQ(FMain->StoredValues().GetStoredValue("dat_zwrot")->FieldType, kFieldTypeDate);
  a.StoredValues().SetStoredValueCurrency("CUR_Kwota", 12.5);
  EXPECT_EQ(FMain->StoredValues().GetStoredValueCurrency("cur_kwota"), 12.5);
  EXPECT_TRUE(FMain->Modified);  // the write on the appendix marks the main form
  EXPECT_FALSE(a.Modified);
  EXPECT_EQ(FMain->StoredValues().GetStoredValueString("CUR_Kwota"), "");  // another member reads its own (empty) value

  const int before = FMain->StoredValues().StoredValueCount();
  try {
    FMain->StoredValues().GetStoredValueAsVariant("Bez");
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNFormReportData.SetStoredValue: zmienna nie zainicjowana.");
  }
  EXPECT_EQ(FMain->StoredValues().StoredValueCount(), before + 1);  // the entry stays
  try {
    FMain->StoredValues().SetStoredValueAsVariant("INT_X", Variant(std::string("abc")));
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNFormReportData.SetDataAsVariant: błąd konwersji.");
  }
  FMain->Modified = false;
  FMain->BeginLoading();
  FMain->StoredValues().SetStoredValueInteger("INT_X", 3);
  FMain->EndLoading(false);
  EXPECT_FALSE(FMain->Modified);  // writes while loading leave the form unmarked
  EXPECT_EQ(FMain->StoredValues().GetStoredValueAsVariant("int_x"), Variant(int32_t(3)));
}

TEST_F(FormAppendixesTest, MainFormReportsItsAppendicesTogether) {
  OXNFormReportData& a = Add("A_1");
  FMain->Modified = false;
  a.Modified = false;
  EXPECT_FALSE(FMain->IsModified());
  a.Modified = true;
  EXPECT_TRUE(FMain->IsModified());
  EXPECT_FALSE(FMain->Modified);  // its own flag stays
  FMain->AddError("x", "Suma", TFormErrorLevel::felError);
  a.AddError("y", "Suma", TFormErrorLevel::felWarning);
  a.AddError("z", "Suma", TFormErrorLevel::felWarning);
  EXPECT_EQ(FMain->AllErrorCount(), 3);
  EXPECT_EQ(a.AllErrorCount(), 2);
  FMain->SetAutoUpdateEnabled(true);
  EXPECT_TRUE(a.AutoUpdateEnabled());  // an appendix answers its owner's
}

// ---- builders ----

std::vector<std::string> gCalls;

class TFakeBuilder : public TFormBuilder {
 public:
  using TFormBuilder::TFormBuilder;
  ~TFakeBuilder() override { gCalls.push_back("freed"); }

 protected:
  void ReadContext(OXNFormReportData& form) override { gCalls.push_back("context " + form.ReportID()); }
  void DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason, std::string_view field) override {
    gCalls.push_back("update " + form.ReportID() + " " + std::to_string(int(reason)) + " " + std::string(field));
    form.Fields().SetCurrencies("Suma", 99);
  }
  void DoAction(OXNFormReportData& form, std::string_view name, const std::vector<Variant>& args,
                uint8_t flag) override {
    gCalls.push_back("action " + form.ReportID() + " " + std::string(name) + " " + std::to_string(flag) + " " +
                     VarToStr(args.at(0)));
  }
};

class FormBuilderRoutingTest : public FormAppendixesTest {
 protected:
  FormBuilderRoutingTest() { gCalls.clear(); }
  ~FormBuilderRoutingTest() override { gCalls.clear(); }
};

TEST_F(FormBuilderRoutingTest, RequestsReachTheBuilderNamedAfterTheReportID) {
  FCatalogue.Builders.Add<TFakeBuilder>("Ta_1_Builder");  // differs in case only: no builder of A_1
  FCatalogue.Builders.Add<TFakeBuilder>("TB_1_Builder");
  OXNFormReportData& a = Add("A_1");
  OXNFormReportData& b = Add("B_1");
  EXPECT_FALSE(a.FormBuilderAvailable());
  EXPECT_EQ(a.FormBuilder(), nullptr);
  EXPECT_TRUE(b.FormBuilderAvailable());
  EXPECT_TRUE(gCalls.empty());  // asking whether a class is registered makes no builder
  EXPECT_FALSE(FMain->FormBuilderAvailable());
  EXPECT_TRUE(FMain->UpdateActionAvailable());  // through B's appendix
  EXPECT_FALSE(a.UpdateActionAvailable());

  b.UpdateForm(OXNFormActionReason::furFieldChanged, "Suma");  // automatic updates are off
  EXPECT_TRUE(gCalls.empty());
  FMain->SetAutoUpdateEnabled(true);
  b.UpdateForm(OXNFormActionReason::furFieldChanged, "Suma");
  // The user's request goes to every appendix first, though the main form has no update function.
  FMain->UpdateForm(OXNFormActionReason::furUserRequest, "ignored");
  EXPECT_EQ(b.Fields().GetCurrency("Suma"), 99);
  const Variant arg(std::string("arg"));
  b.ClearForm(0);  // the base's DoClearForm: the context is read, nothing else
  b.Action("Przelicz", 7, std::span<const Variant>(&arg, 1));
  a.Action("Przelicz", 7, std::span<const Variant>(&arg, 1));  // no builder: nothing
  TFormBuilder* builder = b.FormBuilder();
  EXPECT_EQ(builder, b.FormBuilder());  // made once
  EXPECT_EQ(builder->Tree(), b.DBOwner);
  FMain->Appendixes().RemoveAppendix(1);  // the builder goes with its form
  EXPECT_EQ(gCalls, (std::vector<std::string>{"context B_1", "update B_1 1 Suma", "context B_1", "update B_1 2 ",
                                             "context B_1", "context B_1", "action B_1 Przelicz 7 arg", "freed"}));
}

TEST(FormBuilders, TheFirstRegisteredClassOfAnExactNameWins) {
  TFormBuilders r;
  int made = 0;
  r.Add("TVAT7_12_Builder", [&](TBaseDBTree* t) { ++made; return std::make_unique<TFormBuilder>(t); });
  r.Add("TVAT7_12_Builder", [&](TBaseDBTree* t) { made += 10; return std::make_unique<TFormBuilder>(t); });
  EXPECT_EQ(TFormBuilders::BuilderClassName("VAT7_12"), "TVAT7_12_Builder");
  ASSERT_NE(r.Get("TVAT7_12_Builder"), nullptr);
  r.Get("TVAT7_12_Builder")->Create(nullptr);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(r.Get("tvat7_12_builder"), nullptr);
}

}  // namespace
}  // namespace kv
