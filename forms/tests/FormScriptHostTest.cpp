// The host unit "OXNReports" as form scripts call it: the functions against their values (rounding, dates,
// symbols, country codes from a definitions database, identifiers, the donation), the errors scripts see,
// the members of the form (appendices, values and field attributes, invoice texts, builder requests), the
// properties of persistent objects and the node set members, and the invoice numbers of a company.
#include <gtest/gtest.h>

#include <map>

#include "core/Clock.h"
#include "core/Crc32.h"
#include "core/Formats.h"
#include "domain/Klient.h"
#include "engine/OXNExcept.h"
#include "forms/tests/FormsFixture.h"
#include "nodesets/NodeSetFilters.h"
#include "scripts/FormScripts.h"
#include "vx/VXLibNumbers.h"

namespace kv {
namespace {

// A one-page form of the catalogue with the fields and the script.
std::unique_ptr<OXNFormReportData> ScriptForm(IFormCatalogue& catalogue, const std::string& code,
                                              const std::vector<test::TTestField>& fields = {},
                                              const std::string& id = "T_1", OXNFormReportData* owner = nullptr) {
  // No field adjustment is passed, so each field keeps what MemoryForm gives it; an owner is
  // passed only when the form is made as an appendix, as TAppendixCatalogue does below.
  return test::MemoryForm(catalogue, id, code, fields, {}, owner);
}

// Each test gets a fresh temporary folder with a definitions database written into it, a notifier
// that records messages and a builder registry, all wired into the catalogue's environment before
// any form is made.
class FormScriptHostTest : public ::testing::Test {
 protected:
  FormScriptHostTest() {
    // The database file is written before the environment points at it, so KodKraju in the first
    // test resolves names such as Francja and Wyspy Owcze from its table.
    test::WriteDefinitionsDatabase(FFolder.File("defs.db"));
    FReports.Environment().DefinitionsDatabase = FFolder.File("defs.db");
    FReports.Environment().Notifier = &FNotes;
    FReports.Environment().Builders = &FBuilders;
    // LoadKRSInfo runs here with no donation file set, so in the first test Force1KRS and
    // Force1CelSzczegolowy give these presets and Force1OPPZgoda gives False.
    FReports.PresetKRS = "0000270809";
    FReports.PresetCelSzczegolowy = "Na leczenie";
    FReports.LoadKRSInfo();
  }

  // Compiles one function per expression into a form's script and gives each function's result.
  std::vector<Variant> Evaluate(const std::vector<std::string>& expressions) {
    // Each expression becomes the right side of Result := in its own function, so {"1", "2"}
    // yields F0 returning 1 and F1 returning 2; an expression may also end that statement and add
    // more, as the error test does with "0; try ... end".
    std::string code;
    for (size_t i = 0; i < expressions.size(); ++i)
      code += "function F" + std::to_string(i) + ": Variant; begin Result := " + expressions[i] + "; end;\n";
    auto form = ScriptForm(FReports, code);
    // EXPECT rather than ASSERT: a script that fails to compile is reported with the notifier's
    // first message and the test carries on.
    EXPECT_TRUE(form->Scripts().HasScripts()) << (FNotes.Messages.empty() ? "" : FNotes.Messages[0]);
    std::vector<Variant> results;
    for (size_t i = 0; i < expressions.size(); ++i)
      results.push_back(form->Scripts().Programs()->Report().Call("F" + std::to_string(i)).AsVariant());
    return results;
  }

  test::TTempFolder FFolder;
  test::TRecordingNotifier FNotes;
  TFormBuilders FBuilders;
  // Declared after the folder, notifier and builders, the catalogue is built after them and
  // destroyed before them, so its environment's pointers to FNotes and FBuilders never outlive
  // their targets.
  OXNFormReports FReports;
};

TEST_F(FormScriptHostTest, FunctionsAndConstantsGiveTheirValuesInScripts) {
  // The expected income tax is taken from the library with the same year and amount rather than
  // written as a number, so the case checks that IncomeTax passes its arguments through.
  const double tax = VXLib::PITScaleTax(2011, true, 100000);
  // Worked values from the cases: RoundTo with a negative digit count keeps that many decimals
  // (1234.5678 to 1234.57) and with a positive one rounds to that power of ten, ties to even (1250
  // to 1200). OXRound with False rounds that tie away (1300) and with True cuts (1.999 to 1.99).
  // The last two sums pack three enumeration ordinals as units, tens and hundreds, so 210 holds
  // for ordinals 0, 1 and 2.
  struct Case {
    std::string expression;
    Variant expected;
  } cases[] = {
      {"FormatYear(5)", "05"},
      {"FormatYear(100)", "100"},
      {"FormatYear(2011)", "2011"},
      {"FormatMonth(7)", "07"},
      {"FormatMonth(12)", "12"},
      {"RoundTo(2.5, 0)", 2.0},  // ties to even
      {"RoundTo(3.5, 0)", 4.0},
      {"RoundTo(1234.5678, -2)", 1234.57},
      {"RoundTo(1250, 2)", 1200.0},
      {"CurrencyRound(0.125)", 0.13},  // halves away from zero
      {"CurrencyRound(-0.125)", -0.13},
      {"OXRound(1.005, -2, False)", 1.01},
      {"OXRound(1.999, -2, True)", 1.99},
      {"OXRound(3430 / 100, -1, True)", 34.3},  // 34.2999... is 34.3, not 34.2
      {"OXRound(1250, 2, False)", 1300.0},
      {"DateToStr(LastDayInMonth(2012, 2))", "2012-02-29"},
      {"DateToStr(LastDayInMonth(2011, 2))", "2011-02-28"},
      {"DateToStr(LastDayInMonth(2011, 12))", "2011-12-31"},
      {"YearOf(EncodeDate(2012, 3, 4))", int32_t(2012)},
      {"MonthOf(EncodeDate(2012, 3, 4))", int32_t(3)},
      {"DayOf(EncodeDate(2012, 3, 4))", int32_t(4)},
      {"StrIsNumeric('')", false},
      {"StrIsNumeric('1,5')", true},
      {"StrIsNumeric('-12')", true},
      {"StrIsNumeric('1.5')", false},  // the program's separator is the comma
      {"StrIsNumeric('1 000')", false},
      {"TaxFormType('PIT-37')", "PIT"},
      {"TaxFormType('SD-3')", ""},
      {"TaxFormType('SD')", "PIT"},
      {"TaxFormType('vat-7')", "VAT"},
      {"TaxFormType('CIT-8')", "CIT"},
      {"TaxFormType('AKC-4')", "VAT"},
      {"TaxFormType('PPE')", "PIT"},
      {"TaxFormType('ZUS')", ""},
      {"KodKraju('  polska ')", "PL"},
      {"KodKraju('Anglia')", "GB"},
      {"KodKraju('holandia')", "NL"},
      {"KodKraju('FRANCJA')", "FR"},      // from the table, any case
      {"KodKraju('łotwa')", "LV"},        // Polish letters in any case
      {"KodKraju(' Francja')", ""},       // the table's names with their spaces
      {"KodKraju('Wyspy Owcze')", "FO"},
      {"KodKraju('Atlantyda')", ""},
      {"Slownie(125.5)", "sto dwadzieścia pięć i 50/100"},
      {"SlowniePrzelew(120.05)", "jed*dwa*zer*zł*zer*pie*gr"},
      {"IncomeTax(100000, 2011)", tax},
      {"IsValidNIP('123-456-32-18')", true},
      {"IsValidNIP('1234563219')", false},
      {"IsValidPESEL('44051401359')", true},
      {"IsValidPESEL('44051401358')", false},
      {"DateToStr(DataZNumeruPESEL('44051401359'))", "1944-05-14"},
      {"DataZNumeruPESEL('4405') = 0", true},
      {"IsValidREGON('123456785')", true},
      {"IsValidREGON('123456786')", false},
      {"GetAppVersion <> ''", true},
      {"Force1Percent", true},
      {"Force1PercentLight", false},
      {"Force1KRS", "0000270809"},
      {"Force1CelSzczegolowy", "Na leczenie"},
      {"Force1OPPZgoda", false},
      {"Force1OPPZmianaKRS", false},
      {"felWarning + felError * 10 + felCritical * 100", int32_t(210)},
      {"furCreate + furFieldChanged * 10 + furUserRequest * 100", int32_t(210)},
  };
  std::vector<std::string> expressions;
  for (const Case& c : cases) expressions.push_back(c.expression);
  const std::vector<Variant> results = Evaluate(expressions);
  // ASSERT so the loop below never indexes past the results.
  ASSERT_EQ(results.size(), std::size(cases));
  for (size_t i = 0; i < results.size(); ++i) {
    const Variant& expected = cases[i].expected;
    // The kind of the expected value picks the comparison. Strings compare as text, Booleans as
    // Booleans, and everything else through EXPECT_DOUBLE_EQ, so int32 expectations such as 2012
    // or 210 hold against a numeric result of any width.
    if (expected.IsString())
      EXPECT_EQ(VarToStr(results[i]), VarToStr(expected)) << cases[i].expression;
    else if (expected.VType() == varBoolean)
      EXPECT_EQ(results[i].AsBoolean(), expected.AsBoolean()) << cases[i].expression;
    else
      EXPECT_DOUBLE_EQ(results[i].AsDouble(), expected.AsDouble()) << cases[i].expression;
  }
}

TEST_F(FormScriptHostTest, HostErrorsReachTheScript) {
  // Each expression starts with "0;" so Result := 0 is a complete statement; the try block follows
  // and only its handler replaces Result. A result of 0 therefore means nothing was raised.
  const std::vector<Variant> r = Evaluate({
      "0; try RoundTo(1, 21); except on E: ERangeError do Result := 'range'; end",
      "0; try Report.Appendix('Z_1', 0); except on E: OXNException do Result := E.Message; end",
      "Assigned(Report.AppendixByTag('Z_1', '', 0))",
      "0; try StrIsNumeric(Report); except on E: Exception do Result := E.ClassName; end",
  });
  EXPECT_EQ(VarToStr(r[0]), "range");
  // Appendix on a form with no appendix of that ID raises, with the host method's name in the
  // text, while AppendixByTag in the next case gives nil instead.
  EXPECT_EQ(VarToStr(r[1]), "OXNFormReportData_GetAppendix: Ap is nil");
  EXPECT_FALSE(r[2].AsBoolean());
  // Passing the form object where a string is expected raises EConvertError, and the general
  // Exception handler still sees its own class name.
  EXPECT_EQ(VarToStr(r[3]), "EConvertError");
}

TEST_F(FormScriptHostTest, KodKrajuWithoutTheDefinitionsDatabaseKnowsItsSixNames) {
  // The path is changed before Evaluate makes the form. Czechy still resolves through the
  // fallback, but Francja, which the database resolved in the first test, gives empty.
  FReports.Environment().DefinitionsDatabase = FFolder.File("missing.db");
  const std::vector<Variant> r = Evaluate({"KodKraju('Czechy')", "KodKraju('Francja')"});
  EXPECT_EQ(VarToStr(r[0]), "CZ");
  EXPECT_EQ(VarToStr(r[1]), "");
  EXPECT_FALSE(std::filesystem::exists(FFolder.File("missing.db")));  // looking did not create it
}

TEST_F(FormScriptHostTest, TheDonationFileIsPlainTextWithAnOptionalChecksum) {
  const std::string body = "NazwaOPP=Fundacja Ąę\nKRS=0000123456\nCelSzczegolowy=Dla Ani\nOPPZgoda=1\nOPPZmianaKRS=0\n";
  char crc[9];
  // The checksum covers the body alone and is written as eight upper-case hex digits, the form the
  // CRC32= line of the file carries.
  std::snprintf(crc, sizeof crc, "%08X", Crc32(body.data(), body.size()));
  auto write = [&](const std::string& text) {
    // Each call writes one case's whole text with fmCreate; the stream closes when f leaves scope,
    // before LoadKRSInfo reads the file.
    TFileStream f(FFolder.File("p.bin"), TFileMode::fmCreate);
    f.WriteBuffer(text.data(), text.size());
  };
  // One path for every case; each case overwrites the same file.
  FReports.SetDonationFile(FFolder.File("p.bin"));
  // The last case carries the body's checksum under a different text, so it fails like the zero
  // checksum and the presets return. Zgoda follows OPPZgoda=1 only when the file is accepted, and
  // it falls back to the preset False otherwise.
  struct Case {
    std::string file;
    const char* krs;
    bool zgoda;
  } cases[] = {
      {body + "CRC32=" + crc + "\n", "0000123456", true},
      {body, "0000123456", true},                             // the checksum is optional
      {body + "CRC32=00000000\n", "0000270809", false},      // a wrong one: the presets
      {"KRS=0000999999\nCRC32=" + std::string(crc), "0000270809", false},
  };
  for (const Case& c : cases) {
    write(c.file);
    // Reloaded after each write so the form made by Evaluate sees that case's values.
    FReports.LoadKRSInfo();
    const std::vector<Variant> r = Evaluate({"Force1KRS", "Force1OPPZgoda", "Force1OPPZmianaKRS"});
    EXPECT_EQ(VarToStr(r[0]), c.krs) << c.file;
    EXPECT_EQ(r[1].AsBoolean(), c.zgoda) << c.file;
    // OPPZmianaKRS is 0 in the body and False in the presets, so it is False in every case.
    EXPECT_FALSE(r[2].AsBoolean());
  }
  // The loop ends on a rejected file, so the valid body is written and loaded again before
  // checking the name and the goal with their Polish letters.
  write(body);
  FReports.LoadKRSInfo();
  EXPECT_EQ(FReports.NazwaOPP(), "Fundacja Ąę");
  EXPECT_EQ(FReports.CelSzczegolowy(), "Dla Ani");
}

// ---- members of the form ----

struct TRecordingBuilder : TFormBuilder {
  using TFormBuilder::TFormBuilder;
  // Static because the registry constructs the builder itself and the test holds no instance; it
  // is cleared at the start of the test that uses it.
  static inline std::vector<std::string> Calls;
  void DoUpdateForm(OXNFormReportData&, OXNFormActionReason r, std::string_view f) override {
    // The reason is recorded as its ordinal, so furUserRequest appears as "update 2".
    Calls.push_back("update " + std::to_string(int(r)) + " " + std::string(f));
  }
  void DoClearForm(OXNFormReportData&, int r) override { Calls.push_back("clear " + std::to_string(r)); }
  void DoAction(OXNFormReportData&, std::string_view n, const std::vector<Variant>& a, uint8_t flag) override {
    // Only the first argument is recorded; at() throws if a call passes none.
    Calls.push_back("action " + std::string(n) + " " + std::to_string(flag) + " " + VarToStr(a.at(0)));
  }
};

// An owner catalogue whose appendices are forms of "Z_1" with the script given.
struct TAppendixCatalogue : OXNFormReports {
  std::string AppendixCode;
  // Every appendix, whatever its ID, gets the shared script and one currency field Suma, and is
  // created with its owner. The Y_1 appendix below therefore has the Info function too.
  std::unique_ptr<OXNFormReportData> CreateAppendix(std::string_view id, std::string_view tag,
                                                    OXNFormReportData& owner) override {
    auto a = ScriptForm(*this, AppendixCode, {{"Suma", kFieldTypeCurrency}}, std::string(id), &owner);
    // The tag is set after creation; scripts read it back through Report.AppendixTag.
    a->AppendixTag = std::string(tag);
    return a;
  }
};

TEST_F(FormScriptHostTest, FormMembersReachAppendicesFieldsInvoicesAndTheBuilder) {
  // This catalogue is separate from FReports, so its environment needs the builders and notifier
  // of its own.
  TAppendixCatalogue catalogue;
  catalogue.Environment().Builders = &FBuilders;
  catalogue.Environment().Notifier = &FNotes;
  FBuilders.Add<TRecordingBuilder>("TM_1_Builder");
  // Cleared here because the static list would otherwise keep calls from an earlier run of the
  // test.
  TRecordingBuilder::Calls.clear();
  catalogue.AppendixCode =
      "function Info: string; begin Result := IntToStr(Report.AppendixCount('')) + '/' + "
      "IntToStr(Report.AppendixIndex) + '/' + IntToStr(Report.AppendixIndexByTag('b')) + '/' + "
      "Report.OwnerFormID + '/' + Report.AppendixTag + '/' + BoolToStr(Report.HasAppendix('Z_1')) + '/' + "
      "BoolToStr(Report.IsAppendix) + '/' + FloatToStr(Report.OwnerForm.Values['Kwota']); end;"
      "function BoolToStr(B: Boolean): string; begin if B then Result := 'T' else Result := 'N'; end;";
  auto form = ScriptForm(catalogue,
                         "procedure UpdateForm; begin end;\n"
                         "function Counts: string; begin Result := IntToStr(Report.AppendixCount('Z_1')) + '/' + "
                         "IntToStr(Report.AppendixCountByTag('Z_1', 'b')) + '/' + "
                         "Report.AppendixByTag('Z_1', 'b', 0).AppendixTag + '/' + "
                         "Report.Appendix('Z_1', 1).AppendixTag; end;\n"
                         "procedure Fields; begin\n"
                         "  Report.Values['Kwota'] := 12.345;\n"
                         "  Report.ValueIndex['K', 3] := 7;\n"
                         "  Report.EditValues['Opis'] := 'tylko edycja';\n"
                         "  Report.Static['Opis'] := True;\n"
                         "  Report.Precision['Kwota'] := 3;\n"
                         "  Report.Suffix['Kwota'] := ' zł';\n"
                         "  Report.Visible['K3'] := True;\n"
                         "  Report.HasButton['Opis'] := True;\n"
                         "end;\n"
                         "function Invoice: string; begin Result := Report.FakturaKursWalutyStr + '|' + "
                         "Report.FakturaDataKursuWalutyStr + '|' + Report.FakturaVATWPLNStr + '|' + "
                         "Report.FakturaWaluta; end;\n"
                         "procedure Build; begin Report.UpdateForm(furUserRequest, 'Kwota'); Report.ClearForm(5); "
                         "Report.PerformAction('Licz', 3, 'x'); end;",
                         {{"Kwota", kFieldTypeCurrency}, {"K3", kFieldTypeInteger}, {"Opis", kFieldTypeString}},
                         "M_1");
  ASSERT_TRUE(form->Scripts().HasScripts()) << (FNotes.Messages.empty() ? "" : FNotes.Messages[0]);
  form->Appendixes().CreateAppendix("Z_1", "a");
  OXNFormReportData& b = form->Appendixes().CreateAppendix("Z_1", "b");
  // Creation order is a, b, then Y_1 tagged b, so Z_1 indexes are 0 for a and 1 for b, and the tag
  // b appears twice across IDs.
  form->Appendixes().CreateAppendix("Y_1", "b");
  ASSERT_TRUE(b.Scripts().HasScripts()) << (FNotes.Messages.empty() ? "" : FNotes.Messages[0]);

  TScriptProgram& main = form->Scripts().Programs()->Report();
  // Traced: two appendices have ID Z_1, one of them tagged b (the Y_1 one does not count), the
  // first Z_1 tagged b has tag b, and Appendix('Z_1', 1) is the second one created, also b.
  EXPECT_EQ(VarToStr(main.Call("Counts").AsVariant()), "2/1/b/b");
  main.Call("Fields");
  OXNFormField& kwota = *form->Fields().GetField("Kwota");
  // 12.345 keeps all three decimals even though the field is currency.
  EXPECT_EQ(kwota.DCurrency, 12.345);  // converted by the field's page (no rounding)
  EXPECT_EQ(kwota.Precision, 3);
  EXPECT_EQ(kwota.Suffix, " zł");
  // ValueIndex['K', 3] writes the field named K3, the prefix followed by the index.
  EXPECT_EQ(form->Fields().GetInteger("K3"), 7);
  EXPECT_TRUE(form->Fields().GetField("K3")->Visible);
  OXNFormField& opis = *form->Fields().GetField("Opis");
  EXPECT_EQ(opis.EDString, "tylko edycja");
  // EditValues writes only the edit value; the data value stays empty.
  EXPECT_EQ(opis.DString, "");
  EXPECT_TRUE(opis.Static);
  EXPECT_FALSE(opis.Stored);  // a static field is not stored
  EXPECT_TRUE(opis.HasButton);
  // Info runs after Fields, so the last part is the owner's Kwota written by the main script,
  // shown with the comma. The empty ID counts 3, the Y_1 appendix included; b is index 1 among Z_1
  // and index 0 among those tagged b.
  EXPECT_EQ(VarToStr(b.Scripts().Programs()->Report().Call("Info").AsVariant()), "3/1/0/M_1/b/N/T/12,345");

  form->SetFakturaKursWaluty(1234.5);
  form->StoredValues().SetStoredValueBoolean("bol_Faktura", true);
  form->StoredValues().SetStoredValueCurrency("cur_SumaVAT", 100);
  // The rate shows with four decimals and space grouping; no rate date has been set; and 123
  // 450,00 is the stored cur_SumaVAT of 100 times the rate 1234.5.
  EXPECT_EQ(VarToStr(main.Call("Invoice").AsVariant()), "1 234,5000|NIE PODANO DATY KURSU|123 450,00|PLN");

  main.Call("Build");
  // The calls arrive in the script's order, each reaching the builder registered for the form.
  EXPECT_EQ(TRecordingBuilder::Calls, (std::vector<std::string>{"update 2 Kwota", "clear 5", "action Licz 3 x"}));
}

// ---- persistent objects, node sets and invoice numbers ----

class FormScriptBooksTest : public test::FormsBooksTest {};

TEST_F(FormScriptBooksTest, ScriptsReadPublishedPropertiesAndWalkNodeSets) {
  TNode* firma = Node(1);
  // The set holds the children of the company's parent, so it holds the test company and, after
  // the insert below, Beta.
  auto set = TNodeSet::CreateChildren(FTree.get(), firma->ParentID());
  TNode* klienci = FTree->GetNode(firma->ParentID(), false, false);
  TNode::New<TKlient>(*set, nullptr, "Beta", klienci)->SetFieldValue("Nazwa", Variant("Beta SA"));
  // Applied before the filter and the script, so Beta counts among the set's nodes.
  set->ApplyUpdates(true);
  set->Filters().SetFilter(&TKlient::StaticClass(), "");  // a fast string filter needs a class
  auto form = ScriptForm(FReports,
                         "function Names: string; var N: TNode; begin Result := Firma.Nazwa + '/' + Firma.NIP;\n"
                         "  Result := Result + '/' + Firma.UrzadSkarbowyKod;\n"
                         "  N := Firmy.GetFirst;\n"
                         "  while Assigned(N) do begin Result := Result + '|' + N.Nazwa; N := Firmy.GetNext; end;\n"
                         "  Result := Result + '|' + IntToStr(Firmy.Count) + '|' + Firmy.Nodes[1].Nazwa;\n"
                         "  Firmy.SetFastStringFilter('be', 'Nazwa', True, True);\n"
                         "  Result := Result + '|' + IntToStr(Firmy.Count) + '/' + IntToStr(Firmy.AllNodesCount);\n"
                         "  Firmy.ResetFastStringFilter; Firmy.MoveLast;\n"
                         "  Result := Result + '|' + Firmy.CurrentNode.Nazwa + '@' + IntToStr(Firmy.CurrentNodeIndex);\n"
                         "end;");
  // Names resolve when the script runs, so these objects are added before Names is called.
  form->AddContextObject("Firma", *firma);
  form->AddContextObject("Firmy", *set);
  ASSERT_TRUE(form->Scripts().HasScripts()) << (FNotes.Messages.empty() ? "" : FNotes.Messages[0]);
  const std::string names = VarToStr(form->Scripts().Programs()->Report().Call("Names").AsVariant());
  // The set's order is not fixed here, so the first name is read from the set itself. The expected
  // text then reads: 2 nodes, Nodes[1] is the second, the filter 'be' leaves 1 of 2, and after
  // reset and MoveLast the current node is the second at index 1.
  const bool betaFirst = set->GetNodes(0)->GetFieldValue("Nazwa") == Variant("Beta SA");
  const std::string first = betaFirst ? "Beta SA" : "Firma Testowa", second = betaFirst ? "Firma Testowa" : "Beta SA";
  // A property of a family served by one indexed accessor (the office's code) reads by its name too.
  EXPECT_EQ(names, "Firma Testowa/5260001246/1438|" + first + "|" + second + "|2|" + second + "|1/2|" + second + "@1");
}

TEST_F(FormScriptBooksTest, InvoiceNumbersFollowTheCompanysCountersOnlyWhenApplied) {
  // Monthly numbering with last period March 2012, next number 8 in the month and 40 in the year,
  // and the prefix "FV ".
  Edit(1, [](TNode& k) {
    k.SetFieldValue("AutoNumeracjaFakturTrybNumerowania", Variant("tndNMonthYear"));
    k.SetFieldValue("AutoNumeracjaFakturOstatniRok", Variant(int32_t(2012)));
    k.SetFieldValue("AutoNumeracjaFakturOstatniMiesiac", Variant(int32_t(3)));
    k.SetFieldValue("AutoNumeracjaFakturNastepnyNumerWMiesiacu", Variant(int32_t(8)));
    k.SetFieldValue("AutoNumeracjaFakturNastepnyNumerWRoku", Variant(int32_t(40)));
    k.SetFieldValue("AutoNumeracjaFakturPrefiks", Variant("FV "));
  });
  auto form = ScriptForm(FReports,
                         "function Next: string; begin Result := Report.GetNextFormNumber('FV1-2'); end;\n"
                         "procedure Apply; begin Report.ApplyNextFormNumber('FV1-2'); end;\n"
                         "function Other: string; begin Result := Report.GetNextFormNumber('FV2'); end;",
                         {{"DataWystawienia", kFieldTypeDate}});
  form->DBOwner = FTree.get();
  form->AddContextObject("Firma", *Node(1));
  TScriptProgram& p = form->Scripts().Programs()->Report();
  // The node is fetched anew at each check rather than held across the Edit calls.
  auto company = [&] { return static_cast<TKlient*>(Node(1)); };

  form->Fields().SetDates("DataWystawienia", EncodeDate(2012, 3, 20));
  // The date is in the last numbered month, so the month counter 8 is proposed as prefix, number,
  // month and year.
  EXPECT_EQ(VarToStr(p.Call("Next").AsVariant()), "FV 8/3/2012");
  EXPECT_EQ(VarToStr(p.Call("Other").AsVariant()), "");  // another symbol: no number
  p.Call("Apply");
  // Applying takes the proposed number, so the month counter moves from 8 to 9.
  EXPECT_EQ(company()->FAutoNumeracjaFakturNastepnyNumerWMiesiacu, 9);
  EXPECT_EQ(VarToStr(p.Call("Next").AsVariant()), "FV 9/3/2012");

  form->Fields().SetDates("DataWystawienia", EncodeDate(2012, 4, 2));  // a new month proposes 1 ...
  EXPECT_EQ(VarToStr(p.Call("Next").AsVariant()), "FV 1/4/2012");
  EXPECT_EQ(company()->FAutoNumeracjaFakturOstatniMiesiac, 3);  // ... and changes nothing until applied
  p.Call("Apply");
  EXPECT_EQ(company()->FAutoNumeracjaFakturOstatniMiesiac, 4);
  // Applying in a new month stores April as the last month and leaves 2 as the next number after
  // the 1 just used.
  EXPECT_EQ(company()->FAutoNumeracjaFakturNastepnyNumerWMiesiacu, 2);

  // Numbering within the year.
  Edit(1, [](TNode& k) { k.SetFieldValue("AutoNumeracjaFakturTrybNumerowania", Variant("tndNYear")); });
  // The date is still 2012-04-02, the same year as the last one, so the year counter 40 is
  // proposed; monthly applying left it unchanged.
  EXPECT_EQ(VarToStr(p.Call("Next").AsVariant()), "FV 40/2012");
  form->Fields().SetDates("DataWystawienia", EncodeDate(2013, 1, 2));
  EXPECT_EQ(VarToStr(p.Call("Next").AsVariant()), "FV 1/2013");
  p.Call("Apply");
  EXPECT_EQ(company()->FAutoNumeracjaFakturOstatniRok, 2013);
  // A new year restarts at 1, and applying stores 2013 with 2 as the next number.
  EXPECT_EQ(company()->FAutoNumeracjaFakturNastepnyNumerWRoku, 2);
}

}  // namespace
}  // namespace kv
