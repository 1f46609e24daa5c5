// The filled form's field logic: the typed families by field and by name with an index, what each writes
// and whether the field-changed step runs, bulk loading, check groups with linked boxes, owned and carried
// appendix values (one calculation of the main form however many appendix fields force one), name
// splitting and precisions, and page images decoded from two threads at once.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "forms/tests/TestFields.h"

namespace kv {
namespace {

// A form of a definition built by the function and read back (so links are resolved as when loaded).
std::unique_ptr<OXNFormReportData> MakeForm(const std::function<void(OXNFormDefinition&)>& build,
                                            OXNFormReportData* owner = nullptr, const std::string& id = "T_1") {
  OXNFormDefinition d;
  d.Header.ReportID = id;
  build(d);
  TMemoryStream m;
  d.SaveToStream(m);
  auto f = std::make_unique<OXNFormReportData>(nullptr, owner);
  f->LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
  return f;
}

// Records the field-changed events of a form while it lives.
struct TChanges {
  OXNFormReportData& Form;
  std::vector<std::string> Names;
  explicit TChanges(OXNFormReportData& f) : Form(f) {
    f.OnFieldChanged = [this](OXNFormReportData&, OXNFormField& field) { Names.push_back(field.Name); };
  }
  ~TChanges() { Form.OnFieldChanged = nullptr; }
};

class FormFieldLogicTest : public ::testing::Test {
 protected:
  FormFieldLogicTest() {
    FForm = MakeForm([](OXNFormDefinition& d) {
      OXNFormDef& p = d.AddPage();
      test::AddStoredField(p, "Tekst", kFieldTypeString);
      test::AddStoredField(p, "Liczba", kFieldTypeInteger);
      test::AddStoredField(p, "Kwota", kFieldTypeCurrency);
      test::AddStoredField(p, "Stawka", kFieldTypeDouble);
      test::AddStoredField(p, "Data", kFieldTypeDate);
      test::AddStoredField(p, "Tak2", kFieldTypeBoolean);
      test::AddStoredField(p, "K3", kFieldTypeInteger);
      test::AddStoredField(p, "Suma", kFieldTypeCurrency).Stored = false;
    });
  }
  std::unique_ptr<OXNFormReportData> FForm;
};

TEST_F(FormFieldLogicTest, EachFamilyWritesItsMembersAndRunsTheStepAsSpecified) {
  OXNFormReportData& f = *FForm;
  struct Case {
    const char* what;
    std::function<void()> write;
    const char* field;
    std::string shownText, editText;  // DString, EDString afterwards
    bool step;                        // the field-changed step ran (the form became modified)
    std::function<void()> check = [] {};
  } cases[] = {
      {"SetString on a text", [&] { f.Fields().SetString("Tekst", "abc"); }, "Tekst", "abc", "", true},
      {"SetString on a number", [&] { f.Fields().SetString("Liczba", "12"); }, "Liczba", "12", "", false},
      {"SetStrings on a number", [&] { f.Fields().SetStrings("Liczba", "12"); }, "Liczba", "12", "12", false},
      {"SetIntegers", [&] { f.Fields().SetIntegers("Liczba", -7); }, "Liczba", "-7", "-7", true},
      {"SetDoubles", [&] { f.Fields().SetDoubles("Stawka", 2.5); }, "Stawka", "2,5", "2,5", true},
      {"SetCurrencies", [&] { f.Fields().SetCurrencies("Kwota", 1234.5); }, "Kwota", "1234,5", "1234,5", true},
      {"SetDates", [&] { f.Fields().SetDates("Data", EncodeDate(2024, 1, 31)); }, "Data", "2024-01-31", "2024-01-31",
       true},
      {"SetInteger by index", [&] { f.Fields().SetInteger("K", 4, 3); }, "K3", "", "", true,
       [&] { EXPECT_EQ(f.Fields().GetInteger("K", 3), 4); }},
      {"SetEditCurrency", [&] { f.Fields().SetEditCurrency(*f.Fields().GetField("Kwota"), 9, false); }, "Kwota", "", "",
       true,
       [&] {
         EXPECT_EQ(f.Fields().GetEditCurrency(*f.Fields().GetField("Kwota")), 9);
         EXPECT_EQ(f.Fields().GetCurrency("Kwota"), 0);  // the edit value alone
       }},
      {"a field not stored", [&] { f.Fields().SetCurrency("Suma", 5); }, "Suma", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.Fields().ClearData();
    f.Modified = false;
    TChanges changes(f);
    c.write();
    const OXNFormField& field = *f.Fields().GetField(c.field);
    EXPECT_EQ(field.DString, c.shownText);
    EXPECT_EQ(field.EDString, c.editText);
    EXPECT_EQ(f.Modified, c.step);
    EXPECT_EQ(changes.Names.empty(), std::string(c.what).starts_with("SetString") &&
                                         !std::string(c.what).ends_with("text"));
    c.check();
  }
  EXPECT_EQ(f.Fields().GetAsString("Stawka"), "0,00");

  // A Boolean with an index in its name: SetBoolean writes the shown value only, SetBooleans both.
  f.Fields().SetBoolean("Tak", true, 2);
  EXPECT_TRUE(f.Fields().GetBoolean("Tak2"));
  EXPECT_FALSE(f.Fields().GetEditBoolean(*f.Fields().GetField("Tak2")));
  f.Fields().SetBooleans("Tak", true, 2);
  EXPECT_TRUE(f.Fields().GetEditBoolean(*f.Fields().GetField("Tak2")));
  try {
    f.Fields().SetInteger("K", 1, 9);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNFormReport.GetField: pole \"K9\" nie istnieje.");
  }
}

TEST_F(FormFieldLogicTest, BulkLoadingReportsChangesButDoesNotMarkTheForm) {
  OXNFormReportData& f = *FForm;
  f.Modified = false;
  TChanges changes(f);
  EXPECT_FALSE(f.BeginLoading());
  EXPECT_TRUE(f.BeginLoading());  // nested: the previous state comes back
  f.Fields().SetIntegers("Liczba", 1);
  f.Fields().SetDoubles("Stawka", 1);
  EXPECT_EQ(changes.Names.size(), 2u);  // OnFieldChanged always fires
  EXPECT_FALSE(f.Modified);
  f.EndLoading(true);
  EXPECT_FALSE(f.Loading());
  f.Setda_DataUrodzenia(EncodeDate(1980, 5, 1) + 0.25);
  EXPECT_TRUE(f.Modified);
  f.Modified = false;
  f.Setda_DataUrodzenia(EncodeDate(1980, 5, 1) + 0.75);  // the same day at another time
  EXPECT_FALSE(f.Modified);
}

TEST(FormFieldLogic, CheckGroupsKeepOneBoxAndLinkedBoxesFollowAcrossPages) {
  auto form = MakeForm([](OXNFormDefinition& d) {
    OXNFormDef& p1 = d.AddPage();
    for (const char* name : {"A", "B", "C"}) {
      OXNFormField& f = test::AddStoredField(p1, name, kFieldTypeBoolean);
      f.CheckGroupID = 1;
      f.ForceCheckInGroup = true;
    }
    p1.GetField(1).CheckedByDefault = true;  // B
    p1.GetField(2).CheckLinkID = 7;          // C
    OXNFormDef& p2 = d.AddPage();
    test::AddStoredField(p2, "C_kopia", kFieldTypeBoolean).CheckLinkID = 7;
  });
  OXNFormReportData& f = *form;
  auto checked = [&] {
    std::string s;
    for (const char* name : {"A", "B", "C", "C_kopia"}) s += f.Fields().GetField(name)->EDBoolean ? '1' : '0';
    return s;
  };
  EXPECT_EQ(checked(), "0100");  // B is checked by default
  auto click = [&](const char* name, bool value) {
    OXNFormField& field = *f.Fields().GetField(name);
    f.Fields().SetEditBoolean(field, value, true);
    f.Fields().ApplyCheckRules(field);
  };
  click("C", true);
  EXPECT_EQ(checked(), "0011");  // B unchecked, C's linked box follows on the other page
  click("C", false);
  EXPECT_EQ(checked(), "0100");  // the group must keep a box: the default one
  click("B", false);
  EXPECT_EQ(checked(), "1000");  // the default is the box unchecked: the first unchecked one instead
  click("C_kopia", true);
  EXPECT_EQ(checked(), "1011");  // a linked box does not uncheck a group it is not in
}

TEST(FormFieldLogic, AppendicesTakeOwnedValuesAndCarryValuesToTheNext) {
  auto owner = MakeForm(
      [](OXNFormDefinition& d) { test::AddStoredField(d.AddPage(), "Nip", kFieldTypeString); }, nullptr, "M_1");
  auto appendixOf = [&] {
    return MakeForm(
        [](OXNFormDefinition& d) {
          OXNFormDef& p = d.AddPage();
          test::AddStoredField(p, "Nip", kFieldTypeString).OwnedSource = "Nip";
          test::AddStoredField(p, "Przeniesienie", kFieldTypeCurrency).PrevAppendixSource = "Razem";
          test::AddStoredField(p, "Razem", kFieldTypeCurrency);
        },
        owner.get(), "Z_1");
  };
  for (int i = 0; i < 3; ++i) owner->Appendixes().AddAppendix(appendixOf());
  owner->Fields().SetStrings("Nip", "1234563218");
  owner->Appendixes().GetAppendix(0)->Fields().GetField("Razem")->DCurrency = 100;
  owner->ReCalc();  // each appendix carries its total to the next, then the owner copies its values
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(owner->Appendixes().GetAppendix(i)->Fields().GetString("Nip"), "1234563218") << i;
  EXPECT_EQ(owner->Appendixes().GetAppendix(1)->Fields().GetCurrency("Przeniesienie"), 100);
  EXPECT_EQ(owner->Appendixes().GetAppendix(2)->Fields().GetCurrency("Przeniesienie"),
            0);  // the second appendix's total is 0
}

// One typed value calculates the main form once: the appendices' fields that force the calculation take
// their values while the main form is still calculating, so their changes do not calculate it again.
TEST(FormFieldLogic, ATypedValueRunsTheMainCalculationOnceWhateverTheForcedOwnedFields) {
  auto owner = MakeForm(
      [](OXNFormDefinition& d) {
        OXNFormDef& p = d.AddPage();
        for (const char* name : {"A", "B", "C", "Przebiegi"}) test::AddStoredField(p, name, kFieldTypeInteger);
        d.Code = "procedure Calc; begin B := A + 1; C := A + 2; Przebiegi := Przebiegi + 1; end;";
      },
      nullptr, "M_1");
  for (int i = 0; i < 2; ++i) {
    owner->Appendixes().AddAppendix(MakeForm(
        [](OXNFormDefinition& d) {
          OXNFormDef& p = d.AddPage();
          for (const char* name : {"A", "B", "C"}) {
            OXNFormField& f = test::AddStoredField(p, std::string("Z") + name, kFieldTypeInteger);
            f.OwnedSource = name;
            f.ForceOwnedCalc = true;
          }
        },
        owner.get(), "Z_1"));
  }
  owner->Fields().SetIntegers("A", 5);
  EXPECT_EQ(owner->Fields().GetInteger("Przebiegi"), 1);
  for (int i = 0; i < 2; ++i) {
    OXNFormReportData& z = *owner->Appendixes().GetAppendix(i);
    EXPECT_EQ(z.Fields().GetInteger("ZA"), 5) << i;
    EXPECT_EQ(z.Fields().GetInteger("ZB"), 6) << i;
    EXPECT_EQ(z.Fields().GetInteger("ZC"), 7) << i;
  }
  EXPECT_FALSE(owner->Calculating());
}

TEST(FormFieldLogic, NamesSplitIntoBaseAndIndex) {
  struct Case {
    const char* name;
    const char* base;
    int index;
  } cases[] = {{"P_12", "P_", 12}, {"K_5", "K_", 5}, {"Nazwa", "Nazwa", -1}, {"A1B2", "A1B", 2}, {"7", "", 7}};
  for (const Case& c : cases) {
    std::string base;
    int index = 0;
    TFormReportFields::SplitFieldName(c.name, base, index);
    EXPECT_EQ(base, c.base) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
}

TEST(FormFieldLogic, PrecisionsSlavesAndLookUpButtons) {
  auto form = MakeForm([](OXNFormDefinition& d) {
    OXNFormDef& p = d.AddPage();
    test::AddStoredField(p, "Kwota", kFieldTypeDouble);
    test::AddStoredField(p, "Kod", kFieldTypeString);
    test::AddStoredField(p, "Kod1", kFieldTypeString).MasterField = "Kod";
    test::AddStoredField(p, "Kod2", kFieldTypeString).MasterField = "Kod";
    OXNFormField& lookUp = test::AddStoredField(p, "Urzad", kFieldTypeString);
    lookUp.HasButton = true;
    lookUp.LookupFormClass = "TUSLookUp";
    test::AddStoredField(p, "Bez", kFieldTypeString).HasButton = true;
  });
  OXNFormReportData& f = *form;
  f.Fields().SetEditString(*f.Fields().GetField("Kwota"), "1,2345", false);
  EXPECT_EQ(f.Fields().GetMinFloatPrecision("Kwota"), 4);
  f.Fields().SetEditString(*f.Fields().GetField("Kwota"), "abc", false);
  EXPECT_EQ(f.Fields().GetMinFloatPrecision("Kwota"), 2);
  std::vector<OXNFormField*> slaves = f.Fields().GetSlaveFields(*f.Fields().GetField("Kod"));
  ASSERT_EQ(slaves.size(), 2u);
  EXPECT_EQ(slaves[1]->Name, "Kod2");
  EXPECT_TRUE(f.Fields().FieldHasButton(*f.Fields().GetField("Urzad")));
  EXPECT_FALSE(f.Fields().FieldHasButton(*f.Fields().GetField("Bez")));  // no class of its own, no script to name one
}

// Two pages that name each other as their source page: every change of a field on one made its copy on the
// other change, whose step changed the first again, without end.
TEST(FormFieldLogic, PagesCopyingEachOtherStopTheirMirrors) {
  auto form = MakeForm([](OXNFormDefinition& d) {
    OXNFormDef& p1 = d.AddPage();
    p1.SourcePageNumber = 2;
    test::AddStoredField(p1, "Nip", kFieldTypeString);
    OXNFormDef& p2 = d.AddPage();
    p2.SourcePageNumber = 1;
    test::AddStoredField(p2, "Nip", kFieldTypeString);
  });
  TChanges changes(*form);
  OXNFormField& nip = form->Definition().GetPage(0).GetField(0);
  form->Fields().SetEditString(nip, "1234563218", true);
  EXPECT_EQ(form->Definition().GetPage(1).GetField(0).DString, "1234563218");
  EXPECT_LT(changes.Names.size(), 10u);
}

TEST(FormFieldLogic, PageImagesDecodeOnceWhenTwoThreadsAskAtOnce) {
  auto form = MakeForm([](OXNFormDefinition& d) {
    for (int p = 0; p < 6; ++p) {
      OXNFormDef& page = d.AddPage();
      std::vector<uint8_t> image(20000, static_cast<uint8_t>(p + 1));
      image[0] = kPageImageMetafile;
      page.SetImageBytes(std::move(image));
    }
  });
  std::thread render([&] {
    for (int p = form->Definition().PageCount() - 1; p >= 0; --p)
      EXPECT_EQ(form->Definition().GetPage(p).FormImageBytes()[1], p + 1);
  });
  for (int p = 0; p < form->Definition().PageCount(); ++p)
    EXPECT_EQ(form->Definition().GetPage(p).FormImageBytes()[1], p + 1);
  render.join();
  EXPECT_EQ(form->Definition().DecodedImageCount(), form->Definition().PageCount());
  EXPECT_FALSE(form->Definition().HoldsDataStream());
}

}  // namespace
}  // namespace kv
