// Form scripts: the test definition TestScript_1 computing on typed values, the fixed context values and the
// tax period, the prefixed names, what an assignment stores (rounding, texts, Booleans), validation, the
// message of each entry point's errors, and hostile scripts stopped by the sandbox.
#include <gtest/gtest.h>

#include <functional>

#include "core/Clock.h"
#include "engine/OXNExcept.h"
#include "forms/tests/FormsFixture.h"
#include "core/Formats.h"
#include "scripts/FormScripts.h"
#include "vx/VXLibNumbers.h"

namespace kv {
namespace {

using test::TRecordingNotifier;

// A catalogue without definitions: the environment of the forms made for it, and its global values.
struct TTestCatalogue : OXNFormReports {
  // This budget appears in the hostile-script message as "step budget of 200000 steps exhausted".
  TTestCatalogue() { Environment().ScriptMaxSteps = 200'000; }
};

// A form of one page made in memory: the fields (String unless typed), each adjusted by the function, and
// the script.
std::unique_ptr<OXNFormReportData> ScriptForm(TTestCatalogue& catalogue, const std::string& code,
                                              const std::vector<test::TTestField>& fields,
                                              const std::function<void(OXNFormField&)>& adjust = {},
                                              OXNFormReportData* owner = nullptr, const std::string& id = "T_1") {
  return test::MemoryForm(catalogue, id, code, fields, adjust, owner);
}

class FormScriptsTest : public ::testing::Test {
 protected:
  FormScriptsTest() {
    // ScanReports finds the definitions in the folder, among them TestScript_1, which GetInstance
    // opens by name.
    FReports.SetFormsFolder(KALVOR_FORMS_DIR);
    FReports.ScanReports();
    FReports.Environment().Notifier = &FNotes;
    // The script's LoadSourceData copies this name into the Tekst field.
    FReports.Environment().UserName = "Jan Kowalski";
    FCatalogue.Environment().Notifier = &FNotes;
  }

  TRecordingNotifier FNotes;
  OXNFormReports FReports;
  TTestCatalogue FCatalogue;
};

TEST_F(FormScriptsTest, TheTestFormComputesWhenValuesAreTypedAndOnlyWhenTheyChange) {
  // 25 January 2012 falls before the 26th, so the tax period is December 2011, as the checks below
  // expect.
  TManualClock clock(EncodeDate(2012, 1, 25) + 0.5);
  // The scoped install puts the previous clock back when the test ends.
  const TScopedInstall<IClock*> use = InstallClock(&clock);
  auto form = FReports.GetInstance("TestScript_1", "", nullptr);
  ASSERT_TRUE(form->Scripts().HasScripts()) << (FNotes.Messages.empty() ? "" : FNotes.Messages[0]);
  form->CreateNewReport();
  // The data sources: the tax period's year and month; the script's LoadSourceData: the user's name.
  EXPECT_EQ(form->Fields().GetInteger("Rok"), 2011);
  EXPECT_EQ(form->Fields().GetInteger("Miesiac"), 12);
  EXPECT_EQ(form->Fields().GetString("Tekst"), "Jan Kowalski");
  EXPECT_EQ(form->Fields().GetString("OkresPodatkowy"), "2011-12");
  EXPECT_EQ(form->Fields().GetInteger("KwartalPodatkowy"), 4);
  EXPECT_EQ(form->Fields().GetContextDate(), EncodeDate(2011, 12, 1));
  // Creating the report already ran the script, so the counter is taken as a baseline rather than
  // assumed zero.
  const int32_t runs = form->Fields().GetInteger("Licznik");

  // Typing in the form document window: each value runs FieldChanged, then Calc.
  for (const char* name : {"K1", "K2", "K3"})
    form->Fields().SetEditAsString(*form->Fields().GetField(name), "20", true);
  form->Fields().SetEditAsString(*form->Fields().GetField("Kwota"), "12,345", true);
  EXPECT_EQ(form->Fields().GetInteger("Suma"), 60);
  EXPECT_EQ(form->StoredValues().GetStoredValue("INT_Suma")->DInteger, 60);
  EXPECT_EQ(form->Fields().GetCurrency("Wynik"), 24.69);
  EXPECT_EQ(form->Fields().GetInteger("Licznik"), runs + 4);
  EXPECT_EQ(FReports.GetGlobalValueInteger("GINT_Przeliczenia"), runs + 4);
  // Each change is recorded as name[index]=text; Kwota has no index and is passed as -1.
  EXPECT_EQ(form->StoredValues().GetStoredValue("STR_Zmiany")->DString, "K[1]=20;K[2]=20;K[3]=20;Kwota[-1]=12,345;");
  EXPECT_EQ(form->Scripts().GetFormDescription(), "Suma 60");
  EXPECT_TRUE(FNotes.Messages.empty()) << FNotes.Messages[0];

  // A calculation that writes the values the fields already hold changes none of them.
  std::vector<std::string> changed;
  form->OnFieldChanged = [&](OXNFormReportData&, OXNFormField& f) { changed.push_back(f.Name); };
  form->ReCalc();
  // Only Licznik, which counts runs, changes; the other fields receive the values they already
  // hold and raise no change.
  EXPECT_EQ(changed, std::vector<std::string>{"Licznik"});
  form->OnFieldChanged = nullptr;

  // Bulk writers bracket their writes: the script runs once at the end.
  form->BeginLoading();
  for (const char* name : {"K1", "K2", "K3"}) form->Fields().SetIntegers(name, 50);
  EXPECT_EQ(form->Fields().GetInteger("Suma"), 60);
  form->EndLoading(true);
  EXPECT_EQ(form->Fields().GetInteger("Suma"), 150);
  // Four typed values gave +4, ReCalc +5, and the single run at EndLoading +6; the three writes
  // while loading added none.
  EXPECT_EQ(form->Fields().GetInteger("Licznik"), runs + 6);

  // Suma is now 150, over the limit the script checks, so validation fails with one error tied to
  // Suma.
  EXPECT_FALSE(form->Scripts().Validate());
  ASSERT_EQ(form->ErrorCount(), 1);
  EXPECT_EQ(form->GetError(0).Desc, "Suma przekracza 100");
  EXPECT_EQ(form->GetError(0).FieldID, "Suma");
  EXPECT_EQ(form->GetError(0).ErrorLevel, TFormErrorLevel::felError);
}

TEST(FormScriptContext, TheTaxPeriodTurnsOnThe26th) {
  struct Case {
    int year, month, day;
    int taxYear, taxMonth;
  } cases[] = {{2012, 1, 25, 2011, 12}, {2012, 1, 26, 2012, 1}, {2012, 3, 1, 2012, 2}, {2012, 12, 31, 2012, 12}};
  for (const Case& c : cases) {
    TTaxPeriod p = TaxPeriodOf(EncodeDate(c.year, c.month, c.day));
    EXPECT_EQ(p.Year, c.taxYear) << c.month << "-" << c.day;
    EXPECT_EQ(p.Month, c.taxMonth) << c.month << "-" << c.day;
  }
}

TEST_F(FormScriptsTest, FixedNamesAnswerWithTheirValuesAsWrittenOnly) {
  TManualClock clock(EncodeDate(2009, 1, 25) + 0.25);
  const TScopedInstall<IClock*> use = InstallClock(&clock);
  auto form = ScriptForm(FCatalogue, "", {{"X", kFieldTypeString}});
  // Category gives only the part before the backslash, "FIRMA".
  form->InstanceCategory = "FIRMA\\VAT";
  FCatalogue.Environment().UserID = "7";
  // With the clock at 25 January 2009: the two-digit years are the year modulo 100 (9 and 8); the
  // tax period is December 2008, quarter 4, with 31 days; TaxDay is the clock's own day.
  struct Case {
    const char* name;
    Variant value;
  } cases[] = {
      {"Category", Variant("FIRMA")},
      {"UserID", Variant("7")},
      {"Date", Variant::Date(EncodeDate(2009, 1, 25))},
      {"Year", Variant(int32_t(2009))},
      {"Year2d", Variant(int32_t(9))},
      {"Month", Variant(int32_t(1))},
      {"Day", Variant(int32_t(25))},
      {"TaxYear", Variant(int32_t(2008))},
      {"TaxYear2d", Variant(int32_t(8))},
      {"TaxMonth", Variant(int32_t(12))},
      {"TaxDay", Variant(int32_t(25))},
      {"TaxKW", Variant(int32_t(4))},
      {"LastTaxDay", Variant(int32_t(31))},
      {"FirstDayInTaxYear", Variant::Date(EncodeDate(2008, 1, 1))},
      {"LastDayInTaxYear", Variant::Date(EncodeDate(2008, 12, 31))},
      {"FirstDayInTaxMonth", Variant::Date(EncodeDate(2008, 12, 1))},
      {"LastDayInTaxMonth", Variant::Date(EncodeDate(2008, 12, 31))},
  };
  for (const Case& c : cases) {
    std::optional<TScriptVariant> v = FormContextValue(*form, c.name, true);
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(v->AsVariant(), c.value) << c.name;
    // The type is checked too, so Year must come as an integer and Date as a date, not as equal
    // doubles.
    EXPECT_EQ(v->AsVariant().VType(), c.value.VType()) << c.name;
  }
  EXPECT_EQ(FormContextValue(*form, "Report", true)->ObjectPtr(), form.get());
  // With false as the third argument Report gives no value.
  EXPECT_FALSE(FormContextValue(*form, "Report", false));
  EXPECT_FALSE(FormContextValue(*form, "taxmonth", true));  // case as written

  // In a script: a fixed name in another case is a field name, and no field has it.
  auto scripted = ScriptForm(FCatalogue, "procedure Calc; begin X := IntToStr(TaxMonth) + '/' + IntToStr(taxmonth); end;",
                             {{"X", kFieldTypeString}});
  scripted->SetNotifier(&FNotes);
  scripted->Calculate();
  ASSERT_EQ(FNotes.Messages.size(), 1u);
  // Column 64 is where the lower-case taxmonth starts in the one-line script; the correctly
  // written TaxMonth before it resolved.
  EXPECT_EQ(FNotes.Messages[0],
            "Błąd w programie formularza: Wystąpił błąd w programie formularza T_1 : 1:64: Unknown identifier 'taxmonth'");
}

TEST_F(FormScriptsTest, AssignmentsStoreByTheFieldsTypeRoundedByItsPrecision) {
  struct Case {
    const char* expr;
    uint8_t type;
    int precision;
    bool trunc;
    const char* shown;  // GetAsString afterwards (the shown value by the field's format)
    const char* text;   // DString set by the assignment
  } cases[] = {
      {"2.005", kFieldTypeDouble, 2, false, "2,01", "2,01"},
      {"2.005", kFieldTypeDouble, 2, true, "2,00", "2"},
      {"2.67", kFieldTypeCurrency, 2, true, "2,67", "2,67"},  // held as 2.6699..., cut at the grosz
      {"3430 / 100", kFieldTypeCurrency, 1, true, "34,3", "34,3"},
      {"-2.005", kFieldTypeCurrency, 2, false, "-2,01", "-2,01"},
      {"1234.5678", kFieldTypeCurrency, 0, false, "1 235", "1235"},
      {"1.23456", kFieldTypeDouble, -1, false, "1,23456", "1,23456"},
      {"7.5", kFieldTypeInteger, 0, false, "8", "8"},
      {"True", kFieldTypeBoolean, 0, false, "1", "-1"},
      {"EncodeDate(2024, 2, 29)", kFieldTypeDate, 0, false, "2024-02-29", "2024-02-29"},
      {"'abc'", kFieldTypeString, 0, false, "abc", "abc"},
      {"'12 zł'", kFieldTypeCurrency, 2, false, "0,00", "12 zł"},  // a text is shown as it is
  };
  // Each case gets a fresh form, so no value from an earlier case remains in X.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    auto form = ScriptForm(FCatalogue, std::string("procedure Calc; begin X := ") + c.expr + "; end;",
                           {{"X", c.type}}, [&](OXNFormField& f) {
                             f.Precision = static_cast<int16_t>(c.precision);
                             f.EvalTrunc = c.trunc;
                           });
    form->Calculate();
    const OXNFormField& f = *form->Fields().GetField("X");
    EXPECT_EQ(form->Fields().GetAsString("X"), c.shown);
    EXPECT_EQ(f.DString, c.text);
    // Only the text assigned to a currency field sets ShowString; the field stays valid in every
    // case.
    EXPECT_EQ(f.ShowString, std::string(c.expr) == "'12 zł'");
    EXPECT_TRUE(f.IsValid);
  }
  EXPECT_TRUE(FNotes.Messages.empty()) << FNotes.Messages[0];
}

TEST_F(FormScriptsTest, PrefixedNamesReachStoredGlobalEditAndShownValues) {
  auto form = ScriptForm(FCatalogue, R"(
procedure Calc;
begin
  INT_Licznik := INT_Licznik + 1;
  str_Opis := 'opis';
  DAT_Dzien := EncodeDate(2024, 5, 1);
  GINT_Razem := GINT_Razem + 10;
  E_Pole := 5;          // the edit value only
  V_Kopia := 6;         // the shown value only
  Odczyt := IntToStr(E_Wpis) + '/' + IntToStr(Wpis);
  K[3] := K[1] + K[2];  // the fields K3, K1, K2
end;)",
                         {{"Pole", kFieldTypeInteger},
                          {"Kopia", kFieldTypeInteger},
                          {"Wpis", kFieldTypeInteger},
                          {"Odczyt", kFieldTypeString},
                          {"K1", kFieldTypeInteger},
                          {"K2", kFieldTypeInteger},
                          {"K3", kFieldTypeInteger}});
  form->Fields().GetField("Wpis")->EDInteger = 9;
  form->Fields().GetField("Wpis")->DInteger = 3;
  form->Fields().GetField("K1")->DInteger = 4;
  form->Fields().GetField("K2")->DInteger = 5;
  // Run twice so the stored and global values show that they persist between runs: 0 to 2 and 0 to
  // 20.
  form->Calculate();
  form->Calculate();
  EXPECT_TRUE(FNotes.Messages.empty()) << FNotes.Messages[0];
  // The script wrote INT_Licznik and str_Opis; they are found as INT_LICZNIK and STR_Opis, so
  // these names match in any case.
  EXPECT_EQ(form->StoredValues().GetStoredValue("INT_LICZNIK")->DInteger, 2);
  EXPECT_EQ(form->StoredValues().GetStoredValue("STR_Opis")->DString, "opis");
  EXPECT_EQ(form->StoredValues().GetStoredValue("DAT_Dzien")->DDate, EncodeDate(2024, 5, 1));
  EXPECT_EQ(FCatalogue.GetGlobalValueInteger("GINT_Razem"), 20);
  const OXNFormField& pole = *form->Fields().GetField("Pole");
  EXPECT_EQ(pole.EDInteger, 5);
  EXPECT_EQ(pole.DInteger, 0);
  const OXNFormField& kopia = *form->Fields().GetField("Kopia");
  EXPECT_EQ(kopia.DInteger, 6);
  EXPECT_EQ(kopia.EDInteger, 0);
  // E_Wpis reads the edit value 9 and the plain name reads the data value 3.
  EXPECT_EQ(form->Fields().GetString("Odczyt"), "9/3");
  // The data values set above give 4 + 5.
  EXPECT_EQ(form->Fields().GetInteger("K3"), 9);
}

// Scripts write True into a Boolean field's text as "-1"; reading that text back as a Boolean must give
// True again, as the field editor does when it takes the text, and a stored value set from "-1" too.
TEST_F(FormScriptsTest, ABooleanWrittenByAScriptReadsBackTrueFromItsText) {
  auto form = ScriptForm(FCatalogue, R"(
procedure Calc;
begin
  Tak := True;
  BOL_Zapamietany := '-1';
  if Tak then Odczyt := 'tak' else Odczyt := 'nie';
end;)",
                         {{"Tak", kFieldTypeBoolean}, {"Odczyt", kFieldTypeString}});
  form->Calculate();
  OXNFormField& tak = *form->Fields().GetField("Tak");
  EXPECT_EQ(tak.EDString, "-1");
  // The text "-1" and the Boolean are both set by the single assignment of True.
  EXPECT_TRUE(tak.EDBoolean);
  // The field editor takes the text back (loading, so the script does not set the box again).
  form->BeginLoading();
  form->Fields().SetEditAsString(tak, tak.EDString, true);
  form->EndLoading(false);
  EXPECT_TRUE(tak.EDBoolean);
  EXPECT_TRUE(tak.DBoolean);
  // The stored value was assigned the text '-1' and reads as True.
  EXPECT_TRUE(form->StoredValues().GetStoredValue("BOL_Zapamietany")->DBoolean);
  EXPECT_EQ(form->Fields().GetString("Odczyt"), "tak");
}

TEST_F(FormScriptsTest, ScriptAssignmentsToCheckBoxesFollowTheGroupRules) {
  auto form = ScriptForm(FCatalogue, "procedure Calc; begin if Wybor = 2 then B := True; end;",
                         {{"A", kFieldTypeBoolean}, {"B", kFieldTypeBoolean}, {"Wybor", kFieldTypeInteger}},
                         [](OXNFormField& f) {
                           // Only the Boolean fields join check group 1, and only A starts
                           // checked.
                           if (f.FieldType == kFieldTypeBoolean) f.CheckGroupID = 1;
                           f.CheckedByDefault = f.Name == "A";
                         });
  EXPECT_TRUE(form->Fields().GetField("A")->EDBoolean);
  form->Fields().SetEditAsString(*form->Fields().GetField("Wybor"), "2", true);
  // Typing 2 runs the script, which checks B; the group then unchecks A.
  EXPECT_TRUE(form->Fields().GetField("B")->EDBoolean);
  EXPECT_FALSE(form->Fields().GetField("A")->EDBoolean);
}

TEST_F(FormScriptsTest, EachEntryPointShowsItsOwnMessagesAndTheFormGoesOn) {
  auto form = ScriptForm(FCatalogue, R"(
procedure Calc;
begin
  Przed := 1;
  Po := 10 div Zero;
end;
procedure FieldChanged(Name: String; Value: Variant; Index: Integer);
begin
  INT_Zly := 'abc';
end;
procedure Validate(Form: OXNFormReportData);
begin
  raise Exception.Create('Brak danych');
end;
procedure BeforeSave(IsNewForm, AsNew: Boolean);
begin
  Po := Nieznane;
end;)",
                         {{"Przed", kFieldTypeInteger}, {"Po", kFieldTypeInteger}, {"Zero", kFieldTypeInteger},
                          {"Wpis", kFieldTypeString}});
  // The division at 5:12 stops Calc after Przed was set.
  form->Calculate();
  EXPECT_EQ(form->Fields().GetInteger("Przed"), 1);  // what was set before the failure stays
  // The change runs FieldChanged, whose failed conversion gives the second message with its own
  // prefix; Calc then runs again and repeats the division message.
  form->Fields().SetStrings("Wpis", "x");
  // BeforeSave compiles but fails when run, at 17:9 where Nieznane stands.
  form->Scripts().BeforeSave(true, false);
  form->Fields().GetField("Wpis")->IsValid = false;
  EXPECT_FALSE(form->Scripts().Validate());
  // The field marked invalid gives a critical error naming its text, while the exception raised by
  // Validate goes only to the notifier, without a position.
  EXPECT_EQ(form->GetError(0).Desc, "Wyrażenie: \"x\" jest nieprawidłowe");
  EXPECT_EQ(form->GetError(0).ErrorLevel, TFormErrorLevel::felCritical);
  const std::vector<std::string> expected = {
      "Błąd w programie formularza: Wystąpił błąd w programie formularza T_1 : 5:12: Division by zero",
      "Błąd podczas przeliczania: Wystąpił błąd podczas przeliczania formularza: "
      "OXNFormReportData.SetDataAsVariant: błąd konwersji.",
      "Błąd w programie formularza: Wystąpił błąd w programie formularza T_1 : 5:12: Division by zero",
      "Błąd w programie formularza: Wystąpił błąd w programie formularza T_1 : 17:9: Unknown identifier "
      "'Nieznane'",
      "Błąd w programie formularza: Wystąpił błąd w programie formularza: Brak danych",
  };
  EXPECT_EQ(FNotes.Messages, expected);

  // A script that does not compile: reported, and the form works without computation.
  FNotes.Messages.clear();
  auto broken = ScriptForm(FCatalogue, "procedure Calc; begin X := ; end;", {{"X", kFieldTypeInteger}});
  // A script that fails to compile leaves HasScripts false, with a single message that gives the
  // position of the error.
  EXPECT_FALSE(broken->Scripts().HasScripts());
  ASSERT_EQ(FNotes.Messages.size(), 1u);
  EXPECT_EQ(FNotes.Messages[0].rfind("Błąd w programie formularza: Wystąpił błąd w programie formularza T_1 : 1:", 0),
            0u);
  broken->Fields().SetIntegers("X", 4);
  // With no script, the value written stays as written.
  EXPECT_EQ(broken->Fields().GetInteger("X"), 4);
}

// Definitions arrive with program updates and their scripts run when a form opens: a script cannot reach
// files, processes or libraries, and the step budget and the recursion limit stop it.
TEST_F(FormScriptsTest, HostileScriptsStayInTheSandbox) {
  struct Case {
    const char* what;
    const char* code;
    const char* message;  // a part of the message shown
    bool compiles;
  } cases[] = {
      {"a file", "procedure Calc; var F: Variant; begin AssignFile(F, '/etc/passwd'); Reset(F); end;",
       "Undeclared identifier 'AssignFile'", false},
      {"a process", "procedure Calc; begin ExecuteProcess('/bin/sh', '-c true'); end;",
       "Undeclared identifier 'ExecuteProcess'", false},
      {"a library", "function getpid: Integer; external 'libc.so.6';\nprocedure Calc; begin X := getpid; end;",
       "1:", false},
      {"a unit", "uses Windows, ShellAPI;\nprocedure Calc; begin end;", "1:", false},
      {"the step budget", "procedure Calc; var I: Integer; begin X := 1; while True do Inc(I); end;",
       "Script stopped: step budget of 200000 steps exhausted", true},
      {"the recursion limit", "function F(N: Integer): Integer; begin Result := F(N + 1); end;\n"
                              "procedure Calc; begin X := F(0); end;",
       "Script stopped: recursion limit of 1000 exceeded", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FNotes.Messages.clear();
    auto form = ScriptForm(FCatalogue, c.code, {{"X", kFieldTypeInteger}});
    // Only the two run-time limits compile; the other cases fail at compilation, and Calculate
    // adds no second message.
    EXPECT_EQ(form->Scripts().HasScripts(), c.compiles);
    // The step-budget case sets X before it loops, which the load below then overwrites.
    form->Calculate();
    ASSERT_EQ(FNotes.Messages.size(), 1u);
    EXPECT_NE(FNotes.Messages[0].find(c.message), std::string::npos) << FNotes.Messages[0];
    // The form goes on working: its values can be typed and saved.
    form->BeginLoading();
    form->Fields().SetIntegers("X", 3);
    form->EndLoading(false);
    TMemoryStream saved;
    // Saving after a stopped script must not throw, and X keeps the value loaded before.
    form->SaveReport(saved, false, false);
    EXPECT_EQ(form->Fields().GetInteger("X"), 3);
  }
}

// What a place of the script resolved a name to is kept for the next run, as long as the form's context
// objects stay: one added later under a field's name stands for that name from then on.
TEST_F(FormScriptsTest, AContextObjectAddedLaterShadowsTheFieldOfItsName) {
  auto form = ScriptForm(FCatalogue, "procedure Calc; begin Wynik := Firma; end;",
                         {{"Firma", kFieldTypeString}, {"Wynik", kFieldTypeString}});
  form->Fields().GetField("Firma")->DString = "pole";
  form->Calculate();
  EXPECT_EQ(form->Fields().GetString("Wynik"), "pole");
  TObject firma;
  // The object is added as FIRMA and still replaces the field Firma, so context object names match
  // in any case, unlike the fixed names.
  form->AddContextObject("FIRMA", firma);
  form->Calculate();
  EXPECT_EQ(form->Fields().GetString("Wynik"), "");  // an object has no text
}

TEST(FormScriptTexts, NumbersGetTheTextFloatToStrGives) {
  for (int precision = -1; precision <= 6; ++precision) {
    for (double base : {0.0, 0.004, 0.125, 1.0, 2.005, 99.995, 1234.5678, 98765.4321, 123456789.987654, 9.99e12,
                        -0.01, -42.42, -1e11, 4.5e14, 1e16}) {
      for (double step : {0.0, 0.001, 0.3333333, 7.77}) {
        // raw is base itself when the step or the precision is 0. Precisions 0 to 6 round it
        // first, as an assignment would; for example precision 2, base 2.005 and step 0.001 give
        // 2.007, rounded to 2.01. Precision -1 keeps it unrounded.
        const double raw = base + step * precision;
        const double x = precision >= 0 ? VXLib::RoundDecimal(static_cast<int8_t>(-precision), false, raw) : raw;
        EXPECT_EQ(ScriptNumberText(x, precision), FloatToStr(x)) << x << " " << precision;
      }
    }
  }
}

TEST_F(FormScriptsTest, AChangeInAnAppendixRecalculatesItsOwner) {
  auto owner = ScriptForm(FCatalogue, "procedure Calc; begin INT_Obliczenia := INT_Obliczenia + 1; end;",
                          {{"X", kFieldTypeInteger}}, {}, nullptr, "M_1");
  auto appendix = ScriptForm(FCatalogue, "procedure Calc; begin Podwojone := Wartosc * 2; end;",
                             {{"Wartosc", kFieldTypeInteger}, {"Podwojone", kFieldTypeInteger}}, {}, owner.get(), "Z_1");
  // The pointer is taken before ownership moves into the owner's appendix list.
  OXNFormReportData* z = appendix.get();
  owner->Appendixes().AddAppendix(std::move(appendix));
  const int32_t before = owner->StoredValues().GetStoredValueAsVariant("INT_Obliczenia").AsInteger();
  // Typing 21 recalculates the appendix (42), and the owner's Calc then runs once more, so its
  // counter rises by one and the owner is marked modified.
  z->Fields().SetEditAsString(*z->Fields().GetField("Wartosc"), "21", true);
  EXPECT_EQ(z->Fields().GetInteger("Podwojone"), 42);
  EXPECT_EQ(owner->StoredValues().GetStoredValueAsVariant("INT_Obliczenia").AsInteger(), before + 1);
  EXPECT_TRUE(owner->IsModified());
}

TEST_F(FormScriptsTest, ALoadedFormIsCalculatedUnlessTheCallerSaysNot) {
  auto form = FReports.GetInstance("TestScript_1", "", nullptr);
  form->CreateNewReport();
  form->Fields().SetIntegers("K1", 7);
  TMemoryStream saved;
  // Saved straight after SetIntegers; the loop checks whether loading recalculates what was saved.
  form->SaveReport(saved, true, false);
  for (bool doNotReCalc : {true, false}) {
    auto loaded = FReports.GetInstance("TestScript_1", "", nullptr);
    // Rewound each time because the previous load read the stream to its end.
    saved.SetPosition(0);
    loaded->LoadReport(saved, true, doNotReCalc);
    // Without recalculation Suma reads 0; with it, 7 comes from K1, the only value set in the new
    // report.
    EXPECT_EQ(loaded->Fields().GetInteger("Suma"), doNotReCalc ? 0 : 7) << doNotReCalc;
  }
}

}  // namespace
}  // namespace kv
